/* Kalman solution management: time propagation, choice between least
 * squares and the filter, the filter epoch, sub-modes and publishing. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

// Runs one navigation epoch through an eight-state filter whose covariance is kept as packed UD
// factors. The states are clock bias and drift in metres and m/s, then north, east and down
// position, then the velocity along the same axes. NL_KF_Solution drives the epoch: it takes
// common clock offsets out of the residuals, propagates or seeds the factors, adds process noise,
// processes Doppler and then pseudorange into one correction x, picks a sub-mode, applies x and
// publishes uncertainties. NL_Decide_LSQ_or_KF chooses between this path and least squares, and
// clears the flag that makes the next filter epoch seed itself afresh. The static variables below
// carry results between epochs and to the getters.
float nl_kfCorrection[8];
// Doppler-rate spread of the current epoch in m/s2, handed to NL_AddQ as acceleration noise. It
// returns to zero once a seeding epoch has used it.
float nl_kfRateNoise = 0.0f;
// Scale on the published position sigmas, held between 1 and 10. An epoch without used
// pseudoranges keeps the previous value.
float nl_kfUncMagFactor = 1.0f;
/* pseudorange-update bookkeeping of the epoch, zeroed when the filter is seeded */
NL_KfPrRaimInfo_t nl_kfPrRaimInfo;
/* packed covariance of the last published epoch */
float nl_kfCovariance[36];
// Filter state after propagation and process noise but before the epoch's measurements.
// NL_Proc_SubMode receives it beside the updated filter.
NL_FilterInternals_t g_propCopy;

// Takes the common part of the pseudorange residuals as receiver clock error and moves it into
// clockBias. The residual largest in size is left out of the mean: 10, 12, 11 and 300 m give (333
// - 300) / 3 = 11 m. A lone residual is used whole, and with none left nothing changes.
void AdjustClockBias(NL_NavChan_t *ch, NL_NavState_t *st) {
    const NL_NavState_t *last = NL_GetLastNavState();
    int inUse = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) ++inUse;
    int n = 0;
    double sum = 0.0, largest = 0.0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].prInUse) continue;
        // With five or more channels in use after a least-squares epoch, residuals beyond 750 m
        // stay out of the mean. They are still shifted below with the others.
        if (inUse >= 5 && last->navMode == 4 && fabs(ch[i].prResidual) > 750.0) continue;
        ++n;
        sum += ch[i].prResidual;
        if (fabs(ch[i].prResidual) > fabs(largest)) largest = ch[i].prResidual;
    }
    if (n == 0) return;
    const double d = n > 1 ? (sum - largest) / (n - 1) : sum;
    st->biasAdj = static_cast<float>(d);
    // Residuals are in metres and clockBias in seconds, hence the division. The residuals must
    // drop by the same d, or the filter would see the offset a second time.
    st->clockBias += d / NL_C;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) {
            ch[i].prResBeforeAdj = static_cast<float>(ch[i].prResidual);
            ch[i].prResidual -= d;
        }
}

// Estimates a common Doppler residual as a mean without the largest one, and applies it when it is
// both large and consistent. At speeds of 10 m/s or more, channels at or below 20 in cno have no
// say in the estimate, though they are shifted with the rest.
void AdjustClockDrift(NL_NavChan_t *ch, NL_NavState_t *st) {
    const int fast = st->hSpeed >= 10.0f;
    int n = 0;
    double sum = 0.0, largest = 0.0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (!c.dopplerValid || !c.selectedForNav || (fast && c.cno <= 20.0f)) continue;
        ++n;
        sum += c.drResidual;
        if (fabs(c.drResidual) > fabs(largest)) largest = c.drResidual;
    }
    if (n == 0) return;
    double g = largest, s = 0.0;
    if (n > 1) {
        g = (sum - largest) / (n - 1);
        double acc = 0.0;
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            const NL_NavChan_t &c = ch[i];
            if (!c.dopplerValid || !c.selectedForNav || (fast && c.cno <= 20.0f)) continue;
            acc += (c.drResidual - g) * (c.drResidual - g);
        }
        // Scatter of the residuals that remain once the largest is left out, found by taking its
        // share back out of the full sum. The fmax keeps rounding from putting a negative number
        // under the root.
        s = sqrt(fmax(acc - (largest - g) * (largest - g), 0.0) / (n - 1));
    }
    st->driftAdj = static_cast<float>(g);
    // The scatter must be below half the shift, or below 2 m/s if that is more: a shift of 6 m/s
    // needs a scatter under 3. driftAdj records the estimate even when it is not applied.
    if (fabs(g) > 2.0 && s < fmax(fabs(g) / 2.0, 2.0)) {
        st->clockDrift += g / NL_C;
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].dopplerValid && ch[i].selectedForNav) ch[i].drResidual -= g;
    }
}

// Takes the drift shift from one actual residual of the strong channels (cno above 35) instead of
// a mean, so the size of an outlier does not leak into it. Shifts of 0.25 m/s or less are recorded
// in driftAdj but not applied.
void AdjustClockDriftGoodSVs(NL_NavChan_t *ch, NL_NavState_t *st) {
    double r[32], w[32];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].dopplerValid && ch[i].selectedForNav && ch[i].cno > 35.0f) {
            r[n] = ch[i].drResidual;
            w[n] = ch[i].sinElev;
            ++n;
        }
    if (n == 0) return;
    for (int a = 0; a < n - 1; ++a)
        for (int b = 0; b < n - 1 - a; ++b)
            if (r[b] > r[b + 1]) {
                // Each weight moves with its residual, so w[k] stays the elevation sine of r[k]
                // after the sort.
                double t = r[b];
                r[b] = r[b + 1];
                r[b + 1] = t;
                t = w[b];
                w[b] = w[b + 1];
                w[b + 1] = t;
            }
    double ws = 0.0;
    for (int k = 0; k < n; ++k) ws += w[k];
    int idx = 0;
    if (ws > 0.0) {
        const double target = ws / 2.0;
        double run = 0.0;
        int k = 0;
        while (k < n - 2 && run + w[k] < target) run += w[k++];
        idx = k + 1 < n ? k + 1 : n - 1;
        if (idx > 31) idx = 31;
    }
    const double g = r[idx];
    st->driftAdj = static_cast<float>(g);
    if (fabs(g) > 0.25) {
        st->clockDrift += g / NL_C;
        // The shift goes to every channel with valid Doppler, weak ones included, because the
        // clock drift it was added to is common to them all.
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].dopplerValid) ch[i].drResidual -= g;
    }
}

