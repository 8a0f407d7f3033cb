/* Attitude and frame math of the sensor-fusion engine.  Every routine
 * computes into a temporary first, so outputs may alias inputs. */
#include "location/drengine/a6dof/a6dof_math.h"

#include <math.h>
#include <string.h>

namespace {

// Does the small fixed-size linear algebra behind attitude work: 3x3 products, vector rotation,
// and conversion between Euler angles, DCM, quaternion and rotation vector. The products read
// elements through one row-major accessor, index 3 * r + c, and take a transposed factor by
// swapping its indices, so no transposed copy is needed. The quaternion and DCM routines share one
// sense of rotation, while the B2S pair works on the transposed matrix. No state is kept between
// calls. Angles are radians, and a drifting quaternion or DCM stays that way until the caller runs
// the normalise or orthonormalise step.
inline float At(const float m[9], int r, int c) { return m[3 * r + c]; }

} // namespace

extern "C" {

void A6DOF_MxM(const float a[9], const float b[9], float out[9]) {
    float t[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[3 * r + c] = At(a, r, 0) * At(b, 0, c) + At(a, r, 1) * At(b, 1, c) + At(a, r, 2) * At(b, 2, c);
    memcpy(out, t, sizeof(t));
}

// Forms a * b^T. With b a rotation this undoes b, since its transpose is its inverse; with a == b
// it gives the identity for an orthonormal matrix, which A6DOF_Orthonormalize relies on.
void A6DOF_MxMt(const float a[9], const float b[9], float out[9]) {
    float t[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[3 * r + c] = At(a, r, 0) * At(b, c, 0) + At(a, r, 1) * At(b, c, 1) + At(a, r, 2) * At(b, c, 2);
    memcpy(out, t, sizeof(t));
}

void A6DOF_MtxM(const float a[9], const float b[9], float out[9]) {
    float t[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[3 * r + c] = At(a, 0, r) * At(b, 0, c) + At(a, 1, r) * At(b, 1, c) + At(a, 2, r) * At(b, 2, c);
    memcpy(out, t, sizeof(t));
}

// Forms a^T * b^T, which equals (b * a)^T.
void A6DOF_MtxMt(const float a[9], const float b[9], float out[9]) {
    float t[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[3 * r + c] = At(a, 0, r) * At(b, c, 0) + At(a, 1, r) * At(b, c, 1) + At(a, 2, r) * At(b, c, 2);
    memcpy(out, t, sizeof(t));
}

void A6DOF_MxV(const float a[9], const float v[3], float out[3]) {
    float t[3];
    for (int r = 0; r < 3; ++r) t[r] = At(a, r, 0) * v[0] + At(a, r, 1) * v[1] + At(a, r, 2) * v[2];
    memcpy(out, t, sizeof(t));
}

// Applies a^T to v, the reverse of A6DOF_MxV when a is orthonormal.
void A6DOF_MtxV(const float a[9], const float v[3], float out[3]) {
    float t[3];
    for (int r = 0; r < 3; ++r) t[r] = At(a, 0, r) * v[0] + At(a, 1, r) * v[1] + At(a, 2, r) * v[2];
    memcpy(out, t, sizeof(t));
}

// Transposes in place by swapping the three off-diagonal pairs; the diagonal stays put.
void A6DOF_Mt(float a[9]) {
    float t;
    t = a[1], a[1] = a[3], a[3] = t;
    t = a[2], a[2] = a[6], a[6] = t;
    t = a[5], a[5] = a[7], a[7] = t;
}

// Writes straight into out. An output equal to an input still works, because element i depends on
// element i alone; the same holds for the elementwise routines below. Partly overlapping arrays
// would not work.
void A6DOF_MxS(const float a[9], float s, float out[9]) {
    for (int i = 0; i < 9; ++i) out[i] = a[i] * s;
}
void A6DOF_VxS(const float v[3], float s, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = v[i] * s;
}
void A6DOF_MaM(const float a[9], const float b[9], float out[9]) {
    for (int i = 0; i < 9; ++i) out[i] = a[i] + b[i];
}
void A6DOF_VaV(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}
void A6DOF_MaMs(const float a[9], const float b[9], float s, float out[9]) {
    for (int i = 0; i < 9; ++i) out[i] = a[i] + s * b[i];
}
void A6DOF_VaVs(const float a[3], const float b[3], float s, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + s * b[i];
}
void A6DOF_Mz(float a[9]) { memset(a, 0, 9 * sizeof(float)); }
void A6DOF_Vz(float v[3]) { memset(v, 0, 3 * sizeof(float)); }

void A6DOF_Cross(const float a[3], const float b[3], float out[3]) {
    const float t[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    memcpy(out, t, sizeof(t));
}
void Cross_F(const float a[3], const float b[3], float out[3]) { A6DOF_Cross(a, b, out); }

// Builds the matrix whose product with x equals v cross x, so a cross product can be folded into a
// matrix expression.
void A6DOF_Skew(const float v[3], float out[9]) {
    const float t[9] = {0.0f, -v[2], v[1], v[2], 0.0f, -v[0], -v[1], v[0], 0.0f};
    memcpy(out, t, sizeof(t));
}

// Hamilton product, where order matters: the result rotates by q first and then by p, matching
// Dcm(p) * Dcm(q). A correction in the source frame therefore goes on the right and one in the
// target frame on the left.
void A6DOF_QxQ(const float p[4], const float q[4], float out[4]) {
    const float t[4] = {p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
                        p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
                        p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
                        p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
    memcpy(out, t, sizeof(t));
}

// Rotates through the DCM, so a q that is not of unit length also scales the vector by |q|^2.
void A6DOF_QxV(const float q[4], const float v[3], float out[3]) {
    float c[9];
    A6DOF_Quat2Dcm(q, c);
    A6DOF_MxV(c, v, out);
}

void A6DOF_QuatNormalize(float q[4]) {
    const float n = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Written as a negated comparison so that a NaN norm returns here too, as does the zero
    // quaternion; both are left unchanged.
    if (!(n > 0.0f)) return; /* nothing to scale */
    for (int i = 0; i < 4; ++i) q[i] /= n;
}

// Half-angle form of yaw * pitch * roll. For yaw pi/2 alone it gives (0.7071, 0, 0, 0.7071).
void A6DOF_Euler2Quat(const float e[3], float out[4]) {
    const float sr = sinf(0.5f * e[0]), cr = cosf(0.5f * e[0]);
    const float sp = sinf(0.5f * e[1]), cp = cosf(0.5f * e[1]);
    const float sy = sinf(0.5f * e[2]), cy = cosf(0.5f * e[2]);
    out[0] = cr * cp * cy + sr * sp * sy;
    out[1] = sr * cp * cy - cr * sp * sy;
    out[2] = cr * sp * cy + sr * cp * sy;
    out[3] = cr * cp * sy - sr * sp * cy;
}

// The sines and cosines are taken before out is written, so out may overlap e.
void A6DOF_Euler2Dcm(const float e[3], float out[9]) {
    const float sf = sinf(e[0]), cf = cosf(e[0]), st = sinf(e[1]), ct = cosf(e[1]), sp = sinf(e[2]), cp = cosf(e[2]);
    out[0] = ct * cp;
    out[1] = sf * st * cp - cf * sp;
    out[2] = cf * st * cp + sf * sp;
    out[3] = ct * sp;
    out[4] = sf * st * sp + cf * cp;
    out[5] = cf * st * sp - sf * cp;
    out[6] = -st;
    out[7] = sf * ct;
    out[8] = cf * ct;
}

// Expects a unit quaternion. The terms are quadratic in q, so its length shows up squared: (2, 0,
// 0, 0) gives 4 times the identity. q and -q give the same matrix.
void A6DOF_Quat2Dcm(const float q[4], float out[9]) {
    const float a = q[0], b = q[1], c = q[2], d = q[3];
    out[0] = a * a + b * b - c * c - d * d;
    out[1] = 2.0f * (b * c - a * d);
    out[2] = 2.0f * (a * c + b * d);
    out[3] = 2.0f * (b * c + a * d);
    out[4] = a * a - b * b + c * c - d * d;
    out[5] = 2.0f * (c * d - a * b);
    out[6] = 2.0f * (b * d - a * c);
    out[7] = 2.0f * (a * b + c * d);
    out[8] = a * a - b * b - c * c + d * d;
}

void A6DOF_Dcm2Euler(const float c[9], float out[3]) {
    // Element 6 is -sin(pitch). Rounding can push it slightly past 1 in size, where asinf would
    // return NaN, hence the clamp.
    const float s = fmaxf(-1.0f, fminf(1.0f, c[6]));
    // Near pitch +/-90 degrees the four elements fed to atan2f approach zero, so roll and yaw are
    // poorly determined there.
    const float t[3] = {atan2f(c[7], c[8]), -asinf(s), atan2f(c[3], c[0])};
    memcpy(out, t, sizeof(t));
}

void A6DOF_Quat2Euler(const float q[4], float out[3]) {
    // Same quantity as element 6 of A6DOF_Quat2Dcm, that is -sin(pitch) for a unit quaternion.
    const float x = 2.0f * (q[1] * q[3] - q[0] * q[2]);
    const float pitch = -asinf(fmaxf(-1.0f, fminf(1.0f, x)));
    float roll, yaw;
    if (x > 0.9999f) {
        roll = 0.0f;
        yaw = -2.0f * atan2f(q[1], q[0]);
    } else if (x < -0.9999f) {
        roll = 0.0f;
        yaw = 2.0f * atan2f(q[1], q[0]);
    } else {
        // The 1 - 2(...) terms equal DCM elements 8 and 0 only for a unit quaternion, so normalise
        // first.
        roll = atan2f(2.0f * (q[2] * q[3] + q[0] * q[1]), 1.0f - 2.0f * (q[1] * q[1] + q[2] * q[2]));
        yaw = atan2f(2.0f * (q[0] * q[3] + q[1] * q[2]), 1.0f - 2.0f * (q[2] * q[2] + q[3] * q[3]));
    }
    out[0] = roll;
    out[1] = pitch;
    out[2] = yaw;
}

void A6DOF_Dcm2Quat(const float c[9], float out[4]) {
    const float tr = c[0] + c[4] + c[8];
    // For a rotation matrix these are 4 * q[i]^2. They sum to 4 for any trace, so the largest is
    // at least 1 and the divisor d below is at least 2. Identity gives {4, 0, 0, 0}, hence v = 1
    // and d = 4.
    const float cand[4] = {1.0f + tr, 1.0f + 2.0f * c[0] - tr, 1.0f + 2.0f * c[4] - tr, 1.0f + 2.0f * c[8] - tr};
    int k = 0;
    for (int i = 1; i < 4; ++i)
        if (cand[i] > cand[k]) k = i; /* ties stay with the earlier candidate */
    float q[4];
    const float v = 0.5f * sqrtf(fmaxf(cand[k], 0.0f));
    const float d = 4.0f * v;
    // The component picked gets its value from the diagonal; the others come from sums or
    // differences of mirrored elements, each equal to 4 * v * q[i].
    switch (k) {
    case 0:
        q[0] = v;
        q[1] = (c[7] - c[5]) / d;
        q[2] = (c[2] - c[6]) / d;
        q[3] = (c[3] - c[1]) / d;
        break;
    case 1:
        q[1] = v;
        q[0] = (c[7] - c[5]) / d;
        q[2] = (c[1] + c[3]) / d;
        q[3] = (c[2] + c[6]) / d;
        break;
    case 2:
        q[2] = v;
        q[0] = (c[2] - c[6]) / d;
        q[1] = (c[1] + c[3]) / d;
        q[3] = (c[5] + c[7]) / d;
        break;
    default:
        q[3] = v;
        q[0] = (c[3] - c[1]) / d;
        q[1] = (c[2] + c[6]) / d;
        q[2] = (c[5] + c[7]) / d;
        break;
    }
    // q and -q are the same rotation; this picks the one with a non-negative scalar part. A zero
    // scalar is flipped as well: a half turn about z first yields q[3] = 1 and leaves as -1.
    if (q[0] <= 0.0f)
        for (int i = 0; i < 4; ++i) q[i] = -q[i];
    memcpy(out, q, sizeof(q));
}

void A6DOF_Rot2Quat(const float rot[3], float out[4]) {
    const float n = sqrtf(rot[0] * rot[0] + rot[1] * rot[1] + rot[2] * rot[2]);
    // Avoids 0/0 in the sine quotient; such a tiny rotation becomes the identity.
    if (n < 1e-10f) {
        out[0] = 1.0f;
        out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const float s = sinf(0.5f * n) / n;
    const float t[4] = {cosf(0.5f * n), rot[0] * s, rot[1] * s, rot[2] * s};
    memcpy(out, t, sizeof(t));
}

// Small-angle version without trigonometry: k is the series of sin(n)/n, and the second-order
// terms, including those on the diagonal, are dropped. At 0.1 rad k is 0.99833, but the diagonal
// stays 1 where a rotation about one axis would have 0.995.
void A6DOF_Rot2Dcm(const float rot[3], float out[9]) {
    const float k = 1.0f - (rot[0] * rot[0] + rot[1] * rot[1] + rot[2] * rot[2]) / 6.0f;
    const float t[9] = {1.0f, -k * rot[2], k * rot[1], k * rot[2], 1.0f, -k * rot[0], -k * rot[1], k * rot[0], 1.0f};
    memcpy(out, t, sizeof(t));
}

// Rows are the north, east and down axes in ECEF, from latitude and longitude in radians. At (0,
// 0) they are (0, 0, 1), (0, 1, 0) and (-1, 0, 0). A6DOF_Geo_Param takes sine and cosine of
// latitude from elements 8 and 2, so keep this layout.
void A6DOF_Ll2Cen(const double pos[2], float out[9]) {
    const float lat = static_cast<float>(pos[0]), lon = static_cast<float>(pos[1]);
    const float sf = sinf(lat), cf = cosf(lat), sl = sinf(lon), cl = cosf(lon);
    const float t[9] = {-sf * cl, -sf * sl, cf, -sl, cl, 0.0f, -cf * cl, -cf * sl, -sf};
    memcpy(out, t, sizeof(t));
}

// c must come from A6DOF_Ll2Cen at the current position; the reverse below uses its transpose as
// the inverse.
void A6DOF_Ecef2Ned(const float c[9], const float v[3], float out[3]) { A6DOF_MxV(c, v, out); }
void A6DOF_Ned2Ecef(const float c[9], const float v[3], float out[3]) { A6DOF_MtxV(c, v, out); }

void A6DOF_Euler2DcmB2S(const float e[3], float out[9]) {
    A6DOF_Euler2Dcm(e, out);
    A6DOF_Mt(out);
}

// Reads the mirrored elements of A6DOF_Dcm2Euler, so it inverts A6DOF_Euler2DcmB2S without a
// transpose.
void A6DOF_Dcm2EulerB2S(const float c[9], float out[3]) {
    const float s = fmaxf(-1.0f, fminf(1.0f, c[2]));
    const float t[3] = {atan2f(c[5], c[8]), -asinf(s), atan2f(c[1], c[0])};
    memcpy(out, t, sizeof(t));
}

// Shifts x to within pi/4 of 0, +/-pi/2 or +/-pi, then uses short series. Both are worst at the
// edge, where the cosine series is off by about 0.016. At most pi is taken off, so x should lie in
// about +/-pi. For x = 1.6, r = 0.0292, giving sine 0.9996 and cosine -0.0292.
void A6DOF_SinCosApprox(float x, float *s, float *c) {
    const float kPi = 3.14159265358979323846f;
    float r, sr, cr;
    auto approx = [&](float v) {
        sr = v - v * v * v / 6.0f;
        cr = 1.0f - v * v / 2.0f;
    };
    if (x >= -0.25f * kPi && x <= 0.25f * kPi) {
        approx(x);
        *s = sr;
        *c = cr;
    } else if (x > 0.25f * kPi && x <= 0.75f * kPi) {
        r = x - 0.5f * kPi;
        approx(r);
        *s = cr;
        *c = -sr;
    } else if (x < -0.25f * kPi && x >= -0.75f * kPi) {
        r = x + 0.5f * kPi;
        approx(r);
        *s = -cr;
        *c = sr;
    } else {
        r = x > 0.0f ? x - kPi : x + kPi;
        approx(r);
        *s = -sr;
        *c = -cr;
    }
}

// Needs a matrix already close to a rotation, as the remaining error is roughly the square of the
// old one: 1.01 times the identity becomes 0.99985 times it. Repeat the call for larger errors.
void A6DOF_Orthonormalize(float c[9]) {
    float cct[9], m[9];
    A6DOF_MxMt(c, c, cct);
    A6DOF_MxM(cct, c, m);
    for (int i = 0; i < 9; ++i) c[i] = 1.5f * c[i] - 0.5f * m[i];
}

} // extern "C"
