/* DOPs, error ellipses, accumulated covariance and the U-D filter steps. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

// Sums one row per used channel into packed 4x4 normal equations, inverts them and reads the DOPs
// off the diagonal. Each line of sight is first turned into north, east, down, so horizontal and
// vertical parts separate. Returns 0 with all five DOPs at 50 when there is no solution.
int32_t DopsFrom(NL_NavState_t *st, const NL_NavChan_t *ch, const int16_t *skip, int32_t nskip, float dops[5],
                 int32_t *skipped) {
    float n[10] = {};
    int cnt = 0, sk = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].usedInPR) continue;
        int drop = 0;
        for (int k = 0; k < nskip; ++k)
            if (skip[k] == ch[i].svId) drop = 1;
        if (drop) {
            ++sk;
            continue;
        }
        double v[3];
        for (int a = 0; a < 3; ++a) v[a] = st->rot[a][0] * ch[i].los[0] + st->rot[a][1] * ch[i].los[1] + st->rot[a][2] * ch[i].los[2];
        NL_atam(1, v, 1.0f, n);
        ++cnt;
    }
    // Stored before the failure exit, so the caller gets the count even when no DOPs result.
    if (skipped) *skipped = sk;
    // The altitude acts as an extra row along down at a tenth of a satellite's weight; it can
    // stand in for a fourth satellite.
    if (st->altAidingUsed) {
        const double d[3] = {0.0, 0.0, 1.0};
        NL_atam(0, d, 0.1f, n);
    }
    if (cnt < 3 || NL_Invert_Matrix(n, 4) != 0) {
        NL_Init_Dops(dops);
        return 0;
    }
    // The diagonal of the packed triangle sits at 0, 2, 5 and 9: clock, north, east, down.
    const float q00 = n[0], q11 = n[2], q22 = n[5], q33 = n[9];
    dops[0] = fminf(sqrtf(fmaxf(q00 + q11 + q22 + q33, 0.0f)), 50.0f);
    dops[1] = fminf(sqrtf(fmaxf(q11 + q22 + q33, 0.0f)), 50.0f);
    dops[2] = fminf(sqrtf(fmaxf(q11 + q22, 0.0f)), 50.0f);
    dops[3] = fminf(sqrtf(fmaxf(q33, 0.0f)), 50.0f);
    dops[4] = fminf(sqrtf(fmaxf(q00, 0.0f)), 50.0f);
    return 1;
}

} // namespace

extern "C" {

void NL_Init_Dops(float dops[5]) {
    for (int i = 0; i < 5; ++i) dops[i] = 50.0f;
}

// Returns 1 when the epoch may stand. Failed geometry has an HDOP of 50, so it fails a
// least-squares epoch below.
int32_t NL_ComputeDops(NL_NavState_t *st, const NL_NavChan_t *ch) {
    const int ok = st->numSvUsed >= 3 ? DopsFrom(st, ch, nullptr, 0, st->dops, nullptr) : 0;
    if (!ok) NL_Init_Dops(st->dops);
    if (st->navMode == 4) {
        if (st->dops[2] >= 50.0f) {
            NL_Init_Dops(st->dops);
            // The fix is given up, so its satellite count and altitude flag must not outlive it.
            st->numSvUsed = 0;
            st->altAidingUsed = 0;
            return 0;
        }
        return 1;
    }
    // A Kalman epoch is refused for a computed HDOP at the cap, but not when no DOPs could be
    // computed.
    if (st->navMode == 5) return ok ? (st->dops[2] >= 50.0f ? 0 : 1) : 1;
    return 1;
}

// The same test without the satellites listed in mpId. The result goes to the caller's array, and
// st->dops stays as it was.
int32_t NL_ComputeDops_MPSVRemoved(NL_NavState_t *st, const NL_NavChan_t *ch, float dops[5], NL_NavInternals_t *in) {
    int32_t sk = 0;
    const int ok = DopsFrom(st, ch, in->mpId, in->mpCount, dops, &sk);
    in->mpSkipped = sk;
    if (st->navMode == 5) return ok ? (st->dops[2] >= 50.0f ? 0 : 1) : 1;
    return ok;
}

void NL_KF_Compute_Los_Unit_Vector(const NL_NavChan_t *ch, const NL_NavState_t *st, int32_t index, double out[3]) {
    const double *l = ch[index].los;
    for (int a = 0; a < 3; ++a) out[a] = st->rot[a][0] * l[0] + st->rot[a][1] * l[1] + st->rot[a][2] * l[2];
}

// Turns a 2x2 covariance into major and minor semi-axes (one sigma) and the major axis angle in
// radians, for position from north towards east.
void NL_Calc_Ellipse(NL_NavState_t *st, int32_t type) {
    float a, b, k;
    float *out;
    if (type == 1) {
        a = st->northVar;
        b = st->eastVar;
        k = st->neCov;
        out = st->posEllipse;
    } else {
        a = st->velSigma[0] * st->velSigma[0];
        b = st->velSigma[1] * st->velSigma[1];
        k = st->velCov;
        out = st->velEllipse;
    }
    if (fabsf(k) > 1.0e-8f) {
        // t is the positive root of t^2 + 2ot - 1 = 0, the tangent of one principal axis. With a =
        // b = 4 and k = 1: o = 0, t = 1, 45 degrees, variances 5 and 3.
        const float o = (a - b) / (2.0f * k);
        const float t = sqrtf(1.0f + o * o) - o;
        const float th = atanf(t);
        const float c2 = cosf(th) * cosf(th);
        const float M = (2.0f * k * t + a + t * t * b) * c2;
        const float m = (b - 2.0f * k * t + t * t * a) * c2;
        // t is positive, so th may be the minor axis. With k = -1 in the same example M = 3 and m
        // = 5: the axes swap and the angle becomes 135 degrees.
        if (M >= m) {
            out[0] = sqrtf(fmaxf(M, 0.0f));
            out[1] = sqrtf(fmaxf(m, 0.0f));
            out[2] = th;
        } else {
            out[0] = sqrtf(fmaxf(m, 0.0f));
            out[1] = sqrtf(fmaxf(M, 0.0f));
            out[2] = th + 1.5707964f;
        }
    } else if (b <= a) {
        out[0] = sqrtf(fmaxf(a, 0.0f));
        out[1] = sqrtf(fmaxf(b, 0.0f));
        out[2] = 0.0f;
    } else {
        out[0] = sqrtf(fmaxf(b, 0.0f));
        out[1] = sqrtf(fmaxf(a, 0.0f));
        out[2] = 1.5707964f;
    }
}

// Builds the clock and ECEF position covariance from the weighted rows, inverting in place. After
// a return of 0, cov holds no usable covariance.
int32_t NL_Save_Accum_Cov(const NL_NavChan_t *ch, const NL_NavState_t *st, float cov[10]) {
    memset(cov, 0, sizeof(float) * 10);
    int rows = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR) {
            const double m[3] = {-ch[i].los[0], -ch[i].los[1], -ch[i].los[2]};
            NL_atam(1, m, ch[i].weight, cov);
            ++rows;
        }
    if (st->altAidingUsed) {
        float var = 0.0f;
        NL_GetAidingAltitude(static_cast<float>(st->tow), &var, nullptr);
        const double d[3] = {-st->rot[2][0], -st->rot[2][1], -st->rot[2][2]};
        if (var > 0.0f) NL_atam(0, d, 1.0f / var, cov);
        ++rows;
    }
    if (rows <= 3 || NL_Invert_Matrix(cov, 4) != 0) return 0;
    // Matches the 25 / weight measurement variance in NL_Update_Accum_Cov; change both together.
    for (int i = 0; i < 10; ++i) cov[i] *= 25.0f;
    return 1;
}

// Ages the covariance by 3 m per second on each position axis (9 m^2 after 1 s) and by the clock
// adjustment squared, capped.
void NL_Prop_Accum_Cov(const NL_NavState_t *st, float cov[10]) {
    const float q = 9.0f * st->dt * st->dt;
    cov[2] += q;
    cov[5] += q;
    cov[9] += q;
    cov[0] += fminf(st->biasAdj * st->biasAdj, 1.0e12f);
}

// Scalar Kalman update of the covariance alone. ph must be complete before cov changes, since cov
// is overwritten in place.
void NL_Update_Accum_Cov(const NL_NavChan_t *c, float cov[10]) {
    const float h[4] = {1.0f, static_cast<float>(c->los[0]), static_cast<float>(c->los[1]), static_cast<float>(c->los[2])};
    // A channel without weight gets a huge variance and so hardly changes the covariance.
    const float r = fminf(c->weight > 0.0f ? 25.0f / c->weight : 1.0e12f, 1.0e12f);
    float ph[4];
    for (int i = 0; i < 4; ++i) {
        float s = 0.0f;
        for (int j = 0; j < 4; ++j) s += cov[NL_PACK(i < j ? i : j, i < j ? j : i)] * h[j];
        ph[i] = s;
    }
    float s = r;
    for (int i = 0; i < 4; ++i) s += h[i] * ph[i];
    if (s <= 0.0f) return;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i <= j; ++i) cov[NL_PACK(i, j)] -= ph[i] * ph[j] / s;
}

// Bierman measurement update: ud packs D on the diagonal and unit upper triangular U above it.
// Returns 1 when applied; on 0, ud and x are unchanged, though the optional outputs are already
// written. n may be at most 32.
int32_t NL_UDMeas(int32_t n, float *ud, float innov, const float *h, float *x, float r, float g, float *sOut,
                  float *dOut, float *hph) {
    float f[32], e[32], K[32];
    for (int j = 0; j < n; ++j) {
        double s = h[j];
        for (int i = 0; i < j; ++i) s += static_cast<double>(ud[NL_PACK(i, j)]) * h[i];
        f[j] = static_cast<float>(s);
        e[j] = ud[NL_PACK(j, j)] * f[j];
    }
    double alpha = 0.0;
    for (int j = 0; j < n; ++j) alpha += static_cast<double>(f[j]) * e[j];
    double hx = 0.0;
    for (int j = 0; j < n; ++j) hx += static_cast<double>(h[j]) * x[j];
    // x holds corrections already gathered this epoch, so their share is taken off the raw
    // innovation.
    const float d = static_cast<float>(innov - hx);
    if (dOut) *dOut = d;
    if (hph) *hph = static_cast<float>(alpha);
    const float s = static_cast<float>(alpha + r);
    if (sOut) *sOut = s;
    if (!(r > 0.0f)) return 0; /* also refuses a NaN variance */
    /* a non-finite innovation or variance would spread through the whole
     * factorisation and never leave it: refuse the measurement */
    if (!isfinite(d) || !isfinite(s) || !isfinite(r)) return 0;
    // A negative g switches the gate off, and so does an innovation variance above 1e12.
    if (g >= 0.0f && s <= 1.0e12f && d * d >= g * s) return 0;
    double a0 = r + static_cast<double>(f[0]) * e[0];
    ud[0] = static_cast<float>(ud[0] * r / a0);
    K[0] = e[0];
    for (int k = 1; k < n; ++k) K[k] = 0.0f;
    double aprev = a0;
    for (int j = 1; j < n; ++j) {
        const double aj = aprev + static_cast<double>(f[j]) * e[j];
        ud[NL_PACK(j, j)] = static_cast<float>(ud[NL_PACK(j, j)] * aprev / aj);
        const double lam = -f[j] / aprev;
        for (int k = 0; k < j; ++k) {
            // The gain sum needs the old element of U, so it is kept before being overwritten.
            const float uold = ud[NL_PACK(k, j)];
            ud[NL_PACK(k, j)] = static_cast<float>(uold + lam * K[k]);
            K[k] = K[k] + uold * e[j];
        }
        K[j] = e[j];
        aprev = aj;
    }
    // aprev has grown to the full innovation variance, which turns K into the gain. One state with
    // D = 4, r = 1, d = 5: x gains 4 * 5 / 5 = 4 and D falls to 0.8.
    for (int k = 0; k < n; ++k) x[k] = static_cast<float>(x[k] + K[k] * d / aprev);
    return 1;
}

