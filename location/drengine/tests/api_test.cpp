// Engine interface: start-up refusals, result codes, inputs and cycles,
// the satellite report, stored-record clearing, and the mended faults
// (azimuth unit, position logging, clock-bias conversion, 64-bit products,
// the Doppler scale at high C/N0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "location/drengine/api/zdr_api.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/geodesy.h"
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
    EXPECT_EQ(zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block)), 0);
    EXPECT_EQ(zdr_clearNVData(0xFFFF), 3);
    EXPECT_EQ(zdr_clearRAMData(), 3);
    EXPECT_EQ(zdr_shutdown(), 0);
}

TEST_F(ApiTest, InputsAndCodesWhileRunning) {
    ASSERT_EQ(plugin_->Init(), 1);
    uint8_t block[312] = {13};
    EXPECT_EQ(zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block)), 2);
    block[0] = 14;
    EXPECT_EQ(zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block)), 1);
    std::vector<zdr_gnssMsmt_t> many(40);
    for (size_t i = 0; i < many.size(); ++i) many[i].svId = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(zdr_transferGnssMsmt(40, many.data()), 1);
    EXPECT_EQ(NL_GetNavChan()[31].svId, 32);
    EXPECT_EQ(zdr_transferGnssMsmt(0, many.data()), 1);
    for (int i = 0; i < NL_MAX_CHAN; ++i) EXPECT_EQ(NL_GetNavChan()[i].svId, 0);
    uint8_t sample[28] = {};
    EXPECT_EQ(zdr_do10HzNav(2, reinterpret_cast<const zdr_sample10Hz_t *>(sample)), 0);
    EXPECT_EQ(zdr_do10HzNav(1, reinterpret_cast<const zdr_sample10Hz_t *>(sample)), 1);
}

