// A second test drive, written apart from drive_sim and gnss_sim and sharing
// none of their models: its own route integrated on the WGS-84 ellipsoid,
// Somigliana normal gravity, a MEMS sensor with bias random walk and engine
// vibration (also at idle), an odometer with a scale error, and its own GPS
// constellation of circular orbits with receiver clock, troposphere, noise,
// urban-canyon blocking and multipath.  The route holds a town with stops at
// lights, a tunnel, a car park without GNSS, a ferry crossing with the wheels
// still and a stretch where two satellites carry large biases.
#ifndef LOCATION_DRENGINE_TESTS_SIM_TOWN_DRIVE_H
#define LOCATION_DRENGINE_TESTS_SIM_TOWN_DRIVE_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "location/drengine/api/zdr_types.h"

namespace towndrive {

enum class Sky { kOpen, kCanyon, kTunnel, kIndoor };

struct Leg {
    double seconds;
    double accel;       // m/s2 along the track
    double turnDps;     // heading rate, degrees per second, positive clockwise
    Sky sky;
    const char *zone;   // name of the stretch the assertions group by
    bool engine = true; // the engine runs (vibration), also when standing
    bool wheels = true; // the wheels carry the motion (false: the car rides a ferry)
    bool biased = false; // two satellites carry large pseudorange biases
    double rollDeg = 0.0; // amplitude of a rolling deck under the car (the car rolls with it)
    // the car's heading less the platform's course while a platform carries
    // it (wheels still): taken when the car comes to stand on the platform
    double deckYawDeg = 0.0;
    // above 0: something overhead (a ship's superstructure, a bridge)
    // leaves only the sky above this elevation, degrees
    double maskDeg = 0.0;
    // above 0: while the car stands in this leg the receiver's solution
    // jumps (as multipath in a street canyon moves it) by 40 to 100 % of
    // this many metres every 2 to 4 s, now and then back to the truth;
    // the Dopplers still see the car stand
    double jumpM = 0.0;
    // above 0: the receiver tracks at most this many satellites (the
    // highest) in this leg, as under tall buildings at a stop
    int maxSats = 0;
};

struct Sensor {
    bool odometer = true;
    bool vibration = true;
    double odoScale = 1.02;
    double gyroBiasDps[3] = {0.25, -0.18, 0.12};
    // bias random walk, deg/s per sqrt(s): 65 deg/h per sqrt(h), the
    // pessimistic end of what Allan-variance figures of consumer and
    // automotive MEMS gyros show (their in-run bias instability is a few
    // deg/h).  0.003 (648 deg/h per sqrt(h)) moved the bias by 0.07 deg/s
    // in ten minutes, 265 deg/h, which no such gyro does at a steady
    // temperature; the turn-on bias above carries the part-to-part and
    // temperature offsets.
    double gyroWalkDpsRtS = 0.0003;
    double accelBias[3] = {0.05, -0.04, 0.05};
    double vibGyroDps = 0.12, vibAccel = 0.2;
    double mountDeg[3] = {2.0, -1.5, 8.0}; // roll, pitch, yaw of the sensor in the car
    double tunnelAccelStep[3] = {0.0, 0.0, 0.0}; // m/s2 the accelerometer bias moves by in a tunnel (warm-up)
    uint32_t seed = 11;
};

// What the streets leave of the sky.  The default canyon blocks what lies
// across the street below 12 to 20 degrees (six to eight satellites stay,
// with a weak cross-track geometry); an open town blocks below 7 to 12
// degrees (six to nine stay, GNSS alone near 3 m p95).
struct Streets {
    double maskDeg = 12.0;       // elevation mask along the street
    double acrossDeg = 8.0;      // added across the street
    double multipathM = 2.5;     // multipath sigma below 35 degrees in town
    int channels = 12;           // receiver channels (strongest by elevation)
};
Streets OpenTown();

// The 21-minute town drive: park, open road, town with lights,
// tunnel, car park, ferry, a two-bias stretch and town again.
// brake: m/s2 of the stops at lights in town (12 m/s to a standstill)
std::vector<Leg> TownRoute(double brake = 3.0);
// The open road that aligns the sensor: parked with the engine off 30 s,
// idling 20 s, a start to 12 m/s, 30 s straight, a 90 degree bend either
// way with 30 s between them and a last straight of the given seconds.
std::vector<Leg> OpenRoadLegs(double lastStraight = 30.0);
// A shorter route: park, open road with bends, a straight 90 s tunnel at
// 13 m/s and the open road again.
std::vector<Leg> TunnelRoute();
// Park, open road with bends, a straight tunnel of the given length at
// 12 m/s with a slowing to 9 m/s and a bend in it, and the open road again.
std::vector<Leg> LongTunnelRoute(double tunnelSeconds);

// Sensor samples that cannot be valid, handed to zdr_do10HzNav and
// zdr_transfer1HzSensorData in place of the sensor's own while the car
// drives on (sim/garbage.h makes and feeds them).
enum class Garbage {
    kExtreme,    // every field at its extreme: validity 0xFFFF, time tag 0xFFFFFFFF, readings
                 // +-32767, reverse 0xFFFF, a block of 255 samples
    kAllBits,    // every validity bit set, readings anywhere in their range, time tags right
    kTagsBack,   // the sensor's validity, readings anywhere, time tags that step back
    kTagsRandom, // the sensor's validity, readings anywhere, time tags anywhere
    kBlockCount, // the sensor's own samples in blocks that claim 12 to 255 of them
    kSprinkled,  // every other sample or so of the all-bits or extreme kind among good ones
};
inline constexpr int kGarbageRecipes = 6;
struct GarbageWindow {
    int from = -1;       // the first second whose samples are garbage (-1: none)
    int seconds = 0;     // how many seconds in a row
    Garbage recipe = Garbage::kExtreme;
    uint32_t seed = 0;   // draws the readings, signs and tags
    bool Covers(int k) const { return from >= 0 && k >= from && k < from + seconds; }
};

// How the receiver lists its channels (sim/channel_layout.h draws and
// applies it): beside the channel that tracks a satellite, a channel still
// acquiring it, a second signal of it and copies of its channel, each
// listed before or after it.  The shares are of the satellites, drawn
// again for each satellite every `segmentSeconds`.
struct ChannelLayout {
    uint32_t seed = 0;            // 0: one channel per satellite, as measured
    double acquiringShare = 0.0;  // satellites with a channel still acquiring them
    double acquiringFirst = 0.0;  // of those, listed before the tracking channel
    double secondShare = 0.0;     // satellites with a second usable signal
    double secondFirst = 0.0;
    double copiesShare = 0.0;     // satellites whose channel is listed again
    int maxCopies = 0;            // 1 to this many copies
    bool block = false;           // the extra channels listed together, before or after all the others
    double segmentSeconds = 60.0;
    // satellites whose signal is also tracked off a reflection on a channel
    // of its own (a range 30-300 m longer), and the share of those listed
    // before the direct one (as strong or stronger; the others after it
    // and weaker)
    double multipathShare = 0.0;
    double multipathFirst = 0.0;
    bool Active() const { return seed != 0; }
};

// Itineraries whose parameters are drawn from a seed: the route, the
// streets and, through SeededSensor, the sensor's errors and mounting.
struct Itinerary {
    std::string name;
    std::vector<Leg> legs;
    Streets streets;
    double rollPeriod = 8.0;   // s, of the deck's roll (legs with rollDeg)
    // seconds into the drive (-1: none): the ferry docks, a tunnel begins and ends
    double dockAt = -1.0, tunnelFrom = -1.0, tunnelTo = -1.0;
    std::string summary;       // the drawn parameters, for the printouts
    // a gap in the satellites while a platform carries the car (seconds
    // into the drive, -1: none) and what the receiver delivers in it
    double gapFrom = -1.0, gapTo = -1.0;
    enum class Gap { kNone, kCovered, kBlocked, kZeroRanges, kHugeRanges, kNanFields, kOneSatellite };
    Gap gap = Gap::kNone;
    // the gap begins before the satellites saw the platform move (boarding)
    bool gapBeforeSailing = false;
    // stops whose GNSS solution jumps (seconds into the drive, from the
    // car's standstill to its take-off)
    struct Stop {
        double from, to;
    };
    std::vector<Stop> jumpingStops;
    // a stand without satellites (a queue in a tunnel, a garage), seconds
    // into the drive (-1: none): the satellites go at outageFrom and come
    // back at outageTo, the car stands from standFrom to standTo within
    double outageFrom = -1.0, outageTo = -1.0, standFrom = -1.0, standTo = -1.0;
    GarbageWindow garbage;     // samples that cannot be valid (none unless drawn)
    ChannelLayout channels;    // the receiver's channels per satellite (one each unless drawn)
};
// The car drives onto a ferry and stands on its deck, engine on and wheels
// still, while the ship sails (its length, speed, turns and roll drawn);
// the ship docks, the car stands a drawn while, then drives into a town of
// short blocks with stops.
Itinerary FerryItinerary(uint32_t seed);
// A motorway at a drawn speed of 15 to 40 m/s with gentle curves, a tunnel
// of one to five minutes (with a curve) after three to eight minutes of
// driving, and the motorway again.
Itinerary MotorwayItinerary(uint32_t seed);
// The same with a speed or a tunnel length above 0 in place of the drawn one
// (every other draw stays as it was).
Itinerary MotorwayItineraryAt(uint32_t seed, double speed, double tunnelSeconds);
// The car parked on a ferry's deck, wheels still, while the ship sails at
// a drawn 2 to 10 m/s; somewhere on the crossing the satellites go for a
// drawn 5 to 180 s: a covered deck (nothing delivered), a short blockage
// overhead (the highest one to three satellites stay), or a receiver that
// delivers pseudoranges of 0 or 1e12 m, fields that are no number, or 64
// channels of one satellite.  The ship docks, the car stands a while and
// drives off into town.  The car faces the bow, the stern or any way.
Itinerary CarriedOutageItinerary(uint32_t seed);
// The same with a ship's speed, a gap's length or what the gap delivers in
// place of the drawn ones (0 or Gap::kNone: drawn; every other draw stays).
Itinerary CarriedOutageItineraryAt(uint32_t seed, double speed, double gapSeconds, Itinerary::Gap gap);
// The records the receiver delivers in second k of a carried outage's gap
// in place of the n it measured (meas holds room for 64); returns their
// count.  Outside the gap, or for a gap that delivers what it sees, n.
uint32_t CarriedGapEpoch(const Itinerary &it, int k, zdr_gnssMsmt_t meas[64], uint32_t n);
// The car drives onto a ferry and parks on its deck (engine mostly off,
// wheels still) and the satellites go before the ship casts off: on the
// quay in the queue, as the car drives into a covered deck, or while it
// stands under it; a covered deck delivers nothing, a blockage overhead
// leaves the highest one to three satellites.  The ship then sails at a
// drawn 2 to 10 m/s; the gap ends anywhere from its first minutes to
// after it docks, while the car still stands; the car drives off into town.
Itinerary BoardingGapItinerary(uint32_t seed);
// Town blocks with stops of 10 to 60 s at which, mostly, the receiver's
// solution jumps by 20 to 50 m every 2 to 4 s (Leg::jumpM) while the car
// stands, engine idling.
Itinerary JumpingStopsItinerary(uint32_t seed);
// The car drives into a tunnel at a drawn 10 to 20 m/s, brakes into a
// queue 10 to 40 s in, stands there 60 s with its engine idling, and drives
// out 10 to 40 s later onto the open road.
Itinerary TunnelQueueItinerary(uint32_t seed);
// The car drives down into an underground garage, turns its way to a
// space, parks there 10 minutes with its engine off (the sensor quiet) or
// idling, and drives out; the garage's ways and turns drawn.
Itinerary GarageItinerary(uint32_t seed, bool engineRunning);
// Stop-and-go in a street canyon: at three stops in four the receiver keeps
// four satellites and its solution jumps by 20 to 50 m every 2 to 4 s
// while the car stands, engine idling (Leg::maxSats, Leg::jumpM).
Itinerary FourSatelliteStopsItinerary(uint32_t seed);
// The car parked on a ferry (wheels still) crosses with the satellites in
// view, the ship docks at a second quay with the car aboard, the
// satellites go there (a covered quay or a blockage overhead) and the ship
// sails again at a drawn 2 to 20 m/s; the gap ends in the second crossing.
Itinerary SecondSailingItinerary(uint32_t seed);
// The same with the second crossing's speed given (above 0).
Itinerary SecondSailingItineraryAt(uint32_t seed, double speed);
// Stop-and-go in an open town: a stop of 2 to 40 s about every 100 m,
// block lengths, speeds, accelerations and brakings drawn.
Itinerary StopAndGoItinerary(uint32_t seed);
// The sensor of a seed: biases, odometer scale and mounting drawn, the
// odometer and the engine's vibration as asked.
Sensor SeededSensor(uint32_t seed, bool odometer, bool vibration);

// The four sensor cases a drive is judged in: with or without odometer,
// with or without the engine's vibration.
struct SensorCase {
    const char *name;
    bool odometer, vibration;
};
inline constexpr SensorCase kSensorCases[] = {
    {"odometer, vibration", true, true},
    {"odometer, quiet", true, false},
    {"no odometer, vibration", false, true},
    {"no odometer, quiet", false, false},
};

class TownDrive {
public:
    TownDrive(std::vector<Leg> legs, const Sensor &sensor, uint32_t gnssSeed = 5, const Streets &streets = Streets(),
              double rollPeriod = 8.0);
    // highest true speed of the drive, m/s
    double MaxSpeed() const;

