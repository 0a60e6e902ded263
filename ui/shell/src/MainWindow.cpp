/*
 * A frameless window of fixed size that hides itself again if it comes up while onboarding is
 * active. The taskbar wish is kept in a field and applied anew to each native window, so it can be
 * set before one exists. Closing is accepted and announced through closed(), and what follows is
 * up to the listener.
 */
#include "quorvel/shell/MainWindow.h"

#include "DesktopWindowing.h"
#include "RootView.h"
#include "WindowFrame.h"
#include "quorvel/core/state/AppState.h"

#include <QCloseEvent>
#include <QTimer>

namespace quorvel {

MainWindow::MainWindow(AppState& state, const PaneViews& views, UpdateController* updates, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), state_(state),
      root_(new RootView(state, views, updates, this)),
      outline_(new WindowFrame(this, cornerRadius, outlineWidth)) {
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QStringLiteral("quorvel"));
    setFixedSize(fixedSize);
    connect(&state, &AppState::onboardingActiveChanged, this, &MainWindow::keepHiddenDuringOnboarding);
}

void MainWindow::setInTaskbar(bool inTaskbar) {
    inTaskbar_ = inTaskbar;
    // Without a native window only the field is set; the WinIdChange event applies it later.
    if (testAttribute(Qt::WA_WState_Created)) DesktopWindowing::setInTaskbar(this, inTaskbar);
}

void MainWindow::bringForward() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

bool MainWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WinIdChange:
        // A new native window starts without our state.
        DesktopWindowing::setInTaskbar(this, inTaskbar_);
        break;
    case QEvent::Show:
    case QEvent::WindowActivate:
        // Anything that brings the window up while the first-start flow has the screen sends it away
        // again, once the event has been handled.
        QTimer::singleShot(0, this, &MainWindow::keepHiddenDuringOnboarding);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void MainWindow::keepHiddenDuringOnboarding() {
    // Both conditions are read afresh, as onboarding may have ended or the window been hidden
    // before the queued call runs.
    if (state_.onboardingActive() && isVisible()) hide();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

void MainWindow::resizeEvent(QResizeEvent*) {
    root_->setGeometry(rect());
}

} // namespace quorvel
