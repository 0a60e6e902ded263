// The clipboard of a Wayland session. Where the compositor offers data control (wlroots compositors,
// KDE Plasma), it is read and set through that, with no focused window needed; else through the
// Clipboard portal while the remote-desktop session runs with it granted. Elsewhere it goes through
// Qt: on XWayland the compositor's bridge serves it at any time, but a Wayland-native Qt reads
// it only while one of our windows has the focus. Then what the user had copied cannot be read before
// a paste; that is said in the log, and the dictated text stays on the clipboard rather than an empty
// one, so nothing is lost silently.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

namespace quorvel {
class ClipboardPasteboard;
}

namespace quorvel::wayland {

class DataControlClipboard;
class PortalClipboard;

class SessionClipboard final : public Pasteboard {
public:
    // `portalSession`: the remote-desktop session's handle while it has the clipboard, else empty.
    explicit SessionClipboard(QDBusConnection bus = QDBusConnection::sessionBus(),
                              std::function<QString()> portalSession = {});
    ~SessionClipboard() override;

    void writeText(const QString& text, std::function<void()> onFetched) override;
    void snapshot(std::function<void(PasteboardSnapshot)> done) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    quint64 changeCount() const override;

    // Which way it goes now: "data-control", "portal" or "qt".
    const char* kind();

private:
    bool dataControl();
    ClipboardPasteboard& qt();

    Pasteboard* current();

    std::unique_ptr<DataControlClipboard> dataControl_;
    std::unique_ptr<PortalClipboard> portal_;
    std::unique_ptr<ClipboardPasteboard> qt_;
    bool unreadable_ = false;
};

} // namespace quorvel::wayland
