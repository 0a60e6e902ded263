// The clipboard through the desktop's Clipboard portal, which comes with a RemoteDesktop session
// where the desktop grants it (GNOME, KDE): read and set without a focused window. The session's
// handle is asked for at each use, so the clipboard follows the session as it starts, is revoked
// and starts again.
//
// Reading asks the portal for every format at once (SelectionRead, answered with a pipe each) and
// reads the pipes on a thread of its own up to a deadline, so the main thread never waits on the
// clipboard's owner. What we offer is written when the portal asks for it (SelectionTransfer), from
// the event loop.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

namespace quorvel {
class SerialWorker;
}

namespace quorvel::wayland {

class PortalClipboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // `session`: the RemoteDesktop session's handle while it runs with the clipboard granted, else empty.
    PortalClipboard(QDBusConnection bus, std::function<QString()> session, int readDeadlineMs = 2000,
                    QObject* parent = nullptr, qsizetype maxFormatBytes = maxPasteboardFormatBytes);
    ~PortalClipboard() override;

    bool isReady() const { return !session_().isEmpty(); }

    void writeText(const QString& text, std::function<void()> onFetched) override;
    void snapshot(std::function<void(PasteboardSnapshot)> done) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    quint64 changeCount() const override { return changeCount_; }

private slots:
    void ownerChanged(const QDBusMessage& message);
    void transfer(const QDBusMessage& message);

private:
    void offer(PasteboardSnapshot content, std::function<void()> onFetched);
    void writeDone(const QString& session, uint serial, bool success);

    QDBusConnection bus_;
    std::function<QString()> session_;
    int readDeadlineMs_;
    qsizetype maxFormatBytes_;
    quint64 changeCount_ = 0;
    int unconfirmed_ = 0; // our selections not yet announced back
    QStringList formats_; // the selection's, as last announced
    bool ownSelection_ = false;
    PasteboardSnapshot own_; // what we offer
    std::function<void()> onFetched_;
    std::unique_ptr<SerialWorker> reader_; // last: a read under way ends before the rest goes
};

} // namespace quorvel::wayland
