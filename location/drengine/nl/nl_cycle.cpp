/* The navigation library's epoch and the small routines it uses: track
 * smoothing, Kalman sub-mode processing, the boolean evaluator and the
 * urban-centre test. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "location/drengine/api/zdr_api.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

struct Smooth {
    uint8_t velPrimed;
    uint8_t posActive;
    float vel[3];
    float rate[3];
} g_smooth;

uint8_t g_tpStatus[2] = {0, 0};

/* The last output fix that was validated at a known time: its position,
 * horizontal error and speed, and the epochs since.  Before the first such
 * fix of a run, the first flagged output that has a position (one the
 * engine stored at its last shutdown, or an aided one) takes its place. */
struct LastGoodOutput {
    uint8_t have; /* 1 a validated fix, 2 a start position */
    double ecef[3];
    float horizUnc;
    float speed;
    uint32_t epochs;
} g_lastGoodOut;

/* How fast a vehicle whose speed nothing has measured may have moved a
 * position of known age, m/s: the rate at which the library ages a stored
 * or aided position (its variance grows by 19600 m^2 a second squared). */
constexpr float kUnmeasuredTopSpeed = 140.0f;

/* A fix the output flags as not valid (not validated, or solved while the
 * time is not known) keeps no stale error figure: its position may drift
 * from where the last good fix was (a frozen time puts every satellite in
 * the wrong place) while its own uncertainty stays small.  Its horizontal
 * error is at least the last good fix's error, plus the distance the output
 * moved from that fix, plus what the vehicle can have driven since: the
 * last good speed plus the band of a speed nothing measured, over the
 * epochs since.  Without a good fix since the start, the start position
 * (stored at the last shutdown, taken while the vehicle may have been
 * driving) is the reference, and the vehicle's speed is not known. */
void OutputFlaggedFixError(NL_NavState_t *st) {
    LastGoodOutput &g = g_lastGoodOut;
    const float unc = NL_GetSysTimePtrNoUpdate()->uncertainty;
    const int timeKnown = unc > 0.0f && unc < 86400.0f;
    const int finite = isfinite(st->outEcef[0]) && isfinite(st->outEcef[1]) && isfinite(st->outEcef[2]) &&
                       isfinite(st->outHorizUnc);
    if (st->validated && timeKnown && finite) {
        g.have = 1;
        memcpy(g.ecef, st->outEcef, sizeof(g.ecef));
        g.horizUnc = st->outHorizUnc;
        const float vn = st->outVelNed[0], ve = st->outVelNed[1];
        const float v = sqrtf(vn * vn + ve * ve);
        g.speed = isfinite(v) ? v : 0.0f;
        g.epochs = 0;
        return;
    }
    if (!finite) return;
    if (!g.have) {
        if (!(st->outHorizUnc < 1.0e7f)) return; /* no position at all */
        g.have = 2;
        memcpy(g.ecef, st->outEcef, sizeof(g.ecef));
        g.horizUnc = st->outHorizUnc;
        g.speed = kUnmeasuredTopSpeed;
        g.epochs = 0;
        return;
    }
    if (g.epochs < 86400u) ++g.epochs;
    const float n = static_cast<float>(g.epochs);
    const float band = NL_UnmeasuredSpeedBand(n, g.speed);
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) d2 += (st->outEcef[i] - g.ecef[i]) * (st->outEcef[i] - g.ecef[i]);
    const float bound = static_cast<float>(g.horizUnc + sqrt(d2) + (g.speed + band) * n);
    if (bound > st->outHorizUnc) st->outHorizUnc = bound;
}

/* Urban-centre boxes (south, west, north, east), degrees. */
const double UCPointDB[2][2][4] = {
    {{37.497157, 127.024983, 37.515065, 127.060031}, {37.47384, 126.970754, 37.541506, 127.095308}},
    {{47.598315, -122.346406, 47.618562, -122.324827}, {47.590174, -122.359976, 47.62652, -122.313378}},
};

int Inside(const double b[4], double lat, double lon) { return lat > b[0] && lat < b[2] && lon > b[1] && lon < b[3]; }

} // namespace

