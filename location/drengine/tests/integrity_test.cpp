// Integrity of the GNSS part: non-finite inputs at the interface and inside
// the filter, the start-up contract, differential corrections in the
// least-squares fix, the geoid table against a published grid, the
// standalone fix's windows and residual refusal, and the altitude bounds of
// the solution check.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include "location/drengine/api/zdr_api.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/tests/sim/plugin_harness.h"

namespace {

using navsim::Fault;
using navsim::Plugin;
using navsim::Simulator;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

double IntegrityDist(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double StateError(const Simulator &sim, int k) {
    double truth[3];
    sim.TruthAt(sim.TrueTime(k), truth, nullptr);
    return IntegrityDist(NL_GetWorkingNavState()->ecef, truth);
}

// ---------------------------------------------------------------------------
// Non-finite inputs

uint8_t g_poisonedSv = 0;
int32_t PoisonedSvState(uint8_t id, double tow, zdr_svState_t *out) {
    if (!Plugin::current || !Plugin::current->sim->SvState(id, tow, out)) return 0;
    if (id == g_poisonedSv) out->clockBias = kNaN;
    return 1;
}

TEST(NonFiniteInputs, NaNAtTheInterfaceNeverReachesTheSolution) {
    navsim::Config cfg;
    cfg.maxChannels = 10;
    Simulator sim(cfg);
    Plugin plugin(&sim);
    plugin.cb.getSvState = PoisonedSvState;
    g_poisonedSv = 0;
    ASSERT_EQ(plugin.Init(), 1);
    for (int k = 0; k < 20; ++k) ASSERT_EQ(plugin.Step(k), 1);
    ASSERT_EQ(NL_GetWorkingNavState()->navMode, 5);
    // each kind of corruption for a stretch of epochs
    for (int k = 20; k < 50; ++k) {
        zdr_systemTime_t t;
        const uint32_t n = sim.Epoch(k, &t, plugin.meas);
        ASSERT_GE(n, 8u);
        const int kind = (k - 20) / 10;
        if (kind == 0) plugin.meas[0].pseudorange = kNaN;
        if (kind == 1) plugin.meas[1].doppler = kInf;
        g_poisonedSv = kind == 2 ? plugin.meas[2].svId : 0;
        ASSERT_EQ(zdr_setSystemTime(&t), 1);
        ASSERT_EQ(zdr_transferGnssMsmt(n, plugin.meas), 1);
        if (kind == 0) {
            EXPECT_EQ(NL_GetNavChan()[0].svId, 0) << "a NaN record leaves its channel empty";
        }
        if (kind == 1) {
            EXPECT_EQ(NL_GetNavChan()[1].svId, 0);
        }
        ASSERT_EQ(zdr_do1HzNav(), 1);
        if (kind == 2) {
            EXPECT_EQ(NL_GetSVStates()[2].valid, 0) << "a NaN satellite state is not stored";
            EXPECT_EQ(NL_GetNavChan()[2].usedInPR, 0);
        }
        const NL_NavState_t *st = NL_GetWorkingNavState();
        EXPECT_TRUE(std::isfinite(st->ecef[0]) && std::isfinite(st->clockBias)) << "epoch " << k;
        EXPECT_LT(StateError(sim, k), 20.0) << "epoch " << k;
        EXPECT_GT(std::fabs(st->lla[0]), 0.5) << "no fix at latitude 0";
    }
    g_poisonedSv = 0;
    for (int k = 50; k < 55; ++k) ASSERT_EQ(plugin.Step(k), 1);
    EXPECT_EQ(NL_GetWorkingNavState()->navMode, 5);
    EXPECT_LT(StateError(sim, 54), 15.0);
}

// A time record marked valid whose time of week is not finite or lies
// outside the week (negative, one week or more, the largest doubles): its
// time is not taken, as for a record without a valid time, and every fix
// keeps the week and the time of week of the measurements.  Before, a NaN
// left the solution NaN and the engine without a fix for good; a time out of
// the week stamped the fixes a week off.  The last row is the edge of the
// week that is still a time of week.
TEST(TimeOfWeekRange, OutOfRangeTimeOfWeekInAValidTimeRecordIsNotTaken) {
    const struct Row {
        double tow;
        bool taken;
    } rows[] = {
        {kNaN, false},
        {kInf, false},
        {-kInf, false},
        {-1e-3, false},
        {-1.0, false},
        {-604800.0, false},
        {604800.0, false},
        {604800.0 + 1e-6, false},
        {605800.0, false},
        {1e15, false},
        {std::numeric_limits<double>::max(), false},
        {std::numeric_limits<double>::lowest(), false},
        {std::nextafter(604800.0, 0.0), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tow);
        navsim::Config cfg;
        cfg.maxChannels = 10;
        Simulator sim(cfg);
        Plugin plugin(&sim);
        ASSERT_EQ(plugin.Init(), 1);
        for (int k = 0; k < 20; ++k) ASSERT_EQ(plugin.Step(k), 1);
        for (int k = 20; k < 30; ++k) {
            zdr_systemTime_t t;
            const uint32_t n = sim.Epoch(k, &t, plugin.meas);
            const uint16_t week = t.week;
            const double tow = t.tow;
            if (k < 25) {
                t.valid = 1;
                t.tow = row.tow;
            }
            ASSERT_EQ(zdr_setSystemTime(&t), 1);
            const bep_swTime_t *sw = bep_GetSWTimePtr();
            if (k < 25 && row.taken) {
                EXPECT_EQ(sw->tow, row.tow) << "epoch " << k;
                continue; // a time of week the week holds is taken as given
            }
            EXPECT_TRUE(sw->tow >= 0.0 && sw->tow < 604800.0) << "epoch " << k << ": " << sw->tow;
            EXPECT_EQ(sw->week, week) << "epoch " << k;
            ASSERT_EQ(zdr_transferGnssMsmt(n, plugin.meas), 1);
            const int before = plugin.fixReports;
            ASSERT_EQ(zdr_do1HzNav(), 1);
            const NL_NavState_t *st = NL_GetWorkingNavState();
            ASSERT_TRUE(std::isfinite(st->ecef[0]) && std::isfinite(st->clockBias)) << "epoch " << k;
            ASSERT_GT(plugin.fixReports, before) << "epoch " << k;
            zdr_gnssNavData_t fix;
            std::memcpy(&fix, plugin.lastFix, sizeof(fix));
            if (k < 25) {
                // the time the engine counts in its place is not reported as known
                EXPECT_EQ(fix.validity, 1u) << "epoch " << k;
                continue;
            }
            EXPECT_EQ(fix.validity, 0u) << "epoch " << k;
            EXPECT_EQ(fix.week, week) << "epoch " << k;
            EXPECT_NEAR(fix.towMs * 1e-3, tow, 1.0) << "epoch " << k;
            EXPECT_LT(StateError(sim, k), 20.0) << "epoch " << k;
        }
        EXPECT_EQ(NL_GetWorkingNavState()->navMode, 5);
    }
}

TEST(NonFiniteInputs, UdUpdateRefusesNonFiniteInnovationOrVariance) {
    struct Case {
        float innov, r;
    } cases[] = {{static_cast<float>(kNaN), 1.0f}, {static_cast<float>(kInf), 1.0f},
                 {1.0f, static_cast<float>(kNaN)}, {1.0f, static_cast<float>(kInf)}, {1.0f, 0.0f}};
    for (const Case &c : cases) {
        float ud[10] = {4, 0, 4, 0, 0, 4, 0, 0, 0, 4};
        float x[4] = {1, 2, 3, 4};
        const float h[4] = {0.5f, 0.5f, 0.7071f, 1.0f};
        float before[10], xb[4];
        std::memcpy(before, ud, sizeof(ud));
        std::memcpy(xb, x, sizeof(x));
        EXPECT_EQ(NL_UDMeas(4, ud, c.innov, h, x, c.r, -1.0f, nullptr, nullptr, nullptr), 0) << c.innov << " " << c.r;
        EXPECT_EQ(std::memcmp(ud, before, sizeof(ud)), 0);
        EXPECT_EQ(std::memcmp(x, xb, sizeof(x)), 0);
    }
    // a finite measurement is still taken
    float ud[10] = {4, 0, 4, 0, 0, 4, 0, 0, 0, 4};
    float x[4] = {0, 0, 0, 0};
    const float h[4] = {1, 0, 0, 0};
    EXPECT_EQ(NL_UDMeas(4, ud, 2.0f, h, x, 4.0f, -1.0f, nullptr, nullptr, nullptr), 1);
    EXPECT_NEAR(x[0], 1.0f, 1e-6);
}

TEST(NonFiniteInputs, RangeLimitWindowRefusesNaNAndTheBounds) {
    struct Case {
        double pr, dr;
        bool kept;
    } cases[] = {
        {2.2e7, 10.0, true}, {kNaN, 10.0, false}, {kInf, 10.0, false},  {-kInf, 10.0, false},
        {1.0e8, 10.0, false}, {9.99e7, 10.0, true}, {-3.0e7, 10.0, false}, {2.2e7, kNaN, false},
    };
    zdr_svState_t sv[32] = {};
    for (const Case &c : cases) {
        NL_NavChan_t ch[32] = {};
        ch[0].svId = 5;
        ch[0].status = 0xBF;
        ch[0].prInUse = 1;
        ch[0].dopplerValid = 1;
        ch[0].pseudorange = c.pr;
        ch[0].doppler = c.dr;
        NL_Meas_ZR_by_Limit(ch, sv);
        EXPECT_EQ(ch[0].prInUse != 0, c.kept) << c.pr << " " << c.dr;
        EXPECT_EQ((ch[0].rejection & 0x0002) != 0, !c.kept);
    }
}

TEST(NonFiniteInputs, SatelliteStateTimeWindowRefusesNaN) {
    NL_NavChan_t ch[32] = {};
    zdr_svState_t sv[32] = {};
    ch[0].svId = sv[0].svId = 7;
    sv[0].pos[0] = 2.0e7;
    const int16_t list[1] = {0};
    for (double ref : {kNaN, -2.0, 604802.0}) {
        NL_SatPVT_t out[32] = {};
        sv[0].time = ref;
        NL_Get_SatPVT(2300, 1000.0, 1, list, out, sv, ch);
        EXPECT_EQ(out[0].pos[0], 0.0) << ref;
    }
    NL_SatPVT_t out[32] = {};
    sv[0].time = 1000.0;
    NL_Get_SatPVT(2300, kNaN, 1, list, out, sv, ch);
    EXPECT_EQ(out[0].pos[0], 0.0);
    NL_Get_SatPVT(2300, 1000.0, 1, list, out, sv, ch);
    EXPECT_EQ(out[0].pos[0], 2.0e7);
}

// ---------------------------------------------------------------------------
// Start-up contract

TEST(StartUp, EveryCallbackTheEngineCallsIsRequired) {
    navsim::Config cfg;
    Simulator sim(cfg);
    Plugin plugin(&sim);
    zdr_shutdown();
    EXPECT_EQ(zdr_getVersionInfo(), 3) << "no message table before start";
    const int engineSlots = 8, platformSlots = 7;
    for (int s = 0; s < engineSlots + platformSlots; ++s) {
        zdr_callbacks_t cb = plugin.cb;
        zdr_platfcallbacks_t pcb = plugin.pcb;
        if (s < engineSlots) {
            void **slots = reinterpret_cast<void **>(&cb);
            slots[s] = nullptr;
        } else {
            void **slots = reinterpret_cast<void **>(&pcb);
            slots[s - engineSlots] = nullptr;
        }
        EXPECT_EQ(zdr_init(&cb, &pcb), 0) << "slot " << s;
        EXPECT_EQ(zdr_do1HzNav(), 3);
    }
    ASSERT_EQ(plugin.Init(), 1);
    EXPECT_EQ(zdr_getVersionInfo(), 1);
}

TEST(StartUp, SensorBlockSampleCountMustFitTheBlock) {
    navsim::Config cfg;
    Simulator sim(cfg);
    Plugin plugin(&sim);
    ASSERT_EQ(plugin.Init(), 1);
    uint8_t block[312] = {14, 11};
    EXPECT_EQ(zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block)), 1);
    block[1] = 12;
    EXPECT_EQ(zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block)), 2);
    block[1] = 255;
    EXPECT_EQ(zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block)), 2);
}

