// The whole content of the onboarding window, 640 × 600 on the flow's background: a long progress bar
// across the top ((step + 1) / 7) and under it the current step's view, which slides in from the
// trailing edge as the last one slides out to the leading edge, both fading (a plain fade with reduce
// motion). It holds no state of its own: it follows the model.
#pragma once

#include "OnboardingSteps.h"
#include "quorvel/kit/Animation.h"

#include <QPointer>
#include <QWidget>

namespace quorvel {

class LongProgressBar;
class OnboardingModel;
enum class OnboardingStep;

class OnboardingFlowView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{640, 600};
    static constexpr int sidePadding = 56;
    // Room right of and below a step's content where its hard shadows fall (the largest is 6).
    static constexpr int shadowRoom = 6;

    OnboardingFlowView(OnboardingModel& model, StepContext context, CompleteAction onComplete,
                       QWidget* parent = nullptr);

    QWidget* currentStep() const { return current_; }
    QWidget* stepArea() const { return area_; }
    LongProgressBar* progressBar() const { return bar_; }
    bool isTransitioning() const { return progress_.isRunning(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showStep(OnboardingStep step, bool animate);
    void frame();
    void layoutSteps();

    OnboardingModel& model_;
    StepContext context_;
    CompleteAction onComplete_;
    LongProgressBar* bar_;
    QWidget* area_;
    QPointer<QWidget> current_;
    QPointer<QWidget> leaving_;
    Animated<double> progress_{1};
    bool sliding_ = false;
    Animator* animator_;
};

} // namespace quorvel
