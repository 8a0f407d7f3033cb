// Optimal-path word searchers: the best-first search over a word block, its
// candidates, the per-script scorers with and without a dictionary, and the
// registry names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/search/basic_optimal_path.h"
#include "hwr/src/hwr/search/cyrillic_optimal_path.h"
#include "hwr/src/hwr/search/greek_optimal_path.h"
#include "hwr/src/hwr/search/hebrew_optimal_path.h"
#include "hwr/src/hwr/search/latin_optimal_path.h"
#include "hwr/src/hwr/search/optimal_searcher.h"
#include "hwr/src/hwr/search/thai_optimal_path.h"
#include "hwr/src/hwr/search/word_dictionary.h"
#include "hwr/src/hwr/tests/search_test_util.h"

namespace varnel::hwr {
namespace search_word_searcher_test {
namespace {

using namespace search_test;
// Other test files of the batch define a Block of their own.
using search_test::Block;
using word_searcher::Segment;

// One block to search and what must come out. The expected words are compared by position, so
// their order here is part of the check and not only their presence.
struct SearchCase {
  const char* aim;
  unsigned long n;
  std::vector<CellSpec> cells;
  std::vector<std::pair<std::wstring, double>> words;  // expected, in order
};

// One searcher runs through all the cases, so a case also fails if a search leaves something
// behind that changes the next one. The word list is made anew for each case because Search
// appends to it. A failed ASSERT returns from this helper, which skips the cases after it.
void ExpectSearches(WordSearcher& searcher, const std::vector<SearchCase>& cases) {
  for (const SearchCase& c : cases) {
    std::vector<Candidate> words;
    ASSERT_EQ(kSuccess, searcher.Search(MakeLattice(c.n, c.cells), &words)) << c.aim;
    ASSERT_EQ(c.words.size(), words.size()) << c.aim;
    // The index is valid for both lists only because the sizes were asserted equal just before.
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(c.words[i].first, words[i].text) << c.aim << " #" << i;
      EXPECT_NEAR(c.words[i].second, words[i].score, 1e-9) << c.aim << " #" << i;
    }
  }
}

// ---------------------------------------------------------------- search

TEST(SearchBasicOptimalPath, WorkedExamples) {
  BasicOptimalPath searcher;
  // The average is taken over the cells of a path, not over the segments they cover: in the fourth
  // case "b" spans two segments, yet "ab" is (5000 + 4000) / 2 = 4500. In the third, the two-cell
  // covering of "ab" gives (4000 + 3000) / 2 = 3500 and loses to the single cell at 3600. In the
  // fifth no cell starts at segment 1, so "a" has nowhere to go. In the last, "z" comes out first,
  // and then the unscored "a" is the best path left, so it is never extended to "ab".
  ExpectSearches(
      searcher,
      {
          {"one segment: every candidate complete, by score, each text once", 1,
           {{0, 0, {{L"x", 3000}, {L"y", 4000}, {L"x", 2000}}}},
           {{L"y", 4000}, {L"x", 3000}}},
          {"the average of the character scores", 2,
           {{0, 0, {{L"a", 4000}}}, {1, 1, {{L"b", 3000}, {L"c", 1000}}}},
           {{L"ab", 3500}, {L"ac", 2500}}},
          {"two coverings of one text give one candidate, the better", 2,
           {{0, 0, {{L"a", 4000}}}, {0, 1, {{L"ab", 3600}}}, {1, 1, {{L"b", 3000}}}},
           {{L"ab", 3600}}},
          {"an empty cell in a row is skipped", 3,
           {{0, 0, {{L"a", 5000}}}, {1, 2, {{L"b", 4000}}}, {0, 1, {{L"c", 1000}}},
            {2, 2, {{L"d", 1000}}}},
           {{L"ab", 4500}, {L"cd", 1000}}},
          {"a covering that cannot reach the last segment is dropped", 3,
           {{0, 0, {{L"a", 5000}}}, {0, 2, {{L"z", 100}}}},
           {{L"z", 100}}},
          {"an unscored best path stops the search", 2,
           {{0, 0, {{L"a", Candidate::kInf}}}, {0, 1, {{L"z", 1000}}}, {1, 1, {{L"b", 5000}}}},
           {{L"z", 1000}}},
      });
}

// The block has a single segment, so each of the 150 candidates is a complete path by itself.
// Their texts all differ, so the count of 100 comes from the limit and not from the merging of
// equal texts.
TEST(SearchBasicOptimalPath, StopsAtOneHundredCompletePaths) {
  std::vector<std::pair<std::wstring, double>> candidates;
  // Each score is one below the last, from 5000 down to 4851, so a candidate's number is also its
  // rank. The hundredth word is therefore "w99" at 4901.
  for (int i = 0; i < 150; ++i) candidates.push_back({L"w" + std::to_wstring(i), 5000.0 - i});
  BasicOptimalPath searcher;
  std::vector<Candidate> words;
  ASSERT_EQ(kSuccess, searcher.Search(MakeLattice(1, {{0, 0, candidates}}), &words));
  ASSERT_EQ(100u, words.size());
  EXPECT_EQ(L"w0", words.front().text);
  EXPECT_EQ(L"w99", words.back().text);
}

TEST(SearchBasicOptimalPath, StrokeCountIsTheLastStrokeOfTheLastCell) {
  BasicOptimalPath searcher;
  std::vector<Candidate> words = {Candidate()};  // appended to, not emptied
  // The two cells of "ab" hold four stroke indices, and the last one is 7 with a gap before it.
  // The result 7 can then only be the last index itself, not a number of entries (4) and not the
  // index plus one (8).
  ASSERT_EQ(kSuccess,
            searcher.Search(MakeLattice(2, {{0, 0, {{L"a", 4000}}, 1.0, {0, 1}},
                                            {1, 1, {{L"b", 4000}}, 1.0, {2, 7}},
                                            {0, 1, {{L"q", 1000}}}}),
                            &words));
  // The candidate put in beforehand, then "ab" at 4000 and "q" at 1000.
  ASSERT_EQ(3u, words.size());
  EXPECT_EQ(L"", words[0].text);
  EXPECT_EQ(L"ab", words[1].text);
  EXPECT_EQ(7, words[1].stroke_count);
  EXPECT_EQ(L"q", words[2].text);
  EXPECT_EQ(0, words[2].stroke_count);  // its cell carries no stroke index
  // The stroke indices of the cells are not carried over into the word; only the last one
  // survives, as the stroke count.
  EXPECT_TRUE(words[1].strokes.empty());
  EXPECT_EQ(0, words[1].value);
}

TEST(SearchBasicOptimalPath, BlocksWithoutStartFail) {
  BasicOptimalPath searcher;
  std::vector<Candidate> words;
  // A path has to begin with a cell that starts at segment 0. A block of size zero has none, and
  // in the second block the only cell starts at segment 1, so both are refused before any path
  // exists.
  EXPECT_EQ(kInvalidArgument, searcher.Search(TriangularMatrix<RecoBlock>(0), &words));
  EXPECT_EQ(kInvalidArgument, searcher.Search(MakeLattice(2, {{1, 1, {{L"b", 1}}}}), &words));
  // Run turns a failed search, and a search that finds nothing, into a
  // failure of the line.
  Readings results;
  // Search answers kInvalidArgument for this same block; Run does not pass that code on.
  EXPECT_EQ(kFailure, searcher.Run({MakeLattice(2, {{1, 1, {{L"b", 1}}}})}, &results));
  results.clear();
  // Here the block does have a start, but its only candidate is unscored, so the search itself
  // finds no word.
  EXPECT_EQ(kFailure,
            searcher.Run({MakeLattice(1, {{0, 0, {{L"a", Candidate::kInf}}}})}, &results));
  EXPECT_TRUE(results.empty());
  results.clear();
  // Each block gets its own entry in the results, in the order given: "b" is the first reading of
  // the second entry.
  EXPECT_EQ(kSuccess, searcher.Run({MakeLattice(1, {{0, 0, {{L"a", 1}}}}),
                                    MakeLattice(1, {{0, 0, {{L"b", 1}}}})},
                                   &results));
  ASSERT_EQ(2u, results.size());
  EXPECT_EQ(L"b", results[1][0].text);
}

// The cells of a block of 10 segments with 10 candidates in every cell: the
// single letters 'a' to 'j', scored 5000 down in steps of 300.
std::vector<CellSpec> LargeBlockCells() {
  // There are 10 * 11 / 2 = 55 cells, one for each start and end with s <= e. The row of segment 0
  // alone offers 10 * 10 = 100 candidates, and a path that ends at segment 0 can go on with 9 * 10
  // = 90 more, which is how the open list grows so large.
  std::vector<CellSpec> cells;
  for (unsigned long s = 0; s < 10; ++s) {
    for (unsigned long e = s; e < 10; ++e) {
      CellSpec cell{s, e, {}};
      for (int k = 0; k < 10; ++k) {
        // The last letter, 'j', still scores 5000 - 2700 = 2300, so no candidate here is unscored
        // and none can stop the search early.
        cell.candidates.push_back({std::wstring(1, wchar_t(L'a' + k)), 5000.0 - 300.0 * k});
      }
      cells.push_back(cell);
    }
  }
  return cells;
}

// A searcher whose expanding, pruning or rescoring step fails with a code of
// its own.
class FailingStepSearcher : public BasicOptimalPath {
 public:
  // Names the one step that fails; the other steps still let the search go on.
  enum Step { kExpand, kPrune, kRescore };
  explicit FailingStepSearcher(Step step) : step_(step) {}

