// Linked into the tests that run once per kernel level, each with QV_KERNEL_LEVEL set: where this
// processor lacks the level asked for, the runtime would run a lower one, so every test is skipped
// instead of repeated; a name the runtime does not know fails them, since it would run the top one.
#include <gtest/gtest.h>

#include "quorvel/runtime/KernelLevel.h"

namespace quorvel::runtime {
namespace {

class KernelLevelGuard : public testing::Environment {
public:
    void SetUp() override {
        const KernelLevelRequest request = requestedKernelLevel();
        ASSERT_FALSE(request.unknown) << "QV_KERNEL_LEVEL names no kernel level";
        if (request.level && kernelLevel() != *request.level)
            GTEST_SKIP() << "this processor has no " << kernelLevelName(*request.level) << " kernel level";
    }
};

[[maybe_unused]] testing::Environment* const kGuard = testing::AddGlobalTestEnvironment(new KernelLevelGuard);

} // namespace
} // namespace quorvel::runtime
