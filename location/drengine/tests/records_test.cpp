// Output records: the fix record handed to reportFix against the simulated
// truth, its 10 Hz refresh, the geodetic record's scalings and clamps, the
// navigation init record, the control record applied through the setters,
// and the BeiDou satellite numbering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "location/drengine/api/zdr_api.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/api/zdr_records.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/tests/sim/plugin_harness.h"

namespace {

template <typename T> T At(const uint8_t *p, size_t off) {
    T v;
    std::memcpy(&v, p + off, sizeof(T));
    return v;
}

constexpr double kDeg = 57.29577951308232;

class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        cfg_.maxChannels = 10;
        sim_ = std::make_unique<navsim::Simulator>(cfg_);
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
    }
    void TearDown() override { plugin_.reset(); }
    navsim::Config cfg_;
    std::unique_ptr<navsim::Simulator> sim_;
    std::unique_ptr<navsim::Plugin> plugin_;
};

TEST_F(RecordsTest, FixRecordCarriesTheFixAgainstTruth) {
    ASSERT_EQ(plugin_->Init(), 1);
    const int last = 20;
    for (int k = 0; k <= last; ++k) ASSERT_EQ(plugin_->Step(k), 1);
    ASSERT_EQ(plugin_->fixReports, last);
    const uint8_t *f = plugin_->lastFix;
    double truth[3], tv[3];
    sim_->TruthAt(sim_->TrueTime(last), truth, tv);
    double lat = 0, lon = 0, h = 0;
    ASSERT_EQ(LU_Geo_ConvertECEFToLTP(truth, &lat, &lon, &h), 5);
    const double north = (At<int32_t>(f, 60) * 1e-7 / kDeg - lat) * 6371000.0;
    const double east = (At<int32_t>(f, 64) * 1e-7 / kDeg - lon) * 6371000.0 * std::cos(lat);
    EXPECT_LT(std::hypot(north, east), 10.0);
    EXPECT_NEAR(At<int32_t>(f, 68) / 100.0, h, 20.0);
    EXPECT_EQ(At<uint16_t>(f, 8), cfg_.week);
    EXPECT_NEAR(At<uint32_t>(f, 12) / 1000.0, sim_->TrueTime(last), 1.0);
    EXPECT_LT(At<uint32_t>(f, 16), 1000000u);
    EXPECT_EQ(f[23], 1);
    EXPECT_EQ(f[33], 21);
    // speed over ground and course of the simulated (5, 10) m/s
    EXPECT_NEAR(At<uint16_t>(f, 76), std::hypot(cfg_.velNorth, cfg_.velEast) * 100.0, 50.0);
    EXPECT_NEAR(At<uint16_t>(f, 78), std::atan2(cfg_.velEast, cfg_.velNorth) * kDeg * 100.0, 300.0);
    const uint8_t n = f[107];
    EXPECT_GE(n, 5);
    EXPECT_EQ(__builtin_popcount(At<uint32_t>(f, 108)), n); // GPS-only constellation
    uint32_t mask = 0;
    const NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR && ch[i].svId <= 32) mask |= 1u << (ch[i].svId - 1);
    EXPECT_EQ(At<uint32_t>(f, 108), mask);
    const uint32_t type = At<uint32_t>(f, 4);
    EXPECT_TRUE((type & 7) == 4 || (type & 7) == 6) << type;
    EXPECT_EQ(type & 0x6000u, 0x6000u); // no fusion navigation
    EXPECT_EQ(At<uint32_t>(f, 128) & 0x308u, 0x308u); // bit 8, time known, mode bit 3
    EXPECT_GT(f[104], 0);                              // HDOP x 5
    EXPECT_GT(At<uint32_t>(f, 92), 0u);                // horizontal error
    EXPECT_EQ(At<uint16_t>(f, 24), 2024);              // UTC year of week 2300
}

