/* Context detection: low dynamics, pinned position, pedestrian and vehicle
 * motion, output confidences, low-rate tick and tunnel logic. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {
// nl_context is the record being built and nl_contextPrev the copy taken at the end of the last
// NL_Context_Main. The stages read their history from the copy, so clearing the current record
// between cycles does not lose it. Tunnel detection writes only to the current record.
NL_Context_t nl_context;
NL_Context_t nl_contextPrev;
} // namespace

extern "C" {

// Any nonzero selector yields the previous record here, whereas the inert and output getters
// accept only 0 and 1.
NL_Context_t *NL_Context_Get_Ptr2(int32_t which) { return which == 0 ? &nl_context : &nl_contextPrev; }
int32_t NL_Context__Pos__Inert_Check(int32_t which) {
    return which == 0 ? nl_context.inert : which == 1 ? nl_contextPrev.inert : 0;
}
int32_t NL_Context__Pos__Pinned_Check(void) { return nl_context.pinned; }
float NL_Context__Tunnel_Get_Cnt(void) { return nl_context.tunnelCount; }
float NL_Context__Tunnel_Get_Last_Cnt(void) { return nl_context.lastTunnel; }
NL_Context_t *NL_Context_Get_Ptr(void) { return &nl_context; }
int32_t NL_Context__Ped_Get_Status(void) { return nl_context.pedStatus; }
int32_t NL_Context__Ped_Get_Mode(void) { return nl_context.pedMode; }
// Reads the copy, so the value is that of the last completed cycle even after the current record
// has been cleared.
int8_t NL_Context__Veh__Output_Conf_Get(void) { return nl_contextPrev.vehConf; }
void NL_IF_Context_Get_Output(int8_t out[4]) { memcpy(out, nl_context.conf, sizeof(nl_context.conf)); }
const int8_t *NL_Context_Output_Get_Ptr(int32_t which) {
    return which == 0 ? nl_context.conf : which == 1 ? nl_contextPrev.conf : nullptr;
}
float NL_Context__Tunnel_Get_Exit_Cnt(int32_t which) {
    return which == 0 ? nl_context.exitWindow : which == 1 ? nl_context.exitCounter2 : 0.0f;
}

// Brings an angle into [0, 360), [-180, 180), [-pi, pi) or [0, 2pi) for kinds 0 to 3. At most one
// turn is added or removed: for kind 0, 370 becomes 10 but 725 becomes only 365.
void NL_Util_Angle_Wrap(float *v, int32_t kind) {
    const float pi = 3.14159265358979323846f;
    switch (kind) {
    case 0: if (*v >= 360.0f) *v -= 360.0f; else if (*v < 0.0f) *v += 360.0f; break;
    case 1: if (*v >= 180.0f) *v -= 360.0f; else if (*v < -180.0f) *v += 360.0f; break;
    case 2: if (*v >= pi) *v -= 2 * pi; else if (*v < -pi) *v += 2 * pi; break;
    case 3: if (*v >= 2 * pi) *v -= 2 * pi; else if (*v < 0.0f) *v += 2 * pi; break;
    default: break;
    }
}

/* The per-part clears; NL_Context_Clear runs them all for its kind. */
void NL_Context__Output_Clear(void) {
    NL_Context_t &c = nl_context;
    c.outClass = c.outLevel = 0;
    c.persistence = 0;
    memset(c.conf, 0, sizeof(c.conf));
}

void NL_Context__Veh_Clear(void) {
    NL_Context_t &c = nl_context;
    c.vehState = 0;
    c.vehSpeed = c.vehUnc = c.vehLow = c.vehHigh = c.vehRatio = c.coastDistance = 0.0f;
    c.vehConf = 0;
}

// Kind 0 keeps walkTime, so the walking time can build up across such clears; kinds 1 and 2 reset
// it too. Other kinds change nothing.
void NL_Context__Ped_Clear(int32_t kind) {
    NL_Context_t &c = nl_context;
    if (kind < 0 || kind > 2) return;
    c.pedMode = c.pedType = 0;
    c.pedModeTime = 0.0f;
    c.pedStatus = 0;
    c.spare = 0;
    if (kind != 0) c.walkTime = 0.0f;
}

// The pinned flag and position go with kinds 0 to 2, the stored limits only with kind 2.
// pinnedTimer is cleared by the Misc part instead and so survives kind 0.
void NL_Context__Pos_Clear(int32_t kind) {
    NL_Context_t &c = nl_context;
    if (kind < 0 || kind > 2) return;
    memset(c.pinnedPos, 0, sizeof(c.pinnedPos));
    c.inert = c.pinned = 0;
    if (kind == 2) c.pinnedSpeed2 = c.pinnedRadius2 = 0.0f;
}

// These values build up over many epochs, so kind 0 leaves them alone.
void NL_Context__Misc_Clear(int32_t kind) {
    NL_Context_t &c = nl_context;
    if (kind != 1 && kind != 2) return;
    c.maxSpeed = c.pinnedTimer = 0.0f;
    c.lowDynamics = 0;
    c.staticTime = c.slowTime = 0.0f;
}

