// Real handwriting: UNIPEN words written by several people are set side by
// side on one line with wide gaps; the gap features must stay finite, every
// stroke must land in exactly one group and one word, and no extracted word
// may take strokes of two of the placed words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/hwr/tests/wordseg_test_util.h"
#include "hwr/src/hwr/word_extractor/dnn_word_extractor.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"

namespace varnel::hwr {
namespace wordseg_unipen_test {
namespace {

const std::string kWordsegUnipenRoot = std::string(INKORA_TEST_DATA_DIR) + "/unipen";
constexpr size_t kWordsPerLine = 4;
constexpr size_t kLines = 8;

struct Line {
  TraceBase<Point> trace;
  std::vector<size_t> word_of_stroke;  // placed word of every input stroke
  std::string labels;
};

std::vector<testing::UnipenSample> WordSamples() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kWordsegUnipenRoot + "/data/6")) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat") {
      files.push_back(std::filesystem::relative(entry.path(), kWordsegUnipenRoot).string());
    }
  }
  std::sort(files.begin(), files.end());
  testing::UnipenReader reader(kWordsegUnipenRoot);
  std::vector<testing::UnipenSample> words;
  std::string error;
  for (const std::string& file : files) {
    std::vector<testing::UnipenSample> samples;
    EXPECT_TRUE(reader.Read(file, &samples, &error)) << error;
    // A few words of every writer.
    size_t taken = 0;
    for (testing::UnipenSample& s : samples) {
      if (s.level != "WORD" || s.trace.Size() < 4 || taken == 2) continue;
      words.push_back(std::move(s));
      ++taken;
    }
  }
  return words;
}

// Places the words left to right with gaps of four times the tallest word.
Line PlaceWords(const std::vector<const testing::UnipenSample*>& words) {
  std::vector<Rect> boxes;
  int tallest = 1;
  for (const auto* w : words) {
    boxes.push_back(TraceBase<Point>::GetBound(w->trace.GetRange()));
    tallest = std::max(tallest, boxes.back().bottom - boxes.back().top);
  }
  Line line;
  int cursor = 100;
  for (size_t i = 0; i < words.size(); ++i) {
    const Rect& box = boxes[i];
    for (const Point& p : words[i]->trace) {
      if (TraceBase<Point>::IsAttrib(p)) {
        line.trace.PushBack(p);
        line.word_of_stroke.push_back(i);
        continue;
      }
      Point q = p;
      q.x = p.x - box.left + cursor;
      q.y = p.y - box.top + 100;
      line.trace.PushBack(q);
    }
    cursor += box.right - box.left + 4 * tallest;
    line.labels += words[i]->label + " ";
  }
  return line;
}

// Lines of placed words; each line holds copies of its words' ink.
std::vector<Line> Lines() {
  const std::vector<testing::UnipenSample> samples = WordSamples();
  EXPECT_GE(samples.size(), kLines * kWordsPerLine);
  std::vector<Line> lines;
  for (size_t l = 0; l < kLines && (l + 1) * kWordsPerLine <= samples.size(); ++l) {
    std::vector<const testing::UnipenSample*> words;
    // Mix writers: every line takes words from far apart in the list.
    for (size_t k = 0; k < kWordsPerLine; ++k) {
      words.push_back(&samples[(l + k * kLines) % samples.size()]);
    }
    lines.push_back(PlaceWords(words));
  }
  return lines;
}

// Every input stroke in exactly one of the lists.
void ExpectPartition(const std::vector<std::vector<int>>& lists, size_t strokes) {
  std::vector<int> seen(strokes, 0);
  for (const auto& list : lists) {
    for (int s : list) {
      ASSERT_GE(s, 0);
      ASSERT_LT(static_cast<size_t>(s), strokes);
      ++seen[static_cast<size_t>(s)];
    }
  }
  EXPECT_EQ(std::vector<int>(strokes, 1), seen);
}

