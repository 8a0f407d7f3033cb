// U-D factor algebra and the small matrix routines against dense
// reference computations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

using Dense = std::vector<std::vector<double>>;

Dense FromUD(const float *ud, int n) {
    // The 153 floats hold the packed upper triangle of the largest size tested here: 17 * 18 / 2 =
    // 153. A larger n would overrun the array.
    float p[153];
    NL_UD2Cov(ud, p, n);
    Dense d(n, std::vector<double>(n));
    // The packed form stores column after column, so (0,0), (0,1), (1,1) lie at 0, 1, 2. Each
    // element is written to both halves, which lets the tests compare full symmetric matrices.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) d[i][j] = d[j][i] = p[NL_PACK(i, j)];
    return d;
}

// Fills a factor whose diagonal slots hold D, with U's unit diagonal implied. D is drawn from 1 to
// 10, so the covariance is positive definite and the updates never start from a singular matrix.
void RandomUD(std::mt19937 &rng, float *ud, int n) {
    std::uniform_real_distribution<float> u(-0.5f, 0.5f), d(1.0f, 10.0f);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) ud[NL_PACK(i, j)] = u(rng);
        ud[NL_PACK(j, j)] = d(rng);
    }
}

TEST(UdAlgebra, Rank1MatchesDenseUpdate) {
    std::mt19937 rng(5);
    for (int n : {1, 2, 5, 8, 17}) {
        float ud[153];
        RandomUD(rng, ud, n);
        const Dense before = FromUD(ud, n);
        std::vector<float> v(static_cast<size_t>(n));
        for (float &x : v) x = std::uniform_real_distribution<float>(-2, 2)(rng);
        // The routine receives a writable pointer to v, so the reference is computed from this
        // copy.
        const std::vector<float> v0 = v;
        ASSERT_EQ(NL_Rank1(ud, static_cast<int16_t>(n), 0.7f, v.data()), 0);
        const Dense after = FromUD(ud, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) EXPECT_NEAR(after[i][j], before[i][j] + 0.7 * v0[i] * v0[j], 1e-3) << n;
    }
}

TEST(UdAlgebra, Rank1RefusesNonPositiveScale) {
    float ud[3] = {1, 0.5f, 2};
    float v[2] = {1, 1};
    // A zero scale is refused with -2 before anything is written; the checks below read one
    // element each of the factor and the vector to show it.
    EXPECT_EQ(NL_Rank1(ud, 2, 0.0f, v), -2);
    EXPECT_EQ(ud[1], 0.5f);
    EXPECT_EQ(v[0], 1.0f);
}

TEST(UdAlgebra, UDMeasMatchesDenseKalmanUpdate) {
    std::mt19937 rng(9);
    float ud[36];
    RandomUD(rng, ud, 8);
    const Dense p = FromUD(ud, 8);
    float h[8], x[8] = {};
    for (float &v : h) v = std::uniform_real_distribution<float>(-1, 1)(rng);
    const float r = 4.0f, z = 3.0f;
    // Reference values for a scalar measurement: ph is P h and hph is h' P h, so the innovation
    // variance is hph + r and the gain is ph / (hph + r).
    double ph[8], hph = 0;
    for (int i = 0; i < 8; ++i) {
        ph[i] = 0;
        for (int j = 0; j < 8; ++j) ph[i] += p[i][j] * h[j];
        hph += h[i] * ph[i];
    }
    float s = 0;
    // The gate of -1 switches the outlier test off, so the return of 1 does not depend on the
    // random h.
    ASSERT_EQ(NL_UDMeas(8, ud, z, h, x, r, -1.0f, &s, nullptr, nullptr), 1);
    EXPECT_NEAR(s, hph + r, 1e-3 * (hph + r));
    const Dense after = FromUD(ud, 8);
    for (int i = 0; i < 8; ++i) {
        // x starts at zero, which leaves just the gain times z as the expected state.
        EXPECT_NEAR(x[i], ph[i] * z / (hph + r), 1e-4);
        for (int j = 0; j < 8; ++j) EXPECT_NEAR(after[i][j], p[i][j] - ph[i] * ph[j] / (hph + r), 2e-3);
    }
}

TEST(UdAlgebra, UDMeasGateAndVariance) {
    float ud[1] = {3.0f};
    // With one state of variance 3 and h = 1, r = 1 gives an innovation variance of 4. The squared
    // innovation 36 then equals the gate limit 9 * 4, and equality already counts as an outlier.
    float h[1] = {1.0f}, x[1] = {0.0f};
    EXPECT_EQ(NL_UDMeas(1, ud, 6.0f, h, x, 0.0f, -1.0f, nullptr, nullptr, nullptr), 0); // r = 0
    EXPECT_EQ(NL_UDMeas(1, ud, 6.0f, h, x, 1.0f, 9.0f, nullptr, nullptr, nullptr), 0);  // 36 >= 9*4
    EXPECT_EQ(NL_UDMeas(1, ud, 6.0f, h, x, 1.0f, -1.0f, nullptr, nullptr, nullptr), 1);
}