// Kind 0 must not end a tunnel in progress: tunnelCount is both the state and the elapsed time.
void NL_Context__Tunnel_Clear(int32_t kind) {
    NL_Context_t &c = nl_context;
    if (kind != 1 && kind != 2) return;
    c.exitWindow = c.exitCounter2 = c.lastTunnel = c.tunnelCount = 0.0f;
}

void NL_Context__ACT_Info_Clear(int32_t kind) {
    NL_Context_t &c = nl_context;
    if (kind != 1 && kind != 2) return;
    c.actIndicator = 0;
    c.actTime = 0.0;
}

// NL_Context_Clear does not call this one, so the io fields outlive it.
void NL_Context__IO_Clear(void) {
    NL_Context_t &c = nl_context;
    c.ioWord[0] = c.ioWord[1] = 0;
    c.ioByte = 0;
}

// Kind 1 alone restarts the low-rate timer; with kind 2 its phase carries on.
void NL_Context__Timer_Clear(int32_t kind) {
    if (kind == 1) nl_context.lowRateTimer = 0.0f;
}

// Kind 0 is the light clear that keeps running timers, peak speed and tunnel state; kinds 1 and 2
// drop them as well. An unknown kind still clears the output and vehicle parts, which take no
// kind. nl_contextPrev is not touched.
void NL_Context_Clear(int32_t kind) {
    NL_Context__Output_Clear();
    NL_Context__Veh_Clear();
    NL_Context__Ped_Clear(kind);
    NL_Context__Pos_Clear(kind);
    NL_Context__Misc_Clear(kind);
    NL_Context__Tunnel_Clear(kind);
    NL_Context__ACT_Info_Clear(kind);
    NL_Context__Timer_Clear(kind);
}

// Has to follow the last stage of a cycle: run earlier, it would make the remaining stages compare
// the current values with themselves.
void NL_Context__Age(void) { memcpy(&nl_contextPrev, &nl_context, sizeof(nl_context)); }
uint8_t NL_Context__Misc_Low_Dynamics_Check(void) { return nl_context.lowDynamics; }
int8_t NL_Context__IO_Get(void) { return nl_contextPrev.conf[0]; }

int32_t NL_Context__Timer_Rollover(float dt) {
    NL_Context_t &c = nl_context;
    c.lowRateTimer += dt;
    if (c.lowRateTimer > 0.9f) {
        c.lowRateTimer = 0.0f;
        return 1;
    }
    return 0;
}

// Ticks in navigation mode 5 only, either when the timer runs out or when the time of week lies
// within 0.15 s of a whole second. The second case also resets the timer, which pulls the tick
// into step with whole seconds: 100.1 ticks, 100.4 does not unless the timer has expired.
void NL_Context__Timer_Check_For_Low_Rate_Loop(NL_NavState_t *st) {
    NL_Context_t &c = nl_context;
    if (st->navMode != 5) {
        st->lowRateTick = 0;
        return;
    }
    if (NL_Context__Timer_Rollover(st->dt)) {
        st->lowRateTick = 1;
    } else if (fabs(st->tow - floor(st->tow + 0.5)) < 0.15) {
        st->lowRateTick = 1;
        c.lowRateTimer = 0.0f;
    } else {
        st->lowRateTick = 0;
    }
}

namespace {

// A zero or negative step counts as no time, so the context timers cannot run backwards.
float ContextDt(const NL_NavState_t *st) { return st->dt > 0.0f ? st->dt : 0.0f; }
// The floor of 0.1 avoids a division by zero and bounds the ratio: a speed of 5 with uncertainty
// 0.05 gives 50, not 100.
float ContextRatio(const NL_NavState_t *st) { return st->hSpeed / fmaxf(st->velUnc, 0.1f); }

} // namespace

// Runs first in the cycle because the pinning stage uses lowDynamics.
void NL_Context__Misc_Main(const NL_NavState_t *st) {
    NL_Context_t &c = nl_context;
    const float dt = ContextDt(st);
    const float v = static_cast<float>(vMag_D(st->velEcef, 3));
    const float sv = st->velUnc, h = st->hSpeed;
    // The peak rises only on velocities with uncertainty below 5, so a poor solution cannot end
    // low dynamics. Once it reaches 8.5, lowDynamics stays off until the peak is cleared.
    if (sv < 5.0f) c.maxSpeed = fmaxf(c.maxSpeed, v);
    c.lowDynamics = c.maxSpeed < 8.5f && st->kalmanAge > 5.0f;
    c.slowTime = (h > 0.1f || h - 2.0f * sv > 0.1f) ? 0.0f : c.slowTime + dt;
    // Unlike slowTime, this timer also restarts when the velocity uncertainty reaches 1.
    c.staticTime = (sv < 1.0f && h < 0.1f) ? c.staticTime + dt : 0.0f;
}

