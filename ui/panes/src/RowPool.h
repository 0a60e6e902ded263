// The cards a pane has made, by entry: when the pane lays its list out again (the history changed, the
// range moved), each entry still listed keeps its card, and with it the card's hover state and its
// word diff; cards of entries no longer listed go.
#pragma once

#include "RowRules.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <map>
#include <set>

namespace quorvel {

class AppState;
class DictationRow;

class RowPool {
public:
    // `keeper` holds the cards, hidden, between two layouts; it outlives the pool's cards.
    RowPool(AppState& state, QWidget& keeper);

    // Takes every card out of the layouts it is in, so those can be deleted with the cards spared.
    void detachAll();
    // The entry's card showing `entry` under `frameID`: the one it had, or a new one.
    DictationRow* row(const DictationEntry& entry, const QString& frameID, AIButtonVariant variant);
    // Deletes the cards that row() was not asked for since the last detachAll().
    void dropUnused();

    std::size_t size() const { return rows_.size(); }

private:
    AppState& state_;
    QWidget& keeper_;
    std::map<QUuid, QPointer<DictationRow>> rows_;
    std::set<QUuid> used_;
};

} // namespace quorvel
