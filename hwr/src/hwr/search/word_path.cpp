#include "hwr/src/hwr/search/word_path.h"

#include <algorithm>
#include <cstddef>

namespace varnel {
namespace hwr {

bool WordPathGreater(const word_searcher::Path& a, const word_searcher::Path& b) {
  if (a.score == Candidate::kInf) return false;
  if (b.score == Candidate::kInf) return true;
  return a.score > b.score;
}

bool CandidateTextLess(const Candidate& a, const Candidate& b) {
  if (a.text == b.text) return a.score > b.score;
  const size_t common = std::min(a.text.size(), b.text.size());
  for (size_t i = 0; i < common; ++i) {
    // Code points compare unsigned, so characters above 0x7FFFFFFF stay last.
    const auto ca = static_cast<uint32_t>(a.text[i]);
    const auto cb = static_cast<uint32_t>(b.text[i]);
    if (ca != cb) return ca < cb;
  }
  return a.text.size() < b.text.size();
}

}  // namespace hwr
}  // namespace varnel
