// The basic line segmenter on whole inks: synthetic pages of 1 to 3 lines,
// degenerate inks, coordinates far from the origin, real UNIPEN handwriting
// stacked into pages, and the segmenter created by name inside a text
// recognizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/line_ink.h"
#include "hwr/src/hwr/tests/line_pages.h"
#include "hwr/src/hwr/tests/test_modules.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr {
namespace {

using testing::AddLine;
using testing::LineLayout;
using testing::LineStrokes;
using testing::Span;
using testing::CountStrokes;
using testing::ExpectPartition;
using testing::WordPage;

struct PageCase {
  const char* aim;
  std::vector<LineLayout> lines;
};

TEST(BasicLineSegmenterInk, SyntheticPagesSplitIntoTheirLines) {
  const std::vector<PageCase> cases = {
      {"two lines with a wide gap", {{0, 50, 10}, {0, 150, 10}}},
      {"three lines", {{0, 50, 9}, {5, 130, 9}, {0, 210, 8}}},
      {"three lines at high resolution, scaled down first",
       {{0, 500, 10, 300, 160, 40, 150},
        {0, 1300, 10, 300, 160, 40, 150},
        {0, 2100, 10, 300, 160, 40, 150}}},
      {"descenders of one line reaching the ascenders of the next",
       {{0, 50, 10, 30, 16, 4, 25}, {0, 120, 10, 30, 16, 4, 25}}},
      {"indented second line", {{0, 50, 12}, {60, 140, 8}}},
      {"short third line", {{0, 50, 10}, {0, 140, 10}, {0, 230, 2}}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> ink;
    std::vector<std::set<unsigned int>> expected;
    for (const LineLayout& layout : c.lines) {
      const unsigned int first = static_cast<unsigned int>(CountStrokes(ink));
      AddLine(layout, &ink);
      expected.push_back(Span(first, first + static_cast<unsigned int>(layout.letters) - 1));
    }
    BasicLineSegmenter segmenter;
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(ink, &lines));
    ExpectPartition(ink, lines);
    EXPECT_EQ(expected, LineStrokes(lines));
  }
}

}  // namespace
}  // namespace varnel::hwr

namespace varnel::hwr {
namespace {

const std::string kUnipenRoot = std::string(INKORA_TEST_DATA_DIR) + "/unipen";

}  // namespace
}  // namespace varnel::hwr

namespace varnel::hwr {
namespace {

// Real handwriting: the WORD samples of every UNIPEN word file (one writer
// each) laid out into pages of several lines. Every page must come back
// line by line, each stroke in the line it was placed in.
class BasicLineSegmenterUnipen : public ::testing::Test {
 protected:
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

  static void ExpectPage(const std::string& name, std::vector<TraceBase<Point>> words,
                         size_t per_line, int gap_percent) {
    SCOPED_TRACE(name + ", " + std::to_string(per_line) + " words per line, gap " +
                 std::to_string(gap_percent) + "%");
    if (words.size() > 24) words.resize(24);
    std::vector<std::set<unsigned int>> expected;
    const TraceBase<Point> page = WordPage(words, per_line, gap_percent, &expected);
    ASSERT_GE(CountStrokes(page), 12u);
    BasicLineSegmenter segmenter;
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(page, &lines));
    ExpectPartition(page, lines);
    EXPECT_EQ(expected.size(), lines.size());
    EXPECT_EQ(expected, LineStrokes(lines));
  }

