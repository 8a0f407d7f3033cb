// One recognition candidate and the order in which candidates are ranked.
#ifndef HWR_SRC_BASE_INK_CANDIDATE_H
#define HWR_SRC_BASE_INK_CANDIDATE_H

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {
namespace hwr {

// A candidate of a recognizer, copied and assigned member by member. A higher
// score is better; kInf marks a candidate without a score.
struct Candidate {
  static constexpr double kInf = 2147483647.0;
  static constexpr double kNegativeInf = -2147483648.0;

  std::wstring text;                      // recognised text (UTF-32)
  double score = 0.0;                     // higher is better; kInf = unscored
  int64_t stroke_count = 0;               // number of strokes the candidate stands for
  int32_t value = 0;                      // recognizer-specific value, 0 unless set
  std::vector<unsigned int> strokes;      // indices of the line's strokes it covers
  std::vector<unsigned int> sub_strokes;  // second index list, empty unless set
};

// Order predicate that puts higher scores first and unscored candidates last:
// false when a is unscored; otherwise true when b is unscored or a's score is
// greater than b's.
inline bool AscendingScoreCompare(const Candidate& a, const Candidate& b) {
  if (a.score == Candidate::kInf) return false;
  return b.score == Candidate::kInf || a.score > b.score;
}

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_CANDIDATE_H
