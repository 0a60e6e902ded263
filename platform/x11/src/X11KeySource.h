// The whole desktop's keyboard through XInput 2 raw key events on the root window: every key of every
// application, none consumed. Keys are tracked per source device, so a key held on a keyboard that is
// unplugged (or disabled) is reported released, and our own synthesised keys are left out.
#pragma once

#include "OwnKeyEvents.h"
#include "X11Connection.h"
#include "quorvel/core/desktop/HeldKeyboardKeys.h"
#include "quorvel/core/desktop/KeyEventSource.h"

namespace quorvel::x11 {

class X11KeySource final : public KeyEventSource {
public:
    X11KeySource(X11Connection& connection, OwnKeyEvents& own);
    ~X11KeySource() override;

    bool start(Listener listener) override;
    void stop() override;
    std::optional<HeldKeys> heldKeys() override;

private:
    void handle(XEvent& event);
    void handleRawKey(int sourceDevice, int keycode, bool press);
    void handleHierarchy(void* hierarchyEvent);
    void dropDevice(int device);
    void findXTestDevice();
    std::uint32_t keysym(int keycode) const;
    void publishFlags();
    void deliver(const KeyEvent& event);

    X11Connection& connection_;
    OwnKeyEvents& own_;
    Listener listener_;
    bool running_ = false;
    int handler_ = 0;
    QMetaObject::Connection lost_;
    int xtestDevice_ = -1;
    int group_ = 0;
    HeldKeyboardKeys held_; // by source device
};

} // namespace quorvel::x11
