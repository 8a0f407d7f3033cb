// The engine through its interface on the second test drive (town_drive),
// fed as a location plug-in feeds it: each second ten zdr_do10HzNav, then
// zdr_transfer1HzSensorData, zdr_setSystemTime, zdr_transferGnssMsmt and
// zdr_do1HzNav.  With and without odometer, with and without vibration, and
// the same GNSS measurements without any sensor data as the yardstick.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/api/zdr_api.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/tests/sim/itinerary_run.h"
#include "location/drengine/tests/sim/plugin_common.h"
#include "location/drengine/tests/sim/small_workload.h"
#include "location/drengine/tests/sim/town_drive.h"

namespace {

using towndrive::kSensorCases;
using towndrive::Sensor;
using towndrive::SensorCase;
using towndrive::TownDrive;

using navtest::Field;
using navtest::kR2D;

// One second's verdict on the last fix the engine reported in it.
struct Epoch {
    std::string zone;
    double err = 0.0;      // m, horizontal, against the truth at the fix's time
    double reported = 0.0; // m, the fix's horizontal error figure
    double speed = 0.0;    // true speed, m/s
    double speedErr = 0.0; // m/s, the fix's speed over ground against the truth
    int sats = 0;          // measurements handed over in the second
    int used = 0;          // satellites the library's own fix used in the second
    bool held = false;     // the fusion engine held the position
    bool validated = false; // the library's fix of the second was validated
    double fusedSpeed = 0.0; // m/s, the fix's speed over ground
    double libErr = -1.0;    // m, the library's own fix against the truth (-1: none)
    double toLib = 0.0;      // m, the fused fix from the library's own fix
    int prUsed = -1;         // pseudoranges the navigating fusion filter used in the second (-1: not navigating)
    bool loadable = false;   // the library's time came from its Kalman solution (the fusion loads measurements)
    double stampOff = 0.0;   // s, the fix's time of week less the second's epoch
    int k = 0;               // the second
    bool fused = false;      // the fusion engine's navigation state was valid (its fix was published)
    bool flagged = false;    // the fix was flagged not valid (kept only with keepFlagged)
};

struct DriveRun;
DriveRun *g_run = nullptr;

struct DriveRun {
    TownDrive drive;
    bool sensors;
    zdr_callbacks_t cb{};
    zdr_platfcallbacks_t pcb{};
    uint8_t fix[136]{};
    int fixes = 0;
    std::vector<Epoch> epochs;
    int k = 0;
    // sensor faults: no samples at all in the seconds [stopFrom, stopTo);
    // from the second jumpAt on, the sensor's clock (its time tags) runs
    // jumpMs ahead
    int stopFrom = -1, stopTo = -1;
    int jumpAt = -1;
    uint32_t jumpMs = 0;
    // the calibration record (record 1) the platform hands over at start
    // (none: an empty store), and the last one the engine stored
    // GNSS feed faults: in the seconds [staleFrom, staleTo) the measurement
    // records of the second before come again (with the second's own time
    // record), or with staleSkip none are handed over at all
    int staleFrom = -1, staleTo = -1;
    bool staleSkip = false;
    zdr_gnssMsmt_t staleMeas[32]{};
    uint32_t staleCount = 0;
    const uint8_t *storedCal = nullptr;
    uint8_t savedCal[168]{};
    // a sensor fault: changes the raw sample j (0..9) of the block of
    // second k before it is handed over
    std::function<void(int k, int j, uint8_t *sample)> tamper;
    // a fault of the 10 Hz feed: how many times each sample of second k
    // goes to the 10 Hz call
    std::function<int(int k)> tenHzCalls;
    // a fault of the GNSS feed: changes the measurements of second k
    std::function<void(int k, zdr_gnssMsmt_t *meas, uint32_t *n)> gnssTamper;
    bool calSaved = false;
    // a restart: zdr_shutdown and zdr_init before the second restartAt is
    // fed; with persistNvm the platform keeps what the engine stores
    // (records 1 and 3) and hands it back at the next start
    int restartAt = -1;
    bool persistNvm = false;
    uint8_t savedNav[88]{};
    bool navSaved = false;
    // the plug-in hands the engine nothing before this second (a test of
    // what follows a restart without stored records skips the drive before)
    int feedFrom = 0;
    // a fault of the time feed: changes the time record of second k
    std::function<void(int k, zdr_systemTime_t *t)> timeTamper;
    // also keep the seconds whose fix is flagged not valid
    bool keepFlagged = false;
    // after each 10 Hz call: the second, the sample's index and the sample
    std::function<void(int k, int j, const uint8_t *sample)> afterTenHz;

    DriveRun(const Sensor &s, bool withSensors, double seconds, std::vector<towndrive::Leg> route = towndrive::TownRoute(),
             uint32_t gnssSeed = 5, const towndrive::Streets &streets = towndrive::Streets(), double rollPeriod = 8.0)
        : drive(Trim(std::move(route), seconds), s, gnssSeed, streets, rollPeriod), sensors(withSensors) {
        g_run = this;
        cb = {GetSv, GetDgps, ReportFix, ReportNavInit, ReportSat, navtest::quiet::SendMsg, WriteNvm, ReadNvm, 1};
        pcb = navtest::QuietPlatform(LogText);
    }
    ~DriveRun() {
        zdr_shutdown();
        g_run = nullptr;
    }
    static std::vector<towndrive::Leg> Trim(std::vector<towndrive::Leg> legs, double seconds) {
        double sum = 0.0;
        std::vector<towndrive::Leg> out;
        for (const auto &l : legs) {
            if (sum >= seconds) break;
            out.push_back(l);
            sum += l.seconds;
        }
        return out;
    }

    void Go() {
        ASSERT_EQ(zdr_init(&cb, &pcb), 1);
        const int seconds = static_cast<int>(drive.Duration());
        zdr_gnssMsmt_t meas[32];
        for (k = std::max(feedFrom, 0); k < seconds; ++k) {
            if (k == restartAt) {
                ASSERT_EQ(zdr_shutdown(), 1);
                ASSERT_EQ(zdr_init(&cb, &pcb), 1);
            }
            const int before = fixes;
            if (sensors && k > 0 && !(k >= stopFrom && k < stopTo))
                towndrive::FeedSensorSecond(drive, k, jumpAt >= 0 && k >= jumpAt ? jumpMs : 0u, tamper, tenHzCalls,
                                            afterTenHz);
            zdr_systemTime_t t;
            uint32_t n = drive.Epoch(k, &t, meas);
            if (gnssTamper) gnssTamper(k, meas, &n);
            if (timeTamper) timeTamper(k, &t);
            zdr_setSystemTime(&t);
            if (k == staleFrom - 1) {
                std::memcpy(staleMeas, meas, sizeof(staleMeas));
                staleCount = n;
            }
            if (k >= staleFrom && k < staleTo) {
                if (!staleSkip) zdr_transferGnssMsmt(staleCount, staleMeas);
            } else {
                zdr_transferGnssMsmt(n, meas);
            }
            zdr_do1HzNav();
            if (fixes == before || (Field<uint32_t>(fix, 0) != 0 && !keepFlagged)) continue; // no valid fix this second
            Epoch e;
            e.flagged = Field<uint32_t>(fix, 0) != 0;
            e.fused = sensors && A6DOF_NavState.valid != 0;
            const double rxTime = Field<uint32_t>(fix, 12) * 1e-3;
            // a fix flagged not valid may carry no known time: judged where
            // the car is at the second
            const double tTrue = e.flagged ? drive.Tow0() + k : rxTime - drive.ClockBias(drive.Tow0() + k);
            double la, lo;
            drive.Truth(tTrue, &la, &lo, &e.speed);
            const double lat = Field<int32_t>(fix, 60) * 1e-7 / kR2D, lon = Field<int32_t>(fix, 64) * 1e-7 / kR2D;
            e.err = std::hypot((lat - la) * 6366000.0, (lon - lo) * 6390000.0 * std::cos(la));
            e.reported = Field<uint32_t>(fix, 92) * 0.01;
            e.fusedSpeed = Field<uint16_t>(fix, 76) * 0.01;
            e.speedErr = std::fabs(e.fusedSpeed - e.speed);
            e.zone = drive.LegAt(drive.Tow0() + k).zone;
            e.stampOff = rxTime - (drive.Tow0() + k);
            e.k = k;
            e.sats = k >= staleFrom && k < staleTo ? 0 : static_cast<int>(n); // new measurements handed over
            e.used = NL_GetWorkingNavState()->numSvUsed;
            e.held = sensors && A6DOF_nav_filt.state == A6DOF_NF_STATE_NAVIGATING && A6DOF_nav_filt.stationary == 1;
            const NL_NavState_t *g = NL_GetWorkingNavState();
            e.validated = g->validated != 0;
            e.loadable = (A6DOF_gnss_fix.flags & 0x02) != 0;
            if (sensors && A6DOF_nav_filt.state == A6DOF_NF_STATE_NAVIGATING) e.prUsed = A6DOF_nav_filt.prUsed;
            if ((g->navMode == 4 || g->navMode == 5) && n > 0) {
                double gl, go;
                drive.Truth(drive.Tow0() + k, &gl, &go, nullptr);
                e.libErr = std::hypot((g->lla[0] - gl) * 6366000.0, (g->lla[1] - go) * 6390000.0 * std::cos(gl));
                e.toLib = std::hypot((lat - g->lla[0]) * 6366000.0, (lon - g->lla[1]) * 6390000.0 * std::cos(gl));
            }
            epochs.push_back(e);
        }
    }

