#include "Regex.h"
#include "TestSupport.h"
#include "quorvel/engine/RegexUtil.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::s;
using quorvel::test::u;

TEST(RegexUtil, ReplaceGroupsCallsBackOncePerMatchInOrder) {
    std::vector<std::string> seen;
    const auto out = RegexUtil::replaceGroups("a1b22c", "\\d+", 0, [&](const std::vector<std::string>& g) {
        seen.push_back(g[0]);
        return "<" + g[0] + ">";
    });
    EXPECT_EQ(out, "a<1>b<22>c");
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "22"}));
}

TEST(RegexUtil, AbsentGroupIsEmptyAndListHasOneMoreThanGroups) {
    std::vector<std::string> groups;
    RegexUtil::replaceGroups("y", "(x)?y", 0, [&](const std::vector<std::string>& g) {
        groups = g;
        return g[0];
    });
    EXPECT_EQ(groups, (std::vector<std::string>{"y", ""}));
}

TEST(RegexUtil, NoCompileOrNoMatchLeavesTextAndNeverCallsBack) {
    int calls = 0;
    auto count = [&](const std::string& m) {
        ++calls;
        return m;
    };
    EXPECT_EQ(RegexUtil::replaceFn("a(b", "(", 0, count), "a(b");
    EXPECT_EQ(RegexUtil::replaceFn("abc", "\\d", 0, count), "abc");
    EXPECT_EQ(calls, 0);
}

TEST(RegexUtil, CallbackResultIsLiteralAndOutputNotRescanned) {
    EXPECT_EQ(RegexUtil::replaceFn("x", "x", 0, [](const std::string&) { return "$1\\"; }), "$1\\");
    // "ab" in "aabb" becomes "a": the new "ab" this creates is not matched again.
    EXPECT_EQ(RegexUtil::replaceFn("aabb", "ab", 0, [](const std::string&) { return "a"; }), "aab");
}

TEST(RegexUtil, OffsetsAreUtf16PastAnAstralCharacter) {
    const std::string emoji = "\xf0\x9f\x98\x80"; // 😀, two UTF-16 units
    EXPECT_EQ(
        RegexUtil::replaceFn(emoji + " 42", "\\d+", 0, [](const std::string& m) { return "[" + m + "]"; }),
        emoji + " [42]");
    std::optional<rx::Match> m = rx::Regex::compile(u"\\d+")->firstMatch(u(emoji + " 42"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->whole().start, 3);
    EXPECT_EQ(m->whole().end, 5);
}

TEST(RegexUtil, CaseInsensitiveBitIsMapped) {
    EXPECT_EQ(RegexUtil::replaceFn("Hello HELLO", "hello", RegexUtil::kCaseInsensitive,
                                   [](const std::string&) { return "x"; }),
              "x x");
    // Bit 1 must not turn into ICU's flag of the same value (Unix lines): case still matters at 0.
    EXPECT_EQ(RegexUtil::replaceFn("Hello", "hello", 0, [](const std::string&) { return "x"; }), "Hello");
    // Back-references follow the case-insensitive option.
    EXPECT_EQ(s(rx::replace(u"the The end", u"\\b(\\w+) \\1\\b", u"$1", rx::caseInsensitive)), "the end");
}

TEST(RegexTemplate, ExpansionTable) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* templ;
        const char* expected;
    };
    const Case cases[] = {
        {"(a)(b)", "ab", "$2$1", "ba"},
        {"(a)(b)", "ab", "$", "$"}, // a lone "$" is literal
        {"(a)(b)", "ab", "$x$", "$x$"},
        {"(a)(b)", "ab", "$12", "a2"}, // two groups: "$1" then "2"
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "abcdefghijkl", "$12|$13", "l|a3"},
        {"(a)(b)", "ab", "\\$1", "$1"}, // backslash makes "$" literal
        {"(a)(b)", "ab", "\\\\$1", "\\a"},
        {"(a)?b", "b", "[$1]", "[]"}, // absent group is empty
        {"a", "a", "$0$0", "aa"},
        {"a", "a", "$5", ""}, // past the last group: empty
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s(rx::replace(u(c.text), u(c.pattern), u(c.templ))), c.expected)
            << c.pattern << " / " << c.templ;
    }
}

TEST(RegexTemplate, EscapingRoundTrips) {
    const std::string literal = "a.b*c$(d)[e]{f}|g?h+i^j\\k/l-m";
    const auto pattern = rx::escapePattern(u(literal));
    EXPECT_EQ(s(rx::replace(u("x" + literal + "y"), pattern, rx::escapeTemplate(u("$1\\")))), "x$1\\y");
    EXPECT_EQ(s(rx::escapeTemplate(u"cost $5 \\o/")), "cost \\$5 \\\\o/");
}

TEST(RegexFacade, IcuFeaturesThePassesRelyOn) {
    EXPECT_EQ(s(rx::replace(u("a\xc2\xa0"
                              "b"),
                            u"\\s", u"_")),
              "a_b"); // \s includes Z
    EXPECT_EQ(s(rx::replace(u"x\ny", u"(?m)^y$", u"Y")), "x\nY");
    EXPECT_EQ(s(rx::replace(u"x\ny", u"^y$", u"Y")), "x\ny"); // no multi-line by default
    EXPECT_EQ(s(rx::replace(u("it\xe2\x80\x99s"), u("[\xe2\x80\x99']s\\b"), u"S")), "itS");
    EXPECT_EQ(s(rx::replace(u"abc1", u"(?<![a-z])1", u"X")), "abc1");
    EXPECT_EQ(rx::Regex::compile(u"\\d")->count(u"1a2b3"), 3);
    EXPECT_EQ(rx::Regex::compile(u"("), nullptr);
}

TEST(RegexFacade, PathologicalPatternGivesUpAndLeavesTextUnchanged) {
    // Catastrophic backtracking: without the matcher's time limit this would run for ages.
    const icu::UnicodeString text = icu::UnicodeString(u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!");
    EXPECT_EQ(rx::replace(text, u"^(a+)+$", u"x"), text);
    std::vector<rx::Match> matches;
    EXPECT_FALSE(rx::Regex::compile(u"^(a+)+$")->findAll(text, matches));
}

TEST(RegexFacade, NamedGroupsHaveNumbers) {
    const auto re = rx::Regex::compile(u("(?<pre>a)?(?<h>b)"));
    ASSERT_TRUE(re);
    EXPECT_EQ(re->groupNumber(u("pre")), 1);
    EXPECT_EQ(re->groupNumber(u("h")), 2);
    EXPECT_EQ(re->groupNumber(u("nope")), -1);
}
