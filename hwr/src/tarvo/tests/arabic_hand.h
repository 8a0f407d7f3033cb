// A second hand for Arabic letters, kept apart from the model tool's letter
// drawings: every stroke is a pen start and a list of moves, each move a
// step (dx, dy) bent into a circular arc by a signed bow (the arc's height
// over the step's length, positive to the left of the pen's way as seen on
// a screen whose y grows downward). Units are letter heights, y downward,
// the base line at 0, letters written right to left. Dots and small marks
// are placed against the finished body's box, not in letter units.
// Variation is per move (step and bow), per letter (shear, width, tilt,
// size) and per point (uneven pen speed, tremor), from a seeded generator.
#ifndef HWR_SRC_TARVO_TESTS_ARABIC_HAND_H
#define HWR_SRC_TARVO_TESTS_ARABIC_HAND_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace arabic_hand {

struct P {
  double x, y;
};
using Line = std::vector<P>;
using Ink = std::vector<Line>;

struct Move {
  double dx, dy, bow;
};
struct Path {
  P start;
  std::vector<Move> moves;
};

// Where a mark sits against the body's box: `across` from the box's right
// (0) to its left (1); `above` true puts it `gap` letter heights over the
// box's top, false under its bottom.
enum MarkKind { kDot, kHamzaMark, kBar };
struct Mark {
  MarkKind kind;
  double across;
  bool above;
  double gap;
};

struct Shape {
  std::vector<Path> body;
  std::vector<Mark> marks;
};

enum Form { kAlone, kStart, kMiddle, kEnd };
inline const char* FormName(Form f) {
  static const char* const kNames[] = {"isolated", "initial", "medial", "final"};
  return kNames[f];
}

// A letter: its code, its shape alone and at the start of a word (the
// middle and end forms are those behind a join from the right), and
// whether it joins the letter after it.
struct Letter {
  uint16_t code;
  const char* name;
  Shape alone;
  Shape start;
  bool joins;
};

inline std::vector<Form> FormsOf(const Letter& l) {
  if (!l.joins) return {kAlone, kEnd};
  return {kAlone, kStart, kMiddle, kEnd};
}

