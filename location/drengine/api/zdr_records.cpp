/* Output records: the geodetic navigation record, the fix record handed to
 * reportFix with its 10 Hz refresh, the navigation init record and the
 * BeiDou satellite numbering. */
#include "location/drengine/api/zdr_records.h"

#include <math.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/a6dof/a6dof_iface.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"

namespace {

constexpr double kRadToDeg = 57.29577951308232;

// Record fields are addressed by byte offset; memcpy avoids alignment and aliasing trouble and
// keeps the machine's byte order.
template <typename T> void Put(uint8_t *p, T v) { memcpy(p, &v, sizeof(T)); }
template <typename T> T Get(const uint8_t *p) {
    T v;
    memcpy(&v, p, sizeof(T));
    return v;
}

// The working state counts as usable once its flags are nonzero; until then readers get the last
// state. The result points at library state, not at a snapshot.
const NL_NavState_t *StateForRead() {
    const NL_NavState_t *w = NL_GetWorkingNavState();
    return w->flags ? w : NL_GetLastNavState();
}

// Uses the same bounds as bep_getGPSTime; keep the two in step, or the records and the clock will
// disagree on whether time is known.
int SwTimeKnown() {
    const float u = bep_GetSWTimePtr()->uncertainty;
    return u > 0.0f && u < 86400.0f;
}

int16_t SatS16(double v) {
    if (!(v == v)) return 0;
    const double r = v < 0.0 ? -floor(-v + 0.5) : floor(v + 0.5);
    if (r >= 32767.0) return 32767;
    if (r <= -32767.0) return -32767;
    return static_cast<int16_t>(r);
}

uint32_t SatU32Trunc(double v) {
    if (!(v > 0.0)) return 0u;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

uint8_t DopByte(float dop) {
    // Units of 0.2, truncated: a DOP of 1.5 gives 7, and values from about 51 up read 255. Zero,
    // negative and NaN give 0.
    const double v = static_cast<double>(dop) / 0.2;
    if (!(v > 0.0)) return 0;
    return v >= 255.0 ? 255 : static_cast<uint8_t>(v);
}

/* Course word: heading x 100 + 0.5; 359.995 degrees and above read as 0. */
uint16_t CourseWord(float heading) {
    // -90 becomes 270 and is stored as 27000. Without the wrap, 359.997 would come out as 36000.
    // One turn at most is added, so anything still negative is clamped to 0.
    double h = heading;
    if (h < 0.0) h += 360.0;
    if (h >= 359.995) h = 0.0;
    return MI_SatTruncU16(h * 100.0 + 0.5);
}

/* UTC date and time of a GPS time (software time of week plus the 10 Hz
 * offset, less the clock bias and the leap seconds), into the record's
 * year, month-day-hour-minute and millisecond fields. */
void FillUtc(double tow, int32_t week, double clockBias, uint8_t *year2, uint8_t *mdhm, uint8_t *ms2) {
    MI_UTC_t u;
    MI_UtcOfGpsTime(tow - clockBias, week, &u);
    Put<uint16_t>(year2, u.year);
    mdhm[0] = u.month;
    mdhm[1] = u.day;
    mdhm[2] = u.hour;
    mdhm[3] = u.minute;
    // Seconds and milliseconds share this 16-bit field: 59.999 s is stored as 59999.
    Put<uint16_t>(ms2, u.ms);
}

/* Used-satellite lists of the fix record from the channels in use. */
void FillUsedLists(uint8_t *fix) {
    // Builds five 32-bit words at offsets 108 to 124, one bit per satellite in use. An id outside
    // the listed ranges gets an empty mask from mGalPrnBitMask and so adds nothing.
    const NL_NavChan_t *ch = NL_GetNavChan();
    uint32_t gps = 0, sbas = 0, glo = 0, w120 = 0, bds = 0;
    uint64_t gal = 0;
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].usedInPR) continue;
        const int id = ch[i].svId;
        if (id >= 1 && id <= 32) gps |= 1u << (id - 1);
        else if (id >= 120 && id <= 138) sbas |= 1u << (id - 120);
        else if (id >= 65 && id <= 88) glo |= 1u << (id - 65);
        else if (id >= 193 && id <= 197) w120 |= 1u << (id - 193);
        else if (id >= 150 && id <= 154) w120 |= 1u << (id - 150 + 10);
        else if (id >= 155 && id <= 159) bds |= 1u << (id - 155);
        else if (id >= 38 && id <= 64) bds |= 1u << (id - 38 + 5);
        else gal |= mGalPrnBitMask(id);
    }
    // The 36 Galileo bits fill room the other lists leave free: 13 go above the 19 SBAS bits, 8
    // above the 24 GLONASS bits and the last 15 into bits 15 to 29 of w120. Id 220 is Galileo bit
    // 15, which lands in bit 26 of glo. Widening another range would collide with these.
    sbas |= static_cast<uint32_t>(gal & 0x1FFFu) << 19;
    glo |= static_cast<uint32_t>((gal >> 13) & 0xFFu) << 24;
    w120 |= static_cast<uint32_t>((gal >> 21) & 0x7FFu) << 15;
    w120 |= static_cast<uint32_t>((gal >> 32) & 0xFu) << 26;
    Put<uint32_t>(fix + 108, gps);
    Put<uint32_t>(fix + 112, sbas);
    Put<uint32_t>(fix + 116, glo);
    Put<uint32_t>(fix + 120, w120);
    Put<uint32_t>(fix + 124, bds);
}

} // namespace

