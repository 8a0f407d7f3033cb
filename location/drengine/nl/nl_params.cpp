/* Parameter interface: getters over the working (or last) navigation state
 * and range-checked setters of the control block; 95 % error figures. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"

namespace {
// Converts a float to int32 without the undefined behaviour of an out-of-range cast: NaN becomes 0
// and large magnitudes stop at 2147483520, the largest float below 2^31. Other values lose their
// fraction, so -2.7 gives -2.
int32_t NL_TruncS32(float v) {
    // NaN is the one value that differs from itself; it would pass both range tests below and
    // reach the cast.
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<int32_t>(v);
}
// Picks the state that the getters read: the working one once its flags are nonzero, otherwise the
// last one. The choice is made again on every call, so fields that must belong together are read
// through one returned pointer.
const NL_NavState_t *StateForRead() {
    const NL_NavState_t *w = NL_GetWorkingNavState();
    return w->flags ? w : NL_GetLastNavState();
}
// Compares strictly, so a time equal to the timeout has not yet expired. Only the low byte of
// drTimeout counts, as in the dead-reckoning timeout getters: a stored 300 acts as 44.
int DrTimedOut(const NL_NavState_t *s) {
    return s->timeWithoutFix > static_cast<float>(NL_GetControlBlock()->drTimeout & 0xFF);
}
} // namespace

extern "C" {

// Sets the pattern for the _NL3 calls: 5 means done, 4 refused, and 0 not initialised with the
// output left untouched. The mode itself can also be 5, so keep the return code and *mode apart. A
// mode of 5 is reported as 0 once dead reckoning has timed out.
int32_t NL_GetCurrentNAVMode_NL3(int32_t *mode) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    *mode = (s->navMode == 5 && DrTimedOut(s)) ? 0 : s->navMode;
    return 5;
}
// Returns the mode itself, not a status code. A timed-out 5 becomes 6 here, while the navigation
// mode getter turns its 5 into 0.
int32_t NL_GetPosMode(void) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    return (s->posMode == 5 && DrTimedOut(s)) ? 6 : s->posMode;
}
int32_t NL_GetNavECEFPosition_NL3(double pos[3]) {
    if (!NL_IsNLInitialized()) return 0;
    memcpy(pos, StateForRead()->ecef, sizeof(double) * 3);
    return 5;
}
int32_t NL_GetNAVLTPPosition_NL3(double lla[3]) {
    if (!NL_IsNLInitialized()) return 0;
    memcpy(lla, StateForRead()->lla, sizeof(double) * 3);
    return 5;
}
int32_t NL_GetNAVECEFVelocity_NL3(double vel[3]) {
    if (!NL_IsNLInitialized()) return 0;
    memcpy(vel, StateForRead()->velEcef, sizeof(double) * 3);
    return 5;
}
int32_t NL_GetNAVLTPVelocity_NL3(double vel[3]) {
    if (!NL_IsNLInitialized()) return 0;
    memcpy(vel, StateForRead()->velNed, sizeof(double) * 3);
    return 5;
}
int32_t NL_GetNAVClockBias_NL3(double *b) {
    if (!NL_IsNLInitialized()) return 0;
    *b = StateForRead()->clockBias;
    return 5;
}
int32_t NL_GetNAVClockDrift_NL3(double *d) {
    if (!NL_IsNLInitialized()) return 0;
    *d = StateForRead()->clockDrift;
    return 5;
}
int32_t NL_GetNAVNumSVUsed_NL3(uint16_t *n) {
    if (!NL_IsNLInitialized()) return 0;
    *n = StateForRead()->numSvUsed;
    return 5;
}
int32_t NL_GetNAVDops_NL3(float dops[5]) {
    if (!NL_IsNLInitialized()) return 0;
    memcpy(dops, StateForRead()->dops, sizeof(float) * 5);
    return 5;
}
// Needs a stored navMode of 4 or 5, otherwise it returns 4 and leaves err alone. The
// dead-reckoning timeout is not consulted, so figures are still given when the mode getter already
// reports 0.
int32_t NL_GetNAVExpPosErr_NL3(float err[3]) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    if (s->navMode != 4 && s->navMode != 5) return 4;
    err[1] = s->outHorizUnc;
    err[2] = s->vertUnc;
    // The total is the root sum square of the two entries filled just above, so it has to come
    // last: 3 m horizontal and 4 m vertical give 5 m.
    err[0] = sqrtf(err[1] * err[1] + err[2] * err[2]);
    return 5;
}
// A timeout clears the result whatever the navigation mode is, unlike the mode getters, which
// apply it only to mode 5.
int32_t NL_GetNAVFixValidated_NL3(uint16_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    *v = DrTimedOut(s) ? 0 : s->validated;
    return 5;
}
// Packs the ids of the channels used in the position solution to the front and zero-fills the
// rest. If only channels 0 and 3 are used, with ids 7 and 12, the list is 7, 12, 0, 0 and so on,
// so a list position is not a channel index.
int32_t NL_GetNAVSVList_NL3(int16_t ids[32]) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavChan_t *ch = NL_GetNavChan();
    int n = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR) ids[n++] = ch[i].svId;
    for (int i = n; i < 32; ++i) ids[i] = 0;
    return 5;
}
int32_t NL_GetNavGPSTime_NL3(double *tow) {
    if (!NL_IsNLInitialized()) return 0;
    *tow = StateForRead()->tow;
    return 5;
}
int32_t NL_GetNAVGPSWeek_NL3(int16_t *week) {
    if (!NL_IsNLInitialized()) return 0;
    *week = StateForRead()->week;
    return 5;
}

int32_t NL_SetNavPowerMask_NL3(uint8_t mask) {
    // One unsigned comparison covers both ends: 0 wraps to 255 and is refused, so 1 to 54 are
    // accepted.
    if (static_cast<uint8_t>(mask - 1) > 53) return 4;
    NL_GetControlBlock()->navPowerMask = mask;
    return 5;
}
// Takes tenths of a degree, so the limit of 900 is 90.0 degrees. A small negative input wraps high
// in the 16-bit conversion, -1 to 65535, and is refused by the same test. A refusal keeps the old
// mask.
int32_t NL_SetNavElevMask_NL3(int32_t tenthDeg) {
    const uint16_t v = static_cast<uint16_t>(tenthDeg);
    if (v > 900) {
        NL_Print("NL: ignoring set elev mask=%.1f deg (out of bounds)\n", tenthDeg / 10.0);
        return 4;
    }
    NL_GetControlBlock()->elevMask = v;
    return 5;
}
// The setters write the control block without asking whether the library is initialised, whereas
// its _NL3 field getters return 0 until it is.
int32_t NL_SetMaxSpeed_NL3(float v) {
    // Written as a negated in-range test so that NaN, for which every comparison is false, is
    // refused too.
    if (!(v >= 1.0f && v <= 5000.0f)) return 4;
    NL_GetControlBlock()->maxSpeed = v;
    return 5;
}
int32_t NL_SetCommandedNavMode_NL3(int32_t mode) {
    if (mode < 3 || mode > 5) return 4;
    NL_GetControlBlock()->commandedNavMode = mode;
    return 5;
}
int32_t NL_SetAltMode_NL3(int32_t mode) {
    if (mode < 0 || mode > 2) return 4;
    NL_GetControlBlock()->altMode = mode;
    return 5;
}
int32_t NL_SetDGPSMode_NL3(int32_t mode) {
    if (mode < 0 || mode > 2) return 4;
    NL_GetControlBlock()->dgpsMode = mode;
    return 5;
}
int32_t NL_SetEnable3SVLSQ_NL3(uint8_t v) {
    NL_GetControlBlock()->enable3SV = v;
    return 5;
}
int32_t NL_SetTrackSmoothMode_NL3(int32_t v) {
    if (v < 0 || v > 1) return 4;
    NL_Control_t *c = NL_GetControlBlock();
    // Replaces bit 0 and keeps the other modes packed in the same word: 0x6A with v = 1 becomes
    // 0x6B. The range check above stops v from spilling into the neighbouring bits.
    c->modeBits = (c->modeBits & ~1u) | static_cast<uint32_t>(v);
    return 5;
}

// A result of 0 can mean either an uninitialised library or a stored status of 0.
int32_t NL_GetNavStatus(void) { return NL_IsNLInitialized() ? StateForRead()->navStatus : 0; }
// Only a validity of 2 is withdrawn when dead reckoning times out; other values pass through
// unchanged.
int32_t NL_GetNAVVelValid_NL3(int16_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    *v = static_cast<int16_t>((s->velValid == 2 && DrTimedOut(s)) ? 0 : s->velValid);
    return 5;
}
int32_t NL_GetNAVClock_NL3(double clk[3]) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    clk[0] = s->clockBias;
    clk[1] = s->clockDrift;
    clk[2] = s->clockDriftRate;
    return 5;
}
// Fewer than three satellites used gives 4 and leaves clk untouched; otherwise the plain clock
// getter fills bias, drift and drift rate in that order.
int32_t NL_GetNAVClockWithValidity_NL3(double clk[3]) {
    if (!NL_IsNLInitialized()) return 0;
    if (StateForRead()->numSvUsed < 3) return 4;
    return NL_GetNAVClock_NL3(clk);
}
// Returns the raw bit pattern of the float, not a rounded number: 1.0 comes back as 0x3F800000.
// The caller must copy the bits into a float to get the variance. There is no initialisation
// check, and NL_GetDriftVariance works the same way.
int32_t NL_GetTimeVariance(void) {
    int32_t w = 0;
    const float v = StateForRead()->clockVar;
    memcpy(&w, &v, sizeof(w));
    return w;
}
int32_t NL_GetDriftVariance(void) {
    int32_t w = 0;
    const float v = StateForRead()->driftVar;
    memcpy(&w, &v, sizeof(w));
    return w;
}
int32_t NL_GetNAVFixAge_NL3(int32_t *age) {
    if (!NL_IsNLInitialized()) return 0;
    *age = static_cast<int32_t>(StateForRead()->fixAge);
    return 5;
}
// Uses -1 for no age available, since 0 is a possible age.
int32_t NL_GetNAVFixAge(void) {
    int32_t a = -1;
    return NL_GetNAVFixAge_NL3(&a) == 5 ? a : -1;
}
int32_t NL_GetNAVFixCount_NL3(uint16_t *n) {
    if (!NL_IsNLInitialized()) return 0;
    // The count is held as a float and saturates at the 16-bit limit: 70000 gives 65535 and 12.9
    // gives 12. Negative values and NaN fail the first comparison and give 0.
    const float c = StateForRead()->fixCount;
    *n = c > 0.0f ? (c >= 65535.0f ? 65535 : static_cast<uint16_t>(c)) : 0;
    return 5;
}
int32_t NL_GetNAVVelError_NL3(float *e) {
    if (!NL_IsNLInitialized()) return 0;
    *e = StateForRead()->velUnc;
    return 5;
}
int32_t NL_GetNAVNumSVUsedForVel_NL3(uint16_t *n) {
    if (!NL_IsNLInitialized()) return 0;
    *n = StateForRead()->numSvUsedVel;
    return 5;
}
int32_t NL_GetNAVAltAidingUsed_NL3(uint16_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    *v = StateForRead()->altAidingUsed;
    return 5;
}
int32_t NL_GetNAVDGPSCode_NL3(uint16_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    *v = StateForRead()->dgpsCode;
    return 5;
}
// Copies the nine matrix elements in stored order, with no initialisation check and no status to
// the caller.
void NL_GetDirectionCosineMatrix(double m[9]) { memcpy(m, StateForRead()->rot, sizeof(double) * 9); }
double NL_GetDistanceTravelled(void) { return StateForRead()->distance; }
// Reports one channel, selected by index and not by satellite id. A navMode other than 4 or 5, or
// an index outside the channel table, gives 4 with no output written.
int32_t NL_GetMeasResidual_NL3(int32_t index, uint8_t *id, double *tow, uint8_t *used, int32_t *resid, uint8_t *usedDr,
                               int32_t *rateResid) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    if ((s->navMode != 4 && s->navMode != 5) || index < 0 || index >= NL_MAX_CHAN) return 4;
    const NL_NavChan_t &c = NL_GetNavChan()[index];
    *id = c.svId;
    *tow = s->tow;
    *used = c.usedInPR;
    *usedDr = c.usedInDR;
    *resid = 0;
    *rateResid = 0;
    // The residuals travel as float bit patterns inside int32 outputs. Both were preset to 0,
    // which is also the pattern of 0.0f, so an unused measurement reads as zero in either view.
    if (c.usedInPR) memcpy(resid, &c.prResidualF, sizeof(*resid));
    if (c.usedInDR) memcpy(rateResid, &c.drResidualF, sizeof(*rateResid));
    return 5;
}
// Weights stay at their channel index, with 0 for channels outside the position solution, so they
// do not line up with the packed list from NL_GetNAVSVList_NL3. Each nonzero entry is the bit
// pattern of a float.
int32_t NL_GetNAVSVWeight_NL3(int32_t w[32]) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        w[i] = 0;
        if (ch[i].usedInPR) memcpy(&w[i], &ch[i].weight, sizeof(w[i]));
    }
    return 5;
}
// Reads the working state directly, like the 95 % functions below, so it does not fall back to the
// last state when the working flags are zero.
uint8_t NL_PassInternalQoS(void) { return static_cast<uint8_t>(NL_GetWorkingNavState()->internalQuality); }

int32_t NL_GetAltMode_NL3(int32_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    *v = NL_GetControlBlock()->altMode;
    return 5;
}
int32_t NL_GetNavElevMask_NL3(int16_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    *v = static_cast<int16_t>(NL_GetControlBlock()->elevMask);
    return 5;
}
// Returns 4, not 0, when uninitialised. Since 4 is also a mode the setter accepts, callers who
// need to tell them apart should use NL_GetDegradedMode_NL3.
int32_t NL_GetDegradedMode(void) { return NL_IsNLInitialized() ? NL_GetControlBlock()->degradedMode : 4; }
// Hands out a copy of the whole block; later setter calls do not change it.
int32_t NL_GetNavControlBlock_NL3(NL_Control_t *out) {
    memcpy(out, NL_GetControlBlock(), sizeof(*out));
    return 5;
}

// Range check shared by the three constellation masks, with the same 1 to 54 limits as
// NL_SetNavPowerMask_NL3. A refused value leaves *dst as it was.
static int32_t SetMask(uint8_t *dst, uint8_t v) {
    if (static_cast<uint8_t>(v - 1) > 53) return 4;
    *dst = v;
    return 5;
}
int32_t NL_SetNavBDSPowerMask_NL3(uint8_t v) { return SetMask(&NL_GetControlBlock()->bdsPowerMask, v); }
int32_t NL_SetNavGeoPowerMask_NL3(uint8_t v) { return SetMask(&NL_GetControlBlock()->geoPowerMask, v); }
int32_t NL_SetNavGloPowerMask_NL3(uint8_t v) { return SetMask(&NL_GetControlBlock()->gloPowerMask, v); }
int32_t NL_SetStaticNavMode_NL3(int32_t v) {
    NL_GetControlBlock()->staticNav = v;
    return 5;
}
int32_t NL_SetDegradedMode_NL3(int32_t v) {
    if (v < 0 || v > 4) return 4;
    NL_GetControlBlock()->degradedMode = v;
    return 5;
}
int32_t NL_SetAltSource_NL3(int32_t v) {
    if (v < 0 || v > 2) return 4;
    NL_GetControlBlock()->altSource = v;
    return 5;
}
// Stores the full integer, but the matching getters return only its low byte.
int32_t NL_SetDegradedTimeout_NL3(int32_t v) {
    NL_GetControlBlock()->degradedTimeout = v;
    return 5;
}
// DrTimedOut reads this field on each call, so a new timeout affects the very next mode, validity
// or velocity-valid read.
int32_t NL_SetDeadReckonTimeout_NL3(int32_t v) {
    NL_GetControlBlock()->drTimeout = v;
    return 5;
}
int32_t NL_SetAltInput_NL3(int32_t metres) {
    NL_GetControlBlock()->altInput = static_cast<float>(metres);
    return 5;
}
// The accepted maximum is at least 500 and the accepted minimum at most 0, so values taken by the
// two altitude setters can never cross. NaN is refused by both.
int32_t NL_SetMaxAltitude_NL3(float v) {
    if (!(v >= 500.0f && v <= 100000.0f)) return 4;
    NL_GetControlBlock()->maxAltitude = v;
    return 5;
}
int32_t NL_SetMinAltitude_NL3(float v) {
    if (!(v >= -10000.0f && v <= 0.0f)) return 4;
    NL_GetControlBlock()->minAltitude = v;
    return 5;
}
// Writes one field of modeBits: bits 1-2 heading smoothing, 3-4 DR measurement mode, 5 heading
// pinning, 6 velocity filtering; bit 0 belongs to track smoothing. Fields must not overlap, and
// each getter below must repeat its setter's shift and mask.
static int32_t SetBits(uint32_t shift, uint32_t mask, int32_t v) {
    NL_Control_t *c = NL_GetControlBlock();
    // Clears the field first, then inserts the new value. Excess bits of v are cut off, not
    // refused, so asking for heading smoothing mode 5 stores 5 & 3 = 1.
    c->modeBits = (c->modeBits & ~(mask << shift)) | ((static_cast<uint32_t>(v) & mask) << shift);
    return 5;
}
int32_t NL_SetDRMeasMode(int32_t v) { return SetBits(3, 3, v); }
int32_t NL_SetHeadingSmoothMode(int32_t v) { return SetBits(1, 3, v); }
int32_t NL_SetHeadingPinningMode(int32_t v) { return SetBits(5, 1, v); }
int32_t NL_SetVelocityFilteringMode(int32_t v) { return SetBits(6, 1, v); }
// With modeBits at 0x2D the four getters give heading smoothing 2, DR measurement mode 1, pinning
// 1 and velocity filtering 0.
int32_t NL_GetHeadingSmoothMode(void) { return static_cast<int32_t>((NL_GetControlBlock()->modeBits >> 1) & 3u); }
int32_t NL_GetDRMeasMode(void) { return static_cast<int32_t>((NL_GetControlBlock()->modeBits >> 3) & 3u); }
int32_t NL_GetHeadingPinningMode(void) { return static_cast<int32_t>((NL_GetControlBlock()->modeBits >> 5) & 1u); }
int32_t NL_GetVelocityFilteringMode(void) { return static_cast<int32_t>((NL_GetControlBlock()->modeBits >> 6) & 1u); }

// 2.45 is the usual 95 % radius factor for a circular normal error with equal sigma on two axes,
// so 10 m gives 24.5 m. It uses horizUnc, not the outHorizUnc reported by NL_GetNAVExpPosErr_NL3.
float NL_QoS_Get_QoS_Horizontal_95(void) { return 2.45f * NL_GetWorkingNavState()->horizUnc; }
// One axis needs only the 1.96 factor: 10 m gives 19.6 m.
float NL_QoS_Get_QoS_Vertical_95(void) { return 1.96f * NL_GetWorkingNavState()->vertUnc; }
// A figure equal to the limit fails, and so does NaN.
int32_t NL_QoS_Does_QoS_Pass_Horizontal_95(float limit) { return NL_QoS_Get_QoS_Horizontal_95() < limit; }
int32_t NL_QoS_Does_QoS_Pass_Vertical_95(float limit) { return NL_QoS_Get_QoS_Vertical_95() < limit; }

/* ---- further state getters ---- */
int16_t NL_GetNavStatus16(void) { return static_cast<int16_t>(NL_GetNavStatus()); }
int32_t NL_GetSmoothedHeading(float *heading) {
    if (!NL_IsNLInitialized()) return 0;
    *heading = StateForRead()->outHeading;
    return 5;
}
int32_t NL_GetNAVPosHeading(float *heading) {
    if (!NL_IsNLInitialized()) return 0;
    // With smoothing on, the heading comes from the navigation state; with mode 0 the instant
    // heading source fills the output and its own return code is passed on.
    if (NL_GetHeadingSmoothMode() != 0) {
        *heading = StateForRead()->outHeading;
        return 5;
    }
    return NL_IF_Heading_Instant_Get(heading);
}
int32_t NL_GetAcqClk(int32_t clk[2]) {
    if (!NL_IsNLInitialized()) return 0;
    memcpy(clk, StateForRead()->acqClk, sizeof(int32_t) * 2);
    return 5;
}
int32_t NL_GetTimeSource_NL3(uint32_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    *v = static_cast<uint32_t>(StateForRead()->timeSource);
    return 5;
}
int32_t NL_GetClockDriftSource_NL3(uint32_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    *v = static_cast<uint32_t>(StateForRead()->clockSource);
    return 5;
}
int32_t NL_GetPosSrc_NL3(uint32_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    *v = static_cast<uint32_t>(StateForRead()->posSource);
    return 5;
}

