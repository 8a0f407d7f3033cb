/*
 * Strapdown mechanisation of the sensor-fusion engine: local-level
 * north-east-down integration of 0.1 s sensor samples on the WGS-84 Earth,
 * the per-second accumulators the navigation filter takes, the published
 * mechanisation state, and the local geodetic parameters it runs on.
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_MECH_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_MECH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Local geodetic parameters (72 bytes). */
typedef struct A6DOF_geo_params_t {
    float sinLat, cosLat, tanLat;
    float rmh;        /* meridian radius + height, m */
    float rnh;        /* transverse radius + height, m */
    float g;          /* normal gravity, negative, m/s2 */
    float wie[3];     /* Earth rate in NED: (W cos lat, 0, -W sin lat) */
    float cen[9];     /* ECEF-to-NED */
} A6DOF_geo_params_t;

/* Mechanisation record (232 bytes). */
typedef struct A6DOF_nav_mech_t {
    uint8_t valid;
    float vel[3];      /* NED, m/s */
    float q[4];        /* sensor-to-NED */
    double lat, lon;   /* rad */
    double height;     /* m, ellipsoidal */
    double tow;        /* s */
    double timeTag;    /* ms of the last integrated sample */
    float dcm[9];      /* sensor-to-NED, the quaternion's DCM */
    double startPos[3];
    float startVel[3];
    float velSum[3];
    float dcmSum[9];
    float accTime;     /* s */
    float dv[3];       /* velocity change of the second */
    float vehAcc[3];
    float vehYawRate, vehPitch;
} A6DOF_nav_mech_t;

/* Published mechanisation state (56 bytes). */
typedef struct A6DOF_MechState_t {
    uint8_t state;     /* 0 none, 1 from the mechanisation, 5 propagated */
    double tow;
    double lat, lon;   /* rad */
    float height;
    float vel[3];      /* NED */
    float hSpeed;
    float heading;     /* degrees 0..360 */
} A6DOF_MechState_t;

/* One compensated sensor sample as the mechanisation takes it. */
typedef struct A6DOF_MechSample_t {
    float rate[3];     /* body rate, rad/s, sensor axes */
    float force[3];    /* specific force, m/s2, sensor axes */
    double timeTag;    /* ms */
} A6DOF_MechSample_t;

/* What closing a second hands to the navigation filter. */
typedef struct A6DOF_MechCapture_t {
    uint8_t stationary; /* in: 1 when the vehicle stood still this second */
    double pos[3];      /* lat, lon (rad), height (m) */
    float vel[3];
    float q[4];
    float dcm[9];       /* orthonormalised */
    float avgVel[3];
    float avgDcm[9];
} A6DOF_MechCapture_t;

void A6DOF_Geo_Param(const double pos[3], A6DOF_geo_params_t *geo);
void A6DOF_Geo_Params_Init(A6DOF_geo_params_t *geo);

void A6DOF_Nav_Mech_Init(A6DOF_nav_mech_t *mech);
void A6DOF_Mech(const A6DOF_MechSample_t *s, const A6DOF_geo_params_t *geo, A6DOF_nav_mech_t *mech);
/* Places of dropped samples in a row (from the last sample mechanised)
 * that hold that sample's readings; the places beyond coast. */
#define A6DOF_GAP_HOLD_STEPS 5u
/* One 0.1 s step without a sample (the sample was dropped): the position
 * moves on at the velocity, attitude and velocity stay, time and the
 * second's sums go on as for a sample; the time tag becomes `timeTag`. */
void A6DOF_Mech_Coast(const A6DOF_geo_params_t *geo, A6DOF_nav_mech_t *mech, double timeTag);
/* Turns the attitude about the local vertical (down) by `angle` rad, as a
 * heading change. */
void A6DOF_Mech_Turn(float angle, float q[4], float dcm[9]);
/* Latches the position and velocity at the start of a second. */
void A6DOF_Mech_Latch_Start(A6DOF_nav_mech_t *mech);
void A6DOF_Capture_1s_Nav_State(A6DOF_nav_mech_t *mech, A6DOF_MechCapture_t *filter);
/* Body-to-sensor alignment used for the published heading (identity until
 * the alignment filter sets it). */
void A6DOF_Mech_SetAlignment(const float b2s[9]);
void A6DOF_Post_Mech(const A6DOF_nav_mech_t *mech);
void A6DOF_Post_Propagate(void);
void A6DOF_GetPropMechFix(float dt, double *lat, double *lon, float *height);
int32_t A6DOF_SetMechState(const A6DOF_MechState_t *rec);
int32_t A6DOF_GetMechState(A6DOF_MechState_t *out);

#ifdef __cplusplus
}
static_assert(sizeof(A6DOF_geo_params_t) == 72, "geodetic parameter layout");
static_assert(sizeof(A6DOF_nav_mech_t) == 232, "mechanisation record layout");
static_assert(sizeof(A6DOF_MechState_t) == 56, "published mechanisation state layout");
#endif

#endif