// Holds the output position while the receiver stands still. Pinning starts after 3 s below the
// speed limit and ends on a higher speed or on drifting out of the radius. The gap between both
// speed limits prevents flicker: the default 1.44 means entry below 1.2 m/s and release above
// about 1.31 m/s.
void NL_Context__Pos_Main(NL_NavState_t *st) {
    NL_Context_t &c = nl_context;
    const NL_Control_t *ctl = NL_GetControlBlock();
    const float dt = ContextDt(st);
    const float h = st->hSpeed;
    if (ctl->staticNav && st->navMode == 5 && st->validated) {
        // Limits are squared speeds: 0.7, 0.4 or 1.2 m/s. lowDynamics is already up to date here,
        // but pedStatus is not, since the pedestrian stage runs later.
        const float lim = c.pedStatus == 3 ? 0.49f : c.lowDynamics ? 0.16f : 1.44f;
        // Squared radius: 5 m for an established walker, otherwise 10 m.
        const float rad2 = c.pedStatus == 3 ? 25.0f : 100.0f;
        c.pinnedSpeed2 = lim;
        c.pinnedRadius2 = rad2;
        const float s2 = h * h;
        if (nl_contextPrev.pinned) {
            /* the per-epoch clear empties the current record: the pinned
             * position lives on in the previous cycle's copy */
            double d[3];
            v3Sub_D(st->ecef, nl_contextPrev.pinnedPos, d);
            // Both tests compare squares, so the factor 1.2 raises the speed limit itself by only
            // about 10 percent.
            if (s2 > 1.2f * lim || vDot_D(d, d, 3) > rad2) {
                // After release a full 3 s of low speed is needed before pinning again.
                c.pinnedTimer = 0.0f;
                c.pinned = 0;
            } else {
                c.pinned = 1;
                // The position must be written to the current record each cycle, or the next copy
                // would lose it. It remains the point first pinned, so slow drift is measured from
                // there and does not creep along.
                memcpy(c.pinnedPos, nl_contextPrev.pinnedPos, sizeof(c.pinnedPos));
                memcpy(st->outEcef, c.pinnedPos, sizeof(c.pinnedPos));
                for (int i = 0; i < 3; ++i) st->outVelNed[i] = st->outVelEcef[i] = 0.0f;
            }
        } else if (s2 < lim) {
            c.pinnedTimer = fminf(c.pinnedTimer + dt, 10000.0f);
            if (c.pinnedTimer >= 3.0f) {
                c.pinned = 1;
                memcpy(c.pinnedPos, st->ecef, sizeof(c.pinnedPos));
                for (int i = 0; i < 3; ++i) st->outVelNed[i] = st->outVelEcef[i] = 0.0f;
            }
        } else {
            c.pinnedTimer = 0.0f;
        }
    } else {
        // Without static navigation, mode 5 or validation, the time gathered so far is dropped as
        // well.
        c.pinnedTimer = 0.0f;
        c.pinned = 0;
    }
}

// Grades a walk by its uninterrupted duration: status 1 after 60 s, 2 after 120 s and 3 after 300
// s, so 130 s gives 2. A single epoch at or below 0.1, or above 4, starts the count again.
void NL_Context__Ped_Main(const NL_NavState_t *st) {
    NL_Context_t &c = nl_context;
    const float dt = ContextDt(st);
    const float h = st->hSpeed;
    if (h > 0.1f && h <= 4.0f) {
        // The cap lies well above the last threshold of 300, so it does not affect the grading.
        c.walkTime = fminf(c.walkTime + dt, 999.0f);
        c.pedStatus = c.walkTime > 300.0f ? 3 : c.walkTime > 120.0f ? 2 : c.walkTime > 60.0f ? 1 : 0;
    } else {
        c.pedStatus = 0;
        c.walkTime = 0.0f;
    }
    c.pedMode = c.pedStatus ? 2 : 0;
    c.pedType = c.pedStatus ? 1 : 0;
    // Measures how long the mode has been unchanged against the previous cycle.
    c.pedModeTime = (c.pedMode == nl_contextPrev.pedMode) ? c.pedModeTime + dt : 0.0f;
}

// State 1 is a vehicle that has stopped, state 2 one that moves, state 0 none. Speeds above 4 can
// start a vehicle state; slower ones only continue it, using the confidence of the previous cycle.
void NL_Context__Veh_Main(const NL_NavState_t *st) {
    NL_Context_t &c = nl_context;
    const float dt = ContextDt(st);
    const float sv = st->velUnc, h = st->hSpeed;
    const float ratio = ContextRatio(st);
    if (h < 0.1f && nl_contextPrev.vehState != 0) {
        // The confidence of 20 given to a stop exceeds the 11 asked for below, so a vehicle
        // creeping away from a halt is still recognised.
        c.vehState = 1;
        c.vehConf = 20;
    } else if (h <= 4.0f) {
        // Walking pace alone proves nothing, so motion must exceed its uncertainty and the
        // previous cycle must already have been confident.
        if (h - sv > 0.0f && ratio > 1.0f && nl_contextPrev.vehConf >= 11) {
            c.vehState = 2;
            c.vehConf = 30;
        } else {
            c.vehState = 0;
            c.vehConf = 0;
        }
    } else if (h - sv > 0.0f && ratio > 1.0f) {
        c.vehState = 2;
        // Speed 10 with uncertainty 2 gives a ratio of 5 and 5 * 8 * 1 = 40. Speed 5 with
        // uncertainty 4 gives 5 * 1 * 0.25, stored as 1, too little to carry the state into slow
        // motion. The cap of 100 fits the signed byte.
        c.vehConf = static_cast<int8_t>(fminf(5.0f * (h - sv) * fminf(ratio - 1.0f, 1.0f), 100.0f));
    } else {
        c.vehState = 0;
        c.vehConf = 0;
    }
    // Grows by speed times step while the filter coasts; the first epoch without coasting returns
    // it to zero.
    c.coastDistance = st->coastTime > 0.01f ? c.coastDistance + dt * static_cast<float>(vMag_D(st->velNed, 3)) : 0.0f;
}

