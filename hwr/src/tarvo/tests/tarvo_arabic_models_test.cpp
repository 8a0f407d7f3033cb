// Arabic letters in each positional form, Arabic-Indic digits and Arabic
// punctuation through the function interface with the checked-in models
// (ar.mod, ar_sym.mod) in an ar_AE package on disk: every character drawn
// from its description with seeds the models were not built from, in the
// models' range of variation and in a wider one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/tarvo/tests/arabic_hand.h"
#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/tools/arabic_letters.h"

namespace tarvo_arabic_models_test {

namespace fs = std::filesystem;
using arabic_letters::Character;
using arabic_letters::Form;

// A file of the tests' data folder, whole.
std::string DataFile(const std::string& name) {
  return tarvo::testing::ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/" + name);
}

// A character-mode package of an Arabic-script locale with the two Arabic
// models, set up with the locale option that selects the locale's letters
// and the Arabic-Indic digits.
class ArabicPackage : public tarvo_package_session::TarvoPackageSession {
 public:
  explicit ArabicPackage(bool withModels = true, INKORA_LANG language = INKORA_LANG_AR_AE,
                         const char* folder = "ar_AE.hdb") {
    const fs::path tarvo = MakePackage("tarvo_arabic_XXXXXX", folder);
    if (tarvo.empty()) return;
    if (withModels) {
      for (const char* model : {"ar.mod", "ar_sym.mod"}) WriteFile(tarvo / model, DataFile(model));
    } else {
      WriteFile(tarvo / "latin_1.mod", DataFile("latin_1.mod"));
    }
    Open(0, language, INKORA_TYPE_0x10000, 5);
  }

