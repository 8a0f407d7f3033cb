/*
 * Sensor input of the fusion engine: the queue between the 1 Hz sensor
 * blocks and the mechanisation task, conversion of a raw sample into
 * calibrated body rates, specific forces and speed, the second's averages
 * and spreads, the axis pre-rotation, and the sensor time tags.
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_SENSORS_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_SENSORS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define A6DOF_SAMPLE_BYTES 28
#define A6DOF_QUEUE_SLOTS 55

/* One raw sample (28 bytes, little-endian, packed). */
#pragma pack(push, 1)
typedef struct A6DOF_RawSample_t {
    uint16_t validity;
    uint8_t rsv2[2];
    uint32_t timeTag;   /* ms */
    int16_t gyro[3];    /* 0.01 deg/s */
    int16_t accel[3];   /* 0.001 m/s2 */
    int16_t speed;      /* 0.01 m/s */
    uint16_t reverse;
    uint8_t rsv24[4];
} A6DOF_RawSample_t;
#pragma pack(pop)

typedef struct A6DOF_sensors_t {
    uint8_t valid;
    uint8_t numInertial;
    uint8_t numOdo;
    uint8_t direction;   /* 1 forward seen, 2 reverse seen */
    uint32_t timeTag;
    float period;
    float rate[3];       /* rad/s */
    float force[3];      /* m/s2 */
    float accTime;
    float accRot[3];
    float accDv[3];
    float accSpeed;
    float rateMax[3], rateMin[3];
    float forceMax[3], forceMin[3];
} A6DOF_sensors_t;

typedef struct A6DOF_sensor1s_t {
    uint8_t valid;       /* bit 0 inertial, bit 1 odometer, bit 2 reverse information */
    uint8_t reverse;
    uint8_t frozen;
    float rate[3];
    float force[3];
    float speed;
    float rateSpread;
    float forceSpread;
    float prevSpeed;
} A6DOF_sensor1s_t;

/* The calibration the conversion applies (held by the filters). */
typedef struct A6DOF_SensorCal_t {
    float gyroBias[3];   /* rad/s */
    float accelBias[3];  /* m/s2 */
    float gyroScale;
    uint32_t gyroScaleStatus; /* bit 0x2000: scale factor usable */
    float odoScale;
    int32_t preRotate;   /* axis map selection, 3 = none */
} A6DOF_SensorCal_t;

/* Samples that cannot be valid are dropped before they reach the filter:
 * a validity word with a bit set that the record does not define (above bit
 * 8), or a time tag (0: none given) that does not follow the samples taken
 * before it on the same path: at or before the last one taken, or further
 * ahead than the samples seen since, the navigation cycles since and
 * A6DOF_SCREEN_SLACK_MS account for.  A sensor clock that jumped is followed
 * again from the third sample in a row that follows the one before it at
 * the sample rate (A6DOF_SCREEN_STEP_MS at most).  The queued samples and
 * the 10 Hz samples are screened apart, each path against its own. */
#define A6DOF_SCREEN_SLACK_MS 5000u
#define A6DOF_SCREEN_STEP_MS 250u
enum {
    A6DOF_SAMPLE_TAKEN = 0,
    A6DOF_SAMPLE_BAD_VALIDITY = 1, /* undefined validity bits set */
    A6DOF_SAMPLE_BAD_TAG = 2       /* time tag out of step */
};
typedef struct A6DOF_SampleScreen_t {
    uint32_t lastTag;   /* the last sample taken that had a tag */
    uint32_t prevTag;   /* the last sample seen with defined validity bits and a tag */
    uint8_t hasLast, hasPrev;
    uint8_t run;        /* samples in a row that followed the one before at the sample rate */
    uint16_t seen;      /* samples seen since the last one taken */
    uint16_t cycles;    /* navigation cycles since the last one taken */
    uint32_t dropped;   /* samples dropped (saturating) */
} A6DOF_SampleScreen_t;
void A6DOF_Sample_Screen_Init(A6DOF_SampleScreen_t *s);
/* The verdict on one sample; a sample taken becomes the path's reference. */
int32_t A6DOF_Sample_Screen(A6DOF_SampleScreen_t *s, const A6DOF_RawSample_t *r);
/* One navigation cycle has passed, for both paths' screens. */
void A6DOF_Sample_Screen_Cycle(void);
/* The 10 Hz path's screen: the verdict on a sample handed to the 10 Hz
 * call. */
