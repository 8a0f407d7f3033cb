// The language-model word searchers: the language-model fields of their
// candidates, the ranking the model changes, and their place beside the
// plain searcher.
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/cursive/searcher/lm_nbest_searcher.h"
#include "hwr/src/cursive/searcher/multi_searcher.h"
#include "hwr/src/cursive/tests/recognizer_test_util.h"
#include "hwr/src/dnn/tests/dnn_log_capture.h"
#include "hwr/src/base/common/hangul_code.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel::hwr::cursive {
namespace lm_searcher_test {
namespace {

using testing::RecPackage;
using testing::RecPosteriors;
using testing::RecSetting;

// Classes: 0 " ", 1 a, 2 b, 3 c, 4 d, 5 the blank.
constexpr uint64_t kLmBlank = 5;
const std::vector<std::u16string> kLmLabels = {u" ", u"a", u"b", u"c", u"d", u"<blank>"};
constexpr float kLmAb = -0.5f;  // ln P("ab")
constexpr float kLmUnknown = -6.0f;

// The model: "ab" and "cd" known, everything else unknown.
boost::shared_ptr<SearchLanguageModel> LmModel() {
  hwrlm::ModelSource source;
  source.unigrams = {{L"ab", kLmAb, 0.0f}, {L"cd", -1.2f, 0.0f}};
  source.unknown = kLmUnknown;
  std::string dictionary;
  std::string model;
  EXPECT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model));
  boost::shared_ptr<SearchLanguageModel> lm(new SearchLanguageModel());
  EXPECT_TRUE(lm->Open(testing::RecBlock(dictionary), testing::RecBlock(model)));
  return lm;
}

// "a" then a frame that is "d" (0.6) or "b" (0.4): acoustically "ad" wins.
RecPosteriors LmPosteriors() {
  RecPosteriors post(4, 6, 0.0f);
  post.Frame(0, {{1, 1.0f}});
  post.Frame(1, {{kLmBlank, 1.0f}});
  post.Frame(2, {{4, 0.6f}, {2, 0.4f}});
  post.Frame(3, {{kLmBlank, 1.0f}});
  return post;
}

// Sets up `searcher` for one last block, `block` of the posteriors.
void PrepareLastBlock(NBestSearcher* searcher, dnn::Dnn* network, RecPosteriors* post,
                      uint64_t blank, TimeRange* block, int32_t nbest = 30, uint32_t mode = 0) {
  searcher->SetNetwork(network);
  searcher->SetSeparatorClass(0);
  searcher->posteriors = &post->view;
  searcher->blank_class = static_cast<uint32_t>(blank);
  searcher->block = block;
  searcher->last_block = true;
  searcher->nbest = nbest;
  searcher->mode = mode;
}

class LmSearcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network_ = testing::RecNetwork(kLmLabels);
    ASSERT_NE(network_, nullptr);
    post_ = std::make_unique<RecPosteriors>(LmPosteriors());
  }
  // Sets up `searcher` for one last block over the whole view.
  void Prepare(NBestSearcher* searcher, int32_t nbest, uint32_t mode) {
    PrepareLastBlock(searcher, network_.get(), post_.get(), kLmBlank, &block_, nbest, mode);
  }
  const CandidateList& Whole(const NBestSearcher& searcher) {
    return CellAt(searcher.matrix, 0, searcher.matrix.dims[0] - 1).second;
  }
  std::unique_ptr<dnn::Dnn> network_;
  std::unique_ptr<RecPosteriors> post_;
  TimeRange block_{0, 4};
};

TEST_F(LmSearcherTest, PlainSearchPrefersTheAcousticWinner) {
  NBestSearcher plain;
  Prepare(&plain, 30, 0);
  ASSERT_TRUE(plain.Run());
  const CandidateList& cell = Whole(plain);
  ASSERT_GE(cell.Size(), 2u);
  EXPECT_EQ(cell[0].classes, testing::RecClasses("ad"));
  EXPECT_EQ(cell[1].classes, testing::RecClasses("ab"));
  EXPECT_FALSE(cell[0].lm_flag1);
}

