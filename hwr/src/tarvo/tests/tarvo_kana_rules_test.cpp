// The kana decision rules and the two fine-classification dispatchers on
// hand-made stroke shapes: the cases the rules single out (ties, missing
// bulges, loops absent from the raw ink) and which steps a dispatcher runs
// for a code, a stroke count and a template's bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/tarvo/common/kana_rules.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"
#include "hwr/tools/kana_ink.h"

namespace tarvo {
namespace tarvo_kana_rules_test {

using Points = std::vector<std::pair<int, int>>;

// 12 points evenly along a polyline given by its corners.
Points Along(const Points& corners) {
  std::vector<double> length{0};
  for (size_t i = 1; i < corners.size(); ++i) {
    const double dx = corners[i].first - corners[i - 1].first,
                 dy = corners[i].second - corners[i - 1].second;
    length.push_back(length.back() + std::sqrt(dx * dx + dy * dy));
  }
  Points out;
  for (int k = 0; k < 12; ++k) {
    const double at = length.back() * k / 11;
    size_t i = 1;
    while (i + 1 < corners.size() && length[i] < at) ++i;
    const double span = length[i] - length[i - 1];
    const double t = span > 0 ? (at - length[i - 1]) / span : 0;
    out.emplace_back(static_cast<int>(std::lround(corners[i - 1].first +
                                                  t * (corners[i].first - corners[i - 1].first))),
                     static_cast<int>(std::lround(
                         corners[i - 1].second + t * (corners[i].second - corners[i - 1].second))));
  }
  return out;
}

// Shapes, boxes and raw ink of up to four strokes: every stroke's raw ink is
// its shape's polyline sampled twice as densely, so shape point k stands on
// raw point 2k.
struct Strokes {
  STROKE_SHAPE shapes[kMaxShapeStrokes]{};
  std::vector<INK_POINT> raw[kMaxShapeStrokes];
  STROKE_VIEW view{};
  static STROKE_DATA& data() {
    static STROKE_DATA record;
    return record;
  }

