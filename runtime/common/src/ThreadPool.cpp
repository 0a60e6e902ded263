#include "quorvel/runtime/ThreadPool.h"

#include <algorithm>

#include "quorvel/runtime/CpuRelax.h"

namespace quorvel::runtime {

namespace {
// About a hundred microseconds of polling before a worker sleeps: long enough to catch the next
// job of a decode step, short enough not to steal a busy machine's cores.
constexpr int kSpinRounds = 4000;
// Chunks per thread: more than one so that threads finishing early take over the rest.
constexpr std::size_t kChunksPerThread = 4;
} // namespace

struct ThreadPool::Job {
    const std::function<void(std::size_t, std::size_t)>* fn = nullptr;
    std::size_t count = 0;
    std::size_t perChunk = 0; // multiple of the grain
    std::size_t chunks = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<int> users{0}; // workers that may still touch this job
};

int ThreadPool::hardwareThreads() {
    return std::max(1, int(std::thread::hardware_concurrency()));
}

ThreadPool::ThreadPool(int threads) {
    const int total = threads > 0 ? threads : hardwareThreads();
    for (int i = 1; i < total; ++i)
        workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

void ThreadPool::work(Job& job) {
    for (;;) {
        const std::size_t chunk = job.next.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= job.chunks) return;
        const std::size_t begin = chunk * job.perChunk;
        const std::size_t end = std::min(job.count, begin + job.perChunk);
        if (begin < end) (*job.fn)(begin, end);
        job.done.fetch_add(1, std::memory_order_release);
    }
}

void ThreadPool::workerLoop() {
    std::uint64_t seen = 0;
    for (;;) {
        for (int spin = 0; generation_.load(std::memory_order_acquire) == seen && spin < kSpinRounds; ++spin)
            cpuRelax();
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
            seen = generation_.load(std::memory_order_acquire);
            if (stopping_) return;
            job = job_;
            if (job) job->users.fetch_add(1, std::memory_order_acq_rel);
        }
        if (job) {
            work(*job);
            job->users.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
}

void ThreadPool::parallelRegion(const std::function<void(int)>& fn) {
    // One chunk per slot: parallelFor hands each to whichever thread is free first.
    parallelFor(std::size_t(size()), [&](std::size_t begin, std::size_t end) {
        for (std::size_t slot = begin; slot < end; ++slot)
            fn(int(slot));
    });
}

void ThreadPool::parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& fn,
                             std::size_t grain) {
    if (count == 0) return;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t units = (count + grain - 1) / grain;
    if (workers_.empty() || units == 1) {
        fn(0, count);
        return;
    }
    std::lock_guard call(callMutex_);
    Job job;
    job.fn = &fn;
    job.count = count;
    job.chunks = std::min(units, std::size_t(size()) * kChunksPerThread);
    job.perChunk = (units + job.chunks - 1) / job.chunks * grain;
    job.chunks = (count + job.perChunk - 1) / job.perChunk;
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    wake_.notify_all();
    work(job);
    for (int spin = 0; job.done.load(std::memory_order_acquire) != job.chunks; ++spin)
        pollPause(spin, kSpinRounds);
    {
        std::lock_guard lock(mutex_);
        job_ = nullptr;
    }
    // A worker that picked the job up late may still be about to look at its chunk counter.
    while (job.users.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

} // namespace quorvel::runtime
