// Builders of traces and turning-point records for the baseline detector
// tests.
#ifndef HWR_SRC_CURSIVE_TESTS_BASELINE_TEST_UTIL_H
#define HWR_SRC_CURSIVE_TESTS_BASELINE_TEST_UTIL_H

#include <initializer_list>
#include <utility>
#include <vector>

#include "hwr/src/cursive/baseline/baseline_detector.h"

namespace varnel::hwr::cursive::testing {

constexpr int kMark = Trace::kAttribMark;

inline Point P(int x, int y) {
  Point p;
  p.x = x;
  p.y = y;
  return p;
}

inline Point StrokeEnd() { return P(kMark, 1); }

// Strokes given as point lists; every stroke is closed by a stroke end.
inline Trace Strokes(const std::vector<std::vector<std::pair<int, int>>>& strokes) {
  Trace t;
  for (const auto& s : strokes) {
    for (const auto& [x, y] : s) t.PushBack(P(x, y));
    t.PushBack(StrokeEnd());
  }
  return t;
}

// A working trace: a leading stroke end followed by the strokes.
inline Trace Working(const std::vector<std::vector<std::pair<int, int>>>& strokes) {
  Trace t;
  t.PushBack(StrokeEnd());
  Trace rest = Strokes(strokes);
  for (const Point& p : rest) t.PushBack(p);
  return t;
}

inline ExtremumInformation Rec(uint8_t type, int begin, int end, int point, uint8_t shape = 0,
                               uint8_t mark = 0) {
  ExtremumInformation r;
  r.type = type;
  r.begin = begin;
  r.end = end;
  r.point = point;
  r.shape = shape;
  r.mark = mark;
  return r;
}

inline Extremum Ext(int x, int y, int source, int info, int shift = 0, int label = 0) {
  Extremum e;
  e.x = static_cast<int16_t>(x);
  e.y = static_cast<int16_t>(y);
  e.source = static_cast<int16_t>(source);
  e.info = info;
  e.shift = static_cast<int16_t>(shift);
  e.label = static_cast<int16_t>(label);
  return e;
}

// Identity map from working-trace entries to input entries.
inline void IdentityMap(BaselineDetector* d, size_t n) {
  d->pointMap().Clear();
  for (size_t i = 0; i < n; ++i) d->pointMap().PushBack(static_cast<int>(i));
}

// A flat curve at y over `n` entries.
inline Trace FlatCurve(size_t n, int y) {
  Trace c;
  for (size_t i = 0; i < n; ++i) c.PushBack(P(static_cast<int>(i), y));
  return c;
}

inline bool IsPen(const Point& p) { return p.x != kMark; }

}  // namespace varnel::hwr::cursive::testing

#endif  // HWR_SRC_CURSIVE_TESTS_BASELINE_TEST_UTIL_H
