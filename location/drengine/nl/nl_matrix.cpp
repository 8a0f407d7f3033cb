/*
 * Does the linear algebra for small symmetric matrices stored as packed triangles of n(n+1)/2
 * floats, along with vector, statistics and filter helpers. Covariances appear either as UD
 * factors, with D on the diagonal and the unit diagonal of U implied, or as plain triangles, and
 * NL_UD2Cov and NL_UD2Diag lead from the first form to the second. NL_LOSPseudoInverse builds on
 * NL_Invert_Matrix, and NL_ApplyPINV uses its result. Nothing is kept between calls; results go
 * into the caller's arrays, in some cases over the input.
 */
#include "location/drengine/nl/nl_matrix.h"

#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"

extern "C" {

// Adds c*v*v' to a matrix held as UD factors, working from the last column to the first; v is
// overwritten. With U=I, D=(1,1), c=1 and v=(1,1), column 1 gets d=2 and u=0.5, c drops to 0.5 and
// ud[0] becomes 1.5, which are the factors of [[2,1],[1,2]]. Returns 0, -1 if a column was zeroed,
// -2 for c not positive, or j + 1 for a negative pivot, by when later columns are already changed.
int32_t NL_Rank1(float *ud, int16_t n, float c, float *v) {
    if (c <= 0.0f) return -2;
    int32_t zeroed = 0;
    for (int32_t j = n - 1; j >= 1; --j) {
        const int32_t dj = NL_PACK(j, j);
        const float d = ud[dj] + c * v[j] * v[j];
        // A vanishing pivot would blow up the divisions below, so its column is cleared and c
        // passes unchanged to the next one.
        if (d <= 1e-38f) {
            if (d < 0.0f) return j + 1;
            for (int32_t i = 0; i < j; ++i) ud[NL_PACK(i, j)] = 0.0f;
            ud[dj] = 0.0f;
            zeroed = 1;
            continue;
        }
        const float b = ud[dj] / d;
        const float k = c * v[j] / d;
        ud[dj] = d;
        c *= b;
        for (int32_t i = 0; i < j; ++i) {
            float &u = ud[NL_PACK(i, j)];
            // Both branches compute the same u, since 1 - k*v[j] equals b. For b under 1/16 the
            // first form would subtract nearly equal numbers, so the second multiplies by b
            // directly.
            if (b >= 0.0625f) {
                v[i] -= v[j] * u;
                u += k * v[i];
            } else {
                const float vi = v[i];
                const float uij = u;
                u = b * u + k * vi;
                v[i] = vi - v[j] * uij;
            }
        }
    }
    if (n >= 1) ud[0] += c * v[0] * v[0];
    return zeroed ? -1 : 0;
}

// Expands the factors: P(i,j) is the sum over k >= j of U(i,k)*U(j,k)*D(k), summed in double. p is
// cleared first, so it must not overlap ud.
void NL_UD2Cov(const float *ud, float *p, int32_t n) {
    memset(p, 0, sizeof(float) * static_cast<size_t>(n * (n + 1) / 2));
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i; j < n; ++j) {
            double s = 0.0;
            if (i == j) {
                s = ud[NL_PACK(i, i)];
                for (int32_t k = i + 1; k < n; ++k) s += static_cast<double>(ud[NL_PACK(i, k)]) * ud[NL_PACK(i, k)] * ud[NL_PACK(k, k)];
            } else {
                // The term k = j has U(j,j) = 1, which is not stored, so D(j) stands there alone.
                s = static_cast<double>(ud[NL_PACK(i, j)]) * ud[NL_PACK(j, j)];
                for (int32_t k = j + 1; k < n; ++k)
                    s += static_cast<double>(ud[NL_PACK(i, k)]) * ud[NL_PACK(j, k)] * ud[NL_PACK(k, k)];
            }
            p[NL_PACK(i, j)] = static_cast<float>(s);
        }
    }
}

// Gives the variances without building the whole covariance, and on request the covariance of
// elements 2 and 3. p23 may be null; with n below 4 it is set to 0.
void NL_UD2Diag(const float *ud, int32_t n, float *diag, float *p23) {
    for (int32_t i = 0; i < n; ++i) {
        double s = ud[NL_PACK(i, i)];
        for (int32_t k = i + 1; k < n; ++k) {
            double u = ud[NL_PACK(i, k)];
            if (fabs(u) < 1e-15) u = 1e-15;
            s += u * u * ud[NL_PACK(k, k)];
        }
        diag[i] = static_cast<float>(s);
    }
    if (p23) {
        *p23 = 0.0f;
        if (n >= 4) {
            double s = static_cast<double>(ud[NL_PACK(2, 3)]) * ud[NL_PACK(3, 3)];
            for (int32_t k = 4; k < n; ++k) s += static_cast<double>(ud[NL_PACK(2, k)]) * ud[NL_PACK(3, k)] * ud[NL_PACK(k, k)];
            *p23 = static_cast<float>(s);
        }
    }
}

