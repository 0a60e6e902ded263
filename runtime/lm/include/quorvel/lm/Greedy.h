#pragma once
// The token a greedy decoder picks from a row of logits.
#include <span>

namespace quorvel::lm {

// The index of the largest logit; of several equal ones the first. NaNs are never picked; 0 when
// no logit is a number, -1 when there are none. It runs after every decoded token over the whole
// vocabulary (~150 000 logits), so it is vectorised.
int greedyToken(std::span<const float> logits);

} // namespace quorvel::lm
