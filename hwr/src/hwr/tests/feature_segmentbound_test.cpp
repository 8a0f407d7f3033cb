// Segment boxes: one per segment, in segment order, with the empty and
// attribute-only segment cases.
#include <gtest/gtest.h>

#include <climits>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/tests/feature_test_util.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::P;

struct BoundCase {
  const char* aim;
  std::vector<Point> trace;
  std::vector<Rect> boxes;
};

// Compares the four edges exactly, so a box whose left and right are exchanged does not pass.
bool Same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(SegmentBoundTest, OneBoxPerSegmentInOrder) {
  // A stroke end entry, Attrib(1), closes a segment, so {P(4, 4)} without one yields no box. An
  // empty segment and one that holds just Attrib(2) differ: the first gives zeros, the second the
  // extreme values INT_MIN and INT_MAX, so a reader of the record must not take either as the
  // extent of real points.
  const BoundCase cases[] = {
      {"no segments", {}, {}},
      {"one point gives no range", {P(4, 4)}, {}},
      {"single point, degenerate box", {P(3, 4), Attrib(1)}, {Rect{3, 4, 3, 4}}},
      {"min and max over the stroke",
       {P(5, 9), P(-2, 3), P(7, -1), Attrib(1)},
       {Rect{-2, -1, 7, 9}}},
      {"empty segment between two stroke ends",
       {P(1, 1), Attrib(1), Attrib(1), P(2, 2), Attrib(1)},
       {Rect{1, 1, 1, 1}, Rect{0, 0, 0, 0}, Rect{2, 2, 2, 2}}},
      {"attribute entries only: the untouched start values, ordered",
       {P(5, 5), Attrib(1), Attrib(2), Attrib(1)},
       {Rect{5, 5, 5, 5}, Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}},
      {"other attribute entries inside a stroke are skipped",
       {P(0, 0), Attrib(2), P(10, 20), Attrib(1)},
       {Rect{0, 0, 10, 20}}},
      {"segment order, not page order",
       {P(100, 0), P(110, 5), Attrib(1), P(0, 0), P(10, 5), Attrib(1)},
       {Rect{100, 0, 110, 5}, Rect{0, 0, 10, 5}}},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> trace;
    // PushBack builds the trace entry by entry, which lets a case hold an unclosed or an empty
    // segment.
    for (const Point& p : c.trace) trace.PushBack(p);
    DataMap map;
    testing::ExpectRun(&trace, {"SegmentBound"}, &map);
    const auto* record = map.FindModuleData<SegmentBound::DataType>("SegmentBound");
    // A missing record or a wrong count must stop the test, since the lines below dereference the
    // pointer and index by the expected size.
    ASSERT_NE(nullptr, record);
    ASSERT_EQ(c.boxes.size(), record->Size());
    for (size_t i = 0; i < c.boxes.size(); ++i) EXPECT_TRUE(Same(c.boxes[i], (*record)[i])) << i;
  }
}

TEST(SegmentBoundTest, SecondRunReplacesTheRecord) {
  // Both runs share this map: the first publishes two boxes, the second one. A size of 1 at the
  // end shows that the old boxes are neither kept nor appended to.
  DataMap map;
  TraceBase<Point> first = testing::MakeTrace({{{0, 0}, {5, 5}}, {{9, 9}}});
  TraceBase<Point> second = testing::MakeTrace({{{20, 30}, {40, 50}}});
  testing::ExpectRun(&first, {"SegmentBound"}, &map);
  testing::ExpectRun(&second, {"SegmentBound"}, &map);
  const auto* record = map.FindModuleData<SegmentBound::DataType>("SegmentBound");
  ASSERT_NE(nullptr, record);
  ASSERT_EQ(1u, record->Size());
  EXPECT_TRUE(Same(Rect{20, 30, 40, 50}, (*record)[0]));
}

TEST(SegmentBoundTest, MissingSegmentsOrMapIsReported) {
  TraceBase<Point> trace = testing::MakeTrace({{{0, 0}}});
  StrokeSegments strokes(trace, 1);
  DataMap map;
  // Called directly because RunFeatures passes a real stroke list, so the case without segments
  // cannot be reached through it.
  SegmentBound module;
  varnel::testing::HwrLogCapture log;
  EXPECT_EQ(kInvalidArgument, module.Run(&trace, nullptr, &map));
  EXPECT_EQ(kInvalidArgument, module.Run(&trace, &strokes, nullptr));
  // This check has to come before the final successful run, which is given the same map.
  EXPECT_TRUE(map.empty());
  ASSERT_EQ(2u, log.lines().size());
  EXPECT_TRUE(varnel::testing::IsReportLine(log.lines()[0], "feature_extractor/segmentbound", "Run",
                                            "Error Code:0x00000002\n"))
      << log.lines()[0];
  // The trace is not read: a direct caller may leave it out.
  EXPECT_EQ(kSuccess, module.Run(nullptr, &strokes, &map));
}

}  // namespace
}  // namespace varnel::hwr
