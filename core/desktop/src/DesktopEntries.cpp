#include "quorvel/core/desktop/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// The [Desktop Entry] group's Name (localised: Name[ll_CC], then Name[ll]) and StartupWMClass;
// none for a file that hides itself or is not an application's.
std::optional<DesktopEntries::Entry> readEntry(const QString& path, const QString& id,
                                               const QString& language) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    const QString shortLanguage = language.section(u'_', 0, 0);
    QString name, nameFull, nameShort;
    DesktopEntries::Entry entry{id, {}, {}};
    bool inMainGroup = false;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]"_s;
            continue;
        }
        if (!inMainGroup || line.startsWith(u'#')) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Name"_s)
            name = value;
        else if (!language.isEmpty() && key == u"Name[" + language + u']')
            nameFull = value;
        else if (!shortLanguage.isEmpty() && key == u"Name[" + shortLanguage + u']')
            nameShort = value;
        else if (key == u"StartupWMClass"_s)
            entry.startupWMClass = value;
        else if (key == u"Hidden"_s)
            hidden = value == u"true"_s;
    }
    if (hidden || name.isEmpty()) return std::nullopt;
    entry.name = !nameFull.isEmpty() ? nameFull : !nameShort.isEmpty() ? nameShort : name;
    return entry;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList folders, QString language)
    : folders_(std::move(folders)), language_(language.isEmpty() ? QLocale::system().name() : language) {}

QStringList DesktopEntries::defaultFolders() {
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    folders.removeDuplicates();
    return folders;
}

void DesktopEntries::loadIfStale(bool missed) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (loadedAt_.isValid() && (!missed || loadedAt_.secsTo(now) < 30)) return;
    loadedAt_ = now;
    entries_.clear();
    for (const QString& folder : folders_) {
        const QDir root(folder);
        QDirIterator it(folder, {u"*.desktop"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = root.relativeFilePath(path);
            id.chop(8);
            id.replace(u'/', u'-');
            if (entries_.contains(id)) continue;
            if (auto entry = readEntry(path, id, language_)) entries_.insert(id, *entry);
        }
    }
}

std::optional<DesktopEntries::Entry> DesktopEntries::byID(const QString& id) {
    loadIfStale(false);
    auto it = entries_.constFind(id);
    if (it == entries_.constEnd()) {
        loadIfStale(true);
        it = entries_.constFind(id);
    }
    return it == entries_.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<DesktopEntries::Entry> DesktopEntries::byWindowClass(const QString& windowClass,
                                                                   const QString& instance) {
    loadIfStale(false);
    if (auto entry = find(windowClass, instance)) return entry;
    loadIfStale(true);
    return find(windowClass, instance);
}

std::optional<DesktopEntries::Entry> DesktopEntries::find(const QString& windowClass,
                                                          const QString& instance) const {
    QStringList names;
    for (const QString& name : {windowClass, instance}) {
        if (!name.isEmpty()) names.append(name);
    }
    if (names.isEmpty()) return std::nullopt;
    const auto matches = [&](const QString& candidate) {
        return std::any_of(names.begin(), names.end(), [&](const QString& name) {
            return candidate.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    // Sorted ids, so that the pick does not depend on the hash's order.
    QStringList ids = entries_.keys();
    ids.sort();
    for (const QString& id : ids) {
        const Entry& entry = entries_[id];
        if (!entry.startupWMClass.isEmpty() && names.contains(entry.startupWMClass)) return entry;
    }
    for (const QString& id : ids) {
        if (matches(id)) return entries_[id];
    }
    for (const QString& id : ids) {
        if (matches(id.section(u'.', -1))) return entries_[id];
    }
    return std::nullopt;
}

} // namespace quorvel
