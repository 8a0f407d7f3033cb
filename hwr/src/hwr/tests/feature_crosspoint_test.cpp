// Crossings within one stroke and between strokes: the records, their
// order, the box pre-test, touching and collinear pieces, exact cross
// products and the cap on the record.
#include <gtest/gtest.h>

#include <climits>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/feature_extractor/crosspoint.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/tests/feature_test_util.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using testing::P;
using testing::Xy;

// first_segment, first_point, second_segment, second_point, x, y,
// second_dx, second_dy, first_dx, first_dy.
using Row = std::vector<int>;

// Flattens each record into ten ints, so that whole results compare with == and a failure prints
// plain numbers. The order of the fields must match the one given at Row.
std::vector<Row> Crossings(TraceBase<Point> trace) {
  DataMap map;
  // The boxes must be published first: with more than one stroke, CrossPoint fails without them.
  testing::ExpectRun(&trace, {"SegmentBound", "CrossPoint"}, &map);
  std::vector<Row> rows;
  for (const auto& c : testing::Elements(map.FindModuleData<CrossPoint::DataType>("CrossPoint"))) {
    EXPECT_EQ(0, c.position.z);
    rows.push_back({c.first_segment, c.first_point, c.second_segment, c.second_point, c.position.x,
                    c.position.y, c.second_dx, c.second_dy, c.first_dx, c.first_dy});
  }
  return rows;
}

