// The kana path: code classes and tables, small-kana alternatives of
// characters and sequences, the position rules and the sequence check.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/segmentation.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo {
namespace tarvo_kana_test {

RECOG_RESULT List(std::initializer_list<std::pair<uint16_t, int16_t>> entries) {
  RECOG_RESULT r{};
  CAND_ClearList(&r);
  int16_t n = 0;
  for (const auto& [code, score] : entries) {
    r.udCandList[n].unCode = code;
    r.udCandList[n].nScore = score;
    r.udCandList[n].udBox = INK_BOX{{10}, {20}, {30}, {40}};
    ++n;
  }
  r.nCand = n;
  return r;
}

std::vector<uint16_t> Codes(const RECOG_RESULT& r) {
  std::vector<uint16_t> codes;
  for (int16_t i = 0; i < r.nCand; ++i) codes.push_back(r.udCandList[i].unCode);
  return codes;
}

INK_BOX Box(int top, int left, int right, int bottom) {
  return INK_BOX{{static_cast<int16_t>(top)}, {static_cast<int16_t>(left)}, {static_cast<int16_t>(right)},
                 {static_cast<int16_t>(bottom)}};
}

TEST(TarvoKanaTables, ClassesOfTheTwoBlocks) {
  struct Case {
    uint16_t code;
    uint32_t cls;
  } cases[] = {
      {0x3041, 2}, {0x3042, 1}, {0x304C, 3}, {0x3071, 4}, {0x3093, 1}, {0x3094, 0}, {0x309B, 0},
      {0x309D, 1}, {0x309E, 3}, {0x309F, 0}, {0x30A0, 0}, {0x30A1, 2}, {0x30F4, 3}, {0x30F5, 2},
      {0x30FB, 0}, {0x30FC, 1}, {0x30FD, 1}, {0x30FE, 3}, {0x30FF, 0}, {'A', 0},
  };
  for (const auto& c : cases) EXPECT_EQ(KANA_GetClass(c.code), c.cls) << std::hex << c.code;
  int counts[2][5] = {};
  for (uint32_t v : _nHiraganaClassTable) ++counts[0][v];
  for (uint32_t v : _nKatakanaClassTable) ++counts[1][v];
  const int hiragana[5] = {9, 49, 10, 21, 5};
  const int katakana[5] = {5, 50, 12, 22, 5};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(counts[0][k], hiragana[k]) << k;
    EXPECT_EQ(counts[1][k], katakana[k]) << k;
  }
  EXPECT_TRUE(KANA_IsHiragana(0x309B) && KANA_IsKatakana(0x309B));
  EXPECT_TRUE(KANA_IsHiragana(0x309C) && KANA_IsKatakana(0x309C));
  EXPECT_FALSE(KANA_IsHiragana(0x309F));
  EXPECT_FALSE(KANA_IsKatakana(0x30FF));
}

TEST(TarvoKanaTables, SmallFormsAndVariants) {
  EXPECT_EQ(KANA_GetSmallKanaPair(0x30AB), 0x30F5);  // カ -> ヵ
  EXPECT_EQ(KANA_GetSmallKanaPair(0x3064), 0x3063);  // つ -> っ
  for (uint16_t same : {uint16_t{0x3063}, uint16_t{0x3071}, uint16_t{'a'}}) {
    EXPECT_EQ(KANA_GetSmallKanaPair(same), same);
    EXPECT_EQ(KANA_ToSmallKana(same), same);
  }
  uint16_t row[4] = {0x30E6, 0, 0, 0};
  ASSERT_TRUE(KANA_GetVariants(row));
  EXPECT_EQ(row[1], 0x30E5);
  EXPECT_EQ(row[2], 45);
  EXPECT_EQ(row[3], 75);
  uint16_t small[4] = {0x3041, 7, 7, 7};
  EXPECT_FALSE(KANA_GetVariants(small));
  EXPECT_EQ(small[1], 7);
}