/* ---- plain forms of the state getters: the value itself, 0 when the
 * library is not initialised; array outputs return 0, or -1 ---- */
int32_t NL_GetCurrentNAVMode(void) {
    int32_t v = 0;
    // A 0 here may also be a dead-reckoning timeout, as the _NL3 form reports that as mode 0 with
    // success.
    return NL_GetCurrentNAVMode_NL3(&v) == 5 ? v : 0;
}
uint16_t NL_GetNAVFixValidated(void) {
    uint16_t v = 0;
    return NL_GetNAVFixValidated_NL3(&v) == 5 ? v : 0;
}
int32_t NL_GetNavECEFPosition(double pos[3]) { return NL_GetNavECEFPosition_NL3(pos) == 5 ? 0 : -1; }
int32_t NL_GetNAVLTPPosition(double lla[3]) { return NL_GetNAVLTPPosition_NL3(lla) == 5 ? 0 : -1; }
int32_t NL_GetNAVECEFVelocity(double vel[3]) { return NL_GetNAVECEFVelocity_NL3(vel) == 5 ? 0 : -1; }
int32_t NL_GetNAVLTPVelocity(double vel[3]) { return NL_GetNAVLTPVelocity_NL3(vel) == 5 ? 0 : -1; }
double NL_GetNAVClockDrift(void) {
    double v = 0.0;
    return NL_GetNAVClockDrift_NL3(&v) == 5 ? v : 0.0;
}
uint16_t NL_GetNAVFixCount(void) {
    uint16_t v = 0;
    return NL_GetNAVFixCount_NL3(&v) == 5 ? v : 0;
}
double NL_GetNavGPSTime(void) {
    double v = 0.0;
    return NL_GetNavGPSTime_NL3(&v) == 5 ? v : 0.0;
}
uint16_t NL_GetNAVNumSVUsed(void) {
    uint16_t v = 0;
    return NL_GetNAVNumSVUsed_NL3(&v) == 5 ? v : 0;
}
uint16_t NL_GetNAVNumSVUsedForVel(void) {
    uint16_t v = 0;
    return NL_GetNAVNumSVUsedForVel_NL3(&v) == 5 ? v : 0;
}
uint16_t NL_GetNAVAltAidingUsed(void) {
    uint16_t v = 0;
    return NL_GetNAVAltAidingUsed_NL3(&v) == 5 ? v : 0;
}
uint16_t NL_GetNAVDGPSCode(void) {
    uint16_t v = 0;
    return NL_GetNAVDGPSCode_NL3(&v) == 5 ? v : 0;
}
int32_t NL_GetNAVDops(float dops[5]) {
    // Runs before the read so that the array is already initialised if the getter returns without
    // filling it.
    NL_Init_Dops(dops);
    return NL_GetNAVDops_NL3(dops) == 5 ? 0 : -1;
}
// -1 covers both an uninitialised library and a navMode other than 4 or 5; the _NL3 form tells
// them apart.
int32_t NL_GetNAVExpPosErr(float err[3]) { return NL_GetNAVExpPosErr_NL3(err) == 5 ? 0 : -1; }
int32_t NL_GetNAVSVList(int16_t ids[32]) { return NL_GetNAVSVList_NL3(ids) == 5 ? 0 : -1; }
void NL_GetNavControlBlock(NL_Control_t *out) { memcpy(out, NL_GetControlBlock(), sizeof(*out)); }

