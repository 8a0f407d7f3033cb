// Korean recognition of the template engine: the jamo code and its code pages
// against the system's iconv, the join tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/model_reader.h"

namespace tarvo {
namespace tarvo_hangul_test {

// One iconv conversion of a two-byte big-endian code; -1 when iconv refuses.
class Iconv {
 public:
  // iconv_open reports failure with the value -1 cast to iconv_t rather than with a null pointer.
  // The constructor stores it as it comes, so a caller has to ask ok() before the first Convert,
  // which does not check the descriptor itself.
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  // The object owns its conversion descriptor and closes it in the destructor. A copy would close
  // the same descriptor a second time.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  int Convert(uint16_t code) {
    // A call without input and output puts the descriptor back into its initial state, so a
    // refused code leaves nothing behind that could change the next conversion.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // The high byte goes first, as UTF-16BE and the two-byte Korean codes expect: 0xAC00 becomes
    // the bytes AC 00.
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[8];
    char* inp = in;
    size_t inleft = 2;
    char* outp = out;
    size_t outleft = sizeof(out);
    // Success needs three things: no error, both input bytes used up, and exactly two bytes
    // written. A character with a one-byte code in the target, such as U+0041 in EUC-KR, therefore
    // also gives -1.
    if (iconv(cd_, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft != 0 ||
        outp - out != 2) {
      return -1;
    }
    // The casts to uint8_t keep bytes above 0x7F from being sign-extended where char is signed.
    // Without them the low byte A1 of 0xB0A1 would set all the upper bits of the result.
    return (static_cast<uint8_t>(out[0]) << 8) | static_cast<uint8_t>(out[1]);
  }

 private:
  iconv_t cd_;
};

// Holds one converter for each direction of each code page, so that a whole range of characters is
// checked with four descriptors opened once. A platform whose iconv lacks one of the encodings
// shows up in ok().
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
  // The ASSERT macros below return from this helper only and not from the calling test, which is
  // why the callers look at HasFatalFailure after each character. The trace adds the code point to
  // any failure message.
  SCOPED_TRACE(::testing::Message() << "U+" << std::hex << c);
  // The jamo code h is the pivot of the check. Each page is reached once from h and once straight
  // from the Unicode value, and both routes have to give the same code.
  const HangulJamoCode h = HANGUL_FromUnicode(c);
  ASSERT_NE(h, kHangulNotKorean);
  ASSERT_EQ(HANGUL_ToUnicode(h), c);
  EXPECT_EQ(HANGUL_UnicodeToOutputCode(c, kHangulOutUnicode), c);
  EXPECT_EQ(HANGUL_ToOutputCode(h, kHangulOutUnicode), c);

  const uint16_t johab = HANGUL_ToJohab(h);
  // Convert returns an int, so its -1 can't equal a 16-bit code. A character that iconv refuses
  // for Johab fails here, which means every character passed in needs a Johab code.
  ASSERT_EQ(johab, o.to_johab.Convert(c));
  ASSERT_EQ(o.from_johab.Convert(johab), c);
  EXPECT_EQ(HANGUL_ToOutputCode(h, kHangulOutJohab), johab);
  EXPECT_EQ(HANGUL_UnicodeToOutputCode(c, kHangulOutJohab), johab);

  const uint16_t ksc = HANGUL_ToKsc5601(h, 0);
  const int expected = o.to_euckr.Convert(c);
  // Johab covers every character that is passed in, but KS X 1001 holds only part of the
  // syllables. Where iconv has no code, the engine must give kHangulNoCode and the character is
  // left out of the count.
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
  // The block U+AC00 to U+D7A3 has 0xD7A3 - 0xAC00 + 1 = 11172 syllables, each tried in turn. The
  // final count then proves that the KS X 1001 subset has neither gaps nor extras.
  for (unsigned c = 0xAC00; c <= 0xD7A3; ++c) {
    CheckBothWays(o, static_cast<uint16_t>(c), &ksc);
    // Ends the test at the first character that breaks an assertion. Otherwise one wrong rule
    // could print thousands of failures.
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
  // 0x3163 - 0x3131 + 1 = 51, so unlike the syllables every one of these letters has a KS X 1001
  // code.
  EXPECT_EQ(ksc, 51);
}

TEST(TarvoHangulCode, CommittedTablesMatchIconv) {
  Iconv from_euckr("UTF-16BE", "EUC-KR");
  ASSERT_TRUE(from_euckr.ok());
  for (int k = 0; k < kHangulKscSyllableCount; ++k) {
    // Syllables fill rows of 94 codes from 0xB0A1 on. Index 93 gives 0xB0FE, the end of the first
    // row, and index 94 gives 0xB1A1, the start of the next.
    const uint16_t ksc = static_cast<uint16_t>((0xB0 + k / 94) << 8 | (0xA1 + k % 94));
    const int u = from_euckr.Convert(ksc);
    // This must come before the cast in the next assertion, where a -1 from iconv would turn into
    // the code 0xFFFF.
    ASSERT_GE(u, 0) << k;
    ASSERT_EQ(kHangulKscSyllables[k], HANGUL_FromUnicode(static_cast<uint16_t>(u))) << k;
    // Strictly ascending codes rule out duplicates. As the initial sits in the highest bits below
    // 0x8000, they also make the syllables of one initial a single unbroken block, which the start
    // table relies on.
    if (k > 0) {
      ASSERT_LT(kHangulKscSyllables[k - 1], kHangulKscSyllables[k]) << k;
    }
  }
  // Blocks by initial: ㄱ 0..171, ㄲ 171..291, ㄴ 291..432.
  EXPECT_EQ(kHangulKscInitialStart[1], 0);
  // The start table is indexed by the initial's number in the jamo code, and these numbers have
  // gaps: 3 is a final-only letter, so ㄴ is 4. Each block ends where the next initial's begins,
  // and entry 31 closes the last one.
  EXPECT_EQ(kHangulKscInitialStart[2], 171);
  EXPECT_EQ(kHangulKscInitialStart[4], 291);
  EXPECT_EQ(kHangulKscInitialStart[7], 432);
  EXPECT_EQ(kHangulKscInitialStart[31], kHangulKscSyllableCount);
}

// One character with its expected codes. A jamo code is 0x8000 | initial << 10 | medial << 5 |
// final, so 가 with initial 1, medial 2 and no final is 0x8000 + 0x400 + 0x40 = 0x8440.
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
    // A lone letter has just one part set. ㄱ goes to the initial field as 1 << 10, giving 0x8400,
    // while ㄳ can't begin a syllable and goes to the final field, giving 0x8003.
    EXPECT_EQ(HANGUL_FromUnicode(c.unicode), c.jamo);
    EXPECT_EQ(HANGUL_ToOutputCode(c.jamo, kHangulOutUnicode), c.unicode_out);
    EXPECT_EQ(HANGUL_ToOutputCode(c.jamo, 0), c.ksc_out);
    // Johab has a code for each row, including the two syllables that KS X 1001 lacks.
    EXPECT_NE(HANGUL_ToOutputCode(c.jamo, kHangulOutJohab), kHangulNoCode);
  }
  // Unconverted jamo codes on request.
  EXPECT_EQ(HANGUL_ToOutputCode(0x8440, kHangulOutJamo), 0x8440);
  // A page flag takes precedence over kHangulOutJamo. The jamo code comes out unconverted when no
  // page is named with it, as in the line before.
  EXPECT_EQ(HANGUL_ToOutputCode(0x8440, kHangulOutJamo | kHangulOutUnicode), 0xAC00);
  EXPECT_EQ(HANGUL_ToOutputCode(0x8440, kHangulOutJamo | kHangulOutJohab), 0x8861);
}

TEST(TarvoHangulCode, OtherScriptsPassThroughEveryPage) {
  // Besides Latin characters the list holds the direct neighbours of both Korean ranges: 0x3130
  // and 0x3164 around the letters, 0xABFF and 0xD7A4 around the syllables. An off-by-one in a
  // range check shows up here.
  for (uint16_t c : {uint16_t{'A'}, uint16_t{'z'}, uint16_t{'0'}, uint16_t{'9'}, uint16_t{' '},
                     uint16_t{0x00E9}, uint16_t{0x3130}, uint16_t{0x3164}, uint16_t{0xABFF},
                     uint16_t{0xD7A4}}) {
    EXPECT_EQ(HANGUL_FromUnicode(c), kHangulNotKorean) << c;
    for (uint32_t flags : {0u, kHangulOutUnicode, kHangulOutJohab, kHangulOutJamo}) {
      // A character of another script comes back unchanged whatever page is asked for. This
      // differs from a Korean character that the page lacks, which gives kHangulNoCode.
      EXPECT_EQ(HANGUL_UnicodeToOutputCode(c, flags), c) << c << " " << flags;
    }
  }
}

