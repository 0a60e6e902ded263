// What the session's Wayland compositor offers, asked before any window exists: whether it answers at
// all, and whether it has the layer shell the pill's overlay needs. Used to pick Qt's platform.
#pragma once

#include <QString>

namespace quorvel::wayland {

struct CompositorProbe {
    bool reachable = false;
    bool layerShell = false;
    QString why; // when not reachable: what failed, naming the display
};

// Connects to WAYLAND_DISPLAY (or the default socket), reads the globals once and disconnects.
CompositorProbe probeCompositor();

} // namespace quorvel::wayland
