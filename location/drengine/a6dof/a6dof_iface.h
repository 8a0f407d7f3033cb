/*
 * The sensor-fusion engine as the navigation library and the engine
 * interface see it: a table of operations.
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_IFACE_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_IFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct A6DOF_Ops_t {
    void (*mechTask)(void);                       /* A6DOF_Mech_Task, 1 Hz */
    void (*navTask)(void);                        /* A6DOF_Nav_Task, 1 Hz */
    void (*mech10HzTask)(const uint8_t task[32]); /* A6DOF_Mech_10Hz_Task */
    int32_t (*queueSensorBlock)(const uint8_t block[312]); /* 0 queued, non-zero full */
    int32_t (*navValid)(void);                    /* fusion navigation valid */
    int32_t (*output10HzActive)(void);            /* fusion 10 Hz output active */
    void (*startTaskState)(void);                 /* NL_DR_DoDRInitStuff */
    void (*setSensorDataTime)(uint64_t ms);
    uint64_t (*getSensorDataTime)(void);
    uint32_t (*tenHzOffsetMs)(uint32_t timeTag);  /* 10 Hz offset from the last second */
    uint8_t (*filterType)(void);                  /* pseudoranges of the last fusion update */
} A6DOF_Ops_t;

const A6DOF_Ops_t *A6DOF_GetOps(void);
const A6DOF_Ops_t *A6DOF_FusionOps(void);

#ifdef __cplusplus
}
#endif

#endif
