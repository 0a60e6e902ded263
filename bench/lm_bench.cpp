// Decode and prefill speed of a model of a real shape with random 4-bit weights built in memory
// (LmShapes.h: Qwen3-0.6B by default, or the polish tiers' Qwen3.5-2B and MiniCPM5-1B), loaded as
// polish loads it; prefill also with the prompt pass within float rounding. Decode against the
// machine's memory bandwidth measured in the same run. Decode reads every weight once per token, so
// bandwidth ÷ bytes per token bounds its speed; the figure printed is how close the runtime comes to
// that bound. Each decoded token is picked greedily, as generation does.
//
// Then copy-aware decoding against plain greedy decoding, with drafts of up to 8 tokens that are all
// right (a polished transcript copying its input) and all wrong (nothing to copy). Random weights copy
// nothing on their own, so the drafts are forced: taken from, or made to differ from, what plain
// decoding produced for the same prompt. Decoding shrinks and pauses drafts that keep nothing, so
// the wrong drafts are also timed without that: drafts of 8 checked at every token.
//
// usage: lm_bench [--shape qwen3-0.6b|qwen3.5-2b|minicpm5-1b] [--level NAME|all] [--rounds N] [--no-drafts]
//                 [threads...]
//        (default: qwen3-0.6b on all hardware threads, then 2, at this processor's kernel level; the
//        level options are KernelLevels.h's; --no-drafts leaves out the passes of several rows and
//        copy-aware decoding, for prefill and decode alone)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KernelLevels.h"
#include "LmShapes.h"
#include "quorvel/lm/Generate.h"
#include "quorvel/lm/Greedy.h"
#include "quorvel/lm/Model.h"
#include "quorvel/runtime/CommandLine.h"
#include "quorvel/runtime/DType.h"
#include "quorvel/runtime/SafeTensors.h"
#include "quorvel/runtime/ThreadPool.h"