/* ---- control-block getters ---- */
#define NL_CB_GETTER(name, type, expr)                                                                                 \
    int32_t name(type *v) {                                                                                            \
        if (!NL_IsNLInitialized()) return 0;                                                                           \
        const NL_Control_t *c = NL_GetControlBlock();                                                                  \
        *v = (expr);                                                                                                   \
        return 5;                                                                                                      \
    }
// Each use expands to a complete getter. The third argument is pasted in as text and refers to the
// macro's local c, so that name must stay the same in the macro and in these lines.
NL_CB_GETTER(NL_GetAltSource_NL3, int32_t, c->altSource)
NL_CB_GETTER(NL_GetEnable3SVLSQ_NL3, uint8_t, c->enable3SV)
NL_CB_GETTER(NL_GetNavPowerMask_NL3, uint8_t, c->navPowerMask)
NL_CB_GETTER(NL_GetNavBDSPowerMask_NL3, uint8_t, c->bdsPowerMask)
NL_CB_GETTER(NL_GetNavGeoPowerMask_NL3, uint8_t, c->geoPowerMask)
NL_CB_GETTER(NL_GetNavGloPowerMask_NL3, uint8_t, c->gloPowerMask)
NL_CB_GETTER(NL_GetStaticNavMode_NL3, int32_t, c->staticNav)
NL_CB_GETTER(NL_GetTrackSmoothMode_NL3, int32_t, static_cast<int32_t>(c->modeBits & 1u))
NL_CB_GETTER(NL_GetDegradedMode_NL3, int32_t, c->degradedMode)
NL_CB_GETTER(NL_GetDegradedTimeout_NL3, int32_t, c->degradedTimeout & 0xFF)
NL_CB_GETTER(NL_GetDeadReckonTimeout_NL3, int32_t, c->drTimeout & 0xFF)
NL_CB_GETTER(NL_GetAltInput_NL3, int16_t, static_cast<int16_t>(NL_TruncS32(c->altInput)))
NL_CB_GETTER(NL_GetDGPSMode_NL3, int32_t, c->dgpsMode)
NL_CB_GETTER(NL_GetMaxAltitude_NL3, float, c->maxAltitude)
NL_CB_GETTER(NL_GetMinAltitude_NL3, float, c->minAltitude)
NL_CB_GETTER(NL_GetMaxSpeed_NL3, float, c->maxSpeed)
#undef NL_CB_GETTER

