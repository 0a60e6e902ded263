#include "NumberWords.h"

#include "Regex.h"
#include "Unicode.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace quorvel::numwords {

namespace {

using Entry = std::pair<const char16_t*, int64_t>;

WordMap makeMap(std::initializer_list<Entry> entries) {
    WordMap out;
    for (const auto& [word, value] : entries)
        out.emplace(UnicodeString(word), value);
    return out;
}

WordSet keysOf(std::initializer_list<const WordMap*> maps) {
    WordSet out;
    for (const WordMap* m : maps)
        for (const auto& [k, v] : *m)
            out.insert(k);
    return out;
}

const WordMap& svUnits() {
    static const WordMap m =
        makeMap({{u"noll", 0},     {u"en", 1},       {u"ett", 1},      {u"tva", 2},      {u"tre", 3},
                 {u"fyra", 4},     {u"fem", 5},      {u"sex", 6},      {u"sju", 7},      {u"atta", 8},
                 {u"nio", 9},      {u"tio", 10},     {u"elva", 11},    {u"tolv", 12},    {u"tretton", 13},
                 {u"fjorton", 14}, {u"femton", 15},  {u"sexton", 16},  {u"sjutton", 17}, {u"arton", 18},
                 {u"nitton", 19},  {u"tjugo", 20},   {u"trettio", 30}, {u"fyrtio", 40},  {u"femtio", 50},
                 {u"sextio", 60},  {u"sjuttio", 70}, {u"attio", 80},   {u"nittio", 90}});
    return m;
}
const WordMap& svHundred() {
    static const WordMap m = makeMap({{u"hundra", 100}});
    return m;
}
const WordMap& svThousand() {
    static const WordMap m = makeMap({{u"tusen", 1000}});
    return m;
}
const WordMap& svMillion() {
    static const WordMap m = makeMap(
        {{u"miljon", 1000000}, {u"miljoner", 1000000}, {u"miljard", 1000000000}, {u"miljarder", 1000000000}});
    return m;
}

const WordMap& deUnits() {
    static const WordMap m = makeMap(
        {{u"null", 0},      {u"ein", 1},       {u"eins", 1},      {u"eine", 1},      {u"einen", 1},
         {u"einem", 1},     {u"einer", 1},     {u"zwei", 2},      {u"zwo", 2},       {u"drei", 3},
         {u"vier", 4},      {u"funf", 5},      {u"sechs", 6},     {u"sieben", 7},    {u"acht", 8},
         {u"neun", 9},      {u"zehn", 10},     {u"elf", 11},      {u"zwolf", 12},    {u"dreizehn", 13},
         {u"vierzehn", 14}, {u"funfzehn", 15}, {u"sechzehn", 16}, {u"siebzehn", 17}, {u"achtzehn", 18},
         {u"neunzehn", 19}, {u"zwanzig", 20},  {u"dreissig", 30}, {u"vierzig", 40},  {u"funfzig", 50},
         {u"sechzig", 60},  {u"siebzig", 70},  {u"achtzig", 80},  {u"neunzig", 90}});
    return m;
}
const WordMap& deHundred() {
    static const WordMap m = makeMap({{u"hundert", 100}});
    return m;
}
const WordMap& deThousand() {
    static const WordMap m = makeMap({{u"tausend", 1000}});
    return m;
}
const WordMap& deMillion() {
    static const WordMap m = makeMap({{u"million", 1000000},
                                      {u"millionen", 1000000},
                                      {u"milliarde", 1000000000},
                                      {u"milliarden", 1000000000}});
    return m;
}

const WordMap& esUnits() {
    static const WordMap m =
        makeMap({{u"cero", 0},          {u"un", 1},           {u"uno", 1},         {u"una", 1},
                 {u"dos", 2},           {u"tres", 3},         {u"cuatro", 4},      {u"cinco", 5},
                 {u"seis", 6},          {u"siete", 7},        {u"ocho", 8},        {u"nueve", 9},
                 {u"diez", 10},         {u"once", 11},        {u"doce", 12},       {u"trece", 13},
                 {u"catorce", 14},      {u"quince", 15},      {u"dieciseis", 16},  {u"diecisiete", 17},
                 {u"dieciocho", 18},    {u"diecinueve", 19},  {u"veinte", 20},     {u"veintiuno", 21},
                 {u"veintiun", 21},     {u"veintiuna", 21},   {u"veintidos", 22},  {u"veintitres", 23},
                 {u"veinticuatro", 24}, {u"veinticinco", 25}, {u"veintiseis", 26}, {u"veintisiete", 27},
                 {u"veintiocho", 28},   {u"veintinueve", 29}, {u"treinta", 30},    {u"cuarenta", 40},
                 {u"cincuenta", 50},    {u"sesenta", 60},     {u"setenta", 70},    {u"ochenta", 80},
                 {u"noventa", 90}});
    return m;
}
const WordMap& esHundredsWord() {
    static const WordMap m = makeMap({{u"cien", 100},
                                      {u"ciento", 100},
                                      {u"doscientos", 200},
                                      {u"doscientas", 200},
                                      {u"trescientos", 300},
                                      {u"trescientas", 300},
                                      {u"cuatrocientos", 400},
                                      {u"cuatrocientas", 400},
                                      {u"quinientos", 500},
                                      {u"quinientas", 500},
                                      {u"seiscientos", 600},
                                      {u"seiscientas", 600},
                                      {u"setecientos", 700},
                                      {u"setecientas", 700},
                                      {u"ochocientos", 800},
                                      {u"ochocientas", 800},
                                      {u"novecientos", 900},
                                      {u"novecientas", 900}});
    return m;
}
const WordMap& esThousand() {
    static const WordMap m = makeMap({{u"mil", 1000}});
    return m;
}
const WordMap& esMillion() {
    static const WordMap m = makeMap({{u"millon", 1000000},
                                      {u"millones", 1000000},
                                      {u"millardo", 1000000000},
                                      {u"millardos", 1000000000}});
    return m;
}

const WordMap& frUnits() {
    static const WordMap m = makeMap(
        {{u"zero", 0},      {u"un", 1},        {u"une", 1},       {u"deux", 2},      {u"trois", 3},
         {u"quatre", 4},    {u"cinq", 5},      {u"six", 6},       {u"sept", 7},      {u"huit", 8},
         {u"neuf", 9},      {u"dix", 10},      {u"onze", 11},     {u"douze", 12},    {u"treize", 13},
         {u"quatorze", 14}, {u"quinze", 15},   {u"seize", 16},    {u"dix-sept", 17}, {u"dix-huit", 18},
         {u"dix-neuf", 19}, {u"vingt", 20},    {u"trente", 30},   {u"quarante", 40}, {u"cinquante", 50},
         {u"soixante", 60}, {u"septante", 70}, {u"huitante", 80}, {u"octante", 80},  {u"nonante", 90}});
    return m;
}
const WordMap& frHundred() {
    static const WordMap m = makeMap({{u"cent", 100}, {u"cents", 100}});
    return m;
}
const WordMap& frThousand() {
    static const WordMap m = makeMap({{u"mille", 1000}, {u"mil", 1000}});
    return m;
}
const WordMap& frMillion() {
    static const WordMap m = makeMap({{u"million", 1000000},
                                      {u"millions", 1000000},
                                      {u"milliard", 1000000000},
                                      {u"milliards", 1000000000}});
    return m;
}

const WordMap& ptUnits() {
    static const WordMap m = makeMap(
        {{u"zero", 0},       {u"um", 1},         {u"uma", 1},        {u"dois", 2},      {u"duas", 2},
         {u"tres", 3},       {u"quatro", 4},     {u"cinco", 5},      {u"seis", 6},      {u"sete", 7},
         {u"oito", 8},       {u"nove", 9},       {u"dez", 10},       {u"onze", 11},     {u"doze", 12},
         {u"treze", 13},     {u"catorze", 14},   {u"quatorze", 14},  {u"quinze", 15},   {u"dezesseis", 16},
         {u"dezasseis", 16}, {u"dezessete", 17}, {u"dezassete", 17}, {u"dezoito", 18},  {u"dezenove", 19},
         {u"dezanove", 19},  {u"vinte", 20},     {u"trinta", 30},    {u"quarenta", 40}, {u"cinquenta", 50},
         {u"cincoenta", 50}, {u"sessenta", 60},  {u"setenta", 70},   {u"oitenta", 80},  {u"noventa", 90}});
    return m;
}
const WordMap& ptHundredsWord() {
    static const WordMap m = makeMap({{u"cem", 100},
                                      {u"cento", 100},
                                      {u"duzentos", 200},
                                      {u"duzentas", 200},
                                      {u"trezentos", 300},
                                      {u"trezentas", 300},
                                      {u"quatrocentos", 400},
                                      {u"quatrocentas", 400},
                                      {u"quinhentos", 500},
                                      {u"quinhentas", 500},
                                      {u"seiscentos", 600},
                                      {u"seiscentas", 600},
                                      {u"setecentos", 700},
                                      {u"setecentas", 700},
                                      {u"oitocentos", 800},
                                      {u"oitocentas", 800},
                                      {u"novecentos", 900},
                                      {u"novecentas", 900}});
    return m;
}
const WordMap& ptThousand() {
    static const WordMap m = makeMap({{u"mil", 1000}});
    return m;
}
const WordMap& ptMillion() {
    // "milhar" stands with the millions: it multiplies what precedes it by its own value.
    static const WordMap m = makeMap({{u"milhao", 1000000},
                                      {u"milhoes", 1000000},
                                      {u"bilhao", 1000000000},
                                      {u"bilhoes", 1000000000},
                                      {u"milhar", 1000},
                                      {u"milhares", 1000}});
    return m;
}

const std::map<UnicodeString, WordSet>& connectors() {
    static const std::map<UnicodeString, WordSet> m{
        {u"sv", {u"och"}}, {u"de", {u"und"}}, {u"es", {u"y"}}, {u"fr", {u"et"}}, {u"pt", {u"e"}}};
    return m;
}

const std::map<UnicodeString, LangConfig>& configs() {
    static const std::map<UnicodeString, LangConfig> m = [] {
        std::map<UnicodeString, LangConfig> out;
        auto add = [&](const char16_t* code, const WordMap& units, const WordMap& hw, const WordMap& hm,
                       const WordMap& th, const WordMap& mi) {
            out.emplace(code, LangConfig(code, units, hw, hm, th, mi, connectors().at(code)));
        };
        add(u"sv", svUnits(), {}, svHundred(), svThousand(), svMillion());
        add(u"de", deUnits(), {}, deHundred(), deThousand(), deMillion());
        add(u"es", esUnits(), esHundredsWord(), {}, esThousand(), esMillion());
        add(u"fr", frUnits(), {}, frHundred(), frThousand(), frMillion());
        add(u"pt", ptUnits(), ptHundredsWord(), {}, ptThousand(), ptMillion());
        return out;
    }();
    return m;
}

Tokens sortedWords(const WordSet& words) {
    Tokens out(words.begin(), words.end());
    sortLongestFirst(out);
    return out;
}

const Tokens& deMorphs() {
    static const Tokens m = [] {
        WordSet all = keysOf({&deUnits(), &deHundred(), &deThousand(), &deMillion()});
        all.insert(u"und");
        return sortedWords(all);
    }();
    return m;
}

const WordMap& svMorphVal() {
    static const WordMap m = [] {
        WordMap out;
        for (const WordMap* part : {&svUnits(), &svHundred(), &svThousand(), &svMillion()})
            out.insert(part->begin(), part->end());
        out.emplace(u"ettusen", 1000);
        return out;
    }();
    return m;
}

const Tokens& svMorphs() {
    static const Tokens m = [] {
        WordSet all;
        for (const auto& [k, v] : svMorphVal())
            all.insert(k);
        return sortedWords(all);
    }();
    return m;
}

// The word as characters, each morph as characters: the morph search compares whole characters.
using Chars = std::vector<UnicodeString>;

// Splits the word into morphs, longest morph first with backtracking, and returns the first split
// found. Positions already known to lead nowhere are remembered, so a word made of many ambiguous
// morphs ("sextiosextio…") costs linear time, not exponential; the split found is the same.
std::optional<Tokens> morphSearch(const UnicodeString& word, const Tokens& morphs) {
    const Chars chars = uni::graphemes(word);
    std::vector<Chars> morphChars;
    morphChars.reserve(morphs.size());
    for (const auto& m : morphs)
        morphChars.push_back(uni::graphemes(m));
    const size_t end = chars.size();
    std::vector<bool> deadEnd(end + 1, false);
    // next[pos] is the morph chosen at pos on the successful path.
    std::vector<size_t> chosen(end + 1, 0);
    auto fits = [&](size_t pos, const Chars& m) {
        if (m.empty() || pos + m.size() > end) return false;
        for (size_t k = 0; k < m.size(); ++k)
            if (chars[pos + k] != m[k]) return false;
        return true;
    };
    // Iterative depth-first search: recursion depth would grow with the word's length.
    struct Frame {
        size_t pos;
        size_t nextMorph;
    };
    std::vector<Frame> stack{{0, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.pos == end) break;
        bool advanced = false;
        while (f.nextMorph < morphChars.size()) {
            const size_t i = f.nextMorph++;
            const Chars& m = morphChars[i];
            if (!fits(f.pos, m) || deadEnd[f.pos + m.size()]) continue;
            chosen[f.pos] = i;
            stack.push_back({f.pos + m.size(), 0});
            advanced = true;
            break;
        }
        if (!advanced) {
            deadEnd[f.pos] = true;
            stack.pop_back();
        }
    }
    if (stack.empty()) return std::nullopt;
    Tokens out;
    for (size_t pos = 0; pos < end;) {
        const size_t i = chosen[pos];
        out.push_back(morphs[i]);
        pos += morphChars[i].size();
    }
    return out;
}

bool isKeyOf(const UnicodeString& w, std::initializer_list<const WordMap*> maps) {
    for (const WordMap* m : maps)
        if (m->count(w)) return true;
    return false;
}

bool isHorizontalSeparator(UChar32 c) {
    return c == u' ' || c == u'\t';
}

// The number words a token pattern alternates over, without the connectors.
WordSet numberKeys(const LangConfig& c) {
    WordSet a = keysOf({&c.units, &c.hundredMult, &c.hundredsWord, &c.thousand, &c.million});
    if (c.code == u"fr")
        for (const auto& [k, v] : frFixed())
            a.insert(k);
    return a;
}

const std::map<UnicodeString, UnicodeString>& numtok() {
    static const std::map<UnicodeString, UnicodeString> m = [] {
        std::map<UnicodeString, UnicodeString> out;
        for (const char16_t* code : {u"sv", u"de", u"es", u"fr", u"pt"})
            out.emplace(code, numberTokenPattern(code));
        return out;
    }();
    return m;
}

} // namespace

