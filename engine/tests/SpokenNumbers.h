// Numbers spelled as a speaker says them, in the six languages the engine writes numbers for, to
// generate phrases for tests. Each speller takes a value from 0 to 999 999 999 999 (English up to
// 999 999 999 999 999) and returns the words, separated by spaces (German and Swedish fuse the words
// below a million, as they are written). `variant` picks between correct forms ("one hundred five" or
// "one hundred and five", "tvåtusen trehundra" or "tvåtusentrehundra").
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvel::test {

namespace spoken {

inline std::string join(const std::string& a, const std::string& separator, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + separator + b;
}

// The value's groups of three digits from the top: {units, thousands, millions, billions, trillions}.
inline std::array<int64_t, 5> groups(int64_t value) {
    std::array<int64_t, 5> out{};
    for (auto& g : out) {
        g = value % 1000;
        value /= 1000;
    }
    return out;
}

inline std::string english(int64_t value, unsigned variant) {
    static const char* const units[] = {"zero",    "one",     "two",       "three",    "four",
                                        "five",    "six",     "seven",     "eight",    "nine",
                                        "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                        "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    static const char* const tens[] = {"",      "",      "twenty",  "thirty", "forty",
                                       "fifty", "sixty", "seventy", "eighty", "ninety"};
    static const char* const scales[] = {"", " thousand", " million", " billion", " trillion"};
    if (value == 0) return "zero";
    auto below100 = [&](int64_t n) -> std::string {
        if (n < 20) return units[n];
        return join(tens[n / 10], variant & 1 ? "-" : " ", n % 10 ? units[n % 10] : "");
    };
    auto below1000 = [&](int64_t n) {
        const std::string hundreds = n >= 100 ? std::string(units[n / 100]) + " hundred" : "";
        return join(hundreds, variant & 2 ? " and " : " ", n % 100 ? below100(n % 100) : "");
    };
    std::string out;
    const auto g = groups(value);
    for (int i = 4; i >= 0; --i)
        if (g[i]) out = join(out, " ", below1000(g[i]) + scales[i]);
    return out;
}

inline std::string swedish(int64_t value, unsigned variant) {
    static const char* const units[] = {"noll",    "ett",    "två",    "tre",     "fyra",  "fem",   "sex",
                                        "sju",     "åtta",   "nio",    "tio",     "elva",  "tolv",  "tretton",
                                        "fjorton", "femton", "sexton", "sjutton", "arton", "nitton"};
    static const char* const tens[] = {"",       "",       "tjugo",   "trettio", "fyrtio",
                                       "femtio", "sextio", "sjuttio", "åttio",   "nittio"};
    if (value == 0) return "noll";
    auto below1000 = [&](int64_t n) {
        std::string out = n >= 200 ? std::string(units[n / 100]) + "hundra" : n >= 100 ? "hundra" : "";
        const int64_t r = n % 100;
        if (r) out += r < 20 ? units[r] : std::string(tens[r / 10]) + (r % 10 ? units[r % 10] : "");
        return out;
    };
    const auto g = groups(value);
    std::string out;
    auto large = [&](int64_t n, const char* one, const char* many) {
        out = join(out, " ", n == 1 ? std::string(one) : below1000(n) + " " + many);
    };
    if (g[3]) large(g[3], "en miljard", "miljarder");
    if (g[2]) large(g[2], "en miljon", "miljoner");
    const std::string thousands = g[1] == 0 ? "" : g[1] == 1 ? "tusen" : below1000(g[1]) + "tusen";
    out = join(out, " ", join(thousands, variant & 1 ? " " : "", g[0] ? below1000(g[0]) : ""));
    return out;
}

inline std::string german(int64_t value, unsigned variant) {
    static const char* const units[] = {"null",     "eins",     "zwei",     "drei",     "vier",
                                        "fünf",     "sechs",    "sieben",   "acht",     "neun",
                                        "zehn",     "elf",      "zwölf",    "dreizehn", "vierzehn",
                                        "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn"};
    static const char* const tens[] = {"",        "",        "zwanzig", "dreißig", "vierzig",
                                       "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"};
    if (value == 0) return "null";
    // "ein" inside a word ("einhundert", "einundzwanzig"), "eins" at the end of a number.
    auto unit = [&](int64_t n, bool last) -> std::string { return n == 1 && !last ? "ein" : units[n]; };
    auto below1000 = [&](int64_t n, bool last) {
        std::string out = n >= 100 ? unit(n / 100, false) + "hundert" : "";
        const int64_t r = n % 100;
        if (r == 0) return out;
        if (r < 20) return out + unit(r, last);
        return out + (r % 10 ? unit(r % 10, false) + "und" : "") + tens[r / 10];
    };
    const auto g = groups(value);
    std::string out;
    auto large = [&](int64_t n, const char* one, const char* many) {
        out = join(out, " ", n == 1 ? std::string(one) : below1000(n, false) + " " + many);
    };
    if (g[3]) large(g[3], "eine Milliarde", "Milliarden");
    if (g[2]) large(g[2], "eine Million", "Millionen");
    std::string below;
    if (g[1]) below = (g[1] == 1 && variant & 1 ? "" : below1000(g[1], false)) + "tausend";
    if (g[0]) below += below1000(g[0], true);
    return join(out, " ", below);
}

inline std::string spanish(int64_t value, unsigned) {
    static const char* const units[] = {
        "cero",         "uno",         "dos",        "tres",        "cuatro",     "cinco",
        "seis",         "siete",       "ocho",       "nueve",       "diez",       "once",
        "doce",         "trece",       "catorce",    "quince",      "dieciséis",  "diecisiete",
        "dieciocho",    "diecinueve",  "veinte",     "veintiuno",   "veintidós",  "veintitrés",
        "veinticuatro", "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
    static const char* const tens[] = {"",          "",        "",        "treinta", "cuarenta",
                                       "cincuenta", "sesenta", "setenta", "ochenta", "noventa"};
    static const char* const hundreds[] = {
        "",           "ciento",      "doscientos",  "trescientos", "cuatrocientos",
        "quinientos", "seiscientos", "setecientos", "ochocientos", "novecientos"};
    if (value == 0) return "cero";
    // Before "mil" and "millones" one is "un" ("veintiún mil", "un millón").
    auto below100 = [&](int64_t n, bool apocope) -> std::string {
        if (apocope && n == 1) return "un";
        if (apocope && n == 21) return "veintiún";
        if (n < 30) return units[n];
        return join(tens[n / 10], " y ", n % 10 ? (apocope && n % 10 == 1 ? "un" : units[n % 10]) : "");
    };
    auto below1000 = [&](int64_t n, bool apocope) -> std::string {
        if (n == 100) return "cien";
        return join(hundreds[n / 100], " ", n % 100 ? below100(n % 100, apocope) : "");
    };
    auto belowMillion = [&](int64_t n, bool apocope) {
        const int64_t t = n / 1000;
        const std::string thousands = t == 0 ? "" : t == 1 ? "mil" : below1000(t, true) + " mil";
        return join(thousands, " ", n % 1000 ? below1000(n % 1000, apocope) : "");
    };
    const int64_t millions = value / 1000000;
    const std::string head = millions == 0   ? ""
                             : millions == 1 ? "un millón"
                                             : belowMillion(millions, true) + " millones";
    return join(head, " ", value % 1000000 ? belowMillion(value % 1000000, false) : "");
}

inline std::string french(int64_t value, unsigned) {
    static const char* const units[] = {
        "zéro", "un",   "deux",  "trois",  "quatre",   "cinq",   "six",   "sept",     "huit",     "neuf",
        "dix",  "onze", "douze", "treize", "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"};
    static const char* const tens[] = {"", "", "vingt", "trente", "quarante", "cinquante", "soixante"};
    if (value == 0) return "zéro";
    auto below100 = [&](int64_t n) -> std::string {
        if (n < 20) return units[n];
        if (n < 70)
            return std::string(tens[n / 10]) + (n % 10 == 1 ? " et un"
                                                : n % 10    ? std::string("-") + units[n % 10]
                                                            : "");
        if (n < 80)
            return std::string("soixante") + (n == 71 ? " et onze" : std::string("-") + units[n - 60]);
        if (n == 80) return "quatre-vingts";
        return std::string("quatre-vingt-") + units[n - 80];
    };
    // "deux cents" ends in s only at the end of a number or before "millions".
    auto below1000 = [&](int64_t n, bool plural) -> std::string {
        std::string out = n < 100 ? "" : n < 200 ? "cent" : std::string(units[n / 100]) + " cent";
        if (n >= 200 && n % 100 == 0 && plural) out += "s";
        return join(out, " ", n % 100 ? below100(n % 100) : "");
    };
    const auto g = groups(value);
    std::string out;
    auto large = [&](int64_t n, const char* one, const char* many) {
        out = join(out, " ", n == 1 ? std::string(one) : below1000(n, true) + " " + many);
    };
    if (g[3]) large(g[3], "un milliard", "milliards");
    if (g[2]) large(g[2], "un million", "millions");
    if (g[1]) out = join(out, " ", g[1] == 1 ? std::string("mille") : below1000(g[1], false) + " mille");
    if (g[0]) out = join(out, " ", below1000(g[0], true));
    return out;
}

inline std::string portuguese(int64_t value, unsigned) {
    static const char* const units[] = {"zero",   "um",        "dois",      "três",    "quatro",
                                        "cinco",  "seis",      "sete",      "oito",    "nove",
                                        "dez",    "onze",      "doze",      "treze",   "catorze",
                                        "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
    static const char* const tens[] = {"",          "",         "vinte",   "trinta",  "quarenta",
                                       "cinquenta", "sessenta", "setenta", "oitenta", "noventa"};
    static const char* const hundreds[] = {
        "",           "cento",      "duzentos",   "trezentos",  "quatrocentos",
        "quinhentos", "seiscentos", "setecentos", "oitocentos", "novecentos"};
    if (value == 0) return "zero";
    auto below100 = [&](int64_t n) -> std::string {
        if (n < 20) return units[n];
        return join(tens[n / 10], " e ", n % 10 ? units[n % 10] : "");
    };
    auto below1000 = [&](int64_t n) -> std::string {
        if (n == 100) return "cem";
        return join(hundreds[n / 100], " e ", n % 100 ? below100(n % 100) : "");
    };
    const auto g = groups(value);
    std::string out;
    auto large = [&](int64_t n, const char* one, const char* many) {
        out = join(out, " ", n == 1 ? std::string(one) : below1000(n) + " " + many);
    };
    if (g[3]) large(g[3], "um bilhão", "bilhões");
    if (g[2]) large(g[2], "um milhão", "milhões");
    if (g[1]) out = join(out, " ", g[1] == 1 ? std::string("mil") : below1000(g[1]) + " mil");
    // "mil e quinhentos", "mil e vinte": "e" before a last group that is round hundreds or below 100.
    if (g[0]) out = join(out, g[0] < 100 || g[0] % 100 == 0 ? " e " : " ", below1000(g[0]));
    return out;
}

} // namespace spoken

// The value in words in the language ("en", "sv", "de", "es", "fr" or "pt").
inline std::string spokenNumber(const std::string& lang, int64_t value, unsigned variant = 0) {
    if (lang == "sv") return spoken::swedish(value, variant);
    if (lang == "de") return spoken::german(value, variant);
    if (lang == "es") return spoken::spanish(value, variant);
    if (lang == "fr") return spoken::french(value, variant);
    if (lang == "pt") return spoken::portuguese(value, variant);
    return spoken::english(value, variant);
}

} // namespace quorvel::test
