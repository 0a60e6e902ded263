#include "FloatGemm.h"

#include <algorithm>
#include <cstddef>
#include <immintrin.h>

#include "VectorKernels.h"
#include "quorvel/runtime/Blas.h"

// GCC 12's AVX-512 headers start many float intrinsics from a deliberately undefined vector, which
// its own uninitialised-value warnings then report at every use; nothing here reads one.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quorvel::asr {

namespace {
constexpr int kRows = 6;
} // namespace

namespace avx2 {

namespace {

// Six rows of c against 16 columns: 12 sums, two vectors of b and one broadcast of a, 15 of the 16
// vector registers. Rows past m read row 0 again and are not stored; columns past n are masked.
__attribute__((target("avx2,fma"))) void tile(int rows, int k, const float* a, int lda, const float* b,
                                              int ldb, const __m256i (&mask)[2], float* c, int ldc) {
    const float* p[kRows];
    for (int r = 0; r < kRows; ++r)
        p[r] = a + (r < rows ? std::size_t(r) * std::size_t(lda) : 0);
    __m256 s[kRows][2];
    for (auto& row : s)
        row[0] = row[1] = _mm256_setzero_ps();
    for (int i = 0; i < k; ++i, b += ldb) {
        const __m256 b0 = _mm256_maskload_ps(b, mask[0]), b1 = _mm256_maskload_ps(b + 8, mask[1]);
#pragma GCC unroll 6
        for (int r = 0; r < kRows; ++r) {
            const __m256 x = _mm256_broadcast_ss(p[r] + i);
            s[r][0] = _mm256_fmadd_ps(x, b0, s[r][0]);
            s[r][1] = _mm256_fmadd_ps(x, b1, s[r][1]);
        }
    }
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < 2; ++j)
            _mm256_maskstore_ps(c + std::size_t(r) * std::size_t(ldc) + j * 8, mask[j], s[r][j]);
}

} // namespace

__attribute__((target("avx2,fma"))) void gemmFloat(int m, int n, int k, const float* a, int lda,
                                                   const float* b, int ldb, float* c, int ldc) {
    for (int n0 = 0; n0 < n; n0 += 16) {
        __m256i mask[2];
        for (int j = 0; j < 2; ++j) {
            const int left = std::clamp(n - n0 - j * 8, 0, 8);
            mask[j] = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        }
        for (int m0 = 0; m0 < m; m0 += kRows)
            tile(std::min(kRows, m - m0), k, a + std::size_t(m0) * std::size_t(lda), lda, b + n0, ldb, mask,
                 c + std::size_t(m0) * std::size_t(ldc) + n0, ldc);
    }
}

} // namespace avx2

namespace avx512 {

namespace {

// Six rows of c against 64 columns: 24 sums in registers, four vectors of b and one broadcast of
// a per step of k. The sums are named variables (an array of them GCC kept on the stack). Rows
// past m read row 0 again and are not stored; columns past n are masked.
__attribute__((target("avx512f,fma"))) void tile(int rows, int k, const float* a, int lda, const float* b,
                                                 int ldb, const __mmask16 (&mask)[4], float* c, int ldc) {
    const float* p[kRows];
    for (int r = 0; r < kRows; ++r)
        p[r] = a + (r < rows ? std::size_t(r) * std::size_t(lda) : 0);
    const float *p0 = p[0], *p1 = p[1], *p2 = p[2], *p3 = p[3], *p4 = p[4], *p5 = p[5];
#define QV_SUMS(r)                                                                                           \
    __m512 s##r##0 = _mm512_setzero_ps(), s##r##1 = s##r##0, s##r##2 = s##r##0, s##r##3 = s##r##0;
    // clang-format off
    QV_SUMS(0) QV_SUMS(1) QV_SUMS(2) QV_SUMS(3) QV_SUMS(4) QV_SUMS(5)
    // clang-format on
#undef QV_SUMS
        for (int i = 0; i < k; ++i, b += ldb) {
        const __m512 b0 = _mm512_maskz_loadu_ps(mask[0], b), b1 = _mm512_maskz_loadu_ps(mask[1], b + 16);
        const __m512 b2 = _mm512_maskz_loadu_ps(mask[2], b + 32), b3 = _mm512_maskz_loadu_ps(mask[3], b + 48);
#define QV_ROW(r)                                                                                            \
    {                                                                                                        \
        const __m512 x = _mm512_set1_ps(p##r[i]);                                                            \
        s##r##0 = _mm512_fmadd_ps(x, b0, s##r##0);                                                           \
        s##r##1 = _mm512_fmadd_ps(x, b1, s##r##1);                                                           \
        s##r##2 = _mm512_fmadd_ps(x, b2, s##r##2);                                                           \
        s##r##3 = _mm512_fmadd_ps(x, b3, s##r##3);                                                           \
    }
        QV_ROW(0) QV_ROW(1) QV_ROW(2) QV_ROW(3) QV_ROW(4) QV_ROW(5)
#undef QV_ROW
    }
    const __m512 sums[kRows][4] = {{s00, s01, s02, s03}, {s10, s11, s12, s13}, {s20, s21, s22, s23},
                                   {s30, s31, s32, s33}, {s40, s41, s42, s43}, {s50, s51, s52, s53}};
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < 4; ++j)
            _mm512_mask_storeu_ps(c + std::size_t(r) * std::size_t(ldc) + j * 16, mask[j], sums[r][j]);
}

} // namespace

void gemmFloat(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc) {
    // Column blocks outside: a block of b (k × 64) stays in cache while the rows of a go past it.
    for (int n0 = 0; n0 < n; n0 += 64) {
        __mmask16 mask[4];
        for (int j = 0; j < 4; ++j) {
            const int left = n - n0 - j * 16;
            mask[j] = left >= 16 ? __mmask16(0xFFFF) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
        }
        for (int m0 = 0; m0 < m; m0 += kRows)
            tile(std::min(kRows, m - m0), k, a + std::size_t(m0) * std::size_t(lda), lda, b + n0, ldb, mask,
                 c + std::size_t(m0) * std::size_t(ldc) + n0, ldc);
    }
}

} // namespace avx512

void gemmFloat(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    if (vectorKernelsUseAvx512())
        avx512::gemmFloat(m, n, k, a, lda, b, ldb, c, ldc);
    else if (vectorKernelsUseAvx2())
        avx2::gemmFloat(m, n, k, a, lda, b, ldb, c, ldc);
    else
        runtime::blas::gemm(m, n, k, a, lda, b, ldb, c, ldc);
}

} // namespace quorvel::asr
