/* 17-state navigation error filter in U-D form. */
#include "location/drengine/a6dof/a6dof_filter.h"

#include <math.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_math.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

// Keeps the error estimate of the navigation solution and corrects the solution with it.
// A6DOF_Nav_Stm carries the packed factors ud over one second, the two process-noise functions
// widen them, and A6DOF_Nav_Filter folds in measurements one scalar at a time. The correction
// gathers in a local x, which A6DOF_Nav_Update applies to the mechanisation and copies back into
// the filter record. The state order in ud, x and the rows h is position 0-2, velocity 3-5,
// attitude 6-8, accelerometer bias 9-11, gyro bias 12-14, clock bias 15 and clock drift 16.
constexpr int N = A6DOF_NSTATES;
constexpr float kTwelfth = 0.08333329856395721f;

// Packs the upper triangle column by column, so i must not exceed j: Pk(0, 1) is 1 and Pk(16, 16)
// is 152, the last of the 153 entries. The unit diagonal of U is implied; its slots hold D.
inline int Pk(int i, int j) { return j * (j + 1) / 2 + i; }

void Rank1(float *ud, float c, const float *v) {
    if (!(c > 0.0f)) return; /* a zero scale adds nothing */
    float s[N];
    // NL_Rank1 gets a scratch copy, so the caller's vector stays as it was.
    memcpy(s, v, sizeof(s));
    NL_Rank1(ud, N, c, s);
}

void Unit(float *v, int k) {
    memset(v, 0, sizeof(float) * N);
    v[k] = 1.0f;
}

// One scalar measurement z with row h and variance r. Callers pass the same ud and x from one
// measurement to the next, so later ones build on earlier ones.
void Scalar(float *ud, const float *h, float z, float r, float *x) {
    NL_UDMeas(N, ud, z, h, x, r, -1.0f, nullptr, nullptr, nullptr);
}

} // namespace

