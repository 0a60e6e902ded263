// Replays the fuzz target's seeds, and inputs that once mattered, in the ordinary and sanitizer test
// builds, so that `make test` covers the target without running the fuzzer.
#include "../tools/sandwich_fuzz.cpp"

#include "FixtureBundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

const bool fixtureInstalled = (quorvel::test::useFixtureBundle("guards"), true);

int feed(const std::string& bytes) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

TEST(SandwichFuzzSeeds, EverySeedRuns) {
    const auto seeds = std::filesystem::path(QV_ENGINE_SOURCE_DIR) / "tools" / "fuzz-seeds";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        EXPECT_EQ(feed({std::istreambuf_iterator<char>(in), {}}), 0) << entry.path();
        ++count;
    }
    EXPECT_GT(count, 0);
}

TEST(SandwichFuzzSeeds, OddInputs) {
    const std::string cases[] = {
        std::string(""),
        std::string("\x01"),
        std::string("\x00\x00", 2),
        std::string("\x05\x07\x00", 3),
        std::string("\x02\x03\xff\xfe\xc0\xaf um\x00\xed\xa0\x80", 12),
        std::string("\x04\x01```\x00```", 8),
        std::string("\x03").append(300, '1').append(" and a half"),
    };
    for (const auto& input : cases)
        EXPECT_EQ(feed(input), 0);
}
