/*
 * Decides by language how a word is checked: with a word-shape automaton, with the language
 * model's Latin check, or not at all. The switch either sets the automaton language and goes on to
 * the shared run at the end, or writes the verdict and returns at once. The overloads without
 * flags, and the one with counts, only report an unsupported call.
 */
#include "hwr/src/hwr/syntax_parser/latin_syntax_parser.h"

#include "hwr/src/hwr/syntax_parser/word_shape_automata.h"
#include "hwr/src/lm/latin_syntax.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kLatinSyntaxParserSource[] = "latin_syntax_parser";

}  // namespace

// What is written depends on the route. The automaton route clears and refills `normalized` and
// may change `*flags`; the other two write only `*verdict`, so the caller's earlier contents of
// both remain. A caller must therefore not take `normalized` as the word's plain form without
// knowing the language's route. `normalized` must be non-null even where it is not used.
Result LatinSyntaxParser::Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
                                std::uint32_t* flags) {
  if (normalized == nullptr || verdict == nullptr) {
    return _ParseResultWithLogging(kInvalidArgument, kLogError, kLatinSyntaxParserSource, __LINE__,
                                   "Parse");
  }
  // The starting value is not a fallback: cases that reach the automaton run set their own
  // language, Basque included, and the others return before it.
  WordShapeLanguage automaton_language = WordShapeLanguage::kBasque;
  switch (language()) {
    case LocaleCode::ca_ES:
      automaton_language = WordShapeLanguage::kCatalan;
      break;
    case LocaleCode::et_EE:
      automaton_language = WordShapeLanguage::kEstonian;
      break;
    case LocaleCode::eu_ES:
      automaton_language = WordShapeLanguage::kBasque;
      break;
    case LocaleCode::gl_ES:
      automaton_language = WordShapeLanguage::kGalician;
      break;
    case LocaleCode::hr_HR:
      automaton_language = WordShapeLanguage::kCroatian;
      break;
    case LocaleCode::lt_LT:
      automaton_language = WordShapeLanguage::kLithuanian;
      break;
    case LocaleCode::lv_LV:
      automaton_language = WordShapeLanguage::kLatvian;
      break;
    case LocaleCode::sk_SK:
      automaton_language = WordShapeLanguage::kSlovak;
      break;
    case LocaleCode::sl_SI:
      automaton_language = WordShapeLanguage::kSlovenian;
      break;
    case LocaleCode::sr_RS:
      automaton_language = WordShapeLanguage::kSerbian;
      break;
    // A language belongs in this group or among the automaton cases above; one listed in neither
    // falls to the default and has its words accepted unchecked.
    case LocaleCode::cs_CZ:
    case LocaleCode::da_DK:
    case LocaleCode::de_DE:
    case LocaleCode::en_UK:
    case LocaleCode::en_US:
    case LocaleCode::en_CA:
    case LocaleCode::es_ES:
    case LocaleCode::es_MX:
    case LocaleCode::fi_FI:
    case LocaleCode::fr_FR:
    case LocaleCode::hu_HU:
    case LocaleCode::id_ID:
    case LocaleCode::it_IT:
    case LocaleCode::ms_MY:
    case LocaleCode::nl_NL:
    case LocaleCode::nb_NO:
    case LocaleCode::nn_NO:
    case LocaleCode::pl_PL:
    case LocaleCode::pt_BR:
    case LocaleCode::pt_PT:
    case LocaleCode::ro_RO:
    case LocaleCode::sv_SE:
    case LocaleCode::tr_TR:
    case LocaleCode::vi_VN:
      // The language model's check decides; no plain form, no flags.
      *verdict = hwrlm::CheckLatinSyntax(word);
      return kSuccess;
    default:
      // No check for this language: every word passes.
      *verdict = true;
      return kSuccess;
  }
  *verdict =
      RunWordShapeAutomaton(WordShapeAutomaton(automaton_language), *this, word, normalized, flags);
  return kSuccess;
}

// Neither argument is touched, so the caller's verdict keeps its old value.
Result LatinSyntaxParser::Parse(const std::wstring& /*word*/, bool* /*verdict*/) {
  return ReportUnsupportedParse(kLatinSyntaxParserSource, __LINE__);
}

Result LatinSyntaxParser::Parse(const std::wstring& /*word*/, std::wstring* /*normalized*/,
                                bool* /*verdict*/, std::uint32_t* /*cluster_count*/,
                                std::uint32_t* /*number_count*/) {
  return ReportUnsupportedParse(kLatinSyntaxParserSource, __LINE__);
}

}  // namespace hwr
}  // namespace varnel