// A satellite measured on several channels of one epoch is one satellite:
// its first record is taken and the others leave their channels empty (64
// channels of one satellite passed for 32 satellites and moved the fix
// along that satellite's line of sight).  Records without a satellite id
// are copied as they come.
TEST_F(ApiTest, ASatelliteOnSeveralChannelsIsTakenOnce) {
    ASSERT_EQ(plugin_->Init(), 1);
    struct Case {
        const char *what;
        std::vector<uint8_t> ids;
        std::vector<uint8_t> loaded; // the channels' ids after the transfer
    };
    const Case cases[] = {
        {"64 channels of one satellite", std::vector<uint8_t>(64, 7), {7}},
        {"repeats among others", {5, 7, 5, 9, 7, 200, 200}, {5, 7, 0, 9, 0, 200, 0}},
        {"ids 1 and 33 share a bit position", {1, 33, 65, 1}, {1, 33, 65, 0}},
        {"no id", {0, 0, 4}, {0, 0, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<zdr_gnssMsmt_t> m(c.ids.size());
        for (size_t i = 0; i < m.size(); ++i) {
            m[i].svId = c.ids[i];
            m[i].chanWord = static_cast<uint32_t>(i + 1);
            m[i].pseudorange = 2.1e7 + static_cast<double>(i);
        }
        ASSERT_EQ(zdr_transferGnssMsmt(static_cast<uint32_t>(m.size()), m.data()), 1);
        const NL_NavChan_t *ch = NL_GetNavChan();
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            const uint8_t want = static_cast<size_t>(i) < c.loaded.size() ? c.loaded[i] : 0;
            EXPECT_EQ(ch[i].svId, want) << "channel " << i;
            if (want != 0) {
                EXPECT_EQ(ch[i].pseudorange, 2.1e7 + i) << "channel " << i;
            }
        }
    }
}

// The channel a satellite keeps when the receiver lists it more than once:
// the one the epoch's measurement checks would use (held in lock and
// tracking, then the synchronisation, then the stronger C/N0), whatever the
// order of the records; the others leave their channels empty and are
// logged.  Each record is told apart by its pseudorange.
enum class Rec {
    kTrack,      // full lock, 40 dB-Hz
    kWeak,       // full lock, 34 dB-Hz (another signal)
    kAcquiring,  // status 0x01, no lock, 22 dB-Hz, range far off
    kSearching,  // status 0, no lock
    kPullIn,     // status 0x01, locked 300 ms, 22 dB-Hz
    kBitSync,    // code and bit lock without frame sync, 45 dB-Hz
    kShortLock,  // full lock, 45 dB-Hz, locked 300 ms (too short at that C/N0)
    kStale,      // full lock, the time tag of the second before
    kLoud,       // full lock, a signal level above 50
    kBelowMask,  // full lock, 5 dB-Hz (below the power mask)
    kBeyondLimit, // full lock, a pseudorange above the range limit
    kNoNumber,   // full lock, a pseudorange that is not a number
    kNoId,       // no satellite id
};
constexpr uint32_t kTag = 7000;

zdr_gnssMsmt_t MakeRecord(Rec kind, uint8_t id, size_t index) {
    zdr_gnssMsmt_t m{};
    m.svId = kind == Rec::kNoId ? 0 : id;
    m.chanWord = static_cast<uint32_t>(index + 1);
    m.timeTag = kTag;
    m.pseudorange = 2.1e7 + 1000.0 * static_cast<double>(index);
    m.doppler = -300.0;
    m.sinElev = 0.7;
    m.measTow = 345607.0;
    m.status = 0xBF;
    m.lockTime = m.trackTime = 20000;
    uint8_t cno = 40;
    switch (kind) {
    case Rec::kTrack:
    case Rec::kNoId: break;
    case Rec::kWeak: cno = 34; break;
    case Rec::kAcquiring:
        m.status = 0x01;
        m.lockTime = 0;
        m.trackTime = 800;
        m.pseudorange += 61234.0;
        cno = 22;
        break;
    case Rec::kSearching:
        m.status = 0;
        m.lockTime = m.trackTime = 0;
        cno = 15;
        break;
    case Rec::kPullIn:
        m.status = 0x01;
        m.lockTime = m.trackTime = 300;
        m.pseudorange += 1500.0;
        cno = 22;
        break;
    case Rec::kBitSync:
        m.status = 0x05;
        m.lockTime = m.trackTime = 3000;
        m.pseudorange += 3.0 * 299792.458;
        cno = 45;
        break;
    case Rec::kShortLock:
        m.lockTime = m.trackTime = 300;
        cno = 45;
        break;
    case Rec::kStale:
        m.timeTag = kTag - 1000;
        m.measTow -= 1.0;
        break;
    case Rec::kLoud: m.quality1 = 60; break;
    case Rec::kBelowMask: cno = 5; break;
    case Rec::kBeyondLimit: m.pseudorange = 1.2e8; break;
    case Rec::kNoNumber: m.pseudorange = std::numeric_limits<double>::quiet_NaN(); break;
    }
    for (uint8_t &c : m.cno) c = cno;
    if (kind != Rec::kLoud) m.quality1 = static_cast<uint8_t>(cno > 12 ? cno - 10 : 2);
    m.quality2 = static_cast<uint8_t>(cno > 12 ? cno - 12 : 1);
    return m;
}

TEST_F(ApiTest, ASatelliteOnSeveralChannelsKeepsTheChannelTheChecksWouldUse) {
    ASSERT_EQ(plugin_->Init(), 1);
    struct Listed {
        Rec kind;
        uint8_t id;
    };
    struct Case {
        const char *what;
        std::vector<Listed> records;
        std::vector<size_t> kept; // the records still in their channels
    };
    const Rec T = Rec::kTrack;
    const std::vector<Listed> copies32(32, Listed{T, 7});
    const Case cases[] = {
        {"an acquiring channel first", {{Rec::kAcquiring, 7}, {T, 7}}, {1}},
        {"an acquiring channel after", {{T, 7}, {Rec::kAcquiring, 7}}, {0}},
        {"every satellite behind an acquiring channel",
         {{Rec::kAcquiring, 3}, {T, 3}, {Rec::kAcquiring, 7}, {T, 7}, {Rec::kAcquiring, 12}, {T, 12}},
         {1, 3, 5}},
        {"searching and pulling in before the tracking channel",
         {{Rec::kSearching, 7}, {Rec::kPullIn, 7}, {T, 7}},
         {2}},
        {"two signals, the stronger after", {{Rec::kWeak, 7}, {T, 7}}, {1}},
        {"two signals, the stronger first", {{T, 7}, {Rec::kWeak, 7}}, {0}},
        {"32 copies", copies32, {0}},
        {"copies among others", {{T, 3}, {T, 7}, {T, 7}, {T, 12}, {T, 7}}, {0, 1, 3}},
        {"every channel unusable", {{Rec::kSearching, 7}, {Rec::kAcquiring, 7}}, {1}},
        {"every channel unusable, the other order", {{Rec::kAcquiring, 7}, {Rec::kSearching, 7}}, {0}},
        {"no frame sync before a weaker channel with it", {{Rec::kBitSync, 7}, {Rec::kWeak, 7}}, {1}},
        {"locked too briefly for its C/N0 first", {{Rec::kShortLock, 7}, {T, 7}}, {1}},
        {"the record of the second before first", {{T, 3}, {Rec::kStale, 7}, {T, 7}, {T, 12}}, {0, 2, 3}},
        {"the record of the second before, alone with the current one", {{Rec::kStale, 7}, {T, 7}}, {1}},
        {"a signal level above 50 first", {{Rec::kLoud, 7}, {T, 7}}, {1}},
        {"below the power mask first", {{Rec::kBelowMask, 7}, {T, 7}}, {1}},
        {"below the power mask, before a channel without frame sync", {{Rec::kBelowMask, 7}, {Rec::kBitSync, 7}}, {1}},
        {"a pseudorange beyond the range limit first", {{Rec::kBeyondLimit, 7}, {T, 7}}, {1}},
        {"a field that is no number first", {{Rec::kNoNumber, 7}, {T, 7}}, {1}},
        {"records without an id", {{Rec::kNoId, 0}, {Rec::kNoId, 0}, {T, 7}}, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<zdr_gnssMsmt_t> m;
        for (const Listed &l : c.records) m.push_back(MakeRecord(l.kind, l.id, m.size()));
        plugin_->logs.clear();
        plugin_->keepLogs = true;
        ASSERT_EQ(zdr_transferGnssMsmt(static_cast<uint32_t>(m.size()), m.data()), 1);
        plugin_->keepLogs = false;
        const NL_NavChan_t *ch = NL_GetNavChan();
        int refusals = 0;
        for (const std::string &l : plugin_->logs)
            refusals += l.find("refused (SV taken from channel") != std::string::npos;
        for (size_t i = 0; i < m.size(); ++i) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), i) != c.kept.end();
            if (kept) {
                EXPECT_EQ(ch[i].svId, m[i].svId) << "channel " << i + 1;
                EXPECT_EQ(ch[i].pseudorange, m[i].pseudorange) << "channel " << i + 1;
                EXPECT_EQ(ch[i].chanWord, m[i].chanWord) << "channel " << i + 1;
            } else {
                EXPECT_EQ(ch[i].svId, 0) << "channel " << i + 1;
                EXPECT_EQ(ch[i].timeTag, 0u) << "channel " << i + 1;
            }
        }
        const int finite = static_cast<int>(std::count_if(m.begin(), m.end(), [](const zdr_gnssMsmt_t &r) {
            return std::isfinite(r.pseudorange);
        }));
        EXPECT_EQ(refusals, finite - static_cast<int>(c.kept.size()));
    }
    // the log names the channel refused and the one kept
    std::vector<zdr_gnssMsmt_t> m = {MakeRecord(Rec::kAcquiring, 7, 0), MakeRecord(T, 7, 1)};
    plugin_->logs.clear();
    plugin_->keepLogs = true;
    ASSERT_EQ(zdr_transferGnssMsmt(2, m.data()), 1);
    EXPECT_NE(std::find(plugin_->logs.begin(), plugin_->logs.end(),
                        "ZDR: measurement of SV 7 on channel 1 refused (SV taken from channel 2)"),
              plugin_->logs.end());
}

