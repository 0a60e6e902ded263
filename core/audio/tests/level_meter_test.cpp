/*
 * Checks the way from samples to a level on screen. A buffer's loudness in decibels is mapped to 0
 * to 1 and becomes the target; on each timer tick an envelope moves the level towards that target,
 * and the provider publishes the result. The meter publishes only changes, apart from the 0 that
 * every stop sends, while the simulated provider publishes on every tick. Time comes from a manual
 * clock, so ticks happen only when a test advances it and the expected levels can be computed
 * exactly.
 */
#include "ManualMediaClock.h"
#include "quorvel/core/audio/AnyAudioLevelProvider.h"
#include "quorvel/core/audio/AudioLevelMeter.h"
#include "quorvel/core/audio/LevelEnvelope.h"
#include "quorvel/core/audio/SimulatedLevelProvider.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace quorvel;
using quorvel::test::ManualMediaClock;

namespace {

// The envelope cases below rest on this being 1/60 s: divided by the 0.05 s attack it gives the
// exponent 1/3, by the 0.2 s decay 1/12.
constexpr double tick = AudioLevelMeter::tickInterval;

std::vector<float> constant(float value, std::size_t n = 1024) {
    return std::vector<float>(n, value);
}

// At 16 kHz the default 1600 samples hold 44 whole periods of 440 Hz, so the RMS is amplitude /
// √2. A full-scale sine is thus about -3 dB, well above the ceiling, and reads as level 1.
std::vector<float> sine(float amplitude, std::size_t n = 1600) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = amplitude * float(std::sin(2 * std::numbers::pi * 440.0 * i / 16000.0));
    return out;
}

// Every level a provider publishes, in order.
struct Published {
    explicit Published(AudioLevelProvider& provider) {
        // The lambda keeps this object's address, so a Published must stay where it was built for
        // as long as the provider may emit.
        QObject::connect(&provider, &AudioLevelProvider::levelChanged,
                         [this](float v) { values.push_back(v); });
    }
    std::vector<float> values;
};

TEST(LevelMeterTest, NormalizedLevelMapsDecibelsLinearlyBetweenFloorAndCeiling) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        float floor, ceil, expected;
    };
    const float f = AudioLevelMeter::floorDB, c = AudioLevelMeter::ceilDB;
    // A constant signal of 10^(d/20) has a level of d dB. Half way is (-38 + 54) / (-22 + 54) = 16
    // / 32 = 0.5. Bounds that are equal or inverted give 0 instead of a division by zero or a
    // negative range. The last case is really at -180 dB; raised to -100 it gives (-100 + 120) /
    // 40 = 0.5.
    const Case cases[] = {
        {"no samples", {}, f, c, 0.0f},
        {"digital silence", constant(0.0f), f, c, 0.0f},
        {"at the floor (-54 dB)", constant(std::pow(10.0f, -54.0f / 20)), f, c, 0.0f},
        {"half way (-38 dB)", constant(std::pow(10.0f, -38.0f / 20)), f, c, 0.5f},
        {"at the ceiling (-22 dB)", constant(std::pow(10.0f, -22.0f / 20)), f, c, 1.0f},
        {"full-scale sine", sine(1.0f), f, c, 1.0f},
        {"equal bounds", constant(0.1f), -30.0f, -30.0f, 0.0f},
        {"inverted bounds", constant(0.1f), -20.0f, -40.0f, 0.0f},
        {"below -100 dB counts as -100 dB", constant(1e-9f), -120.0f, -80.0f, 0.5f},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(AudioLevelMeter::normalizedLevel(k.samples, k.floor, k.ceil), k.expected, 1e-4) << k.what;
    }
}