TEST_F(LmSearcherTest, LanguageModelReranksAndSetsItsFields) {
  LMNBestSearcher lm;
  lm.language_model = LmModel();
  Prepare(&lm, 30, 0);
  EXPECT_EQ(lm.GetType(), 2);
  ASSERT_TRUE(lm.Run());
  const CandidateList& cell = Whole(lm);
  ASSERT_GE(cell.Size(), 2u);
  const Candidate& ab = cell[0];
  const Candidate& ad = cell[1];
  ASSERT_EQ(ab.classes, testing::RecClasses("ab"));
  ASSERT_EQ(ad.classes, testing::RecClasses("ad"));

  // Acoustic logs: ln 0.4 and ln 0.6.
  EXPECT_NEAR(ab.lm_data.at(0), std::log(0.4), 1e-5);
  EXPECT_NEAR(ad.lm_data.at(0), std::log(0.6), 1e-5);
  ASSERT_EQ(ab.lm_values.Size(), 1u);
  EXPECT_FLOAT_EQ(ab.lm_values[0], kLmAb);
  EXPECT_FLOAT_EQ(ab.lm_data.at(1), kLmAb);
  ASSERT_EQ(ad.lm_values.Size(), 1u);
  EXPECT_FLOAT_EQ(ad.lm_values[0], kLmUnknown);  // oov_penalty 1 adds nothing
  EXPECT_TRUE(ab.lm_flag1);
  EXPECT_FALSE(ab.lm_flag2);  // in the dictionary
  EXPECT_TRUE(ad.lm_flag1);
  EXPECT_TRUE(ad.lm_flag2);  // outside it
  // Alone (mode 0) the score is the combined one, like the second score.
  EXPECT_NEAR(ab.score.log_value, std::log(0.4) + kLmAb, 1e-5);
  EXPECT_NEAR(ab.second_score.log_value, ab.score.log_value, 1e-6);
  EXPECT_NEAR(ad.score.log_value, std::log(0.6) + kLmUnknown, 1e-5);
}

TEST_F(LmSearcherTest, BesideOthersTheScoreStaysAcoustic) {
  LMNBestSearcher lm;
  lm.language_model = LmModel();
  Prepare(&lm, 1, 1);
  ASSERT_TRUE(lm.Run());
  const CandidateList& cell = Whole(lm);
  // Cut to nbest by the combined score: the known word survives.
  ASSERT_EQ(cell.Size(), 1u);
  EXPECT_EQ(cell[0].classes, testing::RecClasses("ab"));
  EXPECT_NEAR(cell[0].score.log_value, std::log(0.4), 1e-5);
  EXPECT_NEAR(cell[0].second_score.log_value, std::log(0.4) + kLmAb, 1e-5);
}

TEST_F(LmSearcherTest, OovPenaltyLowersUnknownWords) {
  LMNBestSearcher lm;
  lm.language_model = LmModel();
  lm.oov_penalty = 0.5f;
  Prepare(&lm, 30, 0);
  ASSERT_TRUE(lm.Run());
  const CandidateList& cell = Whole(lm);
  ASSERT_GE(cell.Size(), 2u);
  EXPECT_NEAR(cell[1].lm_values[0], kLmUnknown + std::log(0.5), 1e-5);
}

