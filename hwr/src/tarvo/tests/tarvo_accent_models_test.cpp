// Accented Latin and Vietnamese letters through the function interface with
// the checked-in models (latin_1.mod, latin_ex_a.mod, vi.mod) in a package
// on disk: base letters of a UNIPEN contributor whose ink built no model,
// with marks drawn from their descriptions with seeds the models were not
// built from, in the models' range of variation and in a wider one; and the
// Vietnamese horned vowels from a measuring hand that shares nothing with
// those descriptions (viet_pen_hand.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/tests/latin_hand_marks.h"
#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/tests/viet_pen_hand.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/tools/latin_marks.h"

namespace tarvo_accent_models_test {

namespace fs = std::filesystem;
using latin_marks::Ink;
using latin_marks::Mark;

// A file of the tests' data folder, whole.
std::string DataFile(const std::string& name) {
  return tarvo::testing::ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/" + name);
}

// A character-mode package of one locale with the three Latin models.
class LatinPackage : public tarvo_package_session::TarvoPackageSession {
 public:
  LatinPackage(INKORA_LANG language, const char* folder) {
    const fs::path tarvo = MakePackage("tarvo_accents_XXXXXX", folder);
    if (tarvo.empty()) return;
    for (const char* model : {"latin_1.mod", "latin_ex_a.mod", "vi.mod"}) WriteFile(tarvo / model, DataFile(model));
    Open(0, language, static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4), 5);
  }

  // The candidates of the first block (empty when the answer is an error).
  std::vector<std::wstring> Recognize(const Ink& ink) {
    std::vector<std::wstring> texts;
    INKORAInkClear(ink_);
    for (const auto& stroke : ink) {
      for (const auto& p : stroke) INKORAAddPoint(ink_, static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
      INKORAEndStroke(ink_);
    }
    if (INKORAecognize(ink_, result_) != 0) return texts;
    return FirstBlockCandidates();
  }
};

// Letters of the held-apart contributor by letter, pen-down strokes only,
// moved to positive coordinates; i and j without their dot.
std::map<char, std::vector<Ink>> ReadBases() {
  std::map<char, std::vector<Ink>> bases;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR, true);
  for (const char* category : {"1b", "1c"}) {
    std::vector<varnel::hwr::testing::UnipenSample> samples;
    for (const char* file : {"apb02/app0237.dat", "apb05/app0562.dat", "apb08/app0802.dat", "apb08/app0875.dat",
                             "apb14/app1425.dat", "apb15/app1564.dat", "apb17/app1795.dat", "apb22/app2205.dat",
                             "apb23/app2353.dat", "apb32/app3258.dat", "apb38/app3802.dat", "apb40/app4052.dat"}) {
      std::string error;
      EXPECT_TRUE(reader.Read(std::string("data/") + category + "/apb/" + file, &samples, &error)) << error;
    }
    for (const auto& sample : samples) {
      if (sample.label.size() != 1) continue;
      Ink ink(1);
      for (size_t i = 0; i < sample.trace.Size(); ++i) {
        const auto& p = sample.trace[i];
        if (varnel::hwr::TraceBase<varnel::hwr::Point>::IsAttrib(p)) {
          if (!ink.back().empty()) ink.emplace_back();
          continue;
        }
        ink.back().push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
      }
      if (ink.back().empty()) ink.pop_back();
      const char c = sample.label[0];
      if (c == 'i' || c == 'j') {
        // The dot is the stroke much smaller than the stem.
        Ink stem;
        const latin_marks::Box whole = latin_marks::BoxOf(ink);
        for (const auto& s : ink) {
          const latin_marks::Box b = latin_marks::BoxOf({s});
          if (4 * std::max(b.right - b.left, b.bottom - b.top) >= whole.bottom - whole.top) stem.push_back(s);
        }
        ink = stem;
      }
      if (ink.empty()) continue;
      const latin_marks::Box b = latin_marks::BoxOf(ink);
      for (auto& s : ink) {
        for (auto& p : s) {
          p.x += 200 - b.left;
          p.y += 200 - b.top;
        }
      }
      bases[c].push_back(std::move(ink));
    }
  }
  return bases;
}

using tarvo::testing::Tally;

