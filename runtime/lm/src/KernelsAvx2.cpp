// AVX2 paths of the matrix-vector kernels. Compiled for AVX2 function by function so that the rest
// of the library still runs on any x86-64; callers reach these only after the CPU check.
#include <cstdint>

#include "Kernels.h"
#include "PackedRows.h"
#include "quorvel/runtime/LaneSums.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace quorvel::lm::kernels::detail {

namespace {

#define QV_AVX2 __attribute__((target("avx2,fma,f16c")))

QV_AVX2 inline __m256 load8(const float* p) {
    return _mm256_loadu_ps(p);
}
QV_AVX2 inline __m256 load8(const std::uint16_t* p, WeightMatrix::Format format) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (format == WeightMatrix::Format::F16) return _mm256_cvtph_ps(half);
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(half), 16));
}

QV_AVX2 void floatRows(const WeightMatrix& w, const float* x, float* y, int r0, int r1) {
    const std::size_t n = std::size_t(w.cols);
    const std::size_t vectorEnd = n / 8 * 8;
    for (int r = r0; r < r1; ++r) {
        __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
        float tail = 0.0f;
        if (w.format == WeightMatrix::Format::F32) {
            const float* row = static_cast<const float*>(w.data) + std::size_t(r) * n;
            std::size_t j = 0;
            for (; j + 16 <= vectorEnd; j += 16) {
                acc0 = _mm256_fmadd_ps(load8(row + j), load8(x + j), acc0);
                acc1 = _mm256_fmadd_ps(load8(row + j + 8), load8(x + j + 8), acc1);
            }
            for (; j < vectorEnd; j += 8)
                acc0 = _mm256_fmadd_ps(load8(row + j), load8(x + j), acc0);
            for (; j < n; ++j)
                tail += row[j] * x[j];
        } else {
            const auto* row = static_cast<const std::uint16_t*>(w.data) + std::size_t(r) * n;
            std::size_t j = 0;
            for (; j < vectorEnd; j += 8)
                acc0 = _mm256_fmadd_ps(load8(row + j, w.format), load8(x + j), acc0);
            for (; j < n; ++j) {
                float value;
                runtime::convertToFloat(w.format == WeightMatrix::Format::F16 ? runtime::DType::F16
                                                                              : runtime::DType::BF16,
                                        row + j, 1, &value);
                tail += value * x[j];
            }
        }
        y[r - r0] = runtime::laneSum(_mm256_add_ps(acc0, acc1)) + tail;
    }
}

// Eight words at a time: shifting the eight lanes by k·bits yields elements i·perWord + k, which
// prepare() has placed at permuted[k·8 + i]. perWord (8 or 4) is a multiple of the unrolling.
template <int Bits>
QV_AVX2 void affineRows(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    constexpr int perWord = 32 / Bits;
    constexpr int block = 8 * perWord;
    const __m256i mask = _mm256_set1_epi32((1 << Bits) - 1);
    const auto* codes = static_cast<const std::uint32_t*>(w.data);
    const int groups = w.groups();
    const int blocksPerGroup = w.groupSize / block;
    const float* xp = in.permuted.data();
    const float* sums = in.groupSums.data();
    for (int r = r0; r < r1; ++r) {
        const std::uint32_t* row = codes + std::size_t(r) * w.wordsPerRow();
        __m256 total = _mm256_setzero_ps();
        float biasTerm = 0.0f;
        for (int g = 0; g < groups; ++g) {
            // Four accumulators keep four fused multiply-adds in flight.
            __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
            __m256 acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
            for (int b = 0; b < blocksPerGroup; ++b) {
                const int base = (g * blocksPerGroup + b) * block;
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base / perWord));
                const float* xb = xp + base;
                for (int k = 0; k < perWord; k += 4) {
                    const __m256 q0 =
                        _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, k * Bits), mask));
                    const __m256 q1 =
                        _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, (k + 1) * Bits), mask));
                    const __m256 q2 =
                        _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, (k + 2) * Bits), mask));
                    const __m256 q3 =
                        _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, (k + 3) * Bits), mask));
                    acc0 = _mm256_fmadd_ps(q0, _mm256_loadu_ps(xb + k * 8), acc0);
                    acc1 = _mm256_fmadd_ps(q1, _mm256_loadu_ps(xb + k * 8 + 8), acc1);
                    acc2 = _mm256_fmadd_ps(q2, _mm256_loadu_ps(xb + k * 8 + 16), acc2);
                    acc3 = _mm256_fmadd_ps(q3, _mm256_loadu_ps(xb + k * 8 + 24), acc3);
                }
            }
            const __m256 sum = _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
            total = _mm256_fmadd_ps(_mm256_set1_ps(w.scale(r, g)), sum, total);
            biasTerm += w.bias(r, g) * sums[g];
        }
        y[r - r0] = runtime::laneSum(total) + biasTerm;
    }
}

} // namespace

} // namespace quorvel::lm::kernels::detail

