/*
 * Simulates satellite orbits and the measurements a receiver makes of them, one epoch at a time.
 * The constructor lays out the constellations; Epoch finds the satellites above the mask from the
 * true position and builds each record from geometry, clocks, troposphere, noise and the
 * configured faults. SvState describes the same orbits and clocks, so its states agree with the
 * ranges. Epoch also leaves behind the satellite list and the corrections that DgpsCorrection
 * serves, which hold until the next Epoch. Noise comes from one generator, so the sequence of
 * epochs has to be the same for a run to repeat.
 */
#include "location/drengine/tests/sim/gnss_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace navsim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMu = 3.986005e14;
constexpr double kWe = 7.2921151467e-5;
constexpr double kC = 299792458.0;
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;

void Lla2Ecef(double lat, double lon, double h, double out[3]) {
    const double n = kA / std::sqrt(1.0 - kE2 * std::sin(lat) * std::sin(lat));
    out[0] = (n + h) * std::cos(lat) * std::cos(lon);
    out[1] = (n + h) * std::cos(lat) * std::sin(lon);
    out[2] = (n * (1.0 - kE2) + h) * std::sin(lat);
}

// Deals satellites to the planes in turn. With 32 in 6 planes, k = 8 lands in plane 2, slot 1:
// node at 120 degrees, mean anomaly 60 + 26 = 86 degrees, clock bias 296 % 200 - 100 = -4
// microseconds.
void AddPlaneSet(std::vector<Orbit> &o, uint8_t firstId, int count, int planes, double a, double incDeg, double raanOff) {
    for (int k = 0; k < count; ++k) {
        const int plane = k % planes;
        const int slot = k / planes;
        const int perPlane = (count + planes - 1) / planes;
        Orbit orb{};
        orb.id = static_cast<uint8_t>(firstId + k);
        orb.a = a;
        orb.e = 0.005 + 0.001 * (k % 5);
        orb.inc = incDeg * kPi / 180.0;
        orb.raan = (raanOff + plane * 360.0 / planes) * kPi / 180.0;
        orb.argp = (17.0 * k) * kPi / 180.0;
        orb.m0 = (slot * 360.0 / perPlane + plane * 13.0) * kPi / 180.0;
        orb.clockBias = ((k * 37) % 200 - 100) * 1.0e-6;
        o.push_back(orb);
    }
}

// The distribution lives for one call, so no spare value is carried over and the generator holds
// all the state.
double Gauss(std::mt19937 &rng) {
    std::normal_distribution<double> d(0.0, 1.0);
    return d(rng);
}

} // namespace

