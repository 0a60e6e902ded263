#pragma once
// The paths of greedyToken, each usable on its own so that tests can hold them to the scalar one.
#include <span>

namespace quorvel::lm::detail {

int greedyTokenScalar(std::span<const float> logits);
// Only on CPUs with AVX2 (or AVX-512F): see kernels::bestIsa().
int greedyTokenAvx2(std::span<const float> logits);
int greedyTokenAvx512(std::span<const float> logits);

} // namespace quorvel::lm::detail
