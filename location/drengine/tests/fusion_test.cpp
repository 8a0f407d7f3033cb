// Sensor-fusion building blocks: attitude math against Eigen, and the
// strapdown mechanisation against an inertial simulator that works in the
// Earth-fixed frame with GeographicLib's geodesy and normal gravity (so it
// shares nothing with the engine's local-level equations).
#include <gtest/gtest.h>

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/NormalGravity.hpp>
#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "location/drengine/a6dof/a6dof_math.h"
#include "location/drengine/a6dof/a6dof_mech.h"

namespace {

// Written out in full so the radian and degree conversions below do not depend on M_PI, which
// standard C++ does not define.
constexpr double kPi = 3.14159265358979323846;

// The engine stores a 3x3 matrix as nine floats row by row, so m[5] lands at row 1, column 2.
// Widening to double here means the comparisons themselves add no float rounding.
Eigen::Matrix3d ToEigen(const float m[9]) {
    Eigen::Matrix3d e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e(r, c) = m[3 * r + c];
    return e;
}

// body-to-NED rotation of the yaw-pitch-roll sequence, built from axis
// rotations by Eigen
Eigen::Matrix3d EigenAttitude(double roll, double pitch, double yaw) {
    // The rightmost factor acts first on a body vector: roll, then pitch, then yaw. With a yaw of
    // 90 degrees alone, body forward (1, 0, 0) comes out as (0, 1, 0), which is east in
    // north-east-down axes. Changing the order would describe a different attitude for the same
    // three angles.
    return (Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

TEST(AttitudeMath, EulerDcmQuaternionAgreeWithEigen) {
    std::mt19937 rng(7);
    // Roll and yaw stay just inside plus and minus pi, and pitch stays inside 1.4 rad, short of
    // the vertical at 1.571. There the three angles are unique, so they can be recovered from a
    // matrix. At 1.4 rad the cosine of pitch is still 0.17, which keeps the recovery well
    // conditioned.
    std::uniform_real_distribution<double> ang(-3.0, 3.0), half(-1.4, 1.4);
    for (int k = 0; k < 200; ++k) {
        // The angles are rounded to float before the reference is built from them, so engine and
        // Eigen start from identical inputs and the tolerance covers the conversion alone. The
        // braced list also fixes the order of the three draws.
        const float e[3] = {static_cast<float>(ang(rng)), static_cast<float>(half(rng)), static_cast<float>(ang(rng))};
        const Eigen::Matrix3d ref = EigenAttitude(e[0], e[1], e[2]);
        float c[9], q[4], cq[9], back[3], backQ[3], q2[4];
        A6DOF_Euler2Dcm(e, c);
        EXPECT_LT((ToEigen(c) - ref).cwiseAbs().maxCoeff(), 2e-6);
        A6DOF_Euler2Quat(e, q);
        const Eigen::Quaterniond eq(ref);
        // q and -q describe the same rotation, and the two libraries may pick opposite signs. The
        // sign of the product of the scalar parts brings Eigen's quaternion to the engine's side
        // before the components are compared.
        const double sgn = (eq.w() * q[0] >= 0) ? 1.0 : -1.0;
        EXPECT_NEAR(q[0], sgn * eq.w(), 2e-6);
        EXPECT_NEAR(q[1], sgn * eq.x(), 2e-6);
        EXPECT_NEAR(q[2], sgn * eq.y(), 2e-6);
        EXPECT_NEAR(q[3], sgn * eq.z(), 2e-6);
        A6DOF_Quat2Dcm(q, cq);
        EXPECT_LT((ToEigen(cq) - ref).cwiseAbs().maxCoeff(), 3e-6);
        A6DOF_Dcm2Euler(c, back);
        A6DOF_Quat2Euler(q, backQ);
        for (int i = 0; i < 3; ++i) {
            // The remainder folds the difference into plus or minus pi, so an angle returned one
            // whole turn away counts as equal. The tolerance is wider than for the matrices
            // because the inverse functions amplify rounding when pitch nears its limit.
            EXPECT_NEAR(std::remainder(back[i] - e[i], 2 * kPi), 0.0, 5e-5);
            EXPECT_NEAR(std::remainder(backQ[i] - e[i], 2 * kPi), 0.0, 5e-5);
        }
        // Unlike the Euler route, this conversion is expected to return a positive scalar part for
        // these attitudes. The loop below therefore flips q where its scalar part is negative
        // before comparing.
        A6DOF_Dcm2Quat(c, q2);
        EXPECT_GT(q2[0], 0.0f);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q2[i], (q[0] > 0 ? 1 : -1) * q[i], 5e-6);
        // rotating a vector: quaternion, DCM and Eigen agree
        const float v[3] = {1.5f, -2.0f, 0.25f};
        float out[3];
        A6DOF_QxV(q, v, out);
        const Eigen::Vector3d ev = ref * Eigen::Vector3d(v[0], v[1], v[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], ev[i], 1e-5);
    }
}

TEST(AttitudeMath, ProductsRotationVectorsAndAliasing) {
    // Both matrices are non-symmetric, so a product that mixes up a transpose gives a visibly
    // different answer. The first element of a*b is 0.5 + 6 - 6 = 0.5, while that of a times b
    // transposed is 0.5 - 2 + 6 = 4.5.
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10}, b[9] = {0.5f, -1, 2, 3, 0, 1, -2, 1, 1};
    const Eigen::Matrix3d A = ToEigen(a), B = ToEigen(b);
    float o[9];
    A6DOF_MxM(a, b, o);
    EXPECT_LT((ToEigen(o) - A * B).cwiseAbs().maxCoeff(), 1e-5);
    A6DOF_MxMt(a, b, o);
    EXPECT_LT((ToEigen(o) - A * B.transpose()).cwiseAbs().maxCoeff(), 1e-5);
    A6DOF_MtxM(a, b, o);
    EXPECT_LT((ToEigen(o) - A.transpose() * B).cwiseAbs().maxCoeff(), 1e-5);
    A6DOF_MtxMt(a, b, o);
    EXPECT_LT((ToEigen(o) - A.transpose() * B.transpose()).cwiseAbs().maxCoeff(), 1e-5);
    float al[9];
    // A copy is used because the next call overwrites its own first operand, and a is needed again
    // for the transpose below. Row 0 of the input feeds three output elements, so the product must
    // not lose it when the first of them is written.
    std::memcpy(al, a, sizeof(al));
    A6DOF_MxM(al, b, al); // output aliases the input
    EXPECT_LT((ToEigen(al) - A * B).cwiseAbs().maxCoeff(), 1e-5);
    float t[9];
    std::memcpy(t, a, sizeof(t));
    // Transposes in place. Elements are only moved and nothing is computed, which is why the check
    // below leaves practically no tolerance.
    A6DOF_Mt(t);
    EXPECT_LT((ToEigen(t) - A.transpose()).cwiseAbs().maxCoeff(), 0.0 + 1e-9);
    const float u[3] = {1, 2, 3}, w[3] = {-2, 0.5f, 4};
    float x[3], s[9], sv[3];
    // By hand: (2*4 - 3*0.5, 3*(-2) - 1*4, 1*0.5 - 2*(-2)) = (6.5, -10, 4.5).
    A6DOF_Cross(u, w, x);
    const Eigen::Vector3d ex = Eigen::Vector3d(1, 2, 3).cross(Eigen::Vector3d(-2, 0.5, 4));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], ex[i], 1e-6);
    // The skew matrix must satisfy Skew(u) * w = u x w. Reusing the cross product from above as
    // the expected value pins its sign convention, since the transposed matrix would give the
    // negated vector.
    A6DOF_Skew(u, s);
    A6DOF_MxV(s, w, sv);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sv[i], ex[i], 1e-6);
    // rotation vector to quaternion and to the small-angle DCM
    float q[4];
    // A zero rotation vector has no axis, and dividing by its length would be 0/0. The result has
    // to be the exact identity quaternion, hence the comparisons without tolerance.
    const float zero[3] = {0, 0, 0};
    A6DOF_Rot2Quat(zero, q);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[1] + q[2] + q[3], 0.0f);
    const float r[3] = {0.3f, -0.2f, 0.5f};
    // The vector's length is the angle and its direction the axis. Here the length is sqrt(0.09 +
    // 0.04 + 0.25) = 0.616 rad, so the scalar part is cos(0.308) = 0.953 and the x part is 0.3 *
    // sin(0.308) / 0.616 = 0.148.
    A6DOF_Rot2Quat(r, q);
    const Eigen::Vector3d er(0.3, -0.2, 0.5);
    const Eigen::Quaterniond eq(Eigen::AngleAxisd(er.norm(), er.normalized()));
    EXPECT_NEAR(q[0], eq.w(), 1e-6);
    EXPECT_NEAR(q[1], eq.x(), 1e-6);
    EXPECT_NEAR(q[3], eq.z(), 1e-6);
    // The angle is about 2.3e-3 rad, so the second-order term that a small-angle matrix leaves out
    // is near 2.6e-6, inside the 5e-6 allowed below. A larger angle would break that bound
    // quadratically.
    const float small[3] = {1e-3f, -2e-3f, 5e-4f};
    float cs[9];
    A6DOF_Rot2Dcm(small, cs);
    const Eigen::Matrix3d es = Eigen::AngleAxisd(Eigen::Vector3d(1e-3, -2e-3, 5e-4).norm(),
                                                 Eigen::Vector3d(1e-3, -2e-3, 5e-4).normalized())
                                   .toRotationMatrix();
    EXPECT_LT((ToEigen(cs) - es).cwiseAbs().maxCoeff(), 5e-6);
    // A first-order matrix has a diagonal of exactly 1. The true rotation has about 1 - 2.1e-6
    // here, which float can tell from 1, so this shows that the function really is the linear form
    // and is not orthonormal for large angles.
    EXPECT_EQ(cs[0], 1.0f);
}

TEST(AttitudeMath, EdgeCases) {
    // pitch +90 degrees: the near-vertical branch
    const float qv[4] = {static_cast<float>(std::cos(kPi / 4)), 0.0f, static_cast<float>(std::sin(kPi / 4)), 0.0f};
    float e[3];
    // With the nose straight up, roll and yaw turn about the same line and cannot be separated.
    // The function is expected to return exactly 0 for both. The pitch tolerance is loose because
    // near 1 an arcsine turns a rounding of 1e-7 into about 4.5e-4 rad.
    A6DOF_Quat2Euler(qv, e);
    EXPECT_NEAR(e[1], kPi / 2, 1e-3);
    EXPECT_EQ(e[0], 0.0f);
    EXPECT_EQ(e[2], 0.0f);
    // Shepperd: identity, and 180 degrees about x with the sign flip
    struct Case {
        // Each half-turn matrix has a trace of -1, so the scalar part, whose square is (1 + trace)
        // / 4, is zero and cannot serve as a divisor. Both signs of the vector part fit such a
        // matrix; the table fixes the negative one.
        float c[9];
        float q[4];
    } cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, -1, 0, 0}},
        {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, -1, 0}},
        {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, -1}},
    };
    for (const Case &c : cases) {
        float q[4];
        A6DOF_Dcm2Quat(c.c, q);
        // Adding +0.0f turns a minus zero into plus zero, so the sign of a zero component plays no
        // part in the comparison or in a failure message.
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(q[i] + 0.0f, c.q[i] + 0.0f) << i;
    }
    // alignment convention: the transpose of the attitude DCM, and inverted
    const float al[3] = {0.05f, -0.12f, 1.3f};
    float b2s[9], att[9], back[3];
    // Takes the same three angles as the attitude function but produces the opposite direction of
    // rotation. Swapping the two functions would be invisible for zero angles and wrong for
    // others, so the test uses three different non-zero ones.
    A6DOF_Euler2DcmB2S(al, b2s);
    A6DOF_Euler2Dcm(al, att);
    EXPECT_LT((ToEigen(b2s) - ToEigen(att).transpose()).cwiseAbs().maxCoeff(), 1e-7);
    A6DOF_Dcm2EulerB2S(b2s, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], al[i], 1e-6);
    // Earth-to-local rotation
    const double pos[2] = {0.8, 0.2};
    float cen[9];
    // Latitude comes first in pos, in radians. The down-row check below can tell: -sin(0.8) is
    // -0.717, whereas the longitude in its place would give -0.199.
    A6DOF_Ll2Cen(pos, cen);
    const Eigen::Matrix3d ecen = ToEigen(cen);
    EXPECT_LT((ecen * ecen.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-6);
    EXPECT_NEAR(cen[8], -std::sin(0.8), 1e-6); // down row: minus the up vector
    // sine and cosine approximations across the quadrants
    for (double x = -kPi; x <= kPi; x += 0.05) {
        float s, c;
        // The approximation is coarse, as the tolerances show: an error of 0.025 in the sine near
        // zero is about 1.4 degrees. The sweep covers the full turn in steps of 0.05 rad so that
        // the joins between quadrants are visited too.
        A6DOF_SinCosApprox(static_cast<float>(x), &s, &c);
        EXPECT_NEAR(s, std::sin(x), 0.025) << x;
        EXPECT_NEAR(c, std::cos(x), 0.035) << x;
    }
}

