#include "Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringoptions.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace quorvel::uni {

UnicodeString decodeUtf8(std::string_view utf8) {
    return UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

UnicodeString fromUtf8(std::string_view utf8) {
    return canonicalKey(decodeUtf8(utf8));
}

std::optional<UnicodeString> fromUtf8Strict(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT_OR_FFFD would hide errors; U8_NEXT reports them as a negative code point and
        // already rejects overlong forms, surrogates and values past U+10FFFF.
        U8_NEXT(s, i, length, c);
        if (c < 0) return std::nullopt;
    }
    // Valid throughout, so the lenient conversion substitutes nothing.
    return fromUtf8(utf8);
}

std::string toUtf8(const UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace {

// Break iterators are expensive to create and not thread-safe: one clone per thread.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return it;
    }();
    return *iterator;
}

bool isAsciiOnly(const UnicodeString& text) {
    const char16_t* p = text.getBuffer();
    for (int32_t i = 0; i < text.length(); ++i)
        if (p[i] >= 0x80) return false;
    return true;
}

// ASCII without CR has one character per unit, so no break iterator is needed.
bool oneCharacterPerUnit(const UnicodeString& text) {
    return isAsciiOnly(text) && text.indexOf(u'\r') < 0;
}

} // namespace

std::vector<int32_t> graphemeBoundaries(const UnicodeString& text) {
    std::vector<int32_t> bounds;
    bounds.reserve(static_cast<size_t>(text.length()) + 1);
    if (text.isEmpty()) {
        bounds.push_back(0);
        return bounds;
    }
    if (oneCharacterPerUnit(text)) {
        for (int32_t i = 0; i <= text.length(); ++i)
            bounds.push_back(i);
        return bounds;
    }
    auto& it = characterIterator();
    it.setText(text);
    for (int32_t pos = it.first(); pos != icu::BreakIterator::DONE; pos = it.next())
        bounds.push_back(pos);
    return bounds;
}

std::vector<UnicodeString> graphemes(const UnicodeString& text) {
    std::vector<UnicodeString> out;
    const auto bounds = graphemeBoundaries(text);
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
        out.emplace_back(text, bounds[i], bounds[i + 1] - bounds[i]);
    return out;
}

int64_t graphemeCount(const UnicodeString& text) {
    return static_cast<int64_t>(graphemeBoundaries(text).size()) - 1;
}

UnicodeString lastGrapheme(const UnicodeString& text) {
    if (text.isEmpty()) return {};
    auto& it = characterIterator();
    it.setText(text);
    const int32_t end = it.last();
    const int32_t start = it.previous();
    return UnicodeString(text, start, end - start);
}

UChar32 firstCodePoint(const UnicodeString& text) {
    return text.isEmpty() ? U_SENTINEL : text.char32At(0);
}

bool isWhiteSpace(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}
bool isAlphabetic(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}
bool isUppercase(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_UPPERCASE);
}
bool isLowercase(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_LOWERCASE);
}
bool isCased(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_CASED);
}
bool isNumeric(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isDecimalDigit(UChar32 c) {
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}
bool isLetter(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}
bool isPunctuation(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}
int8_t generalCategory(UChar32 c) {
    return u_charType(c);
}

bool isHorizontalWhiteSpace(UChar32 c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

enum class CaseOp { lower, upper, fold };

UnicodeString mapPerCodePoint(const UnicodeString& text, CaseOp op) {
    UnicodeString out;
    const int32_t length = text.length();
    out.getBuffer(length); // reserve
    out.releaseBuffer(0);
    char16_t buffer[32];
    for (int32_t i = 0; i < length;) {
        const UChar32 c = text.char32At(i);
        const int32_t width = U16_LENGTH(c);
        if (c < 0x80) {
            char16_t m = static_cast<char16_t>(c);
            if (op == CaseOp::upper) {
                if (m >= u'a' && m <= u'z') m = static_cast<char16_t>(m - 32);
            } else if (m >= u'A' && m <= u'Z') {
                m = static_cast<char16_t>(m + 32);
            }
            out.append(m);
        } else {
            // Mapping a lone code point gives the full mapping without any context rule.
            UErrorCode status = U_ZERO_ERROR;
            int32_t n = 0;
            switch (op) {
            case CaseOp::lower:
                n = u_strToLower(buffer, 32, text.getBuffer() + i, width, "", &status);
                break;
            case CaseOp::upper:
                n = u_strToUpper(buffer, 32, text.getBuffer() + i, width, "", &status);
                break;
            case CaseOp::fold:
                n = u_strFoldCase(buffer, 32, text.getBuffer() + i, width, U_FOLD_CASE_DEFAULT, &status);
                break;
            }
            if (U_SUCCESS(status))
                out.append(buffer, n);
            else
                out.append(c);
        }
        i += width;
    }
    return out;
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFCInstance(status);
}

const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFDInstance(status);
}

} // namespace