// Turns the updated UD factors into the published variances, sigmas and packed covariance. The
// magnification factor scales the position uncertainties but not the velocity ones, and must
// already be set for the epoch.
void NL_KF_Update_NavState_Vars(NL_NavChan_t *ch, NL_NavState_t *st, const NL_FilterInternals_t *f) {
    st->posSource = 6;
    st->timeSource = 7;
    st->clockSource = 6;
    float d[8], p23 = 0.0f;
    float *p = nl_kfCovariance;
    NL_UD2Diag(f->ud, 8, d, &p23);
    st->clockVar = d[0];
    st->driftVar = d[1];
    st->northVar = d[2];
    st->eastVar = d[3];
    const float k = nl_kfUncMagFactor;
    st->horizUnc = k * sqrtf(d[2] + d[3]);
    st->vertUnc = k * sqrtf(d[4]);
    st->totalUnc = sqrtf(st->horizUnc * st->horizUnc + st->vertUnc * st->vertUnc);
    st->velUnc = sqrtf(d[5] + d[6] + d[7]);
    NL_UD2Cov(f->ud, p, 8);
    // Rounding can leave a diagonal element slightly negative; the clamp keeps the root from
    // giving NaN.
    st->velSigma[0] = sqrtf(fmaxf(p[NL_PACK(5, 5)], 0.0f));
    st->velSigma[1] = sqrtf(fmaxf(p[NL_PACK(6, 6)], 0.0f));
    st->velSigma[2] = sqrtf(fmaxf(p[NL_PACK(7, 7)], 0.0f));
    st->velCov = p[NL_PACK(5, 6)];
    st->velValid = 2;
    if (st->numSvUsed) {
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].usedInPR && NL_IsGps(ch[i].svId)) st->usedMask |= 1u << (ch[i].svId - 1);
    }
    // The age stops growing once it reaches 999, so a long run cannot increase it without end.
    if (st->kalmanAge < 999.0f) st->kalmanAge += st->dt;
}

/* Spread of the Doppler rates (m/s2) of long-locked strong channels against
 * the last epoch: extra velocity process noise for manoeuvres. */
float DopplerRateSpread(const NL_NavChan_t *ch, const NL_NavState_t *st) {
    const NL_LastNavChan_t *last = NL_GetLastNavChan();
    int16_t list[32];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].dopplerValid) list[n++] = static_cast<int16_t>(i);
    if (n < 5) return 0.0f;
    for (int a = 0; a < n - 1; ++a)
        for (int b = 0; b < n - 1 - a; ++b)
            if (ch[list[b + 1]].cno > ch[list[b]].cno) {
                int16_t t = list[b];
                list[b] = list[b + 1];
                list[b + 1] = t;
            }
    // GPS channels go first and the others after them, each group still in falling order of cno,
    // so GPS rates are collected first.
    int16_t ordered[32];
    int m = 0;
    for (int k = 0; k < n; ++k)
        if (NL_IsGps(ch[list[k]].svId)) ordered[m++] = list[k];
    for (int k = 0; k < n; ++k)
        if (!NL_IsGps(ch[list[k]].svId)) ordered[m++] = list[k];
    // The cno gate is 15 by default and 21 when slow with a fit not marked weak. One valid channel
    // with an id from 150 to 159 raises it to 25 for all channels.
    float gate = 15.0f;
    if (st->hSpeed < 10.0f && !NL_GetNavInternals()->weakFit) gate = 21.0f;
    for (int k = 0; k < m; ++k)
        if (ch[ordered[k]].svId >= 150 && ch[ordered[k]].svId <= 159) gate = 25.0f;
    double rates[32];
    int nr = 0;
    const float dt = st->dt > 0.0f ? st->dt : 1.0f;
    for (int k = 0; k < m; ++k) {
        const NL_NavChan_t &c = ch[ordered[k]];
        // After six rates, the first channel below 28 in cno ends the collection.
        if (nr >= 6 && c.cno < 28.0f) break;
        if (c.cno < gate || c.trackTime <= 990.0f * dt || c.lockTime < 5001) continue;
        int found = -1;
        for (int j = 0; j < NL_MAX_CHAN; ++j)
            if (last[j].svId == c.svId && last[j].dopplerValid && last[j].cno > gate && last[j].lockTime > 5000) found = j;
        if (found < 0) continue;
        double dtm = c.measTow - last[found].measTow;
        // Week rollover: 0.5 s after 604799.5 s gives -604799, and adding a week makes it 1 s. The
        // next test drops repeated measurement times, which would divide by almost zero.
        if (dtm < 0.0) dtm += NL_WEEK_S;
        if (dtm < 1e-4) continue;
        rates[nr++] = (c.doppler - last[found].doppler) / dtm;
    }
    if (nr < 4 || NL_Context__Pos__Inert_Check(0)) return 0.0f;
    // Subtracting the mean removes a rate shared by all channels, such as that of the receiver
    // clock. What remains is the sample deviation, capped at 10 m/s2; fewer than four rates give
    // no figure.
    double mean = 0.0;
    for (int k = 0; k < nr; ++k) mean += rates[k];
    mean /= nr;
    double var = 0.0;
    for (int k = 0; k < nr; ++k) var += (rates[k] - mean) * (rates[k] - mean);
    var /= (nr - 1);
    return static_cast<float>(fmin(sqrt(var), 10.0));
}