  // The interface's answer and the candidates of the first block.
  int Recognize(const pen_ink::Ink& ink, std::vector<std::wstring>* texts) {
    INKORAInkClear(ink_);
    for (const auto& stroke : ink) {
      for (const auto& p : stroke) {
        INKORAAddPoint(ink_, static_cast<int>(std::lround(p.x)),
                       static_cast<int>(std::lround(p.y)));
      }
      INKORAEndStroke(ink_);
    }
    const int answer = INKORAecognize(ink_, result_);
    *texts = answer == 0 ? FirstBlockCandidates() : std::vector<std::wstring>{};
    return answer;
  }
};

using tarvo::testing::Tally;

// Reads every character of the list in `form` (or its only form) `variations`
// times; `want` maps a character to the code it must read as.
template <class Want>
Tally Read(ArabicPackage* package, const std::vector<Character>& characters,
           const std::vector<Form>& forms, int variations, uint32_t seed, double strength,
           Want want, bool show) {
  pen_ink::Random random(seed);
  Tally t;
  for (const Character& c : characters) {
    for (const Form form : arabic_letters::FormsOf(c)) {
      if (std::find(forms.begin(), forms.end(), form) == forms.end()) continue;
      for (int v = 0; v < variations; ++v) {
        std::vector<std::wstring> texts;
        package->Recognize(arabic_letters::Draw(c, form, strength, &random), &texts);
        const std::wstring expected(1, static_cast<wchar_t>(want(c.code)));
        t.Count(texts, expected);
        if (show && (texts.empty() || texts[0] != expected)) {
          std::printf("  %s %s read U+%04X\n", c.name, arabic_letters::FormName(form),
                      texts.empty() || texts[0].empty() ? 0u : static_cast<unsigned>(texts[0][0]));
        }
      }
    }
  }
  return t;
}

uint16_t Same(uint16_t code) { return code; }

TEST(TarvoArabicModels, LettersInEachForm) {
  ArabicPackage package;
  ASSERT_EQ(0, package.applied());
  for (const Form form : {arabic_letters::kIsolated, arabic_letters::kInitial,
                          arabic_letters::kMedial, arabic_letters::kFinal}) {
    for (const auto& [range, seed, strength] :
         {std::tuple{"models' range", 7101u, 1.0}, std::tuple{"1.3 times wider", 7102u, 1.3}}) {
      const Tally t = Read(&package, arabic_letters::Letters(), {form}, 4, seed + 10 * form,
                           strength, Same, seed == 7101u);
      std::printf("%s, %s: %d letters, top-1 %d, top-5 %d\n", arabic_letters::FormName(form), range,
                  t.total, t.top1, t.top5);
      ASSERT_GT(t.total, 0);
      EXPECT_GE(t.top5 * 100, t.total * 80) << arabic_letters::FormName(form) << ", " << range;
    }
  }
}

TEST(TarvoArabicModels, DigitsAndPunctuation) {
  ArabicPackage package;
  ASSERT_EQ(0, package.applied());
  // The symbol model holds ASCII codes for the Arabic comma, semicolon and
  // question mark; the character path reports the Arabic ones.
  const auto arabicPunctuation = [](uint16_t code) -> uint16_t {
    switch (code) {
      case ',':
        return 0x060C;
      case ';':
        return 0x061B;
      case '?':
        return 0x061F;
      default:
        return code;
    }
  };
  for (const auto& [range, seed, strength] :
       {std::tuple{"models' range", 7201u, 1.0}, std::tuple{"1.3 times wider", 7202u, 1.3}}) {
    const Tally digits = Read(&package, arabic_letters::Digits(), {arabic_letters::kIsolated}, 6,
                              seed, strength, Same, seed == 7201u);
    std::printf("digits, %s: %d, top-1 %d, top-5 %d\n", range, digits.total, digits.top1,
                digits.top5);
    EXPECT_GE(digits.top5 * 100, digits.total * 80) << range;
    const Tally marks = Read(&package, arabic_letters::Punctuation(), {arabic_letters::kIsolated},
                             6, seed + 50, strength, arabicPunctuation, false);
    std::printf("punctuation, %s: %d, top-1 %d, top-5 %d\n", range, marks.total, marks.top1,
                marks.top5);
    EXPECT_GE(marks.top5 * 100, marks.total * 80) << range;
  }
}

// Letters of a second hand, written apart from the drawings the models were
// built from (other stroke descriptions, another way of bending them, marks
// placed against the body, uneven pen speed), in each of their forms.
TEST(TarvoArabicModels, LettersOfASecondHandInEachForm) {
  ArabicPackage package;
  ASSERT_EQ(0, package.applied());
  std::mt19937 random(5903);
  for (const arabic_hand::Form form :
       {arabic_hand::kAlone, arabic_hand::kStart, arabic_hand::kMiddle, arabic_hand::kEnd}) {
    Tally t;
    std::string misses;
    for (const arabic_hand::Letter& letter : arabic_hand::Letters()) {
      const auto forms = arabic_hand::FormsOf(letter);
      if (std::find(forms.begin(), forms.end(), form) == forms.end()) continue;
      for (int v = 0; v < 4; ++v) {
        const arabic_hand::Ink written = arabic_hand::Write(letter, form, 1.0, &random);
        pen_ink::Ink ink;
        for (const auto& line : written) {
          ink.emplace_back();
          for (const auto& p : line) ink.back().push_back({p.x, p.y});
        }
        std::vector<std::wstring> texts;
        package.Recognize(ink, &texts);
        if (!t.Count(texts, std::wstring(1, static_cast<wchar_t>(letter.code)))) {
          misses += std::string(" ") + letter.name;
        }
      }
    }
    std::printf("second hand, %s: %d letters, top-1 %d, top-5 %d; not in five:%s\n", arabic_hand::FormName(form),
                t.total, t.top1, t.top5, misses.c_str());
    ASSERT_GT(t.total, 0);
    EXPECT_GE(t.top5 * 100, t.total * 80) << arabic_hand::FormName(form);
  }
}

// Farsi and Urdu read the same model under their own letter sets: the
// letters each admits, in every form.
TEST(TarvoArabicModels, FarsiAndUrduLetters) {
  const struct {
    const char* name;
    INKORA_LANG language;
    const char* folder;
    std::vector<uint16_t> refused;
  } locales[] = {
      {"fa_IR", INKORA_LANG_FA_IR, "fa_IR.hdb", {0x0624}},
      {"ur_PK", INKORA_LANG_UR_PK, "ur_PK.hdb", {0x0623, 0x0625, 0x0643, 0x064A}},
  };
  for (const auto& locale : locales) {
    ArabicPackage package(true, locale.language, locale.folder);
    ASSERT_EQ(0, package.applied()) << locale.name;
    std::vector<Character> letters;
    for (const Character& c : arabic_letters::Letters()) {
      if (std::find(locale.refused.begin(), locale.refused.end(), c.code) == locale.refused.end()) {
        letters.push_back(c);
      }
    }
    const Tally t = Read(&package, letters,
                         {arabic_letters::kIsolated, arabic_letters::kInitial,
                          arabic_letters::kMedial, arabic_letters::kFinal},
                         2, 7401, 1.0, Same, true);
    std::printf("%s: %d letters, top-1 %d, top-5 %d\n", locale.name, t.total, t.top1, t.top5);
    EXPECT_GE(t.top5 * 100, t.total * 80) << locale.name;
  }
}

// Inks outside what the models hold come back as errors or candidates, never
// as a crash or a success without candidates: more strokes than any
// template, one point, a letter drawn a hundred times too large.
TEST(TarvoArabicModels, InksOutsideTheModels) {
  ArabicPackage package;
  ASSERT_EQ(0, package.applied());
  pen_ink::Random random(7501);
  pen_ink::Ink many;
  for (int i = 0; i < 9; ++i) many.push_back({{200.0 + 30 * i, 200}, {210.0 + 30 * i, 260}});
  pen_ink::Ink point{{{300, 300}}};
  pen_ink::Ink huge = arabic_letters::Draw(arabic_letters::Letters()[1], arabic_letters::kIsolated,
                                           1.0, &random, 12000, 100);
  for (const pen_ink::Ink* ink : {&many, &point, &huge}) {
    std::vector<std::wstring> texts;
    const int answer = package.Recognize(*ink, &texts);
    EXPECT_TRUE(answer != 0 || !texts.empty()) << ink->size() << " strokes";
  }
}

// Without the Arabic models the package still opens, and a letter reads as
// nothing rather than as something else.
TEST(TarvoArabicModels, NoModelReadsNothing) {
  ArabicPackage package(false);
  ASSERT_EQ(0, package.applied());
  pen_ink::Random random(7301);
  std::vector<std::wstring> texts;
  EXPECT_NE(0, package.Recognize(arabic_letters::Draw(arabic_letters::Letters()[1],
                                                      arabic_letters::kIsolated, 1.0, &random),
                                 &texts));
  EXPECT_TRUE(texts.empty());
}

}  // namespace tarvo_arabic_models_test
