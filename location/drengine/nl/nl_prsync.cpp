/* Pseudorange synchronisation against predicted ranges, and raw
 * time-of-arrival reconstruction. */
#include <math.h>
#include <string.h>

#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"

extern "C" {

// Shifts ma by whole periods until the measured difference ma - mb lies within half a period of
// the predicted pa - pb. With a 1 ms period, predicted 700000 m and measured 100000 m, two steps
// of 299792.458 m leave a gap of about 415 m.
double AdjustPR(double periodMs, double pa, double pb, double ma, double mb) {
    const double g = periodMs * 299792.458;
    double d = (pa - pb) - (ma - mb);
    // The limit is 100 ms of light travel. Beyond it the function returns 0.0 as a failure mark,
    // which the caller tests for.
    if (fabs(d) > 29979245.8) return 0.0;
    for (int guard = 0; guard < 100000 && d > g / 2.0; ++guard) {
        ma += g;
        d = (pa - pb) - (ma - mb);
    }
    for (int guard = 0; guard < 100000 && d < -g / 2.0; ++guard) {
        ma -= g;
        d = (pa - pb) - (ma - mb);
    }
    return ma;
}

static int InS(int id) { return (id >= 120 && id <= 138) || (id >= 150 && id <= 159) || (id >= 193 && id <= 197); }
static int InM(int id) { return (id >= 38 && id <= 64) || (id >= 205 && id <= 254); }
// Clearing bit 0x40 folds ids 65 to 96 onto 1 to 32, so both ranges match.
static int InG(int id) {
    const int g = id & ~0x40;
    return g >= 1 && g <= 32;
}

// Resolves whole-period ambiguities by comparing measured with predicted range differences.
// Returns 2 on success and 4 on refusal. Ranges and types are written only in the final loop, so a
// refusal leaves them unchanged.
int32_t ComputePRSyncCorrections(int32_t count, const double seedPos[3], double *const *pr, uint8_t *types,
                                 const int16_t *list, const uint8_t *ids, const zdr_svState_t *sv) {
    if (count < 3 || count > 31) return 4;
    double u[3] = {seedPos[0], seedPos[1], seedPos[2]};
    Unit(u, 3);
    double P[32], e[32], los[32][3], D[32], Dp[32];
    int fixed[32] = {};
    int haveFrame = 0, nType1 = 0;
    for (int k = 0; k < count; ++k) {
        const zdr_svState_t &s = sv[list[k]];
        double d[3];
        v3Sub_D(s.pos, seedPos, d);
        const double r = vMag_D(d, 3);
        P[k] = r - NL_C * s.clockBias;
        for (int a = 0; a < 3; ++a) los[k][a] = d[a] / (r > 0 ? r : 1.0);
        // The projection onto the seed's own direction ranks satellites by height above the
        // horizon; the highest becomes the reference when no channel has type 2.
        e[k] = vDot_D(u, los[k], 3);
        if (types[k] == 2) haveFrame = 1;
        if (types[k] == 1) ++nType1;
    }
    int ref = 0;
    if (!haveFrame) {
        double best = -2.0;
        for (int k = 0; k < count; ++k)
            if ((nType1 < 2 || types[k] == 1) && e[k] > best) {
                best = e[k];
                ref = k;
            }
    }
    for (int k = 0; k < count; ++k) {
        // D keeps the original differences while Dp is adjusted, so Dp - D is the correction at
        // the end. The reference starts at 0 and is never moved.
        D[k] = *pr[k] - *pr[ref];
        Dp[k] = D[k];
    }
    fixed[ref] = 1;
    // The first stage aligns channels of nonzero type with the longer periods and runs only if at
    // least two have type 1; the second attaches all the rest at 1 ms.
    for (int stage = 0; stage < 2; ++stage) {
        if (stage == 0 && nType1 < 2) continue;
        // Each pass joins the unfixed satellite whose direction is closest to a fixed one. Seed
        // position error largely cancels between close directions, which keeps the predicted
        // difference reliable enough to choose the right period.
        for (int rep = 0; rep < count - 1; ++rep) {
            int bh = -1, bw = -1;
            double bestDot = -2.0;
            for (int h = 0; h < count; ++h) {
                if (!fixed[h]) continue;
                for (int w = 0; w < count; ++w) {
                    if (fixed[w]) continue;
                    if (stage == 0 && types[w] == 0) continue;
                    const double dd = vDot_D(los[h], los[w], 3);
                    if (dd > bestDot) {
                        bestDot = dd;
                        bh = h;
                        bw = w;
                    }
                }
            }
            if (bw < 0) break;
            double period = 1.0;
            if (stage == 0) period = (ids[bw] >= 150 && ids[bw] <= 154 && types[bw] == 1) ? 2.0 : 20.0;
            const double v = AdjustPR(period, P[bw], P[bh], Dp[bw], Dp[bh]);
            // Catches the 0.0 failure mark from AdjustPR.
            if (fabs(v) < 1.0e-38) return 4;
            Dp[bw] = v;
            fixed[bw] = 1;
        }
    }
    int lo = 0, hi = 0;
    for (int k = 1; k < count; ++k) {
        if (Dp[k] < Dp[lo]) lo = k;
        if (Dp[k] > Dp[hi]) hi = k;
    }
    double L = 6178400.0;
    const int il = ids[lo], ih = ids[hi];
    // The allowed spread depends on the ids with the shortest and longest range: 125 and 130 allow
    // 5884418 m, but 125 and 12 allow 21792518 m.
    if (InS(il)) L = InM(ih) ? 21792518.0 : InS(ih) ? 5884418.0 : InG(ih) ? 21792518.0 : 6178400.0;
    else if (InS(ih)) L = (InM(il) || InG(il)) ? 21792518.0 : 6178400.0;
    if (Dp[hi] - Dp[lo] > L) return 4;
    for (int k = 0; k < count; ++k) {
        const double corr = Dp[k] - D[k];
        *pr[k] += corr;
        // A type 2 range should need no correction, so any change flags it with bit 4.
        if (types[k] == 2 && corr != 0.0) types[k] |= 4;
        if (types[k] == 1) {
            const double m = fabs(corr) / 5995849.16;
            // A type 1 correction must be a whole number of 20 ms steps. A shift of 1 ms gives m =
            // 0.05 and is flagged; 40 ms gives 2 and passes.
            if (fabs(m - floor(m + 0.5)) > 1e-6) types[k] |= 4;
        }
    }
    return 2;
}

void NL_Sync_PR_Measurements(const NL_AidInfo_t *seed, NL_NavChan_t *ch, const zdr_svState_t *sv, int16_t *list,
                             int32_t *count, int32_t *fullSync, int32_t *status) {
    // With so uncertain a seed nothing is touched, not even the outputs.
    if (seed->posUnc > 1480000.0) return;
    uint8_t ids[32];
    // Above this uncertainty, channels without bit sync are removed and the list and count rebuilt
    // before any range is compared.
    if (seed->posUnc > 95000.0) {
        NL_Remove_noBitSync_Meas(ch);
        NL_Get_Valid_Chl_Sat(ch, list, ids, count);
    }
    int32_t fs = 0;
    uint8_t types[32];
    double *pr[32];
    for (int k = 0; k < *count; ++k) {
        NL_NavChan_t &c = ch[list[k]];
        ids[k] = c.svId;
        types[k] = NL_FrameSync(&c) ? 2 : ((c.status & 0x05) == 0x05 ? 1 : 0);
        if (types[k] == 2) ++fs;
        // Points into the channel itself, so corrections land directly in its pseudorange.
        pr[k] = &c.pseudorange;
    }
    *fullSync = fs;
    const int32_t r = ComputePRSyncCorrections(*count, seed->pos, pr, types, list, ids, sv);
    for (int k = 0; k < *count; ++k)
        if (types[k] & 4) ch[list[k]].rejection |= NL_REJ_PRSYNC;
    // Also set when the count is outside 3 to 31. No channel is rejected in this case, as the
    // flags are added only on success.
    if (r == 4) *status |= 0x80000;
}

/* Raw time of arrival.  The products (T1 - 128 a) x U and R x U are formed
 * in 64 bits with saturation so that an out-of-range raw word cannot
 * overflow. */
static double RawToaSeconds(uint32_t t1, uint32_t t2, int32_t f, int32_t r, uint32_t timeTag, double *fOut) {
    const int64_t U = 1540LL * (1LL << 21);
    // Widened to signed 64 bits first, so a t1 smaller than 128 times the tag gives a negative
    // value and does not wrap.
    const int64_t a = static_cast<int64_t>(t1) - 128LL * static_cast<int64_t>(timeTag);
    const int64_t x1 = MI_MulSat64(a, U);
    const uint32_t low = t2 + 1065353216u * t1; /* modulo 2^32 by definition */
    const double X = static_cast<double>(x1) + static_cast<double>(low);
    // Adding fr times X scales X by K / (f + K), K being the constant here; f = 0 leaves X
    // unchanged.
    const double fr = -static_cast<double>(f) / (static_cast<double>(f) + 3307124817920.0);
    const double Y = static_cast<double>(MI_MulSat64(r, U));
    if (fOut) *fOut = fr;
    return (X + fr * X + Y) * 1.4778956954581613e-19;
}

double NL_Retrieve_toaMeas_ForOneChannel(uint32_t t1, uint32_t t2, int32_t f, int32_t r, uint32_t timeTag) {
    return -RawToaSeconds(t1, t2, f, r, timeTag, nullptr);
}

// Subtracts 20 ms per b and 1 ms per k from the receive time: b = 50 and k = 7 remove 1.007 s.
void NL_ConstructPRFromRawMeas(double *pr, double *rr, uint32_t t1, uint32_t t2, int32_t f, int32_t r, uint32_t b,
                               uint16_t k, uint32_t timeTag, double tow) {
    double fr = 0.0;
    const double s = RawToaSeconds(t1, t2, f, r, timeTag, &fr);
    *rr = -fr * NL_C;
    *pr = NL_C * (s - 0.02 * b - 0.001 * k + tow);
}

} // extern "C"

