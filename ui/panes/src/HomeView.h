// The Home pane: a greeting for the hour, today's date, four all-time figures of the history, and the
// recent dictations in a card whose segmented control picks how far back they go ("Today", "7 days",
// "All", the last four weeks). Past today each day's first card has the day's heading above it. The
// pane follows the history and the push-to-talk setting as they change, and the clock at midnight and
// at the greeting's hours; it acts only through its cards.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace quorvel {

class AppState;
class Clock;
class DictationRow;
class LocalHourTurns;
class PaneHeader;
class RowPool;
class SegControl;
class StatBand;

class HomeView : public QWidget {
    Q_OBJECT
public:
    HomeView(AppState& state, Clock& clock, QWidget* parent = nullptr);
    ~HomeView() override;

    int rangeIndex() const { return rangeIndex_; }
    SegControl* rangeControl() const { return range_; }
    PaneHeader* header() const { return header_; }
    StatBand* statistics() const { return stats_; }
    // The list's widgets top to bottom: day headings, cards, or the text saying the range is empty.
    QList<QWidget*> listItems() const;
    std::vector<DictationRow*> rows() const;

private:
    void refresh();
    void refreshList();

    AppState& state_;
    Clock& clock_;
    int rangeIndex_ = 0;
    PaneHeader* header_ = nullptr;
    StatBand* stats_ = nullptr;
    SegControl* range_;
    QVBoxLayout* column_;
    QVBoxLayout* list_;
    std::unique_ptr<RowPool> pool_;
    QStringList listed_; // what the list shows now, item by item
    std::unique_ptr<LocalHourTurns> turns_;
};

} // namespace quorvel