    static int32_t GetSv(uint8_t id, double tow, zdr_svState_t *out) { return g_run->drive.SvState(id, tow, out) ? 1 : 0; }
    static int32_t GetDgps(uint8_t, double, zdr_dgpsCorr_t *) { return 0; }
    static void ReportFix(const zdr_gnssNavData_t *f, const void *) {
        ++g_run->fixes;
        std::memcpy(g_run->fix, f, 136);
    }
    static void ReportNavInit(const zdr_navInitData_t *) {}
    static void ReportSat(const zdr_gnssSatData_t *) {}
    static int32_t WriteNvm(int32_t id, int32_t len, const void *data) {
        if (id == 1 && len == 168) {
            std::memcpy(g_run->savedCal, data, 168);
            g_run->calSaved = true;
        }
        if (id == 3 && len == 88) {
            std::memcpy(g_run->savedNav, data, 88);
            g_run->navSaved = true;
        }
        return 1;
    }
    static void ReadNvm(int32_t id, int32_t len, void *out) {
        if (id == 1 && len == 168 && g_run->storedCal) std::memcpy(out, g_run->storedCal, 168);
        if (g_run->persistNvm && id == 1 && len == 168 && g_run->calSaved) std::memcpy(out, g_run->savedCal, 168);
        if (g_run->persistNvm && id == 3 && len == 88 && g_run->navSaved) std::memcpy(out, g_run->savedNav, 88);
    }
    // fusion filter restarts (a run without sensor data restarts its idle
    // filter every 11 s and is not counted)
    int restarts = 0;
    static void LogText(const char *text, uint16_t len) {
        if (g_run->sensors && std::string(text, len).find("filter restart") != std::string::npos) ++g_run->restarts;
    }
};

struct Figures {
    int n = 0;
    double p50 = 0.0, p95 = 0.0, max = 0.0;
    double speedP95 = 0.0; // m/s
    int heldMoving = 0;    // epochs held while the car moves above 1 m/s
    double honest = 1.0; // share of epochs with err <= 3 x reported + 5 m
};

Figures Of(const std::vector<Epoch> &all, const char *zone, bool gnssOn) {
    std::vector<double> e, v;
    int ok = 0, heldMovingCount = 0;
    for (const Epoch &x : all) {
        if (zone && x.zone != zone) continue;
        if (gnssOn && x.sats < 4) continue;
        e.push_back(x.err);
        v.push_back(x.speedErr);
        if (x.held && x.speed > 1.0) ++heldMovingCount;
        if (x.err <= 3.0 * x.reported + 5.0) ++ok;
    }
    Figures f;
    f.n = static_cast<int>(e.size());
    if (e.empty()) return f;
    std::sort(e.begin(), e.end());
    auto q = [&](double p) { return e[std::min(e.size() - 1, static_cast<size_t>(p * (e.size() - 1) + 0.5))]; };
    f.p50 = q(0.5);
    f.p95 = q(0.95);
    f.max = e.back();
    f.honest = static_cast<double>(ok) / static_cast<double>(e.size());
    std::sort(v.begin(), v.end());
    f.speedP95 = v[std::min(v.size() - 1, static_cast<size_t>(0.95 * (v.size() - 1) + 0.5))];
    f.heldMoving = heldMovingCount;
    return f;
}

const char *const kZones[] = {"open", "town", "tunnel", "after tunnel", "car park", "after car park", "ferry", "two biases"};

void Print(const char *name, const std::vector<Epoch> &ep) {
    std::printf("%s\n", name);
    for (const char *z : kZones) {
        const Figures f = Of(ep, z, false);
        if (f.n)
            std::printf("  %-14s n %4d  p50 %7.1f  p95 %7.1f  max %7.1f m  honest %.3f  speed p95 %.2f m/s  held moving %d\n",
                        z, f.n, f.p50, f.p95, f.max, f.honest, f.speedP95, f.heldMoving);
    }
}

// What each sensor case is held to: the fused fix no worse than GNSS alone
// (p95 within 1.2x) in town and on the open road, the reported error honest,
// the car park without GNSS bounded.
struct Case {
    const char *name;
    bool odometer, vibration;
    double gnssFactor;   // fused p95 <= factor x GNSS-only p95 (town, open road)
    double honestShare;  // epochs whose true error is within 3x the reported + 5 m
    double parkMax;      // m, car park without GNSS
};

class TownDriveTest : public ::testing::TestWithParam<Case> {};

// the GNSS-only yardstick is the same for every sensor case
const std::vector<Epoch> &GnssOnly() {
    static std::vector<Epoch> ep;
    if (ep.empty()) {
        DriveRun r(Sensor{}, false, 1e9);
        r.Go();
        ep = r.epochs;
        Print("GNSS only", ep);
    }
    return ep;
}

TEST_P(TownDriveTest, FusionBoundsPerStretch) {
    const Case &c = GetParam();
    Sensor s;
    s.odometer = c.odometer;
    s.vibration = c.vibration;
    DriveRun r(s, true, 1e9);
    r.Go();
    if (HasFatalFailure()) return;
    Print(c.name, r.epochs);
    std::printf("  odometer scale learnt %.4f (weight %.0f), filter restarts %d\n", static_cast<double>(A6DOF_osf_filt.scale),
                static_cast<double>(A6DOF_osf_filt.n), r.restarts);
    EXPECT_EQ(r.restarts, 0) << c.name;
    // the odometer reads 2 % high: its scale is learnt to 0.3 %, and the
    // speed over ground on the open road follows the truth
    if (c.odometer) {
        EXPECT_NEAR(A6DOF_osf_filt.scale, 1.0 / 1.02, 0.003) << c.name;
    }
    EXPECT_LT(Of(r.epochs, "open", true).speedP95, 0.5) << c.name;
    const std::vector<Epoch> &ref = GnssOnly();
    for (const char *z : {"open", "town"}) {
        const Figures f = Of(r.epochs, z, true), g = Of(ref, z, true);
        ASSERT_GT(f.n, 50) << z;
        EXPECT_LE(f.p95, c.gnssFactor * g.p95) << c.name << " " << z << ": fused p95 against GNSS-only " << g.p95;
    }
    // never held while moving with five or more satellites in the GNSS fix
    // (a satellite's first second of lock after an outage is in no fix)
    int heldMoving = 0;
    for (const Epoch &e : r.epochs)
        if (e.held && e.speed > 1.0 && e.used >= 5) ++heldMoving;
    const Figures all = Of(r.epochs, nullptr, false);
    std::printf("  all epochs: honest %.4f, held while moving with 5+ satellites in the fix %d\n", all.honest, heldMoving);
    EXPECT_EQ(heldMoving, 0) << c.name;
    EXPECT_GE(all.honest, c.honestShare) << c.name;
    // outages: the car park stays bounded, the ferry follows GNSS with the
    // wheels still, the fix is back within the GNSS noise after the tunnel
    EXPECT_LT(Of(r.epochs, "car park", false).max, c.parkMax) << c.name;
    EXPECT_LT(Of(r.epochs, "ferry", false).max, 15.0) << c.name;
    EXPECT_LT(Of(r.epochs, "after tunnel", false).p50, 3.0) << c.name;
    // two biased satellites among the twelve: no fix 100 m off
    for (const Epoch &e : r.epochs)
        if (e.zone == "two biases") {
            EXPECT_LT(e.err, 100.0) << c.name;
        }
}

// A quiet sensor without odometer in a straight 90 s tunnel whose
// accelerometer bias moves by 0.15 m/s2 (warm-up): the dead-reckoned speed
// decays towards a standstill while the car drives on at 13 m/s.  The
// reported error keeps bounding the true one, the car is never held with
// satellites in view, and the fix is back at the exit.
TEST(TownDriveTunnel, SpeedDecayingInTheTunnelStaysHonestAndRecovers) {
    Sensor s;
    s.odometer = false;
    s.vibration = false;
    s.tunnelAccelStep[0] = 0.15;
    DriveRun r(s, true, 1e9, towndrive::TunnelRoute());
    r.Go();
    if (HasFatalFailure()) return;
    Print("tunnel, quiet, no odometer, bias step", r.epochs);
    const Figures all = Of(r.epochs, nullptr, false);
    EXPECT_GE(all.honest, 0.99);
    int heldMoving = 0;
    for (const Epoch &e : r.epochs)
        if (e.held && e.speed > 1.0 && e.used >= 5) ++heldMoving;
    EXPECT_EQ(heldMoving, 0);
    const Figures after = Of(r.epochs, "after tunnel", false);
    EXPECT_LT(after.p50, 5.0);
}

// ---- the open town over noise seeds ----
// The town of TownRoute with streets that leave six to nine satellites (GNSS
// alone near 3 m p95), every sensor case, each noise seed a new sensor and
// GNSS noise draw.  NAV_DRIVE_SEEDS sets the number of seeds (one by
// default, to keep the suite's time; the sweep of the figures uses ten).
int SeedCount() {
    const char *e = std::getenv("NAV_DRIVE_SEEDS");
    const int n = e ? std::atoi(e) : 1;
    return std::min(std::max(n, 1), 100);
}

struct Verdict {
    double p95[2] = {}, ref[2] = {}; // town, ferry: fused and GNSS-only p95
    int farFromGood = 0;  // seconds with 6+ satellites more than 10 m from a good validated GNSS fix
    int dishonest = 0;    // seconds with a true error above 3 x reported + 5 m
    int tooFast = 0;      // seconds with a fused speed above 1.5 x the drive's highest
    int heldMoving = 0;   // held while moving above 1 m/s with GNSS delivered
    int heldInOutage = 0; // held without GNSS while the car moves
    int heldOnDeck = 0;   // held while the ferry under the still car moves at 0.2 m/s or more
    // seconds of a run of two or more in which the filter used no pseudorange
    // of a good fix (while the library's time does not come from its Kalman
    // solution, as after a long outage, the filter loads no measurements;
    // the fix itself enters then)
    int goodRejected = 0;
    double worstErr = 0.0, worstReported = 0.0, topSpeed = 0.0;
};

Verdict Judge(const std::vector<Epoch> &ep, const std::vector<Epoch> *ref, double maxSpeed) {
    Verdict v;
    const char *zones[2] = {"town", "ferry"};
    for (int z = 0; z < 2 && ref; ++z) {
        v.p95[z] = Of(ep, zones[z], true).p95;
        v.ref[z] = Of(*ref, zones[z], true).p95;
    }
    int run = 0;
    for (const Epoch &e : ep) {
        const bool good = e.sats >= 6 && e.validated && e.libErr >= 0.0 && e.libErr <= 5.0;
        run = good && e.loadable && e.prUsed == 0 && !e.held ? run + 1 : 0;
        if (run == 2) v.goodRejected += 2;
        else if (run > 2) ++v.goodRejected;
        if (e.sats >= 6 && e.validated && e.libErr >= 0.0 && e.libErr <= 5.0 && e.toLib > 10.0) ++v.farFromGood;
        if (e.err > 3.0 * e.reported + 5.0) ++v.dishonest;
        if (e.fusedSpeed > 1.5 * maxSpeed) ++v.tooFast;
        if (e.held && e.speed > 1.0 && e.sats > 0) ++v.heldMoving;
        if (e.held && e.speed > 0.1 && e.sats == 0) ++v.heldInOutage;
        if (e.held && e.speed >= 0.2 && e.zone == "ferry") ++v.heldOnDeck;
        if (e.err > v.worstErr) {
            v.worstErr = e.err;
            v.worstReported = e.reported;
        }
        v.topSpeed = std::max(v.topSpeed, e.fusedSpeed);
    }
    return v;
}

void ExpectSound(const Verdict &v, const std::string &what, double maxSpeed, bool accuracy) {
    std::printf("  %-44s town %5.2f/%5.2f ferry %5.2f/%5.2f far %d dishonest %d (worst %.0f m rep %.0f) "
                "fast %d (top %.1f of %.1f) held moving %d, in outage %d, on deck %d, good GNSS unused %d\n",
                what.c_str(), v.p95[0], v.ref[0], v.p95[1], v.ref[1], v.farFromGood, v.dishonest, v.worstErr,
                v.worstReported, v.tooFast, v.topSpeed, maxSpeed, v.heldMoving, v.heldInOutage, v.heldOnDeck, v.goodRejected);
    if (accuracy) {
        EXPECT_LE(v.p95[0], 1.2 * v.ref[0]) << what << ": town";
        // on the ferry, under an open sky, GNSS alone stays within a metre;
        // the fused fix is held to the same 1.2x (the car stands still on
        // the moving deck: no hold as the ship moves off, and the gyro
        // biases' drift since the last stop does not tilt it away)
        EXPECT_LE(v.p95[1], 1.2 * v.ref[1]) << what << ": ferry";
    }
    EXPECT_EQ(v.farFromGood, 0) << what;
    EXPECT_EQ(v.goodRejected, 0) << what;
    EXPECT_EQ(v.dishonest, 0) << what;
    EXPECT_EQ(v.tooFast, 0) << what;
    EXPECT_EQ(v.heldMoving, 0) << what;
    EXPECT_EQ(v.heldInOutage, 0) << what;
    EXPECT_EQ(v.heldOnDeck, 0) << what;
}

TEST(OpenTownSeeds, FusedFixAsGoodAsGnssHonestBoundedNeverHeldMoving) {
    const int seeds = SeedCount();
    // alone, the suite runs the second seed: its ferry crossing comes long
    // after the last stop, with the gyro biases drifted the most since
    const int first = std::getenv("NAV_DRIVE_SEEDS") ? 0 : 1;
    const double gnssOnlyTownP95Low = 1.5, gnssOnlyTownP95High = 5.0;
    for (int seed = first; seed < first + seeds; ++seed) {
        const uint32_t gnssSeed = 101u + 17u * static_cast<uint32_t>(seed);
        DriveRun ref(Sensor{}, false, 1e9, towndrive::TownRoute(1.5), gnssSeed, towndrive::OpenTown());
        ref.Go();
        if (HasFatalFailure()) return;
        const double townRef = Of(ref.epochs, "town", true).p95;
        std::printf("seed %d: GNSS-only town p95 %.2f m\n", seed, townRef);
        EXPECT_GT(townRef, gnssOnlyTownP95Low);
        EXPECT_LT(townRef, gnssOnlyTownP95High);
        for (const SensorCase &c : kSensorCases) {
            Sensor s;
            s.odometer = c.odometer;
            s.vibration = c.vibration;
            s.seed = 1000u + static_cast<uint32_t>(seed);
            DriveRun r(s, true, 1e9, towndrive::TownRoute(1.5), gnssSeed, towndrive::OpenTown());
            r.Go();
            if (HasFatalFailure()) return;
            ExpectSound(Judge(r.epochs, &ref.epochs, r.drive.MaxSpeed()),
                        std::string(c.name) + " seed " + std::to_string(seed), r.drive.MaxSpeed(), true);
        }
    }
}

// Tunnels of 90 s and 10 minutes without odometer: the fused speed stays
// near what the car can do, the reported error bounds the true one in every
// second, and the car is never held while it drives on.
TEST(LongTunnelSeeds, HonestAndBoundedWithoutOdometer) {
    const int seeds = std::max(1, SeedCount() - 1);
    for (double tunnel : {90.0, 600.0})
        for (int seed = 0; seed < seeds; ++seed)
            for (bool vibration : {true, false}) {
                Sensor s;
                s.odometer = false;
                s.vibration = vibration;
                s.seed = 2000u + static_cast<uint32_t>(seed);
                DriveRun r(s, true, 1e9, towndrive::LongTunnelRoute(tunnel), 300u + static_cast<uint32_t>(seed));
                r.Go();
                    if (HasFatalFailure()) return;
                char what[96];
                std::snprintf(what, sizeof(what), "%.0f s tunnel, %s, seed %d", tunnel, vibration ? "vibration" : "quiet",
                              seed);
                ExpectSound(Judge(r.epochs, nullptr, r.drive.MaxSpeed()), what, r.drive.MaxSpeed(), false);
            }
}

// Sensor data that stops for a while, and a sensor clock that jumps, on the
// tunnel route.  While no sample comes the position stands still as the car
// drives on: the reported error grows with the distance the filter's
// velocity covers, so that it keeps bounding the lag, and after ten such
// seconds the filter restarts as with frozen data (before, 30 s without
// samples in the tunnel left three seconds with an error beyond what was
// reported, 52 before the outage speed hold took the odometer case, and a
// minute without samples on the open road without odometer, the
// satellites pulling the still position along, left the filter's attitude
// so wrong that the tunnel later ran 7 km off, 105 seconds dishonest).  A 10 Hz sample far from the
// last second's data time (the first after a minute without samples, or a
// clock an hour ahead or back) gives no 10 Hz time offset: before, the fix
// was stamped and carried a minute, an hour or 49 days ahead (a fix 593 km
// off).  The one second whose sample has no offset may show its position up
// to a second off its stamp, as a sample without a time tag does, and so
// may the second the fusion starts navigating again after a restart.
TEST(TownDriveSensorFaults, SamplesThatStopOrAClockThatJumpsKeepFixesHonestAndOnTime) {
    struct Row {
        const char *name;
        bool odometer;
        int stopFrom, stopTo, jumpAt;
        uint32_t jumpMs;
        int maxDishonest;
    } const rows[] = {
        {"no samples for 8 s in the tunnel", true, 190, 198, -1, 0, 0},
        {"no samples for 30 s in the tunnel", true, 177, 207, -1, 0, 0},
        {"no samples for 30 s in the tunnel, no odometer", false, 177, 207, -1, 0, 0},
        {"no samples for 60 s on the open road", true, 60, 120, -1, 0, 0},
        {"no samples for 60 s on the open road, no odometer", false, 60, 120, -1, 0, 1},
        {"sensor clock an hour ahead on the open road", true, -1, -1, 60, 3600000u, 1},
        {"sensor clock an hour ahead at the tunnel", true, -1, -1, 167, 3600000u, 1},
        {"sensor clock an hour back on the open road", true, -1, -1, 80, 0u - 3600000u, 1},
    };
    for (const Row &row : rows) {
        Sensor s;
        s.odometer = row.odometer;
        DriveRun r(s, true, 1e9, towndrive::TunnelRoute());
        r.stopFrom = row.stopFrom;
        r.stopTo = row.stopTo;
        r.jumpAt = row.jumpAt;
        r.jumpMs = row.jumpMs;
        r.Go();
        if (HasFatalFailure()) return;
        int dishonest = 0, offTime = 0;
        double worst = 0.0, worstReported = 0.0, worstStamp = 0.0;
        for (const Epoch &e : r.epochs) {
            if (e.err > 3.0 * e.reported + 5.0) ++dishonest;
            if (e.err > worst) {
                worst = e.err;
                worstReported = e.reported;
            }
            if (std::fabs(e.stampOff) > 1.001) ++offTime;
            if (std::fabs(e.stampOff) > std::fabs(worstStamp)) worstStamp = e.stampOff;
        }
        std::printf("  %-52s fixes %zu dishonest %d (worst %.0f m rep %.0f m) stamps off %d (worst %.1f s)\n", row.name,
                    r.epochs.size(), dishonest, worst, worstReported, offTime, worstStamp);
        EXPECT_GT(r.epochs.size(), 300u) << row.name;
        EXPECT_LE(dishonest, row.maxDishonest) << row.name;
        EXPECT_LT(worst, 1000.0) << row.name;
        EXPECT_EQ(offTime, 0) << row.name;
        EXPECT_LT(Of(r.epochs, "after tunnel", false).p50, 3.0) << row.name;
    }
}

// A calibration record that no engine stored, handed over at start: erased
// storage (all 0xFF), other fill patterns, and a good record with one field
// damaged.  Before, an erased record restored the engine straight into
// navigation at a position that is no number: every fix of the drive was
// 5,420 km off with 0 m reported; a record of tiny numbers held the position
// near latitude 0 with variances of 1e-38 until detect-and-recover (157 km
// off in the tunnel).  Such a record is now ignored, as an empty one is; a
// good record still restores the alignment.
TEST(TownDriveStoredCalibration, ARecordNoEngineStoredIsIgnored) {
    uint8_t good[168];
    {
        DriveRun first(Sensor{}, true, 1e9, towndrive::TunnelRoute());
        first.Go();
        if (HasFatalFailure()) return;
        ASSERT_EQ(zdr_shutdown(), 1);  // stores the record
        ASSERT_TRUE(first.calSaved);
        std::memcpy(good, first.savedCal, sizeof(good));
        ASSERT_EQ(good[6], 1) << "the first drive stored a valid record";
    }
    struct Row {
        const char *name;
        void (*damage)(uint8_t *);
        bool usable;
    } const rows[] = {
        {"as stored", [](uint8_t *) {}, true},
        {"erased, all 0xFF", [](uint8_t *r) { std::memset(r, 0xFF, 168); }, false},
        {"all 0x80", [](uint8_t *r) { std::memset(r, 0x80, 168); }, false},
        {"all 0x01", [](uint8_t *r) { std::memset(r, 0x01, 168); }, false},
        {"latitude not a number",
         [](uint8_t *r) {
             const double nan = std::nan("");
             std::memcpy(r + 16, &nan, 8);
         },
         false},
        {"odometer scale 0", [](uint8_t *r) { std::memset(r + 140, 0, 4); }, false},
        {"position variance negative",
         [](uint8_t *r) {
             const float v = -1.0f;
             std::memcpy(r + 76, &v, 4);
         },
         false},
    };
    for (const Row &row : rows) {
        uint8_t rec[168];
        std::memcpy(rec, good, sizeof(rec));
        row.damage(rec);
        DriveRun r(Sensor{}, true, 1e9, towndrive::TunnelRoute());
        r.storedCal = rec;
        ASSERT_EQ(zdr_init(&r.cb, &r.pcb), 1);
        const bool restored = A6DOF_nav_filt.state != A6DOF_NF_STATE_PREROTATION;
        zdr_shutdown();
        EXPECT_EQ(restored, row.usable) << row.name;
        r.Go();
        if (HasFatalFailure()) return;
        const Verdict v = Judge(r.epochs, nullptr, r.drive.MaxSpeed());
        ExpectSound(v, row.name, r.drive.MaxSpeed(), false);
        EXPECT_GT(r.epochs.size(), 300u) << row.name;
        EXPECT_LT(v.worstErr, 150.0) << row.name;
    }
}

// Measurement records that are not new: a receiver whose driver hands the
// last records over again for ten seconds, and a plug-in that hands over no
// measurements for ten seconds (the channels keep the last ones), on the
// open road.  Measurements already screened are not used again at a later
// time.  Before, the old pseudoranges were solved at each new time: the
// fused speed ran to 41-51 m/s, the fix 145 m off with 4 m reported, and the
// filter so bent that the later tunnel ran 1.1-1.4 km off (110 seconds with
// more error than reported).  Run again at the same time (a cycle called
// twice) they stay in use, as before.
TEST(TownDriveGnssFeed, MeasurementsAlreadyUsedAreNotUsedAgainLater) {
    struct Row {
        const char *name;
        bool odometer, skip;
    } const rows[] = {
        {"the last records again for 10 s", true, false},
        {"the last records again for 10 s, no odometer", false, false},
        {"no measurement call for 10 s", true, true},
    };
    for (const Row &row : rows) {
        Sensor s;
        s.odometer = row.odometer;
        DriveRun r(s, true, 1e9, towndrive::TunnelRoute());
        r.staleFrom = 100;
        r.staleTo = 110;
        r.staleSkip = row.skip;
        r.Go();
        if (HasFatalFailure()) return;
        const Verdict v = Judge(r.epochs, nullptr, r.drive.MaxSpeed());
        ExpectSound(v, row.name, r.drive.MaxSpeed(), false);
        EXPECT_GT(r.epochs.size(), 300u) << row.name;
        EXPECT_LT(v.worstErr, 150.0) << row.name;
        EXPECT_LT(Of(r.epochs, "tunnel", false).max, 150.0) << row.name;
    }
}

// An odometer that the filter does not take yet: early in a drive, with one
// acceleration and two bends behind it, the yaw alignment is not
// established and the odometer's speed enters no update.  The 90 s tunnel
// is then an outage without a speed measurement, held like one without
// odometer.  Before, the outage speed hold stood aside because an odometer
// average was there: the fused speed ran to 33 m/s at 13 and the fix 1.2 km
// off, where the same car without odometer stays within 110 m.
TEST(TownDriveTunnel, OdometerNotYetTakenEarlyInTheDriveStillHoldsTheSpeed) {
    for (bool vibration : {true, false}) {
        Sensor s;
        s.vibration = vibration;
        DriveRun r(s, true, 1e9, towndrive::TunnelRoute());
        r.Go();
        if (HasFatalFailure()) return;
        const char *what = vibration ? "odometer, vibration" : "odometer, quiet";
        Print(what, r.epochs);
        const Verdict v = Judge(r.epochs, nullptr, r.drive.MaxSpeed());
        ExpectSound(v, what, r.drive.MaxSpeed(), false);
        EXPECT_LT(Of(r.epochs, "tunnel", false).max, 250.0) << what;
        EXPECT_LT(v.topSpeed, 1.2 * r.drive.MaxSpeed()) << what;
    }
}

// Readings at the end of the sensor's measuring range in a tunnel: for a
// second (or three samples) the sensor reports full scale (32767 or -32767
// counts: 327.67 deg/s, 32.767 m/s2) on one axis or all three while the car
// drives on as before, in the straight 90 s tunnel, the 10-minute tunnel
// with its bend and the town route's tunnel.  Such a reading is not the
// car's motion.  Before, the engine integrated it as one: a second of all
// three gyro axes at full scale left the fix 7.0 km off with 384 m
// reported (75 seconds with more error than 3x the reported + 5 m), of gyro
// y 888 m off with 11 m reported at the exit, of gyro z 549 m off in the
// short tunnel, 2.8 km in the long one and 416 m with 37 m reported in town
// (67 seconds), and a second of accelerometer x at full scale drove the
// speed to 44 m/s (2.1 km off in the short tunnel, 24.9 km in the long one,
// 64 and 208 seconds dishonest).  Now each axis at full scale keeps its
// last reading within range and the filter's errors widen by what that can
// miss.
TEST(TownDriveSensorFaults, ReadingsAtFullScaleInATunnelKeepTheErrorHonest) {
    enum Route { kShort, kLong, kTown };
    struct Row {
        const char *name;
        bool odometer;
        Route route;
        int field;     // byte offset of the first axis in the sample
        int axes;      // 1, or 3 for x, y and z
        int16_t value; // the reading
        int samples;   // of the second's ten samples, the first ones read full scale
        double maxErr; // m, worst true error of the drive
    } const rows[] = {
        {"gyro x +full scale 1 s", false, kShort, 8, 1, 32767, 10, 200.0},
        {"gyro y -full scale 1 s", false, kShort, 10, 1, -32767, 10, 200.0},
        {"gyro z +full scale 1 s", false, kShort, 12, 1, 32767, 10, 200.0},
        {"gyro x, y, z +full scale 1 s, odometer", true, kShort, 8, 3, 32767, 10, 200.0},
        {"gyro z -full scale 0.3 s, odometer", true, kShort, 12, 1, -32767, 3, 200.0},
        {"gyro y -full scale 1 s, odometer", true, kShort, 10, 1, -32767, 10, 200.0},
        {"long tunnel: gyro z +full scale 1 s", false, kLong, 12, 1, 32767, 10, 1500.0},
        {"long tunnel: gyro y -full scale 1 s, odometer", true, kLong, 10, 1, -32767, 10, 1500.0},
        {"town: gyro z +full scale 1 s, odometer", true, kTown, 12, 1, 32767, 10, 100.0},
        {"accel x +full scale 1 s", false, kShort, 14, 1, 32767, 10, 200.0},
        {"long tunnel: accel x +full scale 1 s, odometer", true, kLong, 14, 1, 32767, 10, 1500.0},
    };
    for (const Row &row : rows) {
        Sensor s;
        s.odometer = row.odometer;
        const std::vector<towndrive::Leg> route = row.route == kShort  ? towndrive::TunnelRoute()
                                                  : row.route == kLong ? towndrive::LongTunnelRoute(600)
                                                                       : towndrive::TownRoute();
        // the fault comes 20 s into the first tunnel
        double start = 0.0;
        for (const towndrive::Leg &l : route) {
            if (l.sky == towndrive::Sky::kTunnel) break;
            start += l.seconds;
        }
        const int at = static_cast<int>(start) + 20;
        DriveRun r(s, true, 1e9, route);
        r.tamper = [&row, at](int k, int j, uint8_t *sample) {
            if (k == at && j < row.samples)
                for (int a = 0; a < row.axes; ++a) std::memcpy(sample + row.field + 2 * a, &row.value, 2);
        };
        r.Go();
        if (HasFatalFailure()) return;
        const Verdict v = Judge(r.epochs, nullptr, r.drive.MaxSpeed());
        ExpectSound(v, row.name, r.drive.MaxSpeed(), false);
        EXPECT_GT(r.epochs.size(), 300u) << row.name;
        EXPECT_LT(v.worstErr, row.maxErr) << row.name;
        EXPECT_LT(Of(r.epochs, "after tunnel", false).p50, 3.0) << row.name;
    }
}

// An accelerometer that reads exactly zero on every axis (a dead sensor;
// gravity alone gives 9.8 m/s2) while the gyro and the odometer go on.
// Before, the zeros were integrated as a free fall: 10 s of them in the
// tunnel ran the speed to 132 m/s and the fix 1.8 km off (33 seconds with
// more error than 3x the reported + 5 m), 60 s with odometer 7.4 km off
// with 72 m reported, and 20 s on the open road 960 m (113 seconds).  Now
// such a sample measures nothing: each axis keeps its last reading, as at
// full scale, and the errors widen.
TEST(TownDriveSensorFaults, AnAccelerometerReadingZeroOnEveryAxisMeasuresNothing) {
    struct Row {
        const char *name;
        bool odometer;
        int from, to; // seconds whose samples read zero
    } const rows[] = {
        {"10 s in the tunnel", false, 190, 200},
        {"60 s in the tunnel, odometer", true, 180, 240},
        {"20 s on the open road", false, 100, 120},
    };
    for (const Row &row : rows) {
        Sensor s;
        s.odometer = row.odometer;
        DriveRun r(s, true, 1e9, towndrive::TunnelRoute());
        r.tamper = [&row](int k, int, uint8_t *sample) {
            if (k >= row.from && k < row.to) std::memset(sample + 14, 0, 6);
        };
        r.Go();
        if (HasFatalFailure()) return;
        const Verdict v = Judge(r.epochs, nullptr, r.drive.MaxSpeed());
        ExpectSound(v, row.name, r.drive.MaxSpeed(), false);
        EXPECT_LT(v.worstErr, 200.0) << row.name;
        EXPECT_LT(Of(r.epochs, "after tunnel", false).p50, 3.0) << row.name;
    }
}

// An odometer whose reverse word says the car reverses for 30 s in the
// tunnel while it drives forward: the fused fix runs about 500 m off,
// within its reported error.  At the exit the library's first fixes are not
// yet good enough to enter alone, and the fused position is moved onto the
// fix.  Before, the fix's distance measured before that move then entered
// as a measurement too and moved the position as far again past the fix:
// the first fix after the tunnel was 533 m off with 11 m reported.
TEST(TownDriveTunnel, FirstFixesAfterTheTunnelLandOnTheGnssFix) {
    DriveRun r(Sensor{}, true, 1e9, towndrive::TunnelRoute());
    r.tamper = [](int k, int, uint8_t *sample) {
        if (k >= 190 && k < 220) {
            const uint16_t reverse = 1;
            std::memcpy(sample + 22, &reverse, 2);
        }
    };
    r.Go();
    if (HasFatalFailure()) return;
    ExpectSound(Judge(r.epochs, nullptr, r.drive.MaxSpeed()), "reverse word in the tunnel", r.drive.MaxSpeed(), false);
    for (const Epoch &e : r.epochs)
        if (e.zone == "after tunnel") {
            EXPECT_LE(e.err, 3.0 * e.reported + 5.0) << "second " << e.k;
        }
}

// A plug-in that hands each 10 Hz sample over twice for 10 s, or makes no
// 10 Hz call for 20 s, on the open road.  Before, a repeated sample was
// integrated again, running the output 11 m ahead of the car with 0.6 m
// reported (10 seconds), and after 20 s without 10 Hz calls the path went
// on from its own position of 20 s before (no sample of it matched the new
// solution): the first fix was 240 m off with 0.5 m reported.  Now a
// repeated sample moves nothing on, and a path whose samples are all older
// than the solution takes the solution as it is.
TEST(TownDriveTenHzFeed, RepeatedOrMissingTenHzCallsKeepTheFixOnTheCar) {
    struct Row {
        const char *name;
        int from, to, calls; // seconds, 10 Hz calls per sample in them
    } const rows[] = {
        {"each sample twice for 10 s", 100, 110, 2},
        {"no 10 Hz call for 20 s", 100, 120, 0},
    };
    for (const Row &row : rows) {
        DriveRun r(Sensor{}, true, 1e9, towndrive::TunnelRoute());
        r.tenHzCalls = [&row](int k) { return k >= row.from && k < row.to ? row.calls : 1; };
        r.Go();
        if (HasFatalFailure()) return;
        ExpectSound(Judge(r.epochs, nullptr, r.drive.MaxSpeed()), row.name, r.drive.MaxSpeed(), false);
    }
}

// GNSS alone, with track smoothing: the output position moves 8 % of the
// way to the library's state each second, so after the state is corrected
// it trails it for tens of seconds.  Two satellites with biased Dopplers
// (+5 m/s on two of ten for a minute on the open road) or biased
// pseudoranges (+100 m and +150 m on two of six for a minute after the
// tunnel, then all ten again) pull the state off and back.  Before, the
// output carried the state's own uncertainty: 67 m off with 12 m reported,
// and 342 m off with 34 m reported when the state was back within 3 m.
// The reported figure now adds the distance between the two.
TEST(GnssOnlyOutput, ASmoothedFixTrailingTheStateReportsTheLag) {
    struct Row {
        const char *name;
        int from, to;   // seconds of the fault
        int six;        // 1: only six measurements are handed over during the fault
        double pr[2];   // m, added to the first two pseudoranges
        double dr[2];   // m/s, added to the first two range rates
        int judgedFrom; // seconds judged from (the library's own fix under the fault is not the output's)
    } const rows[] = {
        {"two Dopplers +5 m/s of ten", 100, 160, 0, {0.0, 0.0}, {5.0, 5.0}, 0},
        {"two pseudoranges +100/+150 m of six", 257, 317, 1, {100.0, 150.0}, {0.0, 0.0}, 317},
    };
    for (const Row &row : rows) {
        DriveRun r(Sensor{}, false, 1e9, towndrive::TunnelRoute());
        r.gnssTamper = [&row](int k, zdr_gnssMsmt_t *m, uint32_t *n) {
            if (k < row.from || k >= row.to || *n < 6) return;
            if (row.six) *n = 6;
            for (int i = 0; i < 2; ++i) {
                m[i].pseudorange += row.pr[i];
                m[i].doppler += row.dr[i];
            }
        };
        r.Go();
        if (HasFatalFailure()) return;
        int dishonest = 0, judged = 0;
        double worst = 0.0, worstReported = 0.0;
        for (const Epoch &e : r.epochs) {
            if (e.k < row.judgedFrom) continue;
            ++judged;
            if (e.err > 3.0 * e.reported + 5.0) ++dishonest;
            if (e.err > worst) {
                worst = e.err;
                worstReported = e.reported;
            }
        }
        std::printf("  %-40s judged %d dishonest %d (worst %.0f m rep %.0f m)\n", row.name, judged, dishonest, worst,
                    worstReported);
        EXPECT_GT(judged, 50) << row.name;
        EXPECT_EQ(dishonest, 0) << row.name;
    }
}

// Two satellites with moderate pseudorange biases at once, on the open road
// before the tunnel, with the inertial sensors fused, with and without
// odometer: tens of metres each, of either sign, below what the
// least-squares fix's integrity search takes out alone.  The pair is chosen
// by elevation rank when the fault begins (the measurements come highest
// first; negative ranks count from the lowest) and keeps its biases for 70 s,
// through a bend.  Before, the library's fix, pulled off by both, was taken
// as good: the fused fix moved onto it 27 m off with 0.6 m reported, or was
// dragged 10 m off in a minute with 0.6 m (up to 52 seconds of a run with
// more error than 3x the reported + 5 m, 411 of 3040 over the table).  Now a fix
// the second's pseudoranges contradict is not taken, and the reported error
// is at least what the used pseudoranges' own fix says of the position.
// GNSS alone the same: the library's Kalman fix drifted up to 33 m off
// while its multipath offsets absorbed the good satellites' residuals, and
// it reported 6.7 m when 27 m off (32 seconds of one run beyond 3x the
// reported + 5 m).  Now its reported error is at least what the ranges it
// used say of its position, one of them allowed to be faulty.  Its
// accuracy is the library's own (up to 33 m off under both biases).
TEST(TownDriveGnssFaults, TwoModeratelyBiasedSatellitesKeepTheReportedErrorHonest) {
    struct Pair {
        int rank[2];
    } const pairs[] = {{{0, 1}}, {{1, 4}}, {{2, 5}}, {{0, -1}}, {{-2, -1}}};
    struct Bias {
        double m[2];
    } const biases[] = {{{20.0, 30.0}}, {{40.0, -40.0}}, {{-30.0, -60.0}}, {{60.0, 50.0}}};
    const int from = 90, to = 160;
    int judgedAll = 0, dishonestAll = 0;
    // under the emulator every third of these drives (20 of the 60, every
    // mode with every pair and every bias among them)
    const int step = towndrive::SmallWorkload() ? 3 : 1;
    int drawn = 0;
    // 0: odometer, 1: no odometer, 2: GNSS alone (the library's own fix)
    for (int mode = 0; mode < 3; ++mode)
        for (const Pair &p : pairs)
            for (const Bias &b : biases) {
                if (drawn++ % step != 0) continue;
                Sensor s;
                s.odometer = mode == 0;
                DriveRun r(s, mode < 2, 166.0, towndrive::TunnelRoute());
                uint8_t ids[2] = {0, 0};
                r.gnssTamper = [&](int k, zdr_gnssMsmt_t *m, uint32_t *n) {
                    if (k < from || k >= to || *n < 6) return;
                    if (ids[0] == 0)
                        for (int i = 0; i < 2; ++i)
                            ids[i] = m[p.rank[i] >= 0 ? p.rank[i] : static_cast<int>(*n) + p.rank[i]].svId;
                    for (uint32_t c = 0; c < *n; ++c)
                        for (int i = 0; i < 2; ++i)
                            if (m[c].svId == ids[i]) m[c].pseudorange += b.m[i];
                };
                r.Go();
                if (HasFatalFailure()) return;
                int dishonest = 0, judged = 0;
                double worst = 0.0, worstRep = 0.0;
                for (const Epoch &e : r.epochs) {
                    if (e.k < from) continue;
                    ++judged;
                    if (e.err > 3.0 * e.reported + 5.0) ++dishonest;
                    if (e.err > worst) {
                        worst = e.err;
                        worstRep = e.reported;
                    }
                }
                char what[96];
                std::snprintf(what, sizeof(what), "%s, ranks %d and %d, %+.0f and %+.0f m",
                              mode == 0 ? "odometer" : mode == 1 ? "no odometer" : "GNSS alone", p.rank[0], p.rank[1],
                              b.m[0], b.m[1]);
                std::printf("  %-40s judged %d dishonest %d (worst %.1f m rep %.1f m)\n", what, judged, dishonest, worst,
                            worstRep);
                judgedAll += judged;
                dishonestAll += dishonest;
                EXPECT_GT(judged, 70) << what;
                EXPECT_LE(dishonest, 3) << what;
                EXPECT_LT(worst, mode < 2 ? 30.0 : 40.0) << what;
            }
    EXPECT_LE(dishonestAll, judgedAll / 100) << "of " << judgedAll;
}

// Time records and measurements with fields that are no numbers (NaN, or
// infinite), for a stretch of 20 to 100 s of the tunnel route's open road,
// GNSS alone; the stretch is drawn per seed.  Such a time of week is not
// taken and the time counts as not known: the library then solves at a time
// that stands still and its fix, flagged not valid, drifts away from the
// car.  Before, the flagged fix kept the error figure of the last good one:
// 1.7 km off with 2.9 m reported (157 seconds with more error than 3x the
// reported + 5 m).  A flagged fix's error figure now grows by how far it
// moved from the last good fix and how far the car can have driven since.
TEST(GnssOnlyOutput, AFixFlaggedNotValidKeepsNoStaleError) {
    struct Row {
        const char *name;
        void (*time)(zdr_systemTime_t *t);
        void (*meas)(zdr_gnssMsmt_t *m, uint32_t n);
    } const rows[] = {
        {"time of week NaN", [](zdr_systemTime_t *t) { t->tow = std::nan(""); }, nullptr},
        {"time of week +inf", [](zdr_systemTime_t *t) { t->tow = HUGE_VAL; }, nullptr},
        {"time of week -inf", [](zdr_systemTime_t *t) { t->tow = -HUGE_VAL; }, nullptr},
        {"time uncertainty NaN", [](zdr_systemTime_t *t) { t->uncertainty = std::nanf(""); }, nullptr},
        {"time uncertainty +inf", [](zdr_systemTime_t *t) { t->uncertainty = HUGE_VALF; }, nullptr},
        {"GLONASS offset NaN",
         [](zdr_systemTime_t *t) {
             t->ggtau = std::nan("");
             t->flags |= 0x04;
         },
         nullptr},
        {"every pseudorange NaN", nullptr,
         [](zdr_gnssMsmt_t *m, uint32_t n) {
             for (uint32_t c = 0; c < n; ++c) m[c].pseudorange = std::nan("");
         }},
        {"every measurement time +inf", nullptr,
         [](zdr_gnssMsmt_t *m, uint32_t n) {
             for (uint32_t c = 0; c < n; ++c) m[c].measTow = HUGE_VAL;
         }},
        {"half the Dopplers NaN", nullptr,
         [](zdr_gnssMsmt_t *m, uint32_t n) {
             for (uint32_t c = 0; c < n; c += 2) m[c].doppler = std::nan("");
         }},
    };
    const int seeds = SeedCount();
    for (int seed = 0; seed < seeds; ++seed) {
        std::mt19937 rng(4100u + static_cast<uint32_t>(seed));
        const int from = std::uniform_int_distribution<int>(80, 140)(rng);
        const int to = from + std::uniform_int_distribution<int>(20, 100)(rng);
        for (const Row &row : rows) {
            DriveRun r(Sensor{}, false, 300.0, towndrive::TunnelRoute(), 60u + static_cast<uint32_t>(seed));
            r.keepFlagged = true;
            r.timeTamper = [&](int k, zdr_systemTime_t *t) {
                if (row.time && k >= from && k < to) row.time(t);
            };
            r.gnssTamper = [&](int k, zdr_gnssMsmt_t *m, uint32_t *n) {
                if (row.meas && k >= from && k < to) row.meas(m, *n);
            };
            r.Go();
            if (HasFatalFailure()) return;
            int flagged = 0, dishonest = 0;
            double worst = 0.0, worstRep = 0.0;
            for (const Epoch &e : r.epochs) {
                if (e.flagged) ++flagged;
                if (e.err > 3.0 * e.reported + 5.0) ++dishonest;
                if (e.err > worst) {
                    worst = e.err;
                    worstRep = e.reported;
                }
            }
            char what[128];
            std::snprintf(what, sizeof(what), "%s, seconds %d to %d", row.name, from, to);
            std::printf("  %-52s fixes %zu flagged %d dishonest %d (worst %.0f m rep %.0f m)\n", what, r.epochs.size(),
                        flagged, dishonest, worst, worstRep);
            EXPECT_GT(r.epochs.size(), 250u) << what;
            EXPECT_EQ(dishonest, 0) << what;
        }
    }
}

// zdr_shutdown and zdr_init in the middle of the town route, with a
// platform that keeps the records the engine stores (1 and 3) and hands them
// back at the start: one restart early in the drive without odometer and
// one late with odometer (drawn per seed in town or on the open road).  The
// fused fix is back within 60 s of either, and stays honest.
TEST(TownDriveRestart, FusionResumesWithinAMinuteAfterARestartAtAnyTime) {
    const int seeds = SeedCount();
    for (int seed = 0; seed < seeds; ++seed) {
        std::mt19937 rng(5200u + static_cast<uint32_t>(seed));
        const int early = std::uniform_int_distribution<int>(200, 480)(rng);
        const int late = std::uniform_int_distribution<int>(1000, 1150)(rng);
        for (const int at : {early, late}) {
            const bool odometer = at == late;
            Sensor s;
            s.odometer = odometer;
            s.seed = 3000u + static_cast<uint32_t>(seed);
            DriveRun r(s, true, at + 70.0, towndrive::TownRoute(), 90u + static_cast<uint32_t>(seed));
            r.persistNvm = true;
            r.restartAt = at;
            r.Go();
            if (HasFatalFailure()) return;
            int back = -1, dishonest = 0;
            for (const Epoch &e : r.epochs) {
                if (e.err > 3.0 * e.reported + 5.0) ++dishonest;
                if (e.k >= at && e.fused && back < 0) back = e.k - at;
            }
            char what[96];
            std::snprintf(what, sizeof(what), "restart at %d s (%s), %s", at, r.drive.LegAt(r.drive.Tow0() + at).zone,
                          odometer ? "odometer" : "no odometer");
            std::printf("  %-44s fused again after %d s, dishonest %d\n", what, back, dishonest);
            EXPECT_GE(back, 0) << what;
            EXPECT_LE(back, 60) << what;
            EXPECT_EQ(dishonest, 0) << what;
        }
    }
}


// The same restart with a platform that keeps nothing (readNvm leaves the
// buffer zeroed): the engine aligns the sensor anew.  Restarts are drawn
// per seed where no standstill and no straight acceleration follow soon:
// cruising on a motorway with gentle curves (before its tunnel), on the
// open road with bends before the first stop, and standing on a ferry
// after it docked, then into town.  Every sensor case: the fused fix is
// back within 60 s, honest afterwards, and its p95 over the rest of the
// drive (three minutes) within 1.2x the engine's own GNSS-only output
// restarted the same way.  The sensor's yaw in the car shows only when the
// car accelerates along or across the road; on a straight at a steady speed
// navigation starts without it (the test after this one).  Before that, a
// restart cruising on the motorway waited for the first curve of 0.5 m/s2
// or more and fused 62 to 111 s after the restart in 34 of 80 drives (seeds
// 20 to 39), and after the ferry 4 of 80 fused after 62 s.  Before the
// alignment from driving seconds (seeds 0 to 3), the alignment waited for a
// standstill and a straight acceleration of 1 m/s2: on the motorway fusion
// did not come back in the three minutes, on the open road after 130 to
// 141 s or not at all, after the ferry after 50 to 140 s, with an odometer
// (whose scale a town of short blocks may not establish) after 81 to 131 s
// or not at all.
struct RestartRow {
    const char *name;
    // the itinerary of a seed and the second of the restart drawn from it
    std::function<towndrive::Itinerary(uint32_t seed, std::mt19937 &rng, int *at)> make;
};

int LegStart(const towndrive::Itinerary &it, const char *zone, bool cruising) {
    double t = 0.0;
    for (const towndrive::Leg &l : it.legs) {
        if (std::string(l.zone) == zone && (!cruising || l.accel == 0.0)) return static_cast<int>(t);
        t += l.seconds;
    }
    return -1;
}

const RestartRow kRestartRows[] = {
    {"motorway, cruising",
     [](uint32_t seed, std::mt19937 &rng, int *at) {
         towndrive::Itinerary it = towndrive::MotorwayItinerary(seed);
         const int from = LegStart(it, "motorway", true) + 5, to = static_cast<int>(it.tunnelFrom) - 65;
         *at = std::uniform_int_distribution<int>(from, std::max(from, to))(rng);
         return it;
     }},
    {"open road, bends",
     [](uint32_t seed, std::mt19937 &rng, int *at) {
         towndrive::Itinerary it = towndrive::StopAndGoItinerary(seed);
         const int from = LegStart(it, "open", true);
         *at = std::uniform_int_distribution<int>(from + 2, from + 25)(rng);
         return it;
     }},
    {"ferry, docked",
     [](uint32_t seed, std::mt19937 &rng, int *at) {
         towndrive::Itinerary it = towndrive::FerryItinerary(seed);
         *at = static_cast<int>(it.dockAt) + std::uniform_int_distribution<int>(0, 12)(rng);
         return it;
     }},
};

// The first second from `at` on in which the car, on its wheels and under
// the sky, accelerates along the road by 0.5 m/s2 or more or across it by
// `lateral` or more (-1: none before `to`).
int FirstExcitation(const std::vector<towndrive::Leg> &legs, int at, int to, double lateral) {
    double t = 0.0, v = 0.0;
    for (const towndrive::Leg &l : legs) {
        const double end = t + l.seconds;
        const double across = std::fabs(v * l.turnDps) / kR2D;
        if (end > at && t < to && l.wheels && l.sky == towndrive::Sky::kOpen &&
            (std::fabs(l.accel) >= 0.5 || (l.turnDps != 0.0 && across >= lateral)))
            return static_cast<int>(std::max<double>(t, at));
        v = std::max(0.0, v + l.accel * l.seconds);
        t = end;
    }
    return -1;
}

double P95(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(0.95 * (v.size() - 1) + 0.5))];
}

