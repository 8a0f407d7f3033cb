// Korean syllables and Latin letters that look alike: the gate, the
// exchange of codes and the verifiers of the one- and two-stroke inks.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo {
namespace tarvo_hangul_latin_test {

TarvoWorkInk Ink(std::initializer_list<std::vector<std::pair<int, int>>> strokes) {
  return testing::InkOf<TarvoWorkInk>(strokes);
}

// A verifier on an ink built in place.
template <class F, class... A>
uint16_t Verify(F f, TarvoWorkInk ink, A... a) {
  return f(&ink, a...);
}

TarvoResultList List(std::initializer_list<std::pair<uint16_t, int16_t>> entries) {
  TarvoResultList list{};
  for (const auto& [code, score] : entries) {
    TarvoCandidate& c = list.entries[list.count++];
    c.code = code;
    c.score = score;
    c.aux = static_cast<uint16_t>(list.count);
  }
  return list;
}

TarvoContext Unicode() {
  TarvoContext c{};
  c.candidateLimit = 10;
  c.modeFlags = RECOG_MODE_HANGUL | RECOG_MODE_CODE_UNICODE;
  return c;
}

std::vector<uint16_t> Codes(const TarvoResultList& list) {
  std::vector<uint16_t> out;
  for (int i = 0; i < list.count; ++i) out.push_back(list.entries[i].code);
  return out;
}

const TarvoWorkInk kOneStroke = Ink({{{10, 10}, {20, 30}, {30, 10}, {40, 30}}});
const TarvoWorkInk kTwoStrokes = Ink({{{10, 10}, {40, 40}}, {{40, 10}, {10, 40}}});
const TarvoWorkInk kThreeStrokes = Ink({{{10, 10}, {40, 40}}, {{40, 10}, {10, 40}}, {{5, 5}, {6, 6}}});

struct SwapCase {
  const char* name;
  const TarvoWorkInk* ink;
  std::vector<std::pair<uint16_t, int16_t>> list;
  std::vector<uint16_t> expected;
};

TEST(TarvoHangulLatin, ExchangesAndTheGate) {
  const SwapCase cases[] = {
      {"one stroke q, later Q", &kOneStroke, {{'q', 45}, {'Q', 50}, {0xAC00, 60}}, {'Q', 'q', 0xAC00}},
      {"two strokes X, later x", &kTwoStrokes, {{'X', 45}, {'x', 50}, {0xAC00, 60}}, {'x', 'X', 0xAC00}},
      // A verdict naming the first code changes nothing.
      {"two strokes x confirmed", &kTwoStrokes, {{'x', 45}, {0xAC00, 48}, {'X', 50}}, {'x', 0xAC00, 'X'}},
      {"best score 40", &kOneStroke, {{'q', 40}, {'Q', 45}, {0xAC00, 60}}, {'q', 'Q', 0xAC00}},
      {"best score 71", &kOneStroke, {{'q', 71}, {'Q', 75}, {0xAC00, 80}}, {'q', 'Q', 0xAC00}},
      {"no Korean code", &kOneStroke, {{'q', 45}, {'Q', 50}, {'g', 60}}, {'q', 'Q', 'g'}},
      {"runner-up 15 behind", &kOneStroke, {{'q', 45}, {'Q', 60}, {0xAC00, 61}}, {'q', 'Q', 0xAC00}},
      {"three strokes", &kThreeStrokes, {{'X', 45}, {'x', 50}, {0xAC00, 60}}, {'X', 'x', 0xAC00}},
  };
  const TarvoContext context = Unicode();
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TarvoResultList list{};
    for (const auto& [code, score] : c.list) {
      TarvoCandidate& e = list.entries[list.count++];
      e.code = code;
      e.score = score;
      e.aux = static_cast<uint16_t>(list.count);
    }
    CHAR_ResolveHangulLatin(&context, c.ink, &list);
    EXPECT_EQ(Codes(list), c.expected);
    // Codes move; scores and flags stay where they were.
    for (int i = 0; i < list.count; ++i) {
      EXPECT_EQ(list.entries[i].score, c.list[static_cast<size_t>(i)].second);
      EXPECT_EQ(list.entries[i].aux, i + 1);
    }
  }
  // The gate stops at the first empty code.
  TarvoResultList gap = List({{'q', 45}, {0, 50}, {0xAC00, 60}});
  EXPECT_FALSE(CHAR_IsHangulLatinConfusable(&context, &gap));
}

