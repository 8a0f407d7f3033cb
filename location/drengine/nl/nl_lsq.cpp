/* Least-squares position fix: satellite positions at the measurement time,
 * geometry with Earth rotation, weighted normal equations with an optional
 * altitude pseudo-measurement, iteration, elevation-mask pass, residual
 * statistics and the integrity searches that drive re-solutions. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

NL_AidInfo_t nl_savedAidInfo;


struct LsqWork {
    NL_SatPVT_t sat[32];
    double misc[32];
};

void LocalAxes(const double pos[3], double lla[3], double rot[3][3]) {
    LU_Geo_ConvertECEFToLTP(pos, &lla[0], &lla[1], &lla[2]);
    LU_Geo_E2NDCM(lla[0], lla[1], rot);
}

int ConstellationOk(int id) {
    return (id >= 1 && id <= 32) || (id >= 38 && id <= 64) || (id >= 65 && id <= 96) || (id >= 120 && id <= 138) ||
           (id >= 155 && id <= 159) || (id >= 193 && id <= 197) || (id >= 205 && id <= 254);
}

/* Weighted least squares of the residuals of the rows in `use` about the
 * current fix (rows already divided by their sigmas).  Returns 0 when the
 * set is consistent -- no residual at kSigmas over its redundancy and a
 * residual mean square per degree of freedom below 4 (twice the sigma) --
 * with the position shift it asks for in dx; 1 when inconsistent or
 * singular. */
constexpr double kSigmas = 5.0;

int ConsistentSubset(const double (*h)[4], const double *z, int m, const uint8_t *use, double dx[4],
                     double *sumSq = nullptr) {
    double a[4][4] = {}, b[4] = {};
    int rows = 0;
    for (int k = 0; k < m; ++k) {
        if (!use[k]) continue;
        ++rows;
        for (int i = 0; i < 4; ++i) {
            b[i] += h[k][i] * z[k];
            for (int j = 0; j < 4; ++j) a[i][j] += h[k][i] * h[k][j];
        }
    }
    if (rows < 5) return 1;
    if (sumSq) *sumSq = HUGE_VAL;
    /* inverse by Gauss-Jordan with partial pivoting */
    double inv[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (fabs(a[r][c]) > fabs(a[p][c])) p = r;
        if (!(fabs(a[p][c]) > 1.0e-9)) return 1;
        for (int j = 0; j < 4; ++j) {
            const double t = a[c][j], u = inv[c][j];
            a[c][j] = a[p][j];
            inv[c][j] = inv[p][j];
            a[p][j] = t;
            inv[p][j] = u;
        }
        const double d = a[c][c];
        for (int j = 0; j < 4; ++j) {
            a[c][j] /= d;
            inv[c][j] /= d;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int j = 0; j < 4; ++j) {
                a[r][j] -= f * a[c][j];
                inv[r][j] -= f * inv[c][j];
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        dx[i] = 0.0;
        for (int j = 0; j < 4; ++j) dx[i] += inv[i][j] * b[j];
    }
    double ss = 0.0;
    int bad = 0;
    for (int k = 0; k < m; ++k) {
        if (!use[k]) continue;
        const double e = z[k] - (h[k][0] * dx[0] + h[k][1] * dx[1] + h[k][2] * dx[2] + h[k][3] * dx[3]);
        double q = 0.0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) q += h[k][i] * inv[i][j] * h[k][j];
        const double red = 1.0 - q;
        if (red > 1.0e-6 && e * e >= kSigmas * kSigmas * red) {
            bad = 1;
            if (!sumSq) return 1;
        }
        ss += e * e;
    }
    if (sumSq) *sumSq = ss;
    return !bad && ss / (rows - 4) < 4.0 ? 0 : 1;
}

/* The weighted, linearised rows of the used satellites about the fix. */
void LsqSubsetRows(const NL_NavChan_t *ch, const int16_t *list, int32_t n, double (*h)[4], double *z) {
    for (int k = 0; k < n; ++k) {
        const NL_NavChan_t &c = ch[list[k]];
        /* weight = 25 / variance; the sigma is never taken below 5 m */
        const double sigma = fmax(c.weight > 0.0f ? 5.0 / sqrt(static_cast<double>(c.weight)) : 1.0e6, 5.0);
        h[k][0] = -c.los[0] / sigma;
        h[k][1] = -c.los[1] / sigma;
        h[k][2] = -c.los[2] / sigma;
        h[k][3] = 1.0 / sigma;
        z[k] = c.prResidual / sigma;
        if (!isfinite(z[k])) z[k] = 1.0e6;
    }
}

/* Exact fit of the rows in `use`: Gauss-Newton from the fix (pos, clock in
 * m) with the satellites put back where the fix's geometry saw them
 * (s = pos + range los) and each pseudorange as the residual plus the range
 * and clock it was taken against.  Unlike the sets linearised about the fix,
 * this holds when a gross fault has bent the fix hundreds of km away.
 * Returns 0 when the rest is consistent (as `ConsistentSubset`), 1 when not
 * or singular; the weighted residual sum of squares in *sumSq (HUGE_VAL when
 * singular), the fitted position in fit and the largest residual (m) in
 * *maxAbs.  At most seven iterations. */