TEST(TarvoHangulCode, CodesWithoutACharacterGiveQuestionMarks) {
  // Medial 8 is no vowel; initial 3 (ㄳ) begins no syllable; final 8 (ㄸ) ends none.
  EXPECT_EQ(HANGUL_ToUnicode(0x8000 | 1 << 10 | 8 << 5), kHangulNoCode);
  EXPECT_EQ(HANGUL_ToUnicode(0x8000 | 3 << 10 | 2 << 5), kHangulNoCode);
  EXPECT_EQ(HANGUL_ToUnicode(0x8000 | 1 << 10 | 2 << 5 | 8), kHangulNoCode);
  // A code with neither initial nor final stands for a lone vowel, and here too the medial must be
  // a real one. Each of the three fields is thus checked in the lone forms as well as in whole
  // syllables.
  EXPECT_EQ(HANGUL_ToUnicode(0x8000 | 8 << 5), kHangulNoCode);
  EXPECT_EQ(HANGUL_ToKsc5601(0x8000 | 8 << 5, 0), kHangulNoCode);
  EXPECT_EQ(HANGUL_ToKsc5601(0x8000 | 3 << 10 | 2 << 5, 0), kHangulNoCode);
}

// One consonant and one medial with both expected table values: the consonant written into the
// vowel, and the vowel running on into the same consonant as a final. 0 means the pair is commonly
// joined and 20 is the penalty when it isn't.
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
    // The arguments follow the writing order. The vowel comes first here, while the initial table
    // takes the consonant first, so swapping them would look up a different pair without any
    // compile error.
    EXPECT_EQ(HANGUL_LookUpVowelFinalJoin(c.medial, c.consonant), c.final_join);
  }
}

// A feature-point record of the given strokes (points in the 72 x 72 frame).
FeaturePointRecord Record(const std::vector<std::vector<Point8>>& strokes) {
  FeaturePointRecord r{};
  // The record's counts and starts are 8-bit signed values, so a test record can hold at most 127
  // points.
  r.strokeCount = static_cast<int8_t>(strokes.size());
  int n = 0;
  for (size_t s = 0; s < strokes.size(); ++s) {
    r.strokeStart[s] = static_cast<int8_t>(n);
    for (const Point8& p : strokes[s]) {
      // Each point is its own ink point here, so inkIndex simply counts up. Functions that drop
      // points must carry this index along, which the hook test uses to see which point survived.
      r.inkIndex[n] = static_cast<uint16_t>(n);
      r.points[n++] = p;
    }
  }
  // strokeStart has one entry more than there are strokes. The last is the total, so stroke s
  // always spans strokeStart[s] up to strokeStart[s + 1], the last stroke included.
  r.strokeStart[strokes.size()] = static_cast<int8_t>(n);
  r.pointCount = static_cast<int8_t>(n);
  return r;
}

// Six two-point strokes whose x swings 8 times back and y twice.
FeaturePointRecord SixStrokeZigZag() {
  // x turns at the points 1 to 8, which makes 8 reversals, and the last run up to 60 ends without
  // one. y climbs to 40, falls to 20 and climbs again, turning at the points 8 and 10.
  const uint8_t xs[12] = {0, 60, 0, 60, 0, 60, 0, 60, 0, 60, 60, 60};
  const uint8_t ys[12] = {0, 5, 10, 15, 20, 25, 30, 35, 40, 30, 20, 40};
  std::vector<std::vector<Point8>> strokes(6);
  for (int i = 0; i < 12; ++i) strokes[static_cast<size_t>(i / 2)].push_back({xs[i], ys[i]});
  return Record(strokes);
}

// One call of TPL_ComputeKey. The strokes run from first up to but not including end, and a key of
// -1 means that the range has no bucket.
struct KeyCase {
  const char* name;
  FeaturePointRecord record;
  int first;
  int end;
  int kind;
  HangulJamoCode vowel;
  int16_t key;
};

TEST(TarvoHangulKey, KeysOfWorkedExamples) {
  const HangulJamoCode o = 0x8000 | 12 << 5;   // ㅗ, horizontal
  const HangulJamoCode a = 0x8000 | 2 << 5;    // ㅏ, vertical
  const HangulJamoCode wa = 0x8000 | 13 << 5;  // ㅘ, compound
  const std::vector<Point8> line = {{0, 10}, {60, 10}};
  const std::vector<Point8> down = {{30, 0}, {30, 70}};
  std::vector<std::vector<Point8>> nine(9, line);
  std::vector<std::vector<Point8>> long_stroke(1);
  // One point more than the 40 that a pattern may hold, so the case fails for its points and not
  // for its stroke count.
  for (int i = 0; i < 41; ++i) long_stroke[0].push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i % 2)});
  const KeyCase cases[] = {
      {"plain line consonant", Record({line}), 0, 1, kHangulKindInitial, 0, 0},
      {"plain line final", Record({line}), 0, 1, kHangulKindFinal, 0, 0},
      {"six strokes, 8 x and 2 y reversals", SixStrokeZigZag(), 0, 6, kHangulKindInitial, 0, 284},
      {"two-stroke horizontal vowel", Record({line, down}), 0, 2, kHangulKindVowel, o, 388},
      {"one-stroke vertical vowel", Record({down}), 0, 1, kHangulKindVowel, a, 384},
      {"five-stroke compound vowel", Record({line, line, line, line, down}), 0, 5, kHangulKindVowel, wa, 398},
      {"second stroke alone", Record({line, down}), 1, 2, kHangulKindInitial, 0, 0},
      {"vowel of six strokes", Record(std::vector<std::vector<Point8>>(6, line)), 0, 6, kHangulKindVowel, o, -1},
      {"consonant of nine strokes", Record(nine), 0, 9, kHangulKindInitial, 0, -1},
      {"final of nine strokes", Record(nine), 0, 9, kHangulKindFinal, 0, -1},
      {"41 points", Record(long_stroke), 0, 1, kHangulKindInitial, 0, -1},
      {"empty consonant range", Record({line}), 1, 1, kHangulKindInitial, 0, -1},
      {"empty vowel range", Record({line}), 0, 0, kHangulKindVowel, o, -1},
      {"range beyond the record", Record({line}), 0, 2, kHangulKindInitial, 0, -1},
      {"reversed range", Record({line, line}), 2, 1, kHangulKindInitial, 0, -1},
      {"other kind", Record({line}), 0, 1, 2, 0, -1},
  };
  // Consonant keys have 48 values for each of up to 8 strokes, so six strokes start at 5 * 48 =
  // 240 and 284 lies in that group. Vowel keys follow at 384 with three layouts for each of up to
  // 5 strokes: the five-stroke compound vowel gets 384 + 4 * 3 + 2 = 398, the highest key.
  for (const KeyCase& c : cases) {
    InputPattern pattern{};
    EXPECT_EQ(TPL_ComputeKey(&c.record, c.first, c.end, c.kind, c.vowel, &pattern), c.key) << c.name;
  }
}

TEST(TarvoHangulKey, VowelPatternCarriesItsLayout) {
  const HangulJamoCode vowels[] = {0x8040, 0x8160, 0x8380, 0x8180, 0x8240, 0x8260, 0x82E0, 0x8340,
                                   0x81A0, 0x8360, 0x82C0};
  // Layout 0 is a vertical vowel, 1 a horizontal one and 2 a compound of both. The three values
  // fill the last place of a vowel key.
  const int layouts[] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2};
  const FeaturePointRecord r = Record({{{0, 10}, {60, 10}}});
  for (size_t i = 0; i < std::size(vowels); ++i) {
    EXPECT_EQ(HANGUL_GetKeyVowelLayout(vowels[i]), layouts[i]) << std::hex << vowels[i];
    InputPattern pattern{};
    EXPECT_EQ(TPL_ComputeKey(&r, 0, 1, kHangulKindVowel, vowels[i], &pattern), 384 + layouts[i]);
    // The pattern's kind is the layout of the vowel and not the kind that was passed in. The
    // matcher's rules for a pattern depend on this finer value.
    EXPECT_EQ(pattern.kind, layouts[i]);
  }
}

struct ReversalCase {
  const char* name;
  std::vector<uint8_t> values;
  int16_t reversals;
};

