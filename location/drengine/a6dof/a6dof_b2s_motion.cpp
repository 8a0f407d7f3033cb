/* Alignment from a window of driving seconds: the vehicle's accelerations
 * come from the GNSS velocity (along the road from the speed change, across
 * it from the speed times the course rate), the sensor's from its averages;
 * the sensor's vertical follows from the mean specific force less the
 * modelled accelerations, its yaw from a two-dimensional fit of rotation
 * and offset between the levelled specific force and the vehicle's
 * accelerations (the offset takes the accelerometer bias, which would
 * otherwise turn the yaw). */
#include "location/drengine/a6dof/a6dof_b2s_motion.h"

#include <math.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_math.h"

namespace {

/* a second is used from this GNSS speed on, m/s (below it the course
 * rate is mostly noise) */
constexpr float kMinSpeed = 3.0f;
/* seconds of the window needed for a fit: what decides is the fit's yaw
 * uncertainty below, these few keep a fit from resting on a handful of
 * seconds.  A car that moves off a ferry into a town of short blocks drives
 * above the speed the window takes for a dozen seconds between stops; with
 * 15 a restart at the quay fused after 62 s in 4 of 80 drives */
constexpr int kMinSeconds = 12;
/* the vehicle's horizontal accelerations must spread by this much (rms
 * about their mean, m/s2) */
constexpr float kMinSpread = 0.12f;
/* The fit's yaw uncertainty (rad) at most this: 3.24 degrees.  It is the
 * noise of one horizontal axis over the root of the accelerations' summed
 * squares (the spread times the root of the seconds); the residual is the
 * rms of both axes together, one axis's noise times the root of two.  Over
 * the fits of restarts on motorways (seeds 20 to 119) the yaw's error over
 * this uncertainty had an rms of 1.0 with a vibrating sensor, 0.75 to 0.9
 * with a quiet one.  Taken at 4.6 degrees, first fits came up to 9 degrees
 * off, and with an odometer a tunnel a minute later was left hundreds of
 * metres off with a third of that reported (4 of 400 drives); a second fit
 * averages in. */
constexpr float kMaxYawSigma = 0.056568542f;
/* fit passes: tilt, yaw, tilt corrected by the modelled accelerations */
constexpr int kPasses = 3;

struct Fit {
    float euler[3];
    float force[3];
    float spread, residual;
};

/* the fit over the used seconds of the window; n their count */
void FitWindow(const A6DOF_B2S_Motion_t *m, int n, float g, Fit *out) {
    double mf[3] = {0, 0, 0}, mAlong = 0, mAcross = 0;
    for (const A6DOF_B2S_MotionSecond_t &s : m->sec) {
        if (!s.ok) continue;
        for (int i = 0; i < 3; ++i) mf[i] += s.force[i];
        mAlong += s.along;
        mAcross += s.across;
    }
    for (int i = 0; i < 3; ++i) mf[i] /= n;
    mAlong /= n;
    mAcross /= n;
    float fg[3] = {static_cast<float>(mf[0]), static_cast<float>(mf[1]), static_cast<float>(mf[2])};
    float e[3] = {0.0f, 0.0f, 0.0f};
    for (int pass = 0; pass < kPasses; ++pass) {
        /* the vehicle's down axis in the sensor frame (gravity is negative) */
        const float len = sqrtf(fg[0] * fg[0] + fg[1] * fg[1] + fg[2] * fg[2]);
        float d[3];
        for (int i = 0; i < 3; ++i) d[i] = g < 0.0f ? -fg[i] / len : fg[i] / len;
        e[0] = atan2f(d[1], d[2]);
        e[1] = -asinf(fmaxf(-1.0f, fminf(1.0f, d[0])));
        const float sf = sinf(e[0]), cf = cosf(e[0]), st = sinf(e[1]), ct = cosf(e[1]);
        /* levelled horizontal specific force against the vehicle's, centred */
        double mh[2] = {0, 0};
        for (const A6DOF_B2S_MotionSecond_t &s : m->sec) {
            if (!s.ok) continue;
            mh[0] += ct * s.force[0] + st * (sf * s.force[1] + cf * s.force[2]);
            mh[1] += cf * s.force[1] - sf * s.force[2];
        }
        mh[0] /= n;
        mh[1] /= n;
        double sc = 0, ss = 0, tt = 0, hh = 0;
        for (const A6DOF_B2S_MotionSecond_t &s : m->sec) {
            if (!s.ok) continue;
            const double h0 = ct * s.force[0] + st * (sf * s.force[1] + cf * s.force[2]) - mh[0];
            const double h1 = cf * s.force[1] - sf * s.force[2] - mh[1];
            const double t0 = s.along - mAlong, t1 = s.across - mAcross;
            sc += h0 * t0 + h1 * t1;
            ss += h0 * t1 - h1 * t0;
            tt += t0 * t0 + t1 * t1;
            hh += h0 * h0 + h1 * h1;
        }
        e[2] = static_cast<float>(atan2(ss, sc));
        /* residual of the best rotation: |h|^2 + |t|^2 - 2 |(sc, ss)| */
        const double res = hh + tt - 2.0 * sqrt(sc * sc + ss * ss);
        out->spread = static_cast<float>(sqrt(tt / n));
        out->residual = static_cast<float>(sqrt(fmax(res, 0.0) / n));
        /* the vertical again, with the modelled accelerations taken out */
        float b[9];
        A6DOF_Euler2DcmB2S(e, b);
        const float acc[3] = {static_cast<float>(mAlong), static_cast<float>(mAcross), 0.0f};
        float sensed[3];
        A6DOF_MxV(b, acc, sensed);
        for (int i = 0; i < 3; ++i) fg[i] = static_cast<float>(mf[i]) - sensed[i];
    }
    memcpy(out->euler, e, sizeof(out->euler));
    memcpy(out->force, fg, sizeof(out->force));
}

} // namespace

