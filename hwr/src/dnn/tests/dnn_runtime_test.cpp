// The network runtime: models of every layout and precision load and run
// like the reference implementations; labels, filters and the pass cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "hwr/src/dnn/dnn.h"
#include "hwr/src/dnn/dnn_filter_layer.h"
#include "hwr/src/dnn/kernels.h"
#include "hwr/src/dnn/tests/dnn_log_capture.h"
#include "hwr/src/dnn/tests/dnn_test_support.h"

namespace varnel::dnn {
namespace {

using testing::Record;
using testing::TestModel;

// Tolerance of the single-precision runtime against the double reference,
// on probabilities and on tanh / BLSTM outputs in [-1, 1] (random weights in
// [-0.5, 0.5), inputs in [-2, 2), two stacked BLSTM layers).
constexpr double kBoundedTolerance = 2e-5;
// Relative tolerance on unbounded outputs (feed-forward, soft-ReLU).
constexpr double kRelativeTolerance = 2e-5;

// One input for Forward: sequences by steps by features, with one valid length per sequence. The
// views borrow the vectors held here, so a Pass has to outlive the Forward call that reads it, and
// resizing a vector makes views taken earlier stale.
struct Pass {
  MatrixBase<std::vector<float>, 3> x;
  std::vector<int> lengths;

  DnnFloatView view() { return MakeView(x); }
  DnnLengthView lens() {
    DnnLengthView v;
    v.begin = lengths.data();
    v.end = lengths.data() + lengths.size();
    v.dims[0] = lengths.size();
    return v;
  }
};

// Fills the steps beyond each length with random values too, not zeros, so a runtime that let
// padding leak into its output would miss the references.
Pass RandomPass(std::mt19937& rng, size_t d0, size_t d1, size_t d2, std::vector<int> lengths) {
  Pass r;
  r.x.dims[0] = d0;
  r.x.dims[1] = d1;
  r.x.dims[2] = d2;
  r.x.data = testing::RandomInput(rng, d0 * d1 * d2);
  r.lengths = std::move(lengths);
  return r;
}

Result BuildFrom(Dnn* dnn, const std::string& bytes) {
  std::istringstream in(bytes);
  return dnn->Build(in);
}

// Copies the plain values, padding steps included, so that a result can still be compared after a
// later Forward or Clear has changed the output.
std::vector<float> Values(const Dnn& dnn) {
  std::vector<float> v;
  for (const LogWrapper<float>& w : dnn.output().data) v.push_back(w.value);
  return v;
}

// A chain of layers to test. An activation record repeats the width before it, since it has no
// weights and cannot change the width.
struct Architecture {
  const char* name;
  uint32_t input_dim;
  std::vector<DnnLayerRecord> records;
  bool bounded;  // outputs in [-1, 1]
};

// Only the first entry ends in feed-forward and softmax, and only the last has a BLSTM of odd
// width; the test skips layouts by these two properties.
const Architecture kArchitectures[] = {
    {"two BLSTM, feed-forward, softmax",
     5,
     {Record(1, 8), Record(1, 6), Record(2, 7), Record(4, 7)},
     true},
    {"BLSTM, feed-forward, soft-ReLU", 4, {Record(1, 10), Record(2, 3), Record(5, 3)}, false},
    {"feed-forward, tanh, feed-forward", 6, {Record(2, 9), Record(6, 9), Record(2, 4)}, false},
    {"tanh first, BLSTM of odd width", 3, {Record(6, 3), Record(1, 7)}, true},
};

// The parameters are the file layout (0, 1 or 2) and whether the file stores doubles, which makes
// six instances.
class DnnModelTest : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

// Writes a random model in the given layout, loads it and checks its output twice: against the
// double-precision reference and against the single-precision loop.
TEST_P(DnnModelTest, ForwardMatchesTheReferences) {
  const auto [layout, use_double] = GetParam();
  for (const Architecture& arch : kArchitectures) {
    const bool layout0_shape = arch.records.size() >= 2 &&
                               arch.records[arch.records.size() - 2].type == 2 &&
                               arch.records.back().type == 4;
    // WriteModel throws for layout 0 unless the last two layers are feed-forward and softmax,
    // because that layout has no field for layer types.
    if (layout == 0 && !layout0_shape) continue;
    // Layouts 0 and 1 store cells per direction: their widths are even.
    bool odd_blstm = false;
    for (const DnnLayerRecord& r : arch.records)
      odd_blstm |= r.type == kDnnLayerBlstm && r.output_size % 2 != 0;
    // A width of 7 would be stored as 3 per direction and come back as 6, so the model read would
    // not be the model written.
    if (layout != 2 && odd_blstm) continue;
    // Each instance gets its own seed, such as 21 for layout 2 with doubles, and reseeds for every
    // architecture, so a failure repeats with the same numbers.
    std::mt19937 rng(layout * 10 + use_double);
    const TestModel desc =
        testing::RandomModel(rng, arch.input_dim, arch.records, layout, use_double);
    Dnn dnn;
    ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(desc)), kSuccess) << arch.name;
    ASSERT_EQ(dnn.model_info().records.size(), arch.records.size());
    // Layouts 0 and 1 store half of a BLSTM width, so this checks that loading turns it back into
    // the whole width.
    for (size_t i = 0; i < arch.records.size(); ++i) {
      EXPECT_EQ(dnn.model_info().records[i].output_size, arch.records[i].output_size) << arch.name;
    }
    EXPECT_EQ(dnn.labels().size(), arch.records.back().output_size);

