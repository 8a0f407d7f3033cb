// The n-best word searcher: word segments and character runs, the CTC run
// search, the chaining of runs, the candidate list operations, and the
// whole block search against brute-force enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "hwr/src/cursive/searcher/nbest_searcher.h"

namespace varnel::hwr::cursive {
namespace nbest_searcher_test {
namespace {

using Ranges = std::vector<TimeRange>;

// Frames x classes of probabilities and a view over them.
struct NbPosteriors {
  // The class count comes from the first row, so the rows must be equally wide. An empty table
  // gives zero classes and zero frames.
  explicit NbPosteriors(const std::vector<std::vector<float>>& table) {
    classes = table.empty() ? 0 : table[0].size();
    for (const auto& row : table) {
      for (float p : row) cells.push_back(Prob(p));
    }
    // The view is built only after the last push_back, since growing the vector can move its
    // buffer and would leave an earlier pointer dangling.
    view = PosteriorView::Over(cells.data(), table.size(), classes);
  }
  // Backing storage for the view, frame after frame. A copy of this struct would keep a view onto
  // the cells of the original, so the tests pass it by pointer or reference.
  std::vector<Prob> cells;
  uint64_t classes = 0;
  PosteriorView view;
};

// Follows the convention of these tests that the blank is the last class. The searcher keeps a
// pointer to the view inside post, so post must outlive it. With zero classes the subtraction
// wraps round, and a caller must then set blank_class itself.
NBestSearcher NbSearcher(NbPosteriors* post, int separator = -1) {
  NBestSearcher s;
  s.posteriors = &post->view;
  s.blank_class = static_cast<uint32_t>(post->classes - 1);
  s.separator_class = separator;
  return s;
}

// Entry k takes the single frame range_base + k, so two candidates can share their classes yet
// differ in their frames. The entry scores are a fixed 0.5 and do not add up to log_value, which
// sets both totals directly.
Candidate NbCand(std::vector<unsigned int> classes, float log_value, uint64_t range_base = 0) {
  Candidate c;
  for (size_t k = 0; k < classes.size(); ++k) {
    c.AppendEntry(classes[k], Prob(0.5f), TimeRange{range_base + k, range_base + k + 1});
  }
  c.score = LogOnly(log_value);
  c.second_score = LogOnly(log_value);
  return c;
}

std::vector<std::vector<unsigned int>> NbClasses(const CandidateList& list) {
  std::vector<std::vector<unsigned int>> out;
  for (const Candidate& c : list) out.push_back(c.classes);
  return out;
}

// A run is a stretch of frames where the class stays below the threshold 0.02. In the first case
// frames 1, 2 and 4 hold 0.01, giving {1, 3} and {4, 5}. The second case starts at frame 10 and
// shows that the results are absolute frame numbers, not offsets into the range.
TEST(CursiveNBestRunsTest, FindRuns) {
  // Class 0 probabilities per frame; class 1 takes the rest.
  struct Case {
    std::vector<float> probs;
    TimeRange range;
    Ranges runs;
  } cases[] = {
      {{0.5f, 0.01f, 0.01f, 0.5f, 0.01f}, {0, 5}, {{1, 3}, {4, 5}}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f, 0.01f, 0.5f}, {10, 13}, {{10, 12}}},
      {{0.01f, 0.001f, 0.0f}, {0, 3}, {{0, 3}}},
      {{0.5f, 0.9f, 0.03f}, {0, 3}, {{0, 3}}},  // nothing below: one run
      {{0.5f, 0.01f}, {1, 1}, {{1, 1}}},        // empty range: read nothing
  };
  for (const Case& c : cases) {
    std::vector<std::vector<float>> table;
    for (float p : c.probs) table.push_back({p, 1.0f - p});
    NbPosteriors post(table);
    NBestSearcher s = NbSearcher(&post);
    // The stale entry shows that FindRuns replaces the output list instead of appending to it.
    Ranges runs = {{7, 8}};
    EXPECT_TRUE(s.FindRuns(c.range, 0, Prob(0.02f), &runs, false));
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(CursiveNBestRunsTest, LimitAndJoin) {
  Ranges twelve;
  std::vector<Prob> boundaries;
  // Entry k is the boundary between segments k - 1 and k, so entry 0 has no left neighbour to
  // join. It holds the highest value here to prove that it is ignored.
  const float logs[12] = {0.0f, -5, -1, -9, -2, -9, -9, -9, -9, -9, -9, -9};
  for (uint64_t k = 0; k < 12; ++k) {
    twelve.push_back({2 * k, 2 * k + 1});
    boundaries.push_back(LogOnly(logs[k]));
  }
  Ranges limited = twelve;
  // Twelve segments must shrink to ten, which takes two joins at the most probable boundaries.
  // Boundary 2 joins {2, 3} and {4, 5} into {2, 5}, and boundary 4 joins {6, 7} and {8, 9} into
  // {6, 9}.
  ASSERT_TRUE(NBestSearcher::LimitSegments(&limited, &boundaries));
  ASSERT_EQ(limited.size(), 10u);
  // Boundary 2 (log -1) then boundary 4 (-2) decide; boundary 0 never does.
  EXPECT_EQ(limited[0], (TimeRange{0, 1}));
  EXPECT_EQ(limited[1], (TimeRange{2, 5}));
  EXPECT_EQ(limited[2], (TimeRange{6, 9}));
  EXPECT_EQ(limited[3], (TimeRange{10, 11}));
  // Three boundaries cannot describe twelve segments, so the call is refused and the segments stay
  // as they were.
  std::vector<Prob> short_list(3);
  Ranges unchanged = twelve;
  EXPECT_FALSE(NBestSearcher::LimitSegments(&unchanged, &short_list));
  EXPECT_EQ(unchanged, twelve);

  // Joining closes the gaps by moving the end of a segment to the start of the next one: {2, 5}
  // becomes {2, 8}. The last segment has no successor and keeps its end.
  Ranges segments = {{2, 5}, {8, 9}, {12, 20}};
  NBestSearcher::JoinSegments(&segments);
  EXPECT_EQ(segments, (Ranges{{2, 8}, {8, 12}, {12, 20}}));
}

TEST(CursiveNBestRunsTest, CharacterRunsPerSegment) {
  // Blank (class 1) almost certain at frames 2 and 5.
  NbPosteriors post({{0.9f, 0.1f},
                     {0.5f, 0.5f},
                     {0.01f, 0.99f},
                     {0.9f, 0.1f},
                     {0.9f, 0.1f},
                     {0.0f, 1.0f},
                     {0.0f, 1.0f}});
  NBestSearcher s = NbSearcher(&post);
  std::vector<Ranges> runs;
  // Frames whose blank reaches 0.98 separate the runs. Frame 2 has 0.99, so segment {0, 3} is
  // trimmed to {0, 2}, while {3, 5} has a blank of only 0.1 and stays whole.
  ASSERT_TRUE(s.FindCharacterRuns({{0, 3}, {3, 5}, {5, 7}}, Prob(0.98f), &runs));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (Ranges{{0, 2}}));
  EXPECT_EQ(runs[1], (Ranges{{3, 5}}));
  EXPECT_EQ(runs[2], (Ranges{{5, 7}}));  // all blank: still one run
}

// Only classes 3 and 4 have any probability, so one frame yields two paths. Class 4 is the blank,
// and its path collapses to the empty word, which still keeps its score of 0.4 as a candidate.
TEST(CursiveNBestRunSearchTest, OneFrame) {
  NbPosteriors post({{0.0f, 0.0f, 0.0f, 0.6f, 0.4f}});
  NBestSearcher s = NbSearcher(&post);
  CandidateList hyps;
  ASSERT_TRUE(s.SearchRun(TimeRange{0, 1}, hyps));
  ASSERT_EQ(hyps.Size(), 2u);
  EXPECT_EQ(hyps[0].classes, (std::vector<unsigned int>{3}));
  EXPECT_FLOAT_EQ(hyps[0].score.log_value, std::log(0.6f));
  EXPECT_EQ(hyps[0].class_ranges[0], (TimeRange{0, 1}));
  EXPECT_TRUE(hyps[1].classes.empty());
  EXPECT_FLOAT_EQ(hyps[1].score.log_value, std::log(0.4f));
  // A refused search must leave the caller's list untouched, which the size check after these
  // calls confirms.
  EXPECT_FALSE(s.SearchRun(TimeRange{1, 1}, hyps));
  EXPECT_FALSE(s.SearchRun(TimeRange{0, 2}, hyps));  // past the view
  EXPECT_FALSE(s.SearchRun(TimeRange::NoFrame(), hyps));
  EXPECT_EQ(hyps.Size(), 2u);
  Ranges runs;
  // With five classes the valid indices are 0 to 4, so both 5 and -1 are refused, as is a range
  // that runs past the single frame.
  EXPECT_FALSE(s.FindRuns(TimeRange{0, 1}, 5, Prob(0.5f), &runs, false));
  EXPECT_FALSE(s.FindRuns(TimeRange{0, 1}, -1, Prob(0.5f), &runs, false));
  EXPECT_FALSE(s.FindRuns(TimeRange{0, 9}, 0, Prob(0.5f), &runs, false));
  // The refused call has still written its requested range as the only run, so callers must look
  // at the return value and not at whether the list is filled.
  EXPECT_EQ(runs, (Ranges{{0, 9}}));
}

TEST(CursiveNBestRunSearchTest, CollapseKeepsRepeatsAcrossBlanks) {
  NbPosteriors post({{0.5f, 0.5f}});
  NBestSearcher s = NbSearcher(&post);  // blank is class 1
  Candidate path;
  const float p[4] = {0.9f, 0.8f, 0.7f, 0.6f};
  // The path reads 0, 0, blank, 0. The first two entries are one character held for two frames,
  // and the blank makes the last entry a second character.
  const unsigned int cls[4] = {0, 0, 1, 0};
  for (uint64_t t = 0; t < 4; ++t) path.AppendEntry(cls[t], Prob(p[t]), TimeRange{t, t + 1});
  s.CollapsePath(path);
  EXPECT_EQ(path.classes, (std::vector<unsigned int>{0, 0}));
  EXPECT_EQ(path.class_ranges[0], (TimeRange{0, 2}));
  EXPECT_EQ(path.class_ranges[1], (TimeRange{3, 4}));
  // A merged entry multiplies the probabilities of its frames, here 0.9 * 0.8 = 0.72, which is a
  // sum in the log domain.
  EXPECT_FLOAT_EQ(path.class_scores[0].log_value, std::log(0.9f) + std::log(0.8f));
  // A path of blanks alone must end with no classes and no class scores, so that the parallel
  // lists stay equally long.
  Candidate blanks;
  blanks.AppendEntry(1, Prob(0.5f), TimeRange{0, 1});
  blanks.AppendEntry(1, Prob(0.5f), TimeRange{1, 2});
  s.CollapsePath(blanks);
  EXPECT_TRUE(blanks.classes.empty());
  EXPECT_TRUE(blanks.class_scores.Empty());
}

TEST(CursiveNBestRunSearchTest, InactiveFramesExclusionAndBeam) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // No class is active in either frame: 0.0005 lies under the activity threshold and NaN fails the
  // comparison. Such frames extend nothing, so the initial empty hypothesis survives with
  // probability 1, a log value of 0.
  NbPosteriors quiet({{0.0005f, nan, 0.0f}, {0.0f, 0.0f, 0.0f}});
  NBestSearcher s = NbSearcher(&quiet);
  CandidateList hyps;
  ASSERT_TRUE(s.SearchRun(TimeRange{0, 2}, hyps));
  ASSERT_EQ(hyps.Size(), 1u);
  EXPECT_TRUE(hyps[0].classes.empty());
  EXPECT_EQ(hyps[0].score.log_value, 0.0f);

