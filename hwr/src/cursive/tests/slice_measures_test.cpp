/*
 * Checks the numeric steps behind the slice features on tiny traces whose results can be worked
 * out by hand or with a plain double-precision DCT. Strokes builds a trace, FirstSlice cuts out
 * its first slice, and static measures of SliceFeatureExtractor run on it. The direction spectrum
 * is tested whole and through its separate steps: angles, stretching, pooling and DCT.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/cursive/tests/slice_test_util.h"

namespace varnel::hwr::cursive {
namespace slice_measures_test {
namespace {

using hwr::testing::Line;
using hwr::testing::P;
using hwr::testing::Strokes;
using hwr::testing::Xy;
using Slice = SliceFeatureExtractor;

// The range is a pair of point pointers, so the trace has to outlive it. A temporary trace will do
// while the range is used within the same expression; later statements need a named trace.
Slice::Range FirstSlice(const TraceBase<Point>& w) {
  const Slice::Ranges slices(w, 3);
  return slices[0];
}

// Orthonormal DCT-II in double precision, the reference for the float form.
std::vector<double> ReferenceDct(const std::vector<float>& v) {
  const size_t n = v.size();
  std::vector<double> out(n);
  for (size_t k = 0; k < n; ++k) {
    double sum = 0;
    for (size_t j = 0; j < n; ++j) sum += v[j] * std::cos(M_PI * (2.0 * j + 1) * k / (2.0 * n));
    out[k] = sum * (k == 0 ? std::sqrt(1.0 / n) : std::sqrt(2.0 / n));
  }
  return out;
}

TEST(SliceMeasuresTest, ChordAndAngle) {
  EXPECT_FLOAT_EQ(Slice::GetChordLength(P(0, 0), P(3, 4)), 5.0f);
  struct Case {
    Point p, q;
    float angle;
  };
  // The angle is that of the vector from q back to p, in degrees and counted from 0 upwards. For p
  // = (0, 0) and q = (0, 10) the vector is (0, -10), which gives 270 and not -90.
  const Case cases[] = {
      {P(0, 0), P(10, 0), 180.0f},
      {P(0, 0), P(0, 10), 270.0f},
      {P(10, 0), P(0, 0), 0.0f},
      {P(0, 10), P(0, 0), 90.0f},
      {P(0, 0), P(10, 10), 225.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(Slice::GetAngle(c.p, c.q), c.angle, 1e-3f);
}

TEST(SliceMeasuresTest, CovarianceEigenvalues) {
  float l1 = -7.0f;
  float l2 = -7.0f;
  // The variance is divided by the number of points: x values 0 and 4 lie 2 from their mean, so
  // the first eigenvalue is (4 + 4) / 2 = 4. The larger one comes first.
  Slice::GetCovarianceEigenvalues(FirstSlice(Strokes({{{0, 0}, {4, 0}}})), &l1, &l2);
  EXPECT_FLOAT_EQ(l1, 4.0f);
  EXPECT_FLOAT_EQ(l2, 0.0f);
  Slice::GetCovarianceEigenvalues(FirstSlice(Strokes({{{5, 5}, {9, 9}}})), &l1, &l2);
  EXPECT_FLOAT_EQ(l1, 8.0f);
  EXPECT_NEAR(l2, 0.0f, 1e-5f);
  const TraceBase<Point> single = Strokes({{{5, 5}}, {{1, 1}}});
  const Slice::Ranges slices(single, 3);
  Slice::GetCovarianceEigenvalues(slices[0], &l1, &l2);
  EXPECT_FLOAT_EQ(l1, 0.0f);
  EXPECT_FLOAT_EQ(l2, 0.0f);
  // An empty range leaves both outputs untouched, so a caller that may pass one has to set them
  // beforehand.
  l1 = l2 = 3.0f;
  Slice::GetCovarianceEigenvalues(Slice::Range(single.Data(), single.Data()), &l1, &l2);
  EXPECT_FLOAT_EQ(l1, 3.0f);
  EXPECT_FLOAT_EQ(l2, 3.0f);
}

TEST(SliceMeasuresTest, DirectionSpectrumLengths) {
  struct Case {
    int points;
    size_t length;
  };
  // n points have n - 1 directions. Up to 64 directions the spectrum keeps that length; longer
  // sequences are brought to 64. A single point has no direction and yields 64 zeros.
  for (const Case& c : {Case{1, 64}, Case{2, 1}, Case{10, 9}, Case{64, 63}, Case{65, 64},
                        Case{100, 64}, Case{129, 64}, Case{300, 64}}) {
    SCOPED_TRACE(c.points);
    std::vector<Xy> points;
    for (int i = 0; i < c.points; ++i) points.emplace_back(i * 3, (i * i) % 17);
    std::vector<float> out;
    Slice::GetDirectionSpectrum(FirstSlice(Strokes({points})), &out);
    ASSERT_EQ(out.size(), c.length);
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
    if (c.points == 1) {
      for (float v : out) EXPECT_EQ(v, 0.0f);
    }
  }
}

TEST(SliceMeasuresTest, DirectionSpectrumIsTheDctOfTheDirectionCosines) {
  // 65 points give 64 directions: pooled in blocks of one, unchanged.
  std::vector<Xy> points;
  for (int i = 0; i < 65; ++i) points.emplace_back(i * 4, (i * 7) % 13);
  const TraceBase<Point> w = Strokes({points});
  const Slice::Range r = FirstSlice(w);
  std::vector<float> cosines;
  for (int j = 0; j < 64; ++j) {
    cosines.push_back(static_cast<float>(
        std::cos(Slice::GetAngle(r.first[j], r.first[j + 1]) * 3.1415926535 / 180.0)));
  }
  std::vector<float> out;
  Slice::GetDirectionSpectrum(r, &out);
  const std::vector<double> expected = ReferenceDct(cosines);
  ASSERT_EQ(out.size(), 64u);
  for (size_t k = 0; k < 64; ++k) EXPECT_NEAR(out[k], expected[k], 2e-4) << k;
  // Two points: one direction, whose DCT is itself.
  std::vector<float> two;
  Slice::GetDirectionSpectrum(FirstSlice(Strokes({{{10, 0}, {0, 0}}})), &two);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_NEAR(two[0], 1.0f, 1e-6f);
}

TEST(SliceMeasuresTest, DctMatchesReference) {
  const std::vector<float> v = {1.0f, -0.5f, 0.25f, 0.75f, -1.0f, 0.0f, 0.5f};
  std::vector<float> out;
  Slice::Dct(v, &out);
  const std::vector<double> expected = ReferenceDct(v);
  ASSERT_EQ(out.size(), v.size());
  for (size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(out[k], expected[k], 1e-5) << k;
  std::vector<float> none;
  Slice::Dct({}, &none);
  EXPECT_TRUE(none.empty());
  std::vector<float> long_input(70, 1.0f);
  std::vector<float> capped;
  Slice::Dct(long_input, &capped);
  EXPECT_EQ(capped.size(), 64u);
  // Input past 64 values is cut off before the transform: 64 ones give 64 / sqrt(64) = 8, while
  // all 70 would give sqrt(70), about 8.37.
  EXPECT_NEAR(capped[0], 8.0f, 1e-4f);
}

TEST(SliceMeasuresTest, StretchAndPool) {
  // 99 directions: two blocks, step 99 / 128, then pooled by two to 64.
  std::vector<float> c(99);
  for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<float>((i % 7) - 3) / 3.0f;
  std::vector<float> stretched;
  Slice::StretchSequence(c, &stretched);
  EXPECT_GE(stretched.size(), 128u);
  EXPECT_LE(stretched.size(), 129u);
  std::vector<float> pooled;
  Slice::PoolSequence(stretched, &pooled);
  EXPECT_EQ(pooled.size(), 64u);
  // Pooling keeps the value of larger magnitude, the first one on a tie.
  std::vector<float> u = {1.0f, -2.0f};
  u.resize(128, 0.5f);
  // This has to follow the resize, since u has just two entries before it. The second pair becomes
  // (-0.5, 0.5), a tie with different signs.
  u[2] = -0.5f;
  std::vector<float> p;
  Slice::PoolSequence(u, &p);
  ASSERT_EQ(p.size(), 64u);
  EXPECT_EQ(p[0], -2.0f);
  EXPECT_EQ(p[1], -0.5f);
  // On a tie this helper returns its second argument, so the order of the arguments decides the
  // sign.
  EXPECT_EQ(Slice::LargerMagnitude(1.0f, -1.0f), -1.0f);
  EXPECT_EQ(Slice::LargerMagnitude(-3.0f, 2.0f), -3.0f);
}

TEST(SliceMeasuresTest, CoordinateSpectrum) {
  std::vector<float> out;
  Slice::GetCoordinateSpectrum(FirstSlice(Strokes({Line(0, 0, 0, 30, 4)})), &out);
  // Four points give eight values, X and Y alternating: the two leading coefficients, then ratios
  // to them.
  ASSERT_EQ(out.size(), 8u);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_NEAR(out[1], 30.0f, 1e-4f);
  // The x values are all 0, so X0 is 0 as well, and the ratios must come out as 0 and not as the
  // NaN of 0 / 0.
  for (size_t k = 2; k < out.size(); k += 2) EXPECT_EQ(out[k], 0.0f);  // X ratios
  // Y1 / Y0 of an even ramp: the reference DCT divided by its first value.
  const std::vector<double> y = ReferenceDct({0, 10, 20, 30});
  EXPECT_NEAR(out[3], y[1] / y[0], 1e-5);
  std::vector<float> none;
  Slice::GetCoordinateSpectrum(Slice::Range(nullptr, nullptr), &none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace slice_measures_test
}  // namespace varnel::hwr::cursive
