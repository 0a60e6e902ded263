#include "DecoderKernels.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace quorvel::asr {

namespace {

constexpr int kLanes = kDecoderPanel;
constexpr int kPrefetch = 16; // input groups ahead: 4 KB

// The two dot products, behind one interface so that a single panel loop serves both forms.
#define QV_DECODER_SIMD                                                                                      \
    __attribute__((always_inline, target("avx512f,avx512bw,avx512bf16,avx512vnni"))) static inline
struct Bf16Dot {
    using Sum = __m512;
    QV_DECODER_SIMD Sum zero() { return _mm512_setzero_ps(); }
    QV_DECODER_SIMD Sum dot(Sum sum, __m512i x, __m512i w) {
        return _mm512_dpbf16_ps(sum, (__m512bh)x, (__m512bh)w);
    }
    QV_DECODER_SIMD Sum add(Sum a, Sum b) { return _mm512_add_ps(a, b); }
    QV_DECODER_SIMD void store(float* out, Sum sum) { _mm512_storeu_ps(out, sum); }
};
struct Int8Dot {
    using Sum = __m512i;
    QV_DECODER_SIMD Sum zero() { return _mm512_setzero_si512(); }
    QV_DECODER_SIMD Sum dot(Sum sum, __m512i x, __m512i w) { return _mm512_dpbusd_epi32(sum, x, w); }
    QV_DECODER_SIMD Sum add(Sum a, Sum b) { return _mm512_add_epi32(a, b); }
    QV_DECODER_SIMD void store(std::int32_t* out, Sum sum) { _mm512_storeu_si512(out, sum); }
};
#undef QV_DECODER_SIMD

// Two activation rows at most per pass: high and low sums for both fill 16 of the 32 registers,
// next to the panel's 4 weight registers. A single row takes two input groups per pass instead, so
// there are always 16 independent sums: with fewer, each dot product waits for the last one's result.
// Fully unrolled so every sum stays in a register (at -O2 the compiler would keep them in memory).
template <class Dot, int Rows, class Out>
__attribute__((target("avx512f,avx512bw,avx512bf16,avx512vnni"))) void
panelBlock(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, const std::uint32_t* w,
           int groups, Out* outHigh, Out* outLow) {
    constexpr int kSets = 2 / Rows; // input groups per pass
    typename Dot::Sum sumHigh[Rows * kSets][4], sumLow[Rows * kSets][4];
#pragma GCC unroll 8
    for (int k = 0; k < Rows * kSets; ++k)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            sumHigh[k][j] = sumLow[k][j] = Dot::zero();
    auto pass = [&](int g, int set)
        __attribute__((always_inline, target("avx512f,avx512bw,avx512bf16,avx512vnni"))) {
        const std::uint32_t* wg = w + std::size_t(g) * kLanes;
        // Weights stream through once per product: fetch a little ahead of use.
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            _mm_prefetch(reinterpret_cast<const char*>(wg + kPrefetch * kLanes + 16 * j), _MM_HINT_T0);
        __m512i wv[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            wv[j] = _mm512_loadu_si512(wg + 16 * j);
#pragma GCC unroll 8
        for (int r = 0; r < Rows; ++r) {
            const __m512i xh = _mm512_set1_epi32(int(high[std::size_t(r) * stride + std::size_t(g)]));
            const __m512i xl = _mm512_set1_epi32(int(low[std::size_t(r) * stride + std::size_t(g)]));
            const int k = r * kSets + set;
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                sumHigh[k][j] = Dot::dot(sumHigh[k][j], xh, wv[j]);
                sumLow[k][j] = Dot::dot(sumLow[k][j], xl, wv[j]);
            }
        }
    };
    int g = 0;
    for (; g + kSets <= groups; g += kSets)
#pragma GCC unroll 2
        for (int set = 0; set < kSets; ++set)
            pass(g + set, set);
    for (; g < groups; ++g)
        pass(g, 0);
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            typename Dot::Sum h = sumHigh[r * kSets][j], l = sumLow[r * kSets][j];
#pragma GCC unroll 2
            for (int set = 1; set < kSets; ++set) {
                h = Dot::add(h, sumHigh[r * kSets + set][j]);
                l = Dot::add(l, sumLow[r * kSets + set][j]);
            }
            Dot::store(outHigh + r * kLanes + j * 16, h);
            Dot::store(outLow + r * kLanes + j * 16, l);
        }
}

template <class Dot, class Out>
void panelSimd(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
               const std::uint32_t* w, int groups, Out* outHigh, Out* outLow) {
    for (int r = 0; r < rows; r += 2) {
        const std::size_t at = std::size_t(r) * stride;
        if (rows - r >= 2)
            panelBlock<Dot, 2>(high + at, low + at, stride, w, groups, outHigh + r * kLanes,
                               outLow + r * kLanes);
        else
            panelBlock<Dot, 1>(high + at, low + at, stride, w, groups, outHigh + r * kLanes,
                               outLow + r * kLanes);
    }
}

