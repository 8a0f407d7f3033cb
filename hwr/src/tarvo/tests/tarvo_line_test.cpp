// The composition of a mixed-class line on fabricated words: the readings
// the best-first search finds, case and size alternatives by line position,
// the ranking of candidate combinations by script changes, the ranked line
// strings with their spaces, and the run-on word dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/line.h"
#include "hwr/src/tarvo/common/word.h"
#include "hwr/src/tarvo/tests/tarvo_lay.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo_line_test {

using namespace tarvo;
using tarvo::testing::Box;

struct Cand {
  uint16_t code;
  int16_t score;
};

struct CellSpec {
  int16_t i;
  int16_t j;
  std::vector<Cand> cands;
};

// A word of one-stroke segments with the given boxes; the cells listed get
// result lists (boxes: the union of their segments), every other cell has no
// reading. Everything is engine memory, freed by the line table's release.
SEG_HYPOTHESIS MakeWord(const std::vector<INK_BOX>& boxes, const std::vector<CellSpec>& cells) {
  const auto n = static_cast<int16_t>(boxes.size());
  SEG_NODE head{};
  SEG_NODE* tail = &head;
  for (int16_t k = 0; k < n; ++k)
    tail = SEG_AddSegment(tail, boxes[k], 0, k, static_cast<int16_t>(k + 1));
  SEGMENTATION* segmentation = SEG_CreateSegmentation(head.pNext, n);
  SEG_FreeNodeList(head.pNext);
  const size_t count = static_cast<size_t>(n + 1) * static_cast<size_t>(n);
  auto* matrix = static_cast<SEG_CELL*>(varnel::Memory::Allocate(sizeof(SEG_CELL) * count));
  std::memset(matrix, 0, sizeof(SEG_CELL) * count);
  for (int16_t i = 0; i < n; ++i) {
    for (int16_t j = i; j < n; ++j) SEG_CellAt(matrix, i, j, n)->nCost = 30000;
  }
  for (const CellSpec& spec : cells) {
    auto* list = static_cast<RECOG_RESULT*>(varnel::Memory::Allocate(sizeof(RECOG_RESULT)));
    CAND_ClearList(list);
    INK_BOX box;
    INK_GetStrokeRangeBox(&box, segmentation, spec.i, spec.j);
    for (const Cand& c : spec.cands) {
      CAND_ITEM& item = list->udCandList[list->nCand++];
      item.unCode = c.code;
      item.nScore = c.score;
      item.udBox = box;
    }
    list->nStrokes = spec.j + 1;
    SEG_CELL* cell = SEG_CellAt(matrix, spec.i, spec.j, n);
    cell->pResult = list;
    cell->nCost = spec.cands.front().score;
  }
  SEG_FindBestSplit(matrix, n);
  return SEG_HYPOTHESIS{n, segmentation, matrix};
}

// Squares of 20 side by side on one line, starting at x0.
std::vector<INK_BOX> Row(int n, int16_t x0 = 0, int16_t top = 0) {
  std::vector<INK_BOX> boxes;
  for (int k = 0; k < n; ++k) {
    const auto left = static_cast<int16_t>(x0 + 30 * k);
    boxes.push_back(
        Box(left, top, static_cast<int16_t>(left + 20), static_cast<int16_t>(top + 20)));
  }
  return boxes;
}

// Every single segment read with one candidate, in order.
std::vector<CellSpec> Singles(const std::u16string& text, int16_t score = 40) {
  std::vector<CellSpec> cells;
  for (size_t k = 0; k < text.size(); ++k) {
    cells.push_back({static_cast<int16_t>(k), static_cast<int16_t>(k), {{text[k], score}}});
  }
  return cells;
}

std::u16string Text(const SEG_PATH& path);

