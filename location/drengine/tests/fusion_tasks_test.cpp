// The sensor-fusion engine's frame: tasks and state machine, GNSS loading
// for the filter, the stored calibration and the reports, the 10 Hz path,
// the alternative standstill test and the channel ordering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "location/drengine/a6dof/a6dof_calrec.h"
#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/a6dof/a6dof_math.h"
#include "location/drengine/api/zdr_api.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/api/zdr_records.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_records.h"
#include "location/drengine/tests/sim/plugin_common.h"
#include "location/drengine/tests/sim/plugin_harness.h"

namespace {

constexpr double kTaskPi = 3.14159265358979323846;

using navtest::Field;

// A running engine (callbacks, navigation library) whose fusion records the
// tests then set up by hand.
class FusionFixture : public ::testing::Test {
protected:
    // Init brings up the callbacks and the navigation library. The fusion data is set to its start
    // values after that, so a test begins from the same fusion state whatever Init or an earlier
    // test left in the globals. Log keeping is switched on before Init so that its messages are
    // kept too.
    void SetUp() override {
        sim_ = std::make_unique<navsim::Simulator>(navsim::Config{});
        plugin_ = std::make_unique<navsim::Plugin>(sim_.get());
        plugin_->keepLogs = true;
        ASSERT_EQ(plugin_->Init(), 1);
        A6DOF_Data_Init();
    }
    // The plugin works on a raw pointer to the simulator and is therefore released while the
    // simulator still exists.
    void TearDown() override { plugin_.reset(); }
    // Searches everything logged since the test began. A_Data_Init does not go through this list,
    // so a hit in a loop may come from an earlier round.
    bool Logged(const std::string &text) const {
        for (const std::string &l : plugin_->logs)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::unique_ptr<navsim::Simulator> sim_;
    std::unique_ptr<navsim::Plugin> plugin_;
};

// The factor is stored as a packed triangle, column after column: diagonal element k sits at
// k(k+1)/2 + k, for example 9 for k = 3 and 135 for k = 15.
void SetDiag(float *ud, int k, float v) { ud[k * (k + 1) / 2 + k] = v; }

// A calibration record with recognisable values. The two arguments decide what loading does with
// it: valid lets it be restored at all, and resume lets the filter go straight back to navigating.
// The weights differ from each other so that a mixed-up field shows in the tests.
A6DOF_CalRecord_t Record(int valid, int resume) {
    A6DOF_CalRecord_t c{};
    c.valid = static_cast<uint8_t>(valid);
    c.resume = static_cast<uint16_t>(resume);
    c.preRotate = 3;
    c.rpWeight = 10;
    c.yawWeight = 12;
    c.alignEnabled = 1;
    c.gyroScaleWeight = 6;
    c.odoScaleWeight = 4;
    c.lossOffset = 7;
    c.pos[0] = 0.84;
    c.pos[1] = 0.2;
    c.pos[2] = 300.0;
    c.attitude[2] = 0.5f;
    c.align[0] = 0.05f;
    c.align[2] = 0.4f;
    c.gyroScale = 0.98f;
    c.odoScale = 1.03f;
    c.rateThreshold = 5e-05f;
    c.forceThreshold = 0.06f;
    for (int i = 0; i < 3; ++i) c.posVar[i] = c.attVar[i] = c.accelBiasVar[i] = c.gyroBiasVar[i] = 1e-3f;
    return c;
}

// a block of ten identical samples: level sensor, odometer speed v (m/s)
void QueueBlock(double speed, uint32_t firstTag) {
    // Four header bytes, the second being the sample count, then ten samples of 28 bytes. That
    // makes 284 of the 312 bytes, and the rest stays zero.
    uint8_t block[312] = {14, 10};
    for (int j = 0; j < 10; ++j) {
        A6DOF_RawSample_t s{};
        s.validity = 0x1FF;
        // Tags are in milliseconds and 100 apart, so one block covers a second. Acceleration is in
        // mm/s² and speed in cm/s: 5 m/s becomes 500. Apart from the tag the samples are
        // identical, which the frozen-sensor test depends on.
        s.timeTag = firstTag + 100u * static_cast<uint32_t>(j);
        s.accel[2] = -9807;
        s.speed = static_cast<int16_t>(std::lround(speed * 100));
        std::memcpy(block + 4 + 28 * j, &s, 28);
    }
    // A failed ASSERT here only leaves this helper. The calling test goes on.
    ASSERT_EQ(A6DOF_SetSensorData(block), 0);
}

// ---------------------------------------------------------------------------
// Tasks and state machine

// a validated Kalman fix of the library, heading where (vn, ve) points
void SetGoodLibraryFix(double vn, double ve) {
    // Writes straight into the library's working state, so no epoch has to be simulated. Tests
    // that need a weaker fix call this first and then spoil single fields.
    NL_NavState_t *st = NL_GetWorkingNavState();
    st->timeSource = 7;
    st->navMode = 5;
    st->validated = 1;
    st->horizUnc = 5.0f;
    st->numSvUsed = 8;
    st->velValid = 2;
    st->lla[0] = 0.84;
    st->lla[1] = 0.2;
    st->lla[2] = 300.0;
    st->velNed[0] = vn;
    st->velNed[1] = ve;
    st->velNed[2] = 0.0;
}


// The second case shows how the parts add up and that the result is cut, not rounded: 0.1 + 0.1 +
// 0.6 + 2 is 2.8 and reads as 2.
TEST_F(FusionFixture, QualityFigureWithAllWeightsEstablished) {
    A6DOF_nav_filt.state = A6DOF_NF_STATE_NAVIGATING;
    A6DOF_osf_filt.n = A6DOF_gsf_filt.n = A6DOF_b2s_filt.yawWeight = A6DOF_b2s_filt.rpWeight = 50.0f;
    EXPECT_EQ(A6DOF_Quality_Figure(), 95);
    A6DOF_nav_filt.state = 0;
    A6DOF_osf_filt.n = A6DOF_gsf_filt.n = A6DOF_b2s_filt.yawWeight = A6DOF_b2s_filt.rpWeight = 1.0f;
    EXPECT_EQ(A6DOF_Quality_Figure(), 2) << "0.1 + 0.1 + 0.6 + 2";
}

// With the alignment disabled, one call runs through two states, and the log is the only trace of
// having passed them. With it enabled, the state machine stays put until a second of samples has
// gone through the mechanisation.
TEST_F(FusionFixture, DisabledAlignmentPassesPreRotationAndRollPitchInOneCycle) {
    A6DOF_b2s_filt.enabled = 0;
    A6DOF_Nav_Task();
    EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_B2S_YAW);
    EXPECT_TRUE(Logged("A6DOF_NF_STATE_PREROTATION"));
    EXPECT_TRUE(Logged("A6DOF_NF_STATE_B2S_RP"));
    // enabled: the pre-rotation waits for a second of inertial averages
    A6DOF_Data_Init();
    A6DOF_Nav_Task();
    EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_PREROTATION);
    // The order matters: queue a block, let the mechanisation turn it into second averages, then
    // let the navigation task decide on them.
    QueueBlock(0.0, 1000);
    A6DOF_Mech_Task();
    A6DOF_Nav_Task();
    EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_B2S_RP);
    EXPECT_EQ(A6DOF_nav_filt.preRotate, 3) << "z already points down";
}