TEST(CrossPointTest, CrossingRecords) {
  struct Case {
    const char* aim;
    TraceBase<Point> trace;
    std::vector<Row> rows;
  };
  // Point indexes run on through the whole trace and do not restart per stroke, so the first point
  // of the second stroke in the plus sign is 2. Each index names the start of the crossing piece.
  // In the figure eight, piece 0 goes by (10, 10) and piece 2 by (-10, 10), and they meet at (5,
  // 5). Three points make just two pieces, which are neighbours, so there is nothing to test.
  const Case cases[] = {
      {"figure eight in one stroke",
       MakeTrace({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}),
       {{0, 0, 0, 2, 5, 5, -10, 10, 10, 10}}},
      {"plus sign of two strokes",
       MakeTrace({{{0, 10}, {20, 10}}, {{10, 0}, {10, 20}}}),
       {{0, 0, 1, 2, 10, 10, 0, 20, 20, 0}}},
      {"three points cannot cross themselves", MakeTrace({{{0, 0}, {10, 10}, {10, 0}}}), {}},
      {"end point on the other stroke",
       MakeTrace({{{0, 10}, {20, 10}}, {{10, 0}, {10, 10}}}),
       {{0, 0, 1, 2, 10, 10, 0, 10, 20, 0}}},
      {"collinear overlapping pieces are never recorded",
       MakeTrace({{{0, 0}, {20, 0}}, {{10, 0}, {30, 0}}}),
       {}},
      {"neighbouring pieces are not tested", MakeTrace({{{0, 0}, {10, 0}, {0, 0}, {10, 0}}}), {}},
      {"apart strokes", MakeTrace({{{0, 0}, {10, 10}}, {{50, 0}, {60, 10}}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(c.rows, Crossings(c.trace));
  }
}

TEST(CrossPointTest, RecordsAreSortedBySegmentsAndPoints) {
  // Stroke 1 is a bowtie crossing itself and crossed by stroke 0; its
  // self-crossing is found first but sorts after the crossing with stroke 0.
  const std::vector<Row> rows =
      Crossings(MakeTrace({{{-10, 3}, {30, 3}}, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}}));
  // The line y = 3 meets the bowtie's pieces 2, 3 and 4 at x = 3, 10 and 7, which makes three
  // crossings, and the bowtie's own crossing is the fourth.
  ASSERT_EQ(4u, rows.size());
  for (size_t i = 1; i < rows.size(); ++i) {
    // Only the four index fields form the sort key. The comparison is strict, so a crossing
    // recorded twice would fail as well.
    EXPECT_TRUE(Row(rows[i - 1].begin(), rows[i - 1].begin() + 4) <
                Row(rows[i].begin(), rows[i].begin() + 4))
        << i;
  }
  EXPECT_EQ((Row{0, 0, 1, 2}), Row(rows[0].begin(), rows[0].begin() + 4));
  EXPECT_EQ((Row{1, 2, 1, 4}), Row(rows[3].begin(), rows[3].begin() + 4));
}

TEST(CrossPointTest, StrokesWhoseBoxesDoNotOverlapAreNotCompared) {
  // The strokes cross, but the boxes say they are apart.
  TraceBase<Point> trace = MakeTrace({{{0, 10}, {20, 10}}, {{10, 0}, {10, 20}}});
  StrokeSegments strokes(trace, 1);
  SegmentBound::DataType boxes;
  boxes.PushBack(Rect{0, 10, 20, 10});
  // Invented: the second stroke really covers x 10 to 10 and y 0 to 20. With this box the pre-test
  // has to drop the pair before any piece is looked at.
  boxes.PushBack(Rect{100, 100, 110, 110});
  DataMap map;
  map.SetModuleData<SegmentBound::DataType>("SegmentBound", boxes);
  CrossPoint module;
  EXPECT_EQ(kSuccess, module.Run(&trace, &strokes, &map));
  // The run succeeds and publishes an empty record, which differs from the case without boxes,
  // where no record is published.
  EXPECT_TRUE(testing::Elements(map.FindModuleData<CrossPoint::DataType>("CrossPoint")).empty());
  // Touching boxes are compared.
  boxes[1] = Rect{10, 0, 10, 20};
  // The second box is now the stroke's true extent. It has zero width and the first has zero
  // height, yet they share (10, 10), so the pre-test must count shared edges as overlap.
  map.SetModuleData<SegmentBound::DataType>("SegmentBound", boxes);
  EXPECT_EQ(kSuccess, module.Run(&trace, &strokes, &map));
  EXPECT_EQ(1u, testing::Elements(map.FindModuleData<CrossPoint::DataType>("CrossPoint")).size());
}

TEST(CrossPointTest, MissingBoxesAreReported) {
  TraceBase<Point> two = MakeTrace({{{0, 10}, {20, 10}}, {{10, 0}, {10, 20}}});
  TraceBase<Point> one = MakeTrace({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}});
  DataMap map;
  varnel::testing::HwrLogCapture log;
  // Two strokes cannot be compared without boxes, so the module refuses, publishes nothing and
  // logs one line with the code.
  EXPECT_EQ(std::vector<Result>{kInvalidArgument},
            testing::RunFeatures(&two, {"CrossPoint"}, &map));
  EXPECT_EQ(nullptr, map.FindModuleData<CrossPoint::DataType>("CrossPoint"));
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_TRUE(varnel::testing::IsReportLine(log.lines()[0], "feature_extractor/crosspoint", "Run",
                                            "Error Code:0x00000002\n"));
  // One stroke needs no boxes.
  EXPECT_EQ(std::vector<Result>{kSuccess}, testing::RunFeatures(&one, {"CrossPoint"}, &map));
  // The self-crossing at (5, 5) is found with no box record in the map, since boxes matter only
  // between strokes.
  EXPECT_EQ(1u, testing::Elements(map.FindModuleData<CrossPoint::DataType>("CrossPoint")).size());
  // A record of another type under the key is a failure, not an exception.
  map.SetModuleData<int>("SegmentBound", 3);
  EXPECT_EQ(std::vector<Result>{kFailure}, testing::RunFeatures(&two, {"CrossPoint"}, &map));
}

// This checks the yes-or-no test on two pieces by itself. It answers true for collinear
// overlapping pieces, although such a pair never becomes a record, so the two results must not be
// taken for the same rule.
TEST(CrossPointTest, SegmentsCrossTable) {
  struct Case {
    const char* aim;
    Point a0, a1, b0, b1;
    bool cross;
  };
  // The span from lo to hi is 4294967294, too wide for a 32-bit difference, and the product of two
  // such spans is about 1.8e19, beyond a signed 64-bit value. In the last row the second piece
  // stays above the first by as little as one unit, so a rounded product could give the wrong
  // side.
  const int lo = INT_MIN;
  const int hi = INT_MAX - 1;
  const Case cases[] = {
      {"proper crossing", P(0, 0), P(10, 10), P(0, 10), P(10, 0), true},
      {"touching at an end", P(0, 0), P(10, 0), P(5, 0), P(5, 10), true},
      {"collinear, overlapping", P(0, 0), P(10, 0), P(5, 0), P(15, 0), true},
      {"collinear, apart", P(0, 0), P(10, 0), P(11, 0), P(20, 0), false},
      {"parallel", P(0, 0), P(10, 0), P(0, 1), P(10, 1), false},
      {"would cross when extended", P(0, 0), P(10, 10), P(20, 0), P(15, 5), false},
      // Cross products of these need more than 64 bits.
      {"full-range diagonals", P(lo, lo), P(hi, hi), P(lo, hi), P(hi, lo), true},
      {"full-range, one side", P(lo, lo), P(hi, lo), P(lo, lo + 1), P(hi, hi), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cross, CrossPoint::SegmentsCross(c.a0, c.a1, c.b0, c.b1)) << c.aim;
  }
}

TEST(CrossPointTest, RecordIsCapped) {
  // 300 nearly horizontal pieces against 300 nearly vertical ones: 90000
  // crossings, more than the cap.
  std::vector<Xy> across, down;
  // 301 points give 300 pieces per stroke. The across pieces span x from 0 to 1000 with y inside 0
  // to 900, and the down pieces span y from -10 to 1000 with x inside 0 to 900. Each piece of one
  // therefore crosses each piece of the other.
  for (int i = 0; i <= 300; ++i) {
    across.emplace_back(i % 2 == 0 ? 0 : 1000, 3 * i);
    down.emplace_back(3 * i, i % 2 == 0 ? -10 : 1000);
  }
  TraceBase<Point> trace = MakeTrace({across, down});
  DataMap map;
  varnel::testing::HwrLogCapture log;
  // Set before the run, so that the warning about the cap reaches the capture.
  LogHelper("hwr").SetLevel(kLogWarning);
  testing::ExpectRun(&trace, {"SegmentBound", "CrossPoint"}, &map);
  const auto* record = map.FindModuleData<CrossPoint::DataType>("CrossPoint");
  ASSERT_NE(nullptr, record);
  // The run still succeeds with a full record: 65536 crossings are kept and the other 24464 are
  // dropped.
  EXPECT_EQ(CrossPoint::kMaxCrossings, record->Size());
  // The cap is reported once for the run, not once for each dropped crossing.
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_TRUE(varnel::testing::IsReportLine(log.lines()[0], "crosspoint.cpp", "Test",
                                            "crossings capped at 65536\n"))
      << log.lines()[0];
}

}  // namespace
}  // namespace varnel::hwr
