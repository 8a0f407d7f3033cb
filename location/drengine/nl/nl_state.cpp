/* Library records, opening and initialisation, aiding altitude store and
 * the last validated fix. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/a6dof/a6dof_iface.h"

namespace {

// These records are static, and the getters below return raw pointers into them. A caller
// therefore edits the one shared copy, and no lock is taken here.
NL_NavInternals_t nl_navInternals;
NL_Control_t nl_controlBlock;
NL_FilterInternals_t nl_filterInternals;
NL_NavState_t nl_navStates[2];
// NL_DataInit points these back at elements 0 and 1. Fetch them through the getters instead of
// assuming which element is the working one.
NL_NavState_t *nl_workingNavState = &nl_navStates[0];
NL_NavState_t *nl_lastNavState = &nl_navStates[1];
zdr_svState_t nl_svStates[NL_MAX_CHAN];
NL_NavChan_t nl_navChan[NL_MAX_CHAN];
NL_LastNavChan_t nl_lastNavChan[NL_MAX_CHAN];
uint8_t nl_svEditList[64];
zdr_dgpsCorr_t nl_dgpsSlots[NL_MAX_CHAN];
NL_AuxMeasInfo_t nl_auxMeasInfo[NL_MAX_CHAN];
int g_auxMeasPresent = 0;
NL_LastValidatedFix_t nl_lastValidatedFix;
NL_SysTime_t NLsysTime;
uint8_t g_csFlag = 0;
int32_t g_debugPosLog = 0;

// NAVSetInitData reads body as three position doubles at bytes 0 to 23, an int32 clock value at
// 24, a uint32 time of week at 28 and a uint16 week at 32.
struct NavInitData {
    int32_t src[3]; /* time, clock, position source words */
    uint8_t body[40];
} nl_navInitData;
// NL_DataInit does not clear this or nl_navInitData, so both can be filled before Nav_Open and are
// still there when NL_Init needs them.
uint8_t nl_auxInitInfo[36];
int g_auxPresent = 0;

// source decides which later altitude may replace this one. updateTime moves whenever the variance
// is aged, while setTime moves only when an altitude is stored or blended in, so the reported age
// survives reads. The variance ceiling of 22500 is 150 m squared.
struct AidingAltitude {
    uint32_t source;
    float altitude;
    float updateTime;
    float variance;
    float setTime;
} nl_aidingAltitude = {0, 0.0f, 0.0f, 22500.0f, 0.0f};

// Bit n-1 stands for PRN n, so PRN 1 is bit 0 and PRN 32 is bit 31.
uint32_t g_prnEditedMask = 0;

struct RefPoint {
    double lat, lon;
    float alt, var, radius;
};
// lat and lon use the same unit as the arguments of NL_UseRefAltAidingMode. A variance of 100
// means 10 m one sigma, and radius is compared directly with the computed distance.
const RefPoint altRefPoints[4] = {
    {0.649272797, 2.217847476, 75.0f, 100.0f, 3000.0f},
    {0.831088103, -2.135402657, 22.0f, 100.0f, 300.0f},
    {0.654603678, 2.217313161, 70.0f, 100.0f, 3000.0f},
    {0.711298325, -1.2915338, -22.0f, 100.0f, 300.0f},
};

void NullPrint(const char *, ...) {}

// The memcpy allows reads from any byte offset without alignment or aliasing trouble. No bytes are
// swapped, so the host must be little-endian.
template <typename T> T LoadLE(const uint8_t *p) {
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

} // namespace

