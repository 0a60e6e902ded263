/*
 * Stateless rules that turn an entry's showRaw and isRawBorn flags, in places with the button
 * variant, into what a card shows. body(), copyText(), stateWord() and aiControl() test the same
 * flags and have to stay in step.
 */
#include "RowRules.h"

#include "quorvel/kit/Theme.h"

using namespace Qt::StringLiterals;

namespace quorvel::RowRules {

Body body(const DictationEntry& entry, AIButtonVariant variant) {
    if (entry.showRaw) return entry.isRawBorn ? Body::raw : Body::diff;
    // Reached with showRaw off: a raw-born entry still shows its raw text on a wide card, but its
    // polished text on a compactUndo one.
    if (entry.isRawBorn && variant == AIButtonVariant::wide) return Body::raw;
    return Body::polished;
}

QString copyText(const DictationEntry& entry, AIButtonVariant variant) {
    // True just where body() gives raw or diff, so a card showing the diff copies the raw text.
    const bool raw = entry.showRaw || (entry.isRawBorn && variant == AIButtonVariant::wide);
    return raw ? entry.raw : entry.polished;
}

QString metaLead(const DictationEntry& entry) {
    return entry.timeText() + u" · "_s + QString::number(entry.wordCount()) + u" WORDS · "_s;
}

StateWord stateWord(const DictationEntry& entry) {
    if (entry.isRawBorn) return {u"RAW"_s, Theme::muted};
    if (entry.showRaw) return {u"AI EDITS"_s, Theme::accent};
    return {u"POLISHED"_s, Theme::ink};
}

AIControl aiControl(const DictationEntry& entry, AIButtonVariant variant) {
    if (variant == AIButtonVariant::compactUndo) return AIControl::undoGlyph;
    // On a wide card a raw-born entry's body is raw whichever way showRaw stands, so a flip would
    // change nothing.
    return entry.isRawBorn ? AIControl::none : AIControl::flip;
}

QString aiTooltip(bool removed) {
    return removed ? u"Showing AI edits — red = removed, green = added. Tap to go back to the clean text."_s
                   : u"See what the AI changed (red = removed, green = added)"_s;
}

QString starLabel(bool starred) {
    return starred ? u"★ Unstar"_s : u"★ Star"_s;
}

QString retryLabel() {
    return u"↺ Retry transcription"_s;
}

QString extractLabel() {
    return u"↓ Extract audio"_s;
}

QString deleteLabel() {
    return u"✕ Delete"_s;
}

QString frameID(const QString& prefix, const QUuid& id) {
    return prefix + u'-' + id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace quorvel::RowRules
