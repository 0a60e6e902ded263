#include "PortalClipboard.h"

#include "PipeTransfer.h"
#include "PortalRequest.h"
#include "WaylandLogging.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace quorvel::wayland {
namespace {

QDBusMessage clipboardCall(const QString& method, const QString& session) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, clipboardPortalInterface, method);
    call << QVariant::fromValue(QDBusObjectPath(session));
    return call;
}

} // namespace

PortalClipboard::PortalClipboard(QDBusConnection bus, std::function<QString()> session, int readDeadlineMs,
                                 QObject* parent)
    : QObject(parent), bus_(std::move(bus)), session_(std::move(session)), readDeadlineMs_(readDeadlineMs) {
    bus_.connect(portalService, portalPath, clipboardPortalInterface, QStringLiteral("SelectionOwnerChanged"),
                 this, SLOT(ownerChanged(QDBusMessage)));
    bus_.connect(portalService, portalPath, clipboardPortalInterface, QStringLiteral("SelectionTransfer"),
                 this, SLOT(transfer(QDBusMessage)));
}

void PortalClipboard::ownerChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.value(0).value<QDBusObjectPath>().path() != session_()) return;
    const QVariantMap options = qdbus_cast<QVariantMap>(args.value(1));
    formats_ = options.value(QStringLiteral("mime_types")).toStringList();
    ownSelection_ = options.value(QStringLiteral("session_is_owner")).toBool();
    // Our own changes were counted when made.
    if (ownSelection_ && unconfirmed_ > 0)
        --unconfirmed_;
    else
        ++changeCount_;
}

void PortalClipboard::transfer(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    const QString session = args.value(0).value<QDBusObjectPath>().path();
    if (session != session_()) return;
    const QString format = args.value(1).toString();
    const uint serial = args.value(2).toUInt();
    const QByteArray* bytes = bytesOf(own_, format);
    if (!bytes) return writeDone(session, serial, false);
    QDBusMessage call = clipboardCall(QStringLiteral("SelectionWrite"), session);
    call << serial;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, session, serial, bytes = *bytes](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                if (reply.isError() || !reply.value().isValid()) return writeDone(session, serial, false);
                new PipeWriter(
                    ::dup(reply.value().fileDescriptor()), bytes,
                    [this, session, serial](bool complete) { writeDone(session, serial, complete); });
                if (onFetched_)
                    QMetaObject::invokeMethod(QCoreApplication::instance(), onFetched_, Qt::QueuedConnection);
            });
}

void PortalClipboard::writeDone(const QString& session, uint serial, bool success) {
    QDBusMessage call = clipboardCall(QStringLiteral("SelectionWriteDone"), session);
    call << serial << success;
    bus_.send(call);
}

void PortalClipboard::writeText(const QString& text, std::function<void()> onFetched) {
    offer(textContent(text), std::move(onFetched));
}

void PortalClipboard::restore(const PasteboardSnapshot& snapshot) {
    offer(snapshot, {});
}

void PortalClipboard::offer(PasteboardSnapshot content, std::function<void()> onFetched) {
    const QString session = session_();
    if (session.isEmpty()) {
        qCWarning(lcWayland) << "The clipboard cannot be set: the remote-desktop session has ended";
        return;
    }
    QStringList formats;
    for (const auto& [format, bytes] : content)
        formats << format;
    own_ = std::move(content);
    onFetched_ = std::move(onFetched);
    ownSelection_ = true;
    // Counted now, not when the portal announces it: a caller compares the count right after.
    ++unconfirmed_;
    ++changeCount_;
    QDBusMessage call = clipboardCall(QStringLiteral("SetSelection"), session);
    call << QVariantMap{{QStringLiteral("mime_types"), formats}};
    bus_.send(call);
}

PasteboardSnapshot PortalClipboard::snapshot() {
    const QString session = session_();
    if (session.isEmpty()) return {};
    if (ownSelection_) return own_;
    return readFormats(formats_, readDeadlineMs_, [&](const QString& format, const QDeadlineTimer& deadline) {
        QDBusMessage call = clipboardCall(QStringLiteral("SelectionRead"), session);
        call << format;
        const QDBusMessage reply =
            bus_.call(call, QDBus::Block, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        const auto fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        return reply.type() == QDBusMessage::ReplyMessage && fd.isValid() ? ::dup(fd.fileDescriptor()) : -1;
    });
}

} // namespace quorvel::wayland