TEST(TarvoKanaTables, SoundMarkCombinations) {
  struct Case {
    uint16_t code, mark;
    int16_t flag;
    uint16_t want;
  } cases[] = {
      {0x3046, 0x309B, 1, 0},       // う takes no voiced mark
      {0x30A6, 0x309B, 1, 0x30F4},  // ウ -> ヴ
      {0x30EA, 0x309B, 0, 0},       // リ alone is not ゾ
      {0x30EA, 0x309B, 1, 0x30BE},  // リ with the flag reads ゾ
      {0x304C, 0x309B, 1, 0},       // が is already voiced
      {0x306F, 0x309C, 1, 0x3071},  // は -> ぱ
      {0x304B, 0x309C, 1, 0},       // か takes no semi-voiced mark
      {0x304B, 0x309B, 0, 0x304C},  // か -> が
      {0x309D, 0x309B, 0, 0x309E},  // ゝ -> ゞ
      {0x30DB, 0x309C, 0, 0x30DD},  // ホ -> ポ
      {0x306F, 'x', 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KANA_CombineSoundMark(c.code, c.mark, c.flag), c.want) << std::hex << c.code;
  }
  // Every combined form has a placement row, and the table holds no others.
  int combined = 0;
  for (uint16_t code = 0x3041; code <= 0x30FE; ++code) {
    for (uint16_t mark : {uint16_t{0x309B}, uint16_t{0x309C}}) {
      const uint16_t v = KANA_CombineSoundMark(code, mark, 0);
      if (v == 0) continue;
      ++combined;
      uint16_t record[4] = {v, 0, 0, 0};
      EXPECT_TRUE(KANA_GetMarkPlacement(record)) << std::hex << v;
    }
  }
  EXPECT_EQ(combined, 53);
  uint16_t pa[4] = {0x3071, 0, 0, 0};
  ASSERT_TRUE(KANA_GetMarkPlacement(pa));
  EXPECT_EQ(pa[1], 60);
  EXPECT_EQ(pa[2], 40);
  EXPECT_EQ(pa[3], 32);
  uint16_t plain[4] = {0x306F, 0, 0, 0};
  EXPECT_FALSE(KANA_GetMarkPlacement(plain));
  EXPECT_FALSE(KANA_GetMarkPlacement(nullptr));
  EXPECT_TRUE(KANA_HasSoundMarkForm(0x3071));
  EXPECT_TRUE(KANA_HasSoundMarkForm(0x309E));
  EXPECT_FALSE(KANA_HasSoundMarkForm(0x3046));
  EXPECT_FALSE(KANA_HasSoundMarkForm(0x3083));
  EXPECT_TRUE(KANA_IsVoicedCandidate(0x306F));
  EXPECT_FALSE(KANA_IsVoicedCandidate(0x3070));
}

TEST(TarvoKanaSmall, CharacterAgainstTheWritingArea) {
  const INK_BOX area = Box(0, 0, 1000, 300);
  struct Case {
    int height;
    std::vector<uint16_t> want;
  } cases[] = {
      {90, {0x3063, 0x3064, 0x3066}},   // 30% of the area: small first
      {150, {0x3064, 0x3063, 0x3066}},  // 50%: small after
  };
  for (const auto& c : cases) {
    RECOG_RESULT r = List({{0x3064, 100}, {0x3066, 200}});
    CHAR_CheckSmallKana(&r, Box(100, 10, 60, 100 + c.height), area, 40);
    EXPECT_EQ(Codes(r), c.want) << c.height;
    EXPECT_EQ(r.udCandList[0].nScore, 100);
    EXPECT_EQ(r.udCandList[1].nScore, 100);
  }
  // Tall inks and areas compare in hundreds.
  RECOG_RESULT tall = List({{0x3064, 100}});
  CHAR_CheckSmallKana(&tall, Box(0, 0, 10, 300), Box(0, 0, 10, 1000), 40);
  EXPECT_EQ(Codes(tall), (std::vector<uint16_t>{0x3063, 0x3064}));
  // Nothing for an empty list, a rejected first code or a ratio above 100.
  RECOG_RESULT rejected = List({{kRejectCode, 5000}});
  CHAR_CheckSmallKana(&rejected, Box(100, 10, 60, 120), area, 40);
  EXPECT_EQ(rejected.nCand, 1);
  RECOG_RESULT ratio = List({{0x3064, 100}});
  CHAR_CheckSmallKana(&ratio, Box(100, 10, 60, 120), area, 101);
  EXPECT_EQ(ratio.nCand, 1);
}

