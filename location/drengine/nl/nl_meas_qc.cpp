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

namespace {

/* The channels of satellites whose ranges disagree (NL_KeepOneChannelPerSatellite
 * sets them aside, NL_KeepConsistentRanges takes one of them or none): each
 * record as the channel held it, the satellites' in ranked order. */
struct SetAside {
    int n;
    NL_NavChan_t rec[NL_MAX_CHAN];
} g_setAside;

/* Two records of one satellite whose ranges differ by more than this many
 * standard deviations of their difference (each record's pseudorange
 * deviation at its C/N0, the weighting's) are no longer two measurements
 * of one range: at most one of them is the satellite's. */
constexpr double kRangesDisagree = 3.0;

int RangesDisagree(const NL_NavChan_t &a, const NL_NavChan_t &b) {
    const double v = static_cast<double>(NL_GetPRVar(&a, nullptr)) + NL_GetPRVar(&b, nullptr);
    const double d = a.pseudorange - b.pseudorange;
    return d * d > kRangesDisagree * kRangesDisagree * v;
}

} // namespace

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
 * reported as seen.
 * The ranking cannot tell which of two frame synchronised records the
 * checks all take is the satellite's when their ranges disagree (by more
 * than the noise of the two allows): a receiver that also tracks a
 * reflection of the signal lists a record whose range is the reflection's
 * longer path, as strong as the direct one or stronger.  Such records are
 * set aside, in ranked order, for NL_KeepConsistentRanges, which takes the
 * one the other satellites agree with, or none. */
