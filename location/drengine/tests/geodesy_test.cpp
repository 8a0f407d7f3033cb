// Geodesy against GeographicLib as the oracle: ECEF/geodetic, UTM and the
// GPS/UTC calendar; plus the geoid grid and the leap-second table.
#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/TransverseMercator.hpp>
#include <GeographicLib/Utility.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "location/drengine/nl/geodesy.h"

namespace {

// Each test feeds the geodesy routines inputs whose answer comes from GeographicLib, from a
// tabulated value or from hand arithmetic, and bounds the difference. The routines take angles in
// radians while GeographicLib takes degrees, so kD2R is applied at each crossing between them.
// Random inputs come from generators with fixed seeds, so a failure can be repeated. Some routines
// keep state between calls: the UTM zone is read back after a conversion, and the geoid separation
// after MSL_Update, so those reads must directly follow the call they check.
constexpr double kD2R = 3.14159265358979323846 / 180.0;

TEST(Geodesy, EcefConversionsAgreeWithGeographicLib) {
    const GeographicLib::Geocentric &g = GeographicLib::Geocentric::WGS84();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> lat(-89.9, 89.9), lon(-180.0, 180.0), h(-500.0, 20000.0);
    for (int i = 0; i < 2000; ++i) {
        const double la = lat(rng), lo = lon(rng), hh = h(rng);
        double x = 0, y = 0, z = 0;
        g.Forward(la, lo, hh, x, y, z);
        double e[3];
        LU_Geo_ConvertLTPToECEF(la * kD2R, lo * kD2R, hh, e);
        EXPECT_NEAR(e[0], x, 1e-6);
        EXPECT_NEAR(e[1], y, 1e-6);
        EXPECT_NEAR(e[2], z, 1e-6);
        double rl = 0, ro = 0, rh = 0;
        // The inverse starts from GeographicLib's coordinates, not from e, so errors in the two
        // directions cannot cancel each other.
        const double in[3] = {x, y, z};
        LU_Geo_ConvertECEFToLTP(in, &rl, &ro, &rh);
        // 1e-8 degrees of latitude is about 1 mm on the ground, in line with the height tolerance
        // below.
        EXPECT_NEAR(rl / kD2R, la, 1e-8) << la << " " << lo << " " << hh;
        EXPECT_NEAR(ro / kD2R, lo, 1e-8);
        EXPECT_NEAR(rh, hh, 1e-3);
    }
}

TEST(Geodesy, PolarAndEquatorialEdges) {
    // Starting from 1 rather than 0 makes an output that is never written fail the checks.
    double lat = 1, lon = 1, h = 1;
    const double south[3] = {0.0, 0.0, -6356752.314245};
    // On the polar axis x and y are both zero and longitude is undefined; the expected convention
    // is 0.
    LU_Geo_ConvertECEFToLTP(south, &lat, &lon, &h);
    EXPECT_DOUBLE_EQ(lat, -3.14159265358979323846 / 2);
    EXPECT_DOUBLE_EQ(lon, 0.0);
    const double eq[3] = {6378137.0, 0.0, 0.0};
    LU_Geo_ConvertECEFToLTP(eq, &lat, &lon, &h);
    EXPECT_NEAR(lat, 0.0, 1e-12);
    EXPECT_NEAR(lon, 0.0, 1e-12);
    EXPECT_NEAR(h, 0.0, 1e-3);
}

TEST(Geodesy, NedRotationIsOrthonormal) {
    double m[3][3];
    LU_Geo_E2NDCM(0.7, -2.1, m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Dot product of rows i and j: 1 for a row with itself and 0 for two different rows.
            const double d = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
            EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-12);
        }
}

TEST(Geodesy, UtmAgreesWithGeographicLibTransverseMercator) {
    const GeographicLib::TransverseMercator &tm = GeographicLib::TransverseMercator::UTM();
    std::mt19937 rng(11);
    // Offsets below 3 degrees keep the point inside its six-degree zone, so the zone drawn is the
    // zone expected.
    std::uniform_real_distribution<double> lat(-80.0, 84.0), off(-2.9, 2.9);
    std::uniform_int_distribution<int> zone(1, 60);
    for (int i = 0; i < 1000; ++i) {
        const int z = zone(rng);
        // Central meridian of the zone: zone 1 gives -177, zone 32 gives 9 and zone 60 gives 177
        // degrees.
        const double lon0 = 6.0 * z - 183.0;
        const double la = lat(rng), lo = lon0 + off(rng);
        double x = 0, y = 0;
        tm.Forward(lon0, la, lo, x, y);
        double n = 0, e = 0;
        LU_Geo_Convert_GEO2UTM(la * kD2R, lo * kD2R, &n, &e, 1);
        // Plain six-degree zones are expected at every latitude, without the exceptions around
        // Norway and Svalbard.
        ASSERT_EQ(LU_Geo_GetUtmZone(), z);
        // the series is truncated: centimetres across a zone
        EXPECT_NEAR(e, x + 500000.0, 0.05) << la << " " << lo;
        // The northing carries no false northing: south of the equator it is compared as a
        // negative number.
        EXPECT_NEAR(n, y, 0.05) << la << " " << lo;
    }
}