// The same against the epoch's own checks, on records drawn at random:
// whenever one of a satellite's records would pass the tracker, time-tag,
// range-limit and power tests of the epoch if it came alone, the record the
// satellite keeps passes them too; when one of them is also frame
// synchronised (all a Kalman epoch keeps), so is the one kept.
TEST_F(ApiTest, TheChannelKeptPassesTheEpochsChecksWhenAnyWould) {
    ASSERT_EQ(plugin_->Init(), 1);
    std::mt19937 rng(20261218u);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const uint8_t statuses[] = {0x00, 0x01, 0x05, 0x0D, 0x21, 0x25, 0x2D, 0xBF, 0xB5, 0x0C};
    const uint16_t locks[] = {0, 100, 300, 700, 1500, 2500, 4000, 20000};
    const uint8_t cnos[] = {0, 5, 12, 17, 21, 22, 27, 33, 40, 45};
    const uint32_t tags[] = {kTag, kTag, kTag, kTag - 1000, 0};
    const double ranges[] = {2.1e7, 2.1e7, 1.2e8, -4.0e7};
    // the epoch's checks on a set of channels: which pass, and which of those
    // are frame synchronised
    auto passing = [](std::vector<NL_NavChan_t> ch) {
        ch.resize(NL_MAX_CHAN);
        NL_NavState_t st{};
        std::vector<zdr_svState_t> sv(NL_MAX_CHAN);
        NL_ComputeChannelPower(ch.data());
        NL_Meas_ZR_by_Tracker(0, ch.data(), &st);
        NL_Meas_Check_by_TimeTag(ch.data());
        NL_Meas_ZR_by_Limit(ch.data(), sv.data());
        NL_Meas_ZR_by_Power(NL_GetControlBlock(), ch.data());
        std::vector<int> pass(NL_MAX_CHAN);
        for (int i = 0; i < NL_MAX_CHAN; ++i) pass[i] = ch[i].prInUse ? ((ch[i].status & 0x0D) == 0x0D ? 2 : 1) : 0;
        return pass;
    };
    int displaced = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // three other satellites at the epoch's tag, then two to five records
        // of satellite 7 in a drawn order among them
        std::vector<zdr_gnssMsmt_t> m;
        for (uint8_t id : {3, 12, 21}) m.push_back(MakeRecord(Rec::kTrack, id, 0));
        const int n = 2 + pick(4);
        for (int r = 0; r < n; ++r) {
            zdr_gnssMsmt_t x = MakeRecord(Rec::kTrack, 7, 0);
            x.status = statuses[pick(10)];
            x.lockTime = x.trackTime = locks[pick(8)];
            const uint8_t c = cnos[pick(10)];
            for (uint8_t &s : x.cno) s = c;
            x.quality1 = static_cast<uint8_t>(pick(4) == 0 ? 55 : 30);
            x.timeTag = tags[pick(5)];
            x.pseudorange = ranges[pick(4)];
            m.insert(m.begin() + pick(static_cast<int>(m.size()) + 1), x);
        }
        for (size_t i = 0; i < m.size(); ++i) {
            m[i].chanWord = static_cast<uint32_t>(i + 1);
            m[i].pseudorange += static_cast<double>(i);
        }
        // the best any record of satellite 7 achieves when it comes alone
        int bestAlone = 0;
        for (size_t i = 0; i < m.size(); ++i) {
            if (m[i].svId != 7) continue;
            std::vector<zdr_gnssMsmt_t> alone;
            for (size_t j = 0; j < m.size(); ++j)
                if (m[j].svId != 7 || j == i) alone.push_back(m[j]);
            ASSERT_EQ(zdr_transferGnssMsmt(static_cast<uint32_t>(alone.size()), alone.data()), 1);
            const NL_NavChan_t *ch = NL_GetNavChan();
            const std::vector<int> pass = passing(std::vector<NL_NavChan_t>(ch, ch + NL_MAX_CHAN));
            for (int k = 0; k < NL_MAX_CHAN; ++k)
                if (ch[k].svId == 7) bestAlone = std::max(bestAlone, pass[k]);
        }
        ASSERT_EQ(zdr_transferGnssMsmt(static_cast<uint32_t>(m.size()), m.data()), 1);
        const NL_NavChan_t *ch = NL_GetNavChan();
        const std::vector<int> pass = passing(std::vector<NL_NavChan_t>(ch, ch + NL_MAX_CHAN));
        int kept = 0, keptPass = 0;
        for (int k = 0; k < NL_MAX_CHAN; ++k)
            if (ch[k].svId == 7) {
                ++kept;
                keptPass = pass[k];
            }
        ASSERT_EQ(kept, 1) << "trial " << trial;
        EXPECT_GE(keptPass, bestAlone) << "trial " << trial;
        displaced += keptPass < bestAlone;
        for (int id : {3, 12, 21}) {
            int found = 0;
            for (int k = 0; k < NL_MAX_CHAN; ++k) found += ch[k].svId == id;
            EXPECT_EQ(found, 1) << "trial " << trial << ", satellite " << id;
        }
        if (displaced > 5) break;
    }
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

