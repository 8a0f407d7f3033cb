// Output records: the fix record handed to reportFix against the simulated
// truth, its 10 Hz refresh, the geodetic record's scalings and clamps, the
// navigation init record, the control record applied through the setters,
// and the BeiDou satellite numbering.
#include <GeographicLib/Geocentric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "location/drengine/a6dof/a6dof_sensors.h"
#include "location/drengine/api/zdr_api.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/api/zdr_records.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/tests/sim/plugin_harness.h"

namespace {

// Reads a field at a byte offset of a raw record. memcpy avoids misaligned access and aliasing
// trouble; the caller must keep off + sizeof(T) within the record.
template <typename T> T At(const uint8_t *p, size_t off) {
    T v;
    std::memcpy(&v, p + off, sizeof(T));
    return v;
}

constexpr double kDeg = 57.29577951308232;

// Gives each test its own simulator and plug-in. The plug-in holds a raw pointer to the simulator,
// so the simulator has to outlive it.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        cfg_.maxChannels = 10;
        sim_ = std::make_unique<navsim::Simulator>(cfg_);
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
    }
    // Ends the plug-in while the simulator still exists. The member order gives the same
    // guarantee, since plugin_ is declared last and destroyed first.
    void TearDown() override { plugin_.reset(); }
    navsim::Config cfg_;
    std::unique_ptr<navsim::Simulator> sim_;
    std::unique_ptr<navsim::Plugin> plugin_;
};

TEST_F(RecordsTest, FixRecordCarriesTheFixAgainstTruth) {
    ASSERT_EQ(plugin_->Init(), 1);
    const int last = 20;
    for (int k = 0; k <= last; ++k) ASSERT_EQ(plugin_->Step(k), 1);
    // Epochs 0 to 20 are 21 steps but yield 20 reports: one step passes without a fix report.
    ASSERT_EQ(plugin_->fixReports, last);
    const uint8_t *f = plugin_->lastFix;
    double truth[3], tv[3];
    sim_->TruthAt(sim_->TrueTime(last), truth, tv);
    double lat = 0, lon = 0, h = 0;
    ASSERT_EQ(LU_Geo_ConvertECEFToLTP(truth, &lat, &lon, &h), 5);
    // Latitude and longitude are stored in units of 1e-7 degree. The difference in radians times a
    // mean Earth radius gives metres; the east part also shrinks with the cosine of the latitude.
    const double north = (At<int32_t>(f, 60) * 1e-7 / kDeg - lat) * 6371000.0;
    const double east = (At<int32_t>(f, 64) * 1e-7 / kDeg - lon) * 6371000.0 * std::cos(lat);
    EXPECT_LT(std::hypot(north, east), 10.0);
    EXPECT_NEAR(At<int32_t>(f, 68) / 100.0, h, 20.0);
    EXPECT_EQ(At<uint16_t>(f, 8), cfg_.week);
    // The record's time is in milliseconds. The tolerance of 1 s leaves room for the offset
    // between the receiver's and the simulator's time.
    EXPECT_NEAR(At<uint32_t>(f, 12) / 1000.0, sim_->TrueTime(last), 1.0);
    EXPECT_LT(At<uint32_t>(f, 16), 1000000u);
    EXPECT_EQ(f[23], 1);
    // This is the datum code, the same 21 that MI_GetDatum delivers.
    EXPECT_EQ(f[33], 21);
    // speed over ground and course of the simulated (5, 10) m/s
    EXPECT_NEAR(At<uint16_t>(f, 76), std::hypot(cfg_.velNorth, cfg_.velEast) * 100.0, 50.0);
    // Course is in hundredths of a degree: atan2(10, 5) is 63.43 degrees, about 6343, and 300
    // allows 3 degrees of error. The speed above is in cm/s, about 1118 for 11.18 m/s.
    EXPECT_NEAR(At<uint16_t>(f, 78), std::atan2(cfg_.velEast, cfg_.velNorth) * kDeg * 100.0, 300.0);
    const uint8_t n = f[107];
    EXPECT_GE(n, 5);
    EXPECT_EQ(__builtin_popcount(At<uint32_t>(f, 108)), n); // GPS-only constellation
    // Rebuilds the mask from the channels so that the record is checked against the engine's own
    // choice of satellites, not just for its count. Satellite n sets bit n - 1, so number 5 sets
    // bit 4.
    uint32_t mask = 0;
    const NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR && ch[i].svId <= 32) mask |= 1u << (ch[i].svId - 1);
    EXPECT_EQ(At<uint32_t>(f, 108), mask);
    const uint32_t type = At<uint32_t>(f, 4);
    // The low three bits hold the position mode; both 4 and 6 are accepted here.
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
    // The block has type 14 and one sample. Its time tag lies 4 bytes into the sample, after a
    // 4-byte block header, which matches the offset used in the single 10 Hz sample below.
    uint8_t block[312] = {14, 1};
    std::memcpy(block + 4 + 4, &tag, 4);
    // The block has to go in before the step, because the time tag in force when the second is
    // processed becomes the zero point of the refresh offsets.
    ASSERT_EQ(zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block)), 1);
    ASSERT_EQ(plugin_->Step(21), 1);
    const int before = plugin_->fixReports;
    uint8_t sample[28] = {};
    // Time tags count milliseconds. The first refresh is 100 ms after the second's tag and the
    // next 400 ms after it, so the two records must differ by 300 ms.
    tag += 100;
    std::memcpy(sample + 4, &tag, 4);
    ASSERT_EQ(zdr_do10HzNav(1, reinterpret_cast<const zdr_sample10Hz_t *>(sample)), 1);
    ASSERT_EQ(plugin_->fixReports, before + 1);
    // The next refresh overwrites lastFix, so the first record is copied out for comparison.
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
    // At 11.18 m/s the position moves about 3.35 m in 0.3 s. One unit of 1e-7 degree is about a
    // centimetre, so rounding hardly uses up the 0.6 m tolerance.
    EXPECT_NEAR(std::hypot(dn, de), 0.3 * std::hypot(cfg_.velNorth, cfg_.velEast), 0.6);
    // fields the refresh does not touch keep the 1 Hz values
    EXPECT_EQ(f[107], first[107]);
    EXPECT_EQ(At<uint32_t>(f, 108), At<uint32_t>(first, 108));
}

