// The speech model's step: one card with the model's name, the caption of its download and a bar that
// runs through download, checks and conversion; a failure under it with "Try again"; Continue once the
// model is in place.
#include "OnboardingControls.h"
#include "OnboardingSteps.h"
#include "StepChrome.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Building the step starts no download; it only shows the state the model is in. "Try again" is
// the one control here that asks for the download, and each change comes back through refresh().
class SpeechModelStep : public QWidget {
public:
    SpeechModelStep(OnboardingModel& model, const StepContext& context) : model_(model) {
        setObjectName(u"speech-model-step"_s);
        // A size of 0 or less counts as unknown: sizeText_ stays empty, and so does the caption
        // until the model has one.
        if (context.speechModelMebibytes > 0)
            sizeText_ = OnboardingModel::sizeText(context.speechModelMebibytes);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new StepHeader(
            u"Step 3 — The ears"_s, u"First, the ears."_s,
            u"Parakeet is the model that transcribes everything you say into words — right here on this computer."_s));
        column->addStretch(1);
        column->addSpacing(qRound(Theme::s16));

        auto* card = new OnboardingCard(Theme::yellowSoft, 4, Theme::ink);
        card->setObjectName(u"speech-download"_s);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(16);
        row->addWidget(OnboardingLook::iconTile(QVIcon::wave, 52, 28));
        auto* words = new QVBoxLayout;
        words->setSpacing(0);
        words->addWidget(new KitLabel(
            u"Parakeet v3"_s, Fonts::font(FontFamily::display, 17, FontWeight::heavy, 0.55), Theme::ink));
        words->addSpacing(4);
        caption_ = new KitLabel({}, Fonts::font(FontFamily::mono, 11, FontWeight::bold), Theme::muted);
        caption_->setObjectName(u"speech-caption"_s);
        words->addWidget(caption_);
        words->addSpacing(4 + 5);
        // Starts from the model's present state, so a step built after the download is complete
        // has the right length and colour at once. fill() reads model_, which is already set
        // before the constructor's body runs.
        bar_ = new LongProgressBar(model.speechFraction(), fill());
        if (context.reduceMotion) bar_->setReduceMotion(context.reduceMotion);
        words->addWidget(bar_);
        row->addLayout(words, 1);
        column->addWidget(card);

        // A row of the step's own layout, so that the button's shadow may fall past the content's edge.
        auto* failure = new QHBoxLayout;
        failure->setContentsMargins(0, qRound(Theme::s12), 0, 0);
        failure->setSpacing(qRound(Theme::s12));
        failureText_ = new KitLabel({}, Fonts::font(FontFamily::interface, 12, FontWeight::semibold, 0.2),
                                    Theme::bad, true);
        failureText_->setObjectName(u"speech-failure"_s);
        failure->addWidget(failureText_, 1);
        retry_ = new ToyButton(u"Try again"_s, ToyButtonKind::lite);
        failure->addWidget(retry_, 0, Qt::AlignVCenter);
        column->addLayout(failure);
        // Wired straight to the model. The failure row is not hidden here; it goes when the model
        // no longer reports a failure.
        QObject::connect(retry_, &QAbstractButton::clicked, &model,
                         &OnboardingModel::startSpeechDownloadIfNeeded);

        column->addStretch(1);
        column->addSpacing(qRound(Theme::s16));
        continue_ = new ToyButton(u"Continue"_s, ToyButtonKind::primary);
        QObject::connect(continue_, &QAbstractButton::clicked, &model, &OnboardingModel::advance);
        foot_ = new StepFoot(model, {}, continue_, context.reduceMotion);
        column->addLayout(foot_);
        // The step is the connection's context, so Qt ends the connection when the step is
        // deleted.
        QObject::connect(&model, &OnboardingModel::changed, this, [this] { refresh(); });
        // Comes after the bar, the failure row and the foot are made, since refresh() writes to
        // them all.
        refresh();
    }

private:
    void refresh() {
        // The model's caption wins; without one, the size of the download fills the line, so the
        // user sees it before any progress is reported.
        const QString caption = model_.speechCaption().isEmpty() ? sizeText_ : model_.speechCaption();
        // Leaves the label alone when the text is the same, as the signal may come for a change
        // elsewhere in the model.
        if (caption_->text() != caption) caption_->setText(caption);
        bar_->setFraction(model_.speechFraction());
        // Green springs in as the model is ready.
        bar_->animateFill(fill(), Theme::pop);
        // Text and button depend on the same optional, so they come and go together.
        failureText_->setVisible(model_.speechFailure().has_value());
        retry_->setVisible(model_.speechFailure().has_value());
        // The optional is read only when it holds a value. After a failure clears, the old text
        // stays in the hidden label until the next one replaces it.
        if (model_.speechFailure()) failureText_->setText(*model_.speechFailure());
        // Follows the model being in place, not the bar's length: a full bar alone does not open
        // the way on.
        foot_->setTrailingState(model_.speechModelReady());
    }
    // Used both when the bar is made and at each refresh, so the two cannot disagree: accent until
    // the model is ready, ok from then on.
    QColor fill() const { return model_.speechModelReady() ? Theme::ok : Theme::accent; }

    OnboardingModel& model_;
    // Fallback for the caption, set once in the constructor.
    QString sizeText_;
    KitLabel* caption_;
    LongProgressBar* bar_;
    ToyButton* retry_;
    KitLabel* failureText_;
    ToyButton* continue_;
    StepFoot* foot_;
};

} // namespace

// Hands over a step without a parent; it refers to the model for as long as it lives.
QWidget* makeSpeechModelStep(OnboardingModel& model, const StepContext& context) {
    return new SpeechModelStep(model, context);
}

} // namespace quorvel
