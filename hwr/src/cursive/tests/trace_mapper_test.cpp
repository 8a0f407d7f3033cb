/*
 * Checks that TraceMapper keeps its two index tables, initial point to current point and back, in
 * step through erasing, inserting, chaining and remapping. The tests start from an unedited
 * mapper, apply edits and compare the tables as plain vectors, since an edit could update one
 * direction correctly and miss the other. Ranges are half-open, and kNone stands for a point
 * without a counterpart.
 */
#include "hwr/src/cursive/trace_mapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnel::hwr {
namespace trace_mapper_test {
namespace {

using Range = std::pair<unsigned long, unsigned long>;
constexpr unsigned long kNone = TraceMapper::kNone;

// Traces of two or more points get one attribute entry after the second point, so counting raw
// entries instead of points would give a wrong size.
TraceBase<Point> Trace(int points) {
  TraceBase<Point> t;
  for (int i = 0; i < points; ++i) {
    Point p;
    p.x = i;
    t.PushBack(p);
    if (i == 1) {  // attribute entries do not count as points
      Point a;
      a.x = TraceBase<Point>::kAttribMark;
      a.y = 1;
      t.PushBack(a);
    }
  }
  return t;
}

std::vector<unsigned long> V(const MutableArray<unsigned long>& a) { return {a.begin(), a.end()}; }

TEST(TraceMapper, KNoneIsTheLargestInt32) { EXPECT_EQ(kNone, 2147483647UL); }

TEST(TraceMapper, EmptyTrace) {
  TraceMapper m;
  m.Reset(TraceBase<Point>());
  Range out{1, 1};
  // An empty range at the end is valid and maps to nothing; a range past the count is refused.
  EXPECT_TRUE(m.MapRange({0, 0}, &out));
  EXPECT_EQ(out, Range(kNone, kNone));
  EXPECT_FALSE(m.MapRange({0, 1}, &out));
}

TEST(TraceMapper, EraseInsertAndMapRangeTable) {
  TraceMapper m;
  m.Reset(Trace(5));
  ASSERT_TRUE(m.Erase(1, 3));
  EXPECT_EQ(V(m.InitialToCurrent()), (std::vector<unsigned long>{0, kNone, kNone, 1, 2}));
  EXPECT_EQ(V(m.CurrentToInitial()), (std::vector<unsigned long>{0, 3, 4}));
  ASSERT_TRUE(m.Insert(1, 2));
  EXPECT_EQ(V(m.InitialToCurrent()), (std::vector<unsigned long>{0, kNone, kNone, 2, 3}));
  EXPECT_EQ(V(m.CurrentToInitial()), (std::vector<unsigned long>{0, kNone, 3, 4}));

  struct Case {
    Range in;
    bool ok;
    Range out;
  };
  // Initial points 1 and 2 are gone, and 0, 3, 4 now sit at 0, 2, 3. So {0, 4} takes 0 -> 0 and 3
  // -> 2 and ends at 2 + 1 = 3, with the inserted point inside. A range without survivors succeeds
  // with kNone.
  const Case cases[] = {
      {{0, 4}, true, {0, 3}},
      {{2, 5}, true, {2, 4}},
      {{1, 3}, true, {kNone, kNone}},
      {{0, 6}, false, {kNone, kNone}},
      {{3, 2}, false, {kNone, kNone}},
      {{4, 4}, true, {kNone, kNone}},
  };
  for (const Case& c : cases) {
    Range out{7, 7};
    EXPECT_EQ(m.MapRange(c.in, &out), c.ok) << c.in.first << "," << c.in.second;
    EXPECT_EQ(out, c.out) << c.in.first << "," << c.in.second;
  }
}

TEST(TraceMapper, RefusedEditsChangeNothing) {
  TraceMapper m;
  m.Reset(Trace(5));
  m.Erase(1, 3);
  m.Insert(1, 2);
  const auto a = V(m.InitialToCurrent());
  const auto b = V(m.CurrentToInitial());
  // The current count is 4 here. An empty range comes first, then a reversed one.
  EXPECT_FALSE(m.Erase(3, 3));
  EXPECT_FALSE(m.Insert(4, 2));
  EXPECT_FALSE(m.Erase(2, 9));   // past the current count
  EXPECT_FALSE(m.Insert(9, 10));  // position past the current count
  EXPECT_EQ(V(m.InitialToCurrent()), a);
  EXPECT_EQ(V(m.CurrentToInitial()), b);
}

TEST(TraceMapper, ComposeChainsSteps) {
  TraceMapper first;
  first.Reset(Trace(5));
  first.Erase(1, 2);  // A -> B: 4 points
  TraceMapper identity;
  identity.Reset(Trace(4));
  const auto before = V(first.CurrentToInitial());
  ASSERT_TRUE(first.Compose(identity));
  EXPECT_EQ(V(first.CurrentToInitial()), before);

  TraceMapper second;
  second.Reset(Trace(4));
  second.Insert(0, 1);  // B -> C: a new first point
  second.Erase(4, 5);   // and B's last point removed
  ASSERT_TRUE(first.Compose(second));
  // A's point 4 is B's point 3, which the second step removes, so it maps to kNone; A's point 0
  // moves to 1, behind the new first point.
  EXPECT_EQ(V(first.InitialToCurrent()), (std::vector<unsigned long>{1, kNone, 2, 3, kNone}));
  EXPECT_EQ(V(first.CurrentToInitial()), (std::vector<unsigned long>{kNone, 0, 2, 3}));

  TraceMapper wrong;
  wrong.Reset(Trace(7));
  const auto i2c = V(first.InitialToCurrent());
  // A mapper that starts from seven points cannot follow one that ends with four.
  EXPECT_FALSE(first.Compose(wrong));
  EXPECT_EQ(V(first.InitialToCurrent()), i2c);
}

// One remap in a step: removals in order (compacted in place) and a
// reordering (through a second array) give the mapping the single edits give.
TEST(TraceMapper, RemapCurrentTable) {
  struct Case {
    const char* what;
    std::vector<unsigned long> remap;
    unsigned long new_count;
    bool ok;
    std::vector<unsigned long> to_current;
    std::vector<unsigned long> to_initial;
  };
  // In the "gap left open" case no old point takes new index 1, so that slot has to read kNone.
  const Case cases[] = {
      {"keep all", {0, 1, 2, 3, 4}, 5, true, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {"drop 1 and 3", {0, kNone, 1, kNone, 2}, 3, true, {0, kNone, 1, kNone, 2}, {0, 2, 4}},
      {"drop all", {kNone, kNone, kNone, kNone, kNone}, 0, true,
       {kNone, kNone, kNone, kNone, kNone}, {}},
      {"reverse", {4, 3, 2, 1, 0}, 5, true, {4, 3, 2, 1, 0}, {4, 3, 2, 1, 0}},
      {"swap and drop", {1, kNone, 0, kNone, kNone}, 2, true, {1, kNone, 0, kNone, kNone},
       {2, 0}},
      {"gap left open", {0, kNone, 2, kNone, kNone}, 3, true, {0, kNone, 2, kNone, kNone},
       {0, kNone, 2}},
      {"short remap", {0, 1, 2}, 3, false, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh mapper maps each point to itself, so after a success the table to current points
    // equals the remap.
    TraceMapper m;
    m.Reset(Trace(5));
    MutableArray<unsigned long> remap;
    for (unsigned long v : c.remap) remap.PushBack(v);
    EXPECT_EQ(RemapCurrent(remap, c.new_count, &m), c.ok);
    EXPECT_EQ(V(m.InitialToCurrent()), c.to_current);
    EXPECT_EQ(V(m.CurrentToInitial()), c.to_initial);
  }
}

TEST(TraceMapper, ClearKeepsNothing) {
  TraceMapper m;
  m.Reset(Trace(3));
  m.Clear();
  EXPECT_EQ(m.InitialCount(), 0u);
  EXPECT_EQ(m.CurrentCount(), 0u);
}

}  // namespace
}  // namespace trace_mapper_test
}  // namespace varnel::hwr
