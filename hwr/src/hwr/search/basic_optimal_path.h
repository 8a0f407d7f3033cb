// varnel::hwr::BasicOptimalPath: the generic dictionary word searcher.
//
// A word searcher turns the character lattice of one word block into ranked
// whole-word candidates. The block's n segments are covered, from the first
// to the last, by cells that meet end to start, one candidate chosen per
// cell; each covering spells a word. A best-first search over a bounded open
// list scores the words while it builds them (ScoreWord), keeps up to 100
// complete paths and returns their texts, each once, best first.
//
// The per-script searchers derive from this class and change only how a word
// is scored, what Initialize loads and, for Thai, how complete paths are
// rescored.
#ifndef HWR_SRC_HWR_SEARCH_BASIC_OPTIMAL_PATH_H
#define HWR_SRC_HWR_SEARCH_BASIC_OPTIMAL_PATH_H

#include <cstdint>
#include <string>
#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/common/triangular_matrix.h"
#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/hwr/module/stage_interfaces.h"
#include "hwr/src/hwr/recognizer/reco_block.h"
#include "hwr/src/hwr/search/word_path.h"
#include "hwr/src/hwr/syntax_parser/syntax_parser.h"

namespace varnel {
namespace hwr {

// Which dictionary a scorer consults.
enum DictionaryKind : uint32_t {
  kPerfectHashDictionary = 0,  // "Dictionary/dict.mph"
  kTreeDictionary = 1,         // "Dictionary/dict.tst"
};

class BasicOptimalPath : public WordSearcher {
 public:
  using Lattice = TriangularMatrix<RecoBlock>;
  using PathList = word_searcher::PathList;

  BasicOptimalPath() = default;
  BasicOptimalPath(const BasicOptimalPath&) = delete;
  BasicOptimalPath& operator=(const BasicOptimalPath&) = delete;
  ~BasicOptimalPath() override;

  // Run and Initialize are the interface's.
  //
  // The whole search of one block: appends the distinct word candidates to
  // `words`, best first. 2 for a block without segments or without a
  // candidate starting at segment 0; the first non-zero result of a step
  // ends the search with it.
  Result Search(const Lattice& lattice, std::vector<Candidate>* words) override;
  // Puts the one-character paths from segment 0 into `open`, by end segment
  // and then candidate order. 2 when the open list stays empty.
  virtual Result InitializePaths(const Lattice& lattice, PathList* open);
  // Replaces the path at `position` by its one-character extensions,
  // appended by end segment and then candidate order.
  virtual Result ExpandPath(const Lattice& lattice, PathList::IterList position, PathList* open);
  // Word boundary between the path's last cell and the next one: 0 here (no
  // searcher splits a word).
  virtual int32_t GetWordBoundary(const RecoBlock& last, const RecoBlock& next);
  // Whether a boundary value closes the current word: value != 0.
  virtual bool IsWordBoundary(int32_t value, const std::wstring& word);
  // The word's new score after a character of score `score` was appended;
  // may add to the word's score sum. Here the average character score.
  virtual double ScoreWord(bool complete, word_searcher::Segment* word, double score);
  // Rescores the complete paths before they become candidates. Nothing here.
  virtual Result RescorePaths(const Lattice& lattice, PathList* closed);
  // One candidate per distinct text (the best-scored), highest score first,
  // appended to `words`.
  virtual Result MakeCandidates(const Lattice& lattice, const PathList& closed,
                                std::vector<Candidate>* words);
  // Drops unscored paths, sorts best first and keeps kMaxKeptPaths.
  virtual Result PrunePaths(PathList* open);

  uint32_t dictionary_kind() const { return dictionaryKind; }
  const SyntaxParserManager& parsers() const { return parsers_; }

 protected:
  // The one parser of the searcher, or null unless exactly one is held.
  SyntaxParser* SingleParser() const {
    return parsers_.modules.size() == 1 ? parsers_.modules.front().get() : nullptr;
  }
  // The settings' language, or no locale without settings.
  LocaleCode::IsoCode Language() const;
  // Adds the searcher's syntax parser (owned from then on) and, when it is
  // the only one, sets it to the settings' language.
  void AddSyntaxParser(SyntaxParser* parser);

  word_searcher::PathBetter pathBetter = word_searcher::PathScoreCompare;
  uint32_t dictionaryKind = kPerfectHashDictionary;
  SyntaxParserManager parsers_;
};

// Splits `text` at U+0020 into its maximal runs of other characters.
std::vector<std::wstring> SplitChunks(const std::wstring& text);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SEARCH_BASIC_OPTIMAL_PATH_H
