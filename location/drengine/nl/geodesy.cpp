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
constexpr LeapEntry kLeapTable[] = {
    {542, 1},    {907, 2},    {1272, 3},   {2003, 4},   {2917, 5},   {3648, 6},
    {4013, 7},   {4560, 8},   {4925, 9},   {5290, 10},  {5839, 11},  {6386, 12},
    {6935, 13},  {9492, 14},  {10588, 15}, {11865, 16}, {12960, 17}, {13510, 18},
};
constexpr int32_t kLeapCount = static_cast<int32_t>(sizeof(kLeapTable) / sizeof(kLeapTable[0]));

int32_t g_utmZone = 0;

struct GeoidCache {
    double lat;
    double lon;
    float sep;
};
GeoidCache g_geoid = {0.0, 0.0, 0.0f};

/* Geoid separation on a 10-degree grid, whole metres, rows 80N..80S,
 * columns 0..350 E.  Rows 80N, the equator and 80S are the reference
 * samples of the format; the other rows are EGM96 sampled at the grid
 * nodes and rounded to whole metres. */
constexpr int8_t kGeoidRows[17][36] = {
    {33, 34, 28, 23, 17, 13, 9, 4, 4, 1, -2, -2, 0, 2, 3, 2, 1, 1, 3, 1, -2, -3, -3, -3, -1, 3, 1, 5, 9, 11, 19, 27, 31, 34, 33, 34}, /* 80N */
    {49, 42, 30, 20, 11, 3, -3, -9, -13, -13, -15, -9, -9, -6, -1, 2, 3, 4, 3, 1, -1, -1, -3, -8, -15, -25, -28, -26, -18, 3, 23, 30, 46, 57, 60, 56}, /* 70N */
    {48, 40, 19, 16, 11, 6, -4, -21, -31, -34, -34, -28, -17, 1, 12, 16, 14, 9, 0, 9, 15, 13, 11, 0, -16, -31, -42, -47, -42, -23, 5, 29, 49, 64, 61, 55}, /* 60N */
    {45, 48, 40, 27, 11, -12, -19, -33, -45, -42, -42, -30, -5, 15, 22, 20, 6, 3, -6, 5, 7, 0, -12, -18, -16, -17, -24, -35, -40, -26, -13, 24, 45, 62, 62, 58}, /* 50N */
    {51, 46, 34, 39, 29, -16, -28, -41, -56, -67, -55, -29, 3, 23, 38, 17, -2, -11, -13, -11, -13, -21, -31, -37, -23, -18, -25, -33, -34, -35, -27, 1, 32, 59, 52, 49}, /* 40N */
    {35, 28, 26, 16, 10, -18, -15, -39, -35, -34, -32, -24, 7, 30, 42, 19, 3, -7, -8, -5, -9, -16, -28, -40, -42, -30, -23, -27, -32, -52, -41, -18, 16, 30, 34, 43}, /* 30N */
    {31, 27, 14, 10, 2, -31, -43, -61, -68, -60, -37, -13, 21, 38, 49, 41, 22, 9, 4, 9, 8, -7, -23, -39, -48, -34, -7, -11, -19, -47, -47, -33, -10, 17, 25, 30}, /* 20N */
    {23, 22, 2, -5, -10, -32, -58, -91, -96, -63, -25, 11, 52, 59, 61, 45, 35, 25, 13, 12, 10, 1, -11, -29, -39, -29, -12, 1, 1, -11, -42, -43, -16, 3, 17, 33}, /* 10N */
    {18, 12, -13, -9, -28, -49, -62, -89, -102, -63, -9, 33, 58, 73, 74, 63, 50, 32, 22, 16, 17, 13, 1, -12, -23, -20, -14, -3, 14, 10, -15, -27, -18, 3, 12, 20}, /* equator */
    {11, 13, 6, -13, -27, -32, -38, -61, -76, -65, -27, -2, 36, 52, 69, 78, 63, 51, 35, 21, 11, 5, -3, -9, -11, -8, -12, -9, -1, 27, 3, -19, -12, -10, 4, 13}, /* 10S */
    {16, 23, 22, 7, -10, -11, -10, -21, -40, -48, -46, -26, 4, 24, 46, 57, 57, 64, 50, 26, 9, -1, -9, -11, -6, -2, -4, -1, 8, 34, 20, -8, -7, -6, -1, 12}, /* 20S */
    {21, 26, 34, 30, 14, 14, 15, 6, -9, -25, -38, -40, -23, -14, 13, 32, 33, 44, 48, 23, 6, -1, -9, -13, -10, -8, -4, 1, 8, 37, 18, 3, -9, 3, 10, 15}, /* 30S */
    {17, 25, 29, 33, 38, 40, 29, 23, 13, -2, -21, -33, -34, -27, -15, -2, 5, 19, 21, 6, 1, -7, -12, -13, -13, -10, -7, -1, 7, 23, 14, -3, -7, 6, 21, 23}, /* 40S */
    {25, 25, 33, 38, 45, 45, 38, 40, 27, 13, -2, -15, -23, -22, -19, -17, -14, -10, -17, -19, -18, -16, -17, -16, -10, -11, -9, -3, 5, 11, 12, 2, 3, 11, 20, 27}, /* 50S */
    {15, 20, 25, 29, 34, 33, 33, 29, 25, 9, -3, -14, -25, -31, -33, -30, -35, -44, -46, -43, -37, -32, -30, -27, -24, -23, -17, -11, -4, 9, 20, 20, 22, 24, 21, 17}, /* 60S */
    {14, 14, 16, 21, 21, 27, 26, 17, 16, 8, -6, -18, -29, -37, -44, -55, -56, -59, -62, -63, -61, -57, -52, -44, -37, -33, -26, -21, -10, 4, 5, 0, 3, 1, 2, 9}, /* 70S */
    {-4, -1, 1, 4, 4, 6, 5, 4, 2, -6, -15, -24, -33, -40, -48, -50, -53, -52, -53, -54, -55, -52, -48, -42, -38, -38, -29, -26, -26, -24, -23, -21, -19, -16, -12, -8}, /* 80S */
};