// One seed of a row: the GNSS-only reference and every sensor case
// restarted the same way, each drive's figures printed.
void RestartOnTheRoad(int seed, const RestartRow &row) {
    // the first curve whose lateral acceleration reaches this (m/s2) is
    // printed beside the first of any strength
    const double kLateral = 0.5;
    // the rest of the drive judged: three minutes after the restart
    const double after = 180.0;
    std::mt19937 rng(8100u + 7u * static_cast<uint32_t>(seed));
    int at = 0;
    const towndrive::Itinerary it = row.make(4100u + static_cast<uint32_t>(seed), rng, &at);
    const uint32_t gnssSeed = 4300u + static_cast<uint32_t>(seed);
    // with nothing stored, what the engine did before the restart
    // cannot matter: it gets the half minute before it only
    DriveRun ref(Sensor{}, false, at + after, it.legs, gnssSeed, it.streets, it.rollPeriod);
    ref.feedFrom = at - 30;
    ref.restartAt = at;
    ref.Go();
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<double> refErr;
    for (const Epoch &e : ref.epochs)
        if (e.k >= at && e.sats >= 4) refErr.push_back(e.err);
    for (const SensorCase &c : kSensorCases) {
        const Sensor s = towndrive::SeededSensor(4500u + static_cast<uint32_t>(seed), c.odometer, c.vibration);
        DriveRun r(s, true, at + after, it.legs, gnssSeed, it.streets, it.rollPeriod);
        r.feedFrom = at - 30;
        r.restartAt = at;
        r.Go();
        if (::testing::Test::HasFatalFailure()) return;
        int back = -1, n = 0, honest = 0;
        std::vector<double> err;
        for (const Epoch &e : r.epochs) {
            if (e.k < at) continue;
            if (e.fused && back < 0) back = e.k - at;
            ++n;
            if (e.err <= 3.0 * e.reported + 5.0) ++honest;
            if (e.sats >= 4) err.push_back(e.err);
        }
        char what[160];
        std::snprintf(what, sizeof(what), "seed %d, %s, restart at %d s, %s", seed, row.name, at, c.name);
        const double p95 = P95(err), refP95 = P95(refErr);
        const int excited = FirstExcitation(it.legs, at, static_cast<int>(at + after), 0.0);
        const int strong = FirstExcitation(it.legs, at, static_cast<int>(at + after), kLateral);
        std::printf("  %-72s fused after %3d s (curve or acceleration after %3d s, %3d s), honest %d/%d, p95 "
                    "%.2f m (GNSS only %.2f m)\n",
                    what, back, excited - at, strong - at, honest, n, p95, refP95);
        EXPECT_GE(back, 0) << what;
        EXPECT_LE(back, 60) << what;
        EXPECT_GE(honest, 0.99 * n) << what;
        EXPECT_LE(p95, 1.2 * refP95) << what;
    }
}

