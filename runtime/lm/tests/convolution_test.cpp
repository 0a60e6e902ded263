// The convolution's tap sums: every SIMD path against the scalar twin (the same bits in the sums and
// in the window it leaves, for any run of channels), and the twin against the sums in double
// precision with the window moved on by one input.
#include "Convolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "SimdPaths.h"

using namespace quorvel::lm;
using kernels::Isa;
using test::sameBits;
using test::simdPaths;

namespace {

// The run is half-open: channels c0 up to but not including c1 are summed, while taps, window and
// input are still laid out for all the channels. {4, 64, 20, 20} is an empty run, which must leave
// both the sums and the window as they were.
struct Case {
    int kernel, channels, c0, c1;
};

// Runs of whole vectors, tails of every length, runs starting mid-vector, kernels of one to five taps.
const Case kCases[] = {{4, 6144, 0, 6144}, {4, 6144, 1040, 2080}, {4, 100, 3, 97}, {4, 37, 0, 37},
                       {1, 40, 0, 40},     {2, 33, 5, 33},        {3, 17, 0, 17},  {5, 80, 1, 79},
                       {4, 16, 0, 16},     {4, 15, 0, 15},        {4, 64, 20, 20}};

constexpr float kInf = std::numeric_limits<float>::infinity();
// 1e-38f lies below the smallest normal float, so a path that flushed subnormals to zero would
// part from the twin here.
const float kExtremes[] = {0.0f, -0.0f, 1e-38f, -1e-38f, 1e30f, -1e30f, kInf, -kInf, std::nanf("")};

// With extremes, indices 3, 10, 17 and so on take the table's nine entries in turn: index 59 gets
// the NaN (59 / 7 = 8) and index 66 starts over at 0.0f. Those places draw nothing from the
// generator.
std::vector<float> values(std::size_t n, std::mt19937& rng, bool extremes) {
    std::normal_distribution<float> normal(0.0f, 2.0f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = extremes && i % 7 == 3 ? kExtremes[(i / 7) % std::size(kExtremes)] : normal(rng);
    return v;
}

} // namespace

TEST(Convolution, PathsGiveTheTwinsBits) {
    std::mt19937 rng(5);
    for (const Case& c : kCases) {
        const std::size_t width = std::size_t(c.channels);
        // The window holds one row of channels for each tap but the newest: 3 * 37 = 111 floats
        // for kernel 4 and 37 channels, none for kernel 1.
        const std::size_t windowSize = std::size_t(std::max(0, c.kernel - 1)) * width;
        const auto taps = values(std::size_t(c.kernel) * width, rng, true);
        const auto input = values(width, rng, true);
        const auto window = values(windowSize, rng, true);
        const std::string what = "kernel " + std::to_string(c.kernel) + " channels " +
                                 std::to_string(c.channels) + " [" + std::to_string(c.c0) + ", " +
                                 std::to_string(c.c1) + ")";

        // The window is updated in place, so each call needs its own copy. The 7.0f marks outputs
        // that nobody wrote.
        std::vector<float> twinWindow = window, twinOut(width, 7.0f);
        kernels::convolveTaps(taps.data(), c.kernel, c.channels, twinWindow.data(), input.data(),
                              twinOut.data(), c.c0, c.c1, Isa::Scalar);
        for (const Isa isa : simdPaths()) {
            std::vector<float> w = window, out(width, 7.0f);
            kernels::convolveTaps(taps.data(), c.kernel, c.channels, w.data(), input.data(), out.data(), c.c0,
                                  c.c1, isa);
            // The whole width is compared, not just the run, so a vector store that spills past c0
            // or c1 shows up. Comparing bits lets equal NaNs pass and tells -0.0f from 0.0f, which
            // == would do the other way round.
            for (std::size_t i = 0; i < width; ++i)
                ASSERT_TRUE(sameBits(out[i], twinOut[i]))
                    << what << " path " << int(isa) << " out " << i << ": " << out[i] << " vs " << twinOut[i];
            for (std::size_t i = 0; i < windowSize; ++i)
                ASSERT_TRUE(sameBits(w[i], twinWindow[i])) << what << " path " << int(isa) << " window " << i;
        }
    }
}

TEST(Convolution, TwinSumsTheTapsAndMovesTheWindowOn) {
    std::mt19937 rng(9);
    for (const Case& c : kCases) {
        const std::size_t width = std::size_t(c.channels);
        const std::size_t earlier = std::size_t(std::max(0, c.kernel - 1));
        // Ordinary values only: an infinity or NaN would make the tolerance below meaningless.
        const auto taps = values(std::size_t(c.kernel) * width, rng, false);
        const auto input = values(width, rng, false);
        const auto window = values(earlier * width, rng, false);
        std::vector<float> w = window, out(width, 7.0f);
        kernels::convolveTaps(taps.data(), c.kernel, c.channels, w.data(), input.data(), out.data(), c.c0,
                              c.c1, Isa::Scalar);
        const std::string what =
            "kernel " + std::to_string(c.kernel) + " channels " + std::to_string(c.channels);
        for (std::size_t ch = 0; ch < width; ++ch) {
            const bool inRun = int(ch) >= c.c0 && int(ch) < c.c1;
            // The last row of taps weighs the input and the rows before it weigh the window,
            // oldest first. The sum reads the untouched window, since w has already moved on.
            double sum = double(taps[(earlier)*width + ch]) * input[ch];
            for (std::size_t j = 0; j < earlier; ++j)
                sum += double(taps[j * width + ch]) * window[j * width + ch];
            if (inRun)
                EXPECT_NEAR(out[ch], sum, 1e-5 * (1 + std::fabs(sum))) << what << " channel " << ch;
            else
                EXPECT_EQ(out[ch], 7.0f) << what << " channel " << ch << " outside the run";
            // Oldest dropped, the input newest; channels outside the run untouched.
            for (std::size_t j = 0; j < earlier; ++j) {
                // For kernel 4, rows 0, 1 and 2 become the old rows 1 and 2 and then the input;
                // for kernel 2 the only row becomes the input.
                const float expected = !inRun            ? window[j * width + ch]
                                       : j + 1 < earlier ? window[(j + 1) * width + ch]
                                                         : input[ch];
                // Exact equality holds because these values are copied, not computed.
                EXPECT_EQ(w[j * width + ch], expected) << what << " window row " << j << " channel " << ch;
            }
        }
    }
}
