/*
 * Makes D-Bus calls to the desktop portal and turns its two-step answer, a returned path and a
 * later Response signal, into one callback. The constructor subscribes on the path it predicts
 * from its token and then sends the call. The signal arrives in onResponse(), a failed call goes
 * straight to finish(), and finish() hands the outcome to done_ at most once. portalProperty()
 * stands apart as a plain blocking read.
 */
#include "PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <atomic>

namespace quorvel::wayland {
namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The Request object's path as the portal makes it: the caller's unique name without its ':' and with
// '.' as '_', then the token.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    // A unique name of ":1.42" becomes "1.42" here and "1_42" below, so the token
    // quorvel_request_7 gives a path ending in /request/1_42/quorvel_request_7.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

std::optional<QVariant> portalProperty(QDBusConnection bus, const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    // Holds up the calling thread for at most 2000 ms. A timeout, an error or an empty reply all
    // come back as nullopt.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().front().value<QDBusVariant>().variant();
}

QString portalToken(const QString& prefix) {
    // One counter serves all prefixes, and being atomic it gives no number twice in this process,
    // whatever thread asks.
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("quorvel_%1_%2").arg(prefix).arg(++counter);
}

PortalRequest::PortalRequest(QDBusConnection bus, const QString& interface, const QString& method,
                             QVariantList arguments, QVariantMap options, Done done, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), done_(std::move(done)) {
    const QString token = portalToken(QStringLiteral("request"));
    options.insert(QStringLiteral("handle_token"), token);
    // Must come before the call is sent: a portal that responds quickly could otherwise emit the
    // signal before anyone listens.
    subscribe(requestPath(bus_, token));

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
    // The options, now with the token, go last, after the method's own arguments.
    arguments << options;
    call.setArguments(arguments);
    // The dialog may wait on the user: the call itself only returns the request's path.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *call;
        // A call that failed has no request behind it, so no Response is waited for.
        if (reply.isError()) {
            return finish(PortalResponse::failed, {},
                          reply.error().name() + QStringLiteral(": ") + reply.error().message());
        }
        // Portals older than the handle_token convention answer on a path of their own.
        if (const QString path = reply.value().path(); path != path_) {
            unsubscribe();
            subscribe(path);
        }
    });
}

PortalRequest::~PortalRequest() {
    unsubscribe();
}

void PortalRequest::subscribe(const QString& path) {
    path_ = path;
    bus_.connect(portalService, path_, requestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::unsubscribe() {
    // An empty path_ means no subscription, which lets finish(), abandon() and the destructor all
    // call this in turn.
    if (path_.isEmpty()) return;
    bus_.disconnect(portalService, path_, requestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
    path_.clear();
}

void PortalRequest::abandon() {
    unsubscribe();
    // Dropping the callback makes any later finish() silent.
    done_ = {};
}

void PortalRequest::onResponse(uint response, const QVariantMap& results) {
    // Codes 0 to 2 are cast as they are; 3 or more counts as failed.
    finish(response <= 2 ? PortalResponse(response) : PortalResponse::failed, results, {});
}

void PortalRequest::finish(PortalResponse response, const QVariantMap& results, const QString& error) {
    unsubscribe();
    // The callback is taken out before it runs, so a finish() reached from within it finds done_
    // empty. No member is touched afterwards.
    if (auto done = std::exchange(done_, {})) done(response, results, error);
}

} // namespace quorvel::wayland
