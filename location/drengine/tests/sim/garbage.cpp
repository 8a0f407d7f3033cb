/*
 * Places a window of invalid sensor samples in a seeded itinerary and produces the samples for it.
 * GarbageItinerary draws length, recipe, seed and start into the itinerary's window, and a
 * GarbageFeed built from that window carries them out. For each second FeedSecond takes ten
 * samples from the drive, passes them through Make and hands them on singly and then as a block.
 * The generator, the drawn signs and the last tag persist between calls, so the seconds of a
 * window have to be fed in order by one object.
 */
#include "location/drengine/tests/sim/garbage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "location/drengine/api/zdr_api.h"

namespace towndrive {
namespace {

// With upTo as a leg's index this is the second at which that leg starts; an index past the end
// gives the whole duration.
double Seconds(const std::vector<Leg> &legs, size_t upTo) {
    double s = 0.0;
    for (size_t i = 0; i < upTo && i < legs.size(); ++i) s += legs[i].seconds;
    return s;
}

template <typename T> void Put(uint8_t *p, int off, T v) { std::memcpy(p + off, &v, sizeof(T)); }
template <typename T> T Get(const uint8_t *p, int off) {
    T v;
    std::memcpy(&v, p + off, sizeof(T));
    return v;
}

} // namespace

const char *GarbageName(Garbage recipe) {
    switch (recipe) {
    case Garbage::kExtreme: return "every field at its extreme";
    case Garbage::kAllBits: return "every validity bit, readings anywhere";
    case Garbage::kTagsBack: return "tags stepping back, readings anywhere";
    case Garbage::kTagsRandom: return "tags anywhere, readings anywhere";
    case Garbage::kBlockCount: return "blocks of 12 to 255 samples";
    case Garbage::kSprinkled: return "garbage among good samples";
    }
    return "?";
}

Itinerary GarbageItinerary(const std::string &where, uint32_t seed) {
    // the window's draws differ between the three places for one seed
    const uint32_t salt = where == "ferry" ? 0xF1u : where == "tunnel" ? 0x71u : where == "carried" ? 0xCAu : 0x70u;
    std::mt19937 rng(seed * 2246822519u + 0x6A5Bu + salt);
    // Each call advances the generator, so adding or reordering draws changes the windows that
    // existing seeds produce.
    auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    Itinerary it = where == "ferry"     ? FerryItinerary(seed)
                   : where == "tunnel"  ? MotorwayItinerary(seed)
                   : where == "carried" ? CarriedOutageItinerary(seed)
                                        : StopAndGoItinerary(seed);
    GarbageWindow &w = it.garbage;
    w.seconds = static_cast<int>(u(2.0, 31.0));
    // Truncation turns the draw into an index; the min covers a draw that rounds up to the upper
    // bound.
    w.recipe = static_cast<Garbage>(std::min(static_cast<int>(u(0.0, kGarbageRecipes)), kGarbageRecipes - 1));
    w.seed = seed * 747796405u + 2891336453u + salt;
    double lo = 0.0, hi = 0.0;
    if (where == "ferry") {
        // from the cast-off (the first leg the ship accelerates under the
        // car) to the docking
        for (size_t i = 0; i < it.legs.size(); ++i)
            if (!it.legs[i].wheels && it.legs[i].accel > 0.0) {
                lo = Seconds(it.legs, i);
                break;
            }
        hi = it.dockAt - w.seconds;
    } else if (where == "tunnel") {
        // The middle of the window falls inside the tunnel: for 20 s and a tunnel from 300 to 360
        // s the start lies between 290 and 350 s.
        lo = it.tunnelFrom - 0.5 * w.seconds;
        hi = it.tunnelTo - 0.5 * w.seconds;
    } else if (where == "carried") {
        // across the gap's start, inside the gap, across its end, or ending
        // up to 10 s before it (the satellites in view)
        const int place = std::min(static_cast<int>(u(0.0, 4.0)), 3);
        const double n = w.seconds;
        // For a 10 s window and a gap from 200 to 260 s the starts run over 191-199 (across its
        // start), 200-250 (inside), 251-259 (across its end) and 180-190 (before it). The 1 s
        // margins leave at least a second on both sides of an edge.
        const double from[4] = {it.gapFrom - n + 1.0, it.gapFrom, it.gapTo - n + 1.0, it.gapFrom - n - 10.0};
        const double to[4] = {it.gapFrom - 1.0, it.gapTo - n, it.gapTo - 1.0, it.gapFrom - n};
        lo = from[place];
        hi = to[place];
    } else {
        for (size_t i = 0; i < it.legs.size(); ++i)
            if (std::string(it.legs[i].zone) == "town") {
                lo = Seconds(it.legs, i);
                break;
            }
        hi = Seconds(it.legs, it.legs.size()) - w.seconds - 70.0;
    }
    // Where the place is too short for the window hi can fall below lo; the range is then the one
    // second from lo, which keeps the distribution's bounds in order.
    w.from = static_cast<int>(u(lo, std::max(hi, lo + 1.0)));
    it.name = "garbage-" + where;
    char buf[160];
    std::snprintf(buf, sizeof(buf), "; garbage (%s) for %d s from %d s", GarbageName(w.recipe), w.seconds, w.from);
    it.summary += buf;
    return it;
}

void GarbageFeed::Extreme(uint8_t out[28]) {
    // A zero sign means nothing has been drawn yet, as drawn signs are 32767 or -32767. The first
    // call decides whether the signs hold for the whole window; otherwise each call draws them
    // anew.
    if (!fixedSigns_ && signs_[0] == 0) {
        fixedSigns_ = std::uniform_int_distribution<int>(0, 1)(rng_) == 1;
        for (int16_t &s : signs_) s = std::uniform_int_distribution<int>(0, 1)(rng_) ? 32767 : -32767;
    }
    if (!fixedSigns_)
        for (int16_t &s : signs_) s = std::uniform_int_distribution<int>(0, 1)(rng_) ? 32767 : -32767;
    std::memset(out, 0xFF, 28);
    std::memcpy(out + 8, signs_, sizeof(signs_)); // gyro, accelerometer, odometer
}

// Starts from the true sample so that the bytes not overwritten, 2-3 and 24-27, keep their values.
void GarbageFeed::Nonsense(const uint8_t truth[28], uint16_t validity, uint32_t tag, uint8_t out[28]) {
    std::memcpy(out, truth, 28);
    Put<uint16_t>(out, 0, validity);
    Put<uint32_t>(out, 4, tag);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int off = 8; off < 22; off += 2) Put<int16_t>(out, off, static_cast<int16_t>(any(rng_)));
    Put<uint16_t>(out, 22, static_cast<uint16_t>(any(rng_) & 0xFFFF));
}

