// Layers on their own: sizes, weight layout, time handling and the functions.
#include <gtest/gtest.h>

#include <bit>
#include <boost/make_shared.hpp>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "hwr/src/dnn/dnn_activation_layers.h"
#include "hwr/src/dnn/dnn_blstm_layer.h"
#include "hwr/src/dnn/dnn_feed_forward_layer.h"
#include "hwr/src/dnn/dnn_filter_layer.h"
#include "hwr/src/dnn/log_wrapper.h"
#include "hwr/src/dnn/tests/dnn_test_support.h"

namespace varnel::dnn {
namespace {

// Input tensor and lengths owned by the test, with views for Forward.
struct Batch {
  MatrixBase<std::vector<float>, 3> x;
  std::vector<int> lengths;

  Batch(uint64_t d0, uint64_t d1, uint64_t d2, std::vector<float> values, std::vector<int> lens)
      : lengths(std::move(lens)) {
    // The dimensions are stored without checking them against the number of values, so a test can
    // pass a shape its data does not fill: 2 x 3 x 2 with 11 floats, say.
    x.dims[0] = d0;
    x.dims[1] = d1;
    x.dims[2] = d2;
    x.data = std::move(values);
  }
  DnnFloatView view() { return MakeView(x); }
  DnnLengthView lens() {
    // The view points into `lengths`, so the Batch has to outlive its use. The count comes from
    // the vector and not from d0, which lets a test supply too few lengths.
    DnnLengthView v;
    v.begin = lengths.data();
    v.end = lengths.data() + lengths.size();
    v.dims[0] = lengths.size();
    return v;
  }
};

std::vector<float> Out(DnnLayerInterface& layer) {
  // Copies the values out, because later Forward or Release calls on the same layer change what
  // its output view refers to.
  const DnnFloatView v = layer.GetOutput();
  return std::vector<float>(v.begin, v.end);
}

// The values are scale * sin(i + 1), not consecutive numbers: repeatable, of mixed sign and never
// larger in magnitude than `scale`.
std::vector<float> Iota(size_t n, float scale) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = scale * std::sin(float(i) + 1.0f);
  return v;
}

// ---- tensors and log-domain values ----

TEST(DnnTensorTest, LastAxisVariesFastest) {
  MatrixBase<std::vector<float>, 3> m;
  const uint64_t dims[3] = {2, 3, 4};
  ASSERT_TRUE(ResizeZero(m, dims));
  m.data[23] = 5.0f;
  // The flat index is (i * d1 + j) * d2 + k. For the last element of 2 x 3 x 4 that is (1 * 3 + 2)
  // * 4 + 3 = 23.
  EXPECT_EQ(m.data[(1 * 3 + 2) * 4 + 3], 5.0f);
  MatrixBase<std::vector<float>, 3> empty;
  const DnnFloatView v = MakeView(empty);
  EXPECT_EQ(v.begin, v.end);
}

TEST(LogWrapperTest, ValuesWithoutUsableLogarithmGetLogZero) {
  // FLT_MIN itself belongs to the cases without a logarithm. The bound is inclusive, and the next
  // float above it, tested below, is the first to get a real one.
  const float cases[] = {0.0f, -1.0f, std::numeric_limits<float>::denorm_min(), FLT_MIN};
  for (float x : cases) {
    const LogWrapper<float> w(x);
    EXPECT_EQ(w.value, x);
    EXPECT_EQ(w.log_value, LogWrapper<float>::kLogZero) << x;
    EXPECT_EQ(w.extra_log_value, LogWrapper<float>::kLogZero);
  }
  const LogWrapper<float> one(1.0f);
  EXPECT_EQ(one.log_value, 0.0f);
  EXPECT_EQ(one.extra_log_value, LogWrapper<float>::kLogZero);
  EXPECT_EQ(LogWrapper<float>(std::nextafter(FLT_MIN, 1.0f)).log_value,
            std::log(std::nextafter(FLT_MIN, 1.0f)));
  // Compared as bits, so even a change in the last place of the constant is noticed.
  EXPECT_EQ(std::bit_cast<uint32_t>(LogWrapper<float>::kLogZero), 0xF99A130Cu);
}

// ---- BLSTM ----

TEST(DnnBlstmTest, SizesAndWeightBlocks) {
  DnnBlstmFLayer layer;
  EXPECT_FALSE(layer.Initialize(0, 4));
  EXPECT_FALSE(layer.Initialize(2, 0));
  EXPECT_FALSE(layer.Initialize(2, kDnnMaxLayerSize + 1));
  // A size at the 64-bit limit has to be refused before any product of sizes is relied on, since
  // such a product would wrap around.
  EXPECT_FALSE(layer.Initialize(std::numeric_limits<uint64_t>::max(), 4));
  ASSERT_TRUE(layer.Initialize(2, 4));
  // Output 4 gives H = 2 units per direction. Each direction holds 4H = 8 bias, H * 4H = 16
  // recurrent, 2 * 4H = 16 input and 3H = 6 peephole weights, 46 in all, so two directions need
  // 92.
  EXPECT_EQ(layer.GetWeightCount(), 92u);
  std::vector<DnnWeightBlock> blocks;
  ASSERT_TRUE(layer.GetWeightBlocks(&blocks));
  ASSERT_EQ(blocks.size(), 8u);
  const int32_t roles[4] = {kDnnRoleBias, kDnnRoleRecurrent, kDnnRoleInput, kDnnRolePeephole};
  const uint64_t rows[4] = {1, 2, 2, 1};
  const uint64_t cols[4] = {8, 8, 8, 6};
  // Blocks 0 to 3 belong to one direction and 4 to 7 to the other, in the same order, so i % 4
  // selects the expected shape.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(blocks[i].role, roles[i % 4]);
    EXPECT_EQ(blocks[i].usage, i % 4 == 3 ? kDnnUsageBlstmPeephole : kDnnUsageBlstmDense);
    EXPECT_EQ(blocks[i].rows, rows[i % 4]);
    EXPECT_EQ(blocks[i].cols, cols[i % 4]);
    // Shapes are known after Initialize, but the pointers stay null until weights are bound.
    EXPECT_EQ(blocks[i].begin, nullptr);
  }
  std::vector<float> weights(92);
  // The return value is the position after the last weight used, which is where a following layer
  // would start in a shared array.
  EXPECT_EQ(layer.AssignWeights(weights.data()), weights.data() + 92);
  ASSERT_TRUE(layer.GetWeightBlocks(&blocks));
  EXPECT_EQ(blocks[0].begin, weights.data());
  EXPECT_EQ(blocks[4].begin, weights.data() + 46);
  EXPECT_EQ(blocks[7].end, weights.data() + 92);
  EXPECT_EQ(blocks[2].view_rows, 2u);
}