// ---------------------------------------------------------------------------
// Differential corrections

struct DgpsRun {
    double err0 = 0.0;   // error of the first least-squares fix
    int navMode0 = 0;
    uint8_t code0 = 0;
};

DgpsRun RunWithBiases(bool dgps) {
    navsim::Config cfg;
    cfg.maxChannels = 10;
    cfg.prNoise = 0.3;
    Simulator sim(cfg);
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    sim.Epoch(0, &t, m);
    // satellite-specific range errors a reference station also sees
    // (orbit and clock errors): too small for integrity exclusion, large
    // enough to pull the fix
    const double bias[] = {27.0, -21.0, 13.0, -30.0, 22.0, -10.0, 18.0, -24.0, 9.0, 28.0};
    Simulator run(cfg);
    for (size_t i = 0; i < sim.LastIds().size(); ++i) run.AddFault({Fault::kBias, sim.LastIds()[i], bias[i % 10], 0, 100});
    Plugin plugin(&run);
    plugin.dgps = dgps;
    EXPECT_EQ(plugin.Init(), 1);
    DgpsRun r;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(plugin.Step(k), 1);
        if (NL_GetWorkingNavState()->navMode == 4 && r.navMode0 == 0) {
            r.navMode0 = 4;
            r.err0 = StateError(run, k);
            r.code0 = NL_GetWorkingNavState()->dgpsCode;
        }
    }
    return r;
}

TEST(Differential, CorrectionsReplaceTheModelsInTheLeastSquaresFix) {
    const DgpsRun plain = RunWithBiases(false);
    const DgpsRun diff = RunWithBiases(true);
    ASSERT_EQ(plain.navMode0, 4);
    ASSERT_EQ(diff.navMode0, 4);
    EXPECT_EQ(plain.code0, 0);
    EXPECT_EQ(diff.code0, 1);
    EXPECT_GT(plain.err0, 8.0) << "the biases must pull the uncorrected fix";
    EXPECT_LT(diff.err0, 2.5) << "corrected fix within the noise";
}

// ---------------------------------------------------------------------------
// Geoid table against the EGM96 15-minute grid

