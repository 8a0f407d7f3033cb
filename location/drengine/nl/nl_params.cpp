/* Parameter interface: getters over the working (or last) navigation state
 * and range-checked setters of the control block; 95 % error figures. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"

namespace {
const NL_NavState_t *StateForRead() {
    const NL_NavState_t *w = NL_GetWorkingNavState();
    return w->flags ? w : NL_GetLastNavState();
}
int DrTimedOut(const NL_NavState_t *s) {
    return s->timeWithoutFix > static_cast<float>(NL_GetControlBlock()->drTimeout & 0xFF);
}
} // namespace

extern "C" {

int32_t NL_GetCurrentNAVMode_NL3(int32_t *mode) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    *mode = (s->navMode == 5 && DrTimedOut(s)) ? 0 : s->navMode;
    return 5;
}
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
int32_t NL_GetNAVExpPosErr_NL3(float err[3]) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    if (s->navMode != 4 && s->navMode != 5) return 4;
    err[1] = s->outHorizUnc;
    err[2] = s->vertUnc;
    err[0] = sqrtf(err[1] * err[1] + err[2] * err[2]);
    return 5;
}
int32_t NL_GetNAVFixValidated_NL3(uint16_t *v) {
    if (!NL_IsNLInitialized()) return 0;
    const NL_NavState_t *s = StateForRead();
    *v = DrTimedOut(s) ? 0 : s->validated;
    return 5;
}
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
    if (static_cast<uint8_t>(mask - 1) > 53) return 4;
    NL_GetControlBlock()->navPowerMask = mask;
    return 5;
}
int32_t NL_SetNavElevMask_NL3(int32_t tenthDeg) {
    const uint16_t v = static_cast<uint16_t>(tenthDeg);
    if (v > 900) {
        NL_Print("NL: ignoring set elev mask=%.1f deg (out of bounds)\n", tenthDeg / 10.0);
        return 4;
    }
    NL_GetControlBlock()->elevMask = v;
    return 5;
}
int32_t NL_SetMaxSpeed_NL3(float v) {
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
    c->modeBits = (c->modeBits & ~1u) | static_cast<uint32_t>(v);
    return 5;
}

float NL_QoS_Get_QoS_Horizontal_95(void) { return 2.45f * NL_GetWorkingNavState()->horizUnc; }
float NL_QoS_Get_QoS_Vertical_95(void) { return 1.96f * NL_GetWorkingNavState()->vertUnc; }
int32_t NL_QoS_Does_QoS_Pass_Horizontal_95(float limit) { return NL_QoS_Get_QoS_Horizontal_95() < limit; }
int32_t NL_QoS_Does_QoS_Pass_Vertical_95(float limit) { return NL_QoS_Get_QoS_Vertical_95() < limit; }

} // extern "C"
