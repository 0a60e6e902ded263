// The Home pane's texts and figures, apart from the widgets: the greeting by the hour, today's date, the
// range segments and how far back each reaches, the empty list's words and the statistics band.
#pragma once

#include "quorvel/kit/Cards.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace quorvel {

class SessionStore;

namespace HomeRules {

// "Good morning" from 5 to 11, "Good afternoon" from 12 to 16, "Good evening" otherwise (local hours).
QString greeting(const QDateTime& now);
// The local hours at which the greeting or the date changes.
inline const std::vector<int> headerTurns{0, 5, 12, 17};

// Today's weekday, month name and day as the user's locale writes them (UserLocale), and that
// everything stayed here.
QString subtitle(const QDateTime& now);

// An integer in the user's locale, its groups of digits parted by "," whatever separator the locale uses.
QString thousands(qint64 value);

// "Today", "7 days", "All"; a range lists the entries less than maxDays(range) calendar days old.
const QStringList& rangeItems();
int maxDays(int rangeIndex);

// The name the push-to-talk key has in the settings, or the key that is armed when that name is none.
QString pushToTalkName(const QString& stored);

// What the list says when the range holds no entry. `historyEmpty`: no entry at all, in any range.
QString emptyListText(int rangeIndex, bool historyEmpty, const QString& keyName);

// The four all-time figures: words spoken, the words-per-minute average (highlighted), sessions and
// keystrokes saved.
std::vector<StatCell> statistics(const SessionStore& sessions);

} // namespace HomeRules
} // namespace quorvel
