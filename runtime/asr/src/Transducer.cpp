#include "Transducer.h"

#include <algorithm>
#include <cmath>

#include "Crew.h"

namespace quorvel::asr {

namespace {

float sigmoid(float v) {
    return 1.0f / (1.0f + std::exp(-v));
}

int argmax(const float* v, int n) {
    return int(std::max_element(v, v + n) - v);
}

// Most steps are blanks, which keep the prediction: the joint is evaluated for up to this many
// following frames at once, so its large output matrix is read once per batch rather than per frame.
constexpr int kJointBatch = 8;

} // namespace

struct Transducer::Workspace {
    explicit Workspace(const ModelConfig& c) {
        const auto& t = c.transducer;
        both.resize(std::size_t(2 * t.predHidden));
        gates.resize(std::size_t(lstmGateRows(t.predHidden)));
        prediction.resize(std::size_t(t.jointHidden));
        hidden.resize(std::size_t(kJointBatch) * std::size_t(t.jointHidden));
        logits.resize(std::size_t(kJointBatch) * std::size_t(t.jointOutputs()));
    }
    std::vector<float> both;       // [x; h] of the layer being stepped
    std::vector<float> gates;      // its gates, in the panel order of lstmGates
    std::vector<float> prediction; // the projected prediction
    std::vector<float> hidden;     // joint hidden rows of a batch
    std::vector<float> logits;     // joint outputs of a batch
    DecoderInput lstmInput, projectionInput, jointInput;
    float screenScale = 0.0f; // the joint screen's largest row scale over the tokens
};

PredictionState Transducer::initialState() const {
    const auto& t = model_.config.transducer;
    PredictionState s;
    s.hidden.assign(std::size_t(t.predLayers), std::vector<float>(std::size_t(t.predHidden), 0.0f));
    s.cell = s.hidden;
    return s;
}

void Transducer::step(int token, PredictionState& state, Workspace& work, Crew& crew) const {
    const int h = model_.config.transducer.predHidden;
    const auto& w = model_.transducer;
    std::copy_n(w.embedding.begin() + std::ptrdiff_t(token) * h, h, work.both.begin());
    for (std::size_t layer = 0; layer < w.lstm.size(); ++layer) {
        const DecoderMatrix& m = w.lstm[layer];
        std::copy(state.hidden[layer].begin(), state.hidden[layer].end(), work.both.begin() + h);
        m.prepare(work.both.data(), 1, work.lstmInput);
        float* c = state.cell[layer].data();
        float* hid = state.hidden[layer].data();
        float* gates = work.gates.data();
        // A panel holds the four gates of its units, so the job that computes it also updates
        // them; the products read [x; h] from the copy in `both`, never the h being written.
        crew.forEach(std::size_t(m.panels()), [&](std::size_t panel) {
            m.multiplyPanels(work.lstmInput, int(panel), int(panel) + 1, gates);
            const float* g = gates + panel * DecoderMatrix::kPanel;
            const int u0 = int(panel) * kGateUnits, u1 = std::min(h, u0 + kGateUnits);
            for (int u = u0; u < u1; ++u) {
                const int k = u - u0;
                const float in = sigmoid(g[k]), forget = sigmoid(g[kGateUnits + k]);
                const float cand = std::tanh(g[2 * kGateUnits + k]), out = sigmoid(g[3 * kGateUnits + k]);
                c[u] = forget * c[u] + in * cand;
                hid[u] = out * std::tanh(c[u]);
            }
        });
        std::copy(state.hidden[layer].begin(), state.hidden[layer].end(), work.both.begin());
    }
    state.output.assign(work.both.begin(), work.both.begin() + h);
}

void Transducer::projectPrediction(const PredictionState& state, Workspace& work, Crew& crew) const {
    const DecoderMatrix& m = model_.transducer.predictionProjection;
    m.prepare(state.output.data(), 1, work.projectionInput);
    crew.forEach(std::size_t(m.panels()), [&](std::size_t panel) {
        m.multiplyPanels(work.projectionInput, int(panel), int(panel) + 1, work.prediction.data());
    });
}

void Transducer::joint(const float* f, int first, int rows, bool screened, Workspace& work,
                       Crew& crew) const {
    const int j = model_.config.transducer.jointHidden;
    for (int r = 0; r < rows; ++r) {
        const float* fr = f + std::size_t(first + r) * std::size_t(j);
        float* hr = work.hidden.data() + std::size_t(r) * std::size_t(j);
        for (int i = 0; i < j; ++i)
            hr[i] = std::max(fr[i] + work.prediction[std::size_t(i)], 0.0f);
    }
    const DecoderMatrix& m = screened ? model_.transducer.outputScreen : model_.transducer.output;
    m.prepare(work.hidden.data(), rows, work.jointInput);
    // Two panels a job: the joint has ~130, and each job fetched costs a little.
    const std::size_t jobs = std::size_t(m.panels() + 1) / 2;
    crew.forEach(jobs, [&](std::size_t job) {
        const int p0 = int(job) * 2;
        m.multiplyPanels(work.jointInput, p0, std::min(m.panels(), p0 + 2), work.logits.data());
    });
}

Transducer::Choice Transducer::choose(int row, bool screened, const Workspace& work) const {
    const auto& t = model_.config.transducer;
    const int n = t.jointOutputs(), blank = t.blank(), durations = int(t.durations.size());
    const float* logits = work.logits.data() + std::size_t(row) * std::size_t(n);
    if (!screened) return {argmax(logits, blank + 1), argmax(logits + blank + 1, durations)};
    // The screen's outputs are within a known bound of the exact ones: a token whose best case is
    // below another's worst case cannot win. The rest (a handful) and the durations are scored exactly.
    const DecoderMatrix& screen = model_.transducer.outputScreen;
    const DecoderMatrix& exact = model_.transducer.output;
    const int j = t.jointHidden;
    const float* hidden = work.hidden.data() + std::size_t(row) * std::size_t(j);
    float l1 = 0.0f;
    for (int i = 0; i < j; ++i)
        l1 += hidden[i]; // ReLU outputs: no absolute value needed
    const float inputScale = work.jointInput.scale[std::size_t(row)];
    // One bound for all tokens (the largest row scale's) keeps this a single pass over the logits.
    const float bound = screen.errorBound(work.screenScale, l1, inputScale);
    const float floor = *std::max_element(logits, logits + blank + 1) - 2.0f * bound;
    int token = -1;
    float best = 0.0f;
    for (int o = 0; o <= blank; ++o) {
        if (logits[o] < floor) continue;
        const float v = exact.output(o, hidden);
        if (token < 0 || v > best) token = o, best = v;
    }
    int duration = 0;
    float longest = 0.0f;
    for (int d = 0; d < durations; ++d) {
        const float v = exact.output(blank + 1 + d, hidden);
        if (d == 0 || v > longest) duration = d, longest = v;
    }
    return {token, duration};
}

std::vector<float> Transducer::projectEncoder(const EncoderOutput& encoded) const {
    const auto& proj = model_.transducer.encoderProjection;
    std::vector<float> f(std::size_t(encoded.frames) * std::size_t(proj.outputs()));
    proj.apply(encoded.values.data(), encoded.frames, f.data(), pool_);
    return f;
}

std::vector<float> Transducer::startLogits(const EncoderOutput& encoded) const {
    const auto& t = model_.config.transducer;
    Workspace work(model_.config);
    Crew solo;
    PredictionState state = initialState();
    step(t.blank(), state, work, solo);
    projectPrediction(state, work, solo);
    const auto f = projectEncoder(encoded);
    const std::size_t n = std::size_t(t.jointOutputs());
    std::vector<float> logits(std::size_t(encoded.frames) * n);
    for (int frame = 0; frame < encoded.frames; ++frame) {
        joint(f.data(), frame, 1, false, work, solo);
        std::copy_n(work.logits.begin(), n, logits.begin() + std::ptrdiff_t(std::size_t(frame) * n));
    }
    return logits;
}

std::vector<DecodedToken> Transducer::decode(const EncoderOutput& encoded, PredictionState& state,
                                             std::vector<std::vector<float>>* trace) const {
    const auto& t = model_.config.transducer;
    const int n = t.jointOutputs(), blank = t.blank();
    const auto f = projectEncoder(encoded);
    std::vector<DecodedToken> tokens;
    // With a trace every logit is wanted, so the screen is not used.
    const bool screened = !trace && model_.transducer.outputScreen.outputs() > 0;
    // The pool splits the encoder projection above; from here on its threads form the crew.
    Crew::run(pool_, [&](Crew& crew) {
        Workspace work(model_.config);
        if (screened)
            for (int o = 0; o <= blank; ++o)
                work.screenScale = std::max(work.screenScale, model_.transducer.outputScreen.rowScale(o));
        // A fresh state starts from the blank (a zero embedding), as in training.
        if (state.output.empty()) step(blank, state, work, crew);
        projectPrediction(state, work, crew);

        int batchStart = -1, batchRows = 0, nextRows = 1; // the batch grows while blanks go on
        auto rowOf = [&](int at) {
            if (batchStart < 0 || at < batchStart || at >= batchStart + batchRows) {
                batchStart = at;
                batchRows = std::min(nextRows, encoded.frames - at);
                nextRows = std::min(2 * nextRows, kJointBatch);
                joint(f.data(), at, batchRows, screened, work, crew);
            }
            return at - batchStart;
        };

        int frame = 0, lastFrame = -1, atFrame = 0;
        while (frame < encoded.frames) {
            const int row = rowOf(frame);
            if (trace) {
                const float* logits = work.logits.data() + std::size_t(row) * std::size_t(n);
                trace->emplace_back(logits, logits + n);
            }
            const Choice choice = choose(row, screened, work);
            const int token = choice.token, duration = t.durations[std::size_t(choice.duration)];
            if (token == blank) {
                frame += std::max(duration, 1); // a blank always moves on, or decoding would stall
                continue;
            }
            tokens.push_back({token, frame, duration});
            step(token, state, work, crew);
            projectPrediction(state, work, crew);
            batchStart = -1;
            nextRows = 1;
            atFrame = frame == lastFrame ? atFrame + 1 : 1;
            lastFrame = frame;
            frame += duration;
            if (duration == 0 && atFrame >= t.maxSymbolsPerFrame) ++frame;
        }
    });
    return tokens;
}

} // namespace quorvel::asr
