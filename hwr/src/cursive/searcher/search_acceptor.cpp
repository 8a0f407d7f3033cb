#include "hwr/src/cursive/searcher/search_acceptor.h"

#include <utility>

namespace varnel {
namespace hwr {
namespace cursive {

bool SearchAcceptor::Assign(uint32_t states, uint32_t classes, std::vector<int32_t> next,
                            std::vector<uint8_t> tokenize, std::vector<uint8_t> final_states) {
  const uint64_t cells = static_cast<uint64_t>(states) * classes;
  if (next.size() != cells || tokenize.size() != cells || final_states.size() != states) {
    return false;
  }
  states_ = states;
  classes_ = classes;
  next_ = std::move(next);
  tokenize_ = std::move(tokenize);
  final_ = std::move(final_states);
  return true;
}

int32_t SearchAcceptor::Next(int64_t state, int64_t cls) const {
  if (state < 0 || state >= static_cast<int64_t>(states_)) return -1;
  if (cls < 0 || cls >= static_cast<int64_t>(classes_)) return -1;
  const int32_t to = next_[static_cast<size_t>(state) * classes_ + static_cast<size_t>(cls)];
  if (to < 0 || static_cast<uint32_t>(to) >= states_) return -1;
  return to;
}

Result SearchAcceptor::Tokenize(const std::vector<unsigned int>& classes, int first, int end,
                                std::vector<unsigned int>* ends) const {
  const int64_t size = static_cast<int64_t>(classes.size());
  int64_t stop = end < 0 ? 0 : end;
  if (stop > size) stop = size;
  int64_t state = 0;
  for (int64_t pos = first < 0 ? 0 : first; pos < stop; ++pos) {
    const int32_t to = Next(state, classes[static_cast<size_t>(pos)]);
    if (to < 0) {
      return _ParseResultWithLogging(kFailure, kLogError, "search_acceptor", __LINE__, "Tokenize");
    }
    if (tokenize_[static_cast<size_t>(state) * classes_ + classes[static_cast<size_t>(pos)]] != 0) {
      ends->push_back(static_cast<unsigned int>(pos));
    }
    state = to;
  }
  ends->push_back(static_cast<unsigned int>(stop));
  return kSuccess;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
