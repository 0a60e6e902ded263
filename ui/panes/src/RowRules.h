// What a dictation card shows and does for an entry, apart from the widgets: the body, the meta line
// and its state word, the text the copy button copies, the AI control, the pop-up menu's labels and the
// frame names that tell two cards of one entry apart.
#pragma once

#include "quorvel/core/stores/DictationEntry.h"

#include <QColor>
#include <QString>

namespace quorvel {

// How a card offers the raw/polished flip: `wide` is the "AI" button of the Home and History panes;
// `compactUndo` a small "↩" button.
enum class AIButtonVariant { wide, compactUndo };

namespace RowRules {

// The body: the polished text, the raw transcript (shown muted and italic), or the word diff from the
// raw text to the polished one.
enum class Body { polished, raw, diff };
Body body(const DictationEntry& entry, AIButtonVariant variant);

// The plain text the copy button copies: the raw text while it or the diff shows, else the polished.
QString copyText(const DictationEntry& entry, AIButtonVariant variant);

// The meta line's muted start ("09:41 · 12 WORDS · ") and its state word with the word's colour.
QString metaLead(const DictationEntry& entry);
struct StateWord {
    QString text;
    QColor color;
};
StateWord stateWord(const DictationEntry& entry);

enum class AIControl { none, flip, undoGlyph };
AIControl aiControl(const DictationEntry& entry, AIButtonVariant variant);
// The AI button's tooltip; `removed`: the card shows the raw side.
QString aiTooltip(bool removed);

// The pop-up menu's items, top to bottom; the first depends on the star.
QString starLabel(bool starred);
QString retryLabel();
QString extractLabel();
QString deleteLabel();

// The name under which a card's menu anchor is known: prefix, "-", the id in upper case without braces.
QString frameID(const QString& prefix, const QUuid& id);

} // namespace RowRules
} // namespace quorvel