// A stored navigation record 3 that holds garbage with all three source
// words set: the engine starts as without the record, reaches a fix in
// clean sky and stores finite values at shutdown.
uint8_t g_nvm3[88];
bool g_nvm3Written = false;
void ReadStoredRecord3(int32_t id, int32_t len, void *buffer) {
    if (id == 3 && len == 88) std::memcpy(buffer, g_nvm3, 88);
}
int32_t WriteStoredRecord3(int32_t id, int32_t len, const void *data) {
    if (id == 3 && len == 88) {
        std::memcpy(g_nvm3, data, 88);
        g_nvm3Written = true;
    }
    return 1;
}
template <typename T> void PutAt(uint8_t *p, int off, T v) { std::memcpy(p + off, &v, sizeof(T)); }
template <typename T> T GetAt(const uint8_t *p, int off) {
    T v;
    std::memcpy(&v, p + off, sizeof(T));
    return v;
}

// A receiver that also tracks a reflection of a satellite's signal lists a
// second record of the satellite whose range is the reflection's longer
// path, before the direct record and as strong or stronger, or after it and
// weaker.  The record the other satellites agree with is used, whatever the
// order and C/N0, or none: through zdr_*, every second, the channel of each
// such satellite holds the direct range (judged by the other satellites'
// fix, by its last range, or, when neither can judge, by every satellite's
// choice of records together), or is refused (as by integrity) when
// nothing can tell the records apart (every one of sixteen satellites
// listed twice at a start or after a gap of 20 s: more choices than are
// tried; four satellites in all), and the fix stays within 10 m.  Before, the
// reflection listed first and as strong was kept by the order of the
// records, the stronger by C/N0: the integrity checks held the fix within
// 10 m at a start with six others, but after the gap it ran 133 m off, and
// with three systems 115 m.
TEST_F(ApiTest, AReflectionListedBeforeTheDirectRecordIsNotTaken) {
    enum Use { kDirect, kNone };
    struct Case {
        const char *what;
        bool multiGnss;
        int channels;               // satellites measured (at most)
        std::vector<int> reflected; // the satellites reflected, by their place among the epoch's records
        double dB;                  // the reflection's C/N0 against the direct record's
        bool first;                 // listed before the direct record
        int from;                   // the second the reflections come in (the seconds before clean)
        int gap;                    // seconds without any record just before they come
        double directOff;           // the direct records' own error (m)
        Use use;
    };
    const std::vector<int> three = {1, 4, 7}, six = {0, 1, 3, 4, 6, 7}, nine = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<int> sixteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Case cases[] = {
        {"a start, three of nine listed first, as strong", false, 12, three, 0.0, true, 0, 0, 0.0, kDirect},
        {"a start, three of nine listed first, 3 dB stronger", false, 12, three, 3.0, true, 0, 0, 0.0, kDirect},
        {"a start, six of nine listed first", false, 12, six, 3.0, true, 0, 0, 0.0, kDirect},
        {"a start, every one of nine listed first", false, 12, nine, 3.0, true, 0, 0, 0.0, kDirect},
        {"a start, every one of sixteen of three systems listed first", true, 16, sixteen, 3.0, true, 0, 0, 0.0,
         kNone},
        {"a start with four satellites, two listed first", false, 4, {1, 2}, 3.0, true, 0, 0, 0.0, kNone},
        {"six of nine listed first once the satellites are known", false, 12, six, 3.0, true, 6, 0, 0.0, kDirect},
        {"six of nine listed first after a gap of 20 s", false, 12, six, 3.0, true, 26, 20, 0.0, kDirect},
        {"every one of nine listed first after a gap of 20 s", false, 12, nine, 3.0, true, 26, 20, 0.0, kDirect},
        {"every one of sixteen listed first after a gap of 20 s", true, 16, sixteen, 3.0, true, 26, 20, 0.0, kNone},
        {"three of nine listed after, 3 dB weaker", false, 12, three, -3.0, false, 0, 0, 0.0, kDirect},
        {"GPS, Galileo and BeiDou, five of sixteen listed first", true, 16, {1, 4, 7, 10, 13}, 2.0, true, 0, 0, 0.0,
         kDirect},
        {"the direct records 400 m off as well", false, 12, three, 3.0, true, 0, 0, 400.0, kNone},
    };
    const double deg = 180.0 / 3.14159265358979323846;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        plugin_.reset();
        navsim::Config cfg = cfg_;
        cfg.multiGnss = c.multiGnss;
        cfg.maxChannels = c.channels;
        sim_ = std::make_unique<navsim::Simulator>(cfg);
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
        ASSERT_EQ(plugin_->Init(), 1);
        int judged = 0, fixes = 0;
        double worst = 0.0;
        for (int k = 0; k < c.from + 20; ++k) {
            zdr_systemTime_t t;
            zdr_gnssMsmt_t direct[64], listed[64];
            uint32_t n = sim_->Epoch(k, &t, direct);
            if (k >= c.from - c.gap && k < c.from) n = 0;
            uint32_t m = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const bool reflected =
                    k >= c.from && std::find(c.reflected.begin(), c.reflected.end(), static_cast<int>(i)) !=
                                       c.reflected.end();
                zdr_gnssMsmt_t r = direct[i];
                if (reflected) {
                    direct[i].pseudorange += c.directOff;
                    // 30 to 300 m longer, a path of its own per satellite
                    r.pseudorange += 30.0 + std::fmod(97.0 * (direct[i].svId + 1), 270.0);
                    for (uint8_t &x : r.cno) x = static_cast<uint8_t>(x + c.dB);
                }
                if (reflected && c.first) listed[m++] = r;
                listed[m++] = direct[i];
                if (reflected && !c.first) listed[m++] = r;
            }
            for (uint32_t i = 0; i < m; ++i) listed[i].chanWord = i + 1;
            ASSERT_EQ(zdr_setSystemTime(&t), 1);
            ASSERT_EQ(zdr_transferGnssMsmt(m, listed), 1);
            ASSERT_EQ(zdr_do1HzNav(), 1);
            if (k < c.from || n == 0) continue;
            const NL_NavChan_t *ch = NL_GetNavChan();
            for (int i : c.reflected) {
                if (static_cast<uint32_t>(i) >= n) continue;
                const NL_NavChan_t *own = nullptr;
                for (int j = 0; j < NL_MAX_CHAN; ++j)
                    if (ch[j].svId == direct[i].svId) own = &ch[j];
                ASSERT_NE(own, nullptr) << "second " << k << ", satellite " << int(direct[i].svId);
                ++judged;
                if (c.use == kDirect) {
                    EXPECT_EQ(own->pseudorange, direct[i].pseudorange)
                        << "second " << k << ", satellite " << int(direct[i].svId);
                } else {
                    EXPECT_EQ(own->usedInPR, 0) << "second " << k << ", satellite " << int(direct[i].svId);
                    EXPECT_NE(own->rejection & NL_REJ_RAIM, 0) << "second " << k;
                }
            }
            if (k == 0 || GetAt<uint32_t>(plugin_->lastFix, 0) != 0) continue;
            ++fixes;
            double truth[3], lat = 0.0, lon = 0.0, h = 0.0;
            sim_->TruthAt(sim_->TrueTime(k), truth, nullptr);
            ASSERT_EQ(LU_Geo_ConvertECEFToLTP(truth, &lat, &lon, &h), 5);
            const double north = (GetAt<int32_t>(plugin_->lastFix, 60) * 1e-7 / deg - lat) * 6371000.0;
            const double east = (GetAt<int32_t>(plugin_->lastFix, 64) * 1e-7 / deg - lon) * 6371000.0 * std::cos(lat);
            worst = std::max(worst, std::hypot(north, east));
        }
        EXPECT_GT(judged, 20);
        EXPECT_LT(worst, 10.0) << "over " << fixes << " fixes";
        if (c.use == kDirect) {
            EXPECT_GT(fixes, 15);
        }
    }
}