// Turns the stage results into the four confidence bytes, then grades conf[0] into class, level
// and persistence. Must follow the pedestrian and vehicle stages and precede the copy, as it
// blends with the previous bytes.
void NL_Context__Output_Main(const NL_NavState_t *st) {
    NL_Context_t &c = nl_context;
    const float sv = st->velUnc, h = st->hSpeed;
    const float ratio = ContextRatio(st);
    // For states 0 and 1 conf[2] is not written and keeps what the current record holds.
    if (c.vehState > 1) c.conf[2] = c.vehConf;
    // Moves a tenth of the way towards 25 while walking and fades by a tenth otherwise. The cast
    // drops the fraction: a previous 10 gives 2.5 + 9 = 11.5, stored as 11.
    c.conf[1] = static_cast<int8_t>(c.pedMode == 2 ? 0.1f * 25.0f + 0.9f * nl_contextPrev.conf[1] : 0.9f * nl_contextPrev.conf[1]);
    {
        const int prevMotion = nl_contextPrev.conf[3];
        int motion = prevMotion / 2;
        if (c.inert) {
            // From zero, a lasting inert state gives 50, 75, 87 and then 93, which the next line
            // lifts to 100.
            motion = 50 + prevMotion / 2;
            if (motion > 90) motion = 100;
        } else if (h - sv > 5.0f) {
            // Clear motion pulls the value negative, more strongly the better the speed stands out
            // from its uncertainty: from 0 at a ratio above 6 it goes to -50, then -75.
            motion = prevMotion / 2 - (ratio > 6.0f ? 50 : ratio > 4.0f ? 25 : ratio > 2.0f ? 5 : 0);
        }
        c.conf[3] = static_cast<int8_t>(motion < -128 ? -128 : motion > 127 ? 127 : motion);
    }
    const float overall = fminf(st->kalmanAge / 10.0f, 1.0f) * (0.9f * nl_contextPrev.conf[0]);
    c.conf[0] = static_cast<int8_t>(overall);
    // The class carries the sign and the level the size. A value of 72 gives class 3, level 3; -72
    // gives class 1, level 3.
    c.outClass = overall < 0.0f ? 1 : 3;
    if (overall >= 80.0f) c.outLevel = 4;
    else if (overall >= 60.0f) c.outLevel = 3;
    else if (overall >= 40.0f) c.outLevel = 2;
    else if (overall > 19.0f) c.outLevel = 1;
    else if (overall >= -20.0f) c.outLevel = 0;
    else if (overall >= -40.0f) c.outLevel = 1;
    else if (overall >= -60.0f) c.outLevel = 2;
    else if (overall >= -80.0f) c.outLevel = 3;
    else if (overall >= -99.0f) c.outLevel = 4;
    // Counts consecutive cycles with the same class and level, this one included, and stops at 255
    // so the byte cannot wrap to 0.
    if (c.outClass == nl_contextPrev.outClass && c.outLevel == nl_contextPrev.outLevel)
        c.persistence = static_cast<uint8_t>(nl_contextPrev.persistence < 255 ? nl_contextPrev.persistence + 1 : 255);
    else
        c.persistence = 1;
}

// The order matters: pinning needs this cycle's lowDynamics, the output stage needs the pedestrian
// and vehicle results, and the copy comes last. Tunnel detection is not part of this sequence.
void NL_Context_Main(NL_NavState_t *st) {
    NL_Context__Misc_Main(st);
    NL_Context__Pos_Main(st);
    NL_Context__Ped_Main(st);
    NL_Context__Veh_Main(st);
    NL_Context__Output_Main(st);
    NL_Context__Age();
}