TEST(DnnBlstmTest, ZeroHiddenSizeWritesOnlyZeros) {
  DnnBlstmFLayer layer;
  // Output 1 leaves H = 1 / 2 = 0 units per direction. The layer is still valid, but has no
  // weights to bind and one output column to fill with 0.0.
  ASSERT_TRUE(layer.Initialize(3, 1));
  EXPECT_EQ(layer.GetWeightCount(), 0u);
  layer.AssignWeights(nullptr);
  Batch b(1, 2, 3, Iota(6, 1.0f), {2});
  ASSERT_TRUE(layer.Forward(b.view(), b.lens(), true));
  EXPECT_EQ(Out(layer), std::vector<float>(2, 0.0f));
}

TEST(DnnBlstmTest, OddOutputSizeLeavesTheLastColumnZero) {
  std::mt19937 rng(5);
  const testing::TestModel desc = testing::RandomModel(rng, 3, {testing::Record(1, 5)}, 2, false);
  const std::vector<float> w(desc.weights.begin(), desc.weights.end());
  DnnBlstmFLayer layer;
  ASSERT_TRUE(layer.Initialize(3, 5));
  // RandomModel must draw exactly as many weights as the layer expects, otherwise the layer would
  // read past the end of `w`.
  ASSERT_EQ(layer.GetWeightCount(), w.size());
  layer.AssignWeights(w.data());
  Batch b(1, 3, 3, Iota(9, 1.0f), {3});
  ASSERT_TRUE(layer.Forward(b.view(), b.lens(), true));
  const std::vector<float> out = Out(layer);
  for (int t = 0; t < 3; ++t) {
    // With output 5, H is 2 and the two directions fill columns 0 to 3. Column 4 has no unit
    // behind it, while columns 0 and 3 are the outer ends of the filled part.
    EXPECT_EQ(out[t * 5 + 4], 0.0f);
    EXPECT_NE(out[t * 5 + 0], 0.0f);
    EXPECT_NE(out[t * 5 + 3], 0.0f);
  }
  std::string where;
  EXPECT_TRUE(
      testing::CloseToPlain(out, testing::PlainForward(desc, b.x.data, 1, 3, b.lengths, false), &where))
      << where;
}

