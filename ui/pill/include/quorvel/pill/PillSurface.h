// What the pill's panel needs of the desktop, behind one small interface so that each kind of desktop
// brings its own: keep the panel above other windows on every workspace without ever taking the
// keyboard focus, let the pointer through everywhere except a given region, and say where the pointer
// is. The X11 one uses the window manager's above and sticky states (or bypasses a manager that lacks
// them) and the SHAPE extension's input region; where no compositing manager runs, it also cuts the
// window to what the pill draws, which would otherwise show black around it. In a Wayland session
// whose compositor offers the layer shell, the panel is drawn on an overlay of the compositor's own;
// where it does not (GNOME), the application runs through XWayland and the X11 one serves. Any other
// platform gets the plain Qt one, which cannot let clicks through.
#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <memory>
#include <optional>

class QWidget;

namespace quorvel {

class PillSurface {
public:
    virtual ~PillSurface() = default;

    // Readies the panel, a top-level widget not yet shown, before it is first shown.
    virtual void prepare(QWidget& panel) = 0;
    // Only `region` (panel coordinates) takes the pointer; an empty one lets everything through.
    virtual void setInputRegion(QWidget& panel, const QRect& region) = 0;
    // What the panel draws now (panel coordinates). A desktop that cannot show a translucent window as
    // such shows only this of it; elsewhere nothing changes.
    virtual void setDrawnRegion(QWidget&, const QRegion&) {}
    // Puts the shown panel above the other windows again (a no-op where the desktop keeps it there).
    virtual void raise(QWidget& panel) = 0;
    // Where the pointer is, in global logical coordinates; none where the desktop keeps it private.
    virtual std::optional<QPoint> pointer() const = 0;
    // Whether clicks outside the input region really reach the windows below.
    virtual bool passesClicksThrough() const = 0;

    // The surface for the platform the application runs on.
    static std::unique_ptr<PillSurface> forPlatform();
    // In a Wayland session, the compositor's overlay layer where it offers one (the reason is logged
    // where it does not); otherwise, and as the fallback, forPlatform().
    static std::unique_ptr<PillSurface> forSession(bool wayland);
};

} // namespace quorvel