void NL_Context__Tunnel_Detection(NL_NavChan_t *ch, NL_NavState_t *st) {
    /* Tunnel entry and exit from the drop of used satellites and of the mean
     * C/N0 of the three strongest used satellites over the last epochs. */
    NL_Context_t &c = nl_context;
    // Evidence bits: 1 is a strong GPS satellite left out although its status is good and it has
    // no edit flags, 2 a strong satellite of either kind, used or left out, 4 a usable signal at
    // low elevation, 8 a change of activity.
    uint32_t bits = 0;
    /* 1. activity (the receiver reports none: indicator 0) */
    const uint8_t act = 0;
    if (act == 0 && c.actIndicator != 0) {
        c.actTime = st->tow;
        bits |= 8;
    }
    // Whole seconds since the last activity change, capped at 10.
    const double elapsed = fmin(floor(st->tow - c.actTime + 0.5), 10.0);
    /* 2. scan */
    float cn[32];
    int n = 0, gpsUsed = 0, leftOut100 = 0;
    double keptSin = 0.0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &x = ch[i];
        if (!x.svId) continue;
        if (!x.usedInPR) {
            // All four bits of 0x2D must be set: the channel tracks well yet was not used, which
            // speaks against being under cover.
            if (x.cno >= 28.0f && (x.status & 0x2D) == 0x2D && x.editFlags == 0) {
                bits |= 2;
                if (NL_IsGps(x.svId)) bits |= 1;
                keptSin = x.sinElev;
            }
            if (x.editFlags == 0x100) ++leftOut100;
        } else {
            cn[n] = x.cno;
            ++n;
            if (NL_IsGps(x.svId)) ++gpsUsed;
            if (x.cno >= 28.0f) bits |= 2;
        }
    }
    /* 3. */
    if (n != st->numSvUsed) NL_Print("NLO:SVsUsed=%d:%d", n, st->numSvUsed);
    // With fewer than three satellites no mean is formed: m3 stays 0 and the tests below see a
    // complete loss of signal.
    if (st->numSvUsed < 3) n = 0;
    /* 4. strongest first; strong low satellites */
    float m3 = 0.0f;
    if (n >= 4) {
        int idx[32];
        int k = 0;
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].usedInPR) idx[k++] = i;
        // Bubble sort, strongest first. Each pass leaves the weakest remaining channel at its
        // final place, where it is tested at once.
        for (int pass = 0; pass < k - 1; ++pass) {
            for (int j = 0; j < k - 1 - pass; ++j)
                if (ch[idx[j + 1]].cno > ch[idx[j]].cno) {
                    const int t = idx[j];
                    idx[j] = idx[j + 1];
                    idx[j + 1] = t;
                }
            const NL_NavChan_t &sunk = ch[idx[k - 1 - pass]];
            // 0.5736 is the sine of 35 degrees.
            if (sunk.cno >= 18.0f && sunk.sinElev < 0.573576436351046) bits |= 4;
        }
        m3 = (ch[idx[0]].cno + ch[idx[1]].cno + ch[idx[2]].cno) / 3.0f;
    } else if (n == 3) {
        m3 = (cn[0] + cn[1] + cn[2]) / 3.0f;
    }
    // A nonzero count means inside a tunnel; the tolerance replaces an exact comparison of floats.
    const int inTunnel = fabsf(c.tunnelCount) >= 1e-5f;
    // A mean above 21 ends the tunnel outright, without the finer tests of step 7, and opens the
    // 10 s exit window.
    if (m3 > 21.0f && inTunnel) {
        c.lastTunnel = c.tunnelCount;
        c.tunnelCount = 0.0f;
        c.exitWindow = 10.0f;
    }
    /* 5. */
    if (st->kalmanAge <= 3.0f && (fabsf(c.tunnelCount) >= 1e-5f || c.exitWindow > 0.0f)) {
        c.lastTunnel = c.tunnelCount;
        c.tunnelCount = 0.0f;
        c.exitWindow = 0.0f;
    }
    /* 6. */
    const float h = st->hSpeed;
    // Speed-dependent margin with an upper limit only: -5 at rest, 0 at 10 and 5 from 20 upwards.
    // The threshold t + 20 therefore runs from 15 to 25.
    const float t = fminf((h - 10.0f) / 2.0f, 5.0f);
    const float dt = st->dt > 0.0f ? st->dt : 0.0f;
    if (fabsf(c.tunnelCount) >= 1e-5f) {
        /* 7. in a tunnel */
        const float prev = st->tunnelCno[0];
        // An exit needs a jump of more than 5 with some support, a good mean together with a low
        // satellite, or a strong satellite above 10 degrees (sine 0.1736). A jump from 10 to 16
        // qualifies because the earlier mean was at least 7.
        const int rise = (m3 - prev > 5.0f && (m3 > 17.0f || prev >= 7.0f || (m3 > 12.0f && (bits & 4)))) ||
                         (m3 > t + 20.0f && (bits & 4)) || ((bits & 2) && keptSin > 0.17364817766693033);
        // If channels were left out with edit flag 0x100, the rise counts only when at least one
        // GPS satellite is in use.
        if (rise && (leftOut100 == 0 || gpsUsed >= 1)) {
            c.lastTunnel = c.tunnelCount;
            c.tunnelCount = 0.0f;
            c.exitWindow = 10.0f;
        } else if (c.tunnelCount < 255.0f) {
            // The count is the time spent inside, on top of the 1.0 set at entry.
            c.tunnelCount += dt;
        }
    } else {
        /* 8. not in a tunnel */
        const int drop = static_cast<int>(fmaxf(fmaxf(st->tunnelCno[0], st->tunnelCno[1]) - m3, 0.0f));
        const int usedBefore = st->tunnelUsed[0] > st->tunnelUsed[1] ? st->tunnelUsed[0] : st->tunnelUsed[1];
        const int lost = usedBefore > st->numSvUsed ? usedBefore - st->numSvUsed : 0;
        // k lowers the limit in a3. With no low satellite and speed above 20 it is 2: a drop of 10
        // with 2 satellites lost gives 12 > 11 and passes, whereas k = 0 would require more than
        // 13.
        const int k = ((bits & 4) ? 0 : 1) + (h > 20.0f ? 1 : 0);
        // A speed above 10 is enough for this condition; slower receivers must show a much sharper
        // loss.
        const int a1 = (elapsed < 6.0 && act != 1 && m3 < 20.0f && drop > 11 && lost > 2) ||
                       (h >= 0.5f && m3 == 0.0f && drop > 17 && lost > 4) || h > 10.0f;
        // Any strong satellite, used or wrongly left out, rules out an entry.
        const int a2 = m3 < t + 20.0f && !(bits & 2) && st->kalmanAge > 3.0f;
        const int a3 = (st->tunnelUsed[1] > 2 && st->numSvUsed == 0) || (drop + lost > 13 - k && lost > 0);
        if (a1 && a2 && a3) {
            // Starting at 1 and not 0 is essential, since zero means outside.
            c.tunnelCount = 1.0f;
            c.lastTunnel = 0.0f;
            c.exitWindow = 0.0f;
        }
    }
    /* 9. */
    if (c.exitWindow > 0.0f) c.exitWindow = fmaxf(c.exitWindow - dt, 0.0f);
    /* 10. */
    st->tunnelUsed[2] = st->tunnelUsed[1];
    st->tunnelUsed[1] = st->tunnelUsed[0];
    st->tunnelUsed[0] = st->numSvUsed;
    st->tunnelCno[2] = st->tunnelCno[1];
    st->tunnelCno[1] = st->tunnelCno[0];
    st->tunnelCno[0] = m3;
    c.actIndicator = act;
}

