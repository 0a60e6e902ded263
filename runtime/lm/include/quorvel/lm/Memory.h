#pragma once
// The runtime's memory controls. Buffers of finished generations (key-value caches and work areas)
// are kept for reuse up to a limit; clearing the cache frees them and hands freed heap memory back
// to the system. Model weights are file mappings and go when the last user of a model drops it.
// Thread-safe.
#include <cstddef>

namespace quorvel::lm::memory {

void setCacheLimit(std::size_t bytes);
std::size_t cacheLimit();
std::size_t cachedBytes();
void clearCache();

} // namespace quorvel::lm::memory
