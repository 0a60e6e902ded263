// The English clean-up passes: fillers and repeats, digit fixes, dashes, proper case, contractions and
// e-mail layout. Patterns are the pass's exact rules; each step works on the previous step's output.
#include "quorvel/engine/ScaffoldPasses.h"

#include "ScaffoldPassesPrivate.h"
#include "SpokenNumberPhrase.h"

#include <array>

namespace quorvel::ScaffoldPasses {

namespace {

// March, may and august are left out: as words they are far more often not the month.
constexpr std::array<const char16_t*, 16> daysMonths = {
    u"monday",   u"tuesday", u"wednesday", u"thursday", u"friday",    u"saturday", u"sunday",   u"january",
    u"february", u"april",   u"june",      u"july",     u"september", u"october",  u"november", u"december"};

struct Contraction {
    const char16_t* spoken;
    const char16_t* written;
};
constexpr std::array<Contraction, 3> kContractions = {
    {{u"gonna", u"going to"}, {u"wanna", u"want to"}, {u"gotta", u"got to"}}};

const UnicodeString kDoubledWords(
    uR"(\b(the|a|an|i|to|we|is|it|you|and|of|in|so|but|he|she|they|was|that|this|my|for|we're|i'm|i'll|don't|just|with|at|on|if|then|when|what|get|can|could|would|should|do|did|are|were|be|been)\s+\1\b)");

// The value of a run of decimal digits of any script; nothing when the value leaves the 64-bit range.
std::optional<int64_t> digitsValue(const UnicodeString& digits) {
    int64_t value = 0;
    for (int32_t i = 0; i < digits.length();) {
        const UChar32 c = digits.char32At(i);
        i += U16_LENGTH(c);
        const int32_t d = u_charDigitValue(c);
        if (d < 0 || __builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, d, &value))
            return std::nullopt;
    }
    return value;
}

// "12 hundred" -> "1200": group 1 read as a number and multiplied out.
UnicodeString multiplyOut(const UnicodeString& text, const UnicodeString& pattern, int64_t factor) {
    return rx::replaceGroups(text, pattern, kNoOptions, [factor](const std::vector<UnicodeString>& g) {
        int64_t product = 0;
        const auto value = digitsValue(g[1]);
        if (!value || __builtin_mul_overflow(*value, factor, &product)) return g[0];
        return uni::formatInt(product);
    });
}

bool isLetterCharacter(const UnicodeString& character) {
    return uni::isAlphabetic(uni::firstCodePoint(character));
}

} // namespace

UnicodeString lookupKey(const UnicodeString& word) {
    return uni::canonicalKey(uni::lower(word));
}

UnicodeString matchCase(const UnicodeString& replacement, const UnicodeString& source) {
    for (const auto& character : uni::graphemes(source)) {
        if (!isLetterCharacter(character)) continue;
        return uni::isUpperCaseCharacter(character) ? uni::capitalizeFirst(replacement) : replacement;
    }
    return replacement;
}

std::string denoise(const std::string& text) {
    return removeRepeats(removeFillers(text));
}

std::string removeFillers(const std::string& text) {
    // "uh-huh" is tried before "uh+": the other way round "uh" matches alone and leaves "-huh" behind.
    return toUtf8(rx::replace(fromUtf8(text), uR"(\b(?:uh[\s-]huh|um+|uh+|uhm+|erm+|ah+|mm+|hmm+|mhm)\b)",
                              u"", kIgnoreCase));
}

std::string removeRepeats(const std::string& text) {
    UnicodeString t = fromUtf8(text);
    // One application reduces each pair it finds; the second takes three or four copies down to one.
    t = rx::replace(t, kDoubledWords, u"$1", kIgnoreCase);
    t = rx::replace(t, kDoubledWords, u"$1", kIgnoreCase);
    // A phrase said again is a stutter, unless it is a number said word by word: "five five five one
    // two one two" and "four four four four" keep every word.
    t = rx::replaceGroups(
        t, uR"(\b([\w'’]+(?:\s+[\w'’]+){1,2})(?:\s+\1)+\b)", kIgnoreCase,
        [](const std::vector<UnicodeString>& g) { return isSpokenNumberPhrase(g[1]) ? g[0] : g[1]; });
    t = rx::replace(t, uR"(\s+([,.!?]))", u"$1", kNoOptions);
    t = rx::replace(t, uR"((^|[,.!?]\s*)[,]+)", u"$1", kNoOptions);
    t = rx::replace(t, uR"(\s{2,})", u" ", kNoOptions);
    return toUtf8(uni::trimWhiteSpace(t));
}