TEST_F(ApiTest, CorruptStoredRecordCountsAsAbsentAndIsNotWrittenBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        double pos[3];
        int32_t driftHz;
        uint32_t tow;
        float timeUnc;
    };
    const Case cases[] = {
        {"NaN position", {nan, 1.0e6, 4.0e6}, 0, 345600, 1.0f},
        {"1e300 m position, drift INT_MAX", {1e300, 1e300, 1e300}, 2147483647, 345600, 1.0f},
        // a good position (the truth at start) with a broken drift or time
        {"drift -INT_MAX", {0.0, 0.0, 0.0}, -2147483647, 345600, 1.0f},
        {"time beyond the week", {0.0, 0.0, 0.0}, 0, 4000000000u, 1.0f},
        {"non-finite time uncertainty", {1e300, 0.0, 0.0}, 0, 345600, std::numeric_limits<float>::infinity()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plugin_.reset();
        sim_ = std::make_unique<navsim::Simulator>(cfg_);
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
        std::memset(g_nvm3, 0, sizeof(g_nvm3));
        double start[3];
        sim_->TruthAt(sim_->TrueTime(0), start, nullptr);
        for (int i = 0; i < 3; ++i) PutAt<double>(g_nvm3, 8 * i, c.pos[0] == 0.0 ? start[i] : c.pos[i]);
        PutAt<int32_t>(g_nvm3, 24, c.driftHz);
        PutAt<uint32_t>(g_nvm3, 28, c.tow);
        PutAt<uint16_t>(g_nvm3, 32, static_cast<uint16_t>(cfg_.week));
        PutAt<float>(g_nvm3, 40, c.timeUnc);
        PutAt<uint16_t>(g_nvm3, 44, static_cast<uint16_t>(cfg_.week));
        PutAt<uint16_t>(g_nvm3, 46, 2);
        PutAt<uint32_t>(g_nvm3, 48, c.tow);
        PutAt<uint16_t>(g_nvm3, 52, 11);
        g_nvm3[72] = 1;
        for (int w = 0; w < 3; ++w) PutAt<int32_t>(g_nvm3, 76 + 4 * w, 2);
        plugin_->cb.readNvm = ReadStoredRecord3;
        plugin_->cb.writeNvm = WriteStoredRecord3;
        ASSERT_EQ(plugin_->Init(), 1);
        int firstFix = -1;
        const int last = 60;
        for (int k = 0; k <= last; ++k) {
            ASSERT_EQ(plugin_->Step(k), 1);
            if (firstFix < 0 && k > 0 && GetAt<uint32_t>(plugin_->lastFix, 0) == 0) firstFix = k;
        }
        ASSERT_GE(firstFix, 0) << "never a fix";
        EXPECT_LT(firstFix, 30);
        double truth[3];
        sim_->TruthAt(sim_->TrueTime(last), truth, nullptr);
        double lat = 0, lon = 0, h = 0;
        ASSERT_EQ(LU_Geo_ConvertECEFToLTP(truth, &lat, &lon, &h), 5);
        const double deg = 180.0 / 3.14159265358979323846;
        const double north = (GetAt<int32_t>(plugin_->lastFix, 60) * 1e-7 / deg - lat) * 6371000.0;
        const double east = (GetAt<int32_t>(plugin_->lastFix, 64) * 1e-7 / deg - lon) * 6371000.0 * std::cos(lat);
        EXPECT_LT(std::hypot(north, east), 10.0);
        g_nvm3Written = false;
        ASSERT_EQ(zdr_shutdown(), 1);
        ASSERT_TRUE(g_nvm3Written);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(GetAt<double>(g_nvm3, 8 * i), truth[i], 20.0) << i;
        EXPECT_LT(std::abs(GetAt<int32_t>(g_nvm3, 24)), 1000) << "drift of the simulated 3e-8 s/s: 47 Hz";
        EXPECT_TRUE(std::isfinite(GetAt<float>(g_nvm3, 40)));
    }
}

