/*
 * Turns a handwritten line into a picture and reads feature frames off it from left to right.
 * Extract normalises size, slant and baseline, scales the line so that its core band is about 40
 * pixels high, and draws it into a binary image. ComputeFrame then measures each window of columns
 * through Cell and Gradient. The band is moved and scaled together with the points, because its
 * lower edge is the zero line for the heights in a frame. When the caller passes an info object,
 * it receives the scaled line and the windows touched by each stroke.
 */
#include "hwr/src/cursive/features/offline_feature_extractor.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "hwr/src/base/port/math.h"
#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

using Trace = TraceBase<Point>;

// The divisor s is in 128ths: 128 keeps v as it is and 256 halves it, so v = 50 gives 25. The
// 64-bit product is taken before the division to keep precision, and a zero s gives 0.
int32_t OfflineScaleBy(int64_t v, int64_t s) {
  return s == 0 ? 0 : static_cast<int32_t>((v * 128) / s);
}

int Cell(const BinaryImage& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                      static_cast<size_t>(x)]
             ? 1
             : 0;
}

// Differences along one axis: central inside, one-sided at the borders.
float Difference(int before, int here, int after, bool first, bool last) {
  // An image one pixel wide or high has no neighbour on that axis, so the slope is 0. Inside the
  // image the two neighbours are two pixels apart, hence the halving: 0 before and 1 after give
  // 0.5.
  if (first && last) return 0.0f;
  if (first) return static_cast<float>(after - here);
  if (last) return static_cast<float>(here - before);
  return static_cast<float>(after - before) / 2.0f;
}

// The unit gradient of the image at (x, y).
void Gradient(const BinaryImage& image, int x, int y, float* gx, float* gy) {
  // The zeros passed for neighbours outside the image are only placeholders. The edge flags make
  // Difference ignore them, and Cell must not be called there since it does no range check.
  const int here = Cell(image, x, y);
  const bool left_edge = x == 0;
  const bool right_edge = x == image.width - 1;
  const bool top_edge = y == 0;
  const bool bottom_edge = y == image.height - 1;
  *gx = Difference(left_edge ? 0 : Cell(image, x - 1, y), here,
                   right_edge ? 0 : Cell(image, x + 1, y), left_edge, right_edge);
  *gy = Difference(top_edge ? 0 : Cell(image, x, y - 1), here,
                   bottom_edge ? 0 : Cell(image, x, y + 1), top_edge, bottom_edge);
  float norm = Math::Sqrt((*gx) * (*gx) + (*gy) * (*gy));
  // In a flat neighbourhood both parts are 0; dividing by 1 keeps them 0 instead of producing NaN.
  if (norm == 0.0f) norm = 1.0f;
  *gx /= norm;
  *gy /= norm;
}

}  // namespace

OfflineFeatureExtractor::OfflineFeatureExtractor(const FeatureParam& feature_param)
    : FeatureExtractor(feature_param) {
  // The qualified name fixes the call to this class's version, as virtual dispatch does not reach
  // derived classes during construction.
  OfflineFeatureExtractor::ReadOptions(feature_param);
}

OfflineFeatureExtractor::~OfflineFeatureExtractor() = default;

int OfflineFeatureExtractor::GetType() const { return kType; }

Result OfflineFeatureExtractor::Extract(const Trace& trace, Frames* frames) {
  return Extract(trace, frames, nullptr);
}

Result OfflineFeatureExtractor::ReadOptions(const FeatureParam&) { return kSuccess; }