int ExactSubsetFit(const double (*sat)[3], const double *y, const double *sigma, int m, const uint8_t *use,
                   const double pos[3], double clockM, double *sumSq, double fit[3], double *maxAbs) {
    double x[4] = {pos[0], pos[1], pos[2], clockM};
    double h[32][4], z[32], dx[4];
    int bad = 1;
    *sumSq = HUGE_VAL;
    for (int it = 0; it < 7; ++it) {
        for (int k = 0; k < m; ++k) {
            const double d[3] = {sat[k][0] - x[0], sat[k][1] - x[1], sat[k][2] - x[2]};
            const double r = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double inv = r > 1.0 ? 1.0 / r : 0.0;
            h[k][0] = -d[0] * inv / sigma[k];
            h[k][1] = -d[1] * inv / sigma[k];
            h[k][2] = -d[2] * inv / sigma[k];
            h[k][3] = 1.0 / sigma[k];
            z[k] = (y[k] - r - x[3]) / sigma[k];
            if (!isfinite(z[k])) z[k] = 1.0e6;
        }
        double ss = HUGE_VAL;
        bad = ConsistentSubset(h, z, m, use, dx, &ss);
        *sumSq = ss;
        if (ss == HUGE_VAL) return 1;
        const double step = sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2] + dx[3] * dx[3]);
        if (step < 1.0 || it == 6) break;
        for (int i = 0; i < 4; ++i) x[i] += dx[i];
    }
    for (int i = 0; i < 3; ++i) fit[i] = x[i] + dx[i];
    *maxAbs = 0.0;
    for (int k = 0; k < m; ++k) {
        if (!use[k]) continue;
        const double e = (z[k] - (h[k][0] * dx[0] + h[k][1] * dx[1] + h[k][2] * dx[2] + h[k][3] * dx[3])) * sigma[k];
        *maxAbs = fmax(*maxAbs, fabs(e));
    }
    return bad;
}

/* The channels to leave out when the sets linearised about the fix show no
 * consistent rest (a gross fault bends the fix so far that linearising about
 * it misleads): each set that leaves out one satellite, then, with eight or
 * more, each that leaves out two, is fitted exactly.  The fewest exclusions
 * whose rest is consistent win, the best fitting of them, provided every
 * consistent way of leaving out that many agrees within 30 m; when they
 * disagree nothing is left out (no satellite can be told faulty).  The
 * troposphere and the Earth's rotation stay as seen from the bent fix, so a
 * clean rest may still miss by some metres: when no set is consistent, the
 * fewest exclusions whose rest is free of gross misfit (no residual of
 * 300 m) win on the same terms; then the single exclusion that fits the rest
 * best.  The fix is solved and checked anew after any of these.  Writes one
 * or two channels to out and returns their number, or 0 (fewer than seven,
 * or disagreeing sets).  Cost: n exact fits, and n(n-1)/2 more only when no
 * single exclusion leaves a consistent rest. */
int32_t LsqGrossExclusion(const NL_NavChan_t *ch, const int16_t *list, int32_t n, const double pos[3],
                          double clockM, int32_t maxOut, int32_t out[2]) {
    if (n < 7 || n > 32 || maxOut < 1) return 0;
    double sat[32][3], y[32], sigma[32];
    for (int k = 0; k < n; ++k) {
        const NL_NavChan_t &c = ch[list[k]];
        for (int i = 0; i < 3; ++i) sat[k][i] = pos[i] + c.range * c.los[i];
        y[k] = c.prResidual + c.range + clockM;
        /* weight = 25 / variance; the sigma is never taken below 5 m */
        sigma[k] = fmax(c.weight > 0.0f ? 5.0 / sqrt(static_cast<double>(c.weight)) : 1.0e6, 5.0);
    }
    /* per tier (0 consistent, 1 free of gross misfit) and number left out */
    struct Choice {
        int found = 0, agree = 1;
        double ss = HUGE_VAL, first[3] = {};
        int32_t out[2] = {-1, -1};
        void Take(const double fit[3], double sumSq, int32_t a, int32_t b) {
            if (!found) memcpy(first, fit, sizeof(first));
            const double d0 = fit[0] - first[0], d1 = fit[1] - first[1], d2 = fit[2] - first[2];
            if (d0 * d0 + d1 * d1 + d2 * d2 > 900.0) agree = 0;
            found = 1;
            if (sumSq < ss) {
                ss = sumSq;
                out[0] = a;
                out[1] = b;
            }
        }
    } tier[2][2];
    uint8_t use[32];
    memset(use, 1, sizeof(use));
    int32_t fallback = -1;
    double fallbackSs = HUGE_VAL;
    for (int nd = 1; nd <= maxOut && nd <= 2 && n - nd >= 6; ++nd) {
        for (int a = 0; a < n; ++a)
            for (int b = nd == 2 ? a + 1 : a; b < (nd == 2 ? n : a + 1); ++b) {
                use[a] = use[b] = 0;
                double ss = HUGE_VAL, fit[3], maxAbs = HUGE_VAL;
                const int bad = ExactSubsetFit(sat, y, sigma, n, use, pos, clockM, &ss, fit, &maxAbs);
                use[a] = use[b] = 1;
                if (ss == HUGE_VAL) continue;
                if (nd == 1 && ss < fallbackSs) {
                    fallbackSs = ss;
                    fallback = list[a];
                }
                if (!bad) tier[0][nd - 1].Take(fit, ss, list[a], list[b]);
                if (maxAbs < 300.0) tier[1][nd - 1].Take(fit, ss, list[a], list[b]);
            }
        if (tier[0][nd - 1].found) break;
    }
    for (int t = 0; t < 2; ++t)
        for (int nd = 1; nd <= 2; ++nd) {
            const Choice &c = tier[t][nd - 1];
            if (!c.found) continue;
            if (!c.agree) return 0;
            out[0] = c.out[0];
            out[1] = c.out[1];
            return nd;
        }
    if (fallback < 0) return 0;
    out[0] = fallback;
    return 1;
}

} // namespace

/* Consistency of the used satellites about a converged fix.  The integrity
 * searches look at the largest residual and the residual mean square, but a
 * biased satellite high in the sky, or two biased ones, can be absorbed by
 * the fix and leave small residuals everywhere (a 500 m bias on the
 * highest of nine satellites once gave a validated fix 515 m off).  Every
 * set that leaves out none, one or two satellites is solved linearised about
 * the fix; the consistent sets of the fewest exclusions must agree within
 * 30 m.  With many satellites more than two may be faulty (three biased
 * among 25 left no consistent pair): the satellite whose leaving out makes
 * the fit best goes, one after the other, while a majority and at least
 * six stay, until the rest is consistent; a satellite that fits the
 * consistent rest comes back.  Returns 0 when the used set is consistent,
 * the number of channels to leave out (written to drop, room for 32) when
 * one way of leaving out is consistent, -1 when no set or disagreeing sets
 * are.  Cost: at most 1 + n + n(n-1)/2 solutions of 4 unknowns, and n for
 * each further exclusion. */
