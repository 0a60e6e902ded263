// A Wayland connection of our own to the session's compositor (WAYLAND_DISPLAY), whatever platform Qt
// itself runs on (XWayland included). Its events are read as they arrive, on this object's thread,
// through a socket notifier: nothing waits for the compositor but awaitFirstAnswer(), within its bound. Event
// handlers run one pass at a time, never from inside another, and whatever the owner asked for is
// sent at the latest before the thread waits for events again.
#pragma once

#include <QDeadlineTimer>
#include <QObject>

#include <cstdint>
#include <functional>

class QSocketNotifier;
struct wl_display;
struct wl_registry;

namespace quorvel::wayland {

class WaylandConnection final : public QObject {
    Q_OBJECT
public:
    // Called for each global the compositor announces, to bind the ones the owner speaks.
    using GlobalHandler =
        std::function<void(wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)>;
    // Called when a global goes away (an output unplugged, say).
    using GlobalRemovedHandler = std::function<void(std::uint32_t name)>;

    explicit WaylandConnection(GlobalHandler onGlobal, GlobalRemovedHandler onGlobalRemoved = {},
                               QObject* parent = nullptr);
    // The owner destroys its proxies first.
    ~WaylandConnection() override;

    // False without a compositor, and after the connection was lost.
    bool isConnected() const { return display_ != nullptr; }
    wl_display* display() const { return display_; }
    // Sends what the owner asked for.
    void flush();
    // The first time only: waits for the globals, then for the first word of the objects the owner bound
    // on them (two round trips), so that the first question is answered by the compositor itself. The
    // wait ends after firstAnswerWaitMs whatever the compositor does; the answer then comes with the events
    // as they arrive. False when the compositor did not answer in time or the connection is lost.
    bool awaitFirstAnswer();
    static constexpr int firstAnswerWaitMs = 2000;

signals:
    // The compositor went away; the owner drops its proxies (nothing is sent any more).
    void lost();

private:
    void readEvents();
    // Sends a sync request and dispatches until the compositor answers it or the deadline passes.
    bool syncBefore(const QDeadlineTimer& deadline);
    void dispatchPending();
    void fail(const char* while_);
    // After a dispatch: its failure (none: null), else one a handler met, else the handlers' requests sent.
    void endDispatch(const char* failed);
    // Reports a failure met while handlers ran; true when there was one.
    bool reportDeferredFailure();

    GlobalHandler onGlobal_;
    GlobalRemovedHandler onGlobalRemoved_;
    bool dispatching_ = false;
    bool firstAnswered_ = false;
    const char* deferredFailure_ = nullptr; // what failed while handlers ran
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quorvel::wayland
