/*
 * Turns a line of ink into one 23-value frame per point that is left after normalisation. Extract
 * works on a copy: it sizes the line, corrects skew and slant and finds the core band, then
 * NormalizeTrace rescales and resamples it and ComputeFrames measures the result. NormalizeTrace
 * rewrites trace, band, box and late marks together, so the four must be handed on as a set. Late
 * marks are point numbers that leave out attribute entries, whose y holds pen bits instead of a
 * coordinate.
 */
#include "hwr/src/cursive/features/cursive_feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

using Trace = TraceBase<Point>;

// s is a scale in 128ths: 128 keeps v, 256 halves it and 64 doubles it. The fraction is dropped
// toward zero, and a scale of 0 gives 0 instead of a division by zero.
int32_t ScaleBy(int64_t v, int64_t s) { return s == 0 ? 0 : static_cast<int32_t>((v * 128) / s); }

// One stroke of a trace as entry indices [begin, end).
struct StrokeSpan {
  size_t begin = 0;
  size_t end = 0;
};

// Runs of entries ended by attribute entries with non-zero bits; the first
// entry always belongs to the first run, and a last run that no attribute
// entry closes is a stroke as well.
std::vector<StrokeSpan> SplitStrokes(const Trace& trace) {
  std::vector<StrokeSpan> strokes;
  size_t begin = 0;
  for (size_t i = 0; i < trace.Size(); ++i) {
    // An attribute whose y is 0 does not end a stroke and stays inside its span, so code that
    // walks a span has to skip attributes. Two closing entries in a row can give an empty span,
    // for which FirstPoint and LastPoint return null.
    if (i > 0 && Trace::IsAttrib(trace[i]) && trace[i].y != 0) {
      strokes.push_back({begin, i});
      begin = i + 1;
    }
  }
  if (begin < trace.Size()) strokes.push_back({begin, trace.Size()});
  return strokes;
}