  explicit Strokes(std::initializer_list<Points> strokes) {
    STROKE_DATA& d = data();
    d = STROKE_DATA{};
    int s = 0;
    int minX = 1000, minY = 1000, maxX = 0, maxY = 0;
    for (const Points& corners : strokes) {
      const Points p = Along(corners);
      STROKE_ITEM& item = d.udStroke[s];
      item.nMinX = item.nMinY = 1000;
      for (int k = 0; k < 12; ++k) {
        shapes[s].udPoint[k] =
            Point8{static_cast<uint8_t>(p[k].first), static_cast<uint8_t>(p[k].second)};
        item.unSource[k] = static_cast<uint16_t>(2 * k);
        raw[s].push_back(
            INK_POINT{{static_cast<int16_t>(p[k].first)}, {static_cast<int16_t>(p[k].second)}});
        if (k < 11) {
          raw[s].push_back(INK_POINT{{static_cast<int16_t>((p[k].first + p[k + 1].first) / 2)},
                                     {static_cast<int16_t>((p[k].second + p[k + 1].second) / 2)}});
        }
        item.nMinX = static_cast<int16_t>(std::min<int>(item.nMinX, p[k].first));
        item.nMinY = static_cast<int16_t>(std::min<int>(item.nMinY, p[k].second));
        item.nMaxX = static_cast<int16_t>(std::max<int>(item.nMaxX, p[k].first));
        item.nMaxY = static_cast<int16_t>(std::max<int>(item.nMaxY, p[k].second));
      }
      item.nWidth = static_cast<int16_t>(item.nMaxX - item.nMinX);
      item.nHeight = static_cast<int16_t>(item.nMaxY - item.nMinY);
      minX = std::min<int>(minX, item.nMinX);
      minY = std::min<int>(minY, item.nMinY);
      maxX = std::max<int>(maxX, item.nMaxX);
      maxY = std::max<int>(maxY, item.nMaxY);
      ++s;
    }
    d.ucStrokes = static_cast<uint8_t>(s);
    d.nWidth = static_cast<int16_t>(maxX - minX);
    d.nHeight = static_cast<int16_t>(maxY - minY);
    d.nSize = std::max(d.nWidth, d.nHeight);
    for (int k = 0; k < s; ++k) {
      view.udStroke[k].pudPoints = raw[k].data();
      view.udStroke[k].nPoints = static_cast<int16_t>(raw[k].size());
    }
    view.nStrokes = static_cast<int16_t>(s);
  }
  Strokes(const Strokes&) = delete;
  Strokes& operator=(const Strokes&) = delete;
  void SetCount(int n) { data().ucStrokes = static_cast<uint8_t>(n); }
};

const Points kDownRight = {{10, 10}, {90, 90}};
const Points kAcross = {{10, 50}, {90, 50}};

TEST(KanaRules, LowestStrokeIsTheLaterOnTies) {
  static STROKE_DATA d;
  d = STROKE_DATA{};
  d.ucStrokes = 3;
  const int16_t maxY[3] = {50, 80, 80};
  for (int s = 0; s < 3; ++s) d.udStroke[s].nMaxY = maxY[s];
  EXPECT_EQ(KANA_FindLowestStroke(&d), 2);
  d.ucStrokes = 0;
  EXPECT_EQ(KANA_FindLowestStroke(&d), 0);
}

TEST(KanaRules, KatakanaRules) {
  {
    // The second stroke starting less than 18 right of the first: ワ, whatever
    // its bulge.
    Strokes s({{{20, 20}, {80, 20}}, {{30, 10}, {60, 40}, {20, 90}}});
    EXPECT_EQ(KANA_DecideKataTsuWa(s.shapes, 0x30C4), 0x30EF);
  }
  {
    // The topmost of points 0..7 is the first point: ヽ; a peak in the middle
    // far from the chord: ヘ.
    Strokes s({kDownRight});
    EXPECT_EQ(KANA_DecideKataHeIter(s.shapes, 0x30D8), 0x30FD);
    Strokes h({{{10, 60}, {30, 20}, {90, 80}}});
    EXPECT_EQ(KANA_DecideKataHeIter(h.shapes, 0x30FD), 0x30D8);
  }
  {
    // The rightmost of points 8..11 is the last point: エ.
    Strokes s({kAcross, {{50, 10}, {50, 90}}});
    EXPECT_EQ(KANA_DecideKataEWe2(s.shapes, 0x30F1), 0x30A8);
  }
  {
    // hi(S, 3..8, 135) = 3 gives m = 2: only point 1 is measured, it lies on
    // the chord, both bulges are 0: ラ.
    Strokes s({kDownRight});
    EXPECT_EQ(KANA_DecideKataURa(&Strokes::data(), s.shapes), 0x30E9);
  }
  {
    // Straight strokes: no bulge for ト/ス, ユ/ン, ク/フ.
    Strokes s({kDownRight});
    EXPECT_EQ(KANA_DecideKataSuTo(s.shapes), 0x30C8);
    EXPECT_EQ(KANA_DecideKataYuN(s.shapes), 0x30F3);
    EXPECT_EQ(KANA_DecideKataKuFu(s.shapes), 0x30D5);
  }
}

TEST(KanaRules, KatakanaDispatch) {
  Strokes one({kDownRight});
  const STROKE_DATA* d = &Strokes::data();
  // Outside ア..ヽ: nothing, whatever the bits.
  EXPECT_EQ(KANA_FineClassifyKatakana(&one.view, d, one.shapes, 1, 0x30A1, 0x1F), 0);
  EXPECT_EQ(KANA_FineClassifyKatakana(&one.view, d, one.shapes, 1, 0x30FE, 0x1F), 0);
  // ヽ runs for any stroke count: straight, both rules keep it; the bent
  // stroke is ヘ.
  Strokes bent({{{10, 60}, {30, 20}, {90, 80}}});
  for (uint8_t n : {1, 2, 3}) {
    EXPECT_EQ(KANA_FineClassifyKatakana(&one.view, d, one.shapes, n, 0x30FD, 0x3), 0x30FD)
        << int{n};
    EXPECT_EQ(KANA_FineClassifyKatakana(&bent.view, d, bent.shapes, n, 0x30FD, 0x1), 0x30D8)
        << int{n};
  }
  // A row without the bit, a count without a row.
  EXPECT_EQ(KANA_FineClassifyKatakana(&one.view, d, one.shapes, 2, 0x30A2, 0x1), 0);
  EXPECT_EQ(KANA_FineClassifyKatakana(&one.view, d, one.shapes, 3, 0x30A2, 0x1F), 0);

  // ク with two strokes and bit 0x4: ワ from the ツ/ワ rule counts as ク.
  Strokes ku({{{20, 20}, {80, 20}}, {{30, 10}, {60, 40}, {20, 90}}});
  ASSERT_EQ(KANA_DecideKataTsuWa(ku.shapes, 0x30AF), 0x30EF);
  EXPECT_EQ(KANA_FineClassifyKatakana(&ku.view, &Strokes::data(), ku.shapes, 2, 0x30AF, 0x4),
            0x30AF);

  // ユ with two strokes and bit 0x1: a first stroke without a left bulge
  // goes to ニ/ン, never ユ.
  Strokes yu({{{10, 20}, {90, 20}}, {{10, 80}, {90, 80}}});
  const uint16_t c =
      KANA_FineClassifyKatakana(&yu.view, &Strokes::data(), yu.shapes, 2, 0x30E6, 0x1);
  EXPECT_EQ(c, 0x30CB);
}

TEST(KanaRules, HiraganaRules) {
  {
    // The first stroke far taller than the second: い before any level test.
    Strokes s({{{50, 10}, {50, 90}}, {{70, 40}, {70, 50}}});
    EXPECT_EQ(KANA_DecideHiraIRi(s.shapes, 0x308A), 0x3044);
  }
  {
    // The extreme toward 120 degrees is the top point itself: て.
    Strokes s({kDownRight});
    EXPECT_EQ(KANA_DecideHiraTeTo(s.shapes), 0x3066);
  }
  {
    // Equal votes: straight strokes give one vote each way (no bulge right
    // of the lowest stroke, none left of the widest other): the default.
    Strokes s({kAcross, {{10, 20}, {60, 30}}, kDownRight});
    EXPECT_EQ(KANA_DecideHiraSeYa(&Strokes::data(), s.shapes, 0x305B), 0x305B);
    EXPECT_EQ(KANA_DecideHiraSeYa(&Strokes::data(), s.shapes, 0x3084), 0x3084);
  }
  {
    // No turn sharper than 34 degrees after the top point: the default.
    Strokes s({kAcross, kDownRight});
    EXPECT_EQ(KANA_DecideHiraSaChi(&Strokes::data(), s.shapes, 0x3055), 0x3055);
  }
  {
    // Straight raw ink holds no loop: に, た, そ, る and ち.
    Strokes s({kDownRight, kDownRight, kDownRight});
    const STROKE_DATA* d = &Strokes::data();
    EXPECT_EQ(KANA_DecideHiraNiHa(&s.view, d, s.shapes), 0x306B);
    EXPECT_EQ(KANA_DecideHiraTaNa3(&s.view, d, s.shapes, 0x306A), 0x305F);
    EXPECT_EQ(KANA_DecideHiraSoWo(&s.view, d, s.shapes, 0x3092), 0x305D);
    EXPECT_EQ(KANA_DecideHiraRuWi(&s.view, d, s.shapes, 0x3090), 0x308B);
    EXPECT_EQ(KANA_DecideHiraSuChi(&s.view, d, s.shapes, 0x3059), 0x3061);
    // Without raw ink the turn tests cannot decide.
    EXPECT_EQ(KANA_DecideHiraKeHa(nullptr, d, s.shapes, 0x3051), 0x3051);
  }
}

TEST(KanaRules, HiraganaDispatch) {
  Strokes s({kDownRight, kAcross, kDownRight, kAcross});
  const STROKE_DATA* d = &Strokes::data();
  EXPECT_EQ(KANA_FineClassifyHiragana(&s.view, d, s.shapes, 0x3041, 0x1F), 0);
  EXPECT_EQ(KANA_FineClassifyHiragana(&s.view, d, s.shapes, 0x309E, 0x1F), 0);
  // Rows by stroke count: お with two or three, け, は and ほ with three only.
  const struct {
    uint16_t code;
    uint16_t bits;
    int strokes;
    bool runs;
  } rows[] = {
      {0x304A, 0x1, 1, false},
      {0x304A, 0x1, 2, true},
      {0x304A, 0x1, 3, true},
      {0x304A, 0x1, 4, false},
      {0x3051, 0x1, 2, false},
      {0x3051, 0x1, 3, true},
      {0x306F, 0x1, 2, false},
      {0x306F, 0x1, 3, true},
      {0x307B, 0x3, 2, false},
      {0x307B, 0x3, 3, true},
      // た with four strokes has only the 0x2 step, な with three only 0x2.
      {0x305F, 0x1, 4, false},
      {0x305F, 0x2, 4, true},
      {0x306A, 0x1, 3, false},
      {0x306A, 0x2, 3, true},
  };
  for (const auto& row : rows) {
    s.SetCount(row.strokes);
    const uint16_t c = KANA_FineClassifyHiragana(&s.view, d, s.shapes, row.code, row.bits);
    EXPECT_EQ(c != 0, row.runs) << std::hex << row.code << " strokes " << row.strokes;
  }
}

}  // namespace tarvo_kana_rules_test
}  // namespace tarvo

