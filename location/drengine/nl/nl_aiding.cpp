/* External aiding, the last validated fix as a seed, and initial
 * uncertainties. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"

extern "C" {

// Seeds a navigation state, from either the last validated fix or a stored external aid, and sets
// uncertainties that grow with the seed's age. NL_ApplyExtAidInfo fills the working state and the
// aid record; NL_InitializeNavStateForLSQ later chooses a seed, trying the validated fix before
// the aid. Both records are shared and expire as a side effect of their checks: the aid after 300
// s, the fix from 600 s.
int32_t NL_IsAidInfoValid(double tow) {
    NL_AidInfo_t *aid = NL_GetSavedAidInfoPtr();
    const NL_SysTime_t *sys = NL_GetSysTimePtrNoUpdate();
    if (sys->uncertainty < 300.0f && fabs(aid->tow) < 1e-38) {
        // A zero tow marks an aid stored while time was uncertain; it is dated here from the
        // millisecond count. With system time 5 s into the week and 20 s elapsed, t is -15 and
        // moves to the end of the previous week.
        double t = sys->tow - (static_cast<double>(sys->msCount) - aid->msStamp) / 1000.0;
        int16_t w = static_cast<int16_t>(sys->week);
        if (t < 0.0) {
            t += NL_WEEK_S;
            --w;
        }
        aid->tow = t;
        aid->week = w;
    }
    if (!aid->valid) return 0;
    double d = tow - aid->tow;
    if (d < 0.0) d += NL_WEEK_S;
    if (d > 300.0) {
        aid->valid = 0;
        return 0;
    }
    return aid->valid;
}

void NL_UpdateFromExtAidInfo(double tow) {
    NL_NavState_t *st = NL_GetWorkingNavState();
    const NL_AidInfo_t *aid = NL_GetSavedAidInfoPtr();
    const double dt = tow - aid->tow;
    // Adds 140 m per second of age to one third of the aid's accuracy, as a root sum of squares:
    // 10 s and 300 m give sqrt(1400² + 100²), about 1404 m.
    st->horizUnc = static_cast<float>(sqrt(dt * dt * 19600.0 + (aid->posUnc / 3.0) * (aid->posUnc / 3.0)));
    st->vertUnc = aid->altUnc / 3.0f;
    st->totalUnc = sqrtf(st->horizUnc * st->horizUnc + st->vertUnc * st->vertUnc);
    memcpy(st->ecef, aid->pos, sizeof(st->ecef));
    NL_StateFromEcef(st);
    // Set after the conversion so that the aid's own altitude is the one kept.
    st->lla[2] = aid->alt;
    LU_Geo_E2NDCM(st->lla[0], st->lla[1], st->rot);
}

// Returns 1 when st is plausible against the last validated fix, 0 when it is not or no fix is
// held.
int32_t NL_IsFixCloseEnoughToLastValidatedFix(NL_NavState_t *st) {
    NL_LastValidatedFix_t *f = NL_GetLastValidatedFix();
    if (!f->valid) return 0;
    double dt = st->tow - f->tow;
    if (dt < 0.0) dt += NL_WEEK_S;
    // An expired fix is invalidated yet still reported as close, so the caller derives its
    // uncertainty from the age: at least 140 * 600 = 84000 m.
    if (dt >= 600.0) {
        f->valid = 0;
        return 1;
    }
    double b = 150.0;
    const NL_Context_t *cx = NL_Context_Get_Ptr2(0);
    if ((st->kfStartPermitted == 1 && cx->exitCounter2 > 8.0f && cx->lastTunnel > 60.0f) ||
        (st->numSvUsed > 5 && st->horizUnc < 50.0f && st->contNavTime < 10.0f))
        b = fmax(dt * fmax(0.1 * st->hSpeed, 1.5), 150.0);
    double fixEcef[3];
    LU_Geo_ConvertLTPToECEF(f->lat, f->lon, f->alt, fixEcef);
    const double dist = NL_Get_Delta_Pos(st->ecef, fixEcef);
    const double v = (fabs(st->velNed[2]) > 1.5 && st->velUnc < 1.0f) ? 2.0 * st->velNed[2] : 1.0;
    const double l = dt * v;
    double o = 0.0;
    if (st->navMode == 4) {
        if ((st->lla[2] > 300.0 && st->lla[2] > f->alt + b) || (st->lla[2] < -20.0 && st->lla[2] < f->alt - b)) return 0;
        // The tolerance spans the distance from the fix to both -20 m and 300 m, so an altitude
        // between them passes. A fix at 100 m gives at least 200 m.
        o = fmax(fmax(150.0, fabs(f->alt + 20.0)), fmax(fabs(f->alt - 300.0), l));
    } else {
        o = fmax(l, 150.0);
    }
    const double q = (st->numSvUsed > 5 || (st->numSvUsed > 3 && st->horizUnc < 50.0f)) ? 19600.0 : 2500.0;
    double r = f->hVar + dt * dt * q + f->vVar;
    // r is a squared distance, so this floor means 500 m.
    r = fmax(r, 250000.0);
    if (f->alt > 300.0) r = fmax(r, static_cast<double>(f->alt) * f->alt);
    return (fabs(f->alt - st->lla[2]) < o && dist * dist < r) ? 1 : 0;
}

void NL_SetUpInitalUncertaintiesFromLastValidatedFix(NL_NavState_t *st) {
    // These wide defaults stay in force when the closeness test fails.
    st->totalUnc = 1.0e7f;
    st->vertUnc = 3000.0f;
    st->horizUnc = 1.0e7f;
    const NL_LastValidatedFix_t *f = NL_GetLastValidatedFix();
    if (NL_IsFixCloseEnoughToLastValidatedFix(st)) {
        double dt = st->tow - f->tow;
        if (dt < 0.0) dt += NL_WEEK_S;
        st->horizUnc = static_cast<float>(sqrt(f->hVar + dt * dt * 19600.0));
        st->vertUnc = sqrtf(f->vVar);
        st->totalUnc = sqrtf(st->horizUnc * st->horizUnc + st->vertUnc * st->vertUnc);
    }
}

void NL_SetNavStateFromLastValidatedFix(NL_NavState_t *st) {
    const NL_LastValidatedFix_t *f = NL_GetLastValidatedFix();
    // Leaves a state that is already tighter than the fix untouched.
    if (f->hVar > st->horizUnc * st->horizUnc) return;
    st->lla[0] = f->lat;
    st->lla[1] = f->lon;
    st->lla[2] = f->alt;
    NL_StateFromLla(st);
    // Must follow the seeding, because the closeness test reads the position in st.
    NL_SetUpInitalUncertaintiesFromLastValidatedFix(st);
}

void NL_InitializeNavStateForLSQ(NL_NavChan_t *ch, NL_NavState_t *st, const zdr_svState_t *sv) {
    const NL_NavState_t *last = NL_GetLastNavState();
    if (NL_GetLastValidatedFix()->valid) {
        NL_SetNavStateFromLastValidatedFix(st);
        return;
    }
    if (last->navMode == 4) return;
    const NL_AidInfo_t *aid = NL_GetSavedAidInfoPtr();
    // The validity check runs first because it may also date the aid. posUnc is three times the
    // scale of horizUnc, hence the factor.
    if (NL_IsAidInfoValid(st->tow) && aid->posUnc < 75000.0 && aid->posUnc < 3.0 * st->horizUnc) {
        NL_UpdateFromExtAidInfo(st->tow);
        return;
    }
    if (st->horizUnc >= 1480000.0f && st->numFrameSync > 2)
        NL_VisibleSatUpdate(st, ch, sv, NL_GetSavedAidInfoPtr());
}

// Takes position and altitude independently, each only if one third of its accuracy beats the
// current uncertainty. Returns 5 if either was taken, else 4.
int32_t NL_ApplyExtAidInfo(double lat, double lon, double alt, float hAcc, float vAcc, double tow) {
    NL_NavState_t *st = NL_GetWorkingNavState();
    NL_AidInfo_t *aid = NL_GetSavedAidInfoPtr();
    int32_t result = 4;
    st->extAidFlags = 0;
    // Start from the stored values so that a part not accepted keeps its earlier accuracy in the
    // record.
    float usedH = static_cast<float>(aid->posUnc);
    float usedAlt = aid->alt, usedV = aid->altUnc;
    if (hAcc > 0.0f && st->horizUnc > hAcc / 3.0f) {
        st->extAidFlags |= 1;
        st->lla[0] = lat;
        st->lla[1] = lon;
        st->horizUnc = hAcc / 3.0f;
        st->posSource = 1;
        st->auxSource = 1;
        LU_Geo_E2NDCM(lat, lon, st->rot);
        usedH = hAcc;
        result = 5;
    }
    if (vAcc > 0.0f && st->vertUnc > vAcc / 3.0f && alt > -500.0 && alt < 60816.0) {
        st->extAidFlags |= 2;
        st->vertUnc = vAcc / 3.0f;
        st->lla[2] = alt;
        NL_SetAidingAltitude(static_cast<float>(alt), (vAcc / 3.0f) * (vAcc / 3.0f), static_cast<float>(tow), 2);
        usedAlt = static_cast<float>(alt);
        usedV = vAcc;
        if (!(st->extAidFlags & 1)) {
            st->posSource = 1;
            st->auxSource = 1;
            result = 5;
        }
    }
    if (st->extAidFlags) {
        LU_Geo_ConvertLTPToECEF(st->lla[0], st->lla[1], st->lla[2], st->ecef);
        memcpy(st->outEcef, st->ecef, sizeof(st->ecef));
        st->totalUnc = sqrtf(st->vertUnc * st->vertUnc + st->horizUnc * st->horizUnc);
        const NL_SysTime_t *sys = NL_GetSysTimePtr();
        aid->valid = 1;
        aid->msStamp = sys->msCount;
        // Zero defers the dating to NL_IsAidInfoValid, which works back from msStamp.
        aid->tow = sys->uncertainty < 300.0f ? sys->tow : 0.0;
        aid->timeUnc = sys->uncertainty;
        aid->week = st->week;
        memcpy(aid->pos, st->ecef, sizeof(aid->pos));
        aid->posUnc = usedH;
        aid->alt = usedAlt;
        aid->altUnc = usedV;
    }
    NL_PostNavState(nullptr);
    return result;
}

// Moves the state to height h at unchanged latitude and longitude, so rot still holds;
// uncertainties are not touched.
void NL_ForceAltitude(NL_NavState_t *st, float h) {
    st->lla[2] = h;
    const double s = sin(st->lla[0]);
    const double N = 6378137.0 / sqrt(1.0 - 0.0066943799901413165 * s * s);
    st->ecef[0] = (N + h) * cos(st->lla[0]) * cos(st->lla[1]);
    st->ecef[1] = (N + h) * cos(st->lla[0]) * sin(st->lla[1]);
    st->ecef[2] = (N * 0.9933056200098587 + h) * s;
    memcpy(st->outEcef, st->ecef, sizeof(st->ecef));
    st->outLla[2] = h;
}

} // extern "C"
