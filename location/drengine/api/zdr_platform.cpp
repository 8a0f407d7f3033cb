/*
 * Keeps the engine's software clock, the last UTC report, the car bus flag and the UART error
 * counters in file-level statics, with small stateless helpers beside them. Time stored through
 * bep_set_swtime is read back raw or through bep_getGPSTime, which adds the 10 Hz offset and folds
 * the week. Log text, events and RTC reads go out through the platform callback table, fetched
 * anew on each call, so an absent table or entry turns the call into a no-op or a zero. A circular
 * queue must pass UTIL_CircularQueueInit before its other calls are used.
 */
#include "location/drengine/api/zdr_platform.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {
bep_swTime_t bep_swTime;
struct UtcOffset {
    int8_t leap;
    uint8_t status;
    uint16_t week;
    uint32_t tow;
} g_utcOffset;
// 1 while the latest report carried status 32. A later report with another status clears it,
// although its leap value is still stored.
int32_t g_UTCdecoded = 0;
double g_ggtau = 0.0;
} // namespace

extern "C" {

void bep_set_swtime(const bep_swTime_t *rec) { memcpy(&bep_swTime, rec, sizeof(bep_swTime)); }
void bep_get_swtime(bep_swTime_t *rec) { memcpy(rec, &bep_swTime, sizeof(bep_swTime)); }
// Hands out the live clock, not a copy: a write through this pointer changes the time that all
// later reads see.
bep_swTime_t *bep_GetSWTimePtr(void) { return &bep_swTime; }

// Folds by one week at most: 604801.5 in week 1851 becomes 1.5 in week 1852, and -1 becomes 604799
// in the week before. A time two weeks off would stay out of range.
void bep_time_normalize(double *tow, int16_t *week) {
    if (*tow < 0.0) {
        *tow += 604800.0;
        *week = static_cast<int16_t>(*week - 1);
    } else if (*tow >= 604800.0) {
        *tow -= 604800.0;
        *week = static_cast<int16_t>(*week + 1);
    }
}

// Works on local copies, so the stored clock keeps its time and offset apart. The output is filled
// in both cases; 5 means the time is known, 4 that it is not.
int32_t bep_getGPSTime(bep_GPSTime_t *out) {
    // A zeroed clock counts as unknown because the lower bound is strict, and a NaN uncertainty
    // fails the comparisons too.
    const int known = (bep_swTime.uncertainty != 0.0f && bep_swTime.uncertainty > 0.0f && bep_swTime.uncertainty < 86400.0f);
    double tow = bep_swTime.tow + bep_swTime.offset10Hz;
    int16_t week = static_cast<int16_t>(bep_swTime.week);
    bep_time_normalize(&tow, &week);
    out->tow = tow;
    out->week = static_cast<uint16_t>(week);
    out->known = known;
    out->one = 1;
    return known ? 5 : 4;
}

int32_t CtrlData_GetDefaultWeekNumber(void) { return 1851; }
int32_t BEP_getDefaultClkOffset(void) { return 96250; }
void BEP_GetClockJump(int32_t out[2]) {
    out[0] = 0;
    out[1] = 0;
}

int32_t svd_SetUTCOffset(uint16_t week, int32_t ignored, double tow, uint8_t status, int8_t leap) {
    (void)ignored;
    g_utcOffset.leap = leap;
    g_utcOffset.status = status;
    g_utcOffset.week = week;
    // The range test comes before the cast because converting a negative, NaN or too large double
    // to uint32_t is undefined; such times are stored as 0.
    g_utcOffset.tow = (tow > 0.0 && tow < 4294967295.0) ? static_cast<uint32_t>(tow) : 0u;
    g_UTCdecoded = (status == 32) ? 1 : 0;
    return g_UTCdecoded;
}
// Either pointer may be null. The leap count comes back whatever the status is, so a caller that
// needs a valid one must compare the status with 32, as MI_UtcOfGpsTime does.
int8_t svd_GetUTCOffset(uint8_t *status, int8_t *leap) {
    if (status) *status = g_utcOffset.status;
    if (leap) *leap = g_utcOffset.leap;
    return g_utcOffset.leap;
}
int32_t svd_hasUTC(void) { return g_UTCdecoded; }
int8_t MI_GetUTCOffset(void) { return g_utcOffset.leap; }
void gloSetggtau(double v) { g_ggtau = v; }
double gloGetGPStoGlonassSubSecOffset(void) { return g_ggtau; }

void SSV_debug_log(const char *fmt, va_list ap) {
    zdr_platfcallbacks_t *p = zdr_GetPlatformCallbacks();
    if (p == nullptr || p->logText == nullptr) return;
    char buf[256];
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have had: a 400-character message reports
    // 400 while buf holds 255 and the terminator. The clamp keeps the callback's length inside
    // buf.
    if (n > 255) n = 255;
    p->logText(buf, static_cast<uint16_t>(n));
}

void log_print(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SSV_debug_log(fmt, ap);
    va_end(ap);
}

uint32_t RTC_GetCurrentTime(void) {
    zdr_platfcallbacks_t *p = zdr_GetPlatformCallbacks();
    return (p && p->getRtcMs) ? p->getRtcMs() : 0u;
}

void log_dr_event(int32_t type) {
    // Indexed by event type; entry 0 is a filler, since types below 1 are refused. Type 1 is sent
    // as 4, type 5 as 0 and type 6 as 1.
    static const int32_t kCode[7] = {-1, 4, 5, 6, 7, 0, 1};
    if (type < 1 || type > 6) return;
    zdr_platfcallbacks_t *p = zdr_GetPlatformCallbacks();
    if (p && p->markEvent) p->markEvent(kCode[type]);
}

int32_t UTIL_CircularQueueInit(UTIL_CircularQueue_t *q, void *buffer, uint32_t totalBytes, uint32_t slotSize) {
    if (!q || !buffer || totalBytes == 0 || slotSize == 0) return 1;
    q->buffer = static_cast<uint8_t *>(buffer);
    q->slotSize = slotSize;
    // The division drops a partial slot: 100 bytes in 12-byte slots give 8 slots, of which 7 can
    // be filled. The queue stores the caller's pointer, so the buffer must outlive it.
    q->capacity = totalBytes / slotSize;
    q->head = q->tail = 0;
    return 0;
}

// One slot is kept empty so that head == tail can mean empty and nothing else. With capacity 8,
// head 6 and tail 2, four slots are held and 8 - 1 - 6 + 2 = 3 are free.
uint32_t UTIL_CircularQueueFreeSlots(const UTIL_CircularQueue_t *q) {
    if (!q || q->capacity == 0) return 0;
    if (q->head == q->tail) return q->capacity - 1;
    if (q->head < q->tail) return q->tail - q->head - 1;
    return q->capacity - 1 - q->head + q->tail;
}

// All or nothing: 1 for bad arguments and 2 for too little room both leave the queue as it was.
int32_t UTIL_CircularQueuePush(UTIL_CircularQueue_t *q, const void *src, uint32_t n) {
    if (!q || !src || n == 0) return 1;
    if (UTIL_CircularQueueFreeSlots(q) < n) return 2;
    const uint8_t *s = static_cast<const uint8_t *>(src);
    // Slots up to the end of the buffer are filled first and the rest wraps to the start. With
    // capacity 8, head 6 and n 3, slots 6 and 7 are written, then slot 0, and head becomes 1.
    uint32_t first = q->capacity - q->head;
    if (first > n) first = n;
    memcpy(q->buffer + static_cast<size_t>(q->head) * q->slotSize, s, static_cast<size_t>(first) * q->slotSize);
    if (n > first) memcpy(q->buffer, s + static_cast<size_t>(first) * q->slotSize, static_cast<size_t>(n - first) * q->slotSize);
    q->head = (q->head + n) % q->capacity;
    return 0;
}

// A null dst drops n slots without copying them, which suits data already read in place through
// UTIL_CircularQueueGetTailToEnd. 3 means fewer than n are held, and nothing is removed.
int32_t UTIL_CircularQueuePop(UTIL_CircularQueue_t *q, void *dst, uint32_t n) {
    if (!q || n == 0) return 1;
    const uint32_t held = q->capacity - 1 - UTIL_CircularQueueFreeSlots(q);
    if (held < n) return 3;
    uint32_t first = q->capacity - q->tail;
    if (first > n) first = n;
    if (dst) {
        uint8_t *d = static_cast<uint8_t *>(dst);
        memcpy(d, q->buffer + static_cast<size_t>(q->tail) * q->slotSize, static_cast<size_t>(first) * q->slotSize);
        if (n > first) memcpy(d + static_cast<size_t>(first) * q->slotSize, q->buffer, static_cast<size_t>(n - first) * q->slotSize);
    }
    q->tail = (q->tail + n) % q->capacity;
    return 0;
}

void Ascending_Sort(double *v, int32_t n) {
    if (!v) return;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            if (v[j] < v[i]) {
                double t = v[i];
                v[i] = v[j];
                v[j] = t;
            }
}

// Each tag travels with its value, but equal values may swap order: 2a, 2b, 1 ends as 1, 2b, 2a.
void Ascending_Sort2(double *v, uint8_t *tags, int32_t n) {
    if (!v || !tags || n < 1) return;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            if (v[j] < v[i]) {
                double t = v[i];
                v[i] = v[j];
                v[j] = t;
                uint8_t g = tags[i];
                tags[i] = tags[j];
                tags[j] = g;
            }
}

double AvgDouble(const double *v, int32_t n) {
    if (!v || n < 1) return 0.0;
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += v[i];
    return s / n;
}

// Population variance, divided by n: 1 and 3 give mean 2 and variance 1. On bad arguments the
// outputs stay untouched, whereas AvgDouble answers 0.
void VarDouble(const double *v, int32_t n, double *mean, double *var) {
    if (!v || !mean || !var || n < 1) return;
    double m = AvgDouble(v, n), s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += (v[i] - m) * (v[i] - m);
    *mean = m;
    *var = s / n;
}

// 0x59 gives 9 + 5 * 10 = 59. The digits are not checked, so 0x1A gives 20.
uint8_t MI_BCDtoDEC(uint8_t b) { return static_cast<uint8_t>((b & 15) + (b >> 4) * 10); }
uint8_t MI_DECtoBCD(uint8_t d) { return static_cast<uint8_t>((d % 10) + (d / 10) * 16); }
int32_t is_leap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || (y % 400 == 0); }

