// Ink of the Vietnamese horned vowels (u and o with a horn, alone or under a
// tone mark), written for measuring only: the u and the o come from two
// plain type faces whose centre lines are given here, the horn and the tones
// are drawn the way writers draw them, and every sample draws its slant,
// size, proportions, pen wobble and point jitter from its own seed. The
// tone is written after the horn or before it. It shares nothing with the
// drawings the accent models are built from and knows nothing of the
// recognizer.
#ifndef HWR_SRC_TARVO_TESTS_VIET_PEN_HAND_H
#define HWR_SRC_TARVO_TESTS_VIET_PEN_HAND_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace viet_pen_hand {

struct P {
  double x;
  double y;
};
using Line = std::vector<P>;
using Ink = std::vector<Line>;

// The two faces: a grotesque whose u is a hook and a separate right stem,
// and a round hand face whose u is one stroke ending in a small tail.
enum class Face { kGrotesque, kRoundHand };

enum class Tone { kNone, kAcute, kGrave, kHook, kTilde, kDotBelow };

// The horn a writer puts on: a straight tick, a tick bent back at its end,
// or a small open curl.
enum class Horn { kNone, kTick, kBentTick, kCurl };

inline constexpr double kPi = 3.14159265358979323846;

// Points of an elliptic arc from angle a0 to a1 (radians, y downward).
inline Line Arc(double cx, double cy, double rx, double ry, double a0, double a1, int steps) {
  Line out;
  for (int i = 0; i <= steps; ++i) {
    const double a = a0 + (a1 - a0) * i / steps;
    out.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return out;
}

inline void Append(Line* line, const Line& more) {
  for (const P& p : more) {
    if (!line->empty() && std::hypot(line->back().x - p.x, line->back().y - p.y) < 1e-9) continue;
    line->push_back(p);
  }
}

// The letter body in an em whose x-height runs from y 0 (top) to y 1
// (base line); x from 0 at the left side bearing.
inline Ink Body(char letter, Face face) {
  Ink ink;
  if (letter == 'u') {
    if (face == Face::kGrotesque) {
      Line hook{{0.0, 0.0}, {0.0, 0.62}};
      Append(&hook, Arc(0.36, 0.62, 0.36, 0.38, kPi, kPi / 2 - 0.2, 10));
      Append(&hook, Line{{0.72, 0.55}, {0.72, 0.0}});
      ink.push_back(hook);
      ink.push_back(Line{{0.72, 0.0}, {0.72, 0.5}, {0.72, 1.0}});
    } else {
      Line one{{-0.08, 0.06}, {0.02, 0.0}, {0.04, 0.6}};
      Append(&one, Arc(0.36, 0.6, 0.32, 0.4, kPi, kPi * 0.5, 8));
      Append(&one, Arc(0.36, 0.6, 0.34, 0.4, kPi * 0.5, kPi * 0.1, 5));
      Append(&one, Line{{0.7, 0.0}, {0.72, 0.9}, {0.78, 1.0}, {0.86, 0.94}});
      ink.push_back(one);
    }
  } else {
    if (face == Face::kGrotesque) {
      // Started at the top, drawn anticlockwise, closed with a small overlap.
      ink.push_back(Arc(0.42, 0.5, 0.42, 0.5, -kPi / 2, -kPi / 2 - 2 * kPi - 0.2, 28));
    } else {
      // Started near one o'clock, anticlockwise, a rounder and wider bowl.
      ink.push_back(Arc(0.46, 0.5, 0.46, 0.48, -kPi / 3, -kPi / 3 - 2 * kPi - 0.35, 28));
    }
  }
  return ink;
}

// Right edge and top of the letter where a horn starts (em units).
inline P HornRoot(char letter, Face face) {
  if (letter == 'u') return face == Face::kGrotesque ? P{0.72, 0.02} : P{0.71, 0.02};
  return face == Face::kGrotesque ? P{0.78, 0.2} : P{0.84, 0.2};
}

// A horn starting at `root` (em units), `size` its reach.
inline Line HornLine(Horn horn, P root, double size, double apart) {
  const double x = root.x + apart;
  const double y = root.y + 0.05;
  switch (horn) {
    case Horn::kTick:
      return Line{{x, y}, {x + 0.5 * size, y - 0.35 * size}, {x + 0.75 * size, y - 0.7 * size}};
    case Horn::kBentTick:
      return Line{{x, y},
                  {x + 0.4 * size, y - 0.3 * size},
                  {x + 0.65 * size, y - 0.75 * size},
                  {x + 0.45 * size, y - 0.85 * size}};
    case Horn::kCurl: {
      Line l{{x, y}};
      Append(&l, Arc(x + 0.35 * size, y - 0.45 * size, 0.35 * size, 0.45 * size, kPi * 0.7,
                     -kPi * 0.35, 8));
      return l;
    }
    case Horn::kNone:
      break;
  }
  return {};
}

// A tone mark in a box centred at (cx, cy) of half width hw and half height
// hh (em units).
inline Ink ToneLines(Tone tone, double cx, double cy, double hw, double hh, bool upstroke) {
  switch (tone) {
    case Tone::kAcute: {
      Line l{{cx + 0.6 * hw, cy - hh}, {cx - 0.6 * hw, cy + hh}};
      if (upstroke) std::reverse(l.begin(), l.end());
      return {l};
    }
    case Tone::kGrave:
      return {Line{{cx - 0.6 * hw, cy - hh}, {cx + 0.6 * hw, cy + hh}}};
    case Tone::kHook: {
      // A question mark without its dot: over to the right and down.
      Line l = Arc(cx, cy - 0.35 * hh, 0.8 * hw, 0.6 * hh, kPi * 1.05, kPi * 2.45, 10);
      l.push_back({cx - 0.05 * hw, cy + hh});
      return {l};
    }
    case Tone::kTilde: {
      Line l;
      for (int i = 0; i <= 12; ++i) {
        const double t = i / 12.0;
        l.push_back({cx - hw + 2 * hw * t, cy - 0.7 * hh * std::sin(2 * kPi * t)});
      }
      return {l};
    }
    case Tone::kDotBelow:
      return {Line{{cx, cy}, {cx + 0.2 * hw, cy + 0.2 * hh}}};
    case Tone::kNone:
      break;
  }
  return {};
}

// One written sample of `letter` ('u' or 'o') with the horn and tone given.
// `toneFirst` writes the tone before the horn. Coordinates are ink units,
// the letter's top left near (200, 200).
// The marks written on `body` (em units, x-height 0..1), `root` where its
// horn starts and `width` its width; as Write.
inline Ink WriteOn(const Ink& body, P root, double width, Horn horn, Tone tone, bool toneFirst,
                   std::mt19937* random) {
  std::uniform_real_distribution<double> u01(0, 1);
  auto in = [&](double lo, double hi) { return lo + (hi - lo) * u01(*random); };
  std::normal_distribution<double> normal(0, 1);

  const double hornSize = in(0.22, 0.36);
  const double apart = u01(*random) < 0.5 ? 0.0 : in(0.02, 0.08);
  Line hornLine = HornLine(horn, root, hornSize, apart);
  Ink toneInk;
  if (tone == Tone::kDotBelow) {
    toneInk = ToneLines(tone, width * in(0.4, 0.55), 1.0 + in(0.18, 0.3), 0.05, 0.05, false);
  } else if (tone != Tone::kNone) {
    const double hh = tone == Tone::kTilde ? in(0.08, 0.13) : in(0.12, 0.2);
    const double hw = tone == Tone::kTilde ? in(0.18, 0.26) : in(0.1, 0.16);
    // Over the vowel, a little left of the horn, clear of the letter's top.
    const double cx = width * in(0.35, 0.6);
    const double cy = -in(0.16, 0.3) - hh;
    toneInk = ToneLines(tone, cx, cy, hw, hh, u01(*random) < 0.3);
  }
  Ink ink = body;
  if (toneFirst) {
    for (const Line& l : toneInk) ink.push_back(l);
    if (!hornLine.empty()) ink.push_back(hornLine);
  } else {
    if (!hornLine.empty()) ink.push_back(hornLine);
    for (const Line& l : toneInk) ink.push_back(l);
  }

  // The writer: slant, size, proportions, a slow wobble and point jitter.
  const double slant = in(-0.1, 0.3);
  const double height = in(60, 150);
  const double aspect = in(0.85, 1.2);
  const double turn = in(-0.06, 0.06);
  const double wobble = in(0.0, 0.02);
  const double phase = in(0, 2 * kPi);
  const double spacing = height * in(0.03, 0.06);
  Ink out;
  for (const Line& line : ink) {
    // Resample each line at about even pen speed.
    Line dense;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      const double len = std::hypot(line[i + 1].x - line[i].x, line[i + 1].y - line[i].y) * height;
      const int steps = std::max(1, static_cast<int>(len / spacing));
      for (int k = 0; k < steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        dense.push_back({line[i].x + (line[i + 1].x - line[i].x) * t,
                         line[i].y + (line[i + 1].y - line[i].y) * t});
      }
    }
    dense.push_back(line.back());
    Line written;
    for (const P& p : dense) {
      double x = p.x * aspect + slant * (1.0 - p.y);
      double y = p.y;
      const double rx = x * std::cos(turn) - y * std::sin(turn);
      const double ry = x * std::sin(turn) + y * std::cos(turn);
      x = rx + wobble * std::sin(3 * ry + phase);
      y = ry + wobble * std::cos(3 * rx + phase);
      written.push_back(
          {200 + height * x + 0.6 * normal(*random), 200 + height * y + 0.6 * normal(*random)});
    }
    out.push_back(written);
  }
  return out;
}

inline Ink Write(char letter, Face face, Horn horn, Tone tone, bool toneFirst,
                 std::mt19937* random) {
  return WriteOn(Body(letter, face), HornRoot(letter, face), letter == 'u' ? 0.72 : 0.86, horn,
                 tone, toneFirst, random);
}

// A letter written by someone else (any ink units, y downward) moved into
// em units: its top at 0, its bottom at 1, its left side at 0. `width` gets
// its width there.
inline Ink ToEm(const Ink& ink, double* width) {
  double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
  for (const Line& l : ink) {
    for (const P& p : l) {
      left = std::min(left, p.x);
      top = std::min(top, p.y);
      right = std::max(right, p.x);
      bottom = std::max(bottom, p.y);
    }
  }
  const double h = std::max(bottom - top, 1.0);
  Ink out;
  for (const Line& l : ink) {
    out.emplace_back();
    for (const P& p : l) out.back().push_back({(p.x - left) / h, (p.y - top) / h});
  }
  *width = (right - left) / h;
  return out;
}

}  // namespace viet_pen_hand

#endif  // HWR_SRC_TARVO_TESTS_VIET_PEN_HAND_H
