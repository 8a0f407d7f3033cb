// The language-model word searchers of the cursive recognizer:
// LMNBestSearcher and its Korean variant HangulLMNBestSearcher. Both run the
// plain n-best block search with the widest candidate list (30 per span),
// then score every candidate's word with the project's language model
// (docs/language_model_format.md), rank the candidates by the combined score
// and keep the `nbest` best.
//
// Besides the plain search's strings, LMNBestSearcher scores the
// dictionary's own words over every span's frames (lexicon_search.h): a
// word whose combined score ranks among the span's `nbest` joins it even when
// the plain search's 30 strings missed it. Words spelled by a class label of
// one character each take part; the Korean searcher, whose dictionary holds
// syllables, rescores the plain strings only.
//
// The multi-searcher creates them when its configuration lists "lm" under
// "searchers" and names the model's entries with "language_model" (see
// multi_searcher.h); the model is shared by all its searchers.
//
// Scores, as natural logarithms, for a candidate whose word is w of |w|
// characters:
//   lm(w) = min(0, ln P(w) + length_bonus |w|)   w in the dictionary (unigram),
//         = min(0, ln P(f) + length_bonus |w|)   else, w written with capitals
//                                                and f its first case form
//                                                listed (hwrlm::CaseForms),
//         = unknown + ln(oov_penalty)            otherwise;
//   combined = acoustic + lm(w).
// The length bonus evens out what a unigram holds against long words (a
// long word is a rare word): without it a word's value falls with every
// letter, and a dictionary word loses to a shorter one inside it ("lease"
// for "please", "ran" for "bran", "bag" for "bags"). Strings outside the
// dictionary get no bonus, so that the reading does not grow letters where
// it has no word. The value never passes certainty (0).
// The candidate's language-model fields then hold:
//   second_score  the combined probability;
//   score         the combined probability when the searcher runs alone
//                 (mode 0); the acoustic probability, unchanged, when it
//                 runs beside other searchers (mode 1), so that its
//                 candidates stay comparable with theirs;
//   lm_values     { lm(w) }, one value per word;
//   lm_flag1      true: the language model has scored the candidate;
//   lm_flag2      true when w is outside the dictionary;
//   lm_data       { acoustic log, lm(w) }.
#ifndef HWR_SRC_CURSIVE_SEARCHER_LM_NBEST_SEARCHER_H
#define HWR_SRC_CURSIVE_SEARCHER_LM_NBEST_SEARCHER_H

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/base/common/hangul_code.h"
#include "hwr/src/cursive/searcher/lexicon_search.h"
#include "hwr/src/cursive/searcher/nbest_searcher.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel {
namespace hwr {
namespace cursive {

// A word dictionary and its bigram model, read in place from two blocks that
// it keeps alive.
class SearchLanguageModel {
 public:
  // False, holding nothing, when a block is missing or either file is not
  // valid (or the model's vocabulary is not the dictionary's).
  bool Open(const boost::shared_ptr<DataBlock>& dictionary,
            const boost::shared_ptr<DataBlock>& model);
  // ln P(word) without context; false, *log_prob untouched, for a word
  // outside the dictionary (and for every word once the bytes are released).
  bool WordLogProb(const std::wstring& word, double* log_prob) const;
  // ln P of a word outside the dictionary (kept when the bytes go).
  float unknown() const { return unknown_; }
  // Lets go of both files' bytes (the package entries read them again when
  // asked): for searchers that have built their own trees of the words and
  // their values and look words up there. The model then has no words.
  void ReleaseBytes();
  // Whether the dictionary's words can still be read.
  bool held() const { return dictionary_bytes_ != nullptr; }
  // The dictionary's words by id (0 .. size() - 1) and their ln P.
  uint32_t size() const { return dictionary_.size(); }
  std::wstring Word(uint32_t id) const { return dictionary_.Word(id); }
  double WordLogProb(uint32_t id) const;

 private:
  boost::shared_ptr<DataBlock> dictionary_block_;
  boost::shared_ptr<DataBlock> model_block_;
  boost::shared_ptr<DataBlockElementBase> dictionary_bytes_;
  boost::shared_ptr<DataBlockElementBase> model_bytes_;
  float unknown_ = 0.0f;
  hwrlm::WordDictionary dictionary_;
  hwrlm::BigramModel model_;
};

class LMNBestSearcher : public NBestSearcher {
 public:
  LMNBestSearcher() = default;
  ~LMNBestSearcher() override = default;

  int GetType() const override { return 2; }
  // Also needs the network, whose labels spell the words.
  bool IsReady() const override { return NBestSearcher::IsReady() && network != nullptr; }
  // The plain block search, then every cell scored and ranked. False (logged)
  // when the plain search fails or there is no language model.
  bool SearchWordBlock() override;

