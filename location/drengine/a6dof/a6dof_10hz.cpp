/* 10 Hz mechanisation and output: a second copy of the mechanisation that
 * integrates each sample as it arrives, takes each new 1 Hz solution over
 * (re-integrating the samples after its epoch and blending the difference in
 * over ten samples), and refreshes the fix records and the body dynamics. */
#include <math.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/a6dof/a6dof_math.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/api/zdr_records.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_records.h"

namespace {

constexpr double kTenHzRadTo1e7Deg = 572957795.1308233;
constexpr float kTenHzRadToDeg = 57.29577951308232f;
/* the furthest a 10 Hz sample lies after the last second's data time: two
 * seconds of samples (one block may come a second late) */
constexpr uint32_t kTenHzMaxOffsetMs = 2000u;

/* sample history, newest first */
struct TenHzAgt {
    double timeTag;
    double force[3];
    double rate[3];
    double period;
};
TenHzAgt A6DOF_agt[10];
int32_t A6DOF_10Hz_state = 0;
uint8_t A6DOF_Ten_Hertz_First_Time = 1;
uint8_t A6DOF_10Hz_latch_data_valid = 0;
uint8_t A6DOF_1Hz_fix_41[96];
uint8_t A6DOF_1Hz_fix_67_1[136];
uint8_t A6DOF_10Hz_fix_41[96];
uint8_t A6DOF_10Hz_fix_67_1[136];
uint8_t bfdParams[28];
uint32_t g_tenHzTag = 0;
/* blending */
int32_t g_tenHzBlendCount = 0;
/* the last sample the 10 Hz call handed over, and whether the current one
 * repeats it */
A6DOF_RawSample_t g_tenHzLastRaw;
bool g_tenHzRepeat = false;
/* the screen's verdict on the last sample handed over */
int32_t g_tenHzLastVerdict = A6DOF_SAMPLE_TAKEN;
/* the time tag of the last sample taken or dropped sample's place, the
 * current step is such a place, and the places in a row since the last
 * sample taken */
uint32_t g_tenHzTime = 0;
bool g_tenHzGap = false;
uint32_t g_tenHzGapRun = 0;
/* a history entry of a coasted place (no readings to integrate again) */
constexpr double kTenHzCoasted = -0.10000000149011612;
double g_tenHzDLat = 0.0, g_tenHzDLon = 0.0;
float g_tenHzDVel[3];

template <typename T> void TenHzPut(uint8_t *p, T v) { memcpy(p, &v, sizeof(T)); }

int32_t TenHzSatS32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    return static_cast<int32_t>(v);
}

uint16_t TenHzLimitU16(double v) {
    if (!(v > 0.0)) return 0;
    return v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
}

void TenHzStep(const double force[3], const double rate[3], double tag, const A6DOF_geo_params_t *geo,
               A6DOF_nav_mech_t *m) {
    A6DOF_MechSample_t s;
    for (int i = 0; i < 3; ++i) {
        s.force[i] = static_cast<float>(force[i]);
        s.rate[i] = static_cast<float>(rate[i]);
    }
    s.timeTag = tag;
    A6DOF_Mech(&s, geo, m);
    /* the 10 Hz copy keeps no per-second sums */
    m->accTime = 0.0f;
    A6DOF_Vz(m->velSum);
    A6DOF_Mz(m->dcmSum);
}

/* One coasted 0.1 s of the 10 Hz copy (the place of a dropped sample). */
void TenHzCoast(double tag, const A6DOF_geo_params_t *geo, A6DOF_nav_mech_t *m) {
    A6DOF_Mech_Coast(geo, m, tag);
    m->accTime = 0.0f;
    A6DOF_Vz(m->velSum);
    A6DOF_Mz(m->dcmSum);
}

/* A sample the screen dropped (its validity word or time tag cannot be
 * right) is not converted: its place, 0.1 s after the last sample's time,
 * is stepped over as the 1 Hz path steps over it (the last sample's
 * readings held for the first places in a row, then coasting), with the
 * time offset of that place (the offset the call derived from the dropped
 * tag would stamp the output at another time).  A new 1 Hz solution is
 * taken over as with a sample. */
