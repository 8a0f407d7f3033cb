// Integrity monitoring in least-squares mode: the single-exclusion search
// with many satellites and the double chi-square search with few.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// Biases the searches cannot see: one on the highest satellite, whose error
// the fix absorbs, and two at once, from a cold start on (a 500 m bias on
// the highest of nine once gave validated fixes 515 m off; two at a cold
// start gave 8 of the first 11 fixes 549 m off; the pairs below gave 30 to
// 100 % of their fixes 127 to 786 m off). No validated fix is ever 100 m
// off, and once the biased ones are left out the fixes go on.
struct HiddenBias {
    const char *aim;
    int channels;
    int first, second; // positions in elevation order (-1: none)
    double b1, b2;
    int minValidated; // of 30 epochs
};

class HiddenBiasTest : public ::testing::TestWithParam<HiddenBias> {};

TEST_P(HiddenBiasTest, NoValidatedFixFarOff) {
    const HiddenBias &c = GetParam();
    navsim::Config cfg;
    cfg.maxChannels = c.channels;
    cfg.seed = 7;
    cfg.elevMaskDeg = 5.0;
    navsim::Simulator probe(cfg);
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    probe.Epoch(0, &t, m);
    std::vector<uint8_t> byElev = probe.LastIds();
    ASSERT_GE(static_cast<int>(byElev.size()), c.channels - 1);
    std::sort(byElev.begin(), byElev.end(),
              [&](uint8_t a, uint8_t b) { return probe.Elevation(a, t.tow) > probe.Elevation(b, t.tow); });
    navsim::Simulator sim(cfg);
    sim.AddFault({Fault::kBias, byElev[static_cast<size_t>(c.first)], c.b1, 0, 100000});
    if (c.second >= 0) sim.AddFault({Fault::kBias, byElev[static_cast<size_t>(c.second)], c.b2, 0, 100000});
    navsim::Plugin p(&sim);
    ASSERT_EQ(p.Init(), 1);
    ASSERT_EQ(NL_SetCommandedNavMode_NL3(4), 5); // stay in least squares
    int validated = 0, far = 0;
    double worst = 0.0;
    for (int k = 0; k < 30; ++k) {
        ASSERT_EQ(p.Step(k), 1);
        const NL_NavState_t *st = NL_GetWorkingNavState();
        if (st->navMode != 4 || !st->validated) continue;
        ++validated;
        double truth[3];
        sim.TruthAt(sim.TrueTime(k), truth, nullptr);
        const double err = std::sqrt(std::pow(st->ecef[0] - truth[0], 2) + std::pow(st->ecef[1] - truth[1], 2) +
                                     std::pow(st->ecef[2] - truth[2], 2));
        worst = std::fmax(worst, err);
        if (err > 100.0) ++far;
    }
    EXPECT_EQ(far, 0) << c.aim << ": worst " << worst << " m";
    EXPECT_GE(validated, c.minValidated) << c.aim;
}

INSTANTIATE_TEST_SUITE_P(
    Subsets, HiddenBiasTest,
    ::testing::Values(HiddenBias{"500 m on the highest of nine", 9, 0, -1, 500.0, 0.0, 25},
                      HiddenBias{"500 and 685 m on the second and sixth of nine", 9, 1, 5, 500.0, 685.0, 25},
                      HiddenBias{"500 and 685 m on the fourth and sixth of nine", 9, 3, 5, 500.0, 685.0, 25},
                      HiddenBias{"200 and 150 m on the first and third of nine", 9, 0, 2, 200.0, 150.0, 25},
                      HiddenBias{"500 and 685 m on the fourth and sixth of ten", 10, 3, 5, 500.0, 685.0, 25},
                      HiddenBias{"200 and 150 m on the fourth and seventh of ten", 10, 3, 6, 200.0, 150.0, 25},
                      HiddenBias{"300 and -250 m on the first and sixth of eight", 8, 0, 5, 300.0, -250.0, 20},
                      HiddenBias{"200 and 150 m on the two lowest of eight", 8, 5, 6, 200.0, 150.0, 0}));

} // namespace

namespace {

// Three biased satellites among 25 (GPS, Galileo and BeiDou): no set that
// leaves out one or two is consistent, yet 22 good satellites remain.  The
// fix goes on without the three, in least squares and in the Kalman mode
// (three at a time once gave no fix at all).
class ThreeBiasesTest : public ::testing::TestWithParam<int> {};

TEST_P(ThreeBiasesTest, FixWithoutTheThree) {
    const int mode = GetParam();
    navsim::Config cfg;
    cfg.maxChannels = 25;
    cfg.multiGnss = true;
    cfg.seed = 31;
    cfg.elevMaskDeg = 5.0;
    navsim::Simulator probe(cfg);
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    ASSERT_EQ(probe.Epoch(0, &t, m), 25u);
    std::vector<uint8_t> byElev = probe.LastIds();
    std::sort(byElev.begin(), byElev.end(),
              [&](uint8_t a, uint8_t b) { return probe.Elevation(a, t.tow) > probe.Elevation(b, t.tow); });
    navsim::Simulator sim(cfg);
    const uint8_t biased[3] = {byElev[1], byElev[8], byElev[15]};
    sim.AddFault({Fault::kBias, biased[0], 300.0, 0, 100000});
    sim.AddFault({Fault::kBias, biased[1], -250.0, 0, 100000});
    sim.AddFault({Fault::kBias, biased[2], 420.0, 0, 100000});
    navsim::Plugin p(&sim);
    ASSERT_EQ(p.Init(), 1);
    if (mode == 4) {
        ASSERT_EQ(NL_SetCommandedNavMode_NL3(4), 5);
    }
    int fixes = 0;
    double worst = 0.0;
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(p.Step(k), 1);
        const NL_NavState_t *st = NL_GetWorkingNavState();
        if (!(st->navMode == 4 || st->navMode == 5) || !st->validated) continue;
        ++fixes;
        double truth[3];
        sim.TruthAt(sim.TrueTime(k), truth, nullptr);
        const double err = std::sqrt(std::pow(st->ecef[0] - truth[0], 2) + std::pow(st->ecef[1] - truth[1], 2) +
                                     std::pow(st->ecef[2] - truth[2], 2));
        worst = std::fmax(worst, err);
        const NL_NavChan_t *ch = NL_GetNavChan();
        for (int i = 0; i < NL_MAX_CHAN; ++i)
            for (uint8_t b : biased)
                if (ch[i].svId == b) {
                    EXPECT_FALSE(ch[i].usedInPR) << "epoch " << k << " satellite " << int(b);
                }
    }
    EXPECT_GE(fixes, 15) << "mode " << mode;
    EXPECT_LT(worst, 15.0) << "mode " << mode;
}

INSTANTIATE_TEST_SUITE_P(Modes, ThreeBiasesTest, ::testing::Values(4, 5));

} // namespace
