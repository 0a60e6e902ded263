/*
 * Turns the backend setting and two session variables into one DesktopSession, then builds the
 * matching backend. createDesktopIntegration leaves the environment at its default, so the choice
 * there follows this process's own variables. The chosen branch logs its name and takes over the
 * microphone callback.
 */
#include "quorvel/platform/session/DesktopSession.h"

#include "quorvel/platform/wayland/WaylandDesktop.h"
#include "quorvel/platform/x11/X11Desktop.h"

#include <QLoggingCategory>

namespace quorvel::session {

Q_LOGGING_CATEGORY(lcSession, "quorvel.session")

DesktopSession chooseDesktopSession(const QString& setting, const QProcessEnvironment& environment) {
    // Trimming and lowercasing let " Wayland " force Wayland; an empty or unknown setting matches
    // neither test and falls through to the session's variables.
    const QString forced = setting.trimmed().toLower();
    if (forced == QLatin1StringView("x11")) return DesktopSession::x11;
    if (forced == QLatin1StringView("wayland")) return DesktopSession::wayland;
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    if (type == QLatin1StringView("wayland")) return DesktopSession::wayland;
    // Must return before WAYLAND_DISPLAY is read: a session of type x11 with WAYLAND_DISPLAY set
    // would otherwise count as Wayland.
    if (type == QLatin1StringView("x11")) return DesktopSession::x11;
    // Reached when the type is unset or something else, such as "tty"; an empty WAYLAND_DISPLAY
    // counts as unset.
    return environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ? DesktopSession::x11
                                                                          : DesktopSession::wayland;
}

std::unique_ptr<DesktopIntegration> createDesktopIntegration(const QString& setting,
                                                             std::function<MicrophoneAccess()> microphone) {
    if (chooseDesktopSession(setting) == DesktopSession::wayland) {
        qCInfo(lcSession) << "Desktop backend: Wayland";
        wayland::WaylandDesktopOptions options;
        options.microphone = std::move(microphone);
        return std::make_unique<wayland::WaylandDesktop>(std::move(options));
    }
    qCInfo(lcSession) << "Desktop backend: X11";
    return std::make_unique<x11::X11Desktop>(QString(), std::move(microphone));
}

} // namespace quorvel::session
