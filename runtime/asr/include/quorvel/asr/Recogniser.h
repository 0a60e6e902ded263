#pragma once
// On-device speech recognition: a FastConformer encoder with a token-and-duration transducer,
// run on the CPU from a model folder holding "config.json" and ".safetensors" weights.
//
//   if (auto check = quorvel::asr::checkModelFolder(dir); !check) log(check.error());
//   auto model = quorvel::asr::loadModel(dir, quorvel::asr::defaultLoadParams());
//   if (!model) log(model.error());
//   quorvel::asr::Recogniser recogniser(*model);              // default configuration
//   quorvel::asr::DecoderState state = recogniser.makeDecoderState();
//   auto result = recogniser.transcribe(samples, state);      // 16 kHz mono floats
//   if (result) use(result->text);
//
// Threading: a loaded Model is immutable and may be shared by any number of recognisers and
// threads. A Recogniser owns a thread pool; calls to one recogniser's transcribe() run one at a
// time. A DecoderState belongs to one transcription at a time. transcribe() caps OpenBLAS at one
// thread of its own (a process-wide setting): the recogniser's pool does the splitting.
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quorvel/runtime/Result.h"

namespace quorvel::asr {

struct LoadParams {
    bool int8Encoder = true; // quantise the encoder's dense layers to int8 at load
    // Keep the decoder's weights compact: LSTM gates in int8 (one scale per row), the prediction
    // projection in bfloat16, the joint screened in int8 with the tokens that might win scored in
    // float (so its decisions are the float joint's). Every decoding step reads these weights, so this
    // decodes about three times as fast; false keeps them float (exact). Where this computer lacks
    // the int8 or bfloat16 dot-product instruction, those weights stay float.
    bool compactDecoder = true;
};
LoadParams defaultLoadParams();

// Whether `folder` holds a complete model: "config.json" that we can run and "model.safetensors"
// (or shards) with every tensor of the right name and shape. Reads headers only.
runtime::Status checkModelFolder(const std::filesystem::path& folder);

struct ModelWeights;
using Model = std::shared_ptr<const ModelWeights>;

// Loads and checks the model; the error names the file, key or tensor that is wrong.
runtime::Result<Model> loadModel(const std::filesystem::path& folder, const LoadParams& params);

struct RecogniserConfig {
    int threads = 0;              // 0: one per hardware thread
    double windowSeconds = 120.0; // longer audio is transcribed in overlapping windows (at least 1 s) …
    double overlapSeconds =
        16.0; // … that share this much audio (at most half a window), so memory stays bounded
};
RecogniserConfig defaultRecogniserConfig();

// runtime::Error code of a transcription stopped by its progress callback.
constexpr int kTranscriptionStopped = 3002;

// Told after each window with the share of the audio's windows done (above 0, 1 after the last);
// returning false stops the transcription there, which then fails with kTranscriptionStopped.
using WindowProgress = std::function<bool(double fraction)>;

// The prediction network's state carried through one transcription. A fresh state starts from the
// blank; after a call it holds where the prediction network stopped, so a following call with the
// same state continues the text (a fresh state per utterance is the usual use).
class DecoderState {
public:
    DecoderState() = default;
    explicit DecoderState(int layers);
    int layers() const { return layers_; }

private:
    friend class Recogniser;
    struct Data;
    int layers_ = 0;
    std::shared_ptr<Data> data_;
};

struct TranscribedToken {
    int id = 0;
    std::string piece;
    double start = 0.0;    // seconds from the start of the audio
    double duration = 0.0; // seconds
};

struct Transcript {
    std::string text;
    std::vector<TranscribedToken> tokens;
};

class Recogniser {
public:
    explicit Recogniser(Model model, RecogniserConfig config = defaultRecogniserConfig());
    ~Recogniser();
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    // A fresh state with as many layers as the model's prediction network.
    DecoderState makeDecoderState() const;
    int decoderLayers() const;

    // `samples`: 16 kHz mono floats. Fails on non-finite samples or a state of the wrong shape, and with
    // kTranscriptionStopped when `progress` says stop.
    runtime::Result<Transcript> transcribe(std::span<const float> samples, DecoderState& state,
                                           const WindowProgress& progress = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvel::asr
