// main() of the session-bus tests: a dbus-daemon of the test process's own, on an abstract socket, whose
// policy admits every user; its address becomes this process's session bus. The daemon dies with the
// process.
#include "CoreTestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

#include <csignal>
#include <sys/prctl.h>

namespace {

// The %1 becomes the process id, so process 4242 listens on quorvel-test-4242 and test programs
// running side by side do not collide.
const char* const busConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:abstract=quorvel-test-%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

int main(int argc, char** argv) {
    const auto home = quorvel::test::prepareTestEnvironment();
    const bool listing = quorvel::test::listingTests(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // Listing the tests needs no bus, so it ends before the daemon is started.
    if (listing) return RUN_ALL_TESTS();

    const QString configPath = home->path() + QStringLiteral("/bus.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromUtf8(busConfig).arg(QCoreApplication::applicationPid()).toUtf8()) < 0)
        return 1;
    // Closing flushes the buffered text to disk, which must happen before the daemon reads the
    // file.
    config.close();

    QProcess daemon;
    // Runs in the child before it becomes the daemon, so the kernel kills the daemon even when the
    // tests crash and never reach the kill below.
    daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    // The address printed on standard output doubles as the sign that the daemon is ready; ten
    // seconds without it fails the run.
    if (!daemon.waitForReadyRead(10'000)) {
        std::fprintf(stderr, "session-bus tests: dbus-daemon did not start\n");
        return 1;
    }
    // Set before any test runs, because Qt reads the variable when the session bus is first used.
    // Trimming drops the line's newline.
    qputenv("DBUS_SESSION_BUS_ADDRESS", daemon.readLine().trimmed());
    const int status = RUN_ALL_TESTS();
    daemon.kill();
    daemon.waitForFinished();
    return status;
}
