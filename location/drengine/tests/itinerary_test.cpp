// The drive simulator's seeded itineraries through the engine's interface:
// a ferry crossing with the car standing on the deck and standing again
// after docking, a motorway tunnel, and stop-and-go in town, each in four
// sensor cases against the engine's own GNSS-only output on the same
// measurements, and the town, the ferry and the tunnel with a window of
// samples that cannot be valid.  Two seeds here (the second alone under the
// emulator); scripts/nav_sweep.sh sweeps any number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "location/drengine/tests/sim/garbage.h"
#include "location/drengine/tests/sim/itinerary_run.h"
#include "location/drengine/tests/sim/small_workload.h"

namespace {

using towndrive::Itinerary;
using towndrive::kSensorCases;
using towndrive::Leg;
using towndrive::SensorCase;

double Seconds(const std::vector<Leg> &legs) {
    double s = 0.0;
    for (const Leg &l : legs) s += l.seconds;
    return s;
}

// The simulator draws what the itineraries promise, per seed.
TEST(ItineraryDraws, ParametersWithinTheirRangesAndDifferentPerSeed) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Itinerary ferry = towndrive::FerryItinerary(seed);
        double deck = 0.0, rolled = 0.0;
        for (const Leg &l : ferry.legs)
            if (!l.wheels) {
                deck += l.seconds;
                if (l.rollDeg >= 0.5) rolled += l.seconds; // at sea (moored: less)
                EXPECT_TRUE(l.engine) << "the engine runs on the deck";
            }
        EXPECT_GT(rolled, 150.0) << seed;
        EXPECT_GT(deck, rolled + 25.0) << seed; // waiting to cast off, standing after docking
        EXPECT_GT(ferry.dockAt, 200.0) << seed;
        const Itinerary motorway = towndrive::MotorwayItinerary(seed);
        EXPECT_GE(motorway.tunnelTo - motorway.tunnelFrom, 59.0) << seed;
        EXPECT_LE(motorway.tunnelTo - motorway.tunnelFrom, 301.0) << seed;
        double v = 0.0, top = 0.0;
        for (const Leg &l : motorway.legs) {
            v = std::max(v + l.accel * l.seconds, 0.0);
            top = std::max(top, v);
        }
        EXPECT_GE(top, 14.9) << seed;
        EXPECT_LE(top, 40.1) << seed;
        const Itinerary town = towndrive::StopAndGoItinerary(seed);
        int stops = 0;
        for (size_t i = 1; i < town.legs.size(); ++i)
            if (town.legs[i].accel == 0.0 && town.legs[i - 1].accel < 0.0 && std::string(town.legs[i].zone) == "town") {
                ++stops;
                EXPECT_GE(town.legs[i].seconds, 2.0) << seed;
                EXPECT_LE(town.legs[i].seconds, 40.0) << seed;
            }
        EXPECT_GE(stops, 18) << seed;
        EXPECT_LT(Seconds(town.legs), 1500.0) << seed;
    }
    EXPECT_NE(towndrive::FerryItinerary(1).summary, towndrive::FerryItinerary(2).summary);
    // garbage windows: within their places, of 2 to 30 s, every kind drawn
    int kinds[towndrive::kGarbageRecipes] = {};
    for (uint32_t seed = 1; seed <= 20; ++seed)
        for (const char *where : {"town", "ferry", "tunnel"}) {
            const Itinerary it = towndrive::GarbageItinerary(where, seed);
            const towndrive::GarbageWindow &w = it.garbage;
            const std::string what = std::string(where) + " seed " + std::to_string(seed);
            EXPECT_GE(w.seconds, 2) << what;
            EXPECT_LE(w.seconds, 30) << what;
            ++kinds[static_cast<int>(w.recipe)];
            const double end = Seconds(it.legs);
            if (std::string(where) == "ferry") {
                EXPECT_LE(w.from + w.seconds, it.dockAt) << what;
                double castOff = 0.0;
                for (const Leg &l : it.legs) {
                    if (!l.wheels && l.accel > 0.0) break;
                    castOff += l.seconds;
                }
                EXPECT_GE(w.from, castOff - 1.0) << what;
            } else if (std::string(where) == "tunnel") {
                EXPECT_GE(w.from + w.seconds, it.tunnelFrom) << what;
                EXPECT_LE(w.from, it.tunnelTo) << what;
            } else {
                EXPECT_LE(w.from + w.seconds + 60, end) << what;
            }
        }
    for (int k = 0; k < towndrive::kGarbageRecipes; ++k) EXPECT_GT(kinds[k], 0) << "kind " << k;
    EXPECT_NE(towndrive::GarbageItinerary("town", 1).summary, towndrive::GarbageItinerary("town", 2).summary);
    EXPECT_NE(towndrive::MotorwayItinerary(1).summary, towndrive::MotorwayItinerary(2).summary);
}

