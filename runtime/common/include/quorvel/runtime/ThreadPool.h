#pragma once
// A fixed pool of worker threads for splitting one loop across cores.
//
// `parallelFor` blocks until every chunk is done. Chunks are claimed one by one by whichever thread
// is free, the caller included, so a worker the system has not scheduled delays nothing (the machine
// may be busy with other programs). Calls from several threads are serialised. Workers spin briefly
// between jobs (decode issues hundreds of small jobs per token) and then sleep.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::runtime {

class ThreadPool {
public:
    // `threads` counts the caller; 0 means one per hardware thread.
    explicit ThreadPool(int threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(workers_.size()) + 1; }
    static int hardwareThreads();

    // Calls fn(begin, end) on contiguous ranges covering [0, count); ranges are multiples of `grain`
    // except the last. Fewer chunks than threads are used when there is little work.
    void parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& fn,
                     std::size_t grain = 1);

    // Calls fn(slot) once for each slot in [0, size()), each on whichever thread takes it first (the
    // caller included), and returns when all have returned. For work that shares itself out through
    // WorkPhase counters: a slot that a sleeping worker has not taken is run later by a thread that
    // finished its own, and finds nothing left to do. A slot is never run by two threads at once, so
    // it may index per-thread scratch.
    void parallelRegion(const std::function<void(int slot)>& fn);

private:
    struct Job;
    void workerLoop();
    static void work(Job& job);

    std::vector<std::thread> workers_;
    std::mutex callMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<std::uint64_t> generation_{0};
    Job* job_ = nullptr; // guarded by mutex_
    bool stopping_ = false;
};

} // namespace quorvel::runtime
