// The middle steps of the basic line segmenter: the cost image, the blank
// bands of the row profile, the seam start rows and the seams themselves.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"
#include "hwr/src/hwr/line_segmenter/line_cost_steps.h"

namespace varnel {
namespace hwr {
namespace {

// Largest cost image the segmenter builds, in cells. The working ink is at
// most max_extent square, so real images stay far below this; a caller that
// hands in a larger ink is refused rather than sized by it.
constexpr int64_t kMaxCostCells = int64_t{1} << 24;

bool Pixel(const StrokeImage& b, int x, int y) {
  return b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)];
}

int Label(const LabelImage& l, int x, int y) {
  return l.labels[static_cast<size_t>(y) * static_cast<size_t>(l.width) + static_cast<size_t>(x)];
}

void ClearImage(StrokeImage* b) { std::fill(b->pixels.begin(), b->pixels.end(), false); }

// Adds `cost` from the first labelled cell of every pair of labelled cells
// along one line of the label image up to (not including) the second, when
// their stroke numbers differ by at most `reach`. `label(i)` reads cell i of
// the line, `add(i)` charges it. The search goes on after the second cell.
template <class LabelAt, class Charge>
void BridgeLine(int length, int reach, LabelAt label, Charge charge) {
  int i = 0;
  while (i < length) {
    int i1 = i;
    while (i1 < length && label(i1) == 0) ++i1;
    if (i1 >= length) return;
    int i2 = i1 + 1;
    while (i2 < length && label(i2) == 0) ++i2;
    if (i2 >= length) return;
    const int64_t a = label(i1);
    const int64_t b = label(i2);
    if (a - reach <= b && b <= a + reach) {
      for (int j = i1; j < i2; ++j) charge(j);
    }
    i = i2 + 1;
  }
}

// Edge point of the segment from `prev` to `p` on the vertical line x = edge.
Point EdgePoint(const Point& p, const Point& prev, int32_t edge) {
  Point e;
  e.x = edge;
  int64_t y = p.y;
  if (p.x != prev.x) {
    y += (int64_t{edge} - p.x) * (int64_t{p.y} - prev.y) / (int64_t{p.x} - prev.x);
  }
  e.y = static_cast<int32_t>(y);
  return e;
}

}  // namespace

void BuildChainSkeleton(const TraceBase<Point>& working, const TraceBase<Point>& chains,
                        TraceBase<Point>* skeleton) {
  skeleton->Clear();
  size_t c = 0;
  for (const ConstRange& r : StrokeRanges(working, -1)) {
    while (c < chains.Size() && Trace::IsAttrib(chains[c])) {
      if ((chains[c].y & 1) != 0 && !skeleton->Empty()) skeleton->PushBackAttrib(1);
      ++c;
    }
    if (c >= chains.Size()) break;
    const Rect box = Trace::GetBound(r);
    const int32_t y = chains[c].y;
    ++c;
    skeleton->PushBack(Point{box.left, y, 0});
    if (box.right != box.left) skeleton->PushBack(Point{box.right, y, 0});
  }
  CloseLastStroke(skeleton);
}

