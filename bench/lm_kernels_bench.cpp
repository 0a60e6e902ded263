// One thread's speed of the single-token products on int8 activations, per matrix shape of a
// Qwen3-0.6B-shaped model (4-bit codes, or 8-bit ones; group 64, bf16 scales and biases), in GB/s of weights
// read, beside the speed of a plain summing loop over memory on the same thread. Each shape is run over
// enough copies to overflow every cache, so the figures are memory speeds, as in decode.
//
// With `rows N`, the products with N input rows at once (PackedRows.h) instead: in G multiply-adds
// per second, and in time against one single-row product on the same matrices; rounded to three
// planes as prompt passes round them, or with `one` to the one plane decode and drafts use.
//
// usage: lm_kernels_bench [scalar|avx2|avxvnni|avx512] [hot] [plain] [8bit] [rows N [one]]
//   the path (default: the best this CPU runs); `hot` runs one copy over and over from the caches
//   instead, which shows how fast the arithmetic alone goes; `plain` keeps the file's layout
//   instead of packing the matrices as a model load does; `8bit` takes 8-bit codes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Kernels.h"
#include "PackedRows.h"
#include "WeightMatrix.h"

using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kBytesPerShape = std::size_t(512) << 20;

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::mt19937_64 random64(7);
std::uint64_t nextRandom() {
    return random64();
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A matrix with the storage it points into.
struct Owned {
    std::vector<std::uint32_t> codes;
    std::vector<std::uint16_t> scales, biases;
    lm::WeightMatrix w;
};

std::unique_ptr<Owned> makeMatrix(int rows, int cols, int bits) {
    auto m = std::make_unique<Owned>();
    m->codes.resize(std::size_t(rows) * cols * bits / 32);
    for (auto& word : m->codes)
        word = std::uint32_t(nextRandom());
    m->scales.assign(std::size_t(rows) * cols / 64, runtime::floatToBf16(0.004f));
    m->biases.assign(std::size_t(rows) * cols / 64, runtime::floatToBf16(-0.03f));
    lm::WeightMatrix& w = m->w;
    w.format = lm::WeightMatrix::Format::Affine;
    w.rows = rows;
    w.cols = cols;
    w.bits = bits;
    w.groupSize = 64;
    w.data = m->codes.data();
    w.scalesBf16 = m->scales.data();
    w.biasesBf16 = m->biases.data();
    return m;
}

double sumBandwidth() {
    std::vector<std::uint64_t> buffer((std::size_t(1) << 30) / 8);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = i;
    double best = 0;
    std::uint64_t sink = 0;
    for (int round = 0; round < 4; ++round) {
        const auto start = Clock::now();
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        for (std::size_t i = 0; i + 4 <= buffer.size(); i += 4) {
            a += buffer[i];
            b += buffer[i + 1];
            c += buffer[i + 2];
            d += buffer[i + 3];
        }
        sink += a + b + c + d;
        best = std::max(best, double(buffer.size() * 8) / seconds(start));
    }
    if (sink == 42) std::printf(" ");
    return best;
}

} // namespace