TEST(TownDriveRestart, WithNothingStoredFusionResumesWithinAMinuteOnTheRoad) {
    // NAV_DRIVE_SEEDS seeds from NAV_FIRST_SEED on (0 by default)
    const int seeds = SeedCount();
    const int first = std::getenv("NAV_FIRST_SEED") ? std::atoi(std::getenv("NAV_FIRST_SEED")) : 0;
    for (int seed = first; seed < first + seeds; ++seed)
        for (const RestartRow &row : kRestartRows) {
            RestartOnTheRoad(seed, row);
            if (HasFatalFailure()) return;
        }
}

// Two restarts at the quay of the kind above.  Seed 119: the car stands
// 40 s, then its first straight take-off in town at 1.2 m/s2 lasts 9 s;
// the alignment's yaw came only at the take-off's end and fusion 61 s
// after the restart.  Seed 120: the yaw came from braking to a stop while
// the library's fix, lagging the braking, still read 3 to 5 m/s; with an
// odometer the start waited for a course until the car drove off again
// (72 s), without one it took the lagging velocity, learnt a 1.9 m/s2
// accelerometer bias from it and the velocity ran 4 m/s off in the next
// corner and at the next stop (dishonest in 3 to 8 seconds, p95 10.7 m
// against 9.7 m GNSS only).
TEST(TownDriveRestart, WithNothingStoredAtTheQuayFusionResumesWithinAMinuteAfterALongStandOrABraking) {
    const RestartRow &ferry = kRestartRows[2];
    ASSERT_STREQ(ferry.name, "ferry, docked");
    for (int seed : {119, 120}) {
        RestartOnTheRoad(seed, ferry);
        if (HasFatalFailure()) return;
    }
}