class ItinerarySeeds : public ::testing::TestWithParam<const char *> {};

Itinerary Make(const std::string &name, uint32_t seed) {
    if (name == "ferry") return towndrive::FerryItinerary(seed);
    if (name == "motorway") return towndrive::MotorwayItinerary(seed);
    return towndrive::StopAndGoItinerary(seed);
}

// Every sensor case: the fused fix in town and on the ferry (the two
// minutes after docking included) within 1.2x the GNSS-only p95, honest
// (true error within 3x the reported + 5 m) in 99 % of the seconds; in a
// motorway tunnel with the odometer the speed within 1.3x the true top and
// the error within 2 % of the distance driven in it; without it the speed
// within 1.8x the true top (the outage's speed band allows 1.6x) and the
// error within 3 % of the distance (before, with one alignment update the
// outage's constraints waited for a second one and the velocity ran off
// sideways with the accelerometers' errors: seed 4 5.7 %, quiet 3.2 %;
// now 0.2 %, quiet 0.2 %).
// Seed 4 drives straight onto the motorway (one alignment update, no
// vehicle updates before the tunnel).  Before, the outage's vehicle
// updates held the velocity error alone, the constraints turned the
// velocity into a heading that entered the tunnel 3 to 4 degrees off with
// vibration, and the filter took the vibration it integrated for heading
// error in the tunnel's curves: 8.6 % of the distance (quiet 1.1 %); now
// 0.4 % (quiet 0.2 %), seed 5 0.7 % (quiet 0.4 %).
// Seed 4 rolls the ferry 4.8 degrees every 4 s with the car facing the
// stern and starts the motorway from a car park beside it; seed 5 rolls
// 4.2 degrees every 6 s.  Before, the deck's roll read as turns pitched
// the alignment 50 degrees, the filter took the ship's motion for
// accelerometer bias, and after docking the standing car was not held:
// the ferry's p95 2.4-6.0x GNSS-only, town 1.2-4.2x.  A drive with one
// start (straight onto the motorway) never established the alignment the
// odometer's update waits for: 61-65 m/s in the tunnel at 16.8 m/s, 2.8 km
// off.
TEST_P(ItinerarySeeds, FusedAsGoodAsGnssHonestTunnelCarried) {
    const std::string name = GetParam();
    for (uint32_t seed : {4u, 5u}) {
        if (seed == 4u && towndrive::SmallWorkload()) continue;
        const Itinerary it = Make(name, seed);
        const uint32_t gnssSeed = 500u + seed;
        const std::vector<towndrive::Second> ref = towndrive::RunItinerary(it, nullptr, gnssSeed);
        ASSERT_GT(ref.size(), 300u);
        std::printf("%s seed %u: %s\n", name.c_str(), seed, it.summary.c_str());
        for (const SensorCase &c : kSensorCases) {
            const towndrive::Sensor s = towndrive::SeededSensor(seed, c.odometer, c.vibration);
            const towndrive::Verdict v = towndrive::Assess(it, towndrive::RunItinerary(it, &s, gnssSeed), ref);
            const std::string what = name + " seed " + std::to_string(seed) + ", " + c.name;
            std::printf("  %-24s town %5.2f/%5.2f ferry %5.2f/%5.2f honest %d/%d tunnel top %.1f/%.1f err %.0f of %.0f m\n",
                        c.name, v.townP95, v.townRef, v.ferryP95, v.ferryRef, v.honest, v.seconds, v.tunnelTop, v.trueTop,
                        v.tunnelErr, v.tunnelDistance);
            ASSERT_GT(v.seconds, 300) << what;
            EXPECT_GE(v.honest, 0.99 * v.seconds) << what;
            if (v.townRef > 0.0) {
                EXPECT_LE(v.townP95, 1.2 * v.townRef) << what << ": town";
            }
            if (v.ferryRef > 0.0) {
                EXPECT_LE(v.ferryP95, 1.2 * v.ferryRef) << what << ": ferry";
            }
            if (c.odometer && v.trueTop > 0.0) {
                EXPECT_LE(v.tunnelTop, 1.3 * v.trueTop) << what << ": tunnel speed";
                EXPECT_LE(v.tunnelErr, 0.02 * v.tunnelDistance) << what << ": tunnel error";
            }
            if (!c.odometer && v.trueTop > 0.0) {
                EXPECT_LE(v.tunnelTop, 1.8 * v.trueTop) << what << ": tunnel speed without odometer";
                EXPECT_LE(v.tunnelErr, 0.03 * v.tunnelDistance) << what << ": tunnel error without odometer";
            }
        }
    }
}