extern "C" {

void NL_ReconstructPRDR_fromMsg64_ForOneChannel(const NL_AuxMeasInfo_t *aux, uint32_t timeTag, double measTow,
                                                uint8_t status, double *pr, double *rr) {
    double fr = 0.0;
    const double m = measTow + RawToaSeconds(aux->t1, aux->t2, aux->freq, aux->fine, timeTag, &fr);
    double v = 0.0;
    // Status decides how much of the time is known. Without bit 0x08 only the remainder within 20
    // ms is kept, plus 0.06 s; without 0x04 as well, the remainder within 1 ms plus 0.07 s. A time
    // of 0.1234 s in that last case gives 0.0704 s.
    if ((status & 0x0D) == 0x0D) v = m - 0.001 * aux->msCount - 0.02 * aux->bitCount;
    else if ((status & 0x05) == 0x05) v = fmod(m - 0.001 * aux->msCount, 0.02) + 0.06;
    else v = fmod(m, 0.001) + 0.07;
    *pr = v * NL_C;
    *rr = -fr * NL_C;
}

void NL_ReconstructPRDR_fromMsg64(const NL_AuxMeasInfo_t *aux, const NL_NavChan_t *ch, double *pr, double *rr) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        // Skipped channels keep whatever pr and rr held before, so the caller must initialise
        // them.
        if (!c.prInUse || !(c.status & 0x01)) continue;
        NL_Print("%%Tow = %lf, SVID = %d, PR = %lf, DR = %lf\n", c.measTow, c.svId, c.pseudorange, c.doppler);
        NL_ReconstructPRDR_fromMsg64_ForOneChannel(&aux[i], c.timeTag, c.measTow, c.status, &pr[i], &rr[i]);
        NL_Print("%%Tow = %lf, SVID = %d, PR = %lf, DR = %lf\n", c.measTow, c.svId, pr[i], rr[i]);
    }
}