/* System of a satellite for its own receiver clock column: 0 GPS (and the
 * systems the filter handles as GPS), 1 GLONASS, 2 BeiDou, 3 Galileo. */
int KfRangeSystem(int id) {
    if (NL_IsGlo(id)) return 1;
    if (NL_IsBds(id)) return 2;
    if (NL_IsGal(id)) return 3;
    return 0;
}

/* The published horizontal uncertainty against the pseudoranges the filter
 * used in the epoch.  The covariance takes each epoch's ranges as new,
 * independent errors, and the multipath offsets of the update absorb what
 * lasting range errors leave: two satellites with biases of tens of metres
 * pull the position off, the good satellites' residuals then grow and are
 * taken as multipath, and the covariance keeps its few metres while the
 * position runs 25 m off.  The used ranges' own weighted least-squares fix
 * about the corrected position (north, east, down and a receiver clock per
 * system, each range with its variance 25 / weight, the offsets not
 * applied) shows it: that fix's horizontal distance less twice its sigma
 * (the sigma the ranges' scatter gives, at most the one of their
 * variances), and that sigma scaled by the scatter when the ranges scatter
 * more than their variances allow, bound the error from below.  One range
 * may be faulty and rightly absorbed by its offset, so the bound is the
 * smallest over the fix of all ranges and those leaving out one; it needs
 * seven ranges or more.  The published figure is raised to it; the filter
 * itself is left as it is. */
void KfUsedRangesBoundHorizUnc(const NL_NavChan_t *ch, NL_NavState_t *st) {
    NL_RangeRow_t g[NL_MAX_CHAN];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        // The test on weight is written so that a NaN weight is rejected too.
        if (!c.usedInPR || !isfinite(c.prResidual) || !(c.weight > 0.0f)) continue;
        double e[3];
        NL_KF_Compute_Los_Unit_Vector(ch, st, i, e);
        NL_RangeRow_t &x = g[n++];
        // Moving toward a satellite shortens its range, so the position part of the row is the
        // negative line of sight.
        for (int k = 0; k < 3; ++k) x.h[k] = -e[k];
        x.sys = KfRangeSystem(c.svId);
        x.r = c.prResidual;
        // The weight floor of 0.02 limits a range's variance to 25 / 0.02 = 1250 m2.
        x.w = fmax(c.weight, 0.02f) / 25.0;
    }
    if (n < 7) return;
    double bound = 0.0;
    if (!NL_RangeFitHorizBound(g, n, -1, &bound)) return;
    // The loop stops as soon as leaving out one range brings the bound down to the published
    // figure, since the minimum can then no longer raise it. With 6 m published and a bound of 40
    // m, one fit giving 5 m ends the search and 6 m stands. A fit that fails also leaves the
    // figure alone.
    for (int skip = 0; skip < n && bound > st->horizUnc; ++skip) {
        double b;
        if (!NL_RangeFitHorizBound(g, n, skip, &b)) return;
        bound = fmin(bound, b);
    }
    if (!(bound > st->horizUnc)) return;
    st->horizUnc = static_cast<float>(bound);
    st->totalUnc = sqrtf(st->horizUnc * st->horizUnc + st->vertUnc * st->vertUnc);
}

} // namespace

