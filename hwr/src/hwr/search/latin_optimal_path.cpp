#include "hwr/src/hwr/search/latin_optimal_path.h"

#include "hwr/src/hwr/syntax_parser/latin_syntax_parser.h"

namespace varnel {
namespace hwr {

namespace {

// Removed from a word before it is judged.
constexpr wchar_t kLambda = 0x03BB;

}  // namespace

LatinOptimalPath::~LatinOptimalPath() = default;

Result LatinOptimalPath::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  InitializeMembers(setting, resource_data);
  dictionaries_.Load(resource_data, &dictionaryKind);
  AddSyntaxParser(new LatinSyntaxParser());
  return kSuccess;
}

double LatinOptimalPath::ScoreWord(bool /*complete*/, word_searcher::Segment* word, double score) {
  const DictionaryScorer scorer = dictionaries_.Scorer(SingleParser(), Language(), dictionaryKind);
  // U+03BB marks are not part of the written word.
  std::wstring text;
  text.reserve(word->text.size());
  for (wchar_t c : word->text) {
    if (c != kLambda) text.push_back(c);
  }
  return ScoreDictionaryWord(scorer, text, word, score);
}

}  // namespace hwr
}  // namespace varnel
