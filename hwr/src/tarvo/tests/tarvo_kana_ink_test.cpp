// Kana ink sampled from the KanjiVG outlines with distortions the template
// models were not built from (other seeds), recognised through the Tarvo
// entry layer with the kana models of tests/data; and the sound-mark
// hypotheses of the character recognizer on that ink.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/tools/kana_ink.h"

namespace tarvo {
namespace tarvo_kana_ink_test {

using Ink = std::vector<std::vector<std::pair<int, int>>>;

const kana_ink::PathTable& Paths() {
  static const kana_ink::PathTable table =
      kana_ink::ReadPathTable(std::string(INKORA_TEST_DATA_DIR) + "/kana_paths.txt");
  return table;
}

struct KanaEngine : testing::Engine {
  KanaEngine() {
    const std::string dir = INKORA_TEST_DATA_DIR;
    AddModel("Tarvo/ja_kana.mod", testing::ReadFile(dir + "/ja_kana.mod"));
    AddModel("Tarvo/ja_kana_ex.mod", testing::ReadFile(dir + "/ja_kana_ex.mod"));
    settings->locale = varnel::LocaleCode::ja_JP;
    settings->line_box = varnel::hwr::Rect{0, 0, 400, 330};
    Configure(0x2000 | 0x4000);
  }
};

// Codes the recognizer never answers (iteration marks, ゑ ヰ ヱ) and the lone
// sound marks are not measured.
bool Measured(uint16_t code) {
  return !((code >= 0x309B && code <= 0x309F) || code == 0x3091 || code == 0x30F0 || code == 0x30F1 ||
           (code >= 0x30FD && code <= 0x30FF) || KANA_GetClass(code) == 0);
}

TEST(TarvoKanaInk, HeldOutDistortionsTopOne) {
  ASSERT_EQ(Paths().size(), 184u);
  KanaEngine engine;
  kana_ink::Random random(9001);  // the models were built with seed 43
  int total[2] = {}, top1[2] = {}, top5[2] = {};
  for (const auto& [code, strokes] : Paths()) {
    if (!Measured(code)) continue;
    const int script = KANA_IsKatakana(code) ? 1 : 0;
    for (int v = 0; v < 3; ++v) {
      const Ink ink = kana_ink::MakeInk(strokes, random.Draw(), &random);
      const std::vector<std::wstring> texts = testing::EntryCandidates(ink);
      ++total[script];
      const std::wstring want(1, static_cast<wchar_t>(code));
      for (size_t i = 0; i < texts.size() && i < 5; ++i) {
        if (texts[i] != want) continue;
        if (i == 0) ++top1[script];
        ++top5[script];
        break;
      }
    }
  }
  // Measured at 0.878 and 0.851 (top-5 1.000 for both).
  const double floors[2] = {0.85, 0.82};
  for (int s = 0; s < 2; ++s) {
    const double t1 = static_cast<double>(top1[s]) / total[s];
    const double t5 = static_cast<double>(top5[s]) / total[s];
    std::printf("%s: %d inks, top-1 %.3f, top-5 %.3f\n", s == 0 ? "hiragana" : "katakana", total[s], t1, t5);
    EXPECT_GE(t1, floors[s]);
  }
}

// The small-kana check measures the ink being read, whatever was read
// before it: a small つ reads っ after a large し, a large や reads や after
// a small つ.
TEST(TarvoKanaInk, SmallKanaDecidedOnTheInkItself) {
  KanaEngine engine;
  kana_ink::Random random(31);
  const kana_ink::Distortion plain{};
  const Ink tall = kana_ink::MakeInk(Paths().at(0x3057), plain, &random, 2.5, 6);
  const Ink small = kana_ink::MakeInk(Paths().at(0x3064), plain, &random, 2.5, 1);
  const Ink large = kana_ink::MakeInk(Paths().at(0x3084), plain, &random, 2.5, 6);
  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(testing::EntryCandidates(tall).empty());
    std::vector<std::wstring> texts = testing::EntryCandidates(small);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], L"\u3063") << round;
    texts = testing::EntryCandidates(large);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], L"\u3084") << round;
  }
}