TEST(AttitudeMath, OrthonormalisationRestoresARotation) {
    float c[9];
    const float e[3] = {0.2f, 0.1f, -2.0f};
    A6DOF_Euler2Dcm(e, c);
    // Scales each element by a different small factor. (i * 7) % 5 - 2 runs through -2, 0, 2, -1,
    // 1, -2, 0, 2, -1, so the factors lie between 0.996 and 1.004 and the rows lose both unit
    // length and right angles.
    for (int i = 0; i < 9; ++i) c[i] *= 1.0f + 0.002f * static_cast<float>((i * 7) % 5 - 2);
    // The 1e-6 bound is asked for after three passes. One pass is not claimed to reach it, so a
    // caller that needs a tight result should not infer that from this test.
    for (int k = 0; k < 3; ++k) A6DOF_Orthonormalize(c);
    const Eigen::Matrix3d m = ToEigen(c);
    EXPECT_LT((m * m.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-6);
}

// ---------------------------------------------------------------------------
// Mechanisation against an Earth-fixed inertial simulator

class InertialSim {
public:
    // truth: starts at (lat0, lon0, h0) heading north, level, accelerating
    // at `accel` m/s2 for the first `accelTime` seconds then constant speed
    InertialSim(double lat0, double lon0, double h0, double accel, double accelTime)
        : lat0_(lat0), lon0_(lon0), h0_(h0), a_(accel), ta_(accelTime) {}

    // geodetic position at t (the distance along the meridian is converted
    // with the meridian radius of curvature integrated by small steps)
    void Geodetic(double t, double *lat, double *lon, double *h) const {
        // The drive runs due north, so the distance changes latitude alone, and longitude and
        // height are returned as they started.
        const double s = Distance(t);
        // integrate dlat = ds / M(lat)
        double la = lat0_;
        // Midpoint rule: each step estimates half the latitude change with the local radius, then
        // redoes the full step with the radius found there. After 1000 m a step is 125 m, or about
        // 1.96e-5 rad at latitude 48.1 degrees, over which the radius hardly changes.
        const int n = 8;
        const double ds = s / n;
        for (int i = 0; i < n; ++i) {
            const double m1 = Meridian(la);
            const double mid = la + 0.5 * ds / m1;
            la += ds / Meridian(mid);
        }
        *lat = la;
        *lon = lon0_;
        *h = h0_;
    }
    Eigen::Vector3d Ecef(double t) const {
        double la, lo, h, x, y, z;
        Geodetic(t, &la, &lo, &h);
        // GeographicLib takes degrees, while the simulator and the engine work in radians; leaving
        // out the conversion would still compile and give a plausible-looking point near the
        // equator.
        geo_.Forward(la * 180 / kPi, lo * 180 / kPi, h, x, y, z);
        return {x, y, z};
    }
    // NED axes (rows) at t
    Eigen::Matrix3d Cen(double t) const {
        double la, lo, h;
        Geodetic(t, &la, &lo, &h);
        Eigen::Matrix3d c;
        // The rows are the north, east and down unit vectors in Earth-fixed coordinates, so this
        // matrix takes an Earth-fixed vector to NED and its transpose goes back. At latitude 0 and
        // longitude 0 they are (0, 0, 1), (0, 1, 0) and (-1, 0, 0).
        c << -std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la), -std::sin(lo), std::cos(lo), 0,
            -std::cos(la) * std::cos(lo), -std::cos(la) * std::sin(lo), -std::sin(la);
        return c;
    }
    // specific force and body rate (sensor = NED axes: level, heading north)
    // averaged over [t, t + 0.1]
    void Sample(double t, float force[3], float rate[3]) const {
        // The Earth rate is constant along the Earth-fixed z axis. The motion is differentiated in
        // that rotating frame, so the rate enters the force below through the Coriolis term.
        const Eigen::Vector3d w(0, 0, kOmega);
        Eigen::Vector3d fsum = Eigen::Vector3d::Zero(), rsum = Eigen::Vector3d::Zero();
        const int sub = 10;
        for (int k = 0; k < sub; ++k) {
            // The 0.1 s interval is cut into ten parts and evaluated at their midpoints, t + 0.005
            // to t + 0.095 s. The average then stands for the whole interval, as the mechanisation
            // integrates it, and not for its starting instant.
            const double tt = t + (k + 0.5) * 0.1 / sub, h = 1e-2;
            const Eigen::Vector3d r = Ecef(tt), rp = Ecef(tt + h), rm = Ecef(tt - h);
            // Central differences for velocity and acceleration. The step h cannot shrink freely:
            // a double near 6.4e6 m resolves about 1e-9 m, and divided by h squared = 1e-4 that is
            // already 1e-5 m/s2 of noise.
            const Eigen::Vector3d v = (rp - rm) / (2 * h), acc = (rp - 2 * r + rm) / (h * h);
            double la, lo, hh;
            Geodetic(tt, &la, &lo, &hh);
            double gy, gz;
            grav_.Gravity(la * 180 / kPi, hh, gy, gz); // north and up: gravity incl. centrifugal
            // The library's vertical component points up and is negative, so its sign is turned
            // for the down axis. The north component is kept, because above the ellipsoid normal
            // gravity is not exactly along the vertical.
            const Eigen::Vector3d gNed(gy, 0.0, -gz);
            // Specific force is acceleration minus gravity, here with the Coriolis term for the
            // rotating frame. The centrifugal part is already inside the gravity value, so adding
            // it again would count it twice. At rest this leaves the reaction to gravity, about
            // -9.81 on the down axis.
            const Eigen::Vector3d fEcef = acc + 2 * w.cross(v) - Cen(tt).transpose() * gNed;
            fsum += Cen(tt) * fEcef;
            // rotation of the NED frame relative to inertial space
            const Eigen::Matrix3d r0 = Inertial(tt - h) , r1 = Inertial(tt + h);
            // The NED axes' turn over 2h = 0.02 s, expressed in those axes themselves, as a gyro
            // fixed to them would sense it. It holds both the Earth rate and the slow tilt from
            // travelling over a curved Earth: 20 m/s north adds about -3.1e-6 rad/s on the east
            // axis.
            const Eigen::Matrix3d d = r0.transpose() * r1;
            const Eigen::AngleAxisd aa(d);
            // Angle times axis, divided by the time span, gives the mean rate vector. At rest at
            // latitude 48.1 degrees it is about 4.87e-5 rad/s north and -5.43e-5 down.
            rsum += aa.angle() * aa.axis() / (2 * h);
        }
        for (int i = 0; i < 3; ++i) {
            // The sums are kept in double and narrowed once at the end, which matters for rates
            // near 1e-5 rad/s.
            force[i] = static_cast<float>(fsum[i] / sub);
            rate[i] = static_cast<float>(rsum[i] / sub);
        }
    }
    // Used both in the Coriolis term of the force and in the Earth's rotation behind the rates.
    // The two must stay equal, or the simulated accelerometer and gyro would describe different
    // planets.
    static constexpr double kOmega = 7.292115e-5;

private:
    double Distance(double t) const {
        // Parabola, then a straight line that joins with equal position and speed. With 1 m/s2 for
        // 20 s it gives 200 m at 20 s and 200 + 20 * 40 = 1000 m at 60 s. Slightly negative times,
        // which the differencing around t = 0 asks for, stay on the same parabola, so the
        // acceleration is right from the first sample.
        return t <= ta_ ? 0.5 * a_ * t * t : 0.5 * a_ * ta_ * ta_ + a_ * ta_ * (t - ta_);
    }
    static double Meridian(double lat) {
        // WGS84 semi-major axis and squared eccentricity, matching the ellipsoid of the two
        // library objects below. The radius grows from 6335439 m at the equator to about 6370840 m
        // at 48.1 degrees.
        const double a = 6378137.0, e2 = 0.0066943799901413165;
        const double s = std::sin(lat);
        return a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
    }
    // NED-to-inertial rotation: Earth rotation angle times NED-to-ECEF
    Eigen::Matrix3d Inertial(double t) const {
        // The Earth angle is counted from t = 0, so the inertial axes are those of the Earth at
        // the start. The choice does not matter to the rates, since they come from the product of
        // two such rotations and a common offset cancels.
        return Eigen::AngleAxisd(kOmega * t, Eigen::Vector3d::UnitZ()).toRotationMatrix() * Cen(t).transpose();
    }
    // Latitude and longitude in radians, height in metres, acceleration in m/s2 and its duration
    // in seconds.
    double lat0_, lon0_, h0_, a_, ta_;
    GeographicLib::Geocentric geo_{GeographicLib::Geocentric::WGS84()};
    GeographicLib::NormalGravity grav_{GeographicLib::NormalGravity::WGS84()};
};

// Puts the mechanisation at a known place, level and heading north, which matches the axes
// InertialSim::Sample uses. The init call has to come first because the fields are then set over
// it. The velocity stays as init leaves it, and the simulated drives start from rest.
void StartMech(A6DOF_nav_mech_t *m, double lat, double lon, double h, double tow) {
    A6DOF_Nav_Mech_Init(m);
    m->valid = 1;
    m->lat = lat;
    m->lon = lon;
    m->height = h;
    m->tow = tow;
    const float e[3] = {0, 0, 0};
    A6DOF_Euler2Quat(e, m->q);
    // The matrix is derived from the quaternion just set, so the two forms of the attitude agree
    // before the first step.
    A6DOF_Quat2Dcm(m->q, m->dcm);
}

TEST(Mechanisation, FollowsAnAcceleratingDriveOnTheRotatingEarth) {
    const double lat0 = 48.1 * kPi / 180, lon0 = 11.6 * kPi / 180, h0 = 520.0;
    // The simulated car reaches 20 m/s after 20 s and holds it. The mechanisation gets nothing but
    // the sampled force and rate, and its errors are left uncorrected for the whole minute.
    InertialSim sim(lat0, lon0, h0, 1.0, 20.0);
    A6DOF_nav_mech_t m;
    StartMech(&m, lat0, lon0, h0, 1000.0);
    A6DOF_geo_params_t geo;
    A6DOF_MechCapture_t cap{};
    for (int k = 0; k < 600; ++k) {
        const double t = 0.1 * k;
        // Gravity, radii and Earth rate are renewed once a second from the mechanisation's own
        // position, not from the truth, so the loop is closed as it would be without a reference.
        if (k % 10 == 0) {
            const double p[3] = {m.lat, m.lon, m.height};
            A6DOF_Geo_Param(p, &geo);
        }
        A6DOF_MechSample_t s{};
        sim.Sample(t, s.force, s.rate);
        // The tag is in milliseconds, while m.tow, checked at the end, is in seconds.
        s.timeTag = 1000.0 * t;
        A6DOF_Mech(&s, &geo, &m);
        // Runs after the tenth sample of each second (k = 9, 19, ...), so a captured average spans
        // exactly ten steps.
        if (k % 10 == 9) A6DOF_Capture_1s_Nav_State(&m, &cap);
    }
    double la, lo, h;
    sim.Geodetic(60.0, &la, &lo, &h);
    // One mean Earth radius turns small angles into metres. It differs from the true meridian
    // radius at this latitude by under 0.1 percent, or about a millimetre on an error of one
    // metre. The expected lead of 1.0 m is 1 * 0.1 * 0.1 / 2 = 0.005 m per step over 200
    // accelerating steps.
    const double north = (m.lat - la) * 6366000.0, east = (m.lon - lo) * 6366000.0 * std::cos(la);
    // 60 s, 1000 m travelled.  The position step uses the velocity after
    // the step, which runs a*dt^2/2 ahead per sample while accelerating:
    // 1.0 m north over the 20 s at 1 m/s2; the rest stays within 0.5 m
    EXPECT_NEAR(north, 1.0, 0.5);
    EXPECT_LT(std::fabs(east), 1.0);
    EXPECT_LT(std::fabs(m.height - h), 1.0);
    EXPECT_NEAR(m.vel[0], 20.0, 0.05);
    EXPECT_NEAR(m.vel[1], 0.0, 0.05);
    EXPECT_NEAR(m.vel[2], 0.0, 0.05);
    EXPECT_NEAR(m.tow, 1060.0, 1e-4);
    EXPECT_NEAR(cap.avgVel[0], 20.0, 0.05);
}