// A line table holding the given words, released as the line recognizer
// releases it.
class Line {
 public:
  Line(const RECOG_CONTEXT& context, const std::vector<SEG_HYPOTHESIS>& words)
      : context_(context), words_(static_cast<int16_t>(words.size())) {
    table_ = SEG_CreateLineTable();
    for (int16_t w = 0; w < words_; ++w) table_->udHypothesis[w] = words[static_cast<size_t>(w)];
    allocated_ = SEG_AllocHypothesisBlocks(&context_, table_, words_);
  }
  ~Line() {
    for (int16_t w = 0; w < words_; ++w) SEG_FreeHypothesisLists(table_->pPaths[w], kMaxWordPaths);
    SEG_FreeHypothesisBlocks(table_);
    SEG_FreeCandidateMatrix(table_->udHypothesis, words_);
    SEG_FreeLineTable(table_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  int16_t allocated() const { return allocated_; }
  SEG_LINE_TABLE* table() { return table_; }

  // Assembles the line into `positions` lists; the text of every rank.
  std::vector<std::u16string> Assemble(uint16_t positions, int16_t* used) {
    results_.assign(positions, RECOG_RESULT{});
    *used = SEG_AssembleLineResult(table_, &context_, words_, results_.data(), positions);
    std::vector<std::u16string> ranks(static_cast<size_t>(results_[0].nCand));
    for (size_t r = 0; r < ranks.size(); ++r) {
      for (const RECOG_RESULT& list : results_) {
        if (list.udCandList[r].unCode != 0)
          ranks[r].push_back(static_cast<char16_t>(list.udCandList[r].unCode));
      }
    }
    return ranks;
  }
  const std::vector<RECOG_RESULT>& results() const { return results_; }

 private:
  RECOG_CONTEXT context_;
  int16_t words_;
  SEG_LINE_TABLE* table_ = nullptr;
  int16_t allocated_ = 0;
  std::vector<RECOG_RESULT> results_;
};

RECOG_CONTEXT Context(int16_t candidates, uint32_t mode = 0, uint32_t mask = 0) {
  RECOG_CONTEXT context{};
  context.nCandidate = candidates;
  context.nRecogMode = mode;
  context.nClassMask = mask;
  return context;
}

// ---- The line result ----

TEST(TarvoLineResult, OneWordFillsItsPositionsAndLeavesTheRestEmpty) {
  Line line(Context(1), {MakeWord(Row(3), Singles(u"abc"))});
  ASSERT_EQ(1, line.allocated());
  int16_t used = 0;
  const auto ranks = line.Assemble(10, &used);
  EXPECT_EQ(3, used);
  ASSERT_EQ(1u, ranks.size());
  EXPECT_EQ(u"abc", ranks[0]);
  for (size_t p = 0; p < 10; ++p) {
    EXPECT_EQ(1, line.results()[p].nCand) << p;
    if (p >= 3) {
      EXPECT_EQ(0, line.results()[p].udCandList[0].unCode) << p;
    }
  }
  // Each character keeps its stroke count and its box; the score is the
  // string's mean over ten.
  EXPECT_EQ(1, line.results()[0].nStrokes);
  EXPECT_EQ(3, line.results()[2].nStrokes);
  EXPECT_EQ(40, line.results()[1].udCandList[0].nScore);
  EXPECT_EQ(30, line.results()[1].udCandList[0].udBox.left);
}

TEST(TarvoLineResult, WordsAreSeparatedByASpaceBesideTheLastCharacter) {
  Line line(Context(1), {MakeWord(Row(2), Singles(u"cc")), MakeWord(Row(2, 100), Singles(u"cc"))});
  int16_t used = 0;
  const auto ranks = line.Assemble(10, &used);
  EXPECT_EQ(5, used);
  EXPECT_EQ(u"cc cc", ranks[0]);
  const CAND_ITEM& space = line.results()[2].udCandList[0];
  EXPECT_EQ(' ', space.unCode);
  EXPECT_EQ(40, space.nScore);
  EXPECT_EQ(0, space.udBox.top);
  EXPECT_EQ(51, space.udBox.left);
  EXPECT_EQ(52, space.udBox.right);
  EXPECT_EQ(20, space.udBox.bottom);
  // Too few positions: the line is cut where they end.
  Line narrow(Context(1),
              {MakeWord(Row(2), Singles(u"cc")), MakeWord(Row(2, 100), Singles(u"cc"))});
  const auto cut = narrow.Assemble(3, &used);
  EXPECT_EQ(3, used);
  EXPECT_EQ(u"cc ", cut[0]);
}

TEST(TarvoLineResult, EachRankChangesTheWordThatCostsLeast) {
  // Word 1 reads a (40) or b (45), word 2 c (40) or d (60).
  Line line(Context(3), {MakeWord(Row(1), {{0, 0, {{'a', 40}, {'b', 45}}}}),
                         MakeWord(Row(1, 100), {{0, 0, {{'c', 40}, {'d', 60}}}})});
  int16_t used = 0;
  const auto ranks = line.Assemble(5, &used);
  EXPECT_EQ(3, used);
  ASSERT_EQ(3u, ranks.size());
  EXPECT_EQ(u"a c", ranks[0]);
  EXPECT_EQ(u"b c", ranks[1]);
  EXPECT_EQ(u"b d", ranks[2]);
  for (const RECOG_RESULT& list : line.results()) EXPECT_EQ(3, list.nCand);
}

TEST(TarvoLineResult, HangulSyllableReadAsLatinLookAlikesWinsBack) {
  const struct {
    int16_t syllable;
    std::u16string first;
    int16_t firstScore;
  } rows[] = {
      // 7 t at mean 300, 가 at 320: 가's mean becomes 295 and its best score
      // 32 * 295 / 320.
      {32, u"\uAC00", 29},
      // A second path above 690: nothing changes.
      {70, u"7t", 70},
  };
  for (const auto& row : rows) {
    SEG_HYPOTHESIS word = MakeWord(
        Row(2), {{0, 0, {{'7', 30}}}, {1, 1, {{'t', 30}}}, {0, 1, {{0xAC00, row.syllable}}}});
    const RECOG_RESULT* syllable = SEG_CellAt(word.pCells, 0, 1, 2)->pResult;
    Line line(Context(2), {word});
    int16_t used = 0;
    const auto ranks = line.Assemble(4, &used);
    EXPECT_EQ(row.first, ranks[0]);
    EXPECT_EQ(row.firstScore, syllable->udCandList[0].nScore);
  }
}

TEST(TarvoLineResult, AReadingLongerThanTheRankingHoldsIsKeptWhole) {
  // No run starting at segment 0 reads: the best split is the word's only
  // reading, here of 24 characters, more than the ranking's 20.
  std::vector<CellSpec> cells = Singles(std::u16string(25, u'a'));
  cells.erase(cells.begin());
  Line line(Context(2), {MakeWord(Row(25), cells)});
  int16_t used = 0;
  const auto ranks = line.Assemble(30, &used);
  EXPECT_EQ(24, used);
  ASSERT_EQ(1u, ranks.size());
  EXPECT_EQ(std::u16string(24, u'a'), ranks[0]);
}

TEST(TarvoLineResult, HypothesisBlocksNeedWordsAndCandidates) {
  SEG_LINE_TABLE* table = SEG_CreateLineTable();
  ASSERT_NE(nullptr, table);
  const RECOG_CONTEXT none = Context(0);
  const RECOG_CONTEXT five = Context(5);
  EXPECT_EQ(0, SEG_AllocHypothesisBlocks(&none, table, 2));
  EXPECT_EQ(0, SEG_AllocHypothesisBlocks(&five, table, 0));
  EXPECT_EQ(nullptr, table->pPaths[0]);
  ASSERT_EQ(1, SEG_AllocHypothesisBlocks(&five, table, 3));
  EXPECT_EQ(table->pPaths[0] + kMaxWordPaths, table->pPaths[1]);
  EXPECT_EQ(table->pStrings[1] + 5, table->pStrings[2]);
  SEG_FreeHypothesisBlocks(table);
  EXPECT_EQ(nullptr, table->pStrings[0]);
  SEG_FreeLineTable(table);
}

// ---- Combination ranking ----

TEST(TarvoLineRanking, ScriptChangesCostAndDigitJoinersAndBracketsAreRelieved) {
  const struct {
    std::u16string text;
    int32_t trans;
  } rows[] = {
      {u"7a", 20},    // digit then letter
      {u"2x3", 20},   // only the x-to-digit change
      {u"2=3", 16},   // only the =-to-digit change
      {u"a(b)", 24},  // 48, half of the bracketed changes refunded
      {u"ab", 0},
  };
  for (const auto& row : rows) {
    Line line(Context(1), {MakeWord(Row(static_cast<int>(row.text.size())), Singles(row.text))});
    int16_t used = 0;
    const auto ranks = line.Assemble(10, &used);
    EXPECT_EQ(row.text, ranks[0]);
    // One candidate each: one combination, scored 400 + the changes.
    EXPECT_EQ(1, line.table()->pStrings[0][0].nChars > 0 ? 1 : 0);
    EXPECT_EQ(400 + row.trans, line.table()->pStrings[0][0].nScore)
        << static_cast<int>(row.text[0]);
  }
}

TEST(TarvoLineRanking, EqualScoresPutTheShorterReadingFirst) {
  Line line(Context(2),
            {MakeWord(Row(2), {{0, 0, {{'a', 40}}}, {1, 1, {{'b', 40}}}, {0, 1, {{'m', 40}}}})});
  int16_t used = 0;
  const auto ranks = line.Assemble(4, &used);
  ASSERT_EQ(2u, ranks.size());
  EXPECT_EQ(u"m", ranks[0]);
  EXPECT_EQ(u"ab", ranks[1]);
}

TEST(TarvoLineRanking, APathLongerThanTheScratchIsLeftAsItWas) {
  SEG_HYPOTHESIS word = MakeWord(Row(1), Singles(u"a"));
  SEG_PATH paths[kMaxWordPaths] = {};
  ASSERT_TRUE(SEG_ResizePathRing(&paths[0], 25));
  SEG_PATH_NODE* node = paths[0].pNodes;
  for (int k = 0; k < 25; ++k, node = node->pNext)
    node->pResult = SEG_CellAt(word.pCells, 0, 0, 1)->pResult;
  paths[0].nMeanScore = 400;
  int16_t count = 1;
  const RECOG_CONTEXT context = Context(5);
  SEG_RankCombinations(&context, paths, &count);
  EXPECT_EQ(1, count);
  EXPECT_EQ(25, paths[0].nChars);
  EXPECT_EQ(400, paths[0].nMeanScore);
  SEG_FreeHypothesisLists(paths, kMaxWordPaths);
  SEG_FreeCandidateMatrix(&word, 1);
}

TEST(TarvoLineRanking, KanaModesDropCombinationsTheSmallKanaRulesRefuse) {
  // The iteration mark cannot open a word: in a kana mode only the reading
  // as い remains.
  const struct {
    uint32_t mode;
    int16_t count;
    uint16_t first;
  } rows[] = {{RECOG_MODE_HIRAGANA, 1, 0x3044}, {RECOG_MODE_LETTERS, 2, 0x309D}};
  for (const auto& row : rows) {
    SEG_HYPOTHESIS word = MakeWord(Row(1), {{0, 0, {{0x309D, 40}, {0x3044, 45}}}});
    SEG_PATH paths[kMaxWordPaths] = {};
    int16_t count = SEG_SearchPaths(&word, paths);
    ASSERT_EQ(1, count);
    const RECOG_CONTEXT context = Context(5, row.mode);
    SEG_RankCombinations(&context, paths, &count);
    EXPECT_EQ(row.count, count) << row.mode;
    EXPECT_EQ(std::u16string(1, static_cast<char16_t>(row.first)), Text(paths[0])) << row.mode;
    SEG_FreeHypothesisLists(paths, kMaxWordPaths);
    SEG_FreeCandidateMatrix(&word, 1);
  }
}

TEST(TarvoLineRanking, GapEntriesOrderByGapThenCharacterThenRank) {
  const int16_t a[3] = {5, 1, 2};
  const int16_t b[3] = {5, 0, 3};
  const int16_t c[3] = {4, 9, 9};
  EXPECT_GT(SEG_CompareGapEntries(a, b), 0);
  EXPECT_LT(SEG_CompareGapEntries(c, a), 0);
  EXPECT_EQ(0, SEG_CompareGapEntries(a, a));
}

// ---- Path search ----

// Runs the search over a fabricated word and hands its paths to `check`.
void Search(SEG_HYPOTHESIS word, const std::function<void(int16_t, SEG_PATH*)>& check) {
  SEG_PATH paths[kMaxWordPaths] = {};
  const int16_t n = SEG_SearchPaths(&word, paths);
  check(n, paths);
  SEG_FreeHypothesisLists(paths, kMaxWordPaths);
  SEG_FreeCandidateMatrix(&word, 1);
}

std::u16string Text(const SEG_PATH& path) {
  std::u16string text;
  const SEG_PATH_NODE* node = path.pNodes;
  for (int16_t c = 0; c < path.nChars; ++c, node = node->pNext) {
    text.push_back(static_cast<char16_t>(node->pResult->udCandList[node->nChoice].unCode));
  }
  return text;
}

TEST(TarvoPathSearch, ReadingsOfSmallWords) {
  Search(MakeWord(Row(1), Singles(u"a")), [](int16_t n, SEG_PATH* paths) {
    ASSERT_EQ(1, n);
    EXPECT_EQ(u"a", Text(paths[0]));
    EXPECT_EQ(400, paths[0].nMeanScore);
    // The ring closes on its first node.
    EXPECT_EQ(paths[0].pNodes, paths[0].pNodes->pNext);
  });
  // Single segments read well, the merged run badly.
  Search(MakeWord(Row(2), {{0, 0, {{'a', 40}}}, {1, 1, {{'b', 40}}}, {0, 1, {{'m', 90}}}}),
         [](int16_t n, SEG_PATH* paths) {
           ASSERT_EQ(2, n);
           EXPECT_EQ(u"ab", Text(paths[0]));
           EXPECT_EQ(u"m", Text(paths[1]));
         });
  // Nothing reads from segment 0: the best split is the only reading.
  Search(MakeWord(Row(3), {{1, 1, {{'b', 40}}}, {2, 2, {{'c', 50}}}, {1, 2, {{'d', 200}}}}),
         [](int16_t n, SEG_PATH* paths) {
           ASSERT_EQ(1, n);
           EXPECT_EQ(u"bc", Text(paths[0]));
           EXPECT_EQ(450, paths[0].nMeanScore);
         });
}

TEST(TarvoPathSearch, TheTwentySmallestMeansRemainInOrder) {
  // Six segments, every run readable: 32 groupings.
  const int n = 6;
  std::vector<CellSpec> cells;
  auto score = [](int i, int j) { return static_cast<int16_t>(40 + 7 * i + 3 * j + 11 * (j - i)); };
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j)
      cells.push_back({static_cast<int16_t>(i), static_cast<int16_t>(j), {{'a', score(i, j)}}});
  }
  std::vector<int32_t> means;
  for (int cuts = 0; cuts < (1 << (n - 1)); ++cuts) {
    int32_t sum = 0;
    int32_t chars = 0;
    int start = 0;
    for (int s = 0; s < n; ++s) {
      if (s == n - 1 || (cuts & (1 << s)) != 0) {
        sum += score(start, s);
        ++chars;
        start = s + 1;
      }
    }
    means.push_back(sum * 10 / chars);
  }
  std::sort(means.begin(), means.end());
  means.resize(kMaxWordPaths);
  Search(MakeWord(Row(n), cells), [&](int16_t count, SEG_PATH* paths) {
    ASSERT_EQ(kMaxWordPaths, count);
    std::vector<int32_t> got;
    for (int k = 0; k < count; ++k) got.push_back(paths[k].nMeanScore);
    EXPECT_EQ(means, got);
  });
}

