#include "quorvel/platform/wayland/CompositorProbe.h"

#include "wlr-layer-shell-client-protocol.h"

#include <wayland-client.h>

#include <cstring>

namespace quorvel::wayland {

CompositorProbe probeCompositor() {
    CompositorProbe probe;
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        probe.why = QStringLiteral("the Wayland display %1 cannot be reached").arg(name);
        return probe;
    }
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{
        .global =
            [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
                if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
                    static_cast<CompositorProbe*>(data)->layerShell = true;
            },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, &probe);
    probe.reachable = wl_display_roundtrip(display) >= 0;
    if (!probe.reachable) probe.why = QStringLiteral("the Wayland display %1 did not answer").arg(name);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return probe;
}

} // namespace quorvel::wayland