// The recognizer on its own: the voiced kana enter through the sound-mark
// hypotheses and carry the box of the whole ink, like every other candidate.
TEST(TarvoKanaInk, VoicedCandidatesCarryTheInkBox) {
  KanaEngine engine;
  kana_ink::Random random(77);
  RECOG_CONTEXT context{};
  context.nCandidate = 20;
  context.nRecogMode = RECOG_MODE_CODE_UNICODE | RECOG_MODE_KANA;
  for (uint16_t code : {uint16_t{0x3071}, uint16_t{0x30AC}, uint16_t{0x3069}, uint16_t{0x30D7}}) {
    const Ink ink = kana_ink::MakeInk(Paths().at(code), random.Draw(), &random);
    static TarvoInk whole;
    static CHAR_INK_DATA working;
    whole = TarvoInk{};
    for (const auto& stroke : ink) {
      for (const auto& [x, y] : stroke) {
        whole.points[whole.pointCount++] = INK_POINT{{static_cast<int16_t>(x)}, {static_cast<int16_t>(y)}};
      }
      whole.strokeEnd[++whole.strokeCount] = whole.pointCount;
    }
    ASSERT_TRUE(INK_CopyInk(&working, &whole));
    RECOG_RESULT out{};
    ASSERT_EQ(KANA_Recognize(&context, &working, &out, &_udStrokeData), 1) << std::hex << code;
    INK_BOX box;
    INK_GetBoundingBox(working.udPoint, 0, working.nPoints, &box);
    bool found = false;
    for (int16_t i = 0; i < out.nCand; ++i) {
      const CAND_ITEM& c = out.udCandList[i];
      found = found || c.unCode == code;
      EXPECT_EQ(c.udBox.nTop, box.nTop) << std::hex << c.unCode;
      EXPECT_EQ(c.udBox.nLeft, box.nLeft) << std::hex << c.unCode;
      EXPECT_EQ(c.udBox.nRight, box.nRight) << std::hex << c.unCode;
      EXPECT_EQ(c.udBox.nBottom, box.nBottom) << std::hex << c.unCode;
    }
    EXPECT_TRUE(found) << std::hex << code;
    // The mark search leaves the record holding the whole ink.
    EXPECT_EQ(_udStrokeData.ucStrokes, working.nStrokes);
  }
  // Refused: no context, mode 0, no stroke record, more than six strokes.
  RECOG_RESULT out{};
  static CHAR_INK_DATA seven;
  seven = CHAR_INK_DATA{};
  for (int16_t s = 0; s < 7; ++s) {
    seven.udPoint[s] = INK_POINT{{static_cast<int16_t>(10 * s)}, {10}};
    seven.nStrokeEnd[s + 1] = static_cast<int16_t>(s + 1);
  }
  seven.nStrokes = 7;
  seven.nPoints = 7;
  EXPECT_EQ(KANA_Recognize(&context, &seven, &out, &_udStrokeData), 0);
  EXPECT_EQ(KANA_Recognize(nullptr, &seven, &out, &_udStrokeData), 0);
  RECOG_CONTEXT off = context;
  off.nRecogMode = 0;
  seven.nStrokes = 1;
  EXPECT_EQ(KANA_Recognize(&off, &seven, &out, &_udStrokeData), 0);
  EXPECT_EQ(KANA_Recognize(&context, &seven, &out, nullptr), 0);
}

// Lines of kana read whole as strings through the entry layer: every
// character drawn from its outline with its own distortion, side by side.
std::wstring ReadLine(const std::vector<uint16_t>& codes, kana_ink::Random* random) {
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  for (size_t k = 0; k < codes.size(); ++k) {
    const Ink ink = kana_ink::MakeInk(Paths().at(codes[k]), random->Draw(), random, 2.5, 3,
                                      kana_ink::Pt{static_cast<double>(360 * k), 0});
    for (const auto& stroke : ink) {
      for (const auto& [x, y] : stroke) trace.PushBack(varnel::hwr::Point{x, y, 0});
      trace.PushBackAttrib(1);
    }
  }
  varnel::hwr::RecognitionResultImpl result;
  if (TarvoRecognize(&trace, &result) != 0 || result.Empty()) return L"";
  return result.GetDocument().front().front().candidates.front().text;
}

