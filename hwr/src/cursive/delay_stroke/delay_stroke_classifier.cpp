/*
 * Labels each stroke of a line as delayed or not by turning it into 74 numbers and putting them to
 * one trained model. Create picks and loads that model and must succeed before Classify can
 * answer. Classify splits the trace and visits the strokes in order; a stroke labelled 0 joins the
 * context, and later strokes are measured against that context, so one label influences those
 * after it. The numbers relate the stroke to the end of the context, to its nearest crossing and
 * to the band, and include two ink histograms drawn on a small grid.
 */
#include "hwr/src/cursive/delay_stroke/delay_stroke_classifier.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hwr/src/base/port/math.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

using Trace = TraceBase<Point>;
using ConstRange = Trace::ConstRange;

constexpr int kGrid = 30;
// The middle of a window lands on this cell once GetWindowFeature has scaled it, so it has to stay
// half of kGrid.
constexpr int kCentre = 15;

// First word of the block, read through a stream over the block's own bytes:
// leading white space skipped, then the printable bytes up to the first white
// space or control byte. The forest format's name is followed directly by its
// binary version number, which this ends the word at.
std::string FirstWord(const DataBlock& block) {
  DataBlockStream in(block);
  std::string word;
  int c = in.get();
  while (c != std::char_traits<char>::eof() && std::isspace(c)) c = in.get();
  // The cap of 64 bounds the copy when the block is one long printable run. The name compared
  // against has 13 characters, so cutting the word cannot change the choice.
  while (c != std::char_traits<char>::eof() && std::isgraph(c) && word.size() < 64) {
    word.push_back(static_cast<char>(c));
    c = in.get();
  }
  return word;
}

// Points of a range, attribute entries skipped.
template <class F>
void ForEachPoint(const ConstRange& range, F f) {
  for (const Point& p : range) {
    if (!Trace::IsAttrib(p)) f(p);
  }
}

// Calls f(p, q) for every pair of consecutive entries that are both points.
template <class F>
void ForEachSegment(const ConstRange& range, F f) {
  for (const Point* p = range.begin(); p + 1 < range.end(); ++p) {
    if (!Trace::IsAttrib(p[0]) && !Trace::IsAttrib(p[1])) f(p[0], p[1]);
  }
}

// True when the two intervals share at least one value, whatever the order of their ends: 5..0 and
// 5..9 meet at 5.
bool SpansTouch(int a0, int a1, int b0, int b1) {
  return std::max(std::min(a0, a1), std::min(b0, b1)) <= std::min(std::max(a0, a1), std::max(b0, b1));
}

// Divisor standing in for a band height (or sum) of zero, which would
// otherwise turn the band-relative values into inf or NaN.
double Divisor(int64_t v) { return v == 0 ? 1.0 : static_cast<double>(v); }

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The square of half size r around c, its corners ordered (a negative r from
// an upside-down band swaps them) and kept in the coordinate range.
Rect Window(const Point& c, int64_t r) {
  // For a band of 200 to 100, H is -100 and r is -69; around x = 50 that gives a = 119 and b =
  // -19, which the min and max below turn into -19..119.
  const int32_t a = Clamp32(int64_t{c.x} - r);
  const int32_t b = Clamp32(int64_t{c.x} + r);
  const int32_t u = Clamp32(int64_t{c.y} - r);
  const int32_t v = Clamp32(int64_t{c.y} + r);
  return Rect{std::min(a, b), std::min(u, v), std::max(a, b), std::max(u, v)};
}

// Rings widen outwards: up to 2, 3 to 4, 5 to 8, then 9 and more. With 8 sectors to a ring the
// highest bin is 3 * 8 + 7 = 31, the last one of a window descriptor.
int Ring(int d) {
  if (d <= 2) return 0;
  if (d <= 4) return 1;
  if (d <= 8) return 2;
  return 3;
}

}  // namespace

// Refuses every module, so that a caller cannot put a second classifier beside the held one;
// Classify fails unless there is exactly one.
bool DelayStrokeClassifier::AddModule(ModuleBase* module) {
  (void)module;
  return false;
}