extern "C" {

// Starts as a function that does nothing, so a message printed before Nav_Open installs log_print
// is dropped instead of calling through a null pointer.
NL_PrintFn NL_Print = NullPrint;

void NL_SetDebugPosLog(int32_t enable) { g_debugPosLog = enable ? 1 : 0; }
int32_t NL_GetDebugPosLog(void) { return g_debugPosLog; }

void NL_SetNavError(int32_t kind, const char *message) {
    static const char *const kKind[4] = {"Notice", "Warning", "Error", "Fatal Error"};
    // An unknown kind is reported as "Error", which also keeps the table index in range.
    if (kind < 0 || kind > 3) kind = 2;
    NL_Print("Nav Library %s %s\n", kKind[kind], message);
}

NL_NavInternals_t *NL_GetNavInternals(void) { return &nl_navInternals; }
void NL_ClearNLInternals(void) { memset(&nl_navInternals, 0, sizeof(nl_navInternals)); }
NL_Control_t *NL_GetControlBlock(void) { return &nl_controlBlock; }
NL_FilterInternals_t *NL_GetFilterInternals(void) { return &nl_filterInternals; }
NL_NavState_t *NL_GetWorkingNavState(void) { return nl_workingNavState; }
NL_NavState_t *NL_GetLastNavState(void) { return nl_lastNavState; }
NL_NavChan_t *NL_GetNavChan(void) { return nl_navChan; }
// Copies the whole array, so src must hold NL_MAX_CHAN entries.
void NL_SetNavChan(const NL_NavChan_t *src) { memcpy(nl_navChan, src, sizeof(nl_navChan)); }
void NL_ClearNavChan(void) { memset(nl_navChan, 0, sizeof(nl_navChan)); }
NL_LastNavChan_t *NL_GetLastNavChan(void) { return nl_lastNavChan; }
void NL_ClearLastNavChan(void) { memset(nl_lastNavChan, 0, sizeof(nl_lastNavChan)); }
zdr_svState_t *NL_GetSVStates(void) { return nl_svStates; }
void NL_ClearSVState(void) { memset(nl_svStates, 0, sizeof(nl_svStates)); }
NL_AuxMeasInfo_t *NL_GetAuxMeasInfo(void) { return nl_auxMeasInfo; }
void NL_SetAuxMeasInfoData(int32_t index, const NL_AuxMeasInfo_t *src) {
    if (index < 0 || index >= NL_MAX_CHAN || !src) return;
    memcpy(&nl_auxMeasInfo[index], src, sizeof(NL_AuxMeasInfo_t));
    // One stored entry is enough to raise the flag. It stays up until NL_ClearAuxMeasInfo,
    // whichever channels were filled.
    g_auxMeasPresent = 1;
}
int32_t NL_AuxMeasInfoPresent(void) { return g_auxMeasPresent; }
void NL_ClearAuxMeasInfo(void) {
    memset(nl_auxMeasInfo, 0, sizeof(nl_auxMeasInfo));
    g_auxMeasPresent = 0;
}
int32_t NL_IsNLInitialized(void) { return nl_navInternals.initialised ? 1 : 0; }

// Returns 5 on success. Before initialisation it returns 0 and leaves out untouched, so check the
// result before using the buffer.
int32_t NL_GetSVEditList(uint8_t out[64]) {
    if (!nl_navInternals.initialised) return 0;
    memcpy(out, nl_svEditList, sizeof(nl_svEditList));
    return 5;
}
uint8_t *NL_PickSVEditList(void) { return nl_svEditList; }

zdr_dgpsCorr_t *NL_GetDGPSMeasurementsPointer(int32_t channel) {
    if (channel < 0 || channel >= NL_MAX_CHAN) return nullptr;
    // This getter has a side effect: while the channel has no correction applied, its slot is
    // wiped first, so a caller does not pick up values left from an earlier correction.
    if (nl_navChan[channel].dgpsCorr == 0) memset(&nl_dgpsSlots[channel], 0, sizeof(zdr_dgpsCorr_t));
    return &nl_dgpsSlots[channel];
}

// Takes a snapshot of the software time together with the millisecond counter. NL_GetSysTimePtr
// refreshes it on each call, and NL_GetSysTimePtrNoUpdate returns the previous snapshot from the
// same storage.
void NL_FillSysTime(void) {
    const bep_swTime_t *t = bep_GetSWTimePtr();
    NLsysTime.week = t->week;
    NLsysTime.status = t->status;
    NLsysTime.tow = t->tow;
    NLsysTime.uncertainty = t->uncertainty;
    NLsysTime.msCount = RTC_GetCurrentTime();
}
NL_SysTime_t *NL_GetSysTimePtr(void) {
    NL_FillSysTime();
    return &NLsysTime;
}
NL_SysTime_t *NL_GetSysTimePtrNoUpdate(void) { return &NLsysTime; }

/* ---- last validated fix ---- */
NL_LastValidatedFix_t *NL_GetLastValidatedFix(void) { return &nl_lastValidatedFix; }
void NL_ClearLastValidatedFix(void) {
    memset(&nl_lastValidatedFix, 0, sizeof(nl_lastValidatedFix));
    // A cleared fix carries huge variances as well as valid = 0. They are the squares of the ROM
    // default uncertainties, 1e7 m horizontal and 3000 m vertical.
    nl_lastValidatedFix.hVar = 1.0e14f;
    nl_lastValidatedFix.vVar = 9.0e6f;
}
// Only a validated state with at least five satellites replaces the stored fix. Any other state
// just ages the old one, which expires after 600 s.
void NL_SaveLastValidatedFix(const NL_NavState_t *st) {
    if (st->validated && st->numSvUsed >= 5) {
        nl_lastValidatedFix.valid = 1;
        nl_lastValidatedFix.tow = static_cast<float>(st->tow);
        nl_lastValidatedFix.lat = st->lla[0];
        nl_lastValidatedFix.lon = st->lla[1];
        // The floor of 100 is 10 m squared: a horizUnc of 4 m gives 16 and is stored as 100, so
        // the saved fix never claims to be better than 10 m.
        nl_lastValidatedFix.hVar = fmaxf(st->horizUnc * st->horizUnc, 100.0f);
        nl_lastValidatedFix.alt = static_cast<float>(st->lla[2]);
        nl_lastValidatedFix.vVar = fmaxf(st->vertUnc * st->vertUnc, 100.0f);
    } else if (nl_lastValidatedFix.valid) {
        double d = st->tow - nl_lastValidatedFix.tow;
        // Carries the age across the week rollover: a fix at 604700 seen at 100 gives -604600,
        // which becomes 200 s.
        if (d < 0.0) d += NL_WEEK_S;
        if (d >= 600.0) nl_lastValidatedFix.valid = 0;
    }
}

/* ---- state geodesy helpers ---- */
void NL_StateFromEcef(NL_NavState_t *st) {
    // Treats ecef as the master and rebuilds lla and rot from it. Call this after changing ecef,
    // or NL_StateFromLla after changing lla, or the three fields disagree. The smoothed copies are
    // not touched.
    LU_Geo_ConvertECEFToLTP(st->ecef, &st->lla[0], &st->lla[1], &st->lla[2]);
    LU_Geo_E2NDCM(st->lla[0], st->lla[1], st->rot);
}
void NL_StateFromLla(NL_NavState_t *st) {
    LU_Geo_ConvertLTPToECEF(st->lla[0], st->lla[1], st->lla[2], st->ecef);
    LU_Geo_E2NDCM(st->lla[0], st->lla[1], st->rot);
}

/* ---- aiding altitude ---- */
void NL_ClearAidingAltitude(void) { nl_aidingAltitude = {0, 0.0f, 0.0f, 22500.0f, 0.0f}; }

// Replaces the stored altitude without any ranking check; NL_SetAidingAltitude makes that
// decision. The variance is capped, so an input of 1e6 is stored as 22500.
static void TakeAltitude(float altitude, float variance, float tow, uint32_t source) {
    nl_aidingAltitude.altitude = altitude;
    nl_aidingAltitude.updateTime = tow;
    nl_aidingAltitude.setTime = tow;
    nl_aidingAltitude.variance = fminf(variance, 22500.0f);
    nl_aidingAltitude.source = source;
}

// Sources 0 to 2 replace an equal or lower source, and source 3 replaces those and blends with
// itself. Sources 4 and 6 always win, after which only 4, 6 or a clear can change the record.
// Source 5 is accepted only over nothing or over a worse source 1.
void NL_SetAidingAltitude(float altitude, float variance, float tow, uint32_t source) {
    const uint32_t cur = nl_aidingAltitude.source;
    switch (source) {
    case 0:
        if (cur == 0) TakeAltitude(altitude, variance, tow, 0);
        break;
    case 1:
        if (cur <= 1) TakeAltitude(altitude, variance, tow, 1);
        break;
    case 2:
        if (cur <= 2) TakeAltitude(altitude, variance, tow, 2);
        break;
    case 3:
        if (cur <= 2) {
            TakeAltitude(altitude, variance, tow, 3);
        } else if (cur == 3) {
            // The stored variance grows by 1 square metre per second since its last update, with
            // the week rollover undone first.
            float dt = tow - nl_aidingAltitude.updateTime;
            if (dt < 0.0f) dt += 604800.0f;
            dt = fminf(fmaxf(dt, 0.0f), 604800.0f);
            const float v = nl_aidingAltitude.variance + dt;
            // An estimate that has aged past the ceiling is worth nothing in a blend, so the new
            // altitude replaces it outright.
            if (v > 22500.0f) {
                TakeAltitude(altitude, variance, tow, 3);
            } else {
                // One-dimensional Kalman update. With a stored variance of 400 aged by 100 s, v is
                // 500; a new variance of 500 gives k = 0.5, so the altitude moves halfway and the
                // variance falls to 250.
                const float k = v / (v + variance);
                nl_aidingAltitude.altitude += k * (altitude - nl_aidingAltitude.altitude);
                nl_aidingAltitude.variance = v * (1.0f - k);
                nl_aidingAltitude.updateTime = tow;
                nl_aidingAltitude.setTime = tow;
            }
        }
        break;
    case 4:
        TakeAltitude(altitude, variance, tow, 4);
        break;
    case 5:
        // Over a source 1 altitude, the newcomer must have the smaller variance and lie within 100
        // m of it. Otherwise the stored value stays.
        if (cur == 0) {
            TakeAltitude(altitude, variance, tow, 5);
        } else if (cur == 1 && nl_aidingAltitude.variance > variance &&
                   fabsf(nl_aidingAltitude.altitude - altitude) < 100.0f) {
            TakeAltitude(altitude, variance, tow, 5);
        }
        break;
    case 6:
        TakeAltitude(altitude, variance, tow, 6);
        break;
    default:
        break;
    }
}

// Reading also ages the record: the variance grows by the seconds elapsed and updateTime moves to
// tow. Both output pointers may be null. With source 0 nothing is aged and the stored values are
// returned as they are.
float NL_GetAidingAltitude(float tow, float *variance, float *age) {
    if (nl_aidingAltitude.source != 0 && nl_aidingAltitude.updateTime >= 0.0f) {
        float dt = tow - nl_aidingAltitude.updateTime;
        // A step back of less than a second counts as jitter and ages nothing. A larger one is
        // read as a week rollover: 5 s back becomes 604795 s, which drives the variance to its
        // ceiling.
        if (dt > -1.0f && dt < 0.0f) dt = 0.0f;
        else if (dt <= -1.0f) dt += 604800.0f;
        dt = fminf(fmaxf(dt, 0.0f), 604800.0f);
        nl_aidingAltitude.variance = fminf(nl_aidingAltitude.variance + dt, 22500.0f);
        // Without this, the next read would add the same seconds again. A variance of 100 set at
        // 1000 and read at 1300 becomes 400, and a second read at 1300 leaves it at 400.
        nl_aidingAltitude.updateTime = tow;
    }
    if (variance) *variance = nl_aidingAltitude.variance;
    if (age) {
        // A negative setTime yields the longest possible age, one full week.
        float a = 604800.0f;
        if (nl_aidingAltitude.setTime >= 0.0f) {
            a = tow - nl_aidingAltitude.setTime;
            if (a < 0.0f) a += 604800.0f;
            a = fminf(fmaxf(a, 0.0f), 604800.0f);
        }
        *age = a;
    }
    return nl_aidingAltitude.altitude;
}

uint32_t NL_GetAidingAltSource(void) { return nl_aidingAltitude.source; }

// Returns 1 when a reference altitude applies at this position, and may store it as source 5 on
// the way. Sources 2, 4 and 6 are left alone and give 0.
int32_t NL_UseRefAltAidingMode(double tow, double lat, double lon) {
    const uint32_t cur = nl_aidingAltitude.source;
    if (cur == 5) return 1;
    if (cur == 0) {
        for (const RefPoint &r : altRefPoints) {
            // The first table entry in range wins, so order matters if circles overlap.
            if (LU_Geo_GetGeoDistOnUTM(lat, lon, r.lat, r.lon) < r.radius) {
                NL_SetAidingAltitude(r.alt, r.var, static_cast<float>(tow), 5);
                return 1;
            }
        }
        return 0;
    }
    // A source 1 or 3 altitude better than 25 m one sigma (variance 625) is kept, and the table is
    // not searched.
    if ((cur == 1 || cur == 3) && nl_aidingAltitude.variance > 625.0f) {
        for (const RefPoint &r : altRefPoints) {
            if (LU_Geo_GetGeoDistOnUTM(lat, lon, r.lat, r.lon) < r.radius) {
                // Taken before the setter call, which may overwrite both values; the test below
                // needs the old ones.
                const float storedVar = nl_aidingAltitude.variance;
                const float storedAlt = nl_aidingAltitude.altitude;
                NL_SetAidingAltitude(r.alt, r.var, static_cast<float>(tow), 5);
                if (storedVar > 2500.0f || fabsf(r.alt - storedAlt) < 100.0f) return 1;
            }
        }
    }
    return 0;
}

void ClearSVMaskForPrnsEditedForMsError(void) { g_prnEditedMask = 0; }
uint32_t SetPrnEditedForMSerror(int32_t prn) {
    // The range check keeps the shift between 0 and 31. Another PRN leaves the mask unchanged, and
    // the mask is returned either way.
    if (prn >= 1 && prn <= 32) g_prnEditedMask |= 1u << (prn - 1);
    return g_prnEditedMask;
}
int32_t NL_WasPrnEditedForMSerror(int32_t prn) {
    if (prn < 1 || prn > 32) return 0;
    return (g_prnEditedMask >> (prn - 1)) & 1u;
}

// Returns the largest measurement time over all channels, or 0 when none has a positive one.
double NL_GetUserTime(const NL_NavChan_t *chan) {
    double t = 0.0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (chan[i].measTow > t) t = chan[i].measTow;
    return t;
}

void NL_InitSineOfElevationAzimuth(NL_NavChan_t *chan) {
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (chan[i].prInUse == 1) {
            // A sine of 1 places the satellite at the zenith, so channels in use start with the
            // highest possible elevation.
            chan[i].sinElev = 1.0;
            chan[i].azimuth = 0;
        }
}

// svStates is indexed by channel, in step with chan, not by satellite number.
uint8_t NL_CountNumEE_DGPS(const NL_NavChan_t *chan, const zdr_svState_t *svStates) {
    uint8_t n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (chan[i].prInUse && chan[i].dgpsCorr && svStates[i].extEph) ++n;
    return n;
}

// Copies from nl_navChan as it stands at the call, so it must run before that array is refilled
// for the next measurements.
void NL_FillLastChanData(void) {
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = nl_navChan[i];
        NL_LastNavChan_t &l = nl_lastNavChan[i];
        l.svId = c.svId;
        l.status = c.status;
        l.lockTime = static_cast<int16_t>(c.lockTime);
        l.dopplerValid = c.dopplerValid;
        l.phaseJump = c.phaseJump;
        l.doppler = c.doppler;
        l.pseudorange = c.pseudorange;
        l.carrier = c.carrier;
        // The two atmospheric terms are kept only as a sum and cannot be separated again from the
        // saved record.
        l.correction = c.ionoCorr + c.tropoCorr;
        l.cno = c.cno;
        l.measTow = c.measTow;
    }
}

