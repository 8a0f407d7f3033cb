// Thai word searcher: cluster syntax scoring while the path grows, and the
// rescoring of finished paths by splitting their text into dictionary words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/search/thai_optimal_path.h"
#include "hwr/src/hwr/tests/search_test_util.h"

namespace varnel::hwr {
namespace {

using namespace search_test;
using word_searcher::Segment;

// ภาษา (language) and ไทย (Thai), with every beginning of them, because a
// split tries the prefixes at a position shortest first and gives up at the
// first one that is not a word.
const std::wstring kPhasa = L"\u0e20\u0e32\u0e29\u0e32";
const std::wstring kThai = L"\u0e44\u0e17\u0e22";
const std::wstring kThaiNoY = L"\u0e44\u0e17\u0e23";  // ไทร

std::vector<std::wstring> WithPrefixes(const std::vector<std::wstring>& words) {
  std::vector<std::wstring> out;
  for (const std::wstring& w : words) {
    for (size_t k = 1; k <= w.size(); ++k) out.push_back(w.substr(0, k));
  }
  return out;
}

ThaiOptimalPath* Make(ThaiOptimalPath* searcher, const std::vector<std::wstring>& words) {
  EXPECT_EQ(kSuccess, searcher->Initialize(Settings(LocaleCode::th_TH),
                                           Resources({{"Dictionary/dict.tst", TstWords(words)}})));
  return searcher;
}

TEST(SearchThaiOptimalPath, InitializeRequiresTheTree) {
  ThaiOptimalPath missing;
  EXPECT_EQ(kFailure, missing.Initialize(Settings(LocaleCode::th_TH), Resources({})));
  EXPECT_TRUE(missing.parsers().Empty());
  ThaiOptimalPath only_hash;
  EXPECT_EQ(kFailure, only_hash.Initialize(Settings(LocaleCode::th_TH),
                                           Resources({{"Dictionary/dict.mph", std::string(64, 'x')}})));
  ThaiOptimalPath malformed;
  EXPECT_EQ(kFailure, malformed.Initialize(Settings(LocaleCode::th_TH),
                                           Resources({{"Dictionary/dict.tst", std::string(10, 'x')}})));
  EXPECT_TRUE(malformed.parsers().Empty());
  ThaiOptimalPath good;
  Make(&good, {kThai});
  EXPECT_EQ(kTreeDictionary, good.dictionary_kind());
  ASSERT_EQ(1u, good.parsers().Size());
  EXPECT_EQ(LocaleCode::th_TH, good.parsers().modules[0]->language());
}

TEST(SearchThaiOptimalPath, SegmentWordsTriesPrefixesShortestFirst) {
  ThaiOptimalPath searcher;
  Make(&searcher, WithPrefixes({kPhasa, kThai}));
  struct Case {
    const char* aim;
    std::wstring text;
    int result;
    int32_t reach;
  } const cases[] = {
      {"two dictionary words", kPhasa + kThai, ThaiOptimalPath::kSplit, 7},
      {"one dictionary word", kThai, ThaiOptimalPath::kSplit, 3},
      {"second word unknown after its first two letters", kPhasa + kThaiNoY,
       ThaiOptimalPath::kNoSplit, 6},
      {"first letter not a word: fails at once", L"\u0e01" + kThai, ThaiOptimalPath::kNoSplit, 0},
      {"empty text", L"", ThaiOptimalPath::kNoSplit, 0},
  };
  for (const Case& c : cases) {
    int32_t reach = 0;
    EXPECT_EQ(c.result, searcher.SegmentWords(c.text, 0, &reach)) << c.aim;
    EXPECT_EQ(c.reach, reach) << c.aim;
  }
  // The reach only grows.
  int32_t reach = 9;
  EXPECT_EQ(ThaiOptimalPath::kSplit, searcher.SegmentWords(kThai, 0, &reach));
  EXPECT_EQ(9, reach);
  // Lookups are not lower-cased.
  ThaiOptimalPath latin;
  Make(&latin, {L"a", L"ab"});
  reach = 0;
  EXPECT_EQ(ThaiOptimalPath::kNoSplit, latin.SegmentWords(L"AB", 0, &reach));
}

// A text every beginning of which is a word, but which ends in a letter no
// word holds, has 2^(n-1) ways of being cut; each position is tried once, so
// the answer (no split, reach at the last letter before it) comes at once.
TEST(SearchThaiOptimalPath, SegmentWordsTriesEachPositionOnce) {
  const std::wstring ko(60, L'\u0e01');  // ก x 60
  std::vector<std::wstring> words;
  for (size_t k = 1; k <= 8; ++k) words.push_back(ko.substr(0, k));
  ThaiOptimalPath searcher;
  Make(&searcher, words);
  int32_t reach = 0;
  EXPECT_EQ(ThaiOptimalPath::kNoSplit, searcher.SegmentWords(ko + L"\u0e02", 0, &reach));
  EXPECT_EQ(60, reach);
  reach = 0;
  EXPECT_EQ(ThaiOptimalPath::kSplit, searcher.SegmentWords(ko, 0, &reach));
  EXPECT_EQ(60, reach);
  double score = 1000.0;
  EXPECT_FALSE(searcher.RescoreText(ko + L"\u0e02", &score));
  EXPECT_NEAR(1000.0 * (1.0 - (100.0 / 61.0) * 0.3 / 100.0), score, 1e-9);
}

TEST(SearchThaiOptimalPath, RescoreTextCostsTheUnreachedShare) {
  ThaiOptimalPath searcher;
  Make(&searcher, WithPrefixes({kPhasa, kThai}));
  struct Case {
    const char* aim;
    std::wstring text;
    double factor;
  } const cases[] = {
      {"splits into dictionary words", kPhasa + kThai, 1.0},
      // ภาษาไทร: words reach 6 of 7 letters: 1 - (100 / 7) * 0.3 / 100.
      {"one letter unreached", kPhasa + kThaiNoY, 1.0 - (100.0 / 7.0) * 0.3 / 100.0},
      // กไทย: the first letter is no word: the full 0.3.
      {"nothing reached", L"\u0e01" + kThai, 0.7},
      // The parser gives a text with a space no clusters: nothing is judged.
      {"text the parser does not cut into clusters", kThai + L" " + kThaiNoY, 1.0},
      // Two numbers among three chunks cost 0.2 on top of the split.
      {"numbers among more than two chunks", kPhasa + L"12" + kThai + L"3" + kPhasa, 0.8},
  };
  for (const Case& c : cases) {
    double score = 1000.0;
    const bool kept = searcher.RescoreText(c.text, &score);
    EXPECT_NEAR(1000.0 * c.factor, score, 1e-9) << c.aim;
    EXPECT_EQ(c.factor >= 1.0, kept) << c.aim;
  }
}

TEST(SearchThaiOptimalPath, RescoringReordersTheFinishedWords) {
  // ภาษา then ไทร (3200) or ไทย (3000): by character scores ภาษาไทร leads;
  // it does not split into dictionary words, so after rescoring ภาษาไทย does.
  const auto lattice = MakeLattice(2, {{0, 0, {{kPhasa, 4000}}},
                                       {1, 1, {{kThaiNoY, 3200}, {kThai, 3000}}}});
  ThaiOptimalPath searcher;
  Make(&searcher, WithPrefixes({kPhasa, kThai}));
  std::vector<Candidate> words;
  ASSERT_EQ(kSuccess, searcher.Search(lattice, &words));
  ASSERT_EQ(2u, words.size());
  EXPECT_EQ(kPhasa + kThai, words[0].text);
  EXPECT_NEAR(3500.0, words[0].score, 1e-9);
  EXPECT_EQ(kPhasa + kThaiNoY, words[1].text);
  EXPECT_NEAR(3600.0 * (1.0 - (100.0 / 7.0) * 0.3 / 100.0), words[1].score, 1e-9);

  // Without those words in the dictionary the raw order stays.
  ThaiOptimalPath bare;
  Make(&bare, WithPrefixes({kPhasa}));
  words.clear();
  ASSERT_EQ(kSuccess, bare.Search(lattice, &words));
  ASSERT_EQ(2u, words.size());
  EXPECT_EQ(kPhasa + kThaiNoY, words[0].text);
}

TEST(SearchThaiOptimalPath, ScoreWordWeighsByTheClusterParse) {
  ThaiOptimalPath searcher;
  Make(&searcher, {kThai});
  struct Case {
    const char* aim;
    std::wstring text;
    double expected;  // s = 1000 on a fresh word
  } const cases[] = {
      {"accepted word", kPhasa, 1000},
      {"rejected word: half weight", L"\u0e2f\u0e25\u0e2f", 500},  // ฯลฯ
      {"empty word is treated as rejected", L"", 500},
      // Three chunks with two numbers: 1.0 - 0.2.
      {"numbers among more than two chunks", kPhasa + L"12" + kThai + L"3" + kPhasa, 800},
  };
  for (const Case& c : cases) {
    Segment word;
    word.text = c.text;
    word.candidate_count = 1;
    EXPECT_NEAR(c.expected, searcher.ScoreWord(false, &word, 1000.0), 1e-9) << c.aim;
    EXPECT_EQ(1000.0, word.score_sum) << c.aim;
  }
}

}  // namespace
}  // namespace varnel::hwr
