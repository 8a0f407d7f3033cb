#include "hwr/src/cursive/searcher/multi_searcher.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "hwr/src/cursive/searcher/lm_nbest_searcher.h"
#include "hwr/src/cursive/searcher/search_acceptor.h"
#include "hwr/src/dnn/dnn.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

constexpr char kMultiSearcherFile[] = "multi_searcher";

// The option's text, or null when the key is absent.
const std::string* MultiOption(const std::map<std::string, std::string>& options,
                               const char* key) {
  const auto found = options.find(key);
  return found == options.end() ? nullptr : &found->second;
}

// The block of entry directory + "/" + name, or null when absent or empty.
boost::shared_ptr<DataBlock> MultiEntry(const ResourceData& resource,
                                        const std::string& directory, const std::string& name) {
  if (!resource) return boost::shared_ptr<DataBlock>();
  const auto found = resource->find(directory + "/" + name);
  if (found == resource->end() || !found->second) return boost::shared_ptr<DataBlock>();
  return found->second;
}

bool MultiParsePenalty(const std::string& text, float* penalty) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value) || value <= 0.0 ||
      value > 3.4e38) {
    return false;
  }
  *penalty = static_cast<float>(value);
  return true;
}

// A length bonus: a number from 0 to 100 (far above any useful value: at
// such a bonus every dictionary word of a few letters is already certain).
bool MultiParseBonus(const std::string& text, float* bonus) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == nullptr || *end != '\0' || !(value >= 0.0 && value <= 100.0)) {
    return false;
  }
  *bonus = static_cast<float>(value);
  return true;
}

bool MultiSameClasses(const Candidate& a, const Candidate& b) { return a.classes == b.classes; }

// ln(e^a + e^b) of two logs, -infinity standing for probability zero.
double MultiLogAdd(double a, double b) {
  if (a < b) std::swap(a, b);
  if (b == -HUGE_VAL) return a;
  return a + std::log1p(std::exp(b - a));
}

// The log of a network probability, -infinity for log zero.
double MultiLogOf(const Prob& p) {
  return p.log_value <= Prob::kLogZero ? -HUGE_VAL : static_cast<double>(p.log_value);
}

}  // namespace

int32_t FindLabelClass(const dnn::Dnn& network, const std::wstring& label) {
  const std::vector<std::wstring>& labels = network.labels();
  for (size_t k = 0; k < labels.size() && k <= 0x7fffffffu; ++k) {
    if (labels[k] == label) return static_cast<int32_t>(k);
  }
  return -1;
}

MultiSearcher::MultiSearcher() { searchers.SetStep(32); }

MultiSearcher::~MultiSearcher() { ClearSearchers(); }

void MultiSearcher::ClearSearchers() {
  for (NBestSearcher* searcher : searchers) delete searcher;
  searchers.Clear();
}

bool MultiSearcher::CreateSearchers(const std::map<std::string, std::string>& options,
                                    const std::string& directory, const SettingPtr& setting,
                                    const ResourceData& resource,
                                    boost::shared_ptr<SearchLanguageModel>* loaded_model) {
  const std::string* list = MultiOption(options, "searchers");
  std::vector<std::string> names;
  if (list == nullptr) {
    names.push_back("nbest");
  } else {
    std::istringstream in(*list);
    std::string name;
    while (std::getline(in, name, ',')) {
      name.erase(0, name.find_first_not_of(" \t"));
      name.erase(name.find_last_not_of(" \t") + 1);
      names.push_back(name);
    }
  }
  if (names.empty()) {
    LogPrint(kLogError, kMultiSearcherFile, __LINE__, "Initialize", "no searcher listed\n");
    return false;
  }
  boost::shared_ptr<const SearchLanguageModel> model;
  for (const std::string& name : names) {
    NBestSearcher* searcher = nullptr;
    if (name == "nbest") {
      searcher = new NBestSearcher();
    } else if (name == "lm") {
      if (!model) {
        const std::string* base = MultiOption(options, "language_model");
        if (base == nullptr || base->empty()) {
          LogPrint(kLogError, kMultiSearcherFile, __LINE__, "Initialize",
                   "searcher \"lm\" without \"language_model\"\n");
          return false;
        }
        boost::shared_ptr<SearchLanguageModel> loaded(new SearchLanguageModel());
        if (!loaded->Open(MultiEntry(resource, directory, *base + ".dict"),
                          MultiEntry(resource, directory, *base + ".hlm"))) {
          LogPrint(kLogError, kMultiSearcherFile, __LINE__, "Initialize",
                   "language model %s/%s cannot be read\n", directory.c_str(), base->c_str());
          return false;
        }
        model = loaded;
        *loaded_model = loaded;
      }
      LMNBestSearcher* lm = nullptr;
      if (setting && setting->locale == LocaleCode::ko_KR) {
        HangulLMNBestSearcher* hangul = new HangulLMNBestSearcher();
        hangul->encoding = encoding;
        lm = hangul;
      } else {
        lm = new LMNBestSearcher();
      }
      lm->language_model = model;
      lm->oov_penalty = oov_penalty;
      lm->length_bonus = length_bonus;
      searcher = lm;
    } else {
      LogPrint(kLogError, kMultiSearcherFile, __LINE__, "Initialize", "unknown searcher \"%s\"\n",
               name.c_str());
      return false;
    }
    if (!searchers.PushBack(searcher)) {
      delete searcher;
      return false;
    }
  }
  return true;
}