int main(int argc, char** argv) {
    using lm::kernels::Isa;
    Isa isa = lm::kernels::bestIsa();
    bool hot = false, plain = false, onePlane = false;
    int bits = 4, inputRows = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "hot")
            hot = true;
        else if (name == "rows" && i + 1 < argc)
            inputRows = std::max(1, std::atoi(argv[++i]));
        else if (name == "one")
            onePlane = true;
        else if (name == "plain")
            plain = true;
        else if (name == "8bit")
            bits = 8;
        else
            isa = name == "scalar"    ? Isa::Scalar
                  : name == "avx2"    ? Isa::Avx2
                  : name == "avxvnni" ? Isa::AvxVnni
                                      : Isa::Avx512;
    }
    const std::size_t bytesPerShape = hot ? 1 : kBytesPerShape;
    const int repeats = hot ? std::max(1, 200 / std::max(1, inputRows)) : 1;
    std::printf("one thread, path %d, %d-bit codes; plain summing loop: %.1f GB/s\n", int(isa), bits,
                sumBandwidth() / 1e9);

    struct Shape {
        int rows, cols;
    };
    const Shape shapes[] = {{2048, 1024}, {1024, 1024}, {3072, 1024},
                            {1024, 2048}, {1024, 3072}, {151936, 1024}};
    for (const Shape& shape : shapes) {
        // A prompt pass takes the output head for its last row only.
        if (inputRows > 16 && shape.rows > 100000) continue;
        std::vector<std::unique_ptr<Owned>> matrices;
        std::size_t total = 0;
        while (total < bytesPerShape) {
            matrices.push_back(makeMatrix(shape.rows, shape.cols, bits));
            if (!plain) lm::kernels::prepareWeights(matrices.back()->w, isa);
            total += matrices.back()->w.bytes();
        }
        std::vector<float> x(std::size_t(shape.cols));
        for (auto& v : x)
            v = float(std::int64_t(nextRandom() % 2001) - 1000) / 1000.0f;
        lm::kernels::PreparedInput in;
        lm::kernels::prepare(matrices.front()->w, x.data(), isa, in, lm::kernels::Activations::Int8);
        std::vector<float> y(std::size_t(shape.rows));
        if (inputRows > 0) {
            if (!lm::kernels::takesRows(matrices.front()->w)) {
                std::printf("%6d x %4d: not packed\n", shape.rows, shape.cols);
                continue;
            }
            // This thread's own time, so that other programs on the machine move the figure less.
            const auto timeOf = [&](const auto& product) {
                double fastest = 1e30;
                for (int round = 0; round < 5; ++round) {
                    const double start = threadSeconds();
                    for (int repeat = 0; repeat < repeats; ++repeat)
                        for (const auto& m : matrices)
                            product(m->w);
                    fastest = std::min(fastest, threadSeconds() - start);
                }
                return fastest;
            };
            std::vector<float> xs(std::size_t(inputRows) * std::size_t(shape.cols));
            for (auto& v : xs)
                v = float(std::int64_t(nextRandom() % 2001) - 1000) / 1000.0f;
            lm::kernels::PreparedRows rows;
            rows.shape(matrices.front()->w, inputRows,
                       onePlane ? lm::kernels::Activations::Int8 : lm::kernels::Activations::Int8Triple);
            lm::kernels::prepareRows(matrices.front()->w, xs.data(), std::size_t(shape.cols), 0, inputRows,
                                     isa, rows);
            std::vector<float> ys(std::size_t(inputRows) * std::size_t(shape.rows));
            const double many = timeOf([&](const lm::WeightMatrix& w) {
                lm::kernels::matMulRows(w, rows, ys.data(), std::size_t(shape.rows), 0, shape.rows, isa);
            });
            const double one = timeOf([&](const lm::WeightMatrix& w) {
                lm::kernels::matVecRows(w, in, y.data(), 0, shape.rows, isa);
            });
            const double macs =
                double(shape.rows) * shape.cols * inputRows * double(matrices.size()) * repeats;
            std::printf("%6d x %4d, %d rows: %6.1f G multiply-adds/s, %5.2f times one row's time\n",
                        shape.rows, shape.cols, inputRows, macs / many / 1e9, many / one);
            continue;
        }
        // From the caches, this thread's own time (as for several rows), so that other programs on the
        // machine move the figure less; from memory, the time on the clock, which the memory's speed sets.
        double best = 0;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            const double startThread = threadSeconds();
            for (int repeat = 0; repeat < repeats; ++repeat)
                for (const auto& m : matrices)
                    lm::kernels::matVecRows(m->w, in, y.data(), 0, shape.rows, isa);
            const double took = hot ? threadSeconds() - startThread : seconds(start);
            best = std::max(best, double(total) * repeats / took);
        }
        std::printf("%6d x %4d: %5.1f GB/s  (%zu copies, %.0f MB)\n", shape.rows, shape.cols, best / 1e9,
                    matrices.size(), double(total) / 1e6);
    }
    return 0;
}
