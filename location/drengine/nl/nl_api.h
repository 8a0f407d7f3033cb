/*
 * Exported accessors and solvers of the navigation library: state and
 * control-block getters, setters, the output projection, the 95 % error
 * figures and the standalone least-squares entry.
 */
#ifndef LOCATION_DRENGINE_NL_NL_API_H
#define LOCATION_DRENGINE_NL_NL_API_H

#include <stdint.h>

#include "location/drengine/nl/nl_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* State getters: 5 done, 4 not available, 0 not initialised. */
int32_t NL_GetCurrentNAVMode_NL3(int32_t *mode);
int32_t NL_GetPosMode(void);
int32_t NL_GetNavECEFPosition_NL3(double pos[3]);
int32_t NL_GetNAVLTPPosition_NL3(double lla[3]);
int32_t NL_GetNAVECEFVelocity_NL3(double vel[3]);
int32_t NL_GetNAVLTPVelocity_NL3(double vel[3]);
int32_t NL_GetNAVClockBias_NL3(double *bias);
int32_t NL_GetNAVClockDrift_NL3(double *drift);
int32_t NL_GetNAVNumSVUsed_NL3(uint16_t *n);
int32_t NL_GetNAVDops_NL3(float dops[5]);
int32_t NL_GetNAVExpPosErr_NL3(float err[3]);
int32_t NL_GetNAVFixValidated_NL3(uint16_t *v);
int32_t NL_GetNAVSVList_NL3(int16_t ids[32]);
int32_t NL_GetNavGPSTime_NL3(double *tow);
int32_t NL_GetNAVGPSWeek_NL3(int16_t *week);

int32_t NL_GetNavStatus(void);
int32_t NL_GetNAVVelValid_NL3(int16_t *v);
int32_t NL_GetNAVClock_NL3(double clk[3]);
int32_t NL_GetNAVClockWithValidity_NL3(double clk[3]);
int32_t NL_GetTimeVariance(void);
int32_t NL_GetDriftVariance(void);
int32_t NL_GetNAVFixAge_NL3(int32_t *age);
int32_t NL_GetNAVFixAge(void);
int32_t NL_GetNAVFixCount_NL3(uint16_t *n);
int32_t NL_GetNAVVelError_NL3(float *e);
int32_t NL_GetNAVNumSVUsedForVel_NL3(uint16_t *n);
int32_t NL_GetNAVAltAidingUsed_NL3(uint16_t *v);
int32_t NL_GetNAVDGPSCode_NL3(uint16_t *v);
void NL_GetDirectionCosineMatrix(double m[9]);
double NL_GetDistanceTravelled(void);
int32_t NL_GetMeasResidual_NL3(int32_t index, uint8_t *id, double *tow, uint8_t *used, int32_t *resid, uint8_t *usedDr,
                               int32_t *rateResid);
int32_t NL_GetNAVSVWeight_NL3(int32_t w[32]);
uint8_t NL_PassInternalQoS(void);
int32_t NL_GetAltMode_NL3(int32_t *v);
int32_t NL_GetNavElevMask_NL3(int16_t *v);
int32_t NL_GetDegradedMode(void);
int32_t NL_GetNavControlBlock_NL3(NL_Control_t *out);

