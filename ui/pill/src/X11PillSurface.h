// The pill's panel on X11. Where the window manager announces the EWMH above and sticky states, the panel
// is a managed window in them, on every desktop, out of the taskbar and pager, never focused (its
// WM_HINTS input is off); where it does not (or there is no manager), it bypasses the manager
// (override-redirect) and raises itself. The input region is the SHAPE extension's input shape, which
// leaves drawing alone, so animations past the region are not clipped.
//
// The panel is a translucent (32-bit) window. Without a compositing manager the X server shows its
// transparent pixels as black, so while none holds the screen's _NET_WM_CM_S0 selection the window is
// cut (its bounding shape) to what the pill draws; the selection is watched (XFIXES), so a manager
// that starts or stops later is followed. The cut also bounds the input region then: the few pixels
// of the hit rectangle beyond the drawn capsule let clicks through.
#pragma once

#include "QtPillSurface.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QRect>
#include <QRegion>

#include <cstdint>

struct xcb_connection_t;

namespace quorvel {

class X11PillSurface final : public QtPillSurface, private QAbstractNativeEventFilter {
public:
    explicit X11PillSurface(xcb_connection_t* connection);
    ~X11PillSurface() override;

    void prepare(QWidget& panel) override;
    void setInputRegion(QWidget& panel, const QRect& region) override;
    void setDrawnRegion(QWidget& panel, const QRegion& region) override;
    void raise(QWidget& panel) override;
    bool passesClicksThrough() const override { return hasShape_; }

    bool bypassesManager() const { return bypass_; }
    // Whether a compositing manager holds the screen, as last heard.
    bool hasCompositor() const { return compositing_; }

private:
    // A reparenting manager copies the input shape onto its frame only when told of a change after it
    // took the window: the region goes again each time the panel is reparented.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void watchCompositor();
    void applyRegion();
    void applyShape();
    std::uint32_t atom(const char* name) const;
    // Whether a live window manager announces, for each group of names, one of them.
    bool managerSupports(std::initializer_list<std::initializer_list<const char*>> needs) const;

    xcb_connection_t* connection_;
    bool hasShape_ = false;
    bool bypass_ = false;
    QPointer<QWidget> panel_;
    QRect region_;
    QRegion drawn_;
    std::uint32_t compositorSelection_ = 0;
    int selectionNotify_ = -1; // XFIXES' selection-notify event code; -1 without the extension
    bool compositing_ = false;
};

} // namespace quorvel
