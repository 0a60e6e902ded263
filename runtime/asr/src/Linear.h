#pragma once
// A dense layer y = x·Wᵀ + b over rows of activations, with W stored [out, in]. The weight is
// either float (computed with BLAS) or int8 per output row (computed with our int8 kernel).
#include <vector>

#include "Int8Matrix.h"
#include "Parallel.h"

namespace quorvel::asr {

class Linear {
public:
    Linear() = default;
    // `weight` holds out × in floats; `bias` is empty or `out` long.
    Linear(std::vector<float> weight, int out, int in, std::vector<float> bias, bool quantise);
    // An int8 layer from rows already quantised.
    Linear(Int8Matrix packed, std::vector<float> bias);

    int inputs() const { return in_; }
    int outputs() const { return out_; }
    bool quantised() const { return quantised_; }

    // y[rows × out] = x[rows × in]·Wᵀ + b, split across the workers (BLAS runs single-threaded in them).
    void apply(const float* x, int rows, float* y, Workers workers) const;

private:
    int out_ = 0, in_ = 0;
    bool quantised_ = false;
    std::vector<float> weight_;
    Int8Matrix packed_;
    std::vector<float> bias_;
};

} // namespace quorvel::asr
