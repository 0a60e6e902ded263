/*
 * Checks the desktop entry that starts the program at login: how its path is quoted for the Exec
 * line, and how the enabled state is read back. The state lives in the file alone, so the tests
 * rewrite that file behind the item's back and expect the next isEnabled call to see it.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/desktop/LoginItem.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quorvel::XdgAutostartItem;
using quorvel::test::readAll;
using quorvel::test::writeAll;

namespace {

struct ExecCase {
    const char16_t* path;
    const char16_t* exec; // null: refused
};

// The path is one quoted argument: nothing in it is a field code, a variable or a second argument.
TEST(LoginItemTest, ExecLineQuotesThePath) {
    // Escaping happens in two layers, the quoting of Exec and the entry's own string escapes. A
    // dollar sign, backquote or quote thus gets two backslashes, and one backslash becomes four. A
    // percent sign is doubled instead.
    const ExecCase cases[] = {
        {u"/usr/bin/quorvel", uR"("/usr/bin/quorvel")"},
        {u"/opt/My Apps/quorvel", uR"("/opt/My Apps/quorvel")"},
        {u"/opt/100%/quorvel", uR"("/opt/100%%/quorvel")"},
        {u"/opt/$HOME/`x`/\"q\"", uR"("/opt/\\$HOME/\\`x\\`/\\"q\\"")"},
        {u"/opt/back\\slash", uR"("/opt/back\\\\slash")"},
        {u"/opt/new\nline", nullptr},
        {u"", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostartItem::execLine(QString::fromUtf16(c.path)),
                  c.exec ? QString::fromUtf16(c.exec) : QString())
            << QString::fromUtf16(c.path).toStdString();
}

TEST(LoginItemTest, StatusIsReadFromTheEntry) {
    QTemporaryDir dir;
    const QString file = dir.path() + u"/autostart/quorvel.desktop"_s;
    XdgAutostartItem item(file, u"/usr/bin/quorvel"_s);
    EXPECT_FALSE(item.isEnabled());
    // The autostart directory does not exist yet in the fresh temporary directory, so enabling has
    // to create it.
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(readAll(file).contains("\nExec=\"/usr/bin/quorvel\"\n"));
    ASSERT_TRUE(writeAll(file, readAll(file) + "Hidden=true\n")); // hidden by the desktop's own settings
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(QFileInfo::exists(file));
    // Disabling again with the file already gone counts as success.
    EXPECT_TRUE(item.setEnabled(false));
}

struct EntryCase {
    const char* text;
    bool enabled;
};

// Blanks around "=" do not count; keys of other groups do not concern the entry.
TEST(LoginItemTest, StatusReadingFollowsTheEntryFormat) {
    const EntryCase cases[] = {
        {"[Desktop Entry]\nExec=quorvel\n", true},
        {"[Desktop Entry]\nExec=quorvel\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=quorvel\nX-GNOME-Autostart-enabled =false\n", false},
        {"[Desktop Entry]\nExec=quorvel\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=quorvel\n[Desktop Action quit]\nHidden=true\n", true},
    };
    QTemporaryDir dir;
    const QString file = dir.path() + u"/quorvel.desktop"_s;
    // One item serves all rows, so a status remembered from an earlier row would fail.
    const XdgAutostartItem item(file, u"/usr/bin/quorvel"_s);
    for (const auto& c : cases) {
        ASSERT_TRUE(writeAll(file, c.text));
        EXPECT_EQ(item.isEnabled(), c.enabled) << c.text;
    }
}

} // namespace
