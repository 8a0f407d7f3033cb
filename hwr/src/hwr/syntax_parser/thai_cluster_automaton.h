// The Thai cluster automaton: cuts a Thai word into character clusters,
// numbers and full stops (run with RunClusterAutomaton).
#ifndef HWR_SRC_HWR_SYNTAX_PARSER_THAI_CLUSTER_AUTOMATON_H
#define HWR_SRC_HWR_SYNTAX_PARSER_THAI_CLUSTER_AUTOMATON_H

#include "hwr/src/hwr/syntax_parser/syntax_automaton.h"

namespace varnel {
namespace hwr {

// Compiled on first use and shared read-only.
const SyntaxAutomaton& ThaiClusterAutomaton();

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SYNTAX_PARSER_THAI_CLUSTER_AUTOMATON_H
