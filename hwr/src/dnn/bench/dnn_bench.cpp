// Forward pass of the recognizer-sized network: two bidirectional LSTM
// layers of 128 cells per direction over 200 frames of 23 features, a
// feed-forward layer to 100 classes and a softmax. The runtime is measured
// beside the same network computed by a plain loop (the tests' arithmetic
// oracle) and by Eigen matrix products with the same cell arithmetic.
// Eigen is measured twice: with the runtime's cell arithmetic in scalar
// tanhf (as the plain loop) and with Eigen's own vectorised tanh and
// logistic. BM_RuntimeBesideEigen alternates the runtime and both Eigen
// networks in one loop, timed in thread CPU time, and reports medians: the
// fair comparison on a shared machine. Before any timing the runtime (every
// kernel set) and both Eigen networks are checked against the plain loop;
// a disagreement stops the run.
#include <benchmark/benchmark.h>

#include <time.h>

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

#include "hwr/src/dnn/dnn.h"
#include "hwr/src/dnn/dnn_activation_layers.h"
#include "hwr/src/dnn/kernels.h"
#include "hwr/src/dnn/tests/dnn_test_support.h"

namespace {

using varnel::dnn::Dnn;
using varnel::dnn::DnnFloatView;
using varnel::dnn::DnnLengthView;
namespace testing = varnel::dnn::testing;

constexpr uint32_t kFeatures = 23;
constexpr uint32_t kClasses = 100;

// A network shape: two BLSTM layers of `cells` per direction over `frames`.
struct Shape {
  uint32_t cells;
  size_t frames;
};
// The recognizer-sized network, and a large one (256 cells, 1,000 frames)
// whose buffers are far beyond the allocator's small-block range.
constexpr Shape kSmall{128, 200};
constexpr Shape kLarge{256, 1000};

const testing::TestModel& Model(const Shape& shape) {
  static const testing::TestModel small = [] {
    std::mt19937 rng(2024);
    return testing::RandomModel(rng, kFeatures,
                                {testing::Record(1, 2 * kSmall.cells), testing::Record(1, 2 * kSmall.cells),
                                 testing::Record(2, kClasses), testing::Record(4, kClasses)},
                                2, false, 0.2);
  }();
  static const testing::TestModel large = [] {
    std::mt19937 rng(2025);
    return testing::RandomModel(rng, kFeatures,
                                {testing::Record(1, 2 * kLarge.cells), testing::Record(1, 2 * kLarge.cells),
                                 testing::Record(2, kClasses), testing::Record(4, kClasses)},
                                2, false, 0.2);
  }();
  return shape.cells == kSmall.cells ? small : large;
}

const testing::TestModel& Model() { return Model(kSmall); }

const std::vector<float>& Input(const Shape& shape) {
  static const std::vector<float> small = [] {
    std::mt19937 rng(7);
    return testing::RandomInput(rng, kSmall.frames * kFeatures);
  }();
  static const std::vector<float> large = [] {
    std::mt19937 rng(8);
    return testing::RandomInput(rng, kLarge.frames * kFeatures);
  }();
  return shape.frames == kSmall.frames ? small : large;
}

const std::vector<float>& Input() { return Input(kSmall); }

constexpr uint32_t kCells = kSmall.cells;
constexpr size_t kFrames = kSmall.frames;

// Multiply-adds per frame, two flops each: per BLSTM direction 4H (in + H),
// and in x classes for the feed-forward layer.
double FlopsPerFrame(const Shape& shape = kSmall) {
  const double g = 4.0 * shape.cells;
  const double blstm1 = 2 * g * (kFeatures + shape.cells);
  const double blstm2 = 2 * g * (2 * shape.cells + shape.cells);
  return 2.0 * (blstm1 + blstm2 + 2.0 * shape.cells * kClasses);
}

void Report(benchmark::State& state) {
  const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["GFLOP/s"] =
      benchmark::Counter(frames * FlopsPerFrame() / 1e9, benchmark::Counter::kIsRate);
}

// One core's single-precision peak, measured: independent FMA chains on
// full-width vectors (AVX-512 when the CPU has it, else AVX2), more of them
// than the FMA latency times the FMA ports, each pinned to a register (the
// empty asm with a "+v" operand keeps the compiler from merging or spilling
// them, and costs no instruction). The best of many short bursts, so that a
// burst the scheduler interrupted does not count. In GFLOP/s. Measured on
// x86-64 only; elsewhere the peak reads 0 and no share of it is reported.
#if defined(__x86_64__)
typedef float Vec16 __attribute__((vector_size(64)));
typedef float Vec8 __attribute__((vector_size(32)));
#endif

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

#if defined(__x86_64__)
// One burst of n iterations over twelve chains held in named locals (an
// array would live in memory), returned to acc afterwards.
template <class Vec>
inline __attribute__((always_inline)) void FmaBurst(Vec* acc, Vec mul, Vec add, long n) {
  Vec a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3], a4 = acc[4], a5 = acc[5];
  Vec a6 = acc[6], a7 = acc[7], a8 = acc[8], a9 = acc[9], a10 = acc[10], a11 = acc[11];
  for (long i = 0; i < n; ++i) {
    a0 = a0 * mul + add;
    a1 = a1 * mul + add;
    a2 = a2 * mul + add;
    a3 = a3 * mul + add;
    a4 = a4 * mul + add;
    a5 = a5 * mul + add;
    a6 = a6 * mul + add;
    a7 = a7 * mul + add;
    a8 = a8 * mul + add;
    a9 = a9 * mul + add;
    a10 = a10 * mul + add;
    a11 = a11 * mul + add;
    asm volatile(""
                 : "+v"(a0), "+v"(a1), "+v"(a2), "+v"(a3), "+v"(a4), "+v"(a5), "+v"(a6), "+v"(a7),
                   "+v"(a8), "+v"(a9), "+v"(a10), "+v"(a11));
  }
  acc[0] = a0, acc[1] = a1, acc[2] = a2, acc[3] = a3, acc[4] = a4, acc[5] = a5;
  acc[6] = a6, acc[7] = a7, acc[8] = a8, acc[9] = a9, acc[10] = a10, acc[11] = a11;
}

