// Closed-shape marks: loops from self-crossings (1), nearly closed strokes
// (2) by the three ratio rules, records missing or computed for other
// segments, and the whole chain by registry names.
#include <gtest/gtest.h>

#include <climits>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/feature_extractor/closedshape.h"
#include "hwr/src/hwr/feature_extractor/crosspoint.h"
#include "hwr/src/hwr/feature_extractor/normalizevalue.h"
#include "hwr/src/hwr/feature_extractor/overlap.h"
#include "hwr/src/hwr/feature_extractor/tracelength.h"
#include "hwr/src/hwr/tests/feature_test_util.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using testing::Xy;

// A stroke of `points` points from (0, 0) to (gap, 0) with the records the
// rules read: `open` points without own ink above or below, every piece
// `length` long, and the core height.
struct Synthetic {
  int points;
  // Counted from the start of the stroke: points 0 to open - 1 are the open ones.
  int open;
  // Stored once for each point, the last one included, so the drawn length is points * length: 6
  // points of 10 give 60, not 50.
  int length;
  int gap;
  int core;
};

// Runs ClosedShape alone on hand-made records and returns one mark per point. The records need not
// agree with the coordinates, which lets a case move one quantity without disturbing the others.
std::vector<int> Marks(const Synthetic& s, const CrossPoint::DataType& crossings = {}) {
  std::vector<Xy> stroke;
  // For 6 points this gives (0, 0), (5, 5), (5, 10), (5, 15) and (5, 20); the line below adds
  // (gap, 0). Only the distance between first and last point is meant to matter.
  for (int i = 0; i + 1 < s.points; ++i) stroke.emplace_back(i == 0 ? 0 : 5, i == 0 ? 0 : 5 * i);
  stroke.emplace_back(s.gap, 0);
  TraceBase<Point> trace = MakeTrace({stroke});
  DataMap map;
  OverLap::DataType overlap;
  TraceLength::DataType lengths;
  for (int i = 0; i < s.points; ++i) {
    OverLap::Item item{};
    // The item starts zeroed, so an open point has no ink on either side, and setting this one
    // flag is enough to make a point not open.
    item.own_above = i >= s.open;
    overlap.PushBack(item);
    lengths.PushBack(s.length);
  }
  map.SetModuleData<OverLap::DataType>("OverLap", overlap);
  map.SetModuleData<TraceLength::DataType>("TraceLength", lengths);
  map.SetModuleData<NormalizeValue::DataType>("NormalizeValue", NormalizeValue::DataType{s.core});
  map.SetModuleData<CrossPoint::DataType>("CrossPoint", crossings);
  testing::ExpectRun(&trace, {"ClosedShape"}, &map);
  return testing::Elements<int>(map.FindModuleData<ClosedShape::DataType>("ClosedShape"));
}

TEST(ClosedShapeTest, NearlyClosedStrokeRules) {
  struct Case {
    const char* aim;
    Synthetic stroke;
    int mark;
  };
  // With 6 points of length 10 the drawn length is 60 and 15 % of it is 9, so a gap of 9 passes
  // and 10 fails. 40 % of a core of 23 is 9.2, which admits a gap of 9, while 22 gives 8.8. A
  // drawn length of 6 is exactly 15 % of 40 but below 15 % of 41. In the last row the drawn length
  // is 2400000000, already past the 32-bit int range.
  const Case cases[] = {
      {"gap 15 % of the drawn length, 30 % of the core", {6, 2, 10, 9, 30}, 2},
      {"gap above 15 % of the drawn length", {6, 2, 10, 10, 30}, 0},
      {"three open points", {6, 3, 10, 0, 30}, 0},
      {"five points, however closed", {5, 0, 10, 0, 30}, 0},
      {"gap at 40 % of the core", {6, 2, 10, 9, 23}, 2},
      {"gap above 40 % of the core", {6, 2, 10, 9, 22}, 0},
      {"drawn length at 15 % of the core", {6, 2, 1, 0, 40}, 2},
      {"drawn length below 15 % of the core", {6, 2, 1, 0, 41}, 0},
      // Sums and products beyond 32 bits.
      {"long strokes in wide arithmetic", {6, 0, 400000000, 300000000, 1000000000}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    // The nearly closed mark applies to the stroke as a whole, so each of its points is expected
    // to carry the same value.
    EXPECT_EQ(std::vector<int>(static_cast<size_t>(c.stroke.points), c.mark), Marks(c.stroke));
  }
}

TEST(ClosedShapeTest, LoopMarksFromSelfCrossings) {
  const auto crossing = [](int s1, int p1, int s2, int p2) {
    // Position and directions stay zero, as the marks depend on the segment and point indexes.
    CrossPoint::CrossPosition c{};
    c.first_segment = s1;
    c.first_point = p1;
    c.second_segment = s2;
    c.second_point = p2;
    return c;
  };
  // This stroke alone would be marked 2 throughout, so it shows which mark wins. The one below has
  // all 7 points open and fails the nearly closed rules, so a 1 there can come only from a
  // crossing.
  const Synthetic closed{7, 0, 10, 0, 30};
  const Synthetic open{7, 7, 10, 0, 30};
  struct Case {
    const char* aim;
    Synthetic stroke;
    std::vector<CrossPoint::CrossPosition> crossings;
    std::vector<int> marks;
  };
  // Both ends of the range are marked: crossing(0, 1, 0, 4) sets points 1 to 4. On the closed
  // stroke, points 2 and 3 turn to 1 and the others keep their 2. A reversed pair such as 4 to 1
  // spans no points.
  const Case cases[] = {
      {"loop from the first piece's start to the second's",
       open,
       {crossing(0, 1, 0, 4)},
       {0, 1, 1, 1, 1, 0, 0}},
      {"loop wins over nearly closed", closed, {crossing(0, 2, 0, 3)}, {2, 2, 1, 1, 2, 2, 2}},
      {"crossings between strokes mark nothing",
       open,
       {crossing(0, 1, 1, 4)},
       {0, 0, 0, 0, 0, 0, 0}},
      {"reversed points mark nothing", open, {crossing(0, 4, 0, 1)}, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    CrossPoint::DataType record;
    for (const auto& x : c.crossings) record.PushBack(x);
    EXPECT_EQ(c.marks, Marks(c.stroke, record));
  }
  // A loop reaching past the points (records of other segments) is reported
  // and marks what exists.
  CrossPoint::DataType past;
  past.PushBack(crossing(0, 5, 0, 1000000000));
  varnel::testing::HwrLogCapture log;
  // The range from 5 to 1000000000 is cut at the last point, 6, which leaves two marked points and
  // a single log line.
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 1, 1}), Marks(open, past));
  EXPECT_EQ(1u, log.lines().size());
}

