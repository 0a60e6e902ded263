// Inserting a take's text by the method the user chose, one insertion at a time.
#pragma once

#include "quorvel/core/insertion/ClipboardPasteInserter.h"
#include "quorvel/core/insertion/InsertMethod.h"
#include "quorvel/core/insertion/KeystrokeInserter.h"

#include <deque>

namespace quorvel {

class TextInsertionCoordinator {
public:
    explicit TextInsertionCoordinator(InsertionServices services);
    ~TextInsertionCoordinator();

    ClipboardPasteInserter paste;
    KeystrokeInserter type;

    // Inserts the text with `paste` or `type` and passes the inserter's result on. Insertions run one
    // at a time in the order asked: a take that ends while the previous one still pastes waits for
    // it, since two pastes at once would each save the other's text as the clipboard to restore.
    // Returns the insertion's task (cancelling one that waits drops it when its turn comes).
    std::shared_ptr<InsertionTask> insert(const QString& text, InsertMethod method, const AppContext& context,
                                          InsertionDone done);

    // The same, and when the insertion fails, the text (or the part typing did not reach) is put on the
    // clipboard instead (`copied`), so that the user can paste it by hand; not for a password field,
    // and not when cancelled.
    using FallbackDone = std::function<void(InsertionResult result, bool copied)>;
    std::shared_ptr<InsertionTask> insertOrCopy(const QString& text, InsertMethod method,
                                                const AppContext& context, FallbackDone done);

    // Insertions running or waiting.
    int pendingCount() const { return static_cast<int>(queue_.size()); }

private:
    struct Job {
        QString text;
        InsertMethod method;
        AppContext context;
        std::shared_ptr<InsertionTask> task;
        InsertionDone done;
    };
    void runFront();
    void completed(InsertionResult result);

    InsertionServices services_;
    std::deque<Job> queue_; // the front one runs
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quorvel
