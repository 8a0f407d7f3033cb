// Builds the accent models of the Tarvo engine from UNIPEN letters and drawn
// marks:
// - "Tarvo/latin_ex_a.mod" (two-byte codes): the accented letters of the
//   Latin-1 and Latin Extended-A blocks and the Vietnamese letters whose
//   circumflex, breve or horn belongs to the letter, each a written base
//   letter (UNIPEN categories 1b and 1c of the contributors named) with its
//   marks drawn from their descriptions (hwr/tools/latin_marks.h); the
//   letters on u once more with the u's right stem a stroke of its own;
// - "Tarvo/vi.mod" (two-byte codes, one stroke): the tone marks grave,
//   acute, tilde and hook above, each stroke seen as the Vietnamese
//   decomposition sees it (mapped into its own box and spread evenly).
// The accented letters of the font ink files given after --fonts
// (hwr/tools/font_ink.h) join them, each varied `font variations` times as
// another hand might write it. Every ink goes through the engine's own trace
// conversion, stroke loading and shape building; per code, source (the
// written letters, the fonts) and stroke count a few representative inks are
// kept by k-medoids under the matcher's distance. Fixed seeds: the same data and arguments give the same files.
//
//   tarvo_accent_model <unipen root> <latin_ex_a.mod> <vi.mod> <per-class> <seed> <contributor>...
//       [--fonts <font variations> <font ink file>...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/accent.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"
#include "hwr/tools/font_ink.h"
#include "hwr/tools/latin_marks.h"
#include "hwr/tools/tarvo_ink_patterns.h"

namespace fs = std::filesystem;

