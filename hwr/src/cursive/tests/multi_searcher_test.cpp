// The multi-searcher: its configuration keys, the searchers it creates and
// their settings, the search blocks of a line and the run over them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "hwr/src/cursive/searcher/lm_nbest_searcher.h"
#include "hwr/src/cursive/searcher/multi_searcher.h"
#include "hwr/src/cursive/tests/recognizer_test_util.h"
#include "hwr/src/dnn/tests/dnn_log_capture.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel::hwr::cursive {
namespace multi_searcher_test {
namespace {

using Options = std::map<std::string, std::string>;
using testing::RecPackage;
using testing::RecPosteriors;
using testing::RecSetting;

// Classes: 0 " ", 1 a, 2 b, 3 c, 4 d, 5 the blank.
constexpr uint64_t kMultiSpace = 0;
// The blank is the last label here, and the helpers below rely on that: the reference sum takes
// class count minus one as the blank.
constexpr uint64_t kMultiBlank = 5;
const std::vector<std::u16string> kMultiLabels = {u" ", u"a", u"b", u"c", u"d", u"<blank>"};

// Builds an automaton with a single state that is also final and that every class leads back to,
// so it takes any class sequence. That leaves the class count as what matters to the tests: a
// mismatch with the network's count makes Initialize fail. The check is an EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::string MultiAcceptorBytes(uint32_t classes) {
  SearchAcceptor acceptor;
  EXPECT_TRUE(acceptor.Assign(1, classes, std::vector<int32_t>(classes, 0),
                              std::vector<uint8_t>(classes, 1), {1}));
  return acceptor.Save();
}

// Puts a language model that knows `words` under "Cur/words.*".
void PutMultiWords(const std::vector<std::wstring>& words, RecPackage* package) {
  hwrlm::ModelSource source;
  // Every word gets the same score, so between two known words the model has no preference and the
  // frames have to decide.
  for (const std::wstring& word : words) source.unigrams.push_back({word, -0.7f, 0.0f});
  std::string dictionary;
  std::string model;
  EXPECT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model));
  package->Put("Cur/words.dict", dictionary);
  package->Put("Cur/words.hlm", model);
}

// A package with an acceptor and a two-word language model under "Cur/".
RecPackage MultiPackage() {
  RecPackage package;
  package.Put("Cur/acceptor.bin", MultiAcceptorBytes(static_cast<uint32_t>(kMultiLabels.size())));
  // An automaton made for a network of one class more.
  package.Put("Cur/wide_acceptor.bin",
              MultiAcceptorBytes(static_cast<uint32_t>(kMultiLabels.size() + 1)));
  // The model's base name "words" is what the tests pass as the language_model option, and "Cur"
  // is the directory they hand to Initialize.
  PutMultiWords({L"ab", L"cd"}, &package);
  return package;
}

// One row of the Initialize table. On a failing row the test stops after checking the result, the
// empty searcher list and the log, so the searchers and separator given there are never compared.
struct MultiInitCase {
  const char* name;
  Options options;
  std::vector<std::u16string> labels;
  LocaleCode::IsoCode locale;
  // 0 for success, 1 for failure, as Initialize returns it.
  int result;
  // Expected searchers: (type, mode, nbest); checked on success.
  std::vector<std::array<int, 3>> searchers;
  // The class index of the space label, or -1 when the labels have no space or search blocks are
  // disabled.
  int32_t separator;
};

