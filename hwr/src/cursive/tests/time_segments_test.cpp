// Time segments of a recognised line and the alignment of strokes to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"
#include "hwr/src/cursive/features/offline_feature_extractor.h"
#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/cursive/main/time_segments.h"
#include "hwr/src/cursive/tests/slice_test_util.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr::cursive {
namespace time_segments_test {
namespace {

using Trace = TraceBase<Point>;
constexpr uint64_t kSegNone = TimeRange::kNoFrame;

MutableArray<TimeRange> SegRanges(const std::vector<TimeRange>& ranges) {
  MutableArray<TimeRange> out;
  for (const TimeRange& r : ranges) out.PushBack(r);
  return out;
}

// A candidate matrix of n segments whose cells span the given segment ends.
CandidateMatrix SegMatrix(const std::vector<uint64_t>& ends, uint64_t begin = 0) {
  CandidateMatrix m;
  const uint64_t n = ends.size();
  ResetCandidateMatrix(n, &m);
  // Cell (i, j) covers segments i to j, so it starts where segment i starts and ends where segment
  // j ends. Ends {10, 20} give (0, 0) = 0..10, (0, 1) = 0..20 and (1, 1) = 10..20. `begin` moves
  // the start of row 0 alone. Cells with j < i stay as the reset left them.
  for (uint64_t i = 0; i < n; ++i) {
    for (uint64_t j = i; j < n; ++j) {
      CellAt(m, i, j).first = TimeRange{i == 0 ? begin : ends[i - 1], ends[j]};
    }
  }
  return m;
}

std::vector<TimeRange> SegCutList(const CandidateMatrices& matrices) {
  MutableArray<TimeRange> cuts;
  BuildCutRanges(matrices, &cuts);
  return std::vector<TimeRange>(cuts.begin(), cuts.end());
}

TEST(CursiveTimeSegmentsTest, CutRanges) {
  CandidateMatrices two;
  two.PushBack(SegMatrix({10, 20}));
  two.PushBack(SegMatrix({15, 20}, 10));
  // The ends 10, 20, 15 and 20 are collected over both matrices, sorted and freed of the
  // duplicate; the first cut starts at 0.
  EXPECT_EQ(SegCutList(two), (std::vector<TimeRange>{{0, 10}, {10, 15}, {15, 20}}));
  CandidateMatrices zeros;
  CandidateMatrix m;
  ResetCandidateMatrix(2, &m);
  zeros.PushBack(m);
  EXPECT_TRUE(SegCutList(zeros).empty());
  EXPECT_TRUE(SegCutList(CandidateMatrices()).empty());
  // A no-frame end reads as -1 and makes no cut.
  CandidateMatrices marker;
  marker.PushBack(SegMatrix({kSegNone}));
  EXPECT_TRUE(SegCutList(marker).empty());
}

struct SegAlignCase {
  const char* name;
  std::vector<TimeRange> cuts;
  std::vector<TimeRange> strokes;
  std::vector<TimeRange> segments;
  // One list per resulting segment, holding positions in `strokes`. The order inside a list counts
  // in the comparison: where two or more strokes share a segment, the later stroke comes first.
  std::vector<std::vector<unsigned int>> assigned;
};

TEST(CursiveTimeSegmentsTest, Alignment) {
  // With three cuts and two strokes, stroke 0..7 reaches past the cut at 5, so 0..5 and 5..10
  // become one segment 0..10. Where the segments still outnumber the strokes with frames, those
  // strokes all go to the last segment and the earlier ones stay empty, as in the third case.
  const SegAlignCase cases[] = {
      {"one stroke per cut",
       {{0, 5}, {5, 10}, {10, 15}},
       {{0, 5}, {5, 10}, {10, 15}},
       {{0, 5}, {5, 10}, {10, 15}},
       {{0}, {1}, {2}}},
      {"stroke across a cut merges",
       {{0, 5}, {5, 10}, {10, 15}},
       {{0, 7}, {10, 15}},
       {{0, 10}, {10, 15}},
       {{0}, {1}}},
      {"more segments than strokes",
       {{0, 5}, {5, 10}, {10, 15}},
       {{0, 3}, {3, 5}},
       {{0, 5}, {5, 10}, {10, 15}},
       {{}, {}, {1, 0}}},
      {"cut alone in a gap joins the next",
       {{0, 4}, {4, 6}, {6, 10}, {10, 12}},
       {{0, 4}, {6, 10}},
       {{0, 4}, {4, 10}, {10, 12}},
       {{}, {}, {1, 0}}},
      {"no-frame strokes are left out",
       {{0, 4}, {4, 8}},
       {{kSegNone, kSegNone}, {0, 4}, {4, 8}},
       {{0, 4}, {4, 8}},
       {{1}, {2}}},
      {"fewer cuts than strokes", {{0, 8}}, {{0, 2}, {2, 5}, {5, 8}}, {{0, 8}}, {{2, 1, 0}}},
      {"no stroke with frames",
       {{0, 3}, {3, 6}},
       {{kSegNone, kSegNone}},
       {{0, 3}, {3, 6}},
       {{}, {}}},
      {"strokes beyond the cuts",
       {{0, 3}, {3, 6}},
       {{50, 60}, {70, 80}},
       {{0, 3}, {3, 6}},
       {{0}, {1}}},
  };
  for (const SegAlignCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Four stale entries show that the output is replaced, not appended to; none of the cases
    // expects four segments.
    std::vector<TimeSegment> out(4);
    ASSERT_TRUE(AlignStrokesToSegments(SegRanges(c.cuts), SegRanges(c.strokes), &out));
    ASSERT_EQ(out.size(), c.segments.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].range, c.segments[i]) << i;
      EXPECT_EQ(out[i].strokes, c.assigned[i]) << i;
    }
  }
  std::vector<TimeSegment> out;
  EXPECT_FALSE(AlignStrokesToSegments(MutableArray<TimeRange>(), SegRanges({{0, 4}}), &out));
}

