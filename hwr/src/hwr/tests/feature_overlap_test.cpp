// Overlap flags per point: other strokes left/right/above/below, own stroke
// above/below, own pieces before the point; ties at midpoints, short
// neighbours and missing boxes.
#include <gtest/gtest.h>

#include <string>

#include "hwr/src/hwr/feature_extractor/overlap.h"
#include "hwr/src/hwr/tests/feature_test_util.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;

// The eight flags in field order as '0' and '1': other_left, other_right,
// other_above, other_below, own_above, own_below, before_above,
// before_below.
std::vector<std::string> Flags(TraceBase<Point> trace) {
  DataMap map;
  testing::ExpectRun(&trace, {"SegmentBound", "OverLap"}, &map);
  std::vector<std::string> out;
  for (const OverLap::Item& i : testing::Elements(map.FindModuleData<OverLap::DataType>("OverLap"))) {
    std::string s;
    for (bool b : {i.other_left, i.other_right, i.other_above, i.other_below, i.own_above,
                   i.own_below, i.before_above, i.before_below}) {
      s += b ? '1' : '0';
    }
    out.push_back(s);
  }
  return out;
}

// An "o" as one stroke, clockwise from the top.
TraceBase<Point> LetterO() {
  return MakeTrace(
      {{{10, 0}, {17, 3}, {20, 10}, {17, 17}, {10, 20}, {3, 17}, {0, 10}, {3, 3}, {10, 0}}});
}

TEST(OverLapTest, FlagsOfEveryPoint) {
  struct Case {
    const char* aim;
    TraceBase<Point> trace;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"letter o: lower arc has own ink above, upper arc below; one stroke has no other flags",
       LetterO(),
       {"00000100", "00000100", "00000000", "00001010", "00001010", "00001000", "00000000",
        "00000101", "00000101"}},
      {"a point exactly at a piece's middle: right and below",
       MakeTrace({{{5, 5}}, {{0, 0}, {10, 10}, {0, 20}}}),
       {"01010000", "00000100", "00000000", "00001010"}},
      {"vertical neighbour through the point",
       MakeTrace({{{0, 5}}, {{0, 0}, {0, 5}, {0, 10}}}),
       {"01110000", "00000100", "00000000", "00001010"}},
      {"a neighbour of two points never counts",
       MakeTrace({{{5, 5}}, {{0, 0}, {10, 10}}}),
       {"00000000", "00000000", "00000000"}},
      {"neighbour to the left",
       MakeTrace({{{5, 5}}, {{0, 0}, {0, 10}, {0, 20}}}),
       {"10000000", "00000100", "00000000", "00001010"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(c.flags, Flags(c.trace));
  }
}

TEST(OverLapTest, MissingBoxesAreReported) {
  TraceBase<Point> two = MakeTrace({{{5, 5}}, {{0, 0}, {0, 10}, {0, 20}}});
  TraceBase<Point> one = LetterO();
  DataMap map;
  EXPECT_EQ(std::vector<Result>{kInvalidArgument}, testing::RunFeatures(&two, {"OverLap"}, &map));
  EXPECT_EQ(nullptr, map.FindModuleData<OverLap::DataType>("OverLap"));
  // One stroke needs no boxes.
  EXPECT_EQ(std::vector<Result>{kSuccess}, testing::RunFeatures(&one, {"OverLap"}, &map));
  EXPECT_EQ(9u, testing::Elements(map.FindModuleData<OverLap::DataType>("OverLap")).size());
  map.SetModuleData<int>("SegmentBound", 1);
  EXPECT_EQ(std::vector<Result>{kFailure}, testing::RunFeatures(&two, {"OverLap"}, &map));
}

}  // namespace
}  // namespace varnel::hwr
