// Shape measures of a slice: chord length, covariance eigenvalues, direction
// spectrum and coordinate spectrum (orthonormal DCT-II).
#include <cmath>
#include <cstdint>

#include "hwr/src/base/port/math.h"
#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

constexpr double kMeasuresPi = 3.1415926535;
constexpr size_t kSpectrumSize = 64;

// Scaling that makes the transform orthonormal: with n = 64 the constant term gets 0.125 and the
// others about 0.177. Both branches divide by n, so it must not be zero.
double DctScale(size_t k, double n) {
  return k == 0 ? 1.0 / Math::Sqrt(n) : Math::Sqrt(2.0 / n);
}

}  // namespace

float SliceFeatureExtractor::GetChordLength(const Point& p, const Point& q) {
  const int32_t dx = q.x - p.x;
  const int32_t dy = q.y - p.y;
  const int32_t d = dx * dx + dy * dy;
  return Math::Sqrt(static_cast<float>(d));
}

// Solves the 2 x 2 covariance matrix through its trace and determinant, the larger eigenvalue
// going to l1. An empty range returns before writing, so l1 and l2 keep the caller's values.
// Points (0,0) and (2,0) give sxx = 1 and syy = sxy = 0, hence l1 = 1 and l2 = 0.
void SliceFeatureExtractor::GetCovarianceEigenvalues(const Range& range, float* l1, float* l2) {
  const size_t n = range.Size();
  if (n == 0) return;
  const float count = static_cast<float>(n);
  float sx = 0.0f;
  float sy = 0.0f;
  for (const Point& p : range) {
    sx += static_cast<float>(p.x);
    sy += static_cast<float>(p.y);
  }
  const float mx = sx / count;
  const float my = sy / count;
  float sxx = 0.0f;
  float syy = 0.0f;
  float sxy = 0.0f;
  for (const Point& p : range) {
    const float dx = mx - static_cast<float>(p.x);
    const float dy = my - static_cast<float>(p.y);
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  sxx /= count;
  syy /= count;
  sxy /= count;
  const float det = sxx * syy - sxy * sxy;
  const float tr = sxx + syy;
  const float disc = tr * tr - 4.0f * det;
  // In exact arithmetic disc is (sxx - syy)^2 + 4 sxy^2 and cannot be negative, but float rounding
  // can push it below zero when the eigenvalues nearly coincide.
  const float r = disc > 0.0f ? Math::Sqrt(disc) : 0.0f;
  *l1 = (tr + r) / 2.0f;
  *l2 = (tr - r) / 2.0f;
}

// Direction from q to p, with negative angles moved up by a full turn: p = (0,0) and q = (0,5)
// give -90, returned as 270.
float SliceFeatureExtractor::GetAngle(const Point& p, const Point& q) {
  const float a = Math::Atan2(static_cast<float>(p.y - q.y), static_cast<float>(p.x - q.x));
  const float degrees = static_cast<float>(static_cast<double>(a) * 180.0 / kMeasuresPi);
  if (degrees > 360.0f) return degrees - 360.0f;
  if (degrees < 0.0f) return degrees + 360.0f;
  return degrees;
}

// Compares magnitudes but returns the signed value. A tie returns b, so PoolSequence, which passes
// its running value as b, keeps the earliest of equal magnitudes.
float SliceFeatureExtractor::LargerMagnitude(float a, float b) {
  return std::fabs(a) > std::fabs(b) ? a : b;
}

// Reads at most the first 64 values and appends one coefficient for each value read, so a shorter
// input gives a shorter spectrum.
void SliceFeatureExtractor::Dct(const std::vector<float>& v, std::vector<float>* out) {
  const size_t count = v.size() < kSpectrumSize ? v.size() : kSpectrumSize;
  const double n = static_cast<double>(count);
  for (size_t k = 0; k < count; ++k) {
    float sum = 0.0f;
    for (size_t j = 0; j < count; ++j) {
      const double angle =
          static_cast<double>(2 * j + 1) * static_cast<double>(k) * kMeasuresPi * 0.5 / n;
      sum += v[j] * Math::Cos(static_cast<float>(angle));
    }
    out->push_back(static_cast<float>(DctScale(k, n) * sum));
  }
}

void SliceFeatureExtractor::StretchSequence(const std::vector<float>& c, std::vector<float>* out) {
  const size_t m = c.size();
  if (m == 0) return;
  // The factor is 1/64, so blocks is m / 64 rounded up and step is at most 1. For m = 100, blocks
  // = 2, step = 0.78125 and the loop emits 128 values, which PoolSequence splits into 64 pairs.
  const int blocks = static_cast<int>(Math::Ceil(static_cast<float>(m) * 0.015625f));
  const float step = static_cast<float>(m) / static_cast<float>(blocks * 64);
  const float limit = static_cast<float>(m);
  for (float t = 0.0f; t < limit; t += step) {
    const size_t lo = static_cast<size_t>(Math::Floor(t));
    const size_t up = static_cast<size_t>(Math::Ceil(t));
    // Beyond the last element rounding up reaches m, as t = 99.2 does for m = 100, so the index is
    // held at m - 1.
    const size_t hi = up < m ? up : m - 1;
    out->push_back(LargerMagnitude(c[lo < m ? lo : m - 1], c[hi]));
  }
}

void SliceFeatureExtractor::PoolSequence(const std::vector<float>& u, std::vector<float>* out) {
  const size_t length = u.size();
  const size_t block = length / kSpectrumSize;
  if (block == 0) return;
  const size_t stop = length - block;
  size_t start = 0;
  size_t taken = 0;
  for (;;) {
    float value = 0.0f;
    for (size_t j = start; j < start + block; ++j) value = LargerMagnitude(u[j], value);
    out->push_back(value);
    taken += block;
    // Once taken exceeds stop, less than a whole block remains and another pass would read past u.
    // With 128 values, block = 2 and stop = 126: the loop goes on at 126 and ends at 128, after 64
    // outputs.
    if (taken > stop) break;
    start += block;
  }
}

void SliceFeatureExtractor::GetDirectionSpectrum(const Range& range, std::vector<float>* out) {
  const size_t n = range.Size();
  if (n < 2) {
    out->insert(out->end(), kSpectrumSize, 0.0f);
    return;
  }
  const Point* p = range.first;
  std::vector<float> c;
  c.reserve(n - 1);
  for (size_t j = 0; j + 1 < n; ++j) {
    const double angle = static_cast<double>(GetAngle(p[j], p[j + 1]));
    // The angle points from the later point back to the earlier one, so a step towards larger x
    // gives -1. The cosine also removes the jump between 359 and 0 degrees.
    c.push_back(static_cast<float>(std::cos(angle * kMeasuresPi / 180.0)));
  }
  const size_t m = c.size();
  if (m < kSpectrumSize) {
    Dct(c, out);
    return;
  }
  std::vector<float> pooled;
  pooled.reserve(kSpectrumSize);
  if (m % kSpectrumSize == 0) {
    PoolSequence(c, &pooled);
  } else {
    std::vector<float> stretched;
    stretched.reserve(m + 2 * kSpectrumSize);
    StretchSequence(c, &stretched);
    PoolSequence(stretched, &pooled);
  }
  Dct(pooled, out);
}

// Appends 2n values, x and y interleaved by frequency. Measuring from the first point makes the
// result independent of position.
void SliceFeatureExtractor::GetCoordinateSpectrum(const Range& range, std::vector<float>* out) {
  const size_t n = range.Size();
  if (n == 0) return;
  const Point* p = range.first;
  const double count = static_cast<double>(n);
  float x0 = 0.0f;
  float y0 = 0.0f;
  for (size_t k = 0; k < n; ++k) {
    float sx = 0.0f;
    float sy = 0.0f;
    for (size_t j = 0; j < n; ++j) {
      const double angle =
          static_cast<double>(2 * j + 1) * static_cast<double>(k) * kMeasuresPi * 0.5 / count;
      const float w = Math::Cos(static_cast<float>(angle));
      sx += static_cast<float>(p[j].x - p[0].x) * w;
      sy += static_cast<float>(p[j].y - p[0].y) * w;
    }
    const double scale = DctScale(k, count);
    const float xk = static_cast<float>(scale * sx);
    const float yk = static_cast<float>(scale * sy);
    if (k == 0) {
      x0 = xk;
      y0 = yk;
      out->push_back(xk);
      out->push_back(yk);
    } else {
      // Dividing by the constant term cancels the size of the slice; a zero term yields 0 instead
      // of a division by zero. For x = 0, 3 the terms are 2.121 and -2.121, so the second is
      // stored as -1.
      out->push_back(x0 == 0.0f ? 0.0f : xk / x0);
      out->push_back(y0 == 0.0f ? 0.0f : yk / y0);
    }
  }
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