// Inverts a symmetric positive definite matrix in place by Cholesky factorisation, inversion of L
// and a final product. [[4,2],[2,5]] has L = (2; 1, 2) and gives 0.3125, -0.125 and 0.25. Returns
// 1 if a pivot is negative or too small; after the first loop a is then left partly overwritten.
int32_t NL_Invert_Matrix(float *a, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const float d = a[NL_PACK(i, i)];
        if (d < 0.0f || fabsf(d) < 1e-24f) return 1;
    }
    /* L(p, l) for p >= l is stored at packed (l, p). */
    for (int32_t l = 0; l < n; ++l) {
        double r = a[NL_PACK(l, l)];
        // The part of the pivot explained by the finished columns is subtracted; a negative rest
        // means the matrix is not positive definite.
        for (int32_t m = 0; m < l; ++m) r -= static_cast<double>(a[NL_PACK(m, l)]) * a[NL_PACK(m, l)];
        if (r < 0.0) return 1;
        const double lll = sqrt(r);
        if (fabs(lll) < 1e-24) return 1;
        a[NL_PACK(l, l)] = static_cast<float>(lll);
        for (int32_t p = l + 1; p < n; ++p) {
            double s = a[NL_PACK(l, p)];
            for (int32_t m = 0; m < l; ++m) s -= static_cast<double>(a[NL_PACK(m, p)]) * a[NL_PACK(m, l)];
            a[NL_PACK(l, p)] = static_cast<float>(s / lll);
        }
    }
    /* Invert L in place (lower triangular). */
    for (int32_t m = 0; m < n; ++m) {
        const float lmm = a[NL_PACK(m, m)];
        if (fabsf(lmm) < 1e-24f) return 1;
        a[NL_PACK(m, m)] = 1.0f / lmm;
    }
    for (int32_t m = 0; m < n; ++m) {
        for (int32_t e = m + 1; e < n; ++e) {
            // The diagonal already holds reciprocals, so the reciprocal is taken again to get
            // L(e,e) back.
            const float lee = 1.0f / a[NL_PACK(e, e)]; /* original L(e,e) */
            if (fabsf(lee) < 1e-24f) return 1;
            // The order of the loops matters: entries (m,t) with t < e are already inverted, while
            // (t,e) with t > m still belong to L.
            double s = static_cast<double>(a[NL_PACK(m, e)]) * a[NL_PACK(m, m)];
            for (int32_t t = m + 1; t < e; ++t) s += static_cast<double>(a[NL_PACK(t, e)]) * a[NL_PACK(m, t)];
            a[NL_PACK(m, e)] = static_cast<float>(-s / lee);
        }
    }
    /* A^-1 = L^-T L^-1 ; element (i, j) = sum_{k >= max(i,j)} Linv(k,i) Linv(k,j). */
    float out[153];
    // out has room for 153 = 17*18/2 elements, which limits n to 17.
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i <= j; ++i) {
            double s = 0.0;
            for (int32_t k = j; k < n; ++k) s += static_cast<double>(a[NL_PACK(i, k)]) * a[NL_PACK(j, k)];
            out[NL_PACK(i, j)] = static_cast<float>(s);
        }
    }
    memcpy(a, out, sizeof(float) * static_cast<size_t>(n * (n + 1) / 2));
    return 0;
}

// Reads the elements with i <= j, so m is expected to be symmetric; the other half is ignored.
void NL_SquareMatrixToLowerTri(const float m[4][4], float packed[10]) {
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i <= j; ++i) packed[NL_PACK(i, j)] = m[i][j];
}

void NL_LowerTriToSquareMatrix(const float packed[10], float m[4][4]) {
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i <= j; ++i) m[i][j] = m[j][i] = packed[NL_PACK(i, j)];
}

