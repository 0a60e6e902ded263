/*
 * Computes y = x·Wᵀ + bias for a batch of rows, with the weights held either as an Int8Matrix or
 * as plain floats. The constructor settles which form is kept, and apply() follows that choice on
 * every call. The float path picks its BLAS call and its split into jobs by the number of rows,
 * and each job adds the bias to the outputs it has just written.
 */
#include "Linear.h"

#include <algorithm>

#include "Parallel.h"
#include "quorvel/runtime/Blas.h"

namespace quorvel::asr {

namespace {

// Output block for the few-row paths: two equal jobs per thread, in multiples of 16 outputs. Fixed
// 512-output blocks left threads idle (an LSTM's 2560 gates made 5 jobs for 8 threads).
std::size_t outputBlock(std::size_t out, Workers workers) {
    const std::size_t jobs = 2 * std::size_t(workers.size());
    // Rounds up to a multiple of 16: 2560 outputs on 8 threads give 2815 / 256 = 10, so 160 per
    // block and 16 jobs. The floor of 64 wins for small layers: 512 outputs would give 32.
    return std::max<std::size_t>(64, (out + jobs * 16 - 1) / (jobs * 16) * 16);
}

} // namespace

Linear::Linear(std::vector<float> weight, int out, int in, std::vector<float> bias, bool quantise)
    : out_(out), in_(in), quantised_(quantise), bias_(std::move(bias)) {
    // Only one of packed_ and weight_ is filled, so apply() must test quantised_ before it reads
    // either.
    if (quantise)
        packed_ = Int8Matrix::quantise(weight.data(), out, in);
    else
        weight_ = std::move(weight);
}

Linear::Linear(Int8Matrix packed, std::vector<float> bias)
    : out_(packed.outputs()), in_(packed.inputs()), quantised_(true), packed_(std::move(packed)),
      bias_(std::move(bias)) {}

void Linear::apply(const float* x, int rows, float* y, Workers workers) const {
    if (rows <= 0) return;
    if (quantised_) {
        packed_.multiply(x, rows, y, bias_.empty() ? nullptr : bias_.data(), workers);
        return;
    }
    // BLAS runs single-threaded inside our jobs: few rows split by outputs, many by rows.
    const std::size_t in = std::size_t(in_), out = std::size_t(out_);
    const std::size_t block = outputBlock(out, workers);
    if (rows == 1) {
        forEachBlock(workers, out, block, [&](std::size_t o0, std::size_t o1) {
            runtime::blas::gemv(int(o1 - o0), in_, weight_.data() + o0 * in, in_, x, y + o0);
            for (std::size_t o = o0; o < o1 && !bias_.empty(); ++o)
                y[o] += bias_[o];
        });
        return;
    }
    if (rows < 16) {
        // A job writes columns o0 to o1 of every row, hence the leading dimension out_ rather than
        // the block's width.
        forEachBlock(workers, out, block, [&](std::size_t o0, std::size_t o1) {
            runtime::blas::gemmTransB(rows, int(o1 - o0), in_, x, in_, weight_.data() + o0 * in, in_, y + o0,
                                      out_);
            for (int r = 0; r < rows && !bias_.empty(); ++r)
                for (std::size_t o = o0; o < o1; ++o)
                    y[std::size_t(r) * out + o] += bias_[o];
        });
        return;
    }
    forEachBlock(workers, std::size_t(rows), 32, [&](std::size_t r0, std::size_t r1) {
        runtime::blas::gemmTransB(int(r1 - r0), out_, in_, x + r0 * in, in_, weight_.data(), in_,
                                  y + r0 * out, out_);
        for (std::size_t r = r0; r < r1 && !bias_.empty(); ++r)
            for (std::size_t o = 0; o < out; ++o)
                y[r * out + o] += bias_[o];
    });
}

} // namespace quorvel::asr
