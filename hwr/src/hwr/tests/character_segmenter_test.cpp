// The character-segmentation steps, created by name: part making (plain and
// Thai), part sorting, and the cut matrices (plain, digit, Thai), over lines
// whose boxes, main/sub flags and space width are given.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/hwr/character_segmenter/segmenters.h"
#include "hwr/src/hwr/feature_extractor/line_features.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/stroke_features.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/tests/feature_test_util.h"

namespace varnel::hwr {
namespace {

using character_segmenter::Block;
using character_segmenter::Cell;
using testing::Xy;

std::unique_ptr<CharacterSegmenter> Segmenter(const std::string& name, InkContext::InkType ink_type) {
  static const HwrModuleFactory factory;
  std::unique_ptr<ModuleBase> module(factory.CreateModule("CharacterSegmenter", name));
  std::unique_ptr<CharacterSegmenter> segmenter(dynamic_cast<CharacterSegmenter*>(module.get()));
  if (segmenter) module.release();
  auto setting = boost::make_shared<InternalSettingBase>();
  setting->ink_type = ink_type;
  if (segmenter) segmenter->Initialize(setting, ResourceData());
  return segmenter;
}

// A line of strokes given by their boxes: each stroke runs from the box's
// top-left to its bottom-right corner. `flags` are the MainSub words (all
// main when empty), `space` the space width.
struct Line {
  Line(const std::vector<Rect>& boxes, std::vector<int> flags = {}, int space = 10) {
    for (const Rect& b : boxes) {
      trace.PushBack(testing::P(b.left, b.top));
      trace.PushBack(testing::P(b.right, b.bottom));
      trace.PushBackAttrib(1);
    }
    testing::ExpectRun(&trace, {"SegmentBound", "OverLapValue"}, &data);
    MainSub::DataType words;
    for (size_t k = 0; k < boxes.size(); ++k) words.PushBack(k < flags.size() ? flags[k] : MainSub::kMain);
    data.SetModuleData("MainSub", words);
    data.SetModuleData("SpaceWidthThreadhold", SpaceWidthThreadhold::DataType{space});
  }

  // Runs the named steps in order; the last result.
  Result Run(const std::vector<std::string>& names, InkContext::InkType ink_type = InkContext::kType1) {
    Result r = kSuccess;
    for (const std::string& name : names) {
      auto step = Segmenter(name, ink_type);
      if (!step) {
        ADD_FAILURE() << "not created: " << name;
        return kFailure;
      }
      r = step->Run(&trace, &data, &matrices);
      if (r != kSuccess) return r;
    }
    return r;
  }

  // The segment indices of every block of the "MakePart" record.
  std::vector<std::vector<int>> Blocks() const {
    std::vector<std::vector<int>> out;
    const auto* record = data.FindModuleData<MakePart::DataType>("MakePart");
    if (record == nullptr) return out;
    for (const Block& block : *record) {
      out.emplace_back();
      int position = 1;
      for (const auto& part : block.parts) {
        EXPECT_EQ(position++, part.position);
        EXPECT_EQ(1u, part.segment.Size());
        out.back().push_back(part.segment_indices.at(0));
      }
    }
    return out;
  }

