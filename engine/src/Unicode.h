// The engine's Unicode layer: every pass works on ICU strings through these helpers.
//
// Text crosses the public API as UTF-8 std::string and lives inside as icu::UnicodeString, so that
// regular-expression offsets are UTF-16 units. A "character" is an extended grapheme cluster. Case
// mapping goes code point by code point with the root locale: whole-string ICU mapping would apply
// context rules (Greek final sigma) that the engine's semantics do not have. The engine compares texts
// by canonical equivalence, so text is brought to NFC where it enters (fromUtf8): the patterns and
// tables, written composed, then see "två" whether it was typed composed or as "a" + combining ring.
#pragma once

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::uni {

using icu::UnicodeString;

// --- Conversion -------------------------------------------------------------------------------

// How text enters the engine: lenient (an ill-formed sequence becomes U+FFFD), then NFC.
UnicodeString fromUtf8(std::string_view utf8);
// Strict: any ill-formed sequence (overlong, surrogate, truncated, stray byte) gives nothing; else NFC.
std::optional<UnicodeString> fromUtf8Strict(std::string_view utf8);
// The code points as written, lenient, not normalised (for tests of decomposed text).
UnicodeString decodeUtf8(std::string_view utf8);
std::string toUtf8(const UnicodeString& text);

// --- Characters (extended grapheme clusters) --------------------------------------------------

// UTF-16 offsets of every grapheme boundary, 0 and length() included (just {0} for empty text).
std::vector<int32_t> graphemeBoundaries(const UnicodeString& text);
std::vector<UnicodeString> graphemes(const UnicodeString& text);
int64_t graphemeCount(const UnicodeString& text);
// Last character of the text, or empty text.
UnicodeString lastGrapheme(const UnicodeString& text);
UChar32 firstCodePoint(const UnicodeString& text); // U_SENTINEL (-1) when empty

// --- Code point properties --------------------------------------------------------------------

bool isWhiteSpace(UChar32 c);   // Unicode White_Space
bool isAlphabetic(UChar32 c);   // Unicode Alphabetic
bool isUppercase(UChar32 c);    // Unicode Uppercase
bool isLowercase(UChar32 c);    // Unicode Lowercase
bool isCased(UChar32 c);        // Unicode Cased
bool isNumeric(UChar32 c);      // Numeric_Type other than None
bool isDecimalDigit(UChar32 c); // general category Nd
bool isLetter(UChar32 c);       // general category L*
bool isPunctuation(UChar32 c);  // general category P*
int8_t generalCategory(UChar32 c);

// Horizontal white space: tab, space, no-break space and the Zs spaces; no line breaks.
bool isHorizontalWhiteSpace(UChar32 c);

// --- Case -------------------------------------------------------------------------------------

// Full mappings, per code point, no locale (so "Σ" always lower-cases to "σ").
UnicodeString lower(const UnicodeString& text);
UnicodeString upper(const UnicodeString& text);
// Full case folding (default, not Turkic).
UnicodeString foldCase(const UnicodeString& text);
// The first character upper-cased, the rest untouched.
UnicodeString capitalizeFirst(const UnicodeString& text);
// Is this character (one grapheme) upper case: a single code point with the Uppercase property, or
// text that upper-casing leaves unchanged while lower-casing changes it (titlecase "ǅ" is not).
bool isUpperCaseCharacter(const UnicodeString& character);

// --- Canonical equivalence --------------------------------------------------------------------

// A key under which canonically equivalent texts are equal (NFC).
UnicodeString canonicalKey(const UnicodeString& text);
bool canonicallyEqual(const UnicodeString& a, const UnicodeString& b);
// Non-overlapping occurrences of needle in haystack, canonically equivalent forms included; a match
// must start and end on character (grapheme) boundaries.
int64_t countOccurrences(const UnicodeString& haystack, const UnicodeString& needle);
// Does haystack contain needle, under canonical equivalence; optionally caseless.
bool containsCanonical(const UnicodeString& haystack, const UnicodeString& needle, bool caseless = false);
// Canonical decomposition (NFD).
UnicodeString decompose(const UnicodeString& text);
// NFD with the combining marks (general category Mn) removed: "é" -> "e".
UnicodeString stripMarks(const UnicodeString& text);

// --- Trimming ---------------------------------------------------------------------------------

template <typename Pred> UnicodeString trimCodePoints(const UnicodeString& text, Pred drop) {
    int32_t start = 0, end = text.length();
    while (start < end) {
        UChar32 c = text.char32At(start);
        if (!drop(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        UChar32 c = text.char32At(end - 1);
        if (!drop(c)) break;
        end -= U16_LENGTH(c);
    }
    return UnicodeString(text, start, end - start);
}

// Trim code points with the White_Space property from both ends.
UnicodeString trimWhiteSpace(const UnicodeString& text);

// --- Splitting --------------------------------------------------------------------------------

// Split at every character (grapheme) whose first code point satisfies isSeparator; empty pieces dropped.
template <typename Pred>
std::vector<UnicodeString> splitGraphemes(const UnicodeString& text, Pred isSeparator) {
    std::vector<UnicodeString> out;
    const auto bounds = graphemeBoundaries(text);
    int32_t pieceStart = 0;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        if (isSeparator(UnicodeString(text, bounds[i], bounds[i + 1] - bounds[i]))) {
            if (bounds[i] > pieceStart) out.emplace_back(text, pieceStart, bounds[i] - pieceStart);
            pieceStart = bounds[i + 1];
        }
    }
    if (text.length() > pieceStart) out.emplace_back(text, pieceStart, text.length() - pieceStart);
    return out;
}

// Words separated by White_Space characters (a grapheme whose first code point is White_Space).
std::vector<UnicodeString> whiteSpaceWords(const UnicodeString& text);
// The words of a text by Unicode word segmentation (letters, digits, ideographs; punctuation and
// spaces are no words), so that it counts in any script, with spaces between words or not.
int64_t wordCount(const UnicodeString& text);

// --- Formatting -------------------------------------------------------------------------------

// printf-style integer formatting the passes need: "%d", "%02d", "%03d".
UnicodeString formatInt(int64_t value, int minDigits = 1);

} // namespace quorvel::uni
