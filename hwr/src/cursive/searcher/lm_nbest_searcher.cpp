/*
 * Adds language-model knowledge to the plain n-best word search. SearchWordBlock runs that search
 * with a widened list, adds the word's language-model value to each candidate's acoustic score,
 * brings in dictionary words the plain search missed, then cuts each cell to the requested count.
 * The dictionary words come from a prefix tree that PrepareLexicon builds out of the network's
 * classes and the model's values, and that tree also answers word look-ups when the model's bytes
 * are no longer held. Candidates must be scored before dictionary words are added, because the
 * admission floors are read from their combined scores.
 */
#include "hwr/src/cursive/searcher/lm_nbest_searcher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>

#include "hwr/src/base/common/hangul_code.h"
#include "hwr/src/cursive/main/lattice_converter.h"
#include "hwr/src/dnn/dnn.h"
#include "hwr/src/lm/word_case.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

constexpr char kLMSearcherFile[] = "lm_nbest_searcher";

// Returns null for a missing block, an empty one, or one longer than 32 bits can count, since Open
// passes the lengths on as uint32_t and a larger size would be cut short silently.
boost::shared_ptr<DataBlockElementBase> LMBytes(const boost::shared_ptr<DataBlock>& block) {
  if (!block) return boost::shared_ptr<DataBlockElementBase>();
  boost::shared_ptr<DataBlockElementBase> bytes = block->Element();
  if (!bytes || bytes->empty() || bytes->size() > std::numeric_limits<uint32_t>::max()) {
    return boost::shared_ptr<DataBlockElementBase>();
  }
  return bytes;
}

}  // namespace

// Releases whatever was open first, so a failed call leaves the object closed rather than still
// serving the previous model. The blocks and their bytes are stored only after both readers have
// opened.
bool SearchLanguageModel::Open(const boost::shared_ptr<DataBlock>& dictionary,
                               const boost::shared_ptr<DataBlock>& model) {
  ReleaseBytes();
  unknown_ = 0.0f;
  const boost::shared_ptr<DataBlockElementBase> words = LMBytes(dictionary);
  const boost::shared_ptr<DataBlockElementBase> bigrams = LMBytes(model);
  if (!words || !bigrams) return false;
  // A word's id in the dictionary is used directly as its id in the model, so the two must count
  // the same number of words; otherwise ids would pick up other words' values.
  if (!dictionary_.Open(words->get(), static_cast<uint32_t>(words->size())) ||
      !model_.Open(bigrams->get(), static_cast<uint32_t>(bigrams->size())) ||
      model_.vocabulary() != dictionary_.size()) {
    dictionary_.Clear();
    model_.Clear();
    return false;
  }
  dictionary_block_ = dictionary;
  model_block_ = model;
  dictionary_bytes_ = words;
  model_bytes_ = bigrams;
  unknown_ = model_.unknown();
  return true;
}

// The readers were opened over raw pointers into these bytes, so they are cleared before the bytes
// are dropped. unknown_ is left as it was, so the value for unlisted words outlives the bytes.
void SearchLanguageModel::ReleaseBytes() {
  dictionary_.Clear();
  model_.Clear();
  dictionary_bytes_.reset();
  model_bytes_.reset();
  if (dictionary_block_) dictionary_block_->ReleaseBytes();
  if (model_block_) model_block_->ReleaseBytes();
  dictionary_block_.reset();
  model_block_.reset();
}

bool SearchLanguageModel::WordLogProb(const std::wstring& word, double* log_prob) const {
  if (word.empty() || !held()) return false;
  const uint32_t id = dictionary_.Find(word.data(), word.size());
  // kNoWord is the dictionary's not-found answer here; as the first argument of LogProb below it
  // is a constant, so the value depends on this word alone and not on its neighbours.
  if (id == hwrlm::kNoWord) return false;
  *log_prob = model_.LogProb(hwrlm::kNoWord, id);
  return true;
}

