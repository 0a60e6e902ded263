#include "quorvel/runtime/KernelLevel.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace quorvel::runtime {

namespace {
constexpr const char* kNames[] = {"scalar", "avx2", "avx2-vnni", "avx512"};

#if defined(__x86_64__)
// F16C and AVX-VNNI are read from cpuid: clang (the fuzz build) has no names for them in
// __builtin_cpu_supports. Both only count beside AVX2, whose check covers the system's support.
bool hasF16c() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C);
}
bool hasAvxVnni() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a & (1u << 4));
}
#endif
} // namespace

const char* kernelLevelName(KernelLevel level) {
    return kNames[int(level)];
}

std::optional<KernelLevel> parseKernelLevel(std::string_view name) {
    for (const KernelLevel level : kKernelLevels)
        if (name == kernelLevelName(level)) return level;
    return std::nullopt;
}

unsigned processorKernelLevels() {
    static const unsigned levels = [] {
        unsigned out = 1u << int(KernelLevel::Scalar);
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && hasF16c())) return out;
        out |= 1u << int(KernelLevel::Avx2);
        if (hasAvxVnni()) out |= 1u << int(KernelLevel::AvxVnni);
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx512vnni"))
            out |= 1u << int(KernelLevel::Avx512);
#endif
        return out;
    }();
    return levels;
}

KernelLevel processorKernelLevel() {
    return chooseKernelLevel(processorKernelLevels(), {});
}

KernelLevelRequest requestedKernelLevel() {
    const char* value = std::getenv("QV_KERNEL_LEVEL");
    if (!value || !*value) return {};
    const auto level = parseKernelLevel(value);
    return {level, !level};
}

KernelLevel chooseKernelLevel(unsigned available, const KernelLevelRequest& request) {
    const KernelLevel top = request.level.value_or(KernelLevel::Avx512);
    for (int level = int(top); level > 0; --level)
        if (available & (1u << level)) return KernelLevel(level);
    return KernelLevel::Scalar;
}

KernelLevel kernelLevel() {
    static const KernelLevel level = chooseKernelLevel(processorKernelLevels(), requestedKernelLevel());
    return level;
}

} // namespace quorvel::runtime
