// The string paths of the engine: the sentence driver's class moves and case
// forcing, the neighbour rules of word recognition over stroke segments, the
// segmentation helpers they use, the assembly of a line from its groups, and
// the run reading of mixed-class lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/common/segmentation.h"
#include "hwr/src/tarvo/common/verify.h"
#include "hwr/src/tarvo/common/word.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo_words_test {

using namespace tarvo;

using tarvo::testing::Box;

RECOG_RESULT List(std::initializer_list<std::pair<uint16_t, int16_t>> entries) {
  RECOG_RESULT list{};
  CAND_ClearList(&list);
  for (const auto& [code, score] : entries) {
    list.udCandList[list.nCand].unCode = code;
    list.udCandList[list.nCand].nScore = score;
    ++list.nCand;
  }
  return list;
}

// A segmentation of one-stroke segments with the given boxes.
struct Segments {
  std::vector<int16_t> bounds;
  std::vector<INK_BOX> boxes;
  SEGMENTATION record{};
  explicit Segments(std::vector<INK_BOX> b) : boxes(std::move(b)) {
    for (size_t k = 0; k <= boxes.size(); ++k) bounds.push_back(static_cast<int16_t>(k));
    record.nSegments = static_cast<int16_t>(boxes.size());
    record.pnBoundary = bounds.data();
    record.pudBox = boxes.data();
  }
};

TEST(TarvoSentence, ClassBitsMoveToTheMaskForMixedModes) {
  const struct {
    const char* name;
    uint32_t mode;
    int16_t moved;
    uint32_t mask;
    uint32_t left;
  } rows[] = {
      {"upper case with symbols", RECOG_MODE_UPPER | RECOG_MODE_SYMBOL | RECOG_MODE_CODE_UNICODE, 1, 16 | 128,
       RECOG_MODE_CODE_UNICODE},
      {"letters with digits", RECOG_MODE_LETTERS | RECOG_MODE_DIGIT, 1, 8 | 16 | 32, 0},
      {"digits with symbols", RECOG_MODE_DIGIT | RECOG_MODE_SYMBOL, 1, 32 | 128, 0},
      {"both cases only", RECOG_MODE_LETTERS | RECOG_MODE_CODE_UNICODE, 0, 0,
       RECOG_MODE_LETTERS | RECOG_MODE_CODE_UNICODE},
      {"digits only", RECOG_MODE_DIGIT, 0, 0, RECOG_MODE_DIGIT},
      {"symbols only", RECOG_MODE_SYMBOL, 0, 0, RECOG_MODE_SYMBOL},
  };
  for (const auto& row : rows) {
    RECOG_CONTEXT context{};
    context.nRecogMode = row.mode;
    EXPECT_EQ(row.moved, CHAR_MoveClassesToMask(&context)) << row.name;
    EXPECT_EQ(row.mask, context.nClassMask) << row.name;
    EXPECT_EQ(row.left, context.nRecogMode) << row.name;
    // The mixed line recognizer gives the classes back before it reads.
    CHAR_ApplyClassMask(&context);
    EXPECT_EQ(row.mode & ~static_cast<uint32_t>(RECOG_MODE_CODE_UNICODE),
              context.nRecogMode & ~static_cast<uint32_t>(RECOG_MODE_CODE_UNICODE))
        << row.name;
  }
}