using namespace quorvel;
using bench::nextRandom;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Read bandwidth over a buffer far larger than any cache, split across a pool's threads.
class BandwidthProbe {
public:
    BandwidthProbe() {
        for (std::size_t i = 0; i < buffer_.size(); ++i)
            buffer_[i] = i;
    }
    // Bytes per second of one pass.
    double pass(runtime::ThreadPool& pool) {
        const auto start = Clock::now();
        pool.parallelFor(
            buffer_.size(),
            [&](std::size_t begin, std::size_t end) {
                std::uint64_t a = 0, b = 0, c = 0, d = 0;
                for (std::size_t i = begin; i + 4 <= end; i += 4) {
                    a += buffer_[i];
                    b += buffer_[i + 1];
                    c += buffer_[i + 2];
                    d += buffer_[i + 3];
                }
                sums_[(begin / 4096) % sums_.size()] += a + b + c + d;
            },
            1 << 16);
        return double(buffer_.size() * 8) / seconds(start);
    }

private:
    std::vector<std::uint64_t> buffer_ = std::vector<std::uint64_t>((std::size_t(1) << 30) / 8);
    std::vector<std::uint64_t> sums_ = std::vector<std::uint64_t>(1024);
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Tokens one generation produces after `prompt`, and the seconds they took after the prompt's pass.
struct Timed {
    std::vector<int> tokens;
    double seconds = 0;
};

Timed generateTimed(const std::shared_ptr<const lm::Model>& model, const std::vector<int>& prompt, int count,
                    int draftTokens, lm::Drafter drafter) {
    lm::GenerateParameters parameters;
    parameters.maxTokens = count;
    parameters.draftTokens = draftTokens;
    parameters.drafter = std::move(drafter);
    auto iterator = lm::TokenIterator::create(model, prompt, parameters);
    Timed out;
    if (!iterator) return out;
    const auto start = Clock::now();
    for (;;) {
        auto token = iterator->next();
        if (!token || !*token) break;
        out.tokens.push_back(**token);
    }
    out.seconds = seconds(start) - iterator->promptSeconds();
    return out;
}

// Drafts from what plain decoding produced, every token right, or every token made wrong.
lm::Drafter forcedDrafts(const std::vector<int>& plain, bool right, int vocab) {
    return [=](std::span<const int>, std::span<const int> generated, int most, std::vector<int>& draft) {
        draft.clear();
        for (std::size_t i = generated.size(); i < plain.size() && int(draft.size()) < most; ++i)
            draft.push_back(right ? plain[i] : (plain[i] + 1) % vocab);
    };
}

// Drafts of `draft` tokens checked with every token and every one of them wrong, the draft never
// shrinking: each token costs a pass of draft + 1 rows and a rewind. Decoding adapts its drafts so as
// not to pay this (see Generate.cpp); this is what it avoids. Tokens per second over the tokens of
// `plain`, timed as generateTimed times them (every token but the last fed); 0 if the rows' first
// logits stray from plain decoding.
double everyDraftRejected(const lm::Model& model, const std::vector<int>& prompt,
                          const std::vector<int>& plain, int draft) {
    lm::KVCache cache(model);
    std::vector<float> logits;
    if (!model.forward(prompt, cache, logits).ok() || plain.size() < 2) return 0;
    const int vocab = model.config().vocabSize;
    std::vector<int> rows;
    const auto start = Clock::now();
    for (std::size_t i = 0; i + 1 < plain.size(); ++i) {
        rows.assign(1, plain[i]);
        for (std::size_t k = 1; k <= std::size_t(draft); ++k)
            rows.push_back((plain[std::min(i + k, plain.size() - 1)] + 1) % vocab);
        const int kept = cache.length() + 1;
        cache.checkpoint();
        if (!model.decode(rows, cache, logits).ok() || !model.rewind(cache, kept).ok()) return 0;
        if (lm::greedyToken(std::span<const float>(logits).first(std::size_t(vocab))) != plain[i + 1])
            return 0;
    }
    return double(plain.size()) / seconds(start);
}

int usage() {
    std::fprintf(stderr, "usage: lm_bench [--shape qwen3-0.6b|qwen3.5-2b|minicpm5-1b] [--level NAME|all] "
                         "[--rounds N] [--no-drafts] [threads...]\n"
                         "  (threads: each a count from 1 to 1024)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto code = bench::runLevels(argc, argv, false)) return *code;
    std::vector<int> threadCounts;
    std::string shape = "qwen3-0.6b";
    bool drafts = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--shape" && i + 1 < argc) {
            shape = argv[++i];
            continue;
        }
        if (std::string(argv[i]) == "--no-drafts") {
            drafts = false;
            continue;
        }
        const auto threads = runtime::parseCount(argv[i], 1, 1024);
        if (!threads) return usage();
        threadCounts.push_back(*threads);
    }
    if (threadCounts.empty()) threadCounts = {runtime::ThreadPool::hardwareThreads(), 2};

    const auto& names = bench::shapeNames();
    if (std::find(names.begin(), names.end(), shape) == names.end()) return usage();
    std::printf("building a %s-shaped model with random 4-bit weights...\n", shape.c_str());
    bench::ShapeBuilder tensors;
    const auto built = bench::buildShape(shape, tensors);
    if (!built) return usage();
    const lm::ModelConfig config = *built;

    std::vector<int> prompt(300);
    for (auto& token : prompt)
        token = int(nextRandom() % std::uint64_t(config.vocabSize));