/* ---- opening and initialisation ---- */
void NL_DataInit(void) {
    g_csFlag = 1;
    // Also drops the initialised flag, so NL_IsNLInitialized reports 0 until NL_Init raises it
    // again.
    memset(&nl_navInternals, 0, sizeof(nl_navInternals));
    memset(&nl_controlBlock, 0, sizeof(nl_controlBlock));
    memset(&nl_filterInternals, 0, sizeof(nl_filterInternals));
    memset(nl_navStates, 0, sizeof(nl_navStates));
    memset(nl_svStates, 0, sizeof(nl_svStates));
    memset(nl_navChan, 0, sizeof(nl_navChan));
    memset(nl_lastNavChan, 0, sizeof(nl_lastNavChan));
    memset(nl_svEditList, 0, sizeof(nl_svEditList));
    nl_workingNavState = &nl_navStates[0];
    nl_lastNavState = &nl_navStates[1];
    g_prnEditedMask = 0;
    NL_ClearMeasTimeInfo();
    nl_controlBlock.elevMask = 50;
}

void NL_DataClose(void) {
    if (g_csFlag == 1) g_csFlag = 0;
}

void NL_SetROMDefaultControl(NL_Control_t *c) {
    // Bit 7 is the one setting that survives a reset to defaults: modeBits of 0xF8 becomes 0x83.
    const uint32_t bit7 = c->modeBits & 0x80u;
    c->altMode = 0;
    c->altSource = 0;
    c->degradedMode = 4;
    // Unpacked the way NL_SetControl does it, the value 3 means track smoothing on and heading
    // smooth mode 1, with the other modes at 0.
    c->modeBits = 3u | bit7;
    c->altInput = 50.0f;
    c->degradedTimeout = 0;
    c->drTimeout = 0;
    c->elevMask = 50;
    c->dgpsMode = 0;
    c->staticNav = 1;
    c->commandedNavMode = 5;
    c->enable3SV = 1;
    c->navPowerMask = 8;
    c->bdsPowerMask = 15;
    c->geoPowerMask = 25;
    c->gloPowerMask = 8;
    c->maxAltitude = 60816.0f;
    c->minAltitude = -500.0f;
    c->maxSpeed = 1500.0f;
}

