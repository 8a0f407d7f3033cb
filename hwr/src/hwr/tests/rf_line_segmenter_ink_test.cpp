// The random-forest line segmenter on whole inks, with a tiny forest written
// by the test: a group joins the line of its neighbour when it does not lie
// more than two reference heights to the left of it. Synthetic cursive
// pages, real UNIPEN words laid out into pages, far-away ink, the model
// entry and the segmenter created by name.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/hwr/feature_extractor/charwidth.h"
#include "hwr/src/hwr/line_segmenter/rf_line_segmenter.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/tests/cursive_ink.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/line_ink.h"
#include "hwr/src/hwr/tests/line_pages.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr {
namespace {

using testing::AddCursiveLine;
using testing::AddCursiveLines;
using testing::CursivePage;
using testing::Line;
using testing::Moved;
using testing::CountStrokes;
using testing::CursiveLine;
using testing::ExpectPartition;
using testing::LineStrokes;
using testing::Span;

// Labels from the two horizontal gap features (positions 0 and 1, 100 * gap
// / h): bit 1 when the group does not start more than 2h left of the end of
// the group before it, bit 2 likewise towards the group after it.
RandomForest::Tree GapTree() {
  // left and right are positions in the vector returned below, so the order of its entries is part
  // of the tree.
  auto inner = [](int feature, float threshold, int left, int right) {
    RandomForest::Node n;
    n.feature = feature;
    n.threshold = threshold;
    n.left = left;
    n.right = right;
    return n;
  };
  // Only the label is set; the other members keep the defaults of Node.
  auto leaf = [](int label) {
    RandomForest::Node n;
    n.label = label;
    return n;
  };
  // Entry 0 tests the gap to the group before, entries 1 and 2 the gap to the group after.
  // Features 50 and -900 lead from entry 0 right to 2 and from there left to 5, which is label 1:
  // only the first bit is set. The threshold -200 is 100 * -2h / h, so it means two heights at any
  // size of writing.
  return {inner(0, -200.0f, 1, 2), inner(1, -200.0f, 3, 4), inner(1, -200.0f, 5, 6),
          leaf(0), leaf(2), leaf(1), leaf(3)};
}

boost::shared_ptr<DataBlock> Block(const std::string& bytes) {
  auto block = boost::make_shared<MemoryDataBlock>();
  auto element = block->Element();
  element->resize(bytes.size());
  // memcpy must not be given a null pointer even for 0 bytes, and storage of size 0 may have no
  // address to give.
  if (!bytes.empty()) std::memcpy(element->get(), bytes.data(), bytes.size());
  return block;
}

// The forest is written out with Save and wrapped under the entry name the segmenter reads, so
// tests that use it go through the real loading code. The checks are EXPECT because the ASSERT
// macros only work in functions that return void.
ResourceData GapModel() {
  RandomForest forest;
  // Four classes for the labels 0 to 3, and 12 inputs of which the trees read two. The three trees
  // are equal, so they agree on each vector and the vote cannot be split.
  EXPECT_TRUE(forest.Assign(4, 12, {GapTree(), GapTree(), GapTree()}));
  std::ostringstream out;
  EXPECT_TRUE(forest.Save(out));
  ResourceData data = boost::make_shared<DataBlockMap>();
  (*data)["MultiRecognizer/linesegmentation_rf.bin"] = Block(out.str());
  return data;
}

TEST(RfLineSegmenterModel, InitializeLoadsTheEntry) {
  RfLineSegmenter segmenter;
  EXPECT_EQ(kSuccess, segmenter.Initialize(SettingPtr(), GapModel()));
  EXPECT_EQ(4, segmenter.forest().class_count());
  EXPECT_EQ(3u, segmenter.forest().trees().size());

  struct Case {
    const char* aim;
    ResourceData data;
  };
  // A well-formed forest under another name: the refusal has to come from the missing entry, not
  // from bad bytes.
  ResourceData other = boost::make_shared<DataBlockMap>();
  (*other)["MultiRecognizer/word_seg_rf.bin"] = (*GapModel())["MultiRecognizer/linesegmentation_rf.bin"];
  ResourceData garbage = boost::make_shared<DataBlockMap>();
  (*garbage)["MultiRecognizer/linesegmentation_rf.bin"] = Block("random_fores");
  ResourceData empty_block = boost::make_shared<DataBlockMap>();
  (*empty_block)["MultiRecognizer/linesegmentation_rf.bin"] = Block("");
  for (const Case& c : std::vector<Case>{{"no resource data", ResourceData()},
                                         {"empty resource data", boost::make_shared<DataBlockMap>()},
                                         {"only another model", other},
                                         {"truncated model", garbage},
                                         {"empty entry", empty_block}}) {
    SCOPED_TRACE(c.aim);
    // A new segmenter for each case, so a forest loaded earlier cannot hide a failure.
    RfLineSegmenter fresh;
    EXPECT_EQ(kFailure, fresh.Initialize(SettingPtr(), c.data));
    // The data is kept even when loading fails. Pointers are compared here, so the first case
    // expects null back.
    EXPECT_EQ(c.data, fresh.resource_data());
  }
}

TEST(RfLineSegmenterInk, SyntheticPagesSplitIntoTheirLines) {
  struct PageCase {
    const char* aim;
    std::vector<CursiveLine> lines;
  };
  const std::vector<PageCase> cases = {
      {"two lines", {Line(0, 60, 4), Line(0, 150, 4)}},
      {"three lines", {Line(0, 60, 4), Line(10, 150, 3), Line(0, 240, 4)}},
      {"five lines", {Line(0, 60, 4), Line(0, 150, 4), Line(0, 240, 4), Line(0, 330, 4),
                      Line(0, 420, 2)}},
      {"lines running downhill", {Line(0, 60, 4, 6), Line(0, 160, 4, 6), Line(0, 260, 4, 6)}},
      {"lines running uphill", {Line(0, 160, 4, -6), Line(0, 260, 4, -6), Line(0, 360, 4, -6)}},
  };
  RfLineSegmenter segmenter;
  ASSERT_EQ(kSuccess, segmenter.Initialize(SettingPtr(), GapModel()));
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> ink;
    // The builder reports which strokes it put into each line. Comparing vectors of sets fixes the
    // order of the lines, but not the order of the strokes within a line.
    const std::vector<std::set<unsigned int>> expected = AddCursiveLines(c.lines, &ink);
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(ink, &lines));
    ExpectPartition(ink, lines);
    EXPECT_EQ(expected, LineStrokes(lines));
  }
}