// A run ends when the values turn back by 5 or more, and it counts if it was itself at least 5
// long. In 10, 14, 0, 20 the first run is just 4 long and is dropped, the fall from 14 to 0
// counts, and the last run stays open: 1.
TEST(TarvoHangulKey, CountReversals) {
  const ReversalCase cases[] = {
      {"two values", {0, 50}, 0},
      {"monotonic", {0, 10, 20, 20, 30}, 0},
      {"jitter of 4 keeps the extreme", {0, 10, 6, 12}, 0},
      {"step of 5 ends the run", {0, 10, 5, 12}, 2},
      {"amplitude 4 is not counted but flips", {10, 14, 0, 20}, 1},
      {"last run is never counted", {0, 40, 0}, 1},
      {"zig-zag", {0, 60, 0, 60, 0, 60}, 4},
  };
  for (const ReversalCase& c : cases) {
    // The values are the x of consecutive points; the y bytes between them
    // must not be read.
    std::vector<Point8> points;
    // The function gets the address of the first x and steps over whole points. A y of 200 next to
    // each small x would add large false swings if the step were one byte.
    for (uint8_t v : c.values) points.push_back({v, 200});
    EXPECT_EQ(TPL_CountReversals(&points[0].x, 0, static_cast<int>(points.size())), c.reversals) << c.name;
  }
  // Counting from a later point.
  std::vector<Point8> points = {{200, 0}, {200, 0}, {0, 0}, {40, 0}, {0, 0}};
  // The last two arguments are a start and a count, not a start and an end. From point 2 the three
  // values 0, 40, 0 turn once; from point 0 the fall from 200 to 0 adds a second reversal.
  EXPECT_EQ(TPL_CountReversals(&points[0].x, 2, 3), 1);
  EXPECT_EQ(TPL_CountReversals(&points[0].x, 0, 5), 2);
}

TEST(TarvoHangulKey, InputPatternFrames) {
  InputPattern p{};
  // A consonant fills 42 x 29.
  FeaturePointRecord r = Record({{{0, 0}, {71, 71}}});
  p.kind = kHangulKindInitial;
  // Extents are inclusive, so a box from 0 to 71 is 72 wide. Scaled to 42 by 29, the far corner
  // lands on 71 * 42 / 72 = 41 and 71 * 29 / 72 = 28, the last cell of the frame.
  ASSERT_TRUE(TPL_BuildInputPattern(&r, 0, 1, &p));
  EXPECT_EQ(p.points[1].x, 41);
  EXPECT_EQ(p.points[1].y, 28);
  // The size and box of the source strokes are left in globals by TPL_BuildInputPattern. They
  // describe the latest call, so they have to be read before the next pattern is built.
  EXPECT_EQ(gHangulPatternWidth, 72);
  EXPECT_EQ(gHangulPatternHeight, 72);
  EXPECT_EQ(gHangulPatternBox.left, 0);
  EXPECT_EQ(gHangulPatternBox.bottom, 71);
  // A flat horizontal vowel keeps its proportions.
  r = Record({{{0, 10}, {64, 12}}});
  p.kind = 1;
  ASSERT_TRUE(TPL_BuildInputPattern(&r, 0, 1, &p));
  // The strokes are moved to the origin, so y goes from 10 and 12 to 0 and 2. Stretching this
  // height to the full frame would turn the slight slope into a steep line.
  EXPECT_EQ(p.points[1].x, 64);
  EXPECT_EQ(p.points[1].y, 2);
  // A thin vertical vowel too.
  r = Record({{{10, 0}, {12, 72}}});
  p.kind = 0;
  ASSERT_TRUE(TPL_BuildInputPattern(&r, 0, 1, &p));
  // Both axes share the factor 42 / 73 set by the height: 72 becomes 41 and the x distance of 2
  // becomes 1.
  EXPECT_EQ(p.points[1].x, 1);
  EXPECT_EQ(p.points[1].y, 41);
  // Stroke starts are relative to the range.
  r = Record({{{0, 0}, {9, 9}}, {{5, 5}, {6, 6}, {7, 7}}, {{1, 1}, {2, 2}}});
  p.kind = kHangulKindFinal;
  ASSERT_TRUE(TPL_BuildInputPattern(&r, 1, 3, &p));
  EXPECT_EQ(p.strokeCount, 2);
  EXPECT_EQ(p.pointCount, 5);
  // In the record these strokes start at 2 and 5 and end at 7. Taking off the range's first start
  // gives 0, 3 and 5, with the end of the last stroke stored as well.
  EXPECT_EQ(p.strokeStart[0], 0);
  EXPECT_EQ(p.strokeStart[1], 3);
  EXPECT_EQ(p.strokeStart[2], 5);
  p.kind = 6;
  EXPECT_FALSE(TPL_BuildInputPattern(&r, 0, 1, &p));
}

TEST(TarvoHangulKey, ByteBoxOfEmptyRange) {
  const Point8 points[2] = {{3, 4}, {5, 1}};
  TarvoBox box{};
  // An empty range leaves the starting values of the search, the largest 16-bit number for the
  // minima and 0 for the maxima. A caller can tell it by left being greater than right.
  INK_GetByteBoundingBox(points, 1, 1, &box);
  EXPECT_EQ(box.top, 32767);
  EXPECT_EQ(box.left, 32767);
  EXPECT_EQ(box.right, 0);
  EXPECT_EQ(box.bottom, 0);
  INK_GetByteBoundingBox(points, 0, 2, &box);
  EXPECT_EQ(box.top, 1);
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.right, 5);
  EXPECT_EQ(box.bottom, 4);
}

// Writes the low byte first, the byte order of the model file. The braces build the string from
// exactly two characters, so a zero byte is kept and doesn't end the string.
std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A Korean model holding one record of n strokes and m points under key.
std::string OneRecordModel(int16_t key, int n, int m) {
  // A record opens with six 16-bit fields, among them key, stroke count and point count in front
  // and the jamo code last, followed by 11 more bytes. Then come the stroke starts, the total and
  // two bytes for each point.
  std::string r = U16(static_cast<uint16_t>(key)) + U16(static_cast<uint16_t>(n)) +
                  U16(static_cast<uint16_t>(m)) + U16(0) + U16(0) + U16(0x8400) + std::string(11, '\0');
  for (int k = 0; k < n; ++k) r += static_cast<char>(k * m / n);
  r += static_cast<char>(m);
  for (int i = 0; i < m; ++i) r += std::string{static_cast<char>(i), static_cast<char>(i)};
  const uint32_t length = static_cast<uint32_t>(r.size());
  // The length in front counts the records alone, not its own four bytes, and is written as two
  // 16-bit halves with the low half first.
  return U16(static_cast<uint16_t>(length & 0xFFFF)) + U16(static_cast<uint16_t>(length >> 16)) + r;
}

TEST(TarvoHangulKey, ModelLoaderRefusesKeysAndNodeSizesOutOfRange) {
  // A loaded node takes strokes + 2 * points + 32 bytes and its size must not exceed 255. Two
  // strokes with 111 points need 2 + 222 + 32 = 256, one byte too many. Keys have to lie in 0 to
  // 398.
  struct {
    int16_t key;
    int n;
    int m;
    bool loads;
  } const rows[] = {
      {0, 1, 111, true},     // node of 1 + 222 + 32 = 255 bytes
      {398, 1, 2, true},
      {1, 2, 111, false},    // 256 bytes
      {1, 0, 112, false},    // 256 bytes
      {399, 1, 2, false},
      {-1, 1, 2, false},
      {0x7FFF, 1, 2, false},
  };
  for (const auto& row : rows) {
    // The loaded model is global. Freeing it before each row makes TPL_IsKoreanModelLoaded speak
    // for this row and not for one that loaded earlier.
    TPL_FreeKoreanModel();
    const std::string model = OneRecordModel(row.key, row.n, row.m);
    EXPECT_EQ(TPL_LoadKoreanModel(reinterpret_cast<const uint8_t*>(model.data()), model.size()), row.loads)
        << row.key << " " << row.n << " " << row.m;
    EXPECT_EQ(TPL_IsKoreanModelLoaded(), row.loads);
    if (row.loads) {
      const KoreanBucket* bucket = TPL_GetKoreanBucket(row.key);
      ASSERT_NE(bucket, nullptr);
      EXPECT_EQ(bucket->count, 1);
      EXPECT_EQ(bucket->first->size, row.n + 2 * row.m + 32);
    }
  }
  TPL_FreeKoreanModel();
}

// The expected corner is a point index. 0, the start of the chord, stands for no corner, as an
// inner point can't have that index.
struct CornerCase {
  const char* name;
  std::vector<INK_POINT> points;
  int corner;
};