    for (const int threads : threadCounts) {
        // As polish loads it (the prompt pass in one plane of int8 codes), and with the prompt pass
        // within float rounding (three planes) for its prefill figures alone.
        std::shared_ptr<const lm::Model> model, exactModel;
        for (const bool int8Prompt : {true, false}) {
            auto store = tensors.store();
            if (!store) {
                std::fprintf(stderr, "%s\n", store.error().c_str());
                return 1;
            }
            auto loaded = lm::Model::fromTensors(config, std::move(*store),
                                                 {.threads = threads, .int8PromptPass = int8Prompt});
            if (!loaded) {
                std::fprintf(stderr, "%s\n", loaded.error().c_str());
                return 1;
            }
            (int8Prompt ? model : exactModel) = std::move(*loaded);
        }
        const double bytesPerToken = double(model->bytesPerToken());
        BandwidthProbe probe;
        runtime::ThreadPool probePool(threads);

        // Prompt passes of a short and a long prompt, each into a cache of its own, the median of three;
        // with how much of the asked-for CPU the threads had (see the decode figure below).
        std::vector<float> logits;
        const auto prefillFigures = [&](const lm::Model& prefilling) -> std::optional<std::string> {
            std::string figures;
            for (const std::size_t length : {std::size_t(60), prompt.size()}) {
                std::vector<double> rates;
                double busy = 0, wall = 0;
                for (int run = 0; run < 3; ++run) {
                    lm::KVCache fresh(prefilling);
                    const std::clock_t cpuStart = std::clock();
                    const auto start = Clock::now();
                    if (auto status =
                            prefilling.forward(std::span<const int>(prompt).first(length), fresh, logits);
                        !status) {
                        std::fprintf(stderr, "%s\n", status.error().c_str());
                        return std::nullopt;
                    }
                    wall += seconds(start);
                    busy += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
                    rates.push_back(double(length) / seconds(start));
                }
                figures += (figures.empty() ? "" : ", ") + std::to_string(length) + " tokens " +
                           std::to_string(int(median(rates))) + " tokens/s (" +
                           std::to_string(int(100.0 * busy / (wall * threads))) + " % on a core)";
            }
            return figures;
        };
        const auto int8Prefill = prefillFigures(*model);
        const auto exactPrefill = prefillFigures(*exactModel);
        if (!int8Prefill || !exactPrefill) return 1;
        exactModel.reset();
        const std::string prefills = *int8Prefill + "; within float rounding (three planes) " + *exactPrefill;
        lm::KVCache cache(*model);
        if (auto status = model->forward(prompt, cache, logits); !status) {
            std::fprintf(stderr, "%s\n", status.error().c_str());
            return 1;
        }

        // Other programs on the machine move both figures from one moment to the next, so they are
        // taken in alternating rounds and each round's decode speed is held to the bandwidth of
        // that round.
        const int rounds = 8, tokensPerRound = 16;
        std::vector<double> rates, bandwidths, shares;
        double cpuSeconds = 0, wallSeconds = 0;
        int token = lm::greedyToken(logits);
        for (int round = 0; round < rounds; ++round) {
            const double bandwidth = std::max(probe.pass(probePool), probe.pass(probePool));
            const std::clock_t cpuStart = std::clock();
            const auto start = Clock::now();
            for (int i = 0; i < tokensPerRound; ++i) {
                if (auto status = model->forward(std::span<const int>(&token, 1), cache, logits); !status) {
                    std::fprintf(stderr, "%s\n", status.error().c_str());
                    return 1;
                }
                token = lm::greedyToken(logits);
            }
            const double wall = seconds(start);
            wallSeconds += wall;
            cpuSeconds += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
            rates.push_back(tokensPerRound / wall);
            bandwidths.push_back(bandwidth);
            shares.push_back(rates.back() / (bandwidth / bytesPerToken));
        }
        // On a machine shared with other work the threads do not get their cores all the time;
        // this says how much of the asked-for CPU they had.
        const double cpuShare = cpuSeconds / (wallSeconds * threads);
        std::printf("[%s] threads %d: prefill %s; decode %.1f tokens/s; "
                    "bandwidth %.1f GB/s, %.3f GB moved a token, limit %.1f tokens/s: %.0f %% of the limit "
                    "(medians of %d rounds; threads were on a core %.0f %% of the time)\n",
                    bench::levelName(), threads, prefills.c_str(), median(rates), median(bandwidths) / 1e9,
                    bytesPerToken / 1e9, median(bandwidths) / bytesPerToken, 100.0 * median(shares), rounds,
                    100.0 * cpuShare);

        if (!drafts) continue;
        // A draft's pass decodes several rows together: what that costs against one row.
        std::vector<double> passCost;
        const std::vector<int> passRows = {1, 2, 5, 9};
        for (const int rows : passRows) {
            std::vector<double> times;
            for (int round = 0; round < 6; ++round) {
                lm::KVCache passCache(*model);
                model->forward(std::span<const int>(prompt).first(60), passCache, logits);
                const auto start = Clock::now();
                model->decode(std::span<const int>(prompt).subspan(60, std::size_t(rows)), passCache, logits);
                times.push_back(seconds(start));
            }
            passCost.push_back(median(times) / (passCost.empty() ? median(times) : passCost[0]));
            if (passCost.size() == 1) passCost[0] = median(times);
        }
        std::printf(
            "[%s] threads %d: a pass of 2, 5, 9 rows decoded together takes %.2f, %.2f, %.2f times one row's "
            "(%.1f ms)\n",
            bench::levelName(), threads, passCost[1], passCost[2], passCost[3], 1e3 * passCost[0]);

        // Copy-aware decoding: each kind of run in turn, so that the machine's load moves them alike.
        // Medians of five runs: a generation with right drafts lasts under a tenth of a second, so one
        // stall of a shared machine moves a run's figure by tens of percent.
        constexpr int kTokens = 64, kRuns = 5, kDraft = 8;
        const std::vector<int> shortPrompt(prompt.begin(), prompt.begin() + 60);
        const std::vector<int> plainTokens = generateTimed(model, shortPrompt, kTokens, 0, {}).tokens;
        std::vector<double> plainRates, rightRates, wrongRates, fixedWrongRates;
        for (int run = 0; run < kRuns; ++run) {
            const Timed plain = generateTimed(model, shortPrompt, kTokens, 0, {});
            const Timed right = generateTimed(model, shortPrompt, kTokens, kDraft,
                                              forcedDrafts(plainTokens, true, config.vocabSize));
            const Timed wrong = generateTimed(model, shortPrompt, kTokens, kDraft,
                                              forcedDrafts(plainTokens, false, config.vocabSize));
            if (right.tokens != plainTokens || wrong.tokens != plainTokens) {
                std::fprintf(stderr, "copy-aware decoding gave other tokens than plain decoding\n");
                return 1;
            }
            plainRates.push_back(kTokens / plain.seconds);
            rightRates.push_back(kTokens / right.seconds);
            wrongRates.push_back(kTokens / wrong.seconds);
            fixedWrongRates.push_back(everyDraftRejected(*model, shortPrompt, plainTokens, kDraft));
            if (fixedWrongRates.back() == 0) {
                std::fprintf(stderr, "a draft's pass gave other logits than plain decoding\n");
                return 1;
            }
        }
        const double plainRate = median(plainRates);
        std::printf(
            "[%s] threads %d: copy-aware decoding of %d tokens, drafts of up to %d forced (random weights "
            "copy "
            "nothing): plain %.1f tokens/s; every draft token right %.1f tokens/s (%.2fx); every draft "
            "token wrong, drafts adapting %.1f tokens/s (%.2fx), drafts of %d at every token %.1f tokens/s "
            "(%.2fx) (medians of %d runs)\n",
            bench::levelName(), threads, kTokens, kDraft, plainRate, median(rightRates),
            median(rightRates) / plainRate, median(wrongRates), median(wrongRates) / plainRate, kDraft,
            median(fixedWrongRates), median(fixedWrongRates) / plainRate, kRuns);
    }
    return 0;
}
