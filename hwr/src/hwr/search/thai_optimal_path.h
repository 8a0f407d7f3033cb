// varnel::hwr::ThaiOptimalPath: the Thai word searcher. Scores a word by the
// Thai cluster parser while the path grows, and rescores the finished paths
// by how far their text splits into words of the tree dictionary
// ("Dictionary/dict.tst", required).
#ifndef HWR_SRC_HWR_SEARCH_THAI_OPTIMAL_PATH_H
#define HWR_SRC_HWR_SEARCH_THAI_OPTIMAL_PATH_H

#include <cstdint>
#include <string>
#include <vector>

#include "hwr/src/hwr/search/basic_optimal_path.h"
#include "hwr/src/hwr/search/word_dictionary.h"

namespace varnel {
namespace hwr {

class ThaiOptimalPath : public BasicOptimalPath {
 public:
  // SegmentWords results.
  static constexpr int kNoSplit = 0;
  static constexpr int kSplit = 2;

  ThaiOptimalPath() = default;
  ~ThaiOptimalPath() override;

  // Stores the settings and resource data and loads "Dictionary/dict.tst";
  // 1 without that resource or when it is malformed (no parser is made then),
  // else adds a Thai syntax parser set to the settings' language and 0.
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override;
  // Average character score times the cluster syntax weight.
  double ScoreWord(bool complete, word_searcher::Segment* word, double score) override;
  // Lowers the score of every complete path whose words do not split into
  // dictionary words. Always 0; the list is not re-sorted.
  Result RescorePaths(const Lattice& lattice, PathList* closed) override;

  // Multiplies `*score` by the factor that text `t` earns (at most 1.0);
  // true when the factor is at least 1.0.
  bool RescoreText(const std::wstring& t, double* score) const;
  // Whether `t` from `start` on splits wholly into dictionary words (kSplit)
  // or not (kNoSplit). `*reach` becomes the farthest position up to which a
  // dictionary word was matched on any branch, when that is beyond it.
  int SegmentWords(const std::wstring& t, uint64_t start, int32_t* reach) const;

  const TreeDictionary& tree() const { return tree_; }

 private:
  // SegmentWords with `failed[p]` set for every position p already found not
  // to split: a position is tried once, so a text of many short words costs
  // at most its length squared in look-ups instead of one per way of
  // cutting it.
  int SegmentWordsFrom(const std::wstring& t, uint64_t start, int32_t* reach,
                       std::vector<bool>* failed) const;

  TreeDictionary tree_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SEARCH_THAI_OPTIMAL_PATH_H
