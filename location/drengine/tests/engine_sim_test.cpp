// 300 simulated epochs through the engine's entry points: first
// least-squares fix, hand-over to the Kalman solution, integrity exclusion
// of a biased satellite, DOPs, an outage with its sub-modes, and the
// standalone least-squares entry on the same data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/tests/sim/plugin_harness.h"

namespace {

using navsim::Fault;
using navsim::Plugin;
using navsim::Simulator;

// One row per simulated epoch. The suite setup runs the whole simulation once and copies what the
// tests need into these rows, because the engine's own state has moved on to the last epoch by the
// time a test body runs. A satellite that holds no channel in an epoch leaves its fields at the
// defaults, so biasedUsed being false means either excluded or not tracked.
struct EpochLog {
    int navMode = 0, posMode = 0, subMode = 0, numUsed = 0;
    double err = 0.0;      // 3-D error against truth, m
    double herr = 0.0;     // horizontal error, m
    uint8_t validated = 0, permitted = 0;
    float dops[5] = {};
    bool biasedUsed = false, biasedInUse = false, msUsed = false;
    double msResidual = 0.0;
    uint16_t biasedRejection = 0;
    int32_t status = 0;
    int8_t quality = 0;
    uint32_t qosFlags = 0;
    std::vector<uint8_t> usedIds;
    double clockBias = 0.0;
    double velErr = 0.0;
    float tunnel = 0.0f;
    int velValid = 0;
};

// The run goes ten epochs past the end of the outage at 290, which leaves room to see least
// squares at 290 and the Kalman solution again by 299.
constexpr int kEpochs = 300;
// The tests read the fault windows as including the first epoch and excluding the last. The
// windows do not overlap, so the effect of one is judged without another running at the same time.
constexpr int kBiasFrom = 0, kBiasTo = 20;
constexpr int kMsFrom = 25, kMsTo = 32;
// The outage spans 250 epochs, ten more than the 240 s of coasting, so the run crosses the time
// limit while the signals are still missing.
constexpr int kOutFrom = 40, kOutTo = 290;

double Dist(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// All state is static because the 300-epoch run happens once for the suite. The tests only read
// the logs and the saved extras, so they may run in any order, but a change to a fault window or
// epoch constant affects several of them at once.
class ScenarioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        navsim::Config cfg;
        cfg.maxChannels = 10;
        sim_ = new Simulator(cfg);
        zdr_systemTime_t t;
        zdr_gnssMsmt_t m[32];
        // Epoch 0 is generated once without faults just to learn which satellites are in view. The
        // faults need real satellite ids, and picking entries 2 and 4 relies on at least five
        // satellites in the list.
        sim_->Epoch(0, &t, m);
        ids0_ = sim_->LastIds();
        biased_ = ids0_[2];
        msSv_ = ids0_[4];
        sim_->AddFault({Fault::kBias, biased_, 500.0, kBiasFrom, kBiasTo});
        sim_->AddFault({Fault::kMsAmbiguity, msSv_, 1.0, kMsFrom, kMsTo});
        sim_->AddFault({Fault::kOutage, 0, 0.0, kOutFrom, kOutTo});
        plugin_ = new Plugin(sim_);
        ASSERT_EQ(plugin_->Init(), 1);
        logs_.resize(kEpochs);
        for (int k = 0; k < kEpochs; ++k) {
            // The engine state and channel table must be read right after this step and before the
            // next one. The pointers below lead to the engine's working data for the current
            // epoch, not to a history.
            ASSERT_EQ(plugin_->Step(k), 1);
            const NL_NavState_t *st = NL_GetWorkingNavState();
            const NL_NavChan_t *ch = NL_GetNavChan();
            EpochLog &e = logs_[k];
            e.navMode = st->navMode;
            e.posMode = st->posMode;
            e.subMode = st->subMode;
            e.numUsed = st->numSvUsed;
            e.validated = st->validated;
            e.permitted = st->kfStartPermitted;
            e.status = st->navStatus;
            e.quality = st->internalQuality;
            e.qosFlags = NL_QoS_Get_Internal_Flags();
            e.clockBias = st->clockBias;
            std::memcpy(e.dops, st->dops, sizeof(e.dops));
            double truth[3];
            sim_->TruthAt(sim_->TrueTime(k), truth, nullptr);
            e.err = Dist(st->ecef, truth);
            double tv[3];
            sim_->TruthAt(sim_->TrueTime(k), truth, tv);
            e.velErr = Dist(st->velEcef, tv);
            e.velValid = st->velValid;
            e.tunnel = NL_Context__Tunnel_Get_Cnt();
            const double lat = st->lla[0], lon = st->lla[1];
            const double d[3] = {st->ecef[0] - truth[0], st->ecef[1] - truth[1], st->ecef[2] - truth[2]};
            // The error vector projected on the local vertical. The horizontal part is what
            // remains by Pythagoras: an error of 5 m with 4 m of it vertical leaves 3 m. The clamp
            // at zero keeps rounding from handing a tiny negative number to the square root when
            // the error is almost purely vertical.
            const double up = std::cos(lat) * std::cos(lon) * d[0] + std::cos(lat) * std::sin(lon) * d[1] + std::sin(lat) * d[2];
            e.herr = std::sqrt(std::max(e.err * e.err - up * up, 0.0));
            for (int i = 0; i < NL_MAX_CHAN; ++i) {
                if (ch[i].usedInPR) e.usedIds.push_back(ch[i].svId);
                // The two watched satellites are found by id, since a satellite's place in the
                // channel table need not stay the same from epoch to epoch.
                if (ch[i].svId == msSv_) {
                    e.msUsed = ch[i].usedInPR;
                    e.msResidual = ch[i].prResidual;
                }
                if (ch[i].svId == biased_) {
                    e.biasedUsed = ch[i].usedInPR;
                    e.biasedInUse = ch[i].prInUse;
                    e.biasedRejection = ch[i].rejection;
                }
            }
            // Both captures have to happen inside the loop, while the engine still stands at the
            // epoch they describe.
            if (k == kDopEpoch) SaveDopGeometry();
            if (k == kProjEpoch) {
                NL_IF_Output(0.0005f, &proj_[0]);
                NL_IF_Output(0.5f, &proj_[1]);
                NL_IF_Output(-0.5f, &proj_[2]);
            }
            // Asked at epoch 0, when there is no earlier Kalman epoch to interpolate from. This
            // fills the last slot before the other three.
            if (k == 0) NL_IF_Output(-0.5f, &proj_[3]);
        }
    }
    static void TearDownTestSuite() {
        // The plugin was built on the simulator's pointer, so it goes first.
        delete plugin_;
        delete sim_;
        plugin_ = nullptr;
        sim_ = nullptr;
    }

