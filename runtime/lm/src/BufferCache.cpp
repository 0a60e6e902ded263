#include "BufferCache.h"

#include <malloc.h>

#include <algorithm>
#include <mutex>

#include "quorvel/lm/Memory.h"

namespace quorvel::lm {

namespace {
struct Cache {
    std::mutex mutex;
    std::size_t limit = 256u << 20;
    std::size_t bytes = 0;
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<std::uint16_t>> halves;
    std::vector<std::vector<std::int8_t>> bytes8;

    auto& list(float*) { return floats; }
    auto& list(std::uint16_t*) { return halves; }
    auto& list(std::int8_t*) { return bytes8; }
};

Cache& cache() {
    static Cache instance;
    return instance;
}

template <typename T> std::size_t bytesOf(const std::vector<T>& buffer) {
    return buffer.capacity() * sizeof(T);
}

// Drops the oldest buffers of one list until the cache fits its limit; callers hold the mutex.
template <typename T> void trimList(Cache& c, std::vector<std::vector<T>>& list) {
    while (c.bytes > c.limit && !list.empty()) {
        c.bytes -= bytesOf(list.front());
        list.erase(list.begin());
    }
}

void trimLocked(Cache& c) {
    trimList(c, c.floats);
    trimList(c, c.halves);
    trimList(c, c.bytes8);
}

template <typename T> std::vector<T> takeFrom(std::size_t count) {
    Cache& c = cache();
    std::vector<T> buffer;
    {
        std::lock_guard lock(c.mutex);
        auto& list = c.list(static_cast<T*>(nullptr));
        // The smallest buffer that is large enough.
        auto best = list.end();
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->capacity() >= count && (best == list.end() || it->capacity() < best->capacity()))
                best = it;
        if (best != list.end()) {
            c.bytes -= bytesOf(*best);
            buffer = std::move(*best);
            list.erase(best);
        }
    }
    buffer.resize(count);
    return buffer;
}

template <typename T> void giveTo(std::vector<T>&& buffer) {
    if (buffer.capacity() == 0) return;
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (bytesOf(buffer) > c.limit) return; // freed on leaving
    c.bytes += bytesOf(buffer);
    c.list(static_cast<T*>(nullptr)).push_back(std::move(buffer));
    trimLocked(c);
}
} // namespace

namespace buffers {

std::vector<float> take(std::size_t floats) {
    return takeFrom<float>(floats);
}
void give(std::vector<float>&& buffer) {
    giveTo(std::move(buffer));
}
std::vector<std::uint16_t> takeHalves(std::size_t halves) {
    return takeFrom<std::uint16_t>(halves);
}
void give(std::vector<std::uint16_t>&& buffer) {
    giveTo(std::move(buffer));
}
std::vector<std::int8_t> takeBytes(std::size_t bytes) {
    return takeFrom<std::int8_t>(bytes);
}
void give(std::vector<std::int8_t>&& buffer) {
    giveTo(std::move(buffer));
}

} // namespace buffers

namespace memory {

void setCacheLimit(std::size_t bytes) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.limit = bytes;
    trimLocked(c);
}

std::size_t cacheLimit() {
    std::lock_guard lock(cache().mutex);
    return cache().limit;
}

std::size_t cachedBytes() {
    std::lock_guard lock(cache().mutex);
    return cache().bytes;
}

void clearCache() {
    {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        c.floats.clear();
        c.floats.shrink_to_fit();
        c.halves.clear();
        c.halves.shrink_to_fit();
        c.bytes8.clear();
        c.bytes8.shrink_to_fit();
        c.bytes = 0;
    }
    // Freed blocks otherwise stay with the allocator; the point of clearing is to give them back.
    malloc_trim(0);
}

} // namespace memory
} // namespace quorvel::lm