uint8_t NL_GetEnable3SVLSQ(void) { return NL_IsNLInitialized() ? NL_GetControlBlock()->enable3SV : 0; }
uint8_t NL_GetNavPowerMask(void) { return NL_IsNLInitialized() ? NL_GetControlBlock()->navPowerMask : 0; }
int32_t NL_GetStaticNavMode(void) { return NL_IsNLInitialized() ? NL_GetControlBlock()->staticNav : 0; }
int32_t NL_GetTrackSmoothMode(void) {
    return NL_IsNLInitialized() ? static_cast<int32_t>(NL_GetControlBlock()->modeBits & 1u) : 0;
}
int32_t NL_GetDegradedTimeout(void) { return NL_IsNLInitialized() ? (NL_GetControlBlock()->degradedTimeout & 0xFF) : 0; }
int32_t NL_GetDeadReckonTimeout(void) { return NL_IsNLInitialized() ? (NL_GetControlBlock()->drTimeout & 0xFF) : 0; }
// Drops the fraction through NL_TruncS32 and keeps 32 bits, while NL_GetAltInput_NL3 narrows the
// same value to 16.
int32_t NL_GetAltInput(void) { return NL_IsNLInitialized() ? NL_TruncS32(NL_GetControlBlock()->altInput) : 0; }
int32_t NL_GetAltMode(void) { return NL_IsNLInitialized() ? NL_GetControlBlock()->altMode : 0; }
int32_t NL_GetAltSource(void) { return NL_IsNLInitialized() ? NL_GetControlBlock()->altSource : 0; }
int32_t NL_GetDGPSMode(void) { return NL_IsNLInitialized() ? NL_GetControlBlock()->dgpsMode : 0; }
int16_t NL_GetNavElevMask(void) {
    return NL_IsNLInitialized() ? static_cast<int16_t>(NL_GetControlBlock()->elevMask) : 0;
}

