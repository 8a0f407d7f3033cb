// Step labels on x-sorted candidate lists: single points (20 above, 30
// below) and flat groups of two or more (40/60 above, 50/70 below) that
// stand clearly away from their neighbours, judged by slope against the
// compacted horizontal distance and by depth against the writing's size.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

inline int LabelsX(const Trace& t, int i) { return t[static_cast<size_t>(i)].x; }
inline int LabelsY(const Trace& t, int i) { return t[static_cast<size_t>(i)].y; }

// Slope and depth percentages by 4 * position + 2 * (lower list) + (step >= 0).
constexpr int kSingleSlope[12] = {35, 35, 35, 35, 0, 0, 0, 0, 35, 50, 50, 50};
constexpr int kSingleDepth[12] = {34, 48, 37, 48, 32, 32, 32, 32, 47, 50, 50, 50};
constexpr int kRunSlope[12] = {35, 45, 35, 35, 45, 45, 45, 45, 35, 50, 50, 50};
constexpr int kRunDepth[12] = {48, 48, 48, 48, 32, 32, 32, 32, 47, 50, 50, 50};

bool IsStepLabel(int label) {
  return label == 20 || label == 30 || label == 40 || label == 50 || label == 60 || label == 70;
}

inline int Cx(const Extremum& e) { return e.x - e.shift; }

}  // namespace

// Measures how far e stands out from the opposite extrema recorded just before and after it. Since
// y grows downward, sign makes the normal case positive. e.info must index extremumInfo_, and
// without a record on both sides the depth is 0.
int BaselineDetector::GetExtremumDepth(const Trace& b, Extremum e, int type) const {
  const int n = static_cast<int>(extremumInfo_.Size());
  if (e.info < 1 || e.info + 1 >= n) return 0;
  const int other = type == kUpper ? kLower : kUpper;
  const int sign = type == kUpper ? -1 : 1;
  const int k = e.info;
  const ExtremumInformation& p = extremumInfo_[static_cast<size_t>(k - 1)];
  const ExtremumInformation& nx = extremumInfo_[static_cast<size_t>(k + 1)];
  auto side = [&](const ExtremumInformation& x, bool needShape) {
    if (x.type != other) return 0;
    if (needShape && !(x.shape == 1 || x.shape == 5)) return 0;
    return sign * (e.y - LabelsY(b, x.point));
  };
  const int dP = side(p, true);
  const int dN = side(nx, true);
  if (dP != 0 && dN != 0) {
    // At a stroke or list edge the larger side counts, elsewhere the mean: sides of 40 and 20 give
    // 40 at an edge but 30 inside.
    const bool edge = k < 2 || k + 2 >= n ||
                      extremumInfo_[static_cast<size_t>(k + 2)].type == kStrokeEnd ||
                      extremumInfo_[static_cast<size_t>(k - 2)].type == kStrokeBegin;
    return edge ? std::max(dP, dN) : (dP + dN) >> 1;
  }
  int r = std::max(dP, dN);
  if (r != 0) return r;
  // The fallback takes opposite neighbours of whatever shape, clamps at 0 and cuts a rounded
  // quarter, so 40 becomes 40 - 10 = 30.
  r = std::max(std::max(side(p, false), side(nx, false)), 0);
  return r - ((r + 2) >> 2);
}