void AddInkBelowCost(const StrokeImage& ink, int D, MutableArray<int>* scratch, CostImage* image) {
  const int W = ink.width;
  const int H = ink.height;
  const int below = D / 2;
  if (below < 1 || W <= 0 || H <= 0) return;
  // near(x, y): the smallest k with ink at (x + k, y) or (x - k, y) within
  // that reach, -1 for none; row_ink: rows holding ink, as prefix counts.
  scratch->Resize(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
  MutableArray<int>& near = *scratch;
  MutableArray<int> ink_rows;
  ink_rows.Resize(static_cast<size_t>(H) + 1, 0);
  for (int y = 0; y < H; ++y) {
    int* row = &near[static_cast<size_t>(y) * static_cast<size_t>(W)];
    int last = -1;  // nearest ink at or left of x
    for (int x = 0; x < W; ++x) {
      if (Pixel(ink, x, y)) last = x;
      row[x] = last < 0 ? INT32_MAX : x - last;
    }
    int next = -1;  // nearest ink at or right of x
    bool any = false;
    for (int x = W - 1; x >= 0; --x) {
      if (Pixel(ink, x, y)) next = x;
      int k = row[x];
      if (next >= 0) k = std::min(k, next - x);
      const int reach = std::min({D - 1, x, W - 1 - x});
      row[x] = k <= reach ? k : -1;
      any = any || row[x] >= 0;
    }
    ink_rows[static_cast<size_t>(y) + 1] = ink_rows[static_cast<size_t>(y)] + (any ? 1 : 0);
  }
  for (int y = 0; y < H; ++y) {
    const int rows = std::min(below, H - y);
    if (ink_rows[static_cast<size_t>(y + rows)] == ink_rows[static_cast<size_t>(y)]) continue;
    for (int x = 0; x < W; ++x) {
      int v = 0;
      for (int j = 0; j < rows; ++j) {
        const int k =
            near[static_cast<size_t>(y + j) * static_cast<size_t>(W) + static_cast<size_t>(x)];
        if (k >= 0) v = std::max(v, 2 * D - 2 * j - k);
      }
      image->At(x, y) += v;
    }
  }
}

bool BasicLineSegmenter::BuildStrokeImage(const TraceBase<Point>& working,
                                          const TraceBase<Point>& chains, int h, CostImage* image) {
  const Parameters& prm = parameters_;
  const int64_t d64 = int64_t{h} * prm.margin / 100;
  const Rect bound = Trace::GetBound(working.GetRange());
  const int64_t w64 = int64_t{bound.right} + 1;
  const int64_t h64 = int64_t{bound.bottom} + d64 + 1;
  if (d64 < 0 || w64 <= 0 || h64 <= 0 || d64 > kMaxCostCells || w64 * h64 > kMaxCostCells) {
    return false;
  }
  const int D = static_cast<int>(d64);
  const int W = static_cast<int>(w64);
  const int H = static_cast<int>(h64);
  const size_t cells = static_cast<size_t>(W) * static_cast<size_t>(H);

  StrokeImage B;
  B.width = W;
  B.height = H;
  B.pixels.Resize(cells, false);

  const StrokeRanges strokes(working, -1);
  TraceBase<Point> skeleton;
  BuildChainSkeleton(working, chains, &skeleton);
  DrawTrace(skeleton, StrokeRanges(skeleton, -1), &B, false, 1);

  image->width = W;
  image->height = H;
  image->values.Clear();
  image->values.Resize(cells, 0);

  // Chain proximity, then chain pixels cost skeleton_cost on top.
  MutableArray<int> nearest;
  VisitChainProximity(B, D, &nearest, [&](int x, int y, int k) {
    int& cell = image->At(x, y);
    if (k < D) cell = (D - k) * prm.skeleton_proximity_weight;
    if (Pixel(B, x, y)) cell += prm.skeleton_cost;
  });

  ClearImage(&B);
  DrawTrace(working, strokes, &B, false, 1);

  // The label image's storage first serves the ink-below costs.
  LabelImage L;
  L.width = W;
  L.height = H;
  L.labels.Resize(cells, 0);
  AddInkBelowCost(B, D, &L.labels, image);
  std::fill(L.labels.begin(), L.labels.end(), 0);

  // Bridges between strokes written close together in stroke order.
  DrawTraceLabels(working, strokes, &L, false, 1);
  for (int y = 0; y < H; ++y) {
    BridgeLine(
        W, prm.horizontal_label_reach, [&](int x) { return Label(L, x, y); },
        [&](int x) { image->At(x, y) += prm.horizontal_bridge_cost; });
  }
  for (int x = 0; x < W; ++x) {
    BridgeLine(
        H, prm.vertical_label_reach, [&](int y) { return Label(L, x, y); },
        [&](int y) { image->At(x, y) += prm.vertical_bridge_cost; });
  }

  // Ink pixels: B still holds the working ink drawn above.
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      if (Pixel(B, x, y)) image->At(x, y) += prm.ink_cost;
    }
  }
  return true;
}

