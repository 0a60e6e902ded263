#include "quorvel/core/desktop/AppContext.h"

#include <ostream>

using namespace Qt::StringLiterals;

namespace quorvel {

AppContext AppContext::unknown() {
    return {u"unknown"_s, u"Unknown"_s, QString()};
}

size_t qHash(const AppContext& context, size_t seed) noexcept {
    return qHashMulti(seed, context.bundleID, context.appName, context.windowTitle);
}

void PrintTo(const AppContext& context, std::ostream* os) {
    *os << '{' << context.bundleID.toStdString() << ", " << context.appName.toStdString() << ", "
        << context.windowTitle.toStdString() << '}';
}

} // namespace quorvel
