/*
 * Turns a plan of drive segments into a true trajectory and into the raw 0.1 s samples of a sensor
 * carried along it. The constructor integrates the position once into a table of 0.01 s nodes,
 * while NodeAt sums speed and heading from the segments on demand. Ecef and BodyToInertial join
 * the two, and Sample differences their results into specific force and turn rate before adding
 * the configured errors. Truth queries change nothing, but Sample advances the one generator, so
 * repeatable noise needs the same sequence of Sample calls.
 */
#include "location/drengine/tests/sim/drive_sim.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/NormalGravity.hpp>
#include <Eigen/Geometry>
#include <cmath>
#include <cstring>

namespace navsim {
namespace {

constexpr double kDrvPi = 3.14159265358979323846;
constexpr double kDrvOmega = 7.292115e-5;
constexpr double kDrvStep = 0.01;

using Mat3 = Eigen::Matrix3d;
using Vec3 = Eigen::Vector3d;

Mat3 FromRowMajor(const double r[9]) {
    Mat3 m;
    m << r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8];
    return m;
}

const GeographicLib::Geocentric &Wgs84() {
    static const GeographicLib::Geocentric g(GeographicLib::Geocentric::WGS84());
    return g;
}
const GeographicLib::NormalGravity &Gravity() {
    static const GeographicLib::NormalGravity g(GeographicLib::NormalGravity::WGS84());
    return g;
}

} // namespace

DriveSim::DriveSim(double lat0Deg, double lon0Deg, double h0, double heading0Deg, double tow0,
                   std::vector<Segment> segments, const ImuConfig &imu)
    : lat0_(lat0Deg * kDrvPi / 180), lon0_(lon0Deg * kDrvPi / 180), h0_(h0), psi0_(heading0Deg * kDrvPi / 180),
      tow0_(tow0), duration_(0.0), seg_(std::move(segments)), imu_(imu), rng_(imu.seed) {
    for (const Segment &s : seg_) {
        segStart_.push_back(duration_);
        duration_ += s.duration;
    }
    // vehicle body to sensor: the transpose of the sensor's attitude in the
    // vehicle (yaw, then pitch, then roll)
    const double r = imu_.mountRollDeg * kDrvPi / 180, p = imu_.mountPitchDeg * kDrvPi / 180,
                 y = imu_.mountYawDeg * kDrvPi / 180;
    const Mat3 att = (Eigen::AngleAxisd(y, Vec3::UnitZ()) * Eigen::AngleAxisd(p, Vec3::UnitY()) *
                      Eigen::AngleAxisd(r, Vec3::UnitX()))
                         .toRotationMatrix();
    const Mat3 b2s = att.transpose();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b2s_[3 * i + j] = b2s(i, j);
    // the track, integrated every 0.01 s (midpoint rule)
    const int n = static_cast<int>(std::ceil(duration_ / kDrvStep)) + 40;
    // The 40 spare nodes reach about 0.4 s past the end, so that a sample near the end of the
    // drive still finds positions to interpolate between.
    table_.resize(static_cast<size_t>(n));
    Node cur{lat0_, lon0_, h0_, 0.0, 0.0};
    const double a = 6378137.0, e2 = 0.0066943799901413165;
    // Latitude and longitude rates from speed and heading, with m and nn the ellipsoid's radii of
    // curvature along the meridian and across it. Dividing by cos(lat) rules out a drive at a
    // pole.
    auto rates = [&](double lat, double s, double *dlat, double *dlon) {
        Node k;
        NodeAt(s, &k);
        const double sl = std::sin(lat), w = std::sqrt(1 - e2 * sl * sl);
        const double m = a * (1 - e2) / (w * w * w), nn = a / w;
        *dlat = k.v * std::cos(k.psi) / (m + h0_);
        *dlon = k.v * std::sin(k.psi) / ((nn + h0_) * std::cos(lat));
    };
    for (int i = 0; i < n; ++i) {
        const double s = i * kDrvStep;
        Node k;
        NodeAt(s, &k);
        cur.psi = k.psi;
        cur.v = k.v;
        // Stored before the step is taken, so entry i is the position at i * 0.01 s and entry 0
        // the start.
        table_[static_cast<size_t>(i)] = cur;
        double d1a, d1o, d2a, d2o;
        rates(cur.lat, s, &d1a, &d1o);
        rates(cur.lat + 0.5 * kDrvStep * d1a, s + 0.5 * kDrvStep, &d2a, &d2o);
        cur.lat += kDrvStep * d2a;
        cur.lon += kDrvStep * d2o;
    }
}