void NL_Retrieve_toaMeas(const NL_AuxMeasInfo_t *aux, const NL_NavChan_t *ch, double times[32]) {
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && (ch[i].status & 0x01))
            times[i] = NL_Retrieve_toaMeas_ForOneChannel(aux[i].t1, aux[i].t2, aux[i].freq, aux[i].fine, ch[i].timeTag);
}

// Only prints differences between rebuilt and stored values; no channel is changed. The clock
// drift line appears even when there is no auxiliary data.
void NL_CompareAuxMeasInfoPR(void) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    NL_Print("YYYClockDrift=%.6lf\n", st->clockDrift);
    if (!NL_AuxMeasInfoPresent()) return;
    const NL_AuxMeasInfo_t *aux = NL_GetAuxMeasInfo();
    const NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (!c.prInUse || !NL_FrameSync(&c) || !(aux[i].flags & 0x04)) continue;
        double pr = 0.0, rr = 0.0;
        NL_ConstructPRFromRawMeas(&pr, &rr, aux[i].t1, aux[i].t2, aux[i].freq, aux[i].fine, aux[i].bitCount,
                                  aux[i].msCount, ch[0].timeTag, ch[0].measTow);
        NL_Print("%%Tow = %lf, SVID = %d, diffPR = %lf, diffDR = %lf\n", c.measTow, c.svId, pr - c.pseudorange, rr - c.doppler);
    }
}

} // extern "C"
