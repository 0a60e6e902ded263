#include "Int8Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

// GCC 12's AVX-512 headers start many float intrinsics from a deliberately undefined vector, which
// its own uninitialised-value warnings then report at every use; nothing here reads one.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quorvel::asr {

namespace {

constexpr int kLanes = 64;

std::int32_t load4(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Six activation rows against the 64 lanes of a panel: 24 sums, four weight vectors and one
// broadcast fill 29 of the 32 vector registers. The sums are named variables, not an array: GCC
// kept an array of them on the stack and every dot product waited on a store and a reload.
// Missing rows (rows < 6) read row 0 again and are not stored.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void vnniTile(const std::uint8_t* a,
                                                                     std::size_t stride, int rows,
                                                                     const std::int8_t* w, int groups,
                                                                     std::int32_t* acc) {
    const std::uint8_t* row[kRowBlock];
    for (int r = 0; r < kRowBlock; ++r)
        row[r] = a + (r < rows ? std::size_t(r) * stride : 0);
#define QV_SUMS(r)                                                                                           \
    __m512i s##r##0 = _mm512_setzero_si512(), s##r##1 = s##r##0, s##r##2 = s##r##0, s##r##3 = s##r##0;
    // clang-format off
    QV_SUMS(0) QV_SUMS(1) QV_SUMS(2) QV_SUMS(3) QV_SUMS(4) QV_SUMS(5)
    // clang-format on
#undef QV_SUMS
        const std::uint8_t *p0 = row[0],
                           *p1 = row[1], *p2 = row[2], *p3 = row[3], *p4 = row[4], *p5 = row[5];
    for (int g = 0; g < groups; ++g, w += kLanes * 4) {
        const __m512i w0 = _mm512_loadu_si512(w), w1 = _mm512_loadu_si512(w + 64);
        const __m512i w2 = _mm512_loadu_si512(w + 128), w3 = _mm512_loadu_si512(w + 192);
        const std::size_t at = std::size_t(g) * 4;
#define QV_ROW(r)                                                                                            \
    {                                                                                                        \
        const __m512i x = _mm512_set1_epi32(load4(p##r + at));                                               \
        s##r##0 = _mm512_dpbusd_epi32(s##r##0, x, w0);                                                       \
        s##r##1 = _mm512_dpbusd_epi32(s##r##1, x, w1);                                                       \
        s##r##2 = _mm512_dpbusd_epi32(s##r##2, x, w2);                                                       \
        s##r##3 = _mm512_dpbusd_epi32(s##r##3, x, w3);                                                       \
    }
        QV_ROW(0) QV_ROW(1) QV_ROW(2) QV_ROW(3) QV_ROW(4) QV_ROW(5)
#undef QV_ROW
    }
    const __m512i sums[kRowBlock][4] = {{s00, s01, s02, s03}, {s10, s11, s12, s13}, {s20, s21, s22, s23},
                                        {s30, s31, s32, s33}, {s40, s41, s42, s43}, {s50, s51, s52, s53}};
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < 4; ++j)
            _mm512_storeu_si512(acc + r * kLanes + j * 16, sums[r][j]);
}

} // namespace

void int8PanelScalar(const std::uint8_t* a, std::size_t stride, int rows, const std::int8_t* w, int groups,
                     std::int32_t* acc) {
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* x = a + std::size_t(r) * stride;
        std::int32_t* out = acc + r * kLanes;
        for (int l = 0; l < kLanes; ++l)
            out[l] = 0;
        for (int g = 0; g < groups; ++g) {
            const std::int8_t* wg = w + std::size_t(g) * kLanes * 4;
            for (int l = 0; l < kLanes; ++l)
                for (int k = 0; k < 4; ++k)
                    out[l] += std::int32_t(x[g * 4 + k]) * std::int32_t(wg[l * 4 + k]);
        }
    }
}