Result DelayStrokeClassifier::Create(const DataBlock& model) {
  BaseDelayStrokeClassifier* created = nullptr;
  if (FirstWord(model) == "random_forest") {
    created = new RFDelayStrokeClassifer();
  } else {
    created = new SVMDelayStrokeClassifer();
  }
  // A new model replaces the one held before; a model that does not load
  // leaves no classifier, so every Classify fails instead of answering from
  // an empty model.
  Clear();
  // The call names the base class because this class's own AddModule refuses everything. It
  // follows Clear so that the new classifier is the sole entry.
  ModuleManager<BaseDelayStrokeClassifier>::AddModule(created);
  const Result result = created->Initialize(model);
  if (result != kSuccess) Clear();
  return result;
}

Result DelayStrokeClassifier::Classify(const Trace& trace, const Pair<int, int>& band,
                                       std::vector<int>* labels) {
  if (labels == nullptr || modules.size() != 1 || !modules[0]) return kFailure;
  // This shared pointer keeps the classifier alive until the run ends, even if the module list
  // drops it meanwhile.
  const boost::shared_ptr<BaseDelayStrokeClassifier> held = modules[0];
  return ClassifyStrokes(held.get(), trace, band, labels);
}

Result DelayStrokeClassifier::ClassifyStrokes(BaseDelayStrokeClassifier* classifier,
                                              const Trace& trace, const Pair<int, int>& band,
                                              std::vector<int>* labels) {
  const SegmentBase<const Trace, ConstRange> strokes(trace, 1);
  const size_t n = strokes.Size();
  labels->assign(n, 0);
  if (n < 2) return kSuccess;
  MutableArray<ConstRange> context;
  context.SetStep(32);
  context.Reserve(n - 1);
  std::vector<Rect> rects;
  rects.reserve(n);
  // The first stroke has nothing before it to be compared with, so it keeps label 0 and starts the
  // context.
  context.PushBack(strokes[0]);
  rects.push_back(PointBound(strokes[0]));
  for (size_t i = 1; i < n; ++i) {
    // On failure the labels decided so far stay in the vector and the remaining ones are still 0.
    if (CheckDelayStroke(classifier, trace, strokes[i], context, band, rects, &(*labels)[i]) ==
        kFailure) {
      return kFailure;
    }
    // A delayed stroke stays out of the context, so a dot set far back does not move the end point
    // that later strokes are measured from. Both lists grow together because context_rects[j] must
    // be the box of context[j].
    if ((*labels)[i] == 0) {
      rects.push_back(PointBound(strokes[i]));
      context.PushBack(strokes[i]);
    }
  }
  return kSuccess;
}

Result DelayStrokeClassifier::CheckDelayStroke(BaseDelayStrokeClassifier* classifier,
                                               const Trace& trace, const ConstRange& stroke,
                                               const MutableArray<ConstRange>& context,
                                               const Pair<int, int>& band,
                                               const std::vector<Rect>& context_rects,
                                               int* label) {
  std::vector<double> features;
  if (GetStrokeFeature(trace, stroke, context, context_rects, band, &features) == kFailure) {
    *label = 0;
    // Having no features means that no decision is needed: the stroke counts as an ordinary one
    // and, through label 0, joins the context.
    return kSuccess;
  }
  if (!classifier->ClassifyStroke(features, label)) {
    VARNEL_LOG_ERROR("Error ClassifyStroke\n");
    return kFailure;
  }
  return kSuccess;
}