namespace shapes {

inline Mark Above(double across, double gap = 0.22) { return {kDot, across, true, gap}; }
inline Mark Below(double across, double gap = 0.22) { return {kDot, across, false, gap}; }

// Bodies; the letters that differ by their dots share them.
const Path kBoat{{1.45, -0.38}, {{-0.12, 0.38, -0.25}, {-1.1, 0.02, -0.1}, {-0.2, -0.36, -0.25}}};
const Path kTooth{{0.32, -0.42}, {{0.0, 0.4, -0.05}, {-0.06, 0.02, -0.4}, {-0.3, 0.0, 0.0}}};
const Path kBowlN{{0.9, -0.32}, {{0.0, 0.3, 0.0}, {-0.88, 0.0, -0.6}, {0.02, -0.3, 0.0}}};
const Path kHahAlone{{0.2, -0.62}, {{0.55, -0.04, 0.0}, {-0.5, 0.42, 0.05}, {0.6, 0.82, 0.5}}};
const Path kHahStart{{0.2, -0.6}, {{0.5, 0.0, 0.0}, {-0.42, 0.56, 0.05}, {-0.32, 0.04, 0.0}}};
const Path kDal{{0.12, -0.68}, {{0.36, 0.56, -0.15}, {-0.5, 0.12, -0.08}}};
const Path kReh{{0.42, -0.32}, {{0.0, 0.34, 0.0}, {-0.44, 0.42, -0.3}}};
const Path kSeenAlone{{2.1, -0.3}, {{-0.28, 0.0, -0.9}, {-0.28, 0.0, -0.9}, {-1.3, 0.0, -0.5}}};
const Path kSeenStart{{1.0, -0.3}, {{-0.28, 0.0, -0.9}, {-0.28, 0.0, -0.9}, {-0.08, 0.3, 0.0}, {-0.32, 0.0, 0.0}}};
const Path kSadAlone{{1.2, 0.0}, {{0.85, 0.0, -0.45}, {-0.85, 0.0, 0.0}, {-1.1, -0.25, -0.55}}};
const Path kSadStart{{0.55, 0.0}, {{0.85, 0.0, -0.45}, {-0.85, 0.0, 0.0}, {-0.25, 0.0, -0.8}, {-0.3, 0.0, 0.0}}};
const Path kTahLoop{{0.1, 0.0}, {{0.75, 0.0, -0.5}, {-0.75, 0.0, 0.0}}};
const Path kTahLoopStart{{0.3, 0.0}, {{0.75, 0.0, -0.5}, {-1.05, 0.0, 0.0}}};
const Path kTahStem{{0.3, -1.3}, {{0.0, 1.26, 0.02}}};
const Path kTahStemStart{{0.45, -1.3}, {{0.0, 1.26, 0.02}}};
const Path kAinAlone{{0.7, -0.56}, {{0.04, 0.36, 0.85}, {-0.6, 0.28, 0.1}, {0.88, 0.62, 0.55}}};
const Path kAinStart{{0.7, -0.56}, {{0.04, 0.36, 0.85}, {-0.74, 0.2, 0.0}}};
const Path kFehAlone{{1.45, -0.04}, {{0.0, -0.38, -1.0}, {0.0, 0.38, -1.0}, {-1.3, 0.04, -0.1}, {-0.08, -0.28, -0.2}}};
const Path kFehStart{{0.5, -0.04}, {{0.0, -0.38, -1.0}, {0.0, 0.38, -1.0}, {-0.5, 0.04, 0.0}}};
const Path kQafAlone{{1.0, -0.04}, {{0.0, -0.38, -1.0}, {0.0, 0.38, -1.0}, {-0.95, 0.0, -0.7}, {0.0, -0.26, 0.0}}};
const Path kKafAlone{{1.1, -1.3}, {{0.0, 1.26, 0.0}, {-0.98, 0.02, -0.12}, {-0.06, -0.3, -0.2}}};
const Path kKafStart{{0.5, -1.2}, {{0.0, 1.2, 0.0}, {-0.5, 0.0, 0.0}}};
const Path kKafBar{{1.0, -1.35}, {{-0.45, 0.36, 0.0}}};
const Path kLamAlone{{0.85, -1.4}, {{0.0, 1.38, 0.02}, {-0.82, -0.15, -0.6}}};
const Path kLamStart{{0.3, -1.4}, {{0.0, 1.38, 0.02}, {-0.3, 0.02, 0.0}}};
const Path kMeemAlone{{0.4, 0.0}, {{0.45, 0.0, -0.9}, {-0.45, 0.0, -0.5}, {-0.04, 0.8, 0.0}}};
const Path kMeemStart{{0.35, 0.0}, {{0.45, 0.0, -0.9}, {-0.45, 0.0, -0.5}, {-0.35, 0.0, 0.0}}};
const Path kHehAlone{{0.4, -0.62}, {{0.0, 0.62, 1.0}, {0.0, -0.62, 1.0}}};
const Path kHehStart{{0.35, -0.7}, {{0.0, 0.7, 0.0}, {0.3, -0.26, -0.8}, {-0.3, 0.26, -0.8}, {-0.35, 0.0, 0.0}}};
const Path kWaw{{0.55, -0.08}, {{0.0, -0.36, -1.0}, {0.0, 0.36, -1.0}, {-0.55, 0.62, -0.3}}};
const Path kYehAlone{{0.78, -0.52}, {{-0.3, 0.14, 0.5}, {0.36, 0.3, 0.5}, {-0.82, 0.26, -0.5}, {-0.1, -0.3, -0.3}}};
const Path kAlef{{0.0, -1.4}, {{0.0, 1.4, 0.03}}};

}  // namespace shapes