    // Builds an unweighted normal matrix from the true receiver and satellite positions, inverts
    // it and takes the DOPs from the diagonal. It shares only the choice of satellites with the
    // engine, which makes it an independent check. It needs at least four satellites in different
    // enough directions, or a pivot below becomes zero.
    static void SaveDopGeometry() {
        // DOPs straight from the truth geometry of the satellites used
        const NL_NavChan_t *ch = NL_GetNavChan();
        const double t = sim_->TrueTime(kDopEpoch);
        double rx[3];
        sim_->TruthAt(t, rx, nullptr);
        // The factor on the equatorial distance turns the geocentric angle into geodetic latitude.
        // This is exact at zero height and close enough at the receiver's height for the DOP
        // tolerance.
        const double lat = std::atan2(rx[2], std::hypot(rx[0], rx[1]) * (1.0 - 0.0066943799901413165));
        const double lon = std::atan2(rx[1], rx[0]);
        // North, east and down unit vectors in Earth-fixed axes. At latitude and longitude zero
        // they are (0,0,1), (0,1,0) and (-1,0,0).
        const double n[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
        const double eA[3] = {-std::sin(lon), std::cos(lon), 0.0};
        const double dn[3] = {-std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon), -std::sin(lat)};
        double N[4][4] = {};
        for (int i = 0; i < NL_MAX_CHAN; ++i) {
            if (!ch[i].usedInPR) continue;
            for (const auto &o : sim_->orbits()) {
                if (o.id != ch[i].svId) continue;
                double s[3];
                sim_->SatPosVel(o, t, s, nullptr);
                double l[3] = {s[0] - rx[0], s[1] - rx[1], s[2] - rx[2]};
                const double r = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                for (double &v : l) v /= r;
                // One design row in the order clock, north, east, down. A satellite straight
                // overhead gives {1, 0, 0, 1}, one on the northern horizon {1, -1, 0, 0}. The
                // order decides which diagonal element feeds which DOP below.
                const double h[4] = {1.0, -(l[0] * n[0] + l[1] * n[1] + l[2] * n[2]), -(l[0] * eA[0] + l[1] * eA[1] + l[2] * eA[2]),
                                     -(l[0] * dn[0] + l[1] * dn[1] + l[2] * dn[2])};
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b) N[a][b] += h[a] * h[b];
            }
        }
        // invert the 4x4 by Gauss-Jordan
        double A[4][8] = {};
        for (int a = 0; a < 4; ++a) {
            for (int b = 0; b < 4; ++b) A[a][b] = N[a][b];
            A[a][4 + a] = 1.0;
        }
        for (int c = 0; c < 4; ++c) {
            int p = c;
            for (int r = c + 1; r < 4; ++r)
                if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
            // Whole rows of eight are swapped, so the right half follows the left and ends up as
            // the inverse.
            for (int j = 0; j < 8; ++j) std::swap(A[c][j], A[p][j]);
            // The pivot is copied first because the division loop overwrites A[c][c] when j
            // reaches c. The elimination factor f below is a copy for the same reason.
            const double piv = A[c][c];
            for (int j = 0; j < 8; ++j) A[c][j] /= piv;
            for (int r = 0; r < 4; ++r) {
                if (r == c) continue;
                const double f = A[r][c];
                for (int j = 0; j < 8; ++j) A[r][j] -= f * A[c][j];
            }
        }
        const double q00 = A[0][4], q11 = A[1][5], q22 = A[2][6], q33 = A[3][7];
        // Order of the results: geometric, position, horizontal, vertical, time. It has to match
        // the order of the engine's dops array, as the test compares them index by index.
        directDops_[0] = std::sqrt(q00 + q11 + q22 + q33);
        directDops_[1] = std::sqrt(q11 + q22 + q33);
        directDops_[2] = std::sqrt(q11 + q22);
        directDops_[3] = std::sqrt(q33);
        directDops_[4] = std::sqrt(q00);
    }

    static constexpr int kDopEpoch = 15;
    static constexpr int kProjEpoch = 30;
    static NL_OutputFix_t proj_[4];
    static Simulator *sim_;
    static Plugin *plugin_;
    static std::vector<EpochLog> logs_;
    static std::vector<uint8_t> ids0_;
    static uint8_t biased_, msSv_;
    static double directDops_[5];
};

