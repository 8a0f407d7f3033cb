// The drive simulator's seeded itineraries through the engine's interface:
// a ferry crossing with the car standing on the deck and standing again
// after docking, a motorway tunnel, and stop-and-go in town, each in four
// sensor cases against the engine's own GNSS-only output on the same
// measurements.  Two seeds here; scripts/nav_sweep.sh sweeps twenty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "location/drengine/tests/sim/itinerary_run.h"

namespace {

using towndrive::Itinerary;
using towndrive::Leg;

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
                if (l.rollDeg > 0.0) rolled += l.seconds;
                EXPECT_TRUE(l.engine) << "the engine runs on the deck";
            }
        EXPECT_GT(rolled, 150.0) << seed;
        EXPECT_GT(deck, rolled + 20.0) << seed;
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
    EXPECT_NE(towndrive::MotorwayItinerary(1).summary, towndrive::MotorwayItinerary(2).summary);
}

} // namespace
