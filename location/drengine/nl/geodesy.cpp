/*
 * Converts positions between geodetic, earth-centred and UTM coordinates and times between GPS and
 * UTC, looks up the geoid separation, and supplies small vector and 3x3 matrix operations.
 * Geodetic latitudes and longitudes are in radians, lengths in metres and azimuths in degrees.
 * Both directions of the time conversion read one leap-second table, so they switch on the same
 * dates. Two values persist between calls: the UTM zone, which later projections reuse, and the
 * geoid separation, which MSL_Update refreshes through msl and NL_GeoidSepMeter only reads back.
 * Both are plain globals, so calls that touch them must not run concurrently.
 */
#include "location/drengine/nl/geodesy.h"

#include <math.h>
#include <string.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

/* Leap-second history: day number (days since 6 January 1980, the GPS
 * epoch) of each UTC date from which GPS minus UTC took a new value, with
 * that value.  One table serves both directions of the time conversion. */
struct LeapEntry {
    int32_t day;
    int32_t leap;
};
// Days must stay in ascending order, because both lookups scan the whole table and keep the last
// entry that qualifies. A new leap second is one more pair at the end; kLeapCount follows from the
// array size.
constexpr LeapEntry kLeapTable[] = {
    {542, 1},    {907, 2},    {1272, 3},   {2003, 4},   {2917, 5},   {3648, 6},
    {4013, 7},   {4560, 8},   {4925, 9},   {5290, 10},  {5839, 11},  {6386, 12},
    {6935, 13},  {9492, 14},  {10588, 15}, {11865, 16}, {12960, 17}, {13510, 18},
};
constexpr int32_t kLeapCount = static_cast<int32_t>(sizeof(kLeapTable) / sizeof(kLeapTable[0]));

// Zone 0 means that none has been chosen yet; the first projection then picks one from its
// longitude. Every caller shares this value.
int32_t g_utmZone = 0;

// The separation in metres together with the position in radians for which it was computed, so
// that MSL_Update can tell how far the receiver has moved since.
struct GeoidCache {
    double lat;
    double lon;
    float sep;
};
GeoidCache g_geoid = {0.0, 0.0, 0.0f};

} // namespace

/* Geoid separation (geoid height above the ellipsoid) on a 10-degree grid,
 * in whole metres, as bytes offset by 128 (separation = byte - 128).  Row k,
 * 36 bytes, is latitude 80 N - 10k (80 N first, 80 S last); its columns are
 * east longitudes 0, 10, ... 350, packed in pairs into little-endian 16-bit
 * words with the even column in the high byte, so column c of row k is the
 * byte at 36k + (c XOR 1).  Rows 80 N, the equator and 80 S are the format's
 * reference samples; the other rows are EGM96 sampled at the grid nodes and
 * rounded to whole metres. */
