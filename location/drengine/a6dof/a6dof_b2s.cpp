/* Body-to-sensor alignment: running averages of roll, pitch and yaw with
 * weights growing to 50. */
#include "location/drengine/a6dof/a6dof_b2s.h"

#include <math.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_math.h"

namespace {

// Keeps the sensor's roll, pitch and yaw as running averages in the caller's record, which
// A6DOF_B2S_Filter_Init must fill first because the weights are divisors. Each call of
// A6DOF_B2S_Filter takes a turn result if there is one, then gathers roll and pitch from gravity
// and yaw from changes of speed, and finally rebuilds the DCM. Turns and yaw wait until a first
// roll and pitch has raised rpWeight above 1.
constexpr float kPi = 3.14159265358979323846f;

uint32_t WeightBits(float n) { return A6DOF_Weight_Status(n, 3.0f); }

float WrapPi(float a) {
    if (a > kPi) a -= 2.0f * kPi;
    else if (a < -kPi) a += 2.0f * kPi;
    return a;
}

// An arctangent of a ratio leaves a half turn open, so differences are folded to a quarter turn:
// from 1.5 to -1.5 rad the step is +0.14, not -3.0.
float WrapHalfPi(float a) {
    if (a > 0.5f * kPi) a -= kPi;
    else if (a < -0.5f * kPi) a += kPi;
    return a;
}

/* moves roll and pitch towards new values with weight N */
void MoveRollPitch(A6DOF_b2s_filt_t *b, float roll, float pitch) {
    // Dividing before the weight grows gives a plain mean at first: 0.2 replaces the initial 0,
    // then 0.4 at weight 2 gives 0.3. From 50 on, each value moves the angle by a fiftieth.
    b->euler[0] = WrapPi(b->euler[0] + WrapHalfPi(roll - b->euler[0]) / b->rpWeight);
    b->euler[1] = WrapPi(b->euler[1] + WrapHalfPi(pitch - b->euler[1]) / b->rpWeight);
    if (b->rpWeight < 50.0f) b->rpWeight += 1.0f;
}

} // namespace

