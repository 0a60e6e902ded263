#pragma once
// The loaded recogniser: configuration and weights in the forms the maths uses (batch norm folded
// into the depthwise convolution, encoder projections optionally int8). Immutable once built.
#include <string>
#include <vector>

#include "DecoderMatrix.h"
#include "Linear.h"
#include "ModelConfig.h"
#include "quorvel/runtime/Result.h"
#include "quorvel/runtime/SafeTensors.h"

namespace quorvel::asr {

struct LayerNormWeights {
    std::vector<float> gamma, beta;
};

struct SubsamplingWeights {
    std::vector<float> conv0, conv0Bias; // channels × 3 × 3, from one input plane
    struct Stage {
        std::vector<float> depthwise, depthwiseBias; // channels × 3 × 3
        std::vector<float> pointwise, pointwiseBias; // channels × channels
    };
    std::vector<Stage> stages;
    Linear out; // channels·frequencies → model dimension
};

struct ConformerLayerWeights {
    LayerNormWeights normFeedForward1, normSelfAttention, normConv, normFeedForward2, normOut;
    Linear feedForward1Up, feedForward1Down, feedForward2Up, feedForward2Down;
    Linear queryKeyValue; // the three projections stacked: one pass over the normalised input
    Linear output, position;
    std::vector<float> biasU, biasV; // heads × headDim
    Linear pointwise1, pointwise2;
    std::vector<float> depthwise;     // channels × kernel, batch norm folded in
    std::vector<float> depthwiseBias; // channels, batch norm folded in
};

struct TransducerWeights {
    std::vector<float> embedding; // (vocab + 1) × predHidden; the blank row is zeros
    // Per LSTM layer, gates i, f, g, o = [Wx | Wh]·[x; h] + merged bias: one product per step.
    std::vector<DecoderMatrix> lstm;
    Linear encoderProjection; // run once over all frames, not per step
    DecoderMatrix predictionProjection, output;
    // Empty, or the joint output in int8: it rules out the tokens that cannot win, and `output`
    // (then float) scores only the few that might, so decisions are those of the float joint.
    DecoderMatrix outputScreen;
};

// The forms of the decoder's weights a load asks for (compact or exact), as this computer can run them.
struct DecoderForms {
    DecoderForm gates = DecoderForm::Float;      // the LSTM layers
    DecoderForm prediction = DecoderForm::Float; // prediction projection
    DecoderForm joint = DecoderForm::Float;      // joint output
    bool jointScreen = false;                    // an int8 screen beside a float joint output
};
// Compact: int8 gates, bfloat16 prediction projection, the joint screened in int8. The joint decides
// between close tokens, and int8 alone there changed decisions a float decoder makes; the LSTM's
// int8 error is smoothed by its gates.
DecoderForms decoderForms(bool compact);

// LSTM units whose four gates share one panel of the gate product (see lstmGates).
constexpr int kGateUnits = DecoderMatrix::kPanel / 4;
// Rows of the gate product for `hidden` units: whole panels, the last one padded with zero rows.
int lstmGateRows(int hidden);

// The input and hidden weights of an LSTM layer (each 4·hidden × hidden, gates i, f, g, o) side by
// side, rows reordered so that panel p holds gates i, f, g, o of units [p·kGateUnits, (p+1)·kGateUnits)
// in that order: the job computing a panel can then update its units' cells itself.
DecoderMatrix lstmGates(const std::vector<float>& inputWeights, const std::vector<float>& hiddenWeights,
                        const std::vector<float>& bias, int hidden, DecoderForm form);

struct ModelWeights {
    ModelConfig config;
    SubsamplingWeights subsampling;
    std::vector<ConformerLayerWeights> layers;
    TransducerWeights transducer;
};

// Checks every tensor of `store` against the names and shapes `config` implies: anything missing,
// misshapen, of a non-float type or not expected is named in the error. With `weights` null only the
// check runs (nothing is converted). `decoder` gives the forms of the prediction and joint weights.
runtime::Status readModelWeights(const ModelConfig& config, const runtime::TensorStore& store,
                                 bool int8Encoder, ModelWeights* weights, DecoderForms decoder = {});

} // namespace quorvel::asr