// A short sequence inside a batch gives the values it gives alone, and every
// row beyond a length, also of empty sequences, stays 0.0.
TEST(DnnBlstmTest, SequencesOfABatchAreIndependent) {
  std::mt19937 rng(11);
  const testing::TestModel desc = testing::RandomModel(rng, 4, {testing::Record(1, 6)}, 2, false);
  const std::vector<float> w(desc.weights.begin(), desc.weights.end());
  DnnBlstmFLayer layer;
  ASSERT_TRUE(layer.Initialize(4, 6));
  layer.AssignWeights(w.data());
  const std::vector<float> x = testing::RandomInput(rng, 4 * 5 * 4);
  // The lengths cover a full, a short, an empty and a negative sequence; the negative one is
  // expected to behave like length 0.
  Batch batch(4, 5, 4, x, {5, 2, 0, -3});
  ASSERT_TRUE(layer.Forward(batch.view(), batch.lens(), true));
  const std::vector<float> all = Out(layer);
  for (int s = 0; s < 4; ++s) {
    // One sequence takes 5 * 4 = 20 input floats and 5 * 6 = 30 output floats, hence the two
    // different strides in this loop.
    Batch alone(1, 5, 4, std::vector<float>(x.begin() + s * 20, x.begin() + (s + 1) * 20),
                {batch.lengths[s]});
    ASSERT_TRUE(layer.Forward(alone.view(), alone.lens(), true));
    // The comparison is exact: the batch size must not even change the rounding of a sequence's
    // values.
    EXPECT_EQ(Out(layer), std::vector<float>(all.begin() + s * 30, all.begin() + (s + 1) * 30))
        << s;
    const int valid = std::max(batch.lengths[s], 0);
    for (int t = valid; t < 5; ++t) {
      for (int k = 0; k < 6; ++k) EXPECT_EQ(all[(s * 5 + t) * 6 + k], 0.0f);
    }
  }
  // The same short sequence padded differently: the backward direction
  // starts at its own last step, not at d1 - 1.
  Batch padded(1, 3, 4, std::vector<float>(x.begin() + 20, x.begin() + 32), {2});
  ASSERT_TRUE(layer.Forward(padded.view(), padded.lens(), true));
  const std::vector<float> short_out = Out(layer);
  // Sequence 1 starts at input 20 and output 30. Its two valid steps give 2 * 6 = 12 floats, which
  // must be equal whether d1 is 3 or 5.
  EXPECT_EQ(std::vector<float>(short_out.begin(), short_out.begin() + 12),
            std::vector<float>(all.begin() + 30, all.begin() + 42));
}

