/*
 * Converts app categories to their raw names and back, with rawValue as the one source of names.
 */
#include "quorvel/core/desktop/AppCategory.h"

#include "quorvel/core/base/RawValues.h"

namespace quorvel {

QString AppCategories::rawValue(AppCategory category) {
    // Indexed by the category's numeric value, so the names must keep the enumerators' order.
    static const char16_t* const names[] = {u"Messages & chat", u"Mail", u"Docs & notes", u"Social"};
    return QString::fromUtf16(names[static_cast<int>(category)]);
}
std::optional<AppCategory> AppCategories::fromRaw(const QString& raw) {
    return fromRawValue(allCases, &rawValue, raw);
}

} // namespace quorvel
