#include "hwr/src/hwr/search/greek_optimal_path.h"

#include "hwr/src/hwr/syntax_parser/greek_syntax_parser.h"

namespace varnel {
namespace hwr {

GreekOptimalPath::~GreekOptimalPath() = default;

Result GreekOptimalPath::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  InitializeMembers(setting, resource_data);
  if (LoadTreeDictionary(resource_data, &tree_, &dictionary_kind_) == DictionaryLoad::kAbsent) {
    LoadHashDictionary(resource_data, &hash_, &dictionary_kind_);
  }
  parsers_.AddModule(new GreekSyntaxParser());
  if (parsers_.Size() == 1) parsers_.modules.front()->SetLanguage(Language(), 0);
  return kSuccess;
}

double GreekOptimalPath::ScoreWord(bool /*complete*/, word_searcher::Segment* word, double score) {
  DictionaryScorer scorer;
  scorer.parser = SingleParser();
  scorer.language = Language();
  scorer.kind = dictionary_kind_;
  scorer.tree = &tree_;
  scorer.hash = &hash_;
  return ScoreDictionaryWord(scorer, word->text, word, score);
}

}  // namespace hwr
}  // namespace varnel