extern "C" {

uint8_t MI_EncodeGNSStimeAccuracy(double seconds) {
    const double a = fabs(seconds);
    // 0 stands for no usable accuracy: zero, NaN or more than 5 s. Otherwise a smaller class is a
    // better one, with inclusive limits: 0.001 s gives 2 and exactly 5 s gives 4.
    if (!(a > 0.0) || a > 5.0) return 0;
    if (a <= 5e-7) return 1;
    if (a <= 0.01) return 2;
    if (a <= 2.0) return 3;
    return 4;
}

/* ---- BeiDou and constellation numbering ---- */
int32_t mBdsGeoIgsoPrnRangeOk(int32_t id) { return (id >= 150 && id <= 159) || (id >= 38 && id <= 64); }
// Narrower than mBdsGeoIgsoPrnRangeOk: ids 150 to 154 are left out.
int32_t mBdsIgsoPrnRangeOk(int32_t id) { return (id >= 155 && id <= 159) || (id >= 38 && id <= 64); }
// Packs both id ranges into 0 to 36 without gaps: 150 gives 0, 159 gives 9, 38 gives 10 and 64
// gives 36. svd_bdsConvertIndex2Prn is the inverse and answers 0 where this one answers -1.
int32_t svd_bdsConvertPrn2Index(int32_t id) {
    if (id >= 150 && id <= 159) return id - 150;
    if (id >= 38 && id <= 64) return id - 38 + 10;
    return -1;
}
int32_t svd_bdsConvertIndex2Prn(int32_t index) {
    if (index >= 0 && index <= 9) return index + 150;
    if (index >= 10 && index <= 36) return index - 10 + 38;
    return 0;
}
// A different order from svd_bdsConvertPrn2Index, matching the bits in FillUsedLists. It is not
// unique: 43 and 150 both give 10, because they belong to different words. An unknown id gives 0,
// which is also the index of 155, so check the range first.
int32_t svd_bdsGetOspVisListIndex(int32_t id) {
    if (id >= 150 && id <= 154) return id - 150 + 10;
    if (id >= 155 && id <= 159) return id - 155;
    if (id >= 38 && id <= 64) return id - 38 + 5;
    return 0;
}
// The low 32 bits match the BeiDou word of the fix record; ids 150 to 154 follow in bits 32 to 36.
uint64_t mBdsPrnBitMask(int32_t id) {
    if (id >= 155 && id <= 159) return 1ull << (id - 155);
    if (id >= 38 && id <= 64) return 1ull << (id - 38 + 5);
    if (id >= 150 && id <= 154) return 1ull << (id - 150 + 32);
    return 0;
}
uint64_t mGalPrnBitMask(int32_t id) {
    if (id >= 205 && id <= 236) return 1ull << (id - 205);
    if (id >= 237 && id <= 240) return 1ull << (id - 237 + 32);
    return 0;
}
// Bits are numbered within one constellation: ids 1 and 70 both give bit 0. Masks of different
// constellations must therefore not be merged.
uint64_t mGnssPrnBitMask(int32_t id) {
    if (id >= 1 && id <= 32) return 1ull << (id - 1);
    if (id >= 70 && id <= 83) return 1ull << (id - 70);
    if (mBdsGeoIgsoPrnRangeOk(id)) return mBdsPrnBitMask(id);
    return mGalPrnBitMask(id);
}

/* ---- navigation type and geodetic record ---- */
const char *DbgNavMode(int32_t mode) {
    static const char *const kNames[] = {"NoNav", "VisSat", "TimeXfr", "Stat", "LSQFix", "KFNav", "Kyrixnav", "DGPSBase"};
    return (mode >= 0 && mode <= 7) ? kNames[mode] : "InvalidMode";
}

int32_t MI_GetNavMode(uint16_t *type) {
    *type = 0;
    // The type has already been set to 0, so a caller that gets -1 still holds a defined value.
    if (!NL_IsNLInitialized()) return -1;
    int32_t mode = 0;
    if (NL_GetCurrentNAVMode_NL3(&mode) != 5) return -1;
    const NL_NavState_t *s = StateForRead();
    const NL_Control_t *c = NL_GetControlBlock();
    uint16_t t = 0;
    if (mode == 5) {
        // The low three bits hold the position type: satellite counts 1 to 4 stand for themselves,
        // more than 4 reads 4, and none reads 7. Mode 4 uses 5 for up to three satellites and 6
        // for more.
        const int n = s->numSvUsed;
        t = static_cast<uint16_t>(n == 0 ? 7 : (n > 4 ? 4 : n));
    } else if (mode == 4) {
        t = static_cast<uint16_t>(s->numSvUsed <= 3 ? 5 : 6);
    } else if (mode != 0 && mode != 1) {
        log_print("MI_VAR::MI_GetNavMode err: Mode %s (%d)", DbgNavMode(mode), mode);
        t = 0;
    }
    // One of three altitude codes is set, with altMode 1 ahead of altSource. Mode 5 with six
    // satellites, altSource 0, altMode not 1 and a DGPS code gives 4 + 0x10 + 0x80 = 0x94.
    if (c->altMode == 1) t |= 0x30;
    else if (c->altSource != 0) t |= 0x20;
    else t |= 0x10;
    if (s->dgpsCode) t |= 0x80;
    *type = t;
    return 0;
}

void MI_GetUTCFields(double tow, int32_t week, double clockBias, uint8_t *year2, uint8_t *mdhm, uint8_t *ms2) {
    FillUtc(tow, week, clockBias, year2, mdhm, ms2);
}

// Rewrites the type word for the fusion engine. Without a valid fusion solution it adds 0x6000 and
// leaves the other bits alone. Otherwise the mask first clears 0x1000, 0x200 and 0x100, which the
// library's own solution may have set.
void MI_DR_Append_NavMode(uint16_t *word) {
    const A6DOF_Ops_t *ops = A6DOF_GetOps();
    if (!ops->navValid()) {
        *word = static_cast<uint16_t>(*word | 0x6000);
        return;
    }
    /* the fusion filter type: the pseudoranges its last update used */
    uint16_t w = static_cast<uint16_t>((*word & 0x8CFF) | 0x6000);
    const uint8_t type = ops->filterType();
    // No pseudoranges used: position type 7 replaces the old one and the DGPS bit 0x80 is dropped.
    // From 5 to 32, the branch below sets 0x200 again together with 0x104.
    if (type == 0) w = static_cast<uint16_t>(((w | 0x100) & 0xED78) | 7);
    else if (type <= 4) w = static_cast<uint16_t>(w | (0x100 + type));
    else if (type <= 32) w = static_cast<uint16_t>(w | 0x304);
    else w = static_cast<uint16_t>(w | 0x100);
    *word = w;
}

// Fills the record from the library's state, then lets the fusion engine overwrite its share. Gaps
// such as offsets 50, 88 and 90 are not written here, yet zdr_GetGNSSNavData copies them, so rec
// must arrive cleared.
int32_t MI_GetGeodNavState(uint8_t rec[96]) {
    uint16_t type = 0;
    if (MI_GetNavMode(&type) != 0) return -1;
    const NL_NavState_t *s = StateForRead();
    const int32_t known = SwTimeKnown();
    const int posType = type & 7;
    uint16_t validity = s->validated ? 0 : 1;
    Put<uint16_t>(rec + 0, validity);
    // These two bits go in before MI_DR_Append_NavMode, which clears them when the fusion solution
    // takes over. Set afterwards, they would describe the wrong solution.
    if (s->validated) type |= 0x200;
    if (!s->velValid) type |= 0x1000;
    MI_DR_Append_NavMode(&type);
    Put<uint16_t>(rec + 2, type);
    /* time of week in ms, rounded; a value reaching one week wraps */
    int32_t week = static_cast<uint16_t>(s->week);
    // 604799.9996 s rounds to 604800000 ms and becomes 0 of the next week. The negated test below
    // also turns NaN into 0 before the cast.
    double ms = floor(s->tow * 1000.0 + 0.5);
    if (!(ms >= 0.0)) ms = 0.0;
    if (ms >= 604800000.0) {
        ms -= 604800000.0;
        ++week;
    }
    Put<uint16_t>(rec + 4, static_cast<uint16_t>(week));
    Put<uint32_t>(rec + 8, static_cast<uint32_t>(ms));
    const bep_swTime_t *sw = bep_GetSWTimePtr();
    // UTC comes from the software clock with its 10 Hz offset, while the GPS week and milliseconds
    // above come from the navigation state.
    FillUtc(sw->tow + sw->offset10Hz, sw->week, s->clockBias, rec + 12, rec + 14, rec + 18);
    uint32_t gps = 0;
    int sbasUsed = 0;
    const NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i) {
        if (!ch[i].usedInPR) continue;
        if (ch[i].svId >= 1 && ch[i].svId <= 32) gps |= 1u << (ch[i].svId - 1);
        if (ch[i].svId >= 120 && ch[i].svId <= 138) sbasUsed = 1;
    }
    Put<uint32_t>(rec + 20, gps);
    const double *lla = s->outLla;
    // Units of 1e-7 degree: 180 degrees is 1800000000, which still fits a signed 32-bit word.
    Put<int32_t>(rec + 24, MI_SatRoundS32(lla[0] * kRadToDeg * 1e7));
    Put<int32_t>(rec + 28, MI_SatRoundS32(lla[1] * kRadToDeg * 1e7));
    Put<int32_t>(rec + 32, MI_SatRoundS32(lla[2] * 100.0));
    Put<int32_t>(rec + 36, MI_SatRoundS32((lla[2] - NL_GeoidSepMeter()) * 100.0));
    // The same datum code that MI_GetDatum reports for WGS 84.
    rec[40] = 21;
    const double vn = s->outVelNed[0], ve = s->outVelNed[1], vd = s->outVelNed[2];
    Put<uint16_t>(rec + 42, MI_SatTruncU16(sqrt(vn * vn + ve * ve) * 100.0));
    Put<uint16_t>(rec + 44, CourseWord(s->outHeading));
    // The state's third component points down, so the sign is turned to give climb: -1.5 is stored
    // as 150.
    Put<int16_t>(rec + 48, SatS16(-vd * 100.0));
    Put<uint32_t>(rec + 52, SatU32Trunc(s->outHorizUnc * 100.0));
    Put<uint32_t>(rec + 56, SatU32Trunc(s->vertUnc * 100.0));
    Put<uint16_t>(rec + 64, MI_SatTruncU16(s->velUnc * 100.0));
    Put<int32_t>(rec + 68, MI_ClockBiasWord(s->clockBias));
    // The fraction is cut before scaling: a product of 12.9 becomes 12 and is stored as 228.
    const double drift = trunc(s->clockDrift * NL_C);
    Put<int32_t>(rec + 76, MI_SatRoundS32(drift * 0.1902936727983649 * 100.0));
    Put<uint32_t>(rec + 84, SatU32Trunc(s->distanceOut));
    rec[92] = s->numSvUsed;
    rec[93] = DopByte(posType == 1 || posType == 2 ? 0.0f : s->dops[2]);
    uint8_t mode = 0;
    if (known) mode |= 0x08;
    if (svd_hasUTC()) mode |= 0x10;
    if (sbasUsed) mode |= 0x20;
    rec[94] = mode;
    // Must stay last, because it overwrites position, velocity, uncertainty and mode fields
    // written above. The type passed in already carries the fusion bits.
    MI_DR_Append_GeodNavState(rec, type);
    return 0;
}

