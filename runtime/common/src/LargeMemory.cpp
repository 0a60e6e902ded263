#include "quorvel/runtime/LargeMemory.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>
#include <new>

namespace quorvel::runtime {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
} // namespace

std::shared_ptr<std::uint8_t> allocateLarge(std::size_t bytes) {
    if (bytes < kHugePage) {
        // Not worth a huge page of its own.
        constexpr std::align_val_t alignment{64};
        auto* memory = static_cast<std::uint8_t*>(::operator new(bytes ? bytes : 1, alignment));
        std::memset(memory, 0, bytes);
        return std::shared_ptr<std::uint8_t>(memory,
                                             [](std::uint8_t* p) { ::operator delete(p, alignment); });
    }
    // Rounding up and over-asking below must not wrap around to a small mapping.
    if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) throw std::bad_alloc();
    const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // Over-ask by one huge page and give back what lies outside the aligned part.
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = std::uintptr_t(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(raw, aligned - start);
    if (const std::size_t tail = start + size + kHugePage - (aligned + size); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    auto* memory = reinterpret_cast<std::uint8_t*>(aligned);
    // Advice only: without huge pages the memory works the same, a little slower.
    ::madvise(memory, size, MADV_HUGEPAGE);
    return std::shared_ptr<std::uint8_t>(memory, [size](std::uint8_t* p) { ::munmap(p, size); });
}

} // namespace quorvel::runtime
