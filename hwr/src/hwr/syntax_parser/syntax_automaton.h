// Compiled deterministic automata of the syntax parsers and the procedures that
// run them over a word.
//
// An automaton is a set of read-only tables. State 0 is the error state, state
// 1 the start state, and the one accepting state is the highest-numbered one
// (`first_final`). For state s:
//   keys[key_offset[s] ..]: single_count[s] single keys in ascending order,
//     then range_count[s] (low, high) pairs, ascending and disjoint;
//   indices[index_offset[s] + k]: transition number of key entry k; entry
//     single_count + range_count is the default, which leads to state 0.
// For transition t: targets[t] is the next state and action_offsets[t] is 0
// (no actions) or the position in `actions` of a count followed by that many
// action ids, run in order.
#ifndef HWR_SRC_HWR_SYNTAX_PARSER_SYNTAX_AUTOMATON_H
#define HWR_SRC_HWR_SYNTAX_PARSER_SYNTAX_AUTOMATON_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace varnel {
namespace hwr {

class SyntaxParser;

struct SyntaxAutomaton {
  std::vector<std::uint16_t> key_offset;
  std::vector<std::int8_t> single_count;
  std::vector<std::int8_t> range_count;
  std::vector<std::uint16_t> index_offset;
  std::vector<std::uint16_t> keys;
  std::vector<std::uint16_t> indices;
  std::vector<std::uint16_t> targets;
  std::vector<std::int8_t> action_offsets;
  std::vector<std::int8_t> actions;
  std::uint16_t first_final = 0;

  std::size_t num_states() const { return key_offset.size(); }

  // Transition number for character `c` in `state`: a single key first, then
  // a range, else the default. Characters above U+FFFF take the default.
  std::uint16_t Transition(std::uint16_t state, std::uint32_t c) const {
    const std::uint16_t* key = keys.data() + key_offset[state];
    const std::uint16_t* index = indices.data() + index_offset[state];
    const unsigned singles = static_cast<unsigned>(single_count[state]);
    const unsigned ranges = static_cast<unsigned>(range_count[state]);
    if (c <= 0xFFFFu) {
      unsigned lo = 0;
      unsigned hi = singles;
      while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (key[mid] < c) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < singles && key[lo] == c) return index[lo];
      const std::uint16_t* pairs = key + singles;
      lo = 0;
      hi = ranges;
      while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (pairs[2 * mid + 1] < c) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < ranges && pairs[2 * lo] <= c) return index[singles + lo];
    }
    return index[singles + ranges];
  }
};

// Word-shape action ids.
enum WordShapeAction : std::int8_t {
  kActionCopy = 0,         // append the current character
  kActionSpace = 1,        // append U+0020
  kActionNumber = 2,       // append the number token, set kSyntaxNumber
  kActionPunctuation = 3,  // set kSyntaxPunctuation
  kActionQuote = 4,        // set kSyntaxQuote
  kActionQuoteToggle = 5,  // invert kSyntaxQuote
  kActionNumberOnly = 6,   // clear kSyntaxNumber, set kSyntaxNumberOnly
  kActionSymbolOnly = 7,   // clear kSyntaxPunctuation, set kSyntaxSymbolOnly
};

// Cluster action ids.
enum ClusterAction : std::int8_t {
  kActionEmit = 0,           // write the pending cluster, count it
  kActionClusterNumber = 1,  // drop the pending number, write U+0020, count it
};

// Runs `automaton` over `word` and its terminator with the word-shape actions.
// Empties `normalized` first; adds feature bits to `*flags` unless it is null.
// The number token comes from the parser's switch. Returns the verdict; a
// rejected word leaves in `normalized` and `*flags` what was produced up to
// the failing character.
bool RunWordShapeAutomaton(const SyntaxAutomaton& automaton, const SyntaxParser& parser,
                           const std::wstring& word, std::wstring* normalized,
                           std::uint32_t* flags);

// Runs `automaton` over `word` and its terminator with the cluster actions.
// Empties `normalized` and zeroes both counters first. Returns the verdict.
bool RunClusterAutomaton(const SyntaxAutomaton& automaton, const std::wstring& word,
                         std::wstring* normalized, std::uint32_t* cluster_count,
                         std::uint32_t* number_count);

// A set of characters as inclusive code-point ranges.
class CharSet {
 public:
  CharSet() = default;
  CharSet& Add(std::uint32_t c) { return Add(c, c); }
  CharSet& Add(std::uint32_t low, std::uint32_t high) {
    ranges_.emplace_back(low, high);
    return *this;
  }
  // Adds every character of `chars`.
  CharSet& Add(const wchar_t* chars);
  CharSet& Add(const CharSet& other);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges() const { return ranges_; }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;
};

// Compiles a grammar, given as transitions per state, into automaton tables.
// States are numbered 0 .. num_states - 1; 0 is the error state, 1 the start
// and num_states - 1 the accepting state. A later transition on a character
// replaces an earlier one from the same state.
class SyntaxAutomatonBuilder {
 public:
  explicit SyntaxAutomatonBuilder(std::uint16_t num_states);

  void Add(std::uint16_t from, const CharSet& chars, std::uint16_t to,
           std::vector<std::int8_t> actions = {});
  // Tables of the grammar. Consecutive characters with the same transition
  // become a range when there are at least three of them, else single keys.
  SyntaxAutomaton Build() const;

 private:
  using Transition = std::pair<std::uint16_t, std::vector<std::int8_t>>;
  std::uint16_t Intern(std::uint16_t to, std::vector<std::int8_t> actions);

  std::uint16_t num_states_;
  std::vector<Transition> transitions_;
  std::vector<std::map<std::uint32_t, std::uint16_t>> edges_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SYNTAX_PARSER_SYNTAX_AUTOMATON_H
