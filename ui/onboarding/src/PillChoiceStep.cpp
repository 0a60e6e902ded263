// The pill step: "Show pill" or "Hidden", previewed live on the real pill; Continue writes the choice.
// Where the desktop shows no tray icon, the texts send the user to the main window instead.
#include "OnboardingControls.h"
#include "OnboardingSteps.h"
#include "StepChrome.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Stands for one fixed answer, shown_, and stores no choice of its own: the click reports the
// answer to the model, and refresh() reads back whether it is the current one.
class PillChoiceCard : public PickCard {
public:
    PillChoiceCard(OnboardingModel& model, bool shown, const QString& name, const QString& blurb,
                   const StepContext& context)
        : model_(model), shown_(shown) {
        setObjectName(shown ? u"pill-shown"_s : u"pill-hidden"_s);
        // An empty callback is not passed on, so the card then keeps its own default.
        if (context.reduceMotion) setReduceMotion(context.reduceMotion);
        // The name is drawn by a child label, not as the button's text, so a screen reader needs
        // it set here.
        setAccessibleName(name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(0);
        column->addWidget(
            new KitLabel(name, Fonts::font(FontFamily::display, 19, FontWeight::heavy, 0.55), Theme::ink));
        column->addSpacing(2);
        column->addWidget(new KitLabel(
            blurb, Fonts::font(FontFamily::interface, 12.5, FontWeight::regular, 0.2), Theme::muted, true));
        column->addStretch(1);
        // The 36 is the top and bottom margin of 18 each, which leaves at least 72 for the texts
        // and makes the two cards at least 108 high.
        setMinimumHeight(72 + 36);
        OnboardingLook::adoptContent(this);
        connect(this, &QAbstractButton::clicked, this, [this] { model_.choosePill(shown_); });
    }

    void refresh() {
        // With the pill hidden, pillShown() is false and equals shown_ only on the "Hidden" card,
        // so exactly one of the two cards is picked.
        const bool selected = model_.pillShown() == shown_;
        setPicked(selected);
    }

private:
    OnboardingModel& model_;
    bool shown_;
};

class PillChoiceStep : public QWidget {
public:
    // The context is read only while the step is built; nothing keeps a reference to it.
    PillChoiceStep(OnboardingModel& model, const StepContext& context) {
        setObjectName(u"pill-choice-step"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new StepHeader(u"Step 6 — The pill"_s, u"The pill."_s,
                                         u"A small floating indicator while you dictate."_s));
        column->addStretch(1);
        column->addSpacing(qRound(Theme::s12));
        auto* cards = new QHBoxLayout;
        cards->setSpacing(16);
        // Both cards get the same stretch below, so they share the width evenly.
        cards_ = {new PillChoiceCard(model, true, u"Show pill"_s,
                                     u"see it listen at the bottom of the screen"_s, context),
                  new PillChoiceCard(model, false, u"Hidden"_s,
                                     context.hasTray
                                         ? u"no floating UI — tray icon only"_s
                                         : u"no floating UI — nothing on screen while you dictate"_s,
                                     context)};
        for (PillChoiceCard* card : cards_)
            cards->addWidget(card, 1, Qt::AlignTop);
        column->addLayout(cards);
        column->addStretch(1);
        column->addSpacing(qRound(Theme::s12));
        auto* next = new ToyButton(u"Continue"_s, ToyButtonKind::primary);
        // Goes through confirmPillChoice and not a plain advance, since a click on a card has only
        // told the model what to preview.
        QObject::connect(next, &QAbstractButton::clicked, &model, &OnboardingModel::confirmPillChoice);
        const QString hint = context.hasTray
                                 ? u"You can change this anytime from the tray icon."_s
                                 : u"You can change this anytime in the main window’s Dictation pane."_s;
        // No pointer to the foot is kept, because its hint and button stay the same for the life
        // of the step.
        column->addLayout(new StepFoot(model, hint, next, context.reduceMotion));
        // Each change of the model updates both cards, so the old pick is cleared along with the
        // new one being set.
        QObject::connect(&model, &OnboardingModel::changed, this, [this] { refresh(); });
        // Marks the model's current choice before the step is first shown.
        refresh();
    }

private:
    void refresh() {
        for (PillChoiceCard* card : cards_)
            card->refresh();
    }

    // Plain pointers: the cards belong to the step through Qt's parent and child tree.
    std::vector<PillChoiceCard*> cards_;
};

} // namespace

// Returned without a parent, for the caller to place; the model must outlive the step.
QWidget* makePillChoiceStep(OnboardingModel& model, const StepContext& context) {
    return new PillChoiceStep(model, context);
}

} // namespace quorvel