// The float fields and tow go into the navigation state; the integer fields are what the record
// must then hold, in cm/s, hundredths of a degree and milliseconds.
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
    // 604799.9996 s rounds to a full week and becomes time 0 of week 2301. 700 m/s is 70000 cm/s
    // and stops at 65535. A down speed of -400 m/s is a climb of 40000 cm/s and stops at 32767.
    // 359.996 degrees rounds to 36000 hundredths, which wraps to 0.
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
        // Speed is taken from the north and east parts alone: 3 and 4 m/s give 500 cm/s whatever
        // the down speed. The climb has the opposite sign of down, so 1.5 m/s becomes -150.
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
    // With no position mode both calls answer -1, so a caller has to test the return value before
    // it reads the record.
    EXPECT_EQ(zdr_GetGNSSNavData(reinterpret_cast<zdr_gnssNavData_t *>(fix)), -1);
    uint16_t type = 0xFFFF;
    EXPECT_EQ(MI_GetNavMode(&type), -1);
}

uint8_t g_rec3[88];
// Stands in for non-volatile memory with a single record, number 3 of 88 bytes. For another number
// or length it leaves the buffer as the caller filled it.
void ReadStored(int32_t id, int32_t len, void *buf) {
    if (id == 3 && len == 88) std::memcpy(buf, g_rec3, sizeof(g_rec3));
}

