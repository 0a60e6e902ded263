// The shared reader of config.json fields: the same limits and wording for every model.
#include "quorvel/runtime/ConfigFields.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvel::runtime {
namespace {

using nlohmann::json;

struct Case {
    const char* config;
    std::function<std::string(ConfigFields&)> read; // the value read, as text
    std::string value;
    std::string problem; // "" when none
};

std::string text(double v) {
    return std::to_string(v);
}

TEST(ConfigFields, LimitsAndWording) {
    const std::string lacks = "config.json lacks ";
    const std::string notWhole = "\": not a whole number from 1 to 16777216";
    const Case cases[] = {
        {R"({"n": 5})", [](auto& f) { return std::to_string(f.positive("n")); }, "5", ""},
        {R"({"n": 16777216})", [](auto& f) { return std::to_string(f.positive("n")); }, "16777216", ""},
        {R"({})", [](auto& f) { return std::to_string(f.positive("n")); }, "0", lacks + "\"n\""},
        {R"({})", [](auto& f) { return std::to_string(f.positive("n", 7)); }, "7", ""},
        {R"({"n": null})", [](auto& f) { return std::to_string(f.positive("n", 7)); }, "7", ""},
        {R"({"n": null})", [](auto& f) { return std::to_string(f.positive("n")); }, "0", lacks + "\"n\""},
        // Zero, past the limit, wrapping past int or past 64 bits, a float, a text: none is a size.
        {R"({"n": 0})", [](auto& f) { return std::to_string(f.positive("n")); }, "0",
         "config.json has an invalid \"n" + notWhole},
        {R"({"n": 16777217})", [](auto& f) { return std::to_string(f.positive("n", 3)); }, "0",
         "config.json has an invalid \"n" + notWhole},
        {R"({"n": 4294967301})", [](auto& f) { return std::to_string(f.positive("n")); }, "0",
         "config.json has an invalid \"n" + notWhole},
        {R"({"n": 18446744073709551615})", [](auto& f) { return std::to_string(f.positive("n")); }, "0",
         "config.json has an invalid \"n" + notWhole},
        {R"({"n": 3.0})", [](auto& f) { return std::to_string(f.positive("n")); }, "0",
         "config.json has an invalid \"n" + notWhole},
        {R"({"n": "5"})", [](auto& f) { return std::to_string(f.positive("n")); }, "0",
         "config.json has an invalid \"n" + notWhole},
        // Dotted keys reach into nested objects.
        {R"({"a": {"b": {"c": 9}}})", [](auto& f) { return std::to_string(f.positive("a.b.c")); }, "9", ""},
        {R"({"a": {"b": 9}})", [](auto& f) { return std::to_string(f.positive("a.b.c")); }, "0",
         lacks + "\"a.b.c\""},
        {R"({"a": [1]})", [](auto& f) { return std::to_string(f.positive("a.b", 2)); }, "2", ""},
        // Numbers above zero; reals a float holds.
        {R"({"x": 0.5})", [](auto& f) { return text(f.number("x")); }, text(0.5), ""},
        {R"({"x": 0})", [](auto& f) { return text(f.number("x", 2.0)); }, text(2.0),
         "config.json has an invalid \"x\": not a number above zero"},
        {R"({"x": -3})", [](auto& f) { return text(f.real("x")); }, text(-3.0), ""},
        {R"({"x": 1e39})", [](auto& f) { return text(f.real("x")); }, text(0.0),
         "config.json has an invalid \"x\": not a finite number"},
        {R"({"x": true})", [](auto& f) { return text(f.real("x", 1.0)); }, text(0.0),
         "config.json has an invalid \"x\": not a finite number"},
        // Flags, texts and settings we run one way only.
        {R"({"b": false})", [](auto& f) { return std::to_string(f.flag("b", true)); }, "0", ""},
        {R"({"b": 1})", [](auto& f) { return std::to_string(f.flag("b", true)); }, "1",
         "config.json has an invalid \"b\": not true or false"},
        {R"({"t": 3})", [](auto& f) { return f.text("t", "x"); }, "x",
         "config.json has an invalid \"t\": not a text"},
        {R"({})", [](auto& f) { return f.expect("w", "hann", true), std::string(); }, "", ""},
        {R"({})", [](auto& f) { return f.expect("w", "hann", false), std::string(); }, "", lacks + "\"w\""},
        {R"({"w": "hamming"})", [](auto& f) { return f.expect("w", "hann", true), std::string(); }, "",
         "config.json: w \"hamming\" is not supported (only \"hann\")"},
    };
    for (const auto& c : cases) {
        const json root = json::parse(c.config);
        ConfigFields fields{root, {}};
        EXPECT_EQ(c.read(fields), c.value) << c.config;
        EXPECT_EQ(fields.problem, c.problem) << c.config;
    }
}

// The first problem is the one reported; later reads go on with their fallbacks.
TEST(ConfigFields, TheFirstProblemIsKept) {
    const json root = json::parse(R"({"a": -1, "b": "x", "c": 4})");
    ConfigFields fields{root, {}};
    EXPECT_EQ(fields.positive("a"), 0);
    EXPECT_EQ(fields.positive("b", 2), 0);
    EXPECT_EQ(fields.positive("c"), 4);
    EXPECT_EQ(fields.positive("missing", 8), 8);
    EXPECT_NE(fields.problem.find("\"a\""), std::string::npos) << fields.problem;
}

} // namespace
} // namespace quorvel::runtime
