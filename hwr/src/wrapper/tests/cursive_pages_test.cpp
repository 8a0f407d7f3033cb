// Pages of several written lines through the function interface with the
// trained cursive package (free text, ink type 2): the line segmenter cuts
// them into their lines, and every line of the result names exactly the
// strokes of one written line, top line first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/line_pages.h"
#include "hwr/src/hwr/tests/page_file.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/tests/cursive_engine_fixture.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"

namespace cursive_pages {
namespace {

using varnel::hwr::Point;
using varnel::hwr::Rect;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::UnipenSample;

const std::string kData = INKORA_TEST_DATA_DIR;

class CursivePages : public varnel::hwr::testing::CursiveEngineTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenEngine());
    ASSERT_EQ(0, INKORASetCandidateSize(setting_, 5));
    AddEnglishAndApply({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40});
  }

  // The strokes of each line of the reading; empty when recognition fails.
  std::vector<std::set<int>> Lines(const TraceBase<Point>& page) {
    varnel::hwr::testing::FeedTrace(ink_, page);
    if (INKORAecognize(ink_, result_) != 0) return {};
    return varnel::hwr::testing::ResultLineStrokes(result_);
  }

  // The words of two strokes or more of the repository's UNIPEN sample, in
  // file order.
  void SampleWords(std::vector<TraceBase<Point>>* words) {
    const std::string root = kData + "/unipen";
    varnel::hwr::testing::UnipenReader reader(root);
    for (const std::string& file : varnel::hwr::testing::UnipenWordFiles(root)) {
      std::vector<UnipenSample> all;
      std::string error;
      ASSERT_TRUE(reader.Read(file, &all, &error)) << error;
      for (auto& s : all) {
        if (s.level == "WORD" && varnel::hwr::testing::CountStrokes(s.trace) >= 2) {
          words->push_back(std::move(s.trace));
        }
      }
    }
  }
};

std::vector<std::set<int>> AsInts(const std::vector<std::set<unsigned int>>& in) {
  std::vector<std::set<int>> out;
  for (const auto& line : in) out.emplace_back(line.begin(), line.end());
  return out;
}

// Free-text lines of the UNIPEN contributors that give one written line per
// text segment (aga, art, ced), consecutive lines of a file stacked into
// pages of 2 to 5 lines, touching (the bottom of one line's box on the top
// of the next) or overlapping by a tenth of a line's height, as lines come
// on a ruled page; lines keep their own slant and length. Before, the
// segmenter's seams were refused on such pages and most came back as one
// line.
TEST_F(CursivePages, StackedUnipenTextLinesComeBackLineByLine) {
  const std::string root = std::string(INKORA_SHARED_DATA_DIR) + "/unipen";
  if (!std::filesystem::exists(root + "/data/8/aga")) GTEST_SKIP() << "no " << root;
  std::vector<std::vector<UnipenSample>> files;
  varnel::hwr::testing::UnipenReader reader(root);
  for (const char* writer : {"aga", "art", "ced"}) {
    for (const std::string& file :
         varnel::hwr::testing::UnipenDataFiles(root, std::string("data/8/") + writer)) {
      std::vector<UnipenSample> all, text;
      std::string error;
      ASSERT_TRUE(reader.Read(file, &all, &error)) << error;
      for (auto& s : all) {
        if (s.level == "TEXT" && varnel::hwr::testing::CountStrokes(s.trace) > 0) {
          text.push_back(std::move(s));
        }
      }
      files.push_back(std::move(text));
    }
  }
  ASSERT_EQ(16u, files.size());
  // Pages spread over the files: of size 2 + k % 4 from file 5k % 16, at
  // a line chosen from k; 8 pages in all (kept few: each page is read whole
  // under the sanitizers; the tool hwr/tools/line_pages measures all 627).
  // Under the emulator every third page: pages of 2, 5 and 4 lines, touching
  // and overlapping.
  size_t pages = 0, right = 0;
  for (size_t k = 0; k < 8; k += varnel::hwr::testing::SmallWorkload() ? 3 : 1) {
    const std::vector<UnipenSample>& lines = files[(5 * k) % files.size()];
    const size_t size = 2 + k % 4;
    ASSERT_GE(lines.size(), size + 7);
    const size_t first = (7 * k) % (lines.size() - size);
    std::vector<const TraceBase<Point>*> page_lines;
    std::string labels;
    for (size_t i = 0; i < size; ++i) {
      page_lines.push_back(&lines[first + i].trace);
      labels += " | " + lines[first + i].label;
    }
    std::vector<std::set<int>> expected;
    const int gap = k % 2 == 0 ? 0 : -10;
    const TraceBase<Point> page = varnel::hwr::testing::StackLines(page_lines, gap, &expected);
    const std::vector<std::set<int>> got = Lines(page);
    ++pages;
    if (got == expected) {
      ++right;
    } else {
      std::printf("page %zu (%zu lines, gap %d%%) gives %zu lines:%s\n", k, size, gap, got.size(),
                  labels.c_str());
    }
  }
  std::printf("%zu of %zu pages line by line\n", right, pages);
  // 7 of 8: 90 to 95 % over all 627 such pages of these writers
  EXPECT_GE(8 * right, 7 * pages);
}