TEST_F(RecordsTest, NavInitRecordFromControlStateAndStoredRecord) {
    // The record is built byte by byte at fixed offsets, with position at 0, drift at 24 and time
    // at 28. Clearing it first keeps the gaps between the fields defined.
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
    // Week and time of week are stored a second time, at 44 and 48. These copies belong to the
    // group with the error estimates and reappear together from offset 116 of the init record.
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
    // The callback and the record behind it must be in place before Init, since that is where the
    // stored record is read and the init record is sent.
    plugin_->cb.readNvm = ReadStored;
    ASSERT_EQ(plugin_->Init(), 1);
    const uint8_t *r = plugin_->lastNavInit;
    EXPECT_EQ(r[8], 4);                       // degraded mode
    EXPECT_FLOAT_EQ(At<float>(r, 4), 50.0f);  // altitude input
    EXPECT_EQ(At<uint16_t>(r, 28), 50);       // elevation mask
    EXPECT_EQ(At<uint16_t>(r, 30), 8);        // navigation power mask
    EXPECT_EQ(r[40], 1);                      // static navigation
    EXPECT_EQ(At<double>(r, 48), NL_GetWorkingNavState()->ecef[0]); // stored position, height clamped
    // The stored point lies about 6357 km from the Earth's centre, some 9 km below the ellipsoid
    // at this latitude. The clamp lifts it, so it agrees with the input only to within 20 km, but
    // with the engine's state exactly.
    EXPECT_NEAR(At<double>(r, 48), pos[0], 2e4);
    EXPECT_EQ(r[72], 2);                      // position source
    // Time of week is stored as a 32-bit integer and reported as a double.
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
    // The last 16 bytes pass through unchanged; the running values 1 to 16 would reveal a shift or
    // a swap.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[132 + i], i + 1);
}

TEST(ControlRecord, AppliedThroughTheSettersInOrder) {
    NL_Control_t rom;
    // Starts the shared control block from its defaults, because a refused setting keeps what the
    // block held before.
    NL_SetROMDefaultControl(NL_GetControlBlock());
    std::memcpy(&rom, NL_GetControlBlock(), sizeof(rom));
    // The record begins as a copy of the defaults, so just the fields changed below can make a
    // difference.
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
    // The call answers 5 although several fields are refused. Success therefore does not mean that
    // every value was taken; that has to be read back from the block.
    EXPECT_EQ(NL_SetControl(&c), 5);
    const NL_Control_t *b = NL_GetControlBlock();
    EXPECT_EQ(b->altMode, 1);
    EXPECT_EQ(b->altSource, 0);
    // The fraction is cut off, not rounded: 123.75 becomes 123.
    EXPECT_FLOAT_EQ(b->altInput, 123.0f);
    EXPECT_EQ(b->elevMask, 50);
    EXPECT_FLOAT_EQ(b->maxSpeed, 1500.0f);
    EXPECT_EQ(b->navPowerMask, 8);
    EXPECT_EQ(b->gloPowerMask, 20);
    EXPECT_EQ(b->staticNav, 1);
    EXPECT_EQ(b->modeBits & 0x7Fu, 0x7Fu);
    c.altInput = 1e30f; // beyond the 32-bit range: clamped, no undefined conversion
    EXPECT_EQ(NL_SetControl(&c), 5);
    // The clamp ends near 2147483647, which as a float is about 2.147e9.
    EXPECT_GT(NL_GetControlBlock()->altInput, 2.0e9f);
    // The control block is shared, so the defaults are put back for the tests that follow.
    NL_SetROMDefaultControl(NL_GetControlBlock());
}

// One satellite number with its running index, its position in the visible list, its membership in
// two number ranges and its mask bit.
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
    // The magnitude decides, so -4e-7 is coded like 5e-7. Codes rise with the uncertainty from 1
    // to 4; zero and values above 5 give 0, which marks no usable accuracy.
    for (const auto &c : cases) EXPECT_EQ(MI_EncodeGNSStimeAccuracy(c.s), c.code) << c.s;
}

