/* Sensor queue, sample conversion, one-second accumulation, axis
 * pre-rotation and sensor time tags. */
#include "location/drengine/a6dof/a6dof_sensors.h"

#include <math.h>
#include <string.h>

#include "location/drengine/api/zdr_platform.h"

namespace {

struct Queue {
    A6DOF_RawSample_t slot[A6DOF_QUEUE_SLOTS];
    /* 1: the slot keeps the place of a dropped sample (only its time tag,
     * 0.1 s after the slot before it, is set) */
    uint8_t gap[A6DOF_QUEUE_SLOTS];
    uint32_t write, read;
    uint8_t empty;
    uint16_t count;
    uint8_t overflow;
    int32_t enabled;
    uint32_t overflows, underflows, produced, consumed;
};
Queue A6DOF_sensor_queue = {{}, {}, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

uint32_t A6DOF1HzSensorDataTimeTag = 0;
uint32_t A6DOF1HzSensorDataTimeTag_Prev = 0;
uint64_t g_dataTime = 0;    /* the 1 Hz data time */
uint32_t A6DOFNavLastValidSensTimeTag_CallTime = 0;
/* axes (after the axis map: gyro x, y, z, accelerometer x, y, z) at which
 * the last sample taken from the queue read the end of its measuring range */
uint8_t g_lastClipped[6];
/* the last body rate and specific force each axis measured within its
 * range, per path (the queued samples, the 10 Hz samples) */
float g_held[6], g_held10Hz[6];

/* the screens of the queued samples and of the 10 Hz samples, and the
 * samples of blocks refused whole */
A6DOF_SampleScreen_t g_screenQueue, g_screen10Hz;
uint32_t g_refusedSamples;

constexpr uint32_t kSampleMs = 100u; /* every sample stands for 0.1 s */

uint16_t SatInc(uint16_t v) { return v < 0xFFFFu ? static_cast<uint16_t>(v + 1u) : v; }

/* Puts a sample, or the place of a dropped one, at the write position;
 * returns 1 when the oldest had to go. */
int Enqueue(const A6DOF_RawSample_t &sample, uint8_t gap) {
    Queue &q = A6DOF_sensor_queue;
    int overflow = 0;
    const uint32_t next = (q.write + 1u) % A6DOF_QUEUE_SLOTS;
    if (!q.empty && next == q.read) {
        q.overflow = 1;
        ++q.overflows;
        log_print("A6DOF_SetSensorBlock overflow");
        q.read = (q.read + 1u) % A6DOF_QUEUE_SLOTS; /* the oldest goes */
        overflow = 1;
    } else {
        if (!gap) ++q.produced;
        ++q.count;
    }
    q.slot[q.write] = sample;
    q.gap[q.write] = gap;
    q.empty = 0;
    q.write = next;
    return overflow;
}

/* The place of a dropped sample, 0.1 s after the last sample's time (no
 * time when that has none). */
A6DOF_RawSample_t GapAfter(uint32_t *last) {
    A6DOF_RawSample_t g;
    memset(&g, 0, sizeof(g));
    if (*last != 0) *last += kSampleMs;
    g.timeTag = *last;
    return g;
}

uint32_t WallSeconds() { return static_cast<uint32_t>((RTC_GetCurrentTime() + 500u) / 1000u); }

constexpr float kTwoPi = 6.2831855f;
constexpr float kTenG = 97.80325f;

void Extremes(const float v[3], float mx[3], float mn[3]) {
    for (int i = 0; i < 3; ++i) {
        if (v[i] > mx[i]) mx[i] = v[i];
        if (v[i] < mn[i]) mn[i] = v[i];
    }
}

void Restart(A6DOF_sensors_t *s) {
    s->numInertial = s->numOdo = s->direction = 0;
    s->accTime = 0.0f;
    s->accSpeed = 0.0f;
    for (int i = 0; i < 3; ++i) {
        s->accRot[i] = s->accDv[i] = 0.0f;
        s->rateMax[i] = -kTwoPi;
        s->rateMin[i] = kTwoPi;
        s->forceMax[i] = -kTenG;
        s->forceMin[i] = kTenG;
    }
}

/* A reading at either end of the field's range (32767 or -32767 counts, and
 * -32768) is where the sensor stops measuring: the true value may lie
 * beyond it, or the sensor is stuck there. */
bool AtFullScale(int16_t raw) { return raw >= 32767 || raw <= -32767; }

/* The axes (after the map) whose raw value is at full scale. */
void ClippedAxes(A6DOF_AxisMap_fn map, const int16_t raw[3], uint8_t out[3]) {
    const float at[3] = {AtFullScale(raw[0]) ? 1.0f : 0.0f, AtFullScale(raw[1]) ? 1.0f : 0.0f,
                         AtFullScale(raw[2]) ? 1.0f : 0.0f};
    float m[3];
    map(at, m);
    for (int i = 0; i < 3; ++i) out[i] = m[i] != 0.0f ? 1 : 0;
}

void Convert(const A6DOF_SensorCal_t *cal, const A6DOF_RawSample_t &r, A6DOF_sensors_t *s, uint8_t clipped[6],
             float held[6]) {
    memset(clipped, 0, 6);
    s->timeTag = r.timeTag;
    s->period = 0.1f;
    s->valid = static_cast<uint8_t>(r.validity & 1u);
    const A6DOF_AxisMap_fn map = A6DOF_Pre_Rotate_Function_Selection(cal->preRotate);
    if ((r.validity & 0x7Fu) == 0x7Fu) {
        const float g = (cal->gyroScaleStatus & 0x2000u) ? cal->gyroScale : 1.0f;
        const float rawG[3] = {static_cast<float>(r.gyro[0]), static_cast<float>(r.gyro[1]), static_cast<float>(r.gyro[2])};
        float m[3];
        map(rawG, m);
        ClippedAxes(map, r.gyro, clipped);
        /* a reading at full scale is not the vehicle's motion (no road
         * vehicle turns at 327 deg/s or accelerates at 3.3 g for a 0.1 s
         * sample): the axis keeps the last value it measured within its
         * range, and the filter widens its errors by what that can miss */
        for (int i = 0; i < 3; ++i) {
            s->rate[i] = clipped[i] ? held[i] : g * (m[i] * 0.00017453292f - cal->gyroBias[i]);
            if (!clipped[i]) held[i] = s->rate[i];
            s->accRot[i] += s->rate[i] * 0.1f;
        }
        Extremes(s->rate, s->rateMax, s->rateMin);
        const float rawA[3] = {static_cast<float>(r.accel[0]), static_cast<float>(r.accel[1]), static_cast<float>(r.accel[2])};
        map(rawA, m);
        ClippedAxes(map, r.accel, clipped + 3);
        /* an accelerometer that reads exactly zero on every axis measures
         * nothing (gravity alone gives 9.8 m/s2): no axis is taken */
        if (r.accel[0] == 0 && r.accel[1] == 0 && r.accel[2] == 0) memset(clipped + 3, 1, 3);
        for (int i = 0; i < 3; ++i) {
            s->force[i] = clipped[3 + i] ? held[3 + i] : m[i] * 0.001f - cal->accelBias[i];
            if (!clipped[3 + i]) held[3 + i] = s->force[i];
            s->accDv[i] += s->force[i] * 0.1f;
        }
        Extremes(s->force, s->forceMax, s->forceMin);
        s->accTime += 0.1f;
        ++s->numInertial;
    }
    if ((r.validity & 0x81u) == 0x81u) {
        const float v = cal->odoScale * static_cast<float>(r.speed) * 0.01f;
        if ((r.validity & 0x100u) && r.reverse != 0) {
            s->accSpeed -= v;
            s->direction |= 2;
        } else {
            s->accSpeed += v;
            s->direction |= 1;
        }
        ++s->numOdo;
    }
}

} // namespace

extern "C" {

void A6DOF_SensorQueue_Init(void) {
    memset(&A6DOF_sensor_queue, 0, sizeof(A6DOF_sensor_queue));
    A6DOF_sensor_queue.empty = 1;
    A6DOF_Sample_Screen_Init(&g_screenQueue);
    A6DOF_Sample_Screen_Init(&g_screen10Hz);
    g_refusedSamples = 0;
}

void A6DOF_Sample_Screen_Init(A6DOF_SampleScreen_t *s) { memset(s, 0, sizeof(*s)); }

int32_t A6DOF_Sample_Screen(A6DOF_SampleScreen_t *s, const A6DOF_RawSample_t *r) {
    int32_t verdict = A6DOF_SAMPLE_TAKEN;
    s->seen = SatInc(s->seen);
    if (r->validity & 0xFE00u) {
        /* bits 9 to 15 mean nothing in this record: the word, and with it
         * the sample, is not what the sensor sent */
        verdict = A6DOF_SAMPLE_BAD_VALIDITY;
    } else if (r->timeTag != 0) {
        /* Unsigned differences: a tag behind the reference reads as far
         * ahead.  Ahead of the last one taken by no more than the samples
         * and the seconds since (with the slack a late block needs), the
         * tag follows; otherwise it may still start a clock that jumped,
         * once the samples after it keep in step with it. */
        const uint32_t ahead = r->timeTag - s->lastTag;
        const uint32_t allowance = kSampleMs * s->seen + 1000u * s->cycles + A6DOF_SCREEN_SLACK_MS;
        const uint32_t step = r->timeTag - s->prevTag;
        const int inStep = s->hasPrev && step != 0 && step <= A6DOF_SCREEN_STEP_MS;
        s->run = inStep ? static_cast<uint8_t>(s->run < 0xFF ? s->run + 1 : s->run) : 0;
        s->prevTag = r->timeTag;
        s->hasPrev = 1;
        if (!(!s->hasLast || (ahead != 0 && ahead <= allowance) || s->run >= 2)) verdict = A6DOF_SAMPLE_BAD_TAG;
    }
    if (verdict != A6DOF_SAMPLE_TAKEN) {
        if (s->dropped < 0xFFFFFFFFu) ++s->dropped;
        return verdict;
    }
    if (r->timeTag != 0) {
        s->lastTag = r->timeTag;
        s->hasLast = 1;
    }
    s->seen = 0;
    s->cycles = 0;
    return verdict;
}

void A6DOF_Sample_Screen_Cycle(void) {
    g_screenQueue.cycles = SatInc(g_screenQueue.cycles);
    g_screen10Hz.cycles = SatInc(g_screen10Hz.cycles);
}

int32_t A6DOF_Screen_10Hz_Sample(const A6DOF_RawSample_t *r) { return A6DOF_Sample_Screen(&g_screen10Hz, r); }

void A6DOF_SensorBlockRefused(void) {
    log_print("A6DOF_SetSensorBlock: block refused, its samples dropped");
    if (g_refusedSamples < 0xFFFFFFFFu - 10u) g_refusedSamples += 10u;
    /* the second it stood for passes as ten dropped samples */
    uint32_t last = A6DOF1HzSensorDataTimeTag;
    for (int k = 0; k < 10; ++k) Enqueue(GapAfter(&last), 1);
    A6DOF1HzSensorDataTimeTag = last;
}

void A6DOF_Get_Dropped(uint32_t out[2]) {
    out[0] = g_screenQueue.dropped + g_refusedSamples;
    out[1] = g_screen10Hz.dropped;
}

int32_t A6DOF_SetSensorData(const uint8_t *block) {
    if (block[0] != 14) {
        log_print("A6DOF_SetSensorBlock unsupported data type");
        return -4;
    }
    A6DOF_sensor_queue.enabled = 1;
    /* the block holds eleven samples; a larger count is cut to them */
    const uint32_t n = block[1] > 11 ? 11u : block[1];
    A6DOF_RawSample_t first;
    memcpy(&first, block + 4, sizeof(first));
    log_print("NL_PutDrCarBusBlock()::submit time = %lu %u %lu", static_cast<unsigned long>(WallSeconds()),
              static_cast<unsigned>(first.timeTag), static_cast<unsigned long>(n));
    int32_t result = 0;
    uint32_t dropped = 0;
    /* the time of the last sample: a dropped one's own tag cannot be
     * trusted, its place stands 0.1 s after the sample before it */
    uint32_t last = A6DOF1HzSensorDataTimeTag;
    for (uint32_t k = 0; k < n; ++k) {
        A6DOF_RawSample_t sample;
        memcpy(&sample, block + 4 + A6DOF_SAMPLE_BYTES * k, sizeof(sample));
        const int32_t verdict = A6DOF_Sample_Screen(&g_screenQueue, &sample);
        int overflow;
        if (verdict != A6DOF_SAMPLE_TAKEN) {
            if (dropped++ == 0)
                log_print("A6DOF_SetSensorBlock: sample %lu dropped (%s, validity %x, time tag %lu)",
                          static_cast<unsigned long>(k), verdict == A6DOF_SAMPLE_BAD_VALIDITY ? "validity" : "time tag",
                          static_cast<unsigned>(sample.validity), static_cast<unsigned long>(sample.timeTag));
            overflow = Enqueue(GapAfter(&last), 1);
        } else {
            last = sample.timeTag;
            overflow = Enqueue(sample, 0);
        }
        if (overflow) result = -2;
    }
    if (dropped)
        log_print("A6DOF_SetSensorBlock: %lu of %lu samples dropped", static_cast<unsigned long>(dropped),
                  static_cast<unsigned long>(n));
    if (n) A6DOF1HzSensorDataTimeTag = last;
    return result;
}

int8_t A6DOF_GetSensorSet(A6DOF_RawSample_t *out) {
    int8_t result = 0;
    if (A6DOF_sensor_queue.empty) {
        log_print("A6DOF_GetSensorBlock underflow");
        ++A6DOF_sensor_queue.underflows;
        result = -3;
    } else {
        memcpy(out, &A6DOF_sensor_queue.slot[A6DOF_sensor_queue.read], sizeof(*out));
        if (A6DOF_sensor_queue.gap[A6DOF_sensor_queue.read]) result = 1;
        else ++A6DOF_sensor_queue.consumed;
        A6DOF_sensor_queue.read = (A6DOF_sensor_queue.read + 1u) % A6DOF_QUEUE_SLOTS;
        if (A6DOF_sensor_queue.count) --A6DOF_sensor_queue.count;
        if (A6DOF_sensor_queue.read == A6DOF_sensor_queue.write) A6DOF_sensor_queue.empty = 1;
    }
    if (A6DOF_sensor_queue.count == 0) {
        log_print("NL_GetDrCarBusBlock(tt)= %lu %lu %d \n", static_cast<unsigned long>(result >= 0 ? out->timeTag : 0u),
                  static_cast<unsigned long>(WallSeconds()), static_cast<int>(A6DOF_sensor_queue.count));
        log_dr_event(6);
    }
    return result;
}

uint16_t A6DOF_GetSensorDataMsgCount(void) { return A6DOF_sensor_queue.count; }
uint8_t A6DOF_GetSensorDataOverflow(void) {
    const uint8_t v = A6DOF_sensor_queue.overflow;
    A6DOF_sensor_queue.overflow = 0;
    return v;
}
int32_t A6DOF_SetSensorsEnabled(int32_t x) {
    A6DOF_sensor_queue.enabled = x;
    return 0;
}
int32_t A6DOF_GetSensorsEnabled(void) { return A6DOF_sensor_queue.enabled; }

void A6DOF_Init_IO_Stats(void) { A6DOF_sensor_queue.overflows = A6DOF_sensor_queue.underflows = A6DOF_sensor_queue.produced = A6DOF_sensor_queue.consumed = 0; }
void A6DOF_Inc_IO_Underflow(void) { ++A6DOF_sensor_queue.underflows; }
void A6DOF_Print_IO_Stats(void) {
    log_print("DR_GetCarBusData_Metrics() ovr=%ld und=%ld prod=%ld consmd=%ld\n", static_cast<long>(A6DOF_sensor_queue.overflows),
              static_cast<long>(A6DOF_sensor_queue.underflows), static_cast<long>(A6DOF_sensor_queue.produced), static_cast<long>(A6DOF_sensor_queue.consumed));
}
void A6DOF_Get_IO_Stats(uint32_t out[4]) {
    out[0] = A6DOF_sensor_queue.overflows;
    out[1] = A6DOF_sensor_queue.underflows;
    out[2] = A6DOF_sensor_queue.produced;
    out[3] = A6DOF_sensor_queue.consumed;
}

int32_t A6DOF_Sensor_Load(const A6DOF_SensorCal_t *cal, A6DOF_sensors_t *s) {
    A6DOF_RawSample_t r;
    const int8_t got = A6DOF_GetSensorSet(&r);
    if (got < 0) return 0;
    if (got == 1) {
        /* a dropped sample's place: its time, nothing to convert */
        s->timeTag = r.timeTag;
        memset(g_lastClipped, 0, sizeof(g_lastClipped));
        return 2;
    }
    Convert(cal, r, s, g_lastClipped, g_held);
    return 1;
}

void A6DOF_Sensor_LastClipped(uint8_t gyro[3], uint8_t accel[3]) {
    memcpy(gyro, g_lastClipped, 3);
    memcpy(accel, g_lastClipped + 3, 3);
}

void A6DOF_Sensor_Load_10Hz(const A6DOF_SensorCal_t *cal, const A6DOF_RawSample_t *raw, A6DOF_sensors_t *s) {
    uint8_t clipped[6];
    Convert(cal, *raw, s, clipped, g_held10Hz);
}

void A6DOF_Sensor_1s_Accumulations(uint32_t controls, A6DOF_sensors_t *s, A6DOF_sensor1s_t *o) {
    o->valid = 0;
    if (s->numInertial >= 8) {
        o->forceSpread = o->rateSpread = 0.0f;
        for (int i = 0; i < 3; ++i) {
            o->force[i] = s->accDv[i] / s->accTime;
            o->rate[i] = s->accRot[i] / s->accTime;
            o->forceSpread += (s->forceMax[i] - s->forceMin[i]) * (s->forceMax[i] - s->forceMin[i]);
            o->rateSpread += (s->rateMax[i] - s->rateMin[i]) * (s->rateMax[i] - s->rateMin[i]);
        }
        o->valid |= 1;
    }
    o->prevSpeed = o->speed;
    const int odo = (controls & 0x40u) != 0;
    if (odo && s->numOdo >= 1) {
        o->speed = s->accSpeed / s->numOdo;
        o->valid |= 2;
    }
    if (odo && s->direction) {
        o->reverse = (s->direction & 2) ? 1 : 0;
        o->valid |= 4;
    }
    Restart(s);
}

void A6DOF_Sensors_Init(A6DOF_sensors_t *s) {
    memset(s, 0, sizeof(*s));
    Restart(s);
}

void A6DOF_Sensor_Held_Init(void) {
    memset(g_held, 0, sizeof(g_held));
    memset(g_held10Hz, 0, sizeof(g_held10Hz));
}

void A6DOF_Sensor1s_Init(A6DOF_sensor1s_t *s) { memset(s, 0, sizeof(*s)); }

int32_t A6DOF_Pre_Rotate_Selection(const A6DOF_sensor1s_t *s) {
    const float ax = fabsf(s->force[0]), ay = fabsf(s->force[1]), az = fabsf(s->force[2]);
    int k;
    if (ay > ax) k = az > ay ? 3 : 2;
    else k = az > ax ? 3 : 1;
    return s->force[k - 1] > 0.0f ? -k : k;
}

void A6DOF_Pre_Rotate_Axes_M3(const float in[3], float out[3]) {
    const float t[3] = {in[0], -in[1], -in[2]};
    memcpy(out, t, sizeof(t));
}
void A6DOF_Pre_Rotate_Axes_M2(const float in[3], float out[3]) {
    const float t[3] = {in[0], in[2], -in[1]};
    memcpy(out, t, sizeof(t));
}
void A6DOF_Pre_Rotate_Axes_M1(const float in[3], float out[3]) {
    const float t[3] = {in[2], in[1], -in[0]};
    memcpy(out, t, sizeof(t));
}
void A6DOF_Pre_Rotate_Axes_P1(const float in[3], float out[3]) {
    const float t[3] = {-in[2], in[1], in[0]};
    memcpy(out, t, sizeof(t));
}
void A6DOF_Pre_Rotate_Axes_P2(const float in[3], float out[3]) {
    const float t[3] = {in[0], -in[2], in[1]};
    memcpy(out, t, sizeof(t));
}
void A6DOF_Pre_Rotate_Axes_P3(const float in[3], float out[3]) {
    const float t[3] = {in[0], in[1], in[2]};
    memcpy(out, t, sizeof(t));
}

A6DOF_AxisMap_fn A6DOF_Pre_Rotate_Function_Selection(int32_t selection) {
    switch (selection) {
    case -3: return A6DOF_Pre_Rotate_Axes_M3;
    case -2: return A6DOF_Pre_Rotate_Axes_M2;
    case -1: return A6DOF_Pre_Rotate_Axes_M1;
    case 1: return A6DOF_Pre_Rotate_Axes_P1;
    case 2: return A6DOF_Pre_Rotate_Axes_P2;
    default: return A6DOF_Pre_Rotate_Axes_P3;
    }
}

void A6DOF_Set_LastValidSensTimeTag(uint32_t t) { A6DOF1HzSensorDataTimeTag = t; }

void A6DOF_SetSensorDataTime(uint64_t ms) {
    A6DOF1HzSensorDataTimeTag_Prev = A6DOF1HzSensorDataTimeTag;
    g_dataTime = ms ? static_cast<uint32_t>(ms) : A6DOF1HzSensorDataTimeTag;
    A6DOFNavLastValidSensTimeTag_CallTime = WallSeconds();
    A6DOF_PrintSensorDataTime();
}

uint64_t A6DOF_GetSensorDataTime(void) { return g_dataTime; }

void A6DOF_PrintSensorDataTime(void) {
    log_print("A6DOF_PrintSensorDataTime:: %d %d", static_cast<int>(g_dataTime), static_cast<int>(A6DOFNavLastValidSensTimeTag_CallTime));
}

} // extern "C"
