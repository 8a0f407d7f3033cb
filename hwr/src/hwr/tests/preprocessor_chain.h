// Runs the whole preprocessing chain on a line, with every step created by
// its registry name, and checks what must hold after it: every step
// succeeds, every stroke survives and is closed, point counts follow the
// resampling bins, the "BackupTrace" mapping is complete, monotone and maps
// to the nearest output points.
#ifndef HWR_SRC_HWR_TESTS_PREPROCESSOR_CHAIN_H
#define HWR_SRC_HWR_TESTS_PREPROCESSOR_CHAIN_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/hwr/module/factory_base.h"
#include "hwr/src/hwr/preprocessor/backup_trace.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"

namespace varnel::hwr::testing {

inline const std::vector<std::string>& ChainNames() {
  static const std::vector<std::string> names = {
      "BackupTrace",     "CleanUp",        "RedirectionStroke", "HistogramSkewCorrection",
      "SlantCorrection", "NormalizeSpace", "NormalizeTimeSpace"};
  return names;
}

// The engine's own module registry: packages name these modules through it.
inline const FactoryBase<ModuleBase>& PreprocessorFactory() { return TextRecognizerImpl::kHwrModuleFactory; }

inline std::unique_ptr<Preprocessor> CreatePreprocessor(const std::string& name) {
  ModuleBase* m = PreprocessorFactory().CreateModule("Preprocessor", name);
  return std::unique_ptr<Preprocessor>(dynamic_cast<Preprocessor*>(m));
}

struct ChainRun {
  std::vector<Result> results;
  TraceBase<Point> before_resample;  // the trace entering NormalizeTimeSpace
  TraceBase<Point> output;
  TraceMapper resample_mapper;       // NormalizeTimeSpace's own mapping
  double dist_per_point = 0.0;
  bool has_backup = false;
  TraceMapper backup;                // the record's mapping after the chain
  int slant_angle = 0;
};

// target_points > 0 switches the resampling to count mode.
inline ChainRun RunChain(const TraceBase<Point>& input, bool with_map, int target_points = 0) {
  ChainRun run;
  DataMap map;
  DataMap* data = with_map ? &map : nullptr;
  TraceBase<Point> trace = input;
  for (const std::string& name : ChainNames()) {
    std::unique_ptr<Preprocessor> step = CreatePreprocessor(name);
    if (!step) {
      ADD_FAILURE() << "not created: " << name;
      return run;
    }
    step->Initialize(SettingPtr(), ResourceData());
    auto* nts = dynamic_cast<NormalizeTimeSpace*>(step.get());
    if (nts != nullptr) {
      nts->target_point_count_ = target_points;
      run.before_resample = trace;
    }
    run.results.push_back(step->Run(&trace, data));
    if (nts != nullptr) {
      run.resample_mapper = nts->trace_mapper_;
      run.dist_per_point = nts->output_dist_per_point_;
    }
  }
  run.output = trace;
  if (with_map) {
    if (const auto* record = map.FindModuleData<BackupTrace::DataType>("BackupTrace")) {
      run.has_backup = true;
      run.backup = record->mapper;
    }
    if (const auto* slant = map.FindModuleData<AbstractSlantCorrection::DataType>("SlantCorrection")) {
      run.slant_angle = slant->angle;
    }
  }
  return run;
}

// Point lists per stroke (strokes without points are not counted).
inline std::vector<std::vector<Point>> StrokePoints(const TraceBase<Point>& t) {
  std::vector<std::vector<Point>> out;
  std::vector<Point> current;
  for (const Point& p : t) {
    if (TraceBase<Point>::IsAttrib(p)) {
      if ((p.y & 1) != 0 && !current.empty()) {
        out.push_back(current);
        current.clear();
      }
      continue;
    }
    current.push_back(p);
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

inline void ExpectMonotone(const MutableArray<unsigned long>& a, const char* what) {
  unsigned long last = 0;
  for (size_t i = 0; i < a.Size(); ++i) {
    if (a[i] == TraceMapper::kNone) continue;
    EXPECT_GE(a[i], last) << what << " at " << i;
    last = a[i];
  }
}

// target_points: the count the resampling ran with (0: histogram mode).
inline void ExpectChainInvariants(const TraceBase<Point>& input, const ChainRun& run,
                                  int target_points) {
  const bool count_mode = target_points > 0;
  for (size_t i = 0; i < run.results.size(); ++i) {
    EXPECT_EQ(run.results[i], kSuccess) << ChainNames()[i];
  }
  const TraceBase<Point>& out = run.output;
  // Closed strokes, every entry a point or a plain stroke end.
  ASSERT_FALSE(out.Empty());
  EXPECT_TRUE(TraceBase<Point>::IsAttrib(out[out.Size() - 1]));
  for (size_t i = 0; i < out.Size(); ++i) {
    if (!TraceBase<Point>::IsAttrib(out[i])) continue;
    EXPECT_EQ(out[i].y, 1) << i;
    if (i > 0) {
      EXPECT_FALSE(TraceBase<Point>::IsAttrib(out[i - 1])) << "empty stroke at " << i;
    }
  }
  // Every stroke with a point survives.
  const auto in_strokes = StrokePoints(input);
  const auto out_strokes = StrokePoints(out);
  ASSERT_EQ(out_strokes.size(), in_strokes.size());

  // Point counts follow the bins computed on the trace entering resampling.
  NormalizeTimeSpace sizing;
  sizing.target_point_count_ = target_points;
  preprocess::Strokes ranges;
  preprocess::SplitStrokes(run.before_resample, 1, &ranges);
  MutableArray<int> bins;
  if (count_mode) {
    const bool sized = sizing.GetBinsByPointCount(ranges, &bins);
    ASSERT_TRUE(sized);
  } else if (!sizing.GetBinsByHistogram(run.before_resample, ranges, &bins) || bins.Empty()) {
    bins.Resize(ranges.Size(), 1);
  }
  ASSERT_EQ(bins.Size(), out_strokes.size());
  for (size_t s = 0; s < out_strokes.size(); ++s) {
    EXPECT_GE(out_strokes[s].size(), 1u);
    if (count_mode) {
      EXPECT_EQ(out_strokes[s].size(), static_cast<size_t>(bins[s])) << "stroke " << s;
    } else {
      EXPECT_LE(out_strokes[s].size(), static_cast<size_t>(std::max(bins[s], 1))) << "stroke " << s;
    }
  }

  // The backup mapping covers input and output and is monotone.
  if (run.has_backup) {
    EXPECT_EQ(run.backup.InitialCount(), preprocess::CountPoints(input));
    EXPECT_EQ(run.backup.CurrentCount(), preprocess::CountPoints(out));
    ExpectMonotone(run.backup.InitialToCurrent(), "initial to current");
    ExpectMonotone(run.backup.CurrentToInitial(), "current to initial");
    for (unsigned long v : run.backup.CurrentToInitial()) EXPECT_NE(v, TraceMapper::kNone);
  }

  // Each point entering resampling maps to an output point of its stroke
  // that is (up to one output spacing of that stroke) the nearest one. A
  // stroke's spacing is its length over its point gaps: the nominal spacing
  // for most strokes, but in count mode the longest stroke takes the whole
  // rounding remainder (which may be negative) and its spacing differs.
  std::vector<Point> before, after;
  std::vector<size_t> after_stroke;
  for (const Point& p : run.before_resample) {
    if (!TraceBase<Point>::IsAttrib(p)) before.push_back(p);
  }
  for (size_t s = 0; s < out_strokes.size(); ++s) {
    for (const Point& p : out_strokes[s]) {
      after.push_back(p);
      after_stroke.push_back(s);
    }
  }
  std::vector<double> stroke_spacing;
  for (size_t s = 0; s < ranges.Size() && s < out_strokes.size(); ++s) {
    double length = 0.0;
    const Point* prev = nullptr;
    for (const Point* p = ranges[s].first; p != ranges[s].last; ++p) {
      if (TraceBase<Point>::IsAttrib(*p)) continue;
      if (prev != nullptr) length += std::hypot(p->x - prev->x, p->y - prev->y);
      prev = p;
    }
    const size_t gaps = out_strokes[s].size() > 1 ? out_strokes[s].size() - 1 : 1;
    stroke_spacing.push_back(length / static_cast<double>(gaps));
  }
  const auto& to_current = run.resample_mapper.InitialToCurrent();
  ASSERT_EQ(to_current.Size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    const unsigned long c = to_current[i];
    ASSERT_LT(c, after.size()) << i;
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t j = 0; j < after.size(); ++j) {
      if (after_stroke[j] != after_stroke[c]) continue;
      nearest = std::min(nearest, std::hypot(after[j].x - before[i].x, after[j].y - before[i].y));
    }
    const double got = std::hypot(after[c].x - before[i].x, after[c].y - before[i].y);
    const size_t s = after_stroke[c];
    const double spacing = std::max(run.dist_per_point, stroke_spacing[s]);
    EXPECT_LE(got, nearest + spacing + 1.5) << "point " << i << " of stroke " << s;
  }
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_PREPROCESSOR_CHAIN_H
