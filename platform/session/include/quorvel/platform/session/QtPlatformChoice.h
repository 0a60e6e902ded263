// Which of Qt's platforms the application's windows run on, chosen before QApplication exists: Qt's own
// choice aborts when the display it picks cannot be opened, and falls back to XWayland silently.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace quorvel::session {

// What this computer and session offer Qt.
struct DisplayOffer {
    bool waylandPlugin = false; // Qt's Wayland platform is installed
    bool xcbPlugin = false;     // Qt's X11 platform is installed
    bool waylandReachable = false;
    bool layerShell = false; // the compositor has the layer shell (the pill's overlay)
    QString waylandWhy;      // why the compositor is not reachable
    bool xReachable = false;
    QString xWhy; // why the X display is not reachable
};

struct QtPlatformChoice {
    QString platform; // "wayland", "xcb", or QT_QPA_PLATFORM as the user set it; empty: none usable
    QString note;     // said once in the log where the choice needs a reason
    QString error;    // with no platform: what is missing, for the user
};

// The user's QT_QPA_PLATFORM is kept (and refused when it names a platform that cannot open here); else
// the session's own: Wayland where the compositor has the layer shell, XWayland where it has not (the
// pill can stay above other windows only there), whichever of the two opens when the other cannot.
QtPlatformChoice chooseQtPlatform(const QProcessEnvironment& environment, const DisplayOffer& offer);

// Asks the installed plugins, the compositor and the X server.
DisplayOffer probeDisplayOffer();

} // namespace quorvel::session
