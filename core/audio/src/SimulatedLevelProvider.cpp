/*
 * Generates a made-up level on a timer. Each tick advances a private time, computes a target from
 * it and a noise draw, smooths that through the envelope and publishes it.
 */
#include "quorvel/core/audio/SimulatedLevelProvider.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace quorvel {

SimulatedLevelProvider::SimulatedLevelProvider(MediaClock& clock, std::function<std::uint32_t()> noise,
                                               QObject* parent)
    : AudioLevelProvider(parent), clock_(clock), noise_(std::move(noise)) {
    if (!noise_) {
        // The closure owns its engine, so the random sequence carries on from draw to draw.
        noise_ = [engine = std::mt19937(std::random_device{}()),
                  pick = std::uniform_int_distribution<std::uint32_t>(0, noiseSteps)]() mutable {
            return pick(engine);
        };
    }
}

SimulatedLevelProvider::~SimulatedLevelProvider() = default;

float SimulatedLevelProvider::targetAt(double t, std::uint32_t k) {
    const float slow = float(0.5 + 0.5 * std::sin(1.7 * t));
    // The swell opens the gate above 0.35; below that only 6% passes, which makes the pauses
    // between bursts.
    const float gate = slow > 0.35f ? 1.0f : 0.06f;
    const float fast = float(0.55 + 0.45 * std::abs(std::sin(7.3 * t)));
    const float noise = float(std::min(k, noiseSteps)) / float(noiseSteps) * 0.24f - 0.12f;
    // At t = 0 with a middle draw the noise is 0 and the result is 1 * 0.5 * 0.55 = 0.275.
    // Negative noise in a pause is cut at 0.
    return std::max(0.0f, gate * slow * fast + noise);
}

void SimulatedLevelProvider::start() {
    // Dropping the old timer first lets a second start() restart the pattern from time zero with a
    // single timer.
    timer_.reset();
    env_.value = 0.0f;
    setLevel(0.0f);
    t_ = 0.0;
    lastTick_ = clock_.now();
    timer_ = startTicking(clock_, tickInterval, this, &SimulatedLevelProvider::tick);
}

void SimulatedLevelProvider::stop() {
    timer_.reset();
    env_.value = 0.0f;
    setLevel(0.0f);
}

void SimulatedLevelProvider::tick() {
    const double now = clock_.now();
    // A late tick moves the pattern on by at most 0.1 s, so it resumes after a stall instead of
    // leaping ahead.
    const double dt = std::min(now - lastTick_, 0.1);
    lastTick_ = now;
    t_ += dt;
    const float target = speaking_ ? targetAt(t_, noise_()) : 0.0f;
    setLevel(env_.apply(target, dt)); // every tick, changed or not
}

void SimulatedLevelProvider::setLevel(float level) {
    level_ = level;
    emit levelChanged(level);
}

} // namespace quorvel
