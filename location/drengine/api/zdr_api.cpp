/* Engine interface: start and stop, inputs, the 1 Hz and 10 Hz cycles and
 * the satellite report. */
#include "location/drengine/api/zdr_api.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/a6dof/a6dof_iface.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/api/zdr_records.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"

namespace {

int32_t zdr_state = 1;
zdr_callbacks_t zdr_callbacks;
zdr_platfcallbacks_t zdr_platfcallbacks;
uint8_t zdr_a6dofNvmData[168];
/* a fix slot: the fix record and the 32 bytes after it (byte 28 of those
 * is the 1 Hz to 10 Hz hand-over flag) */
struct FixSlot {
    zdr_gnssNavData_t fix;
    uint8_t companion[32];
};
FixSlot zdr_fix1Hz;
FixSlot zdr_fixProp;
zdr_navInitData_t zdr_NavInitData;
uint8_t zdr_propActive = 0;
double nl_initTow = 0.0;

template <typename T> void StoreLE(uint8_t *p, T v) { memcpy(p, &v, sizeof(T)); }
template <typename T> T LoadLE(const uint8_t *p) {
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

bool AllFinite(const double *v, int n) {
    for (int i = 0; i < n; ++i)
        if (!isfinite(v[i])) return false;
    return true;
}

bool MeasurementFinite(const zdr_gnssMsmt_t &m) {
    const double v[5] = {m.pseudorange, m.doppler, m.sinElev, m.measTow, m.carrier};
    return AllFinite(v, 5);
}

bool SvStateFinite(const zdr_svState_t &s) {
    const double v[16] = {s.time,   s.pos[0], s.pos[1], s.pos[2], s.vel[0],      s.vel[1],   s.vel[2],   s.acc[0],
                          s.acc[1], s.acc[2], s.clockBias, s.clockDrift, s.var84, s.var88, s.accuracy, s.err100};
    return AllFinite(v, 16);
}

void MarkEvent(int32_t code) {
    if (zdr_platfcallbacks.markEvent) zdr_platfcallbacks.markEvent(code);
}

void NavInitData() {
    zdr_navInitNvm_t rec;
    memset(&rec, 0, sizeof(rec));
    if (zdr_callbacks.readNvm) zdr_callbacks.readNvm(3, sizeof(rec), &rec);
    const uint8_t *buf = reinterpret_cast<const uint8_t *>(&rec);
    const int32_t src[3] = {rec.timeSource, rec.clockSource, rec.posSource};
    NAVSetInitDataStruct(src, buf);
    NL_SetAuxInitInfoData(buf + 40);
    bep_swTime_t t;
    memset(&t, 0, sizeof(t));
    t.week = rec.week;
    /* a stored time beyond the week is no time: the software time starts
     * at 0 as from an empty record */
    t.tow = rec.tow < 604800u ? rec.tow : 0u;
    nl_initTow = t.tow;
    t.uncertainty = 86400000.0f;
    bep_set_swtime(&t);
    memset(zdr_a6dofNvmData, 0, sizeof(zdr_a6dofNvmData));
    if (zdr_callbacks.readNvm) zdr_callbacks.readNvm(1, 168, zdr_a6dofNvmData);
    uint8_t copy[168];
    memcpy(copy, zdr_a6dofNvmData, sizeof(copy));
    copy[2] = copy[3] = 0;
    if (zdr_callbacks.writeNvm) zdr_callbacks.writeNvm(1, 168, copy);
    zdr_propActive = 0;
    memset(&zdr_fix1Hz, 0, sizeof(zdr_fix1Hz));
    memset(&zdr_fixProp, 0, sizeof(zdr_fixProp));
}

void NavStoreNVMData() {
    zdr_navInitNvm_t rec;
    memset(&rec, 0, sizeof(rec));
    const NL_NavState_t *st = NL_GetLastNavState();
    /* Only values a later start can use are stored: a position that is
     * not finite or not on the Earth is stored as zeros with position
     * source 0, a drift out of range as 0 with clock source 0, so that a
     * broken state is not carried into every later start. */
    float err[3] = {1e7f, 1e7f, 3000.0f};
    if (NL_GetNAVExpPosErr_NL3(err) != 5) {
        err[1] = st->horizUnc;
        err[2] = st->vertUnc;
    }
    /* an engine that never had a position (its error 1e7 m or more, which
     * the record's error field cannot hold) stores none: stored, the
     * library's default position came back as one 6,553 km from the truth */
    const int32_t posSource = NL_PlausibleStoredPosition(st->ecef) && err[1] < 1e7f ? 2 : 0;
    const int32_t clockSource = fabs(st->clockDrift) <= NL_MAX_STORED_DRIFT ? 2 : 0;
    if (posSource)
        for (int i = 0; i < 3; ++i) rec.ecef[i] = st->ecef[i];
    if (clockSource) rec.driftHz = MI_SatTruncS32(st->clockDrift * 1575.42e6);
    const bep_swTime_t *t = bep_GetSWTimePtr();
    const uint32_t tow = t->tow > 0.0 ? (t->tow >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(t->tow)) : 0u;
    rec.tow = tow;
    rec.week = t->week;
    rec.eighteen = 18;
    rec.timeUnc = isfinite(t->uncertainty) ? t->uncertainty : 0.0f;
    rec.auxWeek = t->week;
    rec.horizErr = MI_SatTruncU16(err[1] / 100.0 + 1.0);
    rec.auxTow = tow;
    rec.vertErr = MI_SatTruncU16(err[2] + 1.0);
    rec.timeSource = 2;
    rec.clockSource = clockSource;
    rec.posSource = posSource;
    if (zdr_callbacks.writeNvm) {
        zdr_callbacks.writeNvm(3, sizeof(rec), &rec);
        zdr_callbacks.writeNvm(1, 168, zdr_a6dofNvmData);
    }
}

/* The fields of a satellite state the library reads, into its slot (the
 * rest of the slot stays zero). */
void copySvstateData(zdr_svState_t *d, const zdr_svState_t &local) {
    d->time = local.time;
    memcpy(d->pos, local.pos, sizeof(d->pos));
    memcpy(d->vel, local.vel, sizeof(d->vel));
    memcpy(d->acc, local.acc, sizeof(d->acc));
    d->clockBias = local.clockBias;
    d->clockDrift = local.clockDrift;
    d->var84 = local.var84;
    d->var88 = local.var88;
    d->accuracy = local.accuracy;
    d->err100 = local.err100;
    d->svId = local.svId;
    d->extEph = local.extEph;
    d->status = local.status;
    d->flags = local.flags;
    d->valid = 1;
    d->iode = local.iode;
}

// One navigation epoch between the fusion engine's mechanisation and
// navigation tasks.
void NL_Main(void) {
    const A6DOF_Ops_t *ops = A6DOF_GetOps();
    ops->mechTask();
    if (NL_Main_NL3() != 5) log_print("NL: failed NL_Main()");
    ops->navTask();
}

} // namespace

extern "C" {

zdr_platfcallbacks_t *zdr_GetPlatformCallbacks(void) { return &zdr_platfcallbacks; }
zdr_callbacks_t *zdr_GetEngineCallbacks(void) { return &zdr_callbacks; }

int32_t zdr_init(zdr_callbacks_t *engine, zdr_platfcallbacks_t *platform) {
    zdr_state = 1;
    /* every slot the engine may call is required: a missing one would be a
     * null call later, in the middle of a cycle */
    if (!engine || !platform || !engine->getSvState || !engine->getDgpsCorrections || !engine->reportFix ||
        !engine->reportSatData || !engine->sendMessage || !engine->writeNvm || !engine->readNvm || !engine->enabled ||
        !engine->reportNavInit || !platform->logText || !platform->getRtcMs || !platform->markEvent ||
        !platform->onInit || !platform->onShutdown || !platform->navCycleBegin || !platform->navCycleEnd)
        return 0;
    zdr_callbacks = *engine;
    zdr_platfcallbacks = *platform;
    if (zdr_platfcallbacks.onInit) zdr_platfcallbacks.onInit(1, 0);
    NavInitData();
    Nav_Open(0);
    memset(&zdr_NavInitData, 0, sizeof(zdr_NavInitData));
    if (zdr_GetNLInit(&zdr_NavInitData) == 0) zdr_GetNLAuxInit(&zdr_NavInitData.storedTimeUncUs);
    zdr_callbacks.reportNavInit(&zdr_NavInitData);
    zdr_initMsg_t msg3;
    memset(&msg3, 0, sizeof(msg3));
    memcpy(msg3.calibration, zdr_a6dofNvmData, sizeof(zdr_a6dofNvmData));
    msg3.calibration[15] = 0; /* no field there: the message carries the record's fields only */
    /* the library's time, which it took from record 3 only when the
     * record's time-source word says it holds one */
    double libTow = 0.0;
    msg3.tow = NL_GetNavGPSTime_NL3(&libTow) == 5 ? libTow : 0.0;
    zdr_callbacks.sendMessage(3, sizeof(msg3), &msg3);
    zdr_state = 0;
    return 1;
}

int32_t zdr_shutdown(void) {
    if (zdr_state != 0) return 0;
    NavStoreNVMData();
    Nav_Close();
    if (zdr_platfcallbacks.onShutdown) zdr_platfcallbacks.onShutdown(1);
    memset(&zdr_callbacks, 0, sizeof(zdr_callbacks));
    memset(&zdr_platfcallbacks, 0, sizeof(zdr_platfcallbacks));
    zdr_state = 1;
    return 1;
}

void log_zdrVersion(const char *format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    if (n < 0) return;
    if (n > 255) n = 255;
    if (zdr_callbacks.sendMessage) zdr_callbacks.sendMessage(1, n, buf);
}

int32_t zdr_getVersionInfo(void) {
    /* the message leaves through a table that exists only while running */
    if (zdr_state != 0) return 3;
    log_zdrVersion("ZDR Component Versions:%s,%s%s", NL_GetNLSwVersion(), "DR-10Hz", DR_GetDRSwVersion());
    return 1;
}

int32_t zdr_transfer1HzSensorData(const zdr_sensorBlock_t *block312) {
    if (zdr_state != 0) return 0;
    uint8_t copy[312];
    memcpy(copy, block312, sizeof(copy));
    MarkEvent(0);
    if (copy[0] != 14) return 2;
    /* the block holds eleven samples: a larger count would read past it,
     * and what the block holds cannot be trusted either; its samples count
     * as dropped */
    if (copy[1] > 11) {
        A6DOF_SensorBlockRefused();
        return 2;
    }
    A6DOF_GetOps()->queueSensorBlock(copy);
    return 1;
}

int32_t zdr_setSystemTime(const zdr_systemTime_t *t) {
    if (zdr_state != 0) return 3;
    const A6DOF_Ops_t *ops = A6DOF_GetOps();
    uint64_t sensorMs = 0;
    if (t->stampQuality < 10.0f) {
        /* the stamp and the time of week are reduced before they are
         * combined, so no step can wrap */
        double towMs = fmod(fabs(t->tow) * 1000.0, 4294967296.0);
        if (!(towMs >= 0.0)) towMs = 0.0; /* NaN or infinite time of week */
        const uint64_t frac = static_cast<uint64_t>(static_cast<uint32_t>(towMs) % 1000u);
        const uint64_t base = t->stampUs / 1000u + frac;
        sensorMs = base >= 1000u ? base - 1000u : 0u;
    }
    ops->setSensorDataTime(sensorMs);
    bep_swTime_t *sw = bep_GetSWTimePtr();
    sw->status = t->status;
    sw->uncertainty = t->uncertainty;
    /* a time of week outside the week (negative, a week or more, not
     * finite) is no time of week: taken, it would stamp the fixes in another
     * week or reach every epoch's time and stay in the solution.  Such a
     * record's time is not taken, as for a record without a valid time, and
     * neither is the uncertainty it gives that time: the time counts as not
     * known (as at a start without a stored time), so that no fix reports
     * the time counted in its place as a known one */
    const bool towInWeek = t->tow >= 0.0 && t->tow < 604800.0;
    if (t->valid && !towInWeek) {
        log_print("ZDR: time of week %.10g outside the week, not taken", t->tow);
        sw->uncertainty = 86400000.0f;
    }
    if (t->valid && towInWeek) {
        sw->week = t->week;
        sw->tow = t->tow;
    } else {
        sw->tow = nl_initTow + static_cast<double>(ops->getSensorDataTime()) / 1000.0;
    }
    sw->zero24 = 0.0;
    sw->offset10Hz = 0.0;
    sw->zero40 = sw->zero44 = 0;
    svd_SetUTCOffset(sw->week, 0, sw->tow, (t->flags & 0x02) ? 32 : 1, t->leapSeconds);
    gloSetggtau((t->flags & 0x04) ? t->ggtau : 0.0);
    return 1;
}

int32_t zdr_transferGnssMsmt(uint32_t count, const zdr_gnssMsmt_t *records) {
    if (zdr_state != 0) return 3;
    NL_ClearNavChan();
    NL_NavChan_t *ch = NL_GetNavChan();
    const uint32_t n = count > 32 ? 32 : count;
    for (uint32_t i = 0; i < n; ++i) {
        const zdr_gnssMsmt_t &m = records[i];
        if (!MeasurementFinite(m)) {
            /* one NaN would reach the filter state and stay there: the
             * record is refused and its channel stays empty */
            log_print("ZDR: measurement of SV %u refused (non-finite field)", static_cast<unsigned>(m.svId));
            continue;
        }
        NL_NavChan_t &c = ch[i];
        c.chanWord = m.chanWord;
        c.timeTag = m.timeTag;
        c.pseudorange = m.pseudorange;
        c.doppler = m.doppler;
        c.sinElev = m.sinElev;
        c.azimuth = m.azimuth;
        c.measTow = m.measTow;
        c.carrier = m.carrier;
        c.lockTime = m.lockTime;
        c.trackTime = m.trackTime;
        c.w64 = m.w64;
        c.w66 = m.w66;
        c.w68 = m.w68;
        c.w82 = m.w82;
        c.svId = m.svId;
        c.status = m.status;
        c.quality1 = m.quality1;
        c.quality2 = m.quality2;
        for (int k = 0; k < 8; ++k) c.cnoSamples[k] = static_cast<int8_t>(m.cno[k] > 127 ? 127 : m.cno[k]);
        c.cno = m.cno[0];
    }
    /* a satellite is measured once an epoch: the same one on other channels
     * (a channel still acquiring it, another signal, the channel listed
     * again) is no independent range.  The channel the epoch's checks
     * would use stays, whatever the order of the records */
    int8_t keptFor[NL_MAX_CHAN];
    NL_KeepOneChannelPerSatellite(ch, NL_GetControlBlock(), keptFor);
    for (uint32_t i = 0; i < n; ++i)
        if (keptFor[i] >= 0)
            log_print("ZDR: measurement of SV %u on channel %u refused (SV taken from channel %d)",
                      static_cast<unsigned>(records[i].svId), static_cast<unsigned>(i + 1), keptFor[i] + 1);
    return 1;
}

void zdr_SetSVState(double tow) {
    NL_ClearSVState();
    zdr_svState_t *sv = NL_GetSVStates();
    NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (ch[i].svId == 0 || !zdr_callbacks.getSvState) continue;
        zdr_svState_t local;
        memset(&local, 0, sizeof(local));
        if (zdr_callbacks.getSvState(ch[i].svId, tow, &local) != 1) continue;
        if (!SvStateFinite(local)) {
            log_print("ZDR: state of SV %u refused (non-finite field)", static_cast<unsigned>(ch[i].svId));
            continue;
        }
        copySvstateData(&sv[i], local);
        ch[i].svAccuracy = local.accuracy;
    }
}

int32_t DGPS_ProvideCorrections(zdr_dgpsCorr_t *rec, double tow) {
    if (!zdr_callbacks.getDgpsCorrections) return 0;
    if (zdr_callbacks.getDgpsCorrections(rec->svId, tow, rec) != 1) return 0;
    /* like a measurement field: one NaN would reach the residuals and keep
     * the fix from converging; the satellite goes without a correction */
    const float v[5] = {rec->prCorrection, rec->rrCorrection, rec->age, rec->ionoCorr, rec->tropoCorr};
    for (float x : v)
        if (!isfinite(x)) {
            log_print("ZDR: correction of SV %u refused (non-finite field)", static_cast<unsigned>(rec->svId));
            rec->prCorrection = rec->rrCorrection = rec->age = rec->ionoCorr = rec->tropoCorr = 0.0f;
            return 0;
        }
    return 1;
}

int32_t NL_DGPS_ProvideCorrections(zdr_dgpsCorr_t *slot, double tow) { return DGPS_ProvideCorrections(slot, tow); }

int32_t zdr_getvislistFromNavChan(zdr_gnssSatData_t *rec) {
    const NL_NavChan_t *ch = NL_GetNavChan();
    int32_t count = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        const NL_NavChan_t &c = ch[i];
        zdr_gnssSatEntry_t &e = rec->sat[i];
        memset(&e, 0, sizeof(e));
        e.svId = c.svId;
        if (c.svId) ++count;
        /* the channel holds the azimuth in whole degrees: x10 gives the
         * report's 0.1-degree unit; negative azimuths are brought into
         * 0..360 first */
        int32_t az = c.azimuth % 360;
        if (az < 0) az += 360;
        e.azimuth = static_cast<uint16_t>(az * 10);
        const double s = c.sinElev > 1.0 ? 1.0 : c.sinElev < -1.0 ? -1.0 : c.sinElev;
        e.elevation = MI_SatTruncU16(asin(s) * 1800.0 / 3.14159265358979323846);
        e.state = c.status;
        if (c.usedInPR) e.state |= 0x8000u;
        e.cno = static_cast<uint16_t>(c.cno * 10.0f + 0.5f);
    }
    return count;
}

