// Step labels and outlier verdicts on candidate lists.
#include <gtest/gtest.h>

#include <vector>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/cursive/tests/baseline_test_util.h"

namespace varnel::hwr::cursive {
namespace baseline_labels_test {
namespace {

using testing::Ext;
using testing::FlatCurve;
using testing::IdentityMap;
using testing::P;
using testing::Rec;

std::vector<int> Labels(const ExtremumList& l) {
  std::vector<int> v;
  for (const Extremum& e : l) v.push_back(e.label);
  return v;
}

// Upper list of three points around an interior one `drop` units lower, all
// far above a flat baseline curve at y 110.
ExtremumList Valley(int drop, int spread) {
  ExtremumList l;
  l.PushBack(Ext(0, 50, 0, 0));
  l.PushBack(Ext(spread, 50 + drop, 1, 1));
  l.PushBack(Ext(2 * spread, 50, 2, 2));
  return l;
}

TEST(BaselineStepLabelTest, InteriorUpperStepNeedsDepthAndAngle) {
  BaselineDetector d;
  const Trace c = FlatCurve(3, 110);
  const Trace none;
  struct Case {
    int drop, spread, label;
  } cases[] = {
      {13, 20, 30},    // 32 * 40 <= 1300
      {12, 20, 0},     // 32 * 40 > 1200
      {13, 1000, 0},   // almost straight: cosine below -80
      {-13, 20, 20},   // a point standing above both neighbours
  };
  for (const Case& k : cases) {
    ExtremumList l = Valley(k.drop, k.spread);
    d.LabelSteppedExtrema(none, &l, 3, 40, kUpper, 0, 2 * k.spread, false, false, c);
    EXPECT_EQ(l[1].label, k.label) << k.drop << " " << k.spread;
  }
}

TEST(BaselineStepLabelTest, OneElementListsAreLeftAlone) {
  BaselineDetector d;
  const Trace c = FlatCurve(3, 110);
  ExtremumList l;
  l.PushBack(Ext(0, 10, 0, 0));
  d.LabelSteppedExtrema(Trace(), &l, 1, 40, kUpper, 0, 0, false, false, c);
  d.LabelSteppedRuns(Trace(), &l, 40, kUpper, 0, 0, 2, false, false, c);
  EXPECT_EQ(l[0].label, 0);
  // Runs need three elements.
  l.PushBack(Ext(20, 80, 1, 1));
  d.LabelSteppedRuns(Trace(), &l, 40, kUpper, 0, 20, 2, false, false, c);
  EXPECT_EQ(Labels(l), (std::vector<int>{0, 0}));
}

TEST(BaselineStepLabelTest, RaisedUpperPairIsLabelledAsPair) {
  BaselineDetector d;
  const Trace c = FlatCurve(4, 150);
  ExtremumList l;
  l.PushBack(Ext(0, 80, 0, 0));
  l.PushBack(Ext(20, 50, 1, 1));
  l.PushBack(Ext(40, 50, 2, 2));
  l.PushBack(Ext(60, 80, 3, 3));
  d.LabelSteppedRuns(Trace(), &l, 40, kUpper, 0, 60, 2, false, false, c);
  EXPECT_EQ(Labels(l), (std::vector<int>{0, 40, 40, 0}));
  // The mirrored pair on the lower list stands below: 50.
  ExtremumList low;
  low.PushBack(Ext(0, 80, 0, 0));
  low.PushBack(Ext(20, 110, 1, 1));
  low.PushBack(Ext(40, 110, 2, 2));
  low.PushBack(Ext(60, 80, 3, 3));
  d.LabelSteppedRuns(Trace(), &low, 40, kLower, 0, 60, 1, false, false, c);
  EXPECT_EQ(Labels(low), (std::vector<int>{0, 50, 50, 0}));
}

// One stroke: tops at y 50 between bottoms on a line at y 100, except the
// third bottom, which is a descender at y 200.
struct Descender {
  BaselineDetector d;
  Trace b;
  Trace c;
  ExtremumList lower;
  Descender() {
    b.PushBack(testing::StrokeEnd());
    const int ys[] = {50, 100, 50, 100, 50, 200, 50, 100, 50};
    for (int i = 0; i < 9; ++i) b.PushBack(P(10 * i, ys[i]));
    b.PushBack(testing::StrokeEnd());
    IdentityMap(&d, b.Size());
    InfoList& infos = d.extremumInfo();
    infos.PushBack(Rec(kStrokeBegin, 0, 0, 0));
    for (int i = 1; i <= 9; ++i) infos.PushBack(Rec(i % 2 ? kUpper : kLower, i, i, i, 1));
    infos.PushBack(Rec(kStrokeEnd, 9, 9, 9));
    for (int i = 2; i <= 8; i += 2) lower.PushBack(Ext(b[i].x, b[i].y, i, i));
    c = FlatCurve(b.Size(), 100);
  }
};

TEST(BaselineStepLabelTest, ExtremumDepth) {
  struct Case {
    int record, type, pShape, nShape, depth;
  } cases[] = {
      {6, kLower, 1, 1, 150},  // interior: the mean of both sides
      {2, kLower, 1, 1, 50},   // next to the begin marker: the larger side
      {6, kLower, 3, 1, 150},  // one side without shape: the other side
      {6, kLower, 3, 3, 112},  // no side with shape: three quarters, shapes ignored
      {5, kUpper, 1, 1, 100},  // a top: heights over the bottoms on both sides
  };
  for (const Case& c : cases) {
    Descender s;
    InfoList& infos = s.d.extremumInfo();
    infos[static_cast<size_t>(c.record - 1)].shape = static_cast<uint8_t>(c.pShape);
    infos[static_cast<size_t>(c.record + 1)].shape = static_cast<uint8_t>(c.nShape);
    const Extremum e = Ext(s.b[c.record].x, s.b[c.record].y, c.record, c.record);
    EXPECT_EQ(s.d.GetExtremumDepth(s.b, e, c.type), c.depth) << c.record << " " << c.pShape;
  }
}

TEST(BaselineOutlierTest, ReverseStepsOnTheLowerList) {
  struct Case {
    int shape, mark, meanH, label;
  } cases[] = {
      {1, 0, 200, 103},  // a top close by: reversed
      {5, 0, 200, 0},    // a dot's top is never judged reversed
      {1, 110, 200, 20}, // a put-back point is left alone
      {1, 0, 45, 20},    // nothing near and no step beyond the mean height
  };
  for (const Case& c : cases) {
    Descender s;
    s.d.extremumInfo()[2].shape = static_cast<uint8_t>(c.shape);
    s.d.extremumInfo()[2].mark = static_cast<uint8_t>(c.mark);
    ExtremumList l = s.lower;
    l[0].label = 20;
    s.d.ClassifyReverseSteps(s.b, &l, kLower, c.meanH, 0, 70);
    EXPECT_EQ(l[0].label, c.label) << c.shape << " " << c.mark << " " << c.meanH;
  }
}

TEST(BaselineOutlierTest, DescenderIsRemovedAndMarked) {
  Descender s;
  const bool changed = s.d.RemoveOutliers(s.b, &s.lower, 4, kLower, 30, 50, 50, 150, 10, 70, 0,
                                          false, 0, 0, false, false, s.c);
  EXPECT_TRUE(changed);
  ASSERT_EQ(s.lower.Size(), 3u);
  for (const Extremum& e : s.lower) EXPECT_EQ(e.y, 100);
  EXPECT_EQ(s.d.extremumInfo()[6].mark, 101);
  EXPECT_EQ(s.d.extremumInfo()[8].mark, 0);
}

TEST(BaselineOutlierTest, SingleElementListIsUnchanged) {
  Descender s;
  ExtremumList one;
  one.PushBack(Ext(10, 100, 2, 2, 0, 30));
  EXPECT_FALSE(s.d.RemoveOutliers(s.b, &one, 1, kLower, 30, 50, 50, 150, 10, 10, 0, false, 0, 0,
                                  false, false, s.c));
  EXPECT_EQ(one[0].label, 0);
  ExtremumList empty;
  EXPECT_FALSE(s.d.RemoveOutliers(s.b, &empty, 0, kLower, 30, 50, 50, 150, 0, 0, 0, false, 0, 0,
                                  false, false, s.c));
}

TEST(BaselineOutlierTest, LowerStepVerdicts) {
  Descender s;
  struct Case {
    int index;  // element of the lower list carrying a single 30
    bool hasRun;
    int verdict;
  } cases[] = {
      {2, false, 101},  // drops 150 below the top before it
      {1, false, 0},    // on the line: no verdict
      {1, true, 101},   // a previous step run makes any 30 an outlier
  };
  for (const Case& k : cases) {
    ExtremumList l = s.lower;
    l[static_cast<size_t>(k.index)].label = 30;
    s.d.ClassifyLowerSteps(s.b, &l, 50, k.hasRun);
    EXPECT_EQ(l[static_cast<size_t>(k.index)].label, k.verdict) << k.index << k.hasRun;
  }
  // A record put back earlier is not judged.
  ExtremumList l = s.lower;
  l[2].label = 30;
  s.d.extremumInfo()[6].mark = 110;
  s.d.ClassifyLowerSteps(s.b, &l, 50, true);
  EXPECT_EQ(l[2].label, 30);
}

TEST(BaselineOutlierTest, UpperStepVerdictsAndDemotion) {
  Descender s;
  const Trace c = FlatCurve(s.b.Size(), 200);
  ExtremumList upper;
  for (int i = 1; i <= 9; i += 2) upper.PushBack(Ext(s.b[i].x, s.b[i].y, i, i));
  upper[1].label = 20;
  s.d.extremumInfo()[3].shape = 3;  // a stem top crossed by a bar is never an ascender
  s.d.ClassifyUpperSteps(s.b, &upper, 0, true, c);
  EXPECT_EQ(upper[1].label, 0);
  upper[2].label = 20;
  s.d.ClassifyUpperSteps(s.b, &upper, 0, true, c);
  EXPECT_EQ(upper[2].label, 102);

  ExtremumList l;
  l.PushBack(Ext(0, 110, 0, 1, 0, 102));  // h 90: demoted
  l.PushBack(Ext(0, 109, 1, 1, 0, 102));  // h 91: stays
  int count = 2;
  s.d.DemoteLowAscenders(&l, 100, 60, &count, c);
  EXPECT_EQ(Labels(l), (std::vector<int>{110, 102}));
  EXPECT_EQ(count, 1);
}

TEST(BaselineOutlierTest, BoundaryResolutionByVote) {
  BaselineDetector d;
  struct Case {
    int vote;
    std::vector<int> before, after;
  } cases[] = {
      {1, {0, 101, 103, 0}, {0, 101, -103, 0}},
      {-1, {0, 101, 103, 0}, {0, -101, 103, 0}},
      {1, {0, 103, 101, 0}, {0, -103, 101, 0}},
      {-1, {0, 103, 101, 0}, {0, 103, -101, 0}},
  };
  for (const Case& k : cases) {
    ExtremumList l;
    for (int label : k.before) l.PushBack(Ext(0, 0, 0, 0, 0, label));
    d.ResolveBoundariesByVote(&l, kLower, k.vote);
    EXPECT_EQ(Labels(l), k.after) << k.vote;
  }
}

TEST(BaselineOutlierTest, BoundaryResolutionByMeanNeedsTwoUnlabelled) {
  BaselineDetector d;
  const Trace c = FlatCurve(8, 100);
  ExtremumList l;
  for (int label : {101, 103, 0}) l.PushBack(Ext(0, 100, 0, 0, 0, label));
  EXPECT_EQ(d.ResolveBoundariesByMean(&l, kLower, 0, c), 1);
  EXPECT_EQ(Labels(l), (std::vector<int>{101, 103, 0}));
  // The verdict of the element nearer the unlabelled mean is withdrawn.
  ExtremumList m;
  m.PushBack(Ext(0, 100, 0, 0, 0, 0));
  m.PushBack(Ext(0, 104, 0, 0, 0, 103));
  m.PushBack(Ext(0, 160, 0, 0, 0, 101));
  m.PushBack(Ext(0, 100, 0, 0, 0, 0));
  EXPECT_EQ(d.ResolveBoundariesByMean(&m, kLower, 0, c), 0);
  EXPECT_EQ(Labels(m), (std::vector<int>{0, -103, 101, 0}));
}

TEST(BaselineOutlierTest, PairedRunsDropFlaggedRecords) {
  Descender s;
  ExtremumList empty;
  EXPECT_TRUE(s.d.RelabelPairedRuns(s.b, &empty, 0, kLower, 50, s.c));
  EXPECT_TRUE(empty.Empty());
  ExtremumList l = s.lower;
  s.d.extremumInfo()[4].shape = 205;  // flagged by a call on the other list
  EXPECT_TRUE(s.d.RelabelPairedRuns(s.b, &l, 4, kLower, 50, s.c));
  for (const Extremum& e : l) {
    EXPECT_NE(e.info, 4);
    EXPECT_NE(e.label, 103);
  }
}

}  // namespace
}  // namespace baseline_labels_test
}  // namespace varnel::hwr::cursive