// Checks neither held() nor the range of id, so the caller must pass an id below size() while the
// model is open.
double SearchLanguageModel::WordLogProb(uint32_t id) const {
  return model_.LogProb(hwrlm::kNoWord, id);
}

bool LMNBestSearcher::GetCandidateText(const Candidate& candidate, std::wstring* text) const {
  text->clear();
  if (network == nullptr) return false;
  return network->GetLabelString(candidate.classes, text) == kSuccess;
}

bool HangulLMNBestSearcher::GetCandidateText(const Candidate& candidate,
                                             std::wstring* text) const {
  if (!acceptor || network == nullptr) return LMNBestSearcher::GetCandidateText(candidate, text);
  return ConvertByEncoding(encoding, *acceptor, *network, candidate.classes, text) == kSuccess;
}

// Spells character by character: a syllable in the Johap range expands to several classes, any
// other character takes the single class the base method finds. The spelling can therefore be
// longer than the word, and one failing character fails the whole word.
bool HangulLMNBestSearcher::SpellWord(const std::wstring& word, std::vector<unsigned int>* classes) const {
  classes->clear();
  if (network == nullptr || word.empty()) return false;
  const size_t count = network->labels().size();
  std::vector<int> jamo;
  for (wchar_t ch : word) {
    // Compared as a signed value wide enough for wchar_t of either signedness.
    const int64_t code = ch;
    if (code >= HangulCode::kJohapStart && code < HangulCode::kJohapEnd) {
      // A syllable is spelled as its jamo classes (with the separators of
      // the encoding's layout), as the network writes it.
      if (encoding.offset < 0 || !HangulCode::Utf16ToClassArray(encoding, ch, &jamo)) return false;
      for (int c : jamo) {
        // The encoding's table may name classes this network does not have, and the blank cannot
        // be part of a spelling; either makes the word unspellable.
        if (c < 0 || static_cast<size_t>(c) >= count || static_cast<uint32_t>(c) == blank_class) return false;
        classes->push_back(static_cast<unsigned int>(c));
      }
      continue;
    }
    std::vector<unsigned int> one;
    if (!LMNBestSearcher::SpellWord(std::wstring(1, ch), &one)) return false;
    // A successful one-character spelling holds exactly one class, so one[0] exists.
    classes->push_back(one[0]);
  }
  return true;
}

// Builds a list of (character, class) pairs from the one-character labels, sorted so that a
// character's classes are adjacent with the lowest first. spell_network_ records which network the
// table belongs to; SpellWord falls back to scanning the labels when it differs.
void LMNBestSearcher::MakeSpellTable() {
  spell_table_.clear();
  ascii_entry_.clear();
  spell_network_ = network;
  if (network == nullptr) return;
  const std::vector<std::wstring>& labels = network->labels();
  for (size_t c = 0; c < labels.size() && c <= 0xFFFFFFFFu; ++c) {
    if (labels[c].size() == 1) spell_table_.emplace_back(labels[c][0], static_cast<unsigned int>(c));
  }
  std::sort(spell_table_.begin(), spell_table_.end());
  // Characters without a label keep the end position, which SpellWord reads as not found. Walking
  // backwards below lets the lowest index of each character be written last and so win.
  ascii_entry_.assign(128, static_cast<uint32_t>(spell_table_.size()));
  for (size_t k = spell_table_.size(); k-- > 0;) {
    const wchar_t ch = spell_table_[k].first;
    // As unsigned whatever the signedness of wchar_t.
    const uint32_t code = static_cast<uint32_t>(ch);
    if (code < 128u) ascii_entry_[code] = static_cast<uint32_t>(k);
  }
}