Simulator *ScenarioTest::sim_ = nullptr;
Plugin *ScenarioTest::plugin_ = nullptr;
std::vector<EpochLog> ScenarioTest::logs_;
std::vector<uint8_t> ScenarioTest::ids0_;
uint8_t ScenarioTest::biased_ = 0;
uint8_t ScenarioTest::msSv_ = 0;
double ScenarioTest::directDops_[5] = {};
NL_OutputFix_t ScenarioTest::proj_[4];

TEST_F(ScenarioTest, FirstLeastSquaresFixIsWithinMetresOfTruth) {
    const EpochLog &e = logs_[0];
    EXPECT_EQ(e.navMode, 4);
    EXPECT_EQ(e.posMode, 4);
    EXPECT_EQ(e.status, 0);
    EXPECT_GE(e.numUsed, 6);
    EXPECT_LT(e.err, 5.0);
}

// Looks for the first Kalman epoch before the outage. The search leaves -1 if there is none, and
// the assertion on firstKf rejects both that and a start at epoch 0, which also protects the index
// firstKf - 1 used next. The error limit of 5 m covers epochs in which the 500 m bias is still
// active.
TEST_F(ScenarioTest, MovesToKalmanAfterValidation) {
    int firstKf = -1;
    for (int k = 0; k < kOutFrom && firstKf < 0; ++k)
        if (logs_[k].navMode == 5) firstKf = k;
    ASSERT_GT(firstKf, 0);
    // the Kalman start needs a validated least-squares fix the epoch before
    EXPECT_EQ(logs_[firstKf - 1].navMode, 4);
    EXPECT_EQ(logs_[firstKf - 1].permitted, 1);
    EXPECT_EQ(logs_[firstKf - 1].validated, 1);
    EXPECT_LE(firstKf, 3);
    for (int k = firstKf; k < kOutFrom; ++k) {
        EXPECT_EQ(logs_[k].navMode, 5) << "epoch " << k;
        EXPECT_EQ(logs_[k].subMode, 0) << "epoch " << k;
        EXPECT_LT(logs_[k].err, 5.0) << "epoch " << k;
    }
}