/* Setters: 5 accepted, 4 refused. */
int32_t NL_SetNavBDSPowerMask_NL3(uint8_t v);
int32_t NL_SetNavGeoPowerMask_NL3(uint8_t v);
int32_t NL_SetNavGloPowerMask_NL3(uint8_t v);
int32_t NL_SetStaticNavMode_NL3(int32_t v);
int32_t NL_SetDegradedMode_NL3(int32_t v);
int32_t NL_SetAltSource_NL3(int32_t v);
int32_t NL_SetDegradedTimeout_NL3(int32_t v);
int32_t NL_SetDeadReckonTimeout_NL3(int32_t v);
int32_t NL_SetAltInput_NL3(int32_t metres);
int32_t NL_SetMaxAltitude_NL3(float v);
int32_t NL_SetMinAltitude_NL3(float v);
int32_t NL_SetDRMeasMode(int32_t v);
int32_t NL_SetHeadingSmoothMode(int32_t v);
int32_t NL_SetHeadingPinningMode(int32_t v);
int32_t NL_SetVelocityFilteringMode(int32_t v);
int32_t NL_GetHeadingSmoothMode(void);
int32_t NL_GetDRMeasMode(void);
int32_t NL_GetHeadingPinningMode(void);
int32_t NL_GetVelocityFilteringMode(void);
int32_t NL_SetNavPowerMask_NL3(uint8_t mask);
int32_t NL_SetNavElevMask_NL3(int32_t tenthDeg);
int32_t NL_SetMaxSpeed_NL3(float v);
int32_t NL_SetCommandedNavMode_NL3(int32_t mode);
int32_t NL_SetAltMode_NL3(int32_t mode);
int32_t NL_SetDGPSMode_NL3(int32_t mode);
int32_t NL_SetEnable3SVLSQ_NL3(uint8_t v);
int32_t NL_SetTrackSmoothMode_NL3(int32_t v);

/* Further state getters (5 done, 0 not initialised). */
int16_t NL_GetNavStatus16(void);
int32_t NL_GetSmoothedHeading(float *heading);
int32_t NL_GetNAVPosHeading(float *heading);
int32_t NL_IF_Heading_Instant_Get(float *heading);
int32_t NL_GetAcqClk(int32_t clk[2]);
int32_t NL_GetTimeSource_NL3(uint32_t *v);
int32_t NL_GetClockDriftSource_NL3(uint32_t *v);
int32_t NL_GetPosSrc_NL3(uint32_t *v);

/* Plain forms: the value itself (0 before initialisation); array outputs
 * return 0, or -1. */
int32_t NL_GetCurrentNAVMode(void);
uint16_t NL_GetNAVFixValidated(void);
int32_t NL_GetNavECEFPosition(double pos[3]);
int32_t NL_GetNAVLTPPosition(double lla[3]);
int32_t NL_GetNAVECEFVelocity(double vel[3]);
int32_t NL_GetNAVLTPVelocity(double vel[3]);
double NL_GetNAVClockDrift(void);
uint16_t NL_GetNAVFixCount(void);
double NL_GetNavGPSTime(void);
uint16_t NL_GetNAVNumSVUsed(void);
uint16_t NL_GetNAVNumSVUsedForVel(void);
uint16_t NL_GetNAVAltAidingUsed(void);
uint16_t NL_GetNAVDGPSCode(void);
int32_t NL_GetNAVDops(float dops[5]);
int32_t NL_GetNAVExpPosErr(float err[3]);
int32_t NL_GetNAVSVList(int16_t ids[32]);
void NL_GetNavControlBlock(NL_Control_t *out);

/* Control-block getters: 5, or 0 before initialisation. */
int32_t NL_GetAltSource_NL3(int32_t *v);
int32_t NL_GetEnable3SVLSQ_NL3(uint8_t *v);
int32_t NL_GetNavPowerMask_NL3(uint8_t *v);
int32_t NL_GetNavBDSPowerMask_NL3(uint8_t *v);
int32_t NL_GetNavGeoPowerMask_NL3(uint8_t *v);
int32_t NL_GetNavGloPowerMask_NL3(uint8_t *v);
int32_t NL_GetStaticNavMode_NL3(int32_t *v);
int32_t NL_GetTrackSmoothMode_NL3(int32_t *v);
int32_t NL_GetDegradedMode_NL3(int32_t *v);
int32_t NL_GetDegradedTimeout_NL3(int32_t *v);
int32_t NL_GetDeadReckonTimeout_NL3(int32_t *v);
int32_t NL_GetAltInput_NL3(int16_t *v);
int32_t NL_GetDGPSMode_NL3(int32_t *v);
int32_t NL_GetMaxAltitude_NL3(float *v);
int32_t NL_GetMinAltitude_NL3(float *v);
int32_t NL_GetMaxSpeed_NL3(float *v);
uint8_t NL_GetEnable3SVLSQ(void);
uint8_t NL_GetNavPowerMask(void);
int32_t NL_GetStaticNavMode(void);
int32_t NL_GetTrackSmoothMode(void);
int32_t NL_GetDegradedTimeout(void);
int32_t NL_GetDeadReckonTimeout(void);
int32_t NL_GetAltInput(void);
int32_t NL_GetAltMode(void);
int32_t NL_GetAltSource(void);
int32_t NL_GetDGPSMode(void);
int16_t NL_GetNavElevMask(void);

