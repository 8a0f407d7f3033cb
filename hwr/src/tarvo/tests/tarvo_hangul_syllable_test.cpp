// Hangul syllables drawn from jamo stroke paths with distortions the test
// model was not built from (other seeds), recognised against the Korean
// template model of tests/data: the vowel hypotheses, the component matching
// and the composition of the syllable recognizer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/tools/hangul_ink.h"

namespace tarvo {
namespace tarvo_hangul_syllable_test {

class KoreanModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = new std::string(testing::ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/ko.mod"));
  }
  static void TearDownTestSuite() {
    delete model_;
    model_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(model_->empty());
    TPL_FreeKoreanModel();
    ASSERT_TRUE(TPL_LoadKoreanModel(reinterpret_cast<const uint8_t*>(model_->data()), model_->size()));
  }
  void TearDown() override { TPL_FreeKoreanModel(); }

  static std::string* model_;
};

std::string* KoreanModel::model_ = nullptr;

TarvoWorkInk WorkInk(const hangul_ink::Strokes& strokes) {
  TarvoWorkInk ink{};
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) {
      ink.points[ink.pointCount].x = static_cast<int16_t>(x);
      ink.points[ink.pointCount].y = static_cast<int16_t>(y);
      ++ink.pointCount;
    }
    ++ink.strokeCount;
    ink.strokeEnd[ink.strokeCount] = ink.pointCount;
  }
  return ink;
}

// The Unicode syllable of the three indices (final 0: none).
uint16_t Unicode(int i, int v, int f) {
  return HANGUL_ToUnicode(static_cast<HangulJamoCode>(0x8000 | (i << 10) | (v << 5) | f));
}

TarvoResultList RecognizeDrawn(int i, int v, int f, hangul_ink::Rng& rng) {
  const hangul_ink::Syllable s = hangul_ink::Draw(i, v, f, rng);
  TarvoWorkInk ink = WorkInk(s.strokes);
  TarvoContext context{};
  context.candidateLimit = 10;
  context.modeFlags = RECOG_MODE_HANGUL | RECOG_MODE_CODE_UNICODE;
  TarvoResultList result{};
  HANGUL_RecognizeSyllable(&context, &ink, &result, nullptr);
  return result;
}

// Syllables of KS X 1001 drawn with seeds the model was not built from.
TEST_F(KoreanModel, DrawnSyllablesRankFirst) {
  hangul_ink::Rng rng(20261214);
  int first = 0, top5 = 0, total = 0;
  for (int k = 0; k < 400; ++k) {
    const HangulJamoCode h = kHangulKscSyllables[rng.Int(0, kHangulKscSyllableCount - 1)];
    const TarvoResultList r = RecognizeDrawn(static_cast<int>(HANGUL_Initial(h)), static_cast<int>(HANGUL_Medial(h)),
                                             static_cast<int>(HANGUL_Final(h)), rng);
    ++total;
    for (int c = 0; c < r.count && c < 5; ++c) {
      if (r.entries[c].code != HANGUL_ToUnicode(h)) continue;
      first += c == 0;
      ++top5;
      break;
    }
  }
  std::printf("drawn syllables ranked first: %d of %d, among five: %d\n", first, total, top5);
  // Measured 355 of 400 (88.8 %).
  EXPECT_GE(first * 100, 85 * total);
}

// The engine configured for Korean through its entry layer, with the test
// model: ko_KR with syllables (option 0x8000), consonant letters (0x4) and
// vowel letters (0x8), one character per ink.
struct KoreanEngine : testing::Engine {
  explicit KoreanEngine(int options = 0x8000 | 0x4 | 0x8) {
    AddModel("Tarvo/ko.mod", testing::ReadFile(std::string(INKORA_TEST_DATA_DIR) + "/ko.mod"));
    settings->locale = varnel::LocaleCode::ko_KR;
    settings->line_box = varnel::hwr::Rect{0, 0, 400, 300};
    TPL_FreeKoreanModel();
    Configure(options);
  }
};

// The candidates of one recognition through the exported entry.
std::vector<std::wstring> Recognize(const hangul_ink::Strokes& ink) {
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  for (const auto& stroke : ink) {
    for (const auto& [x, y] : stroke) trace.PushBack(varnel::hwr::Point{x, y, 0});
    trace.PushBackAttrib(1);
  }
  varnel::hwr::RecognitionResultImpl result;
  std::vector<std::wstring> texts;
  if (TarvoRecognize(&trace, &result) != 0 || result.Empty()) return texts;
  for (const auto& c : result.GetDocument().front().front().candidates) texts.push_back(c.text);
  return texts;
}

TEST(TarvoHangulEntry, DrawnSyllablesThroughTheEntryLayer) {
  KoreanEngine engine;
  ASSERT_TRUE(TPL_IsKoreanModelLoaded());
  hangul_ink::Rng rng(4404);
  int first = 0, total = 0;
  for (int k = 0; k < 200; ++k) {
    const HangulJamoCode h = kHangulKscSyllables[rng.Int(0, kHangulKscSyllableCount - 1)];
    const hangul_ink::Syllable s = hangul_ink::Draw(static_cast<int>(HANGUL_Initial(h)),
                                                    static_cast<int>(HANGUL_Medial(h)),
                                                    static_cast<int>(HANGUL_Final(h)), rng, 40, 30);
    const std::vector<std::wstring> texts = Recognize(s.strokes);
    ++total;
    if (!texts.empty() && texts[0] == std::wstring(1, static_cast<wchar_t>(HANGUL_ToUnicode(h)))) ++first;
  }
  std::printf("entry layer: drawn syllables ranked first: %d of %d\n", first, total);
  // Measured 173 of 200 (86.5 %).
  EXPECT_GE(first * 100, 82 * total);
}

TEST(TarvoHangulEntry, SingleLettersAreReadAsLetters) {
  KoreanEngine engine;
  hangul_ink::Rng rng(4405);
  int letters = 0, right = 0, total = 0;
  auto check = [&](const hangul_ink::Strokes& jamo, uint16_t code) {
    const std::vector<std::wstring> texts = Recognize(hangul_ink::DrawLetter(jamo, rng, 40, 30));
    ++total;
    if (texts.empty()) return;
    const wchar_t c = texts[0][0];
    if (c >= 0x3131 && c <= 0x3163) ++letters;
    if (c == code) ++right;
  };
  for (int k = 0; k < 2; ++k) {
    for (int i : hangul_ink::Initials()) check(hangul_ink::Consonant(i), static_cast<uint16_t>(0x3130 + i));
    for (int v : hangul_ink::Vowels()) {
      check(hangul_ink::VowelLetter(v), HANGUL_ToUnicode(static_cast<HangulJamoCode>(v << 5)));
    }
  }
  std::printf("entry layer: letters read as letters %d of %d, the letter itself %d\n", letters, total, right);
  // Measured 77 and 66 of 80.
  EXPECT_GE(letters * 100, 90 * total);
  EXPECT_GE(right * 100, 75 * total);
}

}  // namespace tarvo_hangul_syllable_test
}  // namespace tarvo
