/* Coarse-time least-squares fix: position, a coarse time correction and a
 * clock term solved from sub-millisecond times of arrival (the coarse-time
 * navigation method of Lannelongue: satellite motion during the time error
 * enters the design matrix as the line-of-sight projection of the satellite
 * velocity). */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

// The result is taken as seconds: the misclosure divides it by 0.001 to get milliseconds.
extern "C" double NL_Retrieve_toaMeas_ForOneChannel(uint32_t t1, uint32_t t2, int32_t f, int32_t r, uint32_t timeTag);

namespace {


// Writes line of sight, range and elevation straight into the channel. When NL_SatGeometry reports
// failure, tropoCorr and *rate keep their earlier values.
void Geometry(NL_NavChan_t *c, const NL_SatPVT_t *s, const double pos[3], double alt, const double down[3], double *rate) {
    float tropo = 0.0f;
    if (!NL_SatGeometry(s->pos, s->vel, pos, alt, down, c->los, &c->range, &c->sinElev, &tropo)) return;
    c->tropoCorr = tropo;
    *rate = vDot_D(c->los, s->vel, 3);
}

} // namespace

extern "C" {

int32_t NL_IsLannelongueFix(int32_t source) { return (source >= 0 && source <= 3) || source == 7; }

// Builds the index map for the whole solution: position k in list stands for channel list[k]. The
// outputs hold 32 entries, so no more channels than that may qualify.
void NL_Get_Valid_Chl_Sat_Lannelongue(const NL_NavChan_t *ch, int16_t list[32], uint8_t ids[32], int32_t *count) {
    int32_t n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && (ch[i].status & 0x01)) {
            list[n] = static_cast<int16_t>(i);
            ids[n] = ch[i].svId;
            ++n;
        }
    for (int k = n; k < 32; ++k) {
        list[k] = -1;
        ids[k] = 255;
    }
    *count = n;
}

// Position and time accumulate over the passes, but the clock is replaced: the misclosure is
// formed without a clock term, so each solution returns the whole of it.
void NL_Update_RcvrPos_GPSTime_UserClk_Lannelongue(double pos[3], const double corr[5], double *tow, double *clock,
                                                   int16_t *week) {
    for (int i = 0; i < 3; ++i) pos[i] += corr[i];
    *tow += corr[3];
    *clock = corr[4];
    NL_CheckAndUpdatWeekRollOver(tow, week);
}

// rate is indexed by list position k, not by channel. Column 3 times a time correction in seconds
// gives metres, like the other columns.
void NL_Get_DesignMatrix_Vector_Lannelongue(double row[5], const NL_NavChan_t *c, const double *rate, int32_t k) {
    row[0] = c->los[0];
    row[1] = c->los[1];
    row[2] = c->los[2];
    row[3] = -rate[k];
    row[4] = 1.0;
}

// Forms unit-weight normal equations for five unknowns; n and inv are packed triangles of 5*6/2 =
// 15 entries. Returns 0 on success, or 8 with the same bit set in *status when the inversion
// fails.
int32_t NL_Get_Misclosure_InvertedDesignMatrix_Lannelongue(const NL_NavChan_t *ch, double tow, const double *arrival,
                                                           const NL_SatPVT_t *sat, const int16_t *list, int32_t count,
                                                           const double *rate, float n[15], float inv[15], double b[5],
                                                           double *misc, int32_t *status) {
    /* misclosure free of whole milliseconds: the fraction of the
     * predicted transmission time against the measured arrival fraction */
    double d[32], lo = 1e9, hi = -1e9;
    for (int32_t k = 0; k < count; ++k) {
        const NL_NavChan_t &c = ch[list[k]];
        // Predicted transmission time in milliseconds: current time of week less the travel time,
        // with satellite clock and path corrections applied.
        const double p = ((-c.range + NL_C * sat[list[k]].clock - c.tropoCorr - c.ionoCorr) / NL_C + tow) * 1000.0;
        double frac = fmod(p, 1.0);
        // fmod keeps the sign of its argument, so -0.3 has to become 0.7.
        if (frac < 0.0) frac += 1.0;
        d[k] = arrival[k] / 0.001 - frac;
        // An arrival of 0.1 ms against a fraction of 0.7 gives -0.6, which wraps to 0.4.
        if (d[k] < 0.0) d[k] += 1.0;
        // The extremes reveal a split across the boundary: 0.02 and 0.98 differ by 0.96, so 0.02
        // becomes 1.02 below and both share one clock term.
        lo = fmin(lo, d[k]);
        hi = fmax(hi, d[k]);
    }
    /* fractions that straddle the millisecond boundary are unwrapped */
    if (hi - lo > 0.5)
        for (int32_t k = 0; k < count; ++k)
            if (d[k] < 0.5) d[k] += 1.0;
    memset(n, 0, sizeof(float) * 15);
    memset(b, 0, sizeof(double) * 5);
    for (int32_t k = 0; k < count; ++k) {
        double h[5];
        NL_Get_DesignMatrix_Vector_Lannelongue(h, &ch[list[k]], rate, k);
        // Milliseconds become metres of light travel, the unit of misc and of the solved clock.
        d[k] *= 299792.458;
        misc[k] = d[k];
        NL_Accum_Design_Matrix(n, h, 1.0, 5);
        for (int j = 0; j < 5; ++j) b[j] += h[j] * d[k];
    }
    // The inversion works in place, so the copy leaves the normal matrix in n intact.
    memcpy(inv, n, sizeof(float) * 15);
    if (NL_Invert_Matrix(inv, 5) == 0) return 0;
    *status |= 8;
    return 8;
}