// Box of the points of a stroke; zeros without points. `found` tells whether
// it has any point.
Rect StrokeBound(const Trace& trace, const StrokeSpan& s, bool* found) {
  Rect box;
  *found = false;
  for (size_t i = s.begin; i < s.end; ++i) {
    const Point& p = trace[i];
    if (Trace::IsAttrib(p)) continue;
    if (!*found) {
      box = Rect{p.x, p.y, p.x, p.y};
      *found = true;
      continue;
    }
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  return box;
}

const Point* FirstPoint(const Trace& trace, const StrokeSpan& s) {
  for (size_t i = s.begin; i < s.end; ++i) {
    if (!Trace::IsAttrib(trace[i])) return &trace[i];
  }
  return nullptr;
}

const Point* LastPoint(const Trace& trace, const StrokeSpan& s) {
  for (size_t i = s.end; i > s.begin; --i) {
    if (!Trace::IsAttrib(trace[i - 1])) return &trace[i - 1];
  }
  return nullptr;
}

bool Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

FeatureExtractor::FeatureExtractor(const FeatureParam& feature_param) : param(feature_param) {}

FeatureExtractor::~FeatureExtractor() = default;

// Keeps the bare pointer, which the destructor does not delete, so the classifier must outlive its
// use through this extractor.
void FeatureExtractor::SetDelayStrokeClassifier(DelayStrokeClassifier* classifier) {
  classifier_ = classifier;
}

Result FeatureExtractor::Extract(const Trace& trace, Frames* frames, FeatureInfo* info) {
  Trace work;
  Trace::AssignWithAttrib(&work, trace, 1);
  NormalizeSize(&work);
  // FeatureInfo starts with this flag true, so it is cleared here and set again only when the box
  // replaces the band.
  if (info != nullptr) info->core_band_fallback = false;
  CorrectSkew(&work);
  {
    english::SlantCorrection slant;
    slant.Run(&work, nullptr);
  }
  Rect box = PointBound(work);
  Pair<int, int> band{0, 0};
  GetCoreBand(work, 0, &band);
  // A band below about a seventh of the box height is replaced by the whole box. With a box
  // spanning 210 units, a band of 30 rows stays (30 * 7 = 210) and one of 29 gives way (203).
  if ((int64_t{band.second} - band.first + 1) * 7 < int64_t{box.bottom} - box.top) {
    band = Pair<int, int>{box.top, box.bottom};
    if (info != nullptr) info->core_band_fallback = true;
  }
  std::vector<int> marks;
  NormalizeTrace(&work, &marks, &band, &box);
  if (info != nullptr) {
    info->trace = work;
    info->core_band = band;
  }
  ComputeFrames(work, band, box, marks, frames);
  return kSuccess;
}

// Draws the line once, then measures each point from a window of up to four points on either side,
// from its direct neighbours and from the image around it. The image starts at (0, 0), so
// coordinates must not be negative.
bool FeatureExtractor::ComputeFrames(const Trace& trace, const Pair<int, int>& band, const Rect& box,
                                     const std::vector<int>& late_marks, Frames* frames) const {
  frames->clear();
  BinaryImage image;
  image.width = box.right + 1;
  image.height = box.bottom + 1;
  image.pixels.Resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), false);
  {
    const StrokeRanges runs(trace, -1);
    DrawTrace(trace, runs, &image, false, 1);
  }
  std::vector<int> ascenders;
  std::vector<int> descenders;
  GetAscenderDescenderX(trace, band, &ascenders, &descenders);
  Trace points;
  std::vector<int> pen_up;
  std::vector<int> late;
  SeparatePointFlags(trace, late_marks, &points, &pen_up, &late);

  // For a band from 0 to 39, r is 9 and g is 20: ascenders and descenders count from x - 9 to x +
  // 8, and the ink grid is 40 units wide and high.
  const int r = (band.second - band.first) / 4;
  const int g = (band.second - band.first + 1) / 2;
  const int n = static_cast<int>(points.Size());
  frames->reserve(static_cast<size_t>(n));
  std::vector<float> frame(23, 0.0f);
  for (int i = 0; i < n; ++i) {
    const Point& p = points[static_cast<size_t>(i)];
    const int a = std::max(0, i - 4);
    const int b = std::min(n - 1, i + 4);
    const int m = b - a + 1;
    int min_x = p.x, max_x = p.x, min_y = p.y, max_y = p.y;
    double length = 0.0;
    for (int j = a; j <= b; ++j) {
      const Point& q = points[static_cast<size_t>(j)];
      min_x = std::min(min_x, q.x);
      max_x = std::max(max_x, q.x);
      min_y = std::min(min_y, q.y);
      max_y = std::max(max_y, q.y);
      if (j > a) {
        const Point& o = points[static_cast<size_t>(j - 1)];
        length += Distance(int64_t{q.x} - o.x, int64_t{q.y} - o.y);
      }
    }
    const int w = max_x - min_x;
    const int h = max_y - min_y;
    const Point& pa = points[static_cast<size_t>(a)];
    const Point& pb = points[static_cast<size_t>(b)];
    const int64_t cdx = int64_t{pb.x} - pa.x;
    const int64_t cdy = int64_t{pb.y} - pa.y;
    const double chord = Distance(cdx, cdy);

    frame[0] = static_cast<float>(p.x);
    frame[1] = static_cast<float>(int64_t{p.y} - band.first);
    frame[2] = static_cast<float>(pen_up[static_cast<size_t>(i)]);
    frame[3] = static_cast<float>(late[static_cast<size_t>(i)]);

    const Point& prev = points[static_cast<size_t>(i > 0 ? i - 1 : i)];
    const Point& next = points[static_cast<size_t>(i < n - 1 ? i + 1 : i)];
    const int64_t dx = int64_t{next.x} - prev.x;
    const int64_t dy = int64_t{next.y} - prev.y;
    const double d = Distance(dx, dy);
    frame[4] = d == 0.0 ? 0.0f : static_cast<float>(static_cast<double>(dx) / d);
    frame[5] = d == 0.0 ? 1.0f : static_cast<float>(static_cast<double>(dy) / d);

    // The frame buffer is reused for all points, so these defaults must be written again;
    // otherwise a point near either end of the line would keep the values of the point before it.
    frame[6] = 0.0f;
    frame[7] = 1.0f;
    if (i >= 2 && i <= n - 3) {
      const Point& u0 = points[static_cast<size_t>(i - 2)];
      const Point& v1 = points[static_cast<size_t>(i + 2)];
      const int64_t ux = int64_t{p.x} - u0.x, uy = int64_t{p.y} - u0.y;
      const int64_t vx = int64_t{v1.x} - p.x, vy = int64_t{v1.y} - p.y;
      const double lu = Distance(ux, uy);
      const double lv = Distance(vx, vy);
      if (lu != 0.0 && lv != 0.0) {
        const double c1 = static_cast<double>(ux) / lu, s1 = static_cast<double>(uy) / lu;
        const double c2 = static_cast<double>(vx) / lv, s2 = static_cast<double>(vy) / lv;
        frame[6] = static_cast<float>(c1 * s2 + s1 * c2);
        frame[7] = static_cast<float>(s1 * s2 - c1 * c2);
      }
    }
    // A window whose points all coincide has no shape: aspect 0, curliness -2.
    frame[8] = h + w == 0 ? 0.0f : static_cast<float>(static_cast<double>(h - w) / (h + w));
    // Path length over the larger window side, less 2: a straight horizontal run gives -1, and a
    // run out and fully back along the same line gives 0.
    frame[9] = std::max(w, h) == 0 ? -2.0f
                                   : static_cast<float>(length / std::max(w, h) - 2.0);
    double linearity = 0.0;
    if (m >= 3) {
      for (int j = a + 1; j < b; ++j) {
        const Point& q = points[static_cast<size_t>(j)];
        const int64_t qx = int64_t{q.x} - pa.x, qy = int64_t{q.y} - pa.y;
        double e;
        // The cross product over the chord length is the distance of the point from the line
        // through both window ends. A chord of 1 or less gives no steady direction and could be 0,
        // so the distance to the first window point is used instead.
        if (chord > 1.0) {
          e = (static_cast<double>(qx) * static_cast<double>(cdy) -
               static_cast<double>(qy) * static_cast<double>(cdx)) /
              chord;
        } else {
          e = Distance(qx, qy);
        }
        linearity += e * e;
      }
      linearity /= m;
    }
    frame[10] = static_cast<float>(linearity);
    frame[11] = chord == 0.0 ? 1.0f : static_cast<float>(static_cast<double>(cdx) / chord);
    frame[12] = static_cast<float>(CountInRange(ascenders, p.x - r, p.x + r));
    frame[13] = static_cast<float>(CountInRange(descenders, p.x - r, p.x + r));

    // Four edges cut the square around the point into thirds on whole numbers: for x of 100 and g
    // of 20 they are 80, 93, 106 and 120.
    const int xs[4] = {p.x - g, (2 * (p.x - g) + (p.x + g)) / 3, ((p.x - g) + 2 * (p.x + g)) / 3,
                       p.x + g};
    const int ys[4] = {p.y - g, (2 * (p.y - g) + (p.y + g)) / 3, ((p.y - g) + 2 * (p.y + g)) / 3,
                       p.y + g};
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        // CountInkPixels does not check bounds, so the cell is clipped first. A cell wholly
        // outside becomes empty or inverted and counts 0.
        Rect cell{std::max(xs[col], 0), std::max(ys[row], 0), std::min(xs[col + 1], box.right),
                  std::min(ys[row + 1], box.bottom)};
        frame[static_cast<size_t>(14 + 3 * row + col)] = static_cast<float>(CountInkPixels(image, cell));
      }
    }
    frames->push_back(frame);
  }
  return true;
}

