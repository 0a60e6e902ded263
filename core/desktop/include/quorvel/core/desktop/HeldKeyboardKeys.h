// The keys held on each keyboard, each with the keysym it had when pressed, so that its release maps
// the same way even when the layout changed in between, and the modifier flags they add up to. The
// backends' key sources keep theirs in one: a keyboard that goes away has its keys released, and a
// modifier's change shows only in the flags.
#pragma once

#include "quorvel/core/desktop/KeyEventSource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quorvel {

class HeldKeyboardKeys {
public:
    enum class Change { press, repeat, release };

    // A key of `keyboard` went down, repeated or came up; `lookup` gives its keysym when it is not
    // held. The event to deliver: a key-down or key-up, none for a modifier (see flagsChange).
    std::optional<KeyEvent> change(int keyboard, int code, Change change,
                                   const std::function<std::uint32_t()>& lookup);
    // Forgets the keys of `keyboard` that `released` names (every key without it), and returns their
    // key-ups, modifiers left out, to deliver in order; the flags follow with flagsChange.
    std::vector<KeyEvent> forget(int keyboard, const std::function<bool(int code)>& released = {});
    void clear();

    // A flagsChanged event when the held modifiers add up to other flags than the last one returned.
    std::optional<KeyEvent> flagsChange();
    // What is held now, on every keyboard.
    HeldKeys snapshot() const;

private:
    ModifierFlags flags() const;

    std::map<int, std::map<int, std::uint32_t>> held_; // keyboard → code → keysym when pressed
    ModifierFlags published_ = 0;
};

} // namespace quorvel
