// Sweeps seeds of the drive simulator's itineraries (ferry, motorway tunnel
// as drawn or at 33 m/s with a 3-minute tunnel, stop-and-go town, a ferry
// crossing with a gap in the satellites while it carries the car, and the
// town, the ferry, the tunnel and that crossing's gap with a window of
// samples that cannot be valid, the town, the ferry and the tunnel with
// a receiver that lists satellites on more than one channel, a boarding
// whose gap begins before the ship sails, town stops whose GNSS solution
// jumps, the town, the ferry and the tunnel with a receiver that also
// tracks reflections of a third of the satellites, a queue in a tunnel, a
// garage stay with the engine off or idling, stops with four satellites and
// a jumping solution, and a ship that sails again from a second quay after
// the satellites went there) through
// the engine's interface, each in four sensor cases (vibration or quiet,
// odometer or none), against the engine's own GNSS-only output on the same
// measurements, and prints the figures per itinerary and sensor case.
//   navfusion_sweep [itinerary|all] [first seed] [last seed]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "location/drengine/tests/sim/channel_layout.h"
#include "location/drengine/tests/sim/garbage.h"
#include "location/drengine/tests/sim/itinerary_run.h"

namespace {

using towndrive::Itinerary;
using towndrive::kSensorCases;

struct Tally {
    int drives = 0, townWithin = 0, ferryWithin = 0, tunnelWithin = 0, tunnelDrives = 0;
    double townWorst = 0.0, ferryWorst = 0.0, speedWorst = 0.0, tunnelErrWorst = 0.0;
    std::vector<double> town, ferry;
    long seconds = 0, honest = 0;
    double honestWorst = 1.0;
    // carried outages: drives honest in every second from the gap on, and
    // whose speed came within 1.3x the true one within 10 s of the gap's end
    int carriedHonest = 0, carriedSpeed = 0, carriedDrives = 0;
    double carriedExcessWorst = 0.0, returnRatioWorst = 0.0, carriedShareWorst = 0.0;
    int settleWorst = 0;
    // of them, drives whose fused speed never exceeded 1.5 x the true one
    // + 2 m/s from the gap on, and the largest excess
    int speedKept = 0;
    double speedOverWorst = 0.0;
    // jumping stops: drives honest in every standing second, drives
    // without a held take-off, and the worst standing share of the bound
    int stopsDrives = 0, stopsHonest = 0, stopsNotHeld = 0, standingSeconds = 0, standingDishonest = 0;
    double stopsShareWorst = 0.0;
    // of them, the largest fused speed while standing, the drives that
    // stayed below 2 m/s, and the p95 over the seconds with satellites
    int stopsSlow = 0;
    double stopsSpeedWorst = 0.0;
    std::vector<double> gnssTimeP95;
    // stands without satellites: drives honest from the outage on, the
    // reported and true error at the way out (largest) and their medians
    int standDrives = 0, standHonest = 0;
    std::vector<double> exitReported, exitErr;
    double standSpeedWorst = 0.0;
    // garbage windows: drives honest from the window on, drives fused again
    // within 60 s of its end, and the latest return
    int garbageDrives = 0, garbageHonest = 0, garbageBack = 0, backWorst = 0;
    // reflections: drives honest in every second of the minute after each
    // gap (the start included), and the dishonest seconds of the drives
    int gapsDrives = 0, gapsHonest = 0, gapSeconds = 0, gapDishonest = 0;
    long dishonestSeconds = 0;
    // channel layouts against the same drive with one channel per
    // satellite: [0] unusable channels and copies, [1] the whole layout
    // (second signals too)
    struct Layout {
        int drives = 0, within = 0; // p95 (fused and GNSS-only) within 10 % and every fused second kept
        double worst = 0.0, gnssWorst = 0.0; // largest p95 ratios
        long fusedLost = 0, fusedPlain = 0, fixesLost = 0;
    } layout[2];
};

// p95 of every validated fix of a drive (0: no fix)
double P95(const std::vector<towndrive::Second> &s) { return towndrive::Judge(s, {}, false).p95; }
// p95 of a drive with a layout against the drive without (99: fixes only
// without the layout)
double Ratio(double laid, double plain) { return plain > 0.0 ? (laid > 0.0 ? laid / plain : 99.0) : 1.0; }

// the seconds of `plain` with a fused (or any) validated fix that `laid`
// does not have
int Lost(const std::vector<towndrive::Second> &plain, const std::vector<towndrive::Second> &laid, bool fused) {
    std::vector<int> have;
    for (const towndrive::Second &x : laid)
        if (!x.flagged && (!fused || x.fused)) have.push_back(x.k);
    int lost = 0;
    for (const towndrive::Second &x : plain)
        if (!x.flagged && (!fused || x.fused) && !std::binary_search(have.begin(), have.end(), x.k)) ++lost;
    return lost;
}

// One layout's figures against the drive with one channel per satellite,
// printed and tallied.
void CompareLayout(const char *label, const std::vector<towndrive::Second> &laid,
                   const std::vector<towndrive::Second> &laidRef, const std::vector<towndrive::Second> &plain,
                   const std::vector<towndrive::Second> &plainRef, Tally::Layout *t) {
    const double p = P95(laid), p1 = P95(plain), g = P95(laidRef), g1 = P95(plainRef);
    const double ratio = Ratio(p, p1), gRatio = Ratio(g, g1);
    const int lostFused = Lost(plain, laid, true), lostFixes = Lost(plain, laid, false);
    int fusedPlain = 0;
    for (const towndrive::Second &x : plain) fusedPlain += !x.flagged && x.fused;
    ++t->drives;
    t->within += ratio <= 1.1 && gRatio <= 1.1 && lostFused == 0;
    t->worst = std::max(t->worst, ratio);
    t->gnssWorst = std::max(t->gnssWorst, gRatio);
    t->fusedLost += lostFused;
    t->fusedPlain += fusedPlain;
    t->fixesLost += lostFixes;
    std::printf(" %s: p95 %5.2f/%5.2f m (%4.2fx), GNSS-only %5.2f/%5.2f m (%4.2fx), fused seconds lost %d of %d, fixes "
                "lost %d;",
                label, p, p1, ratio, g, g1, gRatio, lostFused, fusedPlain, lostFixes);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Itinerary Make(const std::string &name, uint32_t seed) {
    if (name == "ferry") return towndrive::FerryItinerary(seed);
    if (name == "motorway") return towndrive::MotorwayItinerary(seed);
    // the motorway at 33 m/s with a tunnel of three minutes, the rest drawn
    if (name == "motorway-3min") return towndrive::MotorwayItineraryAt(seed, 33.0, 180.0);
    if (name == "carried") return towndrive::CarriedOutageItinerary(seed);
    // the carried outage at 6 m/s with a covered deck of 120 s, the rest drawn
    if (name == "carried-120") return towndrive::CarriedOutageItineraryAt(seed, 6.0, 120.0, Itinerary::Gap::kCovered);
    if (name == "boarding") return towndrive::BoardingGapItinerary(seed);
    if (name == "jumping-stops") return towndrive::JumpingStopsItinerary(seed);
    if (name == "tunnel-queue") return towndrive::TunnelQueueItinerary(seed);
    if (name == "garage-off") return towndrive::GarageItinerary(seed, false);
    if (name == "garage-idle") return towndrive::GarageItinerary(seed, true);
    if (name == "four-sat-stops") return towndrive::FourSatelliteStopsItinerary(seed);
    if (name == "second-sailing") return towndrive::SecondSailingItinerary(seed);
    // the second crossing at 20 m/s, the rest drawn
    if (name == "second-sailing-20") return towndrive::SecondSailingItineraryAt(seed, 20.0);
    if (name.rfind("garbage-", 0) == 0) return towndrive::GarbageItinerary(name.substr(8), seed);
    if (name.rfind("channels-", 0) == 0) return towndrive::ChannelsItinerary(name.substr(9), seed);
    if (name.rfind("multipath-", 0) == 0) return towndrive::MultipathItinerary(name.substr(10), seed);
    return towndrive::StopAndGoItinerary(seed);
}

} // namespace

int main(int argc, char **argv) {
    const std::string which = argc > 1 ? argv[1] : "all";
    const int first = argc > 2 ? std::atoi(argv[2]) : 1;
    const int last = argc > 3 ? std::atoi(argv[3]) : 20;
    if (first < 0 || last < first || last - first > 1000) {
        std::fprintf(stderr,
                     "usage: %s [ferry|motorway|motorway-3min|stop-and-go|carried|garbage-town|garbage-ferry|"
                     "garbage-tunnel|garbage-carried|channels-town|channels-ferry|channels-tunnel|boarding|jumping-stops|"
                     "carried-120|multipath-town|multipath-ferry|multipath-tunnel|tunnel-queue|garage-off|"
                     "garage-idle|four-sat-stops|second-sailing|second-sailing-20|all] [first seed] [last seed]\n",
                     argv[0]);
        return 2;
    }
    std::vector<std::string> names;
    for (const char *n : {"ferry", "motorway", "motorway-3min", "stop-and-go", "carried", "garbage-town",
                          "garbage-ferry", "garbage-tunnel", "garbage-carried", "channels-town", "channels-ferry",
                          "channels-tunnel", "boarding", "jumping-stops", "carried-120", "multipath-town",
                          "multipath-ferry", "multipath-tunnel", "tunnel-queue", "garage-off", "garage-idle",
                          "four-sat-stops", "second-sailing", "second-sailing-20"})
        if ((which == "all" && std::strcmp(n, "carried-120") != 0) || which == n) names.push_back(n);
    if (names.empty()) {
        std::fprintf(stderr, "unknown itinerary %s\n", which.c_str());
        return 2;
    }
    for (const std::string &name : names) {
        Tally tally[4];
        for (int seed = first; seed <= last; ++seed) {
            const Itinerary it = Make(name, static_cast<uint32_t>(seed));
            const uint32_t gnssSeed = 500u + static_cast<uint32_t>(seed);
            const std::vector<towndrive::Second> ref = towndrive::RunItinerary(it, nullptr, gnssSeed);
            // with a channel layout: the same drive with one channel per
            // satellite, and with the layout's unusable channels and copies
            // alone (no second signal), beside it
            const bool laid = it.channels.Active();
            Itinerary plain = it, unusable = it;
            plain.channels = towndrive::ChannelLayout();
            unusable.channels.secondShare = 0.0;
            const std::vector<towndrive::Second> plainRef =
                laid ? towndrive::RunItinerary(plain, nullptr, gnssSeed) : std::vector<towndrive::Second>();
            const std::vector<towndrive::Second> unusableRef =
                laid ? towndrive::RunItinerary(unusable, nullptr, gnssSeed) : std::vector<towndrive::Second>();
            {
                const towndrive::Sensor s = towndrive::SeededSensor(static_cast<uint32_t>(seed), true, true);
                std::printf("%s seed %d: %s; sensor mounted %.1f/%.1f/%.1f deg, odometer scale %.3f\n", name.c_str(), seed,
                            it.summary.c_str(), s.mountDeg[0], s.mountDeg[1], s.mountDeg[2], s.odoScale);
            }
            for (int c = 0; c < 4; ++c) {
                const towndrive::SensorCase &sc = kSensorCases[c];
                const towndrive::Sensor s = towndrive::SeededSensor(static_cast<uint32_t>(seed), sc.odometer, sc.vibration);
                // NAV_SWEEP_LOG=text: the engine's log lines that hold it
                const char *grep = std::getenv("NAV_SWEEP_LOG");
                const std::vector<towndrive::Second> fused = towndrive::RunItinerary(
                    it, &s, gnssSeed, true,
                    grep ? std::function<void(int, const std::string &)>([grep, c](int k, const std::string &text) {
                        if (text.find(grep) != std::string::npos) std::printf("    %d/%d: %s\n", c, k, text.c_str());
                    })
                         : std::function<void(int, const std::string &)>());
                const towndrive::Verdict v = towndrive::Assess(it, fused, ref);
                // NAV_SWEEP_DUMP=case: every second of that sensor case (0..3)
                if (const char *dump = std::getenv("NAV_SWEEP_DUMP"); dump && std::atoi(dump) == c)
                    for (size_t i = 0, j = 0; i < fused.size(); ++i) {
                        const towndrive::Second &x = fused[i];
                        while (j < ref.size() && ref[j].k < x.k) ++j;
                        const double g = j < ref.size() && ref[j].k == x.k ? ref[j].err : -1.0;
                        std::printf("    %4d %-12s err %7.2f rep %6.2f gnss-only %6.2f speed %5.2f fused %5.2f "
                                    "sats %d%s%s%s\n",
                                    x.k, x.zone.c_str(), x.err, x.reported, g, x.speed, x.fusedSpeed, x.sats,
                                    x.flagged ? " flagged" : "", x.fused ? " F" : "",
                                    it.garbage.Covers(x.k) ? " garbage" : "");
                    }
                Tally &t = tally[c];
                ++t.drives;
                const double town = v.townRef > 0.0 ? v.townP95 / v.townRef : 0.0;
                const double ferry = v.ferryRef > 0.0 ? v.ferryP95 / v.ferryRef : 0.0;
                const double share = v.seconds ? static_cast<double>(v.honest) / v.seconds : 1.0;
                t.seconds += v.seconds;
                t.honest += v.honest;
                t.honestWorst = std::min(t.honestWorst, share);
                std::printf("  %-24s", sc.name);
                if (v.townRef > 0.0) {
                    t.town.push_back(town);
                    t.townWorst = std::max(t.townWorst, town);
                    t.townWithin += town <= 1.2;
                    std::printf(" town %5.2f/%5.2f m (%4.2fx)", v.townP95, v.townRef, town);
                }
                if (v.ferryRef > 0.0) {
                    t.ferry.push_back(ferry);
                    t.ferryWorst = std::max(t.ferryWorst, ferry);
                    t.ferryWithin += ferry <= 1.2;
                    std::printf(" ferry %5.2f/%5.2f m (%4.2fx)", v.ferryP95, v.ferryRef, ferry);
                }
                if (v.trueTop > 0.0) {
                    const double ratio = v.tunnelTop / v.trueTop, err = v.tunnelErr / std::max(v.tunnelDistance, 1.0);
                    ++t.tunnelDrives;
                    t.speedWorst = std::max(t.speedWorst, ratio);
                    t.tunnelErrWorst = std::max(t.tunnelErrWorst, err);
                    t.tunnelWithin += ratio <= 1.3 && (!sc.odometer || err <= 0.02);
                    std::printf(" tunnel top %5.1f/%5.1f m/s (%4.2fx) speed err %4.1f m/s, err %6.0f m of %6.0f m (%4.1f %%)",
                                v.tunnelTop, v.trueTop, ratio, v.tunnelSpeedErr, v.tunnelErr, v.tunnelDistance,
                                100.0 * err);
                }
                if (it.gapFrom >= 0.0) {
                    const towndrive::CarriedVerdict cv = towndrive::AssessCarried(it, fused);
                    const bool speedOk = cv.settle >= 0 && cv.settle <= 10 && cv.returnRatio <= 1.3;
                    ++t.carriedDrives;
                    t.carriedHonest += cv.dishonest == 0;
                    t.carriedSpeed += speedOk;
                    t.carriedExcessWorst = std::max(t.carriedExcessWorst, cv.worstExcess);
                    t.carriedShareWorst = std::max(t.carriedShareWorst, cv.worstShare);
                    t.returnRatioWorst = std::max(t.returnRatioWorst, cv.returnRatio);
                    t.settleWorst = cv.settle < 0 ? 99 : std::max(t.settleWorst, cv.settle);
                    t.speedKept += cv.speedOver == 0;
                    t.speedOverWorst = std::max(t.speedOverWorst, cv.speedOverWorst);
                    std::printf(" gap on: dishonest %d/%d (flagged %d, worst %.2f of the bound), worst %.0f m "
                                "reported %.0f m, gap speed %.1f/%.1f, back within 1.3x after %d s (then %.2fx)",
                                cv.dishonest, cv.seconds, cv.flagged, cv.worstShare, cv.worstErr, cv.worstReported,
                                cv.gapSpeedTop, cv.gapTrueTop, cv.settle, cv.returnRatio);
                    std::printf(", in the gap %.0f m off over %.0f m", cv.gapErrWorst, cv.gapSailed);
                    if (it.gapBeforeSailing)
                        std::printf(", speed above 1.5x + 2 m/s %d s (worst %.1f m/s over)", cv.speedOver,
                                    cv.speedOverWorst);
                }
                if (!it.jumpingStops.empty()) {
                    const towndrive::StopsVerdict sv = towndrive::AssessStops(it, fused);
                    ++t.stopsDrives;
                    t.stopsHonest += sv.standingDishonest == 0;
                    t.stopsNotHeld += sv.held == 0 && sv.takeoffDishonest == 0;
                    t.standingSeconds += sv.standing;
                    t.standingDishonest += sv.standingDishonest;
                    t.stopsShareWorst = std::max(t.stopsShareWorst, sv.worstShare);
                    const towndrive::Share gnssTime = towndrive::Judge(fused, {}, true);
                    t.stopsSlow += sv.standingFast == 0;
                    t.stopsSpeedWorst = std::max(t.stopsSpeedWorst, sv.standingSpeedTop);
                    t.gnssTimeP95.push_back(gnssTime.p95);
                    std::printf(" standing: dishonest %d/%d (worst %.2f of the bound, %.1f m reported %.1f m), speed up "
                                "to %.1f m/s (%d s above 2); take-off: dishonest %d/%d, held %d; p95 with satellites "
                                "%.1f m (GNSS-only %.1f m)",
                                sv.standingDishonest, sv.standing, sv.worstShare, sv.worstErr, sv.worstReported,
                                sv.standingSpeedTop, sv.standingFast, sv.takeoffDishonest, sv.takeoff, sv.held,
                                gnssTime.p95, towndrive::Judge(ref, {}, true).p95);
                }
                if (it.outageFrom >= 0.0) {
                    const towndrive::StandVerdict sv = towndrive::AssessStand(it, fused);
                    ++t.standDrives;
                    t.standHonest += sv.dishonest == 0;
                    t.exitReported.push_back(sv.exitReported);
                    t.exitErr.push_back(sv.exitErr);
                    t.standSpeedWorst = std::max(t.standSpeedWorst, sv.standingSpeedTop);
                    std::printf(" stand: dishonest %d/%d from the outage on, at the way out %.1f m off reported %.1f m, "
                                "without satellites up to %.1f m off and %.1f m reported, standing speed up to %.2f m/s",
                                sv.dishonest, sv.seconds, sv.exitErr, sv.exitReported, sv.worstErr, sv.worstReported,
                                sv.standingSpeedTop);
                }
                if (laid) {
                    const std::vector<towndrive::Second> one = towndrive::RunItinerary(plain, &s, gnssSeed, true);
                    CompareLayout(it.channels.multipathShare > 0.0 ? "reflections alone" : "unusable channels and copies",
                                  towndrive::RunItinerary(unusable, &s, gnssSeed, true),
                                  unusableRef, one, plainRef, &t.layout[0]);
                    CompareLayout("with second signals", fused, ref, one, plainRef, &t.layout[1]);
                }
                if (name.rfind("multipath-", 0) == 0) {
                    const towndrive::AfterGapsVerdict g = towndrive::AssessAfterGaps(fused);
                    ++t.gapsDrives;
                    t.gapsHonest += g.dishonest == 0;
                    t.gapSeconds += g.seconds;
                    t.gapDishonest += g.dishonest;
                    t.dishonestSeconds += v.seconds - v.honest;
                    const towndrive::Share all = towndrive::Judge(fused, {}, false);
                    std::printf(" after %d gaps: dishonest %d of %d (worst %.1f m rep %.1f m); dishonest %d of %d, "
                                "worst %.1f m;",
                                g.gaps, g.dishonest, g.seconds, g.worstErr, g.worstReported, v.seconds - v.honest,
                                v.seconds, all.max);
                }
                if (it.garbage.from >= 0) {
                    // honest in every second from the window on, fused again
                    // within a minute of its end
                    ++t.garbageDrives;
                    t.garbageHonest += v.garbageDishonest == 0;
                    t.garbageBack += v.fusedBackAfter >= 0 && v.fusedBackAfter <= 60;
                    t.backWorst = std::max(t.backWorst, v.fusedBackAfter < 0 ? 9999 : v.fusedBackAfter);
                    std::printf(" garbage: dishonest %d of %d (worst %.1f m rep %.1f m), fused again after %d s",
                                v.garbageDishonest, v.garbageSeconds, v.garbageWorst, v.garbageWorstReported,
                                v.fusedBackAfter);
                }
                std::printf(" honest %.4f\n", share);
            }
            std::fflush(stdout);
        }
        std::printf("== %s, seeds %d-%d\n", name.c_str(), first, last);
        for (int c = 0; c < 4; ++c) {
            const Tally &t = tally[c];
            std::printf("  %-24s", kSensorCases[c].name);
            if (!t.town.empty())
                std::printf(" town p95/GNSS-only median %4.2fx worst %4.2fx, within 1.2x %d/%zu;", Median(t.town),
                            t.townWorst, t.townWithin, t.town.size());
            if (!t.ferry.empty())
                std::printf(" ferry median %4.2fx worst %4.2fx, within 1.2x %d/%zu;", Median(t.ferry), t.ferryWorst,
                            t.ferryWithin, t.ferry.size());
            if (t.tunnelDrives)
                std::printf(" tunnel top speed worst %4.2fx, error worst %.1f %% of the distance, within %d/%d;",
                            t.speedWorst, 100.0 * t.tunnelErrWorst, t.tunnelWithin, t.tunnelDrives);
            if (t.carriedDrives)
                std::printf(" honest from the gap on %d/%d (worst %.2f of the bound, excess %.0f m), speed back "
                            "within 10 s %d/%d (slowest %d s, worst %.2fx);",
                            t.carriedHonest, t.carriedDrives, t.carriedShareWorst, t.carriedExcessWorst, t.carriedSpeed,
                            t.carriedDrives, t.settleWorst, t.returnRatioWorst);
            if (name == "boarding" || name.rfind("second-sailing", 0) == 0)
                std::printf(" speed never above 1.5x + 2 m/s %d/%d (worst %.1f m/s over);", t.speedKept,
                            t.carriedDrives, t.speedOverWorst);
            if (t.stopsDrives) {
                std::printf(" jumping stops: honest standing %d/%d (%d of %d seconds dishonest, worst %.2f of the "
                            "bound), take-off not held %d/%d;",
                            t.stopsHonest, t.stopsDrives, t.standingDishonest, t.standingSeconds, t.stopsShareWorst,
                            t.stopsNotHeld, t.stopsDrives);
                std::vector<double> p = t.gnssTimeP95;
                std::sort(p.begin(), p.end());
                std::printf(" standing below 2 m/s %d/%d (top %.1f m/s), p95 with satellites median %.1f m worst "
                            "%.1f m;",
                            t.stopsSlow, t.stopsDrives, t.stopsSpeedWorst, Median(p), p.back());
            }
            if (t.standDrives) {
                std::vector<double> rep = t.exitReported, err = t.exitErr;
                std::sort(rep.begin(), rep.end());
                std::sort(err.begin(), err.end());
                std::printf(" stand: honest from the outage on %d/%d, at the way out reported median %.0f m worst "
                            "%.0f m, off median %.1f m worst %.1f m, standing speed up to %.2f m/s;",
                            t.standHonest, t.standDrives, Median(rep), rep.back(), Median(err), err.back(),
                            t.standSpeedWorst);
            }
            if (t.garbageDrives)
                std::printf(" garbage: honest from the window on %d/%d, fused again within 60 s %d/%d (latest %d s);",
                            t.garbageHonest, t.garbageDrives, t.garbageBack, t.garbageDrives, t.backWorst);
            if (t.gapsDrives)
                std::printf(" honest in the minute after every gap %d/%d (%d of %d seconds dishonest), dishonest "
                            "seconds %ld;",
                            t.gapsHonest, t.gapsDrives, t.gapDishonest, t.gapSeconds, t.dishonestSeconds);
            for (int l = 0; l < 2; ++l)
                if (t.layout[l].drives)
                    std::printf(" %s: within 10 %% with every fused second %d/%d (p95 worst %4.2fx, GNSS-only worst "
                                "%4.2fx), fused seconds lost %ld of %ld, fixes lost %ld;",
                                l == 0 ? (name.rfind("multipath-", 0) == 0 ? "reflections alone"
                                                                           : "unusable channels and copies")
                                       : "with second signals",
                                t.layout[l].within,
                                t.layout[l].drives, t.layout[l].worst, t.layout[l].gnssWorst, t.layout[l].fusedLost,
                                t.layout[l].fusedPlain, t.layout[l].fixesLost);
            std::printf(" honest %.4f (worst drive %.4f)\n", t.seconds ? static_cast<double>(t.honest) / t.seconds : 1.0,
                        t.honestWorst);
        }
    }
    return 0;
}
