// The first-start flow's window: decides at launch whether the flow is shown (not once it was finished,
// unless "forceOnboarding" asks for it again), owns the window and the model of the current showing,
// records completion in the settings file ("completedOnboarding"), and marks the application state while
// the flow has the screen (the hotkeys and the main window hold still meanwhile). Main thread only.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/onboarding/OnboardingEngine.h"

#include <QObject>
#include <QPointer>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quorvel {

class AppState;
class OnboardingFlowView;
class OnboardingModel;
class OnboardingPermissions;

struct OnboardingSetup {
    OnboardingEngine engine;
    // A permissions view for each showing (its model owns it).
    std::function<std::unique_ptr<OnboardingPermissions>()> permissions;
    // Puts the pill back to rest and off screen (the window was closed over a preview).
    std::function<void()> putPillAway;
    // The speech model's download, shown before it starts.
    double speechModelMebibytes = 0;
    // The desktop's reduce-motion setting; none: read from the desktop.
    std::function<bool()> reduceMotion;
    // Whether the desktop shows the tray icon; without it the flow points to the main window.
    bool hasTray = true;
    Clock* clock = nullptr; // automatic advances; none: the system clock
};

class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 640;
    static constexpr int height = 600;

    explicit OnboardingWindowController(AppState& state, QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    // Presents the flow unless it was completed and is not forced; whether it did.
    bool showIfNeeded(OnboardingSetup setup, std::function<void()> onFinish);
    // Shows the flow from its first step with a new model.
    void present(OnboardingSetup setup, std::function<void()> onFinish);

    // The window is up and the flow neither finished nor closed.
    bool isActive() const;
    // The window once presented; the model of the current or last showing.
    QWidget* loadedWindow() const;
    OnboardingModel* model() const { return model_.get(); }
    OnboardingFlowView* flow() const;

private:
    class Window;
    // Records completion and hands over; why it could not be recorded, the flow staying up then.
    std::optional<QString> finish();
    void windowWillClose();

    AppState& state_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<OnboardingModel> model_;
    QPointer<OnboardingFlowView> flow_;
    std::function<void()> onFinish_;
    std::function<void()> putPillAway_;
};

} // namespace quorvel