int MultiSearcher::Initialize(dnn::Dnn* network, const std::map<std::string, std::string>& options,
                              const std::string& directory, const SettingPtr& setting,
                              const ResourceData& resource) {
  ClearSearchers();
  if (network == nullptr) {
    return _ParseResultWithLogging(kFailure, kLogError, kMultiSearcherFile, __LINE__,
                                   "Initialize");
  }
  if (const std::string* text = MultiOption(options, "disable_using_search_block")) {
    search_block_mode = *text == "true" ? kNoSearchBlock : kUseSearchBlock;
  }
  if (const std::string* text = MultiOption(options, "ligature_class")) {
    if (*text == "no_ligature") {
      ligature_class = kNoLigature;
    } else if (*text == "2_ligature") {
      ligature_class = kTwoLigatures;
    } else {
      LogPrint(kLogError, kMultiSearcherFile, __LINE__, "Initialize",
               "unknown ligature_class \"%s\"\n", text->c_str());
      return kFailure;
    }
  }
  if (const std::string* text = MultiOption(options, "oov_penalty")) {
    if (!MultiParsePenalty(*text, &oov_penalty)) {
      LogPrint(kLogError, kMultiSearcherFile, __LINE__, "Initialize",
               "oov_penalty \"%s\" is not a positive number\n", text->c_str());
      return kFailure;
    }
  }
  if (const std::string* text = MultiOption(options, "length_bonus")) {
    if (!MultiParseBonus(*text, &length_bonus)) {
      LogPrint(kLogError, kMultiSearcherFile, __LINE__, "Initialize",
               "length_bonus \"%s\" is not a number from 0 to 100\n", text->c_str());
      return kFailure;
    }
  }
  boost::shared_ptr<SearchAcceptor> acceptor;
  if (const std::string* name = MultiOption(options, "search_acceptor")) {
    const boost::shared_ptr<DataBlock> block = MultiEntry(resource, directory, *name);
    const boost::shared_ptr<DataBlockElementBase> bytes =
        block ? block->Element() : boost::shared_ptr<DataBlockElementBase>();
    acceptor.reset(new SearchAcceptor());
    if (!bytes || bytes->empty() || !acceptor->Load(bytes->get(), bytes->size())) {
      LogPrint(kLogError, kMultiSearcherFile, __LINE__, "Initialize",
               "search acceptor %s/%s cannot be read\n", directory.c_str(), name->c_str());
      return kFailure;
    }
    // The automaton walks the network's class indices: one made for another
    // class list would refuse or misread every line.
    if (acceptor->classes() != network->labels().size()) {
      LogPrint(kLogError, kMultiSearcherFile, __LINE__, "Initialize",
               "search acceptor %s/%s has %u classes, the network %zu\n", directory.c_str(),
               name->c_str(), acceptor->classes(), network->labels().size());
      return kFailure;
    }
  }
  // The first jamo class of the network, when it has the Hangul jamo.
  encoding.offset = FindLabelClass(*network, std::wstring(1, static_cast<wchar_t>(
                                                                 kCodeLabelTable[0][1])));
  separator_class =
      search_block_mode == kNoSearchBlock ? -1 : FindLabelClass(*network, std::wstring(L" "));

  boost::shared_ptr<SearchLanguageModel> model;
  if (!CreateSearchers(options, directory, setting, resource, &model)) {
    ClearSearchers();
    return _ParseResultWithLogging(kFailure, kLogError, kMultiSearcherFile, __LINE__,
                                   "Initialize");
  }
  const bool alone = searchers.Size() == 1;
  for (NBestSearcher* searcher : searchers) {
    searcher->SetNetwork(network);
    searcher->SetSeparatorClass(separator_class);
    searcher->acceptor = acceptor;
    if (alone) {
      searcher->mode = 0;
      searcher->nbest = kMaxNBest;
    } else if (searcher->GetType() == 1) {
      searcher->nbest = 3;
    } else if (searcher->GetType() == 2) {
      searcher->mode = 1;
      searcher->nbest = 15;
    }
    if (setting) searcher->locale = static_cast<uint32_t>(setting->locale);
    searcher->nbest = std::min(searcher->nbest, kMaxNBest);
    // The dictionary's prefix tree is built with the package, not on the
    // first recognition.
    if (auto* lm = dynamic_cast<LMNBestSearcher*>(searcher)) lm->PrepareLexicon();
  }
  // Every word searcher now holds the words and their values in its own
  // tree and looks them up there: the dictionary's and the model's bytes
  // (several megabytes for a general vocabulary) need not stay beside it.
  if (model) model->ReleaseBytes();
  return kSuccess;
}

