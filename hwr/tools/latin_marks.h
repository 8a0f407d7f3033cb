// Pen strokes of the marks of accented Latin and Vietnamese letters, drawn
// from short descriptions (polylines and arcs in a unit box) and placed
// against the box of a written base letter, with seeded variation of size,
// place, slant, direction and point jitter. Shared by the accent model tool
// and the tests; it knows nothing of the recognizer.
#ifndef HWR_TOOLS_LATIN_MARKS_H
#define HWR_TOOLS_LATIN_MARKS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "hwr/tools/pen_ink.h"

namespace latin_marks {

using pen_ink::Ink;
using pen_ink::Pt;
using pen_ink::Stroke;

enum Mark {
  kGrave,
  kAcute,
  kCircumflex,
  kCaron,
  kBreve,
  kTilde,
  kMacron,
  kRing,
  kDotAbove,
  kDiaeresis,
  kDoubleAcute,
  kHookAbove,
  kDotBelow,
  kCedilla,
  kOgonek,
  kHorn,
  kBar,  // the cross bar of đ and Đ
};

// One accented letter: its code, its base letter (ASCII, or a code the
// letter table of the tool knows), and its marks in writing order.
struct Letter {
  uint16_t code;
  char base;
  std::vector<Mark> marks;
};

// Latin letters with marks above or below of the Latin-1 and Latin
// Extended-A blocks, and the Vietnamese letters whose circumflex, breve or
// horn belongs to the letter (their tone marks are read by decomposition).
inline const std::vector<Letter>& Letters() {
  static const std::vector<Letter> kLetters = {
      {0x00C0, 'A', {kGrave}},       {0x00C1, 'A', {kAcute}},      {0x00C2, 'A', {kCircumflex}},
      {0x00C3, 'A', {kTilde}},       {0x00C4, 'A', {kDiaeresis}},  {0x00C5, 'A', {kRing}},
      {0x00C7, 'C', {kCedilla}},     {0x00C8, 'E', {kGrave}},      {0x00C9, 'E', {kAcute}},
      {0x00CA, 'E', {kCircumflex}},  {0x00CB, 'E', {kDiaeresis}},  {0x00CC, 'I', {kGrave}},
      {0x00CD, 'I', {kAcute}},       {0x00CE, 'I', {kCircumflex}}, {0x00CF, 'I', {kDiaeresis}},
      {0x00D1, 'N', {kTilde}},       {0x00D2, 'O', {kGrave}},      {0x00D3, 'O', {kAcute}},
      {0x00D4, 'O', {kCircumflex}},  {0x00D5, 'O', {kTilde}},      {0x00D6, 'O', {kDiaeresis}},
      {0x00D9, 'U', {kGrave}},       {0x00DA, 'U', {kAcute}},      {0x00DB, 'U', {kCircumflex}},
      {0x00DC, 'U', {kDiaeresis}},   {0x00DD, 'Y', {kAcute}},      {0x00E0, 'a', {kGrave}},
      {0x00E1, 'a', {kAcute}},       {0x00E2, 'a', {kCircumflex}}, {0x00E3, 'a', {kTilde}},
      {0x00E4, 'a', {kDiaeresis}},   {0x00E5, 'a', {kRing}},       {0x00E7, 'c', {kCedilla}},
      {0x00E8, 'e', {kGrave}},       {0x00E9, 'e', {kAcute}},      {0x00EA, 'e', {kCircumflex}},
      {0x00EB, 'e', {kDiaeresis}},   {0x00EC, 'i', {kGrave}},      {0x00ED, 'i', {kAcute}},
      {0x00EE, 'i', {kCircumflex}},  {0x00EF, 'i', {kDiaeresis}},  {0x00F1, 'n', {kTilde}},
      {0x00F2, 'o', {kGrave}},       {0x00F3, 'o', {kAcute}},      {0x00F4, 'o', {kCircumflex}},
      {0x00F5, 'o', {kTilde}},       {0x00F6, 'o', {kDiaeresis}},  {0x00F9, 'u', {kGrave}},
      {0x00FA, 'u', {kAcute}},       {0x00FB, 'u', {kCircumflex}}, {0x00FC, 'u', {kDiaeresis}},
      {0x00FD, 'y', {kAcute}},       {0x00FF, 'y', {kDiaeresis}},  {0x0100, 'A', {kMacron}},
      {0x0101, 'a', {kMacron}},      {0x0102, 'A', {kBreve}},      {0x0103, 'a', {kBreve}},
      {0x0104, 'A', {kOgonek}},      {0x0105, 'a', {kOgonek}},     {0x0106, 'C', {kAcute}},
      {0x0107, 'c', {kAcute}},       {0x010C, 'C', {kCaron}},      {0x010D, 'c', {kCaron}},
      {0x010E, 'D', {kCaron}},       {0x0110, 'D', {kBar}},        {0x0111, 'd', {kBar}},
      {0x0112, 'E', {kMacron}},      {0x0113, 'e', {kMacron}},     {0x0116, 'E', {kDotAbove}},
      {0x0117, 'e', {kDotAbove}},    {0x0118, 'E', {kOgonek}},     {0x0119, 'e', {kOgonek}},
      {0x011A, 'E', {kCaron}},       {0x011B, 'e', {kCaron}},      {0x011E, 'G', {kBreve}},
      {0x011F, 'g', {kBreve}},       {0x012A, 'I', {kMacron}},     {0x012B, 'i', {kMacron}},
      {0x0143, 'N', {kAcute}},       {0x0144, 'n', {kAcute}},      {0x0147, 'N', {kCaron}},
      {0x0148, 'n', {kCaron}},       {0x0150, 'O', {kDoubleAcute}}, {0x0151, 'o', {kDoubleAcute}},
      {0x0158, 'R', {kCaron}},       {0x0159, 'r', {kCaron}},      {0x015A, 'S', {kAcute}},
      {0x015B, 's', {kAcute}},       {0x015E, 'S', {kCedilla}},    {0x015F, 's', {kCedilla}},
      {0x0160, 'S', {kCaron}},       {0x0161, 's', {kCaron}},      {0x0164, 'T', {kCaron}},
      {0x016A, 'U', {kMacron}},      {0x016B, 'u', {kMacron}},     {0x016E, 'U', {kRing}},
      {0x016F, 'u', {kRing}},        {0x0170, 'U', {kDoubleAcute}}, {0x0171, 'u', {kDoubleAcute}},
      {0x0179, 'Z', {kAcute}},       {0x017A, 'z', {kAcute}},      {0x017B, 'Z', {kDotAbove}},
      {0x017C, 'z', {kDotAbove}},    {0x017D, 'Z', {kCaron}},      {0x017E, 'z', {kCaron}},
      {0x01A0, 'O', {kHorn}},        {0x01A1, 'o', {kHorn}},       {0x01AF, 'U', {kHorn}},
      {0x01B0, 'u', {kHorn}},
  };
  return kLetters;
}

// The variation of one drawing. Strength 1 is the range the model tool
// draws from; the tests also draw wider.
using pen_ink::Random;
using pen_ink::Resample;

// The shape of a mark in a unit box (x and y in -1..1, y downward), as a
// list of strokes; `forward` picks the usual writing direction of strokes
// that writers draw either way.
inline std::vector<Stroke> MarkShape(Mark mark, bool forward) {
  constexpr double kPi = 3.14159265358979323846;
  auto arc = [&](double from, double to, double rx, double ry, double cx, double cy) {
    Stroke s;
    for (int i = 0; i <= 16; ++i) {
      const double t = from + (to - from) * i / 16.0;
      s.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
    }
    return s;
  };
  auto dot = [](double cx, double cy) { return Stroke{{cx - 0.15, cy - 0.15}, {cx + 0.15, cy + 0.15}}; };
  auto reversed = [](Stroke s) {
    std::reverse(s.begin(), s.end());
    return s;
  };
  switch (mark) {
    case kGrave: return {Stroke{{-0.5, -1}, {0.5, 1}}};
    case kAcute: return {forward ? Stroke{{0.5, -1}, {-0.5, 1}} : Stroke{{-0.5, 1}, {0.5, -1}}};
    case kCircumflex: return {Stroke{{-1, 1}, {0, -1}, {1, 1}}};
    case kCaron: return {Stroke{{-1, -1}, {0, 1}, {1, -1}}};
    case kBreve: return {arc(kPi, 0, 1, 1.6, 0, -0.6)};  // a bowl open upward
    case kTilde: {
      Stroke s;
      for (int i = 0; i <= 16; ++i) {
        const double x = -1 + 2.0 * i / 16;
        s.push_back({x, -0.8 * std::sin(kPi * x)});
      }
      return {s};
    }
    case kMacron: return {forward ? Stroke{{-1, 0}, {1, 0}} : Stroke{{1, 0}, {-1, 0}}};
    case kRing: return {arc(-kPi / 2, 1.5 * kPi + 0.3, 1, 1, 0, 0)};
    case kDotAbove: return {dot(0, 0)};
    case kDiaeresis: return {dot(-0.7, 0), dot(0.7, 0)};
    case kDoubleAcute:
      return {Stroke{{-0.1, -1}, {-0.8, 1}}, Stroke{{0.8, -1}, {0.1, 1}}};
    case kHookAbove: {
      Stroke s = arc(-kPi, 0.5 * kPi, 0.7, 0.55, 0, -0.45);
      s.push_back({0, 1});
      return {s};
    }
    case kDotBelow: return {dot(0, 0)};
    case kCedilla: return {Stroke{{0.1, -1}, {0, 0}, {0.6, 0.2}, {0.6, 0.7}, {0.1, 1}, {-0.5, 0.8}}};
    case kOgonek: return {reversed(Stroke{{0.9, 0.8}, {0.3, 1}, {-0.3, 0.5}, {0, -0.2}, {0.5, -1}})};
    case kHorn: return {Stroke{{-0.6, 1}, {0.4, 0.2}, {0.6, -1}}};
    case kBar: return {forward ? Stroke{{-1, 0}, {1, 0}} : Stroke{{1, 0}, {-1, 0}}};
  }
  return {};
}

using pen_ink::Box;
using pen_ink::BoxOf;

// Appends the strokes of `mark` to `ink` (the written base letter), placed
// against the letter's box: above marks over its top, below marks under its
// bottom, the horn at its upper right, the bar across its stem. `strength`
// scales the variation (1: the model tool's range).
inline void AddMark(Mark mark, double strength, Random* random, Ink* ink) {
  const Box b = BoxOf(*ink);
  const double w = std::max(b.right - b.left, 1.0);
  const double h = std::max(b.bottom - b.top, 1.0);
  const double size = std::max(w, h);
  const double v = strength;
  // Half sizes of the mark box, as fractions of the letter's larger side.
  double hw = 0.18, hh = 0.12, cx = (b.left + b.right) / 2, cy = b.top - 0.22 * size;
  switch (mark) {
    case kGrave:
    case kAcute: hw = 0.09; hh = 0.13; break;
    case kCircumflex:
    case kCaron: hw = 0.2; hh = 0.11; break;
    case kBreve: hw = 0.2; hh = 0.1; break;
    case kTilde: hw = 0.22; hh = 0.08; break;
    case kMacron: hw = 0.22; hh = 0.02; break;
    case kRing: hw = 0.1; hh = 0.1; cy = b.top - 0.18 * size; break;
    case kDotAbove: hw = 0.04; hh = 0.04; cy = b.top - 0.18 * size; break;
    case kDiaeresis: hw = 0.2; hh = 0.04; cy = b.top - 0.18 * size; break;
    case kDoubleAcute: hw = 0.16; hh = 0.13; break;
    case kHookAbove: hw = 0.09; hh = 0.14; break;
    case kDotBelow: hw = 0.04; hh = 0.04; cy = b.bottom + 0.18 * size; break;
    case kCedilla: hw = 0.1; hh = 0.15; cy = b.bottom + 0.15 * size; break;
    case kOgonek:
      hw = 0.1;
      hh = 0.15;
      cx = b.right - 0.15 * w;
      cy = b.bottom + 0.12 * size;
      break;
    case kHorn:
      hw = 0.1;
      hh = 0.15;
      cx = b.right + 0.06 * size;
      cy = b.top + 0.02 * size;
      break;
    case kBar:
      // Across the upper part of the stem: the right side of d, the left of D.
      hw = 0.2;
      hh = 0.01;
      cx = ink->size() > 0 && (b.right - b.left) < 0.9 * h ? b.right - 0.12 * w : b.left + 0.05 * w;
      cy = b.top + 0.3 * h;
      break;
  }
  hw *= size * (1 + 0.2 * v * random->Uniform(-1, 1));
  hh *= size * (1 + 0.2 * v * random->Uniform(-1, 1));
  cx += 0.06 * v * size * random->Uniform(-1, 1);
  cy += 0.05 * v * size * random->Uniform(-1, 1);
  const double slant = 0.15 * v * random->Uniform(-1, 1);
  const bool forward = random->Uniform(0, 1) < 0.75;
  for (const Stroke& unit : MarkShape(mark, forward)) {
    Stroke line;
    for (const Pt& p : unit) {
      const double x = p.x + slant * p.y;
      line.push_back({cx + x * hw, cy + p.y * hh});
    }
    // Dots are a few points close together, as a pen taps them.
    const bool tap = mark == kDotAbove || mark == kDotBelow || mark == kDiaeresis;
    Stroke s = Resample(line, tap ? 3 : 10);
    for (Pt& p : s) {
      p.x += 0.006 * v * size * random->Normal(1.0);
      p.y += 0.006 * v * size * random->Normal(1.0);
    }
    ink->push_back(std::move(s));
  }
}

}  // namespace latin_marks

#endif  // HWR_TOOLS_LATIN_MARKS_H