// Six activation rows against eight lanes at a time: `maddubs` multiplies unsigned by signed bytes but
// saturates pairs of products past 16 bits, so it takes |w| (at most 127) and the centred activation
// (a − 128, within ±127) with w's sign: a pair then sums to at most 2·127·127. Six sums, the lanes' |w|
// and one broadcast stay in registers; rows past `rows` read row 0 again and are not stored. The rows
// come centred (int8QuantiseRowAvx2's `centred`): taking the offset off here cost one instruction of
// five per product, for every panel of the matrix.
__attribute__((target("avx2"))) void int8PanelAvx2(const std::uint8_t* a, std::size_t stride, int rows,
                                                   const std::int8_t* w, int groups, std::int32_t* acc) {
    const std::uint8_t* p[kRowBlock];
    for (int r = 0; r < kRowBlock; ++r)
        p[r] = a + (r < rows ? std::size_t(r) * stride : 0);
    const __m256i ones = _mm256_set1_epi16(1);
    for (int lanes = 0; lanes < kLanes; lanes += 8) {
        __m256i sum[kRowBlock];
        for (auto& s : sum)
            s = _mm256_setzero_si256();
        const std::int8_t* wl = w + lanes * 4;
        for (int g = 0; g < groups; ++g) {
            const __m256i wv =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wl + std::size_t(g) * kLanes * 4));
            const __m256i magnitude = _mm256_abs_epi8(wv);
#pragma GCC unroll 6
            for (int r = 0; r < kRowBlock; ++r) {
                const __m256i x = _mm256_set1_epi32(load4(p[r] + std::size_t(g) * 4));
                const __m256i pairs = _mm256_maddubs_epi16(magnitude, _mm256_sign_epi8(x, wv));
                sum[r] = _mm256_add_epi32(sum[r], _mm256_madd_epi16(pairs, ones));
            }
        }
        for (int r = 0; r < rows; ++r)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + r * kLanes + lanes), sum[r]);
    }
}

// The VNNI tile at half the width: six rows against sixteen lanes, twelve sums, two weight vectors
// and one broadcast in 15 of the 16 vector registers, the panel's four quarters one after another. As
// in the AVX-512 tile the sums are named variables: as an array, GCC copied them through the stack
// at every step (a take then transcribed a third slower at this level).
__attribute__((target("avx2,avxvnni"))) void int8PanelAvxVnni(const std::uint8_t* a, std::size_t stride,
                                                              int rows, const std::int8_t* w, int groups,
                                                              std::int32_t* acc) {
    const std::uint8_t* row[kRowBlock];
    for (int r = 0; r < kRowBlock; ++r)
        row[r] = a + (r < rows ? std::size_t(r) * stride : 0);
    const std::uint8_t *p0 = row[0], *p1 = row[1], *p2 = row[2], *p3 = row[3], *p4 = row[4], *p5 = row[5];
    for (int lanes = 0; lanes < kLanes; lanes += 16) {
#define QV_SUMS(r) __m256i s##r##0 = _mm256_setzero_si256(), s##r##1 = s##r##0;
        // clang-format off
        QV_SUMS(0) QV_SUMS(1) QV_SUMS(2) QV_SUMS(3) QV_SUMS(4) QV_SUMS(5)
        // clang-format on
#undef QV_SUMS
            const std::int8_t* wl = w + lanes * 4;
        for (int g = 0; g < groups; ++g) {
            const std::int8_t* wg = wl + std::size_t(g) * kLanes * 4;
            const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wg));
            const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wg + 32));
            const std::size_t at = std::size_t(g) * 4;
