/* Measurement quality control: channel power, tracker, time tag, range
 * limit, ephemeris, geometry, troposphere, predicted residuals, DGPS
 * bookkeeping, power/elevation masks and power ordering. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

/* C/N0 statistics of one channel over its non-zero samples; none while the
 * channel holds no lock */
void ChannelPower(NL_NavChan_t &c) {
    c.numCnoSamples = 0;
    c.cnoMax = 0.0f;
    c.cnoMin = 100.0f;
    c.cno = 0.0f;
    c.cnoStd = 0.0f;
    if (c.lockTime == 0) return;
    float sum = 0.0f;
    int n = 0;
    for (int k = 0; k < 10; ++k) {
        const float s = c.cnoSamples[k];
        if (s == 0.0f) continue;
        sum += s;
        ++n;
        if (s > c.cnoMax) c.cnoMax = s;
        if (s < c.cnoMin) c.cnoMin = s;
    }
    if (n == 0) return;
    c.cno = sum / static_cast<float>(n);
    float acc = 0.0f;
    for (int k = 0; k < 10; ++k)
        if (c.cnoSamples[k] != 0) acc += (c.cno - c.cnoSamples[k]) * (c.cno - c.cnoSamples[k]);
    c.cnoStd = sqrtf(acc / static_cast<float>(n));
    c.numCnoSamples = static_cast<uint8_t>(n);
}

int TrackableId(int id) {
    const int g = id & ~0x40;
    if ((g >= 1 && g <= 32) || (id >= 65 && id <= 96)) return 1;
    return (id >= 38 && id <= 64) || (id >= 120 && id <= 138) || (id >= 150 && id <= 159) ||
           (id >= 193 && id <= 197) || (id >= 205 && id <= 254);
}

/* the tracker test: a satellite the library navigates with, held in lock
 * and tracking, both signal-level words at most 50 */
int TrackerTakes(const NL_NavChan_t &c) {
    return c.svId != 0 && TrackableId(c.svId) && c.lockTime != 0 && (c.status & 0x01) && c.quality1 <= 50 &&
           c.quality2 <= 50;
}

/* the largest pseudorange (m) of a satellite moving at satSpeed (m/s) */
double RangeLimit(int id, double satSpeed) {
    if (id >= 150 && id <= 154) return 2.3e8;
    if (id >= 155 && id <= 159 && satSpeed > 1000.0) return 2.3e8;
    return 1.0e8;
}

/* the range limit test on a channel with code and carrier lock (status
 * 0x21): written as the accepted window so that a NaN fails it */
int OutsideRangeLimit(const NL_NavChan_t &c, double limit) {
    if ((c.status & 0x21) != 0x21) return 0;
    return !(c.pseudorange < limit && c.pseudorange > -3.0e7) || !isfinite(c.doppler);
}

/* the lock time (ms) a channel needs at its C/N0 before the power ordering
 * keeps it */
int LockTimeNeeded(float cno) {
    return cno > 30.0f ? 500 : cno > 23.0f ? 1000 : cno > 19.0f ? 2000 : cno > 15.0f ? 3000 : 5000;
}

} // namespace

extern "C" {

void NL_ComputeChannelPower(NL_NavChan_t *ch) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) ChannelPower(ch[i]);
}

int32_t NL_Meas_ZR_by_Tracker(int32_t tp, NL_NavChan_t *ch, NL_NavState_t *st) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        c.selectedForNav = 0;
        const int ok = TrackerTakes(c);
        c.prInUse = ok ? 1 : 0;
        c.dopplerValid = ok ? 1 : 0;
        if (ok) st->numTracked++;
    }
    return tp;
}

/* The epoch is the time tag the most channels carry, the largest of those
 * equally common: one channel with a tag of its own (a stale or corrupt
 * record) is the one left out, not every other channel of the epoch.  With
 * every channel on one tag this is the largest tag, as in a clean epoch. */