TEST(TarvoHangulLatin, Verifiers) {
  // 오: the second stroke below two thirds of the first's lowest point, or a
  // single point; Q: a tail that starts higher.
  EXPECT_EQ(Verify(CHAR_VerifyOOrQ, Ink({{{30, 5}, {30, 30}}, {{5, 40}, {60, 40}}})), 0xC624);
  EXPECT_EQ(Verify(CHAR_VerifyOOrQ, Ink({{{10, 10}, {40, 10}, {40, 60}, {10, 60}}, {{30, 20}}})), 0xC624);
  EXPECT_EQ(Verify(CHAR_VerifyOOrQ, Ink({{{10, 10}, {40, 10}, {40, 60}, {10, 60}}, {{30, 20}, {50, 70}}})), 'Q');
  // x: crossing strokes; two far-apart strokes of unequal width are no x.
  EXPECT_EQ(CHAR_VerifyX(&kTwoStrokes), 'x');
  EXPECT_EQ(Verify(CHAR_VerifyX, Ink({{{0, 10}, {5, 40}}, {{50, 10}, {70, 10}, {90, 10}}})), 0);
  // 그 against z: a bar, or a bar with a turn back.
  EXPECT_EQ(Verify(CHAR_VerifyGeuOrZ, Ink({{{5, 30}, {20, 30}, {40, 30}, {60, 30}}})), 0x8740);
  // 디: the pen comes back left to the start's height; otherwise the first
  // code of the list below the Korean codes.
  TarvoResultList di = List({{0xB514, 50}, {0xAC00, 52}, {'d', 55}});
  EXPECT_EQ(Verify(CHAR_VerifyDi, Ink({{{10, 10}, {30, 10}, {40, 11}, {30, 12}, {9, 12}, {9, 40}}}), &di), 0x9F80);
  EXPECT_EQ(Verify(CHAR_VerifyDi, Ink({{{10, 10}, {30, 30}, {50, 50}, {70, 70}}}), &di), 'd');
}

TEST(TarvoHangulLatin, SlopeAndLineOffset) {
  const INK_POINT a{{10}, {10}}, b{{10}, {50}}, c{{30}, {50}};
  EXPECT_EQ(GEOM_Slope10(a, b), 32767);
  EXPECT_EQ(GEOM_Slope10(a, c), 20);
  EXPECT_EQ(GEOM_LineOffsetX(0, c, a), 10);
  // The point (30, 50) lies on the line of slope 2 through (10, 10); (40, 50)
  // lies 10 to its right.
  EXPECT_EQ(GEOM_LineOffsetX(20, c, a), 0);
  EXPECT_EQ(GEOM_LineOffsetX(20, INK_POINT{{40}, {50}}, a), 10);
}

// ---- Look-alikes of one span -------------------------------------------------

TarvoWorkInk Wave(int amplitude) {
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i <= 40; ++i) {
    points.emplace_back(20 + 5 * i, 100 + static_cast<int>(std::lround(amplitude * std::sin(i * 2 * M_PI / 40))));
  }
  TarvoWorkInk ink{};
  for (const auto& [x, y] : points) {
    ink.points[ink.pointCount].x = static_cast<int16_t>(x);
    ink.points[ink.pointCount].y = static_cast<int16_t>(y);
    ++ink.pointCount;
  }
  ink.strokeCount = 1;
  ink.strokeEnd[1] = ink.pointCount;
  return ink;
}

TEST(TarvoHangulLookAlikes, EuAgainstTilde) {
  TarvoContext context = Unicode();
  static STROKE_DATA strokes;
  const TarvoWorkInk flat = Wave(0);
  const TarvoWorkInk wavy = Wave(30);
  struct Case {
    const char* name;
    const TarvoWorkInk* ink;
    std::vector<std::pair<uint16_t, int16_t>> list;
    uint16_t first;
  };
  const Case cases[] = {
      {"flat stroke, ㅡ first", &flat, {{0x3161, 40}, {'~', 50}}, 0x3161},
      {"flat stroke, ~ first", &flat, {{'~', 40}, {0x3161, 50}}, 0x3161},
      {"wavy stroke, ㅡ first", &wavy, {{0x3161, 40}, {'~', 50}}, '~'},
      {"wavy stroke, ~ first", &wavy, {{'~', 40}, {0x3161, 50}}, '~'},
      // One class only: nothing to resolve.
      {"wavy stroke, letters only", &wavy, {{0x3161, 40}, {0x3163, 50}}, 0x3161},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TarvoResultList list{};
    for (const auto& [code, score] : c.list) {
      list.entries[list.count].code = code;
      list.entries[list.count++].score = score;
    }
    HANGUL_ResolveConfusions(&context, c.ink, &strokes, &list, nullptr);
    EXPECT_EQ(list.entries[0].code, c.first);
    EXPECT_EQ(list.count, static_cast<int16_t>(c.list.size()));
  }
  EXPECT_EQ(STROKE_NormalizeInk(&context, &wavy, &strokes, 24), true);
  EXPECT_EQ(HANGUL_TestEuTilde(&strokes), '~');
}

// ㅓ first with ^ among the symbols and the template's bit 0: ^ rises even
// when the caret test finds no bend.
TEST(TarvoHangulLookAlikes, EoGivesWayToCaret) {
  TarvoContext context = Unicode();
  static STROKE_DATA strokes;
  const TarvoWorkInk flat = Wave(0);
  TarvoResultList list = List({{0x3153, 40}, {'^', 50}});
  list.entries[0].aux = 1;
  HANGUL_ResolveConfusions(&context, &flat, &strokes, &list, nullptr);
  EXPECT_EQ(Codes(list), (std::vector<uint16_t>{'^', 0x3153}));
}

}  // namespace tarvo_hangul_latin_test
}  // namespace tarvo
