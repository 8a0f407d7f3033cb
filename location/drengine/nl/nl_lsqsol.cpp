/* Least-squares solution management and navigation-state bookkeeping. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"

namespace {

void NL_SetAidInfoStructure(NL_AidInfo_t *aid, const NL_SysTime_t *sys, NL_NavState_t *st, NL_NavChan_t *ch,
                         const NL_Control_t *ctl);

// Picks the solver mode from how many channels have frame sync (s), partial sync (u) and bit sync
// (p). Mode 4 needs four frame-synced channels, or three when u is below 2 or the position/time
// precheck returns 0, or s + u of exactly 4 with a nonzero precheck. For example s=2, u=2 gives 4
// if the precheck passes; if it does not, p=3 gives 3 and p=2 gives 2. With s=0 the result is 1 or
// 0.
int32_t NL_DecideLSQPosMode(NL_NavState_t *st, const NL_AidInfo_t *aid, NL_NavChan_t *ch) {
    const int s = st->numFrameSync, u = st->numPartial, p = st->numBitSync;
    if (s >= 4 || (s == 3 && (u < 2 || NL_PreLSQCheck_PosTime(aid) == 0))) {
        // On this path the channels without frame sync are dropped from ch, so the call changes
        // the channel set as well as choosing a mode. A count that differs from s is printed and
        // the mode stays 4.
        const int left = NL_Remove_noFrameSync_Meas(ch, st);
        if (left != s) NL_Print("NL: # of frame-sync inconsistent");
        return 4;
    }
    if (s + u == 4 && NL_PreLSQCheck_PosTime(aid)) return 4;
    if (s > 0) return p > 2 ? 3 : 2;
    return p > 3 ? 1 : 0;
}

void NL_SetAidInfoStructure(NL_AidInfo_t *aid, const NL_SysTime_t *sys, NL_NavState_t *st, NL_NavChan_t *ch,
                         const NL_Control_t *ctl) {
    memset(aid, 0, sizeof(*aid));
    aid->week = static_cast<int16_t>(sys->week);
    aid->tow = sys->tow;
    aid->timeUnc = sys->uncertainty;
    // The aid carries three times the state's uncertainty. NL_VisibleSatUpdate keeps the same
    // ratio, 3.0e7 against 1.0e7.
    aid->posUnc = 3.0 * st->totalUnc;
    float alt = 0.0f, var = 0.0f;
    if (ctl->altMode == 1) {
        alt = ctl->altInput;
        var = 1.0f;
    } else {
        alt = NL_GetAidingAltitude(static_cast<float>(st->tow), &var, nullptr);
    }
    aid->alt = alt;
    aid->altUnc = sqrtf(var);
    // The starting point combines the state's latitude and longitude with the aiding altitude, not
    // with st->lla[2].
    LU_Geo_ConvertLTPToECEF(st->lla[0], st->lla[1], alt, aid->pos);
    // Time, uncertainties and position must be in place by now, because the mode decision passes
    // aid on to the position/time precheck.
    aid->type = NL_DecideLSQPosMode(st, aid, ch);
    st->lsqPosMode = aid->type;
    aid->valid = 1;
    if (aid->type != 4)
        NL_Print("NLA:%.9f %.4f %.0f %.0f %.0f %.0f %.0f %.0f %.0f %d", aid->tow, static_cast<double>(aid->timeUnc),
                 aid->posUnc, static_cast<double>(aid->alt), static_cast<double>(aid->altUnc),
                 static_cast<double>(st->numFrameSync), static_cast<double>(st->numPartial),
                 static_cast<double>(st->numBitSync), static_cast<double>(st->totalUnc), aid->type);
}

// Writes a solver result into the state. On success the position, rotation, covariance and ellipse
// are refreshed; on failure with three satellites just the ECEF position is kept, since NL_LSQ_3SV
// mirrors st->ecef to try the second solution. Other failures leave the state as it was. The float
// copy of the residuals is made in either case.
void NL_NavState_LSQUpdate(NL_NavState_t *st, NL_NavChan_t *ch, const zdr_svState_t *sv, const NL_AidInfo_t *aid,
                        const NL_LSQResult_t *res, int32_t err) {
    (void)sv;
    double lla[3];
    LU_Geo_ConvertECEFToLTP(res->pos, &lla[0], &lla[1], &lla[2]);
    if (err == 0) {
        memcpy(st->lla, lla, sizeof(lla));
        NL_Store_NavState_Info(st, aid, res->tow, res->week, res->pos);
        LU_Geo_E2NDCM(st->lla[0], st->lla[1], st->rot);
        NL_Store_NavState_Used_Vars(st, ch, sv);
        NL_Calc_Covariance(1.0, st, res->inv);
        // A clock sigma below 0.03 s is not believed when the aiding time is worse than that. The
        // variance is then rebuilt with timeUnc taken as three sigma: 0.3 s gives 0.1 s, which
        // also makes NL_LSQ_Solution skip the validation step, while 0.06 s gives 0.02 s and does
        // not.
        if (aid->timeUnc > 0.03f && sqrt(st->clockVar) / NL_C < 0.03) {
            const double v = aid->timeUnc / 3.0 * NL_C;
            st->clockVar = static_cast<float>(v * v);
        }
        NL_Calc_Ellipse(st, 1);
        // ThreeSvDopplerTest compares these predicted range rates, so they have to follow the
        // newly stored fix.
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].usedInPR) ch[i].predRangeRate = -vDot_D(ch[i].los, sv[i].vel, 3);
    } else if (res->numUsed == 3) {
        memcpy(st->ecef, res->pos, sizeof(st->ecef));
    }
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR) ch[i].prResidualF = static_cast<float>(ch[i].prResidual);
}

// Leave-one-out test of the geometry. Each weaker used channel is taken out in turn and the DOPs
// are recomputed; the result is 0 as soon as one removal makes the computation fail or brings
// dops[1] to 50 or more. The DOPs, satellite count, altitude-aiding flag and channel flags are put
// back, so callers see the state unchanged.
int32_t NL_CheckForGDOPSingularity(NL_NavState_t *st, NL_NavChan_t *ch) {
    float dops[5];
    memcpy(dops, st->dops, sizeof(dops));
    const uint8_t n = st->numSvUsed, alt = st->altAidingUsed;
    int ok = 1;
    for (int i = 0; i < NL_MAX_CHAN && ok; ++i) {
        // A channel at 35 or more in cno, or locked for more than 9999, is not tried as the
        // missing one. If this skips all used channels, the result is 1 without any DOP
        // computation.
        if (!ch[i].usedInPR || ch[i].cno >= 35.0f || ch[i].lockTime > 9999) continue;
        ch[i].usedInPR = 0;
        st->numSvUsed = static_cast<uint8_t>(n - 1);
        if (NL_ComputeDops(st, ch) == 0 || st->dops[1] >= 50.0f) ok = 0;
        ch[i].usedInPR = 1;
        st->numSvUsed = n;
        st->altAidingUsed = alt;
    }
    memcpy(st->dops, dops, sizeof(dops));
    st->numSvUsed = n;
    st->altAidingUsed = alt;
    return ok;
}

// Decides after a good least-squares fix whether the filter may start (kfStartPermitted) and
// whether the fix counts as validated. It may also reject the fix: then it sets 0x8000 in err and
// clears the state, and the caller must look at err again.
void NL_Set_LastValidatedFix_LSQAdvance(NL_NavChan_t *ch, NL_NavState_t *st, NL_NavInternals_t *in, const NL_AidInfo_t *aid,
                                   int32_t *err) {
    int strong = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR && ch[i].cno > 10.0f) ++strong;
    const NL_NavState_t *last = NL_GetLastNavState();
    const int u = st->numSvUsed;
    // Gates on signal strength, unused satellites, DOP, height and mode. With u=5 up to 8
    // frame-synced channels pass, since 8 - 5 = 3, but 9 do not; from u=10 that limit no longer
    // applies. The height may differ from the last state by 20 times dops[3] but at least by 200,
    // so dops[3]=15 allows 300.
    const int ok = (strong >= 4 || u >= 6) && (u >= 10 || st->numFrameSync - u <= 3) && (st->numTracked - u <= 12) &&
                   st->dops[2] < 25.0f && st->lla[2] > -200.0 &&
                   fabs(st->lla[2] - last->lla[2]) <= fmax(20.0 * st->dops[3], 200.0) && aid->type == 4;
    if (ok) {
        // Without altitude aiding, or with a tight vertical uncertainty after 10 of continuous
        // navigation, the geometry test decides. A fix with altAidingUsed equal to 2 can still
        // pass through the looser second branch.
        if ((!st->altAidingUsed || (st->vertUnc < 20.0f && st->contNavTime > 10.0f)) && NL_CheckForGDOPSingularity(st, ch))
            st->kfStartPermitted = 1;
        else if (st->altAidingUsed == 2 && st->vertUnc < 100.0f && st->horizUnc < 100.0f && st->contNavTime > 5.0f &&
                 st->hSpeed < 50.0f)
            st->kfStartPermitted = 1;
    }
    // An unvalidated fix that disagrees with the last validated one is thrown away here, before it
    // can feed the altitude aiding below. The clean-up also withdraws a start permission granted
    // just above.
    if (!st->validated && NL_GetLastValidatedFix()->valid && aid->type != 8 && !NL_IsFixCloseEnoughToLastValidatedFix(st)) {
        *err |= 0x8000;
        NL_NoNav_CleanUp(ch, st);
        return;
    }
    // An altitude is passed on as aiding for later epochs only if it was itself solved without
    // altitude aiding, from at least five satellites; otherwise an aided height would confirm
    // itself.
    if (u >= 5 && !st->altAidingUsed && (aid->type == 7 || aid->type == 4) && NL_CheckForGDOPSingularity(st, ch)) {
        NL_SetAidingAltitude(static_cast<float>(st->lla[2]), in->lsqVertVar, static_cast<float>(st->tow), 3);
        if (in->prResidMs < 100.0f) st->validated = 1;
    }
}

/* Doppler consistency of a three-satellite fix: for each pair the Doppler
 * difference plus the predicted range-rate difference must stay within 25
 * times the horizontal part of the line-of-sight difference. */
