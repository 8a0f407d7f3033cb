/* GNSS fix and measurement loading for the fusion filter: the compact fix,
 * the prepared channels with residuals from the engine's own position,
 * velocity and clock, the common clock offset, the gates and the take-back
 * of rejected satellites. */
#include <math.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/a6dof/a6dof_math.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"
#include "location/drengine/nl/nl_records.h"

namespace {

// Turns the positioning engine's state and raw channels into what the navigation filter consumes.
// A6DOF_Gnss_Load_Fix runs first, since A6DOF_Gnss_Load_Meas refuses to work without its time
// flag. The loader forms residuals against the filter's own state, shifts a large common offset
// into the receiver clock, then gates and rejects channels; A6DOF_Filter_Channels finally packs
// the survivors. Residuals and clock states must change together, because a residual is measured
// from the clock bias or drift held in the filter record. The remaining functions order channels
// or judge a given position against the same satellites without changing the filter.
constexpr double kGnssC = 299792458.0;
constexpr double kGnssWe = 7.2921151467e-5;
constexpr double kGnssInvC = 3.3356409519815204e-9;
constexpr double kGnssPi = 3.14159265358979323846;

/* per-class tables for satellites that are neither GPS nor GLONASS */
constexpr float kGnssPrVarOther[3] = {52.0f, 405.0f, 2455.0f};
constexpr float kGnssDrVarOther[3] = {0.09f, 0.57f, 2.9f};
// Base gates in metres by quality class, used once more than 10 seconds have passed without a
// pseudorange update. Better classes get the wider gate.
constexpr float kGnssPrGateGpsGlo[3] = {49.0f, 25.0f, 16.0f};
constexpr float kGnssPrGateOther[3] = {25.0f, 16.0f, 9.0f};
constexpr float kGnssDrGateGpsGlo[3] = {1.0f, 0.9f, 0.7f};
constexpr float kGnssDrGateOther[3] = {0.9f, 0.7f, 0.5f};
// A cluster needs a score of 12, so three class-0 satellites suffice where six of the weaker
// classes are needed.
constexpr int kGnssClusterScore[3] = {4, 2, 2};
/* m: a range further off than this counts as this far in a misfit (a faulty
 * satellite weighs as one, however far off it is) */
constexpr double kGnssMisfitCap = 10.0;

// Must match the packing of the filter's ud: column by column, with i not above j.
inline int GnssPk(int i, int j) { return j * (j + 1) / 2 + i; }

int GnssIsGpsGlo(int id) {
    // Clearing bit 0x40 folds 65-96 onto 1-32, so one range test covers both: 70 becomes 6 and
    // passes, 100 becomes 36 and fails.
    const int x = id & ~0x40;
    return x >= 1 && x <= 32;
}
int GnssIsBds(int id) { return (id >= 38 && id <= 64) || (id >= 150 && id <= 159); }

/* variance of h.x over three consecutive states of the U-D factors, leaving
 * out the factors that couple them to later states */
float GnssSubsetVar(const float *ud, int first, const float h[3]) {
    // Sums d_k times the square of (U transposed h)_k. The terms left out cannot be negative, so
    // the result is at most the full variance. With h = (1, 0, 0), D = (4, 9, 1), U01 = 0.5 and
    // U02 = 0 it is 4 + 9 * 0.25 = 6.25.
    float s = 0.0f;
    for (int k = 0; k < 3; ++k) {
        // The unit diagonal of U is not stored, so h[k] enters directly; that slot holds D.
        float f = h[k];
        for (int i = 0; i < k; ++i) f += ud[GnssPk(first + i, first + k)] * h[i];
        s += ud[GnssPk(first + k, first + k)] * f * f;
    }
    return s;
}

// Brings an angle into -pi to pi, so a turn from course 3.0 to -3.0 reads as 0.283 rad and not as
// -6.0.
float GnssWrapPi(float a) {
    while (a > static_cast<float>(kGnssPi)) a -= static_cast<float>(2.0 * kGnssPi);
    while (a < -static_cast<float>(kGnssPi)) a += static_cast<float>(2.0 * kGnssPi);
    return a;
}

/* the channels the loader takes: a pseudorange in use with a valid
 * Doppler, or a measurement left only for its edit flag 0x100 */
int GnssQualifies(const NL_NavChan_t &c) {
    // The second way in asks for edit flags of exactly 0x100 and does not look at dopplerValid, so
    // code that needs a Doppler has to test that itself.
    return (c.prInUse && c.dopplerValid) || (c.editFlags == 0x100 && (c.status & 0x0D) == 0x0D);
}

/* receiver-to-satellite vector d (ECEF) and its length, with the satellite
 * moved back by the signal's travel time and the Earth's rotation during it */
double GnssGeometry(const zdr_svState_t &sv, double tow, const double rx[3], double d[3]) {
    // Travel time and range depend on each other, so three passes refine a first guess of 75 ms; a
    // range of 24,000 km gives 80 ms. The Earth turns 5.5 millionths of a radian in 75 ms, about
    // 145 m at 26,560 km from its axis. d and range come from the same last pass, so d / range is
    // a unit vector.
    double tau = 0.075, s[3] = {}, range = 0.0;
    for (int it = 0; it < 3; ++it) {
        const double dt = tow - tau - sv.time;
        double sp[3];
        for (int a = 0; a < 3; ++a) sp[a] = sv.pos[a] + sv.vel[a] * dt + 0.5 * static_cast<double>(sv.acc[a]) * dt * dt;
        const double th = kGnssWe * tau;
        s[0] = cos(th) * sp[0] + sin(th) * sp[1];
        s[1] = -sin(th) * sp[0] + cos(th) * sp[1];
        s[2] = sp[2];
        for (int a = 0; a < 3; ++a) d[a] = s[a] - rx[a];
        range = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        tau = range * kGnssInvC;
    }
    return range;
}

/* per-load working arrays (static: the loader allocates nothing) */
struct GnssWork {
    // pr, dr and the class lists are packed and get sorted, so their index is not a channel. The
    // gates and rejection marks below are indexed by channel.
    double pr[32], dr[32];
    uint8_t prClass[32], drClass[32];
    float prGate[32], drGate[32];
    uint8_t prRej[32], drRej[32];
};
// One instance serves all loads, so two loads must not overlap.
GnssWork g_gnssWork;

} // namespace