TEST(Mechanisation, RestTimeWrapStationaryCaptureAndPublishing) {
    const double lat0 = 0.7, lon0 = 0.3, h0 = 100.0;
    InertialSim still(lat0, lon0, h0, 0.0, 0.0);
    A6DOF_nav_mech_t m;
    // Starts 0.05 s before the end of the GPS week of 604800 s. One step of 0.1 s would reach
    // 604800.05, which has to be reported as 0.05.
    StartMech(&m, lat0, lon0, h0, 604799.95);
    A6DOF_geo_params_t geo;
    const double p[3] = {lat0, lon0, h0};
    A6DOF_Geo_Param(p, &geo);
    A6DOF_MechSample_t s{};
    // The truth does not move, so a single sample serves for the steps that follow.
    still.Sample(0.0, s.force, s.rate);
    A6DOF_Mech(&s, &geo, &m);
    EXPECT_NEAR(m.tow, 0.05, 1e-6) << "time of week wraps";
    for (int k = 1; k < 100; ++k) A6DOF_Mech(&s, &geo, &m);
    // After 10 s at rest a drift below 0.01 m/s means that gravity, Coriolis and Earth-rate terms
    // cancel the simulated readings to better than 1e-3 m/s2.
    for (int i = 0; i < 3; ++i) EXPECT_LT(std::fabs(m.vel[i]), 0.01f) << i;
    // a stationary second: the position returns to the start of the second
    A6DOF_MechCapture_t cap{};
    // This first capture is taken with the stationary flag clear. It marks the start position and
    // velocity of the next second, which the later checks read from m.
    A6DOF_Capture_1s_Nav_State(&m, &cap);
    // 0.5 m/s2 for one second builds up about 0.5 m/s and moves the position, so there is
    // something for the stationary capture to undo.
    s.force[0] += 0.5f; // a pushed sensor drifts during the next second
    for (int k = 0; k < 10; ++k) A6DOF_Mech(&s, &geo, &m);
    const double startLat = m.startPos[0];
    EXPECT_NE(m.lat, startLat);
    // Saved before the capture, which rewrites startVel. Reading them afterwards would compare the
    // result with itself.
    const float velNow = m.vel[0], velStart = m.startVel[0];
    // The flag is an input to the capture. With it set, the position goes back to the start of the
    // second, and the velocity already present at that start is taken out, leaving the change
    // within the second.
    cap.stationary = 1;
    A6DOF_Capture_1s_Nav_State(&m, &cap);
    EXPECT_EQ(cap.pos[0], startLat);
    EXPECT_FLOAT_EQ(m.startVel[0], velNow - velStart);
    EXPECT_EQ(m.accTime, 0.0f);
    // publishing and the propagated fix
    A6DOF_MechState_t none{};
    // An all-zero state says that nothing valid has been published. The propagated fix must then
    // leave its outputs alone, and the 9.0 placed in them beforehand would show a write.
    A6DOF_SetMechState(&none);
    double la = 9.0, lo = 9.0;
    float h = 9.0f;
    A6DOF_GetPropMechFix(0.5f, &la, &lo, &h);
    EXPECT_EQ(la, 9.0);
    EXPECT_EQ(h, 9.0f);
    m.vel[0] = 10.0f;
    m.vel[1] = -10.0f;
    m.vel[2] = 0.0f;
    // Publishes a copy of m for readers. Changes to m after this point stay invisible until the
    // next post, as the check with valid = 0 below relies on.
    A6DOF_Post_Mech(&m);
    A6DOF_MechState_t st;
    A6DOF_GetMechState(&st);
    EXPECT_EQ(st.state, 1);
    EXPECT_NEAR(st.hSpeed, std::sqrt(200.0), 1e-4);
    // Carries the published position one second ahead along its velocity. 10 m/s north should move
    // the latitude by 10 m, about 1.57e-6 rad.
    A6DOF_GetPropMechFix(1.0f, &la, &lo, &h);
    EXPECT_NEAR((la - st.lat) * 6.37e6, 10.0, 0.1);
    // Marks the published state as propagated: the word reads 1 after a valid post, 5 after this
    // call, and 0 once an invalid mechanisation is posted.
    A6DOF_Post_Propagate();
    A6DOF_GetMechState(&st);
    EXPECT_EQ(st.state, 5);
    m.valid = 0;
    A6DOF_Post_Mech(&m);
    A6DOF_GetMechState(&st);
    EXPECT_EQ(st.state, 0);
}

TEST(Mechanisation, GeodeticParametersMatchGeographicLib) {
    const GeographicLib::NormalGravity grav(GeographicLib::NormalGravity::WGS84());
    for (double latDeg : {0.0, 30.0, 48.1, 70.0}) {
        for (double h : {0.0, 1500.0}) {
            const double p[3] = {latDeg * kPi / 180, 0.2, h};
            A6DOF_geo_params_t geo;
            A6DOF_Geo_Param(p, &geo);
            double gy, gz;
            grav.Gravity(latDeg, h, gy, gz);
            // geo.g carries the library's upward sign, so it is negative, near -9.81. Other tests
            // depend on that when they put it straight into the down axis as the force on a
            // resting sensor.
            EXPECT_NEAR(geo.g, gz, 2e-4) << latDeg << " " << h;
            const double a = 6378137.0, e2 = 0.0066943799901413165, s = std::sin(p[0]);
            // rnh is the radius across the meridian and rmh the one along it, both with the height
            // already added. At the equator they are 6378137 and 6335439 m, so swapping them would
            // miss the 2 m tolerance by far.
            EXPECT_NEAR(geo.rnh, a / std::sqrt(1 - e2 * s * s) + h, 2.0);
            EXPECT_NEAR(geo.rmh, a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5) + h, 2.0);
        }
    }
}

} // namespace

#include "location/drengine/a6dof/a6dof_sensors.h"

