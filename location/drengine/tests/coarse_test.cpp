// Coarse-time fix: position and time of week solved from sub-millisecond
// arrival times carried in the auxiliary records' raw words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/tests/sim/plugin_harness.h"

// Turns simulated pseudoranges into raw timing words and checks that the solver recovers position
// and time of week from them. The fixture runs one simulated epoch, then overwrites each occupied
// channel's auxiliary record with an encoded sub-millisecond arrival. The tests start the solver
// from a seed at a known offset and compare its result or status with what the simulated truth
// calls for. The epoch has to run before the channels are edited, because the encoding reads their
// measurements.
extern "C" double NL_Retrieve_toaMeas_ForOneChannel(uint32_t t1, uint32_t t2, int32_t f, int32_t r, uint32_t timeTag);

namespace {

constexpr double kScale = 1.4778956954581613e-19;
constexpr int64_t kU = 1540LL * (1LL << 21);

// Raw words whose time of arrival reads back as `arrival` seconds.
NL_AuxMeasInfo_t Encode(double arrival, uint32_t timeTag) {
    NL_AuxMeasInfo_t a{};
    a.flags = 0x04;
    const int64_t x = static_cast<int64_t>(std::llround(-arrival / kScale));
    int64_t q = x / kU;
    // x is zero or negative here and C++ division truncates toward zero, so q is stepped down to
    // the floor. With x = -1, q goes from 0 to -1 and low becomes kU - 1, which keeps low in [0,
    // kU) and within 32 bits.
    if (q * kU > x) --q;
    const int64_t low = x - q * kU;
    a.t1 = static_cast<uint32_t>(128LL * timeTag + q);
    // Unsigned arithmetic makes this subtraction wrap modulo 2^32 with a defined result.
    a.t2 = static_cast<uint32_t>(static_cast<uint64_t>(low) - 1065353216ull * a.t1);
    return a;
}

class CoarseTime : public ::testing::Test {
protected:
    void SetUp() override {
        cfg_.maxChannels = 10;
        cfg_.prNoise = 0.5;
        sim_ = std::make_unique<navsim::Simulator>(cfg_);
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
        ASSERT_EQ(plugin_->Init(), 1);
        ASSERT_EQ(plugin_->Step(0), 1);
        NL_NavChan_t *ch = NL_GetNavChan();
        NL_ClearAuxMeasInfo();
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            if (!ch[i].svId) continue;
            ch[i].prInUse = 1;
            ch[i].timeTag = kTag;
            double arr = std::fmod(ch[i].measTow - ch[i].pseudorange / 299792458.0, 0.001);
            // fmod keeps the sign of its dividend, so a negative remainder is folded into the 0 to
            // 1 ms range.
            if (arr < 0) arr += 0.001;
            const NL_AuxMeasInfo_t a = Encode(arr, kTag);
            NL_SetAuxMeasInfoData(i, &a);
        }
    }
    // The plugin holds a raw pointer to the simulator, so it is released first.
    void TearDown() override { plugin_.reset(); }

    // The offset is +dx in x and -dx in y, so the seed lies 1.41 times dx from the truth: 12000
    // gives about 17 km, still inside the 20 km posUnc.
    NL_AidInfo_t Seed(double dx, double dt) {
        NL_AidInfo_t s{};
        double truth[3];
        sim_->TruthAt(sim_->TrueTime(0), truth, nullptr);
        s.valid = 1;
        s.type = 0;
        s.week = static_cast<int16_t>(cfg_.week);
        s.tow = sim_->TrueTime(0) + dt;
        s.pos[0] = truth[0] + dx;
        s.pos[1] = truth[1] - dx;
        s.pos[2] = truth[2];
        s.posUnc = 20000.0;
        s.timeUnc = 2.0f;
        return s;
    }

    static constexpr uint32_t kTag = 10000000;
    navsim::Config cfg_;
    std::unique_ptr<navsim::Simulator> sim_;
    std::unique_ptr<navsim::Plugin> plugin_;
};

TEST_F(CoarseTime, RawWordsReadBackAsTheArrivalTime) {
    const NL_AuxMeasInfo_t a = Encode(0.000734, kTag);
    EXPECT_NEAR(NL_Retrieve_toaMeas_ForOneChannel(a.t1, a.t2, a.freq, a.fine, kTag), 0.000734, 1e-15);
}

TEST_F(CoarseTime, SolvesPositionAndTimeFromArrivalFractions) {
    NL_AidInfo_t seed = Seed(12000.0, 1.2);
    NL_LSQResult_t res{};
    const int32_t status = NL_LSQ_Lannelongue(&seed, NL_GetWorkingNavState(), NL_GetNavChan(), NL_GetSVStates(), &res);
    double truth[3];
    sim_->TruthAt(sim_->TrueTime(0), truth, nullptr);
    const double err = std::sqrt(std::pow(res.pos[0] - truth[0], 2) + std::pow(res.pos[1] - truth[1], 2) +
                                 std::pow(res.pos[2] - truth[2], 2));
    // a far seed still converges, but its large second step counts in the
    // acceptance statistics (0x10)
    EXPECT_EQ(status & ~0x10, 0);
    EXPECT_LT(err, 10.0);
    EXPECT_NEAR(res.tow, sim_->TrueTime(0), 0.01);
}

TEST_F(CoarseTime, CloseSeedIsAccepted) {
    NL_AidInfo_t seed = Seed(30.0, 0.01);
    NL_LSQResult_t res{};
    EXPECT_EQ(NL_LSQ_Lannelongue(&seed, NL_GetWorkingNavState(), NL_GetNavChan(), NL_GetSVStates(), &res), 0);
    double truth[3];
    sim_->TruthAt(sim_->TrueTime(0), truth, nullptr);
    EXPECT_LT(std::hypot(res.pos[0] - truth[0], res.pos[1] - truth[1], res.pos[2] - truth[2]), 10.0);
}

TEST_F(CoarseTime, RefusesAPoorSeedOrTooFewMeasurements) {
    NL_AidInfo_t seed = Seed(0.0, 0.0);
    seed.posUnc = 50000.0;
    seed.timeUnc = 40.0f; // 50000 + 28000 > 75000
    NL_LSQResult_t res{};
    EXPECT_EQ(NL_LSQ_Lannelongue(&seed, NL_GetWorkingNavState(), NL_GetNavChan(), NL_GetSVStates(), &res), 1);
    // A fresh seed restores the smaller uncertainties, so this refusal comes from the channel
    // count alone.
    seed = Seed(0.0, 0.0);
    NL_NavChan_t *ch = NL_GetNavChan();
    int kept = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].prInUse && ++kept > 4) ch[i].prInUse = 0;
    EXPECT_EQ(NL_LSQ_Lannelongue(&seed, NL_GetWorkingNavState(), ch, NL_GetSVStates(), &res), 4);
}

} // namespace