/* ---- plain forms of the setters: 0 accepted, -1 refused, or the value
 * stored where the field takes any value ---- */
int32_t NL_SetEnable3SVLSQ(uint8_t v) { return NL_SetEnable3SVLSQ_NL3(v) == 5 ? v : -1; }
int32_t NL_SetNavPowerMask(uint8_t v) { return NL_SetNavPowerMask_NL3(v) == 5 ? 0 : -1; }
int32_t NL_SetTrackSmoothMode(int32_t v) { return NL_SetTrackSmoothMode_NL3(v) == 5 ? 0 : -1; }
int32_t NL_SetAltMode(int32_t v) { return NL_SetAltMode_NL3(v) == 5 ? 0 : -1; }
int32_t NL_SetCommandedNavMode(int32_t v) { return NL_SetCommandedNavMode_NL3(v) == 5 ? 0 : -1; }
// The _NL3 setter accepts any value, so the result simply echoes v; a -1 means that -1 was stored,
// not that it was refused. The timeout and altitude-input forms behave alike.
int32_t NL_SetStaticNavMode(int32_t v) { return NL_SetStaticNavMode_NL3(v) == 5 ? v : -1; }
int32_t NL_SetDegradedMode(int32_t v) { return NL_SetDegradedMode_NL3(v) == 5 ? 0 : -1; }
int32_t NL_SetAltSource(int32_t v) { return NL_SetAltSource_NL3(v) == 5 ? 0 : -1; }
int32_t NL_SetDegradedTimeout(int32_t v) { return NL_SetDegradedTimeout_NL3(v) == 5 ? v : -1; }
int32_t NL_SetDeadReckonTimeout(int32_t v) { return NL_SetDeadReckonTimeout_NL3(v) == 5 ? v : -1; }
int32_t NL_SetAltInput(int32_t metres) { return NL_SetAltInput_NL3(metres) == 5 ? metres : -1; }
int32_t NL_SetDGPSMode(int32_t v) { return NL_SetDGPSMode_NL3(v) == 5 ? 0 : -1; }
// Returns the mask now in force, not a status. With 100 stored, asking for 950 is refused and
// returns 100, while 150 returns 150; compare the result with the request to detect a refusal.
int32_t NL_SetNavElevMask(int32_t tenthDeg) {
    NL_SetNavElevMask_NL3(tenthDeg);
    return NL_GetControlBlock()->elevMask;
}
int32_t NL_SetMaxSpeed(float v) { return NL_SetMaxSpeed_NL3(v) == 5 ? 0 : -1; }
int32_t NL_SetMaxAltitude(float v) { return NL_SetMaxAltitude_NL3(v) == 5 ? 0 : -1; }
int32_t NL_SetMinAltitude(float v) { return NL_SetMinAltitude_NL3(v) == 5 ? 0 : -1; }

