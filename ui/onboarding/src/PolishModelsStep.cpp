// The polish step: a card per tier (name, size, speed and accuracy, status and bar), both picked at
// first; one button that downloads, retries or goes on.
#include "OnboardingControls.h"
#include "OnboardingSteps.h"
#include "StepChrome.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/core/onboarding/TierFacts.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using Kind = OnboardingEngine::TierProgress::Phase::Kind;

// One tier: a click picks it or leaves it out (refused while a round runs).
class TierPickCard : public PickCard {
public:
    // Name, size and meters start empty or at 0. They depend on the model's manifest and are
    // filled in by refresh(), which the step calls at the end of its own constructor.
    TierPickCard(OnboardingModel& model, const QString& tier, const StepContext& context)
        : model_(model), tier_(tier) {
        setObjectName(u"tier-"_s + tier);
        if (context.reduceMotion) setReduceMotion(context.reduceMotion);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(0);
        name_ = new KitLabel({}, Fonts::font(FontFamily::display, 19, FontWeight::heavy, 0.55), Theme::ink);
        column->addWidget(name_);
        column->addSpacing(2);
        sizeLine_ = new KitLabel({}, Fonts::font(FontFamily::mono, 10.5, FontWeight::bold), Theme::muted);
        column->addWidget(sizeLine_);
        column->addSpacing(12);
        speed_ = new MeterBar(u"SPEED"_s, 0);
        column->addWidget(speed_);
        column->addSpacing(5);
        accuracy_ = new MeterBar(u"ACCURACY"_s, 0);
        column->addWidget(accuracy_);
        column->addSpacing(10);
        // A space and not an empty text, so the label keeps the height of a line while there is
        // nothing to report; refresh() uses the same filler.
        status_ =
            new KitLabel(u" "_s, Fonts::font(FontFamily::mono, 10.5, FontWeight::bold), Theme::muted, true);
        status_->setObjectName(u"tier-status"_s);
        // Caps the status at two lines. With a line spacing of 13.2 the limit is 26.4, rounded up
        // to 27 so the second line is not cut.
        status_->setMaximumHeight(qCeil(2 * QFontMetricsF(status_->font()).lineSpacing()));
        column->addWidget(status_);
        column->addSpacing(6);
        bar_ = new LongProgressBar(0, Theme::accent);
        if (context.reduceMotion) bar_->setReduceMotion(context.reduceMotion);
        column->addWidget(bar_);
        OnboardingLook::adoptContent(this);
        connect(this, &QAbstractButton::clicked, this, [this] {
            model_.toggleTier(tier_);
            refresh(); // the button's own checked state follows the model, not the click
        });
    }

    // Rebuilds all that the card shows from the model and keeps no state between calls, so it can
    // run at any time and as often as needed.
    void refresh() {
        // Looked up on every refresh, because the model's manifest may have changed since the last
        // one.
        const TierFacts facts = TierFacts::facts(tier_, model_.remoteManifest());
        name_->setText(facts.name);
        sizeLine_->setText(facts.sizeLine);
        speed_->setFraction(facts.speed);
        accuracy_->setFraction(facts.accuracy);
        setAccessibleName(facts.name);

        const bool selected = model_.selectedTiers().contains(tier_);
        setPicked(selected);
        // While a round runs the mouse passes through the card, so it gives no response to a click
        // that would be refused.
        setAttribute(Qt::WA_TransparentForMouseEvents, model_.tiersDownloading());

        // A tier may have no entry yet, so the iterator is compared with end() before each use.
        const auto it = model_.tierProgress().find(tier_);
        // A tier left out keeps its entry in the model, but its caption and bar are not shown.
        const bool shown = selected && it != model_.tierProgress().end();
        status_->setText(shown ? it->second.caption : u" "_s);
        // Does not ask whether the tier is picked: if it is not, the text is blank and the colour
        // cannot be seen.
        const bool failed = it != model_.tierProgress().end() && it->second.phase.kind == Kind::failed;
        status_->setColor(failed ? Theme::bad : Theme::muted);
        // A waiting tier shows its caption without a bar. As barShown implies shown, the iterator
        // is valid in the block below.
        const bool barShown = shown && it->second.phase.kind != Kind::waiting;
        // The bar keeps its place while hidden, so the card does not jump when it appears.
        bar_->setVisible(true);
        OnboardingLook::effectOf(bar_).setOpacity(barShown ? 1 : 0);
        // A hidden bar keeps its last length and colour, which are set again before it is next
        // shown.
        if (barShown) {
            bar_->setFraction(it->second.fraction);
            // Only a finished tier gets the ok colour; a failed one keeps the accent, and its
            // status text carries the failure.
            bar_->setFill(it->second.phase.kind == Kind::ready ? Theme::ok : Theme::accent);
        }
    }

private:
    OnboardingModel& model_;
    QString tier_;
    KitLabel* name_;
    KitLabel* sizeLine_;
    MeterBar* speed_;
    MeterBar* accuracy_;
    KitLabel* status_;
    LongProgressBar* bar_;
};

