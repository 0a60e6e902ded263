#pragma once
// The FastConformer encoder: striding depthwise-separable subsampling, then the conformer blocks.
#include <vector>

#include "MelFrontEnd.h"
#include "ModelWeights.h"
#include "Parallel.h"

namespace quorvel::asr {

struct EncoderOutput {
    int frames = 0;
    int dim = 0;
    std::vector<float> values; // frames × dim
};

// Buffers the conformer blocks reuse from one block to the next: fresh ones per operation cost
// zeroing and page faults of megabytes each time. Every element is written before it is read.
struct EncoderScratch {
    std::vector<float> normed, hidden, qkv, positions, context, taps;
    std::vector<float> keys, positionsByChannel; // attention's, per head [channel][frame or distance]
};

// Mel features [frames × bands] to subsampled embeddings [frames' × modelDim].
EncoderOutput subsample(const SubsamplingWeights& w, const EncoderConfig& config, const Features& features,
                        Workers workers);
// One conformer block, in place on x [frames × modelDim]; `positions` is linear_pos-ready (2T−1) × dim.
void conformerLayer(const ConformerLayerWeights& w, const EncoderConfig& config,
                    const std::vector<float>& positions, EncoderOutput& x, EncoderScratch& scratch,
                    Workers workers);
// Sinusoidal relative positions T−1 … −(T−1), one row each, sines and cosines interleaved.
std::vector<float> relativePositions(int frames, int dim, Workers workers = nullptr);

EncoderOutput encode(const ModelWeights& model, const Features& features, runtime::ThreadPool* pool);

} // namespace quorvel::asr
