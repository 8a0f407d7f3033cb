// Pages written very small (words 2.5 to 5 units high) through the function
// interface with the trained cursive package: what comes back for a page
// some of whose lines cannot be read, and what the recognition modes do
// with a page.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/tests/cursive_engine_fixture.h"
#include "hwr/src/wrapper/tests/inkora_unipen_helpers.h"
#include "hwr/src/wrapper/tests/small_pages.h"

namespace small_pages {
namespace {

using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::testing::SmallPage;

// What a result says of an ink of `strokes` strokes.
struct Reading {
  int code = -1;
  size_t lines = 0;
  size_t empty_lines = 0;  // lines of one block without candidates
  std::vector<int> times;  // per stroke, the blocks that name it
  std::string faults;      // what breaks the interface's promise
};

Reading Read(INKORAInk* ink, INKORAResult* result, const TraceBase<Point>& page) {
  const size_t strokes = varnel::hwr::testing::SmallPageStrokes(page);
  varnel::hwr::testing::FeedTrace(ink, page);
  Reading r;
  r.code = INKORAecognize(ink, result);
  r.lines = INKORAGetLineSize(result);
  r.times.assign(strokes, 0);
  for (unsigned int l = 0; l < r.lines; ++l) {
    void* line = INKORAGetLine(result, l);
    const unsigned int blocks = INKORAGetBlockSize(line);
    for (unsigned int b = 0; b < blocks; ++b) {
      void* block = INKORAGetBlock(line, b);
      const unsigned int count = INKORAGetStrokeSize(block);
      std::vector<int> indices(count);
      indices.reserve(1);  // a buffer also for no index
      if (INKORAGetStrokeIndices(block, indices.data(), static_cast<int>(count)) != 0) {
        r.faults += " stroke indices unreadable;";
      }
      if (INKORAGetCandidateSize(block) == 0) {
        if (blocks != 1) r.faults += " a block without candidates beside others;";
        if (count == 0) r.faults += " an empty line that names no stroke;";
        ++r.empty_lines;
      }
      for (int s : indices) {
        if (s < 0 || static_cast<size_t>(s) >= strokes) {
          r.faults += " stroke " + std::to_string(s) + " not in the ink;";
        } else {
          ++r.times[static_cast<size_t>(s)];
        }
      }
    }
  }
  return r;
}

class SmallPages : public varnel::hwr::testing::CursiveEngineTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenEngine());
    ASSERT_EQ(0, INKORASetCandidateSize(setting_, 3));
    words_ = varnel::hwr::testing::SmallPageWords(std::string(INKORA_TEST_DATA_DIR) + "/unipen");
    ASSERT_GE(words_.size(), 100u);
  }

  std::vector<TraceBase<Point>> words_;
};

// Free text in a new setting's own mode (pages cut into lines). A line that
// cannot be read comes back as one block without candidates naming that
// line's strokes, the page's other lines read as usual: on success every
// stroke is in exactly one block. With no line read the call answers 1 and
// the empty lines still name every stroke once. Before, such a page answered
// 0 with the unread line's strokes in no block. Under the emulator the pages
// of every other seed.
TEST_F(SmallPages, EveryStrokeInOneBlockAndUnreadLinesNameTheirStrokes) {
  AddEnglishAndApply({INKORA_TYPE_0x2, INKORA_TYPE_0x4, INKORA_TYPE_0x40});
  size_t pages = 0, with_empty_line = 0, failed = 0;
  for (uint32_t seed = 1; seed <= 6; seed += varnel::hwr::testing::SmallWorkload() ? 2 : 1) {
    SCOPED_TRACE("page " + std::to_string(seed));
    const SmallPage page = varnel::hwr::testing::MakeSmallPage(words_, seed);
    const Reading r = Read(ink_, result_, page.ink);
    ++pages;
    EXPECT_EQ("", r.faults);
    ASSERT_TRUE(r.code == 0 || r.code == 1) << r.code;
    if (r.code == 0) {
      EXPECT_EQ(std::vector<int>(r.times.size(), 1), r.times);
      EXPECT_LT(r.empty_lines, r.lines);
      with_empty_line += r.empty_lines > 0 ? 1 : 0;
    } else {
      ++failed;
      // Nothing, or only empty lines that between them name every stroke.
      if (r.lines > 0) {
        EXPECT_EQ(r.lines, r.empty_lines);
        EXPECT_EQ(std::vector<int>(r.times.size(), 1), r.times);
      }
    }
  }
  std::printf("%zu small pages: %zu read with an empty line, %zu not read\n", pages,
              with_empty_line, failed);
}

// The modes' layouts on a small page of three rows: mode 1 reads the whole
// page as one line (also when that line cannot be read: then one empty line
// naming every stroke, and 1); mode 3 cuts it into lines as a new setting
// does.
TEST_F(SmallPages, ModeOneReadsAPageAsOneLine) {
  const SmallPage page = varnel::hwr::testing::MakeSmallPage(words_, 101);
  ASSERT_EQ(3u, page.rows.size());
  ASSERT_EQ(0, INKORASetRecognitionMode(setting_, 1));
  AddEnglishAndApply({INKORA_TYPE_0x2, INKORA_TYPE_0x4});
  Reading r = Read(ink_, result_, page.ink);
  EXPECT_EQ("", r.faults);
  ASSERT_TRUE(r.code == 0 || r.code == 1) << r.code;
  if (r.code == 0 || r.lines > 0) {
    EXPECT_EQ(1u, r.lines);
    EXPECT_EQ(std::vector<int>(r.times.size(), 1), r.times);
  }
  ASSERT_EQ(0, INKORASetRecognitionMode(setting_, 3));
  ASSERT_EQ(0, INKORASetAttribute(setting_));
  r = Read(ink_, result_, page.ink);
  EXPECT_EQ("", r.faults);
  EXPECT_EQ(3u, r.lines);
}

}  // namespace
}  // namespace small_pages
