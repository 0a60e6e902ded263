/*
 * Stacks the cards it gets from the pool in a column, in the order of the entries, and remembers
 * them in rows_.
 */
#include "DictationRowList.h"

#include "DictationRow.h"
#include "RowPool.h"
#include "quorvel/kit/Theme.h"

#include <QVBoxLayout>

namespace quorvel {

DictationRowList::DictationRowList(RowPool& pool, const std::vector<DictationEntry>& entries,
                                   const QString& idPrefix, AIButtonVariant variant, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(Theme::Metrics::hbubbleGap));
    for (const DictationEntry& entry : entries) {
        DictationRow* row = pool.row(entry, RowRules::frameID(idPrefix, entry.id), variant);
        column->addWidget(row);
        // Qt hides a widget when its parent changes, so a card taken over from another parent is
        // shown again.
        row->show();
        rows_.push_back(row);
    }
    setAttribute(Qt::WA_TranslucentBackground);
}

} // namespace quorvel
