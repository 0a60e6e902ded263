// Inserting a take's final text into the focused application: the strategy interface, its result and
// the handle through which a running insertion is cancelled.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/desktop/AppContext.h"
#include "quorvel/core/insertion/TextInsertionError.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class FocusInspector;
class KeySynthesizer;
class Pasteboard;

// What the inserters work through; every reference outlives them.
struct InsertionServices {
    KeySynthesizer& keys;
    FocusInspector& focus;
    Pasteboard& pasteboard;
    FrontmostApplication& frontmost;
    Clock& clock;
};

struct InsertionResult {
    std::optional<TextInsertionError> error;
    bool cancelled = false; // stopped by InsertionTask::cancel before the text was all typed
    // Stopped because the focus moved (focusMoved): the text not inserted, which is what a fallback
    // must offer.
    std::optional<QString> rest;

    bool ok() const { return !error && !cancelled; }
};
using InsertionDone = std::function<void(InsertionResult)>;

// One insertion's cancellation. Cancelling ends the current wait at once; typing then stops before
// its next character (what was typed stays), a paste goes on to verify and restore the clipboard.
class InsertionTask {
public:
    void cancel();
    bool isCancelled() const { return cancelled_; }

    // Waits without blocking, then runs `then` on the main thread; a cancel ends the wait early.
    // Only one wait at a time. The wait is dropped (and `then` never runs) when the task is destroyed.
    void wait(Clock& clock, std::chrono::milliseconds delay, std::function<void()> then);

private:
    bool cancelled_ = false;
    std::unique_ptr<TimerHandle> timer_;
    std::function<void()> then_;
    Clock* clock_ = nullptr;
};

class TextInserter {
public:
    // The longest an insertion waits for a late word from the desktop on the focused window (a
    // compositor that stopped answering). Nothing goes into a window that cannot be confirmed: the
    // insertion then ends with focusMoved, what was not inserted as the rest (a paste already sent
    // goes unchecked instead, and counts as done).
    static constexpr std::chrono::seconds windowWordTimeout{3};

    virtual ~TextInserter() = default;
    // Inserts the text into the focused application and calls `done` once, on the main thread.
    // `replacingSelectionOfLength`: the length (user-perceived characters) of a selection in the
    // target that the text replaces, as far as the caller knows it.
    virtual void insert(const QString& text, const AppContext& context, int replacingSelectionOfLength,
                        std::shared_ptr<InsertionTask> task, InsertionDone done) = 0;
};

} // namespace quorvel
