#include "MelFrontEnd.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Parallel.h"

namespace quorvel::asr {

namespace {

// The Slaney mel scale: linear below 1 kHz, logarithmic above.
constexpr double kLinearStep = 200.0 / 3.0;
constexpr double kLogStartHz = 1000.0;
constexpr double kLogStartMel = kLogStartHz / kLinearStep;
const double kLogStep = std::log(6.4) / 27.0;

double hzToMel(double hz) {
    return hz < kLogStartHz ? hz / kLinearStep : kLogStartMel + std::log(hz / kLogStartHz) / kLogStep;
}

double melToHz(double mel) {
    return mel < kLogStartMel ? mel * kLinearStep : kLogStartHz * std::exp(kLogStep * (mel - kLogStartMel));
}

} // namespace

std::vector<double> symmetricHann(int length) {
    std::vector<double> w(std::size_t(std::max(length, 0)));
    if (length == 1) w[0] = 1.0;
    for (int i = 0; length > 1 && i < length; ++i)
        w[std::size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (length - 1));
    return w;
}

std::vector<float> slaneyMelFilters(int sampleRate, int fftSize, int bands, double lowHz, double highHz) {
    const int bins = fftSize / 2 + 1;
    std::vector<double> edges(static_cast<std::size_t>(bands + 2));
    const double low = hzToMel(lowHz), high = hzToMel(highHz);
    for (int i = 0; i < bands + 2; ++i)
        edges[std::size_t(i)] = melToHz(low + (high - low) * i / (bands + 1));
    std::vector<float> filters(std::size_t(bands) * std::size_t(bins), 0.0f);
    for (int m = 0; m < bands; ++m) {
        const double left = edges[std::size_t(m)], centre = edges[std::size_t(m + 1)],
                     right = edges[std::size_t(m + 2)];
        const double area = 2.0 / (right - left);
        for (int k = 0; k < bins; ++k) {
            const double hz = double(sampleRate) / 2.0 * k / (bins - 1);
            const double rise = (hz - left) / (centre - left), fall = (right - hz) / (right - centre);
            filters[std::size_t(m) * std::size_t(bins) + std::size_t(k)] =
                float(std::max(0.0, std::min(rise, fall)) * area);
        }
    }
    return filters;
}

MelFrontEnd::MelFrontEnd(const FrontEndConfig& config) : config_(config), bins_(config.fftSize / 2 + 1) {
    const int n = config_.fftSize;
    window_.assign(std::size_t(n), 0.0);
    const auto hann = symmetricHann(config_.windowLength);
    const int offset = (n - config_.windowLength) / 2;
    std::copy(hann.begin(), hann.end(), window_.begin() + offset);

    filters_ = slaneyMelFilters(config_.sampleRate, n, config_.features, config_.lowFrequency,
                                config_.highFrequency);
    for (int m = 0; m < config_.features; ++m) {
        const float* row = filters_.data() + std::size_t(m) * std::size_t(bins_);
        int start = 0, end = bins_;
        while (start < bins_ && row[start] == 0.0f)
            ++start;
        while (end > start && row[end - 1] == 0.0f)
            --end;
        filterStart_.push_back(start);
        filterEnd_.push_back(end);
    }

    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    bitReverse_.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReverse_[std::size_t(i)] = r;
    }
    for (int i = 0; i < n / 2; ++i)
        twiddles_.push_back(std::polar(1.0, -2.0 * std::numbers::pi * i / n));
}

void MelFrontEnd::fft(std::vector<std::complex<double>>& a) const {
    const std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto j = std::size_t(bitReverse_[i]);
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t stride = n / len;
        for (std::size_t start = 0; start < n; start += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto t = twiddles_[k * stride] * a[start + k + len / 2];
                a[start + k + len / 2] = a[start + k] - t;
                a[start + k] += t;
            }
    }
}

void MelFrontEnd::frameLogMel(std::span<const float> x, int frame, std::vector<std::complex<double>>& buf,
                              float* out) const {
    const int n = config_.fftSize;
    // Centred frames: frame f covers samples f·hop − n/2 … f·hop + n/2, zeros outside the signal.
    const long long first = (long long)frame * config_.hopLength - n / 2;
    for (int i = 0; i < n; ++i) {
        const long long at = first + i;
        const double sample = (at >= 0 && at < (long long)x.size()) ? x[std::size_t(at)] : 0.0;
        buf[std::size_t(i)] = sample * window_[std::size_t(i)];
    }
    fft(buf);
    thread_local std::vector<double> power;
    power.resize(std::size_t(bins_));
    const bool square = config_.magnitudePower == 2.0f;
    for (int k = 0; k < bins_; ++k) {
        const double p = std::norm(buf[std::size_t(k)]);
        power[std::size_t(k)] = square ? p : std::pow(std::sqrt(p), double(config_.magnitudePower));
    }
    for (int m = 0; m < config_.features; ++m) {
        const float* row = filters_.data() + std::size_t(m) * std::size_t(bins_);
        double sum = 0.0;
        for (int k = filterStart_[std::size_t(m)]; k < filterEnd_[std::size_t(m)]; ++k)
            sum += row[k] * power[std::size_t(k)];
        out[m] = config_.logarithm ? float(std::log(sum + double(config_.logGuard))) : float(sum);
    }
}

Features MelFrontEnd::compute(std::span<const float> samples, runtime::ThreadPool* pool) const {
    Features f;
    f.bands = config_.features;
    f.frames = framesFor(samples.size());
    if (f.frames == 0) return f;

    std::vector<float> x(samples.begin(), samples.end());
    for (std::size_t i = x.size() - 1; i > 0; --i)
        x[i] -= config_.preemphasis * samples[i - 1];

    f.values.resize(std::size_t(f.frames) * std::size_t(f.bands));
    forEachBlock(pool, std::size_t(f.frames), 64, [&](std::size_t begin, std::size_t end) {
        std::vector<std::complex<double>> buf(std::size_t(config_.fftSize));
        for (std::size_t t = begin; t < end; ++t)
            frameLogMel(x, int(t), buf, f.values.data() + t * std::size_t(f.bands));
    });

    // Per-band normalisation over the valid frames with the unbiased deviation; a single frame has
    // no spread, so it normalises to zero rather than to a division by zero.
    const std::size_t bands = std::size_t(f.bands), frames = std::size_t(f.frames);
    for (std::size_t m = 0; m < bands; ++m) {
        double mean = 0.0;
        for (std::size_t t = 0; t < frames; ++t)
            mean += f.values[t * bands + m];
        mean /= double(frames);
        double var = 0.0;
        for (std::size_t t = 0; t < frames; ++t) {
            const double d = f.values[t * bands + m] - mean;
            var += d * d;
        }
        const double stddev = frames > 1 ? std::sqrt(var / double(frames - 1)) : 0.0;
        const double scale = 1.0 / (stddev + 1e-5);
        for (std::size_t t = 0; t < frames; ++t)
            f.values[t * bands + m] = float((f.values[t * bands + m] - mean) * scale);
    }
    return f;
}

} // namespace quorvel::asr
