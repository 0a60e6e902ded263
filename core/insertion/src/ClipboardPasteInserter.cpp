#include "quorvel/core/insertion/ClipboardPasteInserter.h"
#include "quorvel/core/base/UserCharacters.h"

#include "InsertionRun.h"
#include "quorvel/core/desktop/AppCategoryRules.h"
#include "quorvel/core/desktop/FocusInspector.h"
#include "quorvel/core/desktop/KeySynthesizer.h"
#include "quorvel/core/insertion/InsertionVerifier.h"

namespace quorvel {
namespace {

using namespace std::chrono;

class PasteRun final : public detail::InsertionRun {
public:
    PasteRun(detail::InsertionRuns& owner, InsertionServices services, std::shared_ptr<InsertionTask> task,
             InsertionDone done, KeystrokeInserter& fallback, QString text, AppContext context, int selection)
        : InsertionRun(owner, services, std::move(task), std::move(done)), fallback_(fallback),
          text_(std::move(text)), context_(std::move(context)), selection_(selection) {}

    void start() {
        if (text_.isEmpty()) return finish({});
        if (!services.keys.isAvailable()) return finish({TextInsertionError::accessibilityDenied});
        afterWindowKnown(&PasteRun::inspectBefore, &PasteRun::unconfirmedBefore);
    }

private:
    // Nothing written yet: nothing to put back.
    void unconfirmedBefore() { finish({TextInsertionError::focusMoved, false, text_}); }

    void inspectBefore() { inspect(&PasteRun::focusBefore); }

    void inspect(void (PasteRun::*step)(const std::optional<FocusedField>&)) {
        std::weak_ptr<InsertionRun> weak = weak_from_this();
        services.focus.inspect([weak, step](std::optional<FocusedField> field) {
            if (auto run = weak.lock()) (static_cast<PasteRun*>(run.get())->*step)(field);
        });
    }

    void focusBefore(const std::optional<FocusedField>& field) {
        if (field && field->secure) return finish({TextInsertionError::sensitiveField});
        if (field && field->value) previousLength_ = UserCharacters::count(*field->value);
        fieldBefore_ = field ? field->identity : QString();
        windowBefore_ = services.frontmost.focusedWindow();
        // A selection the paste replaces is read here, before anything is written: a text as long
        // as the selection leaves the length unchanged, which must not read as "not inserted".
        if (field) selection_ = std::max(selection_, field->selectionLength);
        const bool terminal =
            (field && field->terminal) || AppCategoryRules::isTerminal(services.frontmost.current().bundleID);
        chord_ = terminal ? PasteChord::ctrlShiftV : PasteChord::ctrlV;
        // The user's copy is saved first, to be put back after the paste.
        std::weak_ptr<InsertionRun> weak = weak_from_this();
        services.pasteboard.snapshot([weak](PasteboardSnapshot saved) {
            if (auto run = weak.lock()) static_cast<PasteRun*>(run.get())->saved(std::move(saved));
        });
    }

    void saved(PasteboardSnapshot snapshot) {
        // Cancelled while the copy was read: nothing written yet, nothing to put back.
        if (task->isCancelled()) return finish({std::nullopt, true});
        snapshot_ = std::move(snapshot);
        std::weak_ptr<InsertionRun> weak = weak_from_this();
        services.pasteboard.writeText(text_, [weak] {
            if (auto run = weak.lock()) static_cast<PasteRun*>(run.get())->fetched();
        });
        written_ = services.pasteboard.changeCount();
        afterModifiersReleased(&PasteRun::send);
    }

    void send() {
        // Cancelled during the wait (Escape, the screen locking): the chord would paste all the same.
        if (task->isCancelled()) {
            restoreClipboard();
            return finish({std::nullopt, true});
        }
        // The wait for the user's modifiers can last a second, time enough to click into another
        // window: the chord would paste there. Nothing is inserted then, and the user's copy comes back.
        // A late word on the window is waited for; a window that cannot be confirmed gets no chord.
        if (windowBefore_ && services.frontmost.focusedWindowLate())
            return afterWindowKnown(&PasteRun::send, &PasteRun::windowLeft);
        if (windowChanged()) return windowLeft();
        // The clipboard keeps the text: it is what the user would paste by hand now.
        if (!services.keys.sendPaste(chord_)) return finish({TextInsertionError::pasteboardLost});
        sent_ = true;
        after(ClipboardPasteInserter::settleTime, &PasteRun::settled);
    }