// Without VNNI: unsigned × signed byte pairs summed to 16 bits (15 · 127 · 2 cannot saturate), then
// pairs of those to 32.
#define QV_INT8_TARGET QV_AVX2
#include "Int8Rows256.h"
#include "PackedRows256.h"

namespace quorvel::lm::kernels::detail {

namespace {
struct MaddubsDot {
    // Input rows a prompt pass runs against one weight row at a time (see PackedRows256.h).
    static constexpr int kRowsAtOnce = 3;
    QV_AVX2 static __m256i add(__m256i acc, __m256i codes, __m256i x) {
        const __m256i pairs = _mm256_maddubs_epi16(codes, x);
        return _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
    }
    // Two products' pairs add in 16 bits (2 · 3810 cannot overflow) and widen once.
    QV_AVX2 static __m256i add2(__m256i acc, __m256i codes, __m256i x, __m256i codes2, __m256i x2) {
        const __m256i pairs =
            _mm256_add_epi16(_mm256_maddubs_epi16(codes, x), _mm256_maddubs_epi16(codes2, x2));
        return _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
    }
    // A whole byte's code would saturate the 16-bit pairs (255 · 127 · 2): its nibbles go apart,
    // the high one's pairs weighted by 16 as they widen.
    QV_AVX2 static __m256i addBytes(__m256i acc, __m256i codes, __m256i x) {
        const __m256i low = _mm256_set1_epi8(0x0F);
        const __m256i lowPairs = _mm256_maddubs_epi16(_mm256_and_si256(codes, low), x);
        const __m256i highPairs = _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(codes, 4), low), x);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(lowPairs, _mm256_set1_epi16(1)));
        return _mm256_add_epi32(acc, _mm256_madd_epi16(highPairs, _mm256_set1_epi16(16)));
    }
};
} // namespace

void int8RowsAvx2(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    int8Rows256<MaddubsDot>(w, in, y, r0, r1);
}

void packedRowsAvx2(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    packedRows256<MaddubsDot>(w, in, y, r0, r1);
}

void rowsAvx2(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1) {
    rows256<MaddubsDot>(w, in, y, ldy, r0, r1);
}

namespace {

// A block's 64 elements and the step max|x| / 127 of its codes. Max with the NaN argument second
// keeps a NaN out of the peak, as the scalar twin's std::max does.
struct Block {
    __m256 v[8];
    float peak;
};
QV_AVX2 inline Block loadBlock(const float* xs) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    Block block;
    __m256 peaks = _mm256_setzero_ps();
    for (int i = 0; i < 8; ++i) {
        block.v[i] = _mm256_loadu_ps(xs + 8 * i);
        peaks = _mm256_max_ps(_mm256_and_ps(block.v[i], magnitude), peaks);
    }
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(peaks), _mm256_extractf128_ps(peaks, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    block.peak = _mm_cvtss_f32(m);
    return block;
}

// v · inverse clamped to ±127, a NaN to −127 (max with the NaN first returns the bound).
QV_AVX2 inline __m256 scaled(__m256 v, __m256 inverse) {
    const __m256 t = _mm256_max_ps(_mm256_mul_ps(v, inverse), _mm256_set1_ps(-127.0f));
    return _mm256_min_ps(t, _mm256_set1_ps(127.0f));
}

// Half away from zero, as the scalar twin rounds: ±0.5 by the sign, then truncation.
QV_AVX2 inline __m256i nearest(__m256 t) {
    const __m256 sign = _mm256_castsi256_ps(_mm256_set1_epi32(int(0x80000000u)));
    return _mm256_cvttps_epi32(_mm256_add_ps(t, _mm256_or_ps(_mm256_and_ps(t, sign), _mm256_set1_ps(0.5f))));
}

// Sixty-four 32-bit codes as bytes in element order: the two narrowing packs work per 128-bit half.
QV_AVX2 inline void storeBytes(const __m256i (&codes)[8], std::int8_t* out) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int i = 0; i < 8; i += 4) {
        const __m256i low = _mm256_packs_epi32(codes[i], codes[i + 1]);
        const __m256i high = _mm256_packs_epi32(codes[i + 2], codes[i + 3]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i),
                            _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high), order));
    }
}

} // namespace

// The scalar twin's operations lane for lane.
QV_AVX2 void quantizeBlocksAvx2(const float* x, int blocks, float* steps, std::int8_t* quantized) {
    for (int b = 0; b < blocks; ++b) {
        const Block block = loadBlock(x + b * kInt8Block);
        steps[b] = block.peak / 127.0f;
        const __m256 inverse = _mm256_set1_ps(block.peak > 0.0f ? 127.0f / block.peak : 0.0f);
        __m256i rounded[8];
        for (int i = 0; i < 8; ++i)
            rounded[i] = nearest(scaled(block.v[i], inverse));
        storeBytes(rounded, quantized + b * kInt8Block);
    }
}