namespace {
/* Moves list[i] to the end of the first n entries. */
void MoveToEnd(int16_t *list, int32_t n, int32_t i) {
    // The other entries keep their order and the next one slides into place i, so callers must not
    // advance i after a move.
    const int16_t v = list[i];
    for (int32_t k = i; k + 1 < n; ++k) list[k] = list[k + 1];
    list[n - 1] = v;
}
// Every bit of the status byte except 0x40.
constexpr uint8_t kAllTrackingBits = 0xBF;
} // namespace

// Judges whether the pseudorange set may be used after poor reception: 1 accepts, 0 rejects. It
// returns 1 at once outside a tunnel, with no more than 60 s of coasting and the exit window below
// 7. Otherwise it may reorder list, shorten *count and clear selectedForNav, so callers must use
// the list as it stands afterwards.
int32_t NL_Context__Tunnel_PR_Check(NL_NavChan_t *ch, int16_t *list, int32_t *count) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    if (fabsf(nl_context.tunnelCount) < 1e-5f && st->coastTime <= 60.0f && nl_context.exitWindow < 7.0f) return 1;
    if (*count <= 0) return 0;
    /* signal levels: the measurement's first quality byte is the first
     * signal-level word and its second the reference level.  A reference
     * level of 0 means the plug-in supplies no levels: the level tests
     * then pass, and lock time and loss of lock decide alone (otherwise
     * no channel would ever count as clean after a long coast). */
    int clean = 0, longClean = 0, strongNew = 0, nGps = 0, nQzss = 0;
    for (int32_t k = 0; k < *count; ++k) {
        const NL_NavChan_t &c = ch[list[k]];
        if (NL_IsGps(c.svId)) ++nGps;
        if (NL_IsQzss(c.svId)) ++nQzss;
        if (!c.selectedForNav) continue;
        const float ref = c.quality2;
        // With a reference level of 10, cno may reach 35 and the first quality byte 40; more than
        // that marks an implausible level.
        const int levelsOk = c.quality2 == 0 || (c.cno - ref <= 25.0f && static_cast<float>(c.quality1) - ref <= 30.0f);
        if (c.lockTime >= 1000 && levelsOk && c.lossOfLock == 0) {
            ++clean;
            if (c.lockTime > 4500) ++longClean;
        }
        // Recently locked but strong channels; more than one of them allows a weak old lock to be
        // removed below.
        if (c.lockTime <= 4499 && c.cno > 30.0f) ++strongNew;
    }
    int skipToFinal = 0;
    if (clean == 3) {
        // Three clean channels without GPS, or with one GPS beside one QZSS: QZSS is deselected,
        // but its entries stay in the list.
        if (nGps == 0 || (nGps == 1 && nQzss == 1))
            for (int32_t k = 0; k < *count; ++k)
                if (NL_IsQzss(ch[list[k]].svId)) ch[list[k]].selectedForNav = 0;
    } else if (clean > 3 && longClean >= 1 && longClean <= 3 && clean - longClean > 2) {
        // Old and fresh locks are mixed and the fresh ones are in the majority. The first sweep
        // sends doubtful old locks to the end, the second brings the best channels to the front.
        const int32_t n0 = *count;
        int32_t i = 0;
        // seen limits the sweep to the original number of entries. Without it a moved channel
        // would come round again at the end and be moved forever.
        for (int32_t seen = 0; seen < n0 && i < *count; ++seen) {
            const NL_NavChan_t &c = ch[list[i]];
            const int weakLong = c.selectedForNav && c.lockTime > 4499 &&
                                 ((c.status & kAllTrackingBits) != kAllTrackingBits || (longClean == 1 && c.cno < 35.0f));
            if (!weakLong) {
                ++i;
                continue;
            }
            MoveToEnd(list, *count, i);
            // The channel has just been moved to the last place, so shortening the list removes
            // exactly that one.
            if (strongNew > 1 && longClean == 1 && clean >= 4 && clean <= 6 && *count <= 5) {
                ch[list[*count - 1]].selectedForNav = 0;
                --*count;
            }
        }
        const int32_t n1 = *count;
        i = 0;
        // This sweep only reorders: channels with too short a lock or a level 10 or more above the
        // reference go behind the others.
        for (int32_t seen = 0; seen < n1; ++seen) {
            const NL_NavChan_t &c = ch[list[i]];
            if (c.selectedForNav && c.lockTime >= 1000 && (c.quality2 == 0 || c.cno - static_cast<float>(c.quality2) < 10.0f))
                ++i;
            else MoveToEnd(list, *count, i);
        }
    } else if (clean >= 4 && clean <= 6 && longClean > 2) {
        if (*count > 8) {
            skipToFinal = 1;
        } else {
            // Channels with a short lock and incomplete tracking bits go to the end; the list
            // keeps its length.
            const int32_t n0 = *count;
            int32_t i = 0;
            for (int32_t seen = 0; seen < n0; ++seen) {
                const NL_NavChan_t &c = ch[list[i]];
                if (c.selectedForNav && c.lockTime <= 1000 && (c.status & kAllTrackingBits) != kAllTrackingBits)
                    MoveToEnd(list, *count, i);
                else
                    ++i;
            }
        }
    }
    if (!skipToFinal) {
        // Fewer than three clean channels, or a list of fewer than four, is rejected whatever the
        // sweeps achieved.
        if (clean <= 2) return 0;
        if (*count < 4) return 0;
    }
    const float tc = nl_context.tunnelCount;
    // Deep in a tunnel, or after repeated weak fits, a set whose clean channels are all old locks
    // is accepted only with more than five frame-synchronised satellites.
    if (tc >= 5.0f && (tc >= 20.0f || NL_GetNavInternals()->weakFitCount > 4) && clean == longClean)
        return st->numFrameSync > 5 ? 1 : 0;
    return 1;
}

} // extern "C"

