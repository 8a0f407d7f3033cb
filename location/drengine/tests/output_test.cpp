// Output projection services and the heading filter's correction-based
// update: the in-place output variants with their refusal codes, the
// covariance read-out, the trickle-power exit rule, the navigation summary
// for a sensor consumer, and the calibration-record debug lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

// Names with C linkage carry no parameter types, so this declaration would still link after a
// change of the function's signature and must be kept in step by hand.
extern "C" void NL_Util_TP_Status_Set(uint8_t s);

namespace {

/* A filter whose U is the identity: the covariance is diagonal with d. */
void DiagonalFilter(const float d[8]) {
    // Works on the engine's shared filter, so callers run it after NL_DataInit. Clearing the whole
    // factor first removes couplings left by an earlier test; setting initialised is what makes
    // the covariance read-outs accept the factor.
    NL_FilterInternals_t *f = NL_GetFilterInternals();
    memset(f->ud, 0, sizeof(f->ud));
    for (int i = 0; i < 8; ++i) f->ud[NL_PACK(i, i)] = d[i];
    f->initialised = 1;
}

TEST(HeadingFilter, CorrectionUpdateFillsTheSecondSetOnly) {
    NL_DataInit();
    NL_Context_Clear(2);
    // Entries 5 to 7 are the velocity variances. At 0.01 they make the heading derived from the
    // velocity precise enough for the update to pull the variance down from its start value.
    const float d[8] = {1, 1, 4, 4, 9, 0.01f, 0.01f, 0.01f};
    DiagonalFilter(d);
    NL_NavState_t st{};
    NL_Heading_Init(&st);
    st.navMode = 5;
    st.numSvUsed = 8;
    st.velNed[0] = 10.0;
    st.velNed[1] = 10.0;
    NL_Heading_Update(&st, 1);
    // Equal north and east speeds of 10 give atan2(10, 10) = 45 degrees.
    EXPECT_NEAR(st.heading2[0], 45.0f, 0.01f); // heading from the corrected velocity
    EXPECT_LT(st.heading2[2], 1.0f);           // P11 after a precise measurement
    EXPECT_FLOAT_EQ(st.heading, 0.0f);         // the filter itself untouched
    // 32400 is 180 squared, the start variance of an unknown heading. Finding it here shows that
    // the update wrote its result to heading2 alone.
    EXPECT_FLOAT_EQ(st.hP11, 32400.0f);
    // without filter internals the variances are 1e6: the update is cancelled
    NL_GetFilterInternals()->initialised = 0;
    // A second, fresh state is used because st already carries the 45 degree result, which would
    // hide whether the update was cancelled.
    NL_NavState_t st2{};
    NL_Heading_Init(&st2);
    st2.navMode = 5;
    st2.numSvUsed = 8;
    st2.velNed[0] = 10.0;
    st2.velNed[1] = 10.0;
    NL_Heading_Update(&st2, 1);
    EXPECT_FLOAT_EQ(st2.heading2[0], 0.0f);
    EXPECT_FLOAT_EQ(st2.heading2[2], 32400.0f);
    // navigation mode 0 resets the second set
    st.navMode = 0;
    // The second set held 45 degrees until now, so the zero below can only come from the reset.
    NL_Heading_Update(&st, 1);
    EXPECT_FLOAT_EQ(st.heading2[0], 0.0f);
    EXPECT_FLOAT_EQ(st.heading2[4], 1000.0f);
}

TEST(OutputServices, CovarianceBlocksFromTheFilter) {
    NL_DataInit();
    NL_Control_t ctl;
    NL_SetROMDefaultControl(&ctl);
    NL_Init(&ctl, nullptr, nullptr, nullptr);
    float pos[6], vel[6];
    NL_GetFilterInternals()->initialised = 0;
    // Without an initialised filter the read-out answers 4 instead of 5, and the two arrays must
    // not be used.
    EXPECT_EQ(NL_IF_Util_Cov_Matrix_Get(pos, vel, 0), 4);
    const float d[8] = {1, 2, 4, 5, 6, 0.5f, 0.25f, 0.125f};
    DiagonalFilter(d);
    ASSERT_EQ(NL_IF_Util_Cov_Matrix_Get(pos, vel, 0), 5);
    // Both blocks are packed triangles with the diagonal at 0, 2 and 5. Position takes states 2 to
    // 4 and velocity states 5 to 7; states 0 and 1 appear in neither.
    const float expectPos[6] = {4, 0, 5, 0, 0, 6};
    const float expectVel[6] = {0.5f, 0, 0.25f, 0, 0, 0.125f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(pos[i], expectPos[i]) << i;
        EXPECT_FLOAT_EQ(vel[i], expectVel[i]) << i;
    }
    float spos[6], svel[6];
    // With the last argument at 1 the position block is multiplied by the uncertainty factor,
    // while the velocity block stays unscaled.
    ASSERT_EQ(NL_IF_Util_Cov_Matrix_Get(spos, svel, 1), 5);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(spos[i], pos[i] * NL_GetUncMagFactor());
        EXPECT_FLOAT_EQ(svel[i], vel[i]);
    }
}

