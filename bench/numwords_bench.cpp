// How long the number passes take on inputs that used to explode: chains of scale words, repeated
// ambiguous fused words and hyphen chains, 50 KB of number words without punctuation in each language
// (English through its own number passes), and an ordinary sentence for comparison.
#include "quorvel/engine/NumwordsML.h"
#include "quorvel/engine/ScaffoldPasses.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

std::string repeat(const std::string& word, int times, const std::string& joint) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += (i ? joint : "") + word;
    return out;
}

using Pass = std::function<std::string(const std::string&)>;

void measure(const char* label, const std::string& text, const Pass& pass, int runs = 5) {
    using Clock = std::chrono::steady_clock;
    pass(text.substr(0, 200)); // first use builds the tables and patterns
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
        pass(text);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
    std::printf("%-44s %9.2f ms\n", label, ms);
}

void measure(const char* label, const std::string& text, const char* lang, int runs = 5) {
    measure(
        label, text, [lang](const std::string& t) { return quorvel::NumwordsML::digitizeNumbers(t, lang); },
        runs);
}

// Number words said one after another with nothing between them, repeated to 50 KB.
std::string fiftyKilobytes(const std::string& phrase) {
    std::string out;
    while (out.size() < 50 * 1024)
        out += phrase + " ";
    return out;
}

// The English number passes in the order the pipeline runs them.
std::string englishNumberPasses(const std::string& text) {
    using namespace quorvel::ScaffoldPasses;
    std::string t = moneyFormat(joinCompoundNumbers(spokenDigitSequence(text)));
    return moneyFormat(unitsNormalize(digitizeTimes(numeralsConservative(joinCompoundNumbers(t)))));
}

} // namespace

int main() {
    measure("sv: twelve \"hundra\"", repeat("hundra", 12, " "), "sv");
    measure("sv: klockan + 18 x \"sextio\" fused", "klockan " + repeat("sextio", 18, "") + " och", "sv");
    measure("sv: 24 x \"sextio\" + procent", repeat("sextio", 24, " ") + " procent", "sv");
    measure("de: um + 18 x \"achtzehn\" fused", "um " + repeat("achtzehn", 18, "") + " Uhrx", "de");
    measure("fr: 18 x \"dix-sept\" hyphen chain", "à " + repeat("dix-sept", 18, "-") + "x heures", "fr");
    measure("es: a row of 200 number words", repeat("veintitrés", 200, " "), "es");
    measure("en: 50 KB of number words", fiftyKilobytes("twenty three hundred forty five sixty"),
            englishNumberPasses, 1);
    measure("sv: 50 KB of number words", fiftyKilobytes("tjugo tre hundra fyrtio fem sextio"), "sv", 1);
    measure("de: 50 KB of number words", fiftyKilobytes("zwanzig drei hundert vierzig fünf sechzig"), "de",
            1);
    measure("es: 50 KB of number words", fiftyKilobytes("veinte tres cien cuarenta y cinco sesenta"), "es",
            1);
    measure("fr: 50 KB of number words", fiftyKilobytes("vingt trois cent quarante cinq soixante"), "fr", 1);
    measure("pt: 50 KB of number words", fiftyKilobytes("vinte três cem quarenta e cinco sessenta"), "pt", 1);
    // The worst case for the money pass: a money word after every run of about 130 number words.
    measure("sv: 50 KB, \"kronor\" every 130 words",
            fiftyKilobytes(fiftyKilobytes("tjugo tre hundra fyrtio fem sextio").substr(0, 900) + "kronor"),
            "sv", 1);
    measure("de: sentence",
            "Am dritten März um halb acht zahlte sie zwei Komma fünf Prozent von "
            "dreitausend Euro.",
            "de");
    return 0;
}
