/*
 * Reduces ink to row-based measures and turns triples of neighbouring stroke groups into feature
 * vectors for line segmentation. The free functions build on one another: a row profile gives a
 * peak, the peak bounds a trimmed range, and that range gives a band or a height. Extract checks
 * its input, empties the profile cache, stores the scale h and then picks an extractor by the
 * triple's position. The extractors take peak and band rows from cached profiles of cleaned
 * copies, but boxes from the groups' own points. They divide by the stored h, which starts at 0,
 * so Extract has to run first.
 */
#include "hwr/src/hwr/line_segmenter/ls_features.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace {

// k * d / h in single precision, d converted first.
float Scaled(float k, int64_t d, int h) {
  // The division is in floating point, so h 0 would give an infinity or NaN instead of a trap;
  // Extract turns h 0 away beforehand.
  return static_cast<float>(d) * k / static_cast<float>(h);
}

// Peak difference: a negative difference weighs double.
float PeakDifference(int a, int b, int h) {
  // Widened before subtracting so that rows far apart cannot overflow int.
  const int64_t d = int64_t{a} - b;
  if (d >= 0) return Scaled(1000.0f, d, h);
  // With h 50, rows 15 and 10 give 100, while 10 and 15 give -200.
  return (static_cast<float>(d) + static_cast<float>(d)) * 1000.0f / static_cast<float>(h);
}

int64_t LsHeight(const Rect& r) { return int64_t{r.bottom} - r.top; }

// Vertical overlap (or, negated, gap) of two boxes relative to the lower
// one's height.
float OverlapRatio(const Rect& a, const Rect& b) {
  // The smaller height is the divisor, so a small box lying wholly within the rows of a tall one
  // scores 100.
  int64_t q = std::min(LsHeight(a), LsHeight(b));
  // A flat box has height 0 and would otherwise divide by zero.
  if (q == 0) q = 1;
  const int64_t o = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  // The sign is dropped here: rows 0 to 40 against 30 to 50 overlap by 10 of 20 and give 50, and
  // so does a gap of 10 rows between 0 to 40 and 50 to 70.
  return static_cast<float>(std::llabs(o)) * 100.0f / static_cast<float>(q);
}

Rect LsBox(const StrokeCluster& group) { return Trace::GetBound(group.points.GetRange()); }

}  // namespace

bool GetRowProfile(const TraceBase<Point>& trace, MutableArray<int>* profile) {
  if (trace.Empty()) return false;
  return GetDefaultProjectionProfile(trace, 1, profile) == kSuccess;
}

bool GetPeakIndex(const MutableArray<int>& profile, int* index) {
  *index = 0;
  if (profile.Size() < 2) return true;
  for (size_t i = 1; i < profile.Size(); ++i) {
    // The strict comparison keeps the earliest of equal peaks: 3, 7, 7 gives index 1.
    if (profile[i] > profile[static_cast<size_t>(*index)]) *index = static_cast<int>(i);
  }
  return true;
}

// On failure the row is left as it was, which GetGroupProfile relies on to keep its default of 0.
Result GetPeakRow(const TraceBase<Point>& trace, int* row) {
  MutableArray<int> profile;
  if (!GetRowProfile(trace, &profile)) return kFailure;
  GetPeakIndex(profile, row);
  return kSuccess;
}