namespace tarvo {
namespace tarvo_kana_rules_test {

// The undistorted outline ink of a kana loaded as the kana recognizer loads
// it: stroke record, shapes and raw view.
struct Outline {
  STROKE_VIEW view{};
  STROKE_SHAPE shapes[kMaxShapeStrokes]{};
  static STROKE_DATA& data() {
    static STROKE_DATA record;
    return record;
  }
  static CHAR_INK_DATA& ink() {
    static CHAR_INK_DATA working;
    return working;
  }
  bool Load(uint16_t code) {
    static const kana_ink::PathTable paths =
        kana_ink::ReadPathTable(std::string(INKORA_TEST_DATA_DIR) + "/kana_paths.txt");
    const auto it = paths.find(code);
    if (it == paths.end()) return false;
    kana_ink::Random random(1);
    static TarvoInk whole;
    whole = TarvoInk{};
    for (const auto& stroke : kana_ink::MakeInk(it->second, kana_ink::Distortion{}, &random)) {
      for (const auto& [x, y] : stroke) {
        whole.points[whole.pointCount++] =
            INK_POINT{{static_cast<int16_t>(x)}, {static_cast<int16_t>(y)}};
      }
      whole.strokeEnd[++whole.strokeCount] = whole.pointCount;
    }
    if (!INK_CopyInk(&ink(), &whole)) return false;
    KANA_BuildStrokeView(&view, &ink());
    const int16_t all[kMaxShapeStrokes] = {0, 1, 2, 3, 4, 5};
    if (!KANA_LoadStrokes(&view, all, ink().nStrokes, &data())) return false;
    return EFEATURE_ComputeShapes(&data(), shapes);
  }
};

using Rule = uint16_t (*)(const STROKE_VIEW*, const STROKE_DATA*, const STROKE_SHAPE*);

// Every rule on the clean outline ink of both kana of its pair, where both
// are written with the stroke count the rule's dispatcher row takes: it
// answers the kana written or cannot decide (0 here), never the other one.
// (ト/ヒ is left out: the outlines write ヒ's horizontal stroke first, a
// stroke order the rule does not read.)
TEST(KanaRules, OutlinesOfEachPairAreToldApart) {
  const struct {
    const char* name;
    uint16_t a, b;
    Rule rule;
  } rows[] = {
#define R(name, a, b, call)                                                                 \
  {                                                                                         \
    name, a, b,                                                                             \
        [](const STROKE_VIEW* v, const STROKE_DATA* d, const STROKE_SHAPE* s) -> uint16_t { \
          (void)v;                                                                          \
          (void)d;                                                                          \
          return call;                                                                      \
        }                                                                                   \
  }
      R("HiraIRi", 0x3044, 0x308A, KANA_DecideHiraIRi(s, 0)),
      R("HiraSoRo", 0x305D, 0x308D, KANA_DecideHiraSoRo(s, 0)),
      R("HiraReWa", 0x308C, 0x308F, KANA_DecideHiraReWa(d, s, 0)),
      R("HiraNeRe", 0x306D, 0x308C, KANA_DecideHiraNeRe(v, d, s, 0)),
      R("HiraShiIter", 0x3057, 0x309D, KANA_DecideHiraShiIter(s, 0)),
      R("HiraTeHe", 0x3066, 0x3078, KANA_DecideHiraTeHe(s, 0)),
      R("HiraKuN", 0x304F, 0x3093, KANA_DecideHiraKuN(s, 0)),
      R("HiraTsuRo", 0x3064, 0x308D, KANA_DecideHiraTsuRo(s, 0)),
      R("HiraTsuHe", 0x3064, 0x3078, KANA_DecideHiraTsuHe(s, 0)),
      R("HiraSoTe", 0x305D, 0x3066, KANA_DecideHiraSoTe(s, 0)),
      R("HiraKuTe", 0x304F, 0x3066, KANA_DecideHiraKuTe(s)),
      R("HiraNuMe", 0x306C, 0x3081, KANA_DecideHiraNuMe(s)),
      R("HiraTeHi", 0x3066, 0x3072, KANA_DecideHiraTeHi(s)),
      R("HiraRuRo", 0x308B, 0x308D, KANA_DecideHiraRuRo(v, d, s, 0)),
      R("HiraNiHa", 0x306B, 0x306F, KANA_DecideHiraNiHa(v, d, s)),
      R("HiraRuWi", 0x308B, 0x3090, KANA_DecideHiraRuWi(v, d, s, 0)),
      R("HiraTaNa4", 0x305F, 0x306A, KANA_DecideHiraTaNa4(s)),
      R("HiraTsuIter", 0x3064, 0x309D, KANA_DecideHiraTsuIter(s, 0)),
      R("HiraKuShi", 0x304F, 0x3057, KANA_DecideHiraKuShi(s, 0)),
      R("HiraYuWa", 0x3086, 0x308F, KANA_DecideHiraYuWa(d, s)),
      R("HiraKeHa", 0x3051, 0x306F, KANA_DecideHiraKeHa(v, d, s, 0)),
      R("HiraSuChi", 0x3059, 0x3061, KANA_DecideHiraSuChi(v, d, s, 0)),
      R("HiraIRa", 0x3044, 0x3089, KANA_DecideHiraIRa(d, s)),
      R("HiraChiRa", 0x3061, 0x3089, KANA_DecideHiraChiRa(d, s)),
      R("HiraOMu", 0x304A, 0x3080, KANA_DecideHiraOMu(d, s, 0)),
      R("HiraURa", 0x3046, 0x3089, KANA_DecideHiraURa(d, s, 0)),
      R("HiraEYo", 0x3048, 0x3088, KANA_DecideHiraEYo(d, s)),
      R("HiraSeYa", 0x305B, 0x3084, KANA_DecideHiraSeYa(d, s, 0)),
      R("HiraRuWe", 0x308B, 0x3091, KANA_DecideHiraRuWe(v, d, s)),
      R("KataHaRu", 0x30CF, 0x30EB, KANA_DecideKataHaRu(d, s)),
      R("KataNiN", 0x30CB, 0x30F3, KANA_DecideKataNiN(s, 0)),
      R("KataKoMa", 0x30B3, 0x30DE, KANA_DecideKataKoMa(d, s, 0)),
      R("KataKoYu", 0x30B3, 0x30E6, KANA_DecideKataKoYu(d, s, 0)),
      R("KataKiChi", 0x30AD, 0x30C1, KANA_DecideKataKiChi(s, 0)),
      R("KataHeIter", 0x30D8, 0x30FD, KANA_DecideKataHeIter(s, 0)),
      R("KataKaYa", 0x30AB, 0x30E4, KANA_DecideKataKaYa(d, s)),
      R("KataSuNuMa2 ス/ヌ", 0x30B9, 0x30CC, KANA_DecideKataSuNuMa2(s, 0)),
      R("KataSuNuMa2 ス/マ", 0x30B9, 0x30DE, KANA_DecideKataSuNuMa2(s, 0)),
      R("KataYuN", 0x30E6, 0x30F3, KANA_DecideKataYuN(s)),
      R("KataReIter", 0x30EC, 0x30FD, KANA_DecideKataReIter(s)),
      R("KataKuWa", 0x30AF, 0x30EF, KANA_DecideKataKuWa(d, s, 0)),
      R("KataChiWo", 0x30C1, 0x30F2, KANA_DecideKataChiWo(s, 0)),
      R("KataNaMe", 0x30CA, 0x30E1, KANA_DecideKataNaMe(s)),
      R("KataEWe2", 0x30A8, 0x30F1, KANA_DecideKataEWe2(s, 0)),
      R("KataAYa", 0x30A2, 0x30E4, KANA_DecideKataAYa(s, 0)),
      R("KataSeHi", 0x30BB, 0x30D2, KANA_DecideKataSeHi(d, s)),
      R("KataToNa", 0x30C8, 0x30CA, KANA_DecideKataToNa(d, s)),
      R("KataIKu2", 0x30A4, 0x30AF, KANA_DecideKataIKu2(d, s)),
      R("KataAMa2", 0x30A2, 0x30DE, KANA_DecideKataAMa2(d, s, 0)),
      R("KataChiMo", 0x30C1, 0x30E2, KANA_DecideKataChiMo(d, s)),
#undef R
  };
  int right = 0, kept = 0, wrong = 0;
  for (const auto& row : rows) {
    for (uint16_t code : {row.a, row.b}) {
      Outline o;
      if (!o.Load(code)) {
        std::printf("%s: no outline %04X\n", row.name, code);
        continue;
      }
      const uint16_t got = row.rule(&o.view, &Outline::data(), o.shapes);
      if (got == code)
        ++right;
      else if (got == 0)
        ++kept;
      else
        ++wrong;
      if (got != 0 && got != code)
        ADD_FAILURE() << row.name << " on " << std::hex << code << ": " << got;
    }
  }
  std::printf("%d right, %d kept, %d wrong\n", right, kept, wrong);
  // Measured: 98 right; い/り cannot decide on り (its strokes end 15 to 25
  // apart), nor け/は on け.
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(right, 98);
}

}  // namespace tarvo_kana_rules_test
}  // namespace tarvo

