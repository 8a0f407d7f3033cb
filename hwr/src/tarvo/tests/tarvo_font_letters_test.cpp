// Arabic letters in their forms and accented Latin letters through the
// function interface with the checked-in models, on letter shapes of fonts
// that built no model: the centre lines of the glyphs of Scheherazade and
// Lateef (Arabic) and of Liberation Sans and Liberation Serif (Latin),
// traced into pen strokes by hwr/tools/font_letter_ink (data/fonts/README.md).
// The models hold the shapes of other fonts (DejaVu, Amiri, Harmattan, TeX
// Gyre, EB Garamond, Caladea) beside the drawn and written letters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/tarvo/tests/tarvo_package_session.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/tools/font_ink.h"

namespace tarvo_font_letters_test {

namespace fs = std::filesystem;
using tarvo::testing::Tally;

std::string DataPath(const std::string& name) { return std::string(INKORA_TEST_DATA_DIR) + "/" + name; }

// A character-mode package of one locale holding the given models.
class Package : public tarvo_package_session::TarvoPackageSession {
 public:
  Package(INKORA_LANG language, const char* folder, const std::vector<const char*>& models, INKORA_TYPE type) {
    const fs::path tarvo = MakePackage("tarvo_font_letters_XXXXXX", folder);
    if (tarvo.empty()) return;
    for (const char* model : models) WriteFile(tarvo / model, tarvo::testing::ReadFile(DataPath(model)));
    Open(0, language, type, 5);
  }

  // The candidates of the first block (none when the answer is an error).
  std::vector<std::wstring> Recognize(const pen_ink::Ink& ink) {
    INKORAInkClear(ink_);
    for (const auto& stroke : ink) {
      for (const auto& p : stroke) {
        INKORAAddPoint(ink_, static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
      }
      INKORAEndStroke(ink_);
    }
    if (INKORAecognize(ink_, result_) != 0) return {};
    return FirstBlockCandidates();
  }
};

std::vector<font_ink::Sample> ReadFont(const std::string& name) {
  std::vector<font_ink::Sample> samples;
  std::string error;
  EXPECT_TRUE(font_ink::Read(DataPath("fonts/" + name), &samples, &error)) << error;
  return samples;
}

// Every Arabic letter form and digit of both fonts in an ar_AE package
// (locale option 1024): in the first five in at least 80 % per font
// (measured 122 and 117 of 127; 57 and 52 before the shapes of three other
// fonts joined the model).
TEST(TarvoFontLetters, ArabicLettersOfUnseenFonts) {
  Package package(INKORA_LANG_AR_AE, "ar_AE.hdb", {"ar.mod", "ar_sym.mod"}, INKORA_TYPE_0x10000);
  ASSERT_EQ(0, package.applied());
  static const char* const kForms[] = {"iso", "ini", "med", "fin"};
  for (const char* font : {"ar_scheherazade.txt", "ar_lateef.txt"}) {
    const auto samples = ReadFont(font);
    ASSERT_GE(samples.size(), 120u) << font;
    Tally all;
    std::map<int, Tally> byForm;
    std::string misses;
    for (const auto& s : samples) {
      const auto texts = package.Recognize(s.ink);
      const std::wstring want(1, static_cast<wchar_t>(s.code));
      byForm[s.form].Count(texts, want);
      if (!all.Count(texts, want)) {
        char name[24];
        std::snprintf(name, sizeof name, " %04X/%s", s.code, kForms[s.form & 3]);
        misses += name;
      }
    }
    std::printf("%s: %d letters, top-1 %d, top-5 %d", font, all.total, all.top1, all.top5);
    for (const auto& [form, t] : byForm) std::printf("; %s %d/%d", kForms[form & 3], t.top5, t.total);
    std::printf("\n  not in five:%s\n", misses.c_str());
    EXPECT_GE(all.top5 * 100, all.total * 80) << font;
  }
}

// The accented letters of each language, of both fonts, in a package of
// that language: in the first five in at least 80 % per font (measured 76
// and 71 of 85, the cedilla letters and the Turkish ğ the hardest; 23 and
// 10 before the shapes of nine other fonts joined the model).
TEST(TarvoFontLetters, AccentedLettersOfUnseenFonts) {
  const struct {
    const char* name;
    INKORA_LANG language;
    const char* folder;
    const wchar_t* letters;
  } languages[] = {
      {"fr_FR", INKORA_LANG_FR_FR, "fr_FR.hdb", L"àâçèéêëîïôùûüÿÀÂÇÈÉÊËÎÏÔÙÛÜ"},
      {"es_ES", INKORA_LANG_ES_ES, "es_ES.hdb", L"áéíñóúÁÉÍÑÓÚ"},
      {"de_DE", INKORA_LANG_DE_DE, "de_DE.hdb", L"äöüÄÖÜ"},
      {"pl_PL", INKORA_LANG_PL_PL, "pl_PL.hdb", L"ąćęńśźżĄĆĘŃŚŹŻ"},
      {"cs_CZ", INKORA_LANG_CS_CZ, "cs_CZ.hdb", L"čďěňřšťůýžČĎĚŇŘŠŤŮÝŽ"},
      {"hu_HU", INKORA_LANG_HU_HU, "hu_HU.hdb", L"őűŐŰ"},
      {"tr_TR", INKORA_LANG_TR_TR, "tr_TR.hdb", L"ğşĞŞİ"},
  };
  const std::vector<std::string> fonts = {"la_liberation_sans.txt", "la_liberation_serif.txt"};
  std::map<std::string, std::vector<font_ink::Sample>> samples;
  for (const std::string& font : fonts) samples[font] = ReadFont(font);
  std::map<std::string, Tally> byFont;
  std::map<std::string, std::string> misses;
  for (const auto& language : languages) {
    Package package(language.language, language.folder, {"latin_1.mod", "latin_ex_a.mod", "vi.mod"},
                    static_cast<INKORA_TYPE>(INKORA_TYPE_0x2 | INKORA_TYPE_0x4));
    ASSERT_EQ(0, package.applied()) << language.name;
    const std::wstring letters = language.letters;
    for (const std::string& font : fonts) {
      for (const auto& s : samples[font]) {
        if (letters.find(static_cast<wchar_t>(s.code)) == std::wstring::npos) continue;
        const std::wstring want(1, static_cast<wchar_t>(s.code));
        const auto texts = package.Recognize(s.ink);
        if (!byFont[font].Count(texts, want)) {
          char name[32];
          std::snprintf(name, sizeof name, " U+%04X (U+%04X)", s.code,
                        texts.empty() || texts[0].empty() ? 0u : static_cast<unsigned>(texts[0][0]));
          misses[font] += name;
        }
      }
    }
  }
  for (const std::string& font : fonts) {
    const Tally& t = byFont[font];
    std::printf("%s: %d letters, top-1 %d, top-5 %d; not in five (first read):%s\n", font.c_str(), t.total, t.top1,
                t.top5, misses[font].c_str());
    ASSERT_GE(t.total, 80) << font;
    EXPECT_GE(t.top5 * 100, t.total * 80) << font;
  }
}

}  // namespace tarvo_font_letters_test