class Egm96Grid {
public:
    bool Load(const char *path) {
        std::ifstream f(path, std::ios::binary);
        if (!f) return false;
        unsigned char hdr[40];
        f.read(reinterpret_cast<char *>(hdr), 40);
        lat0_ = BeDouble(hdr);
        lon0_ = BeDouble(hdr + 8);
        dlat_ = BeDouble(hdr + 16);
        dlon_ = BeDouble(hdr + 24);
        rows_ = BeInt(hdr + 32);
        cols_ = BeInt(hdr + 36);
        if (rows_ <= 0 || cols_ <= 0) return false;
        raw_.resize(static_cast<size_t>(rows_) * cols_ * 4);
        f.read(reinterpret_cast<char *>(raw_.data()), static_cast<std::streamsize>(raw_.size()));
        return static_cast<size_t>(f.gcount()) == raw_.size();
    }
    // nearest grid value, degrees
    double At(double latDeg, double lonDeg) const {
        const int r = static_cast<int>(std::lround((latDeg - lat0_) / dlat_));
        double l = std::fmod(lonDeg - lon0_, 360.0);
        if (l < 0) l += 360.0;
        const int c = static_cast<int>(std::lround(l / dlon_)) % cols_;
        const unsigned char *p = raw_.data() + 4 * (static_cast<size_t>(r) * cols_ + c);
        const uint32_t u = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }

private:
    static double BeDouble(const unsigned char *p) {
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    static int BeInt(const unsigned char *p) {
        return static_cast<int>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    }
    double lat0_ = 0, lon0_ = 0, dlat_ = 1, dlon_ = 1;
    int rows_ = 0, cols_ = 0;
    std::vector<unsigned char> raw_;
};

TEST(Geoid, TableFollowsEgm96) {
    Egm96Grid egm;
    ASSERT_TRUE(egm.Load("/usr/share/proj/egm96_15.gtx")) << "the proj-data package provides the grid";
    const double d2r = kPi / 180.0;
    // the nodes: sampled rows within rounding, the format's reference rows
    // (80N, equator, 80S) within a few metres of EGM96
    for (int k = 0; k < 17; ++k) {
        const double lat = 80.0 - 10.0 * k;
        const bool reference = k == 0 || k == 8 || k == 16;
        for (int c = 0; c < 36; ++c) {
            const double lon = 10.0 * c;
            const double v = msl(lat * d2r, lon * d2r);
            EXPECT_NEAR(v, egm.At(lat, lon), reference ? 7.0 : 0.5001) << lat << " " << lon;
        }
    }
    // between the nodes: the smooth blend of a 10-degree grid stays near
    // the real geoid (the old linear fill was up to 70 m off)
    double sumSq = 0.0, worst = 0.0;
    int n = 0;
    for (double lat = -75.0; lat <= 75.0; lat += 2.5)
        for (double lon = 0.0; lon < 360.0; lon += 2.5) {
            const double e = msl(lat * d2r, lon * d2r) - egm.At(lat, lon);
            sumSq += e * e;
            worst = std::fmax(worst, std::fabs(e));
            ++n;
        }
    EXPECT_LT(std::sqrt(sumSq / n), 6.0);
    EXPECT_LT(worst, 40.0);
    EXPECT_FLOAT_EQ(msl(kPi / 2, 0.0), 13.0f);
    EXPECT_FLOAT_EQ(msl(-kPi / 2, 0.0), -30.0f);
}

// ---------------------------------------------------------------------------
// Standalone least-squares entry

constexpr double kOffsetRate = 299792458.0 * 96250.0 / 1575.42e6;

struct StandaloneInput {
    NL_RE_Meas_t meas[32] = {};
    NL_RE_Sat_t sats[32] = {};
    double tow = 0.0;
    uint32_t n = 0;
    std::vector<uint8_t> ids;
};

StandaloneInput MakeStandalone(Simulator &sim, int epoch = 0) {
    StandaloneInput in;
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    in.n = sim.Epoch(epoch, &t, m);
    in.tow = t.tow;
    for (uint32_t i = 0; i < in.n; ++i) {
        in.meas[i].svNum = m[i].svId;
        in.meas[i].flags = 0x2D;
        in.meas[i].quality = m[i].cno[0];
        in.meas[i].rangeRate = static_cast<float>(m[i].doppler + kOffsetRate);
        in.meas[i].pseudorange = m[i].pseudorange;
        zdr_svState_t s;
        sim.SvState(m[i].svId, t.tow, &s);
        for (int a = 0; a < 3; ++a) {
            in.sats[i].pos[a] = s.pos[a];
            in.sats[i].vel[a] = s.vel[a];
        }
        in.sats[i].clockBias = s.clockBias;
        in.sats[i].constellation = 1;
        in.sats[i].svNum = m[i].svId;
        in.ids.push_back(m[i].svId);
    }
    return in;
}

TEST(Standalone, RangeRateWindowAroundTheDefaultOscillatorOffset) {
    navsim::Config cfg;
    cfg.maxChannels = 10;
    Simulator sim(cfg);
    const StandaloneInput base = MakeStandalone(sim);
    struct Case {
        double rate;
        bool used;
    } cases[] = {{kOffsetRate, true},           {kOffsetRate + 9990.0, true}, {kOffsetRate - 9990.0, true},
                 {kOffsetRate + 10010.0, false}, {kOffsetRate - 10010.0, false}, {0.0, false},
                 {kNaN, false}};
    for (const Case &c : cases) {
        StandaloneInput in = base;
        in.meas[0].rangeRate = static_cast<float>(c.rate);
        NL_RE_Result_t r;
        NL_RE_LSQ_Positioning(in.tow, in.tow, in.meas, in.sats, &r, 0);
        const uint32_t bit = 1u << (in.ids[0] - 1);
        EXPECT_EQ((r.usedMask & bit) != 0, c.used) << c.rate;
        EXPECT_EQ(r.status, 0) << c.rate;
    }
}

TEST(Standalone, ExclusionsWithoutRedundancyLeftAreRefused) {
    // biases the outlier search names are removed and the fix stands; two
    // exclusions that leave five satellites (150/-170 m on two of seven
    // once gave a fix 290 m off with status 0) are refused
    // three 500 m biases among eleven once excluded five satellites (four
    // of them good) and gave a fix 844 m off with status 0; the main
    // solution refuses them, and so does this entry now
    struct Case {
        int channels;
        double b1, b2, b3;
        bool refused;
    } cases[] = {{9, 0.0, 0.0, 0.0, false},      {9, 400.0, 0.0, 0.0, false},     {9, 300.0, 280.0, 0.0, false},
                 {9, 100.0, 100.0, 0.0, false},  {7, 400.0, 0.0, 0.0, false},     {7, 150.0, -170.0, 0.0, true},
                 {7, 300.0, 280.0, 0.0, true},   {11, 500.0, 500.0, 500.0, true}, {11, 500.0, -500.0, 500.0, true},
                 {11, 500.0, 500.0, 0.0, false}};
    for (const Case &c : cases) {
        navsim::Config cfg;
        cfg.maxChannels = c.channels;
        if (c.channels > 9) cfg.elevMaskDeg = 0.0; // nine are in view above 10 degrees
        Simulator probe(cfg);
        zdr_systemTime_t t;
        zdr_gnssMsmt_t m[32];
        ASSERT_EQ(probe.Epoch(0, &t, m), static_cast<uint32_t>(c.channels));
        Simulator sim(cfg);
        if (c.b1 != 0.0) sim.AddFault({Fault::kBias, probe.LastIds()[1], c.b1, 0, 1});
        if (c.b2 != 0.0) sim.AddFault({Fault::kBias, probe.LastIds()[6], c.b2, 0, 1});
        if (c.b3 != 0.0) sim.AddFault({Fault::kBias, probe.LastIds()[3], c.b3, 0, 1});
        const StandaloneInput in = MakeStandalone(sim);
        NL_RE_Result_t r;
        NL_RE_LSQ_Positioning(in.tow, in.tow, in.meas, in.sats, &r, 0);
        double truth[3];
        sim.TruthAt(sim.TrueTime(0), truth, nullptr);
        if (c.refused) {
            EXPECT_EQ(r.status, 128) << c.b1 << " " << c.b2 << " err " << IntegrityDist(r.pos, truth);
            EXPECT_EQ(r.flags & 0xC0, 0xC0);
            EXPECT_EQ(r.numPos, 0);
        } else {
            ASSERT_EQ(r.status, 0) << c.channels << " " << c.b1 << " " << c.b2;
            EXPECT_LT(IntegrityDist(r.pos, truth), 10.0);
        }
    }
}

// The satellites a simulator of this configuration has in view at its first
// epoch, in its channel order.
std::vector<uint8_t> IdsAtFirstEpoch(const navsim::Config &cfg) {
    Simulator probe(cfg);
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    const uint32_t n = probe.Epoch(0, &t, m);
    EXPECT_EQ(n, probe.LastIds().size());
    return probe.LastIds();
}

// Steps the plugin over the five epochs after zdr_init and counts its fixes
// (navigation mode 4 or 5), each checked to be within 100 m of the truth;
// `each` looks at the engine after every epoch.
int FixesWithin100m(Plugin &plugin, const Simulator &sim, const std::function<void(int)> &each = nullptr) {
    int fixes = 0;
    for (int k = 0; k < 5; ++k) {
        if (plugin.Step(k) != 1) {
            ADD_FAILURE() << "epoch " << k << " not taken";
            break;
        }
        if (each) each(k);
        const NL_NavState_t *st = NL_GetWorkingNavState();
        if (st->navMode != 4 && st->navMode != 5) continue;
        ++fixes;
        EXPECT_LT(StateError(sim, k), 100.0) << "epoch " << k;
    }
    return fixes;
}

// One satellite among nine whose pseudorange is hundreds of km off from the
// start: the fix it bends is so far off that the subsets linearised about
// it show no consistent rest, so the satellite that fits the others worst is
// left out and the rest solved and checked anew. Before, such a satellite
// kept the engine from any fix for as long as it was in view (100 km on the
// second highest, 1,000 km on any).
TEST(Standalone, OneGrossFaultAmongNineStillGivesAFix) {
    for (const double bias : {1.0e5, -1.0e5, 1.0e6}) {
        for (const int rank : {0, 1, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << "bias " << bias << " on rank " << rank);
            navsim::Config cfg;
            cfg.maxChannels = 10;
            const std::vector<uint8_t> ids = IdsAtFirstEpoch(cfg);
            ASSERT_EQ(ids.size(), 9u);
            Simulator sim(cfg);
            sim.AddFault({Fault::kBias, ids[rank], bias, 0, 1000});
            Plugin plugin(&sim);
            ASSERT_EQ(plugin.Init(), 1);
            EXPECT_GE(FixesWithin100m(plugin, sim), 4);
        }
    }
}

// Channel records whose time tag is not the epoch's, in every epoch from a
// cold start among nine: the epoch is the tag the most channels carry.
// Before, the largest tag was the epoch, so one record an hour (or one
// millisecond) ahead left out the eight good channels and no fix ever came;
// a stale record, behind the others, was already the one left out.
TEST(Standalone, ChannelsWithATimeTagOfTheirOwnAreLeftOut) {
    struct Row {
        const char *what;
        int channels[2];  // channel indices given the odd tag (-1: none)
        uint32_t shift;   // ms added to their tag
    } const rows[] = {
        {"one channel an hour ahead", {0, -1}, 3600000u},
        {"one channel a millisecond ahead", {4, -1}, 1u},
        {"two channels a second ahead", {1, 7}, 1000u},
        {"one channel half a second behind", {3, -1}, 0u - 500u},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        navsim::Config cfg;
        cfg.maxChannels = 10;
        Simulator sim(cfg);
        Plugin plugin(&sim);
        ASSERT_EQ(plugin.Init(), 1);
        int fixes = 0;
        for (int k = 0; k < 15; ++k) {
            zdr_systemTime_t t;
            const uint32_t n = sim.Epoch(k, &t, plugin.meas);
            ASSERT_EQ(n, 9u);
            uint8_t odd[2] = {0, 0};
            for (int j = 0; j < 2; ++j)
                if (row.channels[j] >= 0) {
                    plugin.meas[row.channels[j]].timeTag += row.shift;
                    odd[j] = plugin.meas[row.channels[j]].svId;
                }
            ASSERT_EQ(zdr_setSystemTime(&t), 1);
            ASSERT_EQ(zdr_transferGnssMsmt(n, plugin.meas), 1);
            ASSERT_EQ(zdr_do1HzNav(), 1);
            const NL_NavState_t *st = NL_GetWorkingNavState();
            if (st->navMode != 4 && st->navMode != 5) continue;
            ++fixes;
            EXPECT_LT(StateError(sim, k), 30.0) << "epoch " << k;
            for (int i = 0; i < 32; ++i) {
                const NL_NavChan_t &c = NL_GetNavChan()[i];
                if (c.svId != 0 && (c.svId == odd[0] || c.svId == odd[1])) {
                    EXPECT_EQ(c.usedInPR, 0) << "satellite " << int(c.svId) << " epoch " << k;
                }
            }
        }
        EXPECT_GE(fixes, 12);
    }
}

// Satellite states no satellite can have, handed over for one satellite
// among nine from the first epoch after zdr_init: a clock light-seconds off
// or a position far outside any orbit.  Without a prior position such a
// satellite drove the least-squares iteration away before any consistency
// check could leave it out, and no fix came (a clock 1000 s off or a
// position 1e15 m off, on any satellite); now the channel goes like one with
// an unusable ephemeris and the other eight give the fix.
struct AbsurdState {
    const char *what;
    void (*apply)(zdr_svState_t *);
};
uint8_t g_absurdSv = 0;
void (*g_absurd)(zdr_svState_t *) = nullptr;
int32_t AbsurdSvState(uint8_t id, double tow, zdr_svState_t *out) {
    if (!Plugin::current || !Plugin::current->sim->SvState(id, tow, out)) return 0;
    if (id == g_absurdSv && g_absurd) g_absurd(out);
    return 1;
}

TEST(Standalone, ImpossibleSatelliteStateIsLeftOutAtAColdStart) {
    const AbsurdState cases[] = {
        {"clock +1000 s", [](zdr_svState_t *s) { s->clockBias += 1000.0; }},
        {"clock -1 s", [](zdr_svState_t *s) { s->clockBias -= 1.0; }},
        {"position +1e15 m", [](zdr_svState_t *s) { s->pos[1] += 1.0e15; }},
        {"position at the geocentre", [](zdr_svState_t *s) { s->pos[0] = s->pos[1] = s->pos[2] = 0.0; }},
        {"velocity 1e6 m/s", [](zdr_svState_t *s) { s->vel[2] = 1.0e6; }},
        {"acceleration 1e9 m/s2", [](zdr_svState_t *s) { s->acc[0] = 1.0e9f; }},
    };
    for (const AbsurdState &c : cases) {
        for (const int rank : {0, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << c.what << " on rank " << rank);
            navsim::Config cfg;
            cfg.maxChannels = 9;
            const std::vector<uint8_t> ids = IdsAtFirstEpoch(cfg);
            ASSERT_EQ(ids.size(), 9u);
            Simulator sim(cfg);
            Plugin plugin(&sim);
            plugin.cb.getSvState = AbsurdSvState;
            g_absurdSv = ids[static_cast<size_t>(rank)];
            g_absurd = c.apply;
            ASSERT_EQ(plugin.Init(), 1);
            // The impossible satellite is never used for a pseudorange.
            const auto leftOut = [](int k) {
                for (int i = 0; i < NL_MAX_CHAN; ++i) {
                    if (NL_GetNavChan()[i].svId != g_absurdSv) continue;
                    EXPECT_EQ(NL_GetNavChan()[i].usedInPR, 0) << "epoch " << k;
                }
            };
            EXPECT_GE(FixesWithin100m(plugin, sim, leftOut), 4);
        }
    }
    g_absurdSv = 0;
    g_absurd = nullptr;
}

// Two satellites grossly wrong at once among eight, nine or twelve, from the
// first epoch after zdr_init: pseudoranges 300 or 2,000 km off, or
// ephemerides two hours old, or one of each.  The fix they bend is so far off that leaving out one
// satellite after the other, judged linearised about it, took good ones (two
// biased among nine: two good satellites left out, then no consistent set
// and no fix while they were in view); linearised or not, the troposphere
// and Earth rotation seen from the bent fix kept a clean rest of six from
// passing as consistent.  Six, seven or ten good ones remain, so a fix
// within 100 m must come.
struct TwoGross {
    const char *what;
    double bias[2]; // m, 0 for none
    bool stale[2];
};
uint8_t g_staleSv[2] = {0, 0};
int32_t StaleSvState(uint8_t id, double tow, zdr_svState_t *out) {
    const bool stale = id == g_staleSv[0] || id == g_staleSv[1];
    return Plugin::current && Plugin::current->sim->SvState(id, stale ? tow - 7200.0 : tow, out) ? 1 : 0;
}

TEST(Standalone, TwoGrossFaultsAtAColdStartStillGiveAFix) {
    const TwoGross cases[] = {
        {"two pseudoranges 300 km off", {3.0e5, 3.0e5}, {false, false}},
        {"two pseudoranges 2,000 km off", {2.0e6, 2.0e6}, {false, false}},
        {"two ephemerides two hours old", {0.0, 0.0}, {true, true}},
        {"one of each", {3.0e5, 0.0}, {false, true}},
    };
    for (const TwoGross &c : cases) {
        for (const int channels : {8, 9, 12}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << channels << " in view");
            navsim::Config cfg;
            cfg.maxChannels = channels;
            cfg.multiGnss = channels > 9;
            const std::vector<uint8_t> ids = IdsAtFirstEpoch(cfg);
            ASSERT_EQ(ids.size(), static_cast<size_t>(channels));
            Simulator sim(cfg);
            for (int f = 0; f < 2; ++f) {
                const uint8_t id = ids[static_cast<size_t>(f)];
                g_staleSv[f] = c.stale[f] ? id : 0;
                if (c.bias[f] != 0.0) sim.AddFault({Fault::kBias, id, c.bias[f], 0, 1000});
            }
            Plugin plugin(&sim);
            plugin.cb.getSvState = StaleSvState;
            ASSERT_EQ(plugin.Init(), 1);
            EXPECT_GE(FixesWithin100m(plugin, sim), 4);
        }
    }
    g_staleSv[0] = g_staleSv[1] = 0;
}

