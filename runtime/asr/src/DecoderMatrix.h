#pragma once
// A weight matrix [out, in] of the transducer's decoder (LSTM gates, prediction projection, joint
// output). These products run once per emitted token or joint evaluation with one or a few
// activation rows, so their time is the time to read the weights: the bfloat16 form reads half the
// bytes of the float form. The float form (computed with BLAS) is the exact path.
//
// Outputs are handed out in panels of kPanel rows: a job owns whole panels, and a caller that keeps
// related outputs in one panel (an LSTM unit's four gates) can finish them inside that job.
#include <cstdint>
#include <vector>

namespace quorvel::asr {

enum class DecoderForm { Float, BFloat16 };
// The form a load asking for bfloat16 (or not) gives on this computer: without the bfloat16 dot
// product, that form would be slower than the float one.
DecoderForm decoderFormFor(bool bf16);

// Activation rows in the form a product reads: prepared once per product, then read by every job.
struct DecoderInput {
    const float* x = nullptr;  // the float form reads the rows as given
    int rows = 0;
    std::vector<std::uint32_t> high, low;  // bfloat16 form: input pairs, x ≈ high + low
};

enum class DecoderKernel { Scalar, Avx512Bf16 };

class DecoderMatrix {
public:
    static constexpr int kPanel = 64;

    DecoderMatrix() = default;
    // `weight` holds out × in floats; `bias` is empty or `out` long.
    DecoderMatrix(const std::vector<float>& weight, int out, int in, std::vector<float> bias, DecoderForm form);

    int outputs() const { return out_; }
    int inputs() const { return in_; }
    int panels() const { return (out_ + kPanel - 1) / kPanel; }
    DecoderForm form() const { return form_; }

    // `x` (rows × in) must outlive the products that read `input`.
    void prepare(const float* x, int rows, DecoderInput& input) const;
    // y[r·out + o] = x[r]·W[o] + b[o] for the outputs o of panels [first, last).
    void multiplyPanels(const DecoderInput& input, int first, int last, float* y) const;
    void multiplyPanelsWith(DecoderKernel kernel, const DecoderInput& input, int first, int last, float* y) const;

    static DecoderKernel bestKernel();
    // Whether this computer has the bfloat16 dot product, without which that form is slower than floats.
    static bool bf16Native();

private:
    int pairs() const { return (in_ + 1) / 2; }

    int out_ = 0, in_ = 0;
    DecoderForm form_ = DecoderForm::Float;
    std::vector<float> weight_;          // float form: out × in
    std::vector<std::uint32_t> packed_;  // bfloat16 form: panel, input pair, lane
    std::vector<float> bias_;
};

}  // namespace quorvel::asr