// A ferry seed with a quiet sensor, with and without the odometer: the
// test's own checks on each run's seconds, then the ferry's p95 against the
// engine's GNSS-only run on the same measurements, and honesty.
void ForQuietFerry(uint32_t seed, const std::function<void(const Itinerary &, const std::vector<towndrive::Second> &,
                                                             const std::string &)> &check) {
    const Itinerary it = towndrive::FerryItinerary(seed);
    const uint32_t gnssSeed = 500u + seed;
    const std::vector<towndrive::Second> ref = towndrive::RunItinerary(it, nullptr, gnssSeed);
    ASSERT_GT(ref.size(), 300u);
    for (const bool odometer : {true, false}) {
        const towndrive::Sensor s = towndrive::SeededSensor(seed, odometer, false);
        const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, gnssSeed);
        const towndrive::Verdict v = towndrive::Assess(it, fused, ref);
        const std::string what = "ferry seed " + std::to_string(seed) + ", " + (odometer ? "odometer" : "no odometer") +
                                 ", quiet";
        std::printf("%s: ferry %.2f/%.2f m, honest %d/%d\n", what.c_str(), v.ferryP95, v.ferryRef, v.honest, v.seconds);
        check(it, fused, what);
        EXPECT_LE(v.ferryP95, 1.2 * v.ferryRef) << what;
        EXPECT_GE(v.honest, 0.99 * v.seconds) << what;
    }
}

// A motorway tunnel with the odometer and engine vibration: within 2 % of
// the distance driven in it, the speed within 1.3x the true top, honest.
void ExpectTunnelWithinTwoPercent(const Itinerary &it, uint32_t seed, double minDistance, const char *label) {
    const towndrive::Sensor s = towndrive::SeededSensor(seed, true, true);
    const towndrive::Verdict v = towndrive::Assess(it, towndrive::RunItinerary(it, &s, 500u + seed), {});
    std::printf("%s seed %u, odometer, vibration: tunnel err %.0f of %.0f m, top %.1f/%.1f m/s, honest %d/%d\n", label,
                seed, v.tunnelErr, v.tunnelDistance, v.tunnelTop, v.trueTop, v.honest, v.seconds);
    ASSERT_GT(v.tunnelDistance, minDistance);
    EXPECT_LE(v.tunnelErr, 0.02 * v.tunnelDistance);
    EXPECT_LE(v.tunnelTop, 1.3 * v.trueTop);
    EXPECT_GE(v.honest, 0.99 * v.seconds);
}

