/*
 * Runs insertions strictly one at a time, in the order they were asked for. A new job joins the
 * queue and starts at once only when none is running; each completion pops its job, reports the
 * result and starts the next. The clipboard fallback wraps the caller's completion, so its copy is
 * made before the next job begins.
 */
#include "quorvel/core/insertion/TextInsertionCoordinator.h"

#include "quorvel/core/desktop/Pasteboard.h"

namespace quorvel {

TextInsertionCoordinator::TextInsertionCoordinator(InsertionServices services)
    : paste(services), type(services), services_(services) {}

TextInsertionCoordinator::~TextInsertionCoordinator() {
    *alive_ = false;
}

std::shared_ptr<InsertionTask> TextInsertionCoordinator::insert(const QString& text, InsertMethod method,
                                                                const AppContext& context,
                                                                InsertionDone done) {
    auto task = std::make_shared<InsertionTask>();
    queue_.push_back({text, method, context, task, std::move(done)});
    // On an idle queue the job starts inside this call, so `done` may run before the caller holds
    // the returned task.
    if (!running_) runFront();
    return task;
}

std::shared_ptr<InsertionTask> TextInsertionCoordinator::insertOrCopy(const QString& text,
                                                                      InsertMethod method,
                                                                      const AppContext& context,
                                                                      FallbackDone done) {
    Pasteboard& pasteboard = services_.pasteboard;
    return insert(text, method, context, [&pasteboard, text, done = std::move(done)](InsertionResult result) {
        const bool copy =
            result.error && !result.cancelled && TextInsertionErrors::allowsClipboardFallback(*result.error);
        // With "abcdefgh" stopped after "abc", `rest` is "defgh" and only that is copied; without
        // a `rest`, the whole text is.
        if (copy) pasteboard.setPlainText(result.rest.value_or(text));
        if (done) done(result, copy);
    });
}

void TextInsertionCoordinator::runFront() {
    if (queue_.empty()) return;
    running_ = true;
    Job& job = queue_.front();
    // A job cancelled while queued still reports, but only when its turn comes.
    if (job.task->isCancelled()) return completed({std::nullopt, true});
    std::weak_ptr<bool> alive = alive_;
    auto completion = [this, alive](InsertionResult result) {
        if (!alive.expired()) completed(result);
    };
    // Both strategies replace no selection they know of; the paste reads the field's own.
    TextInserter& inserter = job.method == InsertMethod::paste ? static_cast<TextInserter&>(paste) : type;
    inserter.insert(job.text, job.context, 0, job.task, completion);
}

void TextInsertionCoordinator::completed(InsertionResult result) {
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Cleared before `done` runs, so that an insertion requested from there can start; the check
    // below then leaves the queue to it. `done` may also destroy this object, hence the local
    // `alive`.
    running_ = false;
    std::weak_ptr<bool> alive = alive_;
    if (job.done) job.done(result);
    if (!alive.expired() && !running_) runFront();
}

} // namespace quorvel
