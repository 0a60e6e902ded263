// Restores the names of the model input in the answer: their casing ("anna" -> "Anna") and their
// spelling ("Katerina" -> "Katarina").
#include "quorvel/engine/OutputGuards.h"

#include "GuardChecks.h"

#include "Regex.h"
#include "WordTokens.h"

#include <map>

namespace quorvel {

using icu::UnicodeString;

namespace {

const std::set<UnicodeString>& stopCaps() {
    static const std::set<UnicodeString> words = [] {
        std::set<UnicodeString> out;
        for (const auto& w : uni::whiteSpaceWords(u"i the a an ok okay hi hey hello dear monday tuesday "
                                                  u"wednesday thursday friday saturday sunday "
                                                  u"january february march april may june july august "
                                                  u"september october november december actually "
                                                  u"anyway also well oh yeah yes no so like who what when "
                                                  u"where why how please thanks thank and but "
                                                  u"then just wait right now today tomorrow tonight"))
            out.insert(w);
        return out;
    }();
    return words;
}

// The pieces between the matches of the pattern, empty ones kept; the whole text when it does not
// compile or the scan gives up.
std::vector<UnicodeString> splitRegex(const UnicodeString& text, const UnicodeString& pattern) {
    const auto regex = rx::Regex::compile(pattern);
    std::vector<rx::Match> matches;
    if (!regex || !regex->findAll(text, matches)) return {text};
    std::vector<UnicodeString> pieces;
    int32_t from = 0;
    for (const auto& m : matches) {
        pieces.emplace_back(text, from, m.whole().start - from);
        from = m.whole().end;
    }
    pieces.emplace_back(text, from, text.length() - from);
    return pieces;
}

bool startsUpper(const UnicodeString& word) {
    return isUpperCaseCharacter(firstGrapheme(word));
}

std::set<UnicodeString> properNouns(const UnicodeString& text) {
    std::set<UnicodeString> nouns;
    for (const auto& piece : splitRegex(text, u"[.!?]\\s+|\\n")) {
        const auto words = wordTokens(piece);
        for (size_t i = 1; i < words.size(); ++i) {
            const auto& w = words[i];
            if (startsUpper(w) && uni::graphemeCount(w) > 2 && !stopCaps().count(uni::lower(w)))
                nouns.insert(w);
        }
    }
    return nouns;
}

// Does the text use the word as part of an address: right after "." or "@", or right before "." or
// "@" and a letter?
bool inAddress(const UnicodeString& text, const UnicodeString& word) {
    const UnicodeString e = rx::escapePattern(word);
    UnicodeString pattern(u"[.@]");
    pattern.append(e).append(u"\\b|\\b").append(e).append(u"(?=[.@][A-Za-z])");
    return rx::contains(text, pattern);
}

} // namespace

std::set<std::string> guards::inputProperNouns(const std::string& text) {
    std::set<std::string> out;
    for (const auto& noun : properNouns(uni::fromUtf8(text)))
        out.insert(uni::toUtf8(noun));
    return out;
}

GuardResult guards::nameRepair(const std::string& inputUtf8, const std::string& outputUtf8) {
    GuardResult result{outputUtf8, {}};
    const UnicodeString input = uni::fromUtf8(inputUtf8);
    const auto nouns = properNouns(input);
    if (nouns.empty()) return result;

    const auto inLower = lowerWordSet(input);
    // As written: "aNNa" is no small-letter spelling of "Anna", so it does not withdraw the name.
    std::set<UnicodeString> plain;
    for (const auto& w : wordTokens(input))
        if (!startsUpper(w)) plain.insert(w);

    // A name the input also writes in small letters, or in two casings, is not the input's to impose.
    // Kept by UTF-8 text: byte order is code-point order, the order the nouns are visited in.
    std::map<UnicodeString, std::vector<UnicodeString>> byLower;
    for (const auto& noun : nouns)
        if (!plain.count(uni::lower(noun))) byLower[uni::lower(noun)].push_back(noun);
    std::map<std::string, UnicodeString> kept;
    for (const auto& [lower, group] : byLower)
        if (group.size() == 1) kept.emplace(uni::toUtf8(group.front()), group.front());

    UnicodeString out = uni::fromUtf8(outputUtf8);
    for (const auto& [nounUtf8, noun] : kept) {
        const UnicodeString nl = uni::lower(noun);
        for (const auto& w : distinctWordTokens(out)) {
            if (w == noun) continue;
            const UnicodeString lw = uni::lower(w);
            if (inLower.count(lw) && lw != nl) continue; // a word of the input in its own right
            if (inAddress(out, w)) continue;
            const char* kind = nullptr;
            if (lw == nl)
                kind = "name_case:";
            else if (uni::graphemeCount(w) >= 4 && !inLower.count(lw) && startsUpper(w) &&
                     editLE2(uni::toUtf8(lw), uni::toUtf8(nl)))
                kind = "name_fix:";
            if (!kind) continue;
            out = replaceWholeWord(out, w, noun);
            result.flags.push_back(kind + uni::toUtf8(w) + "->" + nounUtf8);
        }
    }
    result.text = uni::toUtf8(out);
    return result;
}

} // namespace quorvel
