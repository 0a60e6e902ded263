#pragma once
// The few BLAS operations our models use, row-major, on OpenBLAS. Only this header's source
// includes cblas, so the BLAS in use can change in one place.
#include <cstddef>

namespace quorvel::runtime::blas {

// Caps OpenBLAS's own threads; our thread pool and BLAS would otherwise oversubscribe the cores.
void setThreads(int threads);
int threads();

// C[m×n] = A[m×k] · B[n×k]ᵀ + beta·C: activations times a weight matrix stored [out, in].
void gemmTransB(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc,
                float beta = 0.0f);
// C[m×n] = A[m×k] · B[k×n] + beta·C.
void gemm(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc,
          float beta = 0.0f);
// y[m] = A[m×n] · x[n] + beta·y: one activation row times a weight stored [out, in]. A one-row gemm
// would repack the whole matrix on every call.
void gemv(int m, int n, const float* a, int lda, const float* x, float* y, float beta = 0.0f);

} // namespace quorvel::runtime::blas
