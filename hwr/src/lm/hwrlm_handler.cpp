#include "hwr/src/lm/hwrlm_handler.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/lm/lattice_expander.h"
#include "hwr/src/lm/lm_format.h"

namespace varnel {
namespace hwrlm {
namespace {

constexpr char kHwrlmHandlerSource[] = "hwrlm_handler";

// How the words of a language are divided into model units.
enum class Chain { kPlain, kEnglish, kKorean };

// One load of the models: the dictionary and the model read in place from
// the blocks at `dictionary_bytes` and `model_bytes`, for `chain`. `owners`
// are the live handlers whose Init loaded these blocks; `runs` the searches
// reading the load now.
struct ModelLoad {
  std::vector<const HwrlmHandler*> owners;
  int runs = 0;
  Chain chain = Chain::kPlain;
  WordDictionary dictionary;
  BigramModel model;
  const void* dictionary_bytes = nullptr;
  const void* model_bytes = nullptr;
  uint32_t dictionary_size = 0;
  uint32_t model_size = 0;

  bool Holds(Chain c, const ResourceBlock& d, const ResourceBlock& m) const {
    return chain == c && dictionary_bytes == d.data && dictionary_size == d.size &&
           model_bytes == m.data && model_size == m.size;
  }
};

// The library's single model store (see the header): the loads of live
// handlers in the order of their Inits; the last one is the store's models,
// which every Run reads. A load stays while one of its loaders lives, so
// that when the last loader of the current load is gone the store goes back
// to the load before it rather than to none while handlers that loaded it
// still run.
struct ModelStore {
  std::vector<std::shared_ptr<ModelLoad>> loads;
};

// The store, its mutex and the signal of a finished run are never destroyed:
// handlers held by objects that live until the process's exit (an engine a
// program never closed) leave the store in their destructors, which may run
// after every static of this library is gone. A destroyed store would be read
// after its free.
ModelStore& Store() {
  static ModelStore* const store = new ModelStore();
  return *store;
}

// Guards the store's list, the owners and the run counts.
std::mutex& StoreMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

std::condition_variable& RunDone() {
  static std::condition_variable* const done = new std::condition_variable();
  return *done;
}

// Removes `handler` from the owners of every load but `keep`, and drops the
// loads left without owners from the store. Called with the mutex held.
void LeaveLoads(const HwrlmHandler* handler, const ModelLoad* keep,
                std::vector<std::shared_ptr<ModelLoad>>* dropped) {
  auto& loads = Store().loads;
  for (auto it = loads.begin(); it != loads.end();) {
    ModelLoad& load = **it;
    if (&load != keep) {
      load.owners.erase(std::remove(load.owners.begin(), load.owners.end(), handler),
                        load.owners.end());
    }
    if (load.owners.empty()) {
      dropped->push_back(*it);
      it = loads.erase(it);
    } else {
      ++it;
    }
  }
}

// Waits, with the mutex held by `lock`, until no run reads any of `dropped`:
// their blocks may be released once their loaders are gone.
void WaitForRuns(std::unique_lock<std::mutex>& lock,
                 const std::vector<std::shared_ptr<ModelLoad>>& dropped) {
  RunDone().wait(lock, [&] {
    for (const auto& load : dropped) {
      if (load->runs != 0) return false;
    }
    return true;
  });
}

Chain ChainOf(LocaleCode::IsoCode language) {
  switch (language) {
    case LocaleCode::en_AS:
    case LocaleCode::en_UK:
    case LocaleCode::en_US:
    case LocaleCode::en_CA:
      return Chain::kEnglish;
    case LocaleCode::ko_KR:
      return Chain::kKorean;
    default:
      return Chain::kPlain;
  }
}

// Ranking key of a score: NaN ranks below everything.
inline double Key(double score) {
  return score != score ? -std::numeric_limits<double>::infinity() : score;
}

// A partial path: `node` (an index into the usable nodes, -1 for the start)
// reached with `state` (the last model word, or kNoWord) after `prev`.
struct Hypothesis {
  double score;
  uint32_t state;
  int64_t prev;
  int64_t node;
};

// Hypotheses kept_[from, to) (best first) extended by one node (`node`, -1
// for none) with the score `step`, reaching the model state `state`.
struct Arrival {
  double step;
  uint32_t state;
  size_t from;
  size_t to;
  int64_t node;
};

// The next hypothesis (kept_[at]) of run `run` in a merge, ranked by `key`.
struct MergeHead {
  double key;
  size_t run;
  size_t at;
};

// The surviving hypotheses kept_[from, to) of one state at a position.
struct Group {
  uint32_t state;
  size_t from;
  size_t to;
};

// The n-best search over one graph with one load of the models.
class Search {
 public:
  Search(const ModelLoad& store, bool expand) : store_(store), expand_(expand) {}