TEST(LevelMeterTest, EnvelopeRisesFastFallsSlowlyAndSettlesAtZero) {
    struct Case {
        const char* what;
        float from, target;
        double dt;
        float expected;
    };
    // Each step covers 1 - e^(-dt/constant) of the way to the target, with the target first
    // brought into 0 to 1 and NaN taken as 0. In the last case 0.00054 decays to about 0.0005,
    // small enough to become exactly 0.
    const Case cases[] = {
        {"attack over one tick", 0.0f, 1.0f, tick, float(1 - std::exp(-1.0 / 3))}, // about 0.283
        {"decay over one tick", 0.5f, 0.0f, tick, float(0.5 * std::exp(-1.0 / 12))},
        {"target above 1 is 1", 0.0f, 7.0f, tick, float(1 - std::exp(-1.0 / 3))},
        {"negative target is 0", 0.5f, -3.0f, tick, float(0.5 * std::exp(-1.0 / 12))},
        {"NaN target is 0", 0.5f, std::numeric_limits<float>::quiet_NaN(), tick,
         float(0.5 * std::exp(-1.0 / 12))},
        {"equal target holds", 0.4f, 0.4f, tick, 0.4f},
        {"a tiny remainder snaps to 0", 0.00054f, 0.0f, tick, 0.0f},
    };
    for (const Case& k : cases) {
        // 0.05 s is the constant for rising and 0.2 s the one for falling; which applies depends
        // on whether the target lies above or below the value.
        LevelEnvelope env{0.05, 0.2, k.from};
        EXPECT_NEAR(env.apply(k.target, k.dt), k.expected, 1e-6) << k.what;
        EXPECT_EQ(env.value, env.apply(env.value, 0.0)) << k.what; // apply stores what it returns
    }
    LevelEnvelope instant{0.0, 0.0, 0.0f};
    EXPECT_EQ(instant.apply(0.7f, tick), 0.7f) << "a zero time constant jumps";
}

TEST(LevelMeterTest, TicksSmoothTheLatestBufferAndPublishOnlyChanges) {
    ManualMediaClock clock;
    AudioLevelMeter meter(clock);
    Published published(meter);

    meter.ingest(sine(1.0f)); // before start: cleared by start()
    meter.start();
    EXPECT_EQ(published.values, std::vector<float>{0.0f}) << "start passes through stop";
    clock.advance(tick);
    // The sine fed before start would have raised the level on this tick if its target had
    // survived.
    EXPECT_EQ(meter.level(), 0.0f);
    EXPECT_EQ(published.values.size(), 1u) << "an unchanged level is not published";

    meter.ingest(sine(1.0f));
    clock.advance(tick);
    EXPECT_NEAR(meter.level(), 1 - std::exp(-1.0 / 3), 1e-5);
    ASSERT_EQ(published.values.size(), 2u);
    EXPECT_EQ(published.values.back(), meter.level());

    // A main thread busy for half a second counts as 0.1 s.
    const float before = meter.level();
    // Time passes without a tick; advancing by nothing then runs the one that is overdue.
    clock.stall(0.5);
    clock.advance(0.0);
    // The overdue tick covers 1 - e^-2, about 0.865, of what was left: from 0.283 to about 0.903.
    // With the full 0.5 s it would have been nearly 1.
    EXPECT_NEAR(meter.level(), before + (1 - before) * (1 - std::exp(-0.1 / 0.05)), 1e-5);

    // Silence: the level decays, reaches exactly 0, and then nothing more is published.
    meter.ingest(constant(0.0f));
    // Three seconds are 15 decay constants. Decay alone would only approach 0 and publish ever
    // smaller changes; the snap to 0 is what ends them.
    clock.advance(3.0);
    EXPECT_EQ(meter.level(), 0.0f);
    const std::size_t settled = published.values.size();
    EXPECT_EQ(published.values.back(), 0.0f);
    clock.advance(1.0);
    EXPECT_EQ(published.values.size(), settled);
}