UnicodeString lower(const UnicodeString& text) {
    return mapPerCodePoint(text, CaseOp::lower);
}
UnicodeString upper(const UnicodeString& text) {
    return mapPerCodePoint(text, CaseOp::upper);
}
UnicodeString foldCase(const UnicodeString& text) {
    return mapPerCodePoint(text, CaseOp::fold);
}

UnicodeString capitalizeFirst(const UnicodeString& text) {
    if (text.isEmpty()) return text;
    const auto bounds = graphemeBoundaries(text);
    const int32_t firstEnd = bounds.size() > 1 ? bounds[1] : text.length();
    UnicodeString out = upper(UnicodeString(text, 0, firstEnd));
    out.append(text, firstEnd, text.length() - firstEnd);
    return out;
}

bool isUpperCaseCharacter(const UnicodeString& character) {
    if (character.isEmpty()) return false;
    const UChar32 first = character.char32At(0);
    if (U16_LENGTH(first) == character.length() && isUppercase(first)) return true;
    return upper(character) == character && lower(character) != character;
}

UnicodeString canonicalKey(const UnicodeString& text) {
    if (isAsciiOnly(text)) return text;
    UErrorCode status = U_ZERO_ERROR;
    const auto& n = nfc();
    if (n.isNormalized(text, status) && U_SUCCESS(status)) return text;
    status = U_ZERO_ERROR;
    UnicodeString out = n.normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

bool canonicallyEqual(const UnicodeString& a, const UnicodeString& b) {
    return a == b || canonicalKey(a) == canonicalKey(b);
}

int64_t countOccurrences(const UnicodeString& haystack, const UnicodeString& needle) {
    if (needle.isEmpty()) return 0;
    const UnicodeString h = canonicalKey(haystack);
    const UnicodeString n = canonicalKey(needle);
    // Matches count only on character boundaries: " de " must not take the space of a space-plus-mark
    // character, nor "ä" the start of "ä" + combining acute. The break iterator is set up on the first hit.
    const bool everyUnitIsACharacter = oneCharacterPerUnit(h);
    icu::BreakIterator* characters = nullptr;
    const auto onBoundaries = [&](int32_t start, int32_t end) {
        if (everyUnitIsACharacter) return true;
        if (!characters) {
            characters = &characterIterator();
            characters->setText(h);
        }
        return characters->isBoundary(start) && characters->isBoundary(end);
    };
    int64_t count = 0;
    for (int32_t pos = h.indexOf(n); pos >= 0;) {
        if (onBoundaries(pos, pos + n.length())) {
            ++count;
            pos = h.indexOf(n, pos + n.length());
        } else {
            pos = h.indexOf(n, pos + 1);
        }
    }
    return count;
}

bool containsCanonical(const UnicodeString& haystack, const UnicodeString& needle, bool caseless) {
    if (needle.isEmpty()) return true;
    if (caseless) return canonicalKey(foldCase(haystack)).indexOf(canonicalKey(foldCase(needle))) >= 0;
    return canonicalKey(haystack).indexOf(canonicalKey(needle)) >= 0;
}

UnicodeString decompose(const UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString out = nfd().normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

UnicodeString stripMarks(const UnicodeString& text) {
    const UnicodeString d = decompose(text);
    UnicodeString out;
    for (int32_t i = 0; i < d.length();) {
        const UChar32 c = d.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

UnicodeString trimWhiteSpace(const UnicodeString& text) {
    return trimCodePoints(text, isWhiteSpace);
}

std::vector<UnicodeString> whiteSpaceWords(const UnicodeString& text) {
    return splitGraphemes(text, [](const UnicodeString& g) { return isWhiteSpace(firstCodePoint(g)); });
}

int64_t wordCount(const UnicodeString& text) {
    thread_local std::unique_ptr<icu::BreakIterator> words = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    if (!words) return static_cast<int64_t>(whiteSpaceWords(text).size());
    words->setText(text);
    int64_t count = 0;
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next())
        if (words->getRuleStatus() >= UBRK_WORD_NONE_LIMIT) ++count;
    return count;
}

UnicodeString formatInt(int64_t value, int minDigits) {
    const bool negative = value < 0;
    // Unsigned negation is defined for INT64_MIN too.
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    while (static_cast<int>(digits.size()) < minDigits)
        digits.insert(digits.begin(), '0');
    if (negative) digits.insert(digits.begin(), '-');
    return UnicodeString::fromUTF8(digits);
}

} // namespace quorvel::uni