void TenHzDropped(const A6DOF_RawSample_t &raw, int32_t verdict, A6DOF_nav_mech_t *m) {
    log_print("A6DOF_Mech_10Hz_Task: sample dropped (%s, validity %x, time tag %u)",
              verdict == A6DOF_SAMPLE_BAD_VALIDITY ? "validity" : "time tag", static_cast<unsigned>(raw.validity),
              static_cast<unsigned>(raw.timeTag));
    if (g_tenHzTime != 0) g_tenHzTime += 100u;
    A6DOF_Set10HzDataTimetag(g_tenHzTime);
    bep_GetSWTimePtr()->offset10Hz = static_cast<double>(static_cast<float>(A6DOF_Update10HzTow() / 1000.0));
    /* the held readings are the last sample taken, still in the record */
    if (!A6DOF_nav_filt.validity || !A6DOF_sensors_For_10Hz.numInertial) return;
    A6DOF_sensors_For_10Hz.timeTag = g_tenHzTime;
    g_tenHzRepeat = false;
    g_tenHzGap = true;
    A6DOF_Mech_10Hz(&A6DOF_sensors_For_10Hz, &A6DOF_geo_params, m);
    g_tenHzGap = false;
    A6DOF_Output_10Hz();
}

} // namespace

extern "C" {

void A6DOF_Set10HzState(int32_t state) { A6DOF_10Hz_state = state; }
int32_t A6DOF_Get10HzState(void) { return A6DOF_10Hz_state; }

void A6DOF_Init_10Hz_Mech_Task(void) {
    g_tenHzTag = 0;
    memset(&g_tenHzLastRaw, 0, sizeof(g_tenHzLastRaw));
    g_tenHzRepeat = false;
    g_tenHzLastVerdict = A6DOF_SAMPLE_TAKEN;
    g_tenHzTime = 0;
    g_tenHzGap = false;
    g_tenHzGapRun = 0;
    A6DOF_Set_LastValidSensTimeTag(0);
    A6DOF_SetSensorDataTime(0);
    A6DOF_Nav_Mech_Init(&A6DOF_nav_mech_For_10Hz);
    A6DOF_Sensors_Init(&A6DOF_sensors_For_10Hz);
    memset(A6DOF_agt, 0, sizeof(A6DOF_agt));
    memset(A6DOF_1Hz_fix_41, 0, sizeof(A6DOF_1Hz_fix_41));
    memset(A6DOF_1Hz_fix_67_1, 0, sizeof(A6DOF_1Hz_fix_67_1));
    memset(A6DOF_10Hz_fix_41, 0, sizeof(A6DOF_10Hz_fix_41));
    memset(A6DOF_10Hz_fix_67_1, 0, sizeof(A6DOF_10Hz_fix_67_1));
    memset(bfdParams, 0, sizeof(bfdParams));
    A6DOF_10Hz_latch_data_valid = 0;
    A6DOF_10Hz_state = 0;
    A6DOF_Ten_Hertz_First_Time = 1;
    g_tenHzBlendCount = 0;
}

void A6DOF_Set10HzDataTimetag(uint32_t t) { g_tenHzTag = t; }

uint32_t A6DOF_Update10HzTow(void) {
    const uint32_t oneHz = static_cast<uint32_t>(A6DOF_GetSensorDataTime());
    if (g_tenHzTag == 0 || oneHz == 0) return 0;
    /* A sample lies within the second or two after the last one: a tag
     * before that time (read as unsigned, 49 days ahead) or far after it
     * (samples that stopped for a minute, a sensor clock that jumped) does
     * not tell how far the output is carried on from the second, and would
     * stamp and propagate the fix by that much; it is taken as no offset,
     * like a missing tag. */
    const uint32_t offset = g_tenHzTag - oneHz;
    return offset <= kTenHzMaxOffsetMs ? offset : 0u;
}

void A6DOF_Latch1HzFix(void) {
    memset(A6DOF_1Hz_fix_41, 0, sizeof(A6DOF_1Hz_fix_41));
    memset(A6DOF_1Hz_fix_67_1, 0, sizeof(A6DOF_1Hz_fix_67_1));
    MI_GetGeodNavState(A6DOF_1Hz_fix_41);
    zdr_gnssNavData_t fix;
    memset(&fix, 0, sizeof(fix));
    zdr_GetGNSSNavData(&fix);
    memcpy(A6DOF_1Hz_fix_67_1, &fix, sizeof(fix));
    A6DOF_10Hz_latch_data_valid = 1;
}

int32_t A6DOF_Is10HzNavActive(void) { return A6DOF_10Hz_latch_data_valid && A6DOF_GetNavValid() ? 1 : 0; }

void A6DOF_BodyDynamics_10HZ(const A6DOF_nav_mech_t *m) {
    TenHzPut<uint32_t>(bfdParams + 0, m->tow > 0.0 ? static_cast<uint32_t>(m->tow) : 0u);
    memcpy(bfdParams + 4, m->vehAcc, 12);
    TenHzPut<float>(bfdParams + 16, m->vehYawRate);
    TenHzPut<float>(bfdParams + 20, m->vehPitch);
    TenHzPut<uint32_t>(bfdParams + 24, 31u);
}

void A6DOF_Mech_10Hz(const A6DOF_sensors_t *s, const A6DOF_geo_params_t *geo, A6DOF_nav_mech_t *m) {
    if (A6DOF_nav_filt.state != A6DOF_NF_STATE_NAVIGATING) return;
    const A6DOF_nav_mech_t &one = A6DOF_nav_mech;
    if (A6DOF_Ten_Hertz_First_Time) {
        if (A6DOF_10Hz_state != 1) return;
        memcpy(m, &one, sizeof(*m));
        A6DOF_10Hz_state = 2;
        A6DOF_Ten_Hertz_First_Time = 0;
        A6DOF_Latch1HzFix();
    } else if (A6DOF_10Hz_state == 1) {
        /* a. the last sample the 1 Hz path integrated */
        int n = -1;
        for (int i = 0; i < 10; ++i)
            if (A6DOF_agt[i].timeTag == one.timeTag && A6DOF_agt[i].period != 0.0) {
                n = i;
                break;
            }
        /* b. */
        const double tow = one.tow + (static_cast<double>(s->timeTag) - one.timeTag) / 1000.0;
        A6DOF_Latch1HzFix();
        A6DOF_10Hz_state = 2;
        if (n >= 0) {
            /* c. re-integrate the newer samples from the corrected state */
            static A6DOF_nav_mech_t redo;
            memcpy(&redo, &one, sizeof(redo));
            const float *db = A6DOF_GetDeltaBias();
            for (int i = n - 1; i >= 0; --i) {
                if (A6DOF_agt[i].period < 0.0) {
                    TenHzCoast(A6DOF_agt[i].timeTag, geo, &redo);
                    continue;
                }
                double f[3], w[3];
                for (int a = 0; a < 3; ++a) {
                    f[a] = A6DOF_agt[i].force[a] - db[a];
                    w[a] = A6DOF_agt[i].rate[a] - db[3 + a];
                }
                TenHzStep(f, w, A6DOF_agt[i].timeTag, geo, &redo);
            }
            m->height = redo.height;
            memcpy(m->q, redo.q, sizeof(m->q));
            memcpy(m->dcm, redo.dcm, sizeof(m->dcm));
            g_tenHzDLat = redo.lat - m->lat;
            g_tenHzDLon = redo.lon - m->lon;
            /* the velocity is taken at once: blended in over a second, the
             * old velocity's error would run into the position for that
             * second (a speed corrected by 15 m/s after a tunnel put the
             * output 12 m off); the position is still blended */
            for (int a = 0; a < 3; ++a) {
                g_tenHzDVel[a] = 0.0f;
                m->vel[a] = redo.vel[a];
            }
            g_tenHzBlendCount = 10;
        } else {
            log_print("No 1Hz Match for Remech -- %lf", static_cast<double>(s->timeTag));
            /* no sample of this path is as new as the solution (the 10 Hz
             * calls stopped for a while): its own state is older than the
             * solution, which it takes as it is rather than go on from a
             * position left behind */
            if (A6DOF_agt[0].period == 0.0 || A6DOF_agt[0].timeTag < one.timeTag) {
                m->lat = one.lat;
                m->lon = one.lon;
                m->height = one.height;
                memcpy(m->vel, one.vel, sizeof(m->vel));
                memcpy(m->q, one.q, sizeof(m->q));
                memcpy(m->dcm, one.dcm, sizeof(m->dcm));
                g_tenHzBlendCount = 0;
            }
        }
        m->tow = tow;
    }
    /* a repeated sample takes a new solution but moves nothing on */
    if (g_tenHzRepeat) return;
    /* 3. blend the difference in */
    if (g_tenHzBlendCount > 0) {
        m->lat += 0.1 * g_tenHzDLat;
        m->lon += 0.1 * g_tenHzDLon;
        for (int a = 0; a < 3; ++a) m->vel[a] += 0.1f * g_tenHzDVel[a];
        --g_tenHzBlendCount;
    }
    /* 4. this sample (or a dropped one's place: the last readings held, or
     * coasting beyond A6DOF_GAP_HOLD_STEPS places in a row) */
    const float v0[3] = {m->vel[0], m->vel[1], m->vel[2]};
    double f[3], w[3];
    for (int a = 0; a < 3; ++a) {
        f[a] = s->force[a];
        w[a] = s->rate[a];
    }
    const bool coast = g_tenHzGap && g_tenHzGapRun >= A6DOF_GAP_HOLD_STEPS;
    g_tenHzGapRun = g_tenHzGap ? g_tenHzGapRun + 1 : 0;
    if (coast) TenHzCoast(s->timeTag, geo, m);
    else TenHzStep(f, w, s->timeTag, geo, m);
    float cv[9], acc[3];
    A6DOF_MxM(m->dcm, A6DOF_b2s_filt.dcm, cv);
    for (int a = 0; a < 3; ++a) acc[a] = (m->vel[a] - v0[a]) / 0.1f;
    A6DOF_MtxV(cv, acc, m->vehAcc);
    const float *b = A6DOF_b2s_filt.dcm;
    m->vehYawRate = b[2] * s->rate[0] + b[5] * s->rate[1] + b[8] * s->rate[2];
    const float s20 = cv[6] > 1.0f ? 1.0f : (cv[6] < -1.0f ? -1.0f : cv[6]);
    m->vehPitch = -asinf(s20);
    A6DOF_BodyDynamics_10HZ(m);
    /* 5. history */
    memmove(A6DOF_agt + 1, A6DOF_agt, sizeof(TenHzAgt) * 9);
    TenHzAgt &h = A6DOF_agt[0];
    h.timeTag = s->timeTag;
    for (int a = 0; a < 3; ++a) {
        h.force[a] = s->force[a];
        h.rate[a] = s->rate[a];
    }
    h.period = coast ? kTenHzCoasted : 0.10000000149011612;
}

int32_t A6DOF_TakeOver_1Hz_Now(void) {
    const A6DOF_nav_mech_t &one = A6DOF_nav_mech;
    A6DOF_nav_mech_t &m = A6DOF_nav_mech_For_10Hz;
    if (A6DOF_nav_filt.state != A6DOF_NF_STATE_NAVIGATING || A6DOF_Ten_Hertz_First_Time || A6DOF_10Hz_state != 1 ||
        !one.valid || A6DOF_agt[0].period == 0.0 || A6DOF_agt[0].timeTag != one.timeTag)
        return 0;
    m.lat = one.lat;
    m.lon = one.lon;
    m.height = one.height;
    memcpy(m.vel, one.vel, sizeof(m.vel));
    memcpy(m.q, one.q, sizeof(m.q));
    memcpy(m.dcm, one.dcm, sizeof(m.dcm));
    m.tow = one.tow;
    g_tenHzBlendCount = 0;
    A6DOF_10Hz_state = 2;
    A6DOF_Latch1HzFix();
    A6DOF_Output_10Hz();
    return 1;
}

void A6DOF_Output_10Hz(void) {
    uint8_t r41[96], r67[136];
    memcpy(r41, A6DOF_1Hz_fix_41, sizeof(r41));
    memcpy(r67, A6DOF_1Hz_fix_67_1, sizeof(r67));
    if (!A6DOF_Is10HzNavActive()) return;
    const A6DOF_nav_mech_t &m = A6DOF_nav_mech_For_10Hz;
    const int32_t lat = TenHzSatS32(m.lat * kTenHzRadTo1e7Deg);
    const int32_t lon = TenHzSatS32(m.lon * kTenHzRadTo1e7Deg);
    const int32_t alt = TenHzSatS32(m.height * 100.0);
    const int32_t msl = TenHzSatS32((m.height - NL_GeoidSepMeter()) * 100.0);
    float cv[9], e[3];
    A6DOF_MxM(m.dcm, A6DOF_b2s_filt.dcm, cv);
    A6DOF_Dcm2Euler(cv, e);
    float hdg = e[2] * kTenHzRadToDeg;
    if (hdg < 0.0f) hdg += 360.0f;
    const uint16_t course = TenHzLimitU16(static_cast<double>(hdg) * 100.0);
    const uint16_t speed =
        TenHzLimitU16(sqrt(static_cast<double>(m.vel[0]) * m.vel[0] + static_cast<double>(m.vel[1]) * m.vel[1]) * 100.0);
    bep_GPSTime_t t;
    bep_getGPSTime(&t);
    int32_t week = t.week;
    double ms = trunc(t.tow * 1000.0 + 0.5);
    if (!(ms >= 0.0)) ms = 0.0;
    if (ms >= 604800000.0) {
        ms -= 604800000.0;
        ++week;
    }
    const bep_swTime_t *sw = bep_GetSWTimePtr();
    /* geodetic record, then the fix record: the same fields at their offsets */
    struct Layout {
        uint8_t *rec;
        int pos, speed, week, ms;
    } const layouts[2] = {{r41, 24, 42, 4, 8}, {r67, 60, 76, 8, 12}};
    for (const Layout &l : layouts) {
        TenHzPut<int32_t>(l.rec + l.pos, lat);
        TenHzPut<int32_t>(l.rec + l.pos + 4, lon);
        TenHzPut<int32_t>(l.rec + l.pos + 8, alt);
        TenHzPut<int32_t>(l.rec + l.pos + 12, msl);
        TenHzPut<uint16_t>(l.rec + l.speed, speed);
        TenHzPut<uint16_t>(l.rec + l.speed + 2, course);
        TenHzPut<uint16_t>(l.rec + l.week, static_cast<uint16_t>(week));
        TenHzPut<uint32_t>(l.rec + l.ms, static_cast<uint32_t>(ms));
    }
    MI_GetUTCFields(sw->tow + sw->offset10Hz, sw->week, NL_GetWorkingNavState()->clockBias, r41 + 12, r41 + 14,
                    r41 + 18);
    memcpy(r67 + 24, r41 + 12, 8);
    csEnter();
    memcpy(A6DOF_10Hz_fix_41, r41, sizeof(r41));
    memcpy(A6DOF_10Hz_fix_67_1, r67, sizeof(r67));
    csExit();
}

void A6DOF_Mech_10Hz_Task(const uint8_t task[32]) {
    A6DOF_RawSample_t raw;
    memcpy(&raw, task + 4, sizeof(raw));
    if (raw.validity == 0) return;
    /* the same sample handed over again (same time tag and readings) is not
     * integrated twice: the output would run a tenth of a second ahead of
     * the car for each repeat.  Samples without a time tag are all taken.
     * A repeat has the verdict of the sample it repeats. */
    const bool repeat = raw.timeTag != 0 && memcmp(&raw, &g_tenHzLastRaw, sizeof(raw)) == 0;
    const int32_t verdict = repeat ? g_tenHzLastVerdict : A6DOF_Screen_10Hz_Sample(&raw);
    g_tenHzLastRaw = raw;
    g_tenHzLastVerdict = verdict;
    A6DOF_nav_mech_t &m = A6DOF_nav_mech_For_10Hz;
    if (verdict != A6DOF_SAMPLE_TAKEN) {
        TenHzDropped(raw, verdict, &m);
        return;
    }
    g_tenHzRepeat = repeat;
    g_tenHzTime = raw.timeTag;
    if (g_tenHzRepeat)
        log_print("A6DOF_Mech_10Hz_Task: sample %u again, not integrated", static_cast<unsigned>(raw.timeTag));
    A6DOF_Vz(m.dv);
    if (A6DOF_nav_filt.validity) A6DOF_Mech_Latch_Start(&m);
    A6DOF_SensorCal_t cal;
    A6DOF_Current_SensorCal(&cal);
    A6DOF_Sensors_Init(&A6DOF_sensors_For_10Hz);
    A6DOF_Sensor_Load_10Hz(&cal, &raw, &A6DOF_sensors_For_10Hz);
    log_print("A6DOF_Mech_10Hz_Task navvaltt %u 10hzval tt%u", static_cast<unsigned>(A6DOF_GetSensorDataTime()),
              static_cast<unsigned>(raw.timeTag));
    /* A standstill ends with the first sample whose odometer counts: the
     * 1 Hz cycle decided it from the last second's samples, and held it
     * would stand for up to a second of the take-off (the vehicle reported
     * at rest while it already drives off).  A repeated sample counts for
     * nothing. */
    if (!g_tenHzRepeat && A6DOF_nav_filt.state == A6DOF_NF_STATE_NAVIGATING && A6DOF_nav_filt.stationary == 1 &&
        (A6DOF_controls.switches & 0x40u) && A6DOF_sensors_For_10Hz.numOdo && A6DOF_sensors_For_10Hz.accSpeed != 0.0f) {
        A6DOF_nav_filt.stationary = 0;
        log_print("A6DOF_Mech_10Hz_Task: odometer %.2f m/s, standstill ended",
                  static_cast<double>(A6DOF_sensors_For_10Hz.accSpeed));
    }
    if (A6DOF_nav_filt.validity && A6DOF_sensors_For_10Hz.numInertial) {
        A6DOF_Mech_10Hz(&A6DOF_sensors_For_10Hz, &A6DOF_geo_params, &m);
        A6DOF_Output_10Hz();
    }
}

void A6DOF_get1HzFix(uint8_t out96[96], uint8_t out136[136]) {
    if (out96) memcpy(out96, A6DOF_1Hz_fix_41, 96);
    if (out136) memcpy(out136, A6DOF_1Hz_fix_67_1, 136);
}
void A6DOF_get10HzMsg41(uint8_t out[96]) {
    if (out) memcpy(out, A6DOF_10Hz_fix_41, 96);
}
void A6DOF_get10HzMsg67_1(uint8_t out[136]) {
    if (out) memcpy(out, A6DOF_10Hz_fix_67_1, 136);
}
void A6DOF_get10hzBodyDynamics(uint8_t out[28]) {
    if (out) memcpy(out, bfdParams, 28);
}
void A6DOF_GetCur10Hz_LatLonCog(int32_t *lat, int32_t *lon, uint16_t *cog) {
    memcpy(lat, A6DOF_10Hz_fix_41 + 24, 4);
    memcpy(lon, A6DOF_10Hz_fix_41 + 28, 4);
    memcpy(cog, A6DOF_10Hz_fix_41 + 44, 2);
}

} // extern "C"