  // When expanding is the failing step, the base version is not called, so the open list is left
  // as it was.
  Result ExpandPath(const Lattice& lattice, PathList::IterList position,
                    PathList* open) override {
    if (step_ == kExpand) return kNotSupported;
    return BasicOptimalPath::ExpandPath(lattice, position, open);
  }
  Result PrunePaths(PathList* open) override {
    // Counted before the failure is returned, so a prune that fails is included. That is why the
    // pruning case expects 1 and not 0.
    ++prunes;
    if (step_ == kPrune) return kNotSupported;
    return BasicOptimalPath::PrunePaths(open);
  }
  // Unlike the other two overrides, this one never calls the base version: when it succeeds it
  // leaves the finished paths as they are.
  Result RescorePaths(const Lattice&, PathList*) override {
    return step_ == kRescore ? kNotSupported : kSuccess;
  }

  int prunes = 0;

 private:
  Step step_;
};

TEST(SearchBasicOptimalPath, AFailingStepEndsTheSearchWithItsResult) {
  // The open list passes 1000 paths, so every step runs.
  const auto lattice = MakeLattice(10, LargeBlockCells());
  // Expanding fails on its first call, before any prune, hence 0. The first prune to run ends the
  // search, hence 1. Rescoring comes after the search has pruned as often as the block needs, so
  // the exact number is left open and only a lower bound is checked.
  struct Case {
    const char* aim;
    FailingStepSearcher::Step step;
    int prunes;  // prunes run before the search ended; -1: at least one
  } const cases[] = {
      {"expanding", FailingStepSearcher::kExpand, 0},
      {"pruning", FailingStepSearcher::kPrune, 1},
      {"rescoring", FailingStepSearcher::kRescore, -1},
  };
  for (const Case& c : cases) {
    FailingStepSearcher searcher(c.step);
    // Starting with one candidate makes two mistakes visible: appending words in spite of the
    // failure, and emptying the caller's list.
    std::vector<Candidate> words = {Candidate()};
    // The steps fail with a code that the other failing searches in these tests do not give, so a
    // search that replaced it with a general failure would be noticed.
    EXPECT_EQ(kNotSupported, searcher.Search(lattice, &words)) << c.aim;
    EXPECT_EQ(1u, words.size()) << c.aim;  // nothing appended
    if (c.prunes >= 0) {
      EXPECT_EQ(c.prunes, searcher.prunes) << c.aim;
    } else {
      EXPECT_GE(searcher.prunes, 1) << c.aim;
    }
  }
}

TEST(SearchBasicOptimalPath, OpenListIsPrunedOnLargeBlocks) {
  // The open list passes 1000 paths.
  BasicOptimalPath searcher;
  std::vector<Candidate> words;
  ASSERT_EQ(kSuccess, searcher.Search(MakeLattice(10, LargeBlockCells()), &words));
  ASSERT_FALSE(words.empty());
  EXPECT_LE(words.size(), 100u);
  // "aa" and longer runs of 'a' also average 5000, so this checks two things: that pruning does
  // not lose the best path, and that among these equal scores the single cell comes first.
  EXPECT_EQ(L"a", words[0].text);  // one cell over the whole block, 5000
  EXPECT_EQ(5000.0, words[0].score);
  // Neighbours may be equal, since many different paths through this block have the same average;
  // only a rise in score would be an error.
  for (size_t i = 1; i < words.size(); ++i) EXPECT_GE(words[i - 1].score, words[i].score);
}

TEST(SearchHebrewOptimalPath, WordScoresItsLastCharacter) {
  // An average would give 2500 and 2000 for these two words. The low score of the first letter has
  // no effect on the result.
  HebrewOptimalPath searcher;
  ExpectSearches(searcher, {{"last character's score", 2,
                             {{0, 0, {{L"\u05d0", 1000}}}, {1, 1, {{L"\u05d1", 4000}, {L"\u05d2", 3000}}}},
                             {{L"\u05d0\u05d1", 4000}, {L"\u05d0\u05d2", 3000}}}});
  // The character score is handed back unchanged and the running sum stays at 12. This differs
  // from the dictionary scorers, which add to the sum on each call.
  Segment word;
  word.score_sum = 12.0;
  EXPECT_EQ(77.0, searcher.ScoreWord(false, &word, 77.0));
  EXPECT_EQ(12.0, word.score_sum);
}

// ---------------------------------------------------------------- scoring

// A parser whose word form answers what the test sets.
class FakeParser : public SyntaxParser {
 public:
  FakeParser(bool verdict, std::wstring normalized, uint32_t flags)
      : verdict_(verdict), normalized_(std::move(normalized)), flags_(flags) {}
  // The flags are added to those the caller passes in, while the form and the verdict are
  // overwritten. A caller must therefore start with cleared flags to see just the ones set here.
  Result Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
               uint32_t* flags) override {
    seen = word;
    *normalized = normalized_;
    *verdict = verdict_;
    *flags |= flags_;
    return kSuccess;
  }
  // The other two forms of Parse refuse, so a scorer that used one of them would not receive the
  // answer the test has set.
  Result Parse(const std::wstring&, bool*) override { return kNotSupported; }
  Result Parse(const std::wstring&, std::wstring*, bool*, uint32_t*, uint32_t*) override {
    return kNotSupported;
  }
  std::wstring seen;

