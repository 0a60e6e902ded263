#include "quorvel/core/base/ModelPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quorvel::ModelPaths {

QString appSupport() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + u"/.local/share"_s;
    const QString folder = base + u"/quorvel"_s;
    ensureDirectory(folder);
    return folder;
}

void ensureDirectory(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) return;
    QDir().mkpath(path);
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
