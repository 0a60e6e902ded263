// Spoken clock times in the five languages: three rules per language, each on the output of the last.
#include "MultilingualPasses.h"
#include "NumberWords.h"
#include "Unicode.h"

#include <algorithm>
#include <map>

namespace quorvel::numwords {

UnicodeString MatchView::whole() const {
    const rx::Range& r = match.whole();
    return UnicodeString(text, r.start, r.length());
}

std::optional<UnicodeString> MatchView::group(const char16_t* name) const {
    const int32_t n = regex.groupNumber(UnicodeString(name));
    if (n < 0 || static_cast<size_t>(n) >= match.groups.size()) return std::nullopt;
    const rx::Range& r = match.groups[static_cast<size_t>(n)];
    if (!r.present()) return std::nullopt;
    return UnicodeString(text, r.start, r.length());
}

namespace {

// Each match replaced by the transform's result.
UnicodeString spliceMatches(const UnicodeString& text, const std::vector<rx::Match>& matches,
                            const rx::Regex& regex, const MatchTransform& transform) {
    if (matches.empty()) return text;
    // A match that starts or ends inside a character (a letter and its combining mark) cannot be cut
    // out whole: it is kept as written.
    const std::vector<int32_t> bounds = uni::graphemeBoundaries(text);
    auto onBoundary = [&](int32_t offset) {
        return std::binary_search(bounds.begin(), bounds.end(), offset);
    };
    UnicodeString out;
    int32_t cursor = 0;
    for (const auto& m : matches) {
        const rx::Range& r = m.whole();
        out.append(text, cursor, r.start - cursor);
        const MatchView view{text, m, regex};
        if (onBoundary(r.start) && onBoundary(r.end))
            out.append(transform(view));
        else
            out.append(view.whole());
        cursor = r.end;
    }
    out.append(text, cursor, text.length() - cursor);
    return out;
}

// The offset `count` white-space-separated words away from `from`, backwards or forwards (or the
// text's end in that direction).
int32_t wordsAway(const UnicodeString& text, int32_t from, size_t count, bool backwards) {
    const int32_t step = backwards ? -1 : 1;
    int32_t at = from;
    auto inText = [&](int32_t i) { return backwards ? i > 0 : i < text.length(); };
    auto unitAt = [&](int32_t i) { return backwards ? text.charAt(i - 1) : text.charAt(i); };
    for (size_t words = 0; words < count && inText(at); ++words) {
        while (inText(at) && uni::isWhiteSpace(unitAt(at)))
            at += step;
        while (inText(at) && !uni::isWhiteSpace(unitAt(at)))
            at += step;
    }
    return at;
}

} // namespace

UnicodeString replaceMatches(const UnicodeString& text, const UnicodeString& pattern,
                             const MatchTransform& transform) {
    const auto regex = rx::Regex::compile(pattern, rx::caseInsensitive);
    if (!regex) return text;
    std::vector<rx::Match> matches;
    if (!regex->findAll(text, matches)) return text;
    return spliceMatches(text, matches, *regex, transform);
}

UnicodeString replaceMatchesNear(const UnicodeString& text, const UnicodeString& keyword,
                                 const UnicodeString& pattern, const MatchTransform& transform) {
    const auto key = rx::Regex::compile(keyword, rx::caseInsensitive);
    const auto regex = rx::Regex::compile(pattern, rx::caseInsensitive);
    if (!key || !regex) return text;
    std::vector<rx::Match> hits;
    if (!key->findAll(text, hits) || hits.empty()) return text;
    // Every match lies within this many words of its keyword, on either side: runs of number words
    // (at most kMaxRunWords, each perhaps after a connector) and the words around them.
    constexpr size_t kReach = 2 * kMaxRunWords + 4;
    std::vector<rx::Range> windows;
    for (const auto& hit : hits) {
        const rx::Range window{wordsAway(text, hit.whole().start, kReach, true),
                               wordsAway(text, hit.whole().end, kReach, false)};
        if (!windows.empty() && window.start <= windows.back().end)
            windows.back().end = std::max(windows.back().end, window.end);
        else
            windows.push_back(window);
    }
    std::vector<rx::Match> matches;
    if (!regex->findAllIn(text, windows, matches)) return text;
    return spliceMatches(text, matches, *regex, transform);
}

namespace {

struct ClockRule {
    UnicodeString pattern;
    MatchTransform transform;
};

std::optional<int64_t> valueOf(const std::optional<UnicodeString>& group, const UnicodeString& lang) {
    if (!group) return std::nullopt;
    return tokenNumberValue(*group, lang);
}

bool within(const std::optional<int64_t>& v, int64_t lo, int64_t hi) {
    return v && *v >= lo && *v <= hi;
}

UnicodeString pad2(int64_t v) {
    return uni::formatInt(v, 2);
}
UnicodeString dec(int64_t v) {
    return uni::formatInt(v);
}

// "%@%d:%02d" and "%@%dh%02d": the preposition as written, the hour unpadded, the minutes padded.
UnicodeString preHourMinutes(const UnicodeString& pre, int64_t h, const char16_t* mark, int64_t m) {
    return pre + dec(h) + mark + pad2(m);
}

std::map<UnicodeString, int64_t> fractionWords(const UnicodeString& lang) {
    if (lang == u"es") return {{u"media", 30}, {u"cuarto", 15}};
    if (lang == u"fr") return {{u"demie", 30}, {u"demi", 30}, {u"quart", 15}};
    if (lang == u"pt") return {{u"meia", 30}, {u"meio", 30}, {u"quarto", 15}};
    return {};
}

MatchTransform fractionTransform(const UnicodeString& lang, const char16_t* mark) {
    return [lang, mark, fractions = fractionWords(lang)](const MatchView& v) {
        const auto pre = v.group(u"pre"), f = v.group(u"f");
        const auto h = valueOf(v.group(u"h"), lang);
        if (!pre || !f || !h) return v.whole();
        const auto it = fractions.find(foldWord(*f));
        return preHourMinutes(*pre, *h, mark, it == fractions.end() ? 0 : it->second);
    };
}

MatchTransform hourMinuteTransform(const UnicodeString& lang, const char16_t* mark) {
    return [lang, mark](const MatchView& v) {
        const auto pre = v.group(u"pre");
        const auto h = valueOf(v.group(u"h"), lang), m = valueOf(v.group(u"m"), lang);
        if (!pre || !h || !within(m, 0, 59)) return v.whole();
        return preHourMinutes(*pre, *h, mark, *m);
    };
}

MatchTransform bareHourTransform(const UnicodeString& lang, const char16_t* suffix) {
    return [lang, suffix](const MatchView& v) {
        const auto pre = v.group(u"pre");
        const auto h = valueOf(v.group(u"h"), lang);
        if (!pre || !within(h, 0, 23)) return v.whole();
        return *pre + dec(*h) + suffix;
    };
}

// Spanish and Portuguese share their rule shapes: hour and fraction, hour and minutes with the
// connector optional, and a bare hour that the context must confirm.
std::vector<ClockRule> romanceRules(const UnicodeString& lang, const UnicodeString& pre,
                                    const UnicodeString& conn, const UnicodeString& fractions,
                                    const UnicodeString& context) {
    const UnicodeString run = runAlt(lang, false), lazy = runAlt(lang, true);
    return {
        {pre + run + u")\\s+" + conn + u"\\s+(?<f>" + fractions + u")\\b", fractionTransform(lang, u":")},
        {pre + lazy + u")\\s+(?:" + conn + u"\\s+)?(?<m>" + run + u")\\b", hourMinuteTransform(lang, u":")},
        {pre + run + u")\\b(?=" + context + u")", bareHourTransform(lang, u"")},
    };
}

std::vector<ClockRule> clockRules(const UnicodeString& lang) {
    const UnicodeString run = runAlt(lang, false), lazy = runAlt(lang, true);
    auto p = [](std::initializer_list<UnicodeString> parts) {
        UnicodeString out;
        for (const auto& part : parts)
            out.append(part);
        return out;
    };
    if (lang == u"sv") {
        return {
            {p({u"\\bklockan\\s+(?<h>", lazy, u")\\s+och\\s+(?<m>", run, u")\\b"}),
             [lang](const MatchView& v) {
                 const auto h = valueOf(v.group(u"h"), lang), m = valueOf(v.group(u"m"), lang);
                 if (!within(h, 0, 23) || !within(m, 0, 59)) return v.whole();
                 return UnicodeString(u"kl. ") + pad2(*h) + u":" + pad2(*m);
             }},
            {p({u"\\b(?<kl>klockan\\s+)?halv\\s+(?<h>", run, u")\\b"}),
             [lang](const MatchView& v) {
                 const auto h = valueOf(v.group(u"h"), lang);
                 if (!within(h, 1, 23)) return v.whole();
                 return UnicodeString(u"kl. ") + pad2(*h - 1) + u":30";
             }},
            {p({u"\\bklockan\\s+(?<h>", run, u")\\b"}),
             [lang](const MatchView& v) {
                 const auto h = valueOf(v.group(u"h"), lang);
                 if (!within(h, 0, 23)) return v.whole();
                 return UnicodeString(u"klockan ") + dec(*h);
             }},
        };
    }
    if (lang == u"de") {
        return {
            {p({u"\\bum\\s+(?<h>", run, u")\\s+Uhr\\s+(?<m>", run, u")\\b"}),
             [lang](const MatchView& v) {
                 const auto h = valueOf(v.group(u"h"), lang), m = valueOf(v.group(u"m"), lang);
                 if (!h || !m) return v.whole();
                 return UnicodeString(u"um ") + pad2(*h) + u":" + pad2(*m) + u" Uhr";
             }},
            // "halb" must begin a word: "innerhalb drei Tagen" and "deshalb acht" hold no time.
            {p({u"(?<pre>\\bum\\s+)?\\bhalb\\s+(?<h>", run, u")\\b"}),
             [lang](const MatchView& v) {
                 const auto h = valueOf(v.group(u"h"), lang);
                 if (!within(h, 1, 23)) return v.whole();
                 return v.group(u"pre").value_or(UnicodeString()) + pad2(*h - 1) + u":30 Uhr";
             }},
            {p({u"\\bum\\s+(?<h>", run, u")\\s+Uhr\\b"}),
             [lang](const MatchView& v) {
                 const auto h = valueOf(v.group(u"h"), lang);
                 if (!within(h, 0, 23)) return v.whole();
                 return UnicodeString(u"um ") + dec(*h) + u" Uhr";
             }},
        };
    }
    if (lang == u"es") {
        return romanceRules(lang, u"(?<pre>\\ba\\s+las?\\s+)(?<h>", u"y", u"media|cuarto",
                            u"\\s*(?:[,.;:!?)]|$|\\n)|\\s+(?:de\\s+la\\s+(?:tarde|ma[ñn]ana|madrugada|noche)|"
                            u"de\\s+la\\s+|en\\s+punto|horas?|y\\s+|hoy|ma[ñn]ana|hrs?\\b)");
    }
    if (lang == u"fr") {
        const UnicodeString pre = u"(?<pre>\\b(?:à|a)\\s+)(?<h>";
        return {
            {p({pre, run, u")\\s+heures?\\s+et\\s+(?<f>demie|demi|quart)\\b"}),
             fractionTransform(lang, u"h")},
            {p({pre, run, u")\\s+heures?\\s+(?<m>", run, u")\\b"}), hourMinuteTransform(lang, u"h")},
            {p({pre, run, u")\\s+heures?\\b"}), bareHourTransform(lang, u"h")},
        };
    }
    if (lang == u"pt") {
        return romanceRules(lang, u"(?<pre>\\b[àa]s?\\s+)(?<h>", u"e", u"meia|meio|quarto",
                            u"\\s*(?:[,.;:!?)]|$|\\n)|\\s+(?:da\\s+(?:tarde|manh[ãa]|madrugada|noite)|"
                            u"em\\s+ponto|horas?|e\\s+|hoje|amanh[ãa]|hrs?\\b)");
    }
    return {};
}

} // namespace

UnicodeString applyClock(const UnicodeString& text, const UnicodeString& lang) {
    UnicodeString out = text;
    for (const auto& rule : clockRules(lang))
        out = replaceMatches(out, rule.pattern, rule.transform);
    return out;
}

} // namespace quorvel::numwords
