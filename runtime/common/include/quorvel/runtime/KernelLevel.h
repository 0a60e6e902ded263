#pragma once
// Which of the runtime's kernels run. One binary carries every level (each SIMD kernel is compiled
// for its own instructions) and picks at run time the widest this processor has, or a lower one
// that the environment variable QV_KERNEL_LEVEL names (scalar, avx2, avx2-vnni, avx512): a machine
// with AVX-512 then runs, and measures, what a processor with AVX2 alone runs. A request above what
// the processor has gets the processor's level. Read once per process, before the first kernel.
//
// OpenBLAS, which both runtimes call for a few products, picks its own kernels (OPENBLAS_CORETYPE).
#include <optional>
#include <string_view>

namespace quorvel::runtime {

// Ordered: each level has every instruction of the ones before it.
//   Avx2     AVX2, FMA and F16C (int8 products multiply with `maddubs`)
//   AvxVnni  the above and AVX-VNNI: the 256-bit integer dot product `dpbusd`
//   Avx512   AVX2's and AVX-512 F, BW, VL, DQ with AVX512-VNNI (AVX-VNNI not required)
enum class KernelLevel { Scalar, Avx2, AvxVnni, Avx512 };

constexpr KernelLevel kKernelLevels[] = {KernelLevel::Scalar, KernelLevel::Avx2, KernelLevel::AvxVnni,
                                         KernelLevel::Avx512};

// The name QV_KERNEL_LEVEL takes for it.
const char* kernelLevelName(KernelLevel level);
// The level of a name, or nothing for any other text.
std::optional<KernelLevel> parseKernelLevel(std::string_view name);

// The levels this processor, and its operating system, run: bit 1 << int(level) for each (Scalar's
// always). A processor with AVX-512 need not have AVX-VNNI.
unsigned processorKernelLevels();
// The highest of them.
KernelLevel processorKernelLevel();
// What QV_KERNEL_LEVEL asks for: nothing when it is unset or empty; an unknown name is `unknown`.
struct KernelLevelRequest {
    std::optional<KernelLevel> level;
    bool unknown = false;
};
KernelLevelRequest requestedKernelLevel();
// The level a request gets on a processor that runs the levels `available` (as above): the highest of
// them not above the one asked for; without a request (or for an unknown name), the highest of all.
KernelLevel chooseKernelLevel(unsigned available, const KernelLevelRequest& request);
// The level the kernels run at: chooseKernelLevel() for this processor and environment, once.
KernelLevel kernelLevel();

} // namespace quorvel::runtime
