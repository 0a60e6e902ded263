#include "DecoderMatrix.h"

#include <algorithm>
#include <cmath>

#include "DecoderKernels.h"
#include "quorvel/runtime/Blas.h"
#include "quorvel/runtime/KernelLevel.h"

namespace quorvel::asr {

static_assert(DecoderMatrix::kPanel == kDecoderPanel);

DecoderMatrix::DecoderMatrix(const std::vector<float>& weight, int out, int in, std::vector<float> bias,
                             DecoderForm form)
    : out_(out), in_(in), form_(form), bias_(std::move(bias)) {
    if (form == DecoderForm::Float) {
        weight_ = weight;
        return;
    }
    // Rows past `out` in the last panel and the inputs padding the last group stay zero.
    const std::size_t g = std::size_t(groups());
    const int per = perGroup();
    packed_.assign(std::size_t(panels()) * g * kPanel, 0);
    if (form == DecoderForm::Int8) {
        rowScale_.assign(std::size_t(out), 1.0f);
        rowSum_.assign(std::size_t(out), 0);
    }
    for (int o = 0; o < out; ++o) {
        std::uint32_t* lane = packed_.data() + std::size_t(o / kPanel) * g * kPanel + std::size_t(o % kPanel);
        const float* row = weight.data() + std::size_t(o) * std::size_t(in);
        float scale = 1.0f;
        if (form == DecoderForm::Int8) {
            float peak = 0.0f;
            for (int i = 0; i < in; ++i)
                peak = std::max(peak, std::fabs(row[i]));
            scale = rowScale_[std::size_t(o)] = peak > 0.0f ? peak / 127.0f : 1.0f;
        }
        for (int i = 0; i < in; ++i) {
            std::uint32_t bits;
            if (form == DecoderForm::Int8) {
                const auto q = std::int8_t(std::lrint(std::clamp(row[i] / scale, -127.0f, 127.0f)));
                rowSum_[std::size_t(o)] += q;
                bits = std::uint8_t(q);
            } else {
                bits = toBFloat16(row[i]);
            }
            lane[std::size_t(i / per) * kPanel] |= bits << (32 / per * (i % per));
        }
    }
}

bool DecoderMatrix::runs(DecoderForm form, DecoderKernel kernel) {
    using runtime::KernelLevel;
    const auto has = [](KernelLevel level) {
        return level <= runtime::kernelLevel() && (runtime::processorKernelLevels() & (1u << int(level)));
    };
    static const bool bf16 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bf16");
    }();
    switch (kernel) {
    case DecoderKernel::Scalar:
        return true;
    case DecoderKernel::Avx256:
        return form == DecoderForm::BFloat16 ? has(KernelLevel::Avx2)
                                             : form == DecoderForm::Int8 && has(KernelLevel::AvxVnni);
    case DecoderKernel::Avx512:
        return form != DecoderForm::Float && has(KernelLevel::Avx512) && (form == DecoderForm::Int8 || bf16);
    }
    return false;
}

DecoderKernel DecoderMatrix::bestKernel(DecoderForm form) {
    for (const DecoderKernel kernel : {DecoderKernel::Avx512, DecoderKernel::Avx256})
        if (runs(form, kernel)) return kernel;
    return DecoderKernel::Scalar;
}

bool DecoderMatrix::native(DecoderForm form) {
    return form == DecoderForm::Float || bestKernel(form) != DecoderKernel::Scalar;
}

DecoderForm decoderFormFor(DecoderForm wanted) {
    return DecoderMatrix::native(wanted) ? wanted : DecoderForm::Float;
}

DecoderKernel DecoderMatrix::bestKernel() const {
    return bestKernel(form_);
}

void DecoderMatrix::prepare(const float* x, int rows, DecoderInput& input) const {
    input.x = x;
    input.rows = rows;
    if (form_ == DecoderForm::Float) return;
    const std::size_t g = std::size_t(groups());
    const int per = perGroup(), bits = 32 / per;
    // Padding inputs are zero: for int8 a high byte of 128 (the offset) and a low byte of 0.
    input.high.assign(std::size_t(rows) * g, 0);
    input.low.assign(std::size_t(rows) * g, 0);
    input.scale.assign(std::size_t(rows), 1.0f);
    for (int r = 0; r < rows; ++r) {
        const float* row = x + std::size_t(r) * std::size_t(in_);
        float inverse = 1.0f;
        if (form_ == DecoderForm::Int8) {
            float peak = 0.0f;
            for (int i = 0; i < in_; ++i)
                peak = std::max(peak, std::fabs(row[i]));
            input.scale[std::size_t(r)] = peak > 0.0f ? peak / 32767.0f : 1.0f;
            inverse = 1.0f / input.scale[std::size_t(r)];
        }
        for (int i = 0; i < int(g) * per; ++i) {
            std::uint32_t high, low;
            if (form_ == DecoderForm::Int8) {
                const int q =
                    i < in_ ? int(std::lrint(std::clamp(row[i] * inverse, -32767.0f, 32767.0f))) : 0;
                low = std::uint32_t(q & 0xFF);
                high = std::uint32_t((q - int(low)) / 256 + 128);
            } else {
                const float v = i < in_ ? row[i] : 0.0f;
                high = toBFloat16(v);
                low = toBFloat16(v - fromBFloat16(std::uint16_t(high)));
            }
            const std::size_t at = std::size_t(r) * g + std::size_t(i / per);
            input.high[at] |= high << (bits * (i % per));
            input.low[at] |= low << (bits * (i % per));
        }
    }
}

