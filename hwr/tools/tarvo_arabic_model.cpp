// Builds the Arabic models of the Tarvo engine from drawn letters:
// - "Tarvo/ar.mod" (two-byte codes): the Arabic letters in each of their
//   positional forms (isolated, initial, medial, final), the teh marbuta,
//   the alef maksura, the hamza and its carriers, and the Arabic-Indic
//   digits;
// - "Tarvo/ar_sym.mod" (one-byte codes): Arabic punctuation under the codes
//   the character path turns into U+060C, U+061B and U+061F, with the
//   exclamation mark, colon, parentheses and guillemets.
// Every character is drawn from its description (hwr/tools/arabic_letters.h)
// with seeded variation; the letters and digits of the font ink files given
// after --fonts (hwr/tools/font_ink.h) are each varied `font variations`
// times as another hand might write them. Every ink goes through the
// engine's own trace conversion, stroke loading and shape building, and per
// code, form, source and stroke count a few representative inks are kept by
// k-medoids under the matcher's distance (about a third of a group, at most
// `per-class`). Fixed seeds: the same arguments give the same files.
//
//   tarvo_arabic_model <ar.mod> <ar_sym.mod> <per-class> <variations> <seed>
//       [--fonts <font variations> <font ink file>...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hwr/tools/arabic_letters.h"
#include "hwr/tools/font_ink.h"
#include "hwr/tools/tarvo_ink_patterns.h"

namespace {

using arabic_letters::Character;
using tarvo_ink_patterns::Groups;

// Draws every character of the list in each of its forms `variations`
// times into the groups. Returns the number of inks the engine loaded.
size_t DrawAll(const std::vector<Character>& characters, int variations, pen_ink::Random* random,
               Groups* groups) {
  size_t inks = 0;
  for (const Character& c : characters) {
    for (const arabic_letters::Form form : arabic_letters::FormsOf(c)) {
      for (int i = 0; i < variations; ++i) {
        const pen_ink::Ink ink = arabic_letters::Draw(c, form, 1.0, random);
        tarvo_medoids::Pattern pattern;
        if (ink.size() > static_cast<size_t>(tarvo::kMaxShapeStrokes) ||
            !tarvo_ink_patterns::Shapes(ink, &pattern)) {
          continue;
        }
        tarvo_ink_patterns::Add(groups, c.code, std::move(pattern), static_cast<uint32_t>(form));
        ++inks;
      }
    }
  }
  return inks;
}

// Adds `variations` varied copies of every letter and digit of a font ink
// file under the source `source` (1 and up; 0 is the drawn letters).
// Returns the number of inks loaded, or -1 when the file cannot be read.
long AddFont(const std::string& path, int variations, uint32_t source, pen_ink::Random* random, Groups* groups) {
  std::vector<font_ink::Sample> samples;
  std::string error;
  if (!font_ink::Read(path, &samples, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return -1;
  }
  long inks = 0;
  for (const font_ink::Sample& sample : samples) {
    for (int i = 0; i < variations; ++i) {
      tarvo_medoids::Pattern pattern;
      if (sample.ink.size() > static_cast<size_t>(tarvo::kMaxShapeStrokes) ||
          !tarvo_ink_patterns::Shapes(pen_ink::Distort(sample.ink, 1.0, random), &pattern)) {
        continue;
      }
      tarvo_ink_patterns::Add(groups, sample.code, std::move(pattern),
                              static_cast<uint32_t>(sample.form & 3) | source << 2);
      ++inks;
    }
  }
  return inks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc == 7 || (argc > 7 && std::string(argv[6]) != "--fonts")) {
    std::fprintf(stderr,
                 "usage: %s <ar.mod> <ar_sym.mod> <per-class> <variations> <seed> "
                 "[--fonts <font variations> <font ink file>...]\n",
                 argv[0]);
    return 2;
  }
  const size_t perClass = static_cast<size_t>(std::max(1, std::atoi(argv[3])));
  const int variations = std::clamp(std::atoi(argv[4]), 1, 1000);
  const uint32_t seed = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
  std::mt19937 medoidRandom(seed);
  pen_ink::Random random(seed + 1);
  const auto noFlags = [](uint16_t) { return uint16_t{0}; };

  Groups letters;
  size_t inks = DrawAll(arabic_letters::Letters(), variations, &random, &letters);
  inks += DrawAll(arabic_letters::Digits(), variations, &random, &letters);
  std::printf("%zu letter and digit inks\n", inks);
  if (argc > 7) {
    const int fontVariations = std::clamp(std::atoi(argv[7]), 1, 1000);
    for (int a = 8; a < argc; ++a) {
      const long n = AddFont(argv[a], fontVariations, static_cast<uint32_t>(a - 7), &random, &letters);
      if (n < 0) return 1;
      std::printf("%s: %ld inks\n", argv[a], n);
    }
  }
  tarvo_ink_patterns::Write(argv[1], letters, perClass, &medoidRandom, true, noFlags);

  Groups marks;
  std::printf("%zu punctuation inks\n",
              DrawAll(arabic_letters::Punctuation(), variations, &random, &marks));
  tarvo_ink_patterns::Write(argv[2], marks, perClass, &medoidRandom, false, noFlags);
  return 0;
}
