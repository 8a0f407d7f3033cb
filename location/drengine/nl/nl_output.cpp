/* Output projection between epochs and the two-state heading filter. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"
#include "location/drengine/nl/nl_matrix.h"

namespace {

// Produces a fix at a time offset from the current epoch and runs a Kalman filter over heading and
// heading rate. NL_Util__Output_NavState_Set shifts the stored state into the previous slot, and
// NL_IF_Output measures its offset from the working state, using that previous slot to interpolate
// or to project from the older epoch. NL_IF_Output_InPlace writes such a projection back into the
// working state. The heading filter lives in fields of the state passed in: propagation carries
// heading, rate and covariance over dt, the update corrects them, and VarianceCheck repairs the
// covariance after both.
NL_NavState_t nl_outputNavState;
/* the copy of the epoch before, the projection's previous epoch */
NL_NavState_t nl_outputPrevState;

// The starting heading variance is 180 squared, 32400, so the heading counts as unknown over the
// full circle. The heading and rate values themselves are left alone.
void ResetCov(NL_NavState_t *st) {
    st->hP11 = 32400.0f;
    st->hP12 = 0.0f;
    st->hP22 = 1000.0f;
}

// Keeps the two-by-two covariance usable as a divisor and as a gain source. A variance that is
// zero, negative or vanishing resets everything, while one that is merely too small or too large
// is replaced alone. Each single replacement also clears hP12, because the old covariance belongs
// to the old variance.
void VarianceCheck(NL_NavState_t *st) {
    if (st->hP11 <= 1e-24f || st->hP22 <= 1e-24f) {
        ResetCov(st);
        return;
    }
    if (st->hP11 <= 1e-6f) {
        st->hP11 = 10.0f;
        st->hP12 = 0.0f;
    }
    if (st->hP22 <= 1e-6f) {
        st->hP12 = 0.0f;
        st->hP22 = 10.0f;
    }
    // The limit is ten times the value put in its place: a heading variance of 400000 drops back
    // to 32400, while 300000 is left to stand.
    if (st->hP11 > 324000.0f) {
        st->hP11 = 32400.0f;
        st->hP12 = 0.0f;
    }
    if (st->hP22 > 10000.0f) {
        st->hP12 = 0.0f;
        st->hP22 = 1000.0f;
    }
    const float s = sqrtf(st->hP11 * st->hP22);
    if (s <= 1e-24f) {
        ResetCov(st);
        return;
    }
    if (fabsf(st->hP12) <= 1e-24f) st->hP12 = 0.0f;
    // A correlation beyond one cannot belong to a real covariance. With hP11 100 and hP22 4, s is
    // 20, so an hP12 of 25 gives 1.25 and forces the reset.
    if (fabsf(st->hP12 / s) > 1.0f) ResetCov(st);
}

// Adds or removes whole turns, so 725 becomes 5 and -10 becomes 350.
float Wrap360(float h) {
    while (h >= 360.0f) h -= 360.0f;
    while (h < 0.0f) h += 360.0f;
    return h;
}

// Gives the signed short way round for a heading difference: 350 becomes -10, and exactly 180
// becomes -180.
float Wrap180(float h) {
    while (h >= 180.0f) h -= 360.0f;
    while (h < -180.0f) h += 360.0f;
    return h;
}

} // namespace

