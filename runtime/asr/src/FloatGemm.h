#pragma once
// A single-threaded float matrix product for the encoder's attention and subsampling, run inside
// the pool's jobs. The packaged BLAS picks its AVX2 kernels on processors it does not know, half
// the width AVX-512 offers; this AVX-512 kernel is used where the processor has it, an AVX2 twin
// (without BLAS's calls and packing, which cost more than they save on these small products) where it
// has AVX2, BLAS at the scalar level.
namespace quorvel::asr {

// c[m×n] = a[m×k]·b[k×n], all row-major with the given leading dimensions.
void gemmFloat(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc);

namespace avx2 {
void gemmFloat(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc);
}
namespace avx512 {
void gemmFloat(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc);
}

} // namespace quorvel::asr