void NL_Meas_Check_by_TimeTag(NL_NavChan_t *ch) {
    uint32_t epoch = 0;
    int best = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const uint32_t tag = ch[i].timeTag;
        if (tag == 0) continue;
        int n = 0;
        for (int j = 0; j < NL_MAX_CHAN; ++j)
            if (ch[j].timeTag == tag) ++n;
        if (n > best || (n == best && tag > epoch)) {
            best = n;
            epoch = tag;
        }
    }
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].timeTag != 0 && ch[i].timeTag != epoch) NL_Invalidate(&ch[i], NL_REJ_TIMETAG);
}

/* One channel per satellite.  A satellite listed on several channels of an
 * epoch (a channel still acquiring it beside the one that tracks it, a
 * second signal, the same channel listed again) is one range: weighed once
 * per channel, copies moved the fix along that satellite's line of sight.
 * Its channels are ranked by the measurement checks of the epoch, so that a
 * channel they would refuse never displaces one they would take:
 *   1. taken by the checks that read the channel alone: the tracker test,
 *      the range limit (at the larger limit where it depends on the
 *      satellite's speed, which is not known yet), the power mask of the
 *      satellite's group, and a time tag that is 0 or the epoch's (the tag
 *      the most satellites carry, the largest of those equally common: the
 *      time-tag test's rule, counted per satellite so that copies do not
 *      outvote it);
 *   2. the synchronisation bits (0x0D): the Kalman epoch keeps only frame
 *      synchronised channels and the power ordering ranks them first;
 *   3. held in lock as long as the power ordering needs at its C/N0;
 *   4. the stronger C/N0 (the mean of its samples); 5. the longer lock;
 *   6. the earlier channel.
 * The best channel stays; the others are emptied and keptFor[i] names the
 * channel kept in place of channel i (-1 where nothing was emptied).  A
 * satellite whose every channel is refused keeps its best one all the
 * same: the checks refuse it in the epoch, and the satellite is still
 * reported as seen. */
void NL_KeepOneChannelPerSatellite(NL_NavChan_t *ch, const NL_Control_t *ctl, int8_t keptFor[NL_MAX_CHAN]) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) keptFor[i] = -1;
    uint8_t listed[256] = {};
    int repeated = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].svId != 0) repeated |= ++listed[ch[i].svId] > 1;
    if (!repeated) return;
    /* the epoch's tag, counted per satellite (a channel without a
     * satellite counts on its own) */
    uint32_t epoch = 0;
    int best = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const uint32_t tag = ch[i].timeTag;
        int seen = tag == 0;
        for (int j = 0; j < i && !seen; ++j) seen = ch[j].timeTag == tag;
        if (seen) continue;
        int n = 0;
        for (int j = 0; j < NL_MAX_CHAN; ++j) {
            if (ch[j].timeTag != tag) continue;
            int again = 0;
            for (int m = 0; m < j && ch[j].svId != 0 && !again; ++m)
                again = ch[m].svId == ch[j].svId && ch[m].timeTag == tag;
            n += !again;
        }
        if (n > best || (n == best && tag > epoch)) {
            best = n;
            epoch = tag;
        }
    }
    struct Rank {
        int taken, sync, held;
        float cno;
        uint16_t lock;
    } rank[NL_MAX_CHAN] = {};
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (listed[ch[i].svId] < 2) continue;
        NL_NavChan_t c = ch[i];
        ChannelPower(c);
        Rank &r = rank[i];
        r.taken = TrackerTakes(c) && !OutsideRangeLimit(c, RangeLimit(c.svId, 1.0e9)) &&
                  !(c.cno < NL_PowerMaskFor(ctl, c.svId)) && (c.timeTag == 0 || c.timeTag == epoch);
        r.sync = c.status & 0x0D;
        r.held = c.lockTime >= LockTimeNeeded(c.cno);
        r.cno = c.cno;
        r.lock = c.lockTime;
    }
    auto better = [&rank](int a, int b) {
        const Rank &x = rank[a], &y = rank[b];
        if (x.taken != y.taken) return x.taken > y.taken;
        if (x.sync != y.sync) return x.sync > y.sync;
        if (x.held != y.held) return x.held > y.held;
        if (x.cno != y.cno) return x.cno > y.cno;
        if (x.lock != y.lock) return x.lock > y.lock;
        return a < b;
    };
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (ch[i].svId == 0 || listed[ch[i].svId] < 2) continue;
        int keep = i;
        for (int j = 0; j < NL_MAX_CHAN; ++j)
            if (j != i && ch[j].svId == ch[i].svId && better(j, keep)) keep = j;
        if (keep != i) keptFor[i] = static_cast<int8_t>(keep);
    }
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (keptFor[i] >= 0) memset(&ch[i], 0, sizeof(ch[i]));
}

