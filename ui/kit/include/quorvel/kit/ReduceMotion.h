// The desktop's wish for less motion, and what a moving change becomes under it.
//
// The wish is GNOME's enable-animations switch (other desktops' settings tools write it too), read once
// in the background on first use: until the answer comes, and where there is no such setting, motion is
// on. Tests and the gallery decide it themselves with setOverride().
#pragma once

#include "quorvel/kit/Motion.h"

#include <optional>

namespace quorvel::ReduceMotion {

bool isOn();
// Holds the answer at `on` (nothing: the desktop's setting again).
void setOverride(std::optional<bool> on);

// `motion`, or, while reduce motion is on, the same change as a plain ease-out of 0.12 s: no overshoot,
// no spring, over before the eye follows it.
Motion applied(const Motion& motion);

} // namespace quorvel::ReduceMotion
