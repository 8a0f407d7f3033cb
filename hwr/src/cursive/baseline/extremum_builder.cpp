// Turning-point records of the working trace: per stroke a begin marker, its
// alternating lower and upper turning points (each a plateau of points within
// a tolerance of the turning y), and an end marker.
#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

inline int BuilderY(const Trace& t, int i) { return t[static_cast<size_t>(i)].y; }

inline int AbsDiff(int a, int b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return d < 0 ? static_cast<int>(-d > INT32_MAX ? INT32_MAX : -d) : static_cast<int>(d > INT32_MAX ? INT32_MAX : d);
}

// |a - b| < t.
bool IsWithinTolerance(int a, int b, int t) { return AbsDiff(a, b) < t; }

// Index of a point position in the trace; -2 when it is not inside it.
int GetPointIndex(const Trace& t, const Point* position) {
  const Point* data = t.Data();
  if (data == nullptr || position < data || position >= data + t.Size()) return -2;
  return static_cast<int>(position - data);
}

bool IsLocalTopY(const Trace& t, int i) {
  return BuilderY(t, i) <= BuilderY(t, i + 1) && BuilderY(t, i) <= BuilderY(t, i - 1);
}
bool IsLocalBottomY(const Trace& t, int i) {
  return BuilderY(t, i + 1) <= BuilderY(t, i) && BuilderY(t, i - 1) <= BuilderY(t, i);
}
bool IsTurningCandidate(const Trace& t, int first, int last, int i) {
  return i == first || i == last || IsLocalTopY(t, i) || IsLocalBottomY(t, i);
}

int FindPlateauBegin(const Trace& t, int first, int i, int tol) {
  if (i < first) return i + 1;
  int j = i;
  while (j - 1 >= first && IsWithinTolerance(BuilderY(t, j - 1), BuilderY(t, i), tol)) --j;
  return j;
}

int FindPlateauEnd(const Trace& t, int last, int i, int tol) {
  if (i > last) return i - 1;
  int j = i;
  while (j + 1 <= last && IsWithinTolerance(BuilderY(t, j + 1), BuilderY(t, i), tol)) ++j;
  return j;
}

bool IsBottomPlateau(const Trace& t, int first, int last, int lo, int hi, int y0) {
  return (lo != first && BuilderY(t, lo - 1) < y0 && (hi == last || BuilderY(t, hi + 1) < y0)) ||
         (hi != last && BuilderY(t, hi + 1) < y0 && (lo == first || BuilderY(t, lo - 1) < y0));
}

bool IsTopPlateau(const Trace& t, int first, int last, int lo, int hi, int y0) {
  return (lo != first && BuilderY(t, lo - 1) > y0 && (hi == last || BuilderY(t, hi + 1) > y0)) ||
         (hi != last && BuilderY(t, hi + 1) > y0 && (lo == first || BuilderY(t, lo - 1) > y0));
}

// The point after i to look at once the candidate i, with plateau ending at
// hi and turning y y0, is passed over: the following points up to hi at the
// same y would find the same plateau and be passed over alike.
int NextAfterPassedOver(const Trace& t, int i, int hi, int y0) {
  int j = i + 1;
  while (j <= hi && BuilderY(t, j) == y0) ++j;
  return j;
}

}  // namespace

void ExtremumInformationBuilder::Append(uint8_t type, uint8_t mark, uint8_t shape, int begin,
                                        int end, int point) {
  ExtremumInformation r;
  r.type = type;
  r.mark = mark;
  r.savedMark = 0;
  r.shape = shape;
  r.begin = begin;
  r.end = end;
  r.point = point;
  // The list grows by doubling: a long zigzag stroke has an extremum every
  // few points, and growing by the array's fixed step would copy the list
  // again and again.
  if (infos_->Size() == infos_->Capacity()) infos_->Reserve(2 * infos_->Size() + 64);
  infos_->PushBack(r);
}

int ExtremumInformationBuilder::FindLastOfType(uint8_t type) const {
  for (int i = static_cast<int>(infos_->Size()) - 1; i >= 0; --i) {
    const uint8_t t = (*infos_)[static_cast<size_t>(i)].type;
    if (t == kStrokeBegin) return -2;
    if (t == type) return i;
  }
  return 0;
}