TEST(TarvoHangulGeometry, ChordCorner) {
  // The corner is the point farthest from the line between the ends, and it counts only if it is
  // far enough for the chord's length: 27 off a chord of 182 is 15 % and fails, 37 is 20 % and
  // passes. In the far-apart rows products such as 60000 * 55000 exceed a signed 32-bit integer.
  const CornerCase cases[] = {
      {"neighbours", {{{0}, {0}}, {{200}, {0}}}, 0},
      {"20 % off a chord of 200", {{{0}, {0}}, {{100}, {40}}, {{200}, {0}}}, 1},
      {"1 unit off a chord of 200", {{{0}, {0}}, {{100}, {1}}, {{200}, {0}}}, 0},
      {"15 % off a chord of 182", {{{0}, {0}}, {{91}, {27}}, {{182}, {0}}}, 0},
      {"20 % off a chord of 182", {{{0}, {0}}, {{91}, {37}}, {{182}, {0}}}, 1},
      {"raw coordinates, 15 %", {{{1000}, {1000}}, {{2000}, {1300}}, {{3000}, {1000}}}, 0},
      {"raw coordinates, 20 %", {{{1000}, {1000}}, {{2000}, {1400}}, {{3000}, {1000}}}, 1},
      {"raw coordinates, far apart", {{{-30000}, {-30000}}, {{0}, {25000}}, {{30000}, {30000}}}, 1},
      {"raw coordinates, far apart, 16 %", {{{-30000}, {-30000}}, {{0}, {20000}}, {{30000}, {30000}}}, 0},
      {"closed chord", {{{5}, {5}}, {{6}, {9}}, {{5}, {5}}}, 1},
      {"first of equal distances", {{{0}, {0}}, {{50}, {40}}, {{150}, {40}}, {{200}, {0}}}, 1},
      {"farthest wins", {{{0}, {0}}, {{50}, {20}}, {{150}, {40}}, {{200}, {0}}}, 2},
  };
  for (const CornerCase& c : cases) {
    EXPECT_EQ(INK_FindChordCorner(c.points.data(), 0, static_cast<int>(c.points.size()) - 1), c.corner) << c.name;
  }
}

// An ink of the given strokes.
TarvoInk Ink(const std::vector<std::vector<INK_POINT>>& strokes) {
  TarvoInk ink{};
  ink.strokeCount = static_cast<int16_t>(strokes.size());
  int n = 0;
  for (size_t s = 0; s < strokes.size(); ++s) {
    // Despite the field's name, entry s is where stroke s starts, which is also where the stroke
    // before it ends. Entry 0 is thus 0, and the entry after the last stroke holds the total.
    ink.strokeEnd[s] = static_cast<int16_t>(n);
    for (const INK_POINT& p : strokes[s]) ink.points[n++] = p;
  }
  ink.strokeEnd[strokes.size()] = static_cast<int16_t>(n);
  ink.pointCount = static_cast<int16_t>(n);
  return ink;
}

using XY = std::vector<std::pair<int, int>>;

// Turns points into pairs of int, which the test framework can compare and print.
XY Xy(std::initializer_list<INK_POINT> points) {
  XY out;
  for (const INK_POINT& p : points) out.emplace_back(p.x, p.y);
  return out;
}

XY Points(const TarvoInk& ink, int s) {
  XY out;
  for (int i = ink.strokeEnd[s]; i < ink.strokeEnd[s + 1]; ++i) out.emplace_back(ink.points[i].x, ink.points[i].y);
  return out;
}

TEST(TarvoHangulGeometry, ReduceToTurningPoints) {
  std::vector<INK_POINT> straight, vee, jitter, wide_zigzag;
  for (int i = 0; i <= 20; ++i) straight.push_back({{static_cast<int16_t>(3 * i)}, {static_cast<int16_t>(i)}});
  for (int i = 0; i <= 20; ++i) {
    // y rises by 4 to its peak of 40 at point 10 and then falls by 4 each step, while x keeps
    // growing. The one reversal is at (20, 40), so 21 points come down to 3.
    vee.push_back({{static_cast<int16_t>(2 * i)}, {static_cast<int16_t>(i <= 10 ? 4 * i : 80 - 4 * i)}});
  }
  for (int i = 0; i <= 20; ++i) {
    // x swings by 4 at each point, yet y moves on steadily. The swings are within the tolerance,
    // so none of them survives as a turning point.
    jitter.push_back({{static_cast<int16_t>(i % 2 == 0 ? 0 : 4)}, {static_cast<int16_t>(5 * i)}});
  }
  const std::vector<INK_POINT> two = {{{3}, {4}}, {{30}, {40}}};
  const TarvoInk ink = Ink({straight, vee, jitter, two});
  TarvoInk out{};
  ASSERT_TRUE(INK_ReduceToTurningPoints(&ink, &out));
  ASSERT_EQ(out.strokeCount, 4);
  EXPECT_EQ(Points(out, 0), Xy({straight.front(), straight.back()}));
  EXPECT_EQ(Points(out, 1), Xy({vee.front(), vee[10], vee.back()}));
  EXPECT_EQ(Points(out, 2), Xy({jitter.front(), jitter.back()}));
  EXPECT_EQ(Points(out, 3), Xy({two[0], two[1]}));
  EXPECT_EQ(out.pointCount, 2 + 3 + 2 + 2);

  // A bend without a reversal gets its corner from the chord.
  std::vector<INK_POINT> ell;
  // x grows and then stands still while y does the opposite, so neither axis turns back. The bend
  // (50, 0) is half a chord's length away from the line between the ends, well past the corner
  // limit.
  for (int i = 0; i <= 10; ++i) ell.push_back({{static_cast<int16_t>(5 * i)}, {0}});
  for (int i = 1; i <= 10; ++i) ell.push_back({{50}, {static_cast<int16_t>(5 * i)}});
  const TarvoInk bend = Ink({ell});
  ASSERT_TRUE(INK_ReduceToTurningPoints(&bend, &out));
  EXPECT_EQ(Points(out, 0), Xy({ell.front(), ell[10], ell.back()}));
}

TEST(TarvoHangulGeometry, FeaturePointsOfAStrokeAndTheirLimits) {
  std::vector<INK_POINT> vee;
  for (int i = 0; i <= 20; ++i) {
    vee.push_back({{static_cast<int16_t>(2 * i)}, {static_cast<int16_t>(i <= 10 ? 4 * i : 80 - 4 * i)}});
  }
  FeaturePointRecord record{};
  // The marking functions take their tolerances from these globals, which HANGUL_NormaliseInk sets
  // in the normal flow. A test that skips that step has to set them itself.
  gInkToleranceX = 4;
  gInkToleranceY = 4;
  ASSERT_TRUE(INK_MarkFeaturePoints(vee.data(), 0, 20));
  // Marking leaves its result in a global and copying moves it into the record for the given
  // stroke, so the two calls belong together in this order. The copy starts at strokeStart of that
  // stroke and writes the start of the next.
  ASSERT_TRUE(INK_CopyFeaturePoints(vee.data(), 0, &record));
  ASSERT_EQ(record.strokeStart[1], 3);
  EXPECT_EQ(record.points[1].x, 20);
  EXPECT_EQ(record.points[1].y, 40);
  EXPECT_EQ(record.inkIndex[1], 10);
  EXPECT_EQ(record.inkIndex[2], 20);

  // 120 horizontal reversals: too many for the 8-bit marking, the 16-bit one
  // keeps 499 at most and goes on.
  std::vector<INK_POINT> zigzag;
  for (int i = 0; i < 122; ++i) {
    zigzag.push_back({{static_cast<int16_t>(i % 2 == 0 ? 0 : 20)}, {static_cast<int16_t>(i)}});
  }
  EXPECT_FALSE(INK_MarkFeaturePoints(zigzag.data(), 0, 121));
  gInkToleranceX = 4;
  gInkToleranceY = 4;
  INK_MarkTurningPoints(zigzag.data(), 0, 121);
  EXPECT_EQ(gInkTurningPoints.count, 1 + 120 + 1);
  // 99 reversals still fit the 8-bit marking.
  EXPECT_TRUE(INK_MarkFeaturePoints(zigzag.data(), 0, 100));
  EXPECT_EQ(gFeatureTurningPoints.count, 1 + 99 + 1);
  // The 16-bit marking never holds more than 500 entries and still ends
  // with the last point.
  std::vector<INK_POINT> long_zigzag;
  for (int i = 0; i < 1200; ++i) {
    long_zigzag.push_back({{static_cast<int16_t>(i % 2 == 0 ? 0 : 20)}, {static_cast<int16_t>(i)}});
  }
  INK_MarkTurningPoints(long_zigzag.data(), 0, 1199);
  ASSERT_LE(gInkTurningPoints.count, 500);
  // The same swing over 1200 points would need 1200 entries. More than 122 shows that marking went
  // on past the earlier case, and the last entry must still be the stroke's end so that no part of
  // the stroke is cut off.
  EXPECT_GT(gInkTurningPoints.count, 122);
  EXPECT_EQ(gInkTurningPoints.index[gInkTurningPoints.count - 1], 1199);
  // A stroke starting beyond the record's points is refused.
  record.strokeStart[1] = 100;
  // The marking is repeated because the calls above changed the global result. With a valid stroke
  // marked, the refusal can come from the start of 100 alone.
  ASSERT_TRUE(INK_MarkFeaturePoints(vee.data(), 0, 20));
  EXPECT_FALSE(INK_CopyFeaturePoints(vee.data(), 1, &record));
}