namespace tarvo {
namespace tarvo_kana_rules_test {

// Seeded random shapes, boxes and raw ink (source indices inside the raw
// points, some strokes of a single point): every code and bit set of both
// dispatchers answers 0 or a kana, and the sanitizers see no fault.
TEST(KanaRules, DispatchersOnRandomInk) {
  std::mt19937 random(4343);
  auto draw = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  static STROKE_DATA data;
  std::vector<INK_POINT> raw[kMaxShapeStrokes];
  for (int round = 0; round < 400; ++round) {
    data = STROKE_DATA{};
    STROKE_SHAPE shapes[kMaxShapeStrokes]{};
    STROKE_VIEW view{};
    const int n = 1 + draw(4);
    data.ucStrokes = static_cast<uint8_t>(n);
    data.nWidth = static_cast<int16_t>(draw(300));
    data.nHeight = static_cast<int16_t>(draw(300));
    data.nSize = std::max(data.nWidth, data.nHeight);
    for (int s = 0; s < n; ++s) {
      const int points = draw(4) == 0 ? 1 : 2 + draw(60);
      raw[s].clear();
      for (int i = 0; i < points; ++i) {
        raw[s].push_back(
            INK_POINT{{static_cast<int16_t>(draw(400))}, {static_cast<int16_t>(draw(400))}});
      }
      STROKE_ITEM& item = data.udStroke[s];
      for (int k = 0; k < 12; ++k) {
        shapes[s].udPoint[k] =
            Point8{static_cast<uint8_t>(draw(101)), static_cast<uint8_t>(draw(101))};
        item.unSource[k] = static_cast<uint16_t>(points * k / 12);
      }
      item.nMinX = static_cast<int16_t>(draw(200));
      item.nMinY = static_cast<int16_t>(draw(200));
      item.nMaxX = static_cast<int16_t>(item.nMinX + draw(200));
      item.nMaxY = static_cast<int16_t>(item.nMinY + draw(200));
      item.nWidth = static_cast<int16_t>(item.nMaxX - item.nMinX);
      view.udStroke[s].pudPoints = raw[s].data();
      view.udStroke[s].nPoints = static_cast<int16_t>(points);
    }
    view.nStrokes = static_cast<int16_t>(n);
    for (uint16_t code = 0x3040; code <= 0x30FF; ++code) {
      for (uint16_t flags : {0x1, 0x2, 0x4, 0x8, 0x10, 0x1F}) {
        const uint16_t h = KANA_FineClassifyHiragana(&view, &data, shapes, code, flags);
        const uint16_t k =
            KANA_FineClassifyKatakana(&view, &data, shapes, static_cast<uint8_t>(n), code, flags);
        EXPECT_TRUE(h == 0 || (h >= 0x3041 && h <= 0x30FE)) << std::hex << code << " " << h;
        EXPECT_TRUE(k == 0 || (k >= 0x3041 && k <= 0x30FE)) << std::hex << code << " " << k;
      }
    }
  }
}

}  // namespace tarvo_kana_rules_test
}  // namespace tarvo