TEST(TarvoPathSearch, ASmallMarkAfterAVoiceableKanaCostsTwenty) {
  const std::vector<INK_BOX> boxes = {Box(0, 0, 40, 40), Box(42, 2, 48, 8)};
  const struct {
    uint16_t mark;
    int16_t penalty;
  } rows[] = {{0x3044, 20}, {'x', 0}};
  for (const auto& row : rows) {
    Search(MakeWord(boxes, {{0, 0, {{0x304B, 40}}}, {1, 1, {{row.mark, 40}}}}),
           [&](int16_t n, SEG_PATH* paths) {
             ASSERT_EQ(1, n);
             EXPECT_EQ(row.penalty, paths[0].nPenalty) << row.mark;
             EXPECT_EQ((80 + row.penalty) * 10 / 2, paths[0].nMeanScore) << row.mark;
           });
  }
}

// ---- Case and size alternatives ----

TEST(TarvoLinePosition, LineClassesAndEstimates) {
  const struct {
    uint16_t code;
    int16_t cls;
  } classes[] = {{'A', 0},    {'x', 1}, {'0', 6},   {0x3042, 0}, {0x3044, 8},
                 {0x4E00, 0}, {'g', 2}, {0x17D, 5}, {0x30FC, 16}};
  for (const auto& row : classes) EXPECT_EQ(row.cls, CHAR_GetLineClass(row.code)) << row.code;
  LINE_ESTIMATE e{};
  EXPECT_FALSE(CHAR_EstimateLineFromBox(0, Box(0, 0, 5, 5), &e));
  ASSERT_TRUE(CHAR_EstimateLineFromBox(',', Box(0, 10, 4, 14), &e));
  EXPECT_EQ(21, e.nHeight);
  EXPECT_EQ(12, e.nBaseY);
  ASSERT_TRUE(CHAR_EstimateLineFromBox('.', Box(0, 10, 4, 14), &e));
  EXPECT_EQ(1, e.nHeight);
  ASSERT_TRUE(CHAR_EstimateLineFromBox('x', Box(10, 40, 30, 59), &e));
  EXPECT_EQ(1, e.nClass);
  EXPECT_EQ(20, e.nCenterX);
  EXPECT_EQ(59, e.nBaseY);
  EXPECT_EQ(40, e.nHeight);
}

