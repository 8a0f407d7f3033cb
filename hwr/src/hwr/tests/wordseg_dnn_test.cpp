// The DNN word extractor: one forward pass over a line's gap features with a
// tiny affine network written by the test, the break threshold 0.5, and the
// failures of the network path.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/wordseg_test_util.h"
#include "hwr/src/hwr/word_extractor/dnn_word_extractor.h"

namespace varnel::hwr {
namespace {

using testing::AffineNetworkBytes;
using testing::MakeResources;
using testing::MakeTrace;
using Words = std::vector<std::vector<int>>;
using DataMap = ModuleDataMap<std::string>;

const char kError1[] = "Error Code:0x00000001\n";

// Class-1 output = x[0] for one-value frames.
std::string IdentityNetwork() { return AffineNetworkBytes(1, {0.0f}, {1.0f}, 0.0f, 0.0f); }

// Over the 20 gap values: class-1 output = 0.25 * nL + bias (nL is value 28,
// position 13), exact in single precision.
std::string StrokeCountNetwork(float bias) {
  // All weights but one are zero, so the score depends on a single gap value and can be worked out
  // by hand.
  std::vector<float> w1(20, 0.0f);
  w1[13] = 0.25f;
  return AffineNetworkBytes(20, std::vector<float>(20, 0.0f), w1, 0.0f, bias);
}

// ASSERT_TRUE returns from this helper only. After a failed load the calling test goes on with an
// extractor that has no network.
void Build(DnnWordExtractor* extractor, const std::string& bytes) {
  std::istringstream in(bytes);
  ASSERT_TRUE(extractor->LoadModel(in));
}

TEST(WordsegDnnTest, ConstructionDefaults) {
  DnnWordExtractor extractor;
  EXPECT_EQ(0.5, extractor.threshold());
  EXPECT_EQ(0x111u, extractor.feature_extractor().options());
  EXPECT_EQ(0.71, extractor.result().low_score);
  EXPECT_EQ(0.98, extractor.result().high_score);
  EXPECT_EQ(0u, extractor.options());
  // There are no layers until a model is loaded. ClassifyGaps fails in this state, but Run still
  // works for a line with a single group.
  EXPECT_TRUE(extractor.network().layers().empty());
}

// One feature vector describes the gap after one group, so n groups need n - 1 vectors, and the
// output for vector i becomes the score of group i.
TEST(WordsegDnnTest, ClassifyGapsTakesTheClassOneOutputPerFrame) {
  DnnWordExtractor extractor;
  Build(&extractor, IdentityNetwork());
  std::vector<StrokeGroup> groups(3);
  // The last group has no gap after it. Its preset score shows that the call leaves it alone.
  groups[2].score = 1.0f;
  ASSERT_EQ(kSuccess, extractor.ClassifyGaps({{0.25f}, {0.75f}}, &groups));
  EXPECT_EQ(0.25f, groups[0].score);
  EXPECT_EQ(0.75f, groups[1].score);
  EXPECT_EQ(1.0f, groups[2].score);

  struct Case {
    const char* aim;
    std::vector<std::vector<float>> features;
    size_t groups;
  };
  // Each row breaks the input rules in one way: nothing to classify, a vector count other than
  // groups minus one, vectors of unequal length, or a length that differs from the network's input
  // width.
  const Case cases[] = {
      {"no features", {}, 2},
      {"no groups", {{0.5f}}, 0},
      {"two groups, two vectors", {{0.5f}, {0.5f}}, 2},
      {"three groups, one vector", {{0.5f}}, 3},
      {"vectors of unequal length", {{0.5f}, {0.5f, 0.5f}}, 3},
      {"a width the network does not take", {{0.5f, 0.5f}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    std::vector<StrokeGroup> g(c.groups);
    EXPECT_EQ(kFailure, extractor.ClassifyGaps(c.features, &g));
  }
  EXPECT_EQ(kFailure, extractor.ClassifyGaps({{0.5f}}, nullptr));
  // The input has the right shape here, one vector for two groups, so the failure comes from the
  // missing network.
  DnnWordExtractor unbuilt;
  std::vector<StrokeGroup> two(2);
  EXPECT_EQ(kFailure, unbuilt.ClassifyGaps({{0.5f}}, &two));
}

TEST(WordsegDnnTest, BreakThresholdOfOneHalf) {
  // The strokes end at x = 20 and start again at x = 90, so they form two groups with one gap
  // between them.
  const TraceBase<Point> two = MakeTrace({{{0, 0}, {20, 30}}, {{90, 0}, {110, 30}}});
  struct Case {
    float bias;
    float score;
    Words words;
  };
  // One stroke lies left of the gap, so the network gives 0.25 * 1 + bias. A bias of 0.25 reaches
  // 0.5 exactly, and a score equal to the threshold already breaks the words; 0.24 gives about
  // 0.49 and keeps them together. The expected score is written as a float sum to match the
  // network's arithmetic, since the comparison is exact.
  for (const Case& c : {Case{0.25f, 0.5f, {{0}, {1}}}, Case{0.24f, 0.25f + 0.24f, {{0, 1}}}}) {
    SCOPED_TRACE(c.bias);
    DnnWordExtractor extractor;
    Build(&extractor, StrokeCountNetwork(c.bias));
    DataMap data;
    ASSERT_EQ(kSuccess, extractor.Run(two, &data));
    const auto* r = data.FindModuleData<WordExtractor::DataType>("WordExtractor");
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(2u, r->groups.size());
    EXPECT_EQ(c.score, r->groups[0].score);
    // The pass gives no score to the last group; a whole run leaves it at 1.
    EXPECT_EQ(1.0f, r->groups[1].score);
    // Two groups have one gap, and its 20 values match the input width of the test network.
    ASSERT_EQ(1u, r->gap_features.size());
    EXPECT_EQ(20u, r->gap_features[0].size());
    EXPECT_EQ(c.words, r->words);
  }
}

TEST(WordsegDnnTest, OneGroupNeedsNoForwardPass) {
  DnnWordExtractor extractor;  // no network: a pass would fail
  DataMap data;
  ASSERT_EQ(kSuccess, extractor.Run(MakeTrace({{{0, 0}, {20, 30}}, {{5, 5}, {9, 9}}}), &data));
  // The second stroke, 5 to 9, lies within the first, 0 to 20, so there is one group, no gap and
  // one word.
  EXPECT_EQ((Words{{0, 1}}), extractor.result().words);
}

// The network takes 5 values while a gap has 20, so the pass fails inside Run.
TEST(WordsegDnnTest, FailedPassFailsTheRunWithTheExtractorsLogs) {
  DnnWordExtractor extractor;
  Build(&extractor, AffineNetworkBytes(5, std::vector<float>(5, 0.0f), std::vector<float>(5, 0.0f),
                                       0.0f, 0.0f));
  DataMap data;
  varnel::testing::HwrLogCapture log;
  EXPECT_EQ(kFailure, extractor.Run(MakeTrace({{{0, 0}, {20, 30}}, {{90, 0}, {110, 30}}}), &data));
  std::vector<std::string> reports;
  for (const std::string& line : log.lines()) {
    // Other sources may log the same failure, so only lines from the extractor's own source are
    // kept.
    if (line.find("rf_word_extractor(") != std::string::npos) reports.push_back(line);
  }
  ASSERT_EQ(4u, reports.size());
  // The failure is reported at each level as it is handed up, from the innermost function out to
  // Run.
  const char* functions[] = {"GetWordGroup", "GetWordIndexList", "GetWordWithIndice", "Run"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(
        varnel::testing::IsReportLine(reports[i], "rf_word_extractor", functions[i], kError1))
        << reports[i];
  }
  // A failed run still leaves its record in the map, so the presence of a record does not prove
  // success; the returned status does.
  EXPECT_NE(nullptr, data.FindModuleData<WordExtractor::DataType>("WordExtractor"));
}

TEST(WordsegDnnTest, ModelLoading) {
  // Configure reads the "binary" entry as a network.
  DnnWordExtractor configured;
  // The name given in the settings is looked up below "MultiRecognizer/", while the settings
  // themselves are found by their plain name.
  EXPECT_EQ(kSuccess,
            configured.Configure(nullptr,
                                 MakeResources({{"ws.ini", "binary=ws.nn\nthreshold=0.6\n"},
                                                {"MultiRecognizer/ws.nn", IdentityNetwork()}}),
                                 "ws.ini"));
  EXPECT_EQ(0.6, configured.threshold());
  EXPECT_EQ(2u, configured.network().layers().size());

  DnnWordExtractor rejected;
  EXPECT_EQ(kFailure, rejected.Configure(nullptr,
                                         MakeResources({{"ws.ini", "binary=ws.nn\n"},
                                                        {"MultiRecognizer/ws.nn", "DNSIG100"}}),
                                         "ws.ini"));
  // These settings have no threshold entry, so the default stays.
  EXPECT_EQ(0.5, rejected.threshold());

  DnnWordExtractor initialized;
  // Initialize takes no settings file and reads the network from a fixed resource name, so it
  // fails when that resource is absent.
  EXPECT_EQ(kSuccess,
            initialized.Initialize(
                nullptr, MakeResources({{"MultiRecognizer/word_seg_rf.bin", IdentityNetwork()}})));
  EXPECT_EQ(kFailure, initialized.Initialize(nullptr, MakeResources({})));

  // Named after this process, so that two runs of the suite at once (two
  // checkouts) do not write one file.
  const std::string path =
      ::testing::TempDir() + "wordseg_network_" + std::to_string(getpid()) + ".nn";
  {
    // The stream is closed at the end of this block, which puts the bytes on disk before
    // LoadModelFile reads them.
    std::ofstream out(path, std::ios::binary);
    out << IdentityNetwork();
  }
  DnnWordExtractor from_file;
  EXPECT_EQ(kSuccess, from_file.LoadModelFile(path));
  EXPECT_EQ(2u, from_file.network().layers().size());
  EXPECT_EQ(kFailure, from_file.LoadModelFile(path + ".missing"));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace varnel::hwr
