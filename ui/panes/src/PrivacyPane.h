// The Data & privacy pane: what stays on this computer, said as a headline, a dark "0 BYTES" card and
// four fact chips in rows that wrap to the column, and the one destructive command of the application:
// "Delete everything", which asks first (the window's confirmation dialog) and then runs the action
// table's deleteAllData. The pane reads no data and keeps no state.
#pragma once

#include <QStringList>
#include <QWidget>

namespace quorvel {

class AppState;
class ToyButton;

class PrivacyPane : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyPane(AppState& state, QWidget* parent = nullptr);

    // The fact chips, in order.
    static QStringList chips();
    // The headline's two lines.
    static QString headline();
    // The headline's line height: every line exactly this tall.
    static constexpr qreal headlineSize = 30, headlineLineHeight = 33.6;

    ToyButton* deleteButton() const { return delete_; }
    QWidget* chipsRow() const { return chips_; }

private:
    void requestDeleteAll();

    AppState& state_;
    QWidget* chips_;
    ToyButton* delete_;
};

} // namespace quorvel