// A searcher that has built its tree reads every word there once the model
// lets go of its files' bytes: the same candidates with the same values.
TEST_F(LmSearcherTest, WordsAreReadFromTheTreeOnceTheModelsBytesAreGone) {
  const boost::shared_ptr<SearchLanguageModel> model = LmModel();
  LMNBestSearcher lm;
  lm.language_model = model;
  Prepare(&lm, 30, 0);
  lm.PrepareLexicon();
  auto reading = [&]() {
    std::vector<std::tuple<std::vector<unsigned int>, float, bool, float>> out;
    EXPECT_TRUE(lm.Run());
    for (const Candidate& c : Whole(lm)) {
      out.emplace_back(c.classes, c.lm_values.Size() > 0 ? c.lm_values[0] : 0.0f, c.lm_flag2,
                       c.score.log_value);
    }
    return out;
  };
  const auto before = reading();
  ASSERT_GE(before.size(), 2u);
  model->ReleaseBytes();
  EXPECT_FALSE(model->held());
  EXPECT_EQ(model->size(), 0u);
  EXPECT_FLOAT_EQ(model->unknown(), kLmUnknown);
  EXPECT_EQ(reading(), before);

  struct Case {
    const wchar_t* word;
    bool known;
    float value;
  };
  const Case cases[] = {
      {L"ab", true, kLmAb}, {L"cd", true, -1.2f}, {L"ad", false, kLmUnknown},
      {L"abc", false, kLmUnknown}, {L"a", false, kLmUnknown}, {L"x", false, kLmUnknown},
  };
  for (const Case& c : cases) {
    bool known = !c.known;
    EXPECT_FLOAT_EQ(static_cast<float>(lm.GetWordLogProb(c.word, &known)), c.value);
    EXPECT_EQ(known, c.known);
  }
  // A searcher that built no tree while the words were there knows none.
  LMNBestSearcher late;
  late.language_model = model;
  Prepare(&late, 30, 0);
  bool known = true;
  EXPECT_FLOAT_EQ(static_cast<float>(late.GetWordLogProb(L"ab", &known)), kLmUnknown);
  EXPECT_FALSE(known);
}

