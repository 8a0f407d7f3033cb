/*
 * Functions the navigation library's modules call in one another.  The
 * exported accessors of the library are in nl_api.h.
 */
#ifndef LOCATION_DRENGINE_NL_NL_INTERNAL_H
#define LOCATION_DRENGINE_NL_NL_INTERNAL_H

#include <math.h>

#include "location/drengine/nl/nl_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Identifier classes. */
static inline int NL_IsGps(int id) { return id >= 1 && id <= 32; }
static inline int NL_IsGlo(int id) { return id >= 65 && id <= 96; }
static inline int NL_IsSbas(int id) { return id >= 120 && id <= 138; }
static inline int NL_IsBds(int id) { return (id >= 38 && id <= 64) || (id >= 150 && id <= 159); }
static inline int NL_IsGal(int id) { return id >= 205 && id <= 254; }
static inline int NL_IsQzss(int id) { return id >= 193 && id <= 197; }
static inline int NL_FrameSync(const NL_NavChan_t *c) { return (c->status & 0x0D) == 0x0D; }
static inline double NL_WrapWeek(double dt) {
    if (dt < -NL_HALF_WEEK_S) dt += NL_WEEK_S;
    else if (dt >= NL_HALF_WEEK_S) dt -= NL_WEEK_S;
    return dt;
}

/* Speed band (one sigma) about a reference speed of a car whose speed
 * nothing has measured for the given seconds: 1 m/s, widening by 0.05 m/s
 * each second (what a car plausibly gains or loses on average), up to the
 * larger of 3 m/s and 30 % of the reference. */
static inline float NL_UnmeasuredSpeedBand(float seconds, float refSpeed) {
    return fminf(1.0f + 0.05f * seconds, fmaxf(3.0f, 0.3f * refSpeed));
}

/* State and initialisation */
int32_t Nav_Open(int32_t flag);
int32_t Nav_Close(void);
void NL_DataInit(void);
void NL_DataClose(void);
void NL_SetROMDefaultControl(NL_Control_t *c);
void NL_SetNavStateROMDefault(NL_NavState_t *st);
/* a state that no longer holds a fix: not validated, no Kalman start, no
 * velocity; its position and uncertainty stay */
void NL_DropFixAndVelocity(NL_NavState_t *st);
int32_t NL_SetControl(const NL_Control_t *c);
void NL_InvokeSDK(void);
typedef struct { double pos[3]; int32_t type; } NL_InitPos_t;
typedef struct { double tow; int16_t week; int32_t type; } NL_InitTime_t;
typedef struct { double drift; int32_t type; } NL_InitClock_t;
void NL_Init(NL_Control_t *control, const NL_InitPos_t *pos, const NL_InitTime_t *time, const NL_InitClock_t *clk);
int32_t NL_AuxInit(const uint8_t aux[36], const NL_Control_t *control);
void NAVSetInitDataStruct(const int32_t src[3], const uint8_t body[40]);
/* 1 when a stored ECEF position is finite and near the Earth's surface */
int32_t NL_PlausibleStoredPosition(const double ecef[3]);
/* largest clock drift a stored record may carry, s/s (100 ppm) */
#define NL_MAX_STORED_DRIFT 1.0e-4
void NAVGetInitDataStruct(int32_t src[3], uint8_t body[40]);
void NAVSetInitData(void);
void NL_SetAuxInitInfoData(const uint8_t aux[36]);
int32_t NL_GetAuxInitInfoData(uint8_t *aux);
int32_t NL_AuxInitInfoPresent(void);
int32_t NL_DGPS_ProvideCorrections(zdr_dgpsCorr_t *slot, double tow);
double NL_GetDefaultClockOffset(void);
double NL_GetAcqClkPerSec(void);
double NL_CheckDiffAcqClockRollOver(double v);
void NL_GetClockJump(int32_t out[2]);
void NL_ClearMeasTimeInfo(void);
int16_t NL_GetDefaultWeekNumber(void);

/* Aiding altitude */
void NL_ClearAidingAltitude(void);
void NL_SetAidingAltitude(float altitude, float variance, float tow, uint32_t source);
float NL_GetAidingAltitude(float tow, float *variance, float *age);
uint32_t NL_GetAidingAltSource(void);
int32_t NL_UseRefAltAidingMode(double tow, double lat, double lon);
void ClearSVMaskForPrnsEditedForMsError(void);
uint32_t SetPrnEditedForMSerror(int32_t prn);
int32_t NL_WasPrnEditedForMSerror(int32_t prn);
double NL_GetUserTime(const NL_NavChan_t *chan);
void NL_InitSineOfElevationAzimuth(NL_NavChan_t *chan);
/* Channels with the pseudorange in use and a differential correction whose
 * satellite has extended ephemeris. */
uint8_t NL_CountNumEE_DGPS(const NL_NavChan_t *chan, const zdr_svState_t *svStates);
void NL_FillLastChanData(void);