  void Run(const hwr::Lattice::Graph& graph, int wanted, std::vector<Path>* paths);

 private:
  // Appends the model word ids of the node's text to units_.
  void AddUnits(const std::wstring& text);
  // ln P of the node's units after `state`; the state after them in *next.
  double Score(size_t node, uint32_t state, uint32_t* next) const;
  void BuildPath(int64_t last, double score, Path* path) const;
  // Appends to kept_ the best `keep` hypotheses of the sorted runs, best
  // first.
  void Merge(const Arrival* runs, size_t count, size_t keep);

  const ModelLoad& store_;
  const bool expand_;
  std::vector<const hwr::Lattice::Node*> nodes_;  // usable nodes, list order
  std::vector<double> weights_;                   // their scores, NaN as -inf
  std::vector<uint32_t> units_;                   // model ids of all nodes' units
  std::vector<size_t> unit_begin_;                // node k: units_[unit_begin_[k], unit_begin_[k+1])
  std::vector<Hypothesis> kept_;                  // surviving hypotheses
  std::vector<TextRange> words_;                  // scratch
  std::vector<TextRange> unit_texts_;                 // scratch
  std::vector<MergeHead> heap_;                   // scratch of Merge
};

void Search::AddUnits(const std::wstring& text) {
  words_.clear();
  SplitWords(text, &words_);
  unit_texts_.clear();
  for (const TextRange& word : words_) {
    if (store_.chain == Chain::kEnglish) {
      EnglishLatticeExpander::Expand(word, &unit_texts_);
    } else if (store_.chain == Chain::kKorean && expand_) {
      KoreanUnitExpander::Expand(word, store_.dictionary, &unit_texts_);
    } else {
      unit_texts_.push_back(word);
    }
  }
  for (const TextRange& unit : unit_texts_) {
    units_.push_back(store_.dictionary.Find(unit.text, unit.length));
  }
}

double Search::Score(size_t node, uint32_t state, uint32_t* next) const {
  double log_prob = 0.0;
  for (size_t k = unit_begin_[node]; k < unit_begin_[node + 1]; ++k) {
    log_prob += store_.model.LogProb(state, units_[k]);
    state = units_[k];
  }
  *next = state;
  return log_prob;
}

void Search::BuildPath(int64_t last, double score, Path* path) const {
  path->score = score;
  for (int64_t h = last; h >= 0 && kept_[static_cast<size_t>(h)].node >= 0;
       h = kept_[static_cast<size_t>(h)].prev) {
    const hwr::Lattice::Node& node = *nodes_[static_cast<size_t>(kept_[static_cast<size_t>(h)].node)];
    path->tokens.push_back(Token{node.text, node.score, node.memory});
  }
  std::reverse(path->tokens.begin(), path->tokens.end());
  for (size_t k = 0; k < path->tokens.size(); ++k) {
    if (k > 0) path->text.push_back(L' ');
    path->text += path->tokens[k].text;
  }
}

void Search::Run(const hwr::Lattice::Graph& graph, int wanted, std::vector<Path>* paths) {
  const int start = graph.start;
  const int end = graph.end;
  if (end < start) return;
  const size_t keep = static_cast<size_t>(std::min(wanted, HwrlmHandler::kMaxPaths));

  // Usable nodes and the positions they touch, numbered densely.
  std::vector<int> positions = {start, end};
  for (const hwr::Lattice::Node& node : graph.nodes) {
    if (node.begin < start || node.end > end || node.begin >= node.end) continue;
    nodes_.push_back(&node);
    positions.push_back(node.begin);
    positions.push_back(node.end);
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  auto index_of = [&positions](int position) {
    return static_cast<size_t>(std::lower_bound(positions.begin(), positions.end(), position) -
                               positions.begin());
  };

  // Nodes by the position they begin at (list order kept), their units and
  // weights, computed once per run.
  const size_t count = nodes_.size();
  std::vector<size_t> begin_of(count);
  std::vector<size_t> end_of(count);
  std::vector<size_t> bucket(positions.size() + 1, 0);
  weights_.resize(count);
  unit_begin_.assign(1, 0);
  for (size_t k = 0; k < count; ++k) {
    begin_of[k] = index_of(nodes_[k]->begin);
    end_of[k] = index_of(nodes_[k]->end);
    ++bucket[begin_of[k] + 1];
    const double weight = nodes_[k]->score;
    weights_[k] = Key(weight);
    AddUnits(nodes_[k]->text);
    unit_begin_.push_back(units_.size());
  }
  for (size_t p = 1; p < bucket.size(); ++p) bucket[p] += bucket[p - 1];
  std::vector<size_t> by_begin(count);
  {
    std::vector<size_t> fill(bucket.begin(), bucket.end() - 1);
    for (size_t k = 0; k < count; ++k) by_begin[fill[begin_of[k]]++] = k;
  }

  // At every position the surviving hypotheses are grouped by model state,
  // each group best first. A node extends a whole group by one step (its
  // score plus the model's score of its units after that state), which keeps
  // the group's order; so what arrives at a position is a set of sorted runs,
  // and the best `keep` per state are found by merging them. The bigram
  // score of any continuation depends only on the state, so keeping the best
  // `keep` per position and state keeps the exact n-best.
  std::vector<std::vector<Arrival>> arriving(positions.size());
  const size_t first = index_of(start);
  const size_t last = index_of(end);
  kept_.push_back({0.0, store_.model.begin_word(), -1, -1});
  std::vector<Group> groups = {{store_.model.begin_word(), 0, 1}};
  for (size_t p = first; p < last; ++p) {
    if (p != first) {
      std::vector<Arrival> runs = std::move(arriving[p]);
      arriving[p] = std::vector<Arrival>();
      groups.clear();
      std::stable_sort(runs.begin(), runs.end(),
                       [](const Arrival& a, const Arrival& b) { return a.state < b.state; });
      for (size_t i = 0; i < runs.size();) {
        size_t j = i;
        while (j < runs.size() && runs[j].state == runs[i].state) ++j;
        const size_t from = kept_.size();
        Merge(runs.data() + i, j - i, keep);
        groups.push_back({runs[i].state, from, kept_.size()});
        i = j;
      }
    }
    for (size_t b = bucket[p]; b < bucket[p + 1]; ++b) {
      const size_t k = by_begin[b];
      std::vector<Arrival>& target = arriving[end_of[k]];
      for (const Group& group : groups) {
        uint32_t next = kNoWord;
        const double step = weights_[k] + Score(k, group.state, &next);
        target.push_back({step, next, group.from, group.to, static_cast<int64_t>(k)});
      }
    }
  }

  // Complete paths: every run gets the sentence end after its state, then
  // the best `keep` of all of them.
  std::vector<Arrival>& complete = arriving[last];
  if (first == last) complete.push_back({0.0, store_.model.begin_word(), 0, 1, -1});
  const uint32_t end_word = store_.model.end_word();
  if (end_word != kNoWord) {
    for (Arrival& run : complete) run.step += store_.model.LogProb(run.state, end_word);
  }
  const size_t from = kept_.size();
  Merge(complete.data(), complete.size(), keep);
  for (size_t h = from; h < kept_.size(); ++h) {
    Path path;
    BuildPath(static_cast<int64_t>(h), kept_[h].score, &path);
    paths->push_back(std::move(path));
  }
}

void Search::Merge(const Arrival* runs, size_t count, size_t keep) {
  // Heap of the next hypothesis of each run: best score first, then the
  // earlier run, so that equal scores come out in a fixed order.
  using Head = MergeHead;
  auto worse = [](const Head& a, const Head& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.run > b.run;
  };
  std::vector<Head>& heap = heap_;
  heap.clear();
  for (size_t r = 0; r < count; ++r) {
    if (runs[r].from < runs[r].to) {
      heap.push_back({Key(kept_[runs[r].from].score + runs[r].step), r, runs[r].from});
    }
  }
  std::make_heap(heap.begin(), heap.end(), worse);
  size_t taken = 0;
  while (!heap.empty() && taken < keep) {
    std::pop_heap(heap.begin(), heap.end(), worse);
    Head head = heap.back();
    heap.pop_back();
    const Arrival& run = runs[head.run];
    const double score = kept_[head.at].score + run.step;
    kept_.push_back({score, run.state, run.node < 0 ? -1 : static_cast<int64_t>(head.at), run.node});
    ++taken;
    if (++head.at < run.to) {
      head.key = Key(kept_[head.at].score + run.step);
      heap.push_back(head);
      std::push_heap(heap.begin(), heap.end(), worse);
    }
  }
}

}  // namespace

constexpr const char HwrlmHandler::kDictionaryName[];
constexpr const char HwrlmHandler::kModelName[];
constexpr int HwrlmHandler::kMaxPaths;

HwrlmHandler::~HwrlmHandler() {
  std::vector<std::shared_ptr<ModelLoad>> dropped;
  std::unique_lock<std::mutex> lock(StoreMutex());
  LeaveLoads(this, nullptr, &dropped);
  WaitForRuns(lock, dropped);
}

int HwrlmHandler::Init(const char* locale, const ResourceBlockTable& blocks) {
  const LocaleCode::IsoCode language = Locale::GetIsoCode(locale != nullptr ? locale : "");
  if (language == LocaleCode::kNoLocale) {
    LogPrint(kLogError, kHwrlmHandlerSource, __LINE__, "Init", "unknown language code %d\n",
             static_cast<int>(language));
    return kFileOpenError;
  }
  const auto dictionary_block = blocks.find(kDictionaryName);
  if (dictionary_block == blocks.end()) {
    LogPrint(kLogError, kHwrlmHandlerSource, __LINE__, "Init", "can not find dictionary file\n");
    return kFailure;
  }
  const auto model_block = blocks.find(kModelName);
  if (model_block == blocks.end()) {
    LogPrint(kLogError, kHwrlmHandlerSource, __LINE__, "Init",
             "can not find language model file\n");
    return kFailure;
  }
  // Loaded beside the store, which is replaced only when both files are good.
  WordDictionary dictionary;
  if (!dictionary.Open(dictionary_block->second.data, dictionary_block->second.size)) {
    LogPrint(kLogError, kHwrlmHandlerSource, __LINE__, "Init", "invalid dictionary file\n");
    return kFailure;
  }
  BigramModel model;
  if (!model.Open(model_block->second.data, model_block->second.size)) {
    LogPrint(kLogError, kHwrlmHandlerSource, __LINE__, "Init", "invalid language model file\n");
    return kFailure;
  }
  if (model.vocabulary() != dictionary.size()) {
    LogPrint(kLogError, kHwrlmHandlerSource, __LINE__, "Init",
             "language model does not match the dictionary\n");
    return kFailure;
  }
  const Chain chain = ChainOf(language);
  std::vector<std::shared_ptr<ModelLoad>> dropped;
  std::unique_lock<std::mutex> lock(StoreMutex());
  auto& loads = Store().loads;
  // The same blocks again (another set of the same package's modules): their
  // load is shared, so that handlers running with it are not disturbed, and
  // lives until its last loader is gone.
  std::shared_ptr<ModelLoad> load;
  for (auto it = loads.begin(); it != loads.end(); ++it) {
    if ((*it)->Holds(chain, dictionary_block->second, model_block->second)) {
      load = *it;
      loads.erase(it);
      break;
    }
  }
  if (load == nullptr) {
    load = std::make_shared<ModelLoad>();
    load->chain = chain;
    load->dictionary = dictionary;
    load->model = model;
    load->dictionary_bytes = dictionary_block->second.data;
    load->dictionary_size = dictionary_block->second.size;
    load->model_bytes = model_block->second.data;
    load->model_size = model_block->second.size;
  }
  if (std::find(load->owners.begin(), load->owners.end(), this) == load->owners.end()) {
    load->owners.push_back(this);
  }
  // The last successful Init decides the store's models.
  loads.push_back(load);
  // This handler's earlier load, if any, is no longer its own.
  LeaveLoads(this, load.get(), &dropped);
  WaitForRuns(lock, dropped);
  return kSuccess;
}

int HwrlmHandler::Run(const hwr::Lattice::Graph* graph, std::vector<Path>* paths, int wanted,
                      bool expand) const {
  if (graph == nullptr || paths == nullptr) return kFailure;
  std::shared_ptr<ModelLoad> load;
  {
    std::lock_guard<std::mutex> lock(StoreMutex());
    const auto& loads = Store().loads;
    if (loads.empty()) return kFailure;
    load = loads.back();
    ++load->runs;
  }
  // The load is read as it is for the whole search: an Init meanwhile makes
  // another load the store's for later runs, and its loaders wait for this
  // run before their blocks go.
  struct RunEnd {
    ModelLoad& load;
    ~RunEnd() {
      std::lock_guard<std::mutex> lock(StoreMutex());
      if (--load.runs == 0) RunDone().notify_all();
    }
  } end{*load};
  paths->clear();
  if (wanted <= 0) return kSuccess;
  Search search(*load, expand);
  search.Run(*graph, wanted, paths);
  return kSuccess;
}

}  // namespace hwrlm
}  // namespace varnel
