/* Strapdown mechanisation: attitude by body and navigation-frame rotation
 * quaternions, velocity with Coriolis, transport rate and normal gravity,
 * position with the meridian and transverse radii.  Single precision except
 * position and time. */
#include "location/drengine/a6dof/a6dof_mech.h"

#include <math.h>
#include <string.h>

#include "location/drengine/a6dof/a6dof_math.h"

namespace {

// Integrates body rates and specific force at 10 Hz into attitude, velocity and position, and
// publishes the result for readers. A6DOF_Mech, or A6DOF_Mech_Coast without a sensor sample,
// advances the caller's state and adds to running sums; A6DOF_Capture_1s_Nav_State turns these
// into averages and starts the next interval. A6DOF_Post_Mech copies a valid state into the shared
// record g_mechState, which A6DOF_Post_Propagate can carry forward between updates. Attitude must
// be set before the first step, because initialisation leaves it all zero.
constexpr float kOmega = 7.292115e-5f;
constexpr double kWeek = 604800.0;
constexpr double kStep = 0.10000000149011612; /* the single-precision 0.1 */

A6DOF_MechState_t g_mechState;
// Body-to-sensor rotation used for the published heading; identity, meaning aligned axes, until
// A6DOF_Mech_SetAlignment replaces it.
float g_alignB2S[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

/* Radii plus height at a latitude, for propagating the published state. */
void Radii(double lat, double h, double *rmh, double *rnh) {
    const double s = sin(lat);
    const double k = 1.0 / (1.0 - 0.00669438 * s * s);
    *rmh = h + sqrt(k) * k * 6335439.0;
    *rnh = h + sqrt(k) * 6378137.0;
}

} // namespace

extern "C" {

void A6DOF_Geo_Param(const double pos[3], A6DOF_geo_params_t *geo) {
    A6DOF_Ll2Cen(pos, geo->cen);
    // Recovers sine and cosine of latitude from the matrix just built, saving a second
    // trigonometric evaluation.
    const float s = -geo->cen[8], c = geo->cen[2];
    const float h = static_cast<float>(pos[2]);
    const float k = 1.0f / (1.0f - 0.00669438f * s * s);
    const float sk = sqrtf(k);
    geo->sinLat = s;
    geo->cosLat = c;
    // Grows without bound towards the poles, as does the longitude rate that divides by cosLat.
    geo->tanLat = s / c;
    geo->rmh = h + sk * k * 6335439.0f;
    geo->rnh = h + sk * 6378137.0f;
    // Stored negative: -9.780325 at the equator and zero height. A6DOF_Mech subtracts it, which
    // yields a positive, downward acceleration.
    geo->g = sk * (-9.780325f * (1.0f + 0.0019318527f * s * s)) *
             (1.0f - 3.1357118e-7f * (1.0068026f - 0.0067056213f * s * s) * h + 3.0f * h * h / 4.068063e13f);
    geo->wie[0] = kOmega * c;
    geo->wie[1] = 0.0f;
    geo->wie[2] = -kOmega * s;
}

// Evaluates the equator at zero height, so the radii are non-zero and can be divided by before a
// position is known.
void A6DOF_Geo_Params_Init(A6DOF_geo_params_t *geo) {
    const double zero[3] = {0.0, 0.0, 0.0};
    A6DOF_Geo_Param(zero, geo);
}

// Zero accTime makes the next step latch a start, and zero valid makes A6DOF_Post_Mech publish
// state 0. The quaternion is zero too, and multiplying keeps it zero until it is set.
void A6DOF_Nav_Mech_Init(A6DOF_nav_mech_t *mech) { memset(mech, 0, sizeof(*mech)); }

void A6DOF_Mech(const A6DOF_MechSample_t *s, const A6DOF_geo_params_t *geo, A6DOF_nav_mech_t *m) {
    const float dt = 0.1f;
    // The exact float test works because accTime is set to exactly zero on initialisation and
    // capture, and is otherwise only added to here.
    if (m->accTime == 0.0f) {
        /* first sample of a second: latch where and how fast it started */
        A6DOF_Mech_Latch_Start(m);
        A6DOF_Vz(m->dv);
    }
    // Points at the live velocity, so the rate and Coriolis terms below must be computed before
    // m->vel is updated in step 5.
    const float *v = m->vel;
    /* 1. body rotation */
    float rot[3], dq[4];
    A6DOF_VxS(s->rate, dt, rot);
    A6DOF_Rot2Quat(rot, dq);
    // Body rotation multiplies on the right; the navigation-frame rotation below multiplies on the
    // left, with its sign reversed because the frame itself turns.
    A6DOF_QxQ(m->q, dq, m->q);
    /* 2. navigation-frame rotation (Earth rate and transport rate) */
    const float rho[3] = {kOmega * geo->cosLat + v[1] / geo->rnh, -v[0] / geo->rmh,
                          -kOmega * geo->sinLat - v[1] * geo->tanLat / geo->rnh};
    float nrot[3];
    A6DOF_VxS(rho, -dt, nrot);
    A6DOF_Rot2Quat(nrot, dq);
    A6DOF_QxQ(dq, m->q, m->q);
    /* 3. specific force in NED before and after the attitude step */
    float fOld[3], fNew[3];
    // Must run before m->dcm is rebuilt, since it needs the attitude from the start of the step.
    A6DOF_MxV(m->dcm, s->force, fOld);
    A6DOF_Quat2Dcm(m->q, m->dcm);
    A6DOF_MxV(m->dcm, s->force, fNew);
    /* 4. Coriolis, transport and gravity */
    const float w[3] = {2.0f * kOmega * geo->cosLat + v[1] / geo->rnh, -v[0] / geo->rmh,
                        -2.0f * kOmega * geo->sinLat - v[1] * geo->tanLat / geo->rnh};
    float a[3];
    // v x w equals -(w x v), so the Coriolis sign is already included. For a level sensor at rest,
    // gravity adds +9.78 and the specific force -9.78, leaving no change.
    A6DOF_Cross(v, w, a);
    a[2] -= geo->g;
    /* 5. velocity with the trapezoidal specific force */
    float dv[3];
    for (int i = 0; i < 3; ++i) dv[i] = (a[i] + 0.5f * (fOld[i] + fNew[i])) * dt;
    A6DOF_VaV(m->dv, dv, m->dv);
    A6DOF_VaV(m->vel, dv, m->vel);
    /* 6. position with the new velocity, double precision */
    m->lat += static_cast<double>(m->vel[0]) * dt / geo->rmh;
    m->lon += static_cast<double>(m->vel[1]) * dt / (static_cast<double>(geo->cosLat) * geo->rnh);
    // Velocity is positive down, height positive up.
    m->height -= static_cast<double>(m->vel[2]) * dt;
    /* 7. time */
    m->tow += kStep;
    if (m->tow >= kWeek) m->tow -= kWeek;
    m->timeTag = s->timeTag;
    /* 8. the second's sums */
    A6DOF_MaM(m->dcmSum, m->dcm, m->dcmSum);
    A6DOF_VaV(m->velSum, m->vel, m->velSum);
    m->accTime += 0.1f;
}

// Dead reckons one step on constant velocity and attitude. The sums and time still advance, so the
// averages at capture cover coasted steps as well.
void A6DOF_Mech_Coast(const A6DOF_geo_params_t *geo, A6DOF_nav_mech_t *m, double timeTag) {
    const float dt = 0.1f;
    if (m->accTime == 0.0f) {
        A6DOF_Mech_Latch_Start(m);
        A6DOF_Vz(m->dv);
    }
    m->lat += static_cast<double>(m->vel[0]) * dt / geo->rmh;
    m->lon += static_cast<double>(m->vel[1]) * dt / (static_cast<double>(geo->cosLat) * geo->rnh);
    m->height -= static_cast<double>(m->vel[2]) * dt;
    m->tow += kStep;
    if (m->tow >= kWeek) m->tow -= kWeek;
    m->timeTag = timeTag;
    A6DOF_MaM(m->dcmSum, m->dcm, m->dcmSum);
    A6DOF_VaV(m->velSum, m->vel, m->velSum);
    m->accTime += 0.1f;
}

void A6DOF_Mech_Turn(float angle, float q[4], float dcm[9]) {
    /* C <- Rz(angle) C: the heading (yaw of the ZYX angles) grows by angle */
    const float dq[4] = {cosf(0.5f * angle), 0.0f, 0.0f, sinf(0.5f * angle)};
    A6DOF_QxQ(dq, q, q);
    // Renormalise before rebuilding the DCM, which would otherwise take on the length error.
    // Velocity is not turned with the heading.
    A6DOF_QuatNormalize(q);
    A6DOF_Quat2Dcm(q, dcm);
}

void A6DOF_Mech_Latch_Start(A6DOF_nav_mech_t *m) {
    m->startPos[0] = m->lat;
    m->startPos[1] = m->lon;
    m->startPos[2] = m->height;
    memcpy(m->startVel, m->vel, sizeof(m->startVel));
}

// Closes the interval. With no step since the last capture it returns early and leaves f
// untouched.
void A6DOF_Capture_1s_Nav_State(A6DOF_nav_mech_t *m, A6DOF_MechCapture_t *f) {
    if (m->accTime == 0.0f) return;
    // Equals one over the number of steps: after 10 steps accTime is about 1.0 and k about 0.1,
    // after 7 it is 0.143.
    const float k = 0.1f / m->accTime;
    A6DOF_VxS(m->velSum, k, f->avgVel);
    A6DOF_MxS(m->dcmSum, k, f->avgDcm);
    // When stationary, position returns to the start of the interval before being copied out,
    // dropping the drift. startVel then holds the velocity change over the interval until the next
    // latch overwrites it.
    if (f->stationary == 1) {
        m->lat = m->startPos[0];
        m->lon = m->startPos[1];
        m->height = m->startPos[2];
        for (int i = 0; i < 3; ++i) m->startVel[i] = m->vel[i] - m->startVel[i];
    }
    f->pos[0] = m->lat;
    f->pos[1] = m->lon;
    f->pos[2] = m->height;
    memcpy(f->vel, m->vel, sizeof(f->vel));
    memcpy(f->q, m->q, sizeof(f->q));
    // Repeated because a single step is only first order. This corrects m->dcm, used as the old
    // attitude in the next step, but not m->q.
    for (int i = 0; i < 3; ++i) A6DOF_Orthonormalize(m->dcm);
    memcpy(f->dcm, m->dcm, sizeof(f->dcm));
    A6DOF_Vz(m->velSum);
    A6DOF_Mz(m->dcmSum);
    m->accTime = 0.0f;
}

void A6DOF_Mech_SetAlignment(const float b2s[9]) { memcpy(g_alignB2S, b2s, sizeof(g_alignB2S)); }

void A6DOF_Post_Mech(const A6DOF_nav_mech_t *m) {
    if (!m->valid) {
        // Only the state is cleared; the other fields keep their last values, so readers must test
        // state first.
        g_mechState.state = 0;
        return;
    }
    A6DOF_MechState_t &p = g_mechState;
    p.state = 1;
    p.tow = m->tow;
    p.lat = m->lat;
    p.lon = m->lon;
    p.height = static_cast<float>(m->height);
    memcpy(p.vel, m->vel, sizeof(p.vel));
    p.hSpeed = sqrtf(m->vel[0] * m->vel[0] + m->vel[1] * m->vel[1]);
    /* vehicle attitude: sensor-to-NED times body-to-sensor */
    float veh[9], e[3];
    A6DOF_MxM(m->dcm, g_alignB2S, veh);
    A6DOF_Dcm2Euler(veh, e);
    float hdg = e[2] * 57.29577951308232f;
    // Maps atan2f's range to a compass heading, for example -90 to 270 degrees.
    if (hdg < 0.0f) hdg += 360.0f;
    p.heading = hdg;
}

void A6DOF_GetPropMechFix(float dt, double *lat, double *lon, float *height) {
    const A6DOF_MechState_t &p = g_mechState;
    // Leaves the outputs unwritten when nothing is published, so callers need to preset them.
    if (p.state == 0) return;
    double rmh, rnh;
    Radii(p.lat, p.height, &rmh, &rnh);
    *lat = p.lat + static_cast<double>(p.vel[0]) * dt / rmh;
    *lon = p.lon + static_cast<double>(p.vel[1]) * dt / (cos(p.lat) * rnh);
    *height = p.height - p.vel[2] * dt;
}

// Moves the record one 0.1 s step on constant velocity; speed and heading stay as they were. State
// 5 marks a propagated record until A6DOF_Post_Mech publishes again.
void A6DOF_Post_Propagate(void) {
    A6DOF_MechState_t &p = g_mechState;
    if (p.state == 0) return;
    float h = p.height;
    A6DOF_GetPropMechFix(0.1f, &p.lat, &p.lon, &h);
    p.height = h;
    p.tow += kStep;
    if (p.tow >= kWeek) p.tow -= kWeek;
    p.state = 5;
}

// Replaces the whole record, state included, so later propagation starts from it.
int32_t A6DOF_SetMechState(const A6DOF_MechState_t *rec) {
    memcpy(&g_mechState, rec, sizeof(g_mechState));
    return 0;
}

// Copies even when state is 0; the return value does not signal validity.
int32_t A6DOF_GetMechState(A6DOF_MechState_t *out) {
    memcpy(out, &g_mechState, sizeof(g_mechState));
    return 0;
}

} // extern "C"
