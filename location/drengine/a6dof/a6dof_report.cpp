/* The stored calibration (update every second, restore at start), the
 * published navigation state and the engine's messages 4, 5 and 6. */
#include <math.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_calrec.h"
#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/a6dof/a6dof_math.h"
#include "location/drengine/api/zdr_platform.h"
#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_records.h"

extern "C" {
// Shared snapshot: A6DOF_Post_Nav refreshes it from the filter, A6DOF_SetNavState replaces it
// whole, and the message and satellite-list getters below read it.
A6DOF_NavState_t A6DOF_NavState;
}

namespace {

constexpr float kRepDeg = 57.29578f;

// Copying bytes lets p have any alignment; the value lands in the machine's own byte order.
template <typename T> void RepPut(uint8_t *p, T v) { memcpy(p, &v, sizeof(T)); }

uint8_t RepU8(float v) {
    // The negated test sends NaN to 0 as well as negative values; casting a NaN to an integer
    // would be undefined.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}
int8_t RepS8(int32_t v) { return static_cast<int8_t>(v > 127 ? 127 : (v < -127 ? -127 : v)); }

// The triangle is packed column by column, so diagonal k sits at k(k+1)/2 + k: state 2 is element
// 5 and state 16 is element 152.
void RepSetDiag(float *ud, int k, float v) { ud[k * (k + 1) / 2 + k] = v; }

/* the vehicle attitude (sensor-to-NED times body-to-sensor) */
void RepVehicleEuler(const float dcm[9], float e[3]) {
    float cv[9];
    A6DOF_MxM(dcm, A6DOF_b2s_filt.dcm, cv);
    A6DOF_Dcm2Euler(cv, e);
}

} // namespace

namespace {

/* Values the engine itself can have stored: every number finite, the
 * position on the Earth (the rule of the stored navigation record), the
 * biases within the filter's divergence limits, the variances not
 * negative, the scale factors within 0.1..10 (the filters keep the gyro's
 * within 10 % of 1) and the thresholds positive. */
bool RepCalRecordUsable(const A6DOF_CalRecord_t &c) {
    const float *groups[] = {c.attitude, c.accelBias, c.gyroBias, c.posVar, c.attVar, c.accelBiasVar, c.gyroBiasVar,
                             c.align};
    // This pass is the only check on the attitude and alignment angles, which have no range limit
    // further down.
    for (const float *g : groups)
        for (int i = 0; i < 3; ++i)
            if (!isfinite(g[i])) return false;
    for (int i = 0; i < 3; ++i) {
        // The comparisons are written as "not within range" so that a NaN fails them instead of
        // slipping through.
        if (!(c.posVar[i] >= 0.0f && c.attVar[i] >= 0.0f && c.accelBiasVar[i] >= 0.0f && c.gyroBiasVar[i] >= 0.0f))
            return false;
        if (!(fabsf(c.accelBias[i]) <= 9.8f && fabsf(c.gyroBias[i]) <= 1.5707964f)) return false;
    }
    // Latitude may reach 90 degrees either way and longitude a full turn either way. Height only
    // has to be finite here; the Earth-centred position computed from it is judged next.
    if (!(fabs(c.pos[0]) <= 1.5707963267948966 && fabs(c.pos[1]) <= 6.283185307179586 && isfinite(c.pos[2])))
        return false;
    double e[3];
    LU_Geo_ConvertLTPToECEF(c.pos[0], c.pos[1], c.pos[2], e);
    if (!NL_PlausibleStoredPosition(e)) return false;
    if (!(c.gyroScale >= 0.1f && c.gyroScale <= 10.0f && c.odoScale >= 0.1f && c.odoScale <= 10.0f)) return false;
    if (!(c.rateThreshold > 0.0f && isfinite(c.rateThreshold) && c.forceThreshold > 0.0f && isfinite(c.forceThreshold)))
        return false;
    // These are the selections the axis map knows; 0 is accepted and takes the same map as 3.
    return c.preRotate >= -3 && c.preRotate <= 3;
}

} // namespace

extern "C" {

int32_t A6DOF_SetNavState(const A6DOF_NavState_t *rec) {
    memcpy(&A6DOF_NavState, rec, sizeof(A6DOF_NavState));
    return 0;
}
int32_t A6DOF_GetNavState(A6DOF_NavState_t *out) {
    memcpy(out, &A6DOF_NavState, sizeof(A6DOF_NavState));
    return 0;
}
uint8_t A6DOF_GetNavValid(void) { return A6DOF_NavState.valid; }

// p holds the variances in filter state order: position 0 to 2, velocity 3 to 5, attitude 6 to 8.
void A6DOF_Post_Nav(const float *p) {
    const A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    A6DOF_NavState_t &n = A6DOF_NavState;
    n.prUsed = f.prUsed;
    // Without a valid filter only prUsed and the valid flag change; the other fields keep their
    // last published values, so readers must look at valid first.
    if (!f.validity) {
        n.valid = 0;
        return;
    }
    n.tow = f.tow;
    n.week = static_cast<int16_t>(f.week);
    n.lat = f.pos[0] * 57.29577951308232;
    n.lon = f.pos[1] * 57.29577951308232;
    n.height = static_cast<float>(f.pos[2]);
    // The clamp keeps a variance that rounding has pushed below zero from turning the sigma into
    // NaN.
    n.hSigma = sqrtf(fmaxf(p[0] + p[1], 0.0f));
    n.vSigma = sqrtf(fmaxf(p[2], 0.0f));
    const float vn = f.vel[0], ve = f.vel[1];
    const float hs = sqrtf(vn * vn + ve * ve);
    // Direction 1 gives the speed a minus sign; the course below still comes from the velocity
    // vector itself.
    n.speed = f.direction == 1 ? -hs : hs;
    n.hVelSigma = sqrtf(fmaxf(p[3] + p[4], 0.0f));
    // At 0.1 m/s or less the velocity direction is mostly noise, and dividing by its square would
    // blow up. The course then keeps its last value and its sigma is set to 180 degrees.
    if (hs > 0.1f) {
        float c = atan2f(ve, vn) * kRepDeg;
        if (c < 0.0f) c += 360.0f;
        n.course = c;
        const float d = vn * vn + ve * ve;
        // First-order error of atan2(ve, vn). Moving north at 10 m/s with an east variance of 0.01
        // gives sqrt(100 * 0.01 / 10000) = 0.01 rad, about 0.57 degrees.
        const float cs = sqrtf((vn * vn * p[4] + ve * ve * p[3]) / (d * d)) * kRepDeg;
        n.courseSigma = cs > 180.0f ? 180.0f : cs;
    } else {
        n.courseSigma = 180.0f;
    }
    memcpy(n.vel, f.vel, sizeof(n.vel));
    float e[3];
    RepVehicleEuler(f.dcm, e);
    n.roll = e[0] * kRepDeg;
    n.pitch = e[1] * kRepDeg;
    n.heading = e[2] * kRepDeg;
    if (n.heading < 0.0f) n.heading += 360.0f;
    /* attitude variances carried into the vehicle axes */
    const float *b = A6DOF_b2s_filt.dcm;
    for (int i = 0; i < 3; ++i) {
        float v = 0.0f;
        // Column i of the body-to-sensor matrix holds vehicle axis i in sensor axes. Its squared
        // elements weight the three variances, with the correlations between them left out; an
        // identity alignment passes each variance through.
        for (int j = 0; j < 3; ++j) v += b[3 * j + i] * b[3 * j + i] * p[6 + j];
        n.attVar[i] = v * kRepDeg;
    }
    n.clockBias = f.clockBias;
    n.clockDrift = f.clockDrift;
    // The fields above are filled in every valid state, but they are announced as valid only while
    // the filter is navigating.
    n.valid = f.state == A6DOF_NF_STATE_NAVIGATING ? f.validity : 0;
}

// Reads the current record, overwrites the fields the engine owns and stores it again, so whatever
// is not set here carries over. diag is in the same state order as in A6DOF_Post_Nav and must
// reach at least element 14.
void A6DOF_Post_Nvm(const float *diag) {
    const A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    const A6DOF_sensor1s_t &s1 = A6DOF_sensor1s;
    uint8_t rec[A6DOF_CALREC_BYTES];
    A6DOF_GetNvmData(rec);
    A6DOF_CalRecord_t c;
    A6DOF_CalRecord_Unpack(rec, &c);
    c.valid = f.validity != 0 ? 1 : 0;
    /* may the engine restart straight into navigation? */
    int resume = f.validity != 0 && f.validity != 1 && A6DOF_nav_mech.valid && f.stationary == 1;
    if (resume && (s1.valid & 2) && s1.speed > 0.0f) resume = 0;
    if (resume && (s1.valid & 1)) {
        const float r = sqrtf(s1.rate[0] * s1.rate[0] + s1.rate[1] * s1.rate[1] + s1.rate[2] * s1.rate[2]);
        float body[3];
        A6DOF_MtxV(A6DOF_b2s_filt.dcm, s1.rate, body);
        // One small spread, of rate or of force, is enough to count as quiet. The mean rate must
        // also stay within 0.0035 rad/s, about 0.2 degrees per second, and within 0.0025 about the
        // body's third axis. A second without valid inertial data skips this test.
        const int quiet = s1.rateSpread <= 5e-05f || s1.forceSpread <= 0.12f;
        if (!(quiet && r <= 0.0035f && fabsf(body[2]) <= 0.0025f)) resume = 0;
    }
    const uint16_t flags = A6DOF_gnss_fix.flags;
    // GNSS speed vetoes only when the second has no odometer speed and flag bits 0x04 and 0x08 are
    // both set; it must then be below 0.2 m/s.
    if (resume && !((s1.valid & 2) || !(flags & 0x04) || !(flags & 0x08) || A6DOF_gnss_fix.speed < 0.2f)) resume = 0;
    c.resume = static_cast<uint16_t>(resume);
    c.preRotate = f.preRotate;
    // Weights are stored as whole bytes: 3.7 becomes 3 and anything above 255 stays at 255, so a
    // restored weight can be lower than the running one.
    c.rpWeight = RepU8(A6DOF_b2s_filt.rpWeight);
    c.yawWeight = RepU8(A6DOF_b2s_filt.yawWeight);
    c.alignEnabled = A6DOF_b2s_filt.enabled;
    c.gyroScaleWeight = RepU8(A6DOF_gsf_filt.n);
    c.odoScaleWeight = RepU8(A6DOF_osf_filt.n);
    c.standstillByte = RepU8(A6DOF_stationary_detect.rateThreshold);
    c.lossOffset = RepU8(A6DOF_gnss_loss_filt.offset);
    memcpy(c.pos, f.pos, sizeof(c.pos));
    A6DOF_Quat2Euler(f.q, c.attitude);
    memcpy(c.accelBias, f.accelBias, sizeof(c.accelBias));
    memcpy(c.gyroBias, f.gyroBias, sizeof(c.gyroBias));
    // The velocity variances, diag 3 to 5, are not stored; loading gives them a fixed value
    // instead.
    memcpy(c.posVar, diag + 0, sizeof(c.posVar));
    memcpy(c.attVar, diag + 6, sizeof(c.attVar));
    memcpy(c.accelBiasVar, diag + 9, sizeof(c.accelBiasVar));
    memcpy(c.gyroBiasVar, diag + 12, sizeof(c.gyroBiasVar));
    memcpy(c.align, A6DOF_b2s_filt.euler, sizeof(c.align));
    c.gyroScale = A6DOF_gsf_filt.scale;
    c.odoScale = A6DOF_osf_filt.scale;
    c.rateThreshold = A6DOF_stationary_detect.rateThreshold;
    c.forceThreshold = A6DOF_stationary_detect.forceThreshold;
    A6DOF_CalRecord_Pack(&c, rec);
    A6DOF_SetNvmData(rec);
    log_print("Stored OAR %d, nvm->valid %d", resume, static_cast<int>(c.valid));
}

// Ends in one of three ways: no usable record leaves the filter invalid in pre-rotation; a usable
// one restores the calibration and waits in the yaw alignment state; one marked for resume also
// starts the mechanisation and goes straight to navigating.
void A6DOF_Load_Nvm(const uint8_t *rec) {
    A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    A6DOF_CalRecord_t c;
    A6DOF_CalRecord_Unpack(rec, &c);
    if (c.valid && !RepCalRecordUsable(c)) {
        /* a record no engine stored (storage that was erased or damaged):
         * restored, it would have the engine navigate from a position that
         * is no number, or with variances that hold it there for good */
        log_print("LoadNvm: stored calibration not usable, ignored");
        c.valid = 0;
    }
    if (!c.valid) {
        // Only validity and state are set on this path; biases, scales, weights and thresholds
        // keep what they held before the call.
        f.validity = 0;
        f.state = A6DOF_NF_STATE_PREROTATION;
    } else {
        f.preRotate = c.preRotate;
        memcpy(f.pos, c.pos, sizeof(f.pos));
        A6DOF_Vz(f.vel);
        A6DOF_Euler2Quat(c.attitude, f.q);
        // The matrix is derived from the restored quaternion, so both describe the same attitude.
        A6DOF_Quat2Dcm(f.q, f.dcm);
        memcpy(f.accelBias, c.accelBias, sizeof(f.accelBias));
        memcpy(f.gyroBias, c.gyroBias, sizeof(f.gyroBias));
        // Clearing the whole triangle first leaves the states uncorrelated, so each diagonal entry
        // set below is simply that state's variance.
        memset(f.ud, 0, sizeof(f.ud));
        for (int i = 0; i < 3; ++i) {
            RepSetDiag(f.ud, i, c.posVar[i]);
            // Velocity is not part of the record; it starts with a variance of 0.01, a sigma of
            // 0.1 m/s.
            RepSetDiag(f.ud, 3 + i, 0.01f);
            RepSetDiag(f.ud, 6 + i, c.attVar[i]);
            RepSetDiag(f.ud, 9 + i, c.accelBiasVar[i]);
            RepSetDiag(f.ud, 12 + i, c.gyroBiasVar[i]);
        }
        // States 15 and 16 have no stored variance either and start wide, so the first
        // measurements can move them freely.
        RepSetDiag(f.ud, 15, 1000.0f);
        RepSetDiag(f.ud, 16, 10.0f);
        A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
        memcpy(b.euler, c.align, sizeof(b.euler));
        A6DOF_Euler2DcmB2S(b.euler, b.dcm);
        // A weight below 1 was stored as 0; it restarts at 1, and the status is then worked out
        // from the corrected weight.
        b.rpWeight = c.rpWeight > 0 ? c.rpWeight : 1.0f;
        b.yawWeight = c.yawWeight > 0 ? c.yawWeight : 1.0f;
        b.enabled = c.alignEnabled;
        b.rpStatus = A6DOF_Weight_Status(b.rpWeight, 3.0f);
        b.yawStatus = A6DOF_Weight_Status(b.yawWeight, 3.0f);
        // A weight of exactly 1, whether stored or substituted, leaves the request as it was.
        if (b.rpWeight > 1.0f) b.rpRequest = 0;
        A6DOF_gsf_filt.scale = c.gyroScale;
        A6DOF_gsf_filt.n = c.gyroScaleWeight > 0 ? c.gyroScaleWeight : 1.0f;
        A6DOF_gsf_filt.status = A6DOF_Weight_Status(A6DOF_gsf_filt.n, 5.0f);
        A6DOF_osf_filt.scale = c.odoScale;
        A6DOF_osf_filt.n = c.odoScaleWeight > 0 ? c.odoScaleWeight : 1.0f;
        A6DOF_osf_filt.status = A6DOF_Weight_Status(A6DOF_osf_filt.n, 3.0f);
        A6DOF_stationary_detect.rateThreshold = c.rateThreshold;
        A6DOF_stationary_detect.forceThreshold = c.forceThreshold;
        A6DOF_stationary_detect.stored = c.standstillByte;
        A6DOF_gnss_loss_filt.offset = c.lossOffset;
        A6DOF_nav_mech_t &m = A6DOF_nav_mech;
        if (c.resume) {
            f.validity = 3;
            f.state = A6DOF_NF_STATE_NAVIGATING;
            // The geodetic parameters depend on the position, so they are renewed from the
            // restored one before the mechanisation runs on them. The mechanisation then gets the
            // filter's own position and attitude, so the two start in agreement.
            A6DOF_Geo_Param(f.pos, &A6DOF_geo_params);
            m.valid = 1;
            m.lat = f.pos[0];
            m.lon = f.pos[1];
            m.height = f.pos[2];
            A6DOF_Vz(m.vel);
            memcpy(m.q, f.q, sizeof(m.q));
            memcpy(m.dcm, f.dcm, sizeof(m.dcm));
            // No second has been averaged yet, so the restored attitude stands in for the average.
            memcpy(f.avgDcm, f.dcm, sizeof(f.avgDcm));
        } else {
            // Validity 1 marks the calibration as present without allowing a resume, and the
            // mechanisation stays off until something else validates it.
            f.validity = 1;
            f.state = A6DOF_NF_STATE_B2S_YAW;
            m.valid = 0;
        }
    }
    log_print("LoadNvm: nf->stat:%d OAR: %d nvm->val %d nf->state %d\n", static_cast<int>(f.stationary),
              static_cast<int>(c.resume), static_cast<int>(c.valid), static_cast<int>(f.state));
}

// out must hold 136 bytes. On a null pointer or a stopped receiver it returns -1 and writes
// nothing.
int32_t A6DOF_GetDrNavState(uint8_t *out) {
    if (!out || GpsStopped()) return -1;
    const A6DOF_nav_filt_t &f = A6DOF_nav_filt;
    const A6DOF_b2s_filt_t &b = A6DOF_b2s_filt;
    const A6DOF_gsf_filt_t &g = A6DOF_gsf_filt;
    // Bytes between the fields are not written later, so clearing first makes them read as 0 and
    // not as old buffer contents.
    memset(out, 0, 136);
    RepPut<double>(out + 0, A6DOF_gnss_fix.tow);
    out[8] = static_cast<uint8_t>(f.state);
    out[9] = f.quality;
    const uint16_t resume = A6DOF_LastStoredResumeFlag();
    out[10] = static_cast<uint8_t>(resume > 255 ? 255 : resume);
    out[11] = A6DOF_sensor1s.valid;
    out[12] = static_cast<uint8_t>(f.preRotate);
    // Clamped to -127..127 and stored as a signed byte, so a reader must sign-extend it.
    out[13] = static_cast<uint8_t>(RepS8(f.stationary));
    out[14] = static_cast<uint8_t>(RepS8(f.steady));
    RepPut<float>(out + 16, b.euler[2] * kRepDeg);
    RepPut<uint32_t>(out + 20, b.yawStatus);
    out[24] = RepU8(b.yawWeight);
    out[25] = b.yawSamples;
    RepPut<float>(out + 28, b.euler[0] * kRepDeg);
    RepPut<float>(out + 32, b.euler[1] * kRepDeg);
    RepPut<uint32_t>(out + 36, b.rpStatus);
    out[40] = RepU8(b.rpWeight);
    out[41] = b.rpSamples;
    RepPut<float>(out + 44, A6DOF_sensor1s.rateSpread);
    RepPut<uint32_t>(out + 48, g.status);
    out[52] = RepU8(g.n);
    out[53] = static_cast<uint8_t>(g.phase);
    RepPut<float>(out + 56, g.course * kRepDeg);
    RepPut<float>(out + 60, g.gyro * kRepDeg);
    for (int i = 0; i < 3; ++i) RepPut<float>(out + 64 + 4 * i, f.gyroBias[i] * kRepDeg);
    RepPut<float>(out + 76, g.scale);
    RepPut<float>(out + 80, A6DOF_sensor1s.forceSpread);
    for (int i = 0; i < 3; ++i) RepPut<float>(out + 84 + 4 * i, f.accelBias[i]);
    for (int i = 0; i < 3; ++i) RepPut<float>(out + 96 + 4 * i, A6DOF_asf_filt.scale[i]);
    const A6DOF_NavState_t &n = A6DOF_NavState;
    // Six floats fill bytes 108 to 131; the last four bytes of the message stay 0. They come from
    // the published state, so they can be older than the filter values above when the filter is
    // not valid.
    const float veh[6] = {n.roll, n.pitch, n.heading, n.attVar[0], n.attVar[1], n.attVar[2]};
    memcpy(out + 108, veh, sizeof(veh));
    return 0;
}

// out must hold 64 bytes, of which the last four stay 0. Angles are converted from radians to
// degrees on the way out.
int32_t A6DOF_GetGnssOdoInfo(uint8_t *out) {
    if (!out || GpsStopped()) return -1;
    const A6DOF_gnss_fix_t &x = A6DOF_gnss_fix;
    const A6DOF_osf_filt_t &o = A6DOF_osf_filt;
    memset(out, 0, 64);
    RepPut<double>(out + 0, x.tow);
    RepPut<uint16_t>(out + 8, x.flags);
    RepPut<float>(out + 12, x.course * kRepDeg);
    RepPut<float>(out + 16, x.courseChange * kRepDeg);
    RepPut<float>(out + 20, x.climb * kRepDeg);
    RepPut<float>(out + 24, x.speed);
    RepPut<float>(out + 28, x.speedChange);
    RepPut<float>(out + 32, A6DOF_sensor1s.speed);
    out[36] = A6DOF_sensor1s.reverse ? 1 : 0;
    out[37] = static_cast<uint8_t>(A6DOF_nav_filt.direction & 0xFF);
    RepPut<float>(out + 40, o.scale);
    RepPut<uint32_t>(out + 44, o.status);
    out[48] = RepU8(o.n);
    RepPut<float>(out + 52, o.gnssDist);
    RepPut<float>(out + 56, o.odoDist);
    return 0;
}

// out must hold 376 bytes: a 12-byte head, then up to 18 entries of 20 bytes, which end at byte
// 372.
int32_t A6DOF_GetGnssChanInfo(uint8_t *out) {
    if (!out || GpsStopped()) return -1;
    memset(out, 0, 376);
    RepPut<double>(out + 0, A6DOF_gnss_fix.tow);
    int n = 0;
    // Channels are taken in table order, so once 18 are listed the later ones are left out
    // whatever their signal strength.
    for (int i = 0; i < 32 && n < 18; ++i) {
        const A6DOF_gnss_chan_t &c = A6DOF_gnss_chan[i];
        const int id = c.svId;
        const int listed = (id >= 1 && id <= 32) || (id >= 38 && id <= 64) || (id >= 70 && id <= 83) ||
                           (id >= 120 && id <= 138) || (id >= 150 && id <= 159) || (id >= 193 && id <= 197) ||
                           (id >= 205 && id <= 240);
        // A skipped channel, including an empty one with id 0, uses up no entry, so the list has
        // no holes.
        if (!listed) continue;
        uint8_t *e = out + 12 + 20 * n;
        e[0] = (c.usePr && c.useDr) ? 1 : 0;
        e[1] = c.svId;
        RepPut<float>(e + 4, static_cast<float>(c.prResid));
        RepPut<float>(e + 8, c.drResid);
        // Rounding can carry the sine just past 1, where asin would return NaN.
        const double s = c.sinElev > 1.0 ? 1.0 : (c.sinElev < -1.0 ? -1.0 : c.sinElev);
        const double el = asin(s) * 57.29577951308232 * 100.0;
        // Elevation goes out in hundredths of a degree: a sine of 1 gives 9000. A satellite at or
        // below the horizon reads 0, as the field is unsigned.
        RepPut<uint16_t>(e + 12, el <= 0.0 ? 0 : (el >= 65535.0 ? 65535 : static_cast<uint16_t>(el)));
        RepPut<float>(e + 16, c.cno);
        ++n;
    }
    // The count is known only after the loop; readers need it to tell real entries from zeroed
    // ones.
    out[8] = static_cast<uint8_t>(n);
    return 0;
}

// out must hold 32 ids. Without a valid fused state the list comes from the plain navigation
// solution instead.
void A6DOF_GetNavSVList(int16_t *out) {
    if (!A6DOF_NavState.valid) {
        NL_GetNAVSVList(out);
        return;
    }
    int n = 0;
    // Ids of the channels in use are packed to the front and the rest is zero-filled; 32 channels
    // cannot overrun the 32 places.
    for (int i = 0; i < 32; ++i)
        if (A6DOF_gnss_chan[i].svId && A6DOF_gnss_chan[i].usePr) out[n++] = A6DOF_gnss_chan[i].svId;
    while (n < 32) out[n++] = 0;
}

} // extern "C"
