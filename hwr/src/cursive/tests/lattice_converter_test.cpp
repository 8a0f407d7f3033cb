// Conversion of candidate matrices into the recognition lattice, and the
// search acceptor's tokenizer that the conversion uses.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"
#include "hwr/src/cursive/main/class_filter.h"
#include "hwr/src/cursive/main/lattice_converter.h"
#include "hwr/src/cursive/searcher/search_acceptor.h"
#include "hwr/src/cursive/tests/slice_test_util.h"
#include "hwr/src/dnn/dnn.h"
#include "hwr/src/dnn/tests/dnn_test_support.h"

namespace varnel::hwr::cursive {
namespace lattice_converter_test {
namespace {

using Trace = TraceBase<Point>;

// Classes 0..68: jamo (label "J"), 69 "a", 70 "ab", 71 "" and 72 the blank.
constexpr unsigned kLatA = 69;
constexpr unsigned kLatAb = 70;
constexpr unsigned kLatEmpty = 71;
constexpr unsigned kLatClasses = 73;

// A small network whose only use here is its labels.
void LatBuildNetwork(dnn::Dnn* network) {
  // The fixed seed gives every run the same weights. They matter to ClassFilterReachesTheNetwork,
  // which runs the network forward; the other tests read only the labels.
  std::mt19937 rng(7);
  dnn::testing::TestModel model =
      dnn::testing::RandomModel(rng, 2,
                                {dnn::testing::Record(dnn::kDnnLayerFeedForward, kLatClasses),
                                 dnn::testing::Record(dnn::kDnnLayerSoftmax, kLatClasses)},
                                2, false);
  // Every class starts as "J" and the special ones are overwritten after it, so the jamo classes
  // need no list of their own. The last index, 72, gets "_".
  for (unsigned k = 0; k < kLatClasses; ++k) {
    std::u16string label = u"J";
    if (k == kLatA) label = u"a";
    if (k == kLatAb) label = u"ab";
    if (k == kLatEmpty) label = u"";
    if (k == kLatClasses - 1) label = u"_";
    model.labels[k] = label;
  }
  // The model goes through its serialized form, so Build reads it as it would read any model
  // stream.
  std::istringstream stream(dnn::testing::WriteModel(model));
  // ASSERT_* can only return from a void function, which is why the network comes in by pointer. A
  // failure here inside SetUp keeps the test body from running on a half-built network.
  ASSERT_EQ(network->Build(stream), kSuccess);
  ASSERT_EQ(network->labels().size(), kLatClasses);
}

// One state; a token starts at every initial jamo (0..18) and every class
// from 69 on.
SearchAcceptor LatAcceptor() {
  SearchAcceptor acceptor;
  // All transitions lead back to state 0, so any sequence of classes below 73 is accepted, and
  // only a class outside the table makes the tokenizer fail.
  std::vector<int32_t> next(kLatClasses, 0);
  std::vector<uint8_t> tokenize(kLatClasses, 0);
  // Classes 19..68, the medials and finals, continue the token before them. Thus {0, 19} is one
  // token, while {0, 1} would be two.
  for (unsigned c = 0; c < kLatClasses; ++c) tokenize[c] = (c < 19 || c >= 69) ? 1 : 0;
  // EXPECT rather than ASSERT, because this function returns a value.
  EXPECT_TRUE(acceptor.Assign(1, kLatClasses, next, tokenize, {1}));
  return acceptor;
}

// The two score fields are set independently so that a test can make them disagree. The tests pass
// a value of -1 for a probability not computed yet, which the conversion then derives from
// log_value.
Candidate LatCandidate(std::vector<unsigned int> classes, float value, float log_value) {
  Candidate c;
  c.classes = std::move(classes);
  c.score.value = value;
  c.score.log_value = log_value;
  return c;
}

// The fixture is built anew for each test, so a class filter applied to the network in one test
// cannot reach another.
class CursiveLatticeTest : public ::testing::Test {
 protected:
  void SetUp() override { LatBuildNetwork(&network_); }
  dnn::Dnn network_;
  const HangulEncoding encoding_{0, 0, 0};
};

TEST_F(CursiveLatticeTest, TokenizeAndEncode) {
  const SearchAcceptor acceptor = LatAcceptor();
  // In the fourth case the start flags split {0, 19, a, 1, 20, 41} into {0, 19}, {a} and {1, 20,
  // 41}. The last is initial 1, medial 1 and final 2: 0xAC00 + (1 * 21 + 1) * 28 + 2 = 0xAE6A. Its
  // literal is written in two pieces because the "a" would otherwise be read as another hex digit
  // of \xAC00.
  struct Case {
    std::vector<unsigned int> classes;
    Result result;
    std::wstring text;
  } cases[] = {
      {{}, kSuccess, L""},
      {{kLatA, kLatAb}, kSuccess, L"aab"},  // a label of two characters stays whole
      {{0, 19}, kSuccess, L"\xAC00"},       // initial + medial: one syllable
      {{0, 19, kLatA, 1, 20, 41},
       kSuccess,
       L"\xAC00"
       L"a\xAE6A"},
      {{kLatA, kLatEmpty}, kFailure, L"a"},  // an empty label is refused
      {{kLatA, 200}, kFailure, L""},         // outside the automaton
      {{0, 50}, kFailure, L""},              // initial and final: no syllable
  };
  for (const Case& c : cases) {
    // The old content shows that the text is replaced on every outcome, including an empty class
    // list and a failure. An empty label leaves the text of the tokens before it ("a"), while a
    // class outside the automaton leaves no text at all.
    std::wstring text = L"old";
    EXPECT_EQ(ConvertByEncoding(encoding_, acceptor, network_, c.classes, &text), c.result);
    EXPECT_EQ(text, c.text);
  }
  std::vector<unsigned int> ends;
  // The result holds the start of each token and then the end of the range, so neighbouring
  // entries bound one token: [0, 1), [1, 3) and [3, 4).
  EXPECT_EQ(acceptor.Tokenize({kLatA, 0, 19, kLatAb}, 0, 4, &ends), kSuccess);
  EXPECT_EQ(ends, (std::vector<unsigned int>{0, 1, 3, 4}));
  ends.clear();
  // Positions count from the start of the whole sequence, not from the start of the requested
  // range: the single token is {1, 3}, not {0, 2}.
  EXPECT_EQ(acceptor.Tokenize({kLatA, 0, 19, kLatAb}, 1, 3, &ends), kSuccess);
  EXPECT_EQ(ends, (std::vector<unsigned int>{1, 3}));
  ends.clear();
  // On failure the starts found before the bad class remain, and no closing end is added.
  EXPECT_EQ(acceptor.Tokenize({kLatA, 500}, 0, 2, &ends), kFailure);
  EXPECT_EQ(ends, (std::vector<unsigned int>{0}));
  SearchAcceptor bad;
  // Two states of three classes need six transitions and six flags, but three of each are given.
  // The refused acceptor stays empty.
  EXPECT_FALSE(bad.Assign(2, 3, {0, 0, 0}, {0, 0, 0}, {1, 1}));
  EXPECT_EQ(bad.states(), 0u);
}

TEST_F(CursiveLatticeTest, NothingToSegmentLeavesTheLatticeAlone) {
  const Trace trace = hwr::testing::Strokes({hwr::testing::Line(0, 0, 10, 10, 4)});
  FeatureInfo record;
  record.ranges.PushBack(TimeRange{0, 4});
  // The lattice starts with one block of dimension 2, so the checks at the end can tell an
  // untouched lattice from one that was cleared or rebuilt.
  LineLattice lattice(1, TriangularMatrix<RecoBlock>(2));
  CandidateMatrices none;
  EXPECT_EQ(ConvertToCandLattice(trace, none, record, network_, encoding_, nullptr, &lattice),
            kFailure);
  CandidateMatrices zeros;
  CandidateMatrix m;
  ResetCandidateMatrix(2, &m);
  zeros.PushBack(m);
  EXPECT_EQ(ConvertToCandLattice(trace, zeros, record, network_, encoding_, nullptr, &lattice),
            kFailure);
  // Dimensions that claim more cells than the matrix holds.
  CandidateMatrices short_cells;
  CandidateMatrix lying;
  ResetCandidateMatrix(2, &lying);
  // The cells were laid out for dimension 2, so a conversion that went by these dimensions alone
  // would index past them.
  lying.dims[0] = lying.dims[1] = 5;
  short_cells.PushBack(lying);
  EXPECT_EQ(
      ConvertToCandLattice(trace, short_cells, record, network_, encoding_, nullptr, &lattice),
      kFailure);
  ASSERT_EQ(lattice.size(), 1u);
  EXPECT_EQ(lattice[0].Dimension(), 2u);
}

TEST_F(CursiveLatticeTest, SingleCellCoversTheWholeTrace) {
  Trace trace = hwr::testing::Strokes(
      {hwr::testing::Line(5, 5, 20, 30, 4), hwr::testing::Line(25, 0, 40, 8, 3)});
  trace.PushBack(hwr::testing::P(50, 12));  // a last stroke without end mark
  // The record has no frame ranges: with a single cell the strokes are not matched by frames, and
  // all three belong to it.
  FeatureInfo record;
  CandidateMatrices matrices;
  CandidateMatrix m;
  ResetCandidateMatrix(1, &m);
  // The four candidates cover the ways to a score, which is 5000 times the probability. Log 0
  // gives 1 and so 5000; kLogZero gives 0; a value of 0.25 wins over its log of -7 and gives 1250;
  // e^100 is beyond a float and is held at the largest finite one.
  CellAt(m, 0, 0).second.PushBack(LatCandidate({kLatA}, -1.0f, 0.0f));
  CellAt(m, 0, 0).second.PushBack(LatCandidate({kLatA, kLatAb}, -1.0f, Prob::kLogZero));
  CellAt(m, 0, 0).second.PushBack(LatCandidate({kLatAb}, 0.25f, -7.0f));
  CellAt(m, 0, 0).second.PushBack(LatCandidate({kLatA}, -1.0f, 100.0f));
  matrices.PushBack(m);
  LineLattice lattice;
  ASSERT_EQ(ConvertToCandLattice(trace, matrices, record, network_, encoding_, nullptr, &lattice),
            kSuccess);
  ASSERT_EQ(lattice.size(), 1u);
  ASSERT_EQ(lattice[0].Dimension(), 1u);
  const RecoBlock& block = lattice[0].At(0, 0);
  EXPECT_EQ(block.box, (Rect{5, 0, 50, 30}));
  EXPECT_EQ(block.weight, 1.0);
  ASSERT_EQ(block.candidates.size(), 4u);
  const std::vector<unsigned int> all = {0, 1, 2};
  // The qualified name is needed: inside this namespace the plain name is the matrix's candidate,
  // which carries classes instead of text and strokes.
  for (const hwr::Candidate& c : block.candidates) {
    EXPECT_EQ(c.strokes, all);
    EXPECT_EQ(c.stroke_count, 3);
    EXPECT_EQ(c.value, 0);
  }
  EXPECT_EQ(block.candidates[0].text, L"a");
  EXPECT_DOUBLE_EQ(block.candidates[0].score, 5000.0);
  // The conversion writes the probability it computed back into the caller's matrix, where it
  // replaces the -1.
  EXPECT_EQ(CellAt(matrices[0], 0, 0).second[0].score.value, 1.0f);
  EXPECT_EQ(block.candidates[1].text, L"aab");
  EXPECT_EQ(block.candidates[1].score, 0.0);
  EXPECT_DOUBLE_EQ(block.candidates[2].score, 1250.0);  // a computed value is used as is
  // The product is formed in double, since 5000 times the largest float would overflow a float.
  EXPECT_DOUBLE_EQ(block.candidates[3].score, 5000.0 * static_cast<double>(3.4028235e38f));
}

TEST_F(CursiveLatticeTest, BlocksGetSpanBoundsStrokesAndTexts) {
  // Three strokes; the third has no frames and sits over the second.
  const Trace trace = hwr::testing::Strokes({hwr::testing::Line(0, 10, 20, 10, 5),
                                             hwr::testing::Line(30, 10, 50, 14, 5),
                                             hwr::testing::Line(40, 0, 41, 1, 2)});
  FeatureInfo record;
  // One range per stroke, in stroke order. They tie strokes to cells: frames [0, 5) put stroke 0
  // in cell (0, 0), and [5, 10) put stroke 1 in cell (1, 1).
  record.ranges.PushBack(TimeRange{0, 5});
  record.ranges.PushBack(TimeRange{5, 10});
  record.ranges.PushBack(TimeRange::NoFrame());
  CandidateMatrices matrices;
  CandidateMatrix m;
  ResetCandidateMatrix(2, &m);
  CellAt(m, 0, 0).first = TimeRange{0, 5};
  // This cell gets a span but no candidates; its box must be computed all the same.
  CellAt(m, 1, 1).first = TimeRange{5, 10};
  CellAt(m, 0, 1).first = TimeRange{0, 10};
  CellAt(m, 0, 0).second.PushBack(LatCandidate({kLatA}, -1.0f, -1.0f));
  CellAt(m, 0, 1).second.PushBack(LatCandidate({kLatA, 0, 19}, -1.0f, -2.0f));
  CellAt(m, 0, 1).second.PushBack(LatCandidate({kLatAb}, -1.0f, -3.0f));
  matrices.PushBack(m);
  // A second block whose one span lies where no segment is.
  CandidateMatrix empty_span;
  ResetCandidateMatrix(1, &empty_span);
  CellAt(empty_span, 0, 0).first = TimeRange{10, 10};
  CellAt(empty_span, 0, 0).second.PushBack(LatCandidate({kLatA}, 0.5f, -0.69f));
  matrices.PushBack(empty_span);

  LineLattice plain;
  ASSERT_EQ(ConvertToCandLattice(trace, matrices, record, network_, encoding_, nullptr, &plain),
            kSuccess);
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(plain[0].Dimension(), 2u);
  EXPECT_EQ(plain[0].At(0, 0).box, (Rect{0, 10, 20, 10}));
  // The top is 0 and not 10 because the stroke without frames joined the segment it sits over, x
  // 40..41 within 30..50.
  EXPECT_EQ(plain[0].At(1, 1).box, (Rect{30, 0, 50, 14}));
  EXPECT_EQ(plain[0].At(0, 1).box, (Rect{0, 0, 50, 14}));
  EXPECT_TRUE(plain[0].At(1, 1).candidates.empty());
  ASSERT_EQ(plain[0].At(0, 1).candidates.size(), 2u);
  EXPECT_EQ(plain[0].At(0, 1).candidates[0].strokes, (std::vector<unsigned int>{0, 1, 2}));
  // Without an acceptor the labels are simply joined class by class, so the jamo stay "JJ". With
  // one, further down, the same classes become a syllable.
  EXPECT_EQ(plain[0].At(0, 1).candidates[0].text, L"aJJ");
  EXPECT_EQ(plain[0].At(0, 0).candidates[0].strokes, (std::vector<unsigned int>{0}));
  EXPECT_NEAR(plain[0].At(0, 0).candidates[0].score, 5000.0 * std::exp(-1.0), 1e-3);
  ASSERT_EQ(plain[1].Dimension(), 1u);
  // A span that meets no stroke is no error: the candidate is kept, with an empty box and no
  // strokes.
  EXPECT_EQ(plain[1].At(0, 0).box, (Rect{}));
  ASSERT_EQ(plain[1].At(0, 0).candidates.size(), 1u);
  EXPECT_TRUE(plain[1].At(0, 0).candidates[0].strokes.empty());
  EXPECT_EQ(plain[1].At(0, 0).candidates[0].stroke_count, 0);

  const SearchAcceptor acceptor = LatAcceptor();
  LineLattice tokens;
  ASSERT_EQ(ConvertToCandLattice(trace, matrices, record, network_, encoding_, &acceptor, &tokens),
            kSuccess);
  EXPECT_EQ(tokens[0].At(0, 1).candidates[0].text, L"a\xAC00");
  EXPECT_EQ(tokens[0].At(0, 1).candidates[1].text, L"ab");

  // A text that cannot be converted stops the conversion: the blocks done
  // before it stay.
  CellAt(matrices[1], 0, 0).second[0].classes = {kLatEmpty};
  LineLattice partial;
  EXPECT_EQ(ConvertToCandLattice(trace, matrices, record, network_, encoding_, &acceptor, &partial),
            kFailure);
  EXPECT_EQ(partial.size(), 1u);
}

TEST_F(CursiveLatticeTest, ClassFilterReachesTheNetwork) {
  InternalSettingBase setting;
  setting.ink_type = InkContext::kType1;
  setting.locale = LocaleCode::en_US;
  setting.locale_option = LocaleOption::Option(0x2);
  EXPECT_TRUE(ApplyClassFilter(setting, HangulEncoding{-1, 0, 0}, &network_));
  // One sequence of three frames with two inputs each, matching dims {1, 3, 2} below.
  std::vector<float> input(2 * 3, 0.5f);
  dnn::DnnFloatView view;
  view.begin = input.data();
  view.end = input.data() + input.size();
  view.dims[0] = 1;
  view.dims[1] = 3;
  view.dims[2] = 2;
  std::vector<int> lengths = {3};
  dnn::DnnLengthView length_view;
  length_view.begin = lengths.data();
  length_view.end = lengths.data() + 1;
  length_view.dims[0] = 1;
  ASSERT_EQ(network_.Forward(view, length_view, false), kSuccess);
  const auto& out = network_.output();
  ASSERT_EQ(out.dims[2], kLatClasses);
  // "a" is allowed; "J" and "_" are not; "ab" has two characters.
  float allowed_a = out.data[kLatA].value;
  // The last dimension is the class, so the first 73 entries are the first frame's. An even spread
  // over 73 classes would give about 0.014 each, so a value below 1e-6 can only come from the
  // filter.
  float suppressed = out.data[0].value;
  EXPECT_GT(allowed_a, 0.0f);
  EXPECT_LT(suppressed, 1e-6f);
  EXPECT_GT(out.data[kLatAb].value, 0.0f);
}

}  // namespace
}  // namespace lattice_converter_test
}  // namespace varnel::hwr::cursive