int MultiSearcher::RunOneCharacter(const PosteriorView& view,
                                   const std::vector<unsigned int>& classes,
                                   CandidateMatrices* matrices) {
  if (searchers.Empty() || matrices == nullptr || view.data == nullptr || view.classes == 0 ||
      view.frames == 0) {
    return kFailure;
  }
  const SearchAcceptor* acceptor = searchers[0]->acceptor.get();
  const uint64_t blank = view.classes - 1;
  const TimeRange all{0, view.frames};
  CandidateList list;
  list.SetStep(32);
  for (unsigned int c : classes) {
    if (c >= blank) continue;
    int32_t state = 0;
    if (acceptor != nullptr) {
      state = acceptor->Next(0, c);
      if (!acceptor->IsFinal(state)) continue;
    }
    // Forward pass over the three states of a one-class path: only blanks
    // so far, inside the class, blanks after it.
    double before = MultiLogOf(view.At(0, blank));
    double inside = MultiLogOf(view.At(0, c));
    double after = -HUGE_VAL;
    for (uint64_t t = 1; t < view.frames; ++t) {
      const double b = MultiLogOf(view.At(t, blank));
      after = MultiLogAdd(inside, after) + b;
      inside = MultiLogAdd(before, inside) + MultiLogOf(view.At(t, c));
      before += b;
    }
    const double total = MultiLogAdd(inside, after);
    if (!(total > Prob::kLogZero)) continue;
    const Prob score = LogOnly(static_cast<float>(total));
    Candidate candidate;
    candidate.AppendEntry(c, score, all);
    candidate.score = score;
    candidate.second_score = score;
    candidate.state = state;
    if (!list.PushBack(candidate)) return kFailure;
  }
  if (list.Empty()) return kFailure;
  SortCandidatesByScore(list, &sort_scratch_);
  if (list.Size() > static_cast<size_t>(kMaxNBest)) list.Erase(kMaxNBest, list.Size() - kMaxNBest);
  CandidateMatrix matrix;
  ResetCandidateMatrix(1, &matrix);
  CellAt(matrix, 0, 0).first = all;
  CellAt(matrix, 0, 0).second = std::move(list);
  return matrices->PushBack(matrix) ? kSuccess : kFailure;
}

void MultiSearcher::FindBlocks(const MutableArray<TimeRange>& ranges, const PosteriorView& view,
                               std::vector<TimeRange>* blocks) const {
  blocks->clear();
  const uint64_t frames = view.frames;
  if (frames == 0) return;
  const bool cuts = search_block_mode == kUseSearchBlock && separator_class >= 0 &&
                    static_cast<uint64_t>(separator_class) < view.classes;
  if (!cuts) {
    blocks->push_back(TimeRange{0, frames});
    return;
  }
  // Cuts only between the strokes' first and last frame, so that no block
  // holds nothing but separator frames at the line's ends.
  uint64_t first = frames;
  uint64_t last = 0;
  for (const TimeRange& range : ranges) {
    if (range.IsNoFrame() || range.begin >= range.end || range.begin >= frames) continue;
    first = std::min(first, range.begin);
    last = std::max(last, std::min(range.end, frames));
  }
  const uint64_t c = static_cast<uint64_t>(separator_class);
  uint64_t begin = 0;
  bool content = false;  // a non-separator frame since the last cut
  for (uint64_t t = 0; t < frames; ++t) {
    Prob& p = view.At(t, c);
    const bool certain = p.log_value >= 0.0f;
    if (!certain) {
      content = true;
      continue;
    }
    // The cut goes after the last frame of a stretch of certain separators.
    const bool stretch_ends = t + 1 >= frames || view.At(t + 1, c).log_value < 0.0f;
    if (content && stretch_ends && t >= first && t + 1 < last) {
      blocks->push_back(TimeRange{begin, t + 1});
      begin = t + 1;
      content = false;
    }
  }
  blocks->push_back(TimeRange{begin, frames});
}

