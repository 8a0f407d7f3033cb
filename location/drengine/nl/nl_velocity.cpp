/* Velocity and clock-drift least squares from Doppler range rates, with
 * outlier removal, and the odometer. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

struct Odometer {
    double smoothVel[3];
    double distSpeed;
    double distPos;
    double lastTime;
    uint8_t first;
    double lastPos[3];
} nl_odometer;

inline float PackedAt(const float *p, int i, int j) { return p[NL_PACK(i < j ? i : j, i < j ? j : i)]; }

} // namespace

extern "C" {

void NL_Compute_NavState_VelNED(NL_NavState_t *st) {
    for (int i = 0; i < 3; ++i)
        st->velNed[i] = st->rot[i][0] * st->velEcef[0] + st->rot[i][1] * st->velEcef[1] + st->rot[i][2] * st->velEcef[2];
    st->hSpeed = static_cast<float>(sqrt(st->velNed[0] * st->velNed[0] + st->velNed[1] * st->velNed[1]));
}

int32_t NL_Check_DR_Residual(NL_NavChan_t *ch, NL_NavState_t *st, const zdr_svState_t *sv) {
    NL_RangeUpdateAll(ch, st, sv);
    NL_Calc_PR_DR_Residual(ch, st, sv);
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR && ch[i].dopplerValid && ch[i].drResidual >= 10.0) return 1;
    return 0;
}

int32_t NL_LSQ_Est_Vel_Drift(NL_NavState_t *st, NL_NavChan_t *ch, const zdr_svState_t *sv) {
    const NL_Control_t *ctl = NL_GetControlBlock();
    int32_t status = 0;
    int16_t list[32];
    int32_t count = 0;
    float pw[10] = {};
    int valid = 0;
    for (int round = 0; round < 32; ++round) {
        valid = 0;
        count = 0;
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            ch[i].usedInDR = 0;
            if (ch[i].usedInPR && ch[i].dopplerValid && ch[i].quality1 < 40 && (ch[i].status & 0x21) == 0x21)
                list[count++] = static_cast<int16_t>(i);
        }
        if (count < 3) break;
        float nw[10] = {}, nu[10] = {};
        double b[4] = {}, o[32], wk[32], h[32][4];
        double W = 0.0;
        for (int k = 0; k < count; ++k) {
            NL_NavChan_t &c = ch[list[k]];
            o[k] = c.doppler + c.predRangeRate;
            wk[k] = 1.0 / NL_Get_DR_Scale1(&c, st->dt > 0.0f ? st->dt : 1.0f);
            const double hh[4] = {-c.los[0], -c.los[1], -c.los[2], 1.0};
            memcpy(h[k], hh, sizeof(hh));
            W += wk[k];
        }
        if (W <= 1.0e-4) break;
        const double scale = count / W;
        for (int k = 0; k < count; ++k) {
            wk[k] *= scale;
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i <= j; ++i) {
                    nw[NL_PACK(i, j)] += static_cast<float>(wk[k] * h[k][i] * h[k][j]);
                    nu[NL_PACK(i, j)] += static_cast<float>(h[k][i] * h[k][j]);
                }
                b[j] += wk[k] * h[k][j] * o[k];
            }
        }
        int zeroVert = 0;
        if (count == 4 || count == 5) {
            float t[10];
            memcpy(t, nw, sizeof(t));
            if (NL_Invert_Matrix(t, 4) == 0 && sqrt(t[0] + t[2] + t[5] + t[9]) >= 10.0) zeroVert = 1;
        }
        if (count == 3 || zeroVert) {
            const double hz[4] = {-st->rot[2][0], -st->rot[2][1], -st->rot[2][2], 0.0};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i <= j; ++i) {
                    nw[NL_PACK(i, j)] += static_cast<float>(hz[i] * hz[j]);
                    nu[NL_PACK(i, j)] += static_cast<float>(hz[i] * hz[j]);
                }
        }
        if (NL_Invert_Matrix(nu, 4) != 0) break;
        memcpy(pw, nw, sizeof(pw));
        if (NL_Invert_Matrix(pw, 4) != 0) break;
        double x[4];
        for (int i = 0; i < 4; ++i) {
            double s = 0.0;
            for (int j = 0; j < 4; ++j) s += PackedAt(pw, i, j) * b[j];
            x[i] = s;
        }
        for (int a = 0; a < 3; ++a) st->velEcef[a] = x[a];
        NL_Compute_NavState_VelNED(st);
        st->clockDrift = x[3] / NL_C;
        st->numSvUsedVel = static_cast<uint8_t>(count);
        st->velUnc = sqrtf(0.09f * (pw[0] + pw[2] + pw[5]));
        for (int k = 0; k < count; ++k) ch[list[k]].usedInDR = 1;
        valid = 1;
        if (!(count > 4 || (count == 4 && zeroVert))) break;
        int outlier = -1;
        double worst = 0.0, vk[32];
        int skip = 0;
        for (int k = 0; k < count; ++k) {
            const double r = o[k] - (h[k][0] * x[0] + h[k][1] * x[1] + h[k][2] * x[2] + h[k][3] * x[3]);
            ch[list[k]].drResidual = r;
            ch[list[k]].drResidualF = static_cast<float>(r);
            double q = 0.0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) q += h[k][i] * PackedAt(pw, i, j) * h[k][j];
            vk[k] = 1.0 / wk[k] - q;
            if (!(vk[k] > 1.0e-24 && vk[k] < 1.0e12)) skip = 1;
        }
        if (skip) break;
        for (int k = 0; k < count; ++k) {
            const double r = ch[list[k]].drResidual;
            const double z = fabs(r / sqrt(vk[k]));
            if (z >= 5.0 && fabs(r) >= 1.0 && z > worst) {
                worst = z;
                outlier = k;
            }
        }
        if (outlier < 0) break;
        if (count > 5) {
            ch[list[outlier]].dopplerValid = 0;
            continue;
        }
        valid = 0;
        break;
    }
    /* finishing */
    if (valid) {
        int gps = 0;
        uint16_t maxLock = 0;
        for (int k = 0; k < count; ++k) {
            const NL_NavChan_t &c = ch[list[k]];
            if (c.usedInDR && NL_IsGps(c.svId)) {
                ++gps;
                if (c.lockTime > maxLock) maxLock = c.lockTime;
            }
        }
        if (gps <= 2 && maxLock <= 2999 && count > 3 && fabs(st->velNed[2]) > 5.0 && st->lla[2] < 4000.0) valid = 0;
    }
    if (valid) {
        st->driftVar = pw[9];
        const double s3 = sqrt(pw[0] + pw[2] + pw[5]);
        const double speed = vMag_D(st->velEcef, 3);
        if (s3 >= 10.0) {
            valid = 0;
            st->driftVar = 1.0f;
        } else if (speed >= ctl->maxSpeed || (fabs(st->velNed[2]) >= 50.0 && st->lla[2] <= 4000.0)) {
            st->navMode = 0;
            st->posMode = 6;
            st->driftVar = 1.0f;
            status |= 2;
            valid = 0;
            st->velValid = 0;
            return status;
        } else {
            st->velSigma[0] = sqrtf(pw[0]);
            st->velSigma[1] = sqrtf(pw[2]);
            st->velSigma[2] = sqrtf(pw[5]);
            st->velCov = pw[1];
            st->velValid = 1;
            NL_Calc_Ellipse(st, 2);
        }
    }
    if (!valid) {
        st->velValid = 0;
        st->numSvUsedVel = 0;
        st->driftVar = 1.0f;
        memset(st->velEcef, 0, sizeof(st->velEcef));
        memset(st->velNed, 0, sizeof(st->velNed));
        st->hSpeed = 0.0f;
        for (int k = 0; k < count; ++k) ch[list[k]].usedInDR = 0;
        st->velSigma[0] = st->velSigma[1] = st->velSigma[2] = 100.0f;
        st->velCov = 100.0f;
        NL_Calc_Ellipse(st, 2);
    }
    if (st->velValid && st->numSvUsed <= 4 && NL_Check_DR_Residual(ch, st, sv)) status |= 0x200;
    return status;
}