int32_t zdr_GetGNSSSatData(zdr_gnssSatData_t *rec) {
    bep_GPSTime_t t;
    bep_getGPSTime(&t);
    rec->week = t.week;
    uint32_t ms = 0, subNs = 0;
    MI_SplitTowMs(t.tow, &ms, &subNs);
    rec->towMs = ms;
    rec->subMsNs = subNs;
    rec->one = 1;
    rec->entries = 32;
    const NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].usedInPR) continue;
        const int id = ch[i].svId;
        if (id >= 1 && id <= 32) rec->gpsUsed |= 1u << (id - 1);
        else if (id >= 65 && id <= 88) rec->gloUsed |= 1u << (id - 65);
        else if (id >= 205 && id <= 240) rec->galUsed |= 1ull << (id - 205);
        else if (id >= 150 && id <= 159) rec->bdsUsed |= 1u << (id - 150);
        else if (id >= 38 && id <= 59) rec->bdsUsed |= 1u << (id - 38 + 10);
        else if (id >= 60 && id <= 64) rec->bdsUsed2 |= 1u << (id - 60);
    }
    rec->timeAccuracy = MI_EncodeGNSStimeAccuracy(bep_GetSWTimePtr()->uncertainty);
    zdr_getvislistFromNavChan(rec);
    return 0;
}

