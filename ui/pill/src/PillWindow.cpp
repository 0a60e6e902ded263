/*
 * Puts the pill's panel on screen and works out which part of it takes the pointer. install()
 * builds the panel, level and view around a controller. From then on controller signals, the
 * panel's enter and leave events, screen changes and a poll timer lead to updateInteractivity(),
 * which gives the hit rectangle to the surface and tells the controller when a hover begins or
 * ends. The controller may answer with a new state, which leads into the same method again. What
 * differs between platforms stays behind PillSurface.
 */
#include "quorvel/pill/PillWindow.h"

#include "PillMetrics.h"
#include "PillView.h"
#include "quorvel/core/audio/AnyAudioLevelProvider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quorvel {

// The top-level panel: the pointer entering or leaving it is the pointer crossing the input region.
class PillWindow::Panel final : public QWidget {
public:
    explicit Panel(PillWindow& window) : window_(window) {
        setObjectName(QStringLiteral("pillPanel"));
        setFixedSize(PillMetrics::panelSize.toSize());
        // The panel is never the active window, and Qt shows tooltips only in the active one.
        setAttribute(Qt::WA_AlwaysShowToolTips);
    }

protected:
    void enterEvent(QEnterEvent*) override { window_.pointerCrossed(); }
    void leaveEvent(QEvent*) override { window_.pointerCrossed(); }

private:
    PillWindow& window_;
};

PillWindow::PillWindow(std::unique_ptr<PillSurface> surface, QObject* parent)
    : QObject(parent), surface_(std::move(surface)) {
    poll_.setInterval(pointerPollMs);
    // Qt's default coarse timer may stray by about five percent of the interval; the precise one
    // keeps to the millisecond.
    poll_.setTimerType(Qt::PreciseTimer);
    connect(&poll_, &QTimer::timeout, this, &PillWindow::updateInteractivity);
    watchScreens();
}

PillWindow::~PillWindow() {
    // The view reads the controller and the level; it goes first.
    panel_.reset();
}

// The argument counts only on the first call, which builds the window; later calls ignore it.
// Nothing here deletes the instance, so it lives until the process ends.
PillWindow& PillWindow::shared(std::unique_ptr<PillSurface> surface) {
    static auto* window = new PillWindow(surface ? std::move(surface) : PillSurface::forPlatform());
    return *window;
}

QWidget* PillWindow::panel() const {
    return panel_.get();
}

// Takes the old pieces down before their controller is replaced: deleting the panel deletes the
// view, its child, and only then does the level go. A null controller leaves the window empty, and
// show(), hide() and position() then return at once.
void PillWindow::install(std::unique_ptr<PillController> controller) {
    panel_.reset();
    view_ = nullptr;
    level_.reset();
    // Left true, it could make the updateInteractivity() below, which finds the new panel still
    // hidden, send the new controller a hoverExited() for a hover it never saw.
    wasOverPill_ = false;
    poll_.stop();
    controller_ = std::move(controller);
    if (!controller_) return;

    panel_ = std::make_unique<Panel>(*this);
    // Has to come before the first show: surfaces set window flags here, and Qt hides a visible
    // widget whose flags are changed.
    surface_->prepare(*panel_);
    level_ = std::make_unique<AnyAudioLevelProvider>(&controller_->audio());
    view_ = new PillView(*controller_, *level_, panel_.get());
    view_->setReduceMotion(reduceMotion_);
    view_->setGeometry(panel_->rect());
    connect(view_, &PillView::drawnChanged, this,
            [this] { surface_->setDrawnRegion(*panel_, view_->drawnRegion()); });
    // The connection hears later changes only, so the region the view starts with is handed over
    // once by hand.
    surface_->setDrawnRegion(*panel_, view_->drawnRegion());
    position();
    connect(controller_.get(), &PillController::stateChanged, this, &PillWindow::updateInteractivity);
    connect(controller_.get(), &PillController::restHiddenChanged, this, &PillWindow::updateInteractivity);
    updateInteractivity();
}

