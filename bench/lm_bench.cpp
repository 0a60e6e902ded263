// Decode and prefill speed of a Qwen3-0.6B-shaped model with random 4-bit weights built in memory,
// against the machine's memory bandwidth measured in the same run. Decode reads every weight once
// per token, so bandwidth ÷ bytes per token bounds its speed; the figure printed is how close the
// runtime comes to that bound. Each decoded token is picked greedily, as generation does.
//
// usage: lm_bench [threads...]   (default: all hardware threads, then 2)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "quorvel/lm/Greedy.h"
#include "quorvel/lm/Model.h"
#include "quorvel/runtime/CommandLine.h"
#include "quorvel/runtime/DType.h"
#include "quorvel/runtime/SafeTensors.h"
#include "quorvel/runtime/ThreadPool.h"

using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Arena {
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks;
};

std::uint64_t state = 0x9E3779B97F4A7C15ull;
std::uint64_t nextRandom() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

runtime::TensorView add(Arena& arena, std::vector<runtime::TensorView>& views, const std::string& name,
                        runtime::DType dtype, runtime::Shape shape) {
    runtime::TensorView view;
    view.name = name;
    view.dtype = dtype;
    view.shape = std::move(shape);
    view.bytes = view.elements() * runtime::dtypeSize(dtype);
    arena.blocks.emplace_back(new std::uint64_t[(view.bytes + 7) / 8]);
    view.data = arena.blocks.back().get();
    views.push_back(view);
    return view;
}

void fillQuantized(Arena& arena, std::vector<runtime::TensorView>& views, const std::string& module, int rows,
                   int cols) {
    auto codes = add(arena, views, module + ".weight", runtime::DType::U32, {rows, cols / 8});
    auto* words = static_cast<std::uint64_t*>(const_cast<void*>(codes.data));
    for (std::size_t i = 0; i < codes.bytes / 8; ++i)
        words[i] = nextRandom();
    for (const char* part : {".scales", ".biases"}) {
        auto view = add(arena, views, module + part, runtime::DType::BF16, {rows, cols / 64});
        auto* values = static_cast<std::uint16_t*>(const_cast<void*>(view.data));
        const float value = part[1] == 's' ? 0.004f : -0.03f;
        for (std::size_t i = 0; i < view.elements(); ++i)
            values[i] = runtime::floatToBf16(value);
    }
}

void fillOnes(Arena& arena, std::vector<runtime::TensorView>& views, const std::string& name, int size) {
    auto view = add(arena, views, name, runtime::DType::F32, {size});
    auto* values = static_cast<float*>(const_cast<void*>(view.data));
    for (int i = 0; i < size; ++i)
        values[i] = 1.0f;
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

} // namespace

int main(int argc, char** argv) {
    std::vector<int> threadCounts;
    for (int i = 1; i < argc; ++i) {
        const auto threads = runtime::parseCount(argv[i], 1, 1024);
        if (!threads) {
            std::fprintf(stderr, "usage: lm_bench [threads...]   (each a count of threads from 1 to 1024)\n");
            return 2;
        }
        threadCounts.push_back(*threads);
    }
    if (threadCounts.empty()) threadCounts = {runtime::ThreadPool::hardwareThreads(), 2};

    lm::ModelConfig config;
    config.family = lm::Family::Qwen3;
    config.hiddenSize = 1024;
    config.layers = 28;
    config.heads = 16;
    config.kvHeads = 8;
    config.headDim = 128;
    config.intermediateSize = 3072;
    config.vocabSize = 151936;
    config.ropeTheta = 1e6;
    config.tieWordEmbeddings = true;
    config.quantization = lm::Quantization{4, 64};

    std::printf("building a Qwen3-0.6B-shaped model with random 4-bit weights...\n");
    auto arena = std::make_shared<Arena>();
    std::vector<runtime::TensorView> views;
    fillQuantized(*arena, views, "model.embed_tokens", config.vocabSize, config.hiddenSize);
    fillOnes(*arena, views, "model.norm.weight", config.hiddenSize);
    for (int l = 0; l < config.layers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        fillQuantized(*arena, views, p + "self_attn.q_proj", 2048, 1024);
        fillQuantized(*arena, views, p + "self_attn.k_proj", 1024, 1024);
        fillQuantized(*arena, views, p + "self_attn.v_proj", 1024, 1024);
        fillQuantized(*arena, views, p + "self_attn.o_proj", 1024, 2048);
        fillQuantized(*arena, views, p + "mlp.gate_proj", 3072, 1024);
        fillQuantized(*arena, views, p + "mlp.up_proj", 3072, 1024);
        fillQuantized(*arena, views, p + "mlp.down_proj", 1024, 3072);
        for (const char* norm : {"input_layernorm.weight", "post_attention_layernorm.weight"})
            fillOnes(*arena, views, p + norm, config.hiddenSize);
        for (const char* norm : {"self_attn.q_norm.weight", "self_attn.k_norm.weight"})
            fillOnes(*arena, views, p + norm, config.headDim);
    }

    std::vector<int> prompt(300);
    for (auto& token : prompt)
        token = int(nextRandom() % std::uint64_t(config.vocabSize));

    for (const int threads : threadCounts) {
        auto store = runtime::TensorStore::fromViews(views, arena);
        if (!store) {
            std::fprintf(stderr, "%s\n", store.error().c_str());
            return 1;
        }
        auto model = lm::Model::fromTensors(config, std::move(*store), {.threads = threads});
        if (!model) {
            std::fprintf(stderr, "%s\n", model.error().c_str());
            return 1;
        }
        const double bytesPerToken = double((*model)->bytesPerToken());
        BandwidthProbe probe;
        runtime::ThreadPool probePool(threads);

        // Prompt passes of a short and a long prompt, each into a cache of its own, the median of three;
        // with how much of the asked-for CPU the threads had (see the decode figure below).
        std::vector<float> logits;
        std::string prefills;
        for (const std::size_t length : {std::size_t(60), prompt.size()}) {
            std::vector<double> rates;
            double busy = 0, wall = 0;
            for (int run = 0; run < 3; ++run) {
                lm::KVCache fresh(**model);
                const std::clock_t cpuStart = std::clock();
                const auto start = Clock::now();
                if (auto status =
                        (*model)->forward(std::span<const int>(prompt).first(length), fresh, logits);
                    !status) {
                    std::fprintf(stderr, "%s\n", status.error().c_str());
                    return 1;
                }
                wall += seconds(start);
                busy += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
                rates.push_back(double(length) / seconds(start));
            }
            prefills += (prefills.empty() ? "" : ", ") + std::to_string(length) + " tokens " +
                        std::to_string(int(median(rates))) + " tokens/s (" +
                        std::to_string(int(100.0 * busy / (wall * threads))) + " % on a core)";
        }
        lm::KVCache cache(**model);
        if (auto status = (*model)->forward(prompt, cache, logits); !status) {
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
                if (auto status = (*model)->forward(std::span<const int>(&token, 1), cache, logits);
                    !status) {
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
        std::printf("threads %d: prefill %s; decode %.1f tokens/s; "
                    "bandwidth %.1f GB/s, weights %.3f GB/token, limit %.1f tokens/s: %.0f %% of the limit "
                    "(medians of %d rounds; threads were on a core %.0f %% of the time)\n",
                    threads, prefills.c_str(), median(rates), median(bandwidths) / 1e9, bytesPerToken / 1e9,
                    median(bandwidths) / bytesPerToken, 100.0 * median(shares), rounds, 100.0 * cpuShare);
    }
    return 0;
}
