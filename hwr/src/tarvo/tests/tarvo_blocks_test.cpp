// Stroke segmentation, the result converter and the block sentence paths:
// the split search and gap thresholds on worked examples, score mapping and
// lattices of the converter, and words of real UNIPEN digits laid out side by
// side and cut, split and recognised by the list path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hwr/src/hwr/load_time_tables.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/tarvo/common/segmentation.h"
#include "hwr/src/tarvo/tests/tarvo_lay.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"
#include "hwr/src/tarvo/wrapper/converter.h"

namespace tarvo {
namespace {

using varnel::hwr::Candidate;
using varnel::hwr::Point;
using varnel::hwr::TraceBase;

using tarvo::testing::Box;

// A segment list of boxes (first and end strokes one per box).
SEG_NODE* List(const std::vector<INK_BOX>& boxes) {
  SEG_NODE head{};
  SEG_NODE* tail = &head;
  int16_t k = 0;
  for (const INK_BOX& b : boxes) {
    tail = SEG_AddSegment(tail, b, 0, k, static_cast<int16_t>(k + 1));
    ++k;
  }
  return head.pNext;
}

TEST(TarvoSegmentation, BestSplitOfThreeSegments) {
  std::vector<SEG_CELL> matrix(4 * 3);
  const int32_t costs[3][3] = {{50, 500, 700}, {0, 60, 300}, {0, 0, 40}};
  for (int16_t i = 0; i < 3; ++i) {
    for (int16_t j = i; j < 3; ++j) SEG_CellAt(matrix.data(), i, j, 3)->nCost = costs[i][j];
  }
  SEG_FindBestSplit(matrix.data(), 3);
  EXPECT_EQ(SEG_GetBestStart(matrix.data(), 2, 1, 3), 2);
  EXPECT_EQ(SEG_GetBestStart(matrix.data(), 1, 1, 3), 1);
  EXPECT_EQ(SEG_GetBestStart(matrix.data(), 0, 1, 3), 0);
  EXPECT_EQ(SEG_GetBestCount(matrix.data(), 2, 1, 3), 3);
  std::vector<SEG_CELL> one(2 * 1);
  SEG_FindBestSplit(one.data(), 1);
  EXPECT_EQ(SEG_CellAt(one.data(), 0, 0, 1)->nLink, 1);
  EXPECT_EQ(SEG_GetBestStart(one.data(), 0, 1, 1), 0);
}

TEST(TarvoSegmentation, GapThresholdsWidthsAndWordGroups) {
  // Gaps 5, 6, 40 and 42 between five segments.
  SEG_NODE* list = List({Box(0, 0, 10, 10), Box(15, 0, 25, 10), Box(31, 0, 41, 10), Box(81, 0, 91, 10),
                         Box(133, 0, 143, 10)});
  const struct {
    int16_t reference;
    int16_t want;
  } rows[] = {{45, 39}, {60, 40}, {90, 60}, {150, 32767}};
  for (const auto& row : rows) EXPECT_EQ(SEG_GetGapThreshold(list, row.reference), row.want) << row.reference;
  EXPECT_EQ(SEG_GetGapThreshold(nullptr, 45), 0);
  EXPECT_EQ(SEG_GetMeanSegmentWidth(list, 20), 20);
  EXPECT_EQ(SEG_GetMeanSegmentWidth(list, 5), 10);
  // No segments at all: the minimum, as when none is wide enough.
  EXPECT_EQ(SEG_GetMeanSegmentWidth(nullptr, 20), 20);
  int16_t count = 0;
  const SEG_NODE* next = SEG_FindSegmentAt(nullptr, list, &count, 0, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(next, list->pNext);
  next = SEG_FindSegmentAt(nullptr, list, &count, 39, 0);
  EXPECT_EQ(count, 3);
  next = SEG_FindSegmentAt(nullptr, next, &count, 39, 0);
  EXPECT_EQ(count, 1);
  next = SEG_FindSegmentAt(nullptr, next, &count, 32767, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(next, nullptr);
  SEG_FreeNodeList(list);
  // A union more than three times as wide as tall is refused.
  INK_BOX b = Box(0, 0, 20, 20);
  EXPECT_FALSE(SEG_MergeBox(nullptr, &b, Box(40, 5, 70, 15), 0, 0));
  EXPECT_EQ(b.right, 20);
  EXPECT_TRUE(SEG_MergeBox(nullptr, &b, Box(15, 5, 30, 25), 0, 0));
  EXPECT_EQ(b.right, 30);
  EXPECT_EQ(b.bottom, 25);
}

// Word gaps of a line against its own letter spacing: segments 20 wide (the
// last one `last` wide) and 100 high (the letters' height) with the given
// gaps between them.
TEST(TarvoSegmentation, WordGapOfLineFollowsItsLetterSpacing) {
  const struct {
    const char* name;
    std::vector<int16_t> gaps;
    int16_t want;
    int16_t last = 20;
  } rows[] = {
      // Letters evenly apart, even at most of a letter's height: one word.
      {"even letter gaps", {30, 32, 35, 31}, 150},
      {"letters 0.9 of a height apart", {90, 88, 92, 95, 91}, 227},
      // Two word gaps well beyond the letter gaps, though below a letter's
      // height: cut there.
      {"three words", {10, 10, 10, 50, 10, 10, 60, 10, 10}, 40},
      // One wide gap alone is no sign of words; above 3/2 of the height it is.
      {"one gap wider than the rest", {10, 10, 10, 90, 10}, 150},
      {"two segments", {300}, 150},
      {"overlapping segments", {-5, 0, -20}, 150},
      // Word gaps that would leave one segment alone take the letters' height.
      {"a letter standing alone", {10, 10, 60, 10, 10, 60}, 100},
      // A segment wider than high may be a word written in one stroke.
      {"a word of one segment", {10, 10, 60, 10, 10, 60}, 40, 150},
  };
  RECOG_CONTEXT latin{};
  for (const auto& row : rows) {
    std::vector<INK_BOX> boxes;
    int16_t left = 0;
    boxes.push_back(Box(left, 0, static_cast<int16_t>(left + 20), 100));
    for (size_t k = 0; k < row.gaps.size(); ++k) {
      left = static_cast<int16_t>(left + 20 + row.gaps[k]);
      const int16_t width = k + 1 == row.gaps.size() ? row.last : 20;
      boxes.push_back(Box(left, 0, static_cast<int16_t>(left + width), 100));
    }
    SEG_NODE* list = List(boxes);
    EXPECT_EQ(SEG_WordGapOfLine(&latin, list, 7, 100, 100), row.want) << row.name;
    SEG_FreeNodeList(list);
  }
  // A Korean line keeps the threshold it was given.
  RECOG_CONTEXT korean{};
  korean.nRecogMode = RECOG_MODE_KOREAN;
  SEG_NODE* list = List({Box(0, 0, 20, 100), Box(30, 0, 50, 100), Box(150, 0, 170, 100)});
  EXPECT_EQ(SEG_WordGapOfLine(&korean, list, 7, 100, 100), 7);
  EXPECT_EQ(SEG_WordGapOfLine(&latin, nullptr, 7, 100, 100), 150);
  // Flat ink: a height of 0 is taken as half the reference size.
  EXPECT_EQ(SEG_WordGapOfLine(&latin, nullptr, 7, 100, 0), 75);
  SEG_FreeNodeList(list);
}

TEST(TarvoConverter, ScoresAlternatesAndTraces) {
  const varnel::hwr::Converter converter;
  EXPECT_DOUBLE_EQ(converter.Normalize(0), 5000.0);
  EXPECT_DOUBLE_EQ(converter.Normalize(60), 2500.0);
  EXPECT_DOUBLE_EQ(converter.Normalize(120), 0.0);
  EXPECT_DOUBLE_EQ(converter.Normalize(-5), 5000.0);
  EXPECT_DOUBLE_EQ(converter.Normalize(121), Candidate::kInf);

  INK_DATA ink{};
  testing::FillInk(&ink, {{{1, 1}, {2, 2}, {3, 3}}, {{4, 4}, {5, 5}, {6, 6}}});
  TraceBase<Point> trace;
  converter.ConvertInk(ink, &trace);
  ASSERT_EQ(trace.Size(), 8u);
  EXPECT_TRUE(TraceBase<Point>::IsAttrib(trace[3]));
  EXPECT_EQ(trace[3].y, 1);
  EXPECT_EQ(trace[4].x, 4);
  // An empty middle stroke adds nothing.
  testing::FillInk(&ink, {{{1, 1}, {2, 2}}, {}, {{4, 4}}});
  converter.ConvertInk(ink, &trace);
  EXPECT_EQ(trace.Size(), 5u);
  ink.nStrokes = 0;
  converter.ConvertInk(ink, &trace);
  EXPECT_EQ(trace.Size(), 0u);
}

TEST(TarvoConverter, LatticeCellsBoxesAndStrokeEntries) {
  int16_t boundary[4] = {10, 12, 15, 16};
  INK_BOX boxes[3] = {Box(5, 5, 5, 5), Box(10, 0, 20, 30), Box(25, 2, 40, 28)};
  SEGMENTATION seg{3, boundary, boxes};
  std::vector<SEG_CELL> cells(4 * 3);
  RECOG_RESULT v{};
  v.nCand = 2;
  v.udCandList[0].unCode = 'v';
  v.udCandList[0].nScore = 30;
  v.udCandList[1].unCode = 'h';
  v.udCandList[1].nScore = 121;
  RECOG_RESULT hangul{};
  hangul.nCand = 1;
  hangul.udCandList[0].unCode = 0xAC00;
  hangul.udCandList[0].nScore = 0;
  SEG_CellAt(cells.data(), 0, 0, 3)->pResult = &v;
  SEG_CellAt(cells.data(), 0, 1, 3)->pResult = &hangul;
  SEG_CellAt(cells.data(), 1, 1, 3)->pResult = &hangul;
  SEG_CellAt(cells.data(), 1, 2, 3)->pResult = &hangul;
  const SEG_HYPOTHESIS word{3, &seg, cells.data()};
  varnel::TriangularMatrix<varnel::hwr::RecoBlock> lattice;
  const varnel::hwr::Converter converter;
  converter.ConvertToLattice(word, 10, &lattice);
  ASSERT_EQ(lattice.Dimension(), 3u);
  ASSERT_EQ(lattice.cells.size(), 6u);
  const auto& first = lattice.At(0, 0);
  ASSERT_EQ(first.candidates.size(), 3u);
  EXPECT_EQ(first.candidates[0].text, L"v");
  EXPECT_DOUBLE_EQ(first.candidates[0].score, 3750.0);
  EXPECT_EQ(first.candidates[1].text, L"V");
  EXPECT_DOUBLE_EQ(first.candidates[1].score, 3740.0);
  EXPECT_EQ(first.candidates[2].text, L"u");
  EXPECT_EQ(first.strokes, std::vector<unsigned int>{2});
  EXPECT_EQ(lattice.At(0, 1).strokes, std::vector<unsigned int>{5});
  EXPECT_EQ(lattice.At(1, 1).strokes, std::vector<unsigned int>{5});
  ASSERT_EQ(lattice.At(1, 1).candidates.size(), 1u);
  // The single-point box of segment 0 is replaced by segment 1's box.
  EXPECT_EQ(lattice.At(0, 1).box.left, 10);
  EXPECT_EQ(lattice.At(0, 1).box.bottom, 30);
  // Cell (1, 2) is the fifth cell; (0, 2) has no reading and stays empty.
  EXPECT_EQ(&lattice.At(1, 2), &lattice.cells[4]);
  EXPECT_TRUE(lattice.At(0, 2).candidates.empty());
  EXPECT_TRUE(lattice.At(0, 2).strokes.empty());
  EXPECT_EQ(lattice.At(1, 2).box.right, 40);
}

// ---- Block sentence paths ---------------------------------------------------------------

struct Blocks : ::testing::Test {
  testing::Engine engine;
  TarvoContext context{};
  void SetUp() override {
    engine.AddModel("Tarvo/latin_1.mod", testing::LatinModel());
    engine.Configure(0x20);
    context = gTarvoState.activeContext;
  }
};

TEST_F(Blocks, OneStrokeDotAndRefusals) {
  INK_DATA ink{};
  testing::FillInk(&ink, {{{100, 100}, {100, 150}, {100, 200}, {100, 250}}});
  std::vector<RECOG_RESULT> lists(10);
  int16_t count = -1;
  EXPECT_EQ(TarvoRecognizeBlocks(&context, &ink, lists.data(), 10, &count), 0);
  EXPECT_EQ(count, 1);
  // A single dot: no width and no height.
  testing::FillInk(&ink, {{{100, 100}}});
  TarvoContext local = gTarvoState.activeContext;
  EXPECT_EQ(TarvoRecognizeBlocks(&local, &ink, lists.data(), 10, &count), 0);
  EXPECT_LE(count, 1);
  // Broken stroke boundaries and empty inks are refused.
  ink.nStrokeEnd[1] = 5;
  EXPECT_EQ(TarvoRecognizeBlocks(&local, &ink, lists.data(), 10, &count), 3);
  ink = INK_DATA{};
  EXPECT_EQ(TarvoRecognizeBlocks(&local, &ink, lists.data(), 10, &count), 3);
  EXPECT_EQ(TarvoRecognizeBlocks(&local, nullptr, lists.data(), 10, &count), 3);
}

TEST_F(Blocks, WordsAfterTheTwentiethAreReported) {
  // 25 vertical strokes far apart: 25 words of one block.
  INK_DATA ink{};
  for (int w = 0; w < 25; ++w) {
    for (int k = 0; k < 4; ++k) {
      ink.udPoint[ink.nPoints].x = static_cast<int16_t>(100 + 400 * w);
      ink.udPoint[ink.nPoints].y = static_cast<int16_t>(100 + 50 * k);
      ++ink.nPoints;
    }
    ++ink.nStrokes;
    ink.nStrokeEnd[ink.nStrokes] = ink.nPoints;
  }
  std::vector<RECOG_RESULT> lists(100);
  int16_t count = 0;
  int16_t dropped = 0;
  EXPECT_EQ(TarvoRecognizeBlocks(&context, &ink, lists.data(), 100, &count, &dropped), 0);
  EXPECT_EQ(dropped, 5);
  // 20 words and 19 separators at most.
  EXPECT_LE(count, 39);
  EXPECT_GE(count, 20);
}

TEST_F(Blocks, KoreanLatticePathWithoutKoreanBitsLeavesNoLattice) {
  INK_DATA ink{};
  testing::FillInk(&ink, {{{100, 100}, {100, 200}}, {{400, 100}, {400, 200}}});
  gTarvoBlockLattices.resize(2);
  EXPECT_EQ(TarvoBuildKoreanLattices(&context, &ink), 0);
  EXPECT_TRUE(gTarvoBlockLattices.empty());
  EXPECT_EQ(gTarvoState.latticesReady, 0);
  // With a Korean bit the Korean block grouping makes one block of each
  // far-apart stroke, and each becomes a word's lattice.
  TarvoContext korean = context;
  korean.modeFlags |= RECOG_MODE_HANGUL;
  EXPECT_EQ(TarvoBuildKoreanLattices(&korean, &ink), 0);
  EXPECT_EQ(gTarvoBlockLattices.size(), 2u);
  EXPECT_EQ(gTarvoState.latticesReady, 1);
}

// Real digits of an unseen contributor, scaled to a common height and laid
// out left to right: characters 30 units apart inside a word, words 400
// units apart.
struct Laid {
  TraceBase<Point> trace;
  std::vector<std::string> words;
};

Laid Lay(const std::vector<varnel::hwr::testing::UnipenSample>& samples, size_t from, size_t perWord,
         size_t words) {
  Laid laid;
  int32_t x = 0;
  for (size_t w = 0; w < words; ++w) {
    std::string word;
    for (size_t c = 0; c < perWord; ++c) {
      const auto& sample = samples[from + w * perWord + c];
      const int32_t width = tarvo::testing::LaySample(sample, x, &laid.trace);
      if (laid.trace.Size() != 0) laid.trace.PushBackAttrib(1);
      x += width + 30;
      word += sample.label;
    }
    laid.words.push_back(word);
    x += 400;
  }
  return laid;
}

TEST_F(Blocks, WordsOfRealDigitsAreCutSplitAndRecognised) {
  std::vector<varnel::hwr::testing::UnipenSample> samples;
  varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR);
  std::string error;
  ASSERT_TRUE(reader.Read("data/1a/apb/apb02/app0237.dat", &samples, &error)) << error;
  ASSERT_TRUE(reader.Read("data/1a/apb/apb05/app0562.dat", &samples, &error)) << error;
  ASSERT_TRUE(reader.Read("data/1a/apb/apb08/app0802.dat", &samples, &error)) << error;
  ASSERT_TRUE(reader.Read("data/1a/apb/apb14/app1425.dat", &samples, &error)) << error;
  samples.erase(std::remove_if(samples.begin(), samples.end(), [](const auto& s) { return s.label.size() != 1; }),
                samples.end());
  ASSERT_GE(samples.size(), 24u);
  int positions = 0;
  int right = 0;
  int wordsRight = 0;
  int lines = 0;
  for (size_t from = 0; from + 6 <= samples.size() && lines < 4; from += 6, ++lines) {
    const Laid laid = Lay(samples, from, 3, 2);
    INK_DATA ink{};
    ASSERT_EQ(TarvoConvertTrace(&laid.trace, &ink), 0);
    TarvoContext local = gTarvoState.activeContext;
    std::vector<RECOG_RESULT> lists(20);
    int16_t count = 0;
    ASSERT_EQ(TarvoRecognizeBlocks(&local, &ink, lists.data(), 20, &count), 0);
    std::string read;
    for (int16_t i = 0; i < count; ++i) {
      read += lists[i].nCand > 0 ? static_cast<char>(lists[i].udCandList[0].unCode) : '?';
    }
    const std::string want = laid.words[0] + " " + laid.words[1];
    std::printf("block path: want \"%s\", read \"%s\"\n", want.c_str(), read.c_str());
    // The two words are told apart by the gap.
    const size_t space = read.find(' ');
    if (space != std::string::npos && read.find(' ', space + 1) == std::string::npos) ++wordsRight;
    if (read.size() == want.size()) {
      for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] == ' ') continue;
        ++positions;
        right += read[i] == want[i] ? 1 : 0;
      }
    }
  }
  std::printf("block path: %d of 4 lines cut into two words; %d of %d characters right\n", wordsRight, right,
              positions);
  EXPECT_EQ(wordsRight, 4);
  EXPECT_GE(positions, 12);
  EXPECT_GE(right * 4, positions * 3);
}

}  // namespace
}  // namespace tarvo
