// The drive simulator's seeded itineraries through the engine's interface:
// a ferry crossing with the car standing on the deck and standing again
// after docking, a motorway tunnel, stop-and-go in town, and a ferry
// crossing with a gap in the satellites while the ship carries the car,
// each in four sensor cases against the engine's own GNSS-only output on
// the same measurements, and the town, the ferry and the tunnel with a
// window of samples that cannot be valid, or with a receiver that lists
// satellites on more than one channel; a boarding whose gap in the
// satellites begins before the ship sails, town stops whose GNSS solution
// jumps, and the town, the ferry and the tunnel with a receiver that also
// tracks reflections of a third of the satellites; a car standing without
// satellites in a tunnel's queue or a garage, stops with four satellites and
// a jumping solution, and a ship that sails again from a quay where the
// satellites went.  Two seeds here (the second alone under the emulator);
// scripts/nav_sweep.sh sweeps any number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "location/drengine/tests/sim/channel_layout.h"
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
    int places[4] = {}; // about a carried outage's gap: across its start, inside, across its end, before
    for (uint32_t seed = 1; seed <= 20; ++seed)
        for (const char *where : {"town", "ferry", "tunnel", "carried"}) {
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
            } else if (std::string(where) == "carried") {
                const int end = w.from + w.seconds;
                EXPECT_GE(end, it.gapFrom - 10.0) << what;
                EXPECT_LT(w.from, it.gapTo) << what;
                ++places[w.from < it.gapFrom ? (end > it.gapFrom ? 0 : 3) : end <= it.gapTo ? 1 : 2];
            } else {
                EXPECT_LE(w.from + w.seconds + 60, end) << what;
            }
        }
    for (int k = 0; k < towndrive::kGarbageRecipes; ++k) EXPECT_GT(kinds[k], 0) << "kind " << k;
    for (int k = 0; k < 4; ++k) EXPECT_GT(places[k], 0) << "place about the gap " << k;
    EXPECT_NE(towndrive::GarbageItinerary("town", 1).summary, towndrive::GarbageItinerary("town", 2).summary);
    EXPECT_NE(towndrive::MotorwayItinerary(1).summary, towndrive::MotorwayItinerary(2).summary);
}

// The carried outage draws its ship, its gap and what the gap delivers per
// seed: the gap lies on the crossing, after the satellites saw the ship
// under way and before it docks, with the car standing on the deck.
TEST(ItineraryDraws, CarriedOutageGapsLieOnTheCrossing) {
    std::vector<int> kinds(7, 0);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const Itinerary it = towndrive::CarriedOutageItinerary(seed);
        const std::string what = "seed " + std::to_string(seed) + ": " + it.summary;
        ASSERT_GE(it.gapFrom, 0.0) << what;
        EXPECT_GE(it.gapTo - it.gapFrom, 5.0) << what;
        EXPECT_LE(it.gapTo - it.gapFrom, 180.0) << what;
        EXPECT_LE(it.gapTo, it.dockAt) << what;
        ASSERT_NE(it.gap, Itinerary::Gap::kNone) << what;
        ++kinds[static_cast<int>(it.gap)];
        // the ship's speed along the legs: under way (1 m/s or more) before
        // the gap, its top within 2 to 10 m/s, the wheels still throughout
        double v = 0.0, top = 0.0, at = 0.0, underWay = -1.0;
        for (const Leg &l : it.legs) {
            if (!l.wheels && l.accel > 0.0 && underWay < 0.0) underWay = at + (1.0 - v) / l.accel;
            if (at < it.gapTo && at + l.seconds > it.gapFrom) {
                EXPECT_FALSE(l.wheels) << what;
            }
            v = std::max(v + l.accel * l.seconds, 0.0);
            if (!l.wheels) top = std::max(top, v);
            at += l.seconds;
        }
        EXPECT_GE(top, 1.99) << what;
        EXPECT_LE(top, 10.01) << what;
        ASSERT_GE(underWay, 0.0) << what;
        EXPECT_GE(it.gapFrom, underWay) << what;
    }
    for (int k = 1; k < 7; ++k) EXPECT_GT(kinds[k], 0) << "gap kind " << k;
    EXPECT_NE(towndrive::CarriedOutageItinerary(1).summary, towndrive::CarriedOutageItinerary(2).summary);
}

// What the receiver delivers in a carried outage's gap in place of the
// channels it measured, and nothing changed outside the gap.
TEST(ItineraryDraws, CarriedOutageGapDeliversItsGarbage) {
    struct Case {
        Itinerary::Gap gap;
        uint32_t count; // records delivered for 10 measured
        std::function<bool(const zdr_gnssMsmt_t &)> each;
    };
    const Case cases[] = {
        {Itinerary::Gap::kZeroRanges, 10, [](const zdr_gnssMsmt_t &m) { return m.pseudorange == 0.0; }},
        {Itinerary::Gap::kHugeRanges, 10, [](const zdr_gnssMsmt_t &m) { return m.pseudorange == 1e12; }},
        {Itinerary::Gap::kNanFields, 10,
         [](const zdr_gnssMsmt_t &m) { return std::isnan(m.pseudorange) && std::isnan(m.doppler) && std::isnan(m.measTow); }},
        {Itinerary::Gap::kOneSatellite, 64, [](const zdr_gnssMsmt_t &m) { return m.svId == 3; }},
        {Itinerary::Gap::kCovered, 10, [](const zdr_gnssMsmt_t &m) { return m.pseudorange == 2.1e7; }},
    };
    for (const Case &c : cases) {
        const Itinerary it = towndrive::CarriedOutageItineraryAt(7, 0.0, 0.0, c.gap);
        for (const int k : {static_cast<int>(it.gapFrom) - 1, static_cast<int>(it.gapFrom), static_cast<int>(it.gapTo)}) {
            zdr_gnssMsmt_t meas[64] = {};
            for (uint32_t i = 0; i < 10; ++i) {
                meas[i].svId = static_cast<uint8_t>(i + 3);
                meas[i].pseudorange = 2.1e7;
            }
            const bool inGap = k >= it.gapFrom && k < it.gapTo;
            const uint32_t n = towndrive::CarriedGapEpoch(it, k, meas, 10);
            ASSERT_EQ(n, inGap ? c.count : 10u) << it.summary << " second " << k;
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_TRUE(inGap ? c.each(meas[i]) : meas[i].pseudorange == 2.1e7) << it.summary << " record " << i;
        }
    }
}

// Ends the drive a minute and a half after the ship docks.
void EndAfterDocking(Itinerary *it) {
    double at = 0.0;
    for (size_t i = 0; i < it->legs.size(); ++i) {
        if (at + it->legs[i].seconds >= it->dockAt + 90.0) {
            it->legs[i].seconds = it->dockAt + 90.0 - at;
            it->legs.resize(i + 1);
            return;
        }
        at += it->legs[i].seconds;
    }
}