// Does nothing without a valid fusion solution. Week, time, UTC, distance, satellite count and the
// DOP byte keep the library's values even when it runs.
void MI_DR_Append_GeodNavState(uint8_t rec[96], uint16_t type) {
    if (!A6DOF_GetOps()->navValid()) return;
    const A6DOF_NavState_t &n = A6DOF_NavState;
    Put<uint16_t>(rec + 2, type);
    // 0 means valid here; it replaces a 1 left by a library state that was not validated.
    Put<uint16_t>(rec + 0, 0);
    // This state holds degrees already, unlike the library's outLla and the mechanisation state,
    // which are converted with kRadToDeg.
    Put<int32_t>(rec + 24, MI_SatRoundS32(n.lat * 1e7));
    Put<int32_t>(rec + 28, MI_SatRoundS32(n.lon * 1e7));
    Put<int32_t>(rec + 32, MI_SatRoundS32(static_cast<double>(n.height) * 100.0));
    Put<int32_t>(rec + 36, MI_SatRoundS32((static_cast<double>(n.height) - NL_GeoidSepMeter()) * 100.0));
    // Fusion speed may be negative. The record stores its size here, and the sign survives as bit
    // 0x80 of the mode byte below.
    Put<uint16_t>(rec + 42, MI_SatTruncU16(fabs(static_cast<double>(n.speed)) * 100.0));
    Put<uint16_t>(rec + 44, CourseWord(n.course));
    Put<int16_t>(rec + 48, SatS16(-static_cast<double>(n.vel[2]) * 100.0));
    Put<uint32_t>(rec + 52, SatU32Trunc(static_cast<double>(n.hSigma) * 100.0));
    Put<uint32_t>(rec + 56, SatU32Trunc(static_cast<double>(n.vSigma) * 100.0));
    Put<uint16_t>(rec + 64, MI_SatTruncU16(static_cast<double>(n.hVelSigma) * 100.0));
    // The fusion engine's bias is a distance, so it is divided by NL_C to get the seconds
    // MI_ClockBiasWord expects. Its drift is used below without the NL_C factor for the same
    // reason.
    Put<int32_t>(rec + 68, MI_ClockBiasWord(n.clockBias / NL_C));
    Put<int32_t>(rec + 76, MI_SatRoundS32(trunc(static_cast<double>(n.clockDrift)) * 0.1902936727983649 * 100.0));
    Put<uint16_t>(rec + 90, MI_SatTruncU16(static_cast<double>(n.courseSigma) * 100.0));
    // Clears 0x08, 0x10, 0x40 and 0x80 but keeps the SBAS bit 0x20. Both 88 and 24 then set the
    // time-known and UTC bits, whatever the software clock said; 88 adds 0x40 for enabled sensors.
    uint8_t mode = static_cast<uint8_t>(rec[94] & ~0xD8u);
    mode = static_cast<uint8_t>(mode | (A6DOF_GetSensorsEnabled() ? 88u : 24u));
    if (n.speed < 0.0f) mode = static_cast<uint8_t>(mode | 0x80u);
    rec[94] = mode;
    /* the GPS satellites the fusion filter used */
    int16_t ids[32];
    A6DOF_GetNavSVList(ids);
    uint32_t gps = 0;
    for (int i = 0; i < 32; ++i)
        if (ids[i] >= 1 && ids[i] <= 32) gps |= 1u << (ids[i] - 1);
    Put<uint32_t>(rec + 20, gps);
}