std::string cleanup(const std::string& text) {
    UnicodeString t = fromUtf8(text);
    // A digit that ended one match cannot start the next in the same scan, so a chain such as
    // "1 oh 2 oh 3 oh 4" needs three scans.
    for (int i = 0; i < 3; ++i)
        t = rx::replace(t, uR"((\d)\s+(?:oh|o)\s+(\d))", u"$10$2", kNoOptions);
    t = multiplyOut(t, uR"(\b(\d{1,2})\s+hundred\b)", 100);
    t = multiplyOut(t, uR"(\b(\d{1,3})\s+thousand\b)", 1000);

    // A single dash line at the very start is a recogniser artefact; two or more dash lines are a list.
    const auto anyDashLine = rx::Regex::compile(uR"((?m)^\s*-\s+)", kNoOptions);
    const auto leadingDash = rx::Regex::compile(uR"(^\s*-\s+)", kNoOptions);
    if (anyDashLine && leadingDash && anyDashLine->count(t) == 1 && leadingDash->matchesAnywhere(t))
        t = leadingDash->replaceAll(t, u"");

    t = rx::replace(t, uR"(\b([A-Z][A-Za-z]+)\s+\1\b)", u"$1", kNoOptions);
    return toUtf8(t);
}

std::string stripEmDashes(const std::string& text, PassMode mode) {
    UnicodeString t = fromUtf8(text);
    t = rx::replace(t, uR"(\s*[—–]\s*)", u", ", kNoOptions);
    // In a terminal " -- " ends a command's options; "--all" never matches either way.
    if (mode != "codeTerminal") t = rx::replace(t, uR"(\s+--\s+)", u", ", kNoOptions);
    t = rx::replace(t, uR"(,\s*,)", u",", kNoOptions);
    return toUtf8(t);
}

std::string propercase(const std::string& text, PassMode mode, const std::vector<std::string>& vocabulary) {
    if (mode == "codeTerminal") return text;
    UnicodeString t = fromUtf8(text);
    for (const char16_t* word : daysMonths) {
        const UnicodeString w(word);
        t = rx::replace(t, u"\\b" + w + u"\\b", uni::capitalizeFirst(w), kIgnoreCase);
    }
    // Later terms may rewrite what earlier ones wrote: the user's list order decides.
    for (const auto& term : vocabulary) {
        const UnicodeString written = fromUtf8(term);
        t = rx::replace(t, u"\\b" + rx::escapePattern(written) + u"\\b", rx::escapeTemplate(written),
                        kIgnoreCase);
    }
    return toUtf8(t);
}

std::string expandContractions(const std::string& text, PassMode mode) {
    UnicodeString t = fromUtf8(text);
    if (mode == "email" || mode == "longForm") {
        for (const auto& c : kContractions) {
            const UnicodeString written(c.written);
            t = rx::replaceFn(t, u"\\b" + UnicodeString(c.spoken) + u"\\b", kIgnoreCase,
                              [&](const UnicodeString& m) { return matchCase(written, m); });
        }
    }
    if (mode != "codeTerminal" && mode != "quickChat") {
        // The apostrophe says nothing about case: the case comes from "cause" itself.
        t = rx::replaceFn(t, uR"((?<![A-Za-z])['’]cause\b)", kIgnoreCase,
                          [](const UnicodeString& m) { return matchCase(u"because", UnicodeString(m, 1)); });
        t = rx::replaceFn(t, uR"(\bcuz\b)", kIgnoreCase,
                          [](const UnicodeString& m) { return matchCase(u"because", m); });
    }
    return toUtf8(t);
}

std::string emailLayout(const std::string& text, PassMode mode) {
    if (mode != "email") return text;
    const UnicodeString input = fromUtf8(text);
    // The greeting on a line of its own, one blank line before the body. The sign-off is looked for
    // in the body only: the greeting's own comma ("Hey Anna, thanks") is no sign-off's.
    UnicodeString greeting, body = input;
    const auto greetingPattern =
        rx::Regex::compile(uR"(^\s*((?:Hi|Hey|Hello|Dear)\s+[A-Za-z][A-Za-z'’.-]*),\s+(?=\S))", kIgnoreCase);
    if (const auto m = greetingPattern ? greetingPattern->firstMatch(input) : std::nullopt) {
        greeting = rx::groupText(input, *m, 1) + u",\n\n";
        body = UnicodeString(input, m->whole().end);
    }
    body = rx::replaceFn(
        body, uR"(,\s+(?:[Tt]hanks(?:\s+so\s+much)?|[Cc]heers|[Bb]est(?:,?\s+[A-Z][A-Za-z'’-]*)?)[.!]?\s*$)",
        kNoOptions, [](const UnicodeString& m) {
            // The comma and every space or line break after it go: the sign-off gets one blank line.
            int32_t start = 0;
            while (start < m.length() && (m[start] == u',' || uni::isWhiteSpace(m[start])))
                ++start;
            const UnicodeString signOff = rx::replace(UnicodeString(m, start), uR"(\s+$)", u"", kNoOptions);
            return u".\n\n" + uni::capitalizeFirst(signOff);
        });
    UnicodeString t = greeting + body;
    t = rx::replaceGroups(t, u"\n\n([a-z])", kNoOptions,
                          [](const std::vector<UnicodeString>& g) { return u"\n\n" + uni::upper(g[1]); });
    return toUtf8(t);
}

} // namespace quorvel::ScaffoldPasses