  struct File {
    std::string name;
    std::vector<TraceBase<Point>> words;
  };
  static std::vector<File> files_;
};

std::vector<BasicLineSegmenterUnipen::File> BasicLineSegmenterUnipen::files_;

TEST_F(BasicLineSegmenterUnipen, EveryWriterSixWordsPerLine) {
  ASSERT_GE(files_.size(), 30u);
  for (const File& f : files_) {
    size_t strokes = 0;
    for (const TraceBase<Point>& w : f.words) strokes += CountStrokes(w);
    if (strokes < 12) continue;  // one line by rule, tested elsewhere
    for (int gap : {40, 80}) ExpectPage(f.name, f.words, 6, gap);
  }
}

TEST_F(BasicLineSegmenterUnipen, MergedSentencesFourWordsPerLine) {
  // Sentences of the "apc" writers two and three at a time: pages of 2 to 4
  // lines with ascenders, descenders and i-dots.
  std::vector<const File*> sentences;
  for (const File& f : files_) {
    if (f.name.find("/apc/") != std::string::npos) sentences.push_back(&f);
  }
  ASSERT_GE(sentences.size(), 20u);
  for (size_t merge : {2u, 3u}) {
    for (size_t i = 0; i + merge <= sentences.size(); i += merge) {
      std::vector<TraceBase<Point>> words;
      std::string name;
      for (size_t k = 0; k < merge; ++k) {
        words.insert(words.end(), sentences[i + k]->words.begin(), sentences[i + k]->words.end());
        name += sentences[i + k]->name + " ";
      }
      ExpectPage(name, words, 4, 60);
    }
  }
}

TEST_F(BasicLineSegmenterUnipen, ShortSentenceIsOneLine) {
  // app1755 holds 5 words in 11 strokes: below the stroke count that is
  // worth segmenting, so the whole page is one line whatever its layout.
  for (const File& f : files_) {
    if (f.name.find("app1755") == std::string::npos) continue;
    std::vector<std::set<unsigned int>> expected;
    const TraceBase<Point> page = WordPage(f.words, 2, 60, &expected);
    ASSERT_EQ(11u, CountStrokes(page));
    BasicLineSegmenter segmenter;
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(page, &lines));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(Span(0, 10), LineStrokes(lines)[0]);
    return;
  }
  FAIL() << "app1755 not found";
}
}  // namespace
}  // namespace varnel::hwr

namespace varnel::hwr {
namespace {

using testing::MakeTrace;

TraceBase<Point> TwoLinePage() {
  TraceBase<Point> ink;
  AddLine({0, 50, 10}, &ink);
  AddLine({0, 150, 10}, &ink);
  return ink;
}

// Moves every ordinary point by (dx, dy).
TraceBase<Point> Moved(const TraceBase<Point>& ink, int dx, int dy) {
  TraceBase<Point> out(ink);
  for (Point& p : out) {
    if (Trace::IsAttrib(p)) continue;
    p.x += dx;
    p.y += dy;
  }
  return out;
}

TEST(BasicLineSegmenterInk, DegenerateInks) {
  BasicLineSegmenter segmenter;
  std::vector<TraceLine> lines(2);  // an empty ink leaves the vector alone
  EXPECT_EQ(kFailure, segmenter.Run(TraceBase<Point>(), &lines));
  EXPECT_EQ(2u, lines.size());

  struct Case {
    const char* aim;
    TraceBase<Point> ink;
    size_t strokes;
  };
  TraceBase<Point> one_line;
  AddLine({0, 50, 14}, &one_line);
  TraceBase<Point> attributes_only;
  attributes_only.PushBack(testing::Attrib(1));
  attributes_only.PushBack(testing::Attrib(1));
  const std::vector<Case> cases = {
      {"one stroke", MakeTrace({{{0, 0}, {50, 80}, {100, 0}}}), 1},
      {"one point", MakeTrace({{{5, 5}}}), 1},
      {"a single written line of 14 letters", one_line, 14},
      {"only stroke-end entries", attributes_only, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    ASSERT_EQ(kSuccess, segmenter.Run(c.ink, &lines));
    ASSERT_EQ(1u, lines.size());
    std::vector<unsigned int> all(c.strokes);
    for (unsigned int i = 0; i < c.strokes; ++i) all[i] = i;
    EXPECT_EQ(all, lines[0].stroke_indices);
    EXPECT_EQ(testing::Points(c.ink), testing::Points(lines[0].trace));
  }
}

TEST(BasicLineSegmenterInk, FarAwayAndHugeCoordinates) {
  const TraceBase<Point> page = TwoLinePage();
  BasicLineSegmenter segmenter;
  std::vector<TraceLine> reference;
  ASSERT_EQ(kSuccess, segmenter.Run(page, &reference));
  ASSERT_EQ(2u, reference.size());

  // The same page anywhere in the coordinate range gives the same lines.
  for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{
           {2000000000, 2000000000}, {-2000000000, -2000000000}, {-2147483000, 2147483000}}) {
    SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(Moved(page, dx, dy), &lines));
    EXPECT_EQ(LineStrokes(reference), LineStrokes(lines));
  }

