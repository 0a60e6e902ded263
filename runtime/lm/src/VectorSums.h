#pragma once
// Sums over a vector with independent accumulators: one running sum would make every add wait for
// the one before. The order is fixed, so every caller and every thread gets the same result.
namespace quorvel::lm::ops {

inline float sumOf(const float* x, int n) {
    float sums[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            sums[k] += x[i + k];
    float total = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    for (; i < n; ++i)
        total += x[i];
    return total;
}

// Σ x² in double: each square is exact, so only the adds round.
inline double sumOfSquares(const float* x, int n) {
    double sums[4] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += double(x[i + k]) * x[i + k];
    double total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (; i < n; ++i)
        total += double(x[i]) * x[i];
    return total;
}

} // namespace quorvel::lm::ops