void MultiSearcher::MergeInto(const CandidateMatrix& from, bool replace, CandidateMatrix* into) {
  const uint64_t n = into->dims[0];
  for (uint64_t i = 0; i < n; ++i) {
    for (uint64_t j = i; j < n; ++j) {
      CandidateList& cell = CellAt(*into, i, j).second;
      const CandidateList& other = CellAt(from, i, j).second;
      for (const Candidate& candidate : other) {
        Candidate* same = nullptr;
        for (Candidate& held : cell) {
          if (MultiSameClasses(held, candidate)) {
            same = &held;
            break;
          }
        }
        if (same == nullptr) {
          cell.PushBack(candidate);
        } else if (replace) {
          *same = candidate;
        }
      }
      SortCandidatesByScore(cell, &sort_scratch_);
      if (cell.Size() > static_cast<size_t>(kMaxNBest)) {
        cell.Erase(kMaxNBest, cell.Size() - kMaxNBest);
      }
    }
  }
}

bool MultiSearcher::SearchBlock(size_t b, CandidateMatrix* merged) {
  for (size_t s = 0; s < searchers.Size(); ++s) {
    NBestSearcher* searcher = searchers[s];
    searcher->block = &blocks_[b];
    searcher->last_block = b + 1 == blocks_.size();
    if (!searcher->Run()) return false;
    if (s == 0) {
      *merged = searcher->matrix;
    } else if (searcher->matrix.dims[0] == merged->dims[0] &&
               searcher->matrix.dims[1] == merged->dims[1]) {
      MergeInto(searcher->matrix, searcher->GetType() == 2, merged);
    }
  }
  return true;
}

namespace {

// True when no cell of the matrix holds a candidate.
bool NoCandidate(const CandidateMatrix& m) {
  const uint64_t n = m.dims[0];
  for (uint64_t i = 0; i < n; ++i) {
    for (uint64_t j = i; j < n; ++j) {
      if (!CellAt(m, i, j).second.Empty()) return false;
    }
  }
  return true;
}

}  // namespace

int MultiSearcher::Run(const MutableArray<TimeRange>& ranges, const PosteriorView& view,
                       CandidateMatrices* matrices) {
  std::vector<UncertainGapFrame> gaps;
  gaps.swap(uncertain_gaps);
  if (searchers.Empty() || matrices == nullptr || view.data == nullptr || view.classes == 0) {
    return kFailure;
  }
  view_ = view;
  if (gaps.empty() || separator_class < 0 ||
      static_cast<uint64_t>(separator_class) >= view_.classes) {
    return SearchBlocks(ranges, matrices);
  }
  // The first reading, with the gaps open, only decides them; without a
  // language-model searcher no candidate names a dictionary word, and
  // every gap stays as the word extractor made it.
  std::vector<int> decisions(gaps.size(), 0);
  bool words = false;
  for (NBestSearcher* searcher : searchers) {
    words = words || dynamic_cast<LMNBestSearcher*>(searcher) != nullptr;
  }
  if (words) {
    // Only the blocks that hold a gap are read, each decided and dropped at
    // once: at most one block a gap more than the line's own reading.
    FindBlocks(ranges, view_, &blocks_);
    for (NBestSearcher* searcher : searchers) {
      searcher->posteriors = &view_;
      searcher->blank_class = static_cast<uint32_t>(view_.classes - 1);
    }
    for (size_t b = 0; b < blocks_.size(); ++b) {
      const TimeRange& block = blocks_[b];
      const bool holds = std::any_of(gaps.begin(), gaps.end(), [&](const UncertainGapFrame& gap) {
        return gap.frame >= block.begin && gap.frame < block.end;
      });
      if (!holds) continue;
      // A block that cannot be read leaves its gaps to the word extractor.
      CandidateMatrix matrix;
      if (SearchBlock(b, &matrix)) DecideUncertainGaps(gaps, block, matrix, &decisions);
    }
  }
  const uint64_t c = static_cast<uint64_t>(separator_class);
  for (size_t k = 0; k < gaps.size(); ++k) {
    const UncertainGapFrame& gap = gaps[k];
    if (gap.frame >= view_.frames || gap.original.size() != view_.classes) continue;
    // A certain space there is another gap's certain break: it stays.
    if (view_.At(gap.frame, c).log_value >= 0.0f) continue;
    const bool split = decisions[k] == 1 || (decisions[k] == 0 && gap.forced);
    for (uint64_t cls = 0; cls < view_.classes; ++cls) {
      view_.At(gap.frame, cls) = split ? Prob(cls == c ? 1.0f : 0.0f) : gap.original[cls];
    }
  }
  return SearchBlocks(ranges, matrices);
}

