// The language model's handler: Init codes and log lines, the model store,
// the n-best search (checked against a full enumeration of small lattices),
// the English and Korean unit expansion and a long line.
#include "hwr/src/lm/hwrlm_handler.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/tests/hwrlm_test_util.h"
#include "hwr/src/lm/lattice_expander.h"

namespace varnel::hwrlm {
namespace {

using hwr::Lattice;
using hwr::LineLattice;
using testing::Cand;
using testing::GrammarSource;
using testing::ModelFiles;
using testing::TokenTexts;
using testing::WordLine;
using varnel::testing::HwrLogCapture;
using varnel::testing::IsReportLine;

std::vector<std::wstring> Texts(const std::vector<TextRange>& ranges) {
  std::vector<std::wstring> texts;
  for (const TextRange& r : ranges) texts.emplace_back(r.text, r.length);
  return texts;
}

TEST(HwrlmHandlerInitTest, CodesAndLogLines) {
  const ModelFiles good(GrammarSource());
  ModelSource other = GrammarSource();
  other.unigrams.push_back({L"extra"});
  const ModelFiles bigger(other);
  const std::string truncated_dict = good.dictionary.substr(0, good.dictionary.size() - 1);
  const std::string damaged_model = "XLMN" + good.model.substr(4);

  struct Case {
    const char* aim;
    const char* locale;
    std::function<ResourceBlockTable()> table;
    int code;
    std::string log;  // the message after the prefix; empty: no line
  };
  const Case cases[] = {
      {"good files", "en_US", [&] { return good.Table(); }, 0, ""},
      {"locale without a language", "xx_XX", [&] { return good.Table(); }, 6,
       "unknown language code 74\n"},
      {"no locale text", nullptr, [&] { return good.Table(); }, 6, "unknown language code 74\n"},
      {"locale checked first", "en", [] { return ResourceBlockTable(); }, 6,
       "unknown language code 74\n"},
      {"dictionary missing", "en_US",
       [&] {
         ResourceBlockTable t = good.Table();
         t.erase(HwrlmHandler::kDictionaryName);
         return t;
       },
       1, "can not find dictionary file\n"},
      {"model missing", "en_US",
       [&] {
         ResourceBlockTable t = good.Table();
         t.erase(HwrlmHandler::kModelName);
         return t;
       },
       1, "can not find language model file\n"},
      {"truncated dictionary", "fr_FR",
       [&] {
         ResourceBlockTable t = good.Table();
         t[HwrlmHandler::kDictionaryName] = {truncated_dict.data(),
                                             static_cast<uint32_t>(truncated_dict.size())};
         return t;
       },
       1, "invalid dictionary file\n"},
      {"damaged model", "fr_FR",
       [&] {
         ResourceBlockTable t = good.Table();
         t[HwrlmHandler::kModelName] = {damaged_model.data(),
                                        static_cast<uint32_t>(damaged_model.size())};
         return t;
       },
       1, "invalid language model file\n"},
      {"empty block", "fr_FR",
       [&] {
         ResourceBlockTable t = good.Table();
         t[HwrlmHandler::kModelName] = {nullptr, 0};
         return t;
       },
       1, "invalid language model file\n"},
      {"model of another dictionary", "ko_KR",
       [&] {
         ResourceBlockTable t = good.Table();
         t[HwrlmHandler::kModelName] = {bigger.model.data(), static_cast<uint32_t>(bigger.model.size())};
         return t;
       },
       1, "language model does not match the dictionary\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    HwrlmHandler handler;
    HwrLogCapture log;
    EXPECT_EQ(c.code, handler.Init(c.locale, c.table()));
    if (c.log.empty()) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      ASSERT_EQ(1u, log.lines().size());
      EXPECT_TRUE(IsReportLine(log.lines()[0], "hwrlm_handler", "Init", c.log)) << log.lines()[0];
      EXPECT_EQ(std::vector<int>{300}, log.levels());
      // Nothing was loaded: the search has no model.
      Lattice lattice;
      lattice.Build(nullptr);
      std::vector<Path> paths;
      EXPECT_EQ(1, handler.Run(lattice.graph.get(), &paths, 5, true));
    }
  }
}

TEST(HwrlmHandlerStoreTest, OneStoreForAllHandlersEmptiedWithItsLoader) {
  const ModelFiles files(GrammarSource());
  Lattice lattice;
  lattice.Build(nullptr);
  std::vector<Path> paths;
  HwrlmHandler runner;
  EXPECT_EQ(1, runner.Run(lattice.graph.get(), &paths, 1, true));
  {
    HwrlmHandler loader;
    ASSERT_EQ(0, loader.Init("en_US", files.Table()));
    // Any handler runs with the store's model.
    EXPECT_EQ(0, runner.Run(lattice.graph.get(), &paths, 1, true));
    // A failed Init keeps what was loaded.
    EXPECT_EQ(1, runner.Init("en_US", ResourceBlockTable()));
    EXPECT_EQ(0, runner.Run(lattice.graph.get(), &paths, 1, true));
  }
  // The loader is gone and its blocks may be: nothing is read any more.
  EXPECT_EQ(1, runner.Run(lattice.graph.get(), &paths, 1, true));

  // The last loader owns the store; destroying an earlier one leaves it.
  auto first = std::make_unique<HwrlmHandler>();
  HwrlmHandler second;
  ASSERT_EQ(0, first->Init("en_US", files.Table()));
  ASSERT_EQ(0, second.Init("fr_FR", files.Table()));
  first.reset();
  EXPECT_EQ(0, second.Run(lattice.graph.get(), &paths, 1, true));
}

// Handlers of two sets of one package's modules load the same blocks: the
// store lives until the last of them is gone.
TEST(HwrlmHandlerStoreTest, SameBlocksShareTheStoreUntilTheLastLoaderGoes) {
  const ModelFiles files(GrammarSource());
  Lattice lattice;
  lattice.Build(nullptr);
  std::vector<Path> paths;
  HwrlmHandler runner;
  auto first = std::make_unique<HwrlmHandler>();
  auto second = std::make_unique<HwrlmHandler>();
  ASSERT_EQ(0, first->Init("en_US", files.Table()));
  ASSERT_EQ(0, second->Init("en_US", files.Table()));
  first.reset();
  EXPECT_EQ(0, runner.Run(lattice.graph.get(), &paths, 1, true));
  second.reset();
  EXPECT_EQ(1, runner.Run(lattice.graph.get(), &paths, 1, true));
}

// Two sets of modules loaded one package from two copies of its files (two
// settings applied one after the other): when the newer set goes first, the
// older runs on with the load of its own blocks.
TEST(HwrlmHandlerStoreTest, OlderLoaderRunsOnWhenTheNewerIsGone) {
  const ModelFiles older_files(GrammarSource());
  const ModelFiles newer_files(GrammarSource());
  const LineLattice line = WordLine({{Cand(L"I", 5000)}, {Cand(L"sow", 4000), Cand(L"saw", 3000)}});
  Lattice lattice;
  lattice.Build(&line);
  std::vector<Path> paths;
  HwrlmHandler older;
  ASSERT_EQ(0, older.Init("en_US", older_files.Table()));
  {
    HwrlmHandler newer;
    ASSERT_EQ(0, newer.Init("en_US", newer_files.Table()));
    ASSERT_EQ(0, older.Run(lattice.graph.get(), &paths, 1, true));
    ASSERT_EQ(1u, paths.size());
    EXPECT_EQ(L"I saw", paths[0].text);
  }
  ASSERT_EQ(0, older.Run(lattice.graph.get(), &paths, 1, true));
  ASSERT_EQ(1u, paths.size());
  EXPECT_EQ(L"I saw", paths[0].text);
}

// Runs on one thread while another thread loads copies of the files into
// new handlers and destroys them (settings applied while recognitions run):
// every run finds the model and the same best path.
TEST(HwrlmHandlerStoreTest, RunsGoOnWhileOtherHandlersLoadAndLeave) {
  const ModelFiles files(GrammarSource());
  const LineLattice line = WordLine({{Cand(L"I", 5000)}, {Cand(L"sow", 4000), Cand(L"saw", 3000)}});
  HwrlmHandler runner;
  ASSERT_EQ(0, runner.Init("en_US", files.Table()));
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < 100; ++i) {
      const ModelFiles copy(GrammarSource());
      HwrlmHandler handler;
      EXPECT_EQ(0, handler.Init(i % 2 == 0 ? "en_US" : "fr_FR", copy.Table()));
    }
    done = true;
  });
  int runs = 0;
  int failed = 0;
  Lattice lattice;
  lattice.Build(&line);
  while (!done.load() || runs < 100) {
    std::vector<Path> paths;
    const int code = runner.Run(lattice.graph.get(), &paths, 1, true);
    if (code != 0 || paths.size() != 1 || paths[0].text != L"I saw") ++failed;
    ++runs;
  }
  loader.join();
  EXPECT_EQ(0, failed) << "of " << runs << " runs";
}

