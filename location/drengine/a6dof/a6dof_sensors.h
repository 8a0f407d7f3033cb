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

int32_t A6DOF_SetSensorData(const uint8_t *block);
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

/* Converts one queued sample; 0 when the queue was empty. */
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
