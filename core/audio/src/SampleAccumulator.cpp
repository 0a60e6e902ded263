/*
 * A mutex-guarded sample buffer that stops growing at a fixed limit and remembers that it did.
 */
#include "quorvel/core/audio/SampleAccumulator.h"

#include <algorithm>
#include <utility>

namespace quorvel {

void SampleAccumulator::append(std::span<const float> samples) {
    std::lock_guard guard(lock_);
    const std::size_t room = maxSamples_ - std::min(buffer_.size(), maxSamples_);
    // With a limit of 10 and 8 held, 5 more gives room for 2: two are kept and the flag is set.
    if (room < samples.size() || room == 0) capped_ = true;
    const std::size_t take = std::min(room, samples.size());
    buffer_.insert(buffer_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
}

void SampleAccumulator::reset(std::size_t reserve) {
    std::vector<float> fresh;
    fresh.reserve(std::min(reserve, maxSamples_)); // outside the lock: the audio thread may be appending
    std::lock_guard guard(lock_);
    // `fresh` outlives the guard, so the old storage is freed after the lock is released.
    buffer_.swap(fresh);
    capped_ = false;
}

bool SampleAccumulator::capped() const {
    std::lock_guard guard(lock_);
    return capped_;
}

std::vector<float> SampleAccumulator::takeAll() {
    std::lock_guard guard(lock_);
    // `capped_` stays as it was until reset().
    return std::exchange(buffer_, {});
}

} // namespace quorvel