// Reads every letter of `codes` (the letter table's codes, or Vietnamese
// letters given with their base and marks) `variations` times.
Tally Read(LatinPackage* package, const std::map<char, std::vector<Ink>>& bases,
           const std::vector<latin_marks::Letter>& letters, int variations, uint32_t seed, double strength,
           bool show) {
  latin_marks::Random random(seed);
  Tally t;
  for (const auto& letter : letters) {
    const auto found = bases.find(letter.base);
    if (found == bases.end()) continue;
    for (int v = 0; v < variations; ++v) {
      Ink ink = found->second[static_cast<size_t>(v) % found->second.size()];
      for (const Mark mark : letter.marks) latin_marks::AddMark(mark, strength, &random, &ink);
      const std::vector<std::wstring> texts = package->Recognize(ink);
      const std::wstring want(1, static_cast<wchar_t>(letter.code));
      t.Count(texts, want);
      if (show && (texts.empty() || texts[0] != want)) {
        std::printf("  U+%04X read U+%04X (%zu candidates)\n", letter.code, texts.empty() ? 0u : static_cast<unsigned>(texts[0].empty() ? 0 : texts[0][0]), texts.size());
      }
    }
  }
  return t;
}

std::vector<latin_marks::Letter> Pick(const std::wstring& codes) {
  std::vector<latin_marks::Letter> out;
  for (const wchar_t c : codes) {
    for (const auto& letter : latin_marks::Letters()) {
      if (letter.code == static_cast<uint16_t>(c)) out.push_back(letter);
    }
  }
  return out;
}

TEST(TarvoAccentModels, AccentedLettersOfEachLanguage) {
  const auto bases = ReadBases();
  ASSERT_GE(bases.size(), 40u);
  const struct {
    const char* name;
    INKORA_LANG language;
    const char* folder;
    const wchar_t* letters;
  } languages[] = {
      {"fr_FR", INKORA_LANG_FR_FR, "fr_FR.hdb", L"àâçèéêëîïôùûüÀÂÇÈÉÊËÎÔÙÛÜ"},
      {"es_ES", INKORA_LANG_ES_ES, "es_ES.hdb", L"áéíñóúüÁÉÍÑÓÚÜ"},
      {"de_DE", INKORA_LANG_DE_DE, "de_DE.hdb", L"äöüÄÖÜ"},
  };
  for (const auto& language : languages) {
    LatinPackage package(language.language, language.folder);
    ASSERT_EQ(0, package.applied()) << language.name;
    const auto letters = Pick(language.letters);
    for (const auto& [range, seed, strength] : {std::tuple{"models' range", 9001u, 1.0},
                                                std::tuple{"1.5 times wider", 9002u, 1.5}}) {
      const Tally t = Read(&package, bases, letters, 6, seed, strength, seed == 9001u);
      std::printf("%s, %s: %d letters, top-1 %d, top-5 %d\n", language.name, range, t.total, t.top1, t.top5);
      EXPECT_GE(t.top5 * 100, t.total * 80) << language.name << ", " << range;
    }
  }
}

TEST(TarvoAccentModels, VietnameseLettersWithStackedMarks) {
  const auto bases = ReadBases();
  LatinPackage package(INKORA_LANG_VI_VN, "vi_VN_single.hdb");
  ASSERT_EQ(0, package.applied());
  using latin_marks::kAcute;
  using latin_marks::kBreve;
  using latin_marks::kCircumflex;
  using latin_marks::kDotBelow;
  using latin_marks::kGrave;
  using latin_marks::kHookAbove;
  using latin_marks::kHorn;
  using latin_marks::kTilde;
  // Tone marks alone, and on letters whose circumflex, breve or horn is part
  // of the letter.
  const std::vector<latin_marks::Letter> letters = {
      {0x00E1, 'a', {kAcute}},  {0x00E0, 'a', {kGrave}},  {0x1EA3, 'a', {kHookAbove}},
      {0x00E3, 'a', {kTilde}},  {0x1EA1, 'a', {kDotBelow}}, {0x1EBF, 'e', {kCircumflex, kAcute}},
      {0x1EC1, 'e', {kCircumflex, kGrave}}, {0x1EC3, 'e', {kCircumflex, kHookAbove}},
      {0x1EC5, 'e', {kCircumflex, kTilde}}, {0x1EC7, 'e', {kCircumflex, kDotBelow}},
      {0x1EA5, 'a', {kCircumflex, kAcute}}, {0x1EA7, 'a', {kCircumflex, kGrave}},
      {0x1ED1, 'o', {kCircumflex, kAcute}}, {0x1ED3, 'o', {kCircumflex, kGrave}},
      {0x1EAF, 'a', {kBreve, kAcute}},      {0x1EB1, 'a', {kBreve, kGrave}},
      {0x1EDB, 'o', {kHorn, kAcute}},       {0x1EDD, 'o', {kHorn, kGrave}},
      {0x1EE9, 'u', {kHorn, kAcute}},       {0x1EEB, 'u', {kHorn, kGrave}},
      {0x00F3, 'o', {kAcute}},              {0x00FA, 'u', {kAcute}},
  };
  for (const auto& [range, seed, strength] : {std::tuple{"models' range", 9003u, 1.0},
                                              std::tuple{"1.5 times wider", 9004u, 1.5}}) {
    const Tally t = Read(&package, bases, letters, 6, seed, strength, seed == 9003u);
    std::printf("vi_VN, %s: %d letters, top-1 %d, top-5 %d\n", range, t.total, t.top1, t.top5);
    EXPECT_GE(t.top5 * 100, t.total * 80) << range;
  }
}

