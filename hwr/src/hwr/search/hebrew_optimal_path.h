// varnel::hwr::HebrewOptimalPath: the Hebrew word searcher, without
// dictionary or syntax parser. A word scores the score of its last
// character.
#ifndef HWR_SRC_HWR_SEARCH_HEBREW_OPTIMAL_PATH_H
#define HWR_SRC_HWR_SEARCH_HEBREW_OPTIMAL_PATH_H

#include "hwr/src/hwr/search/basic_optimal_path.h"

namespace varnel {
namespace hwr {

class HebrewOptimalPath : public BasicOptimalPath {
 public:
  HebrewOptimalPath() = default;
  ~HebrewOptimalPath() override;

  // The new character's score; the word's score sum is left as it is.
  double ScoreWord(bool complete, word_searcher::Segment* word, double score) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SEARCH_HEBREW_OPTIMAL_PATH_H
