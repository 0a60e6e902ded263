#include "quorvel/wayland/DesktopBackends.h"

#include "WaylandLogging.h"
#include "quorvel/desktop/X11Desktop.h"
#include "quorvel/wayland/WaylandDesktop.h"

namespace quorvel::desktop {

DesktopSession chooseDesktopSession(const QString& setting, const QProcessEnvironment& environment) {
    const QString forced = setting.trimmed().toLower();
    if (forced == QLatin1StringView("x11")) return DesktopSession::x11;
    if (forced == QLatin1StringView("wayland")) return DesktopSession::wayland;
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    if (type == QLatin1StringView("wayland")) return DesktopSession::wayland;
    if (type == QLatin1StringView("x11")) return DesktopSession::x11;
    return environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ? DesktopSession::x11
                                                                          : DesktopSession::wayland;
}

std::unique_ptr<DesktopIntegration> createDesktopIntegration(const QString& setting,
                                                             std::function<MicrophoneAccess()> microphone) {
    if (chooseDesktopSession(setting) == DesktopSession::wayland) {
        qCInfo(wayland::lcWayland) << "Desktop backend: Wayland";
        wayland::WaylandDesktopOptions options;
        options.microphone = std::move(microphone);
        return std::make_unique<wayland::WaylandDesktop>(std::move(options));
    }
    qCInfo(wayland::lcWayland) << "Desktop backend: X11";
    return std::make_unique<X11Desktop>(QString(), std::move(microphone));
}

} // namespace quorvel::desktop