TEST_F(ScenarioTest, RaimExcludesTheBiasedSatellite) {
    // least-squares epochs: excluded by the integrity search
    const EpochLog &e = logs_[0];
    EXPECT_FALSE(e.biasedUsed);
    // Only this bit is tested, as other rejection reasons may be set with it.
    EXPECT_TRUE(e.biasedRejection & NL_REJ_RAIM);
    // Kalman epochs while the bias lasts: never used in the update
    for (int k = 0; k < kBiasTo; ++k) EXPECT_FALSE(logs_[k].biasedUsed) << "epoch " << k;
    // once the bias is gone the satellite comes back
    EXPECT_TRUE(logs_[kBiasTo + 5].biasedUsed);
}

// One millisecond of range is about 299792 m, so an unrepaired ambiguity could not stay within the
// 30 m residual limit. Demanding that the satellite is still used rules out the other way of
// keeping the fix good, which is to drop it.
TEST_F(ScenarioTest, MillisecondAmbiguityDoesNotDisturbTheFix) {
    for (int k = kMsFrom; k < kMsTo; ++k) {
        EXPECT_EQ(logs_[k].navMode, 5) << "epoch " << k;
        EXPECT_LT(logs_[k].err, 5.0) << "epoch " << k;
        // repaired by whole milliseconds, the measurement stays in use
        EXPECT_TRUE(logs_[k].msUsed) << "epoch " << k;
        EXPECT_LT(std::fabs(logs_[k].msResidual), 30.0) << "epoch " << k;
    }
}

TEST_F(ScenarioTest, DopsAgreeWithDirectComputation) {
    const EpochLog &e = logs_[kDopEpoch];
    // The tolerance is one part in a thousand plus a small floor: for a DOP of 2 it is 0.0021.
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(e.dops[i], directDops_[i], 1e-3 * directDops_[i] + 1e-4) << "dop " << i;
    EXPECT_LT(e.dops[2], 5.0f);
}