void NL_Odometer_Init(NL_NavState_t *st) {
    st->distance = 0.0f;
    st->distanceOut = 0.0f;
    memset(&nl_odometer, 0, sizeof(nl_odometer));
    nl_odometer.lastTime = -1.0;
    nl_odometer.first = 1;
}

void NL_Odometer(NL_NavState_t *st, const NL_NavChan_t *ch) {
    (void)ch;
    if (st->navMode < 5 || st->velValid != 2 || st->numSvUsed < 4) return;
    Odometer &o = nl_odometer;
    const double s = vMag_D(st->velNed, 3);
    const double h = sqrt(st->velNed[0] * st->velNed[0] + st->velNed[1] * st->velNed[1]);
    o.distSpeed += h * st->dt;
    double disp[3], dt = 1.0, e = s;
    if (o.lastTime > 0.0) {
        dt = st->tow - o.lastTime;
        if (dt < 0.0) dt += NL_WEEK_S;
        double d[3];
        v3Sub_D(st->ecef, o.lastPos, d);
        e = vMag_D(d, 3);
        for (int i = 0; i < 3; ++i) disp[i] = st->rot[i][0] * d[0] + st->rot[i][1] * d[1] + st->rot[i][2] * d[2];
    } else {
        o.first = 1;
        memcpy(disp, st->velNed, sizeof(disp));
    }
    o.distPos += sqrt(disp[0] * disp[0] + disp[1] * disp[1]);
    o.lastTime = st->tow;
    memcpy(o.lastPos, st->ecef, sizeof(o.lastPos));
    if (o.first) {
        memcpy(o.smoothVel, st->velNed, sizeof(o.smoothVel));
    } else if (dt > 5.0) {
        for (int i = 0; i < 3; ++i) o.smoothVel[i] = disp[i] / dt;
    } else if (e < 2.0 * s * dt) {
        const NL_Context_t *cx = NL_Context_Get_Ptr2(0);
        if (s < 8.5 && st->velUnc > 1.2f && st->lla[2] <= 4000.0 && (cx->pedMode != 0 || cx->vehState < 2)) {
            for (int i = 0; i < 2; ++i) o.smoothVel[i] = 0.4 * disp[i] / dt + 0.4 * st->velNed[i] + 0.2 * o.smoothVel[i];
            o.smoothVel[2] = 0.35 * disp[2] / dt + 0.35 * st->velNed[2] + 0.1 * o.smoothVel[2];
        } else if (dt > 0.0) {
            memcpy(o.smoothVel, st->velNed, sizeof(o.smoothVel));
        }
    } else if (dt > 0.0) {
        memcpy(o.smoothVel, st->velNed, sizeof(o.smoothVel));
    }
    const int useNed = dt > 2.0 || ((NL_GetControlBlock()->modeBits >> 6) & 1u);
    for (int i = 0; i < 3; ++i) st->outVelNed[i] = static_cast<float>(useNed ? st->velNed[i] : o.smoothVel[i]);
    o.first = 0;
    st->distance += static_cast<float>(dt * vMag_D(o.smoothVel, 3));
    st->distanceOut = st->distance;
    if (dt > 2.0) memcpy(o.smoothVel, st->velNed, sizeof(o.smoothVel));
}

} // extern "C"
