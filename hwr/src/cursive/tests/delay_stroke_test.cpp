#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libsvm/svm.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/cursive/delay_stroke/delay_stroke_classifier.h"
#include "hwr/src/cursive/delay_stroke/svm_model.h"
#include "hwr/src/cursive/features/l7/l7_feature_extractor.h"
#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/cursive/tests/slice_test_util.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

// While set, temporary files cannot be made (as on a device without a
// writable /tmp): the process's mkstemp fails.
std::atomic<bool> delay_stroke_test_no_temporary_files{false};

extern "C" int mkstemp(char* name_template) {
  if (delay_stroke_test_no_temporary_files.load()) {
    errno = EACCES;
    return -1;
  }
  using Mkstemp = int (*)(char*);
  static const Mkstemp real = reinterpret_cast<Mkstemp>(dlsym(RTLD_NEXT, "mkstemp"));
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return real(name_template);
}

namespace varnel::hwr::cursive {
namespace delay_stroke_test {
namespace {

using hwr::testing::Line;
using hwr::testing::Strokes;
using hwr::testing::Xy;
using Trace = TraceBase<Point>;
using Options = std::map<std::string, std::string>;

constexpr uint64_t kNoFrame = std::numeric_limits<uint64_t>::max();
// Position of "upper band edge minus the stroke's lowest y" in the feature
// vector (LIBSVM index 72): positive for ink entirely above the core band.
constexpr int kAboveBandIndex = 72;

MemoryDataBlock Block(const std::string& bytes) {
  MemoryDataBlock block;
  if (!bytes.empty()) {
    boost::shared_ptr<DataBlockElementBase> element = block;
    element->resize(bytes.size());
    std::memcpy(element->get(), bytes.data(), bytes.size());
  }
  return block;
}

// Trains a linear two-class SVM with LIBSVM on synthetic feature vectors in
// which only the above-band value is set: ink above the band is class 1, ink
// reaching into the band class 0. Returns the saved model text.
std::string TrainAboveBandModel() {
  const double values[] = {60, 40, 25, 10, -10, -40, -80, -120};
  const size_t n = sizeof(values) / sizeof(values[0]);
  std::vector<std::vector<svm_node>> rows(n);
  std::vector<svm_node*> x(n);
  std::vector<double> y(n);
  for (size_t i = 0; i < n; ++i) {
    rows[i] = {{kAboveBandIndex, values[i]}, {-1, 0.0}};
    x[i] = rows[i].data();
    y[i] = values[i] > 0 ? 1.0 : 0.0;
  }
  svm_problem problem{};
  problem.l = static_cast<int>(n);
  problem.y = y.data();
  problem.x = x.data();
  svm_parameter param{};
  param.svm_type = C_SVC;
  param.kernel_type = LINEAR;
  param.C = 1.0;
  param.eps = 1e-4;
  param.cache_size = 10;
  param.gamma = 1.0;
  EXPECT_EQ(svm_check_parameter(&problem, &param), nullptr);
  svm_set_print_string_function([](const char*) {});
  svm_model* model = svm_train(&problem, &param);
  char path[] = "/tmp/delay-stroke-test-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(svm_save_model(path, model), 0);
  svm_free_and_destroy_model(&model);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

// A regression model that answers `value` for every input.
std::string ConstantModel(double value) {
  std::ostringstream text;
  text << "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho " << -value
       << "\nSV\n0 1:1\n";
  return text.str();
}

std::string ForestText(int label) {
  RandomForest forest;
  RandomForest::Tree tree(1);
  tree[0].label = label;
  EXPECT_TRUE(forest.Assign(2, 74, {tree}));
  std::ostringstream out;
  EXPECT_TRUE(forest.Save(out));
  return out.str();
}

// "uu" written as two body strokes left to right, then the dot of an i
// placed back above the first: the late stroke.
Trace LateDotWord() {
  std::vector<Xy> first = Line(0, 100, 40, 180, 9);
  for (const Xy& xy : Line(40, 180, 90, 100, 9)) first.push_back(xy);
  std::vector<Xy> second = Line(110, 100, 150, 180, 9);
  for (const Xy& xy : Line(150, 180, 200, 100, 9)) second.push_back(xy);
  return Strokes({first, second, Line(40, 40, 44, 44, 3)});
}

TEST(DelayStrokeClassifierTest, LateDotLabelledByTrainedSvm) {
  DelayStrokeClassifier classifier;
  ASSERT_EQ(classifier.Create(Block(TrainAboveBandModel())), kSuccess);
  std::vector<int> labels;
  EXPECT_EQ(classifier.Classify(LateDotWord(), {100, 180}, &labels), kSuccess);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 1}));

