/*
 * Builds compact table-driven automata and runs them over words. SyntaxAutomatonBuilder collects
 * edges per state, and Build packs them into flat key, index, target and action tables.
 * RunAutomaton follows those tables and reports actions to a callback; the two public run
 * functions differ in what their callbacks do with the actions. Builder and runner share a
 * numbering: state 0 is the error state, 1 the start, and the highest state accepts. Transition 0
 * leads to the error state without actions.
 */
#include "hwr/src/hwr/syntax_parser/syntax_automaton.h"

#include <limits>
#include <stdexcept>

#include "hwr/src/hwr/syntax_parser/syntax_parser.h"

namespace varnel {
namespace hwr {
namespace {

// The word's characters are compared as unsigned 32-bit values.
inline std::uint32_t CodePoint(wchar_t c) { return static_cast<std::uint32_t>(c); }

// Runs `automaton` from its start state over the characters of `word` and
// then its terminator, calling on_action(action, i) for every action of the
// transition taken at character i. False as soon as the error state is
// reached, else whether the state after the terminator is final.
template <typename OnAction>
bool RunAutomaton(const SyntaxAutomaton& automaton, const std::wstring& word,
                  OnAction&& on_action) {
  // State 1 is the start by convention; the builder keeps 0 for errors.
  std::uint16_t state = 1;
  const wchar_t* text = word.c_str();
  // length + 1 characters: the terminator is the last input.
  for (std::size_t i = 0; i <= word.size(); ++i) {
    const std::uint16_t transition = automaton.Transition(state, CodePoint(text[i]));
    state = automaton.targets[transition];
    const std::int8_t offset = automaton.action_offsets[transition];
    // Offset 0 means no actions, which is why the builder puts a filler at the front of the action
    // table.
    if (offset > 0) {
      const std::int8_t* list = automaton.actions.data() + offset;
      // A list is stored as its length followed by its ids, so ids start at position 1.
      const std::int8_t count = list[0];
      for (std::int8_t k = 1; k <= count; ++k) on_action(list[k], i);
    }
    // Tested after the actions have run, so a transition into the error state can still produce
    // output.
    if (state == 0) return false;
  }
  // The builder allows no edges out of the accepting state, so reaching it before the terminator
  // leads to the error state on the next character.
  return state >= automaton.first_final;
}

}  // namespace

// `normalized` starts empty, but `*flags` is only modified, never reset, so its starting value is
// the caller's. Output is written during the run and is not taken back when the word is rejected.
bool RunWordShapeAutomaton(const SyntaxAutomaton& automaton, const SyntaxParser& parser,
                           const std::wstring& word, std::wstring* normalized,
                           std::uint32_t* flags) {
  static const wchar_t kNumberToken[] = L"<num>";
  normalized->clear();
  const wchar_t* text = word.c_str();
  return RunAutomaton(automaton, word, [&](std::int8_t action, std::size_t i) {
    // On the last step this is the terminator, which a copy action would append like any other
    // character.
    const wchar_t c = text[i];
    switch (action) {
      case kActionCopy:
        normalized->push_back(c);
        break;
      case kActionSpace:
        normalized->push_back(L' ');
        break;
      case kActionNumber:
        if (parser.number_token() != 0) {
          normalized->append(kNumberToken);
        } else {
          normalized->push_back(L'0');
        }
        if (flags != nullptr) *flags |= kSyntaxNumber;
        break;
      case kActionPunctuation:
        if (flags != nullptr) *flags |= kSyntaxPunctuation;
        break;
      case kActionQuote:
        if (flags != nullptr) *flags |= kSyntaxQuote;
        break;
      case kActionQuoteToggle:
        // Two toggles in one word cancel out, unlike the plain quote action, which leaves the bit
        // set.
        if (flags != nullptr) *flags ^= kSyntaxQuote;
        break;
      // Replaces the number flag instead of adding to it, so after this action only the
      // number-only bit of the two is set.
      case kActionNumberOnly:
        if (flags != nullptr)
          *flags = (*flags & ~std::uint32_t{kSyntaxNumber}) | kSyntaxNumberOnly;
        break;
      case kActionSymbolOnly:
        if (flags != nullptr) {
          *flags = (*flags & ~std::uint32_t{kSyntaxPunctuation}) | kSyntaxSymbolOnly;
        }
        break;
      default:
        break;  // ids outside the set are ignored
    }
  });
}

// Text is copied in pieces, from `mark` up to the current character. If "ab12c" gets an emit at 2,
// a number at 4 and an emit at 5, the output is "ab", a space and "c", with a cluster count of 2
// and a number count of 1.
bool RunClusterAutomaton(const SyntaxAutomaton& automaton, const std::wstring& word,
                         std::wstring* normalized, std::uint32_t* cluster_count,
                         std::uint32_t* number_count) {
  normalized->clear();
  *cluster_count = 0;
  *number_count = 0;
  const wchar_t* text = word.c_str();
  std::size_t mark = 0;  // first character not yet written or dropped
  return RunAutomaton(automaton, word, [&](std::int8_t action, std::size_t i) {
    switch (action) {
      case kActionEmit:
        // Character i itself is not included; it begins the next piece.
        normalized->append(text + mark, i - mark);
        mark = i;
        ++*cluster_count;
        break;
      case kActionClusterNumber:
        // Moving the mark without copying drops the pending characters; a single space stands in
        // their place.
        mark = i;
        ++*number_count;
        normalized->push_back(L' ');
        break;
      default:
        break;
    }
  });
}

CharSet& CharSet::Add(const wchar_t* chars) {
  for (; *chars != L'\0'; ++chars) Add(CodePoint(*chars));
  return *this;
}

CharSet& CharSet::Add(const CharSet& other) {
  // Ranges are appended without merging. Overlaps do no harm, because the builder just assigns the
  // same transition to a key again.
  ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
  return *this;
}

SyntaxAutomatonBuilder::SyntaxAutomatonBuilder(std::uint16_t num_states)
    : num_states_(num_states), edges_(num_states) {
  // With 5 states, 0 is the error state, 1 the start and 4 the accepting one, so edges may leave 1
  // to 3.
  if (num_states < 3) throw std::logic_error("automaton needs error, start and accept states");
  Intern(0, {});  // transition 0: the default, into the error state
}

// Returns the number of an equal target and action list if there is one, so edges that do the same
// share a transition. Build relies on this to join neighbouring keys into ranges.
std::uint16_t SyntaxAutomatonBuilder::Intern(std::uint16_t to, std::vector<std::int8_t> actions) {
  Transition transition(to, std::move(actions));
  for (std::size_t t = 0; t < transitions_.size(); ++t) {
    if (transitions_[t] == transition) return static_cast<std::uint16_t>(t);
  }
  // At 65535 entries the next number is 65535, which still fits 16 bits; one entry later it would
  // not.
  if (transitions_.size() > std::numeric_limits<std::uint16_t>::max()) {
    throw std::logic_error("too many transitions");
  }
  transitions_.push_back(std::move(transition));
  return static_cast<std::uint16_t>(transitions_.size() - 1);
}

// A later call overrides an earlier one for the same state and character, so add broad sets first
// and their exceptions afterwards.
void SyntaxAutomatonBuilder::Add(std::uint16_t from, const CharSet& chars, std::uint16_t to,
                                 std::vector<std::int8_t> actions) {
  if (from == 0 || from >= num_states_ - 1 || to >= num_states_) {
    throw std::logic_error("transition from the error or accepting state, or to no state");
  }
  const std::uint16_t transition = Intern(to, std::move(actions));
  for (const auto& range : chars.ranges()) {
    if (range.first > range.second || range.second > 0xFFFFu) {
      throw std::logic_error("bad key range");
    }
    // The counter is 32 bits wide so that a range ending at 0xFFFF terminates; a 16-bit one would
    // wrap to 0.
    for (std::uint32_t c = range.first; c <= range.second; ++c) edges_[from][c] = transition;
  }
}

SyntaxAutomaton SyntaxAutomatonBuilder::Build() const {
  SyntaxAutomaton automaton;
  automaton.first_final = static_cast<std::uint16_t>(num_states_ - 1);

  // Action lists, each stored once; position 0 means "no actions".
  automaton.actions.push_back(0);
  // Maps an action list to its position in the table. Lists {2} and {2, 5} give the table 0, 1, 2,
  // 2, 2, 5 and the positions 1 and 3.
  std::map<std::vector<std::int8_t>, std::int8_t> list_positions;
  for (const Transition& transition : transitions_) {
    automaton.targets.push_back(transition.first);
    if (transition.second.empty()) {
      automaton.action_offsets.push_back(0);
      continue;
    }
    auto found = list_positions.find(transition.second);
    if (found == list_positions.end()) {
      const std::size_t position = automaton.actions.size();
      // Offsets are signed 8-bit values, so the whole action table is held to 127 entries.
      if (position + transition.second.size() + 1 > 127) {
        throw std::logic_error("action lists too long");
      }
      automaton.actions.push_back(static_cast<std::int8_t>(transition.second.size()));
      automaton.actions.insert(automaton.actions.end(), transition.second.begin(),
                               transition.second.end());
      found = list_positions.emplace(transition.second, static_cast<std::int8_t>(position)).first;
    }
    automaton.action_offsets.push_back(found->second);
  }

  for (std::uint16_t state = 0; state < num_states_; ++state) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> singles;  // key, transition
    std::vector<std::pair<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t>> ranges;
    const auto& edges = edges_[state];
    for (auto it = edges.begin(); it != edges.end();) {
      auto end = it;
      std::uint32_t last = it->first;
      ++end;
      // Extends the run while keys are consecutive and share a transition, which needs the edges
      // in ascending key order.
      while (end != edges.end() && end->first == last + 1 && end->second == it->second) {
        last = end->first;
        ++end;
      }
      // A range is used from three keys up: 48 to 57 becomes one range, while 65 and 66 alone stay
      // two singles.
      if (last - it->first >= 2) {
        ranges.push_back({{static_cast<std::uint16_t>(it->first), static_cast<std::uint16_t>(last)},
                          it->second});
      } else {
        for (auto single = it; single != end; ++single) {
          singles.emplace_back(static_cast<std::uint16_t>(single->first), single->second);
        }
      }
      it = end;
    }
    // Checked before the casts below: the counts go into signed 8-bit fields and the offsets into
    // 16-bit ones.
    if (singles.size() > 127 || ranges.size() > 127 || automaton.keys.size() > 0xFFFFu ||
        automaton.indices.size() > 0xFFFFu) {
      throw std::logic_error("state too large for the table types");
    }
    // Offsets are taken before this state's entries are appended, so they point at its first key
    // and index.
    automaton.key_offset.push_back(static_cast<std::uint16_t>(automaton.keys.size()));
    automaton.index_offset.push_back(static_cast<std::uint16_t>(automaton.indices.size()));
    automaton.single_count.push_back(static_cast<std::int8_t>(singles.size()));
    automaton.range_count.push_back(static_cast<std::int8_t>(ranges.size()));
    for (const auto& single : singles) {
      automaton.keys.push_back(single.first);
      automaton.indices.push_back(single.second);
    }
    // A range takes two keys but one index, so keys and indices drift apart and need separate
    // offsets. Two singles and one range give four keys and three indices, with the default as the
    // fourth index.
    for (const auto& range : ranges) {
      automaton.keys.push_back(range.first.first);
      automaton.keys.push_back(range.first.second);
      automaton.indices.push_back(range.second);
    }
    // States without edges, such as the error and accepting states, get this entry too, so their
    // whole input leads to the error state.
    automaton.indices.push_back(0);  // the default
  }
  return automaton;
}

}  // namespace hwr
}  // namespace varnel
