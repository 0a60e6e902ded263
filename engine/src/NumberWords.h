// Number words of Swedish, German, Spanish, French and Portuguese: the word tables, the arithmetic
// that values a run of words, the splitting of fused German and Swedish words, and the pattern
// fragments that match number words with or without accents. The multilingual passes build on it.
//
// Words in the tables are folded (lower case, no accents, "ß" as "ss"); text is folded before any
// lookup, and patterns built from the tables put the accents back through accentInsensitive().
#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quorvel::numwords {

using icu::UnicodeString;
using WordMap = std::map<UnicodeString, int64_t>;
using WordSet = std::set<UnicodeString>;
using Tokens = std::vector<UnicodeString>;

struct LangConfig {
    UnicodeString code;
    WordMap units;
    WordMap hundredsWord; // added whole hundreds ("doscientos")
    WordMap hundredMult;  // the hundred that multiplies what precedes it
    WordMap thousand;
    WordMap million; // multiply what precedes them by their own value
    WordSet connector;
    WordSet allWords; // every key above and the connectors

    LangConfig(UnicodeString code, WordMap units, WordMap hundredsWord, WordMap hundredMult, WordMap thousand,
               WordMap million, WordSet connector);
};

// No number said in words takes more words than this (a twelve-digit one takes about thirty): runs
// are matched and valued at most this long, so that a long row of number words costs linear time.
inline constexpr size_t kMaxRunWords = 64;

// The configuration of "sv", "de", "es", "fr" or "pt"; null for any other code (compared exactly).
const LangConfig* langConfig(const UnicodeString& code);
// French hyphenated words for 70 to 99, kept whole.
const WordMap& frFixed();
// The thousands separator of a language: a space for sv and fr, "." for de, es and pt.
std::optional<UnicodeString> sep(const UnicodeString& code);

UnicodeString foldWord(const UnicodeString& word);
// Digits with grouped thousands ("1 234 567"); the value is never negative at any call site.
UnicodeString thousands(int64_t value, const UnicodeString& separator);
// A pattern fragment that matches the folded word with or without accents (callers ignore case).
UnicodeString accentInsensitive(const UnicodeString& folded);

// How a list of tokens composes: a value, not a number at all, or a number too large for 64 bits.
struct Composition {
    enum class Kind { value, malformed, overflow } kind = Kind::malformed;
    int64_t value = 0;
    std::optional<int64_t> get() const { return kind == Kind::value ? std::optional(value) : std::nullopt; }
};
// Values folded tokens one at a time, so that every prefix of a run can be valued in one pass.
class Composer {
public:
    explicit Composer(const LangConfig& config);
    // False from the first token that is no number word, needs a place already taken or overflows;
    // the tokens after it are not read.
    bool add(const UnicodeString& token);
    Composition result() const;
    // Tens words said after their digit ("drei zwanzig"): a reading to prefer least where a run
    // can be split more than one way.
    int inversions() const { return inversions_; }

private:
    bool place(int64_t value);
    void scale(int64_t value);
    int64_t add(int64_t a, int64_t b);
    int64_t mul(int64_t a, int64_t b);

    const LangConfig& config_;
    bool french_;
    int64_t total_ = 0, current_ = 0, largestScale_ = 0;
    bool seen_ = false, overflow_ = false, failed_ = false;
    bool tensTaken_ = false, digitTaken_ = false;
    int inversions_ = 0;
};

Composition composeChecked(const Tokens& folded, const UnicodeString& lang);
// The value of well-formed folded tokens; absent when malformed or when it does not fit 64 bits.
std::optional<int64_t> compose(const Tokens& folded, const UnicodeString& lang);

// The words of a run as written, split at spaces, tabs and (mostly) hyphens.
Tokens splitRunTokens(const UnicodeString& text, const UnicodeString& lang);
// The folded tokens with fused words split; absent when a token is no number word of the language.
std::optional<Tokens> expandTokens(const Tokens& tokens, const UnicodeString& lang);
// split, expand, compose; absent when any step fails or the tokens are only connectors.
Composition tokenComposition(const UnicodeString& text, const UnicodeString& lang);
std::optional<int64_t> tokenNumberValue(const UnicodeString& text, const UnicodeString& lang);

std::optional<Tokens> deSplitFused(const UnicodeString& folded);
std::optional<Tokens> svSplitFused(const UnicodeString& folded);

// Pattern fragments (no groups, no anchors), compiled case-insensitively by their callers.
UnicodeString numberTokenPattern(const UnicodeString& lang);
UnicodeString connAlt(const UnicodeString& lang);
UnicodeString runAlt(const UnicodeString& lang, bool lazy);

// The morphs a German or Swedish fused-word pattern is built from: the number words and connectors
// without those that are themselves a chain of the others (exposed for the tests that check that
// the set splits every word in at most one way).
Tokens fusedTokenMorphs(const UnicodeString& lang);

// The words through accentInsensitive(), joined with "|", in the order given.
UnicodeString joinAlternatives(const Tokens& words);

// Sort stably by length in characters, longest first.
void sortLongestFirst(Tokens& words);

} // namespace quorvel::numwords