// Loads the grammar model for `locale` for one test.
class HwrlmSearchTest : public ::testing::Test {
 protected:
  void Load(const ModelSource& source, const char* locale) {
    files_ = std::make_unique<ModelFiles>(source);
    ASSERT_EQ(0, handler_.Init(locale, files_->Table()));
  }
  std::vector<Path> Search(const LineLattice& line, int wanted, bool expand = true) {
    lattice_.Build(&line);
    std::vector<Path> paths;
    EXPECT_EQ(0, handler_.Run(lattice_.graph.get(), &paths, wanted, expand));
    return paths;
  }

  std::unique_ptr<ModelFiles> files_;
  HwrlmHandler handler_;
  Lattice lattice_;
};

TEST_F(HwrlmSearchTest, ArgumentsAndWantedCount) {
  Load(GrammarSource(), "en_US");
  const LineLattice line = WordLine({{Cand(L"I", 5000)}, {Cand(L"saw", 3000), Cand(L"sow", 4000)}});
  lattice_.Build(&line);
  std::vector<Path> paths(3);
  EXPECT_EQ(1, handler_.Run(nullptr, &paths, 5, true));
  EXPECT_EQ(1, handler_.Run(lattice_.graph.get(), nullptr, 5, true));
  for (int wanted : {0, -1, std::numeric_limits<int>::min()}) {
    paths.resize(2);
    EXPECT_EQ(0, handler_.Run(lattice_.graph.get(), &paths, wanted, true));
    EXPECT_TRUE(paths.empty()) << wanted;
  }
  EXPECT_EQ(1u, Search(line, 1).size());
  EXPECT_EQ(2u, Search(line, 2).size());
  EXPECT_EQ(2u, Search(line, 100).size());  // only two paths exist
  EXPECT_EQ(2u, Search(line, std::numeric_limits<int>::max()).size());
}