// One row of the refusal table. The code is a bit mask with one bit for each failed check, so
// several failures add up; a non-zero flag waives the checks.
struct InPlaceCase {
    const char *name;
    uint8_t validated;
    int8_t quality;
    float kalmanAge;
    int32_t navMode;
    float offset;
    int32_t flag;
    int32_t code;
};

TEST(OutputServices, CheckedInPlaceRefusalCodes) {
    // The row with everything wrong gives 0x01 + 0x02 + 0x04 + 0x08 + 0x20 = 0x2F. Bit 0x10 is
    // absent because an offset cannot be too large and too small at once.
    const InPlaceCase cases[] = {
        {"all good", 1, 1, 5.0f, 5, 0.5f, 0, 0},
        {"not validated", 0, 1, 5.0f, 5, 0.5f, 0, 0x01},
        {"quality failed", 1, 0, 5.0f, 5, 0.5f, 0, 0x02},
        {"young filter", 1, 1, 2.0f, 5, 0.5f, 0, 0x04},
        {"no navigation", 1, 1, 5.0f, 0, 0.5f, 0, 0x08},
        {"offset too large", 1, 1, 5.0f, 4, 10.5f, 0, 0x10},
        {"offset too small", 1, 1, 5.0f, 4, 0.005f, 0, 0x20},
        {"everything wrong", 0, 0, 0.0f, 0, 0.001f, 0, 0x2F},
        {"checks waived", 0, 0, 0.0f, 0, 0.001f, 1, 0},
    };
    for (const InPlaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a freshly initialised engine, so an accepted output in one row
        // cannot influence the next.
        NL_DataInit();
        NL_Control_t ctl;
        NL_SetROMDefaultControl(&ctl);
        NL_Init(&ctl, nullptr, nullptr, nullptr);
        NL_NavState_t *st = NL_GetWorkingNavState();
        st->validated = c.validated;
        st->internalQuality = c.quality;
        st->kalmanAge = c.kalmanAge;
        st->navMode = c.navMode;
        EXPECT_EQ(NL_IF_Output_InPlace_Checked(c.offset, c.flag), c.code);
    }
}

TEST(OutputServices, PlainInPlaceAdvancesAndPosts) {
    NL_DataInit();
    NL_Control_t ctl;
    NL_SetROMDefaultControl(&ctl);
    NL_Init(&ctl, nullptr, nullptr, nullptr);
    NL_NavState_t *st = NL_GetWorkingNavState();
    st->navMode = 5;
    st->tow = 1000.0;
    // Posts a first record for time 1000.0, so the later check of the last posted state can tell a
    // new posting from the old one.
    NL_OutputNavState(st);
    EXPECT_EQ(NL_IF_Output_InPlace(0.005f), 0); // below 0.01 s
    st->navMode = 0;
    EXPECT_EQ(NL_IF_Output_InPlace(0.5f), 0); // no navigation
    st->navMode = 5;
    // The same 0.5 s offset was refused just before in mode 0, so the mode alone decides here. The
    // output time becomes 1000.0 + 0.5.
    ASSERT_EQ(NL_IF_Output_InPlace(0.5f), 1);
    EXPECT_NEAR(st->outTow, 1000.5, 1e-6);
    EXPECT_NEAR(NL_GetLastNavState()->outTow, 1000.5, 1e-6); // posted
}

struct TpCase {
    const char *name;
    uint8_t tp;
    int32_t navMode;
    float kalmanAge, resid, horizUnc, contNav;
    int used;
    int32_t exitExpected;
};

TEST(OutputServices, TricklePowerExitRule) {
    // The first three rows carry residuals, satellite counts and navigation times beyond those of
    // the exit rows, and each lacks one precondition: power cycling, Kalman mode or filter age.
    // The three exit rows then each take a different route out.
    const TpCase cases[] = {
        {"no power cycling", 0, 5, 10, 5000, 10, 20, 8, 0},
        {"least squares", 1, 4, 10, 5000, 10, 20, 8, 0},
        {"young filter", 1, 5, 4, 5000, 10, 20, 8, 0},
        {"many with large residuals", 1, 5, 10, 1500, 10, 0, 6, 1},
        {"large residuals long navigation", 1, 5, 10, 3500, 10, 11, 4, 1},
        {"small residuals poor position few", 1, 5, 10, 50, 300, 0, 5, 1},
        {"nothing wrong", 1, 5, 10, 500, 10, 20, 8, 0},
    };
    for (const TpCase &c : cases) {
        SCOPED_TRACE(c.name);
        NL_DataInit();
        NL_Util_TP_Status_Set(c.tp);
        NL_NavState_t *st = NL_GetWorkingNavState();
        st->navMode = c.navMode;
        st->kalmanAge = c.kalmanAge;
        st->horizUnc = c.horizUnc;
        st->contNavTime = c.contNav;
        NL_GetNavInternals()->prResidMs = c.resid;
        // The channels are cleared first so that the number marked as used is exactly c.used.
        NL_ClearNavChan();
        for (int i = 0; i < c.used; ++i) NL_GetNavChan()[i].usedInPR = 1;
        EXPECT_EQ(NL_IF_Util_TP_Exit(), c.exitExpected);
        // Each call moves the current status into the previous slot. Two zeros are therefore
        // needed to push the row's status out of both.
        NL_Util_TP_Status_Set(0);
        NL_Util_TP_Status_Set(0);
    }
}

