// Clipboard content, and its transfer through pipes as Wayland's data transfer and the Clipboard portal hand
// it over: written from the event loop as the reader takes it, or read to its end until a deadline.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>

#include <functional>
#include <utility>
#include <vector>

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

// The content formats of `offered`, each once, in order.
QStringList formatsToRead(const QStringList& offered);

// Reads each pipe (a format and the read end of the pipe its owner writes it into, taken over and
// closed) to its end, all at once, within one deadline; blocking, so to be run off the main thread. A
// format that does not come in time, or that passes `maxFormatBytes`, is left out, which the log says.
PasteboardSnapshot readPipes(const std::vector<std::pair<QString, int>>& pipes, int deadlineMs,
                             qsizetype maxFormatBytes);

} // namespace quorvel::wayland