// Splits the trace into parallel lists with one entry per point. The points and pen_up lists are
// emptied first, but late is appended to, so it must come in empty for the three to line up.
bool FeatureExtractor::SeparatePointFlags(const Trace& trace, const std::vector<int>& late_marks,
                                          Trace* points, std::vector<int>* pen_up,
                                          std::vector<int>* late) const {
  points->Clear();
  pen_up->clear();
  points->Reserve(trace.Size());
  pen_up->reserve(trace.Size());
  late->reserve(late->size() + trace.Size());
  size_t mark = 0;
  int number = 0;
  for (const Point& e : trace) {
    if (Trace::IsAttrib(e)) {
      if ((e.y & 1) != 0 && !pen_up->empty()) pen_up->back() = 1;
      continue;
    }
    points->PushBack(e);
    pen_up->push_back(0);
    // Marks count the points only, like `number`.
    while (mark < late_marks.size() && late_marks[mark] < number) ++mark;
    if (mark < late_marks.size() && late_marks[mark] == number) {
      late->push_back(1);
      ++mark;
    } else {
      late->push_back(0);
    }
    ++number;
  }
  return true;
}

// Rescales the line, cleans it up, resamples it, moves it to (0, 0) and handles late strokes last.
// The marks are point numbers, so a later step that added or dropped points would make them refer
// to the wrong ones.
bool FeatureExtractor::NormalizeTrace(Trace* trace, std::vector<int>* late_marks,
                                      Pair<int, int>* band, Rect* box) const {
  // Aims at a core band about 40 units tall: a band of 80 rows gives 256 and halves the
  // coordinates, one of 20 gives 64 and doubles them.
  const int64_t s = ((int64_t{band->second} - band->first + 1) * 128) / 40;
  for (Point& p : *trace) {
    if (Trace::IsAttrib(p)) continue;
    p.x = ScaleBy(int64_t{p.x} - box->left, s);
    p.y = ScaleBy(int64_t{p.y} - box->top, s);
  }
  band->first = ScaleBy(int64_t{band->first} - box->top, s);
  band->second = ScaleBy(int64_t{band->second} - box->top, s);
  {
    CleanUp cleanup;
    cleanup.option_ = 9;
    cleanup.Run(trace, nullptr);
  }
  {
    NormalizeTimeSpace resample;
    resample.Run(trace, nullptr);
  }
  const Rect moved = PointBound(*trace);
  for (Point& p : *trace) {
    if (Trace::IsAttrib(p)) continue;
    p.x -= moved.left;
    p.y -= moved.top;
  }
  const int k = static_cast<int>(std::min<int64_t>(((int64_t{box->bottom} - box->top) * 6) / 10,
                                                   int64_t{band->second} - band->first));
  Trace kept;
  RemoveLateStrokes(*trace, k, &kept, late_marks);
  *trace = std::move(kept);
  *box = PointBound(*trace);
  return true;
}