float DecoderMatrix::output(int o, const float* x) const {
    const float* w = weight_.data() + std::size_t(o) * std::size_t(in_);
    float sum = 0.0f;
    for (int i = 0; i < in_; ++i)
        sum += w[i] * x[i];
    return sum + (bias_.empty() ? 0.0f : bias_[std::size_t(o)]);
}

float DecoderMatrix::errorBound(float rowScale, float l1, float inputScale) const {
    // Product − exact = Σ (s·q − w)·x̂ + w·(x̂ − x) with x̂ = the 16-bit activations: each weight is off
    // by at most s/2 and |w| ≤ 127.5·s, each activation by at most inputScale/2 (|x̂| ≤ |x| + that).
    const float s = rowScale, halfStep = 0.5f * inputScale * float(in_);
    const float bound = s * (0.5f * (l1 + halfStep) + 127.5f * halfStep);
    // Slack for the float rounding of both sides: sums of up to ~|w|·|x| = 127.5·s·l1.
    return bound + 1e-4f * 127.5f * s * l1 + 1e-5f;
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
    auto bias = [&](int o) { return bias_.empty() ? 0.0f : bias_[std::size_t(o)]; };
    if (form_ == DecoderForm::Float) {
        const float* w = weight_.data() + std::size_t(o0) * std::size_t(in_);
        if (rows == 1)
            runtime::blas::gemv(o1 - o0, in_, w, in_, input.x, y + o0);
        else
            runtime::blas::gemmTransB(rows, o1 - o0, in_, input.x, in_, w, in_, y + o0, out_);
        for (int r = 0; r < rows && !bias_.empty(); ++r)
            for (int o = o0; o < o1; ++o)
                y[std::size_t(r) * out + std::size_t(o)] += bias(o);
        return;
    }
    const std::size_t g = std::size_t(groups());
    const bool wide = kernel == DecoderKernel::Avx512, narrow = kernel == DecoderKernel::Avx256;
    // A few rows at a time, so the accumulators stay on the stack whatever the batch.
    constexpr int kRows = 8;
    union Sums {
        float real[kRows * kPanel];
        std::int32_t whole[kRows * kPanel];
    } sumHigh, sumLow;
    for (int panel = first; panel < last; ++panel) {
        const std::uint32_t* w = packed_.data() + std::size_t(panel) * g * kPanel;
        const int base = panel * kPanel, lanes = std::min(kPanel, out_ - base);
        for (int r0 = 0; r0 < rows; r0 += kRows) {
            const int count = std::min(kRows, rows - r0);
            const std::uint32_t* high = input.high.data() + std::size_t(r0) * g;
            const std::uint32_t* lowIn = input.low.data() + std::size_t(r0) * g;
            if (form_ == DecoderForm::BFloat16) {
                (wide     ? bf16PanelAvx512
                 : narrow ? bf16PanelAvx2
                          : bf16PanelScalar)(high, lowIn, g, count, w, int(g), sumHigh.real, sumLow.real);
                for (int r = 0; r < count; ++r) {
                    float* row = y + std::size_t(r0 + r) * out + std::size_t(base);
                    for (int l = 0; l < lanes; ++l) {
                        const int at = r * kPanel + l;
                        row[l] = sumHigh.real[at] + sumLow.real[at] + bias(base + l);
                    }
                }
                continue;
            }
            (wide     ? int8PanelVnni
             : narrow ? int8PanelAvxVnni
                      : int8PanelScalar)(high, lowIn, g, count, w, int(g), sumHigh.whole, sumLow.whole);
            for (int r = 0; r < count; ++r) {
                float* row = y + std::size_t(r0 + r) * out + std::size_t(base);
                const float sx = input.scale[std::size_t(r0 + r)];
                for (int l = 0; l < lanes; ++l) {
                    const auto o = std::size_t(base + l);
                    const std::int32_t dotHigh = sumHigh.whole[r * kPanel + l] - 128 * rowSum_[o];
                    row[l] =
                        sx * rowScale_[o] * (256.0f * float(dotHigh) + float(sumLow.whole[r * kPanel + l])) +
                        bias(base + l);
                }
            }
        }
    }
}

} // namespace quorvel::asr
