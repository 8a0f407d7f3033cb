// Engine interface: start-up refusals, result codes, inputs and cycles,
// the satellite report, stored-record clearing, and the mended faults
// (azimuth unit, position logging, clock-bias conversion, 64-bit products,
// the Doppler scale at high C/N0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "location/drengine/api/zdr_api.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/tests/sim/plugin_harness.h"

extern "C" double NL_Retrieve_toaMeas_ForOneChannel(uint32_t t1, uint32_t t2, int32_t f, int32_t r, uint32_t timeTag);

namespace {

std::vector<std::pair<int, int>> g_writes;
int32_t RecordingWrite(int32_t id, int32_t len, const void *) {
    g_writes.emplace_back(id, len);
    return 1;
}

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        cfg_.maxChannels = 12;
        sim_ = std::make_unique<navsim::Simulator>(cfg_);
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
    }
    void TearDown() override {
        plugin_.reset();
        NL_SetDebugPosLog(0);
    }
    navsim::Config cfg_;
    std::unique_ptr<navsim::Simulator> sim_;
    std::unique_ptr<navsim::Plugin> plugin_;
};

TEST_F(ApiTest, RefusedInitLeavesEngineNotRunning) {
    zdr_shutdown();
    zdr_callbacks_t cb = plugin_->cb;
    cb.enabled = 0;
    EXPECT_EQ(zdr_init(&cb, &plugin_->pcb), 0);
    EXPECT_EQ(zdr_do1HzNav(), 3);
    cb = plugin_->cb;
    cb.reportNavInit = nullptr;
    EXPECT_EQ(zdr_init(&cb, &plugin_->pcb), 0);
    zdr_systemTime_t t{};
    EXPECT_EQ(zdr_setSystemTime(&t), 3);
    EXPECT_EQ(zdr_transferGnssMsmt(0, nullptr), 3);
    uint8_t block[312] = {14};
    EXPECT_EQ(zdr_transfer1HzSensorData(block), 0);
    EXPECT_EQ(zdr_clearNVData(0xFFFF), 3);
    EXPECT_EQ(zdr_clearRAMData(), 3);
    EXPECT_EQ(zdr_shutdown(), 0);
}

TEST_F(ApiTest, InputsAndCodesWhileRunning) {
    ASSERT_EQ(plugin_->Init(), 1);
    uint8_t block[312] = {13};
    EXPECT_EQ(zdr_transfer1HzSensorData(block), 2);
    block[0] = 14;
    EXPECT_EQ(zdr_transfer1HzSensorData(block), 1);
    std::vector<zdr_gnssMsmt_t> many(40);
    for (size_t i = 0; i < many.size(); ++i) many[i].svId = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(zdr_transferGnssMsmt(40, many.data()), 1);
    EXPECT_EQ(NL_GetNavChan()[31].svId, 32);
    EXPECT_EQ(zdr_transferGnssMsmt(0, many.data()), 1);
    for (int i = 0; i < NL_MAX_CHAN; ++i) EXPECT_EQ(NL_GetNavChan()[i].svId, 0);
    uint8_t sample[28] = {};
    EXPECT_EQ(zdr_do10HzNav(2, sample), 0);
    EXPECT_EQ(zdr_do10HzNav(1, sample), 1);
}

TEST_F(ApiTest, NonFiniteTimeIsHandledWithoutUndefinedConversions) {
    ASSERT_EQ(plugin_->Init(), 1);
    zdr_systemTime_t t{};
    t.tow = std::numeric_limits<double>::quiet_NaN();
    t.stampQuality = 1.0f;
    t.stampUs = 123456789ull;
    t.valid = 1;
    t.uncertainty = 0.5f;
    EXPECT_EQ(zdr_setSystemTime(&t), 1);
    t.tow = std::numeric_limits<double>::infinity();
    EXPECT_EQ(zdr_setSystemTime(&t), 1);
    EXPECT_EQ(zdr_transferGnssMsmt(0, nullptr), 1);
    EXPECT_EQ(zdr_do1HzNav(), 1);
}

TEST_F(ApiTest, FirstCycleBuildsSecondReports) {
    ASSERT_EQ(plugin_->Init(), 1);
    ASSERT_EQ(plugin_->Step(0), 1);
    EXPECT_EQ(plugin_->fixReports, 0);
    ASSERT_EQ(plugin_->Step(1), 1);
    EXPECT_EQ(plugin_->fixReports, 1);
}

