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
#include "location/drengine/a6dof/a6dof_math.h"
#include "location/drengine/api/zdr_api.h"
#include "location/drengine/tests/sim/drive_sim.h"
#include "location/drengine/tests/sim/gnss_sim.h"
#include "location/drengine/tests/sim/plugin_common.h"

namespace {

constexpr double kDrvTestPi = 3.14159265358979323846;

using navtest::Field;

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
        pcb = navtest::QuietPlatform();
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
                zdr_do10HzNav(14, reinterpret_cast<const zdr_sample10Hz_t *>(sample));
                in10Hz = false;
                if (fixReports != before) check(T(s + 0.1));
            }
        }
        // the block first: its last time tag is the second's sensor time
        if (k > 0) zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(block));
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
    static void ReportFix(const zdr_gnssNavData_t *f, const void *companion) {
        ++g_rig->fixReports;
        std::memcpy(g_rig->fix, f, 136);
        if (g_rig->in10Hz) {
            ++g_rig->fix10Hz;
            std::memcpy(g_rig->dyn, companion, 28);
        }
    }
    uint8_t navInit[152]{};
    static void ReportNavInit(const zdr_navInitData_t *init) { std::memcpy(g_rig->navInit, init, 152); }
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
};

double Rd64(const uint8_t *p) {
    double v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// horizontal distance (m) of a fix record's latitude and longitude from the truth
double FixError(const Rig &r, const uint8_t *fix, double t) {
    double la, lo, h;
    r.drive.Geodetic(t, &la, &lo, &h);
    const double lat = Field<int32_t>(fix, 60) * 1e-7 * kDrvTestPi / 180;
    const double lon = Field<int32_t>(fix, 64) * 1e-7 * kDrvTestPi / 180;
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

// What a run of the drive records.
struct RunStats {
    double worstOpenSky = 0.0;   // m, 10 Hz fixes while navigating with GNSS
    double worstTunnel = 0.0;    // m, 10 Hz fixes in the tunnel
    double worstAfterTunnel = 0.0; // m, the 15 s after it
    double worstSettled = 0.0;   // m, 3 to 15 s after it (GNSS back for 3 s)
    double lastTunnel = -1e9;
    double tunnelMetres = 0.0;   // distance driven in the tunnel
    int firstNavigating = -1;    // epoch the fusion engine reached the navigating state
    int tenHzWhileNavigating = 0;
    int secondsNavigating = 0;
    double worstSpeed = 0.0;     // cm/s, 10 Hz speed over ground against the truth, with GNSS
    double worstSpeedTunnel = 0.0;
    double worstCourse = 0.0;    // degrees, 10 Hz course above 5 m/s
    double worstTime = 0.0;      // ms, 10 Hz time of week against the sample time
    double worstYawRate = 0.0;   // deg/s, body dynamics against the truth
    double worstMsg5Odo = 0.0;   // m/s, message 5 odometer speed against the truth
};

void RunDrive(Rig &rig, int seconds, RunStats *st) {
    for (int e = 0; e < seconds; ++e) {
        const int tenHzBefore = rig.fix10Hz;
        rig.Second([&](double t) {
            if (A6DOF_nav_filt.state != A6DOF_NF_STATE_NAVIGATING) return;
            const double err = FixError(rig, rig.fix, t);
            if (rig.drive.InTunnel(t - 0.05)) {
                st->worstTunnel = std::max(st->worstTunnel, err);
                st->lastTunnel = t;
                // the fusion overlay: a valid fix, dead reckoning without
                // satellites, sensors in use
                if (rig.drive.InTunnel(t - 2.0)) {
                    EXPECT_EQ(Field<uint32_t>(rig.fix, 0), 0u);
                    EXPECT_EQ(Field<uint32_t>(rig.fix, 4) & 0x7u, 7u);
                    EXPECT_EQ(Field<uint32_t>(rig.fix, 4) & 0x6000u, 0x6000u);
                    EXPECT_EQ(rig.fix[128] & 0xD8, 0x58);
                }
            } else if (rig.k > st->firstNavigating + 5 && t > st->lastTunnel + 15.0) {
                st->worstOpenSky = std::max(st->worstOpenSky, err);
            } else if (t <= st->lastTunnel + 15.0) {
                st->worstAfterTunnel = std::max(st->worstAfterTunnel, err);
                if (t > st->lastTunnel + 3.0) st->worstSettled = std::max(st->worstSettled, err);
            }
            const double v = rig.drive.Speed(t);
            const double dv = std::fabs(Field<uint16_t>(rig.fix, 76) - v * 100.0);
            if (rig.drive.InTunnel(t - 0.05)) st->worstSpeedTunnel = std::max(st->worstSpeedTunnel, dv);
            else st->worstSpeed = std::max(st->worstSpeed, dv);
            if (v > 5.0 && (A6DOF_gsf_filt.status & 0x2000)) {
                const double c = Field<uint16_t>(rig.fix, 78) * 0.01;
                st->worstCourse =
                    std::max(st->worstCourse, std::fabs(std::remainder(c - rig.drive.HeadingDeg(t), 360.0)));
            }
            // receiver time of the sample's end (the receiver clock runs
            // 0.2 ms ahead plus its drift)
            const double rx = t + rig.gnss.ReceiverClock(t);
            st->worstTime = std::max(st->worstTime, std::fabs(Field<uint32_t>(rig.fix, 12) - rx * 1000.0));
            EXPECT_EQ(Field<uint16_t>(rig.fix, 8), 2300);
            EXPECT_EQ(Field<uint32_t>(rig.dyn, 24), 31u);
            // yaw rate of the vehicle from the body dynamics, away from the
            // turns' starts and ends
            const double r0 = rig.drive.HeadingDeg(t - 0.3), r1 = rig.drive.HeadingDeg(t + 0.2);
            const double trueRate = std::remainder(r1 - r0, 360.0) / 0.5;
            const double rate = Field<float>(rig.dyn, 16) * 180 / kDrvTestPi;
            if (std::fabs(std::remainder(rig.drive.HeadingDeg(t - 0.6) - r0, 360.0)) / 0.3 - std::fabs(trueRate) < 0.1 &&
                std::fabs(std::remainder(r1 - rig.drive.HeadingDeg(t + 0.6), 360.0)) / 0.4 - std::fabs(trueRate) < 0.1)
                st->worstYawRate = std::max(st->worstYawRate, std::fabs(rate - trueRate));
        });
        if (A6DOF_nav_filt.state == A6DOF_NF_STATE_NAVIGATING) {
            if (st->firstNavigating < 0) st->firstNavigating = rig.k - 1;
            ++st->secondsNavigating;
            st->tenHzWhileNavigating += rig.fix10Hz - tenHzBefore;
        }
        const double t = rig.T(rig.k - 1);
        if (rig.drive.InTunnel(t)) st->tunnelMetres += rig.drive.Speed(t);
        if (rig.msg5Count && (Field<uint16_t>(rig.msg5, 8) & 0x08) && rig.drive.Speed(t) > 1.0 &&
            (Field<uint32_t>(rig.msg5, 44) & 0x2000) &&
            std::fabs(rig.drive.Speed(t) - rig.drive.Speed(t - 1.0)) < 1e-9)
            st->worstMsg5Odo = std::max(st->worstMsg5Odo, std::fabs(Field<float>(rig.msg5, 32) - rig.drive.Speed(t)));
    }
}

TEST(Drive, ParkAccelerateTurnsAndTunnelThenRestartFromTheStoredCalibration) {
    const navsim::ImuConfig imu = Sensor();
    Rig rig(Drive(60), imu);
    rig.AddTunnels();
    ASSERT_EQ(rig.Init(), 1);
    // message 3 at start: the (empty) calibration record and the time
    ASSERT_EQ(rig.msg3.size(), 176u);
    for (int i = 0; i < 168; ++i) EXPECT_EQ(rig.msg3[static_cast<size_t>(i)], 0) << i;
    RunStats st;
    const int seconds = static_cast<int>(rig.drive.Duration());
    RunDrive(rig, seconds, &st);
    std::printf("drive: navigating from %d s, open-sky worst %.2f m, tunnel worst %.2f m over %.0f m, "
                "speed %.1f cm/s (tunnel %.1f), course %.2f deg, time %.2f ms, yaw rate %.3f deg/s\n",
                st.firstNavigating, st.worstOpenSky, st.worstTunnel, st.tunnelMetres, st.worstSpeed, st.worstSpeedTunnel, st.worstCourse,
                st.worstTime, st.worstYawRate);
    RecordProperty("tunnel_drift_m", std::to_string(st.worstTunnel));
    // the state machine reached navigation after the first odometer-scale
    // evaluation (100 m of straight driving) and stayed there
    ASSERT_GT(st.firstNavigating, 40);
    EXPECT_LT(st.firstNavigating, 80);
    EXPECT_EQ(st.secondsNavigating, seconds - st.firstNavigating);
    // from then on the 1 Hz call reports nothing and every 10 Hz call a fix
    EXPECT_GE(st.tenHzWhileNavigating, 10 * (st.secondsNavigating - 2));
    // 10 Hz fixes with GNSS: within 3 m (the GNSS noise is 1 m per range,
    // the fixes are 0.1-1 s after the filter's epoch)
    EXPECT_LT(st.worstOpenSky, 3.0);
    // The tunnel: 60 s at 15 m/s (900 m) without GNSS.  The odometer scale is
    // learnt to 0.1 % (under 1 m along the track); the heading at the entry
    // is known to about 0.1 degree and the gyro bias to about 0.01 deg/s, so
    // the heading error grows to some 0.7 degree and the cross-track error
    // to 0.4 degree times 900 m, about 6 m.  Bound: 10 m.
    EXPECT_NEAR(st.tunnelMetres, 900.0, 1.0);
    EXPECT_LT(st.worstTunnel, 10.0);
    EXPECT_LT(st.worstSettled, 3.0);
    // speed over ground: the odometer update holds it to its 1 (m/s)^2
    // variance once a second; with GNSS it is within 0.3 m/s
    EXPECT_LT(st.worstSpeed, 30.0);
    EXPECT_LT(st.worstSpeedTunnel, 60.0);
    // course: the vehicle heading (turns at 10 deg/s: 0.1 s is 1 degree)
    EXPECT_LT(st.worstCourse, 2.0);
    EXPECT_LT(st.worstTime, 1.0);
    EXPECT_LT(st.worstYawRate, 0.5);
    EXPECT_LT(st.worstMsg5Odo, 0.05);

    // message 4: navigating, the mounting within 1 degree, the gyro scale
    // factor learnt from the turns, at rest now
    EXPECT_EQ(rig.msg4[8], A6DOF_NF_STATE_NAVIGATING);
    EXPECT_NEAR(Field<float>(rig.msg4, 28), imu.mountRollDeg, 1.0);
    EXPECT_NEAR(Field<float>(rig.msg4, 32), imu.mountPitchDeg, 1.0);
    EXPECT_NEAR(Field<float>(rig.msg4, 16), imu.mountYawDeg, 1.0);
    EXPECT_NEAR(Field<float>(rig.msg4, 76), 1.0 / imu.gyroScale, 0.005);
    EXPECT_EQ(Field<uint32_t>(rig.msg4, 48) & 0x2000, 0x2000u) << "five or more turns";
    EXPECT_EQ(static_cast<int8_t>(rig.msg4[13]), 1) << "stationary";
    EXPECT_EQ(static_cast<int8_t>(rig.msg4[12]), 3) << "z axis already down";
    // quality figure from the weights of messages 4 and 5
    const double q = 5 + 5 * rig.msg5[48] / 50.0 + 5 * rig.msg4[52] / 50.0 + 30 * rig.msg4[24] / 50.0 +
                     std::min(2.0 * rig.msg4[40], 50.0);
    EXPECT_EQ(rig.msg4[9], static_cast<uint8_t>(std::min(q, 99.0))) << "quality figure";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Field<float>(rig.msg4, 64 + 4 * i), imu.gyroBiasDps[i] / imu.gyroScale, 0.03) << i;
    // message 5: the odometer scale factor learnt against GNSS
    EXPECT_NEAR(Field<float>(rig.msg5, 40), 1.0 / imu.odoScale, 0.002);
    EXPECT_EQ(Field<uint32_t>(rig.msg5, 44) & 0x2000, 0x2000u);
    EXPECT_EQ(rig.msg4Count, rig.k);
    EXPECT_EQ(rig.msg5Count, rig.k);

    // shutdown at rest: the stored record may resume navigation
    uint8_t inMemory[168];
    A6DOF_GetNvmData(inMemory);
    ASSERT_EQ(zdr_shutdown(), 1);
    A6DOF_CalRecord_t c{};
    A6DOF_CalRecord_Unpack(rig.nvm1, &c);
    EXPECT_EQ(std::memcmp(inMemory, rig.nvm1, 168), 0);
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.resume, 1);
    EXPECT_NEAR(c.align[2] * 180 / kDrvTestPi, imu.mountYawDeg, 1.0);
    EXPECT_NEAR(c.odoScale, 1.0 / imu.odoScale, 0.002);
    EXPECT_EQ(rig.nvm3[34], 18);

    // restart: message 3 carries the record; navigation resumes in the
    // first second from the stored calibration, with the sky blocked
    rig.nvm1[15] = 0x77; // a byte that holds no field
    const double parked = rig.T(rig.k);
    rig.gnss.AddFault({navsim::Fault::kOutage, 0, 0.0, rig.k, rig.k + 1000});
    ASSERT_EQ(rig.Init(), 1);
    ASSERT_EQ(rig.msg3.size(), 176u);
    for (int i = 0; i < 168; ++i) {
        if (i != 15) {
            EXPECT_EQ(rig.msg3[static_cast<size_t>(i)], inMemory[i]) << i;
        }
    }
    EXPECT_EQ(rig.msg3[15], 0) << "byte 15 is not copied";
    EXPECT_NEAR(Rd64(rig.msg3.data() + 168), rig.T(rig.k - 1), 2.0) << "time of week from the stored record";
    A6DOF_CalRecord_Unpack(rig.nvm1, &c);
    EXPECT_EQ(c.resume, 0) << "the stored copy loses the resume flag at start";
    // record 3: the library starts from the stored position (navigation
    // init record, position source 2)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Rd64(rig.navInit + 48 + 8 * i), Rd64(rig.nvm3 + 8 * i), 1.0) << i;
    EXPECT_EQ(rig.navInit[72], 2);
    EXPECT_EQ(Field<uint16_t>(rig.navInit, 88), Field<uint16_t>(rig.nvm3, 32));
    RunStats after;
    after.firstNavigating = 0;
    rig.Second();
    EXPECT_EQ(rig.msg4[8], A6DOF_NF_STATE_NAVIGATING);
    EXPECT_NEAR(Field<float>(rig.msg4, 16), imu.mountYawDeg, 1.0);
    EXPECT_EQ(A6DOF_GetNavValid(), 3);
    RunDrive(rig, 15, &after);
    EXPECT_EQ(after.secondsNavigating, 15);
    EXPECT_GE(after.tenHzWhileNavigating, 140);
    EXPECT_LT(FixError(rig, rig.fix, parked), 3.0) << "parked where it stopped";
}

