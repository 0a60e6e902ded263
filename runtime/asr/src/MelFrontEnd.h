#pragma once
// Audio to normalised log-mel features: pre-emphasis, a centred STFT with zero padding, power
// spectrum, Slaney mel filter bank, log with a guard value, and per-band normalisation over the
// valid frames. All constants come from the model's configuration.
#include <complex>
#include <span>
#include <vector>

#include "ModelConfig.h"

namespace quorvel::runtime {
class ThreadPool;
}

namespace quorvel::asr {

struct Features {
    int frames = 0;
    int bands = 0;
    std::vector<float> values; // frames × bands, row-major
};

class MelFrontEnd {
public:
    explicit MelFrontEnd(const FrontEndConfig& config);

    // One frame per whole hop of input (a partial hop at the end is not a frame).
    int framesFor(std::size_t samples) const { return int(samples / std::size_t(config_.hopLength)); }
    Features compute(std::span<const float> samples, runtime::ThreadPool* pool = nullptr) const;

    // The filter bank, bands × (fftSize/2 + 1), exposed for tests.
    const std::vector<float>& filterBank() const { return filters_; }

private:
    void frameLogMel(std::span<const float> emphasised, int frame, std::vector<std::complex<double>>& scratch,
                     float* out) const;
    void fft(std::vector<std::complex<double>>& data) const;

    FrontEndConfig config_;
    int bins_ = 0;
    std::vector<double> window_; // fftSize long: the Hann window centred, zeros around it
    std::vector<float> filters_;
    std::vector<int> filterStart_, filterEnd_; // the non-zero bins of each band
    std::vector<std::complex<double>> twiddles_;
    std::vector<int> bitReverse_;
};

// Hann window of `length` points with both ends at zero (the symmetric form).
std::vector<double> symmetricHann(int length);
// Slaney-scale triangular filters with Slaney area normalisation, bands × (fftSize/2 + 1).
std::vector<float> slaneyMelFilters(int sampleRate, int fftSize, int bands, double lowHz, double highHz);

} // namespace quorvel::asr