TEST_F(RecordsTest, TenHzRefreshAdvancesTimeAndPosition) {
    ASSERT_EQ(plugin_->Init(), 1);
    for (int k = 0; k <= 20; ++k) ASSERT_EQ(plugin_->Step(k), 1);
    // the second's sensor time: the last time tag of the sensor block handed
    // over before the time record; the 10 Hz offset counts from it
    uint32_t tag = 3000000000u;
    uint8_t block[312] = {14, 1};
    std::memcpy(block + 4 + 4, &tag, 4);
    ASSERT_EQ(zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block)), 1);
    ASSERT_EQ(plugin_->Step(21), 1);
    const int before = plugin_->fixReports;
    uint8_t sample[28] = {};
    tag += 100;
    std::memcpy(sample + 4, &tag, 4);
    ASSERT_EQ(zdr_do10HzNav(1, reinterpret_cast<const zdr_sample10Hz_t *>(sample)), 1);
    ASSERT_EQ(plugin_->fixReports, before + 1);
    uint8_t first[136];
    std::memcpy(first, plugin_->lastFix, sizeof(first));
    tag += 300;
    std::memcpy(sample + 4, &tag, 4);
    ASSERT_EQ(zdr_do10HzNav(1, reinterpret_cast<const zdr_sample10Hz_t *>(sample)), 1);
    ASSERT_EQ(plugin_->fixReports, before + 2);
    const uint8_t *f = plugin_->lastFix;
    EXPECT_EQ(At<uint32_t>(f, 12) - At<uint32_t>(first, 12), 300u);
    const double lat = At<int32_t>(first, 60) * 1e-7 / kDeg;
    const double dn = (At<int32_t>(f, 60) - At<int32_t>(first, 60)) * 1e-7 / kDeg * 6371000.0;
    const double de = (At<int32_t>(f, 64) - At<int32_t>(first, 64)) * 1e-7 / kDeg * 6371000.0 * std::cos(lat);
    EXPECT_NEAR(std::hypot(dn, de), 0.3 * std::hypot(cfg_.velNorth, cfg_.velEast), 0.6);
    // fields the refresh does not touch keep the 1 Hz values
    EXPECT_EQ(f[107], first[107]);
    EXPECT_EQ(At<uint32_t>(f, 108), At<uint32_t>(first, 108));
}

struct GeodCase {
    const char *name;
    double tow;
    float vn, ve, vd, heading;
    uint16_t week, speed, course;
    uint32_t towMs;
    int16_t climb;
};

TEST_F(RecordsTest, GeodeticRecordScalingsAndClamps) {
    ASSERT_EQ(plugin_->Init(), 1);
    const GeodCase cases[] = {
        {"week wraps", 604799.9996, 0, 0, 0, 10.0f, 2301, 0, 1000, 0, 0},
        {"speed clamped", 1000.0, 700, 0, 0, 90.0f, 2300, 65535, 9000, 1000000, 0},
        {"climb saturated", 1000.0, 0, 0, -400, 0.0f, 2300, 0, 0, 1000000, 32767},
        {"course near 360", 1000.0, 3, 4, 1.5f, 359.996f, 2300, 500, 0, 1000000, -150},
    };
    for (const GeodCase &c : cases) {
        SCOPED_TRACE(c.name);
        NL_NavState_t *st = NL_GetWorkingNavState();
        st->flags = 1;
        st->navMode = 5;
        st->week = 2300;
        st->tow = c.tow;
        st->outVelNed[0] = c.vn;
        st->outVelNed[1] = c.ve;
        st->outVelNed[2] = c.vd;
        st->outHeading = c.heading;
        uint8_t rec[96] = {};
        ASSERT_EQ(MI_GetGeodNavState(rec), 0);
        EXPECT_EQ(At<uint16_t>(rec, 4), c.week);
        EXPECT_EQ(At<uint32_t>(rec, 8), c.towMs);
        EXPECT_EQ(At<uint16_t>(rec, 42), c.speed);
        EXPECT_EQ(At<uint16_t>(rec, 44), c.course);
        EXPECT_EQ(At<int16_t>(rec, 48), c.climb);
        EXPECT_EQ(rec[40], 21);
    }
}

TEST_F(RecordsTest, NoPositionModeBeforeTheLibraryRuns) {
    ASSERT_EQ(plugin_->Init(), 1);
    ASSERT_EQ(zdr_clearRAMData(), 1); // library internals cleared: no position mode
    uint8_t fix[136] = {};
    EXPECT_EQ(zdr_GetGNSSNavData(reinterpret_cast<zdr_gnssNavData_t *>(fix)), -1);
    uint16_t type = 0xFFFF;
    EXPECT_EQ(MI_GetNavMode(&type), -1);
}

uint8_t g_rec3[88];
void ReadStored(int32_t id, int32_t len, void *buf) {
    if (id == 3 && len == 88) std::memcpy(buf, g_rec3, sizeof(g_rec3));
}