/* ---- channel and status accessors ---- */
namespace {
// Holds 0 or 1: the setter ignores larger values, and a channel copy derives it from one status
// bit.
uint32_t g_trackerLoopType = 0;
// This and the next two values describe one measurement epoch; they are saved together and cleared
// together.
int32_t g_lastAcqClkLsw = 0;
int64_t g_lastMeasTime = 0;
uint8_t g_lastTPmode = 0;
} // namespace

void NL_SetTrackerLoop(uint32_t v) {
    if (v <= 1) g_trackerLoopType = v;
}
uint32_t NL_GetTrackerLoopType(void) { return g_trackerLoopType; }

int32_t NL_Xfer_NavChan_Meas(int32_t index, NL_NavChan_t *out) {
    if (index < 0 || index >= NL_MAX_CHAN || !out) return 4;
    const NL_NavChan_t *c = &NL_GetNavChan()[index];
    memcpy(out, c, sizeof(*out));
    // Copying a channel also changes the tracker loop type, taken from status bit 0x40, so after a
    // loop over channels the last one copied decides it.
    g_trackerLoopType = (c->status & 0x40) ? 1u : 0u;
    return 5;
}
int32_t NL_GetChannelMeas_NL3(int32_t index, NL_NavChan_t *out) {
    if (!NL_IsNLInitialized()) return 0;
    return NL_Xfer_NavChan_Meas(index, out);
}
// Skips the initialisation check of the _NL3 form, so it returns only 4 or 5.
int32_t NL_GetChannelMeas(int32_t index, NL_NavChan_t *out) { return NL_Xfer_NavChan_Meas(index, out); }
int32_t NL_GetIonoNeedsChange_NL3(int16_t *v) {
    *v = 0;
    return 5;
}

