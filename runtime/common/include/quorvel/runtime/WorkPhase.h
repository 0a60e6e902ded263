#pragma once
// One step of the work a parallel region shares out (see ThreadPool::parallelRegion): items are
// claimed from a counter by whichever thread comes, and every thread waits for all of them before
// the step that depends on them. Nothing is tied to a particular thread, so a thread the system has
// not scheduled holds the others up only while it is inside an item.
//
//   phase.reset(items, pool.size());                    // before the region starts
//   phase.run(slot, [&](int item) { ... });             // inside it, on every thread
#include <atomic>
#include <memory>

namespace quorvel::runtime {

class WorkPhase {
public:
    // Items split into `shares` contiguous runs, one per thread slot (see parallelRegion). Only
    // while no thread is using the phase; allocates only when `shares` grows.
    void reset(int items, int shares);
    int items() const { return items_; }
    // The next unclaimed item, or -1: from the slot's own run first, which keeps a thread on
    // neighbouring items (weights that stream in order), then from the others' runs, so that the
    // work of a thread that is late or descheduled is done by the rest.
    int claim(int slot);
    // `count` more items are finished.
    void finish(int count = 1) { done_.fetch_add(count, std::memory_order_release); }
    // The slot's own run as reset() laid it out: [first, end).
    struct Span {
        int first, end;
    };
    Span ownRun(int slot) const;
    // Whether every item is finished; what they wrote is then visible.
    bool ended() const { return done_.load(std::memory_order_acquire) >= items_; }
    // Until every item is finished; what the items wrote is then visible. Spins for as long as a
    // step usually takes, then yields the core so that a busy machine's other threads can run.
    void wait() const;

    template <class Item> void run(int slot, Item&& item) {
        run(
            slot, [] {}, item);
    }
    template <class Prepare, class Item> void run(int slot, Prepare&& prepare, Item&& item) {
        run(slot, prepare, item, [] { return false; });
    }
    // As above, with `prepare` called once before this thread's first item, and not at all when no
    // item is left for it: while the thread holds an item the step cannot end, so what the
    // preparation reads cannot be changed under it by a later step. While the thread waits for the
    // others, idle() is called for as long as the step lasts and it returns true: small pieces of
    // work that need nothing of this step's results.
    template <class Prepare, class Item, class Idle>
    void run(int slot, Prepare&& prepare, Item&& item, Idle&& idle) {
        // A thread's items are counted at once when it runs out of them: every thread counting into
        // the one shared line after each item would make the line, not the items, the step's cost.
        int finished = 0;
        for (int i; (i = claim(slot)) >= 0; ++finished) {
            if (finished == 0) prepare();
            item(i);
        }
        if (finished) finish(finished);
        while (!ended() && idle()) {
        }
        wait();
    }

private:
    struct alignas(64) Run {
        std::atomic<int> next{0};
        int end = 0;
    };
    int items_ = 0;
    int shares_ = 0;
    std::unique_ptr<Run[]> runs_;
    int capacity_ = 0;
    alignas(64) std::atomic<int> done_{0};
};

} // namespace quorvel::runtime
