#pragma once
// Element types of stored tensors and their conversion to float.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace quorvel::runtime {

enum class DType { F32, F16, BF16, U32, I32, U8, I64, I8 };

std::optional<DType> dtypeFromName(std::string_view safetensorsName);
std::string_view dtypeName(DType type);
std::size_t dtypeSize(DType type);
bool isFloat(DType type); // F32, F16 or BF16

float halfToFloat(std::uint16_t bits);
std::uint16_t floatToHalf(float value); // round to nearest even
inline float bf16ToFloat(std::uint16_t bits) {
    std::uint32_t word = std::uint32_t(bits) << 16;
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}
std::uint16_t floatToBf16(float value); // round to nearest even

// Converts `count` elements of a float type (F32, F16, BF16) starting at `data` to F32. `data` need
// not be aligned.
void convertToFloat(DType type, const void* data, std::size_t count, float* out);

} // namespace quorvel::runtime
