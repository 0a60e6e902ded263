// A pointer device of the test's own on the compositor's seat (the wlr virtual pointer): moves to a
// point of the output layout and clicks, as a user's mouse would; the compositor decides which surface
// hears it.
#pragma once

#include "wlr-virtual-pointer-client-protocol.h"

#include <QPoint>
#include <QSize>

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <cstring>

namespace quorvel::test {

class VirtualPointer {
public:
    VirtualPointer() = default;
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;
    ~VirtualPointer() {
        if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
        if (manager_) zwlr_virtual_pointer_manager_v1_destroy(manager_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    // On the compositor of WAYLAND_DISPLAY; false when it has no virtual pointers.
    bool connect() {
        display_ = wl_display_connect(nullptr);
        if (!display_) return false;
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener listener{
            .global =
                [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t) {
                    auto* self = static_cast<VirtualPointer*>(data);
                    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
                        self->manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
                },
            .global_remove = [](void*, wl_registry*, std::uint32_t) {},
        };
        wl_registry_add_listener(registry_, &listener, this);
        if (wl_display_roundtrip(display_) < 0 || !manager_) return false;
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, nullptr);
        return wl_display_roundtrip(display_) >= 0;
    }

    // To `at` (logical coordinates) of a layout of `layout` size.
    void moveTo(QPoint at, QSize layout) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, ++time_, std::uint32_t(at.x()),
                                                std::uint32_t(at.y()), std::uint32_t(layout.width()),
                                                std::uint32_t(layout.height()));
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }

    void click() {
        press();
        release();
    }
    // The left button, pressed and released apart, for a drag.
    void press() { button(WL_POINTER_BUTTON_STATE_PRESSED); }
    void release() { button(WL_POINTER_BUTTON_STATE_RELEASED); }

private:
    void button(std::uint32_t state) {
        zwlr_virtual_pointer_v1_button(pointer_, ++time_, BTN_LEFT, state);
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    std::uint32_t time_ = 0;
};

} // namespace quorvel::test