// Seed 62 docks a ferry that rolled 4.6 degrees every 5 s; the deck still
// rolls about a degree as the car stands 37 s on it, wheels still and the
// satellites seeing the standstill.  Before, each held second's zero-rate
// update took the deck's roll rate for gyro bias (0.1 to 0.2 deg/s off at
// once): the attitude tilted by a degree, every second of the standing
// accelerated by 0.1 to 0.4 m/s, the fused speed stood at up to 0.24 m/s
// (0.5 without odometer) and the fix drifted 1.8 m off (2.7 m) while GNSS
// alone stayed within 0.3 m; the ferry's p95 1.58x GNSS-only without
// odometer.  Now 0.04 m/s and 0.2 m.  With a quiet sensor nothing else
// hides it.
TEST(ItineraryFerry, ARockingDeckAtItsMooringsIsNoGyroBias) {
    ForQuietFerry(62, [](const Itinerary &it, const std::vector<towndrive::Second> &fused, const std::string &what) {
        double speed = 0.0, err = 0.0;
        int standing = 0;
        for (const towndrive::Second &x : fused) {
            if (x.k < it.dockAt || x.zone != "ferry" || x.speed > 0.01) continue;
            ++standing;
            speed = std::max(speed, x.fusedSpeed);
            err = std::max(err, x.err);
        }
        std::printf("%s: standing after docking %d s: fused speed up to %.2f m/s, error up to %.2f m\n", what.c_str(),
                    standing, speed, err);
        ASSERT_GT(standing, 30) << what;
        EXPECT_LE(speed, 0.1) << what;
        EXPECT_LE(err, 1.0) << what;
    });
}

// Seed 101 casts off and berths at 0.05 to 0.2 m/s2: for some twenty
// seconds the ferry crawls at 0.2 to 1 m/s under the car, wheels still and
// a quiet sensor.  Before, the still odometer and the quiet spreads held
// the car where the satellites saw it carried: the fused speed 0.49 m/s
// below the ferry's, the fix 2.6 m behind it.  The library's Doppler speed
// (0.15 m/s and above its uncertainty) now lets the still wheels go: 0.16
// m/s, 0.4 m.
TEST(ItineraryFerry, StillWheelsOnACrawlingFerryAreNotHeld) {
    const uint32_t seed = 101;
    const Itinerary it = towndrive::FerryItinerary(seed);
    const towndrive::Sensor s = towndrive::SeededSensor(seed, true, false);
    const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, 500u + seed);
    double miss = 0.0, err = 0.0;
    int crawling = 0;
    for (const towndrive::Second &x : fused) {
        if (x.zone != "ferry" || x.speed < 0.2 || x.speed > 1.0) continue;
        ++crawling;
        miss = std::max(miss, std::fabs(x.fusedSpeed - x.speed));
        err = std::max(err, x.err);
    }
    std::printf("ferry seed %u, odometer, quiet: %d s crawling, fused speed off by up to %.2f m/s, error up to %.2f m\n",
                seed, crawling, miss, err);
    ASSERT_GT(crawling, 10);
    EXPECT_LE(miss, 0.3);
    EXPECT_LE(err, 1.5);
}

