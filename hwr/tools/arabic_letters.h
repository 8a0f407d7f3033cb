// Pen strokes of Arabic letters in their four positional forms, of the
// Arabic-Indic digits and of Arabic punctuation, drawn from descriptions
// written for this project: every body a smoothed polyline in letter units
// (y downward, the baseline at 0, right to left as Arabic is written), every
// dot a tap of its own written after the body, with seeded variation of
// slant, scale, proportion, rotation, shape and point jitter. Shared by the
// Arabic model tool and the tests; it knows nothing of the recognizer.
#ifndef HWR_TOOLS_ARABIC_LETTERS_H
#define HWR_TOOLS_ARABIC_LETTERS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "hwr/tools/pen_ink.h"

namespace arabic_letters {

using pen_ink::Ink;
using pen_ink::Pt;
using pen_ink::Stroke;

enum Form { kIsolated, kInitial, kMedial, kFinal };
inline const char* FormName(Form f) {
  static const char* const kNames[] = {"isolated", "initial", "medial", "final"};
  return kNames[f];
}

// Small marks written apart from the body.
enum Mark { kDot, kHamza, kMadda };

struct Placed {
  Mark mark;
  Pt at;
};

// One written form: its body strokes (the first is the main stroke) and its
// marks, in writing order.
struct Drawing {
  std::vector<Stroke> body;
  std::vector<Placed> marks;
};

// A character: its code and its drawings by form. Letters that do not join
// the next one have their initial form equal to the isolated and their
// medial equal to the final; characters without forms (digits, marks of
// punctuation) have only the isolated one.
struct Character {
  uint16_t code;
  const char* name;
  Drawing isolated;
  Drawing initial;  // empty body: the letter has only the isolated form
  bool joinsNext;
  bool hasFinal;
};

namespace detail {

inline std::vector<Placed> Dots(std::initializer_list<Pt> at) {
  std::vector<Placed> out;
  for (const Pt& p : at) out.push_back({kDot, p});
  return out;
}

// Letter bodies shared by the letters that differ by their dots.
const Stroke kBehIsolated = {{1.6, -0.45}, {1.55, -0.05}, {1.3, 0.1}, {0.8, 0.13},
                             {0.3, 0.1},   {0.05, -0.05}, {0, -0.3}};
const Stroke kToothInitial = {{0.45, -0.45}, {0.42, -0.05}, {0.3, 0}, {0, 0}};
const Stroke kNoonIsolated = {{1.0, -0.35}, {0.98, 0.05}, {0.85, 0.4},  {0.5, 0.55},
                              {0.15, 0.4},  {0.02, 0.05}, {0.05, -0.25}};
const Stroke kYehIsolated = {{0.9, -0.55}, {0.6, -0.5}, {0.55, -0.25}, {0.85, -0.02},
                             {1.0, 0.3},   {0.7, 0.5},  {0.2, 0.45},   {0, 0.2}};
const Stroke kHahIsolated = {{0.3, -0.7}, {0.9, -0.75}, {0.45, -0.35}, {0.05, 0.1},
                             {0.15, 0.6}, {0.6, 0.8},   {1.0, 0.7}};
const Stroke kHahInitial = {{0.3, -0.65}, {0.9, -0.7}, {0.45, -0.3}, {0.3, 0}, {0, 0}};
const Stroke kDal = {{0.3, -0.7}, {0.55, -0.3}, {0.6, -0.02}, {0, 0}};
const Stroke kReh = {{0.6, -0.35}, {0.55, 0.05}, {0.35, 0.4}, {0, 0.55}};
const Stroke kSeenIsolated = {{2.2, -0.4}, {2.15, 0},    {1.9, 0},     {1.85, -0.35}, {1.8, 0},
                              {1.55, 0},   {1.5, -0.35}, {1.45, 0.05}, {1.3, 0.4},    {0.9, 0.55},
                              {0.5, 0.4},  {0.35, 0.05}, {0.4, -0.25}};
const Stroke kSeenInitial = {{1.1, -0.4}, {1.05, 0},    {0.8, 0},  {0.75, -0.35}, {0.7, 0},
                             {0.45, 0},   {0.4, -0.35}, {0.35, 0}, {0, 0}};
const Stroke kSadIsolated = {{1.3, -0.05}, {1.7, -0.4},  {2.1, -0.35}, {2.0, 0},
                             {1.3, 0},     {1.25, -0.3}, {1.2, 0.05},  {1.0, 0.4},
                             {0.6, 0.55},  {0.2, 0.4},   {0.05, 0.05}, {0.1, -0.25}};
const Stroke kSadInitial = {{0.7, -0.05}, {1.1, -0.4},  {1.5, -0.35}, {1.4, 0},
                            {0.7, 0},     {0.65, -0.3}, {0.6, 0},     {0, 0}};
const Stroke kTahLoop = {{0.1, 0}, {0.5, -0.4}, {0.9, -0.35}, {0.8, 0}, {0, 0}};
const Stroke kTahLoopInitial = {{0.3, 0}, {0.6, -0.4}, {1.0, -0.35}, {0.9, 0}, {0, 0}};
const Stroke kTahStem = {{0.3, -1.4}, {0.3, -0.05}};
const Stroke kTahStemInitial = {{0.45, -1.4}, {0.45, -0.05}};
const Stroke kAinIsolated = {{0.7, -0.55}, {0.4, -0.7}, {0.2, -0.5}, {0.4, -0.25}, {0.8, -0.2},
                             {0.3, -0.05}, {0.05, 0.3}, {0.2, 0.65}, {0.6, 0.75},  {1.0, 0.65}};
const Stroke kAinInitial = {{0.7, -0.55}, {0.4, -0.7}, {0.2, -0.5}, {0.4, -0.25},
                            {0.8, -0.15}, {0.4, 0},    {0, 0}};
const Stroke kFehIsolated = {{1.5, -0.05}, {1.35, -0.45}, {1.6, -0.55}, {1.7, -0.25}, {1.55, -0.02},
                             {1.2, 0.1},   {0.5, 0.1},    {0.05, 0},    {0, -0.25}};
const Stroke kQafIsolated = {{0.95, -0.05}, {0.85, -0.45}, {1.1, -0.55}, {1.2, -0.25}, {1.05, 0},
                             {1.0, 0.4},    {0.6, 0.6},    {0.15, 0.45}, {0.05, 0.1},  {0.1, -0.2}};
const Stroke kFehInitial = {{0.5, -0.05}, {0.35, -0.45}, {0.6, -0.55},
                            {0.7, -0.25}, {0.55, 0},     {0, 0}};
const Stroke kHehIsolated = {{0.6, -0.6}, {0.2, -0.3},  {0.1, 0},
                             {0.5, 0.05}, {0.7, -0.25}, {0.55, -0.55}};
const Stroke kWaw = {{0.6, -0.05}, {0.4, -0.3}, {0.65, -0.45}, {0.75, -0.2},
                     {0.65, 0.1},  {0.4, 0.45}, {0, 0.6}};
const Stroke kAlef = {{0, -1.5}, {0.02, -0.75}, {0, 0}};

inline Character Letter(uint16_t code, const char* name, Drawing isolated, Drawing initial) {
  return {code, name, std::move(isolated), std::move(initial), true, true};
}
inline Character NonJoining(uint16_t code, const char* name, Drawing isolated) {
  return {code, name, std::move(isolated), {}, false, true};
}
inline Character Alone(uint16_t code, const char* name, Drawing isolated) {
  return {code, name, std::move(isolated), {}, false, false};
}

}  // namespace detail

// The Arabic letters, the teh marbuta, the alef maksura, the hamza and the
// hamza carriers.
inline const std::vector<Character>& Letters() {
  using detail::Dots;
  using detail::Letter;
  using detail::NonJoining;
  namespace d = detail;
  static const std::vector<Character> kLetters = {
      NonJoining(0x0627, "alef", {{d::kAlef}, {}}),
      Letter(0x0628, "beh", {{d::kBehIsolated}, Dots({{0.8, 0.45}})},
             {{d::kToothInitial}, Dots({{0.4, 0.35}})}),
      Letter(0x062A, "teh", {{d::kBehIsolated}, Dots({{0.95, -0.45}, {0.65, -0.45}})},
             {{d::kToothInitial}, Dots({{0.55, -0.75}, {0.3, -0.75}})}),
      Letter(0x062B, "theh", {{d::kBehIsolated}, Dots({{0.95, -0.4}, {0.65, -0.4}, {0.8, -0.65}})},
             {{d::kToothInitial}, Dots({{0.55, -0.7}, {0.3, -0.7}, {0.42, -0.95}})}),
      Letter(0x062C, "jeem", {{d::kHahIsolated}, Dots({{0.55, 0.3}})},
             {{d::kHahInitial}, Dots({{0.5, 0.3}})}),
      Letter(0x062D, "hah", {{d::kHahIsolated}, {}}, {{d::kHahInitial}, {}}),
      Letter(0x062E, "khah", {{d::kHahIsolated}, Dots({{0.6, -1.05}})},
             {{d::kHahInitial}, Dots({{0.6, -1.0}})}),
      NonJoining(0x062F, "dal", {{d::kDal}, {}}),
      NonJoining(0x0630, "thal", {{d::kDal}, Dots({{0.3, -1.0}})}),
      NonJoining(0x0631, "reh", {{d::kReh}, {}}),
      NonJoining(0x0632, "zain", {{d::kReh}, Dots({{0.6, -0.7}})}),
      Letter(0x0633, "seen", {{d::kSeenIsolated}, {}}, {{d::kSeenInitial}, {}}),
      Letter(0x0634, "sheen",
             {{d::kSeenIsolated}, Dots({{1.95, -0.65}, {1.65, -0.65}, {1.8, -0.9}})},
             {{d::kSeenInitial}, Dots({{0.85, -0.65}, {0.55, -0.65}, {0.7, -0.9}})}),
      Letter(0x0635, "sad", {{d::kSadIsolated}, {}}, {{d::kSadInitial}, {}}),
      Letter(0x0636, "dad", {{d::kSadIsolated}, Dots({{1.7, -0.75}})},
             {{d::kSadInitial}, Dots({{1.1, -0.75}})}),
      Letter(0x0637, "tah", {{d::kTahLoop, d::kTahStem}, {}},
             {{d::kTahLoopInitial, d::kTahStemInitial}, {}}),
      Letter(0x0638, "zah", {{d::kTahLoop, d::kTahStem}, Dots({{0.65, -0.8}})},
             {{d::kTahLoopInitial, d::kTahStemInitial}, Dots({{0.8, -0.8}})}),
      Letter(0x0639, "ain", {{d::kAinIsolated}, {}}, {{d::kAinInitial}, {}}),
      Letter(0x063A, "ghain", {{d::kAinIsolated}, Dots({{0.45, -1.0}})},
             {{d::kAinInitial}, Dots({{0.45, -1.0}})}),
      Letter(0x0641, "feh", {{d::kFehIsolated}, Dots({{1.52, -0.85}})},
             {{d::kFehInitial}, Dots({{0.52, -0.85}})}),
      Letter(0x0642, "qaf", {{d::kQafIsolated}, Dots({{1.15, -0.85}, {0.9, -0.85}})},
             {{d::kFehInitial}, Dots({{0.65, -0.85}, {0.4, -0.85}})}),
      Letter(0x0643, "kaf",
             {{{{1.2, -1.4}, {1.2, -0.1}, {1.05, 0.05}, {0.3, 0.05}, {0.05, -0.05}, {0, -0.3}}},
              {{kHamza, {0.6, -0.5}}}},
             {{{{0.5, -1.3}, {0.5, -0.05}, {0.35, 0}, {0, 0}}, {{1.0, -1.4}, {0.55, -1.0}}}, {}}),
      Letter(0x0644, "lam",
             {{{{0.9, -1.5},
                {0.92, -0.2},
                {0.8, 0.4},
                {0.45, 0.55},
                {0.1, 0.4},
                {0, 0.05},
                {0.05, -0.25}}},
              {}},
             {{{{0.3, -1.5}, {0.3, -0.05}, {0.2, 0}, {0, 0}}}, {}}),
      Letter(
          0x0645, "meem",
          {{{{0.5, 0}, {0.7, -0.3}, {0.95, -0.15}, {0.75, 0}, {0.5, 0}, {0.45, 0.4}, {0.4, 0.9}}},
           {}},
          {{{{0.3, 0}, {0.55, -0.3}, {0.8, -0.15}, {0.6, 0.02}, {0.3, 0.02}, {0, 0}}}, {}}),
      Letter(0x0646, "noon", {{d::kNoonIsolated}, Dots({{0.5, -0.25}})},
             {{d::kToothInitial}, Dots({{0.42, -0.75}})}),
      Letter(0x0647, "heh", {{d::kHehIsolated}, {}},
             {{{{0.4, -0.8},
                {0.35, -0.05},
                {0.55, 0.15},
                {0.75, -0.1},
                {0.5, -0.35},
                {0.3, -0.1},
                {0, 0}}},
              {}}),
      NonJoining(0x0648, "waw", {{d::kWaw}, {}}),
      Letter(0x064A, "yeh", {{d::kYehIsolated}, Dots({{0.6, 0.8}, {0.35, 0.8}})},
             {{d::kToothInitial}, Dots({{0.55, 0.35}, {0.3, 0.35}})}),
      NonJoining(0x0629, "teh marbuta", {{d::kHehIsolated}, Dots({{0.5, -0.9}, {0.25, -0.9}})}),
      NonJoining(0x0649, "alef maksura", {{d::kYehIsolated}, {}}),
      detail::Alone(
          0x0621, "hamza",
          {{{{0.5, -0.45}, {0.25, -0.5}, {0.2, -0.3}, {0.45, -0.2}, {0.6, -0.25}, {0, -0.05}}},
           {}}),
      NonJoining(0x0622, "alef with madda", {{d::kAlef}, {{{kMadda, {0, -1.85}}}}}),
      NonJoining(0x0623, "alef with hamza above", {{d::kAlef}, {{{kHamza, {0, -1.85}}}}}),
      NonJoining(0x0625, "alef with hamza below", {{d::kAlef}, {{{kHamza, {0, 0.35}}}}}),
      NonJoining(0x0624, "waw with hamza", {{d::kWaw}, {{{kHamza, {0.55, -0.85}}}}}),
      Letter(0x0626, "yeh with hamza", {{d::kYehIsolated}, {{{kHamza, {0.75, -0.95}}}}},
             {{d::kToothInitial}, {{{kHamza, {0.42, -0.85}}}}}),
  };
  return kLetters;
}

// The Arabic-Indic digits (U+0660..U+0669), one stroke each.
inline const std::vector<Character>& Digits() {
  using detail::Alone;
  static const std::vector<Character> kDigits = {
      Alone(0x0660, "zero",
            {{{{0.15, -0.3}, {0.05, -0.2}, {0.15, -0.1}, {0.25, -0.2}, {0.15, -0.3}}}, {}}),
      Alone(0x0661, "one", {{{{-0.08, -0.92}, {0, -1.0}, {0.01, -0.5}, {0.03, 0}}}, {}}),
      Alone(0x0662, "two",
            {{{{0.45, -1.0}, {0.35, -0.82}, {0.12, -0.82}, {0, -0.98}, {0.02, -0.5}, {0.05, 0}}},
             {}}),
      Alone(0x0663, "three",
            {{{{0.55, -1.0},
               {0.48, -0.82},
               {0.38, -0.92},
               {0.28, -0.82},
               {0.12, -0.82},
               {0, -0.98},
               {0.02, -0.5},
               {0.05, 0}}},
             {}}),
      Alone(0x0664, "four",
            {{{{0.4, -1.0},
               {0.1, -0.9},
               {0.15, -0.65},
               {0.4, -0.55},
               {0.1, -0.45},
               {0.05, -0.2},
               {0.25, 0},
               {0.5, -0.05}}},
             {}}),
      Alone(0x0665, "five",
            {{{{0.3, -0.8},
               {0.05, -0.45},
               {0.1, -0.05},
               {0.3, 0},
               {0.5, -0.05},
               {0.55, -0.45},
               {0.3, -0.8}}},
             {}}),
      Alone(0x0666, "six", {{{{0, -1.0}, {0.2, -0.9}, {0.45, -0.95}, {0.4, -0.5}, {0.45, 0}}}, {}}),
      Alone(0x0667, "seven", {{{{0, -1.0}, {0.25, 0}, {0.5, -1.0}}}, {}}),
      Alone(0x0668, "eight", {{{{0, 0}, {0.25, -1.0}, {0.5, 0}}}, {}}),
      Alone(0x0669, "nine",
            {{{{0.45, -0.75},
               {0.25, -1.0},
               {0.05, -0.8},
               {0.2, -0.55},
               {0.45, -0.7},
               {0.45, -0.3},
               {0.45, 0}}},
             {}}),
  };
  return kDigits;
}

// Arabic punctuation and the common marks, under the one-byte codes of the
// symbol model: "," for U+060C, ";" for U+061B, "?" for U+061F.
inline const std::vector<Character>& Punctuation() {
  using detail::Alone;
  using detail::Dots;
  static const std::vector<Character> kMarks = {
      Alone(',', "comma", {{{{0.15, 0}, {0.05, -0.1}, {0.1, -0.25}, {0.25, -0.4}}}, {}}),
      Alone(';', "semicolon",
            {{{{0.15, -0.45}, {0.05, -0.55}, {0.1, -0.7}, {0.25, -0.85}}}, Dots({{0.12, 0}})}),
      Alone('?', "question mark",
            {{{{0.45, -0.8}, {0.25, -1.0}, {0, -0.9}, {0.05, -0.65}, {0.25, -0.5}, {0.25, -0.25}}},
             Dots({{0.25, 0}})}),
      Alone('!', "exclamation mark", {{{{0.1, -1.0}, {0.1, -0.3}}}, Dots({{0.1, 0}})}),
      Alone(':', "colon", {{}, Dots({{0.1, -0.5}, {0.1, 0}})}),
      Alone('(', "left parenthesis",
            {{{{0.35, -1.1}, {0.1, -0.7}, {0.05, -0.35}, {0.1, 0}, {0.35, 0.35}}}, {}}),
      Alone(')', "right parenthesis",
            {{{{0, -1.1}, {0.25, -0.7}, {0.3, -0.35}, {0.25, 0}, {0, 0.35}}}, {}}),
      Alone(0xAB, "left guillemet",
            {{{{0.3, -0.6}, {0.1, -0.4}, {0.3, -0.2}}, {{0.55, -0.6}, {0.35, -0.4}, {0.55, -0.2}}},
             {}}),
      Alone(
          0xBB, "right guillemet",
          {{{{0, -0.6}, {0.2, -0.4}, {0, -0.2}}, {{0.25, -0.6}, {0.45, -0.4}, {0.25, -0.2}}}, {}}),
  };
  return kMarks;
}

// The forms a character is written in.
inline std::vector<Form> FormsOf(const Character& c) {
  if (!c.hasFinal) return {kIsolated};
  if (!c.joinsNext) return {kIsolated, kFinal};
  return {kIsolated, kInitial, kMedial, kFinal};
}

namespace detail {

// A Catmull-Rom curve through the points, 8 steps a span.
inline Stroke Smooth(const Stroke& p) {
  if (p.size() < 3) return p;
  Stroke out;
  const auto at = [&](long i) {
    return p[static_cast<size_t>(std::clamp<long>(i, 0, static_cast<long>(p.size()) - 1))];
  };
  for (long i = 0; i + 1 < static_cast<long>(p.size()); ++i) {
    const Pt a = at(i - 1), b = at(i), c = at(i + 1), e = at(i + 2);
    for (int s = 0; s < 8; ++s) {
      const double t = s / 8.0, t2 = t * t, t3 = t2 * t;
      auto f = [&](double p0, double p1, double p2, double p3) {
        return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                      (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
      };
      out.push_back({f(a.x, b.x, c.x, e.x), f(a.y, b.y, c.y, e.y)});
    }
  }
  out.push_back(p.back());
  return out;
}

// The unit shape of a mark centred on 0, 0.
inline Stroke MarkShape(Mark mark) {
  switch (mark) {
    case kDot:
      return {{-0.02, -0.02}, {0.02, 0.02}};
    case kHamza:
      return {{0.12, -0.1}, {-0.05, -0.14}, {-0.08, 0}, {0.08, 0.04}, {-0.12, 0.12}};
    case kMadda:
      return {{-0.2, 0.02}, {-0.1, -0.06}, {0.02, 0.02}, {0.12, -0.05}, {0.2, 0}};
  }
  return {};
}

}  // namespace detail

// The drawing of a character in a form: the medial form is the initial
// behind a stroke joining it from the right, the final the isolated behind
// one; letters that do not join the next one use isolated and final.
inline Drawing DrawingOf(const Character& c, Form form) {
  const bool initialShape = c.joinsNext && (form == kInitial || form == kMedial);
  Drawing d = initialShape ? c.initial : c.isolated;
  if ((form == kMedial || form == kFinal) && !d.body.empty() && !d.body[0].empty()) {
    double right = -1e9;
    for (const Pt& p : d.body[0]) right = std::max(right, p.x);
    Stroke joined{{right + 0.45, 0}};
    joined.insert(joined.end(), d.body[0].begin(), d.body[0].end());
    d.body[0] = std::move(joined);
  }
  return d;
}

// Draws the character in the form with variation of the given strength (1:
// the model tool's range) at `scale` ink units per letter unit, the ink's
// top left near (origin, origin).
inline Ink Draw(const Character& c, Form form, double strength, pen_ink::Random* random,
                double scale = 120, double origin = 200) {
  const Drawing d = DrawingOf(c, form);
  const double v = strength;
  const double slant = 0.18 * v * random->Uniform(-1, 1);
  const double size = scale * (1 + 0.2 * v * random->Uniform(-1, 1));
  const double widen = 1 + 0.18 * v * random->Uniform(-1, 1);
  const double turn = 0.1 * v * random->Uniform(-1, 1);
  const double cosT = std::cos(turn), sinT = std::sin(turn);
  const auto place = [&](Pt p) {
    const double x = (p.x - slant * p.y) * widen;
    return Pt{x * cosT - p.y * sinT, x * sinT + p.y * cosT};
  };
  Ink ink;
  for (const Stroke& stroke : d.body) {
    Stroke shaped;
    for (const Pt& p : stroke) {
      shaped.push_back(
          {p.x + 0.04 * v * random->Normal(1.0), p.y + 0.04 * v * random->Normal(1.0)});
    }
    const Stroke smooth = detail::Smooth(shaped);
    Stroke line;
    for (const Pt& p : smooth) line.push_back(place(p));
    ink.push_back(pen_ink::Resample(line, std::max<int>(8, static_cast<int>(line.size()))));
  }
  for (const Placed& m : d.marks) {
    const Pt centre{m.at.x + 0.06 * v * random->Uniform(-1, 1),
                    m.at.y + 0.06 * v * random->Uniform(-1, 1)};
    const double markSize = 1 + 0.2 * v * random->Uniform(-1, 1);
    Stroke line;
    for (const Pt& p : detail::MarkShape(m.mark))
      line.push_back(place({centre.x + p.x * markSize, centre.y + p.y * markSize}));
    // Dots are a few points close together, as a pen taps them.
    ink.push_back(
        pen_ink::Resample(m.mark == kDot ? line : detail::Smooth(line), m.mark == kDot ? 3 : 10));
  }
  const pen_ink::Box b = pen_ink::BoxOf(ink);
  for (Stroke& s : ink) {
    for (Pt& p : s) {
      p.x = origin + (p.x - b.left) * size + 0.006 * v * size * random->Normal(1.0);
      p.y = origin + (p.y - b.top) * size + 0.006 * v * size * random->Normal(1.0);
    }
  }
  return ink;
}

}  // namespace arabic_letters

#endif  // HWR_TOOLS_ARABIC_LETTERS_H