TEST(TarvoSentence, CaseForcedByTheMode) {
  const struct {
    const char* name;
    uint32_t mode;
    std::vector<uint16_t> want;
  } rows[] = {
      {"upper only", RECOG_MODE_UPPER, {'A', 'B', '7', 0xC9, '.'}},
      {"lower only", RECOG_MODE_LOWER, {'a', 'b', '7', 0xE9, '.'}},
      {"both", RECOG_MODE_LETTERS, {'a', 'B', '7', 0xE9, '.'}},
      {"neither", RECOG_MODE_DIGIT, {'a', 'B', '7', 0xE9, '.'}},
  };
  for (const auto& row : rows) {
    RECOG_RESULT lists[2] = {List({{'a', 10}, {'B', 20}, {'7', 30}}), List({{0xE9, 5}, {'.', 6}})};
    RECOG_CONTEXT context{};
    context.nRecogMode = row.mode;
    CHAR_ApplyCaseToResults(&context, lists, 2);
    const std::vector<uint16_t> got = {lists[0].udCandList[0].unCode, lists[0].udCandList[1].unCode,
                                       lists[0].udCandList[2].unCode, lists[1].udCandList[0].unCode,
                                       lists[1].udCandList[1].unCode};
    EXPECT_EQ(row.want, got) << row.name;
    // Scores and order stay.
    EXPECT_EQ(20, lists[0].udCandList[1].nScore) << row.name;
  }
}

TEST(TarvoWords, LetterPairRules) {
  const INK_BOX left = Box(0, 0, 20, 100);
  const INK_BOX touching = Box(18, 40, 60, 100);
  const INK_BOX apart = Box(40, 40, 80, 100);
  const struct {
    const char* name;
    uint16_t L;
    uint16_t R;
    uint16_t joined;
    int16_t joinedScore;
    INK_BOX boxR;
    bool fires;
    int16_t firstScore;
  } rows[] = {
      // A bow after a stem that reads "d" together: the bow alone goes.
      {"l then c read as d", 'l', 'c', 'd', 300, touching, true, 5000},
      {"l then c, the joined d too poor", 'l', 'c', 'd', 700, touching, false, 100},
      // The stem and the bow of a "k": rejected when they touch.
      {"l then c read as k", 'l', 'c', 'k', 300, touching, true, 5000},
      {"l then c read as k, far apart", 'l', 'c', 'k', 300, apart, false, 100},
      // A right piece that is no piece of a letter: no rule.
      {"l then m", 'l', 'm', 'd', 300, touching, false, 100},
      // A joined reading that is no joined letter: no rule.
      {"l then c read as e", 'l', 'c', 'e', 300, touching, false, 100},
  };
  for (const auto& row : rows) {
    RECOG_RESULT joined = List({{row.joined, row.joinedScore}});
    RECOG_RESULT list = List({{row.R, 100}, {'x', 150}});
    EXPECT_EQ(row.fires, ARUNON_CheckLetterPair(row.L, row.R, &joined, row.boxR, left, &list)) << row.name;
    EXPECT_EQ(row.firstScore, list.udCandList[0].nScore) << row.name;
  }
}

TEST(TarvoWords, BoxRelationsAndPenalties) {
  EXPECT_EQ(0x03 | 0x40 | 0x80, ARUNON_CompareBoxes(Box(10, 10, 20, 20), Box(0, 0, 30, 30)));
  EXPECT_EQ(0x03 | 0x10 | 0x20, ARUNON_CompareBoxes(Box(0, 0, 30, 30), Box(10, 10, 20, 20)));
  EXPECT_EQ(0x02, ARUNON_CompareBoxes(Box(0, 0, 10, 10), Box(20, 0, 30, 10)));
  EXPECT_EQ(11, INK_GetBoxWidth(Box(0, 0, 10, 10)));
  // A gap of 5 is more than 4 apart: no penalty; a gap of 3 is close.
  RECOG_RESULT list = List({{'o', 100}});
  EXPECT_FALSE(ARUNON_PenalizeClosePair(Box(0, 0, 10, 10), Box(16, 0, 30, 10), &list, -4, 5000));
  EXPECT_TRUE(ARUNON_PenalizeClosePair(Box(0, 0, 10, 10), Box(14, 0, 30, 10), &list, -4, 200));
  EXPECT_EQ(300, list.udCandList[0].nScore);
  // Overlap ratio: 5 of 11 columns shared is 45 %.
  EXPECT_FALSE(ARUNON_PenalizeOverlapRatio(Box(0, 0, 10, 10), Box(6, 0, 30, 10), &list, 50, 5000));
  EXPECT_TRUE(ARUNON_PenalizeOverlapRatio(Box(0, 0, 10, 10), Box(6, 0, 30, 10), &list, 10, 5000));
  EXPECT_EQ(5000, list.udCandList[0].nScore);
}

