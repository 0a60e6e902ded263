#include "quorvel/shell/MainWindow.h"

#include "DesktopWindowing.h"
#include "RootView.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Shapes.h"

#include <QCloseEvent>
#include <QPainter>
#include <QTimer>

namespace quorvel {
namespace {

// Drawn over everything in the window: the corners outside the rounded outline cleared, and the outline.
class WindowOutline : public QWidget {
public:
    explicit WindowOutline(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        QPainterPath corners;
        corners.addRect(bounds);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(corners.subtracted(continuousRect(bounds, MainWindow::cornerRadius)),
                         Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        strokeInside(painter, bounds, MainWindow::cornerRadius, Qt::black, MainWindow::outlineWidth);
    }
};

} // namespace

MainWindow::MainWindow(AppState& state, const PaneViews& views, UpdateController* updates, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), state_(state),
      root_(new RootView(state, views, updates, this)), outline_(new WindowOutline(this)) {
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QStringLiteral("quorvel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(fixedSize);
    outline_->raise();
    connect(&state, &AppState::onboardingActiveChanged, this, &MainWindow::keepHiddenDuringOnboarding);
}

void MainWindow::setInTaskbar(bool inTaskbar) {
    inTaskbar_ = inTaskbar;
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
        applyShape();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void MainWindow::keepHiddenDuringOnboarding() {
    if (state_.onboardingActive() && isVisible()) hide();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

void MainWindow::resizeEvent(QResizeEvent*) {
    root_->setGeometry(rect());
    outline_->setGeometry(rect());
    applyShape();
}

void MainWindow::applyShape() {
    // Without a compositor the cleared corners would show black: the window's shape cuts them instead.
    if (!isVisible() || DesktopWindowing::hasCompositor()) {
        clearMask();
        return;
    }
    setMask(QRegion(continuousRect(rect(), cornerRadius).toFillPolygon().toPolygon()));
}

} // namespace quorvel
