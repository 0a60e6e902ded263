// The toolkit programs (ToolkitWindows.h) as installed applications: a desktop entry for each, in
// $XDG_DATA_HOME/applications, found the way such a program is found on a desktop.
#pragma once

#include "CoreTestSupport.h"
#include "ToolkitWindows.h"
#include "WaitUntil.h"
#include "quorvel/core/desktop/AppContext.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace quorvel::test {

using namespace Qt::StringLiterals;

// How each toolkit's program is started and how its desktop entry is found.
struct ListedProgram {
    const char* name;
    ToolkitWindows::Kind kind;
    QString desktopID;
    QString entryName;

    // The context a take in this program's window titled `title` has.
    AppContext contextOf(const QString& title) const { return {desktopID, entryName, title}; }
};

// For test names and failure messages.
inline void PrintTo(const ListedProgram& program, std::ostream* out) {
    *out << program.name;
}

// GTK 3 by the application id it owns on the session bus; GTK 4 by the launch variable GLib's
// launchers set (its own id has no entry); Qt by its application name, as the window class is.
inline const ListedProgram listedPrograms[] = {
    {"GTK 3", ToolkitWindows::Kind::gtk3, u"app.quorvel.test.Notes"_s, u"Quorvel Test Notes"_s},
    {"GTK 4", ToolkitWindows::Kind::gtk4, u"org.example.Journal"_s, u"Example Journal"_s},
    {"Qt", ToolkitWindows::Kind::qt, u"org.example.qvletters"_s, u"Example Letters"_s},
};

inline void installDesktopEntries() {
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    ASSERT_TRUE(QDir().mkpath(applications));
    for (const ListedProgram& toolkit : listedPrograms) {
        ASSERT_TRUE(writeAll(
            applications + u'/' + toolkit.desktopID + u".desktop"_s,
            "[Desktop Entry]\nType=Application\nExec=true\nName=" + toolkit.entryName.toUtf8() + '\n'));
    }
}

// `session`: a desktop's variables for the program (a GnomeSession's environment(), say).
inline std::unique_ptr<ToolkitWindows> startListed(const ListedProgram& toolkit, const QString& title1,
                                                   const QString& title2, const QStringList& session = {}) {
    QStringList arguments{u"--title1"_s, title1, u"--title2"_s, title2};
    QStringList environment = session;
    switch (toolkit.kind) {
    case ToolkitWindows::Kind::gtk3:
        arguments << u"--app-id"_s << toolkit.desktopID;
        break;
    case ToolkitWindows::Kind::gtk4:
        arguments << u"--app-id"_s << u"app.quorvel.test.Unlisted"_s;
        environment << u"GIO_LAUNCHED_DESKTOP_FILE="_s + qEnvironmentVariable("XDG_DATA_HOME") +
                           u"/applications/"_s + toolkit.desktopID + u".desktop"_s;
        break;
    case ToolkitWindows::Kind::qt:
        arguments << u"--name"_s << u"qvletters"_s;
        break;
    }
    return std::make_unique<ToolkitWindows>(toolkit.kind, arguments, environment, true);
}

// The context `frontmost` gives once it shows `title`, or the last one read when the time is up.
inline AppContext contextTitled(FrontmostApplication& frontmost, const QString& title, int timeoutMs) {
    AppContext context;
    waitUntil(
        [&] {
            context = frontmost.current();
            return context.windowTitle == title;
        },
        timeoutMs);
    return context;
}

} // namespace quorvel::test