/* The epoch tag of the last measurements screened and the receiver time
 * they were screened at: cleared with the measurement timing. */
static uint32_t g_lastScreenedTag = 0;
static double g_lastScreenedTow = 0.0;
void NL_ClearScreenedEpoch(void) {
    g_lastScreenedTag = 0;
    g_lastScreenedTow = 0.0;
}

/* Measurements of an epoch already screened, at a receiver time that has
 * moved on since (no new ones were handed over, so the channels still hold
 * the last ones, or the same records came again), are not used a second
 * time: processed at the new time they pull the solution away by the
 * distance driven since. At the same time (a cycle run again) they stay. */
void NL_Meas_Check_Repeated_Epoch(NL_NavChan_t *ch, double tow) {
    uint32_t epoch = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].timeTag != 0 && ch[i].prInUse) {
            epoch = ch[i].timeTag;
            break;
        }
    if (epoch == 0) return;
    if (epoch == g_lastScreenedTag && !(fabs(NL_WrapWeek(tow - g_lastScreenedTow)) < 0.5)) {
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].timeTag == epoch) NL_Invalidate(&ch[i], NL_REJ_TIMETAG);
        return;
    }
    g_lastScreenedTag = epoch;
    g_lastScreenedTow = tow;
}

void NL_Meas_ZR_by_Limit(NL_NavChan_t *ch, const zdr_svState_t *sv) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        const double speed = c.svId >= 155 && c.svId <= 159 ? vMag_D(sv[i].vel, 3) : 0.0;
        if (OutsideRangeLimit(c, RangeLimit(c.svId, speed))) NL_Invalidate(&c, NL_REJ_RANGE);
    }
}

namespace {

/* A state no navigation satellite can have.  Every constellation's orbit
 * lies 25,000 to 46,000 km from the geocentre and moves below 5 km/s in the
 * Earth-fixed frame with an acceleration below 1 m/s2; every broadcast clock
 * offset stays within 0.0625 s.  The bounds here (10,000 to 50,000 km,
 * 10 km/s, 10 m/s2, 0.1 s) leave a wide margin around them.  Such a state (a
 * corrupt or misdecoded ephemeris) puts the satellite thousands of km or
 * light-seconds off; at a start without a prior position it drives the
 * least-squares iteration away before any consistency check can leave the
 * satellite out, so the channel goes as with an unusable ephemeris. */
bool SvStateImpossible(const zdr_svState_t &s) {
    const double r2 = s.pos[0] * s.pos[0] + s.pos[1] * s.pos[1] + s.pos[2] * s.pos[2];
    const double v2 = s.vel[0] * s.vel[0] + s.vel[1] * s.vel[1] + s.vel[2] * s.vel[2];
    const double a2 = static_cast<double>(s.acc[0]) * s.acc[0] + static_cast<double>(s.acc[1]) * s.acc[1] +
                      static_cast<double>(s.acc[2]) * s.acc[2];
    /* written so that a NaN field also counts as impossible */
    return !(r2 >= 1.0e7 * 1.0e7 && r2 <= 5.0e7 * 5.0e7 && v2 <= 1.0e4 * 1.0e4 && a2 <= 10.0 * 10.0 &&
             fabs(s.clockBias) <= 0.1);
}

} // namespace

void NL_Meas_Check_by_Eph(NL_NavChan_t *ch, const zdr_svState_t *sv) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].prInUse) continue;
        const uint8_t s = sv[i].status;
        if (!(s == 1 || s == 5 || s == 6) || SvStateImpossible(sv[i])) NL_Invalidate(&ch[i], NL_REJ_EPH);
    }
}

