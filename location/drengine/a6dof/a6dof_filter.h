/*
 * The sensor-fusion navigation error-state filter: 17 states (position,
 * velocity, attitude, accelerometer and gyro biases, clock) in U-D form,
 * propagated once a second and corrected by scalar updates (zero velocity
 * and rate at rest, odometer speed and non-holonomic constraints while
 * moving, GNSS pseudoranges and Dopplers).
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_FILTER_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_FILTER_H

#include <stdint.h>

#include "location/drengine/a6dof/a6dof_b2s.h"
#include "location/drengine/a6dof/a6dof_detect.h"
#include "location/drengine/a6dof/a6dof_mech.h"
#include "location/drengine/a6dof/a6dof_sensors.h"

#ifdef __cplusplus
extern "C" {
#endif

#define A6DOF_NSTATES 17
#define A6DOF_NUD 153

typedef struct A6DOF_controls_t {
    uint16_t switches;
    uint16_t rsv;
    float zeroRateVar, zeroVelVar, odoVar, nhcVar;
    float hVelNoise, vVelNoise, accBiasNoise, tiltNoise, headingNoise, gyroBiasNoise, driftNoise, biasNoise;
} A6DOF_controls_t;

/* One channel prepared for the filter. */
typedef struct A6DOF_FiltChan_t {
    uint8_t usePr, useDr;
    uint8_t qualityClass; /* 0, 1, 2 */
    float los[3];         /* NED line of sight, receiver to satellite */
    double prResid;       /* m */
    float prVar;          /* m2 */
    float drResid;        /* m/s */
    float drVar;          /* (m/s)2 */
} A6DOF_FiltChan_t;

/* The navigation filter record, fields in the record's order. */
typedef struct A6DOF_nav_filt_t {
    uint8_t prUsable, prUsed;
    uint8_t classCount[3];
    uint8_t drUsable, drUsed;
    uint8_t validity;     /* 0, 1 alignment, 3 navigating */
    uint8_t diverged;
    int8_t preRotate;
    int32_t direction, stationary, steady, state;
    uint32_t updates;
    uint8_t timeBaseSet;
    float dt;
    double sysTow, tow;
    uint16_t week;
    double pos[3];
    float vel[3];
    float q[4];
    uint8_t quality;
    float dcm[9];
    float gyroBias[3];
    float accelBias[3];
    double clockBias;
    float clockDrift;
    float noPrSeconds;
    uint8_t gnssSeconds;
    float recentre[2];
    float avgVel[3];
    float avgDcm[9];
    float ud[A6DOF_NUD];
} A6DOF_nav_filt_t;

void A6DOF_Controls_Init(A6DOF_controls_t *c);
void A6DOF_Nav_Filter_Init(A6DOF_nav_filt_t *f);
void A6DOF_Nav_Stm(const A6DOF_sensor1s_t *s1, A6DOF_nav_filt_t *f);
void A6DOF_Nav_Process_Noise_Sensors(const A6DOF_controls_t *c, A6DOF_nav_filt_t *f);
void A6DOF_Nav_Process_Noise_Clock(const A6DOF_controls_t *c, A6DOF_nav_filt_t *f);
/* The second's average attitude has been set (an all-zero matrix: the
 * mechanisation has not averaged one yet). */
int A6DOF_Avg_Dcm_Known(const A6DOF_nav_filt_t *f);
/* The second's average velocity in the vehicle's axes (the second's
 * average attitude, the sensor's mounting, the rotation within the
 * second): `m` the navigation-to-vehicle rotation, `s` its product with the
 * velocity's skew matrix, `u` the three speeds (forward, lateral,
 * vertical). */
typedef struct A6DOF_VehicleAxes_t {
    float m[9];
    float s[9];
    float u[3];
} A6DOF_VehicleAxes_t;
void A6DOF_Vehicle_Axes(const A6DOF_nav_filt_t *f, const A6DOF_sensor1s_t *s1, const A6DOF_b2s_filt_t *b2s,
                        A6DOF_VehicleAxes_t *a);
/* The measurement row of the vehicle's speed r (0 forward, 1 lateral, 2
 * vertical) on the velocity and attitude errors. */
void A6DOF_Vehicle_Row(const A6DOF_VehicleAxes_t *a, int r, float h[A6DOF_NSTATES]);
/* The measurement updates of one second and the correction. `motion`
 * carries the odometer-scale status and threshold the speed update reads. */
void A6DOF_Nav_Filter(const A6DOF_FiltChan_t *chan, int32_t nChan, const A6DOF_sensor1s_t *s1,
                      const A6DOF_controls_t *c, const A6DOF_b2s_filt_t *b2s, const A6DOF_osf_filt_t *osf,
                      const A6DOF_geo_params_t *geo, A6DOF_nav_filt_t *f, A6DOF_nav_mech_t *mech);
void A6DOF_Nav_Update(const A6DOF_geo_params_t *geo, const float x[A6DOF_NSTATES], A6DOF_nav_filt_t *f,
                      A6DOF_nav_mech_t *mech);
/* Bias corrections of the last update: accelerometer x, y, z, gyro x, y, z. */
extern float A6DOF_deltaBias[6];
const float *A6DOF_GetDeltaBias(void);

#ifdef __cplusplus
}
static_assert(sizeof(A6DOF_controls_t) == 52, "controls layout");
#endif

#endif