TEST(TarvoKanaSmall, FullListKeepsTwentyEntries) {
  RECOG_RESULT r{};
  for (int16_t i = 0; i < kMaxCandidates; ++i) {
    r.udCandList[i].unCode = i == 19 ? 0x3064 : static_cast<uint16_t>(0x3066);
    r.udCandList[i].nScore = static_cast<int16_t>(i * 10);
  }
  r.udCandList[0].unCode = 0x30C4;  // ツ -> ッ
  r.nCand = kMaxCandidates;
  KANA_AddSmallKanaAlternatives(&r, true);
  EXPECT_EQ(r.nCand, kMaxCandidates);
  EXPECT_EQ(r.udCandList[0].unCode, 0x30C3);
  EXPECT_EQ(r.udCandList[1].unCode, 0x30C4);
  // つ in the last place became っ, which fell off when ッ came in.
  EXPECT_EQ(r.udCandList[19].unCode, 0x3066);
}

TEST(TarvoKanaSmall, SequenceAdjustsShortLowCharacters) {
  // や ゆ よ where ゆ is short and low: it gets ゅ first; one node is left alone.
  RECOG_RESULT results[3] = {List({{0x304D, 100}}), List({{0x3086, 100}}), List({{0x3088, 100}})};
  results[0].udCandList[0].udBox = Box(0, 0, 90, 99);
  results[1].udCandList[0].udBox = Box(60, 100, 150, 99);
  results[2].udCandList[0].udBox = Box(0, 160, 250, 99);
  SEG_MATCH_NODE nodes[3] = {{0, &results[0], &nodes[1]}, {1, &results[1], &nodes[2]}, {2, &results[2], nullptr}};
  SEG_MATCH_PATH path{nodes, 3};
  EXPECT_EQ(KANA_GetMaxCandidateHeight(&path), 100);
  KANA_AdjustSmallKanaInSequence(&path);
  EXPECT_EQ(Codes(results[1]), (std::vector<uint16_t>{0x3085, 0x3086}));
  EXPECT_EQ(Codes(results[2]), (std::vector<uint16_t>{0x3088}));

  RECOG_RESULT alone = List({{0x3086, 100}});
  alone.udCandList[0].udBox = Box(60, 100, 150, 99);
  SEG_MATCH_NODE single{0, &alone, nullptr};
  SEG_MATCH_PATH one{&single, 1};
  KANA_AdjustSmallKanaInSequence(&one);
  EXPECT_EQ(alone.nCand, 1);

  SEG_MATCH_NODE broken{0, nullptr, nullptr};
  SEG_MATCH_PATH missing{&broken, 2};
  EXPECT_EQ(KANA_GetMaxCandidateHeight(&missing), -1);
  EXPECT_EQ(KANA_GetMaxCandidateHeight(nullptr), -1);
  KANA_AdjustSmallKanaInSequence(&missing);

  // A flat neighbour (no height) counts as none instead of dividing by zero.
  const INK_BOX flat = Box(50, 0, 10, 49);
  EXPECT_TRUE(KANA_IsSmallKanaBySize(0x3086, &flat, Box(60, 0, 10, 80), nullptr, 100));
}