// Judges the two ends through endStep and the inner elements in the loop; an element that passes
// no test keeps its label. Upper lists measure depth from c at e.source, so source must index c
// there, while lower lists use GetExtremumDepth.
void BaselineDetector::LabelSteppedExtrema(const Trace& b, ExtremumList* list, int count,
                                           int size, int type, int firstX, int lastX,
                                           bool uniform, bool relaxed, const Trace& c) const {
  const int n = static_cast<int>(list->Size());
  if (n < 2) return;
  const bool lower = type == kLower;
  const int t = lower ? 1 : 0;
  ExtremumList& l = *list;
  auto depth = [&](const Extremum& e) {
    return lower ? GetExtremumDepth(b, e, type) : c[static_cast<size_t>(e.source)].y - e.y;
  };
  // Judges an end element against its only neighbour.
  auto endStep = [&](Extremum& e, const Extremum& other, int d, int dx, int pos, bool first) {
    // The row pos is 1 when the writing runs on past this element, and 0 or 2 when it does not. A
    // last lower element stepping down with pos 2 reads index 8 + 2 + 1 = 11, giving 50 and 50.
    const int s = d >= 0 ? 1 : 0;
    int a = kSingleSlope[4 * pos + 2 * t + s];
    int bb = kSingleDepth[4 * pos + 2 * t + s];
    // The order of these overrides matters: the special case of a first lower element replaces the
    // one for two-element lists, and uniform replaces both.
    if (n == 2) {
      a = 35;
      bb = 40;
    }
    if (first && count == 2 && d < 0 && lower) {
      a = 30;
      bb = 10;
    }
    if (uniform) {
      a = 30;
      bb = 20;
    }
    if (relaxed) bb = bb * 3 / 2;
    int m = std::min(depth(e), depth(other));
    m = std::min(m, size);
    // Scaling the step by 100 in 64 bits compares percentages without division. With a = 50, dx =
    // 40, bb = 50 and m = 30, a step of 20 gives 2000 against 2000 and 1500 and just passes.
    const int64_t dd = 100 * static_cast<int64_t>(d);
    const int64_t slope = static_cast<int64_t>(a) * dx;
    const int64_t deep = static_cast<int64_t>(bb) * m;
    if (slope <= dd && deep <= dd) e.label = 30;
    if (dd <= -slope && dd <= -deep) e.label = 20;
    // Second chance: half the slope is enough when the depth is doubled. A first lower element
    // does not get it for label 30.
    if ((!first || !lower) && (slope >> 1) <= dd && 2 * deep <= dd) e.label = 30;
    if (dd <= -(slope >> 1) && dd <= -2 * deep) e.label = 20;
  };
  endStep(l[0], l[1], l[0].y - l[1].y, Cx(l[1]) - Cx(l[0]), firstX < l[0].x ? 1 : 0, true);
  for (int j = 1; j <= n - 2; ++j) {
    Extremum& e = l[static_cast<size_t>(j)];
    const Extremum& p = l[static_cast<size_t>(j - 1)];
    const Extremum& q = l[static_cast<size_t>(j + 1)];
    const int dP = e.y - p.y;
    const int dN = e.y - q.y;
    if (!((dP > 0 && dN > 0) || (dP < 0 && dN < 0))) continue;
    int bb = uniform ? 20 : 32;
    if (relaxed) bb = bb * 3 / 2;
    const int de = depth(e);
    const int mP = std::min(std::min(de, depth(p)), size);
    const int mN = std::min(std::min(de, depth(q)), size);
    Point at;
    at.x = Cx(e);
    at.y = e.y;
    Point toP;
    toP.x = Cx(p);
    toP.y = p.y;
    Point toQ;
    toQ.x = Cx(q);
    toQ.y = q.y;
    // For inner elements the angle stands in for the slope test. A strongly negative cosine means
    // the arms to both neighbours point almost opposite ways, so the element barely leaves their
    // line.
    const int64_t cosine = GetCosine(at, toP, at, toQ);
    if (cosine < -80) continue;
    if (bb * mP <= 100 * dP && bb * mN <= 100 * dN) e.label = 30;
    if (100 * dP <= -bb * mP && 100 * dN <= -bb * mN) e.label = 20;
  }
  Extremum& lastE = l[static_cast<size_t>(n - 1)];
  const Extremum& before = l[static_cast<size_t>(n - 2)];
  endStep(lastE, before, lastE.y - before.y, Cx(lastE) - Cx(before), lastE.x < lastX ? 1 : 2,
          false);
}