  // A page scaled up a hundred times and moved far off (4 lines over 160000
  // units) is scaled down to the working size first and still splits.
  TraceBase<Point> tall;
  for (int line = 0; line < 4; ++line) {
    AddLine({0, 400 * line + 40, 8, 30, 40, 10, 15}, &tall);
  }
  for (Point& p : tall) {
    if (Trace::IsAttrib(p)) continue;
    p.x = p.x * 100 - 1000000000;
    p.y = p.y * 100 + 1000000000;
  }
  std::vector<TraceLine> lines;
  ASSERT_EQ(kSuccess, segmenter.Run(tall, &lines));
  EXPECT_EQ(
      (std::vector<std::set<unsigned int>>{Span(0, 7), Span(8, 15), Span(16, 23), Span(24, 31)}),
      LineStrokes(lines));

  // Ink spanning more than the 32-bit range cannot be scaled in 32-bit
  // arithmetic: it is kept whole instead of sizing rasters by the input.
  TraceBase<Point> spread = TwoLinePage();
  spread[0].x = INT32_MIN;
  spread[0].y = INT32_MIN;
  spread[1].x = INT32_MAX - 1;
  spread[1].y = INT32_MAX - 1;
  ASSERT_EQ(kSuccess, segmenter.Run(spread, &lines));
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(CountStrokes(spread), lines[0].stroke_indices.size());
}

TEST(BasicLineSegmenterInk, RunsRepeatedlyWithoutCarryOver) {
  BasicLineSegmenter segmenter;
  std::vector<TraceLine> first;
  std::vector<TraceLine> second;
  ASSERT_EQ(kSuccess, segmenter.Run(TwoLinePage(), &first));
  second.resize(5);  // the segmenter empties the vector first
  ASSERT_EQ(kSuccess, segmenter.Run(TwoLinePage(), &second));
  EXPECT_EQ(LineStrokes(first), LineStrokes(second));
}

// Through the registry and the text recognizer: a package whose
// "LineSegmenter" section names "BasicLineSegmenter".
class BasicLineSegmenterPipeline : public testing::TextRecognizerFixture {};

TEST_F(BasicLineSegmenterPipeline, CreatedByNameAndRunByTheTextRecognizer) {
  HwrModuleFactory factory;
  std::unique_ptr<ModuleBase> module(factory.CreateModule("LineSegmenter", "BasicLineSegmenter"));
  ASSERT_NE(nullptr, module);
  EXPECT_NE(nullptr, dynamic_cast<BasicLineSegmenter*>(module.get()));

  tmp_.Write("en_US/manifest.json",
             "{\"Version\": \"1.9.6\", \"LineSegmenter\": {\"BasicLineSegmenter\": \"\"}, "
             "\"Recognizer\": {\"TestRecognizer\": \"\"}}");
  ASSERT_TRUE(context_->Load(tmp_ / "en_US"));
  ASSERT_TRUE(recognizer_->Attach(context_));
  ASSERT_TRUE(recognizer_->Compile());

  ink_->SetType(InkContext::kType2);
  ink_->AddTrace(TwoLinePage());
  ASSERT_TRUE(recognizer_->Run(ink_, result_));
  const auto& doc = result_->GetDocument();
  ASSERT_EQ(2u, doc.size());
  // Recognition blocks carry input stroke numbers: 0-9 above, 10-19 below.
  for (size_t line = 0; line < 2; ++line) {
    ASSERT_EQ(10u, doc[line].size());
    for (size_t k = 0; k < 10; ++k) {
      EXPECT_EQ((std::vector<unsigned int>{static_cast<unsigned int>(line * 10 + k)}),
                doc[line][k].stroke_indices);
    }
  }
}

}  // namespace
}  // namespace varnel::hwr