// A record with resume set puts the filter back into the navigating state at once, which only
// holds if the vehicle has not moved since. The first second decides: at 0 m/s the state stays, at
// 5 m/s the position is given up while the restored calibration lets it continue at the yaw
// alignment. The decision falls in the mechanisation task, as the navigation task is not called
// here.
TEST_F(FusionFixture, StoredNavigatingStateIsDroppedWhenTheFirstSecondMoves) {
    uint8_t rec[168] = {};
    const A6DOF_CalRecord_t c = Record(1, 1);
    A6DOF_CalRecord_Pack(&c, rec);
    for (double speed : {0.0, 5.0}) {
        A6DOF_Data_Init();
        A6DOF_Load_Nvm(rec);
        ASSERT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_NAVIGATING);
        ASSERT_EQ(A6DOF_nav_mech.valid, 1);
        QueueBlock(speed, 2000);
        A6DOF_Mech_Task();
        if (speed == 0.0) {
            EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_NAVIGATING);
            EXPECT_EQ(A6DOF_nav_filt.validity, 3);
        } else {
            EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_B2S_YAW);
            EXPECT_EQ(A6DOF_nav_filt.validity, 1);
            EXPECT_EQ(A6DOF_nav_mech.valid, 0);
            // The numbers in the message are the state and validity before the drop, the same 4
            // and 3 that loading the record produced.
            EXPECT_TRUE(Logged("Reset OAR: state_old 4 valid_old 3"));
        }
    }
}

// Two reasons for a restart. Identical seconds raise the frozen count by one each, and the tenth
// one pushes it past the limit. The other is the divergence flag, which a single navigation cycle
// must both act on and clear.
TEST_F(FusionFixture, FrozenSensorsOrDivergenceRestartTheFilter) {
    uint8_t rec[168] = {};
    const A6DOF_CalRecord_t c = Record(1, 1);
    A6DOF_CalRecord_Pack(&c, rec);
    A6DOF_Load_Nvm(rec);
    // identical samples: the frozen-data count passes 9 in the tenth second
    for (int sec = 1; sec <= 10; ++sec) {
        QueueBlock(0.0, 1000u * static_cast<uint32_t>(sec));
        A6DOF_Mech_Task();
        EXPECT_EQ(A6DOF_sensor1s.frozen, sec);
        A6DOF_Nav_Task();
        EXPECT_EQ(A6DOF_nav_filt.state == A6DOF_NF_STATE_NAVIGATING, sec < 10) << sec;
    }
    // restarted in state 0, which picks the pre-rotation again at once
    EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_B2S_RP);
    EXPECT_EQ(A6DOF_nav_filt.validity, 1);
    EXPECT_EQ(A6DOF_nav_mech.valid, 0);
    // A restart gives up the position but not what was learned about the mounting: 12 is the yaw
    // weight from the stored record.
    EXPECT_EQ(A6DOF_b2s_filt.yawWeight, 12.0f) << "the alignment is kept";
    // One more identical block would make the count 11, and it starts again at zero instead.
    QueueBlock(0.0, 11000);
    A6DOF_Mech_Task();
    EXPECT_EQ(A6DOF_sensor1s.frozen, 0) << "wraps above 10";
    // a diverged update restarts it at the next second
    A6DOF_Data_Init();
    A6DOF_Load_Nvm(rec);
    A6DOF_nav_filt.diverged = 1;
    A6DOF_Nav_Task();
    EXPECT_EQ(A6DOF_nav_filt.diverged, 0);
    EXPECT_NE(A6DOF_nav_filt.state, A6DOF_NF_STATE_NAVIGATING);
}

// The bias is kept in metres and moves on by drift times elapsed time, here 10 m in one second.
// Filter time is system time less the bias in seconds: 604799.5 + 0.6 = 604800.1, which is 0.1 s
// into the following week.
TEST_F(FusionFixture, FilterTimeFollowsTheSystemTimeLessTheClockBias) {
    bep_swTime_t *sw = bep_GetSWTimePtr();
    sw->week = 2300;
    sw->tow = 604799.5;
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    f.timeBaseSet = 1;
    f.sysTow = 604798.5;
    f.clockBias = -299792458.0 * 0.6; // the receiver clock 0.6 s behind
    f.clockDrift = 10.0f;
    A6DOF_NF_Get_Time();
    EXPECT_EQ(f.dt, 1.0f);
    EXPECT_NEAR(f.clockBias, -299792458.0 * 0.6 + 10.0, 1e-6);
    EXPECT_NEAR(f.tow, 0.1, 1e-6) << "into the next week";
    EXPECT_EQ(f.week, 2301);
    // across the week boundary of the system time
    f.sysTow = 604799.5;
    // The plain difference is 0.5 - 604799.5 = -604799 s. Adding the 604800 s of a week gives the
    // expected step of 1 s.
    sw->tow = 0.5;
    A6DOF_NF_Get_Time();
    EXPECT_EQ(f.dt, 1.0f);
    // a time that is not a number leaves the filter alone
    const double bias = f.clockBias, tow = f.tow;
    // A comparison with a NaN is false, so a simple range check could let it through and spoil the
    // bias and the time for good.
    sw->tow = std::nan("");
    A6DOF_NF_Get_Time();
    EXPECT_EQ(f.clockBias, bias);
    EXPECT_EQ(f.tow, tow);
}

// The fusion position is compared with the library's fix once a second. Only an unbroken run of
// five disagreeing seconds, against a fix with enough satellites, wipes the stored record and
// starts again from the pre-rotation. The record is loaded first so that the test can see it being
// erased.
TEST_F(FusionFixture, DetectAndRecoverNeedsFiveDisagreeingSecondsAgainstAGoodFix) {
    NL_NavState_t *st = NL_GetWorkingNavState();
    const double lat = 0.84, lon = 0.2, h = 300.0;
    LU_Geo_ConvertLTPToECEF(lat, lon, h, st->ecef);
    st->validated = 1;
    st->navMode = 5;
    st->numSvUsed = 9;
    st->velValid = 2;
    st->numSvUsedVel = 9;
    uint8_t rec[168] = {};
    const A6DOF_CalRecord_t c = Record(1, 0);
    A6DOF_CalRecord_Pack(&c, rec);
    A6DOF_SetNvmData(rec);
    auto cycle = [&](double metresNorth) {
        // Validity, range count and position are set again in every cycle, so that each call
        // judges the same situation except for the offset.
        A6DOF_nav_filt.validity = 3;
        A6DOF_nav_filt.prUsed = 2;
        // Metres become radians of latitude through a mean Earth radius: 600 m is about 9.4e-5
        // rad. The exact radius does not matter, since 600 m and 100 m lie well on either side of
        // the limit.
        A6DOF_nav_filt.pos[0] = lat + metresNorth / 6371000.0;
        A6DOF_nav_filt.pos[1] = lon;
        A6DOF_nav_filt.pos[2] = h;
        A6DOF_Detect_and_Recover();
    };
    for (int i = 0; i < 4; ++i) cycle(600.0);
    EXPECT_EQ(A6DOF_detect_and_recover_counter, 4);
    cycle(100.0);
    EXPECT_EQ(A6DOF_detect_and_recover_counter, 0) << "an agreeing second restarts the count";
    uint8_t now[168];
    A6DOF_GetNvmData(now);
    // Byte 6 of the packed record is its valid mark. It is still 1 because four seconds were not
    // enough.
    EXPECT_EQ(now[6], 1);
    // a weak library fix does not count
    st->numSvUsed = 8;
    // Six cycles are more than the five needed, so a counter still at zero shows that eight
    // satellites do not qualify.
    for (int i = 0; i < 6; ++i) cycle(600.0);
    EXPECT_EQ(A6DOF_detect_and_recover_counter, 0);
    st->numSvUsed = 9;
    for (int i = 0; i < 5; ++i) cycle(600.0);
    A6DOF_GetNvmData(now);
    for (int i = 0; i < 168; ++i) EXPECT_EQ(now[i], 0) << i;
    EXPECT_EQ(A6DOF_nav_filt.validity, 0);
    EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_PREROTATION);
}

