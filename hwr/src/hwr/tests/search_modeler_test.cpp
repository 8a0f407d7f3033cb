// The search modeler: segments, score normalisation, joined variants, the
// 100-row best-path matrix, sentence order and stroke numbering.
#include "hwr/src/hwr/recognizer/search_modeler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace varnel::hwr {
namespace search_modeler_test {
namespace {

using Blocks = std::vector<std::vector<Candidate>>;

Candidate C(const std::wstring& text, double score, std::vector<unsigned int> strokes = {},
            int64_t stroke_count = 1) {
  Candidate c;
  c.text = text;
  c.score = score;
  c.stroke_count = stroke_count;
  c.value = 7;  // never written out
  c.strokes = std::move(strokes);
  c.sub_strokes = {9};  // never written out
  return c;
}

// Texts of each sentence, words joined by '|'.
std::vector<std::wstring> Texts(const Blocks& sentences) {
  std::vector<std::wstring> out;
  for (const auto& sentence : sentences) {
    std::wstring s;
    for (const Candidate& c : sentence) s += (s.empty() ? L"" : L"|") + c.text;
    out.push_back(s);
  }
  return out;
}

Blocks SearchAll(const Blocks& blocks, Result* result = nullptr) {
  SearchModeler modeler;
  Blocks sentences = {{C(L"stale", 1)}};
  const Result r = modeler.Search(blocks, &sentences);
  if (result != nullptr) *result = r;
  return sentences;
}

TEST(SearchModelerTest, EmptyInputsFailAndClearTheOutput) {
  const Blocks cases[] = {{}, {{}}, {{}, {}}, {{}, {}, {}}};
  for (const Blocks& blocks : cases) {
    SCOPED_TRACE(blocks.size());
    Result r = kSuccess;
    EXPECT_TRUE(SearchAll(blocks, &r).empty());
    EXPECT_EQ(kFailure, r);
  }
  SearchModeler modeler;
  EXPECT_EQ(kFailure, modeler.Search({{C(L"a", 1)}}, nullptr));
}

TEST(SearchModelerTest, OneCandidateGivesOneSentenceWithItsFields) {
  Result r = kFailure;
  Blocks out = SearchAll({{C(L"a", 42.5, {3, 4}, 2)}}, &r);
  EXPECT_EQ(kSuccess, r);
  ASSERT_EQ(1u, out.size());
  ASSERT_EQ(1u, out[0].size());
  const Candidate& c = out[0][0];
  EXPECT_EQ(L"a", c.text);
  EXPECT_EQ(42.5, c.score);
  EXPECT_EQ(2, c.stroke_count);
  EXPECT_EQ(0, c.value);
  EXPECT_EQ((std::vector<unsigned int>{3, 4}), c.strokes);
  EXPECT_TRUE(c.sub_strokes.empty());

  // Without stroke indices, stroke count 2: numbered 0 and 1.
  out = SearchAll({{C(L"a", 42.5, {}, 2)}});
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ((std::vector<unsigned int>{0, 1}), out[0][0].strokes);
}

TEST(SearchModelerTest, EmptyBlocksAreSkipped) {
  const Blocks out = SearchAll({{}, {C(L"x", 1)}, {}, {C(L"y", 1), C(L"z", 0.5)}});
  EXPECT_EQ((std::vector<std::wstring>{L"x|y", L"x|z"}), Texts(out));
}

TEST(SearchModelerTest, BestSentenceEndingAtEachLastCandidate) {
  const Blocks blocks = {{C(L"a", 100), C(L"b", 50)}, {C(L"c", 100), C(L"d", 25), C(L"e", 50)}};
  const Blocks copy = blocks;
  const Blocks out = SearchAll(blocks);
  EXPECT_EQ((std::vector<std::wstring>{L"a|c", L"a|e", L"a|d"}), Texts(out));
  // Raw scores are written, not the log scores.
  EXPECT_EQ(100.0, out[1][0].score);
  EXPECT_EQ(50.0, out[1][1].score);
  EXPECT_EQ(25.0, out[2][1].score);
  // The input is left as it was.
  ASSERT_EQ(copy.size(), blocks.size());
  EXPECT_EQ(Texts(copy), Texts(blocks));
}

TEST(SearchModelerTest, ProbabilityIsTheClampedRatioToTheFirstScore) {
  struct Case {
    double first, raw, p;  // p: expected probability (NaN for 0/0)
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {100, 50, 0.5},  {100, 150, 1.0}, {100, -1, 0.0},  {100, 0, 0.0},    {5000, 2500, 0.5},
      {-10, -5, 0.5},  {-10, -20, 1.0}, {-10, 3, 0.0},   {0, 0, nan},      {0, -1, 1.0},
      {0, 1, 0.0},     {1e-300, 1e-300, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " " << c.raw);
    SearchModeler modeler;
    MutableArray<SearchModeler::Segment> segments;
    ASSERT_EQ(kSuccess, modeler.BuildSegments({{C(L"f", c.first), C(L"r", c.raw)}}, &segments));
    ASSERT_EQ(kSuccess, modeler.NormalizeScores(&segments));
    ASSERT_EQ(1u, segments.Size());
    ASSERT_EQ(2u, segments[0].Size());
    auto it = segments[0].begin();
    ++it;
    const double log_p = modeler.GetStartScore(it);
    if (std::isnan(c.p)) {
      EXPECT_TRUE(std::isnan(log_p));
    } else if (c.p == 0.0) {
      EXPECT_EQ(-std::numeric_limits<double>::infinity(), log_p);
    } else {
      EXPECT_NEAR(std::log(c.p), log_p, 1e-12);
    }
    EXPECT_EQ(c.raw, *it->scores.Find(SearchModeler::kRawScore));
  }
}

TEST(SearchModelerTest, BuildSegmentsKeepsSourcesAndSkipsEmptyBlocks) {
  const Blocks blocks = {{C(L"a", 3)}, {}, {C(L"b", 2), C(L"c", 1)}};
  SearchModeler modeler;
  MutableArray<SearchModeler::Segment> segments;
  ASSERT_EQ(kSuccess, modeler.BuildSegments(blocks, &segments));
  ASSERT_EQ(2u, segments.Size());
  EXPECT_EQ(&blocks[0][0], segments[0].Front().source);
  EXPECT_EQ(&blocks[2][1], segments[1].Back().source);
  // Only the raw score is stored.
  EXPECT_EQ(1u, segments[1].Back().scores.Size());
  EXPECT_EQ(1.0, *segments[1].Back().scores.Find(SearchModeler::kRawScore));
}

TEST(SearchModelerTest, JoinedVariantRemovesTheFirstSpaceOnly) {
  struct Case {
    std::wstring text;
    bool joined;
    std::wstring variant;
  };
  const Case cases[] = {{L"ab", false, L""},    {L"a b", true, L"ab"},  {L"a b c", true, L"ab c"},
                        {L" a", true, L"a"},    {L"a ", true, L"a"},    {L" ", true, L""},
                        {L"a  b", true, L"a b"}};
  SearchModeler modeler;
  for (const Case& c : cases) {
    SearchModeler::Node node;
    node.text = c.text;
    node.scores.FindOrInsert(SearchModeler::kRawScore) = 3.0;
    const Candidate source;
    node.source = &source;
    SearchModeler::Node variant;
    EXPECT_EQ(c.joined, modeler.MakeJoinedVariant(node, &variant)) << std::string(c.text.begin(), c.text.end());
    if (c.joined) {
      EXPECT_EQ(c.variant, variant.text);
      EXPECT_EQ(&source, variant.source);
      EXPECT_EQ(3.0, *variant.scores.Find(SearchModeler::kRawScore));
    }
  }
}

TEST(SearchModelerTest, JoinedVariantsEndSentencesOnlyInTheLastSegment) {
  // Last segment: "x y" adds "xy" right after it with the same scores; with
  // equal scores the node with the space comes first.
  Blocks out = SearchAll({{C(L"p", 10)}, {C(L"x y", 10), C(L"z", 5)}});
  EXPECT_EQ((std::vector<std::wstring>{L"p|x y", L"p|xy", L"p|z"}), Texts(out));
  // The variant keeps the source's strokes and raw score.
  EXPECT_EQ(10.0, out[1][1].score);

  // Earlier segment: the variant always ties with its source's lower row.
  out = SearchAll({{C(L"a b", 10), C(L"c", 10)}, {C(L"d", 10)}});
  EXPECT_EQ((std::vector<std::wstring>{L"a b|d"}), Texts(out));
}

TEST(SearchModelerTest, NegativeScoreLosesEveryComparison) {
  // "d" has a negative raw score in a block whose first score is positive:
  // its log score is minus infinity and its cell keeps -2^31 with previous 0.
  const Blocks out = SearchAll({{C(L"a", 10), C(L"b", 5)}, {C(L"c", 10), C(L"d", -1)}, {C(L"e", 10)}});
  EXPECT_EQ((std::vector<std::wstring>{L"a|c|e"}), Texts(out));
  const Blocks last = SearchAll({{C(L"a", 10), C(L"b", 5)}, {C(L"c", 10), C(L"d", -1)}});
  EXPECT_EQ((std::vector<std::wstring>{L"a|c", L"a|d"}), Texts(last));
}

TEST(SearchModelerTest, AllZeroScoresFollowTheLastBlocksOrder) {
  // Every probability is NaN: every cell after the first column keeps -2^31
  // with previous 0, so earlier blocks give their first candidate.
  const Blocks out = SearchAll({{C(L"a", 0), C(L"b", 0)}, {C(L"c", 0), C(L"d", 0)}, {C(L"e", 0), C(L"f", 0), C(L"g", 0)}});
  EXPECT_EQ((std::vector<std::wstring>{L"a|c|e", L"a|c|f", L"a|c|g"}), Texts(out));
  // A single all-zero block keeps its order as well.
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), Texts(SearchAll({{C(L"a", 0), C(L"b", 0)}})));
}