int32_t MI_GetNavDOPs(float dops[5]) {
    uint16_t type = 0;
    if (MI_GetNavMode(&type) != 0) return -1;
    const NL_NavState_t *s = StateForRead();
    /* GDOP, HDOP, PDOP, TDOP, VDOP from the state's GDOP, PDOP, HDOP, VDOP, TDOP */
    dops[0] = s->dops[0];
    dops[1] = s->dops[2];
    dops[2] = s->dops[1];
    dops[3] = s->dops[4];
    dops[4] = s->dops[3];
    // Position types 1 and 2 report no DOPs, in line with the zero DOP byte in MI_GetGeodNavState.
    if ((type & 7) == 1 || (type & 7) == 2) memset(dops, 0, sizeof(float) * 5);
    return 0;
}

// Both parts are truncated, so the remainder does not go negative: 1.50048828125 s splits into
// 1500 ms and 488281 ns.
void MI_SplitTowMs(double tow, uint32_t *ms, uint32_t *subMsNs) {
    *ms = SatU32Trunc(tow * 1000.0);
    *subMsNs = SatU32Trunc(tow * 1e9 - static_cast<double>(*ms) * 1e6);
}

int32_t zdr_GetGNSSNavData(zdr_gnssNavData_t *fixRecord) {
    uint8_t *fix = reinterpret_cast<uint8_t *>(fixRecord);
    uint8_t geod[96] = {};
    float dops[5] = {};
    // Both sources are read before the first write, so a failure leaves the caller's record
    // untouched. On success, bytes not assigned below keep whatever the caller had there.
    if (MI_GetGeodNavState(geod) != 0 || MI_GetNavDOPs(dops) != 0) return -1;
    const int32_t known = SwTimeKnown();
    // Without a known software time the record is marked 1, whatever the navigation state says.
    Put<uint32_t>(fix + 0, known ? Get<uint16_t>(geod + 0) : 1u);
    Put<uint32_t>(fix + 4, Get<uint16_t>(geod + 2));
    const NL_NavState_t *s = StateForRead();
    Put<uint16_t>(fix + 8, Get<uint16_t>(geod + 4));
    uint32_t ms = 0, subNs = 0;
    MI_SplitTowMs(s->tow, &ms, &subNs);
    Put<uint32_t>(fix + 12, ms);
    Put<uint32_t>(fix + 16, subNs);
    fix[22] = 0;
    fix[23] = 1;
    memcpy(fix + 24, geod + 12, 8); /* UTC year, month, day, hour, minute, ms */
    fix[32] = static_cast<uint8_t>(MI_GetUTCOffset());
    fix[33] = geod[40];
    /* the geodetic clock-bias word converted as an unsigned 32-bit value */
    Put<double>(fix + 40, static_cast<double>(Get<uint32_t>(geod + 68)));
    Put<int32_t>(fix + 52, Get<int32_t>(geod + 76));
    memcpy(fix + 60, geod + 24, 16); /* latitude, longitude, both altitudes */
    Put<uint16_t>(fix + 76, Get<uint16_t>(geod + 42));
    Put<uint16_t>(fix + 78, Get<uint16_t>(geod + 44));
    Put<int16_t>(fix + 80, Get<int16_t>(geod + 48));
    Put<int16_t>(fix + 82, Get<int16_t>(geod + 50));
    Put<uint32_t>(fix + 84, Get<uint32_t>(geod + 84));
    // Offset 90 of the geodetic record is written by the fusion overlay alone; otherwise it is
    // still 0 from the cleared array.
    Put<uint16_t>(fix + 88, Get<uint16_t>(geod + 90));
    Put<uint16_t>(fix + 90, Get<uint16_t>(geod + 88));
    Put<uint32_t>(fix + 92, Get<uint32_t>(geod + 52));
    Put<uint32_t>(fix + 96, Get<uint32_t>(geod + 56));
    Put<uint16_t>(fix + 100, Get<uint16_t>(geod + 64));
    // The bytes run GDOP, PDOP, HDOP, VDOP, TDOP, while MI_GetNavDOPs delivers GDOP, HDOP, PDOP,
    // TDOP, VDOP; hence the crossed indices.
    fix[102] = DopByte(dops[0]);
    fix[103] = DopByte(dops[2]);
    fix[104] = DopByte(dops[1]);
    fix[105] = DopByte(dops[4]);
    fix[106] = DopByte(dops[3]);
    fix[107] = geod[92];
    if (geod[92]) FillUsedLists(fix);
    // The low byte comes from the geodetic record; 0x100 is set in every full record and 0x200
    // when the software time is known.
    uint32_t mode = geod[94] | 0x100u;
    if (known) mode |= 0x200u;
    Put<uint32_t>(fix + 128, mode);
    return 0;
}