TEST(SatelliteNumbering, BeiDouIndicesAndMasks) {
    // Numbers 150 to 159 map to indices 0 to 9 and 38 to 64 to 10 to 36, so 64 gives 64 - 28 = 36.
    // From index 5 on, the mask bit is the index less 5; the first five satellites take bits 32 to
    // 36 instead.
    const BdsCase cases[] = {
        {150, 0, 10, true, false, 1ull << 32}, {154, 4, 14, true, false, 1ull << 36},
        {155, 5, 0, true, true, 1ull << 0},    {159, 9, 4, true, true, 1ull << 4},
        {38, 10, 5, true, true, 1ull << 5},    {64, 36, 31, true, true, 1ull << 31},
        {37, -1, 0, false, false, 0},          {160, -1, 0, false, false, 0},
    };
    for (const BdsCase &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(svd_bdsConvertPrn2Index(c.id), c.index);
        // The way back is checked for valid indices only, since -1 stands for no satellite.
        if (c.index >= 0) {
            EXPECT_EQ(svd_bdsConvertIndex2Prn(c.index), c.id);
        }
        // A number out of range gives 0 here, the same as satellite 155. The list position alone
        // cannot tell a refusal; the range test or the index must.
        EXPECT_EQ(svd_bdsGetOspVisListIndex(c.id), c.ospIndex);
        EXPECT_EQ(mBdsGeoIgsoPrnRangeOk(c.id) != 0, c.geoIgso);
        EXPECT_EQ(mBdsIgsoPrnRangeOk(c.id) != 0, c.igso);
        EXPECT_EQ(mBdsPrnBitMask(c.id), c.bdsBit);
        EXPECT_EQ(mGnssPrnBitMask(c.id), c.bdsBit);
    }
    // Index 36 is the last one, so 37 is the first beyond the table and gives 0.
    EXPECT_EQ(svd_bdsConvertIndex2Prn(37), 0);
    EXPECT_EQ(mGnssPrnBitMask(1), 1ull);
    // Each system counts its bits from its own first satellite, so different satellites share a
    // bit: 32, 64 and 236 all give bit 31. A mask therefore has meaning only together with its
    // system.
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
    // The expected lists are rebuilt from the channels. BeiDou needs two words because its indices
    // run past 31.
    uint32_t gps = 0, bds = 0, bds2 = 0;
    uint64_t gal = 0;
    int used = 0;
    const NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].usedInPR) continue;
        const int id = ch[i].svId;
        ++used;
        // Bit positions follow the satellite index. Number 38 has index 10 and sets bit 10 of the
        // first word, 59 sets bit 31, and 60 starts again at bit 0 of the second word.
        if (id <= 32) gps |= 1u << (id - 1);
        else if (id >= 38 && id <= 59) bds |= 1u << (id - 38 + 10);
        else if (id >= 60 && id <= 64) bds2 |= 1u << (id - 60);
        else if (id >= 205 && id <= 240) gal |= 1ull << (id - 205);
        // Entry i of the satellite record describes channel i, so both can be read with the same
        // subscript. Bit 15 of the state marks a satellite used in the fix.
        EXPECT_NE(plugin.lastSat.sat[i].state & 0x8000u, 0u) << id;
    }
    // Without this and the next check the comparisons would also hold for empty lists.
    ASSERT_GT(used, 8);
    EXPECT_NE(bds | bds2, 0u);
    EXPECT_EQ(plugin.lastSat.gpsUsed, gps);
    EXPECT_EQ(plugin.lastSat.bdsUsed, bds);
    EXPECT_EQ(plugin.lastSat.bdsUsed2, bds2);
    EXPECT_EQ(plugin.lastSat.galUsed, gal);
    EXPECT_EQ(plugin.lastSat.timeAccuracy, 2); // 1 ms uncertainty
}

} // namespace

// ---------------------------------------------------------------------------
// Record builders: UTC chain, frames, read-outs over a running engine

namespace records_test {

// The last argument is the milliseconds within the minute with the seconds included, so 42000
// means 42 s.
MI_UTC_t Utc(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint16_t ms) {
    MI_UTC_t u{};
    u.year = y;
    u.month = mo;
    u.day = d;
    u.hour = h;
    u.minute = mi;
    u.ms = ms;
    return u;
}

// Compares the six calendar fields by name, not the raw bytes, so padding and other members cannot
// cause a mismatch.
bool Same(const MI_UTC_t &a, const MI_UTC_t &b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.ms == b.ms;
}

} // namespace records_test