// The length bonus: a dictionary word's value gains `length_bonus` per
// character (never above 0), a string outside the dictionary gains nothing,
// and a word the network reads with one letter fewer ("a" inside "ab",
// "lease" inside "please") no longer wins on its shortness alone. The values
// are the same read from the model's bytes and from the searcher's tree.
TEST(LmLengthTest, DictionaryWordsGainTheirLengthBonus) {
  std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(kLmLabels);
  ASSERT_NE(network, nullptr);
  hwrlm::ModelSource source;
  source.unigrams = {{L"a", -1.0f, 0.0f}, {L"ab", -1.0f, 0.0f}, {L"abcd", -3.0f, 0.0f},
                     {L"cd", -0.25f, 0.0f}};
  source.unknown = kLmUnknown;
  std::string dictionary;
  std::string model_bytes;
  ASSERT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model_bytes));

  // "a", then a frame that is the blank (0.6) or "b" (0.4): the network
  // reads "a" (ln 0.6) rather than "ab" (ln 0.4).
  RecPosteriors post(3, kLmLabels.size(), 0.0f);
  post.Frame(0, {{1, 1.0f}});
  post.Frame(1, {{kLmBlank, 0.6f}, {2, 0.4f}});
  post.Frame(2, {{kLmBlank, 1.0f}});
  TimeRange block{0, 3};
  struct Searcher {
    boost::shared_ptr<SearchLanguageModel> model{new SearchLanguageModel()};
    LMNBestSearcher lm;
  };
  auto make = [&](float bonus) {
    auto s = std::make_unique<Searcher>();
    EXPECT_TRUE(s->model->Open(testing::RecBlock(dictionary), testing::RecBlock(model_bytes)));
    LMNBestSearcher& lm = s->lm;
    lm.language_model = s->model;
    lm.oov_penalty = 0.5f;
    lm.length_bonus = bonus;
    PrepareLastBlock(&lm, network.get(), &post, kLmBlank, &block);
    return s;
  };
  auto first = [](LMNBestSearcher& lm) {
    EXPECT_TRUE(lm.Run());
    const CandidateList& cell = CellAt(lm.matrix, 0, lm.matrix.dims[0] - 1).second;
    return cell.Empty() ? std::vector<unsigned int>() : cell[0].classes;
  };

  // Without the bonus the shorter word wins: ln 0.6 - 1 against ln 0.4 - 1.
  auto plain = make(0.0f);
  EXPECT_EQ(first(plain->lm), testing::RecClasses("a"));

  auto with_bonus = make(0.5f);
  with_bonus->lm.PrepareLexicon();
  const double unknown = kLmUnknown + std::log(0.5);
  struct Case {
    const wchar_t* word;
    bool known;
    double value;
  };
  const Case cases[] = {
      {L"a", true, -0.5},       // -1 + 0.5
      {L"ab", true, 0.0},       // -1 + 2 x 0.5
      {L"abcd", true, -1.0},    // -3 + 4 x 0.5
      {L"cd", true, 0.0},       // -0.25 + 1 passes certainty: 0
      {L"ad", false, unknown},  // outside the dictionary: no bonus
      {L"abcc", false, unknown},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      bool known = !c.known;
      EXPECT_NEAR(with_bonus->lm.GetWordLogProb(c.word, &known), c.value, 1e-6) << pass;
      EXPECT_EQ(known, c.known) << pass;
    }
    // Read from the tree once the model lets go of its bytes.
    with_bonus->model->ReleaseBytes();
  }
  // With it "ab" wins: ln 0.4 + 0 against ln 0.6 - 0.5.
  EXPECT_EQ(first(with_bonus->lm), testing::RecClasses("ab"));
  const CandidateMatrix& matrix = with_bonus->lm.matrix;
  const CandidateList& cell = CellAt(matrix, 0, matrix.dims[0] - 1).second;
  ASSERT_GE(cell.Size(), 2u);
  EXPECT_NEAR(cell[0].score.log_value, std::log(0.4), 1e-5);
  EXPECT_FLOAT_EQ(cell[0].lm_values[0], 0.0f);
  EXPECT_NEAR(cell[1].score.log_value, std::log(0.6) - 0.5, 1e-5);

  // A tree made for another bonus is made again.
  auto changed = make(0.0f);
  changed->lm.PrepareLexicon();
  changed->lm.length_bonus = 0.5f;
  changed->lm.PrepareLexicon();
  changed->model->ReleaseBytes();
  bool known = false;
  EXPECT_NEAR(changed->lm.GetWordLogProb(L"abcd", &known), -1.0, 1e-6);
  EXPECT_TRUE(known);
}

// Spellings are kept a byte per class up to 256 classes and two bytes
// beyond: a network of 301 classes whose dictionary word uses classes past
// 255 reads the word as one of 4 classes does.
TEST(LmWideNetworkTest, WordsOfClassesBeyondAByteAreSpelledAndFound) {
  std::vector<std::u16string> labels = {u" "};
  for (char16_t k = 0; k < 299; ++k) labels.push_back(std::u16string(1, static_cast<char16_t>(0x100 + k)));
  labels.push_back(u"<blank>");
  const uint64_t blank = labels.size() - 1;
  std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(labels);
  ASSERT_NE(network, nullptr);
  // Classes 280, 281, 282 are the characters U+0217, U+0218, U+0219.
  const std::wstring known = {wchar_t{0x217}, wchar_t{0x219}};
  hwrlm::ModelSource source;
  source.unigrams = {{known, kLmAb, 0.0f}};
  source.unknown = kLmUnknown;
  std::string dictionary;
  std::string model;
  ASSERT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model));
  boost::shared_ptr<SearchLanguageModel> lm_model(new SearchLanguageModel());
  ASSERT_TRUE(lm_model->Open(testing::RecBlock(dictionary), testing::RecBlock(model)));

  // Acoustically 280 281 beats 280 282, as "ad" beats "ab" above.
  RecPosteriors post(4, labels.size(), 0.0f);
  post.Frame(0, {{280, 1.0f}});
  post.Frame(1, {{blank, 1.0f}});
  post.Frame(2, {{281, 0.6f}, {282, 0.4f}});
  post.Frame(3, {{blank, 1.0f}});
  TimeRange block{0, 4};
  LMNBestSearcher lm;
  lm.language_model = lm_model;
  PrepareLastBlock(&lm, network.get(), &post, blank, &block);
  lm.PrepareLexicon();
  lm_model->ReleaseBytes();
  ASSERT_TRUE(lm.Run());
  const CandidateList& cell = CellAt(lm.matrix, 0, 0).second;
  ASSERT_GE(cell.Size(), 2u);
  EXPECT_EQ(cell[0].classes, (std::vector<unsigned int>{280, 282}));
  EXPECT_FALSE(cell[0].lm_flag2);
  EXPECT_FLOAT_EQ(cell[0].lm_values[0], kLmAb);
  EXPECT_EQ(cell[1].classes, (std::vector<unsigned int>{280, 281}));
  EXPECT_TRUE(cell[1].lm_flag2);
  // The plain search found the word too: it is offered once.
  size_t copies = 0;
  for (const Candidate& c : cell) copies += c.classes == cell[0].classes;
  EXPECT_EQ(copies, 1u);
}