    double Duration() const { return duration_; }
    double Tow0() const { return tow0_; }
    uint16_t Week() const { return 2300; }
    // truth at true time t (tow0 + seconds)
    void Truth(double t, double *latRad, double *lonRad, double *speed) const;
    const Leg &LegAt(double t) const;
    double ClockBias(double t) const { return 1.2e-4 + 4.0e-8 * (t - tow0_); }

    // the 28-byte sample covering [t, t + 0.1) with its time tag
    void Sample(double t, uint32_t tag, uint8_t out[28]);
    // the GNSS epoch at true time tow0 + k; returns the channel count
    uint32_t Epoch(int k, zdr_systemTime_t *time, zdr_gnssMsmt_t meas[32]);
    bool SvState(uint8_t id, double tow, zdr_svState_t *out) const;
    // satellites of the last epoch that carried a bias
    const std::vector<uint8_t> &BiasedIds() const { return biasedIds_; }

private:
    struct Node {
        double lat, lon, psi, v, a, psiDot;
        double roll = 0.0, rollDot = 0.0; // rad, rad/s: the car rolled about its forward axis
        double yawOff = 0.0;              // rad, the car's heading less the course (on a platform)
    };
    void At(double s, Node *n) const;
    void SatEcef(int sat, double t, double pos[3], double vel[3]) const;
    void Ecef(const Node &n, double out[3]) const;
    void Specific(const Node &n, double fb[3], double wb[3]) const;

    std::vector<Leg> legs_;
    std::vector<double> legStart_;
    std::vector<Node> nodes_; // every 0.01 s
    double duration_ = 0.0, tow0_ = 200000.0, h_ = 310.0, rollPeriod_ = 8.0;
    Sensor sensor_;
    Streets streets_;
    double gyroWalk_[3] = {0.0, 0.0, 0.0};
    double mount_[9];
    std::mt19937 imuRng_, gnssRng_;
    int firstSeen_[33];
    double multipath_[33];
    std::vector<uint8_t> biasedIds_;
    // the solution's jump of a standing car (north, east, m) and the second
    // it changes next (-1: not jumping); drawn apart from the noise
    std::mt19937 jumpRng_;
    double jump_[2] = {0.0, 0.0};
    int jumpNext_ = -1;
};

} // namespace towndrive

#endif
