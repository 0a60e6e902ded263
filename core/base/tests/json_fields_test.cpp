/*
 * Checks how single values pass between JSON and C++ types: dates, UUIDs and the fields of an
 * object. Most tests walk a table of inputs in which an empty optional stands for a refusal. An
 * ObjectReader is built over a JSON value and asked for fields one by one, and afterwards ok()
 * tells whether the record as a whole can be used.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/base/JsonFields.h"

#include <gtest/gtest.h>

#include <climits>

using namespace quorvel::JsonFields;
using nlohmann::json;
using quorvel::test::utc;

namespace {

TEST(JsonFieldsTest, DatesAreWrittenInUtcToTheWholeSecond) {
    // The 750 milliseconds are cut off, not rounded up to the next second.
    EXPECT_EQ(isoDate(utc(2025, 3, 4, 12, 0, 0, 750)), "2025-03-04T12:00:00Z");
    // A QDateTime built without a zone is in local time, so this line needs the tests to run in a
    // zone one hour ahead of UTC in early March.
    EXPECT_EQ(isoDate(QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7, 123))),
              "2025-03-04T08:05:07Z"); // Berlin, UTC+1
    // One millisecond before the epoch belongs to the second before it; cutting toward zero would
    // give 1970-01-01T00:00:00Z.
    EXPECT_EQ(isoDate(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(isoDate(QDateTime()), "");
}

struct DateCase {
    const char* text;
    std::optional<QDateTime> expected;
};

// An offset is applied, not merely accepted: 13:30 at +01:30 and 10:00 at -02:00 are both 12:00
// UTC. The range check comes after that conversion, so a text with a valid local year can still be
// refused.
TEST(JsonFieldsTest, DatesAreReadOnlyInTheInternetForm) {
    const DateCase cases[] = {
        {"2025-03-04T12:00:00Z", utc(2025, 3, 4, 12)},
        {"2025-03-04T13:30:00+01:30", utc(2025, 3, 4, 12)},
        {"2025-03-04T10:00:00-02:00", utc(2025, 3, 4, 12)},
        {"2025-03-04T12:00:00.750Z", std::nullopt}, // a fraction is refused
        {"2025-03-04 12:00:00Z", std::nullopt},
        {"2025-03-04T12:00:00", std::nullopt},
        {"2025-02-30T12:00:00Z", std::nullopt},
        {"2025-03-04T24:00:00Z", std::nullopt},
        {"", std::nullopt},
        {"\u0662\u0660\u0662\u0665-03-04T12:00:00Z", std::nullopt}, // digits of another script
        {"9999-12-31T23:00:00-05:00", std::nullopt}, // year 10000 in UTC: no date text could hold it
        {"0001-01-01T00:30:00+01:00", std::nullopt}, // before year 1 in UTC
        {"9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIsoDate(c.text), c.expected) << c.text;
}

TEST(JsonFieldsTest, UuidsAreUpperCaseAndReadInEitherCase) {
    const QUuid id = QUuid::fromString(QStringLiteral("0b9e4a3c-1d2e-4f50-8a6b-7c8d9e0f1a2b"));
    EXPECT_EQ(uuidText(id), "0B9E4A3C-1D2E-4F50-8A6B-7C8D9E0F1A2B");
    EXPECT_EQ(parseUuid("0b9e4a3c-1d2e-4f50-8a6b-7c8d9e0f1a2b"), id);
    EXPECT_EQ(parseUuid("0B9E4A3C-1D2E-4F50-8A6B-7C8D9E0F1A2B"), id);
    // Braces are refused although QUuid itself reads that form.
    EXPECT_EQ(parseUuid("{0b9e4a3c-1d2e-4f50-8a6b-7c8d9e0f1a2b}"), std::nullopt);
    EXPECT_EQ(parseUuid("0b9e4a3c-1d2e-4f50-8a6b-7c8d9e0f1a2z"), std::nullopt);
}

// One number as it might stand in a file, with the result for the range 0 to INT_MAX.
struct IntegerCase {
    json value;
    std::optional<qint64> expected; // none: the record fails
};

// Hand-edited files: whatever the number, no conversion is ever out of range.
TEST(JsonFieldsTest, IntegersAreClampedBeforeConversion) {
    // Whole numbers outside the range move to its nearest end, and 3.0 counts as whole. A
    // fraction, a string or a boolean is no integer and fails the record.
    const IntegerCase cases[] = {
        {json(12), 12},
        {json(-5), 0},
        {json(3.0), 3},
        {json(1e300), INT_MAX},
        {json(-1e300), 0},
        {json(std::uint64_t(18446744073709551615ull)), INT_MAX},
        {json(3.5), std::nullopt},
        {json("12"), std::nullopt},
        {json(true), std::nullopt},
    };
    for (const auto& c : cases) {
        const json object = json::object({{"n", c.value}});
        ObjectReader r(object);
        const qint64 n = r.integer("n", 0, INT_MAX);
        // The number is compared only if the reader is still ok; after a failure its value does
        // not count.
        EXPECT_EQ(r.ok() ? std::optional(n) : std::nullopt, c.expected) << c.value.dump();
    }
    // NaN lies on neither side of the range and becomes the lower bound.
    EXPECT_EQ(clampToInteger(std::nan(""), 0, 10), 0);
    // 1e19 is beyond the largest 64-bit value, about 9.22e18, and casting it directly would be
    // undefined behaviour.
    EXPECT_EQ(clampToInteger(1e19, LLONG_MIN, LLONG_MAX), LLONG_MAX);
    EXPECT_EQ(clampToInteger(-1e19, LLONG_MIN, LLONG_MAX), LLONG_MIN);
}

TEST(JsonFieldsTest, MissingKeyOrWrongTypeFailsTheRecord) {
    const json text = json::object({{"a", "x"}}), number = json::object({{"a", 1}}), array = json::array();
    ObjectReader missing(text);
    missing.string("b");
    EXPECT_FALSE(missing.ok());
    ObjectReader wrongType(number);
    wrongType.string("a");
    EXPECT_FALSE(wrongType.ok());
    ObjectReader notObject(array);
    // A value that is not an object fails at once, before any field is asked for.
    EXPECT_FALSE(notObject.ok());
    ObjectReader optional(text);
    // An absent optional field yields nothing and leaves the record ok, unlike the required string
    // above.
    EXPECT_EQ(optional.optionalString("wavFile"), std::nullopt);
    EXPECT_TRUE(optional.ok());
}

} // namespace