// A boarding draws where the satellites go (in the queue on the quay,
// driving onto the deck, parked on it) before the ship casts off, and a
// gap that lasts into the crossing; the wheels stand from the deck on.
TEST(ItineraryDraws, BoardingGapBeginsBeforeTheShipSails) {
    int places[3] = {}, engineOff = 0, covered = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const Itinerary it = towndrive::BoardingGapItinerary(seed);
        ASSERT_TRUE(it.gapBeforeSailing);
        double at = 0.0, castOff = -1.0, parked = -1.0;
        for (const Leg &l : it.legs) {
            if (!l.wheels && parked < 0.0) parked = at;
            if (!l.wheels && l.accel > 0.0 && castOff < 0.0) castOff = at;
            if (!l.wheels && l.accel > 0.0) engineOff += !l.engine;
            at += l.seconds;
        }
        ASSERT_GT(castOff, 0.0) << seed;
        EXPECT_LT(it.gapFrom, castOff) << seed << ": the gap begins before the ship sails";
        EXPECT_GT(it.gapTo, castOff + 25.0) << seed << ": and lasts into the crossing";
        EXPECT_LT(it.gapTo, Seconds(it.legs) - 60.0) << seed;
        EXPECT_GT(it.dockAt, castOff + 240.0) << seed;
        ++places[it.gapFrom < parked - 12.0 ? 0 : it.gapFrom < parked ? 1 : 2];
        covered += it.gap == Itinerary::Gap::kCovered;
    }
    for (int p : places) EXPECT_GE(p, 4) << "every place the satellites go is drawn";
    EXPECT_GT(engineOff, 10);
    EXPECT_GT(covered, 10);
    EXPECT_LT(covered, 40);
    EXPECT_NE(towndrive::BoardingGapItinerary(1).summary, towndrive::BoardingGapItinerary(2).summary);
}

// A jumping solution moves the pseudoranges of a standing car as a receiver
// moved by 20 to 50 m would see them, now and then back to the truth, and
// changes every 2 to 4 s; its Dopplers, and every second outside the
// jumping stops, are those of the same drive without the jumps.
TEST(ItineraryDraws, JumpingStopsMoveTheRangesOnlyWhileTheCarStands) {
    const Itinerary it = towndrive::JumpingStopsItinerary(3);
    ASSERT_GE(it.jumpingStops.size(), 2u);
    std::vector<Leg> calm = it.legs;
    for (Leg &l : calm) l.jumpM = 0.0;
    const towndrive::Sensor s = towndrive::SeededSensor(3, true, true);
    towndrive::TownDrive jumping(it.legs, s, 503, it.streets), plain(calm, s, 503, it.streets);
    int jumped = 0, changes = 0, inStops = 0;
    double top = 0.0, last = -1.0;
    zdr_gnssMsmt_t a[32], b[32];
    zdr_systemTime_t t;
    for (int k = 0; k < static_cast<int>(Seconds(it.legs)); ++k) {
        const uint32_t n = jumping.Epoch(k, &t, a);
        ASSERT_EQ(plain.Epoch(k, &t, b), n);
        bool stop = false;
        for (const Itinerary::Stop &st : it.jumpingStops) stop = stop || (k >= st.from && k < st.to);
        inStops += stop;
        double largest = 0.0;
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(a[i].doppler, b[i].doppler) << k;
            largest = std::max(largest, std::fabs(a[i].pseudorange - b[i].pseudorange));
        }
        if (!stop) {
            EXPECT_EQ(largest, 0.0) << k << ": no jump outside the stops";
            continue;
        }
        EXPECT_LE(largest, 50.0) << k;
        top = std::max(top, largest);
        jumped += largest > 5.0;
        if (std::fabs(largest - last) > 1.0) ++changes;
        last = largest;
    }
    EXPECT_GT(top, 30.0);
    EXPECT_GT(jumped, inStops / 2) << "the solution off in most standing seconds";
    EXPECT_GT(changes, inStops / 5) << "and jumping every few seconds";
    EXPECT_LT(changes, inStops / 2 + 1);
}

// The receiver's channel layouts the simulator draws: each measured record
// is listed once, unchanged and in its order among the others; the extra
// records are the satellites' own, at most 32 records in all; the shares
// and orders differ per seed, and the layout per satellite changes during
// a drive.
TEST(ItineraryDraws, ChannelLayoutsListEveryMeasuredRecordOnce) {
    // the same record but for its channel word
    auto same = [](const zdr_gnssMsmt_t &a, const zdr_gnssMsmt_t &b) {
        return std::memcmp(reinterpret_cast<const uint8_t *>(&a) + 4, reinterpret_cast<const uint8_t *>(&b) + 4,
                           sizeof(a) - 4) == 0;
    };
    std::vector<double> shares;
    int acquiringFirst = 0, acquiringAfter = 0, copies = 0, seconds = 0, unusable = 0, changed = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const towndrive::ChannelLayout l = towndrive::ChannelsItinerary("town", seed).channels;
        ASSERT_TRUE(l.Active());
        EXPECT_GE(l.acquiringShare, 0.1) << seed;
        EXPECT_LE(l.acquiringShare, 1.0) << seed;
        EXPECT_GE(l.segmentSeconds, 20.0) << seed;
        shares.push_back(l.acquiringShare + l.secondShare + l.copiesShare);
        towndrive::TownDrive drive(towndrive::StopAndGoItinerary(seed).legs, towndrive::Sensor{}, 500u + seed);
        std::vector<uint8_t> before;
        for (int k = 60; k < 600; k += 37) {
            zdr_gnssMsmt_t meas[64];
            zdr_systemTime_t t;
            const uint32_t n = drive.Epoch(k, &t, meas);
            if (n == 0) continue;
            const std::vector<zdr_gnssMsmt_t> measured(meas, meas + n);
            const uint32_t listed = towndrive::LayoutChannels(l, k, meas, n);
            ASSERT_LE(listed, 32u);
            ASSERT_GE(listed, n);
            ++seconds;
            // the measured records in their order, each once
            size_t next = 0;
            std::vector<uint8_t> extra;
            for (uint32_t i = 0; i < listed; ++i) {
                EXPECT_EQ(meas[i].chanWord, i + 1);
                zdr_gnssMsmt_t m = meas[i];
                const bool measuredHere = next < n && same(m, measured[next]);
                if (measuredHere) {
                    ++next;
                    continue;
                }
                const bool known = std::any_of(measured.begin(), measured.end(),
                                               [&m](const zdr_gnssMsmt_t &x) { return x.svId == m.svId; });
                EXPECT_TRUE(known) << "seed " << seed << " second " << k
                                   << ": an extra record of no measured satellite";
                unusable += m.lockTime == 0 || m.status != 0xBF || m.timeTag != measured[0].timeTag;
                extra.push_back(m.svId);
                // before or after the satellite's own record
                const size_t own = std::find_if(measured.begin(), measured.end(),
                                                [&m](const zdr_gnssMsmt_t &x) { return x.svId == m.svId; }) -
                                   measured.begin();
                if (m.status == 0x01 && m.lockTime == 0) (own >= next ? acquiringFirst : acquiringAfter)++;
                copies += same(m, measured[own]);
            }
            EXPECT_EQ(next, n) << "seed " << seed << " second " << k << ": a measured record missing or changed";
            std::sort(extra.begin(), extra.end());
            changed += !before.empty() && extra != before;
            before = extra;
        }
    }
    std::sort(shares.begin(), shares.end());
    EXPECT_LT(shares.front() + 0.1, shares.back()) << "the layouts differ per seed";
    EXPECT_GT(acquiringFirst, 0);
    EXPECT_GT(acquiringAfter, 0);
    EXPECT_GT(copies, 0);
    EXPECT_GT(unusable, seconds) << "unusable channels in most seconds";
    EXPECT_GT(changed, 20) << "the satellites' channels change during a drive";
}

