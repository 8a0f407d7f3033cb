// The receiver's channels per satellite in the seeded itineraries: a
// receiver lists a satellite on more than the one channel that tracks it
// (a channel still acquiring it, a second signal, copies of the channel, a
// reflection of its signal), in an order of its own.  The layer sits at the plug-in's boundary: it
// turns the records the drive measured into the records such a receiver
// lists, drawing nothing from the drive's own noise, so that the drive
// with and without it measures the same ranges.
#ifndef LOCATION_DRENGINE_TESTS_SIM_CHANNEL_LAYOUT_H
#define LOCATION_DRENGINE_TESTS_SIM_CHANNEL_LAYOUT_H

#include <cstdint>
#include <string>

#include "location/drengine/api/zdr_types.h"
#include "location/drengine/tests/sim/town_drive.h"

namespace towndrive {

// What an extra channel of a satellite holds.
enum class ExtraChannel {
    kAcquiring,   // still acquiring: status 0x01, no lock, C/N0 18-26 dB-Hz, range and Doppler far off
    kSearching,   // status 0, no lock, a range from the search
    kPullIn,      // tracking for under a second: status 0x01, lock 100-900 ms, weak, range off by 0.1-3 km
    kNoFrameSync, // code and bit lock without frame sync (0x05), a range off by whole milliseconds
    kStale,       // the satellite's record of the second before (time tag and range a second old)
    kSecondSignal, // a second signal: full lock, 0.5-6 dB weaker, its own range offset and the noise of its C/N0
    kCopy,        // the tracking channel's record again
};

// A layout drawn from the seed (the shares, the order and how often a
// satellite's channels change).  `salt` separates the draws of different
// itineraries of one seed.
ChannelLayout DrawChannelLayout(uint32_t seed, uint32_t salt);

// The records the receiver lists in second k in place of the n measured
// ones (one per satellite; meas holds room for 64); returns their count, at
// most 32 (the extra channels that would not fit are left out, never a
// satellite's tracking channel).  With an inactive layout: n.
uint32_t LayoutChannels(const ChannelLayout &layout, int k, zdr_gnssMsmt_t meas[64], uint32_t n);

// The itinerary of `where` for the seed ("town": stop-and-go, "ferry": the
// crossing, "tunnel": the motorway), as the seed draws it, with a drawn
// channel layout.
Itinerary ChannelsItinerary(const std::string &where, uint32_t seed);

// A layout of reflections drawn from the seed: 20-45 % of the satellites
// also tracked off a reflection (their range 30-300 m longer), 60-100 % of
// those listed before the direct record and as strong or up to 3 dB
// stronger, the others after it and weaker; second signals beside them in
// half the layouts.
ChannelLayout DrawMultipathLayout(uint32_t seed, uint32_t salt);

// The itinerary of `where` as ChannelsItinerary draws it, with a layout of
// reflections.
Itinerary MultipathItinerary(const std::string &where, uint32_t seed);

// The layout in words, for the printouts.
std::string DescribeLayout(const ChannelLayout &layout);

} // namespace towndrive

#endif