/* Least squares */
void NL_ClearSavedAidInfo(void);
void NL_InitSavedAidInfo(const NL_NavState_t *st);
NL_AidInfo_t *NL_GetSavedAidInfoPtr(void);
void NL_SetSavedAidInfo(const NL_AidInfo_t *rec);
void NL_GetSavedAidInfo(NL_AidInfo_t *out);
int32_t NL_LSQ_Core(const NL_Control_t *ctl, NL_AidInfo_t *seed, NL_NavState_t *st, NL_NavChan_t *ch,
                    zdr_svState_t *sv, NL_LSQResult_t *res);
void NL_Get_SatPVT(int16_t week, double tow, int32_t count, const int16_t *list, NL_SatPVT_t *out,
                   const zdr_svState_t *sv, const NL_NavChan_t *ch);
float NL_Get_PR_RMS_Error(uint32_t cno);
void NL_CheckAndUpdatWeekRollOver(double *tow, int16_t *week);
void NL_Calc_Covariance(double scale, NL_NavState_t *st, const float p[10]);
void NL_Get_Valid_Chl_Sat(const NL_NavChan_t *ch, int16_t list[32], uint8_t ids[32], int32_t *count);
void NL_Store_NavState_Info(NL_NavState_t *st, const NL_AidInfo_t *seed, double tow, int16_t week, const double pos[3]);
void NL_Store_NavState_Used_Vars(NL_NavState_t *st, const NL_NavChan_t *ch, const zdr_svState_t *sv);
void NL_Calc_Doppler_Est(NL_NavChan_t *ch, const NL_SatPVT_t *sat, const int16_t *list, int32_t count);
int32_t NL_PreLSQCheck_PosTime(const NL_AidInfo_t *seed);
int32_t NL_LSQ_4SV(int32_t status, const NL_NavChan_t *ch);
void NL_4SVLSQ_Prescreen(NL_NavState_t *st, NL_NavChan_t *ch);
float NL_Get_Dplr_Double_Diff_Sum_3SV(const NL_NavChan_t *ch, const int32_t idx[3]);
float NL_Compute_Residual_LSQCore(const NL_NavChan_t *ch, const double corr[4], const double *misc,
                                  const int16_t *list, int32_t count);
double VerticalVar(const float p[10], const NL_NavState_t *st);
int32_t NL_LSQ_RejectOneSvSucceed(NL_NavChan_t *ch, int32_t index, int32_t needed, int32_t available, int32_t *status);
int32_t NL_Count_numEEs(const NL_NavChan_t *ch, const zdr_svState_t *sv, const int16_t *list, int32_t count);
void NL_Compute_PRResidual(NL_NavChan_t *ch, const NL_NavState_t *st, const NL_SatPVT_t *sat, double clockM,
                           int32_t numEEs, int32_t count, const int16_t *list);
/* coarse-time fix: design row (LOS, -range rate, 1) of list position k, and
 * the normal equations of the arrival-time fractions (8 when singular) */
void NL_Get_DesignMatrix_Vector_Lannelongue(double row[5], const NL_NavChan_t *c, const double *rate, int32_t k);
int32_t NL_Get_Misclosure_InvertedDesignMatrix_Lannelongue(const NL_NavChan_t *ch, double tow, const double *arrival,
                                                           const NL_SatPVT_t *sat, const int16_t *list, int32_t count,
                                                           const double *rate, float n[15], float inv[15], double b[5],
                                                           double *misc, int32_t *status);
/* pseudorange weights 1/sigma^2 by C/N0, 10 to 40 dB-Hz */
extern const double wtable[31];
/* as NL_Get_SatPVT, with the signal travel time (pseudorange / c) taken off */
void NL_Get_SatPVT_Lannelongue(int16_t week, double tow, int32_t count, const int16_t *list, NL_SatPVT_t *out,
                               const zdr_svState_t *sv, const NL_NavChan_t *ch);
/* geometry of one channel: LOS, elevation, troposphere and the range with
 * the Earth-rotation correction */
int32_t NL_SatGeometry(const double satPos[3], const double satVel[3], const double pos[3], double alt,
                       const double down[3], double los[3], double *range, double *sinElev, float *tropo);
inline void NL_Get_R0_Los_Elev_Tropo(NL_NavChan_t *c, const NL_SatPVT_t *s, const double pos[3], double alt,
                                     double *range, const double down[3]) {
    float tropo = 0.0f;
    if (NL_SatGeometry(s->pos, s->vel, pos, alt, down, c->los, range, &c->sinElev, &tropo)) c->tropoCorr = tropo;
}
/* the geometry of every listed channel; a seed of type 8 sets the weights to 1 */
void NL_Compute_R0_Los_Elev_Tropo_Weight(const NL_AidInfo_t *seed, NL_NavChan_t *ch, const NL_SatPVT_t *sat,
                                         const double pos[3], double alt, const double down[3], const int16_t *list,
                                         int32_t count);