// The satellite record's time of week: whole milliseconds and the
// nanoseconds beyond them, truncated as in the fix record, so that the two
// fields add up to the time of week.
TEST_F(ApiTest, SatelliteReportTimeOfWeekIsMillisecondsPlusNanoseconds) {
    ASSERT_EQ(plugin_->Init(), 1);
    struct Case {
        double tow;
        uint32_t ms, ns; // ns within 1 of this
    };
    const Case cases[] = {
        {12.3456789, 12345, 678900},         // the fraction of a millisecond above one half
        {345600.0007, 345600000, 700000},    // likewise
        {604799.9996, 604799999, 600000},    // rounded, the milliseconds reached the week's end
        {100.0002, 100000, 200000},          // below one half
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tow);
        zdr_systemTime_t t{};
        t.week = static_cast<uint16_t>(cfg_.week);
        t.tow = c.tow;
        t.valid = 1;
        t.uncertainty = 1e-6f;
        t.stampQuality = 100.0f;
        ASSERT_EQ(zdr_setSystemTime(&t), 1);
        ASSERT_EQ(zdr_transferGnssMsmt(0, nullptr), 1);
        ASSERT_EQ(zdr_do1HzNav(), 1);
        const zdr_gnssSatData_t &s = plugin_->lastSat;
        EXPECT_EQ(s.towMs, c.ms);
        EXPECT_NEAR(static_cast<double>(s.subMsNs), c.ns, 1.0);
        EXPECT_NEAR(s.towMs * 1e-3 + s.subMsNs * 1e-9, c.tow, 2e-9);
    }
}

