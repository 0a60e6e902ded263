#include "WaylandConnection.h"

#include "WaylandLogging.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>

namespace quorvel::wayland {

WaylandConnection::WaylandConnection(GlobalHandler onGlobal, GlobalRemovedHandler onGlobalRemoved,
                                     QObject* parent)
    : QObject(parent), onGlobal_(std::move(onGlobal)), onGlobalRemoved_(std::move(onGlobalRemoved)) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        qCInfo(lcWayland) << "No Wayland compositor answers at" << qgetenv("WAYLAND_DISPLAY");
        return;
    }
    static constexpr wl_registry_listener registryListener{
        .global =
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
                auto* self = static_cast<WaylandConnection*>(data);
                if (self->onGlobal_) self->onGlobal_(registry, name, interface, version);
            },
        .global_remove =
            [](void* data, wl_registry*, std::uint32_t name) {
                auto* self = static_cast<WaylandConnection*>(data);
                if (self->onGlobalRemoved_) self->onGlobalRemoved_(name);
            },
    };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, this);
    // The globals arrive as events like any other.
    wl_display_flush(display_);
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    // Events a round trip read but left queued are handled, and requests sent, before Qt waits.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &WaylandConnection::dispatchPending);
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

bool WaylandConnection::awaitFirstAnswer() {
    if (std::exchange(firstAnswered_, true)) return display_ != nullptr;
    const QDeadlineTimer deadline(firstAnswerWaitMs);
    return syncBefore(deadline) && syncBefore(deadline);
}

bool WaylandConnection::syncBefore(const QDeadlineTimer& deadline) {
    if (!display_) return false;
    static constexpr wl_callback_listener syncListener{
        .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
    };
    bool answered = false;
    wl_callback* sync = wl_display_sync(display_);
    wl_callback_add_listener(sync, &syncListener, &answered);
    const bool outer = std::exchange(dispatching_, true);
    const char* failed = nullptr;
    while (!answered && !failed) {
        if (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) failed = "dispatching";
            continue;
        }
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            failed = "writing";
            break;
        }
        pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(deadline.remainingTime()));
        if (ready <= 0) {
            wl_display_cancel_read(display_);
            if (ready < 0 && errno == EINTR) continue;
            break; // the deadline passed
        }
        if (wl_display_read_events(display_) < 0 && errno != EAGAIN)
            failed = "reading";
        else if (wl_display_dispatch_pending(display_) < 0)
            failed = "dispatching";
    }
    // Its listener points here: the proxy goes before this frame does.
    wl_callback_destroy(sync);
    dispatching_ = outer;
    if (failed) fail(failed);
    if (!outer) reportDeferredFailure();
    if (display_) flush(); // what the handlers asked for
    return answered && display_ != nullptr;
}

void WaylandConnection::readEvents() {
    if (!display_ || dispatching_) return;
    dispatching_ = true;
    const char* failed = nullptr;
    while (!failed && wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) failed = "dispatching";
    }
    if (!failed && wl_display_read_events(display_) < 0 && errno != EAGAIN) failed = "reading";
    if (!failed && wl_display_dispatch_pending(display_) < 0) failed = "dispatching";
    endDispatch(failed);
}

void WaylandConnection::dispatchPending() {
    if (!display_ || dispatching_) return;
    dispatching_ = true;
    endDispatch(wl_display_dispatch_pending(display_) < 0 ? "dispatching" : nullptr);
}

void WaylandConnection::endDispatch(const char* failed) {
    dispatching_ = false;
    if (failed) return fail(failed);
    if (reportDeferredFailure()) return;
    flush(); // what the handlers asked for
}

bool WaylandConnection::reportDeferredFailure() {
    if (!deferredFailure_) return false;
    fail(std::exchange(deferredFailure_, nullptr));
    return true;
}

void WaylandConnection::fail(const char* while_) {
    // From inside an event handler (a request that could not be sent) the display is still being
    // dispatched from: it goes, and the owner hears of it, once dispatching is over.
    if (dispatching_) {
        if (!deferredFailure_) deferredFailure_ = while_;
        return;
    }
    deferredFailure_ = nullptr;
    if (!display_) return;
    // A compositor that went away reads as the end of the stream: no error code.
    const int code = wl_display_get_error(display_);
    qCWarning(lcWayland).nospace() << "Lost the connection to the Wayland compositor while " << while_ << ": "
                                   << (code ? std::strerror(code) : "it closed the connection");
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
