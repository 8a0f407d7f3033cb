/*
 * Connects the engine's plain-function callbacks to one Plugin object through the static current,
 * so that Step feeds simulator records in and the report callbacks copy the results into that
 * object.
 */
#include "location/drengine/tests/sim/plugin_harness.h"

#include <cstring>

#include "location/drengine/tests/sim/plugin_common.h"

namespace navsim {

Plugin *Plugin::current = nullptr;

namespace {
int32_t GetSv(uint8_t id, double tow, zdr_svState_t *out) {
    return Plugin::current && Plugin::current->sim->SvState(id, tow, out) ? 1 : 0;
}
int32_t GetDgps(uint8_t id, double, zdr_dgpsCorr_t *rec) {
    double corr = 0.0;
    // Returning 0 leaves the record untouched; a correction needs dgps switched on and the
    // satellite present in the simulator's last epoch.
    if (!Plugin::current || !Plugin::current->dgps || !Plugin::current->sim->DgpsCorrection(id, &corr)) return 0;
    rec->prCorrection = static_cast<float>(corr);
    rec->rrCorrection = 0.0f;
    rec->age = 1.0f;
    rec->code = 1;
    return 1;
}
void ReportFix(const zdr_gnssNavData_t *fix, const void *) {
    Plugin::current->fixReports++;
    std::memcpy(Plugin::current->lastFix, fix, sizeof(Plugin::current->lastFix));
}
void ReportNavInit(const zdr_navInitData_t *init) {
    if (Plugin::current) std::memcpy(Plugin::current->lastNavInit, init, sizeof(Plugin::current->lastNavInit));
}
void ReportSat(const zdr_gnssSatData_t *s) { std::memcpy(&Plugin::current->lastSat, s, sizeof(*s)); }
void LogText(const char *t, uint16_t n) {
    if (Plugin::current && Plugin::current->keepLogs) Plugin::current->logs.emplace_back(t, n);
}
} // namespace

Plugin::Plugin(Simulator *s) : sim(s) {
    // A second Plugin would take over current, so only one may live at a time.
    current = this;
    cb = {GetSv, GetDgps, ReportFix, ReportNavInit, ReportSat, navtest::quiet::SendMsg,
          navtest::quiet::WriteNvm, navtest::quiet::ReadNvm, 1};
    pcb = navtest::QuietPlatform(LogText);
}

Plugin::~Plugin() {
    // Shutdown comes before current is cleared because ReportFix and ReportSat use it unchecked.
    zdr_shutdown();
    current = nullptr;
}

int Plugin::Init() { return zdr_init(&cb, &pcb); }

int Plugin::Step(int k) {
    zdr_systemTime_t t;
    // Epoch runs first, since it also selects the satellites that DgpsCorrection can answer for
    // during the cycle.
    const uint32_t n = sim->Epoch(k, &t, meas);
    zdr_setSystemTime(&t);
    zdr_transferGnssMsmt(n, meas);
    return zdr_do1HzNav();
}

} // namespace navsim