TEST(TarvoWords, NeighbourTestAndDigitReach) {
  Segments s({Box(0, 0, 10, 100), Box(14, 0, 40, 100), Box(100, 0, 140, 100)});
  // Segment 1's neighbour 0 lies 3 columns away.
  EXPECT_EQ(1, SEG_GrowStrokeGroup(&s.record, 1, 1, 3, 0, 6));
  EXPECT_EQ(0, SEG_GrowStrokeGroup(&s.record, 1, 1, 2, 0, 6));
  // Only the right side: segment 2 is 59 away.
  EXPECT_EQ(0, SEG_GrowStrokeGroup(&s.record, 1, 1, 3, 1, 6));
  // A group covering every segment has no neighbour.
  EXPECT_EQ(0, SEG_GrowStrokeGroup(&s.record, 0, 2, 1000, 0, 6));
  // The window holds no neighbour when the limit allows only the run itself.
  EXPECT_EQ(0, SEG_GrowStrokeGroup(&s.record, 1, 1, 3, 0, 1));
  // A "1" that leans on its neighbour within ref / 10 costs 300 more.
  RECOG_RESULT one = List({{'1', 50}});
  ARUNON_CheckDigitReach(&s.record, 1, 1, 40, &one);
  EXPECT_EQ(350, one.udCandList[0].nScore);
  RECOG_RESULT far = List({{'1', 50}});
  ARUNON_CheckDigitReach(&s.record, 2, 2, 40, &far);
  EXPECT_EQ(50, far.udCandList[0].nScore);
}

TEST(TarvoSegmentation, StrokeRefusedByTheBoxStartsItsOwnSegment) {
  // The second stroke starts left of the first one's right edge, but the
  // union would be far wider than three times its height.
  const INK_BOX boxes[2] = {Box(0, 0, 100, 10), Box(50, 0, 200, 10)};
  INK_DATA ink{};
  ink.nStrokes = 2;
  RECOG_CONTEXT context{};
  int16_t count = 0;
  SEG_NODE* list = SEG_GroupStrokeBoxes(boxes, &context, &ink, 10, 0, &count);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(2, count);
  EXPECT_EQ(0, list->nFirst);
  EXPECT_EQ(1, list->nEnd);
  EXPECT_EQ(100, list->udBox.right);
  SEG_FreeNodeList(list);
  // A stroke that fits is merged.
  const INK_BOX fits[2] = {Box(0, 0, 20, 30), Box(5, 5, 25, 30)};
  list = SEG_GroupStrokeBoxes(fits, &context, &ink, 10, 0, &count);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(1, count);
  EXPECT_EQ(25, list->udBox.right);
  SEG_FreeNodeList(list);
}

TEST(TarvoSegmentation, SplitCostsOfUnreadableRunsDoNotWrap) {
  // Two runs without a reading (30000 each) must not beat a readable one.
  std::vector<SEG_CELL> matrix(3 * 2);
  SEG_CellAt(matrix.data(), 0, 0, 2)->nCost = kNoReadingCost;
  SEG_CellAt(matrix.data(), 1, 1, 2)->nCost = kNoReadingCost;
  SEG_CellAt(matrix.data(), 0, 1, 2)->nCost = 4000;
  SEG_FindBestSplit(matrix.data(), 2);
  EXPECT_EQ(0, SEG_GetBestStart(matrix.data(), 1, 1, 2));
}