// One pseudorange 2,000 km off among seven (or among eight of which one has
// an impossible state) from the first epoch after zdr_init: the double
// search's trials that leave the faulty satellite among five could not
// converge, and that ended the whole fix for want of convergence, every
// epoch.  A trial that cannot converge now gives the search up; the full set
// is solved and the faulty satellite left out.
TEST(Standalone, TrialWithoutConvergenceDoesNotEndTheFix) {
    for (const int channels : {7, 8}) {
        for (const int rank : {0, 1, 2, 3, 4, 5}) {
            SCOPED_TRACE(::testing::Message() << channels << " in view, rank " << rank);
            navsim::Config cfg;
            cfg.maxChannels = channels;
            const std::vector<uint8_t> ids = IdsAtFirstEpoch(cfg);
            ASSERT_EQ(ids.size(), static_cast<size_t>(channels));
            Simulator sim(cfg);
            sim.AddFault({Fault::kBias, ids[static_cast<size_t>(rank)], 2.0e6, 0, 1000});
            Plugin plugin(&sim);
            plugin.cb.getSvState = AbsurdSvState;
            g_absurdSv = channels == 8 ? ids[6] : 0;
            g_absurd = [](zdr_svState_t *s) { s->clockBias += 1000.0; };
            ASSERT_EQ(plugin.Init(), 1);
            EXPECT_GE(FixesWithin100m(plugin, sim), 4);
        }
    }
    g_absurdSv = 0;
    g_absurd = nullptr;
}

// Two biased satellites among nine, each pair by elevation rank, over a
// minute of geometry: the greedy outlier search once took good satellites
// and kept both biased ones (500 m and 685 m on the first and fourth by
// elevation: 11 of 60 fixes 628 m off with status 0). A fix that stands is
// never 100 m off; most are still made.
TEST(Standalone, TwoBiasedSatellitesNeverMoveAValidFix) {
    navsim::Config cfg;
    cfg.maxChannels = 9;
    Simulator probe(cfg);
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    ASSERT_EQ(probe.Epoch(0, &t, m), 9u);
    std::vector<uint8_t> byElev = probe.LastIds();
    std::sort(byElev.begin(), byElev.end(),
              [&](uint8_t a, uint8_t b) { return probe.Elevation(a, t.tow) > probe.Elevation(b, t.tow); });
    const double biases[][2] = {{500.0, 685.0}, {150.0, 120.0}, {80.0, -60.0}, {300.0, -250.0}};
    int made = 0, total = 0;
    for (int pa = 0; pa < 9; ++pa)
    for (int pb = pa + 1; pb < 9; ++pb)
    for (const auto &bb : biases) {
        const std::pair<int, int> p{pa, pb};
        Simulator sim(cfg);
        sim.AddFault({Fault::kBias, byElev[static_cast<size_t>(p.first)], bb[0], 0, 100000});
        sim.AddFault({Fault::kBias, byElev[static_cast<size_t>(p.second)], bb[1], 0, 100000});
        for (int k = 0; k < 60; k += 10) {
            const StandaloneInput in = MakeStandalone(sim, k);
            NL_RE_Result_t r;
            NL_RE_LSQ_Positioning(in.tow, in.tow, in.meas, in.sats, &r, 0);
            double truth[3];
            sim.TruthAt(sim.TrueTime(k), truth, nullptr);
            ++total;
            if (r.status != 0) continue;
            ++made;
            EXPECT_LT(IntegrityDist(r.pos, truth), 100.0) << p.first << "," << p.second << " epoch " << k << " " << bb[0];
            if (bb[0] < 300.0) continue;
            EXPECT_EQ(r.usedMask & (1u << (byElev[static_cast<size_t>(p.first)] - 1)), 0u);
            EXPECT_EQ(r.usedMask & (1u << (byElev[static_cast<size_t>(p.second)] - 1)), 0u);
        }
    }
    EXPECT_GT(made, total / 2) << "the two biased satellites are found and left out";
}

