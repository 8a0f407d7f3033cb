#include "hwr/src/hwr/syntax_parser/syntax_parser.h"

namespace varnel {
namespace hwr {

Result SyntaxParser::SetLanguage(const LocaleCode::IsoCode& language,
                                 const std::uint32_t& number_token) {
  language_ = language;
  number_token_ = number_token;
  return kSuccess;
}

Result SyntaxParser::ReportUnsupportedParse(const char* source, int line) {
  // LogPrint creates the channel "hwr" through LogHelper when it is missing.
  LogPrint(kLogError, source, line, "Parse", "Parseer Call Error\n");
  return kNotSupported;
}

}  // namespace hwr
}  // namespace varnel