extern "C" {

// Cleared flags also tell the first load that there is no earlier speed or course to subtract.
void A6DOF_Gnss_Fix_Init(A6DOF_gnss_fix_t *fix) { memset(fix, 0, sizeof(*fix)); }

void A6DOF_Gnss_Chan_Init(A6DOF_gnss_chan_t *chan) {
    memset(chan, 0, sizeof(A6DOF_gnss_chan_t) * 32);
    // This clears the counts in the global record, while the loader adds to nf->classCount; the
    // counts start from zero when nf is that record.
    memset(A6DOF_nav_filt.classCount, 0, sizeof(A6DOF_nav_filt.classCount));
}

void A6DOF_Gnss_Load_Fix(A6DOF_gnss_fix_t *fix) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    // The old flags say whether the stored speed and course belong to the previous load, which the
    // two differences below depend on.
    const uint16_t prev = fix->flags;
    uint16_t flags = 0;
    fix->tow = st->tow;
    fix->week = static_cast<uint16_t>(st->week);
    fix->propInterval = st->dt;
    if (st->timeSource != 0) flags |= 0x01;
    if (st->timeSource == 7) flags |= 0x02;
    /* a Kalman fix (the library's solution type 5) that is validated,
     * horizontally within 10 m and made from six or more satellites */
    const int good = st->validated && st->horizUnc < 10.0f && st->numSvUsed >= 6;
    // Without a good fix the old position stays in place and flag 0x04 stays clear, so readers
    // must test the flag and not the values.
    if (st->navMode == 5 && good) {
        fix->sats = st->numSvUsed;
        fix->lat = st->lla[0];
        fix->lon = st->lla[1];
        fix->height = st->lla[2];
        flags |= 0x04;
    }
    // Leaving here drops the speed and course flags, so the next good velocity starts without
    // differences.
    if (!(st->velValid == 2 && good)) {
        fix->flags = flags;
        return;
    }
    for (int i = 0; i < 3; ++i) fix->vel[i] = static_cast<float>(st->velNed[i]);
    const float hs = sqrtf(fix->vel[0] * fix->vel[0] + fix->vel[1] * fix->vel[1]);
    const float s = sqrtf(hs * hs + fix->vel[2] * fix->vel[2]);
    // Course and climb are formed above 2 m/s alone. After a slower second the first course comes
    // without a change, since flag 0x10 was not set.
    if (s > 2.0f) {
        const float course = atan2f(fix->vel[1], fix->vel[0]);
        // Down is positive in vel, so the minus makes climbing positive: 10 m/s forward and -1 m/s
        // down give 0.0997 rad.
        fix->climb = -atanf(fix->vel[2] / hs);
        if (prev & 0x10) {
            fix->courseChange = GnssWrapPi(course - fix->course);
            flags |= 0x40;
        }
        fix->course = course;
        flags |= 0x10;
    }
    if (prev & 0x08) {
        // Must come before fix->speed is overwritten; the course change above needs the same
        // order.
        fix->speedChange = s - fix->speed;
        flags |= 0x20;
    }
    fix->speed = s;
    flags |= 0x08;
    fix->flags = flags;
}