// Joins the cards to a single button whose meaning follows the state of the picked tiers. The
// clicks go to the model, and refresh() brings the result back to the cards, the title and the
// foot.
class PolishModelsStep : public QWidget {
public:
    PolishModelsStep(OnboardingModel& model, const StepContext& context) : model_(model) {
        setObjectName(u"polish-models-step"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new StepHeader(
            u"Step 4 — The brain"_s, u"Pick your polish."_s,
            u"Fine-tuned models that post-process your words — cleaner, smarter text. Grab one or both."_s));
        column->addStretch(1);
        column->addSpacing(qRound(Theme::s12));
        auto* cards = new QHBoxLayout;
        cards->setSpacing(16);
        // The order of the model's list is the order on screen, and the equal stretch gives each
        // card the same width.
        for (const QString& tier : OnboardingModel::pickableTiers()) {
            auto* card = new TierPickCard(model, tier, context);
            cards_.push_back(card);
            cards->addWidget(card, 1, Qt::AlignTop);
        }
        column->addLayout(cards);
        column->addStretch(1);
        column->addSpacing(qRound(Theme::s12));
        button_ = new ToyButton(u"Download"_s, ToyButtonKind::primary);
        button_->setObjectName(u"tiers-button"_s);
        // What a click does is decided from the model at that moment, not from the title. "Retry"
        // and "Download" therefore take the same path, downloadSelectedTiers().
        QObject::connect(button_, &QAbstractButton::clicked, this, [this] {
            if (model_.allSelectedTiersReady())
                model_.advance();
            else
                model_.downloadSelectedTiers();
        });
        foot_ = new StepFoot(model, u"You can switch models anytime in Settings."_s, button_,
                             context.reduceMotion);
        column->addLayout(foot_);
        QObject::connect(&model, &OnboardingModel::changed, this, [this] { refresh(); });
        // Fills the cards, which are still blank, and sets the button before the step is shown.
        refresh();
    }

private:
    void refresh() {
        for (TierPickCard* card : cards_)
            card->refresh();
        const bool ready = model_.allSelectedTiersReady();
        const bool failed = model_.anyTierFailed();
        // The order matters: ready wins over failed, and failed over downloading. If one tier has
        // failed while another still loads, the button says "Retry".
        const QString title = ready                       ? u"Continue"_s
                              : failed                    ? u"Retry"_s
                              : model_.tiersDownloading() ? u"Downloading…"_s
                                                          : u"Download"_s;
        // Progress can signal many changes with the same title; comparing first spares the layout
        // that work.
        if (button_->text() != title) {
            button_->setText(title);
            button_->updateGeometry();
        }
        // The second value is false in just one case, a running download with nothing failed and
        // not all ready, which is the case titled "Downloading…".
        foot_->setTrailingState(true, ready || failed || !model_.tiersDownloading());
    }

    // Not owned; it has to outlive the step and its cards, which hold the same reference.
    OnboardingModel& model_;
    std::vector<TierPickCard*> cards_;
    ToyButton* button_;
    StepFoot* foot_;
};

} // namespace

// The caller gets a step without a parent and must put it in one.
QWidget* makePolishModelsStep(OnboardingModel& model, const StepContext& context) {
    return new PolishModelsStep(model, context);
}

} // namespace quorvel