// Cuts rows from both ends until the ink removed exceeds a twentieth of the total, and drops the
// row that crosses the limit too. For 1, 2, 10, 20, 5, 2 the total is 40 and the limit 2, so the
// result is rows 2 to 3. For a profile with entries, first <= peak <= last holds, so the range is
// never empty.
bool GetTrimmedRange(const MutableArray<int>& profile, int* first, int* last) {
  const int n = static_cast<int>(profile.Size());
  int m = 0;
  GetPeakIndex(profile, &m);
  int64_t total = 0;
  for (int v : profile) total += v;
  const auto t = static_cast<int64_t>(static_cast<double>(total) * 0.05);
  auto at = [&](int i) { return profile[static_cast<size_t>(i)]; };
  // The range 0 to -1 makes GetTrimmedHeight return 0 for an empty profile.
  if (n == 0) {
    *first = 0;
    *last = -1;
    return true;
  }
  // Under 20 ink pixels the limit truncates to 0, and only blank rows at the ends are cut: 0, 0,
  // 3, 4, 0 gives rows 2 to 3.
  if (t == 0) {
    if (m <= 0 || at(0) > 0) {
      *first = 0;
    } else {
      int k = 1;
      while (k < m && at(k) <= 0) ++k;
      *first = k;
    }
    if (n - 1 <= m || at(n - 1) > 0) {
      *last = n - 1;
    } else {
      int k = n - 2;
      while (k > m && at(k) <= 0) --k;
      *last = k;
    }
    return true;
  }
  if (m <= 0) {
    *first = 0;
  } else {
    int64_t sum = 0;
    int k = 1;
    for (;; ++k) {
      sum += at(k - 1);
      // Stopping at the peak keeps the peak row in the range even when little ink lies above it.
      if (sum > t || k >= m) break;
    }
    *first = k;
  }
  if (n - 1 <= m) {
    *last = n - 1;
  } else {
    int64_t sum = 0;
    int k = 1;
    // Same walk from the bottom: k counts the rows removed so far, and the last row kept is n - 1
    // - k.
    for (;; ++k) {
      sum += at(n - k);
      if (sum > t || n - 1 - k <= m) break;
    }
    *last = n - 1 - k;
  }
  return true;
}

bool GetTrimmedHeight(const MutableArray<int>& profile, int* height) {
  int first = 0;
  int last = 0;
  GetTrimmedRange(profile, &first, &last);
  *height = last - first + 1;
  return true;
}

Result GetTrimmedRowBand(const TraceBase<Point>& trace, int* first, int* last) {
  MutableArray<int> profile;
  if (!GetRowProfile(trace, &profile)) return kFailure;
  GetTrimmedRange(profile, first, last);
  return kSuccess;
}

// One unusable group fails the whole call, and the height is written only at the end. The mean is
// truncated: 10 and 13 give 11.
Result GetMeanGroupBandHeight(const std::vector<StrokeCluster>& groups, int* height) {
  if (groups.empty()) return kFailure;
  int64_t sum = 0;
  int64_t count = 0;
  MutableArray<int> profile;
  for (const StrokeCluster& g : groups) {
    bool points = false;
    // GetRowProfile turns away only traces without entries, so a group made up of nothing but
    // attribute entries has to be caught here.
    for (const Point& p : g.points) points = points || !Trace::IsAttrib(p);
    if (!points || !GetRowProfile(g.points, &profile) || profile.Empty()) return kFailure;
    int h = 0;
    GetTrimmedHeight(profile, &h);
    sum += h;
    ++count;
  }
  *height = static_cast<int>(sum / count);
  return kSuccess;
}

LsFeatureExtractor::LsFeatureExtractor() : cleanup_(new CleanUp()) { cleanup_->option_ = 11; }

LsFeatureExtractor::~LsFeatureExtractor() = default;

// Looks only at the last index of the last triple's next group, or of its middle group when next
// has no strokes; an index of 7 there gives 8. This covers all strokes only if indices ascend from
// group to group.
int LsFeatureExtractor::CountStrokes(const std::vector<std::vector<StrokeCluster>>& triples) {
  if (triples.empty() || triples.back().size() < 3) return 0;
  const StrokeCluster& next = triples.back()[2];
  const StrokeCluster& group = next.stroke_indices.empty() ? triples.back()[1] : next;
  if (group.stroke_indices.empty()) return 0;
  return static_cast<int>(group.stroke_indices.back()) + 1;
}

// Keys hold stroke indices and no points, so an entry kept from another ink could be returned for
// a different group with the same numbers.
void LsFeatureExtractor::ResetCache(int key_width) {
  cache_.clear();
  key_width_ = key_width;
}

