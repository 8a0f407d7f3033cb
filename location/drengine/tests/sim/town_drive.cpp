#include "location/drengine/tests/sim/town_drive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace towndrive {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kD2R = kPi / 180.0;
constexpr double kLight = 299792458.0;
constexpr double kSemiMajor = 6378137.0;
constexpr double kFlat = 1.0 / 298.257223563;
constexpr double kEcc2 = kFlat * (2.0 - kFlat);
constexpr double kSpin = 7.292115e-5;     // Earth rotation, rad/s
constexpr double kGm = 3.986004418e14;    // m3/s2
constexpr double kOrbitRadius = 26559700.0;
constexpr int kSats = 31;

// Somigliana's normal gravity on the ellipsoid with the second-order
// free-air reduction to the height h
double NormalGravity(double lat, double h) {
    const double ge = 9.7803253359, k = 0.00193185265241, m = 0.00344978650684;
    const double s2 = std::sin(lat) * std::sin(lat);
    const double g0 = ge * (1.0 + k * s2) / std::sqrt(1.0 - kEcc2 * s2);
    return g0 * (1.0 - 2.0 / kSemiMajor * (1.0 + kFlat + m - 2.0 * kFlat * s2) * h + 3.0 * h * h / (kSemiMajor * kSemiMajor));
}

void Radii(double lat, double *meridian, double *normal) {
    const double w = 1.0 - kEcc2 * std::sin(lat) * std::sin(lat);
    *normal = kSemiMajor / std::sqrt(w);
    *meridian = kSemiMajor * (1.0 - kEcc2) / (w * std::sqrt(w));
}

