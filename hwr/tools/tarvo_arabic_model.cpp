// Builds the Arabic models of the Tarvo engine from drawn letters:
// - "Tarvo/ar.mod" (two-byte codes): the Arabic letters in each of their
//   positional forms (isolated, initial, medial, final), the teh marbuta,
//   the alef maksura, the hamza and its carriers, and the Arabic-Indic
//   digits;
// - "Tarvo/ar_sym.mod" (one-byte codes): Arabic punctuation under the codes
//   the character path turns into U+060C, U+061B and U+061F, with the
//   exclamation mark, colon, parentheses and guillemets.
// Every character is drawn from its description (hwr/tools/arabic_letters.h)
// with seeded variation, goes through the engine's own trace conversion,
// stroke loading and shape building, and per code, form and stroke count a
// few representative inks are kept by k-medoids under the matcher's
// distance. Fixed seeds: the same arguments give the same files.
//
//   tarvo_arabic_model <ar.mod> <ar_sym.mod> <per-class> <variations> <seed>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hwr/tools/arabic_letters.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <ar.mod> <ar_sym.mod> <per-class> <variations> <seed>\n",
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
  tarvo_ink_patterns::Write(argv[1], letters, perClass, &medoidRandom, true, noFlags);

  Groups marks;
  std::printf("%zu punctuation inks\n",
              DrawAll(arabic_letters::Punctuation(), variations, &random, &marks));
  tarvo_ink_patterns::Write(argv[2], marks, perClass, &medoidRandom, false, noFlags);
  return 0;
}
