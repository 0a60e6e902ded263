#include "Regex.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::rx {

namespace {

uint32_t icuFlags(uint32_t options) {
    uint32_t flags = 0;
    if (options & caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & allowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & ignoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & useUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
    if (options & useUnicodeWordBoundaries) flags |= UREGEX_UWORD;
    return flags;
}

// Patterns built from user data (vocabulary, replacements) would grow the cache without end: it is
// dropped whole when it reaches this size.
constexpr size_t kCacheLimit = 4096;

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::u16string, std::shared_ptr<const Regex>> entries;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, const UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status) || !matcher) return nullptr;
    matcher->setTimeLimit(kMatchTimeLimit, status);
    return U_SUCCESS(status) ? std::move(matcher) : nullptr;
}

Match currentMatch(icu::RegexMatcher& matcher, int32_t groups, UErrorCode& status) {
    Match m;
    m.groups.resize(static_cast<size_t>(groups) + 1);
    for (int32_t g = 0; g <= groups; ++g) {
        m.groups[static_cast<size_t>(g)] = {matcher.start(g, status), matcher.end(g, status)};
    }
    return m;
}

int digitCount(int32_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

Regex::Regex(std::unique_ptr<icu::RegexPattern> pattern) : pattern_(std::move(pattern)) {}
Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::compile(const UnicodeString& pattern, uint32_t options) {
    std::u16string key(1, static_cast<char16_t>(options & 0xFFFF));
    key.append(pattern.getBuffer(), static_cast<size_t>(pattern.length()));
    auto& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.entries.find(key); it != c.entries.end()) return it->second;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, icuFlags(options), parseError, status));
    std::shared_ptr<const Regex> result;
    if (U_SUCCESS(status) && compiled) result = std::make_shared<const Regex>(std::move(compiled));
    std::lock_guard lock(c.mutex);
    if (c.entries.size() >= kCacheLimit) c.entries.clear();
    c.entries.emplace(std::move(key), result);
    return result;
}

int32_t Regex::groupCount() const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(status));
    return matcher ? matcher->groupCount() : 0;
}

bool Regex::findAll(const UnicodeString& text, std::vector<Match>& out) const {
    out.clear();
    auto matcher = makeMatcher(*pattern_, text);
    if (!matcher) return false;
    const int32_t groups = matcher->groupCount();
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) {
        out.push_back(currentMatch(*matcher, groups, status));
    }
    return U_SUCCESS(status);
}

bool Regex::findAllIn(const UnicodeString& text, const std::vector<Range>& ranges,
                      std::vector<Match>& out) const {
    out.clear();
    auto matcher = makeMatcher(*pattern_, text);
    if (!matcher) return false;
    matcher->useTransparentBounds(true).useAnchoringBounds(false);
    const int32_t groups = matcher->groupCount();
    UErrorCode status = U_ZERO_ERROR;
    for (const auto& range : ranges) {
        matcher->region(range.start, range.end, status);
        while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status))
            out.push_back(currentMatch(*matcher, groups, status));
        if (U_FAILURE(status)) return false;
    }
    return true;
}

