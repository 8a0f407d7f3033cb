// Korean recognition of the template engine: the jamo code and its code pages
// against the system's iconv, the join tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {
namespace tarvo_hangul_test {

// One iconv conversion of a two-byte big-endian code; -1 when iconv refuses.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  int Convert(uint16_t code) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[8];
    char* inp = in;
    size_t inleft = 2;
    char* outp = out;
    size_t outleft = sizeof(out);
    if (iconv(cd_, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft != 0 ||
        outp - out != 2) {
      return -1;
    }
    return (static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]);
  }

 private:
  iconv_t cd_;
};

struct Oracle {
  Iconv to_johab{"JOHAB", "UTF-16BE"};
  Iconv from_johab{"UTF-16BE", "JOHAB"};
  Iconv to_euckr{"EUC-KR", "UTF-16BE"};
  Iconv from_euckr{"UTF-16BE", "EUC-KR"};
  bool ok() const { return to_johab.ok() && from_johab.ok() && to_euckr.ok() && from_euckr.ok(); }
};

// Checks one Unicode character both ways through every page; counts the
// characters that KS X 1001 holds.
void CheckBothWays(Oracle& o, uint16_t c, int* ksc_count) {
  SCOPED_TRACE(::testing::Message() << "U+" << std::hex << c);
  const HangulJamoCode h = HANGUL_FromUnicode(c);
  ASSERT_NE(h, kHangulNotKorean);
  ASSERT_EQ(HANGUL_ToUnicode(h), c);
  EXPECT_EQ(HANGUL_UnicodeToOutputCode(c, kHangulOutUnicode), c);
  EXPECT_EQ(HANGUL_ToOutputCode(h, kHangulOutUnicode), c);

  const uint16_t johab = HANGUL_ToJohab(h);
  ASSERT_EQ(johab, o.to_johab.Convert(c));
  ASSERT_EQ(o.from_johab.Convert(johab), c);
  EXPECT_EQ(HANGUL_ToOutputCode(h, kHangulOutJohab), johab);
  EXPECT_EQ(HANGUL_UnicodeToOutputCode(c, kHangulOutJohab), johab);

  const uint16_t ksc = HANGUL_ToKsc5601(h, 0);
  const int expected = o.to_euckr.Convert(c);
  if (expected < 0) {
    ASSERT_EQ(ksc, kHangulNoCode);
  } else {
    ASSERT_EQ(ksc, expected);
    ASSERT_EQ(o.from_euckr.Convert(ksc), c);
    ++*ksc_count;
  }
  EXPECT_EQ(HANGUL_ToOutputCode(h, 0), ksc);
  EXPECT_EQ(HANGUL_UnicodeToOutputCode(c, 0), ksc);
}

