// Gap features of a text line: the groups, the 20 or 52 values of every gap
// on a synthetic line with known gaps, the line statistics and the edge
// cases of empty strokes, coinciding centroids and a zero reference height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/hwr/feature_extractor/english_baseline.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/word_extractor/ws_feature_extractor.h"

namespace varnel::hwr {
namespace wordseg_features_test {
namespace {

using testing::Attrib;
using testing::MakeTrace;
using testing::P;
using Features = std::vector<std::vector<float>>;

constexpr uint32_t kNoNormalize = kWsMakeBlocks | kWsGapFeatures | kWsLineStatistics;  // 0x1110

TraceBase<Point> FromEntries(std::initializer_list<Point> entries) {
  TraceBase<Point> t;
  for (const Point& p : entries) t.PushBack(p);
  return t;
}

std::vector<std::vector<int>> StrokesOf(const std::vector<StrokeGroup>& groups) {
  std::vector<std::vector<int>> out;
  for (const StrokeGroup& g : groups) out.push_back(g.strokes);
  return out;
}

int CoreHeight(const TraceBase<Point>& line) {
  Pair<int, int> band;
  EnglishBaseLine::GetCoreBand(line, &band);
  return band.second - band.first + 1;
}

// Positions of the 20 values within the 52 (value number - 1).
const size_t kShortPositions[20] = {0,  4,  5,  8,  12, 13, 16, 20, 21, 22,
                                    23, 25, 26, 27, 28, 29, 30, 31, 32, 33};

TEST(WordsegFeaturesTest, KnownGapsOfASyntheticLine) {
  // Two bars 10 wide with a gap of 20 between them.
  const TraceBase<Point> line = MakeTrace({{{0, 10}, {10, 10}}, {{30, 10}, {40, 10}}});
  WsFeatureExtractor extractor;
  extractor.SetOption(kNoNormalize);
  Features features;
  std::vector<StrokeGroup> groups;
  ASSERT_EQ(kSuccess, extractor.Run(line, &features, &groups));
  ASSERT_EQ((std::vector<std::vector<int>>{{0}, {1}}), StrokesOf(groups));
  ASSERT_EQ(1u, features.size());
  ASSERT_EQ(kWsGapFeatureCountWithStatistics, features[0].size());

  const float h = static_cast<float>(CoreHeight(line));
  const float gap = 20.0f, d = 30.0f, m = 20.0f, w1 = 11.0f;
  const float s0 = 10.0f, s2 = 40.0f, s4 = 30.0f;  // mean W, A, C
  const std::vector<float> expected = {
      gap, gap / s0, gap / s2, gap / s4, gap / w1, gap / w1, gap / 1.0f, gap / 1.0f, d, d / s0,
      d / s2, d / s4, d / w1, d / w1, d / 1.0f, d / 1.0f, m, m / s0, m / s2, m / s4, m / w1, m / w1,
      m / 1.0f, m / 1.0f, 1.0f, w1, w1, 1.0f, 1.0f, gap / h, 10.0f / h, 10.0f / h, d / h, m / h,
      10.0f / h, 10.0f / h, 20.0f / h,
      // W, A, C, P, U, B, D (mean, variance), stroke count
      10.0f, 0.0f, 40.0f, 0.0f, 30.0f, 0.0f, 1.0f, 0.0f, 20.0f, 0.0f, 0.0f, 0.0f, 90.0f, 0.0f,
      2.0f};
  ASSERT_EQ(52u, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i], features[0][i]) << "value " << i + 1;
  }

  // Without the line statistics: the 20 values at their places among the 52.
  extractor.SetOption(kWsMakeBlocks | kWsGapFeatures);
  Features short_features;
  ASSERT_EQ(kSuccess, extractor.Run(line, &short_features));
  ASSERT_EQ(1u, short_features.size());
  ASSERT_EQ(kWsGapFeatureCount, short_features[0].size());
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(expected[kShortPositions[i]], short_features[0][i]) << "short value " << i;
  }
}

