/* Fix quality of service: the internal grading of each epoch's fix, the
 * pass tests offered to callers and the proximity rule. */
#include <math.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"

namespace {

// Grades the position fix in the working navigation state and decides whether it may be handed on.
// NL_QoS_Compute_Internal_QoS runs a first-stage check, builds an altitude window, applies
// start-up checks, then writes 1, 0 or -1 to internalQuality and leaves reason bits in this shared
// word. It compares against the previous epoch's state and grade, so both states must be filled
// before it runs. The two pass tests derive their own answers from the working state and read
// neither the grade nor these bits.
uint32_t g_qosFlags = 0;

constexpr double kRefEasting = 329011.33, kRefNorthing = 4118887.42;

// Outside posMode 5 this is a mean square in m2, so a limit of 25 means 5 m rms and 15625 means
// 125 m rms. The Kalman statistic is held against the same limits.
double Residual(const NL_NavState_t *st) {
    const NL_NavInternals_t *in = NL_GetNavInternals();
    return st->posMode == 5 ? in->resStat : in->prResidMs;
}
double Residual2(const NL_NavState_t *st) {
    const NL_NavInternals_t *in = NL_GetNavInternals();
    return st->posMode == 5 ? in->resStatW : in->prResidNorm;
}
// With posSource 0 the age is the continuous navigation time, capped at 999; otherwise it is the
// uncapped run time.
double FixTime(const NL_NavState_t *st) {
    return st->posSource == 0 ? fmin(st->contNavTime, 999.0) : st->runTime;
}

} // namespace

extern "C" {

uint32_t NL_QoS_Get_Internal_Flags(void) { return g_qosFlags; }

// Returns 1 to reject a fix lying more than 100 m but less than limit metres from the fixed
// reference point, measured on UTM coordinates. A limit of 100 or less therefore rejects nothing.
int32_t NL_QoS_Reject_Fix_Due_To_Proximity(float limit, const NL_NavState_t *st) {
    double n = 0, e = 0;
    LU_Geo_Convert_GEO2UTM(st->lla[0], st->lla[1], &n, &e, 1);
    const double de = e - kRefEasting, dn = n - kRefNorthing;
    const double d = sqrt(de * de + dn * dn);
    if (d <= 100.0) return 0;
    // Widens the accepted zone to a box for precise fixes after 44 s: offsets of 74 m east and 109
    // m north are about 132 m away, yet still accepted.
    if (st->horizUnc < 20.0f && fabs(de) < 75.0 && fabs(dn) < 110.0 && st->runTime > 44.0f) return 0;
    return d < limit ? 1 : 0;
}

int32_t NL_QoS_Pass_Internal_QoS_For_PTF(void) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    const int n = st->numSvUsed;
    const double r = Residual(st), h = st->horizUnc, v = st->vertUnc, hd = st->dops[2];
    const double a = fmax(FixTime(st), st->kalmanAge);
    // Once the filter is seeded, a least-squares fix younger than 3 s is refused unless it has six
    // satellites and residuals within 25.
    const int permitted = !(st->posMode == 4 && a < 3.0 && st->filterSeeded == 1) || (n >= 6 && r <= 25.0);
    const int e = static_cast<int>(NL_Context__Tunnel_Get_Exit_Cnt(0));
    if (a > 10.0) {
        // The negated comparisons also refuse NaN values. The altitude ceiling grows with age:
        // 9500 m at a = 11, and 10000 m from a = 12 on.
        if (!permitted || n < 3 || !(h < 100.0) || !(st->lla[2] > -500.0 && st->lla[2] < fmin(4000.0 + 500.0 * a, 10000.0)))
            return 0;
        if (h < 50.0) return 1;
        if ((h < 90.0 && e >= 6 && e <= 9) || (r < 25.0 && hd < 5.0 && n > 4) || (st->contNavTime > 5.0f && hd < 10.0 && n > 3) ||
            (st->contNavTime > 10.0f && hd < 25.0 && n >= 4))
            return 1;
        return 0;
    }
    if (!permitted) return 0;
    // The gross residual limit covers five to nine satellites; four, or ten and more, go straight
    // to the accuracy tests.
    if (n > 4 && n < 10 && r > 15625.0) return 0;
    if (a < 5.0 && h < 50.0 && v < 50.0 && hd < 10.0 && n > 3) return 1;
    return (a >= 5.0 && h < 100.0 && v < 100.0 && hd < 15.0 && n >= 4) ? 1 : 0;
}

