// Baseline skew correction: the size limit, the bottom points near the core
// band, the fitted angle and the rotation, also far from the origin.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "hwr/src/hwr/preprocessor/preprocess_util.h"
#include "hwr/src/hwr/preprocessor/skew_correction.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/preprocessor_chain.h"

namespace varnel::hwr {
namespace {

// One zigzag stroke of `n` points `step` apart: tops at `base(x)` and
// bottoms `amplitude` lower, the baseline falling by `slope` hundredths.
TraceBase<Point> Zigzag(int n, int step, int amplitude, int slope, int base = 100) {
  TraceBase<Point> t;
  for (int k = 0; k < n; ++k) {
    const int x = k * step;
    const int64_t y = int64_t{base} + int64_t{x} * slope / 100 + (k % 2 == 1 ? amplitude : 0);
    t.PushBack(testing::P(x, static_cast<int>(y)));
  }
  t.PushBackAttrib(1);
  return t;
}

Rect Box(const TraceBase<Point>& t) {
  Rect box;
  preprocess::GetPointBound(t, &box);
  return box;
}

TEST(SkewCorrectionTest, LevelInkStaysExactly) {
  const TraceBase<Point> level = Zigzag(41, 20, 600, 0);  // 800 x 600
  TraceBase<Point> trace = level;
  english::SkewCorrection skew;
  EXPECT_EQ(kSuccess, skew.Run(&trace, nullptr));
  EXPECT_EQ(testing::Points(level), testing::Points(trace));
}

TEST(SkewCorrectionTest, SizeLimit) {
  struct Case {
    const char* what;
    TraceBase<Point> trace;
    int width, height;
  };
  const Case cases[] = {
      {"2000 wide", Zigzag(41, 50, 300, 0), 1000, 150},
      {"1500 high", Zigzag(41, 15, 1500, 0), 400, 1000},
  };
  for (const Case& c : cases) {
    TraceBase<Point> trace = c.trace;
    english::SkewCorrection skew;
    EXPECT_EQ(kSuccess, skew.Run(&trace, nullptr));
    const Rect box = Box(trace);
    EXPECT_EQ(0, box.left) << c.what;
    EXPECT_EQ(0, box.top) << c.what;
    EXPECT_NEAR(c.width, box.right, 2) << c.what;
    EXPECT_NEAR(c.height, box.bottom, 2) << c.what;
    // No neighbouring points coincided: the mapping keeps every point.
    EXPECT_EQ(testing::Points(trace).size(), testing::Points(c.trace).size()) << c.what;
  }
}

TEST(SkewCorrectionTest, RotatesByTheFittedAngle) {
  // Bottoms on a line falling 5 hundredths: atan2(5, 100) = 2.86, so 2 degrees.
  const TraceBase<Point> tilted = Zigzag(41, 20, 100, 5);
  TraceBase<Point> trace = tilted;
  english::SkewCorrection skew;
  EXPECT_EQ(kSuccess, skew.Run(&trace, nullptr));
  TraceBase<Point> expected = tilted;
  skew.RotateTrace(2, &expected);
  EXPECT_EQ(testing::Points(expected), testing::Points(trace));
  EXPECT_NE(testing::Points(tilted), testing::Points(trace));
  const Rect box = Box(trace);
  EXPECT_EQ(0, box.left);
  EXPECT_EQ(0, box.top);
  // A slope of one hundredth gives 0 degrees: the ink stays.
  const TraceBase<Point> slight = Zigzag(41, 20, 100, 1);
  trace = slight;
  skew.Run(&trace, nullptr);
  EXPECT_EQ(testing::Points(slight), testing::Points(trace));
}

TEST(SkewCorrectionTest, BottomPointSelection) {
  english::SkewCorrection skew;
  TraceBase<Point> selected;
  // A flat bottom counts once, at its first point.
  const TraceBase<Point> flat =
      testing::MakeTrace({{{0, 0}, {10, 50}, {20, 50}, {30, 0}, {40, 50}, {50, 0}, {60, 50}, {70, 0}}});
  ASSERT_TRUE(skew.SelectBaselinePoints(flat, Pair<int, int>{0, 50}, &selected));
  EXPECT_EQ((std::vector<testing::Xy>{{10, 50}, {40, 50}, {60, 50}}), testing::Points(selected));
  // Points far from the band's lower edge are left out: mean distance 20.
  const TraceBase<Point> mixed =
      testing::MakeTrace({{{0, 0}, {10, 50}, {20, 0}, {30, 50}, {40, 0}, {50, 50}, {60, 0}, {70, 110}, {80, 0}}});
  ASSERT_TRUE(skew.SelectBaselinePoints(mixed, Pair<int, int>{0, 50}, &selected));
  EXPECT_EQ((std::vector<testing::Xy>{{10, 50}, {30, 50}, {50, 50}}), testing::Points(selected));
  // Fewer than three bottom points.
  EXPECT_FALSE(skew.SelectBaselinePoints(testing::MakeTrace({{{0, 0}, {10, 50}, {20, 0}}}), Pair<int, int>{0, 50},
                                         &selected));
}

TEST(SkewCorrectionTest, RotationFarFromTheOriginSaturates) {
  english::SkewCorrection skew;
  TraceBase<Point> far = testing::MakeTrace({{{2000000000, 2000000000}, {-2000000000, 2100000000}, {0, -2100000000}}});
  skew.RotateTrace(30, &far);
  for (const Point& p : far) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    EXPECT_LE(0, p.x);
    EXPECT_LE(0, p.y);
    EXPECT_GT(TraceBase<Point>::kAttribMark, p.x);
    EXPECT_GT(TraceBase<Point>::kAttribMark, p.y);
  }
  EXPECT_TRUE(TraceBase<Point>::IsAttrib(far[3]));
  // A whole run on ink far from the origin: scaled to 1000 first.
  TraceBase<Point> line = Zigzag(41, 50000000, 300000000, 5, 1000000000);
  EXPECT_EQ(kSuccess, skew.Run(&line, nullptr));
  const Rect box = Box(line);
  EXPECT_EQ(0, box.left);
  EXPECT_EQ(0, box.top);
  EXPECT_GE(1100, box.right);
}

TEST(SkewCorrectionTest, CreatedByNameRunsAsConstructed) {
  auto module = testing::CreatePreprocessor("SkewCorrection");
  ASSERT_TRUE(dynamic_cast<english::SkewCorrection*>(module.get()));
  TraceBase<Point> by_name = Zigzag(41, 20, 100, 5);
  TraceBase<Point> direct = by_name;
  DataMap data;
  EXPECT_EQ(kSuccess, module->Run(&by_name, &data));
  english::SkewCorrection skew;
  EXPECT_EQ(kSuccess, skew.Run(&direct, nullptr));
  EXPECT_EQ(testing::Points(direct), testing::Points(by_name));
  EXPECT_TRUE(data.empty());
}

}  // namespace
}  // namespace varnel::hwr
