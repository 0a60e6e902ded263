#include "Int8Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Int8Kernels.h"
#include "Parallel.h"
#include "quorvel/runtime/KernelLevel.h"

namespace quorvel::asr {

Int8Matrix Int8Matrix::sized(int out, int in) {
    Int8Matrix m;
    m.out_ = out;
    m.in_ = in;
    m.inPadded_ = (in + 3) / 4 * 4;
    m.panels_ = (out + kPanel - 1) / kPanel;
    m.packed_.assign(std::size_t(m.panels_) * kPanel * std::size_t(m.inPadded_), 0);
    m.scale_.assign(std::size_t(out), 0.0f);
    m.offset_.assign(std::size_t(out), 0);
    return m;
}

float Int8Matrix::quantiseRow(const float* row, int in, std::int8_t* codes) {
    float peak = 0.0f;
    for (int i = 0; i < in; ++i)
        peak = std::max(peak, std::fabs(row[i]));
    const float scale = peak > 0.0f ? peak / 127.0f : 1.0f;
    for (int i = 0; i < in; ++i)
        codes[i] = std::int8_t(std::lrint(std::clamp(row[i] / scale, -127.0f, 127.0f)));
    return scale;
}

void Int8Matrix::placeRow(int o, const std::int8_t* codes, float scale) {
    scale_[std::size_t(o)] = scale;
    const int panel = o / kPanel, lane = o % kPanel;
    std::int8_t* base = packed_.data() + std::size_t(panel) * kPanel * std::size_t(inPadded_);
    std::int32_t sum = 0;
    for (int i = 0; i < in_; ++i) {
        base[std::size_t(i / 4) * kPanel * 4 + std::size_t(lane) * 4 + std::size_t(i % 4)] = codes[i];
        sum += codes[i];
    }
    offset_[std::size_t(o)] = 128 * sum;
}

Int8Matrix Int8Matrix::quantise(const float* weight, int out, int in) {
    Int8Matrix m = sized(out, in);
    std::vector<std::int8_t> codes(static_cast<std::size_t>(in));
    for (int o = 0; o < out; ++o)
        m.placeRow(o, codes.data(), quantiseRow(weight + std::size_t(o) * std::size_t(in), in, codes.data()));
    return m;
}

Int8Matrix Int8Matrix::fromCodes(const std::int8_t* codes, const float* scales, int out, int in) {
    Int8Matrix m = sized(out, in);
    for (int o = 0; o < out; ++o)
        m.placeRow(o, codes + std::size_t(o) * std::size_t(in), scales[o]);
    return m;
}

float Int8Matrix::weightAt(int o, int i) const {
    const std::int8_t* base = packed_.data() + std::size_t(o / kPanel) * kPanel * std::size_t(inPadded_);
    return scale_[std::size_t(o)] *
           float(base[std::size_t(i / 4) * kPanel * 4 + std::size_t(o % kPanel) * 4 + std::size_t(i % 4)]);
}

Int8Kernel Int8Matrix::bestKernel() {
    switch (runtime::kernelLevel()) {
    case runtime::KernelLevel::Avx512:
        return Int8Kernel::Avx512Vnni;
    case runtime::KernelLevel::AvxVnni:
        return Int8Kernel::AvxVnni;
    case runtime::KernelLevel::Avx2:
        return Int8Kernel::Avx2;
    case runtime::KernelLevel::Scalar:
        break;
    }
    return Int8Kernel::Scalar;
}

bool Int8Matrix::runs(Int8Kernel kernel) {
    using runtime::KernelLevel;
    const KernelLevel needs[] = {KernelLevel::Scalar, KernelLevel::Avx2, KernelLevel::AvxVnni,
                                 KernelLevel::Avx512};
    const KernelLevel level = needs[int(kernel)];
    return level <= runtime::kernelLevel() && (runtime::processorKernelLevels() & (1u << int(level)));
}

void Int8Matrix::multiply(const float* x, int rows, float* y, const float* bias, Workers workers) const {
    multiplyWith(bestKernel(), x, rows, y, bias, workers);
}

void Int8Matrix::multiplyWith(Int8Kernel kernel, const float* x, int rows, float* y, const float* bias,
                              Workers workers) const {
    if (rows <= 0) return;
    // Activations: symmetric int8 per row, stored offset by 128 as unsigned bytes (what the
    // dot-product instructions multiply with signed weights), centred for the AVX2 kernel; padding
    // holds the zero point.
    const bool centred = kernel == Int8Kernel::Avx2;
    const std::size_t stride = std::size_t(inPadded_);
    // Reused per calling thread: no fresh zeroed pages per product. The jobs below run on other
    // threads, so they reach it through this pointer, never by its (thread-local) name.
    thread_local std::vector<std::uint8_t> buffer;
    buffer.resize(std::size_t(rows) * stride);
    std::uint8_t* const xq = buffer.data();
    if (inPadded_ > in_)
        for (int r = 0; r < rows; ++r)
            std::fill_n(xq + std::size_t(r) * stride + std::size_t(in_), inPadded_ - in_, centred ? 0 : 128);
    std::vector<float> xScale(static_cast<std::size_t>(rows));
    // The vector steps around the panels come at the width of the kernel's own instructions.
    const bool wide = kernel == Int8Kernel::Avx512Vnni, scalar = kernel == Int8Kernel::Scalar;
    const int threads = workers.size();
    forEachBlock(workers, std::size_t(rows), std::size_t(std::clamp(rows / (4 * threads), 1, 16)),
                 [&](std::size_t rb, std::size_t re) {
                     for (std::size_t r = rb; r < re; ++r) {
                         const float* row = x + r * std::size_t(in_);
                         xScale[r] = wide     ? int8QuantiseRowAvx512(row, in_, xq + r * stride)
                                     : scalar ? int8QuantiseRowScalar(row, in_, xq + r * stride)
                                              : int8QuantiseRowAvx2(row, in_, xq + r * stride, centred);
                     }
                 });

    const int rowBlocks = (rows + kRowBlock - 1) / kRowBlock;
    // A job takes a run of row blocks of one panel, and fetches the panel's weights (from memory or
    // another core's cache) once for the run: single blocks made thousands of jobs per product for
    // long audio, each too short to repay fetching it. A take of a few seconds has few rows, and runs
    // of a block or two fetched a panel up to 11 times per product: runs are up to 8 blocks long, as
    // long as that leaves at least 4 jobs a thread, and of equal length.
    const int longest = std::clamp(panels_ * rowBlocks / (4 * threads), 1, 8);
    const int rowJobs = (rowBlocks + longest - 1) / longest;
    const int perJob = (rowBlocks + rowJobs - 1) / rowJobs;
    auto work = [&](std::size_t job) {
        std::int32_t acc[kRowBlock * kPanel];
        const int panel = int(job / std::size_t(rowJobs)), first = int(job % std::size_t(rowJobs)) * perJob;
        for (int block = first; block < std::min(rowBlocks, first + perJob); ++block) {
            // Panel-major: a worker keeps one weight panel in cache while it streams the activation rows.
            const int r0 = block * kRowBlock, count = std::min(kRowBlock, rows - r0);
            const std::int8_t* w = packed_.data() + std::size_t(panel) * kPanel * stride;
            const std::uint8_t* a = xq + std::size_t(r0) * stride;
            const int groups = inPadded_ / 4;
            switch (kernel) {
            case Int8Kernel::Avx512Vnni:
                int8PanelVnni(a, stride, count, w, groups, acc);
                break;
            case Int8Kernel::AvxVnni:
                int8PanelAvxVnni(a, stride, count, w, groups, acc);
                break;
            case Int8Kernel::Avx2:
                int8PanelAvx2(a, stride, count, w, groups, acc);
                break;
            case Int8Kernel::Scalar:
                int8PanelScalar(a, stride, count, w, groups, acc);
                break;
            }
            const int o0 = panel * kPanel;
            // The AVX2 kernel's activations came without the offset.
            static constexpr std::int32_t kNoOffset[kPanel] = {};
            const Int8PanelOutput output{xScale.data() + r0,
                                         scale_.data() + o0,
                                         centred ? kNoOffset : offset_.data() + o0,
                                         bias ? bias + o0 : nullptr,
                                         std::min(kPanel, out_ - o0),
                                         y + std::size_t(r0) * std::size_t(out_) + std::size_t(o0),
                                         std::size_t(out_)};
            if (wide)
                int8StorePanelAvx512(acc, count, output);
            else if (scalar)
                int8StorePanelScalar(acc, count, output);
            else
                int8StorePanelAvx2(acc, count, output);
        }
    };
    workers.forEach(std::size_t(panels_) * std::size_t(rowJobs), work);
}

} // namespace quorvel::asr
