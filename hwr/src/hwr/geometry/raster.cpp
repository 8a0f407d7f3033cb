#include "hwr/src/hwr/geometry/raster.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace varnel {
namespace hwr {
namespace {

bool IsRasterAttrib(const Point& p) { return Trace::IsAttrib(p); }

// The larger of |dx| and |dy| between two points: the pixels a one-pixel
// pen visits going from one to the other.
uint64_t StepPixels(const Point& a, const Point& b) {
  const uint64_t dx = static_cast<uint64_t>(std::llabs(int64_t{b.x} - a.x));
  const uint64_t dy = static_cast<uint64_t>(std::llabs(int64_t{b.y} - a.y));
  return std::max(dx, dy);
}

int SaturateInt(int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Calls set(index, px, py) for every pixel of the pen square around (x, y)
// that lies inside a width x height image (index = py * width + px).
template <class Set>
void PenSquare(int width, int height, int x, int y, int pen_width, Set set) {
  const int64_t h = (static_cast<int64_t>(pen_width) - 1) / 2;
  const int64_t x0 = std::max<int64_t>(0, x - h);
  const int64_t x1 = std::min<int64_t>(int64_t{width} - 1, x + h);
  const int64_t y0 = std::max<int64_t>(0, y - h);
  const int64_t y1 = std::min<int64_t>(int64_t{height} - 1, y + h);
  for (int64_t py = y0; py <= y1; ++py) {
    for (int64_t px = x0; px <= x1; ++px) set(static_cast<size_t>(py * width + px), px, py);
  }
}

// Bresenham points from (x0, y0) to (x1, y1), both ends included: calls
// point(x, y) for each, however long the segment.
template <class PointFn>
void ForEachLinePoint(int x0, int y0, int x1, int y1, PointFn point) {
  const int64_t dx = static_cast<int64_t>(x1) - x0;
  const int64_t dy = static_cast<int64_t>(y1) - y0;
  const bool y_major = std::llabs(dy) >= std::llabs(dx);
  const int64_t major0 = y_major ? y0 : x0;
  const int64_t major1 = y_major ? y1 : x1;
  const int64_t minor0 = y_major ? x0 : y0;
  const int64_t minor1 = y_major ? x1 : y1;
  const int64_t dmajor = std::llabs(major1 - major0);
  const int64_t dminor = std::llabs(minor1 - minor0);
  const int64_t n = dmajor + 1;
  const int64_t major_step = major1 > major0 ? 1 : -1;
  const int64_t minor_step = minor1 > minor0 ? 1 : -1;
  int64_t major = major0;
  int64_t minor = minor0;
  int64_t e = 2 * dminor - dmajor;
  for (int64_t i = 0; i < n; ++i) {
    if (i > 0) {
      major += major_step;
      if (e >= 0) {
        minor += minor_step;
        e -= 2 * dmajor;
      }
      e += 2 * dminor;
    }
    if (y_major) {
      point(static_cast<int>(minor), static_cast<int>(major));
    } else {
      point(static_cast<int>(major), static_cast<int>(minor));
    }
  }
}

enum class Filter { kNone, kSkipFlat, kRisingOnly };

// Walks the ranges, calling dot(range_number, x, y) at the first point of
// each and line(range_number, x0, y0, x1, y1) for each segment the filter
// keeps.
template <class Dot, class Line>
Result WalkRanges(const StrokeRanges& ranges, Filter filter, Dot dot, Line line) {
  MutableArray<int> directions;
  int label = 0;
  for (const ConstRange& range : ranges) {
    ++label;
    const Point* first = range.first;
    while (first < range.last && IsRasterAttrib(*first)) ++first;
    if (first == range.last) continue;
    dot(label, first->x, first->y);
    if (filter == Filter::kSkipFlat) GetDirectionAngles(range, &directions);
    const Point* prev = first;
    size_t segment = 0;
    for (const Point* q = first + 1; q < range.last; ++q) {
      if (IsRasterAttrib(*q)) continue;
      const Point* p = prev;
      prev = q;
      const size_t index = segment++;
      if (filter == Filter::kSkipFlat && index < directions.Size() && directions[index] >= 61 &&
          directions[index] <= 119) {
        continue;
      }
      if (filter == Filter::kRisingOnly && !(q->y > p->y)) continue;
      line(label, p->x, p->y, q->x, q->y);
    }
  }
  return kSuccess;
}

// Walks the ranges, calling dot(range_number, x, y) for every pixel centre
// the strokes pass through.
template <class Dot>
Result DrawRanges(const StrokeRanges& ranges, Filter filter, Dot dot) {
  // A long step (a pen skip, a fast stroke) is drawn whole, point by point:
  // refusing it would lose the whole ink for one movement.
  return WalkRanges(ranges, filter, dot, [&](int label, int x0, int y0, int x1, int y1) {
    ForEachLinePoint(x0, y0, x1, y1, [&](int x, int y) { dot(label, x, y); });
  });
}

}  // namespace

bool GetLinePoints(int x0, int y0, int x1, int y1, int* xs, int* ys, int* count) {
  const int64_t n = int64_t{GetLinePointCount(x0, y0, x1, y1)};
  *count = static_cast<int>(n);
  if (n > kMaxLinePoints) return false;
  int i = 0;
  ForEachLinePoint(x0, y0, x1, y1, [&](int x, int y) {
    xs[i] = x;
    ys[i] = y;
    ++i;
  });
  return true;
}

int GetLinePointCount(int x0, int y0, int x1, int y1) {
  const int64_t dx = std::llabs(static_cast<int64_t>(x1) - x0);
  const int64_t dy = std::llabs(static_cast<int64_t>(y1) - y0);
  return SaturateInt(std::max(dx, dy) + 1);
}

Result DrawDot(StrokeImage* image, int x, int y, int pen_width) {
  PenSquare(image->width, image->height, x, y, pen_width,
            [&](size_t i, int64_t, int64_t) { image->pixels[i] = true; });
  return kSuccess;
}

Result DrawLabelDot(LabelImage* image, int x, int y, int pen_width, int label) {
  PenSquare(image->width, image->height, x, y, pen_width,
            [&](size_t i, int64_t, int64_t) { image->labels[i] = label; });
  return kSuccess;
}

namespace {

// The square pen of a walk over a two-valued raster: a dot a pixel away from
// the one before (the next point of a line, or the same point again) covers
// that dot's square but for one new column and one new row, and only those
// are set. The raster is the union of the squares as when every dot is drawn
// whole; a line across a long stroke costs its pixels, not its pixels times
// the pen's area. set(index, x, y) inks one pixel inside the width x height
// raster (index = y * width + x).
template <class Set>
class SquarePen {
 public:
  SquarePen(int64_t width, int64_t height, int pen_width, Set set)
      : width_(width),
        height_(height),
        pen_width_(pen_width),
        h_((static_cast<int64_t>(pen_width) - 1) / 2),
        set_(set) {}

