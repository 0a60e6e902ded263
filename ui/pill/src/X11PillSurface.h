// The pill's panel on X11. Where the window manager announces the EWMH above and sticky states, the panel
// is a managed window in them, on every desktop, out of the taskbar and pager, never focused (its
// WM_HINTS input is off); where it does not (or there is no manager), it bypasses the manager
// (override-redirect) and raises itself. The input region is the SHAPE extension's input shape, which
// leaves drawing alone, so animations past the region are not clipped.
#pragma once

#include "QtPillSurface.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QRect>

#include <cstdint>

struct xcb_connection_t;

namespace quorvel {

class X11PillSurface final : public QtPillSurface, private QAbstractNativeEventFilter {
public:
    explicit X11PillSurface(xcb_connection_t* connection);
    ~X11PillSurface() override;

    void prepare(QWidget& panel) override;
    void setInputRegion(QWidget& panel, const QRect& region) override;
    void raise(QWidget& panel) override;
    bool passesClicksThrough() const override { return hasShape_; }

    bool bypassesManager() const { return bypass_; }

private:
    // A reparenting manager copies the input shape onto its frame only when told of a change after it
    // took the window: the region goes again each time the panel is reparented.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void applyRegion();
    std::uint32_t atom(const char* name) const;
    // Whether a live window manager announces, for each group of names, one of them.
    bool managerSupports(std::initializer_list<std::initializer_list<const char*>> needs) const;

    xcb_connection_t* connection_;
    bool hasShape_ = false;
    bool bypass_ = false;
    QPointer<QWidget> panel_;
    QRect region_;
};

} // namespace quorvel
