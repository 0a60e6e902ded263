#pragma once
// The loaded recogniser: configuration and weights in the forms the maths uses (batch norm folded
// into the depthwise convolution, encoder projections optionally int8). Immutable once built.
#include <filesystem>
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

// A model folder opened for reading: "config.json" parsed, the ".safetensors" files mapped.
struct ModelFolder {
    ModelConfig config;
    runtime::TensorStore store;
};
runtime::Result<ModelFolder> openModelFolder(const std::filesystem::path& folder);

// Checks every tensor of `store` against the names and shapes `config` implies: anything missing,
// misshapen, of an unsupported type or not expected is named in the error. The encoder's dense layers
// may be stored as int8 rows (a converted file); they load as such with `int8Encoder`, else as floats. With
// `weights` null only the check runs (nothing is converted). `decoder` gives the forms of the prediction and
// joint weights.
runtime::Status readModelWeights(const ModelConfig& config, const runtime::TensorStore& store,
                                 bool int8Encoder, ModelWeights* weights, DecoderForms decoder = {});

// A weight the int8 encoder quantises by rows (the encoder's dense layers). A converted file stores
// it as int8 codes under the same name and shape, with one float scale a row under `scales`.
struct Int8Weight {
    std::string name;   // "<layer>.weight"
    std::string scales; // "<layer>.scales"
    int rows = 0, columns = 0;
};
// The weights of a store that it holds as floats and that an int8 file holds as int8 rows; fails as
// readModelWeights does when the store does not fit the configuration.
runtime::Result<std::vector<Int8Weight>> int8Weights(const ModelConfig& config,
                                                     const runtime::TensorStore& store);

} // namespace quorvel::asr
