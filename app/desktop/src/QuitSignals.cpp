#include "quorvel/app/QuitSignals.h"

#include "AppLogging.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {
namespace {

constexpr std::array handled{SIGTERM, SIGINT, SIGHUP};
std::array<int, 2> pipeEnds{-1, -1};
std::array<struct sigaction, handled.size()> previous{};
volatile sig_atomic_t quitting = 0;

void onSignal(int signal) {
    // A second signal while the first one's quit still runs (hung, say): out at once. What was
    // saved is on disk already; the rest is given up, as the user asked twice.
    if (quitting) ::_exit(128 + signal);
    quitting = 1;
    // Async-signal-safe: one byte to the pipe, errno left as it was.
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &number, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds.data()) != 0) {
        qCWarning(lcApp) << "cannot watch for SIGTERM, SIGINT and SIGHUP:" << strerror(errno);
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);
    for (std::size_t i = 0; i < handled.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(handled[i], &action, &previous[i]);
    }
}

QuitSignals::~QuitSignals() {
    if (!notifier_) return;
    for (std::size_t i = 0; i < handled.size(); ++i)
        ::sigaction(handled[i], &previous[i], nullptr);
    quitting = 0;
    delete notifier_;
    for (int& end : pipeEnds)
        ::close(std::exchange(end, -1));
}

void execThenExit() {
    const int code = QCoreApplication::exec();
    std::fflush(nullptr);
    std::_Exit(code);
}

void QuitSignals::drain() {
    char number = 0;
    while (::read(pipeEnds[1], &number, 1) == 1) {
        qCInfo(lcApp) << "quitting on signal" << int(number);
        emit received(number);
        QCoreApplication::quit();
    }
}

} // namespace quorvel
