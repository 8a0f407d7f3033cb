// Real ink: every sample of the project's UNIPEN subset (characters, words
// and text lines of three contributors) goes through the whole
// preprocessing chain, each step created by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/preprocessor_chain.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr {
namespace {

const std::string kPreprocessorUnipenRoot = std::string(INKORA_TEST_DATA_DIR) + "/unipen";

std::vector<std::string> DataFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kPreprocessorUnipenRoot + "/data")) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat") {
      files.push_back(std::filesystem::relative(entry.path(), kPreprocessorUnipenRoot).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(UnipenReaderTest, ReadsComponentsAndRanges) {
  testing::UnipenReader reader(kPreprocessorUnipenRoot);
  std::vector<testing::UnipenSample> samples;
  std::string error;
  ASSERT_TRUE(reader.Read("data/6/imp/imp1/imp5044.dat", &samples, &error)) << error;
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples[0].level, "WORD");
  EXPECT_EQ(samples[0].label, "a");
  EXPECT_EQ(samples[1].label, "about");
  // "1-2": two components, two strokes; y flipped to grow downward.
  size_t strokes = 0;
  for (const Point& p : samples[1].trace) strokes += TraceBase<Point>::IsAttrib(p) ? 1 : 0;
  EXPECT_EQ(strokes, 2u);
  EXPECT_EQ(samples[0].trace[0], (Point{1024, 929, 0}));
  EXPECT_FALSE(reader.Read("data/none.dat", &samples, &error));
}

TEST(UnipenChainTest, EverySampleGoesThroughTheChain) {
  testing::UnipenReader reader(kPreprocessorUnipenRoot);
  std::vector<testing::UnipenSample> samples;
  std::string error;
  const std::vector<std::string> files = DataFiles();
  ASSERT_GE(files.size(), 50u);
  for (const std::string& file : files) ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
  ASSERT_GE(samples.size(), 800u);
  size_t index = 0;
  for (const testing::UnipenSample& sample : samples) {
    SCOPED_TRACE(sample.level + " \"" + sample.label + "\" #" + std::to_string(index));
    const testing::ChainRun run = testing::RunChain(sample.trace, true);
    testing::ExpectChainInvariants(sample.trace, run, 0);
    if (index % 10 == 0) {
      const testing::ChainRun count = testing::RunChain(sample.trace, true, 64);
      testing::ExpectChainInvariants(sample.trace, count, 64);
      const testing::ChainRun without = testing::RunChain(sample.trace, false);
      EXPECT_EQ(testing::Points(without.output), testing::Points(run.output));
    }
    ++index;
    if (HasFailure()) break;  // one sample's report is enough
  }
}

// Words of five writers, in count mode with several totals: the longest stroke takes the rounding remainder, and the
// check holds each stroke to its own spacing.
TEST(UnipenChainTest, WordsOfOtherWritersInCountMode) {
  const char* const kFiles[] = {"data/6/apc/apc17/app1721.dat", "data/6/apc/apc19/app1910.dat",
                                "data/6/apc/apc21/app2102.dat", "data/6/apc/apc24/app2410.dat",
                                "data/6/apc/apc25/app2517.dat"};
  testing::UnipenReader reader(kPreprocessorUnipenRoot);
  for (const char* file : kFiles) {
    std::vector<testing::UnipenSample> samples;
    std::string error;
    ASSERT_TRUE(reader.Read(file, &samples, &error)) << error;
    const auto word = std::find_if(samples.begin(), samples.end(), [](const auto& s) {
      return s.level == "WORD" && testing::StrokePoints(s.trace).size() >= 2;
    });
    ASSERT_NE(word, samples.end()) << file;
    for (int target : {32, 64, 100}) {
      SCOPED_TRACE(std::string(file) + " \"" + word->label + "\" count " + std::to_string(target));
      const testing::ChainRun run = testing::RunChain(word->trace, true, target);
      testing::ExpectChainInvariants(word->trace, run, target);
    }
  }
}

// A pen skip: a real letter "c" whose pen, instead of lifting, slid on to
// where the writer's next letter starts, so its one stroke holds a step of
// 1,023 units or more. The raster draws the step, the core height is found
// and the whole chain runs.
TEST(UnipenChainTest, PenSkipInsideAStrokeKeepsTheInk) {
  testing::UnipenReader reader(kPreprocessorUnipenRoot);
  bool found = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kPreprocessorUnipenRoot + "/data/1c")) {
    if (found) break;
    if (!entry.is_regular_file()) continue;
    std::vector<testing::UnipenSample> samples;
    std::string error;
    ASSERT_TRUE(reader.Read(std::filesystem::relative(entry.path(), kPreprocessorUnipenRoot).string(), &samples,
                            &error))
        << error;
    for (size_t i = 0; i + 1 < samples.size() && !found; ++i) {
      if (samples[i].label != "c") continue;
      const auto c = testing::StrokePoints(samples[i].trace);
      if (c.empty()) continue;
      const Point& from = c.back().back();
      // The first later letter that starts 1,023 units or more away.
      for (size_t j = i + 1; j < samples.size() && !found; ++j) {
        const auto next = testing::StrokePoints(samples[j].trace);
        if (next.empty()) continue;
        const Point& to = next[0].front();
        const int step = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        if (step < 1023) continue;
        found = true;
        // The "c", its last stroke running on into that letter's first one.
        TraceBase<Point> skipped;
        for (size_t k = 0; k < c.size(); ++k) {
          for (const Point& p : c[k]) skipped.PushBack(p);
          if (k + 1 < c.size()) skipped.PushBackAttrib(1);
        }
        for (const Point& p : next[0]) skipped.PushBack(p);
        skipped.PushBackAttrib(1);
        SCOPED_TRACE(entry.path().string() + ": step of " + std::to_string(step));
        int height = 0;
        EXPECT_EQ(GetCoreHeight(skipped, &height), kSuccess);
        EXPECT_GT(height, 0);
        const testing::ChainRun run = testing::RunChain(skipped, true);
        testing::ExpectChainInvariants(skipped, run, 0);
      }
    }
  }
  ASSERT_TRUE(found) << "no letter c followed by a letter 1,023 units away";
}

}  // namespace
}  // namespace varnel::hwr
