/*
 * Plays an itinerary through the engine one second at a time and reduces the reported fixes to
 * error and honesty figures. RunItinerary feeds samples and measurements in, the callbacks store
 * the engine's answer in the run's Plugin, and each accepted fix becomes one Second. The callbacks
 * are plain functions that find their run through g_plugin, so only one run can be active at a
 * time. The Assess functions and Judge work on the finished vectors alone and rely on the seconds
 * being in rising order.
 */
#include "location/drengine/tests/sim/itinerary_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "location/drengine/api/zdr_api.h"
#include "location/drengine/tests/sim/channel_layout.h"
#include "location/drengine/tests/sim/garbage.h"
#include "location/drengine/tests/sim/plugin_common.h"

namespace towndrive {
namespace {

using navtest::Field;
using navtest::kR2D;

// the plug-in's side of one run (the engine calls back into plain functions)
struct Plugin {
    TownDrive *drive = nullptr;
    uint8_t fix[136]{};
    // Counts reports so that the run loop can tell a fresh fix from the bytes left over from an
    // earlier second.
    int fixes = 0;
    int k = 0;
    const std::function<void(int k, const std::string &text)> *log = nullptr;
};
Plugin *g_plugin = nullptr;

int32_t GetSv(uint8_t id, double tow, zdr_svState_t *out) { return g_plugin->drive->SvState(id, tow, out) ? 1 : 0; }
int32_t GetDgps(uint8_t, double, zdr_dgpsCorr_t *) { return 0; }
// Copies the record because the loop reads it only after zdr_do1HzNav has returned.
void ReportFix(const zdr_gnssNavData_t *f, const void *) {
    ++g_plugin->fixes;
    std::memcpy(g_plugin->fix, f, sizeof(g_plugin->fix));
}
void ReportNavInit(const zdr_navInitData_t *) {}
void LogText(const char *text, uint16_t length) {
    // The text is built from its length, so no terminator is needed; an empty log function is
    // skipped rather than called.
    if (g_plugin && g_plugin->log && *g_plugin->log) (*g_plugin->log)(g_plugin->k, std::string(text, length));
}
void ReportSat(const zdr_gnssSatData_t *) {}

} // namespace

void FeedSensorSecond(TownDrive &drive, int k, uint32_t tagShiftMs,
                      const std::function<void(int k, int j, uint8_t *sample)> &tamper,
                      const std::function<int(int k)> &tenHzCalls,
                      const std::function<void(int k, int j, const uint8_t *sample)> &afterTenHz) {
    // Time tags are in ms and start from 1000 at the drive's start. Rounding keeps a product such
    // as 1099.9999 from being cut to 1099.
    auto tag = [](double s) { return static_cast<uint32_t>(std::lround(1000.0 + 1000.0 * s)); };
    // The ten samples fill bytes 4 to 283 (4 + 10 x 28); what follows them stays zero.
    uint8_t block[312] = {};
    block[0] = 14;
    block[1] = 10;
    for (int j = 0; j < 10; ++j) {
        // Second k gets the samples of the second before it: k = 1 covers 0.0 to 0.9 s, tagged 0.1
        // s later as 1100 to 2000 before any shift.
        const double s = (k - 1) + 0.1 * j;
        uint8_t sample[28];
        drive.Sample(drive.Tow0() + s, tag(s + 0.1) + tagShiftMs, sample);
        // Tampering comes before the copy, so the block and the 10 Hz call see the same altered
        // bytes.
        if (tamper) tamper(k, j, sample);
        std::memcpy(block + 4 + 28 * j, sample, 28);
        // A count of 0 skips the 10 Hz call, yet the sample still reaches the engine in the block.
        const int calls = tenHzCalls ? tenHzCalls(k) : 1;
        for (int c = 0; c < calls; ++c)
            zdr_do10HzNav(14, reinterpret_cast<const zdr_sample10Hz_t *>(sample));
        if (afterTenHz) afterTenHz(k, j, sample);
    }
    zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block));
}

