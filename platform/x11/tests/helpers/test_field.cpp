// A foreign application for the desktop tests: a window with one line edit that has the focus, run as
// a process of its own. It answers commands on standard input, one a line, on standard output:
//   text                    -> "text <the line edit's text, percent-encoded>"
//   select START LENGTH     -> selects in the line edit; "ok"
//   set TEXT                -> replaces the line edit's text (percent-encoded); "ok"
//   own FORMAT=BASE64 ...   -> puts the formats on the clipboard, in order; "ok" (FORMAT=*COUNT:BYTE
//                              stands for COUNT copies of the character BYTE, for content too large
//                              for a command line)
//   read FORMAT             -> "read <base64 of the clipboard's bytes in that format>" ("read -" when absent)
//   formats                 -> "formats <the clipboard's formats, space-separated>"
//   activate                -> raises and focuses the window; "ok"
// Options: --title TITLE, --password (the line edit hides its text), --class NAME (the window class),
// --stall-first-key MS (a program that hangs a while on the first key it gets, reading no events),
// --hold-first-key (the same until it gets SIGUSR1; it prints "stalled" as it begins).
// It prints "ready" once its window is shown and the line edit has the focus.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace {

void reply(const QByteArray& line) {
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Hangs in the native event loop itself, before the key is even looked up, so that nothing after
// it (a ping, a keymap's change) is read meanwhile either.
class FirstKeyStall : public QAbstractNativeEventFilter {
public:
    // `ms` < 0: until SIGUSR1 comes (blocked in every thread, so that it waits to be taken here).
    explicit FirstKeyStall(int ms) : ms_(ms) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // X11's core KeyPress, as the event's first byte says it (its sent-by-a-client bit aside).
        constexpr std::uint8_t keyPress = 2;
        if (ms_ != 0 && eventType == "xcb_generic_event_t" &&
            (*static_cast<const std::uint8_t*>(message) & 0x7f) == keyPress) {
            const int ms = std::exchange(ms_, 0);
            if (ms > 0) {
                QThread::msleep(static_cast<unsigned long>(ms));
            } else {
                reply("stalled");
                sigset_t release;
                sigemptyset(&release);
                sigaddset(&release, SIGUSR1);
                int signal = 0;
                sigwait(&release, &signal);
            }
        }
        return false;
    }

private:
    int ms_;
};

} // namespace

int main(int argc, char** argv) {
    QString title = QStringLiteral("Quorvel test field");
    bool password = false;
    int stallFirstKeyMs = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--title" && i + 1 < argc)
            title = QString::fromUtf8(argv[++i]);
        else if (arg == "--stall-first-key" && i + 1 < argc)
            stallFirstKeyMs = std::atoi(argv[++i]);
        else if (arg == "--hold-first-key")
            stallFirstKeyMs = -1;
        else if (arg == "--password")
            password = true;
        else if (arg == "--class" && i + 1 < argc)
            QCoreApplication::setApplicationName(QString::fromUtf8(argv[++i]));
    }
    // Before Qt starts threads of its own, so that every one of them leaves SIGUSR1 to the stall.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(title);
    edit.setMinimumWidth(400);
    if (password) edit.setEchoMode(QLineEdit::Password);
    FirstKeyStall stall(stallFirstKeyMs);
    app.installNativeEventFilter(&stall);
    edit.show();
    edit.activateWindow();
    edit.setFocus();

    auto announceReady = std::make_shared<QTimer>();
    announceReady->setInterval(20);
    QObject::connect(announceReady.get(), &QTimer::timeout, [&edit, announceReady] {
        if (edit.isActiveWindow() && edit.hasFocus()) {
            announceReady->stop();
            reply("ready");
        }
    });
    announceReady->start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1 << 16];
        if (!std::fgets(buffer, sizeof buffer, stdin)) {
            QCoreApplication::quit();
            return;
        }
        const QList<QByteArray> words = QByteArray(buffer).trimmed().split(' ');
        const QByteArray command = words.value(0);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (command == "text") {
            reply("text " + edit.text().toUtf8().toPercentEncoding());
        } else if (command == "set") {
            edit.setText(QString::fromUtf8(QByteArray::fromPercentEncoding(words.value(1))));
            reply("ok");
        } else if (command == "select") {
            edit.setSelection(words.value(1).toInt(), words.value(2).toInt());
            reply("ok");
        } else if (command == "own") {
            auto* data = new QMimeData;
            for (int i = 1; i < words.size(); ++i) {
                const qsizetype equals = words[i].indexOf('=');
                const QByteArray value = words[i].mid(equals + 1);
                const qsizetype colon = value.indexOf(':');
                data->setData(QString::fromUtf8(words[i].left(equals)),
                              value.startsWith('*') && colon > 0
                                  ? QByteArray(value.mid(1, colon - 1).toLongLong(), value.at(colon + 1))
                                  : QByteArray::fromBase64(value));
            }
            clipboard->setMimeData(data);
            reply("ok");
        } else if (command == "read") {
            const QMimeData* data = clipboard->mimeData();
            const QString format = QString::fromUtf8(words.value(1));
            reply(data && data->hasFormat(format) ? "read " + data->data(format).toBase64()
                                                  : QByteArray("read -"));
        } else if (command == "formats") {
            const QMimeData* data = clipboard->mimeData();
            reply("formats " + (data ? data->formats().join(u' ').toUtf8() : QByteArray()));
        } else if (command == "activate") {
            edit.raise();
            edit.activateWindow();
            edit.setFocus();
            reply("ok");
        } else {
            reply("unknown " + command);
        }
    });
    return app.exec();
}