  void Dot(int x, int y) {
    const int64_t sx = int64_t{x} - last_x_;
    const int64_t sy = int64_t{y} - last_y_;
    if (!drawn_ || sx < -1 || sx > 1 || sy < -1 || sy > 1) {
      PenSquare(static_cast<int>(width_), static_cast<int>(height_), x, y, pen_width_, set_);
    } else {
      if (sx != 0) Span(true, x + sx * h_, int64_t{y} - h_, int64_t{y} + h_);
      if (sy != 0) Span(false, y + sy * h_, int64_t{x} - h_, int64_t{x} + h_);
    }
    drawn_ = true;
    last_x_ = x;
    last_y_ = y;
  }

 private:
  // Inks column `at` (rows lo..hi) or row `at` (columns lo..hi), clipped to
  // the raster.
  void Span(bool column, int64_t at, int64_t lo, int64_t hi) {
    const int64_t across = column ? width_ : height_;
    const int64_t along = column ? height_ : width_;
    if (at < 0 || at >= across) return;
    lo = std::max<int64_t>(0, lo);
    hi = std::min<int64_t>(along - 1, hi);
    for (int64_t k = lo; k <= hi; ++k) {
      const int64_t px = column ? at : k;
      const int64_t py = column ? k : at;
      set_(static_cast<size_t>(py * width_ + px), px, py);
    }
  }

