#include <gtest/gtest.h>

#include "Utf8.h"

using namespace quorvel::lm;

// Each case feeds token bytes one push at a time; "|" separates the text released after each push,
// and the last field is what finish() releases.
TEST(Utf8Stream, ReleasesOnlyWholeCharacters) {
    struct Case {
        std::vector<std::string> pushes;
        const char* released;
    };
    const std::vector<Case> cases = {
        {{"ab", "c"}, "ab|c|"},
        {{"\xF0\x9F", "\x98", "\x80!"}, "||😀!|"}, // 😀 split over three tokens
        {{"\xE4\xB8", "\xAD\xE6", "\x96\x87"}, "|中|文|"},
        {{"a\xE4\xB8"}, "a|\uFFFD"},               // cut off at the end
        {{"\x80", "b"}, "\uFFFD|b|"},              // a stray continuation byte
        {{"\xC3", "(", "x"}, "|\uFFFD(|x|"},       // a lead byte without its continuation
        {{"\xED\xA0\x80"}, "\uFFFD\uFFFD\uFFFD|"}, // an encoded surrogate
    };
    for (const auto& c : cases) {
        utf8::Stream stream;
        std::string released;
        for (const auto& push : c.pushes)
            released += stream.push(push) + "|";
        released += stream.finish();
        EXPECT_EQ(released, c.released);
    }
}

TEST(Utf8Stream, RepairReplacesEachBadSequence) {
    EXPECT_EQ(utf8::repaired("ok"), "ok");
    EXPECT_EQ(utf8::repaired("\xC0\xAF"), "\uFFFD\uFFFD"); // overlong '/'
    EXPECT_EQ(utf8::repaired("\xF4\x90\x80\x80"), "\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(utf8::repaired("é\xE4"), "é\uFFFD");
}
