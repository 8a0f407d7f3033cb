// Point directions: compass degrees of the step to the next point, 0 at the
// end of every stroke, with the truncation bins near the axes.
#include <gtest/gtest.h>

#include <climits>

#include "hwr/src/hwr/feature_extractor/slope.h"
#include "hwr/src/hwr/tests/feature_test_util.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::MakeTrace;
using testing::P;

// Takes the trace by value because ExpectRun wants a non-const pointer, while the cases are const.
// A new map per call keeps one case's record from standing in for the next. Elements turns a
// missing record into an empty list, so an empty result alone does not prove that a record was
// published.
std::vector<int> Directions(TraceBase<Point> trace) {
  DataMap map;
  testing::ExpectRun(&trace, {"Slope"}, &map);
  return testing::Elements<int>(map.FindModuleData<Slope::DataType>("Slope"));
}

TEST(SlopeTest, DirectionOfEveryPoint) {
  struct Case {
    const char* aim;
    TraceBase<Point> trace;
    std::vector<int> angles;
  };
  // The expected values fit 90 minus the truncated angle above the horizontal, modulo 360. For the
  // step (1, -100) that angle is 89.43, cut to 89, giving 1; for (-1, -100) it is 90.57, cut to
  // 90, giving 0; for (-2, -100) it is 91.15, cut to 91, giving 359.
  const Case cases[] = {
      {"one-point stroke", MakeTrace({{{5, 5}}}), {0}},
      {"left to right", MakeTrace({{{0, 0}, {10, 0}, {20, 0}}}), {90, 90, 0}},
      {"right to left", MakeTrace({{{20, 0}, {10, 0}, {0, 0}}}), {270, 270, 0}},
      {"top to bottom", MakeTrace({{{0, 0}, {0, 10}}}), {180, 0}},
      {"bottom to top", MakeTrace({{{0, 10}, {0, 0}}}), {0, 0}},
      {"repeated point: the zero vector is 90", MakeTrace({{{3, 3}, {3, 3}}}), {90, 0}},
      {"truncation near up",
       MakeTrace({{{0, 100}, {1, 0}, {0, -100}, {-2, -200}}}),
       {1, 0, 359, 0}},
      {"truncation near the horizontal",
       MakeTrace({{{0, 0}, {100, 1}, {200, 0}, {100, 1}, {0, 0}}}),
       {90, 90, 269, 271, 0}},
      {"two strokes, attribute entries get none",
       MakeTrace({{{0, 0}, {10, 0}}, {{0, 0}, {0, 10}, {0, 20}}}),
       {90, 0, 180, 180, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(c.angles, Directions(c.trace));
  }
}

TEST(SlopeTest, OtherAttributeEntriesInsideAStrokeArePassedOver) {
  TraceBase<Point> trace;
  // Five entries give three values: (0, 0) is measured to (10, 0) across Attrib(2), and neither
  // attribute entry takes a place in the result.
  for (const Point& p : {P(0, 0), Attrib(2), P(10, 0), P(10, 10), Attrib(1)}) trace.PushBack(p);
  EXPECT_EQ((std::vector<int>{90, 180, 0}), Directions(trace));
  EXPECT_TRUE(Directions(TraceBase<Point>()).empty());
}

TEST(SlopeTest, StepsLongerThan32BitsKeepTheirDirection) {
  // dx = 2^32 - 2 would wrap to -2 (left); it points right.
  const TraceBase<Point> trace = MakeTrace(
      {{{INT_MIN, 0}, {INT_MAX - 1, 0}, {INT_MAX - 1, INT_MIN}, {INT_MAX - 1, INT_MAX - 1}}});
  // The second step is 2^31 up and the third 2^32 - 2 down, so the vertical difference needs the
  // same width as the horizontal one.
  EXPECT_EQ((std::vector<int>{90, 0, 180, 0}), Directions(trace));
}

TEST(SlopeTest, MissingArgumentsAreReported) {
  TraceBase<Point> trace = MakeTrace({{{0, 0}}});
  StrokeSegments strokes(trace, 1);
  DataMap map;
  Slope module;
  // Unlike SegmentBound, this module also refuses a missing trace.
  EXPECT_EQ(kInvalidArgument, module.Run(nullptr, &strokes, &map));
  EXPECT_EQ(kInvalidArgument, module.Run(&trace, nullptr, &map));
  EXPECT_EQ(kInvalidArgument, module.Run(&trace, &strokes, nullptr));
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace varnel::hwr