TEST(Geodesy, UtmKeepsTheFirstPointsZone) {
    // 11.9 E (zone 32) and 12.1 E (zone 33): both in zone 32
    const double d = LU_Geo_GetGeoDistOnUTM(48.0 * kD2R, 11.9 * kD2R, 48.0 * kD2R, 12.1 * kD2R);
    EXPECT_EQ(LU_Geo_GetUtmZone(), 32);
    // With 12.1 E converted in its own zone, the eastings would be about 716 km and 284 km and the
    // distance about 430 km instead of 15 km.
    EXPECT_NEAR(d, 14890.0, 50.0);
    double az = 0, dist = 0;
    LU_Geo_GetAzAndDistOnUTM(48.0 * kD2R, 11.0 * kD2R, 48.01 * kD2R, 11.0 * kD2R, &az, &dist);
    // true north seen on the grid 2 degrees east of the central meridian:
    // the convergence of about 2 sin(48) degrees
    EXPECT_NEAR(az, 360.0 - 2.0 * std::sin(48.0 * kD2R), 0.02);
    // A hundredth of a degree of latitude is about 1112 m here.
    EXPECT_NEAR(dist, 1112.0, 2.0);
}

// Day 0 is 6 January 1980, the start of GPS week 0, so a day number divided by 7 gives the week.
int DaysSinceGpsEpoch(int y, int m, int d) { return GeographicLib::Utility::day(y, m, d) - GeographicLib::Utility::day(1980, 1, 6); }

TEST(Geodesy, GpsToUtcCalendarAgreesWithGeographicLib) {
    std::mt19937 rng(3);
    // The range begins after the last step of the leap-second table, 1 January 2017 (day 13510),
    // so the constant 18 below holds for each draw.
    std::uniform_int_distribution<int> day(13600, 20000); // 2017..2034
    std::uniform_real_distribution<double> sec(0.0, 86399.0);
    for (int i = 0; i < 500; ++i) {
        const int n = day(rng);
        const double s = std::floor(sec(rng));
        // GPS time of UTC day n, second s: + 18 leap seconds
        const double gps = n * 86400.0 + s + 18.0;
        // Weeks are counted without rollover. Day 13600 at 00:00:00 UTC gives week 1942 and tow 6
        // * 86400 + 18 = 518418.
        const int week = static_cast<int>(gps / 604800.0);
        const double tow = gps - week * 604800.0;
        int16_t y, mo, d, h, mi;
        double se;
        LU_Geo_GPS_TOW_to_UTC(tow, week, &y, &mo, &d, &h, &mi, &se);
        EXPECT_EQ(DaysSinceGpsEpoch(y, mo, d), n) << y << "-" << mo << "-" << d;
        EXPECT_NEAR(h * 3600.0 + mi * 60.0 + se, s, 1e-6);
        float rtow = 0;
        int16_t rweek = 0;
        LU_Geo_UTC_To_GPS_TOW(y, mo, d, static_cast<uint32_t>(h), static_cast<uint32_t>(mi), static_cast<float>(se), &rtow, &rweek);
        EXPECT_EQ(rweek, week);
        // The time of week comes back as a float, whose step is 0.0625 s above 524288, so the
        // tolerance is just over one step.
        EXPECT_NEAR(rtow, tow, 0.07);
    }
}

// A UTC date and the leap seconds in force when that day begins.
struct LeapCase {
    int y, m, d;
    int leap;
};