bool LMNBestSearcher::SpellWord(const std::wstring& word,
                                std::vector<unsigned int>* classes) const {
  classes->clear();
  if (network == nullptr || word.empty()) return false;
  if (spell_network_ == network) {
    for (wchar_t ch : word) {
      // The first class of the character that is neither the blank nor the
      // separator.
      const uint32_t code = static_cast<uint32_t>(ch);
      auto at = code < 128u && ascii_entry_.size() == 128
                    ? spell_table_.begin() + ascii_entry_[code]
                    : std::lower_bound(spell_table_.begin(), spell_table_.end(),
                                       std::pair<wchar_t, unsigned int>(ch, 0u));
      // Several labels may carry the same character, so the blank and separator are stepped over
      // within that character's run. If classes 0 and 7 share a character and 0 is the blank, the
      // spelling uses 7.
      while (at != spell_table_.end() && at->first == ch &&
             (at->second == blank_class || static_cast<int64_t>(at->second) == separator_class)) {
        ++at;
      }
      if (at == spell_table_.end() || at->first != ch) {
        classes->clear();
        return false;
      }
      classes->push_back(at->second);
    }
    return true;
  }
  const std::vector<std::wstring>& labels = network->labels();
  for (wchar_t ch : word) {
    size_t c = 0;
    while (c < labels.size() &&
           !(labels[c].size() == 1 && labels[c][0] == ch && c != blank_class &&
             static_cast<int64_t>(c) != separator_class)) {
      ++c;
    }
    if (c == labels.size()) return false;
    classes->push_back(static_cast<unsigned int>(c));
  }
  return true;
}

void LMNBestSearcher::SpellingOf(uint32_t id, std::vector<unsigned int>* classes) const {
  classes->clear();
  // Also covers the state before any lexicon is built, when spelling_begin_ is empty. An id's
  // spelling needs both its own start and the next one.
  if (static_cast<size_t>(id) + 1 >= spelling_begin_.size()) return;
  for (uint32_t k = spelling_begin_[id]; k < spelling_begin_[id + 1]; ++k) {
    classes->push_back(SpellingClass(k));
  }
}

// Compares against the flat array in place, without building a vector, because it runs for each
// plain candidate of a cell whenever a word is offered there.
bool LMNBestSearcher::Spells(const std::vector<unsigned int>& classes, uint32_t id) const {
  if (static_cast<size_t>(id) + 1 >= spelling_begin_.size()) return false;
  const uint32_t begin = spelling_begin_[id];
  const uint32_t end = spelling_begin_[id + 1];
  if (classes.size() != end - begin) return false;
  for (size_t k = 0; k < classes.size(); ++k) {
    if (classes[k] != SpellingClass(begin + k)) return false;
  }
  return true;
}

