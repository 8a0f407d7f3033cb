/*
 * Runs a word through the Thai cluster automaton and passes on its verdict, normalized text and
 * two counts. The two shorter Parse forms ignore their arguments and only report themselves as
 * unsupported.
 */
#include "hwr/src/hwr/syntax_parser/thai_syntax_parser.h"

#include "hwr/src/hwr/syntax_parser/thai_cluster_automaton.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kThaiSyntaxParserSource[] = "thai_syntax_parser";

}  // namespace

Result ThaiSyntaxParser::Parse(const std::wstring& /*word*/, std::wstring* /*normalized*/,
                               bool* /*verdict*/, std::uint32_t* /*flags*/) {
  return ReportUnsupportedParse(kThaiSyntaxParserSource, __LINE__);
}

Result ThaiSyntaxParser::Parse(const std::wstring& /*word*/, bool* /*verdict*/) {
  return ReportUnsupportedParse(kThaiSyntaxParserSource, __LINE__);
}

Result ThaiSyntaxParser::Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
                               std::uint32_t* cluster_count, std::uint32_t* number_count) {
  // A single null output pointer ends the call here, before the automaton runs and before anything
  // is written.
  if (normalized == nullptr || verdict == nullptr || cluster_count == nullptr ||
      number_count == nullptr) {
    return _ParseResultWithLogging(kInvalidArgument, kLogError, kThaiSyntaxParserSource, __LINE__,
                                   "Parse");
  }
  *verdict =
      RunClusterAutomaton(ThaiClusterAutomaton(), word, normalized, cluster_count, number_count);
  // kSuccess means only that the automaton ran; its answer about the word is in *verdict.
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
