/*
 * Checks how spoken number words in Swedish, German, Spanish, French and Portuguese are composed
 * into values, how fused words are split into parts, and how the patterns that find such words
 * match. Most tests walk a table and compare text: dump() turns an optional result into a string,
 * with "absent" for no number, so values and refusals share one column. The token patterns are
 * held to a slow reference built from the same language tables. Another test shows that fused
 * parts can be split in only one way, which keeps failing matches from growing exponentially.
 */
#include "NumberWords.h"
#include "Regex.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::numwords;
using quorvel::test::s;
using quorvel::test::u;

namespace {

Tokens toks(std::initializer_list<const char*> words) {
    Tokens out;
    for (const char* w : words)
        out.push_back(u(w));
    return out;
}

std::string dump(const std::optional<Tokens>& t) {
    // A missing result reads "absent", which keeps it apart from an empty list, shown as an empty
    // string.
    if (!t) return "absent";
    std::string out;
    for (const auto& w : *t)
        out += (out.empty() ? "" : " ") + s(w);
    return out;
}

std::string dump(const std::optional<int64_t>& v) {
    return v ? std::to_string(*v) : "absent";
}

} // namespace

TEST(NumberWords, ComposeTable) {
    struct Case {
        const char* lang;
        std::initializer_list<const char*> tokens;
        const char* expected;
    };
    // Smaller words before a hundred or thousand multiply it, and words after it add: 19 times 100
    // plus 90 plus 5 is 1995, and 23 times 1000 plus 20 is 23020. In each group the tens and the
    // ones can be filled once, so a second one makes the whole run absent. A connector may trail,
    // as in "tjugo och", but alone it is no number.
    const Case cases[] = {
        {"sv", {"nitton", "hundra", "nittio", "fem"}, "1995"},
        {"sv", {"hundra"}, "100"},
        {"sv", {"tusen"}, "1000"},
        {"sv", {"miljon"}, "1000000"},
        {"es", {"veinte", "treinta"}, "absent"},
        // two single digits side by side are a range or a digit string, not a sum
        {"sv", {"tre", "fem"}, "absent"},
        {"sv", {"tre", "och", "fem"}, "absent"},
        {"de", {"einer", "drei"}, "absent"},
        {"sv", {"tre", "hundra", "fem"}, "305"},
        {"sv", {"tjugo", "tre"}, "23"},
        {"de", {"drei", "zwanzig"}, "23"},
        {"sv", {"tjugo", "tre", "tjugo", "fyra"}, "absent"}, // 23 and 24, not 47
        {"sv", {"tjugo", "tre", "tusen", "tjugo"}, "23020"},
        {"sv", {"tre", "tjugo", "fyra"}, "absent"},
        {"sv", {"tretton", "tre"}, "absent"}, // a teen takes both places
        {"es", {"veintitres", "cinco"}, "absent"},
        {"fr", {"soixante-dix-sept", "deux"}, "absent"},
        {"fr", {"quatre-vingt-dix", "neuf"}, "99"},
        {"de", {"drei", "zehn"}, "13"}, // "dreizehn" heard as two words
        {"sv", {"tre", "tjugo"}, "23"},
        {"sv", {"och"}, "absent"},
        {"sv", {"tjugo", "och"}, "20"},
        {"fr", {"quatre-vingt-dix", "neuf"}, "99"},
        {"fr", {"quatre-vingt-dix", "dix"}, "absent"},
        {"fr", {"vingt", "et", "trente"}, "absent"},
        {"fr", {"vingt", "et", "un"}, "21"},
        {"pt", {"mil", "e", "quinhentos"}, "1500"},
        {"pt", {"dois", "milhares"}, "2000"},
        {"es", {"dos", "millones", "trescientos", "mil"}, "2300000"},
        // a scale word larger than all before it multiplies them all
        {"es", {"dos", "mil", "millones"}, "2000000000"},
        {"es", {"mil", "quinientos", "millones"}, "1500000000"},
        {"sv", {"tusen", "miljoner"}, "1000000000"},
        {"fr", {"soixante", "et", "onze"}, "71"},
        {"fr", {"soixante", "dix", "neuf"}, "absent"},
        {"fr", {"vingt", "et", "onze"}, "absent"},
        {"en", {"one"}, "absent"},
        {"sv", {}, "absent"},
        {"sv", {"banan"}, "absent"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(compose(Tokens(toks(c.tokens)), u(c.lang))), c.expected) << c.lang;
}

TEST(NumberWords, LongScaleChainsAreNoNumberInsteadOfWrapping) {
    Tokens nine, ten;
    for (int i = 0; i < 9; ++i)
        nine.push_back(u("hundra"));
    // Nine hundreds multiply to 10^18, which still fits in 64 bits; the tenth makes 10^20, beyond
    // the largest int64_t of about 9.2 * 10^18.
    ten = nine;
    ten.push_back(u("hundra"));
    EXPECT_EQ(dump(compose(nine, u("sv"))), "1000000000000000000");
    EXPECT_EQ(dump(compose(ten, u("sv"))), "absent");
    // compose() gives the same absent for overflow as for words that form no number;
    // composeChecked() reports the overflow by its kind.
    EXPECT_EQ(composeChecked(ten, u("sv")).kind, Composition::Kind::overflow);
    // Million words add up rather than multiply: a run of them is large, not out of range.
    EXPECT_EQ(dump(compose(toks({"miljard", "miljard", "miljard"}), u("sv"))), "3000000000");
    // A fused chain overflows the same way.
    std::string fused;
    // Twelve hundreds multiplied would be 10^24, far past the same limit.
    for (int i = 0; i < 12; ++i)
        fused += "hundert";
    EXPECT_EQ(dump(tokenNumberValue(u(fused), u("de"))), "absent");
}

TEST(NumberWords, TokenNumberValueTable) {
    struct Case {
        const char* lang;
        const char* text;
        const char* expected;
    };
    // Case and accents do not matter, and spaces or tabs around and between words are skipped.
    // "zweitausendvierundzwanzig" is 2 times 1000 plus 4 plus 20. Empty text and a lone connector
    // have no value.
    const Case cases[] = {
        {"fr", "vingt-deux", "22"},
        {"fr", "quatre-vingt-dix-neuf", "99"},
        {"fr", "Dix-Sept", "17"},
        {"es", "dos-tres", "absent"},
        {"es", "Dieciséis", "16"},
        {"de", "einundzwanzig", "21"},
        {"de", "zweitausendvierundzwanzig", "2024"},
        {"de", "Fünfzig", "50"},
        {"de", "dreißig", "30"},
        {"sv", "tvåtusenfemhundra", "2500"},
        {"sv", "ettusen", "1000"},
        {"sv", "  tjugo\ttre ", "23"},
        {"sv", "och", "absent"},
        {"sv", "", "absent"},
        {"de", "und", "absent"},
        {"sv", "tjugo\u00a0tre", "absent"}, // a no-break space is not a word gap
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(tokenNumberValue(u(c.text), u(c.lang))), c.expected) << c.text;
}

TEST(NumberWords, FusedWordSplitting) {
    // A split returns every part, connectors included, but needs at least one number part, so
    // "und" alone is absent. The input is already folded: "tva", not "två".
    EXPECT_EQ(dump(deSplitFused(u("achtzehnhundert"))), "achtzehn hundert");
    EXPECT_EQ(dump(deSplitFused(u("einundzwanzig"))), "ein und zwanzig");
    EXPECT_EQ(dump(deSplitFused(u("dreihundertzwei"))), "drei hundert zwei");
    EXPECT_EQ(dump(deSplitFused(u("und"))), "absent");
    EXPECT_EQ(dump(deSplitFused(u("acht"))), "acht");
    // Backtracking: "eins" fits first but leaves "echzig"; "ein" + "sechzig" is the split.
    EXPECT_EQ(dump(deSplitFused(u("einsechzig"))), "ein sechzig");
    EXPECT_EQ(dump(svSplitFused(u("tvatusenfemhundra"))), "tva tusen fem hundra");
    // The parts need not join back into the input: "ett" and "tusen" share a t in "ettusen", and
    // the split gives it to both.
    EXPECT_EQ(dump(svSplitFused(u("ettusentre"))), "ett tusen tre");
    EXPECT_EQ(dump(svSplitFused(u("entre"))), "en tre");
    EXPECT_EQ(dump(svSplitFused(u("banan"))), "absent");
}

TEST(NumberWords, MorphSearchOnLongAmbiguousWordsIsExactAndQuick) {
    std::string word, dead;
    // "sextio" can also be read as "sex" and "tio", so 40 repeats have 2^40 splits to try. The
    // trailing x in dead makes all of them fail, and a search that did not remember failed
    // positions would in effect never return.
    for (int i = 0; i < 40; ++i)
        word += "sextio";
    dead = word + "x";
    const auto parts = svSplitFused(u(word));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->size(), 40u);
    EXPECT_EQ(s(parts->front()), "sextio");
    EXPECT_EQ(dump(svSplitFused(u(dead))), "absent");
}