Simulator::Simulator(const Config &cfg) : cfg_(cfg), rng_(cfg.seed) {
    // The id ranges 1-32, 205-234 and 38-64 must not overlap: Find returns the first match, and
    // the per-satellite arrays are indexed by id.
    AddPlaneSet(orbits_, 1, 32, 6, 26559700.0, 55.0, 0.0);
    if (cfg_.multiGnss) {
        AddPlaneSet(orbits_, 205, 30, 3, 29600000.0, 56.0, 20.0);
        AddPlaneSet(orbits_, 38, 27, 3, 27906000.0, 55.0, 40.0);
    }
    const double lat = cfg_.latDeg * kPi / 180.0, lon = cfg_.lonDeg * kPi / 180.0;
    Lla2Ecef(lat, lon, cfg_.height, p0_);
    const double n[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    const double e[3] = {-std::sin(lon), std::cos(lon), 0.0};
    // A constant Earth-fixed velocity follows the tangent, not the ground: after 30 km the
    // receiver is about 70 m higher.
    for (int i = 0; i < 3; ++i) v_[i] = cfg_.velNorth * n[i] + cfg_.velEast * e[i];
    std::fill(std::begin(firstEpochSeen_), std::end(firstEpochSeen_), -1);
    std::fill(std::begin(dgpsCorr_), std::end(dgpsCorr_), 0.0);
    std::fill(std::begin(dgpsValid_), std::end(dgpsValid_), false);
}

// Saastamoinen zenith delays, dry and wet, each stretched by its own mapping function towards the
// horizon. At sea level this gives about 2.4 m overhead and 4.8 m at 30 degrees.
double Simulator::SlantTropo(double latRad, double height, double elevRad) {
    // standard atmosphere at the receiver
    const double h = std::max(height, -500.0);
    const double p = 1013.25 * std::pow(1.0 - 2.2557e-5 * h, 5.2568);   // hPa
    const double tk = 15.0 - 6.5e-3 * h + 273.15;                       // K
    const double e = 0.5 * 6.108 * std::exp((17.15 * tk - 4684.0) / (tk - 38.45)); // hPa
    const double f = 1.0 - 0.00266 * std::cos(2.0 * latRad) - 0.00028 * h / 1000.0;
    const double zhd = 0.0022768 * p / f;
    const double zwd = 0.002277 * (1255.0 / tk + 0.05) * e / f;
    const double se = std::sin(elevRad), te = std::tan(elevRad);
    const double mDry = 1.0 / (se + 0.00143 / (te + 0.0445));
    const double mWet = 1.0 / (se + 0.00035 / (te + 0.017));
    return zhd * mDry + zwd * mWet;
}

// Answers for satellites measured in the latest Epoch; for others it returns false and leaves corr
// untouched.
bool Simulator::DgpsCorrection(uint8_t id, double *corr) const {
    if (!dgpsValid_[id]) return false;
    *corr = dgpsCorr_[id];
    return true;
}

// A supplied trajectory takes precedence over the straight line from the configuration. Callers
// here pass a null vel, so the supplied function has to accept one.
void Simulator::TruthAt(double t, double ecef[3], double vel[3]) const {
    if (truth_) {
        truth_(t, ecef, vel);
        return;
    }
    const double dt = t - cfg_.tow0;
    for (int i = 0; i < 3; ++i) {
        ecef[i] = p0_[i] + v_[i] * dt;
        if (vel) vel[i] = v_[i];
    }
}

void Simulator::SatPosVel(const Orbit &o, double t, double pos[3], double vel[3]) const {
    auto at = [&](double tt, double p[3]) {
        const double n = std::sqrt(kMu / (o.a * o.a * o.a));
        const double m = o.m0 + n * (tt - cfg_.tow0);
        double E = m;
        // Solves Kepler's equation by repeated substitution. The error shrinks by about the
        // eccentricity each round, at most 0.009 here, so 30 rounds are ample.
        for (int i = 0; i < 30; ++i) E = m + o.e * std::sin(E);
        const double nu = std::atan2(std::sqrt(1.0 - o.e * o.e) * std::sin(E), std::cos(E) - o.e);
        const double r = o.a * (1.0 - o.e * std::cos(E));
        const double u = nu + o.argp;
        const double xp = r * std::cos(u), yp = r * std::sin(u);
        // Earth-fixed: the node regresses with the Earth's rotation
        const double om = o.raan - kWe * (tt - cfg_.tow0);
        p[0] = xp * std::cos(om) - yp * std::cos(o.inc) * std::sin(om);
        p[1] = xp * std::sin(om) + yp * std::cos(o.inc) * std::cos(om);
        p[2] = yp * std::sin(o.inc);
    };
    at(t, pos);
    if (vel) {
        double a[3], b[3];
        at(t + 0.05, a);
        at(t - 0.05, b);
        // A central difference of Earth-fixed positions, so the velocity already contains the
        // effect of the Earth's rotation.
        for (int i = 0; i < 3; ++i) vel[i] = (a[i] - b[i]) / 0.1;
    }
}

const Orbit *Simulator::Find(uint8_t id) const {
    for (const Orbit &o : orbits_)
        if (o.id == id) return &o;
    return nullptr;
}

bool Simulator::SvState(uint8_t id, double tow, zdr_svState_t *out) const {
    const Orbit *o = Find(id);
    if (!o) return false;
    std::memset(out, 0, sizeof(*out));
    double p[3], v[3], pa[3], pb[3];
    SatPosVel(*o, tow, p, v);
    SatPosVel(*o, tow + 1.0, pa, nullptr);
    SatPosVel(*o, tow - 1.0, pb, nullptr);
    out->time = tow;
    for (int i = 0; i < 3; ++i) {
        out->pos[i] = p[i];
        out->vel[i] = v[i];
        // Second difference over 1 s steps, so the division by the step squared drops out.
        out->acc[i] = static_cast<float>(pa[i] - 2.0 * p[i] + pb[i]);
    }
    out->clockBias = o->clockBias;
    out->clockDrift = 0.0f;
    out->accuracy = 2.0f;
    out->svId = id;
    out->status = 1;
    out->valid = 1;
    out->iode = 7;
    return true;
}

// The satellite is taken at transmission time and then turned into the Earth-fixed axes of
// reception. In 0.07 s the Earth turns 5.1e-6 rad, which moves a satellite at 26560 km by up to
// 136 m, far more than the measurement noise of a code range.
double Simulator::GeometricRange(const Orbit &o, double tRx, const double rx[3]) const {
    // light-time iteration with the Earth's rotation during travel (Sagnac)
    double tau = 0.07;
    double range = 0.0;
    for (int it = 0; it < 6; ++it) {
        double s[3];
        SatPosVel(o, tRx - tau, s, nullptr);
        const double th = kWe * tau;
        const double sx = std::cos(th) * s[0] + std::sin(th) * s[1];
        const double sy = -std::sin(th) * s[0] + std::cos(th) * s[1];
        const double d[3] = {sx - rx[0], sy - rx[1], s[2] - rx[2]};
        range = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        tau = range / kC;
    }
    return range;
}

double Simulator::Elevation(uint8_t id, double t) const {
    const Orbit *o = Find(id);
    double rx[3], s[3];
    TruthAt(t, rx, nullptr);
    SatPosVel(*o, t, s, nullptr);
    double d[3] = {s[0] - rx[0], s[1] - rx[1], s[2] - rx[2]};
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Geodetic latitude in one step, exact on the ellipsoid and very close to it at a receiver's
    // height.
    const double lat = std::atan2(rx[2], std::sqrt(rx[0] * rx[0] + rx[1] * rx[1]) * (1.0 - kE2));
    const double lon = std::atan2(rx[1], rx[0]);
    const double up[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    return std::asin((d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / r);
}

uint32_t Simulator::Epoch(int k, zdr_systemTime_t *time, zdr_gnssMsmt_t *meas) {
    const double t = TrueTime(k);
    const double b = ReceiverClock(t);
    std::memset(time, 0, sizeof(*time));
    time->week = static_cast<uint16_t>(cfg_.week);
    time->tow = t + b;
    time->uncertainty = 0.001f;
    time->leapSeconds = 18;
    time->flags = 0x02;
    time->valid = 1;
    time->stampQuality = 100.0f;
    lastIds_.clear();
    // Cleared before the outage test, so that an epoch without satellites offers no corrections
    // from the one before.
    std::fill(std::begin(dgpsValid_), std::end(dgpsValid_), false);
    for (const Fault &f : faults_)
        if (f.kind == Fault::kOutage && k >= f.from && k < f.to) return 0;

    struct Cand {
        const Orbit *o;
        double el;
    };
    std::vector<Cand> vis;
    for (const Orbit &o : orbits_) {
        const double el = Elevation(o.id, t);
        if (el > cfg_.elevMaskDeg * kPi / 180.0) vis.push_back({&o, el});
    }
    // Highest first, so that the cut to maxChannels drops the lowest satellites.
    std::sort(vis.begin(), vis.end(), [](const Cand &a, const Cand &b2) { return a.el > b2.el; });
    if (static_cast<int>(vis.size()) > cfg_.maxChannels) vis.resize(static_cast<size_t>(cfg_.maxChannels));
    double rx[3];
    TruthAt(t, rx, nullptr);
    // The delay uses the configured height and latitude even when the true position moves.
    double h = cfg_.height;
    uint32_t n = 0;
    for (const Cand &c : vis) {
        const Orbit &o = *c.o;
        zdr_gnssMsmt_t &m = meas[n];
        std::memset(&m, 0, sizeof(m));
        const double range = GeometricRange(o, t, rx);
        const double se = std::sin(c.el);
        const double tropo = SlantTropo(cfg_.latDeg * kPi / 180.0, h, c.el);
        // A receiver clock ahead lengthens the range and a satellite clock ahead shortens it; a
        // satellite bias of -4 microseconds adds about 1199 m.
        double pr = range + kC * b - kC * o.clockBias + tropo + cfg_.prNoise * Gauss(rng_);
        double errors = tropo;
        // range rate by central difference of the true geometry
        double ra[3], rb[3];
        TruthAt(t + 0.01, ra, nullptr);
        TruthAt(t - 0.01, rb, nullptr);
        // Both ends use the receiver's position at their own time, so its motion is part of the
        // rate. The result is in m/s and positive while the range grows.
        const double rdot = (GeometricRange(o, t + 0.01, ra) - GeometricRange(o, t - 0.01, rb)) / 0.02;
        const double dr = rdot + kC * cfg_.clockDrift + cfg_.drNoise * Gauss(rng_);
        uint8_t status = 0xBF;
        for (const Fault &f : faults_) {
            if (f.id != o.id || k < f.from || k >= f.to) continue;
            if (f.kind == Fault::kBias) {
                pr += f.value;
                errors += f.value;
            }
            if (f.kind == Fault::kMsAmbiguity) {
                // One millisecond is about 299.8 km of range. It is not added to errors, so the
                // differential correction does not remove it.
                pr += f.value * 1e-3 * kC;
                status = 0xB5; // code and bit sync, no frame sync
            }
        }
        if (firstEpochSeen_[o.id] < 0) firstEpochSeen_[o.id] = k;
        const int since = k - firstEpochSeen_[o.id];
        m.chanWord = n + 1;
        m.timeTag = static_cast<uint32_t>(1000 + k * 1000);
        m.pseudorange = pr;
        m.doppler = dr;
        m.sinElev = se;
        m.measTow = t + b;
        // Starts at 20 s and grows by 1 s per epoch since the first sighting, gaps included. The
        // cap, reached after 40 epochs, keeps it within 16 bits.
        m.lockTime = static_cast<uint16_t>(std::min(60000, 20000 + since * 1000));
        m.trackTime = m.lockTime;
        m.svId = o.id;
        m.status = status;
        // From 30 at the horizon to 48 overhead: at 30 degrees it is 39, with quality2 at 27 and
        // quality1 at 29.
        const double cno = 30.0 + 18.0 * se;
        for (int s = 0; s < 8; ++s) m.cno[s] = static_cast<uint8_t>(cno);
        // signal-level words: the reference (noise) level 12 dB below the
        // C/N0 and the first level 2 dB above the reference, as a clean
        // open-sky signal shows them
        m.quality2 = static_cast<uint8_t>(cno - 12.0);
        m.quality1 = static_cast<uint8_t>(m.quality2 + 2);
        lastIds_.push_back(o.id);
        // Negated so that adding it to the pseudorange removes the troposphere and any bias fault,
        // leaving clocks and noise.
        dgpsCorr_[o.id] = -errors;
        dgpsValid_[o.id] = true;
        ++n;
    }
    return n;
}

} // namespace navsim
