// Dictation cards one above the other, 12 apart, in the order given; each card's frame name is the
// list's prefix, "-" and the entry's id in upper case.
#pragma once

#include "RowRules.h"

#include <QWidget>

#include <vector>

namespace quorvel {

class DictationRow;
class RowPool;

class DictationRowList : public QWidget {
    Q_OBJECT
public:
    // The cards come from `pool`, so an entry listed before keeps its card.
    DictationRowList(RowPool& pool, const std::vector<DictationEntry>& entries, const QString& idPrefix,
                     AIButtonVariant variant, QWidget* parent = nullptr);

    const std::vector<DictationRow*>& rows() const { return rows_; }

private:
    std::vector<DictationRow*> rows_;
};

} // namespace quorvel