std::vector<Second> RunItinerary(const Itinerary &it, const Sensor *sensor, uint32_t gnssSeed, bool flaggedToo,
                                 const std::function<void(int k, const std::string &text)> &log) {
    // Without a sensor a default one only completes the drive's construction; the loop below then
    // feeds no samples.
    TownDrive drive(it.legs, sensor ? *sensor : Sensor{}, gnssSeed, it.streets, it.rollPeriod);
    Plugin plugin;
    plugin.drive = &drive;
    plugin.log = &log;
    // Set before zdr_init because GetSv and ReportFix use the pointer without checking it.
    g_plugin = &plugin;
    zdr_callbacks_t cb = {GetSv, GetDgps, ReportFix, ReportNavInit, ReportSat, navtest::quiet::SendMsg,
                          navtest::quiet::WriteNvm, navtest::quiet::ReadNvm, 1};
    zdr_platfcallbacks_t pcb = navtest::QuietPlatform(log ? LogText : navtest::quiet::LogText);
    std::vector<Second> out;
    // A failed start gives an empty result, and the pointer to the local plugin is dropped before
    // it goes out of scope.
    if (zdr_init(&cb, &pcb) != 1) {
        g_plugin = nullptr;
        return out;
    }
    const int seconds = static_cast<int>(drive.Duration());
    zdr_gnssMsmt_t meas[64];
    GarbageFeed garbage(it.garbage);
    for (int k = 0; k < seconds; ++k) {
        plugin.k = k;
        const int before = plugin.fixes;
        // Second 0 has no second before it, so sensor data starts at k = 1. A garbage second
        // replaces the normal feed entirely.
        if (sensor && k > 0) {
            if (it.garbage.Covers(k)) garbage.FeedSecond(drive, k);
            else FeedSensorSecond(drive, k);
        }
        zdr_systemTime_t t;
        // The inner Epoch call fills t and meas before CarriedGapEpoch sees them. The count is
        // kept apart from n because channel layout may list a satellite twice.
        const uint32_t measured = CarriedGapEpoch(it, k, meas, drive.Epoch(k, &t, meas));
        // the receiver's channels: a satellite may be listed more than once
        const uint32_t n = LayoutChannels(it.channels, k, meas, measured);
        zdr_setSystemTime(&t);
        zdr_transferGnssMsmt(n, meas);
        zdr_do1HzNav();
        // A second without a new report leaves no entry, so k may jump in the result and readers
        // must not use the index as time.
        if (plugin.fixes == before) continue;
        // a flagged fix counts, when asked, if it has a position (position
        // type not 0)
        const uint32_t validity = Field<uint32_t>(plugin.fix, 0);
        // Validity 0 is kept whatever the type word says. Validity 1 is kept only with flaggedToo
        // and nonzero low three bits at offset 4; other values are dropped.
        if (validity != 0 && (!flaggedToo || validity != 1 || (Field<uint32_t>(plugin.fix, 4) & 7) == 0)) continue;
        Second e;
        e.flagged = validity != 0;
        const double rxTime = Field<uint32_t>(plugin.fix, 12) * 1e-3;
        // The fix carries receiver time, so the clock bias is taken off before the truth is looked
        // up; otherwise the car's motion over the bias would count as position error.
        const double tTrue = rxTime - drive.ClockBias(drive.Tow0() + k);
        double la, lo;
        drive.Truth(tTrue, &la, &lo, &e.speed);
        // Degrees scaled by 1e7 become radians: 481000000 is 48.1 degrees, about 0.8395 rad.
        const double lat = Field<int32_t>(plugin.fix, 60) * 1e-7 / kR2D, lon = Field<int32_t>(plugin.fix, 64) * 1e-7 / kR2D;
        // Flat approximation in metres per radian, good for small offsets. At 48.1 degrees, 1e-5
        // rad is about 63.7 m north but only 42.7 m east, because meridians converge.
        e.err = std::hypot((lat - la) * 6366000.0, (lon - lo) * 6390000.0 * std::cos(la));
        e.reported = Field<uint32_t>(plugin.fix, 92) * 0.01;
        e.fusedSpeed = Field<uint16_t>(plugin.fix, 76) * 0.01;
        e.fused = (Field<uint32_t>(plugin.fix, 4) & 0x100u) != 0;
        e.zone = drive.LegAt(drive.Tow0() + k).zone;
        e.k = k;
        e.sats = static_cast<int>(measured);
        // a carried outage's garbage: no sound measurement (one satellite
        // on every channel: one)
        if (k >= it.gapFrom && k < it.gapTo && it.gap >= Itinerary::Gap::kZeroRanges)
            e.sats = it.gap == Itinerary::Gap::kOneSatellite && n > 0 ? 1 : 0;
        out.push_back(e);
    }
    // The engine is shut down while g_plugin is still valid, so a callback during shutdown still
    // finds its run.
    zdr_shutdown();
    g_plugin = nullptr;
    return out;
}