    // The lengths cover a full sequence, a partly padded one and a single step, where the
    // recurrent layers have no earlier step to read.
    Pass run = RandomPass(rng, 3, 7, arch.input_dim, {7, 4, 1});
    // Both rounds use one loaded model with a Clear between them, so the second also shows that
    // nothing of the first pass remains.
    for (bool normalize : {true, false}) {
      ASSERT_EQ(dnn.Forward(run.view(), run.lens(), normalize), kSuccess) << arch.name;
      const std::vector<float> got = Values(dnn);
      const std::vector<double> ref =
          testing::ReferenceForward(desc, run.x.data, 3, 7, run.lengths, normalize);
      ASSERT_EQ(got.size(), ref.size());
      for (size_t i = 0; i < ref.size(); ++i) {
        // Unbounded outputs grow with the sums behind them, so their tolerance scales: a reference
        // of 50 allows 1e-3, while anything up to 1 in size allows 2e-5.
        const double tolerance =
            arch.bounded ? kBoundedTolerance : kRelativeTolerance * std::max(1.0, std::abs(ref[i]));
        ASSERT_NEAR(got[i], ref[i], tolerance) << arch.name << " element " << i;
      }
      std::string where;
      EXPECT_TRUE(testing::CloseToPlain(
          got, testing::PlainForward(desc, run.x.data, 3, 7, run.lengths, normalize), &where))
          << arch.name << " " << where;
      EXPECT_EQ(dnn.Clear(), kSuccess);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndPrecisions, DnnModelTest,
                         ::testing::Combine(::testing::Values(0u, 1u, 2u), ::testing::Bool()),
                         [](const auto& info) {
                           // Gives names such as layout2_double; googletest accepts only letters,
                           // digits and underscores here, and the names must differ.
                           return "layout" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_double" : "_float");
                         });

// The benchmark's network shape at a smaller size, with widths that leave
// partial panels and row tiles: every kernel set this CPU runs computes the
// same bits, within the activations' tolerance of the plain loop.
// The set the runtime starts with: the best one, or the one
// INKORA_DNN_KERNELS names when the CPU can run it (a CTest run of this
// binary sets it to "avx2").
std::string ExpectedKernelSet(const std::vector<std::string>& names) {
  const char* wanted = std::getenv("INKORA_DNN_KERNELS");
  // A name that is not in the list is passed over without an error, so the same setting can be
  // used on a CPU that lacks the set. The list must not be empty, since its front is the fallback.
  if (wanted != nullptr && std::find(names.begin(), names.end(), wanted) != names.end())
    return wanted;
  return names.front();
}

// Relies on the tests that switch kernels putting the starting set back, as all tests in a run
// share one process.
TEST(DnnRuntimeTest, TheEnvironmentChoosesTheKernelSet) {
  EXPECT_EQ(kernels::KernelName(), ExpectedKernelSet(kernels::AvailableKernelNames()));
}

TEST(DnnRuntimeTest, EveryKernelSetMatchesThePlainLoop) {
  // 37 cells give 148 gate units (partial panels only); 75 give 300: whole
  // recurrent tiles of every kernel set followed by whole and partial panels.
  for (uint32_t cells : {37u, 75u}) {
    SCOPED_TRACE(cells);
    std::mt19937 rng(99 + cells);
    // Layout 1 stores 37 or 75 cells per direction. The second BLSTM reads both directions of the
    // first, 74 or 150 values, so its input width differs from that of the first layer.
    const TestModel desc = testing::RandomModel(
        rng, 23, {Record(1, 2 * cells), Record(1, 2 * cells), Record(2, 100), Record(4, 100)}, 1,
        false, 0.3);
    // The second sequence stops at step 17 of 30, so the backward direction has to start in the
    // middle of the row.
    Pass run = RandomPass(rng, 2, 30, 23, {30, 17});
    const std::vector<float> plain =
        testing::PlainForward(desc, run.x.data, 2, 30, run.lengths, true);
    // Kept so that the set can be restored at the end of the round; the next round reads it again
    // and expects the starting set.
    const std::string chosen = kernels::KernelName();
    const std::vector<std::string> names = kernels::AvailableKernelNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(ExpectedKernelSet(names), chosen);
    EXPECT_EQ(names.back(), "portable");
    std::vector<float> first;
    for (const std::string& name : names) {
      ASSERT_TRUE(kernels::UseKernelsForTesting(name));
      // A new network for each set keeps weights packed by the previous set out of this
      // comparison; the next test covers switching on a live model.
      Dnn dnn;
      ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(desc)), kSuccess);
      ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess) << name;
      std::string where;
      EXPECT_TRUE(testing::CloseToPlain(Values(dnn), plain, &where)) << name << " " << where;
      // The first set in the list becomes the measure for the others. They are compared with it
      // exactly, while the plain loop gets a tolerance.
      if (first.empty()) first = Values(dnn);
      EXPECT_EQ(Values(dnn), first) << name << " against " << names.front();
    }
    ASSERT_TRUE(kernels::UseKernelsForTesting(chosen));
  }
  EXPECT_FALSE(kernels::UseKernelsForTesting("none"));
}