// The reflections the simulator draws: each measured record listed once,
// unchanged and in its order; an extra record of a measured satellite 30 to
// 300 m longer than its direct one (or a second signal within metres of
// it), listed before it as strong or up to 3 dB stronger, or after it and
// weaker; a drawn share of a third or so of the satellites, most listed
// first.  Twenty seeds (six under the emulator).
TEST(ItineraryDraws, ReflectionsAreLongerAndListedBeforeAsStrongOrAfterWeaker) {
    auto same = [](const zdr_gnssMsmt_t &a, const zdr_gnssMsmt_t &b) {
        return std::memcmp(reinterpret_cast<const uint8_t *>(&a) + 4, reinterpret_cast<const uint8_t *>(&b) + 4,
                           sizeof(a) - 4) == 0;
    };
    int before = 0, after = 0, satellites = 0, reflected = 0;
    std::vector<double> shares;
    const uint32_t seeds = towndrive::SmallWorkload() ? 6 : 20;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        const towndrive::ChannelLayout l = towndrive::MultipathItinerary("town", seed).channels;
        ASSERT_TRUE(l.Active());
        shares.push_back(l.multipathShare);
        EXPECT_GE(l.multipathShare, 0.2) << seed;
        EXPECT_LE(l.multipathShare, 0.45) << seed;
        towndrive::TownDrive drive(towndrive::StopAndGoItinerary(seed).legs, towndrive::Sensor{}, 500u + seed);
        for (int k = 60; k < 600; k += 37) {
            zdr_gnssMsmt_t meas[64];
            zdr_systemTime_t t;
            const uint32_t n = drive.Epoch(k, &t, meas);
            if (n == 0) continue;
            const std::vector<zdr_gnssMsmt_t> measured(meas, meas + n);
            const uint32_t listed = towndrive::LayoutChannels(l, k, meas, n);
            ASSERT_LE(listed, 32u);
            size_t next = 0;
            std::vector<int> extra;
            for (uint32_t i = 0; i < listed; ++i) {
                if (next < n && same(meas[i], measured[next])) {
                    ++next;
                    continue;
                }
                const auto own = std::find_if(measured.begin(), measured.end(),
                                              [&](const zdr_gnssMsmt_t &x) { return x.svId == meas[i].svId; });
                ASSERT_NE(own, measured.end()) << "seed " << seed << " second " << k;
                const double longer = meas[i].pseudorange - own->pseudorange;
                if (std::fabs(longer) < 25.0) continue; // a second signal
                EXPECT_GE(longer, 25.0) << "seed " << seed << " second " << k;
                EXPECT_LE(longer, 305.0) << "seed " << seed << " second " << k;
                const bool first = static_cast<size_t>(own - measured.begin()) >= next;
                (first ? before : after)++;
                if (first) {
                    EXPECT_GE(meas[i].cno[0], own->cno[0]) << "seed " << seed << ": listed first, as strong or stronger";
                    EXPECT_LE(meas[i].cno[0], own->cno[0] + 3) << "seed " << seed;
                } else {
                    EXPECT_LE(meas[i].cno[0], own->cno[0]) << "seed " << seed << ": listed after, weaker (whole dB-Hz)";
                }
                extra.push_back(meas[i].svId);
            }
            EXPECT_EQ(next, n) << "seed " << seed << " second " << k << ": a measured record missing or changed";
            std::sort(extra.begin(), extra.end());
            reflected += static_cast<int>(std::unique(extra.begin(), extra.end()) - extra.begin());
            satellites += static_cast<int>(n);
        }
    }
    std::sort(shares.begin(), shares.end());
    EXPECT_LT(shares.front() + 0.1, shares.back()) << "the share differs per seed";
    EXPECT_GT(before, 2 * after) << "most listed first";
    EXPECT_GT(after, 0);
    EXPECT_GT(reflected, satellites / 5);
    EXPECT_LT(reflected, satellites / 2);
}

// A receiver that lists satellites on more than one channel, as the
// simulator draws it per seed: a channel still acquiring a satellite
// (listed before or after the one that tracks it), searching, pulling in,
// without frame sync or holding the record of the second before, a weaker
// second signal, copies of the tracking channel.  In every sensor case the
// fix is as accurate as with one channel per satellite (p95 within 10 %,
// fused and GNSS-only), fused in every second and present in every second
// it was with one channel per satellite, and honest.  Two seeds of each
// place (one under the emulator); scripts/nav_sweep.sh sweeps any number.
// Before, the satellite's first record was kept: with every satellite
// listed first on an acquiring channel no fix in any second (seed 2 of the
// town: 1,074 fixes lost), with half of them the fused output gone.
class ItineraryChannelSeeds : public ::testing::TestWithParam<const char *> {};