TEST(ClosedShapeTest, MissingRecordsMarkNothing) {
  // Six points ending one unit from the start, so the zeros below come from the missing records
  // and not from a stroke that is too short or too open.
  TraceBase<Point> trace = MakeTrace({{{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 1}, {1, 0}}});
  DataMap map;
  EXPECT_EQ(std::vector<Result>{kSuccess}, testing::RunFeatures(&trace, {"ClosedShape"}, &map));
  EXPECT_EQ(std::vector<int>(6, 0),
            testing::Elements<int>(map.FindModuleData<ClosedShape::DataType>("ClosedShape")));
  // Records shorter than the strokes are read through checked access.
  map.SetModuleData<OverLap::DataType>("OverLap", OverLap::DataType());
  map.SetModuleData<TraceLength::DataType>("TraceLength", TraceLength::DataType());
  map.SetModuleData<NormalizeValue::DataType>("NormalizeValue", NormalizeValue::DataType{10});
  EXPECT_EQ(std::vector<Result>{kSuccess}, testing::RunFeatures(&trace, {"ClosedShape"}, &map));
  // A record of the wrong type is treated differently from a missing one: absence gives zeros and
  // kSuccess, a type mismatch gives kFailure.
  map.SetModuleData<int>("OverLap", 0);
  EXPECT_EQ(std::vector<Result>{kFailure}, testing::RunFeatures(&trace, {"ClosedShape"}, &map));
}

TEST(ClosedShapeTest, WholeChainByRegistryNames) {
  struct Case {
    const char* aim;
    TraceBase<Point> trace;
    std::vector<int> marks;
  };
  // In the first case piece 0 meets piece 3 at (10, 10), so points 0 to 3 are marked and point 4
  // is not. The second case ends at (12, 1), just short of touching piece 0. In the third, pieces
  // 0 and 7 meet at (10, 0), which marks points 0 to 7 as a loop, while the last point keeps the 2
  // of the nearly closed rule.
  const Case cases[] = {
      {"loop closed by a self-crossing; a crossing stroke marks nothing",
       MakeTrace({{{0, 10}, {20, 10}, {20, 0}, {10, 0}, {10, 30}}, {{15, -5}, {15, 40}}}),
       {1, 1, 1, 1, 0, 0, 0}},
      {"zero digit ending near where it began",
       MakeTrace(
           {{{10, 0}, {17, 3}, {20, 10}, {17, 17}, {10, 20}, {3, 17}, {0, 10}, {3, 3}, {12, 1}}}),
       std::vector<int>(9, 2)},
      {"zero digit ending exactly on its start: the touching end pieces close a loop",
       MakeTrace(
           {{{10, 0}, {17, 3}, {20, 10}, {17, 17}, {10, 20}, {3, 17}, {0, 10}, {3, 3}, {10, 0}}}),
       {1, 1, 1, 1, 1, 1, 1, 1, 2}},
      {"open strokes without crossings",
       MakeTrace({{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}}, {{0, 20}, {50, 25}}}),
       std::vector<int>(8, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> trace = c.trace;
    DataMap map;
    // ClosedShape comes last because it reads what the others publish, and SegmentBound comes
    // before CrossPoint, which needs the boxes to compare strokes.
    testing::ExpectRun(
        &trace,
        {"SegmentBound", "CrossPoint", "OverLap", "TraceLength", "NormalizeValue", "ClosedShape"},
        &map);
    EXPECT_EQ(c.marks, testing::Elements<int>(map.FindModuleData<ClosedShape::DataType>("ClosedShape")));
  }
}

}  // namespace
}  // namespace varnel::hwr