namespace {

/* Unit line of sight from `pos` to the satellite and the range corrected for
 * the satellite's motion and the Earth's rotation during the signal travel.
 * False when the two positions coincide (outputs untouched). */
bool LineOfSight(const double satPos[3], const double satVel[3], const double pos[3], double los[3],
                 double *range) {
    double d[3];
    v3Sub_D(satPos, pos, d);
    double r = vMag_D(d, 3);
    if (!(r > 0.0)) return false;
    for (int k = 0; k < 3; ++k) los[k] = d[k] / r;
    const double *s = satPos, *vs = satVel;
    r *= 1.0 + (los[1] * (vs[1] + s[0] * NL_WE) + los[0] * (vs[0] - s[1] * NL_WE) + los[2] * vs[2]) * (-NL_INV_C);
    *range = r;
    return true;
}

} // namespace

void NL_RangeUpdate(const double pos[3], const double *vel, const double down[3], const double north[3],
                    const double east[3], const zdr_svState_t *sv, NL_NavChan_t *c) {
    if (!LineOfSight(sv->pos, sv->vel, pos, c->los, &c->range)) return;
    const double *vs = sv->vel;
    double rel[3] = {vs[0], vs[1], vs[2]};
    if (vel) v3Sub_D(vs, vel, rel);
    c->predRangeRate = -vDot_D(c->los, rel, 3);
    c->sinElev = -vDot_D(c->los, down, 3);
    c->azimuth = static_cast<int32_t>(ATAN2(vDot_D(c->los, east, 3), vDot_D(c->los, north, 3)) * 180.0 / 3.14159265358979323846);
}

void NL_RangeUpdateAll(NL_NavChan_t *ch, const NL_NavState_t *st, const zdr_svState_t *sv) {
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) NL_RangeUpdate(st->ecef, st->velEcef, st->rot[2], st->rot[0], st->rot[1], &sv[i], &ch[i]);
}

int32_t NL_SatGeometry(const double satPos[3], const double satVel[3], const double pos[3], double alt,
                       const double down[3], double los[3], double *range, double *sinElev, float *tropo) {
    if (!LineOfSight(satPos, satVel, pos, los, range)) return 0;
    *sinElev = -vDot_D(los, down, 3);
    *tropo = NL_ComputeTropo(static_cast<float>(alt), static_cast<float>(*sinElev));
    return 1;
}

float NL_ComputeTropo(float altitude, float sinElev) {
    if (altitude > 20000.0f) return 0.0f;
    const float scale = altitude > -500.0f ? expf(-altitude / 6000.0f) : 1.087f;
    if (sinElev < 0.0264055f) return 83.61896f * scale;
    return 2.208f * scale / fminf(sinElev, 1.0f);
}

void NL_Calc_Tropo(NL_NavChan_t *ch, const NL_NavState_t *st) {
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse) ch[i].tropoCorr = NL_ComputeTropo(static_cast<float>(st->lla[2]), static_cast<float>(ch[i].sinElev));
}

void NL_Calc_PR_DR_Residual(NL_NavChan_t *ch, const NL_NavState_t *st, const zdr_svState_t *sv) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        if (c.prInUse) {
            c.prResidual = c.pseudorange - c.range - NL_C * st->clockBias + NL_C * sv[i].clockBias - c.tropoCorr - c.ionoCorr;
            c.prResidualF = static_cast<float>(c.prResidual);
        }
        if (c.dopplerValid) {
            c.drResidual = c.doppler + c.predRangeRate + sv[i].clockDrift - NL_C * st->clockDrift;
            c.drResidualF = static_cast<float>(c.drResidual);
        }
    }
}

uint16_t NL_Get_DGPS_Info(const NL_Control_t *ctl, NL_NavChan_t *ch, double tow) {
    if (ctl->dgpsMode == 2) return 0;
    uint16_t code = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        if (!c.prInUse) continue;
        zdr_dgpsCorr_t *slot = NL_GetDGPSMeasurementsPointer(i);
        if (!slot) continue;
        slot->svId = c.svId;
        c.dgpsCorr = static_cast<uint8_t>(NL_DGPS_ProvideCorrections(slot, tow) == 1 ? 1 : 0);
        if (c.dgpsCorr) code = slot->code ? slot->code : 1;
    }
    if (ctl->dgpsMode == 1)
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].prInUse && !ch[i].dgpsCorr) NL_Invalidate(&ch[i], NL_REJ_NODGPS);
    return code;
}