TEST(MultiSearcherTest, InitializeRules) {
  const std::vector<std::u16string> no_space = {u"a", u"b", u"c", u"<blank>"};
  // Naming a model does not by itself create a language-model searcher. The "length bonus 0" row
  // has this option without a searchers key and still expects one plain searcher.
  const Options lm = {{"language_model", "words"}};
  // The base map is taken by value, so each call returns a changed copy and `lm` stays as it is.
  // Nested calls set two keys.
  auto with = [](Options base, const std::string& key, const std::string& value) {
    base[key] = value;
    return base;
  };
  // The rows fix how many candidates each searcher keeps. A searcher that runs alone keeps 30 in
  // mode 0, whatever its type. With several, a plain one keeps 3, and the language-model one keeps
  // 15 and runs in mode 1, so "nbest,lm" gives {1, 0, 3} and {2, 1, 15}. The rows also show that
  // spaces around a searcher name are ignored, while "True" does not count as "true".
  const MultiInitCase cases[] = {
      {"default: one plain searcher alone", {}, kMultiLabels, LocaleCode::en_US, 0, {{1, 0, 30}}, 0},
      {"plain and language model", with(lm, "searchers", "nbest,lm"), kMultiLabels,
       LocaleCode::en_US, 0, {{1, 0, 3}, {2, 1, 15}}, 0},
      {"language model alone", with(lm, "searchers", " lm "), kMultiLabels, LocaleCode::en_US, 0,
       {{2, 0, 30}}, 0},
      {"two plain searchers", {{"searchers", "nbest,nbest"}}, kMultiLabels, LocaleCode::en_US, 0,
       {{1, 0, 3}, {1, 0, 3}}, 0},
      {"no space label, no separator", {}, no_space, LocaleCode::en_US, 0, {{1, 0, 30}}, -1},
      {"search blocks disabled, no separator", {{"disable_using_search_block", "true"}},
       kMultiLabels, LocaleCode::en_US, 0, {{1, 0, 30}}, -1},
      {"search blocks True (case differs)", {{"disable_using_search_block", "True"}},
       kMultiLabels, LocaleCode::en_US, 0, {{1, 0, 30}}, 0},
      {"acceptor", {{"search_acceptor", "acceptor.bin"}}, kMultiLabels, LocaleCode::en_US, 0,
       {{1, 0, 30}}, 0},
      {"ligatures", {{"ligature_class", "2_ligature"}}, kMultiLabels, LocaleCode::en_US, 0,
       {{1, 0, 30}}, 0},
      {"oov penalty", {{"oov_penalty", "0.25"}}, kMultiLabels, LocaleCode::en_US, 0, {{1, 0, 30}},
       0},
      {"language model with a length bonus",
       with(with(lm, "searchers", "nbest,lm"), "length_bonus", "0.5"), kMultiLabels,
       LocaleCode::en_US, 0, {{1, 0, 3}, {2, 1, 15}}, 0},
      {"length bonus 0", with(lm, "length_bonus", "0"), kMultiLabels, LocaleCode::en_US, 0,
       {{1, 0, 30}}, 0},
      {"missing acceptor entry", {{"search_acceptor", "none.bin"}}, kMultiLabels,
       LocaleCode::en_US, 1, {}, 0},
      {"acceptor entry that is not an acceptor", {{"search_acceptor", "words.dict"}},
       kMultiLabels, LocaleCode::en_US, 1, {}, 0},
      {"acceptor for more classes than the network", {{"search_acceptor", "wide_acceptor.bin"}},
       kMultiLabels, LocaleCode::en_US, 1, {}, 0},
      {"acceptor for fewer classes than the network", {{"search_acceptor", "acceptor.bin"}},
       no_space, LocaleCode::en_US, 1, {}, -1},
      {"unknown ligature value", {{"ligature_class", "3_ligature"}}, kMultiLabels,
       LocaleCode::en_US, 1, {}, 0},
      {"zero oov penalty", {{"oov_penalty", "0"}}, kMultiLabels, LocaleCode::en_US, 1, {}, 0},
      {"text oov penalty", {{"oov_penalty", "high"}}, kMultiLabels, LocaleCode::en_US, 1, {}, 0},
      {"negative length bonus", {{"length_bonus", "-0.5"}}, kMultiLabels, LocaleCode::en_US, 1, {},
       0},
      {"length bonus over 100", {{"length_bonus", "100.5"}}, kMultiLabels, LocaleCode::en_US, 1, {},
       0},
      {"text length bonus", {{"length_bonus", "0.5x"}}, kMultiLabels, LocaleCode::en_US, 1, {}, 0},
      {"length bonus not a number", {{"length_bonus", "nan"}}, kMultiLabels, LocaleCode::en_US, 1,
       {}, 0},
      {"empty length bonus", {{"length_bonus", ""}}, kMultiLabels, LocaleCode::en_US, 1, {}, 0},
      {"unknown searcher", {{"searchers", "nbest,beam"}}, kMultiLabels, LocaleCode::en_US, 1, {},
       0},
      {"empty searcher list", {{"searchers", ""}}, kMultiLabels, LocaleCode::en_US, 1, {}, 0},
      {"lm without a model", {{"searchers", "lm"}}, kMultiLabels, LocaleCode::en_US, 1, {}, 0},
      {"lm with a missing model", {{"searchers", "lm"}, {"language_model", "other"}},
       kMultiLabels, LocaleCode::en_US, 1, {}, 0},
  };
  const RecPackage package = MultiPackage();
  for (const MultiInitCase& c : cases) {
    // The searchers keep the bare pointer to this network, as checked below. It is therefore
    // declared before the multi-searcher, so that it is destroyed after it.
    std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(c.labels);
    ASSERT_NE(network, nullptr);
    MultiSearcher multi;
    // The capture has to exist before Initialize runs, since a failing row must have logged at
    // least one line.
    dnn::testing::HwrLines log;
    const int result =
        multi.Initialize(network.get(), c.options, "Cur", RecSetting(0, c.locale), package.data());
    ASSERT_EQ(result, c.result) << c.name;
    // A failed Initialize must leave no half-built list: even when the first name is valid, as in
    // "nbest,beam", the searchers end up empty.
    if (result != 0) {
      EXPECT_TRUE(multi.searchers.Empty()) << c.name;
      EXPECT_FALSE(log.lines().empty()) << c.name;
      continue;
    }
    EXPECT_EQ(multi.separator_class, c.separator) << c.name;
    ASSERT_EQ(multi.searchers.Size(), c.searchers.size()) << c.name;
    for (size_t k = 0; k < c.searchers.size(); ++k) {
      const NBestSearcher& s = *multi.searchers[k];
      EXPECT_EQ(s.GetType(), c.searchers[k][0]) << c.name << " " << k;
      EXPECT_EQ(static_cast<int>(s.mode), c.searchers[k][1]) << c.name << " " << k;
      EXPECT_EQ(s.nbest, c.searchers[k][2]) << c.name << " " << k;
      // Each searcher holds its own copy of the separator class, so it has to agree with the one
      // the multi-searcher cuts blocks by.
      EXPECT_EQ(s.separator_class, c.separator) << c.name;
      EXPECT_EQ(s.network, network.get()) << c.name;
      EXPECT_EQ(s.locale, static_cast<uint32_t>(c.locale)) << c.name;
      // Comparing the pointers, not the contents, shows that one loaded acceptor is shared by all
      // searchers. Without the option all of them are null, which the next check tells apart.
      EXPECT_EQ(s.acceptor.get(), multi.searchers[0]->acceptor.get()) << c.name;
      EXPECT_EQ(s.acceptor != nullptr, c.options.count("search_acceptor") == 1) << c.name;
      // The language-model searchers take the shared penalty and bonus.
      if (const auto* lm_searcher = dynamic_cast<const LMNBestSearcher*>(&s)) {
        // These two comparisons would also hold if both sides had the same wrong value, so the
        // bonus is checked against the option's text as well. The penalty's parsed value is
        // checked in KeyValuesAndDefaults.
        EXPECT_EQ(lm_searcher->oov_penalty, multi.oov_penalty) << c.name;
        EXPECT_EQ(lm_searcher->length_bonus, multi.length_bonus) << c.name;
        const auto bonus = c.options.find("length_bonus");
        const float expected = bonus == c.options.end() ? 0.0f : std::stof(bonus->second);
        EXPECT_EQ(lm_searcher->length_bonus, expected) << c.name;
      }
    }
  }
}

TEST(MultiSearcherTest, KeyValuesAndDefaults) {
  // These are the values before any Initialize: -1 stands for "no such class" in the separator and
  // the encoding offset, and search blocks are on unless switched off.
  MultiSearcher fresh;
  EXPECT_TRUE(fresh.searchers.Empty());
  EXPECT_EQ(fresh.separator_class, -1);
  EXPECT_EQ(fresh.search_block_mode, MultiSearcher::kUseSearchBlock);
  EXPECT_EQ(fresh.oov_penalty, 1.0f);
  EXPECT_EQ(fresh.length_bonus, 0.0f);
  EXPECT_EQ(fresh.encoding.offset, -1);
  EXPECT_EQ(fresh.encoding.mode, 0);
  EXPECT_EQ(fresh.ligature_class, 0);
  EXPECT_EQ(fresh.ligature_count, 2);

  const RecPackage package = MultiPackage();
  std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(kMultiLabels);
  MultiSearcher multi;
  ASSERT_EQ(multi.Initialize(network.get(),
                             {{"oov_penalty", "0.25"},
                              {"ligature_class", "2_ligature"},
                              {"disable_using_search_block", "true"}},
                             "Cur", RecSetting(0), package.data()),
            0);
  // 0.25 has an exact float form, so comparing for equality holds after parsing the text.
  EXPECT_EQ(multi.oov_penalty, 0.25f);
  EXPECT_EQ(multi.ligature_class, MultiSearcher::kTwoLigatures);
  EXPECT_EQ(multi.search_block_mode, MultiSearcher::kNoSearchBlock);
  // A second Initialize replaces the searchers.
  ASSERT_EQ(multi.Initialize(network.get(), {{"searchers", "nbest,nbest"}}, "Cur", RecSetting(0),
                             package.data()),
            0);
  EXPECT_EQ(multi.searchers.Size(), 2u);
  // A null network is refused, and the two searchers of the previous successful call are dropped
  // too. A failed Initialize does not fall back to the earlier configuration.
  EXPECT_EQ(multi.Initialize(nullptr, {}, "Cur", RecSetting(0), package.data()), 1);
  EXPECT_TRUE(multi.searchers.Empty());
}

