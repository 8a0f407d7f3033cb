/*
 * The navigation library's records.  The library keeps all its state in one
 * instance of each of these static records; the other modules reach them
 * through the accessors declared at the end.
 */
#ifndef LOCATION_DRENGINE_NL_NL_RECORDS_H
#define LOCATION_DRENGINE_NL_NL_RECORDS_H

#include <stdint.h>

#include "location/drengine/api/zdr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NL_MAX_CHAN 32
#define NL_DONE 5
#define NL_REFUSED 4
#define NL_C 299792458.0
#define NL_INV_C 3.3356409519815204e-9
#define NL_WE 7.2921151467e-5
#define NL_WEEK_S 604800.0
#define NL_HALF_WEEK_S 302400.0

/* Channel rejection word (reasons for dropping a measurement). */
enum {
    NL_REJ_TIMETAG = 0x0001,
    NL_REJ_RANGE = 0x0002,
    NL_REJ_EPH = 0x0010,
    NL_REJ_ELEV = 0x0040,
    NL_REJ_POWER = 0x0080,
    NL_REJ_NODGPS = 0x0100,
    NL_REJ_NOFRAMESYNC = 0x0200,
    NL_REJ_RAIM = 0x0400,
    NL_REJ_NOBITSYNC = 0x4000,
    NL_REJ_PRSYNC = 0x8000
};

typedef struct NL_Control_t {
    int32_t altMode;
    int32_t altSource;
    int32_t degradedMode;
    uint32_t modeBits;       /* bit 0 track smoothing, 1-2 heading smoothing, 3-4 DR meas, 5 pinning, 6 vel filter */
    float altInput;
    int32_t degradedTimeout;
    int32_t drTimeout;
    int32_t elevMask;        /* 0.1 degree, s16 value */
    int32_t dgpsMode;
    int32_t staticNav;
    int32_t commandedNavMode;
    uint8_t enable3SV;
    uint8_t navPowerMask;
    uint8_t bdsPowerMask;
    uint8_t geoPowerMask;
    uint8_t gloPowerMask;
    uint8_t rsv[3];
    float maxAltitude;
    float minAltitude;
    float maxSpeed;
} NL_Control_t;

typedef struct NL_NavChan_t {
    /* loaded from the measurement record */
    uint32_t chanWord;
    uint32_t timeTag;        /* ms */
    double pseudorange;      /* m */
    double doppler;          /* range rate, m/s */
    double sinElev;
    int32_t azimuth;         /* whole degrees once the geometry has run */
    double measTow;          /* s */
    double carrier;
    uint16_t lockTime;       /* ms */
    uint16_t trackTime;      /* ms */
    uint16_t w64, w66, w68, w82;
    uint8_t svId;
    uint8_t status;          /* 0x0D frame sync, 0x05 bit sync, 0x01 tracking */
    uint8_t quality1, quality2;
    int8_t cnoSamples[10];
    uint8_t auxCounter;
    uint8_t numCnoSamples;
    /* computed */
    float cno;               /* mean C/N0, dB-Hz */
    float cnoMax, cnoMin, cnoStd;
    float power2;
    double ionoCorr, tropoCorr;
    double los[3];           /* receiver to satellite, ECEF unit vector */
    double range;
    float weight;            /* 25 / pseudorange variance */
    double predRangeRate;
    double prResidual;       /* m */
    double drResidual;       /* m/s */
    float prResidualF, drResidualF;
    float prResBeforeAdj, drResBeforeAdj, drConsistency;
    double svAccuracy;
    uint16_t rejection;
    uint16_t editFlags;
    uint8_t lossOfLock, phaseJump;
    uint8_t prInUse;         /* pseudorange in use (valid) */
    uint8_t dopplerValid;    /* adjacent to prInUse: cleared together */
    uint8_t dgpsCorr;
    uint8_t selectedForNav;
    uint8_t usedInPR;
    uint8_t usedInDR;
    uint8_t suspect;
} NL_NavChan_t;

