// One 1 Hz navigation epoch through the engine's entry points, with 12 and
// with 32 channels, least squares with the integrity search (a biased
// satellite in view) and the Kalman epoch.  Heap allocations made inside
// the measured epochs are counted and must be zero. Before timing, the
// warm-up epochs must have reported fixes with satellites in use, and the
// fusion cases' first second after the warm-up must give fixes and a
// navigation state within 10 m of the simulated car; otherwise the run stops
// with an error.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "cmake/sanitizers.h"
#include "location/drengine/a6dof/a6dof_engine.h"
#include "location/drengine/a6dof/a6dof_mech.h"
#include "location/drengine/a6dof/a6dof_sensors.h"
#include "location/drengine/api/zdr_api.h"
#include "location/drengine/nl/nl_api.h"
#include "location/drengine/tests/sim/drive_sim.h"
#include "location/drengine/tests/sim/gnss_sim.h"

namespace {
std::atomic<long> g_allocs{0};
std::atomic<bool> g_counting{false};
} // namespace

#if !VENDOR_SANITIZE_ADDRESS
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *malloc(size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t a, size_t b) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
extern "C" void *realloc(void *p, size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
#endif

namespace {

struct EpochData {
    zdr_systemTime_t time;
    uint32_t count;
    zdr_gnssMsmt_t meas[32];
    std::map<uint8_t, zdr_svState_t> sv;
};

std::vector<EpochData> *g_data = nullptr;
size_t g_epoch = 0;

int32_t GetSv(uint8_t id, double, zdr_svState_t *out) {
    const auto &m = (*g_data)[g_epoch].sv;
    auto it = m.find(id);
    if (it == m.end()) return 0;
    std::memcpy(out, &it->second, sizeof(*out));
    return 1;
}
int32_t NoDgps(uint8_t, double, zdr_dgpsCorr_t *) { return 0; }
long g_fixes = 0;
bool g_sats_used = false;
zdr_gnssNavData_t g_lastFix{};
void Fix(const zdr_gnssNavData_t *fix, const void *) {
    if (fix == nullptr) return;
    ++g_fixes;
    g_lastFix = *fix;
}
void Init(const zdr_navInitData_t *) {}
void Sat(const zdr_gnssSatData_t *sat) {
    g_sats_used = sat != nullptr && (sat->gpsUsed | sat->gloUsed | sat->galUsed | sat->bdsUsed) != 0;
}

void Require(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "benchmark check failed: %s\n", what);
        std::exit(1);
    }
}
void Msg(int32_t, int32_t, const void *) {}
int32_t Wr(int32_t, int32_t, const void *) { return 1; }
void Rd(int32_t, int32_t, void *) {}
void Log(const char *, uint16_t) {}
uint32_t Rtc() { return 0; }
void Mark(int32_t) {}
void On(int32_t, int32_t) {}
void One(int32_t) {}

// The simulator's records of epoch k with the satellite states they need.
void RecordEpoch(navsim::Simulator &sim, int k, EpochData *e) {
    e->count = sim.Epoch(k, &e->time, e->meas);
    for (uint32_t i = 0; i < e->count; ++i) {
        zdr_svState_t s;
        sim.SvState(e->meas[i].svId, sim.TrueTime(k), &s);
        e->sv[e->meas[i].svId] = s;
    }
}

std::vector<EpochData> Build(int channels, int epochs) {
    navsim::Config cfg;
    cfg.maxChannels = channels;
    cfg.multiGnss = true;
    cfg.elevMaskDeg = 0.5;
    navsim::Simulator sim(cfg);
    zdr_systemTime_t t;
    zdr_gnssMsmt_t m[32];
    sim.Epoch(0, &t, m);
    sim.AddFault({navsim::Fault::kBias, sim.LastIds()[1], 500.0, 0, epochs});
    std::vector<EpochData> out(static_cast<size_t>(epochs));
    for (int k = 0; k < epochs; ++k) {
        RecordEpoch(sim, k, &out[static_cast<size_t>(k)]);
    }
    return out;
}

void StartEngine(bool leastSquaresOnly) {
    static zdr_callbacks_t cb = {GetSv, NoDgps, Fix, Init, Sat, Msg, Wr, Rd, 1};
    static zdr_platfcallbacks_t pcb = {Log, Rtc, Mark, On, One, One, One};
    zdr_shutdown();
    zdr_init(&cb, &pcb);
    if (leastSquaresOnly) NL_SetCommandedNavMode_NL3(4);
}

void RunEpoch(size_t k) {
    g_epoch = k;
    const EpochData &e = (*g_data)[k];
    zdr_setSystemTime(&e.time);
    zdr_transferGnssMsmt(e.count, e.meas);
    zdr_do1HzNav();
}