extern "C" {

// The shift must come before the new copy, or the previous epoch would be lost. Setting the same
// epoch twice leaves both slots equal, with no interval left to interpolate over.
void NL_Util__Output_NavState_Set(const NL_NavState_t *st) {
    memcpy(&nl_outputPrevState, &nl_outputNavState, sizeof(nl_outputPrevState));
    memcpy(&nl_outputNavState, st, sizeof(*st));
}
const NL_NavState_t *NL_Util__Output_NavState_Get(void) { return &nl_outputNavState; }
// Only flag 0 clears; other values leave both slots as they are. A cleared previous slot has
// navMode 0, which makes NL_IF_Output refuse to interpolate.
void NL_Util__Output_Clear(int32_t flag) {
    if (flag == 0) {
        memset(&nl_outputNavState, 0, sizeof(nl_outputNavState));
        memset(&nl_outputPrevState, 0, sizeof(nl_outputPrevState));
    }
}

void NL_Heading_Init(NL_NavState_t *st) {
    st->heading = 0.0f;
    st->headingRate = 0.0f;
    ResetCov(st);
    st->heldHeading = 0.0f;
}

// Predicts heading and rate over the state's dt. A step above 30 s or practically zero is not
// integrated: the covariance is reset and the heading and rate keep their values.
void NL_Heading_Propagate(NL_NavState_t *st) {
    const float dt = st->dt;
    if (dt > 30.0f || dt < 1e-24f) {
        ResetCov(st);
        return;
    }
    float q1 = 10.0f, q2 = 10.0f;
    // When pinned or inert, the heading noise drops from 10 to 1 per call. The rate noise drops
    // too, but only once hP22 has reached 50, so a smaller rate variance still grows by 10. The
    // noise is added per call and is not scaled by dt.
    if (NL_Context__Pos__Pinned_Check() || NL_Context__Pos__Inert_Check(0)) {
        q1 = 1.0f;
        q2 = st->hP22 < 50.0f ? 10.0f : 1.0f;
    }
    // The heading is moved only when the rate is known well enough for its size. With hP22 at
    // 1000, a rate of 0.5 gives 2000 and the heading stays, while a rate of 2 gives 500 and it
    // advances by dt times 2.
    if (!(st->hP22 / fmaxf(fabsf(st->headingRate), 0.001f) > 1000.0f)) st->heading = Wrap360(st->heading + dt * st->headingRate);
    // The order matters: hP11 needs the old hP12 and hP22, and hP12 needs the old hP22. With dt 1
    // and 100, 5, 20 for hP11, hP12, hP22, the result is 130, 25, 20 before noise.
    st->hP11 += 2.0f * dt * st->hP12 + dt * dt * st->hP22;
    st->hP12 += dt * st->hP22;
    if (q1 > 0.0f) st->hP11 += q1;
    if (q2 > 0.0f) st->hP22 += q2;
    VarianceCheck(st);
}

// Corrects the filter with a heading measurement, or with a near-zero rate when the velocity has
// no useful direction. Source 0 measures with rawHeading and source 1 with the direction of
// velNed. Source 1 starts from the same filter values but delivers its result in heading2 only.
void NL_Heading_Update(NL_NavState_t *st, int32_t source) {
    // Without navigation there is nothing to measure, so only the set belonging to the source is
    // restarted. The output and held headings are not touched on this path.
    if (st->navMode == 0) {
        if (source == 1) {
            // The order is that of heading2: heading, rate, hP11, hP12, hP22.
            const float reset[5] = {0.0f, 0.0f, 32400.0f, 0.0f, 1000.0f};
            memcpy(st->heading2, reset, sizeof(reset));
            return;
        }
        st->heading = 0.0f;
        st->headingRate = 0.0f;
        ResetCov(st);
        return;
    }
    float meas = 0.0f, R = 32400.0f;
    const float vn = static_cast<float>(st->velNed[0]), ve = static_cast<float>(st->velNed[1]);
    const float sp2 = vn * vn + ve * ve;
    if (source == 0) {
        meas = st->rawHeading;
        if (sp2 > 1e-4f) {
            const float sn = st->velSigma[0], se = st->velSigma[1];
            // Propagates the velocity errors through the arctangent; the constant is 57.29578
            // squared and turns square radians into square degrees. For vn 10, ve 0 and an east
            // sigma of 0.5 this gives 25 * 3282.8 / 10000, about 8.2, or a sigma near 2.9 degrees.
            R = (vn * vn * se * se + ve * ve * sn * sn) * 3282.806350011744f / (sp2 * sp2);
        }
    } else if (source == 1) {
        /* the velocity after the Kalman correction with the filter's own
         * velocity variances */
        float varN = 1e6f, varE = 1e6f;
        const NL_FilterInternals_t *f = NL_GetFilterInternals();
        // If the filter is not initialised, both variances stay at 1e6. R then exceeds the 32400
        // limit below for speeds up to about 318, and the heading correction is skipped.
        if (f->initialised) {
            float d[8], p23 = 0.0f;
            NL_UD2Diag(f->ud, 8, d, &p23);
            varN = d[5];
            varE = d[6];
        }
        // East goes first, so the angle runs clockwise from north; a velocity due west gives -90
        // and wraps to 270.
        meas = Wrap360(static_cast<float>(atan2(static_cast<double>(ve), static_cast<double>(vn)) * 57.29577951308232));
        if (sp2 > 1e-4f && !(fabsf(vn) < 0.001f && fabsf(ve) < 0.001f))
            R = (vn * vn * varE + ve * ve * varN) * 3282.806350011744f / (sp2 * sp2);
    }
    /* the correction-based update runs on the filter's values and keeps its
     * result in the second set; the filter itself is left as it was */
    const float saved[5] = {st->heading, st->headingRate, st->hP11, st->hP12, st->hP22};
    float h = st->heading, r = st->headingRate, p11 = st->hP11, p12 = st->hP12, p22 = st->hP22;
    // Below a speed of 0.2, or when inert, the direction of the velocity is mostly noise. The rate
    // is measured as 0.0001 with variance 100 instead, which pulls it toward zero and moves the
    // heading only through hP12. With p22 100 and p12 50 the gains are 0.25 and 0.5, so a rate of
    // 10 falls to about 5 and the heading moves by about -2.5.
    if (NL_Context__Pos__Inert_Check(0) || sp2 < 0.04f) {
        const float Rr = 100.0f, s = p22 + Rr;
        if (s >= 1e-6f) {
            float k1 = p12 / s, k2 = fminf(fmaxf(p22 / s, 0.0f), 0.999999f);
            if (fabsf(k1) < 1e-6f) k1 = 0.0f;
            if (k2 < 1e-6f) k2 = 0.0f;
            const float d = 0.0001f - r;
            h += k1 * d;
            r += k2 * d;
            // This covariance form holds for whatever gain is used, which matters because the
            // gains above are clamped or zeroed. The new terms are kept in locals until all three
            // are done, since each reads the old values.
            const float n11 = p11 - 2 * k1 * p12 + k1 * k1 * p22 + k1 * k1 * Rr;
            const float n12 = p12 - k1 * p22 - k2 * p12 + k1 * k2 * p22 + k1 * k2 * Rr;
            const float n22 = (1 - k2) * (1 - k2) * p22 + k2 * k2 * Rr;
            p11 = n11;
            p12 = n12;
            p22 = n22;
        }
    } else {
        // The three penalties multiply, so a slow fix in mode 4 with three satellites has its
        // variance raised a thousandfold.
        if (sp2 < 0.25f) R *= 10.0f;
        if (st->navMode == 4) R *= 10.0f;
        if (st->numSvUsed <= 3) R *= 10.0f;
        R = fmaxf(R, 1e-6f);
        // Tested after the penalties: a measurement with sigma above 180 degrees says nothing
        // about heading. An R of 50 with all three penalties becomes 50000 and is dropped, leaving
        // the predicted values.
        if (R <= 32400.0f) {
            const float s = p11 + R;
            if (s >= 1e-6f) {
                float k1 = fminf(fmaxf(p11 / s, 0.0f), 0.999999f), k2 = p12 / s;
                if (k1 < 1e-6f) k1 = 0.0f;
                if (fabsf(k2) < 1e-6f) k2 = 0.0f;
                // Wrapping makes the correction take the short way. From 355 to a measured 5 the
                // difference is 10, not -350, and a gain of 0.5 ends at north.
                const float d = Wrap180(meas - h);
                h = Wrap360(h + k1 * d);
                r += k2 * d;
                const float n11 = (1 - k1) * (1 - k1) * p11 + k1 * k1 * R;
                const float n12 = (1 - k1) * (p12 - k2 * p11) + k1 * k2 * R;
                const float n22 = p22 - 2 * k2 * p12 + k2 * k2 * p11 + k2 * k2 * R;
                p11 = n11;
                p12 = n12;
                p22 = n22;
            }
        }
    }
    st->heading = h;
    st->headingRate = r;
    st->hP11 = p11;
    st->hP12 = p12;
    st->hP22 = p22;
    // Runs before the source 1 copy, so heading2 also receives the repaired covariance.
    VarianceCheck(st);
    if (source == 1) {
        st->heading2[0] = st->heading;
        st->heading2[1] = st->headingRate;
        st->heading2[2] = st->hP11;
        st->heading2[3] = st->hP12;
        st->heading2[4] = st->hP22;
        st->heading = saved[0];
        st->headingRate = saved[1];
        st->hP11 = saved[2];
        st->hP12 = saved[3];
        st->hP22 = saved[4];
    }
    // Bits 1 and 2 of modeBits select the filter heading when either is set. This follows the
    // restore above, so a source 1 call publishes the filter's own heading and not the corrected
    // one.
    st->outHeading = ((NL_GetControlBlock()->modeBits >> 1) & 3u) ? st->heading : st->rawHeading;
    // While pinned or inert the held heading stays at the last rawHeading seen in motion;
    // NL_IF_Heading_Instant_Get hands it out.
    if (!NL_Context__Pos__Pinned_Check() && !NL_Context__Pos__Inert_Check(0)) st->heldHeading = st->rawHeading;
}

// Cubic between two epochs with the start point as origin, so p1 is the displacement and pos is
// relative to the start. The velocities are per second and are scaled by span, which must not be
// zero. At t 0.5 and span 1, pos is half of p1 plus an eighth of vel0 minus vel1. A t outside 0 to
// 1 returns 0 and leaves the outputs unwritten.
int32_t NL_Util_Hermitian_F(const float p1[3], const float vel0[3], const float vel1[3], float t, float span,
                            float pos[3], float vel[3]) {
    if (t < 0.0f || t > 1.0f) return 0;
    const float t2 = t * t, t3 = t2 * t;
    for (int i = 0; i < 3; ++i) {
        pos[i] = (3 * t2 - 2 * t3) * p1[i] + (t3 - 2 * t2 + t) * span * vel0[i] + (t3 - t2) * span * vel1[i];
        vel[i] = (3 * t2 - 4 * t + 1) * vel0[i] + (6 * t - 6 * t2) / span * p1[i] + (3 * t2 - 2 * t) * vel1[i];
    }
    return 1;
}

// Here both end points are absolute and no span is applied, so the velocities must already be
// multiplied by the interval length. The value of t is not checked.
void NL_Util_Hermitian(const double p0[3], const double vel0[3], const double p1[3], const double vel1[3], double t,
                       double out[3]) {
    const double t2 = t * t, t3 = t2 * t;
    for (int i = 0; i < 3; ++i)
        out[i] = (2 * t3 - 3 * t2 + 1) * p0[i] + (t3 - 2 * t2 + t) * vel0[i] + (-2 * t3 + 3 * t2) * p1[i] + (t3 - t2) * vel1[i];
}

// Blends direction and speed separately, so that a turn does not dip in speed the way a straight
// blend of two vectors does. The straight blend is kept where no direction exists or where the
// velocities lie more than 90 degrees apart.
void NL_Util_Hermitian_Arc_F(const float vel0[3], const float vel1[3], float t, float out[3]) {
    const float s0 = sqrtf(vel0[0] * vel0[0] + vel0[1] * vel0[1] + vel0[2] * vel0[2]);
    const float s1 = sqrtf(vel1[0] * vel1[0] + vel1[1] * vel1[1] + vel1[2] * vel1[2]);
    auto linear = [&]() {
        for (int i = 0; i < 3; ++i) out[i] = vel0[i] + t * (vel1[i] - vel0[i]);
    };
    if (s0 < 0.001f || s1 < 0.001f) {
        linear();
        return;
    }
    float u0[3], u1[3];
    for (int i = 0; i < 3; ++i) {
        u0[i] = vel0[i] / s0;
        u1[i] = vel1[i] / s1;
    }
    const float c[3] = {u0[1] * u1[2] - u0[2] * u1[1], u0[2] * u1[0] - u0[0] * u1[2], u0[0] * u1[1] - u0[1] * u1[0]};
    const float cn = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const float d = u0[0] * u1[0] + u0[1] * u1[1] + u0[2] * u1[2];
    float dir[3];
    // The cross product is too short here to give a dependable rotation axis, so the starting
    // direction is kept and only the speed changes.
    if (cn < 1e-5f || d > 0.99999f) {
        for (int i = 0; i < 3; ++i) dir[i] = u0[i];
    } else if (d < 0.0f) {
        linear();
        return;
    } else {
        /* rotate u0 toward u1 about their normal by t times the angle */
        const float ang = t * acosf(d);
        const float k[3] = {c[0] / cn, c[1] / cn, c[2] / cn};
        // Cross product of axis and u0. As the axis is perpendicular to u0, the cosine and sine
        // terms below are the whole rotation.
        const float kx[3] = {k[1] * u0[2] - k[2] * u0[1], k[2] * u0[0] - k[0] * u0[2], k[0] * u0[1] - k[1] * u0[0]};
        for (int i = 0; i < 3; ++i) dir[i] = u0[i] * cosf(ang) + kx[i] * sinf(ang);
    }
    const float t2 = t * t, t3 = t2 * t;
    // The speed eases in and out with zero slope at both ends: from 10 to 20 at t 0.25 the weight
    // is 0.15625 and the speed about 11.56.
    const float mag = s0 + (3 * t2 - 2 * t3) * (s1 - s0);
    for (int i = 0; i < 3; ++i) out[i] = dir[i] * mag;
}

// Builds a fix x seconds from the current epoch. It tries the two stored epochs first, then
// extrapolation, then interpolation, and records the path in method as 1 to 5. It returns 0 when
// the request is refused, with out cleared and status 1.
int32_t NL_IF_Output(float x, NL_OutputFix_t *out) {
    memset(out, 0, sizeof(*out));
    out->status = 1;
    const NL_NavState_t *cur = NL_GetWorkingNavState();
    const NL_NavState_t *prev = &nl_outputPrevState;
    double d = prev->tow - cur->tow;
    if (d < -302400.0) d += 604800.0;
    auto fill = [&](const NL_NavState_t *s, int32_t method) {
        out->tow = s->tow;
        memcpy(out->ecef, s->outEcef, sizeof(out->ecef));
        memcpy(out->lla, s->outLla, sizeof(out->lla));
        for (int i = 0; i < 3; ++i) {
            out->velNed[i] = s->outVelNed[i];
            // The rows of rot are the north, east and down axes in ECEF, so the transposed product
            // turns the local velocity into ECEF.
            out->velEcef[i] = static_cast<float>(s->rot[0][i] * s->outVelNed[0] + s->rot[1][i] * s->outVelNed[1] +
                                                 s->rot[2][i] * s->outVelNed[2]);
            out->accNed[i] = s->accNed[i];
        }
        out->heading = s->outHeading;
        /* the output position's own error word: the smoothed position's
         * lag and a flagged fix's widening are part of it */
        out->horizUnc = s->outHorizUnc;
        out->vertUnc = s->vertUnc;
        out->velUnc = s->velUnc;
        out->distance = s->distanceOut;
        out->method = method;
        out->status = 2;
    };
    if (fabsf(x) < 0.001f) {
        fill(cur, 1);
        return 1;
    }
    if (fabs(x - d) < 0.001) {
        fill(prev, 2);
        return 1;
    }
    // Covers times after the current epoch and times before the previous one; what lies between is
    // left to the interpolation.
    if (x > 0.001f || (d > -10.0 && d <= 0.0 && x < d)) {
        if (!(cur->navMode == 4 || cur->navMode == 5)) return 0;
        // A very large negative offset is one that crossed the week end: -604799 becomes 1.
        double b = x < -1000.0f ? x + 604800.0 : x;
        const NL_NavState_t *src = cur;
        // Rebases the offset onto the nearer, previous epoch. With epochs 1 s apart, x of -3
        // becomes -2 from the previous one and is reported as method 4.
        if (b <= 0.0) {
            src = prev;
            double e = cur->tow - prev->tow;
            if (e < -1000.0) e += 604800.0;
            b += e;
        }
        fill(src, b > 0.0 ? 3 : 4);
        const double s = vMag_D(src->velNed, 3);
        const double u = src->velUnc;
        double oldVel[3], acc[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) oldVel[i] = out->velEcef[i];
        // The speed must clear three times its uncertainty by a further margin. With u 1, a speed
        // of 10 gives 7 and passes, while 5 gives 2 and falls to the constant velocity branch.
        if ((s - 3.0 * u) / fmax(u, 1.0) > 3.0) {
            /* clearly moving: turn the horizontal acceleration with the
             * heading rate and integrate by the trapezoid rule */
            const double ang = b * src->headingRate * 3.14159265358979323846 / 180.0;
            const double an = src->accNed[0] * cos(ang) - src->accNed[1] * sin(ang);
            const double ae = src->accNed[0] * sin(ang) + src->accNed[1] * cos(ang);
            const double aned[3] = {an, ae, src->accNed[2]};
            for (int i = 0; i < 3; ++i)
                acc[i] = src->rot[0][i] * aned[0] + src->rot[1][i] * aned[1] + src->rot[2][i] * aned[2];
            double newVel[3];
            for (int i = 0; i < 3; ++i) {
                // Half the step uses the old velocity and half the new one, which is why oldVel
                // was saved before velEcef is overwritten.
                out->ecef[i] += b * (oldVel[i] / 2.0);
                newVel[i] = oldVel[i] + acc[i] * b;
                out->ecef[i] += b * (newVel[i] / 2.0);
                out->velEcef[i] = static_cast<float>(newVel[i]);
            }
            for (int i = 0; i < 3; ++i)
                out->velNed[i] = static_cast<float>(src->rot[i][0] * newVel[0] + src->rot[i][1] * newVel[1] + src->rot[i][2] * newVel[2]);
        } else {
            for (int i = 0; i < 3; ++i) out->ecef[i] += oldVel[i] * b;
        }
        LU_Geo_ConvertECEFToLTP(out->ecef, &out->lla[0], &out->lla[1], &out->lla[2]);
        // Starts from the filter heading and its rate; when inert, the output heading placed by
        // fill stays.
        if (!NL_Context__Pos__Inert_Check(0)) out->heading = Wrap360(static_cast<float>(src->heading + b * src->headingRate));
        const float vn = out->velNed[0], ve = out->velNed[1], vd = out->velNed[2];
        // A negative b shortens the distance, whereas the uncertainties below grow with its
        // absolute value in both directions.
        out->distance += static_cast<float>(b * sqrt(vn * vn + ve * ve + vd * vd));
        out->horizUnc += static_cast<float>(fabs(b) * u);
        out->vertUnc += static_cast<float>(fabs(b) * u);
        out->velUnc += static_cast<float>(fabs(b) * vMag_D(acc, 3));
        out->offset = static_cast<float>(b);
        out->tow = src->tow + b;
        return 1;
    }
    if (d < x && x < -0.001f && d > -10.0) {
        const double span = cur->tow - prev->tow;
        // Only epochs about 1 s apart, or between 0.1 and 0.3 s, are close enough for the cubic;
        // the checks that follow demand full quality at both ends.
        const int spanOk = fabs(span - 1.0) <= 0.02 || fabs(span - 0.2) <= 0.1;
        if (!spanOk || cur->navMode != 5 || prev->navMode != 5 || !cur->validated || !prev->validated ||
            cur->internalQuality == 0 || prev->internalQuality == 0)
            return 0;
        // Fraction of the interval elapsed: with span 1 and x -0.25, t is 0.75.
        const float t = static_cast<float>((span + x) / span);
        float p1[3], v0[3], v1[3], pos[3], vel[3];
        for (int i = 0; i < 3; ++i) {
            // Subtract in double before narrowing. ECEF coordinates run to millions of metres,
            // where a float resolves only about half a metre, while the difference is small.
            p1[i] = static_cast<float>(cur->outEcef[i] - prev->outEcef[i]);
            v0[i] = static_cast<float>(prev->velEcef[i]);
            v1[i] = static_cast<float>(cur->velEcef[i]);
        }
        if (!NL_Util_Hermitian_F(p1, v0, v1, t, static_cast<float>(span), pos, vel)) return 0;
        float arc[3];
        NL_Util_Hermitian_Arc_F(v0, v1, t, arc);
        for (int i = 0; i < 3; ++i) {
            // The offset is added back to the double coordinates to keep that precision. The
            // velocity comes from the arc blend, not from the cubic's derivative.
            out->ecef[i] = prev->outEcef[i] + pos[i];
            out->velEcef[i] = arc[i];
            out->accNed[i] = cur->accNed[i];
        }
        for (int i = 0; i < 3; ++i)
            out->velNed[i] = static_cast<float>(prev->rot[i][0] * arc[0] + prev->rot[i][1] * arc[1] + prev->rot[i][2] * arc[2]);
        LU_Geo_ConvertECEFToLTP(out->ecef, &out->lla[0], &out->lla[1], &out->lla[2]);
        out->horizUnc = prev->outHorizUnc + t * (cur->outHorizUnc - prev->outHorizUnc);
        out->vertUnc = prev->vertUnc + t * (cur->vertUnc - prev->vertUnc);
        out->velUnc = prev->velUnc + t * (cur->velUnc - prev->velUnc);
        // The wrapped difference crosses north correctly: from 350 to 10 at t 0.5 the result is 0.
        out->heading = Wrap360(prev->rawHeading + t * Wrap180(cur->outHeading - prev->rawHeading));
        out->distance = prev->distanceOut + t * (cur->distanceOut - prev->distanceOut);
        out->tow = cur->tow + x;
        out->offset = x;
        out->method = 5;
        out->status = 2;
        return 1;
    }
    return 0;
}

/* Advances the working state's output fields by an offset and posts the
 * state: navigation modes 4 and 5 only, offsets of at least 0.01 s (a
 * negative offset is taken as one into the next week). */
int32_t NL_IF_Output_InPlace(float offset) {
    NL_NavState_t *st = NL_GetWorkingNavState();
    if (st->navMode != 4 && st->navMode != 5) return 0;
    double b = offset;
    if (b < 0.0) b += NL_WEEK_S;
    // Written as a negated comparison so that a NaN offset is refused as well.
    if (!(b >= 0.01)) return 0;
    NL_OutputFix_t out;
    // The result goes to a local first, so a refused projection leaves the working state
    // unchanged. NL_IF_Output starts from the output fields overwritten below, so a further call
    // on the same state would build on the advanced position.
    if (NL_IF_Output(static_cast<float>(b), &out) != 1) return 0;
    st->outTow = out.tow;
    memcpy(st->outEcef, out.ecef, sizeof(st->outEcef));
    memcpy(st->outLla, out.lla, sizeof(st->outLla));
    memcpy(st->outVelEcef, out.velEcef, sizeof(st->outVelEcef));
    memcpy(st->outVelNed, out.velNed, sizeof(st->outVelNed));
    st->outHeading = out.heading;
    st->outHorizUnc = out.horizUnc;
    st->distanceOut = out.distance;
    NL_PostNavState(NL_GetNavChan());
    return 1;
}

/* The same with quality checks: a non-zero refusal code (bit 0 not
 * validated, 1 internal quality failed, 2 Kalman age below 3 s, 3 not in
 * navigation mode 4 or 5, 4 offset above 10 s, 5 offset below 0.01 s)
 * unless bit 0 of the flag waives them; 0 when the state was advanced. */
int32_t NL_IF_Output_InPlace_Checked(float offset, int32_t flag) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    int32_t code = 0;
    // Failures are collected, not stopped at the first: an unvalidated state with an offset of 12
    // returns 0x11.
    if (!(flag & 1)) {
        if (!st->validated) code |= 0x01;
        if (st->internalQuality == 0) code |= 0x02;
        if (st->kalmanAge < 3.0f) code |= 0x04;
        if (st->navMode != 4 && st->navMode != 5) code |= 0x08;
        if (offset > 10.0f) code |= 0x10;
        if (!(offset >= 0.01f)) code |= 0x20;
        if (code) return code;
    }
    NL_IF_Output_InPlace(offset);
    return 0;
}

