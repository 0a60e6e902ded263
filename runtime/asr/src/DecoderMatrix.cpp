#include "DecoderMatrix.h"

#include <algorithm>

#include "DecoderKernels.h"
#include "quorvel/runtime/Blas.h"

namespace quorvel::asr {

static_assert(DecoderMatrix::kPanel == kDecoderPanel);

DecoderMatrix::DecoderMatrix(const std::vector<float>& weight, int out, int in, std::vector<float> bias,
                             DecoderForm form)
    : out_(out), in_(in), form_(form), bias_(std::move(bias)) {
    if (form == DecoderForm::Float) {
        weight_ = weight;
        return;
    }
    // Rows past `out` in the last panel and the odd input's partner stay zero.
    const std::size_t p = std::size_t(pairs());
    packed_.assign(std::size_t(panels()) * p * kPanel, 0);
    for (int o = 0; o < out; ++o) {
        std::uint32_t* lane = packed_.data() + std::size_t(o / kPanel) * p * kPanel + std::size_t(o % kPanel);
        const float* row = weight.data() + std::size_t(o) * std::size_t(in);
        for (int i = 0; i < in; ++i)
            lane[std::size_t(i / 2) * kPanel] |= std::uint32_t(toBFloat16(row[i])) << (16 * (i % 2));
    }
}

bool DecoderMatrix::bf16Native() {
    static const bool native = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bf16");
    }();
    return native;
}

DecoderForm decoderFormFor(bool bf16) {
    return bf16 && DecoderMatrix::bf16Native() ? DecoderForm::BFloat16 : DecoderForm::Float;
}

DecoderKernel DecoderMatrix::bestKernel() { return bf16Native() ? DecoderKernel::Avx512Bf16 : DecoderKernel::Scalar; }

void DecoderMatrix::prepare(const float* x, int rows, DecoderInput& input) const {
    input.x = x;
    input.rows = rows;
    if (form_ == DecoderForm::Float) return;
    const std::size_t p = std::size_t(pairs());
    input.high.assign(std::size_t(rows) * p, 0);
    input.low.assign(std::size_t(rows) * p, 0);
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < in_; ++i) {
            const float v = x[std::size_t(r) * std::size_t(in_) + std::size_t(i)];
            const std::uint16_t high = toBFloat16(v);
            const std::uint16_t low = toBFloat16(v - fromBFloat16(high));
            const std::size_t at = std::size_t(r) * p + std::size_t(i / 2);
            const int shift = 16 * (i % 2);
            input.high[at] |= std::uint32_t(high) << shift;
            input.low[at] |= std::uint32_t(low) << shift;
        }
}

void DecoderMatrix::multiplyPanels(const DecoderInput& input, int first, int last, float* y) const {
    multiplyPanelsWith(bestKernel(), input, first, last, y);
}

void DecoderMatrix::multiplyPanelsWith(DecoderKernel kernel, const DecoderInput& input, int first, int last,
                                       float* y) const {
    const int rows = input.rows;
    const std::size_t out = std::size_t(out_);
    const int o0 = first * kPanel, o1 = std::min(out_, last * kPanel);
    if (rows <= 0 || o0 >= o1) return;
    if (form_ == DecoderForm::Float) {
        const float* w = weight_.data() + std::size_t(o0) * std::size_t(in_);
        if (rows == 1)
            runtime::blas::gemv(o1 - o0, in_, w, in_, input.x, y + o0);
        else
            runtime::blas::gemmTransB(rows, o1 - o0, in_, input.x, in_, w, in_, y + o0, out_);
        for (int r = 0; r < rows && !bias_.empty(); ++r)
            for (int o = o0; o < o1; ++o) y[std::size_t(r) * out + std::size_t(o)] += bias_[std::size_t(o)];
        return;
    }
    const std::size_t p = std::size_t(pairs());
    // A few rows at a time, so the accumulators stay on the stack whatever the batch.
    constexpr int kRows = 8;
    float acc[kRows * kPanel];
    for (int panel = first; panel < last; ++panel) {
        const std::uint32_t* w = packed_.data() + std::size_t(panel) * p * kPanel;
        const int base = panel * kPanel, lanes = std::min(kPanel, out_ - base);
        for (int r0 = 0; r0 < rows; r0 += kRows) {
            const int count = std::min(kRows, rows - r0);
            const std::uint32_t* high = input.high.data() + std::size_t(r0) * p;
            const std::uint32_t* low = input.low.data() + std::size_t(r0) * p;
            if (kernel == DecoderKernel::Avx512Bf16)
                bf16PanelAvx512(high, low, p, count, w, int(p), acc);
            else
                bf16PanelScalar(high, low, p, count, w, int(p), acc);
            for (int r = 0; r < count; ++r) {
                float* row = y + std::size_t(r0 + r) * out + std::size_t(base);
                for (int l = 0; l < lanes; ++l)
                    row[l] = acc[r * kPanel + l] + (bias_.empty() ? 0.0f : bias_[std::size_t(base + l)]);
            }
        }
    }
}

}  // namespace quorvel::asr