/* The small steps of every least-squares iteration, defined here so that
 * each solver inlines them. */
/* design row (-LOS, 1) of a channel */
inline void NL_Get_Los_Vector(double row[4], const NL_NavChan_t *ch, int32_t index) {
    row[0] = -ch[index].los[0];
    row[1] = -ch[index].los[1];
    row[2] = -ch[index].los[2];
    row[3] = 1.0;
}
/* packed += weight * row row^T over the first n elements (f32 sums) */
inline void NL_Accum_Design_Matrix(float *packed, const double *row, double weight, int32_t n) {
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i <= j; ++i) packed[j * (j + 1) / 2 + i] += static_cast<float>(weight * row[i] * row[j]);
}
/* out = row^T P row with P packed 4x4 */
inline void NL_Compute_Norm_Res(const double row[4], const float p[10], double *out) {
    double q = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) q += row[i] * p[i < j ? j * (j + 1) / 2 + i : i * (i + 1) / 2 + j] * row[j];
    *out = q;
}
/* corrections = packed inverse times the misclosure vector */
inline void NL_Compute_LSQCorrections_4by4(const float inv[10], const double b[4], double corr[4]) {
    for (int i = 0; i < 4; ++i) {
        double s = 0.0;
        for (int j = 0; j < 4; ++j) s += inv[i < j ? j * (j + 1) / 2 + i : i * (i + 1) / 2 + j] * b[j];
        corr[i] = s;
    }
}
void NL_Compute_LSQCorrections_5by5(const float inv[15], const double b[5], double corr[5]);
void NL_Compute_Rcvr_Corrections(const float inv[10], const float b[4], float corr[4]);
/* position += correction, clock += its fourth element, time of week moved by
 * -clock correction / c with the week roll-over */
void NL_Update_LSQ_State_And_GPSTime(double pos[3], double *clockM, const double corr[4], double *tow, int16_t *week);
/* 9e6 m^2 with fewer than 4 measurements, else 25 x the vertical variance */
double NL_Get_LSQVertVar(int32_t count, const float inv[10], const NL_NavState_t *st);
/* altitude-aiding decision, passes 0 and 1 (a flag at 2 stays) */
void NL_Get_AltAid_Flag(const NL_AidInfo_t *seed, int32_t count, const NL_Control_t *ctl, double vertVar, int32_t *flag,
                        int32_t pass, double tow, double lat, double lon, int32_t minCount);
/* normal equations: pass 0 measurements and misclosure, 1 only the altitude
 * row added to the sums, 2 matrix only; then the inverse (0x0008 in
 * *status and the result when singular) */
int32_t NL_Get_Los_Misclosure_InvertedDesignMatrix(const double down[3], const NL_AidInfo_t *seed, const NL_NavChan_t *ch,
                                                   const int16_t *list, int32_t count, float n[10], float inv[10],
                                                   double b[4], double row[4], int32_t altAid, double alt,
                                                   int32_t *status, int32_t pass);

/* Measurement quality control */
void NL_ComputeChannelPower(NL_NavChan_t *ch);
int32_t NL_Meas_ZR_by_Tracker(int32_t tp, NL_NavChan_t *ch, NL_NavState_t *st);
void NL_Meas_Check_by_TimeTag(NL_NavChan_t *ch);
/* one channel per satellite: the others of a satellite are emptied, keptFor[i]
 * names the channel kept in place of channel i (-1: channel i not emptied) */
void NL_KeepOneChannelPerSatellite(NL_NavChan_t *ch, const NL_Control_t *ctl, int8_t keptFor[NL_MAX_CHAN]);
/* the satellites whose records' ranges disagree: the one the other
 * satellites' ranges agree with is used, or none */
void NL_KeepConsistentRanges(NL_NavChan_t *ch, const zdr_svState_t *sv, const NL_NavState_t *st);
/* forgets every satellite's last range (NL_ClearScreenedEpoch does) */
void NL_ClearLastRanges(void);
void NL_Meas_Check_Repeated_Epoch(NL_NavChan_t *ch, double tow);
void NL_ClearScreenedEpoch(void);
void NL_Meas_ZR_by_Limit(NL_NavChan_t *ch, const zdr_svState_t *sv);
void NL_Meas_Check_by_Eph(NL_NavChan_t *ch, const zdr_svState_t *sv);
void NL_RangeUpdate(const double pos[3], const double *vel, const double down[3], const double north[3],
                    const double east[3], const zdr_svState_t *sv, NL_NavChan_t *c);
void NL_RangeUpdateAll(NL_NavChan_t *ch, const NL_NavState_t *st, const zdr_svState_t *sv);
float NL_ComputeTropo(float altitude, float sinElev);
/* Geometry of one satellite (ECEF position and velocity, m and m/s) seen from
 * `pos` (ECEF, m) at altitude `alt` (m) with local down axis `down`: unit line
 * of sight, range with the Earth-rotation correction, elevation sine and
 * tropospheric delay. Returns 0 and leaves the outputs untouched when the two
 * positions coincide. */