// Message 3 at start carries the navigation library's time of week: a
// stored record 3 whose time-source word says it holds no time gives 0,
// whatever time of week the record keeps.
TEST_F(ApiTest, StartMessageTimeIsTheLibrarysTime) {
    static std::vector<uint8_t> msg3;
    struct Case {
        int32_t timeSource;
        double want;
    };
    const Case cases[] = {{2, 345600.0}, {0, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeSource);
        plugin_.reset();
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
        std::memset(g_nvm3, 0, sizeof(g_nvm3));
        PutAt<uint32_t>(g_nvm3, 28, 345600u);
        PutAt<uint16_t>(g_nvm3, 32, static_cast<uint16_t>(cfg_.week));
        PutAt<int32_t>(g_nvm3, 76, c.timeSource);
        plugin_->cb.readNvm = ReadStoredRecord3;
        msg3.clear();
        plugin_->cb.sendMessage = [](int32_t id, int32_t len, const void *data) {
            if (id == 3) msg3.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + len);
        };
        ASSERT_EQ(plugin_->Init(), 1);
        ASSERT_EQ(msg3.size(), 176u);
        EXPECT_EQ(GetAt<double>(msg3.data(), 168), c.want);
    }
}

// horizontal distance (m) of the last fix record from the simulator's truth
double LastFixError(const navsim::Plugin &plugin, const navsim::Simulator &sim, int k) {
    double truth[3];
    sim.TruthAt(sim.TrueTime(k), truth, nullptr);
    double lat = 0, lon = 0, h = 0;
    LU_Geo_ConvertECEFToLTP(truth, &lat, &lon, &h);
    const double deg = 180.0 / 3.14159265358979323846;
    const double north = (GetAt<int32_t>(plugin.lastFix, 60) * 1e-7 / deg - lat) * 6371000.0;
    const double east = (GetAt<int32_t>(plugin.lastFix, 64) * 1e-7 / deg - lon) * 6371000.0 * std::cos(lat);
    return std::hypot(north, east);
}

