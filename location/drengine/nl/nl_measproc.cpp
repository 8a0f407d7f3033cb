/* GNSS measurement processing: noise models, weights, the Doppler and
 * pseudorange Kalman updates, inter-system biases, measurement ages and
 * the trickle-power scale table. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

using TimeBias = NL_TimeBias_t;
using ValidatedBias = NL_ValidatedTimeBias_t;
// Running estimates of each system's mean pseudorange residual relative to GPS. OneBias updates
// them each epoch, and a set flag tells NL_GNSS_Proc_PR that the bias is worth applying.
TimeBias nl_timeBias[3]; /* GLONASS, BeiDou, Galileo */
// Indexed by system number minus one, so BeiDou is slot 1 in nl_timeBias but slot 0 here. GLONASS
// has no slot, which is why NL_Update_Validated_Time_Bias returns at once for system 0.
ValidatedBias nl_validatedTimeBias[2]; /* BeiDou, Galileo */

// Time since a satellite's pseudorange and Doppler last entered the filter. NL_GNSS_Meas_Dt_Save
// writes prAge and drAge after the updates; NL_GNSS_Meas_Dt_Push advances them by dt into the
// pushed fields for the next epoch.
struct MeasDt {
    int32_t id;
    float prAge, drAge;
    float pushedPr, pushedDr;
} nl_measDtHistory[32];

// Variance multipliers indexed by first - 1, second - 1, then 0 for Doppler and 1 for pseudorange.
// The pair (1, 1) selects Doppler times 2 and pseudorange times 10.
const uint8_t ga_nl_gnss_tp_scale[2][5][2] = {{{2, 10}, {1, 5}, {1, 1}, {1, 1}, {1, 1}}, {{2, 5}, {2, 5}, {1, 1}, {1, 1}, {1, 1}}};
// Slots 0 and 1 hold the selected pair, slot 2 the Doppler multiplier and slot 3 the pseudorange
// multiplier. The multipliers start at 1, so trickle-power mode changes no variance until a listed
// pair is set.
uint8_t g_tpSel[4] = {1, 10, 1, 1};

float PrAgeOf(int id) {
    for (const MeasDt &m : nl_measDtHistory)
        if (m.id == id) return m.pushedPr;
    // An unknown satellite counts as long unused. The caller inflates the variance only for ages
    // below 10, so 100 leaves it unchanged.
    return 100.0f;
}

} // namespace

extern "C" {

// Looks up a one-sigma pseudorange error from C/N0 in a piecewise curve and returns its square. A
// GPS signal at 35 dB-Hz gives 10.9 - 5.6 = 5.3, so the variance is about 28.1. outWord may be
// null.
float NL_GetPRVar(const NL_NavChan_t *c, float *outWord) {
    const float x = c->cno;
    const int id = c->svId;
    float s = 0.0f, w = 0.0f;
    if (NL_IsGlo(id) || NL_IsSbas(id) || (id >= 150 && id <= 154)) {
        s = x < 20.0f ? 73.0f - 1.4f * x : x < 25.0f ? 30.0f : x < 30.0f ? 17.0f : 20.65f - 0.34f * x;
        // The linear tail would cross zero near 61 dB-Hz, and squaring a negative sigma would make
        // the variance rise again. The floor takes over just below 52 dB-Hz.
        s = fmaxf(s, 3.0f);
        w = x < 15.0f ? 0.0f : x < 20.0f ? 15.0f : x < 25.0f ? 4.0f : x < 35.0f ? 0.0f : -2.0f;
    } else {
        s = x < 20.0f ? 75.0f - 2.0f * x : x < 25.0f ? 22.0f : x < 30.0f ? 11.0f : 10.9f - 0.16f * x;
        s = fmaxf(s, 2.7f);
        w = (x >= 15.0f && x < 20.0f) ? 15.0f : (x >= 20.0f && x < 25.0f) ? 4.0f : (x >= 25.0f && x < 30.0f) ? 2.0f : 0.0f;
    }
    // Added after the floor, so a BeiDou sigma is at least 4.7 however strong the signal is.
    if (NL_IsBds(id)) s += 2.0f;
    if (outWord) *outWord = w;
    return s * s;
}

// Same scheme as NL_GetPRVar, for range rate. GPS at 40 dB-Hz gives 0.605 - 0.4 = 0.205, a
// variance of about 0.042; the 0.11 floor is reached at 49.5 dB-Hz.
float NL_GetDRVar(const NL_NavChan_t *c) {
    const float x = c->cno;
    float s = 0.0f;
    if (NL_IsGps(c->svId)) s = x < 20.0f ? 1.18f - 0.02f * x : x < 25.0f ? 0.7f : x < 30.0f ? 0.45f : 0.605f - 0.01f * x;
    else s = x < 20.0f ? 1.15f - 0.02f * x : x < 25.0f ? 0.6f : x < 30.0f ? 0.35f : 0.485f - 0.008f * x;
    s = fmaxf(s, 0.11f);
    return s * s;
}

float NL_GetDRVarOutliers(float x, int32_t flag, float sp) {
    (void)flag;
    float s = 0.0f;
    if (sp <= 2.0f) s = x <= 20.0f ? 16.7f - 0.27f * x : x <= 30.0f ? 24.9f - 0.68f * x : x <= 40.0f ? 12.6f - 0.27f * x : 1.8f;
    else if (sp <= 4.0f) s = x <= 40.0f ? 15.0f - 0.32f * x : 2.2f;
    else if (sp <= 6.0f) s = 12.78f - 0.198f * x;
    else if (sp <= 8.0f) s = 13.95f - 0.245f * x;
    else if (x <= 30.0f) s = sp <= 10.0f ? 12.5f - 0.09f * x : 15.2f - 0.11f * x;
    else s = sp <= 10.0f ? 21.65f - 0.395f * x : 26.6f - 0.49f * x;
    return s * s;
}

float NL_Get_DR_Scale1(const NL_NavChan_t *c, float dt) {
    const float t = c->trackTime, x = c->cno;
    // Every status bit except 0x40 must be set.
    const int allBits = (c->status & 0xBF) == 0xBF;
    if (c->power2 < 3.0f && t > 990.0f * dt && c->lockTime > 3000 && !c->phaseJump && allBits && x > 28.0f) return 0.01f;
    if (t > 990.0f * dt && allBits) return x > 23.0f ? 0.04f : 0.09f;
    // From here on the scale depends on C/N0 alone. The linear pieces meet at their joints: 0.01
    // at 45, 0.04 at 40, 0.09 at 35 and 0.165 at 30, so a change to one piece needs a matching
    // change in its neighbour.
    const float f = 0.01f;
    if (x >= 45.0f) {
        /* The prepared high-C/N0 value falls to zero at 52.5 dB-Hz; its
         * reciprocal is a weight, so it is held at a positive floor. */
        return fmaxf(f + 0.004f * fminf(50.0f - x, 0.0f), 0.002f);
    }
    if (x >= 40.0f) return f + 0.006f * (45.0f - x);
    if (x >= 35.0f) return 0.03f + 0.01f * (40.0f - x) + f;
    if (x >= 30.0f) return 0.08f + 0.015f * (35.0f - x) + f;
    if (x >= 25.0f) return 0.155f + 0.018f * (30.0f - x) + f;
    return 0.25f;
}

// Turns pseudorange variance into the weight that NL_GNSS_Proc_PR sorts by and converts back with
// 25 / weight, so the constant 25 has to stay the same in both places. sv is indexed by channel. A
// channel without prInUse keeps its earlier weight.
void NL_Weight_Meas(NL_NavChan_t *ch, const zdr_svState_t *sv) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        if (!c.prInUse) continue;
        float v = NL_GetPRVar(&c, nullptr);
        if (NL_IsGlo(c.svId)) v += sv[i].var84 + sv[i].var88;
        if ((sv[i].flags & 1) || NL_IsSbas(c.svId)) v += sv[i].var84 + sv[i].var88 + sv[i].err100 * sv[i].err100;
        c.weight = 25.0f / v;
    }
}

