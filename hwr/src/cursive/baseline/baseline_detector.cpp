// The detector handle and the detection itself: preparation of the working
// trace and its turning points, at most two fitting passes with a saved
// first attempt, flat fallback lines, narrowing or widening of a weakly
// supported band, and the normalised output.
#include "hwr/src/cursive/baseline/baseline_detector.h"

#include <algorithm>
#include <new>
#include <utility>

#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

inline int Y(const Trace& t, int i) { return t[static_cast<size_t>(i)].y; }

}  // namespace

AbstractBaselineDetector::~AbstractBaselineDetector() { delete detector_; }

// The detector is created on the first call and kept for later ones, so DoDetect has to reset what
// a former call left behind. If the allocation fails, the outputs stay untouched.
void AbstractBaselineDetector::Detect(const Trace& input, Trace* out, int* midline,
                                      int* baseline) {
  if (detector_ == nullptr) {
    void* storage = Memory::Allocate(sizeof(BaselineDetector));
    if (storage == nullptr) return;
    detector_ = ::new (storage) BaselineDetector();
  }
  detector_->DoDetect(input, out, midline, baseline);
}

void AbstractBaselineDetector::DoDetect(const Trace&, Trace*, int*, int*) {}

void AbstractBaselineDetector::GetLinePoints(Trace*, Trace*) {}

BaselineDetector::BaselineDetector() {
  baselinePoints_.SetStep(32);
  midlinePoints_.SetStep(32);
  order_.SetStep(32);
  pointMap_.SetStep(32);
  extremumInfo_.SetStep(32);
}

BaselineDetector::~BaselineDetector() = default;

// Hands out the lines stored at the end of the last DoDetect. Attribute entries without bits are
// left out. The first loop counts what will be copied so that one Reserve suffices; if it fails,
// the target stays empty.
void BaselineDetector::GetLinePoints(Trace* baseline, Trace* midline) {
  auto copy = [](const Trace& from, Trace* to) {
    size_t count = 0;
    for (const Point& p : from) count += p.x == Trace::kAttribMark && p.y == 0 ? 0 : 1;
    to->Clear();
    if (to->Capacity() < count && !to->Reserve(count)) return;
    for (const Point& p : from) {
      if (p.x == Trace::kAttribMark && p.y == 0) continue;
      to->PushBack(p);
    }
  };
  copy(baselinePoints_, baseline);
  copy(midlinePoints_, midline);
}

