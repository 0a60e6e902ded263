// A private X desktop for a test process (scripts/testenv/x-session): started on demand, its
// variables put into this process's environment, stopped when the object goes. If the process dies
// first, the session stops by itself.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>

namespace quorvel::test {

class XSession {
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession() { stop(); }

    // Starts a session with the script's options; its variables (DISPLAY, the session bus, ...) come
    // back in env(), and with `exportEnvironment` also go into this process's environment.
    bool start(const QStringList& options = {}, bool exportEnvironment = true) {
        QProcess script;
        script.start(scriptPath(), QStringList{QStringLiteral("start"), QStringLiteral("--owner"),
                                               QString::number(QCoreApplication::applicationPid())} +
                                       options);
        if (!script.waitForFinished(60000) || script.exitCode() != 0) return false;
        for (const QByteArray& line : script.readAllStandardOutput().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals <= 0) continue;
            env_[QString::fromUtf8(line.left(equals))] = QString::fromUtf8(line.mid(equals + 1));
        }
        if (exportEnvironment) {
            for (const auto& [name, value] : env_)
                qputenv(name.toUtf8().constData(), value.toUtf8());
        }
        return env_.contains(QStringLiteral("QV_X_SESSION"));
    }

    void stop() {
        if (!env_.contains(QStringLiteral("QV_X_SESSION"))) return;
        QProcess::execute(scriptPath(), {QStringLiteral("stop"), env_[QStringLiteral("QV_X_SESSION")]});
        env_.clear();
    }

    QString display() const { return value(QStringLiteral("DISPLAY")); }
    QString value(const QString& name) const {
        auto it = env_.find(name);
        return it == env_.end() ? QString() : it->second;
    }

    static QString scriptPath() { return QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/x-session"); }

private:
    std::map<QString, QString> env_;
};

} // namespace quorvel::test