// Collects the selected Doppler channels, sorts them by variance, then applies them one at a time
// to x and f->ud through NL_UDMeas. NL_GNSS_Proc_PR reads x[5] and x[6] for its heading alarm, so
// this update has to come first in an epoch for the alarm to see it.
void NL_GNSS_Proc_DR(NL_NavChan_t *ch, NL_NavState_t *st, NL_FilterInternals_t *f, float x[8]) {
    NL_NavInternals_t *in = NL_GetNavInternals();
    const NL_LastNavChan_t *last = NL_GetLastNavChan();
    const float exitWin = NL_Context__Tunnel_Get_Exit_Cnt(0);
    const int urban = NL_Misc_CheckForUrbanCenter(st->lla[0] * 57.29577951308232, st->lla[1] * 57.29577951308232);
    if (NL_Context__Tunnel_Get_Cnt() > 10.0f || (exitWin >= 7.0f && exitWin <= 10.0f)) NL_Context__Tunnel_Screen_Pre_Exit(ch, st);
    int16_t list[32];
    float var[32];
    // Indexed by position in list, not by channel, so the sort below has to move it together with
    // var and list.
    uint8_t inconsistent[32] = {};
    int n = 0, k40 = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        if (!c.dopplerValid || !c.selectedForNav) continue;
        c.drConsistency = 0.0f;
        if (c.cno >= 40.0f) ++k40;
        float dCno = 0.0f;
        if (f->initialised) {
            for (int j = 0; j < NL_MAX_CHAN; ++j) {
                const NL_LastNavChan_t &l = last[j];
                if (l.svId != c.svId) continue;
                dCno = c.cno - l.cno;
                // Carrier change between epochs with the change in atmospheric correction taken
                // out. It needs status bit 0x10 in both epochs; otherwise drConsistency stays at
                // zero.
                if ((c.status & 0x10) && (l.status & 0x10))
                    c.drConsistency = static_cast<float>((c.carrier - l.carrier) - ((c.ionoCorr + c.tropoCorr) - l.correction));
                if (NL_FrameSync(&c) && (l.status & 0x0D) == 0x0D && c.lockTime >= 30000) {
                    double dt = c.measTow - l.measTow;
                    // The time of week restarts at zero, so a step from 604799.5 to 0.5 gives
                    // -604799 and becomes 1 second here.
                    if (dt < 0.0) dt += NL_WEEK_S;
                    // A zero interval would divide by zero in the range-rate test below. The whole
                    // Doppler update ends here, before x or f->ud has been changed.
                    if (fabs(dt) < 1e-10) {
                        NL_Print("NL-ERROR:deltaTime is zero");
                        return;
                    }
                    const double dpr = c.pseudorange - l.pseudorange, drr = c.doppler - l.doppler;
                    /* the pseudorange change against the mean range rate of the two epochs */
                    const double rrMean = 0.5 * (c.doppler + l.doppler);
                    // With steady C/N0 and Doppler, the range change per second should match the
                    // mean range rate. A change of 720 m over 1 s against a mean of 700 m/s
                    // differs by 20, above 15, and marks the channel, which later caps its gate at
                    // 4.
                    if (fabsf(dCno) < 2.0f && fabs(dpr) < 300000.0 && fabs(drr) < 2.0 && fabs(dpr / dt - rrMean) > 15.0)
                        inconsistent[n] = 1;
                }
            }
        }
        list[n] = static_cast<int16_t>(i);
        float v = NL_GetDRVar(&c);
        // The wider model applies once two channels have been collected before this one and the
        // squared residual exceeds the normal variance, so the outcome depends on channel order.
        if ((NL_IsGps(c.svId) || NL_IsGlo(c.svId) || NL_IsBds(c.svId) || NL_IsGal(c.svId)) && c.cno <= 25.0f &&
            st->horizUnc < 30.0f && n >= 2 && c.drResidual * c.drResidual > v)
            v = NL_GetDRVarOutliers(c.cno, 0, st->hSpeed);
        // A jump in C/N0 or a high power2, together with large Doppler and pseudorange residuals,
        // raises sigma to at least 15.
        if ((fabsf(dCno) > 5.0f || c.power2 > 2.5f) && fabs(c.drResidual) > 5.0 && c.prResidual > 210.0) v = fmaxf(v, 225.0f);
        var[n] = v;
        ++n;
    }
    /* smallest variance first */
    for (int a = 0; a < n - 1; ++a)
        for (int b = 0; b < n - 1 - a; ++b)
            if (var[b + 1] < var[b]) {
                float t = var[b];
                var[b] = var[b + 1];
                var[b + 1] = t;
                int16_t s2 = list[b];
                list[b] = list[b + 1];
                list[b + 1] = s2;
                // The mark travels with its channel; without this swap the tighter gate would land
                // on another satellite.
                uint8_t q = inconsistent[b];
                inconsistent[b] = inconsistent[b + 1];
                inconsistent[b + 1] = q;
            }
    const int tp = NL_Util_TP_Status_Get(0) == 1 || NL_Util_TP_Status_Get(1) == 1;
    int weakLocked = 0;
    for (int k = 0; k < n; ++k)
        if (ch[list[k]].lockTime <= 9999 && ch[list[k]].cno < 25.0f && fabs(ch[list[k]].drResidual) > 100.0) ++weakLocked;
    const double v2 = st->velNed[0] * st->velNed[0] + st->velNed[1] * st->velNed[1];
    const double speed = sqrt(v2);
    for (int k = 0; k < n; ++k) {
        NL_NavChan_t &c = ch[list[k]];
        if (!c.dopplerValid) continue;
        double e[3];
        NL_KF_Compute_Los_Unit_Vector(ch, st, list[k], e);
        // State order in this row: slot 1 is the clock rate and slots 5 to 7 are velocity. The
        // line-of-sight signs are negative because motion towards the satellite shortens the
        // range.
        const float h[8] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, static_cast<float>(-e[0]), static_cast<float>(-e[1]),
                            static_cast<float>(-e[2])};
        float v = var[k];
        float rw = 1.0f;
        NL_DblChRAIM_ApplyMeasWeights(c.svId, st->tow, &rw, 1);
        // A weight factor of 32767 or more means exclusion, not scaling. Clearing selectedForNav
        // also keeps the channel out of NL_GNSS_Proc_PR, which tests the same flag.
        if (rw >= 32767.0f) {
            c.selectedForNav = 0;
            continue;
        }
        v *= rw;
        if (tp) v *= g_tpSel[2];
        const double r = c.drResidual;
        // Limit handed to NL_UDMeas, kept in squared form like sc * sc below, so 16 stands for a
        // factor of 4. The rules that follow run in order and later ones can overwrite earlier
        // ones, so moving a rule changes the result.
        float g = 16.0f;
        // With many channels available, a strong signal more than five sigma off (25 is 5 squared)
        // and with a large pseudorange residual is left out altogether.
        if (n >= 14 && c.cno > 40.0f && r * r > 25.0 * v && fabs(c.prResidual) > 100.0) continue;
        if (n < 14 && weakLocked == 1 && c.lockTime <= 9999 && c.cno < 25.0f && fabs(r) > 100.0) g = 1.0f;
        if (in->weakFit || inconsistent[k]) g = fminf(g, 4.0f);
        // This assigns g outright, so with few channels but four strong ones it replaces the
        // limits set above, including the weakFit cap.
        if (n < 10 && k40 >= 4) {
            g = c.prResidual > 100.0 ? 1.0f : 4.0f;
        } else if (n >= 10) {
            if ((st->horizUnc < 20.0f && fabs(c.prResidual) >= 75.0) || (c.status & 0xBF) != 0xBF || c.cno <= 28.0f)
                g = fminf(g, 4.0f);
            // 0.342 is the sine of 20 degrees: low satellites get the tightest gate when at least
            // twelve channels are in hand.
            if (n >= 12 && c.sinElev <= 0.3420201433256687 && st->lla[2] < 5000.0) g = 1.0f;
        }
        // In or just out of a tunnel the gate opens to 36 whatever was chosen above. The urban and
        // weak-signal rules below can still replace it.
        if (NL_Context__Tunnel_Get_Cnt() != 0.0f || (exitWin >= 7.0f && exitWin <= 9.0f)) g = 36.0f;
        if (urban != 0) {
            int done = 0;
            if (n >= 12 && c.prResidual > 200.0) {
                g = 1.0f;
                done = 1;
            } else if (n < 14) {
                done = 1;
            }
            if (!done) {
                // Doppler residual relative to ground speed; the 0.01 floor avoids dividing by
                // zero at standstill. With a residual of 2.2 at 1.5 m/s the ratio is 1.47, which
                // the first case below tightens to g = 1.
                const double q = fabs(r) / fmax(speed, 0.01);
                if (c.prResidual > 90.0 && v2 < 9.0 && c.sinElev < 0.5) {
                    if (fabs(r) > 2.5) g = 1.0f;
                    else if (fabs(r) > 2.0 && q > 1.0) g = 1.0f;
                } else if (n >= 15 && c.prResidual > 70.0 && v2 < 9.0 && c.sinElev < 0.5) {
                    if (fabs(r) > 2.5) g = 1.0f;
                    else if (fabs(r) > 1.0 && q > 0.5) g = 1.0f;
                } else if (n >= 15 && urban == 2 && c.prResidual > 40.0 && v2 < 3.0 && c.sinElev < 0.6 && c.weight > 2.0f) {
                    if (fabs(r) > 2.5) g = 1.0f;
                    else if (fabs(r) > 1.5 && q > 0.5) g = 1.0f;
                }
            }
        }
        // Replaces the gate for very weak signals by a score of both residuals less C/N0.
        // Pseudorange residual 150, Doppler residual 2 and 14 dB-Hz give m = 144 and sc = 2.9, so
        // g is 8.41; the clamp keeps g between 1 and 25.
        if (c.cno < 15.0f && st->runTime > 20.0f) {
            const float m = static_cast<float>(fabs(c.prResidual) + 25.0 * fabs(r)) - 4.0f * c.cno;
            const float sc = fminf(fmaxf(6.5f - 0.025f * m, 1.0f), 5.0f);
            g = sc * sc;
        }
        c.usedInDR = static_cast<uint8_t>(NL_UDMeas(8, f->ud, static_cast<float>(r), h, x, v, g, nullptr, nullptr, nullptr));
        if (c.usedInDR) st->numSvUsedVel++;
    }
}