// The setters only leave a request, and the handler carries it out. This keeps a caller from
// changing the filter in the middle of a cycle. The test goes through four kinds of request: the
// switches, a fixed alignment, an outside record and the defaults.
TEST_F(FusionFixture, RequestsTakeEffectOnlyThroughTheHandler) {
    const uint32_t controls[2] = {0, 0x0F0Fu | 0xC0u};
    A6DOF_SetNavControls(controls);
    EXPECT_EQ(A6DOF_controls.switches, 0x03F0) << "not before the handler runs";
    A6DOF_controls.switches = 0xFC00;
    A6DOF_Interface_Handler();
    // The request word is 0x0FCF, with bits 4 and 5 clear, yet all of the low ten bits come out
    // set. The handler therefore maps the request onto the switches and does not copy it bit by
    // bit.
    EXPECT_EQ(A6DOF_controls.switches, 0xFFFF);
    const uint32_t off[2] = {0, 0};
    A6DOF_SetNavControls(off);
    A6DOF_Interface_Handler();
    EXPECT_EQ(A6DOF_controls.switches, 0xFC00) << "bits 10-15 keep their value";
    // a fixed alignment
    uint8_t b2s[16] = {1, 0};
    // Three angles in degrees from byte 4 on, after a leading mark byte. They are stored in
    // radians, so 30 becomes 0.5236. A fixed alignment also switches the estimation off, as there
    // is nothing left to learn.
    const float ang[3] = {1.0f, 2.0f, 30.0f};
    std::memcpy(b2s + 4, ang, sizeof(ang));
    A6DOF_SetUserB2S(b2s);
    A6DOF_Interface_Handler();
    EXPECT_EQ(A6DOF_b2s_filt.enabled, 0);
    EXPECT_EQ(A6DOF_b2s_filt.rpStatus, 0x7000u);
    EXPECT_EQ(A6DOF_b2s_filt.yawStatus, 0x7000u);
    EXPECT_NEAR(A6DOF_b2s_filt.euler[2], 30.0 * kTaskPi / 180, 1e-6);
    // a calibration record from outside
    uint8_t rec[168] = {};
    const A6DOF_CalRecord_t c = Record(1, 0);
    A6DOF_CalRecord_Pack(&c, rec);
    // The record is handed over and loaded by the handler. Reading it back must give the same 168
    // bytes, so what is kept is the record itself and not a fresh one packed from the filter.
    A6DOF_SetNvmInit(rec);
    A6DOF_Interface_Handler();
    EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_B2S_YAW);
    uint8_t now[168];
    A6DOF_GetNvmData(now);
    EXPECT_EQ(std::memcmp(now, rec, 168), 0);
    // back to defaults: an empty record
    A6DOF_SetDefault();
    A6DOF_Interface_Handler();
    A6DOF_GetNvmData(now);
    EXPECT_EQ(now[6], 0);
    EXPECT_EQ(A6DOF_GetSensorsEnabled(), 0);
    EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_PREROTATION);
}

// ---------------------------------------------------------------------------
// Calibration record and reports

TEST_F(FusionFixture, LoadingTheCalibrationRecord) {
    // Expected result for each pair of marks. Without the valid mark the resume mark has no
    // effect. A valid record alone leads to the yaw alignment, state 2, and with resume to the
    // navigating state 4 with a running mechanisation.
    struct Case {
        int valid, resume, state, validity, mechValid;
    } cases[] = {{0, 1, 0, 0, 0}, {1, 0, 2, 1, 0}, {1, 1, 4, 3, 1}};
    for (const Case &k : cases) {
        A6DOF_Data_Init();
        uint8_t rec[168] = {};
        const A6DOF_CalRecord_t c = Record(k.valid, k.resume);
        A6DOF_CalRecord_Pack(&c, rec);
        A6DOF_Load_Nvm(rec);
        EXPECT_EQ(A6DOF_nav_filt.state, k.state) << k.valid << k.resume;
        EXPECT_EQ(A6DOF_nav_filt.validity, k.validity);
        EXPECT_EQ(A6DOF_nav_mech.valid, k.mechValid);
        if (!k.valid) {
            EXPECT_EQ(A6DOF_osf_filt.scale, 1.0f) << "nothing restored";
            continue;
        }
        EXPECT_EQ(A6DOF_osf_filt.scale, 1.03f);
        EXPECT_EQ(A6DOF_gsf_filt.scale, 0.98f);
        EXPECT_EQ(A6DOF_b2s_filt.yawWeight, 12.0f);
        EXPECT_EQ(A6DOF_b2s_filt.yawStatus & 0x3000u, 0x3000u);
        EXPECT_EQ(A6DOF_gnss_loss_filt.offset, 7.0f);
        EXPECT_EQ(A6DOF_nav_filt.pos[0], 0.84);
        EXPECT_EQ(A6DOF_nav_filt.ud[15 * 16 / 2 + 15], 1000.0f);
        EXPECT_EQ(A6DOF_nav_filt.ud[3 * 4 / 2 + 3], 0.01f);
        float e[3];
        // The heading of 0.5 rad is stored as an angle but used as a matrix, so it is turned back
        // to an angle for the check.
        A6DOF_Dcm2Euler(A6DOF_nav_filt.dcm, e);
        EXPECT_NEAR(e[2], 0.5, 1e-5);
    }
    // a valid record with zero weights (written by something else) must not
    // divide the running averages by zero
    {
        A6DOF_Data_Init();
        A6DOF_CalRecord_t z = Record(1, 0);
        // Zero weights are raised to one on loading, so the running averages that use them as a
        // divisor stay finite.
        z.rpWeight = z.yawWeight = z.gyroScaleWeight = z.odoScaleWeight = 0;
        uint8_t rec[168] = {};
        A6DOF_CalRecord_Pack(&z, rec);
        A6DOF_Load_Nvm(rec);
        EXPECT_EQ(A6DOF_b2s_filt.rpWeight, 1.0f);
        EXPECT_EQ(A6DOF_b2s_filt.yawWeight, 1.0f);
        EXPECT_EQ(A6DOF_gsf_filt.n, 1.0f);
        EXPECT_EQ(A6DOF_osf_filt.n, 1.0f);
    }
    // the state machine starts navigating in the first second with odometer
    // speed, a GNSS position and a course
    A6DOF_Data_Init();
    uint8_t rec[168] = {};
    const A6DOF_CalRecord_t c = Record(1, 0);
    A6DOF_CalRecord_Pack(&c, rec);
    A6DOF_Load_Nvm(rec);
    SetGoodLibraryFix(10.0, 0.0);
    // The block's odometer speed and the library fix agree at 10 m/s north. With both present, one
    // mechanisation and one navigation cycle are enough to get from the restored alignment to the
    // start of navigation.
    QueueBlock(10.0, 3000);
    A6DOF_Mech_Task();
    A6DOF_Nav_Task();
    EXPECT_EQ(A6DOF_nav_filt.state, A6DOF_NF_STATE_NAV_INIT);
    EXPECT_EQ(A6DOF_nav_filt.validity, 3);
}