TEST_F(ScenarioTest, OutageCoastsThenStopsAtTheTimeLimit) {
    // sub-mode 4 (coasting) while the gap is at most 240 s, 5 after it
    for (int k = kOutFrom; k < kOutFrom + 240; ++k) {
        ASSERT_EQ(logs_[k].subMode, 4) << "epoch " << k;
        ASSERT_EQ(logs_[k].navMode, 5) << "epoch " << k;
        ASSERT_EQ(logs_[k].numUsed, 0) << "epoch " << k;
    }
    EXPECT_EQ(logs_[kOutFrom + 240].subMode, 5);
    EXPECT_EQ(logs_[kOutFrom + 240].navMode, 0);
    EXPECT_EQ(logs_[kOutFrom + 240].posMode, 6);
    EXPECT_EQ(logs_[kOutFrom + 240].status & 0x400, 0x400);
    // a sudden loss of every satellite at speed reads as a tunnel
    EXPECT_EQ(logs_[kOutFrom - 1].tunnel, 0.0f);
    // The tunnel count needs a few epochs to build up, hence the look five epochs in. It must be
    // back at zero once the signals have returned.
    EXPECT_GE(logs_[kOutFrom + 5].tunnel, 1.0f);
    EXPECT_EQ(logs_[kEpochs - 1].tunnel, 0.0f);
    // the position coasted on the last velocity stays close during the gap
    EXPECT_LT(logs_[kOutFrom + 30].err, 10.0);
    // signals back: least squares first, then the Kalman filter again
    EXPECT_EQ(logs_[kOutTo].navMode, 4);
    EXPECT_LT(logs_[kOutTo].err, 5.0);
    EXPECT_EQ(logs_[kEpochs - 1].navMode, 5);
    EXPECT_LT(logs_[kEpochs - 1].err, 5.0);
}

TEST_F(ScenarioTest, VelocityFromDopplers) {
    // least squares (valid 1) then the filter (valid 2)
    EXPECT_EQ(logs_[0].velValid, 1);
    EXPECT_LT(logs_[0].velErr, 0.5);
    for (int k = 5; k < kOutFrom; ++k) {
        EXPECT_EQ(logs_[k].velValid, 2) << "epoch " << k;
        EXPECT_LT(logs_[k].velErr, 0.5) << "epoch " << k;
    }
    // The filter's clock is compared with the simulated receiver clock. The tolerance of 3e-8 s
    // corresponds to about 9 m of range.
    EXPECT_NEAR(logs_[kOutFrom - 1].clockBias, sim_->ReceiverClock(sim_->TrueTime(kOutFrom - 1)), 3e-8);
}

TEST_F(ScenarioTest, QualityGradingOfTheFix) {
    // young fixes pass by an accuracy tier, settled ones by the composite
    // test, and the fix at the end of the coasting time fails
    EXPECT_EQ(logs_[0].quality, 1);
    EXPECT_TRUE(logs_[0].qosFlags & 0x400);
    EXPECT_EQ(logs_[39].quality, 1);
    EXPECT_TRUE(logs_[39].qosFlags & 0x40);
    EXPECT_EQ(logs_[kOutFrom + 240].quality, 0);
    EXPECT_TRUE(logs_[kOutFrom + 240].qosFlags & 0x80);
}

// Checks the four outputs saved during the run: two projected forward from epoch 30, one half a
// second back from it and one half a second back from epoch 0. Each is compared with the truth at
// its own time, not at the epoch.
TEST_F(ScenarioTest, OutputProjectionBetweenEpochs) {
    double truth[3];
    EXPECT_EQ(proj_[0].method, 1);
    EXPECT_EQ(proj_[1].status, 2);
    EXPECT_EQ(proj_[1].method, 3);
    sim_->TruthAt(sim_->TrueTime(kProjEpoch) + 0.5, truth, nullptr);
    EXPECT_LT(Dist(proj_[1].ecef, truth), 5.0);
    const double moved = Dist(proj_[1].ecef, proj_[0].ecef);
    // The simulated speed is the square root of 125, about 11.18 m/s, so half a second covers 5.59
    // m. The first output lies 0.5 ms after the epoch, which changes this by less than a
    // centimetre.
    EXPECT_NEAR(moved, 0.5 * std::sqrt(125.0), 0.5);
    // between two Kalman epochs: interpolated
    EXPECT_EQ(proj_[2].method, 5);
    sim_->TruthAt(sim_->TrueTime(kProjEpoch) - 0.5, truth, nullptr);
    EXPECT_LT(Dist(proj_[2].ecef, truth), 5.0);
    // after a least-squares epoch no interpolation is made
    EXPECT_EQ(proj_[3].status, 1);
}

