#pragma once
// Splitting work across the recogniser's threads. Jobs are handed out one at a time from a shared
// counter rather than in fixed slices, so a thread that the system descheduled (a busy desktop)
// delays only its current job, not a whole slice.
#include <atomic>
#include <cstddef>
#include <functional>

#include "Crew.h"
#include "quorvel/runtime/ThreadPool.h"

namespace quorvel::asr {

inline void forEachJob(runtime::ThreadPool* pool, std::size_t jobs,
                       const std::function<void(std::size_t)>& fn) {
    if (!pool || pool->size() == 1 || jobs <= 1) {
        for (std::size_t j = 0; j < jobs; ++j)
            fn(j);
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto workers = std::min<std::size_t>(jobs, std::size_t(pool->size()));
    pool->parallelFor(workers, [&](std::size_t, std::size_t) {
        for (std::size_t j = next.fetch_add(1, std::memory_order_relaxed); j < jobs;
             j = next.fetch_add(1, std::memory_order_relaxed))
            fn(j);
    });
}

// Where a loop's jobs run: on a pool, where each loop wakes the pool's threads and waits until every
// one of them has left it, or on a crew, whose threads already wait on its leader, so that a loop
// costs a few atomic operations. A take's encoder issues hundreds of loops of some tens of
// microseconds each; on the pool the hand-over cost about as much as the work.
class Workers {
public:
    Workers(runtime::ThreadPool* pool) : pool_(pool) {} // null: the calling thread alone
    Workers(Crew& crew) : crew_(&crew) {}

    int size() const { return crew_ ? crew_->size() : pool_ ? pool_->size() : 1; }
    // fn(job) for every job in [0, jobs); returns when all are done.
    void forEach(std::size_t jobs, const std::function<void(std::size_t)>& fn) const {
        if (crew_)
            crew_->forEach(jobs, fn);
        else
            forEachJob(pool_, jobs, fn);
    }

private:
    runtime::ThreadPool* pool_ = nullptr;
    Crew* crew_ = nullptr;
};

// fn(begin, end) over [0, count) in blocks of `block`.
inline void forEachBlock(Workers workers, std::size_t count, std::size_t block,
                         const std::function<void(std::size_t, std::size_t)>& fn) {
    const std::size_t jobs = (count + block - 1) / block;
    workers.forEach(jobs, [&](std::size_t j) { fn(j * block, std::min(count, (j + 1) * block)); });
}

} // namespace quorvel::asr
