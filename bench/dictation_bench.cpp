// Key-up to text inserted for a 10 s take with polish on, stage by stage: the recorder handing over the
// samples, transcription, the polish prompt (pre-processing), prefill, decode, cutting the answer
// (post-processing) and the paste. The models are full size with random weights built in memory: the
// speech model of the 0.6B transducer's shape, and each polish tier's shape with 4-bit weights. Random
// weights never choose to stop, so the polish model generates as many tokens as the transcript has,
// as a real one does when it rewrites a take. The speech model is warm, as the road warms it while the
// user speaks; the first take after a polish model loads is printed apart (cold), the figures are the
// medians of the takes after it.
//
// The polish engine keeps the prompt's system turn run between takes (the shared prefix), and runs it
// while a take records when it has not kept it: after key-up, a take's prompt pass runs only its own
// tokens. The bench prints the whole prompt's single pass beside it.
//
// Decoding is copy-aware, as polish runs it. Random weights copy nothing, so its drafts find nothing
// to copy; the bench then decodes the same answer again with every draft forced right, as when the
// answer copies the take word for word. A real answer lies between the two: it copies most of the
// take, with its punctuation and capitals changed.
//
// Token counts come from the text at 1.3 tokens a word (English in the tiers' byte-level BPE
// vocabularies; the real tokenizers are not here), plus the chat framing's special tokens. The paste
// is timed until the target has the text, against an in-memory desktop: the real one adds the X
// server's round trip and the target's clipboard fetch (a few milliseconds), and the clipboard is
// restored 250 ms later, after the user has the text.
//
// usage: dictation_bench [--level NAME|all] [--rounds N] [threads...]
//        (default: 8 threads, then 2, at every kernel level this processor has; see KernelLevels.h)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>

#include "KernelLevels.h"
#include "LmShapes.h"
#include "RandomSpeechModel.h"
#include "quorvel/core/audio/AudioRecorder.h"
#include "quorvel/core/desktop/FocusInspector.h"
#include "quorvel/core/desktop/KeySynthesizer.h"
#include "quorvel/core/desktop/Pasteboard.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"
#include "quorvel/engine/ContractV2.h"
#include "quorvel/engine/LangID.h"
#include "quorvel/engine/ServingSandwich.h"
#include "quorvel/lm/Generate.h"
#include "quorvel/lm/Model.h"
#include "quorvel/runtime/CommandLine.h"

using namespace quorvel;
using Steady = std::chrono::steady_clock;

namespace {

double secondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// What a 10 s take of everyday dictation transcribes to.
const std::string transcript =
    "so please send the quarterly report to the whole team by friday and ask maria to add "
    "the sales figures from march before the meeting on tuesday";

long long estimatedTokens(const std::string& text) {
    return (ContractV2::wordCount(text) * 13 + 9) / 10;
}

// A microphone whose take is already there: start() opens it, the bench plays the audio thread.
class RecordedMicrophone final : public AudioCaptureSource {
public:
    MicrophoneAccess checkAccess() override { return MicrophoneAccess::granted; }
    Opened open(const std::optional<QString>&, CaptureCallbacks callbacks) override {
        callbacks_ = std::move(callbacks);
        return {std::make_unique<Stream>(), std::nullopt};
    }
    void play(const std::vector<float>& audio) {
        for (std::size_t at = 0; at < audio.size(); at += 1024)
            callbacks_.samples(
                std::span<const float>(audio).subspan(at, std::min<std::size_t>(1024, audio.size() - at)));
    }

private:
    struct Stream final : AudioCaptureStream {
        void stop() override {}
    };
    CaptureCallbacks callbacks_;
};

// A desktop in memory: one focused field that takes the clipboard's text when the paste chord comes.
class InstantDesktop final : public KeySynthesizer,
                             public FocusInspector,
                             public FrontmostApplication,
                             public Pasteboard {
public:
    bool isAvailable() override { return true; }
    bool modifiersHeld() override { return false; }
    bool sendPaste(PasteChord) override {
        if (fetch_) fetch_();
        pasted = Steady::now();
        return true;
    }
    int prepareTyping(const QStringList&) override { return 0; }
    std::chrono::milliseconds preparationDelay() const override { return {}; }
    bool typePrepared(int) override { return false; }
    void endTyping() override {}
    void inspect(std::function<void(std::optional<FocusedField>)> done) override {
        QTimer::singleShot(0, [this, done] {
            done(FocusedField{false, false, field, 0, int(field.size())});
        });
    }
    AppContext current() override {
        return {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), {}};
    }
    void writeText(const QString& text, std::function<void()> onFetched) override {
        clipboard_ = text;
        fetch_ = [this, onFetched] {
            field += clipboard_;
            if (onFetched) onFetched();
        };
        ++changes_;
    }
    void snapshot(std::function<void(PasteboardSnapshot)> done) override {
        QTimer::singleShot(0, [done] { done({}); });
    }
    void restore(const PasteboardSnapshot&) override {
        fetch_ = nullptr;
        ++changes_;
    }
    quint64 changeCount() const override { return changes_; }