int32_t NL_SatGeometry(const double satPos[3], const double satVel[3], const double pos[3], double alt,
                       const double down[3], double los[3], double *range, double *sinElev, float *tropo);
void NL_Calc_Tropo(NL_NavChan_t *ch, const NL_NavState_t *st);
void NL_Calc_PR_DR_Residual(NL_NavChan_t *ch, const NL_NavState_t *st, const zdr_svState_t *sv);
uint16_t NL_Get_DGPS_Info(const NL_Control_t *ctl, NL_NavChan_t *ch, double tow);
void NL_Decide_SPS_or_DGPS(const NL_Control_t *ctl, NL_NavChan_t *ch, NL_NavState_t *st);
int32_t NL_Dop_Comp_For_SPS_And_DGPS(const NL_NavChan_t *ch);
void NL_Remove_Meas_without_Correction(NL_NavChan_t *ch);
void NL_Calc_DGPS_Weight_Resi(NL_NavChan_t *ch, const NL_NavState_t *st);
uint8_t NL_PowerMaskFor(const NL_Control_t *ctl, int id);
void NL_Meas_ZR_by_Power(const NL_Control_t *ctl, NL_NavChan_t *ch);
void NL_Meas_ZR_by_Power_and_Elev(const NL_Control_t *ctl, NL_NavChan_t *ch);
int32_t NL_Remove_noFrameSync_Meas(NL_NavChan_t *ch, NL_NavState_t *st);
int32_t NL_Remove_noBitSync_Meas(NL_NavChan_t *ch);
int32_t NL_Count_Meas_Heads(NL_NavChan_t *ch, NL_NavState_t *st);
void NL_Order_Meas_And_Remove_Meas_Based_On_Power(const NL_AidInfo_t *seed, NL_NavChan_t *ch, zdr_svState_t *sv);
void NL_Order_Meas_Based_On_Power(NL_NavChan_t *ch, zdr_svState_t *sv);
void NL_Exchange_ChanMeas_And_SatEph(NL_NavChan_t *ch, zdr_svState_t *sv, int32_t index);
extern const double g_ionoDelayStd[16];
void NL_Sort_And_Remove_Meas_Based_On_Power(NL_NavChan_t *ch, zdr_svState_t *sv);
void NL_KF_Arrange_Meas_By_CNo(const NL_NavChan_t *ch, int16_t list[32], int32_t *count, float stepDt);
int32_t NL_NumUsedSatsAboveAvgCno(const NL_NavChan_t *ch, double threshold);
int32_t NL_HowManyTrackedSVsHaveEph(const NL_NavChan_t *ch);
static inline void NL_Invalidate(NL_NavChan_t *c, uint16_t reason) {
    c->prInUse = 0;
    c->dopplerValid = 0;
    c->rejection = (uint16_t)(c->rejection | reason);
}

/* Integrity */
typedef struct NL_RaimCtx_t {
    int32_t phase;
    int32_t rejected;
    int32_t rejectedAtStart;
} NL_RaimCtx_t;
void NL_InitRAIM(void);
int32_t NL_SelectRAIMedit(int32_t count, const int16_t *list, const NL_NavChan_t *ch);
int32_t NL_DblChRAIM_Update(int32_t *phase, int32_t count, const int16_t *list, NL_NavChan_t *ch, int32_t *recompute,
                            int32_t *rejected, int32_t rejectedAtStart, NL_NavState_t *st);
int32_t NL_DblChRAIM_Main(int32_t *phase, NL_NavChan_t *ch, int32_t *rejected, int32_t *next);
void NL_Augment_ChlIdx(const NL_NavChan_t *ch, int16_t *list, int32_t *count, int32_t phase);
void NL_RAIM_ABORT(NL_NavChan_t *ch, int32_t *phase);
int32_t NL_CheckIfAnyRAIM2Exclusions(void);
int32_t NL_DblChRAIM_ApplyMeasWeights(int32_t svId, double tow, float *factor, int32_t mode);
int32_t NL_RAIM_LastSingleCandidate(void);

/* Velocity, odometer */
int32_t NL_LSQ_Est_Vel_Drift(NL_NavState_t *st, NL_NavChan_t *ch, const zdr_svState_t *sv);
void NL_Compute_NavState_VelNED(NL_NavState_t *st);
int32_t NL_Check_DR_Residual(NL_NavChan_t *ch, NL_NavState_t *st, const zdr_svState_t *sv);
/* velocity measurements: used in the position fix, Doppler valid, first
 * tracker quality byte below 40, status bits 0x21; and the corrected ones
 * on extended ephemeris */
void NL_Get_DRValidSVs_And_EESVs(NL_NavChan_t *ch, int16_t list[32], int32_t *count, int32_t *numEEs,
                                 const zdr_svState_t *sv);
