/* Solution sanity and altitude checks after a least-squares solution. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"

extern "C" {

// This is the straight-line length of a - b, so for two ECEF positions it measures the chord and
// not the distance along the surface.
double NL_Get_Delta_Pos(const double a[3], const double b[3]) {
    double d[3];
    v3Sub_D(a, b, d);
    return vMag_D(d, 3);
}

// Builds an open window (L, U) from the seed type and the satellite counts, then tests alt against
// it. Both tests run only while *status is 0, so an earlier failure keeps its own code. The window
// test is written as a negated "inside", which makes a NaN altitude fail too.
void NL_Check_Alt_For_Error(NL_NavState_t *st, int32_t numEE, int32_t numFull, const NL_Control_t *ctl, double alt,
                            const NL_AidInfo_t *seed, int32_t *status) {
    double L = -400.0, U = 4000.0;
    if (seed->type == 8) {
        L = -500.0;
        U = 10000.0;
    } else if (seed->type == 4) {
        L = ctl->minAltitude;
        // Exactly five synced channels cap the altitude at 13000 m and six or more at 60816 m, but
        // only when no used satellite has extended ephemeris; otherwise the cap is 10000 m. The
        // configured maximum still applies where it is lower.
        if (numFull > 4 && numEE == 0) {
            U = fmin(ctl->maxAltitude, numFull == 5 ? 13000.0 : 60816.0);
        } else if (numFull > 4) {
            const float vv = NL_GetNavInternals()->lsqVertVar;
            // The root is held at 1 or more, so this floor lies between -500 and -200: a sigma of
            // 1 or less gives -500, a sigma of 3 gives -300. A larger vertical variance therefore
            // narrows the window from below.
            if (vv > 0.0f) L = fmax(L, -200.0 - 300.0 / fmax(sqrt(vv), 1.0));
            U = fmin(ctl->maxAltitude, 10000.0);
        } else {
            U = fmin(ctl->maxAltitude, 10000.0);
        }
    }
    const double lat = st->lla[0] * 180.0 / 3.14159265358979323846;
    const double lon = st->lla[1] * 180.0 / 3.14159265358979323846;
    // Land in these two boxes lies far below sea level. fmin can only lower the floor, so a window
    // that already reaches deeper is kept.
    if (fabs(lat - 31.5) < static_cast<double>(0.7f) && fabs(lon - 35.5) < static_cast<double>(0.12f)) L = fmin(L, -550.0);
    if (fabs(lat - static_cast<double>(11.657f)) < static_cast<double>(0.11f) &&
        fabs(lon - static_cast<double>(42.4132f)) < static_cast<double>(0.8f))
        L = fmin(L, -300.0);
    if (*status == 0 && !(alt > L && alt < U)) {
        NL_Print("NLL: %.1lf<%.1lf<%.1lf EVE:%.1f T:%.1lf i:%d", L, alt, U, static_cast<double>(st->vertUnc), st->tow,
                 static_cast<int>(st->contNavTime));
        *status |= 0x0020;
    }
    const NL_AidInfo_t *saved = NL_GetSavedAidInfoPtr();
    // Since altUnc is below 500 here, the limit works out at 1000 m.
    if (*status == 0 && seed->type != 8 && (st->extAidFlags & 2) && saved->altUnc < 500.0f &&
        fabs(alt - saved->alt) > 2.0 * fmax(saved->altUnc, 500.0))
        *status = 0x0020;
}

// The checks run in the order altitude, time, distance from the seed, range residuals, and each
// needs a status still at 0. A failed coordinate conversion ends everything at once, because no
// later check has a usable altitude.
void NL_Solution_Sanity_Check(NL_NavState_t *st, NL_NavChan_t *ch, const NL_Control_t *ctl, const zdr_svState_t *sv,
                              const NL_AidInfo_t *seed, NL_LSQResult_t *res, int32_t *status) {
    int32_t E = 0, F = 0;
    for (int k = 0; k < res->numUsed && k < 32; ++k)
        if (res->list[k] >= 0 && sv[res->list[k]].extEph) ++E;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && NL_FrameSync(&ch[i])) ++F;
    double lat = 0, lon = 0, alt = 0;
    if (LU_Geo_ConvertECEFToLTP(res->pos, &lat, &lon, &alt) != 5) {
        NL_Print("NL: failed LU_Geo_ConvertECEFToLTP()");
        *status |= 0xFFFF;
        return;
    }
    NL_Check_Alt_For_Error(st, E, F, ctl, alt, seed, status);
    if (*status == 0) {
        const double tol = fmax(seed->timeUnc, 2.8);
        // Brings both times onto one week before comparing. A seed at 604799 s and a solution at 1
        // s of the next week give 1 + 604800 - 604799 = 2 s, which is within the smallest
        // tolerance of 2.8 s.
        double d = res->tow - seed->tow;
        if (res->week < seed->week) d = (res->tow - NL_WEEK_S) - seed->tow;
        else if (res->week > seed->week) d = (res->tow + NL_WEEK_S) - seed->tow;
        if (fabs(d) > tol) *status = 0x0040;
    }
    const double D = NL_Get_Delta_Pos(res->pos, seed->pos);
    if (*status == 0 && seed->type != 8) {
        int proceed = 1;
        if (seed->type != 4 && D > 75000.0) {
            *status = 0x8000;
            proceed = 0;
        }
        if (proceed) {
            const int n = res->numUsed;
            // The residual threshold is 15 m up to five satellites and grows by 5 m for each
            // further one, so eight satellites give 30 m. A seed time uncertainty below 0.03
            // raises it to at least 30 m.
            const double t = fmax(15.0, 15.0 + 5.0 * (n - 5));
            const double T = seed->timeUnc < 0.03f ? fmax(t, 30.0) : t;
            const NL_NavInternals_t *in = NL_GetNavInternals();
            double ms = in->prResidMs;
            int fail = 0;
            if (seed->type == 4) {
                if (n >= 5) {
                    double s = 0.0;
                    for (int k = 0; k < n; ++k) s += res->resid[k] * res->resid[k];
                    ms = s / n;
                }
                if (res->noNewExclusion) {
                    fail = T * T <= ms;
                } else {
                    const int a = (T * T <= in->prResidNorm || 10.0 * T * T <= ms) && NL_CheckIfAnyRAIM2Exclusions() &&
                                  res->raimActive && seed->timeUnc > 0.001f;
                    const int b = !res->raimActive && !(T * T > in->prResidNorm && ms < 625.0);
                    fail = a || b;
                }
            } else {
                fail = T * T <= ms;
            }
            if (fail) *status |= 0x0080;
        }
    }
    // The residual failure 0x0080 is absent from this mask, so such a solution still marks its
    // channels and gets its DOPs.
    if (!(*status & (0x8000 | 0x0040 | 0x0020))) {
        st->numSvUsed = res->numUsed;
        st->altAidingUsed = res->altAiding;
        for (int k = 0; k < 32; ++k)
            if (res->list[k] >= 0) ch[res->list[k]].usedInPR = 1;
        const int32_t saveMode = st->navMode;
        // The mode is set to 4 only while the DOPs are computed and must be put back, because st
        // outlives this call.
        st->navMode = 4;
        if (NL_ComputeDops(st, ch) == 0) *status |= 0x0100;
        st->navMode = saveMode;
    }
}

} // extern "C"