/* Plain setters: 0 accepted, -1 refused, or the value stored where any
 * value is accepted; NL_SetNavElevMask returns the mask held afterwards. */
int32_t NL_SetEnable3SVLSQ(uint8_t v);
int32_t NL_SetNavPowerMask(uint8_t v);
int32_t NL_SetTrackSmoothMode(int32_t v);
int32_t NL_SetAltMode(int32_t v);
int32_t NL_SetCommandedNavMode(int32_t v);
int32_t NL_SetStaticNavMode(int32_t v);
int32_t NL_SetDegradedMode(int32_t v);
int32_t NL_SetAltSource(int32_t v);
int32_t NL_SetDegradedTimeout(int32_t v);
int32_t NL_SetDeadReckonTimeout(int32_t v);
int32_t NL_SetAltInput(int32_t metres);
int32_t NL_SetDGPSMode(int32_t v);
int32_t NL_SetNavElevMask(int32_t tenthDeg);
int32_t NL_SetMaxSpeed(float v);
int32_t NL_SetMaxAltitude(float v);
int32_t NL_SetMinAltitude(float v);

/* Channel and status accessors. */
void NL_SetTrackerLoop(uint32_t v);
uint32_t NL_GetTrackerLoopType(void);
int32_t NL_Xfer_NavChan_Meas(int32_t index, NL_NavChan_t *out);
int32_t NL_GetChannelMeas_NL3(int32_t index, NL_NavChan_t *out);
int32_t NL_GetChannelMeas(int32_t index, NL_NavChan_t *out);
int32_t NL_GetIonoNeedsChange_NL3(int16_t *v);
void NL_saveOldMeasTimeInfo(int32_t acqClkLsw, uint32_t timeLow, uint32_t timeHigh, uint8_t tpMode);
int32_t NL_LastAcqClkLsw(void);
int64_t NL_LastMeasTime(void);
uint8_t NL_LastTPmode(void);
void NL_Update_GPStime(const NL_SysTime_t *sys, NL_NavState_t *st);
void NL_Util_Clock_Jump_Get(int32_t out[2]);

/* Pseudorange change against the Doppler over the epoch: channels that
 * disagree are removed in least-squares mode, else marked suspect; returns
 * the number found. */
int32_t NL_PR_DR_ConsistencyCheck(int32_t flag, NL_NavChan_t *ch, const NL_NavState_t *st);

/* Output fix for an offset from the last epoch (NL_IF_Output). */
typedef struct NL_OutputFix_t {
    double tow;
    double ecef[3];
    double lla[3];
    float velEcef[3];
    float velNed[3];
    float heading;
    float horizUnc;
    float vertUnc;
    float velUnc;
    double accNed[3];
    float offset;
    int32_t status;
    int32_t method;
    float distance;
    int32_t reserved;
} NL_OutputFix_t;
int32_t NL_IF_Output(float offset, NL_OutputFix_t *out);
int32_t NL_IF_Output_InPlace(float offset);
int32_t NL_IF_Output_InPlace_Checked(float offset, int32_t flag);
/* Position (filter states 2-4) and velocity (5-7) covariance blocks, packed
 * upper triangles; 5, or 4 without filter internals. */