extern "C" const uint8_t packed_geoid_data[612] = {
    /* 80 N */
    162, 161, 151, 156, 141, 145, 132, 137, 129, 132, 126, 126, 130, 128, 130, 131, 129, 129,
    129, 131, 125, 126, 125, 125, 131, 127, 133, 129, 139, 137, 155, 147, 162, 159, 162, 161,
    /* 70 N */
    170, 177, 148, 158, 131, 139, 119, 125, 115, 115, 119, 113, 122, 119, 130, 127, 132, 131,
    129, 131, 127, 127, 120, 125, 103, 113, 102, 100, 131, 110, 158, 151, 185, 174, 184, 188,
    /* 60 N */
    168, 176, 144, 147, 134, 139, 107, 124, 94, 97, 100, 94, 129, 111, 144, 140, 137, 142,
    137, 128, 141, 143, 128, 139, 97, 112, 81, 86, 105, 86, 157, 133, 192, 177, 183, 189,
    /* 50 N */
    176, 173, 155, 168, 116, 139, 95, 109, 86, 83, 98, 86, 143, 123, 148, 150, 131, 134,
    133, 122, 128, 135, 110, 116, 111, 112, 93, 104, 102, 88, 152, 115, 190, 173, 186, 190,
    /* 40 N */
    174, 179, 167, 162, 112, 157, 87, 100, 61, 72, 99, 73, 151, 131, 145, 166, 117, 126,
    117, 115, 107, 115, 91, 97, 110, 105, 95, 103, 93, 94, 129, 101, 187, 160, 177, 180,
    /* 30 N */
    156, 163, 144, 154, 110, 138, 89, 113, 94, 93, 104, 96, 158, 135, 147, 170, 121, 131,
    123, 120, 112, 119, 88, 100, 98, 86, 101, 105, 76, 96, 110, 87, 158, 144, 171, 162,
    /* 20 N */
    155, 159, 138, 142, 97, 130, 67, 85, 68, 60, 115, 91, 166, 149, 169, 177, 137, 150,
    137, 132, 121, 136, 89, 105, 94, 80, 117, 121, 81, 109, 95, 81, 145, 118, 158, 153,
    /* 10 N */
    150, 151, 123, 130, 96, 118, 37, 70, 65, 32, 139, 103, 187, 180, 173, 189, 153, 163,
    140, 141, 129, 138, 99, 117, 99, 89, 129, 116, 117, 129, 85, 86, 131, 112, 161, 145,
    /* 0 */
    140, 146, 119, 115, 79, 100, 39, 66, 65, 26, 161, 119, 201, 186, 191, 202, 160, 178,
    144, 150, 141, 145, 116, 129, 108, 105, 125, 114, 138, 142, 101, 113, 131, 110, 148, 140,
    /* 10 S */
    141, 139, 115, 134, 96, 101, 67, 90, 63, 52, 126, 101, 180, 164, 206, 197, 179, 191,
    149, 163, 133, 139, 119, 125, 120, 117, 119, 116, 155, 127, 109, 131, 118, 116, 141, 132,
    /* 20 S */
    151, 144, 135, 150, 117, 118, 107, 118, 80, 88, 102, 82, 152, 132, 185, 174, 192, 185,
    154, 178, 127, 137, 117, 119, 126, 122, 127, 124, 162, 136, 120, 148, 122, 121, 140, 127,
    /* 30 S */
    154, 149, 158, 162, 142, 142, 134, 143, 103, 119, 88, 90, 114, 105, 160, 141, 172, 161,
    151, 176, 127, 134, 115, 119, 120, 118, 129, 124, 165, 136, 131, 146, 131, 119, 143, 138,
    /* 40 S */
    153, 145, 161, 157, 168, 166, 151, 157, 126, 141, 95, 107, 101, 94, 126, 113, 147, 133,
    134, 149, 121, 129, 115, 116, 118, 115, 127, 121, 151, 135, 125, 142, 134, 121, 151, 149,
    /* 50 S */
    153, 153, 166, 161, 173, 173, 168, 166, 141, 155, 113, 126, 106, 105, 111, 109, 118, 114,
    109, 111, 112, 110, 112, 111, 117, 118, 125, 119, 139, 133, 130, 140, 139, 131, 155, 148,
    /* 60 S */
    148, 143, 157, 153, 161, 162, 157, 161, 137, 153, 114, 125, 97, 103, 98, 95, 84, 93,
    85, 82, 96, 91, 101, 98, 105, 104, 117, 111, 137, 124, 148, 148, 152, 150, 145, 149,
    /* 70 S */
    142, 142, 149, 144, 155, 149, 145, 154, 136, 144, 110, 122, 91, 99, 73, 84, 69, 72,
    65, 66, 71, 67, 84, 76, 95, 91, 107, 102, 132, 118, 128, 133, 129, 131, 137, 130,
    /* 80 S */
    127, 124, 132, 129, 134, 132, 132, 133, 122, 130, 104, 113, 88, 95, 78, 80, 76, 75,
    74, 75, 76, 73, 86, 80, 90, 90, 102, 99, 104, 102, 107, 105, 112, 109, 120, 116,
};

/* The pole values, same coding: the south pole (-30 m), then the north pole
 * (+13 m). */
extern "C" const uint8_t packed_geoid_poles[2] = {98, 141};

namespace {

// The row must be 0 to 16 and the column 0 to 35, as nothing is checked here; msl ensures both
// with its clamp, its pole cases and its longitude wrap.
inline float GeoidAt(int row, int col) {
    return static_cast<float>(static_cast<int>(packed_geoid_data[36 * row + (col ^ 1)]) - 128);
}

inline double Sq(double x) { return x * x; }

} // namespace

