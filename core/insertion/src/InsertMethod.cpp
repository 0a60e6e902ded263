/*
 * Converts an insert method to its stored text and back; both directions go through rawValue, so
 * each spelling stands once.
 */
#include "quorvel/core/insertion/InsertMethod.h"

#include "quorvel/core/base/RawValues.h"

using namespace Qt::StringLiterals;

namespace quorvel {

QString InsertMethods::rawValue(InsertMethod method) {
    return method == InsertMethod::paste ? u"Paste"_s : u"Type"_s;
}
std::optional<InsertMethod> InsertMethods::fromRaw(const QString& raw) {
    return fromRawValue(allCases, &rawValue, raw);
}

} // namespace quorvel