// With the Korean locale the name "lm" creates the Hangul variant instead of the ordinary
// language-model searcher. The encoding offset is the class index where the table's characters
// start.
TEST(MultiSearcherTest, KoreanCreatesTheHangulSearcherAndFindsTheJamo) {
  std::vector<std::u16string> labels = {u" ", u"a"};
  // Two ordinary labels come first, so the 69 table characters take classes 2 to 70 and the blank
  // class 71. This is where the expected offset of 2 comes from.
  for (int k = 0; k < 69; ++k) labels.push_back(std::u16string(1, static_cast<char16_t>(
                                                                       kCodeLabelTable[k][1])));
  labels.push_back(u"<blank>");
  std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(labels);
  const RecPackage package = MultiPackage();
  MultiSearcher multi;
  ASSERT_EQ(multi.Initialize(network.get(), {{"searchers", "lm"}, {"language_model", "words"}},
                             "Cur", RecSetting(0, LocaleCode::ko_KR), package.data()),
            0);
  EXPECT_EQ(multi.encoding.offset, 2);
  ASSERT_EQ(multi.searchers.Size(), 1u);
  // The cast gives null for any other searcher type, so the ASSERT after it checks the type and
  // also guards the access to the encoding.
  const auto* hangul = dynamic_cast<const HangulLMNBestSearcher*>(multi.searchers[0]);
  ASSERT_NE(hangul, nullptr);
  EXPECT_EQ(hangul->encoding.offset, 2);
}

// --- Search blocks ------------------------------------------------------------

MutableArray<TimeRange> MultiRanges(const std::vector<TimeRange>& ranges) {
  MutableArray<TimeRange> out;
  for (const TimeRange& r : ranges) out.PushBack(r);
  return out;
}

// One row of the block table. The expected blocks are half-open frame ranges that tile the whole
// line without a gap: {0, 5} is followed by {5, 12}.
struct MultiBlockCase {
  const char* name;
  std::vector<uint64_t> certain;  // frames whose space probability is 1
  // The class whose certain frames cut the line. With -1, or an index past the view's 6 classes,
  // there is nothing to look up and the line stays whole.
  int32_t separator;
  // 1 allows cuts, 2 keeps the line in one block.
  int mode;
  std::vector<TimeRange> blocks;
};

// A cut falls after the space frame, so the space closes the block on its left: certain space on
// frame 4 gives {0, 5} and {5, 12}. A run of spaces on 4, 5 and 6 cuts once, after its last frame,
// at 7. Spaces outside the strokes separate nothing, so frames 0, 10 and 11 do not cut. The range
// without frames in the list must not disturb the span the strokes cover.
TEST(MultiSearcherTest, BlocksAreCutAfterCertainSpaces) {
  // 12 frames; the strokes cover frames 1 .. 10.
  const MutableArray<TimeRange> ranges =
      MultiRanges({{1, 4}, TimeRange::NoFrame(), {5, 8}, {8, 11}});
  const MultiBlockCase cases[] = {
      {"no certain space", {}, 0, 1, {{0, 12}}},
      {"one cut", {4}, 0, 1, {{0, 5}, {5, 12}}},
      {"two cuts", {4, 7}, 0, 1, {{0, 5}, {5, 8}, {8, 12}}},
      {"a stretch of spaces is one cut", {4, 5, 6}, 0, 1, {{0, 7}, {7, 12}}},
      {"no cut before the first stroke frame", {0}, 0, 1, {{0, 12}}},
      {"no cut at the last stroke frame or after", {10, 11}, 0, 1, {{0, 12}}},
      {"search blocks disabled", {4}, 0, 2, {{0, 12}}},
      {"no separator", {4}, -1, 1, {{0, 12}}},
      {"separator outside the view", {4}, 9, 1, {{0, 12}}},
  };
  for (const MultiBlockCase& c : cases) {
    // Every class starts at 0.1, so a frame that is not listed as certain still has some space
    // probability and must not cut.
    RecPosteriors post(12, 6, 0.1f);
    for (uint64_t t : c.certain) post.Frame(t, {{kMultiSpace, 1.0f}});
    MultiSearcher multi;
    // FindBlocks is called without Initialize, so the two fields that steer it are set by hand.
    multi.separator_class = c.separator;
    multi.search_block_mode = c.mode;
    std::vector<TimeRange> blocks;
    multi.FindBlocks(ranges, post.view, &blocks);
    EXPECT_EQ(blocks, c.blocks) << c.name;
  }
}

// --- Run ------------------------------------------------------------------------

// Frames spelling `word` (letters a..d) as letter, blank pairs.
void MultiSpell(RecPosteriors* post, uint64_t* t, const std::string& word) {
  // Each letter takes two frames, so a word of n letters moves `t` on by 2n. The certain blank
  // after each letter keeps a doubled letter from merging into one. Letters map to classes by 'a'
  // giving 1 up to 'd' giving 4; 'e' would already be the blank, so words must stay within a to d.
  for (char ch : word) {
    post->Frame((*t)++, {{static_cast<uint64_t>(ch - 'a' + 1), 0.9f}, {kMultiBlank, 0.1f}});
    post->Frame((*t)++, {{kMultiBlank, 1.0f}});
  }
}

// Holds a network over the six labels and a line of three words. The network belongs to the
// fixture, so it outlives the searchers that a test body creates and that point to it.
class MultiRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    network_ = testing::RecNetwork(kMultiLabels);
    ASSERT_NE(network_, nullptr);
  }
  // "ab", certain space, "cd", certain space, "a".
  RecPosteriors ThreeWords() {
    // The layout is "ab" on frames 0 to 3, a space on 4, "cd" on 5 to 8, a space on 9, "a" on 10
    // and 11, and a blank on 12. The stroke ranges below leave out frames 4, 9 and 12, so both
    // spaces lie between strokes, where they can cut.
    RecPosteriors post(13, 6, 0.0f);
    uint64_t t = 0;
    MultiSpell(&post, &t, "ab");
    post.Frame(t++, {{kMultiSpace, 1.0f}});
    MultiSpell(&post, &t, "cd");
    post.Frame(t++, {{kMultiSpace, 1.0f}});
    MultiSpell(&post, &t, "a");
    EXPECT_EQ(t, 12u);
    post.Frame(12, {{kMultiBlank, 1.0f}});
    return post;
  }
  std::unique_ptr<dnn::Dnn> network_;
  const MutableArray<TimeRange> ranges_ = MultiRanges({{0, 4}, {5, 9}, {10, 12}});
};