int32_t NL_IF_Util_Cov_Matrix_Get(float pos[6], float vel[6], int32_t scaled);
int32_t NL_IF_Util_TP_Exit(void);
/* Navigation summary for a sensor consumer. */
typedef struct NL_MEMS_NavData_t {
    uint16_t week;
    double tow;
    double velNed[3];
    float kalmanAge;
    float heading;
    float headingVar;
    float horizUnc;
    uint16_t lowRateTick;
    int32_t navMode;
    float residual;
} NL_MEMS_NavData_t;
float NL_IF_MEMS_Nav_Data_Get(NL_MEMS_NavData_t *out);
const NL_NavState_t *NL_Util__Output_NavState_Get(void);
int32_t NL_Util_Hermitian_F(const float p1[3], const float vel0[3], const float vel1[3], float t, float span,
                            float pos[3], float vel[3]);
void NL_Util_Hermitian_Arc_F(const float vel0[3], const float vel1[3], float t, float out[3]);

float NL_QoS_Get_QoS_Horizontal_95(void);
float NL_QoS_Get_QoS_Vertical_95(void);
int32_t NL_QoS_Does_QoS_Pass_Horizontal_95(float limit);
int32_t NL_QoS_Does_QoS_Pass_Vertical_95(float limit);
uint32_t NL_QoS_Get_Internal_Flags(void);
int32_t NL_QoS_Reject_Fix_Due_To_Proximity(float limit, const NL_NavState_t *st);
int32_t NL_QoS_Pass_Internal_QoS_For_PTF(void);
int32_t NL_QoS_External(int32_t mode);

/* Error ellipses of the position and the velocity, scaled by k (0..10):
 * 5 valid, 4 invalid or k too large, 0 before initialisation. */
typedef struct NL_ErrorEllipse_t {
    int16_t week;
    double tow;
    double lat, lon, alt;     /* rad, rad, m */
    float semiMajorScaled;    /* x k x magnification factor (Kalman) */
    float semiMajor;          /* x k */
    float semiMinorScaled;    /* x k x magnification factor (Kalman) */
    float orientation;        /* rad */
    float vertical;           /* vertical uncertainty x k */
    int32_t posInitType;
    uint8_t valid;
} NL_ErrorEllipse_t;
typedef struct NL_VelErrorEllipse_t {
    int16_t week;
    double tow;
    double velNed[3];
    float semiMajor, semiMinor; /* x k */
    float orientation;          /* rad */
    float vertical;             /* vertical velocity sigma x k */
    int32_t velValid;
    uint8_t valid;
} NL_VelErrorEllipse_t;
int32_t NL_GetErrorEllipse_NL3(float k, NL_ErrorEllipse_t *out);
int32_t NL_GetVelErrorEllipse(float k, NL_VelErrorEllipse_t *out);
/* 1 when the working fix may be kept as a backup position. */
int32_t NL_SaveValidatedBackupPos(void);
/* Weighted pseudorange noise level of the channels in use (m): 5, or 4
 * with no channel in use. */
int32_t NL_Get_Weighted_Noise_Level(const NL_NavChan_t *ch, const NL_AidInfo_t *aid, const zdr_svState_t *sv,
                                    double *out);

/* Coarse-time fix from sub-millisecond arrival times (auxiliary records). */
int32_t NL_LSQ_Lannelongue(const NL_AidInfo_t *seed, NL_NavState_t *st, NL_NavChan_t *ch, const zdr_svState_t *sv,
                           NL_LSQResult_t *res);
int32_t NL_IsLannelongueFix(int32_t source);

int32_t NL_ApplyExtAidInfo(double lat, double lon, double alt, float hAcc, float vAcc, double tow);