extern "C" {

uint8_t NL_Util_TP_Status_Get(int32_t which) { return which == 0 ? g_tpStatus[0] : which == 1 ? g_tpStatus[1] : 0; }
void NL_Util_TP_Status_Set(uint8_t s) {
    g_tpStatus[1] = g_tpStatus[0];
    g_tpStatus[0] = s;
}
void NL_GetSVstates(const NL_NavChan_t *ch, const NL_NavState_t *st) {
    (void)ch;
    zdr_SetSVState(st->tow);
}

void NL_Util_TP_Status_Init(void) {
    g_tpStatus[0] = 0;
    g_tpStatus[1] = 0;
}
void NL_Util_TP_Status_Age(void) { g_tpStatus[1] = g_tpStatus[0]; }

void NL_MiscInit(void) {
    memset(&g_smooth, 0, sizeof(g_smooth));
    memset(&g_lastGoodOut, 0, sizeof(g_lastGoodOut));
}

void NL_CopySmoothPosVel(NL_NavState_t *st) {
    for (int i = 0; i < 3; ++i) {
        st->outVelEcef[i] = static_cast<float>(st->velEcef[i]);
        st->outVelNed[i] = static_cast<float>(st->velNed[i]);
    }
    memcpy(st->smoothEcef, st->ecef, sizeof(st->ecef));
    memcpy(st->smoothLla, st->lla, sizeof(st->lla));
    memcpy(st->outEcef, st->ecef, sizeof(st->ecef));
    memcpy(st->outLla, st->lla, sizeof(st->lla));
    st->towCopy = st->tow;
    st->outTow = st->tow;
    st->outHeading = st->heading;
    st->outHorizUnc = st->horizUnc;
}

void NL_ResetSmooth(NL_NavState_t *st) {
    memset(&g_smooth, 0, sizeof(g_smooth));
    NL_CopySmoothPosVel(st);
}

void NL_UpdateSmooth(NL_NavState_t *st) {
    if (st->dgpsCode) {
        NL_ResetSmooth(st);
        return;
    }
    const float dt = st->dt;
    if (g_smooth.velPrimed) {
        for (int i = 0; i < 3; ++i) {
            g_smooth.vel[i] += g_smooth.rate[i] * dt;
            g_smooth.vel[i] += 0.9f * (static_cast<float>(st->velNed[i]) - g_smooth.vel[i]);
            if (!(dt > 0.0f)) g_smooth.rate[i] = 0.0f;
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            g_smooth.vel[i] = static_cast<float>(st->velNed[i]);
            g_smooth.rate[i] = 0.0f;
        }
        g_smooth.velPrimed = 1;
    }
    if (g_smooth.posActive) {
        for (int a = 0; a < 3; ++a) {
            double d = 0.0;
            for (int k = 0; k < 3; ++k) d += st->rot[k][a] * g_smooth.vel[k] * dt;
            st->smoothEcef[a] += d;
            st->smoothEcef[a] += 0.08 * (st->ecef[a] - st->smoothEcef[a]);
        }
        if (LU_Geo_ConvertECEFToLTP(st->smoothEcef, &st->smoothLla[0], &st->smoothLla[1], &st->smoothLla[2]) != 5)
            NL_Print("NL: failed NL_UpdateSmooth()");
        for (int i = 0; i < 3; ++i) st->outVelNed[i] = g_smooth.vel[i];
        memcpy(st->outEcef, st->smoothEcef, sizeof(st->smoothEcef));
        memcpy(st->outLla, st->smoothLla, sizeof(st->smoothLla));
    } else {
        NL_CopySmoothPosVel(st);
        if (st->validated && g_smooth.velPrimed) g_smooth.posActive = 1;
    }
    st->towCopy = st->tow;
    st->outTow = st->tow;
    st->outHeading = st->heading;
    st->outHorizUnc = st->horizUnc;
    if (g_smooth.posActive) {
        /* the smoothed position trails a corrected state (8 % of the way a
         * second): its error may be the state's plus the distance between
         * the two, which the reported figure then covers */
        double ned[2] = {0.0, 0.0};
        for (int k = 0; k < 2; ++k)
            for (int a = 0; a < 3; ++a) ned[k] += st->rot[k][a] * (st->smoothEcef[a] - st->ecef[a]);
        const double lag = sqrt(ned[0] * ned[0] + ned[1] * ned[1]);
        if (isfinite(lag)) st->outHorizUnc = static_cast<float>(st->horizUnc + lag);
    }
}

void NL_Proc_SubMode(int32_t sub, NL_NavState_t *st, NL_FilterInternals_t *f, const NL_FilterInternals_t *prop,
                     float x[8]) {
    if (sub == 4) {
        memcpy(f, prop, sizeof(*f));
        return;
    }
    if (sub == 5) {
        st->navMode = 0;
        st->posMode = 6;
        return;
    }
    if (sub < 0 || sub > 3) return;
    const NL_Control_t *ctl = NL_GetControlBlock();
    const int airborne = st->lla[2] >= 4000.0 || (fabs(st->velNed[2]) > 15.0 && st->velUnc < 5.0f);
    if (!airborne && (NL_Util_TP_Status_Get(0) == 1 || st->contNavTime > 25.0f) && !NL_Context__Pos__Inert_Check(0)) {
        float h[8] = {0, 0, 0, 0, 0, 0, 0, -1.0f};
        float q = fmaxf(static_cast<float>((st->velNed[0] * st->velNed[0] + st->velNed[1] * st->velNed[1]) * 0.0036), 0.1f);
        const float z = static_cast<float>(st->velNed[2]);
        NL_DR_Deweighting(f, z, h, x, &q, 0);
        NL_UDMeas(8, f->ud, z, h, x, q, -1.0f, nullptr, nullptr, nullptr);
    }
    if (sub >= 1 || (NL_GetAidingAltSource() == 6 && NL_Context__Tunnel_Get_Exit_Cnt(0) >= 5.0f &&
                     NL_Context__Tunnel_Get_Exit_Cnt(0) < 10.0f)) {
        float var = 0.0f;
        float alt = 0.0f;
        if (ctl->altMode == 1) {
            alt = ctl->altInput;
            var = 1.0f;
        } else {
            alt = NL_GetAidingAltitude(static_cast<float>(st->tow), &var, nullptr);
        }
        alt = fmaxf(alt, -20.0f);
        var = fmaxf(var, 100.0f);
        float h[8] = {0, 0, 0, 0, -1.0f, 0, 0, 0};
        st->altAidingUsed = static_cast<uint8_t>(
            NL_UDMeas(8, f->ud, static_cast<float>(alt - st->lla[2]), h, x, var, -1.0f, nullptr, nullptr, nullptr));
    }
    if ((sub == 2 || sub == 3) && NL_Util_TP_Status_Get(0) != 1) {
        x[0] = x[1] = 0.0f;
        if (sub == 3) x[5] = x[6] = 0.0f;
    }
}

void NL_Misc_Initialize_Boolean(uint8_t rec[6]) {
    rec[0] = rec[1] = rec[2] = rec[3] = 255;
    rec[4] = rec[5] = 0;
}

int32_t NL_Misc_Evaluate_Boolean(const uint8_t rec[6]) {
    if (rec[0] == 255) return 0;
    int32_t r = (rec[0] == 0 || rec[0] == 2) ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
        switch (rec[k]) {
        case 0: r = r && rec[3] == 255; break;
        case 1: r = r || rec[4] != 0; break;
        case 2: r = r && rec[5] == 0; break;
        case 255: break;
        default: return 0;
        }
    }
    return r;
}