// Sets the filter values by hand and reads the reports back by byte offset, because receivers of
// these messages depend on the layout. Each value is different where possible, so that swapped
// fields are noticed.
TEST_F(FusionFixture, MessagesFourAndFiveByteLayout) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    f.state = A6DOF_NF_STATE_NAVIGATING;
    f.quality = 77;
    f.preRotate = -3;
    f.stationary = -1;
    f.steady = 1;
    f.gyroBias[2] = 0.01f;
    f.accelBias[0] = 0.25f;
    A6DOF_b2s_filt.yawWeight = 50.0f;
    A6DOF_b2s_filt.euler[2] = 0.5f;
    A6DOF_b2s_filt.rpStatus = 0x3104;
    A6DOF_gsf_filt.scale = 0.97f;
    A6DOF_gsf_filt.phase = 2;
    A6DOF_sensor1s.valid = 7;
    A6DOF_sensor1s.rateSpread = 1e-4f;
    A6DOF_gnss_fix.tow = 345678.5;
    uint8_t m4[136];
    // The buffer is filled with a pattern first. A byte the function forgets to write then reads
    // 0xEE, which is how the zero in the reserved bytes is proved.
    std::memset(m4, 0xEE, sizeof(m4));
    ASSERT_EQ(A6DOF_GetDrNavState(m4), 0);
    EXPECT_EQ(Field<double>(m4, 0), 345678.5);
    EXPECT_EQ(m4[8], 4);
    EXPECT_EQ(m4[9], 77);
    EXPECT_EQ(m4[11], 7);
    EXPECT_EQ(static_cast<int8_t>(m4[12]), -3);
    EXPECT_EQ(static_cast<int8_t>(m4[13]), -1);
    EXPECT_EQ(static_cast<int8_t>(m4[14]), 1);
    EXPECT_EQ(m4[15], 0) << "reserved bytes zero";
    // Angles and rates leave in degrees although the filter holds radians: 0.5 rad reads as 28.65.
    EXPECT_NEAR(Field<float>(m4, 16), 0.5 * 57.29578, 1e-4);
    EXPECT_EQ(m4[24], 50);
    EXPECT_EQ(Field<uint32_t>(m4, 36), 0x3104u);
    EXPECT_EQ(Field<float>(m4, 44), 1e-4f);
    EXPECT_EQ(m4[53], 2);
    EXPECT_NEAR(Field<float>(m4, 72), 0.01 * 57.29578, 1e-5);
    EXPECT_EQ(Field<float>(m4, 76), 0.97f);
    EXPECT_EQ(Field<float>(m4, 84), 0.25f);
    EXPECT_EQ(Field<float>(m4, 96), 0.001f) << "accelerometer scale factors";
    EXPECT_EQ(Field<uint32_t>(m4, 132), 0u);
    // message 5
    A6DOF_gnss_fix.flags = 0x7F;
    A6DOF_gnss_fix.course = 1.0f;
    // The GNSS and odometer speeds differ by 0.1 m/s, so exchanging the two fields would fail the
    // test.
    A6DOF_gnss_fix.speed = 12.5f;
    A6DOF_sensor1s.speed = 12.4f;
    A6DOF_sensor1s.reverse = 1;
    f.direction = -1;
    A6DOF_osf_filt.scale = 0.96f;
    A6DOF_osf_filt.status = 0x3100;
    A6DOF_osf_filt.n = 7.0f;
    A6DOF_osf_filt.gnssDist = 55.0f;
    uint8_t m5[64];
    std::memset(m5, 0xEE, sizeof(m5));
    ASSERT_EQ(A6DOF_GetGnssOdoInfo(m5), 0);
    EXPECT_EQ(Field<double>(m5, 0), 345678.5);
    EXPECT_EQ(Field<uint16_t>(m5, 8), 0x7F);
    EXPECT_NEAR(Field<float>(m5, 12), 57.29578, 1e-4);
    EXPECT_EQ(Field<float>(m5, 24), 12.5f);
    EXPECT_EQ(Field<float>(m5, 32), 12.4f);
    EXPECT_EQ(m5[36], 1);
    // Direction -1 seen as an unsigned byte.
    EXPECT_EQ(m5[37], 0xFF);
    EXPECT_EQ(Field<float>(m5, 40), 0.96f);
    EXPECT_EQ(Field<uint32_t>(m5, 44), 0x3100u);
    EXPECT_EQ(m5[48], 7);
    EXPECT_EQ(Field<float>(m5, 52), 55.0f);
    EXPECT_EQ(Field<uint32_t>(m5, 60), 0u);
    EXPECT_EQ(A6DOF_GetDrNavState(nullptr), -1);
    EXPECT_EQ(A6DOF_GetGnssOdoInfo(nullptr), -1);
    EXPECT_EQ(A6DOF_GetGnssChanInfo(nullptr), -1);
}

// Position, velocity and the variances in diag become the published state. The numbers are chosen
// for easy checking: velocity (3, 4) gives speed 5 and a course of 53.13 degrees, and variances 9
// and 16 give a horizontal sigma of 5.
TEST_F(FusionFixture, PublishedNavigationState) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    f.validity = 3;
    f.state = A6DOF_NF_STATE_NAVIGATING;
    f.pos[0] = 0.5;
    f.vel[0] = 3.0f;
    f.vel[1] = 4.0f;
    const float e[3] = {0, 0, 0};
    A6DOF_Euler2Dcm(e, f.dcm);
    float diag[A6DOF_NSTATES] = {};
    diag[0] = 9.0f;
    diag[1] = 16.0f;
    diag[3] = diag[4] = 0.04f;
    f.direction = 0;
    A6DOF_Post_Nav(diag);
    EXPECT_EQ(A6DOF_GetNavValid(), 3);
    EXPECT_NEAR(A6DOF_NavState.speed, 5.0f, 1e-6);
    EXPECT_NEAR(A6DOF_NavState.course, std::atan2(4.0, 3.0) * 180 / kTaskPi, 1e-4);
    EXPECT_NEAR(A6DOF_NavState.hSigma, 5.0f, 1e-6);
    EXPECT_NEAR(A6DOF_NavState.lat, 0.5 * 180 / kTaskPi, 1e-9);
    // course sigma: sqrt((vN^2 P44 + vE^2 P33) / (vN^2 + vE^2)^2) in degrees
    EXPECT_NEAR(A6DOF_NavState.courseSigma, std::sqrt(25 * 0.04 / 625.0) * 57.29578, 1e-3);
    f.direction = 1;
    A6DOF_Post_Nav(diag);
    EXPECT_NEAR(A6DOF_NavState.speed, -5.0f, 1e-6) << "negative only in reverse";
    // At 5 cm/s the velocity says nothing useful about the course, so its sigma goes to the
    // largest meaningful value of 180 degrees.
    f.vel[0] = 0.05f;
    f.vel[1] = 0.0f;
    A6DOF_Post_Nav(diag);
    EXPECT_EQ(A6DOF_NavState.courseSigma, 180.0f);
    // The filter's validity is still 3 here, so the zero below comes from the state alone.
    f.state = A6DOF_NF_STATE_NAV_INIT;
    A6DOF_Post_Nav(diag);
    EXPECT_EQ(A6DOF_GetNavValid(), 0) << "valid only in the navigating state";
}

// The satellite list and the channel report filter differently. The list leaves out channels
// without a pseudorange in use and ends with a zero. The report keeps such a channel with a
// cleared mark, but leaves out ids beyond its ranges.
TEST_F(FusionFixture, SatelliteListAndChannelReport) {
    int16_t nl[32], list[32];
    NL_GetNAVSVList(nl);
    A6DOF_NavState.valid = 0;
    A6DOF_GetNavSVList(list);
    EXPECT_EQ(std::memcmp(nl, list, sizeof(nl)), 0) << "the library's list while not valid";
    const uint8_t ids[] = {5, 100, 210, 40, 7, 199, 152, 66};
    for (int i = 0; i < 8; ++i) {
        A6DOF_gnss_chan[i].svId = ids[i];
        A6DOF_gnss_chan[i].usePr = i != 4;
        A6DOF_gnss_chan[i].useDr = 1;
        A6DOF_gnss_chan[i].prResid = 1.5 * i;
        A6DOF_gnss_chan[i].drResid = 0.25f * i;
        A6DOF_gnss_chan[i].sinElev = 0.5;
        A6DOF_gnss_chan[i].cno = 40.0f + i;
    }
    A6DOF_NavState.valid = 3;
    A6DOF_GetNavSVList(list);
    const int16_t want[] = {5, 100, 210, 40, 199, 152, 66, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], want[i]) << i;
    uint8_t m6[376];
    ASSERT_EQ(A6DOF_GetGnssChanInfo(m6), 0);
    // ids 100, 199 and 66 are outside the report's ranges
    ASSERT_EQ(m6[8], 5);
    const uint8_t listed[] = {5, 210, 40, 7, 152};
    // Entries are 20 bytes long and start at byte 12, with the id in their second byte. Byte 8
    // holds how many there are.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(m6[12 + 20 * n + 1], listed[n]) << n;
    EXPECT_EQ(m6[12 + 20 * 3], 0) << "satellite 7 has no pseudorange in use";
    EXPECT_EQ(m6[12], 1);
    // The second entry is satellite 210, which was set up with i = 2, hence a residual of 2 * 1.5
    // = 3.
    EXPECT_EQ(Field<float>(m6, 12 + 20 + 4), 3.0f);
    EXPECT_EQ(Field<uint16_t>(m6, 12 + 12), 3000) << "30 degrees in 0.01 degree";
    EXPECT_EQ(Field<float>(m6, 12 + 16), 40.0f);
}