int32_t ThreeSvDopplerTest(const NL_NavChan_t *ch, const NL_NavState_t *st, const int idx[3]) {
    static const int kPairs[3][2] = {{0, 2}, {0, 1}, {1, 2}};
    for (const auto &pr : kPairs) {
        const NL_NavChan_t &a = ch[idx[pr[0]]], &b = ch[idx[pr[1]]];
        double dl[3], cr[3];
        for (int k = 0; k < 3; ++k) dl[k] = a.los[k] - b.los[k];
        Cross(dl, st->rot[2], cr);
        // The length of the cross product with the unit vector rot[2] is the part of dl
        // perpendicular to it. A perpendicular part of 0.8 gives a limit of 20.
        const double lim = 25.0 * vMag_D(cr, 3);
        if (fabs((a.doppler - b.doppler) + (a.predRangeRate - b.predRangeRate)) > lim) return 0x2000;
    }
    return 0;
}

// Three ranges fit two positions, one on either side of the satellites' plane. The first solution
// is judged by the Doppler test, then the solver runs again from the mirrored point. If one
// candidate passes, it wins; if both pass, the smaller Doppler double-difference sum wins and a
// tie keeps the first; if both fail, the first error is returned. *res is replaced only when the
// mirror wins.
int32_t NL_LSQ_3SV(int32_t err, const NL_Control_t *ctl, NL_AidInfo_t *aid, NL_NavState_t *st, NL_NavChan_t *ch,
                zdr_svState_t *sv, NL_LSQResult_t *res) {
    int idx[3], k = 0;
    for (int i = 0; i < NL_MAX_CHAN && k < 3; ++i)
        if (ch[i].usedInPR) idx[k++] = i;
    if (k < 3) return err;
    int32_t e1 = err ? err : ThreeSvDopplerTest(ch, st, idx);
    const float sum1 = NL_Get_Dplr_Double_Diff_Sum_3SV(ch, idx);
    NL_NavState_t saved;
    // The second run writes into st and the channel flags, so both are saved for the paths that go
    // back to the first solution.
    memcpy(&saved, st, sizeof(saved));
    uint8_t usedSaved[NL_MAX_CHAN];
    for (int i = 0; i < NL_MAX_CHAN; ++i) usedSaved[i] = ch[i].usedInPR;
    /* mirror through the plane through the Earth's centre parallel to the
     * plane of the three satellites */
    double a[3], b[3], n[3];
    v3Sub_D(sv[idx[1]].pos, sv[idx[0]].pos, a);
    v3Sub_D(sv[idx[2]].pos, sv[idx[0]].pos, b);
    Cross(a, b, n);
    // Satellites in one line have a zero cross product and define no plane. Nothing has been
    // changed up to here, so the first verdict can be returned directly.
    if (Unit(n, 3) != 0) return e1;
    NL_AidInfo_t aid2 = *aid;
    // Reflection p - 2(n.p)n, valid without an offset because the plane passes through the origin.
    // With n=(0,0,1) the point (1,2,3) becomes (1,2,-3). The mirrored point goes into a copy, so
    // the caller's aid keeps its position.
    const double dn = vDot_D(n, st->ecef, 3);
    for (int i = 0; i < 3; ++i) aid2.pos[i] = st->ecef[i] - 2.0 * dn * n[i];
    for (int i = 0; i < NL_MAX_CHAN; ++i) ch[i].usedInPR = 0;
    NL_LSQResult_t res2;
    memset(&res2, 0, sizeof(res2));
    int32_t e2 = NL_LSQ_Core(ctl, &aid2, st, ch, sv, &res2);
    if (e2 == 0) NL_Solution_Sanity_Check(st, ch, ctl, sv, &aid2, &res2, &e2);
    // This must run before the Doppler test of the mirror, which reads the rotation and predicted
    // range rates set here.
    NL_NavState_LSQUpdate(st, ch, sv, &aid2, &res2, e2);
    float sum2 = 1e30f;
    if (e2 == 0) {
        int j = 0;
        // The second run chooses its own channels, so the indices are collected again; fewer than
        // three count as a failed test.
        for (int i = 0; i < NL_MAX_CHAN && j < 3; ++i)
            if (ch[i].usedInPR) idx[j++] = i;
        e2 = j == 3 ? ThreeSvDopplerTest(ch, st, idx) : 0x2000;
        if (j == 3) sum2 = NL_Get_Dplr_Double_Diff_Sum_3SV(ch, idx);
    }
    if (e1 && e2) {
        memcpy(st, &saved, sizeof(saved));
        for (int i = 0; i < NL_MAX_CHAN; ++i) ch[i].usedInPR = usedSaved[i];
        return e1;
    }
    if (e1 && !e2) {
        *res = res2;
        return 0;
    }
    if (!e2 && sum2 < sum1) {
        *res = res2;
        return 0;
    }
    // Reached only with e1 equal to 0: the first solution stands. Besides restoring the state and
    // flags, the range data of the used channels is recomputed, as the mirror run left it
    // referring to the other position.
    memcpy(st, &saved, sizeof(saved));
    for (int i = 0; i < NL_MAX_CHAN; ++i) ch[i].usedInPR = usedSaved[i];
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR) NL_RangeUpdate(st->ecef, nullptr, st->rot[2], st->rot[0], st->rot[1], &sv[i], &ch[i]);
    return e1;
}

} // namespace

