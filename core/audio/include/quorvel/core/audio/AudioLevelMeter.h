// The microphone's level for the pill: the recorder's tap feeds it every converted buffer (on the audio
// thread); about 60 times a second, while started, it smooths the latest buffer's loudness into a level
// in 0..1 and publishes it on the main thread when it changed.
#pragma once

#include "quorvel/core/audio/AtomicCells.h"
#include "quorvel/core/audio/AudioLevelProvider.h"
#include "quorvel/core/audio/AudioSampleSink.h"
#include "quorvel/core/audio/LevelEnvelope.h"
#include "quorvel/core/base/MediaClock.h"

#include <memory>
#include <span>

namespace quorvel {

class AudioLevelMeter final : public AudioLevelProvider, public AudioSampleSink {
    Q_OBJECT
public:
    static constexpr float floorDB = -54.0f; // this quiet or quieter reads 0
    static constexpr float ceilDB = -22.0f;  // this loud or louder reads 1
    static constexpr double tickInterval = 1.0 / 60.0;
    static constexpr double maxStep = 0.1; // a longer pause between ticks counts as this long

    explicit AudioLevelMeter(MediaClock& clock = MediaClock::system(), QObject* parent = nullptr);
    ~AudioLevelMeter() override;

    float level() const override { return level_; }
    // Restarts from zero (publishing 0), also while running.
    void start() override;
    // Drops the level to 0 at once and publishes it, even when it already was 0.
    void stop() override;
    // Audio thread: one pass over the samples, one logarithm, one atomic store; no allocation.
    void ingest(std::span<const float> samples) override;

    bool isRunning() const { return timer_ != nullptr; }

    // The loudness of the samples on a decibel scale from floorDB (0) to ceilDB (1), clamped; 0 for no
    // samples or when the bounds leave no range.
    static float normalizedLevel(std::span<const float> samples, float floorDB, float ceilDB);

private:
    void tick();
    void publish(float level);

    MediaClock& clock_;
    float level_ = 0.0f;
    LevelEnvelope env_;
    std::unique_ptr<TimerHandle> timer_;
    double lastTick_ = 0.0;
    AtomicFloat rawTarget_{0.0f};
};

} // namespace quorvel
