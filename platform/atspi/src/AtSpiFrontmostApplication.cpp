#include "quorvel/platform/atspi/AtSpiFrontmostApplication.h"

#include "AtSpiApplications.h"
#include "AtSpiBus.h"
#include "AtSpiLogging.h"
#include "FocusTracker.h"
#include "quorvel/core/base/SerialWorker.h"

#include <QDBusMessage>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <set>

using namespace Qt::StringLiterals;

namespace quorvel::atspi {
namespace {

constexpr int activeSearchBudget = 400; // top-levels looked at when no event was seen
constexpr int maxDepth = 64;            // from a focused object up to its top-level
// A program that cannot yet say who it is, asked again within a take's bound, and in the background
// for a while after its focus changed.
constexpr int identityRetries = 3;
constexpr unsigned long identityRetryMs = 15;
constexpr int maxUnnamedRetries = 20;
constexpr std::chrono::milliseconds unnamedRetryPause{50};
// A call left unanswered marks the bus slow for this long.
constexpr std::chrono::milliseconds slowFor{5000};

// The programs' events on one connection to the bus, received on the thread that owns the tracker.
// Which program sent one is the bus's word (the message's sender), never the event's own. Each
// connection has a receiver of its own, so that events of one that has gone (still queued when the bus
// restarted) are told apart and dropped.
class FocusEvents final : public QObject {
    Q_OBJECT
public:
    // `current`: whether this receiver's connection is still the one followed, asked ahead of every
    // event; `gone`: a program left the bus.
    FocusEvents(FocusTracker& tracker, std::function<bool()> current,
                std::function<void(const QString&)> gone)
        : tracker_(tracker), current_(std::move(current)), gone_(std::move(gone)) {}

public slots:
    // window:activate and window:deactivate, GTK 4 spelling them in lower case.
    void window(const QDBusMessage& message) {
        if (!current_()) return;
        const Ref object{message.service(), message.path()};
        if (!object.isValid()) return;
        const QString member = message.member().toLower();
        if (member == u"activate"_s) tracker_.activated(object);
        if (member == u"deactivate"_s) tracker_.deactivated(object);
    }
    void state(const QDBusMessage& message) {
        if (!current_()) return;
        const QVariantList arguments = message.arguments();
        const Ref object{message.service(), message.path()};
        if (arguments.size() < 2 || !object.isValid()) return;
        const QString kind = arguments[0].toString();
        const bool on = arguments[1].toInt() == 1;
        if (kind == u"active"_s) on ? tracker_.activated(object) : tracker_.deactivated(object);
        if (kind == u"focused"_s && on) tracker_.focused(object);
    }
    void owner(const QString& name, const QString&, const QString& newOwner) {
        if (!current_()) return;
        if (newOwner.isEmpty() && name.startsWith(u':')) gone_(name);
    }

private:
    FocusTracker& tracker_;
    std::function<bool()> current_;
    std::function<void(const QString&)> gone_;
};

// Which program and top-level a context was read for.
QString keyOf(const FocusTracker::Focus& focus) {
    return focus.application + u' ' + (focus.topLevel ? focus.topLevel->path : QString());
}

} // namespace

struct AtSpiFrontmostApplication::State {
    explicit State(QStringList desktopFolders) : identities(std::move(desktopFolders)) {}

    // Worker thread only.
    ApplicationIdentities identities;
    std::set<QString> logged;

    // Shared with the owner's thread.
    BusWatch watch;
    std::atomic<bool> connected{false};
    std::atomic<std::uint64_t> connections{0}; // made so far; the owner's thread follows them
    std::atomic<std::uint64_t> lookUps{0};     // the latest top-level look-up asked for
    std::atomic<bool> refreshPosted{false};
    // Makes the receiver of a connection's events, on the owner's thread (set before the first job).
    std::function<std::unique_ptr<QObject>(std::uint64_t connection)> makeReceiver;
    // Each connection's receiver, living on the owner's thread, which deletes those of gone ones.
    std::mutex receiversMutex;
    std::vector<std::pair<std::uint64_t, std::unique_ptr<QObject>>> receivers;
    std::mutex mutex;
    std::optional<std::pair<QString, AppContext>> lastContext; // of the focus whose key it carries
    FocusTracker::Focus latest; // the focus as the owner last saw it, for refreshes