int32_t NL_QoS_External(int32_t mode) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    const int n = st->numSvUsed;
    // Takes the smaller of the two residual statistics, so one good value is enough, and floors it
    // at zero.
    const double rr = fmax(fmin(Residual(st), Residual2(st)), 0.0);
    const double h = st->horizUnc, v = st->vertUnc, hd = st->dops[2];
    const double a = fmax(FixTime(st), st->kalmanAge);
    const int permitted = !(st->posMode == 4 && a < 3.0 && st->filterSeeded == 1 && (rr > 25.0 || n <= 5));
    const int e = static_cast<int>(NL_Context__Tunnel_Get_Exit_Cnt(0));
    int candidate = 0;
    if (a > 10.0) {
        if (!permitted || n < 3 || !(h < 100.0) || !(st->lla[2] > -500.0 && st->lla[2] < fmin(4000.0 + 500.0 * a, 10000.0)))
            return 0;
        candidate = h < 50.0 || (h < 90.0 && e >= 6 && e <= 9) || (rr < 25.0 && hd < 5.0 && n > 4) ||
                    (st->contNavTime > 5.0f && hd < 10.0 && n > 3) || (st->contNavTime > 10.0f && hd < 25.0 && n > 3);
    } else {
        if (!permitted) return 0;
        if (n >= 5 && n <= 9 && rr > 15625.0) return 0;
        if (a < 5.0 && h < 50.0 && v < 50.0 && hd < 10.0 && n > 3) candidate = 1;
        else if (a < 5.0) return 0;
        else candidate = h < 100.0 && v < 100.0 && hd < 15.0 && n >= 4;
    }
    if (!candidate) return 0;
    // The candidate must still meet the caller's accuracy class. With h = 30 and rr = 100, mode 1
    // refuses the fix and other modes accept it.
    return (h < (mode == 1 ? 20.0 : 50.0) && rr < (mode == 1 ? 400.0 : 625.0)) ? 1 : 0;
}