TEST(SearchModelerTest, AtMostOneHundredSentences) {
  struct Case {
    int candidates;
    bool with_space;
    size_t sentences;
  };
  const Case cases[] = {{120, false, 100}, {100, false, 100}, {99, false, 99}, {60, true, 100}, {40, true, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidates);
    std::vector<Candidate> last;
    for (int i = 0; i < c.candidates; ++i) {
      last.push_back(C((c.with_space ? L"w " : L"w") + std::to_wstring(i), 1000.0 - i));
    }
    const Blocks out = SearchAll({{C(L"a", 1), C(L"b", 1)}, last});
    ASSERT_EQ(c.sentences, out.size());
    EXPECT_EQ(c.with_space ? L"w 0" : L"w0", out[0][1].text);
  }
  // Nodes beyond the 100th of an earlier segment never take part.
  std::vector<Candidate> first;
  // The first 100 score 0 (NaN probabilities); the later ones would score
  // log 1 = 0 and win if they took part.
  for (int i = 0; i < 150; ++i) first.push_back(C(L"f" + std::to_wstring(i), i < 100 ? 0.0 : -1.0));
  const Blocks out = SearchAll({first, {C(L"z", 1)}});
  EXPECT_EQ((std::vector<std::wstring>{L"f0|z"}), Texts(out));
}