// Both output positions are set first, so they hold on every return path. Lower extrema shape the
// baseline and upper extrema the midline; y grows downwards, so the baseline has the larger y.
void BaselineDetector::DoDetect(const Trace& input, Trace* out, int* midline, int* baseline) {
  *midline = kNormMidline;
  *baseline = kNormBaseline;
  order_.Clear();
  pointMap_.Clear();
  ResetState();

  // `a` is the trace that gets normalised and `b` its resampled copy, used to find extrema. `c` is
  // the baseline curve and `d` the midline curve, both indexed like `a`.
  Trace a;
  Trace b;
  Trace e;
  Trace c;
  Trace d;
  ExtremumList lower;
  ExtremumList upper;
  MutableArray<int> heights;

  // A: the input's pen points and stroke ends. Detecting in place (out is
  // the input) on an input that holds no other attribute entries, A takes
  // the input's storage instead of copying it; the input is not read again.
  const auto kept_whole = [](const Point& p) {
    return !Trace::IsAttrib(p) || (static_cast<unsigned int>(p.y) & 1u) != 0;
  };
  if (out == &input && std::all_of(input.begin(), input.end(), kept_whole)) {
    a = std::move(*out);
  } else {
    Trace::AssignWithAttrib(&a, input, 1);
  }
  // Counted before resampling, so this is the entry count of `a`, which the curves and the output
  // have to match, not that of `b`.
  workCount_ = pointCount_ = static_cast<int>(a.Size());
  Trace::AssignWithAttrib(&b, a, ~0u);

  Rect box = hwr::PointBound(b);
  if (box.right < 0) box.right = 0;
  bound_ = box;
  // The sampling step follows the height of the writing, a sixteenth of it but at least 2.
  int step = static_cast<int16_t>((static_cast<int64_t>(bound_.bottom) - bound_.top) / 16);
  if (step < 2) step = 2;

  ResampleTrace(&b, &e, step);
  // b now holds the resampled working trace (at most some 8,000 entries) in
  // the storage of the whole input; the same entries in e's storage let
  // that go for the rest of the detection.
  b = std::move(e);

  // The tolerance is 0.8 of the step, cut to an integer, with 1 raised to 2 and 8 lowered to 7. A
  // height of 160 gives step 10, then 8, then 7; the smallest step 2 gives 1, then 2.
  int tolerance = (step * 8) / 10;
  if (tolerance == 1) tolerance = 2;
  tolerance = static_cast<int16_t>(tolerance);
  if (tolerance == 8) tolerance = 7;
  {
    ExtremumInformationBuilder builder;
    builder.Build(b, static_cast<int16_t>(tolerance), &extremumInfo_);
  }
  window_ = static_cast<int16_t>(tolerance);
  // Mode 16 fits with outlier removal and a scored second attempt. Mode 32 fits stroke by stroke
  // in a single pass. A run that starts in 16 may still switch to 32 further down.
  mode_ = (flags_ & 0x10) != 0 ? 16 : 32;
  for (ExtremumInformation& r : extremumInfo_) {
    if (r.type == kUpper || r.type == kLower) {
      r.shape = 1;
      r.mark = 0;
    }
  }

  const int boundH = bound_.bottom - bound_.top;
  int medianH = boundH;
  int maxH = 0;
  int meanH = boundH;
  // Heights are collected twice: this set feeds the classifier, and the set taken after Classify
  // gives the median and mean used for fitting. maxH is not renewed and stays from this first set.
  // Without any heights the box height stands in.
  CollectStrokeHeights(b, &heights);
  if (!heights.Empty()) {
    medianH = GetMedian(heights);
    maxH = 0;
    for (int h : heights) maxH = std::max(maxH, h);
  }
  int out1 = 0;
  int out2 = 0;
  int out3 = 0;
  uint8_t flagByte = 0;
  {
    StrokeClassifier classifier;
    classifier.Setup(medianH, maxH, static_cast<int>(heights.Size()), window_, flags_);
    classifier.Classify(b, &extremumInfo_, bound_, &out1, &out2, &out3, &flagByte);
  }
  CollectStrokeHeights(b, &heights);
  if (!heights.Empty()) {
    medianH = GetMedian(heights);
    meanH = GetMean(heights, false);
  } else {
    medianH = meanH = boundH;
  }

  int count3 = 0;
  int count1 = 0;
  int spacing = 0;
  int xh = 0;
  int mid = 0;
  int base = 0;
  int n = 0;
  int r = 0;
  int bestR = 0;
  int aux1 = 0;
  int aux3 = 0;
  bool retried = false;
  bool upperHasStep = false;
  bool lowerHasStep = false;
  ExtremumList savedLower;
  ExtremumList savedUpper;
  // The retry after a poor score and the switch to mode 32 share this budget, so the loop ends
  // after two passes at most.
  int passesLeft = 2;
  bool fallback = false;
  bool wide = false;
  int lowerFirstX = 0;
  int lowerLastX = 0;
  int upperFirstX = 0;
  int upperLastX = 0;

  // Box width over twice the larger of the two counts, so both must be collected first. A width of
  // 600 with counts 3 and 5 gives 600 / 10 = 60; two zero counts divide by 2.
  auto spacingOf = [&]() {
    const int most = std::max(count1, count3);
    const int divisor = most == 0 ? 2 : 2 * most;
    return (bound_.right - bound_.left) / divisor;
  };
  // The midline is built against the baseline curve, so `c` must be up to date before this runs.
  auto measure = [&]() {
    BuildMidlineCurve(a, upper, spacing, c, &d);
    n = BuildXOrder(a);
    MeasureLines(a, upper, lower, n, &xh, &mid, &base, c, d);
  };

  // Each pass collects its extrema anew, but aux1, aux3, retried and the two step flags carry
  // over, and this is how the second pass filters differently from the first.
  while (true) {
    lower.Clear();
    upper.Clear();
    if (mode_ == 32) {
      out3 = CountStrokes(b, &medianH);
      CollectStrokeExtrema(b, kLower, &lower, &count3);
      CollectStrokeExtrema(b, kUpper, &upper, &count1);
      if (lower.Empty() || upper.Empty()) {
        fallback = true;
        wide = StartsWithBarStrokes(out3);
        break;
      }
      SortExtremaByX(&lower);
      SortExtremaByX(&upper);
      RelabelPairedRuns(b, &lower, count3, kLower, medianH, c);
      spacing = spacingOf();
      BuildBaselineCurve(a, lower, spacing, &c);
      // The lower list is relabelled again only if the upper relabelling returned true, and the
      // baseline is rebuilt only if both calls did.
      if (RelabelPairedRuns(b, &upper, count1, kUpper, medianH, c) &&
          RelabelPairedRuns(b, &lower, count3, kLower, medianH, c)) {
        BuildBaselineCurve(a, lower, spacing, &c);
      }
      measure();
      break;
    }
    int totalShift = 0;
    CollectExtrema(b, kLower, &lower, &count3, &totalShift);
    CollectExtrema(b, kUpper, &upper, &count1, &totalShift);
    if (upper.Empty() || lower.Empty()) {
      fallback = true;
      wide = StartsWithBarStrokes(out3);
      break;
    }
    SortExtremaByX(&lower);
    // The end positions are taken right after sorting and before any removal, so later tests still
    // measure against the full extent of the line.
    lowerFirstX = lower[0].x;
    lowerLastX = lower[lower.Size() - 1].x;
    SortExtremaByX(&upper);
    upperFirstX = upper[0].x;
    upperLastX = upper[upper.Size() - 1].x;
    if (out3 > 3 && flagByte != 0) out2 = 0;
    int span = bound_.right - bound_.left;
    if (lower.Size() > 1 && lowerLastX - lowerFirstX >= boundH) span = lowerLastX - lowerFirstX;
    // Depth is 1.4 times the average gap between lower extrema. A span of 400 with 5 of them gives
    // 5600 / 50 = 112. The empty check above keeps the divisor from being zero.
    const int depth = (span * 14) / (10 * static_cast<int>(lower.Size()));
    bool changed = RemoveOutliers(b, &lower, count3, kLower, depth, medianH, meanH, maxH,
                                  lowerFirstX, lowerLastX, aux3, retried, 0, out2, upperHasStep,
                                  lowerHasStep, c);
    spacing = spacingOf();
    BuildBaselineCurve(a, lower, spacing, &c);
    // Removing outliers moves the baseline, so extrema that now look shallow may come back and a
    // second removal runs on the new curve. The curve is rebuilt after each change because the
    // next step measures against it.
    if (changed) {
      int maxDrop = MaxLowerDrop(b, c);
      const bool restored = RestoreShallowLowerExtrema(b, &lower, maxDrop, c);
      const bool again = RemoveOutliers(b, &lower, count3, kLower, depth, medianH, meanH, maxH,
                                        lowerFirstX, lowerLastX, aux3, retried, 0, out2,
                                        upperHasStep, lowerHasStep, c);
      if (again || restored) BuildBaselineCurve(a, lower, spacing, &c);
      if (again) {
        maxDrop = MaxLowerDrop(b, c);
        if (RestoreShallowLowerExtrema(b, &lower, maxDrop, c)) {
          BuildBaselineCurve(a, lower, spacing, &c);
        }
      }
    }
    // Largest height of an upper extremum above the baseline, taken before shallow ones are
    // dropped so that they still count.
    int maxRise = 0;
    for (const Extremum& u : upper) maxRise = std::max(maxRise, Y(c, u.source) - u.y);
    DropShallowUpperExtrema(b, &upper, retried, c);
    changed = RemoveOutliers(b, &upper, count1, kUpper, depth, medianH, meanH, maxH, upperFirstX,
                             upperLastX, aux1, retried, maxRise, out2, upperHasStep, lowerHasStep,
                             c);
    if (changed) {
      RemoveOutliers(b, &upper, count1, kUpper, depth, medianH, meanH, maxH, upperFirstX,
                     upperLastX, aux1, retried, maxRise, out2, upperHasStep, lowerHasStep, c);
    }
    measure();
    r = ScoreLines(a, b, lower, static_cast<int>(upper.Size()), mid, base, xh, &aux1, &aux3,
                   retried, c, d);
    // A higher score is worse. Above 99 no retry is tried and flat lines are used at once.
    if (r > 99) {
      fallback = true;
      wide = false;
      break;
    }
    // Labels are cleared so that the step flags below describe this pass alone. A step in either
    // line adds one to the score, and the flags then steer the next pass.
    for (Extremum& x : lower) x.label = 0;
    for (Extremum& x : upper) x.label = 0;
    LabelSteppedExtrema(b, &lower, count3, medianH, kLower, lowerFirstX, lowerLastX, false, true,
                        c);
    LabelSteppedRuns(b, &lower, medianH, kLower, lowerFirstX, lowerLastX, 2, false, true, c);
    LabelSteppedExtrema(b, &upper, count1, medianH, kUpper, upperFirstX, upperLastX, false, true,
                        c);
    LabelSteppedRuns(b, &upper, medianH, kUpper, upperFirstX, upperLastX, 2, false, true, c);
    upperHasStep = false;
    for (const Extremum& x : upper) {
      upperHasStep = upperHasStep || x.label == 20 || x.label == 40 || x.label == 60;
    }
    lowerHasStep = false;
    for (const Extremum& x : lower) lowerHasStep = lowerHasStep || x.label == 30 || x.label == 50;
    if (upperHasStep || lowerHasStep) ++r;
    // Any penalty in the first attempt saves its lists and score and asks for a second attempt.
    if (r > 0 && !retried) {
      bestR = r;
      savedLower = lower;
      savedUpper = upper;
      for (ExtremumInformation& info : extremumInfo_) {
        if (info.type == kUpper || info.type == kLower) info.savedMark = info.mark;
      }
      retried = true;
      if (passesLeft != 1) {
        passesLeft = 1;
        continue;
      }
      break;
    }
    // Both attempts scored badly and each had a line resting on at most one extremum, so neither
    // is worth keeping.
    if (retried && bestR > 2 && r > 2 && (lower.Size() <= 1 || upper.Size() <= 1) &&
        (savedLower.Size() <= 1 || savedUpper.Size() <= 1)) {
      fallback = true;
      wide = false;
      break;
    }
    // The second attempt has to score strictly lower to win; on a tie the first one is restored
    // and its lines are measured again. `n` can stay, since it depends only on `a`.
    if (retried && bestR <= r) {
      lower = savedLower;
      upper = savedUpper;
      BuildMidlineCurve(a, upper, spacing, c, &d);
      BuildBaselineCurve(a, lower, spacing, &c);
      MeasureLines(a, upper, lower, n, &xh, &mid, &base, c, d);
    }
    if (mode_ == 16 && flagByte != 0 && PrefersStrokeMode(b, c, d)) {
      // The mode also picks the output mapping, so the change takes effect there even when no pass
      // is left.
      mode_ = 32;
      if (passesLeft != 1) {
        passesLeft = 1;
        continue;
      }
      break;
    }
    // Extend each line at the ends where only the other line has candidates.
    if (n < 1) break;
    const int o = order_[0];
    bool upperExtended = false;
    bool lowerExtended = false;
    if (xh >= 2 * (Y(c, o) - Y(d, o))) {
      if (lower.Empty() || upper.Empty()) break;
    }
    // The last extrema are copied before the left end is extended, because that step may add to
    // either list.
    const Extremum lastUpper = upper.Empty() ? Extremum() : upper[upper.Size() - 1];
    const Extremum lastLower = lower.Empty() ? Extremum() : lower[lower.Size() - 1];
    // Extends when the band at the leftmost point is at most half the body height. With xh 40,
    // baseline 100 and midline 85, 2 * 15 = 30 passes. The line that starts further right borrows
    // the other's extrema, shifted by its own distance from that line. 16 is passed for the left
    // end, 32 for the right.
    if (xh >= 2 * (Y(c, o) - Y(d, o))) {
      if (lower[0].x < upper[0].x) {
        ExtendFromOtherLine(&upper, lower, upper[0].y - Y(c, upper[0].source), 16);
        upperExtended = true;
      } else {
        ExtendFromOtherLine(&lower, upper, lower[0].y - Y(d, lower[0].source), 16);
        lowerExtended = true;
      }
    }
    const int o2 = order_[static_cast<size_t>(n - 1)];
    const int wRight = 2 * (Y(c, o2) - Y(d, o2));
    // Both ends are judged on the curves as they were before any extension; the rebuild comes
    // once, after both.
    if (xh >= wRight) {
      if (lower.Empty() || upper.Empty()) break;
      if (lastUpper.x <= lastLower.x) {
        ExtendFromOtherLine(&upper, lower, lastUpper.y - Y(c, lastUpper.source), 32);
        upperExtended = true;
      } else {
        ExtendFromOtherLine(&lower, upper, lastLower.y - Y(d, lastLower.source), 32);
        lowerExtended = true;
      }
    }
    if (upperExtended) BuildMidlineCurve(a, upper, spacing, c, &d);
    if (lowerExtended) BuildBaselineCurve(a, lower, spacing, &c);
    if (upperExtended || lowerExtended) MeasureLines(a, upper, lower, n, &xh, &mid, &base, c, d);
    // A single point where the baseline is not below the midline makes the fit unusable, and flat
    // lines replace it.
    const int points = std::min({pointCount_, static_cast<int>(c.Size()), static_cast<int>(d.Size())});
    for (int i = 0; i < points; ++i) {
      if (!IsStrokeEnd(a, i) && Y(c, i) - Y(d, i) <= 0) {
        fallback = true;
        wide = false;
        break;
      }
    }
    break;
  }
  if (fallback) BuildFallbackLines(a, &c, &d, &base, &mid, &xh, &n, wide, lower);

  // The curves must cover every entry of the input copy; a failed growth
  // leaves the detection without usable lines.
  const int points = pointCount_;
  // An empty output marks this failure; the two fixed positions are still set.
  if (static_cast<int>(c.Size()) < points || static_cast<int>(d.Size()) < points) {
    out->Clear();
    return;
  }
  // With at most 6 extrema and a body above about three quarters of the box height, the band is
  // narrowed from both sides. For boundH 100 and xh 90, s is 15 and xh becomes 60; where the band
  // is 90, each curve moves by (1350 + 50) / 100 = 14. The test for boundH above 0 protects that
  // division.
  if (count3 + count1 <= 6 && boundH > 0 && boundH - ((boundH + 2) >> 2) < xh) {
    const int s = (xh + 3) / 6;
    xh -= 2 * s;
    for (int i = 0; i < points; ++i) {
      if (IsStrokeEnd(a, i)) continue;
      const int64_t band = static_cast<int64_t>(Y(c, i)) - Y(d, i);
      const int dd = static_cast<int>(std::min<int64_t>(s, (s * band + (boundH >> 1)) / boundH));
      c[static_cast<size_t>(i)].y -= dd;
      d[static_cast<size_t>(i)].y += dd;
    }
  }
  // A very thin band is widened by 6 on each side, so xh 8 becomes 20 and the scale below does not
  // blow up.
  if (xh <= 11) {
    for (int i = 0; i < points; ++i) {
      if (IsStrokeEnd(a, i)) continue;
      c[static_cast<size_t>(i)].y += 6;
      d[static_cast<size_t>(i)].y -= 6;
    }
    xh += 12;
  }
  // The output is written over A, entry by entry (each is read only for its
  // own output entry), and handed over whole.
  const int64_t body = std::max(1, xh);
  for (int i = 0; i < points; ++i) {
    const Point p = a[static_cast<size_t>(i)];
    if (IsStrokeEnd(a, i)) continue;
    const int64_t cy = Y(c, i);
    const int64_t dy = Y(d, i);
    const int64_t band = std::max<int64_t>(1, cy - dy);
    int64_t y = 0;
    // Mode 32 stretches everything by the local band. Otherwise only points between the lines use
    // it, and points outside use the body height, so ascenders and descenders keep their scale
    // where the band varies. With lines at 60 and 100 and body 50, y 80 maps to kNormMidline + 40
    // and y 125 to kNormBaseline + 40.
    if (mode_ == 32) {
      y = kNormMidline + 80 * (p.y - dy) / band;
    } else if (p.y > cy) {
      y = kNormBaseline + 80 * (p.y - cy) / body;
    } else if (p.y >= dy) {
      y = kNormMidline + 80 * (p.y - dy) / band;
    } else if (p.y >= cy) {
      y = kNormBaseline + 80 * (p.y - cy) / body;
    } else {
      y = kNormMidline + 80 * (p.y - dy) / body;
    }
    Point& q = a[static_cast<size_t>(i)];
    // One body height is 80 units wide as well, and the left edge of the box lands on 80.
    q.x = static_cast<int>(80 + 80 * (static_cast<int64_t>(p.x) - bound_.left) / body);
    q.y = static_cast<int>(y);
    q.z = 0;
  }
  a.Resize(static_cast<size_t>(points));
  *out = std::move(a);
  // The order is rebuilt from the normalised trace, but the stored line points come from the
  // curves, which were not scaled.
  n = BuildXOrder(*out);
  GatherByOrder(c, n, &baselinePoints_);
  GatherByOrder(d, n, &midlinePoints_);
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