uint32_t sqrt_uint32(uint32_t x) {
    /* floor(sqrt(x)), two bits per round over 16 rounds */
    uint32_t op = x, res = 0, one = 1u << 30;
    // For x = 10 the first subtraction comes at one = 4 (op 6, res 4) and the next at one = 1 (op
    // 1, res 3): root 3, remainder 1.
    for (int i = 0; i < 16; ++i) {
        if (op >= res + one) {
            op -= res + one;
            res = (res >> 1) + one;
        } else {
            res >>= 1;
        }
        one >>= 2;
    }
    return res;
}

double _ATAN2(double y, double x) {
    // Negative zeros compare equal to 0.0 as well, so the pair (0, -0), for which atan2 would give
    // pi, also yields 0.
    if (y == 0.0 && x == 0.0) {
        log_print("SDK/UTIL: atan2 with zero args");
        return 0.0;
    }
    return atan2(y, x);
}

// Writes no terminator; the caller must use the returned length. A base outside 2 to 36 writes
// nothing and returns 0.
int32_t utoa_kyrix(char *out, uint32_t value, int32_t base) {
    if (base < 2 || base > 36) return 0;
    char tmp[33];
    int n = 0;
    // The loop runs at least once so that 0 yields one digit. Digits come lowest first: 26 in base
    // 16 fills tmp with "A1", which the copy below reverses to "1A".
    do {
        uint32_t d = value % static_cast<uint32_t>(base);
        tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        value /= static_cast<uint32_t>(base);
    } while (value != 0);
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

int32_t itoa_kyrix(char *out, int32_t value, int32_t base) {
    /* magnitude through unsigned arithmetic, so INT32_MIN is defined */
    uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The length counts the sign, so -42 in base 10 returns 3. The longest result, INT32_MIN in
    // base 2, takes 33 characters.
    if (value < 0) {
        out[0] = '-';
        return 1 + utoa_kyrix(out + 1, mag, base);
    }
    return utoa_kyrix(out, mag, base);
}

size_t memscpy(void *dst, size_t dstSize, const void *src, size_t srcSize) {
    if (!dst) return 0;
    size_t n = dstSize < srcSize ? dstSize : srcSize;
    if (n && src) memcpy(dst, src, n);
    return src ? n : 0;
}

const char *DR_GetDRSwVersion(void) { return "_6dof"; }
const char *NL_GetNLSwVersion(void) { return "NL5.3.226+NLZR2.0.69"; }

int32_t MI_SatRoundS32(double v) {
    if (!(v == v)) return 0;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The clamp is symmetric, so
    // INT32_MIN is not a possible result.
    double r = v < 0.0 ? -floor(-v + 0.5) : floor(v + 0.5);
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483647.0) return -2147483647;
    return static_cast<int32_t>(r);
}

