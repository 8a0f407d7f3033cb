/* "No fusion" answers of the sensor-fusion engine interface. */
#include "location/drengine/a6dof/a6dof_iface.h"

namespace {

uint64_t g_sensorTimeMs = 0;
uint32_t g_lastTag = 0;
int g_haveTag = 0;

void NoMech(void) {}
void NoNav(void) {}
void NoMech10(const uint8_t *) {}
int32_t NoQueue(const uint8_t *) { return 0; }
int32_t NotValid(void) { return 0; }
int32_t NotActive(void) { return 0; }
void NoStart(void) {}
void SetTime(uint64_t ms) { g_sensorTimeMs = ms; }
uint64_t GetTime(void) { return g_sensorTimeMs; }
uint32_t Offset(uint32_t tag) {
    /* elapsed ms since the first tag of the current second, wrapping */
    if (!g_haveTag) {
        g_haveTag = 1;
        g_lastTag = tag;
    }
    // The first tag becomes the reference and gives 0. With a reference of 5000, tag 5900 gives
    // 900, while 6000 reaches the limit, becomes the new reference and gives 0. A tag behind the
    // reference wraps to a huge difference, so it normally starts a new second too.
    uint32_t d = tag - g_lastTag;
    if (d >= 1000u) {
        g_lastTag = tag;
        d = 0;
    }
    return d;
}

const A6DOF_Ops_t kNoFusion = {NoMech, NoNav, NoMech10, NoQueue, NotValid, NotActive, NoStart, SetTime, GetTime, Offset};
const A6DOF_Ops_t *g_ops = &kNoFusion;

} // namespace

extern "C" {
const A6DOF_Ops_t *A6DOF_GetOps(void) { return g_ops; }
// A null table selects the built-in one, so A6DOF_GetOps does not return null.
void A6DOF_SetOps(const A6DOF_Ops_t *ops) { g_ops = ops ? ops : &kNoFusion; }
const A6DOF_Ops_t *A6DOF_NoFusionOps(void) { return &kNoFusion; }
}