int MultiSearcher::SearchBlocks(const MutableArray<TimeRange>& ranges,
                                CandidateMatrices* matrices) {
  FindBlocks(ranges, view_, &blocks_);
  if (blocks_.empty()) return kFailure;
  for (NBestSearcher* searcher : searchers) {
    searcher->posteriors = &view_;
    searcher->blank_class = static_cast<uint32_t>(view_.classes - 1);
  }
  // A block whose frames read as nothing but separators and blanks (a
  // stroke the network takes for none, between two word gaps) has no
  // candidate: the line would have no reading across it. Its frames go to
  // the next block, or, for the last block, to the one before, searched
  // again; the strokes of those frames are then read with that word.
  const size_t first = matrices->Size();
  for (size_t b = 0; b < blocks_.size(); ++b) {
    CandidateMatrix merged;
    if (!SearchBlock(b, &merged)) return kFailure;
    if (NoCandidate(merged) && blocks_.size() > 1) {
      if (b + 1 < blocks_.size()) {
        blocks_[b + 1].begin = blocks_[b].begin;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
        --b;
        continue;
      }
      if (matrices->Size() > first) {
        blocks_[b - 1].end = blocks_[b].end;
        blocks_.pop_back();
        matrices->Erase(matrices->Size() - 1, 1);
        --b;
        if (!SearchBlock(b, &merged)) return kFailure;
      }
    }
    if (!matrices->PushBack(merged)) return kFailure;
  }
  return kSuccess;
}

namespace {

// The first candidate of a cell: 1 a word of the language model's
// dictionary, -1 an unknown word of two characters or more, 2 one character
// that is no dictionary word, 0 anything else (no candidate, not scored by
// the model).
int FirstWordKind(const CandidateMatrix& m, uint64_t i, uint64_t j) {
  const CandidateList& cell = CellAt(m, i, j).second;
  if (cell.Empty()) return 0;
  if (cell[0].lm_flag1 && !cell[0].lm_flag2) return 1;
  if (cell[0].classes.size() == 1) return 2;
  if (!cell[0].lm_flag1) return 0;
  return cell[0].classes.size() >= 2 ? -1 : 0;
}

// The network's log probability of the first candidate of a cell (as the
// language-model searcher keeps it), or -infinity.
float FirstAcoustic(const CandidateMatrix& m, uint64_t i, uint64_t j) {
  const CandidateList& cell = CellAt(m, i, j).second;
  if (cell.Empty() || cell[0].lm_data.empty()) return -HUGE_VALF;
  return cell[0].lm_data[0];
}

// The letter that the first candidate of segment k reads, when it is one
// ASCII letter; otherwise 0.
wchar_t SingleLetter(const CandidateMatrix& m, uint64_t k,
                     const std::vector<std::wstring>& labels) {
  const CandidateList& cell = CellAt(m, k, k).second;
  if (cell.Empty() || cell[0].classes.size() != 1) return 0;
  const unsigned int c = cell[0].classes[0];
  if (c >= labels.size() || labels[c].size() != 1) return 0;
  const wchar_t letter = labels[c][0];
  const bool ascii = (letter >= L'a' && letter <= L'z') || (letter >= L'A' && letter <= L'Z');
  return ascii ? letter : 0;
}

}  // namespace