// The two agreement checks over a path's estimate table (one row of K slots
// per character; a slot of height 0 is empty).
TEST(TarvoLinePosition, PositionAndHeightChecksOverTheSlots) {
  const LINE_ESTIMATE e{};
  const LINE_ESTIMATE a{1, 10, 50, 20};
  const LINE_ESTIMATE moved{1, 12, 50, 20};
  const LINE_ESTIMATE taller{1, 10, 50, 30};
  const struct {
    const char* name;
    uint8_t K;
    std::vector<LINE_ESTIMATE> table;
    int16_t positions, heights;
  } cases[] = {
      {"all slots alike", 2, {a, a}, 0, 0},
      {"one slot moved", 2, {a, moved}, 1, 0},
      {"one slot taller", 2, {a, taller}, 0, 1},
      {"one non-empty slot", 3, {a, e, e}, 0, 0},
      {"two of three used", 3, {a, moved, e}, 1, 1},
      {"empty slot 0 skipped", 2, {e, a, a, taller}, 0, 1},
      {"K = 1, empty slot 0", 1, {e}, 0, 0},
      {"K = 1, one slot", 1, {a}, 0, 0},
      {"a later character decides", 2, {a, moved, a, e}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SEG_PATH path{};
    path.nChars = static_cast<int16_t>(c.table.size() / c.K);
    EXPECT_EQ(c.positions, LINE_CheckPositions(&path, c.table.data(), c.K));
    EXPECT_EQ(c.heights, LINE_CheckHeights(&path, c.table.data(), c.K));
  }
  EXPECT_EQ(0, LINE_CheckPositions(nullptr, &a, 1));
  EXPECT_EQ(0, LINE_CheckHeights(nullptr, &a, 1));
}

TEST(TarvoLinePosition, AlternativesNeedTheModeAndTheListsSupport) {
  RECOG_RESULT c{};
  CAND_ClearList(&c);
  c.nCand = 1;
  c.udCandList[0] = {{'c'}, {40}, {0}, {}};
  RECOG_CONTEXT lower = Context(5, RECOG_MODE_LOWER);
  lower.nLangMask1 = 0x80000000u;
  EXPECT_EQ(0, CHAR_FirstAlternative(&lower, 'c', &c));
  EXPECT_EQ(0, CHAR_CountAlternativeClasses(&lower, 'c', &c));
  RECOG_CONTEXT both = lower;
  both.nRecogMode |= RECOG_MODE_UPPER;
  EXPECT_EQ('C', CHAR_FirstAlternative(&both, 'c', &c));
  EXPECT_EQ(0, CHAR_NextAlternative(&both, 'c', &c));
  // Rule 0 with line height 100 on baseline 200 (top line 101): refused
  // when the top lies lower than a fifth of the way down.
  EXPECT_EQ(0, CHAR_CheckAlternativeFit(&both, &c, 'c', 'C', 100, 200, Box(0, 105, 50, 200)));
  EXPECT_EQ(2, CHAR_CheckAlternativeFit(&both, &c, 'c', 'C', 100, 200, Box(0, 130, 50, 200)));
  EXPECT_EQ(2, CHAR_CheckAlternativeFit(&lower, &c, 'c', 'C', 100, 200, Box(0, 105, 50, 200)));

  // q for 9 only when the list holds q ahead of every poor candidate.
  auto list = [](std::vector<Cand> cands) {
    RECOG_RESULT r{};
    CAND_ClearList(&r);
    for (const Cand& k : cands) r.udCandList[r.nCand++] = {{k.code}, {k.score}, {0}, {}};
    return r;
  };
  const RECOG_RESULT supported = list({{'9', 40}, {'q', 60}});
  const RECOG_RESULT behind = list({{'9', 40}, {'x', 1200}, {'q', 1300}});
  const RECOG_RESULT mixedPoor = list({{'9', 40}, {'q', 90}});
  EXPECT_EQ('q', CHAR_FirstAlternative(&lower, '9', &supported));
  EXPECT_EQ(0, CHAR_FirstAlternative(&lower, '9', &behind));
  RECOG_CONTEXT mixed = lower;
  mixed.nClassMask = 0x20;
  EXPECT_EQ(0, CHAR_FirstAlternative(&mixed, '9', &mixedPoor));
  EXPECT_EQ('q', CHAR_FirstAlternative(&lower, '9', &mixedPoor));

  // Small kana: あ read at line height 100 on baseline 200; ぁ fits a low
  // box under the height limit only.
  const RECOG_CONTEXT hiragana = Context(5, RECOG_MODE_HIRAGANA);
  const RECOG_RESULT a = list({{0x3042, 40}});
  EXPECT_EQ(
      2, CHAR_CheckAlternativeFit(&hiragana, &a, 0x3042, 0x3041, 100, 200, Box(0, 120, 80, 199)));
  EXPECT_EQ(
      0, CHAR_CheckAlternativeFit(&hiragana, &a, 0x3042, 0x3041, 100, 200, Box(0, 150, 50, 199)));
}

TEST(TarvoLinePosition, ALowerCaseCReachingTheTopLineBecomesCapital) {
  // x, c and x on one baseline; the c reaches as high as a capital.
  const std::vector<INK_BOX> boxes = {Box(0, 40, 20, 60), Box(30, 20, 50, 60), Box(60, 40, 80, 60)};
  SEG_HYPOTHESIS word = MakeWord(boxes, Singles(u"xcx"));
  SEG_PATH paths[kMaxWordPaths] = {};
  ASSERT_EQ(1, SEG_SearchPaths(&word, paths));
  const RECOG_CONTEXT context = Context(5, RECOG_MODE_LETTERS);
  EXPECT_EQ(1, LINE_ApplyPositionAlternatives(&context, &paths[0], word.pSegmentation));
  EXPECT_EQ(u"xCx", Text(paths[0]));
  const RECOG_RESULT* c = paths[0].pNodes->pNext->pResult;
  ASSERT_EQ(2, c->nCand);
  EXPECT_EQ('C', c->udCandList[0].unCode);
  EXPECT_EQ(40, c->udCandList[0].nScore);
  EXPECT_EQ('c', c->udCandList[1].unCode);
  SEG_FreeHypothesisLists(paths, kMaxWordPaths);
  SEG_FreeCandidateMatrix(&word, 1);
}

TEST(TarvoLinePosition, WordsWithoutAlternativesAndOneCharacterFits) {
  SEG_HYPOTHESIS word = MakeWord(Row(2), Singles(u"AB"));
  SEG_PATH paths[kMaxWordPaths] = {};
  ASSERT_EQ(1, SEG_SearchPaths(&word, paths));
  const RECOG_CONTEXT context = Context(5, RECOG_MODE_LETTERS);
  EXPECT_EQ(1, LINE_ApplyPositionAlternatives(&context, &paths[0], word.pSegmentation));
  EXPECT_EQ(u"AB", Text(paths[0]));
  // One character: its fitted baseline is the word box's bottom.
  SEG_PATH one{};
  ASSERT_TRUE(SEG_ResizePathRing(&one, 1));
  one.pNodes->pResult = SEG_CellAt(word.pCells, 0, 0, 2)->pResult;
  LINE_ESTIMATE table[2] = {};
  ASSERT_TRUE(CHAR_EstimateLineFromBox('c', Box(0, 5, 20, 15), &table[0]));
  ASSERT_TRUE(CHAR_EstimateLineFromBox('C', Box(0, 5, 20, 15), &table[1]));
  LINE_FIT fit{};
  EXPECT_NE(0, LINE_FitBaseline(&one, word.pSegmentation, table, 2, &fit));
  EXPECT_EQ(0, fit.nA);
  EXPECT_EQ(1, fit.nB);
  EXPECT_EQ(-20, fit.nC);
  SEG_FreeHypothesisLists(&one, 1);
  SEG_FreeHypothesisLists(paths, kMaxWordPaths);
  SEG_FreeCandidateMatrix(&word, 1);
}

// ---- Word dictionary ----

// A block of the six-letter words "resume" and "résumé" (one byte each),
// sorted by folded then exact form.
struct SixLetters {
  std::vector<uint8_t> data;
  DIC_DICTIONARY dictionary{};
  SixLetters() {
    const uint8_t words[2][6] = {{'r', 'e', 's', 'u', 'm', 'e'}, {'r', 0xE9, 's', 'u', 'm', 0xE9}};
    for (const auto& w : words) data.insert(data.end(), w, w + 6);
    EXPECT_EQ(0, DIC_Init(&dictionary, data.data(), static_cast<uint32_t>(data.size()), 1, 0));
    for (int k = 6; k <= 10; ++k) dictionary.unLengthStart[k] = 12;
  }
};

TEST(TarvoDictionary, LookupsExactAndIgnoringAccents) {
  DIC_DICTIONARY empty{};
  EXPECT_EQ(0, DIC_Init(&empty, nullptr, 0, 2, 0));
  const uint16_t resume[] = {'r', 'e', 's', 'u', 'm', 'e', 0};
  const uint16_t accented[] = {'r', 0xE9, 's', 'u', 'm', 0xE9, 0};
  const uint16_t mixed[] = {'r', 0xE9, 's', 'u', 'm', 'e', 0};
  EXPECT_FALSE(DIC_FindWord(&empty, resume));
  EXPECT_EQ(0, DIC_GetMaxWordLength(&empty));
  EXPECT_EQ(1, DIC_Init(&empty, nullptr, 0, 3, 0));
  EXPECT_EQ(1, DIC_Init(&empty, nullptr, 0x80000000u, 1, 0));
  EXPECT_EQ(1, DIC_Init(nullptr, nullptr, 0, 1, 0));

  SixLetters six;
  EXPECT_EQ(6, DIC_GetMaxWordLength(&six.dictionary));
  EXPECT_TRUE(DIC_FindWord(&six.dictionary, resume));
  EXPECT_TRUE(DIC_FindWord(&six.dictionary, accented));
  EXPECT_FALSE(DIC_FindWord(&six.dictionary, mixed));
  uint16_t out[12] = {};
  EXPECT_TRUE(DIC_FindWordIgnoringAccents(&six.dictionary, mixed, out, 12));
  EXPECT_EQ('r', out[0]);
  EXPECT_EQ(0, out[6]);
  EXPECT_FALSE(DIC_FindWordIgnoringAccents(&six.dictionary, mixed, out, 6));
  const uint16_t eleven[] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 0};
  const uint16_t nothing[] = {0};
  EXPECT_FALSE(DIC_FindWord(&six.dictionary, eleven));
  EXPECT_FALSE(DIC_FindWord(&six.dictionary, nothing));

  const uint8_t wide[] = {0x41, 0x00, 0xE9, 0x00};
  uint16_t decoded[3] = {};
  DIC_ReadWord(decoded, wide, 2, 2);
  EXPECT_EQ(0x41, decoded[0]);
  EXPECT_EQ(0xE9, decoded[1]);
  EXPECT_EQ(0, decoded[2]);
}

