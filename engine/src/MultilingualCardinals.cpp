// Free-standing number words of running text written as digits, found by table lookup of folded
// words rather than by patterns, so accented spellings are found through folding alone.
#include "MultilingualPasses.h"
#include "NumberWords.h"
#include "Unicode.h"

#include <map>
#include <optional>

namespace quorvel::numwords {

namespace {

const std::map<UnicodeString, WordSet>& articleGuard() {
    static const std::map<UnicodeString, WordSet> m{{u"sv", {u"en", u"ett"}},
                                                    {u"de", {u"ein", u"eine", u"einen", u"einem", u"einer"}},
                                                    {u"es", {u"un", u"una"}},
                                                    {u"fr", {u"un", u"une"}},
                                                    {u"pt", {u"um", u"uma"}}};
    return m;
}

bool onlySpacesAndTabs(const UnicodeString& gap) {
    for (int32_t i = 0; i < gap.length(); ++i)
        if (gap.charAt(i) != u' ' && gap.charAt(i) != u'\t') return false;
    return true;
}

} // namespace

std::vector<UnicodeString> tokSplit(const UnicodeString& text) {
    const auto regex = rx::Regex::compile(u"[\\p{L}]+(?:[-'][\\p{L}]+)*");
    std::vector<rx::Match> matches;
    if (!regex || !regex->findAll(text, matches)) return {text};
    std::vector<UnicodeString> out;
    int32_t cursor = 0;
    for (const auto& m : matches) {
        const rx::Range& r = m.whole();
        out.emplace_back(text, cursor, r.start - cursor);
        out.emplace_back(text, r.start, r.length());
        cursor = r.end;
    }
    out.emplace_back(text, cursor, text.length() - cursor);
    return out;
}

UnicodeString digitizeCardinalRuns(const UnicodeString& text, const UnicodeString& lang,
                                   const UnicodeString& separator) {
    const LangConfig* config = langConfig(lang);
    if (!config) return text;
    static const WordSet none;
    const auto guard = articleGuard().find(lang);
    const WordSet& articles = guard == articleGuard().end() ? none : guard->second;
    std::vector<UnicodeString> parts = tokSplit(text);
    if (parts.size() < 2) return text;
    // Each word is split, expanded and valued once, however many runs it is tried in: a long row of
    // number words would otherwise be worked through again for every word it starts from.
    std::vector<std::optional<std::optional<Tokens>>> expansions(parts.size());
    std::vector<signed char> valued(parts.size(), -1);
    auto expansionAt = [&](size_t pos) -> const std::optional<Tokens>& {
        if (!expansions[pos]) expansions[pos] = expandTokens(splitRunTokens(parts[pos], lang), lang);
        return *expansions[pos];
    };
    auto hasValue = [&](size_t pos) {
        if (valued[pos] < 0) valued[pos] = tokenNumberValue(parts[pos], lang).has_value() ? 1 : 0;
        return valued[pos] > 0;
    };

    for (size_t i = 1; i < parts.size();) {
        if (!hasValue(i)) {
            i += 2;
            continue;
        }
        std::vector<size_t> run{i};
        for (size_t j = i + 2; j < parts.size();) {
            if (!onlySpacesAndTabs(parts[j - 1])) break;
            if (hasValue(j)) {
                run.push_back(j);
                j += 2;
            } else if (config->connector.count(foldWord(parts[j])) && j + 2 < parts.size() &&
                       onlySpacesAndTabs(parts[j + 1]) && hasValue(j + 2)) {
                run.push_back(j);
                run.push_back(j + 2);
                j += 4;
            } else {
                break;
            }
        }
        // Tokens expand one by one, so the run's expansion is its words' expansions in order.
        std::optional<Tokens> expanded = Tokens{};
        for (size_t pos : run) {
            const auto& words = expansionAt(pos);
            if (!words) {
                expanded.reset();
                break;
            }
            expanded->insert(expanded->end(), words->begin(), words->end());
        }
        const Composition composition = expanded ? composeChecked(*expanded, lang) : Composition{};
        if (composition.kind == Composition::Kind::overflow) {
            // A run too large to write ("hundra hundra hundra …") is left whole: its tail would
            // otherwise be read as a smaller number of its own.
            i = run.back() + 2;
            continue;
        }
        if (!composition.get()) {
            i += 2;
            continue;
        }
        const int64_t value = *composition.get();
        if (run.size() == 1) {
            const UnicodeString folded = foldWord(parts[i]);
            if (articles.count(folded) || (value <= 15 && config->units.count(folded))) {
                i += 2;
                continue;
            }
        }
        parts[i] = value >= 1500 && value <= 2099 ? uni::formatInt(value) : thousands(value, separator);
        for (size_t k = i + 1; k <= run.back(); ++k)
            parts[k].remove();
        i = run.back() + 2;
    }
    UnicodeString out;
    for (const auto& p : parts)
        out.append(p);
    return out;
}

} // namespace quorvel::numwords