// ---------------------------------------------------------------------------
// GNSS loading


TEST_F(FusionFixture, FixLoadingFlagsCourseAndSpeedChanges) {
    // The same record goes through all the loads, as the changes of course and speed are measured
    // against what the previous load left in it. The first load has nothing to compare with and
    // sets neither change flag.
    A6DOF_gnss_fix_t fix{};
    SetGoodLibraryFix(10.0, 0.0);
    A6DOF_Gnss_Load_Fix(&fix);
    EXPECT_EQ(fix.flags, 0x01 | 0x02 | 0x04 | 0x08 | 0x10);
    EXPECT_EQ(fix.sats, 8);
    SetGoodLibraryFix(0.0, 12.0);
    A6DOF_Gnss_Load_Fix(&fix);
    EXPECT_EQ(fix.flags, 0x7F);
    // The course goes from north to east, a quarter turn, and the speed from 10 to 12 m/s.
    EXPECT_NEAR(fix.courseChange, kTaskPi / 2, 1e-6);
    EXPECT_NEAR(fix.speedChange, 2.0, 1e-6);
    SetGoodLibraryFix(-12.0, -0.1);
    A6DOF_Gnss_Load_Fix(&fix);
    // The new course is -pi + 0.0083 and the old one pi/2. The raw difference of about -3pi/2 is
    // brought into range by adding a full turn.
    EXPECT_NEAR(fix.courseChange, kTaskPi / 2 + 0.1 / 12, 1e-3) << "wrapped into -pi..pi";
    // slow: no course; weak fix: neither position nor velocity
    SetGoodLibraryFix(1.0, 0.0);
    A6DOF_Gnss_Load_Fix(&fix);
    // At 1 m/s the course flag and the course-change flag drop out, while the speed change is
    // still reported.
    EXPECT_EQ(fix.flags, 0x01 | 0x02 | 0x04 | 0x08 | 0x20);
    NL_GetWorkingNavState()->horizUnc = 12.0f;
    A6DOF_Gnss_Load_Fix(&fix);
    EXPECT_EQ(fix.flags, 0x03);
    EXPECT_NEAR(fix.speed, 1.0f, 1e-6) << "the velocity fields keep their values";
}

TEST(GnssLoading, BestClusterOfSortedResiduals) {
    // The residuals must be sorted. The expected start is the first index of the tightest group
    // whose members score 12 or more together, where class 0 counts 4 and class 1 counts 2. In the
    // second case the groups 0 to 5 and 1 to 6 are equally tight, and the first one wins.
    struct Case {
        std::vector<double> v;
        std::vector<uint8_t> cls;
        int start;
        double mean;
    } cases[] = {
        {{-80, 1, 2, 3, 90, 91}, {0, 0, 0, 0, 0, 0}, 1, 2.0},        // three class-0 reach 12
        {{0, 1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1, 1}, 0, 2.5},      // six class-1 (scores 2)
        {{-5, 10, 10.5, 11, 40}, {0, 0, 0, 0, 2}, 1, 10.5},
        {{1, 2}, {0, 0}, 0, 1.5},                                     // never 12: the whole list
    };
    for (const Case &c : cases) {
        // A start value of 99 that no case expects, so a result that was never written shows up.
        uint8_t start = 99;
        double mean = 0, var = 0;
        A6DOF_Get_Best_Cluster(c.v.data(), c.cls.data(), static_cast<int32_t>(c.v.size()), &start, &mean, &var);
        EXPECT_EQ(start, c.start) << c.v[0];
        EXPECT_NEAR(mean, c.mean, 1e-9) << c.v[0];
    }
}

// A sky built around the receiver: satellites 20200 km away in chosen
// directions, pseudoranges with chosen offsets (the geometry here: light
// time and the Earth's rotation during it, computed independently).
class GnssScene : public FusionFixture {
public:
    struct Sat {
        uint8_t id;
        double az, el;      // deg
        double prOffset;    // m
        float cnoMin;
    };
    // Fills the library's satellite and channel tables and the filter state for a receiver at a
    // known place. It starts from cleared tables, so a test may build several scenes in turn.
    // Settings that Build itself writes, such as the reset flag or the fix flags, have to be
    // changed after it and not before.
    void Build(const std::vector<Sat> &sats) {
        NL_NavState_t *st = NL_GetWorkingNavState();
        st->tow = 200000.0;
        st->resetFlag = 0;
        A6DOF_nav_filt_t &f = A6DOF_nav_filt;
        f.pos[0] = 0.84;
        f.pos[1] = 0.2;
        f.pos[2] = 300.0;
        std::memset(f.ud, 0, sizeof(f.ud));
        // Position variances of 1 m² give the 1 sigma of 1 m that the gate test counts on.
        for (int k = 0; k < A6DOF_NSTATES; ++k) SetDiag(f.ud, k, k < 3 ? 1.0f : 0.01f);
        f.clockBias = 0.0;
        f.clockDrift = 0.0f;
        A6DOF_Geo_Param(f.pos, &geo_);
        double rx[3];
        LU_Geo_ConvertLTPToECEF(f.pos[0], f.pos[1], f.pos[2], rx);
        NL_ClearNavChan();
        NL_ClearSVState();
        NL_NavChan_t *ch = NL_GetNavChan();
        zdr_svState_t *sv = NL_GetSVStates();
        const double sl = std::sin(0.84), cl = std::cos(0.84), so = std::sin(0.2), co = std::cos(0.2);
        for (size_t i = 0; i < sats.size(); ++i) {
            const Sat &s = sats[i];
            const double az = s.az * kTaskPi / 180, el = s.el * kTaskPi / 180;
            const double n = std::cos(el) * std::cos(az), e = std::cos(el) * std::sin(az), d = -std::sin(el);
            // Turns the north, east, down direction into Earth-fixed axes. The satellite is then
            // placed along it from the receiver.
            const double dir[3] = {-sl * co * n - so * e - cl * co * d, -sl * so * n + co * e - cl * so * d,
                                   cl * n - sl * d};
            double pos[3];
            for (int a = 0; a < 3; ++a) pos[a] = rx[a] + 2.02e7 * dir[a];
            zdr_svState_t &v = sv[i];
            v.time = st->tow;
            std::memcpy(v.pos, pos, sizeof(pos));
            v.valid = 1;
            // received range: the satellite as it stood when it sent, seen
            // from the Earth-fixed frame turned on by the travel time
            double tau = 0.067, range = 0;
            // Travel time and range depend on each other, so they are iterated from a first guess
            // of 0.067 s, about 20200 km at the speed of light. The Earth turns some 5e-6 rad
            // meanwhile, which shifts a satellite by up to the order of 100 m. Leaving this out
            // would swamp the small offsets the tests use.
            for (int it = 0; it < 5; ++it) {
                const double th = 7.2921151467e-5 * tau;
                const double px = std::cos(th) * pos[0] + std::sin(th) * pos[1];
                const double py = -std::sin(th) * pos[0] + std::cos(th) * pos[1];
                range = std::sqrt((px - rx[0]) * (px - rx[0]) + (py - rx[1]) * (py - rx[1]) +
                                  (pos[2] - rx[2]) * (pos[2] - rx[2]));
                tau = range / 299792458.0;
            }
            NL_NavChan_t &c = ch[i];
            c.svId = s.id;
            c.prInUse = 1;
            c.dopplerValid = 1;
            // No receiver clock term is added, so a common offset in a scene is exactly what the
            // filter should find as its clock bias.
            c.pseudorange = range + s.prOffset;
            c.doppler = 0.0;
            c.sinElev = std::sin(el);
            c.cno = 45.0f;
            c.cnoMin = s.cnoMin;
        }
        fix_.flags = 0x03;
    }

protected:
    // Works on the global loss filter, navigation filter and channel table that the tests then
    // inspect. Build must have run before.
    void Load() {
        A6DOF_Gnss_Load_Meas(&A6DOF_gnss_loss_filt, &geo_, &fix_, &A6DOF_nav_filt, A6DOF_gnss_chan, &A6DOF_nav_mech);
    }
    A6DOF_geo_params_t geo_{};
    A6DOF_gnss_fix_t fix_{};
};

