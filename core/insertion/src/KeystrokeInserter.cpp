#include "quorvel/core/insertion/KeystrokeInserter.h"

#include "InsertionRun.h"
#include "quorvel/core/base/UserCharacters.h"
#include "quorvel/core/desktop/FocusInspector.h"
#include "quorvel/core/desktop/KeySynthesizer.h"

namespace quorvel {
namespace {

using namespace std::chrono;
constexpr microseconds characterPace{1500};
constexpr milliseconds readPoll{10};
constexpr int readPolls = 200; // two seconds: a program that hangs longer is not waited for

class TypingRun final : public detail::InsertionRun {
public:
    TypingRun(detail::InsertionRuns& owner, InsertionServices services, std::shared_ptr<InsertionTask> task,
              InsertionDone done, QString text, std::optional<quint64> window)
        : InsertionRun(owner, services, std::move(task), std::move(done)), text_(std::move(text)) {
        target_.window = window;
    }

    void start() {
        if (!services.keys.isAvailable()) return finish({TextInsertionError::accessibilityDenied});
        std::weak_ptr<InsertionRun> weak = weak_from_this();
        services.focus.inspect([weak](std::optional<FocusedField> field) {
            if (auto run = weak.lock()) static_cast<TypingRun*>(run.get())->focusRead(field);
        });
    }

private:
    void focusRead(const std::optional<FocusedField>& field) {
        if (field && field->secure) return finish({TextInsertionError::sensitiveField});
        if (text_.isEmpty()) return finish({});
        target_.field = field ? field->identity : QString();
        remaining_ = UserCharacters::characters(text_);
        afterWindowKnown(&TypingRun::windowRead, &TypingRun::endFocusMoved);
    }

    void windowRead() {
        if (task->isCancelled()) return end({std::nullopt, true});
        target_.application = services.frontmost.current();
        if (!target_.window) target_.window = services.frontmost.focusedWindow();
        if (windowChanged()) return endFocusMoved();
        afterModifiersReleased(&TypingRun::prepareBatch);
    }

    void prepareBatch() {
        if (task->isCancelled()) return end({std::nullopt, true});
        if (remaining_.isEmpty()) return end({});
        batchSize_ = services.keys.prepareTyping(remaining_);
        if (batchSize_ <= 0) return end({TextInsertionError::pasteboardLost});
        next_ = 0;
        after(services.keys.preparationDelay(), &TypingRun::whenBatchReady);
    }

    void whenBatchReady() {
        when([this] { return services.keys.preparedBatchReady(); }, readPoll, readPolls,
             &TypingRun::typeNext);
    }

    // The next batch, or the end, once the program has read this one's keys where it says so: what
    // ending puts back (a clipboard that carried characters, say) must not reach it before it has.
    void afterBatchRead() {
        when([this] { return services.keys.typedKeysRead(); }, readPoll, readPolls, &TypingRun::prepareBatch);
    }

    void typeNext() {
        if (task->isCancelled()) return end({std::nullopt, true});
        if (next_ == batchSize_) {
            // The batch's keys go on being read after they were sent: what preparing changes for the
            // next batch (or puts back at the end) must not reach a program still reading these.
            remaining_.remove(0, batchSize_);
            return after(services.keys.preparationDelay(), &TypingRun::afterBatchRead);
        }
        // Typing began with no modifier held, so one held now is the user's own key (the next take's
        // push-to-talk key, say): characters sent with it would be shortcuts. Typing waits for as long
        // as it is held, then paces itself afresh rather than catching up.
        if (services.keys.modifiersHeld()) {
            typed_ = 0;
            return afterModifiersReleased(&TypingRun::resumeAfterPause, untilModifiersReleased);
        }
        // A click into another window needs no modifier: the window is read again before every key
        // (one quick read), since a batch can hold the whole text. Where the desktop's word on it is
        // late, typing waits for a new one rather than act on the old, then paces itself afresh; where
        // none comes, the rest is not typed.
        if (target_.window && services.frontmost.focusedWindowLate()) {
            typed_ = 0;
            return afterWindowKnown(&TypingRun::typeNext, &TypingRun::endFocusMoved);
        }
        if (windowChanged()) return endFocusMoved();
        if (typed_ == 0) typingStart_ = now();
        if (!services.keys.typePrepared(next_)) return end({TextInsertionError::pasteboardLost});
        ++next_;
        ++typed_;
        // Paced by the total since the first character, so that waits rounded to whole milliseconds
        // still average 1.5 ms a character.
        const microseconds due = typingStart_ + characterPace * typed_;
        const auto wait = ceil<milliseconds>(due - now());
        after(std::max(wait, milliseconds(0)), &TypingRun::typeNext);
    }

