/*
 * The sensor-fusion engine's frame: its global records, the 1 Hz
 * mechanisation and navigation tasks with the filter's state machine, the
 * GNSS fix and measurement loading, the 10 Hz mechanisation and output, the
 * stored calibration and the engine's reports (messages 4, 5 and 6).
 */
#ifndef LOCATION_DRENGINE_A6DOF_A6DOF_ENGINE_H
#define LOCATION_DRENGINE_A6DOF_A6DOF_ENGINE_H

#include <stdint.h>

#include "location/drengine/a6dof/a6dof_b2s.h"
#include "location/drengine/a6dof/a6dof_detect.h"
#include "location/drengine/a6dof/a6dof_filter.h"
#include "location/drengine/a6dof/a6dof_mech.h"
#include "location/drengine/a6dof/a6dof_sensors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Navigation-filter states. */
enum {
    A6DOF_NF_STATE_PREROTATION = 0,
    A6DOF_NF_STATE_B2S_RP = 1,
    A6DOF_NF_STATE_B2S_YAW = 2,
    A6DOF_NF_STATE_NAV_INIT = 3,
    A6DOF_NF_STATE_NAVIGATING = 4
};

/* GNSS fix taken from the navigation library (88 bytes). */
typedef struct A6DOF_gnss_fix_t {
    uint8_t sats;
    uint16_t flags;    /* 0x01 time, 0x02 Kalman time, 0x04 position, 0x08 speed, 0x10 course,
                          0x20 speed change, 0x40 course change */
    float vel[3];      /* NED, m/s */
    double tow;
    double propInterval;
    uint16_t week;
    double lat, lon, height;
    float course, courseChange, climb, speed, speedChange;
} A6DOF_gnss_fix_t;

/* One channel prepared for the filter (64 bytes). */
typedef struct A6DOF_gnss_chan_t {
    uint8_t svId;
    uint8_t qualityClass;
    uint8_t useDr;
    uint8_t usePr;
    float prVar;
    float drVar;
    uint8_t rsv12[4];
    double prResid;
    float drResid;
    float los[3];      /* NED, receiver to satellite */
    double sinElev;
    float cno;
    float cnoStd;
    uint16_t trackTime;
    uint8_t status;
    uint8_t rsv59[5];
} A6DOF_gnss_chan_t;

/* Published navigation state (112 bytes). */
typedef struct A6DOF_NavState_t {
    uint8_t valid;
    uint8_t prUsed;
    int16_t week;
    double tow;
    double lat, lon;   /* degrees */
    float height;
    float hSigma, vSigma;
    float speed;       /* negative while reversing */
    float hVelSigma;
    float course, courseSigma;
    float vel[3];
    float roll, pitch, heading;
    float attVar[3];
    double clockBias;  /* m */
    float clockDrift;  /* m/s */
} A6DOF_NavState_t;

/* The engine's records. */
extern A6DOF_nav_filt_t A6DOF_nav_filt;
extern A6DOF_nav_mech_t A6DOF_nav_mech;
extern A6DOF_nav_mech_t A6DOF_nav_mech_For_10Hz;
extern A6DOF_sensors_t A6DOF_sensors;
extern A6DOF_sensors_t A6DOF_sensors_For_10Hz;
extern A6DOF_sensor1s_t A6DOF_sensor1s;
extern A6DOF_b2s_filt_t A6DOF_b2s_filt;
extern A6DOF_gsf_filt_t A6DOF_gsf_filt;
extern A6DOF_osf_filt_t A6DOF_osf_filt;
extern A6DOF_asf_filt_t A6DOF_asf_filt;
extern A6DOF_stationary_detect_t A6DOF_stationary_detect;
extern A6DOF_gnss_loss_filt_t A6DOF_gnss_loss_filt;
extern A6DOF_gnss_fix_t A6DOF_gnss_fix;
extern A6DOF_gnss_chan_t A6DOF_gnss_chan[32];
extern A6DOF_geo_params_t A6DOF_geo_params;
extern A6DOF_controls_t A6DOF_controls;
extern A6DOF_NavState_t A6DOF_NavState;
extern uint8_t A6DOF_FirstMechDone;
extern int16_t A6DOF_detect_and_recover_counter;

/* Tasks. */
void A6DOF_InitTask(void);
void A6DOF_Data_Init(void);
void A6DOF_Mech_Task(void);
void A6DOF_Nav_Task(void);
void A6DOF_NF_Get_Time(void);
void A6DOF_Detect_and_Recover(void);
uint8_t A6DOF_Quality_Figure(void);
/* Request interface. */
int32_t A6DOF_SetInit(void);
int32_t A6DOF_SetDefault(void);
int32_t A6DOF_SetNavControls(const uint32_t rec[2]);
int32_t A6DOF_SetUserB2S(const uint8_t rec[16]);
int32_t A6DOF_SetNvmInit(const uint8_t rec[168]);
void A6DOF_Interface_Handler(void);
/* The calibration the sample conversion applies, from the filters. */
void A6DOF_Current_SensorCal(A6DOF_SensorCal_t *cal);

/* GNSS loading. */
void A6DOF_Gnss_Fix_Init(A6DOF_gnss_fix_t *fix);
void A6DOF_Gnss_Chan_Init(A6DOF_gnss_chan_t *chan);
void A6DOF_Gnss_Load_Fix(A6DOF_gnss_fix_t *fix);
void A6DOF_Gnss_Load_Meas(const A6DOF_gnss_loss_filt_t *loss, const A6DOF_geo_params_t *geo,
                          const A6DOF_gnss_fix_t *fix, A6DOF_nav_filt_t *nf, A6DOF_gnss_chan_t *chan,
                          const A6DOF_nav_mech_t *mech);
