// Inserting text by pasting it: the text goes on the clipboard, Ctrl+V (Ctrl+Shift+V in a terminal)
// is sent, the focused field is checked through accessibility, the clipboard gets its previous content
// back, and the text is typed when the field did not change. The chord is sent only while the window
// the paste began in still has the focus, as the desktop confirms within windowWordTimeout (else
// focusMoved, with the whole text as the rest); one it leaves unconfirmed after the chord leaves the
// paste unchecked, counted as done.
#pragma once

#include "quorvel/core/desktop/Pasteboard.h"
#include "quorvel/core/insertion/KeystrokeInserter.h"

#include <chrono>

namespace quorvel {

class ClipboardPasteInserter final : public TextInserter {
public:
    // The clipboard is restored no sooner than this after the paste keystroke, so that the field has
    // taken the text before it is checked.
    static constexpr std::chrono::milliseconds settleTime{250};
    // A target reads the clipboard some time after the keystroke; until it has, restoring would make
    // it paste the old content. It gets this long before the clipboard is restored regardless.
    static constexpr std::chrono::milliseconds fetchTimeout{1000};

    explicit ClipboardPasteInserter(InsertionServices services);
    ~ClipboardPasteInserter() override;

    void insert(const QString& text, const AppContext& context, int replacingSelectionOfLength,
                std::shared_ptr<InsertionTask> task, InsertionDone done) override;

    KeystrokeInserter keystrokeFallback;

private:
    InsertionServices services_;
    std::unique_ptr<detail::InsertionRuns> runs_;
};

} // namespace quorvel
