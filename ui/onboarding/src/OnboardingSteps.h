// The seven step views of the first-start flow. Each is a view of the model only: it shows what the
// model publishes and calls the model's operations; what a step does when it comes on screen runs in
// the model. The flow makes a new view each time its step comes on screen.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace quorvel {

class OnboardingModel;

enum class OnboardingStep;

// What the steps show besides the model.
struct StepContext {
    std::function<QString()> pushToTalkKey; // the key's stored name, read at every refresh
    double speechModelMebibytes = 0;        // the speech model's download, shown before it starts
    std::function<bool()> reduceMotion;     // the desktop's setting, read when something starts moving
    bool hasTray = true; // the tray icon is shown; without it the settings are in the main window only
};

// Ends the flow; returns why the end could not be recorded (the flow then stays, to try again), or
// nothing once it was.
using CompleteAction = std::function<std::optional<QString>()>;

// The view for `step`, already showing the model's state.
QWidget* makeStepView(OnboardingStep step, OnboardingModel& model, const StepContext& context,
                      CompleteAction onComplete);

// Binds Return (and the keypad's Enter) to `button` while `scope` or a child has the focus.
void bindReturnKey(QWidget* scope, QAbstractButton* button);

QWidget* makeWelcomeStep(OnboardingModel& model);
QWidget* makePermissionsStep(OnboardingModel& model, const StepContext& context);
QWidget* makeSpeechModelStep(OnboardingModel& model, const StepContext& context);
QWidget* makePolishModelsStep(OnboardingModel& model, const StepContext& context);
QWidget* makeTryItStep(OnboardingModel& model, const StepContext& context);
QWidget* makePillChoiceStep(OnboardingModel& model, const StepContext& context);
QWidget* makeDoneStep(OnboardingModel& model, const StepContext& context, CompleteAction onComplete);

} // namespace quorvel