/* one velocity measurement k: observation (range rate + predicted range
 * rate + rateCorr), weight 1 / Doppler scale, row (-LOS, 1) into the
 * weighted normal matrix and right-hand side */
void NL_Calc_Vect_T(const NL_NavChan_t *c, double row[4], float nw[10], double obs[32], double b[4], int32_t k,
                    double *wsum, double wk[32], double rateCorr, float dt);
/* flag set when the square root of the trace of the inverse is 10 or more */
void NL_Check_Zero_Aiding(const float nw[10], int32_t *flag);
void NL_Update_NavState_Params(NL_NavState_t *st, NL_NavChan_t *ch, const int16_t *list, const double x[4], int32_t count,
                               const float pw[10]);
void NL_Update_NavState_Vel_Params(NL_NavState_t *st, NL_NavChan_t *ch, const NL_Control_t *ctl, const int16_t *list,
                                   const float pw[10], int32_t count, int32_t *status);
/* Doppler residual obs - row x, stored in the channel */
double NL_Compute_DRResidual(NL_NavChan_t *c, const double row[4], double obs, const double x[4]);
/* list position of the largest |residual / sigma| of at least `scale` with
 * |residual| >= 1 m/s, or -1 */
int32_t NL_Calc_Largest_Residual(const NL_NavChan_t *ch, const int16_t *list, const double *sigma, double scale,
                                 int32_t *index, double *largest, int32_t count);
void NL_Odometer_Init(NL_NavState_t *st);
void NL_Odometer(NL_NavState_t *st, const NL_NavChan_t *ch);

/* Sanity */
void NL_Solution_Sanity_Check(NL_NavState_t *st, NL_NavChan_t *ch, const NL_Control_t *ctl, const zdr_svState_t *sv,
                              const NL_AidInfo_t *seed, NL_LSQResult_t *res, int32_t *status);
void NL_Check_Alt_For_Error(NL_NavState_t *st, int32_t numEE, int32_t numFull, const NL_Control_t *ctl, double alt,
                            const NL_AidInfo_t *seed, int32_t *status);
double NL_Get_Delta_Pos(const double a[3], const double b[3]);

/* Synchronisation */
void NL_Sync_PR_Measurements(const NL_AidInfo_t *seed, NL_NavChan_t *ch, const zdr_svState_t *sv, int16_t *list,
                             int32_t *count, int32_t *fullSync, int32_t *status);

/* Aiding */
int32_t NL_IsAidInfoValid(double tow);
void NL_InitializeNavStateForLSQ(NL_NavChan_t *ch, NL_NavState_t *st, const zdr_svState_t *sv);
void NL_UpdateFromExtAidInfo(double tow);
void NL_SetUpInitalUncertaintiesFromLastValidatedFix(NL_NavState_t *st);
int32_t NL_IsFixCloseEnoughToLastValidatedFix(NL_NavState_t *st);
void NL_SetNavStateFromLastValidatedFix(NL_NavState_t *st);
void NL_ForceAltitude(NL_NavState_t *st, float h);

/* DOPs and UD steps */
void NL_Init_Dops(float dops[5]);
int32_t NL_ComputeDops(NL_NavState_t *st, const NL_NavChan_t *ch);
int32_t NL_ComputeDops_MPSVRemoved(NL_NavState_t *st, const NL_NavChan_t *ch, float dops[5], NL_NavInternals_t *in);
void NL_KF_Compute_Los_Unit_Vector(const NL_NavChan_t *ch, const NL_NavState_t *st, int32_t index, double out[3]);
void NL_Calc_Ellipse(NL_NavState_t *st, int32_t type);
int32_t NL_UDMeas(int32_t n, float *ud, float innov, const float *h, float *x, float r, float g, float *s,
                  float *dOut, float *hph);
void NL_PhiU(NL_FilterInternals_t *f, float dt);
void NL_DR_Deweighting(const NL_FilterInternals_t *f, float z, const float *h, const float *x, float *q, int32_t level);
int32_t NL_Save_Accum_Cov(const NL_NavChan_t *ch, const NL_NavState_t *st, float cov[10]);
void NL_Prop_Accum_Cov(const NL_NavState_t *st, float cov[10]);
void NL_Update_Accum_Cov(const NL_NavChan_t *c, float cov[10]);

/* Kalman */
int32_t NL_KF_Solution(NL_NavChan_t *ch, zdr_svState_t *sv, NL_NavState_t *st);
float NL_GetNavDT(void);
void NL_PropagateClock(NL_NavState_t *st, NL_NavChan_t *ch, int32_t tp);
void NL_PropagatePos(NL_NavState_t *st);
int32_t NL_Decide_LSQ_or_KF(const NL_Control_t *ctl, NL_NavState_t *st, const NL_NavState_t *last,
                            NL_FilterInternals_t *f, int32_t heads);