void BM_Epoch(benchmark::State &state) {
    const int channels = static_cast<int>(state.range(0));
    const bool lsq = state.range(1) != 0;
    static std::map<int, std::vector<EpochData>> cache;
    if (!cache.count(channels)) cache[channels] = Build(channels, 400);
    g_data = &cache[channels];
#if !VENDOR_SANITIZE_ADDRESS
    g_allocs = 0;
    g_counting = true;
    void *probe = std::malloc(16);
    g_counting = false;
    std::free(probe);
    if (g_allocs.load() == 0) {
        state.SkipWithError("allocation counter inactive");
        return;
    }
#endif
    StartEngine(lsq);
    // warm up into the steady mode (Kalman needs a validated fix first)
    g_fixes = 0;
    g_sats_used = false;
    for (size_t k = 0; k < 10; ++k) RunEpoch(k);
    Require(g_fixes > 0 && g_sats_used, "the warm-up epochs reported no fix with satellites in use");
    size_t k = 10;
    long allocs = 0;
    for (auto _ : state) {
        if (k >= g_data->size()) {
            state.PauseTiming();
            StartEngine(lsq);
            for (k = 0; k < 10; ++k) RunEpoch(k);
            state.ResumeTiming();
        }
        g_allocs = 0;
        g_counting = true;
        RunEpoch(k++);
        g_counting = false;
        allocs += g_allocs.load();
    }
    state.counters["channels"] = static_cast<double>((*g_data)[10].count);
    state.counters["heap_allocs"] = static_cast<double>(allocs);
    if (allocs != 0) state.SkipWithError("heap allocation inside an epoch");
    zdr_shutdown();
}

BENCHMARK(BM_Epoch)->ArgNames({"channels", "lsq_raim"})->Args({12, 1})->Args({32, 1})->Args({12, 0})->Args({32, 0});

// The fusion building blocks of one 10 Hz step: converting a raw sample and
// integrating it in the strapdown mechanisation (no allocation).
void BM_MechStep(benchmark::State &state) {
    A6DOF_SensorCal_t cal{};
    cal.gyroScale = 1.0f;
    cal.odoScale = 1.0f;
    cal.preRotate = 3;
    A6DOF_sensors_t sensors;
    A6DOF_Sensors_Init(&sensors);
    A6DOF_nav_mech_t mech;
    A6DOF_Nav_Mech_Init(&mech);
    mech.valid = 1;
    mech.lat = 0.84;
    mech.lon = 0.2;
    mech.q[0] = 1.0f;
    mech.dcm[0] = mech.dcm[4] = mech.dcm[8] = 1.0f;
    A6DOF_geo_params_t geo;
    const double p[3] = {0.84, 0.2, 500.0};
    A6DOF_Geo_Param(p, &geo);
    A6DOF_RawSample_t raw{};
    raw.validity = 0x1FF;
    raw.gyro[2] = 150;
    raw.accel[0] = 300;
    raw.accel[2] = -9806;
    raw.speed = 1500;
    A6DOF_MechSample_t s{};
    A6DOF_MechCapture_t cap{};
    {
        // One step on copies: the mechanisation stays valid and its
        // velocity finite.
        A6DOF_sensors_t sc = sensors;
        A6DOF_nav_mech_t mc = mech;
        A6DOF_MechSample_t sample = s;
        A6DOF_Sensor_Load_10Hz(&cal, &raw, &sc);
        for (int i = 0; i < 3; ++i) {
            sample.rate[i] = sc.rate[i];
            sample.force[i] = sc.force[i];
        }
        sample.timeTag += 100.0;
        A6DOF_Mech(&sample, &geo, &mc);
        bool finite = mc.valid != 0;
        for (int i = 0; i < 3; ++i) finite = finite && std::isfinite(static_cast<double>(mc.vel[i]));
        Require(finite, "the mechanisation step gave no valid, finite state");
    }
    long allocs = 0;
    for (auto _ : state) {
        g_allocs = 0;
        g_counting = true;
        A6DOF_Sensor_Load_10Hz(&cal, &raw, &sensors);
        for (int i = 0; i < 3; ++i) {
            s.rate[i] = sensors.rate[i];
            s.force[i] = sensors.force[i];
        }
        s.timeTag += 100.0;
        A6DOF_Mech(&s, &geo, &mech);
        if (mech.accTime >= 0.95f) A6DOF_Capture_1s_Nav_State(&mech, &cap);
        g_counting = false;
        allocs += g_allocs.load();
        benchmark::DoNotOptimize(mech.vel);
    }
    state.counters["heap_allocs"] = static_cast<double>(allocs);
    if (allocs != 0) state.SkipWithError("heap allocation inside a step");
}
BENCHMARK(BM_MechStep);