int32_t NL_Dop_Comp_For_SPS_And_DGPS(const NL_NavChan_t *ch) {
    double gd[2] = {0.0, 0.0};
    for (int pass = 0; pass < 2; ++pass) {
        float n[10] = {};
        int cnt = 0;
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            const NL_NavChan_t &c = ch[i];
            if (!c.prInUse || !NL_FrameSync(&c)) continue;
            if (pass == 1 && !c.dgpsCorr) continue;
            NL_atam(1, c.los, 1.0f, n);
            ++cnt;
        }
        if (cnt < 4 || NL_Invert_Matrix(n, 4) != 0) continue;
        double g = sqrt(n[0] + n[2] + n[5] + n[9]);
        gd[pass] = g > 50.0 ? 50.0 : g;
    }
    const double b = gd[0], d = gd[1];
    return (d > 0.0 && b > 0.0 && d < 50.0 && d < 8.0 && d < 3.0 * b) ? 1 : 0;
}

void NL_Decide_SPS_or_DGPS(const NL_Control_t *ctl, NL_NavChan_t *ch, NL_NavState_t *st) {
    if (ctl->dgpsMode == 1) return;
    int corrected = 0, full = 0, allCorr = 1;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (!c.prInUse || !NL_FrameSync(&c)) continue;
        ++full;
        if (c.dgpsCorr && c.cno >= 32.0f) ++corrected;
        if (!c.dgpsCorr) allCorr = 0;
    }
    int keep = corrected > 3 && (allCorr || ((st->navMode == 4 || st->navMode == 5) && NL_Dop_Comp_For_SPS_And_DGPS(ch)));
    (void)full;
    if (!keep) st->dgpsCode = 0;
}

void NL_Remove_Meas_without_Correction(NL_NavChan_t *ch) {
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && !ch[i].dgpsCorr) NL_Invalidate(&ch[i], NL_REJ_NODGPS);
}

void NL_Calc_DGPS_Weight_Resi(NL_NavChan_t *ch, const NL_NavState_t *st) {
    const int32_t mode = NL_GetControlBlock()->dgpsMode;
    (void)st;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        if (!c.dgpsCorr) continue;
        const zdr_dgpsCorr_t *slot = NL_GetDGPSMeasurementsPointer(i);
        if (!slot) continue;
        if (c.prInUse) c.prResidual += slot->prCorrection + c.ionoCorr + (mode == 1 ? 0.0 : c.tropoCorr);
        if (c.dopplerValid) c.drResidual += slot->rrCorrection;
    }
}

uint8_t NL_PowerMaskFor(const NL_Control_t *ctl, int id) {
    if ((id >= 120 && id <= 138) || (id >= 150 && id <= 154)) return ctl->geoPowerMask;
    if (id >= 65 && id <= 96) return ctl->gloPowerMask;
    if ((id >= 38 && id <= 64) || (id >= 155 && id <= 159)) return ctl->bdsPowerMask;
    return ctl->navPowerMask;
}

void NL_Meas_ZR_by_Power(const NL_Control_t *ctl, NL_NavChan_t *ch) {
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && ch[i].cno < NL_PowerMaskFor(ctl, ch[i].svId)) NL_Invalidate(&ch[i], NL_REJ_POWER);
}

void NL_Meas_ZR_by_Power_and_Elev(const NL_Control_t *ctl, NL_NavChan_t *ch) {
    const double s = sin(static_cast<int16_t>(ctl->elevMask) * 0.1 * 3.14159265358979323846 / 180.0);
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && ch[i].sinElev < s) NL_Invalidate(&ch[i], NL_REJ_ELEV);
    NL_Meas_ZR_by_Power(ctl, ch);
}

