/*
 * Body-to-sensor alignment while driving: the sensor's roll, pitch and yaw
 * in the vehicle, with its biases, from a window of one-second averages
 * beside the GNSS velocity, for a start without a standstill or a straight
 * acceleration to align on (a restart on the road with nothing stored).
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_B2S_MOTION_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_B2S_MOTION_H

#include <stdint.h>

#include "location/drengine/a6dof/a6dof_detect.h"
#include "location/drengine/a6dof/a6dof_mech.h"
#include "location/drengine/a6dof/a6dof_sensors.h"

#ifdef __cplusplus
extern "C" {
#endif

#define A6DOF_B2S_MOTION_SECONDS 40

/* one second of the window */
typedef struct A6DOF_B2S_MotionSecond_t {
    uint8_t ok;        /* the second moved straight enough on GNSS to be used */
    float force[3];    /* average specific force, sensor frame, bias not removed, m/s2 */
    float rate[3];     /* average rate, sensor frame, bias not removed, rad/s */
    float along;       /* vehicle frame: specific force along the road, gravity on the slope included, m/s2 */
    float across;      /* vehicle frame: lateral acceleration (speed times course rate), m/s2 */
    float yawRate;     /* course rate, rad/s, clockwise positive */
    float speedChange; /* GNSS speed change over the second, m/s */
} A6DOF_B2S_MotionSecond_t;

typedef struct A6DOF_B2S_Motion_t {
    A6DOF_B2S_MotionSecond_t sec[A6DOF_B2S_MOTION_SECONDS];
    uint8_t next;      /* slot of the next second */
    /* the last result: alignment angles (roll, pitch, yaw, rad), what a
     * standstill would have shown (specific force and rate, sensor frame,
     * bias not removed), the fit's spread and residual (m/s2) and seconds */
    uint8_t found;     /* a fit was taken since the start */
    float euler[3];
    float force[3];
    float rate[3];
    float spread, residual;
    uint8_t used;
} A6DOF_B2S_Motion_t;

/* What the last seconds of the window show when the vehicle drove them
 * straight at a steady speed: its roll and pitch (rad; the yaw is left 0,
 * nothing shows it), the mean specific force (a standstill's, less the
 * accelerometer bias along the vertical) and the gyro's mean rate less the
 * turning about the vertical (both sensor frame, bias not removed). */
typedef struct A6DOF_B2S_Straight_t {
    float euler[3];
    float force[3];
    float rate[3];
} A6DOF_B2S_Straight_t;

void A6DOF_B2S_Motion_Init(A6DOF_B2S_Motion_t *m);
/* Takes the second (s1's averages have nav's biases removed; fix is the
 * GNSS motion of the same second, g the gravity, negative; wheels 1 when an
 * odometer shows the wheels carrying the GNSS motion, 0 when it shows they
 * do not (a ferry or a train carries the car: the window restarts), -1
 * without an odometer) and, when the window holds enough seconds with
 * enough acceleration to fit, fills the result and returns 1.  The cost is
 * bounded by the window's length. */
int32_t A6DOF_B2S_Motion_Second(A6DOF_B2S_Motion_t *m, const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix,
                                float g, const A6DOF_MotionWords_t *nav, int32_t wheels);

/* Returns 1 and fills out when the newest `seconds` (at most the window)
 * seconds all moved on GNSS and were straight and steady: the GNSS speed
 * change and the speed times the course rate averaged over them within
 * `meanAccel`, each second's within `secondAccel`, and each second's
 * levelled horizontal specific force within `secondAccel` of the seconds'
 * mean (m/s2).  g is the gravity, negative.  Bounded by the window. */
int32_t A6DOF_B2S_Motion_Straight(const A6DOF_B2S_Motion_t *m, int seconds, float g, float meanAccel,
                                  float secondAccel, A6DOF_B2S_Straight_t *out);

#ifdef __cplusplus
}
#endif

#endif