TEST(DnnBlstmTest, LengthOneUsesNoRecurrentWeights) {
  std::mt19937 rng(3);
  testing::TestModel desc = testing::RandomModel(rng, 2, {testing::Record(1, 4)}, 2, false);
  std::vector<float> w(desc.weights.begin(), desc.weights.end());
  DnnBlstmFLayer layer;
  ASSERT_TRUE(layer.Initialize(2, 4));
  layer.AssignWeights(w.data());
  // A single step has no earlier or later step to take a state from, so in both directions the
  // recurrent weights have nothing to multiply.
  Batch b(1, 1, 2, {0.5f, -1.0f}, {1});
  ASSERT_TRUE(layer.Forward(b.view(), b.lens(), true));
  const std::vector<float> before = Out(layer);
  // Recurrent weights of both directions: U follows the 4H bias of each.
  // (The layer reads its weights when they are bound: bind them again.)
  for (size_t d = 0; d < 2; ++d) {
    // One direction spans 46 floats and its recurrent block starts after the 8 biases, so this
    // overwrites indices 8 to 23 and 54 to 69. Index 24, changed further down, is the first input
    // weight.
    for (size_t i = 0; i < 16; ++i) w[d * 46 + 8 + i] = 100.0f;
  }
  layer.AssignWeights(w.data());
  ASSERT_TRUE(layer.Forward(b.view(), b.lens(), true));
  EXPECT_EQ(Out(layer), before);
  // A changed input weight, bound again, does change the result.
  w[8 + 16] += 1.0f;
  layer.AssignWeights(w.data());
  ASSERT_TRUE(layer.Forward(b.view(), b.lens(), true));
  EXPECT_NE(Out(layer), before);
}

TEST(DnnBlstmTest, ForwardChecksItsArguments) {
  std::vector<float> w(92, 0.1f);
  DnnBlstmFLayer layer;
  ASSERT_TRUE(layer.Initialize(2, 4));
  // The valid batch comes first, and each later one departs from it in a single respect, so a
  // refusal can be traced to one check.
  Batch ok(2, 3, 2, Iota(12, 1.0f), {3, 1});
  EXPECT_FALSE(layer.Forward(ok.view(), ok.lens(), true)) << "weights not bound";
  layer.AssignWeights(w.data());
  EXPECT_TRUE(layer.Forward(ok.view(), ok.lens(), true));

  // Zero time steps are refused here, while the activation layers accept them.
  Batch no_steps(1, 0, 2, {}, {0});
  EXPECT_FALSE(layer.Forward(no_steps.view(), no_steps.lens(), true));
  // Length 4 exceeds the 3 steps of the batch and would lead past the sequence's rows.
  Batch long_length(2, 3, 2, Iota(12, 1.0f), {4, 1});
  EXPECT_FALSE(layer.Forward(long_length.view(), long_length.lens(), true));
  // Two sequences come with one length, so the second would have none to read.
  Batch few_lengths(2, 3, 2, Iota(12, 1.0f), {3});
  EXPECT_FALSE(layer.Forward(few_lengths.view(), few_lengths.lens(), true));
  Batch wide(1, 3, 3, Iota(9, 1.0f), {3});
  EXPECT_FALSE(layer.Forward(wide.view(), wide.lens(), true));
  // The shape asks for 2 * 3 * 2 = 12 floats and the view spans 11, so the extent of the data has
  // to be checked as well as the dimensions.
  Batch short_data(2, 3, 2, Iota(11, 1.0f), {3, 1});
  EXPECT_FALSE(layer.Forward(short_data.view(), short_data.lens(), true));
}

TEST(DnnBlstmTest, ReleasesLeaveAnEmptyOutput) {
  std::vector<float> w(92, 0.1f);
  DnnBlstmFLayer layer;
  ASSERT_TRUE(layer.Initialize(2, 4));
  layer.AssignWeights(w.data());
  Batch b(1, 2, 2, Iota(4, 1.0f), {2});
  ASSERT_TRUE(layer.Forward(b.view(), b.lens(), true));
  EXPECT_TRUE(layer.ReleaseWorkspace());
  // Releasing the workspace must not touch the result: 2 steps of 4 outputs are still readable.
  EXPECT_EQ(Out(layer).size(), 8u);
  EXPECT_TRUE(layer.ReleaseOutput());
  const DnnFloatView v = layer.GetOutput();
  EXPECT_EQ(v.begin, v.end);
  EXPECT_EQ(v.dims[0] + v.dims[1] + v.dims[2], 0u);
  // Releasing twice is allowed and also reports success.
  EXPECT_TRUE(layer.ReleaseOutput());
}

