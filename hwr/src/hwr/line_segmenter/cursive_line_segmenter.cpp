/*
 * Cuts a page of handwriting into text lines by finding cheap left-to-right paths through the
 * blank space between them. Run straightens a copy of the ink, scales it by its character width,
 * and paints a cost image in which ink and the chain skeleton are expensive. Blank bands of the
 * row profile supply start rows, a column-by-column search traces one seam from each, and the
 * seams left after thinning divide the straightened ink. The scaled height h ties the steps
 * together: margins, band widths, spacings and the search window all derive from it, so one value
 * must serve the whole run.
 */
#include "hwr/src/hwr/line_segmenter/cursive_line_segmenter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/hwr/feature_extractor/charwidth.h"
#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/line_segmenter/line_cost_steps.h"
#include "hwr/src/hwr/preprocessor/histogram_skew_correction.h"

namespace varnel {
namespace hwr {
namespace {

// Largest cost image the segmenter builds, in cells. The working ink is
// scaled to a few hundred units; an ink whose scaled size still exceeds this
// (far-apart strokes with tiny characters) is kept as one line instead of
// sizing the rasters by the input.
constexpr int64_t kMaxCells = int64_t{1} << 22;

// (int)(s * v) of a float scale, saturated to the int range.
int32_t ScaleCoordinate(float s, int64_t v) {
  // The negated comparisons send a NaN to INT32_MAX as well. As a float the upper literal rounds
  // to 2^31, so whatever passes both tests fits an int32_t and the cast is defined.
  const float scaled = s * static_cast<float>(v);
  if (!(scaled < 2147483647.0f)) return INT32_MAX;
  if (!(scaled > -2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

// The image row a seam ends on.
int LastRow(const SeparatorSeam& seam) {
  // Equals the seam's search window top plus end_row, which makes seams from different windows
  // comparable.
  return seam.rows.Empty() ? 0 : seam.rows[seam.rows.Size() - 1];
}

bool Flagged(const CostImage& image, int x, int y) {
  return (image.At(x, y) & CursiveLineSegmenter::kSkeletonFlag) != 0;
}

}  // namespace

// A virtual call made during construction runs this class's version even when a derived class
// overrides it; the qualified name spells that out.
CursiveLineSegmenter::CursiveLineSegmenter() { CursiveLineSegmenter::SetDefaultParameters(); }

CursiveLineSegmenter::~CursiveLineSegmenter() = default;

void CursiveLineSegmenter::SetDefaultParameters() {
  // The reset has to come first, as the lines below overwrite part of what it sets. line_pitch and
  // margin are percentages of h, while separator_spacing and seam_end_spacing are factors: for h =
  // 40 they give 100, 8, 60 and 20 rows.
  ResetParameters(&parameters_);
  parameters_.min_reference_height = 10;
  parameters_.line_pitch = 250;
  parameters_.separator_spacing = 1.5f;
  parameters_.seam_end_spacing = 0.5f;
  parameters_.skeleton_cost = 1000;
  parameters_.margin = 20;
  parameters_.seam_bend_weight = 1;
  parameters_.seam_max_step = 3;
}

Result CursiveLineSegmenter::Run(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) {
  lines->clear();
  if (ink.Empty()) return kFailure;

  // Ink accepted here leaves before any straightening or scaling is done.
  if (TakeAsSingleLine(ink, lines)) return kSuccess;

  // From here on the lines are built from the straightened copy.
  TraceBase<Point> copy;
  copy.Reserve(ink.Size());
  for (const Point& p : ink) {
    // Attribute entries stay only when their y is odd. NormalizeByCharWidth applies the same test,
    // so both places must change together or the copy and the scaled ink will disagree on their
    // entries.
    if (Trace::IsAttrib(p) && (p.y & 1) == 0) continue;
    copy.PushBack(p);
  }
  HistogramSkewCorrection skew;
  skew.Run(&copy, nullptr);

  TraceBase<Point> working;
  int h = 0;
  if (!NormalizeByCharWidth(copy, &working, &h)) {
    MakeSingleLine(copy, lines);
    return kSuccess;
  }

  // Must match the margin that BuildStrokeImage and FindLineBands work out from h, because the
  // size test below predicts an image of bottom + D + 1 rows.
  const int D = h * parameters_.margin / 100;
  ShiftTrace(&working, D + 1, 3);
  const Rect bound = Trace::GetBound(working.GetRange());
  // Tested in 64 bits before chains are built, so an oversized page ends as one line without
  // paying for the later steps.
  if ((int64_t{bound.right} + 1) * (int64_t{bound.bottom} + D + 1) > kMaxCells) {
    MakeSingleLine(copy, lines);
    return kSuccess;
  }

  TraceBase<Point> chains;
  if (!BuildCentroidChains(working, &chains)) return kFailure;

  CostImage image;
  if (!BuildStrokeImage(working, chains, h, &image)) {
    MakeSingleLine(copy, lines);
    return kSuccess;
  }

  MutableArray<int> start_rows;
  if (!FindLineBands(working, h, &start_rows)) {
    MakeSingleLine(copy, lines);
    return kSuccess;
  }

  std::vector<SeparatorSeam> seams;
  seams.reserve(start_rows.Size());
  for (int row : start_rows) {
    SeparatorSeam seam;
    if (TraceSeparatorSeam(image, row, h, &seam)) seams.push_back(std::move(seam));
  }

  // These pointers refer to elements of seams, which must neither grow nor be reordered until the
  // rows have been handed to separators.
  std::vector<const SeparatorSeam*> kept;
  KeepSeparatedSeams(&seams, h, &kept);
  MutableArray<MutableArray<int>> separators;
  separators.Reserve(kept.size());
  for (const SeparatorSeam* seam : kept) separators.PushBack(seam->rows);

  return BuildLinesFromSeparators(copy, working, chains, separators, h, lines) ? kSuccess
                                                                               : kFailure;
}

void CursiveLineSegmenter::KeepSeparatedSeams(std::vector<SeparatorSeam>* seams, int h,
                                              std::vector<const SeparatorSeam*>* kept) const {
  // Cheapest first; a seam ending within d rows of a kept one is dropped.
  // Seams are compared by the image row they end on: end_row counts from
  // each seam's own search window, and windows of different start rows begin
  // at different rows once the page is taller than the window reach.
  std::stable_sort(seams->begin(), seams->end(),
                   [](const SeparatorSeam& a, const SeparatorSeam& b) { return a.cost < b.cost; });
  // For h = 40, d is 20. Seams ending at rows 100, 115 and 140 with costs 50, 30 and 60 are tried
  // as 115, 100, 140: row 100 is only 15 away from 115 and drops out, row 140 is 25 away and
  // stays. When d is 0 nothing is dropped, not even equal end rows.
  const int64_t d = static_cast<int64_t>(static_cast<float>(h) * parameters_.seam_end_spacing);
  kept->clear();
  for (const SeparatorSeam& seam : *seams) {
    bool apart = true;
    for (const SeparatorSeam* k : *kept) {
      if (std::llabs(int64_t{LastRow(seam)} - LastRow(*k)) < d) {
        apart = false;
        break;
      }
    }
    // The address is taken after the sort by cost, which moves the elements; taken earlier it
    // could end up pointing at a different seam.
    if (apart) kept->push_back(&seam);
  }
  // Selection ran in cost order, so the survivors are put back in top-to-bottom order.
  std::stable_sort(kept->begin(), kept->end(),
                   [](const SeparatorSeam* a, const SeparatorSeam* b) {
                     return LastRow(*a) < LastRow(*b);
                   });
}

bool CursiveLineSegmenter::NormalizeByCharWidth(const TraceBase<Point>& ink,
                                                TraceBase<Point>* out, int* h) const {
  const Rect bound = Trace::GetBound(ink.GetRange());
  const int64_t W = int64_t{bound.right} - bound.left;
  const int64_t H = int64_t{bound.bottom} - bound.top;

  CharWidth::DataType width;
  CharWidth::Compute(ink, &width);
  // The height test below is H < 2.5 * c in whole numbers: for c = 20 a height of 49 is refused
  // and 50 passes. Refusing c <= 0 also protects the divisions by c further down.
  const int c = width.char_width;
  // A width of 0 (ink of tiny extent) gives no scale: too low to split.
  if (c <= 0 || 4 * H < 10 * int64_t{c}) return false;

  float s0 = 1.0f;
  const int64_t side = std::max(W, H) + 1;
  if (parameters_.max_extent < side) {
    s0 = static_cast<float>(parameters_.max_extent) / static_cast<float>(side);
  }
  const float a = static_cast<float>(parameters_.reference_height) / static_cast<float>(c);
  const float b = static_cast<float>(parameters_.min_reference_height) / static_cast<float>(c);
  // The lower bound b wins over the extent limit s0. With a = 2, s0 = 0.3 and b = 0.5 the scale is
  // 0.5, so the scaled ink can still exceed max_extent; that is why callers need their own size
  // limit.
  const float s = std::max(std::min(a, s0), b);
  *h = ScaleCoordinate(s, c);

  out->Clear();
  out->Reserve(ink.Size());
  for (const Point& p : ink) {
    if (Trace::IsAttrib(p)) {
      if ((p.y & 1) != 0) out->PushBack(p);
      continue;
    }
    Point q = p;
    // Subtracting the box corner in 64 bits avoids overflow for far-apart coordinates and moves
    // the ink's top left to the origin.
    q.x = ScaleCoordinate(s, int64_t{p.x} - bound.left);
    q.y = ScaleCoordinate(s, int64_t{p.y} - bound.top);
    // Points that land on the position of the entry before collapse.
    if (!out->Empty()) {
      const Point& last = (*out)[out->Size() - 1];
      if (last.x == q.x && last.y == q.y) continue;
    }
    out->PushBack(q);
  }
  return true;
}

bool CursiveLineSegmenter::BuildStrokeImage(const TraceBase<Point>& working,
                                            const TraceBase<Point>& chains, int h,
                                            CostImage* image) {
  const Parameters& prm = parameters_;
  const int64_t d64 = int64_t{h} * prm.margin / 100;
  const Rect bound = Trace::GetBound(working.GetRange());
  const int64_t w64 = int64_t{bound.right} + 1;
  const int64_t h64 = int64_t{bound.bottom} + d64 + 1;
  // d64 is capped before the product is formed, which keeps both factors near 2^31 at most and the
  // product within 64 bits. Passing this test is also what makes the narrowing to int below
  // lossless.
  if (d64 < 0 || w64 <= 0 || h64 <= 0 || d64 > kMaxCells || w64 * h64 > kMaxCells) return false;
  const int D = static_cast<int>(d64);
  const int W = static_cast<int>(w64);
  const int H = static_cast<int>(h64);
  const size_t cells = static_cast<size_t>(W) * static_cast<size_t>(H);

  StrokeImage B;
  B.width = W;
  B.height = H;
  B.pixels.Resize(cells, false);
  DrawTrace(working, StrokeRanges(working, -1), &B, false, 1);

  image->width = W;
  image->height = H;
  image->values.Clear();
  image->values.Resize(cells, 0);

  MutableArray<int> scratch;
  // Has to run while B still holds the ink, since the same bitmap is wiped and redrawn with the
  // skeleton afterwards.
  AddInkBelowCost(B, D, &scratch, image);

  TraceBase<Point> skeleton;
  BuildChainSkeleton(working, chains, &skeleton);
  std::fill(B.pixels.begin(), B.pixels.end(), false);
  DrawTrace(skeleton, StrokeRanges(skeleton, -1), &B, false, 1);

  // Nearness to the skeleton replaces the ink cost; skeleton pixels are
  // flagged.
  VisitChainProximity(B, D, &scratch, [&](int x, int y, int k) {
    int& cell = image->At(x, y);
    // An assignment, not a sum: close to the skeleton the ink cost is discarded. With D = 8, a
    // cell at k = 3 gets 5 times the weight; from k = 8 on the ink cost stays.
    if (k < D) cell = (D - k) * prm.skeleton_proximity_weight;
    if (B.pixels[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)]) {
      // Set after the assignment above, which would otherwise erase it. Costs must stay below the
      // flag's bit, or masking the flag off would change them.
      cell |= kSkeletonFlag;
    }
  });
  return true;
}

bool CursiveLineSegmenter::FindLineBands(const TraceBase<Point>& working, int h,
                                         MutableArray<int>* start_rows) {
  const Parameters& prm = parameters_;
  const Rect bound = Trace::GetBound(working.GetRange());
  // The same row count as the cost image, so a profile index is also an image row.
  const int64_t rows = int64_t{bound.bottom} + int64_t{h} * prm.margin / 100 + 1;
  if (rows <= 0 || rows > kMaxProfileEntries) return false;
  MutableArray<int> profile;
  if (GetProjectionProfile(working, 1, false, 2, &profile) != kSuccess) return false;
  // Pads the profile with zeros down to the image height, so the margin under the last line counts
  // as blank.
  profile.Resize(static_cast<size_t>(rows), 0);
  SmoothHistogram(&profile);

  MutableArray<Pair<int, int>> gaps;
  if (!FindProfileGaps(profile, 0, static_cast<int>(profile.Size()), &gaps) || gaps.Empty()) {
    return false;
  }

  // Gaps wider than line_pitch may hide a faint line: split them at the
  // inked stretches of at least h rows that their own threshold reveals.
  const int64_t pitch = int64_t{h} * prm.line_pitch;
  MutableArray<Pair<int, int>> sub;
  size_t i = 0;
  while (i < gaps.Size()) {
    const int s = gaps[i].first;
    const int e = gaps[i].second;
    // For h = 40 a gap of 100 rows is left whole, and one of 101 rows is examined for a hidden
    // line.
    if ((int64_t{e} - s) * 100 <= pitch) {
      ++i;
      continue;
    }
    // Walks a down and b up for as long as the profile does not rise, which strips the slopes next
    // to the neighbouring lines. In a completely flat gap the two pass each other, b - a turns
    // negative and the gap stays whole.
    int a = s;
    while (a < e - 1 && profile[static_cast<size_t>(a) + 1] <= profile[static_cast<size_t>(a)]) {
      ++a;
    }
    int b = e;
    while (b > s + 1 && profile[static_cast<size_t>(b) - 1] <= profile[static_cast<size_t>(b)]) {
      --b;
    }
    if ((int64_t{b} - a) * 100 <= pitch || !FindProfileGaps(profile, a, b, &sub) ||
        sub.Size() < 2) {
      ++i;
      continue;
    }
    for (size_t k = 1; k < sub.Size(); ++k) {
      // Suppose h = 40, the gap is 100 to 300 and its sub-gaps are 105 to 150 and 200 to 290. The
      // inked stretch of 50 rows is enough, so the gap becomes 100 to 150 and 200 to 300, keeping
      // its outer ends. A shorter stretch leaves the two sides joined.
      if (int64_t{sub[k].first} - sub[k - 1].second >= h) {
        const Pair<int, int> upper{gaps[i].first, sub[k - 1].second};
        gaps.Insert(i, &upper, 1);
        // The insertion pushed the gap being split one place on; this follows it, so that its
        // start can be moved below the inked stretch.
        ++i;
        gaps[i].first = sub[k].first;
      }
    }
    ++i;
  }

  PlaceLineCenters(profile, gaps, h, start_rows);
  return true;
}

void CursiveLineSegmenter::CollectGapMinima(const MutableArray<int>& profile,
                                            const MutableArray<Pair<int, int>>& bands,
                                            MutableArray<Pair<int, int>>* minima) {
  minima->Clear();
  const int64_t size = static_cast<int64_t>(profile.Size());
  for (const Pair<int, int>& band : bands) {
    // Bands are clipped to the profile, with the second row included. A band wholly outside, or an
    // empty profile, adds no entry, so minima can be shorter than bands.
    const int64_t first = std::max<int64_t>(band.first, 0);
    const int64_t last = std::min<int64_t>(band.second, size - 1);
    if (first > last) continue;
    int64_t row = first;
    for (int64_t y = first + 1; y <= last; ++y) {
      // The strict comparison keeps the upper row on a tie: values 3, 1, 0, 0, 2 from row 4 on
      // give row 6.
      if (profile[static_cast<size_t>(y)] < profile[static_cast<size_t>(row)]) row = y;
    }
    minima->PushBack(Pair<int, int>{static_cast<int>(row), profile[static_cast<size_t>(row)]});
  }
}

bool CursiveLineSegmenter::PlaceLineCenters(const MutableArray<int>& profile,
                                            const MutableArray<Pair<int, int>>& bands, int h,
                                            MutableArray<int>* start_rows) {
  MutableArray<Pair<int, int>> minima;
  CollectGapMinima(profile, bands, &minima);
  std::stable_sort(minima.begin(), minima.end(),
                   [](const Pair<int, int>& a, const Pair<int, int>& b) {
                     return a.second < b.second;
                   });
  // For h = 40 the spacing is 60. Minima at rows 100, 150 and 170 with values 0, 2 and 1 are tried
  // as 100, 170, 150; row 150 is dropped for being 50 away from 100. Equal values keep band order,
  // so the earlier band gets the first claim.
  const int64_t spacing =
      static_cast<int64_t>(static_cast<float>(h) * parameters_.separator_spacing);
  MutableArray<int> kept;
  for (const Pair<int, int>& m : minima) {
    bool apart = true;
    for (int row : kept) {
      if (std::llabs(int64_t{m.first} - row) < spacing) {
        apart = false;
        break;
      }
    }
    if (apart) kept.PushBack(m.first);
  }
  std::sort(kept.begin(), kept.end());
  start_rows->Clear();
  for (int row : kept) start_rows->PushBack(row);
  return true;
}

int CursiveLineSegmenter::GetCrossingPenalty(const CostImage& image, int x0, int y0, int x1,
                                             int y1) const {
  // Both corners belong to the box and must lie inside the image. The penalty is flat, however
  // many skeleton pixels the box holds. TraceSeparatorSeam does the same test with running counts,
  // so a change to one needs the other.
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
      if (Flagged(image, x, y)) return parameters_.skeleton_cost;
    }
  }
  return 0;
}

bool CursiveLineSegmenter::TraceSeparatorSeam(const CostImage& image, int y0, int h,
                                              SeparatorSeam* seam) {
  const Parameters& prm = parameters_;
  const int W = image.width;
  const int H = image.height;
  // The seam is reset before the checks, so a refused start row leaves an empty seam of infinite
  // cost and no stale data.
  seam->rows.Clear();
  seam->end_row = 0;
  seam->cost = kInfiniteCost;
  if (W <= 0 || H <= 0 || y0 < 0 || y0 >= H ||
      image.values.Size() != static_cast<size_t>(W) * static_cast<size_t>(H)) {
    return false;
  }

  const int64_t R = std::max<int64_t>(int64_t{h} * prm.seam_window / 100, 0);
  // The window is clipped to the image, so the start row is not always in its middle: y0 = 30 with
  // R = 40 gives top = 0 and a start at r = 30.
  const int top = static_cast<int>(std::max<int64_t>(y0 - R, 0));
  const int bottom = static_cast<int>(std::min<int64_t>(int64_t{y0} + R + 1, H));
  const int M = bottom - top;
  const int step = std::max(prm.seam_max_step, 0);
  constexpr int kInf = kInfiniteCost;

  // cost(x, r) and the row it came from, column by column; -1: none.
  const size_t cells = static_cast<size_t>(W) * static_cast<size_t>(M);
  // The tables are members to save reallocation, so two searches on one object must not overlap.
  // Old contents do no harm, as each cell is written before it is read.
  MutableArray<int>& cost = seam_table_;
  MutableArray<int>& from = seam_from_;
  cost.Resize(cells);
  from.Resize(cells);
  auto index = [M](int x, int r) {
    return static_cast<size_t>(x) * static_cast<size_t>(M) + static_cast<size_t>(r);
  };
  for (int r = 0; r < M; ++r) {
    // Only the start row begins with a finite cost, which forces every path to leave column 0 at
    // y0.
    cost[index(0, r)] = r == y0 - top ? 0 : kInf;
    from[index(0, r)] = -1;
  }

  // Bend cost |d|^3 * seam_bend_weight of a step of d rows.
  const int max_step = std::min(step, M);
  // With weight 1, steps of 0 to 3 rows cost 0, 1, 8 and 27. Three single-row steps cost 3 against
  // 27 for one jump, so seams prefer to drift gradually.
  MutableArray<int64_t> bend;
  bend.Resize(static_cast<size_t>(max_step) + 1);
  for (int d = 0; d <= max_step; ++d) bend[static_cast<size_t>(d)] = int64_t{d} * d * d * prm.seam_bend_weight;

  // flags[c][r]: skeleton pixels in rows top .. top + r - 1 of column c, for
  // the crossing penalty of a step from column x - 1 to column x.
  MutableArray<int> flags_prev;
  MutableArray<int> flags_cur;
  // Entry 0 stays 0 for good, because count_flags writes from entry 1 on; swapping the arrays
  // keeps that true.
  flags_prev.Resize(static_cast<size_t>(M) + 1, 0);
  flags_cur.Resize(static_cast<size_t>(M) + 1, 0);
  auto count_flags = [&](int x, MutableArray<int>* counts) {
    for (int r = 0; r < M; ++r) {
      (*counts)[static_cast<size_t>(r) + 1] =
          (*counts)[static_cast<size_t>(r)] + (Flagged(image, x, top + r) ? 1 : 0);
    }
  };
  count_flags(0, &flags_prev);
  for (int x = 1; x < W; ++x) {
    count_flags(x, &flags_cur);
    for (int r = 0; r < M; ++r) {
      // The flag is stripped so that it cannot enter the sum; skeleton pixels are charged through
      // the crossing test instead.
      const int64_t value = image.At(x, top + r) & ~kSkeletonFlag;
      int64_t best = kInf;
      int best_j = -1;
      const int j_lo = std::max(r - step, 0);
      const int j_hi = std::min(r + step + 1, M);
      for (int j = j_lo; j < j_hi; ++j) {
        const int64_t previous = cost[index(x - 1, j)];
        if (previous >= kInf) continue;
        // For r = 5 and j = 3, lo is 3 and hi is 6, covering rows 3 to 5. Counts that differ
        // between the two ends mean a skeleton pixel in that span, found without scanning the
        // rows.
        const size_t lo = static_cast<size_t>(std::min(r, j));
        const size_t hi = static_cast<size_t>(std::max(r, j)) + 1;
        const bool crossed = flags_prev[hi] != flags_prev[lo] || flags_cur[hi] != flags_cur[lo];
        const int64_t candidate = previous + bend[static_cast<size_t>(std::abs(r - j))] + value +
                                  (crossed ? prm.skeleton_cost : 0);
        // Ties go to the upper row. A candidate of kInf or more is never taken, so the cell
        // remains unreached and nothing above kInf gets to the cast to int.
        if (candidate < best) {
          best = candidate;
          best_j = j;
        }
      }
      cost[index(x, r)] = static_cast<int>(best);
      from[index(x, r)] = best_j;
    }
    // The counts of this column serve as the previous ones for the next, so each column is counted
    // once.
    std::swap(flags_prev, flags_cur);
  }

  // If no path reached the last column, end stays 0 with infinite cost and the seam is still
  // returned, ranking behind any finite one.
  int end = 0;
  int end_cost = kInf;
  for (int r = 0; r < M; ++r) {
    if (cost[index(W - 1, r)] < end_cost) {
      end_cost = cost[index(W - 1, r)];
      end = r;
    }
  }
  seam->end_row = end;
  seam->cost = end_cost;

  // Back-trace; a cell no path reached keeps its row.
  seam->rows.Resize(static_cast<size_t>(W), 0);
  int r = end;
  for (int x = W - 1; x >= 0; --x) {
    seam->rows[static_cast<size_t>(x)] = top + r;
    // Each entry names the row in the column to the left, so the walk runs right to left; column 0
    // holds -1 and ends it.
    const int j = from[index(x, r)];
    if (j >= 0) r = j;
  }
  return true;
}

}  // namespace hwr
}  // namespace varnel
