// A Qt program with two windows, each with a focused line edit, for the tests of the focused
// application and window read from the accessibility bus. Commands on standard input, one a line, each
// answered with one line on standard output, as the GTK programs' (platform/atspi/tests/programs):
//   present N        raises and focuses window N (1 or 2) -> "ok"
//   text N           window N's text, percent-encoded (UTF-8)
//   title N TEXT     renames window N to TEXT (the rest of the line) -> "ok"
//   quit             -> "ok", then the program ends
// Options: --name NAME (the application's name, as Qt publishes it), --title1 T, --title2 T.
// It prints "pid PID" at start, then "ready" once both windows are shown and the second, shown last,
// has the focus. The end of standard input ends it.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void reply(const QByteArray& line) {
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::array<QString, 2> titles{QStringLiteral("Qt window 1"), QStringLiteral("Qt window 2")};
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--name")
            QCoreApplication::setApplicationName(QString::fromUtf8(argv[++i]));
        else if (arg == "--title1")
            titles[0] = QString::fromUtf8(argv[++i]);
        else if (arg == "--title2")
            titles[1] = QString::fromUtf8(argv[++i]);
    }
    QApplication app(argc, argv);
    reply("pid " + QByteArray::number(QCoreApplication::applicationPid()));
    std::array<QLineEdit, 2> windows;
    for (int i = 0; i < 2; ++i) {
        windows[i].setWindowTitle(titles[i]);
        windows[i].setMinimumWidth(400);
        windows[i].move(40 + 460 * i, 120);
    }
    // One after the other, each once the one before is active: a compositor may hand the focus to
    // whichever of two windows mapped together it sees last (GNOME Shell does).
    int shown = 0;
    const auto show = [&windows, &shown] {
        windows[shown].show();
        windows[shown].activateWindow();
        windows[shown].setFocus(); // the field has the focus within its window
        ++shown;
    };
    show();
    QElapsedTimer waited;
    waited.start();
    auto announceReady = std::make_shared<QTimer>();
    announceReady->setInterval(20);
    QObject::connect(announceReady.get(), &QTimer::timeout, [&, announceReady] {
        QLineEdit& last = windows[shown - 1];
        const bool active = last.isActiveWindow() && last.hasFocus();
        if (!active && waited.elapsed() < 10'000) return;
        if (shown == 1) {
            waited.restart();
            return show();
        }
        announceReady->stop();
        if (!active) std::fputs("qt_windows: window 2 is not active\n", stderr);
        reply("ready");
    });
    announceReady->start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        if (!std::fgets(buffer, sizeof buffer, stdin)) {
            QCoreApplication::quit();
            return;
        }
        const QByteArray line = QByteArray(buffer).chopped(QByteArray(buffer).endsWith('\n') ? 1 : 0);
        const QList<QByteArray> words = line.split(' ');
        const QByteArray command = words.value(0);
        const int index = words.value(1).toInt() - 1;
        if (command == "quit") {
            reply("ok");
            QCoreApplication::quit();
        } else if (index < 0 || index > 1) {
            reply("error " + command + " needs a window number, 1 or 2");
        } else if (command == "present") {
            windows[index].raise();
            windows[index].activateWindow();
            windows[index].setFocus();
            reply("ok");
        } else if (command == "text") {
            reply(windows[index].text().toUtf8().toPercentEncoding());
        } else if (command == "title") {
            const qsizetype start = command.size() + 1 + words.value(1).size() + 1;
            windows[index].setWindowTitle(QString::fromUtf8(line.mid(start)));
            reply("ok");
        } else {
            reply("error unknown command " + command);
        }
    });
    return app.exec();
}