// Seed 621 carries the car parked at -97 degrees to the ferry's course
// (8.2 m/s, rolling 5.2 degrees every 10 s), a quiet sensor.  The vehicle
// constraints say the car moves along its axis: as the ferry gathered
// speed they read the deck's motion, all sideways to the car, as a heading
// error, turned the filter's heading some 90 degrees within a minute
// (into the gyro bias too, 0.6 deg/s) and held the velocity back, 0.2 m/s
// below the ferry's for half a minute; the ferry's p95 1.45x GNSS-only
// with the odometer, 1.44x without.  The constraints now wait while the
// wheels stand and the filter moves, and while the sideways speed is more
// than the heading's uncertainty explains: 0.72x and 0.86x.
TEST(ItineraryFerry, ACarParkedAcrossTheDeckKeepsTheFerrysSpeed) {
    ForQuietFerry(621, [](const Itinerary &, const std::vector<towndrive::Second> &fused, const std::string &what) {
        double err = 0.0;
        int sailing = 0;
        for (const towndrive::Second &x : fused) {
            if (x.zone != "ferry" || x.speed < 2.0) continue;
            ++sailing;
            err = std::max(err, x.err);
        }
        std::printf("%s: %d s sailing, error up to %.2f m\n", what.c_str(), sailing, err);
        ASSERT_GT(sailing, 200) << what;
    });
}

// Seed 913 carries the car at -97 degrees to the ferry's course as well,
// without odometer.  The second's check left the filter's own constraints
// out, but the constraints that run beside them until the alignment's
// third update read the global settings and applied them all the same:
// while the ferry sailed the fused fix went 2.8 m off, where GNSS alone
// was never more than 1.3 m off.  They now take the second's settings:
// 0.8 m.
TEST(ItineraryFerry, ConstraintsLeftOutOfASecondStayOut) {
    const uint32_t seed = 913;
    const Itinerary it = towndrive::FerryItinerary(seed);
    const uint32_t gnssSeed = 500u + seed;
    auto sailingWorst = [](const std::vector<towndrive::Second> &run) {
        double worst = 0.0;
        for (const towndrive::Second &x : run)
            if (x.zone == "ferry" && x.speed > 2.0) worst = std::max(worst, x.err);
        return worst;
    };
    const double gnssOnly = sailingWorst(towndrive::RunItinerary(it, nullptr, gnssSeed));
    const towndrive::Sensor s = towndrive::SeededSensor(seed, false, false);
    const double fused = sailingWorst(towndrive::RunItinerary(it, &s, gnssSeed));
    std::printf("ferry seed %u, no odometer, quiet: sailing, fused worst %.2f m, GNSS-only worst %.2f m\n", seed, fused,
                gnssOnly);
    ASSERT_GT(gnssOnly, 0.0);
    EXPECT_LE(fused, gnssOnly);
}

// A tunnel without odometer with a gyro whose biases wander ten times as
// fast as the simulator's (0.003 deg/s per root second): the attitude
// grows uncertain and the filter's own corrections move the velocity.
// Before, the outage's reference speed followed the velocity and took that
// drift for the car's acceleration, second after second: 70 m/s in the
// tunnel at 16.8 m/s, 3.5 km off.  The reference now follows only what the
// sensor shows; the speed stays within the band (1.6x) and the reported
// error covers the drift.
TEST(ItineraryTunnel, WithoutOdometerTheSpeedDoesNotRunAway) {
    const uint32_t seed = 4;
    const Itinerary it = towndrive::MotorwayItinerary(seed);
    const uint32_t gnssSeed = 500u + seed;
    const std::vector<towndrive::Second> ref = towndrive::RunItinerary(it, nullptr, gnssSeed);
    towndrive::Sensor s = towndrive::SeededSensor(seed, false, true);
    s.gyroWalkDpsRtS = 0.003;
    const towndrive::Verdict v = towndrive::Assess(it, towndrive::RunItinerary(it, &s, gnssSeed), ref);
    std::printf("motorway seed %u, no odometer, fast gyro walk: tunnel top %.1f/%.1f m/s, honest %d/%d\n", seed,
                v.tunnelTop, v.trueTop, v.honest, v.seconds);
    ASSERT_GT(v.trueTop, 10.0);
    EXPECT_LE(v.tunnelTop, 1.8 * v.trueTop);
    EXPECT_GE(v.honest, 0.99 * v.seconds);
}

