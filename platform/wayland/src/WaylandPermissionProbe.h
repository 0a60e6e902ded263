// The permissions on a Wayland session: Accessibility is keystrokes (the RemoteDesktop portal's
// consent, or write access to /dev/uinput); Input Monitoring is the global keys (the shortcuts bound
// through the portal, or read access to the input devices). The instructions are the steps the user
// takes on this desktop.
#pragma once

#include "quorvel/core/audio/RecorderError.h"
#include "quorvel/core/desktop/Permissions.h"

#include <functional>

namespace quorvel::wayland {

class WaylandPermissionProbe final : public PermissionProbe {
public:
    struct Answers {
        std::function<MicrophoneAccess()> microphone; // none: granted
        std::function<bool()> keysGranted;
        std::function<bool()> keysOffered; // the desktop has the RemoteDesktop portal
        std::function<bool()> inputGranted;
        std::function<bool()> inputOffered; // the desktop has the GlobalShortcuts portal
    };
    explicit WaylandPermissionProbe(Answers answers) : answers_(std::move(answers)) {}

    bool isGranted(Permission permission) override;
    QString instructions(Permission permission) const override;
    // Where the desktop has the portal that asks for it.
    bool canRequest(Permission permission) const override;

private:
    Answers answers_;
};

} // namespace quorvel::wayland