LangConfig::LangConfig(UnicodeString code_, WordMap units_, WordMap hundredsWord_, WordMap hundredMult_,
                       WordMap thousand_, WordMap million_, WordSet connector_)
    : code(std::move(code_)), units(std::move(units_)), hundredsWord(std::move(hundredsWord_)),
      hundredMult(std::move(hundredMult_)), thousand(std::move(thousand_)), million(std::move(million_)),
      connector(std::move(connector_)) {
    allWords = keysOf({&units, &hundredsWord, &hundredMult, &thousand, &million});
    allWords.insert(connector.begin(), connector.end());
}

const LangConfig* langConfig(const UnicodeString& code) {
    const auto& m = configs();
    const auto it = m.find(code);
    return it == m.end() ? nullptr : &it->second;
}

const WordMap& frFixed() {
    static const WordMap m = makeMap(
        {{u"soixante-dix", 70},          {u"soixante-onze", 71},        {u"soixante-douze", 72},
         {u"soixante-treize", 73},       {u"soixante-quatorze", 74},    {u"soixante-quinze", 75},
         {u"soixante-seize", 76},        {u"soixante-dix-sept", 77},    {u"soixante-dix-huit", 78},
         {u"soixante-dix-neuf", 79},     {u"quatre-vingt", 80},         {u"quatre-vingts", 80},
         {u"quatre-vingt-un", 81},       {u"quatre-vingt-une", 81},     {u"quatre-vingt-deux", 82},
         {u"quatre-vingt-trois", 83},    {u"quatre-vingt-quatre", 84},  {u"quatre-vingt-cinq", 85},
         {u"quatre-vingt-six", 86},      {u"quatre-vingt-sept", 87},    {u"quatre-vingt-huit", 88},
         {u"quatre-vingt-neuf", 89},     {u"quatre-vingt-dix", 90},     {u"quatre-vingt-onze", 91},
         {u"quatre-vingt-douze", 92},    {u"quatre-vingt-treize", 93},  {u"quatre-vingt-quatorze", 94},
         {u"quatre-vingt-quinze", 95},   {u"quatre-vingt-seize", 96},   {u"quatre-vingt-dix-sept", 97},
         {u"quatre-vingt-dix-huit", 98}, {u"quatre-vingt-dix-neuf", 99}});
    return m;
}

