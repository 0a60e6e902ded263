// A property of the whole deterministic pipeline in all six languages: a phrase that names one
// number, amount, decimal, date or clock time comes out written whole in digits or left whole as
// spoken, never with digits and some of its own number words side by side ("One million 156173",
// "zwei Komma 5 €"). The phrases are generated from random values with a fixed seed.
#include "EnglishNumberWords.h"
#include "NumberWords.h"
#include "SpokenNumbers.h"
#include "TestSupport.h"
#include "quorvel/engine/QuorvelPipeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <sstream>

using namespace quorvel;
using test::spokenNumber;

namespace {

// Each property runs once per code here. A new code also needs an entry in carriersOf(), whose
// at() throws without one, and its own branch in ordinal() and clockTime(), where the last return
// speaks Portuguese.
const char* const kLanguages[] = {"en", "sv", "de", "es", "fr", "pt"};

// A phrase and the number words it was built from.
struct Phrase {
    std::string text;
    std::set<icu::UnicodeString> numberWords; // folded
    // A value of -1 switches off the value check in fault(); 0 cannot serve as the marker because
    // cardinal() can draw it.
    int64_t cardinal = -1;                    // the value, for a phrase that is a plain number
};

// A word of a text, folded, and whether a digit stands just before it (across spaces).
struct Word {
    icu::UnicodeString folded;
    bool afterDigit;
};

// The words of a text: runs of letters.
std::vector<Word> wordsOf(const std::string& text) {
    std::vector<Word> out;
    icu::UnicodeString word;
    bool afterDigit = false, digitSeen = false;
    const icu::UnicodeString t = uni::fromUtf8(text);
    // The loop runs one step past the end, where the sentinel counts as a non-letter, so a word
    // that ends the text is still pushed.
    for (int32_t i = 0; i <= t.length();) {
        const UChar32 c = i < t.length() ? t.char32At(i) : U_SENTINEL;
        // Combining marks count as letters, so an accent written as a separate code point does not
        // cut its word in two.
        if (c != U_SENTINEL && (uni::isAlphabetic(c) || (U_MASK(u_charType(c)) & U_GC_M_MASK))) {
            if (word.isEmpty()) afterDigit = digitSeen;
            word.append(c);
        } else {
            if (!word.isEmpty()) out.push_back({numwords::foldWord(word), afterDigit});
            word.remove();
            // A space leaves the flag as it was, while a comma or period clears it. In "2,5
            // Millionen" the 5 sets it, the space keeps it, and "Millionen" is recorded as
            // standing after a digit.
            if (c != u' ') digitSeen = c >= u'0' && c <= u'9';
        }
        i += c == U_SENTINEL ? 1 : U16_LENGTH(c);
    }
    return out;
}

// "million" in "$50 million" and "Millionen" in "2,5 Millionen" belong to the digits before them.
bool isLargeScale(const icu::UnicodeString& folded, const std::string& lang) {
    if (lang == "en") return folded == u"million" || folded == u"billion" || folded == u"trillion";
    // The config pointer is used unchecked, so lang must be "en" or a code that langConfig()
    // knows.
    const auto* config = numwords::langConfig(uni::fromUtf8(lang));
    const auto it = config->million.find(folded);
    return it != config->million.end() && it->second >= 1000000;
}

bool isNumberWord(const icu::UnicodeString& folded, const std::string& lang) {
    // English is matched against its own word list; in the other languages a word counts when it
    // has a value by itself. Connectors such as "och" and "und" have none, so one left beside
    // digits is no fault.
    if (lang == "en") {
        for (const auto& w : english::numberWords())
            if (folded == icu::UnicodeString(w.word.data(), static_cast<int32_t>(w.word.size()))) return true;
        return false;
    }
    return numwords::tokenNumberValue(folded, uni::fromUtf8(lang)).has_value();
}

// Builds a phrase from pieces: number parts add their number words, other parts only text.
class PhraseBuilder {
public:
    explicit PhraseBuilder(std::string lang) : lang_(std::move(lang)) {}
    PhraseBuilder& text(const std::string& t) {
        phrase_.text += t;
        return *this;
    }
    PhraseBuilder& number(const std::string& words) {
        for (const auto& w : wordsOf(words))
            if (isNumberWord(w.folded, lang_)) phrase_.numberWords.insert(w.folded);
        return text(words);
    }
    // An ordinal or another word the number tables do not hold.
    PhraseBuilder& numberWord(const std::string& word) {
        // Every word is recorded without asking isNumberWord(), so pass number words alone here: a
        // plain word recorded by mistake would be reported whenever the output also has digits.
        for (const auto& w : wordsOf(word))
            phrase_.numberWords.insert(w.folded);
        return text(word);
    }
    Phrase done(int64_t cardinal = -1) {
        phrase_.cardinal = cardinal;
        return phrase_;
    }

private:
    std::string lang_;
    Phrase phrase_;
};

// Source of all random choices for one language. Every draw advances the same engine, so adding or
// removing one in a phrase changes the phrases made after it.
class Generator {
public:
    explicit Generator(std::string lang) : lang_(std::move(lang)), random_(20240521) {}