// Works in two passes: the first spells the words into one flat array and counts tree nodes, the
// second fills the tree. The result is reused until the network, the model or the bonus changes;
// the bonus counts because it is already part of the stored values. Network and model are compared
// by address only.
void LMNBestSearcher::PrepareLexicon() {
  if (lexicon_network_ == network && lexicon_model_ == language_model.get() &&
      lexicon_bonus_ == length_bonus) {
    return;
  }
  lexicon_.Clear();
  spelling_bytes_.clear();
  spelling_classes_.clear();
  spelling_begin_.clear();
  lexicon_network_ = network;
  lexicon_model_ = language_model.get();
  lexicon_bonus_ = length_bonus;
  if (!language_model || network == nullptr) return;
  // Must precede the spelling loop, or each character of each word would be looked up by a scan
  // over the labels.
  MakeSpellTable();
  narrow_spellings_ = network->labels().size() <= 256;
  const uint32_t count = language_model->size();
  spelling_begin_.reserve(static_cast<size_t>(count) + 1);
  spelling_begin_.push_back(0);
  std::vector<unsigned int> classes;
  std::vector<unsigned int> previous;
  size_t used = 0;
  // The tree's nodes: at most each spelling's length past what it shares
  // with the spelling before (exactly that for words in order), so the
  // tree is made at its size rather than grown.
  size_t nodes = 1;
  // Spelling car, cart and cat in that order gives 1 + 3 + 1 + 1 = 6 nodes: the root, three for
  // car, one more t for cart, and one for the t of cat after the shared c and a.
  for (uint32_t id = 0; id < count; ++id) {
    // A class beyond the flat array's range (no network here has that
    // many) leaves the word unspelled, like a character without a class.
    const unsigned int widest = narrow_spellings_ ? 0xFFu : 0xFFFFu;
    const bool spelled =
        SpellWord(language_model->Word(id), &classes) &&
        std::all_of(classes.begin(), classes.end(), [&](unsigned int c) { return c <= widest; }) &&
        used + classes.size() <= std::numeric_limits<uint32_t>::max();
    if (spelled) {
      for (unsigned int c : classes) {
        if (narrow_spellings_) {
          spelling_bytes_.push_back(static_cast<uint8_t>(c));
        } else {
          spelling_classes_.push_back(static_cast<uint16_t>(c));
        }
      }
      used += classes.size();
      const size_t shared = static_cast<size_t>(
          std::mismatch(classes.begin(), classes.end(), previous.begin(), previous.end()).first -
          classes.begin());
      nodes += classes.size() - shared;
      previous.swap(classes);
    }
    // Pushed for unspelled words too, so that ids keep indexing this array. Spellings of 3, none
    // and 2 classes give 0, 3, 3, 5, and the equal pair marks the word without a spelling.
    spelling_begin_.push_back(static_cast<uint32_t>(used));
  }
  spelling_bytes_.shrink_to_fit();
  spelling_classes_.shrink_to_fit();
  lexicon_.Reserve(nodes);
  for (uint32_t id = 0; id < count; ++id) {
    if (spelling_begin_[id] == spelling_begin_[id + 1]) continue;  // not spelled
    SpellingOf(id, &classes);
    // The bonus counts the word's characters, not its classes, which differ when a syllable spells
    // as several classes.
    lexicon_.Add(classes, id,
                 static_cast<float>(WordValue(language_model->WordLogProb(id),
                                              language_model->Word(id).size())));
  }
  lexicon_.Finish();
}