// The layers keep their weights in the kernels' packed form from pass to
// pass: a model running under one kernel set and then another, and a model
// built again with other weights, give what a fresh model gives.
TEST(DnnRuntimeTest, PackedWeightsFollowTheKernelSetAndTheModel) {
  std::mt19937 rng(5);
  // Both models come from one generator in turn, so they have equal shapes but different weights.
  // Weights left over from the first would fit the second without any size error and show only in
  // the values.
  const TestModel a = testing::RandomModel(
      rng, 23, {Record(1, 2 * 75), Record(2, 40), Record(4, 40)}, 1, false, 0.3);
  const TestModel b = testing::RandomModel(
      rng, 23, {Record(1, 2 * 75), Record(2, 40), Record(4, 40)}, 1, false, 0.3);
  Pass run = RandomPass(rng, 1, 20, 23, {20});
  const std::vector<float> plain_a = testing::PlainForward(a, run.x.data, 1, 20, run.lengths, true);
  const std::vector<float> plain_b = testing::PlainForward(b, run.x.data, 1, 20, run.lengths, true);
  const std::string chosen = kernels::KernelName();
  Dnn dnn;
  ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(a)), kSuccess);
  std::vector<float> first;
  for (const std::string& name : kernels::AvailableKernelNames()) {
    ASSERT_TRUE(kernels::UseKernelsForTesting(name));
    // The second pass runs without a Clear or a new Build, on the weights as the first pass left
    // them packed under this set.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess) << name;
      std::string where;
      EXPECT_TRUE(testing::CloseToPlain(Values(dnn), plain_a, &where)) << name << " " << where;
      // Filled once, under the first set, and then held across sets and passes, so every later
      // result has to equal it exactly.
      if (first.empty()) first = Values(dnn);
      EXPECT_EQ(Values(dnn), first) << name << " pass " << pass;
    }
  }
  ASSERT_TRUE(kernels::UseKernelsForTesting(chosen));
  // Builds into the same object, which by now holds packed weights of the first model.
  ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(b)), kSuccess);
  ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess);
  std::string where;
  EXPECT_TRUE(testing::CloseToPlain(Values(dnn), plain_b, &where)) << where;
}