// Forms (H'WH)^-1 H'W for m rows of four columns. Returns 1 for m outside 1 to 32 or a normal
// matrix that cannot be inverted, with pinv untouched. Columns from m to 31 are set to zero, so
// the whole array is defined on success.
int32_t NL_LOSPseudoInverse(const float (*h)[4], float pinv[4][32], const float *w, int32_t m) {
    if (m < 1 || m > 32) return 1;
    float mm[4][4] = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int r = 0; r < m; ++r) s += static_cast<double>(h[r][i]) * w[r] * h[r][j];
            mm[i][j] = static_cast<float>(s);
        }
    float packed[10];
    NL_SquareMatrixToLowerTri(mm, packed);
    if (NL_Invert_Matrix(packed, 4) != 0) return 1;
    NL_LowerTriToSquareMatrix(packed, mm);
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 32; ++r) {
            double s = 0.0;
            if (r < m)
                for (int k = 0; k < 4; ++k) s += static_cast<double>(mm[i][k]) * w[r] * h[r][k];
            pinv[i][r] = static_cast<float>(s);
        }
    return 0;
}

// x is the fitted solution and r the residual as fitted minus measured, H*x - z. Code that uses
// the sign of r must follow this order.
void NL_ApplyPINV(const float pinv[4][32], const float (*h)[4], int32_t m, const float *z, float x[4], float *r) {
    for (int i = 0; i < 4; ++i) {
        double s = 0.0;
        for (int k = 0; k < m; ++k) s += static_cast<double>(pinv[i][k]) * z[k];
        x[i] = static_cast<float>(s);
    }
    for (int k = 0; k < m; ++k) r[k] = h[k][0] * x[0] + h[k][1] * x[1] + h[k][2] * x[2] + h[k][3] * x[3] - z[k];
}

// Returns the mean and reports the element farthest from it; the first one wins a tie. The mean
// includes the outlier itself: 1, 2, 9 has mean 4, index 2 and deviation 5. With fewer than two
// elements there is nothing to compare and the index is -1.
float NL_MaxVectorValueDeviant(const float *x, int32_t m, int32_t *index, float *dev) {
    if (m <= 1) {
        *index = -1;
        *dev = 0.0f;
        return m == 1 ? x[0] : 0.0f;
    }
    float mean = 0.0f;
    for (int32_t i = 0; i < m; ++i) mean += x[i];
    mean /= static_cast<float>(m);
    *index = 0;
    *dev = fabsf(x[0] - mean);
    for (int32_t i = 1; i < m; ++i) {
        if (fabsf(x[i] - mean) > *dev) {
            *dev = fabsf(x[i] - mean);
            *index = i;
        }
    }
    return mean;
}

// Adds one weighted row to a packed 4x4 normal matrix, clock first and then the negated direction.
// acc accumulates over calls, so the caller has to zero it before the first row. Without the
// clock, the elements of row 0 stay as they were.
void NL_atam(int32_t withClock, const double h[3], float w, float acc[10]) {
    const double hh[4] = {withClock ? 1.0 : 0.0, -h[0], -h[1], -h[2]};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i <= j; ++i) {
            if (!withClock && (i == 0)) continue;
            acc[NL_PACK(i, j)] += static_cast<float>(w * hh[i] * hh[j]);
        }
}