// For each starting block, one tree search covers all ends at once and keeps up to `wanted` words
// per end in a heap. Those words are then aligned, checked by the acceptor and scored like the
// plain candidates. Cells may exceed `wanted` afterwards; RankCandidates trims them.
void LMNBestSearcher::AddDictionaryWords(size_t wanted) {
  PrepareLexicon();
  const uint64_t n = matrix.dims[0];
  if (lexicon_.Empty() || n == 0 || wanted == 0 || posteriors == nullptr) return;
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  // Per end of the present start: the cell's own floor (its `wanted`-th
  // combined score) and a min-heap of the best dictionary words so far.
  std::vector<float> cell_floor;
  std::vector<std::vector<std::pair<float, uint32_t>>> heaps;
  // Ordering by greater makes the standard heap keep its lowest score at the front, the entry to
  // be replaced next.
  auto worse = [](const std::pair<float, uint32_t>& a, const std::pair<float, uint32_t>& b) {
    return a.first > b.first;
  };
  LexiconSpan span;
  std::vector<float> combined;
  std::vector<unsigned int> classes;
  for (uint64_t i = 0; i < n; ++i) {
    span.begin = CellAt(matrix, i, i).first.begin;
    span.ends.clear();
    span.trailing_separator.clear();
    cell_floor.assign(n - i, kNone);
    heaps.assign(n - i, {});
    for (uint64_t j = i; j < n; ++j) {
      const CandidateCell& cell = CellAt(matrix, i, j);
      span.ends.push_back(cell.first.end);
      // Only a span that ends at the last block of the final input may finish without a separator.
      span.trailing_separator.push_back(!(j + 1 == n && last_block));
      // With fewer candidates than wanted the floor stays at minus infinity. Otherwise it is the
      // wanted-th best: for wanted = 3 and scores -2, -5, -7, -9 it is -7, since a word below that
      // could not make the final list.
      if (cell.second.Size() >= wanted) {
        combined.clear();
        for (const Candidate& c : cell.second) combined.push_back(c.second_score.log_value);
        std::nth_element(combined.begin(), combined.begin() + static_cast<std::ptrdiff_t>(wanted - 1),
                         combined.end(), std::greater<float>());
        cell_floor[j - i] = combined[wanted - 1];
      }
    }
    // Never falls during a search, as the scorer requires: a full heap only swaps its lowest entry
    // for a higher one, and until it is full the cell's fixed floor applies.
    auto floor = [&](size_t e) {
      const auto& heap = heaps[e];
      return heap.size() < wanted ? cell_floor[e] : std::max(cell_floor[e], heap.front().first);
    };
    auto offer = [&](size_t e, uint32_t word, float acoustic, float log_prob) {
      const float total = acoustic + log_prob;
      if (!(total > floor(e))) return;
      const CandidateList& cell = CellAt(matrix, i, i + e).second;
      for (const Candidate& c : cell) {
        if (Spells(c.classes, word)) return;  // the plain search's entry stays
      }
      auto& heap = heaps[e];
      if (heap.size() == wanted) {
        std::pop_heap(heap.begin(), heap.end(), worse);
        heap.pop_back();
      }
      heap.emplace_back(total, word);
      std::push_heap(heap.begin(), heap.end(), worse);
    };
    scorer_.Search(lexicon_, *posteriors, blank_class, separator_class, span, floor, offer);
    // Cells are extended only after the search, so the floors and the duplicate check saw the
    // plain candidates alone. The heap holds just scores and ids; Align recovers the path with its
    // frame ranges.
    for (uint64_t j = i; j < n; ++j) {
      CandidateCell& cell = CellAt(matrix, i, j);
      for (const auto& entry : heaps[j - i]) {
        SpellingOf(entry.second, &classes);
        Candidate candidate;
        if (!LexiconScorer::Align(*posteriors, blank_class, separator_class, classes,
                                  cell.first.begin, cell.first.end, span.trailing_separator[j - i],
                                  &candidate)) {
          continue;
        }
        if (acceptor) {
          const int32_t state = Accept(0, classes);
          if (state < 0 || !acceptor->IsFinal(state)) continue;
          candidate.state = state;
        }
        if (ScoreCandidate(&candidate)) cell.second.PushBack(std::move(candidate));
      }
    }
  }
}

// Capped at 0 so that the bonus cannot lift a value above a log probability's maximum. With a
// bonus of 0.5, a value of -6 becomes -4 for 4 characters, and 0 rather than 1 for 14.
double LMNBestSearcher::WordValue(double log_prob, size_t characters) const {
  const double value =
      log_prob + static_cast<double>(length_bonus) * static_cast<double>(characters);
  return value < 0.0 ? value : 0.0;
}

bool LMNBestSearcher::LookUpWord(const std::wstring& word, double* value) const {
  double log_prob = 0.0;
  if (language_model && language_model->held()) {
    if (!language_model->WordLogProb(word, &log_prob)) return false;
    *value = WordValue(log_prob, word.size());
    return true;
  }
  // Without held bytes the tree answers, but only if it was built for the present network, model
  // and bonus. Its values already include the bonus, so WordValue is not applied again.
  if (language_model && lexicon_model_ == language_model.get() && lexicon_network_ == network &&
      lexicon_bonus_ == length_bonus) {
    std::vector<unsigned int> classes;
    float stored = 0.0f;
    if (SpellWord(word, &classes) && lexicon_.Find(classes, &stored) != LexiconTrie::kNoWord) {
      *value = stored;
      return true;
    }
  }
  return false;
}

