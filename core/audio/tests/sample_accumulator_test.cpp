/*
 * Feeds numbered buffers to an accumulator limited to 10 samples and checks what it keeps, when it
 * reports being capped, and that taking and resetting clear it.
 */
#include "quorvel/core/audio/SampleAccumulator.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace quorvel;

namespace {

TEST(SampleAccumulatorTest, KeepsWhatFitsBelowTheLimitAndFlagsWhatItDrops) {
    struct Case {
        const char* what;
        std::vector<std::size_t> buffers;
        std::size_t kept;
        bool capped;
    };
    // For {8, 5} the first 8 samples fit and 2 of the next 5, so 0 to 9 are kept. Any append to a
    // full accumulator sets the flag, even an empty one, while the fill itself does not.
    const Case cases[] = {
        {"below the limit", {3, 3}, 6, false},
        {"filling it exactly", {4, 6}, 10, false},
        {"the buffer after an exact fill", {4, 6, 1}, 10, true},
        {"an empty buffer after an exact fill", {10, 0}, 10, true},
        {"a buffer that straddles the limit", {8, 5}, 10, true},
        {"one buffer far over", {25}, 10, true},
        {"buffers after the cut", {8, 5, 3, 3}, 10, true},
    };
    for (const Case& k : cases) {
        SampleAccumulator acc(10);
        float next = 0.0f;
        for (std::size_t n : k.buffers) {
            std::vector<float> buffer(n);
            std::iota(buffer.begin(), buffer.end(), next);
            // Numbering runs on across buffers and over dropped samples, so a late sample kept by
            // mistake would break the expected ramp.
            next += float(n);
            acc.append(buffer);
        }
        EXPECT_EQ(acc.capped(), k.capped) << k.what;
        std::vector<float> expected(k.kept);
        std::iota(expected.begin(), expected.end(), 0.0f);
        EXPECT_EQ(acc.takeAll(), expected) << k.what << ": the first samples, in order";
        // Taking hands the samples out once; a second call finds nothing.
        EXPECT_TRUE(acc.takeAll().empty()) << k.what;
        acc.reset(4);
        EXPECT_FALSE(acc.capped()) << k.what;
    }
}

} // namespace