Result DelayStrokeClassifier::GetStrokeFeature(const Trace& trace, const ConstRange& stroke,
                                               const MutableArray<ConstRange>& context,
                                               const std::vector<Rect>& context_rects,
                                               const Pair<int, int>& band,
                                               std::vector<double>* features) {
  (void)trace;
  features->clear();
  if (context.Empty() || context_rects.size() < context.Size()) return kFailure;
  // F: first point of the stroke.
  const Point* first = nullptr;
  for (const Point& p : stroke) {
    if (!Trace::IsAttrib(p)) {
      first = &p;
      break;
    }
  }
  if (first == nullptr) return kFailure;
  const Point F = *first;
  // L: last point of the last context stroke.
  const ConstRange& last = context[context.Size() - 1];
  if (last.Empty()) return kFailure;
  const Point* lp = last.end() - 1;
  while (lp > last.begin() && Trace::IsAttrib(*lp)) --lp;
  const Point L = *lp;
  // Writing that continues to the right is not put to the model. Past this check F.x - L.x is zero
  // or negative.
  if (F.x > L.x) return kFailure;

  const int T = band.first;
  const int B = band.second;
  const int64_t H = int64_t{B} - T;
  const double h = Divisor(H);
  // Half size of both windows, about 0.7 of the band height in whole units: H = 100 gives 707 / 10
  // = 70.
  const int64_t r = ((H + 1) * 7) / 10;

  // Bounding box, centroid and point count of the stroke.
  int64_t sx = 0;
  int64_t sy = 0;
  int64_t count = 0;
  const Rect box = PointBound(stroke);
  ForEachPoint(stroke, [&](const Point& p) {
    sx += p.x;
    sy += p.y;
    ++count;
  });
  Point G{};
  if (count > 0) {
    G.x = static_cast<int32_t>(sx / count);
    G.y = static_cast<int32_t>(sy / count);
  }

  // The order of the values is part of the model's input format, since a model addresses them by
  // position: 2 offsets, 32 values for the context window, 32 for the stroke's own window, then 8
  // single values.
  features->reserve(kFeatureCount);
  // Offsets are in hundredths of the band height, which makes them independent of writing size:
  // F.x = 40, L.x = 90 and h = 50 give -100.
  features->push_back(static_cast<double>(int64_t{F.x} - L.x) * 100 / h);
  features->push_back(static_cast<double>(int64_t{F.y} - L.y) * 100 / h);

  // Anchor: the crossing of the stroke with the context nearest the centroid.
  Point P = G;
  size_t k = context.Size() - 1;
  // A single point has no segments to cross anything, so its anchor stays at the centroid and k at
  // the last context stroke.
  if (count >= 2) {
    bool found = false;
    int64_t best = 0;
    for (size_t j = 0; j < context.Size(); ++j) {
      const ConstRange& c = context[j];
      size_t c_points = 0;
      ForEachPoint(c, [&](const Point&) { ++c_points; });
      if (c_points <= 1) continue;
      const Rect& cr = context_rects[j];
      // The boxes must overlap by more than zero in both directions before the costly comparison
      // of every segment pair is worth doing.
      if (int64_t{std::min(box.right, cr.right)} - std::max(cr.left, box.left) <= 0 ||
          int64_t{std::min(cr.bottom, box.bottom)} - std::max(cr.top, box.top) <= 0) {
        continue;
      }
      ForEachSegment(stroke, [&](const Point& p, const Point& p2) {
        ForEachSegment(c, [&](const Point& q, const Point& q2) {
          // A cheap rejection before the exact intersection: segments whose x or y spans are apart
          // cannot meet.
          if (!SpansTouch(p.x, p2.x, q.x, q2.x) || !SpansTouch(p.y, p2.y, q.y, q2.y)) return;
          Point X{};
          if (IntersectSegments(p, p2, q, q2, &X) != kSuccess) return;
          const int64_t dx = int64_t{X.x} - G.x;
          const int64_t dy = int64_t{X.y} - G.y;
          const int64_t d = dx * dx + dy * dy;
          // The strict comparison lets the first crossing found win a tie, so the earlier context
          // stroke is kept.
          if (!found || d < best) {
            found = true;
            best = d;
            P = X;
            k = j;
          }
        });
      });
    }
  }

  std::vector<double> window;
  // The first window shows the context's ink around the anchor; the second, below, shows the
  // stroke's own ink around its centroid.
  const Rect w1 = Window(P, r);
  GetWindowFeature(context, w1, &window);
  features->insert(features->end(), window.begin(), window.end());
  MutableArray<ConstRange> self;
  self.PushBack(stroke);
  const Rect w2{Clamp32(int64_t{G.x} - r), Clamp32(int64_t{G.y} - r), Clamp32(int64_t{G.x} + r),
                Clamp32(int64_t{G.y} + r)};
  GetWindowFeature(self, w2, &window);
  features->insert(features->end(), window.begin(), window.end());

  // Whether the last context stroke runs along the band right of the stroke
  // for more than one and a half band heights.
  double along = 0.0;
  for (const Point* p = last.begin(); p + 1 < last.end(); ++p) {
    if (Trace::IsAttrib(p[0]) || Trace::IsAttrib(p[1])) continue;
    if (p[0].x > box.left && T <= p[0].y && p[0].y <= B) {
      const double dx = static_cast<double>(p[1].x) - p[0].x;
      const double dy = static_cast<double>(p[1].y) - p[0].y;
      along += std::sqrt(dx * dx + dy * dy);
    }
  }
  // The limit itself does not count: with h = 100, a length of 150 gives ceil(2.0) = 2 and O = 0,
  // while 151 gives ceil(2.01) = 3 and O = 1.
  const int O = std::ceil(along / h + 0.5) > 2 ? 1 : 0;
  features->push_back(100.0 * O);
  // For a band of 100 to 200 and a box from 120 to 150 this is (120 - 150) / 100 * 1000 = -300.
  features->push_back(
      static_cast<double>(int64_t{std::min(box.top, B)} - std::max(box.bottom, T)) / h * 1000);
  features->push_back(static_cast<double>(std::llabs(int64_t{B} - box.top)) /
                      Divisor(H + (int64_t{box.bottom} - box.top)) * 1000);
  // How far back the crossed stroke lies: 1 for the last context stroke, which is also the value
  // when nothing was crossed.
  features->push_back(static_cast<double>(context.Size() - k));
  features->push_back(static_cast<double>(int64_t{box.right} - L.x) * 100 / h);
  features->push_back(static_cast<double>(int64_t{T} - box.bottom));
  // Trace entries from the start of the last context stroke to the end of this one, delayed
  // strokes in between included. The subtraction needs both ranges to point into the same trace.
  features->push_back(
      static_cast<double>(stroke.end() >= last.begin() ? stroke.end() - last.begin() : 0));
  features->push_back(static_cast<double>(stroke.Size()));
  return kSuccess;
}