// Finds strokes that start far to the left of where the previous one ended, tests them against the
// x ranges covered so far, then rebuilds the line and marks points that share x with late strokes.
// Without a late stroke the output equals the input and there are no marks.
bool FeatureExtractor::RemoveLateStrokes(const Trace& input, int distance, Trace* output,
                                         std::vector<int>* late_marks, bool) const {
  late_marks->clear();
  const std::vector<StrokeSpan> strokes = SplitStrokes(input);
  const int n = static_cast<int>(strokes.size());
  if (n < 2) {
    *output = input;
    return true;
  }
  std::vector<Rect> boxes(strokes.size());
  for (size_t i = 0; i < strokes.size(); ++i) {
    bool found = false;
    boxes[i] = StrokeBound(input, strokes[i], &found);
  }
  std::vector<int> backward;
  for (int i = 1; i < n; ++i) {
    const Point* end = LastPoint(input, strokes[static_cast<size_t>(i - 1)]);
    const Point* start = FirstPoint(input, strokes[static_cast<size_t>(i)]);
    if (end == nullptr || start == nullptr) continue;
    // With a distance of 39 the jump back must be at least 78 units: after an end at x = 200, a
    // start at 122 counts and one at 123 does not.
    if (int64_t{end->x} - start->x >= 2 * int64_t{distance}) backward.push_back(i);
  }
  if (backward.empty()) {
    *output = input;
    return true;
  }
  std::vector<std::pair<int, int>> covered{{boxes[0].left, boxes[0].right}};
  std::vector<std::pair<int, int>> late;
  for (int i = 1; i < n; ++i) {
    const Rect& b = boxes[static_cast<size_t>(i)];
    if (Contains(backward, i)) {
      // A jump back alone does not make a stroke late: it must also lie wholly within one covered
      // range, as a dot over a word does. A late stroke does not widen the ranges.
      bool inside = false;
      for (const auto& [lo, hi] : covered) inside = inside || (lo <= b.left && b.right <= hi);
      if (inside) {
        late.emplace_back(b.left, b.right);
        continue;
      }
    }
    covered.emplace_back(b.left, b.right);
    // Folds the last range into the first one it touches, then repeats with the range that is now
    // last. Ranges 0-10 and 20-30 with a new 8-22 become 0-22 and 20-30, then 0-30.
    while (covered.size() > 1) {
      auto& last = covered.back();
      size_t found = covered.size();
      for (size_t j = 0; j + 1 < covered.size(); ++j) {
        if (std::max(covered[j].first, last.first) <= std::min(covered[j].second, last.second)) {
          found = j;
          break;
        }
      }
      if (found == covered.size()) break;
      covered[found].first = std::min(covered[found].first, last.first);
      covered[found].second = std::max(covered[found].second, last.second);
      covered.pop_back();
    }
  }
  if (late.empty()) {
    *output = input;
    return true;
  }
  output->Clear();
  for (int i = 0; i < n; ++i) {
    if (Contains(backward, i)) continue;
    const StrokeSpan& s = strokes[static_cast<size_t>(i)];
    for (size_t e = s.begin; e < s.end; ++e) {
      if (!Trace::IsAttrib(input[e])) output->PushBack(input[e]);
    }
    // The attribute keeps this stroke apart from the next one when SplitStrokes reads the output
    // below. The test avoids a leading attribute, which SplitStrokes would not take as a stroke
    // end.
    if (!output->Empty()) output->PushBackAttrib(1);
  }
  int number = 0;
  for (const StrokeSpan& s : SplitStrokes(*output)) {
    const Point* prev = nullptr;
    for (size_t e = s.begin; e < s.end; ++e) {
      const Point& q = (*output)[e];
      if (Trace::IsAttrib(q)) continue;
      if (prev != nullptr) {
        const int lo = std::min(prev->x, q.x);
        const int hi = std::max(prev->x, q.x);
        for (const auto& [a, b] : late) {
          // A segment is marked at its end point when its x range meets a late one, edges
          // included: 10-15 meets 15-18. The break gives a point one mark even under several late
          // strokes, and the first point of a stroke, having no segment, gets none.
          if (std::max(lo, a) <= std::min(hi, b)) {
            late_marks->push_back(number);
            break;
          }
        }
      }
      prev = &q;
      ++number;
    }
  }
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
