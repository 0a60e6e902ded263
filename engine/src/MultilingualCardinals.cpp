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

// A scale word after digits ("2,5 Millionen", "3 tusen") belongs to them: alone in digits it would
// read as a second number.
bool scaleAfterDigits(const std::vector<UnicodeString>& parts, size_t first, const LangConfig& config) {
    const UnicodeString word = foldWord(parts[first]);
    if (!config.million.count(word) && !config.thousand.count(word) && !config.hundredMult.count(word))
        return false;
    const UnicodeString& gap = parts[first - 1];
    int32_t i = gap.length();
    while (i > 0 && (gap[i - 1] == u' ' || gap[i - 1] == u'\t'))
        --i;
    return i > 0 && i < gap.length() && gap[i - 1] >= u'0' && gap[i - 1] <= u'9';
}

// A French ordinal is said as cardinals and a word in "-ième" ("vingt et unième", "cent unième"):
// the cardinals alone in digits would read "20 et unième". `last` is the run's last word.
bool beforeFrenchOrdinal(const std::vector<UnicodeString>& parts, size_t last) {
    size_t at = last + 2;
    if (at < parts.size() && onlySpacesAndTabs(parts[at - 1]) && foldWord(parts[at]) == u"et") at += 2;
    return at < parts.size() && onlySpacesAndTabs(parts[at - 1]) && foldWord(parts[at]).endsWith(u"ieme");
}

// The words of a run: positions in the split list, and whether each is a connector ("och", "y").
struct RunWord {
    size_t pos;
    bool connector;
};
using RunWords = std::vector<RunWord>;

// One well-formed number of a run: its first and last word (indices into the run) and its value.
struct Piece {
    size_t first, last;
    int64_t value;
};

