// A Unix socket whose server has hung: it takes connections and never answers them, until hangUp()
// closes them all, as a server that finally dies does. For tests of clients that must not wait on one.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::test {

class SilentUnixSocket {
public:
    SilentUnixSocket() : path_((dir_.path() + QStringLiteral("/socket")).toUtf8()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.constData(), sizeof(address.sun_path) - 1);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        listening_ = listener_ >= 0 &&
                     ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(listener_, 64) == 0;
    }
    ~SilentUnixSocket() { hangUp(); }
    SilentUnixSocket(const SilentUnixSocket&) = delete;
    SilentUnixSocket& operator=(const SilentUnixSocket&) = delete;

    bool isListening() const { return listening_; }
    const QByteArray& path() const { return path_; }

    // How many clients have connected so far (each is kept, unanswered).
    int connections() {
        for (int fd; listener_ >= 0 && (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            accepted_.push_back(fd);
        return int(accepted_.size());
    }

    // Closes every connection, those still queued included.
    void hangUp() {
        connections();
        for (int fd : accepted_)
            ::close(fd);
        accepted_.clear();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

private:
    QTemporaryDir dir_;
    QByteArray path_;
    int listener_ = -1;
    bool listening_ = false;
    std::vector<int> accepted_;
};

} // namespace quorvel::test