template <class Vec, int kWidth>
inline __attribute__((always_inline)) double FmaLoopGflops(int bursts) {
  constexpr int kChains = 12;
  constexpr long kIterations = 20000;  // 240,000 FMAs: a fraction of a millisecond
  Vec acc[kChains];
  Vec mul;
  Vec add;
  for (int i = 0; i < kWidth; ++i) {
    mul[i] = 0.999999f;
    add[i] = 1e-7f;
  }
  for (int c = 0; c < kChains; ++c) acc[c] = add * static_cast<float>(c + 1);
  double best = 1e30;
  for (int burst = 0; burst < bursts; ++burst) {
    const auto t0 = std::chrono::steady_clock::now();
    FmaBurst(acc, mul, add, kIterations);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  float sink = 0.0f;
  for (int c = 0; c < kChains; ++c) sink += acc[c][0];
  benchmark::DoNotOptimize(sink);
  return 2.0 * kWidth * kChains * static_cast<double>(kIterations) / best / 1e9;
}

// Compiled with contraction on, so each multiply-add is one FMA instruction.
__attribute__((target("avx512f,fma"), optimize("fp-contract=fast"), noinline)) double PeakAvx512(
    int bursts) {
  return FmaLoopGflops<Vec16, 16>(bursts);
}
__attribute__((target("avx2,fma"), optimize("fp-contract=fast"), noinline)) double PeakAvx2(
    int bursts) {
  return FmaLoopGflops<Vec8, 8>(bursts);
}
#endif

// The best of `bursts` bursts; 0 without FMA.
double MeasurePeak(int bursts) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f")) return PeakAvx512(bursts);
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return PeakAvx2(bursts);
#else
  static_cast<void>(bursts);
#endif
  return 0.0;
}

// The peak as measured once at start-up, from 300 bursts.
double PeakGflops() {
  static const double peak = MeasurePeak(300);
  return peak;
}

// Bursts of the peak measured beside every pass of BM_RuntimeBesideEigen*
// (about a millisecond), so that the runtime's share of the peak compares
// two figures taken under the same load.
constexpr int kBesideBursts = 30;

// The runtime with the named kernel set (the one it chooses by itself first).
void RunRuntime(benchmark::State& state, const std::string& kernel_set) {
  if (!varnel::dnn::kernels::UseKernelsForTesting(kernel_set)) {
    state.SkipWithError("kernel set not available");
    return;
  }
  Dnn dnn;
  std::istringstream in(testing::WriteModel(Model()));
  if (dnn.Build(in) != varnel::kSuccess) {
    state.SkipWithError("model did not build");
    return;
  }
  std::vector<float> x = Input();
  int length = static_cast<int>(kFrames);
  const DnnFloatView view{x.data(), x.data() + x.size(), {1, kFrames, kFeatures}};
  const DnnLengthView lengths{&length, &length + 1, {1}};
  for (auto _ : state) {
    if (dnn.Forward(view, lengths, true) != varnel::kSuccess) state.SkipWithError("forward failed");
    benchmark::DoNotOptimize(dnn.output().data.data());
    dnn.Clear();
  }
  state.SetLabel(kernel_set);
  Report(state);
}