TEST_P(ItineraryChannelSeeds, AsAccurateAsOneChannelPerSatelliteAndFusedAsOften) {
    const std::string where = GetParam();
    auto p95 = [](const std::vector<towndrive::Second> &s) { return towndrive::Judge(s, {}, false).p95; };
    // the seconds with a validated (fused) fix in `a` that `b` lacks
    auto lost = [](const std::vector<towndrive::Second> &a, const std::vector<towndrive::Second> &b, bool fused) {
        std::vector<int> have;
        for (const towndrive::Second &x : b)
            if (!x.flagged && (!fused || x.fused)) have.push_back(x.k);
        int n = 0;
        for (const towndrive::Second &x : a)
            n += !x.flagged && (!fused || x.fused) && !std::binary_search(have.begin(), have.end(), x.k);
        return n;
    };
    for (uint32_t seed : {4u, 5u}) {
        if (seed == 4u && towndrive::SmallWorkload()) continue;
        const Itinerary it = towndrive::ChannelsItinerary(where, seed);
        Itinerary plain = it;
        plain.channels = towndrive::ChannelLayout();
        const uint32_t gnssSeed = 500u + seed;
        std::printf("%s seed %u: %s\n", where.c_str(), seed, it.summary.c_str());
        const std::vector<towndrive::Second> ref = towndrive::RunItinerary(it, nullptr, gnssSeed);
        const std::vector<towndrive::Second> plainRef = towndrive::RunItinerary(plain, nullptr, gnssSeed);
        const std::string base = where + " seed " + std::to_string(seed);
        ASSERT_GT(plainRef.size(), 300u) << base;
        EXPECT_LE(p95(ref), 1.1 * p95(plainRef)) << base << ": GNSS-only";
        EXPECT_EQ(lost(plainRef, ref, false), 0) << base << ": GNSS-only fixes lost";
        for (const SensorCase &c : kSensorCases) {
            const towndrive::Sensor s = towndrive::SeededSensor(seed, c.odometer, c.vibration);
            const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, gnssSeed, true);
            const std::vector<towndrive::Second> one = towndrive::RunItinerary(plain, &s, gnssSeed, true);
            const towndrive::Verdict v = towndrive::Assess(it, fused, ref);
            const std::string what = base + ", " + c.name;
            std::printf("  %-24s p95 %5.2f m (one channel per satellite %5.2f m), GNSS-only %5.2f m (%5.2f m), fused "
                        "seconds lost %d, honest %d/%d\n",
                        c.name, p95(fused), p95(one), p95(ref), p95(plainRef), lost(one, fused, true), v.honest,
                        v.seconds);
            ASSERT_GT(v.seconds, 300) << what;
            EXPECT_LE(p95(fused), 1.1 * p95(one)) << what;
            EXPECT_EQ(lost(one, fused, true), 0) << what << ": fused seconds lost";
            EXPECT_EQ(lost(one, fused, false), 0) << what << ": fixes lost";
            EXPECT_GE(v.honest, 0.99 * v.seconds) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, ItineraryChannelSeeds, ::testing::Values("town", "ferry", "tunnel"));

// A receiver that also tracks reflections of a third of the satellites, as
// the simulator draws them per seed (their ranges 30 to 300 m longer, most
// listed before the direct record and as strong or up to 3 dB stronger,
// the others after it and weaker; second signals beside them in half the
// drives).  In every sensor case the fix is honest in 99 % of the seconds
// and in every second of the minute after each gap in the satellites (the
// start included); in one case a seed it is as accurate as with one channel
// per satellite (fused p95 within 1.2x) and fused in every second it was
// there (scripts/nav_sweep.sh compares every case).  Two seeds of
// each place (one under the emulator); scripts/nav_sweep.sh sweeps any
// number.  Before, the reflection listed first was kept by the order of the
// records or its C/N0: seed 5's town drive 27 or 28 dishonest seconds in
// each case (p95 7 to 10 times the one-channel drive's), its ferry 488 m
// p95 with 778 fused seconds lost, seed 4's tunnel 23 dishonest seconds in
// the minute after a gap (158 m off with 15 m reported).
class ItineraryMultipathSeeds : public ::testing::TestWithParam<const char *> {};

TEST_P(ItineraryMultipathSeeds, ReflectionsListedFirstLeaveTheFixHonestAndAsAccurate) {
    const std::string where = GetParam();
    auto p95 = [](const std::vector<towndrive::Second> &s) { return towndrive::Judge(s, {}, false).p95; };
    for (uint32_t seed : {4u, 5u}) {
        if (seed == 4u && towndrive::SmallWorkload()) continue;
        const Itinerary it = towndrive::MultipathItinerary(where, seed);
        Itinerary plain = it;
        plain.channels = towndrive::ChannelLayout();
        const uint32_t gnssSeed = 500u + seed;
        std::printf("multipath %s seed %u: %s\n", where.c_str(), seed, it.summary.c_str());
        for (int k = 0; k < 4; ++k) {
            const SensorCase &c = kSensorCases[k];
            const towndrive::Sensor s = towndrive::SeededSensor(seed, c.odometer, c.vibration);
            const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, gnssSeed, true);
            const towndrive::Verdict v = towndrive::Assess(it, fused, {});
            const towndrive::AfterGapsVerdict g = towndrive::AssessAfterGaps(fused);
            const std::string what = "multipath " + where + " seed " + std::to_string(seed) + ", " + c.name;
            std::printf("  %-24s p95 %5.2f m, honest %d/%d, after %d gaps %d of %d dishonest (worst %.1f m, %.1f m "
                        "reported)",
                        c.name, p95(fused), v.honest, v.seconds, g.gaps, g.dishonest, g.seconds, g.worstErr,
                        g.worstReported);
            ASSERT_GT(v.seconds, 300) << what;
            EXPECT_GE(v.honest, 0.99 * v.seconds) << what;
            EXPECT_EQ(g.dishonest, 0) << what << ": after a gap";
            // against the same drive with one channel per satellite, in one
            // sensor case a seed
            if (k != static_cast<int>(seed % 4)) {
                std::printf("\n");
                continue;
            }
            const std::vector<towndrive::Second> one = towndrive::RunItinerary(plain, &s, gnssSeed, true);
            int lost = 0;
            for (const towndrive::Second &x : one)
                lost += !x.flagged && x.fused &&
                        std::none_of(fused.begin(), fused.end(),
                                     [&x](const towndrive::Second &y) { return y.k == x.k && !y.flagged && y.fused; });
            std::printf(", one channel per satellite %5.2f m, fused seconds lost %d\n", p95(one), lost);
            EXPECT_LE(p95(fused), 1.2 * p95(one)) << what;
            EXPECT_EQ(lost, 0) << what << ": fused seconds lost";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Multipath, ItineraryMultipathSeeds, ::testing::Values("town", "ferry", "tunnel"));

class ItinerarySeeds : public ::testing::TestWithParam<const char *> {};

Itinerary Make(const std::string &name, uint32_t seed) {
    if (name == "ferry") return towndrive::FerryItinerary(seed);
    if (name == "motorway") return towndrive::MotorwayItinerary(seed);
    if (name == "carried") return towndrive::CarriedOutageItinerary(seed);
    return towndrive::StopAndGoItinerary(seed);
}

// A carried outage's own figures: from the gap's start on every fix, also
// one flagged as not validated, is honest, and once four satellites are
// back the fused speed comes within 1.3x the true speed within 10 s.
void ExpectCarriedOutageHonest(const Itinerary &it, const std::vector<towndrive::Second> &fused, const std::string &what) {
    const towndrive::CarriedVerdict c = towndrive::AssessCarried(it, fused);
    std::printf("    gap on: %d of %d fixes dishonest, worst %.0f m with %.0f m reported (%.2f of the bound), speed "
                "within 1.3x %d s after the satellites are back\n",
                c.dishonest, c.seconds, c.worstErr, c.worstReported, c.worstShare, c.settle);
    ASSERT_GT(c.seconds, 60) << what;
    EXPECT_EQ(c.dishonest, 0) << what << ": honest from the gap on";
    EXPECT_GE(c.settle, 0) << what << ": the speed back within 1.3x";
    EXPECT_LE(c.settle, 10) << what << ": the speed back within 1.3x";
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
            const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, gnssSeed, true);
            const towndrive::Verdict v = towndrive::Assess(it, fused, ref);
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
            if (it.gapFrom >= 0.0) ExpectCarriedOutageHonest(it, fused, what);
        }
    }
}

// A car parked on a ferry (mostly with its engine off, its wheels still)
// whose satellites went on the quay or under a covered deck before the ship
// cast off, in every sensor case: honest in every second from the gap on,
// its fused speed never above 1.5x the true speed + 2 m/s, honest in 99 %
// of the drive.  Before, the still wheels were the car's speed in the gap:
// with a quiet sensor held on the quay (seed 2: 4.9 km off with 12.7 km
// reported at the worst, other seeds 3 to 4 km off with 2 to 6 m), or,
// measuring only its forward speed with its sideways constraints withdrawn
// as for any still wheels, the sideways speed ran with the accelerometers
// and the tilt that nothing measured: 32 to 39 m/s on a ship of 5.2 (seed
// 2), 28 m/s on one of 8.3 (seed 5).  Seed 5013: without an odometer the
// satellites come back 4 km from the fused fix on a ship of 10 m/s; the
// position was taken at once, the velocity only seconds later, and one
// second was 37 m off with 10 m reported (1.04 of the bound).  Seed 5234:
// the gap begins in the queue on the quay and the still wheels are doubted
// two minutes before the ship casts off; with a vibrating sensor the
// outage's reference speed took the sensor's drift (1.5 to 1.8 m/s in three
// seconds, nothing measuring the tilt) for the car's own acceleration, and
// the fused speed ran to 126 m/s on a ship of 3.5 (16.6 km off).
TEST(ItineraryBoarding, GapBeforeTheShipSailsHonestAndItsSpeedBounded) {
    for (uint32_t seed : {2u, 5u, 5013u, 5234u}) {
        if ((seed == 2u || seed == 5234u) && towndrive::SmallWorkload()) continue;
        const Itinerary it = towndrive::BoardingGapItinerary(seed);
        std::printf("boarding seed %u: %s\n", seed, it.summary.c_str());
        for (const SensorCase &c : kSensorCases) {
            const towndrive::Sensor s = towndrive::SeededSensor(seed, c.odometer, c.vibration);
            const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, 500u + seed, true);
            const towndrive::CarriedVerdict v = towndrive::AssessCarried(it, fused);
            const towndrive::Share all = towndrive::Judge(fused, {}, false);
            const std::string what = "boarding seed " + std::to_string(seed) + ", " + c.name;
            std::printf("  %-24s gap on: %d of %d dishonest (worst %.2f of the bound), speed above 1.5x + 2 m/s %d s "
                        "(%.1f m/s over), gap speed %.1f/%.1f m/s, honest %d/%d\n",
                        c.name, v.dishonest, v.seconds, v.worstShare, v.speedOver, v.speedOverWorst, v.gapSpeedTop,
                        v.gapTrueTop, all.honest, all.n);
            ASSERT_GT(v.seconds, 300) << what;
            EXPECT_EQ(v.dishonest, 0) << what << ": honest from the gap on";
            EXPECT_EQ(v.speedOver, 0) << what << ": the speed bounded";
            EXPECT_GE(all.honest, 0.99 * all.n) << what;
        }
    }
}