TEST(TarvoDictionary, LengthStartsBeyondTheBlockAreNotRead) {
  SixLetters six;
  // The run of six-letter words claims 1200 bytes of a 12-byte block.
  for (int k = 6; k <= 10; ++k) six.dictionary.unLengthStart[k] = 1200;
  const uint16_t word[] = {'z', 'z', 'z', 'z', 'z', 'z', 0};
  uint16_t out[12] = {};
  EXPECT_FALSE(DIC_FindWord(&six.dictionary, word));
  EXPECT_FALSE(DIC_FindWordIgnoringAccents(&six.dictionary, word, out, 12));
  // Starts that run backwards are refused too.
  six.dictionary.unLengthStart[5] = 13;
  EXPECT_FALSE(DIC_FindWord(&six.dictionary, word));
}

TEST(TarvoDictionary, AccentFoldingTable) {
  const struct {
    uint16_t code;
    uint8_t base;
  } rows[] = {{0xC0, 'A'},  {0xC6, 0},   {0xD0, 'D'},  {0xD7, 0},    {0xDF, 0},
              {0xE9, 'e'},  {0xF8, 'o'}, {0x110, 'D'}, {0x131, 'i'}, {0x141, 'L'},
              {0x149, 'n'}, {0x152, 0},  {0x167, 't'}, {0x17E, 'z'}};
  for (const auto& row : rows) EXPECT_EQ(row.base, kLatinBaseLetter[row.code - 0xC0]) << row.code;
}