extern "C" {

// Uses satellites with a pseudorange in use and a valid state. With none of them, or a mean at the
// Earth's centre, it returns with state and aid untouched.
void NL_VisibleSatUpdate(NL_NavState_t *st, NL_NavChan_t *ch, const zdr_svState_t *sv, NL_AidInfo_t *aid) {
    /* No fix yet: place the receiver below the mean position of the
     * satellites in use (GPS alone when at least six GPS are in use), at the
     * aiding altitude, with a position uncertainty of an Earth quadrant. */
    int nGps = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && sv[i].valid && NL_IsGps(ch[i].svId)) ++nGps;
    // The count has to be complete before summing, since six GPS satellites change which others
    // enter the mean.
    const int gpsOnly = nGps >= 6;
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].prInUse || !sv[i].valid) continue;
        if (gpsOnly && !NL_IsGps(ch[i].svId)) continue;
        for (int a = 0; a < 3; ++a) sum[a] += sv[i].pos[a];
        ++n;
    }
    if (n == 0) return;
    double mean[3];
    for (int a = 0; a < 3; ++a) mean[a] = sum[a] / n;
    const double r = vMag_D(mean, 3);
    // Written as a negation so that a NaN radius is turned away along with zero, before the
    // division below.
    if (!(r > 0.0)) return;
    st->lla[0] = asin(mean[2] / r);
    st->lla[1] = atan2(mean[1], mean[0]);
    float var = 0.0f, age = 0.0f;
    const float h = NL_GetAidingAltitude(static_cast<float>(st->tow), &var, &age);
    NL_ForceAltitude(st, h);
    memcpy(st->outLla, st->lla, sizeof(st->lla));
    LU_Geo_E2NDCM(st->lla[0], st->lla[1], st->rot);
    st->horizUnc = 1.0e7f;
    // 1.0e14 is the square of the horizontal 1.0e7 set above.
    st->totalUnc = sqrtf(1.0e14f + st->vertUnc * st->vertUnc);
    aid->alt = h;
    aid->altUnc = st->vertUnc * st->vertUnc;
    memcpy(aid->pos, st->ecef, sizeof(aid->pos));
    aid->tow = st->tow;
    aid->week = st->week;
    aid->posUnc = 3.0e7;
    aid->valid = 1;
}

