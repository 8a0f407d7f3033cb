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
