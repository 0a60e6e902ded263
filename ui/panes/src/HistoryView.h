// The History pane: every dictation, one card per calendar day that has any, the nearest day first (a
// day after today, after a clock change, above today), each day's dictations newest first. Without any
// it says where they will appear. It follows the history as it changes, and the date at midnight; it
// acts only through its cards.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace quorvel {

class AppState;
class Clock;
class DictationRowList;
class LocalHourTurns;
class RowPool;

class HistoryView : public QWidget {
    Q_OBJECT
public:
    HistoryView(AppState& state, Clock& clock, QWidget* parent = nullptr);
    ~HistoryView() override;

    // The day cards' titles top to bottom ("TODAY", "YESTERDAY", "MON 9 JUN"); empty with no history.
    QStringList dayTitles() const;
    // The row list of each day card, top to bottom.
    std::vector<DictationRowList*> dayLists() const;
    // The card shown while the history is empty, or none.
    QWidget* emptyCard() const { return emptyCard_; }

private:
    void refresh();

    AppState& state_;
    Clock& clock_;
    QVBoxLayout* cards_;
    std::unique_ptr<RowPool> pool_;
    bool built_ = false;
    QStringList listed_; // what the cards show now, card by card and row by row
    QStringList titles_;
    std::vector<DictationRowList*> lists_;
    QWidget* emptyCard_ = nullptr;
    std::unique_ptr<LocalHourTurns> midnight_;
};

} // namespace quorvel