namespace varnel::hwr {
namespace {

// Random inks at every scale, up to the full coordinate range: the
// segmenter must neither fault nor lose or duplicate a stroke. Half are
// random scatter, half random pages of lines (scaled and moved at random).
TEST(BasicLineSegmenterInk, RandomInksKeepEveryStroke) {
  std::mt19937 rng(20261213);
  const int64_t spans[] = {10, 300, 5000, 1000000, int64_t{1} << 31, int64_t{1} << 32};
  size_t multi_line = 0;
  for (int round = 0; round < 160; ++round) {
    TraceBase<Point> ink;
    if (round % 2 == 0) {
      const int64_t span = spans[(round / 2) % 6];
      std::uniform_int_distribution<int64_t> coordinate(-span / 2, span / 2 - 1);
      const int64_t offset =
          round % 8 == 0 ? 0 : static_cast<int64_t>(rng() % 2000000000u) - 1000000000;
      const int strokes = 12 + static_cast<int>(rng() % 30);
      for (int s = 0; s < strokes; ++s) {
        const int points = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < points; ++k) {
          const int64_t x = std::clamp<int64_t>(coordinate(rng) + offset, INT32_MIN, INT32_MAX - 1);
          const int64_t y = std::clamp<int64_t>(coordinate(rng) - offset, INT32_MIN, INT32_MAX - 1);
          ink.PushBack(testing::P(static_cast<int>(x), static_cast<int>(y)));
        }
        ink.PushBackAttrib(1);
      }
    } else {
      const int line_count = 1 + static_cast<int>(rng() % 4);
      const int pitch = 60 + static_cast<int>(rng() % 60);
      for (int line = 0; line < line_count; ++line) {
        LineLayout layout;
        layout.x = static_cast<int>(rng() % 40);
        layout.baseline = 50 + line * pitch;
        layout.letters = 3 + static_cast<int>(rng() % 10);
        layout.height = 15 + static_cast<int>(rng() % 20);
        layout.extra = static_cast<int>(rng() % 20);
        AddLine(layout, &ink);
      }
      const int64_t scale = int64_t{1} << (rng() % 12);
      const int64_t offset = static_cast<int64_t>(rng() % 4000000000u) - 2000000000;
      for (Point& p : ink) {
        if (Trace::IsAttrib(p)) continue;
        p.x = static_cast<int>(std::clamp<int64_t>(p.x * scale + offset, INT32_MIN, INT32_MAX - 1));
        p.y = static_cast<int>(std::clamp<int64_t>(p.y * scale - offset, INT32_MIN, INT32_MAX - 1));
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t strokes = CountStrokes(ink);
    BasicLineSegmenter segmenter;
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(ink, &lines));
    std::vector<int> seen(strokes, 0);
    for (const TraceLine& line : lines) {
      for (unsigned int s : line.stroke_indices) {
        ASSERT_LT(s, seen.size());
        ++seen[s];
      }
    }
    for (size_t s = 0; s < strokes; ++s) EXPECT_EQ(1, seen[s]) << s;
    multi_line += lines.size() > 1 ? 1 : 0;
  }
  EXPECT_GE(multi_line, 20u);  // the pages do reach the seams
}

}  // namespace
}  // namespace varnel::hwr
