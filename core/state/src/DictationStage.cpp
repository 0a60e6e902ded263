/*
 * Hands out take ids that count up from 1, unique across threads.
 */
#include "quorvel/core/state/DictationStage.h"

#include <atomic>

namespace quorvel {

TakeId nextTakeId() {
    static std::atomic<TakeId> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace quorvel