// Applies pseudoranges one at a time in order of falling weight, subtracting system biases and any
// learned multipath offset first. The multipath table in NL_NavInternals_t persists between
// epochs: the loop marks its entries, and the upkeep afterwards drops, keeps or adds them. Needs
// the weights from NL_Weight_Meas. raim and info may be null.
void NL_GNSS_Proc_PR(NL_NavChan_t *ch, NL_NavState_t *st, NL_FilterInternals_t *f, const zdr_svState_t *sv,
                     int16_t list[32], float x[8], float raim[10], int32_t flag, NL_KfPrRaimInfo_t *info) {
    NL_NavInternals_t *in = NL_GetNavInternals();
    const NL_Context_t *cx = NL_Context_Get_Ptr2(0);
    int32_t n = 0;
    // Slots past the n arranged channels keep -1 for the caller.
    for (int k = 0; k < 32; ++k) list[k] = -1;
    NL_KF_Arrange_Meas_By_CNo(ch, list, &n, st->dt > 0.0f ? st->dt : 1.0f);
    NL_KfPrRaimInfo_t bk{};
    bk.updates = info ? info->updates + 1u : 1u;
    bk.tow = static_cast<float>(st->tow);
    bk.addNoise = 2.0f;
    /* the caller's bookkeeping is written on every way out */
    struct Publish {
        NL_KfPrRaimInfo_t *dst;
        const NL_KfPrRaimInfo_t *src;
        // Runs at each return, including the early ones for a failed tunnel check and for trickle
        // power. It reads bk through a pointer, so values set after construction are copied too;
        // publish is declared after bk and is therefore destroyed first.
        ~Publish() {
            if (dst) *dst = *src;
        }
    } publish{info, &bk};
    for (int a = 0; a < n - 1; ++a)
        for (int b = 0; b < n - 1 - a; ++b)
            if (ch[list[b + 1]].weight > ch[list[b]].weight) {
                int16_t t = list[b];
                list[b] = list[b + 1];
                list[b + 1] = t;
            }
    const int tp = NL_Util_TP_Status_Get(0) == 1;
    // Recorded before the tunnel check, which receives n by pointer.
    bk.arranged = n;
    if (!tp && !NL_Context__Tunnel_PR_Check(ch, list, &n)) return;
    int locked = 0, k40 = 0, k20 = 0, anyGps = 0;
    for (int k = 0; k < n; ++k) {
        if (NL_IsGps(ch[list[k]].svId)) anyGps = 1;
        if (ch[list[k]].lockTime >= 5000) ++locked;
        if (ch[list[k]].cno >= 40.0f) ++k40;
        if (ch[list[k]].cno >= 20.0f) ++k20;
    }
    const int lowDyn = cx->lowDynamics;
    const int tunnelActive = NL_Context__Tunnel_Get_Cnt() != 0.0f ||
                             (NL_Context__Tunnel_Get_Exit_Cnt(0) >= 7.0f && NL_Context__Tunnel_Get_Exit_Cnt(0) <= 10.0f);
    /* heading alarm: the Doppler-corrected velocity turns away from the state heading */
    int headingAlarm = 0;
    {
        // atan2 gives -180 to 180 while the state heading may run to 360, so the difference is
        // also tested one turn either way. For h = -5 and heading 350 the third form gives 5, so
        // no alarm is raised.
        const double vn = st->velNed[0] + x[5], ve = st->velNed[1] + x[6];
        const double h = atan2(ve, vn) * 57.29577951308232;
        headingAlarm = fabs(h - st->heading) > 20.0 && fabs(h - 360.0 - st->heading) > 20.0 && fabs(h + 360.0 - st->heading) > 20.0;
    }
    // With no channel locked for 5000 or more, the clock term is reopened to at least 30 squared
    // so that the new ranges can move it.
    if (locked == 0 && n > 0) f->ud[0] = fmaxf(f->ud[0], 900.0f);
    /* multipath table */
    if (tp || (n < 14 && f->ud[0] >= 300.0f)) in->mpCount = 0;
    // Entry count for the whole loop. Inside it entries are marked or zeroed but not moved, so
    // indices stay valid until the upkeep step.
    const int active = in->mpCount;
    float rate = 225.0f;
    const float dtNav = st->dt <= 0.001f ? 1.0f : st->dt;
    // Satellites with a multipath-like residual but no table entry yet; they are considered for
    // the table after the loop.
    struct Cand {
        float resid;
        int16_t id;
        float cno;
    } cands[8];
    int nCand = 0, rejectedWeak = 0, goodFits = 0, nGps = 0, nGlo = 0, nBds = 0;
    float addNoise = 2.0f;
    for (int k = 0; k < n; ++k) {
        NL_NavChan_t &c = ch[list[k]];
        if (!c.prInUse || !c.selectedForNav) continue;
        if (n >= 3 && st->horizUnc < 100.0f && fabs(c.prResidual) > 2000.0) {
            c.editFlags = 0x2;
            ++bk.gated;
            continue;
        }
        if (NL_IsGps(c.svId)) ++nGps;
        else if (NL_IsGlo(c.svId)) ++nGlo;
        else if (NL_IsBds(c.svId)) ++nBds;
        double e[3];
        NL_KF_Compute_Los_Unit_Vector(ch, st, list[k], e);
        // Slot 0 is the clock bias and slots 2 to 4 are position, the counterpart of the rate row
        // in NL_GNSS_Proc_DR.
        const float h[8] = {1.0f, 0.0f, static_cast<float>(-e[0]), static_cast<float>(-e[1]), static_cast<float>(-e[2]),
                            0.0f, 0.0f, 0.0f};
        // Undoes the 25 / v of NL_Weight_Meas; the floor keeps a zero weight from dividing by
        // zero.
        float v = 25.0f / fmaxf(c.weight, 1e-6f);
        if (tp || NL_Util_TP_Status_Get(1) == 1) v *= g_tpSel[3];
        if (NL_IsGps(c.svId) || NL_IsGlo(c.svId) || NL_IsBds(c.svId) || NL_IsGal(c.svId)) {
            const float age = PrAgeOf(c.svId);
            // Ranges used again within a second count for less. Age 0.2 gives 0.75 / 0.2 + 0.25 =
            // 4 times the variance, while ages from 1 upwards give a factor of 1.
            if (age < 10.0f) v *= 0.75f / fminf(fmaxf(age, 0.01f), 1.0f) + 0.25f;
        }
        if (NL_Misc_CheckForUrbanCenter(st->lla[0] * 57.29577951308232, st->lla[1] * 57.29577951308232) != 0 &&
            c.lockTime < 5000 && n > 12)
            v *= 4.0f;
        float rw = 1.0f;
        if (NL_CheckIfAnyRAIM2Exclusions() && NL_DblChRAIM_ApplyMeasWeights(c.svId, st->tow, &rw, flag == 1 ? 1 : 2))
            v *= rw;
        double resid = c.prResidual;
        if (NL_IsGlo(c.svId) && n > 6 && nl_timeBias[0].flag) {
            resid -= nl_timeBias[0].bias;
            v += static_cast<float>(nl_timeBias[0].var);
        }
        // The bias is defined against GPS, so with no GPS channel in the list nothing is
        // subtracted. A validated bias older than 20 is preferred; otherwise the running one is
        // used, its variance contribution capped at 256.
        if (NL_IsBds(c.svId) && anyGps) {
            if (nl_validatedTimeBias[0].age > 20.0f) {
                resid -= nl_validatedTimeBias[0].bias;
                v += static_cast<float>(nl_validatedTimeBias[0].var);
            } else {
                if (nl_timeBias[1].flag) resid -= nl_timeBias[1].bias;
                v += static_cast<float>(fmin(nl_timeBias[1].var, 256.0));
            }
        }
        if (NL_IsGal(c.svId) && nl_validatedTimeBias[1].age > 1.0f) {
            resid -= nl_validatedTimeBias[1].bias;
            v += static_cast<float>(nl_validatedTimeBias[1].var);
        }
        float g = 72.0f;
        if (st->coastTime < 10.0f && tunnelActive) g = headingAlarm ? 36.0f : (NL_IsGps(c.svId) ? 36.0f : 25.0f);
        if (k40 >= 4 && !tp && c.cno < 40.0f) {
            if (n <= 10) g = 1.0f;
            else if (c.cno < 30.0f || st->hSpeed + st->velUnc < 1.5f) g = 4.0f;
        }
        if (n < 3) g = fminf(g, 9.0f);
        if (n >= 5 && k20 == 0 && st->velUnc < 5.0f && fabs(c.drResidual) > 20.0) g = fminf(g, 9.0f);
        // Weak signals get a gate from the bias-corrected residual and the Doppler residual. The
        // three pieces of sc meet at 3 for m = 180 and m = 240; m = 170 gives sc = 4 and g = 16,
        // and g stays between 1 and 25.
        if (c.cno < 20.0f && st->runTime > 20.0f) {
            const float m = static_cast<float>(fabs(resid) + 25.0 * fabs(c.drResidual)) - 4.0f * c.cno;
            const float sc = m < 180.0f ? 21.0f - 0.1f * m : m <= 240.0f ? 3.0f : 12.6f - 0.04f * m;
            const float cl = fminf(fmaxf(sc, 1.0f), 5.0f);
            g = cl * cl;
        }
        double offset = 0.0;
        int entry = -1, grown = 0, skip = 0;
        if (!tp) {
            float u = 20.0f;
            if (lowDyn && c.lockTime >= 3000) u = n <= 4 ? 40.0f : n <= 7 ? 30.0f : 20.0f;
            // Positive residuals between 20 and 210 at low speed are treated as multipath, which
            // makes a path longer. Anything outside this band goes to the else branch, which also
            // retires the satellite's table entry.
            if (resid > 20.0 && resid < 210.0 && st->hSpeed < 20.0f) {
                for (int j = 0; j < active; ++j)
                    if (in->mpId[j] == c.svId || in->mpId[j] == -c.svId) entry = j;
                if (entry >= 0) {
                    // A negative id marks the entry as seen this epoch; the upkeep step drops
                    // whatever is not negative and restores the sign.
                    in->mpId[entry] = static_cast<int16_t>(-c.svId);
                    float &off = in->mpOffset[entry];
                    if (c.sinElev > 0.58 && n <= 8 && c.cno > 25.0f) off -= u;
                    if (resid < off) off -= (lowDyn && n <= 4) ? fminf(static_cast<float>(resid) / 2.0f, u) : 10.0f;
                    if (n >= 9 && active >= 5 && in->weakFit && cx->pedStatus != 3) off -= u;
                    off = fmaxf(off, 1.0f);
                    if (cx->pedStatus == 0 || c.cno > 20.0f) {
                        // rate is declared outside the channel loop, so the cut accumulates. With
                        // five active entries each pass takes off 36: 225, then 189, then 153,
                        // down to 25 at the lowest.
                        if (lowDyn && n >= 9) rate = fmaxf(rate - (1.2f * active) * (1.2f * active), 25.0f);
                        in->mpVar[entry] += dtNav * rate;
                        grown = 1;
                    }
                    if (k20 > 0 || st->hSpeed > 2.0f) {
                        offset = off;
                        v += in->mpVar[entry];
                    }
                } else {
                    // The ninth and later candidates overwrite the last slot, so with channels in
                    // falling weight order the first seven stay.
                    Cand &cd = cands[nCand < 8 ? nCand : 7];
                    cd = {static_cast<float>(resid), static_cast<int16_t>(c.svId), c.cno};
                    if (nCand < 8) ++nCand;
                    if (active == 8 && n >= 13 && fabs(resid) > 50.0) g = 4.0f;
                    if (c.sinElev < 0.58 && c.cno < 25.0f &&
                        ((st->contNavTime > 10.0f && n - rejectedWeak > 3) || (st->coastTime > 0.0f && c.lockTime <= 2999))) {
                        ++rejectedWeak;
                        skip = 1;
                    }
                }
            } else {
                if (st->coastTime < 25.0f && resid >= 210.0) g = (headingAlarm && tunnelActive) ? 25.0f : 1.0f;
                const float t = st->coastTime;
                if (t > 60.0f && n <= 5 && (c.cno <= 30.0f || c.lockTime <= 5000) &&
                    (fabs(c.drResidual) >= 5.0 * t || fabs(resid) >= 50.0 * t))
                    g = fminf(g, 1.0f);
                // Zero is not negative, so the upkeep step removes this entry.
                for (int j = 0; j < in->mpCount; ++j)
                    if (in->mpId[j] == c.svId || in->mpId[j] == -c.svId) in->mpId[j] = 0;
            }
        } else if (st->coastTime < 25.0f && resid >= 210.0) {
            g = 1.0f;
        }
        if (skip) {
            c.editFlags |= 0x1000;
            ++bk.gated;
            continue;
        }
        // A clearly negative GPS residual raises the noise that NL_AddQ_Pos receives after a weak
        // fit. A residual of -100 gives 20.
        if (NL_IsGps(c.svId) && c.cno >= 25.0f && resid >= -1000.0 && resid <= -30.0)
            addNoise = fmaxf(addNoise, static_cast<float>(-0.2 * resid));
        float sv2 = 0.0f, d = 0.0f;
        c.usedInPR = static_cast<uint8_t>(NL_UDMeas(8, f->ud, static_cast<float>(resid - offset), h, x, v, g, &sv2, &d, nullptr));
        if (grown && entry >= 0 && sv2 > 0.0f) {
            // A scalar Kalman step on the offset itself. With mpVar 225 and sv2 900, K is 0.25; an
            // offset of 60 against a residual of 100 moves to 70 and the variance drops to 168.75.
            // The floor of 25 keeps the offset adaptable.
            const float K = in->mpVar[entry] / sv2;
            in->mpOffset[entry] += K * (static_cast<float>(resid) - in->mpOffset[entry]);
            in->mpVar[entry] = fmaxf(in->mpVar[entry] * (1.0f - K), 25.0f);
        }
        if (fabs(resid * h[4]) < 25.0 && (d * d < sv2 || fabs(resid) < 10.0) && !NL_IsSbas(c.svId) &&
            !(c.svId >= 150 && c.svId <= 154))
            ++goodFits;
        const float norm = sv2 > 0.0f ? d * d / sv2 : 0.0f;
        if (norm > bk.maxNorm) {
            bk.maxNorm = norm;
            bk.maxNormId = c.svId;
        }
        if (c.usedInPR) {
            st->numSvUsed++;
            if (sv[list[k]].flags & 1) st->numOrbitFlagged++;
            ++bk.used;
            bk.chi2 += norm;
            if (raim) NL_Update_Accum_Cov(&c, raim);
        } else {
            c.editFlags |= 0x1000;
            ++bk.gated;
        }
    }
    bk.goodFits = goodFits;
    bk.addNoise = addNoise;
    // Under trickle power neither the multipath table nor the weakFit state is revised.
    if (tp) return;
    /* table upkeep: unmarked entries leave, marked ones keep their ids */
    int w = 0;
    // Compacts in place: w never passes j, so each write lands on an entry that has already been
    // read.
    for (int j = 0; j < in->mpCount; ++j) {
        if (in->mpId[j] >= 0) continue;
        in->mpId[w] = static_cast<int16_t>(-in->mpId[j]);
        in->mpOffset[w] = in->mpOffset[j];
        in->mpVar[w] = in->mpVar[j];
        ++w;
    }
    in->mpCount = w;
    NL_ComputeDops_MPSVRemoved(st, ch, in->mpDops, in);
    const int gpsOk = nGps >= 3 || ((nBds || nGlo) && nBds <= nGps && nGlo <= nGps) || (nGps == 0 && nBds >= 4);
    // Runs backwards through candidates stored in falling weight order, so the lowest weights are
    // offered first.
    for (int k = nCand - 1; k >= 0; --k) {
        const Cand &cd = cands[k];
        // Applies with GPS alone and pedStatus 2 or more. At 30 dB-Hz a residual up to 3 * 5 + 20
        // = 35 is too small to earn a new entry.
        const int fails = nGlo == 0 && nBds == 0 && cx->pedStatus >= 2 && cd.cno <= 35.0f && cd.resid <= 3.0f * (35.0f - cd.cno) + 20.0f;
        if (!fails && in->mpCount < 8 && gpsOk) {
            in->mpId[in->mpCount] = cd.id;
            in->mpOffset[in->mpCount] = cd.resid;
            // Starts with a sigma of half the residual: 60 gives a variance of 900.
            in->mpVar[in->mpCount] = cd.resid * cd.resid / 4.0f;
            in->mpCount++;
        } else if (in->mpCount > 0) {
            // A candidate not admitted as a new entry can still displace the smallest offset,
            // provided its own residual is larger.
            int smallest = 0;
            for (int j = 1; j < in->mpCount; ++j)
                if (in->mpOffset[j] < in->mpOffset[smallest]) smallest = j;
            if (cd.resid > in->mpOffset[smallest]) {
                in->mpId[smallest] = cd.id;
                in->mpOffset[smallest] = cd.resid;
                in->mpVar[smallest] = cd.resid * cd.resid / 4.0f;
            }
        }
    }
    // weakFit lasts into the next epoch, where NL_GNSS_Proc_DR caps its gates at 4 and this method
    // may shrink offsets faster.
    if (goodFits < 6) {
        in->weakFit = 1;
        in->weakFitCount++;
        int keep = 0;
        for (int j = 0; j < in->mpCount; ++j) {
            const int id = in->mpId[j];
            // Entries of a system whose time bias is flagged are dropped, since a common bias
            // would otherwise also be held as multipath.
            if ((NL_IsGlo(id) && nl_timeBias[0].flag) || (NL_IsBds(id) && nl_timeBias[1].flag)) continue;
            in->mpId[keep] = in->mpId[j];
            in->mpOffset[keep] = in->mpOffset[j];
            in->mpVar[keep] = in->mpVar[j];
            ++keep;
        }
        in->mpCount = keep;
        NL_AddQ_Pos(f, st, addNoise);
    } else {
        in->weakFit = 0;
        in->weakFitCount = 0;
    }
}

