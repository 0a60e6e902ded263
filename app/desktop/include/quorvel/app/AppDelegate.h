// The windowed application's start-up: it creates the long-lived objects in a fixed order, connects
// them, installs the tray item and decides what the user sees first. It also owns the one routine that
// brings the main window forward (the tray menu, a second launch and the end of onboarding use it).
// Created once by main, after the QApplication, and kept until the event loop ends.
#pragma once

#include "quorvel/shell/PaneViews.h"

#include <QObject>

#include <memory>

namespace quorvel {

class AppState;
class MainWindow;
class MenuBarController;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(AppState& state, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Writes every pending save when the application quits.
    // The start-up sequence; once.
    void launch();
    // Shows the main window in front with the taskbar entry as the setting says; nothing while the
    // first-start flow has the screen.
    void bringMainWindowForward();

    MainWindow* mainWindow() const { return window_.get(); }
    MenuBarController* menuBar() const { return menuBar_.get(); }
    // Whether the desktop showed the tray icon; without one the main window is the way in and out.
    bool hasTray() const { return hasTray_; }

private:
    void openPane(Pane pane);
    void selectStyle(std::optional<WritingStyle> style);

    AppState& state_;
    PaneViews views_;
    std::unique_ptr<MenuBarController> menuBar_;
    std::unique_ptr<MainWindow> window_;
    bool hasTray_ = false;
};

} // namespace quorvel