TEST_F(ApiTest, ClearNvDataMasks) {
    plugin_->cb.writeNvm = RecordingWrite;
    ASSERT_EQ(plugin_->Init(), 1);
    g_writes.clear();
    EXPECT_EQ(zdr_clearNVData(0x4000), 1);
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0], std::make_pair(1, 168));
    g_writes.clear();
    EXPECT_EQ(zdr_clearNVData(0x1234), 0);
    EXPECT_TRUE(g_writes.empty());
    EXPECT_EQ(zdr_clearNVData(0xFFFF), 1);
    ASSERT_EQ(g_writes.size(), 2u);
    EXPECT_EQ(g_writes[1], std::make_pair(3, 88));
}

TEST_F(ApiTest, ClearRamDataStopsTheLibraryUntilRestart) {
    ASSERT_EQ(plugin_->Init(), 1);
    ASSERT_EQ(plugin_->Step(0), 1);
    EXPECT_EQ(zdr_clearRAMData(), 1);
    plugin_->keepLogs = true;
    EXPECT_EQ(plugin_->Step(1), 1);
    bool failed = false;
    for (const std::string &l : plugin_->logs) failed |= l.find("NL: failed NL_Main()") != std::string::npos;
    EXPECT_TRUE(failed);
}

TEST_F(ApiTest, SatelliteReportAzimuthIsInTenthsOfDegrees) {
    ASSERT_EQ(plugin_->Init(), 1);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(plugin_->Step(k), 1);
    const zdr_gnssSatData_t &s = plugin_->lastSat;
    EXPECT_EQ(s.entries, 32);
    double rx[3];
    const double t = sim_->TrueTime(3);
    sim_->TruthAt(t, rx, nullptr);
    const double lat = std::atan2(rx[2], std::hypot(rx[0], rx[1]) * (1.0 - 0.0066943799901413165));
    const double lon = std::atan2(rx[1], rx[0]);
    int checked = 0;
    for (const zdr_gnssSatEntry_t &e : s.sat) {
        if (!e.svId) continue;
        for (const auto &o : sim_->orbits()) {
            if (o.id != e.svId) continue;
            double p[3];
            sim_->SatPosVel(o, t, p, nullptr);
            const double d[3] = {p[0] - rx[0], p[1] - rx[1], p[2] - rx[2]};
            const double n = -std::sin(lat) * std::cos(lon) * d[0] - std::sin(lat) * std::sin(lon) * d[1] + std::cos(lat) * d[2];
            const double east = -std::sin(lon) * d[0] + std::cos(lon) * d[1];
            double az = std::atan2(east, n) * 180.0 / 3.14159265358979323846;
            if (az < 0) az += 360.0;
            double diff = std::fabs(e.azimuth / 10.0 - az);
            diff = std::min(diff, 360.0 - diff);
            EXPECT_LT(diff, 1.01) << "sv " << e.svId;
            const double el = sim_->Elevation(e.svId, t) * 180.0 / 3.14159265358979323846;
            EXPECT_NEAR(e.elevation / 10.0, el, 0.2) << "sv " << e.svId;
            ++checked;
        }
    }
    EXPECT_GE(checked, 6);
    EXPECT_NE(s.gpsUsed, 0u);
}

TEST_F(ApiTest, ExactPositionsAreLoggedOnlyWhenAsked) {
    plugin_->keepLogs = true;
    ASSERT_EQ(plugin_->Init(), 1);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(plugin_->Step(k), 1);
    auto count = [&](const char *tag) {
        int n = 0;
        for (const std::string &l : plugin_->logs) n += l.rfind(tag, 0) == 0;
        return n;
    };
    EXPECT_EQ(count("#!NLG"), 0);
    EXPECT_EQ(count("#!NLH"), 0);
    EXPECT_EQ(count("#!NLI"), 3);
    NL_SetDebugPosLog(1);
    ASSERT_EQ(plugin_->Step(3), 1);
    EXPECT_EQ(count("#!NLG"), 1);
    EXPECT_EQ(count("#!NLH"), 1);
    for (const std::string &l : plugin_->logs) EXPECT_LE(l.size(), 255u);
}