  // A body stroke written back to the left is asked about and stays 0; the
  // stroke after a delayed one is compared with the last accepted stroke.
  const Trace back = Strokes({Line(100, 100, 200, 180, 9), Line(40, 40, 44, 44, 3),
                              Line(0, 100, 60, 180, 9), Line(250, 100, 300, 180, 9)});
  EXPECT_EQ(classifier.Classify(back, {100, 180}, &labels), kSuccess);
  EXPECT_EQ(labels, (std::vector<int>{0, 1, 0, 0}));
}

TEST(DelayStrokeClassifierTest, StrokesNeedingNoDecision) {
  // A model that calls everything delayed shows which strokes it was asked
  // about.
  DelayStrokeClassifier classifier;
  ASSERT_EQ(classifier.Create(Block(ConstantModel(3.0))), kSuccess);
  struct Case {
    const char* name;
    Trace trace;
    std::vector<int> labels;
  };
  const Case cases[] = {
      {"empty trace", Trace(), {}},
      {"one stroke", Strokes({Line(0, 0, 50, 50, 5)}), {0}},
      {"continues right", Strokes({Line(0, 0, 50, 50, 5), Line(51, 0, 60, 50, 5)}), {0, 0}},
      {"starts at the same x", Strokes({Line(0, 0, 50, 50, 5), Line(50, 0, 60, 50, 5)}), {0, 3}},
      {"after a delayed stroke",
       Strokes({Line(0, 0, 50, 50, 5), Line(10, 0, 20, 5, 3), Line(30, 0, 40, 5, 3)}),
       {0, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> labels = {7, 7, 7, 7, 7};
    EXPECT_EQ(classifier.Classify(c.trace, {0, 50}, &labels), kSuccess);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(DelayStrokeClassifierTest, PredictionTruncatesTowardZero) {
  const struct {
    double prediction;
    int label;
  } cases[] = {{1.7, 1}, {-0.5, 0}, {-1.5, -1}, {0.0, 0}, {2.0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prediction);
    SVMDelayStrokeClassifer svm;
    ASSERT_EQ(svm.Initialize(Block(ConstantModel(c.prediction))), kSuccess);
    int label = 99;
    EXPECT_TRUE(svm.ClassifyStroke(std::vector<double>(74, 1.0), &label));
    EXPECT_EQ(label, c.label);
  }
  SVMDelayStrokeClassifer empty;
  int label = 99;
  EXPECT_FALSE(empty.ClassifyStroke({1.0}, &label));
  EXPECT_EQ(label, 99);
}

TEST(DelayStrokeClassifierTest, FirstWordSelectsTheModel) {
  const std::string forest = ForestText(1);
  const std::string body = forest.substr(std::string("random_forest").size());
  const struct {
    const char* name;
    std::string text;
    Result result;
    bool forest;
  } cases[] = {
      {"forest", forest, kSuccess, true},
      {"capital letter", "Random_forest" + body, kFailure, false},
      {"longer word", "random_forests" + body, kFailure, false},
      {"shorter word", "random_fores" + body, kFailure, false},
      {"svm text", ConstantModel(1.0), kSuccess, false},
      {"forest name as a text word", "random_forest 1 2 3\n", kFailure, true},
      {"empty block", "", kFailure, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DelayStrokeClassifier classifier;
    EXPECT_EQ(classifier.Create(Block(c.text)), c.result);
    ASSERT_EQ(classifier.Size(), c.result == kSuccess ? 1u : 0u);
    if (c.result != kSuccess) continue;
    EXPECT_EQ(dynamic_cast<RFDelayStrokeClassifer*>(classifier.modules[0].get()) != nullptr,
              c.forest);
    std::vector<int> labels;
    EXPECT_EQ(classifier.Classify(LateDotWord(), {100, 180}, &labels), kSuccess);
    EXPECT_EQ(labels, (std::vector<int>{0, 0, 1}));
  }
}

TEST(DelayStrokeClassifierTest, HolderLifecycle) {
  DelayStrokeClassifier classifier;
  std::vector<int> labels = {5};
  // Nothing held: failure, labels untouched.
  EXPECT_TRUE(classifier.Empty());
  EXPECT_EQ(classifier.Classify(LateDotWord(), {100, 180}, &labels), kFailure);
  EXPECT_EQ(labels, std::vector<int>{5});
  // Modules come in only through Create; a refused module stays the caller's.
  SVMDelayStrokeClassifer outside;
  EXPECT_FALSE(classifier.AddModule(&outside));
  EXPECT_TRUE(classifier.Empty());
  // A second Create replaces the first model.
  ASSERT_EQ(classifier.Create(Block(ConstantModel(1.0))), kSuccess);
  ASSERT_EQ(classifier.Create(Block(ConstantModel(0.0))), kSuccess);
  EXPECT_EQ(classifier.Size(), 1u);
  EXPECT_EQ(classifier.Classify(LateDotWord(), {100, 180}, &labels), kSuccess);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 0}));
  // A model that does not load leaves nothing held.
  EXPECT_EQ(classifier.Create(Block("garbage")), kFailure);
  EXPECT_TRUE(classifier.Empty());
  labels = {5};
  EXPECT_EQ(classifier.Classify(LateDotWord(), {100, 180}, &labels), kFailure);
  EXPECT_EQ(labels, std::vector<int>{5});
  classifier.Clear();
  EXPECT_EQ(classifier.Size(), 0u);

  // A classifier that cannot decide ends the line with an error; the strokes
  // not yet decided stay 0.
  varnel::testing::HwrLogCapture log;
  SVMDelayStrokeClassifer unloaded;
  labels.clear();
  EXPECT_EQ(classifier.ClassifyStrokes(&unloaded, LateDotWord(), {100, 180}, &labels), kFailure);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 0}));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("delay_stroke_classifier"), std::string::npos);
  EXPECT_NE(lines[0].find(")->CheckDelayStroke: Error ClassifyStroke\n"), std::string::npos);
}

