// A private weston on its headless backend for a test: a real compositor without the layer shell (as
// GNOME's), in a runtime folder of its own, stopped when the object goes.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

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
        for (int i = 0; i < 200 && !QFileInfo(socket).exists(); ++i)
            QThread::msleep(25);
        return QFileInfo(socket).exists() ? socket : QString();
    }

private:
    QTemporaryDir runtime_;
    QProcess weston_;
};

} // namespace quorvel::test
