/*
 * Chooses a word-shape automaton by the parser's language and lets it judge and normalise a word.
 * Only the overload with flags does work; the other two report an unsupported call.
 */
#include "hwr/src/hwr/syntax_parser/cyrillic_syntax_parser.h"

#include "hwr/src/hwr/syntax_parser/word_shape_automata.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kCyrillicSyntaxParserSource[] = "cyrillic_syntax_parser";

}  // namespace

// The Result tells whether the call was valid, while the word's acceptance is in `*verdict`.
// `flags` may be null, the other two outputs may not. A rejected word can leave a partly written
// `normalized`, since the automaton writes as it goes.
Result CyrillicSyntaxParser::Parse(const std::wstring& word, std::wstring* normalized,
                                   bool* verdict, std::uint32_t* flags) {
  if (normalized == nullptr || verdict == nullptr) {
    return _ParseResultWithLogging(kInvalidArgument, kLogError, kCyrillicSyntaxParserSource,
                                   __LINE__, "Parse");
  }
  // Stays null only for languages that return from the default case, so the dereference after the
  // switch has an automaton.
  const SyntaxAutomaton* automaton = nullptr;
  switch (language()) {
    case LocaleCode::bg_BG:
      automaton = &WordShapeAutomaton(WordShapeLanguage::kBulgarian);
      break;
    case LocaleCode::kk_KZ:
      automaton = &WordShapeAutomaton(WordShapeLanguage::kKazakh);
      break;
    case LocaleCode::ru_RU:
      automaton = &WordShapeAutomaton(WordShapeLanguage::kRussian);
      break;
    case LocaleCode::uk_UA:
      automaton = &WordShapeAutomaton(WordShapeLanguage::kUkrainian);
      break;
    default:
      // No automaton for this language: the caller's verdict stands and
      // nothing is written.
      return kSuccess;
  }
  *verdict = RunWordShapeAutomaton(*automaton, *this, word, normalized, flags);
  return kSuccess;
}

Result CyrillicSyntaxParser::Parse(const std::wstring& /*word*/, bool* /*verdict*/) {
  return ReportUnsupportedParse(kCyrillicSyntaxParserSource, __LINE__);
}

Result CyrillicSyntaxParser::Parse(const std::wstring& /*word*/, std::wstring* /*normalized*/,
                                   bool* /*verdict*/, std::uint32_t* /*cluster_count*/,
                                   std::uint32_t* /*number_count*/) {
  return ReportUnsupportedParse(kCyrillicSyntaxParserSource, __LINE__);
}

}  // namespace hwr
}  // namespace varnel