void PillWindow::setReduceMotion(std::function<bool()> reduceMotion) {
    // Kept as well as passed on, so that a view built by a later install() gets it too.
    reduceMotion_ = std::move(reduceMotion);
    if (view_) view_->setReduceMotion(reduceMotion_);
}

void PillWindow::watchScreens() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without an application object, or with one that has no GUI, there are no screens to follow.
    if (!app) return;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        position();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &PillWindow::position);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &PillWindow::position);
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
}

void PillWindow::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &PillWindow::position);
    connect(screen, &QScreen::availableGeometryChanged, this, &PillWindow::position);
}

// Picks the screen under the pointer, or the primary one when the pointer's place is unknown or on
// no screen. With no screen at all the panel stays where it is.
void PillWindow::position() {
    if (!panel_) return;
    const std::optional<QPoint> pointer = surface_->pointer();
    QScreen* screen = pointer ? QGuiApplication::screenAt(*pointer) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect usable = screen->availableGeometry();
    const QSize size = panel_->size();
    // Centred across the usable area, measured from that area's own corner: with usable x 100 and
    // width 1920, a panel 300 wide goes to 100 + (1920 - 300) / 2 = 910.
    panel_->move(usable.x() + (usable.width() - size.width()) / 2,
                 usable.y() + usable.height() - int(PillMetrics::bottomInset) - size.height());
    updateInteractivity();
}

void PillWindow::show() {
    if (!panel_) return;
    position();
    panel_->show();
    surface_->raise(*panel_);
    // The call inside position() may still have seen a hidden panel, and so no hover; this one can
    // find the pointer already on the pill.
    updateInteractivity();
}

void PillWindow::hide() {
    if (!panel_) return;
    panel_->hide();
    poll_.stop();
    // Forgotten here so that the next show() reports a pointer resting on the pill as a new hover.
    wasOverPill_ = false;
}

bool PillWindow::isShown() const {
    return panel_ && panel_->isVisible();
}

QRect PillWindow::pillScreenRect() const {
    if (!panel_ || !controller_) return {};
    const QRectF hit = PillMetrics::hitRect(controller_->state(), QSizeF(panel_->size()));
    // The hit rectangle depends on the state and is in panel coordinates; this moves it to global
    // ones and rounds outwards, so a partly covered edge pixel counts. From x 10.4 with width 20.2
    // it becomes 10 to 31, width 21.
    return hit.translated(panel_->pos()).toAlignedRect();
}

void PillWindow::pointerCrossed() {
    updateInteractivity();
}

// Safe to call at any time and as often as needed, since the controller hears only of changes. The
// timer runs just while the pointer is on the pill, so that its departure is noticed even if no
// leave event arrives.
void PillWindow::updateInteractivity() {
    if (!panel_ || !controller_) return;
    if (controller_->restHidden() && controller_->state() == PillState::micro) {
        // Hidden at rest: nothing takes the pointer, and nothing hovers.
        surface_->setInputRegion(*panel_, {});
        wasOverPill_ = false;
        poll_.stop();
        return;
    }
    const QRect hit = pillScreenRect();
    // The surface wants panel coordinates, so the shift made by pillScreenRect() is taken back.
    surface_->setInputRegion(*panel_, hit.translated(-panel_->pos()));
    const std::optional<QPoint> pointer = surface_->pointer();
    const bool over = isShown() && pointer && hit.contains(*pointer);
    if (!over)
        poll_.stop();
    else if (!poll_.isActive())
        poll_.start();
    if (over == wasOverPill_) return;
    // Stored before the controller is called: a state change can re-enter this method during the
    // call, and with the old value still in place the nested pass would report the same hover
    // again.
    wasOverPill_ = over;
    // May change the state, which brings us back here with the new capsule.
    if (over)
        controller_->hoverEntered();
    else
        controller_->hoverExited();
}

} // namespace quorvel