void MultiSearcher::DecideUncertainGaps(const std::vector<UncertainGapFrame>& gaps,
                                        const TimeRange& block, const CandidateMatrix& matrix,
                                        std::vector<int>* decisions) const {
  const uint64_t n = matrix.dims[0];
  if (n < 2) return;
  // The gap that ends each word segment, where it is one of `gaps`.
  std::vector<size_t> gap_after(n, decisions->size());
  for (size_t g = 0; g < gaps.size() && g < decisions->size(); ++g) {
    const uint64_t frame = gaps[g].frame;
    if (frame < block.begin || frame >= block.end) continue;
    // The word segment holding the frame, which it ends: a word may end there.
    uint64_t b = n;
    for (uint64_t k = 0; k + 1 < n; ++k) {
      const TimeRange& range = CellAt(matrix, k, k).first;
      if (frame >= range.begin && frame < range.end) b = k;
    }
    if (b >= n) continue;
    const int left = FirstWordKind(matrix, b, b);
    const int right = FirstWordKind(matrix, b + 1, b + 1);
    const int across = FirstWordKind(matrix, b, b + 1);
    if (left == 1 && right == 1 && across == -1) (*decisions)[g] = 1;
    if (across == 1 && (left == -1 || right == -1)) (*decisions)[g] = 2;
    // A character written apart from a word that is itself cut ("A fri
    // can"): joined when the three segments across the gap make a
    // dictionary word, one of them a single character and one an unknown
    // word, where the two across the gap alone make none.
    if ((*decisions)[g] == 0 && across != 1) {
      for (uint64_t i = (b > 0 ? b - 1 : 0); i <= b && i + 2 < n; ++i) {
        if (FirstWordKind(matrix, i, i + 2) != 1) continue;
        bool single = false;
        bool unknown = false;
        for (uint64_t k = i; k <= i + 2; ++k) {
          const int kind = FirstWordKind(matrix, k, k);
          single = single || kind == 2;
          unknown = unknown || kind == -1;
        }
        if (single && unknown) (*decisions)[g] = 2;
      }
    }
    // Both readings are words, a single character beside a dictionary word
    // counted as one ("a way" against "away", "B ear" against "Bear"; two
    // single characters decide nothing, "1 2" against "12"): the one the
    // network reads better over the same frames (the gap's frame weighed as
    // the word extractor weighs it).
    const bool word_left = left == 1 || left == 2;
    const bool word_right = right == 1 || right == 2;
    if (across == 1 && word_left && word_right && (left == 1 || right == 1)) {
      const float split = FirstAcoustic(matrix, b, b) + FirstAcoustic(matrix, b + 1, b + 1);
      const float joined = FirstAcoustic(matrix, b, b + 1);
      if (std::isfinite(split) && std::isfinite(joined)) (*decisions)[g] = split > joined ? 1 : 2;
    }
    gap_after[b] = g;
  }
  JoinLoneLetters(matrix, gap_after, decisions);
}

void MultiSearcher::JoinLoneLetters(const CandidateMatrix& matrix,
                                    const std::vector<size_t>& gap_after,
                                    std::vector<int>* decisions) const {
  const uint64_t n = matrix.dims[0];
  if (n < kLoneLetterRun || gap_after.size() != n || searchers.Empty() ||
      searchers[0]->network == nullptr) {
    return;
  }
  const std::vector<std::wstring>& labels = searchers[0]->network->labels();
  // A segment read as one letter: its case, or 0.
  const auto letter_case = [&](uint64_t k) {
    const wchar_t letter = SingleLetter(matrix, k, labels);
    if (letter >= L'a' && letter <= L'z') return 1;
    if (letter >= L'A' && letter <= L'Z') return 2;
    return 0;
  };
  for (uint64_t k = 0; k < n; ++k) {
    const wchar_t lone = SingleLetter(matrix, k, labels);
    if (lone < L'b' || lone > L'z') continue;
    bool found = false;
    for (uint64_t length = n; length >= kLoneLetterRun && !found; --length) {
      for (uint64_t i = (k + 1 >= length ? k + 1 - length : 0); i <= k && !found; ++i) {
        const uint64_t j = i + length - 1;
        if (j >= n) break;
        bool run = letter_case(i) != 0;
        for (uint64_t m = i; m < j; ++m) {
          run = run && gap_after[m] < decisions->size() && letter_case(m + 1) == 1;
        }
        if (!run || FirstWordKind(matrix, i, j) != 1) continue;
        for (uint64_t m = i; m < j; ++m) (*decisions)[gap_after[m]] = 2;
        found = true;
      }
    }
  }
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