// A fixed seed makes every call return the same model: 3 inputs and 4 classes. The labels include
// a space, one of two characters and an empty one, which LabelStrings needs.
TestModel SmallModel() {
  std::mt19937 rng(1);
  TestModel desc =
      testing::RandomModel(rng, 3, {Record(1, 4), Record(2, 4), Record(4, 4)}, 2, false);
  desc.labels = {u"a", u" ", u"bc", u""};
  return desc;
}

TEST(DnnRuntimeTest, OutputCarriesLogarithms) {
  Dnn dnn;
  ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(SmallModel())), kSuccess);
  std::mt19937 rng(2);
  // One sequence of 4 steps with length 3: of the 16 outputs the first 12 are computed and the
  // last 4 are padding.
  Pass run = RandomPass(rng, 1, 4, 3, {3});
  ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess);
  const auto& out = dnn.output();
  EXPECT_EQ(out.dims[0], 1u);
  EXPECT_EQ(out.dims[1], 4u);
  EXPECT_EQ(out.dims[2], 4u);
  ASSERT_EQ(out.data.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    const LogWrapper<float>& w = out.data[i];
    EXPECT_EQ(w.extra_log_value, LogWrapper<float>::kLogZero);
    if (i < 12) {
      EXPECT_EQ(w.log_value, std::log(w.value));
    } else {
      // Padding has probability 0, whose logarithm would be minus infinity; the output holds the
      // constant kLogZero instead.
      EXPECT_EQ(w.value, 0.0f);
      EXPECT_EQ(w.log_value, LogWrapper<float>::kLogZero);
    }
  }
  // The last layer's own output is still there for owners that read it.
  const DnnFloatView last = dnn.layers().back()->GetOutput();
  EXPECT_EQ(last.Size(), 16u);
  EXPECT_EQ(dnn.layers().front()->GetOutput().Size(), 0u) << "earlier outputs are released";
  // An owner that reads the output alone lets the layers' storage go first.
  std::vector<float> before;
  // out refers to the network's own output, so the values are copied first to show that releasing
  // the layers leaves them unchanged.
  for (const LogWrapper<float>& w : out.data) before.push_back(w.value);
  EXPECT_EQ(dnn.ReleaseLayerStorage(), kSuccess);
  EXPECT_EQ(dnn.layers().back()->GetOutput().Size(), 0u);
  ASSERT_EQ(out.data.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(out.data[i].value, before[i]) << i;
  EXPECT_EQ(dnn.Clear(), kSuccess);
  EXPECT_EQ(dnn.output().data.size(), 0u);
  EXPECT_EQ(dnn.output().dims[1], 0u);
  // Clearing again with nothing left to release still succeeds.
  EXPECT_EQ(dnn.Clear(), kSuccess);
  EXPECT_EQ(dnn.layers().back()->GetOutput().Size(), 0u);
}

TEST(DnnRuntimeTest, NormalisationSkipsZeroScales) {
  TestModel desc = SmallModel();
  // Only the middle column has a usable scale: (5 - 2) / 0.5 = 6. The other two keep 5, without
  // even the mean subtracted, where dividing by zero would give infinities.
  desc.mean = {1.0, 2.0, 3.0};
  desc.scale = {0.0, 0.5, 0.0};
  Dnn dnn;
  ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(desc)), kSuccess);
  Pass run;
  run.x.dims[0] = 1;
  run.x.dims[1] = 1;
  run.x.dims[2] = 3;
  run.x.data = {5.0f, 5.0f, 5.0f};
  run.lengths = {1};
  ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess);
  Pass manual = run;
  manual.x.data = {5.0f, 6.0f, 5.0f};
  const std::vector<float> normalised = Values(dnn);
  // Feeding the hand-computed row with normalisation off must give exactly the same output, so no
  // tolerance is needed.
  ASSERT_EQ(dnn.Forward(manual.view(), manual.lens(), false), kSuccess);
  EXPECT_EQ(Values(dnn), normalised);
}