extern "C" {

// Compares the heading that the corrections in x would produce with the present one, inside a
// tunnel or while the exit window is between 7 and 9. A strong disagreement takes the solution out
// of navigation mode and discards the measurements of the selected channels.
void NL_Context__Tunnel_Heading_Check(NL_NavChan_t *ch, NL_NavState_t *st, const float x[8]) {
    const NL_Context_t &c = nl_context;
    if (!(fabsf(c.tunnelCount) >= 1e-5f || (c.exitWindow >= 7.0f && c.exitWindow <= 9.0f))) return;
    if (!NL_GetFilterInternals()) {
        NL_Print("ERROR: static data is corrupted in NL");
        return;
    }
    const double vn = st->velNed[0] + x[5], ve = st->velNed[1] + x[6];
    const double sp = sqrt(vn * vn + ve * ve);
    const double h = atan2(ve, vn) * 57.29577951308232;
    // Three differences cover both angle conventions: -170 against 185 gives 355, 715 and 5, so
    // the last one shows they agree.
    const double d0 = fabs(h - st->heading), d1 = fabs(h - 360.0 - st->heading), d2 = fabs(h + 360.0 - st->heading);
    int strong = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].selectedForNav && ch[i].cno > 25.0f) ++strong;
    // Below a speed of 10 the direction is too noisy to judge, and the signals must be good enough
    // to trust the new velocity over the old heading.
    if (d0 > 30.0 && d1 > 30.0 && d2 > 30.0 && sp >= 10.0 && (strong > 2 || st->numFrameSync > 5)) {
        st->navMode = 0;
        st->posMode = 6;
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].prInUse && ch[i].selectedForNav) {
                ch[i].prInUse = 0;
                ch[i].dopplerValid = 0;
            }
    }
}

// After at least 10 s of coasting, reopens the filter when it rejects most of the strong
// satellites, then processes the same epoch again. Returns 1 if that happened, 0 if nothing was
// changed.
int32_t NL_Context__Tunnel_Check_Out(NL_NavChan_t *ch, NL_NavState_t *st, NL_FilterInternals_t *f, const zdr_svState_t *sv,
                                     float x[8], NL_KfPrRaimInfo_t *info) {
    if (st->coastTime < 10.0f) return 0;
    int strong = 0;
    double maxPr = 0.0, maxDr = 0.0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].selectedForNav && ch[i].cno > 20.0f) {
            ++strong;
            maxPr = fmax(maxPr, fabs(ch[i].prResidual));
            maxDr = fmax(maxDr, fabs(ch[i].drResidual));
        }
    // Integer division: with 9 strong channels fewer than 3 may be in use, with 4 or 5 none at
    // all.
    if (strong < 4 || st->numSvUsed >= strong / 3) return 0;
    // The largest residual serves as the size of the position error, so the widened filter can
    // accept those measurements.
    st->northVar = st->eastVar = static_cast<float>(maxPr * maxPr);
    float d[8], p23 = 0.0f;
    // The diagonal has to be read before the factors are wiped, as the first two variances are
    // carried over.
    NL_UD2Diag(f->ud, 8, d, &p23);
    memset(f->ud, 0, sizeof(f->ud));
    // With all off-diagonal terms zero, the diagonal entries of the factors are the variances
    // themselves. The floor of 10000 corresponds to a deviation of 100.
    f->ud[NL_PACK(0, 0)] = fmaxf(d[0], 10000.0f);
    f->ud[NL_PACK(1, 1)] = fmaxf(d[1], 1.0f);
    f->ud[NL_PACK(2, 2)] = fmaxf(st->northVar, 10000.0f);
    f->ud[NL_PACK(3, 3)] = fmaxf(st->eastVar, 10000.0f);
    f->ud[NL_PACK(4, 4)] = fmaxf(25.0f * st->dops[3] * st->dops[3], 10000.0f);
    const float vv = static_cast<float>(maxDr * maxDr);
    f->ud[NL_PACK(5, 5)] = f->ud[NL_PACK(6, 6)] = f->ud[NL_PACK(7, 7)] = vv;
    // Counts, edit flags and corrections of the first pass are reset, since they came from the
    // covariance just replaced.
    st->numSvUsed = 0;
    st->numSvUsedVel = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].selectedForNav) ch[i].editFlags = 0;
    for (int i = 0; i < 8; ++i) x[i] = 0.0f;
    // Rates go first, and both steps share x, so the pseudorange step starts from the rate
    // corrections.
    NL_GNSS_Proc_DR(ch, st, f, x);
    /* second pass of the same epoch: integrity reports already read by the
     * first pass are kept */
    int16_t list[32];
    NL_GNSS_Proc_PR(ch, st, f, sv, list, x, nullptr, 1, info);
    return 1;
}

} // extern "C"