// Resets the per-epoch counts, masks and adjustments. Position, velocity and their uncertainties
// are left alone.
void NL_Clear_Part_of_NavState(NL_NavState_t *st) {
    st->numSvUsed = 0;
    st->numSvUsedVel = 0;
    st->numTracked = 0;
    st->usedMask = 0;
    st->altAidingUsed = 0;
    st->biasAdj = 0.0f;
    st->driftAdj = 0.0f;
    st->navStatus = 0;
}

// Withdraws the validation and start permission together with the velocity, but keeps the
// position. The velUnc of 100 also keeps NL_SaveValidatedBackupPos, which wants speed plus
// uncertainty below 4, from accepting this state.
void NL_DropFixAndVelocity(NL_NavState_t *st) {
    st->validated = 0;
    st->kfStartPermitted = 0;
    st->velValid = 0;
    st->velUnc = 100.0f;
    st->numSvUsedVel = 0;
    memset(st->velNed, 0, sizeof(st->velNed));
    memset(st->velEcef, 0, sizeof(st->velEcef));
    st->hSpeed = 0.0f;
}

// Puts the state into the no-fix condition with the best position still at hand: the last
// validated fix, else the last posted state, else its own with the uncertainties capped. ch may be
// null, in which case no channel flags are cleared.
void NL_NoNav_CleanUp(NL_NavChan_t *ch, NL_NavState_t *st) {
    if (ch)
        for (int i = 0; i < NL_MAX_CHAN; ++i) ch[i].usedInPR = 0;
    st->usedMask = 0;
    NL_Init_Dops(st->dops);
    st->numSvUsed = 0;
    st->tow = NL_GetSysTimePtrNoUpdate()->tow;
    const NL_LastValidatedFix_t *f = NL_GetLastValidatedFix();
    const NL_NavState_t *last = NL_GetLastNavState();
    // hVar is a variance, so the uncertainty is squared for the comparison: 2500 beats a horizUnc
    // of 60, whose square is 3600.
    if (f->valid && f->hVar < st->horizUnc * st->horizUnc) {
        st->lla[0] = f->lat;
        st->lla[1] = f->lon;
        st->lla[2] = f->alt;
        NL_StateFromLla(st);
        NL_SetUpInitalUncertaintiesFromLastValidatedFix(st);
    } else if (last->horizUnc < 1.0e7f && last != st) {
        memcpy(st->ecef, last->ecef, sizeof(st->ecef));
        memcpy(st->lla, last->lla, sizeof(st->lla));
        memcpy(st->rot, last->rot, sizeof(st->rot));
        st->horizUnc = last->horizUnc;
        st->vertUnc = last->vertUnc;
        st->totalUnc = last->totalUnc;
    } else if (st->horizUnc >= 1.0e7f) {
        st->horizUnc = 1.0e7f;
        st->vertUnc = 3000.0f;
        st->totalUnc = 1.0e7f;
    }
    NL_DropFixAndVelocity(st);
    st->navMode = 0;
    st->posMode = 6;
    NL_Context_Get_Ptr2(0)->inert = 0;
}