// Reads every letter `variations` times, its marks written by the second
// hand on the held-apart contributor's base letters.
Tally ReadSecondHand(LatinPackage* package, const std::map<char, std::vector<Ink>>& bases,
                     const std::vector<latin_hand_marks::Letter>& letters, int variations, std::mt19937* random,
                     std::string* misses) {
  Tally t;
  for (const auto& letter : letters) {
    const auto found = bases.find(letter.base);
    if (found == bases.end()) continue;
    for (int v = 0; v < variations; ++v) {
      const Ink& base = found->second[static_cast<size_t>(v + 3) % found->second.size()];
      latin_hand_marks::Ink ink;
      for (const auto& stroke : base) {
        ink.emplace_back();
        for (const auto& p : stroke) ink.back().push_back({p.x, p.y});
      }
      const latin_marks::Box box = latin_marks::BoxOf(base);
      for (const auto mark : letter.marks) {
        latin_hand_marks::AddMark(mark, std::max(box.bottom - box.top, 1.0), 1.0, random, &ink);
      }
      Ink written;
      for (const auto& line : ink) {
        written.emplace_back();
        for (const auto& p : line) written.back().push_back({p.x, p.y});
      }
      const std::vector<std::wstring> texts = package->Recognize(written);
      if (!t.Count(texts, std::wstring(1, static_cast<wchar_t>(letter.code)))) {
        char name[16];
        std::snprintf(name, sizeof name, " U+%04X", letter.code);
        *misses += name;
      }
    }
  }
  return t;
}

