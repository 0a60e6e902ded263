#include "AtSpiBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <limits>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::atspi {
namespace {

constexpr int callTimeoutMs = 250;
constexpr qint64 reconnectAfterMs = 2000; // between attempts to reach a missing bus
const QString registryService = u"org.a11y.atspi.Registry"_s;
const QString accessibleInterface = u"org.a11y.atspi.Accessible"_s;
const QString textInterface = u"org.a11y.atspi.Text"_s;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_s;
const QString applicationInterface = u"org.a11y.atspi.Application"_s;
const QString registryRoot = u"/org/a11y/atspi/accessible/root"_s;
const QString nullPath = u"/org/a11y/atspi/null"_s;

QDBusMessage callSession(const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, callTimeoutMs);
}

bool ok(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// A reply whose nested values are read as the protocol's types: the program chooses what it sends, and
// Qt reading a list or structure as the wrong type crashes the process.
bool ok(const QDBusMessage& reply, const QString& signature) {
    return ok(reply) && reply.signature() == signature;
}

// A property's value arrives wrapped in a variant.
QVariant unwrap(const QVariant& value) {
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

// The socket path of a D-Bus address's first entry, if that is a Unix socket ("unix:path=…" or
// "unix:abstract=…", values percent-escaped, other keys after commas); abstract names start with '\0'.
std::optional<QByteArray> unixSocketPath(const QString& address) {
    const QString first = address.section(u';', 0, 0);
    if (!first.startsWith(u"unix:"_s)) return std::nullopt;
    for (const QString& pair : first.mid(5).split(u',')) {
        const QString key = pair.section(u'=', 0, 0);
        const QByteArray value = QByteArray::fromPercentEncoding(pair.section(u'=', 1).toUtf8());
        if (key == u"path"_s) return value;
        if (key == u"abstract"_s) return QByteArray(1, '\0') + value;
    }
    return std::nullopt;
}

// Qt connects on its one D-Bus thread and waits on the handshake without a limit: a bus whose daemon
// is stopped would hold every D-Bus connection of the process. Such a bus is not connected to.
QDBusConnection connectIfAnswering(const QString& name) {
    const QString address = busAddress().value_or(QString());
    return QDBusConnection::connectToBus(answersHandshake(address) ? address : QString(), name);
}

// The next (so) structure of an argument being read: an object reference.
Ref readRef(const QDBusArgument& argument) {
    Ref ref;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> ref.service >> path;
    argument.endStructure();
    ref.path = path.path();
    return ref;
}

// An object reference as a reply or a property gives it; none for anything else, or the protocol's
// null object.
std::optional<Ref> refOf(const QVariant& value) {
    if (!value.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != u"(so)"_s) return std::nullopt;
    const Ref ref = readRef(argument);
    if (!ref.isValid() || ref.path == nullPath) return std::nullopt;
    return ref;
}

// The bus daemon itself, which knows who each connection is.
const Ref busDriver{u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s};
const QString busDriverInterface = u"org.freedesktop.DBus"_s;

std::optional<qint64> processIDIn(const QDBusMessage& reply) {
    if (!ok(reply, u"u"_s)) return std::nullopt;
    return qint64(reply.arguments().front().toUInt());
}

} // namespace

bool answersHandshake(const QString& address) {
    const std::optional<QByteArray> path = unixSocketPath(address);
    if (!path) return true; // another transport: the library's own time-outs apply
    sockaddr_un socketAddress{};
    if (path->isEmpty() || std::size_t(path->size()) > sizeof(socketAddress.sun_path)) return false;
    socketAddress.sun_family = AF_UNIX;
    std::memcpy(socketAddress.sun_path, path->constData(), std::size_t(path->size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(path->size()));
    // Non-blocking: a full queue of connections refuses at once instead of waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0) {
        // A client's first words: the credentials byte, then an authentication request. Any reply
        // (accepted or rejected) shows a daemon that reads and writes.
        const QByteArray hello =
            QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
        pollfd readable{fd, POLLIN, 0};
        char reply = 0;
        answered = ::send(fd, hello.constData(), std::size_t(hello.size()), MSG_NOSIGNAL) == hello.size() &&
                   ::poll(&readable, 1, callTimeoutMs) == 1 && ::recv(fd, &reply, 1, 0) == 1;
    }
    ::close(fd);
    return answered;
}

std::optional<QString> busAddress() {
    const QDBusMessage reply = callSession(u"org.a11y.Bus"_s, u"GetAddress"_s, {});
    if (!ok(reply)) return std::nullopt;
    const QString address = reply.arguments().front().toString();
    return address.isEmpty() ? std::nullopt : std::optional(address);
}

std::optional<bool> isEnabled() {
    const QDBusMessage reply =
        callSession(propertiesInterface, u"Get"_s, {u"org.a11y.Status"_s, u"IsEnabled"_s});
    if (!ok(reply)) return std::nullopt;
    return unwrap(reply.arguments().front()).toBool();
}

bool setEnabled(bool enabled) {
    const QDBusMessage reply =
        callSession(propertiesInterface, u"Set"_s,
                    {u"org.a11y.Status"_s, u"IsEnabled"_s, QVariant::fromValue(QDBusVariant(enabled))});
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
// Marks a blocking call under way for the one who watches, its start time, until it returns.
class Calling {
public:
    explicit Calling(BusWatch* watch) : watch_(watch) {
        if (watch_) watch_->calling = steadyMs();
    }
    ~Calling() {
        if (watch_) watch_->calling = 0;
    }

private:
    BusWatch* watch_;
};

// Connecting waits on the bus as a call does; a bus that does not answer it is not connected to.
QDBusConnection connectWatched(const QString& name, BusWatch* watch) {
    const Calling marked(watch);
    QDBusConnection connection = connectIfAnswering(name);
    if (watch && !connection.isConnected()) watch->unanswered = steadyMs();
    return connection;
}
} // namespace

Bus::Bus(BusWatch* watch)
    : name_(u"quorvel-atspi-%1"_s.arg(reinterpret_cast<quintptr>(this))), watch_(watch),
      connection_(connectWatched(name_, watch)) {}

Bus::~Bus() {
    QDBusConnection::disconnectFromBus(name_);
}

QDBusMessage Bus::call(const Ref& object, const QString& interface, const QString& method,
                       const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    const Calling calling(watch_);
    QDBusMessage reply = connection_.call(message, QDBus::Block, callTimeoutMs);
    if (watch_ && reply.type() == QDBusMessage::ErrorMessage &&
        (reply.errorName() == u"org.freedesktop.DBus.Error.NoReply"_s ||
         reply.errorName() == u"org.freedesktop.DBus.Error.Timeout"_s)) {
        watch_->unanswered = steadyMs();
    }
    return reply;
}

bool Bus::registerEvent(const QString& event) {
    const Ref registry{registryService, u"/org/a11y/atspi/registry"_s};
    QDBusMessage reply =
        call(registry, u"org.a11y.atspi.Registry"_s, u"RegisterEvent"_s, {event, QStringList(), QString()});
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    // Registries before 2.46 take the event alone.
    reply = call(registry, u"org.a11y.atspi.Registry"_s, u"RegisterEvent"_s, {event});
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::optional<std::uint64_t> Bus::states(const Ref& object) {
    const QDBusMessage reply = call(object, accessibleInterface, u"GetState"_s);
    if (!ok(reply, u"au"_s)) return std::nullopt;
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().front());
    std::uint64_t set = 0;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        set |= std::uint64_t(words[i]) << (32 * i);
    return set;
}

std::optional<std::uint32_t> Bus::role(const Ref& object) {
    const QDBusMessage reply = call(object, accessibleInterface, u"GetRole"_s);
    if (!ok(reply)) return std::nullopt;
    return reply.arguments().front().toUInt();
}

std::vector<Ref> Bus::children(const Ref& object) {
    std::vector<Ref> result;
    const QDBusMessage reply = call(object, accessibleInterface, u"GetChildren"_s);
    if (!ok(reply, u"a(so)"_s)) return result;
    const QDBusArgument argument = reply.arguments().front().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd())
        result.push_back(readRef(argument));
    argument.endArray();
    return result;
}

