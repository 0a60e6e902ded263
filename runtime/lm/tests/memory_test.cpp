// The runtime's memory controls: finished generations leave their buffers for reuse up to the
// limit, and clearing hands them back.
#include "quorvel/lm/Memory.h"

#include <gtest/gtest.h>

#include "BufferCache.h"
#include "Fixtures.h"
#include "quorvel/lm/Model.h"

using namespace quorvel::lm;

TEST(Memory, CacheKeepsBuffersUpToTheLimitAndClears) {
    memory::clearCache();
    memory::setCacheLimit(1 << 20);
    buffers::give(std::vector<float>(1000));
    EXPECT_EQ(memory::cachedBytes(), 4000u);
    buffers::give(std::vector<float>(1 << 20)); // 4 MiB: above the limit, freed at once
    EXPECT_EQ(memory::cachedBytes(), 4000u);
    const auto reused = buffers::take(500);
    EXPECT_EQ(reused.size(), 500u);
    EXPECT_GE(reused.capacity(), 1000u);
    EXPECT_EQ(memory::cachedBytes(), 0u);

    auto model = Model::load(test::fixture("qwen3-f32"), {.threads = 1});
    ASSERT_TRUE(model.ok());
    {
        KVCache cache(**model);
        std::vector<float> logits;
        ASSERT_TRUE((*model)->forward(std::vector<int>{1, 2, 3}, cache, logits).ok());
        // Half-precision keys and values, with room for the three positions and 256 more (whole
        // multiples of 256 positions: 512).
        const ModelConfig& c = (*model)->config();
        EXPECT_EQ(cache.bytes(),
                  std::size_t(c.layers) * 2 * c.kvHeads * 512 * c.headDim * sizeof(std::uint16_t));
    }
    EXPECT_GT(memory::cachedBytes(), 0u); // the cache's and work buffers, kept for the next run
    memory::setCacheLimit(0);
    EXPECT_EQ(memory::cachedBytes(), 0u);
    memory::setCacheLimit(256u << 20);
    memory::clearCache();
    EXPECT_EQ(memory::cachedBytes(), 0u);
}
