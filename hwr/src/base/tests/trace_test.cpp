/*
 * These tests pin the rules of the flat trace layout that other code builds on. Pen points and
 * attribute entries share one sequence, and an attribute entry is a point whose x is the mark and
 * whose y holds bits. A segment view splits that sequence into half-open pointer ranges, which
 * GetBound and in-place edits then take. The small helpers build traces and turn ranges back into
 * entry positions, so the tables can state results as plain numbers. The candidate tests are
 * separate and cover sort order and copying.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <utility>
#include <vector>

#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel::hwr {
namespace {

using PointTrace = TraceBase<Point>;
using ConstSegment = SegmentBase<const PointTrace, PointTrace::ConstRange>;
using Segment = SegmentBase<PointTrace, PointTrace::Range>;

constexpr int kMark = PointTrace::kAttribMark;

// Entry helper: {x, y} is a point, End(bits) an attribute entry.
Point P(int x, int y) { return Point{x, y, 0}; }
Point End(int bits = 1) { return Point{kMark, bits, 0}; }

// Goes through PushBack and not PushBackAttrib, so entries land exactly as listed. Two
// neighbouring ends stay two entries here, which the segment table needs.
PointTrace MakeTrace(std::initializer_list<Point> entries) {
  PointTrace trace;
  for (const Point& p : entries) trace.PushBack(p);
  return trace;
}

// Ranges as pairs of entry positions.
template <class Seg, class T>
std::vector<std::pair<int, int>> Positions(const Seg& segment, const T& trace) {
  // `trace` must be the very object the segment was built on, as the subtraction needs pointers
  // into the same storage. A position is an entry index, with attribute entries counted too.
  std::vector<std::pair<int, int>> out;
  for (const auto& range : segment) {
    out.emplace_back(static_cast<int>(range.first - trace.Data()),
                     static_cast<int>(range.last - trace.Data()));
  }
  return out;
}

TEST(PointTest, Layout) {
  EXPECT_EQ(12u, sizeof(Point));
  EXPECT_EQ(1, Point::kPrecision);
  EXPECT_EQ(INT_MAX, PointTrace::kAttribMark);
  const Rect r{1, 2, 3, 4};
  EXPECT_EQ(1, r.left);
  EXPECT_EQ(4, r.bottom);
}

TEST(TraceTest, GetBoundTable) {
  const struct {
    const char* aim;
    std::vector<Point> entries;
    Rect bound;
  } cases[] = {
      {"points and an attribute entry", {P(10, 10), P(20, 20), End()}, {10, 10, 20, 20}},
      {"negative coordinates", {P(-5, 7), P(3, -9)}, {-5, -9, 3, 7}},
      {"one point", {P(4, 6)}, {4, 6, 4, 6}},
      {"empty range", {}, {0, 0, 0, 0}},
      {"only attribute entries", {End(), End(2)}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
  };
  // An empty range gives the zero box, while a range that holds only attribute entries gives the
  // widest int box. Code that takes a bound must therefore tell "no entries" from "no points".
  for (const auto& c : cases) {
    PointTrace trace;
    for (const Point& p : c.entries) trace.PushBack(p);
    EXPECT_EQ(c.bound, PointTrace::GetBound(trace.GetRange())) << c.aim;
  }
}

// An attribute needs an entry before it, so the call on an empty trace is refused and adds
// nothing. A second attribute in a row is merged by OR: 1 and 2 become one entry with bits 3, and
// the size stays 2.
TEST(TraceTest, PushBackAttribClosesOrMerges) {
  PointTrace trace;
  EXPECT_FALSE(trace.PushBackAttrib(1));
  EXPECT_TRUE(trace.Empty());
  trace.PushBack(P(1, 1));
  EXPECT_TRUE(trace.PushBackAttrib(1));
  EXPECT_TRUE(trace.PushBackAttrib(2));
  ASSERT_EQ(2u, trace.Size());
  EXPECT_EQ((Point{kMark, 3, 0}), trace[1]);
}

// Clearing bit 1 turns End(1) into an entry without bits, which is removed, while End(3) survives
// as End(2), so six entries become five. Mask -1 clears the remaining bits and leaves just the
// points.
TEST(TraceTest, DeleteAttribRemovesBitsAndEmptyEntries) {
  PointTrace trace = MakeTrace({P(1, 1), End(1), P(2, 2), End(3), P(3, 3), End(2)});
  EXPECT_TRUE(trace.DeleteAttrib(1));
  EXPECT_EQ((std::vector<Point>{P(1, 1), P(2, 2), End(2), P(3, 3), End(2)}),
            std::vector<Point>(trace.begin(), trace.end()));
  EXPECT_TRUE(trace.DeleteAttrib(-1));
  EXPECT_EQ((std::vector<Point>{P(1, 1), P(2, 2), P(3, 3)}),
            std::vector<Point>(trace.begin(), trace.end()));
}

// The old content of `out` is replaced, not appended to. Points pass whatever the mask is; an
// attribute entry passes when it shares a bit with it, so mask 0 leaves the 2 points and ~0u keeps
// all 4 entries.
TEST(TraceTest, AssignWithAttribKeepsMatchingEntries) {
  const PointTrace source = MakeTrace({P(1, 1), End(2), P(2, 2), End(1)});
  PointTrace out = MakeTrace({P(9, 9)});
  ASSERT_TRUE(PointTrace::AssignWithAttrib(&out, source, 1));
  EXPECT_EQ((std::vector<Point>{P(1, 1), P(2, 2), End(1)}),
            std::vector<Point>(out.begin(), out.end()));
  ASSERT_TRUE(PointTrace::AssignWithAttrib(&out, source, 0));
  EXPECT_EQ(2u, out.Size());
  ASSERT_TRUE(PointTrace::AssignWithAttrib(&out, source, ~0u));
  EXPECT_EQ(4u, out.Size());
}

TEST(TraceTest, CopyAndAssignAreDeep) {
  PointTrace trace = MakeTrace({P(1, 2), End()});
  PointTrace copy(trace);
  PointTrace assigned;
  assigned = trace;
  // The source is changed after both copies were made, so shared storage would show up as 50 in
  // them.
  trace[0].x = 50;
  EXPECT_EQ(1, copy[0].x);
  EXPECT_EQ(1, assigned[0].x);
  EXPECT_EQ(2u, assigned.Size());
}

TEST(SegmentTest, RangesTable) {
  const struct {
    const char* aim;
    std::vector<Point> entries;
    int mask;
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
      {"two closed strokes",
       {P(0, 0), P(5, 5), End(), P(100, 100), P(110, 120), End()},
       1,
       {{0, 2}, {3, 5}}},
      {"last stroke without end drops its last entry", {P(1, 1), P(2, 2)}, 1, {{0, 1}}},
      {"adjacent ends give an empty range", {P(5, 5), End(), End()}, 1, {{0, 1}, {2, 2}}},
      {"first entry never separates", {End(), P(1, 1), End()}, 1, {{0, 2}}},
      {"one entry gives no range", {P(1, 1)}, 1, {}},
      {"empty trace gives no range", {}, 1, {}},
      {"mask 1 ignores cut entries", {P(1, 1), End(2), P(2, 2), End(1)}, 1, {{0, 3}}},
      {"mask 3 splits at cut entries", {P(1, 1), End(2), P(2, 2), End(1)}, 3, {{0, 1}, {2, 3}}},
      {"mask -1 splits at every attribute entry",
       {P(1, 1), End(4), P(2, 2), End(8)},
       -1,
       {{0, 1}, {2, 3}}},
      {"point after the last end", {P(1, 1), End(), P(2, 2)}, 1, {{0, 1}, {2, 2}}},
  };
  // The last entry closes a range whether or not it is an attribute entry, so {P, P} gives {0, 1}
  // and loses its final point. The first entry never closes one. A range can still contain
  // attribute entries: ones at its start, or ones the mask does not match, as in {0, 3}.
  for (const auto& c : cases) {
    PointTrace trace;
    for (const Point& p : c.entries) trace.PushBack(p);
    const PointTrace& constant = trace;
    const ConstSegment segment(constant, c.mask);
    EXPECT_EQ(c.ranges, Positions(segment, trace)) << c.aim;
    EXPECT_EQ(c.mask, segment.mask());
    Segment writable(trace, c.mask);
    EXPECT_EQ(c.ranges, Positions(writable, trace)) << c.aim;
  }
}

TEST(SegmentTest, StrokeBoundsThroughRanges) {
  PointTrace trace = MakeTrace({P(0, 0), P(5, 5), End(), P(100, 100), P(110, 120), End()});
  const ConstSegment strokes(trace, -1);
  ASSERT_EQ(2u, strokes.Size());
  EXPECT_EQ((Rect{100, 100, 110, 120}), PointTrace::GetBound(strokes[1]));
  EXPECT_EQ((Rect{0, 0, 5, 5}), PointTrace::GetBound(strokes.At(0)));
  // Ranges of a writable trace let the points be changed in place.
  Segment writable(trace, 1);
  // The last point of the first stroke moves from x 5 to 6, seen through the trace itself.
  for (Point& p : writable[0]) p.x += 1;
  EXPECT_EQ(6, trace[1].x);
}

// Despite its name the comparator puts higher scores first: 5.0, 1.0, -2.0. A score of kInf means
// unscored and goes last, although it is the largest number. kInf is a finite value, so ordinary
// comparisons work on it.
TEST(CandidateTest, ScoreOrderPutsUnscoredLast) {
  std::vector<Candidate> candidates(4);
  const double scores[] = {1.0, Candidate::kInf, 5.0, -2.0};
  for (size_t i = 0; i < 4; ++i) {
    candidates[i].score = scores[i];
    candidates[i].text = std::wstring(1, static_cast<wchar_t>(L'a' + i));
  }
  std::stable_sort(candidates.begin(), candidates.end(), AscendingScoreCompare);
  EXPECT_EQ(L"c", candidates[0].text);
  EXPECT_EQ(L"a", candidates[1].text);
  EXPECT_EQ(L"d", candidates[2].text);
  EXPECT_EQ(L"b", candidates[3].text);
  EXPECT_FALSE(AscendingScoreCompare(candidates[3], candidates[0]));
  EXPECT_TRUE(AscendingScoreCompare(candidates[0], candidates[3]));
  EXPECT_EQ(2147483647.0, Candidate::kInf);
  EXPECT_EQ(-2147483648.0, Candidate::kNegativeInf);
}

// The two stroke lists differ in length and content, so a copy that swapped or skipped one would
// fail.
TEST(CandidateTest, CopiesEveryField) {
  Candidate a;
  a.text = L"\uac00";
  a.score = 3.5;
  a.stroke_count = 2;
  a.value = 9;
  a.strokes = {0, 1};
  a.sub_strokes = {4};
  const Candidate b = a;
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.stroke_count, b.stroke_count);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.strokes, b.strokes);
  EXPECT_EQ(a.sub_strokes, b.sub_strokes);
}

}  // namespace
}  // namespace varnel::hwr