bool Bus::implements(const Ref& object, const QString& interface) {
    const QDBusMessage reply = call(object, accessibleInterface, u"GetInterfaces"_s);
    return ok(reply) && reply.arguments().front().toStringList().contains(interface);
}

std::optional<QString> Bus::text(const Ref& object) {
    // GTK 4 (4.8) reads the protocol's end offset -1, "to the end", as 0 and answers an empty text: the
    // end is asked for by the field's own count where it gives one.
    const std::optional<QVariant> count = property(object, textInterface, u"CharacterCount"_s);
    const int end = count && count->typeId() == QMetaType::Int && count->toInt() >= 0 ? count->toInt() : -1;
    const QDBusMessage reply = call(object, textInterface, u"GetText"_s, {0, end});
    if (!ok(reply)) return std::nullopt;
    return reply.arguments().front().toString();
}

std::optional<int> Bus::caretOffset(const Ref& object) {
    const QDBusMessage reply = call(object, propertiesInterface, u"Get"_s, {textInterface, u"CaretOffset"_s});
    if (!ok(reply)) return std::nullopt;
    return unwrap(reply.arguments().front()).toInt();
}

std::optional<std::pair<int, int>> Bus::selection(const Ref& object) {
    const QDBusMessage count = call(object, textInterface, u"GetNSelections"_s);
    if (!ok(count)) return std::nullopt;
    if (count.arguments().front().toInt() <= 0) return std::pair(0, 0);
    const QDBusMessage reply = call(object, textInterface, u"GetSelection"_s, {0});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return std::nullopt;
    return std::pair(reply.arguments()[0].toInt(), reply.arguments()[1].toInt());
}