std::optional<UnicodeString> sep(const UnicodeString& code) {
    if (code == u"sv" || code == u"fr") return UnicodeString(u" ");
    if (code == u"de" || code == u"es" || code == u"pt") return UnicodeString(u".");
    return std::nullopt;
}

UnicodeString foldWord(const UnicodeString& word) {
    UnicodeString lowered = uni::lower(word);
    lowered.findAndReplace(UnicodeString(u"ß"), UnicodeString(u"ss"));
    return uni::stripMarks(lowered);
}

UnicodeString thousands(int64_t value, const UnicodeString& separator) {
    if (value <= 0) return uni::formatInt(value);
    std::vector<int64_t> groups;
    while (value >= 1000) {
        groups.push_back(value % 1000);
        value /= 1000;
    }
    UnicodeString out = uni::formatInt(value);
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        out.append(separator);
        out.append(uni::formatInt(*it, 3));
    }
    return out;
}

UnicodeString accentInsensitive(const UnicodeString& folded) {
    // "a" also stands for the Swedish "å": the tables hold "tva", "atta" and "mandag" folded, and
    // without it "två kronor", "klockan åtta" or "måndag den tredje" would never be seen.
    static const std::map<UnicodeString, UnicodeString> accentClass{
        {u"a", u"aàáâãäå"}, {u"c", u"cç"},    {u"e", u"eéèêë"}, {u"i", u"iíìîï"},
        {u"o", u"oóòôõö"},  {u"u", u"uúùûü"}, {u"n", u"nñ"},    {u"y", u"yý"}};
    const Chars chars = uni::graphemes(folded);
    UnicodeString out;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == u"s" && i + 1 < chars.size() && chars[i + 1] == u"s") {
            out.append(u"(?:ss|ß)");
            ++i;
        } else if (const auto it = accentClass.find(chars[i]); it != accentClass.end()) {
            out.append(u'[').append(rx::escapePattern(it->second)).append(u']');
        } else {
            out.append(rx::escapePattern(chars[i]));
        }
    }
    return out;
}