// Fabricated groups as the word recognizers leave them: per group an
// (n + 1) x n cell matrix of one-segment cells, each list's candidates
// carrying the segment's box, after the best-split search has rewritten the
// cells' costs.
struct Groups {
  std::vector<Segments> segments;
  std::vector<std::vector<SEG_CELL>> matrices;
  std::vector<std::vector<RECOG_RESULT>> lists;
  std::vector<SEG_HYPOTHESIS> table;
  explicit Groups(const std::vector<std::vector<std::pair<uint16_t, INK_BOX>>>& groups) {
    segments.reserve(groups.size());
    for (const auto& g : groups) {
      std::vector<INK_BOX> boxes;
      for (const auto& [code, box] : g) boxes.push_back(box);
      segments.emplace_back(boxes);
      const int16_t n = static_cast<int16_t>(g.size());
      matrices.emplace_back(static_cast<size_t>((n + 1) * n));
      lists.emplace_back(g.size() + 1);
      for (int16_t i = 0; i < n; ++i) {
        for (int16_t j = i; j < n; ++j) SEG_CellAt(matrices.back().data(), i, j, n)->nCost = kNoReadingCost;
        RECOG_RESULT& list = lists.back()[static_cast<size_t>(i)];
        list = List({{g[static_cast<size_t>(i)].first, 40}, {'x', 90}});
        list.udCandList[0].udBox = g[static_cast<size_t>(i)].second;
        SEG_CELL* cell = SEG_CellAt(matrices.back().data(), i, i, n);
        cell->nCost = 40;
        cell->pResult = &list;
      }
    }
    for (size_t g = 0; g < groups.size(); ++g) {
      table.push_back(SEG_HYPOTHESIS{segments[g].record.nSegments, &segments[g].record, matrices[g].data()});
    }
  }
  // Reads segments 0..1 of group g also as one character with the score.
  void Join(size_t g, uint16_t code, int16_t score) {
    RECOG_RESULT& list = lists[g].back();
    list = List({{code, score}});
    list.udCandList[0].udBox = Box(0, 0, 45, 40);
    SEG_CELL* cell = SEG_CellAt(matrices[g].data(), 0, 1, table[g].nSegments);
    cell->pResult = &list;
    cell->nCost = score;
  }
  void FindBestSplits() {
    for (SEG_HYPOTHESIS& word : table) SEG_FindBestSplit(word.pCells, word.nSegments);
  }
};

std::string Read(const RECOG_RESULT* results, int16_t n) {
  std::string read;
  for (int16_t k = 0; k < n; ++k) read += results[k].nCand > 0 ? static_cast<char>(results[k].udCandList[0].unCode) : '\0';
  return read;
}

// The word recognizers hand their groups to the one path search of the
// string recognizers: per group the characters of its best path, read from
// the lists' scores, a space record between groups.
TEST(TarvoSegmentation, GroupsAssembleIntoALineWithSpaces) {
  Groups groups({{{'a', Box(0, 10, 20, 40)}, {'b', Box(25, 0, 45, 40)}}, {{'7', Box(100, 5, 120, 45)}}});
  // A joined reading of the first group's two segments, worse per
  // character than "a" and "b".
  groups.Join(0, 'm', 70);
  groups.FindBestSplits();
  RECOG_RESULT results[10] = {};
  RECOG_CONTEXT context{};
  ASSERT_EQ(4, SEG_RecognizeSegmentations(&context, groups.table.data(), 2, results, 10));
  EXPECT_EQ("ab 7", Read(results, 4));
  // The space record: one candidate, box right after the letter before it.
  EXPECT_EQ(1, results[2].nCand);
  EXPECT_EQ(0, results[2].udCandList[0].nScore);
  EXPECT_EQ(46, results[2].udCandList[0].udBox.left);
  EXPECT_EQ(47, results[2].udCandList[0].udBox.right);
  EXPECT_EQ(0, results[2].udCandList[0].udBox.top);
  EXPECT_EQ(40, results[2].udCandList[0].udBox.bottom);
  // Every character keeps its whole list.
  EXPECT_EQ(2, results[0].nCand);
  EXPECT_EQ(90, results[1].udCandList[1].nScore);
  ASSERT_NE(nullptr, _pudWordPaths[0]);
  EXPECT_EQ(400, _pudWordPaths[0]->nScore[0]);
  EXPECT_EQ(700, _pudWordPaths[0]->nScore[1]);
  SEG_FreeWordPaths();
  // The wanted count is a limit.
  RECOG_RESULT two[2] = {};
  EXPECT_EQ(2, SEG_RecognizeSegmentations(&context, groups.table.data(), 2, two, 2));
  EXPECT_EQ("ab", Read(two, 2));
  SEG_FreeWordPaths();
  // A chosen character without candidates ends the line before its group,
  // without the space written for the group.
  groups.lists[1][0].nCand = 0;
  RECOG_RESULT cut[10] = {};
  EXPECT_EQ(2, SEG_RecognizeSegmentations(&context, groups.table.data(), 2, cut, 10));
  EXPECT_EQ("ab", Read(cut, 2));
  EXPECT_EQ(0, cut[2].nCand);
  SEG_FreeWordPaths();
  // So does a group without a matrix (its cells could not be allocated).
  groups.lists[1][0].nCand = 2;
  groups.table[1].pCells = nullptr;
  RECOG_RESULT none[10] = {};
  EXPECT_EQ(2, SEG_RecognizeSegmentations(&context, groups.table.data(), 2, none, 10));
  EXPECT_EQ(0, none[2].nCand);
  SEG_FreeWordPaths();
  EXPECT_EQ(0, SEG_RecognizeSegmentations(&context, groups.table.data(), 0, none, 10));
}