#define QV_ROW(r)                                                                                            \
    {                                                                                                        \
        const __m256i x = _mm256_set1_epi32(load4(p##r + at));                                               \
        s##r##0 = _mm256_dpbusd_avx_epi32(s##r##0, x, w0);                                                   \
        s##r##1 = _mm256_dpbusd_avx_epi32(s##r##1, x, w1);                                                   \
    }
            QV_ROW(0) QV_ROW(1) QV_ROW(2) QV_ROW(3) QV_ROW(4) QV_ROW(5)
#undef QV_ROW
        }
        const __m256i sums[kRowBlock][2] = {{s00, s01}, {s10, s11}, {s20, s21},
                                            {s30, s31}, {s40, s41}, {s50, s51}};
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < 2; ++j)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + r * kLanes + lanes + 8 * j), sums[r][j]);
    }
}

float int8QuantiseRowScalar(const float* x, int n, std::uint8_t* q) {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    const float scale = peak > 0.0f ? peak / 127.0f : 1.0f;
    const float inverse = 1.0f / scale;
    // Rounds half up (truncating a positive value): the vector version truncates the same way.
    for (int i = 0; i < n; ++i)
        q[i] = std::uint8_t(int(std::clamp(x[i] * inverse, -127.0f, 127.0f) + 128.5f));
    return scale;
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) float int8QuantiseRowAvx512(const float* x, int n,
                                                                                 std::uint8_t* q) {
    __m512 peakv = _mm512_setzero_ps();
    int i = 0;
    for (; i + 16 <= n; i += 16)
        peakv = _mm512_max_ps(peakv, _mm512_abs_ps(_mm512_loadu_ps(x + i)));
    if (i < n) {
        const __mmask16 tail = __mmask16((1u << (n - i)) - 1);
        peakv = _mm512_max_ps(peakv, _mm512_abs_ps(_mm512_maskz_loadu_ps(tail, x + i)));
    }
    const float peak = _mm512_reduce_max_ps(peakv);
    const float scale = peak > 0.0f ? peak / 127.0f : 1.0f;
    const __m512 inverse = _mm512_set1_ps(1.0f / scale);
    const __m512 low = _mm512_set1_ps(-127.0f), high = _mm512_set1_ps(127.0f), half = _mm512_set1_ps(128.5f);
    for (i = 0; i < n; i += 16) {
        const __mmask16 m = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
        // The round-mode forms keep the compiler from fusing the multiply and add into one
        // rounding step, which the scalar version does not have.
        const __m512 v =
            _mm512_mul_round_ps(_mm512_maskz_loadu_ps(m, x + i), inverse, _MM_FROUND_CUR_DIRECTION);
        const __m512 c =
            _mm512_add_round_ps(_mm512_min_ps(_mm512_max_ps(v, low), high), half, _MM_FROUND_CUR_DIRECTION);
        const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(c));
        // A masked byte store is slow on some processors: only the tail takes one.
        if (m == 0xFFFF)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), bytes);
        else
            _mm_mask_storeu_epi8(q + i, m, bytes);
    }
    return scale;
}

__attribute__((target("avx2"))) float int8QuantiseRowAvx2(const float* x, int n, std::uint8_t* q,
                                                          bool centred) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 peakv = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
        peakv =
            _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i), magnitude), peakv); // a NaN keeps the peak
    float lanes[8];
    _mm256_storeu_ps(lanes, peakv);
    float peak = 0.0f;
    for (const float lane : lanes)
        peak = std::max(peak, lane);
    for (; i < n; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    const float scale = peak > 0.0f ? peak / 127.0f : 1.0f;
    const float inverse = 1.0f / scale;
    const __m256 inverses = _mm256_set1_ps(inverse), low = _mm256_set1_ps(-127.0f),
                 high = _mm256_set1_ps(127.0f), half = _mm256_set1_ps(128.5f);
    // a − 128 as a signed byte is a with its top bit flipped.
    const std::uint8_t flip8 = centred ? 0x80 : 0;
    const __m256i flip = _mm256_set1_epi8(char(flip8));
    // The multiply and the add stay apart (this file is built without contraction), as in the scalar loop.
    for (i = 0; i + 32 <= n; i += 32) {
        __m256i codes[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(x + i + 8 * k), inverses);
            codes[k] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, low), high), half));
        }
        // Packing works within 128-bit halves: the permute puts the bytes back in order.
        const __m256i words = _mm256_packus_epi32(codes[0], codes[1]),
                      words2 = _mm256_packus_epi32(codes[2], codes[3]);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words2),
                                                          _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + i), _mm256_xor_si256(bytes, flip));
    }
    for (; i < n; ++i)
        q[i] = std::uint8_t(int(std::clamp(x[i] * inverse, -127.0f, 127.0f) + 128.5f)) ^ flip8;
    return scale;
}

