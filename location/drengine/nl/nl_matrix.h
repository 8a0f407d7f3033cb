/*
 * Small-matrix numerics of the navigation library.  Symmetric matrices and
 * U-D factors are packed as the upper triangle by columns: element (i, j),
 * i <= j, at index j(j+1)/2 + i; in U-D form the diagonal positions hold D
 * and the positions above them hold the unit upper triangular U.
 */
#ifndef LOCATION_DRENGINE_NL_NL_MATRIX_H
#define LOCATION_DRENGINE_NL_NL_MATRIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NL_PACK(i, j) ((j) * ((j) + 1) / 2 + (i))

/* P <- P + c v v^T on U-D factors (Agee-Turner with Bierman's switch).  v is
 * scratch.  0 done, -1 done with a zeroed column, j > 0 negative diagonal in
 * 1-based column j, -2 for c <= 0. */
int32_t NL_Rank1(float *ud, int16_t n, float c, float *v);
void NL_UD2Cov(const float *ud, float *p, int32_t n);
void NL_UD2Diag(const float *ud, int32_t n, float *diag, float *p23);
/* In-place inverse of a packed symmetric positive-definite matrix (Cholesky);
 * 0 done, 1 refused. */
int32_t NL_Invert_Matrix(float *a, int32_t n);
void NL_SquareMatrixToLowerTri(const float m[4][4], float packed[10]);
void NL_LowerTriToSquareMatrix(const float packed[10], float m[4][4]);
/* pinv = (H^T W H)^-1 H^T W for m <= 32 rows; 0 done, 1 singular. */
int32_t NL_LOSPseudoInverse(const float (*h)[4], float pinv[4][32], const float *w, int32_t m);
void NL_ApplyPINV(const float pinv[4][32], const float (*h)[4], int32_t m, const float *z, float x[4], float *r);
float NL_MaxVectorValueDeviant(const float *x, int32_t m, int32_t *index, float *dev);
/* Adds one weighted design row: withClock 1 -> h = (1, -v), 0 -> (0, -v). */
void NL_atam(int32_t withClock, const double h[3], float w, float acc[10]);
/* One pseudorange of a range-consistency fit: its line of sight towards the
 * receiver's move (north, east, down), its system's clock column (0 to 3),
 * its residual at the position judged (m) and its weight (1 / m^2). */
typedef struct {
    double h[3];
    int32_t sys;
    double r, w;
} NL_RangeRow_t;
/* Weighted least-squares fix of (north, east, down, a receiver clock per
 * system) from the rows but `skip` (-1: none), about the position the
 * residuals are taken at: the lower bound on that position's horizontal
 * error the ranges give.  It is the fix's horizontal distance less twice
 * its sigma (the sigma the ranges' scatter gives, at most the one of their
 * weights), and at least that sigma scaled by the scatter when the ranges
 * scatter more than their weights allow.  1 with `bound` set; 0 when the
 * ranges are too few to judge (fewer than six, or fewer than two more than
 * the unknowns) or their geometry is singular. */
int32_t NL_RangeFitHorizBound(const NL_RangeRow_t *g, int32_t n, int32_t skip, double *bound);
int32_t NL_Math_Cov_To_Eig(const double c[3], double angle[2], double eig[2]);
void NL_Math_Sort(int32_t m, double *x, int32_t descending);
void NL_Math_IQR_Rule(int32_t m, const double *x, double q[3]);
float NL_vDotDir_F(const float *a, const float *b, int32_t m, int32_t strideA, int32_t strideB);
float DotF_v2(const float *a, const float *b, int32_t m, int32_t dirA, int32_t dirB);
void NL_VectorMathF(const float *a, const float *b, int32_t m, float *out, int32_t bIsVector, uint32_t op);
void v3Sub_F(const float a[3], const float b[3], float out[3]);
void NL_VectorFilter2(const float *x, float *y, const float *b, const float *a, float gain, const float *init,
                      int32_t m, int32_t k, int32_t direction);

#ifdef __cplusplus
}
#endif

#endif