TEST(TarvoMixed, DotShortcutAndTheOneStrokeFive) {
  INK_DATA ink{};
  ink.nStrokes = 1;
  ink.nPoints = 2;
  ink.nStrokeEnd[1] = 2;
  const struct {
    const char* name;
    int16_t size;
    std::vector<uint16_t> codes;
    std::vector<int16_t> scores;
  } rows[] = {
      {"3 by 3", 3, {'.'}, {40}},
      {"6 by 6", 6, {'.', ',', '\'', 0x60}, {40, 43, 46, 49}},
  };
  for (const auto& row : rows) {
    ink.udPoint[0] = INK_POINT{};
    ink.udPoint[1].x = row.size;
    ink.udPoint[1].y = row.size;
    Segments s({Box(0, 0, row.size, row.size)});
    RECOG_CONTEXT context{};
    context.nRecogMode = RECOG_MODE_SYMBOL | RECOG_MODE_CODE_UNICODE;
    context.nCandidate = 10;
    RECOG_RESULT list{};
    CHAR_INK_DATA working{};
    ASSERT_EQ(1, SEG_RecognizeSegmentRun(&context, &ink, &s.record, 0, 0, &working, &_udStrokeData, &list, 20))
        << row.name;
    std::vector<uint16_t> codes;
    std::vector<int16_t> scores;
    for (int16_t k = 0; k < list.nCand; ++k) {
      codes.push_back(list.udCandList[k].unCode);
      scores.push_back(list.udCandList[k].nScore);
    }
    EXPECT_EQ(row.codes, codes) << row.name;
    EXPECT_EQ(row.scores, scores) << row.name;
  }
  CHAR_INK_DATA one{};
  one.nStrokes = 1;
  RECOG_CONTEXT letters{};
  letters.nRecogMode = RECOG_MODE_UPPER | RECOG_MODE_DIGIT;
  RECOG_RESULT five = List({{'5', 40}, {'S', 60}});
  CAND_PenaliseOneStrokeFive(&letters, &one, &five);
  EXPECT_EQ(240, five.udCandList[0].nScore);
  RECOG_CONTEXT digits{};
  digits.nRecogMode = RECOG_MODE_DIGIT;
  RECOG_RESULT alone = List({{'5', 40}});
  CAND_PenaliseOneStrokeFive(&digits, &one, &alone);
  EXPECT_EQ(40, alone.udCandList[0].nScore);
}

