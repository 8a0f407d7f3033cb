// Stroke shape classes and stroke relations.
#include <gtest/gtest.h>

#include <vector>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/cursive/tests/baseline_test_util.h"

namespace varnel::hwr::cursive {
namespace baseline_strokes_test {
namespace {

using testing::IdentityMap;
using testing::Working;

using Stroke = std::vector<std::pair<int, int>>;

Stroke Segment(int x0, int y0, int x1, int y1, int n) {
  Stroke s;
  for (int i = 0; i <= n; ++i) s.emplace_back(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n);
  return s;
}

// A detector whose records were built from the working trace of `strokes`,
// every turning point reset to shape 1 as the detection does.
struct Strokes {
  BaselineDetector d;
  Trace b;
  explicit Strokes(const std::vector<Stroke>& strokes, int window = 4) {
    b = Working(strokes);
    IdentityMap(&d, b.Size());
    ExtremumInformationBuilder builder;
    builder.Build(b, static_cast<int16_t>(window), &d.extremumInfo());
    for (ExtremumInformation& r : d.extremumInfo()) {
      if (r.type == kUpper || r.type == kLower) r.shape = 1;
    }
    d.set_window(static_cast<int16_t>(window));
  }
  std::vector<int> EndShapes() {
    std::vector<int> v;
    for (const ExtremumInformation& r : d.extremumInfo()) {
      if (r.type == kStrokeEnd) v.push_back(r.shape);
    }
    return v;
  }
  Rect Bound() const {
    Rect r{32767, 32767, 0, 0};
    for (const Point& p : b) {
      if (p.x == testing::kMark) continue;
      r.left = std::min(r.left, p.x);
      r.top = std::min(r.top, p.y);
      r.right = std::max(r.right, p.x);
      r.bottom = std::max(r.bottom, p.y);
    }
    return r;
  }
};

TEST(BaselineStrokeRelationTest, StraightStrokes) {
  struct Case {
    const char* name;
    std::vector<Stroke> strokes;
    std::vector<int> shapes;
  } cases[] = {
      {"vertical", {Segment(0, 0, 0, 50, 10)}, {202}},
      {"horizontal", {Segment(0, 0, 50, 0, 10)}, {2}},
      {"bar then crossing stem", {Segment(0, 25, 50, 25, 10), Segment(25, 0, 25, 50, 10)},
       {203, 203}},
      {"two apart stems", {Segment(0, 0, 0, 50, 10), Segment(40, 0, 40, 50, 10)}, {202, 202}},
      {"tiny mark", {Segment(0, 0, 2, 0, 2)}, {4}},
  };
  for (const Case& c : cases) {
    Strokes s(c.strokes);
    int height = -1;
    EXPECT_EQ(s.d.CountStrokes(s.b, &height), static_cast<int>(c.strokes.size())) << c.name;
    EXPECT_EQ(s.EndShapes(), c.shapes) << c.name;
  }
}

TEST(BaselineStrokeRelationTest, TypicalHeight) {
  Strokes s({Segment(0, 0, 0, 50, 10), Segment(40, 0, 40, 30, 6)});
  int height = -1;
  s.d.CountStrokes(s.b, &height);
  EXPECT_EQ(height, 40);  // no stroke was plain before: the mean of all
  Strokes t({Segment(0, 0, 0, 50, 10), Segment(40, 0, 40, 30, 6)});
  t.d.extremumInfo()[3].shape = 1;  // the first stroke was plain
  t.d.CountStrokes(t.b, &height);
  EXPECT_EQ(height, 50);
  int untouched = -7;
  Strokes none({});
  EXPECT_EQ(none.d.CountStrokes(none.b, &untouched), 0);
  EXPECT_EQ(untouched, -7);
}

TEST(BaselineStrokeRelationTest, PrefersStrokeModeOnlyClassifies) {
  Strokes s({Segment(0, 0, 0, 50, 10)});
  EXPECT_FALSE(s.d.PrefersStrokeMode(s.b, Trace(), Trace()));
  EXPECT_EQ(s.EndShapes(), (std::vector<int>{202}));
}

TEST(BaselineStrokeClassTest, SingleStrokeWithoutTurningPointsReturnsEarly) {
  Strokes s({Segment(0, 0, 50, 0, 10)});
  StrokeClassifier classifier;
  classifier.Setup(40, 40, 0, 4, 0x8032);
  int crossed = 0, any = 0, count = -5;
  uint8_t simple = 9;
  EXPECT_EQ(classifier.Classify(s.b, &s.d.extremumInfo(), s.Bound(), &crossed, &any, &count,
                                &simple),
            1);
  EXPECT_EQ(count, -5);
  EXPECT_EQ(simple, 1);
}

TEST(BaselineStrokeClassTest, DotAboveAnArch) {
  // An arch with its top at (10, 60) and a dot above it.
  Strokes s({{{0, 100}, {5, 80}, {10, 60}, {15, 80}, {20, 100}}, {{10, 40}, {11, 40}}});
  InfoList& infos = s.d.extremumInfo();
  ASSERT_EQ(infos.Size(), 7u);
  ASSERT_EQ(infos[2].type, kUpper);
  StrokeClassifier classifier;
  classifier.Setup(40, 40, 2, 4, 0x8032);
  int crossed = 0, any = 0, count = 0;
  uint8_t simple = 0;
  EXPECT_EQ(classifier.Classify(s.b, &infos, s.Bound(), &crossed, &any, &count, &simple), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(simple, 1);
  EXPECT_EQ(infos[2].shape, 5);  // the top the dot belongs to
  EXPECT_EQ(infos[6].shape, 8);  // the dot is a detached last stroke
  EXPECT_EQ(infos[4].shape, 0);  // the arch itself is unclassified
}

TEST(BaselineStrokeClassTest, SimpleStrokesAndOverwriting) {
  // A zigzag with four tops.
  Stroke zigzag;
  for (int i = 0; i <= 8; ++i) zigzag.emplace_back(10 * i, i % 2 ? 0 : 40);
  Strokes s({zigzag});
  StrokeClassifier classifier;
  classifier.Setup(40, 40, 8, 4, 0x8032);
  int crossed = 0, any = 0, count = 0;
  uint8_t simple = 1;
  classifier.Classify(s.b, &s.d.extremumInfo(), s.Bound(), &crossed, &any, &count, &simple);
  EXPECT_EQ(simple, 0);
  EXPECT_EQ(count, 1);
  // The first stroke is never written over earlier ink.
  const int end = static_cast<int>(s.d.extremumInfo().Size()) - 1;
  Rect box;
  GetRangeBound(s.b, 1, static_cast<int>(s.b.Size()) - 2, &box);
  EXPECT_FALSE(classifier.IsOverwritingStroke(s.b, end, box, 1, static_cast<int>(s.b.Size()) - 2, 40));
}

TEST(BaselineStrokeClassTest, LeadInAndEndHook) {
  // A lead-in rising a little, one arch and a short final hook.
  Strokes s({{{0, 100}, {5, 96}, {10, 100}, {20, 60}, {30, 100}, {35, 95}}});
  StrokeClassifier classifier;
  classifier.Setup(40, 40, 2, 4, 0x8032);
  int crossed = 0, any = 0, count = 0;
  uint8_t simple = 0;
  classifier.Classify(s.b, &s.d.extremumInfo(), s.Bound(), &crossed, &any, &count, &simple);
  std::vector<int> shapes;
  for (const ExtremumInformation& r : s.d.extremumInfo()) {
    if (r.type == kUpper || r.type == kLower) shapes.push_back(r.shape);
  }
  ASSERT_FALSE(shapes.empty());
  EXPECT_EQ(shapes.front(), 9);  // lead-in bottom: the top after it is only 4 higher
  EXPECT_EQ(shapes.back(), 10);  // end hook: the final top is only 5 above its bottom
}

}  // namespace
}  // namespace baseline_strokes_test
}  // namespace varnel::hwr::cursive
