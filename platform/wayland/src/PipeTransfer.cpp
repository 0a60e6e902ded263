#include "PipeTransfer.h"

#include "WaylandLogging.h"

#include <QSocketNotifier>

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
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PipeWriter::write);
}

PipeWriter::~PipeWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void PipeWriter::write() {
    while (written_ < bytes_.size()) {
        const ssize_t n = ::write(fd_, bytes_.constData() + written_, bytes_.size() - written_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return; // the reader has not caught up: wait for the notifier
        if (n < 0) break;                     // the reader went away
        written_ += n;
    }
    notifier_->setEnabled(false);
    ::close(fd_);
    fd_ = -1;
    if (done_) done_(written_ == bytes_.size());
    deleteLater();
}

PasteboardSnapshot textContent(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    PasteboardSnapshot content;
    for (const char* format : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"})
        content.emplace_back(QString::fromLatin1(format), bytes);
    return content;
}

const QByteArray* bytesOf(const PasteboardSnapshot& content, const QString& format) {
    for (const auto& [name, bytes] : content)
        if (name == format) return &bytes;
    return nullptr;
}

namespace {

bool readPipe(int fd, const QDeadlineTimer& deadline, QByteArray& bytes) {
    char chunk[65536];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(chunk, n);
    }
}

} // namespace

PasteboardSnapshot readFormats(const QStringList& offered, int deadlineMs,
                               const std::function<int(const QString&, const QDeadlineTimer&)>& open) {
    PasteboardSnapshot formats;
    const QDeadlineTimer deadline(deadlineMs);
    for (const QString& format : offered) {
        if (!isPasteboardContentFormat(format) || bytesOf(formats, format)) continue;
        QByteArray bytes;
        const int fd = open(format, deadline);
        const bool complete = fd >= 0 && readPipe(fd, deadline, bytes);
        if (fd >= 0) ::close(fd);
        if (!complete) {
            qCWarning(lcWayland)
                << "The clipboard's content as" << format
                << "did not come in time: it is left out of what is put back after the dictation";
            break;
        }
        formats.emplace_back(format, std::move(bytes));
    }
    return formats;
}

} // namespace quorvel::wayland
