#pragma once
#include <atomic>

namespace quorvel::lm {

// A count alone on its cache line. Decode's threads count finished elements into many of these at
// once; packed side by side, every count would take the shared line from the other cores.
struct alignas(64) LineCounter {
    std::atomic<int> value{0};
};

} // namespace quorvel::lm