// Limits the working state by speed and height, then publishes it as the last state. The copy has
// to come second: NL_NoNav_CleanUp recovers from the previous last state, and a rejected fix must
// not be published.
void NL_PostNavState(NL_NavChan_t *ch) {
    NL_NavState_t *st = NL_GetWorkingNavState();
    const double sp2 = st->velEcef[0] * st->velEcef[0] + st->velEcef[1] * st->velEcef[1] + st->velEcef[2] * st->velEcef[2];
    // sp2 is a squared speed, so the limits are 514 at or above a height of 18288 and 600 at any
    // height. Either the solved or the output height can trigger the first one.
    if (((st->lla[2] >= 18288.0 || st->outLla[2] >= 18288.0) && sp2 > 264196.0) || sp2 > 360000.0) NL_NoNav_CleanUp(ch, st);
    memcpy(NL_GetLastNavState(), st, sizeof(NL_NavState_t));
}

// Copies the solution into the out fields, narrowing velocities to float.
void NL_OutputNavState(NL_NavState_t *st) {
    st->outTow = st->tow;
    memcpy(st->outEcef, st->ecef, sizeof(st->ecef));
    memcpy(st->outLla, st->lla, sizeof(st->lla));
    for (int i = 0; i < 3; ++i) {
        st->outVelEcef[i] = static_cast<float>(st->velEcef[i]);
        st->outVelNed[i] = static_cast<float>(st->velNed[i]);
    }
    st->outHorizUnc = st->horizUnc;
    // Bits 1 and 2 of modeBits select the heading: if either is set, heading is used, otherwise
    // rawHeading. A value of 2 selects heading, 8 selects rawHeading.
    st->outHeading = ((NL_GetControlBlock()->modeBits >> 1) & 3u) ? st->heading : st->rawHeading;
}