extern "C" {

// Copies out the correction as it stood after the measurement updates and before NL_Proc_SubMode
// ran. A coasting epoch stores it too, although it is not applied to the state.
void NL_KF_GetX(float x[8]) { memcpy(x, nl_kfCorrection, sizeof(nl_kfCorrection)); }

NL_KfPrRaimInfo_t *NL_KF_PrRaimInfo_Get_Ptr(void) { return &nl_kfPrRaimInfo; }

const float *NL_KF_Covariance_Get_Ptr(void) { return nl_kfCovariance; }
void NL_InitUncMagFactor(void) { nl_kfUncMagFactor = 1.0f; }
float NL_GetUncMagFactor(void) { return nl_kfUncMagFactor; }

// Time since the last epoch in seconds, or 0 before the first one. A difference below minus half a
// week is taken as rollover: from 604799 to 1 gives -604798 + 604800 = 2. Smaller steps backward
// are kept but limited to -2.5 s.
float NL_GetNavDT(void) {
    NL_NavInternals_t *in = NL_GetNavInternals();
    const NL_NavState_t *st = NL_GetWorkingNavState();
    if (!in->haveEpoch) return 0.0f;
    double dt = st->tow - in->lastEpochTime;
    if (dt < -NL_HALF_WEEK_S) dt += NL_WEEK_S;
    if (dt < -2.5) dt = -2.5;
    return static_cast<float>(dt);
}

// Extrapolates the receiver clock over dt. A reset, or a gap of 30 s or more, sets the bias to
// zero instead, and tp equal to 1 holds it without extrapolation.
void NL_PropagateClock(NL_NavState_t *st, NL_NavChan_t *ch, int32_t tp) {
    (void)ch;
    int32_t jumpWords[2] = {0, 0};
    /* no measurement engine clock jump in this system */
    const double jump = jumpWords[0] * 1e-9;
    const double dt = st->dt - jump;
    if (st->resetFlag) {
        st->clockBias = 0.0;
    } else if (tp == 1) {
        st->clockBias = NL_Util_TP_Status_Get(1) == 0 ? jump : st->clockBias + jump;
    } else {
        // The bias must be advanced before the drift: the formula takes the drift at the start of
        // the interval and adds half the rate times dt squared.
        st->clockBias += dt * (st->clockDrift + 0.5 * st->clockDriftRate * dt) + jump;
        st->clockDrift += st->clockDriftRate * dt;
    }
    NL_FilterInternals_t *f = NL_GetFilterInternals();
    if (fabs(jump) > 1e-8 && f->initialised) f->ud[0] = fmaxf(f->ud[0], 900.0f);
    if (dt >= 30.0) st->clockBias = 0.0;
}

// Moves the position in a straight line along the last velocity, for gaps under 30 s and when the
// state is in mode 4 or 5.
void NL_PropagatePos(NL_NavState_t *st) {
    // The negated comparison also stops a NaN dt from reaching the position.
    if (!(st->dt < 30.0f) || !(st->navMode == 4 || st->navMode == 5)) return;
    if (NL_Context__Pos__Inert_Check(1)) return;
    // A velocity far less certain than it is large is not used. At standstill the divisor is
    // 0.001, so a velUnc above 1 m/s already holds the position still.
    if (st->velUnc / fmaxf(st->hSpeed, 0.001f) > 1000.0f) return;
    for (int a = 0; a < 3; ++a) st->ecef[a] += st->velEcef[a] * st->dt;
    NL_StateFromEcef(st);
}

// Sets the mode for the epoch: 5 for the filter, 4 for least squares, 0 for no fix. It returns 5
// for the filter and 0 for both other outcomes, so callers tell those apart by navMode.
int32_t NL_Decide_LSQ_or_KF(const NL_Control_t *ctl, NL_NavState_t *st, const NL_NavState_t *last,
                            NL_FilterInternals_t *f, int32_t heads) {
    if (st->resetFlag || st->dt >= 30.0f) {
        st->coastTime = 0.0f;
        st->degradedTime = 0.0f;
        st->validated = 0;
        st->kfStartPermitted = 0;
    } else if (last->navMode == 4 && st->kfStartPermitted) {
        // Moving from least squares to the filter needs three heads. Permission is also withdrawn
        // when the last fix used four satellites or fewer and frame sync has grown by more than
        // two, as from 4 to 7.
        if (ctl->commandedNavMode == 4) {
            /* stay in least squares */
        } else if (heads < 3 || (last->numSvUsed <= 4 && st->numFrameSync > last->numFrameSync + 2)) {
            st->kfStartPermitted = 0;
        } else {
            st->navMode = 5;
            st->posMode = 5;
            return 5;
        }
    } else if (last->navMode != 0 && last->navMode != 4) {
        st->navMode = 5;
        st->posMode = 5;
        return 5;
    }
    if (heads > 3 || (heads == 3 && ctl->enable3SV)) {
        st->navMode = 4;
    } else {
        st->navMode = 0;
        st->posMode = 6;
    }
    // Leaving the filter clears this flag, so the next filter epoch seeds its covariance from the
    // least-squares variances instead of propagating an outdated one.
    f->initialised = 0;
    return 0;
}

// Seeds the factors. With the off-diagonal elements at zero, the diagonal elements are the
// variances themselves. Flag 1 opens the states wide without using st; other values start from the
// variances in st, with floors that keep an overconfident fix from shutting out the first
// measurements.
void NL_Init_Filter(NL_FilterInternals_t *f, NL_NavState_t *st, int32_t flag) {
    f->model = 2;
    f->nStates = 8;
    f->nElems = 36;
    memset(f->ud, 0, sizeof(f->ud));
    memset(&nl_kfPrRaimInfo, 0, sizeof(nl_kfPrRaimInfo));
    float *u = f->ud;
    if (flag == 1) {
        u[NL_PACK(0, 0)] = 10000.0f;
        u[NL_PACK(1, 1)] = 1.0f;
        u[NL_PACK(2, 2)] = u[NL_PACK(3, 3)] = u[NL_PACK(4, 4)] = 10000.0f;
        u[NL_PACK(5, 5)] = u[NL_PACK(6, 6)] = u[NL_PACK(7, 7)] = 10000.0f;
    } else {
        u[NL_PACK(0, 0)] = fmaxf(st->clockVar, 225.0f);
        u[NL_PACK(1, 1)] = fmaxf(st->driftVar, 1.0f);
        u[NL_PACK(2, 2)] = fmaxf(st->northVar, 225.0f);
        u[NL_PACK(3, 3)] = fmaxf(st->eastVar, 225.0f);
        // The floor of 10000 m2, a 100 m sigma, holds until dops[3] passes 20, since 25 * 20 * 20
        // = 10000.
        u[NL_PACK(4, 4)] = fmaxf(25.0f * st->dops[3] * st->dops[3], 10000.0f);
        u[NL_PACK(5, 5)] = u[NL_PACK(6, 6)] = u[NL_PACK(7, 7)] = 4.0f;
    }
    for (int i = 0; i < 3; ++i) {
        st->tunnelUsed[i] = 0;
        st->tunnelCno[i] = 0.0f;
    }
    st->kalmanAge = 0.0f;
}

// Adds process noise for one interval. NL_Rank1 adds c * v * v' to the covariance through its
// factors, so a v with two nonzero entries also builds the correlation between those states. In
// NL_KF_Solution this follows NL_PhiU, which has already moved the covariance over dt.
void NL_AddQ(NL_FilterInternals_t *f, const NL_NavState_t *st, float accelNoise) {
    const float dt = st->dt > 0.0f ? st->dt : 0.0f;
    float v[8];
    if (dt > 0.0f) {
        memset(v, 0, sizeof(v));
        v[0] = dt / 2.0f;
        v[1] = 1.0f;
        // Drift random walk of density 1/4: this adds dt/4 to the drift, dt^2/8 to the cross term
        // and dt^3/16 to the bias. The dt^3/48 below brings the bias to dt^3/12, the integral of
        // that walk.
        NL_Rank1(f->ud, f->nStates, dt / 4.0f, v);
    }
    // Raising the first diagonal factor changes the bias variance alone, so no rank-one update is
    // needed.
    f->ud[0] += dt + dt * dt * dt / 48.0f + st->addClockNoise * st->addClockNoise;
    const uint32_t cnt = NL_GetSysTimePtrNoUpdate()->count;
    // Extra drift noise fades as the count grows: 1 at 0, about 0.5 at 5000 and 1e-4 from 10000
    // on. It is added even when dt is zero.
    float s = cnt == 0 ? 1.0f : cnt < 10000 ? 1.0f - 0.9999f * static_cast<float>(cnt) / 10000.0f : 1e-4f;
    memset(v, 0, sizeof(v));
    v[0] = dt;
    v[1] = 1.0f;
    NL_Rank1(f->ud, f->nStates, s, v);
    if (f->model == 2 && f->nStates == 8 && dt > 0.0f) {
        for (int a = 0; a < 3; ++a) {
            memset(v, 0, sizeof(v));
            v[2 + a] = dt / 2.0f;
            v[5 + a] = 1.0f;
            // For dt = 1 a horizontal axis gains 1 in velocity variance, 0.25 in position variance
            // and 0.5 between them. The vertical axis gets a hundredth of that.
            NL_Rank1(f->ud, 8, a < 2 ? dt : dt / 100.0f, v);
        }
        if (accelNoise > 0.0f) NL_AddQ_PosVel(f, st, accelNoise);
    }
}

// Adds manoeuvre noise of variance accelNoise^2 * dt to velocity, with the matching position part.
// For 2 m/s2 over 1 s that is 4 (m/s)2 and 1 m2 on north and east; down gets a tenth.
void NL_AddQ_PosVel(NL_FilterInternals_t *f, const NL_NavState_t *st, float accelNoise) {
    const float dt = st->dt;
    if (!(accelNoise > 0.0f) || !(dt > 0.0f) || f->nStates != 8) return;
    float v[8];
    for (int a = 0; a < 3; ++a) {
        memset(v, 0, sizeof(v));
        v[2 + a] = dt / 2.0f;
        v[5 + a] = 1.0f;
        const float q = accelNoise * accelNoise * dt;
        NL_Rank1(f->ud, 8, a < 2 ? q : q / 10.0f, v);
    }
}

// Same scaling as NL_AddQ_PosVel, but v has no velocity entry, so the position variance grows by q
// * dt^2 / 4 without touching velocity or its correlation with position.
void NL_AddQ_Pos(NL_FilterInternals_t *f, const NL_NavState_t *st, float accelNoise) {
    const float dt = st->dt;
    if (!(accelNoise > 0.0f) || !(dt > 0.0f) || f->nStates != 8) return;
    float v[8];
    for (int a = 0; a < 3; ++a) {
        memset(v, 0, sizeof(v));
        v[2 + a] = dt / 2.0f;
        const float q = accelNoise * accelNoise * dt;
        NL_Rank1(f->ud, 8, a < 2 ? q : q / 10.0f, v);
    }
}

// Picks the sub-mode from the satellites the update really used, so numSvUsed must be final. 0 is
// a full solution, 1 covers three satellites or four and more in weak or altitude-aided
// conditions, 2 and 3 are two and one satellites, 4 is coasting and 5 gives up. It also advances
// or clears the coast and degraded timers, so it must run once per epoch.
int32_t NL_SelectFilterSubMode(NL_NavChan_t *ch, NL_NavState_t *st, const NL_Control_t *ctl) {
    const float e = 1.5f;
    float f = st->coastTime + st->dt;
    if (!(NL_Util_TP_Status_Get(0) < NL_Util_TP_Status_Get(1)) && f > fmaxf(e, static_cast<float>(ctl->degradedTimeout)))
        st->contNavTime = 0.0f;
    const int u = st->numSvUsed;
    if (u != 0 && (ctl->degradedMode != 4 || u > 2)) {
        if (u >= 4) {
            int weak = 0;
            // With just four or five satellites the geometry may be poor, so the DOPs are
            // refreshed before dops[1] is tested.
            if (u == 4 || u == 5) {
                NL_ComputeDops(st, ch);
                weak = st->dops[1] >= 10.0f || st->numOrbitFlagged >= 3;
            }
            int r = ctl->altMode == 1 ? 1 : weak;
            double sp = vMag_D(st->velEcef, 3);
            if (NL_GetAidingAltSource() == 5 && st->kalmanAge < 10.0f && st->numFrameSync <= 6 && sp < 50.0) r = 1;
            st->coastTime = 0.0f;
            st->degradedTime = 0.0f;
            return r;
        }
        if (ctl->altMode == 2) {
            f = st->dt + st->coastTime;
        } else if (u == 3) {
            st->coastTime = 0.0f;
            st->degradedTime = 0.0f;
            return 1;
        } else {
            // One or two satellites are accepted until degradedTimeout is used up; after that the
            // epoch counts as coasting although satellites were used.
            if (st->degradedTime + st->dt > static_cast<float>(ctl->degradedTimeout)) {
                f = st->dt + st->coastTime;
            } else {
                st->degradedTime += st->dt;
                return u == 2 ? 2 : 3;
            }
        }
    }
    // Coasting may last 240 s: from 239 with dt = 1 the epoch still coasts at 240, and the next
    // one returns 5 and clears both timers.
    if (f <= 240.0f) {
        st->coastTime = f;
        return 4;
    }
    st->coastTime = 0.0f;
    st->degradedTime = 0.0f;
    return 5;
}

// Applies the correction to the state. Clock terms go from metres to seconds, and north, east and
// down are turned into earth-fixed axes by the transpose of rot, whose rows are those three
// directions.
void NL_KF_Update_NavState(NL_NavState_t *st, const float x[8]) {
    st->clockBias += x[0] / NL_C;
    st->clockDrift += x[1] / NL_C;
    for (int a = 0; a < 3; ++a)
        st->ecef[a] += st->rot[0][a] * x[2] + st->rot[1][a] * x[3] + st->rot[2][a] * x[4];
    for (int a = 0; a < 3; ++a) st->velNed[a] += x[5 + a];
    // The earth-fixed velocity is rebuilt from the corrected local one, so the two forms cannot
    // drift apart.
    for (int a = 0; a < 3; ++a)
        st->velEcef[a] = st->rot[0][a] * st->velNed[0] + st->rot[1][a] * st->velNed[1] + st->rot[2][a] * st->velNed[2];
    st->hSpeed = static_cast<float>(sqrt(st->velNed[0] * st->velNed[0] + st->velNed[1] * st->velNed[1]));
    // The floor on dt keeps the acceleration, taken as velocity correction over time, from
    // dividing by zero.
    const double dt = fmax(st->dt, 0.01);
    for (int a = 0; a < 3; ++a) st->accNed[a] = fmin(x[5 + a] / dt, 100.0);
    // Comes last so that what it derives from ecef follows the corrected position.
    NL_StateFromEcef(st);
}

void NL_Adjust_Clock_Bias(NL_NavChan_t *ch, NL_NavState_t *st) { AdjustClockBias(ch, st); }
void NL_Adjust_Clock_Drift(NL_NavChan_t *ch, NL_NavState_t *st) { AdjustClockDrift(ch, st); }
void NL_Adjust_Clock_Drift_Good_SVs(NL_NavChan_t *ch, NL_NavState_t *st) { AdjustClockDriftGoodSVs(ch, st); }

// Uses the smallest residual instead of a mean: 12, 3 and 40 m become 9, 0 and 37 m. Channels at
// or below 20 in cno cannot set the minimum but are shifted too, so theirs may end up negative.
void NL_Adjust_Clock_Bias_w_Min(NL_NavChan_t *ch, NL_NavState_t *st) {
    double best = 1e10;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && ch[i].cno > 20.0f && ch[i].prResidual < best) best = ch[i].prResidual;
    if (best >= 1e10) return; /* no channel qualified */
    st->biasAdj = static_cast<float>(best);
    st->clockBias += best / NL_C;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) {
            ch[i].prResBeforeAdj = static_cast<float>(ch[i].prResidual);
            ch[i].prResidual -= best;
        }
}

