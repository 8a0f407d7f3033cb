// Piece lengths per point: rounding to hundredths then truncation, 0 at the
// end of every segment, wide arithmetic for long pieces.
#include <gtest/gtest.h>

#include <climits>

#include "hwr/src/hwr/feature_extractor/tracelength.h"
#include "hwr/src/hwr/tests/feature_test_util.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using testing::P;

TEST(TraceLengthTest, LengthOfThePieceToTheNextPoint) {
  struct Case {
    const char* aim;
    TraceBase<Point> trace;
    std::vector<int> lengths;
  };
  // In the three-point stroke, (0, 10) to (6, 18) is a 6-8-10 triangle, and the 0 after it shows
  // that the stroke's end is not measured to (50, 50). The saturated case has a length of 2^32 -
  // 2, above INT_MAX.
  const Case cases[] = {
      {"one-point segment", MakeTrace({{{4, 4}}}), {0}},
      {"3-4-5", MakeTrace({{{0, 0}, {3, 4}}}), {5, 0}},
      {"(1, 1): 141.42 -> 141 -> 1", MakeTrace({{{0, 0}, {1, 1}}}), {1, 0}},
      {"(1, 2): 223.6 -> 224 -> 2", MakeTrace({{{0, 0}, {1, 2}}}), {2, 0}},
      {"3 and 2 points: two lengths, 0, one length, 0",
       MakeTrace({{{0, 0}, {0, 10}, {6, 18}}, {{50, 50}, {47, 46}}}),
       {10, 10, 0, 5, 0}},
      {"longer than 32 bits: saturated",
       MakeTrace({{{INT_MIN, 0}, {INT_MAX - 1, 0}}}),
       {INT_MAX, 0}},
      {"empty trace", TraceBase<Point>(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    // ExpectRun takes a non-const pointer, so the const case is copied.
    TraceBase<Point> trace = c.trace;
    DataMap map;
    testing::ExpectRun(&trace, {"TraceLength"}, &map);
    EXPECT_EQ(c.lengths, testing::Elements<int>(map.FindModuleData<TraceLength::DataType>("TraceLength")));
  }
}

TEST(TraceLengthTest, PointsNoSegmentCoversStayZero) {
  // Without a closing stroke end the last entry belongs to no range.
  TraceBase<Point> trace;
  // From (3, 4) to (6, 8) would also be 5, but (6, 8) lies outside the range, so (3, 4) counts as
  // its segment's last point. The array still has one value per point.
  for (const Point& p : {P(0, 0), P(3, 4), P(6, 8)}) trace.PushBack(p);
  DataMap map;
  testing::ExpectRun(&trace, {"TraceLength"}, &map);
  EXPECT_EQ((std::vector<int>{5, 0, 0}),
            testing::Elements<int>(map.FindModuleData<TraceLength::DataType>("TraceLength")));
}

TEST(TraceLengthTest, SegmentsOfAnotherTraceAreRefused) {
  TraceBase<Point> line = MakeTrace({{{0, 0}, {1, 0}, {2, 0}}});
  TraceBase<Point> shorter = MakeTrace({{{0, 0}}});
  // The ranges are cut from the three-point line; applied to the one-point trace they would reach
  // past its end.
  StrokeSegments strokes(line, 1);
  DataMap map;
  TraceLength module;
  EXPECT_EQ(kInvalidArgument, module.Run(&shorter, &strokes, &map));
  EXPECT_EQ(kInvalidArgument, module.Run(nullptr, &strokes, &map));
  // A refused call publishes no record, not even an empty one.
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace varnel::hwr
