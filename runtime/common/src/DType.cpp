#include "quorvel/runtime/DType.h"

#include <array>
#include <cmath>

namespace quorvel::runtime {

namespace {
struct DTypeInfo {
    DType type;
    std::string_view name;
    std::size_t size;
};
constexpr std::array<DTypeInfo, 8> kDTypes{{
    {DType::F32, "F32", 4},
    {DType::F16, "F16", 2},
    {DType::BF16, "BF16", 2},
    {DType::U32, "U32", 4},
    {DType::I32, "I32", 4},
    {DType::U8, "U8", 1},
    {DType::I64, "I64", 8},
    {DType::I8, "I8", 1},
}};
} // namespace

std::optional<DType> dtypeFromName(std::string_view safetensorsName) {
    for (const auto& info : kDTypes)
        if (info.name == safetensorsName) return info.type;
    return std::nullopt;
}

std::string_view dtypeName(DType type) {
    for (const auto& info : kDTypes)
        if (info.type == type) return info.name;
    return "?";
}

std::size_t dtypeSize(DType type) {
    for (const auto& info : kDTypes)
        if (info.type == type) return info.size;
    return 0;
}

bool isFloat(DType type) {
    return type == DType::F32 || type == DType::F16 || type == DType::BF16;
}

float halfToFloat(std::uint16_t bits) {
    const std::uint32_t sign = std::uint32_t(bits & 0x8000) << 16;
    std::uint32_t exponent = (bits >> 10) & 0x1f;
    std::uint32_t mantissa = bits & 0x3ff;
    std::uint32_t word;
    if (exponent == 0x1f) {
        word = sign | 0x7f800000 | (mantissa << 13);
    } else if (exponent != 0) {
        word = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        word = sign;
    } else {
        // Subnormal half: normalise into a float.
        exponent = 113;
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        word = sign | (exponent << 23) | ((mantissa & 0x3ff) << 13);
    }
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

std::uint16_t floatToHalf(float value) {
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    const std::uint16_t sign = std::uint16_t((word >> 16) & 0x8000);
    if (std::isnan(value)) return sign | 0x7e00;
    const float magnitude = std::fabs(value);
    if (magnitude >= 65520.0f) return sign | 0x7c00;
    if (magnitude < 6.103515625e-05f) {
        // Subnormal range: scale so the unit is one half-subnormal step, rounding to nearest even.
        const float scaled = magnitude * 16777216.0f; // 2^24
        return sign | std::uint16_t(std::nearbyint(scaled));
    }
    std::uint32_t bits = word & 0x7fffffff;
    const std::uint32_t lsb = (bits >> 13) & 1;
    bits += 0xfff + lsb;
    return sign | std::uint16_t(((bits >> 23) - 112) << 10 | ((bits >> 13) & 0x3ff));
}

std::uint16_t floatToBf16(float value) {
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    if (std::isnan(value)) return std::uint16_t((word >> 16) | 0x40);
    word += 0x7fff + ((word >> 16) & 1);
    return std::uint16_t(word >> 16);
}

void convertToFloat(DType type, const void* data, std::size_t count, float* out) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    switch (type) {
    case DType::F32:
        std::memcpy(out, bytes, count * 4);
        return;
    case DType::F16:
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t bits;
            std::memcpy(&bits, bytes + 2 * i, 2);
            out[i] = halfToFloat(bits);
        }
        return;
    case DType::BF16:
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t bits;
            std::memcpy(&bits, bytes + 2 * i, 2);
            out[i] = bf16ToFloat(bits);
        }
        return;
    default:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = 0.0f;
        return;
    }
}

} // namespace quorvel::runtime