int32_t NL_LSQ_Check_Subsets(const NL_NavChan_t *ch, const int16_t *list, int32_t n, int32_t drop[32]) {
    if (n < 6 || n > 32) return 0;
    double h[32][4], z[32];
    LsqSubsetRows(ch, list, n, h, z);
    uint8_t use[32];
    memset(use, 1, sizeof(use));
    double dx[4], best[4] = {};
    if (ConsistentSubset(h, z, n, use, dx) == 0) return 0;
    for (int nd = 1; nd <= 2 && n - nd >= 5; ++nd) {
        int found = 0, agree = 1;
        for (int a = 0; a < n; ++a)
            for (int b = nd == 2 ? a + 1 : a; b < (nd == 2 ? n : a + 1); ++b) {
                use[a] = use[b] = 0;
                const int bad = ConsistentSubset(h, z, n, use, dx);
                use[a] = use[b] = 1;
                if (bad) continue;
                if (found) {
                    const double d0 = dx[0] - best[0], d1 = dx[1] - best[1], d2 = dx[2] - best[2];
                    if (d0 * d0 + d1 * d1 + d2 * d2 > 900.0) agree = 0;
                    continue;
                }
                found = 1;
                memcpy(best, dx, sizeof(best));
                drop[0] = list[a];
                drop[1] = list[b];
            }
        if (found) return agree ? nd : -1;
    }
    /* more than two: leave out greedily */
    int kept = n, out = 0;
    while (kept - 1 >= 6 && 2 * (kept - 1) > n) {
        int best = -1;
        double bestSs = HUGE_VAL;
        for (int a = 0; a < n; ++a) {
            if (!use[a]) continue;
            use[a] = 0;
            double ss = HUGE_VAL;
            ConsistentSubset(h, z, n, use, dx, &ss);
            use[a] = 1;
            if (ss < bestSs) {
                bestSs = ss;
                best = a;
            }
        }
        if (best < 0) return -1;
        use[best] = 0;
        --kept;
        ++out;
        if (out < 3) continue; /* fewer were tried in full above */
        if (ConsistentSubset(h, z, n, use, dx) != 0) continue;
        /* a satellite that fits the consistent rest was not at fault */
        for (int a = 0; a < n; ++a) {
            if (use[a]) continue;
            use[a] = 1;
            double again[4];
            if (ConsistentSubset(h, z, n, use, again) == 0) --out;
            else use[a] = 0;
        }
        if (out <= 2) return -1; /* the full search above found no such set */
        int d = 0;
        for (int a = 0; a < n && d < 32; ++a)
            if (!use[a]) drop[d++] = list[a];
        return d;
    }
    return -1;
}

extern "C" {

/* Pseudorange weight 1/sigma^2 by C/N0 from 10 to 40 dB-Hz (sigma in m:
 * 56, 52, 48, 48, 44, 44, 40, 40, 36, 36, 32, 32, 30, 28, 26, 26, 24, 22,
 * 20, 18, 16, 15, 14, 14, 13, 13, 11, 10, 9, 7, 6.5). */
#define NL_W(s) (1.0 / ((s) * (s)))
const double wtable[31] = {NL_W(56), NL_W(52), NL_W(48), NL_W(48), NL_W(44), NL_W(44), NL_W(40), NL_W(40),
                           NL_W(36), NL_W(36), NL_W(32), NL_W(32), NL_W(30), NL_W(28), NL_W(26), NL_W(26),
                           NL_W(24), NL_W(22), NL_W(20), NL_W(18), NL_W(16), NL_W(15), NL_W(14), NL_W(14),
                           NL_W(13), NL_W(13), NL_W(11), NL_W(10), NL_W(9),  NL_W(7),  NL_W(6.5)};
#undef NL_W

NL_AidInfo_t *NL_GetSavedAidInfoPtr(void) { return &nl_savedAidInfo; }
void NL_SetSavedAidInfo(const NL_AidInfo_t *rec) {
    if (rec) memcpy(&nl_savedAidInfo, rec, sizeof(nl_savedAidInfo));
}
void NL_GetSavedAidInfo(NL_AidInfo_t *out) {
    if (out) memcpy(out, &nl_savedAidInfo, sizeof(*out));
}

void NL_ClearSavedAidInfo(void) {
    memset(&nl_savedAidInfo, 0, sizeof(nl_savedAidInfo));
    nl_savedAidInfo.type = 6;
    nl_savedAidInfo.pos[0] = 6378137.0;
    nl_savedAidInfo.posUnc = 3.0e7;
    nl_savedAidInfo.timeUnc = 604800.0f;
    nl_savedAidInfo.altUnc = 9000.0f;
}

void NL_InitSavedAidInfo(const NL_NavState_t *st) {
    nl_savedAidInfo.valid = 1;
    nl_savedAidInfo.type = 6;
    nl_savedAidInfo.week = 0;
    nl_savedAidInfo.tow = 0.0;
    memcpy(nl_savedAidInfo.pos, st->ecef, sizeof(st->ecef));
    nl_savedAidInfo.posUnc = 3.0 * st->totalUnc;
    nl_savedAidInfo.timeUnc = 604800.0f;
    nl_savedAidInfo.alt = static_cast<float>(st->lla[2]);
    nl_savedAidInfo.altUnc = 3.0f * st->vertUnc;
}

float NL_Get_PR_RMS_Error(uint32_t cno) {
    uint32_t idx = cno <= 9 ? 0u : cno >= 41 ? 30u : cno - 10u;
    return static_cast<float>(1.0 / sqrt(wtable[idx]));
}

void NL_CheckAndUpdatWeekRollOver(double *tow, int16_t *week) {
    if (*tow < 0.0) {
        *tow += NL_WEEK_S;
        *week = static_cast<int16_t>(*week - 1);
    } else if (*tow >= NL_WEEK_S) {
        *tow -= NL_WEEK_S;
        *week = static_cast<int16_t>(*week + 1);
    }
}

} // extern "C"