NL_TimeBias_t *NL_GNSS_Time_Bias_Get_Ptr(void) { return nl_timeBias; }
NL_ValidatedTimeBias_t *NL_GNSS_Validated_Time_Bias_Get_Ptr(void) { return nl_validatedTimeBias; }

void NL_GNSS_Time_Bias_Clear(void) {
    for (int s = 0; s < 2; ++s) nl_timeBias[s] = {0.0, 0.0, 0};
}

void NL_GNSS_Time_Bias_Init(void) {
    // The huge variance means unknown; OneBias cuts it to 10000 on its first call.
    for (TimeBias &b : nl_timeBias) b = {0.0, 1e6, 0};
    for (ValidatedBias &v : nl_validatedTimeBias) v = {0.0, 0.0, 1e6, 0.0f};
}

// Scalar Kalman estimate of the gap between a system's mean pseudorange residual and that of GPS.
// The flag is cleared first and the variance grown, so an epoch with too few satellites leaves the
// bias in place but unflagged.
static void OneBias(NL_NavChan_t *ch, int sys, float dt) {
    TimeBias &b = nl_timeBias[sys];
    b.flag = 0;
    // GLONASS grows by a fixed 100 per call whatever dt is; the other systems grow by dt squared.
    const double q = sys == 0 ? 100.0 : static_cast<double>(dt) * dt;
    b.var = fmin(b.var + q, 10000.0);
    double gs = 0, gs2 = 0, ss = 0, ss2 = 0;
    int ng = 0, ns = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (!c.prInUse) continue;
        if (sys != 0 && c.cno <= 28.0f) continue;
        const int inSys = sys == 0 ? NL_IsGlo(c.svId) : sys == 1 ? NL_IsBds(c.svId) : NL_IsGal(c.svId);
        if (NL_IsGps(c.svId)) {
            gs += c.prResidual;
            gs2 += c.prResidual * c.prResidual;
            ++ng;
        } else if (inSys) {
            ss += c.prResidual;
            ss2 += c.prResidual * c.prResidual;
            ++ns;
        }
    }
    if (sys == 1 && ng == 0 && ns > 2) {
        /* BeiDou alone: there is no GPS reference to hold a bias against */
        b.bias = 0.0;
        b.flag = 0;
        b.var = fmin(b.var, 10000.0);
        return;
    }
    // GLONASS needs two satellites up to seven in total and three beyond that: 5 GPS with 2 pass,
    // 6 GPS with 2 do not. At least two are needed because ns - 1 is a divisor below.
    const int needS = sys == 0 ? ((ng + ns > 7) ? 3 : 2) : 3;
    if (ng < 3 || ns < needS) return;
    const double mg = gs / ng, ms = ss / ns;
    const double z = ms - mg;
    // Sum of the two sample variances, used as the measurement noise of z.
    const double R = (gs2 - ng * mg * mg) / (ng - 1) + (ss2 - ns * ms * ms) / (ns - 1);
    // A gap within one sigma of the scatter leaves the bias alone. Otherwise, with variance 300
    // and R = 100, K is 0.75: a bias of 10 and z = 30 give 25, and the variance falls to 75.
    if (z * z / fmax(R, 1.0) > 1.0) {
        const double K = b.var / fmax(b.var + R, 1.0);
        // The old estimate carries almost no information here, so the new gap replaces it, with a
        // variance of at least 100.
        if (K > 0.999) {
            b.bias = z;
            b.var = fmin(fmax(R, 100.0), 10000.0);
        } else if (K > 0.001) {
            b.bias += K * (z - b.bias);
            b.var *= 1.0 - K;
        }
    }
    // The GLONASS test is lopsided: a negative bias is flagged beyond 20 with variance below 625,
    // a positive one beyond 40 and below 400.
    if (sys == 0) b.flag = (b.var < 625.0 && b.bias < -20.0) || (b.var < 400.0 && b.bias > 40.0);
    else if (sys == 1) b.flag = b.var < 256.0 && fabs(b.bias) > 5.0;
    else b.flag = b.var < 625.0 && fabs(b.bias) > 5.0;
}

