// Hangul ink drawn from stroke paths of the jamo: each jamo is a list of pen
// strokes (polylines in a 0..100 box, in the usual stroke order), a syllable
// places its initial consonant, vowel and final consonant in the boxes of its
// vowel's layout, and a seeded generator slants, scales, shifts and jitters
// the strokes before they are sampled every few units like pen input.
// Used by the Korean template model tool and by the tests (with other seeds).
#ifndef HWR_TOOLS_HANGUL_INK_H
#define HWR_TOOLS_HANGUL_INK_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace hangul_ink {

using Pt = std::pair<int, int>;
using Stroke = std::vector<Pt>;
using Strokes = std::vector<Stroke>;

// A small generator of its own so that every platform draws the same ink.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return static_cast<uint32_t>(s_ >> 16);
  }
  // Uniform in [lo, hi].
  int Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

 private:
  uint64_t s_;
};

inline Strokes Circle(int cx, int cy, int r) {
  Stroke s;
  // From the top, anticlockwise on the page (leftwards first), closed.
  for (int k = 0; k <= 16; ++k) {
    const double a = M_PI / 2 + 2 * M_PI * k / 16;
    s.emplace_back(cx + static_cast<int>(std::lround(r * std::cos(a))), cy - static_cast<int>(std::lround(r * std::sin(a))));
  }
  return {s};
}

// Strokes of box a followed by strokes of box b, side by side.
inline Strokes Pair(const Strokes& a, const Strokes& b) {
  Strokes out;
  for (const Stroke& s : a) {
    Stroke t;
    for (const Pt& p : s) t.emplace_back(p.first * 46 / 100, p.second);
    out.push_back(t);
  }
  for (const Stroke& s : b) {
    Stroke t;
    for (const Pt& p : s) t.emplace_back(54 + p.first * 46 / 100, p.second);
    out.push_back(t);
  }
  return out;
}

// A consonant by its compatibility-jamo offset (U+3130 + index).
inline Strokes Consonant(int index) {
  switch (index) {
    case 1: return {{{10, 15}, {85, 15}, {80, 95}}};
    case 2: return Pair(Consonant(1), Consonant(1));
    case 3: return Pair(Consonant(1), Consonant(21));
    case 4: return {{{15, 5}, {15, 85}, {95, 85}}};
    case 5: return Pair(Consonant(4), Consonant(24));
    case 6: return Pair(Consonant(4), Consonant(30));
    case 7: return {{{15, 10}, {85, 10}}, {{15, 10}, {15, 88}, {92, 88}}};
    case 8: return Pair(Consonant(7), Consonant(7));
    case 9: return {{{12, 8}, {85, 8}, {85, 45}}, {{15, 45}, {85, 45}}, {{15, 45}, {15, 90}, {92, 90}}};
    case 10: return Pair(Consonant(9), Consonant(1));
    case 11: return Pair(Consonant(9), Consonant(17));
    case 12: return Pair(Consonant(9), Consonant(18));
    case 13: return Pair(Consonant(9), Consonant(21));
    case 14: return Pair(Consonant(9), Consonant(28));
    case 15: return Pair(Consonant(9), Consonant(29));
    case 16: return Pair(Consonant(9), Consonant(30));
    case 17: return {{{15, 12}, {15, 88}}, {{15, 12}, {85, 12}, {85, 88}}, {{15, 88}, {85, 88}}};
    case 18: return {{{18, 5}, {18, 90}}, {{82, 5}, {82, 90}}, {{18, 45}, {82, 45}}, {{18, 90}, {82, 90}}};
    case 19: return Pair(Consonant(18), Consonant(18));
    case 20: return Pair(Consonant(18), Consonant(21));
    case 21: return {{{50, 5}, {10, 92}}, {{45, 45}, {92, 92}}};
    case 22: return Pair(Consonant(21), Consonant(21));
    case 23: return Circle(50, 50, 42);
    case 24: return {{{12, 10}, {85, 10}, {12, 92}}, {{50, 48}, {92, 92}}};
    case 25: return Pair(Consonant(24), Consonant(24));
    case 26: return {{{50, 0}, {50, 18}}, {{12, 25}, {85, 25}, {12, 95}}, {{50, 58}, {92, 95}}};
    case 27: return {{{10, 12}, {85, 12}, {80, 95}}, {{12, 50}, {82, 50}}};
    case 28: return {{{15, 8}, {85, 8}}, {{15, 48}, {80, 48}}, {{15, 8}, {15, 90}, {92, 90}}};
    case 29: return {{{8, 10}, {92, 10}}, {{32, 10}, {30, 88}}, {{68, 10}, {70, 88}}, {{5, 90}, {95, 90}}};
    case 30: {
      Strokes s = {{{50, 0}, {50, 15}}, {{10, 27}, {90, 27}}};
      for (const Stroke& c : Circle(50, 66, 28)) s.push_back(c);
      return s;
    }
    default: return {};
  }
}

