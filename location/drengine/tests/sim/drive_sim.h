// Test vehicle: a drive on a level road made of segments (park, accelerate,
// turn, tunnel), an inertial sensor mounted at a chosen orientation in the
// vehicle with biases, scale factor, noise and vibration, and a wheel-speed
// odometer with a scale error.  The sensor outputs are computed from the
// Earth-fixed trajectory with GeographicLib's ellipsoid and normal gravity;
// nothing here uses the engine's own models.
#ifndef LOCATION_DRENGINE_TESTS_SIM_DRIVE_SIM_H
#define LOCATION_DRENGINE_TESTS_SIM_DRIVE_SIM_H

#include <cstdint>
#include <random>
#include <vector>

namespace navsim {

struct Segment {
    double duration;   // s
    double accel;      // m/s2 along the track
    double yawRate;    // deg/s, positive to the right (clockwise seen from above)
    bool tunnel = false;
};

struct ImuConfig {
    double mountRollDeg = 0.0, mountPitchDeg = 0.0, mountYawDeg = 0.0; // sensor in the vehicle
    double gyroBiasDps[3] = {0.0, 0.0, 0.0};
    double accelBias[3] = {0.0, 0.0, 0.0};
    double gyroScale = 1.0;       // every gyro axis reads this times the true rate
    double odoScale = 1.0;        // the odometer reads this times the true speed
    double gyroNoiseDps = 0.03;   // white noise per 0.1 s sample
    double accelNoise = 0.01;     // m/s2
    double vibGyroDps = 0.05;     // extra noise while the wheels turn
    double vibAccel = 0.08;
    bool odometer = true;
    uint32_t seed = 99;
};

class DriveSim {
public:
    DriveSim(double lat0Deg, double lon0Deg, double h0, double heading0Deg, double tow0,
             std::vector<Segment> segments, const ImuConfig &imu);

    double Duration() const { return duration_; }
    // truth at true GPS time t (tow0 + seconds into the drive)
    void Geodetic(double t, double *latRad, double *lonRad, double *h) const;
    void Ecef(double t, double out[3], double vel[3]) const;
    double Speed(double t) const;
    double HeadingDeg(double t) const;
    bool InTunnel(double t) const;
    // the 28-byte raw sample covering [t, t + 0.1)
    void Sample(double t, uint32_t tag, uint8_t out[28]);

private:
    struct Node {
        double lat, lon, h, psi, v;
    };
    void NodeAt(double s, Node *n) const; // s: seconds into the drive
    void VelNed(const Node &n, double out[3]) const;
    void EcefOf(const Node &n, double out[3]) const;
    void CenOf(const Node &n, double c[9]) const; // NED to ECEF, row-major
    void BodyToInertial(double s, double r[9]) const;

    double lat0_, lon0_, h0_, psi0_, tow0_, duration_;
    std::vector<Segment> seg_;
    std::vector<double> segStart_;
    std::vector<Node> table_; // every 0.01 s
    ImuConfig imu_;
    double b2s_[9]; // vehicle body (forward, right, down) to sensor
    std::mt19937 rng_;
};

} // namespace navsim

#endif
