// Solution bookkeeping and read-outs: error ellipses, the backup-position
// rule, the weighted noise level, the visible-satellite seed, the PR/DR
// consistency check, and the parameter interface's plain forms and
// measurement-time record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "location/drengine/api/zdr_platform.h"

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"

namespace {

// Checks the library's bookkeeping and read-outs by planting values in its shared tables (working
// navigation state, channels, satellite states, contexts), calling one function and comparing the
// return code and the fields it wrote. NL_DataInit resets the library, and OpenLibrary goes on to
// NL_Init, which the getters need before they deliver. The NL3-style calls answer 0 before
// opening, 4 when they refuse and 5 on success, while the plain forms use other conventions. The
// tables outlive a test, so a new test must set or clear what it depends on. BiasChannels and the
// tunnel records build channel sets for the later tests.
void OpenLibrary() {
    NL_DataInit();
    NL_Control_t ctl;
    // Opening with the ROM defaults is what gives the parameter test values it never sets itself,
    // such as the elevation mask of 50 and the maximum speed of 1500.
    NL_SetROMDefaultControl(&ctl);
    NL_Init(&ctl, nullptr, nullptr, nullptr);
}

TEST(ErrorEllipse, GettersRefuseScaleAndReportValidity) {
    NL_DataInit();
    NL_ErrorEllipse_t e;
    // The 0x11 fill makes a byte the getter wrote distinguishable from one it left alone, so a
    // valid byte of 0 can only come from the call.
    memset(&e, 0x11, sizeof(e));
    EXPECT_EQ(NL_GetErrorEllipse_NL3(1.0f, &e), 0);
    EXPECT_EQ(e.valid, 0);
    OpenLibrary();
    NL_NavState_t *st = NL_GetWorkingNavState();
    st->flags = 1;
    st->navMode = 5;
    st->posMode = 4;
    st->week = 2300;
    st->tow = 100.0;
    st->posEllipse[0] = 6.0f;
    st->posEllipse[1] = 2.0f;
    st->posEllipse[2] = 0.5f;
    st->vertUnc = 3.0f;
    memset(&e, 0x11, sizeof(e));
    // A scale of 11 is refused although the state is fully usable, so this 4 comes from the
    // argument alone.
    EXPECT_EQ(NL_GetErrorEllipse_NL3(11.0f, &e), 4);
    EXPECT_EQ(e.valid, 0);
    EXPECT_EQ(e.week, 0x1111); // untouched but for the valid byte
    // The scale multiplies the lengths but not the angle: 6 x 2 = 12, 2 x 2 = 4 and vertical 3 x 2
    // = 6, while the orientation stays 0.5.
    ASSERT_EQ(NL_GetErrorEllipse_NL3(2.0f, &e), 5);
    EXPECT_EQ(e.week, 2300);
    EXPECT_FLOAT_EQ(e.semiMajor, 12.0f);
    EXPECT_FLOAT_EQ(e.semiMajorScaled, 12.0f); // no magnification outside Kalman position mode
    EXPECT_FLOAT_EQ(e.semiMinorScaled, 4.0f);
    EXPECT_FLOAT_EQ(e.orientation, 0.5f);
    EXPECT_FLOAT_EQ(e.vertical, 6.0f);
    // Only the mode changes here and the scale of 2 was accepted just before, so the refusal is
    // due to the missing navigation solution.
    st->navMode = 0;
    EXPECT_EQ(NL_GetErrorEllipse_NL3(2.0f, &e), 4);
    EXPECT_EQ(e.valid, 0);

    NL_VelErrorEllipse_t v;
    const int32_t codes[4] = {0, 1, 2, 3};
    // Codes 1 and 2 count as a usable velocity; 0 and 3 are refused.
    const int32_t results[4] = {4, 5, 5, 4};
    for (int i = 0; i < 4; ++i) {
        st->velValid = codes[i];
        st->velEllipse[0] = 0.4f;
        st->velSigma[2] = 0.1f;
        // The figures are checked for refused codes too: the getter fills the record (0.4 x 3 =
        // 1.2, 0.1 x 3 = 0.3) and passes the code through whatever it returns. A caller must
        // therefore go by the result, not by the fields being filled.
        EXPECT_EQ(NL_GetVelErrorEllipse(3.0f, &v), results[i]) << codes[i];
        EXPECT_FLOAT_EQ(v.semiMajor, 1.2f);
        EXPECT_FLOAT_EQ(v.vertical, 0.3f);
        EXPECT_EQ(v.velValid, codes[i]);
    }
}

// Quality 0 and -1 are refused even at a standstill. With quality 1, speed plus velocity
// uncertainty separates the rows: 1 + 1 = 2 and 0 + 3.99 = 3.99 pass, 3 + 1 = 4 does not, which
// fits a limit that 4 itself no longer meets.
TEST(BackupPosition, QualityAndSlowEnough) {
    struct Case {
        int8_t quality;
        float speed, velUnc;
        int32_t expected;
    } cases[] = {{1, 1.0f, 1.0f, 1}, {1, 3.0f, 1.0f, 0}, {0, 0.0f, 0.0f, 0}, {-1, 0.0f, 0.0f, 0}, {1, 0.0f, 3.99f, 1}};
    for (const Case &c : cases) {
        NL_NavState_t *st = NL_GetWorkingNavState();
        st->internalQuality = c.quality;
        st->hSpeed = c.speed;
        st->velUnc = c.velUnc;
        EXPECT_EQ(NL_SaveValidatedBackupPos(), c.expected) << int(c.quality) << " " << c.speed;
    }
}

// Each expected value is a root sum of squares of a signal term and a lock term, 6.5 and 3 for a
// strong, long-locked channel: sqrt(42.25 + 9) = 7.16. A young lock replaces 3 by 22.5, a weak
// signal replaces 6.5 by 56. Time uncertainty is added outside the root (0.1 gives 40), and so is
// the flagged orbit's own root, sqrt(45) = 6.71. Type 8 instead takes the variances 4 and 5 inside
// the root: sqrt(60.25) = 7.76.
TEST(NoiseLevel, ModelsPowerFlagsAndTimeUncertainty) {
    struct Case {
        const char *name;
        int32_t aidType;
        uint16_t lock;
        float cno, timeUnc;
        uint8_t flags;
        double expected;
    } cases[] = {
        {"locked strong", 4, 2000, 50.0f, 0.0f, 0, std::sqrt(6.5 * 6.5 + 9.0)},
        {"young lock", 4, 500, 50.0f, 0.0f, 0, std::sqrt(6.5 * 6.5 + 22.5 * 22.5)},
        {"weak", 4, 2000, 20.0f, 0.0f, 0, std::sqrt(56.0 * 56.0 + 9.0)}, // C/N0 - 10 = 10: the weakest figure
        {"time uncertain", 4, 2000, 50.0f, 0.1f, 0, std::sqrt(6.5 * 6.5 + 9.0) + 40.0},
        {"orbit flagged", 4, 2000, 50.0f, 0.0f, 1, std::sqrt(6.5 * 6.5 + 9.0) + std::sqrt(4.0 + 5.0 + 36.0)},
        {"coarse-time mode", 8, 2000, 50.0f, 0.0f, 0, std::sqrt(6.5 * 6.5 + 4.0 + 9.0 + 5.0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NL_NavChan_t ch[32];
        zdr_svState_t sv[32];
        memset(ch, 0, sizeof(ch));
        memset(sv, 0, sizeof(sv));
        // Two identical channels of weight 1 must give the figure of one, so the expected values
        // need no averaging and a plain sum over channels would fail.
        for (int i = 0; i < 2; ++i) {
            ch[i].prInUse = 1;
            ch[i].lockTime = c.lock;
            ch[i].cno = c.cno;
            ch[i].weight = 1.0f;
            // Distinct values for the three orbit terms (4, 5 and 6 squared = 36) let the expected
            // sums show which of them entered.
            sv[i].var84 = 4.0f;
            sv[i].var88 = 5.0f;
            sv[i].err100 = 6.0f;
            sv[i].flags = c.flags;
        }
        NL_AidInfo_t aid{};
        aid.type = c.aidType;
        aid.timeUnc = c.timeUnc;
        double out = -1.0;
        ASSERT_EQ(NL_Get_Weighted_Noise_Level(ch, &aid, sv, &out), 5);
        EXPECT_NEAR(out, c.expected, 1e-4);
    }
    NL_NavChan_t none[32];
    zdr_svState_t sv[32];
    memset(none, 0, sizeof(none));
    memset(sv, 0, sizeof(sv));
    NL_AidInfo_t aid{};
    // Starting from -1 shows that the output is written even when no channel is in use: the call
    // returns 4 and leaves 0, not the caller's old value.
    double out = -1.0;
    EXPECT_EQ(NL_Get_Weighted_Noise_Level(none, &aid, sv, &out), 4);
    EXPECT_EQ(out, 0.0);
}

// Four satellites are placed evenly around one direction, so their mean points at the latitude and
// longitude the seed position must take.
TEST(VisibleSatellites, ReceiverBelowTheMeanSatellitePosition) {
    OpenLibrary();
    NL_NavState_t *st = NL_GetWorkingNavState();
    NL_NavChan_t *ch = NL_GetNavChan();
    zdr_svState_t *sv = NL_GetSVStates();
    // Both tables are shared with the other tests; a channel left in use there would pull the mean
    // away from the expected direction.
    NL_ClearNavChan();
    NL_ClearSVState();
    const double lat = 0.6, lon = -1.1, r = 26560000.0;
    const double off[4][2] = {{0.2, 0.0}, {-0.2, 0.0}, {0.0, 0.2}, {0.0, -0.2}};
    for (int i = 0; i < 4; ++i) {
        // Dividing by the cosine of the latitude keeps the east and west offsets as wide on the
        // sphere as the north and south ones: 0.2 / cos(0.6) is about 0.242 rad of longitude.
        const double la = lat + off[i][0], lo = lon + off[i][1] / std::cos(lat);
        sv[i].pos[0] = r * std::cos(la) * std::cos(lo);
        sv[i].pos[1] = r * std::cos(la) * std::sin(lo);
        sv[i].pos[2] = r * std::sin(la);
        sv[i].valid = 1;
        ch[i].svId = static_cast<uint8_t>(i + 1);
        ch[i].prInUse = 1;
    }
    // a fifth, far satellite not in use does not count
    sv[4].pos[0] = -r;
    // Being valid is not enough to be counted. If this satellite entered, its position on the
    // negative x axis would move the mean longitude far beyond the 0.01 rad tolerance.
    sv[4].valid = 1;
    ch[4].svId = 9;
    st->vertUnc = 3000.0f;
    st->week = 2300;
    st->tow = 10.0;
    NL_AidInfo_t aid{};
    NL_VisibleSatUpdate(st, ch, sv, &aid);
    EXPECT_NEAR(st->lla[0], lat, 0.01);
    EXPECT_NEAR(st->lla[1], lon, 0.01);
    EXPECT_FLOAT_EQ(st->horizUnc, 1.0e7f);
    // The total combines both uncertainties: 1e7 squared is 1e14 and the 3000 m vertical figure
    // squared is 9e6.
    EXPECT_NEAR(st->totalUnc, std::sqrt(1e14 + 9e6), 1.0);
    EXPECT_EQ(aid.valid, 1);
    // The aiding record gets a wider figure than the state, three times its horizontal 1e7.
    EXPECT_EQ(aid.posUnc, 3.0e7);
    EXPECT_FLOAT_EQ(aid.altUnc, 9.0e6f);
    EXPECT_EQ(aid.week, 2300);
    // Compared exactly, because the aiding position must be the same numbers as the state's, not a
    // second computation of them.
    EXPECT_EQ(aid.pos[0], st->ecef[0]);
    EXPECT_NEAR(vMag_D(st->ecef, 3), 6371000.0, 30000.0); // on the ellipsoid at the aiding altitude
}

// One epoch of a single channel and the verdict expected on it. The suspect column applies only to
// rows in which the check runs; in the others the byte keeps the value it had before.
struct PrDrCase {
    const char *name;
    int32_t flag;
    int32_t navMode;
    double prStep;    // pseudorange change over the epoch, m
    double doppler;   // range rate, m/s
    uint32_t tagStep; // acquisition-clock counts over the epoch
    uint16_t lastLock;
    int32_t found;
    uint8_t suspect, inUse;
};

// The range change is compared with the range rate times dt: 200 m against 100 m/s x 1 s leaves
// 100 m and is found, 100 m leaves nothing. A surplus of 299792.458 m, the distance light travels
// in a millisecond, counts as a fold and not as an error. Mode 5 marks the channel suspect and
// keeps it in use; mode 4 takes it out of use instead.
TEST(Screening, PseudorangeDopplerConsistency) {
    const PrDrCase cases[] = {
        {"consistent", 0, 5, 100.0, 100.0, 1000, 3000, 0, 0, 1},
        {"inconsistent in Kalman mode", 0, 5, 200.0, 100.0, 1000, 3000, 1, 1, 1},
        {"inconsistent in least squares", 0, 4, 200.0, 100.0, 1000, 3000, 1, 0, 0},
        {"one millisecond folded", 0, 5, 100.0 + 299792.458, 100.0, 1000, 3000, 0, 0, 1},
        {"flag set", 1, 5, 200.0, 100.0, 1000, 3000, 0, 0, 1},
        {"clock disagrees with time", 0, 5, 200.0, 100.0, 1002, 3000, 0, 0, 1},
        {"last lock too short", 0, 5, 200.0, 100.0, 1000, 1500, 0, 0, 1},
    };
    for (const PrDrCase &c : cases) {
        SCOPED_TRACE(c.name);
        NL_DataInit();
        const double tow0 = 1000.0;
        const uint64_t us = static_cast<uint64_t>(tow0 * 1e6);
        // Records the previous epoch: clock count 5000 at 1000 s, given as microseconds split into
        // two 32-bit halves. The channel below is 1 s later by its time of week, so 1000 counts
        // agree with it and the 1002 of one row do not.
        NL_saveOldMeasTimeInfo(5000, static_cast<uint32_t>(us), static_cast<uint32_t>(us >> 32), 0);
        NL_NavState_t st{};
        st.dt = 1.0f;
        st.navMode = c.navMode;
        NL_NavChan_t ch[32];
        memset(ch, 0, sizeof(ch));
        NL_LastNavChan_t *last = NL_GetLastNavChan();
        // The previous record sits in slot 3 and the current channel in slot 0, so the two can
        // only be paired by satellite id.
        last[3].svId = 7;
        last[3].lockTime = static_cast<int16_t>(c.lastLock);
        last[3].status = 0x2D;
        last[3].pseudorange = 2.1e7;
        ch[0].svId = 7;
        ch[0].timeTag = 5000 + c.tagStep;
        ch[0].measTow = tow0 + 1.0;
        ch[0].prInUse = 1;
        ch[0].dopplerValid = 1;
        ch[0].selectedForNav = 1;
        ch[0].suspect = 1; // cleared by the check when it runs
        ch[0].cno = 35.0f;
        ch[0].lockTime = 5000;
        ch[0].pseudorange = 2.1e7 + c.prStep;
        ch[0].doppler = c.doppler;
        EXPECT_EQ(NL_PR_DR_ConsistencyCheck(c.flag, ch, &st), c.found);
        // The row with the short last lock still counts as run: the channel is not screened, but
        // its suspect byte is cleared. The set flag and the clock mismatch stop the check before
        // that.
        const bool ran = c.flag == 0 && c.tagStep == 1000;
        EXPECT_EQ(ch[0].suspect, ran ? c.suspect : 1);
        EXPECT_EQ(ch[0].prInUse, c.inUse);
        // The edit bit must accompany the removal from use, and must stay clear when the channel
        // is only marked suspect.
        EXPECT_EQ((ch[0].editFlags & 0x100) != 0, c.inUse == 0);
    }
}

TEST(ScreeningThresholds, DependOnSignalLevel) {
    // 40 m/s disagreement: flagged at 30 dB-Hz and 28-30, not below 28
    const float cnos[3] = {32.0f, 29.0f, 25.0f};
    const int32_t found[3] = {1, 1, 0};
    for (int i = 0; i < 3; ++i) {
        NL_DataInit();
        // An all-zero record puts the previous epoch at count 0 and time 0, which the channel's
        // 1000 counts and 1.0 s match, so the check runs.
        NL_saveOldMeasTimeInfo(0, 0, 0, 0);
        NL_NavState_t st{};
        st.dt = 1.0f;
        st.navMode = 5;
        NL_NavChan_t ch[32];
        memset(ch, 0, sizeof(ch));
        NL_GetLastNavChan()[0].svId = 3;
        NL_GetLastNavChan()[0].lockTime = 2500;
        NL_GetLastNavChan()[0].status = 0x2D;
        ch[0].svId = 3;
        ch[0].timeTag = 1000;
        ch[0].measTow = 1.0;
        ch[0].prInUse = ch[0].dopplerValid = 1;
        ch[0].cno = cnos[i];
        ch[0].lockTime = 4000;
        // The Doppler stays 0 and the previous pseudorange is not set, so the whole 40 m over dt =
        // 1 s is disagreement. This relies on the last channel's range being zero after
        // NL_DataInit.
        ch[0].pseudorange = 40.0;
        EXPECT_EQ(NL_PR_DR_ConsistencyCheck(0, ch, &st), found[i]) << cnos[i];
    }
}

// The plain setters do not share one convention: some answer 0 or -1, others echo the value or
// return the one held. Calls made before opening give 0.
TEST(Parameters, PlainFormsWrapTheNl3Accessors) {
    NL_DataInit();
    EXPECT_EQ(NL_GetCurrentNAVMode(), 0);
    EXPECT_EQ(NL_GetAltInput(), 0);
    int32_t v = -1;
    EXPECT_EQ(NL_GetAltSource_NL3(&v), 0);
    OpenLibrary();
    EXPECT_EQ(NL_SetAltMode(1), 0);
    EXPECT_EQ(NL_SetAltMode(3), -1);
    // The refused mode 3 must leave the earlier 1 in place; the control block read at the end
    // confirms the same.
    EXPECT_EQ(NL_GetAltMode(), 1);
    EXPECT_EQ(NL_SetDegradedTimeout(300), 300);
    // The setter echoes its whole argument, but what is read back is the low byte: 300 - 256 = 44.
    EXPECT_EQ(NL_GetDegradedTimeout(), 300 & 0xFF);
    EXPECT_EQ(NL_SetAltInput(-42), -42);
    int16_t alt = 0;
    ASSERT_EQ(NL_GetAltInput_NL3(&alt), 5);
    EXPECT_EQ(alt, -42);
    EXPECT_EQ(NL_SetNavElevMask(1200), 50); // refused: keeps the held mask
    EXPECT_EQ(NL_SetNavElevMask(100), 100);
    EXPECT_EQ(NL_GetNavElevMask(), 100);
    EXPECT_EQ(NL_SetNavPowerMask(60), -1);
    EXPECT_EQ(NL_SetNavPowerMask(20), 0);
    EXPECT_EQ(NL_GetNavPowerMask(), 20);
    uint8_t m = 0;
    ASSERT_EQ(NL_GetNavGloPowerMask_NL3(&m), 5);
    EXPECT_EQ(m, 8);
    float f = 0.0f;
    ASSERT_EQ(NL_GetMaxSpeed_NL3(&f), 5);
    EXPECT_FLOAT_EQ(f, 1500.0f);
    EXPECT_EQ(NL_SetMaxSpeed(0.0f), -1);
    EXPECT_EQ(NL_SetStaticNavMode(7), 7);
    EXPECT_EQ(NL_GetStaticNavMode(), 7);
    float dops[5] = {};
    NL_GetWorkingNavState()->flags = 1;
    NL_GetWorkingNavState()->dops[2] = 1.5f;
    // The plain form reports success as 0, where the NL3 accessors above return 5.
    EXPECT_EQ(NL_GetNAVDops(dops), 0);
    EXPECT_FLOAT_EQ(dops[2], 1.5f);
    NL_Control_t cb;
    NL_GetNavControlBlock(&cb);
    EXPECT_EQ(cb.altMode, 1);
}

TEST(Parameters, MeasurementTimeRecordAndTrackerLoop) {
    NL_DataInit();
    EXPECT_EQ(NL_LastAcqClkLsw(), 0);
    // The two words join into one 64-bit time, high word first, giving 0x189ABCDEF. The low word
    // has its top bit set, so a sign extension on the way would show, and the clock count must
    // keep its sign.
    NL_saveOldMeasTimeInfo(-5, 0x89ABCDEFu, 0x1u, 3);
    EXPECT_EQ(NL_LastAcqClkLsw(), -5);
    EXPECT_EQ(NL_LastMeasTime(), 0x189ABCDEFll);
    EXPECT_EQ(NL_LastTPmode(), 3);
    NL_SetTrackerLoop(1);
    EXPECT_EQ(NL_GetTrackerLoopType(), 1u);
    NL_SetTrackerLoop(2); // ignored
    EXPECT_EQ(NL_GetTrackerLoopType(), 1u);
    NL_ClearNavChan();
    // Reading a channel's measurement also sets the loop type as a side effect. The two status
    // values differ only in bit 0x40: without it the type falls from 1 to 0, with it the type
    // returns to 1.
    NL_GetNavChan()[2].status = 0x0D;
    NL_NavChan_t out;
    EXPECT_EQ(NL_GetChannelMeas(2, &out), 5);
    EXPECT_EQ(NL_GetTrackerLoopType(), 0u);
    NL_GetNavChan()[2].status = 0x4D;
    EXPECT_EQ(NL_GetChannelMeas(2, &out), 5);
    EXPECT_EQ(NL_GetTrackerLoopType(), 1u);
    // Channels run from 0 to 31, so 32 is the first index refused.
    EXPECT_EQ(NL_GetChannelMeas(32, &out), 4);
    NL_DataInit(); // the record and the loop type are cleared at open
    EXPECT_EQ(NL_LastMeasTime(), 0);
    EXPECT_EQ(NL_GetTrackerLoopType(), 0u);
    NL_SysTime_t sys{};
    sys.week = 2300;
    // Subtracting the clock bias crosses the week boundary: 0.0005 - 0.001 = -0.0005 s, which
    // becomes 604800 - 0.0005 in the week before.
    sys.tow = 0.0005;
    NL_NavState_t st{};
    st.clockBias = 0.001;
    NL_Update_GPStime(&sys, &st);
    EXPECT_EQ(st.week, 2299);
    EXPECT_NEAR(st.tow, 604799.9995, 1e-6);
    // Filled with 7 so that the zeros checked below are known to have been written by the call.
    int32_t jump[2] = {7, 7};
    NL_Util_Clock_Jump_Get(jump);
    EXPECT_EQ(jump[0], 0);
    EXPECT_EQ(jump[1], 0);
}

} // namespace

namespace {

std::vector<std::string> g_logs;
// The text is copied by its given length, so it need not be terminated. The log callback is a
// plain function without a context argument, which is why the lines are collected in a global.
void KeepLog(const char *t, uint16_t n) { g_logs.emplace_back(t, n); }

// Builds nGps GPS channels with residuals of -5 and +5 in turn, followed by nOther channels of
// another system with the same pattern around offset. With even counts the spread cancels, so 4
// and 4 with offset 20 have means of 0 and 20, a bias of exactly 20. The two counts together must
// not exceed 32.
void BiasChannels(NL_NavChan_t ch[32], int nGps, int firstOther, int nOther, double offset) {
    // The size is written out because the array parameter is a pointer here, and sizeof(ch) would
    // clear only a few bytes.
    memset(ch, 0, sizeof(NL_NavChan_t) * 32);
    for (int i = 0; i < nGps; ++i) {
        ch[i].svId = static_cast<uint8_t>(i + 1);
        ch[i].prInUse = 1;
        ch[i].cno = 40.0f;
        ch[i].prResidual = (i % 2) ? 5.0 : -5.0;
    }
    for (int i = 0; i < nOther; ++i) {
        NL_NavChan_t &c = ch[nGps + i];
        c.svId = static_cast<uint8_t>(firstOther + i);
        c.prInUse = 1;
        c.cno = 40.0f;
        c.prResidual = offset + ((i % 2) ? 5.0 : -5.0);
    }
}

TEST(InterSystemBias, ValidatedCopiesFollowASettledBias) {
    struct Case {
        const char *name;
        int firstId, sys;
    } cases[] = {{"BeiDou", 38, 1}, {"Galileo", 205, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NL_DataInit();
        NL_GNSS_Time_Bias_Init();
        NL_NavChan_t ch[32];
        BiasChannels(ch, 4, c.firstId, 4, 20.0);
        NL_GetWorkingNavState()->tow = 1000.0;
        double bias = 0, var = 0;
        float age = 0;
        // Eighty one-second epochs give the bias time to settle; the age above 20 afterwards shows
        // that the validated copy was in place well before the last of them.
        for (int k = 0; k < 80; ++k) NL_GNSS_Time_Bias(ch, 1.0f);
        NL_GNSS_Validated_Time_Bias_Get(c.sys, &bias, &var, &age);
        EXPECT_NEAR(bias, 20.0, 1.0);
        EXPECT_LT(var, 9.0);
        EXPECT_GT(age, 20.0f);
        // the copy is kept while the bias is unsettled, and its age drops
        // to 0 once it is more than two hours old
        BiasChannels(ch, 4, c.firstId, 0, 0.0);
        // 7300 s later is just past the two hours of 7200 s, and the system has no channel left to
        // renew the copy.
        NL_GetWorkingNavState()->tow = 1000.0 + 7300.0;
        NL_GNSS_Time_Bias(ch, 1.0f);
        NL_GNSS_Validated_Time_Bias_Get(c.sys, &bias, &var, &age);
        EXPECT_NEAR(bias, 20.0, 1.0);
        EXPECT_EQ(age, 0.0f);
    }
}

TEST(InterSystemBias, BeiDouAloneHasNoBiasAndDebugLinesAreWritten) {
    NL_DataInit();
    NL_GNSS_Time_Bias_Init();
    NL_NavChan_t ch[32];
    BiasChannels(ch, 4, 38, 4, 20.0);
    // Ten epochs with both systems come first, so that the zero expected later is a reset by the
    // epoch without GPS and not merely the starting value.
    for (int k = 0; k < 10; ++k) NL_GNSS_Time_Bias(ch, 1.0f);
    BiasChannels(ch, 0, 38, 3, 20.0);
    zdr_platfcallbacks_t *p = zdr_GetPlatformCallbacks();
    // The callback table and print hook are global. They are put back right after the one logged
    // epoch and before the assertions, since a failed ASSERT leaves the test at once and would
    // keep the hook for later tests.
    const zdr_platfcallbacks_t saved = *p;
    const NL_PrintFn savedPrint = NL_Print;
    p->logText = KeepLog;
    NL_Print = log_print;
    g_logs.clear();
    NL_GNSS_Time_Bias(ch, 1.0f);
    *p = saved;
    NL_Print = savedPrint;
    EXPECT_EQ(NL_GNSS_Time_Bias_Get_Ptr()[1].bias, 0.0);
    EXPECT_EQ(NL_GNSS_Time_Bias_Get_Ptr()[1].flag, 0);
    EXPECT_LE(NL_GNSS_Time_Bias_Get_Ptr()[1].var, 10000.0);
    ASSERT_EQ(g_logs.size(), 2u);
    // rfind with position 0 tests for a prefix only; the figures after the bias are left open.
    EXPECT_EQ(g_logs[0].rfind("NL_DEBUG:BIAS: BDS: 0.00, ", 0), 0u) << g_logs[0];
    EXPECT_EQ(g_logs[1].rfind("NL_DEBUG:BIAS: GAL: ", 0), 0u) << g_logs[1];
    // Values are planted in entries 0 and 2 so that the clear can be seen to reset the one and
    // spare the other.
    NL_GNSS_Time_Bias_Get_Ptr()[0].bias = 30.0;
    NL_GNSS_Time_Bias_Get_Ptr()[2].bias = 40.0;
    NL_GNSS_Time_Bias_Clear(); // GLONASS and BeiDou only
    EXPECT_EQ(NL_GNSS_Time_Bias_Get_Ptr()[0].bias, 0.0);
    EXPECT_EQ(NL_GNSS_Time_Bias_Get_Ptr()[0].var, 0.0);
    EXPECT_EQ(NL_GNSS_Time_Bias_Get_Ptr()[2].bias, 40.0);
    EXPECT_EQ(NL_GNSS_Validated_Time_Bias_Get_Ptr()[0].var, 1e6); // validated copies untouched
}

} // namespace

namespace {

// One arranged channel; q1 and ref are copied into the channel's quality1 and quality2.
struct TunnelChan {
    uint8_t id;
    uint16_t lock;
    float cno;
    uint8_t q1, ref, lossOfLock, status;
};

// A tunnelCount of 0 means outside a tunnel. The channel list keeps its length in every row, so a
// rejected channel shows in the result, the order or its selection, not in countAfter.
struct TunnelCase {
    const char *name;
    float tunnelCount;
    uint8_t frameSync;
    std::vector<TunnelChan> chans;
    int32_t expected;
    int32_t countAfter;
    std::vector<uint8_t> orderAfter; // ids in list order (empty: not checked)
};

// The verdict depends on how many channels are clean. Five clean ones pass, but at a count of 25
// they also need more than 3 frame-synchronised satellites, and 6 are enough. In the reflected row
// four channels each break one condition (quality1 of 70, C/N0 of 60, a loss of lock, a lock of
// only 500), which leaves one clean channel and a result of 0.
TEST(Context, TunnelPseudorangeCheckByCleanSignals) {
    const TunnelChan longClean{1, 6000, 40.0f, 40, 30, 0, 0xBF};
    const TunnelCase cases[] = {
        {"outside a tunnel", 0.0f, 0, {longClean}, 1, 1, {}},
        {"no arranged channel", 1.0f, 0, {}, 0, 0, {}},
        {"five long-clean", 1.0f, 0, {{1, 6000, 40, 40, 30, 0, 0xBF}, {2, 6000, 40, 40, 30, 0, 0xBF},
                                      {3, 6000, 40, 40, 30, 0, 0xBF}, {4, 6000, 40, 40, 30, 0, 0xBF},
                                      {5, 6000, 40, 40, 30, 0, 0xBF}}, 1, 5, {}},
        {"long tunnel with few synchronised", 25.0f, 3,
         {{1, 6000, 40, 40, 30, 0, 0xBF}, {2, 6000, 40, 40, 30, 0, 0xBF}, {3, 6000, 40, 40, 30, 0, 0xBF},
          {4, 6000, 40, 40, 30, 0, 0xBF}, {5, 6000, 40, 40, 30, 0, 0xBF}}, 0, 5, {}},
        {"long tunnel with many synchronised", 25.0f, 6,
         {{1, 6000, 40, 40, 30, 0, 0xBF}, {2, 6000, 40, 40, 30, 0, 0xBF}, {3, 6000, 40, 40, 30, 0, 0xBF},
          {4, 6000, 40, 40, 30, 0, 0xBF}, {5, 6000, 40, 40, 30, 0, 0xBF}}, 1, 5, {}},
        {"reflected signals are not clean", 1.0f, 0,
         {{1, 6000, 40, 70, 30, 0, 0xBF}, {2, 6000, 60, 40, 30, 0, 0xBF}, {3, 6000, 40, 40, 30, 1, 0xBF},
          {4, 500, 40, 40, 30, 0, 0xBF}, {5, 6000, 40, 40, 30, 0, 0xBF}}, 0, 5, {}},
        {"three clean without GPS drops QZSS", 1.0f, 0,
         {{193, 6000, 40, 40, 30, 0, 0xBF}, {66, 6000, 40, 40, 30, 0, 0xBF}, {67, 6000, 40, 40, 30, 0, 0xBF}}, 0, 3,
         {}},
        {"weak long-clean channel moves to the end", 1.0f, 0,
         {{1, 6000, 35, 35, 30, 0, 0x0D}, {2, 6000, 35, 35, 30, 0, 0xBF}, {3, 2000, 35, 35, 30, 0, 0xBF},
          {4, 2000, 35, 35, 30, 0, 0xBF}, {5, 2000, 35, 35, 30, 0, 0xBF}, {6, 2000, 35, 35, 30, 0, 0xBF}},
         1, 6, {2, 3, 4, 5, 6, 1}},
    };
    for (const TunnelCase &c : cases) {
        SCOPED_TRACE(c.name);
        NL_DataInit();
        NL_Context_Clear(2);
        NL_Context_Get_Ptr2(0)->tunnelCount = c.tunnelCount;
        NL_GetWorkingNavState()->numFrameSync = c.frameSync;
        NL_NavChan_t ch[32];
        memset(ch, 0, sizeof(ch));
        int16_t list[32] = {};
        int32_t n = 0;
        for (const TunnelChan &t : c.chans) {
            NL_NavChan_t &x = ch[n];
            x.svId = t.id;
            x.lockTime = t.lock;
            x.cno = t.cno;
            x.quality1 = t.q1;
            x.quality2 = t.ref;
            x.lossOfLock = t.lossOfLock;
            x.status = t.status;
            x.selectedForNav = 1;
            // The list holds channel indices. The check reorders this list, and reading the ids
            // through it shows the new order.
            list[n] = static_cast<int16_t>(n);
            ++n;
        }
        EXPECT_EQ(NL_Context__Tunnel_PR_Check(ch, list, &n), c.expected);
        EXPECT_EQ(n, c.countAfter);
        for (size_t k = 0; k < c.orderAfter.size(); ++k) EXPECT_EQ(ch[list[k]].svId, c.orderAfter[k]) << k;
        for (int k = 0; k < static_cast<int>(c.chans.size()); ++k) {
            // The QZSS channel is looked up in the channel array, because it loses its selection
            // while its entry still counts in the list.
            if (ch[k].svId == 193) {
                EXPECT_EQ(ch[k].selectedForNav, 0);
            }
        }
    }
}

} // namespace

namespace {

TEST(SmallAccessors, SavedAidAndContextReadOuts) {
    NL_AidInfo_t in{};
    in.valid = 1;
    in.type = 3;
    in.pos[1] = 123.0;
    in.altUnc = 7.0f;
    NL_SetSavedAidInfo(&in);
    NL_AidInfo_t out{};
    NL_GetSavedAidInfo(&out);
    EXPECT_EQ(out.type, 3);
    EXPECT_EQ(out.pos[1], 123.0);
    EXPECT_FLOAT_EQ(out.altUnc, 7.0f);
    // Removes the saved record again so that later tests do not start from this position.
    NL_ClearSavedAidInfo();

    NL_Context_Clear(2);
    NL_Context_t *c = NL_Context_Get_Ptr();
    // The pointer without an index is context 0; the pedestrian, tunnel and output values planted
    // through it are read back by the accessors below.
    ASSERT_EQ(c, NL_Context_Get_Ptr2(0));
    c->pedStatus = 3;
    c->pedMode = 2;
    c->lastTunnel = 12.0f;
    c->conf[0] = 1;
    c->conf[3] = 4;
    // The vehicle confidence is planted in context 1, not 0, because that is where its accessor
    // reads.
    NL_Context_Get_Ptr2(1)->vehConf = 5;
    EXPECT_EQ(NL_Context__Ped_Get_Status(), 3);
    EXPECT_EQ(NL_Context__Ped_Get_Mode(), 2);
    EXPECT_FLOAT_EQ(NL_Context__Tunnel_Get_Last_Cnt(), 12.0f);
    EXPECT_EQ(NL_Context__Veh__Output_Conf_Get(), 5);
    int8_t conf[4] = {};
    NL_IF_Context_Get_Output(conf);
    EXPECT_EQ(conf[0], 1);
    EXPECT_EQ(conf[3], 4);
    // This accessor hands out the live array inside the context, unlike the call above, which
    // fills the caller's buffer. There are two contexts, so index 2 gives null.
    EXPECT_EQ(NL_Context_Output_Get_Ptr(0), c->conf);
    EXPECT_EQ(NL_Context_Output_Get_Ptr(2), nullptr);
}

} // namespace

namespace {

// Slot 3 is swapped with slot 0 in both arrays together; exchanging only the channels would pair
// each measurement with another satellite's position.
TEST(MeasurementChecks, ExchangeWithFirstPositionCarriesTheSatelliteState) {
    NL_NavChan_t ch[32];
    zdr_svState_t sv[32];
    memset(ch, 0, sizeof(ch));
    memset(sv, 0, sizeof(sv));
    ch[0].svId = 4;
    ch[3].svId = 9;
    ch[3].selectedForNav = 1;
    ch[5].prInUse = 1; // not selected: loses its in-use byte
    sv[0].pos[0] = 1.0;
    sv[3].pos[0] = 2.0;
    NL_Exchange_ChanMeas_And_SatEph(ch, sv, 3);
    EXPECT_EQ(ch[0].svId, 9);
    EXPECT_EQ(ch[3].svId, 4);
    EXPECT_EQ(sv[0].pos[0], 2.0);
    EXPECT_EQ(sv[3].pos[0], 1.0);
    // Neither exchanged channel had this byte set, so the 1 comes from the selection that moved
    // into slot 0: after the exchange the in-use byte follows selectedForNav.
    EXPECT_EQ(ch[0].prInUse, 1);
    EXPECT_EQ(ch[5].prInUse, 0);
    // Pins two table entries to within a few units in the last place, so an altered digit in
    // either is noticed.
    EXPECT_DOUBLE_EQ(g_ionoDelayStd[0], 1.3072494198240747e-08);
    EXPECT_DOUBLE_EQ(g_ionoDelayStd[15], 77607.76584917297);
}

} // namespace