TEST_F(LmSearcherTest, NeedsTheNetworkAndTheModel) {
  LMNBestSearcher lm;
  lm.language_model = LmModel();
  Prepare(&lm, 30, 0);
  lm.SetNetwork(nullptr);
  EXPECT_FALSE(lm.IsReady());
  EXPECT_FALSE(lm.Run());
  NBestSearcher plain;
  Prepare(&plain, 30, 0);
  plain.SetNetwork(nullptr);
  EXPECT_TRUE(plain.IsReady());

  LMNBestSearcher without_model;
  Prepare(&without_model, 30, 0);
  dnn::testing::HwrLines log;
  EXPECT_FALSE(without_model.Run());
  EXPECT_TRUE(log.Contains("->SearchWordBlock: Error Code:0x00000001"));
}

TEST_F(LmSearcherTest, BesideThePlainSearcherTheModelsWordsAreMerged) {
  hwrlm::ModelSource source;
  source.unigrams = {{L"ab", kLmAb, 0.0f}};
  source.unknown = kLmUnknown;
  std::string dictionary;
  std::string model;
  ASSERT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model));
  RecPackage package;
  package.Put("Cur/w.dict", dictionary);
  package.Put("Cur/w.hlm", model);
  MultiSearcher multi;
  ASSERT_EQ(multi.Initialize(network_.get(), {{"searchers", "nbest,lm"}, {"language_model", "w"}},
                             "Cur", RecSetting(0), package.data()),
            0);
  CandidateMatrices matrices;
  MutableArray<TimeRange> ranges;
  ranges.PushBack(TimeRange{0, 4});
  ASSERT_EQ(multi.Run(ranges, post_->view, &matrices), 0);
  ASSERT_EQ(matrices.Size(), 1u);
  const CandidateList& cell = CellAt(matrices[0], 0, matrices[0].dims[0] - 1).second;
  ASSERT_GE(cell.Size(), 2u);
  // Ordered by the acoustic score; both words carry the model's fields,
  // taken from the language-model searcher's copy.
  EXPECT_EQ(cell[0].classes, testing::RecClasses("ad"));
  EXPECT_EQ(cell[1].classes, testing::RecClasses("ab"));
  EXPECT_TRUE(cell[0].lm_flag1);
  EXPECT_TRUE(cell[1].lm_flag1);
  EXPECT_FALSE(cell[1].lm_flag2);
  // The searcher reads its words from its own tree: the model's bytes went
  // when it was set up.
  const auto* lm = dynamic_cast<const LMNBestSearcher*>(multi.searchers[1]);
  ASSERT_NE(lm, nullptr);
  ASSERT_TRUE(lm->language_model);
  EXPECT_FALSE(lm->language_model->held());
}

