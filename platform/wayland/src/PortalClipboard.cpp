/*
 * Sets and reads the clipboard through D-Bus calls to the desktop portal, while the bytes
 * themselves pass through pipes. offer() stores content and announces its formats; transfer()
 * later answers each request for one by getting a pipe and giving it to a PipeWriter. snapshot()
 * goes the other way: it collects a pipe per format, has reader_ drain them with readPipes() and
 * delivers the result on this object's thread. ownerChanged() keeps formats_ and ownSelection_
 * current, and these decide whether a snapshot needs the portal at all.
 */
#include "PortalClipboard.h"

#include "PipeTransfer.h"
#include "PortalRequest.h"
#include "WaylandLogging.h"
#include "quorvel/core/base/SerialWorker.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <algorithm>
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
                                 QObject* parent, qsizetype maxFormatBytes)
    : QObject(parent), bus_(std::move(bus)), session_(std::move(session)), readDeadlineMs_(readDeadlineMs),
      maxFormatBytes_(maxFormatBytes),
      reader_(std::make_unique<SerialWorker>(QStringLiteral("quorvel-clipboard"), QThread::NormalPriority)) {
    // Both signals are subscribed to once, whatever the session; the slots compare the handle they
    // carry with the current one.
    bus_.connect(portalService, portalPath, clipboardPortalInterface, QStringLiteral("SelectionOwnerChanged"),
                 this, SLOT(ownerChanged(QDBusMessage)));
    bus_.connect(portalService, portalPath, clipboardPortalInterface, QStringLiteral("SelectionTransfer"),
                 this, SLOT(transfer(QDBusMessage)));
}

PortalClipboard::~PortalClipboard() = default;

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
    // A format not on offer is refused under the same serial, without asking for a pipe.
    if (!bytes) return writeDone(session, serial, false);
    QDBusMessage call = clipboardCall(QStringLiteral("SelectionWrite"), session);
    call << serial;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, session, serial, bytes = *bytes](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                if (reply.isError() || !reply.value().isValid()) return writeDone(session, serial, false);
                // The reply closes its own descriptor when it goes, so the writer gets a duplicate
                // to own.
                auto* writer = new PipeWriter(
                    ::dup(reply.value().fileDescriptor()), bytes,
                    [this, session, serial](bool complete) { writeDone(session, serial, complete); });
                // It reports to this clipboard: a transfer still under way when the clipboard goes is cut
                // short with it.
                writer->setParent(this);
                // Queued when the writing is set up, not when it is complete, and for each
                // transfer that gets this far. It runs from the application's event loop, outside
                // this handler.
                if (onFetched_)
                    QMetaObject::invokeMethod(QCoreApplication::instance(), onFetched_, Qt::QueuedConnection);
            });
}

// Reports the outcome under the session and serial the transfer began with, even if session_() has
// changed since. No reply is waited for.
void PortalClipboard::writeDone(const QString& session, uint serial, bool success) {
    QDBusMessage call = clipboardCall(QStringLiteral("SelectionWriteDone"), session);
    call << serial << success;
    bus_.send(call);
}

void PortalClipboard::writeText(const QString& text, std::function<void()> onFetched) {
    offer(textContent(text), std::move(onFetched));
}

void PortalClipboard::restore(const PasteboardSnapshot& snapshot) {
    // The empty callback replaces that of an earlier writeText(), so fetching the restored content
    // notifies nobody.
    offer(snapshot, {});
}

void PortalClipboard::offer(PasteboardSnapshot content, std::function<void()> onFetched) {
    const QString session = session_();
    // Nothing changes in this case: the earlier content, its callback and the count stay, and
    // onFetched is not called.
    if (session.isEmpty()) {
        qCWarning(lcWayland) << "The clipboard cannot be set: the remote-desktop session has ended";
        return;
    }
    QStringList formats;
    for (const auto& [format, bytes] : content)
        formats << format;
    own_ = std::move(content);
    onFetched_ = std::move(onFetched);
    // Set without waiting for the portal, so a snapshot() right after this returns own_ instead of
    // asking for the formats of the previous owner.
    ownSelection_ = true;
    // Counted now, not when the portal announces it: a caller compares the count right after.
    ++unconfirmed_;
    ++changeCount_;
    QDBusMessage call = clipboardCall(QStringLiteral("SetSelection"), session);
    call << QVariantMap{{QStringLiteral("mime_types"), formats}};
    bus_.send(call);
}

void PortalClipboard::snapshot(std::function<void(PasteboardSnapshot)> done) {
    const QString session = session_();
    const QStringList formats = formatsToRead(formats_);
    // No portal call is needed when the content is our own, and none is possible without a session
    // or formats. The result is still queued, so done does not run inside snapshot() in either
    // case.
    if (session.isEmpty() || ownSelection_ || formats.isEmpty()) {
        PasteboardSnapshot content = !session.isEmpty() && ownSelection_ ? own_ : PasteboardSnapshot{};
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done), content = std::move(content)]() mutable { done(std::move(content)); },
            Qt::QueuedConnection);
        return;
    }
    // Every format asked for at once; the pipes are read once the portal has answered for each.
    struct Reading {
        // Shared by the answer handlers and the read job. The handlers run on this object's thread
        // and the job is posted only after the last of them, so no lock is needed.
        std::vector<std::pair<QString, int>> pipes;
        qsizetype answersDue = 0;
        std::function<void(PasteboardSnapshot)> done;
    };
    auto reading = std::make_shared<Reading>();
    reading->answersDue = formats.size();
    reading->done = std::move(done);
    for (const QString& format : formats) {
        QDBusMessage call = clipboardCall(QStringLiteral("SelectionRead"), session);
        call << format;
        // The deadline applies to the portal's answers and then afresh to reading the pipes: at
        // 2000 ms each, a snapshot can take about 4000 ms.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, readDeadlineMs_), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, reading, format, formats](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                    // A format whose call failed is left out; its answer is counted all the same,
                    // or the read would never start.
                    if (!reply.isError() && reply.value().isValid())
                        reading->pipes.emplace_back(format, ::dup(reply.value().fileDescriptor()));
                    // The last answer starts the read, even if no pipe came; readPipes() then
                    // returns an empty snapshot at once.
                    if (--reading->answersDue > 0) return;
                    // In the owner's order, whatever order the answers came in.
                    std::sort(reading->pipes.begin(), reading->pipes.end(),
                              [&](const auto& a, const auto& b) {
                                  return formats.indexOf(a.first) < formats.indexOf(b.first);
                              });
                    reader_->post([this, reading, deadline = readDeadlineMs_, cap = maxFormatBytes_] {
                        PasteboardSnapshot content = readPipes(reading->pipes, deadline, cap);
                        // Posted back so that done runs on this object's thread and not on the
                        // reader's.
                        QMetaObject::invokeMethod(
                            this,
                            [reading, content = std::move(content)]() mutable {
                                reading->done(std::move(content));
                            },
                            Qt::QueuedConnection);
                    });
                });
    }
}

} // namespace quorvel::wayland
