// Spoken day numbers of dates in the five languages, and the month, weekday and ordinal names.
// Only the day is rewritten; the month stays as written (month case is set later in the chain).
#include "MultilingualPasses.h"
#include "NumberWords.h"
#include "Unicode.h"

#include <map>

namespace quorvel::numwords {

namespace {

const std::map<UnicodeString, Tokens>& months() {
    static const std::map<UnicodeString, Tokens> m{
        {u"sv",
         {u"januari", u"februari", u"mars", u"april", u"maj", u"juni", u"juli", u"augusti", u"september",
          u"oktober", u"november", u"december"}},
        {u"de",
         {u"januar", u"februar", u"marz", u"april", u"mai", u"juni", u"juli", u"august", u"september",
          u"oktober", u"november", u"dezember"}},
        {u"es",
         {u"enero", u"febrero", u"marzo", u"abril", u"mayo", u"junio", u"julio", u"agosto", u"septiembre",
          u"setiembre", u"octubre", u"noviembre", u"diciembre"}},
        {u"fr",
         {u"janvier", u"fevrier", u"mars", u"avril", u"mai", u"juin", u"juillet", u"aout", u"septembre",
          u"octobre", u"novembre", u"decembre"}},
        {u"pt",
         {u"janeiro", u"fevereiro", u"marco", u"abril", u"maio", u"junho", u"julho", u"agosto", u"setembro",
          u"outubro", u"novembro", u"dezembro"}},
    };
    return m;
}

const std::map<UnicodeString, Tokens>& weekdays() {
    static const std::map<UnicodeString, Tokens> m{
        {u"sv",
         {u"mandag", u"tisdag", u"onsdag", u"torsdag", u"fredag", u"lordag", u"sondag", u"mandagen",
          u"tisdagen", u"onsdagen", u"torsdagen", u"fredagen", u"lordagen", u"sondagen"}},
        {u"de",
         {u"montag", u"dienstag", u"mittwoch", u"donnerstag", u"freitag", u"samstag", u"sonnabend",
          u"sonntag"}},
    };
    return m;
}

const WordMap& svOrd() {
    static const WordMap m{
        {u"forsta", 1},       {u"andra", 2},        {u"tredje", 3},        {u"fjarde", 4},
        {u"femte", 5},        {u"sjatte", 6},       {u"sjunde", 7},        {u"attonde", 8},
        {u"nionde", 9},       {u"tionde", 10},      {u"elfte", 11},        {u"tolfte", 12},
        {u"trettonde", 13},   {u"fjortonde", 14},   {u"femtonde", 15},     {u"sextonde", 16},
        {u"sjuttonde", 17},   {u"artonde", 18},     {u"nittonde", 19},     {u"tjugonde", 20},
        {u"tjugoforsta", 21}, {u"tjugoandra", 22},  {u"tjugotredje", 23},  {u"tjugofjarde", 24},
        {u"tjugofemte", 25},  {u"tjugosjatte", 26}, {u"tjugosjunde", 27},  {u"tjugoattonde", 28},
        {u"tjugonionde", 29}, {u"trettionde", 30},  {u"trettioforsta", 31}};
    return m;
}

const WordMap& deOrd() {
    static const WordMap m{
        {u"erste", 1},       {u"ersten", 1},       {u"zweite", 2},       {u"zweiten", 2},
        {u"dritte", 3},      {u"dritten", 3},      {u"vierte", 4},       {u"vierten", 4},
        {u"funfte", 5},      {u"funften", 5},      {u"sechste", 6},      {u"sechsten", 6},
        {u"siebte", 7},      {u"siebten", 7},      {u"siebente", 7},     {u"siebenten", 7},
        {u"achte", 8},       {u"achten", 8},       {u"neunte", 9},       {u"neunten", 9},
        {u"zehnte", 10},     {u"zehnten", 10},     {u"elfte", 11},       {u"elften", 11},
        {u"zwolfte", 12},    {u"zwolften", 12},    {u"dreizehnte", 13},  {u"dreizehnten", 13},
        {u"vierzehnte", 14}, {u"vierzehnten", 14}, {u"funfzehnte", 15},  {u"funfzehnten", 15},
        {u"sechzehnte", 16}, {u"sechzehnten", 16}, {u"siebzehnte", 17},  {u"siebzehnten", 17},
        {u"achtzehnte", 18}, {u"achtzehnten", 18}, {u"neunzehnte", 19},  {u"neunzehnten", 19},
        {u"zwanzigste", 20}, {u"zwanzigsten", 20}, {u"dreissigste", 30}, {u"dreissigsten", 30}};
    return m;
}

UnicodeString cat(std::initializer_list<UnicodeString> parts) {
    UnicodeString out;
    for (const auto& part : parts)
        out.append(part);
    return out;
}

// "pre", the day, "post": the Spanish, French and Portuguese rules that read a day number.
MatchTransform dayNumberTransform(const UnicodeString& lang) {
    return [lang](const MatchView& v) {
        const auto pre = v.group(u"pre"), num = v.group(u"num"), post = v.group(u"post");
        if (!pre || !num || !post) return v.whole();
        const auto day = tokenNumberValue(*num, lang);
        if (!day || *day < 1 || *day > 31) return v.whole();
        return *pre + uni::formatInt(*day) + *post;
    };
}

// "pre", a fixed first-day text, "post".
MatchTransform firstDayTransform(const UnicodeString& first) {
    return [first](const MatchView& v) {
        const auto pre = v.group(u"pre"), post = v.group(u"post");
        if (!pre || !post) return v.whole();
        return *pre + first + *post;
    };
}

std::optional<int64_t> svDay(const std::optional<UnicodeString>& ord) {
    if (!ord) return std::nullopt;
    const auto it = svOrd().find(foldWord(*ord));
    return it == svOrd().end() ? std::nullopt : std::optional(it->second);
}

} // namespace

UnicodeString monthAlt(const UnicodeString& lang) {
    const auto it = months().find(lang);
    return it == months().end() ? UnicodeString() : joinAlternatives(it->second);
}

UnicodeString weekdayAlt(const UnicodeString& lang) {
    const auto it = weekdays().find(lang);
    if (it == weekdays().end()) return {};
    Tokens names = it->second;
    sortLongestFirst(names);
    return joinAlternatives(names);
}

UnicodeString svOrdAlt() {
    Tokens words;
    for (const auto& [w, v] : svOrd())
        words.push_back(w);
    sortLongestFirst(words);
    return joinAlternatives(words);
}

std::optional<int64_t> deOrdinalValue(const UnicodeString& word) {
    const UnicodeString folded = foldWord(word);
    if (const auto it = deOrd().find(folded); it != deOrd().end()) return it->second;
    const LangConfig* de = langConfig(u"de");
    for (const char16_t* ending : {u"sten", u"ste", u"ten", u"te"}) {
        const UnicodeString e(ending);
        if (!folded.endsWith(e) || uni::graphemeCount(e) >= uni::graphemeCount(folded)) continue;
        const UnicodeString stem(folded, 0, folded.length() - e.length());
        auto morphs = deSplitFused(stem);
        if (!morphs) {
            if (!de->units.count(stem) && !de->hundredMult.count(stem) && !de->thousand.count(stem)) continue;
            morphs = Tokens{stem};
        }
        const auto value = compose(*morphs, u"de");
        if (value && *value >= 1 && *value <= 31) return value;
    }
    return std::nullopt;
}

UnicodeString applyDates(const UnicodeString& text, const UnicodeString& lang) {
    if (!langConfig(lang)) return text;
    const UnicodeString month = cat({u"(?:", monthAlt(lang), u")"});
    const UnicodeString lazy = runAlt(lang, true);
    std::vector<std::pair<UnicodeString, MatchTransform>> rules;
    if (lang == u"sv") {
        const UnicodeString ord = svOrdAlt();
        rules.emplace_back(cat({u"(?<pre>\\bden\\s+)(?<ord>", ord, u")\\s+(?<mon>", month, u")\\b"}),
                           [](const MatchView& v) {
                               const auto pre = v.group(u"pre"), mon = v.group(u"mon");
                               const auto day = svDay(v.group(u"ord"));
                               if (!pre || !mon || !day) return v.whole();
                               return *pre + uni::formatInt(*day) + u" " + *mon;
                           });
        rules.emplace_back(cat({u"\\b(?<ord>", ord, u")\\s+(?<mon>", month, u")\\b"}),
                           [](const MatchView& v) {
                               const auto mon = v.group(u"mon");
                               const auto day = svDay(v.group(u"ord"));
                               if (!mon || !day) return v.whole();
                               return uni::formatInt(*day) + u" " + *mon;
                           });
        rules.emplace_back(
            cat({u"(?<pre>\\b(?:", weekdayAlt(u"sv"), u")\\s+(?:den\\s+)?)(?<ord>", ord, u")\\b"}),
            [](const MatchView& v) {
                const auto pre = v.group(u"pre");
                const auto day = svDay(v.group(u"ord"));
                if (!pre || !day) return v.whole();
                return *pre + uni::formatInt(*day);
            });
    } else if (lang == u"de") {
        rules.emplace_back(
            cat({u"(?<pre>\\b(?:den|am|dem)\\s+)(?<ord>[^\\W\\d_]+)\\s+(?<mon>", month, u")\\b"}),
            [](const MatchView& v) {
                const auto pre = v.group(u"pre"), ord = v.group(u"ord"), mon = v.group(u"mon");
                const auto day = ord ? deOrdinalValue(*ord) : std::nullopt;
                if (!pre || !mon || !day) return v.whole();
                return *pre + uni::formatInt(*day) + u". " + *mon;
            });
        rules.emplace_back(
            cat({u"(?<pre>\\b(?:", weekdayAlt(u"de"), u")\\s+(?:dem|den|am)\\s+)(?<ord>[^\\W\\d_]+)\\b"}),
            [](const MatchView& v) {
                const auto pre = v.group(u"pre"), ord = v.group(u"ord");
                const auto day = ord ? deOrdinalValue(*ord) : std::nullopt;
                if (!pre || !day) return v.whole();
                return *pre + uni::formatInt(*day) + u".";
            });
    } else {
        // Spanish, French and Portuguese: a fixed word for the first, then a day number before the month.
        UnicodeString pre, first, firstOut, post;
        if (lang == u"es") {
            pre = u"(?<pre>\\b(?:el|d[ií]a)\\s+)", first = u"primero", firstOut = u"1", post = u"\\s+de\\s+";
        } else if (lang == u"fr") {
            pre = u"(?<pre>\\b(?:le|du)\\s+)", first = u"premier", firstOut = u"1er", post = u"\\s+";
        } else {
            pre = u"(?<pre>\\b(?:dia|o)\\s+)", first = u"primeiro", firstOut = u"1", post = u"\\s+de\\s+";
        }
        const UnicodeString tail = cat({u"(?<post>", post, u"(?<mon>", month, u")\\b)"});
        rules.emplace_back(cat({pre, first, tail}), firstDayTransform(firstOut));
        rules.emplace_back(cat({pre, u"(?<num>", lazy, u")", tail}), dayNumberTransform(lang));
    }
    UnicodeString out = text;
    for (const auto& [pattern, transform] : rules)
        out = replaceMatches(out, pattern, transform);
    return out;
}

} // namespace quorvel::numwords