    QString field;
    std::optional<Steady::time_point> pasted;

private:
    QString clipboard_;
    std::function<void()> fetch_;
    quint64 changes_ = 0;
};

// A polish tier's model, of the tier's shape with random 4-bit weights (the shapes lm_bench measures).
struct PolishModel {
    const char* tier;
    const char* label;
    lm::ModelConfig config;
    bench::ShapeBuilder tensors;
};

std::optional<PolishModel> buildTier(const char* tier, const char* shape, const char* label) {
    PolishModel model{tier, label, {}, {}};
    const auto config = bench::buildShape(shape, model.tensors);
    if (!config) return std::nullopt;
    model.config = *config;
    return model;
}

const char* const stageNames[] = {"stop -> samples", "transcription",   "pre-processing", "prefill",
                                  "decode",          "post-processing", "insertion"};
constexpr int stageCount = 7;

// A generation's tokens and times, as polish runs it: the prompt pass, then decoding, copy-aware.
struct Decoded {
    std::vector<int> tokens;
    double promptSeconds = 0, decodeSeconds = 0;
};
runtime::Result<Decoded> decodeTimed(const std::shared_ptr<const lm::Model>& model,
                                     const std::vector<int>& prompt, int count, lm::Drafter drafter,
                                     std::shared_ptr<const lm::PromptPrefix> prefix) {
    lm::GenerateParameters parameters;
    parameters.maxTokens = count;
    parameters.drafter = std::move(drafter);
    parameters.prefix = std::move(prefix);
    auto iterator = lm::TokenIterator::create(model, prompt, parameters);
    if (!iterator) return iterator.takeError();
    Decoded out;
    const auto start = Steady::now();
    for (;;) {
        auto token = iterator->next();
        if (!token) return token.takeError();
        if (!*token) break;
        out.tokens.push_back(**token);
    }
    out.promptSeconds = iterator->promptSeconds();
    out.decodeSeconds = secondsSince(start) - out.promptSeconds;
    return out;
}