// Korean: classes 0 " ", 1 "a", 2 .. 70 the jamo (offset 2), 71 the blank.
// The word "\uac00" is the jamo classes 2 (initial) and 21 (medial).
TEST(LmHangulTest, JamoAreComposedBeforeTheLookup) {
  std::vector<std::u16string> labels = {u" ", u"a"};
  for (int k = 0; k < 69; ++k) {
    labels.push_back(std::u16string(1, static_cast<char16_t>(kCodeLabelTable[k][1])));
  }
  labels.push_back(u"<blank>");
  const uint64_t blank = labels.size() - 1;
  std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(labels);
  ASSERT_NE(network, nullptr);
  // One state; a token starts at every initial jamo and every non-jamo class.
  const uint32_t classes = static_cast<uint32_t>(labels.size());
  std::vector<uint8_t> tokenize(classes, 0);
  for (uint32_t c = 0; c < classes; ++c) tokenize[c] = (c < 21 || c > 70) ? 1 : 0;
  boost::shared_ptr<SearchAcceptor> acceptor(new SearchAcceptor());
  ASSERT_TRUE(acceptor->Assign(1, classes, std::vector<int32_t>(classes, 0), tokenize, {1}));

  hwrlm::ModelSource source;
  source.unigrams = {{L"\uac00", -0.1f, 0.0f}};
  source.unknown = kLmUnknown;
  std::string dictionary;
  std::string model;
  ASSERT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model));
  boost::shared_ptr<SearchLanguageModel> lm(new SearchLanguageModel());
  ASSERT_TRUE(lm->Open(testing::RecBlock(dictionary), testing::RecBlock(model)));

  // Acoustically "\u3131a" (classes 2, 1) beats "\uac00" (2, 21).
  RecPosteriors post(4, labels.size(), 0.0f);
  post.Frame(0, {{2, 1.0f}});
  post.Frame(1, {{blank, 1.0f}});
  post.Frame(2, {{1, 0.6f}, {21, 0.4f}});
  post.Frame(3, {{blank, 1.0f}});
  TimeRange block{0, 4};
  auto best = [&](LMNBestSearcher* searcher) {
    searcher->language_model = lm;
    searcher->acceptor = acceptor;
    searcher->SetNetwork(network.get());
    searcher->posteriors = &post.view;
    searcher->blank_class = static_cast<uint32_t>(blank);
    searcher->block = &block;
    searcher->last_block = true;
    searcher->nbest = 30;
    EXPECT_TRUE(searcher->Run());
    const CandidateList& cell = CellAt(searcher->matrix, 0, 0).second;
    return cell.Empty() ? std::vector<unsigned int>() : cell[0].classes;
  };
  HangulLMNBestSearcher hangul;
  hangul.encoding = HangulEncoding{2, 0, 0};
  EXPECT_EQ(best(&hangul), (std::vector<unsigned int>{2, 21}));
  EXPECT_FALSE(CellAt(hangul.matrix, 0, 0).second[0].lm_flag2);
  // Spelled label by label the jamo are no dictionary word.
  LMNBestSearcher plain_text;
  EXPECT_EQ(best(&plain_text), (std::vector<unsigned int>{2, 1}));
}