// Speed and the two changes read zero when their flag is clear. velNed and course are copied
// regardless and may date from an earlier load.
void A6DOF_Fix_Motion(const A6DOF_gnss_fix_t *fix, A6DOF_FixMotion_t *out) {
    out->hasSpeed = (fix->flags & 0x08) ? 1 : 0;
    out->hasCourseChange = (fix->flags & 0x40) ? 1 : 0;
    memcpy(out->velNed, fix->vel, sizeof(out->velNed));
    out->speed = (fix->flags & 0x08) ? fix->speed : 0.0f;
    out->speedChange = (fix->flags & 0x20) ? fix->speedChange : 0.0f;
    out->course = fix->course;
    out->courseChange = (fix->flags & 0x40) ? fix->courseChange : 0.0f;
}

// Finds the tightest run of values whose class scores reach 12 and returns its start, mean and
// variance. v must be sorted ascending with classes in step. For class-0 values 0, 1, 2, 10 the
// run 0-2 has spread 2 and 1-10 has spread 9, so the first wins with a mean of 1.
void A6DOF_Get_Best_Cluster(const double *v, const uint8_t *classes, int32_t n, uint8_t *start, double *mean,
                            double *variance) {
    int best = -1, bestEnd = -1;
    double bestSpread = 0.0;
    for (int s = 0; s < n; ++s) {
        int sum = 0, e = s;
        while (e < n && sum < 12) sum += kGnssClusterScore[classes[e] > 2 ? 2 : classes[e]], ++e;
        // A later start leaves even fewer entries to score, so the search can end.
        if (sum < 12) break; /* nothing from here on reaches the score */
        const double spread = v[e - 1] - v[s];
        // The strict comparison lets the earlier run win a tie.
        if (best < 0 || spread < bestSpread) {
            best = s;
            bestEnd = e;
            bestSpread = spread;
        }
    }
    if (best < 0) {
        /* no run reaches the score: the whole list */
        best = 0;
        bestEnd = n;
    }
    *start = static_cast<uint8_t>(best);
    VarDouble(v + best, bestEnd - best, mean, variance);
}

// Takes rejected class-0 channels back by widening their gates up to three times, until at most a
// third of the class-0 channels in use stay rejected. Returns 1 once that holds, at once if it
// already did, and 0 if too many remain out. With nine channels and five rejected the limit is
// three; a residual 15 m off a 9 m gate returns on the second pass, at 18 m.
int32_t A6DOF_SV_Add_Back(A6DOF_gnss_chan_t *chan, A6DOF_nav_filt_t *, int32_t pseudorange, uint8_t rejected[32],
                          float offset, uint8_t *rejectedCount, const float gates[32]) {
    int m = 0;
    for (int i = 0; i < 32; ++i)
        if (chan[i].svId && (pseudorange ? chan[i].usePr : chan[i].useDr) && chan[i].qualityClass == 0) ++m;
    const int limit = m / 3;
    if (*rejectedCount <= limit) return 1;
    for (int pass = 1; pass <= 3; ++pass) {
        for (int i = 0; i < 32; ++i) {
            if (!rejected[i] || chan[i].qualityClass != 0) continue;
            const double r = pseudorange ? chan[i].prResid : chan[i].drResid;
            if (fabs(r - offset) <= pass * gates[i]) {
                rejected[i] = 0;
                --*rejectedCount;
                // A range taken back counts with twice its sigma; Doppler variances are left
                // alone.
                if (pseudorange) chan[i].prVar *= 4.0f;
            }
        }
        // Checked after a whole pass, so the result does not depend on channel order, though more
        // may return than were needed.
        if (*rejectedCount <= limit) return 1;
    }
    return 0;
}