    int64_t between(int64_t lo, int64_t hi) {
        // Both ends are included. The engine's sequence is fixed by the C++ standard but the
        // distribution's is not, so another standard library may turn the same seed into other
        // phrases.
        return std::uniform_int_distribution<int64_t>(lo, hi)(random_);
    }
    // A value of 1 to `maxDigits` digits, each length as likely.
    int64_t value(int maxDigits) {
        // Drawing the length first keeps short numbers in play; a single uniform draw below 10^15
        // would have 15 digits nine times in ten. For 3 digits lo becomes 100 and the range is 100
        // to 999; for 1 digit it starts at 0. maxDigits may be at most 18, or lo * 10 leaves
        // int64_t.
        const int digits = static_cast<int>(between(1, maxDigits));
        int64_t lo = 1;
        for (int i = 1; i < digits; ++i)
            lo *= 10;
        return between(digits == 1 ? 0 : lo, lo * 10 - 1);
    }
    std::string words(int64_t v) { return spokenNumber(lang_, v, static_cast<unsigned>(between(0, 3))); }
    // Digit words, as said after a decimal word.
    std::string digitWords(int count) {
        std::string out;
        // The last digit is drawn from 1 to 9, so a decimal never ends in zero: two digits can be
        // 0 and 5 but not 5 and 0.
        for (int i = 0; i < count; ++i)
            out += (i ? " " : "") + words(between(i + 1 == count ? 1 : 0, 9));
        return out;
    }
    PhraseBuilder phrase() const { return PhraseBuilder(lang_); }
    const std::string& lang() const { return lang_; }

private:
    std::string lang_;
    std::mt19937_64 random_;
};

// The words around a number in one language. Each string carries its own spaces, because
// PhraseBuilder joins the pieces without adding any.
struct Carriers {
    const char* total;    // before a plain number
    const char* costs;    // before an amount
    const char* currency; // after it
    const char* decimal;  // the decimal word
    const char* percent;
    const char* million; // a large scale word for decimals ("2,5 Millionen")
};

const Carriers& carriersOf(const std::string& lang) {
    static const std::map<std::string, Carriers> table = {
        {"en", {"the total is ", "it costs ", " dollars", " point ", " percent", " million"}},
        {"sv", {"summan är ", "det kostar ", " kronor", " komma ", " procent", " miljoner"}},
        {"de", {"die Summe ist ", "es kostet ", " Euro", " Komma ", " Prozent", " Millionen"}},
        {"es", {"el total es ", "cuesta ", " euros", " coma ", " por ciento", " millones"}},
        {"fr", {"le total est ", "ça coûte ", " euros", " virgule ", " pour cent", " millions"}},
        {"pt", {"o total é ", "custa ", " reais", " vírgula ", " por cento", " milhões"}},
    };
    return table.at(lang);
}

int maxDigits(const std::string& lang) {
    return lang == "en" ? 15 : 12;
}

// Gives done() the value, so the digits written are compared with v and not only checked for
// leftover words.
Phrase cardinal(Generator& g) {
    const int64_t v = g.value(maxDigits(g.lang()));
    return g.phrase().text(carriersOf(g.lang()).total).number(g.words(v)).done(v);
}

Phrase amount(Generator& g) {
    const Carriers& c = carriersOf(g.lang());
    auto p = g.phrase();
    p.text(c.costs);
    switch (g.between(0, 3)) {
    case 0:
        p.number(g.words(g.value(9)));
        break;
    case 1: // a decimal amount
        p.number(g.words(g.value(4))).text(c.decimal).number(g.digitWords(static_cast<int>(g.between(1, 2))));
        break;
    case 2: // a large amount said with its scale word
        p.number(g.words(g.between(1, 999))).number(c.million);
        break;
    default:
        if (g.lang() == "en") { // dollars and cents
            p.number(g.words(g.value(6)))
                .text(" dollars and ")
                .number(g.words(g.between(1, 99)))
                .text(" cents");
            // Returns early because the phrase already names its units; the shared ending would
            // add " dollars" after " cents".
            return p.done();
        }
        p.number(g.words(g.value(3))).text(c.decimal).number(g.digitWords(1)).number(c.million);
    }
    return p.text(c.currency).done();
}

Phrase decimal(Generator& g) {
    const Carriers& c = carriersOf(g.lang());
    auto p = g.phrase();
    p.text(c.total)
        .number(g.words(g.value(3)))
        .text(c.decimal)
        .number(g.digitWords(static_cast<int>(g.between(1, 3))));
    switch (g.between(0, 3)) {
    case 0:
        return p.text(c.percent).done();
    case 1:
        return p.number(c.million).text(g.lang() == "en" ? " users" : "").done();
    case 2:
        return p.text(g.lang() == "en" ? " kilometers" : c.percent).done();
    default:
        return p.done(); // no unit: English leaves it as spoken, the others write it
    }
}

// A date in the language's form, or an English compound ordinal.
Phrase ordinal(Generator& g) {
    // Each table is indexed by the number itself, with empty strings where there is no word, so
    // the branches below must keep those slots out of reach: the index into enOrdinals is never 0,
    // and enTensOrdinals is read only from 20 up.
    static const char* const enOrdinals[] = {
        "",           "first",     "second",    "third",       "fourth",     "fifth",     "sixth",
        "seventh",    "eighth",    "ninth",     "tenth",       "eleventh",   "twelfth",   "thirteenth",
        "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
    static const char* const enTensOrdinals[] = {"",          "",         "twentieth", "thirtieth",
                                                 "fortieth",  "fiftieth", "sixtieth",  "seventieth",
                                                 "eightieth", "ninetieth"};
    static const char* const svOrdinals[] = {
        "",           "första",       "andra",       "tredje",       "fjärde",
        "femte",      "sjätte",       "sjunde",      "åttonde",      "nionde",
        "tionde",     "elfte",        "tolfte",      "trettonde",    "fjortonde",
        "femtonde",   "sextonde",     "sjuttonde",   "artonde",      "nittonde",
        "tjugonde",   "tjugoförsta",  "tjugoandra",  "tjugotredje",  "tjugofjärde",
        "tjugofemte", "tjugosjätte",  "tjugosjunde", "tjugoåttonde", "tjugonionde",
        "trettionde", "trettioförsta"};
    static const char* const deOrdinals[] = {"",        "ersten",   "zweiten", "dritten", "vierten",
                                             "fünften", "sechsten", "siebten", "achten",  "neunten",
                                             "zehnten", "elften",   "zwölften"};
    const std::string& lang = g.lang();
    auto p = g.phrase();
    if (lang == "en") {
        const int64_t v = g.between(1, 999), below = v % 100;
        // Round hundreds have no ordinal in the tables, so a draw such as 300 is dropped for a
        // freshly drawn cardinal phrase, which also brings the value check.
        if (below == 0) return cardinal(g);
        // For 342, below is 42: the phrase gets the words for 300, with or without "and", then the
        // words for 40, a space and "second".
        const std::string head = v >= 100 ? g.words(v - below) + (g.between(0, 1) ? " and " : " ") : "";
        p.text("the ").number(head);
        if (below < 20)
            p.numberWord(enOrdinals[below]);
        else if (below % 10 == 0)
            p.numberWord(enTensOrdinals[below / 10]);
        else
            p.number(g.words(below - below % 10)).text(" ").numberWord(enOrdinals[below % 10]);
        return p.text(" of may").done();
    }
    const int64_t day = g.between(1, 31);
    if (lang == "sv") return p.text("den ").numberWord(svOrdinals[day]).text(" maj").done();
    if (lang == "de") {
        // Past 12 the ordinal is regular: 17 takes "ten" as in "siebzehnten", 21 takes "sten" as
        // in "einundzwanzigsten".
        const std::string word = day <= 12 ? deOrdinals[day] : g.words(day) + (day < 20 ? "ten" : "sten");
        return p.text("am ").numberWord(word).text(" Mai").done();
    }
    if (lang == "es")
        return p.text("el ").number(day == 1 ? "primero" : g.words(day)).text(" de mayo").done();
    if (lang == "fr") return p.text("le ").number(day == 1 ? "premier" : g.words(day)).text(" mai").done();
    return p.text("dia ").number(g.words(day)).text(" de maio").done();
}

Phrase clockTime(Generator& g) {
    static const char* const suffixes[] = {" am", " pm", " a m", " p m", " a.m.", " p.m.", " P M"};
    const std::string& lang = g.lang();
    const int64_t hour = g.between(1, 12), minute = g.between(1, 59);
    auto p = g.phrase();
    if (lang == "en") {
        p.text("see you at ").number(g.words(hour)).text(" ");
        // Minutes below ten are said with "oh": 9 and 5 give "nine oh five".
        if (minute < 10)
            p.number("oh " + g.words(minute));
        else
            p.number(g.words(minute));
        // Seven suffixes take indexes 0 to 6; 7 stands for a time with no am or pm, followed by an
        // ordinary word.
        const int64_t suffix = g.between(0, 7);
        return p.text(suffix < 7 ? suffixes[suffix] : " tomorrow").done();
    }
    if (lang == "sv")
        return p.text("klockan ").number(g.words(hour)).text(" och ").number(g.words(minute)).done();
    if (lang == "de") return p.text("um ").number(g.words(hour)).text(" Uhr ").number(g.words(minute)).done();
    if (lang == "es")
        return p.text("a las ").number(g.words(hour)).text(" y ").number(g.words(minute)).done();
    if (lang == "fr")
        return p.text("à ").number(g.words(hour)).text(" heures ").number(g.words(minute)).done();
    return p.text("às ").number(g.words(hour)).text(" e ").number(g.words(minute)).done();
}

bool hasDigit(const std::string& text) {
    return text.find_first_of("0123456789") != std::string::npos;
}

// What is wrong with the output, or nothing.
std::optional<std::string> fault(const Phrase& phrase, const std::string& out, const std::string& lang) {
    // Collects number words of the phrase still spelled out in the output, except a large scale
    // word after digits. Without digits in the output such words are no fault: the number was left
    // as spoken.
    std::vector<std::string> left;
    for (const auto& w : wordsOf(out))
        if (phrase.numberWords.count(w.folded) && !(w.afterDigit && isLargeScale(w.folded, lang)))
            left.push_back(uni::toUtf8(w.folded));
    if (hasDigit(out) && !left.empty()) return "digits beside its own number word \"" + left.front() + "\"";
    // A cardinal with no words left goes on to the value check even when the output has no digits,
    // so a number that vanished is reported as well: an empty string never equals the value.
    if (phrase.cardinal < 0 || !left.empty()) return std::nullopt;
    // Written whole: the digits are its value (English keeps a large scale word after them).
    std::string digits;
    // Grouping marks drop out, so "1.234.567" reads 1234567.
    for (char c : out)
        if (c >= '0' && c <= '9') digits += c;
    static const std::pair<const char*, const char*> scales[] = {
        {"million", "000000"}, {"billion", "000000000"}, {"trillion", "000000000000"}};
    // A scale word adds its zeros at the end, so "156 million" reads 156000000. For 1156173 a
    // half-written "1 million 156173" reads 1156173000000 and is rejected, though the
    // leftover-word test excuses its "million".
    for (const auto& [word, zeros] : scales)
        if (lang == "en" && out.find(std::string(" ") + word) != std::string::npos) digits += zeros;
    if (digits != std::to_string(phrase.cardinal)) return "written as another number";
    return std::nullopt;
}

using Make = std::function<Phrase(Generator&)>;

void expectWholeOrSpoken(const char* kind, const Make& make, int count) {
    const QuorvelPipeline pipeline;
    for (const char* lang : kLanguages) {
        // A new generator for each language starts from the same seed, so a failing phrase comes
        // back on the next run and a change to one language's draws leaves the others alone.
        Generator g(lang);
        std::ostringstream faults;
        int faulty = 0;
        for (int i = 0; i < count; ++i) {
            const Phrase phrase = make(g);
            const std::string out =
                pipeline.deterministicOnly(phrase.text, TextCategory::other, TextStyle::casual, lang);
            // The count rises on every fault, but only the first ten are printed.
            if (const auto f = fault(phrase, out, lang); f && ++faulty <= 10)
                faults << "\n  " << phrase.text << " => " << out << "  (" << *f << ")";
        }
        EXPECT_EQ(faulty, 0) << kind << " in " << lang << ":" << faults.str();
    }
}

} // namespace

// The count is per language, so each test here checks 360 phrases.
TEST(NumberPhraseProperty, Cardinals) {
    expectWholeOrSpoken("cardinals", cardinal, 60);
}

TEST(NumberPhraseProperty, Amounts) {
    expectWholeOrSpoken("amounts", amount, 60);
}

TEST(NumberPhraseProperty, Decimals) {
    expectWholeOrSpoken("decimals", decimal, 60);
}

TEST(NumberPhraseProperty, OrdinalsAndDates) {
    expectWholeOrSpoken("ordinals", ordinal, 60);
}

TEST(NumberPhraseProperty, ClockTimes) {
    expectWholeOrSpoken("clock times", clockTime, 60);
}