TEST(SearchModelerTest, EqualScoresPutTheLowerRowFirst) {
  const Blocks out = SearchAll({{C(L"a", 4)}, {C(L"x", 4), C(L"y", 2), C(L"z", 2), C(L"w", 2)}});
  EXPECT_EQ((std::vector<std::wstring>{L"a|x", L"a|y", L"a|z", L"a|w"}), Texts(out));
}

TEST(SearchModelerTest, StrokesOfTheBestSentenceAreNumbered) {
  struct Case {
    std::vector<unsigned int> middle;  // strokes of the middle candidate
    std::vector<std::vector<unsigned int>> expected;
  };
  const Case cases[] = {
      {{}, {{0, 1}, {2}, {3, 4, 5}}},
      {{7}, {{0, 1}, {7}, {2, 3, 4}}},
  };
  for (const Case& c : cases) {
    const Blocks out =
        SearchAll({{C(L"a", 1, {}, 2), C(L"b", 1, {}, 4)}, {C(L"m", 1, c.middle, 1)}, {C(L"e", 1, {}, 3), C(L"f", 0.5, {}, 1)}});
    ASSERT_EQ(2u, out.size());
    ASSERT_EQ(3u, out[0].size());
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(c.expected[k], out[0][k].strokes) << k;
    // Only the best sentence is numbered.
    EXPECT_TRUE(out[1][2].strokes.empty());
  }
}

