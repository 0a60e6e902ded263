#include "quorvel/runtime/CommandLine.h"

#include <gtest/gtest.h>

namespace quorvel::runtime {
namespace {

TEST(CommandLine, ParseCountTakesTheWholeArgumentWithinItsRange) {
    const struct {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        {"8", 8},
        {"1", 1},
        {"1024", 1024},
        {"0", std::nullopt},
        {"1025", std::nullopt},
        {"-3", std::nullopt},
        {"8x", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {" 8", std::nullopt},
        {"4294967304", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCount(c.text, 1, 1024), c.expected) << (c.text ? c.text : "(null)");
}

} // namespace
} // namespace quorvel::runtime
