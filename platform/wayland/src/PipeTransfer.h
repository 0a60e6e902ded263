// Clipboard content, and its transfer through pipes as Wayland's data transfer and the Clipboard portal hand
// it over: written from the event loop as the reader takes it, or read to its end until a deadline.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace quorvel::wayland {

// Writes the bytes into `fd` (taken over, closed at the end), then calls `done` with whether all of
// them went; deletes itself.
class PipeWriter final : public QObject {
public:
    PipeWriter(int fd, QByteArray bytes, std::function<void(bool complete)> done);
    ~PipeWriter() override;

private:
    void write();

    int fd_;
    QByteArray bytes_;
    qsizetype written_ = 0;
    std::function<void(bool)> done_;
    QSocketNotifier* notifier_;
};

// Plain text in the formats Wayland-native and X programs ask for.
PasteboardSnapshot textContent(const QString& text);
// The bytes of a format of the content, if it has that format.
const QByteArray* bytesOf(const PasteboardSnapshot& content, const QString& format);

// Reads each content format of `offered` once, through the pipe `open` starts for it (its read end,
// or -1), within one deadline for all. A format that does not come in time ends the reading: it
// and the rest are left out, which the log says.
PasteboardSnapshot
readFormats(const QStringList& offered, int deadlineMs,
            const std::function<int(const QString& format, const QDeadlineTimer& deadline)>& open);

} // namespace quorvel::wayland