/* Standalone least-squares positioning over caller records. */
#pragma pack(push, 1)
typedef struct NL_RE_Meas_t {
    uint8_t svNum;       /* 1..32, 0 empty */
    uint8_t flags;       /* 0x01, 0x04, 0x08, 0x20 required */
    uint8_t quality;     /* > 7; C/N0 in dB-Hz */
    uint8_t rsv;
    float rangeRate;     /* m/s */
    double pseudorange;  /* m */
} NL_RE_Meas_t;
typedef struct NL_RE_Sat_t {
    double pos[3];
    double vel[3];
    double clockBias;
    double clockDrift;
    float var1, var2;
    float rangeCorr;
    uint8_t constellation; /* 1 GPS, 2/4, 5/6, 7 */
    uint8_t svNum;
    uint8_t rsv[2];
} NL_RE_Sat_t;
#pragma pack(pop)
typedef struct NL_RE_Result_t {
    double tow;
    double pos[3];
    double velEcef[3];
    double lat, lon, alt;
    double velNed[3];
    double rot[9];
    double clockOffset;
    double clockDrift;
    uint8_t numPos, numVel;
    uint8_t flags;
    uint32_t usedMask;
    int32_t status;
    float gdop, pdop, hdop, vdop, tdop;
    float err3d, errH;
    float velErr;
    float heading;
} NL_RE_Result_t;
/* Per-slot work entry of the standalone solution (zeroed by the entry). */
typedef struct NL_RE_Work_t {
    uint8_t used, used2;
    uint8_t reject;      /* 0x01 not usable, 0x02 system excluded, 0x08 outlier, 0x10 velocity outlier */
    uint8_t usedPos, usedVel;
    double pr, rr;       /* pseudorange (m), range rate (m/s) */
    double resid, vresid;
    float tropo;
    double los[3];
    double weight;
    double predRR;       /* -(LOS . satellite velocity) */
    double range;        /* geometric range, Earth rotation included */
    double sinElev;
} NL_RE_Work_t;
typedef struct NL_RE_SatSol_t {
    double pos[3], vel[3], clock, corr;
} NL_RE_SatSol_t;
void NL_RE_LSQ_Positioning(double t, double t0, const NL_RE_Meas_t meas[32], const NL_RE_Sat_t sats[32],
                           NL_RE_Result_t *result, int32_t threshold);
/* Position algorithm: 0 or a status (4, 8, 16, 32, 128, 256, 0x100000). */
int32_t NL_RE_LSQ_Algorithm(double t, double t0, const NL_RE_Meas_t meas[32], NL_RE_Work_t w[32],
                            const NL_RE_Sat_t sats[32], int32_t threshold, NL_RE_Result_t *res);
/* Three-satellite rule (two starts, Doppler double differences): 0 or 0x2000. */
int32_t NL_RE_3SV_Algorithm(int32_t status, int32_t threshold, double t, double t0, const NL_RE_Meas_t meas[32],
                            NL_RE_Work_t w[32], const NL_RE_Sat_t sats[32], NL_RE_Result_t *res);
void NL_RE_LSQ_Est_Vel_Drift(const NL_RE_Meas_t *meas, NL_RE_Work_t *w, NL_RE_Result_t *res);
/* Satellite position and clock of the listed slots at t (dt folded into the half week). */
void NL_RE_Get_SatPVT(double t, double t0, int32_t count, const uint8_t slots[], NL_RE_SatSol_t *out,
                      const NL_RE_Sat_t *sats);
void NL_RE_Get_PR0_Los_Elev_Tropo(NL_RE_Work_t *w, const NL_RE_SatSol_t *s, const double pos[3], int32_t unused,
                                  double alt, double *range, const double down[3]);
/* DOPs of the used slots (altitude row when flag 0x20); 0 and all 50 on failure. */
int32_t NL_RE_ComputeDops(NL_RE_Result_t *res, const NL_RE_Work_t *w);
/* Horizontal and 3-D errors from the packed (X, Y, Z, clock) covariance scaled by k. */
void NL_RE_Calc_Covariance(double k, NL_RE_Result_t *res, const float p[10]);
/* |o1 - o2| + |o2 - o3| of the observations range rate + predicted range
 * rate; out (may be null) gets the two terms. */
float NL_RE_Get_Dplr_Double_Diff_Sum_3SV(const NL_RE_Work_t *w, const int32_t idx[3], float out[2]);

#ifdef __cplusplus
}
static_assert(sizeof(NL_RE_Meas_t) == 16, "standalone measurement layout");
static_assert(sizeof(NL_RE_Sat_t) == 80, "standalone satellite layout");
#endif

#endif