TEST(Mends, ClockBiasWordIsSaturatedNotUndefined) {
    EXPECT_EQ(MI_ClockBiasWord(1.0e-3), 29979245);
    EXPECT_EQ(MI_ClockBiasWord(-1.0e-3), -29979245);
    EXPECT_EQ(MI_ClockBiasWord(1.0e9), 2147483647);
    EXPECT_EQ(MI_ClockBiasWord(-1.0e9), -2147483647);
    EXPECT_EQ(MI_ClockBiasWord(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(MI_SatRoundU32(-5.0), 0u);
    EXPECT_EQ(MI_SatRoundU32(1e20), 4294967295u);
    EXPECT_EQ(MI_SatRoundS32(-2.5), -3);
    EXPECT_EQ(MI_SatTruncU16(70000.0), 65535);
}

TEST(Mends, SixtyFourBitProductsSaturate) {
    EXPECT_EQ(MI_MulSat64(INT64_MAX / 2, 3), INT64_MAX);
    EXPECT_EQ(MI_MulSat64(INT64_MIN / 2, 3), INT64_MIN);
    EXPECT_EQ(MI_MulSat64(-4, 5), -20);
    // raw words at their extremes: no overflow, a finite time
    const double t = NL_Retrieve_toaMeas_ForOneChannel(0xFFFFFFFFu, 0xFFFFFFFFu, INT32_MIN, INT32_MAX, 0);
    EXPECT_TRUE(std::isfinite(t));
    const double u = NL_Retrieve_toaMeas_ForOneChannel(0u, 0u, 0, 0, 0xFFFFFFFFu);
    EXPECT_TRUE(std::isfinite(u));
}

TEST(Mends, DopplerScaleStaysPositiveAtHighCno) {
    NL_NavChan_t c{};
    for (float cno : {44.0f, 45.0f, 50.0f, 52.5f, 55.0f, 60.0f}) {
        c.cno = cno;
        const float s = NL_Get_DR_Scale1(&c, 1.0f);
        EXPECT_GT(s, 0.0f) << cno;
        EXPECT_TRUE(std::isfinite(1.0f / s)) << cno;
    }
    c.cno = 42.0f;
    EXPECT_FLOAT_EQ(NL_Get_DR_Scale1(&c, 1.0f), 0.01f + 0.006f * 3.0f);
}

TEST(Utilities, QueueConversionsAndSqrt) {
    uint8_t buf[1540];
    UTIL_CircularQueue_t q;
    ASSERT_EQ(UTIL_CircularQueueInit(&q, buf, sizeof(buf), 28), 0);
    EXPECT_EQ(q.capacity, 55u);
    uint8_t item[28] = {};
    for (int i = 0; i < 54; ++i) ASSERT_EQ(UTIL_CircularQueuePush(&q, item, 1), 0);
    EXPECT_EQ(UTIL_CircularQueuePush(&q, item, 1), 2);
    EXPECT_EQ(UTIL_CircularQueuePop(&q, nullptr, 54), 0);
    EXPECT_EQ(UTIL_CircularQueuePop(&q, item, 1), 3);
    // wrapped head: the contiguous part runs to the buffer end
    for (int i = 0; i < 3; ++i) ASSERT_EQ(UTIL_CircularQueuePush(&q, item, 1), 0);
    uint8_t *tail = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(UTIL_CircularQueueGetTailToEnd(&q, &tail, &bytes), 0);
    EXPECT_EQ(tail, buf + 54 * 28);
    EXPECT_EQ(bytes, 28u);
    EXPECT_EQ(MI_SetCarBusEnabled(nullptr), -1);
    EXPECT_EQ(MI_SetCarBusEnabled(buf), 0);
    EXPECT_EQ(DR_IsCarBusEnabled(), 1);
    NL_InitDrDatabase();
    EXPECT_EQ(DR_IsCarBusEnabled(), 0);
    EXPECT_EQ(MI_BCDtoDEC(0x59), 59);
    EXPECT_EQ(MI_DECtoBCD(59), 0x59);
    EXPECT_EQ(sqrt_uint32(15), 3u);
    EXPECT_EQ(sqrt_uint32(16), 4u);
    EXPECT_EQ(sqrt_uint32(0xFFFFFFFFu), 65535u);
    char out[16];
    EXPECT_EQ(itoa_kyrix(out, INT32_MIN, 16), 9);
    EXPECT_EQ(std::string(out, 9), "-80000000");
    EXPECT_EQ(AvgDouble(nullptr, 0), 0.0);
}

TEST(Utilities, GpsTimeWrapsIntoNextWeek) {
    bep_swTime_t t{};
    t.week = 2000;
    t.tow = 604799.95;
    t.offset10Hz = 0.1;
    t.uncertainty = 0.5f;
    bep_set_swtime(&t);
    bep_GPSTime_t g;
    EXPECT_EQ(bep_getGPSTime(&g), 5);
    EXPECT_EQ(g.week, 2001);
    EXPECT_NEAR(g.tow, 0.05, 1e-9);
    t.uncertainty = 86400.0f;
    bep_set_swtime(&t);
    EXPECT_EQ(bep_getGPSTime(&g), 4);
    EXPECT_EQ(g.known, 0);
}

} // namespace
