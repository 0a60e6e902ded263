// The frontmost application and its window from the accessibility bus (AT-SPI), for desktops whose
// compositor does not say (GNOME Shell in its default mode, KDE Plasma on Wayland, window managers
// without EWMH's active window). Programs announce on the bus when one of their windows becomes active
// or loses that, and when one of their objects takes the focus; these events are followed as they come,
// and the program behind them is named by its process: the systemd unit the desktop started it in, the
// launch variable GLib sets, the application id it owns on the session bus, or its own name matched
// against the installed desktop entries. The desktop shell's own objects (its overview or window
// switcher), a program that publishes nothing (xterm; a Qt program started before the bus was on), and
// a bus that is off or does not answer give the unknown context. Questions to other programs go from a
// thread of its own: a program that hangs never blocks the caller longer than contextWait. It connects
// when started or at the first question: a desktop whose compositor says which window is in front
// asks none.
#pragma once

#include "quorvel/core/desktop/AppContext.h"
#include "quorvel/core/desktop/DesktopEntries.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>

namespace quorvel {
class SerialWorker;
}

namespace quorvel::atspi {

class FocusTracker;

class AtSpiFrontmostApplication final : public QObject, public FrontmostApplication {
    Q_OBJECT
public:
    explicit AtSpiFrontmostApplication(QStringList desktopFolders = DesktopEntries::defaultFolders(),
                                       QObject* parent = nullptr);
    // Waits for a question in progress (each gives up after a quarter second).
    ~AtSpiFrontmostApplication() override;

    // The application of the focused object (or, before any event was seen, of the ACTIVE top-level),
    // with the title of its top-level, read afresh. Where that takes longer than contextWait: the
    // unknown form (said once in the log) when the bus or the program is slow to answer, what was read
    // last for the same program and top-level when only this side is behind.
    AppContext current() override;
    // The focused top-level (program and object path) as the events last said, with no question asked;
    // none where the focus is in nothing that publishes, so that no check waits for an event that
    // cannot come.
    std::optional<quint64> focusedWindow() override;
    // Late only while the focus moved to a program whose top-level is being looked up.
    bool focusedWindowLate() override;
    // Whether the bus is connected: a program that publishes can then be seen.
    bool isKnown() override;

    static constexpr std::chrono::milliseconds contextWait{100};

    // Connects now and follows the programs' events, so that the first take finds them known; the
    // desktop backend calls it where the compositor does not say. Otherwise the first question does.
    void start();

private:
    // Drops what an earlier connection to the bus said, once the worker has made a new one.
    void followConnection();
    void refreshInBackground();

    std::unique_ptr<FocusTracker> tracker_;
    std::unique_ptr<SerialWorker> worker_;
    struct State;
    std::shared_ptr<State> state_; // owned by the worker's jobs
    bool loggedSlow_ = false;
    bool started_ = false;
    std::uint64_t connectionsFollowed_ = 0;
    int unnamedRetries_ = 0; // since the focus last changed
};

} // namespace quorvel::atspi