// Brute force: among order-keeping assignments that give each segment up
// to the last stroke at least one stroke, the best total overlap.
TEST(CursiveTimeSegmentsTest, AlignmentMaximisesOverlap) {
  // The fixed seed makes the 200 rounds the same in each run.
  uint32_t seed = 99;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after short periods, so they are shifted out
    // before the modulo. n must not be 0.
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 200; ++round) {
    const size_t n_strokes = 1 + next(5);
    const size_t n_cuts = 1 + next(n_strokes);  // at most S: no merging
    std::vector<TimeRange> strokes;
    uint64_t t = 0;
    for (size_t k = 0; k < n_strokes; ++k) {
      // Strokes are at least one frame long, follow each other with gaps of 0 to 2 frames and do
      // not overlap. Hence t ends up at least as large as n_strokes.
      const uint64_t b = t + next(3);
      t = b + 1 + next(6);
      strokes.push_back({b, t});
    }
    // Filling the set comes to an end because 1..t holds at least n_strokes distinct values and
    // the loop asks for at most n_strokes - 1.
    std::set<uint64_t> cut_set;
    while (cut_set.size() + 1 < n_cuts) cut_set.insert(1 + next(static_cast<uint32_t>(t)));
    // The last cut ends with the last stroke. If t was already drawn, there is one cut fewer than
    // n_cuts, which is why later checks use cuts.size().
    cut_set.insert(t);
    std::vector<TimeRange> cuts;
    uint64_t b = 0;
    for (uint64_t e : cut_set) {
      cuts.push_back({b, e});
      b = e;
    }
    std::vector<TimeSegment> out;
    ASSERT_TRUE(AlignStrokesToSegments(SegRanges(cuts), SegRanges(strokes), &out));
    ASSERT_EQ(out.size(), cuts.size());
    // The overlap is signed: ranges that do not meet count as minus their distance, so stroke 0..2
    // against cut 5..8 gives 2 - 5 = -3. The casts come before the subtraction because an unsigned
    // result would wrap.
    auto overlap = [](const TimeRange& a, const TimeRange& c) {
      return static_cast<int64_t>(std::min(a.end, c.end)) -
             static_cast<int64_t>(std::max(a.begin, c.begin));
    };
    int64_t got = 0;
    // -1 marks a stroke not seen yet. It exposes a stroke listed twice in the loop below and one
    // left out in the loop after that.
    std::vector<int> seg_of(n_strokes, -1);
    for (size_t i = 0; i < out.size(); ++i) {
      for (unsigned int k : out[i].strokes) {
        ASSERT_EQ(seg_of[k], -1);
        seg_of[k] = static_cast<int>(i);
        got += overlap(strokes[k], cuts[i]);
      }
    }
    for (size_t k = 0; k < n_strokes; ++k) {
      ASSERT_GE(seg_of[k], 0);
      if (k > 0) {
        ASSERT_GE(seg_of[k], seg_of[k - 1]);
      }
    }
    // Enumerate non-decreasing segment sequences starting at 0 and ending at
    // N - 1 whose steps are at most 1 (every segment gets a stroke).
    int64_t best = INT64_MIN;
    const size_t N = cuts.size();
    std::vector<size_t> seq(n_strokes, 0);
    // A std::function, because the lambda has to call itself by name. With at most five strokes
    // there are at most 2^4 = 16 full sequences to try.
    std::function<void(size_t)> walk = [&](size_t k) {
      if (k == n_strokes) {
        if (seq.back() != N - 1) return;
        int64_t sum = 0;
        for (size_t j = 0; j < n_strokes; ++j) sum += overlap(strokes[j], cuts[seq[j]]);
        best = std::max(best, sum);
        return;
      }
      const size_t low = k == 0 ? 0 : seq[k - 1];
      // Stroke 0 is tied to segment 0; later strokes stay or move on by one. Three strokes and two
      // cuts leave 0,0,1 and 0,1,1, while 0,0,0 is rejected for not reaching the last segment.
      for (size_t s = low; s <= std::min(low + (k == 0 ? 0 : 1), N - 1); ++s) {
        seq[k] = s;
        walk(k + 1);
      }
    };
    walk(0);
    // Totals are compared instead of assignments, since several assignments can share the best
    // total.
    EXPECT_EQ(got, best) << "round " << round;
  }
}