void int8StorePanelScalar(const std::int32_t* acc, int rows, const Int8PanelOutput& out) {
    for (int r = 0; r < rows; ++r) {
        float* y = out.y + std::size_t(r) * out.ldy;
        for (int l = 0; l < out.lanes; ++l)
            y[l] = out.rowScale[r] * out.laneScale[l] * float(acc[r * kLanes + l] - out.offset[l]) +
                   (out.bias ? out.bias[l] : 0.0f);
    }
}

__attribute__((target("avx2"))) void int8StorePanelAvx2(const std::int32_t* acc, int rows,
                                                        const Int8PanelOutput& out) {
    const int whole = out.lanes / 8 * 8;
    for (int r = 0; r < rows; ++r) {
        float* y = out.y + std::size_t(r) * out.ldy;
        const __m256 rowScale = _mm256_set1_ps(out.rowScale[r]);
        for (int l = 0; l < whole; l += 8) {
            const __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + r * kLanes + l));
            const __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out.offset + l));
            const __m256 dot = _mm256_cvtepi32_ps(_mm256_sub_epi32(sum, offset));
            const __m256 s = _mm256_mul_ps(rowScale, _mm256_loadu_ps(out.laneScale + l));
            const __m256 bias = out.bias ? _mm256_loadu_ps(out.bias + l) : _mm256_setzero_ps();
            _mm256_storeu_ps(y + l, _mm256_add_ps(_mm256_mul_ps(s, dot), bias));
        }
        for (int l = whole; l < out.lanes; ++l)
            y[l] = out.rowScale[r] * out.laneScale[l] * float(acc[r * kLanes + l] - out.offset[l]) +
                   (out.bias ? out.bias[l] : 0.0f);
    }
}

__attribute__((target("avx512f"))) void int8StorePanelAvx512(const std::int32_t* acc, int rows,
                                                             const Int8PanelOutput& out) {
    for (int j = 0; j < kLanes / 16 && j * 16 < out.lanes; ++j) {
        const int left = out.lanes - j * 16;
        const __mmask16 m = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
        const __m512 laneScale = _mm512_maskz_loadu_ps(m, out.laneScale + j * 16);
        const __m512i offset = _mm512_maskz_loadu_epi32(m, out.offset + j * 16);
        const __m512 bias = out.bias ? _mm512_maskz_loadu_ps(m, out.bias + j * 16) : _mm512_setzero_ps();
        for (int r = 0; r < rows; ++r) {
            const __m512 dot =
                _mm512_cvtepi32_ps(_mm512_sub_epi32(_mm512_loadu_si512(acc + r * kLanes + j * 16), offset));
            const __m512 s =
                _mm512_mul_round_ps(_mm512_set1_ps(out.rowScale[r]), laneScale, _MM_FROUND_CUR_DIRECTION);
            const __m512 v = _mm512_add_round_ps(_mm512_mul_round_ps(s, dot, _MM_FROUND_CUR_DIRECTION), bias,
                                                 _MM_FROUND_CUR_DIRECTION);
            _mm512_mask_storeu_ps(out.y + std::size_t(r) * out.ldy + j * 16, m, v);
        }
    }
}

void int8PanelVnni(const std::uint8_t* a, std::size_t stride, int rows, const std::int8_t* w, int groups,
                   std::int32_t* acc) {
    vnniTile(a, stride, rows, w, groups, acc);
}

} // namespace quorvel::asr
