// A speech-like level without a microphone, for a pill that was given no level source: a slow swell
// gating a faster flutter, with a little noise, smoothed like the real meter and published every tick.
#pragma once

#include "quorvel/core/audio/AudioLevelProvider.h"
#include "quorvel/core/audio/LevelEnvelope.h"
#include "quorvel/core/base/MediaClock.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

class SimulatedLevelProvider final : public AudioLevelProvider {
    Q_OBJECT
public:
    static constexpr double tickInterval = 1.0 / 60.0;
    static constexpr std::uint32_t noiseSteps = 1u << 24;

    // `noise` returns a whole number in 0..noiseSteps (inclusive); by default a uniform random one.
    explicit SimulatedLevelProvider(MediaClock& clock = MediaClock::system(),
                                    std::function<std::uint32_t()> noise = {}, QObject* parent = nullptr);
    ~SimulatedLevelProvider() override;

    float level() const override { return level_; }
    void start() override;
    void stop() override;

    // The unsmoothed level at `t` seconds with the noise draw `k` (0..noiseSteps).
    static float targetAt(double t, std::uint32_t k);

private:
    void tick();
    void setLevel(float level);

    MediaClock& clock_;
    std::function<std::uint32_t()> noise_;
    float level_ = 0.0f;
    LevelEnvelope env_;
    std::unique_ptr<TimerHandle> timer_;
    double t_ = 0.0;
    double lastTick_ = 0.0;
    bool speaking_ = true;
};

} // namespace quorvel