TEST(Geodesy, LeapSecondsComeFromOneCurrentTable) {
    // Dates come in pairs around a step: the last day with the old count, then the first day with
    // the new one.
    const LeapCase cases[] = {
        {1981, 6, 30, 0}, {1981, 7, 1, 1}, {2012, 6, 30, 15}, {2012, 7, 1, 16},
        {2015, 6, 30, 16}, {2015, 7, 1, 17}, {2016, 12, 31, 17}, {2017, 1, 1, 18}, {2026, 12, 13, 18},
    };
    for (const LeapCase &c : cases) {
        const int n = DaysSinceGpsEpoch(c.y, c.m, c.d);
        EXPECT_EQ(LU_Geo_LeapSecondsForDayNumber(n), c.leap) << c.y << "-" << c.m << "-" << c.d;
        float tow = 0;
        int16_t week = 0;
        LU_Geo_UTC_To_GPS_TOW(c.y, c.m, c.d, 0, 0, 0.0f, &tow, &week);
        // GPS time at UTC midnight minus the whole days leaves the leap count: for 1 July 2012,
        // day 11865 is exactly week 1695, and the remaining tow is 16.
        EXPECT_NEAR(week * 604800.0 + tow - n * 86400.0, c.leap, 1e-3);
    }
    // week 1695, tow 16 is 1 July 2012 00:00:00 UTC
    int16_t y, mo, d, h, mi;
    double s;
    LU_Geo_GPS_TOW_to_UTC(16.0, 1695, &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(y, 2012);
    EXPECT_EQ(mo, 7);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(mi, 0);
    EXPECT_NEAR(s, 0.0, 1e-9);
    // a time of week below the leap count falls on the previous day
    LU_Geo_GPS_TOW_to_UTC(10.0, 2300, &y, &mo, &d, &h, &mi, &s);
    // 10 - 18 = -8 s, which is 23:59:52.
    EXPECT_EQ(h, 23);
    EXPECT_EQ(mi, 59);
    EXPECT_NEAR(s, 52.0, 1e-9);
}

TEST(Geodesy, GeoidGridSamplesAndPoles) {
    const double pi = 3.14159265358979323846;
    EXPECT_FLOAT_EQ(msl(pi / 2, 0.0), 13.0f);
    EXPECT_FLOAT_EQ(msl(-pi / 2, 0.0), -30.0f);
    EXPECT_FLOAT_EQ(msl(0.0, 0.0), 18.0f);
    EXPECT_FLOAT_EQ(msl(80.0 * kD2R, 10.0 * kD2R), 34.0f);
    EXPECT_FLOAT_EQ(msl(-80.0 * kD2R, 170.0 * kD2R), -52.0f);
    // just below 2 pi interpolates towards the 0 E column
    EXPECT_NEAR(msl(0.0, 2 * pi - 1e-9), 18.0f, 1e-3);
    MSL_Init();
    EXPECT_EQ(NL_GeoidSepMeter(), 0.0f);
    // A position this close to zero latitude and longitude leaves the separation at 0, although
    // the grid itself holds 18 m there.
    MSL_Update(0.0005, 0.0005);
    EXPECT_EQ(NL_GeoidSepMeter(), 0.0f);
    MSL_Update(80.0 * kD2R, 10.0 * kD2R);
    EXPECT_FLOAT_EQ(NL_GeoidSepMeter(), 34.0f);
}

// The stored grid's byte layout: the reference rows and the poles decoded
// from the packed bytes (offset 128, columns swapped in pairs).
TEST(Geodesy, PackedGeoidLayout) {
    // Columns run east from 0 E in steps of 10 degrees.
    const int rows[3][36] = {
        {33, 34, 28, 23, 17, 13, 9, 4, 4, 1, -2, -2, 0, 2, 3, 2, 1, 1,
         3, 1, -2, -3, -3, -3, -1, 3, 1, 5, 9, 11, 19, 27, 31, 34, 33, 34},
        {18, 12, -13, -9, -28, -49, -62, -89, -102, -63, -9, 33, 58, 73, 74, 63, 50, 32,
         22, 16, 17, 13, 1, -12, -23, -20, -14, -3, 14, 10, -15, -27, -18, 3, 12, 20},
        {-4, -1, 1, 4, 4, 6, 5, 4, 2, -6, -15, -24, -33, -40, -48, -50, -53, -52,
         -53, -54, -55, -52, -48, -42, -38, -38, -29, -26, -26, -24, -23, -21, -19, -16, -12, -8},
    };
    // Row numbers in steps of 10 degrees southwards from 80 N: 8 is the equator and 16 is 80 S.
    const int at[3] = {0, 8, 16};
    // c ^ 1 swaps each even column with the odd one after it: the 10 E value of the first row, 34,
    // sits in byte 0 as 162.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 36; ++c)
            EXPECT_EQ(packed_geoid_data[36 * at[r] + (c ^ 1)] - 128, rows[r][c]) << at[r] << " " << c;
    // The south pole is stored first, the north pole second.
    EXPECT_EQ(packed_geoid_poles[0] - 128, -30);
    EXPECT_EQ(packed_geoid_poles[1] - 128, 13);
    // 17 rows of 36 columns, one byte each.
    EXPECT_EQ(sizeof(packed_geoid_data), 612u);
}

TEST(Geodesy, VectorHelpers) {
    // First azimuth minus second, in degrees, wrapped to the short way round: 10 - 350 = -340
    // becomes 20.
    EXPECT_DOUBLE_EQ(Get_Delta_Az(10, 350), 20.0);
    EXPECT_DOUBLE_EQ(Get_Delta_Az(350, 10), -20.0);
    const double a[3] = {1, 2, 3}, z[3] = {2, 0, 4};
    double o[3];
    v3Div_D(a, z, o);
    // Division by a zero component yields 0, not infinity.
    EXPECT_DOUBLE_EQ(o[1], 0.0);
    double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(OrthoNorm(id), 0);
    // The second row is twice the first, so the matrix is singular and must be refused with -1.
    double sing[9] = {1, 2, 3, 2, 4, 6, 1, 1, 1};
    EXPECT_EQ(OrthoNorm(sing), -1);
    EXPECT_EQ(ATAN2(0.0, 0.0), 0.0);
}

} // namespace
