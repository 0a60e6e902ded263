/*
 * Teaches Qt's D-Bus layer to write and read the shortcut structure, and unpacks lists of
 * shortcuts from variants. Both stream operators have to take the fields in the same order.
 */
#include "PortalTypes.h"

#include <QDBusMetaType>

namespace quorvel::wayland {

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void registerPortalTypes() {
    // A static's initialiser runs once, so later calls cost only a check.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
        return true;
    }();
    (void)registered;
}

PortalShortcuts portalShortcuts(const QVariant& value) {
    registerPortalTypes();
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<PortalShortcuts>(value.value<QDBusArgument>());
    // Reached by a list that was never marshalled; another type gives an empty list.
    return value.value<PortalShortcuts>();
}

} // namespace quorvel::wayland