// ---- Word case ----

TEST(TarvoWordCase, CaseAlikeFirstLetterTakesItsCaseFromWhereItsTopStands) {
  // A word's letters as the word recognizer leaves them: a first letter
  // whose capital is the small letter written larger, then "ace" with their
  // tops at 100 and their bottoms on the base line at 140.
  const struct {
    const char* name;
    uint16_t first;
    int16_t top, bottom;
    uint16_t want;
  } rows[] = {
      // A small p hangs below the base line: tall, but its top stands with
      // the small letters'.
      {"p with its descender", 'P', 102, 180, 'p'},
      {"P reaching above the small letters", 'p', 62, 140, 'P'},
      {"s as tall as the small letters", 'S', 98, 140, 's'},
      {"s a third above them", 's', 84, 140, 'S'},
      {"s a little above them", 'S', 92, 140, 's'},
      {"y with its descender", 'Y', 100, 178, 'y'},
  };
  for (const auto& row : rows) {
    static RECOG_RESULT results[4];
    std::fill(std::begin(results), std::end(results), RECOG_RESULT{});
    const uint16_t codes[] = {row.first, 'a', 'c', 'e'};
    for (int p = 0; p < 4; ++p) {
      results[p].nCand = 1;
      results[p].udCandList[0].unCode = codes[p];
      results[p].udCandList[0].nScore = 100;
      results[p].udCandList[0].udBox = INK_BOX{{100}, {static_cast<int16_t>(50 * p)},
                                               {static_cast<int16_t>(50 * p + 40)}, {140}};
    }
    results[0].udCandList[0].udBox.nTop = row.top;
    results[0].udCandList[0].udBox.nBottom = row.bottom;
    const RECOG_CONTEXT context = Context(5, RECOG_MODE_LETTERS | RECOG_MODE_CODE_UNICODE);
    CHAR_UnifyWordCase(&context, results, 4);
    EXPECT_EQ(row.want, results[0].udCandList[0].unCode) << row.name;
    EXPECT_EQ('a', results[1].udCandList[0].unCode) << row.name;
  }
}