  // The word a candidate spells: its classes' labels joined. False for a
  // class without a label.
  virtual bool GetCandidateText(const Candidate& candidate, std::wstring* text) const;
  // lm(word) as above; *known tells whether the dictionary holds it, as
  // written or, for a word written with capitals, in a form of another case
  // (hwrlm::CaseForms: "Did" as "did", "ARCTIC" as "arctic" or "Arctic"),
  // whose value it then takes. Once
  // the model's bytes are released the word is looked up in the searcher's
  // tree (spelled as SpellWord spells it; a dictionary word that the
  // network's one-character labels cannot spell is then unknown).
  virtual double GetWordLogProb(const std::wstring& word, bool* known) const;
  // Sets the candidate's scores and language-model fields. False when its
  // text cannot be built (the candidate is then left as it was).
  virtual bool ScoreCandidate(Candidate* candidate);
  // Orders the list by the combined score, best first (stable), and cuts it
  // to `nbest`.
  virtual bool RankCandidates(CandidateList& candidates);
  // The classes that spell `word`, one per character (the class whose
  // label is that character); false when a character has none.
  virtual bool SpellWord(const std::wstring& word, std::vector<unsigned int>* classes) const;

  boost::shared_ptr<const SearchLanguageModel> language_model;
  float oov_penalty = 1.0f;
  // Natural log added per character to a dictionary word's value (see
  // above); set before PrepareLexicon, whose tree holds the values.
  float length_bonus = 0.0f;

  // A dictionary word's value from its ln P and its length in characters.
  double WordValue(double log_prob, size_t characters) const;

  // Builds the dictionary's prefix tree for the present network, model and
  // length bonus (again only when one of them changed). Called when the
  // searcher is set up, so that the first recognition does not pay for it.
  void PrepareLexicon();

 private:
  // The value (WordValue) of the dictionary entry spelled exactly `word`;
  // false when there is none.
  bool LookUpWord(const std::wstring& word, double* value) const;
  // Adds to every cell the dictionary words that rank among its `wanted`
  // best by combined score; the cells' candidates are scored already.
  void AddDictionaryWords(size_t wanted);

  LexiconTrie lexicon_;
  // The classes that spell dictionary word `id`, into *classes (empty when
  // the network cannot spell it).
  void SpellingOf(uint32_t id, std::vector<unsigned int>* classes) const;
  // Whether `classes` spell dictionary word `id`.
  bool Spells(const std::vector<unsigned int>& classes, uint32_t id) const;

  // Every dictionary word's spelling, one after the other (word id's classes
  // at spelling_begin_[id] .. spelling_begin_[id + 1] - 1): one flat array
  // rather than a vector per word, which for a lexicon of some 100,000 words
  // would cost several megabytes of allocation headers alone. A byte per
  // class while the network has at most 256 classes, else two.
  unsigned int SpellingClass(size_t k) const {
    return narrow_spellings_ ? spelling_bytes_[k] : spelling_classes_[k];
  }
  bool narrow_spellings_ = true;
  std::vector<uint8_t> spelling_bytes_;
  std::vector<uint16_t> spelling_classes_;
  std::vector<uint32_t> spelling_begin_;

  // Every one-character label of `spell_network_` as (its character, its
  // class), in ascending order: SpellWord looks characters up here instead
  // of walking the labels (a lexicon of 100,000 words spells some 700,000
  // characters when the searcher is set up).
  void MakeSpellTable();
  std::vector<std::pair<wchar_t, unsigned int>> spell_table_;
  // For the characters below 128: where their entries begin in the table
  // (its size when there are none).
  std::vector<uint32_t> ascii_entry_;
  const dnn::Dnn* spell_network_ = nullptr;
  const dnn::Dnn* lexicon_network_ = nullptr;
  const SearchLanguageModel* lexicon_model_ = nullptr;
  float lexicon_bonus_ = 0.0f;
  LexiconScorer scorer_;
};

// For Korean: a candidate's jamo classes are composed into syllables, token
// by token with the shared search acceptor, before the dictionary lookup.
class HangulLMNBestSearcher : public LMNBestSearcher {
 public:
  bool GetCandidateText(const Candidate& candidate, std::wstring* text) const override;
  // Syllables are spelled as their jamo classes under `encoding` (no
  // offset: not spelled), other characters by their one-character labels.
  bool SpellWord(const std::wstring& word, std::vector<unsigned int>* classes) const override;

  HangulEncoding encoding{-1, 0, 0};
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_SEARCHER_LM_NBEST_SEARCHER_H