// The 256-bit kernels: sixteen lanes of the panel at a time (its four quarters one after another, each
// reading its own cache line of every input group), two activation rows (or one) per pass. Dot's
// step(sum, x, w, k) adds the products of the input group's broadcast x with the weights w to sum k.
struct Bf16Dot256 {
    using Sum = __m256;
    static constexpr bool kExact = false; // float sums: their order is part of the result
    __attribute__((always_inline, target("avx2,fma"))) static inline Sum zero() {
        return _mm256_setzero_ps();
    }
    // Each 32-bit word holds two bfloat16 values; as floats, the low one is the word shifted up and the
    // high one the word with its low half cleared.
    __attribute__((always_inline, target("avx2,fma"))) static inline Sum dot(Sum sum, __m256i x, __m256i w) {
        const __m256i highHalf = _mm256_set1_epi32(int(0xFFFF0000u));
        sum = _mm256_fmadd_ps(_mm256_castsi256_ps(_mm256_slli_epi32(w, 16)),
                              _mm256_castsi256_ps(_mm256_slli_epi32(x, 16)), sum);
        return _mm256_fmadd_ps(_mm256_castsi256_ps(_mm256_and_si256(w, highHalf)),
                               _mm256_castsi256_ps(_mm256_and_si256(x, highHalf)), sum);
    }
    __attribute__((always_inline, target("avx2,fma"))) static inline Sum add(Sum a, Sum b) {
        return _mm256_add_ps(a, b);
    }
    __attribute__((always_inline, target("avx2,fma"))) static inline void store(float* out, Sum sum) {
        _mm256_storeu_ps(out, sum);
    }
};
struct Int8Dot256 {
    using Sum = __m256i;
    static constexpr bool kExact = true; // integer sums: any order gives the same
    __attribute__((always_inline, target("avx2,avxvnni"))) static inline Sum zero() {
        return _mm256_setzero_si256();
    }
    __attribute__((always_inline, target("avx2,avxvnni"))) static inline Sum dot(Sum sum, __m256i x,
                                                                                 __m256i w) {
        return _mm256_dpbusd_avx_epi32(sum, x, w);
    }
    __attribute__((always_inline, target("avx2,avxvnni"))) static inline Sum add(Sum a, Sum b) {
        return _mm256_add_epi32(a, b);
    }
    __attribute__((always_inline, target("avx2,avxvnni"))) static inline void store(std::int32_t* out,
                                                                                    Sum sum) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), sum);
    }
};

// Sets: input groups per pass, each with sums of its own, added at the end. A single row of int8 has
// only four sums otherwise, and each dot product waits for the one before it on the same sum (float
// sums keep one set: their order of addition is part of the result).
template <class Dot, int Rows, int Sets, class Out>
__attribute__((always_inline, target("avx2,fma,avxvnni"))) inline void
quarterBlock(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, const std::uint32_t* w,
             int groups, Out* outHigh, Out* outLow) {
    typename Dot::Sum sumHigh[Rows * Sets][2], sumLow[Rows * Sets][2];
#pragma GCC unroll 4
    for (int k = 0; k < Rows * Sets; ++k)
        sumHigh[k][0] = sumHigh[k][1] = sumLow[k][0] = sumLow[k][1] = Dot::zero();
    auto pass = [&](int g, int set) __attribute__((always_inline, target("avx2,fma,avxvnni"))) {
        const std::uint32_t* wg = w + std::size_t(g) * kLanes;
        _mm_prefetch(reinterpret_cast<const char*>(wg + kPrefetch * kLanes), _MM_HINT_T0);
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wg));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wg + 8));
#pragma GCC unroll 2
        for (int r = 0; r < Rows; ++r) {
            const __m256i xh = _mm256_set1_epi32(int(high[std::size_t(r) * stride + std::size_t(g)]));
            const __m256i xl = _mm256_set1_epi32(int(low[std::size_t(r) * stride + std::size_t(g)]));
            const int k = r * Sets + set;
            sumHigh[k][0] = Dot::dot(sumHigh[k][0], xh, w0);
            sumHigh[k][1] = Dot::dot(sumHigh[k][1], xh, w1);
            sumLow[k][0] = Dot::dot(sumLow[k][0], xl, w0);
            sumLow[k][1] = Dot::dot(sumLow[k][1], xl, w1);
        }
    };
    int g = 0;
    for (; g + Sets <= groups; g += Sets)
#pragma GCC unroll 2
        for (int set = 0; set < Sets; ++set)
            pass(g + set, set);
    for (; g < groups; ++g)
        pass(g, 0);