  int64_t width_;
  int64_t height_;
  int pen_width_;
  int64_t h_;
  Set set_;
  bool drawn_ = false;
  int64_t last_x_ = 0;
  int64_t last_y_ = 0;
};

// Pixels a one-pixel pen visits walking the ranges: the sum over their steps
// of the larger of |dx| and |dy|, plus one per range.
uint64_t RangePathPixels(const StrokeRanges& ranges) {
  uint64_t total = 0;
  for (const ConstRange& range : ranges) {
    const Point* previous = nullptr;
    for (const Point* q = range.first; q < range.last; ++q) {
      if (IsRasterAttrib(*q)) continue;
      if (previous != nullptr) total += StepPixels(*previous, *q);
      previous = q;
    }
    ++total;
  }
  return total;
}

// Bresenham points from (x0, y0) to (x1, y1), both inside a raster `width`
// wide, as ForEachLinePoint lists them: calls visit(index, x, y) for each,
// index = y * width + x. The step along the minor axis is chosen without a
// branch (the choice follows the slope, which a scribble changes at every
// segment), and the raster index is stepped, not recomputed.
template <class Visit>
void WalkInside(int64_t width, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Visit visit) {
  const int64_t dx = std::llabs(x1 - x0);
  const int64_t dy = std::llabs(y1 - y0);
  const bool y_major = dy >= dx;
  const int64_t dmajor = y_major ? dy : dx;
  const int64_t dminor = y_major ? dx : dy;
  const int64_t sx = x1 > x0 ? 1 : -1;
  const int64_t sy = y1 > y0 ? 1 : -1;
  // Per step along the major and the minor axis: x, y and index.
  const int64_t major_x = y_major ? 0 : sx;
  const int64_t major_y = y_major ? sy : 0;
  const int64_t minor_x = y_major ? sx : 0;
  const int64_t minor_y = y_major ? 0 : sy;
  const int64_t major_i = major_y * width + major_x;
  const int64_t minor_i = minor_y * width + minor_x;
  int64_t x = x0;
  int64_t y = y0;
  int64_t i = y0 * width + x0;
  visit(static_cast<size_t>(i), x, y);
  int64_t e = 2 * dminor - dmajor;
  for (int64_t k = 0; k < dmajor; ++k) {
    const int64_t take = -static_cast<int64_t>(e >= 0);  // all ones or zero
    x += major_x + (minor_x & take);
    y += major_y + (minor_y & take);
    i += major_i + (minor_i & take);
    e += 2 * dminor - (2 * dmajor & take);
    visit(static_cast<size_t>(i), x, y);
  }
}

// The square pen for a walk that crosses its image many times over (a
// scribble, a dense stroke scaled small): the dot centres are marked in a
// mask with the pen's half side as margin on every side (a centre farther
// out inks nothing), then widened into the image by an OR over the pen's
// side along the rows and then down the columns. The same union of squares,
// at one store per dot and a few per pixel instead of a column and a row per
// dot. False, image untouched, when the mask cannot be had.
bool DrawDilated(const StrokeRanges& ranges, Filter filter, StrokeImage* image, int64_t h) {
  const int64_t width = image->width;
  const int64_t height = image->height;
  const int64_t mask_width = width + 2 * h;
  const int64_t mask_height = height + 2 * h;
  MutableArray<uint8_t> mask;
  if (!mask.Resize(static_cast<size_t>(mask_width * mask_height), 0)) return false;
  uint8_t* m = mask.Data();
  const auto inside = [&](int x, int y) {
    return int64_t{x} + h >= 0 && int64_t{x} + h < mask_width && int64_t{y} + h >= 0 &&
           int64_t{y} + h < mask_height;
  };
  const auto mark = [&](int, int x, int y) {
    if (inside(x, y)) m[(int64_t{y} + h) * mask_width + (int64_t{x} + h)] = 1;
  };
  WalkRanges(ranges, filter, mark, [&](int label, int x0, int y0, int x1, int y1) {
    if (inside(x0, y0) && inside(x1, y1)) {
      // The whole segment lies in the mask (both ends do): the walk steps a
      // pointer, the same points as ForEachLinePoint without a test each.
      WalkInside(mask_width, int64_t{x0} + h, int64_t{y0} + h, int64_t{x1} + h, int64_t{y1} + h,
                 [m](size_t i, int64_t, int64_t) { m[i] = 1; });
    } else {
      ForEachLinePoint(x0, y0, x1, y1, [&](int x, int y) { mark(label, x, y); });
    }
  });
  // Along the rows, in place: entry c becomes the OR of entries c .. c + 2h,
  // the centres whose squares reach image column c.
  for (int64_t r = 0; r < mask_height; ++r) {
    uint8_t* row = m + r * mask_width;
    for (int64_t c = 0; c < width; ++c) {
      uint8_t v = 0;
      for (int64_t k = 0; k <= 2 * h; ++k) v |= row[c + k];
      row[c] = v;
    }
  }
  // Down the columns: image row r takes mask rows r .. r + 2h.
  bool* pixels = image->pixels.Data();
  for (int64_t r = 0; r < height; ++r) {
    bool* out = pixels + r * width;
    for (int64_t c = 0; c < width; ++c) {
      uint8_t v = 0;
      for (int64_t k = 0; k <= 2 * h; ++k) v |= m[(r + k) * mask_width + c];
      if (v != 0) out[c] = true;
    }
  }
  return true;
}

// Draws the ranges with a square pen into a two-valued image: dot by dot,
// or through the mask when the pen's path is over twice the mask's pixels.
Result DrawSquarePen(const StrokeRanges& ranges, Filter filter, StrokeImage* image,
                     int pen_width) {
  const int64_t h = (static_cast<int64_t>(pen_width) - 1) / 2;
  if (h >= 0 && image->width > 0 && image->height > 0) {
    const uint64_t area = static_cast<uint64_t>((int64_t{image->width} + 2 * h) *
                                                (int64_t{image->height} + 2 * h));
    if (RangePathPixels(ranges) > 2 * area && DrawDilated(ranges, filter, image, h)) {
      return kSuccess;
    }
  }
  bool* pixels = image->pixels.Data();
  SquarePen pen(image->width, image->height, pen_width,
                [pixels](size_t i, int64_t, int64_t) { pixels[i] = true; });
  return DrawRanges(ranges, filter, [&](int, int x, int y) { pen.Dot(x, y); });
}

}  // namespace

Result DrawTrace(const Trace& /*trace*/, const StrokeRanges& ranges, StrokeImage* image,
                 bool skip_flat, int pen_width) {
  return DrawSquarePen(ranges, skip_flat ? Filter::kSkipFlat : Filter::kNone, image, pen_width);
}

Result DrawTraceLabels(const Trace& /*trace*/, const StrokeRanges& ranges, LabelImage* image,
                       bool skip_flat, int pen_width) {
  return DrawRanges(ranges, skip_flat ? Filter::kSkipFlat : Filter::kNone,
                    [&](int label, int x, int y) { DrawLabelDot(image, x, y, pen_width, label); });
}

Result DrawStrokes(const Trace& /*trace*/, const StrokeRanges& ranges, StrokeImage* image,
                   int mode, int pen_width) {
  const Filter filter = mode == 0 ? Filter::kSkipFlat : mode == 1 ? Filter::kRisingOnly
                                                                   : Filter::kNone;
  return DrawSquarePen(ranges, filter, image, pen_width);
}

namespace {

// Largest x and y over the points (0 and 0 when there is none, and never
// below 0).
void GetMaxima(const Trace& trace, int* max_x, int* max_y) {
  *max_x = 0;
  *max_y = 0;
  for (const Point& p : trace) {
    if (IsRasterAttrib(p)) continue;
    *max_x = std::max(*max_x, p.x);
    *max_y = std::max(*max_y, p.y);
  }
}

// Sum over the steps between consecutive points of each stroke of the
// larger of |dx| and |dy|: the pixels a one-pixel pen visits drawing it.
uint64_t PathPixels(const Trace& trace) {
  uint64_t total = 0;
  const Point* previous = nullptr;
  for (const Point& p : trace) {
    if (IsRasterAttrib(p)) {
      previous = nullptr;
      continue;
    }
    if (previous != nullptr) total += StepPixels(*previous, p);
    previous = &p;
  }
  return total;
}

}  // namespace

namespace {

// The profile of a trace whose points lie within max_x x max_y, drawn at its
// own size and stretched by s. It counts the inked pixels per column or row
// as the pen first inks each one, so the image is never scanned. The image
// is one bit per pixel: a word's raster is a few ten kilobytes to clear
// instead of some hundred.
Result DrawProfile(const Trace& trace, int64_t s, int max_x, int max_y, int axis, bool skip_flat,
                   int pen_width, MutableArray<int>* profile, MutableArray<uint64_t>* scratch) {
  const int64_t extent = (axis == 0 ? int64_t{max_x} : int64_t{max_y}) + 1;
  if (extent * s > kMaxProfileEntries) return kFailure;
  const int64_t width = int64_t{max_x} + 1;
  const int64_t height = int64_t{max_y} + 1;
  if (width * height > 4 * kMaxProfileEntries) return kFailure;

  const StrokeRanges ranges(trace, -1);
  // Emptied first, so that every word is cleared once, without copying the
  // last call's raster when the storage grows.
  scratch->Clear();
  if (!scratch->Resize(static_cast<size_t>((width * height + 63) / 64), 0)) return kFailure;
  MutableArray<int> result;
  if (!result.Resize(static_cast<size_t>(extent), 0)) return kFailure;
  uint64_t* ink = scratch->Data();
  int* counts = result.Data();
  const auto set = [&](size_t i, int64_t px, int64_t py) {
    const uint64_t bit = uint64_t{1} << (i % 64);
    uint64_t& word = ink[i / 64];
    if ((word & bit) != 0) return;
    word |= bit;
    ++counts[axis == 0 ? px : py];
  };
  SquarePen pen(width, height, pen_width, set);
  const auto dot = [&](int, int x, int y) { pen.Dot(x, y); };
  const auto inside = [&](int x, int y) { return x >= 0 && x < width && y >= 0 && y < height; };
  const bool one_pixel = (static_cast<int64_t>(pen_width) - 1) / 2 == 0;
  const Result drawn = WalkRanges(
      ranges, skip_flat ? Filter::kSkipFlat : Filter::kNone, dot,
      [&](int label, int x0, int y0, int x1, int y1) {
        // A one-pixel pen visits the segment's pixels directly: by a walk
        // of the raster index when the segment lies inside (both ends do),
        // else point by point, dropping those outside.
        if (!one_pixel) {
          ForEachLinePoint(x0, y0, x1, y1, [&](int x, int y) { dot(label, x, y); });
        } else if (inside(x0, y0) && inside(x1, y1)) {
          WalkInside(width, x0, y0, x1, y1, set);
        } else {
          ForEachLinePoint(x0, y0, x1, y1, [&](int x, int y) {
            if (inside(x, y)) set(static_cast<size_t>(int64_t{y} * width + x), x, y);
          });
        }
      });
  if (drawn != kSuccess) return kFailure;
  if (s > 1 && StretchHistogram(static_cast<int>(s), &result) != kSuccess) return kFailure;
  *profile = result;
  return profile->Size() == result.Size() ? kSuccess : kFailure;
}

}  // namespace

Result GetProjectionProfile(const Trace& trace, int axis, bool skip_flat, int pen_width,
                            MutableArray<int>* profile, MutableArray<uint64_t>* scratch) {
  int max_x = 0;
  int max_y = 0;
  GetMaxima(trace, &max_x, &max_y);
  const int64_t pixels = (int64_t{max_x} + 1) * (int64_t{max_y} + 1);
  // The pen's path in pixels at this size: drawing costs about one visit
  // per pixel of it, so a stroke that crosses the image many times (a
  // scribble between far-apart points) is drawn smaller, as a large image is.
  const uint64_t path = PathPixels(trace);
  if (pixels <= 1000000 && path <= kMaxProfilePath) {
    return DrawProfile(trace, 1, max_x, max_y, axis, skip_flat, pen_width, profile, scratch);
  }
  // Larger traces are drawn scaled down by s and the profile stretched back.
  const int64_t by_area = pixels <= 1000000 ? 1 : (pixels / 100000 + 9) / 10;
  const int64_t by_path = static_cast<int64_t>((path + kMaxProfilePath - 1) / kMaxProfilePath);
  const int64_t s = std::max(by_area, by_path);
  Trace copy(trace);
  if (copy.Size() != trace.Size()) return kFailure;  // reported by the array
  for (Point& p : copy) {
    if (IsRasterAttrib(p)) continue;
    p.x = static_cast<int32_t>(p.x / s);
    p.y = static_cast<int32_t>(p.y / s);
  }
  GetMaxima(copy, &max_x, &max_y);
  return DrawProfile(copy, s, max_x, max_y, axis, skip_flat, pen_width, profile, scratch);
}

Result GetProjectionProfile(const Trace& trace, int axis, bool skip_flat, int pen_width,
                            MutableArray<int>* profile) {
  MutableArray<uint64_t> scratch;
  return GetProjectionProfile(trace, axis, skip_flat, pen_width, profile, &scratch);
}

Result GetDefaultProjectionProfile(const Trace& trace, int axis, MutableArray<int>* profile) {
  return GetProjectionProfile(trace, axis, false, 1, profile);
}

Result StretchHistogram(int factor, MutableArray<int>* histogram) {
  if (factor <= 1 || histogram->Empty()) return kSuccess;
  const size_t n = histogram->Size();
  if (n > static_cast<size_t>(kMaxProfileEntries) / static_cast<size_t>(factor)) return kFailure;
  if (!histogram->Resize(n * static_cast<size_t>(factor), 0)) return kFailure;
  int* h = histogram->Data();
  // From the end down, so that no source element is overwritten before use.
  for (size_t i = n; i-- > 0;) {
    const int v = h[i];
    for (size_t k = 0; k < static_cast<size_t>(factor); ++k) h[i * factor + k] = v;
  }
  return kSuccess;
}

Result GetStrokeCoverageHistogram(const Trace& trace, const StrokeRanges& ranges, int axis,
                                  MutableArray<int>* histogram) {
  histogram->Clear();
  int max_x = 0;
  int max_y = 0;
  GetMaxima(trace, &max_x, &max_y);
  const int64_t size = (axis == 0 ? int64_t{max_x} : int64_t{max_y}) + 1;
  if (size > kMaxProfileEntries) return kFailure;
  if (!histogram->Resize(static_cast<size_t>(size), 0)) return kFailure;
  for (const ConstRange& range : ranges) {
    bool any = false;
    int lo = 0;
    int hi = 0;
    for (const Point& p : range) {
      if (IsRasterAttrib(p)) continue;
      const int v = axis == 0 ? p.x : p.y;
      lo = any ? std::min(lo, v) : v;
      hi = any ? std::max(hi, v) : v;
      any = true;
    }
    if (!any) continue;
    // Negative coordinates lie outside the histogram.
    for (int64_t c = std::max(lo, 0); c <= hi && c < size; ++c) ++(*histogram)[static_cast<size_t>(c)];
  }
  return kSuccess;
}

Result SmoothHistogram(MutableArray<int>* histogram) {
  static constexpr int kWeights[5] = {5, 12, 15, 12, 5};
  const int64_t n = static_cast<int64_t>(histogram->Size());
  if (n == 0) return kSuccess;
  MutableArray<int> source(*histogram);
  if (static_cast<int64_t>(source.Size()) != n) return kFailure;
  for (int64_t i = 0; i < n; ++i) {
    int64_t sum = 0;
    int64_t divisor = 0;
    for (int t = -2; t <= 2; ++t) {
      const int64_t j = i + t;
      if (j < 0 || j >= n) continue;
      sum += int64_t{kWeights[t + 2]} * source[static_cast<size_t>(j)];
      divisor += kWeights[t + 2];
    }
    (*histogram)[static_cast<size_t>(i)] = SaturateInt(sum / divisor);
  }
  return kSuccess;
}

bool GetOtsuThreshold(const MutableArray<int>& values, int* threshold) {
  if (values.Empty()) return false;
  int max = 0;
  for (int v : values) {
    if (v < 0) return false;
    max = std::max(max, v);
  }
  if (int64_t{max} + 1 > kMaxProfileEntries) return false;
  MutableArray<float> p;
  if (!p.Resize(static_cast<size_t>(max) + 1, 0.0f)) return false;
  for (int v : values) p[static_cast<size_t>(v)] += 1.0f;
  const float count = static_cast<float>(values.Size());
  float mean_total = 0.0f;
  for (int k = 0; k <= max; ++k) {
    p[static_cast<size_t>(k)] /= count;
    mean_total += p[static_cast<size_t>(k)] * static_cast<float>(k);
  }
  float w0 = 0.0f;
  float mu0_sum = 0.0f;
  float best = 0.0f;
  int best_k = -1;
  for (int k = 0; k <= max; ++k) {
    const float pk = p[static_cast<size_t>(k)];
    w0 += pk;
    if (w0 == 0.0f) continue;
    const float w1 = 1.0f - w0;
    if (w1 == 0.0f) break;
    mu0_sum += pk * static_cast<float>(k);
    const float mu0 = mu0_sum / w0;
    const float mu1 = (mean_total - mu0_sum) / w1;
    const float d = mu0 - mu1;
    const float score = w0 * w1 * d * d;
    if (score > best) {
      best = score;
      best_k = k;
    }
  }
  if (!(best > 0.0f) || best_k < 0) return false;
  *threshold = best_k;
  return true;
}

Result GetCoreHeight(const Trace& trace, int* height) {
  Trace copy(trace);
  if (copy.Size() != trace.Size()) return kFailure;
  bool any = false;
  int min_x = 0;
  int min_y = 0;
  for (const Point& p : copy) {
    if (IsRasterAttrib(p)) continue;
    min_x = any ? std::min(min_x, p.x) : p.x;
    min_y = any ? std::min(min_y, p.y) : p.y;
    any = true;
  }
  for (Point& p : copy) {
    if (IsRasterAttrib(p)) continue;
    p.x = SaturateInt(int64_t{p.x} - (int64_t{min_x} - 1));
    p.y = SaturateInt(int64_t{p.y} - (int64_t{min_y} - 1));
  }
  MutableArray<int> profile;
  if (GetProjectionProfile(copy, 1, false, 3, &profile) != kSuccess) return kFailure;
  int64_t sum = 0;
  int64_t non_zero = 0;
  for (int v : profile) {
    sum += v;
    if (v != 0) ++non_zero;
  }
  const int64_t threshold = non_zero == 0 ? 0 : (sum / 2) / non_zero;
  int64_t first = -1;
  int64_t last = -1;
  for (size_t i = 0; i < profile.Size(); ++i) {
    if (profile[i] >= threshold) {
      if (first < 0) first = static_cast<int64_t>(i);
      last = static_cast<int64_t>(i);
    }
  }
  if (first < 0) first = 0;
  if (last < 0) last = 0;
  *height = SaturateInt(last - first + 1);
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
