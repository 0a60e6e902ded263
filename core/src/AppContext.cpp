#include "quorvel/core/AppContext.h"

using namespace Qt::StringLiterals;

namespace quorvel {

AppContext AppContext::unknown() {
    return {u"unknown"_s, u"Unknown"_s, QString()};
}

size_t qHash(const AppContext& context, size_t seed) noexcept {
    return qHashMulti(seed, context.bundleID, context.appName, context.windowTitle);
}

} // namespace quorvel