// A restart without stored records while cruising on a straight motorway,
// with the first curve far ahead (60 to 100 s after the restart): nothing
// shows the sensor's yaw in the car.  The sensor sits at a yaw drawn per
// seed and row from a wide range (a few degrees, a cradle at 60 to 120
// degrees either way, or anywhere on the circle); in some rows a tunnel (30
// to 90 s, straight or with a curve of 0.15 to 1.2 m/s2) or a car park by
// the motorway (slowing off it under a roof, a turn, a stop, and out again)
// comes 25 to 45 s after the restart.  Every sensor case: the fused fix is back within
// 60 s, honest in 99 % of the seconds after the restart, and its p95 over
// the three minutes after it within 1.2x the engine's own GNSS-only output
// restarted the same way.  Before, fusion waited for the first curve: none
// of the drives straight on or with a tunnel fused within 60 s (seeds 20 to
// 39: median 95 and 122 s, some not in the three minutes).
struct StraightRow {
    const char *name;
    // 0: straight on, 1: a tunnel, 2: a car park, soon after the restart
    int outage;
};

const StraightRow kStraightRows[] = {{"straight on", 0}, {"tunnel soon after", 1}, {"car park soon after", 2}};

// The legs of a row and the second of the restart.
std::vector<towndrive::Leg> StraightMotorway(const StraightRow &row, std::mt19937 &rng, double v, int *at) {
    using towndrive::Leg;
    using towndrive::Sky;
    auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    std::vector<Leg> legs;
    legs.push_back({30, 0, 0, Sky::kOpen, "start"});
    legs.push_back({v / 1.5, 1.5, 0, Sky::kOpen, "motorway"});
    const double before = 40.0 + u(0.0, 30.0);
    legs.push_back({before, 0, 0, Sky::kOpen, "motorway"});
    *at = static_cast<int>(30.0 + v / 1.5 + before - 10.0);
    double after = 10.0; // straight seconds after the restart so far
    if (row.outage == 1) {
        const double lead = u(25.0, 45.0), length = u(30.0, 90.0);
        legs.push_back({lead - after, 0, 0, Sky::kOpen, "motorway"});
        if (u(0.0, 1.0) < 0.5) {
            legs.push_back({length, 0, 0, Sky::kTunnel, "tunnel"});
        } else {
            const double bend = u(10.0, 20.0), lateral = u(0.15, 1.2) * (u(0.0, 1.0) < 0.5 ? -1.0 : 1.0);
            legs.push_back({0.5 * (length - bend), 0, 0, Sky::kTunnel, "tunnel"});
            legs.push_back({bend, 0, lateral / v * kR2D, Sky::kTunnel, "tunnel"});
            legs.push_back({0.5 * (length - bend), 0, 0, Sky::kTunnel, "tunnel"});
        }
        after = lead + length;
    } else if (row.outage == 2) {
        const double lead = u(25.0, 45.0), slow = 6.0;
        legs.push_back({lead - after, 0, 0, Sky::kOpen, "motorway"});
        legs.push_back({(v - slow) / 2.0, -2.0, 0, Sky::kOpen, "motorway"});
        legs.push_back({10, 0, 0, Sky::kIndoor, "car park"});
        legs.push_back({15, 0, (u(0.0, 1.0) < 0.5 ? -1.0 : 1.0) * 6.0, Sky::kIndoor, "car park"});
        legs.push_back({3, -2.0, 0, Sky::kIndoor, "car park"});
        legs.push_back({u(10.0, 30.0), 0, 0, Sky::kIndoor, "car park"});
        legs.push_back({3, 2.0, 0, Sky::kIndoor, "car park"});
        legs.push_back({10, 0, 0, Sky::kOpen, "motorway"});
        legs.push_back({(v - slow) / 1.5, 1.5, 0, Sky::kOpen, "motorway"});
        double t = 0.0;
        for (const Leg &l : legs) t += l.seconds;
        after = t - *at;
    }
    // the first curve far ahead
    const double first = std::max(after + 20.0, u(60.0, 100.0));
    legs.push_back({first - after, 0, 0, Sky::kOpen, "motorway"});
    const double lateral = u(0.3, 1.2) * (u(0.0, 1.0) < 0.5 ? -1.0 : 1.0);
    legs.push_back({u(10.0, 30.0), 0, lateral / v * kR2D, Sky::kOpen, "motorway"});
    legs.push_back({150, 0, 0, Sky::kOpen, "motorway"});
    return legs;
}