// After a long coast, checks the filter's correction against an independent least-squares fix from
// the same epoch. It must run before x is applied, while both corrections start from the predicted
// position. A disagreement sets navMode to 4 and returns 1.
int32_t NL_KF_Pos_APosteri_Integrity_Detection(NL_NavChan_t *ch, NL_NavState_t *st, const float x[8]) {
    if (st->navMode == 0) return 0;
    const float coastDist = NL_Context_Get_Ptr()->coastDistance;
    // The coast must have covered at least 1000 m and at least 10 m per second of coasting: after
    // 120 s that means 1200 m.
    if (!(coastDist >= 1000.0f && coastDist >= 10.0f * st->coastTime)) return 0;
    float h[32][4], w[32], z[32], r[32];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN && n < 32; ++i) {
        if (!ch[i].selectedForNav) continue;
        h[n][0] = static_cast<float>(-ch[i].los[0]);
        h[n][1] = static_cast<float>(-ch[i].los[1]);
        h[n][2] = static_cast<float>(-ch[i].los[2]);
        h[n][3] = 1.0f;
        w[n] = ch[i].weight;
        z[n] = static_cast<float>(ch[i].prResidual);
        ++n;
    }
    if (n < 5) return 0;
    st->coastTime = 0.0f;
    float pinv[4][32], dx[4];
    if (NL_LOSPseudoInverse(h, pinv, w, n) != 0) return 0;
    NL_ApplyPINV(pinv, h, n, z, dx, r);
    auto norm = [](const float *v, int m) {
        double s = 0.0;
        for (int k = 0; k < m; ++k) s += static_cast<double>(v[k]) * v[k];
        return sqrt(s);
    };
    double best = norm(r, n) / n;
    if (n > 5 && best > 0.1) {
        // With more than five rows, the most deviant residual may be dropped, which still leaves
        // five for four unknowns. The second fix replaces the first if its mean residual norm is
        // smaller.
        int32_t idx = -1;
        float dev = 0.0f;
        NL_MaxVectorValueDeviant(r, n, &idx, &dev);
        /* deviation ratio: the farthest residual against the mean norm */
        if (idx >= 0 && dev > 2.0 * best) {
            for (int k = idx; k < n - 1; ++k) {
                memcpy(h[k], h[k + 1], sizeof(h[k]));
                w[k] = w[k + 1];
                z[k] = z[k + 1];
            }
            float pinv2[4][32], dx2[4], r2[32];
            if (NL_LOSPseudoInverse(h, pinv2, w, n - 1) == 0) {
                NL_ApplyPINV(pinv2, h, n - 1, z, dx2, r2);
                const double again = norm(r2, n - 1) / (n - 1);
                if (again < best) {
                    best = again;
                    memcpy(dx, dx2, sizeof(dx));
                }
            }
        }
    }
    // A snapshot that fits this badly is no reference to judge the filter by.
    if (best > 500.0) return 0;
    double ned[3];
    // The snapshot was solved in earth-fixed axes; rot turns it into north, east and down to match
    // x[2] to x[4].
    for (int a = 0; a < 3; ++a)
        ned[a] = st->rot[a][0] * dx[0] + st->rot[a][1] * dx[1] + st->rot[a][2] * dx[2];
    const double diff[3] = {ned[0] - x[2], ned[1] - x[3], ned[2] - x[4]};
    /* the filter's correction must agree with the snapshot fix within 30 %
     * of the snapshot's correction */
    if (vMag_D(diff, 3) > 0.3 * vMag_D(ned, 3)) {
        st->navMode = 4;
        // With three satellites or fewer the permission goes too, so NL_Decide_LSQ_or_KF cannot
        // return straight to the filter.
        if (st->numSvUsed <= 3) st->kfStartPermitted = 0;
        return 1;
    }
    return 0;
}

