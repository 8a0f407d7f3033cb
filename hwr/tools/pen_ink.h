// Pen ink drawn by the model tools and their tests: points, strokes, a
// seeded source of variation, even resampling of a polyline and the box of
// an ink. It knows nothing of the recognizer.
#ifndef HWR_TOOLS_PEN_INK_H
#define HWR_TOOLS_PEN_INK_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace pen_ink {

struct Pt {
  double x;
  double y;
};
using Stroke = std::vector<Pt>;
using Ink = std::vector<Stroke>;

// The variation of one drawing, from a fixed seed.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  double Uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(engine_);
  }
  double Normal(double sigma) { return std::normal_distribution<double>(0.0, sigma)(engine_); }
  bool Coin() { return std::uniform_int_distribution<int>(0, 1)(engine_) == 1; }

 private:
  std::mt19937 engine_;
};

// A polyline sampled at even arc length into n points.
inline Stroke Resample(const Stroke& line, int n) {
  if (line.size() < 2)
    return Stroke(static_cast<size_t>(std::max(n, 0)), line.empty() ? Pt{0, 0} : line[0]);
  std::vector<double> at(line.size(), 0.0);
  for (size_t i = 1; i < line.size(); ++i) {
    at[i] = at[i - 1] + std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  }
  Stroke out;
  const double total = at.back();
  size_t k = 1;
  for (int i = 0; i < n; ++i) {
    const double want = n == 1 ? 0.0 : total * i / (n - 1);
    while (k + 1 < line.size() && at[k] < want) ++k;
    const double span = at[k] - at[k - 1];
    const double f = span > 0 ? (want - at[k - 1]) / span : 0.0;
    out.push_back({line[k - 1].x + f * (line[k].x - line[k - 1].x),
                   line[k - 1].y + f * (line[k].y - line[k - 1].y)});
  }
  return out;
}

struct Box {
  double left, top, right, bottom;
};

inline Box BoxOf(const Ink& ink) {
  Box b{1e9, 1e9, -1e9, -1e9};
  for (const Stroke& s : ink) {
    for (const Pt& p : s) {
      b.left = std::min(b.left, p.x);
      b.right = std::max(b.right, p.x);
      b.top = std::min(b.top, p.y);
      b.bottom = std::max(b.bottom, p.y);
    }
  }
  return b;
}

// A copy of the ink as another hand might write it, with variation of the
// given strength (1: slant up to 0.15, width and height up to 12 % apart,
// a turn up to 0.08 radian, a slow wave of the strokes up to 3 % of the
// ink's size and point jitter of 0.4 %).
inline Ink Distort(const Ink& ink, double strength, Random* random) {
  const Box b = BoxOf(ink);
  const double size = std::max({b.right - b.left, b.bottom - b.top, 1.0});
  const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  const double v = strength;
  const double slant = 0.15 * v * random->Uniform(-1, 1);
  const double sx = 1 + 0.12 * v * random->Uniform(-1, 1);
  const double sy = 1 + 0.12 * v * random->Uniform(-1, 1);
  const double turn = 0.08 * v * random->Uniform(-1, 1);
  const double cosT = std::cos(turn), sinT = std::sin(turn);
  // The wave: a sine of one period over the ink in each direction.
  const double ax = 0.03 * v * size * random->Uniform(-1, 1), ay = 0.03 * v * size * random->Uniform(-1, 1);
  const double px = random->Uniform(0, 6.283), py = random->Uniform(0, 6.283);
  Ink out;
  for (const Stroke& s : ink) {
    Stroke moved;
    for (const Pt& p : s) {
      const double u = (p.x - cx) / size, w = (p.y - cy) / size;
      const double x = (u - slant * w) * sx + ax / size * std::sin(6.283 * w + px);
      const double y = w * sy + ay / size * std::sin(6.283 * u + py);
      moved.push_back({cx + size * (x * cosT - y * sinT) + 0.004 * v * size * random->Normal(1.0),
                       cy + size * (x * sinT + y * cosT) + 0.004 * v * size * random->Normal(1.0)});
    }
    out.push_back(std::move(moved));
  }
  return out;
}

}  // namespace pen_ink

#endif  // HWR_TOOLS_PEN_INK_H