std::optional<QVariant> Bus::property(const Ref& object, const QString& interface, const QString& name) {
    const QDBusMessage reply = call(object, propertiesInterface, u"Get"_s, {interface, name});
    if (!ok(reply, u"v"_s)) return std::nullopt;
    return unwrap(reply.arguments().front());
}

std::optional<QString> Bus::name(const Ref& object) {
    const auto value = property(object, accessibleInterface, u"Name"_s);
    if (!value || value->typeId() != QMetaType::QString) return std::nullopt;
    return value->toString();
}

std::optional<Ref> Bus::parent(const Ref& object) {
    const auto value = property(object, accessibleInterface, u"Parent"_s);
    return value ? refOf(*value) : std::nullopt;
}

std::optional<Ref> Bus::application(const Ref& object) {
    const QDBusMessage reply = call(object, accessibleInterface, u"GetApplication"_s);
    return ok(reply, u"(so)"_s) ? refOf(reply.arguments().front()) : std::nullopt;
}

std::optional<QString> Bus::toolkitName(const Ref& application) {
    const auto value = property(application, applicationInterface, u"ToolkitName"_s);
    if (!value || value->typeId() != QMetaType::QString) return std::nullopt;
    return value->toString();
}

std::optional<qint64> processIDOn(QDBusConnection& connection, const QString& service) {
    QDBusMessage ask = QDBusMessage::createMethodCall(busDriver.service, busDriver.path, busDriverInterface,
                                                      u"GetConnectionUnixProcessID"_s);
    ask.setArguments({service});
    return processIDIn(connection.call(ask, QDBus::Block, callTimeoutMs));
}

std::optional<qint64> Bus::processID(const QString& service) {
    return processIDIn(call(busDriver, busDriverInterface, u"GetConnectionUnixProcessID"_s, {service}));
}

std::vector<Ref> Bus::applications() {
    return children({registryService, registryRoot});
}

std::vector<Ref> Bus::activeTopLevels(int& budget, std::size_t most) {
    std::vector<Ref> active;
    for (const Ref& application : applications()) {
        for (const Ref& window : children(application)) {
            if (--budget < 0) return active;
            const auto windowStates = states(window);
            if (windowStates && (*windowStates >> stateActive & 1) && !(*windowStates >> stateDefunct & 1)) {
                active.push_back(window);
                if (active.size() == most) return active;
            }
        }
    }
    return active;
}

std::optional<Ref> Bus::searchActiveTopLevel(int budget) {
    const std::vector<Ref> active = activeTopLevels(budget, 1);
    return active.empty() ? std::nullopt : std::optional(active.front());
}

std::optional<Ref> Bus::searchFocused(int budget) {
    // Breadth first from the active windows, the focused object being near their top as a rule.
    const std::vector<Ref> active = activeTopLevels(budget, std::numeric_limits<std::size_t>::max());
    std::deque<Ref> queue(active.begin(), active.end());
    while (!queue.empty() && budget-- > 0) {
        const Ref object = queue.front();
        queue.pop_front();
        const auto objectStates = states(object);
        if (!objectStates || (*objectStates >> stateDefunct & 1)) continue;
        if (*objectStates >> stateFocused & 1) return object;
        for (const Ref& child : children(object))
            queue.push_back(child);
    }
    return std::nullopt;
}

Bus* BusLink::get() {
    if (bus_ && bus_->isConnected()) return bus_.get();
    // The steady clock: a wall clock set back would hold the next attempt off as long.
    const std::int64_t now = steadyMs();
    if (lastAttempt_ != 0 && now - lastAttempt_ < reconnectAfterMs) return nullptr;
    lastAttempt_ = now;
    bus_ = std::make_unique<Bus>(watch_);
    if (!bus_->isConnected()) return nullptr;
    if (connected_) connected_(*bus_);
    return bus_.get();
}

} // namespace quorvel::atspi