Result OfflineFeatureExtractor::Extract(const Trace& trace, Frames* frames, FeatureInfo* info) {
  frames->clear();
  Trace work;
  Trace::AssignWithAttrib(&work, trace, 1);
  if (!work.Empty()) work.PushBackAttrib(1);
  NormalizeSize(&work);
  {
    CleanUp cleanup;
    cleanup.option_ = 0xb;
    cleanup.Run(&work, nullptr);
  }
  {
    english::SlantCorrection slant;
    slant.Run(&work, nullptr);
  }
  // Without a detector the line keeps its shape and its y extent stands for
  // the band.
  Trace corrected = work;
  const Rect before = PointBound(work);
  Pair<int, int> band{before.top, before.bottom};
  DetectBaseline(work, &corrected, &band);
  {
    CleanUp cleanup;
    cleanup.option_ = 1;
    cleanup.Run(&corrected, nullptr);
  }
  work = std::move(corrected);

  Rect box = PointBound(work);
  // The scale maps the band height to 40 pixels. A band of 80 rows gives 80 * 128 / 40 = 256,
  // which halves every coordinate.
  const int64_t s = ((int64_t{band.second} - band.first + 1) * 128) / 40;
  for (Point& p : work) {
    // The x of an attribute entry is a marker, not a coordinate, and scaling it would destroy the
    // stroke boundaries.
    if (Trace::IsAttrib(p)) continue;
    p.x = OfflineScaleBy(int64_t{p.x} - box.left, s);
    p.y = OfflineScaleBy(int64_t{p.y} - box.top, s);
  }
  band.first = OfflineScaleBy(int64_t{band.first} - box.top, s);
  band.second = OfflineScaleBy(int64_t{band.second} - box.top, s);
  // The bound is taken again because the points have moved, and the image size below depends on
  // the scaled extent.
  box = PointBound(work);

  if (info != nullptr) {
    info->core_band = Pair<int, int>{0, 0};
    info->dist_per_point = 0.0;
    info->trace.Clear();
    info->pen_up.clear();
    info->ranges.Clear();
    info->working_ranges.Clear();
    info->stroke_index.clear();
    info->mapper.Clear();
    info->trace = work;
  }

  BinaryImage image;
  // The extra 4 leaves room beyond the last point: with box.right at 20 the columns run from 0 to
  // 23.
  image.width = box.right + 4;
  image.height = box.bottom + 4;
  image.pixels.Resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), false);
  {
    const StrokeRanges runs(work, -1);
    DrawTrace(work, runs, &image, false, 2);
  }

  if (info != nullptr) {
    const StrokeRanges strokes(work, 1);
    std::vector<std::tuple<uint64_t, uint64_t, int>> order;
    order.reserve(strokes.Size());
    for (size_t k = 0; k < strokes.Size(); ++k) {
      const ConstRange& range = strokes[k];
      uint64_t begin = 0;
      uint64_t end = 1;
      bool any = false;
      int lo = 0;
      int hi = 0;
      for (const Point& p : range) {
        if (Trace::IsAttrib(p)) continue;
        lo = any ? std::min(lo, p.x) : p.x;
        hi = any ? std::max(hi, p.x) : p.x;
        any = true;
      }
      // A stroke is mapped to a half-open range of windows. Points from x = 4 to x = 10 touch
      // windows 1, 2 and 3, so the range is 1 to 4. A stroke without points keeps 0 to 1.
      if (any) {
        begin = static_cast<uint64_t>(std::max(0, lo) / kFrameWidth);
        end = static_cast<uint64_t>(hi / kFrameWidth + 1);
      }
      order.emplace_back(begin, end, static_cast<int>(k));
    }
    // Ranges are ordered by first window, then by end, then by stroke number. Entry i of
    // stroke_index names the stroke that entry i of ranges belongs to, so both must be filled in
    // the same loop.
    std::sort(order.begin(), order.end());
    info->ranges.Reserve(order.size());
    for (const auto& [begin, end, stroke] : order) {
      info->ranges.PushBack(TimeRange{begin, end});
      info->stroke_index.push_back(stroke);
    }
    info->working_ranges.Reserve(static_cast<size_t>(image.width));
    for (int k = 0; k < image.width; ++k) {
      info->working_ranges.PushBack(
          TimeRange{static_cast<uint64_t>(k), static_cast<uint64_t>(k) + 1});
    }
  }

  std::vector<float> frame(kFrameSize, 0.0f);
  frames->reserve(static_cast<size_t>(image.width / kFrameWidth + 1));
  for (int x = 0; x < image.width; x += kFrameWidth) {
    // The last window may be narrower. With 10 columns the windows start at 0, 3, 6 and 9, and the
    // last one has w = 1.
    const int w = std::min(x + kFrameWidth, image.width) - x;
    ComputeFrame(image, x, w, band.second, &frame);
    frames->push_back(frame);
  }
  return kSuccess;
}

void OfflineFeatureExtractor::ComputeFrame(const BinaryImage& image, int x, int w, int baseline,
                                           std::vector<float>* frame) const {
  std::fill(frame->begin(), frame->end(), 0.0f);
  const int height = image.height;
  int64_t n = 0;
  double sum = 0.0;
  double squares = 0.0;
  int bottom_x = -1, bottom_y = -1, top_x = -1, top_y = -1;
  for (int y = 0; y < height; ++y) {
    for (int c = x; c < x + w; ++c) {
      if (Cell(image, c, y) == 0) continue;
      ++n;
      const double dy = static_cast<double>(y) - baseline;
      sum += dy;
      squares += dy * dy;
      // Rows are scanned downwards and each row from the left, so the top point is the leftmost
      // ink of the first inked row. The bottom point changes only when a new row begins, which
      // makes it the leftmost ink of the last inked row.
      if (top_y < 0) {
        top_x = c;
        top_y = y;
      }
      if (y != bottom_y) {
        bottom_x = c;
        bottom_y = y;
      }
    }
  }
  int transitions = 0;
  for (int c = x; c < x + w; ++c) {
    int changes = 0;
    for (int y = 1; y < height; ++y) changes += Cell(image, c, y) != Cell(image, c, y - 1) ? 1 : 0;
    // Only changes between ink runs count. The column 0 1 0 1 0 has four changes, less one for
    // entering the first run and one for leaving the last, which leaves 2. The test keeps an
    // all-blank column at 0 instead of -2.
    if (changes > 0) {
      if (Cell(image, c, 0) == 0) --changes;
      if (Cell(image, c, height - 1) == 0) --changes;
    }
    transitions += changes;
  }
  std::vector<float>& f = *frame;
  f[0] = static_cast<float>(n);
  // A window without ink stays all zero. Going on would divide by zero and use the -1 positions as
  // pixel coordinates.
  if (n == 0) return;
  const float nf = static_cast<float>(n);
  const float wf = static_cast<float>(w);
  const float hf = static_cast<float>(height);
  f[1] = static_cast<float>(sum) / nf;
  // The sum of squares is divided by the square of the count, not by the count: four pixels two
  // rows off the baseline give 16 / 16 = 1.
  f[2] = static_cast<float>(squares) / (nf * nf);
  f[3] = static_cast<float>(bottom_x - x) / wf;
  f[4] = static_cast<float>(bottom_y - baseline) / hf;
  f[5] = static_cast<float>(top_x - x) / wf;
  f[6] = static_cast<float>(top_y - baseline) / hf;
  Gradient(image, bottom_x, bottom_y, &f[7], &f[8]);
  Gradient(image, top_x, top_y, &f[9], &f[10]);
  // This is an integer division, so 5 transitions over 3 columns give 1.
  f[11] = static_cast<float>(transitions / w);
  f[12] = nf / wf / static_cast<float>(bottom_y - top_y + 1);
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
