// The engine end to end through its interface on a simulated drive: a car
// with an inertial sensor mounted askew, biased and scaled, an odometer
// reading high, parks, accelerates, turns and drives through a 60 s tunnel.
// The GNSS measurements come from the test simulator (its own troposphere
// and orbits), the inertial samples from the drive simulator (GeographicLib
// geodesy and normal gravity).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "location/drengine/a6dof/a6dof_calrec.h"
#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/api/zdr_api.h"
#include "location/drengine/tests/sim/drive_sim.h"
#include "location/drengine/tests/sim/gnss_sim.h"

namespace {

constexpr double kDrvTestPi = 3.14159265358979323846;

template <typename T> T At(const uint8_t *p, int off) {
    T v;
    std::memcpy(&v, p + off, sizeof(T));
    return v;
}

// the drive: park, accelerate, brake, turns, tunnel, park
std::vector<navsim::Segment> Drive(double tunnelSeconds) {
    std::vector<navsim::Segment> s;
    s.push_back({40, 0, 0});          // parked
    s.push_back({6, 2.0, 0});         // to 12 m/s
    s.push_back({12, 0, 0});
    s.push_back({4, -1.5, 0});        // to 6 m/s
    s.push_back({4, 1.5, 0});         // back to 12 m/s
    s.push_back({14, 0, 0});
    for (int turn = 0; turn < 6; ++turn) {
        s.push_back({9, 0, turn % 2 ? -10.0 : 10.0}); // 90 degree turns
        s.push_back({16, 0, 0});
    }
    s.push_back({2, 1.5, 0});         // to 15 m/s
    s.push_back({10, 0, 0});
    s.push_back({tunnelSeconds, 0, 0, true});
    s.push_back({30, 0, 0});
    s.push_back({5, -3.0, 0});        // stop
    s.push_back({20, 0, 0});          // parked
    return s;
}

struct Rig;
Rig *g_rig = nullptr;

struct Rig {
    navsim::Config gcfg;
    navsim::Simulator gnss;
    navsim::DriveSim drive;
    zdr_callbacks_t cb{};
    zdr_platfcallbacks_t pcb{};
    zdr_gnssMsmt_t meas[32]{};
    uint8_t nvm1[168]{};
    uint8_t nvm3[88]{};
    std::vector<uint8_t> msg3;
    uint8_t msg4[136]{}, msg5[64]{};
    int msg4Count = 0, msg5Count = 0;
    uint8_t fix[136]{};
    uint8_t dyn[28]{};
    int fixReports = 0, fix10Hz = 0;
    bool in10Hz = false;
    int k = 0; // next epoch

    static navsim::Config GnssConfig() {
        navsim::Config c;
        c.latDeg = 48.1;
        c.lonDeg = 11.6;
        c.height = 520.0;
        c.maxChannels = 10;
        c.seed = 4242;
        return c;
    }

    Rig(const std::vector<navsim::Segment> &segs, const navsim::ImuConfig &imu)
        : gcfg(GnssConfig()), gnss(gcfg), drive(48.1, 11.6, 520.0, 30.0, gcfg.tow0, segs, imu) {
        g_rig = this;
        gnss.SetTruth([this](double t, double e[3], double v[3]) { drive.Ecef(t, e, v); });
        cb = {GetSv, GetDgps, ReportFix, ReportNavInit, ReportSat, SendMsg, WriteNvm, ReadNvm, 1};
        pcb = {LogText, Rtc, Mark, OnInit, OnShutdown, Begin, End};
    }
    ~Rig() {
        zdr_shutdown();
        g_rig = nullptr;
    }
    // GNSS outages where the drive is in a tunnel
    void AddTunnels() {
        int from = -1;
        for (int e = 0; e <= static_cast<int>(drive.Duration()); ++e) {
            const bool in = drive.InTunnel(gcfg.tow0 + e);
            if (in && from < 0) from = e;
            if (!in && from >= 0) {
                gnss.AddFault({navsim::Fault::kOutage, 0, 0.0, from, e});
                from = -1;
            }
        }
    }
    int Init() { return zdr_init(&cb, &pcb); }
    double T(double s) const { return gcfg.tow0 + s; }
    uint32_t Tag(double s) const { return static_cast<uint32_t>(std::lround(1000.0 + 1000.0 * s)); }

    // the ten samples of the second before epoch k at 10 Hz, then epoch k
    // with the same samples as a 1 Hz block; `check` sees each 10 Hz fix
    template <typename F> void Second(F &&check, bool tenHz = true) {
        uint8_t block[312] = {};
        block[0] = 14;
        if (k > 0) {
            block[1] = 10;
            for (int j = 0; j < 10; ++j) {
                const double s = (k - 1) + 0.1 * j;
                uint8_t sample[28];
                drive.Sample(T(s), Tag(s + 0.1), sample);
                std::memcpy(block + 4 + 28 * j, sample, 28);
                if (!tenHz) continue;
                in10Hz = true;
                const int before = fixReports;
                zdr_do10HzNav(14, sample);
                in10Hz = false;
                if (fixReports != before) check(T(s + 0.1));
            }
        }
        // the block first: its last time tag is the second's sensor time
        if (k > 0) zdr_transfer1HzSensorData(block);
        zdr_systemTime_t t;
        const uint32_t n = gnss.Epoch(k, &t, meas);
        zdr_setSystemTime(&t);
        zdr_transferGnssMsmt(n, meas);
        zdr_do1HzNav();
        ++k;
    }
    void Second() {
        Second([](double) {});
    }