TEST_F(HwrlmSearchTest, ModelPrefersTheGrammaticalReading) {
  Load(GrammarSource(), "en_US");
  // "sow" has the better ink score; the model knows "I saw it".
  const LineLattice line = WordLine(
      {{Cand(L"I", 5000, {0})}, {Cand(L"sow", 4000, {1, 2}), Cand(L"saw", 3000, {1, 2})}, {Cand(L"it", 5000, {3})}});
  const std::vector<Path> paths = Search(line, 5);
  ASSERT_EQ(2u, paths.size());
  EXPECT_EQ(L"I saw it", paths[0].text);
  EXPECT_EQ(L"I sow it", paths[1].text);
  // <s> I -0.5, I saw -0.7, saw it -0.3, it </s> -0.2.
  EXPECT_NEAR(std::log(0.6) - 1.7, paths[0].score, 1e-6);
  // I sow: backoff(I) + sow = -6.5; sow it: backoff(sow) + it = -3.0.
  EXPECT_NEAR(std::log(0.8) - 0.5 - 6.5 - 3.0 - 0.2, paths[1].score, 1e-6);

  // Tokens carry the node's text, score and memory.
  ASSERT_EQ(3u, paths[0].tokens.size());
  const Token& saw = paths[0].tokens[1];
  EXPECT_EQ(L"saw", saw.text);
  EXPECT_NEAR(std::log(0.6), saw.weight, 1e-12);
  ASSERT_NE(nullptr, saw.memory);
  EXPECT_EQ((std::vector<unsigned int>{1, 2}), saw.memory->ids);
  EXPECT_EQ(&lattice_.pool, saw.memory->pool);
}