// Works in order: residuals and classes, common offset, gates, take-back, final use. Slot i of
// chan belongs to slot i of the engine's channel and satellite arrays, and other functions here
// rely on that match.
void A6DOF_Gnss_Load_Meas(const A6DOF_gnss_loss_filt_t *loss, const A6DOF_geo_params_t *geo,
                          const A6DOF_gnss_fix_t *fix, A6DOF_nav_filt_t *nf, A6DOF_gnss_chan_t *chan,
                          const A6DOF_nav_mech_t *) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    A6DOF_Gnss_Chan_Init(chan);
    nf->prUsable = nf->prUsed = nf->drUsable = nf->drUsed = 0;
    // On this exit the channels and usable counts are already cleared, so the filter sees no GNSS
    // this second, and gnssSeconds does not advance.
    if (st->resetFlag || !(fix->flags & 0x02)) {
        log_print("!!!!!!!!!!!!!!!!gnss meas not used at nf->tow is %lf due %d %0X !!!!!!!!!!!!!!!!\n", nf->tow,
                  static_cast<int>(st->resetFlag), static_cast<unsigned>(fix->flags));
        return;
    }
    GnssWork &w = g_gnssWork;
    /* receiver position and velocity in ECEF */
    double rx[3];
    LU_Geo_ConvertLTPToECEF(nf->pos[0], nf->pos[1], nf->pos[2], rx);
    float vrx[3];
    A6DOF_Ned2Ecef(geo->cen, nf->vel, vrx);
    const NL_NavChan_t *nl = NL_GetNavChan();
    const zdr_svState_t *sv = NL_GetSVStates();
    const float L = loss->offset;
    double sumW = 0.0, sumWPr = 0.0, sumWDr = 0.0;
    int k = 0, k0 = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = nl[i];
        if (!c.svId || !sv[i].valid) continue;
        if (!GnssQualifies(c)) continue;
        A6DOF_gnss_chan_t &p = chan[i];
        p.svId = c.svId;
        p.usePr = 1;
        // Identifiers 193 to 197 give ranges but no Doppler.
        p.useDr = (c.svId >= 193 && c.svId <= 197) ? 0 : 1;
        p.sinElev = c.sinElev;
        p.cno = c.cno;
        p.cnoStd = c.cnoStd;
        p.trackTime = c.trackTime;
        p.status = c.status;
        double d[3];
        const double range = GnssGeometry(sv[i], st->tow, rx, d);
        float los[3];
        double losDotV = 0.0;
        for (int a = 0; a < 3; ++a) {
            los[a] = static_cast<float>(d[a] / range);
            losDotV += d[a] / range * (sv[i].vel[a] - static_cast<double>(vrx[a]));
        }
        // What remains of the range once geometry, both clocks and the atmosphere are taken out.
        // The filter's own clock bias is in it, so any later change of that bias must be matched
        // here.
        p.prResid = c.pseudorange - range + sv[i].clockBias * kGnssC - nf->clockBias - c.ionoCorr - c.tropoCorr;
        p.drResid = static_cast<float>(c.doppler - nf->clockDrift - losDotV +
                                       static_cast<double>(sv[i].clockDrift) * kGnssC);
        A6DOF_Ecef2Ned(geo->cen, los, p.los);
        /* quality class from the weakest C/N0 sample and the signal offset */
        const float cmin = c.cnoMin;
        // loss->offset lowers both thresholds: with 3 they are 39 and 33. A phase jump bars class
        // 0 however strong the signal is.
        uint8_t cls = (c.phaseJump == 0 && cmin >= 42.0f - L) ? 0 : (cmin >= 36.0f - L ? 1 : 2);
        if (GnssIsBds(c.svId) && cls < 2) ++cls;
        if (c.svId >= 205 && c.svId <= 254 && cls == 0) cls = 1;
        p.qualityClass = cls;
        w.pr[k] = p.prResid;
        w.dr[k] = p.drResid;
        // Range and Doppler lists carry their own class copy because each is sorted by its own
        // values.
        w.prClass[k] = w.drClass[k] = cls;
        ++k;
        if (cls == 0) {
            ++k0;
            // Elevation-weighted sums over class 0, used when there are fewer than six channels
            // for a cluster search.
            sumW += c.sinElev;
            sumWPr += c.sinElev * p.prResid;
            sumWDr += c.sinElev * p.drResid;
        }
    }
    /* common clock offset */
    double t = 0.0, e = 0.0;
    int recentre = 0;
    // Three ways to the common offsets t (range) and e (rate): the tightest cluster from six
    // channels on, the weighted class-0 mean below that, and picks from the sorted lists when no
    // class-0 mean can be formed.
    if (k >= 6) {
        uint8_t st0;
        double var;
        Ascending_Sort2(w.pr, w.prClass, k);
        Ascending_Sort2(w.dr, w.drClass, k);
        A6DOF_Get_Best_Cluster(w.pr, w.prClass, k, &st0, &t, &var);
        A6DOF_Get_Best_Cluster(w.dr, w.drClass, k, &st0, &e, &var);
        recentre = fabs(t) > 20.0 || fabs(e) > 2.0;
    } else if (k >= 1 && k0 > 0 && sumW != 0.0) {
        t = sumWPr / sumW;
        if (t < -28480283.51) {
            /* a 95 ms step of the receiver time */
            const double shift = (kGnssC - nf->clockDrift) * 0.1;
            nf->clockBias -= shift;
            for (int i = 0; i < 32; ++i)
                if (chan[i].svId) chan[i].prResid += shift;
            t += shift;
        }
        e = sumWDr / sumW;
        recentre = fabs(t) > 20.0;
    } else if (k >= 1) {
        Ascending_Sort2(w.pr, w.prClass, k);
        Ascending_Sort2(w.dr, w.drClass, k);
        // Takes a low range but a middle rate: of five sorted entries, the second range and the
        // third rate.
        t = w.pr[(k - 1) / 3];
        e = w.dr[k / 2];
        // Fewer channels need a larger offset to move the clock: over 100 m with five, over 3000 m
        // with four, and not at all below that.
        recentre = (k == 5 && fabs(t) > 100.0) || (k >= 4 && fabs(t) > 3000.0);
    }
    if (recentre) {
        // The clock takes over what the residuals lose, so their sum is unchanged. t and e are
        // then zeroed, as the gates below would otherwise remove the offset a second time.
        nf->clockBias += t;
        nf->clockDrift += static_cast<float>(e);
        for (int i = 0; i < 32; ++i) {
            if (!chan[i].svId) continue;
            chan[i].prResid -= t;
            chan[i].drResid -= static_cast<float>(e);
        }
        t = e = 0.0;
    }
    /* variances, gates and rejection */
    const float s = nf->noPrSeconds;
    memset(w.prRej, 0, sizeof(w.prRej));
    memset(w.drRej, 0, sizeof(w.drRej));
    for (int i = 0; i < 32; ++i) {
        A6DOF_gnss_chan_t &p = chan[i];
        if (!p.svId) continue;
        const int cls = p.qualityClass;
        const int gg = GnssIsGpsGlo(p.svId);
        if (gg) {
            float word = 0.0f;
            p.prVar = NL_GetPRVar_DRKF(p.svId, p.cno, &word);
            p.drVar = NL_GetDRVar_DRKF(p.svId, p.cno);
        } else {
            p.prVar = kGnssPrVarOther[cls];
            p.drVar = kGnssDrVarOther[cls];
        }
        // One sigma of the filter's own position error along the line of sight; the next line does
        // the same for velocity, which starts at state 3.
        const float sp = sqrtf(GnssSubsetVar(nf->ud, 0, p.los));
        const float sv3 = sqrtf(GnssSubsetVar(nf->ud, 3, p.los));
        // Base gate plus three sigma, so an unsure filter rejects less. For a GPS satellite of
        // class 1 with sp = 4 m the gate is 9 + 12 = 21 m, and 25 + 12 = 37 m after more than 10
        // seconds without range updates.
        w.prGate[i] = (s <= 10.0f ? 9.0f : (gg ? kGnssPrGateGpsGlo : kGnssPrGateOther)[cls]) + 3.0f * sp;
        w.drGate[i] = (s <= 10.0f ? 0.5f : (gg ? kGnssDrGateGpsGlo : kGnssDrGateOther)[cls]) + 3.0f * sv3;
        // Distance is taken from the common offset t, which is zero if the clock was just
        // recentred.
        if (fabs(p.prResid - t) > w.prGate[i]) w.prRej[i] = 1;
        if (p.useDr && fabs(p.drResid - e) > w.drGate[i]) w.drRej[i] = 1;
    }
    /* take rejected class-0 satellites back when too many of them went (only
     * they can come back, so only they count against m div 3) */
    int32_t prBack = 1, drBack = 1;
    // With fewer than six class-0 channels nothing is taken back: both results stay 1 and the
    // rejections stand.
    if (k0 >= 6) {
        uint8_t prRej0 = 0, drRej0 = 0;
        for (int i = 0; i < 32; ++i) {
            if (!chan[i].svId || chan[i].qualityClass != 0) continue;
            prRej0 = static_cast<uint8_t>(prRej0 + w.prRej[i]);
            drRej0 = static_cast<uint8_t>(drRej0 + w.drRej[i]);
        }
        // Must run before usePr is cleared below, because the third is counted from the channels
        // still marked for use.
        prBack = A6DOF_SV_Add_Back(chan, nf, 1, w.prRej, static_cast<float>(t), &prRej0, w.prGate);
        drBack = A6DOF_SV_Add_Back(chan, nf, 0, w.drRej, static_cast<float>(e), &drRej0, w.drGate);
    }
    /* final use */
    uint8_t usedPr = 0, usedDr = 0;
    for (int i = 0; i < 32; ++i) {
        A6DOF_gnss_chan_t &p = chan[i];
        if (!p.svId) continue;
        // If too many class-0 channels are still rejected (result 0), their rejections are ignored
        // and they stay in use; other classes lose theirs regardless.
        if (w.prRej[i] && (prBack == 1 || p.qualityClass != 0)) p.usePr = 0;
        if (w.drRej[i] && (drBack == 1 || p.qualityClass != 0)) p.useDr = 0;
        if (p.usePr) {
            ++usedPr;
            // Counts channels by pseudorange use alone, yet the filter scales both range and
            // Doppler variances by these counts.
            if (nf->classCount[p.qualityClass] < 255) ++nf->classCount[p.qualityClass];
        }
        if (p.useDr) ++usedDr;
    }
    nf->prUsable = usedPr;
    nf->drUsable = usedDr;
    if (nf->gnssSeconds < 255) ++nf->gnssSeconds;
}

