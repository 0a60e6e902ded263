// SIGTERM, SIGINT and SIGHUP (the session or terminal going away) end the application the way its
// Quit item does, through the event loop, so that whatever runs when the application quits (pending
// saves) still runs. The handler only writes the signal's number to a pipe; everything else happens
// on the main thread. A second signal while that quit still runs ends the process at once (exit
// status 128 + the signal), so a quit that hangs can always be forced.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorvel {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object a process. The previous handlers come back when it goes.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    // Emitted on the main thread before the application is asked to quit.
    void received(int signal);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

// Runs the event loop until the application quits (its Quit item, one of these signals) and ends the
// process there with the loop's exit code. The pending saves are written as the loop ends (on
// aboutToQuit), and the other programs' playback a take turned down is set back (the sound server
// waited for a few seconds at most); nothing else is waited for: not a worker's job in flight (a model
// loading, a take being transcribed), not the models' unloading, our own streams or the desktop's and
// the bus's connections, all of which the system takes back with the process.
[[noreturn]] void execThenExit();

} // namespace quorvel
