/* Velocity and clock-drift least squares from Doppler range rates, with
 * outlier removal, and the odometer. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

// Estimates receiver velocity and clock drift by weighted least squares on Doppler range rates,
// and adds up distance travelled. NL_LSQ_Est_Vel_Drift runs rounds: it picks channels, builds and
// solves the normal equations, tests the residuals and may drop one channel before trying again.
// NL_Update_NavState_Vel_Params then accepts the result or clears it. Symmetric 4 by 4 matrices
// are packed in ten floats with the diagonal at 0, 2, 5 and 9, in the order x, y, z, drift. The
// odometer keeps its state in one static struct between calls, so NL_Odometer_Init must run before
// NL_Odometer.
struct Odometer {
    double smoothVel[3];
    double distSpeed;
    double distPos;
    double lastTime;
    uint8_t first;
    double lastPos[3];
} nl_odometer;

} // namespace

extern "C" {

void NL_Compute_NavState_VelNED(NL_NavState_t *st) {
    for (int i = 0; i < 3; ++i)
        st->velNed[i] = st->rot[i][0] * st->velEcef[0] + st->rot[i][1] * st->velEcef[1] + st->rot[i][2] * st->velEcef[2];
    st->hSpeed = static_cast<float>(sqrt(st->velNed[0] * st->velNed[0] + st->velNed[1] * st->velNed[1]));
}

// Tests channels by usedInPR rather than usedInDR, so a channel left out of the velocity fit can
// still raise the flag; one dropped as an outlier cannot, as its dopplerValid is 0.
int32_t NL_Check_DR_Residual(NL_NavChan_t *ch, NL_NavState_t *st, const zdr_svState_t *sv) {
    NL_RangeUpdateAll(ch, st, sv);
    NL_Calc_PR_DR_Residual(ch, st, sv);
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR && ch[i].dopplerValid && ch[i].drResidual >= 10.0) return 1;
    return 0;
}

// The list has 32 entries, so NL_MAX_CHAN must not exceed that. usedInDR is cleared on each
// channel here and set again only once a solution exists.
void NL_Get_DRValidSVs_And_EESVs(NL_NavChan_t *ch, int16_t list[32], int32_t *count, int32_t *numEEs,
                                 const zdr_svState_t *sv) {
    int32_t n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        ch[i].usedInDR = 0;
        // Both status bits of 0x21 are needed: 0x25 passes, 0x01 and 0x0D do not.
        if (ch[i].usedInPR && ch[i].dopplerValid && ch[i].quality1 < 40 && (ch[i].status & 0x21) == 0x21)
            list[n++] = static_cast<int16_t>(i);
    }
    *count = n;
    *numEEs = NL_Count_numEEs(ch, sv, list, n);
}

// Adds one channel to the normal equations: nw and b accumulate over calls, so the caller zeroes
// them first, while row, obs[k] and wk[k] are kept for the residual test. The model is obs = -los
// . velocity + drift.
void NL_Calc_Vect_T(const NL_NavChan_t *c, double row[4], float nw[10], double obs[32], double b[4], int32_t k,
                    double *wsum, double wk[32], double rateCorr, float dt) {
    obs[k] = c->doppler + c->predRangeRate + rateCorr;
    wk[k] = 1.0 / NL_Get_DR_Scale1(c, dt);
    row[0] = -c->los[0];
    row[1] = -c->los[1];
    row[2] = -c->los[2];
    row[3] = 1.0;
    NL_Accum_Design_Matrix(nw, row, wk[k], 4);
    for (int j = 0; j < 4; ++j) b[j] += wk[k] * row[j] * obs[k];
    *wsum += wk[k];
}

// Sets the flag when the geometry is solvable but weak, with a root of the summed variances of 10
// or more. A singular matrix gives 0.
void NL_Check_Zero_Aiding(const float nw[10], int32_t *flag) {
    float t[10];
    // The inversion overwrites its input, and the caller still needs nw.
    memcpy(t, nw, sizeof(t));
    *flag = NL_Invert_Matrix(t, 4) == 0 && sqrt(t[0] + t[2] + t[5] + t[9]) >= 10.0 ? 1 : 0;
}

void NL_Update_NavState_Params(NL_NavState_t *st, NL_NavChan_t *ch, const int16_t *list, const double x[4], int32_t count,
                               const float pw[10]) {
    for (int a = 0; a < 3; ++a) st->velEcef[a] = x[a];
    NL_Compute_NavState_VelNED(st);
    // The fourth unknown is a range rate, so dividing by the speed of light gives a dimensionless
    // drift.
    st->clockDrift = x[3] / NL_C;
    st->numSvUsedVel = static_cast<uint8_t>(count);
    st->velUnc = sqrtf(0.09f * (pw[0] + pw[2] + pw[5]));
    for (int32_t k = 0; k < count; ++k) ch[list[k]].usedInDR = 1;
    st->velValid = 1;
}

double NL_Compute_DRResidual(NL_NavChan_t *c, const double row[4], double obs, const double x[4]) {
    const double r = obs - (row[0] * x[0] + row[1] * x[1] + row[2] * x[2] + row[3] * x[3]);
    c->drResidual = r;
    c->drResidualF = static_cast<float>(r);
    return r;
}

// Returns a position in list, not a channel number, or -1 when nothing qualifies. On equal ratios
// the earlier entry stays.
int32_t NL_Calc_Largest_Residual(const NL_NavChan_t *ch, const int16_t *list, const double *sigma, double scale,
                                 int32_t *index, double *largest, int32_t count) {
    *index = -1;
    *largest = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const double r = ch[list[k]].drResidual;
        const double z = fabs(r / sigma[k]);
        // Both limits must be met: with scale 5, a residual of 0.8 and sigma 0.1 gives ratio 8 but
        // is kept, being under 1.0.
        if (z >= scale && fabs(r) >= 1.0 && z > *largest) {
            *largest = z;
            *index = k;
        }
    }
    return *index;
}

void NL_Update_NavState_Vel_Params(NL_NavState_t *st, NL_NavChan_t *ch, const NL_Control_t *ctl, const int16_t *list,
                                   const float pw[10], int32_t count, int32_t *status) {
    if (st->velValid) {
        st->driftVar = pw[9];
        const double s3 = sqrt(pw[0] + pw[2] + pw[5]);
        const double speed = vMag_D(st->velEcef, 3);
        // Tested before the speed limits, so a very uncertain velocity is merely dropped and does
        // not reset the navigation mode.
        if (s3 >= 10.0) {
            st->velValid = 0;
            st->driftVar = 1.0f;
        } else if (speed >= ctl->maxSpeed || (fabs(st->velNed[2]) >= 50.0 && st->lla[2] <= 4000.0)) {
            st->navMode = 0;
            st->posMode = 6;
            st->driftVar = 1.0f;
            *status |= 2;
            st->velValid = 0;
            return;
        } else {
            st->velSigma[0] = sqrtf(pw[0]);
            st->velSigma[1] = sqrtf(pw[2]);
            st->velSigma[2] = sqrtf(pw[5]);
            st->velCov = pw[1];
            NL_Calc_Ellipse(st, 2);
        }
    }
    // Not an else, because the uncertainty test above can clear velValid and must also end here.
    if (!st->velValid) {
        st->numSvUsedVel = 0;
        st->driftVar = 1.0f;
        memset(st->velEcef, 0, sizeof(st->velEcef));
        memset(st->velNed, 0, sizeof(st->velNed));
        st->hSpeed = 0.0f;
        for (int32_t k = 0; k < count; ++k) ch[list[k]].usedInDR = 0;
        st->velSigma[0] = st->velSigma[1] = st->velSigma[2] = 100.0f;
        st->velCov = 100.0f;
        NL_Calc_Ellipse(st, 2);
    }
}

int32_t NL_LSQ_Est_Vel_Drift(NL_NavState_t *st, NL_NavChan_t *ch, const zdr_svState_t *sv) {
    const NL_Control_t *ctl = NL_GetControlBlock();
    int32_t status = 0;
    int16_t list[32];
    int32_t count = 0, numEEs = 0;
    float pw[10] = {};
    const float dt = st->dt > 0.0f ? st->dt : 1.0f;
    for (int round = 0; round < 32; ++round) {
        // Cleared each round, so any break before the solution is stored leaves the velocity
        // invalid, even if an earlier round had solved.
        st->velValid = 0;
        NL_Get_DRValidSVs_And_EESVs(ch, list, &count, &numEEs, sv);
        if (count < 3) break;
        float nw[10] = {}, nu[10] = {};
        double b[4] = {}, o[32], wk[32], h[32][4];
        double W = 0.0;
        /* with differential corrections in use (none on extended
         * ephemeris) a corrected channel adds the correction's rate term;
         * a corrected channel without its slot is left out */
        const int diff = st->dgpsCode != 0 && numEEs == 0;
        int32_t used = 0;
        for (int32_t k = 0; k < count; ++k) {
            NL_NavChan_t &c = ch[list[k]];
            double rateCorr = 0.0;
            if (diff && c.dgpsCorr) {
                const zdr_dgpsCorr_t *slot = NL_GetDGPSMeasurementsPointer(list[k]);
                if (!slot) continue;
                rateCorr = slot->rrCorrection;
            }
            // Closes the gap left by a skipped channel, keeping list, h, o and wk on the same
            // index; used never passes k, so no unread entry is overwritten.
            list[used] = list[k];
            NL_Calc_Vect_T(&c, h[used], nw, o, b, used, &W, wk, rateCorr, dt);
            NL_Accum_Design_Matrix(nu, h[used], 1.0, 4);
            ++used;
        }
        count = used;
        if (count < 3 || W <= 1.0e-4) break;
        // Scales the weights to sum to count, an average of 1: four channels with W = 8 are
        // halved. The unit-weight vertical row below then counts like one average channel.
        const double scale = count / W;
        for (int32_t k = 0; k < count; ++k) wk[k] *= scale;
        for (int i = 0; i < 10; ++i) nw[i] = static_cast<float>(nw[i] * scale);
        for (int i = 0; i < 4; ++i) b[i] *= scale;
        int32_t zeroVert = 0;
        if (count == 4 || count == 5) NL_Check_Zero_Aiding(nw, &zeroVert);
        if (count == 3 || zeroVert) {
            // Pseudo-measurement that vertical velocity is zero. Its observed value is 0, so b
            // needs no term. With three channels it supplies the fourth equation.
            const double hz[4] = {-st->rot[2][0], -st->rot[2][1], -st->rot[2][2], 0.0};
            NL_Accum_Design_Matrix(nw, hz, 1.0, 4);
            NL_Accum_Design_Matrix(nu, hz, 1.0, 4);
        }
        // The unweighted matrix is inverted only to see whether the geometry is solvable; its
        // result is not used.
        if (NL_Invert_Matrix(nu, 4) != 0) break;
        memcpy(pw, nw, sizeof(pw));
        if (NL_Invert_Matrix(pw, 4) != 0) break;
        double x[4];
        NL_Compute_LSQCorrections_4by4(pw, b, x);
        NL_Update_NavState_Params(st, ch, list, x, count, pw);
        // Without more equations than unknowns the fit is exact and the residuals reveal nothing,
        // so the solution is kept untested.
        if (!(count > 4 || (count == 4 && zeroVert))) break;
        double sigma[32];
        int skip = 0;
        for (int32_t k = 0; k < count; ++k) {
            NL_Compute_DRResidual(&ch[list[k]], h[k], o[k], x);
            double q = 0.0;
            NL_Compute_Norm_Res(h[k], pw, &q);
            const double v = 1.0 / wk[k] - q;
            // Written as a negated range so that NaN also sets skip; the solution then stands
            // without an outlier test.
            if (!(v > 1.0e-24 && v < 1.0e12)) skip = 1;
            sigma[k] = sqrt(fmax(v, 0.0));
        }
        if (skip) break;
        int32_t outlier = -1;
        double worst = 0.0;
        if (NL_Calc_Largest_Residual(ch, list, sigma, 5.0, &outlier, &worst, count) < 0) break;
        // With six or more channels the worst is dropped and the fit repeated; with five or fewer
        // the whole velocity is rejected. The cleared dopplerValid outlasts this call.
        if (count > 5) {
            ch[list[outlier]].dopplerValid = 0;
            continue;
        }
        st->velValid = 0;
        break;
    }
    /* finishing */
    if (st->velValid) {
        int gps = 0;
        uint16_t maxLock = 0;
        for (int32_t k = 0; k < count; ++k) {
            const NL_NavChan_t &c = ch[list[k]];
            if (c.usedInDR && NL_IsGps(c.svId)) {
                ++gps;
                if (c.lockTime > maxLock) maxLock = c.lockTime;
            }
        }
        // Rejects a vertical speed above 5 below 4000 m when at most two GPS channels contribute
        // and none has a lock time of 3000 or more.
        if (gps <= 2 && maxLock <= 2999 && count > 3 && fabs(st->velNed[2]) > 5.0 && st->lla[2] < 4000.0) st->velValid = 0;
    }
    NL_Update_NavState_Vel_Params(st, ch, ctl, list, pw, count, &status);
    if (status & 2) return status;
    if (st->velValid && st->numSvUsed <= 4 && NL_Check_DR_Residual(ch, st, sv)) status |= 0x200;
    return status;
}

