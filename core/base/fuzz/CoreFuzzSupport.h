#pragma once
// Shared by the fuzz targets of core and the layers after it: the application object Qt's readers
// need, kept quiet (the readers log every refusal, which would only slow the fuzzer down), and a
// private home inside the scratch folder, so that whatever a reader writes by its default paths (the
// data and config folders) stays in the target's own folder, where the fence sees what escapes it.
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdlib>
#include <string>

namespace quorvel::fuzz {

// Creates the process's QCoreApplication unless there is one (a seed test's main made it).
inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "quorvel-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

inline void silenceQtMessages() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            std::abort();
        }
    });
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A scratch folder that is also the home of the process: HOME and the XDG data, config, cache and
// state folders lie in it. Reset before each input; check() after it.
class FuzzHome {
public:
    FuzzHome() {
        silenceQtMessages();
        const std::string work = folder_.path();
        ::setenv("HOME", (work + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (work + "/cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (work + "/state").c_str(), 1);
        ensureApplication();
    }

    const ScratchFolder& folder() const { return folder_; }
    QString path() const { return QString::fromStdString(folder_.path()); }
    void reset() const { folder_.reset(); }
    void check() const { folder_.check(); }

private:
    ScratchFolder folder_;
};

} // namespace quorvel::fuzz