TEST(TownDriveRestart, WithNothingStoredOnAStraightMotorwayFusionResumesWithinAMinuteWhateverTheMounting) {
    const int seeds = SeedCount();
    const int first = std::getenv("NAV_FIRST_SEED") ? std::atoi(std::getenv("NAV_FIRST_SEED")) : 0;
    const double after = 180.0;
    for (int seed = first; seed < first + seeds; ++seed)
        for (size_t r = 0; r < sizeof(kStraightRows) / sizeof(kStraightRows[0]); ++r) {
            const StraightRow &row = kStraightRows[r];
            std::mt19937 rng(9100u + 13u * static_cast<uint32_t>(seed) + static_cast<uint32_t>(r));
            auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
            const double v = u(20.0, 38.0);
            // the mounting's yaw: a few degrees, a cradle across the car, or
            // anywhere, in turn over seeds and rows
            const int kind = (seed + static_cast<int>(r)) % 3;
            const double yaw = kind == 0   ? u(-15.0, 15.0)
                               : kind == 1 ? (u(0.0, 1.0) < 0.5 ? -1.0 : 1.0) * u(60.0, 120.0)
                                           : u(-180.0, 180.0);
            int at = 0;
            const std::vector<towndrive::Leg> legs = StraightMotorway(row, rng, v, &at);
            const uint32_t gnssSeed = 9300u + static_cast<uint32_t>(seed);
            DriveRun ref(Sensor{}, false, 1e9, legs, gnssSeed);
            ref.feedFrom = at - 30;
            ref.restartAt = at;
            ref.Go();
            if (HasFatalFailure()) return;
            // three minutes of satellites: the seconds of a tunnel or a car
            // park are added to the judged stretch
            int end = at + static_cast<int>(after);
            for (const Epoch &e : ref.epochs)
                if (e.k >= at && e.k < at + after && e.sats < 4) ++end;
            std::vector<double> refErr;
            for (const Epoch &e : ref.epochs)
                if (e.k >= at && e.k < end && e.sats >= 4) refErr.push_back(e.err);
            for (const SensorCase &c : kSensorCases) {
                Sensor s = towndrive::SeededSensor(9500u + static_cast<uint32_t>(seed), c.odometer, c.vibration);
                s.mountDeg[2] = yaw;
                DriveRun run(s, true, 1e9, legs, gnssSeed);
                run.feedFrom = at - 30;
                run.restartAt = at;
                run.Go();
                if (HasFatalFailure()) return;
                int back = -1, n = 0, honest = 0, fused = 0;
                double worst = 0.0;
                std::vector<double> err;
                for (const Epoch &e : run.epochs) {
                    if (e.k < at || e.k >= end) continue;
                    if (e.fused && back < 0) back = e.k - at;
                    fused += e.fused;
                    ++n;
                    if (e.err <= 3.0 * e.reported + 5.0) ++honest;
                    else worst = std::max(worst, e.err - 3.0 * e.reported - 5.0);
                    if (e.sats >= 4) err.push_back(e.err);
                }
                char what[160];
                std::snprintf(what, sizeof(what), "seed %d, %s, %.0f m/s, yaw %.0f deg, restart at %d s, %s", seed,
                              row.name, v, yaw, at, c.name);
                const double p95 = P95(err), refP95 = P95(refErr);
                std::printf("  %-84s fused after %3d s (%3d fused s), honest %d/%d (worst %.1f m over), p95 %.2f m "
                            "(GNSS only %.2f m)\n",
                            what, back, fused, honest, n, worst, p95, refP95);
                EXPECT_GE(back, 0) << what;
                EXPECT_LE(back, 60) << what;
                EXPECT_GE(honest, 0.99 * n) << what;
                EXPECT_LE(p95, 1.2 * refP95) << what;
            }
        }
}

// A restart without stored records on a straight road at 20 m/s with an
// odometer and a quiet sensor: steady driving gives roll and pitch within
// three seconds (no standstill averages behind them), a straight
// acceleration soon after the yaw, and navigation starts.  Its biases come
// from the standstill averages, which are empty: before, the accelerometer
// bias became gravity itself (9.8 m/s2 along the vertical), and in four of
// six seeds the divergence check restarted the filter a second after
// navigation started (fusion lost again until the next alignment).
TEST(TownDriveRestart, RollAndPitchFromSteadyDrivingStartWithoutAGravityBias) {
    using towndrive::Sky;
    std::vector<towndrive::Leg> legs;
    legs.push_back({30, 0, 0, Sky::kOpen, "start", false});
    legs.push_back({20, 0, 0, Sky::kOpen, "start"});
    legs.push_back({10, 2.0, 0, Sky::kOpen, "open"});
    legs.push_back({70, 0, 0, Sky::kOpen, "open"});
    legs.push_back({6, 1.5, 0, Sky::kOpen, "open"});
    legs.push_back({120, 0, 0, Sky::kOpen, "open"});
    const int at = 120;
    const int seeds = SeedCount();
    for (int seed = 0; seed < seeds; ++seed) {
        Sensor s = towndrive::SeededSensor(4700u + static_cast<uint32_t>(seed), true, false);
        DriveRun r(s, true, 1e9, legs, 4800u + static_cast<uint32_t>(seed), towndrive::OpenTown());
        r.restartAt = at;
        float bias[3] = {0, 0, 0};
        bool started = false;
        r.afterTenHz = [&](int, int, const uint8_t *) {
            if (!started && A6DOF_nav_filt.state == A6DOF_NF_STATE_NAVIGATING && r.k > at) {
                started = true;
                std::memcpy(bias, A6DOF_nav_filt.accelBias, sizeof(bias));
            }
        };
        r.Go();
        if (HasFatalFailure()) return;
        double worst = 0.0;
        int fused = 0, dishonest = 0;
        for (const Epoch &e : r.epochs)
            if (e.k > at && e.fused) {
                ++fused;
                worst = std::max(worst, e.err);
                if (e.err > 3.0 * e.reported + 5.0) ++dishonest;
            }
        std::printf("  seed %d: accelerometer bias at the start %.2f %.2f %.2f m/s2, fused seconds %d, worst %.1f m, "
                    "dishonest %d\n",
                    seed, bias[0], bias[1], bias[2], fused, worst, dishonest);
        EXPECT_TRUE(started) << seed;
        EXPECT_LT(std::sqrt(bias[0] * bias[0] + bias[1] * bias[1] + bias[2] * bias[2]), 0.5) << seed;
        EXPECT_GT(fused, 100) << seed;
        EXPECT_LT(worst, 10.0) << seed;
        EXPECT_EQ(dishonest, 0) << seed;
    }
}