TEST(Drive, NavigatesWithoutOdometer) {
    navsim::ImuConfig imu = Sensor();
    imu.odometer = false;
    Rig rig(Drive(60), imu);
    rig.AddTunnels();
    ASSERT_EQ(rig.Init(), 1);
    RunStats st;
    const int seconds = static_cast<int>(rig.drive.Duration()) - 30; // still cruising
    RunDrive(rig, seconds, &st);
    std::printf("drive without odometer: navigating from %d s, open-sky worst %.2f m, tunnel worst %.2f m, "
                "after it %.2f m\n",
                st.firstNavigating, st.worstOpenSky, st.worstTunnel, st.worstAfterTunnel);
    RecordProperty("tunnel_drift_no_odometer_m", std::to_string(st.worstTunnel));
    ASSERT_GT(st.firstNavigating, 40);
    EXPECT_LT(st.firstNavigating, 70);
    EXPECT_LT(st.worstOpenSky, 3.0);
    // Without the odometer nothing observes the speed along the track in the
    // tunnel.  The filter's tilt process noise (0.1 deg per root second)
    // makes it read the vehicle-frame vertical velocity error (0.1-0.5 m/s
    // from the loosely aided vertical channel) as pitch, and a pitch error
    // of 1-2 degrees leaks 0.2-0.3 m/s2 of gravity into the speed: over 60 s
    // at 15 m/s this reaches 150-250 m (with the odometer: 2 m).  Bound:
    // a third of the 900 m driven.
    EXPECT_LT(st.worstTunnel, 300.0);
    // GNSS back: the first fixes still carry the tunnel's error, never more;
    // three seconds of pseudoranges pull the fix back within the noise
    EXPECT_LE(st.worstAfterTunnel, st.worstTunnel + 1.0);
    EXPECT_LT(st.worstSettled, 3.0);
    EXPECT_NEAR(Field<float>(rig.msg4, 16), imu.mountYawDeg, 1.0);
    EXPECT_EQ(rig.msg5[32 + 0] | rig.msg5[33] | rig.msg5[34] | rig.msg5[35], 0) << "no odometer speed";
    // shutdown while driving: no resume
    ASSERT_EQ(zdr_shutdown(), 1);
    A6DOF_CalRecord_t c{};
    A6DOF_CalRecord_Unpack(rig.nvm1, &c);
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.resume, 0);
}