// Starts from rest and adds each segment's acceleration and yaw rate times the time spent in it.
// With 10 s at 2 m/s2 and then 5 s at -1 m/s2, s = 12 gives 20 - 2 = 18 m/s. Past the end the last
// speed and heading hold.
void DriveSim::NodeAt(double s, Node *n) const {
    // speed and heading of the segment plan (position comes from the table)
    double v = 0.0, psi = psi0_;
    for (size_t i = 0; i < seg_.size(); ++i) {
        const double d = std::min(std::max(s - segStart_[i], 0.0), seg_[i].duration);
        v += seg_[i].accel * d;
        psi += seg_[i].yawRate * kDrvPi / 180 * d;
        if (s < segStart_[i] + seg_[i].duration) break;
    }
    // The floor applies to the result, not to the running sum: braking to a sum of -10 m/s reads
    // as standing, and a later acceleration has to make up those 10 m/s before the car moves.
    n->v = std::max(v, 0.0);
    n->psi = psi;
    n->lat = lat0_;
    n->lon = lon0_;
    n->h = h0_;
}

void DriveSim::VelNed(const Node &n, double out[3]) const {
    out[0] = n.v * std::cos(n.psi);
    out[1] = n.v * std::sin(n.psi);
    out[2] = 0.0;
}

void DriveSim::CenOf(const Node &n, double c[9]) const {
    // columns: north, east, down in ECEF
    const double sl = std::sin(n.lat), cl = std::cos(n.lat), so = std::sin(n.lon), co = std::cos(n.lon);
    const double m[9] = {-sl * co, -so, -cl * co, -sl * so, co, -cl * so, cl, 0.0, -sl};
    std::memcpy(c, m, sizeof(m));
}

void DriveSim::EcefOf(const Node &n, double out[3]) const {
    Wgs84().Forward(n.lat * 180 / kDrvPi, n.lon * 180 / kDrvPi, n.h, out[0], out[1], out[2]);
}

// Interpolates linearly between nodes: 1.234 s into the drive lies 0.4 of the way from node 123 to
// node 124. The clamp keeps i + 1 inside the table and gives times outside it an end position.
void DriveSim::Geodetic(double t, double *lat, double *lon, double *h) const {
    const double s = std::min(std::max(t - tow0_, 0.0), (table_.size() - 2) * kDrvStep);
    const size_t i = static_cast<size_t>(s / kDrvStep);
    const double f = s / kDrvStep - static_cast<double>(i);
    const Node &a = table_[i], &b = table_[i + 1];
    *lat = a.lat + f * (b.lat - a.lat);
    *lon = a.lon + f * (b.lon - a.lon);
    *h = a.h;
}

double DriveSim::Speed(double t) const {
    Node n;
    NodeAt(t - tow0_, &n);
    return n.v;
}

double DriveSim::HeadingDeg(double t) const {
    Node n;
    NodeAt(t - tow0_, &n);
    // fmod keeps the sign of its argument, so a heading of -30 comes out negative and is wrapped
    // to 330 below.
    double d = std::fmod(n.psi * 180 / kDrvPi, 360.0);
    return d < 0 ? d + 360.0 : d;
}

bool DriveSim::InTunnel(double t) const {
    const double s = t - tow0_;
    for (size_t i = 0; i < seg_.size(); ++i)
        if (s >= segStart_[i] && s < segStart_[i] + seg_[i].duration) return seg_[i].tunnel;
    return false;
}

void DriveSim::Ecef(double t, double out[3], double vel[3]) const {
    Node n;
    double h;
    Geodetic(t, &n.lat, &n.lon, &h);
    n.h = h;
    Node k;
    NodeAt(t - tow0_, &k);
    n.v = k.v;
    n.psi = k.psi;
    EcefOf(n, out);
    if (vel) {
        double vn[3], c[9];
        VelNed(n, vn);
        CenOf(n, c);
        const Vec3 v = FromRowMajor(c) * Vec3(vn[0], vn[1], vn[2]);
        for (int i = 0; i < 3; ++i) vel[i] = v[i];
    }
}

// Chains body to north-east-down to Earth-fixed to inertial axes, the last two coinciding at time
// of week zero. Including the Earth's turn is what puts it into Sample's gyro rates.
void DriveSim::BodyToInertial(double s, double r[9]) const {
    Node n;
    double h;
    Geodetic(tow0_ + s, &n.lat, &n.lon, &h);
    n.h = h;
    Node k;
    NodeAt(s, &k);
    double c[9];
    CenOf(n, c);
    const Mat3 cnb = Eigen::AngleAxisd(k.psi, Vec3::UnitZ()).toRotationMatrix();
    const Mat3 rot = Eigen::AngleAxisd(kDrvOmega * (tow0_ + s), Vec3::UnitZ()).toRotationMatrix();
    const Mat3 m = rot * FromRowMajor(c) * cnb;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = m(i, j);
}

