// The X clipboard (the CLIPBOARD selection) read on a thread and an X connection of its own, as the
// selection protocol has it: each format asked of its owner in turn, large ones in increments. A slow
// owner or a large format costs only the wait, never the main thread; the whole read ends at a
// deadline, and a format larger than the cap is left out. Formats come out named as Qt names them, so
// that Qt can offer them again byte for byte.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel {
class SerialWorker;
}

namespace quorvel::x11 {

class X11ClipboardReader {
public:
    // An empty name means $DISPLAY.
    explicit X11ClipboardReader(QString displayName = {}, int deadlineMs = 5000,
                                qsizetype maxFormatBytes = maxPasteboardFormatBytes);
    // Waits for a read under way (its deadline bounds it).
    ~X11ClipboardReader();

    // Reads what the clipboard holds now and calls `done` with it on `context`'s thread (the reader's
    // owner: it must outlive the reader, which waits for the read). An empty clipboard, or one that
    // cannot be read, gives nothing.
    void read(QObject* context, std::function<void(PasteboardSnapshot)> done);

private:
    struct Session;
    std::shared_ptr<Session> session_;
    std::unique_ptr<SerialWorker> worker_;
};

} // namespace quorvel::x11
