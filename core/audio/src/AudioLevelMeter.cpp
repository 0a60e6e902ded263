/*
 * Turns sample buffers into a smoothed 0..1 level. ingest() only stores the newest buffer's
 * loudness as a target; a timer tick later moves the envelope toward it and publishes the result,
 * so signals follow the tick and not the buffer rate.
 */
#include "quorvel/core/audio/AudioLevelMeter.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

AudioLevelMeter::AudioLevelMeter(MediaClock& clock, QObject* parent)
    : AudioLevelProvider(parent), clock_(clock) {}

AudioLevelMeter::~AudioLevelMeter() = default;

float AudioLevelMeter::normalizedLevel(std::span<const float> samples, float floorDB, float ceilDB) {
    if (samples.empty()) return 0.0f;
    float sum = 0.0f;
    for (float s : samples)
        sum += s * s;
    if (ceilDB - floorDB <= 0.0f) return 0.0f;
    // The tiny minimum keeps log10 away from zero: silence reads -100 dB. An RMS of 0.1 is -20 dB,
    // which between -60 and 0 gives about 0.67.
    const float rms = std::max(std::sqrt(sum / float(samples.size())), 0.00001f);
    const float dB = 20.0f * std::log10(rms);
    const float level = std::min((dB - floorDB) / (ceilDB - floorDB), 1.0f);
    // Written so that NaN fails the comparison and also returns 0.
    return level >= 0.0f ? level : 0.0f;
}

void AudioLevelMeter::ingest(std::span<const float> samples) {
    rawTarget_.store(normalizedLevel(samples, floorDB, ceilDB));
}

void AudioLevelMeter::start() {
    stop();
    rawTarget_.store(0.0f);
    env_.value = 0.0f;
    lastTick_ = clock_.now();
    timer_ = startTicking(clock_, tickInterval, this, &AudioLevelMeter::tick);
}

void AudioLevelMeter::stop() {
    timer_.reset();
    rawTarget_.store(0.0f);
    env_.value = 0.0f;
    level_ = 0.0f;
    // Sent even if the level was already 0, so start(), which calls stop(), also announces a 0.
    emit levelChanged(0.0f);
}

void AudioLevelMeter::tick() {
    const double now = clock_.now();
    // After a stall the envelope advances by at most maxStep, not by the whole gap.
    const double dt = std::min(now - lastTick_, maxStep);
    lastTick_ = now;
    const float v = env_.apply(rawTarget_.load(), dt);
    if (v != level_) publish(v);
}

void AudioLevelMeter::publish(float level) {
    level_ = level;
    emit levelChanged(level);
}

} // namespace quorvel
