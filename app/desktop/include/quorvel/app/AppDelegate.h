// The windowed application's start-up: it creates the long-lived objects in a fixed order, connects
// them, installs the tray item and decides what the user sees first. It also owns the one routine that
// brings the main window forward (the tray menu, a second launch and the end of onboarding use it).
// Created once by main, after the QApplication, and kept until the event loop ends.
#pragma once

#include "quorvel/app/LiveActions.h"
#include "quorvel/road/SystemServices.h"
#include "quorvel/shell/PaneViews.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace quorvel {

namespace audio {
class PulseInputDevices;
class PulseInputWatch;
} // namespace audio
namespace dbus {
class DesktopNotifications;
} // namespace dbus

class AppState;
class LoginItem;
class MainWindow;
class MenuBarController;
class OnboardingWindowController;
class PillController;
struct OnboardingSetup;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Writes every pending save when the application quits, and sets back the playback a take lowered.
    // `options` go to the service container the start-up makes.
    explicit AppDelegate(AppState& state, SystemServicesOptions options = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence, once: the service container, the live action table, the pill and the
    // hotkeys wired to each other, the tray item, then onboarding, or the pill and the warm-up of the
    // models already installed. Each step is logged ("start-up: ...") in order.
    void launch();
    // Shows the main window in front with the taskbar entry as the setting says; while the first-start
    // flow has the screen, its window instead.
    void bringMainWindowForward();

    SystemServices* services() const { return services_.get(); }
    MainWindow* mainWindow() const { return window_.get(); }
    MenuBarController* menuBar() const { return menuBar_.get(); }
    OnboardingWindowController* onboarding() const { return onboarding_.get(); }
    // Whether the desktop showed the tray icon; without one the main window is the way in and out.
    bool hasTray() const { return hasTray_; }

private:
    void connectHotkeys();
    void openPane(Pane pane);
    void selectStyle(std::optional<WritingStyle> style);
    void applyTaskbarEntry();
    // The first-start flow on the live services and the pill.
    OnboardingSetup onboardingSetup();

    AppState& state_;
    SystemServicesOptions options_;
    std::unique_ptr<SystemServices> services_;
    std::unique_ptr<audio::PulseInputDevices> inputDevices_;
    std::unique_ptr<audio::PulseInputWatch> inputWatch_; // the microphone list the panes show
    std::unique_ptr<LoginItem> loginItem_;
    std::unique_ptr<dbus::DesktopNotifications> notifications_;
    QPointer<PillController> pill_; // the pill window owns it
    PillHooks pillHooks_;
    PaneViews views_;
    std::unique_ptr<MenuBarController> menuBar_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<OnboardingWindowController> onboarding_;
    bool hasTray_ = false;
};

} // namespace quorvel