void GarbageFeed::Make(const uint8_t truth[28], uint8_t out[28]) {
    const uint16_t validity = Get<uint16_t>(truth, 0);
    const uint32_t tag = Get<uint32_t>(truth, 4);
    switch (w_.recipe) {
    case Garbage::kExtreme: Extreme(out); break;
    case Garbage::kAllBits: Nonsense(truth, 0xFFFF, tag, out); break;
    case Garbage::kTagsBack:
        // from somewhere up to ten minutes back, each tag 0.1 to 2 s before
        // the one handed over before it
        backTag_ = backTag_ == 0 ? tag - static_cast<uint32_t>(std::uniform_int_distribution<int>(1, 600000)(rng_))
                                 : backTag_ - static_cast<uint32_t>(std::uniform_int_distribution<int>(100, 2000)(rng_));
        // Tags are unsigned and wrap below zero: 600000 ms before tag 5000 is 4294372296.
        Nonsense(truth, validity, backTag_, out);
        break;
    case Garbage::kTagsRandom:
        Nonsense(truth, validity, static_cast<uint32_t>(rng_()), out);
        break;
    // The samples stay true here; the count in the block's header is what is wrong.
    case Garbage::kBlockCount: std::memcpy(out, truth, 28); break;
    // Half the samples on average stay true, and a quarter each become extreme or nonsense.
    case Garbage::kSprinkled:
        if (std::uniform_int_distribution<int>(0, 1)(rng_)) {
            std::memcpy(out, truth, 28);
        } else if (std::uniform_int_distribution<int>(0, 1)(rng_)) {
            Extreme(out);
        } else {
            Nonsense(truth, 0xFFFF, tag, out);
        }
        break;
    }
}

void GarbageFeed::FeedSecond(TownDrive &drive, int k) {
    // Room for a 4-byte header and eleven 28-byte samples: 4 + 11 * 28 = 312. A count above that
    // in block[1] does not lengthen the block.
    uint8_t block[312] = {};
    block[0] = 14;
    block[1] = 10;
    if (w_.recipe == Garbage::kExtreme) block[1] = 255;
    if (w_.recipe == Garbage::kBlockCount) block[1] = static_cast<uint8_t>(std::uniform_int_distribution<int>(12, 255)(rng_));
    for (int j = 0; j < 10; ++j) {
        const double s = (k - 1) + 0.1 * j;
        uint8_t truth[28], sample[28];
        // Second k covers k - 1 to k, and the tag marks a sample's end in ms: k = 3, j = 4 gives s
        // = 2.4 and tag 3500.
        drive.Sample(drive.Tow0() + s, static_cast<uint32_t>(std::lround(1000.0 + 1000.0 * (s + 0.1))), truth);
        Make(truth, sample);
        std::memcpy(block + 4 + 28 * j, sample, 28);
        zdr_do10HzNav(14, reinterpret_cast<const zdr_sample10Hz_t *>(sample));
    }
    if (w_.recipe == Garbage::kExtreme) std::memset(block + 4 + 280, 0xFF, 28); // the eleventh slot too
    zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block));
}

} // namespace towndrive
