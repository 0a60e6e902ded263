// X keysyms (which Wayland's keymaps share) translated into the program's key codes and modifier
// flags. Letters go by the symbol the current layout gives the key, so the key labelled Z is "z" on a
// German keyboard too.
#pragma once

#include "quorvel/core/desktop/KeySpec.h"

#include <cstdint>
#include <optional>

namespace quorvel::Keysyms {

// The key code of a key by its unshifted keysym; none for keys no key name stands for.
std::optional<std::uint16_t> keyCode(std::uint32_t keysym);
// The flags a modifier key sets while it is held; 0 for every other key.
ModifierFlags modifierFlags(std::uint32_t keysym);

} // namespace quorvel::Keysyms