Composer::Composer(const LangConfig& config) : config_(config), french_(config.code == u"fr") {}

// Below each hundred a number has one place for a tens and one for a digit. A word that needs a place
// already taken ("veinte treinta", "tre fem", "tjugo tre tjugo fyra", "einer drei Meter") is a second
// number, a range or an article before a number, never part of a sum: adding it would write a number
// nobody said. The tens may come after its digit ("drei zwanzig", spoken like "dreiundzwanzig");
// teens and the fused tens-and-digit words take both places. A scale word frees both ("tre hundra fem").
bool Composer::place(int64_t value) {
    // French says 71 as "soixante et onze": a teen after a bare "soixante" fills its digit place.
    if (french_ && value >= 10 && value <= 19 && current_ % 100 == 60 && tensTaken_ && !digitTaken_) {
        digitTaken_ = true;
        return true;
    }
    const bool needsTens = value > 9, needsDigit = value % 10 != 0 || value == 0;
    if ((needsTens && tensTaken_) || (needsDigit && digitTaken_)) return false;
    if (needsTens && digitTaken_) ++inversions_;
    tensTaken_ = tensTaken_ || needsTens;
    digitTaken_ = digitTaken_ || needsDigit;
    return true;
}

// Scale words multiply: a long chain of them ("hundra hundra …") must not wrap around.
int64_t Composer::mul(int64_t a, int64_t b) {
    int64_t r = 0;
    overflow_ = overflow_ || __builtin_mul_overflow(a, b, &r);
    return r;
}