// Keeps the last well-determined bias usable after the running flag drops. age is the accumulated
// time with variance below 9, not time since the last update; it falls to zero once the stored
// value is over 7200 s old, which stops NL_GNSS_Proc_PR from using it. Call it after OneBias for
// the same system.
void NL_Update_Validated_Time_Bias(int32_t sys, float dt, double tow) {
    if (sys < 1 || sys > 2) return;
    const TimeBias &b = nl_timeBias[sys];
    ValidatedBias &v = nl_validatedTimeBias[sys - 1];
    if (b.flag && b.var < 9.0) {
        v.age = fminf(v.age + dt, 999.0f);
        v.bias = b.bias;
        v.var = b.var;
        v.tow = tow;
    } else if (fabs(NL_WrapWeek(tow - v.tow)) > 7200.0) {
        v.age = 0.0f;
    }
    if (sys == 1)
        NL_Print("NL_DEBUG:BIAS: BDS: %.2f, %.2f, %d, %.2f, %1.f\n", b.bias, b.var, b.flag, v.bias,
                 static_cast<double>(v.age));
    else
        NL_Print("NL_DEBUG:BIAS: GAL: %.2f, %.2f, %d, %.2f, %.2f, %1.f\n", b.bias, b.var, b.flag, v.bias, v.var,
                 static_cast<double>(v.age));
}