TEST(TarvoHangulGeometry, DirectionsAndTurns) {
  const INK_POINT o{{0}, {0}};
  const struct {
    INK_POINT to;
    int16_t direction;
  } rows[] = {
      {{{10}, {0}}, 0},     {{{0}, {-10}}, 90},  {{{-10}, {0}}, 180}, {{{0}, {10}}, 270},
      {{{10}, {-10}}, 45},  {{{-10}, {-10}}, 135}, {{{-10}, {10}}, 225}, {{{10}, {10}}, 315},
      {{{100}, {1}}, 0},    {{{0}, {0}}, 270},   {{{30000}, {-1}}, 0}, {{{1}, {-30000}}, 90},
  };
  for (const auto& row : rows) {
    // y grows downwards, so an upward move is 90. Results are rounded to multiples of 45, which
    // makes (100, 1) a plain 0. The last argument names the point type, 2 for INK_POINT and 1 for
    // Point8.
    EXPECT_EQ(HANGUL_GetDirection(&o, &row.to, 2), row.direction) << row.to.x << "," << row.to.y;
  }
  const Point8 a{0, 0}, b{10, 0};
  EXPECT_EQ(HANGUL_GetDirection(&a, &b, 1), 0);
  // An unknown point type gives 270, the same value as two equal points.
  EXPECT_EQ(HANGUL_GetDirection(&a, &b, 3), 270);
  // Up then left turns by +90, up then right by -90.
  EXPECT_EQ(HANGUL_GetTurn8({10, 20}, {10, 10}, {0, 10}), 90);
  EXPECT_EQ(HANGUL_GetTurn8({10, 20}, {10, 10}, {20, 10}), -90);
  EXPECT_EQ(HANGUL_GetTurn16({{10}, {20}}, {{10}, {10}}, {{20}, {10}}), -90);
  EXPECT_EQ(HANGUL_GetTurn8({10, 20}, {10, 10}, {10, 0}), 0);
  // Equal points have no direction, and their 270 must not enter the difference. Subtracting it
  // from the 90 of the second move would give a half turn instead of 0.
  EXPECT_EQ(HANGUL_GetTurn8({10, 10}, {10, 10}, {10, 0}), 0);
  // The unsigned form subtracts the other way round and wraps into 0 to 359. Up then right is 90 -
  // 0 = 90, and up then left is 90 - 180 = -90, which becomes 270.
  EXPECT_EQ(HANGUL_GetTurnUnsigned({10, 20}, {10, 10}, {20, 10}), 90);
  EXPECT_EQ(HANGUL_GetTurnUnsigned({10, 20}, {10, 10}, {0, 10}), 270);
}

using Strokes = std::vector<std::vector<Point8>>;

struct TemplateSpec {
  int16_t key;
  uint16_t code;
  Strokes strokes;
};

// A Korean model of the given templates (in bucket order).
std::string Model(const std::vector<TemplateSpec>& templates) {
  // Records follow each other without padding, and one length in front covers them all. A reader
  // finds the next record just from the stroke and point counts of the current one.
  std::string records;
  for (const TemplateSpec& t : templates) {
    int m = 0;
    for (const auto& s : t.strokes) m += static_cast<int>(s.size());
    const int n = static_cast<int>(t.strokes.size());
    records += U16(static_cast<uint16_t>(t.key)) + U16(static_cast<uint16_t>(n)) + U16(static_cast<uint16_t>(m)) +
               U16(0x3) + U16(0) + U16(t.code) + std::string(11, '\0');
    int start = 0;
    for (const auto& s : t.strokes) {
      records += static_cast<char>(start);
      start += static_cast<int>(s.size());
    }
    records += static_cast<char>(m);
    for (const auto& s : t.strokes) {
      for (const Point8& p : s) records += std::string{static_cast<char>(p.x), static_cast<char>(p.y)};
    }
  }
  const uint32_t length = static_cast<uint32_t>(records.size());
  return U16(static_cast<uint16_t>(length & 0xFFFF)) + U16(static_cast<uint16_t>(length >> 16)) + records;
}

// Fills a pattern directly, without TPL_BuildInputPattern and its scaling. The points stay exactly
// as given, so they can equal those of a template.
InputPattern Pattern(int kind, const Strokes& strokes) {
  InputPattern p{};
  p.kind = static_cast<uint8_t>(kind);
  p.strokeCount = static_cast<uint8_t>(strokes.size());
  int n = 0;
  for (size_t s = 0; s < strokes.size(); ++s) {
    p.strokeStart[s] = static_cast<uint8_t>(n);
    for (const Point8& q : strokes[s]) p.points[n++] = q;
  }
  p.strokeStart[strokes.size()] = static_cast<uint8_t>(n);
  p.pointCount = static_cast<uint8_t>(n);
  return p;
}

// A curved stroke of n points.
std::vector<Point8> Arc(int n, int x0, int y0) {
  std::vector<Point8> out;
  for (int i = 0; i < n; ++i) {
    // x moves by 3 each step and y by an ever larger amount, so that neighbouring segments differ
    // in slope and length. A straight line would let wrongly paired points pass as a good match.
    out.push_back({static_cast<uint8_t>(x0 + 3 * i), static_cast<uint8_t>(y0 + (i * i) / 2)});
  }
  return out;
}

class TarvoHangulMatch : public ::testing::Test {
 protected:
  void Load(const std::vector<TemplateSpec>& templates) {
    TPL_FreeKoreanModel();
    // The bytes belong to the fixture and not to this function, so the buffer remains valid while
    // the test matches against the model.
    model_ = Model(templates);
    ASSERT_TRUE(TPL_LoadKoreanModel(reinterpret_cast<const uint8_t*>(model_.data()), model_.size()));
  }
  // The model is a global. Freeing it here keeps one test's templates from being found by the
  // next.
  void TearDown() override { TPL_FreeKoreanModel(); }
  std::string model_;
};

TEST_F(TarvoHangulMatch, IdenticalPatternsMatchWithCostZero) {
  const Strokes giyeok = {Arc(7, 2, 1), Arc(7, 5, 10)};
  const Strokes other = {Arc(7, 2, 1), {{40, 0}, {35, 4}, {30, 8}, {25, 12}, {20, 16}, {15, 20}, {10, 24}}};
  // The right template stands second in its bucket, so a result that followed bucket order instead
  // of the score would fail. Key 60 lies in the group 48 to 95 of two-stroke consonants.
  Load({{60, 0x8400, other}, {60, 0x8C00, giyeok}});
  // 14 + 14 points: no size correction for kind 3 at N / 2 = 14.
  const InputPattern p = Pattern(kHangulKindInitial, giyeok);
  TPL_MatchBucket(nullptr, 60, &p, 0);
  EXPECT_EQ(TPL_BestScore(), 0);
  TemplateMatch m{};
  ASSERT_TRUE(TPL_PopBestMatch(&m));
  EXPECT_EQ(m.code, 0x8C00);
  EXPECT_EQ(m.score, 0);
  EXPECT_EQ(m.flags, 0x3);
  ASSERT_TRUE(TPL_PopBestMatch(&m));
  EXPECT_EQ(m.code, 0x8400);
  EXPECT_GT(m.score, 0);
  // Popping removes a match, so the third call finds nothing. It then sets the score to 300, the
  // value that also stands for no match in TPL_BestScore.
  EXPECT_FALSE(TPL_PopBestMatch(&m));
  EXPECT_EQ(m.score, 300);
}

TEST_F(TarvoHangulMatch, SizeCorrectionForSmallPatterns) {
  // Kind 0, 10 + 10 points: the correction for N / 2 = 10 is 2.
  const Strokes a = {Arc(10, 1, 1)};
  Load({{385, 0x8040, a}});
  const InputPattern p = Pattern(0, a);
  // The last argument limits the search to templates of that code. With 0x8060 below, the same
  // points in the same bucket give no match at all.
  TPL_MatchBucket(nullptr, 385, &p, 0x8040);
  TemplateMatch m{};
  ASSERT_TRUE(TPL_PopBestMatch(&m));
  EXPECT_EQ(m.score, 2);
  // Another code class excludes the template.
  TPL_MatchBucket(nullptr, 385, &p, 0x8060);
  EXPECT_FALSE(TPL_PopBestMatch(&m));
}

TEST_F(TarvoHangulMatch, PointRatioOfThreeToOne) {
  const Strokes two = {{{0, 0}, {40, 0}}};
  Load({{0, 0x8400, {Arc(4, 0, 0)}}, {0, 0x9000, {Arc(5, 0, 0)}}});
  const InputPattern p = Pattern(kHangulKindInitial, two);
  TPL_MatchBucket(nullptr, 0, &p, 0);
  TemplateMatch m{};
  ASSERT_TRUE(TPL_PopBestMatch(&m));
  EXPECT_EQ(m.code, 0x8400);  // 4 points pass, 5 never scored
  EXPECT_FALSE(TPL_PopBestMatch(&m));
}

