// Cyrillic syntax parser: checks and normalises candidate words with the
// word-shape automaton of its language (word form of Parse). Bulgarian,
// Kazakh, Russian and Ukrainian have automata; for any other language the
// word form writes nothing and leaves the caller's verdict.
#ifndef HWR_SRC_HWR_SYNTAX_PARSER_CYRILLIC_SYNTAX_PARSER_H
#define HWR_SRC_HWR_SYNTAX_PARSER_CYRILLIC_SYNTAX_PARSER_H

#include "hwr/src/hwr/syntax_parser/syntax_parser.h"

namespace varnel {
namespace hwr {

class CyrillicSyntaxParser : public SyntaxParser {
 public:
  ~CyrillicSyntaxParser() override = default;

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

#endif  // HWR_SRC_HWR_SYNTAX_PARSER_CYRILLIC_SYNTAX_PARSER_H
