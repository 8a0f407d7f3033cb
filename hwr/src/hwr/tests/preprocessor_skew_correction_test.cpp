// Baseline skew correction: the size limit, the bottom points near the core
// band, the fitted angle and the rotation, also far from the origin; the
// bottom selection and the rotation against plain versions on random ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "hwr/src/base/port/math.h"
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

namespace preprocessor_skew_correction_test {

// The bottom selection written plainly: the pen points copied out, every
// rise followed to the end of its flat run.
bool PlainSelect(const TraceBase<Point>& trace, Pair<int, int> band, std::vector<Point>* selected) {
  std::vector<Point> p;
  for (const Point& entry : trace) {
    if (!TraceBase<Point>::IsAttrib(entry)) p.push_back(entry);
  }
  const size_t n = p.size();
  if (n < 3) return false;
  std::vector<size_t> bottoms;
  for (size_t j = 1; j + 1 < n; ++j) {
    if (!(p[j - 1].y < p[j].y)) continue;
    size_t k = j + 1;
    while (k < n && p[k].y == p[j].y) ++k;
    if (k < n && p[k].y < p[j].y) bottoms.push_back(j);
  }
  if (bottoms.size() < 3) return false;
  int64_t sum = 0;
  for (size_t j : bottoms) sum += std::llabs(int64_t{p[j].y} - band.second);
  const int64_t limit = sum / static_cast<int64_t>(bottoms.size());
  selected->clear();
  for (size_t j : bottoms) {
    if (std::llabs(int64_t{p[j].y} - band.second) <= limit) selected->push_back(p[j]);
  }
  return selected->size() >= 3;
}

// Random ink: strokes of random walks with flat runs, repeated values and
// large coordinates now and then.
TraceBase<Point> RandomInk(std::mt19937& random) {
  TraceBase<Point> t;
  std::uniform_int_distribution<int> strokes(1, 6), points(1, 40), step(-3, 3), jump(0, 9);
  int y = 0;
  for (int s = strokes(random); s > 0; --s) {
    for (int k = points(random); k > 0; --k) {
      const int j = jump(random);
      y += j == 0 ? 0 : j < 3 ? step(random) * 40 : step(random);
      if (j == 9) y = (j * 100000000) * (step(random) < 0 ? -1 : 1);
      t.PushBack(testing::P(static_cast<int>(t.Size()) * 7, y));
    }
    t.PushBackAttrib(1);
  }
  return t;
}

}  // namespace preprocessor_skew_correction_test

TEST(SkewCorrectionTest, SelectionAndRotationMatchThePlainVersions) {
  namespace ref = preprocessor_skew_correction_test;
  std::mt19937 random(2026);
  english::SkewCorrection skew;
  int selections = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const TraceBase<Point> ink = ref::RandomInk(random);
    const Pair<int, int> band{0, static_cast<int>(random() % 200) - 100};
    std::vector<Point> want;
    TraceBase<Point> got;
    const bool plain = ref::PlainSelect(ink, band, &want);
    ASSERT_EQ(plain, skew.SelectBaselinePoints(ink, band, &got));
    if (plain) {
      ++selections;
      ASSERT_EQ(want.size(), got.Size());
      for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(want[k].x, got[k].x);
        EXPECT_EQ(want[k].y, got[k].y);
      }
    }
    // The rotation: every pen point rotated, the smallest x and y moved to 0,
    // attribute entries untouched.
    const int degrees = static_cast<int>(random() % 91) - 45;
    TraceBase<Point> rotated = ink;
    skew.RotateTrace(degrees, &rotated);
    const Float c = Math::Cos(degrees);
    const Float s = Math::Sin(degrees);
    const int64_t cs = c.scale == 0 ? 1 : c.scale, ss = s.scale == 0 ? 1 : s.scale;
    std::vector<int64_t> xs, ys;
    for (const Point& p : ink) {
      if (TraceBase<Point>::IsAttrib(p)) continue;
      const int64_t x = int64_t{p.x} * 1000, y = int64_t{p.y} * 1000;
      xs.push_back((x * c.value / cs + y * s.value / ss) / 1000);
      ys.push_back((y * c.value / cs - x * s.value / ss) / 1000);
    }
    const int64_t min_x = *std::min_element(xs.begin(), xs.end());
    const int64_t min_y = *std::min_element(ys.begin(), ys.end());
    ASSERT_EQ(ink.Size(), rotated.Size());
    size_t k = 0;
    for (size_t i = 0; i < ink.Size(); ++i) {
      if (TraceBase<Point>::IsAttrib(ink[i])) {
        EXPECT_EQ(ink[i].x, rotated[i].x);
        EXPECT_EQ(ink[i].y, rotated[i].y);
        continue;
      }
      EXPECT_EQ(preprocess::ClampCoordinate(xs[k] - min_x), rotated[i].x);
      EXPECT_EQ(preprocess::ClampCoordinate(ys[k] - min_y), rotated[i].y);
      ++k;
    }
  }
  EXPECT_GT(selections, 100);
}

}  // namespace
}  // namespace varnel::hwr
