/*
 * Turns the frame ends of candidate spans into consecutive segments and shares a trace's strokes
 * out among them. The ends pass through a sorted set into cut ranges; the alignment joins some of
 * these and places strokes by dynamic programming over frame overlap; the last stage translates
 * stroke numbers and builds the boxes. Strokes without frames have to wait until then, because
 * they are placed by comparing their boxes with those of the segments.
 */
#include "hwr/src/cursive/main/time_segments.h"

#include <cstdint>
#include <limits>
#include <set>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

struct SegStroke {
  // Position in the caller's list, which differs from the position among the kept strokes once one
  // without frames has been skipped.
  size_t index;
  TimeRange range;
};

// min(end) - max(begin) of two frame ranges as a 32-bit signed value.
int32_t SegFrameOverlap(const TimeRange& a, const TimeRange& b) {
  // Disjoint ranges give minus the gap between them: for [0, 10) and [14, 20) the difference 10 -
  // 14 wraps, and its low 32 bits read back as -4. A stroke therefore costs more the farther it
  // lies from a segment.
  const uint64_t end = a.end < b.end ? a.end : b.end;
  const uint64_t begin = a.begin > b.begin ? a.begin : b.begin;
  return static_cast<int32_t>(static_cast<uint32_t>(end - begin));
}

void SegWidenBound(const Rect& box, bool first, Rect* bound) {
  // The first box replaces whatever *bound held, so an old value cannot stretch the result.
  if (first) {
    *bound = box;
    return;
  }
  if (box.left < bound->left) bound->left = box.left;
  if (box.top < bound->top) bound->top = box.top;
  if (box.right > bound->right) bound->right = box.right;
  if (box.bottom > bound->bottom) bound->bottom = box.bottom;
}

}  // namespace

void BuildCutRanges(const CandidateMatrices& matrices, MutableArray<TimeRange>* cuts) {
  cuts->Clear();
  // The set sorts the ends and drops repeats: ends 12, 5, 12 give [0, 5) and [5, 12).
  std::set<int32_t> ends;
  for (const CandidateMatrix& matrix : matrices) {
    for (const CandidateCell& cell : matrix.data) {
      // kNoFrame reads as -1 here, so a cell without frames adds no cut.
      const int32_t end = static_cast<int32_t>(static_cast<uint32_t>(cell.first.end));
      if (end > 0) ends.insert(end);
    }
  }
  uint64_t begin = 0;
  for (int32_t end : ends) {
    cuts->PushBack(TimeRange{begin, static_cast<uint64_t>(end)});
    begin = static_cast<uint64_t>(end);
  }
}

bool AlignStrokesToSegments(const MutableArray<TimeRange>& cuts,
                            const MutableArray<TimeRange>& stroke_ranges,
                            std::vector<TimeSegment>* segments) {
  // Leaves before the clear below, so *segments keeps its old content on failure.
  if (cuts.Empty()) return false;
  std::vector<SegStroke> strokes;
  strokes.reserve(stroke_ranges.Size());
  for (size_t k = 0; k < stroke_ranges.Size(); ++k) {
    if (stroke_ranges[k].IsNoFrame()) continue;
    strokes.push_back(SegStroke{k, stroke_ranges[k]});
  }
  const size_t S = strokes.size();
  segments->clear();

  // Merge cut ranges that cut a stroke in two or lie alone in a gap
  // between two strokes, when there are more cut ranges than strokes.
  std::vector<TimeRange> merged;
  const size_t C = cuts.Size();
  if (C > S) {
    for (size_t i = 0; i < C; ++i) {
      const uint64_t b = cuts[i].begin;
      uint64_t e = cuts[i].end;
      for (size_t s = 0; s < S; ++s) {
        const TimeRange& r = strokes[s].range;
        // The stroke crosses the end of this range, so the ranges after it are taken in until it
        // fits or the cuts run out: [0, 4), [4, 8), [8, 12) with one stroke [2, 10) become [0,
        // 12).
        if (r.begin < e && r.end > e) {
          while (e < r.end && i + 1 < C) e = cuts[++i].end;
          break;
        }
        // The range lies between two strokes and takes in the next one: with strokes [0, 4) and
        // [8, 12) the same three cuts become [0, 4) and [4, 12).
        if (r.end <= b && s + 1 < S && strokes[s + 1].range.begin >= e && i + 1 < C) {
          e = cuts[++i].end;
        }
      }
      merged.push_back(TimeRange{b, e});
    }
  } else {
    for (const TimeRange& r : cuts) merged.push_back(r);
  }
  segments->resize(merged.size());
  for (size_t i = 0; i < merged.size(); ++i) (*segments)[i].range = merged[i];
  const size_t N = segments->size();
  if (S == 0) return true;

  // Best total overlap of strokes 0..k with segments 0..i, strokes in order,
  // every segment up to i holding at least one stroke.
  constexpr int64_t kMinusInf = std::numeric_limits<int64_t>::min();
  // Cells with k < i keep minus infinity: so few strokes cannot fill every segment.
  std::vector<int64_t> table(N * S, kMinusInf);
  auto cell = [&](size_t i, size_t k) -> int64_t& { return table[i * S + k]; };
  auto ov = [&](size_t i, size_t k) -> int64_t {
    return SegFrameOverlap(strokes[k].range, (*segments)[i].range);
  };
  int64_t running = 0;
  for (size_t k = 0; k < S; ++k) {
    running += ov(0, k);
    cell(0, k) = running;
  }
  for (size_t i = 1; i < N && i < S; ++i) {
    cell(i, i) = cell(i - 1, i - 1) + ov(i, i);
    for (size_t k = i + 1; k < S; ++k) {
      // Stroke k either opens segment i (diag) or joins stroke k - 1 in it (left).
      const int64_t diag = cell(i - 1, k - 1);
      const int64_t left = cell(i, k - 1);
      cell(i, k) = ov(i, k) + (diag > left ? diag : left);
    }
  }
  size_t i = N - 1;
  size_t k = S - 1;
  (*segments)[i].strokes.push_back(static_cast<unsigned int>(strokes[k].index));
  while (i > 0 && k > 0) {
    --k;
    // On equal totals the stroke stays in the later segment. Each list fills from its last stroke
    // to its first.
    if (cell(i - 1, k) > cell(i, k)) --i;
    (*segments)[i].strokes.push_back(static_cast<unsigned int>(strokes[k].index));
  }
  while (k > 0) {
    --k;
    (*segments)[i].strokes.push_back(static_cast<unsigned int>(strokes[k].index));
  }
  return true;
}