Trace SegTrace(const std::vector<std::vector<hwr::testing::Xy>>& strokes) {
  return hwr::testing::Strokes(strokes);
}

TEST(CursiveTimeSegmentsTest, BoundsAndFramelessStrokes) {
  // Strokes 0 and 2 have frames, stroke 1 (a dot above stroke 2) has none.
  const Trace trace =
      SegTrace({hwr::testing::Line(0, 10, 20, 10, 5), hwr::testing::Line(32, 0, 33, 1, 2),
                hwr::testing::Line(30, 10, 50, 12, 5)});
  FeatureInfo record;
  record.ranges.PushBack(TimeRange{0, 5});
  record.ranges.PushBack(TimeRange::NoFrame());
  record.ranges.PushBack(TimeRange{5, 10});
  record.stroke_index = {0, 1, 2};
  CandidateMatrices matrices;
  matrices.PushBack(SegMatrix({5, 10}));
  std::vector<TimeSegment> segments;
  ASSERT_TRUE(BuildTimeSegments(trace, matrices, record, &segments));
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].strokes, (std::vector<unsigned int>{0}));
  EXPECT_EQ(segments[0].bound, (Rect{0, 10, 20, 10}));
  // The dot spans x 32..33, inside the 30..50 of stroke 2, so it joins this segment. It is
  // appended after the aligned stroke and pulls the top of the bound from 10 up to 0.
  EXPECT_EQ(segments[1].strokes, (std::vector<unsigned int>{2, 1}));
  EXPECT_EQ(segments[1].bound, (Rect{30, 0, 50, 12}));
}

TEST(CursiveTimeSegmentsTest, FramelessTieGoesToTheLaterSegment) {
  // Stroke 2 overlaps both segments by the same width.
  const Trace trace =
      SegTrace({hwr::testing::Line(0, 0, 10, 0, 3), hwr::testing::Line(20, 0, 30, 0, 3),
                hwr::testing::Line(5, 5, 25, 5, 3)});
  // stroke_index stays empty, in which case the strokes keep their own numbers.
  FeatureInfo record;
  record.ranges.PushBack(TimeRange{0, 4});
  record.ranges.PushBack(TimeRange{4, 8});
  record.ranges.PushBack(TimeRange::NoFrame());
  CandidateMatrices matrices;
  matrices.PushBack(SegMatrix({4, 8}));
  std::vector<TimeSegment> segments;
  ASSERT_TRUE(BuildTimeSegments(trace, matrices, record, &segments));
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].strokes, (std::vector<unsigned int>{0}));
  // Stroke 2 spans x 5..25 and shares 5 units with 0..10 and 5 with 20..30.
  EXPECT_EQ(segments[1].strokes, (std::vector<unsigned int>{1, 2}));
  EXPECT_EQ(segments[1].bound, (Rect{5, 0, 30, 5}));
}

