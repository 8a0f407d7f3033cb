// Candidate records, the candidate matrix and the score sort of candidate
// lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hwr/src/cursive/main/candidate.h"

namespace varnel::hwr::cursive {
namespace candidate_sort_test {
namespace {

// Pins down the candidate record, the matrix of candidate lists, the log arithmetic on scores and
// the sort of a list by score. CandSortMake builds a one-class candidate whose tag also sets its
// time range, and CandSortTags reads the tags back in list order. The sort tests use the starting
// position as the tag, so the tags after sorting spell out the permutation. Expected orders come
// from hand-made cases and from std::stable_sort over the same integer keys.
Candidate CandSortMake(float log_value, unsigned int tag) {
  Candidate c;
  c.score = LogOnly(log_value);
  c.classes = {tag};
  c.class_scores.PushBack(Prob(0.5f));
  c.class_ranges.PushBack(TimeRange{tag, tag + 1});
  return c;
}

// A candidate without classes shows up as 999, which keeps classes[0] from being read on an empty
// vector.
std::vector<unsigned int> CandSortTags(const CandidateList& list) {
  std::vector<unsigned int> tags;
  for (const Candidate& c : list) tags.push_back(c.classes.empty() ? 999u : c.classes[0]);
  return tags;
}

TEST(CursiveCandidateTest, TimeRangeMiddleAndNoFrame) {
  EXPECT_EQ((TimeRange{5, 9}).Middle(), 7u);
  // The middle rounds down: (5 + 6) / 2 gives 5.
  EXPECT_EQ((TimeRange{5, 6}).Middle(), 5u);
  EXPECT_TRUE(TimeRange::NoFrame().IsNoFrame());
  // A begin of kNoFrame is not enough for a range to count as having no frame.
  EXPECT_FALSE((TimeRange{TimeRange::kNoFrame, 3}).IsNoFrame());
}

TEST(CursiveCandidateTest, NewCandidateDefaults) {
  const Candidate c;
  EXPECT_TRUE(c.classes.empty());
  EXPECT_TRUE(c.class_scores.Empty());
  EXPECT_TRUE(c.class_ranges.Empty());
  EXPECT_TRUE(c.lm_values.Empty());
  // A new score is a consistent zero: plain value 0 together with the log value that stands for
  // log of zero.
  EXPECT_EQ(c.score.value, 0.0f);
  EXPECT_EQ(c.score.log_value, Prob::kLogZero);
  EXPECT_EQ(c.second_score.log_value, Prob::kLogZero);
  EXPECT_FALSE(c.lm_flag1);
  EXPECT_TRUE(c.lm_flag2);
  EXPECT_EQ(c.state, 0);
  EXPECT_EQ(c.class_scores.Step(), 32u);
}

TEST(CursiveCandidateTest, CopyIsDeepAndHasStep32) {
  Candidate source = CandSortMake(-1.0f, 4);
  source.class_ranges.SetStep(8);
  source.lm_values.SetStep(8);
  source.lm_values.PushBack(2.5f);
  source.state = 7;
  source.lm_data = {1.0f};
  // The source arrays were set to step 8, but the copy goes back to 32: contents are copied,
  // growth steps are not.
  Candidate copy(source);
  EXPECT_EQ(copy.class_ranges.Step(), 32u);
  EXPECT_EQ(copy.lm_values.Step(), 32u);
  EXPECT_EQ(copy.lm_values[0], 2.5f);
  EXPECT_EQ(copy.state, 7);
  EXPECT_EQ(copy.lm_data, source.lm_data);
  copy.class_ranges[0].end = 100;
  copy.classes.push_back(9);
  // Tag 4 gave the range {4, 5}. The source must still hold 5 after the copy's end was set to 100,
  // which would fail if the two shared storage.
  EXPECT_EQ(source.class_ranges[0].end, 5u);
  EXPECT_EQ(source.classes.size(), 1u);
}

TEST(CursiveCandidateTest, RemoveAndSwap) {
  Candidate a = CandSortMake(-1.0f, 1);
  a.AppendEntry(2, Prob(0.25f), TimeRange{7, 9});
  // Classes, scores and ranges are parallel lists, so removing entry 0 has to shift all three.
  // What is left is class 2 with its own score 0.25 and range {7, 9}.
  a.RemoveEntry(0);
  ASSERT_EQ(a.classes, (std::vector<unsigned int>{2}));
  ASSERT_EQ(a.class_scores.Size(), 1u);
  EXPECT_EQ(a.class_scores[0].value, 0.25f);
  EXPECT_EQ(a.class_ranges[0], (TimeRange{7, 9}));
  a.RemoveEntry(5);  // past the end: nothing
  EXPECT_EQ(a.Length(), 1u);
  Candidate b = CandSortMake(-3.0f, 8);
  b.state = 3;
  SwapCandidates(a, b);
  EXPECT_EQ(a.classes[0], 8u);
  EXPECT_EQ(a.state, 3);
  EXPECT_EQ(b.classes[0], 2u);
  EXPECT_EQ(b.score.log_value, -1.0f);
  // Swapping a candidate with itself must leave its contents in place.
  SwapCandidates(a, a);
  EXPECT_EQ(a.classes[0], 8u);
}

TEST(CursiveCandidateTest, MatrixOfThreeSegments) {
  CandidateMatrix m;
  ResetCandidateMatrix(3, &m);
  ASSERT_EQ(m.data.size(), 9u);
  const TimeRange segments[3] = {{0, 4}, {4, 9}, {9, 12}};
  for (uint64_t i = 0; i < 3; ++i) {
    // Cell (i, j) covers segments i to j, so the loop fills just the cells with i <= j. Cell (0,
    // 2) then spans frames 0 to 12, while (2, 0) keeps its empty default.
    for (uint64_t j = i; j < 3; ++j) {
      CellAt(m, i, j).first = TimeRange{segments[i].begin, segments[j].end};
      CellAt(m, i, j).second.PushBack(CandSortMake(-1.0f, static_cast<unsigned>(i * 3 + j)));
    }
  }
  EXPECT_EQ(CellAt(m, 0, 2).first, (TimeRange{0, 12}));
  EXPECT_EQ(CellAt(m, 2, 0).first, (TimeRange{0, 0}));
  EXPECT_TRUE(CellAt(m, 2, 0).second.Empty());
  CandidateMatrices all;
  all.PushBack(m);
  all.PushBack(m);
  // Tags are i * 3 + j, so cell (1, 2) holds 5, here read from the second stored matrix.
  EXPECT_EQ(CellAt(all[1], 1, 2).second[0].classes[0], 5u);
  ResetCandidateMatrix(0, &m);
  EXPECT_TRUE(m.data.empty());
}

TEST(CursiveCandidateTest, LogArithmetic) {
  const Prob a = LogOnly(-1.0f);
  const Prob b = LogOnly(-2.0f);
  const Prob zero;
  EXPECT_FLOAT_EQ(LogProduct(a, b).log_value, -3.0f);
  EXPECT_EQ(LogProduct(a, zero).log_value, Prob::kLogZero);
  // Results carry their meaning in log_value; value reads -1 for products and sums alike, so it
  // must not be used as a probability.
  EXPECT_EQ(LogProduct(a, b).value, -1.0f);
  EXPECT_NEAR(LogSum(a, b).log_value, std::log(std::exp(-1.0) + std::exp(-2.0)), 1e-6);
  // Adding zero returns the other operand's log exactly, hence the strict comparison instead of a
  // tolerance.
  EXPECT_EQ(LogSum(a, zero).log_value, -1.0f);
  EXPECT_EQ(LogSum(zero, b).log_value, -2.0f);
  EXPECT_EQ(LogSum(a, b).value, -1.0f);
}

// The key is the negated log value times 10000000, so a better score has a smaller key. A log of
// -214 still fits, but -215 would need 2150000000, more than an int32_t holds, and is clamped to
// 2147483647. Logs above 0 and NaN get key 0 and thus rank with the best.
TEST(CursiveCandidateTest, SortKeys) {
  struct Case {
    float log_value;
    int32_t key;
  } cases[] = {
      {0.0f, 0},
      {0.5f, 0},  // probability above 1
      {-1.0f, 10000000},
      {-0.00000025f, 2},
      {-214.0f, 2140000000},
      {-215.0f, 2147483647},
      {Prob::kLogZero, 2147483647},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::infinity(), 2147483647},
      {std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) {
    Candidate cand;
    cand.score = LogOnly(c.log_value);
    EXPECT_EQ(CandidateSortKey(cand), c.key) << c.log_value;
  }
}

TEST(CursiveCandidateTest, SortIsStableByKey) {
  struct Case {
    std::vector<float> logs;
    std::vector<unsigned int> expected;
  } cases[] = {
      {{}, {}},
      {{0.0f, 0.0f, 0.5f}, {0, 1, 2}},  // all keys 0: unchanged
      {{-3.0f, -1.0f, -2.0f}, {1, 2, 0}},
      {{Prob::kLogZero, -5.0f, Prob::kLogZero, 1.0f, -5.0f}, {3, 1, 4, 0, 2}},
      {{-1.0f, -1.0f, -0.5f, -1.0f}, {2, 0, 1, 3}},
      {{-300.0f, -216.0f, -1.0f}, {2, 0, 1}},  // both saturate: order kept
  };
  for (const Case& c : cases) {
    CandidateList list;
    for (size_t i = 0; i < c.logs.size(); ++i) {
      list.PushBack(CandSortMake(c.logs[i], static_cast<unsigned int>(i)));
    }
    // Order is decided by the key, not the raw float. Logs 0 and 0.5 tie at key 0, and -300 and
    // -216 tie at the clamped maximum, so those candidates keep their input order.
    ASSERT_EQ(SortCandidatesByScore(list), kSuccess);
    EXPECT_EQ(CandSortTags(list), c.expected);
  }
}

TEST(CursiveCandidateTest, SortMatchesStableSortOnRandomLists) {
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each run. The shift
    // discards the low bits, which repeat with short periods in a generator of this kind.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // One scratch serves all rounds, with list lengths from 0 to 69 in no order, so leftovers of a
  // longer list must not disturb a shorter one.
  CandidateSortScratch scratch;
  for (int round = 0; round < 50; ++round) {
    const size_t n = next() % 70;
    CandidateList list;
    std::vector<std::pair<int32_t, unsigned int>> reference;
    for (size_t i = 0; i < n; ++i) {
      // Few distinct values so that ties are common.
      const float log_value = -static_cast<float>(next() % 6) * 0.75f;
      list.PushBack(CandSortMake(log_value, static_cast<unsigned int>(i)));
      list[i].state = static_cast<int32_t>(i);
      reference.emplace_back(CandidateSortKey(list[i]), static_cast<unsigned int>(i));
    }
    // Comparing keys alone leaves ties to the stability of the sort, the same rule the candidate
    // sort has to follow.
    std::stable_sort(reference.begin(), reference.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_EQ(SortCandidatesByScore(list, &scratch), kSuccess);
    ASSERT_EQ(list.Size(), n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(list[i].classes[0], reference[i].second);
      // Whole candidates move: every member travels with the score.
      EXPECT_EQ(list[i].state, static_cast<int32_t>(reference[i].second));
      EXPECT_EQ(list[i].class_ranges[0].begin, reference[i].second);
    }
  }
}

}  // namespace
}  // namespace candidate_sort_test
}  // namespace varnel::hwr::cursive