namespace {

// ---------------------------------------------------------------------------
// Sensor queue and the second's accumulation

std::vector<uint8_t> Block(int n, uint32_t firstTag, uint16_t validity = 0x7F) {
    // A block is 4 header bytes and room for 11 samples of 28 bytes: 4 + 308 = 312. Unused room
    // stays zero.
    std::vector<uint8_t> b(312, 0);
    b[0] = 14;
    b[1] = static_cast<uint8_t>(n);
    // The header keeps the count as asked for, but at most 11 samples are written, since a twelfth
    // would run past the end of the buffer.
    for (int k = 0; k < n && k < 11; ++k) {
        A6DOF_RawSample_t s{};
        s.validity = validity;
        s.timeTag = firstTag + 100u * k;
        std::memcpy(b.data() + 4 + 28 * k, &s, 28);
    }
    return b;
}

TEST(SensorQueue, HoldsFiftyFourSamplesAndDropsTheOldest) {
    A6DOF_SensorQueue_Init();
    A6DOF_Init_IO_Stats();
    uint32_t tag = 1000;
    // Four blocks of 11 give 44 samples, and the step of 1100 ms keeps the tags 100 ms apart
    // across block borders. The ten that follow, tagged 5400 to 6300, fill the queue to 54.
    for (int b = 0; b < 4; ++b, tag += 1100) EXPECT_EQ(A6DOF_SetSensorData(Block(11, tag).data()), 0);
    EXPECT_EQ(A6DOF_SetSensorData(Block(10, tag).data()), 0); // 54 queued
    EXPECT_EQ(A6DOF_GetSensorDataMsgCount(), 54);
    EXPECT_EQ(A6DOF_GetSensorDataOverflow(), 0);
    // One more sample is still accepted, but the return value of -2 reports that another was lost
    // for it.
    EXPECT_EQ(A6DOF_SetSensorData(Block(1, 9000).data()), -2);
    EXPECT_EQ(A6DOF_GetSensorDataOverflow(), 1);
    EXPECT_EQ(A6DOF_GetSensorDataOverflow(), 0) << "read and cleared";
    A6DOF_RawSample_t s;
    // The first sample out is 1100 because the one tagged 1000 made room. The assertion stops the
    // test here if the queue is empty, since s would then hold nothing to check.
    ASSERT_EQ(A6DOF_GetSensorSet(&s), 0);
    EXPECT_EQ(s.timeTag, 1100u) << "the oldest sample was dropped";
    // Starts at 1 for the sample already taken above, so the total compares directly with the
    // capacity.
    int n = 1;
    while (A6DOF_GetSensorSet(&s) == 0) ++n;
    EXPECT_EQ(n, 54);
    EXPECT_EQ(s.timeTag, 9000u) << "the newest is kept";
    uint32_t st[4];
    A6DOF_Get_IO_Stats(st);
    EXPECT_EQ(st[0], 1u);
    EXPECT_EQ(st[1], 1u);
    EXPECT_EQ(st[3], 54u);
    // refused and empty blocks
    std::vector<uint8_t> bad = Block(3, 1);
    // The first byte is the block's type. Any other value than the 14 set by Block is tried here
    // with 13, and nothing may reach the queue.
    bad[0] = 13;
    EXPECT_EQ(A6DOF_SetSensorData(bad.data()), -4);
    EXPECT_EQ(A6DOF_GetSensorDataMsgCount(), 0);
    // Passing 0 asks for the time tag of the last sample queued. A non-zero argument is stored
    // instead, cut to 32 bits: 123456789012 reads back as 3197704724.
    A6DOF_SetSensorDataTime(0);
    const uint64_t before = A6DOF_GetSensorDataTime();
    EXPECT_EQ(A6DOF_SetSensorData(Block(0, 777).data()), 0);
    A6DOF_SetSensorDataTime(0);
    EXPECT_EQ(A6DOF_GetSensorDataTime(), before) << "an empty block leaves the last time tag";
    A6DOF_SetSensorDataTime(123456789012ull);
    EXPECT_EQ(A6DOF_GetSensorDataTime(), static_cast<uint32_t>(123456789012ull));
}

TEST(SensorQueue, ConversionAccumulationAndDirection) {
    A6DOF_SensorQueue_Init();
    A6DOF_SensorCal_t cal{};
    // Bias and scale are given for chosen axes so that the order of the steps shows: map the axes,
    // subtract the bias, then multiply by the scale.
    cal.gyroBias[2] = 0.01f;
    cal.accelBias[0] = 0.2f;
    cal.gyroScale = 1.1f;
    // This status bit marks the gyro scale as usable. The expected rates below include the factor
    // of 1.1 because it is set.
    cal.gyroScaleStatus = 0x2000;
    cal.odoScale = 1.05f;
    cal.preRotate = -3; // sensor mounted z up
    std::vector<uint8_t> b(312, 0);
    b[0] = 14;
    b[1] = 10;
    for (int k = 0; k < 10; ++k) {
        // Raw units, read off the expected results: gyro counts of 0.01 deg/s, accelerations in
        // mm/s2 and speed in cm/s.
        A6DOF_RawSample_t s{};
        s.validity = 0x1FF;
        s.timeTag = 100u * k;
        s.gyro[0] = 100;               // 1 deg/s
        // Runs from -1000 to -1180 counts, a mean of -1090 and a span of 180. The mean feeds the
        // rate check and the span the spread check further down.
        s.gyro[2] = static_cast<int16_t>(-1000 - 20 * k); // -10 deg/s and more
        s.accel[0] = 500;              // 0.5 m/s2
        s.accel[2] = 9806;             // z up: +g
        s.speed = 1000;                // 10 m/s
        s.reverse = k == 9 ? 1 : 0;    // one reversing sample
        std::memcpy(b.data() + 4 + 28 * k, &s, 28);
    }
    ASSERT_EQ(A6DOF_SetSensorData(b.data()), 0);
    A6DOF_sensors_t s;
    A6DOF_Sensors_Init(&s);
    int loaded = 0;
    while (A6DOF_Sensor_Load(&cal, &s)) ++loaded;
    EXPECT_EQ(loaded, 10);
    EXPECT_EQ(s.numInertial, 10);
    EXPECT_EQ(s.numOdo, 10);
    // Nine forward samples and one reversing one give 3, while the forward-only second at the end
    // of this test gives 1, so the word records which directions occurred during the second.
    EXPECT_EQ(s.direction, 3);
    A6DOF_sensor1s_t o;
    A6DOF_Sensor1s_Init(&o);
    // The first argument is the control word, and 0x40 lets the odometer in. The result's valid
    // word then has bit 1 for the inertial averages and bits 2 and 4 for the odometer's speed and
    // direction.
    A6DOF_Sensor_1s_Accumulations(0x40, &s, &o);
    EXPECT_EQ(o.valid, 7);
    EXPECT_EQ(o.reverse, 1);
    // Radians per raw count of 0.01 degrees, that is pi / 18000.
    const float d2r = 0.00017453292f;
    // 1.1 * 100 counts is 1.1 deg/s, or 0.0192 rad/s. The x axis keeps its sign under the selected
    // map and has no bias.
    EXPECT_NEAR(o.rate[0], 1.1f * 100 * d2r, 1e-6);
    // z flips with the map: +10.9 deg/s mean, minus the bias, scaled
    EXPECT_NEAR(o.rate[2], 1.1f * (1090 * d2r - 0.01f), 1e-5);
    // 0.5 m/s2 measured minus the bias of 0.2. The z reading of +9.806 turns negative because the
    // map points that axis down.
    EXPECT_NEAR(o.force[0], 0.3f, 1e-5);
    EXPECT_NEAR(o.force[2], -9.806f, 1e-4);
    // A reversing sample counts with a negative sign. With the scale of 1.05 each sample is 10.5
    // m/s, so the mean is (94.5 - 10.5) / 10 = 8.4 m/s.
    EXPECT_NEAR(o.speed, (9 * 10.5f - 10.5f) / 10.0f, 1e-4);
    // The spread is the square of largest minus smallest after scaling: 1.1 * 1.8 deg/s = 0.0346
    // rad/s, squared 1.19e-3. Only the z gyro varies within this second; the forces are constant,
    // so theirs is exactly zero.
    EXPECT_NEAR(o.rateSpread, std::pow(1.1f * 180 * d2r, 2.0f), 1e-7);
    EXPECT_EQ(o.forceSpread, 0.0f);
    // a second with seven samples keeps the previous averages
    ASSERT_EQ(A6DOF_SetSensorData(Block(7, 5000, 0x7F).data()), 0);
    while (A6DOF_Sensor_Load(&cal, &s)) {
    }
    // Saved so that the next call can be shown to leave the averages alone when too few samples
    // came in. It clears the validity bit instead of averaging seven samples.
    const float before = o.rate[0];
    A6DOF_Sensor_1s_Accumulations(0x40, &s, &o);
    EXPECT_EQ(o.valid & 1, 0);
    EXPECT_EQ(o.rate[0], before);
    // The extremes are reset after each accumulation, the maximum to a low value and the minimum
    // to a high one, so that the first sample of the next second replaces both.
    EXPECT_EQ(s.rateMax[0], -6.2831855f);
    EXPECT_EQ(s.forceMin[2], 97.80325f);
    // reverse word without its validity bit counts as forward; no odometer
    // control bit, no speed
    std::vector<uint8_t> f = Block(1, 8000, 0x81);
    // The samples live in a plain byte buffer, so one is copied out, changed and copied back.
    A6DOF_RawSample_t r;
    std::memcpy(&r, f.data() + 4, 28);
    r.reverse = 1;
    r.speed = 200;
    std::memcpy(f.data() + 4, &r, 28);
    ASSERT_EQ(A6DOF_SetSensorData(f.data()), 0);
    ASSERT_EQ(A6DOF_Sensor_Load(&cal, &s), 1);
    EXPECT_EQ(s.direction, 1);
    A6DOF_Sensor_1s_Accumulations(0x00, &s, &o);
    EXPECT_EQ(o.valid & 6, 0);
}

// Which samples cannot be valid: sequences of (validity, time tag) with
// navigation cycles between them, and the verdict on each sample.
TEST(SampleScreen, UndefinedValidityBitsAndTagsOutOfStepAreDropped) {
    constexpr int32_t T = A6DOF_SAMPLE_TAKEN, V = A6DOF_SAMPLE_BAD_VALIDITY, G = A6DOF_SAMPLE_BAD_TAG;
    // One sample and what the screen should say about it. cyclesBefore is the number of navigation
    // cycles that pass before the sample arrives.
    struct Step {
        uint16_t validity;
        uint32_t tag;
        int32_t verdict;
        int cyclesBefore = 0;
    };
    struct Row {
        const char *name;
        std::vector<Step> steps;
    } const rows[] = {
        {"defined validity words are all taken, 0 included",
         {{0x1FF, 1000, T}, {0x7F, 1100, T}, {0x81, 1200, T}, {0x0, 1300, T}, {0x101, 1400, T}}},
        {"a bit above 8 drops the sample whatever its tag",
         {{0x1FF, 1000, T}, {0x200, 1100, V}, {0x81FF, 1200, V}, {0xFFFF, 1300, V}, {0x1FF, 1400, T}}},
        {"a tag at or before the last one taken",
         {{0x1FF, 1000, T}, {0x1FF, 1100, T}, {0x1FF, 1100, G}, {0x1FF, 1050, G}, {0x1FF, 1, G}, {0x1FF, 1200, T}}},
        {"the sensor's extreme tag, again and again, and the samples after it",
         {{0x1FF, 1000, T}, {0x1FF, 0xFFFFFFFFu, G}, {0x1FF, 0xFFFFFFFFu, G}, {0x1FF, 0xFFFFFFFFu, G},
          {0x1FF, 1400, T}, {0x1FF, 1500, T}}},
        {"ahead by the samples since and the slack, not more",
         {{0x1FF, 1000, T}, {0x1FF, 1000 + 100 + A6DOF_SCREEN_SLACK_MS, T},
          {0x1FF, 1000 + 2 * (100 + A6DOF_SCREEN_SLACK_MS) + 1, G}}},
        {"seconds without samples widen what may follow",
         {{0x1FF, 1000, T}, {0x1FF, 1000 + 100 + 30000 + A6DOF_SCREEN_SLACK_MS, T, 30},
          {0x1FF, 1000 + 2 * (100 + A6DOF_SCREEN_SLACK_MS) + 30000 + 1, G}}},
        {"a clock that jumped an hour is followed from its third sample",
         {{0x1FF, 1000, T}, {0x1FF, 1100, T}, {0x1FF, 3601200, G}, {0x1FF, 3601300, G}, {0x1FF, 3601400, T},
          {0x1FF, 3601500, T}}},
        {"a clock that jumped back likewise",
         {{0x1FF, 3601000, T}, {0x1FF, 1100, G}, {0x1FF, 1200, G}, {0x1FF, 1300, T}, {0x1FF, 1400, T}}},
        {"tags that step back never make a run",
         {{0x1FF, 9000, T}, {0x1FF, 8000, G}, {0x1FF, 7900, G}, {0x1FF, 7500, G}, {0x1FF, 6000, G}, {0x1FF, 9100, T}}},
        {"a sample without a tag claims no time and is taken",
         {{0x1FF, 1000, T}, {0x1FF, 0, T}, {0x1FF, 0, T}, {0x1FF, 1300, T}}},
        {"the first tag is the reference whatever it is, and the clock wraps through 0",
         {{0x1FF, 0xFFFFFF00u, T}, {0x1FF, 0xFFFFFF64u, T}, {0x1FF, 100, T}}},
    };
    for (const Row &row : rows) {
        // Each row starts with a fresh screen, because the verdict depends on the last tag taken
        // and on the samples and cycles since then.
        A6DOF_SampleScreen_t screen;
        A6DOF_Sample_Screen_Init(&screen);
        uint32_t dropped = 0;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step &st = row.steps[i];
            // Elapsed cycles widen the allowed step. A tag may lead the last one taken by 100 ms
            // per sample since, 1000 ms per cycle and the slack, so 30 cycles add 30000 ms. After
            // a sample is taken the count begins again, which is why the last step of that row is
            // refused by 1 ms.
            screen.cycles = static_cast<uint16_t>(screen.cycles + st.cyclesBefore);
            A6DOF_RawSample_t r{};
            r.validity = st.validity;
            r.timeTag = st.tag;
            // Differences are meant modulo 2^32. In the wrap row the tag 0xFFFFFF64 lies 156 ms
            // before the wrap, so the following tag of 100 is 256 ms later and not far in the
            // past.
            EXPECT_EQ(A6DOF_Sample_Screen(&screen, &r), st.verdict) << row.name << ", sample " << i;
            dropped += st.verdict != T;
        }
        // Both kinds of refusal, a bad validity word and a bad tag, go into the same count.
        EXPECT_EQ(screen.dropped, dropped) << row.name;
    }
}

// A block whose samples are partly dropped keeps their places in the queue:
// the mechanisation gets each one's time, 0.1 s after the sample before it,
// and the data time goes on through them; a block refused for its count
// stands for a second of such places.
TEST(SensorQueue, DroppedSamplesKeepTheirPlaces) {
    A6DOF_SensorQueue_Init();
    A6DOF_Init_IO_Stats();
    A6DOF_SetSensorDataTime(0);
    std::vector<uint8_t> b = Block(10, 5000, 0x1FF);
    // Three samples are spoiled in three ways: undefined validity bits, a tag far ahead, and a tag
    // in the past. The last one sits at the block's end, where the data time is taken from.
    for (int k : {3, 4, 9}) {
        A6DOF_RawSample_t s;
        std::memcpy(&s, b.data() + 4 + 28 * k, 28);
        if (k == 3) s.validity = 0xFFFF;
        if (k == 4) s.timeTag = 0xFFFFFFFFu;
        if (k == 9) s.timeTag = 100; // back
        std::memcpy(b.data() + 4 + 28 * k, &s, 28);
    }
    ASSERT_EQ(A6DOF_SetSensorData(b.data()), 0);
    // The count is of places, so the three refused samples are still in it. Removing them would
    // shift the later samples earlier in time.
    EXPECT_EQ(A6DOF_GetSensorDataMsgCount(), 10);
    A6DOF_SetSensorDataTime(0);
    EXPECT_EQ(A6DOF_GetSensorDataTime(), 5900u) << "the last place's time";
    A6DOF_SensorCal_t cal{};
    cal.gyroScale = cal.odoScale = 1.0f;
    cal.preRotate = 3;
    A6DOF_sensors_t s;
    A6DOF_Sensors_Init(&s);
    for (int k = 0; k < 10; ++k) {
        // The load returns 1 for a sample and 2 for an empty place, and 0 when the queue has run
        // dry. A loop that stops at 0 therefore counts both.
        const int32_t got = A6DOF_Sensor_Load(&cal, &s);
        const bool gap = k == 3 || k == 4 || k == 9;
        EXPECT_EQ(got, gap ? 2 : 1) << k;
        // An empty place gets the time of the one before it plus 100 ms. Places 3 and 4 become
        // 5300 and 5400, and the sample's own spoiled tag is not used.
        EXPECT_EQ(s.timeTag, 5000u + 100u * k) << k;
    }
    EXPECT_EQ(s.numInertial, 7);
    uint32_t st[4], dropped[2];
    A6DOF_Get_IO_Stats(st);
    EXPECT_EQ(st[2], 7u) << "produced: samples, not places";
    EXPECT_EQ(st[3], 7u) << "consumed";
    A6DOF_Get_Dropped(dropped);
    EXPECT_EQ(dropped[0], 3u);
    // a refused block: ten places after the last, the data time a second on
    A6DOF_SensorBlockRefused();
    A6DOF_SetSensorDataTime(0);
    EXPECT_EQ(A6DOF_GetSensorDataTime(), 6900u);
    int places = 0;
    while (A6DOF_Sensor_Load(&cal, &s) == 2) ++places;
    EXPECT_EQ(places, 10);
    EXPECT_EQ(s.timeTag, 6900u);
    A6DOF_Get_Dropped(dropped);
    EXPECT_EQ(dropped[0], 13u);
    // the next good block follows the places
    ASSERT_EQ(A6DOF_SetSensorData(Block(10, 7000, 0x1FF).data()), 0);
    int taken = 0;
    while (A6DOF_Sensor_Load(&cal, &s) == 1) ++taken;
    EXPECT_EQ(taken, 10);
}