void A6DOF_Get_Best_Cluster(const double *values, const uint8_t *classes, int32_t n, uint8_t *start, double *mean,
                            double *variance);
int32_t A6DOF_SV_Add_Back(A6DOF_gnss_chan_t *chan, A6DOF_nav_filt_t *nf, int32_t pseudorange, uint8_t rejected[32],
                          float offset, uint8_t *rejectedCount, const float gates[32]);
/* How far the pseudoranges of the channels the loader takes miss a position
 * (latitude, longitude in rad, height in m): with the receiver clock as the
 * median of the ranges' offsets, the sum of the squared misses in m^2, each
 * capped at 10 m.  Returns the number of ranges. */
int32_t A6DOF_Gnss_Range_Misfit(const double pos[3], float *misfit);
/* The horizontal velocity (north, east, m/s) the Dopplers of the channels
 * the loader takes give at a position (latitude, longitude in rad, height
 * in m) on their own: a least-squares fit of the velocity on the ground
 * (no vertical speed) and one clock drift, with the root mean square of the
 * Dopplers' misses in *rms and the horizontal velocity's sigma per sigma of
 * one Doppler in *hdop.  Returns the number of Dopplers, 0 when fewer than
 * four are there or the fit is singular. */
int32_t A6DOF_Gnss_Doppler_Velocity(const double pos[3], float velNe[2], float *rms, float *hdop);
/* The pseudoranges the filter used, against a position and receiver clock
 * bias (m): the lower bound on the position's horizontal error that their
 * own weighted least-squares fit gives (NL_RangeFitHorizBound, one clock),
 * 0 when they cannot judge it.  Returns the number of ranges. */
int32_t A6DOF_Gnss_Used_Range_Bound(const double pos[3], double clockBias, const A6DOF_geo_params_t *geo,
                                    const A6DOF_gnss_chan_t *chan, float *bound);
/* Channels using either measurement, strongest first, steadier signals
 * ahead of noisy ones, fully tracked ones first; `count` gets their number. */
void A6DOF_Order_GNSS_Meas(const A6DOF_nav_filt_t *nf, const A6DOF_gnss_chan_t *chan, int16_t *count,
                           int16_t list[32]);
void A6DOF_Adjust_Clock_Bias(A6DOF_nav_filt_t *nf);
void A6DOF_Adjust_Clock_Drift(A6DOF_nav_filt_t *nf);
/* The fix as the detectors and scale-factor filters read it. */
void A6DOF_Fix_Motion(const A6DOF_gnss_fix_t *fix, A6DOF_FixMotion_t *out);
/* Prepared channels in the filter's measurement form; returns the count. */
int32_t A6DOF_Filter_Channels(const A6DOF_gnss_chan_t *chan, A6DOF_FiltChan_t out[32]);

/* 10 Hz path. */
void A6DOF_Init_10Hz_Mech_Task(void);
void A6DOF_Mech_10Hz_Task(const uint8_t task[32]);
void A6DOF_Mech_10Hz(const A6DOF_sensors_t *s, const A6DOF_geo_params_t *geo, A6DOF_nav_mech_t *mech);
void A6DOF_Output_10Hz(void);
void A6DOF_Latch1HzFix(void);
void A6DOF_get1HzFix(uint8_t out96[96], uint8_t out136[136]);
void A6DOF_get10HzMsg41(uint8_t out[96]);
void A6DOF_get10HzMsg67_1(uint8_t out[136]);
void A6DOF_get10hzBodyDynamics(uint8_t out[28]);
void A6DOF_GetCur10Hz_LatLonCog(int32_t *lat, int32_t *lon, uint16_t *cog);
int32_t A6DOF_Is10HzNavActive(void);
void A6DOF_Set10HzDataTimetag(uint32_t t);
uint32_t A6DOF_Update10HzTow(void);
void A6DOF_BodyDynamics_10HZ(const A6DOF_nav_mech_t *mech);
/* Marks a new 1 Hz solution for the 10 Hz path (set by each filter update). */
void A6DOF_Set10HzState(int32_t state);
/* 1 when the last navigation task moved the fused position by more than
 * 10 m (a fix back after an outage) */
int32_t A6DOF_Nav_Jumped(void);
/* The 10 Hz path takes the 1 Hz solution over at once, without blending,
 * when both stand at the same sample; the output records are refreshed.
 * Returns 1 when taken over. */
int32_t A6DOF_TakeOver_1Hz_Now(void);
int32_t A6DOF_Get10HzState(void);

/* Calibration record and reports. */
void A6DOF_Load_Nvm(const uint8_t rec[168]);
void A6DOF_Post_Nvm(const float diag[A6DOF_NSTATES]);
void A6DOF_Post_Nav(const float diag[A6DOF_NSTATES]);
int32_t A6DOF_SetNavState(const A6DOF_NavState_t *rec);
int32_t A6DOF_GetNavState(A6DOF_NavState_t *out);
uint8_t A6DOF_GetNavValid(void);
int32_t A6DOF_GetDrNavState(uint8_t out[136]);
int32_t A6DOF_GetGnssOdoInfo(uint8_t out[64]);
int32_t A6DOF_GetGnssChanInfo(uint8_t out[376]);
void A6DOF_GetNavSVList(int16_t out[32]);
/* The covariance diagonal of the last navigation task. */
const float *A6DOF_GetDiag(void);

#ifdef __cplusplus
}
static_assert(sizeof(A6DOF_gnss_fix_t) == 88, "GNSS fix layout");
static_assert(sizeof(A6DOF_gnss_chan_t) == 64, "prepared channel layout");
static_assert(sizeof(A6DOF_NavState_t) == 112, "published navigation state layout");
#endif

#endif
