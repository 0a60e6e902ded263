// Calls an action each time the local time passes one of a few hours of the day (0 is midnight), on
// the given clock: what a pane shows by the day or the hour stays true while nothing else changes it.
// It waits a quarter of an hour at most between looks, because timers do not count a computer's sleep:
// one that slept through a turn catches up soon after it wakes. A clock set back or forward past a turn
// counts as one as well.
#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

class Clock;
class TimerHandle;

class LocalHourTurns {
public:
    static constexpr std::chrono::minutes longestWait{15};

    // `hours` in 0…23. The action runs on the clock's thread; it may read the clock.
    LocalHourTurns(Clock& clock, std::vector<int> hours, std::function<void()> action);
    ~LocalHourTurns();

    // The first of `hours` after `now`, in local time.
    static QDateTime nextTurn(const QDateTime& now, const std::vector<int>& hours);

private:
    void look();

    Clock& clock_;
    std::vector<int> hours_;
    std::function<void()> action_;
    QDateTime next_;
    std::unique_ptr<TimerHandle> timer_;
};

} // namespace quorvel