bool BuildTimeSegments(const TraceBase<Point>& trace, const CandidateMatrices& matrices,
                       const FeatureInfo& record, std::vector<TimeSegment>* segments) {
  MutableArray<TimeRange> cuts;
  cuts.SetStep(32);
  BuildCutRanges(matrices, &cuts);
  if (!AlignStrokesToSegments(cuts, record.ranges, segments)) return false;

  using Strokes = SegmentBase<const TraceBase<Point>, TraceBase<Point>::ConstRange>;
  const Strokes trace_strokes(trace, 1);
  const size_t count = trace_strokes.Size();
  std::vector<Rect> boxes(count);
  for (size_t u = 0; u < count; ++u) boxes[u] = TraceBase<Point>::GetBound(trace_strokes[u]);

  // Extractor strokes to trace strokes; a number that names no trace stroke
  // is dropped, and a trace stroke named twice is listed once.
  std::vector<char> placed(count, 0);
  for (TimeSegment& segment : *segments) {
    std::vector<unsigned int> mapped;
    mapped.reserve(segment.strokes.size());
    for (unsigned int e : segment.strokes) {
      int64_t u = e;
      // Without a stroke order the two numberings are taken as the same.
      if (!record.stroke_index.empty()) {
        u = e < record.stroke_index.size() ? record.stroke_index[e] : -1;
      }
      if (u < 0 || static_cast<uint64_t>(u) >= count || placed[static_cast<size_t>(u)] != 0) {
        continue;
      }
      placed[static_cast<size_t>(u)] = 1;
      // Testing mapped, not the loop position, lets the first stroke kept set the bound even when
      // earlier ones were dropped.
      SegWidenBound(boxes[static_cast<size_t>(u)], mapped.empty(), &segment.bound);
      mapped.push_back(static_cast<unsigned int>(u));
    }
    segment.strokes.swap(mapped);
  }

  // Strokes without frames go to the segment overlapping them most in x.
  for (size_t u = 0; u < count; ++u) {
    if (placed[u] != 0) continue;
    const Rect& box = boxes[u];
    size_t best = 0;
    int64_t best_overlap = std::numeric_limits<int64_t>::min();
    for (size_t s = 0; s < segments->size(); ++s) {
      const Rect& bound = (*segments)[s].bound;
      const int64_t right = bound.right < box.right ? bound.right : box.right;
      const int64_t left = bound.left > box.left ? bound.left : box.left;
      // The overlap may be negative, and then the smallest gap wins: a box over 10..20 scores -2
      // against 0..8 and -5 against 25..30.
      if (right - left >= best_overlap) {
        best_overlap = right - left;
        best = s;
      }
    }
    TimeSegment& target = (*segments)[best];
    // The bound grows at once, so later strokes in this loop are measured against the widened box.
    SegWidenBound(box, target.strokes.empty(), &target.bound);
    target.strokes.push_back(static_cast<unsigned int>(u));
  }
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