// Stacked lines whose boxes overlap by 15 % of a line's height, descenders
// reaching into the next line's ascenders (the fixture's README names the
// segments): seams pass round the ends of the lines and through their
// gaps. Before, a J's top bar and the bottom bar of a B came back as lines
// of their own or in the line above, and "long as" at the end of a line
// in the line above it.
TEST_F(CursivePages, OverlappingLinesKeepTheirStrokes) {
  std::vector<varnel::hwr::testing::FilePage> pages;
  ASSERT_TRUE(varnel::hwr::testing::ReadPageFile(kData + "/pages/overlapping.txt", &pages));
  ASSERT_EQ(3u, pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_EQ(pages[i].expected, Lines(pages[i].trace));
  }
}

// Three words written one under another as one text segment (apc's "Claws
// Coat Concern", 8 strokes): too few strokes for the segmenter to read a
// page structure, yet three lines, each with its own strokes, top first.
// Before, the whole ink came back as one line of one word ("The"). A word
// of as few strokes written on one row stays one line.
TEST_F(CursivePages, WordsWrittenOneUnderAnotherComeBackAsLines) {
  const std::string root = kData + "/unipen";
  varnel::hwr::testing::UnipenReader reader(root);
  std::vector<UnipenSample> samples;
  std::string error;
  ASSERT_TRUE(reader.Read("data/8/apc/apc25/app2517.dat", &samples, &error)) << error;
  const UnipenSample* rows = nullptr;
  for (const UnipenSample& s : samples) {
    if (s.level == "TEXT" && s.label == "Claws Coat Concern") rows = &s;
  }
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(8u, varnel::hwr::testing::CountStrokes(rows->trace));
  const std::vector<std::set<int>> expected = {{0, 1, 2}, {3, 4}, {5, 6, 7}};
  EXPECT_EQ(expected, Lines(rows->trace));
  ASSERT_EQ(3u, INKORAGetLineSize(result_));
  for (unsigned int l = 0; l < 3; ++l) {
    SCOPED_TRACE("line " + std::to_string(l));
    EXPECT_GE(INKORAGetBlockSize(INKORAGetLine(result_, l)), 1u);
  }

  std::vector<TraceBase<Point>> words;
  ASSERT_NO_FATAL_FAILURE(SampleWords(&words));
  for (size_t w = 0; w < words.size() && w < 40; w += 8) {
    SCOPED_TRACE("word " + std::to_string(w));
    const size_t strokes = varnel::hwr::testing::CountStrokes(words[w]);
    std::set<int> all;
    for (size_t s = 0; s < strokes; ++s) all.insert(static_cast<int>(s));
    EXPECT_EQ(std::vector<std::set<int>>({all}), Lines(words[w]));
  }
}

