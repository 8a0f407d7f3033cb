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

/* One sensor sample of 0.1 s; the 10 Hz entry takes one, the 1 Hz block
 * carries up to eleven. */
typedef struct zdr_sample10Hz_t {
    uint16_t valid;       /* +0  bit 0 sample; bits 0-6 inertial; bits 0, 7 odometer; bit 8 reverse word */
    uint8_t rsv2[2];      /* +2 */
    uint32_t timeTag;     /* +4  ms */
    int16_t gyro[3];      /* +8  0.01 deg/s */
    int16_t accel[3];     /* +14 0.001 m/s2 */
    int16_t odoSpeed;     /* +20 0.01 m/s */
    uint16_t reverse;     /* +22 non-zero: driving backwards */
    uint8_t rsv24[4];     /* +24 */
} zdr_sample10Hz_t;

typedef struct zdr_sensorBlock_t {
    uint8_t type;         /* +0  block type, 14 */
    uint8_t count;        /* +1  samples, 0-11 */
    uint8_t rsv2[2];      /* +2 */
    zdr_sample10Hz_t samples[11]; /* +4 */
} zdr_sensorBlock_t;

/* The fix record handed to reportFix. */
typedef struct zdr_gnssNavData_t {
    uint32_t validity;    /* +0   geodetic validity word; 1 while the time is not known */
    uint32_t type;        /* +4   geodetic navigation type word */
    uint16_t week;        /* +8 */
    uint8_t rsv10[2];
    uint32_t towMs;       /* +12  time of week, ms */
    uint32_t subMsNs;     /* +16  sub-millisecond part, ns */
    uint16_t zero20;      /* +20 */
    uint8_t timeAccuracy; /* +22 */
    uint8_t one;          /* +23 */
    uint16_t utcYear;     /* +24 */
    uint8_t utcMonth, utcDay, utcHour, utcMinute; /* +26 */
    uint16_t utcMs;       /* +30  UTC seconds, ms */
    int8_t leapSeconds;   /* +32 */
    uint8_t datum;        /* +33  21 = WGS 84 */
    uint8_t rsv34[6];
    double clockBias;     /* +40  geodetic clock-bias word read as u32 */
    uint32_t clockBiasErr;  /* +48 */
    int32_t clockDrift;     /* +52 */
    uint32_t clockDriftErr; /* +56 */
    int32_t lat;          /* +60  1e-7 degree */
    int32_t lon;          /* +64  1e-7 degree */
    int32_t altEllipsoid; /* +68  cm */
    int32_t altMsl;       /* +72  cm */
    uint16_t speed;       /* +76  cm/s */
    uint16_t course;      /* +78  0.01 degree */
    int16_t climbRate;    /* +80  cm/s */
    int16_t headingRate;  /* +82 */
    uint32_t distance;    /* +84  m */
    uint16_t headingErr;  /* +88  0.01 degree */
    uint16_t distanceErr; /* +90 */
    uint32_t horizErr;    /* +92  cm */
    uint32_t vertErr;     /* +96  cm */
    uint16_t horizVelErr; /* +100 cm/s */
    uint8_t gdop, pdop, hdop, vdop, tdop; /* +102 x5 */
    uint8_t numSvUsed;    /* +107 */
    uint32_t gpsUsed;     /* +108 */
    uint32_t sbasUsed;    /* +112 */
    uint32_t gloUsed;     /* +116 */
    uint32_t qzssBdsUsed; /* +120 */
    uint32_t bdsUsed;     /* +124 */
    uint32_t mode;        /* +128 */
    uint8_t rsv132[4];
} zdr_gnssNavData_t;

/* The navigation init record handed to reportNavInit once per start. */
typedef struct zdr_navInitData_t {
    uint8_t rsv0;
    uint8_t altMode;        /* +1 */
    uint8_t altSource;      /* +2 */
    uint8_t rsv3;
    float altInput;         /* +4  m */
    uint8_t degradedMode;   /* +8 */
    uint8_t rsv9;
    uint16_t degradedTimeout; /* +10 */
    uint16_t drTimeout;     /* +12 */
    uint8_t rsv14[2];
    uint8_t modeBits;       /* +16 smoothing and DR bit field */
    uint8_t rsv17[7];
    uint8_t dgpsMode;       /* +24 */
    uint8_t rsv25[3];
    uint16_t elevMask;      /* +28 */
    uint16_t powerMask;     /* +30 */
    uint8_t rsv32[8];
    uint8_t staticNav;      /* +40 */
    uint8_t rsv41[7];
    double ecef[3];         /* +48 m */
    uint8_t posSource;      /* +72 */
    uint8_t rsv73[7];
    double tow;             /* +80 s */
    uint16_t week;          /* +88 */
    uint8_t timeSource;     /* +90 */
    uint8_t rsv91[5];
    double clockDrift;      /* +96 */
    uint8_t driftSource;    /* +104 */
    uint8_t rsv105[7];
    /* +112: the stored part (NVM record 3 bytes 40-75) */
    uint32_t storedTimeUncUs; /* +112 1 + uncertainty x 1e6 */
    uint16_t storedWeek;    /* +116 */
    uint8_t rsv118[2];
    uint32_t storedTow;     /* +120 s */
    uint16_t storedHorizErr; /* +124 */
    uint16_t storedVertErr; /* +126 */
    uint8_t storedBytes[2]; /* +128 */
    uint16_t storedHalf;    /* +130 */
    uint8_t stored60[16];   /* +132 */
    uint8_t rsv148[4];
} zdr_navInitData_t;