double NL_GetDefaultClockOffset(void) { return 96250.0; }
int16_t NL_GetDefaultWeekNumber(void) { return 1851; }

// Produces a complete state with no stored data: a nominal position with uncertainties so large
// that it carries no real weight.
void NL_SetNavStateROMDefault(NL_NavState_t *st) {
    memset(st, 0, sizeof(*st));
    st->week = NL_GetDefaultWeekNumber();
    // The WGS-84 equatorial radius on the x axis is latitude 0, longitude 0, altitude 0, so it
    // agrees with the lla that memset has just zeroed.
    st->ecef[0] = 6378137.0;
    st->ecef[1] = 0.0;
    st->ecef[2] = 0.0;
    if (LU_Geo_E2NDCM(0.0, 0.0, st->rot) != 5) NL_Print("NL: failed NL_SetNavStateROMDefault()");
    // Divides the offset by the GPS L1 carrier frequency to get a fractional drift: 96250 /
    // 1575.42e6 is about 6.11e-5.
    st->clockDrift = NL_GetDefaultClockOffset() / 1575.42e6;
    st->posMode = 6;
    st->totalUnc = 1e7f;
    st->vertUnc = 3000.0f;
    st->horizUnc = 1e7f;
    st->timeVar = 100.0f;
    st->driftVar = 5e13f;
    st->clockVar = 5e13f;
    st->northVar = 10000.0f;
    st->eastVar = 10000.0f;
    st->velUnc = 100.0f;
    // Each value is 1e7 divided by the square root of 2, so the two combine to 1e7.
    st->velSigma[0] = 7071068.0f;
    st->velSigma[1] = 7071068.0f;
    NL_Init_Dops(st->dops);
    st->internalQuality = -1;
}