// A simple vowel by its index (the vowel bits of the engine's code / 32).
inline Strokes SimpleVowel(int index) {
  switch (index) {
    case 2: return {{{40, 0}, {40, 100}}, {{40, 50}, {85, 50}}};
    case 3: return {{{30, 0}, {30, 100}}, {{30, 50}, {60, 50}}, {{72, 0}, {72, 100}}};
    case 4: return {{{40, 0}, {40, 100}}, {{40, 35}, {85, 35}}, {{40, 65}, {85, 65}}};
    case 5: return {{{30, 0}, {30, 100}}, {{30, 35}, {60, 35}}, {{30, 65}, {60, 65}}, {{72, 0}, {72, 100}}};
    case 6: return {{{15, 50}, {60, 50}}, {{60, 0}, {60, 100}}};
    case 7: return {{{5, 50}, {40, 50}}, {{40, 0}, {40, 100}}, {{80, 0}, {80, 100}}};
    case 10: return {{{15, 35}, {60, 35}}, {{15, 65}, {60, 65}}, {{60, 0}, {60, 100}}};
    case 11: return {{{5, 35}, {40, 35}}, {{5, 65}, {40, 65}}, {{45, 0}, {45, 100}}, {{80, 0}, {80, 100}}};
    case 12: return {{{50, 10}, {50, 55}}, {{0, 60}, {100, 60}}};
    case 18: return {{{35, 10}, {35, 55}}, {{65, 10}, {65, 55}}, {{0, 60}, {100, 60}}};
    case 19: return {{{0, 35}, {100, 35}}, {{50, 35}, {50, 95}}};
    case 23: return {{{0, 35}, {100, 35}}, {{35, 35}, {33, 95}}, {{65, 35}, {67, 95}}};
    case 26: return {{{0, 50}, {100, 50}}};
    case 28: return {{{50, 0}, {50, 100}}};
    default: return {};
  }
}

// The horizontal and vertical parts of a compound vowel; {0, 0} otherwise.
inline std::pair<int, int> CompoundParts(int index) {
  switch (index) {
    case 13: return {12, 2};
    case 14: return {12, 3};
    case 15: return {12, 28};
    case 20: return {19, 6};
    case 21: return {19, 7};
    case 22: return {19, 28};
    case 27: return {26, 28};
    default: return {0, 0};
  }
}

// 0 vertical vowel, 1 horizontal vowel, 2 compound.
inline int Layout(int vowel) {
  if (CompoundParts(vowel).first != 0) return 2;
  if (vowel == 12 || vowel == 18 || vowel == 19 || vowel == 23 || vowel == 26) return 1;
  return 0;
}

struct Box {
  int x0, y0, x1, y1;
};

// Where the components of a syllable go in its 0..100 box.
struct Placement {
  Box initial;
  Box vowel;   // the whole vowel, or the horizontal part of a compound
  Box vowel2;  // the vertical part of a compound
  Box final;
};

inline Placement Place(int layout, bool final) {
  switch (layout) {
    case 0:
      return final ? Placement{{5, 5, 50, 50}, {52, 0, 95, 58}, {}, {15, 64, 85, 98}}
                   : Placement{{5, 15, 50, 85}, {52, 2, 95, 98}, {}, {}};
    case 1:
      return final ? Placement{{22, 0, 78, 30}, {5, 28, 95, 60}, {}, {15, 65, 85, 98}}
                   : Placement{{22, 2, 78, 45}, {5, 40, 95, 98}, {}, {}};
    default:
      return final ? Placement{{5, 0, 55, 28}, {0, 25, 75, 60}, {60, 0, 98, 62}, {15, 66, 85, 98}}
                   : Placement{{5, 2, 55, 42}, {0, 38, 75, 98}, {60, 0, 98, 100}, {}};
  }
}

// One syllable's strokes and which of them belong to which component.
struct Syllable {
  Strokes strokes;
  int vowelFirst = 0;  // first stroke of the vowel
  int vowelEnd = 0;    // first stroke after the vowel
  int vowelSplit = 0;  // strokes of a compound vowel's first part (0: simple)
};

// Distortions of one drawing, drawn from the generator.
struct Distortion {
  int slant;   // x shift per 100 units of height, in units
  int jitter;  // largest corner displacement
};