int32_t MI_SatTruncS32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    return static_cast<int32_t>(v);
}

uint32_t MI_SatRoundU32(double v) {
    // Written as a negated test so that NaN lands here together with zero and negatives.
    if (!(v > 0.0)) return 0u;
    double r = floor(v + 0.5);
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(r);
}

uint16_t MI_SatTruncU16(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v);
}

int32_t MI_ClockBiasWord(double biasSeconds) {
    if (!(biasSeconds == biasSeconds)) return 0;
    /* whole nanoseconds first, in floating point: no integer overflow */
    double ns = trunc(biasSeconds * 1e9);
    // A bias of 0.001 s is 1000000 ns and gives 29979245. Beyond about 0.0716 s either way the
    // word saturates.
    return MI_SatTruncS32(ns * 1e-9 * 299792458.0 * 100.0);
}

int64_t MI_MulSat64(int64_t a, int64_t b) {
    int64_t r = 0;
    // On overflow neither factor can be zero, so the two signs alone settle which limit applies.
    if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
    return r;
}

} // extern "C"

/* ---- DR bookkeeping and fixed-answer platform services ---- */
namespace {
int32_t g_carBus = 0;
uint32_t g_uartErr = 0, g_uartBErr = 0;
} // namespace

extern "C" {

void NL_InitDrDatabase(void) {
    g_carBus = 0;
    g_uartErr = g_uartBErr = 0;
}
int32_t NL_SetCarBusEnabled(int32_t) {
    g_carBus = 1;
    return 0;
}
int32_t NL_SetCarBusDisabled(int32_t) {
    g_carBus = 0;
    return 0;
}
int32_t DR_IsCarBusEnabled(void) { return g_carBus; }
// The pointer serves as a gate: null returns -1 and leaves the flag alone, and what it points to
// is not read.
int32_t MI_SetCarBusEnabled(const void *p) { return p ? NL_SetCarBusEnabled(0) : -1; }
int32_t MI_SetCarBusDisabled(const void *p) { return p ? NL_SetCarBusDisabled(0) : -1; }
uint32_t DR_Get_My_Uart_Error(void) { return g_uartErr; }
void DR_Put_My_Uart_Error(uint32_t v) { g_uartErr = v; }
void DR_Inc_My_Uart_Error(void) { ++g_uartErr; }
uint32_t DR_Get_My_Uart_B_Error(void) { return g_uartBErr; }
void DR_Put_My_Uart_B_Error(uint32_t v) { g_uartBErr = v; }
void DR_Inc_My_Uart_B_Error(void) { ++g_uartBErr; }
void Get_DrRamData_Defaults(void *buffer) {
    if (buffer) memset(buffer, 0, 168);
}
int32_t NL_GetDrRamData_atBoot(void *) { return -1; }

// Fields are copied out with memcpy, so the record needs no alignment. Two 16-bit words and bytes
// 4 to 14 come first, three doubles start at 16 and 28 floats at 40; byte 15 and the bytes from
// 152 on are not logged.
void Print_DrRamDataForDebug(const void *record) {
    if (!record) return;
    const uint8_t *r = static_cast<const uint8_t *>(record);
    uint16_t w0, w2;
    memcpy(&w0, r + 0, 2);
    memcpy(&w2, r + 2, 2);
    log_print("DR NAV I Got BBRAM 1 %d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", w0, w2, r[4], r[5], r[6],
              static_cast<int8_t>(r[7]), r[8], r[9], r[10], r[11], r[12], r[13], r[14]);
    double d[3];
    memcpy(d, r + 16, sizeof(d));
    float f[28];
    memcpy(f, r + 40, sizeof(f));
    log_print("DR NAV I Got BBRAM 2 %.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f", d[0], d[1], d[2],
              f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
    log_print("DR NAV I Got BBRAM 3 %.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f", f[9], f[10], f[11],
              f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20]);
    log_print("DR NAV I Got BBRAM 4 %.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f", f[21], f[22], f[23], f[24], f[25], f[26],
              f[27]);
}
const char *MEMS_GetSWVersion(void) { return " "; }

void log_message(const char *, ...) {}
void UTIL_AssertFailed(const char *name, int32_t line) { log_message("!! Assert in %s at Line %d", name, line); }
void csExit(void) {}
int32_t csEnter(void) { return 0; }
int32_t GpsStopped(void) { return 0; }
int32_t MI_XoActiveGet(void) { return 0; }
int32_t PwrCtrl_QueryTrickleCycle(void) { return 0; }
int32_t Timer_GetAcqclkPerSec(void) { return 0; }
int32_t Timer_GetDefaultClockOffset(void) { return 0; }
int32_t mBdsMeoPrnRangeOk(int32_t) { return 0; }
int32_t NL_getPosOutputEnabled(void) { return 1; }
int32_t ctrlData_Retrieve(void) { return 4; }
int32_t ctrlData_Store(void) { return 4; }
int32_t svd_requestSVStates(void) { return 4; }
int32_t svd_requestIode(int32_t, uint8_t *out) {
    if (out) *out = 255;
    return 4;
}
/* Fixed answers of platform services this system does not have. */
void MI_Init(void) {}
void MEMS_GetCurrentModState(void) {}
void MEMS_SetNotificationState(void) {}
void NL_Context_Prescan(void) {}
void NL_Context__IO_Main(void) {}
int32_t HM_IsFusionNavHybridActive(void) { return 0; }
int32_t MEMS_GetSampleRate(void) { return 0; }
int32_t MEMS_GetSensData(void) { return 0; }
int32_t NL_GetIonoNeedsChange(void) { return 0; }
int32_t MI_IsNavUpdateActive(void) { return 1; }
int32_t MEMS_SetPosition(void) { return 2; }
int32_t MEMS_OrientationMsgHandle(void) { return 2; }
int32_t MEMS_PollModuleParams(void) { return 3; }
int32_t UI_Event(void) { return 4; }
int32_t MEMS_GetReceiverContext(void) { return 4; }
int32_t MI_GetDr6DofGnssChanInfo(void) { return -1; }
int32_t MI_InputCarBusData(void) { return -1; }

int32_t UTIL_CircularQueueGetTailToEnd(const UTIL_CircularQueue_t *q, uint8_t **ptr, uint32_t *bytes) {
    if (!q || !ptr || !bytes) return 1;
    *ptr = q->buffer + static_cast<size_t>(q->tail) * q->slotSize;
    // Stops at the end of the buffer, so wrapped data takes two rounds. With capacity 8, tail 6
    // and head 1, the first call offers two slots; after popping them, the next offers slot 0.
    const uint32_t end = q->head >= q->tail ? q->head : q->capacity;
    *bytes = (end - q->tail) * q->slotSize;
    return 0;
}

} // extern "C"