TEST(SearchModelerTest, PathOrder) {
  const double inf = Candidate::kInf;
  struct Case {
    double a, b;
    bool greater;
  };
  const Case cases[] = {{1, 0, true},      {0, 1, false},  {1, 1, false},     {inf, 0, false},
                        {0, inf, true},    {inf, inf, false}, {-std::numeric_limits<double>::infinity(), -2147483648.0, false}};
  for (const Case& c : cases) {
    SearchModeler::Path a;
    SearchModeler::Path b;
    a.score = c.a;
    b.score = c.b;
    EXPECT_EQ(c.greater, SearchModeler::ModelerPathGreater(a, b)) << c.a << " " << c.b;
  }
}

// A modeler whose hooks prefer the lowest log scores: the search must go
// through the hooks, not the built-in scoring.
class ReversedModeler : public SearchModeler {
 public:
  double GetStartScore(const Position& position) override {
    return -position->scores.FindOrInsert(kLogScore);
  }
  double AddNodeScore(const MatrixNode& previous, const Position& position) override {
    ++calls;
    return previous.score - position->scores.FindOrInsert(kLogScore);
  }
  int calls = 0;
};

TEST(SearchModelerTest, OverriddenHookIsUsed) {
  ReversedModeler modeler;
  Blocks sentences;
  ASSERT_EQ(kSuccess,
            modeler.Search({{C(L"a", 10), C(L"b", 5)}, {C(L"c", 10), C(L"d", 1)}, {C(L"e", 1)}}, &sentences));
  // Column 1: 2 nodes x 2 rows; column 2: 1 node x 2 rows.
  EXPECT_EQ(6, modeler.calls);
  // Negated log scores: "b" then "d" are preferred.
  EXPECT_EQ((std::vector<std::wstring>{L"b|d|e"}), Texts(sentences));
}

// Calls the built-in scoring through the overridden hook, so that the search
// takes its general path; its results must equal the built-in fast path's.
class HookedModeler : public SearchModeler {
 public:
  double AddNodeScore(const MatrixNode& previous, const Position& position) override {
    return SearchModeler::AddNodeScore(previous, position);
  }
};

TEST(SearchModelerTest, FastPathMatchesTheHookedSearchOnRandomBlocks) {
  std::mt19937 rng(1234);
  // Few distinct scores make many ties; zeros and negatives give NaN and
  // minus-infinity log scores.
  const double scores[] = {0.0, -3.0, 1.0, 2.0, 2.0, 4.0, 8.0, 0.5, 3.0};
  for (int round = 0; round < 300; ++round) {
    Blocks blocks(1 + rng() % 6);
    for (auto& block : blocks) {
      const size_t n = rng() % 4 == 0 ? 0 : 1 + rng() % (round % 10 == 0 ? 130 : 12);
      for (size_t i = 0; i < n; ++i) {
        const std::wstring text = (rng() % 5 == 0 ? L"w " : L"w") + std::to_wstring(i);
        block.push_back(C(text, scores[rng() % 9], {}, 1 + rng() % 3));
      }
    }
    SearchModeler fast;
    HookedModeler hooked;
    Blocks a;
    Blocks b;
    ASSERT_EQ(fast.Search(blocks, &a), hooked.Search(blocks, &b));
    ASSERT_EQ(Texts(a), Texts(b)) << round;
    for (size_t s = 0; s < a.size(); ++s) {
      for (size_t k = 0; k < a[s].size(); ++k) {
        ASSERT_EQ(a[s][k].score, b[s][k].score);
        ASSERT_EQ(a[s][k].strokes, b[s][k].strokes);
      }
    }
  }
}

}  // namespace
}  // namespace search_modeler_test
}  // namespace varnel::hwr