void NL_GNSS_Validated_Time_Bias_Get(int32_t sys, double *bias, double *var, float *age) {
    // Any value other than 2 reads the BeiDou slot.
    const ValidatedBias &v = nl_validatedTimeBias[sys == 2 ? 1 : 0];
    *bias = v.bias;
    *var = v.var;
    *age = v.age;
}

void NL_GNSS_GLO_Time_Bias(NL_NavChan_t *ch, float dt) { OneBias(ch, 0, dt); }
void NL_GNSS_BDS_Time_Bias(NL_NavChan_t *ch, float dt) { OneBias(ch, 1, dt); }
void NL_GNSS_GAL_Time_Bias(NL_NavChan_t *ch, float dt) { OneBias(ch, 2, dt); }

void NL_GNSS_Time_Bias(NL_NavChan_t *ch, float dt) {
    const double tow = NL_GetWorkingNavState()->tow;
    NL_GNSS_GLO_Time_Bias(ch, dt);
    NL_Update_Validated_Time_Bias(0, dt, tow);
    NL_GNSS_BDS_Time_Bias(ch, dt);
    NL_Update_Validated_Time_Bias(1, dt, tow);
    NL_GNSS_GAL_Time_Bias(ch, dt);
    NL_Update_Validated_Time_Bias(2, dt, tow);
}