int32_t zdr_do1HzNav(void) {
    if (zdr_state != 0) return 3;
    if (zdr_platfcallbacks.navCycleBegin) zdr_platfcallbacks.navCycleBegin(1);
    zdr_gnssSatData_t sat;
    memset(&sat, 0, sizeof(sat));
    MarkEvent(8);
    NL_Main();
    const A6DOF_Ops_t *ops = A6DOF_GetOps();
    MarkEvent(9);
    const int32_t mode = NL_GetWorkingNavState()->navMode;
    if (mode == 4) MarkEvent(3);
    else if (mode == 5) MarkEvent(2);
    if (!ops->output10HzActive()) {
        memset(&zdr_fix1Hz.fix, 0, sizeof(zdr_fix1Hz.fix));
        zdr_GetGNSSNavData(&zdr_fix1Hz.fix);
        if (zdr_fix1Hz.companion[28]) zdr_callbacks.reportFix(&zdr_fix1Hz.fix, zdr_fix1Hz.companion);
        else zdr_fix1Hz.companion[28] = 1;
    } else if (A6DOF_Nav_Jumped() && A6DOF_TakeOver_1Hz_Now()) {
        /* the fusion engine corrected its position by more than 10 m (a
         * good GNSS fix after an outage): the corrected fix goes out now
         * rather than with the next 10 Hz sample */
        zdr_gnssNavData_t fix;
        uint8_t dyn[28];
        A6DOF_get10HzMsg67_1(reinterpret_cast<uint8_t *>(&fix));
        A6DOF_get10hzBodyDynamics(dyn);
        zdr_callbacks.reportFix(&fix, dyn);
    }
    zdr_GetGNSSSatData(&sat);
    zdr_callbacks.reportSatData(&sat);
    zdr_SendDrCoreMsgs();
    if (zdr_platfcallbacks.navCycleEnd) zdr_platfcallbacks.navCycleEnd(1);
    return 1;
}

