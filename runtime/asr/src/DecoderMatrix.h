#pragma once
// A weight matrix [out, in] of the transducer's decoder (LSTM gates, prediction projection, joint
// output). These products run once per emitted token or joint evaluation with one or a few
// activation rows, so their time is the time to read the weights: the bfloat16 form reads half the
// bytes of the float form, the int8 form (one scale per row) a quarter. The float form (computed
// with BLAS) is the exact path. The compact forms round only the weights: activations keep about
// 16 significant bits.
//
// Outputs are handed out in panels of kPanel rows: a job owns whole panels, and a caller that keeps
// related outputs in one panel (an LSTM unit's four gates) can finish them inside that job.
#include <cstdint>
#include <vector>

namespace quorvel::asr {

enum class DecoderForm { Float, BFloat16, Int8 };

// Activation rows in the form a product reads: prepared once per product, then read by every job.
struct DecoderInput {
    const float* x = nullptr; // the float form reads the rows as given
    int rows = 0;
    // Compact forms: groups of inputs packed in 32 bits, x ≈ high + low (bfloat16) or
    // x ≈ scale·(256·(high − 128) + low) (int8, bytes).
    std::vector<std::uint32_t> high, low;
    std::vector<float> scale; // int8: per row
};

// Avx256: the bfloat16 form in AVX2 FMAs, the int8 form in AVX-VNNI's 256-bit dot products.
enum class DecoderKernel { Scalar, Avx256, Avx512 };

class DecoderMatrix {
public:
    static constexpr int kPanel = 64;

    DecoderMatrix() = default;
    // `weight` holds out × in floats; `bias` is empty or `out` long.
    DecoderMatrix(const std::vector<float>& weight, int out, int in, std::vector<float> bias,
                  DecoderForm form);

    int outputs() const { return out_; }
    int inputs() const { return in_; }
    int panels() const { return (out_ + kPanel - 1) / kPanel; }
    DecoderForm form() const { return form_; }

    // `x` (rows × in) must outlive the products that read `input`.
    void prepare(const float* x, int rows, DecoderInput& input) const;
    // y[r·out + o] = x[r]·W[o] + b[o] for the outputs o of panels [first, last).
    void multiplyPanels(const DecoderInput& input, int first, int last, float* y) const;
    void multiplyPanelsWith(DecoderKernel kernel, const DecoderInput& input, int first, int last,
                            float* y) const;

    // Float form: x·W[o] + b[o] for one output.
    float output(int o, const float* x) const;
    // Int8 form: row o's weight scale, and a bound on |this product's output − the exact product|
    // for rows of scale up to `rowScale`, an activation row whose absolute values sum to `l1`,
    // prepared with `inputScale`.
    float rowScale(int o) const { return rowScale_[std::size_t(o)]; }
    float errorBound(float rowScale, float l1, float inputScale) const;

    // The widest kernel of the form the runtime's kernel level runs (the scalar one for the float form).
    DecoderKernel bestKernel() const;
    static DecoderKernel bestKernel(DecoderForm form);
    // Whether a kernel of a form runs on this computer at the runtime's kernel level.
    static bool runs(DecoderForm form, DecoderKernel kernel);
    // Whether the form has a vector kernel here, to beat the float form with.
    static bool native(DecoderForm form);

private:
    int perGroup() const { return form_ == DecoderForm::Int8 ? 4 : 2; }
    int groups() const { return (in_ + perGroup() - 1) / perGroup(); }

    int out_ = 0, in_ = 0;
    DecoderForm form_ = DecoderForm::Float;
    std::vector<float> weight_;         // float form: out × in
    std::vector<std::uint32_t> packed_; // compact forms: panel, input group, lane
    std::vector<float> rowScale_;       // int8
    std::vector<std::int32_t> rowSum_;  // int8: Σ q over a row, to undo the +128 of the high bytes
    std::vector<float> bias_;
};

// The form a load asks for, or the float form where this computer lacks its instruction.
DecoderForm decoderFormFor(DecoderForm wanted);

} // namespace quorvel::asr