// The run as the fewest well-formed numbers, each at most kMaxRunWords number words long: the whole
// run when it composes ("tjugo tre"), else the numbers said one after another ("tjugo tre tjugo tre"
// is 23 and 23). Between splits of as many numbers, the one reading fewer tens after their digit
// wins ("tre tjugo tre" is 3 and 23, not 23 and 3). Pieces begin and end on number words; a connector
// between two pieces stays a word. Nothing when the run is too large to write.
template <typename Expansion>
std::optional<std::vector<Piece>> wellFormedNumbers(const RunWords& run, const LangConfig& config,
                                                    const Expansion& expansionAt) {
    const size_t n = run.size();
    {
        Composer whole(config);
        size_t words = 0;
        bool expanded = true, ok = true;
        for (size_t w = 0; ok && w < n; ++w) {
            words += run[w].connector ? 0 : 1;
            const auto& tokens = expansionAt(run[w].pos);
            expanded = ok = tokens.has_value();
            for (size_t t = 0; ok && t < tokens->size(); ++t)
                ok = whole.add((*tokens)[t]);
        }
        const Composition c = expanded ? whole.result() : Composition{};
        if (c.kind == Composition::Kind::overflow) return std::nullopt;
        if (c.get() && words <= kMaxRunWords) return std::vector<Piece>{{0, n - 1, *c.get()}};
    }
    // Shortest split by dynamic programming over where the next number starts: O(run * kMaxRunWords).
    struct Best {
        size_t pieces = SIZE_MAX;
        int inversions = 0;
        Piece last{0, 0, 0};
        size_t from = 0;
    };
    std::vector<Best> best(n + 1);
    best[0].pieces = 0;
    for (size_t k = 0; k < n; ++k) {
        if (best[k].pieces == SIZE_MAX || run[k].connector) continue;
        Composer composer(config);
        size_t words = 0;
        for (size_t e = k; e < n; ++e) {
            const auto& tokens = expansionAt(run[e].pos);
            bool ok = tokens.has_value();
            for (size_t t = 0; ok && t < tokens->size(); ++t)
                ok = composer.add((*tokens)[t]);
            if (!ok) break;
            if (run[e].connector) continue;
            if (++words > kMaxRunWords) break;
            const auto value = composer.result().get();
            if (!value) continue;
            const size_t next = e + 1 < n && run[e + 1].connector ? e + 2 : e + 1;
            const size_t pieces = best[k].pieces + 1;
            const int inversions = best[k].inversions + composer.inversions();
            if (pieces < best[next].pieces ||
                (pieces == best[next].pieces && inversions < best[next].inversions))
                best[next] = {pieces, inversions, {k, e, *value}, k};
        }
    }
    if (best[n].pieces == SIZE_MAX) return std::nullopt;
    std::vector<Piece> pieces;
    for (size_t at = n; at > 0; at = best[at].from)
        pieces.push_back(best[at].last);
    return std::vector<Piece>(pieces.rbegin(), pieces.rend());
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

namespace {

// The words of a text split by tokSplit, each split, expanded and valued once however many pieces of
// a run it is tried in, and the runs' numbers written back into them.
class RunWriter {
public:
    RunWriter(const UnicodeString& text, const LangConfig& config, UnicodeString separator)
        : parts(tokSplit(text)), config_(config), separator_(std::move(separator)), expansions_(parts.size()),
          valued_(parts.size(), -1) {
        offsets_.push_back(0);
        for (const auto& part : parts)
            offsets_.push_back(offsets_.back() + part.length());
        const auto guard = articleGuard().find(config.code);
        if (guard != articleGuard().end()) articles_ = &guard->second;
    }

    bool hasValue(size_t pos) {
        if (valued_[pos] < 0) valued_[pos] = tokenNumberValue(parts[pos], config_.code).has_value() ? 1 : 0;
        return valued_[pos] > 0;
    }
    bool isConnector(size_t pos) const { return config_.connector.count(foldWord(parts[pos])) > 0; }

    std::optional<std::vector<Piece>> numbers(const RunWords& run) {
        return wellFormedNumbers(run, config_, [this](size_t pos) -> const std::optional<Tokens>& {
            if (!expansions_[pos])
                expansions_[pos] = expandTokens(splitRunTokens(parts[pos], config_.code), config_.code);
            return *expansions_[pos];
        });
    }

    // Writes the pieces in digits, all of them or none: lone small numbers and articles stay words
    // unless the run holds a number written anyway ("tre tjugo tre" is "3 23", "tre fem" stays as
    // said), or `always`; an article alone stays a word in any case.
    void write(const RunWords& run, const std::vector<Piece>& pieces, bool always = false) {
        bool anyWritten = always;
        for (const auto& piece : pieces)
            anyWritten =
                anyWritten || piece.first != piece.last || !keptAlone(run[piece.first].pos, piece.value);
        if (!anyWritten) return;
        for (const auto& piece : pieces) {
            const size_t first = run[piece.first].pos, last = run[piece.last].pos;
            if (first == last && isArticle(first)) continue;
            const int64_t v = piece.value;
            parts[first] = v >= 1500 && v <= 2099 ? uni::formatInt(v) : thousands(v, separator_);
            for (size_t k = first + 1; k <= last; ++k)
                parts[k].remove();
        }
    }

    // Where the run's words start and end in the text.
    rx::Range span(const RunWords& run) const {
        return {offsets_[run.front().pos], offsets_[run.back().pos + 1]};
    }

    // The parts before `end`, joined.
    UnicodeString joined(size_t end) const {
        UnicodeString out;
        for (size_t k = 0; k < end && k < parts.size(); ++k)
            out.append(parts[k]);
        return out;
    }

    std::vector<UnicodeString> parts;

private:
    bool isArticle(size_t pos) const { return articles_ && articles_->count(foldWord(parts[pos])); }
    bool keptAlone(size_t pos, int64_t value) const {
        return isArticle(pos) || (value <= 15 && config_.units.count(foldWord(parts[pos])));
    }

    const LangConfig& config_;
    const UnicodeString separator_;
    const WordSet* articles_ = nullptr;
    std::vector<std::optional<std::optional<Tokens>>> expansions_;
    std::vector<signed char> valued_;
    std::vector<int32_t> offsets_; // where each part starts in the text, before any is rewritten
};

} // namespace

UnicodeString digitizeCardinalRuns(const UnicodeString& text, const UnicodeString& lang,
                                   const UnicodeString& separator) {
    const LangConfig* config = langConfig(lang);
    if (!config) return text;
    RunWriter words(text, *config, separator);
    const auto& parts = words.parts;
    if (parts.size() < 2) return text;
    for (size_t i = 1; i < parts.size();) {
        if (!words.hasValue(i)) {
            i += 2;
            continue;
        }
        RunWords run{{i, false}};
        for (size_t j = i + 2; j < parts.size();) {
            if (!onlySpacesAndTabs(parts[j - 1])) break;
            if (words.hasValue(j)) {
                run.push_back({j, false});
                j += 2;
            } else if (words.isConnector(j) && j + 2 < parts.size() && onlySpacesAndTabs(parts[j + 1]) &&
                       words.hasValue(j + 2)) {
                run.push_back({j, true});
                run.push_back({j + 2, false});
                j += 4;
            } else {
                break;
            }
        }
        i = run.back().pos + 2;
        // A side of a decimal the decimal pass left as spoken ("zwei Komma fünfzig"), and the
        // cardinals of a French ordinal, stay whole as spoken.
        const rx::Range at = words.span(run);
        if (besideDecimalWord(text, at.start, at.end, lang) ||
            scaleAfterDigits(parts, run.front().pos, *config) ||
            (lang == u"fr" && beforeFrenchOrdinal(parts, run.back().pos)))
            continue;
        // Nothing for a run too large to write ("hundra hundra hundra …"): its tail is no number of
        // its own, so the run stays whole.
        if (const auto pieces = words.numbers(run)) words.write(run, *pieces);
    }
    return words.joined(parts.size());
}

std::optional<NumbersOfRun> splitRunIntoNumbers(const UnicodeString& text, const UnicodeString& lang) {
    const LangConfig* config = langConfig(lang);
    const auto separator = sep(lang);
    if (!config || !separator) return std::nullopt;
    RunWriter words(text, *config, *separator);
    RunWords run;
    for (size_t pos = 1; pos < words.parts.size(); pos += 2) {
        const bool connector = !words.hasValue(pos);
        if (connector && !words.isConnector(pos)) return std::nullopt;
        run.push_back({pos, connector});
    }
    if (run.empty() || run.front().connector || run.back().connector) return std::nullopt;
    auto pieces = words.numbers(run);
    if (!pieces || pieces->size() < 2) return std::nullopt;
    const Piece last = pieces->back();
    pieces->pop_back();
    words.write(run, *pieces, true);
    return NumbersOfRun{words.joined(run[last.first].pos), last.value};
}

} // namespace quorvel::numwords