TEST(Standalone, StatusCodesOfThePositionAlgorithm) {
    struct Case {
        const char *name;
        double height;     // m, the receiver's true height
        int32_t threshold; // m
        double pr0;        // pseudorange of slot 0 (0: as measured)
        int32_t status;
    } cases[] = {
        {"clean", 500.0, 0, 0.0, 0},
        {"threshold above the horizontal error", 500.0, 1000, 0.0, 0},
        {"threshold not above the horizontal error", 500.0, 1, 0.0, 0x100000},
        {"altitude -600 m", -600.0, 0, 0.0, 32},
        {"pseudorange of 1e8 m is never used", 500.0, 0, 1.0e8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        navsim::Config cfg;
        cfg.maxChannels = 9;
        cfg.height = c.height;
        Simulator sim(cfg);
        StandaloneInput in = MakeStandalone(sim);
        if (c.pr0 != 0.0) in.meas[0].pseudorange = c.pr0;
        NL_RE_Result_t r;
        NL_RE_LSQ_Positioning(in.tow, in.tow, in.meas, in.sats, &r, c.threshold);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            double truth[3];
            sim.TruthAt(sim.TrueTime(0), truth, nullptr);
            EXPECT_LT(IntegrityDist(r.pos, truth), 10.0);
            EXPECT_EQ(r.numPos, c.pr0 != 0.0 ? 8 : 9);
            EXPECT_EQ((r.usedMask >> (in.ids[0] - 1)) & 1u, c.pr0 != 0.0 ? 0u : 1u);
            EXPECT_GT(r.errH, 0.0f);
            EXPECT_LT(r.hdop, 50.0f);
        } else {
            EXPECT_EQ(r.flags & 0xC0, 0xC0);
            EXPECT_EQ(r.numPos, 0);
            EXPECT_EQ(r.usedMask, 0u);
        }
    }
}

TEST(Standalone, ThreeSatellitesNeedConsistentDopplers) {
    // three satellites: the altitude constraint makes the fix, the Doppler
    // double differences decide whether it is believed; a range rate 200 m/s
    // off on one satellite fails both starts
    struct Case {
        double rateError;
        int32_t status;
    } cases[] = {{0.0, 0}, {200.0, 0x2000}, {-200.0, 0x2000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rateError);
        navsim::Config cfg;
        cfg.maxChannels = 3;
        cfg.height = 0.0;
        Simulator sim(cfg);
        StandaloneInput in = MakeStandalone(sim);
        ASSERT_EQ(in.n, 3u);
        in.meas[1].rangeRate = static_cast<float>(in.meas[1].rangeRate + c.rateError);
        NL_RE_Result_t r;
        NL_RE_LSQ_Positioning(in.tow, in.tow, in.meas, in.sats, &r, 0);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(r.numPos, 3);
            EXPECT_EQ(r.flags & 0x20, 0x20) << "altitude constrained";
        }
    }
}

TEST(Standalone, DopsAndErrorsOfKnownGeometry) {
    // four satellites at the zenith and 90 degrees apart on the horizon of
    // a receiver on the equator at longitude 0 (north = +z, east = +y)
    NL_RE_Work_t w[32] = {};
    const double los[4][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -0.6, -0.8}};
    for (int i = 0; i < 4; ++i) {
        w[i].usedPos = 1;
        for (int a = 0; a < 3; ++a) w[i].los[a] = los[i][a];
    }
    NL_RE_Result_t r{};
    const double rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0}; // rows north, east, down
    std::memcpy(r.rot, rot, sizeof(rot));
    ASSERT_EQ(NL_RE_ComputeDops(&r, w), 1);
    EXPECT_NEAR(r.pdop * r.pdop, r.hdop * r.hdop + r.vdop * r.vdop, 1e-3);
    EXPECT_NEAR(r.gdop * r.gdop, r.pdop * r.pdop + r.tdop * r.tdop, 1e-3);
    // two satellites only: all 50
    w[2].usedPos = w[3].usedPos = 0;
    EXPECT_EQ(NL_RE_ComputeDops(&r, w), 0);
    EXPECT_EQ(r.gdop, 50.0f);
    EXPECT_EQ(r.hdop, 50.0f);
    // errors: a diagonal covariance of 4 m^2 north (z), 9 east (y), 16 up (x)
    const float p[10] = {16, 0, 9, 0, 0, 4, 0, 0, 0, 1};
    r.lat = 0.0;
    r.lon = 0.0;
    NL_RE_Calc_Covariance(2.0, &r, p);
    EXPECT_NEAR(r.errH, 2.0 * std::sqrt(13.0), 1e-4);
    EXPECT_NEAR(r.err3d, 2.0 * std::sqrt(29.0), 1e-4);
    // double differences of range rate + predicted range rate
    w[0].rr = 10.0;
    w[1].rr = 4.0;
    w[2].rr = 7.0;
    w[0].predRR = 1.0;
    const int32_t idx[3] = {0, 1, 2};
    float d[2];
    EXPECT_FLOAT_EQ(NL_RE_Get_Dplr_Double_Diff_Sum_3SV(w, idx, d), 7.0f + 3.0f);
    EXPECT_FLOAT_EQ(d[0], 7.0f);
    EXPECT_FLOAT_EQ(d[1], 3.0f);
}

// ---------------------------------------------------------------------------
// Altitude bounds of the solution check

class AltitudeBounds : public ::testing::Test {
protected:
    void SetUp() override {
        NL_DataInit();
        NL_SetROMDefaultControl(&ctl_);
        NL_Init(&ctl_, nullptr, nullptr, nullptr);
        NL_ClearSavedAidInfo();
    }
    NL_Control_t ctl_{};
};

TEST_F(AltitudeBounds, ByModeSyncCountAndDepressions) {
    struct Case {
        int32_t seedType, numEE, numFull;
        double latDeg, lonDeg, alt;
        bool fails;
    } cases[] = {
        {4, 0, 5, 48.0, 11.0, 12000.0, false}, {4, 0, 5, 48.0, 11.0, 13000.0, true},
        {4, 0, 6, 48.0, 11.0, 50000.0, false}, {4, 0, 6, 48.0, 11.0, 60816.0, true},
        {4, 0, 4, 48.0, 11.0, 9999.0, false},  {4, 0, 4, 48.0, 11.0, 10000.0, true},
        {4, 0, 6, 48.0, 11.0, -499.0, false},  {4, 0, 6, 48.0, 11.0, -500.0, true},
        {6, 0, 6, 31.4, 35.45, -420.0, false}, {6, 0, 6, 33.0, 35.45, -420.0, true},
        {6, 0, 6, 48.0, 11.0, 3999.0, false},  {6, 0, 6, 48.0, 11.0, 4000.0, true},
        {8, 0, 6, 48.0, 11.0, 9999.0, false},  {8, 0, 6, 48.0, 11.0, -501.0, true},
        {6, 0, 6, 11.6, 42.4, -399.0, false},  {6, 0, 6, 11.6, 42.4, -401.0, true},
    };
    for (const Case &c : cases) {
        NL_NavState_t st{};
        st.lla[0] = c.latDeg * kPi / 180.0;
        st.lla[1] = c.lonDeg * kPi / 180.0;
        NL_AidInfo_t seed{};
        seed.type = c.seedType;
        int32_t status = 0;
        NL_Check_Alt_For_Error(&st, c.numEE, c.numFull, &ctl_, c.alt, &seed, &status);
        EXPECT_EQ(status == 0x0020, c.fails) << c.seedType << " F=" << c.numFull << " " << c.latDeg << " " << c.alt;
    }
}

TEST_F(AltitudeBounds, ExternalAltitudeFarFromTheResult) {
    NL_AidInfo_t saved{};
    saved.alt = 300.0f;
    saved.altUnc = 100.0f;
    NL_SetSavedAidInfo(&saved);
    struct Case {
        uint8_t flags;
        double alt;
        bool fails;
    } cases[] = {{2, 1299.0, false}, {2, 1301.0, true}, {2, -701.0, true}, {0, 1301.0, false}};
    for (const Case &c : cases) {
        NL_NavState_t st{};
        st.lla[0] = 0.8;
        st.extAidFlags = c.flags;
        NL_AidInfo_t seed{};
        seed.type = 6;
        int32_t status = 0;
        NL_Check_Alt_For_Error(&st, 0, 6, &ctl_, c.alt, &seed, &status);
        EXPECT_EQ(status == 0x0020, c.fails) << int(c.flags) << " " << c.alt;
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Coasting through an outage and reacquiring with a displaced filter

struct CoastLog {
    int navMode = 0, subMode = 0;
    double err = 0.0;
};

std::vector<CoastLog> RunCoast(double displacement) {
    navsim::Config cfg;
    cfg.maxChannels = 10;
    cfg.velNorth = 20.0;
    cfg.velEast = 5.0;
    Simulator sim(cfg);
    sim.AddFault({Fault::kOutage, 0, 0.0, 40, 100});
    Plugin plugin(&sim);
    EXPECT_EQ(plugin.Init(), 1);
    std::vector<CoastLog> log;
    for (int k = 0; k < 130; ++k) {
        EXPECT_EQ(plugin.Step(k), 1);
        NL_NavState_t *st = NL_GetWorkingNavState();
        if (k == 99 && displacement != 0.0) {
            // the propagated position drifted away during the outage
            for (NL_NavState_t *s : {st, NL_GetLastNavState()}) {
                for (int a = 0; a < 3; ++a) s->ecef[a] += displacement * s->rot[1][a]; // east
                NL_StateFromEcef(s);
            }
        }
        log.push_back({st->navMode, st->subMode, StateError(sim, k)});

    }
    return log;
}

TEST(CoastAndReacquire, SixtySecondOutageThenADisplacedFilter) {
    const std::vector<CoastLog> clean = RunCoast(0.0);
    const std::vector<CoastLog> moved = RunCoast(400.0);
    // coasting on the propagation through the outage (sub-mode 4), back to
    // full updates on reacquisition; a position 400 m off after the coast
    // is pulled back within the first epochs
    for (int k = 45; k < 100; ++k) EXPECT_EQ(clean[k].subMode, 4) << k;
    EXPECT_LT(clean[39].err, 15.0);
    EXPECT_GT(moved[99].err, 350.0);
    for (int k = 100; k < 130; ++k) {
        EXPECT_EQ(clean[k].subMode, 0) << k;
        EXPECT_EQ(moved[k].navMode, 5) << k;
        EXPECT_LT(clean[k].err, 15.0) << k;
        EXPECT_LT(moved[k].err, k < 102 ? 60.0 : 15.0) << k;
    }
}

// Satellite geometry for the snapshot cross-check: eight lines of sight and
// residuals that a given ECEF displacement produces.
struct CrossCheck {
    NL_NavChan_t ch[32] = {};
    NL_NavState_t st{};
    double dNed[3] = {};
    void Build(int channels, const double dEcef[3]) {
        LU_Geo_E2NDCM(0.84, 0.2, st.rot);
        const double az[8] = {0, 45, 100, 150, 200, 250, 300, 340}, el[8] = {80, 30, 45, 20, 60, 35, 15, 50};
        for (int i = 0; i < channels; ++i) {
            const double a = az[i] * kPi / 180, e = el[i] * kPi / 180;
            const double ned[3] = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), -std::sin(e)};
            for (int r = 0; r < 3; ++r)
                ch[i].los[r] = st.rot[0][r] * ned[0] + st.rot[1][r] * ned[1] + st.rot[2][r] * ned[2];
            ch[i].selectedForNav = 1;
            ch[i].weight = 1.0f;
            ch[i].prResidual = -(ch[i].los[0] * dEcef[0] + ch[i].los[1] * dEcef[1] + ch[i].los[2] * dEcef[2]) + 3.0;
        }
        for (int r = 0; r < 3; ++r)
            dNed[r] = st.rot[r][0] * dEcef[0] + st.rot[r][1] * dEcef[1] + st.rot[r][2] * dEcef[2];
    }
};

