// The keyboard of the whole desktop as a desktop backend reports it to the hotkeys: modifier changes,
// key presses and releases of every application, none of them consumed.
#pragma once

#include "quorvel/core/desktop/KeySpec.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace quorvel {

struct KeyEvent {
    enum class Type { flagsChanged, keyDown, keyUp };
    Type type;
    // flagsChanged: every modifier flag held now, on any keyboard.
    ModifierFlags flags = 0;
    // keyDown and keyUp: the key's code, none for keys without one. Modifier keys send flagsChanged only.
    std::optional<std::uint16_t> code;
};

// What is held down at one moment: the watchdog's way to tell a held key from a lost release.
struct HeldKeys {
    ModifierFlags flags = 0;
    std::set<std::uint16_t> codes;
};

class KeyEventSource {
public:
    struct Listener {
        std::function<void(const KeyEvent&)> onEvent;
        // The source can deliver nothing more (its display connection broke); keys held until then
        // will send no release.
        std::function<void()> onLost;
    };

    virtual ~KeyEventSource() = default;
    // The keys the hotkeys react to, told before each start: a source that watches named shortcuts
    // rather than the whole keyboard (a desktop's shortcut service) binds them; others ignore it.
    virtual void watch(const KeySpec& pushToTalk, const KeySpec& lockKey) {
        (void)pushToTalk;
        (void)lockKey;
    }
    // Starts delivering to the listener on the calling (main) thread; false when the desktop lets
    // nothing be watched now. A key held on a keyboard that goes away is reported released.
    // Keys the program synthesises itself are never delivered.
    virtual bool start(Listener listener) = 0;
    // Delivers nothing more; the listener is dropped before this returns.
    virtual void stop() = 0;
    // The keys physically held now; none while the source cannot tell.
    virtual std::optional<HeldKeys> heldKeys() = 0;
};

} // namespace quorvel