namespace {

/* Satellite position, velocity and clock of the listed channels at the
 * given time; with `travel` the signal travel time (pseudorange / c) is
 * taken off first. */
template <bool kTravel>
void SatPVTAt(int16_t week, double tow, int32_t count, const int16_t *list, NL_SatPVT_t *out, const zdr_svState_t *sv,
              const NL_NavChan_t *ch) {
    NL_CheckAndUpdatWeekRollOver(&tow, &week);
    if (count > 32) count = 32;
    for (int32_t k = 0; k < count; ++k) {
        const int i = list[k];
        if (i < 0 || i >= NL_MAX_CHAN) continue;
        const zdr_svState_t &s = sv[i];
        /* windows written as accepted ranges, so that a NaN time fails */
        if (!(tow <= 907200.0 && tow >= -302400.0) || ch[i].svId != s.svId || !(s.time >= -1.0 && s.time <= 604801.0)) {
            NL_SetNavError(2, "NL-ERROR:Cannot compute SV data");
            continue;
        }
        double dt = kTravel ? tow - ch[i].pseudorange / NL_C - s.time : tow - s.time;
        if (dt >= NL_HALF_WEEK_S) dt -= NL_WEEK_S;
        else if (dt <= -NL_HALF_WEEK_S) dt += NL_WEEK_S;
        NL_SatPVT_t &o = out[i];
        for (int a = 0; a < 3; ++a) {
            o.pos[a] = s.pos[a] + s.vel[a] * dt + 0.5 * s.acc[a] * dt * dt;
            o.vel[a] = s.vel[a] + s.acc[a] * dt;
        }
        o.clock = s.clockBias + s.clockDrift * dt;
        o.accuracy = s.accuracy;
    }
}

} // namespace

extern "C" {

void NL_Get_SatPVT(int16_t week, double tow, int32_t count, const int16_t *list, NL_SatPVT_t *out,
                   const zdr_svState_t *sv, const NL_NavChan_t *ch) {
    SatPVTAt<false>(week, tow, count, list, out, sv, ch);
}

void NL_Get_SatPVT_Lannelongue(int16_t week, double tow, int32_t count, const int16_t *list, NL_SatPVT_t *out,
                               const zdr_svState_t *sv, const NL_NavChan_t *ch) {
    SatPVTAt<true>(week, tow, count, list, out, sv, ch);
}

void NL_Compute_R0_Los_Elev_Tropo_Weight(const NL_AidInfo_t *seed, NL_NavChan_t *ch, const NL_SatPVT_t *sat,
                                         const double pos[3], double alt, const double down[3], const int16_t *list,
                                         int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        NL_NavChan_t &c = ch[list[k]];
        NL_Get_R0_Los_Elev_Tropo(&c, &sat[list[k]], pos, alt, &c.range, down);
        /* a seed of type 8 solves with equal weights */
        if (seed->type == 8) c.weight = 1.0f;
    }
}

void NL_Compute_LSQCorrections_5by5(const float inv[15], const double b[5], double corr[5]) {
    for (int i = 0; i < 5; ++i) {
        double s = 0.0;
        for (int j = 0; j < 5; ++j) s += inv[NL_PACK(i < j ? i : j, i < j ? j : i)] * b[j];
        corr[i] = s;
    }
}

void NL_Compute_Rcvr_Corrections(const float inv[10], const float b[4], float corr[4]) {
    for (int i = 0; i < 4; ++i) {
        float s = 0.0f;
        for (int j = 0; j < 4; ++j) s += inv[NL_PACK(i < j ? i : j, i < j ? j : i)] * b[j];
        corr[i] = s;
    }
}

void NL_Update_LSQ_State_And_GPSTime(double pos[3], double *clockM, const double corr[4], double *tow, int16_t *week) {
    for (int a = 0; a < 3; ++a) pos[a] += corr[a];
    *clockM += corr[3];
    *tow -= corr[3] / NL_C;
    NL_CheckAndUpdatWeekRollOver(tow, week);
}

double NL_Get_LSQVertVar(int32_t count, const float inv[10], const NL_NavState_t *st) {
    return count < 4 ? 9.0e6 : 25.0 * VerticalVar(inv, st);
}

void NL_Get_AltAid_Flag(const NL_AidInfo_t *seed, int32_t count, const NL_Control_t *ctl, double vertVar, int32_t *flag,
                        int32_t pass, double tow, double lat, double lon, int32_t minCount) {
    if (*flag == 2) return;
    const int can = seed->altUnc > 0.0f && seed->type != 8;
    if (pass == 0) {
        *flag = can && (count < minCount || ctl->altMode == 1) ? 1 : 0;
        return;
    }
    if (can && count >= minCount && vertVar > fmax(seed->altUnc, 22500.0)) *flag = 1;
    if (NL_UseRefAltAidingMode(tow, lat, lon) == 1 && count <= 12 && vertVar > 400.0) *flag = 2;
}

int32_t NL_Get_Los_Misclosure_InvertedDesignMatrix(const double down[3], const NL_AidInfo_t *seed, const NL_NavChan_t *ch,
                                                   const int16_t *list, int32_t count, float n[10], float inv[10],
                                                   double b[4], double row[4], int32_t altAid, double alt,
                                                   int32_t *status, int32_t pass) {
    double h[4] = {0.0, 0.0, 0.0, 0.0};
    if (pass != 1) {
        float acc[10] = {};
        double bb[4] = {};
        for (int32_t k = 0; k < count; ++k) {
            const NL_NavChan_t &c = ch[list[k]];
            NL_Get_Los_Vector(h, ch, list[k]);
            const double w = c.weight;
            NL_Accum_Design_Matrix(acc, h, w, 4);
            if (pass == 0)
                for (int i = 0; i < 4; ++i) bb[i] += w * h[i] * c.prResidual;
        }
        memcpy(n, acc, sizeof(acc));
        if (pass == 0) memcpy(b, bb, sizeof(bb));
    }
    /* the altitude row points up; it never pulls below -20 m */
    if (altAid && seed->altUnc > 0.0f) {
        h[0] = -down[0];
        h[1] = -down[1];
        h[2] = -down[2];
        h[3] = 0.0;
        const double w = 25.0 / seed->altUnc;
        NL_Accum_Design_Matrix(n, h, w, 3);
        if (pass != 2) {
            const double target = fmax(static_cast<double>(seed->alt), -20.0);
            for (int i = 0; i < 3; ++i) b[i] += w * h[i] * (target - alt);
        }
    }
    memcpy(row, h, sizeof(h));
    memcpy(inv, n, sizeof(float) * 10);
    if (NL_Invert_Matrix(inv, 4) == 0) return 0;
    *status |= 0x0008;
    return 0x0008;
}