TEST(CoastAndReacquire, SnapshotCrossCheckMarksADisagreeingFilter) {
    struct Case {
        float coastDist, coastTime;
        int channels, navMode, used;
        double kfShare; // share of the displacement the filter corrected
        int flagged;
        uint8_t permitted;
    } cases[] = {
        {1200, 60, 8, 5, 8, 1.0, 0, 1},  // filter agrees
        {1200, 60, 8, 5, 8, 0.8, 0, 1},  // 20 % off: within 30 %
        {1200, 60, 8, 5, 8, 0.5, 1, 1},  // 50 % off: least squares
        {1200, 60, 8, 5, 3, 0.0, 1, 0},  // few satellites: permission withdrawn
        {900, 60, 8, 5, 8, 0.0, 0, 1},   // coasted less than 1 km
        {1200, 130, 8, 5, 8, 0.0, 0, 1}, // slower than 10 m/s on average
        {1200, 60, 4, 5, 8, 0.0, 0, 1},  // fewer than five rows
        {1200, 60, 8, 0, 8, 0.0, 0, 1},  // no navigation
    };
    const double d[3] = {150.0, -220.0, 90.0};
    for (const Case &c : cases) {
        CrossCheck cc;
        cc.Build(c.channels, d);
        cc.st.navMode = c.navMode;
        cc.st.numSvUsed = static_cast<uint8_t>(c.used);
        cc.st.kfStartPermitted = 1;
        cc.st.coastTime = c.coastTime;
        NL_Context_Get_Ptr()->coastDistance = c.coastDist;
        float x[8] = {};
        for (int r = 0; r < 3; ++r) x[2 + r] = static_cast<float>(c.kfShare * cc.dNed[r]);
        EXPECT_EQ(NL_KF_Pos_APosteri_Integrity_Detection(cc.ch, &cc.st, x), c.flagged) << c.coastDist << " " << c.kfShare;
        EXPECT_EQ(cc.st.navMode, c.flagged ? 4 : c.navMode);
        EXPECT_EQ(cc.st.kfStartPermitted, c.permitted);
    }
    NL_Context_Get_Ptr()->coastDistance = 0.0f;
}

TEST(ClockAlignment, BiasToTheSmallestStrongResidual) {
    NL_NavChan_t ch[32] = {};
    NL_NavState_t st{};
    struct Row {
        uint8_t inUse;
        float cno;
        double resid;
    } rows[] = {{1, 40, 12.0}, {1, 35, 7.5}, {1, 19, -50.0}, {0, 45, -80.0}, {1, 21, 9.0}};
    for (int i = 0; i < 5; ++i) {
        ch[i].prInUse = rows[i].inUse;
        ch[i].cno = rows[i].cno;
        ch[i].prResidual = rows[i].resid;
    }
    NL_Adjust_Clock_Bias_w_Min(ch, &st);
    EXPECT_FLOAT_EQ(st.biasAdj, 7.5f);
    EXPECT_NEAR(st.clockBias, 7.5 / 299792458.0, 1e-18);
    EXPECT_DOUBLE_EQ(ch[0].prResidual, 4.5);
    EXPECT_FLOAT_EQ(ch[0].prResBeforeAdj, 12.0f);
    EXPECT_DOUBLE_EQ(ch[2].prResidual, -57.5) << "weak channels are shifted too";
    EXPECT_DOUBLE_EQ(ch[3].prResidual, -80.0) << "channels not in use are untouched";
    // nothing strong enough: no change
    NL_NavChan_t weak[32] = {};
    weak[0].prInUse = 1;
    weak[0].cno = 20.0f;
    weak[0].prResidual = 3.0;
    NL_NavState_t st2{};
    NL_Adjust_Clock_Bias_w_Min(weak, &st2);
    EXPECT_EQ(st2.clockBias, 0.0);
    EXPECT_DOUBLE_EQ(weak[0].prResidual, 3.0);
}