void NL_Init_Filter(NL_FilterInternals_t *f, NL_NavState_t *st, int32_t flag);
int32_t NL_SelectFilterSubMode(NL_NavChan_t *ch, NL_NavState_t *st, const NL_Control_t *ctl);
void NL_InitUncMagFactor(void);
float NL_GetUncMagFactor(void);
void NL_KF_GetX(float x[8]);
void NL_AddQ(NL_FilterInternals_t *f, const NL_NavState_t *st, float accelNoise);
void NL_AddQ_Pos(NL_FilterInternals_t *f, const NL_NavState_t *st, float accelNoise);
void NL_AddQ_PosVel(NL_FilterInternals_t *f, const NL_NavState_t *st, float accelNoise);
void NL_KF_Update_NavState(NL_NavState_t *st, const float x[8]);
void NL_Adjust_Clock_Bias(NL_NavChan_t *ch, NL_NavState_t *st);
void NL_Adjust_Clock_Drift(NL_NavChan_t *ch, NL_NavState_t *st);
void NL_Adjust_Clock_Drift_Good_SVs(NL_NavChan_t *ch, NL_NavState_t *st);
void NL_Adjust_Clock_Bias_w_Min(NL_NavChan_t *ch, NL_NavState_t *st);
int32_t NL_KF_Pos_APosteri_Integrity_Detection(NL_NavChan_t *ch, NL_NavState_t *st, const float x[8]);
void NL_KF_Update_NavState_Vars_Lite(const NL_NavChan_t *ch, const NL_FilterInternals_t *f, float var[8], float *p23,
                                     float out[7]);
uint8_t NL_Util_TP_Status_Get(int32_t which);
/* Trickle-power status, current and previous: both cleared; current copied
 * to previous. */
void NL_Util_TP_Status_Init(void);
void NL_Util_TP_Status_Age(void);

/* Measurement processing */
float NL_GetPRVar(const NL_NavChan_t *c, float *outWord);
float NL_GetDRVar(const NL_NavChan_t *c);
float NL_GetDRVarOutliers(float cno, int32_t flag, float hSpeed);
float NL_Get_DR_Scale1(const NL_NavChan_t *c, float dt);
void NL_Weight_Meas(NL_NavChan_t *ch, const zdr_svState_t *sv);
void NL_GNSS_Proc_DR(NL_NavChan_t *ch, NL_NavState_t *st, NL_FilterInternals_t *f, float x[8]);
/* Bookkeeping of one pseudorange update (40 bytes), kept by the Kalman epoch
 * across its updates and handed to the tunnel check-out's second pass. */
typedef struct NL_KfPrRaimInfo_t {
    int32_t arranged;  /* channels arranged for the update */
    int32_t used;      /* measurements the filter took */
    int32_t gated;     /* measurements refused by the gate or rejected */
    int32_t goodFits;  /* small-residual fits (weak fit below 6) */
    float chi2;        /* sum of normalised squared innovations of the used ones */
    float maxNorm;     /* largest normalised squared innovation seen */
    int32_t maxNormId; /* its satellite id, 0 when none */
    float addNoise;    /* additional position process noise of the update */
    uint32_t updates;  /* pseudorange updates since the filter was seeded */
    float tow;         /* time of week of the last update, s */
} NL_KfPrRaimInfo_t;
static_assert(sizeof(NL_KfPrRaimInfo_t) == 40, "pseudorange bookkeeping is 40 bytes");
/* `list` receives the arranged channel indices (32 entries, -1 after the
 * last); `raim`, when given, is a packed 4x4 accumulated clock-position
 * covariance fed with every used measurement; `flag` is the de-weighting
 * mode of the integrity reports (2: a report is consumed, 1: kept for a
 * second pass of the same epoch); `info` receives the bookkeeping. */
void NL_GNSS_Proc_PR(NL_NavChan_t *ch, NL_NavState_t *st, NL_FilterInternals_t *f, const zdr_svState_t *sv,
                     int16_t list[32], float x[8], float raim[10], int32_t flag, NL_KfPrRaimInfo_t *info);
/* the Kalman epoch's pseudorange bookkeeping and its scratch covariance */
NL_KfPrRaimInfo_t *NL_KF_PrRaimInfo_Get_Ptr(void);
/* GLONASS L1 carrier (MHz) and wavelength (m) of frequency numbers -7..+6 */
extern const double NL_L1GLO[14];
extern const double NL_L1LGTHGLO[14];
const float *NL_KF_Covariance_Get_Ptr(void);
void NL_GNSS_Time_Bias_Init(void);
void NL_GNSS_Time_Bias_Clear(void);
/* Inter-system bias records: GLONASS, BeiDou, Galileo; validated copies of
 * BeiDou and Galileo. */
