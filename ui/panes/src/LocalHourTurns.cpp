#include "LocalHourTurns.h"

#include "quorvel/core/base/Clock.h"

#include <algorithm>

namespace quorvel {

LocalHourTurns::LocalHourTurns(Clock& clock, std::vector<int> hours, std::function<void()> action)
    : clock_(clock), hours_(std::move(hours)), action_(std::move(action)) {
    std::sort(hours_.begin(), hours_.end());
    next_ = nextTurn(clock_.now(), hours_);
    look();
}

LocalHourTurns::~LocalHourTurns() = default;

QDateTime LocalHourTurns::nextTurn(const QDateTime& now, const std::vector<int>& hours) {
    const QDateTime local = now.toLocalTime();
    for (int day = 0; day < 2; ++day)
        for (int hour : hours) {
            const QDate date = local.date().addDays(day);
            // Where a clock change skips midnight, the day starts at its first hour that exists.
            const QDateTime turn = hour == 0 ? date.startOfDay() : QDateTime(date, QTime(hour, 0));
            if (turn > local) return turn;
        }
    return local.date().addDays(2).startOfDay();
}

void LocalHourTurns::look() {
    const QDateTime now = clock_.now();
    // Another next turn than the one waited for: one was passed, or the clock was set back.
    const QDateTime next = nextTurn(now, hours_);
    if (next != next_) {
        next_ = next;
        action_();
    }
    const qint64 until =
        std::clamp<qint64>(now.msecsTo(next_), 1, std::chrono::milliseconds(longestWait).count());
    timer_ = clock_.startTimer(std::chrono::milliseconds(until), [this] { look(); });
}

} // namespace quorvel