// Lists the usable channels by preference: sort by C/N0, let steady signals overtake noisy ones,
// then put fully tracked channels first. count gets the number listed; the rest of the 32 entries
// is -1.
void A6DOF_Order_GNSS_Meas(const A6DOF_nav_filt_t *nf, const A6DOF_gnss_chan_t *chan, int16_t *count,
                           int16_t list[32]) {
    int16_t n = 0;
    for (int16_t i = 0; i < 32; ++i)
        if (chan[i].svId && (chan[i].usePr || chan[i].useDr)) list[n++] = i;
    /* falling mean C/N0 (insertion sort keeps equal ones in channel order) */
    for (int i = 1; i < n; ++i) {
        const int16_t v = list[i];
        int j = i - 1;
        while (j >= 0 && chan[list[j]].cno < chan[v].cno) {
            list[j + 1] = list[j];
            --j;
        }
        list[j + 1] = v;
    }
    /* a much noisier signal yields to a slightly weaker steady one */
    for (int i = 0; i + 1 < n; ++i) {
        const A6DOF_gnss_chan_t &a = chan[list[i]], &b = chan[list[i + 1]];
        // 40 dB-Hz with a deviation of 12 yields to 37 with a deviation of 1, as 11 > 10 and 40 <
        // 42. A swapped entry meets its next neighbour in the following step, so it can sink
        // several places in one sweep.
        if (a.cnoStd > 0.0f && b.cnoStd > 0.0f && a.cnoStd - b.cnoStd > 10.0f && a.cno < b.cno + 5.0f) {
            const int16_t t = list[i];
            list[i] = list[i + 1];
            list[i + 1] = t;
        }
    }
    /* fully tracked for the interval first, each group in its order */
    int16_t out[32];
    int16_t m = 0;
    const float minTrack = 990.0f * nf->dt;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) {
            const A6DOF_gnss_chan_t &c = chan[list[i]];
            // Needs a trackTime of 990 for a dt of 1 and all status bits of 0xBF, which leaves bit
            // 0x40 out of the test.
            const int full = static_cast<float>(c.trackTime) >= minTrack && (c.status & 0xBF) == 0xBF;
            if (full == (pass == 0)) out[m++] = list[i];
        }
    memcpy(list, out, sizeof(int16_t) * static_cast<size_t>(n));
    for (int i = n; i < 32; ++i) list[i] = -1;
    *count = n;
}

