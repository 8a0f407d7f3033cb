// Loading of the word searchers' dictionaries from the resource data, and the
// dictionary and syntax scoring shared by the Cyrillic, Latin and Greek
// searchers.
#ifndef HWR_SRC_HWR_SEARCH_WORD_DICTIONARY_H
#define HWR_SRC_HWR_SEARCH_WORD_DICTIONARY_H

#include <cstdint>
#include <string>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/hwr/module/stage_interfaces.h"
#include "hwr/src/hwr/search/mph.h"
#include "hwr/src/hwr/search/vocab_tst.h"
#include "hwr/src/hwr/search/word_path.h"
#include "hwr/src/hwr/syntax_parser/syntax_parser.h"

namespace varnel {
namespace hwr {

using TreeDictionary = BasicVocabTst<wchar_t, int>;
using HashDictionary = BasicVocabMph<std::wstring, int>;

// Resource names of the two dictionary forms.
inline constexpr const char kTreeDictionaryName[] = "Dictionary/dict.tst";
inline constexpr const char kHashDictionaryName[] = "Dictionary/dict.mph";

enum class DictionaryLoad {
  kAbsent,   // no resource of that name
  kLoaded,   // viewed in place (or a block without bytes: nothing to view)
  kRefused,  // the file is malformed; the dictionary stays empty
};

// "Dictionary/dict.tst" into `tree`; when the resource exists `*kind`
// becomes kTreeDictionary.
DictionaryLoad LoadTreeDictionary(const ResourceData& resource_data, TreeDictionary* tree,
                                  uint32_t* kind);
// "Dictionary/dict.mph" into `hash`; when the resource exists `*kind`
// becomes kPerfectHashDictionary.
DictionaryLoad LoadHashDictionary(const ResourceData& resource_data, HashDictionary* hash,
                                  uint32_t* kind);

// What the dictionary and syntax scorer of a word needs.
struct DictionaryScorer {
  SyntaxParser* parser = nullptr;  // the searcher's single parser, if any
  LocaleCode::IsoCode language = LocaleCode::kNoLocale;
  uint32_t kind = 0;  // DictionaryKind
  const TreeDictionary* tree = nullptr;
  const HashDictionary* hash = nullptr;
};

// The dictionaries of a script's word searcher and the scorer over them.
struct WordDictionaries {
  TreeDictionary tree;
  HashDictionary hash;

  // Loads "Dictionary/dict.tst", else "Dictionary/dict.mph" (none is not an
  // error; a malformed one is logged and left empty); `*kind` names the form
  // found.
  void Load(const ResourceData& resource_data, uint32_t* kind);
  // The scorer over these dictionaries for the given parser, language and
  // dictionary kind.
  DictionaryScorer Scorer(SyntaxParser* parser, LocaleCode::IsoCode language,
                          uint32_t kind) const {
    DictionaryScorer scorer;
    scorer.parser = parser;
    scorer.language = language;
    scorer.kind = kind;
    scorer.tree = &tree;
    scorer.hash = &hash;
    return scorer;
  }
};

// Scores word `t` (the word's text, as the script prepares it) after a
// character of score `s` was appended to `word`: adds s less its dictionary
// miss to the word's score sum and returns the average times the syntax
// weight, less s times the syntax penalty.
double ScoreDictionaryWord(const DictionaryScorer& scorer, const std::wstring& t,
                           word_searcher::Segment* word, double s);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SEARCH_WORD_DICTIONARY_H
