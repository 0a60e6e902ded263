#include "quorvel/engine/RegexUtil.h"

#include "Regex.h"

namespace quorvel::RegexUtil {

using uni::fromUtf8;
using uni::toUtf8;

std::string replaceGroups(const std::string& text, const std::string& pattern, uint32_t options,
                          const std::function<std::string(const std::vector<std::string>&)>& callback) {
    std::vector<std::string> groups;
    return toUtf8(rx::replaceGroups(fromUtf8(text), fromUtf8(pattern), options,
                                    [&](const std::vector<icu::UnicodeString>& g) {
                                        groups.clear();
                                        for (const auto& s : g)
                                            groups.push_back(toUtf8(s));
                                        return fromUtf8(callback(groups));
                                    }));
}

std::string replaceFn(const std::string& text, const std::string& pattern, uint32_t options,
                      const std::function<std::string(const std::string&)>& callback) {
    return toUtf8(rx::replaceFn(fromUtf8(text), fromUtf8(pattern), options,
                                [&](const icu::UnicodeString& m) { return fromUtf8(callback(toUtf8(m))); }));
}

} // namespace quorvel::RegexUtil