TEST(RfLineSegmenterInk, OneLineFallbacksAndFailures) {
  RfLineSegmenter segmenter;
  ASSERT_EQ(kSuccess, segmenter.Initialize(SettingPtr(), GapModel()));
  std::vector<TraceLine> lines(2);
  EXPECT_EQ(kFailure, segmenter.Run(TraceBase<Point>(), &lines));
  EXPECT_EQ(2u, lines.size());  // untouched

  // One word of cursive: a single stroke group.
  TraceBase<Point> one_group;
  CursiveLine word = Line(0, 60, 1);
  word.letters = 12;
  AddCursiveLine(word, &one_group);
  // A second, short stroke close to the word. The ink now has two strokes that still form one
  // group, and the attribute entry after the points ends the stroke.
  one_group.PushBack(testing::P(30, 70));
  one_group.PushBack(testing::P(40, 75));
  one_group.PushBackAttrib(1);
  struct Case {
    const char* aim;
    TraceBase<Point> ink;
    size_t strokes;
  };
  // In the second case the strokes lie 100 apart in y and still share a line: with too few samples
  // of the character width the ink is not split.
  const std::vector<Case> cases = {
      {"one stroke", testing::MakeTrace({{{0, 0}, {20, 30}, {40, 0}}}), 1},
      {"few character-width samples",
       testing::MakeTrace({{{0, 0}, {20, 30}}, {{0, 100}, {20, 130}}}), 2},
      {"one stroke group", one_group, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    ASSERT_EQ(kSuccess, segmenter.Run(c.ink, &lines));
    // A successful run replaces the output. The two entries from the start of the test must be
    // gone after the first case, and later cases begin with one line left over.
    ASSERT_EQ(1u, lines.size());
    std::vector<unsigned int> all(c.strokes);
    for (unsigned int i = 0; i < c.strokes; ++i) all[i] = i;
    // Compared as a vector, so the strokes must come in input order, not merely be complete.
    EXPECT_EQ(all, lines[0].stroke_indices);
    EXPECT_EQ(testing::Points(c.ink), testing::Points(lines[0].trace));
  }
}

TEST(RfLineSegmenterInk, WithoutAModelNothingIsSplit) {
  RfLineSegmenter segmenter;
  EXPECT_EQ(kFailure, segmenter.Initialize(SettingPtr(), boost::make_shared<DataBlockMap>()));
  std::vector<TraceLine> lines(1);
  EXPECT_EQ(kFailure, segmenter.Run(CursivePage(3, 4, nullptr), &lines));
  // Here the failure empties the output, unlike the refusal of empty ink, which leaves it as it
  // was.
  EXPECT_TRUE(lines.empty());
}

TEST(RfLineSegmenterInk, FarAwayAndHugeCoordinates) {
  RfLineSegmenter segmenter;
  ASSERT_EQ(kSuccess, segmenter.Initialize(SettingPtr(), GapModel()));
  std::vector<std::set<unsigned int>> expected;
  const TraceBase<Point> page = CursivePage(3, 4, &expected);
  std::vector<TraceLine> lines;
  // The last offset leaves 648 units above INT32_MIN in x and 1647 below INT32_MAX in y, so the
  // moved page has little room. The expected lines stay those of the unmoved page because the move
  // keeps the distances between points.
  for (const auto& [dx, dy] : std::vector<std::pair<int64_t, int64_t>>{
           {0, 0}, {2000000000, 2000000000}, {-2000000000, -2000000000}, {-2147483000, 2147482000}}) {
    SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
    ASSERT_EQ(kSuccess, segmenter.Run(Moved(page, dx, dy), &lines));
    EXPECT_EQ(expected, LineStrokes(lines));
  }
  // Strokes at both ends of the coordinate range: whatever the lines, every
  // stroke is in exactly one of them and nothing is sized by the input.
  TraceBase<Point> spread = page;
  // The two points end up 4294967294 apart on each axis, more than a signed 32-bit difference can
  // hold.
  spread[0] = testing::P(INT32_MIN, INT32_MIN);
  spread[1] = testing::P(INT32_MAX - 1, INT32_MAX - 1);
  const Result r = segmenter.Run(spread, &lines);
  // Either result is accepted. lines still holds the last moved page, so finding it empty after a
  // failure shows that it was cleared.
  if (r == kSuccess) {
    std::vector<int> seen(CountStrokes(spread), 0);
    for (const TraceLine& line : lines) {
      for (unsigned int s : line.stroke_indices) {
        // Has to end the test here, because the next line would index past the end of seen.
        ASSERT_LT(s, seen.size());
        ++seen[s];
      }
    }
    for (int n : seen) EXPECT_EQ(1, n);
  } else {
    EXPECT_TRUE(lines.empty());
  }
}

TEST(RfLineSegmenterInk, EmptyStrokesKeepTheInputNumbering) {
  RfLineSegmenter segmenter;
  ASSERT_EQ(kSuccess, segmenter.Initialize(SettingPtr(), GapModel()));
  std::vector<std::set<unsigned int>> expected;
  const TraceBase<Point> page = CursivePage(2, 4, &expected);
  // An empty stroke (two stroke ends in a row) after the first stroke, and
  // a bare attribute entry inside the second.
  TraceBase<Point> ink;
  size_t ends = 0;
  for (const Point& p : page) {
    ink.PushBack(p);
    // The extra entry directly follows the first stroke end, which makes an empty stroke with the
    // number 1.
    if (Trace::IsAttrib(p) && ++ends == 1) ink.PushBack(testing::Attrib(1));
  }
  std::vector<std::set<unsigned int>> shifted;
  for (const auto& line : expected) {
    std::set<unsigned int> s;
    // Stroke 0 stays and the later ones move up by one, so lines {0, 1} and {2, 3} would become
    // {0, 2} and {3, 4}. Number 1 is expected in no line.
    for (unsigned int i : line) s.insert(i == 0 ? 0 : i + 1);
    shifted.push_back(s);
  }
  std::vector<TraceLine> lines;
  ASSERT_EQ(kSuccess, segmenter.Run(ink, &lines));
  EXPECT_EQ(shifted, LineStrokes(lines));
}

TEST(RfLineSegmenterInk, CreatedByNameAndRunRepeatedly) {
  HwrModuleFactory factory;
  std::unique_ptr<ModuleBase> module(factory.CreateModule("LineSegmenter", "RfLineSegmenter"));
  ASSERT_NE(nullptr, module);
  // A second pointer to the object that module owns, so it must not be deleted or used after
  // module is gone.
  auto* segmenter = dynamic_cast<RfLineSegmenter*>(module.get());
  ASSERT_NE(nullptr, segmenter);
  ASSERT_EQ(kSuccess, segmenter->Initialize(SettingPtr(), GapModel()));
  std::vector<std::set<unsigned int>> expected;
  const TraceBase<Point> page = CursivePage(4, 3, &expected);
  // The second run must give the same lines, so no state of the first may leak into it. The two
  // entries put into lines each time must disappear as well.
  for (int run = 0; run < 2; ++run) {
    std::vector<TraceLine> lines(2);
    ASSERT_EQ(kSuccess, segmenter->Run(page, &lines));
    EXPECT_EQ(expected, LineStrokes(lines));
  }
}

const std::string kUnipenRoot = std::string(INKORA_TEST_DATA_DIR) + "/unipen";

// Real handwriting: the WORD samples of the UNIPEN word files laid out into
// pages; with the gap forest every stroke must come back in its own line.
TEST(RfLineSegmenterUnipen, WordPages) {
  RfLineSegmenter segmenter;
  ASSERT_EQ(kSuccess, segmenter.Initialize(SettingPtr(), GapModel()));
  testing::UnipenReader reader(kUnipenRoot);
  int split = 0;
  size_t files = 0;
  for (const std::string& file : testing::UnipenWordFiles(kUnipenRoot)) {
    std::vector<testing::UnipenSample> samples;
    std::string error;
    ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
    std::vector<TraceBase<Point>> words;
    // The samples are not read again after this loop, so the traces are moved out and not copied.
    for (testing::UnipenSample& s : samples) {
      if (s.level == "WORD") words.push_back(std::move(s.trace));
    }
    ++files;
    // 24 words make 8 lines at 3 words per line, or 5 lines at 5 per line with the last one short.
    if (words.size() > 24) words.resize(24);
    for (size_t per_line : {3u, 5u}) {
      SCOPED_TRACE(file + ", " + std::to_string(per_line) + " words per line");
      std::vector<std::set<unsigned int>> expected;
      const TraceBase<Point> page = testing::WordPage(words, per_line, 80, &expected);
      std::vector<TraceLine> lines;
      ASSERT_EQ(kSuccess, segmenter.Run(page, &lines));
      ExpectPartition(page, lines);
      CharWidth::DataType width;
      CharWidth::Compute(page, &width);
      // The run and the partition are checked for every page laid out, the lines only where there
      // are at least two and the character width has enough confidence. Otherwise a single line is
      // a valid answer, as in the fallback test.
      if (width.confidence < 2 || expected.size() < 2) continue;
      EXPECT_EQ(expected, LineStrokes(lines));
      ++split;
    }
  }
  // Without these two floors the test would pass when no files are found or when every page is
  // skipped above. A file adds at most 2 to split, one for each line length.
  EXPECT_GE(files, 30u);
  EXPECT_GE(split, 15);
}

}  // namespace
}  // namespace varnel::hwr
