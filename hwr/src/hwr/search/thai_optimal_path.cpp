#include "hwr/src/hwr/search/thai_optimal_path.h"

#include <vector>

#include "hwr/src/hwr/syntax_parser/thai_syntax_parser.h"

namespace varnel {
namespace hwr {

namespace {

// Score share that a chunk no dictionary word reaches at all costs.
constexpr double kUnsplitCost = 0.3;
// Weight lost per number in a word of more than two chunks.
constexpr double kNumberCost = 0.1;

// The cluster form of the parser over `text`; the parser's result code is not
// looked at. An empty or rejected normal form becomes the text itself.
struct ClusterParse {
  bool verdict = true;
  uint32_t clusters = 0;
  uint32_t numbers = 0;
  std::wstring normalized;
  bool rejected = false;  // rejected, or accepted with an empty normal form

  ClusterParse(SyntaxParser* parser, const std::wstring& text) {
    if (parser != nullptr) parser->Parse(text, &normalized, &verdict, &clusters, &numbers);
    if (!verdict || normalized.empty()) {
      rejected = true;
      normalized = text;
    }
  }
};

}  // namespace

ThaiOptimalPath::~ThaiOptimalPath() = default;

Result ThaiOptimalPath::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  InitializeMembers(setting, resource_data);
  const DictionaryLoad load = LoadTreeDictionary(resource_data, &tree_, &dictionaryKind);
  if (load != DictionaryLoad::kLoaded) return kFailure;
  AddSyntaxParser(new ThaiSyntaxParser());
  return kSuccess;
}

double ThaiOptimalPath::ScoreWord(bool /*complete*/, word_searcher::Segment* word, double score) {
  const ClusterParse parse(SingleParser(), word->text);
  double weight = parse.rejected ? 0.5 : 1.0;
  if (SplitChunks(parse.normalized).size() > 2) {
    weight -= kNumberCost * static_cast<int32_t>(parse.numbers);
  }
  word->score_sum += score;
  return (word->score_sum / static_cast<double>(word->candidate_count)) * weight;
}

Result ThaiOptimalPath::RescorePaths(const Lattice& /*lattice*/, PathList* closed) {
  for (PathList::IterList path = closed->begin(); path != closed->end(); ++path) {
    std::wstring text;
    for (auto word = path->segments.begin(); word != path->segments.end(); ++word) {
      if (word != path->segments.begin()) text.push_back(L' ');
      text += word->text;
    }
    RescoreText(text, &path->score);
  }
  return kSuccess;
}

bool ThaiOptimalPath::RescoreText(const std::wstring& t, double* score) const {
  const ClusterParse parse(SingleParser(), t);
  double factor = 1.0;
  const std::vector<std::wstring> chunks = SplitChunks(parse.normalized);
  for (const std::wstring& chunk : chunks) {
    if (static_cast<int32_t>(parse.clusters) <= 1 || chunk.size() < 2) continue;
    int32_t reach = 0;
    if (SegmentWords(chunk, 0, &reach) == kNoSplit) {
      // The share of the chunk that no dictionary word reached, in percent.
      const uint64_t length = chunk.size();
      const uint64_t missed = (length - static_cast<uint64_t>(reach)) * 100u;
      factor -= (static_cast<double>(missed) / static_cast<double>(length)) * kUnsplitCost / 100.0;
    }
  }
  if (chunks.size() > 2) factor -= kNumberCost * static_cast<int32_t>(parse.numbers);
  *score *= factor;
  return factor >= 1.0;
}

int ThaiOptimalPath::SegmentWords(const std::wstring& t, uint64_t start, int32_t* reach) const {
  std::vector<bool> failed(t.size() + 1, false);
  return SegmentWordsFrom(t, start, reach, &failed);
}

int ThaiOptimalPath::SegmentWordsFrom(const std::wstring& t, uint64_t start, int32_t* reach,
                                      std::vector<bool>* failed) const {
  if (start >= t.size()) return kNoSplit;
  // A position that did not split before does not split now, and the reach
  // its branches gave is already counted.
  if ((*failed)[start]) return kNoSplit;
  const uint64_t rest = t.size() - start;
  // Prefixes from `start`, shortest first; the first that is not a word ends
  // the attempt at this position.
  for (uint64_t k = 1; k <= rest; ++k) {
    if (!tree_.Lookup(t.substr(start, k))) break;
    if (static_cast<int64_t>(start + k) > *reach) *reach = static_cast<int32_t>(start + k);
    if (k == rest) return kSplit;
    const int result = SegmentWordsFrom(t, start + k, reach, failed);
    if (result > 0) return result;
  }
  (*failed)[start] = true;
  return kNoSplit;
}

}  // namespace hwr
}  // namespace varnel