// Each call breaks one precondition of Forward and must come back as kFailure; the closing call
// shows that a refusal leaves the network able to run.
TEST(DnnRuntimeTest, ForwardRefusals) {
  Dnn unbuilt;
  std::mt19937 rng(4);
  Pass run = RandomPass(rng, 1, 2, 3, {2});
  EXPECT_EQ(unbuilt.Forward(run.view(), run.lens(), true), kFailure);
  EXPECT_EQ(unbuilt.Forward(run.view(), run.lens(), false), kFailure);
  EXPECT_EQ(unbuilt.Clear(), kSuccess);

  Dnn dnn;
  ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(SmallModel())), kSuccess);
  // Rows of 4 values for a model of 3 inputs. Without normalisation the mean is not used, so the
  // first layer's width has to catch it.
  Pass wide = RandomPass(rng, 1, 2, 4, {2});
  EXPECT_EQ(dnn.Forward(wide.view(), wide.lens(), true), kFailure) << "width differs from the mean";
  EXPECT_EQ(dnn.Forward(wide.view(), wide.lens(), false), kFailure)
      << "width differs from the first layer";
  // A length of 3 in a buffer of 2 steps would read past the sequence.
  Pass long_length = RandomPass(rng, 1, 2, 3, {3});
  EXPECT_EQ(dnn.Forward(long_length.view(), long_length.lens(), true), kFailure);
  // Two sequences but only one length, so the second would have none.
  Pass few_lengths = RandomPass(rng, 2, 2, 3, {2});
  EXPECT_EQ(dnn.Forward(few_lengths.view(), few_lengths.lens(), true), kFailure);
  DnnFloatView short_view = run.view();
  // The dimensions promise 6 values and the view now holds 5.
  short_view.end -= 1;
  EXPECT_EQ(dnn.Forward(short_view, run.lens(), true), kFailure);
  DnnFloatView overflowing = run.view();
  // The element count, 3 times 2 to the 80th, does not fit in 64 bits and would wrap to 0.
  overflowing.dims[0] = uint64_t{1} << 40;
  overflowing.dims[1] = uint64_t{1} << 40;
  EXPECT_EQ(dnn.Forward(overflowing, run.lens(), true), kFailure);
  // Still usable afterwards.
  EXPECT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess);
}

TEST(DnnRuntimeTest, LabelStrings) {
  Dnn dnn;
  ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(SmallModel())), kSuccess);
  EXPECT_EQ(dnn.labels()[1], L" ");
  const std::vector<unsigned int> classes = {0, 1, 2, 0};
  std::wstring text = L"junk";
  // Labels 0, 1, 2 and 0 join to "a", " ", "bc" and "a". The old text is replaced, not extended.
  EXPECT_EQ(dnn.GetLabelString(classes, &text), kSuccess);
  EXPECT_EQ(text, L"a bca");
  // The two numbers are a half-open range whose end is cut to the list: 2 to 5 becomes 2 to 4,
  // while 2 to 2 below is empty.
  EXPECT_EQ(dnn.GetLabelString(classes, 2, 5, &text), kSuccess);
  EXPECT_EQ(text, L"bca");
  EXPECT_EQ(dnn.GetLabelString(classes, 2, 2, &text), kSuccess);
  EXPECT_EQ(text, L"");
  EXPECT_EQ(dnn.GetLabelString(classes, 4, 9, &text), kSuccess);
  EXPECT_EQ(text, L"");
  // A start beyond the end gives empty text and success, even at the largest unsigned value.
  EXPECT_EQ(dnn.GetLabelString(classes, 0xFFFFFFFFu, 3, &text), kSuccess);
  EXPECT_EQ(text, L"");
  // Class 3 has an empty label, which adds nothing and is no error.
  EXPECT_EQ(dnn.GetLabelString({0, 3, 2}, &text), kSuccess);
  EXPECT_EQ(text, L"abc");
  // Class 4 is one past the four labels.
  EXPECT_EQ(dnn.GetLabelString({0, 1, 4}, &text), kFailure);
  EXPECT_EQ(text, L"") << "emptied even after earlier labels were appended";
}