// The words of the repository's UNIPEN sample (apc and imp) laid out as
// synthetic pages: every line's strokes come back as one line of the result.
TEST_F(CursivePages, SyntheticPagesOfWords) {
  std::vector<TraceBase<Point>> words;
  ASSERT_NO_FATAL_FAILURE(SampleWords(&words));
  ASSERT_GE(words.size(), 60u);
  {
    SCOPED_TRACE("ten lines of five words at a pitch of 1.6 line heights");
    std::vector<TraceBase<Point>> fifty(words.begin(), words.begin() + 50);
    std::vector<std::set<unsigned int>> expected;
    const TraceBase<Point> page = varnel::hwr::testing::WordPage(fifty, 5, 60, &expected);
    EXPECT_EQ(AsInts(expected), Lines(page));
  }
  {
    SCOPED_TRACE("two lines of five words, 3,000 units of blank between them");
    std::vector<TraceBase<Point>> ten(words.begin() + 50, words.begin() + 60);
    std::vector<std::set<unsigned int>> expected;
    TraceBase<Point> page = varnel::hwr::testing::WordPage(ten, 5, 0, &expected);
    const Rect box = TraceBase<Point>::GetBound(page.GetRange());
    const unsigned int first_of_second = *expected[1].begin();
    unsigned int stroke = 0;
    bool open = false;
    for (Point& p : page) {
      if (TraceBase<Point>::IsAttrib(p)) {
        stroke += open ? 1 : 0;
        open = false;
        continue;
      }
      open = true;
      if (stroke >= first_of_second) p.y += 3000 - (box.bottom - box.top) / 2;
    }
    EXPECT_EQ(AsInts(expected), Lines(page));
  }
}

// Free text read as one line (recognition mode 1: no line segmentation): a
// page of two rows of three words, so that the word groups of the reading
// reach over both rows and their ink turns back to the left. Before, the
// common segmentation of the sub-recognizers' lattices cut such groups by x
// and the chosen reading named only some of their strokes: the call failed
// ("the reading does not hold every stroke once"). Every stroke must come
// back in exactly one block.
TEST_F(CursivePages, PageReadAsOneLineNamesEveryStrokeOnce) {
  ASSERT_EQ(0, INKORASetRecognitionMode(setting_, 1));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  std::vector<TraceBase<Point>> words;
  ASSERT_NO_FATAL_FAILURE(SampleWords(&words));
  // The first of six consecutive words (in file order) of pages that failed.
  for (size_t first : {size_t{82}, size_t{96}}) {
    SCOPED_TRACE("words from " + std::to_string(first));
    ASSERT_LE(first + 6, words.size());
    std::vector<TraceBase<Point>> six(words.begin() + static_cast<std::ptrdiff_t>(first),
                                      words.begin() + static_cast<std::ptrdiff_t>(first + 6));
    std::vector<std::set<unsigned int>> rows;
    const TraceBase<Point> page = varnel::hwr::testing::WordPage(six, 3, 60, &rows);
    const size_t strokes = varnel::hwr::testing::CountStrokes(page);
    varnel::hwr::testing::FeedTrace(ink_, page);
    ASSERT_EQ(0, INKORAecognize(ink_, result_));
    std::vector<int> times(strokes, 0);
    for (const auto& block : varnel::hwr::testing::ResultBlocks(result_)) {
      for (int s : block.strokes) {
        ASSERT_GE(s, 0);
        ASSERT_LT(static_cast<size_t>(s), strokes);
        ++times[static_cast<size_t>(s)];
      }
    }
    EXPECT_EQ(std::vector<int>(strokes, 1), times);
  }
}

}  // namespace
}  // namespace cursive_pages