// Fits a position offset plus one bias per system present and derives a bound on the horizontal
// offset from it. skip names a row to leave out; an index outside the rows leaves none out.
// Returns 0 without writing bound if the data is too thin, singular or not finite.
int32_t NL_RangeFitHorizBound(const NL_RangeRow_t *g, int32_t n, int32_t skip, double *bound) {
    enum { kMaxCol = 7 };
    int col[4] = {-1, -1, -1, -1}, cols = 3, m = 0;
    for (int r = 0; r < n; ++r) {
        if (r == skip) continue;
        if (g[r].sys < 0 || g[r].sys > 3) return 0;
        // Bias columns are handed out in order of first appearance, so absent systems add no empty
        // column that would make the matrix singular.
        if (col[g[r].sys] < 0) col[g[r].sys] = cols++;
        ++m;
    }
    // At least two rows more than unknowns are needed: two systems mean 5 columns and 7 rows. This
    // also keeps the divisor m - cols at 2 or more.
    if (m < 6 || m < cols + 2) return 0;
    /* normal equations extended by the unit matrix, solved by Gauss-Jordan */
    double a[kMaxCol][2 * kMaxCol + 1] = {};
    for (int r = 0; r < n; ++r) {
        if (r == skip) continue;
        double row[kMaxCol] = {g[r].h[0], g[r].h[1], g[r].h[2]};
        row[col[g[r].sys]] = 1.0;
        for (int p = 0; p < cols; ++p) {
            for (int q = 0; q < cols; ++q) a[p][q] += g[r].w * row[p] * row[q];
            a[p][cols] += g[r].w * row[p] * g[r].r;
        }
    }
    // Column cols holds the right-hand side and the identity starts at cols + 1, so elimination
    // leaves the solution and the inverse side by side.
    for (int p = 0; p < cols; ++p) a[p][cols + 1 + p] = 1.0;
    const int width = 2 * cols + 1;
    for (int c = 0; c < cols; ++c) {
        int piv = c;
        for (int r = c + 1; r < cols; ++r)
            if (fabs(a[r][c]) > fabs(a[piv][c])) piv = r;
        // The negated comparison also stops on a NaN pivot.
        if (!(fabs(a[piv][c]) > 1e-9)) return 0;
        if (piv != c)
            for (int q = 0; q < width; ++q) {
                const double t = a[c][q];
                a[c][q] = a[piv][q];
                a[piv][q] = t;
            }
        const double inv = 1.0 / a[c][c];
        for (int q = 0; q < width; ++q) a[c][q] *= inv;
        for (int r = 0; r < cols; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int q = 0; q < width; ++q) a[r][q] -= f * a[c][q];
        }
    }
    double chi = 0.0;
    for (int r = 0; r < n; ++r) {
        if (r == skip) continue;
        double e = g[r].r - a[col[g[r].sys]][cols];
        for (int k = 0; k < 3; ++k) e -= g[r].h[k] * a[k][cols];
        chi += g[r].w * e * e;
    }
    const double offset = sqrt(a[0][cols] * a[0][cols] + a[1][cols] * a[1][cols]);
    // The first two diagonal elements of the inverse are the variances of the first two offset
    // components.
    const double sigma = sqrt(fmax(a[0][cols + 1] + a[1][cols + 2], 0.0));
    const double scale = sqrt(chi / (m - cols));
    // Subtracts up to two sigma from the offset. With offset 50, sigma 10 and scale 0.5 the bound
    // is 40. A poor fit with scale 4 gives 50 - 20 = 30, raised to 10*4 = 40. A small offset can
    // make the bound negative.
    double b = offset - 2.0 * sigma * fmin(scale, 1.0);
    if (scale > 1.0) b = fmax(b, sigma * scale);
    if (!isfinite(b)) return 0;
    *bound = b;
    return 1;
}

// Eigenvalues and axis angles of the 2x2 covariance given as pxx, pxy, pyy. Returns 5 on success,
// or 4 with the outputs untouched if the matrix is too small or not positive definite. In the
// uncorrelated case the values keep the x, y order; in the correlated case the larger comes first.
int32_t NL_Math_Cov_To_Eig(const double c[3], double angle[2], double eig[2]) {
    const double pxx = c[0], pxy = c[1], pyy = c[2];
    const double kPi = 3.14159265358979323846;
    if (fabs(pxx) < 1e-5 || fabs(pyy) < 1e-5 || pxx * pyy - pxy * pxy < 1e-5) return 4;
    if (fabs(pxy / sqrt(pxx * pyy)) < 1e-5) {
        /* uncorrelated: the variances themselves, like the correlated case */
        eig[0] = pxx;
        eig[1] = pyy;
        angle[0] = 0.0;
        angle[1] = kPi / 2.0;
        return 5;
    }
    const double s = pxx + pyy;
    // Discriminant of the characteristic polynomial: for 2, 1, 2 it is 16 - 12 = 4, giving
    // eigenvalues 3 and 1.
    const double delta = s * s - 4.0 * (pxx * pyy - pxy * pxy);
    if (delta < 0.0) return 4;
    const double l1 = (s + sqrt(delta)) / 2.0, l2 = (s - sqrt(delta)) / 2.0;
    if (l1 < 0.0 || l2 < 0.0) return 4;
    eig[0] = l1;
    eig[1] = l2;
    double th = 0.0;
    // With both variances equal to the eigenvalue the ellipse is a circle and has no direction, so
    // 0 is used. Otherwise the row with the larger difference gives the axis, which avoids an
    // angle from two tiny numbers.
    if (fabs(pxx - l1) < 0.001 && fabs(pyy - l1) < 0.001) {
        th = 0.0;
    } else if (fabs(pxx - l1) > fabs(pyy - l1)) {
        th = ATAN2(pxx - l1, -pxy);
    } else {
        th = ATAN2(pxy, -(pyy - l1));
    }
    if (th < 0.0) th += kPi;
    angle[0] = th;
    angle[1] = th + kPi / 2.0;
    return 5;
}

// Bubble sort in place. Its cost grows with the square of m, so it suits short arrays.
void NL_Math_Sort(int32_t m, double *x, int32_t descending) {
    for (int32_t i = 0; i < m - 1; ++i)
        for (int32_t j = 0; j < m - 1 - i; ++j) {
            bool swap = descending ? (x[j] < x[j + 1]) : (x[j] > x[j + 1]);
            if (swap) {
                double t = x[j];
                x[j] = x[j + 1];
                x[j + 1] = t;
            }
        }
}

