/*
 * Records and callback tables of the engine's function interface.  Every
 * record is little-endian and laid out at the byte offsets given beside each
 * field; the static_asserts pin those offsets.
 */
#ifndef LOCATION_DRENGINE_API_ZDR_TYPES_H
#define LOCATION_DRENGINE_API_ZDR_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

typedef struct zdr_svState_t {
    double time;          /* +0   GPS time of week of the state, s */
    double pos[3];        /* +8   ECEF position, m */
    double vel[3];        /* +32  ECEF velocity, m/s */
    float acc[3];         /* +56  ECEF acceleration, m/s2 */
    uint8_t rsv68[4];     /* +68 */
    double clockBias;     /* +72  s */
    float clockDrift;     /* +80  s/s */
    float var84;          /* +84  clock/orbit variance term a, m2 */
    float var88;          /* +88  clock/orbit variance term b, m2 */
    float accuracy;       /* +92  per-satellite accuracy value */
    uint8_t rsv96[4];     /* +96 */
    float err100;         /* +100 third error term, m */
    uint8_t svId;         /* +104 satellite identifier */
    uint8_t extEph;       /* +105 extended-ephemeris byte */
    uint8_t status;       /* +106 ephemeris status (1, 5, 6 usable) */
    uint8_t flags;        /* +107 bit 0: orbit-uncertainty flag */
    uint8_t valid;        /* +108 set to 1 when stored */
    uint8_t iode;         /* +109 issue of data */
    uint8_t rsv110[2];
} zdr_svState_t;

typedef struct zdr_gnssMsmt_t {
    uint32_t chanWord;    /* +0 */
    uint32_t timeTag;     /* +4  ms */
    double pseudorange;   /* +8  m */
    double doppler;       /* +16 range rate, m/s */
    double sinElev;       /* +24 */
    int32_t azimuth;      /* +32 */
    uint8_t rsv36[4];     /* +36 */
    double measTow;       /* +40 s */
    double carrier;       /* +48 */
    uint8_t rsv56[4];     /* +56 */
    uint16_t lockTime;    /* +60 ms */
    uint16_t trackTime;   /* +62 ms */
    uint16_t w64, w66, w68;
    uint8_t svId;         /* +70 */
    uint8_t status;       /* +71 */
    /* +72, +73: signal levels, dB-Hz.  quality1 is the channel's first
     * signal-level word, quality2 its reference (noise) level.  After a
     * coast of more than 60 s the pseudoranges return only on channels
     * whose C/N0 lies at most 25 dB and whose first level at most 30 dB
     * above the reference; a channel with a level above 50 is not used.
     * A reference level of 0 means "not supplied": the level tests are
     * then skipped. */
    uint8_t quality1;     /* +72 first signal-level word */
    uint8_t quality2;     /* +73 reference signal level, 0 = not supplied */
    uint8_t cno[8];       /* +74 C/N0 samples, dB-Hz; [0] is the current C/N0 */
    uint16_t w82;         /* +82 */
    uint8_t rsv84[4];     /* +84 */
} zdr_gnssMsmt_t;

typedef struct zdr_systemTime_t {
    uint16_t week;        /* +0 */
    uint8_t rsv2[2];
    int32_t status;       /* +4 */
    double tow;           /* +8 */
    float uncertainty;    /* +16 s */
    int8_t leapSeconds;   /* +20 */
    uint8_t flags;        /* +21 bit 1 leap valid, bit 2 GLONASS offset valid */
    uint8_t rsv22[2];
    double ggtau;         /* +24 */
    int32_t valid;        /* +32 */
    uint8_t rsv36[4];
    uint64_t stampUs;     /* +40 */
    float stampQuality;   /* +48 */
    uint8_t rsv52[4];
} zdr_systemTime_t;

typedef struct zdr_dgpsCorr_t {
    uint8_t svId;         /* +0 */
    uint8_t rsv1;
    uint16_t iode;        /* +2 */
    float prCorrection;   /* +4  m */
    float rrCorrection;   /* +8  m/s */
    float age;            /* +12 s */
    float ionoCorr;       /* +16 */
    float tropoCorr;      /* +20 */
    uint16_t code;        /* +24 differential code */
    uint8_t rsv26[2];
} zdr_dgpsCorr_t;

typedef struct zdr_gnssSatEntry_t {
    uint16_t svId;        /* +0 */
    uint16_t azimuth;     /* +2  0.1 degree */
    uint16_t elevation;   /* +4  0.1 degree */
    uint8_t rsv6[2];
    uint32_t state;       /* +8 */
    uint16_t cno;         /* +12 x10 */
    uint8_t rsv14[2];
} zdr_gnssSatEntry_t;