void NL_Odometer_Init(NL_NavState_t *st) {
    st->distance = 0.0f;
    st->distanceOut = 0.0f;
    memset(&nl_odometer, 0, sizeof(nl_odometer));
    // A negative time marks that no earlier position exists.
    nl_odometer.lastTime = -1.0;
    nl_odometer.first = 1;
}

void NL_Odometer(NL_NavState_t *st, const NL_NavChan_t *ch) {
    (void)ch;
    // The least squares above sets velValid to 1 at most, so its solution alone does not advance
    // the odometer.
    if (st->navMode < 5 || st->velValid != 2 || st->numSvUsed < 4) return;
    Odometer &o = nl_odometer;
    const double s = vMag_D(st->velNed, 3);
    const double h = sqrt(st->velNed[0] * st->velNed[0] + st->velNed[1] * st->velNed[1]);
    o.distSpeed += h * st->dt;
    double disp[3], dt = 1.0, e = s;
    if (o.lastTime > 0.0) {
        dt = st->tow - o.lastTime;
        // Time of week restarts at the week's end: from 604799 to 0 gives -604799, corrected to 1
        // s.
        if (dt < 0.0) dt += NL_WEEK_S;
        double d[3];
        v3Sub_D(st->ecef, o.lastPos, d);
        e = vMag_D(d, 3);
        for (int i = 0; i < 3; ++i) disp[i] = st->rot[i][0] * d[0] + st->rot[i][1] * d[1] + st->rot[i][2] * d[2];
    } else {
        o.first = 1;
        // Without an earlier position, the velocity stands in for one second's displacement,
        // matching dt = 1.
        memcpy(disp, st->velNed, sizeof(disp));
    }
    o.distPos += sqrt(disp[0] * disp[0] + disp[1] * disp[1]);
    o.lastTime = st->tow;
    memcpy(o.lastPos, st->ecef, sizeof(o.lastPos));
    if (o.first) {
        memcpy(o.smoothVel, st->velNed, sizeof(o.smoothVel));
    } else if (dt > 5.0) {
        // After a long gap the mean velocity is used, so the distance added below equals the
        // straight line between the positions: 100 m in 20 s gives 5 m/s, times 20.
        for (int i = 0; i < 3; ++i) o.smoothVel[i] = disp[i] / dt;
    } else if (e < 2.0 * s * dt) {
        const NL_Context_t *cx = NL_Context_Get_Ptr2(0);
        if (s < 8.5 && st->velUnc > 1.2f && st->lla[2] <= 4000.0 && (cx->pedMode != 0 || cx->vehState < 2)) {
            // Horizontal weights sum to 1: a displacement rate of 2, velocity 1 and previous value
            // 1 give 1.4.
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
    // Done after the distance is added, so the next blend starts from the current velocity and not
    // from the gap's average.
    if (dt > 2.0) memcpy(o.smoothVel, st->velNed, sizeof(o.smoothVel));
}

} // extern "C"