// Gives the variances and scaled uncertainties without touching the navigation state. With no used
// pseudorange it sets out[3] to 70 and leaves the other outputs as the caller had them.
void NL_KF_Update_NavState_Vars_Lite(const NL_NavChan_t *ch, const NL_FilterInternals_t *f, float var[8], float *p23,
                                     float out[7]) {
    NL_UD2Diag(f->ud, 8, var, p23);
    double sc = 0.0, sv2 = 0.0;
    int cnt = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR) {
            sc += ch[i].cno;
            sv2 += 25.0 / ch[i].weight;
            ++cnt;
        }
    if (!cnt) {
        out[3] = 70.0f;
        return;
    }
    const double mc = sc / cnt, mv = sv2 / cnt;
    const double r = NL_Get_PR_RMS_Error(static_cast<uint32_t>(fmax(mc - 10.0, 0.0)));
    // Compares the range error expected at this signal level with the mean variance the weights
    // claim: r = 10 m against 25 m2 gives sqrt(100 / 25 + 1) = 2.24. A zero weight makes mv
    // infinite, and the factor then falls back to 1.
    const double k = (mv > 0.0 && isfinite(mv)) ? fmin(fmax(sqrt(r * r / mv + 1.0), 1.0), 10.0) : 1.0;
    out[0] = var[2];
    out[1] = var[3];
    out[2] = *p23;
    out[3] = static_cast<float>(k * sqrt(fmax(var[2] + var[3], 0.0f)));
    out[4] = static_cast<float>(k * sqrt(fmax(var[4], 0.0f)));
    out[5] = sqrtf(out[3] * out[3] + out[4] * out[4]);
    out[6] = sqrtf(fmaxf(var[5] + var[6] + var[7], 0.0f));
}