extern "C" {

void A6DOF_B2S_Motion_Init(A6DOF_B2S_Motion_t *m) { memset(m, 0, sizeof(*m)); }

int32_t A6DOF_B2S_Motion_Second(A6DOF_B2S_Motion_t *m, const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix,
                                float g, const A6DOF_MotionWords_t *nav, int32_t wheels) {
    if (wheels == 0) {
        /* the car rides on something that moves: its heading is not the
         * course, nothing of the window describes the vehicle */
        for (A6DOF_B2S_MotionSecond_t &s : m->sec) s.ok = 0;
        return 0;
    }
    A6DOF_B2S_MotionSecond_t &s = m->sec[m->next];
    m->next = static_cast<uint8_t>((m->next + 1) % A6DOF_B2S_MOTION_SECONDS);
    memset(&s, 0, sizeof(s));
    const int moving = (s1->valid & 1) && fix->hasSpeed && fix->hasCourseChange && nav->stationary != 1 &&
                       nav->direction != 1 && fix->speed > kMinSpeed;
    if (!moving) return 0;
    for (int i = 0; i < 3; ++i) {
        s.force[i] = s1->force[i] + nav->accelBias[i];
        s.rate[i] = s1->rate[i] + nav->gyroBias[i];
    }
    const float vh = fix->speed;
    const float slope = atan2f(-fix->velNed[2], vh);
    s.along = fix->speedChange - g * sinf(slope);
    s.across = (vh - 0.5f * fix->speedChange) * fix->courseChange;
    s.yawRate = fix->courseChange;
    s.speedChange = fix->speedChange;
    s.ok = 1;
    int n = 0;
    for (const A6DOF_B2S_MotionSecond_t &x : m->sec) n += x.ok;
    if (n < kMinSeconds) return 0;
    Fit fit;
    FitWindow(m, n, g, &fit);
    m->spread = fit.spread;
    m->residual = fit.residual;
    m->used = static_cast<uint8_t>(n);
    if (!(fit.spread >= kMinSpread) ||
        !(fit.residual <= kMaxYawSigma * fit.spread * sqrtf(2.0f * static_cast<float>(n))))
        return 0;
    memcpy(m->euler, fit.euler, sizeof(m->euler));
    memcpy(m->force, fit.force, sizeof(m->force));
    /* the gyro's bias: its mean rate less the vehicle's turning about its
     * own vertical */
    double mr[3] = {0, 0, 0}, myaw = 0;
    for (const A6DOF_B2S_MotionSecond_t &x : m->sec) {
        if (!x.ok) continue;
        for (int i = 0; i < 3; ++i) mr[i] += x.rate[i];
        myaw += x.yawRate;
    }
    float b[9];
    A6DOF_Euler2DcmB2S(m->euler, b);
    for (int i = 0; i < 3; ++i) m->rate[i] = static_cast<float>(mr[i] / n - b[3 * i + 2] * (myaw / n));
    m->found = 1;
    /* the next fit takes seconds of its own */
    for (A6DOF_B2S_MotionSecond_t &x : m->sec) x.ok = 0;
    return 1;
}

int32_t A6DOF_B2S_Motion_Straight(const A6DOF_B2S_Motion_t *m, int seconds, float g, float meanAccel,
                                  float secondAccel, A6DOF_B2S_Straight_t *out) {
    if (seconds < 2 || seconds > A6DOF_B2S_MOTION_SECONDS) return 0;
    const A6DOF_B2S_MotionSecond_t *last[A6DOF_B2S_MOTION_SECONDS];
    double mf[3] = {0, 0, 0}, mr[3] = {0, 0, 0}, mAlong = 0, mAcross = 0, myaw = 0;
    for (int k = 0; k < seconds; ++k) {
        const A6DOF_B2S_MotionSecond_t &s =
            m->sec[(m->next + 2 * A6DOF_B2S_MOTION_SECONDS - 1 - k) % A6DOF_B2S_MOTION_SECONDS];
        if (!s.ok || !(hypotf(s.speedChange, s.across) <= secondAccel)) return 0;
        last[k] = &s;
        for (int i = 0; i < 3; ++i) {
            mf[i] += s.force[i];
            mr[i] += s.rate[i];
        }
        mAlong += s.speedChange;
        mAcross += s.across;
        myaw += s.yawRate;
    }
    if (!(fabs(mAlong / seconds) <= meanAccel) || !(fabs(mAcross / seconds) <= meanAccel)) return 0;
    float fg[3], d[3];
    for (int i = 0; i < 3; ++i) fg[i] = static_cast<float>(mf[i] / seconds);
    const float len = sqrtf(fg[0] * fg[0] + fg[1] * fg[1] + fg[2] * fg[2]);
    if (!(len > 0.5f * fabsf(g))) return 0;
    for (int i = 0; i < 3; ++i) d[i] = g < 0.0f ? -fg[i] / len : fg[i] / len;
    const float e[3] = {atan2f(d[1], d[2]), -asinf(fmaxf(-1.0f, fminf(1.0f, d[0]))), 0.0f};
    /* each second's levelled horizontal specific force about the mean: a
     * second that swerved or braked has it */
    const float sf = sinf(e[0]), cf = cosf(e[0]), st = sinf(e[1]), ct = cosf(e[1]);
    const float h0m = ct * fg[0] + st * (sf * fg[1] + cf * fg[2]), h1m = cf * fg[1] - sf * fg[2];
    for (int k = 0; k < seconds; ++k) {
        const float *f = last[k]->force;
        const float h0 = ct * f[0] + st * (sf * f[1] + cf * f[2]) - h0m, h1 = cf * f[1] - sf * f[2] - h1m;
        if (!(hypotf(h0, h1) <= secondAccel)) return 0;
    }
    memcpy(out->euler, e, sizeof(out->euler));
    memcpy(out->force, fg, sizeof(out->force));
    float b[9];
    A6DOF_Euler2DcmB2S(e, b);
    for (int i = 0; i < 3; ++i) out->rate[i] = static_cast<float>(mr[i] / seconds - b[3 * i + 2] * (myaw / seconds));
    return 1;
}

} // extern "C"