// The marks of a second hand, written apart from the drawings the accent
// models were built from, on base letters of a contributor whose ink built
// no model: fr_FR, es_ES and de_DE letters, and Vietnamese letters with
// stacked marks.
TEST(TarvoAccentModels, MarksOfASecondHand) {
  const auto bases = ReadBases();
  ASSERT_GE(bases.size(), 40u);
  using M = latin_hand_marks::Mark;
  const M acute = latin_hand_marks::kAcute, grave = latin_hand_marks::kGrave, hat = latin_hand_marks::kHat,
          dots = latin_hand_marks::kTwoDots, wave = latin_hand_marks::kWave, hook = latin_hand_marks::kHookBelow,
          under = latin_hand_marks::kDotUnder, over = latin_hand_marks::kHookOver, cup = latin_hand_marks::kCup,
          horn = latin_hand_marks::kHornMark;
  const struct {
    const char* name;
    INKORA_LANG language;
    const char* folder;
    std::vector<latin_hand_marks::Letter> letters;
  } languages[] = {
      {"fr_FR",
       INKORA_LANG_FR_FR,
       "fr_FR.hdb",
       {{0xE0, 'a', {grave}}, {0xE2, 'a', {hat}},   {0xE7, 'c', {hook}},  {0xE8, 'e', {grave}}, {0xE9, 'e', {acute}},
        {0xEA, 'e', {hat}},   {0xEB, 'e', {dots}},  {0xEE, 'i', {hat}},   {0xEF, 'i', {dots}},  {0xF4, 'o', {hat}},
        {0xF9, 'u', {grave}}, {0xFB, 'u', {hat}},   {0xC0, 'A', {grave}}, {0xC7, 'C', {hook}},  {0xC9, 'E', {acute}},
        {0xC8, 'E', {grave}}, {0xCA, 'E', {hat}},   {0xD4, 'O', {hat}}}},
      {"es_ES",
       INKORA_LANG_ES_ES,
       "es_ES.hdb",
       {{0xE1, 'a', {acute}}, {0xE9, 'e', {acute}}, {0xED, 'i', {acute}}, {0xF1, 'n', {wave}}, {0xF3, 'o', {acute}},
        {0xFA, 'u', {acute}}, {0xFC, 'u', {dots}},  {0xC1, 'A', {acute}}, {0xD1, 'N', {wave}}, {0xD3, 'O', {acute}}}},
      {"de_DE",
       INKORA_LANG_DE_DE,
       "de_DE.hdb",
       {{0xE4, 'a', {dots}}, {0xF6, 'o', {dots}}, {0xFC, 'u', {dots}}, {0xC4, 'A', {dots}}, {0xD6, 'O', {dots}},
        {0xDC, 'U', {dots}}}},
      {"vi_VN",
       INKORA_LANG_VI_VN,
       "vi_VN_single.hdb",
       {{0x00E1, 'a', {acute}},      {0x00E0, 'a', {grave}},      {0x1EA3, 'a', {over}},       {0x00E3, 'a', {wave}},
        {0x1EA1, 'a', {under}},      {0x1EBF, 'e', {hat, acute}}, {0x1EC1, 'e', {hat, grave}}, {0x1EC3, 'e', {hat, over}},
        {0x1EC5, 'e', {hat, wave}},  {0x1EC7, 'e', {hat, under}}, {0x1EA5, 'a', {hat, acute}}, {0x1ED3, 'o', {hat, grave}},
        {0x1EAF, 'a', {cup, acute}}, {0x1EB1, 'a', {cup, grave}}, {0x1EDB, 'o', {horn, acute}}, {0x1EEB, 'u', {horn, grave}}}},
  };
  std::mt19937 random(5904);
  for (const auto& language : languages) {
    LatinPackage package(language.language, language.folder);
    ASSERT_EQ(0, package.applied()) << language.name;
    std::string misses;
    const Tally t = ReadSecondHand(&package, bases, language.letters, 4, &random, &misses);
    std::printf("second hand, %s: %d letters, top-1 %d, top-5 %d; not in five:%s\n", language.name, t.total, t.top1,
                t.top5, misses.c_str());
    ASSERT_GT(t.total, 0) << language.name;
    EXPECT_GE(t.top5 * 100, t.total * 80) << language.name;
  }
}

// A horn as people write it apart from any drawing the models came from: a
// tick up and to the right from the top of the u's right stem, either
// touching the stem or a little apart from it, turning back at its end.
void AddTickHorn(std::mt19937* random, bool apart, Ink* ink) {
  const latin_marks::Box b = latin_marks::BoxOf(*ink);
  const double h = std::max(b.bottom - b.top, 1.0);
  std::uniform_real_distribution<double> jitter(-0.04, 0.04);
  const double x0 = b.right + (apart ? 0.08 : 0.0) * h + jitter(*random) * h;
  const double y0 = b.top + (0.18 + jitter(*random)) * h;
  const double x1 = x0 + (0.22 + jitter(*random)) * h;
  const double y1 = y0 - (0.22 + jitter(*random)) * h;
  latin_marks::Stroke line;
  for (int k = 0; k <= 8; ++k) line.push_back({x0 + (x1 - x0) * k / 8, y0 + (y1 - y0) * k / 8 * k / 8});
  line.push_back({x1 - 0.06 * h, y1 - 0.04 * h});
  ink->push_back(line);
}

