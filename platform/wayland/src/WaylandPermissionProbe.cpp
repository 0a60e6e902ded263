/*
 * Turns the callbacks in Answers into a yes or no and into the text that guides the user. Nothing
 * is cached: a call asks the callbacks it needs again, so a change shows at the next call. A
 * callback that is not set counts as no, except the microphone's. The three switches treat each
 * permission on its own, and none depends on another's result.
 */
#include "WaylandPermissionProbe.h"

namespace quorvel::wayland {
namespace {

// The virtual keyboard needs the device rule, which grants it to the user of the session in front.
const QString ruleSteps = QStringLiteral(
    "Or let quorvel type through a virtual keyboard: install quorvel's device rule, in a terminal:\n"
    "sudo make install-udev-rule   (in quorvel's source folder; it installs "
    "/etc/udev/rules.d/70-quorvel-uinput.rules)");
// Reading the keyboards needs the "input" group, which can read every keyboard of the machine: the user
// is told so before joining it.
const QString groupSteps = QStringLiteral(
    "Or let quorvel read the keyboards directly: add yourself to the \"input\" group, in a terminal:\n"
    "sudo usermod -aG input $USER\n"
    "then log out and back in. Members of \"input\" can read every keystroke of the machine.");

} // namespace

bool WaylandPermissionProbe::isGranted(Permission permission) {
    switch (permission) {
    case Permission::microphone:
        // With a callback set, only the exact value granted passes; other microphone states count
        // as not granted.
        return !answers_.microphone || answers_.microphone() == MicrophoneAccess::granted;
    case Permission::accessibility:
        // The callback is tested first, since calling an empty std::function throws.
        return answers_.keysGranted && answers_.keysGranted();
    case Permission::inputMonitoring:
        return answers_.inputGranted && answers_.inputGranted();
    }
    return false;
}

// Follows what the desktop offers, not what was granted: it stays true after consent while the
// offer lasts.
bool WaylandPermissionProbe::canRequest(Permission permission) const {
    switch (permission) {
    case Permission::microphone:
        return false;
    case Permission::accessibility:
        return answers_.keysOffered && answers_.keysOffered();
    case Permission::inputMonitoring:
        return answers_.inputOffered && answers_.inputOffered();
    }
    return false;
}

// For keys and input, the portal's part comes first and the manual steps follow in either case, so
// a user without a portal still gets a way.
QString WaylandPermissionProbe::instructions(Permission permission) const {
    switch (permission) {
    case Permission::microphone: {
        const QString message =
            answers_.microphone ? microphoneAccessMessage(answers_.microphone()) : QString();
        // An empty message, from no callback or from a state without one, falls back to the
        // general advice.
        return !message.isEmpty()
                   ? message
                   : QStringLiteral("Connect a microphone and check that Settings → Sound lists it "
                                    "as an input device.");
    }
    case Permission::accessibility: {
        // Both texts end in a space because the steps are appended directly.
        const QString portal =
            answers_.keysOffered && answers_.keysOffered()
                ? QStringLiteral("quorvel types into other applications through the desktop's "
                                 "remote-control permission. Choose Allow in the dialog \"Remote "
                                 "desktop\" / \"Remote control\" that asks for the keyboard (it "
                                 "comes once; quorvel asks again from its permissions step). ")
                : QStringLiteral("This desktop has no remote-control portal for typing into other "
                                 "applications. ");
        return portal + ruleSteps;
    }
    case Permission::inputMonitoring: {
        const QString portal =
            answers_.inputOffered && answers_.inputOffered()
                ? QStringLiteral("quorvel hears the push-to-talk key through the desktop's global "
                                 "shortcuts. Confirm the shortcut \"Push to talk\" in the dialog "
                                 "the desktop shows (you may give it another key there; the "
                                 "desktop's keyboard settings list it under quorvel). ")
                : QStringLiteral("This desktop has no global-shortcuts portal. ");
        return portal + groupSteps;
    }
    }
    // Reached only by a value outside the enumerators handled above.
    return {};
}

} // namespace quorvel::wayland
