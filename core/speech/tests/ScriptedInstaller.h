// A speech-model installer whose fetches the test scripts one by one: each call takes the next step
// (an error, or a folder to load from), may hold until the test releases it, and heeds cancellation.
// It stands in for the network where a test needs one fetch to last exactly as long as it says.
#pragma once

#include "quorvel/core/speech/SpeechModelInstaller.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace quorvel::test {

class ScriptedInstaller : public SpeechModelInstaller {
public:
    struct Step {
        std::optional<QString> error; // none: the fetch succeeds with `folder`
        QString folder;
        bool hold = false; // wait for release() (or cancellation) before ending
        std::vector<std::pair<double, Phase>> reports;
    };

    explicit ScriptedInstaller(qint64 expected = 1000) : expected_(expected) {}

    void script(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Blocks until `count` fetches have begun.
    bool waitForCalls(int count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return calls_ >= count; });
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int cancelledFetches() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    bool isInstalled(const QString&) const override { return false; }
    qint64 expectedBytes() const override { return expected_; }

    Outcome install(const QString&, const Progress& progress, const CancellationToken& cancel) override {
        // Subscribed before the lock is taken and dropped after it is let go: the callback takes it.
        const auto subscription = cancel.onCancel([this] {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
        Step step;
        {
            std::lock_guard lock(mutex_);
            ++calls_;
            changed_.notify_all();
            if (!steps_.empty()) {
                step = steps_.front();
                steps_.pop_front();
            }
        }
        for (const auto& [fraction, phase] : step.reports)
            progress(fraction, phase);
        std::unique_lock lock(mutex_);
        if (step.hold) {
            changed_.wait(lock, [&] { return released_ || cancel.isCancelled(); });
            released_ = false;
        }
        if (cancel.isCancelled()) {
            ++cancelled_;
            return {QStringLiteral("cancelled"), {}, true};
        }
        if (step.error) return {step.error, {}, false};
        return {std::nullopt, step.folder, false};
    }

private:
    const qint64 expected_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    bool released_ = false;
    int calls_ = 0;
    int cancelled_ = 0;
};

} // namespace quorvel::test
