#include "quorvel/core/base/ModelPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::ModelPaths {
namespace {

constexpr mode_t privateMode = 0700;

// The application's own top folder, ensured, and closed to other users where an earlier version (or
// the default umask) left it open. A folder of another owner, or a link the user put there, is left
// as it is.
QString privateFolder(QStandardPaths::StandardLocation location, const QString& fallback) {
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty()) base = QDir::homePath() + fallback;
    const QString folder = base + u"/quorvel"_s;
    ensureDirectory(folder);
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(name.constData(), privateMode);
    return folder;
}

} // namespace

QString appSupport() {
    return privateFolder(QStandardPaths::GenericDataLocation, u"/.local/share"_s);
}

QString config() {
    return privateFolder(QStandardPaths::GenericConfigLocation, u"/.config"_s);
}

void ensureDirectory(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) return;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath()) ensureDirectory(parent);
    // mkdir's mode is still narrowed by the umask, never widened.
    ::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), privateMode);
}

QString models() {
    const QString folder = appSupport() + u"/models"_s;
    ensureDirectory(folder);
    return folder;
}

QString llm() {
    const QString folder = models() + u"/llm"_s;
    ensureDirectory(folder);
    return folder;
}

} // namespace quorvel::ModelPaths
