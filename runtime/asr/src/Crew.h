#pragma once
// A crew for a long run of small parallel loops: a decoding step issues a few loops of some tens of
// microseconds each, and handing each one to the thread pool (wake-up, hand-back, wait for late
// workers) cost as much as the loop itself. Here one thread leads: it runs the serial code and
// issues the loops; the pool's other threads stay with it for the whole run and take the loops'
// tasks as they come, so issuing a loop costs a few atomic operations.
//
// As with forEachJob, tasks are claimed one at a time: a thread the system descheduled delays only
// the task it holds, and the leader never waits for a particular helper (a helper that arrives late
// finds nothing left and leaves). The leader must not use the pool itself while it leads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>

#include "quorvel/runtime/CpuRelax.h"
#include "quorvel/runtime/ThreadPool.h"

namespace quorvel::asr {

class Crew {
public:
    Crew() = default; // no helpers: loops run on the calling thread
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // The threads that take a loop's tasks, the leader included.
    int size() const { return size_; }

    // Calls fn(task) for every task in [0, tasks) across the crew; returns when all are done.
    template <class Fn> void forEach(std::size_t tasks, const Fn& fn) {
        if (!helped_ || tasks <= 1) {
            for (std::size_t t = 0; t < tasks; ++t)
                fn(t);
            return;
        }
        ++epoch_;
        Loop& loop = loops_[epoch_ & 1];
        loop.call.store(
            [](const void* context, std::size_t task) { (*static_cast<const Fn*>(context))(task); });
        loop.context.store(&fn);
        loop.tasks.store(tasks);
        done_.store(0);
        ticket_.store(epoch_ << 32);
        while (runOne()) {
        }
        for (int spin = 0; done_.load() != tasks; spin = std::min(spin + 1, kSpinRounds))
            idle(spin);
    }

    // Runs leader(crew) with the pool's threads as helpers; returns when it does. Exceptions from
    // the leader come back out of here once every helper has left.
    static void run(runtime::ThreadPool* pool, const std::function<void(Crew&)>& leader) {
        Crew crew;
        if (!pool || pool->size() == 1) {
            leader(crew);
            return;
        }
        crew.helped_ = true;
        crew.size_ = pool->size();
        std::exception_ptr failure;
        pool->parallelRegion([&](int slot) {
            if (slot != 0) {
                crew.help();
                return;
            }
            try {
                leader(crew);
            } catch (...) {
                failure = std::current_exception();
            }
            crew.finished_.store(true);
        });
        if (failure) std::rethrow_exception(failure);
    }

private:
    // A loop as the helpers read it. Two alternate, so the leader writes the next loop's while a
    // late helper may still read this one; a helper acts only if its claim on the ticket of that
    // same loop succeeds, which proves what it read was current (all accesses sequentially consistent).
    struct Loop {
        std::atomic<void (*)(const void*, std::size_t)> call{nullptr};
        std::atomic<const void*> context{nullptr};
        std::atomic<std::size_t> tasks{0};
    };

    static void idle(int spin) {
        // Spin while work is likely to come soon, then give the core to others between looks.
        runtime::pollPause(spin, kSpinRounds);
    }

    // Claims and runs one task of the current loop; false when none is left.
    bool runOne() {
        std::uint64_t ticket = ticket_.load();
        for (;;) {
            const Loop& loop = loops_[(ticket >> 32) & 1];
            const std::size_t task = ticket & 0xFFFFFFFFu;
            if (task >= loop.tasks.load()) return false;
            const auto call = loop.call.load();
            const void* context = loop.context.load();
            if (ticket_.compare_exchange_weak(ticket, ticket + 1)) {
                call(context, task);
                done_.fetch_add(1);
                return true;
            }
        }
    }

    void help() {
        for (int spin = 0; !finished_.load();) {
            if (runOne())
                spin = 0;
            else
                idle(spin = std::min(spin + 1, kSpinRounds));
        }
    }

    // About a hundred microseconds of polling: a decoding step's serial part is much shorter.
    static constexpr int kSpinRounds = 4000;

    Loop loops_[2];
    std::atomic<std::uint64_t> ticket_{0}; // loop number << 32 | next task
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> finished_{false};
    std::uint64_t epoch_ = 0; // the leader's loop number
    bool helped_ = false;
    int size_ = 1;
};

} // namespace quorvel::asr