TEST_F(HwrlmSearchTest, EmptyAndUnreachableLines) {
  Load(GrammarSource(), "fr_FR");
  // No position: one path without tokens, scored with the sentence end.
  std::vector<Path> paths = Search(LineLattice(), 3);
  ASSERT_EQ(1u, paths.size());
  EXPECT_TRUE(paths[0].tokens.empty());
  EXPECT_EQ(L"", paths[0].text);
  EXPECT_NEAR(-0.5 - 2.0, paths[0].score, 1e-6);  // backoff(<s>) + </s>
  // A gap in the line: no path reaches the end.
  LineLattice gap = WordLine({{Cand(L"it", 5000)}, {}, {Cand(L"it", 5000)}});
  EXPECT_TRUE(Search(gap, 3).empty());
}

TEST_F(HwrlmSearchTest, UnusableScoresRankLast) {
  Load(GrammarSource(), "fr_FR");
  // Score 0 gives ln 0 = -inf, a negative score NaN: both rank below any
  // finite path but are still paths.
  const LineLattice line =
      WordLine({{Cand(L"I", 0.0), Cand(L"we", -5.0), Cand(L"it", 1.0)}});
  const std::vector<Path> paths = Search(line, 5);
  ASSERT_EQ(3u, paths.size());
  EXPECT_EQ(L"it", paths[0].text);
  EXPECT_TRUE(std::isfinite(paths[0].score));
  EXPECT_FALSE(std::isfinite(paths[1].score));
  EXPECT_FALSE(std::isfinite(paths[2].score));
}

TEST(HwrlmExpanderTest, SplitWords) {
  struct Case {
    std::wstring text;
    std::vector<std::wstring> words;
  };
  const Case cases[] = {
      {L"", {}},
      {L"a", {L"a"}},
      {L" ", {L" "}},
      {L"   ", {L" "}},
      {L"ab", {L"ab"}},
      {L"a  b", {L"a", L"b"}},
      {L" of the ", {L"of", L"the"}},
  };
  for (const Case& c : cases) {
    std::vector<TextRange> words;
    SplitWords(c.text, &words);
    EXPECT_EQ(c.words, Texts(words)) << c.text.size();
  }
}

TEST(HwrlmExpanderTest, EnglishContractions) {
  struct Case {
    std::wstring word;
    std::vector<std::wstring> units;
  };
  const Case cases[] = {
      {L"we're", {L"we", L"are"}},   {L"don't", {L"do", L"n't"}}, {L"it's", {L"it", L"'s"}},
      {L"I'm", {L"I", L"am"}},       {L"I'd", {L"I", L"would"}},  {L"they've", {L"they", L"have"}},
      {L"we'll", {L"we", L"will"}},  {L"'s", {L"'s"}},            {L"n't", {L"n't"}},
      {L"cant", {L"cant"}},          {L"WE'RE", {L"WE'RE"}},      {L"x", {L"x"}},
  };
  for (const Case& c : cases) {
    std::vector<TextRange> units;
    EnglishLatticeExpander::Expand({c.word.data(), c.word.size()}, &units);
    EXPECT_EQ(c.units, Texts(units)) << c.word.size();
  }
}

ModelSource KoreanSource() {
  ModelSource source;
  source.unigrams = {{L"\ud559\uad50", -3.0f, -0.5f},  // 학교
                     {L"\uc5d0", -2.0f, -0.5f},        // 에
                     {L"\ud559", -5.0f, -0.5f},        // 학
                     {L"\uac04\ub2e4", -3.0f, -0.5f}}; // 간다
  source.bigrams = {{L"\ud559\uad50", L"\uc5d0", -0.1f}};
  source.unknown = -15.0f;
  return source;
}