TEST(LevelMeterTest, RestartAndStopPublishZeroAndKeepOneTimer) {
    ManualMediaClock clock;
    AudioLevelMeter meter(clock);
    Published published(meter);

    meter.start();
    meter.ingest(sine(1.0f));
    // Five ticks reach 1 - e^(-5/3), about 0.81.
    clock.advance(5 * tick);
    ASSERT_GT(meter.level(), 0.5f);

    meter.start(); // while running: back to zero, one timer
    EXPECT_EQ(meter.level(), 0.0f);
    EXPECT_EQ(published.values.back(), 0.0f);
    EXPECT_EQ(clock.liveTimers(), 1u);
    clock.advance(tick);
    EXPECT_EQ(meter.level(), 0.0f) << "the target was cleared: old audio does not come back";

    meter.stop();
    meter.stop();
    // The two stops add one 0 each, which is why the last two values are checked.
    EXPECT_EQ(published.values.end()[-1], 0.0f);
    EXPECT_EQ(published.values.end()[-2], 0.0f) << "stop publishes 0 even when the level already is 0";
    EXPECT_EQ(clock.liveTimers(), 0u);
    EXPECT_FALSE(meter.isRunning());

    const std::size_t stopped = published.values.size();
    meter.ingest(sine(1.0f)); // audio keeps flowing while the meter is stopped
    // With no timer left, the new target is never applied.
    clock.advance(1.0);
    EXPECT_EQ(published.values.size(), stopped);
}

TEST(LevelMeterTest, WrapperSeesChangesOneLoopTurnLater) {
    ManualMediaClock clock;
    AudioLevelMeter meter(clock);
    AnyAudioLevelProvider wrapper(&meter);
    Published published(wrapper);

    wrapper.start();
    EXPECT_TRUE(meter.isRunning());
    meter.ingest(sine(1.0f));
    clock.advance(tick);
    EXPECT_GT(meter.level(), 0.0f);
    // The meter has already moved, but its change is still waiting in the event loop.
    EXPECT_EQ(wrapper.level(), 0.0f);
    QCoreApplication::processEvents();
    EXPECT_EQ(wrapper.level(), meter.level());
    // Both the start's 0 and the tick's level come through, in that order.
    EXPECT_EQ(published.values, (std::vector<float>{0.0f, meter.level()}));

    wrapper.stop();
    // Stopping reaches the meter at once; the wrapper's own level follows only when events are
    // processed.
    EXPECT_FALSE(meter.isRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(wrapper.level(), 0.0f);
}

TEST(LevelMeterTest, SimulatedLevelIsNeverNegativeAndPublishesEveryTick) {
    // The lowest noise draw pulls every target down by 0.12; the swell's quiet phase stays above 0.
    for (double t = 0.0; t < 10.0; t += 0.01) {
        EXPECT_GE(SimulatedLevelProvider::targetAt(t, 0), 0.0f);
        EXPECT_LE(SimulatedLevelProvider::targetAt(t, SimulatedLevelProvider::noiseSteps), 1.12f);
    }
    // The middle draw adds no noise, leaving the bare swell at time 0: 0.5 × 0.55 = 0.275.
    EXPECT_NEAR(SimulatedLevelProvider::targetAt(0.0, SimulatedLevelProvider::noiseSteps / 2), 0.5f * 0.55f,
                1e-6);

    ManualMediaClock clock;
    // Fixes every draw at 0, the strongest downward pull, so the check for negative levels meets
    // the worst case on each tick.
    SimulatedLevelProvider lowest(clock, [] { return 0u; });
    Published published(lowest);
    lowest.start();
    clock.advance(120 * tick);
    EXPECT_EQ(published.values.size(), 1u + 120u) << "a zero on start, then one per tick";
    for (float v : published.values)
        EXPECT_GE(v, 0.0f);

    SimulatedLevelProvider random(clock);
    random.start();
    // Both providers share this clock, so `lowest` ticks along; its timer is the one still counted
    // at the end.
    clock.advance(60 * tick);
    EXPECT_GT(random.level(), 0.0f);
    random.stop();
    EXPECT_EQ(random.level(), 0.0f);
    EXPECT_EQ(clock.liveTimers(), 1u) << "only `lowest` still ticks";
}

} // namespace
