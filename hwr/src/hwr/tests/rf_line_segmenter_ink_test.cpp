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
using testing::CountStrokes;
using testing::CursiveLine;
using testing::ExpectPartition;
using testing::LineStrokes;
using testing::Span;

// Labels from the two horizontal gap features (positions 0 and 1, 100 * gap
// / h): bit 1 when the group does not start more than 2h left of the end of
// the group before it, bit 2 likewise towards the group after it.
RandomForest::Tree GapTree() {
  auto inner = [](int feature, float threshold, int left, int right) {
    RandomForest::Node n;
    n.feature = feature;
    n.threshold = threshold;
    n.left = left;
    n.right = right;
    return n;
  };
  auto leaf = [](int label) {
    RandomForest::Node n;
    n.label = label;
    return n;
  };
  return {inner(0, -200.0f, 1, 2), inner(1, -200.0f, 3, 4), inner(1, -200.0f, 5, 6),
          leaf(0), leaf(2), leaf(1), leaf(3)};
}

boost::shared_ptr<DataBlock> Block(const std::string& bytes) {
  auto block = boost::make_shared<MemoryDataBlock>();
  auto element = block->Element();
  element->resize(bytes.size());
  if (!bytes.empty()) std::memcpy(element->get(), bytes.data(), bytes.size());
  return block;
}

ResourceData GapModel() {
  RandomForest forest;
  EXPECT_TRUE(forest.Assign(4, 12, {GapTree(), GapTree(), GapTree()}));
  std::ostringstream out;
  EXPECT_TRUE(forest.Save(out));
  ResourceData data = boost::make_shared<DataBlockMap>();
  (*data)["MultiRecognizer/linesegmentation_rf.bin"] = Block(out.str());
  return data;
}

CursiveLine Line(int x, int baseline, int words, int slope = 0) {
  CursiveLine l;
  l.x = x;
  l.baseline = baseline;
  l.words = words;
  l.slope = slope;
  return l;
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
    RfLineSegmenter fresh;
    EXPECT_EQ(kFailure, fresh.Initialize(SettingPtr(), c.data));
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
    std::vector<std::set<unsigned int>> expected;
    for (const CursiveLine& layout : c.lines) {
      const unsigned int first = static_cast<unsigned int>(CountStrokes(ink));
      const int n = AddCursiveLine(layout, &ink);
      expected.push_back(Span(first, first + static_cast<unsigned int>(n) - 1));
    }
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(ink, &lines));
    ExpectPartition(ink, lines);
    EXPECT_EQ(expected, LineStrokes(lines));
  }
}

}  // namespace
}  // namespace varnel::hwr
