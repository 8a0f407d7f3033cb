// The language-model sentence searcher: resource blocks, Initialize
// failures, sentences written from the model's paths (word splitting,
// scores, strokes, duplicates) and the logged failures of Run.
#include "hwr/src/hwr/sentence_searcher/hwrlm_searcher.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/tests/hwrlm_test_util.h"
#include "hwr/src/hwr/tests/search_test_util.h"

namespace varnel::hwr {
namespace {

using hwrlm::HwrlmHandler;
using hwrlm::ModelSource;
using hwrlm::testing::Cand;
using hwrlm::testing::GrammarSource;
using hwrlm::testing::ModelFiles;
using hwrlm::testing::WordLine;
using search_test::Block;
using search_test::Settings;
using varnel::testing::HwrLogCapture;
using varnel::testing::IsReportLine;

ResourceData Resources(const ModelFiles& files) {
  auto data = boost::make_shared<DataBlockMap>();
  (*data)[HwrlmHandler::kDictionaryName] = Block(files.dictionary);
  (*data)[HwrlmHandler::kModelName] = Block(files.model);
  return data;
}

std::vector<std::vector<std::wstring>> Words(const Readings& sentences) {
  std::vector<std::vector<std::wstring>> words;
  for (const auto& sentence : sentences) {
    words.emplace_back();
    for (const Candidate& c : sentence) words.back().push_back(c.text);
  }
  return words;
}

TEST(HwrlmSearcherTest, RegisteredAsSentenceSearcher) {
  HwrModuleFactory factory;
  std::unique_ptr<ModuleBase> module(factory.CreateModule("SentenceSearcher", "HwrlmSearcher"));
  ASSERT_NE(nullptr, module);
  EXPECT_NE(nullptr, dynamic_cast<HwrlmSearcher*>(module.get()));
}

TEST(HwrlmSearcherTest, AddResourceBlock) {
  const ModelFiles files(GrammarSource());
  ResourceData data = Resources(files);
  (*data)["empty"] = Block("");
  (*data)["null"] = boost::shared_ptr<DataBlock>();
  (*data)["missing file"] = boost::make_shared<FileDataBlock>("/nonexistent/hwrlm/word.dict");
  HwrlmSearcher searcher;
  HwrlmSearcher::BlockTable table;
  HwrlmSearcher::Blocks blocks;

  EXPECT_TRUE(searcher.AddResourceBlock(data, HwrlmHandler::kDictionaryName, &table, &blocks));
  ASSERT_EQ(1u, blocks.size());
  ASSERT_EQ(1u, table.size());
  const hwrlm::ResourceBlock record = table[HwrlmHandler::kDictionaryName];
  EXPECT_EQ(blocks[0]->get(), record.data);
  EXPECT_EQ(files.dictionary.size(), record.size);

  // A second add appends the block again but keeps the first record.
  (*data)[HwrlmHandler::kDictionaryName] = Block("other");
  EXPECT_TRUE(searcher.AddResourceBlock(data, HwrlmHandler::kDictionaryName, &table, &blocks));
  EXPECT_EQ(2u, blocks.size());
  EXPECT_EQ(record.data, table[HwrlmHandler::kDictionaryName].data);
  EXPECT_EQ(record.size, table[HwrlmHandler::kDictionaryName].size);

  struct Case {
    const char* name;
    bool added;
  };
  const Case cases[] = {{"not there", false}, {"null", false}, {"missing file", false}, {"empty", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = blocks.size();
    EXPECT_EQ(c.added, searcher.AddResourceBlock(data, c.name, &table, &blocks));
    EXPECT_EQ(before + (c.added ? 1 : 0), blocks.size());
    EXPECT_EQ(c.added, table.count(c.name) == 1);
  }
  EXPECT_EQ(nullptr, table["empty"].data);
  EXPECT_EQ(0u, table["empty"].size);
  EXPECT_FALSE(searcher.AddResourceBlock(ResourceData(), "x", &table, &blocks));
}

TEST(HwrlmSearcherTest, InitializeFailures) {
  const ModelFiles files(GrammarSource());
  struct Case {
    const char* aim;
    std::vector<const char*> present;
    LocaleCode::IsoCode locale;
    Result result;
    size_t blocks;
    std::string log;
  };
  const Case cases[] = {
      {"both files", {HwrlmHandler::kDictionaryName, HwrlmHandler::kModelName}, LocaleCode::en_US,
       kSuccess, 2, ""},
      {"dictionary missing", {HwrlmHandler::kModelName}, LocaleCode::en_US, kFailure, 0, ""},
      {"model missing", {HwrlmHandler::kDictionaryName}, LocaleCode::en_US, kFailure, 1, ""},
      {"locale without a language", {HwrlmHandler::kDictionaryName, HwrlmHandler::kModelName},
       LocaleCode::kNoLocale, kFailure, 2, "unknown language code 74\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    ResourceData all = Resources(files);
    auto data = boost::make_shared<DataBlockMap>();
    for (const char* name : c.present) (*data)[name] = (*all)[name];
    const SettingPtr setting = Settings(c.locale, 3);
    HwrlmSearcher searcher;
    HwrLogCapture log;
    EXPECT_EQ(c.result, searcher.Initialize(setting, data));
    EXPECT_EQ(setting, searcher.setting());
    EXPECT_EQ(data, searcher.resource_data());
    EXPECT_EQ(c.blocks, searcher.blocks().size());
    if (c.log.empty()) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      ASSERT_EQ(1u, log.lines().size());
      EXPECT_TRUE(IsReportLine(log.lines()[0], "hwrlm_handler", "Init", c.log)) << log.lines()[0];
    }
  }
  // A damaged model: the handler refuses it, both blocks stay held.
  ResourceData data = Resources(files);
  (*data)[HwrlmHandler::kModelName] = Block(files.model.substr(0, 10));
  HwrlmSearcher searcher;
  EXPECT_EQ(kFailure, searcher.Initialize(Settings(LocaleCode::en_US, 3), data));
  EXPECT_EQ(2u, searcher.blocks().size());
  // Every Initialize appends its two blocks.
  EXPECT_EQ(kSuccess, searcher.Initialize(Settings(LocaleCode::en_US, 3), Resources(files)));
  EXPECT_EQ(4u, searcher.blocks().size());
}

// A searcher initialised with a model in which every test word is unknown,
// so that the paths follow the candidates' scores.
class HwrlmSearcherRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelSource source;
    source.unigrams = {{L"zz"}};
    source.unknown = -1.0f;
    files_ = std::make_unique<ModelFiles>(source);
    ASSERT_EQ(kSuccess, searcher_.Initialize(Settings(LocaleCode::fr_FR, 10), Resources(*files_)));
  }
  Readings Run(const LineLattice& line, Result expected = kSuccess) {
    Readings sentences = {{Cand(L"stale", 1)}};
    EXPECT_EQ(expected, searcher_.Run(line, &sentences));
    return sentences;
  }