// The smallest point distance between the facing strokes (value 17) is the
// distance of the first closest pair, whatever the strokes' shapes: rows of
// pairs that cannot come closer are skipped, never one that could.
TEST(WordsegFeaturesTest, ClosestPairOfTheFacingStrokes) {
  std::mt19937 random(3);
  WsFeatureExtractor extractor;
  extractor.SetOption(kNoNormalize);
  for (int round = 0; round < 60; ++round) {
    const int left_points = 1 + static_cast<int>(random() % 200);
    const int right_points = 1 + static_cast<int>(random() % 200);
    const int width = 5 + static_cast<int>(random() % 80);
    const int height = 5 + static_cast<int>(random() % 120);
    const int gap = 1 + static_cast<int>(random() % 40);
    const int shift = static_cast<int>(random() % 100) - 50;
    std::vector<Point> left, right;
    for (int i = 0; i < left_points; ++i) {
      left.push_back(P(static_cast<int>(random() % static_cast<unsigned>(width)),
                       static_cast<int>(random() % static_cast<unsigned>(height))));
    }
    for (int i = 0; i < right_points; ++i) {
      right.push_back(P(width + gap + static_cast<int>(random() % static_cast<unsigned>(width)),
                        shift + static_cast<int>(random() % static_cast<unsigned>(height))));
    }
    TraceBase<Point> line;
    for (const Point& p : left) line.PushBack(p);
    line.PushBack(Attrib(1));
    for (const Point& p : right) line.PushBack(p);
    line.PushBack(Attrib(1));
    Features features;
    std::vector<StrokeGroup> groups;
    ASSERT_EQ(kSuccess, extractor.Run(line, &features, &groups)) << round;
    if (features.size() != 1) continue;  // read as one group: no gap
    int64_t best = -1, best_dx = 0, best_dy = 0;
    for (const Point& p : left) {
      for (const Point& q : right) {
        const int64_t dx = std::llabs(int64_t{q.x} - p.x), dy = std::llabs(int64_t{q.y} - p.y);
        if (best < 0 || dx * dx + dy * dy < best) {
          best = dx * dx + dy * dy;
          best_dx = dx;
          best_dy = dy;
        }
      }
    }
    const float m = static_cast<float>(std::hypot(static_cast<double>(best_dx), static_cast<double>(best_dy)));
    EXPECT_EQ(m, features[0][16]) << round;
  }
}

TEST(WordsegFeaturesTest, GroupSpanningAnotherGroupsStroke) {
  // Stroke 2 overlaps stroke 0: groups {0, 2} and {1}. The left group's range
  // runs over strokes 0 to 2, stroke 1 included, so its right edge is 50
  // and the right group starts left of it: gap 0.
  const TraceBase<Point> line =
      MakeTrace({{{0, 0}, {10, 0}}, {{40, 0}, {50, 0}}, {{5, 5}, {8, 5}}});
  WsFeatureExtractor extractor;
  extractor.SetOption(kNoNormalize);
  Features features;
  std::vector<StrokeGroup> groups;
  ASSERT_EQ(kSuccess, extractor.Run(line, &features, &groups));
  ASSERT_EQ((std::vector<std::vector<int>>{{0, 2}, {1}}), StrokesOf(groups));
  ASSERT_EQ(1u, features.size());
  const std::vector<float>& v = features[0];
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(0.0f, v[i]) << "value " << i + 1;
  EXPECT_EQ(0.0f, v[29]);                                       // gap / h
  EXPECT_EQ(static_cast<float>(std::hypot(39.0, 5.0)), v[8]);   // d: (6, 5) to (45, 0)
  EXPECT_EQ(static_cast<float>(std::hypot(32.0, 5.0)), v[16]);  // m: (8, 5) to (40, 0)
  EXPECT_EQ(51.0f, v[25]);                                      // Lw + 1
  EXPECT_EQ(11.0f, v[26]);                                      // Rw + 1
  EXPECT_EQ(3.0f, v[27]);                                       // nL counts strokes 0..2
  EXPECT_EQ(1.0f, v[28]);
}

TEST(WordsegFeaturesTest, EmptyFacingStrokeGivesTheLargestFloat) {
  // A | (no points) | B, one group per stroke, 20 values.
  const TraceBase<Point> line =
      FromEntries({P(0, 0), P(10, 0), Attrib(1), Attrib(1), P(30, 0), P(40, 0), Attrib(1)});
  WsFeatureExtractor extractor;
  extractor.SetOption(kWsGapFeatures);
  Features features;
  std::vector<StrokeGroup> groups;
  ASSERT_EQ(kSuccess, extractor.Run(line, &features, &groups));
  ASSERT_EQ(3u, groups.size());
  ASSERT_EQ(2u, features.size());
  const float kMax = std::numeric_limits<float>::max();
  EXPECT_EQ(kMax, features[0][6]);  // m
  EXPECT_EQ(kMax, features[1][6]);
  EXPECT_EQ(kMax / 11.0f, features[0][7]);  // m / (Lw + 1)
  EXPECT_EQ(0.0f, features[0][0]);          // R.left is 0 without points
  EXPECT_EQ(30.0f, features[1][0]);         // L.right is 0 without points
}