typedef struct NL_LastNavChan_t {
    uint8_t svId;
    uint8_t status;
    int16_t lockTime;
    uint8_t dopplerValid;
    uint8_t phaseJump;
    double doppler;
    double pseudorange;
    double carrier;
    double correction;
    float cno;
    double measTow;
} NL_LastNavChan_t;

typedef struct NL_NavState_t {
    uint16_t flags;
    int32_t posSource, timeSource, clockSource, auxSource;
    int32_t posInitType, timeInitType, clockInitType;
    double rot[3][3];        /* ECEF to NED */
    int32_t acqClk[2];
    double clockBias;        /* s */
    double clockDrift;       /* s/s */
    double clockDriftRate;
    int16_t week;
    uint8_t numSvUsed, numSvUsedVel, numSvUsed2, numOrbitFlagged;
    int32_t navMode;         /* 0 none, 4 least squares, 5 Kalman */
    int32_t posMode;         /* 6 = no position */
    int32_t lsqPosMode;      /* least-squares position-source mode of the aid record */
    int32_t velValid;
    uint8_t validated;
    uint8_t altAidingUsed;
    uint8_t dgpsCode;
    uint8_t filterSeeded;
    uint8_t kfStartPermitted;
    uint8_t resetFlag;
    uint8_t extAidFlags;
    int8_t internalQuality;  /* 1 passed, 0 failed, -1 undecided */
    double tow, towCopy;
    double ecef[3];
    double lla[3];           /* rad, rad, m */
    double velEcef[3];
    double velNed[3];
    double accNed[3];
    double smoothEcef[3], smoothLla[3];
    float outVelEcef[3], outVelNed[3];
    double outEcef[3], outLla[3];
    double outTow;
    float heading, heldHeading, rawHeading, outHeading;
    float headingRate, hP11, hP12, hP22;
    float heading2[5];
    float hSpeed;
    float outHorizUnc;
    float dops[5];           /* GDOP, PDOP, HDOP, VDOP, TDOP */
    float totalUnc, vertUnc, horizUnc;
    float velUnc;
    float timeVar, driftVar, clockVar;
    float northVar, eastVar, neCov;
    float velSigma[3], velCov;
    float posEllipse[3], velEllipse[3];
    float fixAge, timeWithoutFix, fixCount;
    float coastTime, degradedTime, contNavTime, runTime, kalmanAge;
    float dt;                /* epoch interval, s */
    float biasAdj, driftAdj;
    float addClockNoise;
    float distance, distanceOut;
    int32_t navStatus;
    int32_t subMode;         /* Kalman filter sub-mode of the epoch (0..5) */
    uint32_t usedMask;
    uint8_t numTracked, numFrameSync, numPartial, numBitSync, numEE;
    uint8_t tunnelUsed[3];
    float tunnelCno[3];
    uint8_t lowRateTick;
    uint32_t chan1Words[2];
} NL_NavState_t;

typedef struct NL_NavInternals_t {
    int32_t initialised;
    int32_t status2;
    double userTime;
    double lastEpochTime;
    int32_t haveEpoch;
    float prResidMs;         /* residual mean square, m2 */
    float prResidNorm;       /* normalised residual statistic */
    float lsqVertVar;
    float resStat, resStatW; /* Kalman residual statistics */
    int16_t mpId[8];
    float mpOffset[8], mpVar[8];
    int32_t mpCount;
    float mpDops[5];
    uint8_t weakFit;
    uint16_t weakFitCount;
    int32_t mpSkipped;
} NL_NavInternals_t;

typedef struct NL_FilterInternals_t {
    int32_t initialised;
    int32_t model;
    int16_t nStates;
    int16_t nElems;
    float ud[36];
} NL_FilterInternals_t;

typedef struct NL_AidInfo_t {
    uint8_t valid;
    int32_t type;
    int16_t week;
    uint32_t msStamp;
    double tow;
    double pos[3];
    double posUnc;
    float timeUnc;
    float alt;
    float altUnc;
} NL_AidInfo_t;