    // Worker thread only; after `watch`, which it uses.
    BusLink link{[this](Bus& bus) { followEvents(bus); }, &watch};

    // Said once, where a take met it: the background reads meet the moments between two windows.
    void logOnce(const QString& line, bool forTake) {
        if (forTake && logged.insert(line).second) qCInfo(lcAtSpi).noquote() << line;
    }

    // The connected bus, none where it is off or does not answer.
    Bus* ensureBus() {
        Bus* bus = link.get();
        connected = bus != nullptr;
        return bus;
    }

    // A new connection. A new daemon (the bus restarted) numbers its programs afresh, and a program
    // that left meanwhile said nothing: what the old one said is dropped, here and (followConnection)
    // on the owner's thread before anything of the new one reaches it there.
    void followEvents(Bus& bus) {
        identities.forgetAll();
        const std::uint64_t number = ++connections;
        QObject* events = nullptr;
        {
            std::unique_ptr<QObject> receiver = makeReceiver(number);
            events = receiver.get();
            std::lock_guard lock(receiversMutex);
            receivers.emplace_back(number, std::move(receiver));
        }
        QDBusConnection& connection = bus.connection();
        for (const QString& member : {u"Activate"_s, u"Deactivate"_s, u"activate"_s, u"deactivate"_s}) {
            connection.connect(QString(), QString(), u"org.a11y.atspi.Event.Window"_s, member, events,
                               SLOT(window(QDBusMessage)));
        }
        // Only the two states wanted: programs send many others (showing, checked, ...).
        for (const QString& kind : {u"active"_s, u"focused"_s}) {
            connection.connect(QString(), QString(), u"org.a11y.atspi.Event.Object"_s, u"StateChanged"_s,
                               {kind}, QString(), events, SLOT(state(QDBusMessage)));
        }
        connection.connect(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s,
                           u"NameOwnerChanged"_s, events, SLOT(owner(QString, QString, QString)));
        // Programs send only the events someone registered for.
        for (const QString& event : {u"window:activate"_s, u"window:deactivate"_s,
                                     u"object:state-changed:active"_s, u"object:state-changed:focused"_s})
            bus.registerEvent(event);
    }

    // The top-level that holds an object: its ancestor just below the program's root.
    std::optional<Ref> topLevelOf(const Ref& object) {
        Bus* bus = ensureBus();
        if (!bus) return std::nullopt;
        const auto identity = identities.of(*bus, object);
        if (!identity) return std::nullopt;
        Ref at = object;
        for (int depth = 0; depth < maxDepth; ++depth) {
            const std::optional<Ref> up = bus->parent(at);
            if (!up || up->service != object.service) return std::nullopt;
            if (*up == identity->root) return at;
            at = *up;
        }
        return std::nullopt;
    }

