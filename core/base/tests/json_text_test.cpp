/*
 * Checks the JSON text writer: the order of object keys, the two layouts and the form of single
 * values. The writer sorts members with the order that keyLess gives, so the key table and the
 * pretty layout test support each other. Its result is empty when a value has no JSON form, which
 * the last test provokes.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/base/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using nlohmann::json;
using quorvel::JsonText::keyLess;
using quorvel::JsonText::Layout;
using quorvel::JsonText::write;

namespace {

// UTF-16 literals, because the order is defined on QString.
struct KeyCase {
    const char16_t* before;
    const char16_t* after;
};

// Each pair must be ordered before < after, and never the other way round.
const KeyCase keyCases[] = {
    {u"date", u"durationSec"},
    {u"durationSec", u"id"},
    {u"polished", u"polishEnabled"}, // letter case ignored: e < E is not the rule, d < e is
    {u"polishEnabled", u"polishPath"},
    {u"modelRan", u"modeOverrideActive"}, // l before o although 'O' < 'l' by bytes
    {u"appBundleID", u"appName"},
    {u"item2", u"item10"}, // digit runs by value
    {u"item02", u"item10"},
    {u"ID", u"id"}, // equal ignoring case: exact characters decide
    {u"a", u"ab"},
};

// Both directions are asked, so a comparison that takes the two keys for equal, or is not strict,
// fails. For example, item2 comes before item10 because 2 is less than 10, although the character
// 1 sorts before 2.
TEST(JsonTextTest, KeyOrder) {
    for (const auto& c : keyCases) {
        const QString a = QString::fromUtf16(c.before), b = QString::fromUtf16(c.after);
        EXPECT_TRUE(keyLess(a, b)) << a.toStdString() << " < " << b.toStdString();
        EXPECT_FALSE(keyLess(b, a)) << b.toStdString() << " !< " << a.toStdString();
    }
}

TEST(JsonTextTest, PrettyLayoutSortsMembersAndIndents) {
    // The members are given out of order on purpose. The empty array shows that an empty container
    // stays on one line, and the expected text has a space on both sides of the colon.
    const json value =
        json::array({json{{"polishPath", "x"}, {"polished", "y"}, {"polishEnabled", true}}, json::array()});
    EXPECT_EQ(*write(value, Layout::pretty), QByteArray("[\n"
                                                        "  {\n"
                                                        "    \"polished\" : \"y\",\n"
                                                        "    \"polishEnabled\" : true,\n"
                                                        "    \"polishPath\" : \"x\"\n"
                                                        "  },\n"
                                                        "  []\n"
                                                        "]"));
}

// A value and the exact bytes expected for it, compared without any parsing.
struct ValueCase {
    json value;
    const char* compact;
};

TEST(JsonTextTest, ValuesInCompactForm) {
    const ValueCase cases[] = {
        {json("a/b"), R"("a\/b")"},
        {json("quote\" back\\ nl\n tab\t cr\r"), R"("quote\" back\\ nl\n tab\t cr\r")"},
        {json(std::string("\x01\x1f", 2)), R"("\u0001\u001f")"},
        {json("Grüße – 日本"), "\"Grüße – 日本\""}, // UTF-8 as is
        {json(3.0), "3"},
        {json(3.04), "3.04"},
        {json(0.1), "0.1"},
        {json(-12), "-12"},
        {json(std::uint64_t(18446744073709551615ull)), "18446744073709551615"},
        {json(nullptr), "null"},
        {json{{"b", 1}, {"a", json::array({true, false})}}, R"({"a":[true,false],"b":1})"},
        {json::object(), "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(*write(c.value, Layout::compact), QByteArray(c.compact)) << c.compact;
}

// JSON has no text for infinity or NaN. One such number deep inside an array or object makes the
// whole write fail, so no partial text comes back. A discarded value, which nlohmann's parser uses
// to mark failed input, is refused too.
TEST(JsonTextTest, NonFiniteNumbersAreNotWritable) {
    EXPECT_FALSE(write(json::array({1, std::numeric_limits<double>::infinity()}), Layout::pretty));
    EXPECT_FALSE(write(json::object({{"x", std::nan("")}}), Layout::compact));
    EXPECT_FALSE(write(json(json::value_t::discarded), Layout::compact));
}

} // namespace
