// How long the multilingual number chain takes on inputs that used to explode: chains of scale
// words, repeated ambiguous fused words and hyphen chains, and an ordinary sentence for comparison.
#include "quorvel/engine/NumwordsML.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string repeat(const std::string& word, int times, const std::string& joint) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += (i ? joint : "") + word;
    return out;
}

void measure(const char* label, const std::string& text, const char* lang) {
    using Clock = std::chrono::steady_clock;
    quorvel::NumwordsML::digitizeNumbers(text, lang); // first use builds the tables and patterns
    constexpr int kRuns = 5;
    const auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i)
        quorvel::NumwordsML::digitizeNumbers(text, lang);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRuns;
    std::printf("%-40s %8.2f ms\n", label, ms);
}

} // namespace

int main() {
    measure("sv: twelve \"hundra\"", repeat("hundra", 12, " "), "sv");
    measure("sv: klockan + 18 x \"sextio\" fused", "klockan " + repeat("sextio", 18, "") + " och", "sv");
    measure("sv: 24 x \"sextio\" + procent", repeat("sextio", 24, " ") + " procent", "sv");
    measure("de: um + 18 x \"achtzehn\" fused", "um " + repeat("achtzehn", 18, "") + " Uhrx", "de");
    measure("fr: 18 x \"dix-sept\" hyphen chain", "à " + repeat("dix-sept", 18, "-") + "x heures", "fr");
    measure("es: a row of 200 number words", repeat("veintitrés", 200, " "), "es");
    measure("de: sentence",
            "Am dritten März um halb acht zahlte sie zwei Komma fünf Prozent von "
            "dreitausend Euro.",
            "de");
    return 0;
}