void NL_Get_Valid_Chl_Sat(const NL_NavChan_t *ch, int16_t list[32], uint8_t ids[32], int32_t *count) {
    int32_t n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) {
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

static int32_t NL_Count_Meas_With_Eph(NL_NavChan_t *ch, int32_t *count) {
    int32_t n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) ++n;
    if (n <= 4) {
        const NL_Control_t *ctl = NL_GetControlBlock();
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].prInUse && ch[i].cno < NL_PowerMaskFor(ctl, ch[i].svId)) {
                NL_Invalidate(&ch[i], NL_REJ_POWER);
                --n;
            }
    }
    *count = n;
    return n;
}

int32_t NL_Count_numEEs(const NL_NavChan_t *ch, const zdr_svState_t *sv, const int16_t *list, int32_t count) {
    int32_t n = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int i = list[k];
        if (i >= 0 && ch[i].dgpsCorr && sv[i].extEph) ++n;
    }
    return n;
}

void NL_Store_NavState_Used_Vars(NL_NavState_t *st, const NL_NavChan_t *ch, const zdr_svState_t *sv) {
    uint32_t mask = 0;
    uint8_t ee = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].usedInPR) continue;
        if (NL_IsGps(ch[i].svId)) mask |= 1u << (ch[i].svId - 1);
        if (sv[i].extEph) ++ee;
    }
    st->usedMask = mask;
    st->numEE = ee;
}

void NL_Store_NavState_Info(NL_NavState_t *st, const NL_AidInfo_t *seed, double tow, int16_t week, const double pos[3]) {
    st->posSource = 5;
    st->timeSource = 6;
    st->clockSource = 5;
    st->week = week;
    st->tow = tow;
    memcpy(st->ecef, pos, sizeof(st->ecef));
    st->numEE = 0;
    st->clockBias = seed->tow - (week - seed->week) * NL_WEEK_S - tow;
}

void NL_Calc_Doppler_Est(NL_NavChan_t *ch, const NL_SatPVT_t *sat, const int16_t *list, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const int i = list[k];
        if (i >= 0) ch[i].predRangeRate = -vDot_D(ch[i].los, sat[i].vel, 3);
    }
}

int32_t NL_PreLSQCheck_PosTime(const NL_AidInfo_t *seed) {
    return (seed->posUnc + 700.0 * seed->timeUnc > 75000.0) ? 1 : 0;
}

double VerticalVar(const float p[10], const NL_NavState_t *st) {
    const double *d = st->rot[2];
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = i < j ? i : j, b = i < j ? j : i;
            s += d[i] * p[NL_PACK(a, b)] * d[j];
        }
    return s;
}

void NL_Calc_Covariance(double k, NL_NavState_t *st, const float p[10]) {
    const double lat = st->lla[0], lon = st->lla[1];
    const double up[3] = {cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat)};
    const double east[3] = {-sin(lon), cos(lon), 0.0};
    const double north[3] = {-sin(lat) * cos(lon), -sin(lat) * sin(lon), cos(lat)};
    auto quad = [&](const double *a, const double *b) {
        double s = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int x = i < j ? i : j, y = i < j ? j : i;
                s += a[i] * p[NL_PACK(x, y)] * b[j];
            }
        return s;
    };
    const double vv = quad(up, up), nn = quad(north, north), ee = quad(east, east), ne = quad(north, east);
    st->vertUnc = static_cast<float>(k * sqrt(fmax(vv, 0.0)));
    st->horizUnc = static_cast<float>(k * sqrt(fmax(nn + ee, 0.0)));
    st->totalUnc = sqrtf(st->vertUnc * st->vertUnc + st->horizUnc * st->horizUnc);
    st->northVar = static_cast<float>(nn * k * k);
    st->eastVar = static_cast<float>(ee * k * k);
    st->neCov = static_cast<float>(ne * k * k);
    st->clockVar = static_cast<float>(p[9] * k * k);
}

int32_t NL_LSQ_RejectOneSvSucceed(NL_NavChan_t *ch, int32_t index, int32_t needed, int32_t available, int32_t *status) {
    if (available < needed) {
        *status |= 0x80;
        return 0;
    }
    ch[index].prInUse = 0;
    ch[index].dopplerValid = 0;
    ch[index].editFlags |= 0x400;
    ch[index].rejection |= NL_REJ_RAIM;
    return 1;
}

void NL_4SVLSQ_Prescreen(NL_NavState_t *st, NL_NavChan_t *ch) {
    if (st->horizUnc >= 30000.0f) return;
    double sum = 0.0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) sum += ch[i].prResidual;
    const double mean = sum * 0.25;
    int worst = -1;
    double wd = -1.0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && fabs(ch[i].prResidual - mean) > wd) {
            wd = fabs(ch[i].prResidual - mean);
            worst = i;
        }
    if (worst < 0) return;
    const double r = ch[worst].prResidual;
    if (st->horizUnc + 2000.0 < fabs(r + (4.0 * mean - r) / -3.0)) {
        ch[worst].prInUse = 0;
        ch[worst].selectedForNav = 0;
        ch[worst].rejection |= NL_REJ_RAIM;
        if (st->numFrameSync) st->numFrameSync--;
    }
}