// Runs the filter epoch and returns 0 on success, 0x400 when coasting has run out, 0x800 for an
// altitude outside its limits or 0x1000 for excessive speed or uncertainty.
int32_t NL_KF_Solution(NL_NavChan_t *ch, zdr_svState_t *sv, NL_NavState_t *st) {
    NL_FilterInternals_t *f = NL_GetFilterInternals();
    NL_NavInternals_t *in = NL_GetNavInternals();
    const NL_Control_t *ctl = NL_GetControlBlock();
    int32_t status = 0;
    NL_GNSS_Time_Bias(ch, st->dt);
    NL_Context_Clear(0);
    nl_kfRateNoise = DopplerRateSpread(ch, st);
    /* common-offset test */
    int n = st->numFrameSync, big = 0, hi = 0, lo = 0;
    // The counts are taken once, before the clock adjustments below change the residuals, so the
    // later test of big still sees the values the epoch began with.
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].prInUse) continue;
        if (fabs(ch[i].prResidual) > 2000.0) ++big;
        if (ch[i].prResidual > 15.0) ++hi;
        if (ch[i].prResidual < -10.0) ++lo;
    }
    if (n >= 3 && lo == n) {
        if (f->initialised) NL_AddQ(f, st, 5.0f);
        if (n >= 5) {
            AdjustClockBias(ch, st);
            AdjustClockDrift(ch, st);
        }
    }
    if (n >= 3 && hi == n && st->coastTime > 0.0f && st->coastTime < 240.0f) {
        AdjustClockBias(ch, st);
        AdjustClockDrift(ch, st);
    }
    if (hi == n && n > 0) {
        AdjustClockBias(ch, st);
        AdjustClockDrift(ch, st);
    }
    if (f->initialised) {
        NL_PhiU(f, st->dt);
        for (int k = 0; k < 36; ++k)
            if (fabsf(f->ud[k]) < 1e-10f) f->ud[k] = 0.0f;
        if ((n >= 3 && big == n) || NL_Util_TP_Status_Get(0) == 1) {
            AdjustClockBias(ch, st);
            AdjustClockDrift(ch, st);
        } else {
            double sum = 0.0, mn = 100.0, mx = -100.0;
            int m = 0;
            for (int i = 0; i < NL_MAX_CHAN; ++i)
                if (ch[i].dopplerValid) {
                    sum += ch[i].drResidual;
                    mn = fmin(mn, ch[i].drResidual);
                    mx = fmax(mx, ch[i].drResidual);
                    ++m;
                }
            const double mean = m ? sum / m : 0.0;
            // A large Doppler offset counts as clock drift if at least six channels agree within
            // 20 percent: a mean of 40 m/s needs them all between 32 and 48.
            if (fabs(mean) > 25.0 && m >= 6 && fabs(mean - mn) < 0.2 * fabs(mean) && fabs(mean - mx) < 0.2 * fabs(mean)) {
                AdjustClockBias(ch, st);
                AdjustClockDrift(ch, st);
            } else {
                AdjustClockDriftGoodSVs(ch, st);
            }
        }
        NL_AddQ(f, st, nl_kfRateNoise);
        // Copied after the process noise and before the measurements; taken later, it would no
        // longer be the prediction.
        g_propCopy = *f;
    } else {
        // The clock offset is taken out before seeding, so the first update does not have to
        // absorb it through a freshly opened covariance.
        AdjustClockBias(ch, st);
        AdjustClockDrift(ch, st);
        NL_Init_Filter(f, st, 0);
        NL_AddQ(f, st, nl_kfRateNoise);
        nl_kfUncMagFactor = 1.0f;
        g_propCopy = *f;
        nl_kfRateNoise = 0.0f;
        memset(&nl_kfPrRaimInfo, 0, sizeof(nl_kfPrRaimInfo));
        in->weakFit = 0;
        in->weakFitCount = 0;
    }
    float x[8] = {};
    // Cleared before the updates because the sub-mode choice reads numSvUsed; a count left from
    // the last epoch would hide an outage.
    st->numSvUsed = 0;
    st->numSvUsedVel = 0;
    // Doppler goes first, and the same x and factors pass on to the pseudorange step, so both
    // kinds of measurement build one correction.
    NL_GNSS_Proc_DR(ch, st, f, x);
    NL_Context__Tunnel_Heading_Check(ch, st, x);
    int16_t prList[32];
    NL_GNSS_Proc_PR(ch, st, f, sv, prList, x, nullptr, 2, &nl_kfPrRaimInfo);
    NL_GNSS_Meas_Dt_Save(ch);
    NL_Context__Tunnel_Detection(ch, st);
    NL_Context__Tunnel_Check_Out(ch, st, f, sv, x, &nl_kfPrRaimInfo);
    // From the next epoch on the filter propagates instead of seeding.
    f->initialised = 1;
    memcpy(nl_kfCorrection, x, sizeof(x));
    const int32_t sub = NL_SelectFilterSubMode(ch, st, ctl);
    st->subMode = sub;
    /* magnification factor */
    double sc = 0.0, sv2 = 0.0;
    int cnt = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR) {
            sc += ch[i].cno;
            sv2 += 25.0 / fmax(ch[i].weight, 0.02);
            ++cnt;
        }
    if (cnt) {
        const double mc = sc / cnt, mv = sv2 / cnt;
        // The clamp at zero comes before the conversion because a negative value has no defined
        // unsigned result.
        const double r = NL_Get_PR_RMS_Error(static_cast<uint32_t>(fmax(mc - 10.0, 0.0)));
        nl_kfUncMagFactor = static_cast<float>(fmin(fmax(sqrt(r * r / mv + 1.0), 1.0), 10.0));
    }
    NL_Proc_SubMode(sub, st, f, &g_propCopy, x);
    // The return value is not needed here, as a failed check acts through navMode and
    // kfStartPermitted.
    NL_KF_Pos_APosteri_Integrity_Detection(ch, st, x);
    if (sub == 5) {
        st->navMode = 0;
        st->posMode = 6;
        return status | 0x400;
    }
    // When coasting, the predicted state stands and x is not applied. Clearing the flags keeps
    // these channels out of the used mask, the uncertainty bound and the residual statistics.
    if (sub == 4) {
        for (int i = 0; i < NL_MAX_CHAN; ++i) ch[i].usedInPR = 0;
        st->numSvUsed = 0;
    } else {
        NL_KF_Update_NavState(st, x);
    }
    /* validity */
    int dopsOk = NL_ComputeDops(st, ch);
    if (st->lla[2] <= ctl->minAltitude || st->lla[2] >= ctl->maxAltitude) status |= 0x800;
    else if (st->hSpeed >= ctl->maxSpeed || (!dopsOk && st->horizUnc > 2000.0f)) status |= 0x1000;
    // A rejected solution also loses its permission and timers. With navMode at 0, the next epoch
    // goes through NL_Decide_LSQ_or_KF to least squares and the filter is seeded again later.
    if (status) {
        st->navMode = 0;
        st->posMode = 6;
        st->numSvUsed = 0;
        st->numSvUsedVel = 0;
        st->kfStartPermitted = 0;
        st->validated = 0;
        st->altAidingUsed = 0;
        st->coastTime = st->degradedTime = st->kalmanAge = 0.0f;
        for (int i = 0; i < 3; ++i) {
            st->tunnelUsed[i] = 0;
            st->tunnelCno[i] = 0.0f;
        }
        return status;
    }
    // Order matters from here: this sets horizUnc from the covariance, the residuals are then
    // recomputed about the corrected position, and the range bound compares the two.
    NL_KF_Update_NavState_Vars(ch, st, f);
    NL_ComputeDops(st, ch);
    NL_Calc_Ellipse(st, 1);
    NL_Calc_Ellipse(st, 2);
    NL_RangeUpdateAll(ch, st, sv);
    NL_Calc_PR_DR_Residual(ch, st, sv);
    KfUsedRangesBoundHorizUnc(ch, st);
    double s1 = 0.0, sw = 0.0, sw2 = 0.0;
    int used = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR) {
            s1 += ch[i].prResidual * ch[i].prResidual;
            sw += (ch[i].prResidual * ch[i].weight) * (ch[i].prResidual * ch[i].weight);
            sw2 += static_cast<double>(ch[i].weight) * ch[i].weight;
            ++used;
        }
    const double mean = used ? s1 / used : 0.0;
    in->resStat = static_cast<float>(mean);
    // Squared weights keep poor ranges from dominating: residuals 3 and 20 m with weights 1 and
    // 0.1 give 13 / 1.01 = 12.9 m2, against a plain mean of 204.5. Very small weights fall back to
    // the plain mean.
    in->resStatW = static_cast<float>(sw2 > 0.01 ? sw / sw2 : mean);
    // An altitude is stored for later aiding when this fix did not itself use altitude aiding,
    // since it would otherwise feed its own input back.
    if (used >= 5 && !st->altAidingUsed && st->vertUnc < 50.0f &&
        (mean < 100.0 || in->resStatW < 100.0f || (used >= 10 && st->horizUnc < 30.0f && st->dops[2] < 1.0f))) {
        NL_SetAidingAltitude(static_cast<float>(st->lla[2]), static_cast<float>(2.0 * mean), static_cast<float>(st->tow), 3);
        st->validated = 1;
    }
    // Below this speed the direction of the velocity is mostly noise, so the previous heading is
    // kept. East over north gives degrees clockwise from north: pure east is 90.
    if (st->hSpeed > 0.15f) {
        float h = static_cast<float>(atan2(st->velNed[1], st->velNed[0]) * 180.0 / 3.14159265358979323846);
        NL_Util_Angle_Wrap(&h, 0);
        st->rawHeading = h;
    }
    return status;
}

} // extern "C"