typedef struct zdr_gnssSatData_t {
    uint16_t week;        /* +0 */
    uint8_t rsv2[2];
    uint32_t towMs;       /* +4 */
    uint32_t subMsNs;     /* +8 */
    uint16_t zero12;      /* +12 */
    uint8_t timeAccuracy; /* +14 */
    uint8_t one;          /* +15 */
    uint8_t entries;      /* +16 */
    uint8_t rsv17[3];
    uint32_t gpsUsed;     /* +20 */
    uint32_t gloUsed;     /* +24 */
    uint8_t rsv28[4];
    uint64_t galUsed;     /* +32 */
    uint32_t bdsUsed;     /* +40 */
    uint32_t bdsUsed2;    /* +44 */
    uint8_t rsv48[8];
    zdr_gnssSatEntry_t sat[32]; /* +56 */
} zdr_gnssSatData_t;

#pragma pack(pop)

/* The plug-in's tables hold pointers of the host's width. */
typedef int32_t (*zdr_getSvState_fn)(uint8_t svId, double tow, zdr_svState_t *out);
typedef int32_t (*zdr_getDgpsCorrections_fn)(uint8_t svId, double tow, zdr_dgpsCorr_t *rec);
typedef void (*zdr_reportFix_fn)(const void *fix, const void *companion);
typedef void (*zdr_reportNavInit_fn)(const void *init);
typedef void (*zdr_reportSatData_fn)(const zdr_gnssSatData_t *sat);
typedef void (*zdr_sendMessage_fn)(int32_t id, int32_t length, const void *data);
typedef int32_t (*zdr_writeNvm_fn)(int32_t id, int32_t length, const void *data);
typedef void (*zdr_readNvm_fn)(int32_t id, int32_t length, void *buffer);

typedef struct zdr_callbacks_t {
    zdr_getSvState_fn getSvState;
    zdr_getDgpsCorrections_fn getDgpsCorrections;
    zdr_reportFix_fn reportFix;
    zdr_reportNavInit_fn reportNavInit;
    zdr_reportSatData_fn reportSatData;
    zdr_sendMessage_fn sendMessage;
    zdr_writeNvm_fn writeNvm;
    zdr_readNvm_fn readNvm;
    int32_t enabled;
} zdr_callbacks_t;

typedef struct zdr_platfcallbacks_t {
    void (*logText)(const char *text, uint16_t length);
    uint32_t (*getRtcMs)(void);
    void (*markEvent)(int32_t code);
    void (*onInit)(int32_t a, int32_t b);
    void (*onShutdown)(int32_t a);
    void (*navCycleBegin)(int32_t a);
    void (*navCycleEnd)(int32_t a);
} zdr_platfcallbacks_t;

#ifdef __cplusplus
}
static_assert(sizeof(zdr_svState_t) == 112, "svState layout");
static_assert(offsetof(zdr_svState_t, clockBias) == 72, "svState layout");
static_assert(offsetof(zdr_svState_t, accuracy) == 92, "svState layout");
static_assert(offsetof(zdr_svState_t, valid) == 108, "svState layout");
static_assert(sizeof(zdr_gnssMsmt_t) == 88, "gnssMsmt layout");
static_assert(offsetof(zdr_gnssMsmt_t, measTow) == 40, "gnssMsmt layout");
static_assert(offsetof(zdr_gnssMsmt_t, lockTime) == 60, "gnssMsmt layout");
static_assert(offsetof(zdr_gnssMsmt_t, svId) == 70, "gnssMsmt layout");
static_assert(offsetof(zdr_gnssMsmt_t, cno) == 74, "gnssMsmt layout");
static_assert(offsetof(zdr_gnssMsmt_t, w82) == 82, "gnssMsmt layout");
static_assert(sizeof(zdr_systemTime_t) == 56, "systemTime layout");
static_assert(offsetof(zdr_systemTime_t, stampUs) == 40, "systemTime layout");
static_assert(offsetof(zdr_systemTime_t, ggtau) == 24, "systemTime layout");
static_assert(sizeof(zdr_dgpsCorr_t) == 28, "dgpsCorr layout");
static_assert(sizeof(zdr_gnssSatEntry_t) == 16, "sat entry layout");
static_assert(sizeof(zdr_gnssSatData_t) == 568, "sat record layout");
#endif

#endif
