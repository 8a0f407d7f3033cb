// Random-forest model files and the gesture recognizer with a tiny model
// written by the tests.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/base/tests/zip_writer.h"
#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/hwr/api/v1/impl/gesture_recognizer_impl.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using varnel::testing::HwrLogCapture;
using varnel::testing::IsReportLine;
using varnel::testing::TempDir;
using Node = RandomForest::Node;

Node Inner(int32_t feature, float threshold, int32_t left, int32_t right) {
  return Node{feature, threshold, left, right, 0};
}
Node Leaf(int32_t label) { return Node{RandomForest::kLeaf, 0.0f, 0, 0, label}; }

// Feature 0 is twice the ink's width: narrow ink -> 1, wide ink -> 2.
RandomForest WidthForest() {
  RandomForest forest;
  EXPECT_TRUE(forest.Assign(3, 200, {{Inner(0, 50.0f, 1, 2), Leaf(1), Leaf(2)}}));
  return forest;
}

std::string Bytes(const RandomForest& forest) {
  std::ostringstream out;
  EXPECT_TRUE(forest.Save(out));
  return out.str();
}

TEST(RandomForestTest, SaveLoadRoundTripAndVotes) {
  RandomForest forest;
  ASSERT_TRUE(forest.Assign(4, 2,
                            {{Inner(0, 0.5f, 1, 2), Leaf(1), Leaf(3)},
                             {Inner(1, 0.5f, 1, 2), Leaf(3), Leaf(2)},
                             {Leaf(2)}}));
  const std::string bytes = Bytes(forest);
  EXPECT_EQ(0u, bytes.find("random_forest"));
  RandomForest loaded;
  std::istringstream in(bytes);
  ASSERT_TRUE(loaded.Load(in));
  EXPECT_EQ(4, loaded.class_count());
  EXPECT_EQ(3u, loaded.trees().size());
  // Votes {1, 3, 2}: a three-way tie goes to the lowest label.
  EXPECT_EQ(1, loaded.Predict({0.0f, 0.0f}));
  // Votes {3, 2, 2}.
  EXPECT_EQ(2, loaded.Predict({1.0f, 1.0f}));
  // Votes {3, 3, 2}.
  EXPECT_EQ(3, loaded.Predict({1.0f, 0.0f}));
  // Missing features read as 0.
  EXPECT_EQ(1, loaded.Predict({}));
  EXPECT_EQ(RandomForest::kNoClass, RandomForest().Predict({1.0f}));
}

// A split sends a value below its threshold to the first child; a value equal
// to the threshold goes to the second.
TEST(RandomForestTest, ThresholdIsStrictAndSharesCountEveryTree) {
  const RandomForest width = WidthForest();
  EXPECT_EQ(1, width.Predict({49.99f}));
  EXPECT_EQ(2, width.Predict({50.0f}));

  RandomForest forest;
  ASSERT_TRUE(forest.Assign(4, 2,
                            {{Inner(0, 0.5f, 1, 2), Leaf(1), Leaf(3)},
                             {Inner(1, 0.5f, 1, 2), Leaf(3), Leaf(2)},
                             {Leaf(2)},
                             {Leaf(3)}}));
  std::vector<float> shares;
  // Votes {1, 3, 2, 3}: class 3 has half the votes.
  EXPECT_EQ(3, forest.Predict({0.0f, 0.0f}, &shares));
  EXPECT_EQ((std::vector<float>{0.0f, 0.25f, 0.25f, 0.5f}), shares);
  // Votes {3, 2, 2, 3}: a tie of shares goes to the first class.
  EXPECT_EQ(2, forest.Predict({1.0f, 1.0f}, &shares));
  EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 0.5f, 0.5f}), shares);
  EXPECT_EQ(RandomForest::kNoClass, RandomForest().Predict({1.0f}, &shares));
  EXPECT_TRUE(shares.empty());
}

TEST(RandomForestTest, MalformedStreamsAreRejected) {
  const std::string good = Bytes(WidthForest());
  struct Case {
    const char* aim;
    std::string bytes;
  };
  std::string bad_child = good;
  bad_child[13 + 16 + 4 + 12] = 0;  // root's left child -> 0 (a loop)
  std::string bad_label = good;
  bad_label[good.size() - 1] = 0x7F;  // last leaf label far past the classes
  std::string huge_trees = good;
  huge_trees[13 + 12 + 3] = 0x7F;
  const std::vector<Case> cases = {
      {"empty", ""},
      {"wrong magic", "random_forests" + good.substr(13)},
      {"truncated", good.substr(0, good.size() - 3)},
      {"child pointing back", bad_child},
      {"label past the classes", bad_label},
      {"tree count past the limit", huge_trees},
  };
  for (const Case& c : cases) {
    RandomForest forest = WidthForest();
    std::istringstream in(c.bytes);
    EXPECT_FALSE(forest.Load(in)) << c.aim;
    EXPECT_EQ(1u, forest.trees().size()) << c.aim;  // unchanged
  }
}

class GestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = Engine::Create();
    gesture_ = static_cast<GestureRecognizerImpl*>(GestureRecognizer::Create(engine_));
  }
  void TearDown() override {
    GestureRecognizer::Destroy(gesture_);
    Engine::Destroy(engine_);
  }
  GestureType Classify(const TraceBase<Point>& trace, bool* ok) {
    InkContextImpl ink;
    ink.AddTrace(trace);
    GestureType type = static_cast<GestureType>(-99);
    *ok = gesture_->Run(&ink, &type);
    return type;
  }

  TempDir tmp_;
  Engine* engine_ = nullptr;
  GestureRecognizerImpl* gesture_ = nullptr;
};

