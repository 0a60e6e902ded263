#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>

#include "quorvel/runtime/LargeMemory.h"

using quorvel::runtime::allocateLarge;

// Sizes around a huge page (2 MB): every byte asked for is there, zeroed and writable, and giving
// it back leaves nothing of it mapped wrongly (a bad trim of the over-asked mapping faults here or
// under the sanitizers).
TEST(LargeMemory, WholeZeroedAndAligned) {
    constexpr std::size_t mb2 = std::size_t(2) << 20;
    for (const std::size_t bytes : {std::size_t(1), mb2 - 1, mb2, mb2 + 1, 5 * mb2 + 123}) {
        auto memory = allocateLarge(bytes);
        ASSERT_NE(memory, nullptr) << bytes;
        EXPECT_EQ(std::uintptr_t(memory.get()) % (bytes >= mb2 ? mb2 : 64), 0u) << bytes;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < bytes; i += 4096)
            sum += memory.get()[i];
        EXPECT_EQ(sum + memory.get()[bytes - 1], 0u) << bytes;
        memory.get()[0] = 1;
        memory.get()[bytes - 1] = 2;
        EXPECT_EQ(memory.get()[bytes - 1], 2) << bytes;
    }
}

// Sizes no system can give fail as `new` fails, rather than wrapping around to a small mapping
// that is handed out as if it held them.
TEST(LargeMemory, ImpossibleSizesThrow) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max(), mb2 = std::size_t(2) << 20;
    for (const std::size_t bytes : {most, most - 1, most - mb2 + 2, most - mb2 + 1, most - 2 * mb2})
        EXPECT_THROW(allocateLarge(bytes), std::bad_alloc) << bytes;
}