TEST(SensorQueue, AxisPreRotation) {
    // f is the mean force at rest. The size of the selection names the axis that carries gravity
    // and its sign the direction, negative where the reading is positive because that axis points
    // up.
    struct Case {
        float f[3];
        int32_t selection;
        // Each of these maps is a true rotation with determinant +1. A map that changed one sign
        // alone would make the axes left-handed and turn the sense of the gyro rates against the
        // forces.
        float mapped[3]; // the raw triple (1, 2, 3) through the selected map
    } cases[] = {
        {{0.1f, 0.2f, 9.8f}, -3, {1, -2, -3}}, {{0.1f, 0.2f, -9.8f}, 3, {1, 2, 3}},
        {{0.1f, 9.8f, 0.3f}, -2, {1, 3, -2}},  {{0.1f, -9.8f, 0.3f}, 2, {1, -3, 2}},
        {{9.8f, 0.2f, 0.3f}, -1, {3, 2, -1}},  {{-9.8f, 0.2f, 0.3f}, 1, {-3, 2, 1}},
    };
    for (const Case &c : cases) {
        A6DOF_sensor1s_t s{};
        std::memcpy(s.force, c.f, sizeof(c.f));
        const int32_t sel = A6DOF_Pre_Rotate_Selection(&s);
        EXPECT_EQ(sel, c.selection);
        const float raw[3] = {1, 2, 3};
        float out[3];
        // The selection is turned into a function to be called for each triple. The test reads the
        // map off by sending 1, 2, 3 through it.
        A6DOF_Pre_Rotate_Function_Selection(sel)(raw, out);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], c.mapped[i]) << sel << " " << i;
        // after the map the vertical axis is z pointing down: gravity's
        // reaction reads negative on it
        float fm[3];
        A6DOF_Pre_Rotate_Function_Selection(sel)(c.f, fm);
        EXPECT_LT(fm[2], -9.0f) << sel;
    }
}

} // namespace

#include "location/drengine/a6dof/a6dof_detect.h"
#include "location/drengine/nl/nl_records.h"

namespace {

// ---------------------------------------------------------------------------
// Motion detection and scale-factor filters

A6DOF_sensor1s_t Second(float rateSpread, float forceSpread, uint8_t valid, float speed, float prevSpeed) {
    // Only the fields the motion detector needs are set. The rates, the reverse flag and the rest
    // stay zero unless a test changes them.
    A6DOF_sensor1s_t s{};
    s.valid = valid;
    s.rateSpread = rateSpread;
    s.forceSpread = forceSpread;
    s.speed = speed;
    s.prevSpeed = prevSpeed;
    return s;
}

TEST(MotionDetection, StandstillSteadyDrivingAndDirection) {
    struct Case {
        const char *what;
        float rs, fs;
        uint8_t valid;
        float speed, prev;
        uint8_t reverse;
        // In these three words 1 means yes and -1 undecided. For direction, 0 is forward and 1
        // reversing, and it stays at -1 unless bit 4 of valid is set.
        int32_t stationary, steady, direction;
    } cases[] = {
        {"quiet, no odometer", 1e-6f, 0.01f, 1, 0, 0, 0, 1, -1, -1},
        {"vibrating, no odometer", 1e-3f, 0.5f, 1, 0, 0, 0, 0, -1, -1},
        {"quiet car at a steady 20 m/s", 1e-6f, 0.01f, 1 | 2 | 4, 20.0f, 20.1f, 0, 0, 1, 0},
        {"speed changing", 1e-6f, 0.01f, 1 | 2 | 4, 20.0f, 19.0f, 0, 0, -1, 0},
        {"slow", 1e-6f, 0.01f, 1 | 2, 5.0f, 5.0f, 0, 0, -1, -1},
        {"reversing", 1e-3f, 0.5f, 1 | 2 | 4, -2.0f, -2.0f, 1, 0, -1, 1},
        {"odometer at zero, quiet", 1e-6f, 0.01f, 1 | 2, 0.0f, 0.0f, 0, 1, -1, -1},
        {"no inertial averages", 1e-6f, 0.01f, 0, 0, 0, 0, -1, -1, -1},
    };
    for (const Case &c : cases) {
        // A new detector for each case, since it carries counters from one second to the next and
        // an earlier case could change the verdict.
        A6DOF_stationary_detect_t d;
        A6DOF_Stationary_Detect_Filter_Init(&d);
        A6DOF_MotionWords_t nav{};
        A6DOF_sensor1s_t s = Second(c.rs, c.fs, c.valid, c.speed, c.prev);
        s.reverse = c.reverse;
        EXPECT_EQ(A6DOF_Stationary_Detection(&s, &d, &nav), c.direction) << c.what;
        EXPECT_EQ(nav.stationary, c.stationary) << c.what;
        EXPECT_EQ(nav.steady, c.steady) << c.what;
    }
}

TEST(MotionDetection, RotationOnTheSpotFrozenDataAndOdometerChecks) {
    A6DOF_stationary_detect_t d;
    A6DOF_Stationary_Detect_Filter_Init(&d);
    A6DOF_MotionWords_t nav{};
    nav.valid = 1;
    // quiet but turning: moving for two seconds, then counted as at rest
    const int32_t expect[6] = {0, 0, 1, 0, 0, 1};
    for (int k = 0; k < 6; ++k) {
        A6DOF_sensor1s_t s = Second(1e-6f, 0.01f, 1, 0, 0);
        // 0.01 rad/s is about 0.6 deg/s. The spreads still look like standstill, so the mean rate
        // is what holds the verdict back. The pattern 0, 0, 1 repeats, so the count starts over
        // once a second has been accepted as rest.
        s.rate[2] = 0.01f;
        A6DOF_Stationary_Detection(&s, &d, &nav);
        EXPECT_EQ(nav.stationary, expect[k]) << k;
    }
    // identical samples: the frozen counter passes 9 and wraps after 10
    A6DOF_sensor1s_t s = Second(0.0f, 0.0f, 1, 0, 0);
    int passed9 = 0;
    for (int k = 0; k < 11; ++k) {
        A6DOF_Stationary_Detection(&s, &d, &nav);
        // The detector writes its counter into s on each call. The flag is collected over the loop
        // because the value above 9 is gone again by the eleventh call.
        passed9 |= s.frozen > 9;
    }
    EXPECT_TRUE(passed9);
    EXPECT_EQ(s.frozen, 0);
    // a dead odometer while GNSS moves
    A6DOF_FixMotion_t fix{};
    fix.speed = 5.0f;
    A6DOF_sensor1s_t o = Second(1e-3f, 0.5f, 1 | 2, 0.0f, 0.0f);
    nav.stationary = 1;
    // Changes two records: it takes back the standstill in nav and removes the odometer's bit from
    // the second's data, so that later users of o do not see a zero speed.
    A6DOF_Odo_Detect_Using_GNSS(&fix, &o, &nav);
    EXPECT_EQ(nav.stationary, 0);
    EXPECT_EQ(o.valid & 2, 0) << "the odometer stays out of this second";
    // no odometer: GNSS speed overrides a standstill
    A6DOF_sensor1s_t n = Second(1e-6f, 0.01f, 1, 0, 0);
    nav.stationary = 1;
    // The two speeds bracket the threshold for overriding a standstill without an odometer: 0.1
    // m/s is still taken as rest, 0.2 m/s is not.
    fix.speed = 0.1f;
    A6DOF_Odo_Detect_Using_GNSS(&fix, &n, &nav);
    EXPECT_EQ(nav.stationary, 1);
    fix.speed = 0.2f;
    A6DOF_Odo_Detect_Using_GNSS(&fix, &n, &nav);
    EXPECT_EQ(nav.stationary, 0);
}

TEST(MotionDetection, SignalEnvironmentOffset) {
    // The channel table is shared by the whole program. It is cleared before use and again at the
    // end, so that satellites set up here cannot reach another test.
    NL_NavChan_t *ch = NL_GetNavChan();
    std::memset(ch, 0, sizeof(NL_NavChan_t) * 32);
    for (int i = 0; i < 4; ++i) {
        ch[i].prInUse = 1;
        ch[i].cnoMin = 45.0f;
    }
    A6DOF_gnss_loss_filt_t f;
    A6DOF_Gnss_Loss_Filter_Init(&f);
    A6DOF_MotionWords_t nav{};
    float L = 0;
    // The filter moves its offset gradually, so it is run for 16 seconds before the settled value
    // is read.
    for (int k = 0; k < 16; ++k) L = A6DOF_Gnss_Loss_Filter(&nav, &f);
    EXPECT_EQ(L, 5.0f) << "four satellites at 45 dB-Hz for 16 s";
    nav.stationary = 1;
    // The offset is planted outside the normal range. At rest it must come back untouched; the
    // next moving second then finds it out of range and starts again at 10.
    f.offset = 12.0f;
    EXPECT_EQ(A6DOF_Gnss_Loss_Filter(&nav, &f), 12.0f) << "nothing at rest";
    nav.stationary = 0;
    ch[0].prInUse = ch[1].prInUse = ch[2].prInUse = ch[3].prInUse = 0;
    EXPECT_EQ(A6DOF_Gnss_Loss_Filter(&nav, &f), 10.0f) << "out of range: restarted at 10";
    std::memset(ch, 0, sizeof(NL_NavChan_t) * 32);
}

// drives the gyro filter through straight - turn - straight with the
// gyro reading `gyroTurnDeg` while GNSS sees `gnssTurnDeg`
uint32_t Turn(A6DOF_gsf_filt_t *g, double gnssTurnDeg, double gyroTurnDeg, int *phaseAfterTurn = nullptr) {
    A6DOF_MotionWords_t nav{};
    const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // With the identity attitude the sensor's z axis points down, so its rate is directly the rate
    // of the course.
    std::memcpy(nav.dcm, ident, sizeof(ident));
    A6DOF_FixMotion_t fix{};
    fix.hasCourseChange = 1;
    fix.speed = 10.0f;
    fix.course = 0.3f;
    A6DOF_sensor1s_t s{};
    s.valid = 1;
    uint32_t st = A6DOF_Gsf_Filter(&s, &fix, &nav, g); // straight: phase 1
    const int steps = 10;
    // the sensor conversion scales the rates once the scale factor is usable
    const float applied = (g->status & 0x2000) ? g->scale : 1.0f;
    for (int k = 0; k < steps; ++k) {
        // One step is one second, so degrees per step are also degrees per second. A 90 degree
        // turn is ten steps of 9 deg/s, or 0.157 rad/s.
        s.rate[2] = applied * static_cast<float>(gyroTurnDeg / steps * kPi / 180);
        fix.courseChange = static_cast<float>(gnssTurnDeg / steps * kPi / 180);
        fix.course += fix.courseChange;
        st = A6DOF_Gsf_Filter(&s, &fix, &nav, g);
    }
    s.rate[2] = 0.0f;
    fix.courseChange = 0.0f;
    // The straight second after the turn is what closes it and starts the evaluation, so the
    // status and phase are read after this call.
    st = A6DOF_Gsf_Filter(&s, &fix, &nav, g);
    if (phaseAfterTurn) *phaseAfterTurn = g->phase;
    return st;
}

TEST(ScaleFactors, GyroFromCompleteTurns) {
    struct Case {
        double gnss, gyro;
        uint32_t bits;
        float scale;
        int phase;
    } cases[] = {
        {90, 101, 0, 1.0f, 0},              // k 0.891: dropped
        {90, 95, 0x100, 90.0f / 95.0f, 0},  // k 0.947: averaged in at N = 1
        {40, 40, 0, 1.0f, 1},               // under 45 degrees: back to phase 1
    };
    for (const Case &c : cases) {
        A6DOF_gsf_filt_t g;
        A6DOF_Gsf_Filter_Init(&g);
        // -1 is no phase the filter is expected to report, so a run that does not fill it in shows
        // up in the comparison.
        int phase = -1;
        const uint32_t st = Turn(&g, c.gnss, c.gyro, &phase);
        EXPECT_EQ(st & 0x8300, c.bits) << c.gyro;
        EXPECT_NEAR(g.scale, c.scale, 1e-4) << c.gyro;
        EXPECT_EQ(phase, c.phase) << c.gyro;
    }
    // agreement over turns raises the weight and its status bits
    A6DOF_gsf_filt_t g;
    A6DOF_Gsf_Filter_Init(&g);
    uint32_t st = 0;
    // From the second usable turn on, the rates arrive already multiplied by the learned scale.
    // The result must still be 90 / 93 = 0.968 and not its square, 0.937, so the filter has to
    // allow for the factor already applied.
    for (int k = 0; k < 5; ++k) st = Turn(&g, 90, 93);
    EXPECT_EQ(st & 0x3000, 0x3000);
    EXPECT_NEAR(g.scale, 90.0f / 93.0f, 1e-3);
}

uint32_t OdoStretch(A6DOF_osf_filt_t *o, float odoSpeed, float gnssSpeed, int seconds) {
    A6DOF_sensor1s_t s{};
    s.valid = 2;
    s.speed = odoSpeed;
    A6DOF_FixMotion_t fix{};
    fix.hasCourseChange = 1;
    fix.speed = gnssSpeed;
    uint32_t st = 0;
    // The status words are combined over the stretch, because an evaluation raises its bits in one
    // particular second and the caller cannot know which.
    for (int k = 0; k < seconds; ++k) st |= A6DOF_Osf_Filter(&s, &fix, o);
    return st;
}

TEST(ScaleFactors, OdometerFromDistances) {
    A6DOF_osf_filt_t o;
    A6DOF_Osf_Filter_Init(&o);
    // reading 10 % high over 120 m: the first evaluation moves the scale
    const uint32_t st = OdoStretch(&o, 11.0f, 10.0f, 12);
    EXPECT_EQ(st & 0x100, 0x100u);
    // 132 m by odometer against 120 m by GNSS. The scale goes straight to 0.909, so the starting
    // value of 1 carries no weight in the first evaluation.
    EXPECT_NEAR(o.scale, 1.0f / 1.1f, 1e-3);
    // turning, accelerating and slow seconds stop the accumulation
    A6DOF_sensor1s_t s{};
    s.valid = 2;
    s.speed = 10.0f;
    A6DOF_FixMotion_t fix{};
    fix.hasCourseChange = 1;
    fix.speed = 10.0f;
    fix.courseChange = 0.2f;
    // The low five bits give the reason for a pause. The conditions are set one at a time, with
    // the previous one cleared first, so each check sees a single bit.
    EXPECT_EQ(A6DOF_Osf_Filter(&s, &fix, &o) & 0x1F, 0x08u);
    fix.courseChange = 0.0f;
    fix.speedChange = 2.0f;
    EXPECT_EQ(A6DOF_Osf_Filter(&s, &fix, &o) & 0x1F, 0x10u);
    s.speed = 1.0f;
    fix.speedChange = 0.0f;
    EXPECT_EQ(A6DOF_Osf_Filter(&s, &fix, &o) & 0x1F, 0x02u);
    // five disagreements in a row replace the scale
    A6DOF_osf_filt_t r;
    A6DOF_Osf_Filter_Init(&r);
    OdoStretch(&r, 10.0f, 10.0f, 24); // two agreeing evaluations: N = 3
    ASSERT_GE(r.n, 3.0f);
    uint32_t last = 0;
    // Each stretch is 100 m by odometer against 120 m by GNSS. last is overwritten each time, so
    // the bits checked below belong to the fifth disagreement, which replaces the scale by 1.2 and
    // lowers the weight again.
    for (int k = 0; k < 5; ++k) last = OdoStretch(&r, 10.0f, 12.0f, 10);
    EXPECT_EQ(last & 0x8200, 0x8200u);
    EXPECT_EQ(r.n, 2.0f);
    EXPECT_NEAR(r.scale, 1.2f, 1e-3);
    // the accelerometer record is only initialised
    A6DOF_asf_filt_t a;
    A6DOF_Asf_Filter_Init(&a);
    EXPECT_EQ(a.status, 0x7000u);
    EXPECT_EQ(a.scale[1], 0.001f);
}

} // namespace