int32_t NL_PlausibleStoredPosition(const double ecef[3]) {
    /* finite and between 100 km below the polar radius and 100 km above
     * the equatorial one (the altitude limits are -500 m and 60816 m) */
    const double r2 = ecef[0] * ecef[0] + ecef[1] * ecef[1] + ecef[2] * ecef[2];
    // Compares squared lengths, which avoids a square root. An all-zero position fails the lower
    // bound, and NaN or infinity fails isfinite.
    return isfinite(r2) && r2 >= 6256752.0 * 6256752.0 && r2 <= 6478137.0 * 6478137.0 ? 1 : 0;
}

// Only stores the raw record. It is decoded when Nav_Open(0) calls NAVSetInitData, so it has to be
// supplied before that.
void NAVSetInitDataStruct(const int32_t src[3], const uint8_t body[40]) {
    memcpy(nl_navInitData.src, src, sizeof(nl_navInitData.src));
    memcpy(nl_navInitData.body, body, sizeof(nl_navInitData.body));
}
void NAVGetInitDataStruct(int32_t src[3], uint8_t body[40]) {
    memcpy(src, nl_navInitData.src, sizeof(nl_navInitData.src));
    memcpy(body, nl_navInitData.body, sizeof(nl_navInitData.body));
}
void NL_SetAuxInitInfoData(const uint8_t aux[36]) {
    memcpy(nl_auxInitInfo, aux, sizeof(nl_auxInitInfo));
    // Once raised, the flag makes later NL_Init calls with a position type other than 0 and a
    // control block apply this record.
    g_auxPresent = 1;
}
int32_t NL_AuxInitInfoPresent(void) { return g_auxPresent; }
int32_t NL_GetAuxInitInfoData(uint8_t *aux) {
    // Returns 4 for a null buffer and 5 on success. Whether data was ever supplied is a separate
    // question for NL_AuxInitInfoPresent.
    if (!aux) return 4;
    memcpy(aux, nl_auxInitInfo, sizeof(nl_auxInitInfo));
    return 5;
}

int32_t NL_SetControl(const NL_Control_t *c) {
    /* Field by field through the parameter setters, in their order: a
     * refused value keeps what the block already holds (the ROM default). */
    NL_SetAltMode_NL3(c->altMode);
    NL_SetAltSource_NL3(c->altSource);
    /* whole metres; a value beyond the 32-bit range is clamped first */
    const float alt = c->altInput;
    // Converting an out-of-range float or NaN to an integer is undefined in C++. NaN becomes 0,
    // and 2147483520 is the largest float that fits in 32 bits. Other values are cut towards zero,
    // so 50.7 gives 50.
    const int32_t altWhole = !(alt == alt) ? 0
                             : alt >= 2147483520.0f ? 2147483520
                             : alt <= -2147483520.0f ? -2147483520
                                                     : static_cast<int32_t>(alt);
    NL_SetAltInput_NL3(altWhole);
    NL_SetDegradedMode_NL3(c->degradedMode);
    NL_SetDegradedTimeout_NL3(c->degradedTimeout);
    NL_SetDeadReckonTimeout_NL3(c->drTimeout);
    NL_SetTrackSmoothMode_NL3(static_cast<int32_t>(c->modeBits & 1u));
    NL_SetDGPSMode_NL3(c->dgpsMode);
    NL_SetNavElevMask_NL3(static_cast<int16_t>(c->elevMask));
    NL_SetStaticNavMode_NL3(c->staticNav ? 1 : 0);
    NL_SetEnable3SVLSQ_NL3(c->enable3SV);
    NL_SetCommandedNavMode_NL3(c->commandedNavMode);
    NL_SetNavPowerMask_NL3(c->navPowerMask);
    NL_SetNavBDSPowerMask_NL3(c->bdsPowerMask);
    NL_SetNavGeoPowerMask_NL3(c->geoPowerMask);
    NL_SetNavGloPowerMask_NL3(c->gloPowerMask);
    NL_SetMaxAltitude_NL3(c->maxAltitude);
    NL_SetMinAltitude_NL3(c->minAltitude);
    NL_SetMaxSpeed_NL3(c->maxSpeed);
    // modeBits packs several settings: bit 0 track smoothing, bits 1 and 2 heading smoothing, bits
    // 3 and 4 the DR measurement mode, bit 5 heading pinning and bit 6 velocity filtering.
    NL_SetDRMeasMode(static_cast<int32_t>((c->modeBits >> 3) & 3u));
    NL_SetHeadingSmoothMode(static_cast<int32_t>((c->modeBits >> 1) & 3u));
    NL_SetHeadingPinningMode(static_cast<int32_t>((c->modeBits >> 5) & 1u));
    const int32_t last = NL_SetVelocityFilteringMode(static_cast<int32_t>((c->modeBits >> 6) & 1u));
    // Only the last setter's result is checked and returned; 5 means it was accepted.
    if (last != 5) NL_Print("NL: failed NL_SetControl()");
    return last;
}