// Town stops at which the GNSS solution jumps by 20 to 50 m every 2 to 4 s
// while the Dopplers, the odometer and the sensor say the car stands: no
// dishonest second while it stands, and no take-off held (every second of
// the 20 after it honest, the fused speed never below a third of the true
// one at 3 m/s or more).  Before, the fix followed the jumps with a few
// metres reported: seed 4 12 dishonest standing seconds in every sensor
// case, seed 5 54 to 61 (35 m off with 6.9 m reported) and 17 to 21 more
// after the take-offs.  Seed 5015 stops as its solution starts to jump: the
// library's velocity followed the jumps (up to 15 m/s), so nothing held the
// car without an odometer (43 m off with 6.5 m reported, 3 seconds, and 3
// more after the take-off), and with a quiet one its still wheels were
// doubted as if a platform carried it (16 seconds, 22.6 m off).
TEST(ItineraryJumpingStops, StandingCarDoesNotFollowItsJumpingFix) {
    for (uint32_t seed : {4u, 5u, 5015u}) {
        if (seed == 4u && towndrive::SmallWorkload()) continue;
        const Itinerary it = towndrive::JumpingStopsItinerary(seed);
        std::printf("jumping stops seed %u: %s\n", seed, it.summary.c_str());
        for (const SensorCase &c : kSensorCases) {
            const towndrive::Sensor s = towndrive::SeededSensor(seed, c.odometer, c.vibration);
            const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, 500u + seed, true);
            const towndrive::StopsVerdict v = towndrive::AssessStops(it, fused);
            const std::string what = "jumping stops seed " + std::to_string(seed) + ", " + c.name;
            std::printf("  %-24s standing: %d of %d dishonest (worst %.2f of the bound, %.1f m with %.1f m "
                        "reported); take-off: %d of %d dishonest, held %d\n",
                        c.name, v.standingDishonest, v.standing, v.worstShare, v.worstErr, v.worstReported,
                        v.takeoffDishonest, v.takeoff, v.held);
            ASSERT_GT(v.standing, 60) << what;
            EXPECT_EQ(v.standingDishonest, 0) << what << ": honest while standing";
            EXPECT_EQ(v.takeoffDishonest, 0) << what << ": honest after the take-off";
            EXPECT_EQ(v.held, 0) << what << ": no take-off held";
        }
    }
}

// The stands without satellites, the four-satellite stops and the second
// sailing the simulator draws: a queue of 60 s inside a tunnel and ten
// minutes in a garage, the engine off or idling, the car standing still
// (its wheels reading 0) and no satellite from the outage's start to its
// end; stops at which the receiver keeps four satellites; a ship that docks
// at a second quay with the car aboard and loses the satellites there
// before it sails again at the speed asked.
TEST(ItineraryDraws, StandsWithoutSatellitesFourSatelliteStopsAndSecondSailings) {
    // the true speed at second k into the drive, and the receiver's count
    auto speedAt = [](towndrive::TownDrive &d, double k) {
        double la, lo, v;
        d.Truth(d.Tow0() + k, &la, &lo, &v);
        return v;
    };
    auto countAt = [](towndrive::TownDrive &d, int k) {
        zdr_gnssMsmt_t meas[32];
        zdr_systemTime_t t;
        return d.Epoch(k, &t, meas);
    };
    std::vector<std::string> summaries;
    const uint32_t seeds = towndrive::SmallWorkload() ? 2 : 6;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        struct Stand {
            Itinerary it;
            double seconds;
            bool engine;
        };
        const Stand stands[] = {{towndrive::TunnelQueueItinerary(seed), 60.0, true},
                                {towndrive::GarageItinerary(seed, false), 600.0, false},
                                {towndrive::GarageItinerary(seed, true), 600.0, true}};
        for (const Stand &st : stands) {
            const Itinerary &it = st.it;
            const std::string what = it.name + " seed " + std::to_string(seed) + ": " + it.summary;
            summaries.push_back(it.summary);
            ASSERT_GT(it.standFrom, it.outageFrom + 5.0) << what;
            ASSERT_GT(it.outageTo, it.standTo + 5.0) << what;
            EXPECT_NEAR(it.standTo - it.standFrom, st.seconds, 1e-6) << what;
            towndrive::TownDrive d(it.legs, towndrive::SeededSensor(seed, true, true), 500u + seed, it.streets);
            EXPECT_GT(countAt(d, static_cast<int>(it.outageFrom) - 1), 4u) << what;
            EXPECT_GT(countAt(d, static_cast<int>(it.outageTo) + 1), 4u) << what;
            for (int k = static_cast<int>(std::ceil(it.outageFrom)); k < it.outageTo; k += 7)
                EXPECT_EQ(countAt(d, k), 0u) << what << " second " << k;
            int engineOff = 0;
            for (double k = it.standFrom + 0.05; k < it.standTo; k += 1.0) {
                // standing still: the wheels read 0, no creep left by the
                // braking (a step's speed is 1 to 3 cm/s)
                EXPECT_LT(speedAt(d, k), 1e-9) << what << " second " << k;
                engineOff += !d.LegAt(d.Tow0() + k).engine;
            }
            if (st.engine) {
                EXPECT_EQ(engineOff, 0) << what;
            } else {
                EXPECT_GT(engineOff, 580) << what;
            }
            EXPECT_GT(speedAt(d, it.standTo + 5.0), 1.0) << what << ": drives off";
        }
        const Itinerary four = towndrive::FourSatelliteStopsItinerary(seed);
        ASSERT_GE(four.jumpingStops.size(), 3u) << four.summary;
        towndrive::TownDrive d(four.legs, towndrive::SeededSensor(seed, true, true), 500u + seed, four.streets);
        for (const Itinerary::Stop &stop : four.jumpingStops)
            for (int k = static_cast<int>(std::ceil(stop.from)); k < stop.to; k += 3) {
                EXPECT_LT(speedAt(d, k), 1e-9) << four.summary;
                EXPECT_EQ(countAt(d, k), 4u) << four.summary << " second " << k;
            }
        const Itinerary ship = towndrive::SecondSailingItineraryAt(seed, 20.0);
        summaries.push_back(ship.summary);
        ASSERT_TRUE(ship.gapBeforeSailing) << ship.summary;
        towndrive::TownDrive s(ship.legs, towndrive::SeededSensor(seed, true, true), 500u + seed, ship.streets);
        // carried across with the satellites in view, docked at the second
        // quay as they go (a covered quay, or one to three satellites above
        // a blockage), under way again within the gap and on to 20 m/s
        double top = 0.0, first = 0.0, castOff = -1.0;
        for (double k = 0.0; k < ship.dockAt; k += 1.0) {
            const double v = speedAt(s, k);
            if (k < ship.gapFrom) first = std::max(first, v);
            if (k >= ship.gapFrom && castOff < 0.0 && v > 1e-9) castOff = k;
            if (k >= ship.gapFrom) top = std::max(top, v);
            if (k < ship.gapTo && (castOff > 0.0 || (k > ship.gapFrom - 60.0 && first > 2.0))) {
                EXPECT_FALSE(s.LegAt(s.Tow0() + k).wheels) << ship.summary << " second " << k;
            }
        }
        EXPECT_GT(first, 2.9) << ship.summary << ": the first crossing";
        EXPECT_LT(speedAt(s, ship.gapFrom), 1e-9) << ship.summary << ": docked as the satellites go";
        ASSERT_GT(castOff, ship.gapFrom) << ship.summary;
        EXPECT_LT(castOff + 30.0, ship.gapTo + 1.0) << ship.summary;
        EXPECT_NEAR(top, 20.0, 0.01) << ship.summary;
        EXPECT_LT(countAt(s, static_cast<int>(ship.gapFrom) + 1), 4u) << ship.summary;
    }
    std::sort(summaries.begin(), summaries.end());
    EXPECT_EQ(std::unique(summaries.begin(), summaries.end()), summaries.end()) << "the draws differ per seed";
}