  TraceBase<Point> trace;
  DataMap data;
  CellMatrices matrices;
};

// Stored cells of a matrix as (i, j) pairs, in storage order.
std::vector<std::pair<int, int>> Stored(const CellMatrix& m) {
  std::vector<std::pair<int, int>> out;
  for (unsigned long i = 0; i < m.n; ++i) {
    for (unsigned long j = i; j < m.n; ++j) {
      if (!m.At(i, j).segment.Empty()) out.emplace_back(static_cast<int>(i), static_cast<int>(j));
    }
  }
  return out;
}

Rect Bar(int x, int width = 4, int top = 0, int bottom = 40) { return Rect{x, top, x + width, bottom}; }

// ------------------------------------------------------------------ MakePart

TEST(MakePartTest, BlocksByGapAndMainStrokes) {
  const int kMain = MainSub::kMain;
  const int kSub = MainSub::kSub;
  struct Case {
    const char* what;
    std::vector<Rect> boxes;
    std::vector<int> flags;
    std::vector<std::vector<int>> blocks;
  };
  const Case cases[] = {
      {"overlapping strokes", {Bar(0, 20), Bar(10, 20)}, {kMain, kMain}, {{0, 1}}},
      {"gap exactly the threshold is far", {Bar(0), Bar(14)}, {kMain, kMain}, {{0}, {1}}},
      {"gap one below is near", {Bar(0), Bar(13)}, {kMain, kMain}, {{0, 1}}},
      {"far subordinate, then a stroke near A", {Bar(0, 20), Bar(100), Bar(5)}, {kMain, kSub, kMain}, {{0, 1, 2}}},
      // C is then judged against B's block, and is far from it too.
      {"far main starts a block", {Bar(0, 20), Bar(100), Bar(5)}, {kMain, kMain, kMain}, {{0}, {1}, {2}}},
      {"far main, then one near it", {Bar(0, 20), Bar(100), Bar(102)}, {kMain, kMain, kMain}, {{0}, {1, 2}}},
      {"last far subordinate joins", {Bar(0), Bar(100)}, {kMain, kSub}, {{0, 1}}},
      {"last far main is alone", {Bar(0), Bar(100)}, {kMain, kMain}, {{0}, {1}}},
  };
  for (const Case& c : cases) {
    Line line(c.boxes, c.flags);
    ASSERT_EQ(kSuccess, line.Run({"MakePart"})) << c.what;
    EXPECT_EQ(c.blocks, line.Blocks()) << c.what;
    EXPECT_TRUE(line.matrices.Empty());
  }
}

TEST(MakePartTest, InkTypeZeroAndEmptyLines) {
  Line three({Bar(0), Bar(500), Bar(1000)});
  ASSERT_EQ(kSuccess, three.Run({"MakePart"}, InkContext::kType0));
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 1, 2}}), three.Blocks());
  Line none({});
  ASSERT_EQ(kSuccess, none.Run({"MakePart"}, InkContext::kType0));
  EXPECT_EQ((std::vector<std::vector<int>>{{}}), none.Blocks());
  ASSERT_EQ(kSuccess, none.Run({"MakePart"}, InkContext::kType1));
  EXPECT_TRUE(none.Blocks().empty());
  // The records the blocks are cut by must be there.
  Line bare({Bar(0), Bar(100)});
  bare.data.erase("SpaceWidthThreadhold");
  EXPECT_EQ(kInvalidArgument, bare.Run({"MakePart"}));
  ASSERT_NE(nullptr, bare.data.FindModuleData<MakePart::DataType>("MakePart"));
  EXPECT_TRUE(bare.data.FindModuleData<MakePart::DataType>("MakePart")->Empty());
}

TEST(ThaiMakePartTest, SideGapsAndBounds) {
  struct Case {
    const char* what;
    std::vector<Rect> boxes;
    std::vector<std::vector<int>> blocks;
  };
  const Case cases[] = {
      {"two strokes far apart", {Bar(0), Bar(500)}, {{0, 1}}},
      {"B far and C further", {Bar(0), Bar(100), Bar(200)}, {{0}, {1}, {2}}},
      {"B far and C back near A", {Bar(0), Bar(100), Bar(10)}, {{0, 1, 2}}},
      {"last stroke far right", {Bar(0), Bar(5), Bar(100)}, {{0, 1}, {2}}},
      {"last stroke exactly the threshold away", {Bar(0), Bar(5), Bar(19)}, {{0, 1, 2}}},
      {"left stroke then one near the left edge", {Bar(100), Bar(0), Bar(95)}, {{0, 1, 2}}},
  };
  for (const Case& c : cases) {
    Line line(c.boxes, {}, 10);
    ASSERT_EQ(kSuccess, line.Run({"ThaiMakePart"})) << c.what;
    EXPECT_EQ(c.blocks, line.Blocks()) << c.what;
    // Each block's bound is the union of its boxes.
    const auto* record = line.data.FindModuleData<MakePart::DataType>("MakePart");
    for (const Block& block : *record) {
      Rect u = c.boxes[static_cast<size_t>(block.parts[0].segment_indices[0])];
      for (const auto& part : block.parts) {
        const Rect& b = c.boxes[static_cast<size_t>(part.segment_indices[0])];
        u = Rect{std::min(u.left, b.left), std::min(u.top, b.top), std::max(u.right, b.right),
                 std::max(u.bottom, b.bottom)};
      }
      EXPECT_EQ(u, block.bound) << c.what;
    }
  }
}

// ------------------------------------------------------------------ SortPart