// These values match NL_SetROMDefaultControl one for one. Change both together, or the defaults
// will depend on which path NL_Init takes.
void NL_InvokeSDK(void) {
    /* the defaults, each through its setter */
    NL_SetCommandedNavMode_NL3(5);
    NL_SetEnable3SVLSQ_NL3(1);
    NL_SetAltMode_NL3(0);
    NL_SetTrackSmoothMode_NL3(1);
    NL_SetStaticNavMode_NL3(1);
    NL_SetAltInput_NL3(50);
    NL_SetAltSource_NL3(0);
    NL_SetDegradedMode_NL3(4);
    NL_SetDegradedTimeout_NL3(0);
    NL_SetDeadReckonTimeout_NL3(0);
    NL_SetDGPSMode_NL3(0);
    NL_SetNavPowerMask_NL3(8);
    NL_SetNavBDSPowerMask_NL3(15);
    NL_SetNavGeoPowerMask_NL3(25);
    NL_SetNavGloPowerMask_NL3(8);
    NL_SetNavElevMask_NL3(50);
    NL_SetMaxSpeed_NL3(1500.0f);
    NL_SetMaxAltitude_NL3(60816.0f);
    NL_SetMinAltitude_NL3(-500.0f);
    NL_SetDRMeasMode(0);
    NL_SetHeadingSmoothMode(1);
    NL_SetHeadingPinningMode(0);
    if (NL_SetVelocityFilteringMode(0) != 5) NL_Print("NL: failed NL_InvokeSDK()");
}

// Refines the working state with the stored uncertainties, widened for their age. Needs tow and
// lla already set in the state. Returns 1 if it stored an aiding altitude and 0 if the caller must
// supply one.
int32_t NL_AuxInit(const uint8_t aux[36], const NL_Control_t *control) {
    NL_NavState_t *st = nl_workingNavState;
    /* aux = NVM record 3 bytes 40..75 */
    /* a time uncertainty that is not a finite, non-negative number of
     * seconds within the week is no uncertainty at all */
    float storedTimeUnc = LoadLE<float>(aux + 0);
    if (!(storedTimeUnc >= 0.0f && storedTimeUnc <= static_cast<float>(NL_WEEK_S))) storedTimeUnc = 0.0f;
    const uint16_t storedH = LoadLE<uint16_t>(aux + 6);
    const uint32_t storedTow = LoadLE<uint32_t>(aux + 8);
    const uint16_t storedV = LoadLE<uint16_t>(aux + 12);
    const uint8_t byte72 = aux[32];
    // Age of the stored record, with rollover handled: 604000 stored and 1000 now gives 1800 s.
    double age = st->tow - static_cast<double>(storedTow);
    if (age > -1.0 && age < 0.0) age = 0.0;
    else if (age < -1.0) age += NL_WEEK_S;
    // A record that seems to come from the future wraps to a large age: 5000 stored and 4000 now
    // gives 603800 s. It is rejected before the state is changed.
    if (fabs(age) > NL_HALF_WEEK_S) return 0;
    // The stored horizontal value counts in units of 100 m, so 3 means 300 m, while the vertical
    // one is in metres. Zero means unknown and selects the ROM default.
    double h = storedH ? storedH * 100.0 : 1e7;
    double v = storedV ? static_cast<double>(storedV) : 3000.0;
    st->horizUnc = static_cast<float>(h);
    st->vertUnc = static_cast<float>(v);
    int32_t result = 0;
    if (v < 3000.0) {
        // Storing at the old time and reading at the current one lets the aiding store age the
        // variance. With 20 m stored 1800 s ago, 400 + 1800 = 2200, so vertUnc becomes about 47 m.
        NL_SetAidingAltitude(static_cast<float>(st->lla[2]), static_cast<float>(v * v), static_cast<float>(storedTow), 1);
        float var = 0.0f;
        NL_GetAidingAltitude(static_cast<float>(st->tow), &var, nullptr);
        st->vertUnc = sqrtf(var);
        v = st->vertUnc;
        result = 1;
    }
    if (h < 1e7) {
        double f = h * h;
        // Past 75 s the position may have moved by up to 140 m for each further second, counted up
        // to 1800 s. With 300 m and an age of 175 s, 90000 + 100 * 100 * 19600 gives about 14 km.
        if (age > 75.0) {
            double a = fmin(age, 1800.0) - 75.0;
            f += a * a * 19600.0;
        } else {
            // A recent position is kept for direct use, so its altitude is raised to at least -20
            // m, and ecef, rot and the smoothed copies are then rebuilt to agree.
            if (st->lla[2] < -20.0) st->lla[2] = -20.0;
            NL_StateFromLla(st);
            memcpy(st->smoothEcef, st->ecef, sizeof(st->ecef));
            memcpy(st->smoothLla, st->lla, sizeof(st->lla));
        }
        // Beyond 1800 s a second term is added, growing at 200 m for each further second.
        if (age > 1800.0) f += (age - 1800.0) * (age - 1800.0) * 40000.0;
        h = sqrt(f);
        st->horizUnc = static_cast<float>(h);
    }
    // Seeds the filter at once from a recent, accurate position. Since h comes in 100 m steps and
    // grows after 75 s, in effect only a stored value of 1 no older than 75 s passes.
    if (h <= 100.0 && control && control->commandedNavMode == 5 && (byte72 & 1)) {
        NL_Init_Filter(&nl_filterInternals, st, 0);
        st->filterSeeded = 1;
        st->navMode = 5;
        st->posMode = 5;
        st->timeVar = 1.0f;
        st->vertUnc = 15.0f;
        // 10 m times the square root of 2, that is 10 m on each horizontal axis.
        st->horizUnc = 14.142136f;
        const double cv = storedTimeUnc / 3.0 * NL_C;
        st->clockVar = static_cast<float>(cv * cv);
        nl_filterInternals.initialised = 1;
        v = st->vertUnc;
        h = st->horizUnc;
    }
    // Root sum square of both parts; the seeded case gives sqrt(225 + 200), about 20.6 m.
    st->totalUnc = static_cast<float>(sqrt(v * v + h * h));
    if (storedTimeUnc > 0.0f) {
        const double cv = storedTimeUnc * NL_C;
        st->clockVar = static_cast<float>(cv * cv);
    }
    return result;
}