// Refreshes part of an existing fix record in place; satellite lists, DOPs and mode bits stay as
// zdr_GetGNSSNavData left them. Week and milliseconds are written before a solution is found, so
// even a -1 return has moved the time.
int32_t MI_MultiHz_Output_M67_1(zdr_gnssNavData_t *fixRecord) {
    uint8_t *fix = reinterpret_cast<uint8_t *>(fixRecord);
    bep_GPSTime_t t;
    bep_getGPSTime(&t);
    Put<uint16_t>(fix + 8, t.week);
    Put<uint32_t>(fix + 12, SatU32Trunc(t.tow * 1000.0));
    const bep_swTime_t *sw = bep_GetSWTimePtr();
    NL_OutputFix_t out;
    memset(&out, 0, sizeof(out));
    if (A6DOF_GetOps()->navValid()) {
        /* the fusion engine's mechanisation, carried on by the offset */
        A6DOF_MechState_t ms;
        A6DOF_GetMechState(&ms);
        double lat = ms.lat, lon = ms.lon;
        float h = ms.height;
        // Position alone is carried forward by the offset. Speed, heading and vertical velocity
        // below are the mechanisation's own values, and the uncertainties come from the last
        // fusion state.
        A6DOF_GetPropMechFix(static_cast<float>(sw->offset10Hz), &lat, &lon, &h);
        FillUtc(sw->tow + sw->offset10Hz, sw->week, StateForRead()->clockBias, fix + 24, fix + 26, fix + 30);
        Put<int32_t>(fix + 60, MI_SatRoundS32(lat * kRadToDeg * 1e7));
        Put<int32_t>(fix + 64, MI_SatRoundS32(lon * kRadToDeg * 1e7));
        Put<int32_t>(fix + 68, MI_SatRoundS32(static_cast<double>(h) * 100.0));
        Put<int32_t>(fix + 72, MI_SatRoundS32((static_cast<double>(h) - NL_GeoidSepMeter()) * 100.0));
        Put<uint16_t>(fix + 76, MI_SatTruncU16(static_cast<double>(ms.hSpeed) * 100.0));
        Put<uint16_t>(fix + 78, CourseWord(ms.heading));
        Put<int16_t>(fix + 80, SatS16(-static_cast<double>(ms.vel[2]) * 100.0));
        const A6DOF_NavState_t &n = A6DOF_NavState;
        Put<uint32_t>(fix + 92, SatU32Trunc(static_cast<double>(n.hSigma) * 100.0));
        Put<uint32_t>(fix + 96, SatU32Trunc(static_cast<double>(n.vSigma) * 100.0));
        Put<uint16_t>(fix + 100, MI_SatTruncU16(static_cast<double>(n.hVelSigma) * 100.0));
        return 0;
    }
    // Any answer but 1 means no propagated fix: UTC is still refreshed, while position and
    // velocity keep their earlier values.
    if (NL_IF_Output(static_cast<float>(sw->offset10Hz), &out) != 1) {
        FillUtc(sw->tow + sw->offset10Hz, sw->week, StateForRead()->clockBias, fix + 24, fix + 26, fix + 30);
        return -1;
    }
    FillUtc(sw->tow + sw->offset10Hz, sw->week, StateForRead()->clockBias, fix + 24, fix + 26, fix + 30);
    Put<int32_t>(fix + 60, MI_SatRoundS32(out.lla[0] * kRadToDeg * 1e7));
    Put<int32_t>(fix + 64, MI_SatRoundS32(out.lla[1] * kRadToDeg * 1e7));
    Put<int32_t>(fix + 68, MI_SatRoundS32(out.lla[2] * 100.0));
    Put<int32_t>(fix + 72, MI_SatRoundS32((out.lla[2] - NL_GeoidSepMeter()) * 100.0));
    const double vn = out.velNed[0], ve = out.velNed[1];
    Put<uint16_t>(fix + 76, MI_SatTruncU16(sqrt(vn * vn + ve * ve) * 100.0));
    Put<uint16_t>(fix + 78, CourseWord(out.heading));
    Put<int16_t>(fix + 80, SatS16(-static_cast<double>(out.velNed[2]) * 100.0));
    Put<uint32_t>(fix + 84, SatU32Trunc(out.distance));
    Put<uint16_t>(fix + 90, 0);
    Put<uint32_t>(fix + 92, SatU32Trunc(out.horizUnc * 100.0));
    Put<uint32_t>(fix + 96, SatU32Trunc(out.vertUnc * 100.0));
    Put<uint16_t>(fix + 100, MI_SatTruncU16(out.velUnc * 100.0));
    return 0;
}