namespace {

TEST(UtcBuilders, DateFromWeekAndTime) {
    // Weeks count from 6 January 1980. 345600 s are four whole days, which takes week 2300 from
    // Sunday 4 to Thursday 8 February 2024. A time just short of the week's end must still give
    // its Saturday.
    struct Case {
        int32_t week;
        double tow;
        uint16_t y;
        uint8_t m, d;
    } cases[] = {{0, 0.0, 1980, 1, 6},          {2300, 345600.0, 2024, 2, 8}, {2300, 604799.0, 2024, 2, 10},
                 {1023, 604799.5, 1999, 8, 21}, {2190, 0.0, 2021, 12, 26}};
    for (const Case &c : cases) {
        uint16_t y = 0;
        uint8_t m = 0, d = 0;
        GetDate(c.week, c.tow, &y, &m, &d);
        EXPECT_EQ(y, c.y) << c.week;
        EXPECT_EQ(m, c.m) << c.week;
        EXPECT_EQ(d, c.d) << c.week;
    }
    uint8_t h = 0, mi = 0;
    uint16_t ms = 0;
    // Whole days drop out. The remaining 3723.4567 s are 1 h, 2 min and 3.4567 s, rounded to 3457
    // ms.
    MI_ConvertTOWtoUTC(86400.0 * 3 + 3723.4567, &h, &mi, &ms);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(mi, 2);
    EXPECT_EQ(ms, 3457);
    MI_ConvertTOWtoUTC(86399.9996, &h, &mi, &ms);
    EXPECT_EQ(ms, 60000) << "rounded up to 60 s: carried by AdjustSeconds";
}

TEST(UtcBuilders, SecondsOfSixtyCarryUnlessALeapSecondIsInserted) {
    using records_test::Utc;
    // The rows carry into the hour, day, month and year, and cover the leap-year rule: 2024 and
    // 2000 have a 29 February, 2100 does not. A remainder survives the carry, so 60500 ms becomes
    // 500 ms in the next minute.
    struct Case {
        MI_UTC_t in;
        int32_t leap;
        MI_UTC_t out;
    } cases[] = {
        {Utc(2024, 12, 31, 23, 59, 60000), 0, Utc(2025, 1, 1, 0, 0, 0)},
        {Utc(2024, 2, 28, 23, 59, 60500), 0, Utc(2024, 2, 29, 0, 0, 500)},
        {Utc(2024, 2, 29, 23, 59, 60000), 0, Utc(2024, 3, 1, 0, 0, 0)},
        {Utc(2100, 2, 28, 23, 59, 60000), 0, Utc(2100, 3, 1, 0, 0, 0)},
        {Utc(2000, 2, 28, 23, 59, 60000), 0, Utc(2000, 2, 29, 0, 0, 0)},
        {Utc(2024, 6, 30, 12, 59, 60000), 0, Utc(2024, 6, 30, 13, 0, 0)},
        {Utc(2016, 12, 31, 23, 59, 60000), 1, Utc(2016, 12, 31, 23, 59, 60000)},
        {Utc(2024, 5, 1, 10, 10, 59999), 0, Utc(2024, 5, 1, 10, 10, 59999)},
    };
    for (const Case &c : cases) {
        MI_UTC_t u = c.in;
        // The function changes the flag through the pointer, so it works on a copy and the table
        // stays const.
        int32_t leap = c.leap;
        AdjustSeconds(&u, &leap);
        EXPECT_TRUE(records_test::Same(u, c.out)) << c.in.year << "-" << int(c.in.month) << "-" << int(c.in.day);
        // An inserted leap second keeps its 60000 ms and uses up the flag. With the flag at 0 the
        // next such value carries in the normal way.
        EXPECT_EQ(leap, 0);
    }
}

TEST(UtcBuilders, LeapSecondsFromThePlugInWhenValidElseTheTable) {
    MI_UTC_t u{};
    // 2024-02-08 00:00:00 GPS: 18 s ahead of UTC (table)
    svd_SetUTCOffset(2300, 0, 345600.0, 1, 10);
    MI_UtcOfGpsTime(345600.0, 2300, &u);
    // The fourth argument of 1 does not mark the offset as valid, so the 10 s passed in are
    // ignored and the table's 18 s apply: midnight less 18 s is 23:59:42.
    EXPECT_TRUE(records_test::Same(u, records_test::Utc(2024, 2, 7, 23, 59, 42000)));
    svd_SetUTCOffset(2300, 0, 345600.0, 32, 10);
    MI_UtcOfGpsTime(345600.0, 2300, &u);
    // With 32 the plug-in's offset is valid and its 10 s replace the table, giving 23:59:50.
    EXPECT_TRUE(records_test::Same(u, records_test::Utc(2024, 2, 7, 23, 59, 50000)));
    // a time below zero moves into the previous week
    MI_UtcOfGpsTime(-3600.0 + 10.0, 2300, &u);
    // Week 2300 begins on 4 February. 3590 s before that, less the 10 s offset still in force, is
    // exactly one hour before midnight on 3 February.
    EXPECT_TRUE(records_test::Same(u, records_test::Utc(2024, 2, 3, 23, 0, 0)));
    // Withdraws the offset, which is shared state, so later tests get the table's value again.
    svd_SetUTCOffset(0, 0, 0.0, 1, 0);
}

TEST(FrameBuilders, GeodeticConversionsAgainstGeographicLib) {
    const GeographicLib::Geocentric &g = GeographicLib::Geocentric::WGS84();
    // The points cover both hemispheres, places close to each pole, the 180 degree meridian, a
    // negative height and one of 60 km.
    const double pts[][3] = {{48.1, 11.6, 520.0},   {-33.9, 151.2, 30.0}, {89.9, -45.0, 2000.0},
                             {0.0, 180.0, -400.0}, {60.0, 25.0, 60000.0}, {-89.99, 10.0, 0.0}};
    for (const auto &p : pts) {
        double e[3];
        g.Forward(p[0], p[1], p[2], e[0], e[1], e[2]);
        double lat = 0, lon = 0, h = 0;
        ConvertECEFToLTP(e, &lat, &lon, &h);
        EXPECT_NEAR(lat * kDeg, p[0], 1e-9) << p[0];
        // Longitudes of 180 and -180 degrees are the same meridian. The remainder turns their
        // difference of 360 into 0.
        EXPECT_NEAR(std::remainder(lon * kDeg - p[1], 360.0), 0.0, 1e-9) << p[0];
        EXPECT_NEAR(h, p[2], 1e-3) << p[0];
        double back[3];
        ConvertLTPToECEF(p[0] / kDeg, p[1] / kDeg, p[2], back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], e[i], 1e-6) << p[0];
        double lla[3];
        GetDatumSelectLLA(e, lla);
        // Compared for exact equality, since both functions are expected to run the same
        // conversion.
        EXPECT_EQ(lla[0], lat);
        // the NED rotation: orthonormal rows, down opposite the ellipsoid normal
        double r[3][3];
        ComputeDCM(lat, lon, r);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double d = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
                EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-12);
            }
        double up[3];
        // Raising the point by 1 m along the ellipsoid normal gives a unit vector pointing up. The
        // third row of the matrix must be its opposite, e - up.
        g.Forward(p[0], p[1], p[2] + 1.0, up[0], up[1], up[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[2][i], e[i] - up[i], 1e-6);
    }
    // on the polar axis: +-90 degrees by the sign of z
    const double north[3] = {0.0, 0.0, 6356852.314}, south[3] = {0.0, 0.0, -6356752.314};
    double lat = 0, lon = 0, h = 0;
    ConvertECEFToLTP(north, &lat, &lon, &h);
    EXPECT_DOUBLE_EQ(lat * kDeg, 90.0);
    EXPECT_NEAR(h, 100.0, 1e-3);
    ConvertECEFToLTP(south, &lat, &lon, &h);
    EXPECT_DOUBLE_EQ(lat * kDeg, -90.0);
    EXPECT_NEAR(h, 0.0, 1e-3);
    EXPECT_DOUBLE_EQ(MI_MetersPerLonDegree(0.0), 111199.233);
    // The length of a degree of longitude shrinks with the cosine of the latitude, so at 60
    // degrees it is half the value at the equator.
    EXPECT_NEAR(MI_MetersPerLonDegree(60.0 / kDeg), 55599.6165, 1e-6);
    // A point on the x axis isolates the first column of the transformation: each output is its
    // shift plus one coefficient times x.
    const double w[3] = {6378137.0, 0.0, 0.0};
    double pz[3];
    ECEF_WGS84toPZ90(w, pz);
    EXPECT_DOUBLE_EQ(pz[0], 6378137.003);
    EXPECT_NEAR(pz[1], 0.001 - 9.696273622190723e-12 * 6378137.0, 1e-12);
    EXPECT_NEAR(pz[2], -2.036217460660052e-10 * 6378137.0, 1e-12);
    uint8_t datum = 0;
    EXPECT_EQ(MI_GetDatum(&datum), -1);
    EXPECT_EQ(datum, 21);
}