extern "C" {

// Removes satellites whose signals are likely reflections near a tunnel mouth. The first loop
// gathers statistics over the selected channels and the second judges each channel by them, so a
// removal does not alter the verdict on later channels.
void NL_Context__Tunnel_Screen_Pre_Exit(NL_NavChan_t *ch, const NL_NavState_t *st) {
    const NL_Context_t &c = nl_context;
    const int exitWin = c.exitWindow >= 7.0f && c.exitWindow <= 10.0f;
    const int inTunnel = fabsf(c.tunnelCount) >= 1e-5f;
    int quadrants = 0, high = 0, strong = 0, gpsStrong = 0;
    double maxSep = 0.0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &a = ch[i];
        if (!a.dopplerValid || !a.selectedForNav) continue;
        const int az = a.azimuth;
        // One bit per quadrant, with azimuths running from -180 to 179: 45 sets bit 1, 120 bit 2,
        // -100 bit 4 and -30 bit 8.
        quadrants |= az >= 0 && az <= 89 ? 1 : az >= 90 && az <= 179 ? 2 : az >= -180 && az <= -91 ? 4 : 8;
        for (int j = 0; j < NL_MAX_CHAN; ++j) {
            if (j == i || !ch[j].dopplerValid || !ch[j].selectedForNav) continue;
            maxSep = fmax(maxSep, fabs(Get_Delta_Az(az, ch[j].azimuth)));
        }
        // 0.7071 is the sine of 45 degrees.
        if (a.sinElev > 0.7071067811865475) high = 1;
        if (a.cno > 30.0f) strong = 1;
        // Counted only during the exit window, the only case in which the GLONASS rule reads it.
        if (exitWin && NL_IsGps(a.svId) && a.cno > 15.0f) ++gpsStrong;
    }
    const int nq = ((quadrants & 1) != 0) + ((quadrants & 2) != 0) + ((quadrants & 4) != 0) + ((quadrants & 8) != 0);
    // Direction opposite to travel, where the tunnel mouth lies after leaving it.
    const float back = st->heading + 180.0f;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &a = ch[i];
        if (!a.dopplerValid || !a.selectedForNav) continue;
        double u = fabs(Get_Delta_Az(a.azimuth, back >= 360.0f ? back - 360.0f : back));
        // Folds the difference into 0 to 180: 350 degrees apart is really 10.
        if (u > 180.0) u = 360.0 - u;
        uint8_t rec[6];
        NL_Misc_Initialize_Boolean(rec);
        rec[0] = 1; /* OR over the conditions */
        // Depends on the whole set, not on the single channel: if all satellites are weak, low and
        // bunched on one side, all are removed.
        const int geometry = !high && !strong && (nq == 1 || (nq == 2 && maxSep < 157.0));
        // GLONASS channels go when just locked, when very weak, or when freshly locked during the
        // exit window with no GPS above 15 to support them.
        const int glo = NL_IsGlo(a.svId) &&
                        (a.lockTime == 1 || (a.lockTime < 1001 && exitWin && gpsStrong == 0) || a.cno < 12.0f);
        // At speed, satellites within 31 degrees of straight back are removed below 60 degrees
        // elevation (sine 0.866). From 31 to 45 degrees only those below 20 degrees (sine 0.342)
        // or with cno up to 15 go.
        const int behind = st->hSpeed >= 15.0f &&
                           ((u >= 31.0 && u <= 45.0 && (a.sinElev < 0.3420201433256687 || a.cno <= 15.0f)) ||
                            (u < 31.0 && a.sinElev < 0.8660254037844386));
        const int lossOfLock = a.lossOfLock > 25 && (inTunnel || c.exitWindow >= 7.0f);
        rec[4] = static_cast<uint8_t>(geometry || glo || behind || lossOfLock);
        if (NL_Misc_Evaluate_Boolean(rec)) {
            // All three flags are cleared, so neither the pseudorange nor the Doppler of the
            // channel stays marked for use.
            a.prInUse = 0;
            a.dopplerValid = 0;
            a.selectedForNav = 0;
        }
    }
}

} // extern "C"
