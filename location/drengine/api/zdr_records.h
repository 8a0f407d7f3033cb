/*
 * Output record builders: the 96-byte geodetic navigation record, the
 * 136-byte fix record and its 10 Hz refresh, the 152-byte navigation init
 * record, and the BeiDou and constellation satellite numbering.  Builders
 * return 0, or -1 when the record cannot be built.
 */
#ifndef LOCATION_DRENGINE_API_ZDR_RECORDS_H
#define LOCATION_DRENGINE_API_ZDR_RECORDS_H

#include <stdint.h>

#include "location/drengine/api/zdr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t zdr_GetGNSSNavData(zdr_gnssNavData_t *fixRecord136);
/* A time of week as whole milliseconds and the nanoseconds beyond them,
 * both truncated (so that they add up to the time) and held to 0..2^32-1:
 * the time fields of the fix and satellite records. */
void MI_SplitTowMs(double tow, uint32_t *ms, uint32_t *subMsNs);
int32_t MI_MultiHz_Output_M67_1(zdr_gnssNavData_t *fixRecord136);
int32_t MI_GetGeodNavState(uint8_t rec[96]);
int32_t MI_GetNavMode(uint16_t *type);
int32_t MI_GetNavDOPs(float dops[5]);
void MI_DR_Append_NavMode(uint16_t *word);
/* Overlays the fusion engine's navigation on a geodetic record while it is valid. */
void MI_DR_Append_GeodNavState(uint8_t rec[96], uint16_t type);
/* UTC year, month-day-hour-minute and milliseconds of a GPS time. */
void MI_GetUTCFields(double tow, int32_t week, double clockBias, uint8_t *year2, uint8_t *mdhm, uint8_t *ms2);
int32_t zdr_GetNLInit(zdr_navInitData_t *initRecord152);
/* The auxiliary part: 36 bytes from byte 112 of the init record. */
int32_t zdr_GetNLAuxInit(void *auxPart36);

/* UTC date and time; ms holds the seconds in milliseconds. */
typedef struct MI_UTC_t {
    uint16_t year;
    uint8_t month, day, hour, minute;
    uint16_t ms;
} MI_UTC_t;
/* UTC of the software time (plus the 10 Hz offset, less the clock bias). */
int32_t MI_GetUTC(MI_UTC_t *utc);
/* UTC of a GPS time of week: wrapped into the week, less the leap seconds
 * (the plug-in's when it reported them valid, else the table's). */
void MI_UtcOfGpsTime(double tow, int32_t week, MI_UTC_t *utc);
/* year, month and day of a GPS week and time, counting from 1980-01-06 */
void GetDate(int32_t week, double tow, uint16_t *year, uint8_t *month, uint8_t *day);
/* hour, minute and seconds (in ms, rounded) of the time of day */
void MI_ConvertTOWtoUTC(double tow, uint8_t *hour, uint8_t *minute, uint16_t *secMs);
/* carries seconds of 60 or more into the minute ... year, unless a leap
 * second is being inserted (*leapInsert non-zero: cleared, 60 kept) */
void AdjustSeconds(MI_UTC_t *utc, int32_t *leapInsert);
const char *DbgNavMode(int32_t mode);
int32_t MI_GetDatum(uint8_t *datum);
void ECEF_WGS84toPZ90(const double in[3], double out[3]);
double MI_MetersPerLonDegree(double latRad);
void ConvertLTPToECEF(double lat, double lon, double h, double out[3]);
void ConvertECEFToLTP(const double in[3], double *lat, double *lon, double *h);
/* ECEF-to-NED rotation, rows north, east, down */
void ComputeDCM(double lat, double lon, double dcm[3][3]);
void GetDatumSelectLLA(const double ecef[3], double lla[3]);

/* Fields shared by the geodetic (41) and the older (2) record: time of
 * week in ms and the full week for 41, in 10 ms and the week modulo 1024
 * for 2. */
typedef struct MI_CommonNavParams_t {
    uint16_t validity;
    uint16_t type;
    uint16_t week;
    uint32_t tow;
    uint8_t hdop;   /* HDOP x 5 */
    uint8_t count;
    uint8_t svIds[32];
} MI_CommonNavParams_t;
int32_t MI_GetCommonNavParams(int32_t id, MI_CommonNavParams_t *out);
int32_t MI_GetPositionLTP(double lla[3]);
int32_t MI_GetVelocityNED(double vel[3]);
int32_t MI_GetNAVPosHeading(float *heading);
int32_t MI_GetClockBias(double *ns);
int32_t MI_GetClockDrift(double *metresPerSecond);
int32_t MI_GetTimeGPS(int16_t *week, double *tow);
/* 5, or 4 when the position mode is 6 */
int32_t MI_NL_GetPosMode(int32_t *mode);
int32_t MI_GetNavVelocityValidity(void);
int32_t MI_GetNavSVIDList(int16_t ids[32]);
int32_t MI_GetUserDRTimeout(uint16_t *seconds);
int32_t MI_GetDrValid(void);
int32_t MI_GetDrNavStatus(uint8_t out[20]);
int32_t MI_GetDrNavState(uint8_t out[76]);
int32_t MI_GetNavSubsys(uint8_t out[36]);
int32_t MI_SetDrNavMode(uint32_t mode);
int32_t MI_InputDRSensorData(const zdr_sensorBlock_t *block);

/* Time accuracy code of an uncertainty in seconds (sign ignored). */
uint8_t MI_EncodeGNSStimeAccuracy(double seconds);

int32_t mBdsGeoIgsoPrnRangeOk(int32_t id);
int32_t mBdsIgsoPrnRangeOk(int32_t id);
int32_t svd_bdsConvertPrn2Index(int32_t id);
int32_t svd_bdsConvertIndex2Prn(int32_t index);
int32_t svd_bdsGetOspVisListIndex(int32_t id);
uint64_t mBdsPrnBitMask(int32_t id);
uint64_t mGalPrnBitMask(int32_t id);
uint64_t mGnssPrnBitMask(int32_t id);

#ifdef __cplusplus
}
#endif

#endif