TEST(SvmModelTest, LoadsWithoutATemporaryDirectory) {
  delay_stroke_test_no_temporary_files = true;
  SvmModel model;
  const std::string text = ConstantModel(1.0);
  const bool loaded = model.Load(text.data(), text.size());
  delay_stroke_test_no_temporary_files = false;
  ASSERT_TRUE(loaded);
  EXPECT_DOUBLE_EQ(model.Predict(std::vector<double>{0.0}), 1.0);
  // The loader keeps no descriptor open: a second load into the same holder
  // and a refused text leave the table as it was.
  const int before = dup(0);
  close(before);
  ASSERT_TRUE(model.Load(text.data(), text.size()));
  EXPECT_FALSE(model.Load("junk", 4));
  const int after = dup(0);
  close(after);
  EXPECT_EQ(after, before);
}

TEST(SvmModelTest, MalformedTextsAreRefused) {
  const std::string good = ConstantModel(1.0);
  const std::string classes =
      "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 2\nrho 0\nlabel 1 0\n"
      "nr_sv 1 1\nSV\n1 1:1\n-1 1:-1\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not a model", "hello world\n"},
      {"no SV section", "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\n"},
      {"unknown svm type", "svm_type magic\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n0 1:1\n"},
      {"unknown kernel", "svm_type epsilon_svr\nkernel_type warp\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n0 1:1\n"},
      {"unknown key", "svm_type epsilon_svr\nkernel_type linear\nfoo 1\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n0 1:1\n"},
      {"fewer vectors than total_sv",
       "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 5\nrho 0\nSV\n0 1:1\n"},
      {"more vectors than total_sv",
       "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n0 1:1\n0 1:2\n"},
      {"negative total_sv",
       "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv -1\nrho 0\nSV\n0 1:1\n"},
      {"one class", "svm_type epsilon_svr\nkernel_type linear\nnr_class 1\ntotal_sv 1\nrho 0\nSV\n0 1:1\n"},
      {"huge class count",
       "svm_type c_svc\nkernel_type linear\nnr_class 99999999\ntotal_sv 1\nrho 0\nSV\n0 1:1\n"},
      {"rho count wrong",
       "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0 1\nSV\n0 1:1\n"},
      {"nr_sv disagrees with total_sv",
       "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 2\nrho 0\nlabel 1 0\nnr_sv 2 1\n"
       "SV\n1 1:1\n-1 1:-1\n"},
      {"labels missing",
       "svm_type c_svc\nkernel_type linear\nnr_class 2\ntotal_sv 2\nrho 0\nnr_sv 1 1\nSV\n1 1:1\n-1 1:-1\n"},
      {"coefficient not a number",
       "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\nSV\nx 1:1\n"},
      {"indices not rising",
       "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n0 2:1 1:1\n"},
      {"index zero",
       "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n0 0:1\n"},
      {"pair without colon",
       "svm_type epsilon_svr\nkernel_type linear\nnr_class 2\ntotal_sv 1\nrho 0\nSV\n0 1\n"},
      {"cut by a NUL byte", good.substr(0, good.find("SV")) + std::string(1, '\0') + "SV\n0 1:1\n"},
      {"cut before the vectors", good.substr(0, good.find("SV") + 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SvmModel model;
    EXPECT_FALSE(model.Load(c.text.data(), c.text.size()));
    EXPECT_TRUE(model.Empty());
    SVMDelayStrokeClassifer svm;
    EXPECT_EQ(svm.Initialize(Block(c.text)), kFailure);
  }
  for (const std::string& text : {good, classes}) {
    SvmModel model;
    EXPECT_TRUE(model.Load(text.data(), text.size()));
    EXPECT_FALSE(model.Empty());
    // A failed load keeps the held model.
    EXPECT_FALSE(model.Load("x", 1));
    EXPECT_FALSE(model.Empty());
  }
}