// The u with horn alone and under each tone mark, the marks written by the
// second hand on the held-apart contributor's u, small and capital.
TEST(TarvoAccentModels, UWithHornAndItsTones) {
  const auto bases = ReadBases();
  LatinPackage package(INKORA_LANG_VI_VN, "vi_VN_single.hdb");
  ASSERT_EQ(0, package.applied());
  const auto horn = latin_hand_marks::kHornMark;
  const std::vector<latin_hand_marks::Letter> letters = {
      {0x01B0, 'u', {horn}},
      {0x1EE9, 'u', {horn, latin_hand_marks::kAcute}},
      {0x1EEB, 'u', {horn, latin_hand_marks::kGrave}},
      {0x1EED, 'u', {horn, latin_hand_marks::kHookOver}},
      {0x1EEF, 'u', {horn, latin_hand_marks::kWave}},
      {0x1EF1, 'u', {horn, latin_hand_marks::kDotUnder}},
  };
  std::mt19937 random(7303);
  std::string misses;
  const Tally t = ReadSecondHand(&package, bases, letters, 6, &random, &misses);
  std::printf("u with horn: %d letters, top-1 %d, top-5 %d; not in five:%s\n", t.total, t.top1, t.top5,
              misses.c_str());
  ASSERT_GT(t.total, 0);
  EXPECT_GE(t.top5 * 100, t.total * 80);
  // The tick horn, touching the stem or apart, under the second hand's tones.
  const auto found = bases.find('u');
  ASSERT_NE(bases.end(), found);
  const latin_hand_marks::Mark tones[] = {latin_hand_marks::kAcute, latin_hand_marks::kGrave,
                                          latin_hand_marks::kHookOver, latin_hand_marks::kWave,
                                          latin_hand_marks::kDotUnder};
  const uint16_t codes[] = {0x01B0, 0x1EE9, 0x1EEB, 0x1EED, 0x1EEF, 0x1EF1};
  Tally tick;
  std::string tickMisses;
  for (int v = 0; v < 12; ++v) {
    for (int tone = -1; tone < 5; ++tone) {
      Ink ink = found->second[static_cast<size_t>(v) % found->second.size()];
      AddTickHorn(&random, v % 2 == 1, &ink);
      if (tone >= 0) {
        latin_hand_marks::Ink marked;
        for (const auto& stroke : ink) {
          marked.emplace_back();
          for (const auto& p : stroke) marked.back().push_back({p.x, p.y});
        }
        const latin_marks::Box box = latin_marks::BoxOf(ink);
        latin_hand_marks::AddMark(tones[tone], std::max(box.bottom - box.top, 1.0), 1.0, &random, &marked);
        ink.clear();
        for (const auto& stroke : marked) {
          ink.emplace_back();
          for (const auto& p : stroke) ink.back().push_back({p.x, p.y});
        }
      }
      const uint16_t code = codes[tone + 1];
      const std::vector<std::wstring> texts = package.Recognize(ink);
      if (!tick.Count(texts, std::wstring(1, static_cast<wchar_t>(code)))) {
        char name[16];
        std::snprintf(name, sizeof name, " U+%04X", code);
        tickMisses += name;
      }
    }
  }
  std::printf("u with a tick horn: %d letters, top-1 %d, top-5 %d; not in five:%s\n", tick.total, tick.top1,
              tick.top5, tickMisses.c_str());
  // Measured 36 of 36 and 71 of 72 in the first five; first is always the
  // capital of the same shape (Ư and its tones), the small letter second.
  EXPECT_GE(tick.top5 * 100, tick.total * 80);
}

// Readings of the horned vowels by source: the measuring hand's two type
// faces, and the held-apart contributor's own u and o under the measuring
// hand's marks; per letter over both.
struct HornReading {
  Tally faces;
  Tally written;
  std::map<uint16_t, Tally> letters;
  std::string misses;
};