// Returns 4 with the arrays untouched until the filter is ready, and 5 on success. Each array
// receives an upper triangle column by column: 00, 01, 11, 02, 12, 22.
int32_t NL_IF_Util_Cov_Matrix_Get(float pos[6], float vel[6], int32_t scaled) {
    const NL_FilterInternals_t *f = NL_GetFilterInternals();
    if (!NL_IsNLInitialized() || !f->initialised) return 4;
    // Eight states packed as a triangle need 8 * 9 / 2 = 36 elements.
    float p[36];
    NL_UD2Cov(f->ud, p, 8);
    /* filter states: 0 clock bias, 1 drift, 2-4 position, 5-7 velocity */
    int k = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i <= j; ++i, ++k) {
            pos[k] = p[NL_PACK(2 + i, 2 + j)];
            vel[k] = p[NL_PACK(5 + i, 5 + j)];
        }
    // The factor multiplies the position covariance directly and is not squared; the velocity part
    // stays unscaled.
    if (scaled == 1) {
        const float m = NL_GetUncMagFactor();
        for (int i = 0; i < 6; ++i) pos[i] *= m;
    }
    return 5;
}

// Answers 1 when the residual or the uncertainty speaks against staying in the present status. It
// is considered only in mode 5, with a Kalman age of at least 5 and status 1.
int32_t NL_IF_Util_TP_Exit(void) {
    const NL_NavState_t *st = NL_GetWorkingNavState();
    if (st->navMode != 5 || st->kalmanAge < 5.0f || NL_Util_TP_Status_Get(0) != 1) return 0;
    int n = 0;
    const NL_NavChan_t *ch = NL_GetNavChan();
    for (int i = 0; i < NL_MAX_CHAN; ++i)
        if (ch[i].usedInPR) ++n;
    const float x = NL_GetNavInternals()->prResidMs;
    // With six channels a residual of 1500 is enough; with five it must pass 3000 and navigation
    // must have run for more than 10 s.
    if (n > 5 && x > 1000.0f) return 1;
    if (x > 3000.0f && st->contNavTime > 10.0f) return 1;
    // With few channels a small residual proves little, so a large horizontal uncertainty decides
    // instead.
    if (x < 100.0f && st->horizUnc > 200.0f && n < 6) return 1;
    return 0;
}

