/*
 * Opens a session at the portal, sends requests that carry its handle, and hears of its end.
 * create() stores the handle that the CreateSession answer brings, and request() puts it before
 * the arguments of its call, so a request needs a create() that has succeeded. close() and the
 * Closed signal both clear the handle and pass the pending requests through retire(). Answered and
 * abandoned requests are let go from a zero timer, because this code may be running inside the
 * callback of one of them.
 */
#include "PortalSession.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

namespace quorvel::wayland {
namespace {
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
}

PortalSession::PortalSession(QDBusConnection bus, QString interface, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), interface_(std::move(interface)) {}

PortalSession::~PortalSession() {
    close();
}

void PortalSession::create(QVariantMap options, Created done) {
    options.insert(QStringLiteral("session_handle_token"), portalToken(QStringLiteral("session")));
    creating_ = std::make_unique<PortalRequest>(
        bus_, interface_, QStringLiteral("CreateSession"), QVariantList{}, options,
        [this, done](PortalResponse response, const QVariantMap& results, const QString& error) {
            // The reply is taken apart first; the request goes once this call is over.
            QTimer::singleShot(0, this, [this] { creating_.reset(); });
            if (response == PortalResponse::success) {
                // A string in some portal versions, an object path in others.
                const QVariant handle = results.value(QStringLiteral("session_handle"));
                // The path is taken only from a value whose own type is an object path. A missing
                // handle is an invalid QVariant, whose toString() is empty, so it ends in the
                // failure below.
                handle_ = handle.canConvert<QDBusObjectPath>() &&
                                  handle.userType() == qMetaTypeId<QDBusObjectPath>()
                              ? handle.value<QDBusObjectPath>().path()
                              : handle.toString();
                if (handle_.isEmpty())
                    return done(PortalResponse::failed, QStringLiteral("no session handle"));
                bus_.connect(portalService, handle_, sessionInterface, QStringLiteral("Closed"), this,
                             SLOT(onClosed(QVariantMap)));
            }
            done(response, error);
        });
}

void PortalSession::request(const QString& method, QVariantList arguments, QVariantMap options,
                            PortalRequest::Done done) {
    // The portal expects an object path here; a plain string would go out as another D-Bus type.
    arguments.prepend(QVariant::fromValue(QDBusObjectPath(handle_)));
    auto request = std::make_unique<PortalRequest>(
        bus_, interface_, method, arguments, options,
        [this, done](PortalResponse response, const QVariantMap& results, const QString& error) {
            // Answered requests are let go once this call is over.
            QTimer::singleShot(
                0, this, [this] { std::erase_if(requests_, [](const auto& r) { return r->isFinished(); }); });
            // `done` may close the session: retire() then moves this request to retired_, and the
            // sweep queued above no longer finds it in requests_.
            done(response, results, error);
        });
    requests_.push_back(std::move(request));
}

void PortalSession::close() {
    // Comes before the handle check, since a session still being created has no handle but does
    // have a request to abandon.
    retire();
    if (handle_.isEmpty()) return;
    bus_.disconnect(portalService, handle_, sessionInterface, QStringLiteral("Closed"), this,
                    SLOT(onClosed(QVariantMap)));
    bus_.send(
        QDBusMessage::createMethodCall(portalService, handle_, sessionInterface, QStringLiteral("Close")));
    handle_.clear();
}

void PortalSession::onClosed(const QVariantMap&) {
    // The match is made with handle_, so it has to go before the handle is cleared.
    bus_.disconnect(portalService, handle_, sessionInterface, QStringLiteral("Closed"), this,
                    SLOT(onClosed(QVariantMap)));
    handle_.clear();
    retire();
    // Emitted last, so that a slot already finds isOpen() false and may call create() again.
    emit closed();
}

void PortalSession::retire() {
    if (creating_) requests_.push_back(std::move(creating_));
    for (auto& request : requests_) {
        request->abandon();
        retired_.push_back(std::move(request));
    }
    requests_.clear();
    // With `this` as its context the timer dies with the session; the retired requests then go
    // with the members.
    QTimer::singleShot(0, this, [this] { retired_.clear(); });
}

} // namespace quorvel::wayland
