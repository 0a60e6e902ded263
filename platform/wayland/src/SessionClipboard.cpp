#include "SessionClipboard.h"

#include "DataControlClipboard.h"
#include "PortalClipboard.h"
#include "WaylandLogging.h"
#include "quorvel/core/desktop/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quorvel::wayland {
namespace {

// On a Wayland display, a program reads the clipboard only while it has the keyboard focus; in
// the background what Qt offers is stale. Running on XWayland, the compositor's X clipboard bridge
// reads it at any time.
bool qtClipboardReadable() {
    return QGuiApplication::platformName() != QLatin1StringView("wayland") ||
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace

SessionClipboard::SessionClipboard(QDBusConnection bus, std::function<QString()> portalSession)
    : portal_(portalSession ? std::make_unique<PortalClipboard>(std::move(bus), std::move(portalSession))
                            : nullptr) {}
SessionClipboard::~SessionClipboard() = default;

bool SessionClipboard::dataControl() {
    if (!dataControl_) {
        dataControl_ = std::make_unique<DataControlClipboard>();
        qCInfo(lcWayland) << (dataControl_->isOffered()
                                  ? "The clipboard goes through the compositor's data control"
                                  : "The compositor offers no data control: the clipboard goes through the "
                                    "Clipboard portal where granted, else Qt");
    }
    return dataControl_->isOffered();
}

ClipboardPasteboard& SessionClipboard::qt() {
    if (!qt_) qt_ = std::make_unique<ClipboardPasteboard>();
    return *qt_;
}

// The way that reads and sets without focus, if there is one now.
Pasteboard* SessionClipboard::current() {
    if (dataControl()) return dataControl_.get();
    if (portal_ && portal_->isReady()) return portal_.get();
    return nullptr;
}

const char* SessionClipboard::kind() {
    Pasteboard* way = current();
    return !way ? "qt" : way == dataControl_.get() ? "data-control" : "portal";
}

void SessionClipboard::writeText(const QString& text, std::function<void()> onFetched) {
    if (Pasteboard* way = current()) return way->writeText(text, std::move(onFetched));
    qt().writeText(text, std::move(onFetched));
}

void SessionClipboard::snapshot(std::function<void(PasteboardSnapshot)> done) {
    // Content one of our own windows copied is read through Qt, from what Qt holds.
    if (QGuiApplication::clipboard()->ownsClipboard()) return qt().snapshot(std::move(done));
    if (Pasteboard* way = current()) return way->snapshot(std::move(done));
    if (!qtClipboardReadable()) {
        qCWarning(lcWayland) << "This Wayland session does not let a program in the background read the "
                                "clipboard: what it held before the dictation is replaced by the text";
        unreadable_ = true;
        QMetaObject::invokeMethod(
            &qt(), [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
        return;
    }
    unreadable_ = false;
    qt().snapshot(std::move(done));
}

void SessionClipboard::restore(const PasteboardSnapshot& snapshot) {
    if (Pasteboard* way = current()) return way->restore(snapshot);
    // An unread clipboard is not emptied: the dictated text stays, which beats nothing.
    if (unreadable_ && snapshot.empty()) return;
    qt().restore(snapshot);
}

quint64 SessionClipboard::changeCount() const {
    if (dataControl_ && dataControl_->isOffered()) return dataControl_->changeCount();
    if (portal_ && portal_->isReady()) return portal_->changeCount();
    return qt_ ? qt_->changeCount() : 0;
}

} // namespace quorvel::wayland