int32_t A6DOF_Screen_10Hz_Sample(const A6DOF_RawSample_t *r);
/* A sensor block refused whole for its sample count: its samples count as
 * dropped (a block stands for a second, ten samples). */
void A6DOF_SensorBlockRefused(void);
/* Samples dropped, from the blocks (refused blocks included) and from the
 * 10 Hz calls, since the engine started. */
void A6DOF_Get_Dropped(uint32_t out[2]);

int32_t A6DOF_SetSensorData(const uint8_t *block);
/* 0 with the oldest sample, 1 with the place of a dropped sample (only its
 * time tag, 0.1 s after the one before it, set), -3 when empty.  A dropped
 * sample keeps its place in the queue so that the mechanisation knows the
 * time it stood for. */
int8_t A6DOF_GetSensorSet(A6DOF_RawSample_t *out);
uint16_t A6DOF_GetSensorDataMsgCount(void);
uint8_t A6DOF_GetSensorDataOverflow(void);
int32_t A6DOF_SetSensorsEnabled(int32_t x);
int32_t A6DOF_GetSensorsEnabled(void);
void A6DOF_SensorQueue_Init(void);
void A6DOF_Init_IO_Stats(void);
void A6DOF_Inc_IO_Underflow(void);
void A6DOF_Print_IO_Stats(void);
void A6DOF_Get_IO_Stats(uint32_t out[4]); /* overflows, underflows, produced, consumed */

/* Converts one queued sample: 1 converted, 2 the place of a dropped
 * sample (only the record's time tag set), 0 when the queue was empty. */
int32_t A6DOF_Sensor_Load(const A6DOF_SensorCal_t *cal, A6DOF_sensors_t *s);
/* The axes (after the axis map) at which the last sample A6DOF_Sensor_Load
 * converted read full scale (1) or not (0). */
void A6DOF_Sensor_LastClipped(uint8_t gyro[3], uint8_t accel[3]);
/* Converts a sample handed in directly (10 Hz path). */
void A6DOF_Sensor_Load_10Hz(const A6DOF_SensorCal_t *cal, const A6DOF_RawSample_t *raw, A6DOF_sensors_t *s);
void A6DOF_Sensor_1s_Accumulations(uint32_t controls, A6DOF_sensors_t *s, A6DOF_sensor1s_t *out);
void A6DOF_Sensors_Init(A6DOF_sensors_t *s);
/* Forgets the last readings within range that axes at full scale keep. */
void A6DOF_Sensor_Held_Init(void);
void A6DOF_Sensor1s_Init(A6DOF_sensor1s_t *s);

int32_t A6DOF_Pre_Rotate_Selection(const A6DOF_sensor1s_t *s);
void A6DOF_Pre_Rotate_Axes_M3(const float in[3], float out[3]);
void A6DOF_Pre_Rotate_Axes_M2(const float in[3], float out[3]);
void A6DOF_Pre_Rotate_Axes_M1(const float in[3], float out[3]);
void A6DOF_Pre_Rotate_Axes_P1(const float in[3], float out[3]);
void A6DOF_Pre_Rotate_Axes_P2(const float in[3], float out[3]);
void A6DOF_Pre_Rotate_Axes_P3(const float in[3], float out[3]);
typedef void (*A6DOF_AxisMap_fn)(const float in[3], float out[3]);
A6DOF_AxisMap_fn A6DOF_Pre_Rotate_Function_Selection(int32_t selection);

void A6DOF_Set_LastValidSensTimeTag(uint32_t t);
void A6DOF_SetSensorDataTime(uint64_t ms);
uint64_t A6DOF_GetSensorDataTime(void);
void A6DOF_PrintSensorDataTime(void);

#ifdef __cplusplus
}
static_assert(sizeof(A6DOF_RawSample_t) == 28, "sensor sample layout");
static_assert(sizeof(A6DOF_sensor1s_t) == 44, "second averages layout");
#endif

#endif
