// The greedy pick on every path this CPU runs, against what it must return.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "GreedyPaths.h"
#include "Kernels.h"
#include "quorvel/lm/Greedy.h"

using namespace quorvel::lm;

namespace {

using Path = int (*)(std::span<const float>);

std::vector<std::pair<const char*, Path>> paths() {
    std::vector<std::pair<const char*, Path>> out = {{"scalar", detail::greedyTokenScalar}};
    const auto isa = kernels::bestIsa();
    if (isa != kernels::Isa::Scalar) out.push_back({"avx2", detail::greedyTokenAvx2});
    if (isa == kernels::Isa::Avx512) out.push_back({"avx512", detail::greedyTokenAvx512});
    return out;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST(GreedyToken, PicksTheFirstLargestNumber) {
    struct Case {
        const char* what;
        int size;
        std::vector<std::pair<int, float>> set; // over a row of zeros
        int expected;
    };
    const Case cases[] = {
        {"a single logit", 1, {}, 0},
        {"all equal: the first", 37, {}, 0},
        {"in the first lane", 40, {{0, 2.0f}}, 0},
        {"in a later vector", 40, {{21, 2.0f}}, 21},
        {"past the last whole vector", 37, {{36, 2.0f}}, 36},
        {"ties in one lane: the earlier", 64, {{5, 3.0f}, {21, 3.0f}, {37, 3.0f}}, 5},
        {"ties across lanes, the later lane first", 64, {{4, 3.0f}, {18, 3.0f}}, 4},
        {"ties across lanes, the earlier lane later", 64, {{36, 3.0f}, {18, 3.0f}}, 18},
        {"a tie between a lane and the tail", 35, {{33, 3.0f}, {17, 3.0f}}, 17},
        {"negative logits", 20, {{0, -5.0f}, {1, -1.0f}}, 2},
        {"NaNs are never picked", 40, {{0, kNaN}, {3, kNaN}, {19, kNaN}, {7, 1.0f}}, 7},
        {"a NaN does not hide what follows it in its lane", 40, {{2, kNaN}, {18, 5.0f}}, 18},
        {"+inf wins", 40, {{9, 1e30f}, {30, kInf}}, 30},
        {"the whole vocabulary", 151936, {{151935, 1.0f}, {70000, 1.0f}}, 70000},
    };
    for (const auto& [name, path] : paths())
        for (const Case& c : cases) {
            std::vector<float> logits(std::size_t(c.size), 0.0f);
            for (const auto& [at, value] : c.set)
                logits[std::size_t(at)] = value;
            EXPECT_EQ(path(logits), c.expected) << name << ": " << c.what;
        }
}

TEST(GreedyToken, WithoutNumbers) {
    for (const auto& [name, path] : paths()) {
        EXPECT_EQ(path({}), -1) << name;
        for (const int size : {1, 17, 40}) {
            std::vector<float> nans(std::size_t(size), kNaN);
            EXPECT_EQ(path(nans), 0) << name << " all NaN, " << size;
        }
        for (const int size : {2, 17, 40}) {
            std::vector<float> lows(std::size_t(size), -kInf);
            lows[0] = kNaN;
            EXPECT_EQ(path(lows), 1) << name << " NaN then −∞, " << size;
        }
    }
}

TEST(GreedyToken, MatchesTheScalarPathOnRandomRows) {
    std::mt19937 rng(11);
    // Few distinct values, so that ties are common.
    std::uniform_int_distribution<int> value(-8, 8);
    for (int size : {1, 7, 8, 15, 16, 17, 31, 33, 100, 1000}) {
        for (int round = 0; round < 50; ++round) {
            std::vector<float> logits(static_cast<std::size_t>(size));
            for (auto& v : logits)
                v = float(value(rng));
            const int expected = detail::greedyTokenScalar(logits);
            EXPECT_EQ(std::max_element(logits.begin(), logits.end()) - logits.begin(), expected);
            for (const auto& [name, path] : paths())
                EXPECT_EQ(path(logits), expected) << name << ", size " << size;
            EXPECT_EQ(greedyToken(logits), expected);
        }
    }
}