void NL_KeepOneChannelPerSatellite(NL_NavChan_t *ch, const NL_Control_t *ctl, int8_t keptFor[NL_MAX_CHAN]) {
    g_setAside.n = 0;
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
    /* the channels with their C/N0 statistics */
    NL_NavChan_t power[NL_MAX_CHAN];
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
        power[i] = c;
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
    /* a satellite whose records as good as the one kept include one whose
     * range disagrees with it: those records, in ranked order */
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (keptFor[i] >= 0 || ch[i].svId == 0 || listed[ch[i].svId] < 2) continue;
        const Rank &k = rank[i];
        if (!k.taken || k.sync != 0x0D) continue;
        int peers[NL_MAX_CHAN], n = 0, apart = 0;
        for (int j = 0; j < NL_MAX_CHAN; ++j)
            if (keptFor[j] == i && rank[j].taken && rank[j].sync == 0x0D) peers[n++] = j;
        for (int a = 0; a < n && !apart; ++a) apart = RangesDisagree(power[i], power[peers[a]]);
        if (!apart) continue;
        for (int a = 1; a < n; ++a)
            for (int b = a; b > 0 && better(peers[b], peers[b - 1]); --b) {
                const int t = peers[b];
                peers[b] = peers[b - 1];
                peers[b - 1] = t;
            }
        for (int a = 0; a < n; ++a) g_setAside.rec[g_setAside.n++] = power[peers[a]];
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
    NL_ClearLastRanges();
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

namespace {

/* The receiver clock's column of a satellite's system in the range fit. */
int ClockColumn(int id) { return NL_IsGlo(id) ? 1 : NL_IsBds(id) ? 2 : NL_IsGal(id) ? 3 : 0; }

/* A weighted least-squares fix of the position and a clock per system from
 * the frame synchronised ranges the epoch's checks took so far, but those
 * of the satellites in doubt: its position, its clocks (m) and the inverse
 * of its normal matrix, to predict any other range with its variance. */
struct RangeFit {
    double pos[3];
    double clock[4];
    int col[4];      /* column of each system's clock, -1: no range of it */
    int cols;
    double inv[7][7];
    double scale;    /* the ranges' scatter against their weights, at least 1 */
    double chi;      /* their weighted squares */
    int dof;         /* records less unknowns */
    double lla[3];   /* the position's latitude, longitude (rad) and height */
    int surface;     /* 1: lla holds them (the troposphere is applied) */
};

/* The range a satellite's record measures at a position, but the receiver
 * clock: the geometric range, the satellite's clock and, at a position
 * near the surface (lla its latitude, longitude and height), the
 * troposphere; with the line of sight. */
double PredictedRange(const zdr_svState_t &sv, const double pos[3], const double lla[3], int surface, double los[3]) {
    double range = 0.0;
    if (!LineOfSight(sv.pos, sv.vel, pos, los, &range)) return NAN;
    double tropo = 0.0;
    if (surface) {
        const double down[3] = {-cos(lla[0]) * cos(lla[1]), -cos(lla[0]) * sin(lla[1]), -sin(lla[0])};
        tropo = NL_ComputeTropo(static_cast<float>(lla[2]), static_cast<float>(-vDot_D(los, down, 3)));
    }
    return range - NL_C * sv.clockBias + tropo;
}

/* Solves the normal equations a (cols x cols, right-hand side in column
 * cols) in place and leaves the inverse in inv; false when singular. */
bool SolveNormal(double a[7][8], int cols, double inv[7][7]) {
    double m[7][15] = {};
    const int width = 2 * cols + 1;
    for (int p = 0; p < cols; ++p) {
        for (int q = 0; q <= cols; ++q) m[p][q] = a[p][q];
        m[p][cols + 1 + p] = 1.0;
    }
    for (int c = 0; c < cols; ++c) {
        int piv = c;
        for (int r = c + 1; r < cols; ++r)
            if (fabs(m[r][c]) > fabs(m[piv][c])) piv = r;
        if (!(fabs(m[piv][c]) > 1e-12)) return false;
        if (piv != c)
            for (int q = 0; q < width; ++q) {
                const double t = m[c][q];
                m[c][q] = m[piv][q];
                m[piv][q] = t;
            }
        const double d = 1.0 / m[c][c];
        for (int q = 0; q < width; ++q) m[c][q] *= d;
        for (int r = 0; r < cols; ++r) {
            if (r == c) continue;
            const double f = m[r][c];
            if (f != 0.0)
                for (int q = 0; q < width; ++q) m[r][q] -= f * m[c][q];
        }
    }
    for (int p = 0; p < cols; ++p) {
        a[p][cols] = m[p][cols];
        for (int q = 0; q < cols; ++q) inv[p][q] = m[p][cols + 1 + q];
    }
    return true;
}

/* The fix from m records (rec[k] with its satellite's state sv[k]), begun
 * at `start` (any point: the Earth's centre will do); false when the
 * records are fewer than the unknowns, their geometry singular or the fix
 * no place near the Earth. */
bool FitRanges(const NL_NavChan_t *const *rec, const zdr_svState_t *const *sv, int m, const double start[3],
               RangeFit *f) {
    for (int k = 0; k < 4; ++k) f->col[k] = -1;
    f->cols = 3;
    for (int k = 0; k < m; ++k) {
        const int s = ClockColumn(rec[k]->svId);
        if (f->col[s] < 0) f->col[s] = f->cols++;
    }
    if (m < f->cols) return false;
    double pos[3] = {start[0], start[1], start[2]};
    double clock[4] = {};
    double chi = 0.0;
    for (int iter = 0; iter < 12; ++iter) {
        double lla[3] = {0.0, 0.0, 0.0};
        const double r = vMag_D(pos, 3);
        const int surface = r > 6.2e6 && r < 6.5e6 && LU_Geo_ConvertECEFToLTP(pos, &lla[0], &lla[1], &lla[2]) == 5;
        double a[7][8] = {};
        chi = 0.0;
        for (int k = 0; k < m; ++k) {
            double los[3];
            const double pred = PredictedRange(*sv[k], pos, lla, surface, los);
            const int s = ClockColumn(rec[k]->svId);
            const double e = rec[k]->pseudorange - pred - clock[s];
            if (!isfinite(e)) return false;
            const double w = 1.0 / static_cast<double>(NL_GetPRVar(rec[k], nullptr));
            double row[7] = {-los[0], -los[1], -los[2], 0.0, 0.0, 0.0, 0.0};
            row[f->col[s]] = 1.0;
            for (int p = 0; p < f->cols; ++p) {
                for (int q = 0; q < f->cols; ++q) a[p][q] += w * row[p] * row[q];
                a[p][f->cols] += w * row[p] * e;
            }
            chi += w * e * e;
        }
        if (!SolveNormal(a, f->cols, f->inv)) return false;
        for (int k = 0; k < 3; ++k) pos[k] += a[k][f->cols];
        for (int s = 0; s < 4; ++s)
            if (f->col[s] >= 0) clock[s] += a[f->col[s]][f->cols];
        const double step = sqrt(a[0][f->cols] * a[0][f->cols] + a[1][f->cols] * a[1][f->cols] +
                                 a[2][f->cols] * a[2][f->cols]);
        if (!isfinite(step)) return false;
        if (step < 0.01 && iter > 0) break;
    }
    const double r = vMag_D(pos, 3);
    if (!(r > 6.2e6 && r < 6.5e6)) return false;
    memcpy(f->pos, pos, sizeof(pos));
    memcpy(f->clock, clock, sizeof(clock));
    f->surface = LU_Geo_ConvertECEFToLTP(pos, &f->lla[0], &f->lla[1], &f->lla[2]) == 5;
    /* the weighted squares of the last iteration's residuals (taken before
     * its step, which is below a centimetre) */
    f->chi = chi;
    f->dof = m - f->cols;
    f->scale = f->dof > 0 ? fmax(1.0, chi / f->dof) : 1.0;
    return true;
}

/* The weighted squares a fit of `dof` degrees of freedom stays below but
 * once in a thousand times when its records hold no error beyond their
 * noise (the chi-square distribution's 0.999 point, by Wilson and
 * Hilferty's cube). */
double ChiSquareBound(int dof) {
    const double k = dof, v = 2.0 / (9.0 * k), z = 1.0 - v + 3.09 * sqrt(v);
    return k * z * z * z;
}

/* The record's residual against the fit and its variance (the record's own
 * and the prediction's); false when the fit has no clock of its system. */
bool Residual(const RangeFit &f, const NL_NavChan_t &c, const zdr_svState_t &sv, double *res, double *var) {
    const int s = ClockColumn(c.svId);
    if (f.col[s] < 0) return false;
    double los[3];
    const double pred = PredictedRange(sv, f.pos, f.lla, f.surface, los);
    double g[7] = {-los[0], -los[1], -los[2], 0.0, 0.0, 0.0, 0.0};
    g[f.col[s]] = 1.0;
    double p = 0.0;
    for (int a = 0; a < f.cols; ++a)
        for (int b = 0; b < f.cols; ++b) p += g[a] * f.inv[a][b] * g[b];
    *res = c.pseudorange - pred - f.clock[s];
    *var = static_cast<double>(NL_GetPRVar(&c, nullptr)) + f.scale * fmax(p, 0.0);
    return isfinite(*res) && isfinite(*var);
}

/* A record agrees with the fit within this many standard deviations of its
 * residual. */
constexpr double kAgreesWithFit = 3.0;

/* Exchanges the fields two channel records loaded from their measurement
 * records. */
void SwapMeasured(NL_NavChan_t &a, NL_NavChan_t &b) {
    NL_NavChan_t t = a;
    a.chanWord = b.chanWord;
    a.timeTag = b.timeTag;
    a.pseudorange = b.pseudorange;
    a.doppler = b.doppler;
    a.sinElev = b.sinElev;
    a.azimuth = b.azimuth;
    a.measTow = b.measTow;
    a.carrier = b.carrier;
    a.lockTime = b.lockTime;
    a.trackTime = b.trackTime;
    a.w64 = b.w64;
    a.w66 = b.w66;
    a.w68 = b.w68;
    a.w82 = b.w82;
    a.status = b.status;
    a.quality1 = b.quality1;
    a.quality2 = b.quality2;
    memcpy(a.cnoSamples, b.cnoSamples, sizeof(a.cnoSamples));
    a.auxCounter = b.auxCounter;
    b = t;
    ChannelPower(a);
    ChannelPower(b);
}

/* Each satellite's range as last used: the record an epoch took for it
 * (its only one, or the one the others agreed with), its measurement time
 * and range rate.  Cleared with the measurement timing. */
struct LastRange {
    double tow, pr, rate;
    uint8_t have;
} g_lastRange[256];

/* A range older than this (s) predicts nothing. */
constexpr double kLastRangeAge = 10.0;

/* The record's range against the satellite's last one carried on by its
 * range rate (the mean of the two records', over the time between them),
 * less the receiver clock's move over that time as the satellites not in
 * doubt show it (the median of theirs, from the same epoch); false when
 * there is no last range or no such satellite. */
bool AgainstLastRange(const NL_NavChan_t *ch, const uint8_t doubted[NL_MAX_CHAN], const NL_NavChan_t &c,
                      double *d) {
    const LastRange &l = g_lastRange[c.svId];
    const double dt = NL_WrapWeek(c.measTow - l.tow);
    if (!l.have || !(dt > 0.0 && dt <= kLastRangeAge)) return false;
    double moves[NL_MAX_CHAN];
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &o = ch[i];
        if (doubted[i] || o.svId == 0 || !o.prInUse || !NL_FrameSync(&o)) continue;
        const LastRange &lo = g_lastRange[o.svId];
        if (!lo.have || !(fabs(lo.tow - l.tow) < 1e-3)) continue;
        const double odt = NL_WrapWeek(o.measTow - lo.tow);
        const double m = o.pseudorange - lo.pr - 0.5 * (o.doppler + lo.rate) * odt;
        if (!isfinite(m)) continue;
        int k = n++;
        for (; k > 0 && moves[k - 1] > m; --k) moves[k] = moves[k - 1];
        moves[k] = m;
    }
    if (n == 0) return false;
    const double clock = (n & 1) ? moves[n / 2] : 0.5 * (moves[n / 2 - 1] + moves[n / 2]);
    *d = c.pseudorange - l.pr - 0.5 * (c.doppler + l.rate) * dt - clock;
    return isfinite(*d);
}

/* A satellite's records in doubt: the channel's own, then those set aside
 * for it, in ranked order; their count. */
int Candidates(NL_NavChan_t *ch, int i, NL_NavChan_t *cand[NL_MAX_CHAN]) {
    int n = 0;
    cand[n++] = &ch[i];
    for (int a = 0; a < g_setAside.n && n < NL_MAX_CHAN; ++a)
        if (g_setAside.rec[a].svId == ch[i].svId) cand[n++] = &g_setAside.rec[a];
    return n;
}

/* The most choices of records tried together. */
constexpr int kMostChoices = 1024;

/* What became of a satellite in doubt (0 and up: the record taken). */
enum Verdict { kNotInDoubt = -4, kTwoAgree = -3, kNoneAgrees = -2, kNothingToJudge = -1 };

/* The satellites neither judge could judge (take[i] kNothingToJudge),
 * judged together: each satellite's records grouped into those that agree
 * among themselves (each group standing for its best ranked record), and
 * every choice of one group each (at most kMostChoices) fitted with the
 * other satellites' ranges and the records taken so far; a choice agrees
 * when the fit's weighted squares stay below the 0.999 point of their
 * spread.  A satellite takes the record every choice that agrees has; when
 * the choices that agree differ for it, or none agrees, or the ranges are
 * too few to leave the fit a degree of freedom, it keeps its verdict. */
void JudgeTogether(NL_NavChan_t *ch, const zdr_svState_t *sv, const uint8_t use[NL_MAX_CHAN], const double start[3],
                   int take[NL_MAX_CHAN]) {
    int u[NL_MAX_CHAN], nu = 0, choices = 1;
    NL_NavChan_t *cand[NL_MAX_CHAN][NL_MAX_CHAN];
    int group[NL_MAX_CHAN][NL_MAX_CHAN], ngroup[NL_MAX_CHAN];
    const NL_NavChan_t *rec[NL_MAX_CHAN];
    const zdr_svState_t *svs[NL_MAX_CHAN];
    int fixed = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (take[i] == kNothingToJudge) {
            const int n = Candidates(ch, i, cand[nu]);
            ngroup[nu] = 0;
            for (int a = 0; a < n; ++a) {
                int g = 0;
                while (g < ngroup[nu] && RangesDisagree(*cand[nu][group[nu][g]], *cand[nu][a])) ++g;
                if (g == ngroup[nu]) group[nu][ngroup[nu]++] = a;
            }
            choices *= ngroup[nu];
            if (choices > kMostChoices) return;
            u[nu++] = i;
        } else if (use[i] || take[i] >= 0) {
            NL_NavChan_t *own[NL_MAX_CHAN];
            Candidates(ch, i, own);
            rec[fixed] = use[i] ? &ch[i] : own[take[i]];
            svs[fixed++] = &sv[i];
        }
    }
    if (nu == 0) return;
    int agreed[NL_MAX_CHAN], split[NL_MAX_CHAN] = {}, passes = 0;
    for (int d = 0; d < nu; ++d) agreed[d] = -1;
    double from[3] = {start[0], start[1], start[2]};
    for (int c = 0; c < choices; ++c) {
        int digit[NL_MAX_CHAN], m = fixed;
        for (int d = 0, rest = c; d < nu; ++d) {
            digit[d] = rest % ngroup[d];
            rest /= ngroup[d];
            rec[m] = cand[d][group[d][digit[d]]];
            svs[m++] = &sv[u[d]];
        }
        RangeFit f;
        if (!FitRanges(rec, svs, m, from, &f)) continue;
        if (f.dof < 1) return;
        memcpy(from, f.pos, sizeof(from));
        if (!(f.chi <= ChiSquareBound(f.dof))) continue;
        ++passes;
        for (int d = 0; d < nu; ++d) {
            if (agreed[d] < 0) agreed[d] = digit[d];
            else if (agreed[d] != digit[d]) split[d] = 1;
        }
    }
    for (int d = 0; d < nu; ++d) {
        take[u[d]] = !passes ? kNoneAgrees : split[d] ? kTwoAgree : group[d][agreed[d]];
        if (take[u[d]] > 0)
            NL_Print("NL: SV %u: range of channel word %u taken (the satellites together), not %u",
                     static_cast<unsigned>(ch[u[d]].svId), static_cast<unsigned>(cand[d][take[u[d]]]->chanWord),
                     static_cast<unsigned>(ch[u[d]].chanWord));
    }
}

} // namespace