extern "C" {

void A6DOF_Controls_Init(A6DOF_controls_t *c) {
    memset(c, 0, sizeof(*c));
    // Bits 0x10 to 0x200, the six switches that A6DOF_Nav_Filter tests, all start on.
    c->switches = 0x03F0;
    c->zeroRateVar = 3.0461742e-08f;
    c->zeroVelVar = 1e-4f;
    c->odoVar = 1.0f;
    c->nhcVar = 0.25f;
    c->hVelNoise = 0.0025f;
    c->vVelNoise = 1e-4f;
    c->accBiasNoise = 1e-8f;
    c->tiltNoise = 3.0461742e-06f;
    c->headingNoise = 2.7415568e-05f;
    c->gyroBiasNoise = 1e-12f;
    c->driftNoise = 3.5f;
    c->biasNoise = 1.0f;
}

void A6DOF_Nav_Filter_Init(A6DOF_nav_filt_t *f) {
    memset(f, 0, sizeof(*f));
    f->preRotate = 3;
    /* the library's default oscillator offset (Hz at L1) as a range rate */
    f->clockDrift = static_cast<float>(NL_GetDefaultClockOffset() * 299792458.0 / 1575.42e6);
}

// Builds phi as the identity plus the couplings of one second. Every coupling sits above the
// diagonal, so phi times U is again unit upper triangular and needs no new factorisation. The step
// is a fixed second; f->dt is not read.
void A6DOF_Nav_Stm(const A6DOF_sensor1s_t *s1, A6DOF_nav_filt_t *f) {
    const float dt = 1.0f;
    float fn[3];
    A6DOF_MxV(f->avgDcm, s1->force, fn);
    float phi[N][N];
    memset(phi, 0, sizeof(phi));
    for (int i = 0; i < N; ++i) phi[i][i] = 1.0f;
    float sk[9];
    A6DOF_Skew(fn, sk);
    for (int r = 0; r < 3; ++r) {
        phi[r][3 + r] = dt;
        for (int c = 0; c < 3; ++c) {
            phi[3 + r][6 + c] = sk[3 * r + c] * dt;
            phi[3 + r][9 + c] = f->avgDcm[3 * r + c] * dt;
            phi[6 + r][12 + c] = -f->avgDcm[3 * r + c] * dt;
        }
    }
    phi[15][16] = dt;
    /* U <- Phi U: both unit upper triangular, D unchanged */
    float u[N][N];
    memset(u, 0, sizeof(u));
    for (int j = 0; j < N; ++j) {
        u[j][j] = 1.0f;
        for (int i = 0; i < j; ++i) u[i][j] = f->ud[Pk(i, j)];
    }
    for (int j = 1; j < N; ++j)
        for (int i = 0; i < j; ++i) {
            double s = 0.0;
            // Both factors are zero below their diagonals, so terms outside k = i to j vanish.
            // Starting at j = 1 and stopping at i < j leaves the D entries untouched.
            for (int k = i; k <= j; ++k) s += static_cast<double>(phi[i][k]) * u[k][j];
            f->ud[Pk(i, j)] = static_cast<float>(s);
        }
}

void A6DOF_Nav_Process_Noise_Sensors(const A6DOF_controls_t *c, A6DOF_nav_filt_t *f) {
    float v[N];
    for (int a = 0; a < 3; ++a) {
        const float q = a < 2 ? c->hVelNoise : c->vVelNoise;
        memset(v, 0, sizeof(v));
        v[a] = 0.5f;
        v[3 + a] = 1.0f;
        // Velocity noise q also moves the position by half as much within the second. With q =
        // 0.0025 this adds 0.0025 to the velocity variance, 0.00125 to the covariance and 0.000625
        // to the position variance.
        Rank1(f->ud, q, v);
        f->ud[Pk(3 + a, 3 + a)] += q * kTwelfth;
    }
    Unit(v, 6);
    Rank1(f->ud, c->tiltNoise, v);
    Unit(v, 7);
    Rank1(f->ud, c->tiltNoise, v);
    Unit(v, 8);
    Rank1(f->ud, c->headingNoise, v);
    for (int k = 9; k < 12; ++k) {
        Unit(v, k);
        Rank1(f->ud, c->accBiasNoise, v);
    }
    for (int k = 12; k < 15; ++k) {
        Unit(v, k);
        Rank1(f->ud, c->gyroBiasNoise, v);
    }
}

void A6DOF_Nav_Process_Noise_Clock(const A6DOF_controls_t *c, A6DOF_nav_filt_t *f) {
    float v[N];
    memset(v, 0, sizeof(v));
    v[15] = 0.5f;
    v[16] = 1.0f;
    // Drift noise reaches the bias at half weight: the default 3.5 adds 3.5 to the drift variance,
    // 1.75 to the covariance and 0.875 to the bias variance.
    Rank1(f->ud, c->driftNoise, v);
    f->ud[Pk(15, 15)] += c->biasNoise + c->driftNoise * kTwelfth;
    Unit(v, 15);
    Rank1(f->ud, c->biasNoise, v);
}

// No rotation matrix is all zeros, so the zeros left by A6DOF_Nav_Filter_Init can mark a missing
// average.
int A6DOF_Avg_Dcm_Known(const A6DOF_nav_filt_t *f) {
    for (int i = 0; i < 9; ++i)
        if (f->avgDcm[i] != 0.0f) return 1;
    return 0;
}

void A6DOF_Vehicle_Axes(const A6DOF_nav_filt_t *f, const A6DOF_sensor1s_t *s1, const A6DOF_b2s_filt_t *b2s,
                        A6DOF_VehicleAxes_t *a) {
    float e[3], cbar[9], vx[9];
    // An average of rotation matrices is in general no rotation itself; the detour through Euler
    // angles yields a proper one.
    A6DOF_Dcm2Euler(f->avgDcm, e);
    A6DOF_Euler2Dcm(e, cbar);
    A6DOF_MxM(cbar, b2s->dcm, a->m);
    A6DOF_Mt(a->m);
    A6DOF_Skew(f->avgVel, vx);
    A6DOF_MxM(a->m, vx, a->s);
    const float w2 = s1->rate[0] * s1->rate[0] + s1->rate[1] * s1->rate[1] + s1->rate[2] * s1->rate[2];
    A6DOF_MxV(a->m, f->avgVel, a->u);
    // Averaging a vector that turns at w rad/s over a second shortens it by about 1 - w*w/24,
    // which the division undoes. At 0.5 rad/s the factor is 0.9896, so an average of 10 m/s
    // becomes 10.1.
    for (int i = 0; i < 3; ++i) a->u[i] /= 1.0f - w2 / 24.0f;
}

void A6DOF_Vehicle_Row(const A6DOF_VehicleAxes_t *a, int r, float h[A6DOF_NSTATES]) {
    memset(h, 0, A6DOF_NSTATES * sizeof(float));
    for (int k = 0; k < 3; ++k) {
        // The velocity error is estimate minus truth, so a measured speed less the predicted one
        // equals minus m times that error.
        h[3 + k] = -a->m[3 * r + k];
        h[6 + k] = a->s[3 * r + k];
    }
}

void A6DOF_Nav_Filter(const A6DOF_FiltChan_t *chan, int32_t nChan, const A6DOF_sensor1s_t *s1,
                      const A6DOF_controls_t *c, const A6DOF_b2s_filt_t *b2s, const A6DOF_osf_filt_t *osf,
                      const A6DOF_geo_params_t *geo, A6DOF_nav_filt_t *f, A6DOF_nav_mech_t *mech) {
    float x[N] = {};
    float h[N];
    uint32_t updates = 0;
    if (f->stationary == 1) {
        if (c->switches & 0x20) {
            for (int j = 0; j < 3; ++j) {
                Unit(h, 3 + j);
                Scalar(f->ud, h, f->vel[j], c->zeroVelVar, x);
            }
            updates |= 0x01;
        }
        if ((c->switches & 0x10) && (s1->valid & 1)) {
            /* the rate a still sensor sees is the Earth's: what is left over
             * is gyro bias */
            float earth[3];
            A6DOF_MtxV(f->dcm, geo->wie, earth);
            for (int j = 0; j < 3; ++j) {
                Unit(h, 12 + j);
                Scalar(f->ud, h, s1->rate[j] - earth[j], c->zeroRateVar, x);
            }
            updates |= 0x02;
        }
    } else {
        if (!A6DOF_Avg_Dcm_Known(f)) {
            log_print("a1s->stationary != A6DOF_CONTEXT_TRUE \n");
            log_print("!!!!!!!!!!!!!!!!!!!!!!!!nf->csn_avg is not right!!!!!!!!!!!!!!!!!!!!!!\n");
        } else if ((b2s->rpStatus & 0x2000) && (b2s->yawStatus & 0x2000)) {
            A6DOF_VehicleAxes_t axes;
            A6DOF_Vehicle_Axes(f, s1, b2s, &axes);
            const float *u = axes.u;
            auto row = [&](int r) { A6DOF_Vehicle_Row(&axes, r, h); };
            if ((s1->valid & 2) && (osf->status & 0x1000) && f->direction != 1 && (c->switches & 0x40)) {
                row(0);
                // Up to lowSpeed the variance is a fixed 0.25; above it odoVar applies, 1.0 by
                // default.
                const float r = s1->speed <= osf->lowSpeed ? 0.25f : c->odoVar;
                Scalar(f->ud, h, s1->speed - u[0], r, x);
                updates |= 0x08;
            }
            if (c->switches & 0x80) {
                row(1);
                // Sideways speed is held to zero with twice the variance of vertical speed, 0.5
                // against 0.25 by default.
                Scalar(f->ud, h, -u[1], 2.0f * c->nhcVar, x);
                row(2);
                Scalar(f->ud, h, -u[2], c->nhcVar, x);
                updates |= 0x04;
            }
        }
    }
    const int good = f->classCount[0] + f->classCount[1];
    if ((c->switches & 0x100) && f->prUsable > 3) {
        const int moving = f->stationary != 1;
        // Position is observed with more than 13 class 0 and 1 satellites, or while moving if the
        // wheel speed is missing, or has osf status 0x1000 and reaches 0.15. Otherwise the
        // position columns stay zero and a range touches position just through the correlations in
        // ud.
        const int posObserved = good > 13 || (moving && (!(s1->valid & 2) ||
                                                         ((osf->status & 0x1000) && fabsf(s1->speed) >= 0.15f)));
        int used = 0;
        for (int32_t i = 0; i < nChan; ++i) {
            const A6DOF_FiltChan_t &ch = chan[i];
            if (!ch.usePr) continue;
            memset(h, 0, sizeof(h));
            if (posObserved)
                for (int k = 0; k < 3; ++k) h[k] = ch.los[k];
            h[15] = -1.0f;
            Scalar(f->ud, h, static_cast<float>(ch.prResid), good < 8 ? ch.prVar * 25.0f : ch.prVar, x);
            ++used;
        }
        f->prUsed = static_cast<uint8_t>(used);
        f->noPrSeconds = 0.0f;
        updates |= 0x10;
    } else {
        // A6DOF_Gnss_Load_Meas reads this count and changes its gates once it exceeds 10.
        f->noPrSeconds += 1.0f;
    }
    if ((c->switches & 0x200) && f->drUsable > 4) {
        int used = 0;
        for (int32_t i = 0; i < nChan; ++i) {
            const A6DOF_FiltChan_t &ch = chan[i];
            if (!ch.useDr) continue;
            memset(h, 0, sizeof(h));
            if (f->stationary != 1)
                for (int k = 0; k < 3; ++k) h[3 + k] = ch.los[k];
            h[16] = -1.0f;
            // Few good satellites all but mute the Doppler: a variance of 0.09 becomes 22500 below
            // six of them and 9 below eight.
            const float r = good < 6 ? ch.drVar * 100.0f * 2500.0f : good < 8 ? ch.drVar * 100.0f : ch.drVar;
            Scalar(f->ud, h, ch.drResid, r, x);
            ++used;
        }
        f->drUsed = static_cast<uint8_t>(used);
        updates |= 0x20;
    }
    // Runs even when no measurement was taken, because it also refreshes the filter's copy of the
    // navigation state.
    A6DOF_Nav_Update(geo, x, f, mech);
    mech->tow = fmod(f->tow + mech->accTime, 604800.0);
    f->updates = updates | 0x1000;
}

// Position, velocity and clock errors are estimate minus truth and are subtracted, while bias
// errors are what is still missing and are added. Height takes a plus because x[2] points down.
void A6DOF_Nav_Update(const A6DOF_geo_params_t *geo, const float *x, A6DOF_nav_filt_t *f, A6DOF_nav_mech_t *m) {
    m->lat -= x[0] / geo->rmh;
    m->lon -= x[1] / (static_cast<double>(geo->rnh) * geo->cosLat);
    m->height += x[2];
    // At rest the velocity is set to zero outright, whatever x holds.
    for (int i = 0; i < 3; ++i) m->vel[i] = f->stationary == 1 ? 0.0f : m->vel[i] - x[3 + i];
    float dq[4];
    A6DOF_Rot2Quat(x + 6, dq);
    A6DOF_QxQ(dq, m->q, m->q);
    A6DOF_QuatNormalize(m->q);
    A6DOF_Quat2Dcm(m->q, m->dcm);
    for (int i = 0; i < 3; ++i) {
        f->accelBias[i] += x[9 + i];
        f->gyroBias[i] += x[12 + i];
    }
    memcpy(A6DOF_deltaBias, x + 9, sizeof(A6DOF_deltaBias));
    f->clockBias -= x[15];
    f->clockDrift -= x[16];
    f->pos[0] = m->lat;
    f->pos[1] = m->lon;
    f->pos[2] = m->height;
    memcpy(f->vel, m->vel, sizeof(f->vel));
    memcpy(f->dcm, m->dcm, sizeof(f->dcm));
    memcpy(f->q, m->q, sizeof(f->q));
    // The flag is raised here but not lowered, so it outlasts a bias that comes back into range.
    for (int i = 0; i < 3; ++i)
        if (fabsf(f->accelBias[i]) > 9.8f || fabsf(f->gyroBias[i]) > 1.5707964f) f->diverged = 1;
}

/* accelerometer and gyro bias corrections of the last update */
float A6DOF_deltaBias[6];
// The array is shared and overwritten by the next A6DOF_Nav_Update, so a caller that needs the
// values longer must copy them.
const float *A6DOF_GetDeltaBias(void) { return A6DOF_deltaBias; }

} // extern "C"
