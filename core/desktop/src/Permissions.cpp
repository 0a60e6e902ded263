/*
 * Turns a permission into its text by array index, so the names must keep the enum's order.
 */
#include "quorvel/core/desktop/Permissions.h"

namespace quorvel {

QString Permissions::rawValue(Permission permission) {
    static const char16_t* const names[] = {u"microphone", u"accessibility", u"inputMonitoring"};
    return QString::fromUtf16(names[static_cast<int>(permission)]);
}

} // namespace quorvel