int64_t Composer::add(int64_t a, int64_t b) {
    int64_t r = 0;
    overflow_ = overflow_ || __builtin_add_overflow(a, b, &r);
    return r;
}

// A scale word larger than every one before it multiplies all that precedes it ("dos mil millones" is
// 2 000 000 000, "mil quinientos millones" 1 500 000 000); a smaller one multiplies the number said
// since the last ("un millón doscientos mil").
void Composer::scale(int64_t value) {
    if (value > largestScale_ && total_ > 0)
        total_ = mul(add(total_, current_), value);
    else
        total_ = add(total_, mul(std::max<int64_t>(current_, 1), value));
    largestScale_ = std::max(largestScale_, value);
    current_ = 0;
    tensTaken_ = digitTaken_ = false;
}

bool Composer::add(const UnicodeString& t) {
    if (failed_ || overflow_) return false;
    if (config_.connector.count(t)) return true;
    const auto& c = config_;
    if (french_ && frFixed().count(t)) {
        if (!place(frFixed().at(t))) {
            failed_ = true;
            return false;
        }
        current_ = add(current_, frFixed().at(t));
    } else if (const auto m = c.million.find(t); m != c.million.end()) {
        scale(m->second);
    } else if (c.thousand.count(t)) {
        scale(1000);
    } else if (c.hundredMult.count(t)) {
        current_ = mul(std::max<int64_t>(current_, 1), 100);
        tensTaken_ = digitTaken_ = false;
    } else if (const auto h = c.hundredsWord.find(t); h != c.hundredsWord.end()) {
        current_ = add(current_, h->second);
        tensTaken_ = digitTaken_ = false;
    } else if (const auto u = c.units.find(t); u != c.units.end()) {
        if (!place(u->second)) {
            failed_ = true;
            return false;
        }
        current_ = add(current_, u->second);
    } else {
        failed_ = true;
        return false;
    }
    seen_ = true;
    return !overflow_;
}