// Satellites 1 to n, evenly spread in azimuth, with elevations running through 25, 32, 39, 46, 53
// and 60 degrees and then starting over. With eight satellites, index 2 stands at azimuth 90 and
// elevation 39, which the line-of-sight check uses.
std::vector<GnssScene::Sat> Sky(int n, double offset, float cno = 45.0f) {
    std::vector<GnssScene::Sat> s;
    for (int i = 0; i < n; ++i)
        s.push_back({static_cast<uint8_t>(i + 1), 360.0 * i / n, 25.0 + 7.0 * (i % 6), offset, cno});
    return s;
}

TEST_F(GnssScene, CommonOffsetMovesTheClockAndRejectsNothing) {
    std::vector<Sat> sky = Sky(8, 150.0);
    // Small differences of 0, 0.3 and 0.6 m on top of the common 150 m, so that the residuals are
    // not all equal. Their middle value gives the expected clock of 150.3 m.
    for (size_t i = 0; i < sky.size(); ++i) sky[i].prOffset += 0.3 * static_cast<double>(i % 3);
    Build(sky);
    Load();
    EXPECT_NEAR(A6DOF_nav_filt.clockBias, 150.3, 0.5);
    EXPECT_EQ(A6DOF_nav_filt.prUsable, 8);
    EXPECT_EQ(A6DOF_nav_filt.classCount[0], 8);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(A6DOF_gnss_chan[i].prResid, 0.0, 1.0) << i;
    // the line of sight comes out in north-east-down
    EXPECT_NEAR(A6DOF_gnss_chan[2].los[1], std::cos(39.0 * kTaskPi / 180), 1e-3) << "azimuth 90";
    EXPECT_NEAR(A6DOF_gnss_chan[2].los[2], -std::sin(39.0 * kTaskPi / 180), 1e-3);
}

TEST_F(GnssScene, QualityClassesFromTheWeakestSampleAndTheSignalOffset) {
    std::vector<Sat> sky = Sky(6, 0.0);
    sky[0].cnoMin = 31.9f;  // 36 - 10 <= c < 42 - 10: class 1
    sky[1].cnoMin = 25.9f;  // class 2
    sky[2].id = 210;        // Galileo: never class 0
    sky[3].id = 40;         // BeiDou: one class down
    // The limit itself still belongs to the better class: 32.0 is class 0, while 31.9 above is
    // class 1.
    sky[4].cnoMin = 32.0f;  // class 0
    Build(sky);
    Load();
    EXPECT_EQ(A6DOF_gnss_chan[0].qualityClass, 1);
    EXPECT_EQ(A6DOF_gnss_chan[1].qualityClass, 2);
    EXPECT_EQ(A6DOF_gnss_chan[2].qualityClass, 1);
    EXPECT_EQ(A6DOF_gnss_chan[3].qualityClass, 1);
    EXPECT_EQ(A6DOF_gnss_chan[4].qualityClass, 0);
    EXPECT_EQ(A6DOF_gnss_chan[5].qualityClass, 0);
    // tables for other systems
    EXPECT_EQ(A6DOF_gnss_chan[2].prVar, 405.0f);
    EXPECT_EQ(A6DOF_gnss_chan[2].drVar, 0.57f);
}

TEST_F(GnssScene, TakeBackKeepsClassZeroWhenTooManyWouldGo) {
    // nine class-0 channels, four of them 200 m off; two class-1 channels
    // also 200 m off
    std::vector<Sat> sky = Sky(11, 0.0);
    // Four of nine class-0 channels are more than the third that may be dropped, so they are all
    // taken back. The two weaker channels have the same offset but get no such protection.
    for (int i : {0, 2, 4, 6}) sky[static_cast<size_t>(i)].prOffset = 200.0;
    for (int i : {9, 10}) {
        sky[static_cast<size_t>(i)].prOffset = 200.0;
        sky[static_cast<size_t>(i)].cnoMin = 30.0f;
    }
    Build(sky);
    Load();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(A6DOF_gnss_chan[i].usePr, 1) << i;
    EXPECT_EQ(A6DOF_gnss_chan[9].usePr, 0);
    EXPECT_EQ(A6DOF_gnss_chan[10].usePr, 0);
    EXPECT_EQ(A6DOF_nav_filt.prUsable, 9);
    // with three off (9 div 3) the take-back is not tried: all three go
    sky[6].prOffset = 0.0;
    Build(sky);
    Load();
    for (int i : {0, 2, 4}) EXPECT_EQ(A6DOF_gnss_chan[i].usePr, 0) << i;
    EXPECT_EQ(A6DOF_gnss_chan[6].usePr, 1);
    EXPECT_EQ(A6DOF_nav_filt.prUsable, 6);
}

// A satellite 30 m off fails the narrow gate of 9 + 3 * 1 = 12 m but passes once the base is 49 m.
// Ten seconds exactly still counts as narrow.
TEST_F(GnssScene, GateBaseWidensAfterTenSecondsWithoutPseudoranges) {
    std::vector<Sat> sky = Sky(8, 0.0);
    sky[3].prOffset = 30.0;
    for (float seconds : {3.0f, 10.0f, 11.0f}) {
        Build(sky);
        // Set after Build and again in every round, since Build does not touch it and loading
        // measurements may change it.
        A6DOF_nav_filt.noPrSeconds = seconds;
        Load();
        // 9 m + 3 sigma (1 m) up to ten seconds, then the class base 49 m
        EXPECT_EQ(A6DOF_gnss_chan[3].usePr, seconds > 10.0f ? 1 : 0) << seconds;
    }
}