TEST(TarvoHangulCode, AllSyllablesBothWaysAgainstIconv) {
  Oracle o;
  ASSERT_TRUE(o.ok());
  int ksc = 0;
  for (unsigned c = 0xAC00; c <= 0xD7A3; ++c) {
    CheckBothWays(o, static_cast<uint16_t>(c), &ksc);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(ksc, kHangulKscSyllableCount);
}

TEST(TarvoHangulCode, AllJamoBothWaysAgainstIconv) {
  Oracle o;
  ASSERT_TRUE(o.ok());
  int ksc = 0;
  for (unsigned c = 0x3131; c <= 0x3163; ++c) {
    CheckBothWays(o, static_cast<uint16_t>(c), &ksc);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(ksc, 51);
}

TEST(TarvoHangulCode, CommittedTablesMatchIconv) {
  Iconv from_euckr("UTF-16BE", "EUC-KR");
  ASSERT_TRUE(from_euckr.ok());
  for (int k = 0; k < kHangulKscSyllableCount; ++k) {
    const uint16_t ksc = static_cast<uint16_t>((0xB0 + k / 94) << 8 | (0xA1 + k % 94));
    const int u = from_euckr.Convert(ksc);
    ASSERT_GE(u, 0) << k;
    ASSERT_EQ(kHangulKscSyllables[k], HANGUL_FromUnicode(static_cast<uint16_t>(u))) << k;
    if (k > 0) {
      ASSERT_LT(kHangulKscSyllables[k - 1], kHangulKscSyllables[k]) << k;
    }
  }
  // Blocks by initial: ㄱ 0..171, ㄲ 171..291, ㄴ 291..432.
  EXPECT_EQ(kHangulKscInitialStart[1], 0);
  EXPECT_EQ(kHangulKscInitialStart[2], 171);
  EXPECT_EQ(kHangulKscInitialStart[4], 291);
  EXPECT_EQ(kHangulKscInitialStart[7], 432);
  EXPECT_EQ(kHangulKscInitialStart[31], kHangulKscSyllableCount);
}

struct CodeCase {
  uint16_t unicode;
  HangulJamoCode jamo;
  uint16_t unicode_out;
  uint16_t ksc_out;
};

TEST(TarvoHangulCode, WorkedExamples) {
  const CodeCase cases[] = {
      {0xAC00, 0x8440, 0xAC00, 0xB0A1},          // 가
      {0xD7A3, 0xFB9E, 0xD7A3, kHangulNoCode},   // 힣, outside KS X 1001
      {0x3133, 0x8003, 0x3133, 0xA4A3},          // ㄳ, final-only
      {0x3131, 0x8400, 0x3131, 0xA4A1},          // ㄱ, initial only
      {0xAC02, 0x8442, 0xAC02, kHangulNoCode},   // 갂, outside KS X 1001
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.unicode);
    EXPECT_EQ(HANGUL_FromUnicode(c.unicode), c.jamo);
    EXPECT_EQ(HANGUL_ToOutputCode(c.jamo, kHangulOutUnicode), c.unicode_out);
    EXPECT_EQ(HANGUL_ToOutputCode(c.jamo, 0), c.ksc_out);
    EXPECT_NE(HANGUL_ToOutputCode(c.jamo, kHangulOutJohab), kHangulNoCode);
  }
  // Unconverted jamo codes on request.
  EXPECT_EQ(HANGUL_ToOutputCode(0x8440, kHangulOutJamo), 0x8440);
  EXPECT_EQ(HANGUL_ToOutputCode(0x8440, kHangulOutJamo | kHangulOutUnicode), 0xAC00);
  EXPECT_EQ(HANGUL_ToOutputCode(0x8440, kHangulOutJamo | kHangulOutJohab), 0x8861);
}

TEST(TarvoHangulCode, OtherScriptsPassThroughEveryPage) {
  for (uint16_t c : {uint16_t{'A'}, uint16_t{'z'}, uint16_t{'0'}, uint16_t{'9'}, uint16_t{' '},
                     uint16_t{0x00E9}, uint16_t{0x3130}, uint16_t{0x3164}, uint16_t{0xABFF},
                     uint16_t{0xD7A4}}) {
    EXPECT_EQ(HANGUL_FromUnicode(c), kHangulNotKorean) << c;
    for (uint32_t flags : {0u, kHangulOutUnicode, kHangulOutJohab, kHangulOutJamo}) {
      EXPECT_EQ(HANGUL_UnicodeToOutputCode(c, flags), c) << c << " " << flags;
    }
  }
}

TEST(TarvoHangulCode, CodesWithoutACharacterGiveQuestionMarks) {
  // Medial 8 is no vowel; initial 3 (ㄳ) begins no syllable; final 8 (ㄸ) ends none.
  EXPECT_EQ(HANGUL_ToUnicode(0x8000 | 1 << 10 | 8 << 5), kHangulNoCode);
  EXPECT_EQ(HANGUL_ToUnicode(0x8000 | 3 << 10 | 2 << 5), kHangulNoCode);
  EXPECT_EQ(HANGUL_ToUnicode(0x8000 | 1 << 10 | 2 << 5 | 8), kHangulNoCode);
  EXPECT_EQ(HANGUL_ToUnicode(0x8000 | 8 << 5), kHangulNoCode);
  EXPECT_EQ(HANGUL_ToKsc5601(0x8000 | 8 << 5, 0), kHangulNoCode);
  EXPECT_EQ(HANGUL_ToKsc5601(0x8000 | 3 << 10 | 2 << 5, 0), kHangulNoCode);
}

struct JoinCase {
  unsigned consonant;
  unsigned medial;
  int16_t initial_join;
  int16_t final_join;
};

TEST(TarvoHangulCode, JoinTables) {
  const JoinCase cases[] = {
      {4, 2, 0, 0},     // ㄴ ㅏ joined; 안 final ㄴ joined
      {1, 2, 20, 0},    // ㄱ into ㅏ not joined; ㄱ after ㅏ joined
      {1, 6, 0, 0},     // ㄱ ㅓ
      {17, 6, 20, 0},   // ㅁ ㅓ not joined, ㅁ after ㅓ joined
      {17, 10, 0, 0},   // ㅁ ㅕ
      {7, 12, 0, 20},   // ㄷ ㅗ joined, final ㄷ after ㅗ not
      {8, 18, 20, 20},  // ㄸ into ㅛ not joined
      {7, 20, 20, 20},  // ㅝ: every 24 but ㄷ
      {9, 20, 20, 0},
      {8, 23, 20, 0},   // ㅠ takes final ㄸ
      {4, 26, 20, 0},   // ㅡ: initial ㄱ ㄲ ㅇ ㅊ; finals ㄴ ㄵ ㄶ ㅅ ㅆ
      {26, 26, 0, 20},
      {1, 27, 20, 0},   // ㅢ
      {2, 27, 0, 0},
      {28, 28, 0, 0},   // ㅌ ㅣ
      {1, 8, 20, 20},   // medial 8 is no vowel
      {40, 2, 20, 20},  // out of range
      {4, 40, 20, 20},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.consonant << "/" << c.medial);
    EXPECT_EQ(HANGUL_LookUpInitialVowelJoin(c.consonant, c.medial), c.initial_join);
    EXPECT_EQ(HANGUL_LookUpVowelFinalJoin(c.medial, c.consonant), c.final_join);
  }
}

}  // namespace tarvo_hangul_test
}  // namespace tarvo