// The Korean searcher spells a syllable as its jamo classes under its
// encoding, so the dictionary's words take part in the lexicon search.
TEST(LmHangulTest, SyllablesAreSpelledAsJamoClasses) {
  std::vector<std::u16string> labels = {u" ", u"a"};
  for (int k = 0; k < 69; ++k) {
    labels.push_back(std::u16string(1, static_cast<char16_t>(kCodeLabelTable[k][1])));
  }
  labels.push_back(u"<blank>");
  std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(labels);
  ASSERT_NE(network, nullptr);
  struct Spelling : HangulLMNBestSearcher {
    using HangulLMNBestSearcher::SpellWord;
  } hangul;
  hangul.SetNetwork(network.get());
  hangul.blank_class = static_cast<uint32_t>(labels.size() - 1);
  std::vector<unsigned int> classes;
  // Without an encoding a syllable has no spelling.
  EXPECT_FALSE(hangul.SpellWord(L"\uac00", &classes));
  hangul.encoding = HangulEncoding{2, 0, 0};
  ASSERT_TRUE(hangul.SpellWord(L"\uac00", &classes));
  EXPECT_EQ(classes, (std::vector<unsigned int>{2, 21}));
  // 각 a: initial, medial and final, then the label "a".
  ASSERT_TRUE(hangul.SpellWord(L"\uac01a", &classes));
  EXPECT_EQ(classes, (std::vector<unsigned int>{2, 21, 42, 1}));
  // Layout 2 puts its separator classes (67 and 68 whatever the offset)
  // between the jamo, as the encoding writes a syllable.
  hangul.encoding = HangulEncoding{2, 0, 2};
  ASSERT_TRUE(hangul.SpellWord(L"\uac01", &classes));
  EXPECT_EQ(classes, (std::vector<unsigned int>{2, 67, 21, 68, 42}));
  // A character without a label.
  EXPECT_FALSE(hangul.SpellWord(L"\uac00z", &classes));
  EXPECT_FALSE(hangul.SpellWord(L"", &classes));
}

TEST(LmModelTest, RefusesBadBlocks) {
  hwrlm::ModelSource source;
  source.unigrams = {{L"ab", -1.0f, 0.0f}};
  std::string dictionary;
  std::string model;
  ASSERT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model));
  hwrlm::ModelSource bigger;
  bigger.unigrams = {{L"ab", -1.0f, 0.0f}, {L"cd", -1.0f, 0.0f}};
  std::string dictionary2;
  std::string model2;
  ASSERT_TRUE(hwrlm::WriteModelFiles(bigger, &dictionary2, &model2));

  SearchLanguageModel lm;
  EXPECT_FALSE(lm.Open(nullptr, testing::RecBlock(model)));
  EXPECT_FALSE(lm.Open(testing::RecBlock(dictionary), testing::RecBlock("")));
  EXPECT_FALSE(lm.Open(testing::RecBlock(model), testing::RecBlock(dictionary)));
  // A model over another vocabulary.
  EXPECT_FALSE(lm.Open(testing::RecBlock(dictionary), testing::RecBlock(model2)));
  double log_prob = 0.0;
  EXPECT_FALSE(lm.WordLogProb(L"ab", &log_prob));
  ASSERT_TRUE(lm.Open(testing::RecBlock(dictionary), testing::RecBlock(model)));
  EXPECT_TRUE(lm.WordLogProb(L"ab", &log_prob));
  EXPECT_FLOAT_EQ(static_cast<float>(log_prob), -1.0f);
  EXPECT_FALSE(lm.WordLogProb(L"", &log_prob));
  EXPECT_FALSE(lm.WordLogProb(L"abc", &log_prob));
}

// Words written with capitals: the lexicon lists words in lower case,
// capitalised and (some) in capitals; a reading it does not list as written
// takes the value of its listed form in another case, and keeps its own case.
// Classes: 0 " ", 1 a, 2 d, 3 e, 4 i, 5 n, 6 r, 7 w, 8 A, 9 D, 10 E, 11 I,
// 12 N, 13 R, 14 W, 15 the blank.
const std::vector<std::u16string> kCaseLabels = {u" ", u"a", u"d", u"e", u"i", u"n",
                                                 u"r", u"w", u"A", u"D", u"E", u"I",
                                                 u"N", u"R", u"W", u"<blank>"};
constexpr uint64_t kCaseBlank = 15;