struct FewCase {
    const char *aim;
    int channels;
    int enable3sv;
    int altMode;
    int expectNavMode;
};

class FewSatellites : public ::testing::TestWithParam<FewCase> {};

// Limits the simulator to three channels and runs a single epoch. The two settings are made
// between Init and the first step, so that epoch 0 already runs under them. Where no fix is
// expected, the engine must report mode 0 with position mode 6 rather than a poor position.
TEST_P(FewSatellites, ThreeSatelliteFixNeedsAltitudeAidingAndPermission) {
    const FewCase &c = GetParam();
    navsim::Config cfg;
    cfg.maxChannels = c.channels;
    Simulator sim(cfg);
    Plugin p(&sim);
    ASSERT_EQ(p.Init(), 1);
    ASSERT_EQ(NL_SetEnable3SVLSQ_NL3(static_cast<uint8_t>(c.enable3sv)), 5);
    ASSERT_EQ(NL_SetAltMode_NL3(c.altMode), 5);
    ASSERT_EQ(p.Step(0), 1);
    const NL_NavState_t *st = NL_GetWorkingNavState();
    EXPECT_EQ(st->navMode, c.expectNavMode) << c.aim;
    if (c.expectNavMode == 4) {
        EXPECT_EQ(st->numSvUsed, 3) << c.aim;
        EXPECT_EQ(st->altAidingUsed, 1) << c.aim;
        // the Doppler-consistent side of the satellite plane, not its mirror;
        // the error left is the aiding altitude's (started at 0 m, truth 500 m)
        double truth[3];
        sim.TruthAt(sim.TrueTime(0), truth, nullptr);
        EXPECT_LT(Dist(st->ecef, truth), 2000.0) << c.aim;
    } else {
        EXPECT_EQ(st->posMode, 6) << c.aim;
    }
}

// The second and third cases each change one input of the first, so a failure points to the
// permission or to the altitude mode.
INSTANTIATE_TEST_SUITE_P(Cases, FewSatellites,
                         ::testing::Values(FewCase{"three satellites, altitude aided", 3, 1, 0, 4},
                                           FewCase{"three-satellite fixes disabled", 3, 0, 0, 0},
                                           FewCase{"altitude mode 2 forbids three", 3, 1, 2, 0}));

TEST(MultiConstellation, ThirtyTwoChannelsOfThreeSystems) {
    navsim::Config cfg;
    cfg.maxChannels = 32;
    cfg.multiGnss = true;
    // The mask is lowered almost to the horizon so that enough satellites are in view to fill many
    // of the 32 channels. The test asks for at least 20 in use from epoch 2 on.
    cfg.elevMaskDeg = 0.5;
    Simulator sim(cfg);
    Plugin p(&sim);
    ASSERT_EQ(p.Init(), 1);
    for (int k = 0; k < 60; ++k) {
        ASSERT_EQ(p.Step(k), 1);
        const NL_NavState_t *st = NL_GetWorkingNavState();
        double truth[3];
        sim.TruthAt(sim.TrueTime(k), truth, nullptr);
        if (k >= 2) {
            EXPECT_EQ(st->navMode, 5) << "epoch " << k;
            EXPECT_GE(st->numSvUsed, 20) << "epoch " << k;
        }
        EXPECT_LT(Dist(st->ecef, truth), 5.0) << "epoch " << k;
    }
}

