// The installed applications' desktop entries (XDG ".desktop" files): how a window's application is
// named and identified on Linux. Main thread only.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

class DesktopEntries {
public:
    struct Entry {
        QString id;   // the desktop-file id: its path below "applications", '/' as '-', no ".desktop"
        QString name; // Name, in the user's language where the file has it
        QString startupWMClass; // the window class the application's windows carry, when the file says
    };

    // Searched in order, the first file of an id winning: $XDG_DATA_HOME/applications, then
    // $XDG_DATA_DIRS/applications.
    explicit DesktopEntries(QStringList folders = defaultFolders(), QString language = {});
    static QStringList defaultFolders();

    std::optional<Entry> byID(const QString& id);
    // The entry of a window class (WM_CLASS's class and instance): one whose StartupWMClass is the
    // class or instance, else one whose id or the id's last dotted part is (letter case ignored).
    std::optional<Entry> byWindowClass(const QString& windowClass, const QString& instance);

private:
    // Reads the folders at first use, and again on a miss at most every 30 s (new installs).
    void loadIfStale(bool missed);
    std::optional<Entry> find(const QString& windowClass, const QString& instance) const;

    QStringList folders_;
    QString language_;
    QHash<QString, Entry> entries_;
    QDateTime loadedAt_;
};

} // namespace quorvel
