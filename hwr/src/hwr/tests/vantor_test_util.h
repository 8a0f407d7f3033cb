// Helpers of the dynamic recognizer, Vantor and Thai tests: settings naming
// the stand-in engine directory, traces, a cell matrix fixture and the line
// features that the real segmenters read.
#ifndef HWR_SRC_HWR_TESTS_VANTOR_TEST_UTIL_H
#define HWR_SRC_HWR_TESTS_VANTOR_TEST_UTIL_H

#include <boost/make_shared.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostsub/dynamic_engine_script.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/recognizer/vantor/vantor.h"

namespace varnel::hwr::vantor_test {

inline std::string EngineDir() { return INKORA_ENGINE_DIR; }

// Ink type 1 (lines of several characters) unless told otherwise.
inline SettingPtr Settings(LocaleCode::IsoCode locale, const std::string& dir = EngineDir(),
                           InkContext::InkType ink_type = InkContext::kType1) {
  auto setting = boost::make_shared<InternalSettingBase>();
  setting->locale = locale;
  setting->ink_type = ink_type;
  setting->library_path = dir;
  return setting;
}

inline ResourceData NoResources() { return boost::make_shared<DataBlockMap>(); }

// A trace of strokes given as point lists, each stroke closed by a stroke-end
// entry.
inline TraceBase<Point> Strokes(const std::vector<std::vector<std::pair<int, int>>>& strokes) {
  TraceBase<Point> trace;
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) trace.PushBack(Point{x, y, 0});
    trace.PushBackAttrib(1);
  }
  return trace;
}

inline int StrokeCount(const TraceBase<Point>& trace) {
  int count = 0;
  for (const Point& p : trace) count += TraceBase<Point>::IsAttrib(p) ? 1 : 0;
  return count;
}

inline Candidate Cand(const std::wstring& text, double score, std::vector<unsigned int> strokes = {}) {
  Candidate c;
  c.text = text;
  c.score = score;
  c.strokes = std::move(strokes);
  c.stroke_count = static_cast<int64_t>(c.strokes.size());
  return c;
}

// A cell matrix fixture (not a segmenter): one block whose parts are the
// trace's strokes; cell (i, j) holds strokes i..j, segment indices i..j,
// positions i+1..j+1 and the union box of those strokes.
inline CellMatrix StrokeMatrix(const TraceBase<Point>& trace) {
  const StrokeSegments strokes(trace, 1);
  const unsigned long n = strokes.Size();
  CellMatrix matrix(n);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = i; j < n; ++j) {
      character_segmenter::Cell& cell = matrix.At(i, j);
      bool first = true;
      for (unsigned long k = i; k <= j; ++k) {
        cell.segment.PushBack(strokes[k]);
        cell.segment_indices.push_back(static_cast<int>(k));
        cell.positions.push_back(static_cast<int>(k) + 1);
        for (const Point& p : strokes[k]) {
          Rect& b = cell.bound;
          if (first) {
            b = Rect{p.x, p.y, p.x, p.y};
            first = false;
          }
          b.left = std::min(b.left, p.x);
          b.top = std::min(b.top, p.y);
          b.right = std::max(b.right, p.x);
          b.bottom = std::max(b.bottom, p.y);
        }
      }
    }
  }
  return matrix;
}

// The feature modules a script-engine recognizer's segmenters and rescoring
// read, in the order a package lists them.
inline const std::vector<std::string>& LineFeatureNames() {
  static const std::vector<std::string> names = {
      "SegmentBound", "BaseLine",    "LocalMinMaxima", "OverLap",    "TraceLength",
      "CrossPoint",   "NormalizeValue", "ClosedShape", "MainSub",    "CorpusLine",
      "SpaceWidthThreadhold", "OverLapValue"};
  return names;
}

// Runs the line features on `trace` into `data`, each module created by
// name through the registry; false when one cannot be made or fails.
inline bool RunLineFeatures(TraceBase<Point>* trace, DataMap* data) {
  const HwrModuleFactory factory;
  StrokeSegments segments(*trace, 1);
  for (const std::string& name : LineFeatureNames()) {
    std::unique_ptr<ModuleBase> module(factory.CreateModule("FeatureExtractor", name));
    auto* feature = dynamic_cast<FeatureExtractor*>(module.get());
    if (feature == nullptr || feature->Run(trace, &segments, data) != kSuccess) return false;
  }
  return true;
}

// Resets the stand-in engine's script for the life of the object.
class ScriptedEngine {
 public:
  ScriptedEngine() { hostsub::ResetEngineScript(); }
  ~ScriptedEngine() { hostsub::ResetEngineScript(); }
  ScriptedEngine(const ScriptedEngine&) = delete;
  ScriptedEngine& operator=(const ScriptedEngine&) = delete;
};

}  // namespace varnel::hwr::vantor_test

#endif  // HWR_SRC_HWR_TESTS_VANTOR_TEST_UTIL_H