TEST(SortPartTest, CopiesTheBlocks) {
  Line line({Bar(0), Bar(100), Bar(102)});
  ASSERT_EQ(kSuccess, line.Run({"MakePart", "SortPart", "SortPart"}));
  const auto* sorted = line.data.FindModuleData<SortPart::DataType>("SortPart");
  ASSERT_NE(nullptr, sorted);
  ASSERT_EQ(2u, sorted->Size());
  // The copy is its own: erasing the source leaves it intact.
  line.data.erase("MakePart");
  EXPECT_EQ(2u, (*sorted)[1].parts.Size());
  EXPECT_EQ(2, (*sorted)[1].parts[1].segment_indices[0]);
  // Without a "MakePart" record there is nothing to sort.
  DataMap empty;
  TraceBase<Point> trace;
  CellMatrices matrices;
  EXPECT_EQ(kInvalidArgument, Segmenter("SortPart", InkContext::kType1)->Run(&trace, &empty, &matrices));
}

TEST(TriangularMatrixTest, StorageOrder) {
  CellMatrix m(3);
  EXPECT_EQ(6u, m.cells.size());
  const std::pair<int, int> order[] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(static_cast<unsigned long>(k), CellMatrix::Index(3, order[k].first, order[k].second));
  EXPECT_EQ(4u, CellMatrix::Index(3, 2, 1));
  EXPECT_THROW(m.At(3, 0), std::out_of_range);
  EXPECT_TRUE(CellMatrix(0).cells.empty());
}

// ---------------------------------------------------------------- MakeMatrix

TEST(MakeMatrixTest, CellsOfRunsOfParts) {
  // Seven tall parts close together, no overlap: runs of up to five parts.
  std::vector<Rect> seven;
  for (int k = 0; k < 7; ++k) seven.push_back(Bar(k * 6, 4, 0, 100));
  Line line(seven);
  ASSERT_EQ(kSuccess, line.Run({"MakePart", "SortPart", "MakeMatrix"}));
  ASSERT_EQ(1u, line.matrices.Size());
  const CellMatrix& m = line.matrices[0];
  EXPECT_EQ(7u, m.n);
  std::vector<std::pair<int, int>> expected;
  for (int i = 0; i < 7; ++i) {
    for (int j = i; j < 7 && j - i <= 4; ++j) expected.emplace_back(i, j);
  }
  EXPECT_EQ(expected, Stored(m));
  const Cell& cell = m.At(1, 3);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), cell.segment_indices);
  EXPECT_EQ((std::vector<int>{2, 3, 4}), cell.positions);
  EXPECT_EQ((Rect{6, 0, 22, 100}), cell.bound);
  EXPECT_EQ(0.0f, cell.overlap);
  EXPECT_EQ((Rect{0, 0, 40, 100}), m.bound);
  // A second line replaces the matrices of the first.
  Line empty({});
  empty.matrices = line.matrices;
  ASSERT_EQ(kSuccess, empty.Run({"MakePart", "SortPart", "MakeMatrix"}));
  EXPECT_TRUE(empty.matrices.Empty());
}

TEST(MakeMatrixTest, WideRunsAndOutsideOverlap) {
  // Wide flat parts: the run of three is more than twice as wide as tall and
  // ends its row.
  Line wide({Bar(0, 8, 0, 10), Bar(10, 8, 0, 10), Bar(20, 8, 0, 10), Bar(30, 8, 0, 10)});
  ASSERT_EQ(kSuccess, wide.Run({"MakePart", "SortPart", "MakeMatrix"}));
  const std::vector<std::pair<int, int>> rows = Stored(wide.matrices[0]);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}}), rows);

  // Part 1 overlaps part 2 by 51 percent of the narrower width: the runs
  // that split them are left out; the runs holding both stay.
  Line overlap({Bar(0, 10, 0, 100), Bar(20, 100, 0, 100), Bar(69, 100, 0, 100), Bar(180, 10, 0, 100)}, {},
               100);
  ASSERT_EQ(kSuccess, overlap.Run({"MakePart", "SortPart", "MakeMatrix"}));
  const std::vector<std::pair<int, int>> cells = Stored(overlap.matrices[0]);
  for (const auto& ij : {std::pair{1, 1}, std::pair{2, 2}, std::pair{0, 1}, std::pair{2, 3}}) {
    EXPECT_EQ(cells.end(), std::find(cells.begin(), cells.end(), ij)) << ij.first << "," << ij.second;
  }
  for (const auto& ij : {std::pair{1, 2}, std::pair{0, 2}, std::pair{0, 0}, std::pair{3, 3}}) {
    EXPECT_NE(cells.end(), std::find(cells.begin(), cells.end(), ij)) << ij.first << "," << ij.second;
  }
  // Exactly 50 percent still passes.
  Line fifty({Bar(20, 100, 0, 100), Bar(70, 100, 0, 100)});
  ASSERT_EQ(kSuccess, fifty.Run({"MakePart", "SortPart", "MakeMatrix"}));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}}), Stored(fifty.matrices[0]));
  EXPECT_EQ(50.0f, fifty.matrices[0].At(0, 0).overlap);
}