#pragma GCC unroll 2
    for (int r = 0; r < Rows; ++r)
        for (int j = 0; j < 2; ++j) {
            typename Dot::Sum h = sumHigh[r * Sets][j], l = sumLow[r * Sets][j];
#pragma GCC unroll 2
            for (int set = 1; set < Sets; ++set) {
                h = Dot::add(h, sumHigh[r * Sets + set][j]);
                l = Dot::add(l, sumLow[r * Sets + set][j]);
            }
            Dot::store(outHigh + r * kLanes + j * 8, h);
            Dot::store(outLow + r * kLanes + j * 8, l);
        }
}

template <class Dot, class Out>
__attribute__((target("avx2,fma,avxvnni"))) void
panel256(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
         const std::uint32_t* w, int groups, Out* outHigh, Out* outLow) {
    for (int r = 0; r < rows; r += 2)
        for (int quarter = 0; quarter < kLanes; quarter += 16) {
            const std::size_t at = std::size_t(r) * stride;
            Out* h = outHigh + r * kLanes + quarter;
            Out* l = outLow + r * kLanes + quarter;
            if (rows - r >= 2)
                quarterBlock<Dot, 2, 1>(high + at, low + at, stride, w + quarter, groups, h, l);
            else
                quarterBlock<Dot, 1, Dot::kExact ? 2 : 1>(high + at, low + at, stride, w + quarter, groups, h,
                                                          l);
        }
}

} // namespace

std::uint16_t toBFloat16(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (std::isnan(v)) return std::uint16_t((bits >> 16) | 0x40); // stays a NaN
    bits += 0x7FFF + ((bits >> 16) & 1);
    return std::uint16_t(bits >> 16);
}

float fromBFloat16(std::uint16_t v) {
    const std::uint32_t bits = std::uint32_t(v) << 16;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void bf16PanelScalar(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int pairs, float* accHigh, float* accLow) {
    for (int r = 0; r < rows; ++r)
        for (int l = 0; l < kLanes; ++l) {
            float sumHigh = 0.0f, sumLow = 0.0f;
            for (int g = 0; g < pairs; ++g) {
                const std::uint32_t h = high[std::size_t(r) * stride + std::size_t(g)];
                const std::uint32_t lo = low[std::size_t(r) * stride + std::size_t(g)];
                const std::uint32_t wl = w[std::size_t(g) * kLanes + std::size_t(l)];
                for (int k = 0; k < 2; ++k) {
                    const float wk = fromBFloat16(std::uint16_t(wl >> (16 * k)));
                    sumHigh += wk * fromBFloat16(std::uint16_t(h >> (16 * k)));
                    sumLow += wk * fromBFloat16(std::uint16_t(lo >> (16 * k)));
                }
            }
            accHigh[r * kLanes + l] = sumHigh;
            accLow[r * kLanes + l] = sumLow;
        }
}

void bf16PanelAvx512(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int pairs, float* accHigh, float* accLow) {
    panelSimd<Bf16Dot>(high, low, stride, rows, w, pairs, accHigh, accLow);
}

void bf16PanelAvx2(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                   const std::uint32_t* w, int pairs, float* accHigh, float* accLow) {
    panel256<Bf16Dot256>(high, low, stride, rows, w, pairs, accHigh, accLow);
}

void int8PanelScalar(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int groups, std::int32_t* accHigh, std::int32_t* accLow) {
    auto byte = [](std::uint32_t v, int k) { return std::int32_t((v >> (8 * k)) & 0xFF); };
    auto signedByte = [](std::uint32_t v, int k) {
        return std::int32_t(std::int8_t(std::uint8_t(v >> (8 * k))));
    };
    for (int r = 0; r < rows; ++r)
        for (int l = 0; l < kLanes; ++l) {
            std::int32_t sumHigh = 0, sumLow = 0;
            for (int g = 0; g < groups; ++g) {
                const std::uint32_t h = high[std::size_t(r) * stride + std::size_t(g)];
                const std::uint32_t lo = low[std::size_t(r) * stride + std::size_t(g)];
                const std::uint32_t wl = w[std::size_t(g) * kLanes + std::size_t(l)];
                for (int k = 0; k < 4; ++k) {
                    sumHigh += byte(h, k) * signedByte(wl, k);
                    sumLow += byte(lo, k) * signedByte(wl, k);
                }
            }
            accHigh[r * kLanes + l] = sumHigh;
            accLow[r * kLanes + l] = sumLow;
        }
}

void int8PanelVnni(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                   const std::uint32_t* w, int groups, std::int32_t* accHigh, std::int32_t* accLow) {
    panelSimd<Int8Dot>(high, low, stride, rows, w, groups, accHigh, accLow);
}

} // namespace quorvel::asr

namespace quorvel::asr {
void int8PanelAvxVnni(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                      const std::uint32_t* w, int groups, std::int32_t* accHigh, std::int32_t* accLow) {
    panel256<Int8Dot256>(high, low, stride, rows, w, groups, accHigh, accLow);
}
} // namespace quorvel::asr
