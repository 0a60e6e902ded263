// The desktop's wish for less motion, and what a moving change becomes under it.
//
// The wish is the desktop's own setting, followed as it changes: GNOME's enable-animations switch off
// (other desktops' settings tools write it too), whatever else says; otherwise the settings portal's
// standard reduced-motion preference where the portal has it, or else KDE Plasma's animation speed at
// instant, as the portal tells them; GNOME's switch from gsettings where no portal runs. Nothing waits
// for the desktop: until its answer comes, and where there is none, motion is on. Tests and the gallery
// decide it themselves with setOverride().
#pragma once

#include "quorvel/kit/Motion.h"

#include <optional>

namespace quorvel::ReduceMotion {

// Read each time a change starts. The first call starts following the desktop's setting.
bool isOn();
// Starts following the desktop's setting now, so that the first change already has its answer.
void follow();
// Holds the answer at `on` (nothing: the desktop's setting again).
void setOverride(std::optional<bool> on);

// `motion`, or, while reduce motion is on, the same change as a plain ease-out of 0.12 s: no overshoot,
// no spring, over before the eye follows it.
Motion applied(const Motion& motion);

} // namespace quorvel::ReduceMotion