TEST(LmCaseTest, WordsWrittenWithCapitalsTakeTheValueOfTheirListedForm) {
  std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(kCaseLabels);
  ASSERT_NE(network, nullptr);
  hwrlm::ModelSource source;
  source.unigrams = {{L"AND", -1.25f, 0.0f}, {L"Andrew", -3.0f, 0.0f}, {L"Wed", -4.0f, 0.0f},
                     {L"and", -1.0f, 0.0f},  {L"did", -2.0f, 0.0f},    {L"wed", -5.0f, 0.0f}};
  source.unknown = kLmUnknown;
  std::string dictionary;
  std::string model_bytes;
  ASSERT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model_bytes));
  boost::shared_ptr<SearchLanguageModel> model(new SearchLanguageModel());
  ASSERT_TRUE(model->Open(testing::RecBlock(dictionary), testing::RecBlock(model_bytes)));

  // "Aid" or "Did": the network prefers "A" (0.55 against 0.45).
  RecPosteriors post(6, kCaseLabels.size(), 0.0f);
  post.Frame(0, {{8, 0.55f}, {9, 0.45f}});
  post.Frame(1, {{kCaseBlank, 1.0f}});
  post.Frame(2, {{4, 1.0f}});
  post.Frame(3, {{kCaseBlank, 1.0f}});
  post.Frame(4, {{2, 1.0f}});
  post.Frame(5, {{kCaseBlank, 1.0f}});
  TimeRange block{0, 6};
  LMNBestSearcher lm;
  lm.language_model = model;
  lm.oov_penalty = 0.5f;
  PrepareLastBlock(&lm, network.get(), &post, kCaseBlank, &block);

  const double unknown = kLmUnknown + std::log(0.5);
  struct Case {
    const wchar_t* word;
    bool known;
    double value;
  };
  const Case cases[] = {
      {L"did", true, -2.0},        // as listed
      {L"Did", true, -2.0},        // capitalised: its lower case
      {L"DID", true, -2.0},        // in capitals: its lower case
      {L"Andrew", true, -3.0},     // as listed
      {L"ANDREW", true, -3.0},     // in capitals: not in lower case, capitalised
      {L"AND", true, -1.25},       // a form listed as written keeps its own value
      {L"And", true, -1.0},        // capitalised: its lower case
      {L"Wed", true, -4.0},        // as listed, not its lower case's -5
      {L"WED", true, -5.0},        // in capitals: lower case first
      {L"andrew", false, unknown}, // lower case is not raised
      {L"dId", false, unknown},    // mixed case
      {L"AnDrew", false, unknown}, // mixed case
      {L"D", false, unknown},      // a single capital
      {L"DIDN", false, unknown},   // no form listed
  };
  auto check = [&](const char* where) {
    for (const Case& c : cases) {
      const std::string word(c.word, c.word + std::wcslen(c.word));
      SCOPED_TRACE(::testing::Message() << where << " " << word);
      bool known = !c.known;
      EXPECT_NEAR(lm.GetWordLogProb(c.word, &known), c.value, 1e-6);
      EXPECT_EQ(known, c.known);
    }
  };
  check("model bytes held");
  lm.PrepareLexicon();
  model->ReleaseBytes();
  check("read from the tree");

  // The reading keeps its case: "Did" with the value of "did" outranks the
  // unknown "Aid", which the network reads better.
  ASSERT_TRUE(lm.Run());
  const CandidateList& cell = CellAt(lm.matrix, 0, lm.matrix.dims[0] - 1).second;
  ASSERT_GE(cell.Size(), 2u);
  EXPECT_EQ(cell[0].classes, (std::vector<unsigned int>{9, 4, 2}));  // D i d
  EXPECT_FALSE(cell[0].lm_flag2);
  ASSERT_EQ(cell[0].lm_values.Size(), 1u);
  EXPECT_FLOAT_EQ(cell[0].lm_values[0], -2.0f);
  EXPECT_NEAR(cell[0].score.log_value, std::log(0.45) - 2.0, 1e-5);
  EXPECT_EQ(cell[1].classes, (std::vector<unsigned int>{8, 4, 2}));  // A i d
  EXPECT_TRUE(cell[1].lm_flag2);
}

}  // namespace
}  // namespace lm_searcher_test
}  // namespace varnel::hwr::cursive
