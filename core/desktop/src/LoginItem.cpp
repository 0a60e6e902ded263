/*
 * Starts the application at login by way of an XDG autostart entry, a desktop file in the user's
 * configuration folder. The file itself is the state: isEnabled() reads it afresh,
 * setEnabled(true) writes it whole and setEnabled(false) removes it. Nothing is cached, so an edit
 * made by the desktop's own settings is seen at the next call.
 */
#include "quorvel/core/desktop/LoginItem.h"

#include "quorvel/core/base/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quorvel {

// An empty argument selects the default: the autostart folder under the generic configuration
// location, and the running program's own path.
XdgAutostartItem::XdgAutostartItem(QString desktopFile, QString executable)
    : desktopFile_(desktopFile.isEmpty()
                       ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             u"/autostart/quorvel.desktop"_s
                       : std::move(desktopFile)),
      executable_(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable)) {}

bool XdgAutostartItem::isEnabled() const {
    QFile file(desktopFile_);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString text = QString::fromUtf8(file.readAll());
    // Only the main group counts, and blanks around "=" are not part of key or value.
    bool inMainGroup = false;
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]"_s;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inMainGroup || eq < 0) continue;
        const QString key = line.first(eq).trimmed(), value = line.sliced(eq + 1).trimmed();
        if ((key == u"Hidden"_s && value == u"true"_s) ||
            (key == u"X-GNOME-Autostart-enabled"_s && value == u"false"_s))
            return false;
    }
    // An entry with neither switch-off key counts as enabled; being present is enough.
    return true;
}

bool XdgAutostartItem::setEnabled(bool enabled) {
    // A file that is already gone counts as success.
    if (!enabled) return !QFileInfo::exists(desktopFile_) || QFile::remove(desktopFile_);
    const QString exec = execLine(executable_);
    // Refused before the disk is touched, so a path that cannot be written leaves the present
    // entry as it was.
    if (exec.isEmpty()) return false;
    const QString entry = u"[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quorvel\n"
                          "Comment=On-device push-to-talk dictation\n"
                          "Exec="_s +
                          exec + u"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n"_s;
    QDir().mkpath(QFileInfo(desktopFile_).absolutePath());
    return AtomicFile::write(desktopFile_, entry.toUtf8());
}

QString XdgAutostartItem::execLine(const QString& executable) {
    if (executable.isEmpty()) return {};
    // Inside a quoted argument '"', '`', '$' and '\' take a backslash; the string-value escaping then
    // doubles every backslash. '%' would start a field code and is doubled.
    QString quoted;
    // A path /opt/a$b becomes "/opt/a\\$b" in the file: reading the value halves the backslashes,
    // and unquoting then drops the last one. A backslash in the path therefore takes four.
    for (const QChar c : executable) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return {}; // cannot stand in a one-line value
        if (c == u'"' || c == u'`' || c == u'$')
            quoted += u"\\\\"_s + c;
        else if (c == u'\\')
            quoted += u"\\\\\\\\"_s;
        else if (c == u'%')
            quoted += u"%%"_s;
        else
            quoted += c;
    }
    return u'"' + quoted + u'"';
}

} // namespace quorvel