// Sorting and removing duplicates makes the key independent of stroke order: 4, 2, 4 becomes 2, 4.
std::vector<unsigned int> LsFeatureExtractor::MakeCacheKey(const StrokeCluster& group) const {
  std::vector<unsigned int> key = group.stroke_indices;
  std::sort(key.begin(), key.end());
  key.erase(std::unique(key.begin(), key.end()), key.end());
  return key;
}

bool LsFeatureExtractor::FindCached(const std::vector<unsigned int>& key,
                                    GroupProfile* profile) const {
  const auto it = cache_.find(key);
  if (it == cache_.end()) return false;
  *profile = it->second;
  return true;
}

void LsFeatureExtractor::StoreCached(const std::vector<unsigned int>& key,
                                     const GroupProfile& profile) {
  cache_.emplace(key, profile);
}

LsFeatureExtractor::GroupProfile LsFeatureExtractor::GetGroupProfile(const StrokeCluster& group) {
  const std::vector<unsigned int> key = MakeCacheKey(group);
  GroupProfile profile;
  if (FindCached(key, &profile)) return profile;
  ++profiles_computed_;
  // The clean-up works on a copy, because the group's own points are still needed unchanged for
  // its box.
  TraceBase<Point> copy(group.points);
  cleanup_->Run(&copy, nullptr);
  // The results of both measurements are ignored: when the cleaned copy is empty, the rows stay 0
  // and are cached like any others.
  GetPeakRow(copy, &profile.peak_row);
  int first = 0;
  GetTrimmedRowBand(copy, &first, &profile.band_bottom);
  StoreCached(key, profile);
  return profile;
}

Result LsFeatureExtractor::Extract(const std::vector<std::vector<StrokeCluster>>& triples, int h,
                                   std::vector<std::vector<float>>* vectors) {
  if (triples.empty() || h == 0) return kFailure;
  // All triples are checked before the first vector is appended, so a failure leaves no partial
  // output.
  for (const auto& t : triples) {
    if (t.size() < 3) return kFailure;
  }
  ResetCache(CountStrokes(triples));
  h_ = h;
  // The product is formed in 64 bits and clamped, since eight times a large h does not fit an int.
  h8_ = static_cast<int>(std::clamp<int64_t>(int64_t{h} * 8, INT32_MIN, INT32_MAX));
  const size_t n = triples.size();
  std::vector<float> vector;
  for (size_t i = 0; i < n; ++i) {
    // Tested first, so a single triple is treated as a first one and its next group is read.
    if (i == 0) {
      ExtractFirst(triples[i][1], triples[i][2], &vector);
    } else if (i + 1 < n) {
      ExtractMiddle(triples[i], &vector);
    } else {
      ExtractLast(triples[i][0], triples[i][1], &vector);
    }
    vectors->push_back(vector);
  }
  return kSuccess;
}

// Fills the same slots as ExtractMiddle. Those that need a previous group get fixed values: 100
// for the gap, pair height and overlap, 0 for the peak difference. Both band differences are 0 as
// well.
bool LsFeatureExtractor::ExtractFirst(const StrokeCluster& group, const StrokeCluster& next,
                                      std::vector<float>* v) {
  v->clear();
  const GroupProfile pc = GetGroupProfile(group);
  const GroupProfile pn = GetGroupProfile(next);
  const Rect C = LsBox(group);
  const Rect N = LsBox(next);
  const int h = h_;
  v->push_back(100.0f);
  v->push_back(Scaled(100.0f, int64_t{N.left} - C.right, h));
  v->push_back(0.0f);
  v->push_back(PeakDifference(pc.peak_row, pn.peak_row, h));
  // Two boxes stand in for three here, so 8h is added to their width, which raises the value by
  // 80: with h 20, a span of 100 gives 130 instead of 50.
  v->push_back(Scaled(10.0f, int64_t{Max(C.right, N.right)} - Min(C.left, N.left) + h8_, h));
  v->push_back(Scaled(1000.0f, int64_t{Max(C.bottom, N.bottom)} - Min(C.top, N.top), h));
  v->push_back(100.0f);
  v->push_back(Scaled(100.0f, int64_t{Max(C.bottom, N.bottom)} - Min(C.top, N.top), h));
  v->push_back(100.0f);
  v->push_back(OverlapRatio(C, N));
  v->push_back(0.0f);
  v->push_back(0.0f);
  return true;
}

