// Features of the random-forest line segmenter: the row-profile measures,
// the mean band height and the 12-value vectors with their profile cache.
#include <gtest/gtest.h>

#include <vector>

#include "hwr/src/hwr/line_segmenter/ls_features.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::P;

// Checks the feature extraction from the bottom up: row profiles written by hand, then small
// traces, then groups of strokes, then the 12 numbers for a group and its neighbours. Small
// builders turn coordinates into stroke clusters whose expected values can be worked out by hand.
// Vectors are asked for in triples of previous, current and next group, where an empty cluster
// stands for a missing neighbour. The extractor appends to the output and keeps a running count of
// computed profiles, so a test that reuses either must allow for what earlier calls left there.
MutableArray<int> Profile(const std::vector<int>& values) {
  MutableArray<int> p;
  for (int v : values) p.PushBack(v);
  return p;
}

TEST(RfLineSegmenterFeatures, TrimmedRange) {
  struct Case {
    const char* aim;
    std::vector<int> profile;
    int first, last, peak;
  };
  std::vector<int> a(20, 0);
  for (int r = 5; r <= 14; ++r) a[static_cast<size_t>(r)] = 10;
  // Copied before the extra ink goes in, so a and b both total 110 pixels and differ only in where
  // the peak row lies: 10 in a, 5 in b.
  std::vector<int> b = a;
  a[10] = 20;
  b[5] = 20;
  // With 110 pixels t is 5. Row 5 alone holds 10, enough to use up t, so it is trimmed and the
  // range starts at 6; row 14 goes the same way and the range ends at 13. The peak row is a limit
  // for the trimming, which is why the second case starts at 5.
  const std::vector<Case> cases = {
      {"total 110, t 5, peak 10", a, 6, 13, 10},
      {"peak at row 5: first stops there", b, 5, 13, 5},
      {"total below 20: outermost inked rows", {0, 0, 3, 0, 5, 2, 0, 0}, 2, 5, 4},
      {"t 0 with ink in the end rows", {1, 0, 4, 0, 1}, 0, 4, 2},
      {"one entry", {7}, 0, 0, 0},
      {"t 0, nothing before the peak", {0, 9, 0}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    const MutableArray<int> p = Profile(c.profile);
    int first = -1;
    int last = -1;
    int peak = -1;
    EXPECT_TRUE(GetPeakIndex(p, &peak));
    EXPECT_EQ(c.peak, peak);
    EXPECT_TRUE(GetTrimmedRange(p, &first, &last));
    EXPECT_EQ(c.first, first);
    EXPECT_EQ(c.last, last);
    int height = 0;
    EXPECT_TRUE(GetTrimmedHeight(p, &height));
    // Both ends belong to the range, hence the added 1: rows 6 to 13 give a height of 8.
    EXPECT_EQ(c.last - c.first + 1, height);
  }
}

TEST(RfLineSegmenterFeatures, RowMeasuresOfTraces) {
  // A horizontal bar at y 6 below a dot at y 2: the bar's row is the peak.
  const TraceBase<Point> ink = testing::MakeTrace({{{0, 2}}, {{0, 6}, {30, 6}}});
  int row = -1;
  EXPECT_EQ(kSuccess, GetPeakRow(ink, &row));
  // Rows of a trace are numbered by ink y. Counted from the top of the ink at y 2, the bar would
  // be row 4.
  EXPECT_EQ(6, row);
  int first = -1;
  int last = -1;
  // 32 pixels, t = 1: the dot's single pixel is trimmed off the top.
  EXPECT_EQ(kSuccess, GetTrimmedRowBand(ink, &first, &last));
  EXPECT_EQ(6, first);
  EXPECT_EQ(6, last);
  row = -1;
  EXPECT_EQ(kFailure, GetPeakRow(TraceBase<Point>(), &row));
  EXPECT_EQ(-1, row);
  EXPECT_EQ(kFailure, GetTrimmedRowBand(TraceBase<Point>(), &first, &last));
  MutableArray<int> profile;
  EXPECT_FALSE(GetRowProfile(TraceBase<Point>(), &profile));
}

// The stroke numbers are taken as given and not checked against the points. Tests give different
// numbers to groups that appear together.
StrokeCluster Group(std::vector<unsigned int> strokes, const TraceBase<Point>& points) {
  StrokeCluster c;
  c.stroke_indices = std::move(strokes);
  c.points = points;
  return c;
}

StrokeCluster Bar(unsigned int stroke, int x, int top, int bottom) {
  return Group({stroke}, testing::MakeTrace({{{x, top}, {x, bottom}}}));
}

TEST(RfLineSegmenterFeatures, MeanGroupBandHeight) {
  // Three bars 40 units tall (41 rows, trimmed to 38) and a dot (1).
  const std::vector<StrokeCluster> groups = {Bar(0, 0, 0, 40), Bar(1, 10, 0, 40),
                                             Group({2}, testing::MakeTrace({{{20, 5}}})),
                                             Bar(3, 30, 0, 40)};
  int h = -1;
  EXPECT_EQ(kSuccess, GetMeanGroupBandHeight(groups, &h));
  // (3 * 38 + 1) / 4 is 28.75, and the fraction is dropped.
  EXPECT_EQ(28, h);

  h = -1;
  EXPECT_EQ(kFailure, GetMeanGroupBandHeight({}, &h));
  // One cluster without points fails the whole call, even beside a usable bar, and h is not
  // written.
  EXPECT_EQ(kFailure, GetMeanGroupBandHeight({Bar(0, 0, 0, 40), StrokeCluster()}, &h));
  EXPECT_EQ(-1, h);
}

// The stroke runs from corner to corner, so the bounding box of its points is exactly the given
// box.
StrokeCluster Diagonal(unsigned int stroke, const Rect& box) {
  return Group({stroke}, testing::MakeTrace({{{box.left, box.top}, {box.right, box.bottom}}}));
}

TEST(RfLineSegmenterFeatures, FirstGroupVector) {
  LsFeatureExtractor extractor;
  const StrokeCluster C = Diagonal(0, {10, 0, 30, 20});
  const StrokeCluster N = Diagonal(1, {40, 5, 60, 25});
  std::vector<std::vector<float>> vectors;
  ASSERT_EQ(kSuccess, extractor.Extract({{StrokeCluster(), C, N}, {C, N, StrokeCluster()}}, 20,
                                        &vectors));
  ASSERT_EQ(2u, vectors.size());
  const std::vector<float>& v = vectors[0];
  ASSERT_EQ(12u, v.size());
  // C has no group before it, so the entries that look back, 0, 2, 8 and 10, come out as 100, 0,
  // 100 and 0.
  EXPECT_FLOAT_EQ(100, v[0]);
  EXPECT_FLOAT_EQ(50, v[1]);
  EXPECT_FLOAT_EQ(0, v[2]);
  EXPECT_FLOAT_EQ(0, v[3]);  // both diagonals peak in their first row
  EXPECT_FLOAT_EQ(105, v[4]);
  // The two boxes together reach from y 0 to 25, which gives 1000 * 25 / 20. Entry 7 uses the same
  // 25 with a factor of 100.
  EXPECT_FLOAT_EQ(1250, v[5]);
  EXPECT_FLOAT_EQ(100, v[6]);
  EXPECT_FLOAT_EQ(125, v[7]);
  EXPECT_FLOAT_EQ(100, v[8]);
  // The boxes share y 5 to 20, so this is 100 * 15 / 20, where 20 is the height of either box.
  EXPECT_FLOAT_EQ(75, v[9]);
  EXPECT_FLOAT_EQ(0, v[10]);
  EXPECT_FLOAT_EQ(0, v[11]);
  // The last-group variant of N after C.
  const std::vector<float>& w = vectors[1];
  EXPECT_FLOAT_EQ(50, w[0]);   // 100 * (40 - 30) / 20
  // Now the group after is missing, and the values of the pair move from the odd places to the
  // even ones: 75 from 9 to 8, 125 from 7 to 6.
  EXPECT_FLOAT_EQ(100, w[1]);
  EXPECT_FLOAT_EQ(0, w[3]);
  EXPECT_FLOAT_EQ(105, w[4]);  // 10 * (60 - 10 + 160) / 20
  EXPECT_FLOAT_EQ(1250, w[5]);
  EXPECT_FLOAT_EQ(125, w[6]);
  EXPECT_FLOAT_EQ(100, w[7]);
  EXPECT_FLOAT_EQ(75, w[8]);
  EXPECT_FLOAT_EQ(100, w[9]);
  EXPECT_FLOAT_EQ(0, w[11]);
}

// A dot on top and a bar `drop` rows below it: the cleaned group peaks in
// row drop + 1.
StrokeCluster DotAndBar(unsigned int first, int x, int drop) {
  return Group({first, first + 1}, testing::MakeTrace({{{x, 0}}, {{x, drop}, {x + 30, drop}}}));
}

TEST(RfLineSegmenterFeatures, PeakDifferencesWeighNegativeDouble) {
  LsFeatureExtractor extractor;
  const StrokeCluster a = DotAndBar(0, 0, 10);
  const StrokeCluster b = DotAndBar(2, 50, 5);
  std::vector<std::vector<float>> vectors;
  ASSERT_EQ(kSuccess, extractor.Extract({{StrokeCluster(), a, b}, {a, b, StrokeCluster()}}, 20,
                                        &vectors));
  EXPECT_FLOAT_EQ(250, vectors[0][3]);   // pd(a, b): 11 - 6
  EXPECT_FLOAT_EQ(250, vectors[1][2]);   // pd(a, b) again
  EXPECT_FLOAT_EQ(0, vectors[1][3]);
  // Extract appends, so without this vectors[0] would still be the vector of the first order.
  vectors.clear();
  ASSERT_EQ(kSuccess, extractor.Extract({{StrokeCluster(), b, a}, {b, a, StrokeCluster()}}, 20,
                                        &vectors));
  // 6 - 11 is -5, which gives 1000 * -5 / 20 = -250, doubled because it is negative. The bottom
  // difference in entry 10 below comes from -5 as well but is not doubled.
  EXPECT_FLOAT_EQ(-500, vectors[0][3]);
  // Band bottoms: 11 and 6 rows.
  EXPECT_FLOAT_EQ(-5000.0f / 20 * 1, vectors[1][10]);
}

TEST(RfLineSegmenterFeatures, OverlapRatios) {
  LsFeatureExtractor extractor;
  struct Case {
    const char* aim;
    Rect c, n;
    float ratio;
  };
  // The distance between the lower top and the upper bottom counts without its sign: 30 - 20 and
  // 20 - 10 both give 100 * 10 / 20. For the last dash the distance 40 - 30 is divided by 1, which
  // gives 1000.
  const std::vector<Case> cases = {
      {"10 apart vertically, 20 high", {0, 0, 20, 20}, {30, 30, 50, 50}, 50},
      {"overlapping by 10", {0, 0, 20, 20}, {30, 10, 50, 30}, 50},
      {"a flat dash divides by 1", {0, 10, 20, 10}, {30, 0, 50, 30}, 0},
      {"a flat dash below", {0, 40, 20, 40}, {30, 0, 50, 30}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    std::vector<float> v;
    extractor.ExtractFirst(Diagonal(0, c.c), Diagonal(1, c.n), &v);
    EXPECT_FLOAT_EQ(c.ratio, v[9]);
  }
}

TEST(RfLineSegmenterFeatures, MiddleVectorAndProfileCache) {
  LsFeatureExtractor extractor;
  const StrokeCluster g0 = DotAndBar(0, 0, 10);
  const StrokeCluster g1 = DotAndBar(2, 40, 5);
  const StrokeCluster g2 = DotAndBar(4, 80, 10);
  const std::vector<std::vector<StrokeCluster>> triples = {
      {StrokeCluster(), g0, g1}, {g0, g1, g2}, {g1, g2, StrokeCluster()}};
  // Strokes 0 to 5 give 6 although the triples repeat the groups; adding up each listing would
  // give 14.
  EXPECT_EQ(6, LsFeatureExtractor::CountStrokes(triples));
  std::vector<std::vector<float>> vectors;
  ASSERT_EQ(kSuccess, extractor.Extract(triples, 10, &vectors));
  ASSERT_EQ(3u, vectors.size());
  // Each group's profile is computed once although it is read up to three
  // times.
  EXPECT_EQ(3u, extractor.profiles_computed());
  const std::vector<float>& m = vectors[1];
  EXPECT_FLOAT_EQ(100.0f * (40 - 30) / 10, m[0]);
  EXPECT_FLOAT_EQ(100.0f * (80 - 70) / 10, m[1]);
  EXPECT_FLOAT_EQ(500, m[2]);    // pd(g0, g1): +5
  EXPECT_FLOAT_EQ(-1000, m[3]);  // pd(g1, g2): -5, doubled
  EXPECT_FLOAT_EQ(10.0f * 110 / 10, m[4]);
  EXPECT_FLOAT_EQ(1000.0f * 10 / 10, m[5]);
  EXPECT_FLOAT_EQ(100.0f * 10 / 10, m[6]);
  EXPECT_FLOAT_EQ(100.0f * 10 / 10, m[7]);
  EXPECT_FLOAT_EQ(100, m[8]);  // 5 of 5 rows
  EXPECT_FLOAT_EQ(100, m[9]);
  EXPECT_FLOAT_EQ(500, m[10]);
  EXPECT_FLOAT_EQ(-500, m[11]);
  // The same group in all three places gives the same profile values: the
  // first vector's pd(g0, g1) equals the middle one's.
  EXPECT_FLOAT_EQ(vectors[0][3], m[2]);
  EXPECT_FLOAT_EQ(vectors[2][2], m[3]);

  // A second extraction starts with an empty cache.
  ASSERT_EQ(kSuccess, extractor.Extract(triples, 10, &vectors));
  // The counter runs on over calls, so 3 new profiles make 6; with a cache that outlived the call
  // it would stay at 3. The output likewise holds the three old vectors before the three new ones.
  EXPECT_EQ(6u, extractor.profiles_computed());
  EXPECT_EQ(6u, vectors.size());
}

TEST(RfLineSegmenterFeatures, ExtractRefusals) {
  LsFeatureExtractor extractor;
  // One entry is put in beforehand, so the size check below shows that refused calls neither add
  // nor remove vectors.
  std::vector<std::vector<float>> vectors(1);
  EXPECT_EQ(kFailure, extractor.Extract({}, 10, &vectors));
  const StrokeCluster g = Bar(0, 0, 0, 10);
  // The reference height divides the features, so 0 is refused even though the group itself is
  // usable.
  EXPECT_EQ(kFailure, extractor.Extract({{StrokeCluster(), g, StrokeCluster()}}, 0, &vectors));
  EXPECT_EQ(1u, vectors.size());
  EXPECT_EQ(2, LsFeatureExtractor::Max3(1, 2, -3));
  EXPECT_EQ(-3, LsFeatureExtractor::Min3(1, 2, -3));
}

}  // namespace
}  // namespace varnel::hwr