// Reads each letter `variations` times from each of the three writings (two
// faces, the contributor), with the horn shapes in turn and the tone written
// after the horn or before it in turn; all drawn from `seed`.
HornReading ReadHornedVowels(
    LatinPackage* package, const std::map<char, std::vector<Ink>>& bases,
    const std::vector<std::tuple<uint16_t, char, viet_pen_hand::Tone>>& letters, int variations,
    uint32_t seed) {
  using viet_pen_hand::Face;
  using viet_pen_hand::Horn;
  std::mt19937 random(seed);
  HornReading reading;
  const Horn horns[] = {Horn::kTick, Horn::kBentTick, Horn::kCurl};
  for (const auto& [code, base, tone] : letters) {
    const auto found = bases.find(base);
    if (found == bases.end() || found->second.empty()) continue;
    for (int v = 0; v < variations; ++v) {
      for (int source = 0; source < 3; ++source) {
        const Horn horn = horns[(v + source) % 3];
        const bool toneFirst = (v + source / 2) % 2 == 1;
        viet_pen_hand::Ink ink;
        if (source < 2) {
          ink = viet_pen_hand::Write(base, source == 0 ? Face::kGrotesque : Face::kRoundHand, horn,
                                     tone, toneFirst, &random);
        } else {
          const Ink& letter = found->second[static_cast<size_t>(v * 7 + 1) % found->second.size()];
          viet_pen_hand::Ink raw;
          for (const auto& stroke : letter) {
            raw.emplace_back();
            for (const auto& p : stroke) raw.back().push_back({p.x, p.y});
          }
          double width = 0;
          const viet_pen_hand::Ink em = viet_pen_hand::ToEm(raw, &width);
          // The horn grows from the top of a u's right stem, from the upper
          // right of an o's bowl.
          const viet_pen_hand::P root =
              base == 'u' ? viet_pen_hand::P{width, 0.02} : viet_pen_hand::P{0.9 * width, 0.2};
          ink = viet_pen_hand::WriteOn(em, root, width, horn, tone, toneFirst, &random);
        }
        Ink written;
        for (const auto& stroke : ink) {
          written.emplace_back();
          for (const auto& p : stroke) written.back().push_back({p.x, p.y});
        }
        const std::vector<std::wstring> texts = package->Recognize(written);
        const std::wstring want(1, static_cast<wchar_t>(code));
        reading.letters[code].Count(texts, want);
        if (!(source < 2 ? reading.faces : reading.written).Count(texts, want)) {
          char name[64];
          std::snprintf(
              name, sizeof name, " U+%04X (%s, horn %d, %s: U+%04X)", code,
              source == 0   ? "grotesque"
              : source == 1 ? "round hand"
                            : "contributor",
              static_cast<int>(horn), toneFirst ? "tone first" : "horn first",
              texts.empty() || texts[0].empty() ? 0u : static_cast<unsigned>(texts[0][0]));
          reading.misses += name;
        }
      }
    }
  }
  return reading;
}

// The u with a horn, alone and under each tone, from ink made apart from the
// models' drawings (viet_pen_hand.h): a u whose right stem is a stroke of
// its own, as the grotesque face writes it, read as another letter under
// every tone (Ý, Ỳ, Ê and the like) before the accent model held such a u.
// The o with a horn is read from the same hand as a check that nothing else
// moved.
TEST(TarvoAccentModels, HornedVowelsOfAnotherHand) {
  const auto bases = ReadBases();
  LatinPackage package(INKORA_LANG_VI_VN, "vi_VN_single.hdb");
  ASSERT_EQ(0, package.applied());
  using viet_pen_hand::Tone;
  const std::vector<std::tuple<uint16_t, char, Tone>> us = {
      {0x01B0, 'u', Tone::kNone}, {0x1EE9, 'u', Tone::kAcute}, {0x1EEB, 'u', Tone::kGrave},
      {0x1EED, 'u', Tone::kHook}, {0x1EEF, 'u', Tone::kTilde}, {0x1EF1, 'u', Tone::kDotBelow}};
  const std::vector<std::tuple<uint16_t, char, Tone>> os = {
      {0x01A1, 'o', Tone::kNone}, {0x1EDB, 'o', Tone::kAcute}, {0x1EDD, 'o', Tone::kGrave},
      {0x1EDF, 'o', Tone::kHook}, {0x1EE1, 'o', Tone::kTilde}, {0x1EE3, 'o', Tone::kDotBelow}};
  for (const auto& [name, letters, seed] :
       {std::tuple{"u", us, 6217u}, std::tuple{"o", os, 6218u}}) {
    const HornReading r = ReadHornedVowels(&package, bases, letters, 4, seed);
    std::printf(
        "%s with a horn: faces %d, top-1 %d, top-5 %d; contributor %d, top-1 %d, top-5 %d; not in "
        "five:%s\n",
        name, r.faces.total, r.faces.top1, r.faces.top5, r.written.total, r.written.top1,
        r.written.top5, r.misses.c_str());
    ASSERT_GT(r.faces.total, 0) << name;
    ASSERT_GT(r.written.total, 0) << name;
    EXPECT_GE(r.faces.top5 * 100, r.faces.total * 80) << name << ", faces";
    EXPECT_GE(r.written.top5 * 100, r.written.total * 80) << name << ", contributor";
    for (const auto& [code, t] : r.letters) {
      EXPECT_GE(t.top5 * 100, t.total * 80)
          << "U+" << std::hex << code << ": " << std::dec << t.top5 << " of " << t.total;
    }
  }
}

}  // namespace tarvo_accent_models_test