 private:
  bool verdict_;
  std::wstring normalized_;
  uint32_t flags_;
};

TEST(SearchDictionaryScoring, MissWeightAndPenalty) {
  TreeDictionary tree;
  // Asserted, because with an empty tree the cases that expect a hit would fail for a reason
  // unrelated to scoring.
  ASSERT_TRUE(tree.Load(*Block(TstWords({L"\u0434\u043e\u043c", L"ab"}))));
  const std::wstring dom = L"\u0434\u043e\u043c";
  // The character score loses 0.1 times the share of examined chunks that are missing. In " xyz
  // ab q " the single "q" is not examined and "xyz" is one miss out of two, so 1000 * (1 - 0.1 /
  // 2) = 950. A rejected word is judged by its text "xyz", a full miss, and then halved: 1000 *
  // 0.9 * 0.5 = 450. Flags are not charged one by one: the case with three of them costs 0.1, not
  // 0.15. The last case has its word in the tree and still misses, so only the chosen kind of
  // dictionary is asked.
  struct Case {
    const char* aim;
    bool parse;  // with a parser
    bool verdict;
    std::wstring normalized;
    uint32_t flags;
    uint32_t kind;
    double expected;  // for s = 1000 on a fresh word
  } const cases[] = {
      {"no parser: nothing to examine", false, true, L"", 0, kTreeDictionary, 1000},
      {"accepted with an empty form: no miss", true, true, L"", 0, kTreeDictionary, 1000},
      {"word in the tree", true, true, dom, 0, kTreeDictionary, 1000},
      {"upper-case form is lowered first", true, true, L"\u0414\u041e\u041c", 0, kTreeDictionary,
       1000},
      {"word missing from the tree", true, true, L"xyz", 0, kTreeDictionary, 900},
      {"one-character chunks are not examined", true, true, L"x y", 0, kTreeDictionary, 1000},
      {"half the examined chunks missing", true, true, L" xyz  ab q ", 0, kTreeDictionary, 950},
      {"rejected: half weight, judged as written", true, false, L"ignored", 0, kTreeDictionary,
       450},
      {"quote penalty", true, true, dom, kSyntaxQuote, kTreeDictionary, 950},
      {"number penalty", true, true, dom, kSyntaxNumber, kTreeDictionary, 950},
      {"punctuation penalty", true, true, dom, kSyntaxPunctuation, kTreeDictionary, 950},
      {"both penalties", true, true, dom, kSyntaxQuote | kSyntaxNumberOnly | kSyntaxPunctuation,
       kTreeDictionary, 900},
      {"perfect hash not loaded: a miss", true, true, dom, 0, kPerfectHashDictionary, 900},
  };
  for (const Case& c : cases) {
    FakeParser parser(c.verdict, c.normalized, c.flags);
    // Never loaded, which is what the last case needs.
    HashDictionary hash;
    DictionaryScorer scorer;
    // Without a parser there is no plain form to look up, so "xyz" costs nothing even though the
    // tree does not hold it.
    scorer.parser = c.parse ? &parser : nullptr;
    scorer.language = LocaleCode::ru_RU;
    scorer.kind = c.kind;
    scorer.tree = &tree;
    scorer.hash = &hash;
    // A new segment for each case, since scoring adds to its sum. With a count of 1 the average
    // equals the weighted score of the one character.
    Segment word;
    word.text = L"xyz";
    word.candidate_count = 1;
    EXPECT_NEAR(c.expected, ScoreDictionaryWord(scorer, L"xyz", &word, 1000.0), 1e-9) << c.aim;
  }
}

TEST(SearchDictionaryScoring, EachCallAddsToTheScoreSum) {
  TreeDictionary tree;
  ASSERT_TRUE(tree.Load(*Block(TstWords({L"abc"}))));
  DictionaryScorer scorer;
  scorer.kind = kTreeDictionary;
  scorer.tree = &tree;
  scorer.language = LocaleCode::en_US;
  FakeParser parser(true, L"", 0);
  scorer.parser = &parser;
  Segment word;
  // The count already includes the character about to be scored: two earlier ones and this one.
  // The scorer divides by it as it stands.
  word.candidate_count = 3;
  word.score_sum = 2000.0;  // two earlier characters
  // Accepted with an empty form: s is added whole.
  EXPECT_NEAR((2000.0 + 600.0) / 3, ScoreDictionaryWord(scorer, L"abx", &word, 600.0), 1e-9);
  EXPECT_NEAR(2600.0, word.score_sum, 1e-9);
}

#ifdef INKORA_SEARCH_WITH_CMPH
TEST(SearchDictionaryScoring, PerfectHashLooksUpTheLastFiveLettersLowered) {
  const std::vector<std::wstring> keys = {L"iting", L"walk"};
  // The hash and the file must be built from the same keys in the same order. A perfect hash gives
  // some slot for strings outside its key set too, so the misses below also show that an unknown
  // string is told apart from the key in that slot.
  CmphHash cmph(keys);
  ASSERT_TRUE(cmph.ok());
  HashDictionary hash;
  ASSERT_TRUE(hash.Load(*Block(MphFile(keys, cmph))));
  // The word is lowered and then cut to its last five letters. "writin" becomes "ritin", which is
  // not a key, so it costs the full 0.1 although it is close to "writing".
  struct Case {
    const wchar_t* form;
    double expected;
  } const cases[] = {
      {L"WRITING", 1000},  // seven letters: "iting"
      {L"Walk", 1000},     // four letters: whole
      {L"talk", 900},
      {L"writin", 900},
  };
  for (const Case& c : cases) {
    FakeParser parser(true, c.form, 0);
    DictionaryScorer scorer;
    scorer.parser = &parser;
    scorer.language = LocaleCode::en_US;
    scorer.kind = kPerfectHashDictionary;
    scorer.hash = &hash;
    Segment word;
    word.candidate_count = 1;
    EXPECT_NEAR(c.expected, ScoreDictionaryWord(scorer, L"x", &word, 1000.0), 1e-9) << c.form;
  }
}
#endif

// ---------------------------------------------------------------- scripts

// д|л, о|а, м|н: without a dictionary "дон" leads; with "дом" in the tree
// the dictionary word comes first.
TEST(SearchCyrillicOptimalPath, LatticeWithAndWithoutDictionary) {
  // Two choices at each of three positions give eight possible words. "м" scores 200 less than
  // "н", so "дом" can lead only with help from the dictionary.
  const auto lattice = MakeLattice(3, {{0, 0, {{L"\u0434", 4000}, {L"\u043b", 3900}}},
                                       {1, 1, {{L"\u043e", 4000}, {L"\u0430", 3000}}},
                                       {2, 2, {{L"\u043c", 3000}, {L"\u043d", 3200}}}});
  const std::wstring dom = L"\u0434\u043e\u043c";
  const std::wstring don = L"\u0434\u043e\u043d";

  CyrillicOptimalPath plain;
  // A missing dictionary is no error for this script: Initialize succeeds, the kind stays at
  // perfect hash, and with nothing loaded each lookup is a miss.
  ASSERT_EQ(kSuccess, plain.Initialize(Settings(LocaleCode::ru_RU), Resources({})));
  EXPECT_EQ(kPerfectHashDictionary, plain.dictionary_kind());
  EXPECT_EQ(1u, plain.parsers().Size());
  EXPECT_EQ(LocaleCode::ru_RU, plain.parsers().modules[0]->language());
  EXPECT_EQ(0u, plain.parsers().modules[0]->number_token());
  std::vector<Candidate> words;
  ASSERT_EQ(kSuccess, plain.Search(lattice, &words));
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(don, words[0].text);
  EXPECT_EQ(L"\u043b\u043e\u043d", words[1].text);  // л 3900 beats д 4000 + м 3000
  // Every two-letter and three-letter chunk misses: (4000 + 3600 + 2880) / 3.
  EXPECT_NEAR((4000.0 + 3600.0 + 2880.0) / 3, words[0].score, 1e-9);

  CyrillicOptimalPath with_tree;
  ASSERT_EQ(kSuccess, with_tree.Initialize(Settings(LocaleCode::ru_RU),
                                           Resources({{"Dictionary/dict.tst", TstWords({dom})}})));
  EXPECT_EQ(kTreeDictionary, with_tree.dictionary_kind());
  words.clear();
  // The word is scored again with each added letter. "до" is only the beginning of a tree word and
  // so still misses, 4000 * 0.9 = 3600, but "дом" is found and keeps its whole 3000. The sums are
  // 10600 for "дом" and 10480 for "дон", so the dictionary word leads by 120.
  ASSERT_EQ(kSuccess, with_tree.Search(lattice, &words));
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(dom, words[0].text);
  EXPECT_NEAR((4000.0 + 3600.0 + 3000.0) / 3, words[0].score, 1e-9);
  EXPECT_EQ(don, words[1].text);
}

TEST(SearchCyrillicOptimalPath, TreeIsPreferredAndMalformedTreeLoadsNothing) {
  CyrillicOptimalPath searcher;
  ASSERT_EQ(kSuccess,
            searcher.Initialize(Settings(LocaleCode::ru_RU),
                                Resources({{"Dictionary/dict.tst", "truncated"},
                                           {"Dictionary/dict.mph", std::string(44, '\0')}})));
  // The kind follows from the tree file being present, not from its being readable. Neither
  // dictionary ends up loaded, and Initialize still reports success.
  EXPECT_EQ(kTreeDictionary, searcher.dictionary_kind());
  EXPECT_EQ(0u, searcher.tree().nodes().Size());
  EXPECT_FALSE(searcher.hash().mphl().Loaded());
  // Without a dictionary, one parser: the plain form's chunk is a miss.
  ASSERT_EQ(kSuccess, searcher.Initialize(Settings(LocaleCode::ru_RU), Resources({})));
  ASSERT_EQ(2u, searcher.parsers().Size());
  // A second Initialize added a second parser: the scorers then parse
  // nothing, so the plain form is empty and nothing is a miss.
  Segment word;
  word.text = L"\u0434\u043e\u043c";
  word.candidate_count = 1;
  // No miss is charged here, while the searcher initialized once charges it for the same word
  // below: 1000 * 0.9 = 900. A searcher whose words are to be judged must therefore be initialized
  // just once.
  EXPECT_EQ(1000.0, searcher.ScoreWord(true, &word, 1000.0));
  CyrillicOptimalPath once;
  ASSERT_EQ(kSuccess, once.Initialize(Settings(LocaleCode::ru_RU), Resources({})));
  Segment same;
  same.text = word.text;
  same.candidate_count = 1;
  EXPECT_NEAR(900.0, once.ScoreWord(true, &same, 1000.0), 1e-9);
}

// Croatian has a word-shape automaton, which gives the plain form that the
// dictionary judges.
TEST(SearchLatinOptimalPath, LatticeWithAndWithoutDictionary) {
  // c, o|a, t|λ t: "cot" leads on raw scores; "cat" is in the dictionary.
  const auto lattice = MakeLattice(3, {{0, 0, {{L"c", 4000}}},
                                       {1, 1, {{L"o", 4000}, {L"a", 3700}}},
                                       {2, 2, {{L"t", 4000}}}});
  // By raw average "cot" has 4000 and "cat" 3900, and with no dictionary loaded neither word gains
  // on the other.
  LatinOptimalPath plain;
  ASSERT_EQ(kSuccess, plain.Initialize(Settings(LocaleCode::hr_HR), Resources({})));
  std::vector<Candidate> words;
  ASSERT_EQ(kSuccess, plain.Search(lattice, &words));
  ASSERT_EQ(2u, words.size());
  EXPECT_EQ(L"cot", words[0].text);

  LatinOptimalPath with_tree;
  ASSERT_EQ(kSuccess, with_tree.Initialize(Settings(LocaleCode::hr_HR),
                                           Resources({{"Dictionary/dict.tst", TstWords({L"cat"})}})));
  words.clear();
  // Finding "cat" at its last letter saves a tenth of 4000, that is 400, which outweighs the 300
  // by which 'a' scores below 'o'.
  ASSERT_EQ(kSuccess, with_tree.Search(lattice, &words));
  ASSERT_EQ(2u, words.size());
  EXPECT_EQ(L"cat", words[0].text) << words[0].score << " " << words[1].score;
}

TEST(SearchLatinOptimalPath, LambdaMarksAreIgnoredWhenJudging) {
  LatinOptimalPath searcher;
  ASSERT_EQ(kSuccess, searcher.Initialize(Settings(LocaleCode::hr_HR),
                                          Resources({{"Dictionary/dict.tst", TstWords({L"cat"})}})));
  Segment plain;
  plain.text = L"cat";
  plain.candidate_count = 1;
  Segment marked;
  // One mark stands inside the word and one at its end, so both places are covered. Looked up as
  // written, this text would not match "cat".
  marked.text = L"ca\u03bbt\u03bb";
  marked.candidate_count = 1;
  const double a = searcher.ScoreWord(true, &plain, 1000.0);
  const double b = searcher.ScoreWord(true, &marked, 1000.0);
  EXPECT_EQ(a, b);
  // Equality alone would also hold if both words were missing from the tree. The full 1000 shows
  // that both were found.
  EXPECT_EQ(1000.0, a);
}

#ifdef INKORA_SEARCH_WITH_CMPH
TEST(SearchGreekOptimalPath, PerfectHashDictionaryFromResources) {
  // λόγος: its last five letters are the whole word.
  const std::wstring logos = L"\u03bb\u03cc\u03b3\u03bf\u03c2";
  const std::vector<std::wstring> keys = {logos};
  CmphHash cmph(keys);
  ASSERT_TRUE(cmph.ok());
  GreekOptimalPath searcher;
  ASSERT_EQ(kSuccess, searcher.Initialize(Settings(LocaleCode::el_GR),
                                          Resources({{"Dictionary/dict.mph", MphFile(keys, cmph)}})));
  EXPECT_EQ(kPerfectHashDictionary, searcher.dictionary_kind());
  EXPECT_TRUE(searcher.hash().mphl().Loaded());
  Segment word;
  word.text = logos;
  word.candidate_count = 1;
  Segment other;
  // Differs from the dictionary word in its last letter only, and so is not a key.
  other.text = L"\u03bb\u03cc\u03b3\u03bf\u03b9";
  other.candidate_count = 1;
  // Only the order of the two scores is checked, so the test does not depend on any weight the
  // parser may apply to both words.
  EXPECT_GT(searcher.ScoreWord(true, &word, 1000.0), searcher.ScoreWord(true, &other, 1000.0));
}
#endif

// ---------------------------------------------------------------- registry

TEST(SearchWordSearcherRegistry, SixSearchersAreBuilt) {
  const HwrModuleFactory factory;
  for (const char* name : {"BasicOptimalPath", "CyrillicOptimalPath", "GreekOptimalPath",
                           "HebrewOptimalPath", "LatinOptimalPath", "ThaiOptimalPath"}) {
    // The factory returns a plain pointer that the caller must own. The cast below only looks at
    // the object as a BasicOptimalPath, and the smart pointer still frees it through ModuleBase.
    std::unique_ptr<ModuleBase> module(factory.CreateModule("WordSearcher", name));
    ASSERT_NE(nullptr, module) << name;
    auto* searcher = dynamic_cast<BasicOptimalPath*>(module.get());
    ASSERT_NE(nullptr, searcher) << name;
    // The state before Initialize: the kind already has a value, but there is no parser yet.
    EXPECT_EQ(kPerfectHashDictionary, searcher->dictionary_kind()) << name;
    EXPECT_TRUE(searcher->parsers().Empty()) << name;
  }
}

}  // namespace
}  // namespace search_word_searcher_test
}  // namespace varnel::hwr

