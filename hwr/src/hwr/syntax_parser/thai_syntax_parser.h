// Thai syntax parser: cuts a candidate word into character clusters and
// numbers with the Thai cluster automaton (cluster form of Parse).
#ifndef HWR_SRC_HWR_SYNTAX_PARSER_THAI_SYNTAX_PARSER_H
#define HWR_SRC_HWR_SYNTAX_PARSER_THAI_SYNTAX_PARSER_H

#include "hwr/src/hwr/syntax_parser/syntax_parser.h"

namespace varnel {
namespace hwr {

class ThaiSyntaxParser : public SyntaxParser {
 public:
  ~ThaiSyntaxParser() override = default;

  // Not supported: logs one error and returns 9.
  Result Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
               std::uint32_t* flags) override;
  // Not supported: logs one error and returns 9.
  Result Parse(const std::wstring& word, bool* verdict) override;
  // Ignores the language and the number-token switch.
  Result Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
               std::uint32_t* cluster_count, std::uint32_t* number_count) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SYNTAX_PARSER_THAI_SYNTAX_PARSER_H