// Drafts that are always the answer's next tokens.
lm::Drafter rightDrafts(std::vector<int> answer) {
    return [answer = std::move(answer)](std::span<const int>, std::span<const int> generated, int most,
                                        std::vector<int>& draft) {
        draft.clear();
        for (std::size_t i = generated.size(); i < answer.size() && int(draft.size()) < most; ++i)
            draft.push_back(answer[i]);
    };
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (const auto code = bench::runLevels(argc, argv, true)) return *code;
    QCoreApplication app(argc, argv);
    std::vector<int> threadCounts;
    for (int i = 1; i < argc; ++i) {
        const auto threads = runtime::parseCount(argv[i], 1, 1024);
        if (!threads) {
            std::fprintf(
                stderr,
                "usage: dictation_bench [--level NAME|all] [--rounds N] [threads...]   (each a count of "
                "threads from 1 to 1024)\n");
            return 2;
        }
        threadCounts.push_back(*threads);
    }
    if (threadCounts.empty()) threadCounts = {8, 2};

    std::printf("dictation_bench: building the models (random weights)...\n");
    const asr::Model speechModel = bench::randomModel();
    struct Tier {
        const char *name, *shape, *label;
    };
    std::vector<PolishModel> polishModels;
    // The default tier first.
    for (const Tier& tier :
         {Tier{"flash", "qwen3.5-2b", "Qwen3.5-2B"}, Tier{"light", "minicpm5-1b", "MiniCPM5-1B"}}) {
        auto model = buildTier(tier.name, tier.shape, tier.label);
        if (!model) return std::fprintf(stderr, "dictation_bench: no model shape %s\n", tier.shape), 1;
        polishModels.push_back(std::move(*model));
    }

    const std::vector<float> audio = bench::speechLikeAudio(10.0);
    const QString rawText = QString::fromStdString(transcript);
    const long long transcriptTokens = estimatedTokens(transcript);
    const std::string answer =
        "So, please send the quarterly report to the whole team by Friday, and ask Maria to "
        "add the sales figures from March before the meeting on Tuesday.<|im_end|>";

    for (const int threads : threadCounts) {
        asr::Recogniser recogniser(speechModel, {.threads = threads});
        {
            auto warm = recogniser.makeDecoderState();
            (void)recogniser.transcribe(std::span<const float>(audio).first(32000), warm);
        }
        for (const PolishModel& polishModel : polishModels) {
            auto store = polishModel.tensors.store();
            if (!store) return std::fprintf(stderr, "%s\n", store.error().c_str()), 1;
            auto loaded =
                lm::Model::fromTensors(polishModel.config, std::move(*store),
                                       {.threads = threads, .int8PromptPass = true}); // as polish loads it
            if (!loaded) return std::fprintf(stderr, "%s\n", loaded.error().c_str()), 1;
            const std::shared_ptr<const lm::Model> model = std::move(*loaded);

            // The first take comes right after the polish model loads (cold): its figures stand apart.
            const int rounds = 4;
            std::vector<std::vector<double>> stage(stageCount);
            std::vector<double> copyingDecode, onePass;
            long long promptTokens = 0, prefixTokens = 0;
            std::vector<int> prefixIds; // the system turn's: the same for every take
            std::shared_ptr<const lm::PromptPrefix> kept;
            double cpuShare = 0, prefixSeconds = 0;
            const auto randomId = [&] {
                return int(bench::nextRandom() % std::uint64_t(polishModel.config.vocabSize));
            };
            for (int round = 0; round < rounds; ++round) {

                // While the take records, polish runs the system turn, unless it kept it from a take before.
                const FramedPrompt framed = ContractV2::chatmlPrompt(TextCategory::other, TextStyle::formal,
                                                                     CleanupLevel::light, transcript);
                promptTokens = estimatedTokens(framed.text) + 6;
                prefixTokens = estimatedTokens(framed.text.substr(0, framed.sharedPrefix)) + 3;
                if (!kept) {
                    std::generate_n(std::back_inserter(prefixIds), prefixTokens, randomId);
                    const auto prefixStart = Steady::now();
                    auto computed = lm::PromptPrefix::compute(model, prefixIds);
                    if (!computed) return std::fprintf(stderr, "%s\n", computed.error().c_str()), 1;
                    kept = *computed;
                    prefixSeconds = secondsSince(prefixStart);
                }

                // Key-up: the recorder hands over the take.
                auto microphone = std::make_shared<RecordedMicrophone>();
                AudioRecorder recorder(microphone);
                recorder.warmUp();
                recorder.start().waitForFinished();
                microphone->play(audio);
                auto t = Steady::now();
                QFuture<RecordedTake> stopped = recorder.stop();
                stopped.waitForFinished();
                const std::vector<float> samples = stopped.takeResult().samples;
                stage[0].push_back(secondsSince(t));

                // On a machine shared with other work the threads do not get their cores all the time:
                // the share of the models' stages tells contention apart from slow kernels.
                const std::clock_t cpuStart = std::clock();
                const auto modelsStart = Steady::now();
                t = Steady::now();
                auto state = recogniser.makeDecoderState();
                const auto recognised = recogniser.transcribe(samples, state);
                if (!recognised) return std::fprintf(stderr, "%s\n", recognised.error().c_str()), 1;
                stage[1].push_back(secondsSince(t));

                // The random speech model's own words mean nothing; polish gets the take's transcript.
                t = Steady::now();
                const std::string language = LangID::detect(transcript);
                const auto budget = ContractV2::maxTokens(transcript);
                std::vector<int> promptIds = prefixIds;
                std::generate_n(std::back_inserter(promptIds), promptTokens - prefixTokens, randomId);
                stage[2].push_back(secondsSince(t));

                const int answerTokens = int(std::min<long long>(transcriptTokens, budget));
                const auto decoded = decodeTimed(model, promptIds, answerTokens, {}, kept);
                if (!decoded) return std::fprintf(stderr, "%s\n", decoded.error().c_str()), 1;
                stage[3].push_back(decoded->promptSeconds);
                stage[4].push_back(decoded->decodeSeconds);
                cpuShare =
                    double(std::clock() - cpuStart) / CLOCKS_PER_SEC / (secondsSince(modelsStart) * threads);
                const auto copied =
                    decodeTimed(model, promptIds, answerTokens, rightDrafts(decoded->tokens), kept);
                if (!copied) return std::fprintf(stderr, "%s\n", copied.error().c_str()), 1;
                if (copied->tokens != decoded->tokens)
                    return std::fprintf(stderr, "dictation_bench: drafts changed the answer\n"), 1;
                copyingDecode.push_back(copied->decodeSeconds);
                const auto whole = Steady::now();
                if (auto pass = lm::PromptPrefix::compute(model, promptIds); !pass)
                    return std::fprintf(stderr, "%s\n", pass.error().c_str()), 1;
                onePass.push_back(secondsSince(whole));

                t = Steady::now();
                const std::string cut = ServingSandwich::cutAnswer(answer);
                const bool degenerate = ServingSandwich::isDegenerate(transcript, cut);
                const QString finalText = degenerate ? rawText : QString::fromStdString(cut);
                stage[5].push_back(secondsSince(t));

                t = Steady::now();
                InstantDesktop desktop;
                TextInsertionCoordinator inserter(
                    InsertionServices{desktop, desktop, desktop, desktop, quorvel::Clock::system()});
                bool finished = false;
                inserter.insert(finalText, InsertMethod::paste, desktop.current(),
                                [&](InsertionResult) { finished = true; });
                while (!desktop.pasted)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                stage[6].push_back(std::chrono::duration<double>(*desktop.pasted - t).count());
                while (!finished) // the clipboard goes back after the target has the text
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                (void)language;
            }

            double cold = 0;
            for (auto& times : stage) {
                cold += times.front();
                times.erase(times.begin());
            }
            copyingDecode.erase(copyingDecode.begin());
            onePass.erase(onePass.begin());
            double total = 0;
            std::printf(
                "dictation_bench [%s]: %d threads, tier \"%s\" (%s shape), 10 s take, %lld-token prompt "
                "(%lld of them the kept system turn), %lld tokens generated:\n",
                bench::levelName(), threads, polishModel.tier, polishModel.label, promptTokens, prefixTokens,
                transcriptTokens);
            for (int s = 0; s < stageCount; ++s) {
                const double seconds = median(stage[s]);
                total += seconds;
                std::printf("dictation_bench:   %-16s %8.1f ms\n", stageNames[s], seconds * 1e3);
            }
            std::printf("dictation_bench [%s]:   %-16s %8.1f ms   (medians of %d rounds; threads were on a "
                        "core %.0f %% "
                        "of the time in the last)\n",
                        bench::levelName(), "key-up -> text", total * 1e3, rounds - 1, 100.0 * cpuShare);
            std::printf(
                "dictation_bench [%s]:   the first take after the model loads (cold): key-up -> text %.1f ms "
                "(%.2fx the median)\n",
                bench::levelName(), cold * 1e3, cold / total);
            std::printf(
                "dictation_bench:   the system turn, run while the first take recorded: %.1f ms (kept in "
                "%.1f MB); the whole prompt in one pass (nothing kept): %.1f ms\n",
                prefixSeconds * 1e3, double(kept->cache().bytes()) / 1e6, median(onePass) * 1e3);
            const double copying = median(copyingDecode);
            std::printf(
                "dictation_bench:   if the answer copies the take (every draft right): decode %.1f ms, "
                "key-up -> text %.1f ms\n",
                copying * 1e3, (total - median(stage[4]) + copying) * 1e3);
        }
    }
    return 0;
}