TEST_F(GnssScene, NothingIsLoadedWithoutAKalmanTime) {
    Build(Sky(8, 0.0));
    fix_.flags = 0x01;
    Load();
    EXPECT_EQ(A6DOF_nav_filt.prUsable, 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(A6DOF_gnss_chan[i].usePr | A6DOF_gnss_chan[i].useDr, 0);
    EXPECT_TRUE(Logged("gnss meas not used"));
    Build(Sky(8, 0.0));
    // Build has just restored the full fix flags, so the only thing that can stop the loading this
    // time is the reset flag.
    NL_GetWorkingNavState()->resetFlag = 1;
    Load();
    EXPECT_EQ(A6DOF_nav_filt.prUsable, 0);
}

// The resulting list holds positions in the channel table, not satellite ids: the leading 2 stands
// for satellite 3. Satellite 6 has no usable pseudorange but stays in the list because its Doppler
// is in use. Unused places are marked with -1.
TEST_F(GnssScene, ChannelOrderByStrengthSteadinessAndTracking) {
    // prepared channels: C/N0 mean and deviation, tracked time, status
    struct C {
        uint8_t id;
        float cno, dev;
        uint16_t track;
        uint8_t status;
    } in[] = {{1, 40, 1, 2000, 0xBF}, {2, 45, 15, 2000, 0xBF}, {3, 42, 2, 2000, 0xBF},
              {4, 50, 1, 500, 0xBF},  {5, 38, 1, 2000, 0x3F}, {6, 30, 0, 2000, 0xBF}};
    std::memset(A6DOF_gnss_chan, 0, sizeof(A6DOF_gnss_chan));
    for (int i = 0; i < 6; ++i) {
        A6DOF_gnss_chan[i].svId = in[i].id;
        A6DOF_gnss_chan[i].usePr = i != 5;
        A6DOF_gnss_chan[i].useDr = 1;
        A6DOF_gnss_chan[i].cno = in[i].cno;
        A6DOF_gnss_chan[i].cnoStd = in[i].dev;
        A6DOF_gnss_chan[i].trackTime = in[i].track;
        A6DOF_gnss_chan[i].status = in[i].status;
    }
    A6DOF_nav_filt.dt = 1.0f;
    int16_t count = 0, list[32];
    A6DOF_Order_GNSS_Meas(&A6DOF_nav_filt, A6DOF_gnss_chan, &count, list);
    ASSERT_EQ(count, 6);
    // by C/N0: 4(50) 2(45) 3(42) 1(40) 5(38) 6(30); 2 is 13 dB noisier than
    // 3 and less than 5 dB stronger: they swap; 4 (short track) and 5
    // (status) go last
    const int16_t want[] = {2, 1, 0, 5, 3, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list[i], want[i]) << i;
    EXPECT_EQ(list[6], -1);
}

// ---------------------------------------------------------------------------
// Alternative standstill test

TEST(FusionStandstill, AlternativeTestFromSpreadsGnssOdometerAndDirection) {
    // Each row gives the detector some sources and withholds others. The validity bits are 1 for
    // the sensor averages, 2 for the odometer and 4 for the reverse information. In the results -1
    // means unknown, so it must not be read as a plain false.
    struct Case {
        const char *name;
        float forceSpread, rateSpread;
        uint8_t valid;      // second-average validity bits
        float odo;
        int hasSpeed;
        float gnssSpeed;
        int stationary, direction;
    } cases[] = {
        {"quiet sensor", 0.01f, 1e-6f, 1, 0, 0, 0, 1, -1},
        {"busy sensor, no GNSS", 0.2f, 1e-4f, 1, 0, 0, 0, 0, -1},
        {"no averages, GNSS still", 0, 0, 0, 0, 1, 0.03f, 1, -1},
        {"no averages, GNSS moving", 0, 0, 0, 0, 1, 4.0f, 0, 0},
        {"odometer moving", 0.01f, 1e-6f, 3, 2.0f, 0, 0, 0, -1},
        {"reverse information", 0.2f, 1e-4f, 7, 2.0f, 0, 0, 0, 1},
        {"nothing known", 0, 0, 0, 0, 0, 0, -1, -1},
    };
    for (const Case &c : cases) {
        // New structures for each row, because the detector carries its count from one call to the
        // next, as the rotation check at the end shows.
        A6DOF_sensor1s_t s1{};
        s1.valid = c.valid;
        s1.forceSpread = c.forceSpread;
        s1.rateSpread = c.rateSpread;
        s1.speed = c.odo;
        s1.reverse = (c.valid & 4) ? 1 : 0;
        A6DOF_stationary_detect_t d;
        A6DOF_Stationary_Detect_Filter_Init(&d);
        A6DOF_MotionWords_t nav{};
        A6DOF_FixMotion_t fix{};
        fix.hasSpeed = static_cast<uint8_t>(c.hasSpeed);
        fix.speed = c.gnssSpeed;
        const float b2s[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, vel[3] = {0, 0, 0};
        EXPECT_EQ(A6DOF_Context_Detection(&s1, &d, &nav, &fix, b2s, vel), c.direction) << c.name;
        EXPECT_EQ(nav.stationary, c.stationary) << c.name;
    }
    // a zero odometer while GNSS shows speed: failure, odometer out
    A6DOF_sensor1s_t s1{};
    s1.valid = 3;
    A6DOF_stationary_detect_t d;
    A6DOF_Stationary_Detect_Filter_Init(&d);
    A6DOF_MotionWords_t nav{};
    A6DOF_FixMotion_t fix{};
    fix.hasSpeed = 1;
    fix.speed = 2.0f;
    const float b2s[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Velocity points south while the identity matrix has the body facing north, so the motion
    // along the body is backwards and the direction is 1.
    float vel[3] = {-2.0f, 0, 0};
    nav.valid = 1;
    nav.dcm[0] = nav.dcm[4] = nav.dcm[8] = 1.0f;
    EXPECT_EQ(A6DOF_Context_Detection(&s1, &d, &nav, &fix, b2s, vel), 1) << "moving backwards along the body";
    EXPECT_EQ(s1.valid & 2, 0);
    EXPECT_EQ(nav.stationary, 1) << "the quiet sensor decides; the odometer only drops out";
    // rotation on the spot: still after three seconds
    s1 = A6DOF_sensor1s_t{};
    s1.valid = 1;
    // A turn rate without any other sign of motion. The first two seconds count as moving, the
    // third as still, and the fourth starts a new count. The detector and motion record are
    // carried over from the check above.
    s1.rate[2] = 0.01f;
    fix.hasSpeed = 0;
    int seen[4];
    for (int i = 0; i < 4; ++i) {
        A6DOF_Context_Detection(&s1, &d, &nav, &fix, b2s, vel);
        seen[i] = nav.stationary;
    }
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 0);
    EXPECT_EQ(seen[2], 1);
    EXPECT_EQ(seen[3], 0);
}

// ---------------------------------------------------------------------------
// 10 Hz path

std::vector<uint8_t> Task(uint32_t tag) {
    // A block with a single sample: four header bytes and 28 bytes of data.
    std::vector<uint8_t> t(32, 0);
    t[0] = 14;
    t[1] = 1;
    A6DOF_RawSample_t s{};
    s.validity = 0x7F;
    s.timeTag = tag;
    // the local gravity's specific force, so a level sensor stays put
    A6DOF_geo_params_t geo;
    const double p[3] = {0.84, 0.2, 300.0};
    A6DOF_Geo_Param(p, &geo);
    // In mm/s², so rounding leaves at most 0.0005 m/s² of false acceleration.
    s.accel[2] = static_cast<int16_t>(std::lround(geo.g * 1000.0f));
    std::memcpy(t.data() + 4, &s, 28);
    return t;
}

// The filter claims to be navigating, but no solution has been handed over to the 10 Hz path.
// Samples alone must not start it, and its fix record stays all zero.
TEST_F(FusionFixture, TenHzWithoutASolutionChangesNothing) {
    A6DOF_nav_filt.validity = 3;
    A6DOF_nav_filt.state = A6DOF_NF_STATE_NAVIGATING;
    for (uint32_t k = 1; k <= 5; ++k) A6DOF_Mech_10Hz_Task(Task(1000 + 100 * k).data());
    EXPECT_EQ(A6DOF_Is10HzNavActive(), 0);
    EXPECT_EQ(A6DOF_nav_mech_For_10Hz.lat, 0.0);
    uint8_t fix[136];
    A6DOF_get10HzMsg67_1(fix);
    for (uint8_t b : fix) EXPECT_EQ(b, 0);
}

TEST_F(FusionFixture, TenHzTakesANewSolutionOverAndBlendsItInTenths) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    f.validity = 3;
    f.state = A6DOF_NF_STATE_NAVIGATING;
    A6DOF_NavState.valid = 3;
    A6DOF_nav_mech_t &one = A6DOF_nav_mech;
    // A hand-made one-second solution at rest, level and facing north, with its time tag one step
    // before the first 10 Hz sample. State 1 announces a solution waiting to be taken over, and
    // the path itself moves on to state 2.
    one.valid = 1;
    one.lat = 0.84;
    one.lon = 0.2;
    one.height = 300.0;
    one.q[0] = 1.0f;
    one.dcm[0] = one.dcm[4] = one.dcm[8] = 1.0f;
    one.timeTag = 1000.0;
    one.tow = 5000.0;
    const double p[3] = {0.84, 0.2, 300.0};
    A6DOF_Geo_Param(p, &A6DOF_geo_params);
    A6DOF_Set10HzState(1);
    // the first take-over, then eight samples into the history
    uint32_t tag = 1000;
    for (int k = 0; k < 8; ++k) A6DOF_Mech_10Hz_Task(Task(tag += 100).data());
    EXPECT_EQ(A6DOF_Get10HzState(), 2);
    EXPECT_EQ(A6DOF_Is10HzNavActive(), 1);
    const double lat0 = A6DOF_nav_mech_For_10Hz.lat;
    EXPECT_NEAR(lat0, 0.84, 1e-9);
    // a solution 1e-6 rad further north at the sample four entries back
    std::memcpy(&one, &A6DOF_nav_mech_For_10Hz, sizeof(one));
    // About 6 m further north, tagged 400 ms back. The path has to find that sample in its
    // history, run forward from there and spread the difference over the following output.
    one.lat += 1e-6;
    one.timeTag = tag - 400;
    A6DOF_Set10HzState(1);
    std::vector<double> lat;
    for (int k = 0; k < 12; ++k) {
        A6DOF_Mech_10Hz_Task(Task(tag += 100).data());
        lat.push_back(A6DOF_nav_mech_For_10Hz.lat);
    }
    double prev = lat0;
    for (int k = 0; k < 12; ++k) {
        // 1e-6 rad in ten equal parts is 1e-7 per sample. From the eleventh on the difference is
        // used up and the receiver at rest stays where it is.
        EXPECT_NEAR(lat[static_cast<size_t>(k)] - prev, k < 10 ? 1e-7 : 0.0, 2e-9) << k;
        prev = lat[static_cast<size_t>(k)];
    }
    EXPECT_FALSE(Logged("No 1Hz Match"));
    // the fix record follows: latitude in 1e-7 degree
    uint8_t fix[136];
    A6DOF_get10HzMsg67_1(fix);
    EXPECT_NEAR(Field<int32_t>(fix, 60), lat.back() * 572957795.1308233, 1.0);
    uint8_t dyn[28];
    A6DOF_get10hzBodyDynamics(dyn);
    EXPECT_EQ(Field<uint32_t>(dyn, 24), 31u);
    // a solution whose epoch left the history: no re-integration
    one.timeTag = 3.0;
    A6DOF_Set10HzState(1);
    A6DOF_Mech_10Hz_Task(Task(tag += 100).data());
    EXPECT_TRUE(Logged("No 1Hz Match for Remech"));
}

TEST_F(FusionFixture, TenHzOutputScalings) {
    A6DOF_nav_filt.validity = 3;
    A6DOF_nav_filt.state = A6DOF_NF_STATE_NAVIGATING;
    A6DOF_NavState.valid = 3;
    // The one-second fix is latched first and the 10 Hz values are then laid over it by the output
    // call, so both must run in this order before the messages are read.
    A6DOF_Latch1HzFix();
    A6DOF_nav_mech_t &m = A6DOF_nav_mech_For_10Hz;
    m.lat = kTaskPi / 2;
    m.lon = -0.5;
    m.height = 12.345;
    m.vel[0] = 3.0f;
    m.vel[1] = -4.0f;
    // The attitude faces west while the velocity (3, -4) points to about 307 degrees. A heading of
    // 270 in the result therefore shows that it comes from the attitude and not from the velocity.
    const float e[3] = {0, 0, static_cast<float>(-kTaskPi / 2)};
    A6DOF_Euler2Dcm(e, m.dcm);
    A6DOF_Output_10Hz();
    uint8_t r41[96], r67[136];
    A6DOF_get10HzMsg41(r41);
    A6DOF_get10HzMsg67_1(r67);
    EXPECT_EQ(Field<int32_t>(r67, 60), 900000000);
    EXPECT_EQ(Field<int32_t>(r41, 24), 900000000);
    EXPECT_EQ(Field<int32_t>(r67, 64), static_cast<int32_t>(-0.5 * 572957795.1308233));
    // Heights are in centimetres and cut, not rounded: 12.345 m gives 1234. The next field is the
    // same height less the geoid separation.
    EXPECT_EQ(Field<int32_t>(r67, 68), 1234);
    EXPECT_EQ(Field<int32_t>(r67, 72), static_cast<int32_t>((12.345 - NL_GeoidSepMeter()) * 100.0));
    EXPECT_EQ(Field<uint16_t>(r67, 76), 500);
    EXPECT_EQ(Field<uint16_t>(r41, 42), 500);
    EXPECT_NEAR(Field<uint16_t>(r67, 78), 27000, 1) << "heading -90 degrees is 270";
    int32_t lat = 0, lon = 0;
    uint16_t cog = 0;
    A6DOF_GetCur10Hz_LatLonCog(&lat, &lon, &cog);
    EXPECT_EQ(lat, 900000000);
    EXPECT_EQ(cog, Field<uint16_t>(r41, 44));
}

} // namespace