typedef struct NL_TimeBias_t {
    double bias;  /* m */
    double var;   /* m2 */
    uint8_t flag; /* significant */
} NL_TimeBias_t;
typedef struct NL_ValidatedTimeBias_t {
    double tow;
    double bias;
    double var;
    float age; /* s, at most 999 */
} NL_ValidatedTimeBias_t;
NL_TimeBias_t *NL_GNSS_Time_Bias_Get_Ptr(void);
NL_ValidatedTimeBias_t *NL_GNSS_Validated_Time_Bias_Get_Ptr(void);
void NL_GNSS_Time_Bias(NL_NavChan_t *ch, float dt);
/* Has the engine interface refresh the satellite states for the state's
 * time. */
void NL_GetSVstates(const NL_NavChan_t *ch, const NL_NavState_t *st);
/* One system's pseudorange offset against GPS, a scalar Kalman estimate. */
void NL_GNSS_GLO_Time_Bias(NL_NavChan_t *ch, float dt);
void NL_GNSS_BDS_Time_Bias(NL_NavChan_t *ch, float dt);
void NL_GNSS_GAL_Time_Bias(NL_NavChan_t *ch, float dt);
/* sys 1 BeiDou, 2 Galileo */
void NL_Update_Validated_Time_Bias(int32_t sys, float dt, double tow);
void NL_GNSS_Validated_Time_Bias_Get(int32_t sys, double *bias, double *var, float *age);
void NL_GNSS_Meas_Dt_Init(void);
void NL_GNSS_Meas_Dt_Push(const NL_NavChan_t *ch, float dt);
void NL_GNSS_Meas_Dt_Save(const NL_NavChan_t *ch);
void NL_IF_GNSS_TP_Scale_Set(int32_t first, int32_t second);
void NL_IF_GNSS_TP_Scale_Get(int32_t *first, int32_t *second);
float NL_GetPRVar_DRKF(int32_t id, float cno, float *outWord);
float NL_GetDRVar_DRKF(int32_t id, float cno);
uint8_t NL_IF_GNSS_GRPC_Get_Status(void);
int32_t NL_Remove_GLONASS_DeltaCarrierPhaseBias(int32_t k, double value, double *out);

/* Context */
typedef struct NL_Context_t {
    int32_t outClass, outLevel;
    uint8_t persistence;
    float maxSpeed, pinnedTimer;
    uint8_t lowDynamics;
    float staticTime, slowTime;
    int32_t pedMode, pedType;
    float pedModeTime;
    int32_t pedStatus;
    float walkTime;
    int32_t spare;
    uint8_t inert, pinned;
    double pinnedPos[3];
    float pinnedSpeed2, pinnedRadius2;
    float exitWindow, exitCounter2, lastTunnel, tunnelCount;
    int32_t vehState;
    float vehSpeed, vehUnc, vehLow, vehHigh, vehRatio, coastDistance;
    int8_t vehConf;
    float lowRateTimer;
    uint8_t actIndicator;
    double actTime;
    /* the I/O triple of the reserved area: nothing sets it in this system */
    int32_t ioWord[2];
    uint8_t ioByte;
    int8_t conf[4];
} NL_Context_t;
void NL_Context_Main(NL_NavState_t *st);
void NL_Context_Clear(int32_t kind);
/* The classifiers NL_Context_Main runs in this order, and the per-part
 * clears NL_Context_Clear runs for its kind. */
void NL_Context__Misc_Main(const NL_NavState_t *st);
void NL_Context__Pos_Main(NL_NavState_t *st);
void NL_Context__Ped_Main(const NL_NavState_t *st);
void NL_Context__Veh_Main(const NL_NavState_t *st);
void NL_Context__Output_Main(const NL_NavState_t *st);
void NL_Context__Output_Clear(void);
void NL_Context__Veh_Clear(void);
void NL_Context__Ped_Clear(int32_t kind);
void NL_Context__Pos_Clear(int32_t kind);
void NL_Context__Misc_Clear(int32_t kind);
void NL_Context__Tunnel_Clear(int32_t kind);
void NL_Context__ACT_Info_Clear(int32_t kind);
void NL_Context__IO_Clear(void);
void NL_Context__Timer_Clear(int32_t kind);
/* Copies the record into the previous cycle's copy. */
void NL_Context__Age(void);
uint8_t NL_Context__Misc_Low_Dynamics_Check(void);
/* The previous cycle's overall confidence. */
int8_t NL_Context__IO_Get(void);
/* Accumulates dt on the low-rate timer: 1, restarting it, above 0.9 s. */
int32_t NL_Context__Timer_Rollover(float dt);
NL_Context_t *NL_Context_Get_Ptr2(int32_t which);
int32_t NL_Context__Pos__Inert_Check(int32_t which);
int32_t NL_Context__Pos__Pinned_Check(void);
float NL_Context__Tunnel_Get_Cnt(void);
float NL_Context__Tunnel_Get_Last_Cnt(void);
NL_Context_t *NL_Context_Get_Ptr(void);
int32_t NL_Context__Ped_Get_Status(void);
int32_t NL_Context__Ped_Get_Mode(void);
int8_t NL_Context__Veh__Output_Conf_Get(void);
void NL_IF_Context_Get_Output(int8_t out[4]);
const int8_t *NL_Context_Output_Get_Ptr(int32_t which);
float NL_Context__Tunnel_Get_Exit_Cnt(int32_t which);
void NL_Context__Timer_Check_For_Low_Rate_Loop(NL_NavState_t *st);
void NL_Context__Tunnel_Detection(NL_NavChan_t *ch, NL_NavState_t *st);
int32_t NL_Context__Tunnel_PR_Check(NL_NavChan_t *ch, int16_t *list, int32_t *count);
void NL_Context__Tunnel_Screen_Pre_Exit(NL_NavChan_t *ch, const NL_NavState_t *st);
void NL_Context__Tunnel_Heading_Check(NL_NavChan_t *ch, NL_NavState_t *st, const float x[8]);
int32_t NL_Context__Tunnel_Check_Out(NL_NavChan_t *ch, NL_NavState_t *st, NL_FilterInternals_t *f, const zdr_svState_t *sv,
                                     float x[8], NL_KfPrRaimInfo_t *info);
