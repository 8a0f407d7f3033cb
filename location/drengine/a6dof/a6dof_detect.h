/*
 * Motion and signal-environment detection, and the gyro, odometer and
 * accelerometer scale-factor filters of the sensor-fusion engine.
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_DETECT_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_DETECT_H

#include <stdint.h>

#include "location/drengine/a6dof/a6dof_sensors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The motion words and the few filter values the detectors read; part of
 * the navigation filter record. */
typedef struct A6DOF_MotionWords_t {
    int32_t stationary;  /* 1 at rest, 0 moving, -1 undetermined */
    int32_t steady;      /* 1 steady straight driving, -1 otherwise */
    int32_t direction;   /* 1 reversing, 0 forward, -1 undetermined */
    uint8_t valid;       /* filter validity */
    float dcm[9];        /* sensor-to-NED */
    double tow;
    float gyroBias[3];   /* rad/s */
    float accelBias[3];  /* m/s2 */
} A6DOF_MotionWords_t;

/* What the detectors and scale-factor filters take from the GNSS fix. */
typedef struct A6DOF_FixMotion_t {
    uint8_t hasSpeed;
    uint8_t hasCourseChange;
    float velNed[3];     /* m/s */
    float speed;         /* m/s */
    float speedChange;   /* m/s over the second */
    float course;        /* rad */
    float courseChange;  /* rad over the second */
} A6DOF_FixMotion_t;

typedef struct A6DOF_stationary_detect_t {
    uint8_t rotCount;
    uint32_t status;
    uint8_t stored;
    float rateThreshold;
    float forceThreshold;
} A6DOF_stationary_detect_t;

typedef struct A6DOF_gnss_loss_filt_t {
    float offset;
    uint8_t count[12];
} A6DOF_gnss_loss_filt_t;

typedef struct A6DOF_gsf_filt_t {
    uint8_t disagree;
    int32_t phase;
    uint32_t status;
    float n;
    float scale;
    float course;   /* start course, then the GNSS heading change */
    float gyro;     /* gyro heading change */
} A6DOF_gsf_filt_t;

typedef struct A6DOF_osf_filt_t {
    uint8_t accumulating;
    uint8_t disagree;
    uint32_t status;
    float n;
    float scale;
    float lowSpeed;
    float gnssDist;
    float odoDist;
} A6DOF_osf_filt_t;

typedef struct A6DOF_asf_filt_t {
    uint32_t status;
    float scale[3];
} A6DOF_asf_filt_t;

/* Status bits of a running average's weight: 0x1000 above 1, 0x2000 at
 * least `mid`, 0x4000 at least 50. */
uint32_t A6DOF_Weight_Status(float n, float mid);
void A6DOF_Stationary_Detect_Filter_Init(A6DOF_stationary_detect_t *d);
int32_t A6DOF_Stationary_Detection(A6DOF_sensor1s_t *s1, A6DOF_stationary_detect_t *d, A6DOF_MotionWords_t *nav);
void A6DOF_Odo_Detect_Using_GNSS(const A6DOF_FixMotion_t *fix, A6DOF_sensor1s_t *s1, A6DOF_MotionWords_t *nav);
/* The alternative standstill test (the cycle runs A6DOF_Stationary_Detection):
 * the spreads weighed together, GNSS speed, the odometer, and the direction
 * from the vehicle-frame velocity (b2s: body-to-sensor alignment, vel: NED
 * velocity of the filter).  Returns the direction word. */
int32_t A6DOF_Context_Detection(A6DOF_sensor1s_t *s1, A6DOF_stationary_detect_t *d, A6DOF_MotionWords_t *nav,
                                const A6DOF_FixMotion_t *fix, const float b2s[9], const float vel[3]);
void A6DOF_Gnss_Loss_Filter_Init(A6DOF_gnss_loss_filt_t *f);
float A6DOF_Gnss_Loss_Filter(const A6DOF_MotionWords_t *nav, A6DOF_gnss_loss_filt_t *f);

void A6DOF_Gsf_Filter_Init(A6DOF_gsf_filt_t *g);
void A6DOF_Osf_Filter_Init(A6DOF_osf_filt_t *o);
void A6DOF_Asf_Filter_Init(A6DOF_asf_filt_t *a);
uint32_t A6DOF_Gsf_Filter(const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix, const A6DOF_MotionWords_t *nav,
                          A6DOF_gsf_filt_t *g);
uint32_t A6DOF_Osf_Filter(const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix, A6DOF_osf_filt_t *o);

#ifdef __cplusplus
}
static_assert(sizeof(A6DOF_stationary_detect_t) == 20, "standstill settings layout");
static_assert(sizeof(A6DOF_gnss_loss_filt_t) == 16, "GNSS-loss filter layout");
static_assert(sizeof(A6DOF_gsf_filt_t) == 28, "gyro scale-factor filter layout");
static_assert(sizeof(A6DOF_osf_filt_t) == 28, "odometer scale-factor filter layout");
static_assert(sizeof(A6DOF_asf_filt_t) == 16, "accelerometer scale-factor record layout");
#endif

#endif
