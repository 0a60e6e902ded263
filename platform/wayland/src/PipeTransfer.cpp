/*
 * Moves clipboard content through pipes in both directions. Writing is driven by events:
 * PipeWriter fills a non-blocking pipe whenever its notifier reports room, and deletes itself at
 * the end. Reading is a blocking poll loop over all pipes at once, which yields only the formats
 * that reached end of file. The small helpers build, search and filter the format lists that both
 * directions work with.
 */
#include "PipeTransfer.h"

#include "WaylandLogging.h"

#include <QSocketNotifier>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorvel::wayland {

PipeWriter::PipeWriter(int fd, QByteArray bytes, std::function<void(bool)> done)
    : fd_(fd), bytes_(std::move(bytes)), done_(std::move(done)) {
    // A reader that closes its end early must not end this process: the write just fails.
    struct sigaction current {};
    // Only the default action is replaced, so a handler the program installed stays. The setting
    // holds for the whole process.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PipeWriter::write);
}

PipeWriter::~PipeWriter() {
    // Still open only when the transfer is cut short; done_ is not called then.
    if (fd_ >= 0) ::close(fd_);
}

void PipeWriter::write() {
    while (written_ < bytes_.size()) {
        // A pipe may take only part. If 65536 of 100000 bytes go, the next write starts at offset
        // 65536 with 34464 left.
        const ssize_t n = ::write(fd_, bytes_.constData() + written_, bytes_.size() - written_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return; // the reader has not caught up: wait for the notifier
        if (n < 0) break;                     // the reader went away
        written_ += n;
    }
    // The notifier must stop watching the descriptor before it is closed.
    notifier_->setEnabled(false);
    ::close(fd_);
    // Keeps the destructor from closing the number again, which may belong to another file by
    // then.
    fd_ = -1;
    if (done_) done_(written_ == bytes_.size());
    // Deferred, because this runs inside a signal of notifier_, which is a child of this object.
    deleteLater();
}

PasteboardSnapshot textContent(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    PasteboardSnapshot content;
    for (const char* format : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"})
        content.emplace_back(QString::fromLatin1(format), bytes);
    return content;
}

// The pointer reaches into the content, so it holds only while that snapshot lives unchanged.
const QByteArray* bytesOf(const PasteboardSnapshot& content, const QString& format) {
    for (const auto& [name, bytes] : content)
        if (name == format) return &bytes;
    return nullptr;
}

QStringList formatsToRead(const QStringList& offered) {
    QStringList formats;
    for (const QString& format : offered)
        if (isPasteboardContentFormat(format) && !formats.contains(format)) formats << format;
    return formats;
}

PasteboardSnapshot readPipes(const std::vector<std::pair<QString, int>>& pipes, int deadlineMs,
                             qsizetype maxFormatBytes) {
    // A pipe leaves reading once: to whole at end of file, to dropped on an error or past the size
    // limit. One still reading after the loop has run out of time.
    enum class State { reading, whole, dropped };
    struct Pipe {
        QString format;
        int fd;
        QByteArray bytes;
        State state = State::reading;
    };
    std::vector<Pipe> open;
    for (const auto& [format, fd] : pipes)
        open.push_back({format, fd, {}});
    const QDeadlineTimer deadline(deadlineMs);
    // All at once: an owner may well hand a later format over before an earlier one.
    std::vector<pollfd> waiting;
    char chunk[65536];
    for (;;) {
        // Rebuilt each round without the finished pipes, whose hangup would otherwise wake poll at
        // once every time.
        waiting.clear();
        for (const Pipe& pipe : open)
            if (pipe.state == State::reading) waiting.push_back({pipe.fd, POLLIN, 0});
        if (waiting.empty() || deadline.hasExpired()) break;
        // The time left is taken anew each round, so all pipes share one deadline.
        const int ready =
            ::poll(waiting.data(), waiting.size(), int(std::max<qint64>(1, deadline.remainingTime())));
        if (ready < 0 && errno != EINTR) break;
        for (Pipe& pipe : open) {
            if (pipe.state != State::reading) continue;
            const auto it = std::find_if(waiting.begin(), waiting.end(),
                                         [&](const pollfd& p) { return p.fd == pipe.fd; });
            if (it == waiting.end() || it->revents == 0) continue;
            // One chunk per pipe and round, and only after poll reported it, so a slow owner does
            // not hold up the others.
            const ssize_t n = ::read(pipe.fd, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                // Reading 0 bytes means the owner closed its end, which makes even an empty
                // content whole.
                pipe.state = n == 0 ? State::whole : State::dropped;
                continue;
            }
            // Checked before appending, and the limit itself still passes: with a limit of 100000
            // and 65536 held, 34464 more bytes fit, while 34465 drop the format.
            if (pipe.bytes.size() + n > maxFormatBytes) {
                qCWarning(lcWayland) << "The clipboard's content as" << pipe.format << "is larger than"
                                     << maxFormatBytes
                                     << "bytes: it is left out of what is put back after the dictation";
                pipe.state = State::dropped;
                pipe.bytes.clear();
                continue;
            }
            pipe.bytes.append(chunk, n);
        }
    }
    PasteboardSnapshot formats;
    // Each descriptor is closed here whatever its state, and the result keeps the order of the
    // pipes passed in.
    for (Pipe& pipe : open) {
        ::close(pipe.fd);
        if (pipe.state == State::reading)
            qCWarning(lcWayland)
                << "The clipboard's content as" << pipe.format
                << "did not come in time: it is left out of what is put back after the dictation";
        if (pipe.state == State::whole) formats.emplace_back(pipe.format, std::move(pipe.bytes));
    }
    return formats;
}

} // namespace quorvel::wayland