inline void AddPlaced(const Strokes& jamo, const Box& b, Rng& rng, int jitter, Strokes* out) {
  const int w = b.x1 - b.x0;
  const int h = b.y1 - b.y0;
  // The component as a whole: a little larger or smaller, a little moved.
  const int sx = 100 + rng.Int(-8, 8);
  const int sy = 100 + rng.Int(-8, 8);
  const int dx = rng.Int(-3, 3);
  const int dy = rng.Int(-3, 3);
  for (const Stroke& s : jamo) {
    Stroke t;
    const int ox = rng.Int(-2, 2);
    const int oy = rng.Int(-2, 2);
    for (const Pt& p : s) {
      const int x = b.x0 + dx + ox + p.first * w * sx / 10000 + rng.Int(-jitter, jitter);
      const int y = b.y0 + dy + oy + p.second * h * sy / 10000 + rng.Int(-jitter, jitter);
      t.emplace_back(x, y);
    }
    out->push_back(t);
  }
}

// Samples a polyline every `step` units (both ends kept).
inline Stroke Sample(const Stroke& corners, int step) {
  Stroke out;
  if (corners.empty()) return out;
  out.push_back(corners[0]);
  for (size_t i = 1; i < corners.size(); ++i) {
    const Pt a = corners[i - 1];
    const Pt b = corners[i];
    const double len = std::hypot(b.first - a.first, b.second - a.second);
    const int n = std::max(1, static_cast<int>(len / step));
    for (int k = 1; k <= n; ++k) {
      out.emplace_back(a.first + static_cast<int>(std::lround((b.first - a.first) * k / static_cast<double>(n))),
                       a.second + static_cast<int>(std::lround((b.second - a.second) * k / static_cast<double>(n))));
    }
  }
  return out;
}

// Draws the syllable of initial consonant i, vowel v and final f (0: none)
// at (x, y), `size` units high, distorted by the generator.
inline Syllable Draw(int i, int v, int f, Rng& rng, int x = 0, int y = 0, int size = 200) {
  Syllable s;
  const int layout = Layout(v);
  const Placement pl = Place(layout, f != 0);
  const int jitter = 2 + rng.Int(0, 2);
  Strokes raw;
  AddPlaced(Consonant(i), pl.initial, rng, jitter, &raw);
  s.vowelFirst = static_cast<int>(raw.size());
  if (layout == 2) {
    const auto [a, b] = CompoundParts(v);
    AddPlaced(SimpleVowel(a), pl.vowel, rng, jitter, &raw);
    s.vowelSplit = static_cast<int>(raw.size()) - s.vowelFirst;
    AddPlaced(SimpleVowel(b), pl.vowel2, rng, jitter, &raw);
  } else {
    AddPlaced(SimpleVowel(v), pl.vowel, rng, jitter, &raw);
  }
  s.vowelEnd = static_cast<int>(raw.size());
  if (f != 0) AddPlaced(Consonant(f), pl.final, rng, jitter, &raw);
  const int slant = rng.Int(-12, 12);
  for (Stroke& st : raw) {
    for (Pt& p : st) p.first += slant * (100 - p.second) / 100;
    Stroke scaled;
    for (const Pt& p : st) scaled.emplace_back(x + p.first * size / 100, y + p.second * size / 100);
    s.strokes.push_back(Sample(scaled, 6));
  }
  return s;
}

// One letter alone (a consonant or a simple or compound vowel's strokes) in
// a box `size` units high at (x, y).
inline Strokes DrawLetter(const Strokes& jamo, Rng& rng, int x = 0, int y = 0, int size = 200) {
  Strokes raw;
  AddPlaced(jamo, Box{10, 5, 90, 95}, rng, 2 + rng.Int(0, 2), &raw);
  const int slant = rng.Int(-12, 12);
  Strokes out;
  for (Stroke& st : raw) {
    for (Pt& p : st) p.first += slant * (100 - p.second) / 100;
    Stroke scaled;
    for (const Pt& p : st) scaled.emplace_back(x + p.first * size / 100, y + p.second * size / 100);
    out.push_back(Sample(scaled, 6));
  }
  return out;
}

// A vowel's strokes in its own box: a compound's parts side by side.
inline Strokes VowelLetter(int index) {
  const auto [a, b] = CompoundParts(index);
  if (a == 0) return SimpleVowel(index);
  Strokes out;
  for (const Stroke& s : SimpleVowel(a)) {
    Stroke t;
    for (const Pt& p : s) t.emplace_back(p.first * 65 / 100, 30 + p.second * 70 / 100);
    out.push_back(t);
  }
  for (const Stroke& s : SimpleVowel(b)) {
    Stroke t;
    for (const Pt& p : s) t.emplace_back(50 + p.first / 2, p.second);
    out.push_back(t);
  }
  return out;
}

// The valid indices of the three components.
inline const std::vector<int>& Initials() {
  static const std::vector<int> v = {1, 2, 4, 7, 8, 9, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  return v;
}
inline const std::vector<int>& Vowels() {
  static const std::vector<int> v = {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28};
  return v;
}
inline const std::vector<int>& Finals() {
  static const std::vector<int> v = {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15,
                                     16, 17, 18, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30};
  return v;
}

}  // namespace hangul_ink

#endif  // HWR_TOOLS_HANGUL_INK_H