// A 281 s tunnel at 36.3 m/s with curves, odometer and engine vibration
// (0.2 m/s2 on every accelerometer sample).  Before, the filter's velocity
// noise was that of a quiet sensor: it took the vibration it integrated for
// errors it could explain, and in the tunnel's curves the odometer's
// forward-speed residuals (centripetal force times a heading error) moved
// the heading, 12 degrees off at the exit, 886 m off over 10.2 km (8.7 %).
// The second's specific-force spread now enters the velocity noise: 359 m
// (3.5 %).  Until the alignment's third update the vehicle constraints now
// hold the heading with the satellites in view too (before, the start's
// bends turned it 4 degrees and the vertical gyro bias 0.035 deg/s off):
// 268 m (2.6 %).  What was left was mostly the vertical gyro bias the open
// road could not pin down, 0.008 deg/s: the settings' heading noise took a
// steady heading-rate residual for noise, and the bias, modelled as nearly
// fixed, could not follow the gyro's walk.  The heading noise now comes from
// the second's measured rate spread and the bias walks as a MEMS gyro's
// does with temperature: 158 m (1.6 %).
TEST(ItineraryTunnel, VibrationDoesNotTurnTheHeading) {
    ExpectTunnelWithinTwoPercent(towndrive::MotorwayItinerary(1), 1, 9000.0, "motorway");
}

// A 3-minute tunnel at 33 m/s with the odometer and engine vibration (the
// motorway's other parameters drawn for the seed), within 2 % of the
// distance and still honest.
//  - Seed 11: the filter entered the tunnel with its vertical gyro bias as
//    learnt long before (the settings' heading noise, 0.3 deg/sqrt(s), is
//    some seven times what the vibrating gyro shows, so the open road's
//    heading residuals went to heading noise and not to the bias, and the
//    bias was modelled as fixed while the gyro's walks): 141 m off over
//    5.9 km (2.4 %).  Now 32 m (0.5 %).
//  - Seed 20: the alignment's yaw is never updated a third time on this
//    road, and the constraints that stand in for the filter's own allowed
//    the full 6 degrees of misalignment as fresh noise every second: the
//    heading stayed 0.85 degrees uncertain after ten minutes and the
//    vertical bias entered the tunnel 30 deg/h off, 121 m over 5.9 km
//    (2.05 %).  Now 89 m (1.5 %).
TEST(ItineraryTunnel, ThreeMinutesAtMotorwaySpeedWithVibration) {
    for (uint32_t seed : {11u, 20u})
        ExpectTunnelWithinTwoPercent(towndrive::MotorwayItineraryAt(seed, 33.0, 180.0), seed, 5800.0,
                                     "motorway 33 m/s, 3-minute tunnel");
}

// Samples that cannot be valid, handed to both zdr_do10HzNav and
// zdr_transfer1HzSensorData in place of the sensor's: the engine counts and
// drops them, and from the window's first second to the drive's end every
// fix is honest (true error within 3x the reported + 5 m); the filter does
// not restart, and the fix is the fused one again within a minute of the
// window (in town and on the ferry the satellites' track carries the
// heading through it).  Returns the verdict.
towndrive::Verdict ExpectGarbageHandled(const Itinerary &it, const towndrive::Sensor &s, uint32_t gnssSeed,
                                        const std::string &what) {
    int droppedLines = 0, restarts = 0;
    const std::vector<towndrive::Second> fused =
        towndrive::RunItinerary(it, &s, gnssSeed, [&](int, const std::string &text) {
            if (text.find("dropped") != std::string::npos) ++droppedLines;
            if (text.find("filter restart") != std::string::npos) ++restarts;
        });
    const towndrive::Verdict v = towndrive::Assess(it, fused, {});
    std::printf("  %-56s dishonest %d of %d (worst %.1f m, %.1f m reported), fused again after %d s, %d restarts\n",
                what.c_str(), v.garbageDishonest, v.garbageSeconds, v.garbageWorst, v.garbageWorstReported,
                v.fusedBackAfter, restarts);
    EXPECT_GT(droppedLines, it.garbage.seconds) << what;
    EXPECT_GT(v.garbageSeconds, 60) << what;
    EXPECT_EQ(v.garbageDishonest, 0) << what;
    EXPECT_GE(v.fusedBackAfter, 0) << what;
    EXPECT_LE(v.fusedBackAfter, 60) << what;
    EXPECT_EQ(restarts, 0) << what;
    return v;
}