// The letters, the teh marbuta and the alef maksura.
inline const std::vector<Letter>& Letters() {
  namespace s = shapes;
  using s::Above;
  using s::Below;
  static const std::vector<Letter> kLetters = {
      {0x0627, "alef", {{s::kAlef}, {}}, {}, false},
      {0x0628, "beh", {{s::kBoat}, {Below(0.5)}}, {{s::kTooth}, {Below(0.3)}}, true},
      {0x062A, "teh", {{s::kBoat}, {Above(0.38), Above(0.62)}}, {{s::kTooth}, {Above(0.15), Above(0.55)}}, true},
      {0x062B,
       "theh",
       {{s::kBoat}, {Above(0.38), Above(0.62), Above(0.5, 0.45)}},
       {{s::kTooth}, {Above(0.15), Above(0.55), Above(0.35, 0.45)}},
       true},
      {0x062C, "jeem", {{s::kHahAlone}, {{kDot, 0.5, false, -0.55}}}, {{s::kHahStart}, {{kDot, 0.45, false, -0.3}}}, true},
      {0x062D, "hah", {{s::kHahAlone}, {}}, {{s::kHahStart}, {}}, true},
      {0x062E, "khah", {{s::kHahAlone}, {Above(0.55)}}, {{s::kHahStart}, {Above(0.55)}}, true},
      {0x062F, "dal", {{s::kDal}, {}}, {}, false},
      {0x0630, "thal", {{s::kDal}, {Above(0.6)}}, {}, false},
      {0x0631, "reh", {{s::kReh}, {}}, {}, false},
      {0x0632, "zain", {{s::kReh}, {Above(0.3)}}, {}, false},
      {0x0633, "seen", {{s::kSeenAlone}, {}}, {{s::kSeenStart}, {}}, true},
      {0x0634,
       "sheen",
       {{s::kSeenAlone}, {Above(0.12), Above(0.32), Above(0.22, 0.45)}},
       {{s::kSeenStart}, {Above(0.15), Above(0.45), Above(0.3, 0.45)}},
       true},
      {0x0635, "sad", {{s::kSadAlone}, {}}, {{s::kSadStart}, {}}, true},
      {0x0636, "dad", {{s::kSadAlone}, {Above(0.25)}}, {{s::kSadStart}, {Above(0.3)}}, true},
      {0x0637, "tah", {{s::kTahLoop, s::kTahStem}, {}}, {{s::kTahLoopStart, s::kTahStemStart}, {}}, true},
      {0x0638,
       "zah",
       {{s::kTahLoop, s::kTahStem}, {{kDot, 0.3, true, -0.75}}},
       {{s::kTahLoopStart, s::kTahStemStart}, {{kDot, 0.35, true, -0.75}}},
       true},
      {0x0639, "ain", {{s::kAinAlone}, {}}, {{s::kAinStart}, {}}, true},
      {0x063A, "ghain", {{s::kAinAlone}, {Above(0.35)}}, {{s::kAinStart}, {Above(0.2)}}, true},
      {0x0641, "feh", {{s::kFehAlone}, {Above(0.05)}}, {{s::kFehStart}, {Above(0.05)}}, true},
      {0x0642, "qaf", {{s::kQafAlone}, {Above(0.05), Above(0.3)}}, {{s::kFehStart}, {Above(0.0), Above(0.3)}}, true},
      {0x0643, "kaf", {{s::kKafAlone}, {{kHamzaMark, 0.45, false, -0.75}}}, {{s::kKafStart, s::kKafBar}, {}}, true},
      {0x0644, "lam", {{s::kLamAlone}, {}}, {{s::kLamStart}, {}}, true},
      {0x0645, "meem", {{s::kMeemAlone}, {}}, {{s::kMeemStart}, {}}, true},
      {0x0646, "noon", {{s::kBowlN}, {Above(0.5, -0.05)}}, {{s::kTooth}, {Above(0.35)}}, true},
      {0x0647, "heh", {{s::kHehAlone}, {}}, {{s::kHehStart}, {}}, true},
      {0x0648, "waw", {{s::kWaw}, {}}, {}, false},
      {0x064A, "yeh", {{s::kYehAlone}, {Below(0.38, 0.15), Below(0.62, 0.15)}}, {{s::kTooth}, {Below(0.15), Below(0.55)}}, true},
      {0x0629, "teh marbuta", {{s::kHehAlone}, {Above(0.3), Above(0.7)}}, {}, false},
      {0x0649, "alef maksura", {{s::kYehAlone}, {}}, {}, false},
  };
  return kLetters;
}

namespace detail {

struct Box {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  void Add(const P& p) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
};

// The points of one move from `from`: a circular arc (a straight step when
// the bow is near zero) at about `density` points a letter height.
inline void Walk(P from, const Move& m, double density, Line* out) {
  const double length = std::hypot(m.dx, m.dy);
  const int steps = std::max(2, static_cast<int>(std::ceil(length * density * (1 + std::fabs(m.bow)))));
  // Left of the pen's way on a y-down screen: (dy, -dx) / length.
  const double nx = length > 0 ? m.dy / length : 0, ny = length > 0 ? -m.dx / length : 0;
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    // A parabola through both ends whose height at the middle is bow x
    // length: close to a circular arc for the bows used here.
    const double lift = 4 * t * (1 - t) * m.bow * length;
    out->push_back({from.x + m.dx * t + nx * lift, from.y + m.dy * t + ny * lift});
  }
}

}  // namespace detail

