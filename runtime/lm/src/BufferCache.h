#pragma once
// Float and half-precision buffers kept for reuse between generations, bounded together by the
// memory controls' limit.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::lm::buffers {

// A buffer with at least `floats` capacity (contents unspecified), resized to `floats`.
std::vector<float> take(std::size_t floats);
void give(std::vector<float>&& buffer);
// The same for buffers of IEEE half-precision bit patterns (the key-value cache).
std::vector<std::uint16_t> takeHalves(std::size_t halves);
void give(std::vector<std::uint16_t>&& buffer);
// The same for bytes (a prompt pass's int8 input codes).
std::vector<std::int8_t> takeBytes(std::size_t bytes);
void give(std::vector<std::int8_t>&& buffer);

} // namespace quorvel::lm::buffers
