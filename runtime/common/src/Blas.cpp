#include "quorvel/runtime/Blas.h"

#include <cblas.h>

namespace quorvel::runtime::blas {

void setThreads(int threads) {
    openblas_set_num_threads(threads < 1 ? 1 : threads);
}

int threads() {
    return openblas_get_num_threads();
}

void gemmTransB(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc,
                float beta) {
    if (m <= 0 || n <= 0) return;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a, lda, b, ldb, beta, c, ldc);
}

void gemm(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc,
          float beta) {
    if (m <= 0 || n <= 0) return;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a, lda, b, ldb, beta, c, ldc);
}

void gemv(int m, int n, const float* a, int lda, const float* x, float* y, float beta) {
    if (m <= 0) return;
    if (n <= 0) { // BLAS leaves y alone for an empty product; keep the beta·y the caller asked for
        for (int i = 0; i < m; ++i)
            y[i] = beta == 0.0f ? 0.0f : beta * y[i];
        return;
    }
    cblas_sgemv(CblasRowMajor, CblasNoTrans, m, n, 1.0f, a, lda, x, 1, beta, y, 1);
}

} // namespace quorvel::runtime::blas
