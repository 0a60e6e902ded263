// The panes' motions. A choice made, a word added, starred or removed, and the star's own looks move on
// one curve that overshoots a little and settles back; the AI button's hover comes and goes linearly,
// quicker than the other row buttons' `hover`.
#pragma once

#include "quorvel/kit/Motion.h"

namespace quorvel::PaneMotion {

constexpr Motion overshooting(double duration) {
    return Motion::curve(0.34, 1.56, 0.64, 1.0, duration);
}

inline constexpr Motion choice = overshooting(0.18);
inline constexpr Motion wordAdded = overshooting(0.35);
inline constexpr Motion wordStarred = overshooting(0.35);
inline constexpr Motion wordRemoved = overshooting(0.25);
inline constexpr Motion star = overshooting(0.15);
inline constexpr Motion aiHover = Motion::linear(0.12);

} // namespace quorvel::PaneMotion