TEST(TarvoRunOn, CaseAutomaton) {
  constexpr uint16_t X = 60000;
  const struct {
    const char* name;
    std::vector<uint16_t> codes;
    std::vector<uint16_t> states;
  } rows[] = {
      // l then 0: a following lower-case letter is forbidden.
      {"l 0 a", {'l', '0', 'a'}, {1, 7, X}},
      {"l 0 7", {'l', '0', '7'}, {1, 7, 7}},
      // A then b: a further either-case C keeps the state, a capital D is
      // forbidden.
      {"A b C", {'A', 'b', 'C'}, {2, 8, 8}},
      {"A b D", {'A', 'b', 'D'}, {2, 8, X}},
      {"digits", {'3', '4', '8'}, {3, 3, 3}},
      {"capitals then digits", {'A', 'B', '3'}, {2, 9, 10}},
      {"a dot keeps the state", {'a', '.', 'b'}, {1, 1, 1}},
      {"z after a digit", {'3', 'z'}, {3, 16}},
      {"n at the start", {'n'}, {5}},
      {"n later", {'3', 'n'}, {3, 14}},
  };
  for (const auto& row : rows) {
    uint16_t state = 0;
    std::vector<uint16_t> got;
    for (size_t i = 0; i < row.codes.size(); ++i) {
      state = RUNON_NextCaseState(state, row.codes[i], static_cast<uint16_t>(i + 1));
      got.push_back(state);
      if (state == X) break;
    }
    EXPECT_EQ(row.states, got) << row.name;
  }
  EXPECT_EQ(X, RUNON_NextCaseState(26, 'a', 1));
  EXPECT_EQ(X, RUNON_NextCaseState(3, X, 1));
  EXPECT_EQ(50, RUNON_GetCaseClass('g'));
  EXPECT_EQ(51, RUNON_GetCaseClass('I'));
  EXPECT_EQ(53, RUNON_GetCaseClass('k'));
  EXPECT_EQ(54, RUNON_GetCaseClass('7'));
  EXPECT_EQ(55, RUNON_GetCaseClass('?'));
}

RUNON_LETTER Word(const std::u16string& text, uint8_t strokes = 1) {
  RUNON_LETTER w{};
  for (size_t i = 0; i < text.size(); ++i) {
    w.unCharacters[i] = text[i];
    w.ucStrokeCounts[i] = strokes;
  }
  return w;
}

std::u16string Text(const RUNON_LETTER& w) {
  std::u16string t;
  for (size_t i = 0; i < 100 && w.unCharacters[i] != 0; ++i) t.push_back(static_cast<char16_t>(w.unCharacters[i]));
  return t;
}

TEST(TarvoRunOn, CasePatternsAndConversions) {
  const struct {
    const char* name;
    std::u16string word;
    uint16_t pattern;
    uint16_t split;
  } rows[] = {
      {"l then 0", u"l0", 1, 0},
      {"capitals", u"ABT", 2, 0},
      {"digits", u"348", 3, 0},
      {"capitalised", u"Abd", 8, 0},
      {"capitals then digits", u"AB34", 10, 2},
      {"digits then lower case", u"34ab", 14, 2},
  };
  for (const auto& row : rows) {
    const RUNON_LETTER w = Word(row.word);
    uint16_t split = 99;
    EXPECT_EQ(row.pattern, RUNON_ChooseCasePattern(&split, w, static_cast<uint16_t>(row.word.size()))) << row.name;
    EXPECT_EQ(row.split, split) << row.name;
  }
  RUNON_LETTER abt = Word(u"ABT");
  RUNON_ToLowerRange(&abt, 0, 3);
  EXPECT_EQ(u"Abi", Text(abt));
  RUNON_LETTER lower = Word(u"1z6ngs");
  RUNON_ToUpperRange(&lower, 0, 6);
  EXPECT_EQ(u"IZONSS", Text(lower));
  RUNON_LETTER digits = Word(u"losZbn");
  RUNON_ToDigitRange(&digits, 0, 6);
  EXPECT_EQ(u"105267", Text(digits));
  RUNON_LETTER twoStrokeZ = Word(u"Z", 2);
  RUNON_ToDigitRange(&twoStrokeZ, 0, 1);
  EXPECT_EQ(u"Z", Text(twoStrokeZ));
}