void NL_ClearLastRanges(void) { memset(g_lastRange, 0, sizeof(g_lastRange)); }

/* The satellites whose records disagree (set aside by
 * NL_KeepOneChannelPerSatellite): the record whose range the other
 * satellites agree with is the satellite's, whatever its order and C/N0.
 * Two judges, each where it can judge:
 *   - the others' fix: the frame synchronised ranges the epoch's checks
 *     took so far, but the satellites in doubt, fitted alone (position and
 *     a clock per system, from the working state's position or, with none,
 *     the Earth's centre); a record agrees when its residual is within
 *     three standard deviations of the record's noise and the fix's own
 *     uncertainty along its line of sight;
 *   - the satellite's last range (of the epoch before, or up to 10 s
 *     older) carried on by the range rate, the receiver clock's move taken
 *     from the other satellites: a record agrees when it continues that
 *     range within three standard deviations of the two records' noise.
 * A record agrees when it agrees with every judge that can judge.  When the
 * records that agree are one, or agree among themselves, the best ranked of
 * them is taken; when none agrees, or two that disagree with each other
 * both agree, the satellite's range is not used in the epoch (the channel
 * stays, refused as by integrity).  The satellites neither judge can judge
 * (a start, or a return after a gap, with too few others for a fix) are
 * judged together (JudgeTogether), and not used when that cannot tell
 * either.  Every range used becomes its satellite's last range. */