TEST(TarvoKanaInk, StringsReadWhole) {
  KanaEngine engine;
  engine.settings->line_box = varnel::hwr::Rect{0, 0, 3600, 330};
  engine.Configure(0x2000 | 0x4000, varnel::hwr::InkContext::kType1);
  std::vector<uint16_t> pool;
  for (const auto& [code, strokes] : Paths()) {
    if (Measured(code) && KANA_GetClass(code) != 2 && code != 0x30FC) pool.push_back(code);
  }
  kana_ink::Random random(4343);
  for (size_t length : {size_t{3}, size_t{10}}) {
    int lines = 0, whole = 0, characters = 0, right = 0;
    for (int line = 0; line < 12; ++line) {
      std::vector<uint16_t> codes;
      std::wstring want;
      for (size_t k = 0; k < length; ++k) {
        codes.push_back(pool[static_cast<size_t>(random.Uniform(0, static_cast<double>(pool.size()))) % pool.size()]);
        want.push_back(static_cast<wchar_t>(codes.back()));
      }
      const std::wstring got = ReadLine(codes, &random);
      ++lines;
      whole += got == want ? 1 : 0;
      characters += static_cast<int>(length);
      for (size_t k = 0; k < length && k < got.size(); ++k) right += got[k] == want[k] ? 1 : 0;
      EXPECT_EQ(got.size(), length) << "line " << line;
    }
    std::printf("%zu-character lines: %d of %d read whole, %d of %d characters right\n", length, whole, lines,
                right, characters);
    // Measured: 12 of 12 three-character lines whole; 103 of 120 characters
    // of the ten-character lines (3 of 12 lines whole).
    if (length == 3) EXPECT_GE(whole, 10);
    else EXPECT_GE(right, 95);
  }
}

// The caller's segmentation record gets the segment count and only the
// boundaries of the segments that exist.
TEST(TarvoKanaInk, SegmentRecordHoldsExistingBoundaries) {
  KanaEngine engine;
  kana_ink::Random random(12);
  static TarvoInk line;
  line = TarvoInk{};
  const uint16_t codes[3] = {0x3055, 0x30C8, 0x3057};  // さ ト し: 3 + 2 + 1 strokes
  for (int k = 0; k < 3; ++k) {
    for (const auto& stroke : kana_ink::MakeInk(Paths().at(codes[k]), random.Draw(), &random, 2.5, 3,
                                                kana_ink::Pt{360.0 * k, 0})) {
      for (const auto& [x, y] : stroke) {
        line.points[line.pointCount++] = INK_POINT{{static_cast<int16_t>(x)}, {static_cast<int16_t>(y)}};
      }
      line.strokeEnd[++line.strokeCount] = line.pointCount;
    }
  }
  RECOG_CONTEXT context{};
  context.nCandidate = 10;
  context.nRecogMode = RECOG_MODE_CODE_UNICODE | RECOG_MODE_KANA;
  static RECOG_RESULT results[kSentenceLists];
  uint16_t boundaries[11];
  std::fill(std::begin(boundaries), std::end(boundaries), 0xBEEF);
  KANA_SEGMENT_RECORD record{0, boundaries};
  EXPECT_EQ(KANA_WordRecognition(&context, &line, results, 10, &record), 3);
  EXPECT_EQ(results[0].udCandList[0].unCode, 0x3055);
  EXPECT_EQ(results[1].udCandList[0].unCode, 0x30C8);
  EXPECT_EQ(results[2].udCandList[0].unCode, 0x3057);
  ASSERT_GE(record.unCount, 3);
  EXPECT_EQ(boundaries[0], 0);
  EXPECT_EQ(boundaries[record.unCount], 6);
  for (int k = record.unCount + 1; k < 11; ++k) EXPECT_EQ(boundaries[k], 0xBEEF) << k;
  // No strokes, or none wanted: nothing.
  static TarvoInk empty;
  empty = TarvoInk{};
  EXPECT_EQ(KANA_WordRecognition(&context, &empty, results, 10, &record), 0);
  EXPECT_EQ(KANA_WordRecognition(&context, &line, results, 0, &record), 0);
}

}  // namespace tarvo_kana_ink_test
}  // namespace tarvo
