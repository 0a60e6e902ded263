// The int8 affine kernel on AVX-VNNI (256-bit `vpdpbusd` without AVX-512), for CPUs that have it.
#include "Kernels.h"
#include "PackedRows.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Functions marked with this may use AVX2, FMA, F16C and AVX-VNNI whatever the rest of the file is
// built for, so they may run only on a CPU that has all four. It stands before the includes, so
// that the macro already exists when the row templates are read.
#define QV_INT8_TARGET __attribute__((target("avx2,fma,f16c,avxvnni")))
#include "Int8Rows256.h"
#include "PackedRows256.h"

namespace quorvel::lm::kernels::detail {

namespace {
struct VnniDot {
    static constexpr int kRowsAtOnce = 5;
    QV_INT8_TARGET static __m256i add(__m256i acc, __m256i codes, __m256i x) {
        return _mm256_dpbusd_avx_epi32(acc, codes, x);
    }
    // The second sum takes the first as its accumulator, so the two run one after the other. Codes
    // are unsigned bytes and x signed ones; each 32-bit lane gains four products per step.
    QV_INT8_TARGET static __m256i add2(__m256i acc, __m256i codes, __m256i x, __m256i codes2, __m256i x2) {
        return add(add(acc, codes, x), codes2, x2);
    }
    // Full byte codes need no other path: the products are summed in 32 bits without saturation,
    // and 2 · 255 · 127 = 64770 would already be too much for a signed 16-bit pair.
    QV_INT8_TARGET static __m256i addBytes(__m256i acc, __m256i codes, __m256i x) {
        return add(acc, codes, x);
    }
};
} // namespace

void int8RowsAvxVnni(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    int8Rows256<VnniDot>(w, in, y, r0, r1);
}

void packedRowsAvxVnni(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    packedRows256<VnniDot>(w, in, y, r0, r1);
}

void rowsAvxVnni(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1) {
    rows256<VnniDot>(w, in, y, ldy, r0, r1);
}

} // namespace quorvel::lm::kernels::detail

#else

namespace quorvel::lm::kernels::detail {
void int8RowsAvxVnni(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    int8RowsScalar(w, in, y, r0, r1);
}
void packedRowsAvxVnni(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    int8RowsScalar(w, in, y, r0, r1);
}
void rowsAvxVnni(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1) {
    rowsScalar(w, in, y, ldy, r0, r1);
}
} // namespace quorvel::lm::kernels::detail

#endif