// Applies the state transition to U alone: the transition is unit upper triangular, so D stays
// valid. U's unit diagonal is not stored, hence the bare h and g terms.
void NL_PhiU(NL_FilterInternals_t *f, float dt) {
    const int n = f->nStates;
    float *u = f->ud;
    const float h = 0.5f * dt;
    u[NL_PACK(0, 1)] += h;
    for (int j = 2; j < n; ++j) u[NL_PACK(0, j)] += h * u[NL_PACK(1, j)];
    if (n == 2 || n == 5) return;
    if (n == 8) {
        // Couples velocity states 5 to 7 into position states 2 to 4, which the 2 and 5 state
        // filters lack.
        const float g = 0.8f * dt;
        for (int k = 0; k < 3; ++k) {
            const int p = 2 + k, v = 5 + k;
            u[NL_PACK(p, v)] += g;
            for (int j = v + 1; j < n; ++j) u[NL_PACK(p, j)] += g * u[NL_PACK(v, j)];
        }
    }
}

// Run before NL_UDMeas with the same z, h and x; raises the variance q of a measurement that
// disagrees with the filter.
void NL_DR_Deweighting(const NL_FilterInternals_t *f, float z, const float *h, const float *x, float *q, int32_t level) {
    const int n = f->nStates;
    double p = 0.0, hx = 0.0;
    for (int j = 0; j < n; ++j) {
        double fj = h[j];
        for (int i = 0; i < j; ++i) fj += static_cast<double>(f->ud[NL_PACK(i, j)]) * h[i];
        p += fj * fj * f->ud[NL_PACK(j, j)];
        hx += static_cast<double>(h[j]) * x[j];
    }
    const double d = z - hx;
    // With p = 1, q = 1, d = 4 and level 0 the excess is 14, so q becomes 1 + 0.3 * 14 = 5.2.
    if (d * d > p + *q) *q = static_cast<float>(*q + (0.3 + 0.2 * level) * (d * d - (p + *q)));
}

} // extern "C"