void NL_GNSS_Meas_Dt_Init(void) { memset(nl_measDtHistory, 0, sizeof(nl_measDtHistory)); }

// Finds each saved age by satellite id, so a satellite that changes channel keeps its age. One
// with no saved record starts at 100.
void NL_GNSS_Meas_Dt_Push(const NL_NavChan_t *ch, float dt) {
    MeasDt copy[32];
    memcpy(copy, nl_measDtHistory, sizeof(copy));
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].svId) continue;
        float pr = 100.0f, dr = 100.0f;
        for (const MeasDt &m : copy)
            if (m.id == ch[i].svId) {
                pr = m.prAge + dt;
                dr = m.drAge + dt;
            }
        nl_measDtHistory[i].pushedPr = pr;
        nl_measDtHistory[i].pushedDr = dr;
        nl_measDtHistory[i].id = copy[i].id;
    }
}

void NL_GNSS_Meas_Dt_Save(const NL_NavChan_t *ch) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        MeasDt &m = nl_measDtHistory[i];
        m.id = ch[i].svId;
        // Use in the filter resets the age; otherwise it grows up to 100. This has to run after
        // both updates have set usedInPR and usedInDR.
        m.prAge = ch[i].usedInPR ? 0.0f : fminf(m.pushedPr, 100.0f);
        m.drAge = ch[i].usedInDR ? 0.0f : fminf(m.pushedDr, 100.0f);
    }
}