int32_t NL_Misc_CheckForUrbanCenter(double lat, double lon) {
    for (int a = 0; a < 2; ++a) {
        if (Inside(UCPointDB[a][0], lat, lon)) return 2;
        if (Inside(UCPointDB[a][1], lat, lon)) return 1;
    }
    return 0;
}

double NL_Misc_Delta_Time_Week_Wrap(double dt) { return dt < -NL_HALF_WEEK_S ? dt + NL_WEEK_S : dt; }

int32_t NL_Main_NL3(void) {
    NL_NavInternals_t *in = NL_GetNavInternals();
    if (!in->initialised) {
        NL_SetNavError(2, "NL_Main called prior to NL_Init");
        return 0;
    }
    NL_NavChan_t *ch = NL_GetNavChan();
    zdr_svState_t *sv = NL_GetSVStates();
    NL_NavState_t *st = NL_GetWorkingNavState();
    NL_NavState_t *last = NL_GetLastNavState();
    NL_Control_t *ctl = NL_GetControlBlock();
    NL_FilterInternals_t *f = NL_GetFilterInternals();

    in->userTime = NL_GetUserTime(ch);
    st->flags = 1;
    st->chan1Words[0] = ch[0].chanWord;
    st->chan1Words[1] = ch[0].timeTag;
    NL_Util_TP_Status_Set(0);
    NL_Clear_Part_of_NavState(st);
    memset(NL_PickSVEditList(), 0, 64);
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        ch[i].usedInPR = 0;
        ch[i].usedInDR = 0;
        ch[i].rejection = 0;
        ch[i].editFlags = 0;
    }
    ClearSVMaskForPrnsEditedForMsError();

    /* time: the receiver's time of week less the clock bias is GPS time */
    const NL_SysTime_t *sys = NL_GetSysTimePtr();
    st->week = static_cast<int16_t>(sys->week);
    st->tow = sys->tow - st->clockBias;
    NL_CheckAndUpdatWeekRollOver(&st->tow, &st->week);
    st->dt = NL_GetNavDT();
    NL_PropagateClock(st, ch, 0);
    st->tow = sys->tow - st->clockBias;
    NL_CheckAndUpdatWeekRollOver(&st->tow, &st->week);
    NL_GNSS_Meas_Dt_Push(ch, st->dt);
    NL_Context__Timer_Check_For_Low_Rate_Loop(st);
    if (st->contNavTime > 0.0f) NL_Heading_Propagate(st);
    NL_PropagatePos(st);

    /* measurement checks */
    NL_ComputeChannelPower(ch);
    NL_Meas_ZR_by_Tracker(0, ch, st);
    NL_Meas_Check_by_TimeTag(ch);
    NL_Meas_Check_Repeated_Epoch(ch, sys->tow);
    NL_Meas_ZR_by_Limit(ch, sv);
    NL_DopplerDifferenceCheck(ch);
    NL_PseudorangeDifferenceCheck(ch);
    NL_GetSVstates(ch, st);
    NL_Meas_Check_by_Eph(ch, sv);
    NL_KeepConsistentRanges(ch, sv, st);

    const NL_SysTime_t *sys2 = NL_GetSysTimePtrNoUpdate();
    const int goodPrior = st->totalUnc < 95000.0f && sys2->uncertainty < 10.0f;
    if (st->posMode == 4 || st->navMode == 5 || goodPrior) {
        NL_RangeUpdateAll(ch, st, sv);
        NL_Calc_Tropo(ch, st);
        NL_Calc_PR_DR_Residual(ch, st, sv);
        if (goodPrior) NL_msAdjust(ch);
        if (st->validated) {
            NL_PR_msErr_Check(ch);
            NL_PR_Check_By_Resi(ch, st, last);
        }
    } else {
        NL_InitSineOfElevationAzimuth(ch);
    }
    st->dgpsCode = static_cast<uint8_t>(NL_Get_DGPS_Info(ctl, ch, st->tow));
    if (st->dgpsCode) {
        NL_Decide_SPS_or_DGPS(ctl, ch, st);
        if (st->dgpsCode) NL_Remove_Meas_without_Correction(ch);
    }
    if (last->posMode == 4 || last->posMode == 5) NL_Meas_ZR_by_Power_and_Elev(ctl, ch);
    else NL_Meas_ZR_by_Power(ctl, ch);
    NL_Weight_Meas(ch, sv);
    if (st->dgpsCode && st->navMode == 5) NL_Calc_DGPS_Weight_Resi(ch, st);

    const int32_t heads = NL_Count_Meas_Heads(ch, st);
    NL_Decide_LSQ_or_KF(ctl, st, last, f, heads);
    if (st->navMode == 5) {
        NL_Remove_noFrameSync_Meas(ch, st);
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (!ch[i].prInUse) ch[i].selectedForNav = 0;
        if (st->posSource == 2 || st->kalmanAge > 25.0f) {
            NL_Util_Remove_Meas_By_Flexiable_PowerMask(ch, st, ctl);
            NL_Util_Remove_Outlier_By_IQR(ch, st);
        }
    }
    int32_t status = 15;
    if (st->navMode == 5) status = NL_KF_Solution(ch, sv, st);
    else if (st->navMode == 4) status = NL_LSQ_Solution(ctl, ch, st, sv);
    st->navStatus = status;
    /* An epoch that ends without navigation (too few measurements for a
     * least-squares fix after one, or a Kalman filter that coasted too long)
     * has no fix, and nothing propagates the position in this mode: the last
     * solution's validated flag and velocity no longer hold, or the output
     * reports the last fix's small error as current while the vehicle drives
     * on.  As in a failed least-squares fix the state loses them (the output
     * then flags the fix and widens its error, OutputFlaggedFixError); the
     * position and its uncertainty stay where the last solution left them. */
    if (st->navMode == 0 && st->validated) NL_DropFixAndVelocity(st);
    NL_SaveLastValidatedFix(st);
    if (ctl->altMode == 1 && (st->navMode == 4 || st->navMode == 5)) NL_ForceAltitude(st, ctl->altInput);

    if (!(ctl->modeBits & 1u)) {
        NL_OutputNavState(st);
    } else if (st->navMode != 5 || st->timeWithoutFix > static_cast<float>(ctl->drTimeout & 0xFF)) {
        NL_ResetSmooth(st);
    } else {
        NL_UpdateSmooth(st);
    }
    OutputFlaggedFixError(st);
    NL_Context_Main(st);
    NL_UpdateNavState(st);
    NL_Odometer(st, ch);
    NL_Heading_Update(st, 0);
    NL_PutSVEditList(ch);
    MSL_Update(st->lla[0], st->lla[1]);

    {
        /* measurement timing of the first channel with a time tag */
        const NL_NavChan_t *t = &ch[0];
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].timeTag != 0) {
                t = &ch[i];
                break;
            }
        const double us = floor(t->measTow * 1e6 + 0.5);
        const uint64_t u = (us > 0.0 && us < 1e15) ? static_cast<uint64_t>(us) : 0u;
        NL_saveOldMeasTimeInfo(static_cast<int32_t>(t->timeTag), static_cast<uint32_t>(u),
                               static_cast<uint32_t>(u >> 32), NL_Util_TP_Status_Get(0));
    }
    NL_FillLastChanData();
    NL_QoS_Compute_Internal_QoS();
    NL_Util__Output_NavState_Set(st);
    in->lastEpochTime = st->tow;
    in->haveEpoch = 1;
    NL_PostNavState(ch);

    /* debug lines */
    char line[168];
    int n = snprintf(line, sizeof(line), "#!NLC:");
    for (int i = 0; i < NL_MAX_CHAN && n > 0 && n < static_cast<int>(sizeof(line)); ++i)
        n += snprintf(line + n, sizeof(line) - static_cast<size_t>(n), " %4d", ch[i].svId);
    NL_Print("%s", line);
    n = snprintf(line, sizeof(line), "#!NLD:");
    for (int i = 0; i < NL_MAX_CHAN && n > 0 && n < static_cast<int>(sizeof(line)); ++i)
        n += snprintf(line + n, sizeof(line) - static_cast<size_t>(n), " %4x", ch[i].status);
    NL_Print("%s", line);
    n = snprintf(line, sizeof(line), "#!NLE:");
    for (int i = 0; i < NL_MAX_CHAN && n > 0 && n < static_cast<int>(sizeof(line)); ++i)
        n += snprintf(line + n, sizeof(line) - static_cast<size_t>(n), " %4x", ch[i].editFlags);
    NL_Print("%s", line);
    n = snprintf(line, sizeof(line), "#!NLF:");
    for (int i = 0; i < NL_MAX_CHAN && n > 0 && n < static_cast<int>(sizeof(line)); ++i)
        n += snprintf(line + n, sizeof(line) - static_cast<size_t>(n), " %4d", ch[i].usedInPR);
    NL_Print("%s", line);
    if (NL_GetDebugPosLog() && (st->navMode == 4 || st->navMode == 5)) {
        NL_Print("#!NLG:%.9f %.9f %.1f %.1f %.1f", in->userTime, st->clockBias, st->ecef[0], st->ecef[1], st->ecef[2]);
        NL_Print("#!NLH:%.9f %.9f %.6f %.6f %.1f", sys2->tow, st->tow, st->lla[0] * 57.29577951308232,
                 st->lla[1] * 57.29577951308232, st->lla[2]);
    }
    NL_Print("#!NLI:%.9f %u %u %x %d %d %d", in->userTime, ch[0].chanWord, ch[0].timeTag, static_cast<unsigned>(status),
             st->numSvUsed, st->navMode, st->posMode);
    return 5;
}

} // extern "C"