#include "location/drengine/a6dof/a6dof_b2s.h"

namespace {

// ---------------------------------------------------------------------------
// Alignment of a sensor mounted at a chosen orientation in the vehicle

struct MountSim {
    Eigen::Matrix3d b2s; // vehicle body (forward, right, down) to sensor
    explicit MountSim(double rollDeg, double pitchDeg, double yawDeg) {
        // EigenAttitude leads from the inner frame outwards, so its transpose takes a vehicle
        // vector into sensor axes. That is the same convention as A6DOF_Euler2DcmB2S, which lets
        // the learned angles be compared directly with the mounting angles.
        b2s = EigenAttitude(rollDeg * kPi / 180, pitchDeg * kPi / 180, yawDeg * kPi / 180).transpose();
    }
    // a second of a level road: forward acceleration a, yaw rate r (body z)
    A6DOF_sensor1s_t Second(double a, double yawRate, double gravity) const {
        A6DOF_sensor1s_t s{};
        s.valid = 1;
        // gravity is passed as a positive size. On a level road the force felt is upward, hence
        // the minus sign on the down axis.
        const Eigen::Vector3d f = b2s * Eigen::Vector3d(a, 0.0, -gravity);
        const Eigen::Vector3d w = b2s * Eigen::Vector3d(0.0, 0.0, yawRate);
        for (int i = 0; i < 3; ++i) {
            s.force[i] = static_cast<float>(f[i]);
            s.rate[i] = static_cast<float>(w[i]);
        }
        return s;
    }
};

TEST(Alignment, LearnsTheMountingFromRestAndStraightAccelerations) {
    struct Case {
        double roll, pitch, yaw;
    } cases[] = {{0, 0, 0}, {4, -3, 30}, {-10, 6, -120}, {2, 8, 175}};
    const GeographicLib::NormalGravity grav(GeographicLib::NormalGravity::WGS84());
    // A positive magnitude at the ellipsoid surface, unlike geo.g, which is negative. It matches
    // the height of 0 given to A6DOF_Geo_Param below.
    const double gTrue = grav.SurfaceGravity(48.1);
    for (const Case &c : cases) {
        MountSim mount(c.roll, c.pitch, c.yaw);
        A6DOF_b2s_filt_t b;
        A6DOF_B2S_Filter_Init(&b);
        A6DOF_geo_params_t geo;
        const double p[3] = {48.1 * kPi / 180, 0.2, 0.0};
        A6DOF_Geo_Param(p, &geo);
        A6DOF_MotionWords_t nav{};
        A6DOF_FixMotion_t fix{};
        fix.hasSpeed = fix.hasCourseChange = 1;
        const float course = 0.7f;
        fix.course = course;
        double speed = 0.0;
        // One second of driving. The sensor data, the motion words and the fix all come from the
        // same acceleration, and the speed is carried over between calls, so the order of the
        // calls is the drive itself.
        auto step = [&](double a, int stationary) {
            A6DOF_sensor1s_t s = mount.Second(a, 0.0, gTrue);
            nav.stationary = stationary;
            nav.steady = -1;
            nav.direction = 0;
            fix.speedChange = static_cast<float>(a);
            speed += a;
            fix.speed = static_cast<float>(speed);
            fix.velNed[0] = static_cast<float>(speed * std::cos(course));
            fix.velNed[1] = static_cast<float>(speed * std::sin(course));
            A6DOF_B2S_Filter(&s, &fix, &geo, &nav, &b);
        };
        for (int k = 0; k < 10; ++k) step(0.0, 1);        // parked
        // Roll and pitch are worked out when the rest ends, not during it, so one moving second
        // has to follow before the status can be read.
        step(0.0, 0);                                     // rest ends: roll and pitch
        EXPECT_EQ(b.rpStatus & 0x100, 0x100u);
        for (int cycle = 0; cycle < 4; ++cycle) {
            // Each cycle gains 10 m/s and loses 7.5, so the speed stays positive throughout and
            // ends at 10 m/s after four. The yaw of the mounting comes from comparing the
            // direction of the sensed force with the known forward acceleration, and it is
            // evaluated when the acceleration ends.
            for (int k = 0; k < 5; ++k) step(2.0, 0);     // accelerate
            step(0.0, 0);                                 // cruise: yaw update
            EXPECT_EQ(b.yawStatus & 0x100, 0x100u) << cycle;
            for (int k = 0; k < 5; ++k) step(-1.5, 0);    // brake
            step(0.0, 0);
        }
        float euler[3];
        A6DOF_Dcm2EulerB2S(b.dcm, euler);
        EXPECT_NEAR(euler[0] * 180 / kPi, c.roll, 1.0) << c.yaw;
        EXPECT_NEAR(euler[1] * 180 / kPi, c.pitch, 1.0) << c.yaw;
        // The remainder takes whole turns out of the difference, which matters for mountings near
        // 180 degrees, where an angle may be returned with the other sign.
        EXPECT_NEAR(std::remainder(euler[2] * 180 / kPi - c.yaw, 360.0), 0.0, 1.0) << c.yaw;
        EXPECT_EQ(b.yawStatus & 0x2000, 0x2000u);
    }
}

TEST(Alignment, TurnsRefineRollAndPitchAndOutliersAreReported) {
    MountSim mount(5, -4, 60);
    A6DOF_b2s_filt_t b;
    A6DOF_B2S_Filter_Init(&b);
    // Starts from the right angles with a high weight and no pending request, so the turns have
    // only to confirm them. The yaw is not set: the vehicle's down axis seen by the sensor is
    // (-sin p, cos p sin r, cos p cos r), which does not contain it.
    b.euler[0] = static_cast<float>(5 * kPi / 180);
    b.euler[1] = static_cast<float>(-4 * kPi / 180);
    b.rpWeight = 10.0f;
    b.rpRequest = 0;
    A6DOF_geo_params_t geo;
    const double p[3] = {0.8, 0.2, 0.0};
    A6DOF_Geo_Param(p, &geo);
    A6DOF_MotionWords_t nav{};
    A6DOF_FixMotion_t fix{};
    fix.hasSpeed = 1;
    fix.speed = 10.0f;
    int results = 0;
    for (int turn = 0; turn < 11; ++turn) {
        for (int k = 0; k < 6; ++k) {
            A6DOF_sensor1s_t s = mount.Second(0.0, 0.2, 9.81);
            A6DOF_B2S_Filter(&s, &fix, &geo, &nav, &b);
            // State 4 holds while the turn lasts; the first straight second moves to 8 and
            // delivers the turn's result.
            EXPECT_EQ(b.turnState, 4);
        }
        A6DOF_sensor1s_t s = mount.Second(0.0, 0.0, 9.81);
        A6DOF_B2S_Filter(&s, &fix, &geo, &nav, &b);
        EXPECT_EQ(b.turnState, 8);
        EXPECT_EQ(b.turnStatus & 256, 256) << turn;
        ++results;
    }
    EXPECT_EQ(b.turnResults, 11) << "agreeing results keep counting past 10";
    EXPECT_NEAR(b.euler[0] * 180 / kPi, 5.0, 0.2);
    EXPECT_NEAR(b.euler[1] * 180 / kPi, -4.0, 0.2);
    // a turn about an axis 15 degrees off after ten results: reported, not applied
    MountSim off(20, -4, 60);
    for (int k = 0; k < 6; ++k) {
        A6DOF_sensor1s_t s = off.Second(0.0, 0.2, 9.81);
        A6DOF_B2S_Filter(&s, &fix, &geo, &nav, &b);
    }
    // Read just before the second that ends the turn, because the result would be applied there.
    // The comparison below is exact: a refused result must not move the roll at all.
    const float rollBefore = b.euler[0];
    A6DOF_sensor1s_t s = off.Second(0.0, 0.0, 9.81);
    A6DOF_B2S_Filter(&s, &fix, &geo, &nav, &b);
    EXPECT_EQ(b.turnStatus & 512, 512);
    EXPECT_EQ(b.euler[0], rollBefore);
}

} // namespace

#include "location/drengine/a6dof/a6dof_calrec.h"

namespace {

TEST(CalibrationRecord, FieldOffsetsRoundTripAndForeignBytesKept) {
    A6DOF_CalRecord_t c{};
    c.resume = 1;
    c.valid = 1;
    c.preRotate = -3;
    c.rpWeight = 50;
    c.yawWeight = 17;
    c.alignEnabled = 1;
    c.gyroScaleWeight = 9;
    c.odoScaleWeight = 4;
    c.standstillByte = 2;
    c.lossOffset = 7;
    c.pos[0] = 0.8394;
    c.pos[1] = 0.2025;
    c.pos[2] = 512.25;
    for (int i = 0; i < 3; ++i) {
        c.attitude[i] = 0.1f * (i + 1);
        c.accelBias[i] = 0.01f * (i + 1);
        c.gyroBias[i] = 1e-4f * (i + 1);
        c.posVar[i] = 4.0f + i;
        c.attVar[i] = 1e-4f + i * 1e-5f;
        c.accelBiasVar[i] = 1e-3f;
        c.gyroBiasVar[i] = 1e-6f;
        c.align[i] = -0.05f * (i + 1);
    }
    c.gyroScale = 1.02f;
    c.odoScale = 0.97f;
    c.rateThreshold = 5e-05f;
    c.forceThreshold = 0.06f;
    uint8_t rec[168];
    // A recognisable fill instead of zeros, so that a byte which Pack leaves alone can be told
    // from one it writes as zero.
    std::memset(rec, 0xA5, sizeof(rec));
    A6DOF_CalRecord_Pack(&c, rec);
    // bytes the engine does not own keep what was read
    const int foreign[] = {0, 1, 4, 5, 15, 152, 160, 167};
    for (int o : foreign) EXPECT_EQ(rec[o], 0xA5) << o;
    // spot checks of the byte layout
    int8_t pr;
    // Values are copied out of the byte record at fixed offsets. Since stored records outlive the
    // program, moving a field would make older ones unreadable; these checks pin the offsets 7,
    // 32, 124 and 148.
    std::memcpy(&pr, rec + 7, 1);
    EXPECT_EQ(pr, -3);
    double h;
    std::memcpy(&h, rec + 32, 8);
    EXPECT_EQ(h, 512.25);
    float f;
    std::memcpy(&f, rec + 124, 4);
    EXPECT_EQ(f, -0.05f);
    std::memcpy(&f, rec + 148, 4);
    EXPECT_EQ(f, 0.06f);
    A6DOF_CalRecord_t back{};
    A6DOF_CalRecord_Unpack(rec, &back);
    // Comparing the whole structure catches any field that Pack or Unpack forgets, as the fields
    // were given non-zero values above.
    EXPECT_EQ(std::memcmp(&back, &c, sizeof(c)), 0);
}

} // namespace

