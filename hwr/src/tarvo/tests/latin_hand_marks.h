// A second hand for the marks of accented Latin and Vietnamese letters,
// kept apart from the model tool's mark drawings: every mark is a pen start
// against the base letter's box and a list of pen turns (a heading in
// degrees, clockwise from the right on a y-down screen, and a length in
// base-letter heights). A mark sits over (or under) what is already written,
// so a tone mark written after a circumflex stands over it. Variation of
// size, turn, place and pen speed comes from a seeded generator.
#ifndef HWR_SRC_TARVO_TESTS_LATIN_HAND_MARKS_H
#define HWR_SRC_TARVO_TESTS_LATIN_HAND_MARKS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace latin_hand_marks {

struct P {
  double x, y;
};
using Line = std::vector<P>;
using Ink = std::vector<Line>;

enum Mark { kAcute, kGrave, kHat, kTwoDots, kWave, kHookBelow, kDotUnder, kHookOver, kCup, kHornMark };

struct Letter {
  uint16_t code;
  char base;
  std::vector<Mark> marks;
};

namespace detail {

struct Turn {
  double heading, length;
};

struct Box {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
};

inline Box BoxOf(const Ink& ink) {
  Box b;
  for (const Line& l : ink) {
    for (const P& p : l) {
      b.left = std::min(b.left, p.x);
      b.right = std::max(b.right, p.x);
      b.top = std::min(b.top, p.y);
      b.bottom = std::max(b.bottom, p.y);
    }
  }
  return b;
}

// The pen turns of a mark, its width (to centre it) and its height, in
// base-letter heights.
inline std::vector<Turn> TurnsOf(Mark m) {
  switch (m) {
    case kAcute: return {{118, 0.26}};
    case kGrave: return {{62, 0.26}};
    case kHat: return {{-52, 0.2}, {52, 0.2}};
    case kWave: return {{-50, 0.07}, {0, 0.06}, {45, 0.1}, {0, 0.06}, {-50, 0.07}};
    case kHookBelow: return {{90, 0.07}, {10, 0.05}, {120, 0.08}, {185, 0.07}};
    case kHookOver: return {{-70, 0.05}, {10, 0.06}, {110, 0.06}, {95, 0.05}};
    case kCup: return {{75, 0.09}, {0, 0.08}, {-75, 0.09}};
    case kHornMark: return {{-40, 0.12}, {-110, 0.05}};
    case kTwoDots:
    case kDotUnder: return {};
  }
  return {};
}

}  // namespace detail

// Adds `mark` to the ink of a base letter `height` units tall, with
// variation `spread` (1: the hand's usual range).
inline void AddMark(Mark mark, double height, double spread, std::mt19937* random, Ink* ink) {
  auto uniform = [random](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(*random); };
  const detail::Box b = detail::BoxOf(*ink);
  const double v = spread;
  const double h = height * std::exp(uniform(-0.25, 0.25) * v);
  const double centre = (b.left + b.right) / 2 + uniform(-0.08, 0.08) * v * height;
  const double gap = (0.14 + uniform(-0.06, 0.06) * v) * height;
  const double swing = uniform(-12, 12) * v;
  auto tap = [&](double x, double y) {
    const double a = uniform(0, 6.283);
    Line l;
    for (int i = 0; i < 3; ++i) l.push_back({x + std::cos(a) * 0.012 * h * i, y + std::sin(a) * 0.012 * h * i});
    ink->push_back(l);
  };
  if (mark == kTwoDots) {
    const double apart = (0.3 + uniform(-0.06, 0.06) * v) * height;
    const double y = b.top - gap;
    tap(centre - apart / 2, y);
    tap(centre + apart / 2, y + uniform(-0.03, 0.03) * v * height);
    return;
  }
  if (mark == kDotUnder) {
    tap(centre, b.bottom + gap);
    return;
  }
  // The turns from (0, 0), then the line moved to its place.
  Line line{{0, 0}};
  const double perUnit = uniform(40, 90) / height;  // points per ink unit
  for (const detail::Turn& t : detail::TurnsOf(mark)) {
    const double a = (t.heading + swing) * 3.14159265358979 / 180;
    const double length = t.length * h;
    const int steps = std::max(2, static_cast<int>(length * perUnit));
    const P from = line.back();
    for (int i = 1; i <= steps; ++i) {
      line.push_back({from.x + std::cos(a) * length * i / steps, from.y + std::sin(a) * length * i / steps});
    }
  }
  const detail::Box m = detail::BoxOf({line});
  double dx = centre - (m.left + m.right) / 2;
  double dy = b.top - gap - m.bottom;
  if (mark == kHookBelow) dy = b.bottom + 0.02 * height - m.top;
  if (mark == kHornMark) {
    // Joined to the upper right of the letter.
    dx = b.right - 0.02 * height - m.left;
    dy = b.top + 0.22 * height - m.bottom;
  }
  for (P& p : line) {
    p.x += dx + uniform(-0.008, 0.008) * v * height;
    p.y += dy + uniform(-0.008, 0.008) * v * height;
  }
  ink->push_back(std::move(line));
}

}  // namespace latin_hand_marks

#endif  // HWR_SRC_TARVO_TESTS_LATIN_HAND_MARKS_H
