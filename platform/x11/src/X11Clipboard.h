// The clipboard of an X11 session: written and put back through Qt, which serves it from the event
// loop, and read on a thread of its own (X11ClipboardReader), so that a slow owner or a large format
// never holds the main thread up. What one of our own windows copied is read from Qt directly.
#pragma once

#include "X11ClipboardReader.h"
#include "quorvel/core/desktop/ClipboardPasteboard.h"

#include <QObject>

namespace quorvel::x11 {

class X11Clipboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit X11Clipboard(QString displayName = {}, qsizetype maxFormatBytes = maxPasteboardFormatBytes);

    void writeText(const QString& text, std::function<void()> onFetched) override;
    void snapshot(std::function<void(PasteboardSnapshot)> done) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    quint64 changeCount() const override { return qt_.changeCount(); }

private:
    ClipboardPasteboard qt_;
    X11ClipboardReader reader_; // last: its read ends before the rest goes
};

} // namespace quorvel::x11