TEST(FrameBuilders, DrNavModesAndNames) {
    // Zero and a single bit up to 32 are accepted. Two bits together, as in 3 or 5, and bits from
    // 64 upwards are refused with -1.
    struct Case {
        uint32_t mode;
        int32_t rez;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {4, 0}, {8, 0}, {16, 0}, {32, 0}, {3, -1}, {5, -1}, {64, -1}, {0xFFFFFFFFu, -1}};
    for (const Case &c : cases) EXPECT_EQ(MI_SetDrNavMode(c.mode), c.rez) << c.mode;
    EXPECT_STREQ(DbgNavMode(0), "NoNav");
    EXPECT_STREQ(DbgNavMode(5), "KFNav");
    EXPECT_STREQ(DbgNavMode(7), "DGPSBase");
    // Both ends of the name table are guarded: a number past the last name and a negative one give
    // the same text.
    EXPECT_STREQ(DbgNavMode(8), "InvalidMode");
    EXPECT_STREQ(DbgNavMode(-1), "InvalidMode");
    uint8_t b[76];
    // The fill pattern shows how far each call clears: the first must zero byte 19 and leave byte
    // 20 alone. The later calls clear at least through byte 35 and byte 75, so the buffer must
    // hold the full 76 bytes.
    std::memset(b, 0xAA, sizeof(b));
    EXPECT_EQ(MI_GetDrNavStatus(b), 0);
    EXPECT_EQ(b[19], 0);
    EXPECT_EQ(b[20], 0xAA);
    EXPECT_EQ(MI_GetNavSubsys(b), 0);
    EXPECT_EQ(b[35], 0);
    EXPECT_EQ(MI_GetDrNavState(b), 0);
    EXPECT_EQ(b[75], 0);
}