extern "C" {

// Takes a UTC day number, so the new count applies from the listed day itself. Days before the
// first entry give 0.
int32_t LU_Geo_LeapSecondsForDayNumber(int32_t dayNumber) {
    int32_t leap = 0;
    for (int32_t i = 0; i < kLeapCount; ++i) {
        if (dayNumber >= kLeapTable[i].day) leap = kLeapTable[i].leap;
    }
    return leap;
}

// Week 1930 starts on day 7 * 1930 = 13510, the last entry, so a tow of 17.5 still gives 17 and a
// tow of 18 gives 18.
int32_t LU_Geo_LeapSecondsForGpsWeekTow(int32_t week, double tow) {
    /* A new count applies from UTC midnight of its date, which is GPS time
     * day*86400 + new count. */
    double s = static_cast<double>(week) * 604800.0 + tow;
    int32_t leap = 0;
    for (int32_t i = 0; i < kLeapCount; ++i) {
        if (s >= static_cast<double>(kLeapTable[i].day) * 86400.0 + kLeapTable[i].leap) leap = kLeapTable[i].leap;
    }
    return leap;
}

// Here n is the ellipsoid's radius of curvature in the east-west direction. The z component scales
// n by the squared axis ratio before the height is added, because the ellipsoid's normal does not
// pass through its centre.
int32_t LU_Geo_ConvertLTPToECEF(double lat, double lon, double height, double ecef[3]) {
    double s = sin(lat);
    double n = LU_GEO_A / sqrt(1.0 - LU_GEO_E2 * s * s);
    ecef[0] = (n + height) * cos(lat) * cos(lon);
    ecef[1] = (n + height) * cos(lat) * sin(lon);
    ecef[2] = (n * LU_GEO_1_E2 + height) * s;
    return 5;
}

// Solves a quartic in k by Newton's method instead of iterating on latitude. With kappa = 1 + k,
// the tangent of the latitude is z * kappa / p, where p is the distance from the earth's axis. All
// lengths are first divided by the semi-major axis to keep the terms near one.
int32_t LU_Geo_ConvertECEFToLTP(const double ecef[3], double *lat, double *lon, double *height) {
    const double x = ecef[0], y = ecef[1], z = ecef[2];
    const double p2 = x * x + y * y;
    const double f = p2 / LU_GEO_A2;
    const double g = z * z / LU_GEO_A2;
    const double q = g * LU_GEO_1_E2;
    const double l = f + q - LU_GEO_E4;
    double k = LU_GEO_E2;
    // Three steps from the squared eccentricity are a fixed cost with no convergence test. The
    // break only prevents a division by a zero slope.
    for (int i = 0; i < 3; ++i) {
        double k2 = k * k, k3 = k2 * k, k4 = k3 * k;
        double F = q * k4 + 2.0 * q * k3 + l * k2 - 2.0 * LU_GEO_E4 * k - LU_GEO_E4;
        double dF = 4.0 * q * k3 + 6.0 * q * k2 + 2.0 * l * k - 2.0 * LU_GEO_E4;
        if (dF == 0.0) break;
        k -= F / dF;
    }
    const double kappa = 1.0 + k;
    // On the earth's axis the longitude is undefined, so it is set to 0 and the sign of z selects
    // the pole.
    if (fabs(x) < 1e-38 && fabs(y) < 1e-38) {
        *lon = 0.0;
        *lat = (z >= 0.0) ? kPi / 2.0 : -kPi / 2.0;
    } else {
        *lat = ATAN2(z * kappa, sqrt(p2));
        *lon = ATAN2(y, x);
    }
    *height = (1.0 + k * (-148.3790315865966)) * LU_GEO_A * sqrt(g + f / (kappa * kappa));
    return 5;
}

// The rows are the north, east and down unit vectors in earth-centred axes, so m times an
// earth-centred vector gives north, east, down, and the transpose goes back. At latitude 0,
// longitude 0 they are (0,0,1), (0,1,0) and (-1,0,0).
int32_t LU_Geo_E2NDCM(double lat, double lon, double m[3][3]) {
    const double sl = sin(lat), cl = cos(lat), so = sin(lon), co = cos(lon);
    m[0][0] = -sl * co; m[0][1] = -sl * so; m[0][2] = cl;
    m[1][0] = -so;      m[1][1] = co;       m[1][2] = 0.0;
    m[2][0] = -cl * co; m[2][1] = -cl * so; m[2][2] = -sl;
    return 5;
}

int32_t LU_Geo_GetUtmZone(void) { return g_utmZone; }

// Projects to UTM metres. The zone is recomputed only when zoneReset is 1 or no zone is set;
// otherwise the previous one is kept, so that points on both sides of a zone boundary remain on
// one grid and can be subtracted. Northing counts from the equator without an offset and is
// negative south of it.
void LU_Geo_Convert_GEO2UTM(double lat, double lon, double *northing, double *easting, int32_t zoneReset) {
    if (zoneReset == 1 || g_utmZone == 0) {
        // Longitude 11.6 degrees gives 11.6 / 6 + 30 = 31.93, cut to 31, hence zone 32, whose
        // central meridian is 6 * 32 - 183 = 9 degrees.
        g_utmZone = static_cast<int32_t>(lon * 180.0 / kPi / 6.0 + 30.0) + 1;
    }
    const double lon0 = (6.0 * g_utmZone - 183.0) * kPi / 180.0;
    const double dl = lon - lon0;
    const double c = cos(lat), s = sin(lat);
    // This is the east-west radius of curvature already multiplied by the cosine of the latitude,
    // which is why the series below carry one cosine fewer than usual.
    const double nc = LU_GEO_A2_B / sqrt(LU_GEO_EP2 + 1.0 / (c * c));
    const double s2 = s * s, s4 = s2 * s2, s6 = s4 * s2, s8 = s4 * s4;
    // Length of the meridian arc from the equator to this latitude, as a series in the squared
    // sine.
    const double m = 6367449.145823021 * lat -
                     32009.818531947214 * s * c *
                         (1.0 + 0.004184962477173464 * s2 + 2.1791815215981067e-05 * s4 +
                          1.230602470095311e-07 * s6 + 7.446323103865873e-10 * s8);
    // The series use powers of the cosine only. Squared tangents have been multiplied out, for
    // instance 5c² - s² becomes 6c² - 1, so that no term there divides by a cosine.
    const double c2 = c * c, c4 = c2 * c2, c6 = c4 * c2;
    const double dl2 = dl * dl, dl3 = dl2 * dl, dl4 = dl2 * dl2, dl5 = dl4 * dl, dl6 = dl4 * dl2;
    const double ep2 = LU_GEO_EP2, ep4 = ep2 * ep2;
    *northing = LU_GEO_UTM_K0 * (m + nc * s * dl2 / 2.0 +
                                 nc * s * (6.0 * c2 - 1.0 + 9.0 * ep2 * c4 + 4.0 * ep4 * c6) * dl4 / 24.0 +
                                 nc * s * (1.0 - 60.0 * c2 + 120.0 * c4) * dl6 / 720.0);
    *easting = 500000.0 + LU_GEO_UTM_K0 * (nc * dl + nc * (2.0 * c2 - 1.0 + ep2 * c4) * dl3 / 6.0 +
                                           nc * (1.0 - 20.0 * c2 + (24.0 - 58.0 * ep2) * c4 + 72.0 * ep2 * c6) *
                                               dl5 / 120.0);
}

// The first point sets the zone and the second is forced into it; with separate zones the eastings
// would have different origins. The shared zone stays at the first point's zone afterwards. The
// result is a grid distance, including the projection's scale factor.
double LU_Geo_GetGeoDistOnUTM(double lat1, double lon1, double lat2, double lon2) {
    double n1 = 0, e1 = 0, n2 = 0, e2 = 0;
    LU_Geo_Convert_GEO2UTM(lat1, lon1, &n1, &e1, 1);
    LU_Geo_Convert_GEO2UTM(lat2, lon2, &n2, &e2, 0);
    return sqrt(Sq(n2 - n1) + Sq(e2 - e1));
}

// The azimuth runs clockwise from grid north, from 0 up to but not including 360. Coincident
// points give azimuth 0 and distance 0. The zone is handled as in LU_Geo_GetGeoDistOnUTM,
// including the change to the shared zone.
void LU_Geo_GetAzAndDistOnUTM(double lat1, double lon1, double lat2, double lon2, double *azimuth, double *distance) {
    double n1 = 0, e1 = 0, n2 = 0, e2 = 0;
    LU_Geo_Convert_GEO2UTM(lat1, lon1, &n1, &e1, 1);
    LU_Geo_Convert_GEO2UTM(lat2, lon2, &n2, &e2, 0);
    *distance = sqrt(Sq(n2 - n1) + Sq(e2 - e1));
    double az = ATAN2(e2 - e1, n2 - n1) * 180.0 / kPi;
    if (az < 0.0) az += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which this turns into 0.
    if (az >= 360.0) az -= 360.0;
    *azimuth = az;
}

// Example: week 1930, tow 5 has 17 leap seconds, so t = -12, d = -1, n = 13509 and r = 86388,
// which is 23:59:48. The day count from 2005 is 4383 and the year loop reduces it to day 366 of
// 2016, 31 December.
void LU_Geo_GPS_TOW_to_UTC(double tow, int32_t week, int16_t *year, int16_t *month, int16_t *day, int16_t *hour,
                           int16_t *minute, double *second) {
    static const int kMonthLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int32_t leap = LU_Geo_LeapSecondsForGpsWeekTow(week, tow);
    const double t = tow - leap;
    // Floor rather than truncation, because t is negative in the first seconds of a week and must
    // fall on the previous day with r still between 0 and 86400.
    const double d = floor(t / 86400.0);
    const int32_t n = 7 * week + static_cast<int32_t>(d);
    const double r = t - 86400.0 * d;
    int32_t y = 0, doy = 0;
    // Day 9126 is 31 December 2004. Later dates count from 2005, which saves 25 turns of the year
    // loop; earlier ones count from 1980, where day 0 is 6 January and hence day of year 6.
    if (n <= 9126) {
        y = 1980;
        doy = n + 6;
    } else {
        y = 2005;
        doy = n - 9126;
    }
    // The plain modulo-4 leap rule holds from 1901 to 2099, since 2000 was a leap year.
    while (doy > 366) {
        doy -= (y % 4 == 0) ? 366 : 365;
        ++y;
    }
    // The loop stops at 366 whatever the year, so in a common year that value still has to become
    // 1 January of the next.
    if (doy == 366 && y % 4 != 0) {
        doy = 1;
        ++y;
    }
    int32_t m = 0;
    while (m < 11) {
        int len = kMonthLen[m] + ((m == 1 && y % 4 == 0) ? 1 : 0);
        if (doy <= len) break;
        doy -= len;
        ++m;
    }
    *year = static_cast<int16_t>(y);
    *month = static_cast<int16_t>(m + 1);
    *day = static_cast<int16_t>(doy);
    int32_t h = static_cast<int32_t>(r / 3600.0);
    int32_t mi = static_cast<int32_t>((r - 3600.0 * h) / 60.0);
    *hour = static_cast<int16_t>(h);
    *minute = static_cast<int16_t>(mi);
    *second = r - 3600.0 * h - 60.0 * mi;
}

// The tow is a float, so late in the week it resolves only 1/16 s. Months outside 1 to 12 are
// clamped, which keeps the index into kCum in range.
int32_t LU_Geo_UTC_To_GPS_TOW(int32_t year, int32_t month, int32_t day, uint32_t hour, uint32_t minute, float second,
                              float *tow, int16_t *week) {
    static const int32_t kCum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    const int32_t dy = year - 1980;
    // Leap days since 1980 number floor(dy / 4) + 1, less one in January and February of a leap
    // year, whose own 29 February is still ahead. 6 January 1980 gives 6 + 0 + 0 - 6 = day 0, and
    // 1 March 1980 gives 1 + 1 + 59 - 6 = day 55.
    int32_t l = 1;
    if (year % 4 == 0 && month <= 2) l = 0;
    int32_t d = dy * 365 + day + static_cast<int32_t>(floor(dy / 4.0)) + l + kCum[month - 1] - 6;
    const int32_t leap = LU_Geo_LeapSecondsForDayNumber(d);
    float g = static_cast<float>(leap) + second + 60.0f * static_cast<float>(minute) + 3600.0f * static_cast<float>(hour);
    // Adding the leap seconds can pass midnight: 31 December 2016, 23:59:50 gives 86390 + 17 =
    // 86407, which becomes 7 s of day 13510, that is week 1930, tow 7.
    if (g > 86400.0f) {
        d += 1;
        g -= 86400.0f;
    }
    *week = static_cast<int16_t>(d / 7);
    *tow = g + 86400.0f * static_cast<float>(d % 7);
    return 1;
}

// Equals a²(3 - 2a) times b²(3 - 2b), a smooth step in each direction. The weights of a cell's
// four corners add up to 1, and the slope vanishes at the grid nodes, so the surface has no
// creases between cells. weight(0.5, 0.5) is 0.0625 * 4 = 0.25.
float weight(float a, float b) {
    float ab = a * b;
    return ab * ab * (9.0f - 6.0f * (a + b) + 4.0f * a * b);
}

// Blends the four grid nodes around the position. For 45 N, 5 E, e = 4.5 selects the rows 50 N and
// 40 N, and g = 0.5 the columns 0 and 10 E; the nodes 45, 48, 51 and 46 weigh 0.25 each and give
// 47.5 m.
float msl(double lat, double lon) {
    if (lat >= kPi / 2.0) return 13.0f;
    if (lat <= -kPi / 2.0) return -30.0f;
    double l = fmod(lon, 2.0 * kPi);
    if (l < 0.0) l += 2.0 * kPi;
    float e = static_cast<float>((kPi / 2.0 - lat) * 5.729577951308232);
    float g = static_cast<float>(l * 5.729577951308232);
    int f = static_cast<int>(e);
    int h = static_cast<int>(g);
    // Just short of the south pole e can round to 18; the clamp keeps the last cell and lets fe
    // become 1, which yields the pole value.
    if (f > 17) f = 17;
    if (f < 0) f = 0;
    const float fe = e - static_cast<float>(f);
    const float fg = g - static_cast<float>(h);
    // A longitude just below a full turn can round to g = 36, which wraps to column 0. The wrap
    // must come after fg is taken, or the fraction would be 36 instead of 0.
    h %= 36;
    const int h1 = (h + 1) % 36;
    const float north = static_cast<float>(static_cast<int>(packed_geoid_poles[1]) - 128);
    const float south = static_cast<float>(static_cast<int>(packed_geoid_poles[0]) - 128);
    // There is no grid row at the poles, so the first and last cells use the single pole value for
    // both corners on that side.
    const float u0 = (f == 0) ? north : GeoidAt(f - 1, h);
    const float u1 = (f == 0) ? north : GeoidAt(f - 1, h1);
    const float l0 = (f == 17) ? south : GeoidAt(f, h);
    const float l1 = (f == 17) ? south : GeoidAt(f, h1);
    return weight(1.0f - fe, 1.0f - fg) * u0 + weight(fe, 1.0f - fg) * l0 + weight(1.0f - fe, fg) * u1 +
           weight(fe, fg) * l1;
}

void MSL_Init(void) { g_geoid = {0.0, 0.0, 0.0f}; }

void MSL_Update(double lat, double lon) {
    // Recomputes only after a move of about 0.1 degree. Within about 0.1 degree of a pole
    // longitude is ignored, as it changes quickly there with hardly any movement.
    if (fabs(lat - g_geoid.lat) > 0.001745 || (fabs(lat) < 1.56905 && fabs(lon - g_geoid.lon) > 0.001745)) {
        g_geoid.sep = msl(lat, lon);
        g_geoid.lat = lat;
        g_geoid.lon = lon;
    }
}

float NL_GeoidSepMeter(void) { return g_geoid.sep; }

// In this family of Op functions def is the answer for too few elements, so callers need no length
// check of their own.
float vSumOp_F(const float *x, int32_t n, float def) {
    if (n < 1) return def;
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i) s += x[i];
    return s;
}
double vSumOp_D(const double *x, int32_t n, double def) {
    if (n < 1) return def;
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += x[i];
    return s;
}
float vMeanOp_F(const float *x, int32_t n, float def) { return n < 1 ? def : vSumOp_F(x, n, def) / static_cast<float>(n); }
double vMeanOp_D(const double *x, int32_t n, double def) { return n < 1 ? def : vSumOp_D(x, n, def) / n; }
float vDotOp_F(const float *x, const float *y, int32_t n, float def) { return n < 1 ? def : vDot_F(x, y, n); }
double vDotOp_D(const double *x, const double *y, int32_t n, double def) { return n < 1 ? def : vDot_D(x, y, n); }