Share Judge(const std::vector<Second> &s, const std::vector<std::string> &zones, bool withGnss, double from, double to) {
    std::vector<double> e;
    Share r;
    for (const Second &x : s) {
        if (x.flagged || x.k < from || x.k >= to) continue;
        if (!zones.empty() && std::find(zones.begin(), zones.end(), x.zone) == zones.end()) continue;
        if (withGnss && x.sats < 4) continue;
        e.push_back(x.err);
        // With 2 m reported the bound is 11 m; the fixed 5 m keeps very small reported figures
        // from failing on small errors.
        if (x.err <= 3.0 * x.reported + 5.0) ++r.honest;
    }
    r.n = static_cast<int>(e.size());
    // With nothing selected the figures stay 0, so a p95 of 0 can mean no data; n tells the two
    // apart.
    if (e.empty()) return r;
    std::sort(e.begin(), e.end());
    // Nearest rank on the sorted errors: 20 values give 0.95 x 19 + 0.5 = 18.55, hence index 18.
    r.p95 = e[std::min(e.size() - 1, static_cast<size_t>(0.95 * (e.size() - 1) + 0.5))];
    r.max = e.back();
    return r;
}

Verdict Assess(const Itinerary &it, const std::vector<Second> &fused, const std::vector<Second> &gnssOnly) {
    Verdict v;
    const Share town = Judge(fused, {"town"}, true), townRef = Judge(gnssOnly, {"town"}, true);
    v.townP95 = town.p95;
    v.townRef = townRef.p95;
    if (it.dockAt >= 0.0) {
        // the crossing, the standing after docking and the two minutes
        // after docking, whatever their zone
        auto ferry = [&](const std::vector<Second> &s) {
            std::vector<Second> pick;
            // One condition joins both cases, so a ferry second that also falls in the docking
            // window is picked once.
            for (const Second &x : s)
                if (x.zone == "ferry" || (x.k >= it.dockAt && x.k < it.dockAt + 120.0)) pick.push_back(x);
            return Judge(pick, {}, true).p95;
        };
        v.ferryP95 = ferry(fused);
        v.ferryRef = ferry(gnssOnly);
    }
    const Share all = Judge(fused, {}, false);
    v.seconds = all.n;
    v.honest = all.honest;
    if (it.tunnelFrom >= 0.0) {
        double last = -1.0;
        for (const Second &x : fused) {
            if (x.flagged || x.k < it.tunnelFrom || x.k >= it.tunnelTo) continue;
            v.tunnelTop = std::max(v.tunnelTop, x.fusedSpeed);
            v.trueTop = std::max(v.trueTop, x.speed);
            v.tunnelSpeedErr = std::max(v.tunnelSpeedErr, std::fabs(x.fusedSpeed - x.speed));
            v.tunnelErr = std::max(v.tunnelErr, x.err);
            // Trapezoid over one-second steps: true speeds of 10 and 12 m/s add 11 m. The first
            // tunnel fix only sets the starting speed.
            if (last >= 0.0) v.tunnelDistance += 0.5 * (last + x.speed);
            last = x.speed;
        }
    }
    if (it.garbage.from >= 0) {
        const int end = it.garbage.from + it.garbage.seconds;
        for (const Second &x : fused) {
            // Unlike the tunnel figures, flagged fixes count here too when the caller's list holds
            // them.
            if (x.k < it.garbage.from) continue;
            ++v.garbageSeconds;
            if (x.err > 3.0 * x.reported + 5.0) ++v.garbageDishonest;
            if (x.err > v.garbageWorst) {
                v.garbageWorst = x.err;
                v.garbageWorstReported = x.reported;
            }
            // Latches the first fused fix: a window from 100 lasting 20 s ends at 120, so one at
            // 123 gives 3.
            if (x.k >= end && x.fused && v.fusedBackAfter < 0) v.fusedBackAfter = x.k - end;
        }
    }
    return v;
}

