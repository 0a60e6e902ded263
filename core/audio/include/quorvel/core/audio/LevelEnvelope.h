// Attack/decay smoothing of a level in 0..1: rises with one time constant, falls with another.
#pragma once

namespace quorvel {

struct LevelEnvelope {
    double attack = 0.05; // seconds, while the level rises
    double decay = 0.2;   // seconds, while it falls
    float value = 0.0f;

    // Moves `value` toward the target (clamped to 0..1; NaN counts as 0) over `dt` seconds and returns
    // it; a value below 0.0005 becomes exactly 0, so a decayed level settles instead of creeping.
    float apply(float target, double dt);
};

} // namespace quorvel