TEST_F(TarvoHangulMatch, NeighbourBucketsWhenNothingMatchesExactly) {
  // The same pen path as one stroke and as two: the two-stroke template
  // stands in the next stroke-count group of the same shape.
  const std::vector<Point8> path = Arc(12, 2, 1);
  const Strokes split = {std::vector<Point8>(path.begin(), path.begin() + 6),
                         std::vector<Point8>(path.begin() + 6, path.end())};
  // Bucket 5 itself stays empty. The key plus 48 is the same shape with one more stroke, and the
  // key plus 96 with two more.
  Load({{5 + 48, 0x8C00, split}, {5 + 96, 0x9000, split}});
  const InputPattern p = Pattern(kHangulKindFinal, {path});
  TPL_MatchBucket(nullptr, 5, &p, 0);
  EXPECT_LT(TPL_BestScore(), 300);
  TemplateMatch m{};
  ASSERT_TRUE(TPL_PopBestMatch(&m));
  EXPECT_EQ(m.code, 0x8C00);  // group + 1 only; group + 2 is no neighbour
  EXPECT_FALSE(TPL_PopBestMatch(&m));
  // Without a model nothing is found.
  TPL_FreeKoreanModel();
  TPL_MatchBucket(nullptr, 5, &p, 0);
  EXPECT_EQ(TPL_BestScore(), 300);
  EXPECT_FALSE(TPL_PopBestMatch(&m));
}

TEST_F(TarvoHangulMatch, RandomInksThroughFeaturesKeysAndMatcher) {
  // Templates of random strokes in every bucket the patterns can reach, then
  // random inks through the whole chain: nothing may read out of bounds, and
  // a pattern copied into the model as a template matches itself best.
  std::mt19937 rng(44);
  auto coordinate = [&](int limit) { return static_cast<int>(rng() % static_cast<unsigned>(limit)); };
  std::vector<TemplateSpec> templates;
  for (int key = 0; key < 399; key += 7) {
    // This reverses the key layout to get a fitting stroke count: 48 keys per count below 384,
    // then three per count. Key 392 gives (392 - 384) / 3 + 1 = 3.
    const int strokes = key < 384 ? key / 48 + 1 : (key - 384) / 3 + 1;
    Strokes t(static_cast<size_t>(strokes));
    for (auto& stroke : t) {
      const int n = 2 + coordinate(5);
      for (int i = 0; i < n; ++i) {
        stroke.push_back({static_cast<uint8_t>(coordinate(60)), static_cast<uint8_t>(coordinate(50))});
      }
    }
    // The initial runs from 1 to 30 and stays within its five bits, as 30 << 10 is 0x7800.
    templates.push_back({static_cast<int16_t>(key), static_cast<uint16_t>(0x8000 | (key % 30 + 1) << 10), t});
  }
  Load(templates);
  TarvoContext context{};
  int matched = 0;
  int keyed = 0;
  int recorded = 0;
  for (int trial = 0; trial < 200; ++trial) {
    TarvoWorkInk ink{};
    ink.strokeCount = static_cast<int16_t>(1 + coordinate(6));
    int n = 0;
    for (int s = 0; s < ink.strokeCount; ++s) {
      ink.strokeEnd[s] = static_cast<int16_t>(n);
      const int points = 1 + coordinate(30);
      for (int i = 0; i < points; ++i) {
        // Coordinates run from -1000 to 1999, so normalising has to cope with negative values and
        // with sizes far beyond the 72-unit frame.
        ink.points[n++] = {{static_cast<int16_t>(coordinate(3000) - 1000)},
                           {static_cast<int16_t>(coordinate(3000) - 1000)}};
      }
    }
    ink.strokeEnd[ink.strokeCount] = static_cast<int16_t>(n);
    ink.pointCount = static_cast<int16_t>(n);
    if (!HANGUL_FindTurningPoints(&context, &ink)) continue;
    // The order matters: the turning points fill gHangulTurningRecord, and resampling reads that
    // record to fill gHangulFeatureRecord. An ink refused by either step is skipped, since the
    // records would not describe it.
    if (!HANGUL_ResampleSegments(&ink, &gHangulTurningRecord, &gHangulFeatureRecord)) continue;
    ++recorded;
    const FeaturePointRecord& r = gHangulTurningRecord;
    for (int first = 0; first < r.strokeCount; ++first) {
      for (int end = first + 1; end <= r.strokeCount; ++end) {
        for (int kind : {kHangulKindInitial, kHangulKindVowel, kHangulKindFinal}) {
          InputPattern pattern{};
          const int16_t key = TPL_ComputeKey(&r, first, end, kind, 0x8180, &pattern);
          // Random strokes often break a limit, for instance with more than 40 points or with six
          // strokes for a vowel. Such a range has no bucket and must not reach the matcher.
          if (key < 0) continue;
          ASSERT_LT(key, 399);
          ++keyed;
          TPL_MatchBucket(&context, key, &pattern, 0);
          TemplateMatch m{};
          int16_t last = -1;
          while (TPL_PopBestMatch(&m)) {
            ASSERT_LT(m.score, 300);
            // Matches come out from best to worst, with equal scores allowed. Starting from -1
            // lets a first score of 0 pass.
            ASSERT_GE(static_cast<int16_t>(m.score), last);
            last = static_cast<int16_t>(m.score);
            ++matched;
          }
          ComponentPattern stroke{};
          HANGUL_BuildStrokePattern(&ink, &r, first, end, &stroke);
        }
      }
    }
    ComponentPattern lead{};
    // A lead pattern takes 40 points at most, so a longer record is cut to its first 40. The type
    // is named because the count is narrower than int and std::min needs two equal types.
    HANGUL_BuildLeadPattern(&gHangulFeatureRecord, std::min<int>(gHangulFeatureRecord.pointCount, 40), &lead);
  }
  // The loop skips whatever is refused and would pass without checking anything if every ink were.
  // These lower bounds make sure that enough inks and keys got through.
  EXPECT_GT(recorded, 100);
  EXPECT_GT(keyed, 300);
  EXPECT_GT(matched, 0);
}

TEST(TarvoHangulMatchParts, CodeMismatch) {
  // For kind 4 the two codes must be equal. Kind 0 likewise refuses a real vowel code when the
  // wanted code is 0.
  EXPECT_FALSE(TPL_CodeMismatch(4, 0x8040, 0x8040));
  EXPECT_TRUE(TPL_CodeMismatch(4, 0x8040, 0x8060));
  EXPECT_TRUE(TPL_CodeMismatch(0, 0, 0x8040));
  EXPECT_FALSE(TPL_CodeMismatch(5, 0, 3072));
  EXPECT_TRUE(TPL_CodeMismatch(3, 0, 3072));    // ㄳ never begins a syllable
  EXPECT_TRUE(TPL_CodeMismatch(3, 0, 12288));   // ㄼ
  EXPECT_TRUE(TPL_CodeMismatch(3, 0, 20480));   // ㅄ
  EXPECT_FALSE(TPL_CodeMismatch(3, 0, 1024));   // ㄱ
  EXPECT_FALSE(TPL_CodeMismatch(3, 0, 17408));  // ㅁ
  // With a nonzero second argument kind 3 picks out certain initials instead: 0x1 admits 18 << 10
  // = 18432 but refuses ㄱ, and 0x8 admits 27 << 10 = 27648.
  EXPECT_FALSE(TPL_CodeMismatch(3, 0x1, 18432));
  EXPECT_FALSE(TPL_CodeMismatch(3, 0x8, 27648));
  EXPECT_TRUE(TPL_CodeMismatch(3, 0x1, 1024));
  EXPECT_TRUE(TPL_CodeMismatch(6, 0, 1024));
}

TEST(TarvoHangulMatchParts, SquareRootAnglesAndMoves) {
  // The largest input must give 65535. A search that tries 65536 would square it to 2^32, which
  // wraps to 0 in 32 bits.
  const uint32_t roots[][2] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {99, 9}, {100, 10}, {0xFFFFFFFFu, 65535}};
  for (const auto& r : roots) EXPECT_EQ(TPL_IsqrtFloor(r[0]), r[1]) << r[0];
  EXPECT_EQ(TPL_Angle(0, 0, 10, 0, 360), 0);
  // Here angles grow from the x axis towards positive y, so (10, 10) is 45. HANGUL_GetDirection
  // gives 315 for the same move, and the two must not be mixed.
  EXPECT_EQ(TPL_Angle(0, 0, 10, 10, 360), 45);
  EXPECT_EQ(TPL_Angle(0, 0, 0, 10, 360), 90);
  EXPECT_EQ(TPL_Angle(0, 0, -10, 0, 360), 180);
  EXPECT_EQ(TPL_Angle(0, 0, 0, -10, 360), 270);
  EXPECT_EQ(TPL_Angle(0, 0, 10, -1, 360), 355);
  EXPECT_EQ(TPL_Angle(0, 0, 1, -100, 360), 270);
  EXPECT_EQ(TPL_Angle(5, 5, 5, 5, 360), 0);
  // For two equal points the last argument decides the result: 360 gives 0, and 0 gives -1.
  EXPECT_EQ(TPL_Angle(5, 5, 5, 5, 0), -1);
  // Moves of the same direction cost a third of their length difference;
  // crossing moves cost two thirds of their sum.
  EXPECT_EQ(TPL_MoveCost({0, 0}, {30, 0}, {0, 0}, {0, 30}), 40);
  EXPECT_EQ(TPL_MoveCost({0, 0}, {30, 0}, {0, 0}, {12, 0}), 6);
  EXPECT_EQ(TPL_MoveCost({0, 0}, {3, 0}, {0, 0}, {0, 30}), 9);
}

