/*
 * Keeps one card per entry id alive from one layout to the next: detachAll() parks the cards in
 * the keeper and clears used_, row() marks each id it serves, and dropUnused() removes the rest.
 */
#include "RowPool.h"

#include "DictationRow.h"

namespace quorvel {

RowPool::RowPool(AppState& state, QWidget& keeper) : state_(state), keeper_(keeper) {}

void RowPool::detachAll() {
    for (auto& [id, row] : rows_) {
        if (!row) continue;
        row->hide();
        row->setParent(&keeper_);
    }
    used_.clear();
}

DictationRow* RowPool::row(const DictationEntry& entry, const QString& frameID, AIButtonVariant variant) {
    used_.insert(entry.id);
    QPointer<DictationRow>& slot = rows_[entry.id];
    if (slot && slot->variant() == variant) {
        slot->setEntry(entry);
        slot->setFrameID(frameID);
    } else {
        // A card of another variant is replaced rather than changed; the slot may also be null,
        // where delete does nothing.
        delete slot;
        slot = new DictationRow(state_, entry, frameID, variant, &keeper_);
        slot->hide();
    }
    return slot;
}

void RowPool::dropUnused() {
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!it->second || !used_.contains(it->first)) {
            if (it->second) it->second->deleteLater();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace quorvel