float NL_Get_Dplr_Double_Diff_Sum_3SV(const NL_NavChan_t *ch, const int32_t idx[3]) {
    const double a = ch[idx[0]].doppler + ch[idx[0]].predRangeRate;
    const double b = ch[idx[1]].doppler + ch[idx[1]].predRangeRate;
    const double c = ch[idx[2]].doppler + ch[idx[2]].predRangeRate;
    return static_cast<float>(fabs(a - b) + fabs(b - c));
}

int32_t NL_LSQ_4SV(int32_t status, const NL_NavChan_t *ch) {
    if (status != 0) return status;
    int idx[4], n = 0;
    for (int i = 0; i < NL_MAX_CHAN && n < 4; ++i)
        if (ch[i].usedInPR) idx[n++] = i;
    if (n < 4) return 0;
    double a = 0.0, b = 0.0;
    for (int k = 0; k < 3; ++k)
        a += fabs((ch[idx[k]].doppler + ch[idx[k]].predRangeRate) - (ch[idx[k + 1]].doppler + ch[idx[k + 1]].predRangeRate));
    const double w[4] = {1, 2, 2, 1};
    for (int k = 0; k < 4; ++k) b += w[k] * sqrt(fmax(0.0, 1.0 - ch[idx[k]].sinElev * ch[idx[k]].sinElev));
    return a >= 30.0 * b ? 0x4000 : 0;
}

void NL_Compute_PRResidual(NL_NavChan_t *ch, const NL_NavState_t *st, const NL_SatPVT_t *sat, double clockM,
                           int32_t numEEs, int32_t count, const int16_t *list) {
    /* with differential corrections in use (and no corrected satellite on
     * extended ephemeris) the correction replaces the models it contains */
    const int diff = st->dgpsCode != 0 && numEEs == 0;
    const int32_t mode = NL_GetControlBlock()->dgpsMode;
    for (int32_t k = 0; k < count; ++k) {
        const int i = list[k];
        NL_NavChan_t &c = ch[i];
        c.prResidual = c.pseudorange - c.range - clockM + NL_C * sat[i].clock - c.tropoCorr - c.ionoCorr;
        if (!diff || !c.dgpsCorr) continue;
        const zdr_dgpsCorr_t *slot = NL_GetDGPSMeasurementsPointer(i);
        if (!slot) continue;
        c.prResidual += slot->prCorrection + c.ionoCorr + (mode == 1 ? 0.0 : c.tropoCorr);
    }
}

float NL_Compute_Residual_LSQCore(const NL_NavChan_t *ch, const double corr[4], const double *misc,
                                  const int16_t *list, int32_t count) {
    if (count <= 0) return 0.0f;
    double s = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const int i = list[k];
        const double h[4] = {-ch[i].los[0], -ch[i].los[1], -ch[i].los[2], 1.0};
        const double e = misc[k] - (h[0] * corr[0] + h[1] * corr[1] + h[2] * corr[2] + h[3] * corr[3]);
        s += e * e;
    }
    return static_cast<float>(s / count);
}