// One correction field of one satellite is not a number: that satellite
// goes without a correction, the others keep theirs and the fix stands.
int g_nanField = 0;
uint8_t g_nanSv = 0;
int32_t NanDgps(uint8_t id, double, zdr_dgpsCorr_t *rec) {
    double corr = 0.0;
    if (!navsim::Plugin::current->sim->DgpsCorrection(id, &corr)) return 0;
    rec->prCorrection = static_cast<float>(corr);
    rec->rrCorrection = 0.0f;
    rec->age = 1.0f;
    rec->code = 1;
    if (id == g_nanSv) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        float *fields[] = {&rec->prCorrection, &rec->rrCorrection, &rec->age, &rec->ionoCorr, &rec->tropoCorr};
        *fields[g_nanField] = g_nanField == 2 ? std::numeric_limits<float>::infinity() : nan;
    }
    return 1;
}

TEST_F(ApiTest, NonFiniteDgpsCorrectionIsRefusedLikeAMeasurementField) {
    const char *names[] = {"pseudorange correction", "range-rate correction", "age (infinite)", "ionosphere",
                           "troposphere"};
    for (int field = 0; field < 5; ++field) {
        SCOPED_TRACE(names[field]);
        plugin_.reset();
        sim_ = std::make_unique<navsim::Simulator>(cfg_);
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
        zdr_systemTime_t t;
        zdr_gnssMsmt_t m[32];
        navsim::Simulator probe(cfg_);
        probe.Epoch(0, &t, m);
        g_nanSv = probe.LastIds()[2];
        g_nanField = field;
        plugin_->cb.getDgpsCorrections = NanDgps;
        ASSERT_EQ(plugin_->Init(), 1);
        int fixes = 0;
        for (int k = 0; k <= 20; ++k) {
            ASSERT_EQ(plugin_->Step(k), 1);
            if (k > 0 && GetAt<uint32_t>(plugin_->lastFix, 0) == 0) ++fixes;
        }
        EXPECT_GE(fixes, 15);
        EXPECT_EQ(GetAt<uint32_t>(plugin_->lastFix, 0), 0u) << "a fix in the last second";
        EXPECT_LT(LastFixError(*plugin_, *sim_, 20), 10.0);
        EXPECT_TRUE(std::isfinite(NL_GetWorkingNavState()->ecef[0]));
    }
}

// After a coast of more than a minute the pseudoranges come back through
// the tunnel check, which compares the C/N0 with the reference signal level
// of bytes 72 and 73.  A plug-in that leaves both bytes zero supplies no
// level: the check must not hold the pseudoranges back for that.
TEST_F(ApiTest, ZeroSignalLevelBytesDoNotBlockPseudorangesAfterALongCoast) {
    for (const bool levels : {true, false}) {
        SCOPED_TRACE(levels ? "levels supplied" : "bytes 72 and 73 zero");
        plugin_.reset();
        // the vehicle drives at 11 m/s and stops 10 s into a 90 s outage:
        // the coast runs on, so the pseudoranges must pull it back
        const navsim::Simulator base(cfg_);
        const double tow0 = cfg_.tow0;
        sim_ = std::make_unique<navsim::Simulator>(cfg_);
        sim_->SetTruth([&base, tow0](double t, double e[3], double v[3]) {
            const double u = t - tow0;
            const double s = u < 50.0 ? u : u < 55.0 ? 50.0 + (u - 50.0) - (u - 50.0) * (u - 50.0) / 10.0 : 52.5;
            const double rate = u < 50.0 ? 1.0 : u < 55.0 ? 1.0 - (u - 50.0) / 5.0 : 0.0;
            base.TruthAt(tow0 + s, e, v);
            if (v)
                for (int i = 0; i < 3; ++i) v[i] *= rate;
        });
        sim_->AddFault({navsim::Fault::kOutage, 0, 0.0, 40, 130});
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
        ASSERT_EQ(plugin_->Init(), 1);
        double worstAfter = 0.0;
        for (int k = 0; k < 160; ++k) {
            zdr_systemTime_t t;
            zdr_gnssMsmt_t m[32];
            const uint32_t n = sim_->Epoch(k, &t, m);
            if (!levels)
                for (uint32_t i = 0; i < n; ++i) m[i].quality1 = m[i].quality2 = 0;
            ASSERT_EQ(zdr_setSystemTime(&t), 1);
            ASSERT_EQ(zdr_transferGnssMsmt(n, m), 1);
            ASSERT_EQ(zdr_do1HzNav(), 1);
            if (k == 39) {
                ASSERT_EQ(NL_GetWorkingNavState()->navMode, 5) << "Kalman navigation before the outage";
            }
            if (k >= 140) worstAfter = std::max(worstAfter, LastFixError(*plugin_, *sim_, k));
        }
        EXPECT_LT(worstAfter, 15.0);
        EXPECT_EQ(GetAt<uint32_t>(plugin_->lastFix, 0), 0u);
    }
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
