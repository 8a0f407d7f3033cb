// Helpers of the dynamic recognizer and Vantor tests: settings naming the
// stand-in engine directory, traces, and segmentation steps that cut a line
// into one block whose parts are its strokes.
#ifndef HWR_SRC_HWR_TESTS_VANTOR_TEST_UTIL_H
#define HWR_SRC_HWR_TESTS_VANTOR_TEST_UTIL_H

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

#include "hostsub/dynamic_engine_script.h"
#include "hwr/src/hwr/recognizer/vantor/cell_matrix.h"
#include "hwr/src/hwr/recognizer/vantor/vantor.h"

namespace varnel::hwr::vantor_test {

inline std::string EngineDir() { return INKORA_ENGINE_DIR; }

inline SettingPtr Settings(LocaleCode::IsoCode locale, const std::string& dir = EngineDir()) {
  auto setting = boost::make_shared<InternalSettingBase>();
  setting->locale = locale;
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

// Part maker and sorter stand-ins: nothing to do for one block per line.
class PassStep : public MatrixSegmenter {
 public:
  using MatrixSegmenter::Run;
  Result Run(TraceBase<Point>*, DataMap*, CellMatrices*) override { return kSuccess; }
};

// One block per line, each stroke a part; cell (i, j) holds strokes i..j,
// feature and block stroke indices i..j, the union box of those strokes.
class StrokeMatrixStep : public MatrixSegmenter {
 public:
  using MatrixSegmenter::Run;
  Result Run(TraceBase<Point>* trace, DataMap*, CellMatrices* matrices) override {
    matrices->Clear();
    std::vector<TraceBase<Point>::ConstRange> strokes;
    const Point* begin = trace->begin();
    for (const Point* p = trace->begin(); p != trace->end(); ++p) {
      if (TraceBase<Point>::IsAttrib(*p)) {
        strokes.emplace_back(begin, p);
        begin = p + 1;
      }
    }
    const unsigned long n = strokes.size();
    CellMatrix matrix(n);
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = i; j < n; ++j) {
        character_segmenter::Cell& cell = matrix.At(i, j);
        bool first = true;
        for (unsigned long k = i; k <= j; ++k) {
          cell.ranges.PushBack(strokes[k]);
          cell.feature_strokes.push_back(static_cast<unsigned int>(k));
          cell.block_strokes.push_back(static_cast<unsigned int>(k));
          for (const Point* p = strokes[k].first; p != strokes[k].last; ++p) {
            Rect& b = cell.bound;
            if (first) {
              b = Rect{p->x, p->y, p->x, p->y};
              first = false;
            }
            b.left = std::min(b.left, p->x);
            b.top = std::min(b.top, p->y);
            b.right = std::max(b.right, p->x);
            b.bottom = std::max(b.bottom, p->y);
          }
        }
      }
    }
    matrices->PushBack(matrix);
    return kSuccess;
  }
};

// Installs the stand-in segmentation steps for the life of the object and
// resets the engine script.
class ScriptedPipeline {
 public:
  ScriptedPipeline() {
    hostsub::ResetEngineScript();
    SetCharacterSegmenterCreator([](const char* name) -> CharacterSegmenter* {
      const std::string n = name;
      if (n == "MakeMatrix") return new StrokeMatrixStep();
      if (n == "MakePart" || n == "SortPart") return new PassStep();
      return nullptr;
    });
  }
  ~ScriptedPipeline() {
    SetCharacterSegmenterCreator(SegmenterCreator());
    hostsub::ResetEngineScript();
  }
  ScriptedPipeline(const ScriptedPipeline&) = delete;
  ScriptedPipeline& operator=(const ScriptedPipeline&) = delete;
};

}  // namespace varnel::hwr::vantor_test

#endif  // HWR_SRC_HWR_TESTS_VANTOR_TEST_UTIL_H