int32_t zdr_do10HzNav(int32_t type, const zdr_sample10Hz_t *sample28) {
    if (zdr_state != 0) return 3;
    if (type != 1 && type != 14) return 0;
    uint8_t task[32] = {};
    task[0] = static_cast<uint8_t>(type);
    task[1] = 1;
    memcpy(task + 4, sample28, 28);
    log_print("DR_Mech_10Hz_Task validity%x ", LoadLE<uint16_t>(task + 4));
    const A6DOF_Ops_t *ops = A6DOF_GetOps();
    const uint32_t offMs = ops->tenHzOffsetMs(LoadLE<uint32_t>(task + 8));
    bep_GetSWTimePtr()->offset10Hz = static_cast<double>(static_cast<float>(offMs / 1000.0));
    ops->mech10HzTask(task);
    if (ops->output10HzActive()) {
        log_print("A6DOF_get10HzMsg67_1 dt=%lf", bep_GetSWTimePtr()->offset10Hz);
        zdr_gnssNavData_t fix;
        uint8_t dyn[28];
        A6DOF_get10HzMsg67_1(reinterpret_cast<uint8_t *>(&fix));
        A6DOF_get10hzBodyDynamics(dyn);
        zdr_callbacks.reportFix(&fix, dyn);
        return 1;
    }
    if (zdr_platfcallbacks.navCycleBegin) zdr_platfcallbacks.navCycleBegin(1);
    if (zdr_fix1Hz.companion[28] == 1) {
        zdr_fixProp.fix = zdr_fix1Hz.fix;
        zdr_fixProp.companion[28] = 1;
        zdr_propActive = 1;
        zdr_fix1Hz.companion[28] = 0;
    } else if (zdr_fixProp.companion[28] != 1) {
        memset(&zdr_fixProp.fix, 0, sizeof(zdr_fixProp.fix));
        zdr_GetGNSSNavData(&zdr_fixProp.fix);
    }
    log_print("GNSS Propagation dt=%lf", bep_GetSWTimePtr()->offset10Hz);
    if (zdr_propActive == 1) {
        MI_MultiHz_Output_M67_1(&zdr_fixProp.fix);
        zdr_callbacks.reportFix(&zdr_fixProp.fix, zdr_fixProp.companion);
    }
    if (zdr_platfcallbacks.navCycleEnd) zdr_platfcallbacks.navCycleEnd(1);
    return 1;
}