namespace varnel::hwr::cursive {
namespace lattice_converter_test {
namespace {

TEST(CursiveSearchAcceptorFileTest, RoundTripAndRefusals) {
  SearchAcceptor source;
  // The tables are laid out state by state: state 0 goes to {1, -1, 0} and state 1 to {1, 1, -7}.
  // The -7 reads back as -1, like any missing transition.
  ASSERT_TRUE(source.Assign(2, 3, {1, -1, 0, 1, 1, -7}, {1, 0, 0, 0, 1, 0}, {0, 1}));
  const std::string bytes = source.Save();
  SearchAcceptor loaded;
  ASSERT_TRUE(loaded.Load(bytes.data(), bytes.size()));
  EXPECT_EQ(loaded.states(), 2u);
  EXPECT_EQ(loaded.classes(), 3u);
  EXPECT_EQ(loaded.Next(0, 0), 1);
  EXPECT_EQ(loaded.Next(0, 1), -1);
  EXPECT_EQ(loaded.Next(1, 2), -1);
  // A state or class outside the table answers -1 instead of being looked up.
  EXPECT_EQ(loaded.Next(2, 0), -1);
  EXPECT_EQ(loaded.Next(0, -1), -1);
  EXPECT_TRUE(loaded.IsFinal(1));
  EXPECT_FALSE(loaded.IsFinal(0));
  EXPECT_FALSE(loaded.IsFinal(2));
  std::vector<unsigned int> ends;
  // The start flag depends on the state as well as the class. Class 0 starts a token in state 0
  // and moves to state 1; there class 1 starts another, but the second class 0 continues it,
  // giving {0, 1, 3}.
  EXPECT_EQ(loaded.Tokenize({0, 1, 0}, 0, 3, &ends), kSuccess);
  EXPECT_EQ(ends, (std::vector<unsigned int>{0, 1, 3}));

  // Each attempt loads into a copy that is already filled, so a refused block that had overwritten
  // part of it would show up in the saved bytes.
  auto refused = [&](std::string block) {
    SearchAcceptor target = loaded;
    const bool ok = target.Load(block.data(), block.size());
    EXPECT_EQ(target.Save(), loaded.Save());  // unchanged
    return !ok;
  };
  // The offset of the version field. The state count follows at +4, the class count at +8 and the
  // first transition at +12, each with its low byte first.
  const size_t header = 15;
  std::string bad = bytes;
  bad[0] = 'S';
  EXPECT_TRUE(refused(bad));
  bad = bytes;
  bad[header] = 2;  // version
  EXPECT_TRUE(refused(bad));
  bad = bytes;
  bad[header + 4] = 3;  // three states: the block is too short
  EXPECT_TRUE(refused(bad));
  bad = bytes;
  bad[header + 8] = 0;  // no classes
  EXPECT_TRUE(refused(bad));
  bad = bytes;
  bad[header + 12] = 2;  // a transition to state 2 of 2
  EXPECT_TRUE(refused(bad));
  bad = bytes;
  bad[bad.size() - 1] = 2;  // a final flag of 2
  EXPECT_TRUE(refused(bad));
  EXPECT_TRUE(refused(bytes + "x"));
  EXPECT_TRUE(refused(""));
  EXPECT_FALSE(loaded.Load(nullptr, 10));
  // Huge counts are refused before any allocation.
  bad = bytes;
  // This is the high byte of the state count, which turns 2 into 0x7f000002.
  bad[header + 7] = 0x7f;
  EXPECT_TRUE(refused(bad));
  // Every truncation and every single-byte change is handled.
  for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_TRUE(refused(bytes.substr(0, cut)));
  std::mt19937 rng(5);
  for (int round = 0; round < 500; ++round) {
    std::string mutated = bytes;
    mutated[rng() % mutated.size()] = static_cast<char>(rng() & 0xff);
    SearchAcceptor target;
    // Some changes still give a valid block, for instance a flipped token flag. The state count
    // cannot have grown, since the block would then be too short.
    if (target.Load(mutated.data(), mutated.size())) {
      EXPECT_LE(target.states(), 2u);
      std::vector<unsigned int> out;
      // The result is ignored because a changed table may rightly refuse the classes; the call
      // only has to stay within its tables.
      target.Tokenize({0, 1, 2}, 0, 3, &out);
    }
  }
}

}  // namespace
}  // namespace lattice_converter_test
}  // namespace varnel::hwr::cursive