// Ink type 0: the whole block is the one candidate when it has at most as
// many parts as a cell may hold (5, Thai 3); a longer block stores no cell.
// Before, the whole block was stored however many parts it had.
TEST(MakeMatrixTest, InkTypeZeroKeepsTheWholeBlockUpToTheCellSize) {
  const struct {
    const char* name;
    int most;
  } makers[] = {{"MakeMatrix", 5}, {"ThaiMakeMatrix", 3}};
  for (int parts : {1, 3, 4, 5, 6, 9}) {
    std::vector<Rect> boxes;
    for (int k = 0; k < parts; ++k) boxes.push_back(Bar(k * 6, 4, 0, 100));
    for (const auto& maker : makers) {
      Line line(boxes);
      ASSERT_EQ(kSuccess, line.Run({"MakePart", "SortPart", maker.name}, InkContext::kType0))
          << maker.name;
      ASSERT_EQ(1u, line.matrices.Size());
      ASSERT_EQ(static_cast<unsigned long>(parts), line.matrices[0].Dimension());
      if (parts > maker.most) {
        EXPECT_TRUE(Stored(line.matrices[0]).empty()) << maker.name << " " << parts;
        continue;
      }
      EXPECT_EQ((std::vector<std::pair<int, int>>{{0, parts - 1}}), Stored(line.matrices[0]))
          << maker.name << " " << parts;
      EXPECT_EQ(static_cast<size_t>(parts), line.matrices[0].At(0, parts - 1).segment_indices.size());
    }
  }
}

TEST(MakeMatrixTest, MissingRecordsFail) {
  Line line({Bar(0), Bar(6)});
  line.data.erase("OverLapValue");
  EXPECT_EQ(kInvalidArgument, line.Run({"MakePart", "SortPart", "MakeMatrix"}));
  Line unsorted({Bar(0)});
  EXPECT_EQ(kInvalidArgument, unsorted.Run({"MakeMatrix"}));
}

TEST(DigitMakeMatrixTest, DotsDoNotBarCells) {
  // Two digits side by side and a dot overlapping the first by 80 percent.
  const std::vector<Rect> boxes = {Bar(0, 10, 0, 100), Bar(20, 10, 0, 100), Bar(2, 10, 90, 94)};
  Line digit(boxes, {}, 100);
  DigitDot::DataType dots;
  for (bool d : {false, false, true}) dots.PushBack(d);
  digit.data.SetModuleData("DigitDot", dots);
  ASSERT_EQ(kSuccess, digit.Run({"MakePart", "SortPart", "DigitMakeMatrix"}));
  const auto cells = Stored(digit.matrices[0]);
  EXPECT_NE(cells.end(), std::find(cells.begin(), cells.end(), std::pair{0, 0}));
  EXPECT_EQ(0.0f, digit.matrices[0].At(0, 0).overlap);
  // The plain matrix keeps the first digit alone out.
  Line plain(boxes, {}, 100);
  ASSERT_EQ(kSuccess, plain.Run({"MakePart", "SortPart", "MakeMatrix"}));
  const auto plain_cells = Stored(plain.matrices[0]);
  EXPECT_EQ(plain_cells.end(), std::find(plain_cells.begin(), plain_cells.end(), std::pair{0, 0}));
}

TEST(ThaiMakeMatrixTest, RunsOfThreeWhateverTheOverlap) {
  std::vector<Rect> four;
  for (int k = 0; k < 4; ++k) four.push_back(Bar(k * 6, 4, 0, 100));
  Line line(four);
  ASSERT_EQ(kSuccess, line.Run({"ThaiMakePart", "SortPart", "ThaiMakeMatrix"}));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}}),
            Stored(line.matrices[0]));
  EXPECT_EQ((Rect{}), line.matrices[0].bound);
  // A candidate overlapped completely from outside is still stored.
  Line inside({Bar(0, 100, 0, 100), Bar(40, 10, 0, 100)});
  ASSERT_EQ(kSuccess, inside.Run({"ThaiMakePart", "SortPart", "ThaiMakeMatrix"}));
  EXPECT_EQ(100.0f, inside.matrices[0].At(1, 1).overlap);
  EXPECT_FALSE(inside.matrices[0].At(1, 1).segment.Empty());
}

}  // namespace
}  // namespace varnel::hwr