// No word mixes strokes of two placed words, and there are at least as many
// words as were placed.
void ExpectWordsRespectTheGaps(const Line& line, const WordExtractor::DataType& r) {
  ExpectPartition(r.words, line.word_of_stroke.size());
  EXPECT_GE(r.words.size(), kWordsPerLine);
  for (const auto& word : r.words) {
    ASSERT_FALSE(word.empty());
    const size_t placed = line.word_of_stroke[static_cast<size_t>(word.front())];
    for (int s : word) EXPECT_EQ(placed, line.word_of_stroke[static_cast<size_t>(s)]);
  }
  std::vector<int> order = r.stroke_order;
  std::sort(order.begin(), order.end());
  for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(static_cast<int>(k), order[k]);
  size_t ends = 0;
  for (const Point& p : r.word_trace) ends += TraceBase<Point>::IsAttrib(p) ? 1 : 0;
  EXPECT_EQ(line.word_of_stroke.size(), ends);
}

TEST(WordsegUnipenTest, GapFeaturesOfRealWordsAreFinite) {
  for (const Line& line : Lines()) {
    SCOPED_TRACE(line.labels);
    for (uint32_t options : {0x1111u, 0x111u, 0x1110u}) {
      SCOPED_TRACE(options);
      WsFeatureExtractor extractor;
      extractor.SetOption(options);
      std::vector<std::vector<float>> features;
      std::vector<StrokeGroup> groups;
      ASSERT_EQ(kSuccess, extractor.Run(line.trace, &features, &groups));
      std::vector<std::vector<int>> lists;
      for (const StrokeGroup& g : groups) {
        EXPECT_TRUE(std::is_sorted(g.strokes.begin(), g.strokes.end()));
        lists.push_back(g.strokes);
      }
      ExpectPartition(lists, line.word_of_stroke.size());
      ASSERT_GE(groups.size(), kWordsPerLine);
      ASSERT_EQ(groups.size() - 1, features.size());
      const size_t width = (options & kWsLineStatistics) != 0 ? 52 : 20;
      for (const auto& v : features) {
        ASSERT_EQ(width, v.size());
        for (float x : v) EXPECT_TRUE(std::isfinite(x));
      }
    }
  }
}

TEST(WordsegUnipenTest, ForestExtractorBreaksAtTheWideGaps) {
  // One tree: a break where gap / h (value 30, position 29) exceeds 2.
  const std::string forest = testing::ForestBytes({{testing::StepTree(29, 2.0f), 1}});
  for (const Line& line : Lines()) {
    SCOPED_TRACE(line.labels);
    RfWordExtractor extractor;
    std::istringstream in(forest);
    ASSERT_TRUE(extractor.LoadModel(in));
    ModuleDataMap<std::string> data;
    ASSERT_EQ(kSuccess, extractor.Run(line.trace, &data));
    ExpectWordsRespectTheGaps(line, extractor.result());
  }
}

TEST(WordsegUnipenTest, NetworkExtractorBreaksAtTheWideGaps) {
  // Class-1 output 0.25 * gap / h (value 30, position 15 of 20): 0.5 at 2.
  std::vector<float> w1(20, 0.0f);
  w1[15] = 0.25f;
  const std::string network =
      testing::AffineNetworkBytes(20, std::vector<float>(20, 0.0f), w1, 0.0f, 0.0f);
  for (const Line& line : Lines()) {
    SCOPED_TRACE(line.labels);
    DnnWordExtractor extractor;
    std::istringstream in(network);
    ASSERT_TRUE(extractor.LoadModel(in));
    ModuleDataMap<std::string> data;
    ASSERT_EQ(kSuccess, extractor.Run(line.trace, &data));
    ExpectWordsRespectTheGaps(line, extractor.result());
  }
}

}  // namespace
}  // namespace wordseg_unipen_test
}  // namespace varnel::hwr
