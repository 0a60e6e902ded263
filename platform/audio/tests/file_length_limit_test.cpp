// The longest file's arithmetic at lengths and rates no test file could reach: 10 hours at 192 kHz is
// 13 GB of 16-bit samples.
#include "FileLengthLimit.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace quorvel;
using namespace quorvel::audio;

namespace {

const FileLengthLimit tenHours(AudioFileLoader::maxDuration);
constexpr std::size_t tenHoursAt16k = 576'000'000;

TEST(FileLengthLimitTest, TheLimitHoldsItsLengthAt16k) {
    EXPECT_EQ(tenHours.maxSamples(), tenHoursAt16k);
    EXPECT_EQ(FileLengthLimit(std::chrono::minutes(1)).maxSamples(), 960'000u);
}

// Input at any rate is within the limit for as long as it lasts no longer, and past it is refused as
// too long, whether or not its frames fit in 32 bits.
TEST(FileLengthLimitTest, InputAtAnyRatePassesTheLimitAfterItsLengthAndNoSooner) {
    struct Case {
        const char* what;
        std::int64_t frames;
        int rate;
        std::size_t samplesBefore;
        bool refused;
    };
    constexpr std::int64_t twoTo32 = std::int64_t(1) << 32;
    const Case cases[] = {
        {"10 hours at 16 kHz", 576'000'000, 16000, 0, false},
        {"10 hours and a frame at 16 kHz", 576'000'001, 16000, 0, true},
        {"7 hours at 192 kHz", 4'838'400'000, 192000, 0, false},
        {"10 hours at 192 kHz", 6'912'000'000, 192000, 0, false},
        {"10 hours and a frame at 192 kHz", 6'912'000'001, 192000, 0, true},
        {"2^32 - 1 frames at 119,305 Hz", twoTo32 - 1, 119305, 0, false},
        {"2^32 frames at 119,305 Hz", twoTo32, 119305, 0, false},
        {"2^32 + 1 frames at 119,305 Hz", twoTo32 + 1, 119305, 0, false},
        {"10 hours and a frame at 119,305 Hz", 4'294'980'001, 119305, 0, true},
        {"2^32 frames at 96 kHz, 12.4 hours", twoTo32, 96000, 0, true},
        {"10 hours at 1 Hz", 36'000, 1, 0, false},
        {"10 hours and a frame at 1 Hz", 36'001, 1, 0, true},
        {"5 hours at 48 kHz after 5 hours at 16 kHz", 864'000'000, 48000, tenHoursAt16k / 2, false},
        {"5 hours and a frame at 48 kHz after 5 hours at 16 kHz", 864'000'001, 48000, tenHoursAt16k / 2,
         true},
        // 575,999,999 samples' room is 1,587,599,997.24 frames at 44.1 kHz.
        {"the whole frames left at 44.1 kHz after a sample", 1'587'599'997, 44100, 1, false},
        {"a frame more at 44.1 kHz after a sample", 1'587'599'998, 44100, 1, true},
        {"a frame after the whole limit", 1, 44100, tenHoursAt16k, true},
    };
    const std::string tooLong =
        "Couldn't read audio file: it's longer than 10 hours, the longest a file can be";
    for (const Case& c : cases) {
        const auto error = tenHours.checkInput(c.frames, c.rate, c.samplesBefore);
        EXPECT_EQ(error ? error->description().toStdString() : "", c.refused ? tooLong : "") << c.what;
    }
}

// Where the room for the whole limit could not be had up front, the samples grow by doubling, but their
// buffer never grows past the limit's samples.
TEST(FileLengthLimitTest, TheSamplesGrowByDoublingUpToTheLimitAndNoFurther) {
    struct Case {
        const char* what;
        std::size_t capacity;
        std::size_t needed;
        std::size_t grown;
    };
    const Case cases[] = {
        {"the first samples", 0, 4096, 4096},
        {"a few more", 4096, 5000, 8192},
        {"more than twice as many", 4096, 10000, 10000},
        {"past half the limit", 300'000'000, 300'000'001, tenHoursAt16k},
        {"the limit's last sample", tenHoursAt16k - 1, tenHoursAt16k, tenHoursAt16k},
        {"just under half the limit", tenHoursAt16k / 2 - 1, tenHoursAt16k / 2, tenHoursAt16k - 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tenHours.grownCapacity(c.capacity, c.needed), c.grown) << c.what;
}

} // namespace
