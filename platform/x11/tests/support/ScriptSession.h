// A private desktop server for a test process, run by one of the scripts in scripts/testenv that share
// the `start --owner PID` / `stop DIR` protocol: started on demand, its variables read back (and put
// into this process's environment if asked), stopped when the object goes. If the process dies first,
// the script's session stops by itself.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>

namespace quorvel::test {

class ScriptSession {
public:
    // `script`: the script's path; `handle`: the variable naming the session's folder in its output.
    ScriptSession(QString script, QString handle) : script_(std::move(script)), handle_(std::move(handle)) {}
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;
    ~ScriptSession() { stop(); }

    bool start(const QStringList& options = {}, bool exportEnvironment = true) {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(script_, QStringList{QStringLiteral("start"), QStringLiteral("--owner"),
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
        return env_.contains(handle_);
    }

    void stop() {
        if (!env_.contains(handle_)) return;
        QProcess::execute(script_, {QStringLiteral("stop"), env_[handle_]});
        env_.clear();
    }

    QString value(const QString& name) const {
        auto it = env_.find(name);
        return it == env_.end() ? QString() : it->second;
    }
    // The session's variables as NAME=value lines, for a child process's environment.
    QStringList environment() const {
        QStringList lines;
        for (const auto& [name, value] : env_)
            lines << name + QLatin1Char('=') + value;
        return lines;
    }

private:
    QString script_;
    QString handle_;
    std::map<QString, QString> env_;
};

} // namespace quorvel::test
