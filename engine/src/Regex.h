// The regex facade every pass uses: ICU regular expressions with the engine's option bits, a template
// expander of our own, escaping, and a match time limit.
//
// ICU's own replacement syntax differs from the engine's templates (a lone "$" is an error there and
// the output is cut short), so templates are expanded here. The engine's option bits are not ICU's
// flag values (the engine's case-insensitive bit 1 is ICU's UREGEX_UNIX_LINES), so they are mapped.
// A match that runs past the time limit leaves the text unchanged: a pass must never hang.
#pragma once

#include "Unicode.h"

#include <unicode/regex.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::rx {

using icu::UnicodeString;

// The engine's option bits.
enum Option : uint32_t {
    caseInsensitive = 1,
    allowCommentsAndWhitespace = 2,
    ignoreMetacharacters = 4,
    dotMatchesLineSeparators = 8,
    anchorsMatchLines = 16,
    useUnixLineSeparators = 32,
    useUnicodeWordBoundaries = 64,
};

// The time limit given to ICU's matcher, in its match-engine steps (roughly milliseconds).
inline constexpr int32_t kMatchTimeLimit = 2000;

struct Range {
    int32_t start = -1; // UTF-16 offset; -1 when the group did not take part
    int32_t end = -1;
    bool present() const { return start >= 0; }
    int32_t length() const { return end - start; }
};

// One match: groups[0] is the whole match, groups[i] capture group i.
struct Match {
    std::vector<Range> groups;
    const Range& whole() const { return groups[0]; }
};

// A compiled pattern. Immutable after compilation and safe to share between threads.
class Regex {
public:
    // Null when the pattern does not compile. Compiled patterns are cached process-wide.
    static std::shared_ptr<const Regex> compile(const UnicodeString& pattern, uint32_t options = 0);

    int32_t groupCount() const;

    // Every match of one left-to-right scan over the whole text. False when the matcher gave up
    // (time limit, stack limit); `out` is then unusable and the caller leaves the text as it was.
    bool findAll(const UnicodeString& text, std::vector<Match>& out) const;
    // The same within each of the given ranges (in order, not overlapping), each scanned as that part
    // of the whole text: look-behind and word boundaries see past the range's ends.
    bool findAllIn(const UnicodeString& text, const std::vector<Range>& ranges,
                   std::vector<Match>& out) const;
    // The first match, if any (a time-out counts as no match).
    std::optional<Match> firstMatch(const UnicodeString& text, int32_t from = 0) const;
    bool matchesAnywhere(const UnicodeString& text) const { return firstMatch(text).has_value(); }
    // Does the pattern match the whole text?
    bool matchesWhole(const UnicodeString& text) const;
    int64_t count(const UnicodeString& text) const;

    // Replace every match by the expanded template; the text unchanged on time-out.
    UnicodeString replaceAll(const UnicodeString& text, const UnicodeString& templ) const;

    // The number of a named group, or -1 when the pattern has no group of that name.
    int32_t groupNumber(const UnicodeString& name) const;

    explicit Regex(std::unique_ptr<icu::RegexPattern> pattern);
    ~Regex();

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

// Expand a template for one match: "$n" is group n (the number takes as many digits as the pattern's
// highest group needs), a "$" without a digit is literal, a backslash makes the next character literal.
UnicodeString expandTemplate(const UnicodeString& templ, const UnicodeString& text, const Match& match);

// Text with every pattern metacharacter preceded by a backslash.
UnicodeString escapePattern(const UnicodeString& text);
// Text with every "$" and backslash preceded by a backslash.
UnicodeString escapeTemplate(const UnicodeString& text);

// Template replacement of all matches: the pattern compiled with `options`; a pattern that does not
// compile, or a match that times out, leaves the text unchanged.
UnicodeString replace(const UnicodeString& text, const UnicodeString& pattern, const UnicodeString& templ,
                      uint32_t options = 0);

using GroupsCallback = std::function<UnicodeString(const std::vector<UnicodeString>& groups)>;
using MatchCallback = std::function<UnicodeString(const UnicodeString& match)>;

// Each match replaced by the callback's result (inserted literally). Callbacks run once per match,
// in order; the output is not scanned again.
UnicodeString replaceGroups(const UnicodeString& text, const UnicodeString& pattern, uint32_t options,
                            const GroupsCallback& callback);
UnicodeString replaceFn(const UnicodeString& text, const UnicodeString& pattern, uint32_t options,
                        const MatchCallback& callback);

// The same over a compiled pattern (callers that reuse one pattern keep it).
UnicodeString replaceGroups(const UnicodeString& text, const Regex& regex, const GroupsCallback& callback);

// Does the pattern match anywhere? False when it does not compile.
bool contains(const UnicodeString& text, const UnicodeString& pattern, uint32_t options = 0);

// The text of a group, empty when it did not take part.
UnicodeString groupText(const UnicodeString& text, const Match& match, size_t group);

} // namespace quorvel::rx
