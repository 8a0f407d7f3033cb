// Test GNSS simulator: a truth trajectory, Keplerian satellites, and the
// engine-interface records a plug-in would hand over each second
// (measurements with Earth rotation, receiver clock and seeded noise, the
// satellite states), with injectable faults.
#ifndef LOCATION_DRENGINE_TESTS_SIM_GNSS_SIM_H
#define LOCATION_DRENGINE_TESTS_SIM_GNSS_SIM_H

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "location/drengine/api/zdr_types.h"

namespace navsim {

struct Orbit {
    uint8_t id;
    double a, e, inc, raan, argp, m0; // m, -, rad, rad, rad, rad at toe
    double clockBias;                 // s
};

struct Config {
    double latDeg = 48.1, lonDeg = 11.6, height = 500.0;
    double velNorth = 5.0, velEast = 10.0;   // m/s, constant
    double clockBias0 = 2.0e-4;               // s
    double clockDrift = 3.0e-8;               // s/s
    double prNoise = 1.0;                     // m (1 sigma)
    double drNoise = 0.05;                    // m/s (1 sigma)
    int maxChannels = 12;                     // strongest satellites handed over
    bool multiGnss = false;                   // add Galileo and BeiDou orbits
    double elevMaskDeg = 10.0;                // satellites below are not tracked
    uint32_t seed = 12345;
    int16_t week = 2300;
    double tow0 = 345600.0;                   // true GPS time of epoch 0
};

struct Fault {
    enum Kind { kBias, kMsAmbiguity, kOutage } kind;
    uint8_t id;      // satellite (0 for an outage)
    double value;    // bias in m, or ms count
    int from, to;    // epochs [from, to)
};

class Simulator {
public:
    explicit Simulator(const Config &cfg);

    // True GPS time of epoch k.
    double TrueTime(int k) const { return cfg_.tow0 + k; }
    void TruthAt(double t, double ecef[3], double vel[3]) const;
    double ReceiverClock(double t) const { return cfg_.clockBias0 + cfg_.clockDrift * (t - cfg_.tow0); }

    // Satellite state in ECEF at GPS time t (Keplerian, Earth-fixed frame).
    void SatPosVel(const Orbit &o, double t, double pos[3], double vel[3]) const;
    bool SvState(uint8_t id, double tow, zdr_svState_t *out) const;

    // Records of epoch k; returns the number of measurements.
    uint32_t Epoch(int k, zdr_systemTime_t *time, zdr_gnssMsmt_t *meas);
    // Satellites handed over in the last epoch (channel order).
    const std::vector<uint8_t> &LastIds() const { return lastIds_; }
    double Elevation(uint8_t id, double t) const;

    void AddFault(const Fault &f) { faults_.push_back(f); }
    // Replaces the constant-velocity truth: ECEF position and velocity at a
    // true GPS time (velocity may be null).
    using TruthFn = std::function<void(double t, double ecef[3], double vel[3])>;
    void SetTruth(TruthFn fn) { truth_ = std::move(fn); }
    // Slant tropospheric delay (m) the simulator puts into a pseudorange:
    // Saastamoinen zenith delays of a standard atmosphere (50 % humidity)
    // with the Chao dry and wet mapping functions.
    static double SlantTropo(double latRad, double height, double elevRad);
    // Differential correction a reference station beside the receiver
    // would broadcast for satellite `id` in the last epoch: minus the
    // troposphere and any injected bias, without noise.  False when the
    // satellite was not in the last epoch.
    bool DgpsCorrection(uint8_t id, double *corr) const;
    const Config &config() const { return cfg_; }
    const std::vector<Orbit> &orbits() const { return orbits_; }

private:
    double GeometricRange(const Orbit &o, double tRx, const double rx[3]) const;
    const Orbit *Find(uint8_t id) const;

    Config cfg_;
    std::vector<Orbit> orbits_;
    std::vector<Fault> faults_;
    TruthFn truth_;
    std::vector<uint8_t> lastIds_;
    std::mt19937 rng_;
    double p0_[3], v_[3];
    int firstEpochSeen_[256];
    double dgpsCorr_[256];
    bool dgpsValid_[256];
};

} // namespace navsim

#endif
