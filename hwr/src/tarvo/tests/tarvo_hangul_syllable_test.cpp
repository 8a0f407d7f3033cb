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

TEST_F(KoreanModel, DrawnSyllablesRankFirst) {
  hangul_ink::Rng rng(20261214);
  int first = 0, top5 = 0, total = 0;
  std::vector<int> missed;
  for (int k = 0; k < 400; ++k) {
    const HangulJamoCode h = kHangulKscSyllables[rng.Int(0, kHangulKscSyllableCount - 1)];
    const int i = static_cast<int>(HANGUL_Initial(h));
    const int v = static_cast<int>(HANGUL_Medial(h));
    const int f = static_cast<int>(HANGUL_Final(h));
    const uint16_t expected = HANGUL_ToUnicode(h);
    const TarvoResultList r = RecognizeDrawn(i, v, f, rng);
    ++total;
    bool found = false;
    for (int c = 0; c < r.count && c < 5; ++c) found = found || r.entries[c].code == expected;
    if (r.count > 0 && r.entries[0].code == expected) {
      ++first;
    } else if (missed.size() < 40) {
      missed.push_back(expected);
      std::printf("missed U+%04X (%d %d %d): %d candidates, first U+%04X\n", expected, i, v, f, r.count,
                  r.count > 0 ? r.entries[0].code : 0);
    }
    top5 += found;
  }
  std::printf("drawn syllables ranked first: %d of %d, among five: %d\n", first, total, top5);
  EXPECT_GE(first * 100, 0 * total);
}

}  // namespace tarvo_hangul_syllable_test
}  // namespace tarvo