void NL_KeepConsistentRanges(NL_NavChan_t *ch, const zdr_svState_t *sv, const NL_NavState_t *st) {
    uint8_t doubted[NL_MAX_CHAN] = {};
    if (g_setAside.n > 0) {
        /* the channels of the satellites in doubt, and the others' ranges */
        uint8_t use[NL_MAX_CHAN] = {};
        const NL_NavChan_t *rec[NL_MAX_CHAN];
        const zdr_svState_t *svs[NL_MAX_CHAN];
        int m = 0;
        for (int a = 0; a < g_setAside.n; ++a)
            for (int i = 0; i < NL_MAX_CHAN; ++i)
                if (ch[i].svId == g_setAside.rec[a].svId && ch[i].timeTag == g_setAside.rec[a].timeTag) doubted[i] = 1;
        int any = 0;
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            any |= doubted[i] && ch[i].prInUse;
            use[i] = !doubted[i] && ch[i].svId != 0 && ch[i].prInUse && NL_FrameSync(&ch[i]);
            if (use[i]) {
                rec[m] = &ch[i];
                svs[m++] = &sv[i];
            }
        }
        const double r0 = vMag_D(st->ecef, 3);
        const double origin[3] = {0.0, 0.0, 0.0};
        const double *start = r0 > 6.2e6 && r0 < 6.5e6 ? st->ecef : origin;
        RangeFit fit;
        const bool fitted = any && FitRanges(rec, svs, m, start, &fit);
        /* the judgements first, the exchanges after: a judgement by the last
         * ranges reads the other channels as they came */
        int take[NL_MAX_CHAN];
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            take[i] = kNotInDoubt;
            if (!doubted[i] || !ch[i].prInUse) continue;
            NL_NavChan_t *cand[NL_MAX_CHAN];
            const int n = Candidates(ch, i, cand);
            int agree[NL_MAX_CHAN], first = -1, judged = 0;
            for (int a = 0; a < n; ++a) {
                agree[a] = 1;
                double res = 0.0, var = 0.0;
                if (fitted && Residual(fit, *cand[a], sv[i], &res, &var)) {
                    judged |= 1;
                    agree[a] &= res * res <= kAgreesWithFit * kAgreesWithFit * var;
                }
                if (AgainstLastRange(ch, doubted, *cand[a], &res)) {
                    judged |= 2;
                    const double v = 2.0 * static_cast<double>(NL_GetPRVar(cand[a], nullptr));
                    agree[a] &= res * res <= kAgreesWithFit * kAgreesWithFit * v;
                }
            }
            int split = 0;
            for (int a = 0; a < n; ++a) {
                if (judged && agree[a] && first < 0) first = a;
                for (int b = a + 1; b < n; ++b) split |= agree[a] && agree[b] && RangesDisagree(*cand[a], *cand[b]);
            }
            take[i] = !judged ? kNothingToJudge : first < 0 ? kNoneAgrees : split ? kTwoAgree : first;
            if (take[i] > 0)
                NL_Print("NL: SV %u: range of channel word %u taken (%s), not %u", static_cast<unsigned>(ch[i].svId),
                         static_cast<unsigned>(cand[first]->chanWord),
                         judged == 3 ? "fix and last range" : judged == 1 ? "fix" : "last range",
                         static_cast<unsigned>(ch[i].chanWord));
        }
        JudgeTogether(ch, sv, use, start, take);
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            if (take[i] == kNotInDoubt) continue;
            if (take[i] < 0) {
                NL_NavChan_t *cand[NL_MAX_CHAN];
                NL_Print("NL: SV %u: %d ranges that disagree, %s: not used", static_cast<unsigned>(ch[i].svId),
                         Candidates(ch, i, cand),
                         take[i] == kNothingToJudge ? "nothing to judge them by"
                         : take[i] == kNoneAgrees   ? "none agrees with the others"
                                                    : "the others agree with two");
                NL_Invalidate(&ch[i], NL_REJ_RAIM);
            }
            if (take[i] <= 0) continue;
            NL_NavChan_t *cand[NL_MAX_CHAN];
            Candidates(ch, i, cand);
            SwapMeasured(ch[i], *cand[take[i]]);
        }
    }
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        if (c.svId == 0 || !c.prInUse || !NL_FrameSync(&c) || !isfinite(c.pseudorange) || !isfinite(c.doppler)) continue;
        LastRange &l = g_lastRange[c.svId];
        l.tow = c.measTow;
        l.pr = c.pseudorange;
        l.rate = c.doppler;
        l.have = 1;
    }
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