// Interpolates linearly at a zero-based fractional position and clamps to the end values. x must
// already be in ascending order.
static double Quantile(int32_t m, const double *x, double pos) {
    if (m <= 0) return 0.0;
    if (pos <= 0.0) return x[0];
    int32_t w = static_cast<int32_t>(pos);
    if (w >= m - 1) return x[m - 1];
    double f = pos - w;
    return x[w] + f * (x[w + 1] - x[w]);
}

// Quartiles and their distance for sorted input; nothing is sorted here. For 1 to 5 the positions
// are 0.5 and 3.5, giving 1.5, 4.5 and a range of 3.
void NL_Math_IQR_Rule(int32_t m, const double *x, double q[3]) {
    q[0] = Quantile(m, x, m * 0.25 - 0.75);
    q[1] = Quantile(m, x, m * 0.75 - 0.25);
    q[2] = q[1] - q[0];
}

// A stride of -1 walks down from the given pointer, so that pointer must address the highest
// element used; a stride of 0 repeats one element. Other strides give 0.
float NL_vDotDir_F(const float *a, const float *b, int32_t m, int32_t strideA, int32_t strideB) {
    if (m <= 0 || strideA > 1 || strideA < -1 || strideB > 1 || strideB < -1) return 0.0f;
    float s = 0.0f;
    for (int32_t i = 0; i < m; ++i) s += a[i * strideA] * b[i * strideB];
    return s;
}

// Unlike NL_vDotDir_F, the pointers always address the first element, and a direction other than 1
// reads from the end.
float DotF_v2(const float *a, const float *b, int32_t m, int32_t dirA, int32_t dirB) {
    float s = 0.0f;
    for (int32_t i = 0; i < m; ++i) {
        float va = dirA == 1 ? a[i] : a[m - 1 - i];
        float vb = dirB == 1 ? b[i] : b[m - 1 - i];
        s += va * vb;
    }
    return s;
}

void NL_VectorMathF(const float *a, const float *b, int32_t m, float *out, int32_t bIsVector, uint32_t op) {
    if (op > 3) return;
    // Running downwards lets out share memory with a scalar b, since b[0] is overwritten last.
    for (int32_t i = m - 1; i >= 0; --i) {
        const float bv = bIsVector == 1 ? b[i] : b[0];
        switch (op) {
        case 0: out[i] = a[i] + bv; break;
        case 1: out[i] = a[i] - bv; break;
        case 2: out[i] = a[i] * bv; break;
        default: out[i] = a[i] / bv; break;
        }
    }
}

void v3Sub_F(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

// Recursive filter with k coefficients: y[t] = (gain*sum b*x - sum a*y)/a[0]. With b=(1,0),
// a=(1,-0.5), gain 1, a first output of 0 and x=(0,1,1), it gives 0, 1, 1.5. y is cleared first
// and so must not overlap x. Any direction other than 1 filters from the end to the start.
void NL_VectorFilter2(const float *x, float *y, const float *b, const float *a, float gain, const float *init,
                      int32_t m, int32_t k, int32_t direction) {
    if (m <= 0 || k <= 0 || m < k) return;
    memset(y, 0, sizeof(float) * static_cast<size_t>(m));
    if (direction == 1) {
        for (int32_t t = 0; t < k - 1; ++t) y[t] = init[t];
        for (int32_t t = k - 1; t < m; ++t) {
            float s = 0.0f;
            for (int32_t l = 0; l < k; ++l) s += b[l] * x[t - l];
            s *= gain;
            for (int32_t l = 1; l < k; ++l) s -= a[l] * y[t - l];
            y[t] = s / a[0];
        }
    } else {
        // The backward run needs k - 1 starting outputs at the end. init supplies at most the last
        // two, counted from the end, and for larger k the others are taken from x.
        for (int32_t t = m - k + 1; t < m; ++t) y[t] = x[t];
        if (m >= 1) y[m - 1] = init[0];
        if (m >= 2 && k >= 3) y[m - 2] = init[1];
        for (int32_t t = m - k; t >= 0; --t) {
            float s = 0.0f;
            for (int32_t l = 0; l < k; ++l) s += b[l] * x[t + l];
            s *= gain;
            for (int32_t l = 1; l < k; ++l) s -= a[l] * y[t + l];
            y[t] = s / a[0];
        }
    }
}

} // extern "C"