// The slot order is shared by all three extractors: gaps, peak differences, total width and
// height, pair heights, overlaps, band differences. A change to it has to be made in all of them.
bool LsFeatureExtractor::ExtractMiddle(const std::vector<StrokeCluster>& triple,
                                       std::vector<float>* v) {
  v->clear();
  const GroupProfile pp = GetGroupProfile(triple[0]);
  const GroupProfile pc = GetGroupProfile(triple[1]);
  const GroupProfile pn = GetGroupProfile(triple[2]);
  const Rect P = LsBox(triple[0]);
  const Rect C = LsBox(triple[1]);
  const Rect N = LsBox(triple[2]);
  const int h = h_;
  // Negative when the boxes share columns: with h 20, a left edge at 50 after a right edge at 60
  // gives -50.
  v->push_back(Scaled(100.0f, int64_t{C.left} - P.right, h));
  v->push_back(Scaled(100.0f, int64_t{N.left} - C.right, h));
  v->push_back(PeakDifference(pp.peak_row, pc.peak_row, h));
  v->push_back(PeakDifference(pc.peak_row, pn.peak_row, h));
  v->push_back(Scaled(
      10.0f, int64_t{Max3(P.right, C.right, N.right)} - Min3(P.left, C.left, N.left), h));
  v->push_back(Scaled(
      1000.0f, int64_t{Max3(P.bottom, C.bottom, N.bottom)} - Min3(P.top, C.top, N.top), h));
  v->push_back(Scaled(100.0f, int64_t{Max(P.bottom, C.bottom)} - Min(P.top, C.top), h));
  v->push_back(Scaled(100.0f, int64_t{Max(C.bottom, N.bottom)} - Min(C.top, N.top), h));
  v->push_back(OverlapRatio(P, C));
  v->push_back(OverlapRatio(C, N));
  v->push_back(Scaled(1000.0f, int64_t{pp.band_bottom} - pc.band_bottom, h));
  v->push_back(Scaled(1000.0f, int64_t{pc.band_bottom} - pn.band_bottom, h));
  return true;
}

// Mirror of ExtractFirst: the slots that need a next group hold 100 or 0, while the band
// difference to the previous group is computed.
bool LsFeatureExtractor::ExtractLast(const StrokeCluster& previous, const StrokeCluster& group,
                                     std::vector<float>* v) {
  v->clear();
  const GroupProfile pp = GetGroupProfile(previous);
  const GroupProfile pc = GetGroupProfile(group);
  const Rect P = LsBox(previous);
  const Rect C = LsBox(group);
  const int h = h_;
  v->push_back(Scaled(100.0f, int64_t{C.left} - P.right, h));
  v->push_back(100.0f);
  v->push_back(PeakDifference(pp.peak_row, pc.peak_row, h));
  v->push_back(0.0f);
  v->push_back(Scaled(10.0f, int64_t{Max(P.right, C.right)} - Min(P.left, C.left) + h8_, h));
  v->push_back(Scaled(1000.0f, int64_t{Max(P.bottom, C.bottom)} - Min(P.top, C.top), h));
  v->push_back(Scaled(100.0f, int64_t{Max(P.bottom, C.bottom)} - Min(P.top, C.top), h));
  v->push_back(100.0f);
  v->push_back(OverlapRatio(P, C));
  v->push_back(100.0f);
  v->push_back(Scaled(1000.0f, int64_t{pp.band_bottom} - pc.band_bottom, h));
  v->push_back(0.0f);
  return true;
}

}  // namespace hwr
}  // namespace varnel
