// Speech recogniser speed: a model shaped like the 0.6B token-and-duration transducer (24 conformer
// blocks of width 1024, 8192 pieces) with random weights built in memory, int8 encoder, on 11 s and
// 60 s of audio. Prints the real-time factor (processing time ÷ audio time) on all cores and on 2.
//
// usage: asr_bench [--level NAME|all] [--rounds N]   (KernelLevels.h; default: this processor's level)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "KernelLevels.h"
#include "MelFrontEnd.h"
#include "RandomSpeechModel.h"
#include "quorvel/runtime/Blas.h"
#include "quorvel/runtime/ThreadPool.h"

using namespace quorvel::asr;
using quorvel::bench::randomModel;
using quorvel::bench::speechLikeAudio;

int main(int argc, char** argv) {
    if (const auto code = quorvel::bench::runLevels(argc, argv, false)) return *code;
    if (argc > 1) return std::fprintf(stderr, "usage: asr_bench [--level NAME|all] [--rounds N]\n"), 2;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const Model model = randomModel();
    std::printf("asr_bench: random 0.6B-shaped model (int8 encoder) built in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - t0).count());
    const int all = int(std::thread::hardware_concurrency());
    // QV_ASR_BENCH_THREADS=N measures one thread count only (for profiling).
    std::vector<int> counts = {all, 2};
    if (const char* only = std::getenv("QV_ASR_BENCH_THREADS")) counts = {std::max(1, std::atoi(only))};
    // QV_ASR_BENCH_SECONDS=S measures one length of audio only (for profiling).
    std::vector<double> lengths = {11.0, 60.0};
    if (const char* only = std::getenv("QV_ASR_BENCH_SECONDS")) lengths = {std::max(1.0, std::atof(only))};
    for (const int threads : counts) {
        Recogniser recogniser(model, {.threads = threads});
        for (const double seconds : lengths) {
            const auto audio = speechLikeAudio(seconds);
            auto warm = recogniser.makeDecoderState();
            (void)recogniser.transcribe(std::span<const float>(audio).first(16000 * 2), warm);
            double best = 1e9, bestShare = 0.0;
            std::size_t tokens = 0;
            for (int run = 0; run < 3; ++run) {
                auto state = recogniser.makeDecoderState();
                const std::clock_t cpuStart = std::clock();
                const auto start = Clock::now();
                auto result = recogniser.transcribe(audio, state);
                const double wall = std::chrono::duration<double>(Clock::now() - start).count();
                // On a machine shared with other work the threads do not get their cores all the
                // time: this tells contention apart from slow kernels.
                const double share = double(std::clock() - cpuStart) / CLOCKS_PER_SEC / (wall * threads);
                if (wall < best) {
                    best = wall;
                    bestShare = share;
                }
                tokens = result ? result->tokens.size() : 0;
            }
            std::printf(
                "asr_bench [%s]: %d threads, %4.0f s audio: %.3f s, real-time factor %.4f (%zu tokens; "
                "threads were on a core %.0f %% of the time)\n",
                quorvel::bench::levelName(), threads, seconds, best, best / seconds, tokens,
                100.0 * bestShare);
            // Where the time goes, stage by stage, on a pool of the same size.
            quorvel::runtime::ThreadPool pool(threads);
            quorvel::runtime::blas::setThreads(1);
            const auto a = Clock::now();
            const Features features = MelFrontEnd(model->config.frontEnd).compute(audio, &pool);
            const auto b = Clock::now();
            const EncoderOutput encoded = encode(*model, features, &pool);
            const auto c = Clock::now();
            Transducer transducer(*model, &pool);
            PredictionState prediction = transducer.initialState();
            (void)transducer.decode(encoded, prediction);
            const auto d = Clock::now();
            (void)subsample(model->subsampling, model->config.encoder, features, &pool);
            const auto e = Clock::now();
            auto secs = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
            std::printf(
                "asr_bench:   front end %.3f s, encoder %.3f s (subsampling %.3f s), decoding %.3f s\n",
                secs(a, b), secs(b, c), secs(d, e), secs(c, d));
        }
    }
    return 0;
}
