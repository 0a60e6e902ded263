// The system permissions dictation needs, and the probe through which a desktop backend answers
// whether each is granted now.
#pragma once

#include <QString>

#include <array>

namespace quorvel {

enum class Permission { microphone, accessibility, inputMonitoring };

namespace Permissions {
inline constexpr std::array allCases{Permission::microphone, Permission::accessibility,
                                     Permission::inputMonitoring};
QString rawValue(Permission permission); // the case name; also its identifier
} // namespace Permissions

class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;
    // Asks the desktop now; never prompts. Must be cheap: the permissions monitor polls it.
    virtual bool isGranted(Permission permission) = 0;
    // What the user does on this desktop to grant it: shown where another system would open its
    // settings pane.
    virtual QString instructions(Permission permission) const = 0;
    // Whether the desktop has a way to ask the user for it (a consent dialog, or a switch it can flip
    // itself); DesktopIntegration::requestAccess() asks.
    virtual bool canRequest(Permission) const { return false; }
};

} // namespace quorvel
