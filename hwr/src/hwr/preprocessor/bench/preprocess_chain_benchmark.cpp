// Cost of the whole preprocessing chain on one line of 5, 20 and 80 strokes
// of about 50 points: back-up, clean-up, stroke redirection, histogram skew,
// baseline skew and slant correction, space and time normalisation, with a
// data map as the pipeline runs them; and the baseline skew correction on
// its own. The cost should grow about linearly with the number of points.
// Each case checks once before timing that every step succeeds and, for the
// skew correction, that the tilted line comes out level; a failure stops the
// run. The "CPU" column is thread CPU time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hwr/src/hwr/preprocessor/backup_trace.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/histogram_skew_correction.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/preprocessor/redirection_stroke.h"
#include "hwr/src/hwr/preprocessor/skew_correction.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"
#include "hwr/src/hwr/tests/preprocessor_test_ink.h"

namespace varnel::hwr {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

void BM_PreprocessLine(benchmark::State& state) {
  testing::LineShape shape;
  shape.strokes = static_cast<int>(state.range(0));
  shape.points_per_stroke = 50;
  shape.tilt_degrees = 3.0;
  shape.slant_degrees = 15.0;
  const TraceBase<Point> line = testing::MakeLine(shape);

  std::vector<std::unique_ptr<Preprocessor>> chain;
  chain.emplace_back(new BackupTrace());
  chain.emplace_back(new CleanUp());
  chain.emplace_back(new RedirectionStroke());
  chain.emplace_back(new HistogramSkewCorrection());
  chain.emplace_back(new english::SkewCorrection());
  chain.emplace_back(new english::SlantCorrection());
  chain.emplace_back(new NormalizeSpace());
  chain.emplace_back(new NormalizeTimeSpace());

  {
    TraceBase<Point> trace = line;
    DataMap data;
    bool ok = true;
    for (auto& step : chain) ok = ok && step->Run(&trace, &data) == kSuccess;
    Require(ok && trace.Size() > 0, "a preprocessing step failed");
    Require(std::fabs(testing::BaselineSlope(trace)) < 0.02, "the chain left the line tilted");
  }
  size_t points = 0;
  for (auto _ : state) {
    TraceBase<Point> trace = line;
    DataMap data;
    for (auto& step : chain) {
      if (step->Run(&trace, &data) != kSuccess) state.SkipWithError("a step failed");
    }
    points = trace.Size();
    benchmark::DoNotOptimize(trace.Data());
  }
  state.counters["input_points"] = static_cast<double>(shape.strokes * shape.points_per_stroke);
  state.counters["output_entries"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * shape.strokes * shape.points_per_stroke);
}

BENCHMARK(BM_PreprocessLine)->Arg(5)->Arg(20)->Arg(80)->Unit(benchmark::kMicrosecond);

// The baseline skew correction alone on a tilted line (no size limit below
// 1000 units, so the cost is the core band, the bottom points, the fit and
// the rotation).
void BM_SkewCorrection(benchmark::State& state) {
  testing::LineShape shape;
  shape.strokes = static_cast<int>(state.range(0));
  shape.points_per_stroke = 50;
  shape.tilt_degrees = 3.0;
  const TraceBase<Point> line = testing::MakeLine(shape);
  english::SkewCorrection skew;
  {
    TraceBase<Point> trace = line;
    Require(std::fabs(testing::BaselineSlope(trace)) > 0.04, "the test line is not tilted");
    Require(skew.Run(&trace, nullptr) == kSuccess && trace.Size() > 0, "the skew correction failed");
    Require(std::fabs(testing::BaselineSlope(trace)) < 0.02, "the skew correction left the line tilted");
  }
  for (auto _ : state) {
    TraceBase<Point> trace = line;
    skew.Run(&trace, nullptr);
    benchmark::DoNotOptimize(trace.Data());
  }
  state.SetItemsProcessed(state.iterations() * shape.strokes * shape.points_per_stroke);
}

BENCHMARK(BM_SkewCorrection)->Arg(5)->Arg(20)->Arg(80)->Arg(320)->Arg(1280)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnel::hwr

BENCHMARK_MAIN();