TEST_F(MultiRunTest, OneMatrixPerBlock) {
  MultiSearcher multi;
  // With no options set nothing is read from the package, so empty resource data is enough.
  ASSERT_EQ(multi.Initialize(network_.get(), {}, "Cur", RecSetting(0), ResourceData()), 0);
  RecPosteriors post = ThreeWords();
  CandidateMatrices matrices;
  ASSERT_EQ(multi.Run(ranges_, post.view, &matrices), 0);
  // The cuts after frames 4 and 9 give the blocks 0 to 5, 5 to 10 and 10 to 13, each with a matrix
  // of its own.
  ASSERT_EQ(matrices.Size(), 3u);
  const char* words[] = {"ab", "cd", "a"};
  for (size_t b = 0; b < 3; ++b) {
    const CandidateMatrix& m = matrices[b];
    ASSERT_GE(m.dims[0], 1u) << b;
    // Cell (i, j) covers segments i to j, so row 0 with the last column is the reading of the
    // whole block.
    const CandidateList& whole = CellAt(m, 0, m.dims[0] - 1).second;
    ASSERT_FALSE(whole.Empty()) << b;
    // The block's trailing space is required and removed.
    EXPECT_EQ(whole[0].classes, testing::RecClasses(words[b])) << b;
  }
  EXPECT_EQ(CellAt(matrices[0], 0, matrices[0].dims[0] - 1).first.begin, 0u);
  // The last block runs to the end of the posteriors, including frame 12, which no stroke covers.
  EXPECT_EQ(CellAt(matrices[2], 0, matrices[2].dims[0] - 1).first.end, 13u);
  // Every searcher was told the blank and the last block.
  EXPECT_EQ(multi.searchers[0]->blank_class, 5u);
  // The flag changes from block to block. The blocks are searched in order, so what is left after
  // the run is the value set for the third one.
  EXPECT_TRUE(multi.searchers[0]->last_block);
}

// Fails from its `fail_at`-th block search on.
class MultiFailingSearcher : public NBestSearcher {
 public:
  explicit MultiFailingSearcher(int fail_at) : fail_at_(fail_at) {}
  // The call is counted before the comparison, so the limit is 1-based: with 3, calls 1 and 2 go
  // on to the real search and call 3 returns false without starting it.
  bool SearchWordBlock() override { return ++calls_ < fail_at_ && NBestSearcher::SearchWordBlock(); }

 private:
  int fail_at_;
  int calls_ = 0;
};

