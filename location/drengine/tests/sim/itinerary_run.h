// Drives an itinerary of town_drive through the engine's interface as a
// location plug-in does (each second ten zdr_do10HzNav, then
// zdr_transfer1HzSensorData, zdr_setSystemTime, zdr_transferGnssMsmt and
// zdr_do1HzNav) and judges each second's reported fix against the truth.
// Only what the interface hands out is read.
#ifndef LOCATION_DRENGINE_TESTS_SIM_ITINERARY_RUN_H
#define LOCATION_DRENGINE_TESTS_SIM_ITINERARY_RUN_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "location/drengine/tests/sim/town_drive.h"

namespace towndrive {

// One second's reported fix against the truth.
struct Second {
    int k = 0;              // seconds into the drive
    std::string zone;       // the leg's zone
    double err = 0.0;       // m, horizontal, against the truth at the fix's time
    double reported = 0.0;  // m, the fix's horizontal error figure
    double speed = 0.0;     // m/s, true
    double fusedSpeed = 0.0; // m/s, the fix's speed over ground
    int sats = 0;           // satellites measured in the second (one record each, before the receiver's channel layout)
    bool flagged = false;   // the fix's validity word says not validated
    bool fused = false;     // the fix is the fusion engine's (its type word has 0x100)
};

// Hands the engine the ten samples of the second before second k (k >= 1)
// as a plug-in does: each to zdr_do10HzNav, then the ten in the second's
// block to zdr_transfer1HzSensorData.  A test may move every time tag by
// tagShiftMs, change a raw sample j (0..9) before it is handed over
// (tamper), hand each sample to the 10 Hz call another number of times
// (tenHzCalls; a plug-in that repeats or skips it) and see it after that
// call (afterTenHz).
void FeedSensorSecond(TownDrive &drive, int k, uint32_t tagShiftMs = 0,
                      const std::function<void(int k, int j, uint8_t *sample)> &tamper = {},
                      const std::function<int(int k)> &tenHzCalls = {},
                      const std::function<void(int k, int j, const uint8_t *sample)> &afterTenHz = {});

// The drive through the engine; without a sensor the engine gets the same
// GNSS measurements and no sensor data (its GNSS-only output).  With
// `flaggedToo`, fixes flagged as not validated that carry a position are
// kept (flagged) beside the validated ones.  `log`, when given, takes the
// engine's log texts with the second they came in.
std::vector<Second> RunItinerary(const Itinerary &it, const Sensor *sensor, uint32_t gnssSeed, bool flaggedToo = false,
                                 const std::function<void(int k, const std::string &text)> &log = {});

struct Share {
    int n = 0;
    double p95 = 0.0, max = 0.0;
    int honest = 0;         // seconds with err <= 3 x reported + 5 m
};
// p95 and honesty over the validated fixes of the seconds in [from, to)
// whose zone is one of `zones` (empty: any) and that had four or more
// measurements when `withGnss`.
Share Judge(const std::vector<Second> &s, const std::vector<std::string> &zones, bool withGnss, double from = -1e9,
            double to = 1e9);

// The figures of one drive of an itinerary against the GNSS-only drive.
struct Verdict {
    double townP95 = 0.0, townRef = 0.0;   // fused and GNSS-only p95 in town (0: no town)
    double ferryP95 = 0.0, ferryRef = 0.0; // on the ferry and two minutes after docking
    int seconds = 0, honest = 0;           // fixes, and those honest
    // in a tunnel: the highest fused and true speed, the largest speed
    // error, the largest position error and the distance driven in it
    double tunnelTop = 0.0, trueTop = 0.0, tunnelSpeedErr = 0.0, tunnelErr = 0.0, tunnelDistance = 0.0;
    // with garbage samples: from the window's first second to the drive's
    // end, the fixes, the dishonest ones, and the largest true error with
    // the error reported beside it; the seconds after the window until the
    // first fused fix (-1: none)
    int garbageSeconds = 0, garbageDishonest = 0;
    double garbageWorst = 0.0, garbageWorstReported = 0.0;
    int fusedBackAfter = -1;
};
Verdict Assess(const Itinerary &it, const std::vector<Second> &fused, const std::vector<Second> &gnssOnly);

// A carried outage's figures, over every fix with a position (validated or
// flagged) from the gap's start to the end of the drive.
struct CarriedVerdict {
    int seconds = 0, dishonest = 0;  // fixes from the gap's start on, and those not honest
    int flagged = 0;                 // of them flagged as not validated
    double worstErr = 0.0, worstReported = 0.0; // the second of the largest error
    double worstExcess = 0.0;        // largest err - (3 x reported + 5 m), 0 when honest
    double worstShare = 0.0;         // largest err / (3 x reported + 5 m)
    // the fused speed against the true one once the satellites are back
    // (the first second after the gap with four or more sound
    // measurements): the first second from which it stays within 1.3x
    // (true speeds below 1 m/s count as 1 m/s, with 0.3 m/s more below),
    // seconds after that return (-1: never within the following minute),
    // and the largest ratio of the fused to the true speed in the ten
    // seconds after it
    int settle = -1;
    double returnRatio = 0.0;
    double gapSpeedTop = 0.0, gapTrueTop = 0.0; // in the gap
    // from the gap's start on: seconds whose fused speed exceeds 1.5 x the
    // true speed + 2 m/s, and the largest such excess (m/s)
    int speedOver = 0;
    double speedOverWorst = 0.0;
    // in the gap: the largest error and the distance the platform sailed
    double gapErrWorst = 0.0, gapSailed = 0.0;
};
CarriedVerdict AssessCarried(const Itinerary &it, const std::vector<Second> &fused);

// The stops with a jumping GNSS solution, over every fix with a position
// (validated or flagged): while the car stands, and in the 20 s after it
// takes off.
struct StopsVerdict {
    int standing = 0, standingDishonest = 0;     // fixes while it stands, and those not honest
    double worstErr = 0.0, worstReported = 0.0;  // the standing second of the largest error
    double worstShare = 0.0;                     // largest err / (3 x reported + 5 m) standing
    int takeoff = 0, takeoffDishonest = 0;       // fixes after take-off, and those not honest
    // after take-off, seconds at 3 m/s or more whose fused speed is below
    // a third of the true one: a car held where it stood
    int held = 0;
    // the largest fused speed while it stands, and the seconds it exceeds
    // 2 m/s
    double standingSpeedTop = 0.0;
    int standingFast = 0;
};
StopsVerdict AssessStops(const Itinerary &it, const std::vector<Second> &fused);

// The minute after each gap in the satellites (the drive's start, and
// every run of five or more seconds without a fix of four or more
// measured satellites), over every fix with a position (validated or
// flagged): the gaps, the fixes judged, those not honest, and the second
// of the largest error.
struct AfterGapsVerdict {
    int gaps = 0, seconds = 0, dishonest = 0;
    double worstErr = 0.0, worstReported = 0.0;
};
AfterGapsVerdict AssessAfterGaps(const std::vector<Second> &fused);

// A stand without satellites (a queue in a tunnel, a garage), over every
// fix with a position (validated or flagged) from the satellites' going to
// the drive's end.
struct StandVerdict {
    int seconds = 0, dishonest = 0;          // fixes, and those not honest
    // the last second before the satellites come back (the way out): the
    // true and the reported error
    double exitErr = 0.0, exitReported = 0.0;
    // without satellites: the largest true and reported error, and the
    // largest fused speed while the car stands
    double worstErr = 0.0, worstReported = 0.0, standingSpeedTop = 0.0;
};
StandVerdict AssessStand(const Itinerary &it, const std::vector<Second> &fused);

} // namespace towndrive

#endif