// Advances the timers once per epoch. Modes 4 and 5 count as navigating; any other mode restarts
// contNavTime, which NL_Set_LastValidatedFix_LSQAdvance compares with 5 and 10. A negative dt
// counts as zero, so timers do not run backwards.
void NL_UpdateNavState(NL_NavState_t *st) {
    /* timers of the epoch */
    const float dt = st->dt > 0.0f ? st->dt : 0.0f;
    if (st->navMode == 4 || st->navMode == 5) {
        st->contNavTime += dt;
        // Navigating without satellites still lengthens the time without a fix.
        st->timeWithoutFix = (st->numSvUsed > 0) ? 0.0f : st->timeWithoutFix + dt;
        st->fixCount += 1.0f;
        st->fixAge = 0.0f;
        st->runTime = fminf(st->runTime + dt, 999.0f);
    } else {
        st->contNavTime = 0.0f;
        st->timeWithoutFix += dt;
        st->fixAge += dt;
        st->runTime = fminf(st->runTime + 1.0f, 999.0f);
    }
}

// Runs one least-squares epoch: prepare state and aid, solve, check, store, then apply the extra
// tests for three and four satellites, estimate velocity and try to validate. Returns 0 with
// posMode 4 on success. Any error ends in NL_NoNav_CleanUp with the error bits returned.
int32_t NL_LSQ_Solution(const NL_Control_t *ctl, NL_NavChan_t *ch, NL_NavState_t *st, zdr_svState_t *sv) {
    NL_AidInfo_t aid;
    NL_LSQResult_t res;
    memset(&res, 0, sizeof(res));
    const NL_NavState_t *last = NL_GetLastNavState();
    // Has to precede the aid structure, which is built from the state's position and sync counts.
    NL_InitializeNavStateForLSQ(ch, st, sv);
    NL_SetAidInfoStructure(&aid, NL_GetSysTimePtr(), st, ch, ctl);
    for (int i = 0; i < NL_MAX_CHAN; ++i) ch[i].usedInPR = 0;
    int32_t err = NL_LSQ_Core(ctl, &aid, st, ch, sv, &res);
    if (err == 0) NL_Solution_Sanity_Check(st, ch, ctl, sv, &aid, &res, &err);
    NL_NavState_LSQUpdate(st, ch, sv, &aid, &res, err);
    // Runs even after an error, because the mirrored solution may succeed where the first failed;
    // err and res can both be replaced.
    if (st->numSvUsed == 3) err = NL_LSQ_3SV(err, ctl, &aid, st, ch, sv, &res);
    if (err != 0) {
        st->numSvUsed = 0;
    } else {
        if (st->numSvUsed == 4 && aid.type != 8) {
            err = NL_LSQ_4SV(err, ch);
            if (err) st->numSvUsed = 0;
        }
        if (aid.type != 8 && err == 0) err |= NL_LSQ_Est_Vel_Drift(st, ch, sv);
        // With few satellites and at most two strong ones, a high speed is taken as a sign of a
        // wrong solution: above 10 with three satellites, above 50 with four. The test follows the
        // velocity estimate because it reads hSpeed.
        if (st->numSvUsed < 5 && NL_NumUsedSatsAboveAvgCno(ch, 25.0) <= 2) {
            if (st->hSpeed > 10.0f && st->numSvUsed == 3) err |= 0x2000;
            if (st->hSpeed > 50.0f && st->numSvUsed == 4) err |= 0x4000;
        }
    }
    NL_StateFromEcef(st);
    if (err == 0) {
        st->posMode = 4;
        // Validation is tried only with a clock sigma under 0.03 s. It may set err, hence the
        // second test before returning success.
        if (sqrt(fmax(st->clockVar, 0.0f)) / NL_C < 0.03) NL_Set_LastValidatedFix_LSQAdvance(ch, st, NL_GetNavInternals(), &aid, &err);
        if (err == 0) return 0;
    }
    {
        // Falls back to the last position if it was known to better than 95000, with uncertainty
        // growing by 140 per second horizontally and 14 vertically. A last horizUnc of 200 and dt
        // of 2 give 1000 + 280 = 1280. NL_NoNav_CleanUp then weighs the validated fix against this
        // value.
        if (last->horizUnc < 95000.0f) {
            memcpy(st->ecef, last->ecef, sizeof(st->ecef));
            memcpy(st->lla, last->lla, sizeof(st->lla));
            const float dt = st->dt > 0 ? st->dt : 1.0f;
            st->horizUnc = fminf(fmaxf(last->horizUnc, 1000.0f) + 140.0f * dt, 1.0e7f);
            st->vertUnc = fminf(fmaxf(last->vertUnc, 100.0f) + 14.0f * dt, 3000.0f);
        } else {
            st->vertUnc = 3000.0f;
            st->horizUnc = 1.0e7f;
        }
        st->totalUnc = sqrtf(st->horizUnc * st->horizUnc + st->vertUnc * st->vertUnc);
    }
    NL_NoNav_CleanUp(ch, st);
    return err;
}

