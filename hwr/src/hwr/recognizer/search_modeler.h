// varnel::hwr::SearchModeler: best-path sentence search over the candidate
// blocks of one line.
//
// A sentence takes one candidate from every non-empty block, in block order.
// Each candidate is scored by log(p), p being its raw score divided by the
// raw score of its block's first candidate, clamped to [0, 1]; a sentence
// scores the sum along it. The search keeps the best sentence ending at each
// of the first 100 candidates of the last block, sorts them best first and
// writes them as candidate lists, then numbers the strokes of the best one.
//
// The modeler holds no data; all working data lives inside one Search call,
// so modelers of different owners may run on different threads at once.
#ifndef HWR_SRC_HWR_RECOGNIZER_SEARCH_MODELER_H
#define HWR_SRC_HWR_RECOGNIZER_SEARCH_MODELER_H

#include <cstdint>
#include <string>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/functional.h"
#include "hwr/src/base/common/list.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/base/port/memory.h"

namespace varnel {
namespace hwr {

class SearchModeler {
 public:
  // Keys of a node's score map.
  using ScoreMapId = int32_t;
  static constexpr ScoreMapId kRawScore = 0;  // the candidate's raw score
  static constexpr ScoreMapId kLogScore = 1;  // log score after normalisation
  using ScoreMap = AssocArray<ScoreMapId, double, Less<ScoreMapId>>;

  // Rows of the search matrix: only the first kMaxRows nodes of a segment
  // take part in the search.
  static constexpr int kMaxRows = 100;

  // One candidate inside the search.
  class Node : public BuiltinBase {
   public:
    Node() = default;
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;
    Node(Node&&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    ~Node() override = default;

    std::wstring text;                  // for a joined variant, without its first space
    ScoreMap scores;                    // kRawScore, kLogScore
    const Candidate* source = nullptr;  // the input candidate (not owned)
  };

  using Segment = List<Node>;
  using Position = Segment::IterList;

  // One cell of the search matrix.
  struct MatrixNode {
    double score = Candidate::kInf;  // best accumulated log score ending here
    Position position;               // the cell's node; no node when the segment is short
    int32_t previous = -1;           // chosen row of the previous column; -1 for none
  };

  // One sentence: copies of the chosen nodes in segment order and the
  // accumulated log score of its last cell.
  class Path : public List<Node> {
   public:
    Path() = default;
    Path(const Path&) = default;
    Path& operator=(const Path&) = default;
    ~Path() override = default;

    double score = 0.0;
  };

  SearchModeler() = default;
  SearchModeler(const SearchModeler&) = default;
  SearchModeler& operator=(const SearchModeler&) = default;
  virtual ~SearchModeler();

  // Empties `sentences`, then writes the sentences chosen over `blocks`, the
  // best first. Returns 1 when there is no block, one empty block, no
  // candidate in any block, or the search fails; 0 otherwise. `blocks` and
  // `sentences` must be different vectors.
  virtual Result Search(const std::vector<std::vector<Candidate>>& blocks,
                        std::vector<std::vector<Candidate>>* sentences);
  // The node's log score (0.0, inserted, when missing).
  virtual double GetStartScore(const Position& position);
  // The cell's score plus the node's log score (0.0, inserted, when missing).
  virtual double AddNodeScore(const MatrixNode& previous, const Position& position);

  // One segment per non-empty block, one node per candidate holding only its
  // raw score. Always 0.
  Result BuildSegments(const std::vector<std::vector<Candidate>>& blocks,
                       MutableArray<Segment>* segments);
  // Stores every node's log score and adds each node's joined variant right
  // after it. Always 0.
  Result NormalizeScores(MutableArray<Segment>* segments);
  // The node with the first space of its text removed; false when the text
  // holds no space.
  bool MakeJoinedVariant(const Node& node, Node* variant);
  // One candidate list per sentence, in list order. Always 0.
  Result WriteResult(const List<Path>& paths, std::vector<std::vector<Candidate>>* sentences);
  // The sentence order: a before b when a is scored and b is unscored or
  // scores lower.
  static bool ModelerPathGreater(const Path& a, const Path& b);

 private:
  // Whether the scoring hooks are this class's own, so that the inner loop
  // may add the node's log score without a virtual call per cell.
  bool HasOwnHooks() const;
  static double NodeLogScore(Node& node) { return node.scores.FindOrInsert(kLogScore); }
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_SEARCH_MODELER_H