CarriedVerdict AssessCarried(const Itinerary &it, const std::vector<Second> &fused) {
    CarriedVerdict v;
    if (it.gapFrom < 0.0) return v;
    // At a true 10 m/s the accepted band is about 7.4 to 13 m/s; at standstill it reaches up to
    // 1.3 m/s, so small speed noise does not count as unsettled.
    auto within = [](const Second &x) {
        const double t = std::max(x.speed, 1.0);
        return x.fusedSpeed <= 1.3 * t && x.fusedSpeed >= x.speed / 1.3 - 0.3;
    };
    // the satellites are back at the first second after the gap with four
    // or more sound measurements
    double back = -1.0;
    for (const Second &x : fused)
        if (x.k >= it.gapTo && x.sats >= 4) {
            back = x.k;
            break;
        }
    int lastOut = -1; // the last second after that (within a minute) outside 1.3x
    bool seen = false;
    for (const Second &x : fused) {
        if (x.k < it.gapFrom) continue;
        ++v.seconds;
        v.flagged += x.flagged;
        const double excess = x.err - (3.0 * x.reported + 5.0);
        if (excess > 0.0) ++v.dishonest;
        if (excess > v.worstExcess) v.worstExcess = excess;
        v.worstShare = std::max(v.worstShare, x.err / (3.0 * x.reported + 5.0));
        if (x.err > v.worstErr) {
            v.worstErr = x.err;
            v.worstReported = x.reported;
        }
        const double over = x.fusedSpeed - (1.5 * x.speed + 2.0);
        if (over > 0.0) {
            ++v.speedOver;
            v.speedOverWorst = std::max(v.speedOverWorst, over);
        }
        if (x.k < it.gapTo) {
            v.gapErrWorst = std::max(v.gapErrWorst, x.err);
            // Each fix stands for one second, so its speed in m/s adds that many metres.
            v.gapSailed += x.speed;
            v.gapSpeedTop = std::max(v.gapSpeedTop, x.fusedSpeed);
            v.gapTrueTop = std::max(v.gapTrueTop, x.speed);
        } else if (back >= 0.0 && x.k >= back && x.k < back + 60.0) {
            seen = true;
            if (!within(x)) lastOut = x.k;
        }
    }
    // With the return at 200 and the last second outside the band at 204, settle is 5. No fix in
    // the minute leaves it at -1.
    if (seen) v.settle = lastOut < 0 ? 0 : lastOut + 1 - static_cast<int>(back);
    // From 50 on, at most ten seconds of the minute remain to show that the speed holds, so it
    // counts as not settled.
    if (v.settle >= 50) v.settle = -1;
    // Settle is at most 49 here, so these ten seconds stay inside the minute scanned above.
    for (const Second &x : fused)
        if (v.settle >= 0 && x.k >= back + v.settle && x.k < back + v.settle + 10)
            v.returnRatio = std::max(v.returnRatio, x.fusedSpeed / std::max(x.speed, 1.0));
    return v;
}