TEST(TarvoKanaPosition, MarksByTheirPlace) {
  RECOG_CONTEXT symbols{};
  symbols.nCandidate = 10;
  symbols.nRecogMode = RECOG_MODE_CODE_UNICODE | RECOG_MODE_KANA | RECOG_MODE_SYMBOL;
  const INK_BOX area = Box(0, 0, 1000, 299);
  struct Case {
    uint16_t first;
    INK_BOX ink;
    std::vector<uint16_t> want;
  } cases[] = {
      {0x30FC, Box(250, 0, 100, 260), {'_', 0x30FC}},     // ー low in the area
      {0x30FC, Box(140, 0, 100, 150), {0x30FC, '_'}},     // ー in the middle
      {0x3057, Box(20, 0, 30, 60), {'\'', 0x3057, '_'}},  // small し high
      {0x3057, Box(200, 0, 30, 260), {',', 0x3057, '_'}}, // small し low
      {0x3057, Box(120, 0, 30, 180), {0x3057, '_'}},      // across the middle
      {',', Box(20, 0, 30, 60), {'_', ','}},              // a comma high up is demoted
      {',', Box(200, 0, 30, 260), {',', '_'}},
      {'\'', Box(20, 0, 30, 60), {'\'', '_'}},
      {'\'', Box(200, 0, 30, 260), {'_', '\''}},
  };
  for (const auto& c : cases) {
    RECOG_RESULT r = List({{c.first, 100}, {c.first == '_' ? uint16_t{0x30FC} : uint16_t{'_'}, 102}});
    KANA_ApplyPositionRules(&symbols, &r, c.ink, area);
    EXPECT_EQ(Codes(r), c.want) << std::hex << c.first << " top " << std::dec << c.ink.nTop;
  }
  // Without symbols in the mode the mark stays first.
  RECOG_CONTEXT kana = symbols;
  kana.nRecogMode = RECOG_MODE_CODE_UNICODE | RECOG_MODE_KANA;
  RECOG_RESULT r = List({{0x30FC, 100}});
  KANA_ApplyPositionRules(&kana, &r, Box(250, 0, 100, 260), area);
  EXPECT_EQ(Codes(r), (std::vector<uint16_t>{0x30FC}));
  // A lone demoted comma gains 6.
  RECOG_RESULT comma = List({{',', 100}});
  KANA_ApplyPositionRules(&symbols, &comma, Box(20, 0, 30, 60), area);
  EXPECT_EQ(comma.udCandList[0].nScore, 106);
}

TEST(TarvoKanaSequence, WhatMayFollow) {
  KANA_SEQ_STATE* state = KANA_CreateContext(0);
  ASSERT_NE(state, nullptr);
  struct Step {
    uint16_t code;
    bool want;
  } steps[] = {
      {0x3083, true},   // no previous kana
      {0x304B, true},   {0x3083, false},  // ゃ after か
      {0x304D, true},   {0x3083, true},   // ゃ after き
      {0x3063, true},   {0x3071, true},   // ぱ after っ
      {0x3063, true},   {0x3070, false},  // ば after っ
      {0x3091, true},   {0x309D, true},   // ゝ after ゑ
      {0x3094, true},   {0x309D, false},  // ゝ after ゔ
      {0x30AD, true},   {0x30E3, true},   {0x30AB, true}, {0x30FE, true}, {0x30A2, true}, {0x30FE, false},
  };
  for (const auto& s : steps) EXPECT_EQ(KANA_ProcessSmallKana(state, s.code), s.want) << std::hex << s.code;
  KANA_ResetContext(state);
  EXPECT_EQ(state->unPrevCode, 0);
  EXPECT_FALSE(KANA_ProcessSmallKana(state, 0x309D));
  KANA_DestroyContext(state);

  KANA_SEQ_STATE* loose = KANA_CreateContext(1);
  ASSERT_NE(loose, nullptr);
  EXPECT_TRUE(KANA_ProcessSmallKana(loose, 0x304B));
  EXPECT_TRUE(KANA_ProcessSmallKana(loose, 0x3083));
  KANA_DestroyContext(loose);
}

