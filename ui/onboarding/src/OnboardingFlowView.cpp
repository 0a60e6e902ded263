/*
 * Shows one step view at a time and animates the change to the next. The model's stepChanged
 * signal leads to showStep, which builds the new view, keeps the previous one as the leaving view
 * and restarts the progress value from 0. The animator then calls frame, which sets opacity and
 * position of both views from that value and, once it has settled, removes the effect and the old
 * view. The model is held by reference and must outlive this widget.
 */
#include "OnboardingFlowView.h"

#include "OnboardingControls.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Lays its children over its whole area.
class StepArea : public QWidget {
public:
    using QWidget::QWidget;
    // May be empty; resizes are then ignored.
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (onResize) onResize();
    }
};

} // namespace

OnboardingFlowView::OnboardingFlowView(OnboardingModel& model, StepContext context, CompleteAction onComplete,
                                       QWidget* parent)
    : QWidget(parent), model_(model), context_(std::move(context)), onComplete_(std::move(onComplete)),
      animator_(new Animator(
          this, [this] { return progress_.isRunning(); }, [this] { frame(); })) {
    setObjectName(u"onboarding-flow"_s);
    setFixedSize(fixedSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(sidePadding, 18, sidePadding, 0);
    bar_ = new LongProgressBar(OnboardingSteps::progress(model.step()), Theme::accent);
    bar_->setObjectName(u"onboarding-progress"_s);
    // Passing an empty function on would replace the bar's own default, the desktop setting, and
    // so turn full motion on.
    if (context_.reduceMotion) bar_->setReduceMotion(context_.reduceMotion);
    top->addWidget(bar_);
    column->addLayout(top);
    auto* areaBox = new QVBoxLayout;
    // The area reaches 6 further right and down than the content, and showStep gives that back as
    // margins of the step's layout: 50 + 6 keeps the 56 padding, 16 + 6 the 22 below, and shadows
    // fall inside the area.
    areaBox->setContentsMargins(sidePadding, 26, sidePadding - shadowRoom, 22 - shadowRoom);
    auto* area = new StepArea;
    area->onResize = [this] { layoutSteps(); };
    area_ = area;
    areaBox->addWidget(area_, 1);
    column->addLayout(areaBox, 1);

    // Needs the bar and the area, so it comes after both are built; the first step appears without
    // a transition.
    showStep(model.step(), false);
    connect(&model, &OnboardingModel::stepChanged, this,
            [this](OnboardingStep step) { showStep(step, true); });
}

void OnboardingFlowView::showStep(OnboardingStep step, bool animate) {
    bar_->setFraction(OnboardingSteps::progress(step));
    if (leaving_) {
        // A change during a change: the oldest goes at once.
        leaving_->hide();
        // Deletion waits for the event loop, because the step change may come from a click this
        // view is still handling.
        leaving_->deleteLater();
    }
    leaving_ = current_;
    current_ = makeStepView(step, model_, context_, onComplete_);
    if (QLayout* layout = current_->layout()) layout->setContentsMargins(0, 0, shadowRoom, shadowRoom);
    // setParent leaves the widget hidden and the area has no layout, so geometry and show follow
    // by hand. The focus lets a Return key bound to the step work at once.
    current_->setParent(area_);
    current_->setGeometry(area_->rect());
    current_->show();
    current_->setFocus();
    const bool reduce = context_.reduceMotion && context_.reduceMotion();
    // Fixed for the whole transition, so a setting changed midway cannot make the views jump.
    sliding_ = !reduce;
    if (!animate || !leaving_) {
        progress_.set(1);
        frame();
        return;
    }
    progress_.set(0);
    progress_.animateTo(1, reduce ? OnboardingLook::reducedMotion : Theme::pageIn);
    animator_->kick();
    // Puts the new view at its start position now, before it can be painted in its final place.
    frame();
}

// With an area 534 wide and progress 0.25, the entering view stands 400.5 to the right at opacity
// 0.25 and the leaving one 133.5 to the left at 0.75.
void OnboardingFlowView::frame() {
    const double p = progress_.value();
    const qreal width = area_->width();
    if (progress_.isRunning()) {
        KitEffect& entering = OnboardingLook::effectOf(current_);
        entering.setOpacity(p);
        entering.setTranslation(QPointF(sliding_ ? (1 - p) * width : 0, 0));
        if (leaving_) {
            KitEffect& leaving = OnboardingLook::effectOf(leaving_);
            leaving.setOpacity(1 - p);
            leaving.setTranslation(QPointF(sliding_ ? -p * width : 0, 0));
        }
        return;
    }
    // Settled: the step is drawn as it is, without an effect in between; the last one is gone.
    if (current_) current_->setGraphicsEffect(nullptr);
    if (leaving_) {
        leaving_->hide();
        leaving_->deleteLater();
    }
    leaving_ = nullptr;
}

// Also runs before the first step exists and after the old view is gone, hence the null checks.
void OnboardingFlowView::layoutSteps() {
    for (QWidget* step : {current_.data(), leaving_.data()})
        if (step) step->setGeometry(area_->rect());
}

void OnboardingFlowView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::bg);
}

QWidget* makeStepView(OnboardingStep step, OnboardingModel& model, const StepContext& context,
                      CompleteAction onComplete) {
    switch (step) {
    case OnboardingStep::welcome:
        return makeWelcomeStep(model);
    case OnboardingStep::permissions:
        return makePermissionsStep(model, context);
    case OnboardingStep::speechModel:
        return makeSpeechModelStep(model, context);
    case OnboardingStep::polishModels:
        return makePolishModelsStep(model, context);
    case OnboardingStep::tryIt:
        return makeTryItStep(model, context);
    case OnboardingStep::pillChoice:
        return makePillChoiceStep(model, context);
    case OnboardingStep::done:
        return makeDoneStep(model, context, std::move(onComplete));
    }
    // Reached only for a value outside the enumerators above; a blank widget spares showStep a
    // null pointer.
    return new QWidget;
}

} // namespace quorvel