// The word as written is tried first, then its case forms until one is known. Unlisted words get
// the model's unknown value plus the log of the penalty: -12 with a penalty of 0.01 gives about
// -16.6, with no length bonus.
double LMNBestSearcher::GetWordLogProb(const std::wstring& word, bool* known) const {
  double value = 0.0;
  *known = LookUpWord(word, &value);
  if (!*known) {
    // A word written with capitals that the lexicon lists in another case
    // ("Did", "RESPONSIBLE") is that word.
    std::vector<std::wstring> forms;
    hwrlm::CaseForms(word, &forms);
    for (const std::wstring& form : forms) {
      if (LookUpWord(form, &value)) {
        *known = true;
        break;
      }
    }
  }
  if (*known) return value;
  const double unknown = language_model ? language_model->unknown() : 0.0;
  return unknown + std::log(static_cast<double>(oov_penalty));
}

bool LMNBestSearcher::ScoreCandidate(Candidate* candidate) {
  std::wstring text;
  if (!GetCandidateText(*candidate, &text)) return false;
  bool known = false;
  const float lm = static_cast<float>(GetWordLogProb(text, &known));
  // Copied before mode 0 overwrites the score, so lm_data still records the acoustic part. In that
  // mode a second call on the same candidate would count the language model twice.
  const Prob acoustic = candidate->score;
  const Prob combined = LogProduct(acoustic, LogOnly(lm));
  candidate->second_score = combined;
  if (mode == 0) candidate->score = combined;
  candidate->lm_values.Clear();
  candidate->lm_values.PushBack(lm);
  candidate->lm_flag1 = true;
  candidate->lm_flag2 = !known;
  candidate->lm_data.assign({acoustic.log_value, lm});
  return true;
}

// Sorts indices rather than candidates, then moves the kept ones into a new list. The stable sort
// lets the earlier entry win a tie, so a plain candidate stays ahead of a dictionary word appended
// after it.
bool LMNBestSearcher::RankCandidates(CandidateList& candidates) {
  const size_t n = candidates.Size();
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return candidates[a].second_score.log_value > candidates[b].second_score.log_value;
  });
  const size_t keep = std::min(n, static_cast<size_t>(std::max(nbest, 0)));
  CandidateList ranked;
  ranked.SetStep(32);
  if (!ranked.Reserve(keep)) return false;
  for (size_t k = 0; k < keep; ++k) ranked.PushBack(std::move(candidates[order[k]]));
  candidates = std::move(ranked);
  return true;
}

bool LMNBestSearcher::SearchWordBlock() {
  if (!language_model || network == nullptr) {
    return _ParseResultWithLogging(kFailure, kLogError, kLMSearcherFile, __LINE__,
                                   "SearchWordBlock") == kSuccess;
  }
  // The plain search keeps the widest list, so that words the language
  // model prefers can rise from below the acoustic n best.
  const int32_t wanted = nbest;
  nbest = std::max(wanted, static_cast<int32_t>(kRunBeam));
  const bool searched = NBestSearcher::SearchWordBlock();
  // Restored before the result is checked, so that a failed search also leaves the caller's
  // setting in place.
  nbest = wanted;
  if (!searched) {
    return _ParseResultWithLogging(kFailure, kLogError, kLMSearcherFile, __LINE__,
                                   "SearchWordBlock") == kSuccess;
  }
  const uint64_t n = matrix.dims[0];
  for (uint64_t i = 0; i < n; ++i) {
    for (uint64_t j = i; j < n; ++j) {
      CandidateList& cell = CellAt(matrix, i, j).second;
      // A candidate whose word cannot be spelled cannot be scored (nor shown).
      for (size_t k = cell.Size(); k-- > 0;) {
        if (!ScoreCandidate(&cell[k])) cell.Erase(k, 1);
      }
    }
  }
  AddDictionaryWords(static_cast<size_t>(std::max(nbest, 0)));
  for (uint64_t i = 0; i < n; ++i) {
    for (uint64_t j = i; j < n; ++j) RankCandidates(CellAt(matrix, i, j).second);
  }
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