TEST(TarvoWordCase, LetterHeightsChooseAmongEachLettersCandidates) {
  // Words as the word recognizer leaves them: each letter its candidates
  // (best first) and its box; small letters stand from 100 to the base line
  // at 140, ascenders and capitals from 60, descenders reach 170.
  struct Letter {
    const char* candidates;
    int16_t top, bottom;
  };
  const struct {
    const char* name;
    std::vector<Letter> letters;
    const char* want;    // each letter's first candidate afterwards
    const char* second;  // its second one ('.': not checked)
  } rows[] = {
      // The shapes' vote alone (two capitals against one small e) made
      // this a word of capitals.
      {"capitals at the small letters' height in a word of two heights",
       {{"b", 60, 140}, {"Gut", 100, 140}, {"NnMm", 100, 140}, {"e", 100, 140}},
       "bune",
       ".Gm."},
      {"a short letter reaching the ascenders' height",
       {{"o", 100, 140}, {"ad", 60, 140}, {"d", 60, 140}},
       "odd",
       ".a."},
      {"a letter with ascender at the small letters' height", {{"h", 60, 140}, {"le", 100, 140}}, "he", ".l"},
      {"a small i in a word of capitals at one height",
       {{"N", 60, 140}, {"i", 60, 140}, {"G", 60, 140}, {"H", 60, 140}, {"T", 60, 140}},
       "NIGHT",
       "....."},
      {"capitals at one height keep their case",
       {{"O", 60, 140}, {"NnM", 60, 140}, {"E", 60, 140}},
       "ONE",
       ".M."},
      // Letters that show no case of their own take a first capital's
      // where they stand as tall as it, the small letters' where they do not.
      {"case-alike letters as tall as a first capital", {{"N", 60, 140}, {"oO", 60, 140}, {"Ww", 60, 140}}, "NOW", "..."},
      {"case-alike letters lower than a first capital", {{"N", 60, 140}, {"Oo", 100, 140}, {"Ww", 100, 140}}, "Now", "..."},
      {"as many small letters as capitals after a first capital at one height",
       {{"H", 60, 140}, {"i", 60, 140}, {"T", 60, 140}},
       "HIT",
       "..."},
      {"a small letter of another shape than its capital in a word of capitals",
       {{"A", 60, 140}, {"nR", 60, 140}, {"E", 60, 140}},
       "ARE",
       ".n."},
      {"a capital between the two heights of a word of small letters",
       {{"a", 100, 140}, {"Rr", 85, 140}, {"t", 60, 140}},
       "art",
       ".R."},
      // A capital at the small letters' height whose small form the list
      // lacks (a one-stroke r read R) is read as that small form, behind
      // the small letters its list measured nearer.
      {"a capital at the small letters' height without its small form",
       {{"t", 60, 140}, {"RBD", 100, 140}, {"e", 100, 140}},
       "tre",
       ".B."},
      {"a capital at the small letters' height behind nearer small letters",
       {{"t", 60, 140}, {"Rnu", 100, 140}, {"e", 100, 140}},
       "tne",
       ".u."},
      // A first k reaches the ascenders' height in either case: it keeps
      // the case its shape was read in.
      {"a first k",
       {{"kK", 60, 140}, {"n", 100, 140}, {"o", 100, 140}, {"w", 100, 140}},
       "know",
       "K..."},
      {"a first K",
       {{"Kk", 60, 140}, {"n", 100, 140}, {"o", 100, 140}, {"w", 100, 140}},
       "Know",
       "k..."},
      // In a word of small letters at one height, a case-alike capital
      // whose small letter the list holds is that letter again: the next
      // letter comes second ("seven" read with a u); without its small
      // letter the capital stands for it: it becomes that letter and keeps
      // its place.
      {"a case-alike capital beside its small letter",
       {{"s", 100, 140}, {"e", 100, 140}, {"uUVv", 100, 140}, {"e", 100, 140}, {"n", 100, 140}},
       "seuen",
       "..v.."},
      {"a case-alike capital without its small letter",
       {{"s", 100, 140}, {"e", 100, 140}, {"uVU", 100, 140}, {"e", 100, 140}, {"n", 100, 140}},
       "seuen",
       "..v.."},
      // A descender hangs below the base line: its top decides; its
      // case-alike capital after it is the same letter, held once ('-': no
      // second candidate).
      {"a descender among small letters", {{"T", 60, 140}, {"y", 100, 170}, {"Pp", 100, 170}, {"e", 100, 140}},
       "Type",
       "..-."},
  };
  for (const auto& row : rows) {
    static RECOG_RESULT results[8];
    std::fill(std::begin(results), std::end(results), RECOG_RESULT{});
    const int16_t n = static_cast<int16_t>(row.letters.size());
    for (int16_t p = 0; p < n; ++p) {
      const std::string codes = row.letters[static_cast<size_t>(p)].candidates;
      results[p].nCand = static_cast<int16_t>(codes.size());
      for (size_t k = 0; k < codes.size(); ++k) {
        results[p].udCandList[k].unCode = static_cast<uint8_t>(codes[k]);
        results[p].udCandList[k].nScore = static_cast<int16_t>(100 + 50 * k);
        results[p].udCandList[k].udBox =
            INK_BOX{{row.letters[static_cast<size_t>(p)].top}, {static_cast<int16_t>(50 * p)},
                    {static_cast<int16_t>(50 * p + 40)}, {row.letters[static_cast<size_t>(p)].bottom}};
      }
    }
    const RECOG_CONTEXT context = Context(5, RECOG_MODE_LETTERS | RECOG_MODE_CODE_UNICODE);
    CHAR_UnifyWordCase(&context, results, n);
    std::string heads, seconds;
    for (int16_t p = 0; p < n; ++p) {
      heads.push_back(static_cast<char>(results[p].udCandList[0].unCode));
      seconds.push_back(row.second[p] == '.' ? '.'
                        : results[p].nCand < 2
                            ? '-'
                            : static_cast<char>(results[p].udCandList[1].unCode));
      // The distances stay with the ranks.
      for (int16_t k = 1; k < results[p].nCand; ++k) {
        EXPECT_LE(results[p].udCandList[k - 1].nScore, results[p].udCandList[k].nScore) << row.name;
      }
    }
    EXPECT_EQ(row.want, heads) << row.name;
    EXPECT_EQ(row.second, seconds) << row.name;
  }
}

TEST(TarvoWordCase, WordLinesRankEachCellsLetters) {
  // Words as the word recognizer leaves them: each letter its candidates
  // (best first, 50 apart) and its box; small letters stand from 100 to the
  // base line at 140, ascenders and capitals from 60, descenders reach 180.
  // A letter that cannot stand where its cell stands costs more, where the
  // word's other letters show both lines.
  struct Letter {
    const char* candidates;
    int16_t top, bottom;
  };
  const struct {
    const char* name;
    std::vector<Letter> letters;
    const char* want;  // each letter's first candidate afterwards
  } rows[] = {
      {"an e read as l at the small letters' height",
       {{"m", 100, 140}, {"o", 100, 140}, {"r", 100, 140}, {"le", 100, 140}},
       "more"},
      {"an n read as h", {{"o", 100, 140}, {"hn", 100, 140}, {"e", 100, 140}}, "one"},
      {"an l read as e at the ascenders' height",
       {{"s", 100, 140}, {"e", 100, 140}, {"el", 60, 140}, {"f", 60, 150}},
       "self"},
      {"a descender offered for a letter on the base line",
       {{"c", 100, 140}, {"a", 100, 140}, {"n", 100, 140}, {"yng", 100, 140}, {"o", 100, 140}, {"t", 70, 140}},
       "cannot"},
      {"a letter on the base line offered for a descender",
       {{"v", 100, 140}, {"a", 100, 140}, {"np", 100, 180}, {"o", 100, 140}, {"u", 100, 140}, {"r", 100, 140}},
       "vapour"},
      // A capital other than a case-alike one at the small letters' height:
      // a word of capitals whose letters read as small show no small
      // letters' top, and nothing changes.
      {"a word of capitals", {{"B", 100, 140}, {"a", 100, 140}, {"c", 100, 140}, {"kx", 100, 140}}, "Back"},
      // Fewer than two other letters show the small letters' top.
      {"a word of two letters", {{"a", 100, 140}, {"le", 100, 140}}, "al"},
      // A word written uphill, each letter 5 higher than the one before: its
      // lines slope with it, and its last p, read as n, hangs 70 % of a small
      // letter's height below the baseline there (level lines through the
      // middle of the word would see it reach 29 %, too little for a p, and
      // too high for an n: it stayed an n).
      {"a word written uphill",
       {{"e", 100, 140}, {"n", 95, 135}, {"v", 90, 130}, {"e", 85, 125}, {"l", 40, 120}, {"o", 75, 115},
        {"np", 70, 138}},
       "envelop"},
      // A letter whose near readings all stand elsewhere keeps its order.
      {"no reading fits", {{"o", 100, 140}, {"n", 100, 140}, {"lh", 100, 140}, {"e", 100, 140}}, "onle"},
  };
  for (const auto& row : rows) {
    static RECOG_RESULT results[8];
    std::fill(std::begin(results), std::end(results), RECOG_RESULT{});
    const int16_t n = static_cast<int16_t>(row.letters.size());
    for (int16_t p = 0; p < n; ++p) {
      const Letter& letter = row.letters[static_cast<size_t>(p)];
      const std::string codes = letter.candidates;
      results[p].nCand = static_cast<int16_t>(codes.size());
      for (size_t k = 0; k < codes.size(); ++k) {
        results[p].udCandList[k].unCode = static_cast<uint8_t>(codes[k]);
        results[p].udCandList[k].nScore = static_cast<int16_t>(100 + 50 * k);
        results[p].udCandList[k].udBox =
            INK_BOX{{letter.top}, {static_cast<int16_t>(50 * p)}, {static_cast<int16_t>(50 * p + 40)}, {letter.bottom}};
      }
    }
    const RECOG_CONTEXT context = Context(5, RECOG_MODE_LETTERS | RECOG_MODE_CODE_UNICODE);
    CHAR_UnifyWordCase(&context, results, n);
    std::string heads;
    for (int16_t p = 0; p < n; ++p) {
      const Letter& letter = row.letters[static_cast<size_t>(p)];
      heads.push_back(static_cast<char>(results[p].udCandList[0].unCode));
      for (int16_t k = 0; k < results[p].nCand; ++k) {
        // Ranked by distance; every entry keeps the cell's box.
        if (k > 0) {
          EXPECT_LE(results[p].udCandList[k - 1].nScore, results[p].udCandList[k].nScore) << row.name;
        }
        EXPECT_EQ(letter.top, results[p].udCandList[k].udBox.nTop) << row.name;
        EXPECT_EQ(letter.bottom, results[p].udCandList[k].udBox.nBottom) << row.name;
      }
    }
    EXPECT_EQ(row.want, heads) << row.name;
  }
}