  // 40 classes active at once: the beam keeps 30.
  std::vector<float> wide(41, 0.0f);
  for (size_t c = 0; c < 40; ++c) wide[c] = 0.02f + 0.0005f * static_cast<float>(c);
  wide[40] = 0.01f;
  NbPosteriors many({wide, wide});
  NBestSearcher w = NbSearcher(&many);
  // Class 39 has the highest probability, 0.02 + 0.0005 * 39 = 0.0395. The beam would therefore
  // not prune it, and its absence from the results must come from the exclusion.
  const int excluded = 39;
  ASSERT_TRUE(w.SearchRun(TimeRange{0, 2}, excluded, hyps));
  // The size is bounded rather than exact because paths that collapse to the same classes can
  // merge after the beam has cut them to 30.
  EXPECT_LE(hyps.Size(), 30u);
  EXPECT_GT(hyps.Size(), 10u);
  for (const Candidate& h : hyps) {
    for (unsigned int c : h.classes) EXPECT_NE(c, 39u);
  }
  for (size_t k = 1; k < hyps.Size(); ++k) {
    EXPECT_GE(hyps[k - 1].score.log_value, hyps[k].score.log_value);
  }
}

// The run search written plainly: every extension of every hypothesis built,
// a stable sort by sort key, the first 30 kept; the surviving paths then go
// through the searcher's own collapse and merge.
CandidateList NbPlainRunSearch(NBestSearcher& s, const std::vector<std::vector<float>>& table,
                               const NbPosteriors& post) {
  // The search starts from one empty path with probability 1, so the first product equals the
  // probability of the first class taken.
  std::vector<Candidate> hyps(1);
  hyps[0].score = Prob(1.0f);
  hyps[0].second_score = Prob(1.0f);
  const float active = Prob(NBestSearcher::kActivityThreshold).log_value;
  for (uint64_t t = 0; t < table.size(); ++t) {
    std::vector<Candidate> next;
    for (const Candidate& h : hyps) {
      for (uint64_t c = 0; c < post.classes; ++c) {
        const Prob& p = post.view.At(t, c);
        // Written as a negated greater-than so that a NaN, for which every comparison is false, is
        // skipped as well.
        if (!(p.log_value > active)) continue;
        Candidate x = h;
        x.AppendEntry(static_cast<unsigned int>(c), p, TimeRange{t, t + 1});
        x.score = LogProduct(h.score, p);
        x.second_score = LogOnly(x.score.log_value);
        next.push_back(x);
      }
    }
    // A frame without active classes leaves the hypotheses as they are. Assigning the empty list
    // instead would lose all paths for the rest of the run.
    if (next.empty()) continue;
    // Sorting happens only when the beam overflows; otherwise the paths keep their creation order,
    // by hypothesis and then by class. That order decides ties in later frames, and the stable
    // sort preserves it among equal keys, so sorting in each frame could change which paths
    // survive.
    if (next.size() > static_cast<size_t>(NBestSearcher::kRunBeam)) {
      std::stable_sort(next.begin(), next.end(), [](const Candidate& a, const Candidate& b) {
        return CandidateSortKey(a) < CandidateSortKey(b);
      });
      next.resize(NBestSearcher::kRunBeam);
    }
    hyps = next;
  }
  // The last frame may not have overflowed the beam, so the list can still be unsorted here.
  std::stable_sort(hyps.begin(), hyps.end(), [](const Candidate& a, const Candidate& b) {
    return CandidateSortKey(a) < CandidateSortKey(b);
  });
  CandidateList out;
  for (const Candidate& h : hyps) out.PushBack(h);
  s.CollapsePaths(out);
  return out;
}

TEST(CursiveNBestRunSearchTest, BeamCutMatchesPlainSearchWithTies) {
  // Probabilities from a small set, so that many extensions share a sort key
  // across the beam's cut; repeated searches on one searcher reuse its lists.
  std::mt19937 rng(77);
  // The level 0.1 appears twice to make equal scores more frequent, and 0.0005 is an inactive
  // value that leaves gaps in the frames.
  const float levels[] = {0.0005f, 0.05f, 0.1f, 0.1f, 0.2f, 0.4f};
  std::uniform_int_distribution<size_t> pick(0, 5);
  // The searcher and the result list live across rounds of changing size, so anything left over
  // from an earlier round would show up as a difference.
  NBestSearcher s;
  CandidateList got;
  for (int round = 0; round < 12; ++round) {
    // The sizes run over 4 to 8 classes and 2 to 5 frames. Four classes over two frames give at
    // most 16 paths and no cut, while the larger tables overflow the beam of 30.
    const size_t C = 4 + static_cast<size_t>(round % 5);
    const size_t T = 2 + static_cast<size_t>(round % 4);
    std::vector<std::vector<float>> table(T, std::vector<float>(C));
    for (auto& row : table) {
      for (float& v : row) v = levels[pick(rng)];
    }
    NbPosteriors post(table);
    s.posteriors = &post.view;
    s.blank_class = static_cast<uint32_t>(C - 1);
    ASSERT_TRUE(s.SearchRun(TimeRange{0, T}, got)) << "round " << round;
    const CandidateList want = NbPlainRunSearch(s, table, post);
    ASSERT_EQ(got.Size(), want.Size()) << "round " << round;
    for (size_t k = 0; k < got.Size(); ++k) {
      EXPECT_EQ(got[k].classes, want[k].classes) << "round " << round << " rank " << k;
      // Scores are compared exactly, not within a tolerance, so the searcher has to multiply the
      // probabilities in the same order as the plain search.
      EXPECT_EQ(got[k].score.log_value, want[k].score.log_value) << "round " << round;
      ASSERT_EQ(got[k].class_ranges.Size(), want[k].class_ranges.Size());
      for (size_t r = 0; r < got[k].class_ranges.Size(); ++r) {
        EXPECT_EQ(got[k].class_ranges[r], want[k].class_ranges[r]);
        EXPECT_EQ(got[k].class_scores[r].log_value, want[k].class_scores[r].log_value);
      }
    }
  }
}

// Merging adds probabilities: log(e^-1 + e^-2) = log(0.3679 + 0.1353) = -0.6867. Both merge
// functions agree on the first list because its two candidates of class 1 lie on different frames.
TEST(CursiveNBestListTest, MergesSortAndFilters) {
  CandidateList list;
  list.PushBack(NbCand({1}, -1.0f, 0));
  list.PushBack(NbCand({1}, -2.0f, 5));
  list.PushBack(NbCand({2}, -3.0f, 0));
  CandidateList paths = list;
  MergeEqualPaths(paths);
  MergeEqualClasses(list);
  for (const CandidateList* l : {&paths, &list}) {
    ASSERT_EQ(l->Size(), 2u);
    EXPECT_NEAR((*l)[0].score.log_value, -0.6867f, 1e-4);
    EXPECT_NEAR((*l)[0].second_score.log_value, -0.6867f, 1e-4);
    EXPECT_EQ((*l)[1].classes, (std::vector<unsigned int>{2}));
  }
  // Equal classes on equal frames tell the two functions apart: MergeEqualPaths keeps both
  // candidates, whereas MergeEqualClasses looks at the classes alone and joins them.
  CandidateList same;
  same.PushBack(NbCand({1, 2}, -1.0f));
  same.PushBack(NbCand({1, 2}, -1.5f));
  MergeEqualPaths(same);
  EXPECT_EQ(same.Size(), 2u);
  MergeEqualClasses(same);
  EXPECT_EQ(same.Size(), 1u);
  // Paths A(r0), A(r0), A(r5): the third merges into the first; the second
  // stays (same frames as the first) and is not cut off.
  CandidateList three;
  three.PushBack(NbCand({1}, -1.0f, 0));
  three.PushBack(NbCand({1}, -2.0f, 0));
  three.PushBack(NbCand({1}, -3.0f, 5));
  MergeEqualPaths(three);
  ASSERT_EQ(three.Size(), 2u);
  EXPECT_FLOAT_EQ(three[1].score.log_value, -2.0f);

  CandidateList sort;
  for (float l : {-3.0f, -1.0f, -2.0f}) sort.PushBack(NbCand({}, l));
  ShellSortByScore(sort);
  EXPECT_EQ(sort[0].score.log_value, -1.0f);
  EXPECT_EQ(sort[2].score.log_value, -3.0f);

  CandidateList seps;
  for (auto classes : std::vector<std::vector<unsigned int>>{{1, 2, 5}, {1, 2}, {5}, {}}) {
    seps.PushBack(NbCand(classes, -1.0f));
  }
  // Candidates that do not end in the separator are removed, and the others lose that one entry
  // together with its frame range. So {1, 2, 5} becomes {1, 2}, {5} becomes the empty word, and
  // {1, 2} and the empty candidate are dropped.
  RequireTrailingSeparator(seps, 5);
  EXPECT_EQ(NbClasses(seps), (std::vector<std::vector<unsigned int>>{{1, 2}, {}}));
  EXPECT_EQ(seps[0].class_ranges.Size(), 2u);

  NbPosteriors post({{0.5f, 0.5f}});
  NBestSearcher s = NbSearcher(&post, 5);
  CandidateList trail;
  trail.PushBack(NbCand({1, 5, 5}, -1.0f));
  trail.PushBack(NbCand({5, 5}, -1.0f));
  trail.PushBack(NbCand({5, 1}, -1.0f));
  // Unlike the filter above, stripping keeps all candidates. The trailing step removes repeated
  // separators, turning {1, 5, 5} into {1} and {5, 5} into the empty word, and the leading step
  // then shortens {5, 1} to {1}.
  s.StripTrailingSeparators(trail);
  s.StripLeadingSeparator(trail);
  EXPECT_EQ(NbClasses(trail), (std::vector<std::vector<unsigned int>>{{1}, {}, {1}}));

  CandidateList drop;
  drop.PushBack(NbCand({}, -1.0f));
  drop.PushBack(NbCand({3}, -1.0f));
  drop.PushBack(NbCand({3, 4}, -1.0f));
  // With -1 there is no separator to look for and only the empty candidate goes. With 4, the
  // candidate {3, 4} goes too, because it contains that class.
  DropSeparatorCandidates(drop, -1);
  EXPECT_EQ(drop.Size(), 2u);
  DropSeparatorCandidates(drop, 4);
  EXPECT_EQ(NbClasses(drop), (std::vector<std::vector<unsigned int>>{{3}}));
}

// The table next is laid out state by state with one entry per class, and -1 rejects the class. A
// failed Assign is reported with EXPECT_TRUE because the ASSERT macros cannot be used in a
// function that returns a value.
boost::shared_ptr<SearchAcceptor> NbAcceptor(uint32_t states, uint32_t classes,
                                             std::vector<int32_t> next,
                                             std::vector<uint8_t> finals) {
  auto acceptor = boost::shared_ptr<SearchAcceptor>(new SearchAcceptor());
  std::vector<uint8_t> tokenize(next.size(), 0);
  EXPECT_TRUE(acceptor->Assign(states, classes, std::move(next), tokenize, std::move(finals)));
  return acceptor;
}

TEST(CursiveNBestListTest, KeepAcceptedAndExpand) {
  NbPosteriors post({{0.5f, 0.5f}});
  NBestSearcher s = NbSearcher(&post);
  // Four states; class 0 moves on, class 1 rejects; states 2 and 3 final.
  s.acceptor = NbAcceptor(4, 2, {1, -1, 2, -1, 3, -1, 3, -1}, {0, 0, 1, 1});
  CandidateList states;
  // States -1 and 4 lie outside the four states and state 1 is not final, so only 2 and 3 remain,
  // in their original order.
  for (int32_t st : {-1, 4, 2, 1, 3}) {
    states.PushBack(NbCand({0}, -1.0f));
    states[states.Size() - 1].state = st;
  }
  s.KeepAccepted(states);
  ASSERT_EQ(states.Size(), 2u);
  EXPECT_EQ(states[0].state, 2);
  EXPECT_EQ(states[1].state, 3);

  CandidateList hyps;
  hyps.PushBack(NbCand({0}, -1.0f));
  hyps.PushBack(NbCand({1}, -0.5f));
  hyps.PushBack(NbCand({}, -2.0f));
  CandidateList first;
  // An empty target list means the chain starts at state 0. Class 0 leads to state 1, the empty
  // candidate stays in state 0, and class 1 is rejected even though it has the best score.
  s.ExpandCandidate(hyps, first);
  ASSERT_EQ(NbClasses(first), (std::vector<std::vector<unsigned int>>{{0}, {}}));
  EXPECT_EQ(first[0].state, 1);
  EXPECT_EQ(first[1].state, 0);

  CandidateList rejected;
  rejected.PushBack(NbCand({1}, -1.0f));
  CandidateList chained = first;
  s.ExpandCandidate(rejected, chained);  // every pair rejected: unchanged
  EXPECT_EQ(NbClasses(chained), NbClasses(first));
  // Two prefixes combine with the two accepted extensions into four candidates. The best is {0}
  // followed by {0}: its score is -1 + -1 = -2, and its state goes from 1 to 2.
  s.ExpandCandidate(hyps, chained);
  ASSERT_EQ(chained.Size(), 4u);
  EXPECT_EQ(chained[0].classes, (std::vector<unsigned int>{0, 0}));
  EXPECT_EQ(chained[0].state, 2);
  EXPECT_FLOAT_EQ(chained[0].score.log_value, -2.0f);
  EXPECT_EQ(chained[0].class_ranges.Size(), 2u);

  // The beam: max(nbest, 10).
  NBestSearcher b = NbSearcher(&post);
  CandidateList many;
  // Six candidates chained with themselves give 36 pairs, enough to fill either beam: 10 for nbest
  // 3 and 30 for nbest 30.
  for (int k = 0; k < 6; ++k) many.PushBack(NbCand({static_cast<unsigned>(k)}, -0.1f * k));
  for (int nbest : {3, 30}) {
    b.nbest = nbest;
    CandidateList k_list = many;
    b.ExpandCandidate(many, k_list);
    EXPECT_EQ(k_list.Size(), nbest == 3 ? 10u : 30u);
    EXPECT_FLOAT_EQ(k_list[0].score.log_value, 0.0f);
  }
}

// All frame paths over a tiny alphabet, collapsed and summed per word.
std::map<std::vector<unsigned int>, double> NbBruteForce(const std::vector<std::vector<float>>& p) {
  const size_t T = p.size();
  const size_t C = p[0].size();
  const unsigned int blank = static_cast<unsigned int>(C - 1);
  std::map<std::vector<unsigned int>, double> words;
  std::vector<size_t> path(T, 0);
  while (true) {
    double prob = 1.0;
    std::vector<unsigned int> word;
    for (size_t t = 0; t < T; ++t) {
      prob *= p[t][path[t]];
      const unsigned int c = static_cast<unsigned int>(path[t]);
      // A letter counts when it differs from the class of the frame before, so 0, 0 spells one
      // letter and 0, blank, 0 spells two.
      if (c != blank && (t == 0 || path[t - 1] != c)) word.push_back(c);
    }
    // The empty word is left out because the block search does not return empty candidates.
    if (!word.empty()) words[word] += prob;
    // The path is a counter in base C whose lowest digit is frame 0. A digit that reaches C goes
    // back to 0 and carries into the next frame; a carry out of the last frame means that all C^T
    // paths have been visited. For two classes and two frames the order is 00, 10, 01, 11.
    size_t t = 0;
    while (t < T && ++path[t] == C) path[t++] = 0;
    if (t == T) break;
  }
  return words;
}

TEST(CursiveNBestSearcherTest, MatchesBruteForceOnSmallPosteriors) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> weight(0.05f, 1.0f);
  for (int round = 0; round < 60; ++round) {
    const size_t C = 2 + round % 2;  // 1 or 2 letters and the blank
    // The largest case has three classes over three frames, 27 paths in all. That stays below the
    // run beam of 30, so no path is pruned and the sums can match the full enumeration.
    const size_t T = C == 2 ? 1 + round % 4 : 1 + round % 3;
    std::vector<std::vector<float>> table(T, std::vector<float>(C));
    for (auto& row : table) {
      float sum = 0.0f;
      for (float& v : row) sum += (v = weight(rng));
      for (float& v : row) v /= sum;
    }
    NbPosteriors post(table);
    NBestSearcher s = NbSearcher(&post);
    // The limit exceeds the number of possible words, so the result must hold the complete set.
    s.nbest = 30;
    s.last_block = true;
    TimeRange block{0, T};
    s.block = &block;
    ASSERT_TRUE(s.Run());
    ASSERT_EQ(s.matrix.dims[0], 1u);
    const CandidateList& got = CellAt(s.matrix, 0, 0).second;
    const auto expected = NbBruteForce(table);
    ASSERT_EQ(got.Size(), expected.size()) << "round " << round;
    for (size_t k = 0; k < got.Size(); ++k) {
      const auto it = expected.find(got[k].classes);
      ASSERT_NE(it, expected.end());
      EXPECT_NEAR(got[k].score.log_value, std::log(it->second), 1e-4);
      if (k > 0) {
        EXPECT_GE(got[k - 1].score.log_value, got[k].score.log_value);
      }
    }
    EXPECT_EQ(CellAt(s.matrix, 0, 0).first, block);
  }
}

// Classes: a = 0, space = 1, blank = 2.
std::vector<std::vector<float>> NbTwoWords() {
  // The best path reads a, space, a over three frames, with a single frame for the separator.
  return {{0.97f, 0.01f, 0.02f}, {0.01f, 0.97f, 0.02f}, {0.97f, 0.01f, 0.02f}};
}

TEST(CursiveNBestSearcherTest, SeparatorSplitsWords) {
  NbPosteriors post(NbTwoWords());
  NBestSearcher s = NbSearcher(&post, 1);
  s.nbest = 5;
  s.last_block = true;
  TimeRange block{0, 3};
  s.block = &block;
  ASSERT_TRUE(s.Run());
  // The separator at frame 1 ends the first word and belongs to its segment, giving {0, 2} and {2,
  // 3}. Cell (i, j) spans segments i to j, so (0, 1) covers the whole block and the cell below the
  // diagonal stays empty.
  ASSERT_EQ(s.matrix.dims[0], 2u);
  EXPECT_EQ(CellAt(s.matrix, 0, 0).first, (TimeRange{0, 2}));
  EXPECT_EQ(CellAt(s.matrix, 1, 1).first, (TimeRange{2, 3}));
  EXPECT_EQ(CellAt(s.matrix, 0, 1).first, (TimeRange{0, 3}));
  EXPECT_EQ(CellAt(s.matrix, 1, 0).first, (TimeRange{0, 0}));
  EXPECT_TRUE(CellAt(s.matrix, 1, 0).second.Empty());
  const CandidateList& first = CellAt(s.matrix, 0, 0).second;
  ASSERT_FALSE(first.Empty());
  EXPECT_EQ(first[0].classes, (std::vector<unsigned int>{0}));
  // The first word pays for its letter and for its separator frame, hence 0.97 * 0.97. Other paths
  // to the same word can only add to that, so the product is a lower bound.
  EXPECT_GT(first[0].score.log_value, std::log(0.97f * 0.97f) - 1e-4f);
  const CandidateList& second = CellAt(s.matrix, 1, 1).second;
  ASSERT_FALSE(second.Empty());
  EXPECT_EQ(second[0].classes, (std::vector<unsigned int>{0}));
  for (uint64_t i = 0; i < 2; ++i) {
    for (uint64_t j = i; j < 2; ++j) {
      for (const Candidate& c : CellAt(s.matrix, i, j).second) {
        EXPECT_FALSE(c.classes.empty());
        EXPECT_EQ(std::count(c.classes.begin(), c.classes.end(), 1u), 0);
      }
    }
  }
  // Not the last block: the last word must end with a separator too.
  s.last_block = false;
  ASSERT_TRUE(s.Run());
  EXPECT_TRUE(CellAt(s.matrix, 1, 1).second.Empty());
  EXPECT_FALSE(CellAt(s.matrix, 0, 0).second.Empty());
  // Without a separator class: one segment; outside the last block nothing.
  NBestSearcher plain = NbSearcher(&post);
  plain.block = &block;
  ASSERT_TRUE(plain.Run());
  EXPECT_EQ(plain.matrix.dims[0], 1u);
  EXPECT_TRUE(CellAt(plain.matrix, 0, 0).second.Empty());
  plain.last_block = true;
  ASSERT_TRUE(plain.Run());
  EXPECT_EQ(CellAt(plain.matrix, 0, 0).second.Size(), 1u);  // nbest 1
}

TEST(CursiveNBestSearcherTest, RepeatableAndReplacedPerBlock) {
  NbPosteriors post(NbTwoWords());
  NBestSearcher s = NbSearcher(&post, 1);
  s.nbest = 3;
  s.last_block = true;
  TimeRange block{0, 3};
  s.block = &block;
  ASSERT_TRUE(s.Run());
  // A full copy, because the next Run overwrites the matrix in the searcher.
  const CandidateMatrix once = s.matrix;
  ASSERT_TRUE(s.Run());
  ASSERT_EQ(s.matrix.data.size(), once.data.size());
  for (size_t k = 0; k < once.data.size(); ++k) {
    ASSERT_EQ(NbClasses(s.matrix.data[k].second), NbClasses(once.data[k].second));
  }
  // The shorter block must shrink the matrix from two segments to one, so results of the earlier
  // block do not remain.
  TimeRange tail{2, 3};
  s.block = &tail;
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.matrix.dims[0], 1u);
  EXPECT_EQ(CellAt(s.matrix, 0, 0).first, tail);
}