/* ---- navigation init record ---- */
int32_t zdr_GetNLInit(zdr_navInitData_t *initRecord) {
    uint8_t *r = reinterpret_cast<uint8_t *>(initRecord);
    const NL_Control_t *c = NL_GetControlBlock();
    r[1] = static_cast<uint8_t>(c->altMode);
    r[2] = static_cast<uint8_t>(c->altSource);
    Put<float>(r + 4, c->altInput);
    r[8] = static_cast<uint8_t>(c->degradedMode);
    Put<uint16_t>(r + 10, static_cast<uint16_t>(c->degradedTimeout & 0xFF));
    Put<uint16_t>(r + 12, static_cast<uint16_t>(c->drTimeout & 0xFF));
    r[16] = static_cast<uint8_t>(c->modeBits);
    r[24] = static_cast<uint8_t>(c->dgpsMode);
    Put<uint16_t>(r + 28, static_cast<uint16_t>(c->elevMask));
    Put<uint16_t>(r + 30, c->navPowerMask);
    r[40] = static_cast<uint8_t>(c->staticNav);
    // The control settings above need no running library, so they are filled even when this
    // returns -1. The state fields below are not.
    if (!NL_IsNLInitialized()) return -1;
    const NL_NavState_t *s = NL_GetWorkingNavState();
    for (int i = 0; i < 3; ++i) Put<double>(r + 48 + 8 * i, s->ecef[i]);
    // Types 0, 2 and 3 pass through, and 1 and 4 to 6 are reported as 1. Any other value leaves
    // the byte as the caller had it.
    const int32_t ps = s->posInitType;
    if (ps == 0 || ps == 2 || ps == 3) r[72] = static_cast<uint8_t>(ps);
    else if (ps == 1 || (ps >= 4 && ps <= 6)) r[72] = 1;
    Put<double>(r + 80, s->tow);
    Put<uint16_t>(r + 88, static_cast<uint16_t>(s->week));
    const int32_t ts = s->timeInitType;
    if (ts >= 0 && ts <= 4) r[90] = static_cast<uint8_t>(ts);
    else if (ts >= 5 && ts <= 7) r[90] = 1;
    // Indexed by clockInitType: 3 is reported as 4, and 4 to 6 fold into 1.
    static const uint8_t kDriftSource[7] = {0, 1, 2, 4, 1, 1, 1};
    const int32_t cs = s->clockInitType;
    if (cs >= 0 && cs <= 6) r[104] = kDriftSource[cs];
    Put<double>(r + 96, s->clockDrift);
    return 0;
}

int32_t zdr_GetNLAuxInit(void *auxPart) {
    uint8_t *r = static_cast<uint8_t *>(auxPart);
    uint8_t aux[36];
    // Clearing the 36 bytes on failure keeps stale data from passing as stored init information.
    if (!NL_AuxInitInfoPresent() || NL_GetAuxInitInfoData(aux) != 5) {
        memset(r, 0, 36);
        return -1;
    }
    /* stored uncertainty (s) as microseconds plus one */
    Put<uint32_t>(r + 0, SatU32Trunc(1.0 + static_cast<double>(Get<float>(aux + 0)) * 1e6));
    Put<uint16_t>(r + 4, Get<uint16_t>(aux + 4));   /* week */
    Put<uint32_t>(r + 8, Get<uint32_t>(aux + 8));   /* time of week, s */
    Put<uint16_t>(r + 12, Get<uint16_t>(aux + 6));  /* horizontal error */
    Put<uint16_t>(r + 14, Get<uint16_t>(aux + 12)); /* vertical error */
    r[16] = aux[14];
    r[17] = aux[15];
    Put<uint16_t>(r + 18, Get<uint16_t>(aux + 16));
    memcpy(r + 20, aux + 20, 16);
    return 0;
}

/* ---- time, datum and frames ---- */
void GetDate(int32_t week, double tow, uint16_t *year, uint8_t *month, uint8_t *day) {
    /* days since 1980-01-06, then the civil date (proleptic Gregorian) */
    const int64_t n = 7 * static_cast<int64_t>(week) + static_cast<int64_t>(floor(tow / 86400.0));
    // Counting years from 1 March puts the leap day at the end of the year, so the month formula
    // needs no leap case. Week 0 with time 0 gives z = 723125, era 4, yoe 379 and doy 311, which
    // comes out as 6 January 1980.
    const int64_t z = n + 723125; /* 1980-01-06 in days from 0000-03-01 */
    // 146097 days make 400 years. Subtracting 146096 first turns the truncating division into a
    // floor for negative day counts.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March, and every five of them from there span 153 days. Months 10 and
    // 11 are January and February, which is why the year below gains one for them.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    *year = static_cast<uint16_t>(y);
    *month = static_cast<uint8_t>(m);
    *day = static_cast<uint8_t>(d);
}

void MI_ConvertTOWtoUTC(double tow, uint8_t *hour, uint8_t *minute, uint16_t *secMs) {
    double sod = tow - 86400.0 * floor(tow / 86400.0);
    // A tiny negative time can round up to a full 86400 in the line above; this brings it back to
    // midnight.
    if (sod >= 86400.0) sod -= 86400.0;
    const int32_t h = static_cast<int32_t>(sod / 3600.0);
    // 90061.5 s is 3661.5 s into the day: hour 1, minute 1 and 1500 ms. Rounding can lift 59.9997
    // s to 60000 ms, which is why MI_UtcOfGpsTime runs AdjustSeconds afterwards.
    const int32_t m = static_cast<int32_t>((sod - 3600.0 * h) / 60.0);
    *hour = static_cast<uint8_t>(h);
    *minute = static_cast<uint8_t>(m);
    *secMs = MI_SatTruncU16(floor((sod - 3600.0 * h - 60.0 * m) * 1000.0 + 0.5));
}

void AdjustSeconds(MI_UTC_t *u, int32_t *leapInsert) {
    if (u->ms < 60000) return;
    /* a leap second being inserted is shown as second 60 */
    if (leapInsert && *leapInsert) {
        *leapInsert = 0;
        return;
    }
    // Carries a single minute upward and returns at the first field that does not overflow. 60000
    // ms at 23:59 on 31 December 2019 becomes 0 ms at 00:00 on 1 January 2020.
    u->ms = static_cast<uint16_t>(u->ms - 60000);
    if (++u->minute < 60) return;
    u->minute = 0;
    if (++u->hour < 24) return;
    u->hour = 0;
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int leapYear = (u->year % 4 == 0 && u->year % 100 != 0) || u->year % 400 == 0;
    const int len = (u->month >= 1 && u->month <= 12 ? kDays[u->month - 1] : 31) + (u->month == 2 && leapYear ? 1 : 0);
    if (++u->day <= len) return;
    u->day = 1;
    if (++u->month <= 12) return;
    u->month = 1;
    ++u->year;
}