TEST(UdAlgebra, PhiUTwoStates) {
    NL_FilterInternals_t f{};
    f.nStates = 2;
    f.ud[0] = 1;
    f.ud[1] = 0.25f;
    f.ud[2] = 1;
    NL_PhiU(&f, 2.0f);
    // The transition adds 1.0, half of the 2.0 passed in, to the coupling element: 0.25 becomes
    // 1.25. Both entries of D stay as they were.
    EXPECT_FLOAT_EQ(f.ud[1], 1.25f);
    EXPECT_FLOAT_EQ(f.ud[0], 1.0f);
    EXPECT_FLOAT_EQ(f.ud[2], 1.0f);
}

TEST(MatrixAlgebra, InvertPackedMatrix) {
    // The packed diagonal of a 4 by 4 matrix lies at 0, 2, 5 and 9, so this is the identity and
    // must be its own inverse.
    float a[10] = {1, 0, 1, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(NL_Invert_Matrix(a, 4), 0);
    EXPECT_FLOAT_EQ(a[0], 1);
    EXPECT_FLOAT_EQ(a[9], 1);
    float m[4][4] = {{4, 1, 0.5f, 0.2f}, {1, 3, 0.3f, 0.1f}, {0.5f, 0.3f, 2, 0.4f}, {0.2f, 0.1f, 0.4f, 5}};
    float p[10], q[4][4];
    NL_SquareMatrixToLowerTri(m, p);
    ASSERT_EQ(NL_Invert_Matrix(p, 4), 0);
    NL_LowerTriToSquareMatrix(p, q);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[i][k] * q[k][j];
            EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-5);
        }
    // A first pivot of 1e-30 counts as singular: the routine reports 1 instead of dividing by it.
    float bad[10] = {1e-30f, 0, 1, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(NL_Invert_Matrix(bad, 4), 1);
    EXPECT_EQ(bad[2], 1.0f);
}

TEST(MatrixAlgebra, PseudoInverseRankDeficient) {
    // Three rows cannot determine four unknowns, so the 4 by 4 normal matrix is singular and the
    // routine must report 1.
    float h[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    float w[3] = {1, 1, 1};
    float pinv[4][32];
    EXPECT_EQ(NL_LOSPseudoInverse(h, pinv, w, 3), 1);
}

TEST(MatrixAlgebra, EigenAndQuartiles) {
    double angle[2], eig[2];
    const double c1[3] = {4, 0, 1};
    EXPECT_EQ(NL_Math_Cov_To_Eig(c1, angle, eig), 5);
    EXPECT_DOUBLE_EQ(angle[0], 0.0);
    // Packed as xx, xy, yy. The eigenvalues are 2 + 1 = 3 and 2 - 1 = 1, larger first, and equal
    // variances with positive correlation put the major axis at 45 degrees.
    const double c2[3] = {2, 1, 2};
    EXPECT_EQ(NL_Math_Cov_To_Eig(c2, angle, eig), 5);
    EXPECT_NEAR(eig[0], 3, 1e-12);
    EXPECT_NEAR(eig[1], 1, 1e-12);
    EXPECT_NEAR(angle[0], 3.14159265358979323846 / 4, 1e-12);
    const double x[4] = {1, 2, 3, 4};
    double q[3];
    // The results come as lower quartile, upper quartile, median. The lower one sits at rank (4 +
    // 1) * 0.25 = 1.25, a quarter of the way from 1 to 2.
    NL_Math_IQR_Rule(4, x, q);
    EXPECT_DOUBLE_EQ(q[0], 1.25);
    EXPECT_DOUBLE_EQ(q[1], 3.75);
    EXPECT_DOUBLE_EQ(q[2], 2.5);
}

TEST(MatrixAlgebra, EllipseOfDiagonalCovariance) {
    NL_NavState_t st{};
    st.northVar = 4;
    st.eastVar = 9;
    NL_Calc_Ellipse(&st, 1);
    // The semi-axes are the square roots of the variances, larger first: 3 from east and 2 from
    // north. The major axis points east, hence an angle of pi / 2 from north.
    EXPECT_FLOAT_EQ(st.posEllipse[0], 3);
    EXPECT_FLOAT_EQ(st.posEllipse[1], 2);
    EXPECT_FLOAT_EQ(st.posEllipse[2], 1.5707964f);
}

} // namespace
