// The cues' sounds: short, quiet, silent at both edges (a sound that starts or stops mid-swing clicks),
// and each recognisably itself: the tick high and brief, the pop lower and rising.
#include "quorvel/core/audio/AudioCues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quorvel;

namespace {

// Sign changes per second over [from, to) of the samples: twice the tone's frequency.
double crossingsPerSecond(const std::vector<float>& s, std::size_t from, std::size_t to) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    return crossings * double(AudioCues::sampleRate) / double(to - from);
}

TEST(AudioCuesTest, EachCueIsShortQuietAndFadedAtBothEnds) {
    struct Case {
        AudioCue cue;
        double minSeconds, maxSeconds;
        double minHz, maxHz; // the tone over the whole cue
    };
    const Case cases[] = {
        {AudioCue::start, 0.015, 0.05, 1800, 2400},
        {AudioCue::insert, 0.05, 0.15, 350, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AudioCues::streamName(c.cue));
        const std::vector<float> s = AudioCues::samples(c.cue);
        const double seconds = double(s.size()) / AudioCues::sampleRate;
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LE(seconds, c.maxSeconds);
        float loudest = 0;
        for (float v : s)
            loudest = std::max(loudest, std::abs(v));
        EXPECT_LE(loudest, AudioCues::peak);
        EXPECT_GE(loudest, AudioCues::peak / 3) << "loud enough to be heard";
        EXPECT_LT(std::abs(s.front()), 0.01f);
        EXPECT_LT(std::abs(s.back()), 0.01f);
        const double hz = crossingsPerSecond(s, 0, s.size()) / 2;
        EXPECT_GE(hz, c.minHz);
        EXPECT_LE(hz, c.maxHz);
    }
}

TEST(AudioCuesTest, ThePopRisesAndTheTickIsTheShorterOfTheTwo) {
    const std::vector<float> pop = AudioCues::samples(AudioCue::insert);
    const std::size_t half = pop.size() / 2;
    EXPECT_GT(crossingsPerSecond(pop, half, pop.size()), 1.3 * crossingsPerSecond(pop, 0, half));
    EXPECT_LT(AudioCues::samples(AudioCue::start).size(), pop.size());
    EXPECT_STRNE(AudioCues::streamName(AudioCue::start), AudioCues::streamName(AudioCue::insert));
}

} // namespace