void MI_UtcOfGpsTime(double t, int32_t week, MI_UTC_t *u) {
    // NaN fails this test too and becomes 0, so each loop below makes only a few passes.
    if (!(fabs(t) < 4.0 * NL_WEEK_S)) t = 0.0; /* not a time of week: no wrap loop */
    while (t >= NL_WEEK_S) {
        t -= NL_WEEK_S;
        ++week;
    }
    while (t < 0.0) {
        t += NL_WEEK_S;
        --week;
    }
    /* the leap seconds the plug-in reported as valid, else the table's */
    uint8_t status = 0;
    int8_t leap = 0;
    svd_GetUTCOffset(&status, &leap);
    // A reported count applies only with status 32, the same rule that sets g_UTCdecoded.
    t -= status == 32 ? leap : LU_Geo_LeapSecondsForGpsWeekTow(week, t);
    // Taking off the leap seconds can cross the week start again: 5 s less 18 gives 604787 s of
    // the week before.
    while (t < 0.0) {
        t += NL_WEEK_S;
        --week;
    }
    memset(u, 0, sizeof(*u));
    GetDate(week, t, &u->year, &u->month, &u->day);
    MI_ConvertTOWtoUTC(t, &u->hour, &u->minute, &u->ms);
    // With no leap flag passed, 60000 ms is carried into the next minute and second 60 is not
    // shown.
    AdjustSeconds(u, nullptr);
}

int32_t MI_GetUTC(MI_UTC_t *u) {
    const bep_swTime_t *sw = bep_GetSWTimePtr();
    MI_UtcOfGpsTime(sw->tow + sw->offset10Hz - StateForRead()->clockBias, sw->week, u);
    return 0;
}

int32_t MI_GetDatum(uint8_t *datum) {
    /* no datum setting is ever stored: WGS 84 */
    *datum = 21;
    return -1;
}

void ECEF_WGS84toPZ90(const double in[3], double out[3]) {
    // The inputs are copied first, so in and out may be the same array. The transform is a
    // first-order rotation plus a shift; at 6.4e6 m the largest coefficient moves the point by
    // about 1.3 mm.
    const double x = in[0], y = in[1], z = in[2];
    out[0] = x + 9.696273622190723e-12 * y + 2.036217460660052e-10 * z + 0.003;
    out[1] = y - 9.696273622190723e-12 * x + 9.211459941081186e-11 * z + 0.001;
    out[2] = z - 9.211459941081186e-11 * y - 2.036217460660052e-10 * x;
}

// Latitude is in radians. At 60 degrees the cosine halves the equatorial value to about 55599.6 m.
double MI_MetersPerLonDegree(double lat) { return cos(lat) * 111199.233; }

void ConvertLTPToECEF(double lat, double lon, double h, double out[3]) {
    const double a = 6378137.0, e2 = 0.0066943799901413165;
    // n is the ellipsoid's radius of curvature in the east-west direction. Latitude, longitude and
    // height of 0 give (6378137, 0, 0).
    const double sl = sin(lat), n = a / sqrt(1.0 - e2 * sl * sl);
    out[0] = (n + h) * cos(lat) * cos(lon);
    out[1] = (n + h) * cos(lat) * sin(lon);
    out[2] = (n * (1.0 - e2) + h) * sl;
}

void ConvertECEFToLTP(const double in[3], double *lat, double *lon, double *h) {
    const double a = 6378137.0, e2 = 0.0066943799901413165;
    const double x = in[0], y = in[1], z = in[2];
    const double p2 = x * x + y * y, p = sqrt(p2);
    *lon = atan2(y, x);
    if (p == 0.0) {
        /* on the polar axis */
        *lat = z < 0.0 ? -1.5707963267948966 : 1.5707963267948966;
        *h = fabs(z) - a * sqrt(1.0 - e2);
        return;
    }
    /* three Newton steps on the ellipsoid equation for k = (p / z) tan(lat) */
    const double k0 = 1.0 / (1.0 - e2);
    // This start is exact for a point on the ellipsoid, where the height term 1/k - 1/k0 vanishes.
    // The steps do not divide by z, so points on the equator need no special case.
    double k = k0;
    for (int i = 0; i < 3; ++i) {
        const double c = pow(p2 + (1.0 - e2) * z * z * k * k, 1.5) / (a * e2);
        k = 1.0 + (p2 + (1.0 - e2) * z * z * k * k * k) / (c - p2);
    }
    *lat = atan2(k * z, p);
    *h = (1.0 / e2) * (1.0 / k - 1.0 / k0) * sqrt(p2 + z * z * k * k);
}

void ComputeDCM(double lat, double lon, double dcm[3][3]) {
    // Multiplying an ECEF vector by the result gives north, east, down; the transpose goes back.
    // At latitude and longitude 0 the rows are (0, 0, 1), (0, 1, 0) and (-1, 0, 0).
    const double sl = sin(lat), cl = cos(lat), so = sin(lon), co = cos(lon);
    /* rows: north, east, down in ECEF */
    dcm[0][0] = -sl * co;
    dcm[0][1] = -sl * so;
    dcm[0][2] = cl;
    dcm[1][0] = -so;
    dcm[1][1] = co;
    dcm[1][2] = 0.0;
    dcm[2][0] = -cl * co;
    dcm[2][1] = -cl * so;
    dcm[2][2] = -sl;
}

void GetDatumSelectLLA(const double ecef[3], double lla[3]) { ConvertECEFToLTP(ecef, &lla[0], &lla[1], &lla[2]); }

