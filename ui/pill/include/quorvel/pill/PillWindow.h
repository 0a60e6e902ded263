// The one floating panel that shows the pill over every application and workspace: hosts the pill view
// for the installed controller, sits at the bottom centre of the screen under the pointer, lets the
// pointer through everywhere except over the capsule actually drawn, and turns the pointer's crossings
// of that capsule into the controller's hover events. Showing or clicking it never takes the keyboard
// focus from the application being dictated into.
//
// It does not decide visibility: callers show it (which places it first) and hide it, and reset the
// controller when they hide it. The desktop-specific part (stacking, focus, the input region) is a
// PillSurface.
//
// The pointer is not polled while it is elsewhere: the desktop reports when it enters the input region
// (the capsule's hit rectangle), and the window looks again at every change of state, rest-hidden or
// position. While the pointer is over the capsule the window also checks it at 60 Hz, so that leaving
// is noticed even when another application holds the pointer and no crossing is reported.
#pragma once

#include "quorvel/pill/PillController.h"
#include "quorvel/pill/PillSurface.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QScreen;
class QWidget;

namespace quorvel {

class AnyAudioLevelProvider;
class PillView;

class PillWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int pointerPollMs = 16;

    explicit PillWindow(std::unique_ptr<PillSurface> surface = PillSurface::forPlatform(),
                        QObject* parent = nullptr);
    ~PillWindow() override;

    // The application's one panel, created on first use; it lives as long as the process. The first
    // call makes it with `surface` (the platform's when none is given); later calls drop `surface`.
    static PillWindow& shared(std::unique_ptr<PillSurface> surface = nullptr);

    // Builds the panel for `controller`, which the window keeps; does not show it.
    void install(std::unique_ptr<PillController> controller);
    // The desktop's reduce-motion setting, read by the pill each time a change starts (now and in every
    // panel install() builds later); off when never given.
    void setReduceMotion(std::function<bool()> reduceMotion);
    // Places the panel at the bottom centre of the usable area of the screen under the pointer (the
    // primary screen when the pointer is on none).
    void position();
    // Places the panel and shows it above every window, without activating anything.
    void show();
    void hide();
    bool isShown() const;
    // Applies the input region of the current state and sends hover events for the pointer's position.
    void updateInteractivity();
    // The capsule's hit rectangle in global coordinates: the drawn capsule grown by 4 on every side;
    // empty without a panel.
    QRect pillScreenRect() const;

    QWidget* panel() const;
    PillController* controller() const { return controller_.get(); }
    PillView* view() const { return view_; }
    PillSurface& surface() const { return *surface_; }
    bool isPolling() const { return poll_.isActive(); }

private:
    class Panel;
    void watchScreens();
    void watchScreen(QScreen* screen);
    void pointerCrossed();

    std::unique_ptr<PillSurface> surface_;
    std::unique_ptr<PillController> controller_;
    std::unique_ptr<AnyAudioLevelProvider> level_;
    std::unique_ptr<Panel> panel_;
    PillView* view_ = nullptr;
    std::function<bool()> reduceMotion_;
    QTimer poll_;
    bool wasOverPill_ = false;
};

} // namespace quorvel