  std::unique_ptr<ModelFiles> files_;
  HwrlmSearcher searcher_;
};

TEST_F(HwrlmSearcherRunTest, TokensSplitIntoWords) {
  struct Case {
    const char* aim;
    std::wstring text;
    std::vector<std::wstring> words;
  };
  const Case cases[] = {
      {"one letter", L"a", {L"a"}},
      {"one space", L" ", {L" "}},
      {"two spaces give one space", L"  ", {L" "}},
      {"many spaces give one space", L"    ", {L" "}},
      {"two words, two spaces", L"ab  cd", {L"ab", L"cd"}},
      {"leading and trailing spaces", L" ab cd ", {L"ab", L"cd"}},
      {"one word", L"word", {L"word"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    const Readings sentences = Run(WordLine({{Cand(c.text, 2500, {4, 2, 7})}}));
    ASSERT_EQ(1u, sentences.size());
    ASSERT_EQ(c.words.size(), sentences[0].size());
    for (size_t k = 0; k < c.words.size(); ++k) {
      const Candidate& word = sentences[0][k];
      EXPECT_EQ(c.words[k], word.text);
      // Every word: the path's score and the token's full stroke list, unsorted.
      EXPECT_EQ((std::vector<unsigned int>{4, 2, 7}), word.strokes);
      EXPECT_EQ(3, word.stroke_count);
      EXPECT_EQ(0, word.value);
      EXPECT_TRUE(word.sub_strokes.empty());
    }
  }
}

TEST_F(HwrlmSearcherRunTest, SentencesCarryThePathScore) {
  const Readings sentences =
      Run(WordLine({{Cand(L"ab  cd", 5000, {0})}, {Cand(L"ef", 500, {1}), Cand(L"gh", 250, {1})}}));
  ASSERT_EQ(2u, sentences.size());
  EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"ab", L"cd", L"ef"}, {L"ab", L"cd", L"gh"}}),
            Words(sentences));
  // 5000 -> 0, 500 -> ln 0.1; three unknown words at -1 each.
  const double best = std::log(0.1) - 3.0;
  for (const Candidate& word : sentences[0]) EXPECT_NEAR(best, word.score, 1e-9);
  for (const Candidate& word : sentences[1]) EXPECT_NEAR(std::log(0.05) - 3.0, word.score, 1e-9);
  EXPECT_EQ((std::vector<unsigned int>{0}), sentences[0][1].strokes);
  EXPECT_EQ((std::vector<unsigned int>{1}), sentences[0][2].strokes);
}