// Root of the weighted mean square of a modelled range error over the channels in use. Returns 5
// with a value, or 4 with *out at 0 if no channel is in use. The sum is divided by the channel
// count, not by the sum of weights, so the scale of the weights shows in the result.
int32_t NL_Get_Weighted_Noise_Level(const NL_NavChan_t *ch, const NL_AidInfo_t *aid, const zdr_svState_t *sv,
                                    double *out) {
    double sum = 0.0;
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (!c.prInUse) continue;
        const zdr_svState_t &s = sv[i];
        // Outside mode 8 the base error shrinks with lock time: 37.5 at 0, 22.5 at 500, and 3 from
        // 1000 on.
        double sigma;
        if (aid->type == 8) sigma = sqrt(fmax(static_cast<double>(s.var84) + 9.0 + s.var88, 0.0));
        else if (c.lockTime >= 1000) sigma = 3.0;
        else sigma = 37.5 - 30.0 * c.lockTime / 1000.0;
        const float cnoF = c.cno - 10.0f;
        // Clamped before the cast, because converting a negative or too large float to an unsigned
        // integer is undefined.
        const uint32_t cno = cnoF > 0.0f ? (cnoF >= 255.0f ? 255u : static_cast<uint32_t>(cnoF)) : 0u;
        const double rms = NL_Get_PR_RMS_Error(cno);
        // Independent errors combine as a root sum of squares, so 4 and 3 give 5. The satellite
        // and time terms that follow are added linearly instead.
        sigma = sqrt(rms * rms + sigma * sigma);
        if (s.flags & 1)
            sigma += sqrt(fmax(static_cast<double>(s.var84) + s.var88 + static_cast<double>(s.err100) * s.err100, 0.0));
        if (aid->timeUnc > 0.03f) sigma += 400.0 * aid->timeUnc;
        sum += static_cast<double>(c.weight) * sigma * sigma;
        ++n;
    }
    if (n == 0) {
        *out = 0.0;
        return 4;
    }
    *out = sqrt(fmax(sum / n, 0.0));
    return 5;
}