    // `found`: the top-level found ACTIVE by looking, where no event had said anything yet; `forTake`:
    // a take asks (rather than a read in the background); `unnamed`, where given: set when the program
    // in front could not say who it is (yet).
    AppContext contextOf(FocusTracker::Focus focus, std::optional<Ref>* found, bool forTake,
                         bool* unnamed = nullptr) {
        Bus* bus = ensureBus();
        if (!bus) {
            logOnce(u"Focused application: the accessibility bus is off or does not answer; every take "
                    u"uses the category \"other\" until it is switched on"_s,
                    forTake);
            return AppContext::unknown();
        }
        if (!focus.eventSeen && focus.application.isEmpty()) {
            // Nothing announced yet (the bus or this program just started): the active top-level.
            if (const auto active = bus->searchActiveTopLevel(activeSearchBudget)) {
                focus.application = active->service;
                focus.topLevel = active;
                if (found) *found = active;
            }
        }
        if (focus.application.isEmpty()) {
            logOnce(u"Focused application: the focus is in a program that does not publish on the "
                    u"accessibility bus (such as xterm, or a Qt program started before the bus was on)"_s,
                    forTake);
            return AppContext::unknown();
        }
        const Ref anchor = focus.topLevel ? *focus.topLevel : focus.object.value_or(Ref{});
        std::optional<ApplicationIdentity> identity =
            anchor.isValid() ? identities.of(*bus, anchor) : std::nullopt;
        // A program that has just started announces its window before it can say who it is (GTK 4):
        // a take asks again a few times within its bound.
        for (int retry = 0; !identity && forTake && anchor.isValid() && retry < identityRetries; ++retry) {
            QThread::msleep(identityRetryMs);
            identity = identities.of(*bus, anchor);
        }
        if (!identity) {
            if (unnamed) *unnamed = true;
            logOnce(u"Focused application: a program on the accessibility bus did not say who it is"_s,
                    forTake);
            return AppContext::unknown();
        }
        if (identity->isShell) {
            logOnce(u"Focused application: the desktop shell's own (its overview or window switcher)"_s,
                    forTake);
            return AppContext::unknown();
        }
        std::optional<Ref> topLevel = focus.topLevel;
        if (!topLevel && focus.object) topLevel = topLevelOf(*focus.object);
        AppContext context = AppContext::unknown();
        if (!identity->id.isEmpty()) context.bundleID = identity->id;
        if (!identity->name.isEmpty()) context.appName = identity->name;
        context.windowTitle = topLevel ? bus->name(*topLevel).value_or(QString()) : QString();
        std::lock_guard lock(mutex);
        lastContext = std::pair(keyOf(focus), context);
        return context;
    }
};

AtSpiFrontmostApplication::AtSpiFrontmostApplication(QStringList desktopFolders, QObject* parent)
    : QObject(parent),
      worker_(std::make_unique<SerialWorker>(u"quorvel-atspi-front"_s, QThread::NormalPriority)),
      state_(std::make_shared<State>(std::move(desktopFolders))) {
    tracker_ = std::make_unique<FocusTracker>(
        [this](const Ref& object, std::function<void(std::optional<Ref>)> found) {
            const std::uint64_t asked = ++state_->lookUps;
            worker_->post([state = state_, this, object, asked, found = std::move(found)] {
                // A look-up a later one has replaced is not made: the tracker drops its answer anyway.
                const std::optional<Ref> topLevel =
                    asked == state->lookUps ? state->topLevelOf(object) : std::nullopt;
                QMetaObject::invokeMethod(
                    this,
                    [this, found, topLevel] {
                        followConnection();
                        found(topLevel);
                    },
                    Qt::QueuedConnection);
            });
        });
    tracker_->onChange = [this] {
        unnamedRetries_ = 0;
        {
            std::lock_guard lock(state_->mutex);
            state_->latest = tracker_->focus();
        }
        refreshInBackground();
    };
    state_->makeReceiver = [this, owner = QThread::currentThread()](std::uint64_t connection) {
        // A gone connection's receiver is deleted later, and may see its last events after this is gone.
        const QPointer<AtSpiFrontmostApplication> self(this);
        auto receiver = std::make_unique<FocusEvents>(
            *tracker_,
            [self, connection] {
                if (!self) return false;
                self->followConnection();
                return connection == self->connectionsFollowed_;
            },
            [self](const QString& service) {
                if (!self) return;
                self->tracker_->applicationGone(service);
                self->worker_->post([state = self->state_, service] { state->identities.forget(service); });
            });
        receiver->moveToThread(owner);
        return std::unique_ptr<QObject>(std::move(receiver));
    };
}

void AtSpiFrontmostApplication::followConnection() {
    const std::uint64_t made = state_->connections;
    if (made == connectionsFollowed_) return;
    const bool again = connectionsFollowed_ != 0;
    connectionsFollowed_ = made;
    // The receivers of gone connections go, once the events still queued for them have been dropped:
    // later, since this may run inside one of their own slots.
    {
        std::lock_guard lock(state_->receiversMutex);
        auto& receivers = state_->receivers;
        const auto old =
            std::stable_partition(receivers.begin(), receivers.end(),
                                  [made](const auto& receiver) { return receiver.first >= made; });
        for (auto it = old; it != receivers.end(); ++it)
            it->second.release()->deleteLater();
        receivers.erase(old, receivers.end());
    }
    if (again) tracker_->reset();
}

void AtSpiFrontmostApplication::start() {
    if (std::exchange(started_, true)) return;
    // Not before it is wanted: where the compositor says which window is in front (EWMH on X11,
    // wlroots), the bus is never asked, and programs send no events for it.
    refreshInBackground();
}

AtSpiFrontmostApplication::~AtSpiFrontmostApplication() {
    // The connection goes on the worker thread, before the receivers of its events, which live here.
    worker_->post([state = state_] { state->link.reset(); });
    worker_.reset();
    state_->makeReceiver = nullptr;
    state_->receivers.clear();
}

void AtSpiFrontmostApplication::refreshInBackground() {
    if (state_->refreshPosted.exchange(true)) return;
    worker_->post([state = state_, this] {
        state->refreshPosted = false;
        FocusTracker::Focus focus;
        {
            std::lock_guard lock(state->mutex);
            focus = state->latest;
        }
        std::optional<Ref> found;
        bool unnamed = false;
        state->contextOf(focus, &found, false, &unnamed);
        const std::uint64_t connection = state->connections;
        // The owner outlives every job (its destructor waits for them); a call still queued when it is
        // gone is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, connection, found, unnamed] {
                followConnection();
                if (found && connection == connectionsFollowed_) tracker_->seed(*found);
                // A program just started can announce its window before it can say who it is: asked
                // again a while, so that it is known when the take comes.
                if (unnamed && connection == connectionsFollowed_ && unnamedRetries_ < maxUnnamedRetries) {
                    ++unnamedRetries_;
                    QTimer::singleShot(unnamedRetryPause, this, [this] { refreshInBackground(); });
                }
            },
            Qt::QueuedConnection);
    });
}