TEST(NumberWords, Thousands) {
    EXPECT_EQ(s(thousands(0, u(" "))), "0");
    EXPECT_EQ(s(thousands(999, u(" "))), "999");
    EXPECT_EQ(s(thousands(1000, u("."))), "1.000");
    EXPECT_EQ(s(thousands(1000005, u("."))), "1.000.005");
    EXPECT_EQ(s(thousands(2500, u(" "))), "2 500");
    EXPECT_EQ(s(thousands(1234567, u(" "))), "1 234 567");
    EXPECT_EQ(s(thousands(INT64_MAX, u("."))), "9.223.372.036.854.775.807");
}

TEST(NumberWords, FoldWord) {
    // Folding lowers the case, drops accents and writes ß as ss. "ø" stays because Unicode gives
    // it no decomposition into o and a mark; "ü" becomes plain u, not ue.
    const std::pair<const char*, const char*> cases[] = {
        {"Två", "tva"},
        {"Fünf", "funf"},
        {"dreißig", "dreissig"},
        {"Dieciséis", "dieciseis"},
        {"ẞ", "ss"},
        {"Ñandú", "nandu"},
        {"ø", "ø"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(s(foldWord(u(in))), out);
}

TEST(NumberWords, AccentInsensitiveFragments) {
    // The fragment goes the other way from foldWord(): from a folded word it builds a pattern that
    // takes the accented spellings, with ss also matching ß.
    EXPECT_EQ(s(accentInsensitive(u("tres"))), "tr[eéèêë]s");
    EXPECT_EQ(s(accentInsensitive(u("dreissig"))), "dr[eéèêë][iíìîï](?:ss|ß)[iíìîï]g");
    EXPECT_EQ(s(accentInsensitive(u(""))), "");
    // The anchors make matchesAnywhere() test the whole word; without them a longer word
    // containing it would pass too.
    const auto dreissig = rx::Regex::compile(u("^(?:" + s(accentInsensitive(u("dreissig"))) + ")$"), 1);
    const auto funf = rx::Regex::compile(u("^(?:" + s(accentInsensitive(u("funf"))) + ")$"), 1);
    ASSERT_TRUE(dreissig && funf);
    for (const char* w : {"dreißig", "dreissig", "DREISSIG"})
        EXPECT_TRUE(dreissig->matchesAnywhere(u(w))) << w;
    for (const char* w : {"fünf", "FÜNF", "funf"})
        EXPECT_TRUE(funf->matchesAnywhere(u(w))) << w;
}

TEST(NumberWords, RunFragmentsMatchRunsOfNumberWords) {
    struct Case {
        const char* lang;
        const char* text;
        bool whole;
    };
    const Case cases[] = {
        {"sv", "tjugo tre", true},     {"sv", "tjugo och fem", true}, {"sv", "tjugofem", true},
        {"sv", "tjugo och", false},    {"de", "einundzwanzig", true}, {"de", "Einundzwanzig", true},
        {"de", "und", false},          {"fr", "vingt-deux", true},    {"fr", "vingt et un", true},
        {"es", "treinta y uno", true}, {"pt", "vinte e cinco", true}, {"pt", "três", true},
    };
    for (const auto& c : cases) {
        const auto re = rx::Regex::compile(runAlt(u(c.lang), false), 1);
        ASSERT_TRUE(re) << c.lang;
        EXPECT_EQ(re->matchesWhole(u(c.text)), c.whole) << c.text;
    }
    // For English both fragments are empty, and an empty pattern matches at every position, so a
    // caller must check for this before compiling one.
    EXPECT_EQ(s(numberTokenPattern(u("en"))), "");
    EXPECT_EQ(s(connAlt(u("en"))), "");
}

// Sardinas–Patterson: a set of words is uniquely decodable when no dangling suffix is itself a word.
// The fused-word patterns rely on it: with one way to split every word, a failing match cannot make
// the regex engine try exponentially many splits.
TEST(NumberWords, FusedMorphsSplitEveryWordInAtMostOneWay) {
    for (const char* lang : {"de", "sv"}) {
        std::set<std::u16string> code;
        for (const auto& w : fusedTokenMorphs(u(lang)))
            code.insert(std::u16string(w.getBuffer(), w.length()));
        // Gives what is left of each word in b after a word of a that begins it. With both "sex"
        // and "sextio" in the set this leaves "tio"; if "tio" were a word too, "sextio" would have
        // two splits. The strict size test keeps a word from leaving an empty rest against itself.
        auto danglingSuffixes = [](const std::set<std::u16string>& a, const std::set<std::u16string>& b) {
            std::set<std::u16string> out;
            for (const auto& x : a)
                for (const auto& y : b)
                    if (y.size() > x.size() && y.compare(0, x.size(), x) == 0) out.insert(y.substr(x.size()));
            return out;
        };
        std::set<std::u16string> current = danglingSuffixes(code, code), seen;
        while (!current.empty()) {
            for (const auto& d : current)
                ASSERT_FALSE(code.count(d)) << lang;
            // A leftover can be longer than a code word or shorter, so prefixes are tried in both
            // directions.
            std::set<std::u16string> next;
            for (const auto& d : danglingSuffixes(code, current))
                next.insert(d);
            for (const auto& d : danglingSuffixes(current, code))
                next.insert(d);
            std::set<std::u16string> fresh;
            // Only leftovers not met before go into the next round. All are endings of code words,
            // so there are finitely many and the loop ends.
            for (const auto& d : next)
                if (!seen.count(d)) fresh.insert(d), seen.insert(d);
            current = fresh;
        }
    }
}

TEST(NumberWords, Tables) {
    // Language codes are matched exactly: "SV" finds nothing while "sv" does. The sizes below must
    // be changed along with the tables, which makes a lost entry show up.
    EXPECT_EQ(langConfig(u("EN")), nullptr);
    EXPECT_EQ(langConfig(u("SV")), nullptr);
    ASSERT_NE(langConfig(u("sv")), nullptr);
    EXPECT_EQ(langConfig(u("sv"))->units.size(), 29u);
    EXPECT_EQ(langConfig(u("de"))->units.size(), 34u);
    EXPECT_EQ(langConfig(u("es"))->units.size(), 41u);
    EXPECT_EQ(langConfig(u("fr"))->units.size(), 30u);
    EXPECT_EQ(langConfig(u("pt"))->units.size(), 35u);
    EXPECT_EQ(frFixed().size(), 32u);
    EXPECT_EQ(s(*sep(u("fr"))), " ");
    EXPECT_EQ(s(*sep(u("pt"))), ".");
    EXPECT_FALSE(sep(u("en")));
}

namespace {

// The token pattern as first written: every number word and, for German and Swedish, every morph
// around one number morph, with no word left out. Slow on failing matches, but the reference.
UnicodeString naiveTokenPattern(const char* lang) {
    const LangConfig* c = langConfig(u(lang));
    WordSet a;
    for (const WordMap* m : {&c->units, &c->hundredMult, &c->hundredsWord, &c->thousand, &c->million})
        for (const auto& [k, v] : *m)
            a.insert(k);
    if (std::string(lang) == "fr")
        for (const auto& [k, v] : frFixed())
            a.insert(k);
    WordSet t = a;
    t.insert(c->connector.begin(), c->connector.end());
    Tokens as(a.begin(), a.end()), ts(t.begin(), t.end());
    // A regex tries alternatives in order and takes the first that lets the match succeed, so
    // longer words must come before their own beginnings, "sextio" before "sex".
    sortLongestFirst(as);
    sortLongestFirst(ts);
    const UnicodeString aAlt = joinAlternatives(as), tAlt = joinAlternatives(ts);
    const std::string l = lang;
    if (l == "de" || l == "sv") return "(?:" + tAlt + ")*(?:" + aAlt + ")(?:" + tAlt + ")*";
    if (l == "fr") return "(?:" + aAlt + ")(?:-(?:" + aAlt + "))*";
    return "(?:" + aAlt + ")";
}

std::string allMatches(const UnicodeString& pattern, const UnicodeString& text) {
    const auto re = rx::Regex::compile(pattern, 1);
    std::vector<rx::Match> matches;
    // A pattern that does not compile or a search that fails reads "<failed>", distinct from no
    // matches, which give an empty string.
    if (!re || !re->findAll(text, matches)) return "<failed>";
    std::string out;
    for (const auto& m : matches)
        out += "[" + s(UnicodeString(text, m.whole().start, m.whole().length())) + "]";
    return out;
}

} // namespace

// The fast token patterns must find exactly what the reference finds, in every context the passes
// put a token in: before white space, before a word boundary, and at the end of a hyphen chain.
TEST(NumberWords, TokenPatternsMatchLikeTheReference) {
    // The texts mix whole numbers with words that stop being numbers late, such as "sextiosextiox"
    // and "dreizehnhundertx", where the pattern has to back off.
    const std::pair<const char*, const char*> texts[] = {
        {"sv", "klockan tjugotre och fyrtiofem, sextiosex äpplen, ettusen femhundra och tjugo sextiotre x"},
        {"sv", "tjugoentre ochfem fem-sex sextiosextiox hundratusen miljoner miljarder tretton åtta Sjuttio"},
        {"de", "einundzwanzig achtzehnhundert neunzehnhundertvierundachtzig und zwei dreißigste einsechzig"},
        {"de", "Fünfzehn VIERZEHN dreizehnhundertx vierzehn-drei zweiunddreißigsten zwölf Millionen"},
        {"fr", "dix-sept quatre-vingt-dix-neuf soixante-dix-septx quatre-vingts vingt-et-un mille-cent"},
        {"fr", "dix-sept-huit quatre-vingt-dix-huitième soixante-quinze dix-neuf-x cent-vingts"},
        {"es", "veintitrés doscientos dos-tres treinta y uno"},
        {"pt", "vinte e duas quinhentos três milhares"},
    };
    for (const auto& [lang, text] : texts) {
        const UnicodeString fast = numberTokenPattern(u(lang)), naive = naiveTokenPattern(lang);
        // Each tail lets a match end at other places. With "(?=-)" the second Swedish text gives
        // only "[fem]", from "fem-sex".
        for (const char* tail : {"\\b", "(?=[ \\t])", "(?=-)", "(?=,)"}) {
            EXPECT_EQ(allMatches("\\b(?:" + fast + ")" + tail, u(text)),
                      allMatches("\\b(?:" + naive + ")" + tail, u(text)))
                << lang << " " << tail;
        }
    }
}