// Finds groups of w + 1 neighbours that step the same way from the elements on both sides yet stay
// level among themselves. Labels already in the list affect the outcome, so they must be in place
// before the call.
void BaselineDetector::LabelSteppedRuns(const Trace& b, ExtremumList* list, int size, int type,
                                        int firstX, int lastX, int maxWidth, bool uniform,
                                        bool relaxed, const Trace& c) const {
  const int n = static_cast<int>(list->Size());
  if (n <= 2 || maxWidth <= 0) return;
  const bool lower = type == kLower;
  const int t = lower ? 1 : 0;
  ExtremumList& l = *list;
  auto h = [&](const Extremum& e) { return c[static_cast<size_t>(e.source)].y - e.y; };
  const Extremum& e0 = l[0];
  const Extremum& eLast = l[static_cast<size_t>(n - 1)];
  // Shorter runs go first and claim their elements, and w < n - 1 keeps at least one element
  // outside the run to compare with.
  for (int w = 1; w <= maxWidth && w < n - 1; ++w) {
    for (int j = w; j <= n - 1; ++j) {
      const int start = j - w;
      bool labelled = false;
      int minY = l[static_cast<size_t>(start)].y;
      int maxY = minY;
      for (int i = start; i <= j; ++i) {
        if (IsStepLabel(l[static_cast<size_t>(i)].label)) labelled = true;
        minY = std::min(minY, static_cast<int>(l[static_cast<size_t>(i)].y));
        maxY = std::max(maxY, static_cast<int>(l[static_cast<size_t>(i)].y));
      }
      // A labelled element blocks the window, except at the start of an upper list, where the run
      // may still replace the label.
      if (labelled && (start != 0 || lower)) continue;
      const bool hasP = start >= 1;
      const bool hasQ = j + 1 < n;
      const Extremum& first = l[static_cast<size_t>(start)];
      const Extremum& last = l[static_cast<size_t>(j)];
      // A side without a neighbour gets a step of twice size at distance 0. That passes its own
      // slope and depth tests and leaves the direction to the side that exists.
      int dB = 2 * size;
      int dxB = 0;
      int dA = 2 * size;
      int dxA = 0;
      if (hasP) {
        const Extremum& p = l[static_cast<size_t>(start - 1)];
        dB = first.y - p.y;
        dxB = Cx(first) - Cx(p);
      }
      if (hasQ) {
        const Extremum& q = l[static_cast<size_t>(j + 1)];
        dA = last.y - q.y;
        dxA = Cx(q) - Cx(last);
      }
      // Opposite steps form a staircase, not a group. A zero step gets through here but fails the
      // span test below, which needs a spread strictly under the smaller step.
      if (hasP && hasQ && CompareInts(dB, 0) * CompareInts(dA, 0) < 0) continue;
      const int s = dB >= 0 && dA >= 0 ? 1 : 0;
      int hB = size;
      int hA = size;
      if (!lower) {
        hB = h(first);
        if (hasP) hB = std::min(hB, h(l[static_cast<size_t>(start - 1)]));
        hA = h(last);
        if (hasQ) hA = std::min(hA, h(l[static_cast<size_t>(j + 1)]));
        hB = std::min(hB, size);
        hA = std::min(hA, size);
      }
      const bool reachesLast = j == n - 1;
      // The depth row follows the place in the list, while the slope row also depends on whether
      // the writing goes on beyond the run. An upper run at start 0 with firstX < e0.x takes slope
      // 45 from the middle row but depth 48 from the first.
      int cls = 1;
      int a = kRunSlope[4 + 2 * t + s];
      if (start == 0) {
        cls = 0;
        if (firstX < e0.x) {
          a = !reachesLast || eLast.x < lastX ? kRunSlope[4 + 2 * t + s] : kRunSlope[8 + 2 * t + s];
        } else {
          a = reachesLast && lastX <= eLast.x ? kRunSlope[8 + 2 * t + s] : kRunSlope[2 * t + s];
        }
      } else if (reachesLast) {
        cls = 2;
        a = eLast.x < lastX ? kRunSlope[4 + 2 * t + s] : kRunSlope[8 + 2 * t + s];
      }
      int bb = kRunDepth[4 * cls + 2 * t + s];
      // A run that replaces labels must be flatter, with a spread under 55 percent of the smaller
      // step instead of 100.
      int span = labelled ? 55 : 100;
      if (uniform) {
        bb = 30;
        span = 57;
        a = 40;
      }
      if (relaxed) bb = bb * 3 / 2;
      // For an upper pair stepping up, takes the slant of the first element's downstroke out of
      // the distance to the previous neighbour. With dxr = 10, dyr = 50 and a step of 25 the drift
      // is 5, so a distance of 40 becomes 35.
      if (!lower && w == 1 && !b.Empty() && s == 0 && cls != 0 && first.info >= 0 &&
          first.info + 1 < static_cast<int>(extremumInfo_.Size())) {
        const ExtremumInformation& upperRec = extremumInfo_[static_cast<size_t>(first.info)];
        const ExtremumInformation& lowerRec = extremumInfo_[static_cast<size_t>(first.info + 1)];
        if (lowerRec.type == kLower && (lowerRec.mark == 100 || lowerRec.mark == 101)) {
          const int dxr = LabelsX(b, upperRec.point) - LabelsX(b, lowerRec.point);
          if (dxr > 0) {
            const int dyr = LabelsY(b, lowerRec.point) - LabelsY(b, upperRec.point);
            const int quotient =
                dyr == 0 ? 0 : static_cast<int>(static_cast<int64_t>(dxr) * std::abs(dB) / dyr);
            dxB = std::abs(dxB - quotient);
          }
        }
      }
      const int64_t absB = 100 * static_cast<int64_t>(std::abs(dB));
      const int64_t absA = 100 * static_cast<int64_t>(std::abs(dA));
      if (static_cast<int64_t>(a) * dxB <= absB && static_cast<int64_t>(bb) * hB <= absB &&
          static_cast<int64_t>(a) * dxA <= absA && static_cast<int64_t>(bb) * hA <= absA &&
          static_cast<int64_t>(maxY - minY) * 100 <
              static_cast<int64_t>(span) * std::min(std::abs(dB), std::abs(dA))) {
        const int16_t label = s == 1 ? (w == 1 ? 50 : 70) : (w == 1 ? 40 : 60);
        for (int i = start; i <= j; ++i) l[static_cast<size_t>(i)].label = label;
      }
    }
  }
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
