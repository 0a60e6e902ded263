// Repairs of words the model damaged, by comparison with the words it was given: a misspelt rare word,
// a long word garbled beyond a typo, a number with its ordinal suffix doubled.
#include "quorvel/engine/OutputGuards.h"

#include "GuardChecks.h"

#include "NumberReading.h"
#include "Regex.h"
#include "WordTokens.h"

#include <algorithm>
#include <cstdlib>

namespace quorvel {

using icu::UnicodeString;

namespace {

// Puts damaged words of an answer back by looking for their source among the input words.
// wordRepair and garbleRepair both walk the distinct words of the answer, pass over those that the
// input or the dictionary knows, and replace a word only when exactly one input word is left as
// candidate; in doubt it stays. Both need the shared dictionary and return the answer unchanged
// when it is empty. ordinalFix looks at the answer alone. The comparisons work on composed
// characters rather than code units, so an accented letter counts as one.
int64_t count(const UnicodeString& s) {
    return uni::graphemeCount(s);
}

// Characters without case are passed over, but at least one capital is needed: "B2" is all caps,
// "42" and an empty word are not.
bool allCaps(const UnicodeString& word) {
    bool sawUpper = false;
    for (const auto& c : uni::graphemes(word)) {
        if (isLowerCaseCharacter(c)) return false;
        sawUpper = sawUpper || isUpperCaseCharacter(c);
    }
    return sawUpper;
}

// A word as its characters, each in composed form: the edit-distance tests compare characters, and the
// repairs split every input word once rather than once per comparison.
using Chars = std::vector<UnicodeString>;

// text must stay declared before chars: members are initialised in that order, and chars is built
// from text after the argument has been moved away.
struct Word {
    UnicodeString text;
    Chars chars;
    explicit Word(UnicodeString t) : text(std::move(t)), chars(canonicalCharacters(text)) {}
    int64_t length() const { return static_cast<int64_t>(chars.size()); }
};

bool within1(const Chars& ca, const Chars& cb) {
    if (ca == cb) return true;
    const auto n = ca.size(), m = cb.size();
    if ((n > m ? n - m : m - n) > 1) return false;
    if (n == m) {
        size_t differences = 0;
        for (size_t i = 0; i < n; ++i)
            differences += ca[i] != cb[i];
        // Equal lengths allow one substitution. Two swapped neighbours differ in two places, so
        // "form" and "from" fail here and need within2.
        return differences < 2;
    }
    const auto& longer = n > m ? ca : cb;
    const auto& shorter = n > m ? cb : ca;
    size_t i = 0, j = 0;
    bool skipped = false;
    while (i < longer.size()) {
        // The shorter word is used up with no skip so far, so what is left is the one extra
        // character at the end.
        if (j == shorter.size()) return true;
        if (longer[i] == shorter[j]) {
            ++i;
            ++j;
        } else if (skipped) {
            return false;
        } else {
            // The extra character is stepped over once. For "cart" and "cat" the "r" is skipped
            // and "t" then matches; a second mismatch means a distance above 1.
            skipped = true;
            ++i;
        }
    }
    return true;
}

// Edit distance at most 2, row by row, giving up as soon as a whole row exceeds 2.
bool within2(const Chars& ca, const Chars& cb) {
    const size_t n = ca.size(), m = cb.size();
    if ((n > m ? n - m : m - n) >= 3) return false;
    std::vector<size_t> prev(m + 1), cur(m + 1);
    for (size_t j = 0; j <= m; ++j)
        prev[j] = j;
    // The length test has already limited m to 2, so inserting all of cb stays within the bound.
    if (n == 0) return true;
    for (size_t i = 1; i <= n; ++i) {
        cur[0] = i;
        bool rowAbove2 = true;
        for (size_t j = 1; j <= m; ++j) {
            cur[j] = std::min({prev[j - 1] + (ca[i - 1] == cb[j - 1] ? 0 : 1), cur[j - 1] + 1, prev[j] + 1});
            // Column 0 can be left out: while it is at most 2, so is cur[1].
            rowAbove2 = rowAbove2 && cur[j] > 2;
        }
        // With m at 0 the inner loop never runs and rowAbove2 stays true, which would wrongly
        // reject "ab" against an empty word.
        if (m > 0 && rowAbove2) return false;
        std::swap(prev, cur);
    }
    // The last finished row is in prev because of the swap.
    return prev[m] <= 2;
}

int64_t prefixLength(const Chars& ca, const Chars& cb) {
    int64_t same = 0;
    for (size_t i = 0; i < ca.size() && i < cb.size() && ca[i] == cb[i]; ++i)
        ++same;
    return same;
}

bool endsWith(const UnicodeString& word, const UnicodeString& suffix) {
    return word.length() >= suffix.length() && word.endsWith(suffix);
}

UnicodeString dropLast(const UnicodeString& text, int64_t characters) {
    const auto bounds = uni::graphemeBoundaries(text);
    // There is one boundary more than there are characters. "plans" has 6, so dropping 2 keeps 3
    // and cuts at the boundary after "pla".
    const auto keep = static_cast<int64_t>(bounds.size()) - 1 - characters;
    return keep <= 0 ? UnicodeString() : UnicodeString(text, 0, bounds[static_cast<size_t>(keep)]);
}

bool inDictionaryInflected(const UnicodeString& word) {
    const auto& dictionary = DictionaryWords::shared();
    if (dictionary.contains(word)) return true;
    for (const char16_t* s : {u"s", u"es", u"ed", u"ing", u"ly", u"d"}) {
        const UnicodeString suffix(s);
        // The stem must keep at least three characters, so "bed" is not read as "b" with "ed".
        // "used" is too short for "ed" as well, but "d" leaves "use".
        if (!endsWith(word, suffix) || count(word) < count(suffix) + 3) continue;
        const UnicodeString stem = dropLast(word, count(suffix));
        if (dictionary.contains(stem)) return true;
        // Restores an "e" lost before the ending: "making" gives "mak", then "make".
        if ((suffix == u"ing" || suffix == u"ed") && dictionary.contains(UnicodeString(stem).append(u'e')))
            return true;
    }
    return false;
}

// Both forms of the suffix are two characters long, which is why wordRepair drops exactly 2.
bool possessive(const UnicodeString& word) {
    return endsWith(word, u"'s") || endsWith(word, u"\u2019s");
}

// The input word takes the output word's capital: a lower-case first character keeps it as it is.
UnicodeString casedLike(const UnicodeString& candidate, const UnicodeString& outputWord) {
    return isLowerCaseCharacter(firstGrapheme(outputWord)) ? candidate : uni::capitalizeFirst(candidate);
}

// Taken by value because both lists are sorted here; equal sorted lists mean an anagram, as with
// "trian" and "train".
bool sameLetters(Chars ca, Chars cb) {
    std::sort(ca.begin(), ca.end());
    std::sort(cb.begin(), cb.end());
    return ca == cb;
}

// If these were offered, a garbled word could turn into "these" or "those", or gain a second
// candidate and go unrepaired.
const std::set<UnicodeString>& stopGarble() {
    static const std::set<UnicodeString> words = [] {
        std::set<UnicodeString> out;
        for (const auto& w :
             uni::whiteSpaceWords(u"the a an and or but to of in on at for with from this that these "
                                  u"those is are was were be been have has had it he she they we you i"))
            out.insert(w);
        return out;
    }();
    return words;
}

std::string flag(const char* kind, const UnicodeString& from, const UnicodeString& to) {
    return kind + uni::toUtf8(from) + "->" + uni::toUtf8(to);
}

UnicodeString u(const std::string& utf8) {
    return uni::fromUtf8(utf8);
}

} // namespace

bool guards::isAllCaps(const std::string& word) {
    return allCaps(u(word));
}
bool guards::editLE1(const std::string& a, const std::string& b) {
    return within1(canonicalCharacters(u(a)), canonicalCharacters(u(b)));
}
bool guards::editLE2(const std::string& a, const std::string& b) {
    return within2(canonicalCharacters(u(a)), canonicalCharacters(u(b)));
}
int64_t guards::commonPrefix(const std::string& a, const std::string& b) {
    return prefixLength(canonicalCharacters(u(a)), canonicalCharacters(u(b)));
}
bool guards::inDictInfl(const std::string& word) {
    return inDictionaryInflected(u(word));
}

GuardResult guards::wordRepair(const std::string& inputUtf8, const std::string& outputUtf8) {
    GuardResult result{outputUtf8, {}};
    if (DictionaryWords::shared().empty()) return result;
    std::set<UnicodeString> baseSet;
    for (const auto& w : lowerWordSet(u(inputUtf8)))
        baseSet.insert(possessive(w) ? dropLast(w, 2) : w);
    // The candidate lists below hold pointers into this vector, so it must not change after this.
    const std::vector<Word> inBase(baseSet.begin(), baseSet.end());

    UnicodeString out = u(outputUtf8);
    // The words are taken from the answer once, before any replacement, so replacements are not
    // examined in their turn.
    for (const auto& w : distinctWordTokens(out)) {
        if (allCaps(w) && count(w) > 1) continue; // acronyms stay
        UnicodeString core = uni::lower(w);
        const bool isPossessive = possessive(core);
        if (isPossessive) core = dropLast(core, 2);
        const Word c(core);
        if (c.length() < 4 || baseSet.count(core) || inDictionaryInflected(core)) continue;

        // A four-letter word has too little left after two edits to identify it, so it is allowed
        // only one.
        const int64_t reach = c.length() >= 5 ? 2 : 1;
        std::vector<const Word*> candidates;
        for (const auto& x : inBase) {
            // baseSet compares code units, chars composed characters. A word that differs from the
            // input only in how its accents are encoded is caught here and left alone.
            if (std::llabs(x.length() - c.length()) > reach || x.length() < 3 || x.chars == c.chars) continue;
            if (within2(c.chars, x.chars) && (reach == 2 || within1(c.chars, x.chars)))
                candidates.push_back(&x);
        }
        if (candidates.size() >= 2) {
            std::vector<const Word*> anagrams, sameLength;
            for (const Word* x : candidates) {
                if (sameLetters(x->chars, c.chars)) anagrams.push_back(x);
                if (x->length() == c.length()) sameLength.push_back(x);
            }
            // A single anagram wins, since swapped letters are a likely slip: for "trian", "train"
            // beats "trial" although "trial" is only one edit away. Otherwise the candidates of
            // equal length remain, and unless that is exactly one the word stays.
            candidates = anagrams.size() == 1 ? anagrams : sameLength;
        }
        if (candidates.size() != 1) continue;
        UnicodeString replacement = casedLike(candidates.front()->text, w);
        if (isPossessive) replacement.append(u"'s");
        out = replaceWholeWord(out, w, replacement);
        result.flags.push_back(flag("word_fix:", w, replacement));
    }
    result.text = uni::toUtf8(out);
    return result;
}

GuardResult guards::garbleRepair(const std::string& inputUtf8, const std::string& outputUtf8) {
    GuardResult result{outputUtf8, {}};
    if (DictionaryWords::shared().empty()) return result;
    const auto inLower = lowerWordSet(u(inputUtf8));
    std::vector<Word> offered; // stop words are never offered
    for (const auto& x : inLower)
        if (!stopGarble().count(x)) offered.emplace_back(x);

    UnicodeString out = u(outputUtf8);
    for (const auto& w : distinctWordTokens(out)) {
        const Word lw(uni::lower(w));
        // Words with an apostrophe are left out here; wordRepair handles possessives by taking the
        // suffix off first.
        if ((allCaps(w) && count(w) > 1) || lw.text.indexOf(u'\'') >= 0 || lw.text.indexOf(u'\u2019') >= 0 ||
            lw.length() < 5 || inLower.count(lw.text) || inDictionaryInflected(lw.text))
            continue;
        std::vector<const Word*> candidates;
        for (const auto& x : offered) {
            if (x.length() < 4 || std::llabs(x.length() - lw.length()) > 3) continue;
            // Four shared first characters are enough, however different the rest: "schedlarm"
            // finds "scheduler". This loose test is why there is no tie-break below and a second
            // candidate stops the repair.
            if (prefixLength(lw.chars, x.chars) >= 4 || within2(lw.chars, x.chars)) candidates.push_back(&x);
        }
        if (candidates.size() != 1) continue;
        const UnicodeString replacement = casedLike(candidates.front()->text, w);
        out = replaceWholeWord(out, w, replacement);
        result.flags.push_back(flag("garble_fix:", w, replacement));
    }
    result.text = uni::toUtf8(out);
    return result;
}

GuardResult guards::ordinalFix(const std::string& textUtf8) {
    const UnicodeString text = u(textUtf8);
    // At least two suffixes in a row are needed, so a plain "3rd", or even a wrong "3th", is not
    // touched.
    const UnicodeString fixed =
        rx::replaceGroups(text, u"\\b(\\d+)(?:st|nd|rd|th)(?:st|nd|rd|th)+\\b", 0,
                          [](const std::vector<UnicodeString>& groups) {
                              // A number that cannot be read counts as 0 and gets "th". Its digits
                              // are not lost, because the result is built from the matched text.
                              const int64_t n = readInt(groups[1]).value_or(0);
                              const char16_t* suffix = u"th";
                              // The last two digits decide first: 112 leaves 12 and takes "th",
                              // while 22 is above 20 and takes "nd" from its last digit.
                              if (const int64_t tens = n % 100; tens < 10 || tens > 20) {
                                  if (n % 10 == 1)
                                      suffix = u"st";
                                  else if (n % 10 == 2)
                                      suffix = u"nd";
                                  else if (n % 10 == 3)
                                      suffix = u"rd";
                              }
                              return UnicodeString(groups[1]).append(suffix);
                          });
    if (fixed == text) return {textUtf8, {}};
    return {uni::toUtf8(fixed), {"ordinal_fix"}};
}

} // namespace quorvel