TEST_F(GestureTest, ClassifiesWithTinyForestFromDirectoryAndZip) {
  const std::string manifest = "{\"Version\": \"1.9.6\", \"Gesture\": {\"RandomForest\": \"\"}}";
  tmp_.Write("gesture/manifest.json", manifest);
  tmp_.Write("gesture/gesture_rf.bin", Bytes(WidthForest()));
  const std::string zip = tmp_ / "gesture.zip";
  ASSERT_TRUE(varnel::testing::WriteZip(
      zip, {{"manifest.json", manifest}, {"gesture_rf.bin", Bytes(WidthForest())}}));
  bool ok = false;
  Classify(MakeTrace({{{0, 0}, {100, 0}}}), &ok);
  EXPECT_FALSE(ok);  // nothing loaded yet
  for (const std::string& path : {tmp_ / "gesture", zip}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(gesture_->Load(path));
    EXPECT_EQ(static_cast<GestureType>(2), Classify(MakeTrace({{{0, 0}, {50, 2}, {100, 0}}}), &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(static_cast<GestureType>(1), Classify(MakeTrace({{{0, 0}, {2, 50}, {0, 100}}}), &ok));
    EXPECT_TRUE(ok);
    // Two strokes, and a dot: no gesture, no classification.
    EXPECT_EQ(kNoGesture, Classify(MakeTrace({{{0, 0}, {100, 0}}, {{0, 50}, {100, 50}}}), &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(kNoGesture, Classify(MakeTrace({{{0, 0}, {7, 7}}}), &ok));
    EXPECT_TRUE(ok);
  }
  // Copies start unloaded; Clear keeps the model.
  GestureRecognizerImpl copy(*gesture_);
  EXPECT_FALSE(copy.loaded());
  gesture_->Clear();
  EXPECT_TRUE(gesture_->loaded());
  EXPECT_FALSE(gesture_->Run(nullptr, nullptr));
}

TEST_F(GestureTest, LoadFailures) {
  tmp_.Write("nomodel/manifest.json",
             "{\"Version\": \"1.9.6\", \"Gesture\": {\"RandomForest\": \"\"}}");
  tmp_.Write("badmodel/manifest.json",
             "{\"Version\": \"1.9.6\", \"Gesture\": {\"RandomForest\": \"\"}}");
  tmp_.Write("badmodel/gesture_rf.bin", "not a forest");
  HwrLogCapture log;
  EXPECT_FALSE(gesture_->Load(tmp_ / "missing"));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(gesture_->Load(tmp_ / "nomodel"));
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_TRUE(IsReportLine(log.lines()[0], "gesture_recognizer_impl", "Load",
                           "File open error:gesture_rf.bin\n"))
      << log.lines()[0];
  EXPECT_FALSE(gesture_->Load(tmp_ / "badmodel"));
  EXPECT_FALSE(gesture_->loaded());
}

TEST(GestureFeatures, DirectionRingShapeAndTurnFeatures) {
  // A horizontal stroke left to right of 11 points, resampled to 40 points:
  // 39 pairs, all in bin 0.
  std::vector<testing::Xy> stroke;
  for (int i = 0; i <= 10; ++i) stroke.emplace_back(10 * i, 40);
  const TraceBase<Point> trace = MakeTrace({stroke});
  std::vector<float> features;
  ASSERT_EQ(kSuccess, GestureRecognizerImpl::ExtractFeatures(trace, &features));
  ASSERT_GE(features.size(), 66u + 8u + 10u);
  EXPECT_EQ(3900.0f, features[66]);
  for (int b = 1; b < 8; ++b) EXPECT_EQ(0.0f, features[66 + b]) << b;
  for (int k = 0; k < 10; ++k) EXPECT_EQ(0.0f, features[74 + k]);
  // The two size values: 2 x width, 2 x height (plus ring counts in 0 and 1).
  EXPECT_GE(features[0], 200.0f);
  EXPECT_EQ(0.0f, features[64]);
  EXPECT_EQ(0.0f, features[65]);
  float ring_total = 0;
  for (int i = 2; i < 64; ++i) ring_total += features[i];
  EXPECT_GT(ring_total, 0.0f);
  // Shape: no crossing, then one closed-shape mark (all 0) per resampled
  // point; then the turns of the copy and of the input (none).
  const size_t shape = 66 + 8 + 39;
  ASSERT_EQ(shape + 1 + 40 + 2 + 2, features.size());
  for (size_t k = shape; k < shape + 41; ++k) EXPECT_EQ(0.0f, features[k]) << k;
  EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}),
            std::vector<float>(features.end() - 4, features.end()));

  // Out and back: one turn of 180 degrees; the closing 0 of the stroke's
  // last point (from 270) folds to 90, not a turn.
  std::vector<float> turns;
  ASSERT_TRUE(GestureRecognizerImpl::ExtractTurnFeatures(MakeTrace({{{0, 0}, {10, 0}, {0, 0}}}),
                                                         &turns));
  EXPECT_EQ((std::vector<float>{1.0f, 180.0f}), turns);
  turns.clear();
  ASSERT_TRUE(GestureRecognizerImpl::ExtractTurnFeatures(TraceBase<Point>(), &turns));
  EXPECT_EQ((std::vector<float>{0.0f, 0.0f}), turns);

  // A loop closed by crossing itself: one crossing, its stretch marked 1.
  std::vector<float> shape_features;
  ASSERT_TRUE(GestureRecognizerImpl::ExtractShapeFeatures(
      MakeTrace({{{0, 10}, {20, 10}, {20, 0}, {10, 0}, {10, 30}}}), &shape_features));
  EXPECT_EQ((std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}), shape_features);

  std::vector<float> none;
  EXPECT_NE(kSuccess, GestureRecognizerImpl::ExtractFeatures(TraceBase<Point>(), &none));
}

}  // namespace
}  // namespace varnel::hwr
