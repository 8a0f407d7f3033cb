// varnel::hwr::GreekOptimalPath: the Greek word searcher. Scores a word by how
// well its chunks match the dictionary ("Dictionary/dict.tst", else
// "Dictionary/dict.mph") and by the verdict and features of the
// Greek syntax parser.
#ifndef HWR_SRC_HWR_SEARCH_GREEK_OPTIMAL_PATH_H
#define HWR_SRC_HWR_SEARCH_GREEK_OPTIMAL_PATH_H

#include "hwr/src/hwr/search/basic_optimal_path.h"
#include "hwr/src/hwr/search/word_dictionary.h"

namespace varnel {
namespace hwr {

class GreekOptimalPath : public BasicOptimalPath {
 public:
  GreekOptimalPath() = default;
  ~GreekOptimalPath() override;

  // Stores the settings and resource data, loads a dictionary (none is not an
  // error; a malformed one is logged and left empty) and adds a Greek syntax parser
  // set to the settings' language. Always 0.
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override;
  double ScoreWord(bool complete, word_searcher::Segment* word, double score) override;

  const TreeDictionary& tree() const { return dictionaries_.tree; }
  const HashDictionary& hash() const { return dictionaries_.hash; }

 private:
  WordDictionaries dictionaries_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SEARCH_GREEK_OPTIMAL_PATH_H