namespace {

// While the fusion solution is valid, the refresh moves its last position on by velocity times the
// offset within the second: 10 m/s for 0.5 s is 5 m. With 359.999 degrees as heading the
// hundredths would round to 36000, which has to come out as 0.
TEST_F(FusionFixture, MultiRateRefreshUsesTheFusionMechanisationWhileValid) {
    A6DOF_NavState.valid = 3;
    A6DOF_NavState.hSigma = 2.5f;
    A6DOF_MechState_t ms{};
    ms.state = 1;
    // This record takes radians, whereas the published state below takes its latitude in degrees.
    ms.lat = 0.5;
    ms.lon = 0.1;
    ms.height = 100.0f;
    ms.vel[0] = 10.0f;
    ms.hSpeed = 10.0f;
    ms.heading = 359.999f;
    A6DOF_SetMechState(&ms);
    bep_GetSWTimePtr()->offset10Hz = 0.5;
    uint8_t fix[136] = {};
    ASSERT_EQ(MI_MultiHz_Output_M67_1(reinterpret_cast<zdr_gnssNavData_t *>(fix)), 0);
    // 5 m north of the published position
    const double lat = Field<int32_t>(fix, 60) * 1e-7 * kTaskPi / 180;
    EXPECT_NEAR((lat - 0.5) * 6367000.0, 5.0, 0.05);
    EXPECT_EQ(Field<int32_t>(fix, 68), 10000);
    EXPECT_EQ(Field<uint16_t>(fix, 76), 1000);
    EXPECT_EQ(Field<uint16_t>(fix, 78), 0) << "359.995 and above read as 0";
    EXPECT_EQ(Field<uint32_t>(fix, 92), 250u);
    // the geodetic record carries the fusion overlay
    A6DOF_NavState.lat = 48.0;
    A6DOF_NavState.speed = -3.0f;
    uint8_t geod[96] = {};
    ASSERT_EQ(MI_GetGeodNavState(geod), 0);
    EXPECT_EQ(Field<uint16_t>(geod, 0), 0);
    EXPECT_EQ(Field<int32_t>(geod, 24), 480000000);
    EXPECT_EQ(Field<uint16_t>(geod, 42), 300) << "speed as its absolute value";
    // The mask keeps the bits under test and ignores the rest of the byte. Bit 0x80 marks
    // reversing, and enabling the sensors adds 0x40, which turns 24 into 88.
    EXPECT_EQ(geod[94] & 0xD8, 0x80 | 24) << "reversing, no sensor data yet";
    A6DOF_SetSensorsEnabled(1);
    ASSERT_EQ(MI_GetGeodNavState(geod), 0);
    EXPECT_EQ(geod[94] & 0xD8, 0x80 | 88) << "sensors enabled";
}

} // namespace
