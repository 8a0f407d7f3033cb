#include "hwr/src/hwr/preprocessor/slant_correction.h"

#include "hwr/src/base/port/math.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"

namespace varnel {
namespace hwr {

AbstractSlantCorrection::~AbstractSlantCorrection() = default;

namespace english {
namespace {

using preprocess::IsAttrib;

}  // namespace

namespace {

// Bit r of entry c: pixel (r, c) of an image at most 64 rows high.
bool ColumnMasks(const StrokeImage& image, MutableArray<uint64_t>* columns) {
  const int width = image.width;
  if (!columns->Resize(static_cast<size_t>(width), 0)) return false;
  const bool* pixels = image.pixels.Data();
  for (int r = 0; r < image.height; ++r) {
    const bool* row = pixels + static_cast<size_t>(r) * static_cast<size_t>(width);
    for (int c = 0; c < width; ++c) (*columns)[static_cast<size_t>(c)] |= uint64_t{row[c]} << r;
  }
  return true;
}

// Row r feeds pixel (r, c) to counter c - shift(r).
int64_t RowShift(int64_t tv, int64_t ts, int height, int r) {
  return tv >= 0 ? (int64_t{r} * tv * 1000 / ts) / 1000
                 : ((int64_t{height} - r) * 1000 * (-tv) / ts) / 1000;
}

// The slant score from column masks. Each counter sees one pixel per row,
// in row order; rows whose column lies outside the image form one block at
// an end and split nothing. A counter that stays open has seen a single run
// of ink, and its count is that run's length. So each counter's pixels are
// gathered as a row mask: the rows sharing one shift read one image column.
int32_t ScoreColumnMasks(const MutableArray<uint64_t>& columns, int height, int angle) {
  const Float t = Math::Tan(angle);
  const int64_t tv = t.value;
  const int64_t ts = t.scale == 0 ? 1 : t.scale;
  const int64_t width = static_cast<int64_t>(columns.Size());
  MutableArray<uint64_t> counters;
  if (!counters.Resize(columns.Size(), 0)) return 0;
  int r = 0;
  while (r < height) {
    const int64_t shift = RowShift(tv, ts, height, r);
    int end = r + 1;
    while (end < height && RowShift(tv, ts, height, end) == shift) ++end;
    const uint64_t rows = (end - r == 64 ? ~uint64_t{0} : ((uint64_t{1} << (end - r)) - 1)) << r;
    if (shift >= 0 && shift < width) {
      const uint64_t* from = columns.Data() + shift;
      uint64_t* to = counters.Data();
      for (int64_t k = 0; k + shift < width; ++k) to[k] |= from[k] & rows;
    }
    r = end;
  }
  uint32_t score = 0;
  for (uint64_t mask : counters) {
    if (mask == 0) continue;
    const uint64_t starts = mask & ~(mask << 1);
    if ((starts & (starts - 1)) != 0) continue;  // a second run closed it
    const uint32_t half = static_cast<uint32_t>(__builtin_popcountll(mask) / 2);
    score += half * half;
  }
  return static_cast<int32_t>(score);
}

}  // namespace

SlantCorrection::SlantCorrection() = default;
SlantCorrection::~SlantCorrection() = default;

bool SlantCorrection::IsSimpleTrace(const Trace& trace) const {
  // Runs of equal y values: a local maximum is a run higher than the run
  // before it and than the run after it (the first later value that differs).
  size_t n = 0;
  size_t maxima = 0;
  bool have_prev_run = false;
  int32_t prev_run = 0;   // value of the run before the current one
  int32_t run = 0;        // value of the current run
  bool rising = false;    // the current run is higher than the one before
  for (const Point& p : trace) {
    if (IsAttrib(p)) continue;
    if (n == 0) {
      run = p.y;
    } else if (p.y != run) {
      if (rising && p.y < run) ++maxima;
      prev_run = run;
      have_prev_run = true;
      run = p.y;
      rising = have_prev_run && run > prev_run;
    }
    ++n;
  }
  if (n <= 2) return true;
  return maxima < 3;
}

bool SlantCorrection::MakeSlantImage(const Trace& trace, StrokeImage* image) const {
  Trace copy(trace);
  if (copy.Size() != trace.Size()) return false;
  Rect box;
  preprocess::GetPointBound(copy, &box);
  if (int64_t{box.bottom} - box.top > 50) {
    NormalizeSpace normalize;
    normalize.option_ = NormalizeSpace::kScaleToHeight;
    normalize.target_rect_ = Rect{0, 0, 50, 50};
    normalize.ProcessUnmapped(&copy);
    preprocess::GetPointBound(copy, &box);
  }
  // Sizes from ink coordinates: wide arithmetic and a cap.
  const int64_t width = (int64_t{box.right} - box.left) + 113;
  const int64_t height = (int64_t{box.bottom} - box.top) + 13;
  if (width > INT32_MAX || height > INT32_MAX || width * height > kMaxImagePixels) return false;
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->pixels.Clear();
  if (!image->pixels.Resize(static_cast<size_t>(width * height), false)) return false;
  const int64_t dx = 56 - int64_t{box.left};
  const int64_t dy = 6 - int64_t{box.top};
  for (Point& p : copy) {
    if (IsAttrib(p)) continue;
    p.x = static_cast<int32_t>(p.x + dx);
    p.y = static_cast<int32_t>(p.y + dy);
  }
  const StrokeRanges ranges(copy, -1);
  return DrawStrokes(copy, ranges, image, 1, 5) == kSuccess;
}

int32_t SlantCorrection::GetSlantScore(const StrokeImage& image, int angle) const {
  const Float t = Math::Tan(angle);
  const int64_t tv = t.value;
  const int64_t ts = t.scale == 0 ? 1 : t.scale;
  const int width = image.width;
  const int height = image.height;
  if (width <= 0 || height <= 0) return 0;
  auto shift_of = [&](int r) { return RowShift(tv, ts, height, r); };
  const bool* pixels = image.pixels.Data();
  uint32_t score = 0;

  if (height <= 64) {
    MutableArray<uint64_t> columns;
    if (!ColumnMasks(image, &columns)) return 0;
    return ScoreColumnMasks(columns, height, angle);
  }

  MutableArray<int32_t> counts;
  MutableArray<uint8_t> state;  // bit 1: gap seen; bit 2: closed
  if (!counts.Resize(static_cast<size_t>(width), 0) || !state.Resize(static_cast<size_t>(width), 0)) {
    return 0;
  }
  for (int r = 0; r < height; ++r) {
    const int64_t shift = shift_of(r);
    if (shift >= width) continue;
    const bool* row = pixels + static_cast<size_t>(r) * static_cast<size_t>(width);
    for (int64_t c = shift < 0 ? 0 : shift; c < width; ++c) {
      const size_t k = static_cast<size_t>(c - shift);
      uint8_t& s = state[k];
      if ((s & 2) != 0) continue;
      if (row[c]) {
        ++counts[k];
        if ((s & 1) != 0) s |= 2;
      } else if (counts[k] >= 1) {
        s |= 1;
      }
    }
  }
  for (int c = 0; c < width; ++c) {
    if ((state[static_cast<size_t>(c)] & 2) != 0) continue;
    const uint32_t half = static_cast<uint32_t>(counts[static_cast<size_t>(c)] / 2);
    score += half * half;
  }
  return static_cast<int32_t>(score);
}

int SlantCorrection::EstimateSlantAngle(const StrokeImage& image, int lo, int hi, int steps) const {
  if (steps < 0) return 0;
  // The column masks do not depend on the candidate: built once.
  MutableArray<uint64_t> columns;
  const bool masks = image.width > 0 && image.height > 0 && image.height <= 64 &&
                     ColumnMasks(image, &columns);
  int32_t best_score = 0;
  int best = 0;
  for (int i = 0; i <= steps; ++i) {
    const int candidate =
        steps == 0 ? lo : static_cast<int>((int64_t{i} * hi + int64_t{steps - i} * lo) / steps);
    const int32_t score =
        masks ? ScoreColumnMasks(columns, image.height, candidate) : GetSlantScore(image, candidate);
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return -best;
}

void SlantCorrection::ApplySlant(int angle, Trace* trace) const {
  if (angle == 0) return;
  const Float t = Math::Tan(angle);
  const int64_t tv = t.value;
  const int64_t ts = t.scale == 0 ? 1 : t.scale;
  for (Point& p : *trace) {
    if (IsAttrib(p)) continue;
    // x' = (x * 1000 + y * 1000 * tv / ts) / 1000, without 32-bit overflow
    // for ink far from the origin.
    const int64_t x = (int64_t{p.x} * 1000 + (int64_t{p.y} * 1000 * tv) / ts) / 1000;
    p.x = preprocess::ClampCoordinate(x);
  }
}

Result SlantCorrection::Process(Trace* trace, int32_t* applied_angle) {
  *applied_angle = 0;
  if (IsSimpleTrace(*trace)) return kSuccess;
  StrokeImage image;
  if (!MakeSlantImage(*trace, &image)) return kSuccess;
  const int a = EstimateSlantAngle(image, -35, 35, 16);
  if (a == 0) return kSuccess;
  ApplySlant(a, trace);
  Rect box;
  preprocess::GetPointBound(*trace, &box);
  for (Point& p : *trace) {
    if (IsAttrib(p)) continue;
    p.x = preprocess::ClampCoordinate(int64_t{p.x} - box.left);
    p.y = preprocess::ClampCoordinate(int64_t{p.y} - box.top);
  }
  *applied_angle = a;
  return kSuccess;
}

}  // namespace english
}  // namespace hwr
}  // namespace varnel

namespace varnel {
namespace hwr {
namespace english {

Result SlantCorrection::Run(TraceBase<Point>* trace, DataMap* data) {
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__, [&] {
    int32_t angle = 0;
    Process(trace, &angle);
    if (data != nullptr) data->SetModuleData("SlantCorrection", DataType{angle});
    return kSuccess;
  });
}

}  // namespace english
}  // namespace hwr
}  // namespace varnel