TEST(DnnRuntimeTest, ClassFilterInstallsOverTheLastLayer) {
  Dnn dnn;
  // Without a model there is no last layer to filter, so even an empty filter is refused.
  EXPECT_FALSE(dnn.SetClassFilter({}));
  ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(SmallModel())), kSuccess);
  const auto last = dnn.layers().back();
  // Five entries for four classes are refused, and the last layer stays the same object.
  EXPECT_FALSE(dnn.SetClassFilter({0, 1, 2, 3, 0}));
  EXPECT_EQ(dnn.layers().back(), last);
  {
    testing::HwrLines log;
    // The nearest values on either side of the valid classes 0 to 3.
    EXPECT_FALSE(dnn.SetClassFilter({4}));
    EXPECT_FALSE(dnn.SetClassFilter({-1}));
    EXPECT_TRUE(log.Contains("SetClassFilter"));
  }
  EXPECT_EQ(dnn.layers().back(), last);

  std::mt19937 rng(8);
  Pass run = RandomPass(rng, 1, 3, 3, {3});
  ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess);
  const std::vector<float> plain = Values(dnn);

  // An empty filter is accepted on a built model and changes neither the number of layers nor any
  // output value.
  ASSERT_TRUE(dnn.SetClassFilter({}));
  EXPECT_EQ(dnn.layers().size(), 3u);
  ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess);
  EXPECT_EQ(Values(dnn), plain);

  ASSERT_TRUE(dnn.SetClassFilter({2}));
  ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess);
  const std::vector<float> filtered = Values(dnn);
  // Each step has 4 outputs, so class 2 of step t is at t * 4 + 2. It drops to zero and the other
  // three are scaled to sum to 1 again.
  for (size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(filtered[t * 4 + 2], 0.0f);
    EXPECT_EQ(dnn.output().data[t * 4 + 2].log_value, LogWrapper<float>::kLogZero);
    EXPECT_NEAR(filtered[t * 4] + filtered[t * 4 + 1] + filtered[t * 4 + 3], 1.0f, 1e-6f);
  }
  // Everything filtered: a defined all-zero result.
  ASSERT_TRUE(dnn.SetClassFilter({0, 1, 3}));
  ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess);
  EXPECT_EQ(Values(dnn), std::vector<float>(12, 0.0f));
  EXPECT_EQ(dnn.Clear(), kSuccess);
}

// A model file read through a file stream, with a label set of the size of
// a large script, measured once rather than per field.
TEST(DnnRuntimeTest, ModelFileWithManyLabelsLoads) {
  std::mt19937 rng(12);
  const TestModel desc =
      testing::RandomModel(rng, 4, {Record(2, 20000), Record(4, 20000)}, 2, false, 0.1);
  // Named after this process, so that two runs of the suite at once (two
  // checkouts) do not write one file.
  const std::string path =
      ::testing::TempDir() + "dnn_many_labels_" + std::to_string(getpid()) + ".bin";
  {
    // The inner scope closes the stream, which flushes the file before it is opened for reading.
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = testing::WriteModel(desc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::ifstream in(path, std::ios::binary);
  Dnn dnn;
  ASSERT_EQ(dnn.Build(in), kSuccess);
  ASSERT_EQ(dnn.labels().size(), 20000u);
  // RandomModel names the classes c0, c1 and so on, so the last label shows that no label before
  // it was misread or skipped.
  EXPECT_EQ(dnn.labels()[19999], L"c19999");
  std::remove(path.c_str());
}

TEST(DnnRuntimeTest, SecondBuildReplacesTheModel) {
  std::mt19937 rng(6);
  const TestModel a = testing::RandomModel(rng, 3, {Record(2, 5), Record(4, 5)}, 2, false);
  // Differs from the first model in input width, layer types, layout and precision, so anything
  // kept from the first would not fit.
  const TestModel b =
      testing::RandomModel(rng, 4, {Record(1, 6), Record(2, 2), Record(4, 2)}, 0, true);
  Dnn dnn;
  ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(a)), kSuccess);
  // This filter has to go with the first model. Left in place, it would zero class 1 of the new
  // two-class model and push class 0 to 1.
  ASSERT_TRUE(dnn.SetClassFilter({1}));
  ASSERT_EQ(BuildFrom(&dnn, testing::WriteModel(b)), kSuccess);
  EXPECT_EQ(dnn.layers().size(), 3u);
  EXPECT_EQ(dnn.labels().size(), 2u);
  Pass run = RandomPass(rng, 1, 5, 4, {5});
  ASSERT_EQ(dnn.Forward(run.view(), run.lens(), true), kSuccess);
  std::string where;
  EXPECT_TRUE(testing::CloseToPlain(
      Values(dnn), testing::PlainForward(b, run.x.data, 1, 5, run.lengths, true), &where))
      << where;
}

}  // namespace
}  // namespace varnel::dnn