// Stop and go in town with an odometer: after the open road that aligns
// the sensor, a stop of 2 to 40 s every 100 m, each take-off at 1.5 to
// 3.5 m/s2 to 7 to 13 m/s and a braking at 1.5 to 3 m/s2, all drawn per
// seed.  The 1 Hz cycle decides a standstill from the last second's
// samples; before, the engine kept saying the car stood (its stationary
// word, reported in message 4) through the 10 Hz samples of a take-off
// while their odometer counted: over 20 seeds 1 to 11 take-offs of 15 per
// run held for up to a second, at up to 3.3 m/s.  Now the first sample
// whose odometer counts ends the standstill.
std::vector<towndrive::Leg> StopAndGoRoute(uint32_t seed, int stops) {
    using towndrive::Sky;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<towndrive::Leg> r = towndrive::OpenRoadLegs(20);
    r.push_back({4, -3.0, 0, Sky::kOpen, "open"});
    for (int i = 0; i < stops; ++i) {
        const double stop = 2.0 + 38.0 * u(rng);
        const double v = 7.0 + 6.0 * u(rng), a = 1.5 + 2.0 * u(rng), b = 1.5 + 1.5 * u(rng);
        const double cruise = std::max(0.0, (100.0 - 0.5 * v * v / a - 0.5 * v * v / b) / v);
        r.push_back({stop, 0, 0, Sky::kCanyon, "stop"});
        r.push_back({v / a, a, 0, Sky::kCanyon, "town"});
        r.push_back({cruise, 0, 0, Sky::kCanyon, "town"});
        r.push_back({v / b, -b, 0, Sky::kCanyon, "town"});
    }
    r.push_back({20, 0, 0, Sky::kCanyon, "stop"});
    return r;
}

TEST(TownDriveStopAndGo, NoTakeOffHeldWhileTheOdometerCounts) {
    const int seeds = SeedCount();
    for (int seed = 0; seed < seeds; ++seed)
        for (bool vibration : {true, false}) {
            Sensor s;
            s.vibration = vibration;
            s.seed = 6100u + static_cast<uint32_t>(seed);
            const uint32_t routeSeed = 6300u + static_cast<uint32_t>(seed);
            DriveRun r(s, true, 1e9, StopAndGoRoute(routeSeed, 15), 6500u + static_cast<uint32_t>(seed),
                       towndrive::OpenTown());
            int heldSamples = 0, takeOffs = 0, streak = 0, longest = 0;
            double top = 0.0;
            r.afterTenHz = [&](int k, int j, const uint8_t *sample) {
                const int16_t odo = Field<int16_t>(sample, 20);
                if (odo == 0) return;
                if (A6DOF_nav_filt.state == A6DOF_NF_STATE_NAVIGATING && A6DOF_nav_filt.stationary == 1) {
                    ++heldSamples;
                    if (streak++ == 0) ++takeOffs;
                    longest = std::max(longest, streak);
                    double la, lo, v;
                    r.drive.Truth(r.drive.Tow0() + (k - 1) + 0.1 * (j + 1), &la, &lo, &v);
                    top = std::max(top, v);
                } else {
                    streak = 0;
                }
            };
            r.Go();
            if (HasFatalFailure()) return;
            char what[96];
            std::snprintf(what, sizeof(what), "stop and go, %s, seed %d", vibration ? "vibration" : "quiet", seed);
            const Verdict v = Judge(r.epochs, nullptr, r.drive.MaxSpeed());
            ExpectSound(v, what, r.drive.MaxSpeed(), false);
            int fused = 0;
            for (const Epoch &e : r.epochs) fused += e.fused ? 1 : 0;
            std::printf("  %-44s take-offs held %d (%d samples, at most %d in a row, up to %.1f m/s), fused %d of %zu seconds\n",
                        what, takeOffs, heldSamples, longest, top, fused, r.epochs.size());
            EXPECT_GT(fused, static_cast<int>(r.epochs.size()) / 2) << what;
            EXPECT_EQ(takeOffs, 0) << what;
        }
}

