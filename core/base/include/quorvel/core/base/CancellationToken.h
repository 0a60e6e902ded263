// A request to stop, shared between whoever may ask for it and the work that should heed it. Copies
// share one state; cancelling any copy cancels them all, once.
#pragma once

#include <functional>
#include <memory>

namespace quorvel {

class CancellationToken {
public:
    CancellationToken();

    // Idempotent. The callbacks registered so far run once, on the calling thread, before it returns.
    void cancel() const;
    bool isCancelled() const;
    // Whether both are copies of one token.
    bool operator==(const CancellationToken& other) const { return state_ == other.state_; }

    // Runs `callback` when the token is cancelled: at once (on this thread) when it already is. The
    // callback is dropped when the returned handle is destroyed; destroying the handle waits for a
    // callback that is running at that moment, so nothing it reads can go away under it.
    class Subscription;
    [[nodiscard]] std::unique_ptr<Subscription> onCancel(std::function<void()> callback) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class CancellationToken::Subscription {
public:
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    friend class CancellationToken;
    Subscription(std::shared_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}
    std::shared_ptr<State> state_;
    int id_;
};

} // namespace quorvel