TEST(KalmanUncertainties, LiteFormLeavesTheStateAlone) {
    NL_FilterInternals_t f{};
    f.nStates = 8;
    // diagonal factors: D at j(j+3)/2
    const float d[8] = {100, 1, 16, 9, 25, 4, 4, 1};
    for (int j = 0; j < 8; ++j) f.ud[j * (j + 3) / 2] = d[j];
    NL_NavChan_t ch[32] = {};
    float var[8], p23 = 0.0f, out[7] = {};
    NL_KF_Update_NavState_Vars_Lite(ch, &f, var, &p23, out);
    EXPECT_FLOAT_EQ(out[3], 70.0f) << "no channel used: horizontal 70 m only";
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    ch[0].usedInPR = 1;
    ch[0].cno = 40.0f;
    ch[0].weight = 25.0f / 36.0f; // sigma 6 m
    NL_KF_Update_NavState_Vars_Lite(ch, &f, var, &p23, out);
    // C/N0 40 -> the sigma of 30 dB-Hz (16 m); k = sqrt(256/36 + 1)
    const double k = std::sqrt(256.0 / 36.0 + 1.0);
    EXPECT_FLOAT_EQ(out[0], 16.0f);
    EXPECT_FLOAT_EQ(out[1], 9.0f);
    EXPECT_NEAR(out[3], k * 5.0, 1e-4);
    EXPECT_NEAR(out[4], k * 5.0, 1e-4);
    EXPECT_NEAR(out[5], k * 5.0 * std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(out[6], 3.0, 1e-6);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Kalman ordering and fixed platform answers

TEST(KalmanOrdering, PowerThenNeighbourRulesThenSettledChannels) {
    struct Sat {
        float cno, cnoStd;
        double elevDeg;
        uint16_t track;
        uint8_t status;
    };
    struct Case {
        const char *what;
        std::vector<Sat> sats;
        std::vector<int16_t> order;
    } cases[] = {
        {"strongest first", {{30, 1, 40, 5000, 0xBF}, {45, 1, 40, 5000, 0xBF}, {38, 1, 40, 5000, 0xBF}}, {1, 2, 0}},
        {"unsteady channel after its steadier neighbour",
         {{44, 14, 40, 5000, 0xBF}, {42, 2, 40, 5000, 0xBF}, {30, 1, 40, 5000, 0xBF}}, {1, 0, 2}},
        {"unsteady but 5 dB stronger stays", {{47, 14, 40, 5000, 0xBF}, {42, 2, 40, 5000, 0xBF}}, {0, 1}},
        {"no deviation known: no move", {{44, 14, 40, 5000, 0xBF}, {42, 0, 40, 5000, 0xBF}}, {0, 1}},
        {"higher satellite at nearly the same level first",
         {{44, 1, 20, 5000, 0xBF}, {41, 1, 45, 5000, 0xBF}}, {1, 0}},
        {"higher but much weaker stays behind", {{48, 1, 20, 5000, 0xBF}, {41, 1, 45, 5000, 0xBF}}, {0, 1}},
        {"short track or missing bits go last",
         {{48, 1, 40, 500, 0xBF}, {45, 1, 40, 5000, 0x3F}, {30, 1, 40, 5000, 0xBF}}, {2, 0, 1}},
    };
    for (const Case &c : cases) {
        NL_NavChan_t ch[32] = {};
        for (size_t i = 0; i < c.sats.size(); ++i) {
            ch[i].selectedForNav = 1;
            ch[i].svId = static_cast<uint8_t>(i + 1);
            ch[i].cno = c.sats[i].cno;
            ch[i].cnoStd = c.sats[i].cnoStd;
            ch[i].sinElev = std::sin(c.sats[i].elevDeg * kPi / 180.0);
            ch[i].trackTime = c.sats[i].track;
            ch[i].status = c.sats[i].status;
        }
        int16_t list[32];
        int32_t n = 0;
        NL_KF_Arrange_Meas_By_CNo(ch, list, &n, 1.0f);
        ASSERT_EQ(n, static_cast<int32_t>(c.order.size())) << c.what;
        for (int32_t k = 0; k < n; ++k) EXPECT_EQ(list[k], c.order[k]) << c.what << " at " << k;
        EXPECT_EQ(list[n], -1);
    }
}

TEST(PlatformGlue, FixedAnswers) {
    const struct {
        const char *name;
        int32_t (*fn)(void);
        int32_t result;
    } answers[] = {
        {"csEnter", csEnter, 0},
        {"GpsStopped", GpsStopped, 0},
        {"HM_IsFusionNavHybridActive", HM_IsFusionNavHybridActive, 0},
        {"MEMS_GetSampleRate", MEMS_GetSampleRate, 0},
        {"MEMS_GetSensData", MEMS_GetSensData, 0},
        {"MI_XoActiveGet", MI_XoActiveGet, 0},
        {"NL_GetIonoNeedsChange", NL_GetIonoNeedsChange, 0},
        {"PwrCtrl_QueryTrickleCycle", PwrCtrl_QueryTrickleCycle, 0},
        {"Timer_GetAcqclkPerSec", Timer_GetAcqclkPerSec, 0},
        {"Timer_GetDefaultClockOffset", Timer_GetDefaultClockOffset, 0},
        {"MI_IsNavUpdateActive", MI_IsNavUpdateActive, 1},
        {"NL_getPosOutputEnabled", NL_getPosOutputEnabled, 1},
        {"MEMS_SetPosition", MEMS_SetPosition, 2},
        {"MEMS_OrientationMsgHandle", MEMS_OrientationMsgHandle, 2},
        {"MEMS_PollModuleParams", MEMS_PollModuleParams, 3},
        {"ctrlData_Retrieve", ctrlData_Retrieve, 4},
        {"ctrlData_Store", ctrlData_Store, 4},
        {"UI_Event", UI_Event, 4},
        {"MEMS_GetReceiverContext", MEMS_GetReceiverContext, 4},
        {"svd_requestSVStates", svd_requestSVStates, 4},
        {"MI_GetDr6DofGnssChanInfo", MI_GetDr6DofGnssChanInfo, -1},
        {"MI_InputCarBusData", MI_InputCarBusData, -1},
    };
    for (const auto &a : answers) EXPECT_EQ(a.fn(), a.result) << a.name;
    EXPECT_EQ(mBdsMeoPrnRangeOk(20), 0);
    EXPECT_EQ(NL_GetDrRamData_atBoot(nullptr), -1);
    // the answers without a result return and change nothing
    csExit();
    MI_Init();
    MEMS_GetCurrentModState();
    MEMS_SetNotificationState();
    NL_Context_Prescan();
    NL_Context__IO_Main();
    log_message("%d", 1);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Least-squares fix, integrity search and velocity on a synthetic sky: each
// satellite is placed by azimuth and elevation around a receiver, its
// pseudorange is the exact range plus a chosen error.

struct SkySat {
    uint8_t id;
    double azDeg, elDeg;
    float cno;
    double prError;  // m
    double drError;  // m/s
    uint8_t svStatus;
};

class Sky {
public:
    explicit Sky(double latDeg = 48.0, double lonDeg = 11.0, double h = 300.0) {
        lla_[0] = latDeg * kPi / 180.0;
        lla_[1] = lonDeg * kPi / 180.0;
        lla_[2] = h;
        LU_Geo_ConvertLTPToECEF(lla_[0], lla_[1], lla_[2], truth_);
        LU_Geo_E2NDCM(lla_[0], lla_[1], rot_);
    }
    // velocity in NED (m/s) and clock drift range rate (m/s)
    void SetMotion(const double vNed[3], double driftRate) {
        for (int r = 0; r < 3; ++r) vEcef_[r] = rot_[0][r] * vNed[0] + rot_[1][r] * vNed[1] + rot_[2][r] * vNed[2];
        drift_ = driftRate;
    }
    void Build(const std::vector<SkySat> &sats, NL_NavChan_t ch[32], zdr_svState_t sv[32], double tow) const {
        std::memset(ch, 0, sizeof(NL_NavChan_t) * 32);
        std::memset(sv, 0, sizeof(zdr_svState_t) * 32);
        for (size_t i = 0; i < sats.size(); ++i) {
            const SkySat &s = sats[i];
            const double a = s.azDeg * kPi / 180.0, e = s.elDeg * kPi / 180.0;
            const double ned[3] = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), -std::sin(e)};
            double los[3];
            for (int r = 0; r < 3; ++r) los[r] = rot_[0][r] * ned[0] + rot_[1][r] * ned[1] + rot_[2][r] * ned[2];
            zdr_svState_t &v = sv[i];
            for (int r = 0; r < 3; ++r) v.pos[r] = truth_[r] + 2.02e7 * los[r];
            v.time = tow;
            v.svId = s.id;
            v.status = s.svStatus;
            v.valid = 1;
            NL_NavChan_t &c = ch[i];
            c.svId = s.id;
            c.cno = s.cno;
            c.status = 0xBF;
            c.prInUse = c.dopplerValid = c.selectedForNav = c.usedInPR = 1;
            c.weight = 25.0f / 25.0f;
            c.lockTime = c.trackTime = 30000;
            c.quality1 = 20;
            // the engine's own geometry (Earth rotation, troposphere) at the
            // truth, so the synthetic data carry exactly the chosen errors
            double l[3], range = 0.0, se = 0.0;
            float tropo = 0.0f;
            NL_SatGeometry(v.pos, v.vel, truth_, lla_[2], rot_[2], l, &range, &se, &tropo);
            c.pseudorange = range + tropo + s.prError;
            for (int r = 0; r < 3; ++r) c.los[r] = l[r];
            c.sinElev = se;
            c.doppler = -(l[0] * vEcef_[0] + l[1] * vEcef_[1] + l[2] * vEcef_[2]) + drift_ + s.drError;
            c.predRangeRate = 0.0;
        }
    }
    void State(NL_NavState_t *st, double tow) const {
        std::memset(st, 0, sizeof(*st));
        std::memcpy(st->ecef, truth_, sizeof(truth_));
        std::memcpy(st->lla, lla_, sizeof(lla_));
        std::memcpy(st->rot, rot_, sizeof(rot_));
        st->tow = tow;
        st->week = 2300;
        st->dt = 1.0f;
        st->navMode = 4;
        st->numSvUsed = 8;
        st->horizUnc = 50000.0f;
    }
    NL_AidInfo_t Seed(double tow, double offset) const {
        NL_AidInfo_t s{};
        s.valid = 1;
        s.type = 4;
        s.week = 2300;
        s.tow = tow;
        for (int r = 0; r < 3; ++r) s.pos[r] = truth_[r] + offset;
        s.posUnc = 1000.0;
        s.timeUnc = 0.001f;
        return s;
    }
    double Error(const double p[3]) const { return IntegrityDist(p, truth_); }
    double vEcef_[3] = {}, drift_ = 0.0;

private:
    double lla_[3], truth_[3], rot_[3][3];
};

const std::vector<SkySat> kEight = {
    {3, 10, 75, 45, 0, 0, 1},  {7, 60, 40, 42, 0, 0, 1},  {9, 120, 25, 38, 0, 0, 1},  {12, 170, 55, 44, 0, 0, 1},
    {15, 220, 20, 36, 0, 0, 1}, {19, 270, 45, 43, 0, 0, 1}, {22, 320, 30, 40, 0, 0, 1}, {25, 355, 15, 34, 0, 0, 1},
};

std::vector<SkySat> Take(size_t n) { return std::vector<SkySat>(kEight.begin(), kEight.begin() + n); }

class LsqTable : public ::testing::Test {
protected:
    void SetUp() override {
        NL_DataInit();
        NL_SetROMDefaultControl(&ctl_);
        NL_Init(&ctl_, nullptr, nullptr, nullptr);
        ctl_ = *NL_GetControlBlock();
    }
    int32_t Solve(const std::vector<SkySat> &sats, NL_AidInfo_t seed, NL_LSQResult_t *res, NL_Control_t ctl) {
        sky_.Build(sats, ch_, sv_, tow_);
        sky_.State(&st_, tow_);
        st_.numFrameSync = static_cast<uint8_t>(sats.size());
        std::memset(res, 0, sizeof(*res));
        seed_ = seed;
        return NL_LSQ_Core(&ctl, &seed_, &st_, ch_, sv_, res);
    }
    NL_Control_t ctl_{};
    Sky sky_;
    const double tow_ = 345600.0;
    NL_NavChan_t ch_[32];
    zdr_svState_t sv_[32];
    NL_NavState_t st_{};
    NL_AidInfo_t seed_{};
};

TEST_F(LsqTable, CountTestsAndSeedRejection) {
    struct Case {
        const char *what;
        std::vector<SkySat> sats;
        int altMode, enable3;
        float timeUnc;
        int32_t status;  // bits expected set
        int32_t absent;  // bits expected clear
    } cases[] = {
        {"eight good", Take(8), 0, 1, 0.001f, 0, 0xFFFF},
        {"two", Take(2), 0, 1, 0.001f, 4, 0},
        {"three, altitude mode 2", Take(3), 2, 1, 0.001f, 4, 0},
        {"three, three-satellite fixes off", Take(3), 0, 0, 0.001f, 4, 0},
        {"three with a GLONASS satellite of status 5", {{3, 10, 75, 45, 0, 0, 1}, {7, 60, 40, 42, 0, 0, 1}, {70, 200, 30, 40, 0, 0, 5}}, 0, 1, 0.001f, 4, 0},
        {"three with a weak GLONASS satellite", {{3, 10, 75, 45, 0, 0, 1}, {7, 60, 40, 42, 0, 0, 1}, {70, 200, 30, 29, 0, 0, 1}}, 0, 1, 0.001f, 4, 0},
        {"three with a good GLONASS satellite", {{3, 10, 75, 45, 0, 0, 1}, {7, 60, 40, 42, 0, 0, 1}, {70, 200, 30, 30, 0, 0, 1}}, 0, 1, 0.001f, 0, 4},
        {"only SBAS-range identifiers", {{150, 10, 75, 45, 0, 0, 1}, {151, 60, 40, 42, 0, 0, 1}, {152, 200, 30, 40, 0, 0, 1}, {153, 300, 50, 40, 0, 0, 1}}, 0, 1, 0.001f, 4, 0},
        {"four with an uncertain time", Take(4), 0, 1, 0.03f, 4, 0},
        {"four with a known time", Take(4), 0, 1, 0.029f, 0, 4},
    };
    for (const Case &c : cases) {
        NL_Control_t ctl = ctl_;
        ctl.altMode = c.altMode;
        ctl.enable3SV = static_cast<uint8_t>(c.enable3);
        NL_AidInfo_t seed = sky_.Seed(tow_, 300.0);
        seed.timeUnc = c.timeUnc;
        NL_LSQResult_t res;
        const int32_t status = Solve(c.sats, seed, &res, ctl);
        EXPECT_EQ(status & c.status, c.status) << c.what << " status " << status;
        EXPECT_EQ(status & c.absent, 0) << c.what << " status " << status;
        if (status == 0) {
            EXPECT_LT(sky_.Error(res.pos), 1.0) << c.what;
        }
    }
}

TEST_F(LsqTable, StrongSatellitesBelowTheHorizonRejectTheSeed) {
    struct Case {
        float cno1, cno2;
        double posUnc;
        int valid;
        bool seedRejected;
    } cases[] = {
        {30, 28, 1000.0, 1, true},    // two strong below -5 degrees
        {30, 25, 1000.0, 1, false},   // one of them not above 25 dB-Hz
        {30, 28, 95000.0, 1, false},  // seed already uncertain
        {30, 28, 1000.0, 0, false},   // no valid seed
    };
    for (const Case &c : cases) {
        std::vector<SkySat> sats = Take(8);
        sats.push_back({28, 90, -8, c.cno1, 0, 0, 1});
        sats.push_back({30, 200, -12, c.cno2, 0, 0, 1});
        NL_AidInfo_t seed = sky_.Seed(tow_, 200.0);
        seed.posUnc = c.posUnc;
        seed.valid = static_cast<uint8_t>(c.valid);
        NL_LSQResult_t res;
        const int32_t status = Solve(sats, seed, &res, ctl_);
        if (c.seedRejected) {
            EXPECT_EQ(status & 1, 1) << c.cno2;
            EXPECT_GE(seed_.posUnc, 3.0e7);
            EXPECT_GE(NL_GetSavedAidInfoPtr()->posUnc, 3.0e7);
            EXPECT_GE(st_.horizUnc, 1.0e7f);
        } else {
            // the low satellites are dropped by the elevation mask instead
            EXPECT_EQ(status & 1, 0) << c.cno2 << " " << c.posUnc << " " << c.valid;
            EXPECT_EQ(ch_[8].prInUse, 0);
        }
    }
}

TEST_F(LsqTable, NoConvergenceWithinTwentyIterations) {
    // pseudoranges tens of thousands of km short that no position and clock
    // explain: the steps never settle and the fix ends with 0x10
    const double pats[][6] = {{-1.5e7, 0, 0, 0, 0, 0}, {-1.9e7, -1.9e7, 0, 0, 0, 0}};
    for (const auto &p : pats) {
        std::vector<SkySat> sats = Take(6);
        for (int i = 0; i < 6; ++i) sats[i].prError = p[i];
        NL_LSQResult_t res;
        const int32_t status = Solve(sats, sky_.Seed(tow_, 0.0), &res, ctl_);
        EXPECT_EQ(status & 0x10, 0x10) << "status " << status;
    }
}

TEST_F(LsqTable, IntegritySearchExcludesSingleAndPairedFaults) {
    struct Case {
        const char *what;
        double b1, b2;  // errors on channels 2 and 5
        int excluded;   // satellites expected out
    } cases[] = {
        {"clean", 0, 0, 0},
        {"one large fault", 400.0, 0, 1},
        {"two faults of opposite sign", 250.0, -300.0, 2},
        {"two faults of the same sign", 300.0, 350.0, 2},
    };
    for (const Case &c : cases) {
        std::vector<SkySat> sats = Take(8);
        sats[2].prError = c.b1;
        sats[5].prError = c.b2;
        NL_LSQResult_t res;
        const int32_t status = Solve(sats, sky_.Seed(tow_, 100.0), &res, ctl_);
        EXPECT_EQ(status & ~0x80, 0) << c.what << " status " << status;
        int out = 0;
        for (int i = 0; i < 8; ++i) out += ch_[i].prInUse ? 0 : 1;
        EXPECT_EQ(out, c.excluded) << c.what;
        if (c.b1 != 0.0) {
            EXPECT_EQ(ch_[2].prInUse, 0) << c.what;
        }
        if (c.b2 != 0.0) {
            EXPECT_EQ(ch_[5].prInUse, 0) << c.what;
        }
        EXPECT_LT(sky_.Error(res.pos), 2.0) << c.what;
    }
}

TEST_F(LsqTable, VelocityOutlierAndSpeedRules) {
    struct Case {
        const char *what;
        size_t n;
        double vEast;
        double badRate;   // Doppler error on channel 1
        int32_t status;
        int velValid;
        int navMode;
        bool outlierDropped;
    } cases[] = {
        {"eight clean", 8, 20.0, 0.0, 0, 1, 4, false},
        {"three rates: vertical held at zero", 3, 20.0, 0.0, 0, 1, 4, false},
        {"outlier among six is removed", 6, 20.0, 25.0, 0, 1, 4, true},
        {"outlier among five invalidates", 5, 20.0, 25.0, 0, 0, 4, false},
        {"1500 m/s", 8, 1500.0, 0.0, 2, 0, 0, false},
    };
    for (const Case &c : cases) {
        const double v[3] = {5.0, c.vEast, c.n == 3 ? 0.0 : 0.5};
        sky_.SetMotion(v, 30.0);
        std::vector<SkySat> sats = Take(c.n);
        sats[1].drError = c.badRate;
        sky_.Build(sats, ch_, sv_, tow_);
        sky_.State(&st_, tow_);
        const int32_t status = NL_LSQ_Est_Vel_Drift(&st_, ch_, sv_);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(st_.velValid, c.velValid) << c.what;
        EXPECT_EQ(st_.navMode, c.navMode) << c.what;
        if (c.navMode == 0) {
            EXPECT_EQ(st_.posMode, 6) << c.what;
        }
        EXPECT_EQ(ch_[1].dopplerValid == 0, c.outlierDropped) << c.what;
        if (c.velValid) {
            EXPECT_NEAR(st_.velNed[0], v[0], 0.05) << c.what;
            EXPECT_NEAR(st_.velNed[1], v[1], 0.05) << c.what;
            if (c.n == 3) {
                EXPECT_NEAR(st_.velNed[2], 0.0, 1e-6) << c.what;
            }
            EXPECT_NEAR(st_.clockDrift * 299792458.0, 30.0, 0.05) << c.what;
        } else if (c.status == 0) {
            EXPECT_EQ(st_.velEcef[0], 0.0) << c.what;
            EXPECT_EQ(st_.numSvUsedVel, 0) << c.what;
        }
    }
}

} // namespace