// Stores nothing itself; it answers whether the working state is good and slow enough to serve as
// a backup position.
int32_t NL_SaveValidatedBackupPos(void) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    return (st->internalQuality == 1 && st->hSpeed + st->velUnc < 4.0f) ? 1 : 0;
}

// Returns 0 before initialisation, 4 for a k above 10 or a state without a fix, and 5 for a usable
// ellipse. On the early return only out->valid is written.
int32_t NL_GetErrorEllipse_NL3(float k, NL_ErrorEllipse_t *out) {
    if (!NL_IsNLInitialized() || k > 10.0f) {
        out->valid = 0;
        return NL_IsNLInitialized() ? 4 : 0;
    }
    const NL_NavState_t *w = NL_GetWorkingNavState();
    // A working state with no flags set falls back to the last posted state.
    const NL_NavState_t *st = w->flags ? w : NL_GetLastNavState();
    const float F = st->posMode == 5 ? NL_GetUncMagFactor() : 1.0f;
    out->week = st->week;
    out->tow = st->tow;
    out->lat = st->lla[0];
    out->lon = st->lla[1];
    out->alt = st->lla[2];
    out->semiMajorScaled = st->posEllipse[0] * k * F;
    out->semiMajor = st->posEllipse[0] * k;
    out->semiMinorScaled = st->posEllipse[1] * k * F;
    out->orientation = st->posEllipse[2];
    out->vertical = st->vertUnc * k;
    out->posInitType = st->posInitType;
    // The other fields are filled in even without a fix, so readers must check valid first.
    out->valid = (st->navMode == 4 || st->navMode == 5) ? 1 : 0;
    return 4 | out->valid;
}

// Follows the return codes and state choice of NL_GetErrorEllipse_NL3, but without the posMode 5
// factor, and validity comes from velValid being 1 or 2.
int32_t NL_GetVelErrorEllipse(float k, NL_VelErrorEllipse_t *out) {
    if (!NL_IsNLInitialized() || k > 10.0f) {
        out->valid = 0;
        return NL_IsNLInitialized() ? 4 : 0;
    }
    const NL_NavState_t *w = NL_GetWorkingNavState();
    const NL_NavState_t *st = w->flags ? w : NL_GetLastNavState();
    out->week = st->week;
    out->tow = st->tow;
    memcpy(out->velNed, st->velNed, sizeof(out->velNed));
    out->semiMajor = st->velEllipse[0] * k;
    out->semiMinor = st->velEllipse[1] * k;
    out->orientation = st->velEllipse[2];
    out->vertical = st->velSigma[2] * k;
    out->velValid = st->velValid;
    out->valid = (st->velValid == 1 || st->velValid == 2) ? 1 : 0;
    return 4 | out->valid;
}

} // extern "C"
