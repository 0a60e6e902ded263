// The arithmetic of the longest file decoded: how many samples it holds, how their buffer grows toward
// them, and when input at its own rate has run past it.
#pragma once

#include "quorvel/core/audio/AudioFileLoader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel::audio {

class FileLengthLimit {
public:
    explicit FileLengthLimit(std::chrono::seconds longest)
        : longest_(longest), maxSamples_(AudioFileLoader::samplesFor(longest)) {}

    std::size_t maxSamples() const { return maxSamples_; }

    // "it's longer than 10 hours, the longest a file can be"
    AudioFileLoaderError tooLong() const {
        return AudioFileLoaderError::readFailed(AudioFileLoader::longerThan(longest_));
    }

    // `frames` input frames at `rate` Hz (above 0), following `samplesBefore` samples kept from earlier
    // input at another rate: none while they are within the limit, at any rate. Judged on the input, as
    // the samples of a frame past the limit may round away in the resampler.
    std::optional<AudioFileLoaderError> checkInput(std::int64_t frames, int rate,
                                                   std::size_t samplesBefore = 0) const {
        // The whole frames at `rate` in the room left, room × rate / 16000, without overflowing.
        const auto room = std::int64_t(maxSamples_ - std::min(samplesBefore, maxSamples_));
        constexpr std::int64_t outRate = AudioFileLoader::sampleRate;
        const std::int64_t fits = room / outRate * rate + room % outRate * rate / outRate;
        if (frames > fits) return tooLong();
        return std::nullopt;
    }

    // The capacity a buffer of `capacity` grows to when it must hold `needed` samples (at most the
    // limit's): doubling, as a vector does, but never past the limit, so a buffer that could not have its
    // room up front holds no more than the limit's samples either.
    std::size_t grownCapacity(std::size_t capacity, std::size_t needed) const {
        return std::max(needed, std::min(2 * capacity, maxSamples_));
    }

private:
    std::chrono::seconds longest_;
    std::size_t maxSamples_;
};

} // namespace quorvel::audio