// Pairs outside 1 to 2 and 1 to 5 restore the default selection with multipliers of 1, so they
// never index the table. The pair (2, 1) gives Doppler 2 and pseudorange 5.
void NL_IF_GNSS_TP_Scale_Set(int32_t first, int32_t second) {
    if (first < 1 || first > 2 || second < 1 || second > 5) {
        g_tpSel[0] = 1;
        g_tpSel[1] = 10;
        g_tpSel[2] = 1;
        g_tpSel[3] = 1;
    } else {
        g_tpSel[0] = static_cast<uint8_t>(first);
        g_tpSel[1] = static_cast<uint8_t>(second);
        g_tpSel[2] = ga_nl_gnss_tp_scale[first - 1][second - 1][0];
        g_tpSel[3] = ga_nl_gnss_tp_scale[first - 1][second - 1][1];
    }
    NL_Print("NL_DEBUG:TP %d, %d, %d, %d \n", g_tpSel[0], g_tpSel[1], g_tpSel[2], g_tpSel[3]);
}

} // extern "C"

extern "C" {

// Smooth polynomial counterpart of NL_GetPRVar, with no floor. GPS at 40 dB-Hz gives a sigma of
// about 15.1 and a variance near 228. outWord, if given, receives zero.
float NL_GetPRVar_DRKF(int32_t id, float x, float *outWord) {
    float s = 0.0f;
    if (NL_IsGlo(id) || NL_IsSbas(id) || (id >= 150 && id <= 154)) s = 148.5f + ((0.002278f * x - 0.1514f) * x - 0.959f) * x;
    else s = 144.6f + ((0.001689f * x - 0.1129f) * x - 1.424f) * x;
    if (outWord) *outWord = 0.0f;
    return s * s;
}

// Polynomial range-rate sigma, squared on return. GPS at 40 dB-Hz gives about 0.548, a variance
// near 0.30.
float NL_GetDRVar_DRKF(int32_t id, float x) {
    const float s = NL_IsGps(id) ? 2.325f + (0.1398f + (-0.008475f + 9.674e-5f * x) * x) * x
                                 : 2.198f + (0.2078f + (-0.01132f + 1.277e-4f * x) * x) * x;
    return s * s;
}

void NL_IF_GNSS_TP_Scale_Get(int32_t *first, int32_t *second) {
    *first = g_tpSel[0];
    *second = g_tpSel[1];
}

// Builds a status code from the count of used satellites with lock time above 999, in two groups.
// Tunnel and geometry checks come first and override the counts.
uint8_t NL_IF_GNSS_GRPC_Get_Status(void) {
    const NL_NavChan_t *ch = NL_GetNavChan();
    int a = 0, b = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (!c.usedInPR || c.lockTime <= 999) continue;
        if (NL_IsGps(c.svId) || NL_IsQzss(c.svId) || NL_IsGal(c.svId)) ++a;
        else if ((c.svId >= 38 && c.svId <= 96) || (c.svId >= 150 && c.svId <= 159)) ++b;
    }
    const float tunnel = NL_Context__Tunnel_Get_Cnt();
    const float exitWin = NL_Context__Tunnel_Get_Exit_Cnt(0);
    if (tunnel > 2.0f) return 63;
    if (exitWin >= 4.0f && exitWin <= 10.0f && NL_Context_Get_Ptr2(0)->lastTunnel >= 10.0f) return 0;
    if (tunnel < 0.1f && NL_GetWorkingNavState()->dops[0] >= 5.0f) return 0;
    int code = a >= 5 ? 13 : a == 4 ? 9 : 0;
    // The addition has to precede the OR. Five in each group give 13 + 16 = 29, then 29 | 33 = 61;
    // four in each give 9 | 33 = 41.
    if (b >= 5) code += 16;
    if (b >= 4) code |= 33;
    return static_cast<uint8_t>(code);
}

/* GLONASS L1 FDMA carriers of the frequency numbers n = -7..+6 (slot
 * indices 65..78): f = 1602 MHz + n x 0.5625 MHz, and their wavelengths
 * c / f in metres */
#define NL_GLO_F(n) (1602.0 + (n) * 0.5625)
// Indexed by slot index minus 65, in MHz; entry 7 is n = 0 at 1602.
const double NL_L1GLO[14] = {NL_GLO_F(-7), NL_GLO_F(-6), NL_GLO_F(-5), NL_GLO_F(-4), NL_GLO_F(-3),
                             NL_GLO_F(-2), NL_GLO_F(-1), NL_GLO_F(0),  NL_GLO_F(1),  NL_GLO_F(2),
                             NL_GLO_F(3),  NL_GLO_F(4),  NL_GLO_F(5),  NL_GLO_F(6)};
#define NL_GLO_L(n) (299792458.0 / (NL_GLO_F(n) * 1e6))
// Same order as NL_L1GLO, so one index serves both tables. Entry 7 is about 0.187 m.
const double NL_L1LGTHGLO[14] = {NL_GLO_L(-7), NL_GLO_L(-6), NL_GLO_L(-5), NL_GLO_L(-4), NL_GLO_L(-3),
                                 NL_GLO_L(-2), NL_GLO_L(-1), NL_GLO_L(0),  NL_GLO_L(1),  NL_GLO_L(2),
                                 NL_GLO_L(3),  NL_GLO_L(4),  NL_GLO_L(5),  NL_GLO_L(6)};
#undef NL_GLO_L
#undef NL_GLO_F

// Returns 5 when out has been written. It returns 4, leaving out untouched, for a null pointer or
// an index outside 65 to 78, which would read past the tables.
int32_t NL_Remove_GLONASS_DeltaCarrierPhaseBias(int32_t k, double value, double *out) {
    if (k < 65 || k > 78 || !out) return 4;
    const double f = NL_L1GLO[k - 65];
    const double lambda = NL_L1LGTHGLO[k - 65];
    *out = (value - 18200.0) * (-1.2e-4) +
           lambda * (((f - 1575.05) * 11.275 / NL_C - (1.0 - 1575.42 / f) * 6.109481915927972e-5) * f * 1e6);
    return 5;
}

} // extern "C"