TEST(TarvoHangulFeatures, NormaliseIntoTheFrame) {
  TarvoContext context{};
  const INK_POINT wide[2] = {{{0}, {0}}, {{99}, {19}}};
  INK_POINT out[2];
  EXPECT_EQ(HANGUL_NormaliseInk(&context, wide, 1, 0, 2, out), 20);
  EXPECT_EQ(out[1].x, 71);
  // Each axis is scaled by itself: x becomes 99 * 72 / 100 = 71 and y becomes 19 * 72 / 20 = 68,
  // so the flat stroke fills the frame.
  EXPECT_EQ(out[1].y, 68);
  // One long stroke in the uniform mode keeps its proportions.
  context.modeFlags = 0x10000000;
  EXPECT_EQ(HANGUL_NormaliseInk(&context, wide, 1, 0, 2, out), 0);
  EXPECT_EQ(out[1].x, 71);
  // One factor of 72 / 100 now serves both axes, and 19 * 0.72 is cut down to 13.
  EXPECT_EQ(out[1].y, 13);
  // ... but two strokes do not.
  EXPECT_EQ(HANGUL_NormaliseInk(&context, wide, 2, 0, 2, out), 20);
  // Tolerances: 288 / size up to 7 below 58 units, else 4.
  const struct {
    int16_t w;
    int16_t tolerance;
  } rows[] = {{40, 7}, {50, 5}, {57, 5}, {58, 4}, {60, 4}, {10, 7}};
  for (const auto& row : rows) {
    // The far point is w - 1 because the size counts both end points. At 57 units 288 / 57 gives
    // 5, at 58 it gives 4, and at 10 the quotient 28 is held at 7.
    const INK_POINT p[2] = {{{0}, {0}}, {{static_cast<int16_t>(row.w - 1)}, {static_cast<int16_t>(row.w - 1)}}};
    HANGUL_NormaliseInk(nullptr, p, 1, 0, 2, out);
    EXPECT_EQ(gInkToleranceX, row.tolerance) << row.w;
    EXPECT_EQ(gInkToleranceY, row.tolerance) << row.w;
  }
}

TEST(TarvoHangulFeatures, HooksAtStrokeEnds) {
  EXPECT_TRUE(HANGUL_IsStartHook({20, 20}, {21, 17}, {20, 60}));
  EXPECT_FALSE(HANGUL_IsStartHook({0, 0}, {0, 30}, {0, 60}));
  EXPECT_TRUE(HANGUL_IsEndHook({20, 30}, {20, 60}, {17, 56}, 4));
  EXPECT_FALSE(HANGUL_IsEndHook({0, 0}, {0, 30}, {0, 60}, 3));

  FeaturePointRecord r = Record({{{20, 20}, {21, 17}, {20, 60}},
                                 {{20, 0}, {20, 30}, {20, 60}, {17, 56}},
                                 {{0, 0}, {0, 30}, {0, 60}}});
  // Removing a point closes the gap, so all later points move up and the starts go from 0, 3, 7,
  // 10 to 0, 2, 5, 8. The third stroke is straight and keeps its points but still moves.
  HANGUL_RemoveHooks(&r);
  ASSERT_EQ(r.pointCount, 2 + 3 + 3);
  EXPECT_EQ(r.strokeStart[1], 2);
  EXPECT_EQ(r.strokeStart[2], 5);
  EXPECT_EQ(r.strokeStart[3], 8);
  EXPECT_EQ(r.points[0].y, 17);   // the start hook's first point is gone
  EXPECT_EQ(r.inkIndex[0], 1);
  EXPECT_EQ(r.points[4].y, 60);   // the end hook's last point is gone
  EXPECT_EQ(r.inkIndex[4], 5);
}

TEST(TarvoHangulFeatures, TurningPointsResamplingAndClasses) {
  // A straight stroke across the frame: two turning points, resampled about
  // every 9 units.
  TarvoWorkInk ink{};
  ink.strokeCount = 1;
  for (int i = 0; i < 73; ++i) ink.points[i] = {{5}, {static_cast<int16_t>(i)}};
  ink.pointCount = 73;
  ink.strokeEnd[1] = 73;
  TarvoContext context{};
  ASSERT_TRUE(HANGUL_FindTurningPoints(&context, &ink));
  ASSERT_EQ(gHangulTurningRecord.pointCount, 2);
  EXPECT_EQ(gHangulTurningRecord.inkIndex[1], 72);
  ASSERT_TRUE(HANGUL_ResampleSegments(&ink, &gHangulTurningRecord, &gHangulFeatureRecord));
  const FeaturePointRecord& f = gHangulFeatureRecord;
  ASSERT_GE(f.pointCount, 8);
  for (int i = 1; i < f.pointCount; ++i) {
    const int dy = f.points[i].y - f.points[i - 1].y;
    // Steps of at least 9 units have a square above 80. The last step takes what is left of the
    // stroke and may be one unit shorter, hence the lower limit of 61.
    EXPECT_GT(dy * dy, i + 1 < f.pointCount ? 80 : 61) << i;
    EXPECT_EQ(f.direction[i - 1], 2) << i;
  }
  // A direction belongs to the segment that starts at its point. The last point starts none and
  // gets 0.
  EXPECT_EQ(f.direction[f.pointCount - 1], 0);
  EXPECT_EQ(f.points[f.pointCount - 1].y, 71);

  // Two-point strokes: rightward and downward.
  FeaturePointRecord two = Record({{{10, 10}, {40, 12}}, {{10, 10}, {12, 40}}, {{10, 10}, {30, 30}}});
  // The classes are 1 for rightward, 2 for downward and 3 for the diagonal between them. Index 1
  // is the end of the first stroke, so the jump to the next stroke isn't classed as a segment.
  HANGUL_ClassifySegments(&two, two.direction);
  EXPECT_EQ(two.direction[0], 1);
  EXPECT_EQ(two.direction[1], 0);
  EXPECT_EQ(two.direction[2], 2);
  EXPECT_EQ(two.direction[4], 3);

  // Lead patterns take 1 to 40 points.
  ComponentPattern lead{};
  // Three points take in the whole first stroke and one point of the second. The cut stroke still
  // counts, so the pattern has two strokes that start at 0 and 2 and end at 3.
  EXPECT_TRUE(HANGUL_BuildLeadPattern(&two, 3, &lead));
  EXPECT_EQ(lead.kind, kHangulKindInitial);
  EXPECT_EQ(lead.strokeCount, 2);
  EXPECT_EQ(lead.strokeStart[2], 3);
  EXPECT_FALSE(HANGUL_BuildLeadPattern(&two, 0, &lead));
  EXPECT_FALSE(HANGUL_BuildLeadPattern(&two, 41, &lead));
}

TEST(TarvoHangulSyllables, FullListKeepsItsEntriesAgainstWorseOnes) {
  SyllableEntry list[20] = {};
  uint8_t count = 0;
  for (int i = 0; i < 20; ++i) {
    // The list isn't kept sorted. Entries are appended while there is room, and afterwards a
    // better one overwrites the worst in its place.
    HANGUL_InsertSyllable(list, 20, {static_cast<uint16_t>(0x8440 + i), static_cast<int16_t>(10 * i)}, &count);
  }
  ASSERT_EQ(count, 20);
  // Worse than the worst (190): kept out; equal: kept out.
  HANGUL_InsertSyllable(list, 20, {0x9000, 250}, &count);
  HANGUL_InsertSyllable(list, 20, {0x9001, 190}, &count);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(list[19].code, 0x8440 + 19);
  // Better: replaces the worst.
  HANGUL_InsertSyllable(list, 20, {0x9002, 5}, &count);
  EXPECT_EQ(list[19].code, 0x9002);
  // The earliest of equal worst scores goes first.
  list[3].score = 180;
  list[7].score = 180;
  HANGUL_InsertSyllable(list, 20, {0x9003, 1}, &count);
  EXPECT_EQ(list[3].code, 0x9003);
  EXPECT_EQ(list[7].code, 0x8440 + 7);
  // A count beyond the capacity is not trusted.
  count = 200;
  HANGUL_InsertSyllable(list, 20, {0x9004, 0}, &count);
  EXPECT_EQ(count, 20);
}

