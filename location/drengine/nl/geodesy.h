/*
 * Geodesy and small-vector toolbox of the navigation library: WGS-84
 * geodetic/ECEF conversions, the ECEF-to-NED rotation, a UTM projection for
 * short ground distances, GPS/UTC time conversion, a coarse 10-degree geoid
 * model and 3-vector / 3x3 helpers.  Angles are radians unless named
 * degrees, lengths metres, times seconds.  Nothing here allocates.
 */
#ifndef LOCATION_DRENGINE_NL_GEODESY_H
#define LOCATION_DRENGINE_NL_GEODESY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* WGS-84 constants (as published). */
#define LU_GEO_A 6378137.0
#define LU_GEO_A2 40680631590769.0
#define LU_GEO_E2 0.0066943799901413165
#define LU_GEO_1_E2 0.9933056200098587
#define LU_GEO_E4 4.481472345240445e-05
#define LU_GEO_EP2 0.006739496742276434
#define LU_GEO_A2_B 6399593.625758493
#define LU_GEO_UTM_K0 0.9996

/* Leap seconds (GPS minus UTC) are held in one table; this is its newest
 * value (since 1 January 2017). */
int32_t LU_Geo_LeapSecondsForGpsWeekTow(int32_t week, double tow);
int32_t LU_Geo_LeapSecondsForDayNumber(int32_t dayNumber);

int32_t LU_Geo_ConvertLTPToECEF(double lat, double lon, double height, double ecef[3]);
int32_t LU_Geo_ConvertECEFToLTP(const double ecef[3], double *lat, double *lon, double *height);
int32_t LU_Geo_E2NDCM(double lat, double lon, double m[3][3]);
void LU_Geo_Convert_GEO2UTM(double lat, double lon, double *northing, double *easting, int32_t zoneReset);
double LU_Geo_GetGeoDistOnUTM(double lat1, double lon1, double lat2, double lon2);
void LU_Geo_GetAzAndDistOnUTM(double lat1, double lon1, double lat2, double lon2, double *azimuth, double *distance);
/* Current cached UTM zone (0 before the first projection). */
int32_t LU_Geo_GetUtmZone(void);

void LU_Geo_GPS_TOW_to_UTC(double tow, int32_t week, int16_t *year, int16_t *month, int16_t *day,
                           int16_t *hour, int16_t *minute, double *second);
int32_t LU_Geo_UTC_To_GPS_TOW(int32_t year, int32_t month, int32_t day, uint32_t hour, uint32_t minute,
                              float second, float *tow, int16_t *week);

/* The geoid grid: 17 rows (80 N to 80 S by 10 degrees) of 36 bytes
 * (0 to 350 E), separation + 128 in whole metres, column c of row k at
 * 36k + (c XOR 1); the poles, same coding, south then north. */
extern const uint8_t packed_geoid_data[612];
extern const uint8_t packed_geoid_poles[2];

float msl(double lat, double lon);
float weight(float a, float b);
void MSL_Init(void);
void MSL_Update(double lat, double lon);
float NL_GeoidSepMeter(void);

float vSumOp_F(const float *x, int32_t n, float def);
double vSumOp_D(const double *x, int32_t n, double def);
float vMeanOp_F(const float *x, int32_t n, float def);
double vMeanOp_D(const double *x, int32_t n, double def);
float vDotOp_F(const float *x, const float *y, int32_t n, float def);
double vDotOp_D(const double *x, const double *y, int32_t n, double def);
float vVarOp_F(const float *x, const float *w, int32_t n, float def);
double vVarOp_D(const double *x, const double *w, int32_t n, double def);
float vNormOp_F(const float *x, int32_t n, float def);
double vNormOp_D(const double *x, int32_t n, double def);
double vDot_D(const double *x, const double *y, int32_t n);
float vDot_F(const float *x, const float *y, int32_t n);
double vDot_DF(const double *x, const float *y, int32_t n);
double vMag_D(const double *x, int32_t n);
float vMag_F(const float *x, int32_t n);
int32_t Unit(double *x, int32_t n);
void vsDot_D(const double *x, double s, double *out, int32_t n);
void v3Add_D(const double a[3], const double b[3], double out[3]);
void v3Sub_D(const double a[3], const double b[3], double out[3]);
void v3Mul_D(const double a[3], const double b[3], double out[3]);
void v3Div_D(const double a[3], const double b[3], double out[3]);
void Cross(const double a[3], const double b[3], double out[3]);
double ATAN2(double y, double x);
double Get_Delta_Az(double a, double b);
void MxMt(const double *const A[3], const double *const B[3], double out[9]);
void MtxM(const double *const A[3], const double *const B[3], double out[9]);
void MtxMt(const double *const A[3], const double *const B[3], double out[9]);
void M3xV3(const double M[9], const double v[3], double out[3]);
double Minor(const double M[9], int32_t i, int32_t j);
void Cofactors(const double M[9], double out[9]);
int32_t OrthoNorm(double M[9]);

#ifdef __cplusplus
}
#endif

#endif
