// Integrity monitoring in least-squares mode: the single-exclusion search
// with many satellites and the double chi-square search with few.
#include <gtest/gtest.h>

#include <cmath>

#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/tests/sim/plugin_harness.h"

namespace {

using navsim::Fault;

struct RaimCase {
    const char *aim;
    int channels;
    int biasedIndex; // position in elevation order
    double bias;
};

class RaimTest : public ::testing::TestWithParam<RaimCase> {};

TEST_P(RaimTest, ExcludesTheBiasedSatelliteAndKeepsTheFix) {
    const RaimCase &c = GetParam();
    navsim::Config cfg;
    cfg.maxChannels = c.channels;
    cfg.seed = 99;
    cfg.elevMaskDeg = 6.0;
    navsim::Simulator sim(cfg);
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    sim.Epoch(0, &t, m);
    const int visible = static_cast<int>(sim.LastIds().size());
    const int idx = c.biasedIndex < 0 ? visible - 1 : c.biasedIndex;
    ASSERT_GT(visible, idx);
    const uint8_t biased = sim.LastIds()[static_cast<size_t>(idx)];
    sim.AddFault({Fault::kBias, biased, c.bias, 0, 1000});
    navsim::Plugin p(&sim);
    ASSERT_EQ(p.Init(), 1);
    ASSERT_EQ(NL_SetCommandedNavMode_NL3(4), 5); // stay in least squares
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(p.Step(k), 1);
        const NL_NavState_t *st = NL_GetWorkingNavState();
        const NL_NavChan_t *ch = NL_GetNavChan();
        ASSERT_EQ(st->navMode, 4) << c.aim << " epoch " << k;
        double truth[3];
        sim.TruthAt(sim.TrueTime(k), truth, nullptr);
        const double err = std::sqrt(std::pow(st->ecef[0] - truth[0], 2) + std::pow(st->ecef[1] - truth[1], 2) +
                                     std::pow(st->ecef[2] - truth[2], 2));
        EXPECT_LT(err, 5.0) << c.aim << " epoch " << k;
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            if (ch[i].svId == biased) {
                EXPECT_FALSE(ch[i].usedInPR) << c.aim << " epoch " << k;
                EXPECT_FALSE(ch[i].prInUse) << c.aim << " epoch " << k;
            }
        EXPECT_EQ(st->numSvUsed, visible - 1) << c.aim << " epoch " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Searches, RaimTest,
    ::testing::Values(RaimCase{"single search, 11 satellites, strong one biased", 12, 0, 500.0},
                      RaimCase{"single search, 11 satellites, weak one biased", 12, -1, 500.0},
                      RaimCase{"double search, 8 satellites", 8, 3, 500.0},
                      RaimCase{"double search, 7 satellites", 7, 1, 500.0}));

} // namespace
