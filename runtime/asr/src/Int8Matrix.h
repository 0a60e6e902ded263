#pragma once
// A weight matrix [out, in] quantised to int8 with one scale per output row, and the matching
// matrix product. Activations are quantised per row to int8 on the fly and products accumulate in
// int32, so every kernel variant gives bit-identical results.
//
// Packing: panels of 64 output rows; inside a panel, groups of 4 consecutive inputs, each group
// holding the 4 bytes of all 64 rows (the layout the AVX-512 VNNI dot-product instruction reads).
#include <cstdint>
#include <vector>

#include "Parallel.h"

namespace quorvel::asr {

enum class Int8Kernel { Scalar, Avx2, AvxVnni, Avx512Vnni };

class Int8Matrix {
public:
    static constexpr int kPanel = 64;

    static Int8Matrix quantise(const float* weight, int out, int in);
    // One row as quantise() stores it: codes q[i] = round(w[i] / s) within ±127, where the returned
    // scale s is the row's largest magnitude ÷ 127 (1 for a row of zeros). A converted model file
    // holds these codes and scales, so that loading it gives the matrix quantise() gives.
    static float quantiseRow(const float* row, int in, std::int8_t* codes);
    // The matrix of stored codes (out × in, row by row) and their scales.
    static Int8Matrix fromCodes(const std::int8_t* codes, const float* scales, int out, int in);

    int outputs() const { return out_; }
    int inputs() const { return in_; }
    // The dequantised weight w[o][i] = scale[o]·q[o][i] (for tests and fall-backs).
    float weightAt(int o, int i) const;

    // y[rows × out] = x[rows × in]·Wᵀ (+ bias when not null).
    void multiply(const float* x, int rows, float* y, const float* bias, Workers workers) const;
    void multiplyWith(Int8Kernel kernel, const float* x, int rows, float* y, const float* bias,
                      Workers workers) const;

    // The kernel of the level the runtime runs at, and whether a kernel runs on this computer at it.
    static Int8Kernel bestKernel();
    static bool runs(Int8Kernel kernel);

private:
    static Int8Matrix sized(int out, int in);
    void placeRow(int o, const std::int8_t* codes, float scale);

    int out_ = 0, in_ = 0;
    int inPadded_ = 0; // a multiple of 4
    int panels_ = 0;
    std::vector<std::int8_t> packed_;
    std::vector<float> scale_;
    std::vector<std::int32_t> offset_; // 128·Σ q over a row, to undo the +128 offset of unsigned activations
};

} // namespace quorvel::asr