StopsVerdict AssessStops(const Itinerary &it, const std::vector<Second> &fused) {
    StopsVerdict v;
    for (const Second &x : fused)
        for (const Itinerary::Stop &s : it.jumpingStops) {
            const double bound = 3.0 * x.reported + 5.0;
            // A second inside the window in which the car still rolls at 0.01 m/s or more counts
            // neither as standing nor as take-off.
            if (x.k >= s.from && x.k < s.to && x.speed < 0.01) {
                ++v.standing;
                v.standingSpeedTop = std::max(v.standingSpeedTop, x.fusedSpeed);
                v.standingFast += x.fusedSpeed > 2.0;
                v.standingDishonest += x.err > bound;
                v.worstShare = std::max(v.worstShare, x.err / bound);
                if (x.err > v.worstErr) {
                    v.worstErr = x.err;
                    v.worstReported = x.reported;
                }
            } else if (x.k >= s.to && x.k < s.to + 20.0) {
                ++v.takeoff;
                v.takeoffDishonest += x.err > bound;
                // At a true 9 m/s a fused 2.9 counts as held; below 3 m/s the ratio is not judged.
                v.held += x.speed >= 3.0 && x.fusedSpeed < x.speed / 3.0;
            }
        }
    return v;
}

AfterGapsVerdict AssessAfterGaps(const std::vector<Second> &fused) {
    AfterGapsVerdict v;
    if (fused.empty()) return v;
    const int end = fused.back().k + 1;
    // Indexing by second turns missing fixes into null entries, which the loop below counts as
    // seconds without satellites.
    std::vector<const Second *> at(static_cast<size_t>(end), nullptr);
    for (const Second &x : fused)
        if (x.k >= 0) at[static_cast<size_t>(x.k)] = &x;
    int without = 5; // the start counts as a gap
    int until = -1;  // the minute after the last gap ends before this second
    for (int k = 0; k < end; ++k) {
        const Second *x = at[static_cast<size_t>(k)];
        const bool sound = x && x->sats >= 4;
        if (!sound) {
            ++without;
        } else {
            if (without >= 5) {
                ++v.gaps;
                // A gap ending at second 30 has seconds 30 to 89 judged; a loss shorter than five
                // seconds does not restart the minute.
                until = k + 60;
            }
            without = 0;
        }
        // Fixes with too few satellites are still judged while the minute runs.
        if (!x || k >= until) continue;
        ++v.seconds;
        v.dishonest += x->err > 3.0 * x->reported + 5.0;
        if (x->err > v.worstErr) {
            v.worstErr = x->err;
            v.worstReported = x->reported;
        }
    }
    return v;
}

StandVerdict AssessStand(const Itinerary &it, const std::vector<Second> &fused) {
    StandVerdict v;
    if (it.outageFrom < 0.0) return v;
    for (const Second &x : fused) {
        if (x.k < it.outageFrom) continue;
        ++v.seconds;
        v.dishonest += x.err > 3.0 * x.reported + 5.0;
        // Honesty is counted to the drive's end, but the figures below cover the outage alone.
        if (x.k >= it.outageTo) continue;
        v.worstErr = std::max(v.worstErr, x.err);
        // Taken separately from worstErr, so the two maxima may come from different seconds.
        v.worstReported = std::max(v.worstReported, x.reported);
        if (x.k >= it.standFrom && x.k < it.standTo && x.speed < 0.01)
            v.standingSpeedTop = std::max(v.standingSpeedTop, x.fusedSpeed);
        // Overwritten by each fix, so the last one before outageTo remains.
        v.exitErr = x.err;
        v.exitReported = x.reported;
    }
    return v;
}

} // namespace towndrive