// Returns the mean squared residual, not its root, and 0 for an empty list. misc, rate and the
// lines of sight must belong to the pass that produced corr.
float NL_Compute_Residual_Lannelongue(const NL_NavChan_t *ch, const double corr[5], const double *misc, const double *rate,
                                      const int16_t *list, int32_t count) {
    if (count <= 0) return 0.0f;
    double s = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const NL_NavChan_t &c = ch[list[k]];
        double h[5];
        NL_Get_DesignMatrix_Vector_Lannelongue(h, &c, rate, k);
        double hx = 0.0;
        for (int i = 0; i < 5; ++i) hx += h[i] * corr[i];
        s += (misc[k] - hx) * (misc[k] - hx);
    }
    return static_cast<float>(s / count);
}

// Returns 1 when the seed is refused and 4 with too few satellites, leaving res untouched.
// Otherwise res is filled even if the returned bits report a failed inversion (8) or unsettled
// corrections (0x10).
int32_t NL_LSQ_Lannelongue(const NL_AidInfo_t *seed, NL_NavState_t *st, NL_NavChan_t *ch, const zdr_svState_t *sv,
                           NL_LSQResult_t *res) {
    if (NL_PreLSQCheck_PosTime(seed)) return 1;
    // Five unknowns need at least five measurements; the count is tested again after channel
    // selection.
    if (st->numFrameSync + st->numPartial <= 4 || !NL_AuxMeasInfoPresent()) return 4;
    const NL_AuxMeasInfo_t *aux = NL_GetAuxMeasInfo();
    int16_t list[32];
    uint8_t ids[32];
    int32_t n = 0;
    NL_Get_Valid_Chl_Sat_Lannelongue(ch, list, ids, &n);
    if (n <= 4) return 4;
    double arrival[32];
    for (int k = 0; k < n; ++k) {
        const NL_AuxMeasInfo_t &a = aux[list[k]];
        arrival[k] = NL_Retrieve_toaMeas_ForOneChannel(a.t1, a.t2, a.freq, a.fine, ch[list[k]].timeTag);
    }
    double pos[3];
    memcpy(pos, seed->pos, sizeof(pos));
    double tow = seed->tow, clock = 0.0;
    int16_t week = seed->week;
    NL_SatPVT_t sat[32];
    memset(sat, 0, sizeof(sat));
    double rate[32] = {}, misc[32] = {}, corr[5] = {};
    float inv[15] = {};
    double sum = 0.0, sum2 = 0.0;
    int32_t status = 0;
    // Must run after each change of pos or tow, since the next misclosure reads ranges and rates
    // from here. sat is indexed by channel, rate by list position.
    auto refresh = [&]() {
        NL_Get_SatPVT(week, tow, n, list, sat, sv, ch);
        double lla[3], rot[3][3];
        if (LU_Geo_ConvertECEFToLTP(pos, &lla[0], &lla[1], &lla[2]) != 5) NL_Print("NL: failed NL_LSQ_Lannelongue()");
        LU_Geo_E2NDCM(lla[0], lla[1], rot);
        for (int k = 0; k < n; ++k) Geometry(&ch[list[k]], &sat[list[k]], pos, lla[2], rot[2], &rate[k]);
    };
    refresh();
    // There is no early exit on convergence; only a failed inversion ends the loop, leaving the
    // previous pass's position and time.
    for (int it = 1; it <= 20; ++it) {
        float N[15];
        double b[5];
        if (NL_Get_Misclosure_InvertedDesignMatrix_Lannelongue(ch, tow, arrival, sat, list, n, rate, N, inv, b, misc,
                                                               &status))
            break;
        NL_Compute_LSQCorrections_5by5(inv, b, corr);
        NL_Update_RcvrPos_GPSTime_UserClk_Lannelongue(pos, corr, &tow, &clock, &week);
        refresh();
        // The first correction mainly removes the seed error, so it stays out of the convergence
        // statistics.
        if (it >= 2) {
            const double m = vMag_D(corr, 3);
            sum += m;
            sum2 += m * m;
        }
    }
    res->week = week;
    res->tow = tow;
    res->altAiding = 0;
    res->numUsed = static_cast<uint8_t>(n);
    res->five = 5.0;
    memcpy(res->list, list, sizeof(list));
    memcpy(res->ids, ids, sizeof(ids));
    // These are the misclosures of the last pass in metres, clock term included, not post-fit
    // residuals.
    for (int k = 0; k < 32; ++k) res->resid[k] = k < n ? misc[k] : 0.0;
    memcpy(res->pos, pos, sizeof(pos));
    memcpy(res->corr, corr, sizeof(corr));
    memcpy(res->inv, inv, sizeof(inv));
    res->clockM = clock;
    const double mean = sum / 20.0;
    // Rounding can push the variance slightly below zero, hence the clamp before the root.
    const double spread = sqrt(fmax(sum2 / 20.0 - mean * mean, 0.0));
    const NL_NavState_t *last = NL_GetLastNavState();
    double e = 0.25;
    // A recent good fix within 100 m of the result relaxes the limit from 0.25 to 0.5, that is
    // from 0.5 m to about 0.71 m of mean correction or spread.
    if ((last->navMode == 4 || last->navMode == 5) && last->horizUnc < 100.0f && NL_Get_Delta_Pos(last->ecef, pos) < 100.0) e = 0.5;
    if (spread * spread > e || mean * mean > e) status |= 0x10;
    return status;
}

} // extern "C"
