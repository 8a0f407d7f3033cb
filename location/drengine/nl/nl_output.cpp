/* Output projection between epochs and the two-state heading filter. */
#include <math.h>
#include <string.h>

#include "location/drengine/nl/geodesy.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/nl/nl_internal.h"

namespace {

NL_NavState_t nl_outputNavState;

void ResetCov(NL_NavState_t *st) {
    st->hP11 = 32400.0f;
    st->hP12 = 0.0f;
    st->hP22 = 1000.0f;
}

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
    if (fabsf(st->hP12 / s) > 1.0f) ResetCov(st);
}

float Wrap360(float h) {
    while (h >= 360.0f) h -= 360.0f;
    while (h < 0.0f) h += 360.0f;
    return h;
}

float Wrap180(float h) {
    while (h >= 180.0f) h -= 360.0f;
    while (h < -180.0f) h += 360.0f;
    return h;
}

} // namespace

extern "C" {

void NL_Util__Output_NavState_Set(const NL_NavState_t *st) { memcpy(&nl_outputNavState, st, sizeof(*st)); }
const NL_NavState_t *NL_Util__Output_NavState_Get(void) { return &nl_outputNavState; }
void NL_Util__Output_Clear(int32_t flag) {
    if (flag == 0) memset(&nl_outputNavState, 0, sizeof(nl_outputNavState));
}

void NL_Heading_Init(NL_NavState_t *st) {
    st->heading = 0.0f;
    st->headingRate = 0.0f;
    ResetCov(st);
    st->heldHeading = 0.0f;
}

void NL_Heading_Propagate(NL_NavState_t *st) {
    const float dt = st->dt;
    if (dt > 30.0f || dt < 1e-24f) {
        ResetCov(st);
        return;
    }
    float q1 = 10.0f, q2 = 10.0f;
    if (NL_Context__Pos__Pinned_Check() || NL_Context__Pos__Inert_Check(0)) {
        q1 = 1.0f;
        q2 = st->hP22 < 50.0f ? 10.0f : 1.0f;
    }
    if (!(st->hP22 / fmaxf(fabsf(st->headingRate), 0.001f) > 1000.0f)) st->heading = Wrap360(st->heading + dt * st->headingRate);
    st->hP11 += 2.0f * dt * st->hP12 + dt * dt * st->hP22;
    st->hP12 += dt * st->hP22;
    if (q1 > 0.0f) st->hP11 += q1;
    if (q2 > 0.0f) st->hP22 += q2;
    VarianceCheck(st);
}

void NL_Heading_Update(NL_NavState_t *st, int32_t source) {
    if (st->navMode == 0) {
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
            R = (vn * vn * se * se + ve * ve * sn * sn) * 3282.806350011744f / (sp2 * sp2);
        }
    }
    float h = st->heading, r = st->headingRate, p11 = st->hP11, p12 = st->hP12, p22 = st->hP22;
    if (NL_Context__Pos__Inert_Check(0) || sp2 < 0.04f) {
        const float Rr = 100.0f, s = p22 + Rr;
        if (s >= 1e-6f) {
            float k1 = p12 / s, k2 = fminf(fmaxf(p22 / s, 0.0f), 0.999999f);
            if (fabsf(k1) < 1e-6f) k1 = 0.0f;
            if (k2 < 1e-6f) k2 = 0.0f;
            const float d = 0.0001f - r;
            h += k1 * d;
            r += k2 * d;
            const float n11 = p11 - 2 * k1 * p12 + k1 * k1 * p22 + k1 * k1 * Rr;
            const float n12 = p12 - k1 * p22 - k2 * p12 + k1 * k2 * p22 + k1 * k2 * Rr;
            const float n22 = (1 - k2) * (1 - k2) * p22 + k2 * k2 * Rr;
            p11 = n11;
            p12 = n12;
            p22 = n22;
        }
    } else {
        if (sp2 < 0.25f) R *= 10.0f;
        if (st->navMode == 4) R *= 10.0f;
        if (st->numSvUsed <= 3) R *= 10.0f;
        R = fmaxf(R, 1e-6f);
        if (R <= 32400.0f) {
            const float s = p11 + R;
            if (s >= 1e-6f) {
                float k1 = fminf(fmaxf(p11 / s, 0.0f), 0.999999f), k2 = p12 / s;
                if (k1 < 1e-6f) k1 = 0.0f;
                if (fabsf(k2) < 1e-6f) k2 = 0.0f;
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
    VarianceCheck(st);
    st->outHeading = ((NL_GetControlBlock()->modeBits >> 1) & 3u) ? st->heading : st->rawHeading;
    if (!NL_Context__Pos__Pinned_Check() && !NL_Context__Pos__Inert_Check(0)) st->heldHeading = st->rawHeading;
}

int32_t NL_IF_Output(float x, NL_OutputFix_t *out) {
    memset(out, 0, sizeof(*out));
    out->status = 1;
    const NL_NavState_t *cur = NL_GetWorkingNavState();
    const NL_NavState_t *prev = &nl_outputNavState;
    double d = prev->tow - cur->tow;
    if (d < -302400.0) d += 604800.0;
    auto fill = [&](const NL_NavState_t *s, int32_t method) {
        out->tow = s->tow;
        memcpy(out->ecef, s->outEcef, sizeof(out->ecef));
        memcpy(out->lla, s->outLla, sizeof(out->lla));
        for (int i = 0; i < 3; ++i) {
            out->velNed[i] = s->outVelNed[i];
            out->velEcef[i] = static_cast<float>(s->rot[0][i] * s->outVelNed[0] + s->rot[1][i] * s->outVelNed[1] +
                                                 s->rot[2][i] * s->outVelNed[2]);
            out->accNed[i] = s->accNed[i];
        }
        out->heading = s->outHeading;
        out->horizUnc = s->horizUnc;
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
    if (x > 0.001f || (d > -10.0 && d <= 0.0 && x < d)) {
        if (!(cur->navMode == 4 || cur->navMode == 5)) return 0;
        double b = x < -1000.0f ? x + 604800.0 : x;
        const NL_NavState_t *src = cur;
        if (b <= 0.0) {
            src = prev;
            double e = cur->tow - prev->tow;
            if (e < -1000.0) e += 604800.0;
            b += e;
        }
        fill(src, b > 0.0 ? 3 : 4);
        double vel[3];
        for (int i = 0; i < 3; ++i) vel[i] = out->velEcef[i];
        for (int i = 0; i < 3; ++i) out->ecef[i] += vel[i] * b;
        LU_Geo_ConvertECEFToLTP(out->ecef, &out->lla[0], &out->lla[1], &out->lla[2]);
        if (!NL_Context__Pos__Inert_Check(0)) out->heading = Wrap360(static_cast<float>(src->heading + b * src->headingRate));
        out->distance += static_cast<float>(b * vMag_D(src->velNed, 3));
        out->horizUnc += static_cast<float>(fabs(b) * src->velUnc);
        out->vertUnc += static_cast<float>(fabs(b) * src->velUnc);
        out->offset = static_cast<float>(b);
        out->tow = src->tow + b;
        return 1;
    }
    return 0;
}

} // extern "C"