namespace {

TEST_F(LsqTable, ReportedExclusionsAreDeWeightedThenCleared) {
    std::vector<SkySat> sats = Take(8);
    sats[2].prError = 250.0;
    sats[5].prError = -300.0;
    NL_LSQResult_t res;
    st_.tow = tow_;
    ASSERT_EQ(Solve(sats, sky_.Seed(tow_, 100.0), &res, ctl_) & ~0x80, 0);
    ASSERT_EQ(NL_CheckIfAnyRAIM2Exclusions(), 1);
    const int32_t ids[2] = {sats[2].id, sats[5].id};
    for (int32_t id : ids) {
        float now = 1.0f, later = 1.0f;
        // within 1.1 s of the exclusion: the confidence itself; later its root
        ASSERT_TRUE(NL_DblChRAIM_ApplyMeasWeights(id, st_.tow + 0.5, &now, 0)) << id;
        ASSERT_TRUE(NL_DblChRAIM_ApplyMeasWeights(id, st_.tow + 5.0, &later, 0)) << id;
        EXPECT_GE(now, 1.0f);
        EXPECT_NEAR(later, std::sqrt(now), 1e-5) << id;
    }
    float f = 0.0f;
    EXPECT_FALSE(NL_DblChRAIM_ApplyMeasWeights(sats[0].id, st_.tow, &f, 0)) << "an unreported satellite";
    EXPECT_EQ(f, 1.0f);
    // mode 2 applies once and clears the report
    ASSERT_TRUE(NL_DblChRAIM_ApplyMeasWeights(ids[0], st_.tow, &f, 2));
    EXPECT_FALSE(NL_DblChRAIM_ApplyMeasWeights(ids[0], st_.tow, &f, 2));
}

} // namespace
