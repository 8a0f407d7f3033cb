/*
 * Judges and normalises a word with one fixed automaton, without consulting the language. The
 * overloads that take no flags only report an unsupported call.
 */
#include "hwr/src/hwr/syntax_parser/greek_syntax_parser.h"

#include "hwr/src/hwr/syntax_parser/word_shape_automata.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kGreekSyntaxParserSource[] = "greek_syntax_parser";

}  // namespace

// A rejected word still returns kSuccess, with `*verdict` false and perhaps a partly written
// `normalized`. Null `flags` is accepted, but a null `normalized` or `verdict` is an invalid
// argument, reported before anything is written.
Result GreekSyntaxParser::Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
                                std::uint32_t* flags) {
  if (normalized == nullptr || verdict == nullptr) {
    return _ParseResultWithLogging(kInvalidArgument, kLogError, kGreekSyntaxParserSource, __LINE__,
                                   "Parse");
  }
  // One automaton, whatever the language code.
  *verdict = RunWordShapeAutomaton(WordShapeAutomaton(WordShapeLanguage::kGreek), *this, word,
                                   normalized, flags);
  return kSuccess;
}

Result GreekSyntaxParser::Parse(const std::wstring& /*word*/, bool* /*verdict*/) {
  return ReportUnsupportedParse(kGreekSyntaxParserSource, __LINE__);
}

Result GreekSyntaxParser::Parse(const std::wstring& /*word*/, std::wstring* /*normalized*/,
                                bool* /*verdict*/, std::uint32_t* /*cluster_count*/,
                                std::uint32_t* /*number_count*/) {
  return ReportUnsupportedParse(kGreekSyntaxParserSource, __LINE__);
}

}  // namespace hwr
}  // namespace varnel