// Defaults go in first, then whatever pos, time and clk supply; a null or out-of-range argument
// leaves its defaults. The aiding records are cleared and reseeded after that, because their seeds
// come from the finished state.
void NL_Init(NL_Control_t *control, const NL_InitPos_t *pos, const NL_InitTime_t *time, const NL_InitClock_t *clk) {
    NL_SetROMDefaultControl(&nl_controlBlock);
    NL_SetNavStateROMDefault(nl_workingNavState);
    NL_NavState_t *st = nl_workingNavState;
    // A null control block is only logged; initialisation goes on with the ROM defaults set above.
    if (control == nullptr) {
        NL_Print("ERROR: pControl data pointer is corrupted in NL");
    } else if (control->commandedNavMode >= 3 && control->commandedNavMode <= 5) {
        NL_SetControl(control);
    } else {
        NL_InvokeSDK();
        // The caller's block had no usable mode, so it is overwritten with the defaults now in
        // force.
        memcpy(control, &nl_controlBlock, sizeof(*control));
    }
    if (pos && pos->type >= 0 && pos->type <= 3) {
        memcpy(st->ecef, pos->pos, sizeof(st->ecef));
        NL_StateFromEcef(st);
        memcpy(st->smoothEcef, st->ecef, sizeof(st->ecef));
        memcpy(st->smoothLla, st->lla, sizeof(st->lla));
        st->posInitType = pos->type;
        st->navMode = pos->type;
    }
    if (time && time->type >= 0 && time->type <= 4) {
        st->tow = time->tow;
        st->towCopy = time->tow;
        st->week = time->week;
        st->timeInitType = time->type;
    } else {
        st->timeInitType = 0;
    }
    if (clk && clk->type >= 0 && clk->type <= 4) {
        st->clockDrift = static_cast<double>(static_cast<float>(clk->drift));
        // Types 1 and 3 become 1, 2 stays 2 and 4 becomes 3. NAVSetInitData relies on this when it
        // turns a stored source of 3 into type 4.
        st->clockInitType = (clk->type == 1 || clk->type == 3) ? 1 : clk->type == 2 ? 2 : clk->type == 4 ? 3 : 0;
    }
    NL_ClearSVState();
    NL_ClearNavChan();
    NL_ClearLastNavChan();
    NL_ClearNLInternals();
    NL_ClearSavedAidInfo();
    NL_ClearAidingAltitude();
    NL_ClearLastValidatedFix();
    // Must come before NL_AuxInit, which may seed this very record.
    memset(&nl_filterInternals, 0, sizeof(nl_filterInternals));
    // The position type sets the rank of its altitude: 1 and 3 give source 2, 2 gives source 1,
    // and none gives source 0.
    const uint32_t defSource = (st->posInitType == 1 || st->posInitType == 3) ? 2u : st->posInitType == 2 ? 1u : 0u;
    if (st->posInitType != 0 && g_auxPresent && control != nullptr) {
        const int32_t r = NL_AuxInit(nl_auxInitInfo, control);
        NL_InitSavedAidInfo(st);
        // Skipped when NL_AuxInit stored an altitude, because a source 2 default would replace
        // that better source 1 value.
        if (r == 0) NL_SetAidingAltitude(static_cast<float>(st->lla[2]), 1e6f, static_cast<float>(st->tow), defSource);
    } else {
        NL_InitSavedAidInfo(st);
        NL_SetAidingAltitude(static_cast<float>(st->lla[2]), 1e6f, static_cast<float>(st->tow), defSource);
    }
    // Has to follow NL_ClearNLInternals, which would wipe the flag.
    nl_navInternals.initialised = 1;
    nl_navInternals.status2 = 1;
    A6DOF_GetOps()->startTaskState();
    MSL_Init();
    NL_GNSS_Time_Bias_Init();
    NL_GNSS_Meas_Dt_Init();
    NL_InitUncMagFactor();
    NL_PostNavState(nullptr);
    NL_Heading_Init(st);
    NL_Util__Output_Clear(0);
    NL_Odometer_Init(st);
    NL_Context_Clear(2);
    NL_IF_GNSS_TP_Scale_Set(0, 0);
}