/* ---- read-outs over the library's accessors ---- */
int32_t MI_GetCommonNavParams(int32_t id, MI_CommonNavParams_t *out) {
    // Cleared before any check, so a refused id or a missing solution leaves an all-zero record.
    memset(out, 0, sizeof(*out));
    if (id != 41 && id != 2) return -1;
    uint16_t type = 0;
    if (MI_GetNavMode(&type) != 0) return -1;
    const NL_NavState_t *s = StateForRead();
    out->validity = s->validated ? 0 : 1;
    out->type = type;
    int32_t week = static_cast<uint16_t>(s->week);
    double t = floor(s->tow * 1000.0 + 0.5);
    if (!(t >= 0.0)) t = 0.0;
    if (t >= 604800000.0) {
        t -= 604800000.0;
        ++week;
    }
    if (id == 41) {
        out->week = static_cast<uint16_t>(week);
        out->tow = static_cast<uint32_t>(t);
    } else {
        // Id 2 gets a 10-bit week and 10 ms units: week 1851 becomes 827, and 123456 ms becomes
        // 12345.
        out->week = static_cast<uint16_t>(week % 1024);
        out->tow = static_cast<uint32_t>(t / 10.0);
    }
    out->hdop = DopByte(s->dops[2]);
    const NL_NavChan_t *ch = NL_GetNavChan();
    // Stops at 32 entries to stay inside svIds; count ends as the list's length.
    for (int i = 0; i < NL_MAX_CHAN && out->count < 32; ++i)
        if (ch[i].usedInPR && ch[i].svId) out->svIds[out->count++] = ch[i].svId;
    return 0;
}

// The library answers 5 for success; this and several getters below turn that into 0 and anything
// else into -1.
int32_t MI_GetPositionLTP(double lla[3]) { return NL_GetNAVLTPPosition_NL3(lla) == 5 ? 0 : -1; }
int32_t MI_GetVelocityNED(double vel[3]) { return NL_GetNAVLTPVelocity_NL3(vel) == 5 ? 0 : -1; }

int32_t MI_GetNAVPosHeading(float *heading) {
    if (!NL_IsNLInitialized()) return -1;
    float h = StateForRead()->outHeading;
    if (h < 0.0f) h += 360.0f;
    if (h >= 359.995f) h = 0.0f;
    *heading = h;
    return 0;
}

int32_t MI_GetClockBias(double *ns) {
    double b = 0.0;
    if (NL_GetNAVClockBias_NL3(&b) != 5) return -1;
    *ns = b * 1e9;
    return 0;
}

int32_t MI_GetClockDrift(double *mps) {
    double d = 0.0;
    if (NL_GetNAVClockDrift_NL3(&d) != 5) return -1;
    *mps = d * NL_C;
    return 0;
}

int32_t MI_GetTimeGPS(int16_t *week, double *tow) {
    // The time is not asked for if the week fails, and a failure of the time alone leaves the week
    // already written.
    return NL_GetNAVGPSWeek_NL3(week) == 5 && NL_GetNavGPSTime_NL3(tow) == 5 ? 0 : -1;
}

int32_t MI_NL_GetPosMode(int32_t *mode) {
    *mode = NL_GetPosMode();
    return *mode == 6 ? 4 : 5;
}

int32_t MI_GetNavVelocityValidity(void) {
    const NL_NavState_t *s = StateForRead();
    // All three must hold: a valid velocity, an uncertainty strictly below 3 and at least four
    // satellites used for velocity. A NaN uncertainty fails.
    return s->velValid && s->velUnc < 3.0f && s->numSvUsedVel > 3 ? 1 : 0;
}

int32_t MI_GetNavSVIDList(int16_t ids[32]) { return NL_GetNAVSVList_NL3(ids) == 5 ? 0 : -1; }

int32_t MI_GetUserDRTimeout(uint16_t *seconds) {
    *seconds = static_cast<uint16_t>(NL_GetControlBlock()->drTimeout);
    return 0;
}

/* ---- the sensor-fusion engine's read-outs and inputs ---- */
int32_t MI_GetDrValid(void) { return A6DOF_GetOps()->navValid() ? 0 : -1; }

int32_t MI_GetDrNavStatus(uint8_t out[20]) {
    memset(out, 0, 20);
    return 0;
}

int32_t MI_GetDrNavState(uint8_t out[76]) {
    memset(out, 0, 76);
    return 0;
}

int32_t MI_GetNavSubsys(uint8_t out[36]) {
    memset(out, 0, 36);
    return 0;
}

int32_t MI_SetDrNavMode(uint32_t mode) {
    const int32_t rez = (mode <= 2 || mode == 4 || mode == 8 || mode == 16 || mode == 32) ? 0 : -1;
    log_print("MI_SetDrNavMode: mode = 0x%x rez = 0x%x", mode, static_cast<uint32_t>(rez));
    return rez;
}

int32_t MI_InputDRSensorData(const zdr_sensorBlock_t *in) {
    if (in->type != 14) return -1;
    /* field by field, each under its validity bits, into a cleared block */
    zdr_sensorBlock_t out;
    memset(&out, 0, sizeof(out));
    out.type = in->type;
    // Samples beyond 11 are dropped, which keeps the loop below inside both sample arrays.
    out.count = in->count > 11 ? 11 : in->count;
    for (int i = 0; i < out.count; ++i) {
        const zdr_sample10Hz_t &a = in->samples[i];
        zdr_sample10Hz_t &b = out.samples[i];
        b.valid = a.valid;
        b.timeTag = a.timeTag;
        // Gyro and accelerometer are taken together, and only if all seven low bits are set. With
        // valid = 0x181, speed and reverse are copied while both vectors stay zero; the valid word
        // itself is passed on unchanged.
        if ((a.valid & 0x7F) == 0x7F) {
            memcpy(b.gyro, a.gyro, sizeof(b.gyro));
            memcpy(b.accel, a.accel, sizeof(b.accel));
        }
        if ((a.valid & 0x81) == 0x81) b.odoSpeed = a.odoSpeed;
        if (a.valid & 0x100) b.reverse = a.reverse;
    }
    uint8_t raw[312];
    // The queue takes raw bytes, so this copy needs zdr_sensorBlock_t to be at least 312 bytes
    // long; check it whenever the type changes.
    memcpy(raw, &out, sizeof(raw));
    A6DOF_GetOps()->queueSensorBlock(raw);
    return 0;
}

} // extern "C"