TEST(TarvoNamedRules, SymbolRulesByStrokeHeights) {
  _ucMinModels[0] = '!';
  const struct {
    const char* name;
    uint16_t (*rule)(int, int);
    int h0;
    int h1;
    uint16_t want;
  } rows[] = {
      {"colon/excl: short first stroke", SYMBOL_Rule_colon_excl, 19, 10, ':'},
      {"colon/excl: tall first stroke keeps", SYMBOL_Rule_colon_excl, 35, 30, '!'},
      {"colon/excl: first twice the second keeps", SYMBOL_Rule_colon_excl, 30, 15, '!'},
      {"colon/excl: otherwise colon", SYMBOL_Rule_colon_excl, 30, 16, ':'},
      {"colon/iexcl: short second stroke", SYMBOL_Rule_colon_iexcl, 10, 19, ':'},
      {"colon/iexcl: tall second stroke keeps", SYMBOL_Rule_colon_iexcl, 30, 40, '!'},
      {"excl/bar: short dot", SYMBOL_Rule_excl_bar, 50, 29, '!'},
      {"excl/bar: long second stroke", SYMBOL_Rule_excl_bar, 50, 30, 0xA6},
      {"iexcl/bar: short dot", SYMBOL_Rule_iexcl_bar, 29, 50, 0xA1},
      {"iexcl/bar: long first stroke", SYMBOL_Rule_iexcl_bar, 30, 50, 0xA6},
  };
  for (const auto& row : rows) EXPECT_EQ(row.want, row.rule(row.h0, row.h1)) << row.name;
}

TEST(TarvoVietnamese, AccentedLetterTable) {
  const struct {
    uint16_t base;
    uint16_t mark;
    uint16_t letter;
  } compose[] = {
      {'A', 0x0300, 0x00C0}, {'a', 0x0323, 0x1EA1}, {'l', 0x0301, 0x00ED}, {'l', 0x0323, 0x1ECA},
      {'i', 0x0323, 0x1ECB}, {'i', 0x0300, 0},      {'b', 0x0301, 0},      {'A', 0x0302, 0},
      {0x01A1, 0x0301, 0x1EDB}, {0x00C2, 0x0309, 0x1EA8}, {0x01B0, 0x0323, 0x1EF1}, {'y', 0x0303, 0x1EF9},
  };
  for (const auto& row : compose) {
    EXPECT_EQ(row.letter, LATIN_ComposeAccent(row.base, row.mark)) << row.base << " " << row.mark;
  }
  EXPECT_EQ(-1, LATIN_FindAccentIndex(0));
  // U+1ECA stands in rows I and l; the reverse look-up finds row I.
  EXPECT_EQ(14, LATIN_FindAccentIndex(0x1ECA));
  EXPECT_EQ('I', LATIN_GetAccentBase(0x1ECA));
  EXPECT_EQ(0x0323, LATIN_GetAccentMark(0x1ECA));
  EXPECT_EQ(0x01A1, LATIN_GetAccentBase(0x1EE3));
  EXPECT_EQ(0x0323, LATIN_GetAccentMark(0x1EE3));
  EXPECT_EQ(0, LATIN_GetAccentBase('b'));
  EXPECT_EQ(0, LATIN_GetAccentMark('b'));
  EXPECT_TRUE(LATIN_IsAccentedLetter(0x1EA0));
  EXPECT_FALSE(LATIN_IsAccentedLetter(0x00C2));  // a base, not an entry
  // Every non-zero entry composes back from its base and mark.
  for (uint16_t c = 0xC0; c < 0x1F00; ++c) {
    const int16_t i = LATIN_FindAccentIndex(c);
    if (i < 0) continue;
    EXPECT_EQ(c, LATIN_ComposeAccent(LATIN_GetAccentBase(c), LATIN_GetAccentMark(c))) << c;
  }
}

}  // namespace tarvo_words_test
