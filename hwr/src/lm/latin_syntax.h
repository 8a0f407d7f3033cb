// Word-syntax check of the language model for the Latin-script languages.
#ifndef HWR_SRC_LM_LATIN_SYNTAX_H
#define HWR_SRC_LM_LATIN_SYNTAX_H

#include <string>

namespace varnel {
namespace hwrlm {

// True when `word` is written like a Latin-script word; reads nothing but the
// word and writes nothing. Accepted, in full:
//   - one ASCII punctuation or symbol character alone;
//   - otherwise at most one opening mark (" ' ( [ U+00AB U+00BF U+00A1 U+201C
//     U+2018 U+201E), then a body, then at most three closing marks
//     (. , ; : ! ? " ' ) ] U+00BB U+201D U+2019), where the body is either
//       a number: an optional + or -, then ASCII digit groups joined by single
//       "." or ",", or
//       letter runs joined by single hyphens or apostrophes (U+0027, U+2019),
//       each run all small letters, all capitals, or one capital followed by
//       small letters. Letters are those of Basic Latin, Latin-1, Latin
//       Extended-A, the Vietnamese horn letters, Romanian comma letters and
//       the Vietnamese block U+1EA0..U+1EF9.
// Everything else is rejected, the empty word and embedded NULs included.
bool CheckLatinSyntax(std::wstring const& word);

}  // namespace hwrlm
}  // namespace varnel

#endif  // HWR_SRC_LM_LATIN_SYNTAX_H