// A block between two certain spaces whose frames read as nothing but
// blanks (a stroke the network takes for none) has no candidate, and the
// line no reading across it: its frames go to the next block, or at the
// line's end to the block before, which is searched again as the last one.
TEST_F(MultiRunTest, BlockThatReadsAsNothingJoinsItsNeighbour) {
  // Frames of blanks, the space not quite excluded (so they are content).
  const auto nothing = [](RecPosteriors* post, uint64_t* t, int frames) {
    // The trace of space keeps these frames from being certain blanks, yet 0.1 is far too little
    // to cut a block.
    for (int k = 0; k < frames; ++k) post->Frame((*t)++, {{kMultiBlank, 0.9f}, {kMultiSpace, 0.1f}});
  };
  const struct {
    const char* name;
    std::vector<std::string> parts;  // words, "-" for a block of nothing
    std::vector<std::string> words;  // the blocks' best candidates
    // The first frames show which way the empty block went. In the middle case "ab" and its space
    // take frames 0 to 4, the empty part 5 and 6, and its space 7. "cd" is written from frame 8,
    // but its block begins at 5 because it took over the empty one. In the last case the begins
    // stay 0 and 5, as the block before grows at its end.
    std::vector<uint64_t> begins;    // the blocks' first frames
  } cases[] = {
      {"in the middle", {"ab", "-", "cd"}, {"ab", "cd"}, {0, 5}},
      {"first", {"-", "ab", "cd"}, {"ab", "cd"}, {0, 8}},
      {"last", {"ab", "cd", "-"}, {"ab", "cd"}, {0, 5}},
      {"two in a row", {"ab", "-", "-", "cd"}, {"ab", "cd"}, {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 40 frames are more than any row needs; the longest takes 16. The true length is known once
    // the parts are laid out, and the used frames are then copied into posteriors of exactly that
    // size. Otherwise the unused frames would belong to the line as well.
    RecPosteriors post(40, 6, 0.0f);
    uint64_t t = 0;
    std::vector<TimeRange> strokes;
    for (size_t k = 0; k < c.parts.size(); ++k) {
      const uint64_t begin = t;
      if (c.parts[k] == "-") {
        nothing(&post, &t, 2);
      } else {
        MultiSpell(&post, &t, c.parts[k]);
      }
      strokes.push_back({begin, t});
      // Certain spaces stand between parts, not after the last one, so the final block has no
      // closing space.
      if (k + 1 < c.parts.size()) post.Frame(t++, {{kMultiSpace, 1.0f}});
    }
    // One blank frame follows the last stroke, which lets the end check below tell the line's end
    // from the strokes' end.
    const uint64_t frames = t + 1;
    post.Frame(t, {{kMultiBlank, 1.0f}});
    RecPosteriors line(frames, 6, 0.0f);
    for (uint64_t f = 0; f < frames; ++f) {
      for (uint64_t k = 0; k < 6; ++k) line.Set(f, k, post.Get(f, k));
    }
    MultiSearcher multi;
    ASSERT_EQ(multi.Initialize(network_.get(), {}, "Cur", RecSetting(0), ResourceData()), 0);
    CandidateMatrices matrices;
    ASSERT_EQ(multi.Run(MultiRanges(strokes), line.view, &matrices), 0);
    ASSERT_EQ(matrices.Size(), c.words.size());
    for (size_t b = 0; b < matrices.Size(); ++b) {
      const CandidateMatrix& m = matrices[b];
      ASSERT_GE(m.dims[0], 1u) << b;
      bool any = false;
      // Cells are filled for i up to j, so the scan stays in the upper triangle.
      for (uint64_t i = 0; i < m.dims[0]; ++i) {
        for (uint64_t j = i; j < m.dims[0]; ++j) any = any || !CellAt(m, i, j).second.Empty();
      }
      EXPECT_TRUE(any) << b;
      const CandidateList& whole = CellAt(m, 0, m.dims[0] - 1).second;
      ASSERT_FALSE(whole.Empty()) << b;
      EXPECT_EQ(whole[0].classes, testing::RecClasses(c.words[b])) << b;
      // The first cell starts where its block starts, so this shows which frames the block took
      // over.
      EXPECT_EQ(CellAt(m, 0, 0).first.begin, c.begins[b]) << b;
    }
    // The blocks still cover the line, to its last frame.
    const CandidateMatrix& last = matrices[matrices.Size() - 1];
    // Frames of an empty block at the end must not be lost when it joins the one before: the last
    // block has to reach the final frame.
    EXPECT_EQ(CellAt(last, 0, last.dims[0] - 1).first.end, frames);
  }
}

TEST_F(MultiRunTest, SearcherFailureEndsTheSearch) {
  // The line has three blocks, so the limits 1, 2 and 3 let the first, the second and the last
  // search fail, leaving 0, 1 and 2 matrices.
  for (int fail_at : {1, 2, 3}) {
    MultiSearcher multi;
    ASSERT_EQ(multi.Initialize(network_.get(), {}, "Cur", RecSetting(0), ResourceData()), 0);
    // Initialize has already set the separator and the block mode. Clearing the searchers
    // afterwards keeps those settings and swaps out the search itself.
    multi.ClearSearchers();
    MultiFailingSearcher* failing = new MultiFailingSearcher(fail_at);
    // The replacement did not go through Initialize, so it has to be given the separator class by
    // hand to match the cuts.
    failing->SetSeparatorClass(multi.separator_class);
    multi.searchers.PushBack(failing);
    RecPosteriors post = ThreeWords();
    CandidateMatrices matrices;
    EXPECT_EQ(multi.Run(ranges_, post.view, &matrices), 1) << fail_at;
    // The blocks searched before the failure stay.
    EXPECT_EQ(matrices.Size(), static_cast<size_t>(fail_at - 1)) << fail_at;
  }
}

TEST_F(MultiRunTest, NothingToSearchFails) {
  MultiSearcher none;
  RecPosteriors post = ThreeWords();
  CandidateMatrices matrices;
  EXPECT_EQ(none.Run(ranges_, post.view, &matrices), 1);  // no searcher
  MultiSearcher multi;
  ASSERT_EQ(multi.Initialize(network_.get(), {}, "Cur", RecSetting(0), ResourceData()), 0);
  EXPECT_EQ(multi.Run(ranges_, PosteriorView(), &matrices), 1);
  RecPosteriors empty(0, 6, 0.0f);
  EXPECT_EQ(multi.Run(ranges_, empty.view, &matrices), 1);
  // The same output is passed to all three failing runs, so this also shows that none of them left
  // a partial result behind.
  EXPECT_TRUE(matrices.Empty());
}

// A package whose language model knows `words`.
RecPackage MultiWordsPackage(const std::vector<std::wstring>& words) {
  RecPackage package;
  PutMultiWords(words, &package);
  return package;
}

// "ab", a gap left to the reading at frame 4, "cd" (or other sides): the
// dictionary decides where it knows one reading's words and not the
// other's, the network where it knows both (a single character beside a
// dictionary word counted as one), and otherwise the gap is what the word
// extractor made of it (a certain space when `forced`, else the frame as
// the network gave it).
TEST_F(MultiRunTest, UncertainGapsAreDecidedByTheReading) {
  struct Case {
    const char* name;
    std::vector<std::wstring> words;  // empty: no language model
    // What the search sees on the gap frame while the question is open. At 0.5 the network favours
    // neither reading and the dictionary or the fallback has to settle it; at 0.7 or 0.3 it leans
    // one way. At 1.0 the frame is already a certain space and stays cut, even where the
    // dictionary would join the sides.
    float open_space;                 // the gap frame's space while open
    // The fallback when neither dictionary nor network decides: true keeps the cut, false leaves
    // the gap open.
    bool forced;
    std::vector<std::vector<unsigned int>> blocks;  // first candidate of each block
    // Rows that end before these two members take the defaults "ab" and "cd"; the single-character
    // rows give their own sides.
    std::string left = "ab";
    std::string right = "cd";
  };
  const auto spelled = [](std::initializer_list<const char*> words) {
    std::vector<std::vector<unsigned int>> blocks;
    for (const char* word : words) blocks.push_back(testing::RecClasses(word));
    return blocks;
  };
  const std::vector<std::vector<unsigned int>> split = {testing::RecClasses("ab"),
                                                        testing::RecClasses("cd")};
  const std::vector<std::vector<unsigned int>> joined = {testing::RecClasses("abcd")};
  // Where the reading decides, `forced` is set against the expected result, so the fallback cannot
  // pass such a row by chance: "ab" and "cd" both known must split although the gap is unforced,
  // and "abcd" known with "cd" unknown must join although it is forced. The two rows with "a" and
  // "b" turn this round: their space of 0.3 or 0.7 points away from the expected result, which
  // shows that the network is not asked there.
  const std::vector<Case> cases = {
      {"two known words, one unknown across: split", {L"ab", L"cd"}, 0.5f, false, split},
      {"known across, an unknown side: joined", {L"ab", L"abcd"}, 0.5f, true, joined},
      {"all known, the network reads a space better", {L"ab", L"cd", L"abcd"}, 0.7f, false, split},
      {"all known, the network reads no space better", {L"ab", L"cd", L"abcd"}, 0.3f, true,
       joined},
      {"nothing known: a forced gap stays cut", {L"dd"}, 0.5f, true, split},
      {"nothing known: an unforced gap stays open", {L"dd"}, 0.5f, false, joined},
      {"no language model: the word extractor's verdict", {}, 0.5f, true, split},
      {"a frame that another gap's certain break cut stays cut", {L"ab", L"abcd"}, 1.0f, false,
       split},
      {"one character beside a known word, the network reads a space better", {L"bcd", L"abcd"},
       0.7f, false, spelled({"a", "bcd"}), "a", "bcd"},
      {"one character beside a known word, the network reads no space better",
       {L"bcd", L"abcd"}, 0.3f, true, spelled({"abcd"}), "a", "bcd"},
      {"a known word, then one character", {L"abc", L"abcd"}, 0.3f, true, spelled({"abcd"}),
       "abc", "d"},
      {"one character beside an unknown word, known across: joined", {L"abcd"}, 0.7f, true,
       spelled({"abcd"}), "a", "bcd"},
      {"two single characters decide nothing: a forced gap stays cut", {L"ab"}, 0.3f, true,
       spelled({"a", "b"}), "a", "b"},
      {"two single characters decide nothing: an unforced gap stays open", {L"ab"}, 0.7f, false,
       spelled({"ab"}), "a", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The gap frame comes right after the left side. For "ab" and "cd" it is frame 4 of 9; for "a"
    // and "bcd" it is frame 2 of 9.
    const uint64_t at = 2 * c.left.size();
    const uint64_t frames = at + 1 + 2 * c.right.size();
    RecPosteriors post(frames, 6, 0.0f);
    uint64_t t = 0;
    MultiSpell(&post, &t, c.left);
    // The frame is written twice and the order matters. First come the values the network gave,
    // which are saved as the gap's original; then the open values replace them for the search.
    // Saving after the second write would lose what an open gap has to be put back to.
    post.Frame(t++, {{kMultiBlank, 0.9995f}, {kMultiSpace, 0.0005f}});
    MultiSpell(&post, &t, c.right);
    ASSERT_EQ(t, frames);
    UncertainGapFrame gap;
    gap.frame = at;
    gap.split = c.forced;
    gap.forced = c.forced;
    // Copies the frame's six class values, one for each label, which lie next to each other in the
    // view.
    gap.original.assign(&post.view.At(at, 0), &post.view.At(at, 0) + 6);
    post.Frame(at, {{kMultiSpace, c.open_space}, {kMultiBlank, 1.0f - c.open_space}});

    const RecPackage package = MultiWordsPackage(c.words);
    Options options;
    // The package contains model files even for an empty word list. What makes a row run without a
    // language model is that the options do not name one.
    if (!c.words.empty()) options = {{"searchers", "lm"}, {"language_model", "words"}};
    MultiSearcher multi;
    ASSERT_EQ(multi.Initialize(network_.get(), options, "Cur", RecSetting(0), package.data()), 0);
    multi.uncertain_gaps.push_back(gap);
    CandidateMatrices matrices;
    // The strokes leave the gap frame out on both sides, so a certain space there lies between
    // strokes and can cut.
    ASSERT_EQ(multi.Run(MultiRanges({{0, at}, {at + 1, frames}}), post.view, &matrices), 0);
    // The gaps describe one line. Run empties the list, so a later line does not take over frame
    // numbers that mean nothing to it.
    EXPECT_TRUE(multi.uncertain_gaps.empty());
    ASSERT_EQ(matrices.Size(), c.blocks.size());
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      const CandidateMatrix& m = matrices[b];
      // Each block, joined or not, has to be a single segment: no separator may remain inside a
      // joined word.
      ASSERT_EQ(m.dims[0], 1u) << b;
      const CandidateList& whole = CellAt(m, 0, 0).second;
      ASSERT_FALSE(whole.Empty()) << b;
      EXPECT_EQ(whole[0].classes, c.blocks[b]) << b;
    }
    // The frame is left as the kept reading read it.
    const float space = ProbabilityOf(&post.view.At(at, kMultiSpace));
    // A split leaves a certain space on the frame; a join puts back the network's own 0.0005
    // instead of the open value. Both values are stored and copied without arithmetic, so
    // comparing for equality is sound.
    EXPECT_EQ(space, c.blocks.size() == 2 ? 1.0f : 0.0005f);
  }
}

// "a", "bc" and "d" with a gap left to the reading before and after "bc":
// a character written apart from a word that is itself cut is joined to it
// when the three make a dictionary word and one of them is an unknown word;
// the gaps are forced, so a gap that nothing decides stays cut.
TEST_F(MultiRunTest, ACharacterWrittenApartJoinsTheCutWordItBegins) {
  // Neither gap can be settled alone here, since no row knows "abc" or "bcd"; the join has to look
  // across both gaps at once. In the second row every part is either a single character or a known
  // word, so there is no unknown word to justify joining.
  const struct {
    const char* name;
    std::vector<std::wstring> words;
    std::vector<std::vector<unsigned int>> blocks;  // first candidate of each block
  } cases[] = {
      {"\"abcd\" known, \"bc\" not: joined", {L"abcd"}, {testing::RecClasses("abcd")}},
      {"\"bc\" known as well: the gaps stay cut",
       {L"abcd", L"bc"},
       {testing::RecClasses("a"), testing::RecClasses("bc"), testing::RecClasses("d")}},
      {"\"abcd\" unknown: the gaps stay cut",
       {L"dd"},
       {testing::RecClasses("a"), testing::RecClasses("bc"), testing::RecClasses("d")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecPosteriors post(10, 6, 0.0f);
    uint64_t t = 0;
    std::vector<UncertainGapFrame> gaps;
    for (const char* part : {"a", "bc", "d"}) {
      // A gap goes before every part but the first, which gives "a" on frames 0 and 1, a gap on 2,
      // "bc" on 3 to 6, a gap on 7 and "d" on 8 and 9.
      if (t > 0) {
        post.Frame(t, {{kMultiBlank, 0.9995f}, {kMultiSpace, 0.0005f}});
        UncertainGapFrame gap;
        gap.frame = t;
        gap.split = true;
        gap.forced = true;
        // Saved between the two writes of the frame, so that it holds the network's values and not
        // the open ones.
        gap.original.assign(&post.view.At(t, 0), &post.view.At(t, 0) + 6);
        post.Frame(t, {{kMultiSpace, 0.5f}, {kMultiBlank, 0.5f}});
        gaps.push_back(gap);
        ++t;
      }
      MultiSpell(&post, &t, part);
    }
    ASSERT_EQ(t, 10u);
    const RecPackage package = MultiWordsPackage(c.words);
    MultiSearcher multi;
    ASSERT_EQ(multi.Initialize(network_.get(), {{"searchers", "lm"}, {"language_model", "words"}},
                               "Cur", RecSetting(0), package.data()),
              0);
    multi.uncertain_gaps = gaps;
    CandidateMatrices matrices;
    ASSERT_EQ(multi.Run(MultiRanges({{0, 2}, {3, 7}, {8, 10}}), post.view, &matrices), 0);
    // The two gaps are kept or dropped together in these rows: one block when joined, three when
    // not, never two.
    ASSERT_EQ(matrices.Size(), c.blocks.size());
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      const CandidateMatrix& m = matrices[b];
      const CandidateList& whole = CellAt(m, 0, m.dims[0] - 1).second;
      ASSERT_FALSE(whole.Empty()) << b;
      EXPECT_EQ(whole[0].classes, c.blocks[b]) << b;
    }
  }
}

// Letters written apart ("M a y"): parts read as one letter each, parted by
// gaps left to the reading (forced, so a gap that nothing decides stays
// cut). A lower-case letter other than "a" is no word alone: the gaps
// inside the longest run of three or more such parts around it (the first
// of either case, the others lower case) that spells a dictionary word are
// joined. Two letters, capitals after the first, digits, a lone "a" and
// runs that spell no word stay apart.
TEST(MultiSearcherLettersTest, LettersWrittenApartJoinWhereTheySpellAWord) {
  // Classes: " ", a, b, c, d, B, 1, the blank.
  const std::vector<std::u16string> labels = {u" ", u"a", u"b", u"c", u"d", u"B", u"1",
                                              u"<blank>"};
  // The position of a character in this string is its class: "b" is 2, "B" is 5 and "1" is 6. The
  // order must match the labels above, and the rows may use no other characters, since a failed
  // find would not give a valid class.
  const std::string letters = " abcdB1";
  const uint64_t blank = labels.size() - 1;
  const auto classes_of = [&](const std::string& text) {
    std::vector<unsigned int> out;
    for (char ch : text) out.push_back(static_cast<unsigned int>(letters.find(ch)));
    return out;
  };
  const std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(labels);
  ASSERT_NE(network, nullptr);
  // The two rows with "b", "c", "d", "b" differ in the dictionary alone. With "bcdb" known all
  // four letters join; without it the run shrinks to "bcd" and the last "b" stays a block of its
  // own. In the rows that stay apart, except the last, the dictionary does know the joined text,
  // so it is the rule on letters that keeps them from joining.
  const struct {
    const char* name;
    std::vector<std::string> parts;
    std::vector<std::wstring> words;
    std::vector<std::string> blocks;  // first candidate of each block
  } cases[] = {
      {"three lower-case letters spelling a word: joined", {"b", "c", "d"}, {L"bcd"}, {"bcd"}},
      {"a capital first: joined", {"B", "c", "d"}, {L"Bcd"}, {"Bcd"}},
      {"the longest run that spells a word", {"b", "c", "d", "b"}, {L"bcd", L"bcdb"}, {"bcdb"}},
      {"a run of three inside four", {"b", "c", "d", "b"}, {L"bcd"}, {"bcd", "b"}},
      {"two letters stay apart", {"b", "c"}, {L"bc"}, {"b", "c"}},
      {"a capital after the first stays apart", {"B", "B", "b"}, {L"BBb"}, {"B", "B", "b"}},
      {"a digit stays apart", {"b", "1", "d"}, {L"b1d"}, {"b", "1", "d"}},
      {"a lone \"a\" is a word", {"a", "a", "a"}, {L"aaa"}, {"a", "a", "a"}},
      {"no word: apart", {"b", "c", "d"}, {L"dd"}, {"b", "c", "d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One frame for each gap between parts and two for each letter: three single letters need 2 +
    // 6 = 8 frames. The ASSERT after the layout confirms that the posteriors were filled to their
    // exact end.
    uint64_t frames = c.parts.size() - 1;
    for (const std::string& part : c.parts) frames += 2 * part.size();
    RecPosteriors post(frames, labels.size(), 0.0f);
    uint64_t t = 0;
    std::vector<UncertainGapFrame> gaps;
    std::vector<TimeRange> strokes;
    for (const std::string& part : c.parts) {
      if (t > 0) {
        post.Frame(t, {{blank, 0.9995f}, {kMultiSpace, 0.0005f}});
        UncertainGapFrame gap;
        gap.frame = t;
        gap.split = true;
        gap.forced = true;
        // The saved frame must have one value per class of this network, which is 8 here and not
        // the 6 of the other tests.
        gap.original.assign(&post.view.At(t, 0), &post.view.At(t, 0) + labels.size());
        post.Frame(t, {{kMultiSpace, 0.5f}, {blank, 0.5f}});
        gaps.push_back(gap);
        ++t;
      }
      const uint64_t begin = t;
      for (unsigned int cls : classes_of(part)) {
        // Certain letters: no reading drops one.
        post.Frame(t++, {{cls, 1.0f}});
        post.Frame(t++, {{blank, 1.0f}});
      }
      strokes.push_back({begin, t});
    }
    ASSERT_EQ(t, frames);
    RecPackage package;
    PutMultiWords(c.words, &package);
    MultiSearcher multi;
    ASSERT_EQ(multi.Initialize(network.get(), {{"searchers", "lm"}, {"language_model", "words"}},
                               "Cur", RecSetting(0), package.data()),
              0);
    multi.uncertain_gaps = gaps;
    CandidateMatrices matrices;
    ASSERT_EQ(multi.Run(MultiRanges(strokes), post.view, &matrices), 0);
    // Joining turns the gaps inside a run into no cut at all, so the number of blocks tells how
    // many gaps were kept: four parts with "bcd" joined give two blocks.
    ASSERT_EQ(matrices.Size(), c.blocks.size());
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      const CandidateMatrix& m = matrices[b];
      const CandidateList& whole = CellAt(m, 0, m.dims[0] - 1).second;
      ASSERT_FALSE(whole.Empty()) << b;
      EXPECT_EQ(whole[0].classes, classes_of(c.blocks[b])) << b;
    }
  }
}

TEST_F(MultiRunTest, SearchBlocksDisabledSearchesTheLineAsOneBlock) {
  MultiSearcher multi;
  ASSERT_EQ(multi.Initialize(network_.get(), {{"disable_using_search_block", "true"}}, "Cur",
                             RecSetting(0), ResourceData()),
            0);
  RecPosteriors post = ThreeWords();
  CandidateMatrices matrices;
  ASSERT_EQ(multi.Run(ranges_, post.view, &matrices), 0);
  // The certain spaces on frames 4 and 9 no longer cut, and with the separator at -1 they do not
  // divide the block into segments either. The whole line is one word of seven classes, with the
  // spaces as class 0.
  ASSERT_EQ(matrices.Size(), 1u);
  EXPECT_EQ(matrices[0].dims[0], 1u);
  // Without a separator class the spaces are plain classes of the word.
  const CandidateList& cell = CellAt(matrices[0], 0, 0).second;
  ASSERT_FALSE(cell.Empty());
  EXPECT_EQ(cell[0].classes, (std::vector<unsigned int>{1, 2, 0, 3, 4, 0, 1}));
}

// --- Single-character ink ------------------------------------------------------

// The probability that the frames spell exactly class `c`: the sum over every
// frame path whose collapse (repeats merged, blanks dropped) is c alone.
double MultiOneClassReference(const RecPosteriors& post, unsigned int c) {
  // Brute force, independent of the code under test: it walks through every assignment of a class
  // to each frame. Four frames and six classes make 6 to the power 4 = 1296 paths; the count grows
  // exponentially with the frames, so this suits very short input.
  const uint64_t frames = post.view.frames;
  const uint64_t classes = post.view.classes;
  const uint64_t blank = classes - 1;
  double total = 0.0;
  std::vector<uint64_t> path(frames, 0);
  while (true) {
    std::vector<uint64_t> spelled;
    // Starting from the blank lets a class on the first frame count as new.
    uint64_t previous = blank;
    double p = 1.0;
    for (uint64_t t = 0; t < frames; ++t) {
      p *= post.Get(t, path[t]);
      // A class counts when it differs from the frame before, so "c c" spells c once, while "c
      // blank c" spells it twice and is left out of the sum.
      if (path[t] != blank && path[t] != previous) spelled.push_back(path[t]);
      previous = path[t];
    }
    if (spelled == std::vector<uint64_t>{c}) total += p;
    // Advances the path like a counter with one digit per frame: a digit that reaches the class
    // count goes back to 0 and carries into the next. When the carry runs past the last frame,
    // every path has been seen.
    uint64_t t = 0;
    while (t < frames && ++path[t] == classes) path[t++] = 0;
    if (t == frames) break;
  }
  return total;
}

struct MultiOneCharacterCase {
  const char* name;
  std::vector<unsigned int> classes;        // asked for
  std::vector<unsigned int> accepted;       // taken by the acceptor (empty: no acceptor)
  // The order matters as well as the set, since candidates are compared by position.
  std::vector<unsigned int> expected;       // the candidates' classes, best first
};

TEST_F(MultiRunTest, OneCharacterInkGivesEveryAllowedClassAlone) {
  // Four frames that read best as "ab"; "d" never occurs.
  RecPosteriors post(4, 6, 0.0f);
  // Summing the paths by hand gives about 0.076 for b, 0.054 for a, 0.013 for c and 0.005 for the
  // space, while d has none. This is the order the rows expect, although the best reading of the
  // frames is the two letters "ab".
  post.Frame(0, {{1, 0.6f}, {2, 0.1f}, {3, 0.1f}, {kMultiBlank, 0.2f}});
  post.Frame(1, {{1, 0.3f}, {3, 0.2f}, {kMultiBlank, 0.5f}});
  post.Frame(2, {{2, 0.7f}, {kMultiSpace, 0.1f}, {kMultiBlank, 0.2f}});
  post.Frame(3, {{2, 0.4f}, {3, 0.1f}, {kMultiBlank, 0.5f}});
  const MultiOneCharacterCase cases[] = {
      {"every letter, best first; d of probability zero left out", {1, 2, 3, 4}, {}, {2, 1, 3}},
      {"only the asked classes; the blank and classes past it never", {3, 1, 5, 9}, {}, {1, 3}},
      {"the space is a class like any other when asked", {0, 2}, {}, {2, 0}},
      {"an acceptor keeps the classes it takes as a whole", {1, 2, 3}, {1, 3}, {1, 3}},
  };
  for (const MultiOneCharacterCase& c : cases) {
    SCOPED_TRACE(c.name);
    MultiSearcher multi;
    ASSERT_EQ(multi.Initialize(network_.get(), {}, "Cur", RecSetting(0), ResourceData()), 0);
    if (!c.accepted.empty()) {
      // State 0 goes to the final state 1 on the accepted classes only.
      std::vector<int32_t> next(2 * kMultiLabels.size(), -1);
      // The table holds one row of six entries per state, with -1 for no transition. State 0 has
      // the first row, so the class itself is the index. State 1 keeps a row of -1, so nothing may
      // follow the one character.
      for (unsigned int a : c.accepted) next[a] = 1;
      auto acceptor = boost::make_shared<SearchAcceptor>();
      ASSERT_TRUE(acceptor->Assign(2, static_cast<uint32_t>(kMultiLabels.size()), next,
                                   std::vector<uint8_t>(next.size(), 0), {0, 1}));
      // The default options create a single searcher, so setting the acceptor on the first one
      // covers the whole run.
      multi.searchers[0]->acceptor = acceptor;
    }
    CandidateMatrices matrices;
    ASSERT_EQ(multi.RunOneCharacter(post.view, c.classes, &matrices), 0);
    ASSERT_EQ(matrices.Size(), 1u);
    ASSERT_EQ(matrices[0].dims[0], 1u);
    const CandidateCell& cell = CellAt(matrices[0], 0, 0);
    EXPECT_EQ(cell.first, (TimeRange{0, 4}));
    // Checked with ASSERT because the loop below indexes the candidates by the expected count.
    ASSERT_EQ(cell.second.Size(), c.expected.size());
    for (size_t k = 0; k < c.expected.size(); ++k) {
      const Candidate& candidate = cell.second[k];
      EXPECT_EQ(candidate.classes, std::vector<unsigned int>{c.expected[k]}) << k;
      const double reference = MultiOneClassReference(post, c.expected[k]);
      // The score is a natural logarithm, so it is raised back to a probability. The tolerance
      // scales with the reference, which keeps the check as strict for 0.005 as for 0.076.
      EXPECT_NEAR(std::exp(candidate.score.log_value), reference, 1e-5 * reference) << k;
      EXPECT_EQ(candidate.score.log_value, candidate.second_score.log_value) << k;
      ASSERT_EQ(candidate.class_ranges.Size(), 1u);
      // A single character owns the whole line, so its range covers all four frames and not just
      // those where it is likely.
      EXPECT_EQ(candidate.class_ranges[0], (TimeRange{0, 4})) << k;
      // With an acceptor the candidate carries the state it ended in, here the final state 1;
      // without one the state stays 0.
      EXPECT_EQ(candidate.state, c.accepted.empty() ? 0 : 1) << k;
    }
  }
}

TEST_F(MultiRunTest, OneCharacterInkKeepsAtMostThirty) {
  // 40 letters and the blank, every letter as likely on every frame.
  std::vector<std::u16string> labels;
  std::vector<unsigned int> all;
  for (unsigned int k = 0; k < 40; ++k) {
    // Forty consecutive code units from "A" on give each class a label of its own.
    labels.push_back(std::u16string(1, static_cast<char16_t>(u'A' + k)));
    all.push_back(k);
  }
  labels.push_back(u"<blank>");
  std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(labels);
  ASSERT_NE(network, nullptr);
  MultiSearcher multi;
  ASSERT_EQ(multi.Initialize(network.get(), {}, "Cur", RecSetting(0), ResourceData()), 0);
  // 40 letters at 0.02 and the blank at 0.2 add up to 1 on each frame. All letters then tie, so
  // the test checks how many are kept and not which.
  RecPosteriors post(3, 41, 0.02f);
  for (uint64_t t = 0; t < 3; ++t) post.Set(t, 40, 0.2f);
  CandidateMatrices matrices;
  ASSERT_EQ(multi.RunOneCharacter(post.view, all, &matrices), 0);
  ASSERT_EQ(matrices.Size(), 1u);
  EXPECT_EQ(CellAt(matrices[0], 0, 0).second.Size(), 30u);
}

TEST_F(MultiRunTest, OneCharacterInkWithNothingToOfferFails) {
  MultiSearcher none;
  RecPosteriors post = ThreeWords();
  CandidateMatrices matrices;
  EXPECT_EQ(none.RunOneCharacter(post.view, {1, 2}, &matrices), 1);  // no searcher
  MultiSearcher multi;
  ASSERT_EQ(multi.Initialize(network_.get(), {}, "Cur", RecSetting(0), ResourceData()), 0);
  EXPECT_EQ(multi.RunOneCharacter(post.view, {}, &matrices), 1);
  // The blank is never offered as a character, so asking for it alone leaves an empty set, which
  // fails just like asking for nothing.
  EXPECT_EQ(multi.RunOneCharacter(post.view, {kMultiBlank}, &matrices), 1);
  RecPosteriors empty(0, 6, 0.0f);
  EXPECT_EQ(multi.RunOneCharacter(empty.view, {1, 2}, &matrices), 1);
  // None of the four failing calls may have added a matrix to the shared output.
  EXPECT_TRUE(matrices.Empty());
}

}  // namespace
}  // namespace multi_searcher_test
}  // namespace varnel::hwr::cursive
