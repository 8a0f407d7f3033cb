// Dictionary words scored over a span's frames: the prefix-tree search and
// the alignment against an enumeration of every frame path, the tree search
// against a plain one (every node's columns over every frame) under rising
// floors, and the language-model searcher finding a dictionary word that the
// plain search's beam never lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/cursive/searcher/lexicon_search.h"
#include "hwr/src/cursive/tests/lexicon_plain_search.h"
#include "hwr/src/cursive/searcher/lm_nbest_searcher.h"
#include "hwr/src/cursive/tests/recognizer_test_util.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel::hwr::cursive {
namespace lexicon_search_test {
namespace {

// Classes: 0 the separator, 1..3 the letters a, b, c, 4 the blank.
constexpr uint32_t kLexSeparator = 0;
constexpr uint32_t kLexBlank = 4;
constexpr uint32_t kLexLetters = 3;
constexpr float kLexNone = -std::numeric_limits<float>::infinity();

using Word = std::vector<unsigned int>;

// The best log probability of every word that some frame path of [0, end)
// collapses to, written from the rules as a parser of whole paths: frames
// whose blank is at least 0.98 emit nothing (they cost nothing and part
// repeated letters); elsewhere a frame takes the blank, the separator or a
// letter of probability above 0.001. Leading and trailing separators are
// allowed, inner ones are not; `trailing` demands at least one after the
// last letter.
std::map<Word, float> LexEnumerate(const testing::RecPosteriors& post, uint64_t end, bool trailing) {
  std::map<Word, float> best;
  const uint64_t classes = post.view.classes;
  std::vector<uint64_t> choice(end, 0);
  // Tokens: a class, or -1 for a frame outside every character run.
  std::vector<int> tokens;
  Word word;
  for (;;) {
    bool valid = true;
    float score = 0.0f;
    tokens.clear();
    for (uint64_t t = 0; t < end && valid; ++t) {
      const float blank = post.Get(t, kLexBlank);
      if (!(Prob(blank).log_value < Prob(0.98f).log_value)) {
        if (choice[t] != 0) valid = false;  // one path per such frame
        tokens.push_back(-1);
        continue;
      }
      const float p = post.Get(t, choice[t]);
      if (!(Prob(p).log_value > Prob(0.001f).log_value)) valid = false;
      score += Prob(p).log_value;
      tokens.push_back(static_cast<int>(choice[t]));
    }
    if (valid) {
      size_t k = 0;
      auto filler = [](int tok) {
        return tok == -1 || tok == static_cast<int>(kLexBlank) ||
               tok == static_cast<int>(kLexSeparator);
      };
      while (k < tokens.size() && filler(tokens[k])) ++k;
      word.clear();
      int previous = -2;
      bool inner_separator = false, seen_separator_after = false;
      for (; k < tokens.size(); ++k) {
        const int tok = tokens[k];
        if (tok == static_cast<int>(kLexSeparator)) {
          seen_separator_after = true;
        } else if (tok == -1 || tok == static_cast<int>(kLexBlank)) {
          // nothing
        } else {
          if (seen_separator_after) inner_separator = true;
          if (tok != previous) word.push_back(static_cast<unsigned int>(tok));
        }
        previous = tok;
      }
      if (!word.empty() && !inner_separator && (!trailing || seen_separator_after)) {
        auto it = best.find(word);
        if (it == best.end() || score > it->second) best[word] = score;
      }
    }
    // Next path.
    uint64_t t = 0;
    while (t < end && ++choice[t] == classes) choice[t++] = 0;
    if (t == end) break;
  }
  return best;
}

// Random frames: some outside the character runs, some classes below the
// activity limit.
testing::RecPosteriors LexRandomFrames(std::mt19937& random, uint64_t frames) {
  testing::RecPosteriors post(frames, 5, 0.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (uint64_t t = 0; t < frames; ++t) {
    if (unit(random) < 0.2f) {
      post.Frame(t, {{kLexBlank, 0.99f}, {1, 0.01f}});
      continue;
    }
    float weights[5], sum = 0.0f;
    for (float& w : weights) {
      w = unit(random) < 0.2f ? 0.0004f : unit(random);
      sum += w;
    }
    for (uint64_t c = 0; c < 5; ++c) post.Set(t, c, weights[c] / sum);
    if (post.Get(t, kLexBlank) >= 0.98f) post.Set(t, kLexBlank, 0.5f);
  }
  return post;
}

// Every word of one to three letters.
std::vector<Word> LexAllWords() {
  std::vector<Word> words;
  for (unsigned a = 1; a <= kLexLetters; ++a) {
    words.push_back({a});
    for (unsigned b = 1; b <= kLexLetters; ++b) {
      words.push_back({a, b});
      for (unsigned c = 1; c <= kLexLetters; ++c) words.push_back({a, b, c});
    }
  }
  return words;
}

TEST(LexiconSearchTest, ScoresEqualTheBestFramePathOfEveryWord) {
  std::mt19937 random(7);
  const std::vector<Word> words = LexAllWords();
  LexiconTrie trie;
  for (size_t w = 0; w < words.size(); ++w) trie.Add(words[w], static_cast<uint32_t>(w), 0.0f);
  trie.Finish();
  LexiconScorer scorer;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const testing::RecPosteriors post = LexRandomFrames(random, 6);
    LexiconSpan span;
    span.begin = 0;
    span.ends = {3, 6};
    span.trailing_separator = {round % 2 == 0, round % 3 == 0};
    std::map<std::pair<size_t, Word>, float> offered;
    scorer.Search(
        trie, post.view, kLexBlank, static_cast<int32_t>(kLexSeparator), span,
        [](size_t) { return kLexNone; },
        [&](size_t e, uint32_t word, float acoustic, float) {
          offered[{e, words[word]}] = acoustic;
        });
    size_t expected = 0;
    for (size_t e = 0; e < span.ends.size(); ++e) {
      const auto truth = LexEnumerate(post, span.ends[e], span.trailing_separator[e]);
      for (const auto& [word, score] : truth) {
        if (word.size() > 3) continue;
        ++expected;
        const auto it = offered.find({e, word});
        ASSERT_NE(it, offered.end()) << "end " << e << " word length " << word.size();
        EXPECT_NEAR(it->second, score, 1e-4);
        // The alignment finds the same path score, with the letters' frames
        // in order inside the span.
        Candidate aligned;
        ASSERT_TRUE(LexiconScorer::Align(post.view, kLexBlank, kLexSeparator, word, 0,
                                         span.ends[e], span.trailing_separator[e], &aligned));
        EXPECT_EQ(aligned.classes, word);
        EXPECT_NEAR(aligned.score.log_value, score, 1e-4);
        float letters = 0.0f;
        for (size_t k = 0; k < word.size(); ++k) {
          const TimeRange& r = aligned.class_ranges[k];
          EXPECT_LT(r.begin, r.end);
          EXPECT_LE(r.end, span.ends[e]);
          if (k > 0) {
            EXPECT_LE(aligned.class_ranges[k - 1].end, r.begin);
          }
          // A letter holds its frames from the first to the last.
          float frames = 0.0f;
          for (uint64_t t = r.begin; t < r.end; ++t) frames += Prob(post.Get(t, word[k])).log_value;
          EXPECT_NEAR(aligned.class_scores[k].log_value, frames, 1e-4);
          letters += aligned.class_scores[k].log_value;
        }
        EXPECT_GE(letters + 1e-4, aligned.score.log_value);  // blanks cost too
      }
    }
    // Nothing is offered that no path spells.
    EXPECT_EQ(offered.size(), expected);
  }
}

// Peaky frames over `letters` letters (classes 1..letters, the separator 0,
// the blank letters + 1): runs of a letter, blanks (some above the gap
// limit), separators, and a few other letters beside each peak.
testing::RecPosteriors LexPeakyFrames(std::mt19937& random, uint64_t frames, uint32_t letters) {
  const uint64_t classes = letters + 2;
  const uint64_t blank = letters + 1;
  testing::RecPosteriors post(frames, classes, 0.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<uint32_t> letter(1, letters);
  for (uint64_t t = 0; t < frames; ++t) {
    std::vector<float> w(classes, 0.0f);
    for (float& x : w) x = unit(random) < 0.85f ? 0.0002f * unit(random) : 0.05f * unit(random);
    const float kind = unit(random);
    if (kind < 0.25f) {
      w[blank] = 60.0f;  // a gap
    } else if (kind < 0.45f) {
      w[blank] = 1.0f + unit(random);
    } else if (kind < 0.52f) {
      w[0] = 1.0f + unit(random);
    } else {
      w[letter(random)] = 1.0f + 2.0f * unit(random);
      w[letter(random)] += 0.5f * unit(random);
      w[blank] += 0.3f * unit(random);
    }
    float sum = 0.0f;
    for (float x : w) sum += x;
    for (uint64_t c = 0; c < classes; ++c) post.Set(t, c, w[c] / sum);
  }
  return post;
}

TEST(LexiconSearchTest, TreeSearchOffersWhatThePlainSearchOffers) {
  std::mt19937 random(42);
  constexpr uint32_t kLetters = 6;
  std::uniform_int_distribution<uint32_t> letter(1, kLetters), length(1, 7);
  std::uniform_real_distribution<float> lm(-12.0f, -1.0f);
  LexiconScorer scorer;
  using Offered = std::tuple<size_t, uint32_t, float, float>;
  size_t offers_without_separator = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    LexiconTrie trie;
    const uint32_t words = 50 + 40 * static_cast<uint32_t>(round % 5);
    for (uint32_t w = 0; w < words; ++w) {
      Word word(length(random));
      for (auto& c : word) c = letter(random);
      trie.Add(word, w, lm(random));
    }
    trie.Finish();
    const uint64_t frames = 20 + static_cast<uint64_t>(round % 4) * 15;
    const testing::RecPosteriors post = LexPeakyFrames(random, frames, kLetters);
    LexiconSpan span;
    span.begin = static_cast<uint64_t>(round % 3);
    for (uint64_t end = span.begin + 4; end <= frames; end += 3 + static_cast<uint64_t>(round % 5)) {
      // Some rounds list every end twice, with and without a trailing
      // separator.
      for (int copy = 0; copy < (round % 5 == 4 ? 2 : 1); ++copy) {
        span.ends.push_back(end);
        span.trailing_separator.push_back((end + static_cast<uint64_t>(round + copy)) % 3 == 0);
      }
    }
    // Every fourth round has no separator class.
    const int32_t separator = round % 4 == 3 ? -1 : 0;
    // No floor, a fixed floor, floors rising as heaps of 1 and 4 fill, and
    // floors rising except the first end's, which stays open as that of an
    // end no word reaches would (it must not hold back the later frames'
    // pruning nor change what is offered).
    for (int mode = 0; mode < 5; ++mode) {
      const size_t wanted = mode == 2 ? 1 : 4;
      const float start = mode == 1 ? -25.0f : kLexNone;
      testing::LexHeaps fast(span.ends.size(), wanted, start), plain(span.ends.size(), wanted, start);
      std::vector<Offered> fast_offers, plain_offers;
      const bool rise = mode >= 2;
      const size_t first_rising = mode == 4 ? 1 : 0;
      scorer.Search(
          trie, post.view, kLetters + 1, separator, span, [&](size_t e) { return fast.Floor(e); },
          [&](size_t e, uint32_t w, float acoustic, float log_prob) {
            fast_offers.emplace_back(e, w, acoustic, log_prob);
            if (rise && e >= first_rising) fast.Offer(e, acoustic + log_prob);
          });
      const LexiconScorer::Floor plain_floor = [&](size_t e) { return plain.Floor(e); };
      const LexiconScorer::Offer plain_offer = [&](size_t e, uint32_t w, float acoustic, float log_prob) {
        plain_offers.emplace_back(e, w, acoustic, log_prob);
        if (rise && e >= first_rising) plain.Offer(e, acoustic + log_prob);
      };
      testing::LexPlainSearch(trie, post.view, kLetters + 1, separator, span, plain_floor, plain_offer).Run();
      // Without a separator class only the ends that need none can offer.
      if (separator >= 0) {
        EXPECT_FALSE(plain_offers.empty()) << mode;
      } else {
        offers_without_separator += plain_offers.size();
      }
      // The same offers in the same order with the same scores, bit for bit.
      EXPECT_EQ(fast_offers, plain_offers) << mode;
    }
  }
  EXPECT_GT(offers_without_separator, 10u);
}

TEST(LexiconSearchTest, FloorsPruneAndBadSpansAreRefused) {
  testing::RecPosteriors post(3, 5, 0.0f);
  post.Frame(0, {{1, 0.9f}, {2, 0.1f}});
  post.Frame(1, {{kLexBlank, 0.6f}, {2, 0.4f}});
  post.Frame(2, {{3, 0.7f}, {kLexSeparator, 0.3f}});
  LexiconTrie trie;
  trie.Add({1, 3}, 0, -1.0f);  // "ac": ln 0.9 + ln 0.6 + ln 0.7
  trie.Add({2, 3}, 1, -1.0f);  // "bc": ln 0.1 + ln 0.6 + ln 0.7 at best
  trie.Finish();
  LexiconSpan span{0, {3}, {false}};
  LexiconScorer scorer;
  std::vector<uint32_t> offered;
  const float ac = std::log(0.9f) + std::log(0.6f) + std::log(0.7f) - 1.0f;
  scorer.Search(
      trie, post.view, kLexBlank, kLexSeparator, span, [&](size_t) { return ac - 0.5f; },
      [&](size_t, uint32_t word, float, float log_prob) {
        offered.push_back(word);
        EXPECT_FLOAT_EQ(log_prob, -1.0f);  // the word's value as the tree holds it
      });
  EXPECT_EQ(offered, std::vector<uint32_t>{0});

  // A span past the view, ends not after the start, or a class outside the
  // view: nothing is read, nothing offered.
  offered.clear();
  const auto never = [](size_t) { return kLexNone; };
  const auto take = [&](size_t, uint32_t word, float, float) { offered.push_back(word); };
  LexiconSpan past{0, {4}, {false}};
  scorer.Search(trie, post.view, kLexBlank, kLexSeparator, past, never, take);
  LexiconSpan empty{2, {2}, {false}};
  scorer.Search(trie, post.view, kLexBlank, kLexSeparator, empty, never, take);
  LexiconTrie wide;
  wide.Add({9}, 0, 0.0f);
  wide.Finish();
  scorer.Search(wide, post.view, kLexBlank, kLexSeparator, span, never, take);
  scorer.Search(trie, post.view, 5, kLexSeparator, span, never, take);
  EXPECT_TRUE(offered.empty());
  Candidate none;
  EXPECT_FALSE(LexiconScorer::Align(post.view, kLexBlank, kLexSeparator, {1, 3}, 0, 4, false,
                                    &none));
  // "ac" cannot end with a separator here: frame 2 is its c.
  EXPECT_FALSE(LexiconScorer::Align(post.view, kLexBlank, kLexSeparator, {1, 3}, 0, 3, true,
                                    &none));
}

// An end whose floor stays open (the caller has no candidate to compare
// with) still admits only words within LexiconScorer::kBeam of the best any
// word could reach there: each frame's likeliest class plus the tree's best
// word. "ac" is that best; "bc" pays ln 0.1 against ln 0.9 at frame 0 and
// the rest of the gap in its language-model value.
TEST(LexiconSearchTest, OpenFloorsAdmitOnlyWordsWithinTheBeam) {
  testing::RecPosteriors post(3, 5, 0.0f);
  post.Frame(0, {{1, 0.9f}, {2, 0.1f}});
  post.Frame(1, {{kLexBlank, 0.6f}, {2, 0.4f}});
  post.Frame(2, {{3, 0.7f}, {kLexSeparator, 0.3f}});
  const float best = static_cast<float>(
      (double{std::log(0.9f)} + double{std::log(0.6f)} + double{std::log(0.7f)}) * 0.999) - 1.0f;
  const float bc = std::log(0.1f) + std::log(0.6f) + std::log(0.7f);
  const float within = best - LexiconScorer::kBeam - bc;  // bc's value at the beam's edge
  struct Case {
    float bc_value;
    bool offered;
  };
  for (const Case& c : {Case{within + 0.05f, true}, Case{within - 0.05f, false},
                        Case{within - 30.0f, false}}) {
    SCOPED_TRACE(c.bc_value);
    LexiconTrie trie;
    trie.Add({1, 3}, 0, -1.0f);
    trie.Add({2, 3}, 1, c.bc_value);
    trie.Finish();
    LexiconScorer scorer;
    std::map<uint32_t, float> offered;
    for (bool trailing : {true, false}) {
      // The trailing separator variant: "ac" cannot end with one here, so
      // the end reaches no word at all.
      LexiconSpan span{0, {3}, {trailing}};
      scorer.Search(
          trie, post.view, kLexBlank, kLexSeparator, span, [](size_t) { return kLexNone; },
          [&](size_t, uint32_t word, float acoustic, float) { offered[word] = acoustic; });
      if (trailing) {
        EXPECT_TRUE(offered.empty());
      }
    }
    ASSERT_EQ(offered.count(0), 1u);
    EXPECT_NEAR(offered[0], std::log(0.9f) + std::log(0.6f) + std::log(0.7f), 1e-5);
    EXPECT_EQ(offered.count(1), c.offered ? 1u : 0u);
    if (c.offered) {
      EXPECT_NEAR(offered[1], bc, 1e-5);
    }
  }
}

// Labels: " ", 40 letters, the blank. Two frames of ink apart: in each the
// letters are almost equally likely, so the plain search's beam of 30 keeps
// the 30 most probable and never the two least probable ones.
TEST(LexiconSearchTest, TheModelsWordIsFoundBeyondThePlainBeam) {
  std::vector<std::u16string> labels = {u" "};
  std::u16string letters;
  for (char16_t ch = u'a'; ch <= u'z'; ++ch) letters.push_back(ch);
  for (char16_t ch = u'A'; ch <= u'N'; ++ch) letters.push_back(ch);
  for (char16_t ch : letters) labels.push_back(std::u16string(1, ch));
  labels.push_back(u"<blank>");
  const uint64_t blank = labels.size() - 1;
  std::unique_ptr<dnn::Dnn> network = testing::RecNetwork(labels);
  ASSERT_NE(network, nullptr);
  testing::RecPosteriors post(3, labels.size(), 0.0f);
  for (uint64_t t : {0u, 2u}) {
    float sum = 0.0f;
    for (uint64_t c = 1; c <= letters.size(); ++c) sum += 1.0f + 0.01f * static_cast<float>(c);
    for (uint64_t c = 1; c <= letters.size(); ++c) {
      post.Set(t, c, (1.0f + 0.01f * static_cast<float>(c)) / sum);
    }
  }
  post.Frame(1, {{blank, 1.0f}});
  // "ab" spells the two least likely letters.
  hwrlm::ModelSource source;
  source.unigrams = {{L"ab", -0.5f, 0.0f}, {L"Nz", -20.0f, 0.0f}};
  source.unknown = -12.0f;
  std::string dictionary, model;
  ASSERT_TRUE(hwrlm::WriteModelFiles(source, &dictionary, &model));
  boost::shared_ptr<SearchLanguageModel> lm(new SearchLanguageModel());
  ASSERT_TRUE(lm->Open(testing::RecBlock(dictionary), testing::RecBlock(model)));

  TimeRange block{0, 3};
  auto prepare = [&](NBestSearcher* searcher) {
    searcher->SetNetwork(network.get());
    searcher->SetSeparatorClass(0);
    searcher->posteriors = &post.view;
    searcher->blank_class = static_cast<uint32_t>(blank);
    searcher->block = &block;
    searcher->last_block = true;
    searcher->nbest = 5;
  };
  NBestSearcher plain;
  prepare(&plain);
  plain.nbest = 30;
  ASSERT_TRUE(plain.Run());
  const CandidateList& plain_cell = CellAt(plain.matrix, 0, 0).second;
  for (const Candidate& c : plain_cell) EXPECT_NE(c.classes, (std::vector<unsigned>{1, 2}));

  LMNBestSearcher searcher;
  searcher.language_model = lm;
  prepare(&searcher);
  ASSERT_TRUE(searcher.Run());
  const CandidateList& cell = CellAt(searcher.matrix, 0, 0).second;
  ASSERT_EQ(cell.Size(), 5u);
  const Candidate& ab = cell[0];
  ASSERT_EQ(ab.classes, (std::vector<unsigned>{1, 2}));
  const float pa = post.Get(0, 1), pb = post.Get(2, 2);
  EXPECT_NEAR(ab.lm_data.at(0), std::log(pa) + std::log(pb), 1e-5);
  EXPECT_FALSE(ab.lm_flag2);
  EXPECT_NEAR(ab.score.log_value, std::log(pa) + std::log(pb) - 0.5f, 1e-5);
  EXPECT_EQ(ab.class_ranges[0].begin, 0u);
  EXPECT_EQ(ab.class_ranges[0].end, 1u);
  EXPECT_EQ(ab.class_ranges[1].begin, 2u);
  EXPECT_EQ(ab.class_ranges[1].end, 3u);
  // The improbable word stays out: the plain strings rank above it.
  for (const Candidate& c : cell) {
    EXPECT_NE(c.classes, (std::vector<unsigned>{40, 26}));
  }
  // Twice in a row: the same cell (the tree is built once, the cell anew).
  ASSERT_TRUE(searcher.Run());
  EXPECT_EQ(CellAt(searcher.matrix, 0, 0).second[0].classes, (std::vector<unsigned>{1, 2}));

  // The Korean searcher spells the dictionary's words too (a word without
  // syllables by its labels) and finds the word the same way.
  HangulLMNBestSearcher hangul;
  hangul.language_model = lm;
  prepare(&hangul);
  ASSERT_TRUE(hangul.Run());
  bool found = false;
  for (const Candidate& c : CellAt(hangul.matrix, 0, 0).second) {
    found = found || c.classes == std::vector<unsigned>{1, 2};
  }
  EXPECT_TRUE(found);
}

TEST(LexiconSearchTest, FindNamesTheWordOfAWholeSpelling) {
  LexiconTrie trie;
  trie.Add({1, 2}, 0, -2.0f);
  trie.Add({1, 2, 3}, 1, -3.0f);
  trie.Add({2}, 2, -4.0f);
  trie.Add({1, 2}, 3, -1.5f);  // the same spelling again: the likelier entry stays
  trie.Finish();
  struct Case {
    std::vector<unsigned int> classes;
    uint32_t word;
    float log_prob;
  };
  const Case cases[] = {
      {{1, 2}, 3, -1.5f},
      {{1, 2, 3}, 1, -3.0f},
      {{2}, 2, -4.0f},
      {{1}, LexiconTrie::kNoWord, 0.0f},        // a prefix only
      {{1, 2, 3, 3}, LexiconTrie::kNoWord, 0.0f},  // beyond a word
      {{3}, LexiconTrie::kNoWord, 0.0f},
      {{}, LexiconTrie::kNoWord, 0.0f},
  };
  for (const Case& c : cases) {
    float value = 0.0f;
    EXPECT_EQ(trie.Find(c.classes, &value), c.word) << ::testing::PrintToString(c.classes);
    EXPECT_EQ(value, c.log_prob) << ::testing::PrintToString(c.classes);
  }
  // Words out of order, and a word added after Finish, land in the same tree.
  trie.Add({1, 4}, 4, -5.0f);
  trie.Add({1, 2, 0}, 5, -6.0f);
  trie.Finish();
  float value = 0.0f;
  EXPECT_EQ(trie.Find({1, 4}, &value), 4u);
  EXPECT_EQ(value, -5.0f);
  EXPECT_EQ(trie.Find({1, 2, 0}, &value), 5u);
  EXPECT_EQ(trie.Find({1, 2}, &value), 3u);
  EXPECT_EQ(trie.Find({1, 2, 3}, &value), 1u);
}

}  // namespace
}  // namespace lexicon_search_test
}  // namespace varnel::hwr::cursive