// Ten seconds of full-scale readings on every axis of the inertial sensor
// in town (the start second and each axis's sign drawn per seed), with six
// to eight satellites in view, with odometer on even seeds and without on
// odd ones; three seeds by default.  Held readings show no spread, and before, ten seconds of them
// counted as frozen data and restarted the filter: fusion then waited for a
// new alignment while the output fell back to the library's smoothed fix,
// which coasted through the next braking at the old speed (27 m off while
// the library's own fix with six satellites was 4 m off).  Seconds with
// readings at full scale no longer count as frozen data; their widened
// errors let the satellites hold the fix.
TEST(TownDriveSensorFaults, TenSaturatedSecondsInTownDoNotOutweighTheSatellites) {
    const int seeds = std::max(3, SeedCount());
    for (int seed = 0; seed < seeds; ++seed) {
        std::mt19937 rng(7100u + static_cast<uint32_t>(seed));
        // TownRoute: the town's four blocks of 77 s start at 186 s
        const int from = std::uniform_int_distribution<int>(190, 480)(rng);
        int16_t value[6];
        for (int16_t &v : value) v = std::uniform_int_distribution<int>(0, 1)(rng) ? 32767 : -32767;
        {
            const bool odometer = seed % 2 == 0;
            Sensor s;
            s.odometer = odometer;
            s.seed = 7300u + static_cast<uint32_t>(seed);
            DriveRun r(s, true, from + 90.0, towndrive::TownRoute(), 7500u + static_cast<uint32_t>(seed));
            r.tamper = [&](int k, int, uint8_t *sample) {
                if (k >= from && k < from + 10) std::memcpy(sample + 8, value, sizeof(value));
            };
            r.Go();
            if (HasFatalFailure()) return;
            char what[96];
            std::snprintf(what, sizeof(what), "full scale from %d s, %s, seed %d", from, odometer ? "odometer" : "no odometer",
                          seed);
            const Verdict v = Judge(r.epochs, nullptr, r.drive.MaxSpeed());
            ExpectSound(v, what, r.drive.MaxSpeed(), false);
            int fusedAfter = 0;
            for (const Epoch &e : r.epochs)
                if (e.k >= from + 10 && e.fused) ++fusedAfter;
            std::printf("  %-44s fused in %d of the seconds after\n", what, fusedAfter);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sensors, TownDriveTest,
                         ::testing::Values(Case{"odometer, vibration", true, true, 1.2, 0.99, 20.0},
                                           Case{"odometer, quiet", true, false, 1.2, 0.99, 20.0},
                                           Case{"no odometer, vibration", false, true, 1.2, 0.99, 100.0},
                                           Case{"no odometer, quiet", false, false, 1.2, 0.99, 40.0}));

} // namespace

namespace {

// An outage without odometer that begins a second or two after navigation
// started, with an attitude and biases the filter barely knows yet.  The
// reference speed of the outage follows the clear accelerations the sensor
// shows; before, the filter's own corrections to an accelerometer bias it
// barely knew (pulling the speed towards the reference) showed as such an
// acceleration, the reference followed, and the next correction went
// further: a car park driven at 3 m/s ran to 200-330 m/s, the fix
// kilometres off with a few hundred metres reported.  Rows: a restart
// without stored records on the town route (its alignment ends with the
// braking a second before the car park), a cold start whose first drive is
// short before a car park, and a filter restarted before the town route's
// car park by samples that stop or readings that freeze; the event's time
// drawn per seed, both sensor cases without odometer.  Every second after
// the event honest, the speed in the car park within 1.2x what the car
// drove in it and the 5 s before, plus 2 m/s.  Over seeds 200-239, before:
// 44, 9, 40 and 46 of 80 runs per row ran away and were dishonest; now
// none (at most 10.2 m/s).
struct OutageStartRow {
    const char *name;
    // the legs of a seed, the second of the event and the run's setup
    std::function<std::vector<towndrive::Leg>(std::mt19937 &rng, int *at)> legs;
    std::function<void(DriveRun &r, int at)> setup;
};

std::vector<towndrive::Leg> ShortDriveIntoACarPark(std::mt19937 &rng, int *at) {
    using towndrive::Sky;
    std::vector<towndrive::Leg> legs;
    legs.push_back({30, 0, 0, Sky::kOpen, "start", false});
    legs.push_back({20, 0, 0, Sky::kOpen, "start"});
    const double accel = std::uniform_real_distribution<double>(1.5, 2.5)(rng);
    legs.push_back({4, accel, 0, Sky::kOpen, "open"});
    legs.push_back({static_cast<double>(std::uniform_int_distribution<int>(3, 20)(rng)), 0, 0, Sky::kOpen, "open"});
    legs.push_back({static_cast<double>(std::uniform_int_distribution<int>(2, 3)(rng)), -accel, 0, Sky::kOpen, "open"});
    const double turn = std::uniform_real_distribution<double>(12.0, 20.0)(rng);
    legs.push_back({60, 0, std::uniform_int_distribution<int>(0, 1)(rng) ? turn : -turn, Sky::kIndoor, "car park"});
    legs.push_back({20, 0, 0, Sky::kIndoor, "car park"});
    legs.push_back({30, 0, 0, Sky::kOpen, "after car park"});
    *at = 0;
    return legs;
}

// the town route is fed from the open road after the town, before its tunnel
constexpr int kTownFeedFrom = 500;

const OutageStartRow kOutageStartRows[] = {
    {"restart without stored records",
     [](std::mt19937 &rng, int *at) {
         *at = std::uniform_int_distribution<int>(540, 650)(rng);
         return towndrive::TownRoute();
     },
     [](DriveRun &r, int at) {
         r.feedFrom = kTownFeedFrom;
         r.restartAt = at;
     }},
    {"cold start, short drive", ShortDriveIntoACarPark, [](DriveRun &, int) {}},
    {"samples stop, filter restarts",
     [](std::mt19937 &rng, int *at) {
         *at = std::uniform_int_distribution<int>(540, 640)(rng);
         return towndrive::TownRoute();
     },
     [](DriveRun &r, int at) {
         r.feedFrom = kTownFeedFrom;
         r.stopFrom = at;
         r.stopTo = at + 12;
     }},
    {"readings freeze, filter restarts",
     [](std::mt19937 &rng, int *at) {
         *at = std::uniform_int_distribution<int>(540, 640)(rng);
         return towndrive::TownRoute();
     },
     [](DriveRun &r, int at) {
         r.feedFrom = kTownFeedFrom;
         // every sample of 12 s repeats the rates and forces of the first
         auto frozen = std::make_shared<std::array<uint8_t, 12>>();
         r.tamper = [at, frozen](int k, int j, uint8_t *sample) {
             if (k == at && j == 0) std::memcpy(frozen->data(), sample + 8, 12);
             if (k >= at && k < at + 12) std::memcpy(sample + 8, frozen->data(), 12);
         };
     }},
};

TEST(TownDriveOutage, AnOutageRightAfterNavigationStartsKeepsAPlausibleSpeed) {
    const int seeds = std::max(2, SeedCount());
    const int first = std::getenv("NAV_FIRST_SEED") ? std::atoi(std::getenv("NAV_FIRST_SEED")) : 0;
    for (int seed = first; seed < first + seeds; ++seed)
        for (const OutageStartRow &row : kOutageStartRows) {
            std::mt19937 rng(9100u + 13u * static_cast<uint32_t>(seed));
            int at = 0;
            std::vector<towndrive::Leg> legs = row.legs(rng, &at);
            // the first car park and the drive to 30 s after it
            double t = 0.0, park = -1.0, parkEnd = -1.0;
            for (const towndrive::Leg &l : legs) {
                if (std::string(l.zone) == "car park") {
                    if (park < 0.0) park = t;
                    parkEnd = t + l.seconds;
                } else if (parkEnd > 0.0) {
                    break;
                }
                t += l.seconds;
            }
            ASSERT_GT(park, at) << row.name;
            for (const SensorCase &c : kSensorCases) {
                if (c.odometer) continue;
                const Sensor s = towndrive::SeededSensor(9300u + static_cast<uint32_t>(seed), false, c.vibration);
                DriveRun r(s, true, parkEnd + 30.0, legs, 9500u + static_cast<uint32_t>(seed));
                row.setup(r, at);
                r.Go();
                if (HasFatalFailure()) return;
                // the highest true speed from 5 s before the car park to its end
                double top = 0.0;
                for (double u = park - 5.0; u <= parkEnd; u += 0.5) {
                    double la, lo, v;
                    r.drive.Truth(r.drive.Tow0() + u, &la, &lo, &v);
                    top = std::max(top, v);
                }
                int n = 0, dishonest = 0, fusedAtPark = 0;
                double fast = 0.0, worst = 0.0, worstReported = 0.0;
                for (const Epoch &e : r.epochs) {
                    if (e.k < at) continue;
                    ++n;
                    if (e.err > 3.0 * e.reported + 5.0) ++dishonest;
                    if (e.err > worst) {
                        worst = e.err;
                        worstReported = e.reported;
                    }
                    if (e.zone == "car park") fast = std::max(fast, e.fusedSpeed);
                    if (e.k == static_cast<int>(park) && e.fused) fusedAtPark = 1;
                }
                char what[160];
                std::snprintf(what, sizeof(what), "seed %d, %s at %d s, car park at %.0f s, %s", seed, row.name, at,
                              park, c.name);
                std::printf("  %-76s fused at the car park %d, speed in it up to %.1f m/s (true %.1f), dishonest %d/%d "
                            "(worst %.0f m, reported %.0f m)\n",
                            what, fusedAtPark, fast, top, dishonest, n, worst, worstReported);
                EXPECT_EQ(dishonest, 0) << what;
                EXPECT_LE(fast, 1.2 * top + 2.0) << what;
            }
        }
}

} // namespace

namespace {

// The first fix, or the first fix after a restart, a few seconds before an
// outage.  A least-squares fix that permits the Kalman filter's start but is
// followed by a second without measurements falls back to no navigation; the
// state kept the last fix's validated flag, velocity and uncertainty while
// nothing propagated its position, so a start two seconds before the town
// route's tunnel reported 0.9 m for 90 s while the fix stood still and the
// car drove 1.1 km.  A restart with stored records in the outage flagged its
// fixes, but their error stayed the stored position's (141 m) while the car
// drove on, up to 1.1 km off: no fix of the run widened it, and the 10 Hz
// output took the state's error rather than the output's.  An engine started
// in the tunnel and restarted in it stored the library's default position as
// a position 6,553 km off: no fix came in the 60 s after the tunnel, the
// output 5,420 km off.  Rows: the plug-in's feed begins, or the engine is
// restarted with or without the records it stored, in the seconds before an
// outage (the town route's tunnel or car park, the tunnel route, the tunnel
// of a motorway itinerary drawn per seed) or in the town route's tunnel
// (after a fix, or after a start in the tunnel), the second drawn per seed,
// each with and without the inertial sensor; every fix reported from the
// start to 20 s after the outage (flagged ones too) is honest, and at most 10
// after the outage are flagged.  Over seeds 1000-1099, before: 898 of 1800
// runs dishonest (one motorway tunnel 12.4 km off with 1 m reported); now
// none, and at most 4 flagged fixes after the outage.
struct OutageAfterStartRow {
    const char *name;
    towndrive::Itinerary (*drive)(uint32_t seed);
    const char *outage; // the zone of the outage
    bool restart;       // a restart (zdr_shutdown, zdr_init) instead of the feed's start
    bool stored;        // the platform keeps and hands back the records the engine stores
    // the restart comes this many seconds into the outage (drawn between
    // the two; 0: 1 to 4 s before it)
    int into[2] = {0, 0};
};

towndrive::Itinerary RouteItinerary(std::vector<towndrive::Leg> legs) {
    towndrive::Itinerary it;
    it.legs = std::move(legs);
    return it;
}
towndrive::Itinerary TownItinerary(uint32_t) { return RouteItinerary(towndrive::TownRoute()); }
towndrive::Itinerary TunnelItinerary(uint32_t) { return RouteItinerary(towndrive::TunnelRoute()); }

const OutageAfterStartRow kOutageAfterStartRows[] = {
    {"feed begins before the tunnel", TownItinerary, "tunnel", false, false},
    {"feed begins before the car park", TownItinerary, "car park", false, false},
    {"feed begins before the tunnel route's tunnel", TunnelItinerary, "tunnel", false, false},
    {"feed begins before the motorway's tunnel", towndrive::MotorwayItinerary, "tunnel", false, false},
    {"restart without stored records before the tunnel", TownItinerary, "tunnel", true, false},
    {"restart with stored records before the tunnel", TownItinerary, "tunnel", true, true},
    {"restart with stored records in the tunnel", TownItinerary, "tunnel", true, true, {1, 25}},
    {"restart without stored records in the tunnel", TownItinerary, "tunnel", true, false, {1, 25}},
    // fed from 1 to 30 s into the tunnel: the engine had no position yet
    {"restart with stored records after a start in the tunnel", TownItinerary, "tunnel", true, true, {31, 60}},
};

TEST(TownDriveOutage, AFirstFixJustBeforeAnOutageKeepsTheReportedErrorHonest) {
    const int seeds = std::max(2, SeedCount());
    const int first = std::getenv("NAV_FIRST_SEED") ? std::atoi(std::getenv("NAV_FIRST_SEED")) : 0;
    int runs = 0, failed = 0;
    for (int seed = first; seed < first + seeds; ++seed)
        for (const OutageAfterStartRow &row : kOutageAfterStartRows) {
            const towndrive::Itinerary it = row.drive(7900u + static_cast<uint32_t>(seed));
            double t = 0.0, from = -1.0, to = -1.0;
            for (const towndrive::Leg &l : it.legs) {
                if (std::string(l.zone) == row.outage) {
                    if (from < 0.0) from = t;
                    to = t + l.seconds;
                } else if (to > 0.0) {
                    break;
                }
                t += l.seconds;
            }
            ASSERT_GT(from, 40.0) << row.name;
            // the drive ends 20 s after the outage
            std::vector<towndrive::Leg> legs;
            t = 0.0;
            for (const towndrive::Leg &l : it.legs) {
                if (t >= to + 20.0) break;
                legs.push_back(l);
                legs.back().seconds = std::min(l.seconds, to + 20.0 - t);
                t += l.seconds;
            }
            std::mt19937 rng(7300u + 17u * static_cast<uint32_t>(seed));
            // the first second fed, or of the restart
            const int at = static_cast<int>(from) + (row.into[0] > 0
                                                         ? std::uniform_int_distribution<int>(row.into[0], row.into[1])(rng)
                                                         : -std::uniform_int_distribution<int>(1, 4)(rng));
            const uint32_t gnssSeed = 7500u + static_cast<uint32_t>(seed);
            const bool odometer = std::uniform_int_distribution<int>(0, 1)(rng) != 0;
            const bool vibration = std::uniform_int_distribution<int>(0, 1)(rng) != 0;
            for (const bool sensors : {false, true}) {
                const Sensor s = towndrive::SeededSensor(7700u + static_cast<uint32_t>(seed), odometer, vibration);
                DriveRun r(s, sensors, to + 20.0, legs, gnssSeed, it.streets, it.rollPeriod);
                r.keepFlagged = true;
                if (row.restart) {
                    // fed 30 s before the restart: the engine had a fix
                    r.feedFrom = at - 30;
                    r.restartAt = at;
                    r.persistNvm = row.stored;
                } else {
                    r.feedFrom = at;
                }
                r.Go();
                if (HasFatalFailure()) return;
                int n = 0, dishonest = 0, flaggedAfter = 0;
                double worst = 0.0, worstRep = 0.0;
                for (const Epoch &e : r.epochs) {
                    if (e.k < at) continue;
                    ++n;
                    if (e.flagged && e.k >= to) ++flaggedAfter;
                    if (e.err > 3.0 * e.reported + 5.0) ++dishonest;
                    if (e.err - 3.0 * e.reported > worst - 3.0 * worstRep) {
                        worst = e.err;
                        worstRep = e.reported;
                    }
                }
                char what[200];
                std::snprintf(what, sizeof(what), "seed %d, %s at %d s (outage %.0f-%.0f s), %s", seed, row.name, at, from,
                              to, sensors ? (odometer ? "sensors, odometer" : "sensors, no odometer") : "GNSS only");
                std::printf("  %-110s fixes %d dishonest %d (worst %.0f m, reported %.0f m), flagged after the outage %d\n",
                            what, n, dishonest, worst, worstRep, flaggedAfter);
                ++runs;
                if (dishonest) ++failed;
                EXPECT_GT(n, static_cast<int>(to - at) - 5) << what;
                EXPECT_EQ(dishonest, 0) << what;
                EXPECT_LE(flaggedAfter, 10) << what;
            }
        }
    std::printf("  %d of %d runs dishonest\n", failed, runs);
}

// While the fusion engine's 10 Hz output runs, the 1 Hz cycle reports a fix
// of its own only in a second whose fusion update moved the position by more
// than 10 m (the satellites back after a tunnel): the corrected fix goes out
// at once, stamped as the second's last 10 Hz fix, rather than standing off
// until the next 10 Hz sample.  Every other second the 1 Hz cycle reports
// nothing.
struct FixSource {
    int k;
    bool oneHz;       // reported from inside zdr_do1HzNav
    uint32_t ms;      // time of week, ms
    double lat, lon;  // rad
};
std::vector<FixSource> g_fixSources;
bool g_inOneHz = false;

TEST(TownDriveTenHzFeed, TheOneHzCycleReportsOnlyACorrectionOfMoreThanTenMetres) {
    // three minutes in a tunnel without odometer: the first fixes after it
    // correct the fused position by more than 10 m
    DriveRun r(towndrive::SeededSensor(1, false, false), true, 1e9, towndrive::LongTunnelRoute(180));
    g_fixSources.clear();
    r.cb.reportFix = [](const zdr_gnssNavData_t *f, const void *companion) {
        DriveRun::ReportFix(f, companion);
        const uint8_t *p = reinterpret_cast<const uint8_t *>(f);
        g_fixSources.push_back({g_run->k, g_inOneHz, Field<uint32_t>(p, 12), Field<int32_t>(p, 60) * 1e-7 / kR2D,
                                Field<int32_t>(p, 64) * 1e-7 / kR2D});
    };
    // the 1 Hz cycle raises marker 8 before the epoch and ends with
    // navCycleEnd; the fusion engine's 10 Hz output marks nothing
    r.pcb.markEvent = [](int32_t code) {
        if (code == 8) g_inOneHz = true;
    };
    r.pcb.navCycleEnd = [](int32_t) { g_inOneHz = false; };
    r.Go();
    if (HasFatalFailure()) return;
    int corrections = 0;
    for (size_t i = 1; i < g_fixSources.size(); ++i) {
        const FixSource &a = g_fixSources[i - 1], &b = g_fixSources[i];
        // a 1 Hz report right after a 10 Hz report of the same second
        if (!b.oneHz || a.oneHz || a.k != b.k) continue;
        ++corrections;
        SCOPED_TRACE(b.k);
        EXPECT_EQ(b.ms, a.ms);
        const double moved = std::hypot((b.lat - a.lat) * 6366000.0, (b.lon - a.lon) * 6390000.0 * std::cos(a.lat));
        EXPECT_GT(moved, 10.0);
        double la, lo;
        r.drive.Truth(b.ms * 1e-3 - r.drive.ClockBias(r.drive.Tow0() + b.k), &la, &lo, nullptr);
        const double before = std::hypot((a.lat - la) * 6366000.0, (a.lon - lo) * 6390000.0 * std::cos(la));
        const double after = std::hypot((b.lat - la) * 6366000.0, (b.lon - lo) * 6390000.0 * std::cos(la));
        EXPECT_LT(after, before);
    }
    EXPECT_GE(corrections, 1);
    int tenHzSeconds = 0;
    for (size_t i = 0; i < g_fixSources.size(); ++i)
        if (!g_fixSources[i].oneHz && (i == 0 || g_fixSources[i - 1].k != g_fixSources[i].k)) ++tenHzSeconds;
    EXPECT_GT(tenHzSeconds, 300);
}

} // namespace