// ---------------------------------------------------------------------------
// The fusion cycle: a car with an inertial sensor and an odometer driving
// turns under open sky, the engine navigating with the sensor-fusion filter.
// One 10 Hz step (sample in, mechanisation, 10 Hz fix out) and one 1 Hz
// cycle (sensor block, time, measurements, mechanisation and navigation
// tasks around the GNSS epoch, reports and messages 4 and 5).

struct FusionSecond {
    EpochData gnss;
    uint8_t block[312];
};

std::vector<FusionSecond> *g_fusion = nullptr;
size_t g_fusionSecond = 0;
const navsim::DriveSim *g_drive = nullptr;
double g_fusionTow0 = 0.0;

// Horizontal distance (m) of a latitude and longitude (degrees) from the
// simulated car at GPS time of week t.
double DriveError(double latDeg, double lonDeg, double t) {
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    double la = 0.0, lo = 0.0, h = 0.0;
    g_drive->Geodetic(t, &la, &lo, &h);
    return std::hypot((latDeg * kRad - la) * 6366000.0, (lonDeg * kRad - lo) * 6389000.0 * std::cos(la));
}

int32_t FusionGetSv(uint8_t id, double, zdr_svState_t *out) {
    const auto &m = (*g_fusion)[g_fusionSecond].gnss.sv;
    auto it = m.find(id);
    if (it == m.end()) return 0;
    std::memcpy(out, &it->second, sizeof(*out));
    return 1;
}

// The drive's seconds; the simulated car itself goes to *drive_out.
std::vector<FusionSecond> BuildFusion(int seconds, std::unique_ptr<navsim::DriveSim> *drive_out) {
    navsim::Config cfg;
    cfg.latDeg = 48.1;
    cfg.lonDeg = 11.6;
    cfg.height = 520.0;
    cfg.maxChannels = 12;
    navsim::Simulator sim(cfg);
    std::vector<navsim::Segment> segs = {{40, 0, 0}, {6, 2.0, 0}, {30, 0, 0}};
    while (segs.size() < 200) {
        segs.push_back({9, 10.0, 0});
        segs.push_back({12, 0, 0});
        segs.push_back({9, -10.0, 0});
        segs.push_back({12, 0, 0});
    }
    navsim::ImuConfig imu;
    imu.mountYawDeg = 20.0;
    imu.gyroBiasDps[2] = 0.1;
    imu.odoScale = 1.03;
    navsim::DriveSim drive(48.1, 11.6, 520.0, 10.0, cfg.tow0, segs, imu);
    g_fusionTow0 = cfg.tow0;
    sim.SetTruth([&drive](double t, double e[3], double v[3]) { drive.Ecef(t, e, v); });
    std::vector<FusionSecond> out(static_cast<size_t>(seconds));
    for (int k = 0; k < seconds; ++k) {
        FusionSecond &f = out[static_cast<size_t>(k)];
        std::memset(f.block, 0, sizeof(f.block));
        f.block[0] = 14;
        if (k > 0) {
            f.block[1] = 10;
            for (int j = 0; j < 10; ++j) {
                const double t = cfg.tow0 + (k - 1) + 0.1 * j;
                drive.Sample(t, static_cast<uint32_t>(1000 + 1000 * (k - 1) + 100 * (j + 1)), f.block + 4 + 28 * j);
            }
        }
        RecordEpoch(sim, k, &f.gnss);
    }
    *drive_out = std::make_unique<navsim::DriveSim>(drive);
    return out;
}

void FusionTenHz(size_t k) {
    for (int j = 0; j < 10 && k > 0; ++j) zdr_do10HzNav(14, reinterpret_cast<const zdr_sample10Hz_t *>((*g_fusion)[k].block + 4 + 28 * j));
}

void FusionOneHz(size_t k) {
    g_fusionSecond = k;
    const FusionSecond &f = (*g_fusion)[k];
    if (k > 0) zdr_transfer1HzSensorData(reinterpret_cast<const zdr_sensorBlock_t *>(f.block));
    zdr_setSystemTime(&f.gnss.time);
    zdr_transferGnssMsmt(f.gnss.count, f.gnss.meas);
    zdr_do1HzNav();
}

constexpr size_t kFusionWarmup = 120;

