/*
 * Replaces the average with the newest character's score: 80 and then 60 give 60, not 70.
 */
#include "hwr/src/hwr/search/hebrew_optimal_path.h"

namespace varnel {
namespace hwr {

HebrewOptimalPath::~HebrewOptimalPath() = default;

double HebrewOptimalPath::ScoreWord(bool /*complete*/, word_searcher::Segment* /*word*/,
                                    double score) {
  return score;
}

}  // namespace hwr
}  // namespace varnel
