// The cursive line segmenter on whole inks: synthetic cursive pages (level
// and skewed), real UNIPEN words laid out into pages, far-away ink, and the
// segmenter created by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/hwr/feature_extractor/charwidth.h"
#include "hwr/src/hwr/line_segmenter/cursive_line_segmenter.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/tests/cursive_ink.h"
#include "hwr/src/hwr/tests/line_ink.h"
#include "hwr/src/hwr/tests/line_pages.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr {
namespace cursive_line_segmenter_ink_test {
namespace {

using testing::AddCursiveLine;
using testing::AddCursiveLines;
using testing::CursivePage;
using testing::Line;
using testing::Moved;
using testing::CursiveLine;
using testing::LineStrokes;
using testing::Span;
using testing::CountStrokes;
using testing::ExpectPartition;
using testing::WordPage;

// Like ExpectPartition, for results whose line order is not the point.
void ExpectPartitionAnyOrder(const TraceBase<Point>& ink, const std::vector<TraceLine>& lines) {
  std::vector<int> seen(CountStrokes(ink), 0);
  for (const TraceLine& line : lines) {
    for (unsigned int s : line.stroke_indices) {
      ASSERT_LT(s, seen.size());
      ++seen[s];
    }
  }
  for (size_t s = 0; s < seen.size(); ++s) EXPECT_EQ(1, seen[s]) << "stroke " << s;
}

struct PageCase {
  const char* aim;
  std::vector<CursiveLine> lines;
};

TEST(CursiveLineSegmenterInk, SyntheticPagesSplitIntoTheirLines) {
  const std::vector<PageCase> cases = {
      {"two lines", {Line(0, 60, 4), Line(0, 150, 4)}},
      {"three lines", {Line(0, 60, 4), Line(10, 150, 3), Line(0, 240, 4)}},
      {"five lines", {Line(0, 60, 4), Line(0, 150, 4), Line(0, 240, 4), Line(0, 330, 4),
                      Line(0, 420, 2)}},
      {"lines running downhill", {Line(0, 60, 4, 6), Line(0, 160, 4, 6), Line(0, 260, 4, 6)}},
      {"lines running uphill", {Line(0, 160, 4, -6), Line(0, 260, 4, -6), Line(0, 360, 4, -6)}},
      {"indented short last line", {Line(0, 60, 5), Line(0, 150, 5), Line(200, 240, 1)}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> ink;
    const std::vector<std::set<unsigned int>> expected = AddCursiveLines(c.lines, &ink);
    CursiveLineSegmenter segmenter;
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(ink, &lines));
    ExpectPartition(ink, lines);
    EXPECT_EQ(expected, LineStrokes(lines));
  }
}


TEST(CursiveLineSegmenterInk, OneLineFallbacks) {
  CursiveLineSegmenter segmenter;
  std::vector<TraceLine> lines(2);
  EXPECT_EQ(kFailure, segmenter.Run(TraceBase<Point>(), &lines));
  EXPECT_TRUE(lines.empty());

  TraceBase<Point> open_stroke;
  for (int i = 0; i < 6; ++i) open_stroke.PushBack(testing::P(10 * i, i % 2 == 0 ? 0 : 30));
  TraceBase<Point> closed_stroke = open_stroke;
  closed_stroke.PushBackAttrib(1);
  // Two strokes of few pieces: the character width is not reliable.
  const TraceBase<Point> two_strokes =
      Moved(testing::MakeTrace({{{0, 0}, {20, 40}}, {{30, 200}, {50, 240}}}), 100, 100);
  // One line of cursive words running uphill: reliable width, but lower
  // than two and a half character widths once straightened.
  TraceBase<Point> low_line;
  AddCursiveLine(Line(300, 400, 4, -8), &low_line);

  struct Case {
    const char* aim;
    TraceBase<Point> ink;
    size_t strokes;
    bool straightened;  // built from the straightened copy
  };
  const std::vector<Case> cases = {
      {"one stroke without a final stroke end", open_stroke, 1, false},
      {"one stroke closed by a stroke end", closed_stroke, 1, false},
      {"two strokes, unreliable width", two_strokes, 2, false},
      {"a single low line of cursive words", low_line, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    ASSERT_EQ(kSuccess, segmenter.Run(c.ink, &lines));
    ASSERT_EQ(1u, lines.size());
    std::vector<unsigned int> all(c.strokes);
    for (unsigned int i = 0; i < c.strokes; ++i) all[i] = i;
    EXPECT_EQ(all, lines[0].stroke_indices);
    const Rect in = Trace::GetBound(c.ink.GetRange());
    const Rect out = Trace::GetBound(lines[0].trace.GetRange());
    if (c.straightened) {
      // Rotated level and moved to the origin.
      EXPECT_EQ(0, out.left);
      EXPECT_EQ(0, out.top);
      EXPECT_LT(out.bottom - out.top, in.bottom - in.top);
    } else {
      EXPECT_EQ(testing::Points(c.ink), testing::Points(lines[0].trace));
      EXPECT_EQ(in.left, out.left);
    }
  }
}

// Records the working ink and the reference height that reach the cost
// image.
class WorkingRecorder : public CursiveLineSegmenter {
 public:
  bool BuildStrokeImage(const TraceBase<Point>& working, const TraceBase<Point>& chains, int h,
                        CostImage* image) override {
    bound = Trace::GetBound(working.GetRange());
    reference = h;
    return CursiveLineSegmenter::BuildStrokeImage(working, chains, h, image);
  }
  Rect bound;
  int reference = 0;
};

TEST(CursiveLineSegmenterInk, WorkingInkStartsBelowTheMargin) {
  // A small page (within max_extent once scaled): the character width
  // becomes 25, and 25 * 20 / 100 + 1 = 6 blank rows lie above the ink.
  TraceBase<Point> ink;
  // Pieces 25 wide: character width 40; the page is less than 400 units
  // across, so the scale 25 / 40 keeps it within max_extent.
  CursiveLine l = Line(500, 600, 2);
  l.width = 50;
  l.height = 30;
  l.space = 20;
  l.letters = 3;
  AddCursiveLine(l, &ink);
  l.baseline = 720;
  AddCursiveLine(l, &ink);
  WorkingRecorder segmenter;
  std::vector<TraceLine> lines;
  ASSERT_EQ(kSuccess, segmenter.Run(ink, &lines));
  ASSERT_EQ(25, segmenter.reference);
  EXPECT_EQ(0, segmenter.bound.left);
  EXPECT_EQ(6, segmenter.bound.top);
}

TEST(CursiveLineSegmenterInk, FarAwayAndHugeCoordinates) {
  std::vector<std::set<unsigned int>> expected;
  const TraceBase<Point> page = CursivePage(3, 4, &expected);
  CursiveLineSegmenter segmenter;
  std::vector<TraceLine> lines;
  for (const auto& [dx, dy] : std::vector<std::pair<int64_t, int64_t>>{
           {0, 0}, {2000000000, 2000000000}, {-2000000000, -2000000000}, {-2147483000, 2147482000}}) {
    SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
    ASSERT_EQ(kSuccess, segmenter.Run(Moved(page, dx, dy), &lines));
    EXPECT_EQ(expected, LineStrokes(lines));
  }

  // Strokes at both ends of the coordinate range: no raster is sized by the
  // input; every stroke still lands in exactly one line.
  TraceBase<Point> spread = page;
  spread[0] = testing::P(INT32_MIN, INT32_MIN);
  spread[1] = testing::P(INT32_MAX - 1, INT32_MAX - 1);
  ASSERT_EQ(kSuccess, segmenter.Run(spread, &lines));
  ExpectPartitionAnyOrder(spread, lines);

  // Tiny letters far apart: the scaling that keeps the character width at
  // least min_reference_height would blow the page up past any raster.
  TraceBase<Point> sparse;
  for (int k = 0; k < 12; ++k) {
    const int64_t x = int64_t{k} * 150000000 - 900000000;
    sparse.PushBack(testing::P(static_cast<int>(x), 0));
    sparse.PushBack(testing::P(static_cast<int>(x + 8), 8));
    sparse.PushBack(testing::P(static_cast<int>(x + 16), 0));
    sparse.PushBackAttrib(1);
  }
  sparse.PushBack(testing::P(0, 1000000000));
  sparse.PushBackAttrib(1);
  ASSERT_EQ(kSuccess, segmenter.Run(sparse, &lines));
  ExpectPartitionAnyOrder(sparse, lines);
}

TEST(CursiveLineSegmenterInk, RunsRepeatedlyWithoutCarryOver) {
  std::vector<std::set<unsigned int>> expected;
  const TraceBase<Point> page = CursivePage(4, 3, &expected);
  CursiveLineSegmenter segmenter;
  for (int run = 0; run < 2; ++run) {
    std::vector<TraceLine> lines(3);
    ASSERT_EQ(kSuccess, segmenter.Run(page, &lines));
    EXPECT_EQ(expected, LineStrokes(lines));
  }
}

TEST(CursiveLineSegmenterInk, CreatedByName) {
  HwrModuleFactory factory;
  std::unique_ptr<ModuleBase> module(
      factory.CreateModule("LineSegmenter", "CursiveLineSegmenter"));
  ASSERT_NE(nullptr, module);
  auto* segmenter = dynamic_cast<CursiveLineSegmenter*>(module.get());
  ASSERT_NE(nullptr, segmenter);
  std::vector<std::set<unsigned int>> expected;
  std::vector<TraceLine> lines;
  ASSERT_EQ(kSuccess, segmenter->Run(CursivePage(2, 4, &expected), &lines));
  EXPECT_EQ(expected, LineStrokes(lines));
}

const std::string kUnipenRoot = std::string(INKORA_TEST_DATA_DIR) + "/unipen";

// Real handwriting: the WORD samples of the UNIPEN word files laid out into
// pages of several lines; every stroke must come back in its own line.
class CursiveLineSegmenterUnipen : public ::testing::Test {
 protected:
  struct File {
    std::string name;
    std::vector<TraceBase<Point>> words;
  };

  static void SetUpTestSuite() {
    testing::UnipenReader reader(kUnipenRoot);
    for (const std::string& file : testing::UnipenWordFiles(kUnipenRoot)) {
      std::vector<testing::UnipenSample> samples;
      std::string error;
      ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
      std::vector<TraceBase<Point>> words;
      for (testing::UnipenSample& s : samples) {
        if (s.level == "WORD") words.push_back(std::move(s.trace));
      }
      files_.push_back({file, std::move(words)});
    }
  }
  static void TearDownTestSuite() { files_.clear(); }

  // Lays out the page and runs the segmenter; false when the page is a
  // one-line case by rule (unreliable character width).
  static void ExpectPage(const std::string& name, std::vector<TraceBase<Point>> words,
                         size_t per_line, int gap_percent, int* split_pages) {
    SCOPED_TRACE(name + ", " + std::to_string(per_line) + " words per line, gap " +
                 std::to_string(gap_percent) + "%");
    if (words.size() > 24) words.resize(24);
    std::vector<std::set<unsigned int>> expected;
    const TraceBase<Point> page = WordPage(words, per_line, gap_percent, &expected);
    CursiveLineSegmenter segmenter;
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(page, &lines));
    ExpectPartition(page, lines);
    CharWidth::DataType width;
    CharWidth::Compute(page, &width);
    if (width.confidence < 2 || expected.size() < 2) {
      EXPECT_EQ(1u, lines.size());
      return;
    }
    EXPECT_EQ(expected, LineStrokes(lines));
    ++*split_pages;
  }

  static std::vector<File> files_;
};

std::vector<CursiveLineSegmenterUnipen::File> CursiveLineSegmenterUnipen::files_;

TEST_F(CursiveLineSegmenterUnipen, EveryWriterFourWordsPerLine) {
  ASSERT_GE(files_.size(), 30u);
  int split = 0;
  for (const File& f : files_) {
    for (int gap : {60, 100}) ExpectPage(f.name, f.words, 4, gap, &split);
  }
  EXPECT_GE(split, 15);
}

TEST_F(CursiveLineSegmenterUnipen, MergedSentencesThreeWordsPerLine) {
  std::vector<const File*> sentences;
  for (const File& f : files_) {
    if (f.name.find("/apc/") != std::string::npos) sentences.push_back(&f);
  }
  ASSERT_GE(sentences.size(), 20u);
  int split = 0;
  for (size_t i = 0; i + 2 <= sentences.size(); i += 2) {
    std::vector<TraceBase<Point>> words = sentences[i]->words;
    words.insert(words.end(), sentences[i + 1]->words.begin(), sentences[i + 1]->words.end());
    ExpectPage(sentences[i]->name + " " + sentences[i + 1]->name, words, 3, 80, &split);
  }
  EXPECT_GE(split, 8);
}

}  // namespace
}  // namespace cursive_line_segmenter_ink_test
}  // namespace varnel::hwr