    // During a pause the user may have moved on (Alt+Tab to a terminal, where a line break is Enter, or
    // to a password field): the rest goes only into the field the text began in, else nowhere.
    void resumeAfterPause() {
        if (task->isCancelled()) return end({std::nullopt, true});
        afterWindowKnown(&TypingRun::inspectAfterPause, &TypingRun::endFocusMoved);
    }

    void inspectAfterPause() {
        std::weak_ptr<InsertionRun> weak = weak_from_this();
        services.focus.inspect([weak](std::optional<FocusedField> field) {
            if (auto run = weak.lock()) static_cast<TypingRun*>(run.get())->focusAfterPause(field);
        });
    }

    void focusAfterPause(const std::optional<FocusedField>& field) {
        // A cancel during the read ends the take: a focus moved meanwhile must not pass the rest on.
        if (task->isCancelled()) return end({std::nullopt, true});
        const QString identity = field ? field->identity : QString();
        const AppContext application = services.frontmost.current();
        const bool moved = (field && field->secure) ||
                           (!target_.field.isEmpty() && identity != target_.field) || windowChanged() ||
                           application.bundleID != target_.application.bundleID ||
                           application.appName != target_.application.appName;
        if (!moved) return typeNext();
        endFocusMoved();
    }

    // Where the desktop does not tell the focused window, the check after a pause is all there is.
    bool windowChanged() { return target_.window && services.frontmost.focusedWindow() != target_.window; }

    // Nothing more is typed; what was not is the rest a fallback offers.
    void endFocusMoved() {
        QString rest;
        for (qsizetype i = next_; i < remaining_.size(); ++i)
            rest += remaining_[i];
        end({TextInsertionError::focusMoved, false, rest});
    }

    microseconds now() const { return milliseconds(services.clock.now().toMSecsSinceEpoch()); }

    void end(InsertionResult result) {
        services.keys.endTyping();
        finish(result);
    }

    // Where the text goes: the focused field, its application and window as typing began (the
    // window a paste began in, for its fallback).
    struct Target {
        QString field;
        AppContext application;
        std::optional<quint64> window;
    };

    QString text_;
    Target target_;
    QStringList remaining_;
    int batchSize_ = 0;
    int next_ = 0;
    long typed_ = 0;
    microseconds typingStart_{0};
};

} // namespace

KeystrokeInserter::KeystrokeInserter(InsertionServices services)
    : services_(services), runs_(std::make_unique<detail::InsertionRuns>()) {}

KeystrokeInserter::~KeystrokeInserter() = default;

void KeystrokeInserter::insert(const QString& text, const AppContext& context, int replacingSelectionOfLength,
                               std::shared_ptr<InsertionTask> task, InsertionDone done) {
    insertInto(std::nullopt, text, context, replacingSelectionOfLength, std::move(task), std::move(done));
}

void KeystrokeInserter::insertInto(std::optional<quint64> window, const QString& text, const AppContext&, int,
                                   std::shared_ptr<InsertionTask> task, InsertionDone done) {
    auto run = std::make_shared<TypingRun>(*runs_, services_, std::move(task), std::move(done), text, window);
    runs_->add(run);
    run->start();
}

} // namespace quorvel