#include "location/drengine/a6dof/a6dof_filter.h"

namespace {

// ---------------------------------------------------------------------------
// Navigation error-state filter

Eigen::MatrixXd Covariance(const float *ud) {
    // The covariance is held as factors U and D in one packed upper triangle, column by column.
    // Element (i, j) is at j(j+1)/2 + i and the diagonal at j(j+3)/2, so column 2 starts at 3 and
    // has its diagonal at 5.
    const int n = A6DOF_NSTATES;
    Eigen::MatrixXd u = Eigen::MatrixXd::Identity(n, n), d = Eigen::MatrixXd::Zero(n, n);
    for (int j = 0; j < n; ++j) {
        // U has ones on its diagonal, which are not stored; those places hold D instead. For 17
        // states the array has 153 entries.
        d(j, j) = ud[j * (j + 3) / 2];
        for (int i = 0; i < j; ++i) u(i, j) = ud[j * (j + 1) / 2 + i];
    }
    return u * d * u.transpose();
}

void SeedDiagonal(A6DOF_nav_filt_t *f, const double d[A6DOF_NSTATES]) {
    // With the off-diagonal elements of U at zero, the covariance is exactly the given diagonal.
    std::memset(f->ud, 0, sizeof(f->ud));
    for (int j = 0; j < A6DOF_NSTATES; ++j) f->ud[j * (j + 3) / 2] = static_cast<float>(d[j]);
}

TEST(NavFilter, PropagationAndProcessNoiseMatchTheDenseForm) {
    A6DOF_nav_filt_t f;
    A6DOF_Nav_Filter_Init(&f);
    // The starting drift is a relative frequency offset times the speed of light: 96250 /
    // 1575.42e6 * 299792458, about 18316 m/s.
    EXPECT_NEAR(f.clockDrift, 299792458.0 * 96250.0 / 1575.42e6, 0.01);
    // The order of the states: position, velocity, tilt and heading, accelerometer bias, gyro
    // bias, three each, then clock bias and clock drift. The same order is used wherever a state
    // is addressed by its index.
    const double d0[A6DOF_NSTATES] = {4, 4, 9, 0.1, 0.1, 0.1, 1e-4, 1e-4, 1e-2, 1e-3, 1e-3, 1e-3, 1e-6, 1e-6, 1e-6, 100, 10};
    SeedDiagonal(&f, d0);
    const float e[3] = {0.02f, -0.01f, 1.1f};
    A6DOF_Euler2Dcm(e, f.avgDcm);
    A6DOF_sensor1s_t s{};
    s.force[0] = 0.8f;
    s.force[2] = -9.81f;
    // Taken before the transition, which rewrites the factors in place.
    const Eigen::MatrixXd p0 = Covariance(f.ud);
    A6DOF_Nav_Stm(&s, &f);
    // the transition built independently
    Eigen::MatrixXd phi = Eigen::MatrixXd::Identity(17, 17);
    const Eigen::Matrix3d c = ToEigen(f.avgDcm);
    const Eigen::Vector3d fn = c * Eigen::Vector3d(0.8, 0.0, -9.81);
    Eigen::Matrix3d fx;
    // The cross-product matrix of the force in NED axes: a small tilt turns the sensed force and
    // so feeds velocity.
    fx << 0, -fn.z(), fn.y(), fn.z(), 0, -fn.x(), -fn.y(), fn.x(), 0;
    // The step is one second, so the blocks need no time factor. Velocity enters position,
    // accelerometer bias enters velocity through the attitude, and gyro bias enters the tilt with
    // a minus sign.
    phi.block<3, 3>(0, 3) = Eigen::Matrix3d::Identity();
    phi.block<3, 3>(3, 6) = fx;
    phi.block<3, 3>(3, 9) = c;
    phi.block<3, 3>(6, 12) = -c;
    phi(15, 16) = 1.0;
    const Eigen::MatrixXd p1 = phi * p0 * phi.transpose();
    // A relative comparison. The 1e-6 in the divisor keeps elements that are zero in both matrices
    // from dividing by zero.
    EXPECT_LT(((Covariance(f.ud) - p1).cwiseAbs().array() / (p1.cwiseAbs().array() + 1e-6)).maxCoeff(), 1e-4);
    // process noise: unit vectors add exactly their noise to their own
    // variance; the position-velocity and clock pairs add at least theirs
    // (the factor additions of the pairs also reach the coupled terms)
    A6DOF_controls_t ctl;
    A6DOF_Controls_Init(&ctl);
    EXPECT_EQ(ctl.switches, 0x03F0);
    A6DOF_Nav_Process_Noise_Sensors(&ctl, &f);
    A6DOF_Nav_Process_Noise_Clock(&ctl, &f);
    const Eigen::MatrixXd p2 = Covariance(f.ud);
    const double unit[17] = {0, 0, 0, 0, 0, 0, ctl.tiltNoise, ctl.tiltNoise, ctl.headingNoise, ctl.accBiasNoise,
                             ctl.accBiasNoise, ctl.accBiasNoise, ctl.gyroBiasNoise, ctl.gyroBiasNoise,
                             ctl.gyroBiasNoise, 0, 0};
    // The allowance grows with the variance itself, because the factors are floats and a sum
    // cannot resolve less than about 1e-7 of its size.
    for (int k = 6; k < 15; ++k) EXPECT_NEAR(p2(k, k) - p1(k, k), unit[k], 1e-6 * p1(k, k) + 1e-12) << k;
    for (int k = 3; k < 5; ++k) EXPECT_GT(p2(k, k) - p1(k, k), ctl.hVelNoise * 0.99) << k;
    EXPECT_GT(p2(5, 5) - p1(5, 5), ctl.vVelNoise * 0.99);
    EXPECT_GT(p2(15, 15) - p1(15, 15), 2.0 * ctl.biasNoise);
    EXPECT_NEAR(p2(16, 16) - p1(16, 16), ctl.driftNoise, 1e-3);
}

// Everything one filter update needs, standing still at a fixed place. Filter and mechanisation
// get the same attitude, since the update works on both records and they describe one state.
struct RestRig {
    A6DOF_nav_filt_t f;
    A6DOF_nav_mech_t m;
    A6DOF_controls_t ctl;
    A6DOF_b2s_filt_t b2s;
    A6DOF_osf_filt_t osf;
    A6DOF_geo_params_t geo;
    RestRig() {
        A6DOF_Nav_Filter_Init(&f);
        A6DOF_Controls_Init(&ctl);
        A6DOF_B2S_Filter_Init(&b2s);
        A6DOF_Osf_Filter_Init(&osf);
        const double p[3] = {0.84, 0.2, 500.0};
        A6DOF_Geo_Param(p, &geo);
        StartMech(&m, p[0], p[1], p[2], 1000.0);
        const double d0[A6DOF_NSTATES] = {25, 25, 25, 1, 1, 1, 1e-3, 1e-3, 1e-2, 1e-2, 1e-2, 1e-2, 1e-5, 1e-5, 1e-5, 1e4, 100};
        SeedDiagonal(&f, d0);
        f.stationary = 1;
        f.validity = 3;
        std::memcpy(f.dcm, m.dcm, sizeof(f.dcm));
        std::memcpy(f.avgDcm, m.dcm, sizeof(f.avgDcm));
    }
};

TEST(NavFilter, RestZeroesVelocityAndLearnsTheGyroBias) {
    RestRig r;
    r.m.vel[0] = 0.3f;
    r.m.vel[1] = -0.2f;
    // The filter keeps its own copy of the velocity. Both are set to the same value, and both must
    // be zero after the update.
    r.f.vel[0] = 0.3f;
    r.f.vel[1] = -0.2f;
    A6DOF_sensor1s_t s{};
    s.valid = 1;
    // a still sensor reads the Earth rate plus a bias of 0.05 deg/s on z
    const float bias = static_cast<float>(0.05 * kPi / 180);
    float earth[3];
    // The transposed attitude takes the Earth rate from local axes into the sensor's, where the
    // gyro would read it.
    A6DOF_MtxV(r.f.dcm, r.geo.wie, earth);
    for (int i = 0; i < 3; ++i) s.rate[i] = earth[i];
    s.rate[2] += bias;
    s.force[2] = r.geo.g;
    // No channels are passed, so the standstill is the only source of information here.
    A6DOF_Nav_Filter(nullptr, 0, &s, &r.ctl, &r.b2s, &r.osf, &r.geo, &r.f, &r.m);
    EXPECT_EQ(r.m.vel[0], 0.0f) << "at rest the velocity is exactly zero after one update";
    EXPECT_EQ(r.f.vel[1], 0.0f);
    EXPECT_EQ(r.f.updates, 0x1003u);
    for (int k = 0; k < 5; ++k) {
        // The reading is corrected with the bias learned so far, as the sensor conversion would do
        // it. Each round therefore shows the filter the remaining error, and the estimate closes
        // in on 8.7e-4 rad/s.
        for (int i = 0; i < 3; ++i) s.rate[i] = earth[i] + (i == 2 ? bias : 0.0f) - r.f.gyroBias[i];
        // The order of a normal second: propagate the covariance, add the process noise, then
        // update. Without the first two the filter would grow too confident and stop learning.
        A6DOF_Nav_Stm(&s, &r.f);
        A6DOF_Nav_Process_Noise_Sensors(&r.ctl, &r.f);
        A6DOF_Nav_Filter(nullptr, 0, &s, &r.ctl, &r.b2s, &r.osf, &r.geo, &r.f, &r.m);
    }
    EXPECT_NEAR(r.f.gyroBias[2], bias, 0.05 * bias);
    EXPECT_NEAR(r.f.gyroBias[0], 0.0f, 1e-6);
    EXPECT_EQ(r.f.diverged, 0);
}

TEST(NavFilter, PseudorangesObservePositionOnlyWithEnoughGoodChannels) {
    struct Case {
        int good;
        int stationary;
        bool position;
    } cases[] = {{20, 1, true}, {10, 1, false}, {10, 0, true}};
    // At rest the position needs more good channels than when driving: ten are enough in motion
    // but not at standstill, where twenty are.
    for (const Case &c : cases) {
        RestRig r;
        r.f.stationary = c.stationary;
        r.f.classCount[0] = static_cast<uint8_t>(c.good);
        r.f.prUsable = 4;
        A6DOF_FiltChan_t ch[4] = {};
        const float los[4][3] = {{0.5f, 0.5f, -0.7071f}, {-0.5f, 0.5f, -0.7071f}, {0.0f, -0.8f, -0.6f}, {0.2f, 0.1f, -0.97f}};
        for (int i = 0; i < 4; ++i) {
            ch[i].usePr = 1;
            std::memcpy(ch[i].los, los[i], sizeof(los[i]));
            // The residuals are consistent with one position error and one clock error. The first
            // channel gives 10 * 0.5 - 3 = 2 m, the second -5 - 3 = -8 m.
            ch[i].prResid = 10.0 * los[i][0] - 3.0; // 10 m north, clock 3 m
            ch[i].prVar = 4.0f;
        }
        A6DOF_sensor1s_t s{};
        s.valid = 1;
        s.force[2] = r.geo.g;
        const double lat0 = r.m.lat;
        A6DOF_Nav_Filter(ch, 4, &s, &r.ctl, &r.b2s, &r.osf, &r.geo, &r.f, &r.m);
        EXPECT_EQ((r.f.updates & 0x10) != 0, true);
        EXPECT_EQ(r.f.prUsed, 4);
        // An exact comparison, since a withheld position must not change in its last bit. The
        // clock is still estimated from the same pseudoranges in each case.
        EXPECT_EQ(r.m.lat != lat0, c.position) << c.good << " " << c.stationary;
        EXPECT_NE(r.f.clockBias, 0.0);
    }
}

TEST(NavFilter, DivergentBiasIsFlagged) {
    RestRig r;
    float x[A6DOF_NSTATES] = {};
    // Index 10 is the second accelerometer bias, which is why the correction shows up as element 1
    // of the bias change.
    x[10] = 10.0f;
    A6DOF_Nav_Update(&r.geo, x, &r.f, &r.m);
    EXPECT_EQ(r.f.diverged, 1);
    EXPECT_EQ(A6DOF_GetDeltaBias()[1], 10.0f);
    RestRig q;
    float y[A6DOF_NSTATES] = {};
    y[13] = 1.0f;
    A6DOF_Nav_Update(&q.geo, y, &q.f, &q.m);
    EXPECT_EQ(q.f.diverged, 0);
    // Corrections add up. 1.0 alone passed and 0.6 is smaller, so it is the accumulated gyro bias
    // of 1.6 that raises the flag.
    y[13] = 0.6f;
    A6DOF_Nav_Update(&q.geo, y, &q.f, &q.m);
    EXPECT_EQ(q.f.diverged, 1);
}

} // namespace