void DelayStrokeClassifier::GetWindowFeature(const MutableArray<ConstRange>& strokes,
                                             const Rect& window, std::vector<double>* features) {
  // All 32 values exist even when the window holds no ink, so the features appended after them
  // keep their positions.
  features->assign(kWindowFeatureCount, 0.0);
  const Trace empty;
  StrokeRanges ranges(empty, 1);
  for (const ConstRange& s : strokes) ranges.PushBack(s);
  Trace clipped;
  if (GetRectCrossings(ranges, window, &clipped) != kSuccess || clipped.Size() == 0) return;
  const int64_t D = std::max(int64_t{window.bottom} - window.top,
                             int64_t{window.right} - window.left);
  // Window units per grid cell, times 128 to keep fractions in integers. For D = 140, s is 18063 /
  // 30 = 602, and the middle offset 70 maps to (8960 + 301) / 602 = 15, which is kCentre.
  const int64_t s = (D * 128 + 143) / 30;
  for (Point& p : clipped) {
    if (Trace::IsAttrib(p)) continue;
    // Guards the divisions below. A window with ordered corners does not get here, as even D = 0
    // gives s = 143 / 30 = 4.
    if (s == 0) {
      p.x = 0;
      p.y = 0;
      continue;
    }
    p.x = static_cast<int32_t>(((int64_t{p.x} - window.left) * 128 + s / 2) / s);
    p.y = static_cast<int32_t>(((int64_t{p.y} - window.top) * 128 + s / 2) / s);
  }
  const StrokeRanges pieces(clipped, -1);
  StrokeImage image;
  image.width = kGrid;
  image.height = kGrid;
  image.pixels.Resize(kGrid * kGrid, false);
  DrawTrace(clipped, pieces, &image, false, 2);
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      if (!image.pixels[static_cast<size_t>(y * kGrid + x)]) continue;
      const int d = Math::Sqrt((y - kCentre) * (y - kCentre) + (x - kCentre) * (x - kCentre));
      // Drops the corners of the grid, leaving a disc: pixel (0, 0) is about 21 cells from the
      // centre.
      if (d > kCentre) continue;
      int a = Math::Atan2(kCentre - y, kCentre - x);
      if (a < 0) a += 360;
      // Turns the angle by 90 degrees and wraps it into 0..359, so that the sector stays within
      // 0..7. An angle of 0 becomes 90 and sector 2; at distance 10 that is bin 2 + 8 * 3 = 26.
      a = a + 90 < 360 ? a + 90 : a - 270;
      const int sector = (a * 100) / 4500;
      (*features)[static_cast<size_t>(sector + 8 * Ring(d))] += 100.0;
    }
  }
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