    static int32_t GetSv(uint8_t id, double tow, zdr_svState_t *out) { return g_rig->gnss.SvState(id, tow, out) ? 1 : 0; }
    static int32_t GetDgps(uint8_t, double, zdr_dgpsCorr_t *) { return 0; }
    static void ReportFix(const void *f, const void *companion) {
        ++g_rig->fixReports;
        std::memcpy(g_rig->fix, f, 136);
        if (g_rig->in10Hz) {
            ++g_rig->fix10Hz;
            std::memcpy(g_rig->dyn, companion, 28);
        }
    }
    static void ReportNavInit(const void *) {}
    static void ReportSat(const zdr_gnssSatData_t *) {}
    static void SendMsg(int32_t id, int32_t len, const void *data) {
        const uint8_t *d = static_cast<const uint8_t *>(data);
        if (id == 3) g_rig->msg3.assign(d, d + len);
        if (id == 4 && len == 136) {
            std::memcpy(g_rig->msg4, d, 136);
            ++g_rig->msg4Count;
        }
        if (id == 5 && len == 64) {
            std::memcpy(g_rig->msg5, d, 64);
            ++g_rig->msg5Count;
        }
    }
    static int32_t WriteNvm(int32_t id, int32_t len, const void *data) {
        if (id == 1 && len == 168) std::memcpy(g_rig->nvm1, data, 168);
        if (id == 3 && len == 88) std::memcpy(g_rig->nvm3, data, 88);
        return 1;
    }
    static void ReadNvm(int32_t id, int32_t len, void *buffer) {
        if (id == 1 && len == 168) std::memcpy(buffer, g_rig->nvm1, 168);
        if (id == 3 && len == 88) std::memcpy(buffer, g_rig->nvm3, 88);
    }
    static void LogText(const char *, uint16_t) {}
    static uint32_t Rtc() { return 0; }
    static void Mark(int32_t) {}
    static void OnInit(int32_t, int32_t) {}
    static void OnShutdown(int32_t) {}
    static void Begin(int32_t) {}
    static void End(int32_t) {}
};

// horizontal distance (m) of a fix record's latitude and longitude from the truth
double FixError(const Rig &r, const uint8_t *fix, double t) {
    double la, lo, h;
    r.drive.Geodetic(t, &la, &lo, &h);
    const double lat = At<int32_t>(fix, 60) * 1e-7 * kDrvTestPi / 180, lon = At<int32_t>(fix, 64) * 1e-7 * kDrvTestPi / 180;
    return std::hypot((lat - la) * 6366000.0, (lon - lo) * 6389000.0 * std::cos(la));
}

navsim::ImuConfig Sensor() {
    navsim::ImuConfig imu;
    imu.mountRollDeg = 3.0;
    imu.mountPitchDeg = -2.0;
    imu.mountYawDeg = 25.0;
    imu.gyroBiasDps[0] = 0.08;
    imu.gyroBiasDps[1] = -0.05;
    imu.gyroBiasDps[2] = 0.15;
    imu.accelBias[0] = 0.04;
    imu.accelBias[1] = -0.03;
    imu.accelBias[2] = 0.05;
    imu.gyroScale = 1.02;
    imu.odoScale = 1.04;
    return imu;
}

TEST(Drive, Explore) {
    Rig rig(Drive(60), Sensor());
    rig.AddTunnels();
    ASSERT_EQ(rig.Init(), 1);
    const int n = static_cast<int>(rig.drive.Duration());
    double worst = 0;
    for (int e = 0; e < n; ++e) {
        rig.Second([&](double t) { worst = std::max(worst, FixError(rig, rig.fix, t)); });
        const A6DOF_nav_filt_t &f = A6DOF_nav_filt;
        std::printf("%3d st %d val %d stat %d pr %d rp %.2f/%.0f yaw %.2f/%.0f osf %.4f/%.0f gsf %.4f/%.0f v %.2f tun %d err %.2f fix %u\n",
                    e, f.state, f.validity, f.stationary, f.prUsed, A6DOF_b2s_filt.euler[0] * 57.3, A6DOF_b2s_filt.rpWeight,
                    A6DOF_b2s_filt.euler[2] * 57.3, A6DOF_b2s_filt.yawWeight, A6DOF_osf_filt.scale, A6DOF_osf_filt.n,
                    A6DOF_gsf_filt.scale, A6DOF_gsf_filt.n, rig.drive.Speed(rig.T(e)), rig.drive.InTunnel(rig.T(e)) ? 1 : 0,
                    worst, A6DOF_gnss_fix.flags);
        worst = 0;
    }
}

} // namespace