void BM_PlainLoop(benchmark::State& state) {
  const std::vector<int> lengths = {static_cast<int>(kFrames)};
  for (auto _ : state) {
    std::vector<float> y = testing::PlainForward(Model(), Input(), 1, kFrames, lengths, true);
    benchmark::DoNotOptimize(y.data());
  }
  Report(state);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

// ---- Eigen ----------------------------------------------------------------

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ColMap = Eigen::Map<const Eigen::MatrixXf>;
using VecMap = Eigen::Map<const Eigen::VectorXf>;

float Sigmoid(float x) { return 0.5f * (std::tanh(0.5f * x) + 1.0f); }

// The network with all buffers allocated up front; products by Eigen
// (X W over all frames as one matrix product, U' h per step), the cell and
// the softmax in the same scalar arithmetic as the runtime.
class EigenNetwork {
 public:
  // vector_cell: the cell's activations by Eigen's vectorised tanh and
  // logistic over whole gate rows, instead of scalar tanhf per cell.
  explicit EigenNetwork(const Shape& shape = kSmall, bool vector_cell = false)
      : vector_cell_(vector_cell),
        frames_(shape.frames),
        cells_count_(shape.cells),
        weights_(Model(shape).weights.begin(), Model(shape).weights.end()),
        zeros_(shape.cells, 0.0f) {
    const testing::TestModel& desc = Model(shape);
    mean_.assign(desc.mean.begin(), desc.mean.end());
    scale_.assign(desc.scale.begin(), desc.scale.end());
    x_.resize(frames_, kFeatures);
    h1_.resize(frames_, 2 * cells_count_);
    h2_.resize(frames_, 2 * cells_count_);
    pre_.resize(frames_, 4 * cells_count_);
    cells_.resize(frames_, cells_count_);
    logits_.resize(frames_, kClasses);
    probs_.resize(frames_, kClasses);
    acc_.resize(4 * cells_count_);
    gate_i_.resize(cells_count_);
    gate_f_.resize(cells_count_);
  }

  const RowMatrix& Forward(const std::vector<float>& input) {
    const size_t kFrames = frames_;
    const uint32_t kCells = cells_count_;
    for (size_t t = 0; t < kFrames; ++t) {
      for (size_t k = 0; k < kFeatures; ++k) {
        const float v = input[t * kFeatures + k];
        x_(t, k) = scale_[k] != 0.0f ? (v - mean_[k]) / scale_[k] : v;
      }
    }
    const float* w = weights_.data();
    w = Blstm(x_, w, &h1_);
    w = Blstm(h1_, w, &h2_);
    const ColMap ff(w, 2 * kCells, kClasses);
    const VecMap bias(w + 2 * kCells * kClasses, kClasses);
    logits_.noalias() = h2_ * ff;
    logits_.rowwise() += bias.transpose();
    for (size_t t = 0; t < kFrames; ++t)
      varnel::dnn::SoftmaxRow(&logits_(t, 0), &probs_(t, 0), kClasses);
    return probs_;
  }

 private:
  const float* Blstm(const RowMatrix& x, const float* w, RowMatrix* out) {
    const size_t kFrames = frames_;
    const uint32_t kCells = cells_count_;
    const Eigen::Index in = x.cols();
    const Eigen::Index h = kCells;
    const Eigen::Index g = 4 * h;
    for (int dir = 0; dir < 2; ++dir) {
      const VecMap bias(w, g);
      const ColMap u(w + g, h, g);
      const ColMap wi(w + g + g * h, in, g);
      const float* p = w + g + g * h + g * in;
      w = p + 3 * h;
      pre_.noalias() = x * wi;
      for (size_t i = 0; i < kFrames; ++i) {
        const size_t t = dir == 0 ? i : kFrames - 1 - i;
        float* a = &pre_(t, 0);
        const float* c_prev = zeros_.data();
        if (i == 0) {
          for (Eigen::Index j = 0; j < g; ++j) a[j] += bias[j];
        } else {
          const size_t q = dir == 0 ? t - 1 : t + 1;
          acc_.noalias() = u.transpose() * VecMap(&(*out)(q, dir * h), h);
          for (Eigen::Index j = 0; j < g; ++j) a[j] += bias[j] + acc_[j];
          c_prev = &cells_(q, 0);
        }
        float* c = &cells_(t, 0);
        float* hout = &(*out)(t, dir * h);
        if (vector_cell_) {
          using Row = Eigen::Map<Eigen::ArrayXf>;
          using ConstRow = Eigen::Map<const Eigen::ArrayXf>;
          const ConstRow cp(c_prev, h), pi(p, h), pf(p + h, h), po(p + 2 * h, h);
          const ConstRow ai(a, h), af(a + h, h), ac(a + 2 * h, h), ao(a + 3 * h, h);
          Row cc(c, h), ho(hout, h);
          gate_i_ = (cp * pi + ai).logistic();
          gate_f_ = (cp * pf + af).logistic();
          cc = ac.tanh() * gate_i_ + cp * gate_f_;
          ho = (cc * po + ao).logistic() * cc.tanh();
          continue;
        }
        for (Eigen::Index k = 0; k < h; ++k) {
          const float ig = Sigmoid(std::fma(c_prev[k], p[k], a[k]));
          const float fg = Sigmoid(std::fma(c_prev[k], p[h + k], a[h + k]));
          const float cc = std::tanh(a[2 * h + k]);
          c[k] = std::fma(cc, ig, c_prev[k] * fg);
          const float og = Sigmoid(std::fma(c[k], p[2 * h + k], a[3 * h + k]));
          hout[k] = std::tanh(c[k]) * og;
        }
      }
    }
    return w;
  }

  bool vector_cell_;
  size_t frames_;
  uint32_t cells_count_;
  std::vector<float> weights_, mean_, scale_;
  RowMatrix x_, h1_, h2_, pre_, cells_, logits_, probs_;
  Eigen::VectorXf acc_;
  Eigen::ArrayXf gate_i_, gate_f_;
  std::vector<float> zeros_;
};

void BM_Eigen(benchmark::State& state) {
  EigenNetwork net(kSmall, state.range(0) != 0);
  for (auto _ : state) {
    const RowMatrix& y = net.Forward(Input());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetLabel("Eigen " + std::to_string(EIGEN_WORLD_VERSION) + "." +
                 std::to_string(EIGEN_MAJOR_VERSION) + "." + std::to_string(EIGEN_MINOR_VERSION) +
                 (Eigen::SimdInstructionSetsInUse()) +
                 (state.range(0) != 0 ? ", vectorised cell" : ", scalar tanhf cell"));
  Report(state);
}
BENCHMARK(BM_Eigen)->ArgName("vector_cell")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The runtime, Eigen with the scalar cell and Eigen with the vectorised cell
// alternately in one loop, each timed in thread CPU time, so that all three
// see the same machine load; reports each one's median frames/s, the
// runtime's speed-up over both (medians of the per-iteration ratios) and
// its share of the FMA peak (median over the passes of the pass's GFLOP/s
// over a peak measured right after it). The large shape is registered after
// the small one, so it runs after another network has used (and released)
// buffers in the same process.
void RuntimeBesideEigen(benchmark::State& state, Shape shape) {
  // The set the runtime picks by itself (other benchmarks may switch it).
  varnel::dnn::kernels::UseKernelsForTesting(varnel::dnn::kernels::AvailableKernelNames().front());
  Dnn dnn;
  std::istringstream in(testing::WriteModel(Model(shape)));
  if (dnn.Build(in) != varnel::kSuccess) {
    state.SkipWithError("model did not build");
    return;
  }
  EigenNetwork eigen(shape, false);
  EigenNetwork eigen_vec(shape, true);
  std::vector<float> x = Input(shape);
  int length = static_cast<int>(shape.frames);
  const DnnFloatView view{x.data(), x.data() + x.size(), {1, shape.frames, kFeatures}};
  const DnnLengthView lengths{&length, &length + 1, {1}};
  const double gflop = static_cast<double>(shape.frames) * FlopsPerFrame(shape) / 1e9;
  std::vector<double> runtime_s, eigen_s, eigen_vec_s, vs_scalar, vs_vector, peaks, shares;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    dnn.Forward(view, lengths, true);
    benchmark::DoNotOptimize(dnn.output().data.data());
    dnn.Clear();
    const double t1 = ThreadSeconds();
    benchmark::DoNotOptimize(eigen.Forward(x).data());
    const double t2 = ThreadSeconds();
    benchmark::DoNotOptimize(eigen_vec.Forward(x).data());
    const double t3 = ThreadSeconds();
    runtime_s.push_back(t1 - t0);
    eigen_s.push_back(t2 - t1);
    eigen_vec_s.push_back(t3 - t2);
    vs_scalar.push_back((t2 - t1) / (t1 - t0));
    vs_vector.push_back((t3 - t2) / (t1 - t0));
    const double peak = MeasurePeak(kBesideBursts);
    peaks.push_back(peak);
    if (peak > 0.0) shares.push_back(gflop / (t1 - t0) / peak);
  }
  const double frames = static_cast<double>(shape.frames);
  const double runtime = Median(runtime_s);
  state.counters["runtime frames/s"] = frames / runtime;
  state.counters["Eigen frames/s"] = frames / Median(eigen_s);
  state.counters["Eigen vec frames/s"] = frames / Median(eigen_vec_s);
  state.counters["runtime GFLOP/s"] = gflop / runtime;
  state.counters["Eigen vec GFLOP/s"] = gflop / Median(eigen_vec_s);
  state.counters["x Eigen"] = Median(vs_scalar);
  state.counters["x Eigen vec"] = Median(vs_vector);
  state.counters["peak GFLOP/s"] = Median(peaks);
  if (!shares.empty()) state.counters["share of peak"] = Median(shares);
  state.SetLabel(std::string(varnel::dnn::kernels::KernelName()) + " " +
                 std::to_string(shape.cells) + " cells x " + std::to_string(shape.frames) +
                 " frames");
}

void BM_RuntimeBesideEigen(benchmark::State& state) { RuntimeBesideEigen(state, kSmall); }
BENCHMARK(BM_RuntimeBesideEigen)->Unit(benchmark::kMillisecond);

void BM_RuntimeBesideEigenLarge(benchmark::State& state) { RuntimeBesideEigen(state, kLarge); }
// Long enough for many passes: the first one sizes the buffers.
BENCHMARK(BM_RuntimeBesideEigenLarge)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

// Largest difference between a network's class probabilities and the plain
// loop's.
double MaxDeviation(const float* y, const std::vector<float>& plain) {
  double m = 0.0;
  for (size_t i = 0; i < plain.size(); ++i) m = std::max(m, double(std::abs(y[i] - plain[i])));
  return m;
}

// The runtime with every kernel set (vectorised activations) and both Eigen
// networks (their own summation order) compute the same network as the plain
// loop, within rounding, at both shapes.
void CheckAgreement() {
  constexpr double kTolerance = 1e-4;
  for (const Shape& shape : {kSmall, kLarge}) {
    std::vector<float> x = Input(shape);
    int length = static_cast<int>(shape.frames);
    const DnnFloatView view{x.data(), x.data() + x.size(), {1, shape.frames, kFeatures}};
    const DnnLengthView lengths{&length, &length + 1, {1}};
    const std::vector<float> plain = testing::PlainForward(Model(shape), x, 1, shape.frames, {length}, true);
    for (const std::string& name : varnel::dnn::kernels::AvailableKernelNames()) {
      Require(varnel::dnn::kernels::UseKernelsForTesting(name), "kernel set not available");
      Dnn dnn;
      std::istringstream in(testing::WriteModel(Model(shape)));
      Require(dnn.Build(in) == varnel::kSuccess && dnn.Forward(view, lengths, true) == varnel::kSuccess &&
                  dnn.output().data.size() == plain.size(),
              "runtime failed");
      std::vector<float> y(plain.size());
      for (size_t i = 0; i < y.size(); ++i) y[i] = dnn.output().data[i].value;
      const double d = MaxDeviation(y.data(), plain);
      std::fprintf(stderr, "%u cells: max |runtime (%s) - plain loop| = %.3g\n", shape.cells, name.c_str(), d);
      Require(d < kTolerance, "runtime differs from the plain loop");
    }
    for (bool vector_cell : {false, true}) {
      EigenNetwork eigen(shape, vector_cell);
      const double d = MaxDeviation(eigen.Forward(x).data(), plain);
      std::fprintf(stderr, "%u cells: max |Eigen (%s cell) - plain loop| = %.3g\n", shape.cells,
                   vector_cell ? "vectorised" : "scalar", d);
      Require(d < kTolerance, "Eigen differs from the plain loop");
    }
  }
  varnel::dnn::kernels::UseKernelsForTesting(varnel::dnn::kernels::AvailableKernelNames().front());
}

}  // namespace

int main(int argc, char** argv) {
  CheckAgreement();
  std::fprintf(stderr, "one core's FP32 peak (FMA loop): %.1f GFLOP/s\n", PeakGflops());
  for (const std::string& name : varnel::dnn::kernels::AvailableKernelNames()) {
    benchmark::RegisterBenchmark(("BM_DnnRuntime/" + name).c_str(), RunRuntime, name)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
