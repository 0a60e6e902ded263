// A private weston on its headless backend for a test: a real compositor without the layer shell (as
// GNOME's), in a runtime folder of its own, stopped when the object goes.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::test {

class WestonSession {
public:
    WestonSession() = default;
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;
    ~WestonSession() {
        weston_.terminate();
        if (!weston_.waitForFinished(5000)) weston_.kill();
    }

    // Starts it and answers its socket's absolute path (for WAYLAND_DISPLAY); empty when it did not start.
    QString start() {
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        weston_.setProcessEnvironment(environment);
        weston_.setProcessChannelMode(QProcess::ForwardedChannels);
        weston_.start(QStringLiteral("weston"),
                      {QStringLiteral("--backend=headless-backend.so"),
                       QStringLiteral("--socket=wayland-test"), QStringLiteral("--no-config")});
        if (!weston_.waitForStarted()) return {};
        const QString socket = QDir(runtime_.path()).filePath(QStringLiteral("wayland-test"));
        for (int i = 0; i < 200 && !accepts(socket); ++i)
            QThread::msleep(25);
        return accepts(socket) ? socket : QString();
    }

private:
    // Whether a client can connect yet. The socket's file is there a moment before the compositor
    // listens on it (it binds, then listens), and a client connecting then is refused.
    static bool accepts(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.size() >= qsizetype(sizeof(address.sun_path))) return false;
        std::memcpy(address.sun_path, name.constData(), name.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    QTemporaryDir runtime_;
    QProcess weston_;
};

} // namespace quorvel::test
