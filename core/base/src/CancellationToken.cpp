#include "quorvel/core/base/CancellationToken.h"

#include <map>
#include <mutex>
#include <utility>

namespace quorvel {

struct CancellationToken::State {
    // Recursive: a callback may cancel again or subscribe, and a handle may be dropped inside one.
    std::recursive_mutex mutex;
    bool cancelled = false;
    int nextId = 0;
    std::map<int, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    // Run under the lock, so that a handle destroyed on another thread waits for its callback.
    const auto callbacks = std::exchange(state_->callbacks, {});
    for (const auto& [id, callback] : callbacks)
        callback();
}

bool CancellationToken::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

std::unique_ptr<CancellationToken::Subscription>
CancellationToken::onCancel(std::function<void()> callback) const {
    std::unique_lock lock(state_->mutex);
    const int id = state_->nextId++;
    if (state_->cancelled) {
        lock.unlock();
        callback();
    } else {
        state_->callbacks.emplace(id, std::move(callback));
    }
    return std::unique_ptr<Subscription>(new Subscription(state_, id));
}

CancellationToken::Subscription::~Subscription() {
    std::lock_guard lock(state_->mutex);
    state_->callbacks.erase(id_);
}

} // namespace quorvel
