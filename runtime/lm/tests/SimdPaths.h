#pragma once
// The vector paths this CPU runs, for tests that hold each to its scalar twin bit for bit.
#include <bit>
#include <cmath>
#include <vector>

#include "Kernels.h"

namespace quorvel::lm::test {

// Every level this CPU runs, up to the one the kernels run at (QV_KERNEL_LEVEL may lower it), lowest
// first. A CPU with AVX-512 need not have AVX-VNNI.
inline std::vector<kernels::Isa> levelsOfThisCpu() {
    std::vector<kernels::Isa> out;
    for (const kernels::Isa level : runtime::kKernelLevels)
        if (level <= kernels::bestIsa() && (runtime::processorKernelLevels() & (1u << int(level))))
            out.push_back(level);
    return out;
}

inline std::vector<kernels::Isa> simdPaths() {
    std::vector<kernels::Isa> out;
    if (kernels::bestIsa() != kernels::Isa::Scalar) out.push_back(kernels::Isa::Avx2);
    if (kernels::bestIsa() == kernels::Isa::Avx512) out.push_back(kernels::Isa::Avx512);
    return out;
}

// The same value bit for bit, any NaN matching any other (the paths need not agree on its payload).
template <class T> bool sameBits(T a, T b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

} // namespace quorvel::lm::test