void ClipTraceToStrip(const TraceBase<Point>& trace, int begin_percent, int end_percent,
                      TraceBase<Point>* strip) {
  strip->Clear();
  const Rect bound = Trace::GetBound(trace.GetRange());
  const int64_t a = begin_percent;
  const int64_t b = end_percent;
  const int64_t xlo64 = (a * bound.right + (100 - a) * bound.left) / 100;
  const int64_t xhi64 = (b * bound.right + (100 - b) * bound.left) / 100;
  const int32_t xlo = static_cast<int32_t>(std::clamp<int64_t>(xlo64, INT32_MIN, INT32_MAX));
  const int32_t xhi = static_cast<int32_t>(std::clamp<int64_t>(xhi64, INT32_MIN, INT32_MAX));
  auto inside = [&](const Point& p) { return xlo <= p.x && p.x <= xhi; };

  for (const ConstRange& r : StrokeRanges(trace, -1)) {
    bool open = false;  // points appended since the last piece end
    const Point* prev = nullptr;
    for (const Point& p : r) {
      if (prev == nullptr) {
        if (inside(p)) {
          strip->PushBack(p);
          open = true;
        }
      } else if (inside(p)) {
        if (!inside(*prev)) {
          if (prev->x < xlo) {
            if (p.x > xlo) strip->PushBack(EdgePoint(p, *prev, xlo));
          } else {
            strip->PushBack(EdgePoint(p, *prev, xhi));
          }
        }
        strip->PushBack(p);
        open = true;
      } else if (inside(*prev)) {
        strip->PushBack(EdgePoint(p, *prev, p.x < xlo ? xlo : xhi));
        strip->PushBackAttrib(1);
        open = false;
      }
      prev = &p;
    }
    if (open) strip->PushBackAttrib(1);
  }
}

bool BasicLineSegmenter::FindProfileGaps(const MutableArray<int>& profile, int first, int end,
                                         MutableArray<Pair<int, int>>* bands) {
  bands->Clear();
  const int lo = std::max(first, 0);
  const int hi = std::min(end, static_cast<int>(profile.Size()));
  if (lo >= hi) return false;
  MutableArray<int> slice;
  slice.Reserve(static_cast<size_t>(hi - lo));
  for (int i = lo; i < hi; ++i) slice.PushBack(profile[static_cast<size_t>(i)]);
  int t = 0;
  if (!GetOtsuThreshold(slice, &t)) return false;
  int run = -1;  // first row of the current run, -1 outside a run
  for (int i = lo; i < hi; ++i) {
    const bool blank = profile[static_cast<size_t>(i)] <= t;
    if (blank && run < 0) run = i;
    if (!blank && run >= 0) {
      bands->PushBack(Pair<int, int>{run, i - 1});
      run = -1;
    }
  }
  if (run >= 0) bands->PushBack(Pair<int, int>{run, hi - 1});
  return true;
}

bool BasicLineSegmenter::FindLineBands(const TraceBase<Point>& working, int h,
                                       MutableArray<int>* start_rows) {
  const Parameters& prm = parameters_;
  TraceBase<Point> strip;
  ClipTraceToStrip(working, prm.profile_strip_begin, prm.profile_strip_end, &strip);

  const Rect bound = Trace::GetBound(working.GetRange());
  const int64_t rows = int64_t{bound.bottom} + int64_t{h} * prm.margin / 100 + 1;
  if (rows <= 0 || rows > kMaxCostCells) return false;
  MutableArray<int> profile;
  GetDefaultProjectionProfile(strip, 1, &profile);
  profile.Resize(static_cast<size_t>(rows), 0);
  SmoothHistogram(&profile);

  MutableArray<Pair<int, int>> bands;
  if (!FindProfileGaps(profile, 0, static_cast<int>(profile.Size()), &bands) || bands.Empty()) {
    return false;
  }

  // Split ink bands taller than max_band_height at their widest inner blank
  // band, pass after pass, until nothing more is inserted.
  const int64_t tallest = int64_t{h} * prm.max_band_height;
  bool inserted = true;
  MutableArray<Pair<int, int>> sub;
  while (inserted) {
    inserted = false;
    size_t i = 0;
    while (i + 1 < bands.Size()) {
      const Pair<int, int> g = bands[i];
      const Pair<int, int> next = bands[i + 1];
      if ((int64_t{next.first} - g.second) * 100 > tallest &&
          FindProfileGaps(profile, g.second + 1, next.first, &sub) && !sub.Empty()) {
        size_t widest = 0;
        for (size_t s = 1; s < sub.Size(); ++s) {
          if (sub[s].second - sub[s].first > sub[widest].second - sub[widest].first) widest = s;
        }
        if (sub[widest].second - sub[widest].first > 0) {
          bands.Insert(i + 1, &sub[widest], 1);
          inserted = true;
          i += 2;  // go on with the pair that starts at `next`
          continue;
        }
      }
      ++i;
    }
  }

  return PlaceLineCenters(profile, bands, h, start_rows);
}

