// Latin syntax parser (word form of Parse). Ten languages have a word-shape
// automaton; 24 more take the language model's Latin word check as the verdict
// (no plain form, no flags); every other language accepts any word.
#ifndef HWR_SRC_HWR_SYNTAX_PARSER_LATIN_SYNTAX_PARSER_H
#define HWR_SRC_HWR_SYNTAX_PARSER_LATIN_SYNTAX_PARSER_H

#include "hwr/src/hwr/syntax_parser/syntax_parser.h"

namespace varnel {
namespace hwr {

class LatinSyntaxParser : public SyntaxParser {
 public:
  ~LatinSyntaxParser() override = default;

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

#endif  // HWR_SRC_HWR_SYNTAX_PARSER_LATIN_SYNTAX_PARSER_H
