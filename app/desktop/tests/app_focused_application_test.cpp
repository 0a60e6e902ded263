// Which application a take is for, where the window manager does not say which window is active (its
// _NET_SUPPORTED without _NET_ACTIVE_WINDOW, as GNOME Shell's default mode and KDE Plasma leave the
// Wayland compositor's word out): the running application names it from the accessibility bus. Takes
// spoken with the push-to-talk key held into a GTK 3, a GTK 4 and a Qt program's window (scripts/run-app
// on a private X desktop, a private sound server whose microphone hears espeak-ng, the runtimes' tiny
// fixture models) each record that program's desktop-file id, name and window title.
#include "AccessibleTree.h"
#include "ActivityLog.h"
#include "ListedPrograms.h"
#include "RunningApp.h"
#include "WindowManagerWord.h"
#include "quorvel/core/stores/DictationRecord.h"

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::RunningApp;
using test::waitFor;

TEST(AppFocusedApplicationTest, ATakeRecordsTheProgramTheAccessibilityBusNames) {
    test::TakeDesktop desktop;
    ASSERT_TRUE(desktop.start());
    test::WindowManagerWord word;
    ASSERT_TRUE(word.switchOff());
    test::installDesktopEntries();
    if (HasFatalFailure()) return;

    RunningApp app;
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    test::AccessibleTree tree;
    ASSERT_TRUE(tree.isConnected()) << "the accessibility bus cannot be reached";
    int takes = 0;
    for (const test::ListedProgram& listed : test::listedPrograms) {
        SCOPED_TRACE(listed.name);
        const QString title = QString::fromLatin1(listed.name) + u" — reply to Ana"_s;
        auto program = test::startListed(listed, u"Other window"_s, title);
        ASSERT_TRUE(program->isReady());
        // Pressed once the window can be read, as a person would press it (not within milliseconds
        // of the window's appearing).
        ASSERT_TRUE(waitFor([&] { return tree.windowReadable(program->pid(), title); }));
        ASSERT_TRUE(test::speakTake(*desktop.sound, app, u"Thanks, see you on Monday."_s))
            << app.log().constData();
        ASSERT_TRUE(app.loggedTimes("pipeline: done", ++takes, 120'000)) << app.log().constData();

        std::vector<std::optional<DictationRecord>> records;
        ASSERT_TRUE(waitFor([&] { return (records = test::activityRecords()).size() == size_t(takes); }));
        const std::optional<DictationRecord>& record = records.back();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->appBundleID, listed.desktopID);
        EXPECT_EQ(record->appName, listed.entryName);
        EXPECT_EQ(record->windowTitle, title);
        // And the text went into that window.
        EXPECT_TRUE(waitFor([&] { return program->text(2) == record->polished; }))
            << "the window holds \"" << program->text(2).toStdString() << "\", the take made \""
            << record->polished.toStdString() << '"';
    }
    EXPECT_FALSE(app.log().contains("does not publish")) << app.log().constData();
}

} // namespace
} // namespace quorvel