TEST_F(RecordsTest, ReadOutsAgreeWithTheFixRecord) {
    ASSERT_EQ(plugin_->Init(), 1);
    MI_CommonNavParams_t p{};
    const int last = 20;
    for (int k = 0; k <= last; ++k) ASSERT_EQ(plugin_->Step(k), 1);
    const uint8_t *f = plugin_->lastFix;
    // Message 41 carries the full week and milliseconds, which makes it directly comparable with
    // the fix record. The tolerance of 1 ms covers different rounding.
    ASSERT_EQ(MI_GetCommonNavParams(41, &p), 0);
    EXPECT_EQ(p.week, At<uint16_t>(f, 8));
    EXPECT_NEAR(static_cast<double>(p.tow), static_cast<double>(At<uint32_t>(f, 12)), 1.0);
    EXPECT_EQ(p.hdop, f[104]);
    EXPECT_EQ(p.count, f[107]);
    EXPECT_EQ(p.validity, At<uint32_t>(f, 0));
    MI_CommonNavParams_t old{};
    ASSERT_EQ(MI_GetCommonNavParams(2, &old), 0);
    // Message 2 carries the week modulo 1024, so 2300 becomes 252, and the time in hundredths of a
    // second instead of thousandths. Other message numbers, such as 3, are refused.
    EXPECT_EQ(old.week, p.week % 1024);
    EXPECT_EQ(old.tow, p.tow / 10);
    EXPECT_EQ(MI_GetCommonNavParams(3, &old), -1);
    double lla[3];
    ASSERT_EQ(MI_GetPositionLTP(lla), 0);
    EXPECT_NEAR(lla[0] * kDeg, At<int32_t>(f, 60) * 1e-7, 1e-5);
    EXPECT_NEAR(lla[1] * kDeg, At<int32_t>(f, 64) * 1e-7, 1e-5);
    double v[3];
    ASSERT_EQ(MI_GetVelocityNED(v), 0);
    EXPECT_NEAR(v[0], cfg_.velNorth, 0.5);
    EXPECT_NEAR(v[1], cfg_.velEast, 0.5);
    float heading = -1.0f;
    ASSERT_EQ(MI_GetNAVPosHeading(&heading), 0);
    // The heading is read in degrees and stored in hundredths, so one unit of difference is
    // allowed for rounding.
    EXPECT_NEAR(heading * 100.0, At<uint16_t>(f, 78), 1.0);
    double ns = 0.0, drift = 0.0;
    ASSERT_EQ(MI_GetClockBias(&ns), 0);
    ASSERT_EQ(MI_GetClockDrift(&drift), 0);
    // The simulator's drift is a ratio; times the speed of light it becomes the range rate in m/s
    // that the read-out delivers.
    EXPECT_NEAR(drift, cfg_.clockDrift * 299792458.0, 0.5);
    int16_t week = 0;
    double tow = 0.0;
    ASSERT_EQ(MI_GetTimeGPS(&week, &tow), 0);
    EXPECT_EQ(week, cfg_.week);
    EXPECT_NEAR(tow, sim_->TrueTime(last), 1.0);
    int32_t mode = 0;
    EXPECT_EQ(MI_NL_GetPosMode(&mode), 5);
    EXPECT_NE(mode, 6);
    EXPECT_EQ(MI_GetNavVelocityValidity(), 1);
    int16_t ids[32];
    ASSERT_EQ(MI_GetNavSVIDList(ids), 0);
    EXPECT_EQ(MI_GetDrValid(), -1) << "no sensors: the fusion engine does not navigate";
    MI_UTC_t u{};
    ASSERT_EQ(MI_GetUTC(&u), 0);
    // Only the date is compared with the fix record, which keeps the check independent of how each
    // side rounds the milliseconds.
    EXPECT_EQ(u.year, At<uint16_t>(f, 24));
    EXPECT_EQ(u.month, f[26]);
    EXPECT_EQ(u.day, f[27]);
    ASSERT_EQ(zdr_clearRAMData(), 1); // library internals cleared: no position mode
    EXPECT_EQ(MI_GetCommonNavParams(41, &p), -1);
}

TEST_F(RecordsTest, SensorBlockInputIsRepackedUnderItsValidityBits) {
    ASSERT_EQ(plugin_->Init(), 1);
    zdr_sensorBlock_t b{};
    // Type 14 is the one accepted here; any count in a block of type 13 would be ignored, as the
    // call returns -1 first.
    b.type = 13;
    EXPECT_EQ(MI_InputDRSensorData(&b), -1);
    b.type = 14;
    b.count = 3;
    // The counter is read after the refused block, so the difference of 3 comes from the accepted
    // one alone, one message for each of its samples.
    const uint16_t before = A6DOF_GetSensorDataMsgCount();
    EXPECT_EQ(MI_InputDRSensorData(&b), 0);
    EXPECT_EQ(A6DOF_GetSensorDataMsgCount(), before + 3);
}

} // namespace