int32_t NL_Remove_noFrameSync_Meas(NL_NavChan_t *ch, NL_NavState_t *st) {
    int32_t n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].prInUse) continue;
        if (!NL_FrameSync(&ch[i])) NL_Invalidate(&ch[i], NL_REJ_NOFRAMESYNC);
        else ++n;
    }
    st->numTracked = 0;
    return n;
}

int32_t NL_Remove_noBitSync_Meas(NL_NavChan_t *ch) {
    int32_t n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].prInUse) continue;
        if ((ch[i].status & 0x05) != 0x05) NL_Invalidate(&ch[i], NL_REJ_NOBITSYNC);
        else ++n;
    }
    return n;
}

int32_t NL_Count_Meas_Heads(NL_NavChan_t *ch, NL_NavState_t *st) {
    int32_t n = 0;
    st->numFrameSync = st->numPartial = st->numBitSync = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        NL_NavChan_t &c = ch[i];
        if (!c.prInUse) continue;
        c.selectedForNav = 1;
        ++n;
        if (NL_FrameSync(&c)) st->numFrameSync++;
        else {
            st->numPartial++;
            if ((c.status & 0x05) == 0x05) st->numBitSync++;
        }
    }
    return n;
}

static void SwapChan(NL_NavChan_t *ch, zdr_svState_t *sv, int a, int b) {
    if (a == b) return;
    NL_NavChan_t t = ch[a];
    ch[a] = ch[b];
    ch[b] = t;
    zdr_svState_t s = sv[a];
    sv[a] = sv[b];
    sv[b] = s;
}

void NL_Exchange_ChanMeas_And_SatEph(NL_NavChan_t *ch, zdr_svState_t *sv, int32_t index) {
    if (index < 0 || index >= NL_MAX_CHAN) return;
    SwapChan(ch, sv, 0, index);
    for (int i = 0; i < NL_MAX_CHAN; ++i) ch[i].prInUse = ch[i].selectedForNav;
}

/* Pseudorange standard deviations of the ionospheric delay model; published
 * for callers outside the library. */
extern const double g_ionoDelayStd[16] = {
    1.3072494198240747e-08, 0.0002622656164852924, 0.0231249965400534, 0.3557999727462418,
    3.3656010624926536,     13.235200885065645,    52.01920321315527,  204.44168107544183,
    657.5103768805027,      1300.4807149832725,    2571.879399186516,  5084.774424313164,
    10053.22072550621,      19870.51957977295,     39275.726667066956, 77607.76584917297};

void NL_Order_Meas_Based_On_Power(NL_NavChan_t *ch, zdr_svState_t *sv) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        int best = i;
        float key = ch[i].prInUse ? ch[i].cno + 100.0f * (ch[i].status & 0x0D) : -1.0f;
        for (int j = i + 1; j < NL_MAX_CHAN; ++j) {
            if (!ch[j].prInUse) continue;
            const float k = ch[j].cno + 100.0f * (ch[j].status & 0x0D);
            if (k > key) {
                key = k;
                best = j;
            }
        }
        SwapChan(ch, sv, i, best);
    }
}

void NL_Sort_And_Remove_Meas_Based_On_Power(NL_NavChan_t *ch, zdr_svState_t *sv) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        int best = i;
        float key = ch[i].prInUse ? ch[i].cno : 0.0f;
        for (int j = i + 1; j < NL_MAX_CHAN; ++j)
            if (ch[j].prInUse && ch[j].cno > key) {
                key = ch[j].cno;
                best = j;
            }
        SwapChan(ch, sv, i, best);
    }
    for (int j = 5; j < NL_MAX_CHAN - 1; ++j) {
        if (ch[j].prInUse && ch[j].cno > 28.0f && ch[j + 1].prInUse && ch[j + 1].cno < 28.0f && ch[j + 1].auxCounter < 10) {
            for (int k = j + 1; k < NL_MAX_CHAN; ++k)
                if (ch[k].prInUse) {
                    ch[k].prInUse = 0;
                    ch[k].rejection |= NL_REJ_POWER;
                }
            break;
        }
    }
    const float ref = ch[3].cno;
    for (int k = 4; k < NL_MAX_CHAN; ++k)
        if (ch[k].prInUse && ref - ch[k].cno > 10.0f && (ch[k].cno < 28.0f || ch[k].lockTime < 500)) {
            ch[k].prInUse = 0;
            ch[k].rejection |= NL_REJ_POWER;
        }
    for (int k = 0; k < NL_MAX_CHAN; ++k) {
        NL_NavChan_t &c = ch[k];
        if (!c.prInUse) continue;
        if (c.lockTime < LockTimeNeeded(c.cno)) {
            c.prInUse = 0;
            c.rejection |= NL_REJ_POWER;
        }
    }
    int valid = 0;
    for (int k = 0; k < NL_MAX_CHAN; ++k) {
        NL_NavChan_t &c = ch[k];
        if (!c.prInUse) continue;
        if (c.cno <= 19.0f && valid >= 4) {
            c.prInUse = 0;
            c.rejection |= NL_REJ_POWER;
            continue;
        }
        ++valid;
    }
}