// Moves the elevation-weighted mean residual into the clock bias or drift. Residuals 3 and 6 with
// weights 0.5 and 1.0 have the mean 5, so the bias grows by 5 and they become -2 and 1. Works on
// the global channel table, not on one passed in.
static void GnssAdjust(A6DOF_nav_filt_t *nf, int pseudorange) {
    double sw = 0.0, swr = 0.0;
    for (int i = 0; i < 32; ++i) {
        const A6DOF_gnss_chan_t &p = A6DOF_gnss_chan[i];
        // Channels above 33 dB-Hz form the mean, but the shift below applies to each channel in
        // use, since they share one clock.
        if (!p.svId || !(pseudorange ? p.usePr : p.useDr) || !(p.cno > 33.0f)) continue;
        sw += p.sinElev;
        swr += p.sinElev * (pseudorange ? p.prResid : p.drResid);
    }
    // With no usable weight, clock, residuals and the stored recentre value stay as they were.
    if (sw == 0.0) return;
    const double m = swr / sw;
    if (pseudorange) {
        nf->clockBias += m;
        nf->recentre[0] = static_cast<float>(m);
    } else {
        nf->clockDrift += static_cast<float>(m);
        nf->recentre[1] = static_cast<float>(m);
    }
    for (int i = 0; i < 32; ++i) {
        A6DOF_gnss_chan_t &p = A6DOF_gnss_chan[i];
        if (!p.svId) continue;
        if (pseudorange && p.usePr) p.prResid -= m;
        if (!pseudorange && p.useDr) p.drResid -= static_cast<float>(m);
    }
}

// Call these before A6DOF_Filter_Channels, which copies the residuals; a later shift would not
// reach the filter's copy.
void A6DOF_Adjust_Clock_Bias(A6DOF_nav_filt_t *nf) { GnssAdjust(nf, 1); }
void A6DOF_Adjust_Clock_Drift(A6DOF_nav_filt_t *nf) { GnssAdjust(nf, 0); }

