// The Korean template model ("Tarvo/ko.mod") from jamo stroke paths.
//
//   tarvo_hangul_model <output> <samples> <seed>
//
// For every initial consonant, vowel and final consonant in every layout its
// vowel gives it, `samples` syllables are drawn (hangul_ink.h, distortions
// from `seed`) around rotating companion components. Each drawing goes
// through the engine's own normalisation and turning points, and each of its
// components through the engine's own key and input pattern, so a template is
// what the matcher later sees of that component. Records are written bucket
// by bucket in the model's layout; the same arguments give the same bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/tools/hangul_ink.h"

namespace {

using tarvo::FeaturePointRecord;
using tarvo::InputPattern;

struct Template {
  int16_t key;
  uint16_t flags;
  uint16_t code;
  std::vector<uint8_t> starts;
  std::vector<uint8_t> xy;

  bool operator<(const Template& o) const { return key < o.key; }
  bool operator==(const Template& o) const {
    return key == o.key && code == o.code && starts == o.starts && xy == o.xy;
  }
};

void Put16(std::vector<uint8_t>* out, int v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// The engine's normalisation and turning points of one drawing; false when
// the ink does not fit the working ink.
bool TurningPoints(const hangul_ink::Syllable& s) {
  static tarvo::TarvoWorkInk ink;
  ink = tarvo::TarvoWorkInk{};
  for (const auto& stroke : s.strokes) {
    if (ink.strokeCount >= tarvo::kMaxCharStrokes) return false;
    for (const auto& [x, y] : stroke) {
      if (ink.pointCount >= tarvo::kMaxCharPoints) return false;
      ink.points[ink.pointCount].x = static_cast<int16_t>(x);
      ink.points[ink.pointCount].y = static_cast<int16_t>(y);
      ++ink.pointCount;
    }
    ++ink.strokeCount;
    ink.strokeEnd[ink.strokeCount] = ink.pointCount;
  }
  tarvo::TarvoContext context{};
  context.modeFlags = tarvo::RECOG_MODE_HANGUL | tarvo::RECOG_MODE_CODE_UNICODE;
  return tarvo::HANGUL_FindTurningPoints(&context, &ink);
}

// The template of strokes [first, end) of the last drawing as a component of
// the given kind.
bool Component(int first, int end, int kind, uint16_t code, uint16_t flags, std::vector<Template>* out) {
  InputPattern pattern{};
  const int16_t key = tarvo::TPL_ComputeKey(&tarvo::gHangulTurningRecord, first, end, kind,
                                            kind == tarvo::kHangulKindVowel ? code : 0, &pattern);
  if (key < 0 || key >= 399) return false;
  Template t{key, flags, code, {}, {}};
  for (int s = 0; s <= pattern.strokeCount; ++s) t.starts.push_back(pattern.strokeStart[s]);
  for (int i = 0; i < pattern.pointCount; ++i) {
    t.xy.push_back(pattern.points[i].x);
    t.xy.push_back(pattern.points[i].y);
  }
  out->push_back(std::move(t));
  return true;
}

// Companions of a component: vowels of each layout, finals, initials.
const int kLayoutVowels[3][3] = {{2, 6, 28}, {12, 19, 26}, {13, 20, 27}};
const int kCompanionFinals[3] = {4, 23, 9};
const int kCompanionInitials[3] = {23, 1, 21};

uint16_t ConsonantCode(int index) { return static_cast<uint16_t>(index << 10); }
uint16_t VowelCode(int index) { return static_cast<uint16_t>(index << 5); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <output> <samples> <seed>\n", argv[0]);
    return 2;
  }
  const int samples = std::atoi(argv[2]);
  const uint64_t seed = std::strtoull(argv[3], nullptr, 10);
  if (samples < 1 || samples > 50) {
    std::fprintf(stderr, "samples must be 1..50\n");
    return 2;
  }
  hangul_ink::Rng rng(seed);
  std::vector<Template> templates;
  int dropped = 0;
  for (int k = 0; k < samples; ++k) {
    for (int withFinal = 0; withFinal < 2; ++withFinal) {
      for (int layout = 0; layout < 3; ++layout) {
        const int v = kLayoutVowels[layout][k % 3];
        const int f = withFinal ? kCompanionFinals[(k + layout) % 3] : 0;
        for (int i : hangul_ink::Initials()) {
          const hangul_ink::Syllable s = hangul_ink::Draw(i, v, f, rng);
          if (!TurningPoints(s) || !Component(0, s.vowelFirst, tarvo::kHangulKindInitial, ConsonantCode(i), 0,
                                              &templates)) {
            ++dropped;
          }
        }
        if (withFinal) {
          for (int fc : hangul_ink::Finals()) {
            const hangul_ink::Syllable s = hangul_ink::Draw(kCompanionInitials[k % 3], v, fc, rng);
            if (!TurningPoints(s) || !Component(s.vowelEnd, static_cast<int>(s.strokes.size()),
                                                tarvo::kHangulKindFinal, ConsonantCode(fc), 0, &templates)) {
              ++dropped;
            }
          }
        }
      }
      for (int v : hangul_ink::Vowels()) {
        const int f = withFinal ? kCompanionFinals[k % 3] : 0;
        const hangul_ink::Syllable s = hangul_ink::Draw(kCompanionInitials[k % 3], v, f, rng);
        // A compound vowel's template says how many strokes its first part has.
        const uint16_t flags =
            s.vowelSplit > 0 ? static_cast<uint16_t>(0x4000 | ((s.vowelSplit - 1) << 12)) : 0;
        if (!TurningPoints(s) ||
            !Component(s.vowelFirst, s.vowelEnd, tarvo::kHangulKindVowel, VowelCode(v), flags, &templates)) {
          ++dropped;
        }
      }
    }
  }
  std::stable_sort(templates.begin(), templates.end());
  templates.erase(std::unique(templates.begin(), templates.end()), templates.end());
  std::vector<uint8_t> records;
  for (const Template& t : templates) {
    const int n = static_cast<int>(t.starts.size()) - 1;
    const int m = static_cast<int>(t.xy.size() / 2);
    Put16(&records, t.key);
    Put16(&records, n);
    Put16(&records, m);
    Put16(&records, t.flags);
    Put16(&records, 0);
    Put16(&records, t.code);
    for (int b = 0; b < 11; ++b) records.push_back(0);
    records.insert(records.end(), t.starts.begin(), t.starts.end());
    records.insert(records.end(), t.xy.begin(), t.xy.end());
  }
  std::vector<uint8_t> model;
  const uint32_t length = static_cast<uint32_t>(records.size());
  for (int b = 0; b < 4; ++b) model.push_back(static_cast<uint8_t>(length >> (8 * b)));
  model.insert(model.end(), records.begin(), records.end());
  std::ofstream(argv[1], std::ios::binary)
      .write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));
  std::printf("%zu templates, %zu bytes, %d components without a key\n", templates.size(), model.size(), dropped);
  return 0;
}