// With weights of 0 or 1 this is the sample variance of the selected elements: x = {1, 9, 3} and w
// = {1, 0, 1} give mu = 4 / 2 = 2 and a result of 2 / (2 - 1) = 2. Fewer than two nonzero weights
// return def, which also keeps the divisor m - 1 above zero.
float vVarOp_F(const float *x, const float *w, int32_t n, float def) {
    if (n < 2) return def;
    float sw = 0.0f, sw2 = 0.0f;
    int m = 0;
    for (int32_t i = 0; i < n; ++i) {
        sw += w[i] * x[i];
        sw2 += w[i] * w[i];
        if (w[i] != 0.0f) ++m;
    }
    if (m < 2 || sw2 == 0.0f) return def;
    float mu = sw / sw2, acc = 0.0f;
    for (int32_t i = 0; i < n; ++i) acc += w[i] * (x[i] - mu) * (x[i] - mu);
    return acc / static_cast<float>(m - 1);
}
double vVarOp_D(const double *x, const double *w, int32_t n, double def) {
    if (n < 2) return def;
    double sw = 0.0, sw2 = 0.0;
    int m = 0;
    for (int32_t i = 0; i < n; ++i) {
        sw += w[i] * x[i];
        sw2 += w[i] * w[i];
        if (w[i] != 0.0) ++m;
    }
    if (m < 2 || sw2 == 0.0) return def;
    double mu = sw / sw2, acc = 0.0;
    for (int32_t i = 0; i < n; ++i) acc += w[i] * (x[i] - mu) * (x[i] - mu);
    return acc / (m - 1);
}
float vNormOp_F(const float *x, int32_t n, float def) { return n < 1 ? def : sqrtf(vDot_F(x, x, n)); }
// The result is rounded to single precision although its type is double, so it can differ from
// vMag_D in the low digits.
double vNormOp_D(const double *x, int32_t n, double def) {
    return n < 1 ? def : static_cast<double>(static_cast<float>(sqrt(vDot_D(x, x, n))));
}
double vDot_D(const double *x, const double *y, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}
float vDot_F(const float *x, const float *y, int32_t n) {
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}
double vDot_DF(const double *x, const float *y, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += x[i] * static_cast<double>(y[i]);
    return s;
}
double vMag_D(const double *x, int32_t n) { return sqrt(vDot_D(x, x, n)); }
float vMag_F(const float *x, int32_t n) { return sqrtf(vDot_F(x, x, n)); }
// Returns 0 after scaling x in place, or 1 with x untouched when its length is zero. The negated
// comparison also catches NaN.
int32_t Unit(double *x, int32_t n) {
    double m = vMag_D(x, n);
    if (!(m > 0.0)) return 1;
    for (int32_t i = 0; i < n; ++i) x[i] /= m;
    return 0;
}
void vsDot_D(const double *x, double s, double *out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = x[i] * s;
}
void v3Add_D(const double a[3], const double b[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}
void v3Sub_D(const double a[3], const double b[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
void v3Mul_D(const double a[3], const double b[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] * b[i];
}
// A divisor of practically zero gives 0 for that component instead of infinity.
void v3Div_D(const double a[3], const double b[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = (fabs(b[i]) <= 1e-38) ? 0.0 : a[i] / b[i];
}
// All three components are computed before any is stored, so out may be a or b.
void Cross(const double a[3], const double b[3], double out[3]) {
    double r0 = a[1] * b[2] - a[2] * b[1];
    double r1 = a[2] * b[0] - a[0] * b[2];
    double r2 = a[0] * b[1] - a[1] * b[0];
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
}
// Fixes the angle of a zero vector at 0; the library's own answer there depends on the signs of
// the zeros and can be pi.
double ATAN2(double y, double x) {
    if (fabs(y) < 1e-38 && fabs(x) < 1e-38) return 0.0;
    return atan2(y, x);
}
// Wraps once, which suffices for two azimuths between 0 and 360: 350 - 10 = 340 becomes -20.
double Get_Delta_Az(double a, double b) {
    double d = a - b;
    if (d > 180.0) d -= 360.0;
    else if (d < -180.0) d += 360.0;
    return d;
}
// Computes A times B transposed. The operands are arrays of row pointers but the result is nine
// values row by row; it is built locally first, so out may share storage with an operand. MtxM and
// MtxMt work the same way.
void MxMt(const double *const A[3], const double *const B[3], double out[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = A[i][0] * B[j][0] + A[i][1] * B[j][1] + A[i][2] * B[j][2];
    memcpy(out, r, sizeof(r));
}
void MtxM(const double *const A[3], const double *const B[3], double out[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = A[0][i] * B[0][j] + A[1][i] * B[1][j] + A[2][i] * B[2][j];
    memcpy(out, r, sizeof(r));
}
// The product of both transposes, which equals the transpose of B times A.
void MtxMt(const double *const A[3], const double *const B[3], double out[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = A[0][i] * B[j][0] + A[1][i] * B[j][1] + A[2][i] * B[j][2];
    memcpy(out, r, sizeof(r));
}
void M3xV3(const double M[9], const double v[3], double out[3]) {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = M[3 * i] * v[0] + M[3 * i + 1] * v[1] + M[3 * i + 2] * v[2];
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}
// Determinant of what remains after striking row i and column j. Both must be 0 to 2, otherwise
// three indices would be written into the two-element arrays.
double Minor(const double M[9], int32_t i, int32_t j) {
    int r[2], c[2], k = 0;
    for (int a = 0; a < 3; ++a)
        if (a != i) r[k++] = a;
    k = 0;
    for (int a = 0; a < 3; ++a)
        if (a != j) c[k++] = a;
    return M[3 * r[0] + c[0]] * M[3 * r[1] + c[1]] - M[3 * r[0] + c[1]] * M[3 * r[1] + c[0]];
}
// The result is not transposed: divided by the determinant it is the transpose of the inverse, the
// form OrthoNorm needs.
void Cofactors(const double M[9], double out[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = (((i + j) & 1) ? -1.0 : 1.0) * Minor(M, i, j);
    memcpy(out, r, sizeof(r));
}
// Repeatedly averages M with the transpose of its inverse, which converges to the nearest rotation
// matrix. A scale error of 1.1 goes to 1.0045, then 1.00001, and is negligible after the third
// step. Returns 0 on success, 1 if the rows are still off by more than 1e-7 after five passes of
// three steps, and -1 for a matrix it cannot treat.
int32_t OrthoNorm(double M[9]) {
    double maxErr = 1.0;
    for (int pass = 0; pass < 5; ++pass) {
        for (int step = 0; step < 3; ++step) {
            double cof[9];
            Cofactors(M, cof);
            double det = M[0] * cof[0] + M[1] * cof[1] + M[2] * cof[2];
            // Rejects singular matrices before the division and also mirrored ones, whose negative
            // determinant the averaging would never turn positive.
            if (det <= 1e-14) return -1;
            for (int i = 0; i < 9; ++i) M[i] = (M[i] + cof[i] / det) / 2.0;
        }
        maxErr = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Entry i, j of M times its transpose minus the identity: the diagonal checks that
                // rows have unit length, the rest that they are perpendicular.
                double e = M[3 * i] * M[3 * j] + M[3 * i + 1] * M[3 * j + 1] + M[3 * i + 2] * M[3 * j + 2] -
                           (i == j ? 1.0 : 0.0);
                if (fabs(e) > maxErr) maxErr = fabs(e);
            }
        if (maxErr < 1e-7) break;
    }
    return maxErr > 1e-7 ? 1 : 0;
}

} // extern "C"