TEST(WordsegFeaturesTest, CoincidingCentroids) {
  const TraceBase<Point> line = MakeTrace({{{0, 0}, {10, 0}}, {{10, 0}, {0, 0}}});
  WsFeatureExtractor extractor;
  extractor.SetOption(kWsGapFeatures | kWsLineStatistics);  // one group per stroke
  Features features;
  ASSERT_EQ(kSuccess, extractor.Run(line, &features));
  ASSERT_EQ(1u, features.size());
  EXPECT_EQ(0.0f, features[0][8]);           // d
  EXPECT_TRUE(std::isnan(features[0][24]));  // c
  EXPECT_EQ(0.0f, features[0][16]);          // m: the strokes share points
}

TEST(WordsegFeaturesTest, ZeroReferenceHeightIsNotChecked) {
  const TraceBase<Point> line = MakeTrace({{{0, 0}, {10, 0}}, {{30, 0}, {40, 0}}});
  WsFeatureExtractor extractor;
  extractor.SetOption(kNoNormalize);
  std::vector<float> statistics;
  extractor.ComputeLineStatistics(line, &statistics);
  const WsFeatureExtractor::Segments segments(line, 1);
  StrokeGroup left, right, touching;
  left.strokes = {0};
  right.strokes = {1};
  std::vector<float> v;
  ASSERT_EQ(kSuccess, extractor.ComputeGapFeatures(line, statistics, segments, left, right, 0, &v));
  ASSERT_EQ(52u, v.size());
  EXPECT_TRUE(std::isinf(v[29]));  // gap / h
  EXPECT_TRUE(std::isinf(v[32]));  // d / h
  // A group without strokes cannot be measured.
  std::vector<float> none;
  EXPECT_EQ(kFailure,
            extractor.ComputeGapFeatures(line, statistics, segments, touching, right, 10, &none));
}

TEST(WordsegFeaturesTest, RunEdgeCases) {
  WsFeatureExtractor extractor;
  EXPECT_EQ(0x1111u, extractor.options());
  // No entries: success, the features emptied, the groups untouched.
  Features features(2, std::vector<float>(3, 1.0f));
  std::vector<StrokeGroup> groups(1);
  EXPECT_EQ(kSuccess, extractor.Run(TraceBase<Point>(), &features, &groups));
  EXPECT_TRUE(features.empty());
  EXPECT_EQ(1u, groups.size());

  // One group: no gap.
  groups.clear();
  const TraceBase<Point> one = MakeTrace({{{0, 0}, {10, 20}}, {{5, 0}, {6, 30}}});
  EXPECT_EQ(kSuccess, extractor.Run(one, &features, &groups));
  EXPECT_EQ(1u, groups.size());
  EXPECT_TRUE(features.empty());

  // Two groups: 52 values by default, 20 with 0x111.
  const TraceBase<Point> two = MakeTrace({{{0, 0}, {10, 20}}, {{60, 0}, {70, 20}}});
  struct Case {
    uint32_t options;
    size_t values;
  };
  for (const Case& c : {Case{0x1111, 52}, Case{0x111, 20}, Case{0x1110, 52}, Case{0x110, 20}}) {
    SCOPED_TRACE(c.options);
    extractor.SetOption(c.options);
    groups.clear();
    ASSERT_EQ(kSuccess, extractor.Run(two, &features, &groups));
    ASSERT_EQ(2u, groups.size());
    ASSERT_EQ(1u, features.size());
    EXPECT_EQ(c.values, features[0].size());
    for (float v : features[0]) EXPECT_TRUE(std::isfinite(v));
  }

  // Options 0: one group per stroke and no features.
  extractor.SetOption(0);
  groups.clear();
  EXPECT_EQ(kSuccess, extractor.Run(one, &features, &groups));
  EXPECT_EQ((std::vector<std::vector<int>>{{0}, {1}}), StrokesOf(groups));
  EXPECT_TRUE(features.empty());

  // Attribute entries without the stroke-end bit are dropped first.
  extractor.SetOption(kWsGapFeatures);
  for (const auto& [word, count] : {std::pair{2, 1u}, std::pair{3, 2u}, std::pair{1, 2u}}) {
    groups.clear();
    const TraceBase<Point> line =
        FromEntries({P(0, 0), P(10, 0), Attrib(word), P(30, 0), P(40, 0), Attrib(1)});
    ASSERT_EQ(kSuccess, extractor.Run(line, &features, &groups));
    EXPECT_EQ(count, groups.size()) << "attribute word " << word;
  }

  // A line that gives no block fails, with the features empty (the clean-up
  // of the normalisation would close the stroke, so it is left out here).
  extractor.SetOption(kNoNormalize);
  groups.clear();
  features.assign(1, std::vector<float>(1, 0.0f));
  EXPECT_EQ(kFailure, extractor.Run(FromEntries({P(1, 1)}), &features, &groups));
  EXPECT_TRUE(features.empty());
  EXPECT_TRUE(groups.empty());
}