// A straight start: park, accelerate, cruise, then the tunnel, without a turn.
std::vector<navsim::Segment> StraightDrive() {
    std::vector<navsim::Segment> s;
    s.push_back({40, 0, 0});          // parked
    s.push_back({6, 2.0, 0});         // to 12 m/s
    s.push_back({60, 0, 0});
    s.push_back({60, 0, 0, true});    // 720 m in the tunnel
    s.push_back({30, 0, 0});
    s.push_back({4, -3.0, 0});        // stop
    s.push_back({20, 0, 0});          // parked
    return s;
}

// A sensor with little noise and no vibration: driving steadily it looks as
// still as a parked car.
navsim::ImuConfig QuietSensor() {
    navsim::ImuConfig imu = Sensor();
    imu.gyroNoiseDps = 0.005;
    imu.accelNoise = 0.003;
    imu.vibGyroDps = 0.0;
    imu.vibAccel = 0.0;
    return imu;
}

TEST(Drive, QuietSensorWithoutOdometerKeepsMovingWithTheVehicle) {
    // Without an odometer the spreads of a quiet sensor call a steadily
    // driving car parked; the GNSS speed of the last second vetoes the
    // standstill hold, so the fused position keeps up with the vehicle and
    // the filter stays in navigation.
    navsim::ImuConfig imu = QuietSensor();
    imu.odometer = false;
    Rig rig(Drive(60), imu);
    rig.AddTunnels();
    ASSERT_EQ(rig.Init(), 1);
    RunStats st;
    const int seconds = static_cast<int>(rig.drive.Duration()) - 30;
    RunDrive(rig, seconds, &st);
    std::printf("quiet sensor without odometer: navigating from %d s for %d s, open-sky worst %.2f m, tunnel worst "
                "%.2f m, after it %.2f m (settled %.2f m)\n",
                st.firstNavigating, st.secondsNavigating, st.worstOpenSky, st.worstTunnel, st.worstAfterTunnel,
                st.worstSettled);
    ASSERT_GT(st.firstNavigating, 40);
    EXPECT_LT(st.firstNavigating, 80);
    EXPECT_EQ(st.secondsNavigating, seconds - st.firstNavigating) << "no restart of the alignment";
    // with GNSS the fused fix follows the vehicle (a hold at 12-15 m/s
    // would put it 12 m behind in the first second)
    EXPECT_LT(st.worstOpenSky, 3.0);
    // In the tunnel there is no GNSS speed: the mechanisation's own speed
    // keeps the standstill off, and the tunnel is crossed on the sensor
    // alone.  The quiet sensor's small noise keeps the pitch error, and
    // with it the gravity leaking into the speed, a few times below the
    // noisy sensor's (200 m): some 30 m over 900 m.  A hold would lose
    // all 900 m.  Bound: 60 m.
    EXPECT_LT(st.worstTunnel, 60.0);
    EXPECT_LE(st.worstAfterTunnel, st.worstTunnel + 1.0);
    EXPECT_LT(st.worstSettled, 3.0);
}

