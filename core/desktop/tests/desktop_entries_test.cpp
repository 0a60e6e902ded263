/*
 * Checks the lookup of desktop entries by id and by window class against real files in two
 * temporary folders. The fixture writes the same small set of entries for each test, and entries()
 * builds a new reader over both folders, the user's before the system's, for a given language.
 * Tests keep a reader in a variable to ask it several times, which matters where the answer
 * depends on what it has already read.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/desktop/DesktopEntries.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::writeAll;

namespace {

class DesktopEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The action group has a Name of its own; "New Window" must not replace the entry's name.
        add(user, u"firefox-esr.desktop"_s,
            "[Desktop Entry]\nType=Application\nName=Firefox ESR\nName[de]=Firefox ESR (de)\n"
            "StartupWMClass=firefox-esr\n[Desktop Action new-window]\nName=New Window\n");
        add(user, u"org.gnome.TextEditor.desktop"_s,
            "[Desktop Entry]\nName=Text Editor\nName[de_DE]=Texteditor\nName[de]=Editor\n");
        add(user, u"kde4/kate.desktop"_s, "[Desktop Entry]\nName=Kate\n");
        add(user, u"removed.desktop"_s, "[Desktop Entry]\nName=Removed\nHidden=true\n");
        add(system, u"firefox-esr.desktop"_s, "[Desktop Entry]\nName=System Firefox\n");
        add(system, u"slack.desktop"_s, "[Desktop Entry]\nName=Slack\nStartupWMClass=Slack\n");
        add(system, u"broken.desktop"_s, "no group at all\n");
    }
    void add(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
        const QString path = dir.path() + u'/' + name;
        // Needed for kde4/kate.desktop, whose subfolder does not exist yet.
        QDir().mkpath(path.section(u'/', 0, -2));
        ASSERT_TRUE(writeAll(path, text));
    }
    DesktopEntries entries(const QString& language) {
        return DesktopEntries({user.path(), system.path()}, language);
    }

    QTemporaryDir user, system;
};

TEST_F(DesktopEntriesTest, FindsEntriesByIDInTheUsersLanguage) {
    auto en = entries(u"en_GB"_s);
    EXPECT_EQ(en.byID(u"firefox-esr"_s)->name, u"Firefox ESR"_s); // the user's file wins
    EXPECT_EQ(en.byID(u"firefox-esr"_s)->startupWMClass, u"firefox-esr"_s);
    // A subfolder becomes part of the id, its slash turned into a dash.
    EXPECT_EQ(en.byID(u"kde4-kate"_s)->name, u"Kate"_s);
    EXPECT_FALSE(en.byID(u"removed"_s));
    EXPECT_FALSE(en.byID(u"broken"_s));
    EXPECT_FALSE(en.byID(u"missing"_s));
    // de_DE takes Name[de_DE] before Name[de]; the Firefox entry has no de_DE name and falls back
    // on de, as de_AT does below.
    auto de = entries(u"de_DE"_s);
    EXPECT_EQ(de.byID(u"org.gnome.TextEditor"_s)->name, u"Texteditor"_s);
    EXPECT_EQ(de.byID(u"firefox-esr"_s)->name, u"Firefox ESR (de)"_s);
    auto at = entries(u"de_AT"_s);
    EXPECT_EQ(at.byID(u"org.gnome.TextEditor"_s)->name, u"Editor"_s);
}

TEST_F(DesktopEntriesTest, FindsTheEntryOfAWindowClass) {
    auto en = entries(u"en"_s);
    EXPECT_EQ(en.byWindowClass(u"Slack"_s, u"slack"_s)->id, u"slack"_s);                    // StartupWMClass
    EXPECT_EQ(en.byWindowClass(u"Firefox-esr"_s, u"Navigator"_s)->id, u"firefox-esr"_s);    // id, any case
    EXPECT_EQ(en.byWindowClass(u"TextEditor"_s, QString())->id, u"org.gnome.TextEditor"_s); // last part
    EXPECT_FALSE(en.byWindowClass(u"XTerm"_s, u"xterm"_s));
    // Empty names must not match an entry that has no StartupWMClass, such as Kate's.
    EXPECT_FALSE(en.byWindowClass(QString(), QString()));
}

TEST_F(DesktopEntriesTest, AnApplicationInstalledLaterIsFound) {
    auto en = entries(u"en"_s);
    EXPECT_FALSE(en.byID(u"new-app"_s));
    add(system, u"new-app.desktop"_s, "[Desktop Entry]\nName=New\n");
    EXPECT_FALSE(en.byID(u"new-app"_s)); // read again at most every 30 s
    // A new reader has no earlier scan to reuse and sees the file at once.
    EXPECT_TRUE(entries(u"en"_s).byID(u"new-app"_s));
}

} // namespace
