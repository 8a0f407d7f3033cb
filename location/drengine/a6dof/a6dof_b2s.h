/*
 * Body-to-sensor alignment filter: the sensor's roll and pitch in the
 * vehicle from the specific force at rest and the rotation axis in turns,
 * its yaw from the direction of the specific force in straight
 * accelerations and decelerations.
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_B2S_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_B2S_H

#include <stdint.h>

#include "location/drengine/a6dof/a6dof_detect.h"
#include "location/drengine/a6dof/a6dof_mech.h"
#include "location/drengine/a6dof/a6dof_sensors.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct A6DOF_b2s_filt_t {
    uint8_t enabled;
    uint8_t rpRequest;
    uint8_t statSamples;
    uint8_t rpSamples;
    uint8_t yawSamples;
    uint32_t rpStatus;
    uint32_t yawStatus;
    float rpWeight;
    float yawWeight;
    float pitchSum, rollSum;
    float yawSinSum, yawCosSum;
    float statForce[3];
    float statRate[3];
    float euler[3];       /* roll, pitch, yaw */
    float dcm[9];         /* body to sensor */
    float turnRate[3];
    float turnRoll, turnPitch;
    uint8_t turnSamples;
    uint8_t turnResults;
    uint8_t turnState;
    uint16_t turnStatus;
    uint8_t rsv140[4];    /* the record's stated 144 bytes */
} A6DOF_b2s_filt_t;

void A6DOF_B2S_Filter_Init(A6DOF_b2s_filt_t *b);
void A6DOF_B2S_Filter(const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix, const A6DOF_geo_params_t *geo,
                      const A6DOF_MotionWords_t *nav, A6DOF_b2s_filt_t *b);
/* Averages the yaw samples accumulated so far (more than two) into the
 * alignment's yaw with its weight and starts a new accumulation; 1 when the
 * yaw was updated.  The status and the DCM are the caller's to set. */
int A6DOF_B2S_Yaw_Update(A6DOF_b2s_filt_t *b);
uint32_t A6DOF_B2S_Filter_turn_method(const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix,
                                      const A6DOF_geo_params_t *geo, const A6DOF_MotionWords_t *nav,
                                      A6DOF_b2s_filt_t *b);

#ifdef __cplusplus
}
static_assert(sizeof(A6DOF_b2s_filt_t) == 144, "alignment record layout");
#endif

#endif