struct PackedGeoid {
    uint8_t bytes[612];
    uint8_t poles[2];
};

PackedGeoid BuildPackedGeoid() {
    PackedGeoid g{};
    for (int k = 0; k < 17; ++k)
        for (int c = 0; c < 36; ++c)
            /* column c of row k sits at 36k + (c XOR 1): pairs packed big-end first */
            g.bytes[36 * k + (c ^ 1)] = static_cast<uint8_t>(kGeoidRows[k][c] + 128);
    g.poles[0] = static_cast<uint8_t>(-30 + 128); /* south pole */
    g.poles[1] = static_cast<uint8_t>(13 + 128);  /* north pole */
    return g;
}

const PackedGeoid kPackedGeoid = BuildPackedGeoid();

inline float GeoidAt(int row, int col) {
    return static_cast<float>(static_cast<int>(kPackedGeoid.bytes[36 * row + (col ^ 1)]) - 128);
}

inline double Sq(double x) { return x * x; }

} // namespace

extern "C" {

int32_t LU_Geo_LeapSecondsForDayNumber(int32_t dayNumber) {
    int32_t leap = 0;
    for (int32_t i = 0; i < kLeapCount; ++i) {
        if (dayNumber >= kLeapTable[i].day) leap = kLeapTable[i].leap;
    }
    return leap;
}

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

int32_t LU_Geo_ConvertLTPToECEF(double lat, double lon, double height, double ecef[3]) {
    double s = sin(lat);
    double n = LU_GEO_A / sqrt(1.0 - LU_GEO_E2 * s * s);
    ecef[0] = (n + height) * cos(lat) * cos(lon);
    ecef[1] = (n + height) * cos(lat) * sin(lon);
    ecef[2] = (n * LU_GEO_1_E2 + height) * s;
    return 5;
}

int32_t LU_Geo_ConvertECEFToLTP(const double ecef[3], double *lat, double *lon, double *height) {
    const double x = ecef[0], y = ecef[1], z = ecef[2];
    const double p2 = x * x + y * y;
    const double f = p2 / LU_GEO_A2;
    const double g = z * z / LU_GEO_A2;
    const double q = g * LU_GEO_1_E2;
    const double l = f + q - LU_GEO_E4;
    double k = LU_GEO_E2;
    for (int i = 0; i < 3; ++i) {
        double k2 = k * k, k3 = k2 * k, k4 = k3 * k;
        double F = q * k4 + 2.0 * q * k3 + l * k2 - 2.0 * LU_GEO_E4 * k - LU_GEO_E4;
        double dF = 4.0 * q * k3 + 6.0 * q * k2 + 2.0 * l * k - 2.0 * LU_GEO_E4;
        if (dF == 0.0) break;
        k -= F / dF;
    }
    const double kappa = 1.0 + k;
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

int32_t LU_Geo_E2NDCM(double lat, double lon, double m[3][3]) {
    const double sl = sin(lat), cl = cos(lat), so = sin(lon), co = cos(lon);
    m[0][0] = -sl * co; m[0][1] = -sl * so; m[0][2] = cl;
    m[1][0] = -so;      m[1][1] = co;       m[1][2] = 0.0;
    m[2][0] = -cl * co; m[2][1] = -cl * so; m[2][2] = -sl;
    return 5;
}

int32_t LU_Geo_GetUtmZone(void) { return g_utmZone; }

void LU_Geo_Convert_GEO2UTM(double lat, double lon, double *northing, double *easting, int32_t zoneReset) {
    if (zoneReset == 1 || g_utmZone == 0) {
        g_utmZone = static_cast<int32_t>(lon * 180.0 / kPi / 6.0 + 30.0) + 1;
    }
    const double lon0 = (6.0 * g_utmZone - 183.0) * kPi / 180.0;
    const double dl = lon - lon0;
    const double c = cos(lat), s = sin(lat);
    const double nc = LU_GEO_A2_B / sqrt(LU_GEO_EP2 + 1.0 / (c * c));
    const double s2 = s * s, s4 = s2 * s2, s6 = s4 * s2, s8 = s4 * s4;
    const double m = 6367449.145823021 * lat -
                     32009.818531947214 * s * c *
                         (1.0 + 0.004184962477173464 * s2 + 2.1791815215981067e-05 * s4 +
                          1.230602470095311e-07 * s6 + 7.446323103865873e-10 * s8);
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

double LU_Geo_GetGeoDistOnUTM(double lat1, double lon1, double lat2, double lon2) {
    double n1 = 0, e1 = 0, n2 = 0, e2 = 0;
    LU_Geo_Convert_GEO2UTM(lat1, lon1, &n1, &e1, 1);
    LU_Geo_Convert_GEO2UTM(lat2, lon2, &n2, &e2, 0);
    return sqrt(Sq(n2 - n1) + Sq(e2 - e1));
}

void LU_Geo_GetAzAndDistOnUTM(double lat1, double lon1, double lat2, double lon2, double *azimuth, double *distance) {
    double n1 = 0, e1 = 0, n2 = 0, e2 = 0;
    LU_Geo_Convert_GEO2UTM(lat1, lon1, &n1, &e1, 1);
    LU_Geo_Convert_GEO2UTM(lat2, lon2, &n2, &e2, 0);
    *distance = sqrt(Sq(n2 - n1) + Sq(e2 - e1));
    double az = ATAN2(e2 - e1, n2 - n1) * 180.0 / kPi;
    if (az < 0.0) az += 360.0;
    if (az >= 360.0) az -= 360.0;
    *azimuth = az;
}

void LU_Geo_GPS_TOW_to_UTC(double tow, int32_t week, int16_t *year, int16_t *month, int16_t *day, int16_t *hour,
                           int16_t *minute, double *second) {
    static const int kMonthLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int32_t leap = LU_Geo_LeapSecondsForGpsWeekTow(week, tow);
    const double t = tow - leap;
    const double d = floor(t / 86400.0);
    const int32_t n = 7 * week + static_cast<int32_t>(d);
    const double r = t - 86400.0 * d;
    int32_t y = 0, doy = 0;
    if (n <= 9126) {
        y = 1980;
        doy = n + 6;
    } else {
        y = 2005;
        doy = n - 9126;
    }
    while (doy > 366) {
        doy -= (y % 4 == 0) ? 366 : 365;
        ++y;
    }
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

int32_t LU_Geo_UTC_To_GPS_TOW(int32_t year, int32_t month, int32_t day, uint32_t hour, uint32_t minute, float second,
                              float *tow, int16_t *week) {
    static const int32_t kCum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    const int32_t dy = year - 1980;
    int32_t l = 1;
    if (year % 4 == 0 && month <= 2) l = 0;
    int32_t d = dy * 365 + day + static_cast<int32_t>(floor(dy / 4.0)) + l + kCum[month - 1] - 6;
    const int32_t leap = LU_Geo_LeapSecondsForDayNumber(d);
    float g = static_cast<float>(leap) + second + 60.0f * static_cast<float>(minute) + 3600.0f * static_cast<float>(hour);
    if (g > 86400.0f) {
        d += 1;
        g -= 86400.0f;
    }
    *week = static_cast<int16_t>(d / 7);
    *tow = g + 86400.0f * static_cast<float>(d % 7);
    return 1;
}

float weight(float a, float b) {
    float ab = a * b;
    return ab * ab * (9.0f - 6.0f * (a + b) + 4.0f * a * b);
}

float msl(double lat, double lon) {
    if (lat >= kPi / 2.0) return 13.0f;
    if (lat <= -kPi / 2.0) return -30.0f;
    double l = fmod(lon, 2.0 * kPi);
    if (l < 0.0) l += 2.0 * kPi;
    float e = static_cast<float>((kPi / 2.0 - lat) * 5.729577951308232);
    float g = static_cast<float>(l * 5.729577951308232);
    int f = static_cast<int>(e);
    int h = static_cast<int>(g);
    if (f > 17) f = 17;
    if (f < 0) f = 0;
    const float fe = e - static_cast<float>(f);
    const float fg = g - static_cast<float>(h);
    h %= 36;
    const int h1 = (h + 1) % 36;
    const float north = static_cast<float>(static_cast<int>(kPackedGeoid.poles[1]) - 128);
    const float south = static_cast<float>(static_cast<int>(kPackedGeoid.poles[0]) - 128);
    const float u0 = (f == 0) ? north : GeoidAt(f - 1, h);
    const float u1 = (f == 0) ? north : GeoidAt(f - 1, h1);
    const float l0 = (f == 17) ? south : GeoidAt(f, h);
    const float l1 = (f == 17) ? south : GeoidAt(f, h1);
    return weight(1.0f - fe, 1.0f - fg) * u0 + weight(fe, 1.0f - fg) * l0 + weight(1.0f - fe, fg) * u1 +
           weight(fe, fg) * l1;
}

void MSL_Init(void) { g_geoid = {0.0, 0.0, 0.0f}; }

void MSL_Update(double lat, double lon) {
    if (fabs(lat - g_geoid.lat) > 0.001745 || (fabs(lat) < 1.56905 && fabs(lon - g_geoid.lon) > 0.001745)) {
        g_geoid.sep = msl(lat, lon);
        g_geoid.lat = lat;
        g_geoid.lon = lon;
    }
}

float NL_GeoidSepMeter(void) { return g_geoid.sep; }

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
void v3Div_D(const double a[3], const double b[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = (fabs(b[i]) <= 1e-38) ? 0.0 : a[i] / b[i];
}
void Cross(const double a[3], const double b[3], double out[3]) {
    double r0 = a[1] * b[2] - a[2] * b[1];
    double r1 = a[2] * b[0] - a[0] * b[2];
    double r2 = a[0] * b[1] - a[1] * b[0];
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
}
double ATAN2(double y, double x) {
    if (fabs(y) < 1e-38 && fabs(x) < 1e-38) return 0.0;
    return atan2(y, x);
}
double Get_Delta_Az(double a, double b) {
    double d = a - b;
    if (d > 180.0) d -= 360.0;
    else if (d < -180.0) d += 360.0;
    return d;
}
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
double Minor(const double M[9], int32_t i, int32_t j) {
    int r[2], c[2], k = 0;
    for (int a = 0; a < 3; ++a)
        if (a != i) r[k++] = a;
    k = 0;
    for (int a = 0; a < 3; ++a)
        if (a != j) c[k++] = a;
    return M[3 * r[0] + c[0]] * M[3 * r[1] + c[1]] - M[3 * r[0] + c[1]] * M[3 * r[1] + c[0]];
}
void Cofactors(const double M[9], double out[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = (((i + j) & 1) ? -1.0 : 1.0) * Minor(M, i, j);
    memcpy(out, r, sizeof(r));
}
int32_t OrthoNorm(double M[9]) {
    double maxErr = 1.0;
    for (int pass = 0; pass < 5; ++pass) {
        for (int step = 0; step < 3; ++step) {
            double cof[9];
            Cofactors(M, cof);
            double det = M[0] * cof[0] + M[1] * cof[1] + M[2] * cof[2];
            if (det <= 1e-14) return -1;
            for (int i = 0; i < 9; ++i) M[i] = (M[i] + cof[i] / det) / 2.0;
        }
        maxErr = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double e = M[3 * i] * M[3 * j] + M[3 * i + 1] * M[3 * j + 1] + M[3 * i + 2] * M[3 * j + 2] -
                           (i == j ? 1.0 : 0.0);
                if (fabs(e) > maxErr) maxErr = fabs(e);
            }
        if (maxErr < 1e-7) break;
    }
    return maxErr > 1e-7 ? 1 : 0;
}

} // extern "C"