TEST(Drive, StraightIntoTheTunnelWithAndWithoutOdometer) {
    // Straight from the start: the alignment's heading and roll/pitch status
    // words need turns before the odometer speed and the vehicle
    // constraints enter the filter, so the tunnel is crossed on the inertial
    // sensor and the pseudorange-free filter alone, odometer or not.
    for (const bool odometer : {true, false}) {
        SCOPED_TRACE(odometer ? "odometer" : "no odometer");
        navsim::ImuConfig imu = Sensor();
        imu.odometer = odometer;
        Rig rig(StraightDrive(), imu);
        rig.AddTunnels();
        ASSERT_EQ(rig.Init(), 1);
        RunStats st;
        const int seconds = static_cast<int>(rig.drive.Duration());
        RunDrive(rig, seconds, &st);
        std::printf("straight drive (%s): navigating from %d s, open-sky worst %.2f m, tunnel worst %.2f m over %.0f "
                    "m, after it %.2f m (settled %.2f m)\n",
                    odometer ? "odometer" : "no odometer", st.firstNavigating, st.worstOpenSky, st.worstTunnel,
                    st.tunnelMetres, st.worstAfterTunnel, st.worstSettled);
        ASSERT_GT(st.firstNavigating, 40);
        EXPECT_LT(st.firstNavigating, 100);
        EXPECT_EQ(st.secondsNavigating, seconds - st.firstNavigating);
        EXPECT_LT(st.worstOpenSky, 3.0);
        EXPECT_NEAR(st.tunnelMetres, 720.0, 1.0);
        // Without turns the alignment never collects the three updates its
        // status words need, so neither the odometer speed nor the vehicle
        // constraints ever enter the filter: the 60 s are dead reckoning on
        // the inertial sensor alone, as without odometer after the turns.
        // The pitch error then leaks gravity into the speed: 70-85 m over
        // the 720 m, with or without odometer.  Bound: a sixth of the
        // distance, 120 m (the drive with turns and odometer: under 10 m).
        EXPECT_LT(st.worstTunnel, 120.0);
        EXPECT_LE(st.worstAfterTunnel, st.worstTunnel + 1.0);
        EXPECT_LT(st.worstSettled, 3.0);
    }
}

TEST(Drive, UpsideDownSensorIsPreRotatedThenAligned) {
    // the sensor's z axis points up: the axis pre-rotation turns it half a
    // turn about x, and the alignment learns what is left (roll 3 degrees)
    navsim::ImuConfig imu = Sensor();
    imu.mountRollDeg = 183.0;
    imu.mountPitchDeg = 4.0;
    imu.mountYawDeg = -60.0;
    Rig rig(Drive(60), imu);
    ASSERT_EQ(rig.Init(), 1);
    RunStats st;
    RunDrive(rig, 240, &st);
    ASSERT_GT(st.firstNavigating, 40);
    EXPECT_LT(st.worstOpenSky, 3.0);
    EXPECT_EQ(static_cast<int8_t>(rig.msg4[12]), -3);
    EXPECT_NEAR(Field<float>(rig.msg4, 28), 3.0, 1.0);
    EXPECT_NEAR(Field<float>(rig.msg4, 32), 4.0, 1.0);
    EXPECT_NEAR(Field<float>(rig.msg4, 16), -60.0, 1.0);
}

} // namespace