// Resets the saved epoch, the loop type and the screened epoch in one step, so no part of the old
// timing survives.
void NL_ClearMeasTimeInfo(void) {
    NL_ClearScreenedEpoch();
    g_lastAcqClkLsw = 0;
    g_lastMeasTime = 0;
    g_lastTPmode = 0;
    g_trackerLoopType = 0;
}
void NL_saveOldMeasTimeInfo(int32_t acqClkLsw, uint32_t timeLow, uint32_t timeHigh, uint8_t tpMode) {
    g_lastAcqClkLsw = acqClkLsw;
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    g_lastMeasTime = static_cast<int64_t>((static_cast<uint64_t>(timeHigh) << 32) | timeLow);
    g_lastTPmode = tpMode;
}
int32_t NL_LastAcqClkLsw(void) { return g_lastAcqClkLsw; }
int64_t NL_LastMeasTime(void) { return g_lastMeasTime; }
uint8_t NL_LastTPmode(void) { return g_lastTPmode; }

void NL_Update_GPStime(const NL_SysTime_t *sys, NL_NavState_t *st) {
    st->week = static_cast<int16_t>(sys->week);
    // Removing the clock bias can push the time below zero: 0.0002 s less a bias of 0.0005 s is
    // -0.0003 s. The rollover call therefore comes last and receives both time and week.
    st->tow = sys->tow - st->clockBias;
    NL_CheckAndUpdatWeekRollOver(&st->tow, &st->week);
}

void NL_Util_Clock_Jump_Get(int32_t out[2]) {
    // Zeroed first so the caller gets a defined pair even if the call below writes nothing.
    out[0] = out[1] = 0;
    NL_GetClockJump(out);
}

} // extern "C"