void NL_QoS_Compute_Internal_QoS(void) {
    NL_NavState_t *st = NL_GetWorkingNavState();
    const NL_NavState_t *prev = NL_GetLastNavState();
    const NL_NavChan_t *ch = NL_GetNavChan();
    const NL_Context_t *cx = NL_Context_Get_Ptr2(0);
    g_qosFlags = 0;
    const int n = st->numSvUsed;
    const double r = Residual(st), r2 = Residual2(st);
    const int posMode = st->posMode, navMode = st->navMode;
    const double hs = sqrt(st->velNed[0] * st->velNed[0] + st->velNed[1] * st->velNed[1]);
    const double h = st->horizUnc, v = st->vertUnc, hd = st->dops[2];
    int gps = 0, weak = 0, locked = 0, strongLocked = 0, orbitFlagged = 0, used = 0;
    // Starts at 50, so weakest stays 50 when no used channel is below that level.
    float weakest = 50.0f;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (!c.usedInPR) continue;
        ++used;
        if (NL_IsGps(c.svId)) ++gps;
        if (c.cno < 16.0f) ++weak;
        if (c.lockTime > 1000) ++locked;
        if (c.lockTime > 10 && c.cno > 35.0f) ++strongLocked;
        if (c.cno < weakest) weakest = c.cno;
        if (NL_GetSVStates()[i].flags & 1) ++orbitFlagged;
    }
    const int threeWeak = n == 3 && weakest < 16.0f;
    const double t = FixTime(st);
    const double a = fmax(t, st->kalmanAge);
    // Whole seconds, so the residual and altitude limits built from it move in one-second steps.
    const double ai = trunc(a);
    /* first stage */
    int firstPass = 1;
    // The first stage is one else-if chain, so the first matching case decides which reason bit is
    // set, and later cases are not tried.
    if (posMode == 4 && n <= 4 && hs >= 20.0 && weakest <= 16.0f && a < 45.0) {
        g_qosFlags |= 0x1;
        firstPass = 0;
    } else if (posMode == 4 && a < 18.5) {
        if (n == 3) {
            g_qosFlags |= 0x2;
            firstPass = 0;
        } else if (!(2 * weak > used && st->contNavTime > 8.0f)) {
            // The limit is clamped to 9..125: n = 4 gives 8, raised to 9; n = 8 at ai = 10 gives
            // 72; n = 8 at ai = 14 gives 141, cut to 125. Both statistics must reach it to fail
            // the fix.
            double lim = n <= 5 ? 2.0 * n : 0.09 * n * ai * ai;
            lim = fmin(fmax(lim, 9.0), 125.0);
            if (r >= lim && r2 >= lim) {
                g_qosFlags |= 0x2;
                firstPass = 0;
            }
        }
    } else if (posMode == 4 && cx->tunnelCount > 20.0f && hd > 2.0) {
        g_qosFlags |= 0x400000;
        firstPass = 0;
    } else if (locked <= 2 && strongLocked <= 2 && NL_Util_TP_Status_Get(0) == 0 && a > 100.0 && st->contNavTime < 5.0f) {
        g_qosFlags |= 0x200000;
        firstPass = 0;
    }
    /* altitude window */
    double L = -75.0, U = 200.0;
    if (n > 0) {
        float avar = 0.0f;
        const float alt = NL_GetAidingAltitude(static_cast<float>(st->tow), &avar, nullptr);
        const double sigma = sqrt(fmax(avar, 0.0f));
        const int altAid = (st->extAidFlags & 2) && avar < 1e6f;
        const uint32_t s = NL_GetAidingAltSource();
        const int ct = 0; /* no coarse-time position mode in this epoch */
        double B = 4000.0;
        if (ai < 30.0) {
            double B1 = 1000.0 + 10.0 * ai;
            if (v < 10.0 && !ct) B1 = 4000.0;
            else if (v >= 10.0 && v < 30.0 && !ct) {
                B1 = fmin(1000.0 + 10.0 * ai, 4000.0);
                // Smaller vertical uncertainty earns extra ceiling: v = 20 at ai = 10 gives 1100 +
                // 0.5 * 10 * 100 = 1600 m, never above 4000 m.
                if (s != 5) B1 = fmin(B1 + 0.5 * ai * (30.0 - v) * (30.0 - v), 4000.0);
            }
            B = B1;
            // Here the ceiling can rise above the aiding altitude by a multiple of its sigma. The
            // division by v is reached with v between 10 and 50, so it cannot divide by zero.
            if (s != 5 && st->posSource == 2) {
                if (v < 10.0) B = 4000.0;
                else if (v >= 50.0) B = fmax(B1, alt + fmax(ai, 3.0) / 6.0 * sigma);
                else B = fmax(B1, alt + 50.0 * ai * sigma / v);
            }
        }
        if (altAid) {
            // The sigma multiple grows with age: 0.5 up to 3 s, 1 at 6 s, 2.5 at 20 s and 3 from
            // 29 s on. The result can raise the ceiling but not lower it.
            const double k = ai <= 11.0 ? fmax(ai, 3.0) / 6.0 : fmin((ai - 11.0) / 18.0 + 2.0, 3.0);
            B = fmax(B, alt + k * sigma);
        }
        U = B;
        if (navMode == 5 && n >= 4 && ((ai >= 19.0 && v < 50.0) || (ai >= 7.0 && ai < 19.0 && v < 15.0))) {
            U = fmax(B, 4000.0);
            if (altAid) U = fmax(U, alt + 3.0 * sigma);
        }
        L = ai > 18.0 ? -150.0 : -75.0;
        if (navMode == 5 && orbitFlagged > 0 && n >= 5 && h < 50.0 && hd < 4.0) L = ai > 18.0 ? -150.0 : -130.0;
        const double lat = st->lla[0] * 57.29577951308232, lon = st->lla[1] * 57.29577951308232;
        // Inside either of two latitude and longitude boxes the floor drops further, replacing the
        // value chosen above. These tests must stay after the general floor assignments.
        if (fabs(lat - 31.5) < static_cast<double>(0.7f) && fabs(lon - 35.5) < static_cast<double>(0.12f)) L = -550.0;
        if (fabs(lat - static_cast<double>(11.657f)) < static_cast<double>(0.11f) &&
            fabs(lon - static_cast<double>(42.4132f)) < static_cast<double>(0.8f))
            L = -300.0;
        int above27 = 0;
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].usedInPR && ch[i].cno > 27.0f) ++above27;
        // High fixes need three channels above 27 dB-Hz and a precise solution. With five
        // satellites the ceiling is 13000 m, unless the previous epoch already passed at 4000 m or
        // higher.
        if (above27 >= 3 && st->lla[2] >= 4000.0 && n >= 5 && h < 30.0 && v < 30.0) {
            U = n == 5 ? 13000.0 : 60816.0;
            if (prev->internalQuality == 1 && prev->lla[2] >= 4000.0) U = 60816.0;
        }
    }
    /* early stage */
    int earlyFail = 0;
    // The HDOP limit loosens with run time: 4.0 up to 45 s, 4.5 at 60 s, and towards 6.5 at 120 s.
    const double q = fmax(st->runTime, 45.0) / 30.0 + 2.5;
    const int trackerMore = st->numTracked > st->numFrameSync;
    if (st->posSource != 0 && a < 18.5 && h < 200.0 && st->contNavTime < 6.0f && n <= 6 && trackerMore) {
        g_qosFlags |= 0x4;
        // With posSource 2 the reason bit is recorded but the fix is not failed.
        if (st->posSource != 2) earlyFail = 1;
    }
    // The proximity call comes last in the condition, so the UTM conversion runs only when the
    // cheaper tests hold.
    if (st->posSource == 0 && st->runTime < 120.0f && hd > q && st->contNavTime < 60.0f && n <= 6 && hd > 4.5 &&
        st->numFrameSync > n && NL_QoS_Reject_Fix_Due_To_Proximity(5000.0f, st) == 1) {
        g_qosFlags |= 0x8;
        earlyFail = 1;
    }
    int skipNext = 0;
    if (st->runTime < 120.0f && hd > q && st->contNavTime < 60.0f && n <= 6 && n > gps && trackerMore &&
        NL_QoS_Reject_Fix_Due_To_Proximity(5000.0f, st) == 1) {
        g_qosFlags |= 0x10;
        if (st->posSource != 2) earlyFail = 1;
        else skipNext = 1;
    }
    if (!skipNext && st->posSource == 0 && st->runTime < 120.0f && st->contNavTime < 60.0f && !(gps > 7 || n > 10) &&
        trackerMore && NL_QoS_Reject_Fix_Due_To_Proximity(600.0f, st) == 1) {
        g_qosFlags |= 0x20;
        earlyFail = 1;
    }
    const double height = st->lla[2];
    int result = -1;
    // Gives the grade of a fix that did not qualify through the mature-fix test below. A
    // first-stage failure falls through to the final return as 0 without adding another reason
    // bit.
    auto decision = [&]() {
        int res = firstPass ? -1 : 0;
        if (firstPass && ((n >= 5 && n <= 9 && r > 15625.0) || (gps == 0 && n == 3))) {
            g_qosFlags |= 0x100;
            return 0;
        }
        // Continuity check for a slow Kalman fix: the last passed position is carried forward with
        // its velocity, and the fix passes if it lies within 20 m horizontally and inside the
        // altitude window.
        if (res == -1 && st->kalmanAge < 10.0f && posMode == 5 && st->hSpeed < 5.0f && prev->internalQuality == 1) {
            double dtp = st->tow - prev->tow;
            // Handles the week rollover: from 604799.5 to 0.5 the difference is -604799, which
            // becomes 1 s.
            if (dtp < -302400.0) dtp += 604800.0;
            double d[3];
            for (int k = 0; k < 3; ++k) d[k] = st->ecef[k] - prev->ecef[k] - prev->velEcef[k] * dtp;
            const double dn = st->rot[0][0] * d[0] + st->rot[0][1] * d[1] + st->rot[0][2] * d[2];
            const double de = st->rot[1][0] * d[0] + st->rot[1][1] * d[1] + st->rot[1][2] * d[2];
            if (dn * dn + de * de < 400.0 && height > L && height < U) {
                g_qosFlags |= 0x100000;
                return 1;
            }
        }
        if (res == -1) {
            if (!earlyFail && height > L && height < U) {
                // The last alternative drops the satellite minimum after 15 s, but refuses three
                // satellites when the weakest is below 16 dB-Hz.
                if ((a < 5.0 && h < 50.0 && v < 50.0 && hd < 4.0 && n >= 4) || (a >= 5.0 && h < 100.0 && v < 100.0 && hd < 4.0 && n >= 4) ||
                    (a > 10.0 && h < 200.0 && v < 200.0 && hd < 5.0 && n >= 4) || (a > 15.0 && h < 200.0 && v < 200.0 && !threeWeak && hd < 5.0)) {
                    g_qosFlags |= 0x400;
                    return 1;
                }
                if (st->kalmanAge < 7.5f && n >= 5 && posMode == 5 && hd < 4.0) {
                    // The limit is a length and is squared to match the statistics: 7.0 below 1 s,
                    // 6.0 at 3 s, so 36. Missing it leaves the fix undecided rather than failed.
                    const double lim = st->kalmanAge < 1.0f ? 7.0 : 7.5 - 0.5 * st->kalmanAge;
                    if (r < lim * lim || r2 < lim * lim) {
                        g_qosFlags |= 0x100000;
                        return 1;
                    }
                    return -1;
                }
            }
            g_qosFlags |= 0x800;
            return 0;
        }
        return res;
    };
    if (a > 18.5) {
        double b = st->contNavTime;
        if (posMode == 5) b = fmax(b, st->kalmanAge);
        const int e = static_cast<int>(cx->exitWindow);
        // The residual allowance grows with b, for example 330 and 800 in the last two
        // alternatives at b = 20.
        const int any = (h < 50.0 && !threeWeak) || (h < 90.0 && e >= 6 && e <= 9) || (r < 25.0 && hd < 5.0 && n > 4) ||
                        (b > 5.0 && hd < 10.0 && n > 3 && r < 200.0) || (b > 10.0 && hd < 10.0 && n > 3 && r < 4.0 * b + 250.0) ||
                        (b > 15.0 && hd < 25.0 && n > 3 && r < 25.0 * b + 300.0);
        uint8_t rec[6];
        NL_Misc_Initialize_Boolean(rec);
        rec[0] = 0;
        rec[2] = 2;
        const int all = firstPass && !earlyFail && n > 2 && h < 100.0 && height < U && height > L &&
                        (e > 0 || (e == 0 && n * 2 >= st->numSvUsedVel)) && any;
        rec[3] = all ? 255 : 0;
        rec[5] = 0;
        // The branch follows what the evaluator returns for the record, not the value of all
        // directly.
        if (NL_Misc_Evaluate_Boolean(rec)) {
            g_qosFlags |= 0x40;
            result = (n < 5 && navMode == 4 && v < 90.0 && prev->internalQuality != 1) ? -1 : 1;
        } else if (NL_Util_TP_Status_Get(0) == 1) {
            result = decision();
        } else {
            g_qosFlags |= 0x80;
            result = 0;
        }
    } else {
        result = decision();
    }
    // Overrides whatever was decided above. Earlier bits are kept, so a pass bit can stand beside
    // 0x1000 on a failed fix.
    if (cx->tunnelCount > 2.0f && navMode == 5) {
        result = 0;
        g_qosFlags |= 0x1000;
    }
    st->internalQuality = static_cast<int8_t>(result);
}

} // extern "C"