int ExtremumInformationBuilder::FindFirstOfType(uint8_t type) const {
  int begin = -1;
  for (int i = static_cast<int>(infos_->Size()) - 1; i >= 0; --i) {
    if ((*infos_)[static_cast<size_t>(i)].type == kStrokeBegin) {
      begin = i;
      break;
    }
  }
  for (int i = begin + 1; i < static_cast<int>(infos_->Size()); ++i) {
    if ((*infos_)[static_cast<size_t>(i)].type == type) return i;
  }
  return -2;
}

void ExtremumInformationBuilder::Build(const Trace& trace, int16_t tolerance, InfoList* infos) {
  infos_ = infos;
  infos->Clear();
  StrokeRanges strokes(trace, 1);
  int tol = tolerance < 2 ? 2 : tolerance;
  for (size_t s = 0; s < strokes.Size(); ++s) {
    const int first = GetPointIndex(trace, strokes[s].first);
    const int last = GetPointIndex(trace, strokes[s].last) - 1;
    Append(kStrokeBegin, 0, 0, first, first, first);
    ScanStroke(trace, s == 0 ? first + 1 : first, last, tol);
    Append(kStrokeEnd, 0, 0, last, last, last);
  }
}

void ExtremumInformationBuilder::ScanStroke(const Trace& trace, int first, int last,
                                            int tolerance) {
  uint8_t prev = 0;
  for (int i = first; i <= last;) {
    if (!IsTurningCandidate(trace, first, last, i)) {
      ++i;
      continue;
    }
    int lo = FindPlateauBegin(trace, first, i, tolerance);
    int hi = FindPlateauEnd(trace, last, i, tolerance);
    const int y0 = BuilderY(trace, i);
    uint8_t type = 0;
    if (IsBottomPlateau(trace, first, last, lo, hi, y0)) {
      if (prev == kLower) {
        i = NextAfterPassedOver(trace, i, hi, y0);
        continue;
      }
      type = kLower;
    } else if (IsTopPlateau(trace, first, last, lo, hi, y0)) {
      if (prev == kUpper) {
        i = NextAfterPassedOver(trace, i, hi, y0);
        continue;
      }
      type = kUpper;
    } else {
      i = NextAfterPassedOver(trace, i, hi, y0);
      continue;
    }
    int b = i;
    int best = y0;
    for (int j = lo; j <= hi; ++j) {
      const int y = BuilderY(trace, j);
      if (type == kLower ? y > best : y < best) {
        best = y;
        b = j;
      }
    }
    int e = b + 1;
    while (e <= last && BuilderY(trace, e) == best) ++e;
    const int mid = (b + e - 1) >> 1;
    if (mid != i) {
      lo = FindPlateauBegin(trace, first, mid, tolerance);
      hi = FindPlateauEnd(trace, last, mid, tolerance);
    }
    Append(type, 0, 0, lo, hi, mid);
    prev = type;
    i = hi + 1;
  }
  const int a = FindLastOfType(kLower);
  const int b = FindLastOfType(kUpper);
  if (a != -2 && b != -2) {
    ExtremumInformation& ra = (*infos_)[static_cast<size_t>(a)];
    ExtremumInformation& rb = (*infos_)[static_cast<size_t>(b)];
    if (ra.end < last && rb.end < last) {
      if (ra.end > rb.end) {
        ra.end = last;
      } else {
        rb.end = last;
      }
    }
  }
  const int fa = FindFirstOfType(kLower);
  const int fb = FindFirstOfType(kUpper);
  if (fa != -2 && fb != -2) {
    ExtremumInformation& ra = (*infos_)[static_cast<size_t>(fa)];
    ExtremumInformation& rb = (*infos_)[static_cast<size_t>(fb)];
    if (ra.begin > first && rb.begin > first) {
      if (ra.begin < rb.begin) {
        ra.begin = first;
      } else {
        rb.begin = first;
      }
    }
  }
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