// Walking pace of about 1.4 m/s and one satellite 80 m off from epoch 10 to beyond the end of the
// run, so the offset never goes away by itself. The first Epoch call only serves to pick a
// satellite in view before the fault is added.
TEST(Multipath, PersistentOffsetEntersTheTableAndIsAbsorbed) {
    navsim::Config cfg;
    cfg.maxChannels = 12;
    cfg.velNorth = 1.0;
    cfg.velEast = 1.0;
    Simulator sim(cfg);
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    sim.Epoch(0, &t, m);
    const uint8_t sv = sim.LastIds()[0];
    sim.AddFault({Fault::kBias, sv, 80.0, 10, 1000});
    Plugin p(&sim);
    ASSERT_EQ(p.Init(), 1);
    bool inTable = false;
    double worst = 0.0;
    for (int k = 0; k < 60; ++k) {
        ASSERT_EQ(p.Step(k), 1);
        const NL_NavInternals_t *in = NL_GetNavInternals();
        // Table entries can be negative, so the magnitude is compared with the satellite id. The
        // flag stays set once the satellite has been seen in any epoch.
        for (int j = 0; j < in->mpCount; ++j) inTable |= std::abs(in->mpId[j]) == sv;
        double truth[3];
        sim.TruthAt(sim.TrueTime(k), truth, nullptr);
        if (k >= 2) {
            EXPECT_EQ(NL_GetWorkingNavState()->navMode, 5) << "epoch " << k;
        }
        worst = std::max(worst, Dist(NL_GetWorkingNavState()->ecef, truth));
        // one faulty range the offset absorbs leaves the others consistent:
        // the reported error stays the filter's own few metres (with the
        // biased range counted, the used ranges would say 35 m)
        if (k >= 10) {
            EXPECT_LT(NL_GetWorkingNavState()->horizUnc, 8.0f) << "epoch " << k;
        }
    }
    EXPECT_TRUE(inTable);
    EXPECT_LT(worst, 8.0);
}

// Each half has its own scope, so the first plugin and simulator are gone before the second pair
// starts. The walking speed is sqrt(1.44 + 0.81) = 1.5 m/s.
TEST(ContextDetection, StationaryIsPinnedAndWalkingIsPedestrian) {
    {
        navsim::Config cfg;
        cfg.velNorth = 0.0;
        cfg.velEast = 0.0;
        cfg.drNoise = 0.02;
        Simulator sim(cfg);
        Plugin p(&sim);
        ASSERT_EQ(p.Init(), 1);
        for (int k = 0; k < 15; ++k) ASSERT_EQ(p.Step(k), 1);
        EXPECT_EQ(NL_Context__Pos__Pinned_Check(), 1);
        EXPECT_EQ(NL_Context_Get_Ptr2(1)->pedStatus, 0);
    }
    {
        navsim::Config cfg;
        cfg.velNorth = 1.2;
        cfg.velEast = 0.9;
        Simulator sim(cfg);
        Plugin p(&sim);
        ASSERT_EQ(p.Init(), 1);
        for (int k = 0; k < 70; ++k) ASSERT_EQ(p.Step(k), 1);
        EXPECT_EQ(NL_Context__Pos__Pinned_Check(), 0);
        EXPECT_EQ(NL_Context_Get_Ptr2(1)->pedStatus, 1);
        EXPECT_EQ(NL_Context_Get_Ptr2(1)->pedMode, 2);
    }
}