TEST_F(RecordsTest, NavInitRecordFromControlStateAndStoredRecord) {
    std::memset(g_rec3, 0, sizeof(g_rec3));
    const double pos[3] = {4164000.0, 855000.0, 4727000.0};
    std::memcpy(g_rec3, pos, sizeof(pos));
    const int32_t driftHz = 1575;
    std::memcpy(g_rec3 + 24, &driftHz, 4);
    const uint32_t tow = 345000;
    std::memcpy(g_rec3 + 28, &tow, 4);
    const uint16_t week = 2299;
    std::memcpy(g_rec3 + 32, &week, 2);
    const float unc = 0.5f;
    std::memcpy(g_rec3 + 40, &unc, 4);
    std::memcpy(g_rec3 + 44, &week, 2);
    const uint16_t herr = 7, verr = 9, half = 0x1234;
    std::memcpy(g_rec3 + 46, &herr, 2);
    std::memcpy(g_rec3 + 48, &tow, 4);
    std::memcpy(g_rec3 + 52, &verr, 2);
    g_rec3[54] = 0xAA;
    g_rec3[55] = 0xBB;
    std::memcpy(g_rec3 + 56, &half, 2);
    for (int i = 0; i < 16; ++i) g_rec3[60 + i] = static_cast<uint8_t>(i + 1);
    const int32_t src[3] = {2, 3, 2}; // time, clock, position source words
    std::memcpy(g_rec3 + 76, src, sizeof(src));
    plugin_->cb.readNvm = ReadStored;
    ASSERT_EQ(plugin_->Init(), 1);
    const uint8_t *r = plugin_->lastNavInit;
    EXPECT_EQ(r[8], 4);                       // degraded mode
    EXPECT_FLOAT_EQ(At<float>(r, 4), 50.0f);  // altitude input
    EXPECT_EQ(At<uint16_t>(r, 28), 50);       // elevation mask
    EXPECT_EQ(At<uint16_t>(r, 30), 8);        // navigation power mask
    EXPECT_EQ(r[40], 1);                      // static navigation
    EXPECT_EQ(At<double>(r, 48), NL_GetWorkingNavState()->ecef[0]); // stored position, height clamped
    EXPECT_NEAR(At<double>(r, 48), pos[0], 2e4);
    EXPECT_EQ(r[72], 2);                      // position source
    EXPECT_EQ(At<double>(r, 80), static_cast<double>(tow));
    EXPECT_EQ(At<uint16_t>(r, 88), week);
    EXPECT_EQ(r[90], 2);                      // time source
    EXPECT_EQ(r[104], 4);                     // clock source word 3: clock-init type 3, reported as 4
    EXPECT_EQ(At<uint32_t>(r, 112), 500001u); // 1 + 0.5 s in microseconds
    EXPECT_EQ(At<uint16_t>(r, 116), week);
    EXPECT_EQ(At<uint32_t>(r, 120), tow);
    EXPECT_EQ(At<uint16_t>(r, 124), herr);
    EXPECT_EQ(At<uint16_t>(r, 126), verr);
    EXPECT_EQ(r[128], 0xAA);
    EXPECT_EQ(r[129], 0xBB);
    EXPECT_EQ(At<uint16_t>(r, 130), half);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[132 + i], i + 1);
}

TEST(ControlRecord, AppliedThroughTheSettersInOrder) {
    NL_Control_t rom;
    NL_SetROMDefaultControl(NL_GetControlBlock());
    std::memcpy(&rom, NL_GetControlBlock(), sizeof(rom));
    NL_Control_t c = rom;
    c.altMode = 1;          // accepted
    c.altSource = 7;        // refused: stays 0
    c.altInput = 123.75f;   // whole metres
    c.elevMask = 1000;      // refused: stays 50
    c.maxSpeed = 6000.0f;   // refused: stays 1500
    c.navPowerMask = 0;     // refused: stays 8
    c.gloPowerMask = 20;    // accepted
    c.staticNav = 9;        // non-zero -> 1
    c.modeBits = 0x7F;      // smoothing, heading modes, DR mode, pinning, filter
    EXPECT_EQ(NL_SetControl(&c), 5);
    const NL_Control_t *b = NL_GetControlBlock();
    EXPECT_EQ(b->altMode, 1);
    EXPECT_EQ(b->altSource, 0);
    EXPECT_FLOAT_EQ(b->altInput, 123.0f);
    EXPECT_EQ(b->elevMask, 50);
    EXPECT_FLOAT_EQ(b->maxSpeed, 1500.0f);
    EXPECT_EQ(b->navPowerMask, 8);
    EXPECT_EQ(b->gloPowerMask, 20);
    EXPECT_EQ(b->staticNav, 1);
    EXPECT_EQ(b->modeBits & 0x7Fu, 0x7Fu);
    c.altInput = 1e30f; // beyond the 32-bit range: clamped, no undefined conversion
    EXPECT_EQ(NL_SetControl(&c), 5);
    EXPECT_GT(NL_GetControlBlock()->altInput, 2.0e9f);
    NL_SetROMDefaultControl(NL_GetControlBlock());
}

