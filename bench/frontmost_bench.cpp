// What reading the focused application costs a take's start: the time of the desktop backend's
// frontmost().current() on X11, by the window manager's word (EWMH) and, with that word switched off,
// from the accessibility bus, a GTK 3 program's two windows in front by turns. Run it in an X session
// with the accessibility bus on, e.g. scripts/testenv/x-session -- build/bench/frontmost_bench [TAKES].
#include "quorvel/platform/x11/X11Desktop.h"
#include "support/WindowManagerWord.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The program's windows presented by turns, each given the time a person takes before pressing the
// key; then one take's start is timed.
void measure(const char* label, QProcess& program, int takes) {
    quorvel::x11::X11Desktop desktop;
    std::vector<double> ms;
    QString lastTitle;
    int named = 0;
    runFor(500);
    for (int take = 0; take < takes; ++take) {
        program.write(take % 2 ? "present 1\n" : "present 2\n");
        program.waitForReadyRead(5000);
        program.readAll();
        runFor(150);
        QElapsedTimer timer;
        timer.start();
        const quorvel::AppContext context = desktop.frontmost().current();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        named += context.windowTitle == (take % 2 ? QStringLiteral("Bench 1") : QStringLiteral("Bench 2"));
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "%-40s median %6.2f ms  p90 %6.2f ms  max %6.2f ms  (%d of %d takes named the window in front)\n",
        label, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), named, takes);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int takes = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QV_SOURCE_DIR "/platform/atspi/tests/programs/gtk3_windows.py"),
                  {QStringLiteral("--title1"), QStringLiteral("Bench 1"), QStringLiteral("--title2"),
                   QStringLiteral("Bench 2")});
    while (program.waitForReadyRead(30000) && !program.readAll().contains("ready")) {
    }
    measure("window manager (EWMH)", program, takes);
    quorvel::test::WindowManagerWord word;
    if (!word.switchOff()) {
        std::fprintf(stderr, "frontmost_bench: no window manager lists _NET_ACTIVE_WINDOW here\n");
        return 1;
    }
    measure("accessibility bus (no EWMH active window)", program, takes);
    program.closeWriteChannel();
    program.waitForFinished(3000);
    return 0;
}