// The shape of a letter in a form: the middle and end forms add a join from
// the right that runs along the base line into the body's first point.
inline Shape ShapeOf(const Letter& l, Form form) {
  Shape s = (l.joins && (form == kStart || form == kMiddle)) ? l.start : l.alone;
  if ((form == kMiddle || form == kEnd) && !s.body.empty()) {
    Path& first = s.body[0];
    double right = first.start.x;
    P at = first.start;
    for (const Move& m : first.moves) {
      at = {at.x + m.dx, at.y + m.dy};
      right = std::max(right, at.x);
    }
    const P join{right + 0.4, 0.0};
    first.moves.insert(first.moves.begin(),
                       Move{first.start.x - join.x, first.start.y - join.y, first.start.y < -0.2 ? 0.15 : 0.0});
    first.start = join;
  }
  return s;
}

// Writes a letter in a form with variation `spread` (1: the hand's usual
// range) and a seeded generator; the ink's top left lands near (200, 200)
// and a letter height is about 100 units.
inline Ink Write(const Letter& l, Form form, double spread, std::mt19937* random) {
  auto uniform = [random](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(*random); };
  auto normal = [random](double sigma) { return std::normal_distribution<double>(0.0, sigma)(*random); };
  const Shape s = ShapeOf(l, form);
  const double v = spread;
  const double shear = uniform(-0.15, 0.2) * v;
  const double width = std::exp(uniform(-0.2, 0.2) * v);
  const double tilt = uniform(-0.07, 0.07) * v;
  const double height = 100 * std::exp(uniform(-0.35, 0.35) * v);
  const double density = uniform(14, 30);
  auto place = [&](P p) {
    const double x = (p.x - shear * p.y) * width;
    return P{x * std::cos(tilt) - p.y * std::sin(tilt), x * std::sin(tilt) + p.y * std::cos(tilt)};
  };
  Ink ink;
  detail::Box body;
  for (const Path& path : s.body) {
    Line line{path.start};
    P at = path.start;
    for (const Move& m : path.moves) {
      const Move varied{m.dx + normal(0.035 * v), m.dy + normal(0.035 * v), m.bow * (1 + uniform(-0.3, 0.3) * v)};
      detail::Walk(at, varied, density, &line);
      at = line.back();
    }
    for (P& p : line) {
      p = place(p);
      body.Add(p);
    }
    ink.push_back(std::move(line));
  }
  for (const Mark& m : s.marks) {
    const double x = body.right - (m.across + normal(0.04 * v)) * (body.right - body.left);
    const double y = m.above ? body.top - m.gap - normal(0.03 * v) : body.bottom + m.gap + normal(0.03 * v);
    const double size = 0.07 * (1 + uniform(-0.3, 0.3) * v);
    Line mark;
    switch (m.kind) {
      case kDot: {
        // A short press: a few points along a tiny stroke in any direction.
        const double a = uniform(0, 6.283);
        for (int i = 0; i < 4; ++i) mark.push_back({x + std::cos(a) * size * i / 3, y + std::sin(a) * size * i / 3});
        break;
      }
      case kHamzaMark: {
        // A small open loop written right to left, then a tail to the left.
        const double r = size * 1.6;
        for (int i = 0; i <= 8; ++i) {
          const double a = -0.5 + 4.2 * i / 8;
          mark.push_back({x + r * std::cos(a), y - r * std::sin(a)});
        }
        mark.push_back({x - 2 * r, y + r});
        break;
      }
      case kBar:
        mark = {{x + size * 2, y}, {x, y}, {x - size * 2, y}};
        break;
    }
    ink.push_back(std::move(mark));
  }
  // To ink units: size, uneven pen speed (some points dropped) and tremor.
  detail::Box all;
  for (const Line& line : ink)
    for (const P& p : line) all.Add(p);
  Ink out;
  for (const Line& line : ink) {
    Line written;
    for (size_t i = 0; i < line.size(); ++i) {
      const bool end = i == 0 || i + 1 == line.size();
      if (!end && line.size() > 6 && uniform(0, 1) < 0.15) continue;
      written.push_back({200 + (line[i].x - all.left) * height + normal(0.8 * v),
                         200 + (line[i].y - all.top) * height + normal(0.8 * v)});
    }
    out.push_back(std::move(written));
  }
  return out;
}

}  // namespace arabic_hand

#endif  // HWR_SRC_TARVO_TESTS_ARABIC_HAND_H
