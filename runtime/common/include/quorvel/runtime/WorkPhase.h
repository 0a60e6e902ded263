#pragma once
// One step of the work a parallel region shares out (see ThreadPool::parallelRegion): items are
// claimed from a counter by whichever thread comes, and every thread waits for all of them before
// the step that depends on them. Nothing is tied to a particular thread, so a thread the system has
// not scheduled holds the others up only while it is inside an item.
//
//   phase.reset(items);                      // before the region starts
//   phase.run([&](int item) { ... });        // inside it, on every thread
#include <atomic>

namespace quorvel::runtime {

class WorkPhase {
public:
    // Only while no thread is using the phase.
    void reset(int items) {
        items_ = items;
        next_.store(0, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
    }
    int items() const { return items_; }
    // Every item is claimed: a thread arriving now has nothing to prepare for this step.
    bool exhausted() const { return next_.load(std::memory_order_relaxed) >= items_; }
    // The next unclaimed item, or -1.
    int claim() {
        if (exhausted()) return -1;
        const int item = next_.fetch_add(1, std::memory_order_relaxed);
        return item < items_ ? item : -1;
    }
    void finish() { done_.fetch_add(1, std::memory_order_release); }
    // Until every item is finished; what the items wrote is then visible. Spins for as long as a
    // step usually takes, then yields the core so that a busy machine's other threads can run.
    void wait() const;

    template <class Item>
    void run(Item&& item) {
        run([] {}, item);
    }
    // As above, with `prepare` called once before this thread's first item, and not at all when no
    // item is left for it: while the thread holds an item the step cannot end, so what the
    // preparation reads cannot be changed under it by a later step.
    template <class Prepare, class Item>
    void run(Prepare&& prepare, Item&& item) {
        bool prepared = false;
        for (int i; (i = claim()) >= 0;) {
            if (!prepared) prepare();
            prepared = true;
            item(i);
            finish();
        }
        wait();
    }

private:
    int items_ = 0;
    alignas(64) std::atomic<int> next_{0};
    alignas(64) std::atomic<int> done_{0};
};

}  // namespace quorvel::runtime
