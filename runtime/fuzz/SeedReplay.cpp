// Replays one fuzz target's committed seeds (QV_FUZZ_SEEDS) through its entry function in the ordinary
// and sanitizer builds. The seeds include every input that once broke a reader; a target aborts on a
// broken promise, so a regression fails this test without the fuzzer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzSeeds, EverySeedRuns) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QV_FUZZ_SEEDS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++count;
    }
    EXPECT_GT(count, 0);
}

TEST(FuzzSeeds, EmptyInputRuns) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
}
