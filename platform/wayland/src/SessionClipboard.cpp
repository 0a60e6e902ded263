#include "SessionClipboard.h"

#include "DataControlClipboard.h"
#include "WaylandLogging.h"
#include "quorvel/core/ClipboardPasteboard.h"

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

SessionClipboard::SessionClipboard() = default;
SessionClipboard::~SessionClipboard() = default;

bool SessionClipboard::dataControl() {
    if (!dataControl_) {
        dataControl_ = std::make_unique<DataControlClipboard>();
        qCInfo(lcWayland) << "The clipboard goes through"
                          << (dataControl_->isOffered() ? "the compositor's data control" : "Qt");
    }
    return dataControl_->isOffered();
}

ClipboardPasteboard& SessionClipboard::qt() {
    if (!qt_) qt_ = std::make_unique<ClipboardPasteboard>();
    return *qt_;
}

const char* SessionClipboard::kind() {
    return dataControl() ? "data-control" : "qt";
}

void SessionClipboard::writeText(const QString& text, std::function<void()> onFetched) {
    if (dataControl()) return dataControl_->writeText(text, std::move(onFetched));
    qt().writeText(text, std::move(onFetched));
}

PasteboardSnapshot SessionClipboard::snapshot() {
    // Content one of our own windows copied is read through Qt: through the compositor we would wait
    // for ourselves to hand it over.
    if (QGuiApplication::clipboard()->ownsClipboard()) return qt().snapshot();
    if (dataControl()) return dataControl_->snapshot();
    if (!qtClipboardReadable()) {
        qCWarning(lcWayland) << "This Wayland session does not let a program in the background read the "
                                "clipboard: what it held before the dictation is replaced by the text";
        unreadable_ = true;
        return {};
    }
    unreadable_ = false;
    return qt().snapshot();
}

void SessionClipboard::restore(const PasteboardSnapshot& snapshot) {
    if (dataControl()) return dataControl_->restore(snapshot);
    // An unread clipboard is not emptied: the dictated text stays, which beats nothing.
    if (unreadable_ && snapshot.empty()) return;
    qt().restore(snapshot);
}

quint64 SessionClipboard::changeCount() const {
    if (dataControl_ && dataControl_->isOffered()) return dataControl_->changeCount();
    return qt_ ? qt_->changeCount() : 0;
}

} // namespace quorvel::wayland
