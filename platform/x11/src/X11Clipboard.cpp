#include "X11Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quorvel::x11 {

X11Clipboard::X11Clipboard(QString displayName, qsizetype maxFormatBytes)
    : qt_(nullptr, maxFormatBytes), reader_(std::move(displayName), 5000, maxFormatBytes) {}

void X11Clipboard::writeText(const QString& text, std::function<void()> onFetched) {
    qt_.writeText(text, std::move(onFetched));
}

void X11Clipboard::snapshot(std::function<void(PasteboardSnapshot)> done) {
    // Our own content is in Qt's hands already: asking the X server would only route it back.
    if (QGuiApplication::clipboard()->ownsClipboard()) return qt_.snapshot(std::move(done));
    reader_.read(this, std::move(done));
}

void X11Clipboard::restore(const PasteboardSnapshot& snapshot) {
    qt_.restore(snapshot);
}

} // namespace quorvel::x11