Composition Composer::result() const {
    if (overflow_) return {Composition::Kind::overflow, 0};
    if (failed_ || !seen_) return {};
    int64_t value = 0;
    if (__builtin_add_overflow(total_, current_, &value)) return {Composition::Kind::overflow, 0};
    return {Composition::Kind::value, value};
}

Composition composeChecked(const Tokens& tokens, const UnicodeString& lang) {
    const LangConfig* c = langConfig(lang);
    if (!c) return {};
    Composer composer(*c);
    for (const auto& t : tokens)
        if (!composer.add(t)) break;
    return composer.result();
}

std::optional<int64_t> compose(const Tokens& folded, const UnicodeString& lang) {
    return composeChecked(folded, lang).get();
}

Tokens splitRunTokens(const UnicodeString& text, const UnicodeString& lang) {
    const UnicodeString trimmed =
        uni::trimCodePoints(text, [](UChar32 c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; });
    Tokens out;
    const auto pieces = uni::splitGraphemes(trimmed, [](const UnicodeString& g) {
        return isHorizontalSeparator(uni::firstCodePoint(g)) && g.length() == 1;
    });
    for (const auto& piece : pieces) {
        if (lang == u"fr") {
            const UnicodeString f = foldWord(piece);
            if (frFixed().count(f) || frUnits().count(f)) {
                out.push_back(piece);
                continue;
            }
        }
        for (auto& part : uni::splitGraphemes(piece, [](const UnicodeString& g) { return g == u"-"; }))
            out.push_back(std::move(part));
    }
    return out;
}