void DriveSim::Sample(double t, uint32_t tag, uint8_t out[28]) {
    const double s0 = t - tow0_, dt = 0.1;
    const Vec3 w(0, 0, kDrvOmega);
    // mean ECEF acceleration over the sample and the mean of the Coriolis
    // and gravity terms (trapezoid over 0.01 s nodes)
    double p0[3], v0[3], p1[3], v1[3];
    Ecef(t, p0, v0);
    Ecef(t + dt, p1, v1);
    // Specific force is the change of Earth-fixed velocity plus Coriolis minus gravity.
    // GeographicLib's normal gravity already holds the centrifugal part, so a separate term would
    // count it twice.
    Vec3 f = (Vec3(v1[0], v1[1], v1[2]) - Vec3(v0[0], v0[1], v0[2])) / dt;
    Vec3 extra = Vec3::Zero();
    for (int k = 0; k <= 10; ++k) {
        const double tk = t + 0.01 * k;
        double p[3], v[3];
        Ecef(tk, p, v);
        double la, lo, hh;
        Geodetic(tk, &la, &lo, &hh);
        double gy, gz;
        Gravity().Gravity(la * 180 / kDrvPi, hh, gy, gz);
        Node n{la, lo, hh, 0, 0};
        double c[9];
        CenOf(n, c);
        // gy points north and gz up, hence the changed sign for the down axis.
        const Vec3 g = FromRowMajor(c) * Vec3(gy, 0.0, -gz);
        const Vec3 term = 2 * w.cross(Vec3(v[0], v[1], v[2])) - g;
        extra += (k == 0 || k == 10 ? 0.5 : 1.0) * term;
    }
    // The trapezoid weights add up to 0.5 + 9 + 0.5 = 10.
    f += extra / 10.0;
    // into the body at mid-sample
    double rm[9], ra[9], rb[9];
    BodyToInertial(s0 + 0.05, rm);
    const Mat3 rmid = FromRowMajor(rm);
    const Vec3 fInertialAxes = Eigen::AngleAxisd(kDrvOmega * (t + 0.05), Vec3::UnitZ()).toRotationMatrix() * f;
    const Vec3 fb = rmid.transpose() * fInertialAxes;
    BodyToInertial(s0, ra);
    BodyToInertial(s0 + dt, rb);
    // The rotation from the start attitude to the end one, over dt, is the mean rate in body axes;
    // a parked car still shows the Earth's 0.004 deg/s.
    const Eigen::AngleAxisd d(FromRowMajor(ra).transpose() * FromRowMajor(rb));
    const Vec3 wb = d.angle() * d.axis() / dt;
    const Mat3 b2s = FromRowMajor(b2s_);
    const Vec3 fs = b2s * fb, ws = b2s * wb;
    Node n;
    NodeAt(s0 + 0.05, &n);
    const bool moving = n.v > 0.05;
    std::normal_distribution<double> gauss(0.0, 1.0);
    int16_t gyro[3], acc[3];
    for (int i = 0; i < 3; ++i) {
        // Noise is drawn even at zero amplitude, so changing the amplitudes leaves the random
        // sequence as it was.
        const double gn = imu_.gyroNoiseDps + (moving ? imu_.vibGyroDps : 0.0);
        const double an = imu_.accelNoise + (moving ? imu_.vibAccel : 0.0);
        const double dps = imu_.gyroScale * ws[i] * 180 / kDrvPi + imu_.gyroBiasDps[i] + gn * gauss(rng_);
        const double mps2 = fs[i] + imu_.accelBias[i] + an * gauss(rng_);
        // Counts are 0.01 deg/s and 0.001 m/s2, so 16 bits reach about 327 deg/s and 32.7 m/s2
        // either way. A level sensor at rest reads near -9800 on its down axis.
        gyro[i] = static_cast<int16_t>(std::lround(dps * 100.0));
        acc[i] = static_cast<int16_t>(std::lround(mps2 * 1000.0));
    }
    std::memset(out, 0, 28);
    // Without an odometer bits 7 and 8 stay clear, though the speed field is filled in either way.
    const uint16_t validity = imu_.odometer ? 0x1FF : 0x7F;
    std::memcpy(out + 0, &validity, 2);
    std::memcpy(out + 4, &tag, 4);
    std::memcpy(out + 8, gyro, 6);
    std::memcpy(out + 14, acc, 6);
    const int16_t speed = static_cast<int16_t>(std::lround(imu_.odoScale * n.v * 100.0));
    std::memcpy(out + 20, &speed, 2);
}

} // namespace navsim