int32_t NL_LSQ_Core(const NL_Control_t *ctl, NL_AidInfo_t *seed, NL_NavState_t *st, NL_NavChan_t *ch,
                    zdr_svState_t *sv, NL_LSQResult_t *res) {
    NL_NavInternals_t *in = NL_GetNavInternals();
    LsqWork w;
    int32_t status = 0;
    int32_t usable = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) ++usable;
    const int32_t augment = (NL_Util_TP_Status_Get(0) == 0) && seed->type != 8 && usable < 9;
    if (st->numFrameSync + st->numPartial == 4) NL_4SVLSQ_Prescreen(st, ch);
    NL_Order_Meas_And_Remove_Meas_Based_On_Power(seed, ch, sv);
    in->prResidMs = 0.0f;
    in->lsqVertVar = -1.0f;
    int32_t count = 0;
    NL_Count_Meas_With_Eph(ch, &count);
    NL_InitRAIM();
    const int32_t raimEnabled = seed->timeUnc < 0.03f && seed->type != 8;
    res->raimActive = 0;
    res->noNewExclusion = 1;

    int32_t phase = 0, rejected = 0, rejectedAtStart = 0, recompute = 0, finalPass = 0, subsetChecks = 0;
    int32_t snapshot = 0, restored = 0, searchesDone = 0;
    int32_t grossOut = 0; /* satellites left out after a check found no consistent set */
    uint8_t inUse0[NL_MAX_CHAN] = {};
    int16_t list[32];
    uint8_t ids[32];
    int32_t n = 0;
    double pos[3];
    double clockM = 0.0, tow = 0.0;
    int16_t week = 0;
    double corr[4] = {0, 0, 0, 0};
    float nmat[10], inv[10];
    int32_t altAid = 0;
    double lla[3];
    double rot[3][3];

    for (int outer = 0; outer < 96; ++outer) {
        memcpy(pos, seed->pos, sizeof(pos));
        week = seed->week;
        tow = seed->tow;
        clockM = 0.0;
        NL_Get_Valid_Chl_Sat(ch, list, ids, &n);
        int16_t geo[32];
        int32_t ng = n;
        memcpy(geo, list, sizeof(geo));
        if (augment && n <= 31 && phase > 0) NL_Augment_ChlIdx(ch, geo, &ng, phase);
        /* count tests */
        if (n < 3) return status | 4;
        if (n == 3) {
            for (int k = 0; k < 3; ++k) {
                const NL_NavChan_t &c = ch[list[k]];
                if (NL_IsGlo(c.svId) && !(sv[list[k]].status == 1 && c.cno >= 30.0f)) return status | 4;
            }
            if (ctl->altMode == 2 || !ctl->enable3SV) return status | 4;
        }
        int anyOk = 0;
        for (int k = 0; k < n; ++k)
            if (ConstellationOk(ch[list[k]].svId)) anyOk = 1;
        if (!anyOk) return status | 4;
        if (n <= 4 && seed->timeUnc >= 0.03f) return status | 4;

        NL_Get_SatPVT(week, tow, ng, geo, w.sat, sv, ch);
        LocalAxes(pos, lla, rot);
        NL_Compute_R0_Los_Elev_Tropo_Weight(seed, ch, w.sat, pos, lla[2], rot[2], geo, ng);
        if (seed->type != 4 && seed->type != 8 && outer == 0) {
            int32_t full = 0, syncStatus = 0;
            NL_Sync_PR_Measurements(seed, ch, sv, list, &n, &full, &syncStatus);
            if (syncStatus) return status | syncStatus;
        }
        int converged = 0;
        altAid = 0;
        for (int it = 1; it <= 20; ++it) {
            NL_Compute_PRResidual(ch, st, w.sat, clockM, NL_Count_numEEs(ch, sv, list, n), ng, geo);
            NL_Get_AltAid_Flag(seed, n, ctl, 0.0, &altAid, 0, tow, lla[0], lla[1], 4);
            double b[4], row[4];
            int32_t st8 = 0;
            if (NL_Get_Los_Misclosure_InvertedDesignMatrix(rot[2], seed, ch, list, n, nmat, inv, b, row, altAid, lla[2],
                                                           &st8, 0))
                return status | 0x0008;
            if (!altAid) {
                const double vv = NL_Get_LSQVertVar(n, inv, st);
                in->lsqVertVar = static_cast<float>(vv);
                NL_Get_AltAid_Flag(seed, n, ctl, vv, &altAid, 1, tow, lla[0], lla[1], 4);
                if (altAid && NL_Get_Los_Misclosure_InvertedDesignMatrix(rot[2], seed, ch, list, n, nmat, inv, b, row,
                                                                         altAid, lla[2], &st8, 1))
                    return status | 0x0008;
            }
            NL_Compute_LSQCorrections_4by4(inv, b, corr);
            NL_Update_LSQ_State_And_GPSTime(pos, &clockM, corr, &tow, &week);
            NL_Get_SatPVT(week, tow, ng, geo, w.sat, sv, ch);
            LocalAxes(pos, lla, rot);
            NL_Compute_R0_Los_Elev_Tropo_Weight(seed, ch, w.sat, pos, lla[2], rot[2], geo, ng);
            if (vMag_D(corr, 4) < 0.01) {
                converged = 1;
                break;
            }
        }
        NL_Compute_PRResidual(ch, st, w.sat, clockM, NL_Count_numEEs(ch, sv, list, n), ng, geo);
        if (!converged) {
            /* A trial of the double search that leaves a gross fault
             * among too few satellites to converge says nothing about the
             * full set: the search is given up (every candidate back) and
             * the full set is solved and checked, rather than the fix
             * ending for want of convergence. */
            if (phase >= 1 && phase <= 3) {
                NL_RAIM_ABORT(ch, &phase);
                finalPass = 1;
                continue;
            }
            status |= 0x10;
            break;
        }
        res->numUsed = static_cast<uint8_t>(n);
        /* elevation-mask pass */
        if (phase == 0 && seed->type != 8 && n > 0) {
            const double smask = sin(static_cast<int16_t>(ctl->elevMask) * 0.1 * 3.14159265358979323846 / 180.0);
            int cand = -1, strongLow = 0;
            for (int k = n - 1; k >= 0; --k) {
                const NL_NavChan_t &c = ch[list[k]];
                if (c.sinElev < smask) {
                    cand = k;
                    if (seed->valid && seed->posUnc < 95000.0 && c.sinElev < -0.08715574274765817 && c.cno > 25.0f)
                        ++strongLow;
                }
            }
            if (strongLow >= 2) {
                seed->posUnc = fmax(seed->posUnc, 3.0e7);
                st->horizUnc = fmaxf(st->horizUnc, 1.0e7f);
                st->totalUnc = sqrtf(st->vertUnc * st->vertUnc + st->horizUnc * st->horizUnc);
                memcpy(&nl_savedAidInfo, seed, sizeof(nl_savedAidInfo));
                return status | 1;
            }
            if (cand >= 0) {
                if (NL_LSQ_RejectOneSvSucceed(ch, list[cand], 3, n - 1, &status)) continue;
                break;
            }
        }
        /* final geometry */
        double bdummy[4], row[4];
        if (NL_Get_Los_Misclosure_InvertedDesignMatrix(rot[2], seed, ch, list, n, nmat, inv, bdummy, row, altAid, lla[2],
                                                       &status, 2))
            break;
        if (!(n <= 4 && !(n == 4 && altAid)) && seed->type != 8) {
            int bad = 0;
            for (int k = 0; k < n; ++k) {
                const NL_NavChan_t &c = ch[list[k]];
                NL_Get_Los_Vector(row, ch, list[k]);
                double q = 0.0;
                NL_Compute_Norm_Res(row, inv, &q);
                double v = (c.weight > 0.0f ? 1.0 / c.weight : 1.0e12) - q;
                if (v < 0.1) v = 0.1;
                if (v >= 1.0e12 || v <= 1.0e-24) bad = 1;
            }
            if (bad) {
                status |= 0x0008;
                break;
            }
        }
        /* residual statistics */
        double ss = 0.0, sw = 0.0, maxw = 0.0, maxr = -1.0;
        int maxk = -1;
        for (int k = 0; k < n; ++k) {
            const NL_NavChan_t &c = ch[list[k]];
            ss += c.prResidual * c.prResidual;
            sw += (c.weight * c.prResidual) * (c.weight * c.prResidual);
            if (c.weight > maxw) maxw = c.weight;
            if (fabs(c.prResidual) > maxr) {
                maxr = fabs(c.prResidual);
                maxk = k;
            }
        }
        const int nn = n < 2 ? 1 : n;
        const double M = ss / nn;
        in->prResidMs = static_cast<float>(M);
        in->prResidNorm = static_cast<float>(sw / (fmax(maxw, 1.0e-4) * fmax(maxw, 1.0e-4) * nn));
        /* the searches are done: the set is checked once more before the
         * fix leaves (1: re-solve).  When the searches left satellites out,
         * they may have taken good ones, so all of them come back first and
         * the check starts from the full set. */
        if (!snapshot) {
            snapshot = 1;
            for (int i = 0; i < NL_MAX_CHAN; ++i) inUse0[i] = ch[i].prInUse;
        }
        auto verify = [&]() -> int {
            if (subsetChecks >= 2 + grossOut || (status & 0x0080)) return 0;
            if (!restored) {
                restored = 1;
                int back = 0;
                for (int i = 0; i < NL_MAX_CHAN; ++i)
                    if (inUse0[i] && !ch[i].prInUse && (ch[i].rejection & NL_REJ_RAIM)) {
                        ch[i].prInUse = 1;
                        ch[i].dopplerValid = 1;
                        ch[i].selectedForNav = 1;
                        ch[i].rejection = 0;
                        ch[i].editFlags = static_cast<uint16_t>(ch[i].editFlags & ~0x400);
                        ++back;
                    }
                if (back) {
                    searchesDone = 1;
                    rejected = 0;
                    return 1;
                }
            }
            ++subsetChecks;
            int32_t drop[32];
            const int32_t k = NL_LSQ_Check_Subsets(ch, list, n, drop);
            if (k < 0) {
                /* A gross fault (hundreds of km) bends the fix so far that
                 * the sets linearised about it show no consistent rest: the
                 * one or two satellites whose leaving out leaves a consistent
                 * rest when fitted exactly (else the one that fits the others
                 * best) go, two at most, six staying; the rest is solved anew
                 * and checked once more.  Two gross faults at once bend the
                 * fix so that leaving out one by one, judged linearised, took
                 * good satellites.  A fix leaves only when a check finds the
                 * rest consistent. */
                int32_t out[2];
                const int32_t nOut = LsqGrossExclusion(ch, list, n, pos, clockM, 2 - grossOut, out);
                int32_t left = 0;
                for (int32_t d = 0; d < nOut; ++d) {
                    if (!NL_LSQ_RejectOneSvSucceed(ch, out[d], 4, n - 1 - d, &status)) break;
                    res->noNewExclusion = 0;
                    ++rejected;
                    ++grossOut;
                    ++left;
                }
                if (left > 0) return 1;
                status |= 0x0080; /* no consistent set of satellites */
                return 0;
            }
            for (int32_t d = 0; d < k; ++d) {
                if (!NL_LSQ_RejectOneSvSucceed(ch, drop[d], 4, n - 1 - d, &status)) return 0;
                res->noNewExclusion = 0;
                ++rejected;
            }
            return k > 0;
        };
        if (finalPass || searchesDone) {
            if (verify()) continue;
            break;
        }
        /* integrity */
        const double I = fmax(n - 3.0, 2.0);
        const int dblEligible = phase > 0 || (rejected <= 1 && n >= 6 && I * I <= M);
        if (augment && dblEligible && phase < 4) {
            if (phase == 0) rejectedAtStart = rejected;
            res->raimActive = 1;
            const int32_t ended = NL_DblChRAIM_Update(&phase, n, list, ch, &recompute, &rejected, rejectedAtStart, st);
            if (ended || !raimEnabled) {
                if (ended && NL_CheckIfAnyRAIM2Exclusions()) res->noNewExclusion = 0;
                if (recompute) {
                    recompute = 0;
                    finalPass = 1;
                    continue;
                }
                if (phase >= 4 && verify()) continue;
                break;
            }
            if (phase <= 2 && n + (rejected - rejectedAtStart) >= 6 && (rejected - rejectedAtStart) <= 2) {
                int32_t next = -1;
                NL_DblChRAIM_Main(&phase, ch, &rejected, &next);
                if (next >= 0 && NL_LSQ_RejectOneSvSucceed(ch, next, 4, n - 1, &status)) {
                    ++rejected;
                    continue;
                }
                NL_RAIM_ABORT(ch, &phase);
                finalPass = 1;
                continue;
            }
            if (phase >= 4 && verify()) continue;
            break;
        }
        if (!raimEnabled) {
            if (verify()) continue;
            break;
        }
        int32_t victim = -1;
        if (M > 1.0e6 && n > 4) {
            victim = list[maxk];
        } else if (M > 625.0 && n > 5) {
            const int32_t prev = NL_RAIM_LastSingleCandidate();
            if (prev >= 0 && !ch[prev].prInUse) {
                ch[prev].prInUse = 1;
                ch[prev].dopplerValid = 1;
                ch[prev].selectedForNav = 1;
                ch[prev].rejection = 0;
                ch[prev].editFlags = static_cast<uint16_t>(ch[prev].editFlags & ~0x400);
                --rejected;
                NL_Get_Valid_Chl_Sat(ch, list, ids, &n);
            }
            victim = NL_SelectRAIMedit(n, list, ch);
            if (victim < 0) {
                /* exhausted: the largest residual of the full set goes */
                double mr = -1.0;
                for (int k = 0; k < n; ++k)
                    if (fabs(ch[list[k]].prResidual) > mr) {
                        mr = fabs(ch[list[k]].prResidual);
                        victim = list[k];
                    }
            }
        }
        if (victim < 0) {
            if (verify()) continue;
            break;
        }
        if (!NL_LSQ_RejectOneSvSucceed(ch, victim, 4, n - 1, &status)) break;
        res->noNewExclusion = 0;
        ++rejected;
    }

    /* output */
    res->week = week;
    res->tow = tow;
    memcpy(res->pos, pos, sizeof(pos));
    for (int i = 0; i < 4; ++i) res->corr[i] = corr[i];
    memcpy(res->inv, inv, sizeof(float) * 10);
    res->altAiding = static_cast<uint8_t>(altAid ? 1 : 0);
    res->numUsed = static_cast<uint8_t>(n);
    res->five = 5.0;
    res->clockM = clockM;
    NL_Get_Valid_Chl_Sat(ch, list, ids, &n);
    memcpy(res->list, list, sizeof(list));
    memcpy(res->ids, ids, sizeof(ids));
    for (int k = 0; k < 32; ++k) res->resid[k] = k < n ? ch[list[k]].prResidual : 0.0;
    in->lsqVertVar = static_cast<float>(NL_Get_LSQVertVar(n, inv, st));
    return status;
}

} // extern "C"