std::optional<Tokens> expandTokens(const Tokens& tokens, const UnicodeString& lang) {
    const LangConfig* c = langConfig(lang);
    if (!c) return std::nullopt;
    Tokens out;
    for (const auto& token : tokens) {
        const UnicodeString f = foldWord(token);
        if (c->connector.count(f)) {
            out.push_back(f);
        } else if (lang == u"fr" && frFixed().count(f)) {
            out.push_back(f);
        } else if (lang == u"de" || lang == u"sv") {
            const auto parts = lang == u"de" ? deSplitFused(f) : svSplitFused(f);
            if (!parts) return std::nullopt;
            out.insert(out.end(), parts->begin(), parts->end());
        } else if (c->allWords.count(f)) {
            out.push_back(f);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

Composition tokenComposition(const UnicodeString& text, const UnicodeString& lang) {
    const auto tokens = expandTokens(splitRunTokens(text, lang), lang);
    if (!tokens) return {};
    const LangConfig* c = langConfig(lang);
    if (std::all_of(tokens->begin(), tokens->end(),
                    [&](const UnicodeString& t) { return c->connector.count(t); }))
        return {};
    return composeChecked(*tokens, lang);
}

std::optional<int64_t> tokenNumberValue(const UnicodeString& text, const UnicodeString& lang) {
    return tokenComposition(text, lang).get();
}

std::optional<Tokens> deSplitFused(const UnicodeString& folded) {
    if (isKeyOf(folded, {&deUnits(), &deHundred(), &deThousand(), &deMillion()})) return Tokens{folded};
    auto parts = morphSearch(folded, deMorphs());
    if (!parts || parts->size() < 2) return std::nullopt;
    return parts;
}

std::optional<Tokens> svSplitFused(const UnicodeString& folded) {
    if (folded == u"ettusen") return Tokens{u"ett", u"tusen"};
    if (svMorphVal().count(folded)) return Tokens{folded};
    const auto parts = morphSearch(folded, svMorphs());
    if (!parts || parts->size() < 2) return std::nullopt;
    Tokens out;
    for (const auto& p : *parts) {
        if (p == u"ettusen") {
            out.emplace_back(u"ett");
            out.emplace_back(u"tusen");
        } else {
            out.push_back(p);
        }
    }
    return out;
}

Tokens fusedTokenMorphs(const UnicodeString& lang) {
    const LangConfig* c = langConfig(lang);
    if (!c) return {};
    WordSet all = numberKeys(*c);
    all.insert(c->connector.begin(), c->connector.end());
    const Tokens sorted = sortedWords(all);
    // A morph that is itself a chain of other morphs ("sextio" = "sex" + "tio") adds no word to what
    // the pattern matches, only a second way to match it, and the regex engine tries every way when a
    // match fails: dropping such morphs keeps the matches and makes the matching linear.
    Tokens kept;
    for (const auto& w : sorted) {
        Tokens others;
        for (const auto& o : sorted)
            if (o != w) others.push_back(o);
        const auto parts = morphSearch(w, others);
        const bool chain = parts && parts->size() > 1 &&
                           std::any_of(parts->begin(), parts->end(),
                                       [&](const UnicodeString& p) { return !c->connector.count(p); });
        if (!chain) kept.push_back(w);
    }
    return kept;
}

UnicodeString numberTokenPattern(const UnicodeString& lang) {
    const LangConfig* c = langConfig(lang);
    if (!c) return {};
    if (lang == u"de" || lang == u"sv") {
        // Any morphs around at least one number morph. Written as "connectors, the first number
        // morph, any morphs", which matches the same words with one way to match each: a failing
        // match then cannot send the engine through every choice of which morph is the number.
        const Tokens t = fusedTokenMorphs(lang);
        Tokens a;
        for (const auto& w : t)
            if (!c->connector.count(w)) a.push_back(w);
        return UnicodeString(u"(?:") + joinAlternatives(sortedWords(c->connector)) + u")*(?:" +
               joinAlternatives(a) + u")(?:" + joinAlternatives(t) + u")*";
    }
    if (lang == u"fr") {
        // A hyphenated word made of other words ("dix-sept", "quatre-vingt-dix") is matched piece by
        // piece all the same; keeping it as a whole too would give a chain of them exponentially
        // many ways to match, all tried when the match fails.
        const WordSet all = numberKeys(*c);
        Tokens kept;
        for (const auto& w : sortedWords(all)) {
            const auto pieces = uni::splitGraphemes(w, [](const UnicodeString& g) { return g == u"-"; });
            const bool chain =
                pieces.size() > 1 &&
                std::all_of(pieces.begin(), pieces.end(), [&](const auto& p) { return all.count(p) > 0; });
            if (!chain) kept.push_back(w);
        }
        const UnicodeString aAlt = joinAlternatives(kept);
        return UnicodeString(u"(?:") + aAlt + u")(?:-(?:" + aAlt + u"))*";
    }
    const UnicodeString aAlt = joinAlternatives(sortedWords(numberKeys(*c)));
    return UnicodeString(u"(?:") + aAlt + u")";
}

UnicodeString connAlt(const UnicodeString& lang) {
    const LangConfig* c = langConfig(lang);
    if (!c || c->connector.empty()) return {};
    return UnicodeString(u"(?:") + joinAlternatives(sortedWords(c->connector)) + u")";
}

UnicodeString runAlt(const UnicodeString& lang, bool lazy) {
    const auto& table = numtok();
    const auto it = table.find(lang);
    const UnicodeString n = it == table.end() ? UnicodeString() : it->second;
    // At most kMaxRunWords words: from each word of a long row of number words the matcher would
    // otherwise read on to the row's end, and back, before failing.
    const UnicodeString most = u"{0," + uni::formatInt(static_cast<int64_t>(kMaxRunWords) - 1) + u"}";
    return n + u"(?:[ \t]+(?:" + connAlt(lang) + u"[ \t]+)?" + n + u")" + most + (lazy ? u"?" : u"");
}

UnicodeString joinAlternatives(const Tokens& words) {
    UnicodeString out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out.append(u'|');
        out.append(accentInsensitive(words[i]));
    }
    return out;
}

void sortLongestFirst(Tokens& words) {
    std::stable_sort(words.begin(), words.end(), [](const UnicodeString& a, const UnicodeString& b) {
        return uni::graphemeCount(a) > uni::graphemeCount(b);
    });
}

} // namespace quorvel::numwords