void NL_Util_Angle_Wrap(float *value, int32_t kind);

/* Least-squares solution management */
int32_t NL_LSQ_Solution(const NL_Control_t *ctl, NL_NavChan_t *ch, NL_NavState_t *st, zdr_svState_t *sv);
void NL_NoNav_CleanUp(NL_NavChan_t *ch, NL_NavState_t *st);
void NL_PostNavState(NL_NavChan_t *ch);
void NL_OutputNavState(NL_NavState_t *st);
void NL_UpdateNavState(NL_NavState_t *st);
void NL_Clear_Part_of_NavState(NL_NavState_t *st);
void NL_VisibleSatUpdate(NL_NavState_t *st, NL_NavChan_t *ch, const zdr_svState_t *sv, NL_AidInfo_t *aid);

/* Screening */
void NL_PseudorangeDifferenceCheck(NL_NavChan_t *ch);
void NL_DopplerDifferenceCheck(NL_NavChan_t *ch);
void NL_PR_Check_By_Resi(NL_NavChan_t *ch, const NL_NavState_t *st, const NL_NavState_t *last);
void NL_PR_msErr_Check(NL_NavChan_t *ch);
void NL_msAdjust(NL_NavChan_t *ch);
void NL_Util_Remove_Outlier_By_IQR(NL_NavChan_t *ch, NL_NavState_t *st);
/* The power mask of one channel while inUse channels are in use: the larger
 * of inUse + 5 and the control block's mask for the satellite's system. */
float NL_Util_Determine_PowerMask(const NL_Control_t *ctl, int32_t inUse, int32_t svId);
void NL_Util_Remove_Meas_By_Flexiable_PowerMask(NL_NavChan_t *ch, NL_NavState_t *st, const NL_Control_t *ctl);
void NL_PutSVEditList(const NL_NavChan_t *ch);
void NL_Meas_ZR_by_Msg64_Sub2(NL_NavChan_t *ch);
void NL_PreScreen_Meas(NL_NavChan_t *ch, int16_t list[32], float stepDt);

/* Cycle helpers */
int32_t NL_Main_NL3(void);
void NL_MiscInit(void);
void NL_ResetSmooth(NL_NavState_t *st);
void NL_UpdateSmooth(NL_NavState_t *st);
void NL_CopySmoothPosVel(NL_NavState_t *st);
void NL_Proc_SubMode(int32_t subMode, NL_NavState_t *st, NL_FilterInternals_t *f, const NL_FilterInternals_t *prop,
                     float x[8]);
int32_t NL_Misc_CheckForUrbanCenter(double latDeg, double lonDeg);
double NL_Misc_Delta_Time_Week_Wrap(double dt);
void NL_Misc_Initialize_Boolean(uint8_t rec[6]);
int32_t NL_Misc_Evaluate_Boolean(const uint8_t rec[6]);

/* Output and heading */
void NL_Heading_Init(NL_NavState_t *st);
void NL_Heading_Propagate(NL_NavState_t *st);
void NL_Heading_Update(NL_NavState_t *st, int32_t source);
void NL_Heading_Reset_Variance(NL_NavState_t *st, int32_t kind);
void NL_Heading_Add_Q(NL_NavState_t *st, float q1, float q2);
void NL_Heading_Check_For_Variance_Fault(NL_NavState_t *st);
void NL_Util__Output_NavState_Set(const NL_NavState_t *st);
void NL_Util__Output_Clear(int32_t flag);

/* QoS */
void NL_QoS_Compute_Internal_QoS(void);
uint32_t NL_QoS_Get_Internal_Flags(void);

/* geodesy helpers on a state */
void NL_StateFromEcef(NL_NavState_t *st);
void NL_StateFromLla(NL_NavState_t *st);

#ifdef __cplusplus
}
#endif

#endif
