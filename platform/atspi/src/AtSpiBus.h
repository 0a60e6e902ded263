// Blocking calls on the accessibility bus, each given up after a quarter second; for the worker
// threads of the focus inspector and the frontmost application only.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::atspi {

// An accessible object: the bus name of its program and its object path.
struct Ref {
    QString service;
    QString path;

    bool isValid() const { return !service.isEmpty() && !path.isEmpty(); }
    friend bool operator==(const Ref&, const Ref&) = default;
};

// Roles and states by their number in the protocol.
inline constexpr std::uint32_t rolePasswordText = 40;
inline constexpr std::uint32_t roleTerminal = 60;
inline constexpr std::uint32_t roleApplication = 75;
inline constexpr int stateActive = 1;
inline constexpr int stateDefunct = 6;
inline constexpr int stateFocused = 12;

// The session bus's accessibility bus: its address when the bus is there, and its on switch.
std::optional<QString> busAddress();
std::optional<bool> isEnabled();
bool setEnabled(bool enabled);
// Whether the daemon at a D-Bus address answers a client's first words within a quarter second; an
// address that is not a Unix socket's is taken to answer.
bool answersHandshake(const QString& address);
// The process behind a connection to a bus, as its daemon knows it, asked within a quarter second.
std::optional<qint64> processIDOn(QDBusConnection& connection, const QString& service);
// The steady clock in milliseconds, as BusWatch holds it.
std::int64_t steadyMs();

// What another thread can see of a Bus's blocking calls, to tell a bus that is slow now from a worker
// that is merely behind: when the call under way began (0 between calls) and when one last went
// unanswered, both on steadyMs().
struct BusWatch {
    std::atomic<std::int64_t> calling{0};
    std::atomic<std::int64_t> unanswered{0};
};

class Bus {
public:
    // Connects to the accessibility bus; isConnected() tells whether that worked. `watch`, when given,
    // follows every blocking call and outlives this.
    explicit Bus(BusWatch* watch = nullptr);
    ~Bus();
    bool isConnected() const { return connection_.isConnected(); }
    QDBusConnection& connection() { return connection_; }

    // Asks the registry to have programs send the event (programs send none nobody listens for).
    bool registerEvent(const QString& event);

    std::optional<std::uint64_t> states(const Ref& object);
    std::optional<std::uint32_t> role(const Ref& object);
    std::vector<Ref> children(const Ref& object);
    bool implements(const Ref& object, const QString& interface);
    // The whole text, the caret and the first selection, in Unicode code points.
    std::optional<QString> text(const Ref& object);
    std::optional<int> caretOffset(const Ref& object);
    std::optional<std::pair<int, int>> selection(const Ref& object);
    // The object's accessible name (a window's is its title).
    std::optional<QString> name(const Ref& object);
    // The object it belongs to; none at the top (the protocol's null object) or when it cannot tell.
    std::optional<Ref> parent(const Ref& object);
    // The root object of the program the object is in.
    std::optional<Ref> application(const Ref& object);
    // The toolkit a program's root object names ("GTK", "Qt", "clutter", ...).
    std::optional<QString> toolkitName(const Ref& application);
    // The process behind a connection to the bus, as the bus daemon knows it.
    std::optional<qint64> processID(const QString& service);
    // The programs that publish their objects: their root objects, from the registry.
    std::vector<Ref> applications();

    // The object that has the focus under the active window of any program, searched through at most
    // `budget` objects; for when no focus event was seen yet.
    std::optional<Ref> searchFocused(int budget);
    // The first top-level object (a child of a program's root) that is ACTIVE, looked for among at
    // most `budget` objects; for when no window event was seen yet.
    std::optional<Ref> searchActiveTopLevel(int budget);

private:
    // The ACTIVE top-levels, `most` at most, looked for among `budget` objects (what is left of it
    // is left in it).
    std::vector<Ref> activeTopLevels(int& budget, std::size_t most);
    QDBusMessage call(const Ref& object, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});
    std::optional<QVariant> property(const Ref& object, const QString& interface, const QString& name);
    QString name_;
    BusWatch* watch_;
    QDBusConnection connection_;
};

// The bus as a worker keeps it: connected at the first need, and again once lost, at most every two
// seconds (a daemon that does not answer costs each attempt a quarter second). Worker thread only.
class BusLink {
public:
    // `connected` runs on each new connection, to follow its events; `watch` as Bus takes it.
    explicit BusLink(std::function<void(Bus&)> connected, BusWatch* watch = nullptr)
        : connected_(std::move(connected)), watch_(watch) {}

    // The connected bus; none while it cannot be reached.
    Bus* get();
    void reset() { bus_.reset(); }

private:
    std::function<void(Bus&)> connected_;
    BusWatch* watch_;
    std::unique_ptr<Bus> bus_;
    std::int64_t lastAttempt_ = 0; // on steadyMs()
};

} // namespace quorvel::atspi