TEST(HwrlmExpanderTest, KoreanUnits) {
  const ModelFiles files(KoreanSource());
  WordDictionary dictionary;
  ASSERT_TRUE(dictionary.Open(files.dictionary.data(), static_cast<uint32_t>(files.dictionary.size())));
  struct Case {
    const char* aim;
    std::wstring word;
    std::vector<std::wstring> units;
  };
  const Case cases[] = {
      {"a dictionary word stays whole", L"\ud559\uad50", {L"\ud559\uad50"}},
      {"stem and particle, longest stem first", L"\ud559\uad50\uc5d0", {L"\ud559\uad50", L"\uc5d0"}},
      {"three units", L"\ud559\uad50\uc5d0\uac04\ub2e4", {L"\ud559\uad50", L"\uc5d0", L"\uac04\ub2e4"}},
      {"an undividable word stays whole", L"\ud559\uc0dd", {L"\ud559\uc0dd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    std::vector<TextRange> units;
    KoreanUnitExpander::Expand({c.word.data(), c.word.size()}, dictionary, &units);
    EXPECT_EQ(c.units, Texts(units));
  }
}

TEST_F(HwrlmSearchTest, KoreanExpansionFollowsTheSwitchAndTheLanguage) {
  // 학교에: with expansion 학교 (-3.0) + 에 after 학교 (-0.1); without, one
  // unknown word (-15).
  const LineLattice line = WordLine({{Cand(L"\ud559\uad50\uc5d0", 5000)}});
  Load(KoreanSource(), "ko_KR");
  EXPECT_NEAR(-3.1, Search(line, 1, true).at(0).score, 1e-6);
  EXPECT_NEAR(-15.0, Search(line, 1, false).at(0).score, 1e-6);
  // Only Korean divides.
  Load(KoreanSource(), "ja_JP");
  EXPECT_NEAR(-15.0, Search(line, 1, true).at(0).score, 1e-6);
}

TEST_F(HwrlmSearchTest, EnglishContractionsAreScoredAsTwoWords) {
  const LineLattice line = WordLine({{Cand(L"we're", 5000)}});
  Load(GrammarSource(), "en_UK");
  // <s> we: backoff(<s>) + we = -3.5; we are -0.2; are </s>: -0.5 - 2.0.
  EXPECT_NEAR(-3.5 - 0.2 - 2.5, Search(line, 1).at(0).score, 1e-6);
  // Elsewhere "we're" is one unknown word: -12, then </s> without context -2.
  Load(GrammarSource(), "de_DE");
  EXPECT_NEAR(-12.0 - 2.0, Search(line, 1).at(0).score, 1e-6);
  // Words of one node are scored in order, the context running through.
  const LineLattice two = WordLine({{Cand(L"I  saw", 5000)}});
  EXPECT_NEAR(-0.5 - 0.7 - 0.5 - 2.0, Search(two, 1).at(0).score, 1e-6);
}

// Score of a node sequence as the model defines it, for plain languages and
// texts of one word.
double ReferenceScore(const BigramModel& model, const WordDictionary& dictionary,
                      const std::vector<const Lattice::Node*>& nodes) {
  double score = 0.0;
  uint32_t state = model.begin_word();
  for (const Lattice::Node* node : nodes) {
    const uint32_t word = dictionary.Find(node->text.data(), node->text.size());
    score += (std::isnan(node->score) ? -INFINITY : node->score) + model.LogProb(state, word);
    state = word;
  }
  if (model.end_word() != kNoWord) score += model.LogProb(state, model.end_word());
  return score;
}

// Every path from `at` to the graph's end.
void Enumerate(const Lattice::Graph& graph, int at, std::vector<const Lattice::Node*>* prefix,
               std::vector<std::vector<const Lattice::Node*>>* all) {
  if (at == graph.end) {
    all->push_back(*prefix);
    return;
  }
  for (const Lattice::Node& node : graph.nodes) {
    if (node.begin != at) continue;
    prefix->push_back(&node);
    Enumerate(graph, node.end, prefix, all);
    prefix->pop_back();
  }
}

TEST_F(HwrlmSearchTest, NBestEqualsFullEnumeration) {
  Load(GrammarSource(), "fr_FR");
  WordDictionary dictionary;
  BigramModel model;
  ASSERT_TRUE(dictionary.Open(files_->dictionary.data(), static_cast<uint32_t>(files_->dictionary.size())));
  ASSERT_TRUE(model.Open(files_->model.data(), static_cast<uint32_t>(files_->model.size())));
  const std::vector<std::wstring> words = {L"I", L"saw", L"sow", L"it", L"we", L"are", L"xyz", L"qq"};
  std::mt19937 random(12345);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Two or three word groups of order 1 to 3, zero to three candidates a cell.
    LineLattice line;
    const int groups = 2 + static_cast<int>(random() % 2);
    for (int g = 0; g < groups; ++g) {
      const unsigned long n = 1 + random() % 3;
      line.emplace_back(n);
      for (auto& cell : line.back().cells) {
        const int count = static_cast<int>(random() % 4);
        for (int c = 0; c < count; ++c) {
          cell.candidates.push_back(Cand(words[random() % words.size()], 100.0 + random() % 4900));
        }
      }
    }
    const int wanted = 1 + static_cast<int>(random() % 12);
    const std::vector<Path> paths = Search(line, wanted);

    std::vector<std::vector<const Lattice::Node*>> all;
    std::vector<const Lattice::Node*> prefix;
    Enumerate(*lattice_.graph, lattice_.graph->start, &prefix, &all);
    std::vector<double> expected;
    for (const auto& nodes : all) expected.push_back(ReferenceScore(model, dictionary, nodes));
    std::sort(expected.rbegin(), expected.rend());
    expected.resize(std::min(expected.size(), static_cast<size_t>(wanted)));

    ASSERT_EQ(expected.size(), paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
      EXPECT_NEAR(expected[k], paths[k].score, 1e-9);
      // The path's own nodes give its score.
      std::vector<const Lattice::Node*> nodes;
      for (const Token& token : paths[k].tokens) {
        const auto it = std::find_if(lattice_.graph->nodes.begin(), lattice_.graph->nodes.end(),
                                     [&token](const Lattice::Node& n) { return n.memory == token.memory; });
        ASSERT_NE(lattice_.graph->nodes.end(), it);
        nodes.push_back(&*it);
      }
      EXPECT_NEAR(paths[k].score, ReferenceScore(model, dictionary, nodes), 1e-9);
      EXPECT_EQ(lattice_.graph->start, nodes.empty() ? 0 : nodes.front()->begin);
      for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(nodes[i - 1]->end, nodes[i]->begin);
    }
    // Distinct paths.
    for (size_t a = 0; a < paths.size(); ++a) {
      for (size_t b = a + 1; b < paths.size(); ++b) {
        bool same = paths[a].tokens.size() == paths[b].tokens.size();
        for (size_t t = 0; same && t < paths[a].tokens.size(); ++t) {
          same = paths[a].tokens[t].memory == paths[b].tokens[t].memory;
        }
        EXPECT_FALSE(same) << a << " " << b;
      }
    }
  }
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

TEST_F(HwrlmSearchTest, LongLineStaysFast) {
  Load(GrammarSource(), "en_US");
  // 10 word groups of order 3 (30 positions), 5 candidates in each of the six
  // cells: about 10^19 paths.
  const std::vector<std::wstring> words = {L"I", L"saw", L"sow", L"it", L"we're", L"don't", L"qq"};
  LineLattice line;
  unsigned int stroke = 0;
  for (int g = 0; g < 10; ++g) {
    line.emplace_back(3);
    for (size_t cell = 0; cell < line.back().cells.size(); ++cell) {
      for (int c = 0; c < 5; ++c) {
        line.back().cells[cell].candidates.push_back(
            Cand(words[(g + cell + c) % words.size()], 1000.0 + 700.0 * c, {stroke++}));
      }
    }
  }
  for (int wanted : {10, HwrlmHandler::kMaxPaths, std::numeric_limits<int>::max()}) {
    // The search runs on this thread: its CPU time, not the wall clock, so that
    // a busy machine does not fail the bound.
    const double begin = ThreadCpuSeconds();
    const std::vector<Path> paths = Search(line, wanted);
    const double seconds = ThreadCpuSeconds() - begin;
    EXPECT_EQ(static_cast<size_t>(std::min(wanted, HwrlmHandler::kMaxPaths)), paths.size());
    for (size_t k = 1; k < paths.size(); ++k) EXPECT_GE(paths[k - 1].score, paths[k].score);
    EXPECT_LT(seconds, 5.0) << wanted;
  }
}

}  // namespace
}  // namespace varnel::hwrlm
