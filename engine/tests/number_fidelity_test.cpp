#include "quorvel/engine/NumberFidelityGuard.h"

#include "NumberFidelity.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::u;

namespace {
using Numbers = std::vector<std::string>;
}

TEST(NumberFidelity, EnglishTracesSpokenAndWrittenNumbers) {
    struct Case {
        const char* input;
        const char* output;
        Numbers suspects;
    };
    const Case cases[] = {
        {"whatever 12", "no digits here", {}},
        {"twenty one dollars", "21 dollars", {}},
        {"two oh five", "205", {}},
        {"one hundred and five", "105", {}},
        {"three thousand two hundred", "3,200", {"3,200"}},
        {"nineteen eighty four", "1984", {"1984"}},
        {"nineteen eighty four", "1980 19804 23", {}},
        {"the nineteen eighties", "the 1980s", {}},
        {"twenty twenties", "2020 20", {}},
        {"two and a half hours", "2.5 hours", {}},
        {"two and a half hours", "2.50 hours", {}},
        {"7 and a half", "7.5", {}},
        {"at 3:45", "3:45", {}},
        {"at 3:45", "3:46", {}},
        {"at 3:45", "4:45", {"4"}},
        {"1000", "1,000", {}},
        {"1000", "1,500 and 1,500", {"1,500", "1,500"}},
        {"7", "007", {}},
        {"the twenty first", "the 21st", {}},
        {"the first", "the 1st and 2nd", {"2"}},
        {"5", "\xd9\xa5", {"\xd9\xa5"}}, // Arabic-Indic five never reads
        {"$1,250.75 paid", "1250.75", {}},
        {"zero", "0", {"0"}},           // "zero" is a digit only inside a run
        {"one zero one", "101 10", {}}, // ... where it is
        {"it costs 10", "It costs 10.5", {"10.5"}},
        {"3 and 7", "2.99999999999 3.00000000001", {}}, // within 1e-9 of a value, either side
        {"3 and 7", "3.000001 6.999", {"3.000001", "6.999"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberFidelityGuard::suspectNumbers(c.input, c.output), c.suspects)
            << c.input << " -> " << c.output;
        EXPECT_EQ(NumberFidelityGuard::checkNumbers(c.input, c.output), c.suspects.empty());
    }
}

TEST(NumberFidelity, EnglishValueSetOfRuns) {
    EXPECT_EQ(NumberFidelityGuard::inputValues(u("three thousand two hundred")),
              (std::set<double>{3, 1000, 3000, 32, 2, 3002, 100, 300200}));
    EXPECT_EQ(NumberFidelityGuard::inputValues(u("one hundred and five")),
              (std::set<double>{1, 100, 15, 5, 105}));
}

TEST(NumberFidelity, FindAllListsWholeMatches) {
    EXPECT_EQ(NumberFidelityHelpers::findAll(u"\\d+", u("a1 b22 c")),
              (std::vector<icu::UnicodeString>{u"1", u"22"}));
    EXPECT_TRUE(NumberFidelityHelpers::findAll(u"(", u("text")).empty());
}

TEST(NumberFidelity, OtherLanguagesCompareWholeNumbersOfThreeDigitsOrMore) {
    struct Case {
        const char* lang;
        const char* input;
        const char* output;
        std::optional<std::string> offending;
    };
    const Case cases[] = {
        {"sv", "tolv tusen", "12 000", std::nullopt},
        {"sv", "tolv tusen", "99", std::nullopt},
        {"sv", "tolv tusen", "12.001", "12001"},
        {"sv", "inga siffror", "250", "250"},
        {"sv", "inga siffror", "inga", std::nullopt},
        {"de", "zweitausendvierundzwanzig", "2024", std::nullopt},
        {"de", "12.500 Euro", "12,500 Euro", std::nullopt},
        {"de", "2,5 Liter", "25 Liter", std::nullopt},
        {"es", "tres mil", "3.000", std::nullopt},
        {"es", "tres mil", "3.001", "3001"},
        {"fr", "deux mille vingt-quatre", "2024", std::nullopt},
        {"fr", "deux mille vingt-quatre", "2042", "2042"},
        {"pt", "mil e quinhentos", "1500", std::nullopt},
        {"sv", "tva\u030a tusen", "2000", std::nullopt}, // "två" decomposed
        {"es", "veintitre\u0301s mil", "23.000", std::nullopt},
        {"de", "fu\u0308nfhundert", "500", std::nullopt},
        {"de", "fu\u0308nfhundert", "501", "501"},
        {"sv", "", "12345678901234567890123", std::nullopt}, // beyond 64 bits: skipped
        {"xx", "1500", "1500 and 1501", "1501"},             // unknown language: digits only
        {"EN", "fifteen hundred", "1500", "1500"},
    };
    for (const auto& c : cases) {
        const auto verdict = NumberFidelityGuard::numberFidelityML(c.input, c.output, c.lang);
        EXPECT_EQ(verdict.violation, c.offending.has_value())
            << c.lang << ": " << c.input << " -> " << c.output;
        EXPECT_EQ(verdict.value, c.offending) << c.lang << ": " << c.input << " -> " << c.output;
    }
}
