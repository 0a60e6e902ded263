#include "quorvel/runtime/KernelLevel.h"

#include <gtest/gtest.h>

namespace quorvel::runtime {
namespace {

constexpr unsigned bit(KernelLevel level) {
    return 1u << int(level);
}

// Each name QV_KERNEL_LEVEL takes stands for its own level, and nothing else is one.
TEST(KernelLevel, NamesReadBack) {
    for (const KernelLevel level : kKernelLevels)
        EXPECT_EQ(parseKernelLevel(kernelLevelName(level)), level) << kernelLevelName(level);
    for (const char* other : {"", "AVX2", "avx", "avx2 ", "avx512f", "avx2vnni", "vnni", "0"})
        EXPECT_EQ(parseKernelLevel(other), std::nullopt) << other;
}

// A request never gets a level the processor lacks: the highest it has below the one asked for.
TEST(KernelLevel, RequestGetsTheHighestLevelAvailableBelowIt) {
    using enum KernelLevel;
    const unsigned all = bit(Scalar) | bit(Avx2) | bit(AvxVnni) | bit(Avx512);
    // AVX-512 with VNNI but without AVX-VNNI, as on the first processors that had AVX512-VNNI.
    const unsigned noAvxVnni = bit(Scalar) | bit(Avx2) | bit(Avx512);
    const unsigned avx2 = bit(Scalar) | bit(Avx2);
    const struct {
        unsigned available;
        KernelLevelRequest request;
        KernelLevel expected;
    } cases[] = {
        {all, {}, Avx512},         {all, {Scalar}, Scalar},      {all, {Avx2}, Avx2},
        {all, {AvxVnni}, AvxVnni}, {all, {Avx512}, Avx512},      {all, {std::nullopt, true}, Avx512},
        {noAvxVnni, {}, Avx512},   {noAvxVnni, {AvxVnni}, Avx2}, {avx2, {Avx512}, Avx2},
        {avx2, {AvxVnni}, Avx2},   {avx2, {Scalar}, Scalar},     {bit(Scalar), {Avx512}, Scalar},
        {bit(Scalar), {}, Scalar},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseKernelLevel(c.available, c.request), c.expected)
            << std::hex << c.available << " asking "
            << (c.request.level ? kernelLevelName(*c.request.level) : "nothing");
}

// The process runs at what its environment asks for, within what the processor has.
TEST(KernelLevel, ProcessRunsAtTheChosenLevel) {
    EXPECT_TRUE(processorKernelLevels() & bit(KernelLevel::Scalar));
    EXPECT_TRUE(processorKernelLevels() & bit(processorKernelLevel()));
    EXPECT_EQ(kernelLevel(), chooseKernelLevel(processorKernelLevels(), requestedKernelLevel()));
}

} // namespace
} // namespace quorvel::runtime
