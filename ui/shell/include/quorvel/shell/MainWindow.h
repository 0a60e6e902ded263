// The main window: frameless and of a fixed 1060 × 680, with its own window buttons in the top strip, a
// 2.5 black outline with corners rounded by 10, and the root view inside. It moves by dragging any
// empty surface. While the first-start flow is on screen it keeps itself hidden. Closing it only hides
// it; whether the application goes on (in the tray) is the application's decision.
#pragma once

#include "quorvel/shell/PaneViews.h"

#include <QSize>
#include <QWidget>

namespace quorvel {

class AppState;
class RootView;
class UpdateController;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{1060, 680};
    static constexpr qreal outlineWidth = 2.5;
    static constexpr qreal cornerRadius = 10;

    MainWindow(AppState& state, const PaneViews& views, UpdateController* updates, QWidget* parent = nullptr);

    RootView* root() const { return root_; }

    // Whether the window has a taskbar entry (the setting, unless there is no tray to reach it by).
    void setInTaskbar(bool inTaskbar);
    bool inTaskbar() const { return inTaskbar_; }
    // Shows the window in front of every other and gives it the keyboard.
    void bringForward();

signals:
    // The user closed the window (it is hidden now).
    void closed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void keepHiddenDuringOnboarding();

    AppState& state_;
    RootView* root_;
    QWidget* outline_;
    bool inTaskbar_ = true;
};

} // namespace quorvel