TEST(CursiveNBestSearcherTest, HostileInputsAreRefused) {
  NbPosteriors post(NbTwoWords());
  NBestSearcher s = NbSearcher(&post, 1);
  TimeRange block{0, 3};
  // NbSearcher leaves the block pointer unset, and Run has to refuse that before reading a range.
  EXPECT_FALSE(s.Run());  // no block
  s.block = &block;
  NBestSearcher unset;
  EXPECT_FALSE(unset.Run());
  for (TimeRange bad : {TimeRange{0, 4}, TimeRange{2, 2}, TimeRange::NoFrame(), TimeRange{3, 1}}) {
    // The searcher points at this variable, so assigning to it changes the range that the next Run
    // sees. The ranges are, in order, past the three frames, empty, without a frame, and reversed;
    // a refusal also leaves a matrix without segments.
    block = bad;
    EXPECT_FALSE(s.Run());
    EXPECT_EQ(s.matrix.dims[0], 0u);
  }
  block = TimeRange{0, 3};
  // The posteriors have classes 0 to 2, so 3 is the first index out of range. It is put back
  // before the blank is tested, so that each refusal has a single cause.
  s.separator_class = 3;
  EXPECT_FALSE(s.Run());
  s.separator_class = 1;
  s.blank_class = 7;
  EXPECT_FALSE(s.Run());
  NbPosteriors empty({});
  NBestSearcher none = NbSearcher(&empty);
  // Replaces the wrapped value that NbSearcher computes for zero classes.
  none.blank_class = 0;
  none.block = &block;
  EXPECT_FALSE(none.Run());
  // NaN and infinite probabilities: no crash, no separator in the result.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  NbPosteriors odd({{nan, inf, 0.5f}, {inf, nan, nan}, {0.5f, 0.5f, inf}});
  NBestSearcher o = NbSearcher(&odd, 1);
  o.nbest = 5;
  o.last_block = true;
  o.block = &block;
  EXPECT_TRUE(o.Run());
  for (const CandidateCell& cell : o.matrix.data) {
    for (const Candidate& c : cell.second) {
      EXPECT_EQ(std::count(c.classes.begin(), c.classes.end(), 1u), 0);
    }
  }
}

}  // namespace
}  // namespace nbest_searcher_test
}  // namespace varnel::hwr::cursive
