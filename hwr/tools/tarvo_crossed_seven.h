// Sevens written in three strokes: the body of a two-stroke seven (top bar
// and stem in one stroke, with a cross bar or a flag as the other stroke) cut
// at its corner into the bar and the stem, as writers who lift the pen there
// write it. The model builder makes three-stroke templates this way; the tests
// make three-stroke inks of other writers the same way.
#ifndef HWR_TOOLS_TARVO_CROSSED_SEVEN_H
#define HWR_TOOLS_TARVO_CROSSED_SEVEN_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "hwr/src/base/ink/trace.h"

namespace tarvo_crossed_seven {

using Trace = varnel::hwr::TraceBase<varnel::hwr::Point>;

// The pen-down strokes of a trace, each a list of points.
inline std::vector<std::vector<varnel::hwr::Point>> Strokes(const Trace& trace) {
  std::vector<std::vector<varnel::hwr::Point>> strokes(1);
  for (size_t i = 0; i < trace.Size(); ++i) {
    if (Trace::IsAttrib(trace[i])) {
      if (!strokes.back().empty()) strokes.emplace_back();
    } else {
      strokes.back().push_back(trace[i]);
    }
  }
  if (strokes.back().empty()) strokes.pop_back();
  return strokes;
}

// The index of the sharpest turn of a stroke, away from its ends: the turn
// between the chords k points back and k points ahead (k a tenth of the
// stroke); 0 when the stroke is too short to have one.
inline size_t SharpestCorner(const std::vector<varnel::hwr::Point>& s) {
  const size_t n = s.size();
  if (n < 8) return 0;
  const size_t k = n / 10 > 1 ? n / 10 : 1;
  size_t best = 0;
  double bestTurn = 0;
  for (size_t i = n / 8 > k ? n / 8 : k; i + k < n && i <= n - n / 8; ++i) {
    const double a = std::atan2(s[i].y - s[i - k].y, s[i].x - s[i - k].x);
    const double b = std::atan2(s[i + k].y - s[i].y, s[i + k].x - s[i].x);
    double turn = std::fabs(b - a);
    if (turn > M_PI) turn = 2 * M_PI - turn;
    if (turn > bestTurn) {
      bestTurn = turn;
      best = i;
    }
  }
  // A corner needs a real change of direction (more than 50 degrees).
  return bestTurn > 50.0 * M_PI / 180.0 ? best : 0;
}

// The seven in three strokes when the trace is two strokes whose longer one
// (the body of bar and stem, beside a cross bar or a flag) has a corner: the
// body cut there, the strokes kept in their order; false otherwise.
inline bool CutIntoThreeStrokes(const Trace& trace, Trace* out) {
  const auto strokes = Strokes(trace);
  if (strokes.size() != 2) return false;
  const size_t body = strokes[1].size() > strokes[0].size() ? 1 : 0;
  const size_t corner = SharpestCorner(strokes[body]);
  if (corner == 0) return false;
  Trace cut;
  for (size_t s = 0; s < 2; ++s) {
    if (s != body) {
      for (const auto& p : strokes[s]) cut.PushBack(p);
      cut.PushBackAttrib(1);
      continue;
    }
    for (size_t i = 0; i <= corner; ++i) cut.PushBack(strokes[s][i]);
    cut.PushBackAttrib(1);
    for (size_t i = corner; i < strokes[s].size(); ++i) cut.PushBack(strokes[s][i]);
    cut.PushBackAttrib(1);
  }
  *out = cut;
  return true;
}

}  // namespace tarvo_crossed_seven

#endif  // HWR_TOOLS_TARVO_CROSSED_SEVEN_H
