// One finished dictation as a card: its text (polished, raw, or the word diff between them), a meta line
// (time, word count, state), and at its right a copy button, the AI control and "⋯", which opens the
// card's pop-up menu (star, retry, extract audio, delete). Every action goes through the state's action
// table, read at the moment of the click; the menu and the delete confirmation are requests placed in
// the state for the main window to show.
//
// The card follows its entry (setEntry) and keeps its look and the word diff while the entry's texts
// stay the same: the diff is compared once per text, however often the card is painted. A long take's
// texts are compared off the UI thread, so the click that flips the card never waits for it: until the
// diff arrives the card goes on showing its text as it was (the raw text plainly, when it showed none).
// Past the diff's size bound the card shows the raw text plainly instead.
#pragma once

#include "RowRules.h"
#include "RowText.h"
#include "StyledText.h"
#include "quorvel/core/stores/DictationEntry.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace quorvel {

class AppState;
class IconButton;
class MetaLine;

// A comparison made in the background: the styled diff (nothing past the size bound) and its lines as
// the body breaks them at the width the card had.
struct DiffResult {
    std::optional<StyledText> text;
    std::optional<TextLines> lines;
};

class DictationRow : public QWidget {
    Q_OBJECT
public:
    // `frameID` names the card (its object name) among the cards on screen.
    DictationRow(AppState& state, DictationEntry entry, const QString& frameID, AIButtonVariant variant,
                 QWidget* parent = nullptr);

    const DictationEntry& entry() const { return entry_; }
    void setEntry(DictationEntry entry);
    QString frameID() const { return objectName(); }
    void setFrameID(const QString& frameID) { setObjectName(frameID); }
    AIButtonVariant variant() const { return variant_; }

    RowText* body() const { return body_; }
    MetaLine* meta() const { return meta_; }
    IconButton* copyButton() const { return copy_; }
    // The AI control: the "AI" button (yellow with a sparkle while the raw side shows, an undo arrow
    // otherwise), the "↩" button, or none.
    IconButton* aiControl() const { return ai_; }
    IconButton* moreButton() const { return more_; }
    // How many times the card compared its texts word by word.
    int diffRuns() const { return diffRuns_; }
    // Whether the body shows the word diff (false past the size bound, where it shows the raw text, and
    // while the comparison runs).
    bool showsDiff() const { return showsDiff_; }
    // Whether a comparison runs in the background.
    bool diffPending() const { return pendingOf_.has_value(); }

    // Texts up to this many UTF-16 units together are compared at once on the UI thread: that takes
    // well under a millisecond, and their card never shows a text that is about to change.
    static constexpr qsizetype inlineDiffUnits = 4000;

    // The menu's anchor: the "⋯" button's rectangle in its window.
    QRectF anchorFrame() const;
    // Places the pop-up menu request, as a click on "⋯" does.
    void openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyEntry();
    void placeAIControl();
    using Texts = std::pair<QString, QString>; // raw, polished
    // Shows the diff of the entry's texts when it is known, else has it compared (at once or in the
    // background); returns whether the body shows it.
    bool showDiff();
    void diffArrived(const Texts& texts, DiffResult result);

    AppState& state_;
    DictationEntry entry_;
    AIButtonVariant variant_;
    RowText* body_;
    MetaLine* meta_;
    IconButton* copy_;
    IconButton* ai_ = nullptr;
    RowRules::AIControl aiKind_ = RowRules::AIControl::none;
    IconButton* more_;
    QHBoxLayout* buttons_;
    // The diff of these texts, computed when first shown (nothing past the size bound).
    std::optional<Texts> diffOf_;
    std::optional<StyledText> diff_;
    // The texts the latest background comparison works on; a result for any others is dropped.
    std::optional<Texts> pendingOf_;
    // The breaks that came with the background comparison, handed to the body when it shows the diff.
    std::optional<TextLines> diffLines_;
    int diffRuns_ = 0;
    bool showsDiff_ = false;
};

} // namespace quorvel