std::optional<Match> Regex::firstMatch(const UnicodeString& text, int32_t from) const {
    auto matcher = makeMatcher(*pattern_, text);
    if (!matcher) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (from > 0) {
        if (from > text.length()) return std::nullopt;
        if (!matcher->find(from, status) || U_FAILURE(status)) return std::nullopt;
    } else if (!matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    Match m = currentMatch(*matcher, matcher->groupCount(), status);
    if (U_FAILURE(status)) return std::nullopt;
    return m;
}

bool Regex::matchesWhole(const UnicodeString& text) const {
    auto matcher = makeMatcher(*pattern_, text);
    if (!matcher) return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool result = matcher->matches(status);
    return U_SUCCESS(status) && result;
}

int64_t Regex::count(const UnicodeString& text) const {
    std::vector<Match> matches;
    return findAll(text, matches) ? static_cast<int64_t>(matches.size()) : 0;
}

UnicodeString Regex::replaceAll(const UnicodeString& text, const UnicodeString& templ) const {
    std::vector<Match> matches;
    if (!findAll(text, matches) || matches.empty()) return text;
    UnicodeString out;
    int32_t cursor = 0;
    for (const auto& m : matches) {
        out.append(text, cursor, m.whole().start - cursor);
        out.append(expandTemplate(templ, text, m));
        cursor = m.whole().end;
    }
    out.append(text, cursor, text.length() - cursor);
    return out;
}

int32_t Regex::groupNumber(const UnicodeString& name) const {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t number = pattern_->groupNumberFromName(name, status);
    return U_SUCCESS(status) ? number : -1;
}

UnicodeString groupText(const UnicodeString& text, const Match& match, size_t group) {
    if (group >= match.groups.size() || !match.groups[group].present()) return {};
    const Range& r = match.groups[group];
    return UnicodeString(text, r.start, r.length());
}

UnicodeString expandTemplate(const UnicodeString& templ, const UnicodeString& text, const Match& match) {
    const int32_t groups = static_cast<int32_t>(match.groups.size()) - 1;
    const int maxDigits = digitCount(groups);
    UnicodeString out;
    const int32_t n = templ.length();
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = templ.charAt(i);
        if (c == u'\\' && i + 1 < n) {
            out.append(templ.charAt(++i));
        } else if (c == u'$' && i + 1 < n && templ.charAt(i + 1) >= u'0' && templ.charAt(i + 1) <= u'9') {
            int32_t number = templ.charAt(++i) - u'0';
            int digits = 1;
            while (digits < maxDigits && i + 1 < n && templ.charAt(i + 1) >= u'0' &&
                   templ.charAt(i + 1) <= u'9') {
                const int32_t next = number * 10 + (templ.charAt(i + 1) - u'0');
                if (next > groups) break;
                number = next;
                ++i;
                ++digits;
            }
            out.append(groupText(text, match, static_cast<size_t>(number)));
        } else {
            out.append(c);
        }
    }
    return out;
}

UnicodeString escapePattern(const UnicodeString& text) {
    static const UnicodeString meta(u"\\^$.|?*+()[]{}/-#&~");
    UnicodeString out;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.charAt(i);
        if (meta.indexOf(c) >= 0) out.append(u'\\');
        out.append(c);
    }
    return out;
}

UnicodeString escapeTemplate(const UnicodeString& text) {
    UnicodeString out;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.charAt(i);
        if (c == u'$' || c == u'\\') out.append(u'\\');
        out.append(c);
    }
    return out;
}

UnicodeString replace(const UnicodeString& text, const UnicodeString& pattern, const UnicodeString& templ,
                      uint32_t options) {
    const auto regex = Regex::compile(pattern, options);
    return regex ? regex->replaceAll(text, templ) : text;
}

UnicodeString replaceGroups(const UnicodeString& text, const Regex& regex, const GroupsCallback& callback) {
    std::vector<Match> matches;
    if (!regex.findAll(text, matches) || matches.empty()) return text;
    UnicodeString out;
    int32_t cursor = 0;
    std::vector<UnicodeString> groups;
    for (const auto& m : matches) {
        out.append(text, cursor, m.whole().start - cursor);
        groups.clear();
        for (size_t g = 0; g < m.groups.size(); ++g)
            groups.push_back(groupText(text, m, g));
        out.append(callback(groups));
        cursor = m.whole().end;
    }
    out.append(text, cursor, text.length() - cursor);
    return out;
}

UnicodeString replaceGroups(const UnicodeString& text, const UnicodeString& pattern, uint32_t options,
                            const GroupsCallback& callback) {
    const auto regex = Regex::compile(pattern, options);
    return regex ? replaceGroups(text, *regex, callback) : text;
}

UnicodeString replaceFn(const UnicodeString& text, const UnicodeString& pattern, uint32_t options,
                        const MatchCallback& callback) {
    return replaceGroups(text, pattern, options,
                         [&](const std::vector<UnicodeString>& groups) { return callback(groups[0]); });
}

bool contains(const UnicodeString& text, const UnicodeString& pattern, uint32_t options) {
    const auto regex = Regex::compile(pattern, options);
    return regex && regex->matchesAnywhere(text);
}

} // namespace quorvel::rx
