// Real ink: every sample of the project's UNIPEN subset (characters, words
// and text lines of three contributors) goes through the whole
// preprocessing chain, each step created by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/preprocessor_chain.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr {
namespace {

const std::string kRoot = std::string(INKORA_TEST_DATA_DIR) + "/unipen";

std::vector<std::string> DataFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kRoot + "/data")) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat") {
      files.push_back(std::filesystem::relative(entry.path(), kRoot).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(UnipenReaderTest, ReadsComponentsAndRanges) {
  testing::UnipenReader reader(kRoot);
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
  testing::UnipenReader reader(kRoot);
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

}  // namespace
}  // namespace varnel::hwr