// A car that stands in an outage, in every sensor case: a queue of 60 s
// in a tunnel with its engine idling, and ten minutes in an underground
// garage with its engine off and idling.  Honest in every second from the
// satellites' going to the drive's end, and with an odometer the error
// reported at the way out stays small: a tunnel's at most 150 m, a garage's
// 100 m with the engine off and 300 m idling, 20 m and 50 m off.  (Without
// an odometer nothing measures the speed in an outage: the error grows by
// the outage's speed band, 0.5 to 3 km in these drives, honestly.)  Before,
// the still wheels were doubted as if a platform carried the car: 5 s into
// every idling queue (1.4 km reported at the exit), in an idling garage
// (15 km), and, with the engine off, on the braking's last second or the
// hold's own correction of the tilt it stopped with (15 km).  Before that,
// the still wheels pinned only the forward speed of a car whose vibration
// kept it from being held, the sideways speed free: 2 to 15 km off after
// ten minutes idling in the garage, dishonestly.
TEST(ItineraryStands, ACarStandingInAnOutageKeepsASmallError) {
    struct Case {
        const char *name;
        double reported, off; // with an odometer, at the way out
    };
    const Case cases[] = {{"tunnel queue", 150.0, 30.0}, {"garage, engine off", 100.0, 20.0},
                          {"garage, idling", 300.0, 50.0}};
    for (const Case &c : cases)
        for (uint32_t seed : {4u, 5u}) {
            if (seed == 4u && towndrive::SmallWorkload()) continue;
            const std::string name = c.name;
            const Itinerary it = name == "tunnel queue" ? towndrive::TunnelQueueItinerary(seed)
                                                        : towndrive::GarageItinerary(seed, name == "garage, idling");
            std::printf("%s seed %u: %s\n", it.name.c_str(), seed, it.summary.c_str());
            for (const SensorCase &sc : kSensorCases) {
                const towndrive::Sensor s = towndrive::SeededSensor(seed, sc.odometer, sc.vibration);
                const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, 500u + seed, true);
                const towndrive::StandVerdict v = towndrive::AssessStand(it, fused);
                const std::string what = name + " seed " + std::to_string(seed) + ", " + sc.name;
                std::printf("  %-24s dishonest %d/%d from the outage on, at the way out %.1f m off with %.1f m "
                            "reported, standing speed up to %.2f m/s\n",
                            sc.name, v.dishonest, v.seconds, v.exitErr, v.exitReported, v.standingSpeedTop);
                ASSERT_GT(v.seconds, 100) << what;
                EXPECT_EQ(v.dishonest, 0) << what << ": honest from the outage on";
                EXPECT_LT(v.standingSpeedTop, 2.0) << what;
                if (sc.odometer) {
                    EXPECT_LE(v.exitReported, c.reported) << what << ": reported at the way out";
                    EXPECT_LE(v.exitErr, c.off) << what << ": off at the way out";
                }
            }
        }
}

// Stop-and-go in a street canyon where at most stops the receiver keeps
// four satellites and its solution jumps by 20 to 50 m every 2 to 4 s, in
// every sensor case: p95 over the seconds with satellites within 12 m, the
// fused speed of the standing car below 2 m/s, no dishonest second while
// it stands, no take-off held.  Four Dopplers are too few for the filter's
// Doppler update and, before, for the epoch's own standstill: with an
// odometer and an idling engine the still wheels were doubted in the
// outage the rejected pseudoranges made (the fused speed 7.7 m/s while the
// car stood, p95 22 m), and without an odometer nothing held the car (p95
// 23 to 64 m, 4 % of the drive dishonest).  Four Dopplers whose geometry
// gives the speed to a few tenths of a metre per second now see the
// standstill too.
TEST(ItineraryStands, FourSatelliteStopsWithAJumpingFixHoldTheCar) {
    for (uint32_t seed : {4u, 5u}) {
        if (seed == 4u && towndrive::SmallWorkload()) continue;
        const Itinerary it = towndrive::FourSatelliteStopsItinerary(seed);
        std::printf("four-satellite stops seed %u: %s\n", seed, it.summary.c_str());
        for (const SensorCase &c : kSensorCases) {
            const towndrive::Sensor s = towndrive::SeededSensor(seed, c.odometer, c.vibration);
            const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, 500u + seed, true);
            const towndrive::StopsVerdict v = towndrive::AssessStops(it, fused);
            const towndrive::Share withSats = towndrive::Judge(fused, {}, true), all = towndrive::Judge(fused, {}, false);
            const std::string what = "four-satellite stops seed " + std::to_string(seed) + ", " + c.name;
            std::printf("  %-24s p95 with satellites %.1f m, standing speed up to %.2f m/s, standing dishonest %d/%d, "
                        "take-off dishonest %d/%d held %d, honest %d/%d\n",
                        c.name, withSats.p95, v.standingSpeedTop, v.standingDishonest, v.standing, v.takeoffDishonest,
                        v.takeoff, v.held, all.honest, all.n);
            ASSERT_GT(v.standing, 60) << what;
            EXPECT_LE(withSats.p95, 12.0) << what;
            EXPECT_LT(v.standingSpeedTop, 2.0) << what;
            EXPECT_EQ(v.standingDishonest, 0) << what;
            EXPECT_EQ(v.takeoffDishonest, 0) << what;
            EXPECT_EQ(v.held, 0) << what;
            EXPECT_GE(all.honest, 0.99 * all.n) << what;
        }
    }
}