void NL_Order_Meas_And_Remove_Meas_Based_On_Power(const NL_AidInfo_t *seed, NL_NavChan_t *ch, zdr_svState_t *sv) {
    if (seed->type == 4) return;
    if (seed->type == 8) NL_Sort_And_Remove_Meas_Based_On_Power(ch, sv);
    else NL_Order_Meas_Based_On_Power(ch, sv);
}

void NL_KF_Arrange_Meas_By_CNo(const NL_NavChan_t *ch, int16_t list[32], int32_t *count, float stepDt) {
    int16_t tmp[32];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].selectedForNav) tmp[n++] = static_cast<int16_t>(i);
    for (int a = 0; a < n - 1; ++a)
        for (int b = 0; b < n - 1 - a; ++b)
            if (ch[tmp[b + 1]].cno > ch[tmp[b]].cno) {
                int16_t t = tmp[b];
                tmp[b] = tmp[b + 1];
                tmp[b + 1] = t;
            }
    /* neighbours: a channel whose C/N0 swings far more than its
     * successor's, at nearly the same level, goes after it */
    for (int k = 0; k + 1 < n; ++k) {
        const NL_NavChan_t &a = ch[tmp[k]], &b = ch[tmp[k + 1]];
        if (a.cnoStd > 0.0f && b.cnoStd > 0.0f && a.cnoStd - b.cnoStd > 10.0f && a.cno - b.cno < 5.0f) {
            const int16_t t = tmp[k];
            tmp[k] = tmp[k + 1];
            tmp[k + 1] = t;
        }
    }
    /* a satellite more than 10 degrees higher than its predecessor, at
     * nearly the same level, goes before it */
    for (int k = 1; k < n; ++k) {
        const NL_NavChan_t &a = ch[tmp[k - 1]], &b = ch[tmp[k]];
        const double ea = asin(fmax(-1.0, fmin(1.0, a.sinElev))) * 57.29577951308232;
        const double eb = asin(fmax(-1.0, fmin(1.0, b.sinElev))) * 57.29577951308232;
        if (eb - ea > 10.0 && a.cno - b.cno < 5.0f) {
            const int16_t t = tmp[k];
            tmp[k] = tmp[k - 1];
            tmp[k - 1] = t;
        }
    }
    int m = 0;
    const float need = 990.0f * stepDt;
    for (int k = 0; k < n; ++k)
        if (ch[tmp[k]].trackTime >= need && (ch[tmp[k]].status & 0xBF) == 0xBF) list[m++] = tmp[k];
    for (int k = 0; k < n; ++k)
        if (!(ch[tmp[k]].trackTime >= need && (ch[tmp[k]].status & 0xBF) == 0xBF)) list[m++] = tmp[k];
    for (int k = m; k < 32; ++k) list[k] = -1;
    *count = m;
}

int32_t NL_NumUsedSatsAboveAvgCno(const NL_NavChan_t *ch, double threshold) {
    int32_t n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR && ch[i].cno > threshold) ++n;
    return n;
}

int32_t NL_HowManyTrackedSVsHaveEph(const NL_NavChan_t *ch) {
    int32_t n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if ((ch[i].status & 0x81) == 0x81) ++n;
    return n;
}

} // extern "C"
