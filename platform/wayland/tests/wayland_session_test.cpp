// The test compositor itself (scripts/testenv/wayland-session): clients reach it through the variables
// it hands out, its seat serves the clipboard, and stopping it leaves nothing behind.
#include "support/WaylandSession.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Runs a program to its end and returns its standard output. A program still running after ten
// seconds gives a marker text instead, so a hang in wl-paste or swaymsg fails the comparison that
// follows.
QString run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, args);
    process.write(input);
    // wl-copy without arguments reads its content until end of input, so with the channel left
    // open it would never finish reading.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) return QStringLiteral("<timed out>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(WaylandSessionTest, ClientsShareTheSeatsClipboardAndStopLeavesNothing) {
    quorvel::test::WaylandSession session;
    ASSERT_TRUE(session.start({QStringLiteral("--outputs"), QStringLiteral("2")}));
    // Read while the session runs, because the path is needed again after stop().
    const QString folder = session.value(QStringLiteral("QV_WAYLAND_SESSION"));
    EXPECT_TRUE(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).exists());
    EXPECT_TRUE(qEnvironmentVariable("WAYLAND_DISPLAY").startsWith(folder));

    run(QStringLiteral("wl-copy"), {}, "from one client");
    EXPECT_EQ(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}),
              QStringLiteral("from one client"));
    const QString outputs =
        run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_outputs")});
    // sway numbers its headless outputs from 1, so this name shows that the second one asked for
    // exists.
    EXPECT_TRUE(outputs.contains(QStringLiteral("HEADLESS-2"))) << outputs.toStdString();
    EXPECT_TRUE(session.command(QStringLiteral("workspace 2")));
    EXPECT_FALSE(session.command(QStringLiteral("no-such-command")));

    session.stop();
    EXPECT_FALSE(QDir(folder).exists());
}