// Scores how badly the ranges fit a trial position, without using the filter's clock. misfit is a
// sum of squares, not a mean, so it grows with the number of ranges returned. Zero ranges give
// misfit 0, which is no sign of a good fit.
int32_t A6DOF_Gnss_Range_Misfit(const double pos[3], float *misfit) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    const NL_NavChan_t *nl = NL_GetNavChan();
    const zdr_svState_t *sv = NL_GetSVStates();
    double rx[3];
    LU_Geo_ConvertLTPToECEF(pos[0], pos[1], pos[2], rx);
    double r[NL_MAX_CHAN], sorted[NL_MAX_CHAN];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = nl[i];
        if (!c.svId || !sv[i].valid || !GnssQualifies(c)) continue;
        double d[3];
        const double range = GnssGeometry(sv[i], st->tow, rx, d);
        const double v = c.pseudorange - range + sv[i].clockBias * kGnssC - c.ionoCorr - c.tropoCorr;
        if (!isfinite(v)) continue;
        r[n] = sorted[n] = v;
        ++n;
    }
    *misfit = 0.0f;
    if (n == 0) return 0;
    /* the receiver clock as the median: two faulty ranges among six or more
     * do not move it far */
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) {
            const double t = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = t;
        }
    const double clock = (n & 1) ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double e = r[i] - clock;
        // Range remainders 10, 12 and 300 have the median 12 and score 4 + 0 + 100 = 104.
        sum += fmin(e * e, kGnssMisfitCap * kGnssMisfitCap);
    }
    *misfit = static_cast<float>(sum);
    return n;
}

// Least-squares fit of north velocity, east velocity and clock drift to the Dopplers. Vertical
// velocity is not modelled and so counts as zero. Outputs are cleared first and filled at the very
// end, so a return of 0 leaves them all zero.
int32_t A6DOF_Gnss_Doppler_Velocity(const double pos[3], float velNe[2], float *rms, float *hdop) {
    velNe[0] = velNe[1] = 0.0f;
    *rms = 0.0f;
    *hdop = 0.0f;
    const NL_NavState_t *st = NL_GetWorkingNavState();
    const NL_NavChan_t *nl = NL_GetNavChan();
    const zdr_svState_t *sv = NL_GetSVStates();
    double rx[3];
    LU_Geo_ConvertLTPToECEF(pos[0], pos[1], pos[2], rx);
    // Unit vectors of north and east at pos in Earth-fixed axes, used to project the lines of
    // sight.
    const double north[3] = {-sin(pos[0]) * cos(pos[1]), -sin(pos[0]) * sin(pos[1]), cos(pos[0])};
    const double east[3] = {-sin(pos[1]), cos(pos[1]), 0.0};
    /* each Doppler less the satellite's own motion along the line of sight
     * is the receiver's velocity against it (row -los) plus the clock drift */
    double h[NL_MAX_CHAN][3], y[NL_MAX_CHAN];
    int n = 0;
    /* the lines of sight need no more than one signal travel time for all
     * (a few hundredths of a second off move them by millionths of a
     * radian), with the Earth's rotation during it */
    const double tau = 0.075, cr = cos(kGnssWe * tau), sr = sin(kGnssWe * tau);
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = nl[i];
        if (!c.svId || !sv[i].valid || !c.dopplerValid || !GnssQualifies(c)) continue;
        const double dt = st->tow - tau - sv[i].time;
        double sp[3], d[3];
        for (int a = 0; a < 3; ++a)
            sp[a] = sv[i].pos[a] + sv[i].vel[a] * dt + 0.5 * static_cast<double>(sv[i].acc[a]) * dt * dt;
        d[0] = cr * sp[0] + sr * sp[1] - rx[0];
        d[1] = -sr * sp[0] + cr * sp[1] - rx[1];
        d[2] = sp[2] - rx[2];
        const double range = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(range > 0.0)) continue;
        double u[3], rate = 0.0;
        for (int k = 0; k < 3; ++k) {
            u[k] = d[k] / range;
            rate += sv[i].vel[k] * u[k];
        }
        const double v = c.doppler - rate + static_cast<double>(sv[i].clockDrift);
        if (!isfinite(v)) continue;
        h[n][0] = -(u[0] * north[0] + u[1] * north[1] + u[2] * north[2]);
        h[n][1] = -(u[0] * east[0] + u[1] * east[1] + u[2] * east[2]);
        h[n][2] = 1.0;
        y[n] = v;
        ++n;
    }
    // Three unknowns need three Dopplers; the fourth gives the residuals something to show.
    if (n < 4) return 0;
    // Normal equations with the right-hand side in column 3, so the elimination carries it along.
    double a[3][4] = {};
    for (int j = 0; j < n; ++j)
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) a[r][k] += h[j][r] * h[j][k];
            a[r][3] += h[j][r] * y[j];
        }
    /* the horizontal diagonal of the normal matrix's inverse, from its
     * cofactors: the velocity's variance per unit variance of a Doppler */
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Taken before the elimination below overwrites the matrix. The negated test also turns away a
    // determinant that is not a number.
    if (!(fabs(det) > 1e-9)) return 0;
    const double hh = ((a[1][1] * a[2][2] - a[1][2] * a[2][1]) + (a[0][0] * a[2][2] - a[0][2] * a[2][0])) / det;
    /* Gauss-Jordan on the 3 x 3 normal equations, pivoting on the largest */
    for (int col = 0; col < 3; ++col) {
        int piv = col;
        for (int r = col + 1; r < 3; ++r)
            if (fabs(a[r][col]) > fabs(a[piv][col])) piv = r;
        if (!(fabs(a[piv][col]) > 1e-6)) return 0;
        if (piv != col)
            for (int k = 0; k < 4; ++k) {
                const double t = a[col][k];
                a[col][k] = a[piv][k];
                a[piv][k] = t;
            }
        for (int r = 0; r < 3; ++r) {
            if (r == col) continue;
            // Each other row is cleared, above and below the pivot, which leaves a diagonal matrix
            // and makes back-substitution unnecessary.
            const double m = a[r][col] / a[col][col];
            for (int k = col; k < 4; ++k) a[r][k] -= m * a[col][k];
        }
    }
    const double x[3] = {a[0][3] / a[0][0], a[1][3] / a[1][1], a[2][3] / a[2][2]};
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const double e = y[j] - (h[j][0] * x[0] + h[j][1] * x[1] + h[j][2] * x[2]);
        sum += e * e;
    }
    if (!isfinite(sum) || !isfinite(x[0]) || !isfinite(x[1])) return 0;
    velNe[0] = static_cast<float>(x[0]);
    velNe[1] = static_cast<float>(x[1]);
    *rms = static_cast<float>(sqrt(sum / n));
    *hdop = static_cast<float>(sqrt(fmax(hh, 0.0)));
    return n;
}

