/*
 * Decides Qt's platform in two steps: probeDisplayOffer gathers facts from the plugin folders, the
 * compositor and the X server, and chooseQtPlatform weighs them against the environment without
 * touching the system. Each display system is first reduced to a problem text, where empty means
 * it can be used. Those texts then serve both as the conditions and as the wording of notes and
 * errors.
 */
#include "quorvel/platform/session/QtPlatformChoice.h"

#include "quorvel/platform/session/DesktopSession.h"
#include "quorvel/platform/wayland/CompositorProbe.h"
#include "quorvel/platform/x11/XDisplayProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace quorvel::session {

namespace {

const QString kWayland = QStringLiteral("wayland");
const QString kXcb = QStringLiteral("xcb");

// Why Wayland cannot serve, or empty.
QString waylandProblem(const DisplayOffer& offer) {
    // The missing plugin is reported first, since without it a reachable compositor is of no use
    // to Qt.
    if (!offer.waylandPlugin)
        return QStringLiteral("Qt's Wayland platform is not installed (Debian: qt6-wayland)");
    return offer.waylandReachable ? QString() : offer.waylandWhy;
}

QString xProblem(const DisplayOffer& offer) {
    if (!offer.xcbPlugin) return QStringLiteral("Qt's X11 platform is not installed (Debian: libqt6gui6)");
    return offer.xReachable ? QString() : offer.xWhy;
}

// Leaves platform empty, which callers take as the sign that nothing can open; several problems
// are joined with "; ".
QtPlatformChoice none(const QStringList& problems) {
    return {.error = QStringLiteral("no display Qt can open: %1. Start Quorvel from a desktop session.")
                         .arg(problems.join(QStringLiteral("; ")))};
}

// Any platform plugin file of that name's family in Qt's plugin folders (QT_PLUGIN_PATH included).
bool pluginInstalled(const QString& family) {
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        const QDir platforms(folder + QStringLiteral("/platforms"));
        // For "wayland" the filter is libqwayland*.so, so one file with that prefix is enough,
        // whatever follows it.
        if (!platforms.entryList({QStringLiteral("libq%1*.so").arg(family)}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

} // namespace

QtPlatformChoice chooseQtPlatform(const QProcessEnvironment& environment, const DisplayOffer& offer) {
    const QString wanted = environment.value(QStringLiteral("QT_QPA_PLATFORM")).trimmed();
    const QString wayland = waylandProblem(offer);
    const QString x = xProblem(offer);
    if (!wanted.isEmpty()) {
        // Only a single platform of the two is checked; lists and other platforms are Qt's to judge.
        const QString family = wanted.section(QLatin1Char(':'), 0, 0);
        // Options after a colon are cut off first, and the prefix test also covers names such as
        // "wayland-egl". A value with a semicolon, such as "wayland;xcb", skips both checks and is
        // returned as it stands.
        if (family.startsWith(kWayland) && !wanted.contains(QLatin1Char(';')) && !wayland.isEmpty())
            return none({wayland});
        if (family == kXcb && !wanted.contains(QLatin1Char(';')) && !x.isEmpty()) return none({x});
        return {.platform = wanted};
    }
    // Passing "automatic" keeps the desktopBackend setting out of this: only the session's
    // variables decide where the windows run.
    if (chooseDesktopSession(QStringLiteral("automatic"), environment) == DesktopSession::wayland) {
        if (wayland.isEmpty() && offer.layerShell) return {.platform = kWayland};
        // The order matters from here: each test relies on the earlier ones having failed, so
        // Wayland is known to lack the layer shell at this point.
        if (wayland.isEmpty() && x.isEmpty())
            return {.platform = kXcb,
                    .note = QStringLiteral(
                        "this compositor has no layer shell: the windows run through XWayland, "
                        "where the pill can stay above the others")};
        if (wayland.isEmpty())
            return {.platform = kWayland,
                    .note =
                        QStringLiteral("this compositor has no layer shell and there is no XWayland (%1): "
                                       "the pill is an ordinary window")
                            .arg(x)};
        // Here Wayland itself has a problem, and its text becomes the start of the note.
        if (x.isEmpty())
            return {.platform = kXcb,
                    .note = QStringLiteral("%1: the windows run through XWayland").arg(wayland)};
        return none({wayland, x});
    }
    if (x.isEmpty()) return {.platform = kXcb};
    // An X11 choice with WAYLAND_DISPLAY set means XDG_SESSION_TYPE said x11. Without that
    // variable Wayland is not tried, even if a compositor answered the probe, and the error names
    // only the X problem.
    if (wayland.isEmpty() && !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return {.platform = kWayland, .note = QStringLiteral("%1: the windows run on Wayland").arg(x)};
    return none({x});
}

DisplayOffer probeDisplayOffer() {
    DisplayOffer offer;
    offer.waylandPlugin = pluginInstalled(kWayland);
    offer.xcbPlugin = pluginInstalled(kXcb);
    const wayland::CompositorProbe compositor = wayland::probeCompositor();
    offer.waylandReachable = compositor.reachable;
    offer.layerShell = compositor.layerShell;
    offer.waylandWhy = compositor.why;
    // canOpenDisplay gets xWhy to fill in, and xProblem passes that text on when the display is
    // not reachable.
    offer.xReachable = x11::canOpenDisplay(&offer.xWhy);
    return offer;
}

} // namespace quorvel::session
