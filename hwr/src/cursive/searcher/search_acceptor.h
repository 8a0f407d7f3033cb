// varnel::hwr::cursive::SearchAcceptor: an automaton over network class
// indices that restricts the class sequences the word search may produce
// and splits accepted sequences into tokens. State s on class c goes to
// next[s * classes + c]; a negative entry rejects. The start state is 0.
#ifndef HWR_SRC_CURSIVE_SEARCHER_SEARCH_ACCEPTOR_H
#define HWR_SRC_CURSIVE_SEARCHER_SEARCH_ACCEPTOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hwr/src/base/common/result.h"

namespace varnel {
namespace hwr {
namespace cursive {

class SearchAcceptor {
 public:
  SearchAcceptor() = default;

  // Replaces the automaton. `next` and `tokenize` hold states x classes
  // entries, `final_states` one flag per state. False, leaving the automaton
  // unchanged, when the sizes do not match.
  bool Assign(uint32_t states, uint32_t classes, std::vector<int32_t> next,
              std::vector<uint8_t> tokenize, std::vector<uint8_t> final_states);

  // Reads an automaton in the binary format of docs/search_acceptor_format.md
  // from exactly `size` bytes at `data`. False, leaving the automaton
  // unchanged, for anything but one complete valid automaton.
  bool Load(const void* data, size_t size);
  // The automaton in that format.
  std::string Save() const;

  static constexpr uint32_t kMaxStates = 1u << 20;
  static constexpr uint32_t kMaxClasses = 1u << 16;
  static constexpr uint64_t kMaxCells = 1u << 24;

  uint32_t states() const { return states_; }
  uint32_t classes() const { return classes_; }
  bool IsFinal(int32_t state) const {
    return state >= 0 && static_cast<uint32_t>(state) < states_ && final_[state] != 0;
  }

  // The state reached from `state` on class `cls`, or -1 when the state or
  // the class lies outside the automaton or the transition rejects.
  int32_t Next(int64_t state, int64_t cls) const;

  // Walks from state 0 over classes[first ..] and appends to *ends the
  // position of every class taken on a tokenizing transition, then the
  // position where the walk stopped (end or the list's end). A class or
  // state outside the automaton or a missing transition stops the walk with
  // a logged kFailure, the ends found so far kept.
  Result Tokenize(const std::vector<unsigned int>& classes, int first, int end,
                  std::vector<unsigned int>* ends) const;

 private:
  uint32_t states_ = 0;
  uint32_t classes_ = 0;
  std::vector<int32_t> next_;
  std::vector<uint8_t> tokenize_;
  std::vector<uint8_t> final_;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_SEARCHER_SEARCH_ACCEPTOR_H