void StartFusion() {
    static zdr_callbacks_t cb = {FusionGetSv, NoDgps, Fix, Init, Sat, Msg, Wr, Rd, 1};
    static zdr_platfcallbacks_t pcb = {Log, Rtc, Mark, On, One, One, One};
    zdr_shutdown();
    zdr_init(&cb, &pcb);
    for (size_t k = 0; k < kFusionWarmup; ++k) {
        FusionTenHz(k);
        FusionOneHz(k);
    }
}

// The check before timing: after the warm-up, one more second of the drive
// (ten 10 Hz steps, then the 1 Hz cycle) must give a fix at every 10 Hz step
// within kFusionCheckMetres of the simulated car, satellites in use in the
// 1 Hz cycle, and a navigating filter whose published position is as close.
// The engine is started again afterwards, so timing begins from the warm-up.
constexpr double kFusionCheckMetres = 10.0;

void CheckFusionSecond() {
    const size_t k = kFusionWarmup;
    const FusionSecond &f = (*g_fusion)[k];
    for (int j = 0; j < 10; ++j) {
        const long before = g_fixes;
        zdr_do10HzNav(14, reinterpret_cast<const zdr_sample10Hz_t *>(f.block + 4 + 28 * j));
        Require(g_fixes == before + 1, "a 10 Hz step reported no fix");
        const double t = g_fusionTow0 + static_cast<double>(k - 1) + 0.1 * (j + 1);
        Require(DriveError(g_lastFix.lat * 1e-7, g_lastFix.lon * 1e-7, t) < kFusionCheckMetres,
                "a 10 Hz fix is not where the simulated car is");
    }
    g_sats_used = false;
    FusionOneHz(k);
    Require(g_sats_used, "the 1 Hz cycle used no satellite");
    Require(A6DOF_nav_filt.state == A6DOF_NF_STATE_NAVIGATING && A6DOF_NavState.valid != 0,
            "the fusion filter stopped navigating in the 1 Hz cycle");
    Require(DriveError(A6DOF_NavState.lat, A6DOF_NavState.lon, A6DOF_NavState.tow) < kFusionCheckMetres,
            "the 1 Hz navigation state is not where the simulated car is");
}

bool FusionData(benchmark::State &state) {
    static std::unique_ptr<navsim::DriveSim> drive;
    static std::vector<FusionSecond> data = BuildFusion(1200, &drive);
    g_fusion = &data;
    g_drive = drive.get();
    StartFusion();
    if (A6DOF_nav_filt.state != A6DOF_NF_STATE_NAVIGATING || !A6DOF_Is10HzNavActive()) {
        state.SkipWithError("the fusion engine did not reach navigation");
        return false;
    }
    CheckFusionSecond();
    StartFusion();
    return true;
}

void BM_FusionOneHz(benchmark::State &state) {
    if (!FusionData(state)) return;
    size_t k = kFusionWarmup;
    long allocs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (k >= g_fusion->size()) {
            StartFusion();
            k = kFusionWarmup;
        }
        FusionTenHz(k);
        state.ResumeTiming();
        g_allocs = 0;
        g_counting = true;
        FusionOneHz(k++);
        g_counting = false;
        allocs += g_allocs.load();
    }
    state.counters["navigating"] = A6DOF_nav_filt.state == A6DOF_NF_STATE_NAVIGATING ? 1.0 : 0.0;
    state.counters["heap_allocs"] = static_cast<double>(allocs);
    if (allocs != 0) state.SkipWithError("heap allocation inside a 1 Hz cycle");
    zdr_shutdown();
}
BENCHMARK(BM_FusionOneHz);

void BM_FusionTenHz(benchmark::State &state) {
    if (!FusionData(state)) return;
    size_t k = kFusionWarmup;
    int j = 0;
    long allocs = 0;
    for (auto _ : state) {
        if (j == 10) {
            state.PauseTiming();
            FusionOneHz(k++);
            if (k >= g_fusion->size()) {
                StartFusion();
                k = kFusionWarmup;
            }
            j = 0;
            state.ResumeTiming();
        }
        g_allocs = 0;
        g_counting = true;
        zdr_do10HzNav(14, reinterpret_cast<const zdr_sample10Hz_t *>((*g_fusion)[k].block + 4 + 28 * j++));
        g_counting = false;
        allocs += g_allocs.load();
    }
    state.counters["output_active"] = A6DOF_Is10HzNavActive() ? 1.0 : 0.0;
    state.counters["heap_allocs"] = static_cast<double>(allocs);
    if (allocs != 0) state.SkipWithError("heap allocation inside a 10 Hz step");
    zdr_shutdown();
}
BENCHMARK(BM_FusionTenHz);

} // namespace

BENCHMARK_MAIN();
