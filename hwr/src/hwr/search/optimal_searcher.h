// varnel::hwr::OptimalSearcher: the multi-recognizer's sentence searcher that
// needs no language model.
//
// For each block lattice of the line it runs a best-first search over word
// paths (chains of cells covering the lattice's segments from first to last,
// one candidate per cell), joins the candidate texts of a path with spaces and
// scores the path by multiplying the candidates' normalised scores and the
// cells' values. The joined texts of up to 100 complete paths become one
// block per lattice; the search modeler then chooses the sentences over those
// blocks, as the default sentence search does over a recognizer's blocks.
#ifndef HWR_SRC_HWR_SEARCH_OPTIMAL_SEARCHER_H
#define HWR_SRC_HWR_SEARCH_OPTIMAL_SEARCHER_H

#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/common/triangular_matrix.h"
#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/hwr/module/stage_interfaces.h"
#include "hwr/src/hwr/recognizer/reco_block.h"
#include "hwr/src/hwr/recognizer/search_modeler.h"
#include "hwr/src/hwr/search/word_path.h"

namespace varnel {
namespace hwr {

class OptimalSearcher : public SentenceSearcher {
 public:
  using Lattice = TriangularMatrix<RecoBlock>;

  OptimalSearcher() = default;
  OptimalSearcher(const OptimalSearcher&) = default;
  OptimalSearcher& operator=(const OptimalSearcher&) = default;
  ~OptimalSearcher() override = default;

  // Builds one block per lattice (BuildBlocks), then replaces the blocks by
  // the sentences the modeler chooses over a copy of them. 1 on any failure
  // (a lattice without a start cell, no candidate at all), else 0. Without a
  // lattice the blocks that came in are searched as they are.
  Result Run(const LineLattice& lattices, Readings* blocks) override;
  // Score of a path extended by a candidate, on the scale of the maximal raw
  // score: 5000 * ((candidate / 5000) * (segment score / 5000)). `complete`
  // is not used here.
  virtual double CombineScore(bool complete, const word_searcher::Segment& segment,
                              double candidate_score);

  // One candidate list per lattice, in order; a failing lattice ends the
  // loop with its result (the lists appended before stay).
  Result BuildBlocks(const LineLattice& lattices, Readings* blocks);
  // Best-first search of one lattice: 2 for a lattice of order 0 or without a
  // candidate starting at segment 0.
  Result SearchLattice(const Lattice& lattice, std::vector<Candidate>* list);
  // The one-link paths from segment 0; 2 when there is none.
  Result InitializePaths(const Lattice& lattice, word_searcher::PathList* open);
  // Replaces the path at `position` by its one-link extensions. Always 0.
  Result ExpandPath(const Lattice& lattice, word_searcher::PathList::IterList position,
                    word_searcher::PathList* open);
  // Drops unscored paths and keeps the best kMaxKeptPaths. Always 0.
  Result PrunePaths(word_searcher::PathList* open);
  // One candidate per distinct joined text (the best-scored), highest score
  // first, holding the stroke indices of the candidates chosen along its
  // path. Always 0.
  Result MakeCandidates(const Lattice& lattice, const word_searcher::PathList& closed,
                        std::vector<Candidate>* list);

 protected:
  word_searcher::PathBetter path_better_ = word_searcher::PathScoreCompare;

 private:
  SearchModeler modeler_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SEARCH_OPTIMAL_SEARCHER_H