TEST_F(HwrlmSearcherRunTest, DuplicateSentencesKeepTheEarlier) {
  // "a b" as one token or as two tokens, with other scores and strokes.
  LineLattice line;
  line.emplace_back(2);
  line[0].At(0, 1).candidates = {Cand(L"a b", 5000, {0, 1}), Cand(L"a c", 100, {0, 1})};
  line[0].At(0, 0).candidates = {Cand(L"a", 4000, {0})};
  line[0].At(1, 1).candidates = {Cand(L"b", 4000, {1})};
  const Readings sentences = Run(line);
  ASSERT_EQ(2u, sentences.size());
  EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"a", L"b"}, {L"a", L"c"}}), Words(sentences));
  // The survivor is the better path: one token with both strokes.
  EXPECT_EQ((std::vector<unsigned int>{0, 1}), sentences[0][0].strokes);
  EXPECT_NEAR(-2.0, sentences[0][0].score, 1e-9);
}

TEST_F(HwrlmSearcherRunTest, RunsOfDuplicatesAndEmptySentences) {
  // Four spellings of the same two words, then another; duplicates that
  // follow each other are all removed.
  LineLattice line;
  line.emplace_back(2);
  line[0].At(0, 1).candidates = {Cand(L"x y", 5000), Cand(L"x  y", 4900), Cand(L" x y ", 4800),
                                 Cand(L"x z", 100)};
  line[0].At(0, 0).candidates = {Cand(L"x", 4000)};
  line[0].At(1, 1).candidates = {Cand(L"y", 4000)};
  EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"x", L"y"}, {L"x", L"z"}}), Words(Run(line)));
  // An empty line: one path without tokens, one empty sentence.
  const Readings empty = Run(LineLattice());
  ASSERT_EQ(1u, empty.size());
  EXPECT_TRUE(empty[0].empty());
  // No path to the end: success and nothing.
  EXPECT_TRUE(Run(WordLine({{Cand(L"x", 5000)}, {}})).empty());
}