TEST(SvmModelTest, ReadsOnlyItsBlock) {
  // The model text in a heap block of exactly its size, no NUL after it: a
  // reader that treats it as a C string reads past the block.
  const std::string text = ConstantModel(1.7);
  std::unique_ptr<char[]> exact(new char[text.size()]);
  std::memcpy(exact.get(), text.data(), text.size());
  SvmModel model;
  ASSERT_TRUE(model.Load(exact.get(), text.size()));
  EXPECT_NEAR(model.Predict({0.0}), 1.7, 1e-9);
  // The same text from a stream.
  std::istringstream in(text);
  SvmModel streamed;
  ASSERT_TRUE(streamed.Load(in));
  EXPECT_NEAR(streamed.Predict({0.0}), 1.7, 1e-9);
}

TEST(DelayStrokeFeatureTest, ValuesAgainstBandAndContext) {
  const Trace word = LateDotWord();
  const SegmentBase<const Trace, Trace::ConstRange> strokes(word, 1);
  ASSERT_EQ(strokes.Size(), 3u);
  MutableArray<Trace::ConstRange> context;
  context.PushBack(strokes[0]);
  context.PushBack(strokes[1]);
  const std::vector<Rect> rects = {PointBound(strokes[0]), PointBound(strokes[1])};
  std::vector<double> f;
  ASSERT_EQ(DelayStrokeClassifier::GetStrokeFeature(word, strokes[2], context, rects, {100, 180},
                                                    &f),
            kSuccess);
  ASSERT_EQ(f.size(), 74u);
  // Start of the dot against the end of the second stroke (200, 100): band
  // height 80.
  EXPECT_DOUBLE_EQ(f[0], (40.0 - 200) * 100 / 80);
  EXPECT_DOUBLE_EQ(f[1], (40.0 - 100) * 100 / 80);
  // The dot is far above the band: none of it inside.
  EXPECT_DOUBLE_EQ(f[67], (40.0 - 100) / 80 * 1000);
  EXPECT_DOUBLE_EQ(f[68], std::abs(180.0 - 40) / (80 + 4) * 1000);
  EXPECT_DOUBLE_EQ(f[69], 1.0);             // no crossing: anchored on the last stroke
  EXPECT_DOUBLE_EQ(f[70], (44.0 - 200) * 100 / 80);
  EXPECT_DOUBLE_EQ(f[71], 100.0 - 44);      // above the band, in trace units
  EXPECT_DOUBLE_EQ(f[72], 18.0 + 1 + 3);    // second stroke, its mark, the dot
  EXPECT_DOUBLE_EQ(f[73], 3.0);
  // The last stroke runs 1.5 band heights along the band right of the dot.
  EXPECT_DOUBLE_EQ(f[66], 100.0);
  // The dot's own window holds ink; the context window around its centroid
  // holds the strokes' ink near it.
  double own = 0;
  for (int i = 34; i < 66; ++i) own += f[static_cast<size_t>(i)];
  EXPECT_GT(own, 0.0);

  // Band of zero height: every value finite.
  ASSERT_EQ(DelayStrokeClassifier::GetStrokeFeature(word, strokes[2], context, rects, {120, 120},
                                                    &f),
            kSuccess);
  for (size_t i = 0; i < f.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::isfinite(f[i]));
  }
  // No decision for a stroke right of the context's end.
  MutableArray<Trace::ConstRange> first_only;
  first_only.PushBack(strokes[0]);
  EXPECT_EQ(DelayStrokeClassifier::GetStrokeFeature(word, strokes[1], first_only, rects,
                                                    {100, 180}, &f),
            kFailure);
}