bool BasicLineSegmenter::PlaceLineCenters(const MutableArray<int>& profile,
                                          const MutableArray<Pair<int, int>>& bands, int h,
                                          MutableArray<int>* start_rows) {
  const int64_t pitch = int64_t{h} * parameters_.line_pitch / 100;
  const int64_t size = static_cast<int64_t>(profile.Size());
  for (const Pair<int, int>& band : bands) {
    const int64_t s = band.first;
    const int64_t e = band.second;
    const int64_t n = pitch == 0 ? 0 : (e - s + 1) / pitch;
    if (n <= 0) {
      int64_t c = (s + e) / 2;
      if (c >= 0 && c < size) {
        for (int64_t y = std::max<int64_t>(s, 0); y <= e && y < size; ++y) {
          if (profile[static_cast<size_t>(y)] < profile[static_cast<size_t>(c)]) c = y;
        }
      }
      start_rows->PushBack(static_cast<int>(c));
    } else {
      const int64_t N = n + 2;
      int64_t prev = s;
      for (int64_t k = 1; k <= N; ++k) {
        const int64_t cut = (k * e + (N - k) * s) / N;
        start_rows->PushBack(static_cast<int>((prev + cut) / 2));
        prev = cut;
      }
    }
  }
  return true;
}

bool BasicLineSegmenter::ExtractLineBand(int start_row, int h, const CostImage& image,
                                         MutableArray<int>* seam) {
  const Parameters& prm = parameters_;
  seam->Clear();
  const int W = image.width;
  const int H = image.height;
  if (W <= 0 || H <= 0 || start_row < 0 || start_row >= H ||
      image.values.Size() != static_cast<size_t>(W) * static_cast<size_t>(H)) {
    return false;
  }

  // A negative reach (only from a negative h) leaves the start row alone.
  const int64_t R = std::max<int64_t>(int64_t{h} * prm.seam_window / 100, 0);
  const int top = static_cast<int>(std::max<int64_t>(start_row - R, 0));
  const int end = static_cast<int>(std::min<int64_t>(start_row + R + 1, H));
  const int M = end - top;
  const int r0 = start_row - top;
  const int step = std::max(prm.seam_max_step, 0);
  constexpr int kInf = kInfiniteCost;

  // C(r, x): accumulated cost of the cheapest seam reaching row top + r of
  // column x, at most kInf. Stored column by column (the search walks
  // columns) in a buffer kept between calls: one seam search per start row
  // would otherwise allocate and clear a whole window each time.
  MutableArray<int>& C = seam_costs_;
  C.Resize(static_cast<size_t>(M) * static_cast<size_t>(W));
  auto at = [&](int r, int x) -> int& {
    return C[static_cast<size_t>(x) * static_cast<size_t>(M) + static_cast<size_t>(r)];
  };
  for (int r = 0; r < M; ++r) {
    for (int x = 0; x < W; ++x) at(r, x) = image.At(x, top + r);
  }
  // A seam starts at its start row.
  for (int r = 0; r < M; ++r) {
    if (r != r0) at(r, 0) = kInf;
  }

  if (W >= 2) {
    // Through leading columns without cost near the start row the seam
    // stays on that row.
    const int near_lo = static_cast<int>(std::max<int64_t>(int64_t{r0} - h, 0));
    const int near_hi = static_cast<int>(std::min<int64_t>(int64_t{r0} + h, M));
    int x = 1;
    for (; x < W; ++x) {
      bool blank = true;
      for (int r = near_lo; r < near_hi && blank; ++r) blank = at(r, x) <= 0;
      if (!blank) break;
      for (int r = 0; r < M; ++r) {
        if (r != r0) at(r, x) = kInf;
      }
    }
    // Bend cost |d|^3 * seam_bend_weight of a step of d rows, saturated far
    // beyond kInf so that any parameters add without overflow.
    const int max_step = std::min(step, M);
    MutableArray<int64_t> bend;
    bend.Resize(static_cast<size_t>(max_step) + 1);
    for (int d = 0; d <= max_step; ++d) {
      const double cost = static_cast<double>(d) * d * d * prm.seam_bend_weight;
      bend[static_cast<size_t>(d)] = static_cast<int64_t>(std::clamp(cost, -1e15, 1e15));
    }
    // Dynamic programming over the remaining columns:
    // C(r, x) += min over j of C(j, x - 1) + |r - j|^3 * bend + sum of the
    // image over column x between rows j and r.
    MutableArray<int64_t> prefix;  // prefix[r]: image sum of column x, rows 0 to r - 1
    prefix.Resize(static_cast<size_t>(M) + 1, 0);
    for (; x < W; ++x) {
      for (int r = 0; r < M; ++r) {
        prefix[static_cast<size_t>(r) + 1] = prefix[static_cast<size_t>(r)] + image.At(x, top + r);
      }
      const int* previous_column = &at(0, x - 1);
      for (int r = 0; r < M; ++r) {
        int64_t best = kInf;
        const int j_lo = std::max(r - max_step, 0);
        const int j_hi = std::min(r + max_step + 1, M);
        for (int j = j_lo; j < j_hi; ++j) {
          const int64_t previous = previous_column[j];
          int64_t candidate = previous;
          if (previous <= kInf - 1) {
            const int64_t crossed = prefix[static_cast<size_t>(std::max(r, j)) + 1] -
                                    prefix[static_cast<size_t>(std::min(r, j))];
            candidate = previous + bend[static_cast<size_t>(std::abs(r - j))] + crossed;
          }
          best = std::min(best, candidate);
        }
        int& cell = at(r, x);
        cell = static_cast<int>(std::clamp<int64_t>(cell + best, INT32_MIN, kInf));
      }
    }
  }

  // Back-tracking from the cheapest row of the last column, each column
  // within seam_max_step rows of the next; first row on ties, row 0 when
  // every candidate is blocked.
  seam->Resize(static_cast<size_t>(W), 0);
  auto cheapest = [&](int x, int lo, int hi) {
    int row = 0;
    int best = kInf;
    for (int r = lo; r <= hi; ++r) {
      if (at(r, x) < best) {
        best = at(r, x);
        row = r;
      }
    }
    return row;
  };
  int p = cheapest(W - 1, 0, M - 1);
  (*seam)[static_cast<size_t>(W - 1)] = p;
  for (int x = W - 2; x >= 0; --x) {
    p = cheapest(x, std::max(p - step, 0),
                 static_cast<int>(std::min<int64_t>(int64_t{p} + step, M - 1)));
    (*seam)[static_cast<size_t>(x)] = p;
  }

  // A seam that had to cross ink or a chain is no separator: the cell it
  // takes in some column costs that much on its own. (The accumulated cost
  // is no measure of that: on a wide ink a seam between two close lines
  // collects more than that limit from the chains' proximity alone.)
  const int64_t limit = std::min(prm.skeleton_cost, prm.ink_cost);
  for (int x = 0; x < W; ++x) {
    if (image.At(x, top + (*seam)[static_cast<size_t>(x)]) >= limit) {
      seam->Clear();
      return false;
    }
  }
  for (int& row : *seam) row += top;
  return true;
}

}  // namespace hwr
}  // namespace varnel
