// Greek syntax parser: checks and normalises candidate words with the Greek
// word-shape automaton, whatever the language code (word form of Parse).
#ifndef HWR_SRC_HWR_SYNTAX_PARSER_GREEK_SYNTAX_PARSER_H
#define HWR_SRC_HWR_SYNTAX_PARSER_GREEK_SYNTAX_PARSER_H

#include "hwr/src/hwr/syntax_parser/syntax_parser.h"

namespace varnel {
namespace hwr {

class GreekSyntaxParser : public SyntaxParser {
 public:
  ~GreekSyntaxParser() override = default;

  Result Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
               std::uint32_t* flags) override;
  // Not supported: logs one error and returns 9.
  Result Parse(const std::wstring& word, bool* verdict) override;
  // Not supported: logs one error and returns 9.
  Result Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
               std::uint32_t* cluster_count, std::uint32_t* number_count) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SYNTAX_PARSER_GREEK_SYNTAX_PARSER_H