    void fetched() {
        if (!sent_) return; // a clipboard manager copying the new content, not the paste
        fetchedAfterSend_ = true;
        if (waitingForFetch_) {
            waitingForFetch_ = false;
            after(milliseconds(0), &PasteRun::verify);
        }
    }

    void settled() {
        if (fetchedAfterSend_ || task->isCancelled()) return verify();
        waitingForFetch_ = true;
        after(ClipboardPasteInserter::fetchTimeout - ClipboardPasteInserter::settleTime, &PasteRun::verify);
    }

    void verify() {
        if (verifying_) return;
        verifying_ = true;
        waitingForFetch_ = false;
        afterWindowKnown(&PasteRun::inspectAfter, &PasteRun::unconfirmedAfter);
    }

    // The chord went to the window confirmed just before it, so the text most likely landed; with no
    // word on the window since, a field read now could be another window's, and typing the text
    // again could put it there, or twice. The paste counts as done unchecked, as where the field
    // cannot be read, rather than reported failed with the user's clipboard given up for the text.
    void unconfirmedAfter() {
        restoreClipboard();
        finish({});
    }

    void inspectAfter() { inspect(&PasteRun::focusAfter); }

    void focusAfter(const std::optional<FocusedField>& field) {
        // Lengths tell something only of the field read before: the focus may have moved since the
        // chord, and another field's length would pass for a paste that failed (and type the text there).
        std::optional<int> currentLength;
        const bool sameField = field && field->identity == fieldBefore_ && !windowChanged();
        if (sameField && field->value) currentLength = UserCharacters::count(*field->value);
        const auto result =
            InsertionVerifier::verifyInsertion(text_, previousLength_, currentLength, selection_);
        restoreClipboard();
        if (result != InsertionVerifier::Result::notInserted) return finish({});
        // Typed only into the paste's window: one clicked into since is no new target.
        std::weak_ptr<InsertionRun> weak = weak_from_this();
        fallback_.insertInto(windowBefore_, text_, context_, selection_, task, [weak](InsertionResult typed) {
            if (auto run = weak.lock()) run->finish(typed);
        });
    }

    bool windowChanged() { return windowBefore_ && services.frontmost.focusedWindow() != windowBefore_; }

    // Before the chord: nothing is inserted, and the user's copy comes back.
    void windowLeft() {
        restoreClipboard();
        finish({TextInsertionError::focusMoved, false, text_});
    }

    void restoreClipboard() {
        // Content another program put on the clipboard after the text stays.
        if (services.pasteboard.changeCount() == written_) services.pasteboard.restore(snapshot_);
        snapshot_.clear();
    }

    KeystrokeInserter& fallback_;
    QString text_;
    AppContext context_;
    int selection_;
    PasteboardSnapshot snapshot_;
    std::optional<int> previousLength_;
    QString fieldBefore_;
    std::optional<quint64> windowBefore_;
    PasteChord chord_ = PasteChord::ctrlV;
    quint64 written_ = 0;
    bool sent_ = false;
    bool fetchedAfterSend_ = false;
    bool waitingForFetch_ = false;
    bool verifying_ = false;
};

} // namespace

ClipboardPasteInserter::ClipboardPasteInserter(InsertionServices services)
    : keystrokeFallback(services), services_(services), runs_(std::make_unique<detail::InsertionRuns>()) {}

ClipboardPasteInserter::~ClipboardPasteInserter() = default;

void ClipboardPasteInserter::insert(const QString& text, const AppContext& context,
                                    int replacingSelectionOfLength, std::shared_ptr<InsertionTask> task,
                                    InsertionDone done) {
    auto run = std::make_shared<PasteRun>(*runs_, services_, std::move(task), std::move(done),
                                          keystrokeFallback, text, context, replacingSelectionOfLength);
    runs_->add(run);
    run->start();
}

} // namespace quorvel
