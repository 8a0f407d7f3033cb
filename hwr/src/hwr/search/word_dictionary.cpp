/*
 * Loads the word dictionary from the named resources and lowers a word's score for chunks the
 * dictionary does not hold. Loading records which kind of dictionary was found, and scoring
 * branches on that kind, so loading has to come first.
 */
#include "hwr/src/hwr/search/word_dictionary.h"

#include <vector>

#include "hwr/src/base/common/locale_convert.h"
#include "hwr/src/hwr/search/basic_optimal_path.h"

namespace varnel {
namespace hwr {

namespace {

// The block's bytes for `name`; absent when the resource is missing.
bool FindBlock(const ResourceData& resource_data, const char* name,
               boost::shared_ptr<DataBlockElementBase>* element) {
  if (!resource_data) return false;
  const auto it = resource_data->find(name);
  if (it == resource_data->end()) return false;
  // An entry with a null pointer still counts as present but leaves `element` empty. Load accepts
  // that as nothing to load.
  if (it->second) *element = static_cast<boost::shared_ptr<DataBlockElementBase>>(*it->second);
  return true;
}

// Dictionary miss of one examined chunk.
constexpr double kChunkMiss = 0.1;
// Chunks are looked up in the perfect hash by their last five characters.
constexpr size_t kHashedEnding = 5;

}  // namespace

DictionaryLoad LoadTreeDictionary(const ResourceData& resource_data, TreeDictionary* tree,
                                  uint32_t* kind) {
  boost::shared_ptr<DataBlockElementBase> element;
  if (!FindBlock(resource_data, kTreeDictionaryName, &element)) return DictionaryLoad::kAbsent;
  *kind = kTreeDictionary;
  // The kind is already set here, so a refused file still selects tree look-ups, which all miss on
  // the empty tree.
  return tree->Load(element) ? DictionaryLoad::kLoaded : DictionaryLoad::kRefused;
}

DictionaryLoad LoadHashDictionary(const ResourceData& resource_data, HashDictionary* hash,
                                  uint32_t* kind) {
  boost::shared_ptr<DataBlockElementBase> element;
  if (!FindBlock(resource_data, kHashDictionaryName, &element)) return DictionaryLoad::kAbsent;
  *kind = kPerfectHashDictionary;
  return hash->Load(element) ? DictionaryLoad::kLoaded : DictionaryLoad::kRefused;
}

void WordDictionaries::Load(const ResourceData& resource_data, uint32_t* kind) {
  // Only an absent tree resource leads to the hash; a refused tree does not.
  if (LoadTreeDictionary(resource_data, &tree, kind) == DictionaryLoad::kAbsent) {
    LoadHashDictionary(resource_data, &hash, kind);
  }
}

double ScoreDictionaryWord(const DictionaryScorer& scorer, const std::wstring& t,
                           word_searcher::Segment* word, double s) {
  bool verdict = true;
  uint32_t flags = 0;
  std::wstring normalized;
  if (scorer.parser != nullptr) scorer.parser->Parse(t, &normalized, &verdict, &flags);
  double weight = 1.0;
  if (!verdict) {
    // A rejected text keeps half its weight and is split into chunks as it was passed in, not in
    // the parser's form.
    weight = 0.5;
    normalized = t;
  }
  double penalty = 0.0;
  if ((flags & kSyntaxQuote) != 0) penalty += 0.05;
  // Numbers and punctuation share one charge, so the penalty is at most 0.10 with a quote.
  if ((flags & (kSyntaxNumber | kSyntaxPunctuation)) != 0) penalty += 0.05;

  double miss = 0.0;
  uint32_t examined = 0;
  for (const std::wstring& chunk : SplitChunks(normalized)) {
    // One-character chunks are neither looked up nor counted in the average.
    if (chunk.size() < 2) continue;
    ++examined;
    bool found = false;
    if (scorer.kind == kTreeDictionary) {
      found = scorer.tree != nullptr &&
              scorer.tree->Lookup(LocaleConvert::StrLwr(chunk, scorer.language));
    } else {
      // A chunk of seven characters is cut from index 2, leaving its last five; shorter chunks are
      // hashed whole.
      const size_t from = chunk.size() > kHashedEnding ? chunk.size() - kHashedEnding : 0;
      found = scorer.hash != nullptr && scorer.hash->mphl().Loaded() &&
              scorer.hash->mphl().Find(LocaleConvert::StrLwr(chunk.substr(from), scorer.language)) !=
                  mphl::Mphl<std::wstring>::kNotFound;
    }
    if (!found) miss += kChunkMiss;
  }
  // The miss is an average: one unknown chunk of two gives 0.1 / 2 = 0.05. Without an examined
  // chunk it stays 0 and the division is skipped.
  if (examined != 0) miss /= examined;
  // Misses stay in the running sum across calls, while weight and penalty are worked out anew each
  // time. With s = 1000, miss 0.05, a first candidate and a quote, the sum is 950 and the result
  // 950 - 50 = 900. The caller must have set candidate_count above 0.
  word->score_sum += s - miss * s;
  return (word->score_sum / static_cast<double>(word->candidate_count)) * weight - s * penalty;
}

}  // namespace hwr
}  // namespace varnel
