// Hangul syllable arithmetic and the jamo class layouts of the recognisers.

#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hwr/src/base/common/hangul_code.h"

namespace varnel {
namespace {

// The second member stays 0 throughout, as these tests vary only the offset and the mode.
HangulEncoding Enc(int offset, int mode) { return HangulEncoding{offset, 0, mode}; }

TEST(HangulCode, Constants) {
  EXPECT_EQ(HangulCode::kJohapStart, 0xAC00);
  EXPECT_EQ(HangulCode::kJohapEnd, 0xD7A4);
  // The end is one past the last syllable, so the difference is the count: 0xD7A4 - 0xAC00 =
  // 11172, which must equal the product of initials, medials and finals below.
  EXPECT_EQ(HangulCode::kNumJohap, HangulCode::kJohapEnd - HangulCode::kJohapStart);
  EXPECT_EQ(HangulCode::kNumCho * HangulCode::kNumJung * HangulCode::kNumJong,
            HangulCode::kNumJohap);
  EXPECT_EQ(HangulCode::kJasoClassStart, 0x3131);
  EXPECT_EQ(HangulCode::kJasoClassEnd, 0x3163);
  // Classes 0 to 18 are initials, 19 to 39 medials and 40 to 66 finals. Having no final takes no
  // class, which is why 67 is the first free number.
  EXPECT_EQ(HangulCode::kJasoEnd, 67);
}

TEST(HangulCode, JohapToJaso) {
  int i = -1, m = -1, f = -1;
  // The last syllable has index 11171 = 18 * 588 + 20 * 28 + 27, which gives the three parts
  // expected here.
  ASSERT_TRUE(HangulCode::JohapToJaso(0xD7A3, &i, &m, &f));
  EXPECT_EQ(std::make_tuple(i, m, f), std::make_tuple(18, 20, 27));
  ASSERT_TRUE(HangulCode::JohapToJaso(0xAC00, &i, &m, &f));
  EXPECT_EQ(std::make_tuple(i, m, f), std::make_tuple(0, 0, 0));
  for (wchar_t c : {wchar_t(0xD7A4), wchar_t(0xABFF), wchar_t(0x3131), wchar_t(0), wchar_t(-1)}) {
    // The marker value shows that a refused character leaves the three outputs alone. The list
    // holds the nearest code on either side of the syllable block as well as far-off ones.
    i = m = f = -7;
    EXPECT_FALSE(HangulCode::JohapToJaso(c, &i, &m, &f)) << static_cast<int>(c);
    EXPECT_EQ(std::make_tuple(i, m, f), std::make_tuple(-7, -7, -7));
  }
}

TEST(HangulCode, ClassArraysOfOneSyllable) {
  struct Case {
    wchar_t c;
    int offset, mode;
    std::vector<int> classes;
  };
  // An initial i becomes class i, a medial m becomes 19 + m and a final f becomes 39 + f, each
  // moved by the offset. With offset 5 the last syllable gives 5 + 18 = 23, 5 + 39 = 44 and 5 + 66
  // = 71. A syllable without a final also drops the second separator.
  const Case kCases[] = {
      {0xAC01, 0, 0, {0, 19, 40}},          {0xAC01, 0, 1, {0, 67, 19, 67, 40}},
      {0xAC01, 0, 2, {0, 67, 19, 68, 40}},  {0xAC00, 0, 2, {0, 67, 19}},
      {0xAC00, 0, 1, {0, 67, 19}},          {0xD7A3, 5, 0, {23, 44, 71}},
      {0xD7A3, 5, 2, {23, 67, 44, 68, 71}},  // separators do not move
      {0xAC01, 0, 3, {0, 19, 40}},           // mode 3 lays syllables out as 0
      {0xAC01, 0, 9, {0, 19, 40}},           // unknown modes too
  };
  for (Case const& k : kCases) {
    std::vector<int> out = {99};
    ASSERT_TRUE(HangulCode::Utf16ToClassArray(Enc(k.offset, k.mode), k.c, &out));
    EXPECT_EQ(out, k.classes) << std::hex << static_cast<int>(k.c) << " mode " << k.mode;
  }
  std::vector<int> out = {1, 2};
  // A character that is no syllable fails and empties the array, so old classes cannot be mistaken
  // for a result.
  EXPECT_FALSE(HangulCode::Utf16ToClassArray(Enc(0, 0), L'A', &out));
  EXPECT_TRUE(out.empty());
}

TEST(HangulCode, ComposeFromClasses) {
  struct Case {
    const char* aim;
    int offset, mode;
    std::vector<unsigned> classes;
    bool ok;
    wchar_t c;
  };
  // A final is class - 39, so 39 itself means none and 40 to 66 are real finals. In mode 2 the
  // separator positions only count towards the length. Classes 18, 67, 39 give 0xAC00 + 18 * 588 +
  // 20 * 28 = 0xD788.
  const Case kCases[] = {
      {"mode 2 with final", 0, 2, {0, 67, 19, 68, 40}, true, 0xAC01},
      {"mode 2 separators are not read", 0, 2, {0, 1, 19, 2, 40}, true, 0xAC01},
      {"mode 2 without final", 0, 2, {18, 67, 39}, true, 0xD788},
      {"mode 1 cannot compose", 0, 1, {0, 67, 19, 68, 40}, false, 0},
      {"mode 0 pair", 0, 0, {0, 19}, true, 0xAC00},
      {"mode 0 triple", 0, 0, {18, 39, 66}, true, 0xD7A3},
      {"mode 0 with offset", 5, 0, {23, 44, 71}, true, 0xD7A3},
      {"single class", 0, 0, {0}, false, 0},
      {"four classes in mode 0", 0, 0, {0, 19, 40, 40}, false, 0},
      {"initial out of range", 0, 0, {19, 19}, false, 0},
      {"medial below its group", 0, 0, {0, 18}, false, 0},
      {"medial above its group", 0, 0, {0, 40}, false, 0},
      {"final above its group", 0, 0, {0, 19, 67}, false, 0},
      {"final class 39 means no final", 0, 0, {0, 19, 39}, true, 0xAC00},
      {"final below its group", 0, 0, {0, 19, 38}, false, 0},
      {"class below the offset", 5, 0, {4, 24}, false, 0},
      {"mode 3 cannot compose", 0, 3, {0, 19}, false, 0},
  };
  for (Case const& k : kCases) {
    wchar_t out = 0x1234;
    EXPECT_EQ(HangulCode::ClassArrayToUtf16(Enc(k.offset, k.mode), k.classes, &out), k.ok) << k.aim;
    // On failure the output must keep the marker set above.
    EXPECT_EQ(out, k.ok ? k.c : 0x1234) << k.aim;
  }
}

// Every syllable goes to classes and back in both composing layouts.
TEST(HangulCode, AllSyllablesRoundTrip) {
  // Only modes 0 and 2 can be composed back; the table above shows modes 1 and 3 refused.
  for (int mode : {0, 2}) {
    for (int offset : {0, 3}) {
      for (wchar_t c = 0xAC00; c <= 0xD7A3; ++c) {
        std::vector<int> classes;
        ASSERT_TRUE(HangulCode::Utf16ToClassArray(Enc(offset, mode), c, &classes));
        std::vector<unsigned> padded = {7};  // compose from the middle of a longer run
        for (int v : classes) padded.push_back(static_cast<unsigned>(v));
        padded.push_back(7);
        wchar_t out = 0;
        // The range is half open, from 1 up to but not including the last element. Counting either
        // padding class in would change the length and spoil the result.
        ASSERT_TRUE(HangulCode::ClassArrayToUtf16(Enc(offset, mode), padded, 1,
                                                  static_cast<int>(padded.size()) - 1, &out));
        ASSERT_EQ(out, c);
      }
    }
  }
}

TEST(HangulCode, PositionsBeyondTheArrayThrow) {
  std::vector<unsigned> classes = {0, 19};
  wchar_t out = 0;
  EXPECT_THROW(HangulCode::ClassArrayToUtf16(Enc(0, 0), classes, 1, 3, &out), std::out_of_range);
  EXPECT_THROW(HangulCode::ClassArrayToUtf16(Enc(0, 0), classes, -1, 1, &out), std::out_of_range);
  // Positions that lie within the array but run backwards give false and do not throw.
  EXPECT_FALSE(HangulCode::ClassArrayToUtf16(Enc(0, 0), classes, 2, 1, &out));
}

// The second value is a count and not an end, because offset 5 does not move it. The separators
// raise 67 to 68 in mode 1 and to 69 in mode 2, and unknown modes fall back to 67.
TEST(HangulCode, ClassRange) {
  std::pair<int, int> range;
  const std::pair<int, int> kModes[] = {{0, 67}, {1, 68}, {2, 69}, {3, 107}, {7, 67}, {-1, 67}};
  for (auto const& mode : kModes) {
    ASSERT_TRUE(HangulCode::GetClassRange(Enc(5, mode.first), &range));
    EXPECT_EQ(range, std::make_pair(5, mode.second)) << mode.first;
  }
}

// The label of each class is the jamo that the class stands for: composing
// a syllable from classes agrees with the Unicode jamo order of the labels.
TEST(HangulCode, CodeLabelTable) {
  for (int i = 0; i < 69; ++i) EXPECT_EQ(kCodeLabelTable[i][0], i);
  EXPECT_EQ(kCodeLabelTable[67][1], '-');
  EXPECT_EQ(kCodeLabelTable[68][1], '_');
  // Medial labels are consecutive, so m = 20 reaches 0x3163, the end of the jamo class range
  // checked above.
  for (int m = 0; m < 21; ++m) EXPECT_EQ(kCodeLabelTable[19 + m][1], 0x314F + m);
  // Initials and finals are consonant jamo in ascending order.
  for (int i = 1; i < 19; ++i) EXPECT_LT(kCodeLabelTable[i - 1][1], kCodeLabelTable[i][1]);
  // Starts at 41 because each step looks one class back and the finals begin at 40. Labels may
  // skip values here, since some consonant jamo never serve as a final.
  for (int f = 41; f < 67; ++f) EXPECT_LT(kCodeLabelTable[f - 1][1], kCodeLabelTable[f][1]);
  EXPECT_EQ(kCodeLabelTable[0][1], 0x3131);   // ㄱ
  EXPECT_EQ(kCodeLabelTable[18][1], 0x314E);  // ㅎ
  EXPECT_EQ(kCodeLabelTable[42][1], 0x3133);  // ㄳ final
  EXPECT_EQ(kCodeLabelTable[57][1], 0x3144);  // ㅄ final
  EXPECT_EQ(kCodeLabelTable[66][1], 0x314E);  // ㅎ final
}

}  // namespace
}  // namespace varnel
