/*
 * The sensor-fusion calibration record (stored record 1, 168 bytes,
 * little-endian): what the engine has learnt about its sensors and where it
 * stood.  Packing overwrites only the fields the engine owns; the bytes it
 * does not write keep what was read.
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_CALREC_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_CALREC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define A6DOF_CALREC_BYTES 168

typedef struct A6DOF_CalRecord_t {
    uint16_t resume;          /* +2 resume-navigation flag */
    uint8_t valid;            /* +6 */
    int8_t preRotate;         /* +7 */
    uint8_t rpWeight;         /* +8 */
    uint8_t yawWeight;        /* +9 */
    uint8_t alignEnabled;     /* +10 */
    uint8_t gyroScaleWeight;  /* +11 */
    uint8_t odoScaleWeight;   /* +12 */
    uint8_t standstillByte;   /* +13 */
    uint8_t lossOffset;       /* +14 */
    double pos[3];            /* +16 lat, lon (rad), height (m) */
    float attitude[3];        /* +40 sensor roll, pitch, yaw (rad) */
    float accelBias[3];       /* +52 */
    float gyroBias[3];        /* +64 */
    float posVar[3];          /* +76 */
    float attVar[3];          /* +88 */
    float accelBiasVar[3];    /* +100 */
    float gyroBiasVar[3];     /* +112 */
    float align[3];           /* +124 alignment roll, pitch, yaw (rad) */
    float gyroScale;          /* +136 */
    float odoScale;           /* +140 */
    float rateThreshold;      /* +144 */
    float forceThreshold;     /* +148 */
} A6DOF_CalRecord_t;

void A6DOF_CalRecord_Pack(const A6DOF_CalRecord_t *in, uint8_t rec[A6DOF_CALREC_BYTES]);
void A6DOF_CalRecord_Unpack(const uint8_t rec[A6DOF_CALREC_BYTES], A6DOF_CalRecord_t *out);

/* The stored record through the engine's in-memory copy. */
void A6DOF_GetNvmData(uint8_t out[A6DOF_CALREC_BYTES]);
void A6DOF_SetNvmData(const uint8_t rec[A6DOF_CALREC_BYTES]);
void A6DOF_ClearNvmData(void);
/* The resume-navigation flag of the last stored record (message 4). */
uint16_t A6DOF_LastStoredResumeFlag(void);

#ifdef __cplusplus
}
#endif

#endif