namespace {

using varnel::hwr::Point;
using varnel::hwr::TraceBase;

using tarvo_ink_patterns::Add;
using tarvo_ink_patterns::Groups;
using tarvo_ink_patterns::Shapes;
using tarvo_medoids::Pattern;

// A written letter as drawing strokes, the pen-up moves left out.
latin_marks::Ink ToInk(const TraceBase<Point>& trace) {
  latin_marks::Ink ink(1);
  for (size_t i = 0; i < trace.Size(); ++i) {
    if (TraceBase<Point>::IsAttrib(trace[i])) {
      if (!ink.back().empty()) ink.emplace_back();
      continue;
    }
    ink.back().push_back({static_cast<double>(trace[i].x), static_cast<double>(trace[i].y)});
  }
  if (ink.back().empty()) ink.pop_back();
  return ink;
}

// The stem of an i or j without its dot: the strokes much smaller than the
// largest are left out.
latin_marks::Ink WithoutDot(const latin_marks::Ink& ink) {
  double largest = 0;
  std::vector<double> sizes;
  for (const auto& s : ink) {
    const latin_marks::Box b = latin_marks::BoxOf({s});
    sizes.push_back(std::max(b.right - b.left, b.bottom - b.top));
    largest = std::max(largest, sizes.back());
  }
  latin_marks::Ink out;
  for (size_t i = 0; i < ink.size(); ++i) {
    if (sizes[i] * 4 >= largest) out.push_back(ink[i]);
  }
  return out;
}

// A one-stroke u written as a hook and a separate right stem, as printed u's
// are built and as writers who lift the pen at the top of the stem write
// it: the hook ends at the stem's top, the stem runs from there down to the
// letter's bottom. Where the pen came back down the stem that part becomes
// the stem; where the stroke ends at the top the stem is drawn straight down.
// Empty when the ink is not one stroke or has no right stem top.
latin_marks::Ink SplitStem(const latin_marks::Ink& ink) {
  if (ink.size() != 1 || ink[0].size() < 6) return {};
  const latin_marks::Stroke& s = ink[0];
  const latin_marks::Box b = latin_marks::BoxOf(ink);
  const double w = b.right - b.left;
  const double h = b.bottom - b.top;
  if (w <= 0 || h <= 0) return {};
  // The stem's top: the highest point of the right half in the stroke's
  // later two thirds.
  size_t top = 0;
  for (size_t i = s.size() / 3; i < s.size(); ++i) {
    if (s[i].x < b.left + 0.5 * w) continue;
    if (top == 0 || s[i].y < s[top].y) top = i;
  }
  if (top == 0 || s[top].y > b.top + 0.4 * h) return {};
  double lowestAfter = s[top].y;
  for (size_t i = top; i < s.size(); ++i) lowestAfter = std::max(lowestAfter, s[i].y);
  latin_marks::Ink out(2);
  if (lowestAfter - s[top].y > 0.5 * h && top >= 2) {
    out[0].assign(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(top) + 1);
    out[1].assign(s.begin() + static_cast<std::ptrdiff_t>(top), s.end());
  } else {
    out[0] = s;
    const latin_marks::Pt from = s[top];
    for (int k = 0; k <= 8; ++k) out[1].push_back({from.x, from.y + (b.bottom - from.y) * k / 8.0});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The contributors end where the font ink files begin.
  int contributorsEnd = argc;
  for (int a = 6; a < argc; ++a) {
    if (std::string(argv[a]) == "--fonts") contributorsEnd = a;
  }
  if (argc < 7 || contributorsEnd == 6 || (contributorsEnd < argc && contributorsEnd + 2 >= argc)) {
    std::fprintf(stderr,
                 "usage: %s <unipen root> <latin_ex_a.mod> <vi.mod> <per-class> <seed> <contributor>... "
                 "[--fonts <font variations> <font ink file>...]\n",
                 argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const size_t perClass = static_cast<size_t>(std::max(1, std::atoi(argv[4])));
  const uint32_t seed = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
  std::mt19937 random(seed);
  latin_marks::Random marks(seed + 1);

  // Base letters of the contributors, by letter, in file order.
  std::map<char, std::vector<latin_marks::Ink>> bases;
  for (int a = 6; a < contributorsEnd; ++a) {
    for (const char* category : {"1b", "1c"}) {
      const fs::path dir = fs::path(root) / "data" / category / argv[a];
      if (!fs::exists(dir)) continue;
      std::vector<std::string> files;
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".dat") {
          files.push_back(fs::relative(entry.path(), root).string());
        }
      }
      std::sort(files.begin(), files.end());
      for (const std::string& file : files) {
        varnel::hwr::testing::UnipenReader reader(root, true);
        std::vector<varnel::hwr::testing::UnipenSample> samples;
        std::string error;
        if (!reader.Read(file, &samples, &error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
        for (const auto& sample : samples) {
          if (sample.label.size() != 1 || !std::isalpha(static_cast<unsigned char>(sample.label[0]))) continue;
          latin_marks::Ink ink = ToInk(sample.trace);
          if (sample.label[0] == 'i' || sample.label[0] == 'j') ink = WithoutDot(ink);
          if (!ink.empty()) bases[sample.label[0]].push_back(std::move(ink));
        }
      }
    }
  }

  // Accented letters: up to 60 base inks each, taken evenly over the
  // contributors' samples, each with its marks drawn once.
  Groups letters;
  size_t inks = 0;
  for (const latin_marks::Letter& letter : latin_marks::Letters()) {
    const auto found = bases.find(letter.base);
    if (found == bases.end() || found->second.empty()) {
      std::fprintf(stderr, "no base letter %c for U+%04X\n", letter.base, letter.code);
      continue;
    }
    const std::vector<latin_marks::Ink>& inkOfBase = found->second;
    const size_t n = std::min<size_t>(60, inkOfBase.size());
    for (size_t i = 0; i < n; ++i) {
      latin_marks::Ink ink = inkOfBase[i * inkOfBase.size() / n];
      for (const latin_marks::Mark mark : letter.marks) latin_marks::AddMark(mark, 1.0, &marks, &ink);
      Pattern pattern;
      if (ink.size() > static_cast<size_t>(tarvo::kMaxShapeStrokes) || !Shapes(ink, &pattern)) continue;
      Add(&letters, letter.code, std::move(pattern));
      ++inks;
    }
  }
  // The letters on u once more with the u's stem a stroke of its own (the
  // contributors write their u in one stroke), their marks drawn by a
  // generator of their own and their templates chosen with one of their own,
  // so that the other templates stay as they are.
  Groups stemLetters;
  latin_marks::Random stemMarks(seed + 3);
  for (const latin_marks::Letter& letter : latin_marks::Letters()) {
    if (letter.base != 'u') continue;
    const auto found = bases.find(letter.base);
    if (found == bases.end() || found->second.empty()) continue;
    const std::vector<latin_marks::Ink>& inkOfBase = found->second;
    const size_t n = std::min<size_t>(60, inkOfBase.size());
    for (size_t i = 0; i < n; ++i) {
      latin_marks::Ink ink = SplitStem(inkOfBase[i * inkOfBase.size() / n]);
      if (ink.empty()) continue;
      for (const latin_marks::Mark mark : letter.marks)
        latin_marks::AddMark(mark, 1.0, &stemMarks, &ink);
      Pattern pattern;
      if (ink.size() > static_cast<size_t>(tarvo::kMaxShapeStrokes) || !Shapes(ink, &pattern))
        continue;
      Add(&stemLetters, letter.code, std::move(pattern));
      ++inks;
    }
  }
  std::printf("%zu accented inks\n", inks);
  // Accented letters of the fonts.
  if (contributorsEnd < argc) {
    const int fontVariations = std::clamp(std::atoi(argv[contributorsEnd + 1]), 1, 1000);
    pen_ink::Random vary(seed + 2);
    for (int a = contributorsEnd + 2; a < argc; ++a) {
      std::vector<font_ink::Sample> samples;
      std::string error;
      if (!font_ink::Read(argv[a], &samples, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      size_t fontInks = 0;
      for (const font_ink::Sample& sample : samples) {
        for (int i = 0; i < fontVariations; ++i) {
          Pattern pattern;
          if (sample.ink.size() > static_cast<size_t>(tarvo::kMaxShapeStrokes) ||
              !Shapes(pen_ink::Distort(sample.ink, 1.0, &vary), &pattern)) {
            continue;
          }
          // All fonts are one source: the medoids over their shapes keep
          // the ones that differ, fewer than a few per font.
          Add(&letters, sample.code, std::move(pattern), 1u);
          ++fontInks;
        }
      }
      std::printf("%s: %zu inks\n", argv[a], fontInks);
    }
  }
  std::mt19937 stemRandom(seed + 3);
  tarvo_ink_patterns::Write(
      argv[2], letters, perClass, &random, true, [](uint16_t) { return uint16_t{0}; }, &stemLetters,
      &stemRandom);

  // Tone marks: each drawn alone over a letter-sized box, then seen as the
  // decomposition sees a mark stroke.
  Groups tones;
  const struct {
    uint16_t code;
    latin_marks::Mark mark;
  } kTones[] = {{0x0300, latin_marks::kGrave},
                {0x0301, latin_marks::kAcute},
                {0x0303, latin_marks::kTilde},
                {0x0309, latin_marks::kHookAbove}};
  for (const auto& tone : kTones) {
    for (int i = 0; i < 80; ++i) {
      latin_marks::Ink ink{{{0, 0}, {0, 300}}};
      latin_marks::AddMark(tone.mark, 1.0, &marks, &ink);
      const latin_marks::Ink mark{ink.back()};
      Pattern pattern;
      if (!Shapes(mark, &pattern) || pattern.strokes != 1 || pattern.shapes[0].unCoordBytes != 24) continue;
      tarvo::STROKE_SHAPE& one = pattern.shapes[0];
      int16_t box[4] = {255, 255, 0, 0};
      for (const tarvo::Point8& p : one.udPoint) {
        box[0] = std::min<int16_t>(box[0], p.x);
        box[1] = std::min<int16_t>(box[1], p.y);
        box[2] = std::max<int16_t>(box[2], p.x);
        box[3] = std::max<int16_t>(box[3], p.y);
      }
      for (tarvo::Point8& p : one.udPoint) tarvo::EFEATURE_RescalePoint(box, &p);
      tarvo::STROKE_ResampleEqualDistance(one.udPoint, tarvo::kShapePoints);
      tarvo::EFEATURE_UpdateQuadrantBits(&one);
      Add(&tones, tone.code, std::move(pattern));
    }
  }
  // Flag 1 lets the mark check re-decide grave, tilde and hook above.
  tarvo_ink_patterns::Write(argv[3], tones, perClass, &random, true, [](uint16_t) { return uint16_t{1}; });
  return 0;
}
