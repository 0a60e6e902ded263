/*
 * Exponential smoothing whose step depends on elapsed time, not on call count.
 */
#include "quorvel/core/audio/LevelEnvelope.h"

#include <cmath>

namespace quorvel {

float LevelEnvelope::apply(float target, double dt) {
    if (!(target >= 0.0f)) target = 0.0f;
    if (target >= 1.0f) target = 1.0f;
    const double tau = target > value ? attack : decay;
    // From 0 toward 1, 0.05 s at the default attack reaches about 0.63; a zero constant jumps
    // straight there.
    const double coefficient = tau <= 0.0 ? 1.0 : 1.0 - std::exp(-dt / tau);
    float next = value + (target - value) * float(coefficient);
    if (next < 0.0005f) next = 0.0f;
    value = next;
    return value;
}

} // namespace quorvel
