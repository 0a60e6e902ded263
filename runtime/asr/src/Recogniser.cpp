/*
 * Loads a model folder and turns audio samples into text with token times. transcribe plans
 * windows over the samples, runs each through the mel front end, the encoder and the transducer,
 * then joins the windows' tokens and converts sample positions to seconds. The Recogniser's mutex
 * makes its transcriptions take turns on the shared pool and transducer. The DecoderState belongs
 * to the caller and carries the prediction network from one call to the next.
 */
#include "quorvel/asr/Recogniser.h"

#include <cmath>
#include <mutex>

#include "Encoder.h"
#include "LongAudio.h"
#include "MelFrontEnd.h"
#include "ModelWeights.h"
#include "Transducer.h"
#include "Vocabulary.h"
#include "quorvel/runtime/Blas.h"
#include "quorvel/runtime/SafeTensors.h"
#include "quorvel/runtime/ThreadPool.h"

namespace quorvel::asr {

using runtime::Error;

namespace fs = std::filesystem;

LoadParams defaultLoadParams() {
    return {};
}
RecogniserConfig defaultRecogniserConfig() {
    return {};
}

runtime::Status checkModelFolder(const fs::path& folder) {
    auto opened = openModelFolder(folder);
    if (!opened) return Error{opened.error()};
    return readModelWeights(opened->config, opened->store, false, nullptr);
}

runtime::Result<Model> loadModel(const fs::path& folder, const LoadParams& params) {
    auto opened = openModelFolder(folder);
    if (!opened) return Error{opened.error()};
    // Check every name and shape before converting gigabytes of weights.
    if (auto status = readModelWeights(opened->config, opened->store, false, nullptr); !status)
        return Error{status.error()};
    auto weights = std::make_shared<ModelWeights>();
    // By now each tensor is known to be there in its expected shape, which lstmGates relies on: it
    // copies rows by the configured sizes without testing them.
    if (auto status = readModelWeights(opened->config, opened->store, params.int8Encoder, weights.get(),
                                       decoderForms(params.compactDecoder));
        !status)
        return Error{status.error()};
    return Model(std::move(weights));
}

struct DecoderState::Data {
    PredictionState prediction;
};

DecoderState::DecoderState(int layers) : layers_(layers) {}

struct Recogniser::Impl {
    Impl(Model m, RecogniserConfig c)
        : model(std::move(m)), config(c), pool(c.threads), frontEnd(model->config.frontEnd),
          transducer(*model, &pool) {}

    // Declaration order matters: members are initialised from top to bottom, and transducer is
    // built from model and pool. They are destroyed in reverse, so both outlive the transducer.
    Model model;
    RecogniserConfig config;
    runtime::ThreadPool pool;
    MelFrontEnd frontEnd;
    Transducer transducer;
    std::mutex mutex;

    // Each subsampling stage halves the frame rate: a hop of 160 samples and 3 stages give 160 · 8
    // = 1280 samples per encoder frame.
    std::size_t samplesPerFrame() const {
        const auto& f = model->config.frontEnd;
        return std::size_t(f.hopLength) << model->config.encoder.subsamplingStages;
    }
};

Recogniser::Recogniser(Model model, RecogniserConfig config)
    : impl_(std::make_unique<Impl>(std::move(model), config)) {}
Recogniser::~Recogniser() = default;

int Recogniser::decoderLayers() const {
    return impl_->model->config.transducer.predLayers;
}

DecoderState Recogniser::makeDecoderState() const {
    return DecoderState(decoderLayers());
}

runtime::Result<Transcript> Recogniser::transcribe(std::span<const float> samples, DecoderState& state,
                                                   const WindowProgress& progress) {
    Impl& im = *impl_;
    if (state.layers() != decoderLayers())
        return Error{"the decoder state has " + std::to_string(state.layers()) + " layers, the model " +
                     std::to_string(decoderLayers())};
    for (const float s : samples)
        if (!std::isfinite(s)) return Error{"the audio holds a sample that is not a finite number"};

    std::lock_guard lock(im.mutex);
    // Our pool does all the splitting; BLAS threads of its own would compete with it for the cores.
    runtime::blas::setThreads(1);
    const auto& tc = im.model->config.transducer;
    const double rate = im.model->config.frontEnd.sampleRate;
    // Windows under a second would leave the encoder almost no frames; overlaps past half a window
    // would make the cuts cross.
    const double windowSeconds = std::max(1.0, im.config.windowSeconds);
    const auto windowSamples = std::size_t(windowSeconds * rate);
    // An overlap of 20 s with a 30 s window is cut to 15 s; at 16 kHz that is 240000 samples
    // against a window of 480000.
    const auto overlapSamples =
        std::size_t(std::clamp(im.config.overlapSeconds, 0.0, windowSeconds / 2) * rate);
    const auto windows = planWindows(samples.size(), windowSamples, overlapSamples);

    if (!state.data_) {
        state.data_ = std::make_shared<DecoderState::Data>();
        state.data_->prediction = im.transducer.initialState();
    }
    std::vector<std::vector<WindowToken>> perWindow;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Every window after the first starts from a fresh prediction network: its text is
        // joined at a word start, not continued.
        PredictionState fresh = im.transducer.initialState();
        PredictionState& prediction = i == 0 ? state.data_->prediction : fresh;
        const auto span = samples.subspan(windows[i].begin, windows[i].end - windows[i].begin);
        const Features features = im.frontEnd.compute(span, &im.pool);
        std::vector<WindowToken> tokens;
        // Audio too short for one frame gives no tokens, but its empty list is still added, so
        // that perWindow matches windows by index.
        if (features.frames > 0) {
            const EncoderOutput encoded = encode(*im.model, features, &im.pool);
            // t.frame counts from the start of the window: at 1280 samples a frame, frame 10 of a
            // window that begins at sample 400000 is sample 412800.
            for (const auto& t : im.transducer.decode(encoded, prediction))
                tokens.push_back({t.id, windows[i].begin + std::size_t(t.frame) * im.samplesPerFrame(),
                                  t.duration, startsWord(tc.vocabulary[std::size_t(t.id)])});
        }
        // The caller's state must end where the audio ends, so it takes over the last window's
        // network. A single window has already worked on that state directly.
        if (i > 0 && i + 1 == windows.size()) state.data_->prediction = prediction;
        perWindow.push_back(std::move(tokens));
        if (progress && !progress(double(i + 1) / double(windows.size())))
            return Error{"the transcription was stopped", kTranscriptionStopped};
    }

    Transcript out;
    std::vector<int> ids;
    for (const auto& t : joinWindows(windows, perWindow)) {
        ids.push_back(t.id);
        // Times are seconds from the start of samples: at 16 kHz, sample 412800 is 25.8 s, and 3
        // frames of 1280 samples last 0.24 s.
        out.tokens.push_back({t.id, tc.vocabulary[std::size_t(t.id)], double(t.start) / rate,
                              double(std::size_t(t.durationFrames) * im.samplesPerFrame()) / rate});
    }
    out.text = piecesToText(tc.vocabulary, ids);
    return out;
}

} // namespace quorvel::asr