TEST(DelayStrokeFeatureTest, WindowRingsAndSectors) {
  // A short stroke through the window centre sets pixels of ring 0.
  const Trace centre = Strokes({{{15, 15}, {15, 15}}});
  const SegmentBase<const Trace, Trace::ConstRange> strokes(centre, 1);
  std::vector<double> f;
  DelayStrokeClassifier::GetWindowFeature(strokes, {0, 0, 30, 30}, &f);
  ASSERT_EQ(f.size(), 32u);
  std::vector<double> expected(32, 0.0);
  expected[2] = 100.0;  // centre pixel: angle 0 turned to 90, sector 2
  EXPECT_EQ(f, expected);
  // A window without ink of the strokes.
  DelayStrokeClassifier::GetWindowFeature(strokes, {100, 100, 130, 130}, &f);
  EXPECT_EQ(f, std::vector<double>(32, 0.0));
}

// Through the extractors: the slice extractor drops the late dot from the
// frame sequence, the L7 extractor moves it back into reading order.
TEST(DelayStrokeExtractorTest, SliceAndL7TreatTheLateDot) {
  DelayStrokeClassifier classifier;
  ASSERT_EQ(classifier.Create(Block(TrainAboveBandModel())), kSuccess);
  const Trace word = LateDotWord();

  FeatureParam slice_param;
  slice_param.type = 1002;
  ServicedExtractor<SliceFeatureExtractor> slice(slice_param);
  slice.SetLineServices(hwr::testing::DetectorServices());
  std::vector<std::vector<float>> plain_frames;
  FeatureInfo plain;
  ASSERT_EQ(slice.Extract(word, &plain_frames, &plain), kSuccess);
  slice.SetDelayStrokeClassifier(&classifier);
  std::vector<std::vector<float>> frames;
  FeatureInfo info;
  ASSERT_EQ(slice.Extract(word, &frames, &info), kSuccess);
  slice.SetDelayStrokeClassifier(nullptr);
  ASSERT_EQ(info.ranges.Size(), 3u);
  EXPECT_NE(info.ranges[0].begin, kNoFrame);
  EXPECT_NE(info.ranges[1].begin, kNoFrame);
  EXPECT_EQ(info.ranges[2].begin, kNoFrame);
  EXPECT_EQ(info.ranges[2].end, kNoFrame);
  ASSERT_EQ(plain.ranges.Size(), 3u);
  EXPECT_NE(plain.ranges[2].begin, kNoFrame);
  EXPECT_LT(frames.size(), plain_frames.size());

  FeatureParam l7_param;
  l7_param.type = 1004;
  ServicedExtractor<L7FeatureExtractor> l7(l7_param);
  l7.SetLineServices(hwr::testing::DetectorServices());
  FeatureInfo l7_plain;
  std::vector<std::vector<float>> l7_frames;
  ASSERT_EQ(l7.Extract(word, &l7_frames, &l7_plain), kSuccess);
  EXPECT_EQ(l7_plain.stroke_index, (std::vector<int>{0, 1, 2}));
  l7.SetDelayStrokeClassifier(&classifier);
  FeatureInfo l7_info;
  ASSERT_EQ(l7.Extract(word, &l7_frames, &l7_info), kSuccess);
  l7.SetDelayStrokeClassifier(nullptr);
  EXPECT_EQ(l7_info.stroke_index, (std::vector<int>{0, 2, 1}));
}