struct BdsCase {
    int id, index, ospIndex;
    bool geoIgso, igso;
    uint64_t bdsBit;
};

TEST(SatelliteRecord, TimeAccuracyCodes) {
    const struct {
        double s;
        uint8_t code;
    } cases[] = {{0.0, 0}, {5.1, 0}, {-4e-7, 1}, {5e-7, 1}, {0.005, 2}, {0.01, 2}, {1.0, 3}, {2.0, 3}, {3.0, 4}, {5.0, 4}};
    for (const auto &c : cases) EXPECT_EQ(MI_EncodeGNSStimeAccuracy(c.s), c.code) << c.s;
}

TEST(SatelliteNumbering, BeiDouIndicesAndMasks) {
    const BdsCase cases[] = {
        {150, 0, 10, true, false, 1ull << 32}, {154, 4, 14, true, false, 1ull << 36},
        {155, 5, 0, true, true, 1ull << 0},    {159, 9, 4, true, true, 1ull << 4},
        {38, 10, 5, true, true, 1ull << 5},    {64, 36, 31, true, true, 1ull << 31},
        {37, -1, 0, false, false, 0},          {160, -1, 0, false, false, 0},
    };
    for (const BdsCase &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(svd_bdsConvertPrn2Index(c.id), c.index);
        if (c.index >= 0) {
            EXPECT_EQ(svd_bdsConvertIndex2Prn(c.index), c.id);
        }
        EXPECT_EQ(svd_bdsGetOspVisListIndex(c.id), c.ospIndex);
        EXPECT_EQ(mBdsGeoIgsoPrnRangeOk(c.id) != 0, c.geoIgso);
        EXPECT_EQ(mBdsIgsoPrnRangeOk(c.id) != 0, c.igso);
        EXPECT_EQ(mBdsPrnBitMask(c.id), c.bdsBit);
        EXPECT_EQ(mGnssPrnBitMask(c.id), c.bdsBit);
    }
    EXPECT_EQ(svd_bdsConvertIndex2Prn(37), 0);
    EXPECT_EQ(mGnssPrnBitMask(1), 1ull);
    EXPECT_EQ(mGnssPrnBitMask(32), 1ull << 31);
    EXPECT_EQ(mGnssPrnBitMask(83), 1ull << 13);
    EXPECT_EQ(mGalPrnBitMask(205), 1ull);
    EXPECT_EQ(mGalPrnBitMask(240), 1ull << 35);
    EXPECT_EQ(mGnssPrnBitMask(236), 1ull << 31);
}

} // namespace

namespace {

TEST(SatelliteRecord, UsedListsOfThreeSystemsMatchTheChannels) {
    navsim::Config cfg;
    cfg.multiGnss = true;
    cfg.maxChannels = 32;
    navsim::Simulator sim(cfg);
    navsim::Plugin plugin(&sim);
    ASSERT_EQ(plugin.Init(), 1);
    for (int k = 0; k < 8; ++k) ASSERT_EQ(plugin.Step(k), 1);
    uint32_t gps = 0, bds = 0, bds2 = 0;
    uint64_t gal = 0;
    int used = 0;
    const NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].usedInPR) continue;
        const int id = ch[i].svId;
        ++used;
        if (id <= 32) gps |= 1u << (id - 1);
        else if (id >= 38 && id <= 59) bds |= 1u << (id - 38 + 10);
        else if (id >= 60 && id <= 64) bds2 |= 1u << (id - 60);
        else if (id >= 205 && id <= 240) gal |= 1ull << (id - 205);
        EXPECT_NE(plugin.lastSat.sat[i].state & 0x8000u, 0u) << id;
    }
    ASSERT_GT(used, 8);
    EXPECT_NE(bds | bds2, 0u);
    EXPECT_EQ(plugin.lastSat.gpsUsed, gps);
    EXPECT_EQ(plugin.lastSat.bdsUsed, bds);
    EXPECT_EQ(plugin.lastSat.bdsUsed2, bds2);
    EXPECT_EQ(plugin.lastSat.galUsed, gal);
    EXPECT_EQ(plugin.lastSat.timeAccuracy, 2); // 1 ms uncertainty
}

} // namespace