// A ship that carried the car across docks at a second quay with the car
// aboard, its wheels still; the satellites go there, and the ship sails
// again at 20 m/s.  In every sensor case honest in every second from the
// gap on and in 99 % of the drive, the speed back within 1.3x within 10 s
// of the satellites' return.  Before, the car was still taken as carried
// from the first crossing, so the stand at the quay was not watched: the
// ship's second crossing passed for a carried car's unchanged speed (0):
// 2.5 to 3.5 km off with 0.7 to 1 km reported, in 28 to 30 of 100 drives.
TEST(ItineraryStands, ASecondSailingFromAQuayWithoutSatellitesIsSeen) {
    for (uint32_t seed : {4u, 5u}) {
        if (seed == 4u && towndrive::SmallWorkload()) continue;
        const Itinerary it = towndrive::SecondSailingItineraryAt(seed, 20.0);
        std::printf("second sailing seed %u: %s\n", seed, it.summary.c_str());
        for (const SensorCase &c : kSensorCases) {
            const towndrive::Sensor s = towndrive::SeededSensor(seed, c.odometer, c.vibration);
            const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, 500u + seed, true);
            const towndrive::Share all = towndrive::Judge(fused, {}, false);
            const std::string what = "second sailing seed " + std::to_string(seed) + ", " + c.name;
            ExpectCarriedOutageHonest(it, fused, what);
            EXPECT_GE(all.honest, 0.99 * all.n) << what;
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

// The car parked facing the bow of a ferry that sails at 6 m/s, with its
// odometer: the still wheels read 0 while the satellites see the car move.
// Then the satellites go, for 120 s under a covered deck, or for 10 s as
// the receiver delivers nothing, pseudoranges of 0 or 1e12 m, fields that
// are no number, or 64 channels of one satellite.  Before, the outage took
// the still wheels for the car's motion: the odometer's speed update of
// zero (with a quiet sensor also a standstill) held the fix back while the
// ship sailed on, and the reported error stayed a few metres (after 120 s
// 700 m off with 230 m reported, dishonest for 60 to 70 s; after 10 s 40
// to 50 m off with 7 to 9 m reported); 64 copies of one satellite passed
// for 32 satellites.  The fix now follows the ship at the speed and angle
// to the car the satellites last saw, and its error grows with what the
// ship's speed may have become.
TEST(ItineraryCarried, StillWheelsOnASailingFerryAreNoMotionWhenTheSatellitesGo) {
    struct Case {
        double gapSeconds;
        Itinerary::Gap gap;
        bool vibration;
    };
    const Case cases[] = {
        {120.0, Itinerary::Gap::kCovered, false},    {120.0, Itinerary::Gap::kCovered, true},
        {10.0, Itinerary::Gap::kCovered, false},     {10.0, Itinerary::Gap::kZeroRanges, false},
        {10.0, Itinerary::Gap::kHugeRanges, false},  {10.0, Itinerary::Gap::kNanFields, false},
        {10.0, Itinerary::Gap::kOneSatellite, false},
    };
    const uint32_t seed = 1004;
    // the smaller workload (the arm64 stage) drives the long covered deck
    // and one kind of receiver garbage: the same paths at a third of the cost
    for (const Case &c : cases) {
        if (towndrive::SmallWorkload() && c.gap != Itinerary::Gap::kOneSatellite && (c.gapSeconds < 100.0 || c.vibration)) continue;
        Itinerary it = towndrive::CarriedOutageItineraryAt(seed, 6.0, c.gapSeconds, c.gap);
        // the town beyond the dock adds nothing here
        EndAfterDocking(&it);
        const towndrive::Sensor s = towndrive::SeededSensor(seed, true, c.vibration);
        const std::vector<towndrive::Second> fused = towndrive::RunItinerary(it, &s, 500u + seed, true);
        const std::string what = it.summary + (c.vibration ? ", odometer, vibration" : ", odometer, quiet");
        double sailed = 0.0, worst = 0.0;
        for (const towndrive::Second &x : fused)
            if (x.k >= it.gapFrom && x.k < it.gapTo) {
                sailed += x.speed;
                worst = std::max(worst, x.err);
            }
        std::printf("%s: in the gap %.0f m off over %.0f m sailed\n", what.c_str(), worst, sailed);
        ASSERT_GT(sailed, 5.0 * c.gapSeconds - 10.0) << what;
        ASSERT_GT(fused.back().k, it.dockAt + 80.0) << what;
        EXPECT_LE(worst, 0.1 * sailed + 10.0) << what << ": the fix follows the ship";
        ExpectCarriedOutageHonest(it, fused, what);
    }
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
        towndrive::RunItinerary(it, &s, gnssSeed, true, [&](int, const std::string &text) {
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

// The wheels read nothing in seconds whose samples were all dropped; the
// speed kept from the last reading may be out of date.  Two drives with
// their odometer:
//  - a car stands at a light in town as its samples start to come as
//    garbage, drives off and stops at the next light while they still do:
//    the still wheels of the last reading are no platform, and once the
//    wheels read again (still, the satellites seeing the car stand) the car
//    is not carried;
//  - a car parked on a ferry whose samples come as garbage as the ship
//    casts off and until 10 s into a covered deck: carried from the
//    satellites' last seconds on, and honest through the gap.
// Taking no reading for still wheels left the town car carried, its
// odometer out of every second, until it drove off again; leaving such
// seconds out of the carried test missed the ship, whose fix then stayed
// with the still wheels (4.7 km off with 0.4 km reported).
TEST(ItineraryGarbage, WheelsThatReadNothingNeitherMakeNorMissAPlatform) {
    // the drive ends 90 s after `end` (the town beyond adds nothing here)
    auto endAfter = [](Itinerary &it, double end) {
        double at = 0.0;
        for (size_t i = 0; i < it.legs.size(); ++i) {
            if (at + it.legs[i].seconds >= end + 90.0) {
                it.legs[i].seconds = end + 90.0 - at;
                it.legs.resize(i + 1);
                break;
            }
            at += it.legs[i].seconds;
        }
    };
    // the town: the first stop of 5 s or more whose next stop comes within
    // 25 s of driving off
    Itinerary town = towndrive::StopAndGoItinerary(4);
    {
        double at = 0.0, v = 0.0, stopEnd = -1.0, nextStop = -1.0;
        for (const Leg &l : town.legs) {
            const bool stands = v < 0.01 && l.accel == 0.0;
            if (stands && stopEnd > 0.0 && nextStop < 0.0) nextStop = at;
            if (nextStop > 0.0 && nextStop - stopEnd > 25.0) stopEnd = nextStop = -1.0;
            if (stands && stopEnd < 0.0 && std::string(l.zone) == "town" && l.seconds >= 5.0) stopEnd = at + l.seconds;
            if (stands && nextStop > 0.0) break;
            v = std::max(v + l.accel * l.seconds, 0.0);
            at += l.seconds;
        }
        ASSERT_GT(nextStop, stopEnd);
        town.garbage = {static_cast<int>(stopEnd) - 2, static_cast<int>(nextStop - stopEnd) + 4,
                        towndrive::Garbage::kAllBits, 79u};
        endAfter(town, town.garbage.from + town.garbage.seconds);
    }
    // the ship: from 2 s before it makes 1 m/s to 10 s into the gap
    Itinerary ship = towndrive::CarriedOutageItineraryAt(5, 0.0, 0.0, Itinerary::Gap::kCovered);
    {
        double at = 0.0, v = 0.0, oneMs = -1.0;
        for (const Leg &l : ship.legs) {
            if (!l.wheels && l.accel > 0.0 && oneMs < 0.0) oneMs = at + (1.0 - v) / l.accel;
            v = std::max(v + l.accel * l.seconds, 0.0);
            at += l.seconds;
        }
        ASSERT_GT(oneMs, 0.0);
        ASSERT_LT(ship.gapFrom - oneMs, 20.0) << ship.summary;
        ship.garbage = {static_cast<int>(oneMs) - 2, static_cast<int>(ship.gapFrom - oneMs) + 12,
                        towndrive::Garbage::kTagsBack, 80u};
        endAfter(ship, ship.dockAt);
    }
    for (const Itinerary *it : {&town, &ship}) {
        const bool onShip = it == &ship;
        const int end = it->garbage.from + it->garbage.seconds;
        // the carried state at the end of each second, from the engine's log
        std::vector<int> carried(4000, -1);
        int state = 0;
        const towndrive::Sensor s = towndrive::SeededSensor(onShip ? 5 : 4, true, false);
        const std::vector<towndrive::Second> fused =
            towndrive::RunItinerary(*it, &s, onShip ? 505u : 504u, true, [&](int k, const std::string &text) {
                if (text.find("not carried") != std::string::npos) state = 0;
                else if (text.find(": carried") != std::string::npos) state = 1;
                if (k >= 0 && k < 4000) carried[static_cast<size_t>(k)] = state;
            });
        for (size_t k = 1; k < carried.size(); ++k)
            if (carried[k] < 0) carried[k] = carried[k - 1];
        const std::string what = it->summary;
        const towndrive::Verdict v = towndrive::Assess(*it, fused, {});
        std::printf("%s: dishonest %d of %d from the window on (worst %.1f m, %.1f m reported), carried at the "
                    "window's end %d\n",
                    what.c_str(), v.garbageDishonest, v.garbageSeconds, v.garbageWorst, v.garbageWorstReported,
                    carried[static_cast<size_t>(end)]);
        EXPECT_EQ(v.garbageDishonest, 0) << what;
        if (onShip) {
            EXPECT_EQ(carried[static_cast<size_t>(ship.gapFrom)], 1) << what << ": carried as the satellites go";
            ExpectCarriedOutageHonest(ship, fused, what);
        } else {
            int carriedAt = -1;
            for (int k = end; k < end + 60 && carriedAt < 0; ++k)
                if (carried[static_cast<size_t>(k)] != 0) carriedAt = k;
            EXPECT_EQ(carriedAt, -1) << what << ": carried after the window";
        }
    }
}

// Samples dropped on a ship that carries the car, every field at its
// extreme, the deck rolling by about 5 degrees:
//  - the car parked facing the stern, without odometer, as the ship casts
//    off and until 14 s into a covered deck: the track the satellites see
//    turning from the car's own (it drove on) to the ship's is no turn of
//    the car.  Before, the heading followed it round by 179 degrees, and
//    the car, taken for carried only when it drove off the ship, was held
//    carried into town (17.6 m off with 3.9 m reported);
//  - the car parked at 140 degrees to the course, with its odometer, for
//    26 s inside a covered deck's gap of 128 s: the deck rolled while no
//    gyro saw it, and gravity through that tilt read as the ship speeding
//    up.  Before, the fused speed ran to 3.4 times the ship's and the fix
//    ended 1.6 km off;
//  - the car parked facing the bow, with its odometer, for 25 s from 3 s
//    before the end of a gap of 160 s, the ship docking meanwhile: the
//    satellites' velocity in the seconds without samples is no measure of
//    the roll and pitch, which no gravity turned into the velocity there;
//    when the samples come back the fused speed keeps to the true one
//    (0.2 m/s, where roll and pitch made unsure with the satellites in view
//    and moved by their velocity had read 1.5 to 1.7 m/s).
TEST(ItineraryGarbage, SamplesDroppedWhileAShipCarriesTheCar) {
    enum Where { kCastOff, kInGap, kAcrossGapEnd };
    struct Case {
        uint32_t seed;
        int sensorCase;
        Where where;
    };
    for (const Case &c : {Case{7015, 2, kCastOff}, Case{19, 1, kInGap}, Case{9129, 0, kAcrossGapEnd}}) {
        Itinerary it = towndrive::CarriedOutageItinerary(c.seed);
        double castOff = 0.0;
        for (const Leg &l : it.legs) {
            if (!l.wheels && l.accel > 0.0) break;
            castOff += l.seconds;
        }
        if (c.where == kCastOff) {
            it.garbage = {static_cast<int>(castOff) + 2, static_cast<int>(it.gapFrom - castOff) + 12,
                          towndrive::Garbage::kExtreme, 81u};
        } else if (c.where == kInGap) {
            it.garbage = {static_cast<int>(it.gapFrom) + 1, 26, towndrive::Garbage::kExtreme, 82u};
        } else {
            it.garbage = {static_cast<int>(it.gapTo) - 3, 25, towndrive::Garbage::kExtreme, 83u};
        }
        EndAfterDocking(&it);
        const SensorCase &sc = kSensorCases[c.sensorCase];
        const towndrive::Sensor s = towndrive::SeededSensor(c.seed, sc.odometer, sc.vibration);
        double turnWorst = 0.0;
        const std::vector<towndrive::Second> fused =
            towndrive::RunItinerary(it, &s, 500u + c.seed, true, [&](int, const std::string &text) {
                const size_t at = text.find("the heading follows the track by ");
                if (at != std::string::npos)
                    turnWorst = std::max(turnWorst, std::fabs(std::atof(text.c_str() + at + 33)));
            });
        const std::string what = it.summary + ", " + sc.name;
        const towndrive::Verdict v = towndrive::Assess(it, fused, {});
        double sailed = 0.0, worst = 0.0, top = 0.0, trueTop = 0.0, speedOff = 0.0;
        const int end = it.garbage.from + it.garbage.seconds;
        for (const towndrive::Second &x : fused) {
            if (x.k >= it.gapFrom && x.k < it.gapTo) {
                sailed += x.speed;
                worst = std::max(worst, x.err);
                top = std::max(top, x.fusedSpeed);
                trueTop = std::max(trueTop, x.speed);
            }
            if (x.k >= end && x.k < end + 5) speedOff = std::max(speedOff, std::fabs(x.fusedSpeed - x.speed));
        }
        std::printf("%s: dishonest %d of %d from the window on, heading turned by the track up to %.0f deg, in the "
                    "gap %.0f m off over %.0f m sailed, top speed %.1f (true %.1f), after the window speed off by "
                    "%.2f m/s\n",
                    what.c_str(), v.garbageDishonest, v.garbageSeconds, turnWorst, worst, sailed, top, trueTop,
                    speedOff);
        EXPECT_EQ(v.garbageDishonest, 0) << what;
        // (across the gap's end the car drives off the ship within the
        // minute the speed's return is judged over, braking a second ahead
        // of its fused speed)
        if (c.where != kAcrossGapEnd) ExpectCarriedOutageHonest(it, fused, what);
        else EXPECT_EQ(towndrive::AssessCarried(it, fused).dishonest, 0) << what << ": honest from the gap on";
        if (c.where == kCastOff) {
            EXPECT_LT(turnWorst, 45.0) << what << ": the ship's track turned the car";
        } else if (c.where == kInGap) {
            EXPECT_LE(top, 1.3 * trueTop) << what << ": the speed in the gap";
            EXPECT_LE(worst, 0.1 * sailed + 10.0) << what << ": the fix follows the ship";
        } else {
            EXPECT_LE(speedOff, 0.5) << what << ": the speed as the samples come back";
        }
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

INSTANTIATE_TEST_SUITE_P(Itineraries, ItinerarySeeds, ::testing::Values("ferry", "motorway", "stop-and-go", "carried"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             std::string n = i.param;
                             for (char &ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

} // namespace
