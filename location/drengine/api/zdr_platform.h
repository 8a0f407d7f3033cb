/*
 * Platform glue of the engine: the software GPS clock, UTC and GLONASS time
 * offsets, log and event forwarding to the plug-in's platform callbacks,
 * and small general utilities (statistics, sorting, circular queue,
 * conversions).
 */
#ifndef LOCATION_DRENGINE_API_ZDR_PLATFORM_H
#define LOCATION_DRENGINE_API_ZDR_PLATFORM_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "location/drengine/api/zdr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct bep_swTime_t {
    uint16_t week;        /* +0 */
    uint8_t rsv2[2];
    int32_t status;       /* +4 */
    float uncertainty;    /* +8 s; known when 0 < value < 86400 */
    uint8_t rsv12[4];
    double tow;           /* +16 */
    double zero24;        /* +24 */
    double offset10Hz;    /* +32 */
    int32_t zero40;
    int32_t zero44;
} bep_swTime_t;
#pragma pack(pop)

typedef struct bep_GPSTime_t {
    double tow;
    uint16_t week;
    int32_t known;
    int32_t one;
} bep_GPSTime_t;

void bep_set_swtime(const bep_swTime_t *rec);
void bep_get_swtime(bep_swTime_t *rec);
bep_swTime_t *bep_GetSWTimePtr(void);
int32_t bep_getGPSTime(bep_GPSTime_t *out);
void bep_time_normalize(double *tow, int16_t *week);
int32_t CtrlData_GetDefaultWeekNumber(void);
int32_t BEP_getDefaultClkOffset(void);
void BEP_GetClockJump(int32_t out[2]);

int32_t svd_SetUTCOffset(uint16_t week, int32_t ignored, double tow, uint8_t status, int8_t leap);
int8_t svd_GetUTCOffset(uint8_t *status, int8_t *leap);
int32_t svd_hasUTC(void);
int8_t MI_GetUTCOffset(void);
void gloSetggtau(double v);
double gloGetGPStoGlonassSubSecOffset(void);

void SSV_debug_log(const char *fmt, va_list ap);
void log_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
uint32_t RTC_GetCurrentTime(void);
void log_dr_event(int32_t type);

/* Platform table shared with the engine interface. */
zdr_platfcallbacks_t *zdr_GetPlatformCallbacks(void);
zdr_callbacks_t *zdr_GetEngineCallbacks(void);

typedef struct UTIL_CircularQueue_t {
    uint8_t *buffer;
    uint32_t capacity;
    uint32_t slotSize;
    uint32_t head;
    uint32_t tail;
} UTIL_CircularQueue_t;
int32_t UTIL_CircularQueueInit(UTIL_CircularQueue_t *q, void *buffer, uint32_t totalBytes, uint32_t slotSize);
uint32_t UTIL_CircularQueueFreeSlots(const UTIL_CircularQueue_t *q);
int32_t UTIL_CircularQueuePush(UTIL_CircularQueue_t *q, const void *src, uint32_t n);
int32_t UTIL_CircularQueuePop(UTIL_CircularQueue_t *q, void *dst, uint32_t n);

int32_t UTIL_CircularQueueGetTailToEnd(const UTIL_CircularQueue_t *q, uint8_t **ptr, uint32_t *bytes);

/* DR bookkeeping */
void NL_InitDrDatabase(void);
int32_t NL_SetCarBusEnabled(int32_t ignored);
int32_t NL_SetCarBusDisabled(int32_t ignored);
int32_t DR_IsCarBusEnabled(void);
int32_t MI_SetCarBusEnabled(const void *p);
int32_t MI_SetCarBusDisabled(const void *p);
uint32_t DR_Get_My_Uart_Error(void);
void DR_Put_My_Uart_Error(uint32_t v);
void DR_Inc_My_Uart_Error(void);
uint32_t DR_Get_My_Uart_B_Error(void);
void DR_Put_My_Uart_B_Error(uint32_t v);
void DR_Inc_My_Uart_B_Error(void);
void Get_DrRamData_Defaults(void *buffer);
int32_t NL_GetDrRamData_atBoot(void *buffer);
/* Logs a 168-byte calibration record in four lines, fields in record order. */
void Print_DrRamDataForDebug(const void *record);
const char *MEMS_GetSWVersion(void);
void log_message(const char *fmt, ...);
void UTIL_AssertFailed(const char *name, int32_t line);
void csExit(void);
int32_t csEnter(void);
int32_t MI_XoActiveGet(void);
int32_t svd_requestIode(int32_t sv, uint8_t *out);
/* Fixed answers of platform services this system does not have. */
int32_t GpsStopped(void);
int32_t PwrCtrl_QueryTrickleCycle(void);
int32_t Timer_GetAcqclkPerSec(void);
int32_t Timer_GetDefaultClockOffset(void);
int32_t mBdsMeoPrnRangeOk(int32_t prn);
int32_t NL_getPosOutputEnabled(void);
int32_t ctrlData_Retrieve(void);
int32_t ctrlData_Store(void);
int32_t svd_requestSVStates(void);
int32_t MI_GetDr6DofGnssChanInfo(void);
int32_t MI_InputCarBusData(void);
void MI_Init(void);
void MEMS_GetCurrentModState(void);
void MEMS_SetNotificationState(void);
void NL_Context_Prescan(void);
void NL_Context__IO_Main(void);
int32_t HM_IsFusionNavHybridActive(void);
int32_t MEMS_GetSampleRate(void);
int32_t MEMS_GetSensData(void);
int32_t NL_GetIonoNeedsChange(void);
int32_t MI_IsNavUpdateActive(void);
int32_t MEMS_SetPosition(void);
int32_t MEMS_OrientationMsgHandle(void);
int32_t MEMS_PollModuleParams(void);
int32_t UI_Event(void);
int32_t MEMS_GetReceiverContext(void);

void Ascending_Sort(double *v, int32_t n);
void Ascending_Sort2(double *v, uint8_t *tags, int32_t n);
double AvgDouble(const double *v, int32_t n);
void VarDouble(const double *v, int32_t n, double *mean, double *var);
uint8_t MI_BCDtoDEC(uint8_t b);
uint8_t MI_DECtoBCD(uint8_t d);
int32_t is_leap(int32_t year);
uint32_t sqrt_uint32(uint32_t x);
double _ATAN2(double y, double x);
int32_t itoa_kyrix(char *out, int32_t value, int32_t base);
int32_t utoa_kyrix(char *out, uint32_t value, int32_t base);
size_t memscpy(void *dst, size_t dstSize, const void *src, size_t srcSize);
const char *DR_GetDRSwVersion(void);
const char *NL_GetNLSwVersion(void);

/* Saturating conversions used by the output records: the value is rounded
 * (or truncated) and clamped into the target range, so out-of-range and NaN
 * inputs never reach an undefined conversion. */
int32_t MI_SatRoundS32(double v);
int32_t MI_SatTruncS32(double v);
uint32_t MI_SatRoundU32(double v);
uint16_t MI_SatTruncU16(double v);
/* Clock bias (s) in the fix record's unit: whole ns x c x 100 (cm scaled),
 * saturated to the signed 32-bit range. */
int32_t MI_ClockBiasWord(double biasSeconds);
/* Signed 64-bit product a*b saturated to the int64 range. */
int64_t MI_MulSat64(int64_t a, int64_t b);

#ifdef __cplusplus
}
#endif

#endif