namespace varnel::hwr {
namespace search_word_searcher_test {
namespace {

using namespace search_test;

// The same order through another function: every pick is then a linear walk
// of the open list, the reference for the heap-based pick.
bool WalkedPathGreater(const word_searcher::Path& a, const word_searcher::Path& b) {
  // Forwarding keeps the order identical. If the two comparisons differed, unequal results could
  // come from the order and not from the way paths are picked.
  return word_searcher::PathScoreCompare(a, b);
}

class WalkingBasicOptimalPath : public BasicOptimalPath {
 public:
  // Set on construction, so it is in place before the first search. The rest of the search is
  // inherited unchanged.
  WalkingBasicOptimalPath() { pathBetter = WalkedPathGreater; }
};

class WalkingOptimalSearcher : public OptimalSearcher {
 public:
  // The sentence searcher keeps its comparison in a member of its own, so it needs its own walking
  // variant.
  WalkingOptimalSearcher() { path_better_ = WalkedPathGreater; }
};

// Random blocks with many equal scores, some unscored candidates and empty
// cells: the heap pick and the walk must give the same words and scores.
TEST(SearchOpenPathQueue, PicksLikeTheLinearWalk) {
  // A fixed seed gives the same blocks on every run, so the round number printed with a failure is
  // enough to find the block again. The blocks also depend on the order of the calls to next:
  // adding or moving one changes all that follow.
  unsigned int seed = 2024;
  auto next = [&seed](unsigned int range) {
    // Unsigned overflow wraps, which is the modulus of this generator. The upper half is used
    // because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 40; ++round) {
    const unsigned long n = 1 + next(8);
    std::vector<CellSpec> cells;
    for (unsigned long s = 0; s < n; ++s) {
      for (unsigned long e = s; e < n; ++e) {
        // A whole first row can turn out empty this way, so some rounds may also compare how the
        // two searchers fail.
        if (next(5) == 0) continue;  // an empty cell
        CellSpec cell{s, e, {}, 0.5 + 0.5 * next(2)};
        const unsigned int count = 1 + next(10);
        for (unsigned int k = 0; k < count; ++k) {
          // Only four scores are possible, from 1000 to 4000, which makes ties frequent. Ties are
          // where a heap and a walk would most easily pick different paths.
          const double score = next(12) == 0 ? Candidate::kInf : 1000.0 * (1 + next(4));
          // With four letters to draw from, a cell often holds the same text twice, so the merging
          // of equal texts is exercised too.
          cell.candidates.push_back({std::wstring(1, wchar_t(L'a' + next(4))), score});
        }
        cells.push_back(cell);
      }
    }
    const auto lattice = MakeLattice(n, cells);
    BasicOptimalPath heap;
    WalkingBasicOptimalPath walk;
    std::vector<Candidate> a;
    std::vector<Candidate> b;
    // The result codes are compared rather than required to be kSuccess, because a random block
    // may have no usable start.
    ASSERT_EQ(walk.Search(lattice, &b), heap.Search(lattice, &a)) << round;
    // Equal text lists also mean equal lengths, which the loop over the scores relies on.
    ASSERT_EQ(Texts(b), Texts(a)) << round;
    // Compared exactly, without a tolerance: the same path summed in the same way must give the
    // same double.
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i].score, a[i].score) << round;

    OptimalSearcher sentence_heap;
    WalkingOptimalSearcher sentence_walk;
    // Both lists still hold the words of the first search and would otherwise mix with those of
    // the sentence search.
    a.clear();
    b.clear();
    ASSERT_EQ(sentence_walk.SearchLattice(lattice, &b), sentence_heap.SearchLattice(lattice, &a))
        << round;
    ASSERT_EQ(Texts(b), Texts(a)) << round;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i].score, a[i].score) << round;
  }
}

}  // namespace
}  // namespace search_word_searcher_test
}  // namespace varnel::hwr