extern "C" {

void A6DOF_B2S_Filter_Init(A6DOF_b2s_filt_t *b) {
    memset(b, 0, sizeof(*b));
    b->rpWeight = b->yawWeight = 1.0f;
    b->enabled = 1;
    b->rpRequest = 1;
    const float zero[3] = {0, 0, 0};
    A6DOF_Euler2DcmB2S(zero, b->dcm);
}

uint32_t A6DOF_B2S_Filter_turn_method(const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix,
                                      const A6DOF_geo_params_t *, const A6DOF_MotionWords_t *nav,
                                      A6DOF_b2s_filt_t *b) {
    uint16_t cond = 0;
    if (!(s1->valid & 1)) cond |= 0x01;
    if (nav->stationary == 1) cond |= 0x02;
    if (!fix->hasSpeed) cond |= 0x08;
    // Any condition bit, or a result delivered by the previous call, restarts the count.
    if (cond || b->turnState == 8) b->turnSamples = 0;
    const float *w = s1->rate;
    const float w2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    /* a vehicle turns about its own vertical: once a standstill has given
     * roll and pitch, a rotation whose axis lies more than 30 degrees from
     * that vertical (a car rocking, or standing on a rolling ship's deck)
     * is no turn and would tilt the alignment towards its axis */
    const float vertical = w[0] * b->dcm[2] + w[1] * b->dcm[5] + w[2] * b->dcm[8];
    const int aboutVertical = !(b->rpWeight > 1.0f) || vertical * vertical >= 0.75f * w2;
    // 0.01 is the square of 0.1 rad/s, about 6 degrees per second.
    if (w2 > 0.01f && aboutVertical) {
        if (b->turnSamples == 0) b->turnRoll = b->turnPitch = 0.0f;
        ++b->turnSamples;
        memcpy(b->turnRate, w, sizeof(b->turnRate));
        b->turnRoll += atanf(w[1] / w[2]);
        // Roll's ratio is the same for left and right turns; pitch needs the sign of w[2]. Rates
        // (0.02, 0, 0.2) and (-0.02, 0, -0.2) both give -0.0997 rad.
        b->turnPitch += (w[2] > 0.0f ? -1.0f : 1.0f) * atanf(w[0] / sqrtf(w[1] * w[1] + w[2] * w[2]));
        // At 255 the result is formed even while the turn goes on, before the 8-bit count can
        // wrap.
        if (b->turnSamples < 255) {
            b->turnState = 4;
            b->turnStatus = cond;
            return b->turnState;
        }
    } else if (b->turnSamples <= 3) {
        // Too few samples for a result; the sums stay and a later rotation adds to them unless a
        // condition bit clears the count.
        b->turnState = 2;
        b->turnStatus = cond;
        return b->turnState;
    }
    /* result */
    b->turnRoll /= b->turnSamples;
    b->turnPitch /= b->turnSamples;
    const int differs = fabsf(WrapPi(b->turnRoll - b->euler[0])) > 0.17453292519943295f ||
                        fabsf(WrapPi(b->turnPitch - b->euler[1])) > 0.17453292519943295f;
    // The first ten results are accepted however far off; later ones over 10 degrees away get 512,
    // which the filter does not apply.
    if (b->turnResults >= 10 && differs) {
        b->turnStatus = static_cast<uint16_t>(cond + 512);
    } else {
        b->turnStatus = static_cast<uint16_t>(cond + 256);
        if (b->turnResults < 255) ++b->turnResults;
    }
    b->turnState = 8;
    return b->turnState;
}

int A6DOF_B2S_Yaw_Update(A6DOF_b2s_filt_t *b) {
    int updated = 0;
    if (b->yawSamples > 2 && b->enabled) {
        // Summed sines and cosines average across the wrap: 3.1 and -3.1 rad give pi, not 0.
        const float yn = atan2f(b->yawSinSum, b->yawCosSum);
        b->euler[2] = WrapPi(b->euler[2] + WrapPi(yn - b->euler[2]) / b->yawWeight);
        if (b->yawWeight < 50.0f) b->yawWeight += 1.0f;
        updated = 1;
    }
    // Cleared even without an update, so a run of one or two samples never joins the next.
    b->yawSinSum = b->yawCosSum = 0.0f;
    b->yawSamples = 0;
    return updated;
}

void A6DOF_B2S_Filter(const A6DOF_sensor1s_t *s1, const A6DOF_FixMotion_t *fix, const A6DOF_geo_params_t *geo,
                      const A6DOF_MotionWords_t *nav, A6DOF_b2s_filt_t *b) {
    b->turnStatus = static_cast<uint16_t>(b->turnStatus & ~0x300u);
    if (b->rpWeight > 1.0f) A6DOF_B2S_Filter_turn_method(s1, fix, geo, nav, b);
    const float *w = s1->rate, *f = s1->force;
    /* roll/pitch reasons */
    uint32_t rp = 0;
    if (!(s1->valid & 1)) rp |= 0x01;
    if (nav->stationary != 1 && nav->steady != 1) rp |= 0x02;
    // An update clears the request, so further seconds count only once it is set again.
    if (!b->rpRequest) rp |= 0x80;
    /* stationary averages */
    if (rp == 0 && nav->stationary == 1) {
        if (b->statSamples < 100) ++b->statSamples;
        // A plain mean up to 100 samples, then a sliding one with a gain of 0.01.
        const float k = 1.0f / b->statSamples;
        for (int i = 0; i < 3; ++i) {
            b->statForce[i] += k * (f[i] + nav->accelBias[i] - b->statForce[i]);
            b->statRate[i] += k * (w[i] + nav->gyroBias[i] - b->statRate[i]);
        }
    }
    int rpUpdated = 0;
    if (b->enabled) {
        int update = 0;
        if (rp == 0) {
            b->rollSum += f[1] / f[2];
            b->pitchSum += f[0] / sqrtf(f[1] * f[1] + f[2] * f[2]);
            if (b->rpSamples < 255) ++b->rpSamples;
            if (b->rpSamples >= 255 || (b->rpSamples >= 3 && nav->steady == 1)) {
                update = 1;
                rp |= 0x04;
            }
        } else if (b->rpSamples > 5 || (b->rpSamples > 2 && nav->steady == 1)) {
            // The run has ended: six samples suffice, or three when steady; shorter runs are
            // discarded.
            update = 1;
        } else {
            b->rollSum = b->pitchSum = 0.0f;
            b->rpSamples = 0;
        }
        if (update) {
            const float n = b->rpSamples;
            MoveRollPitch(b, atanf(b->rollSum / n), atanf(b->pitchSum / n));
            rpUpdated = 1;
            b->rpRequest = 0;
            b->rollSum = b->pitchSum = 0.0f;
            b->rpSamples = 0;
        }
        if (b->turnStatus & 256) {
            MoveRollPitch(b, b->turnRoll, b->turnPitch);
            rpUpdated = 1;
        }
    }
    b->rpStatus = (rp | (rpUpdated ? 0x100u : 0u) | WeightBits(b->rpWeight)) & 0xFFFFu;

    /* yaw */
    uint32_t yr = 0;
    if (!(s1->valid & 1)) yr |= 0x01;
    if (nav->stationary != 0 || nav->direction == 1) yr |= 0x02;
    if (!(b->rpWeight > 1.0f)) yr |= 0x04;
    if (!fix->hasCourseChange) yr |= 0x08;
    if (fabsf(fix->speedChange) < 0.5f) yr |= 0x10;
    const float wn = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // Rate times speed is the sideways acceleration: at 10 m/s and a speed change of 1 m/s, rates
    // above 0.04 rad/s are refused.
    if (wn * fix->speed > 0.4f * fabsf(fix->speedChange)) yr |= 0x20;
    if (yr == 0 && b->enabled) {
        const float cy[3] = {0.0f, 0.0f, fix->course};
        float c[9], m[9];
        A6DOF_Euler2Dcm(cy, c);
        A6DOF_MxMt(c, b->dcm, m);
        float vs[3], cr[3], a[3];
        A6DOF_MtxV(m, fix->velNed, vs);
        A6DOF_Cross(vs, w, cr);
        // Removing gravity and the turning term leaves the acceleration along the road, in sensor
        // axes.
        for (int i = 0; i < 3; ++i) a[i] = f[i] - geo->g * m[6 + i] + cr[i];
        if (sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) < 1.0f) {
            yr |= 0x40;
        } else {
            const float sf = sinf(b->euler[0]), cf = cosf(b->euler[0]);
            const float st = sinf(b->euler[1]), ct = cosf(b->euler[1]);
            float X = a[0] * ct + a[1] * sf * st + a[2] * cf * st;
            float Y = a[2] * sf - a[1] * cf;
            // Braking points backwards; without the flip its yaw would be half a turn off.
            if (fix->speedChange < 0.0f) {
                X = -X;
                Y = -Y;
            }
            const float r = sqrtf(X * X + Y * Y);
            if (r > 0.0f) {
                // Unit length gives every second the same say, however hard the acceleration.
                b->yawSinSum += Y / r;
                b->yawCosSum += X / r;
                if (b->yawSamples < 255) ++b->yawSamples;
            }
        }
    }
    // Any reason bit, including 0x40 for a weak acceleration, closes the run; while seconds
    // qualify, the sums only grow.
    const int yawUpdated = yr != 0 ? A6DOF_B2S_Yaw_Update(b) : 0;
    b->yawStatus = (yr | (yawUpdated ? 0x100u : 0u) | WeightBits(b->yawWeight)) & 0xFFFFu;
    // Done last, so the turn and yaw steps above work with the DCM of the previous call.
    if (b->enabled) A6DOF_Euler2DcmB2S(b->euler, b->dcm);
}

} // extern "C"