// ---- feed-forward ----

TEST(DnnFeedForwardTest, WeightLayoutAndBias) {
  DnnFeedForwardFLayer layer;
  EXPECT_FALSE(layer.Initialize(3, 0));
  ASSERT_TRUE(layer.Initialize(3, 2));
  // 3 * 2 weights plus 2 biases. The weights lie unit by unit, with both biases after them.
  EXPECT_EQ(layer.GetWeightCount(), 8u);
  // W unit 0: 1 2 3, W unit 1: 4 5 6, b: 10 20.
  const std::vector<float> w = {1, 2, 3, 4, 5, 6, 10, 20};
  EXPECT_EQ(layer.AssignWeights(w.data()), w.data() + 8);
  Batch b(2, 2, 3, {1, 1, 1, 0, 0, 0, 1, 0, -1, 7, 7, 7}, {2, 1});
  ASSERT_TRUE(layer.Forward(b.view(), b.lens(), true));
  // Row 1 1 1 gives 1 + 2 + 3 + 10 = 16 and 4 + 5 + 6 + 20 = 35, and row 1 0 -1 gives 1 - 3 + 10 =
  // 8 and 4 - 6 + 20 = 18. A zero row within the length still gets the bias; the row of sevens
  // beyond length 1 does not.
  EXPECT_EQ(Out(layer), (std::vector<float>{16, 35, 10, 20, 8, 18, 0, 0}));
  std::vector<DnnWeightBlock> blocks;
  ASSERT_TRUE(layer.GetWeightBlocks(&blocks));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].role, kDnnRoleInput);
  EXPECT_EQ(blocks[1].role, kDnnRoleBias);
  EXPECT_EQ(blocks[1].begin, w.data() + 6);
}

TEST(DnnFeedForwardTest, MatchesThePlainLoopBitForBitOnWideLayers) {
  // Widths that exercise every tile and remainder of the products.
  for (uint32_t out : {1u, 7u, 8u, 33u, 100u, 130u}) {
    // Seeding with the width keeps each case repeatable and independent of the other widths in the
    // list.
    std::mt19937 rng(out);
    const testing::TestModel desc =
        testing::RandomModel(rng, 37, {testing::Record(2, out)}, 2, false);
    const std::vector<float> w(desc.weights.begin(), desc.weights.end());
    DnnFeedForwardFLayer layer;
    ASSERT_TRUE(layer.Initialize(37, out));
    layer.AssignWeights(w.data());
    Batch b(2, 9, 37, testing::RandomInput(rng, 2 * 9 * 37), {9, 6});
    ASSERT_TRUE(layer.Forward(b.view(), b.lens(), true));
    // No tolerance is allowed, so summing the products in another order than the plain loop fails
    // here as soon as the rounding differs.
    EXPECT_EQ(Out(layer), testing::PlainForward(desc, b.x.data, 2, 9, b.lengths, false)) << out;
  }
}

// ---- activations ----

TEST(DnnActivationTest, InitializeWantsEqualNonZeroSizes) {
  DnnSoftmaxfLayer softmax;
  DnnSoftrelufLayer softrelu;
  DnnTanhfLayer tanh_layer;
  for (DnnLayerInterface* layer :
       std::vector<DnnLayerInterface*>{&softmax, &softrelu, &tanh_layer}) {
    EXPECT_FALSE(layer->Initialize(5, 6));
    EXPECT_FALSE(layer->Initialize(0, 0));
    EXPECT_TRUE(layer->Initialize(6, 6));
    EXPECT_EQ(layer->GetWeightCount(), 0u);
    const float cursor = 0.0f;
    // A layer without weights returns the cursor unmoved, so the next layer binds from the same
    // position.
    EXPECT_EQ(layer->AssignWeights(&cursor), &cursor);
    // The one existing entry shows that a refused call leaves the caller's vector alone.
    std::vector<DnnWeightBlock> blocks(1);
    EXPECT_FALSE(layer->GetWeightBlocks(&blocks));
    EXPECT_EQ(blocks.size(), 1u);
  }
}