// The start point is the origin and p1 the end after one second. At half time the cubic gives 10/2
// + 10/8 - 10/8 = 5, as for uniform motion. A time of 1.5 s lies beyond the interval of 1 s and is
// refused.
TEST(Projection, HermiteEndsAndArc) {
    const float p1[3] = {10, 0, 0}, v0[3] = {10, 0, 0}, v1[3] = {10, 0, 0};
    float pos[3], vel[3];
    ASSERT_EQ(NL_Util_Hermitian_F(p1, v0, v1, 1.0f, 1.0f, pos, vel), 1);
    EXPECT_NEAR(pos[0], 10.0f, 1e-5);
    EXPECT_NEAR(vel[0], 10.0f, 1e-5);
    ASSERT_EQ(NL_Util_Hermitian_F(p1, v0, v1, 0.5f, 1.0f, pos, vel), 1);
    EXPECT_NEAR(pos[0], 5.0f, 1e-5);
    EXPECT_EQ(NL_Util_Hermitian_F(p1, v0, v1, 1.5f, 1.0f, pos, vel), 0);
    const float a[3] = {10, 0, 0}, b[3] = {0, 10, 0};
    float out[3];
    NL_Util_Hermitian_Arc_F(a, b, 0.5f, out);
    // Halfway between two perpendicular vectors of length 10 the arc gives about (7.07, 7.07),
    // still of length 10. A straight average would give (5, 5) and fail the length check.
    EXPECT_NEAR(out[0], out[1], 1e-4);
    EXPECT_NEAR(std::sqrt(out[0] * out[0] + out[1] * out[1]), 10.0f, 1e-4);
}

// The frequency offset turned into a range rate, about 18316 m/s.
constexpr double kDefaultOffsetRate = 299792458.0 * 96250.0 / 1575.42e6;

// Feeds the standalone entry by hand from a fresh simulator, without a plugin. Only the satellite
// id and the first log row come from the suite's shared run.
TEST_F(ScenarioTest, StandaloneLeastSquaresAgreesOnTheSameData) {
    // epoch 0 of the same simulator, biased satellite included
    navsim::Config cfg;
    cfg.maxChannels = 10;
    Simulator sim(cfg);
    sim.AddFault({Fault::kBias, biased_, 500.0, kBiasFrom, kBiasTo});
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    const uint32_t n = sim.Epoch(0, &t, m);
    NL_RE_Meas_t meas[32] = {};
    NL_RE_Sat_t sats[32] = {};
    for (uint32_t i = 0; i < n; ++i) {
        meas[i].svNum = m[i].svId;
        meas[i].flags = 0x2D;
        meas[i].quality = m[i].cno[0];
        // a receiver oscillator at its default offset (96250 Hz at L1)
        meas[i].rangeRate = static_cast<float>(m[i].doppler + kDefaultOffsetRate);
        meas[i].pseudorange = m[i].pseudorange;
        zdr_svState_t s;
        ASSERT_TRUE(sim.SvState(m[i].svId, t.tow, &s));
        // Satellite and measurement arrays run in parallel: index i must mean the same satellite
        // in both.
        for (int a = 0; a < 3; ++a) {
            sats[i].pos[a] = s.pos[a];
            sats[i].vel[a] = s.vel[a];
        }
        sats[i].clockBias = s.clockBias;
        sats[i].constellation = 1;
        sats[i].svNum = m[i].svId;
    }
    NL_RE_Result_t r;
    NL_RE_LSQ_Positioning(t.tow, t.tow, meas, sats, &r, 0);
    ASSERT_EQ(r.status, 0);
    double truth[3];
    sim.TruthAt(sim.TrueTime(0), truth, nullptr);
    EXPECT_LT(Dist(r.pos, truth), 5.0);
    // Satellite n has bit n - 1 in the mask, so satellite 1 is bit 0.
    EXPECT_EQ(r.usedMask & (1u << (biased_ - 1)), 0u);
    EXPECT_NEAR(r.clockOffset, sim.ReceiverClock(sim.TrueTime(0)), 2e-8);
    // Compares the squared speed, so 125 with a margin of 5 accepts speeds from about 10.95 to
    // 11.40 m/s.
    EXPECT_NEAR(r.velEcef[0] * r.velEcef[0] + r.velEcef[1] * r.velEcef[1] + r.velEcef[2] * r.velEcef[2], 125.0, 5.0);
    // agrees with the engine's own first fix within the noise
    EXPECT_LT(std::fabs(logs_[0].err - Dist(r.pos, truth)) , 3.0);
    EXPECT_NEAR(r.hdop, logs_[0].dops[2], 0.5);
}

} // namespace