QV_AVX2 void splitBlocksAvx2(const float* x, int blocks, float* units,
                             std::int8_t* const (&planes)[kPlanes]) {
    for (int b = 0; b < blocks; ++b) {
        const Block block = loadBlock(x + b * kInt8Block);
        units[b] = block.peak / (127.0f * 254.0f * 254.0f);
        const __m256 inverse = _mm256_set1_ps(block.peak > 0.0f ? 127.0f / block.peak : 0.0f);
        __m256 rest[8];
        for (int i = 0; i < 8; ++i)
            rest[i] = scaled(block.v[i], inverse);
        for (int p = 0; p < kPlanes; ++p) {
            __m256i codes[8];
            for (int i = 0; i < 8; ++i) {
                codes[i] = nearest(rest[i]);
                const __m256 left = _mm256_mul_ps(_mm256_sub_ps(rest[i], _mm256_cvtepi32_ps(codes[i])),
                                                  _mm256_set1_ps(254.0f));
                rest[i] = _mm256_min_ps(_mm256_max_ps(left, _mm256_set1_ps(-127.0f)), _mm256_set1_ps(127.0f));
            }
            storeBytes(codes, planes[p] + b * kInt8Block);
        }
    }
}

bool avx2Permutes(const WeightMatrix& w) {
    return (w.bits == 4 || w.bits == 8) && w.groupSize % (8 * (32 / w.bits)) == 0;
}

bool matVecRowsAvx2(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    if (w.format != WeightMatrix::Format::Affine) {
        floatRows(w, in.x, y, r0, r1);
        return true;
    }
    if (in.lanes != 8 || !avx2Permutes(w)) return false;
    if (w.bits == 4)
        affineRows<4>(w, in, y, r0, r1);
    else
        affineRows<8>(w, in, y, r0, r1);
    return true;
}

QV_AVX2 void expandCodes4Avx2(const std::uint8_t* codes, float scale, float bias, int count, float* out) {
    const __m256 s = _mm256_set1_ps(scale), b = _mm256_set1_ps(bias);
    const __m128i lowNibble = _mm_set1_epi16(0x000F);
    for (int j = 0; j < count; j += 16) {
        // Eight bytes, two codes each (low nibble first): widened to 16 bits, each byte's high nibble
        // moves to the lane's high byte, so the sixteen bytes are the sixteen codes in order.
        const __m128i bytes =
            _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + j / 2)));
        const __m128i inOrder =
            _mm_or_si128(_mm_and_si128(bytes, lowNibble), _mm_slli_epi16(_mm_srli_epi16(bytes, 4), 8));
        const __m256 first = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(inOrder));
        const __m256 second = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(inOrder, 8)));
        _mm256_storeu_ps(out + j, _mm256_fmadd_ps(first, s, b));
        _mm256_storeu_ps(out + j + 8, _mm256_fmadd_ps(second, s, b));
    }
}

QV_AVX2 void expandCodes8Avx2(const std::uint8_t* codes, float scale, float bias, int count, float* out) {
    const __m256 s = _mm256_set1_ps(scale), b = _mm256_set1_ps(bias);
    for (int j = 0; j < count; j += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + j));
        _mm256_storeu_ps(out + j, _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), s, b));
    }
}

} // namespace quorvel::lm::kernels::detail

#else

namespace quorvel::lm::kernels::detail {
bool avx2Permutes(const WeightMatrix&) {
    return false;
}
bool matVecRowsAvx2(const WeightMatrix&, const PreparedInput&, float*, int, int) {
    return false;
}
void int8RowsAvx2(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    int8RowsScalar(w, in, y, r0, r1);
}
void packedRowsAvx2(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    int8RowsScalar(w, in, y, r0, r1);
}
void rowsAvx2(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1) {
    rowsScalar(w, in, y, ldy, r0, r1);
}
void quantizeBlocksAvx2(const float* x, int blocks, float* steps, std::int8_t* quantized) {
    quantizeBlocksScalar(x, blocks, steps, quantized);
}
void splitBlocksAvx2(const float* x, int blocks, float* units, std::int8_t* const (&planes)[kPlanes]) {
    splitBlocksScalar(x, blocks, units, planes);
}
void expandCodes4Avx2(const std::uint8_t* codes, float scale, float bias, int count, float* out) {
    expandCodesScalar(codes, 4, scale, bias, count, out);
}
void expandCodes8Avx2(const std::uint8_t* codes, float scale, float bias, int count, float* out) {
    expandCodesScalar(codes, 8, scale, bias, count, out);
}
} // namespace quorvel::lm::kernels::detail

#endif