TEST(TarvoHangulSyllables, CandidateListAndComposedCodes) {
  // The syllable list is a global that gathers entries across calls, so it has to be cleared
  // before new ones are added.
  gHangulSyllables = {};
  const SyllableEntry entries[] = {{0x8440, 50}, {0x8441, 20}, {0x8440, 10}, {0x8442, 300}, {0x8443, 20}};
  for (const SyllableEntry& e : entries) {
    HANGUL_InsertSyllable(gHangulSyllables.entries, 20, e, &gHangulSyllables.count);
  }
  TarvoContext context{};
  // The limit counts rounds of picking the best remaining entry, not entries in the result. A
  // repeated code uses up a round without adding a candidate.
  context.candidateLimit = 4;
  TarvoResultList result{};
  HANGUL_BuildCandidateList(&context, &result);
  // 10 (0x8440), 20 (0x8441, earliest of the tie), 20 (0x8443); the second
  // 0x8440 uses up the fourth round.
  ASSERT_EQ(result.count, 3);
  EXPECT_EQ(result.entries[0].code, 0x8440);
  EXPECT_EQ(result.entries[0].score, 10);
  EXPECT_EQ(result.entries[1].code, 0x8441);
  EXPECT_EQ(result.entries[2].code, 0x8443);
  context.candidateLimit = 0;
  HANGUL_BuildCandidateList(&context, &result);
  EXPECT_EQ(result.count, 0);

  int16_t penalty = 0;
  EXPECT_TRUE(HANGUL_CheckComposedCode(&context, 0x8440, &penalty));  // 가
  EXPECT_EQ(penalty, 0);
  EXPECT_FALSE(HANGUL_CheckComposedCode(&context, 0x8442, &penalty));  // 갂
  context.modeFlags = 0x10;
  // Mode flag 0x10 admits syllables outside KS X 1001, but at a price of 18 that makes them lose
  // against a common syllable of similar score.
  EXPECT_TRUE(HANGUL_CheckComposedCode(&context, 0x8442, &penalty));
  EXPECT_EQ(penalty, 18);

  // The argument is the medial field in place, without the 0x8000 bit: 384 is 12 << 5 for ㅗ and
  // 864 is 27 << 5 for ㅢ.
  EXPECT_EQ(HANGUL_GetVowelLayout(384), 1);
  EXPECT_EQ(HANGUL_GetVowelLayout(864), 2);
  EXPECT_EQ(HANGUL_GetVowelLayout(64), 0);
  EXPECT_EQ(HANGUL_GetVowelLayout(896), 0);
  EXPECT_EQ(HANGUL_GetVowelLayout(960), 0);
  EXPECT_EQ(HANGUL_GetKeyVowelLayout(0x8000 | 960), 2);  // the key layout differs outside the vowels
}

TEST(TarvoHangulSyllables, JoinPenalties) {
  // Strokes: 0 = points 0..2, 1 = points 3..6.
  gHangulFeatureRecord = Record({{{0, 0}, {5, 5}, {9, 9}}, {{20, 0}, {20, 10}, {20, 20}, {20, 30}}});
  SyllableHypothesis h{};
  h.vowelFirstStroke = 1;
  h.vowelLastStroke = 1;
  // Starts at a value that no join gives, so the 0 below must have been written by the call.
  int16_t penalty = -1;
  // The vowel begins and ends its own stroke: no penalty whatever the pair.
  h.vowelFirstPoint = 3;
  h.vowelLastPoint = 6;
  EXPECT_TRUE(HANGUL_GetInitialVowelJoinPenalty(&h, 1, 2, &penalty));  // ㄱ into ㅏ
  EXPECT_EQ(penalty, 0);
  EXPECT_TRUE(HANGUL_GetVowelFinalJoinPenalty(&h, 12, 7, &penalty));   // ㅗ then ㄷ
  EXPECT_EQ(penalty, 0);
  // Joined: the join tables decide.
  h.vowelFirstPoint = 4;
  h.vowelLastPoint = 5;
  HANGUL_GetInitialVowelJoinPenalty(&h, 1, 2, &penalty);
  EXPECT_EQ(penalty, 20);
  HANGUL_GetInitialVowelJoinPenalty(&h, 4, 2, &penalty);  // ㄴ into ㅏ
  EXPECT_EQ(penalty, 0);
  HANGUL_GetVowelFinalJoinPenalty(&h, 12, 7, &penalty);
  EXPECT_EQ(penalty, 20);
  HANGUL_GetVowelFinalJoinPenalty(&h, 12, 4, &penalty);   // ㅗ then ㄴ
  EXPECT_EQ(penalty, 0);
  // A stroke number outside the record counts as joined.
  h.vowelFirstStroke = 9;
  // Point 3 is a true stroke start again, which would cost nothing with a valid stroke number. The
  // 20 therefore comes from stroke 9, as the record has just two.
  h.vowelFirstPoint = 3;
  HANGUL_GetInitialVowelJoinPenalty(&h, 1, 2, &penalty);
  EXPECT_EQ(penalty, 20);
}

// A 0-terminated 16-bit string.
std::vector<uint16_t> U(std::initializer_list<uint16_t> chars) {
  std::vector<uint16_t> out(chars);
  out.push_back(0);
  return out;
}

// Leaves out the closing 0, since TST_Insert expects the number of characters before it.
int16_t Len(const std::vector<uint16_t>& s) { return static_cast<int16_t>(s.size() - 1); }

TEST(TarvoHangulWordTree, InsertFindAndBudget) {
  TstTree* tree = TST_Create(8);
  ASSERT_NE(tree, nullptr);
  // One of the requested nodes isn't available for strings, so 8 gives 7.
  EXPECT_EQ(tree->freeCount, 7);
  const auto ab = U({0xAC00, 0xB098});
  const auto a = U({0xAC00});
  const auto empty = U({});
  TST_Insert(tree, ab.data(), Len(ab));
  // A string takes one node for each character and one for its closing 0. Two characters need
  // three nodes, which leaves 7 - 3 = 4.
  EXPECT_EQ(tree->freeCount, 4);
  EXPECT_EQ(TST_Find(tree, ab.data()), 1);
  EXPECT_EQ(TST_Find(tree, a.data()), 0);  // a prefix is not stored
  TST_Insert(tree, ab.data(), Len(ab));    // already there: no node
  EXPECT_EQ(tree->freeCount, 4);
  // The first character is already in the tree, so only the closing 0 needs a new node. That node
  // is what makes the prefix a stored string of its own.
  TST_Insert(tree, a.data(), Len(a));      // shares the first node
  EXPECT_EQ(tree->freeCount, 3);
  EXPECT_EQ(TST_Find(tree, a.data()), 1);
  EXPECT_EQ(TST_Find(tree, empty.data()), 0);
  TST_Insert(tree, empty.data(), 0);       // a lone 0: one node
  EXPECT_EQ(tree->freeCount, 2);
  EXPECT_EQ(TST_Find(tree, empty.data()), 1);
  // A count that is not the string's length adds nothing.
  const auto b = U({0xB098});
  TST_Insert(tree, b.data(), 2);
  EXPECT_EQ(tree->freeCount, 2);
  EXPECT_EQ(TST_Find(tree, b.data()), 0);
  // Exactly as many nodes as remain free: fits and leaves none.
  TST_Insert(tree, b.data(), Len(b));
  EXPECT_EQ(tree->freeCount, 0);
  // Using the last node doesn't mark the tree as full. The mark is set when a string is turned
  // away, as happens next.
  EXPECT_EQ(tree->full, 0);
  EXPECT_EQ(TST_Find(tree, b.data()), 1);
  const auto c = U({0xB2E4});
  TST_Insert(tree, c.data(), Len(c));
  EXPECT_EQ(tree->full, 1);
  EXPECT_EQ(TST_Find(tree, c.data()), 0);
  EXPECT_EQ(TST_Find(tree, ab.data()), 1);
  EXPECT_LE(tree->nextFree - tree->pool, 7);
  TST_Destroy(tree);
  EXPECT_EQ(TST_Create(0), nullptr);
}

TEST(TarvoHangulWordTree, FullTreeAcceptsNothingMore) {
  TstTree* tree = TST_Create(4);
  ASSERT_NE(tree, nullptr);
  const auto long_string = U({1, 2, 3, 4});
  // The string needs 4 + 1 nodes and is turned away as a whole before any node is taken, so no
  // half-stored string is left and the free count stays at 3.
  TST_Insert(tree, long_string.data(), Len(long_string));  // needs 5 of 3
  EXPECT_EQ(tree->full, 1);
  EXPECT_EQ(tree->freeCount, 3);
  const auto small = U({1});
  // The full mark is permanent. Later strings are refused even when they are short enough for the
  // nodes that remain.
  TST_Insert(tree, small.data(), Len(small));  // would fit, but the tree is full
  EXPECT_EQ(TST_Find(tree, small.data()), 0);
  EXPECT_EQ(tree->freeCount, 3);
  TST_Destroy(tree);
}

}  // namespace tarvo_hangul_test
}  // namespace tarvo