float NL_IF_MEMS_Nav_Data_Get(NL_MEMS_NavData_t *out) {
    memset(out, 0, sizeof(*out));
    const NL_NavState_t *st = NL_GetWorkingNavState();
    out->week = static_cast<uint16_t>(st->week);
    out->tow = st->tow;
    // A byte copy sized by the destination, so both velocity arrays must keep the same element
    // type.
    memcpy(out->velNed, st->velNed, sizeof(out->velNed));
    out->kalmanAge = st->kalmanAge;
    out->heading = st->heading;
    out->headingVar = st->hP11;
    out->horizUnc = st->horizUnc;
    out->lowRateTick = st->lowRateTick;
    out->navMode = st->navMode;
    out->residual = NL_GetNavInternals()->prResidMs;
    return out->residual;
}

// Kinds 0 to 2 restore the starting values, 3 and 4 set a tighter variance of 10, and 5 only drops
// the correlation. Replacing one variance also clears hP12, which could otherwise exceed what the
// new pair allows.
void NL_Heading_Reset_Variance(NL_NavState_t *st, int32_t kind) {
    switch (kind) {
    case 0: ResetCov(st); break;
    case 1: st->hP11 = 32400.0f; st->hP12 = 0.0f; break;
    case 2: st->hP12 = 0.0f; st->hP22 = 1000.0f; break;
    case 3: st->hP11 = 10.0f; st->hP12 = 0.0f; break;
    case 4: st->hP12 = 0.0f; st->hP22 = 10.0f; break;
    case 5: st->hP12 = 0.0f; break;
    default: break;
    }
}
// Zero or negative noise is ignored, so a call cannot shrink a variance. No limits are checked
// here.
void NL_Heading_Add_Q(NL_NavState_t *st, float q1, float q2) {
    if (q1 > 0.0f) st->hP11 += q1;
    if (q2 > 0.0f) st->hP22 += q2;
}
void NL_Heading_Check_For_Variance_Fault(NL_NavState_t *st) { VarianceCheck(st); }

int32_t NL_IF_Heading_Instant_Get(float *out) {
    if (!NL_IsNLInitialized()) {
        *out = 0.0f;
        return 0;
    }
    const NL_NavState_t *w = NL_GetWorkingNavState();
    // A working state with no flags set is passed over in favour of the last state.
    const NL_NavState_t *st = w->flags ? w : NL_GetLastNavState();
    *out = NL_GetHeadingPinningMode() == 0 ? st->heldHeading : st->rawHeading;
    return 5;
}

} // extern "C"