void zdr_SendDrCoreMsgs(void) {
    uint8_t msg[376];
    if (A6DOF_GetDrNavState(msg) == 0) zdr_callbacks.sendMessage(4, 136, msg);
    if (A6DOF_GetGnssOdoInfo(msg) == 0) zdr_callbacks.sendMessage(5, 64, msg);
    /* the channel report's source never has it available */
    if (MI_GetDr6DofGnssChanInfo() == 0 && A6DOF_GetGnssChanInfo(msg) == 0) zdr_callbacks.sendMessage(6, 376, msg);
}

int32_t NVM_SetData(int32_t, int32_t id, int32_t, int32_t length, const void *data) {
    /* only the calibration record, and never past it */
    if (id == 32 && data && length >= 0 && length <= static_cast<int32_t>(sizeof(zdr_a6dofNvmData)))
        memcpy(zdr_a6dofNvmData, data, static_cast<size_t>(length));
    return 4;
}

int32_t NVM_RequestData(int32_t id, int32_t, int32_t length, void *buffer) {
    if (id != 32 || !buffer || length < 0 || length > static_cast<int32_t>(sizeof(zdr_a6dofNvmData))) return 4;
    memcpy(buffer, zdr_a6dofNvmData, static_cast<size_t>(length));
    return 5;
}

int32_t zdr_clearNVData(uint32_t mask) {
    if (zdr_state != 0) return 3;
    static const uint8_t zeros[168] = {};
    if (mask == 0xFFFF) {
        const int32_t a = zdr_callbacks.writeNvm(1, 168, zeros);
        const int32_t b = zdr_callbacks.writeNvm(3, 88, zeros);
        return (a == 1 && b == 1) ? 1 : 0;
    }
    if (mask == 0x4000) return zdr_callbacks.writeNvm(1, 168, zeros) == 1 ? 1 : 0;
    return 0;
}

int32_t zdr_clearRAMData(void) {
    if (zdr_state != 0) return 3;
    NL_ClearSVState();
    NL_ClearNavChan();
    NL_ClearLastNavChan();
    NL_ClearNLInternals();
    NL_ClearSavedAidInfo();
    NL_ClearAidingAltitude();
    NL_ClearLastValidatedFix();
    return 1;
}

} // extern "C"
