#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quorvel/runtime/DType.h"

using namespace quorvel::runtime;

TEST(DType, HalfRoundTrips) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    const std::vector<Case> cases = {
        {0.0f, 0x0000},       {-0.0f, 0x8000},       {1.0f, 0x3C00},     {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},   {1e6f, 0x7C00},        {0x1p-24f, 0x0001}, // smallest subnormal
        {0x3FFp-24f, 0x03FF},                                            // largest subnormal
        {0x1p-14f, 0x0400},   {0x1.554p-2f, 0x3555},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
        if (c.half != 0x7C00) {
            EXPECT_EQ(halfToFloat(c.half), c.value) << c.half;
        }
    }
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    // Ties go to even: 1 + 2^-11 lies halfway between 1 and the next half.
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 2048), 0x3C00);
    EXPECT_EQ(floatToHalf(1.0f + 3.0f / 2048), 0x3C02);
}

TEST(DType, Bf16RoundsToNearestEven) {
    EXPECT_EQ(floatToBf16(1.0f), 0x3F80);
    EXPECT_EQ(bf16ToFloat(0x3FC0), 1.5f);
    EXPECT_EQ(floatToBf16(1.0f + 1.0f / 256), 0x3F80); // tie, stays even
    EXPECT_EQ(floatToBf16(1.0f + 3.0f / 256), 0x3F82);
    EXPECT_TRUE(std::isnan(bf16ToFloat(floatToBf16(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(DType, NamesAndSizes) {
    EXPECT_EQ(dtypeFromName("BF16"), DType::BF16);
    EXPECT_EQ(dtypeFromName("F8_E4M3"), std::nullopt);
    EXPECT_EQ(dtypeSize(DType::U32), 4u);
    EXPECT_EQ(dtypeName(DType::F16), "F16");
}