/* NVM record 3, the navigation initialisation record. */
typedef struct zdr_navInitNvm_t {
    double ecef[3];         /* +0  m */
    int32_t driftHz;        /* +24 drift at L1, Hz */
    uint32_t tow;           /* +28 s */
    uint16_t week;          /* +32 */
    uint8_t eighteen;       /* +34 18 */
    uint8_t rsv35[5];
    float timeUnc;          /* +40 s */
    uint16_t auxWeek;       /* +44 */
    uint16_t horizErr;      /* +46 units of 100 m, plus 1 */
    uint32_t auxTow;        /* +48 s */
    uint16_t vertErr;       /* +52 m, plus 1 */
    uint8_t auxBytes[22];   /* +54 byte 72 bit 0: the Kalman filter may be seeded */
    int32_t timeSource;     /* +76 */
    int32_t clockSource;    /* +80 */
    int32_t posSource;      /* +84 */
} zdr_navInitNvm_t;

/* Message 3: the calibration record as loaded and the GPS time. */
typedef struct zdr_initMsg_t {
    uint8_t calibration[168]; /* +0 */
    double tow;             /* +168 s */
} zdr_initMsg_t;

#pragma pack(pop)

/* The plug-in's tables hold pointers of the host's width. */
typedef int32_t (*zdr_getSvState_fn)(uint8_t svId, double tow, zdr_svState_t *out);
typedef int32_t (*zdr_getDgpsCorrections_fn)(uint8_t svId, double tow, zdr_dgpsCorr_t *rec);
typedef void (*zdr_reportFix_fn)(const zdr_gnssNavData_t *fix, const void *companion);
typedef void (*zdr_reportNavInit_fn)(const zdr_navInitData_t *init);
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
static_assert(sizeof(zdr_sample10Hz_t) == 28, "sample layout");
static_assert(offsetof(zdr_sample10Hz_t, odoSpeed) == 20, "sample layout");
static_assert(sizeof(zdr_sensorBlock_t) == 312, "sensor block layout");
static_assert(sizeof(zdr_gnssNavData_t) == 136, "fix record layout");
static_assert(offsetof(zdr_gnssNavData_t, clockBias) == 40, "fix record layout");
static_assert(offsetof(zdr_gnssNavData_t, lat) == 60, "fix record layout");
static_assert(offsetof(zdr_gnssNavData_t, horizVelErr) == 100, "fix record layout");
static_assert(offsetof(zdr_gnssNavData_t, gpsUsed) == 108, "fix record layout");
static_assert(offsetof(zdr_gnssNavData_t, mode) == 128, "fix record layout");
static_assert(sizeof(zdr_navInitData_t) == 152, "nav init layout");
static_assert(offsetof(zdr_navInitData_t, ecef) == 48, "nav init layout");
static_assert(offsetof(zdr_navInitData_t, clockDrift) == 96, "nav init layout");
static_assert(offsetof(zdr_navInitData_t, storedTimeUncUs) == 112, "nav init layout");
static_assert(offsetof(zdr_navInitData_t, stored60) == 132, "nav init layout");
static_assert(sizeof(zdr_navInitNvm_t) == 88, "record 3 layout");
static_assert(offsetof(zdr_navInitNvm_t, timeUnc) == 40, "record 3 layout");
static_assert(offsetof(zdr_navInitNvm_t, auxBytes) == 54, "record 3 layout");
static_assert(offsetof(zdr_navInitNvm_t, timeSource) == 76, "record 3 layout");
static_assert(sizeof(zdr_initMsg_t) == 176, "message 3 layout");
static_assert(offsetof(zdr_systemTime_t, stampUs) == 40, "systemTime layout");
static_assert(offsetof(zdr_systemTime_t, ggtau) == 24, "systemTime layout");
static_assert(sizeof(zdr_dgpsCorr_t) == 28, "dgpsCorr layout");
static_assert(sizeof(zdr_gnssSatEntry_t) == 16, "sat entry layout");
static_assert(sizeof(zdr_gnssSatData_t) == 568, "sat record layout");
#endif

#endif