TEST(CursiveTimeSegmentsTest, ReorderedStrokesMapToTraceStrokesOnce) {
  const Trace trace =
      SegTrace({hwr::testing::Line(40, 0, 50, 0, 3), hwr::testing::Line(0, 0, 10, 0, 3),
                hwr::testing::Line(60, 0, 70, 0, 3)});
  struct Case {
    // order[k] is the trace stroke behind extractor stroke k; `expected` holds trace stroke
    // numbers per segment.
    std::vector<int> order;
    std::vector<std::vector<unsigned int>> expected;
  } cases[] = {
      // Extractor stroke 0 is trace stroke 1 (written second, leftmost).
      {{1, 0, 2}, {{1}, {0}, {2}}},
      // A trace stroke named twice is listed once; the unnamed one is
      // attached by overlap; an invalid number is dropped.
      // Segments without strokes keep the bound (0, 0, 0, 0), so the
      // leftover strokes go to the first one.
      {{1, 1, -4}, {{1, 0, 2}, {}, {}}},
  };
  for (const Case& c : cases) {
    FeatureInfo record;
    record.ranges.PushBack(TimeRange{0, 3});
    record.ranges.PushBack(TimeRange{3, 6});
    record.ranges.PushBack(TimeRange{6, 9});
    record.stroke_index = c.order;
    CandidateMatrices matrices;
    matrices.PushBack(SegMatrix({3, 6, 9}));
    std::vector<TimeSegment> segments;
    ASSERT_TRUE(BuildTimeSegments(trace, matrices, record, &segments));
    ASSERT_EQ(segments.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(segments[i].strokes, c.expected[i]) << i;
  }
}

// Real ink: every stroke of every word lands in exactly one segment and the
// segment bounds cover their strokes.
TEST(CursiveTimeSegmentsTest, RealWordsEveryStrokeOnce) {
  hwr::testing::UnipenReader reader(hwr::testing::UnipenRoot());
  std::vector<hwr::testing::UnipenSample> samples;
  std::string error;
  for (const char* file : {"data/6/apc/apc25/app2550.dat", "data/6/apc/apc18/app1816.dat"}) {
    ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
  }
  FeatureParam slice_param;
  slice_param.type = 1002;
  ServicedExtractor<SliceFeatureExtractor> slice(slice_param);
  slice.SetLineServices(hwr::testing::DetectorServices());
  FeatureParam offline_param;
  offline_param.type = 1003;
  OfflineFeatureExtractor offline(offline_param);
  FeatureExtractor* extractors[] = {&slice, &offline};
  size_t words = 0;
  for (const hwr::testing::UnipenSample& sample : samples) {
    const SegmentBase<const Trace, Trace::ConstRange> strokes(sample.trace, 1);
    if (strokes.Size() < 2) continue;
    SCOPED_TRACE(sample.label);
    for (FeatureExtractor* extractor : extractors) {
      std::vector<std::vector<float>> frames;
      FeatureInfo info;
      ASSERT_EQ(extractor->Extract(sample.trace, &frames, &info), kSuccess);
      // Below three frames T / 3 would be 0 and the first segment empty.
      if (frames.size() < 3) continue;
      // Counts once per extractor, so one sample can add two.
      ++words;
      const uint64_t T = frames.size();
      CandidateMatrices matrices;
      // Integer division is enough, as the last end is T itself: 10 frames give the ends 3, 6 and
      // 10.
      matrices.PushBack(SegMatrix({T / 3, 2 * T / 3, T}));
      std::vector<TimeSegment> segments;
      ASSERT_TRUE(BuildTimeSegments(sample.trace, matrices, info, &segments));
      std::vector<int> seen(strokes.Size(), 0);
      for (const TimeSegment& segment : segments) {
        for (unsigned int u : segment.strokes) {
          ASSERT_LT(u, strokes.Size());
          ++seen[u];
          const Rect box = Trace::GetBound(strokes[u]);
          EXPECT_LE(segment.bound.left, box.left);
          EXPECT_LE(segment.bound.top, box.top);
          EXPECT_GE(segment.bound.right, box.right);
          EXPECT_GE(segment.bound.bottom, box.bottom);
        }
      }
      // Strokes without frames must be placed too, so a count of 0 is as wrong as a count of 2.
      for (int count : seen) EXPECT_EQ(count, 1);
    }
  }
  // Keeps the test from passing when nearly all samples were skipped.
  EXPECT_GT(words, 10u);
}

}  // namespace
}  // namespace time_segments_test
}  // namespace varnel::hwr::cursive