// ---- Routing by mode ----

TEST(TarvoLineRouting, ModesReachTheirStringRecognizers) {
  // A line of sixteen real digits, laid out one after another: the word
  // route reads it as more than ten letters even where it joins a few
  // digits into one letter, the mixed-class route keeps to ten positions.
  std::vector<varnel::hwr::testing::UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR, true);
  std::string error;
  for (const char* file : {"data/1a/apb/apb02/app0237.dat", "data/1a/apb/apb05/app0562.dat"}) {
    ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
  }
  ASSERT_GE(samples.size(), 16u);
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  int32_t x = 0;
  for (size_t k = 0; k < 16; ++k) x += tarvo::testing::LaySample(samples[k], x, &trace) + 40;
  static TarvoInk ink;
  ASSERT_EQ(0, TarvoConvertTrace(&trace, &ink));
  tarvo::testing::Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  engine.Configure(0x20, varnel::hwr::InkContext::kType1);
  enum Route { kMixed, kWords, kKorean };
  const struct {
    const char* name;
    uint32_t mode;
    Route route;
  } rows[] = {
      {"upper case with symbols", RECOG_MODE_UPPER | RECOG_MODE_SYMBOL, kMixed},
      {"letters with digits", RECOG_MODE_LETTERS | RECOG_MODE_DIGIT, kMixed},
      {"letters with symbols", RECOG_MODE_LETTERS | RECOG_MODE_SYMBOL, kMixed},
      {"digits", RECOG_MODE_DIGIT, kWords},
      {"both cases", RECOG_MODE_LETTERS, kWords},
      {"Korean", RECOG_MODE_HANGUL, kKorean},
  };
  static RECOG_RESULT results[kSentenceLists];
  for (const auto& row : rows) {
    std::fill(std::begin(results), std::end(results), RECOG_RESULT{});
    RECOG_CONTEXT context = Context(5, row.mode | RECOG_MODE_CODE_UNICODE);
    // A count above 100 is taken as 100.
    const int16_t answer = vrnRecognizeSentence(&context, &ink, results, 250);
    switch (row.route) {
      case kMixed:
        // The mixed-class line uses at most 10 positions, every one with the
        // same number of ranks.
        EXPECT_GE(answer, 1) << row.name;
        EXPECT_LE(answer, 10) << row.name;
        for (int p = 0; p < 10; ++p)
          EXPECT_EQ(results[0].nCand, results[p].nCand) << row.name << " " << p;
        EXPECT_EQ(0, results[10].nCand) << row.name;
        break;
      case kWords:
        EXPECT_GT(answer, 10) << row.name;
        break;
      case kKorean:
        // The line's result lives in the wrapper's Korean state.
        EXPECT_EQ(1, answer) << row.name;
        EXPECT_EQ(0, results[0].nCand) << row.name;
        break;
    }
    EXPECT_EQ(5, context.nCandidate) << row.name;
  }
}

TEST(TarvoLineRouting, ScribbledLinesInMixedModesStayWithinTheirPositions) {
  tarvo::testing::Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", tarvo::testing::LatinModel());
  engine.Configure(0x1 | 0x2 | 0x20, varnel::hwr::InkContext::kType1);
  std::mt19937 random(40);
  static TarvoInk ink;
  static RECOG_RESULT results[kSentenceLists];
  for (int round = 0; round < 30; ++round) {
    // Strokes of random walks, mostly left to right, some overlapping.
    ink = TarvoInk{};
    const int strokes = 1 + static_cast<int>(random() % 20);
    int x = 0;
    for (int s = 0; s < strokes; ++s) {
      x += static_cast<int>(random() % 60) - 10;
      int px = x;
      int py = static_cast<int>(random() % 200);
      const int points = 1 + static_cast<int>(random() % 30);
      for (int k = 0; k < points; ++k) {
        px += static_cast<int>(random() % 21) - 10;
        py += static_cast<int>(random() % 21) - 10;
        ink.points[ink.pointCount++] = {{static_cast<int16_t>(std::max(px, 0))}, {static_cast<int16_t>(std::max(py, 0))}};
      }
      ink.strokeEnd[++ink.strokeCount] = ink.pointCount;
    }
    const uint32_t modes[] = {RECOG_MODE_LETTERS | RECOG_MODE_DIGIT, RECOG_MODE_UPPER | RECOG_MODE_SYMBOL,
                              RECOG_MODE_DIGIT | RECOG_MODE_SYMBOL};
    for (const uint32_t mode : modes) {
      std::fill(std::begin(results), std::end(results), RECOG_RESULT{});
      RECOG_CONTEXT context = Context(static_cast<int16_t>(1 + round % 20), mode | RECOG_MODE_CODE_UNICODE);
      const int16_t answer = vrnRecognizeSentence(&context, &ink, results, kSentenceLists);
      ASSERT_GE(answer, 0) << round;
      ASSERT_LE(answer, 10) << round;
      for (int p = 0; p < answer; ++p) {
        ASSERT_GE(results[p].nCand, 1) << round;
        ASSERT_LE(results[p].nCand, context.nCandidate) << round;
      }
    }
  }
}

}  // namespace tarvo_line_test
