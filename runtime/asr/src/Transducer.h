#pragma once
// The token-and-duration transducer: LSTM prediction network, joint network, greedy decoding.
#include <memory>
#include <vector>

#include "Encoder.h"
#include "ModelWeights.h"

namespace quorvel::asr {
class Crew;
}

namespace quorvel::asr {

// Where the prediction network stands: each LSTM layer's h and c, and its last output.
struct PredictionState {
    std::vector<std::vector<float>> hidden, cell;
    std::vector<float> output; // the top layer's h after the last step; empty before the first
};

struct DecodedToken {
    int id = 0;
    int frame = 0;    // encoder frame at which it was emitted
    int duration = 0; // frames the model said the token lasts
};

class Transducer {
public:
    // The pool (optional) splits the joint and prediction layers across threads.
    explicit Transducer(const ModelWeights& model, runtime::ThreadPool* pool = nullptr)
        : model_(model), pool_(pool) {}

    PredictionState initialState() const;

    // Greedy decoding: on a blank advance max(duration, 1) frames; on a token emit it, step the
    // prediction network and advance its duration (0 allowed), at most maxSymbols tokens per frame.
    // `state` is the prediction state to start from and is left at the end. `trace` (optional) gets
    // the logits of every joint evaluation.
    std::vector<DecodedToken> decode(const EncoderOutput& encoded, PredictionState& state,
                                     std::vector<std::vector<float>>* trace = nullptr) const;

    // Joint logits of every frame with the prediction network's starting state (for tests).
    std::vector<float> startLogits(const EncoderOutput& encoded) const;

private:
    struct Workspace; // buffers one decode reuses at every step

    // Feeds one token (the blank feeds the zero embedding) and updates the state.
    void step(int token, PredictionState& state, Workspace& work, Crew& crew) const;
    void projectPrediction(const PredictionState& state, Workspace& work, Crew& crew) const;
    // Joint logits [tokens + blank, durations] of `rows` frames from `first`, with the current
    // projected prediction, into the workspace's logits; `screened`: the int8 screen's logits.
    void joint(const float* encoderProjected, int first, int rows, bool screened, Workspace& work,
               Crew& crew) const;
    struct Choice {
        int token = 0, duration = 0; // the duration's index
    };
    // The best token and duration of a row of the last joint.
    Choice choose(int row, bool screened, const Workspace& work) const;
    std::vector<float> projectEncoder(const EncoderOutput& encoded) const;

    const ModelWeights& model_;
    runtime::ThreadPool* pool_;
};

} // namespace quorvel::asr