namespace tarvo {
namespace tarvo_kana_rules_test {

// With every bit set, each dispatcher keeps the clean outline of the plain
// kana it is asked about: the chains and inline tests do not move a kana
// written as its template was. The one exception: き in the outlines' four
// strokes, whose separate last arc the き/も test reads as も's.
TEST(KanaRules, DispatchersKeepCleanOutlines) {
  int kept = 0, moved = 0;
  for (uint16_t code = 0x3041; code <= 0x30FE; ++code) {
    if (KANA_GetClass(code) != 1) continue;
    Outline o;
    if (!o.Load(code)) continue;
    const STROKE_DATA* d = &Outline::data();
    const uint16_t got =
        KANA_IsKatakana(code)
            ? KANA_FineClassifyKatakana(&o.view, d, o.shapes, d->ucStrokes, code, 0x1F)
            : KANA_FineClassifyHiragana(&o.view, d, o.shapes, code, 0x1F);
    if (got == 0 || got == code) {
      ++kept;
    } else {
      ++moved;
      if (code != 0x304D) ADD_FAILURE() << std::hex << code << " moved to " << got;
    }
  }
  EXPECT_EQ(kept, 98);
  EXPECT_LE(moved, 1);
}

}  // namespace tarvo_kana_rules_test
}  // namespace tarvo
