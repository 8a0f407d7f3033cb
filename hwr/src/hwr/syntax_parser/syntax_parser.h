// Syntax parsers: judge the written form of one candidate word, give its plain
// form for dictionary lookup and the features it carries. The dictionary word
// searchers own one parser of their script each.
#ifndef HWR_SRC_HWR_SYNTAX_PARSER_SYNTAX_PARSER_H
#define HWR_SRC_HWR_SYNTAX_PARSER_SYNTAX_PARSER_H

#include <cstdint>
#include <string>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/hwr/module/module.h"

namespace varnel {
namespace hwr {

// Feature bits of the word form of Parse.
enum SyntaxFlag : std::uint32_t {
  kSyntaxNumber = 0x1,        // a number stands before or after the letters
  kSyntaxQuote = 0x8,         // an opening quote that no closing quote matched
  kSyntaxPunctuation = 0x10,  // a mark, sign, quote or joiner is attached
  kSyntaxNumberOnly = 0x100,  // the word is a number
  kSyntaxSymbolOnly = 0x800,  // the word is one lone symbol
};

// Interface of the parsers. Holds the parser's language and its number-token
// switch and nothing else; Parse changes nothing in the parser.
class SyntaxParser : public ModuleBase {
 public:
  SyntaxParser() = default;
  SyntaxParser(const SyntaxParser&) = default;
  SyntaxParser& operator=(const SyntaxParser&) = default;
  ~SyntaxParser() override = default;

  // Word form. Checks `word` against the automaton of the parser's language,
  // writes its plain form to `normalized` and the verdict to `verdict`, and
  // adds its feature bits to `*flags` (skipped when `flags` is null). Returns
  // 0 whether the word is accepted or rejected; 9 from parsers that have no
  // word form; 2 when `normalized` or `verdict` is null.
  virtual Result Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
                       std::uint32_t* flags) = 0;
  // Verdict-only form. No parser implements it: every parser logs one error
  // and returns 9.
  virtual Result Parse(const std::wstring& word, bool* verdict) = 0;
  // Cluster form. Cuts `word` into clusters and numbers, writes the clusters
  // to `normalized` and one space per number, and counts both. Returns 0;
  // 9 from parsers that have no cluster form; 2 when an output is null.
  virtual Result Parse(const std::wstring& word, std::wstring* normalized, bool* verdict,
                       std::uint32_t* cluster_count, std::uint32_t* number_count) = 0;
  // Stores the language and the number-token switch; never fails.
  virtual Result SetLanguage(const LocaleCode::IsoCode& language,
                             const std::uint32_t& number_token);

  LocaleCode::IsoCode language() const { return language_; }
  // Non-zero: numbers are written to the plain form as "<num>", else as "0".
  std::uint32_t number_token() const { return number_token_; }

 protected:
  // Logs "Parseer Call Error" for an unimplemented Parse form of the parser
  // whose source name is `source` and returns kNotSupported.
  static Result ReportUnsupportedParse(const char* source, int line);

 private:
  LocaleCode::IsoCode language_ = LocaleCode::kNoLocale;
  std::uint32_t number_token_ = 1;
};

// The parsers a word searcher owns (at most one).
class SyntaxParserManager : public ModuleManager<SyntaxParser> {};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SYNTAX_PARSER_SYNTAX_PARSER_H
