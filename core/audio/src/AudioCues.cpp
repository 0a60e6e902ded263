#include "quorvel/core/audio/AudioCues.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel::AudioCues {
namespace {

struct Shape {
    double seconds;
    double startHz;
    double endHz;
    double decay;  // seconds for the envelope to fall by e
    double attack; // seconds of the fade in
};

Shape shapeOf(AudioCue cue) {
    switch (cue) {
    case AudioCue::start:
        return {0.030, 2200, 2000, 0.006, 0.001};
    case AudioCue::insert:
        return {0.090, 380, 1100, 0.030, 0.004};
    }
    return {0, 0, 0, 1, 1};
}

} // namespace

std::vector<float> samples(AudioCue cue) {
    const Shape s = shapeOf(cue);
    const auto n = static_cast<std::size_t>(std::lround(s.seconds * sampleRate));
    std::vector<float> out(n);
    const double fadeOut = 0.004; // the last few milliseconds go to silence, whatever the decay left
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate;
        const double along = t / s.seconds;
        // The pitch glides exponentially, as a bubble's does; the phase follows the moving frequency.
        const double hz = s.startHz * std::pow(s.endHz / s.startHz, along);
        phase += 2 * std::numbers::pi * hz / sampleRate;
        const double in = std::min(1.0, t / s.attack);
        const double out_ = std::min(1.0, (s.seconds - t) / fadeOut);
        const double envelope = in * std::max(0.0, out_) * std::exp(-t / s.decay);
        out[i] = static_cast<float>(peak * envelope * std::sin(phase));
    }
    return out;
}

const char* streamName(AudioCue cue) {
    return cue == AudioCue::start ? "Quorvel tick" : "Quorvel pop";
}

} // namespace quorvel::AudioCues