// Real words: the dots of i and j come late in UNIPEN ink. The model only
// knows "ink above the band", so the check is on what the extractors make of
// the labels: every delayed stroke loses its frames in the slice extractor,
// and the L7 order is a permutation of the strokes.
TEST(DelayStrokeExtractorTest, RealWords) {
  hwr::testing::UnipenReader reader(hwr::testing::UnipenRoot());
  std::vector<hwr::testing::UnipenSample> samples;
  std::string error;
  for (const char* words : {"data/6/apc/apc25/app2550.dat", "data/6/apc/apc18/app1816.dat",
                            "data/6/apc/apc22/app2245.dat"}) {
    ASSERT_TRUE(reader.Read(words, &samples, &error)) << error;
  }
  DelayStrokeClassifier classifier;
  ASSERT_EQ(classifier.Create(Block(TrainAboveBandModel())), kSuccess);
  FeatureParam slice_param;
  slice_param.type = 1002;
  ServicedExtractor<SliceFeatureExtractor> slice(slice_param);
  slice.SetLineServices(hwr::testing::DetectorServices());
  slice.SetDelayStrokeClassifier(&classifier);
  FeatureParam l7_param;
  l7_param.type = 1004;
  ServicedExtractor<L7FeatureExtractor> l7(l7_param);
  l7.SetLineServices(hwr::testing::DetectorServices());
  l7.SetDelayStrokeClassifier(&classifier);
  size_t dotted_words = 0;
  size_t dotted_found = 0;
  for (const hwr::testing::UnipenSample& sample : samples) {
    const SegmentBase<const Trace, Trace::ConstRange> strokes(sample.trace, 1);
    if (strokes.Size() < 2) continue;
    SCOPED_TRACE(sample.label);
    Trace normalised;
    Pair<int, int> band;
    hwr::testing::BodyBandDetect(sample.trace, &normalised, &band);
    std::vector<int> labels;
    ASSERT_EQ(classifier.Classify(normalised, band, &labels), kSuccess);
    ASSERT_EQ(labels.size(), strokes.Size());
    EXPECT_EQ(labels[0], 0);
    const bool dotted = sample.label.find_first_of("ij") != std::string::npos;
    const bool delayed = std::count(labels.begin(), labels.end(), 0) != static_cast<long>(labels.size());
    dotted_words += dotted ? 1 : 0;
    dotted_found += dotted && delayed ? 1 : 0;

    std::vector<std::vector<float>> frames;
    FeatureInfo info;
    ASSERT_EQ(slice.Extract(sample.trace, &frames, &info), kSuccess);
    // The slice extractor classifies its own normalised copy of the line;
    // its late strokes have no frames, the others end inside the frames.
    ASSERT_EQ(info.ranges.Size(), strokes.Size());
    EXPECT_NE(info.ranges[0].begin, kNoFrame);
    for (size_t i = 0; i < info.ranges.Size(); ++i) {
      if (info.ranges[i].begin == kNoFrame) {
        EXPECT_EQ(info.ranges[i].end, kNoFrame);
      } else {
        EXPECT_LE(info.ranges[i].end, frames.size() + 1);
      }
    }
    FeatureInfo l7_info;
    ASSERT_EQ(l7.Extract(sample.trace, &frames, &l7_info), kSuccess);
    std::vector<int> order = l7_info.stroke_index;
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>(i));
  }
  slice.SetDelayStrokeClassifier(nullptr);
  l7.SetDelayStrokeClassifier(nullptr);
  std::printf("words with i or j: %zu, with a stroke labelled late: %zu\n", dotted_words,
              dotted_found);
  ASSERT_GT(dotted_words, 0u);
  EXPECT_GT(dotted_found, 0u);
}

}  // namespace
}  // namespace delay_stroke_test
}  // namespace varnel::hwr::cursive