// Bounds the horizontal error from the ranges the loader left in use, so chan must be the table
// filled by A6DOF_Gnss_Load_Meas for the same engine channels. The bound stays 0 with fewer than
// six rows or a failed fit, so 0 means no bound; the row count is returned either way.
int32_t A6DOF_Gnss_Used_Range_Bound(const double pos[3], double clockBias, const A6DOF_geo_params_t *geo,
                                    const A6DOF_gnss_chan_t *chan, float *bound) {
    *bound = 0.0f;
    const NL_NavState_t *st = NL_GetWorkingNavState();
    const NL_NavChan_t *nl = NL_GetNavChan();
    const zdr_svState_t *sv = NL_GetSVStates();
    double rx[3];
    LU_Geo_ConvertLTPToECEF(pos[0], pos[1], pos[2], rx);
    /* the filter's one receiver clock for every range */
    NL_RangeRow_t rows[NL_MAX_CHAN];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = nl[i];
        // The positive variance is required because the weight below is its reciprocal.
        if (!chan[i].svId || !chan[i].usePr || !sv[i].valid || !(chan[i].prVar > 0.0f)) continue;
        double d[3];
        const double range = GnssGeometry(sv[i], st->tow, rx, d);
        const double r = c.pseudorange - range + sv[i].clockBias * kGnssC - clockBias - c.ionoCorr - c.tropoCorr;
        float e[3], los[3];
        for (int k = 0; k < 3; ++k) e[k] = static_cast<float>(d[k] / range);
        A6DOF_Ecef2Ned(geo->cen, e, los);
        if (!isfinite(r)) continue;
        NL_RangeRow_t &row = rows[n++];
        // Moving towards a satellite shortens its range, hence the minus.
        for (int k = 0; k < 3; ++k) row.h[k] = -static_cast<double>(los[k]);
        row.sys = 0;
        row.r = r;
        row.w = 1.0 / static_cast<double>(chan[i].prVar);
    }
    double b = 0.0;
    if (n >= 6 && NL_RangeFitHorizBound(rows, n, -1, &b)) *bound = static_cast<float>(b);
    return n;
}

// Packs the channels with a range or Doppler in use to the front of out, so the result's index is
// no longer the channel number. Both use flags are copied because a channel may serve with one and
// not the other. out needs room for 32 entries.
int32_t A6DOF_Filter_Channels(const A6DOF_gnss_chan_t *chan, A6DOF_FiltChan_t out[32]) {
    int32_t n = 0;
    for (int i = 0; i < 32; ++i) {
        const A6DOF_gnss_chan_t &p = chan[i];
        if (!p.svId || !(p.usePr || p.useDr)) continue;
        A6DOF_FiltChan_t &f = out[n++];
        f.usePr = p.usePr;
        f.useDr = p.useDr;
        f.qualityClass = p.qualityClass;
        memcpy(f.los, p.los, sizeof(f.los));
        f.prResid = p.prResid;
        f.prVar = p.prVar;
        f.drResid = p.drResid;
        f.drVar = p.drVar;
    }
    return n;
}

} // extern "C"