namespace {

// Dead reckoning without GNSS: the mechanisation and the filter together on
// the Earth-fixed inertial simulator, with biased sensors, with and without
// the odometer and the vehicle constraints.
double DeadReckon(bool odometer, double *speedErr) {
    const double lat0 = 48.1 * kPi / 180, lon0 = 11.6 * kPi / 180, h0 = 520.0;
    InertialSim sim(lat0, lon0, h0, 1.0, 15.0);
    A6DOF_nav_mech_t m;
    StartMech(&m, lat0, lon0, h0, 1000.0);
    A6DOF_nav_filt_t f;
    A6DOF_Nav_Filter_Init(&f);
    const double d0[A6DOF_NSTATES] = {1, 1, 1, 0.01, 0.01, 0.01, 1e-5, 1e-5, 1e-4, 1e-3, 1e-3, 1e-3, 1e-7, 1e-7, 1e-7, 100, 10};
    SeedDiagonal(&f, d0);
    f.validity = 3;
    f.stationary = 0;
    f.direction = 0;
    A6DOF_controls_t ctl;
    A6DOF_Controls_Init(&ctl);
    // Clears two bits of the default switches, 0x03F0 becoming 0x0330, so that neither the
    // odometer nor the vehicle constraints are used. The rest of the run is identical, which makes
    // the two drifts comparable.
    if (!odometer) ctl.switches = static_cast<uint16_t>(ctl.switches & ~0xC0);
    A6DOF_b2s_filt_t b2s;
    A6DOF_B2S_Filter_Init(&b2s);
    // Marks the alignment as already learned, and the odometer scale further down likewise. There
    // is no GNSS in this run from which they could be learned.
    b2s.rpStatus = b2s.yawStatus = 0x3000;
    A6DOF_osf_filt_t osf;
    A6DOF_Osf_Filter_Init(&osf);
    osf.status = 0x3000;
    A6DOF_geo_params_t geo;
    const float gyroBias[3] = {0.0f, 0.0f, static_cast<float>(0.02 * kPi / 180)};
    const float accBias[3] = {0.02f, -0.01f, 0.0f};
    const int seconds = 75;
    for (int sec = 0; sec < seconds; ++sec) {
        const double p[3] = {m.lat, m.lon, m.height};
        A6DOF_Geo_Param(p, &geo);
        A6DOF_sensor1s_t s1{};
        s1.valid = 1;
        for (int k = 0; k < 10; ++k) {
            const double t = sec + 0.1 * k;
            A6DOF_MechSample_t s{};
            float force[3], rate[3];
            sim.Sample(t, force, rate);
            for (int i = 0; i < 3; ++i) {
                // The simulated bias is added and the filter's present estimate taken off, so what
                // the filter learns acts on the next second's samples.
                s.rate[i] = rate[i] + gyroBias[i] - f.gyroBias[i];
                s.force[i] = force[i] + accBias[i] - f.accelBias[i];
                // Ten samples weighted by 0.1 form the second's mean, from the same corrected
                // values that the mechanisation integrates.
                s1.rate[i] += 0.1f * s.rate[i];
                s1.force[i] += 0.1f * s.force[i];
            }
            s.timeTag = 1000.0 * t;
            A6DOF_Mech(&s, &geo, &m);
        }
        A6DOF_MechCapture_t cap{};
        // The capture has to come after the tenth step and before the filter, which needs the
        // second's mean velocity and attitude for the transition and the end values for the
        // update.
        A6DOF_Capture_1s_Nav_State(&m, &cap);
        std::memcpy(f.avgVel, cap.avgVel, sizeof(f.avgVel));
        std::memcpy(f.avgDcm, cap.avgDcm, sizeof(f.avgDcm));
        std::memcpy(f.vel, m.vel, sizeof(f.vel));
        std::memcpy(f.dcm, m.dcm, sizeof(f.dcm));
        const double tEnd = sec + 1.0;
        // While accelerating at 1 m/s2 the mean of a second is its end speed less 0.5: 0.5 m/s in
        // the first second and 14.5 in the fifteenth.
        const double v = tEnd <= 15.0 ? tEnd - 0.5 : 15.0; // the second's mean speed
        // The odometer data is present in both runs; the switches alone decide whether it is used.
        s1.valid |= 2;
        s1.speed = static_cast<float>(v);
        A6DOF_Nav_Stm(&s1, &f);
        A6DOF_Nav_Process_Noise_Sensors(&ctl, &f);
        A6DOF_Nav_Process_Noise_Clock(&ctl, &f);
        A6DOF_Nav_Filter(nullptr, 0, &s1, &ctl, &b2s, &osf, &geo, &f, &m);
    }
    double la, lo, h;
    sim.Geodetic(seconds, &la, &lo, &h);
    const double north = (m.lat - la) * 6366000.0, east = (m.lon - lo) * 6366000.0 * std::cos(la);
    *speedErr = std::fabs(std::hypot(m.vel[0], m.vel[1]) - 15.0);
    return std::hypot(north, east);
}

TEST(DeadReckoning, OdometerAndConstraintsBoundTheDriftWithoutGnss) {
    double vInertial = 0, vOdo = 0;
    // Neither run draws random numbers, so the two results are repeatable and differ through the
    // switches alone.
    const double inertial = DeadReckon(false, &vInertial);
    const double aided = DeadReckon(true, &vOdo);
    // 75 s without GNSS, 900 m driven, accelerometer bias 0.02 m/s2 and a
    // gyro bias of 0.02 deg/s.  The free inertial solution drifts tens of
    // metres.  The odometer and the constraints hold the speed (within
    // 0.1 m/s); the heading error the gyro bias builds up (1.5 degrees at
    // the end) they cannot see, so the cross-track error grows as about
    // half that angle times the distance: bound 20 m
    printf("dead reckoning 75 s: inertial %.1f m, odometer-aided %.1f m\n", inertial, aided);
    // An uncorrected bias of 0.02 m/s2 alone would give 0.5 * 0.02 * 75 * 75 = 56 m, so a smaller
    // inertial drift than 30 m would mean that some aiding was still active.
    EXPECT_GT(inertial, 30.0);
    EXPECT_LT(aided, 20.0);
    EXPECT_LT(vOdo, 0.1);
    // Stored with the test report, so the drifts can be followed over time even while the bounds
    // hold.
    RecordProperty("drift_inertial_m", std::to_string(inertial));
    RecordProperty("drift_odometer_m", std::to_string(aided));
}

} // namespace

#include "location/drengine/api/zdr_api.h"
#include "location/drengine/tests/sim/plugin_harness.h"

namespace {

// The callbacks are plain functions without a context argument, so the storage they stand for has
// to live at file level. It outlasts each plugin object, as real storage would outlast a restart.
uint8_t g_store1[168];
uint8_t g_store3[88];
int g_writes1 = 0;
int32_t StoreWrite(int32_t id, int32_t len, const void *data) {
    // Id and length must both match before anything is copied, so a request of another size cannot
    // overrun the array. Other ids report success without being stored.
    if (id == 1 && len == 168) {
        std::memcpy(g_store1, data, 168);
        ++g_writes1;
    }
    if (id == 3 && len == 88) std::memcpy(g_store3, data, 88);
    return 1;
}
// For an unknown id or length the caller's buffer is left as it was.
void StoreRead(int32_t id, int32_t len, void *buffer) {
    if (id == 1 && len == 168) std::memcpy(buffer, g_store1, 168);
    if (id == 3 && len == 88) std::memcpy(buffer, g_store3, 88);
}

TEST(StoredCalibration, RecordOneRoundTripsThroughRestarts) {
    navsim::Config cfg;
    navsim::Simulator sim(cfg);
    std::memset(g_store1, 0, sizeof(g_store1));
    std::memset(g_store3, 0, sizeof(g_store3));
    A6DOF_CalRecord_t c{};
    c.resume = 1;
    c.valid = 1;
    c.preRotate = -3;
    c.rpWeight = 50;
    c.yawWeight = 12;
    c.pos[0] = 0.84;
    c.gyroScale = 1.01f;
    c.odoScale = 0.98f;
    A6DOF_CalRecord_Pack(&c, g_store1);
    g_store1[0] = 0x5A; // a byte the engine does not own
    {
        navsim::Plugin plugin(&sim);
        // The callbacks have to be in place before Init, which already reads and writes the
        // records.
        plugin.cb.writeNvm = StoreWrite;
        plugin.cb.readNvm = StoreRead;
        // Reset right before Init so that the count covers the start alone.
        g_writes1 = 0;
        ASSERT_EQ(plugin.Init(), 1);
        EXPECT_EQ(g_writes1, 1) << "record 1 is written back at once";
        A6DOF_CalRecord_t w{};
        A6DOF_CalRecord_Unpack(g_store1, &w);
        // The copy in storage loses its flag while the one in memory keeps it. The stored flag
        // therefore comes back only when the record is written again, here at the shutdown.
        EXPECT_EQ(w.resume, 0) << "the resume flag is cleared at start";
        // the engine reads the record, learns, stores it in memory
        uint8_t rec[168];
        A6DOF_GetNvmData(rec);
        A6DOF_CalRecord_t r{};
        A6DOF_CalRecord_Unpack(rec, &r);
        EXPECT_EQ(r.resume, 1) << "memory keeps what was read";
        EXPECT_EQ(r.yawWeight, 12);
        r.yawWeight = 13;
        r.resume = 1;
        A6DOF_CalRecord_Pack(&r, rec);
        // Changes the copy in memory. The new yaw weight reaches the storage through the shutdown
        // below.
        A6DOF_SetNvmData(rec);
        EXPECT_EQ(A6DOF_LastStoredResumeFlag(), 1);
        // refused accesses
        uint8_t probe[4] = {1, 2, 3, 4};
        EXPECT_EQ(NVM_RequestData(7, 0, 4, probe), 4);
        EXPECT_EQ(probe[0], 1);
        EXPECT_EQ(NVM_RequestData(32, 0, 169, probe), 4) << "never past the record";
        EXPECT_EQ(NVM_SetData(0, 32, 0, 500, rec), 4);
        ASSERT_EQ(zdr_shutdown(), 1);
    }
    A6DOF_CalRecord_t stored{};
    A6DOF_CalRecord_Unpack(g_store1, &stored);
    EXPECT_EQ(stored.yawWeight, 13);
    EXPECT_EQ(stored.resume, 1) << "a shutdown stores what the engine last set";
    EXPECT_EQ(stored.odoScale, 0.98f);
    EXPECT_EQ(g_store1[0], 0x5A);
    EXPECT_EQ(g_store3[34], 18);
    // a second start sees the stored record
    {
        // The first plugin has gone out of scope, so what this one finds can have come through the
        // storage alone.
        navsim::Plugin plugin(&sim);
        plugin.cb.writeNvm = StoreWrite;
        plugin.cb.readNvm = StoreRead;
        ASSERT_EQ(plugin.Init(), 1);
        uint8_t rec[168];
        A6DOF_GetNvmData(rec);
        A6DOF_CalRecord_t r{};
        A6DOF_CalRecord_Unpack(rec, &r);
        EXPECT_EQ(r.yawWeight, 13);
        EXPECT_EQ(r.resume, 1);
        // Clears the record in memory, after which the next read returns zero at byte 6.
        A6DOF_ClearNvmData();
        A6DOF_GetNvmData(rec);
        EXPECT_EQ(rec[6], 0);
    }
}

} // namespace
