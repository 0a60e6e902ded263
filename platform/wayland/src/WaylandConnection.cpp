#include "WaylandConnection.h"

#include "WaylandLogging.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace quorvel::wayland {
namespace {

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    (*static_cast<WaylandConnection::GlobalHandler*>(data))(registry, name, interface, version);
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener registryListener{global, globalRemove};

} // namespace

WaylandConnection::WaylandConnection(GlobalHandler onGlobal, QObject* parent)
    : QObject(parent), onGlobal_(std::move(onGlobal)) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        qCInfo(lcWayland) << "No Wayland compositor answers at" << qgetenv("WAYLAND_DISPLAY");
        return;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, &onGlobal_);
    // The globals arrive as events like any other.
    wl_display_flush(display_);
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
}

WaylandConnection::~WaylandConnection() {
    if (!display_) return;
    wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

void WaylandConnection::flush() {
    if (display_ && wl_display_flush(display_) < 0 && errno != EAGAIN) fail("writing");
}

bool WaylandConnection::roundtrip() {
    if (display_ && wl_display_roundtrip(display_) < 0) fail("waiting for it");
    return display_ != nullptr;
}

void WaylandConnection::readEvents() {
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return fail("dispatching");
    }
    if (wl_display_read_events(display_) < 0 && errno != EAGAIN) return fail("reading");
    if (wl_display_dispatch_pending(display_) < 0) return fail("dispatching");
    flush();
}

void WaylandConnection::fail(const char* while_) {
    qCWarning(lcWayland).nospace() << "Lost the connection to the Wayland compositor while " << while_ << ": "
                                   << std::strerror(wl_display_get_error(display_));
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    // The owner drops its proxies first; requests on a broken connection are not sent.
    emit lost();
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    display_ = nullptr;
    registry_ = nullptr;
}

} // namespace quorvel::wayland
