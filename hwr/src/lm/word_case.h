// Case forms of a written word for lexicon lookups. The cursive lexicon lists
// a word in lower case and capitalised, and only common words in capitals; a
// reading written with capitals that it does not list exactly is the same
// word when one of these forms is listed: a word in capitals ("RESPONSIBLE"
// for "responsible", "ANDREW" for "Andrew"), a capitalised word listed in
// lower case only ("Did" for "did"). Only the lookup changes; the reading
// keeps the case it was written in.
#ifndef HWR_SRC_LM_WORD_CASE_H
#define HWR_SRC_LM_WORD_CASE_H

#include <string>
#include <vector>

namespace varnel {
namespace hwrlm {

// The forms under which `word` may be listed when it is not listed as
// written, in the order to try, into *forms (emptied first):
//   - capitalised (a capital, then at least one character, no other
//     capital): the word in lower case;
//   - in capitals (two or more letters, every letter a capital): the word in
//     lower case, then capitalised;
//   - anything else (lower case, a single letter, mixed case such as
//     "McKay", no letter): none.
// Letters are ASCII letters (the classes of the handwriting networks); other
// characters (digits, marks) stay as they are and do not decide the shape.
void CaseForms(const std::wstring& word, std::vector<std::wstring>* forms);

}  // namespace hwrlm
}  // namespace varnel

#endif  // HWR_SRC_LM_WORD_CASE_H
