#include "StepChrome.h"

#include "OnboardingControls.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

Qt::Alignment aligned(bool centered) {
    return (centered ? Qt::AlignHCenter : Qt::AlignLeading) | Qt::AlignTop;
}

} // namespace

StepTitle::StepTitle(const QString& text, qreal size, bool centered, QWidget* parent)
    : KitLabel(text, Fonts::display(size, FontWeight::heavy), Theme::ink, true, parent) {
    setAlignment(aligned(centered));
}

StepSub::StepSub(const QString& text, bool centered, QWidget* parent)
    : KitLabel(text, Fonts::font(FontFamily::interface, 14, FontWeight::medium, 0.2), Theme::muted, true,
               parent) {
    setAlignment(aligned(centered));
}

StepHeader::StepHeader(const QString& sticker, const QString& title, std::optional<QString> sub,
                       QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new StickerLabel(sticker), 0, Qt::AlignLeading);
    column->addSpacing(14);
    title_ = new StepTitle(title, 30, false);
    column->addWidget(title_);
    if (sub) {
        column->addSpacing(8);
        sub_ = new StepSub(*sub, false);
        column->addWidget(sub_);
    }
}

StepFoot::StepFoot(OnboardingModel& model, const QString& hint, QWidget* trailing,
                   std::function<bool()> reduceMotion)
    : model_(model), trailing_(trailing), reduceMotion_(std::move(reduceMotion)),
      animator_(new Animator(
          this, [this] { return trailingOpacity_.isRunning(); }, [this] { frame(); })) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(qRound(Theme::s12));
    addStrut(minimumHeight);
    back_ = new ToyButton(u"Back"_s, ToyButtonKind::lite);
    addWidget(back_, 0, Qt::AlignVCenter);
    const QFont hintFont = Fonts::font(FontFamily::interface, 12, FontWeight::regular, 0.2);
    hint_ = new KitLabel(hint, hintFont, Theme::muted, true);
    hint_->setMaximumHeight(qCeil(2 * QFontMetricsF(hintFont).lineSpacing()));
    addWidget(hint_, 1, Qt::AlignVCenter);
    addSpacing(qRound(Theme::s8));
    if (trailing) addWidget(trailing, 0, Qt::AlignVCenter);
    connect(back_, &QAbstractButton::clicked, &model_, &OnboardingModel::goBack);
    connect(&model_, &OnboardingModel::changed, this, &StepFoot::refresh);
    refresh();
}

void StepFoot::setHint(const QString& hint) {
    if (hint_->text() != hint) hint_->setText(hint);
}

void StepFoot::setTrailingState(bool shown, bool enabled) {
    if (!trailing_) return;
    // Out of reach of clicks and keys from the moment it starts to go, usable the moment it comes back.
    const bool usable = shown && enabled;
    if (!usable) holdFocus();
    trailing_->setEnabled(usable);
    const double target = !shown ? 0 : enabled ? 1 : dimmed;
    // While the step is being made it takes its state at once; on screen the change fades.
    const bool onScreen = trailing_->parentWidget() && trailing_->parentWidget()->isVisible();
    trailingOpacity_.moveTo(target, OnboardingLook::motion(Theme::hover, reduceMotion_), onScreen);
    if (shown) trailing_->setVisible(true);
    if (usable) returnFocus();
    animator_->kick();
}

bool holdFocusOnStep(QWidget* control, QWidget* step) {
    if (!step || control->window()->focusWidget() != control) return false;
    step->setFocus(Qt::OtherFocusReason);
    return true;
}

void StepFoot::holdFocus() {
    // A keyboard user gets the ring back with the focus.
    const auto* button = qobject_cast<KitButton*>(trailing_);
    const Qt::FocusReason returnBy =
        button && button->showsFocusRing() ? Qt::TabFocusReason : Qt::OtherFocusReason;
    if (!holdFocusOnStep(trailing_, trailing_->parentWidget())) return;
    focusReturnsBy_ = returnBy;
    focusHeld_ = true;
}

void StepFoot::returnFocus() {
    if (!std::exchange(focusHeld_, false)) return;
    // Only from where it was held: focus the user put elsewhere meanwhile stays there.
    QWidget* step = trailing_->parentWidget();
    if (step && step->window()->focusWidget() == step) trailing_->setFocus(focusReturnsBy_);
}

void StepFoot::frame() {
    if (!trailing_) return;
    const double opacity = trailingOpacity_.value();
    OnboardingLook::effectOf(trailing_).setOpacity(opacity);
    // Gone once it has faded out; back in the row as soon as it fades in again.
    if (!trailingOpacity_.isRunning() && trailingOpacity_.target() == 0) trailing_->setVisible(false);
}

void StepFoot::refresh() {
    // Absent, not disabled, where there is no way back.
    back_->setVisible(model_.canGoBack());
}

} // namespace quorvel
