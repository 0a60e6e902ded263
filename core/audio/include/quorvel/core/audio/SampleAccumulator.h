// The samples of the current take, bounded: the audio thread appends, the recorder drains at stop.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace quorvel {

class SampleAccumulator {
public:
    explicit SampleAccumulator(std::size_t maxSamples) : maxSamples_(maxSamples) {}

    // Appends what fits below the limit; a buffer that does not fit whole is cut at the limit and sets
    // `capped`, and so does any buffer once the limit is reached. A buffer that fills it exactly does not.
    void append(std::span<const float> samples);
    // Empties the buffer and clears `capped`; keeps room for `reserve` samples so that the audio thread
    // rarely grows the buffer.
    void reset(std::size_t reserve = 0);
    bool capped() const;
    // Every sample appended since the last reset or drain, in order; leaves the buffer empty.
    std::vector<float> takeAll();

    std::size_t maxSamples() const { return maxSamples_; }

private:
    mutable std::mutex lock_;
    std::vector<float> buffer_;
    bool capped_ = false;
    const std::size_t maxSamples_;
};

} // namespace quorvel
