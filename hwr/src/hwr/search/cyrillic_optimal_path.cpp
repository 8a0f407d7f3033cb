/*
 * Plugs a dictionary and a Cyrillic syntax parser into the generic word search; Initialize
 * prepares both, and ScoreWord combines them for each word the search extends.
 */
#include "hwr/src/hwr/search/cyrillic_optimal_path.h"

#include "hwr/src/hwr/syntax_parser/cyrillic_syntax_parser.h"

namespace varnel {
namespace hwr {

CyrillicOptimalPath::~CyrillicOptimalPath() = default;

Result CyrillicOptimalPath::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  // Comes first because AddSyntaxParser takes the parser's language from the stored settings.
  InitializeMembers(setting, resource_data);
  dictionaries_.Load(resource_data, &dictionaryKind);
  AddSyntaxParser(new CyrillicSyntaxParser());
  return kSuccess;
}

double CyrillicOptimalPath::ScoreWord(bool /*complete*/, word_searcher::Segment* word, double score) {
  const DictionaryScorer scorer = dictionaries_.Scorer(SingleParser(), Language(), dictionaryKind);
  return ScoreDictionaryWord(scorer, word->text, word, score);
}

}  // namespace hwr
}  // namespace varnel
