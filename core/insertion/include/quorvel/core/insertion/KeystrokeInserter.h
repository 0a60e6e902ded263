// Inserting text by typing it: one synthesised key press per user-perceived character, each typed as
// it stands whatever the keyboard layout, paced at 1.5 ms per character.
#pragma once

#include "quorvel/core/insertion/TextInserter.h"

#include <memory>

namespace quorvel {

namespace detail {
class InsertionRuns;
}

class KeystrokeInserter final : public TextInserter {
public:
    explicit KeystrokeInserter(InsertionServices services);
    ~KeystrokeInserter() override;

    // Needs the desktop to allow keystrokes (accessibilityDenied) and a focused field that is not a
    // password field (sensitiveField), also for an empty text, which then types nothing. A cancelled
    // task stops before the next character; the characters typed stay. Typing goes only into the
    // window it began in: when another has the focus, or the desktop leaves the window unconfirmed
    // for windowWordTimeout, it stops there (focusMoved).
    void insert(const QString& text, const AppContext& context, int replacingSelectionOfLength,
                std::shared_ptr<InsertionTask> task, InsertionDone done) override;
    // As insert(), into the window given where the desktop told one (else the focused one, as
    // insert()): when another has the focus as typing begins, nothing is typed (focusMoved).
    void insertInto(std::optional<quint64> window, const QString& text, const AppContext& context,
                    int replacingSelectionOfLength, std::shared_ptr<InsertionTask> task, InsertionDone done);

private:
    InsertionServices services_;
    std::unique_ptr<detail::InsertionRuns> runs_;
};

} // namespace quorvel