TEST(WordsegFeaturesTest, HasOptionIsASignedTest) {
  WsFeatureExtractor extractor;
  EXPECT_TRUE(extractor.HasOption(kWsNormalizeInk));
  EXPECT_FALSE(extractor.HasOption(0x2));
  extractor.SetOption(0x80000001u);
  EXPECT_FALSE(extractor.HasOption(0x80000000u));
  EXPECT_TRUE(extractor.HasOption(0x1));
}

TEST(WordsegFeaturesTest, MakeStrokeGroupsCountsStrokeEnds) {
  struct Case {
    const char* aim;
    TraceBase<Point> ink;
    size_t groups;
  };
  const Case cases[] = {
      {"empty ink", TraceBase<Point>(), 0},
      {"two closed strokes", MakeTrace({{{0, 0}, {1, 0}}, {{5, 0}, {6, 0}}}), 2},
      {"last stroke not closed", FromEntries({P(0, 0), P(1, 0), Attrib(1), P(5, 0), P(6, 0)}), 2},
      {"a leading stroke end counts", FromEntries({Attrib(1), P(0, 0), P(1, 0), Attrib(1)}), 2},
      {"attribute without stroke end", FromEntries({P(0, 0), Attrib(2), P(1, 0), Attrib(1)}), 1},
  };
  WsFeatureExtractor extractor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    std::vector<StrokeGroup> groups(5);
    extractor.MakeStrokeGroups(c.ink, &groups);
    ASSERT_EQ(c.groups, groups.size());
    for (size_t k = 0; k < groups.size(); ++k) {
      EXPECT_EQ(std::vector<int>{static_cast<int>(k)}, groups[k].strokes);
      EXPECT_EQ(0.0f, groups[k].score);
    }
  }
}

TEST(WordsegFeaturesTest, MeanAndVariance) {
  WsFeatureExtractor extractor;
  float mean = 0.0f, variance = 0.0f;
  extractor.GetMeanAndVariance({}, &mean, &variance);
  EXPECT_TRUE(std::isnan(mean));
  EXPECT_TRUE(std::isnan(variance));
  extractor.GetMeanAndVariance({5.0f}, &mean, &variance);
  EXPECT_EQ(5.0f, mean);
  EXPECT_EQ(0.0f, variance);
  extractor.GetMeanAndVariance({1.0f, 2.0f, 3.0f, 4.0f}, &mean, &variance);
  EXPECT_EQ(2.5f, mean);
  EXPECT_EQ(1.25f, variance);
}

TEST(WordsegFeaturesTest, LineStatistics) {
  WsFeatureExtractor extractor;
  // One stroke: no pairs, so every pair statistic is NaN.
  std::vector<float> single;
  extractor.ComputeLineStatistics(MakeTrace({{{0, 0}, {7, 3}}}), &single);
  ASSERT_EQ(kWsLineStatisticCount, single.size());
  EXPECT_EQ(7.0f, single[0]);
  EXPECT_EQ(0.0f, single[1]);
  for (size_t i = 2; i < 14; ++i) EXPECT_TRUE(std::isnan(single[i])) << i;
  EXPECT_EQ(1.0f, single[14]);

  // A stroke written under the first: a vertical step.
  std::vector<float> s;
  extractor.ComputeLineStatistics(MakeTrace({{{0, 0}, {10, 0}}, {{0, 20}, {10, 20}}}), &s);
  ASSERT_EQ(15u, s.size());
  const float u = std::sqrt(500.0f);
  const std::vector<float> expected = {10.0f, 0.0f, 10.0f, 0.0f, 0.0f,   0.0f, 10.0f / u, 0.0f,
                                       u,     0.0f, 10.0f, 0.0f, 180.0f, 0.0f, 2.0f};
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(expected[i], s[i]) << "statistic " << i;
}

TEST(WordsegFeaturesTest, NormalizeInkRewritesAttributesAndGivesTheBandHeight) {
  WsFeatureExtractor extractor;
  TraceBase<Point> ink = FromEntries({P(0, 0), P(40, 40), Attrib(3), P(50, 0), P(60, 40), Attrib(2),
                                      P(70, 0), P(90, 40), Attrib(1)});
  int height = 0;
  ASSERT_EQ(kSuccess, extractor.NormalizeInk(&ink, &height));
  // The baseline detector maps the core band onto rows 134..214.
  EXPECT_EQ(214 - 134, height);
  size_t ends = 0;
  for (const Point& p : ink) {
    if (!TraceBase<Point>::IsAttrib(p)) continue;
    EXPECT_EQ(1, p.y);
    ++ends;
  }
  EXPECT_EQ(2u, ends);        // the even attribute word was removed
  EXPECT_GT(ink.Size(), 6u);  // resampled
}

}  // namespace
}  // namespace wordseg_features_test
}  // namespace varnel::hwr