TEST_F(HwrlmSearcherRunTest, CandidateCountBoundsTheSentences) {
  const LineLattice line =
      WordLine({{Cand(L"a", 5000), Cand(L"b", 4000), Cand(L"c", 3000)}, {Cand(L"d", 5000), Cand(L"e", 100)}});
  struct Case {
    int count;
    size_t sentences;
  };
  const Case cases[] = {{0, 0}, {-3, 0}, {1, 1}, {4, 4}, {6, 6}, {50, 6}};
  for (const Case& c : cases) {
    ASSERT_EQ(kSuccess, searcher_.Initialize(Settings(LocaleCode::fr_FR, c.count), Resources(*files_)));
    EXPECT_EQ(c.sentences, Run(line).size()) << c.count;
  }
}

TEST_F(HwrlmSearcherRunTest, LoggedFailures) {
  // A block lattice whose cells are cut short cannot be built.
  LineLattice broken(1, TriangularMatrix<RecoBlock>(2));
  broken[0].cells.resize(1);
  broken[0].cells[0].candidates = {Cand(L"a", 5000)};
  {
    HwrLogCapture log;
    EXPECT_TRUE(Run(broken, kFailure).empty());
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_TRUE(IsReportLine(log.lines()[0], "hwrlm_searcher", "Run", "Error Code:0x00000001\n"))
        << log.lines()[0];
  }
  // Another searcher that loaded its own copy of the files and is gone
  // leaves this one the model of its own load.
  {
    HwrlmSearcher other;
    HwrLogCapture log;
    ASSERT_EQ(kSuccess, other.Initialize(Settings(LocaleCode::fr_FR, 3), Resources(*files_)));
  }
  {
    HwrLogCapture log;
    EXPECT_EQ(1u, Run(WordLine({{Cand(L"a", 5000)}})).size());
    EXPECT_TRUE(log.lines().empty());
  }
  // Without Initialize there is no setting.
  HwrlmSearcher fresh;
  Readings sentences = {{}};
  EXPECT_EQ(kFailure, fresh.Run(LineLattice(), &sentences));
  EXPECT_TRUE(sentences.empty());
}

// The language model has nothing loaded once every searcher that loaded it is
// gone: a searcher whose own load failed finds no model and logs the failure.
TEST(HwrlmSearcherModelTest, NothingLoadedOnceEveryLoaderIsGone) {
  const ModelFiles files(GrammarSource());
  {
    HwrlmSearcher loader;
    ASSERT_EQ(kSuccess, loader.Initialize(Settings(LocaleCode::en_US, 3), Resources(files)));
  }
  HwrlmSearcher searcher;
  {
    HwrLogCapture log;
    ASSERT_EQ(kFailure, searcher.Initialize(Settings(LocaleCode::kNoLocale, 3), Resources(files)));
  }
  HwrLogCapture log;
  Readings sentences = {{Cand(L"stale", 1)}};
  EXPECT_EQ(kFailure, searcher.Run(WordLine({{Cand(L"a", 5000)}}), &sentences));
  EXPECT_TRUE(sentences.empty());
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_TRUE(IsReportLine(log.lines()[0], "hwrlm_searcher", "Run", "Error Code:0x00000001\n"))
      << log.lines()[0];
}

TEST(HwrlmSearcherModelTest, LanguageModelChoosesTheSentence) {
  const ModelFiles files(GrammarSource());
  HwrlmSearcher searcher;
  ASSERT_EQ(kSuccess, searcher.Initialize(Settings(LocaleCode::en_US, 5), Resources(files)));
  // "sow" (the better ink score) and "saw" are alternatives for the same
  // strokes; the model knows "I saw it".
  const LineLattice alternatives = WordLine({{Cand(L"I", 5000, {0})},
                                       {Cand(L"sow", 4000, {1}), Cand(L"saw", 3000, {1})},
                                       {Cand(L"it", 5000, {2})}});
  Readings sentences;
  ASSERT_EQ(kSuccess, searcher.Run(alternatives, &sentences));
  EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"I", L"saw", L"it"}, {L"I", L"sow", L"it"}}),
            Words(sentences));
}

}  // namespace
}  // namespace varnel::hwr