void NAVSetInitData(void) {
    const int32_t timeSrc = nl_navInitData.src[0];
    const int32_t clockSrc = nl_navInitData.src[1];
    const int32_t posSrc = nl_navInitData.src[2];
    const uint8_t *b = nl_navInitData.body;
    NL_InitPos_t pos{};
    NL_InitTime_t tim{};
    NL_InitClock_t clk{};
    const NL_InitPos_t *pp = nullptr;
    const NL_InitTime_t *tp = nullptr;
    const NL_InitClock_t *cp = nullptr;
    /* A stored value that cannot be a receiver's counts as absent: a
     * position off the Earth's surface seeds a fix that never converges,
     * and a saturated drift or a time beyond the week does the same to
     * the clock.  The record then starts the library like an empty one. */
    if (posSrc >= 1 && posSrc <= 3) {
        for (int i = 0; i < 3; ++i) pos.pos[i] = LoadLE<double>(b + 8 * i);
        if (NL_PlausibleStoredPosition(pos.pos)) {
            pos.type = posSrc;
            // pp stays null unless the position is plausible, so NL_Init keeps the ROM default
            // position.
            pp = &pos;
        } else {
            NL_Print("NL: stored position ignored (not a position on the Earth)");
        }
    }
    if (timeSrc >= 1 && timeSrc <= 4) {
        tim.tow = static_cast<double>(LoadLE<uint32_t>(b + 28));
        tim.week = static_cast<int16_t>(LoadLE<uint16_t>(b + 32));
        tim.type = timeSrc;
        if (tim.tow < NL_WEEK_S) tp = &tim;
        else NL_Print("NL: stored time ignored (beyond the week)");
    }
    if (clockSrc >= 1 && clockSrc <= 3) {
        clk.drift = static_cast<double>(LoadLE<int32_t>(b + 24)) / 1575.42e6;
        // Source 3 is passed as type 4 because NL_Init maps 4 back to 3, whereas type 3 would be
        // recorded as 1.
        clk.type = clockSrc == 1 ? 1 : clockSrc == 2 ? 2 : 4;
        if (fabs(clk.drift) <= NL_MAX_STORED_DRIFT) cp = &clk;
        else NL_Print("NL: stored clock drift ignored (out of range)");
    }
    NL_Control_t copy;
    NL_SetROMDefaultControl(&nl_controlBlock);
    // NL_Init resets nl_controlBlock and then writes it through the setters, so it is given a
    // separate copy to read from. The default mode of 5 leads it into NL_SetControl.
    memcpy(&copy, &nl_controlBlock, sizeof(copy));
    NL_Init(&copy, pp, tp, cp);
}

int32_t Nav_Open(int32_t flag) {
    // Installed first so that messages from the initialisation below are printed.
    NL_Print = log_print;
    // A non-zero flag installs the print function only and leaves the existing records as they
    // are.
    if (flag == 0) {
        NL_MiscInit();
        // Clearing has to precede NAVSetInitData, which fills the same records through NL_Init.
        NL_DataInit();
        NAVSetInitData();
    }
    return 5;
}

int32_t Nav_Close(void) {
    // Closing only lowers g_csFlag; the navigation records keep their contents.
    NL_DataClose();
    return 5;
}

int32_t NL_DGPS_ProvideCorrections(zdr_dgpsCorr_t *slot, double tow);

} // extern "C"

extern "C" {

void NL_CS_Init(void) { g_csFlag = 1; }
void NL_CS_UnInit(void) {
    if (g_csFlag == 1) g_csFlag = 0;
}
void NL_GetClockJump(int32_t out[2]) {
    out[0] = 0;
    out[1] = 0;
}
void NL_GetACTInfo(uint8_t out[2]) {
    out[0] = 0;
    out[1] = 0;
}
void NL_requestIode(int32_t, uint8_t *) {}
double NL_GetAcqClkPerSec(void) { return 1000.0; }
// Values 1 to 6 pass unchanged and anything else becomes 0.
int32_t NL_convertSVstateFlag(int32_t v) { return (v >= 1 && v <= 6) ? v : 0; }
// A large negative difference is taken as a wrapped 32-bit counter, so -4294967000 becomes 295.
// Values from -4194303 upwards are returned unchanged, which leaves small negative differences
// negative.
double NL_CheckDiffAcqClockRollOver(double v) { return v < -4194303.0 ? v + 4294967295.0 : v; }
int32_t NL_DR_Kyrixnav_Valid_DR(void) { return A6DOF_GetOps()->navValid() ? 1 : 0; }
void NL_DR_DoDRInitStuff(void) { A6DOF_GetOps()->startTaskState(); }
int32_t NL_inTricklePwr(void) { return 0; }
// Adds 5 to the noise only while MI_XoActiveGet reports true.
float NL_AddQForTSX(float noise) { return MI_XoActiveGet() ? noise + 5.0f : noise; }
int32_t NL_SetControlBlock(const NL_Control_t *) { return -1; }
void NL_PutControlBlock(void) {}

} // extern "C"
