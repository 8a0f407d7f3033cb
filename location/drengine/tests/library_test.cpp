// Navigation-library pieces with the cases their behaviour turns on:
// initialisation from stored data, the aiding-altitude store, the small
// cycle routines, the heading filter, measurement checks and the setters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"

// Checks the navigation code by putting known values in and comparing results with figures worked
// out by hand. Much of that code keeps state between calls (the working and last navigation
// states, the control block, the context, the aiding altitude), so tests reset or rebuild what
// they depend on before acting. Two helpers feed many cases: OpenWith runs the start-up sequence
// on an 88-byte stored record, and Candidates fills a channel array that the screening routines
// then edit in place. Rejections are read back from the in-use and edit flags, while setters
// answer 5 when they accept and 4 when they refuse. The later least-squares and velocity tests
// mostly pass their matrices and vectors in directly.
extern "C" double AdjustPR(double periodMs, double pa, double pb, double ma, double mb);

namespace {

// Splits the record the way start-up expects it: three 32-bit selectors from bytes 76, 80 and 84,
// the whole record, and the auxiliary part that begins at byte 40. The order matters, because
// NL_DataInit has to come before the stored data is handed over and NAVSetInitData comes last to
// act on it.
void OpenWith(const uint8_t rec3[88]) {
    const int32_t src[3] = {0, 0, 0};
    int32_t s[3];
    // Copied with memcpy because the record is a plain byte array with no alignment promise for
    // 32-bit reads.
    memcpy(&s[0], rec3 + 76, 4);
    memcpy(&s[1], rec3 + 80, 4);
    memcpy(&s[2], rec3 + 84, 4);
    (void)src;
    NL_DataInit();
    NAVSetInitDataStruct(s, rec3);
    NL_SetAuxInitInfoData(rec3 + 40);
    NAVSetInitData();
}

// With the three selectors at 0 the stored position is not taken, and the state starts on the
// equator at the prime meridian, one WGS 84 semi-major axis (6378137 m) along ECEF x.
TEST(LibraryInit, RomDefaultsWithoutStoredData) {
    uint8_t rec[88] = {};
    OpenWith(rec);
    const NL_NavState_t *st = NL_GetWorkingNavState();
    EXPECT_DOUBLE_EQ(st->ecef[0], 6378137.0);
    EXPECT_EQ(st->week, 1851);
    EXPECT_EQ(st->tow, 0.0);
    EXPECT_EQ(st->timeInitType, 0);
    EXPECT_EQ(st->posMode, 6);
    const NL_Control_t *c = NL_GetControlBlock();
    EXPECT_EQ(c->commandedNavMode, 5);
    EXPECT_EQ(c->elevMask, 50);
    EXPECT_FLOAT_EQ(c->maxSpeed, 1500.0f);
    EXPECT_TRUE(NL_IsNLInitialized());
}

// The caller's own block is rewritten in place: commanded mode 2 is not kept, and the whole set of
// defaults comes with its replacement, so the elevation mask of 123 is lost as well.
TEST(LibraryInit, CallerControlWithModeTwoGetsRomDefaults) {
    NL_DataInit();
    NL_Control_t c{};
    c.commandedNavMode = 2;
    c.elevMask = 123;
    NL_Init(&c, nullptr, nullptr, nullptr);
    EXPECT_EQ(c.commandedNavMode, 5);
    EXPECT_EQ(c.elevMask, 50);
    EXPECT_FLOAT_EQ(c.maxSpeed, 1500.0f);
}

// Builds a record whose three selectors are 2, with an ECEF position at byte 0, the current time
// of week at 28, the week at 32, and the error and time of the stored fix at 46 and 48. Those last
// two lie past byte 40, so they reach the library through the auxiliary block. An hErr100 of 1
// means 100 m.
void StoredFix(uint8_t rec[88], uint32_t storedTow, uint32_t nowTow, uint16_t hErr100) {
    memset(rec, 0, 88);
    double pos[3];
    // Latitude and longitude are in radians and the height in metres; the record holds the
    // converted ECEF triple.
    LU_Geo_ConvertLTPToECEF(0.84, 0.2, 300.0, pos);
    memcpy(rec, pos, sizeof(pos));
    memcpy(rec + 28, &nowTow, 4);
    const uint16_t week = 2300;
    memcpy(rec + 32, &week, 2);
    memcpy(rec + 46, &hErr100, 2);
    memcpy(rec + 48, &storedTow, 4);
    const int32_t two = 2;
    memcpy(rec + 76, &two, 4);
    memcpy(rec + 80, &two, 4);
    memcpy(rec + 84, &two, 4);
}

TEST(LibraryInit, StoredFixUncertaintyGrowsWithAge) {
    uint8_t rec[88];
    StoredFix(rec, 100000, 100100, 1); // 100 m, 100 s old
    OpenWith(rec);
    // The stored 100 m and the growth term combine as a root sum of squares: 10000 + 625 x 19600 =
    // 12260000, whose root is about 3501.4 m. After 100 s the growth term of 3500 m outweighs the
    // stored error almost entirely.
    const double expect = std::sqrt(100.0 * 100.0 + 25.0 * 25.0 * 19600.0);
    EXPECT_NEAR(NL_GetWorkingNavState()->horizUnc, expect, 1.0);
    EXPECT_EQ(NL_GetWorkingNavState()->posInitType, 2);
}

TEST(LibraryInit, StoredFixBeyondHalfAWeekIsIgnored) {
    uint8_t rec[88];
    // The two times are 400000 s apart, more than the 302400 s of half a week, so the stored error
    // is not used and the wide start-up uncertainties remain.
    StoredFix(rec, 100, 400100, 1);
    OpenWith(rec);
    EXPECT_FLOAT_EQ(NL_GetWorkingNavState()->horizUnc, 1e7f);
    EXPECT_FLOAT_EQ(NL_GetWorkingNavState()->vertUnc, 3000.0f);
}

TEST(LibraryInit, ClockSourceThreeGivesClockTypeThree) {
    uint8_t rec[88] = {};
    const int32_t three = 3;
    memcpy(rec + 80, &three, 4);
    // The clock value at byte 24 is a frequency offset in Hz at L1. Dividing by 1575.42 MHz turns
    // it into a relative drift, here about 9.997e-7.
    const int32_t hz = 1575;
    memcpy(rec + 24, &hz, 4);
    OpenWith(rec);
    EXPECT_EQ(NL_GetWorkingNavState()->clockInitType, 3);
    EXPECT_NEAR(NL_GetWorkingNavState()->clockDrift, 1575.0 / 1575.42e6, 1e-12);
}

TEST(AidingAltitude, StoreRules) {
    // The store outlives a test, so it is emptied first. An empty store reads as altitude 0 with
    // the ceiling variance 22500, which is 150 m squared.
    NL_ClearAidingAltitude();
    float var = 0, age = 0;
    EXPECT_EQ(NL_GetAidingAltitude(100.0f, &var, &age), 0.0f);
    EXPECT_FLOAT_EQ(var, 22500.0f);
    // Arguments are altitude, variance, time and source. The source decides what a later value may
    // do: the same source is fused, source 1 cannot displace source 3, and sources 4 and 6 below
    // replace what is held.
    NL_SetAidingAltitude(50.0f, 100.0f, 10.0f, 3);
    NL_SetAidingAltitude(70.0f, 100.0f, 10.0f, 1); // source 1 while 3: ignored
    EXPECT_EQ(NL_GetAidingAltSource(), 3u);
    // Ten seconds of ageing raise the held variance from 100 to 110 before the fusion. The gain is
    // then 110 / 210 = 0.524, giving an altitude of about 55.24 and a variance of about 52.4,
    // lower than either input.
    NL_SetAidingAltitude(60.0f, 100.0f, 20.0f, 3); // fused: K = 110/210
    const float k = 110.0f / 210.0f;
    EXPECT_NEAR(NL_GetAidingAltitude(20.0f, &var, nullptr), 50.0f + k * 10.0f, 1e-4);
    EXPECT_NEAR(var, 110.0f * 100.0f / 210.0f, 1e-3);
    // An altitude of exactly 0 shows replacement: fused with the held 55.24 it would have come out
    // above zero.
    NL_SetAidingAltitude(0.0f, 30000.0f, 20.0f, 4);
    EXPECT_FLOAT_EQ(NL_GetAidingAltitude(20.0f, &var, nullptr), 0.0f);
    EXPECT_FLOAT_EQ(var, 22500.0f); // capped on entry
    // a read 0.5 s early ages nothing; 2 s early wraps a week and caps
    NL_SetAidingAltitude(5.0f, 100.0f, 1000.0f, 6);
    NL_GetAidingAltitude(999.5f, &var, nullptr);
    EXPECT_FLOAT_EQ(var, 100.0f);
    // The age here is -2.5 s, which a week's wrap turns into 604797.5 s, long enough for the
    // variance to reach its ceiling.
    NL_GetAidingAltitude(997.5f, &var, nullptr);
    EXPECT_FLOAT_EQ(var, 22500.0f);
}

TEST(AidingAltitude, PrnEditedMaskIgnoresOutOfRange) {
    // The mask is kept between calls, so bits left by another test would spoil the exact
    // comparisons below.
    ClearSVMaskForPrnsEditedForMsError();
    EXPECT_EQ(SetPrnEditedForMSerror(0), 0u);
    EXPECT_EQ(SetPrnEditedForMSerror(33), 0u);
    // PRN n takes bit n - 1, so PRN 32 lands on the top bit of the 32-bit mask. PRNs 0 and 33 have
    // no bit and must not shift out of range.
    EXPECT_EQ(SetPrnEditedForMSerror(32), 0x80000000u);
    EXPECT_TRUE(NL_WasPrnEditedForMSerror(32));
}

TEST(AidingAltitude, ExtendedEphemerisDifferentialCount) {
    NL_NavChan_t ch[NL_MAX_CHAN] = {};
    zdr_svState_t sv[NL_MAX_CHAN] = {};
    // (in use, corrected, extended ephemeris): only all three count.
    const uint8_t flags[6][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        ch[i].prInUse = flags[i][0];
        ch[i].dgpsCorr = flags[i][1];
        sv[i].extEph = flags[i][2];
    }
    // Rows 0 and 4 of the table give two hits. The third sits in the last slot, so a count that
    // stopped one channel short would return 2.
    ch[NL_MAX_CHAN - 1].prInUse = 1;
    ch[NL_MAX_CHAN - 1].dgpsCorr = 1;
    sv[NL_MAX_CHAN - 1].extEph = 1;
    EXPECT_EQ(NL_CountNumEE_DGPS(ch, sv), 3);
}

TEST(CycleRoutines, UrbanCentreAndBoolean) {
    EXPECT_EQ(NL_Misc_CheckForUrbanCenter(37.5, 127.04), 2);
    EXPECT_EQ(NL_Misc_CheckForUrbanCenter(37.48, 127.0), 1);
    EXPECT_EQ(NL_Misc_CheckForUrbanCenter(0.0, 0.0), 0);
    uint8_t rec[6];
    NL_Misc_Initialize_Boolean(rec);
    EXPECT_EQ(NL_Misc_Evaluate_Boolean(rec), 0);
    // The two records differ in a single byte, 255 against 7 at index 3, and that alone turns the
    // result from 1 to 0.
    const uint8_t a[6] = {0, 1, 255, 255, 0, 0};
    EXPECT_EQ(NL_Misc_Evaluate_Boolean(a), 1);
    const uint8_t b[6] = {0, 1, 255, 7, 0, 0};
    EXPECT_EQ(NL_Misc_Evaluate_Boolean(b), 0);
}

TEST(HeadingFilter, PropagationWrapsAndResets) {
    NL_DataInit();
    // The context is shared between tests, so leftovers such as a tunnel or pinned state are
    // cleared before the filter runs.
    NL_Context_Clear(2);
    NL_NavState_t st{};
    NL_Heading_Init(&st);
    st.heading = 359.0f;
    st.headingRate = 2.0f;
    st.hP22 = 1.0f;
    st.dt = 1.0f;
    NL_Heading_Propagate(&st);
    // 359 + 2 x 1 = 361 degrees, which must come back into the circle as 1.
    EXPECT_NEAR(st.heading, 1.0f, 1e-4);
    st.heading = 90.0f;
    // A 31 s step is too long to propagate over. The heading stays at 90, but its variance opens
    // to 32400, which is 180 degrees squared, so the old value carries almost no weight
    // afterwards.
    st.dt = 31.0f;
    NL_Heading_Propagate(&st);
    EXPECT_FLOAT_EQ(st.heading, 90.0f);
    EXPECT_FLOAT_EQ(st.hP11, 32400.0f);
    EXPECT_FLOAT_EQ(st.hP22, 1000.0f);
    st.dt = 1.0f;
    st.hP11 = 100.0f;
    st.hP22 = 100.0f;
    // A constant-rate step of 1 s gives P11 = 100 + 2 x 400 + 100 = 1000 and P12 = 400 + 100 = 500
    // before any process noise. The bound is sqrt(1000 x 100), about 316, so the covariance is
    // impossible and is reset with a zero cross term.
    st.hP12 = 400.0f; // |P12| above sqrt(P11 P22) after the step
    NL_Heading_Propagate(&st);
    EXPECT_FLOAT_EQ(st.hP11, 32400.0f);
    EXPECT_FLOAT_EQ(st.hP12, 0.0f);
}

TEST(MeasurementChecks, TroposphereAndLimits) {
    EXPECT_NEAR(NL_ComputeTropo(0.0f, 1.0f), 2.208f, 1e-6);
    // At 1.5 degrees the delay is a little under the plain 2.208 / sin(1.5 deg), about 84.35 m, so
    // the mapping is not a bare reciprocal of the sine.
    EXPECT_NEAR(NL_ComputeTropo(0.0f, std::sin(1.5f * 3.14159265f / 180.0f)), 83.61896f, 1e-4);
    // At a height of 25 km the delay is exactly zero, whatever the elevation term would give.
    EXPECT_EQ(NL_ComputeTropo(25000.0f, 0.5f), 0.0f);
    NL_NavChan_t ch[32] = {};
    zdr_svState_t sv[32] = {};
    // The values bracket the accepted range: 1.0e8 m is already too long, 9.9e7 m still passes,
    // and -3.0e7 m is too far below zero.
    const double prs[3] = {1.0e8, 9.9e7, -3.0e7};
    for (int i = 0; i < 3; ++i) {
        ch[i].svId = static_cast<uint8_t>(i + 1);
        ch[i].status = 0x21;
        ch[i].prInUse = 1;
        ch[i].pseudorange = prs[i];
    }
    NL_Meas_ZR_by_Limit(ch, sv);
    EXPECT_EQ(ch[0].prInUse, 0);
    EXPECT_EQ(ch[1].prInUse, 1);
    EXPECT_EQ(ch[2].prInUse, 0);
    NL_NavChan_t tt[32] = {};
    // The channel one tick behind the newest tag is dropped. Channel 2 keeps the tag 0 from the
    // initialiser and stays in use, so an unset tag is not treated as an old one.
    tt[0].timeTag = 1000;
    tt[1].timeTag = 1001;
    tt[0].prInUse = tt[1].prInUse = tt[2].prInUse = 1;
    NL_Meas_Check_by_TimeTag(tt);
    EXPECT_EQ(tt[0].prInUse, 0);
    EXPECT_EQ(tt[1].prInUse, 1);
    EXPECT_EQ(tt[2].prInUse, 1);
}

TEST(MeasurementChecks, PlainPowerOrderingPrefersFrameSync) {
    NL_NavChan_t ch[32] = {};
    zdr_svState_t sv[32] = {};
    ch[0].svId = 1;
    ch[0].cno = 45.0f;
    // Status 0x0D carries two bits that 0x01 lacks, and they outrank a signal 15 dB-Hz stronger:
    // the 30 dB-Hz channel moves to the front.
    ch[0].status = 0x01;
    ch[0].prInUse = 1;
    ch[1].svId = 2;
    ch[1].cno = 30.0f;
    ch[1].status = 0x0D;
    ch[1].prInUse = 1;
    sv[1].svId = 2;
    NL_Order_Meas_Based_On_Power(ch, sv);
    EXPECT_EQ(ch[0].svId, 2);
    // The satellite states are paired with channels by index, so a reorder must permute both
    // arrays together.
    EXPECT_EQ(sv[0].svId, 2);
}

TEST(MeasurementChecks, PseudorangeVarianceBands) {
    NL_NavChan_t c{};
    c.svId = 3;
    c.cno = 5.0f;
    EXPECT_NEAR(NL_Get_PR_RMS_Error(5), 56.0f, 1e-6);
    EXPECT_NEAR(NL_Get_PR_RMS_Error(45), 6.5f, 1e-6);
    c.cno = 20.0f;
    // The variance is the square of an RMS figure. At 20 dB-Hz that figure is 22 m, between the 56
    // m and 6.5 m ends of the table; satellite number 70 gets a larger 30 m at the same signal
    // strength.
    EXPECT_FLOAT_EQ(NL_GetPRVar(&c, nullptr), 22.0f * 22.0f);
    c.svId = 70;
    EXPECT_FLOAT_EQ(NL_GetPRVar(&c, nullptr), 30.0f * 30.0f);
}

TEST(Synchronisation, AdjustByWholePeriods) {
    // 1.5 ms apart in measurement, 0.4 ms in prediction: moved by 1 ms
    const double ms = 299792.458;
    // Both b values are zero, so the a values are the separations themselves. Measured less
    // predicted is 1.1 ms, the nearest whole number of periods is 1, and 1.5 - 1 leaves 0.5 ms.
    const double r = AdjustPR(1.0, 0.4 * ms, 0.0, 1.5 * ms, 0.0);
    EXPECT_NEAR(r, 0.5 * ms, 1e-6);
    // A measured separation of 0.2 s is 200 whole periods against a predicted zero, and the result
    // is exactly 0.0.
    EXPECT_EQ(AdjustPR(1.0, 0.0, 0.0, 0.2 * 299792458.0, 0.0), 0.0);
}

// Makes n channels that pass the basic usability tests, so that only the residuals and whatever
// the caller changes afterwards decide the outcome. The array must have 32 elements, since all of
// them are cleared. Satellite numbers are index + 1. Screening edits the channels in place, so a
// second scenario needs a fresh call.
void Candidates(NL_NavChan_t *ch, const double *resid, int n, float cno) {
    memset(ch, 0, sizeof(NL_NavChan_t) * 32);
    for (int i = 0; i < n; ++i) {
        ch[i].svId = static_cast<uint8_t>(i + 1);
        ch[i].status = 0xBF;
        ch[i].prInUse = 1;
        ch[i].dopplerValid = 1;
        ch[i].selectedForNav = 1;
        ch[i].prResidual = resid[i];
        ch[i].cno = cno;
        ch[i].lockTime = 20000;
    }
}

TEST(Screening, PairwiseEliminationDropsOnlyTheOutlier) {
    NL_NavChan_t ch[32];
    // Pairwise differences are 3, 4999 and 5002 m: channels 0 and 1 support each other while the
    // third disagrees with both.
    const double three[3] = {1.0, -2.0, 5000.0};
    Candidates(ch, three, 3, 40.0f);
    NL_NavState_t st{}, last{};
    last.numSvUsed = 8;
    NL_PR_Check_By_Resi(ch, &st, &last);
    EXPECT_EQ(ch[0].prInUse, 1);
    EXPECT_EQ(ch[1].prInUse, 1);
    EXPECT_EQ(ch[2].prInUse, 0);
    EXPECT_EQ(ch[2].editFlags, 0x20);
    // With two channels 4999 m apart nothing shows which one is wrong, so both are given up.
    const double two[2] = {1.0, 5000.0};
    Candidates(ch, two, 2, 40.0f);
    NL_PR_Check_By_Resi(ch, &st, &last);
    EXPECT_EQ(ch[0].prInUse, 0);
    EXPECT_EQ(ch[1].prInUse, 0);
}

TEST(Screening, MillisecondErrorIsRecordedPerSatellite) {
    NL_NavChan_t ch[32];
    // One millisecond of light travel is 299792.458 m, so the third residual is within half a
    // metre of a whole-millisecond error.
    const double r[4] = {1.0, 2.0, 299792.0, -3.0};
    Candidates(ch, r, 4, 40.0f);
    ClearSVMaskForPrnsEditedForMsError();
    NL_PR_msErr_Check(ch);
    EXPECT_EQ(ch[2].prInUse, 0);
    EXPECT_EQ(ch[2].editFlags, 0x800);
    // The record is kept by satellite number, not by channel: index 2 holds satellite 3.
    EXPECT_TRUE(NL_WasPrnEditedForMSerror(3));
    EXPECT_FALSE(NL_WasPrnEditedForMSerror(1));
}

TEST(Screening, QuartileRuleNeedsEnoughResiduals) {
    NL_NavChan_t ch[32];
    NL_NavState_t st{};
    st.totalUnc = 10.0f;
    st.velUnc = 5.0f;
    // Four residuals are too few for quartiles to mean anything, so even 900 m is left alone; the
    // six further down are enough for the same value to be dropped.
    const double four[4] = {1.0, 2.0, -1.0, 900.0};
    Candidates(ch, four, 4, 40.0f);
    NL_Util_Remove_Outlier_By_IQR(ch, &st);
    EXPECT_EQ(ch[3].prInUse, 1);
    const double six[6] = {1.0, 2.0, -1.0, 0.5, 1.5, 900.0};
    Candidates(ch, six, 6, 40.0f);
    NL_Util_Remove_Outlier_By_IQR(ch, &st);
    EXPECT_EQ(ch[5].prInUse, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ch[i].prInUse, 1);
    // only while the position is known to better than 50 m
    Candidates(ch, six, 6, 40.0f);
    // Residuals are judged against the predicted position, so at 60 m of uncertainty the same six
    // measurements are left untouched.
    st.totalUnc = 60.0f;
    NL_Util_Remove_Outlier_By_IQR(ch, &st);
    EXPECT_EQ(ch[5].prInUse, 1);
}

TEST(Screening, FlexiblePowerMaskRemovesAtMostTwoOfThirteen) {
    NL_NavChan_t ch[32];
    double r[13] = {};
    Candidates(ch, r, 13, 15.0f);
    // This leaves seven channels at 15 dB-Hz. Two of them go and five weak ones survive, so the
    // mask cannot strip a fix of most of its measurements at once.
    for (int i = 0; i < 6; ++i) ch[i].cno = 40.0f;
    NL_NavState_t st{};
    st.numFrameSync = 13;
    NL_Control_t ctl{};
    NL_SetROMDefaultControl(&ctl);
    NL_Util_Remove_Meas_By_Flexiable_PowerMask(ch, &st, &ctl);
    int left = 0;
    for (int i = 0; i < 13; ++i) left += ch[i].prInUse;
    EXPECT_EQ(left, 11);
}

TEST(Screening, PowerMaskPerSatelliteSystem) {
    NL_Control_t ctl{};
    // Four different values, so a satellite number that falls into the wrong system's range shows
    // up at once.
    ctl.navPowerMask = 30;
    ctl.geoPowerMask = 31;
    ctl.gloPowerMask = 32;
    ctl.bdsPowerMask = 33;
    struct Case {
        int32_t svId;
        float mask;
    };
    // The numbers sit at the edges of the ranges: 138 against 139, 154 against 155, 96 against 97
    // and 159 against 160. Numbers outside the listed systems' ranges fall back to the general
    // mask.
    const Case cases[] = {{5, 30.0f},   {120, 31.0f}, {138, 31.0f}, {150, 31.0f}, {154, 31.0f}, {65, 32.0f},
                          {96, 32.0f},  {38, 33.0f},  {64, 33.0f},  {155, 33.0f}, {159, 33.0f}, {139, 30.0f},
                          {97, 30.0f},  {160, 30.0f}};
    for (const Case &c : cases) EXPECT_EQ(NL_Util_Determine_PowerMask(&ctl, 13, c.svId), c.mask) << c.svId;
    // Many channels in use raise the mask above the control block's.
    EXPECT_EQ(NL_Util_Determine_PowerMask(&ctl, 30, 5), 35.0f);
    // 25 channels keep the control block's 30, so the raised value of 35 starts somewhere from 26
    // to 30 channels.
    EXPECT_EQ(NL_Util_Determine_PowerMask(&ctl, 25, 5), 30.0f);
}

TEST(Screening, PreScreenDropsAWeakFarOutlier) {
    NL_NavChan_t ch[32];
    const double r[5] = {1.0, 1.5, 0.5, 2.0, 800.0};
    Candidates(ch, r, 5, 40.0f);
    // The outlier also gets a weaker signal and a shorter lock than its neighbours, 25 against 40
    // dB-Hz and 3000 against 20000, so residual, power and lock time point the same way.
    ch[4].cno = 25.0f;
    ch[4].lockTime = 3000;
    int16_t list[32];
    NL_PreScreen_Meas(ch, list, 1.0f);
    EXPECT_EQ(ch[4].prInUse, 0);
    EXPECT_EQ(ch[4].editFlags, 0x2000);
    EXPECT_EQ(ch[3].prInUse, 1);
}

TEST(ExternalAiding, AppliesOnlyWhatImprovesTheState) {
    uint8_t rec[88] = {};
    OpenWith(rec);
    NL_NavState_t *st = NL_GetWorkingNavState();
    st->horizUnc = 5.0f;
    st->vertUnc = 5.0f;
    // 30 m accuracy does not beat 5 m: nothing applied
    EXPECT_EQ(NL_ApplyExtAidInfo(0.8, 0.2, 100.0, 30.0f, 30.0f, 1000.0), 4);
    EXPECT_EQ(st->extAidFlags, 0);
    st->horizUnc = 1e6f;
    st->vertUnc = 3000.0f;
    // an altitude of 60816 m is outside the open bound
    EXPECT_EQ(NL_ApplyExtAidInfo(0.8, 0.2, 60816.0, 30.0f, 30.0f, 1000.0), 5);
    // The flags tell which part was applied: 1 for the horizontal position, 2 for the altitude.
    // The position is taken although the altitude is refused.
    EXPECT_EQ(st->extAidFlags, 1);
    // The uncertainty recorded is 10 m, not the 30 m passed in.
    EXPECT_FLOAT_EQ(st->horizUnc, 10.0f);
    // A horizontal accuracy of 0 does not count as a perfect position. The altitude alone is
    // applied, and the flags are written anew as 2 instead of being added to the earlier 1.
    EXPECT_EQ(NL_ApplyExtAidInfo(0.8, 0.2, 120.0, 0.0f, 30.0f, 1000.0), 5);
    EXPECT_EQ(st->extAidFlags, 2);
    EXPECT_DOUBLE_EQ(st->lla[2], 120.0);
}

TEST(Context, ClearKindsTimerRolloverAndAgeing) {
    NL_Context_t *c = NL_Context_Get_Ptr();
    // Sets the checked fields to nonzero values before each clear, so a field that reads zero was
    // cleared by that call and not by an earlier one.
    auto fill = [c]() {
        c->walkTime = 5.0f;
        c->pedStatus = 2;
        c->pinned = 1;
        c->maxSpeed = 3.0f;
        c->tunnelCount = 4.0f;
        c->lowRateTimer = 0.5f;
        c->pinnedSpeed2 = 1.44f;
        c->vehConf = 30;
        c->conf[0] = 40;
    };
    struct Case {
        int32_t kind;
        float walk, maxSpeed, tunnel, timer, limit;
        int32_t pedStatus;
        uint8_t pinned;
    };
    // Kind 0 drops the pedestrian and pinned states and keeps the timers and counters. Kinds 1 and
    // 2 drop the walk, speed and tunnel values too, but kind 1 also clears the low-rate timer and
    // keeps the pinned speed limit, while kind 2 does the reverse.
    const Case cases[] = {
        {0, 5.0f, 3.0f, 4.0f, 0.5f, 1.44f, 0, 0},
        {1, 0.0f, 0.0f, 0.0f, 0.0f, 1.44f, 0, 0},
        {2, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0, 0},
        {7, 5.0f, 3.0f, 4.0f, 0.5f, 1.44f, 2, 1},  // only the common part
    };
    for (const Case &k : cases) {
        fill();
        NL_Context_Clear(k.kind);
        EXPECT_EQ(c->walkTime, k.walk) << k.kind;
        EXPECT_EQ(c->maxSpeed, k.maxSpeed) << k.kind;
        EXPECT_EQ(c->tunnelCount, k.tunnel) << k.kind;
        EXPECT_EQ(c->lowRateTimer, k.timer) << k.kind;
        EXPECT_EQ(c->pinnedSpeed2, k.limit) << k.kind;
        EXPECT_EQ(c->pedStatus, k.pedStatus) << k.kind;
        EXPECT_EQ(c->pinned, k.pinned) << k.kind;
        EXPECT_EQ(c->vehConf, 0) << k.kind;
        EXPECT_EQ(c->conf[0], 0) << k.kind;
    }
    // The last table row leaves the low-rate timer at 0.5. Without this clear the first call below
    // would already reach one second and return 1.
    NL_Context_Clear(1);
    EXPECT_EQ(NL_Context__Timer_Rollover(0.5f), 0);
    // The second half second completes 1.0 s, which reports the rollover and restarts the timer
    // from zero.
    EXPECT_EQ(NL_Context__Timer_Rollover(0.5f), 1);
    EXPECT_EQ(c->lowRateTimer, 0.0f);
    c->conf[0] = -33;
    c->lowDynamics = 1;
    EXPECT_EQ(NL_Context__Misc_Low_Dynamics_Check(), 1);
    // Ageing copies the current context into slot 1, the previous one, and the current confidence
    // can still be read afterwards.
    NL_Context__Age();
    EXPECT_EQ(NL_Context__IO_Get(), -33);
    EXPECT_EQ(NL_Context_Get_Ptr2(1)->lowDynamics, 1);
    NL_Context_Clear(1);
    // Ageing once more after the clear puts a fresh copy in slot 1, which would otherwise outlast
    // this test.
    NL_Context__Age();
}

TEST(Context, TunnelHeadingCheckDropsAFixTurningAway) {
    NL_Context_Clear(2);
    // Slot 0 is the current context. The tunnel count has to be above zero here, since the clear
    // just before left it there.
    NL_Context_Get_Ptr2(0)->tunnelCount = 5.0f;
    NL_NavChan_t ch[32];
    double r[6] = {};
    Candidates(ch, r, 6, 40.0f);
    NL_NavState_t st{};
    st.navMode = 5;
    st.posMode = 5;
    st.heading = 0.0f;
    st.velNed[1] = 20.0; // heading east, 90 degrees off
    const float x[8] = {};
    // The course comes from the velocity: 0 north and 20 m/s east is 90 degrees, against a held
    // heading of 0. The whole fix is dropped, both modes and the channels.
    NL_Context__Tunnel_Heading_Check(ch, &st, x);
    EXPECT_EQ(st.navMode, 0);
    EXPECT_EQ(st.posMode, 6);
    EXPECT_EQ(ch[0].prInUse, 0);
    // along the heading nothing happens
    Candidates(ch, r, 6, 40.0f);
    st.navMode = 5;
    st.heading = 90.0f;
    NL_Context__Tunnel_Heading_Check(ch, &st, x);
    EXPECT_EQ(st.navMode, 5);
    EXPECT_EQ(ch[0].prInUse, 1);
    NL_Context_Clear(2);
}

TEST(Context, PreExitScreeningDropsSatellitesBehindTheVehicle) {
    NL_Context_Clear(2);
    // Opens the exit window that the clear above had closed, so that the screening has something
    // to act on.
    NL_Context_Get_Ptr2(0)->exitWindow = 8.0f;
    NL_NavChan_t ch[32];
    double r[3] = {};
    Candidates(ch, r, 3, 40.0f);
    // Azimuth is in degrees and is compared with the vehicle heading, here 0, so 180 is directly
    // behind. A sine of 0.2 is an elevation of about 11.5 degrees. Channel 2, slightly past abeam
    // at 30 degrees elevation, is kept.
    ch[0].azimuth = 180; // behind, low
    ch[0].sinElev = 0.2;
    ch[1].azimuth = 10; // ahead, high
    ch[1].sinElev = 0.9;
    ch[2].azimuth = 95;
    ch[2].sinElev = 0.5;
    NL_NavState_t st{};
    st.heading = 0.0f;
    st.hSpeed = 20.0f;
    NL_Context__Tunnel_Screen_Pre_Exit(ch, &st);
    EXPECT_EQ(ch[0].prInUse, 0);
    EXPECT_EQ(ch[0].selectedForNav, 0);
    EXPECT_EQ(ch[1].prInUse, 1);
    EXPECT_EQ(ch[2].prInUse, 1);
    NL_Context_Clear(2);
}

// The pseudorange update over eight satellites of a fixed geometry: the
// arranged list comes back, a 3 km residual is refused before the filter,
// the bookkeeping counts what the filter took, and an accumulated
// covariance given alongside shrinks with every used measurement.
TEST(MeasurementProcessing, PseudorangeUpdateListBookkeepingAndAccumulatedCovariance) {
    NL_Context_Clear(2);
    // These two initialisers take no arguments and so reset state held inside the library; a
    // leftover time bias would shift the residuals under test.
    NL_GNSS_Meas_Dt_Init();
    NL_GNSS_Time_Bias_Init();
    const double resid[8] = {3.0, -2.0, 1.0, 4.0, 3000.0, -1.0, 2.0, 0.5};
    NL_NavChan_t ch[32];
    Candidates(ch, resid, 8, 42.0f);
    const double az[8] = {0.1, 0.9, 1.7, 2.5, 3.3, 4.1, 4.9, 5.7};
    const double el[8] = {1.2, 0.3, 0.6, 0.4, 0.8, 0.35, 0.5, 0.7};
    for (int i = 0; i < 8; ++i) {
        // NED components; with the identity rotation ECEF reads as NED
        ch[i].los[0] = cos(el[i]) * cos(az[i]);
        ch[i].los[1] = cos(el[i]) * sin(az[i]);
        // The third component points down, so a satellite above the horizon has a negative value.
        // The three components form a unit vector.
        ch[i].los[2] = -sin(el[i]);
        ch[i].sinElev = sin(el[i]);
        ch[i].weight = 1.0f;
        ch[i].trackTime = 60000;
    }
    NL_NavState_t st{};
    for (int i = 0; i < 3; ++i) st.rot[i][i] = 1.0;
    st.dt = 1.0f;
    st.tow = 1000.0;
    st.horizUnc = 10.0f;
    st.heading = 0.0f;
    st.velNed[0] = 10.0;
    st.hSpeed = 10.0f;
    st.dops[3] = 2.0f;
    NL_FilterInternals_t f{};
    NL_Init_Filter(&f, &st, 1);
    zdr_svState_t sv[32] = {};
    float x[8] = {};
    float acc[10] = {};
    // In a packed 4 x 4 triangle element (j, j) sits at j(j + 1) / 2 + j, so 0, 2, 5 and 9 are the
    // diagonal and the cross terms start at zero.
    for (int i : {0, 2, 5, 9}) acc[i] = 1.0e4f;
    int16_t list[32];
    NL_KfPrRaimInfo_t info{};
    NL_GNSS_Proc_PR(ch, &st, &f, sv, list, x, acc, 2, &info);
    int listed = 0;
    while (listed < 32 && list[listed] >= 0) ++listed;
    EXPECT_EQ(listed, 8);
    // Unused places hold -1, which also ends the list for code that walks it.
    for (int k = listed; k < 32; ++k) EXPECT_EQ(list[k], -1);
    EXPECT_EQ(info.arranged, 8);
    EXPECT_EQ(ch[4].editFlags, 0x2) << "the 3 km residual never reaches the filter";
    EXPECT_EQ(ch[4].usedInPR, 0);
    // The list holds eight entries and the filter takes seven: channel 4 is arranged first and
    // refused later, which is also why one measurement is counted as gated.
    EXPECT_EQ(info.used, 7);
    EXPECT_EQ(info.used, st.numSvUsed);
    EXPECT_EQ(info.gated, 1);
    EXPECT_EQ(info.updates, 1u);
    EXPECT_FLOAT_EQ(info.tow, 1000.0f);
    EXPECT_GT(info.chi2, 0.0f);
    // The largest of seven squared terms cannot be below their mean, chi2 / 7.
    EXPECT_GE(info.maxNorm, info.chi2 / 7.0f);
    // Satellite 5 is channel 4, the refused one, so the record of the worst measurement covers
    // what the filter used.
    EXPECT_NE(info.maxNormId, 5);
    for (int i : {0, 2, 5, 9}) {
        EXPECT_LT(acc[i], 1.0e4f) << i;
        EXPECT_GT(acc[i], 0.0f) << i;
    }
    // seven measurements of variance 25 bound the accumulated horizontal
    // variance well below the seed
    EXPECT_LT(acc[2] + acc[5], 200.0f);
    // without an accumulated covariance nothing is fed; the count carries on
    Candidates(ch, resid, 8, 42.0f);
    for (int i = 0; i < 8; ++i) {
        ch[i].los[0] = cos(el[i]) * cos(az[i]);
        ch[i].los[1] = cos(el[i]) * sin(az[i]);
        ch[i].los[2] = -sin(el[i]);
        ch[i].weight = 1.0f;
        ch[i].trackTime = 60000;
    }
    // Set back to zero so that the count compared below comes from the second run. The info record
    // is deliberately not cleared, because its update counter has to go on from 1 to 2.
    st.numSvUsed = 0;
    NL_GNSS_Proc_PR(ch, &st, &f, sv, list, x, nullptr, 1, &info);
    EXPECT_EQ(info.updates, 2u);
    EXPECT_EQ(info.used, st.numSvUsed);
    NL_Context_Clear(2);
}

TEST(MeasurementProcessing, GlonassPhaseBiasAndStatusCode) {
    // the carrier table: 1602 MHz + n x 0.5625 MHz, n = -7..+6, and c / f
    EXPECT_DOUBLE_EQ(NL_L1GLO[0], 1598.0625);
    EXPECT_DOUBLE_EQ(NL_L1GLO[7], 1602.0);
    EXPECT_DOUBLE_EQ(NL_L1GLO[13], 1605.375);
    for (int i = 0; i < 14; ++i) EXPECT_NEAR(NL_L1LGTHGLO[i] * NL_L1GLO[i] * 1e6, 299792458.0, 1e-3) << i;
    double out = 0.0;
    EXPECT_EQ(NL_Remove_GLONASS_DeltaCarrierPhaseBias(72, 18200.0, &out), 5);
    // the phase bias of carrier f (MHz) at the reference value 18200
    auto bias = [](double f) {
        const double c = 299792458.0;
        // The factors f x 1e6 cancel, leaving c times a time, that is metres. At 1602 MHz two
        // terms of about 303.9 nearly cancel to about -0.03, so the full digits of the constants
        // matter.
        return c / (f * 1e6) * (((f - 1575.05) * 11.275 / c - (1.0 - 1575.42 / f) * 6.109481915927972e-5) * f * 1e6);
    };
    EXPECT_NEAR(out, bias(1602.0), 1e-9);
    EXPECT_EQ(NL_Remove_GLONASS_DeltaCarrierPhaseBias(65, 18300.0, &out), 5);
    // Away from the reference value a linear term is added: 100 x -1.2e-4 = -0.012. Satellite 65
    // takes the first entry of the carrier table, while satellite 72 above takes the 1602 MHz
    // entry.
    EXPECT_NEAR(out, 100.0 * -1.2e-4 + bias(1598.0625), 1e-9);
    EXPECT_EQ(NL_Remove_GLONASS_DeltaCarrierPhaseBias(90, 18200.0, &out), 4);
    NL_IF_GNSS_TP_Scale_Set(2, 1);
    int32_t a = 0, b = 0;
    NL_IF_GNSS_TP_Scale_Get(&a, &b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    // Zeros are not stored as a scale; reading back gives 1 and 10 instead.
    NL_IF_GNSS_TP_Scale_Set(0, 0);
    NL_IF_GNSS_TP_Scale_Get(&a, &b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 10);
}

TEST(Setters, BoundsAreInclusiveAndRefusalsKeepTheValue) {
    NL_DataInit();
    NL_SetROMDefaultControl(NL_GetControlBlock());
    EXPECT_EQ(NL_SetNavPowerMask_NL3(0), 4);
    EXPECT_EQ(NL_SetNavPowerMask_NL3(55), 4);
    EXPECT_EQ(NL_SetNavPowerMask_NL3(54), 5);
    EXPECT_EQ(NL_GetControlBlock()->navPowerMask, 54);
    EXPECT_EQ(NL_SetNavElevMask_NL3(901), 4);
    EXPECT_EQ(NL_SetNavElevMask_NL3(-1), 4);
    EXPECT_EQ(NL_SetNavElevMask_NL3(900), 5);
    EXPECT_EQ(NL_SetMaxSpeed_NL3(0.5f), 4);
    EXPECT_EQ(NL_SetMaxSpeed_NL3(5000.0f), 5);
    EXPECT_EQ(NL_SetCommandedNavMode_NL3(2), 4);
    EXPECT_EQ(NL_SetMaxAltitude_NL3(499.0f), 4);
    EXPECT_EQ(NL_SetMinAltitude_NL3(0.0f), 5);
    EXPECT_EQ(NL_SetMinAltitude_NL3(0.5f), 4);
    // The two mode setters differ from the numeric ones: they accept an oversized value and store
    // a smaller one, 3 for 7 here and 1 for 3 below.
    EXPECT_EQ(NL_SetHeadingSmoothMode(7), 5);
    EXPECT_EQ(NL_GetHeadingSmoothMode(), 3);
    EXPECT_EQ(NL_SetVelocityFilteringMode(3), 5);
    EXPECT_EQ(NL_GetVelocityFilteringMode(), 1);
}

TEST(Getters, RefuseBeforeInitialisation) {
    // This resets the data without running the start-up sequence, so the getters have no valid
    // state to read.
    NL_DataInit();
    double pos[3] = {1, 2, 3};
    EXPECT_EQ(NL_GetNavECEFPosition_NL3(pos), 0);
    // A refused read must leave the caller's buffer as it was. The answer for a refusal also
    // varies by getter: 0, -1 or 4.
    EXPECT_EQ(pos[0], 1.0);
    EXPECT_EQ(NL_GetNAVFixAge(), -1);
    EXPECT_EQ(NL_GetDegradedMode(), 4);
}

TEST(Getters, ZeroFlagsWordReadsTheLastState) {
    uint8_t rec[88] = {};
    OpenWith(rec);
    // The flags word of the working state picks the source: at 0 the getters read the last state,
    // so a caller does not see a working state that is not marked valid.
    NL_GetWorkingNavState()->flags = 0;
    NL_GetWorkingNavState()->clockBias = 1.0;
    NL_GetLastNavState()->clockBias = 2.0;
    double b = 0;
    ASSERT_EQ(NL_GetNAVClockBias_NL3(&b), 5);
    EXPECT_EQ(b, 2.0);
    NL_GetWorkingNavState()->flags = 1;
    ASSERT_EQ(NL_GetNAVClockBias_NL3(&b), 5);
    EXPECT_EQ(b, 1.0);
}

TEST(Getters, KalmanModeReadsAsNoFixBeyondTheDrTimeout) {
    uint8_t rec[88] = {};
    OpenWith(rec);
    NL_NavState_t *st = NL_GetWorkingNavState();
    // A nonzero flags word is needed first, otherwise the getters would read the last state and
    // ignore the values set here.
    st->flags = 1;
    st->posMode = 5;
    st->navMode = 5;
    st->timeWithoutFix = 0.0f;
    EXPECT_EQ(NL_GetPosMode(), 5);
    st->timeWithoutFix = 3.0f;
    EXPECT_EQ(NL_GetPosMode(), 6);
    int32_t mode = -1;
    ASSERT_EQ(NL_GetCurrentNAVMode_NL3(&mode), 5);
    EXPECT_EQ(mode, 0);
    // Raising the timeout to 10 s makes the same 3 s without a fix acceptable again. The stored
    // mode stayed at 5 throughout; the timeout affects what the getter reports.
    ASSERT_EQ(NL_SetDeadReckonTimeout_NL3(10), 5);
    EXPECT_EQ(NL_GetPosMode(), 5);
}

TEST(QualityFigures, NinetyFivePercent) {
    NL_DataInit();
    NL_GetWorkingNavState()->horizUnc = 10.0f;
    // A two-dimensional Gaussian holds 95 % within sqrt(-2 ln 0.05), about 2.45 sigma, so 10 m
    // becomes 24.5 m. The pass test below is strict: a limit equal to the figure fails.
    EXPECT_FLOAT_EQ(NL_QoS_Get_QoS_Horizontal_95(), 24.5f);
    EXPECT_EQ(NL_QoS_Does_QoS_Pass_Horizontal_95(24.5f), 0);
    EXPECT_EQ(NL_QoS_Does_QoS_Pass_Horizontal_95(24.6f), 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Least-squares steps: altitude row, aiding decision, state update,
// corrections, coarse-time misclosure and the velocity outlier rules

namespace library_test {

// Packs the upper triangle column by column, element (i, j) with i <= j at j(j + 1) / 2 + i. The
// buffer needs n(n + 1) / 2 floats: 10 for n = 4 and 15 for n = 5.
void Diagonal(float *packed, int n, float v) {
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) packed[j * (j + 1) / 2 + i] = i == j ? v : 0.0f;
}

} // namespace library_test

namespace {

TEST(LsqSteps, AltitudeRowNeverPullsBelowMinusTwentyMetres) {
    // down axis +z: the altitude row is (0, 0, -1, 0); pass 1 adds it to the
    // sums already built, weight 25 / altitude uncertainty
    const double down[3] = {0.0, 0.0, 1.0};
    // A seed altitude below -20 m is raised to -20 before use. For -100 the right-hand side
    // becomes -(-20 - 0) = 20; for 50 with the current altitude at 10 it is -(50 - 10) = -40.
    struct Case {
        float seedAlt;
        double alt;
        double target;
    } cases[] = {{-100.0f, 0.0, -20.0}, {-20.0f, 0.0, -20.0}, {50.0f, 10.0, 50.0}};
    for (const Case &c : cases) {
        NL_AidInfo_t seed{};
        seed.alt = c.seedAlt;
        seed.altUnc = 25.0f; // weight 1
        float n[10], inv[10];
        library_test::Diagonal(n, 4, 1.0f);
        double b[4] = {0.5, 0.0, 0.0, 0.0}, row[4];
        int32_t status = 0;
        EXPECT_EQ(NL_Get_Los_Misclosure_InvertedDesignMatrix(down, &seed, nullptr, nullptr, 0, n, inv, b, row, 1, c.alt,
                                                             &status, 1),
                  0);
        EXPECT_EQ(status, 0);
        EXPECT_DOUBLE_EQ(b[0], 0.5) << "the earlier sums stay";
        EXPECT_DOUBLE_EQ(b[2], -(c.target - c.alt)) << c.seedAlt;
        // Index 5 is the down axis on the diagonal: 1 already there plus weight 1 gives 2, and its
        // inverse is 0.5.
        EXPECT_FLOAT_EQ(n[5], 2.0f);
        EXPECT_FLOAT_EQ(inv[5], 0.5f);
    }
    // pass 2 builds the matrix only; a singular matrix sets 0x0008
    NL_AidInfo_t seed{};
    float n[10], inv[10];
    double b[4] = {}, row[4];
    int32_t status = 0;
    // With no measurements and no altitude row nothing enters the matrix, so it cannot be
    // inverted. The bit is both returned and left in the status word.
    EXPECT_EQ(NL_Get_Los_Misclosure_InvertedDesignMatrix(down, &seed, nullptr, nullptr, 0, n, inv, b, row, 0, 0.0, &status, 2),
              0x0008);
    EXPECT_EQ(status, 0x0008);
}

TEST(LsqSteps, AltitudeAidingDecision) {
    NL_Control_t ctl{};
    struct Case {
        int32_t flagIn, pass;
        float altUnc;
        int32_t type, count, altMode;
        double vertVar;
        int32_t flag;
    } cases[] = {
        {0, 0, 100.0f, 6, 3, 0, 0.0, 1},      // fewer than four measurements
        {0, 0, 100.0f, 6, 5, 0, 0.0, 0},
        {0, 0, 100.0f, 6, 5, 1, 0.0, 1},      // altitude mode 1
        {0, 0, 100.0f, 8, 3, 0, 0.0, 0},      // seed type 8
        {0, 0, 0.0f, 6, 3, 0, 0.0, 0},        // no altitude uncertainty
        {2, 0, 100.0f, 6, 5, 0, 0.0, 2},      // 2 stays
        {0, 1, 100.0f, 6, 5, 0, 30000.0, 1},  // vertical variance above 22500
        {0, 1, 100.0f, 6, 5, 0, 20000.0, 0},
        {0, 1, 40000.0f, 6, 5, 0, 30000.0, 0}, // below the seed's own uncertainty
        {0, 1, 100.0f, 6, 3, 0, 30000.0, 0},  // pass 1 needs four
    };
    for (const Case &c : cases) {
        NL_AidInfo_t seed{};
        seed.altUnc = c.altUnc;
        seed.type = c.type;
        ctl.altMode = c.altMode;
        // The flag is both input and output: a decision already at 2 has to survive the call, so
        // each row supplies its starting value.
        int32_t flag = c.flagIn;
        NL_Get_AltAid_Flag(&seed, c.count, &ctl, c.vertVar, &flag, c.pass, 345600.0, 0.0, 0.0, 4);
        EXPECT_EQ(flag, c.flag) << c.pass << " " << c.altUnc << " " << c.type << " " << c.count << " " << c.vertVar;
    }
}

TEST(LsqSteps, StateUpdateMovesTheTimeByTheClockCorrection) {
    struct Case {
        double tow, clockCorrS, tow1;
        int16_t week, week1;
    } cases[] = {{1000.0, 0.5, 999.5, 2000, 2000},
                 {604799.9, -0.2, 0.1, 2000, 2001},
                 {0.05, 0.1, 604799.95, 2000, 1999}};
    for (const Case &c : cases) {
        double pos[3] = {1.0, 2.0, 3.0}, clock = 10.0, tow = c.tow;
        int16_t week = c.week;
        // The clock correction is in metres, so the seconds in the table are scaled by the speed
        // of light. The time moves the opposite way: 604799.9 + 0.2 passes 604800 and becomes 0.1
        // of the next week, and 0.05 - 0.1 falls back into the week before.
        const double corr[4] = {1.0, -2.0, 0.5, c.clockCorrS * 299792458.0};
        NL_Update_LSQ_State_And_GPSTime(pos, &clock, corr, &tow, &week);
        EXPECT_DOUBLE_EQ(pos[0], 2.0);
        EXPECT_DOUBLE_EQ(pos[1], 0.0);
        EXPECT_DOUBLE_EQ(pos[2], 3.5);
        EXPECT_DOUBLE_EQ(clock, 10.0 + corr[3]);
        EXPECT_NEAR(tow, c.tow1, 1e-6);
        EXPECT_EQ(week, c.week1);
    }
}

TEST(LsqSteps, PackedProductsAndSums) {
    float p4[10], p5[15];
    library_test::Diagonal(p4, 4, 2.0f);
    library_test::Diagonal(p5, 5, 3.0f);
    // One off-diagonal element is stored once but acts on both sides: row 0 gives 2 x 1 + 1 x 2 =
    // 4 and row 1 gives 1 x 1 + 2 x 2 = 5.
    p4[1] = 1.0f; // (0, 1)
    const double b4[4] = {1.0, 2.0, 3.0, 4.0}, b5[5] = {1.0, 2.0, 3.0, 4.0, 5.0};
    double c4[4], c5[5];
    NL_Compute_LSQCorrections_4by4(p4, b4, c4);
    EXPECT_DOUBLE_EQ(c4[0], 2.0 + 2.0);
    EXPECT_DOUBLE_EQ(c4[1], 1.0 + 4.0);
    EXPECT_DOUBLE_EQ(c4[3], 8.0);
    NL_Compute_LSQCorrections_5by5(p5, b5, c5);
    EXPECT_DOUBLE_EQ(c5[4], 15.0);
    const float bf[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    float cf[4];
    NL_Compute_Rcvr_Corrections(p4, bf, cf);
    EXPECT_FLOAT_EQ(cf[1], 5.0f);
    double q = 0.0;
    NL_Compute_Norm_Res(b4, p4, &q);
    // The quadratic form is 2 x (1 + 4 + 9 + 16) = 60 from the diagonal plus the (0, 1) element
    // counted twice, 4, together 64.
    EXPECT_DOUBLE_EQ(q, 2.0 * 30.0 + 2.0 * 1.0 * 2.0);
    float acc[10] = {};
    const double row[4] = {1.0, -1.0, 2.0, 1.0};
    NL_Accum_Design_Matrix(acc, row, 0.5, 4);
    // The second call stops at three states, so position elements are added twice and clock
    // elements once: index 5 is 2 x 0.5 x 4 = 4, index 9 is 0.5.
    NL_Accum_Design_Matrix(acc, row, 0.5, 3); // no clock column
    EXPECT_FLOAT_EQ(acc[0], 1.0f);
    EXPECT_FLOAT_EQ(acc[1], -1.0f);
    EXPECT_FLOAT_EQ(acc[5], 4.0f);
    EXPECT_FLOAT_EQ(acc[9], 0.5f);
    EXPECT_FLOAT_EQ(acc[6], 0.5f); // (0, 3) only once
    // the weight table: 1/56^2 at 10 dB-Hz and below, 1/6.5^2 at 40 and above
    EXPECT_DOUBLE_EQ(wtable[0], 1.0 / 3136.0);
    EXPECT_FLOAT_EQ(NL_Get_PR_RMS_Error(5), 56.0f);
    EXPECT_FLOAT_EQ(NL_Get_PR_RMS_Error(45), 6.5f);
}

TEST(LsqSteps, CoarseTimeSatellitesAtTheTransmissionTime) {
    zdr_svState_t sv[2] = {};
    NL_NavChan_t ch[2] = {};
    for (int i = 0; i < 2; ++i) {
        sv[i].svId = ch[i].svId = static_cast<uint8_t>(i + 5);
        sv[i].time = 1000.0;
        sv[i].pos[0] = 2.0e7;
        sv[i].vel[1] = 3000.0;
        sv[i].clockDrift = 1e-9f;
    }
    // A pseudorange of 0.07 s of light travel moves the evaluation time back from 1010 to 1009.93.
    // That is 9.93 s after the stored state, or 29790 m at 3000 m/s.
    ch[0].pseudorange = 0.07 * 299792458.0;
    const int16_t list[2] = {0, 1};
    NL_SatPVT_t a[2] = {}, b[2] = {};
    NL_Get_SatPVT_Lannelongue(2000, 1010.0, 2, list, a, sv, ch);
    NL_Get_SatPVT(2000, 1010.0 - 0.07, 1, list, b, sv, ch);
    EXPECT_NEAR(a[0].pos[1], b[0].pos[1], 1e-6);
    EXPECT_NEAR(a[0].pos[1], 3000.0 * 9.93, 1e-6);
    EXPECT_NEAR(a[1].pos[1], 3000.0 * 10.0, 1e-6) << "no pseudorange, no travel time";
}

TEST(LsqSteps, CoarseTimeFractionsAcrossTheMillisecondAreUnwrapped) {
    // predicted transmission fractions 0 (zero range and time): the arrival
    // fractions are the misclosures; 0.95 and 0.05 straddle the boundary
    struct Case {
        double arrival[5];
        double misc[5];
    } cases[] = {
        {{0.95e-3, 0.05e-3, 0.96e-3, 0.97e-3, 0.04e-3}, {0.95, 1.05, 0.96, 0.97, 1.04}},
        {{0.30e-3, 0.35e-3, 0.32e-3, 0.31e-3, 0.33e-3}, {0.30, 0.35, 0.32, 0.31, 0.33}},
    };
    NL_NavChan_t ch[5] = {};
    NL_SatPVT_t sat[5] = {};
    const double los[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6, 0.8, 0}, {0, 0.6, 0.8}};
    const double rate[5] = {100.0, -200.0, 300.0, 50.0, -75.0};
    for (int k = 0; k < 5; ++k)
        for (int a = 0; a < 3; ++a) ch[k].los[a] = los[k][a];
    const int16_t list[5] = {0, 1, 2, 3, 4};
    for (const Case &c : cases) {
        float n[15], inv[15];
        double b[5], misc[5];
        int32_t status = 0;
        NL_Get_Misclosure_InvertedDesignMatrix_Lannelongue(ch, 0.0, c.arrival, sat, list, 5, rate, n, inv, b, misc, &status);
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(misc[k], c.misc[k] * 299792.458, 1e-3) << k;
        double row[5];
        NL_Get_DesignMatrix_Vector_Lannelongue(row, &ch[1], rate, 1);
        EXPECT_EQ(row[1], 1.0);
        // Column 3 holds the range rate with its sign reversed, -(-200), and column 4 the unit
        // clock term.
        EXPECT_EQ(row[3], 200.0);
        EXPECT_EQ(row[4], 1.0);
    }
}

TEST(VelocitySteps, LargestResidualAndZeroVerticalAid) {
    struct Case {
        double r[3], sigma[3];
        int32_t index;
    } cases[] = {
        {{6.0, 1.0, -2.0}, {1.0, 1.0, 1.0}, 0},
        {{6.0, -9.0, 2.0}, {1.0, 1.0, 1.0}, 1},  // the largest ratio
        {{0.8, 0.0, 0.0}, {0.1, 1.0, 1.0}, -1}, // ratio 8 but under 1 m/s
        {{4.9, 0.0, 0.0}, {1.0, 1.0, 1.0}, -1}, // ratio under 5
    };
    NL_NavChan_t ch[3] = {};
    const int16_t list[3] = {0, 1, 2};
    for (const Case &c : cases) {
        for (int k = 0; k < 3; ++k) ch[k].drResidual = c.r[k];
        // Starts at a value that is no valid answer, so the -1 rows prove that the index is
        // written even when nothing is picked out.
        int32_t index = 7;
        double largest = -1.0;
        EXPECT_EQ(NL_Calc_Largest_Residual(ch, list, c.sigma, 5.0, &index, &largest, 3), c.index);
        EXPECT_EQ(index, c.index);
    }
    float strong[10], weak[10];
    library_test::Diagonal(strong, 4, 1.0f);  // sqrt(trace of the inverse) 2
    library_test::Diagonal(weak, 4, 0.03f);   // about 11.5
    int32_t flag = -1;
    NL_Check_Zero_Aiding(strong, &flag);
    EXPECT_EQ(flag, 0);
    NL_Check_Zero_Aiding(weak, &flag);
    EXPECT_EQ(flag, 1);
    // the residual is stored in the channel in both precisions
    NL_NavChan_t c{};
    const double row[4] = {-1.0, 0.0, 0.0, 1.0}, x[4] = {2.0, 0.0, 0.0, 3.0};
    // The residual is the observation less the prediction: 5 - (-1 x 2 + 1 x 3) = 4.
    EXPECT_DOUBLE_EQ(NL_Compute_DRResidual(&c, row, 5.0, x), 4.0);
    EXPECT_EQ(c.drResidual, 4.0);
    EXPECT_EQ(c.drResidualF, 4.0f);
}

} // namespace