// A 12-point shape along a polyline of corners.
STROKE_SHAPE Shape(const std::vector<std::pair<int, int>>& corners) { return tarvo::testing::ShapeAlong(corners); }

TEST(TarvoKanaShape, StrokeShapePenalties) {
  STROKE_DATA data{};
  STROKE_SHAPE shapes[kMaxShapeStrokes]{};
  const auto straight = Shape({{10, 40}, {90, 45}});
  const auto curved = Shape({{10, 40}, {80, 25}, {95, 50}, {60, 85}, {25, 90}});  // the hook of つ
  struct Case {
    uint16_t code;
    uint16_t flags;
    STROKE_SHAPE stroke;
    int16_t added;
  } cases[] = {
      {0x3064, 64, straight, 800},  // つ without its bulge
      {0x3064, 64, curved, 0},      // a well-curved つ
      {0x3064, 0, straight, 0},     // no shape-check bit on the template
      {0x3066, 64, straight, 800},  // て drawn straight
  };
  for (const auto& c : cases) {
    data.ucStrokes = 1;
    shapes[0] = c.stroke;
    RECOG_RESULT r = List({{c.code, 100}, {0x30C4, 300}});
    r.udCandList[0].unFlags = c.flags;
    KANA_CheckStrokeShape(&r, nullptr, &data, shapes);
    EXPECT_EQ(r.udCandList[0].nScore, 100 + c.added) << std::hex << c.code << " flags " << c.flags;
    EXPECT_EQ(r.udCandList[1].nScore, 300 + c.added);
  }
  // ね with a straight right stroke: 1600 for each of its two strokes.
  data.ucStrokes = 2;
  data.udStroke[0].nMaxX = 40;
  data.udStroke[1].nMaxX = 90;
  shapes[0] = curved;
  shapes[1] = Shape({{60, 10}, {62, 95}});
  RECOG_RESULT ne = List({{0x306D, 100}});
  ne.udCandList[0].unFlags = 64;
  KANA_CheckStrokeShape(&ne, nullptr, &data, shapes);
  EXPECT_EQ(ne.udCandList[0].nScore, 3300);
}