std::vector<float> Softmax(std::vector<float> x) {
  std::vector<float> y(x.size());
  SoftmaxRow(x.data(), y.data(), x.size());
  return y;
}

TEST(DnnActivationTest, SoftmaxRows) {
  for (float p : Softmax(std::vector<float>(7, 3.25f))) EXPECT_FLOAT_EQ(p, 1.0f / 7.0f);
  // The value e^-100, about 3.7e-44, would still fit a float as a subnormal, but the expected
  // probability is exactly 0.0.
  EXPECT_EQ(Softmax({0.0f, 100.0f}), (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(Softmax({-4.0f}), (std::vector<float>{1.0f}));
  // Floats near 1e8 are 8 apart, so adding log 2 to 1e8 is lost in rounding. The expected row is
  // therefore 1.0 twice, not 0.5 twice.
  EXPECT_EQ(Softmax({1e8f, 1e8f}), (std::vector<float>{1.0f, 1.0f}));
  const std::vector<float> p = Softmax({1.0f, 2.0f, 3.0f});
  EXPECT_NEAR(p[0] + p[1] + p[2], 1.0f, 1e-6f);
  // Neighbouring inputs differ by 1, so their probabilities have the ratio e.
  EXPECT_NEAR(p[2] / p[1], std::exp(1.0f), 1e-5f);
}

TEST(DnnActivationTest, SoftreluValues) {
  // At 0 the result is log(1 + e^0) = log 2. The table also fixes both ends: 10.0 and 10.5 give
  // twice the input, and -15.0 and below give exactly 0.0.
  const struct {
    float x, y;
  } cases[] = {{0.0f, 0.6931472f}, {10.5f, 21.0f}, {-15.0f, 0.0f}, {-16.0f, 0.0f}, {10.0f, 20.0f}};
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a function that writes nothing cannot pass.
    float y = -1.0f;
    SoftreluRow(&c.x, &y, 1);
    EXPECT_FLOAT_EQ(y, c.y) << c.x;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float y = 0.0f;
  SoftreluRow(&nan, &y, 1);
  EXPECT_TRUE(std::isnan(y));
}

TEST(DnnActivationTest, OutputFollowsTheInputShapeAndLengths) {
  DnnSoftmaxfLayer softmax;
  ASSERT_TRUE(softmax.Initialize(4, 4));
  // Width 3 differs from the initialised 4: the output takes the input's.
  Batch b(2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1}, {1, 0});
  ASSERT_TRUE(softmax.Forward(b.view(), b.lens(), true));
  const DnnFloatView v = softmax.GetOutput();
  EXPECT_EQ(v.dims[2], 3u);
  const std::vector<float> out = Out(softmax);
  // Only the first step of sequence 0 is valid. Its inputs 1, 2, 3 give class 2 about 0.665; the
  // other nine outputs belong to rows beyond a length.
  EXPECT_GT(out[2], 0.5f);
  for (size_t i = 3; i < 12; ++i) EXPECT_EQ(out[i], 0.0f) << "rows beyond a length are not uniform";

  // An empty width or no time steps counts as success with an empty output, not as an error.
  Batch empty_width(1, 2, 0, {}, {2});
  EXPECT_TRUE(softmax.Forward(empty_width.view(), empty_width.lens(), true));
  EXPECT_EQ(softmax.GetOutput().dims[2], 0u);
  Batch no_steps(1, 0, 4, {}, {0});
  EXPECT_TRUE(softmax.Forward(no_steps.view(), no_steps.lens(), true));
  EXPECT_EQ(Out(softmax).size(), 0u);

  DnnTanhfLayer tanh_layer;
  ASSERT_TRUE(tanh_layer.Initialize(3, 3));
  ASSERT_TRUE(tanh_layer.Forward(b.view(), b.lens(), true));
  EXPECT_EQ(Out(tanh_layer)[1], std::tanh(2.0f));
}

// ---- filter ----

boost::shared_ptr<DnnLayerInterface> Softmax3() {
  auto layer = boost::make_shared<DnnSoftmaxfLayer>();
  // EXPECT is used since the ASSERT macros return without a value and so compile only in void
  // functions.
  EXPECT_TRUE(layer->Initialize(3, 3));
  return layer;
}

TEST(DnnFilterTest, SuppressedClassesGetProbabilityZero) {
  // The third argument names the type of the wrapped layer, which decides the value written over
  // suppressed inputs.
  DnnFilterLayer filter({1}, Softmax3(), kDnnLayerSoftmax);
  Batch b(1, 1, 3, {2, 5, 3}, {1});
  ASSERT_TRUE(filter.Forward(b.view(), b.lens(), true));
  const std::vector<float> out = Out(filter);
  // Class 1 has the largest input, 5, and would win without the filter. Suppressed, it gets
  // exactly 0.0, and classes 0 and 2 share the whole probability.
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_NEAR(out[0] + out[2], 1.0f, 1e-6f);
  EXPECT_EQ(b.x.data, (std::vector<float>{2, 5, 3})) << "the previous output is left as it was";
}

TEST(DnnFilterTest, DuplicatesAndNestingActLikeOneList) {
  Batch b(1, 2, 3, {2, 5, 3, 1, 1, 1}, {2});
  DnnFilterLayer once({1}, Softmax3(), kDnnLayerSoftmax);
  DnnFilterLayer twice({1, 1}, Softmax3(), kDnnLayerSoftmax);
  ASSERT_TRUE(once.Forward(b.view(), b.lens(), true));
  ASSERT_TRUE(twice.Forward(b.view(), b.lens(), true));
  EXPECT_EQ(Out(once), Out(twice));
  auto inner =
      boost::make_shared<DnnFilterLayer>(std::vector<int>{0}, Softmax3(), kDnnLayerSoftmax);
  // The outer filter removes class 1 and the inner one class 0. Class 2 reaches exactly 1.0 only
  // if both take effect before the softmax normalises the row.
  DnnFilterLayer outer({1}, inner, kDnnLayerSoftmax);
  ASSERT_TRUE(outer.Forward(b.view(), b.lens(), true));
  EXPECT_EQ(Out(outer), (std::vector<float>{0, 0, 1, 0, 0, 1}));
}

// Every class suppressed: the row keeps no probability at all (0.0 for each
// class) instead of 1.0 for each.
TEST(DnnFilterTest, EveryClassSuppressedGivesAnAllZeroRow) {
  Batch b(1, 2, 3, {2, 5, 3, 1, 1, 1}, {1});
  // The list is unsorted on purpose of coverage: recognising a fully suppressed row must not
  // depend on the order of the classes.
  DnnFilterLayer all({2, 0, 1}, Softmax3(), kDnnLayerSoftmax);
  ASSERT_TRUE(all.Forward(b.view(), b.lens(), true));
  EXPECT_EQ(Out(all), std::vector<float>(6, 0.0f));
  // Split across two nested filters.
  auto inner =
      boost::make_shared<DnnFilterLayer>(std::vector<int>{0, 2}, Softmax3(), kDnnLayerSoftmax);
  // Neither list covers the row alone, only both together do, so the all-zero result has to hold
  // across the nesting too.
  DnnFilterLayer outer({1}, inner, kDnnLayerSoftmax);
  ASSERT_TRUE(outer.Forward(b.view(), b.lens(), true));
  EXPECT_EQ(Out(outer), std::vector<float>(6, 0.0f));
}

TEST(DnnFilterTest, SoftreluAndTanhMapTheFillValue) {
  Batch b(1, 1, 2, {0.5f, 0.5f}, {1});
  auto softrelu = boost::make_shared<DnnSoftrelufLayer>();
  ASSERT_TRUE(softrelu->Initialize(2, 2));
  DnnFilterLayer f1({0}, softrelu, kDnnLayerSoftrelu);
  ASSERT_TRUE(f1.Forward(b.view(), b.lens(), true));
  // The fill value acts as a very large negative input, so each function lands on its lower limit:
  // 0.0 for softrelu and -1.0 for tanh.
  EXPECT_EQ(Out(f1)[0], 0.0f);
  auto tanh_layer = boost::make_shared<DnnTanhfLayer>();
  ASSERT_TRUE(tanh_layer->Initialize(2, 2));
  DnnFilterLayer f2({0}, tanh_layer, kDnnLayerTanh);
  ASSERT_TRUE(f2.Forward(b.view(), b.lens(), true));
  EXPECT_EQ(Out(f2)[0], -1.0f);
  EXPECT_EQ(Out(f2)[1], std::tanh(0.5f));
}

TEST(DnnFilterTest, WeightLayersAndOutOfRowClassesPassThrough) {
  auto ff = boost::make_shared<DnnFeedForwardFLayer>();
  ASSERT_TRUE(ff->Initialize(3, 2));
  const std::vector<float> w = {1, 2, 3, 4, 5, 6, 10, 20};
  DnnFilterLayer filter({0, 1, 2}, ff, kDnnLayerFeedForward);
  EXPECT_EQ(filter.GetWeightCount(), 8u);
  EXPECT_EQ(filter.AssignWeights(w.data()), w.data() + 8);
  std::vector<DnnWeightBlock> blocks;
  // The weight count and the binding go through to the wrapped layer, but the block list does not:
  // asked directly, the same kind of layer returns two blocks.
  EXPECT_FALSE(filter.GetWeightBlocks(&blocks));
  Batch b(1, 1, 3, {1, 1, 1}, {1});
  ASSERT_TRUE(filter.Forward(b.view(), b.lens(), true));
  // All three inputs are listed, yet the sums are 16 and 35 as without a filter, because a layer
  // with weights has no fill value.
  EXPECT_EQ(Out(filter), (std::vector<float>{16, 35}));

  // A row of width 3 has classes 0 to 2. Indices outside it must be skipped without writing, which
  // makes this list equal to an empty one.
  DnnFilterLayer odd({-1, 3, 7}, Softmax3(), kDnnLayerSoftmax);
  DnnFilterLayer none({}, Softmax3(), kDnnLayerSoftmax);
  Batch c(1, 1, 3, {2, 5, 3}, {1});
  ASSERT_TRUE(odd.Forward(c.view(), c.lens(), true));
  ASSERT_TRUE(none.Forward(c.view(), c.lens(), true));
  EXPECT_EQ(Out(odd), Out(none));
  EXPECT_TRUE(filter.ReleaseOutput());
  // Releasing through the filter empties the output of the wrapped layer itself.
  EXPECT_EQ(ff->GetOutput().begin, ff->GetOutput().end);
}

TEST(DnnFilterTest, FillValueTable) {
  float v = 0.0f;
  // Types 4 to 6 share one fill value, checked as bits; for the other types FillValue returns
  // false and the filter has nothing to write.
  for (int32_t type : {4, 5, 6}) {
    ASSERT_TRUE(DnnFilterLayer::FillValue(type, &v));
    EXPECT_EQ(std::bit_cast<uint32_t>(v), 0xFEFFFFFFu);
  }
  for (int32_t type : {0, 1, 2, 3, 7}) EXPECT_FALSE(DnnFilterLayer::FillValue(type, &v));
}

}  // namespace
}  // namespace varnel::dnn
