// Where synthesised key presses go on Wayland: the RemoteDesktop portal's keyboard or a uinput
// virtual keyboard. Both take the kernel's key codes, which the compositor reads through its own
// layout, as it reads a physical keyboard.
#pragma once

namespace quorvel::wayland {

class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    // Whether keys can be sent now.
    virtual bool isReady() const = 0;
    // Presses or releases one key; false when it cannot be sent.
    virtual bool key(int evdevCode, bool pressed) = 0;
};

} // namespace quorvel::wayland