typedef struct NL_LSQResult_t {
    int16_t week;
    double tow;
    double pos[3];
    double corr[5];
    float inv[15];
    uint8_t altAiding;
    uint8_t numUsed;
    double five;
    int16_t list[32];
    uint8_t ids[32];
    double resid[32];
    uint8_t raimActive;
    uint8_t noNewExclusion;
    double clockM;           /* clock bias of the solution, m */
} NL_LSQResult_t;

typedef struct NL_LastValidatedFix_t {
    uint8_t valid;
    float tow;
    double lat, lon;
    float hVar;
    float alt;
    float vVar;
} NL_LastValidatedFix_t;

typedef struct NL_SysTime_t {
    uint16_t week;
    int32_t status;
    double tow;
    float uncertainty;
    uint32_t msCount;
    uint32_t count;
} NL_SysTime_t;

/* Auxiliary measurement record of a channel (raw time-of-arrival words). */
typedef struct NL_AuxMeasInfo_t {
    uint8_t flags;       /* 0x04 raw time valid, 0x40 measurement flagged */
    uint8_t rsv[3];
    uint32_t t1;         /* coarse time word */
    uint32_t t2;         /* fine time word */
    int32_t freq;        /* frequency word F */
    uint16_t msCount;    /* millisecond count K */
    uint8_t rsv2[2];
    uint32_t bitCount;   /* data-bit count B */
    int32_t fine;        /* fine-time word R */
    uint8_t rsv3[40];
} NL_AuxMeasInfo_t;

NL_AuxMeasInfo_t *NL_GetAuxMeasInfo(void);
void NL_SetAuxMeasInfoData(int32_t index, const NL_AuxMeasInfo_t *src);
int32_t NL_AuxMeasInfoPresent(void);
void NL_ClearAuxMeasInfo(void);

typedef struct NL_SatPVT_t {
    double pos[3];
    double vel[3];
    double clock;
    double accuracy;
} NL_SatPVT_t;

/* Record accessors. */
NL_NavInternals_t *NL_GetNavInternals(void);
void NL_ClearNLInternals(void);
NL_Control_t *NL_GetControlBlock(void);
NL_FilterInternals_t *NL_GetFilterInternals(void);
NL_NavState_t *NL_GetWorkingNavState(void);
NL_NavState_t *NL_GetLastNavState(void);
NL_NavChan_t *NL_GetNavChan(void);
void NL_SetNavChan(const NL_NavChan_t *src);
void NL_ClearNavChan(void);
NL_LastNavChan_t *NL_GetLastNavChan(void);
void NL_ClearLastNavChan(void);
zdr_svState_t *NL_GetSVStates(void);
void NL_ClearSVState(void);
int32_t NL_GetSVEditList(uint8_t out[64]);
uint8_t *NL_PickSVEditList(void);
zdr_dgpsCorr_t *NL_GetDGPSMeasurementsPointer(int32_t channel);
NL_SysTime_t *NL_GetSysTimePtr(void);
NL_SysTime_t *NL_GetSysTimePtrNoUpdate(void);
void NL_FillSysTime(void);
NL_LastValidatedFix_t *NL_GetLastValidatedFix(void);
void NL_ClearLastValidatedFix(void);
void NL_SaveLastValidatedFix(const NL_NavState_t *st);
int32_t NL_IsNLInitialized(void);

/* Output sink for library debug lines (set by Nav_Open). */
typedef void (*NL_PrintFn)(const char *fmt, ...);
extern NL_PrintFn NL_Print;
void NL_SetNavError(int32_t kind, const char *message);
/* Exact positions go to the debug log each epoch only while this is set. */
void NL_SetDebugPosLog(int32_t enable);
int32_t NL_GetDebugPosLog(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(NL_AuxMeasInfo_t) == 68, "auxiliary measurement record");
#endif

#endif