AppContext AtSpiFrontmostApplication::current() {
    start();
    followConnection();
    const FocusTracker::Focus focus = tracker_->focus();
    struct Answer {
        AppContext context;
        std::optional<Ref> found;
        std::uint64_t connection = 0;
    };
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answered = answer->get_future();
    worker_->post([state = state_, focus, answer] {
        Answer result;
        result.context = state->contextOf(focus, &result.found, true);
        result.connection = state->connections;
        answer->set_value(result);
    });
    if (answered.wait_for(contextWait) == std::future_status::ready) {
        Answer result = answered.get();
        // The window check then knows the window the take began in, before any event names it.
        followConnection();
        if (result.found && result.connection == connectionsFollowed_) tracker_->seed(*result.found);
        return result.context;
    }
    // Late. A bus, or a program, that has kept a call waiting this long or left one unanswered lately is
    // slow now, and what it said before may be out of date: the take has no application, as where the
    // bus is off. Otherwise the worker is only behind (a busy machine): what it last read for the focus
    // the events still name holds.
    const std::int64_t now = steadyMs();
    const std::int64_t calling = state_->watch.calling;
    const std::int64_t unanswered = state_->watch.unanswered;
    const bool slow = (calling != 0 && now - calling >= contextWait.count() / 2) ||
                      (unanswered != 0 && now - unanswered < slowFor.count());
    if (!slow) {
        std::lock_guard lock(state_->mutex);
        if (state_->lastContext && state_->lastContext->first == keyOf(focus))
            return state_->lastContext->second;
    }
    if (!std::exchange(loggedSlow_, true)) {
        qCInfo(lcAtSpi) << "Focused application: the accessibility bus did not answer in time; the take "
                           "uses the category \"other\"";
    }
    return AppContext::unknown();
}

std::optional<quint64> AtSpiFrontmostApplication::focusedWindow() {
    start();
    followConnection();
    return tracker_->window();
}

bool AtSpiFrontmostApplication::focusedWindowLate() {
    start();
    followConnection();
    return tracker_->isLookingUp();
}

bool AtSpiFrontmostApplication::isKnown() {
    start();
    return state_->connected;
}

} // namespace quorvel::atspi

#include "AtSpiFrontmostApplication.moc"