// rotation about x, y, z (row-major 3x3 products)
void Mul(const double a[9], const double b[9], double out[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

void MulV(const double m[9], const double v[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

} // namespace

std::vector<Leg> TownRoute(double brake) {
    std::vector<Leg> r;
    auto add = [&](double s, double a, double turn, Sky sky, const char *zone) { r.push_back({s, a, turn, sky, zone}); };
    // parked, the engine started after 30 s and idling, then an open road
    // with bends
    r.push_back({30, 0, 0, Sky::kOpen, "start", false});
    add(20, 0, 0, Sky::kOpen, "start");
    add(6, 2.0, 0, Sky::kOpen, "open");
    add(40, 0, 0, Sky::kOpen, "open");
    add(10, 0, 9.0, Sky::kOpen, "open");
    add(40, 0, 0, Sky::kOpen, "open");
    add(10, 0, -9.0, Sky::kOpen, "open");
    add(30, 0, 0, Sky::kOpen, "open");
    // town: canyon streets, four red lights of 24 s, corners
    for (int block = 0; block < 4; ++block) {
        add(35, 0, 0, Sky::kCanyon, "town");
        add(12.0 / brake, -brake, 0, Sky::kCanyon, "town");
        add(24, 0, 0, Sky::kCanyon, "town"); // red light, engine idling
        add(6, 2.0, 0, Sky::kCanyon, "town");
        add(8, 0, block % 2 ? -11.25 : 11.25, Sky::kCanyon, "town");
    }
    // out of town onto the through road and a 90 s tunnel at 11-15 m/s
    add(2, 1.5, 0, Sky::kOpen, "open");
    add(30, 0, 0, Sky::kOpen, "open");
    add(30, 0, 0, Sky::kTunnel, "tunnel");
    add(20, -0.2, 0, Sky::kTunnel, "tunnel");
    add(40, 0, 1.0, Sky::kTunnel, "tunnel");
    add(60, 0, 0, Sky::kOpen, "after tunnel");
    // a multi-storey car park: circles without GNSS, then parked
    add(4, -2.0, 0, Sky::kOpen, "open");
    add(60, 0, 18.0, Sky::kIndoor, "car park");
    add(3, -1.0, 0, Sky::kIndoor, "car park");
    add(30, 0, 0, Sky::kIndoor, "car park");
    add(5, 1.0, 0, Sky::kIndoor, "car park");
    add(20, 0, 0, Sky::kOpen, "after car park");
    add(5, -1.0, 0, Sky::kOpen, "open");
    // the ferry: the car stands with its engine off and its wheels still
    // while the ship crosses
    r.push_back({20, 0.25, 0, Sky::kOpen, "ferry", false, false});
    r.push_back({120, 0, 0.3, Sky::kOpen, "ferry", false, false});
    r.push_back({20, -0.25, 0, Sky::kOpen, "ferry", false, false});
    add(8, 1.5, 0, Sky::kOpen, "open");
    // two satellites with large biases on an open road
    r.push_back({60, 0, 0, Sky::kOpen, "two biases", true, true, true});
    r.push_back({10, 0, -9.0, Sky::kOpen, "two biases", true, true, true});
    r.push_back({50, 0, 0, Sky::kOpen, "two biases", true, true, true});
    // town again with two lights, then parked
    for (int block = 0; block < 2; ++block) {
        add(12.0 / brake, -brake, 0, Sky::kCanyon, "town");
        add(24, 0, 0, Sky::kCanyon, "town");
        add(6, 2.0, 0, Sky::kCanyon, "town");
        add(30, 0, 0, Sky::kCanyon, "town");
        add(8, 0, 11.25, Sky::kCanyon, "town");
        add(30, 0, 0, Sky::kCanyon, "town");
    }
    add(12.0 / brake, -brake, 0, Sky::kCanyon, "town");
    add(30, 0, 0, Sky::kCanyon, "town");
    return r;
}

std::vector<Leg> OpenRoadLegs(double lastStraight) {
    std::vector<Leg> r;
    r.push_back({30, 0, 0, Sky::kOpen, "start", false});
    r.push_back({20, 0, 0, Sky::kOpen, "start"});
    r.push_back({6, 2.0, 0, Sky::kOpen, "open"});
    r.push_back({30, 0, 0, Sky::kOpen, "open"});
    r.push_back({10, 0, 9.0, Sky::kOpen, "open"});
    r.push_back({30, 0, 0, Sky::kOpen, "open"});
    r.push_back({10, 0, -9.0, Sky::kOpen, "open"});
    r.push_back({lastStraight, 0, 0, Sky::kOpen, "open"});
    return r;
}

std::vector<Leg> TunnelRoute() {
    std::vector<Leg> r = OpenRoadLegs();
    r.push_back({1, 1.0, 0, Sky::kOpen, "open"});
    r.push_back({90, 0, 0, Sky::kTunnel, "tunnel"});
    r.push_back({120, 0, 0, Sky::kOpen, "after tunnel"});
    return r;
}

Streets OpenTown() {
    Streets s;
    s.maskDeg = 7.0;
    s.acrossDeg = 5.0;
    return s;
}

std::vector<Leg> LongTunnelRoute(double tunnelSeconds) {
    std::vector<Leg> r = OpenRoadLegs();
    const double third = tunnelSeconds / 3.0;
    r.push_back({third, 0, 0, Sky::kTunnel, "tunnel"});
    r.push_back({10, -0.3, 0, Sky::kTunnel, "tunnel"});
    r.push_back({third - 10, 0, 0.5, Sky::kTunnel, "tunnel"});
    r.push_back({10, 0.3, 0, Sky::kTunnel, "tunnel"});
    r.push_back({third - 10, 0, 0, Sky::kTunnel, "tunnel"});
    r.push_back({120, 0, 0, Sky::kOpen, "after tunnel"});
    return r;
}

namespace {

// draws of one itinerary: uniform in [lo, hi), and a sign
struct Draw {
    explicit Draw(uint32_t seed, uint32_t salt) : rng(seed * 2654435761u + salt) {}
    double U(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    double Sign() { return U(0.0, 1.0) < 0.5 ? -1.0 : 1.0; }
    std::mt19937 rng;
};

// parked with the engine off, idling, then a road that gives the alignment
// its accelerations and turns: up to 12 m/s, two bends, straights of
// 30-40 s
void StartLegs(Draw &d, std::vector<Leg> *r) {
    r->push_back({30, 0, 0, Sky::kOpen, "start", false});
    r->push_back({d.U(15, 25), 0, 0, Sky::kOpen, "start"});
    r->push_back({6, 2.0, 0, Sky::kOpen, "open"});
    r->push_back({d.U(30, 40), 0, 0, Sky::kOpen, "open"});
    const double turn = d.Sign() * 9.0;
    r->push_back({10, 0, turn, Sky::kOpen, "open"});
    r->push_back({d.U(30, 40), 0, 0, Sky::kOpen, "open"});
    r->push_back({10, 0, -turn, Sky::kOpen, "open"});
    r->push_back({d.U(20, 30), 0, 0, Sky::kOpen, "open"});
}

// an itinerary in an open town that begins with StartLegs and brakes to a
// standstill off the open road (12 m/s at 1.5 m/s2)
Itinerary StartThenStop(Draw &d, const char *name) {
    Itinerary it;
    it.name = name;
    it.streets = OpenTown();
    StartLegs(d, &it.legs);
    it.legs.push_back({8, -1.5, 0, Sky::kOpen, "open"});
    return it;
}

// a wait in the queue, then up the ramp onto the deck and stopped there
void UpTheRamp(Draw &d, std::vector<Leg> *r) {
    r->push_back({d.U(5, 20), 0, 0, Sky::kOpen, "open"});
    r->push_back({3, 1.0, 0, Sky::kOpen, "open"});
    r->push_back({d.U(3, 8), 0, 0, Sky::kOpen, "open"});
    r->push_back({3, -1.0, 0, Sky::kOpen, "open"});
}

// docked, the car stands a drawn while (the ship still rolls a little at its
// moorings: the ramp down on the quay keeps it within half a degree), then
// drives down the ramp; answers how long it stood
double OffTheShip(Draw &d, std::vector<Leg> *r) {
    const double stand = d.U(15, 40), moored = d.U(0.0, 0.5);
    r->push_back({stand, 0, 0, Sky::kOpen, "ferry", true, false, false, moored});
    r->push_back({3, 1.0, 0, Sky::kOpen, "ferry"});
    r->push_back({4, 0, 0, Sky::kOpen, "ferry"});
    r->push_back({3, -1.0, 0, Sky::kOpen, "ferry"});
    return stand;
}

// A change of speed by dv at about the given rate (m/s2) that takes whole
// steps of the route's integration (0.01 s): its duration and the rate that
// makes exactly dv in it.  A braking that ends mid-step leaves up to a
// step's speed, and the car then creeps at 1 to 3 cm/s where it should
// stand (its odometer counting, its Dopplers seeing it move).
void WholeSteps(double dv, double rate, double *seconds, double *accel) {
    *seconds = std::max(std::round(std::fabs(dv) / rate * 100.0) / 100.0, 0.01);
    *accel = dv / *seconds;
}

// town blocks from a standstill: accelerate, cruise, brake to a stop that
// lasts a drawn while; a corner now and then at the block's cruise.  With
// `exact`, the speed changes take whole steps of the route (WholeSteps)
// and the car stands still at the stops.
void TownBlocks(Draw &d, int blocks, double stopLo, double stopHi, double lengthLo, double lengthHi, const char *zone,
                std::vector<Leg> *r, bool exact = false) {
    for (int b = 0; b < blocks; ++b) {
        const double v = d.U(7.0, 13.0), acc = d.U(1.2, 2.5), brake = d.U(1.5, 3.0);
        const double length = d.U(lengthLo, lengthHi);
        const double ramps = 0.5 * v * v / acc + 0.5 * v * v / brake;
        double cruise = std::max((length - ramps) / v, 1.0);
        double up = v / acc, upRate = acc, down = v / brake, downRate = -brake;
        if (exact) {
            WholeSteps(v, acc, &up, &upRate);
            WholeSteps(-v, brake, &down, &downRate);
        }
        r->push_back({up, upRate, 0, Sky::kCanyon, zone});
        if (d.U(0.0, 1.0) < 0.35 && cruise > 9.0) {
            // a corner of 90 degrees in 8 s within the block
            const double before = d.U(0.0, cruise - 8.0);
            if (before > 0.1) r->push_back({before, 0, 0, Sky::kCanyon, zone});
            r->push_back({8, 0, d.Sign() * 11.25, Sky::kCanyon, zone});
            cruise -= before + 8.0;
        }
        if (cruise > 0.1) r->push_back({cruise, 0, 0, Sky::kCanyon, zone});
        r->push_back({down, downRate, 0, Sky::kCanyon, zone});
        r->push_back({d.U(stopLo, stopHi), 0, 0, Sky::kCanyon, zone});
    }
}

} // namespace

Itinerary FerryItinerary(uint32_t seed) {
    Draw d(seed, 0xF0u);
    // to the harbour: a stop in the queue, then up the ramp onto the deck
    Itinerary it = StartThenStop(d, "ferry");
    std::vector<Leg> &r = it.legs;
    UpTheRamp(d, &r);
    // parked on the deck, engine on, wheels still; the ship casts off,
    // sails with turns and a rolling deck, and docks
    const double roll = d.U(0.5, 6.0), speed = d.U(3.0, 9.0), acc = d.U(0.05, 0.2), minutes = d.U(3.0, 8.0);
    it.rollPeriod = d.U(4.0, 12.0);
    const double waitOnDeck = d.U(10, 30);
    // the car faces the bow or the stern, or stands across, the ship
    // crabbing a few degrees
    const double pick = d.U(0.0, 1.0);
    const double deckYaw = (pick < 0.4 ? 0.0 : pick < 0.8 ? 180.0 : d.U(-180.0, 180.0)) + d.U(-5.0, 5.0);
    r.push_back({waitOnDeck, 0, 0, Sky::kOpen, "ferry", true, false, false, 0.0, deckYaw});
    r.push_back({speed / acc, acc, 0, Sky::kOpen, "ferry", true, false, false, roll});
    double sail = std::max(minutes * 60.0 - 2.0 * speed / acc, 30.0);
    const int turns = static_cast<int>(d.U(1.0, 3.999));
    for (int t = 0; t < turns; ++t) {
        const double straight = sail / (turns + 1);
        const double rate = d.Sign() * d.U(0.3, 1.5), secs = d.U(20, 60);
        r.push_back({straight, 0, 0, Sky::kOpen, "ferry", true, false, false, roll});
        r.push_back({secs, 0, rate, Sky::kOpen, "ferry", true, false, false, roll});
    }
    r.push_back({sail / (turns + 1), 0, 0, Sky::kOpen, "ferry", true, false, false, roll});
    r.push_back({speed / acc, -acc, 0, Sky::kOpen, "ferry", true, false, false, 0.3 * roll});
    double at = 0.0;
    for (const Leg &l : r) at += l.seconds;
    it.dockAt = at;
    // docked: the car stands a while (engine on, wheels still), then
    // drives off into town
    const double stand = OffTheShip(d, &r);
    TownBlocks(d, 9, 5.0, 30.0, 80.0, 200.0, "town", &r);
    char buf[160];
    std::snprintf(buf, sizeof(buf),
                  "ferry %.1f min at %.1f m/s, car at %.0f deg to the course, roll %.1f deg every %.0f s, %d turns, "
                  "stands %.0f s",
                  minutes, speed, deckYaw, roll, it.rollPeriod, turns, stand);
    it.summary = buf;
    return it;
}

namespace {

// Splits the leg that holds time t (seconds into the legs) in two at t;
// returns the index of the leg that begins at t.
size_t SplitLegAt(std::vector<Leg> &r, double t) {
    double at = 0.0;
    for (size_t i = 0; i < r.size(); ++i) {
        if (t <= at + 1e-6) return i;
        if (t < at + r[i].seconds - 1e-6) {
            Leg second = r[i];
            second.seconds = at + r[i].seconds - t;
            r[i].seconds = t - at;
            r.insert(r.begin() + static_cast<std::ptrdiff_t>(i) + 1, second);
            return i + 1;
        }
        at += r[i].seconds;
    }
    return r.size();
}

const char *GapName(Itinerary::Gap g) {
    switch (g) {
    case Itinerary::Gap::kCovered: return "covered deck";
    case Itinerary::Gap::kBlocked: return "blocked overhead";
    case Itinerary::Gap::kZeroRanges: return "pseudoranges 0";
    case Itinerary::Gap::kHugeRanges: return "pseudoranges 1e12";
    case Itinerary::Gap::kNanFields: return "fields no number";
    case Itinerary::Gap::kOneSatellite: return "64 channels of one satellite";
    default: return "none";
    }
}

} // namespace

Itinerary CarriedOutageItinerary(uint32_t seed) { return CarriedOutageItineraryAt(seed, 0.0, 0.0, Itinerary::Gap::kNone); }

Itinerary CarriedOutageItineraryAt(uint32_t seed, double speedAt, double gapAt, Itinerary::Gap gapKind) {
    Draw d(seed, 0xCAu);
    Itinerary it = StartThenStop(d, "carried outage");
    std::vector<Leg> &r = it.legs;
    UpTheRamp(d, &r);
    const double roll = d.U(0.0, 6.0), drawnSpeed = d.U(2.0, 10.0), acc = d.U(0.05, 0.2);
    const double speed = speedAt > 0.0 ? speedAt : drawnSpeed;
    it.rollPeriod = d.U(4.0, 12.0);
    const double pick = d.U(0.0, 1.0);
    const double deckYaw = (pick < 0.35 ? 0.0 : pick < 0.7 ? 180.0 : d.U(-180.0, 180.0)) + d.U(-5.0, 5.0);
    const double drawnGap = std::round(d.U(5.0, 180.0));
    const double gapSeconds = gapAt > 0.0 ? std::round(gapAt) : drawnGap;
    // what the gap delivers: mostly nothing or a blocked sky, else a
    // receiver's garbage
    const double kind = d.U(0.0, 1.0);
    it.gap = kind < 0.3    ? Itinerary::Gap::kCovered
             : kind < 0.5  ? Itinerary::Gap::kBlocked
             : kind < 0.625 ? Itinerary::Gap::kZeroRanges
             : kind < 0.75 ? Itinerary::Gap::kHugeRanges
             : kind < 0.875 ? Itinerary::Gap::kNanFields
                            : Itinerary::Gap::kOneSatellite;
    if (gapKind != Itinerary::Gap::kNone) it.gap = gapKind;
    const double mask = d.U(55.0, 80.0);
    // the satellites come back over a while: the highest first, the sky
    // opening in four steps
    const double comeBack = d.U(0.0, 20.0);
    r.push_back({d.U(10, 30), 0, 0, Sky::kOpen, "ferry", true, false, false, 0.0, deckYaw});
    double castOff = 0.0;
    for (const Leg &l : r) castOff += l.seconds;
    const double ramp = speed / acc;
    r.push_back({ramp, acc, 0, Sky::kOpen, "ferry", true, false, false, roll});
    // the crossing holds the gap and at least a minute more
    const double sail = std::max(d.U(2.0, 7.0) * 60.0, gapSeconds + 60.0 + 1.0 / acc + 5.0 - 2.0 * ramp);
    const int turns = static_cast<int>(d.U(0.0, 2.999));
    for (int t = 0; t < turns; ++t) {
        r.push_back({sail / (turns + 1), 0, 0, Sky::kOpen, "ferry", true, false, false, roll});
        r.push_back({d.U(20, 60), 0, d.Sign() * d.U(0.3, 1.5), Sky::kOpen, "ferry", true, false, false, roll});
    }
    r.push_back({sail / (turns + 1), 0, 0, Sky::kOpen, "ferry", true, false, false, roll});
    r.push_back({ramp, -acc, 0, Sky::kOpen, "ferry", true, false, false, 0.3 * roll});
    double at = 0.0;
    for (const Leg &l : r) at += l.seconds;
    it.dockAt = at;
    // the gap begins anywhere on the crossing once the satellites have seen
    // the ship under way (5 s after it makes 1 m/s) and ends before the
    // ship docks; a gap that begins before they saw it move would hide a
    // platform that carries the car from everything but its faint
    // acceleration
    const double underWay = castOff + 1.0 / acc + 5.0;
    it.gapFrom = std::round(d.U(std::ceil(underWay), std::floor(it.dockAt - gapSeconds)));
    it.gapTo = it.gapFrom + gapSeconds;
    const size_t first = SplitLegAt(r, it.gapFrom), last = SplitLegAt(r, it.gapTo);
    for (size_t i = first; i < last; ++i) {
        if (it.gap == Itinerary::Gap::kCovered) r[i].sky = Sky::kIndoor;
        if (it.gap == Itinerary::Gap::kBlocked) r[i].maskDeg = mask;
    }
    const double back = std::min(std::round(comeBack), it.dockAt - it.gapTo);
    if (back >= 4.0) {
        const double edges[4] = {45.0, 30.0, 20.0, 10.0};
        for (int step = 0; step < 4; ++step) {
            const size_t from = SplitLegAt(r, it.gapTo + back * step / 4.0);
            const size_t to = SplitLegAt(r, it.gapTo + back * (step + 1) / 4.0);
            for (size_t i = from; i < to; ++i) r[i].maskDeg = edges[step];
        }
    }
    OffTheShip(d, &r);
    TownBlocks(d, 5, 5.0, 30.0, 80.0, 200.0, "town", &r);
    char buf[240];
    std::snprintf(buf, sizeof(buf),
                  "ferry at %.1f m/s (%.2f m/s2), car at %.0f deg to the course, roll %.1f deg, gap of %.0f s at "
                  "%.0f s (%.0f s after casting off): %s",
                  speed, acc, deckYaw, roll, it.gapTo - it.gapFrom, it.gapFrom, it.gapFrom - castOff, GapName(it.gap));
    if (it.gap == Itinerary::Gap::kBlocked) {
        const size_t n = std::strlen(buf);
        std::snprintf(buf + n, sizeof(buf) - n, " above %.0f deg", mask);
    }
    if (back >= 4.0) {
        const size_t n = std::strlen(buf);
        std::snprintf(buf + n, sizeof(buf) - n, ", back over %.0f s", back);
    }
    it.summary = buf;
    return it;
}

uint32_t CarriedGapEpoch(const Itinerary &it, int k, zdr_gnssMsmt_t meas[64], uint32_t n) {
    if (k < it.gapFrom || k >= it.gapTo || n == 0) return n;
    switch (it.gap) {
    case Itinerary::Gap::kZeroRanges:
    case Itinerary::Gap::kHugeRanges:
        for (uint32_t i = 0; i < n; ++i) meas[i].pseudorange = it.gap == Itinerary::Gap::kZeroRanges ? 0.0 : 1e12;
        return n;
    case Itinerary::Gap::kNanFields: {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (uint32_t i = 0; i < n; ++i) {
            meas[i].pseudorange = meas[i].doppler = meas[i].sinElev = meas[i].measTow = meas[i].carrier = nan;
        }
        return n;
    }
    case Itinerary::Gap::kOneSatellite:
        for (uint32_t i = 1; i < 64; ++i) {
            meas[i] = meas[0];
            meas[i].chanWord = i + 1;
        }
        return 64;
    default:
        return n;
    }
}

Itinerary MotorwayItinerary(uint32_t seed) { return MotorwayItineraryAt(seed, 0.0, 0.0); }

Itinerary MotorwayItineraryAt(uint32_t seed, double speed, double tunnelSeconds) {
    Draw d(seed, 0x30u);
    Itinerary it;
    it.name = "motorway";
    std::vector<Leg> &r = it.legs;
    // from a car park by the motorway straight up the slip road (one
    // acceleration for the alignment), or through a stretch of road first
    const bool direct = d.U(0.0, 1.0) < 0.5;
    const double drawnSpeed = d.U(15.0, 40.0), acc = d.U(1.0, 2.0);
    const double v = speed > 0.0 ? speed : drawnSpeed;
    if (direct) {
        r.push_back({30, 0, 0, Sky::kOpen, "start", false});
        r.push_back({d.U(15, 25), 0, 0, Sky::kOpen, "start"});
        r.push_back({v / acc, acc, 0, Sky::kOpen, "motorway"});
    } else {
        StartLegs(d, &r);
        if (v > 12.0) r.push_back({(v - 12.0) / acc, acc, 0, Sky::kOpen, "motorway"});
    }
    // curves of 0.3-1.2 m/s2 lateral acceleration between straights
    auto curves = [&](double seconds, Sky sky, const char *zone) {
        double left = seconds;
        while (left > 0.5) {
            const double straight = std::min(d.U(30.0, 120.0), left);
            r.push_back({straight, 0, 0, sky, zone});
            left -= straight;
            if (left <= 0.5) break;
            const double secs = std::min(d.U(10.0, 40.0), left);
            r.push_back({secs, 0, d.Sign() * d.U(0.3, 1.2) / v / kD2R, sky, zone});
            left -= secs;
        }
    };
    const double before = d.U(180.0, 480.0), drawnTunnel = d.U(60.0, 300.0);
    const double tunnel = tunnelSeconds > 0.0 ? tunnelSeconds : drawnTunnel;
    curves(before, Sky::kOpen, "motorway");
    double at = 0.0;
    for (const Leg &l : r) at += l.seconds;
    it.tunnelFrom = at;
    curves(tunnel, Sky::kTunnel, "tunnel");
    it.tunnelTo = at + tunnel;
    curves(120.0, Sky::kOpen, "after tunnel");
    char buf[160];
    std::snprintf(buf, sizeof(buf), "motorway %.1f m/s%s, tunnel %.0f s after %.0f s", v,
                  direct ? " from a standstill" : "", tunnel, before);
    it.summary = buf;
    return it;
}

Itinerary BoardingGapItinerary(uint32_t seed) {
    Draw d(seed, 0xB0u);
    Itinerary it = StartThenStop(d, "boarding gap");
    it.gapBeforeSailing = true;
    std::vector<Leg> &r = it.legs;
    // the queue on the quay, then up the ramp and parked on the deck
    const double queue = d.U(10, 40);
    double at = 0.0;
    for (const Leg &l : r) at += l.seconds;
    const double queueAt = at;
    r.push_back({queue, 0, 0, Sky::kOpen, "open"});
    r.push_back({3, 1.0, 0, Sky::kOpen, "open"});
    r.push_back({d.U(3, 8), 0, 0, Sky::kOpen, "open"});
    r.push_back({3, -1.0, 0, Sky::kOpen, "open"});
    at = 0.0;
    for (const Leg &l : r) at += l.seconds;
    const double parkedAt = at;
    const double roll = d.U(0.0, 6.0), speed = d.U(2.0, 10.0), acc = d.U(0.05, 0.2);
    it.rollPeriod = d.U(4.0, 12.0);
    const double pick = d.U(0.0, 1.0);
    const double deckYaw = (pick < 0.35 ? 0.0 : pick < 0.7 ? 180.0 : d.U(-180.0, 180.0)) + d.U(-5.0, 5.0);
    // the engine is switched off on the deck, or (now and then) left running
    const bool engine = d.U(0.0, 1.0) < 0.25;
    const double onDeck = d.U(30.0, 300.0);
    r.push_back({onDeck, 0, 0, Sky::kOpen, "ferry", engine, false, false, 0.0, deckYaw});
    const double castOff = parkedAt + onDeck;
    const double ramp = speed / acc;
    r.push_back({ramp, acc, 0, Sky::kOpen, "ferry", engine, false, false, roll});
    const double sail = d.U(4.0, 12.0) * 60.0;
    const int turns = static_cast<int>(d.U(0.0, 2.999));
    for (int t = 0; t < turns; ++t) {
        r.push_back({sail / (turns + 1), 0, 0, Sky::kOpen, "ferry", engine, false, false, roll});
        r.push_back({d.U(20, 60), 0, d.Sign() * d.U(0.3, 1.5), Sky::kOpen, "ferry", engine, false, false, roll});
    }
    r.push_back({sail / (turns + 1), 0, 0, Sky::kOpen, "ferry", engine, false, false, roll});
    r.push_back({ramp, -acc, 0, Sky::kOpen, "ferry", engine, false, false, 0.3 * roll});
    at = 0.0;
    for (const Leg &l : r) at += l.seconds;
    it.dockAt = at;
    // docked: the car stands (its engine started) before it drives off
    const double stand = d.U(20, 60);
    r.push_back({stand, 0, 0, Sky::kOpen, "ferry", true, false, false, d.U(0.0, 0.5)});
    r.push_back({3, 1.0, 0, Sky::kOpen, "ferry"});
    r.push_back({4, 0, 0, Sky::kOpen, "ferry"});
    r.push_back({3, -1.0, 0, Sky::kOpen, "ferry"});
    // where the satellites go: in the queue on the quay, on the way into a
    // covered deck, or parked under it; a covered deck (or quay) delivers
    // nothing, a blockage overhead leaves the highest satellites
    const double where = d.U(0.0, 1.0);
    const char *place = where < 0.35 ? "in the queue on the quay"
                        : where < 0.55 ? "driving onto the deck" : "parked on the deck";
    it.gapFrom = std::round(where < 0.35 ? queueAt + d.U(1.0, queue - 1.0)
                            : where < 0.55 ? queueAt + queue + d.U(0.0, 6.0)
                                           : parkedAt + d.U(2.0, onDeck - 2.0));
    it.gapTo = std::round(d.U(castOff + 30.0, it.dockAt + stand - 5.0));
    it.gap = d.U(0.0, 1.0) < 0.65 ? Itinerary::Gap::kCovered : Itinerary::Gap::kBlocked;
    const double mask = d.U(55.0, 80.0), comeBack = d.U(0.0, 20.0);
    const size_t first = SplitLegAt(r, it.gapFrom), last = SplitLegAt(r, it.gapTo);
    for (size_t i = first; i < last; ++i) {
        if (it.gap == Itinerary::Gap::kCovered) r[i].sky = Sky::kIndoor;
        else r[i].maskDeg = mask;
    }
    const double back = std::min(std::round(comeBack), it.dockAt + stand - it.gapTo - 1.0);
    if (back >= 4.0) {
        const double edges[4] = {45.0, 30.0, 20.0, 10.0};
        for (int step = 0; step < 4; ++step) {
            const size_t from = SplitLegAt(r, it.gapTo + back * step / 4.0);
            const size_t to = SplitLegAt(r, it.gapTo + back * (step + 1) / 4.0);
            for (size_t i = from; i < to; ++i) r[i].maskDeg = edges[step];
        }
    }
    TownBlocks(d, 4, 5.0, 30.0, 80.0, 200.0, "town", &r);
    char buf[260];
    std::snprintf(buf, sizeof(buf),
                  "ferry at %.1f m/s (%.2f m/s2) after %.0f s on the deck, engine %s, car at %.0f deg to the course, "
                  "roll %.1f deg, gap %.0f-%.0f s (%.0f s before casting off, docked at %.0f s) %s: %s",
                  speed, acc, onDeck, engine ? "on" : "off", deckYaw, roll, it.gapFrom, it.gapTo, castOff - it.gapFrom,
                  it.dockAt, place, GapName(it.gap));
    if (it.gap == Itinerary::Gap::kBlocked) {
        const size_t n = std::strlen(buf);
        std::snprintf(buf + n, sizeof(buf) - n, " above %.0f deg", mask);
    }
    it.summary = buf;
    return it;
}

Itinerary JumpingStopsItinerary(uint32_t seed) {
    Draw d(seed, 0x1Au);
    Itinerary it = StartThenStop(d, "jumping stops");
    std::vector<Leg> &r = it.legs;
    r.push_back({d.U(2, 10), 0, 0, Sky::kCanyon, "town"});
    const int blocks = static_cast<int>(d.U(6.0, 10.999));
    int jumping = 0;
    for (int b = 0; b < blocks; ++b) {
        TownBlocks(d, 1, 10.0, 60.0, 70.0, 200.0, "town", &r);
        if (d.U(0.0, 1.0) < 0.75) {
            double at = 0.0;
            for (const Leg &l : r) at += l.seconds;
            r.back().jumpM = 50.0;
            it.jumpingStops.push_back({at - r.back().seconds, at});
            ++jumping;
        }
    }
    char buf[160];
    std::snprintf(buf, sizeof(buf), "town, %d blocks, %d stops with a jumping solution", blocks, jumping);
    it.summary = buf;
    return it;
}

namespace {

// seconds into the drive at the end of the legs so far
double End(const std::vector<Leg> &r) {
    double at = 0.0;
    for (const Leg &l : r) at += l.seconds;
    return at;
}

// from speed v0 to v1 at about the given rate (m/s2, positive), in whole
// steps of the route (WholeSteps), when they differ
void ChangeSpeed(std::vector<Leg> *r, double v0, double v1, double rate, Sky sky, const char *zone, bool engine = true,
                 bool wheels = true, double rollDeg = 0.0) {
    if (std::fabs(v1 - v0) < 0.001) return;
    double seconds = 0.0, accel = 0.0;
    WholeSteps(v1 - v0, rate, &seconds, &accel);
    r->push_back({seconds, accel, 0, sky, zone, engine, wheels, false, rollDeg});
}

} // namespace

Itinerary TunnelQueueItinerary(uint32_t seed) {
    Draw d(seed, 0x7Cu);
    Itinerary it;
    it.name = "tunnel queue";
    it.streets = OpenTown();
    std::vector<Leg> &r = it.legs;
    StartLegs(d, &r); // ends at 12 m/s
    const double v = d.U(10.0, 20.0), brake = d.U(1.0, 3.0), acc = d.U(1.0, 2.5), v2 = d.U(8.0, 16.0);
    ChangeSpeed(&r, 12.0, v, 1.5, Sky::kOpen, "open");
    r.push_back({d.U(10, 30), 0, 0, Sky::kOpen, "open"});
    it.outageFrom = End(r);
    const double in = d.U(10, 40), out = d.U(10, 40);
    // now and then a gentle bend in the tunnel before the queue
    const double bend = d.U(0.0, 1.0) < 0.5 ? d.Sign() * d.U(0.5, 2.0) : 0.0;
    r.push_back({in, 0, bend, Sky::kTunnel, "tunnel"});
    ChangeSpeed(&r, v, 0.0, brake, Sky::kTunnel, "tunnel");
    it.standFrom = End(r);
    r.push_back({60, 0, 0, Sky::kTunnel, "tunnel"}); // the queue, engine idling
    it.standTo = End(r);
    ChangeSpeed(&r, 0.0, v2, acc, Sky::kTunnel, "tunnel");
    r.push_back({out, 0, 0, Sky::kTunnel, "tunnel"});
    it.outageTo = End(r);
    r.push_back({60, 0, 0, Sky::kOpen, "after tunnel"});
    char buf[200];
    std::snprintf(buf, sizeof(buf),
                  "tunnel at %.1f m/s, %.0f s in (bend %.1f deg/s), braking %.1f m/s2 into a queue of 60 s, out at "
                  "%.1f m/s (%.1f m/s2) after %.0f s",
                  v, in, bend, brake, v2, acc, out);
    it.summary = buf;
    return it;
}

Itinerary GarageItinerary(uint32_t seed, bool engineRunning) {
    Draw d(seed, 0x6Au);
    Itinerary it;
    it.name = engineRunning ? "garage, idling" : "garage, engine off";
    it.streets = OpenTown();
    std::vector<Leg> &r = it.legs;
    StartLegs(d, &r); // ends at 12 m/s
    const double slow = d.U(3.0, 5.0);
    ChangeSpeed(&r, 12.0, slow, 2.0, Sky::kOpen, "open");
    r.push_back({d.U(2, 8), 0, 0, Sky::kOpen, "open"});
    it.outageFrom = End(r);
    // down the ramp and along the garage's ways, turning at their ends
    // (90 degrees in 6 s), to a space
    auto ways = [&](int n) {
        for (int i = 0; i < n; ++i) {
            r.push_back({d.U(3, 12), 0, 0, Sky::kIndoor, "garage"});
            r.push_back({6, 0, d.Sign() * 15.0, Sky::kIndoor, "garage"});
        }
    };
    const int in = static_cast<int>(d.U(1.0, 4.999)), out = static_cast<int>(d.U(1.0, 4.999));
    ways(in);
    r.push_back({d.U(2, 8), 0, 0, Sky::kIndoor, "garage"});
    ChangeSpeed(&r, slow, 0.0, d.U(1.0, 2.5), Sky::kIndoor, "garage");
    it.standFrom = End(r);
    // parked ten minutes, the engine off or idling; started a few seconds
    // before the car drives off
    const double started = d.U(3, 15);
    r.push_back({600.0 - started, 0, 0, Sky::kIndoor, "garage", engineRunning});
    r.push_back({started, 0, 0, Sky::kIndoor, "garage"});
    it.standTo = End(r);
    ChangeSpeed(&r, 0.0, slow, 1.5, Sky::kIndoor, "garage");
    ways(out);
    r.push_back({d.U(2, 8), 0, 0, Sky::kIndoor, "garage"});
    it.outageTo = End(r);
    ChangeSpeed(&r, slow, 10.0, 1.5, Sky::kOpen, "after garage");
    r.push_back({60, 0, 0, Sky::kOpen, "after garage"});
    char buf[200];
    std::snprintf(buf, sizeof(buf), "garage at %.1f m/s, %d turns in and %d out, parked 600 s with the engine %s",
                  slow, in, out, engineRunning ? "idling" : "off");
    it.summary = buf;
    return it;
}

Itinerary FourSatelliteStopsItinerary(uint32_t seed) {
    Draw d(seed, 0x45u);
    Itinerary it = StartThenStop(d, "four-satellite stops");
    std::vector<Leg> &r = it.legs;
    r.push_back({d.U(2, 10), 0, 0, Sky::kCanyon, "town"});
    const int blocks = static_cast<int>(d.U(8.0, 12.999));
    for (int b = 0; b < blocks; ++b) {
        TownBlocks(d, 1, 5.0, 40.0, 70.0, 150.0, "town", &r, true);
        if (d.U(0.0, 1.0) < 0.75) {
            r.back().maxSats = 4;
            r.back().jumpM = 50.0;
            const double at = End(r);
            it.jumpingStops.push_back({at - r.back().seconds, at});
        }
    }
    char buf[160];
    std::snprintf(buf, sizeof(buf), "town, %d blocks, %d stops with four satellites and a jumping solution", blocks,
                  static_cast<int>(it.jumpingStops.size()));
    it.summary = buf;
    return it;
}

Itinerary SecondSailingItinerary(uint32_t seed) { return SecondSailingItineraryAt(seed, 0.0); }

Itinerary SecondSailingItineraryAt(uint32_t seed, double speedAt) {
    Draw d(seed, 0x25u);
    Itinerary it = StartThenStop(d, "second sailing");
    std::vector<Leg> &r = it.legs;
    UpTheRamp(d, &r);
    const double roll = d.U(0.0, 4.0), speed = d.U(3.0, 9.0), acc = d.U(0.05, 0.2);
    it.rollPeriod = d.U(4.0, 12.0);
    const double pick = d.U(0.0, 1.0);
    const double deckYaw = (pick < 0.35 ? 0.0 : pick < 0.7 ? 180.0 : d.U(-180.0, 180.0)) + d.U(-5.0, 5.0);
    const bool engine = d.U(0.0, 1.0) < 0.25;
    // the first crossing, the satellites in view
    r.push_back({d.U(10, 30), 0, 0, Sky::kOpen, "ferry", engine, false, false, 0.0, deckYaw});
    ChangeSpeed(&r, 0.0, speed, acc, Sky::kOpen, "ferry", engine, false, roll);
    r.push_back({d.U(60, 150), 0, 0, Sky::kOpen, "ferry", engine, false, false, roll});
    ChangeSpeed(&r, speed, 0.0, acc, Sky::kOpen, "ferry", engine, false, 0.3 * roll);
    // docked at the second quay, the car aboard; the satellites go there
    const double docked = d.U(30, 120);
    const double quay = End(r);
    r.push_back({docked, 0, 0, Sky::kOpen, "ferry", engine, false, false, 0.1 * roll});
    const double castOff = End(r);
    // the second crossing
    const double drawnSpeed = d.U(2.0, 20.0), acc2 = d.U(0.1, 0.3);
    const double speed2 = speedAt > 0.0 ? speedAt : drawnSpeed;
    const double ramp2 = speed2 / acc2;
    ChangeSpeed(&r, 0.0, speed2, acc2, Sky::kOpen, "ferry", engine, false, roll);
    const double sail = d.U(120, 240);
    r.push_back({sail, 0, d.Sign() * d.U(0.0, 0.5), Sky::kOpen, "ferry", engine, false, false, roll});
    ChangeSpeed(&r, speed2, 0.0, acc2, Sky::kOpen, "ferry", engine, false, 0.3 * roll);
    it.dockAt = End(r);
    it.gapBeforeSailing = true;
    it.gapFrom = std::round(quay + d.U(5.0, docked - 5.0));
    it.gapTo = std::round(castOff + d.U(30.0, std::min(ramp2 + sail, 240.0)));
    it.gap = d.U(0.0, 1.0) < 0.65 ? Itinerary::Gap::kCovered : Itinerary::Gap::kBlocked;
    const double mask = d.U(55.0, 80.0);
    const size_t first = SplitLegAt(r, it.gapFrom), last = SplitLegAt(r, it.gapTo);
    for (size_t i = first; i < last; ++i) {
        if (it.gap == Itinerary::Gap::kCovered) r[i].sky = Sky::kIndoor;
        else r[i].maskDeg = mask;
    }
    OffTheShip(d, &r);
    TownBlocks(d, 2, 5.0, 30.0, 80.0, 200.0, "town", &r, true);
    char buf[260];
    std::snprintf(buf, sizeof(buf),
                  "ferry at %.1f m/s, docked %.0f s at a second quay, engine %s, car at %.0f deg to the course, "
                  "roll %.1f deg; gap %.0f-%.0f s (%.0f s before casting off again) %s; again at %.1f m/s (%.2f m/s2)",
                  speed, docked, engine ? "on" : "off", deckYaw, roll, it.gapFrom, it.gapTo, castOff - it.gapFrom,
                  GapName(it.gap), speed2, acc2);
    it.summary = buf;
    return it;
}

Itinerary StopAndGoItinerary(uint32_t seed) {
    Draw d(seed, 0x57u);
    Itinerary it = StartThenStop(d, "stop-and-go");
    std::vector<Leg> &r = it.legs;
    r.push_back({d.U(2, 40), 0, 0, Sky::kCanyon, "town"});
    const int blocks = static_cast<int>(d.U(18.0, 26.0));
    TownBlocks(d, blocks, 2.0, 40.0, 70.0, 130.0, "town", &r);
    char buf[160];
    std::snprintf(buf, sizeof(buf), "stop-and-go, %d blocks", blocks);
    it.summary = buf;
    return it;
}

Sensor SeededSensor(uint32_t seed, bool odometer, bool vibration) {
    Draw d(seed, 0x5Eu);
    Sensor s;
    s.odometer = odometer;
    s.vibration = vibration;
    s.odoScale = d.U(0.97, 1.03);
    for (int i = 0; i < 3; ++i) {
        s.gyroBiasDps[i] = d.U(-0.3, 0.3);
        s.accelBias[i] = d.U(-0.06, 0.06);
    }
    s.mountDeg[0] = d.U(-3.0, 3.0);
    s.mountDeg[1] = d.U(-3.0, 3.0);
    s.mountDeg[2] = d.U(-15.0, 15.0);
    s.seed = 7000u + seed;
    return s;
}

double TownDrive::MaxSpeed() const {
    double v = 0.0;
    for (const Node &n : nodes_) v = std::max(v, n.v);
    return v;
}

TownDrive::TownDrive(std::vector<Leg> legs, const Sensor &sensor, uint32_t gnssSeed, const Streets &streets,
                     double rollPeriod)
    : legs_(std::move(legs)), rollPeriod_(rollPeriod), sensor_(sensor), streets_(streets), imuRng_(sensor.seed),
      gnssRng_(gnssSeed), jumpRng_(gnssSeed * 2246822519u + 0x1Au) {
    for (const Leg &l : legs_) {
        legStart_.push_back(duration_);
        duration_ += l.seconds;
    }
    // the route integrated on the ellipsoid in 0.01 s steps (speed and
    // heading at the step's middle)
    const double step = 0.01;
    const size_t count = static_cast<size_t>(std::lround(duration_ / step)) + 2;
    nodes_.resize(count);
    Node n{48.137 * kD2R, 11.575 * kD2R, 20.0 * kD2R, 0.0, 0.0, 0.0};
    size_t leg = 0;
    // a rolling deck: the amplitude eases towards the leg's over about 10 s
    // and the roll swings with one period through the drive, so that angle
    // and rate stay continuous
    double rollAmp = 0.0;
    const double omega = 2.0 * kPi / std::max(rollPeriod_, 1.0);
    // a platform (ferry) that carries the standing car sails its own
    // course: the car's heading is kept as the course turns away from it
    bool onDeck = false;
    for (size_t i = 0; i < count; ++i) {
        const double s = i * step;
        while (leg + 1 < legs_.size() && s >= legStart_[leg + 1] - 1e-9) ++leg;
        const Leg &l = s < duration_ ? legs_[leg] : legs_.back();
        n.a = s < duration_ ? l.accel : 0.0;
        n.psiDot = (s < duration_ ? l.turnDps : 0.0) * kD2R;
        if (n.v <= 0.0 && n.a < 0.0) n.a = 0.0;
        // (a braking that ends a leg mid-step leaves up to a step's speed)
        if (s < duration_ && l.wheels == onDeck && n.v <= 0.01) {
            n.v = 0.0;
            onDeck = !l.wheels;
            const double off = onDeck ? l.deckYawDeg * kD2R : 0.0;
            n.psi += n.yawOff - off;
            n.yawOff = off;
        }
        const double ampTarget = (s < duration_ ? l.rollDeg : 0.0) * kD2R, ampRate = (ampTarget - rollAmp) / 10.0;
        n.roll = rollAmp * std::sin(omega * s);
        n.rollDot = ampRate * std::sin(omega * s) + rollAmp * omega * std::cos(omega * s);
        rollAmp += ampRate * step;
        nodes_[i] = n;
        const double vMid = std::max(n.v + 0.5 * n.a * step, 0.0);
        const double psiMid = n.psi + 0.5 * n.psiDot * step;
        double rm, rn;
        Radii(n.lat, &rm, &rn);
        n.lat += vMid * std::cos(psiMid) * step / (rm + h_);
        n.lon += vMid * std::sin(psiMid) * step / ((rn + h_) * std::cos(n.lat));
        n.psi += n.psiDot * step;
        n.v = std::max(n.v + n.a * step, 0.0);
    }
    // sensor mount: roll, pitch, yaw of the sensor axes in the car
    const double r = sensor_.mountDeg[0] * kD2R, p = sensor_.mountDeg[1] * kD2R, y = sensor_.mountDeg[2] * kD2R;
    const double rx[9] = {1, 0, 0, 0, std::cos(r), std::sin(r), 0, -std::sin(r), std::cos(r)};
    const double ry[9] = {std::cos(p), 0, -std::sin(p), 0, 1, 0, std::sin(p), 0, std::cos(p)};
    const double rz[9] = {std::cos(y), std::sin(y), 0, -std::sin(y), std::cos(y), 0, 0, 0, 1};
    double t1[9];
    Mul(ry, rz, t1);
    Mul(rx, t1, mount_);
    std::fill(std::begin(firstSeen_), std::end(firstSeen_), -1);
    std::fill(std::begin(multipath_), std::end(multipath_), 0.0);
}

void TownDrive::At(double s, Node *n) const {
    const double x = std::min(std::max(s, 0.0), duration_) / 0.01;
    const size_t i = std::min(static_cast<size_t>(x), nodes_.size() - 2);
    const double f = x - static_cast<double>(i);
    const Node &a = nodes_[i], &b = nodes_[i + 1];
    n->lat = a.lat + f * (b.lat - a.lat);
    n->lon = a.lon + f * (b.lon - a.lon);
    n->psi = a.psi + f * (b.psi - a.psi);
    n->v = a.v + f * (b.v - a.v);
    n->a = a.a;
    n->psiDot = a.psiDot;
    n->yawOff = a.yawOff + f * (b.yawOff - a.yawOff);
    n->roll = a.roll + f * (b.roll - a.roll);
    n->rollDot = a.rollDot + f * (b.rollDot - a.rollDot);
}

const Leg &TownDrive::LegAt(double t) const {
    const double s = t - tow0_;
    size_t i = 0;
    while (i + 1 < legs_.size() && s >= legStart_[i + 1]) ++i;
    return legs_[i];
}

void TownDrive::Truth(double t, double *lat, double *lon, double *speed) const {
    Node n;
    At(t - tow0_, &n);
    *lat = n.lat;
    *lon = n.lon;
    if (speed) *speed = n.v;
}

void TownDrive::Ecef(const Node &n, double out[3]) const {
    double rm, rn;
    Radii(n.lat, &rm, &rn);
    out[0] = (rn + h_) * std::cos(n.lat) * std::cos(n.lon);
    out[1] = (rn + h_) * std::cos(n.lat) * std::sin(n.lon);
    out[2] = (rn * (1.0 - kEcc2) + h_) * std::sin(n.lat);
}

// specific force and angular rate in the car's axes (forward, right, down)
void TownDrive::Specific(const Node &n, double fb[3], double wb[3]) const {
    double rm, rn;
    Radii(n.lat, &rm, &rn);
    const double c = std::cos(n.psi), s = std::sin(n.psi);
    const double vn[3] = {n.v * c, n.v * s, 0.0};
    const double acc[3] = {n.a * c - n.v * n.psiDot * s, n.a * s + n.v * n.psiDot * c, 0.0};
    const double wie[3] = {kSpin * std::cos(n.lat), 0.0, -kSpin * std::sin(n.lat)};
    const double wen[3] = {vn[1] / (rn + h_), -vn[0] / (rm + h_), -vn[1] * std::tan(n.lat) / (rn + h_)};
    const double w2[3] = {2.0 * wie[0] + wen[0], 2.0 * wie[1] + wen[1], 2.0 * wie[2] + wen[2]};
    const double cor[3] = {w2[1] * vn[2] - w2[2] * vn[1], w2[2] * vn[0] - w2[0] * vn[2], w2[0] * vn[1] - w2[1] * vn[0]};
    const double fnav[3] = {acc[0] + cor[0], acc[1] + cor[1], acc[2] + cor[2] - NormalGravity(n.lat, h_)};
    // navigation to the level car: transpose of the car's heading rotation
    // (its heading differs from the course on a platform)
    const double hc = std::cos(n.psi + n.yawOff), hs = std::sin(n.psi + n.yawOff);
    double fl[3], wl[3];
    fl[0] = hc * fnav[0] + hs * fnav[1];
    fl[1] = -hs * fnav[0] + hc * fnav[1];
    fl[2] = fnav[2];
    const double win[3] = {wie[0] + wen[0], wie[1] + wen[1], wie[2] + wen[2]};
    wl[0] = hc * win[0] + hs * win[1];
    wl[1] = -hs * win[0] + hc * win[1];
    wl[2] = win[2] + n.psiDot;
    // the car rolled about its forward axis (a rolling deck); the roll
    // rate adds about that axis
    const double cr = std::cos(n.roll), sr = std::sin(n.roll);
    fb[0] = fl[0];
    fb[1] = cr * fl[1] + sr * fl[2];
    fb[2] = -sr * fl[1] + cr * fl[2];
    wb[0] = wl[0] + n.rollDot;
    wb[1] = cr * wl[1] + sr * wl[2];
    wb[2] = -sr * wl[1] + cr * wl[2];
}

void TownDrive::Sample(double t, uint32_t tag, uint8_t out[28]) {
    // means over the 0.1 s of the sample (trapezoid over the 0.01 s nodes)
    double f[3] = {}, w[3] = {};
    const double s0 = t - tow0_;
    for (int k = 0; k <= 10; ++k) {
        Node n;
        At(s0 + 0.01 * k, &n);
        double fb[3], wb[3];
        Specific(n, fb, wb);
        const double wt = (k == 0 || k == 10) ? 0.05 : 0.1;
        for (int i = 0; i < 3; ++i) {
            f[i] += wt * fb[i];
            w[i] += wt * wb[i];
        }
    }
    double fs[3], ws[3];
    MulV(mount_, f, fs);
    MulV(mount_, w, ws);
    const Leg &leg = LegAt(t + 0.05);
    Node mid;
    At(s0 + 0.05, &mid);
    const bool shaking = sensor_.vibration && leg.engine;
    std::normal_distribution<double> g(0.0, 1.0);
    int16_t gyro[3], acc[3];
    for (int i = 0; i < 3; ++i) {
        gyroWalk_[i] += sensor_.gyroWalkDpsRtS * std::sqrt(0.1) * g(imuRng_);
        const double gn = 0.02 + (shaking ? sensor_.vibGyroDps : 0.0);
        const double an = 0.01 + (shaking ? sensor_.vibAccel : 0.0);
        const double dps = ws[i] / kD2R + sensor_.gyroBiasDps[i] + gyroWalk_[i] + gn * g(imuRng_);
        const double step = leg.sky == Sky::kTunnel ? sensor_.tunnelAccelStep[i] : 0.0;
        const double mps2 = fs[i] + sensor_.accelBias[i] + step + an * g(imuRng_);
        gyro[i] = static_cast<int16_t>(std::lround(std::max(std::min(dps * 100.0, 32767.0), -32767.0)));
        acc[i] = static_cast<int16_t>(std::lround(std::max(std::min(mps2 * 1000.0, 32767.0), -32767.0)));
    }
    std::memset(out, 0, 28);
    const uint16_t validity = sensor_.odometer ? 0x1FF : 0x7F;
    std::memcpy(out + 0, &validity, 2);
    std::memcpy(out + 4, &tag, 4);
    std::memcpy(out + 8, gyro, 6);
    std::memcpy(out + 14, acc, 6);
    const double wheel = leg.wheels ? mid.v : 0.0;
    const int16_t speed = static_cast<int16_t>(std::lround(sensor_.odoScale * wheel * 100.0));
    std::memcpy(out + 20, &speed, 2);
}

// circular orbits: six planes at 55 degrees, the satellites of a plane
// evenly spaced and the planes staggered
void TownDrive::SatEcef(int sat, double t, double pos[3], double vel[3]) const {
    const int plane = (sat - 1) % 6, slot = (sat - 1) / 6;
    const double raan = plane * 60.0 * kD2R + 0.3;
    const double inc = 55.0 * kD2R;
    const double n = std::sqrt(kGm / (kOrbitRadius * kOrbitRadius * kOrbitRadius));
    const double u = slot * (2.0 * kPi / 6.0) + plane * 0.45 + n * (t - tow0_);
    const double xo = kOrbitRadius * std::cos(u), yo = kOrbitRadius * std::sin(u);
    const double vx = -kOrbitRadius * n * std::sin(u), vy = kOrbitRadius * n * std::cos(u);
    const double ci = std::cos(inc), si = std::sin(inc);
    const double in[3] = {xo * std::cos(raan) - yo * ci * std::sin(raan), xo * std::sin(raan) + yo * ci * std::cos(raan), yo * si};
    const double iv[3] = {vx * std::cos(raan) - vy * ci * std::sin(raan), vx * std::sin(raan) + vy * ci * std::cos(raan), vy * si};
    const double th = kSpin * (t - tow0_) + 1.1;
    const double c = std::cos(th), s = std::sin(th);
    pos[0] = c * in[0] + s * in[1];
    pos[1] = -s * in[0] + c * in[1];
    pos[2] = in[2];
    if (vel) {
        vel[0] = c * iv[0] + s * iv[1] + kSpin * pos[1];
        vel[1] = -s * iv[0] + c * iv[1] - kSpin * pos[0];
        vel[2] = iv[2];
    }
}

bool TownDrive::SvState(uint8_t id, double tow, zdr_svState_t *out) const {
    if (id < 1 || id > kSats) return false;
    std::memset(out, 0, sizeof(*out));
    double p[3], v[3];
    SatEcef(id, tow, p, v);
    out->time = tow;
    for (int i = 0; i < 3; ++i) {
        out->pos[i] = p[i];
        out->vel[i] = v[i];
        out->acc[i] = static_cast<float>(-kGm * p[i] / (kOrbitRadius * kOrbitRadius * kOrbitRadius));
    }
    out->clockBias = (static_cast<int>(id * 53 % 41) - 20) * 2.0e-6;
    out->accuracy = 2.0f;
    out->svId = id;
    out->status = 1;
    out->valid = 1;
    out->iode = 3;
    return true;
}

uint32_t TownDrive::Epoch(int k, zdr_systemTime_t *time, zdr_gnssMsmt_t meas[32]) {
    const double t = tow0_ + k;
    const double bias = ClockBias(t), drift = 4.0e-8;
    std::memset(time, 0, sizeof(*time));
    time->week = Week();
    time->tow = t + bias;
    time->uncertainty = 0.001f;
    time->leapSeconds = 18;
    time->flags = 0x02;
    time->valid = 1;
    time->stampQuality = 100.0f;
    biasedIds_.clear();
    const Leg &leg = LegAt(t);
    Node n;
    At(t - tow0_, &n);
    double rx[3];
    Ecef(n, rx);
    const double up[3] = {std::cos(n.lat) * std::cos(n.lon), std::cos(n.lat) * std::sin(n.lon), std::sin(n.lat)};
    const double east[3] = {-std::sin(n.lon), std::cos(n.lon), 0.0};
    const double north[3] = {-std::sin(n.lat) * std::cos(n.lon), -std::sin(n.lat) * std::sin(n.lon), std::cos(n.lat)};
    const double vN = n.v * std::cos(n.psi), vE = n.v * std::sin(n.psi);
    const double rxv[3] = {vN * north[0] + vE * east[0], vN * north[1] + vE * east[1], vN * north[2] + vE * east[2]};
    std::normal_distribution<double> g(0.0, 1.0);
    // a standing car's jumping solution: the ranges of a receiver moved by
    // the jump (the Dopplers stay the standing car's)
    if (leg.jumpM > 0.0 && n.v < 0.01) {
        if (jumpNext_ < 0 || k >= jumpNext_) {
            std::uniform_real_distribution<double> u(0.0, 1.0);
            const double size = u(jumpRng_) < 0.2 ? 0.0 : leg.jumpM * (0.4 + 0.6 * u(jumpRng_));
            const double dir = 2.0 * kPi * u(jumpRng_);
            jump_[0] = size * std::cos(dir);
            jump_[1] = size * std::sin(dir);
            jumpNext_ = k + 2 + static_cast<int>(3.0 * u(jumpRng_));
        }
    } else {
        jump_[0] = jump_[1] = 0.0;
        jumpNext_ = -1;
    }
    struct Seen {
        int id;
        double el, az, range, rate;
    };
    std::vector<Seen> seen;
    for (int id = 1; id <= kSats; ++id) {
        // signal travel time, with the Earth turning under the signal
        double tau = 0.075, d[3] = {}, sp[3], sv[3], range = 0.0;
        for (int it = 0; it < 4; ++it) {
            SatEcef(id, t - tau, sp, sv);
            const double a = kSpin * tau;
            const double x = std::cos(a) * sp[0] + std::sin(a) * sp[1], y = -std::sin(a) * sp[0] + std::cos(a) * sp[1];
            d[0] = x - rx[0];
            d[1] = y - rx[1];
            d[2] = sp[2] - rx[2];
            range = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            tau = range / kLight;
        }
        const double el = std::asin((d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / range);
        const double az = std::atan2(d[0] * east[0] + d[1] * east[1] + d[2] * east[2],
                                     d[0] * north[0] + d[1] * north[1] + d[2] * north[2]);
        if (el < 5.0 * kD2R) {
            firstSeen_[id] = -1;
            continue;
        }
        // a street blocks what lies across it lower down than along it
        if (leg.sky == Sky::kCanyon &&
            el < (streets_.maskDeg + streets_.acrossDeg * std::fabs(std::sin(az - n.psi))) * kD2R) {
            firstSeen_[id] = -1;
            continue;
        }
        // something overhead leaves only the sky above its edge
        if (leg.maskDeg > 0.0 && el < leg.maskDeg * kD2R) {
            firstSeen_[id] = -1;
            continue;
        }
        const double rate = ((sv[0] - rxv[0]) * d[0] + (sv[1] - rxv[1]) * d[1] + (sv[2] - rxv[2]) * d[2]) / range;
        seen.push_back({id, el, az, range, rate});
    }
    if (leg.sky == Sky::kTunnel || leg.sky == Sky::kIndoor) {
        std::fill(std::begin(firstSeen_), std::end(firstSeen_), -1);
        return 0;
    }
    std::sort(seen.begin(), seen.end(), [](const Seen &a, const Seen &b) { return a.el > b.el; });
    const int tracked = leg.maxSats > 0 ? std::min(leg.maxSats, streets_.channels) : streets_.channels;
    if (seen.size() > static_cast<size_t>(tracked)) seen.resize(static_cast<size_t>(tracked));
    uint32_t count = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        const Seen &s = seen[i];
        zdr_gnssMsmt_t &m = meas[count];
        std::memset(&m, 0, sizeof(m));
        const double se = std::sin(s.el);
        const double tropo = 2.3 * std::exp(-h_ / 8000.0) * 1.001 / std::sqrt(0.002001 + se * se);
        // multipath: first-order Gauss-Markov of 15 s; 2.5 m in the canyon
        // below 35 degrees, 0.3 m elsewhere
        const double mpSigma = (leg.sky == Sky::kCanyon && s.el < 35.0 * kD2R) ? streets_.multipathM : 0.3;
        const double phi = std::exp(-1.0 / 15.0);
        multipath_[s.id] = phi * multipath_[s.id] + mpSigma * std::sqrt(1.0 - phi * phi) * g(gnssRng_);
        double cno = 32.0 + 15.0 * se - (leg.sky == Sky::kCanyon && s.el < 35.0 * kD2R ? 4.0 : 0.0);
        const double sigma = 0.6 + 40.0 * std::exp(-0.1 * cno);
        zdr_svState_t st;
        SvState(static_cast<uint8_t>(s.id), t, &st);
        double pr = s.range + kLight * bias - kLight * st.clockBias + tropo + multipath_[s.id] + sigma * g(gnssRng_);
        pr -= std::cos(s.el) * (std::cos(s.az) * jump_[0] + std::sin(s.az) * jump_[1]);
        // the two biased satellites: the second and fifth by elevation
        if (leg.biased && (i == 1 || i == 4)) {
            pr += i == 1 ? 300.0 : 450.0;
            biasedIds_.push_back(static_cast<uint8_t>(s.id));
        }
        if (firstSeen_[s.id] < 0) firstSeen_[s.id] = k;
        const int since = k - firstSeen_[s.id];
        m.chanWord = count + 1;
        m.timeTag = static_cast<uint32_t>(1000 + k * 1000);
        m.pseudorange = pr;
        m.doppler = s.rate + kLight * drift + 0.05 * g(gnssRng_);
        m.sinElev = se;
        m.azimuth = static_cast<int32_t>(std::lround(std::fmod(s.az / kD2R + 360.0, 360.0)));
        m.measTow = t + bias;
        m.lockTime = static_cast<uint16_t>(std::min(65000, since * 1000));
        m.trackTime = m.lockTime;
        m.svId = static_cast<uint8_t>(s.id);
        m.status = 0xBF;
        const uint8_t c = static_cast<uint8_t>(std::lround(cno));
        for (int j = 0; j < 8; ++j) m.cno[j] = c;
        m.quality2 = static_cast<uint8_t>(c - 12);
        m.quality1 = static_cast<uint8_t>(c - 10);
        ++count;
    }
    return count;
}

} // namespace towndrive
