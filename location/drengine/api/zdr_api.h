/*
 * Function interface of the navigation engine.  The plug-in initialises it
 * with two callback tables, feeds sensor blocks, GNSS measurements, time and
 * satellite states, and drives the 1 Hz and 10 Hz cycles.  Results: 1 done,
 * 0 refused, 2 unsupported block, 3 not running.
 */
#ifndef LOCATION_DRENGINE_API_ZDR_API_H
#define LOCATION_DRENGINE_API_ZDR_API_H

#include <stdint.h>

#include "location/drengine/api/zdr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t zdr_init(zdr_callbacks_t *engine, zdr_platfcallbacks_t *platform);
int32_t zdr_shutdown(void);
int32_t zdr_getVersionInfo(void);
/* Formats at most 255 characters and sends them as message 1. */
void log_zdrVersion(const char *format, ...);
int32_t zdr_transfer1HzSensorData(const zdr_sensorBlock_t *block312);
int32_t zdr_setSystemTime(const zdr_systemTime_t *t);
int32_t zdr_transferGnssMsmt(uint32_t count, const zdr_gnssMsmt_t *records);
void zdr_SetSVState(double tow);
int32_t DGPS_ProvideCorrections(zdr_dgpsCorr_t *rec, double tow);
int32_t zdr_do1HzNav(void);
int32_t zdr_do10HzNav(int32_t type, const zdr_sample10Hz_t *sample28);
void zdr_SendDrCoreMsgs(void);
/* The fusion engine's access to the calibration record in memory (id 32,
 * at most 168 bytes); it reaches NVM at the next shutdown. */
int32_t NVM_SetData(int32_t unused0, int32_t id, int32_t unused1, int32_t length, const void *data);
int32_t NVM_RequestData(int32_t id, int32_t unused, int32_t length, void *buffer);
int32_t zdr_clearNVData(uint32_t mask);
int32_t zdr_clearRAMData(void);
int32_t zdr_GetGNSSSatData(zdr_gnssSatData_t *rec);
int32_t zdr_getvislistFromNavChan(zdr_gnssSatData_t *rec);

#ifdef __cplusplus
}
#endif

#endif