TEST(OutputServices, TricklePowerStatusSetAgeAndInit) {
    NL_Util_TP_Status_Init();
    NL_Util_TP_Status_Set(3);
    NL_Util_TP_Status_Set(7);
    EXPECT_EQ(NL_Util_TP_Status_Get(0), 7);
    EXPECT_EQ(NL_Util_TP_Status_Get(1), 3);
    // The history has two entries, and an index beyond them reads as 0.
    EXPECT_EQ(NL_Util_TP_Status_Get(2), 0);
    // Ageing copies the current status into the previous slot without entering a new one, so both
    // now read 7.
    NL_Util_TP_Status_Age();
    EXPECT_EQ(NL_Util_TP_Status_Get(0), 7);
    EXPECT_EQ(NL_Util_TP_Status_Get(1), 7);
    NL_Util_TP_Status_Init();
    EXPECT_EQ(NL_Util_TP_Status_Get(0), 0);
    EXPECT_EQ(NL_Util_TP_Status_Get(1), 0);
}

TEST(OutputServices, NavigationSummaryForASensorConsumer) {
    NL_DataInit();
    NL_NavState_t *st = NL_GetWorkingNavState();
    st->week = 2300;
    st->tow = 1234.5;
    st->velNed[0] = 1.0;
    st->velNed[1] = 2.0;
    st->velNed[2] = 3.0;
    st->kalmanAge = 7.0f;
    st->heading = 33.0f;
    st->hP11 = 12.0f;
    st->horizUnc = 4.5f;
    st->lowRateTick = 3;
    st->navMode = 5;
    NL_GetNavInternals()->prResidMs = 42.0f;
    NL_MEMS_NavData_t d;
    // The residual comes back as the return value, while the other quantities are copied into the
    // record. Distinct inputs make swapped fields show up.
    EXPECT_FLOAT_EQ(NL_IF_MEMS_Nav_Data_Get(&d), 42.0f);
    EXPECT_EQ(d.week, 2300);
    EXPECT_DOUBLE_EQ(d.tow, 1234.5);
    EXPECT_DOUBLE_EQ(d.velNed[2], 3.0);
    EXPECT_FLOAT_EQ(d.kalmanAge, 7.0f);
    EXPECT_FLOAT_EQ(d.heading, 33.0f);
    EXPECT_FLOAT_EQ(d.headingVar, 12.0f);
    EXPECT_FLOAT_EQ(d.horizUnc, 4.5f);
    EXPECT_EQ(d.lowRateTick, 3);
    EXPECT_EQ(d.navMode, 5);
}

// The log callback is a plain function pointer without a context argument, so the captured lines
// have to live at namespace scope.
std::vector<std::string> g_lines;
// The text is taken by its length, not up to a terminating zero.
void Capture(const char *t, uint16_t n) { g_lines.emplace_back(t, n); }

TEST(PlatformGlue, CalibrationRecordDebugLines) {
    // Two 16-bit words come first, then single bytes at 4 to 14, three doubles from 16 and 28
    // floats from 40. Every field is copied in with memcpy, which needs no alignment.
    uint8_t rec[168] = {};
    const uint16_t w0 = 513, w2 = 1;
    memcpy(rec, &w0, 2);
    memcpy(rec + 2, &w2, 2);
    for (int i = 4; i <= 14; ++i) rec[i] = static_cast<uint8_t>(i);
    rec[7] = 0xFF; // signed pre-rotation selection
    const double lla[3] = {0.5, -1.25, 100.0};
    memcpy(rec + 16, lla, sizeof(lla));
    for (int i = 0; i < 28; ++i) {
        const float v = static_cast<float>(i) + 0.5f;
        memcpy(rec + 40 + 4 * i, &v, 4);
    }
    zdr_platfcallbacks_t *p = zdr_GetPlatformCallbacks();
    // The callback table is shared by the process. It is restored before the first ASSERT, which
    // would otherwise leave the test with Capture still installed.
    const zdr_platfcallbacks_t saved = *p;
    p->logText = Capture;
    g_lines.clear();
    Print_DrRamDataForDebug(rec);
    *p = saved;
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[0], "DR NAV I Got BBRAM 1 513,1,4,5,6,-1,8,9,10,11,12,13,14");
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(g_lines[1].rfind("DR NAV I Got BBRAM 2 0.5000000,-1.2500000,100.0000000,0.5000000,", 0), 0u);
    EXPECT_NE(g_lines[1].find(",8.5000000"), std::string::npos);
    EXPECT_EQ(g_lines[2].rfind("DR NAV I Got BBRAM 3 9.5000000,", 0), 0u);
    EXPECT_EQ(g_lines[3], "DR NAV I Got BBRAM 4 21.5000000,22.5000000,23.5000000,24.5000000,25.5000000,26.5000000,27.5000000");
}

} // namespace