// Ten seconds in which every field of every sample is at its extreme
// (validity 0xFFFF, time tag 0xFFFFFFFF, readings +-32767, reverse 0xFFFF,
// blocks of 255 samples), in town and on a sailing ferry, each in two of the
// sensor cases (the four between them).
// Before, the 10 Hz output stood at the window's first position while the
// car drove on, stamped as the current second (on the ferry 44 m off with
// 1.5 m reported), and the tenth second without samples restarted the
// filter, which on the ferry could not align again until the car drove off
// (fused again 232 s and more later).
TEST(ItineraryGarbage, TenSecondsAtEveryExtremeInTownAndOnASailingFerry) {
    const uint32_t seed = 4;
    Itinerary town = towndrive::StopAndGoItinerary(seed);
    double t = 0.0;
    for (const Leg &l : town.legs) {
        if (std::string(l.zone) == "town") break;
        t += l.seconds;
    }
    town.garbage = {static_cast<int>(t) + 60, 10, towndrive::Garbage::kExtreme, 77u};
    Itinerary ferry = towndrive::FerryItinerary(seed);
    double castOff = 0.0;
    for (const Leg &l : ferry.legs) {
        if (!l.wheels && l.accel > 0.0) break;
        castOff += l.seconds;
    }
    // halfway across
    ferry.garbage = {static_cast<int>(0.5 * (castOff + ferry.dockAt)), 10, towndrive::Garbage::kExtreme, 78u};
    for (const Itinerary *it : {&town, &ferry})
        for (int k = 0; k < 2; ++k) {
            const SensorCase &c = kSensorCases[it == &town ? 3 * k : 1 + k];
            ExpectGarbageHandled(*it, towndrive::SeededSensor(seed, c.odometer, c.vibration), 500u + seed,
                                 it->name + ", " + c.name);
        }
}

// The garbage windows the simulator draws (2 to 30 s of one of its kinds,
// at a drawn time) in town, on a sailing ferry and in a motorway tunnel;
// two seeds (one under the emulator), each in two of the sensor cases
// (scripts/nav_sweep.sh sweeps every case and any seeds).  Before, ten
// seconds without a sample restarted the filter: in seed 4's tunnel (27 s
// at every extreme) the library's coasting fix then took over, 3.1 km off
// with 8.6 km reported, and fusion did not return before the drive's end.
class ItineraryGarbageSeeds : public ::testing::TestWithParam<const char *> {};

TEST_P(ItineraryGarbageSeeds, HonestFromTheWindowOnAndFusedAgainWithinAMinute) {
    const std::string where = GetParam();
    for (uint32_t seed : {4u, 5u}) {
        if (seed != 4u && towndrive::SmallWorkload()) continue;
        const Itinerary it = towndrive::GarbageItinerary(where, seed);
        std::printf("%s seed %u: %s\n", it.name.c_str(), seed, it.summary.c_str());
        for (int k = 0; k < 2; ++k) {
            const SensorCase &c = kSensorCases[seed % 2 == 0 ? 3 * k : 1 + k];
            ExpectGarbageHandled(it, towndrive::SeededSensor(seed, c.odometer, c.vibration), 500u + seed,
                                 it.name + " seed " + std::to_string(seed) + ", " + c.name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Garbage, ItineraryGarbageSeeds, ::testing::Values("town", "ferry", "tunnel"));

INSTANTIATE_TEST_SUITE_P(Itineraries, ItinerarySeeds, ::testing::Values("ferry", "motorway", "stop-and-go"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             std::string n = i.param;
                             for (char &ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

} // namespace