TEST(TarvoKanaShape, MaxChordDistance) {
  const auto s = Shape({{0, 0}, {50, 40}, {100, 0}});
  int16_t index = -1;
  const Point8 p{10, 10};
  EXPECT_EQ(KANA_GetMaxChordDistance(s.udPoint, 0, 11, &p, &p, &index), GEOM_GetDistance(p, s.udPoint[11]));
  EXPECT_EQ(index, 11);
  EXPECT_GE(KANA_GetMaxChordDistance(s.udPoint, 0, 11, nullptr, nullptr, &index), 35);
  EXPECT_EQ(KANA_GetMaxChordDistance(s.udPoint, 3, 4, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KANA_GetMaxChordDistance(s.udPoint, -1, 4, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KANA_GetMaxChordDistance(nullptr, 0, 4, nullptr, nullptr, nullptr), 0);
}

TEST(TarvoKanaShape, SoundMarkShapes) {
  STROKE_DATA data{};
  data.ucStrokes = 1;
  data.nWidth = 30;
  data.nHeight = 30;
  STROKE_SHAPE shapes[kMaxShapeStrokes]{};
  RECOG_CONTEXT context{};
  context.nCandidate = 10;
  // A short straight tick is neither a loop nor a circle: both marks are
  // pushed back, or dropped when they scored above 1999.
  shapes[0] = Shape({{10, 10}, {30, 30}});
  RECOG_RESULT marks = List({{0x309B, 500}, {0x309C, 2500}});
  KANA_CheckSoundMark(&marks, &data, shapes, &context);
  EXPECT_EQ(Codes(marks), (std::vector<uint16_t>{0x309B}));
  EXPECT_EQ(marks.udCandList[0].nScore, 3500);
  // A round stroke is circular: ゛ goes back, ゜ stays.
  shapes[0] = Shape({{50, 10}, {85, 25}, {90, 60}, {60, 90}, {25, 80}, {10, 45}, {30, 15}, {50, 10}});
  RECOG_RESULT round = List({{0x309B, 500}, {0x309C, 600}});
  KANA_CheckSoundMark(&round, &data, shapes, &context);
  EXPECT_EQ(Codes(round), (std::vector<uint16_t>{0x309C, 0x309B}));
  // Two strokes: only sorted.
  data.ucStrokes = 2;
  RECOG_RESULT two = List({{0x309C, 900}, {0x309B, 500}});
  KANA_CheckSoundMark(&two, &data, shapes, &context);
  EXPECT_EQ(Codes(two), (std::vector<uint16_t>{0x309B, 0x309C}));
}

TEST(TarvoKanaShape, MarkPlacementNeedsAHypothesis) {
  STROKE_DATA data{};
  data.ucStrokes = 3;
  STROKE_SHAPE shapes[kMaxShapeStrokes]{};
  RECOG_CONTEXT context{};
  KANA_HYPOTHESIS none{};
  RECOG_RESULT list = List({{0x3076, 100}, {0x3075, 200}});
  KANA_CheckMarkPlacement(&list, &data, shapes, &context, &none);
  EXPECT_EQ(Codes(list), (std::vector<uint16_t>{0x3076, 0x3075}));
}

// A two-segment line with its cell matrix; the results live in `lists`.
struct TwoSegments {
  int16_t boundary[3] = {0, 1, 2};
  INK_BOX boxes[2];
  SEGMENTATION seg{2, boundary, boxes};
  SEG_CELL cells[6]{};
  RECOG_RESULT lists[3];

  TwoSegments(const INK_BOX& first, const INK_BOX& second) {
    boxes[0] = first;
    boxes[1] = second;
    for (auto& c : cells) c.nCost = 30000;
  }
  void Set(int16_t i, int16_t j, uint16_t code, int16_t score, int slot) {
    lists[slot] = List({{code, score}});
    lists[slot].udCandList[0].udBox = boxes[j];
    SEG_CELL* c = SEG_CellAt(cells, i, j, 2);
    c->pResult = &lists[slot];
    c->nCost = score;
  }
};

TEST(TarvoKanaString, TinyRunsAgainstTheirReference) {
  for (uint16_t code : {uint16_t{0x3064}, uint16_t{0x3066}}) {
    // A large character, then a tiny run low beside it.
    TwoSegments line(Box(0, 0, 100, 100), Box(85, 110, 120, 95));
    line.Set(0, 0, 0x3042, 100, 0);
    line.Set(1, 1, code, 200, 1);
    KANA_CheckCellSizes(line.cells, &line.seg, 100);
    // つ has a small form and keeps its cost; て is penalised by 999.
    const int32_t want = code == 0x3064 ? 200 : 1199;
    EXPECT_EQ(SEG_CellAt(line.cells, 1, 1, 2)->nCost, want) << std::hex << code;
    EXPECT_EQ(line.lists[1].udCandList[0].nScore, want);
  }
}

TEST(TarvoKanaString, SplitIPenalty) {
  for (uint16_t right : {uint16_t{0x304B}, uint16_t{0x3064}}) {
    TwoSegments line(Box(0, 0, 40, 100), Box(0, 60, 100, 100));
    line.Set(0, 1, 0x3044, 200, 0);
    line.Set(1, 1, right, 200, 1);
    KANA_CheckSplitI(line.cells, &line.seg, 100);
    // い whose right stroke reads confidently as か costs 300 more; as つ not.
    EXPECT_EQ(SEG_CellAt(line.cells, 0, 1, 2)->nCost, right == 0x304B ? 500 : 200) << std::hex << right;
  }
}

}  // namespace tarvo_kana_test
}  // namespace tarvo
