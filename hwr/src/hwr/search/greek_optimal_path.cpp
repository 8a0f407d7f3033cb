/*
 * Ranks Greek words for the generic search: Initialize sets up the dictionaries and parser that
 * ScoreWord then consults on each call.
 */
#include "hwr/src/hwr/search/greek_optimal_path.h"

#include "hwr/src/hwr/syntax_parser/greek_syntax_parser.h"

namespace varnel {
namespace hwr {

GreekOptimalPath::~GreekOptimalPath() = default;

Result GreekOptimalPath::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  InitializeMembers(setting, resource_data);
  // Receives the address of dictionaryKind, the same field ScoreWord later passes to Scorer to
  // select the dictionary.
  dictionaries_.Load(resource_data, &dictionaryKind);
  AddSyntaxParser(new GreekSyntaxParser());
  return kSuccess;
}

double GreekOptimalPath::ScoreWord(bool /*complete*/, word_searcher::Segment* word, double score) {
  const DictionaryScorer scorer = dictionaries_.Scorer(SingleParser(), Language(), dictionaryKind);
  return ScoreDictionaryWord(scorer, word->text, word, score);
}

}  // namespace hwr
}  // namespace varnel
