// Sensor samples that cannot be valid, in the seeded itineraries: a town,
// ferry or tunnel itinerary with a window of such samples at a drawn time
// and of a drawn length and kind, and the plug-in's feed of its seconds.
#ifndef LOCATION_DRENGINE_TESTS_SIM_GARBAGE_H
#define LOCATION_DRENGINE_TESTS_SIM_GARBAGE_H

#include <cstdint>
#include <random>
#include <string>

#include "location/drengine/tests/sim/town_drive.h"

namespace towndrive {

// The itinerary of `where` for the seed ("town": stop-and-go, "ferry": the
// crossing, "tunnel": the motorway, "carried": the crossing with a gap in
// the satellites), as the seed draws it without garbage, with a window of 2
// to 30 s of garbage: in its town (a minute or more before the end), on its
// ferry while it sails, over its tunnel (from half the window before the
// tunnel to half the window before its end), or about its gap (across the
// gap's start, inside it, across its end, or ending up to 10 s before it,
// one of the four drawn); the recipe drawn too.
Itinerary GarbageItinerary(const std::string &where, uint32_t seed);

// The name of a recipe, for printouts.
const char *GarbageName(Garbage recipe);

// Feeds a drive's garbage seconds as a plug-in feeds its sensor seconds
// (each sample to zdr_do10HzNav, then the second's block to
// zdr_transfer1HzSensorData).  The drive's own samples are still drawn, so
// that its noise after the window is the same as without the window.
class GarbageFeed {
public:
    explicit GarbageFeed(const GarbageWindow &w) : w_(w), rng_(w.seed * 2654435761u + 0x6A5Bu) {}
    // second k (k >= 1) of the window
    void FeedSecond(TownDrive &drive, int k);

private:
    // one sample in place of the sensor's own `truth` (tag included)
    void Make(const uint8_t truth[28], uint8_t out[28]);
    void Extreme(uint8_t out[28]);
    void Nonsense(const uint8_t truth[28], uint16_t validity, uint32_t tag, uint8_t out[28]);

    GarbageWindow w_;
    std::mt19937 rng_;
    bool fixedSigns_ = false; // kExtreme: one sign per field for the window, or one per sample
    int16_t signs_[7] = {};
    uint32_t backTag_ = 0;    // kTagsBack: the last tag handed over
};

} // namespace towndrive

#endif
