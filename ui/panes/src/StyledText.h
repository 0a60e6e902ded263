// A plain text with colour and strike-through over some of its ranges: what a card's body shows. The
// text is never read as markup, so dictated words show exactly as they were said.
#pragma once

#include "quorvel/engine/WordDiff.h"

#include <QColor>
#include <QList>
#include <QTextLayout>

#include <vector>

namespace quorvel {

struct StyledText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

// The word diff's two colours: added words green, removed words red and struck through.
inline constexpr QColor diffAdd{6, 118, 71};
inline constexpr QColor diffDel{180, 35, 24};

// The segments as one paragraph, one space between words: shared words without a range of their own
// (they take the text's ink), added and removed words in their colours.
StyledText diffText(const std::vector<DiffSeg>& segments);

} // namespace quorvel
