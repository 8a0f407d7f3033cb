/*
 * Builds a scored list of text readings for each lattice and lets the modeler choose among those
 * lists. Within a lattice, paths start in row 0, move from the open to the closed list while the
 * best-first loop extends and prunes them, and end as candidates with text, score and strokes. A
 * path refers to its cells by row, column and candidate index, so the same unchanged lattice has
 * to be at hand until its strokes are collected. The open and closed lists live for one lattice
 * only.
 */
#include "hwr/src/hwr/search/optimal_searcher.h"

#include <algorithm>
#include <utility>

namespace varnel {
namespace hwr {

using word_searcher::Link;
using word_searcher::Path;
using word_searcher::PathList;
using word_searcher::Segment;

namespace {

constexpr double kMaxRawScore = 5000.0;

}  // namespace

Result OptimalSearcher::Run(const LineLattice& lattices, Readings* blocks) {
  if (BuildBlocks(lattices, blocks) != kSuccess) return kFailure;
  // The modeler reads this copy while it writes its sentences to `blocks`, so its input is not
  // overwritten during the search.
  const Readings copy(*blocks);
  return modeler_.Search(copy, blocks) == kSuccess ? kSuccess : kFailure;
}

double OptimalSearcher::CombineScore(bool /*complete*/, const Segment& segment,
                                     double candidate_score) {
  // Both scores are brought to a share of the maximum and the product is scaled back: a segment at
  // 4000 and a candidate at 2500 give 5000 * (0.5 * 0.8) = 2000. A candidate at 5000 leaves the
  // segment score as it was.
  return kMaxRawScore * ((candidate_score / kMaxRawScore) * (segment.score / kMaxRawScore));
}

Result OptimalSearcher::BuildBlocks(const LineLattice& lattices, Readings* blocks) {
  // This return has to precede the clear, or blocks passed in without a lattice would be lost
  // before the modeler sees them.
  if (lattices.empty()) return kSuccess;
  blocks->clear();
  for (const Lattice& lattice : lattices) {
    std::vector<Candidate> list;
    const Result result = SearchLattice(lattice, &list);
    if (result != kSuccess) return result;
    blocks->push_back(std::move(list));
  }
  return kSuccess;
}

Result OptimalSearcher::SearchLattice(const Lattice& lattice, std::vector<Candidate>* list) {
  if (lattice.n == 0) return kInvalidArgument;
  PathList open;
  PathList closed;
  const Result init = InitializePaths(lattice, &open);
  if (init != kSuccess) return init;
  // Expanding and pruning always succeed.
  word_searcher::RunBestFirst(
      &open, &closed, path_better_,
      [&](PathList::IterList best) { return ExpandPath(lattice, best, &open); },
      [&]() { return PrunePaths(&open); });
  return MakeCandidates(lattice, closed, list);
}

Result OptimalSearcher::InitializePaths(const Lattice& lattice, PathList* open) {
  const uint64_t n = lattice.n;
  for (uint64_t e = 0; e < n; ++e) {
    const RecoBlock& cell = lattice.At(0, e);
    if (cell.candidates.empty()) continue;
    Path prepared;
    prepared.links.PushBack(Link(0, e, 0));
    prepared.score = 0.0;
    prepared.closed_score = 0.0;
    // A path is complete once its last cell ends at the lattice's last segment.
    prepared.complete = n == 1 || e == n - 1;
    for (size_t j = 0; j < cell.candidates.size(); ++j) {
      const Candidate& candidate = cell.candidates[j];
      // The index is set in the shared template before the copy is made, so each path in the open
      // list keeps its own choice.
      prepared.links.Back().candidate = j;
      Path* copy = open->EmplaceBack(prepared);
      Segment* segment = copy->segments.EmplaceBack();
      segment->text = candidate.text;
      segment->score = candidate.score;
      segment->weight = cell.weight;
      segment->score_sum = 0.0;
      segment->candidate_count = 1;
      // The cell weight enters the path score but not segment->score. ExpandPath multiplies scores
      // and weights separately, and a weight folded in here would count twice.
      copy->score = candidate.score * cell.weight;
    }
  }
  return open->Empty() ? kInvalidArgument : kSuccess;
}

Result OptimalSearcher::ExpandPath(const Lattice& lattice, PathList::IterList position,
                                   PathList* open) {
  const uint64_t n = lattice.n;
  // Take the path out of the open list without copying it: it serves as the
  // base of every extension.
  PathList taken;
  // `taken` owns the path until the function returns and then destroys it. `base` and
  // `base_segment` therefore stay usable while new paths are added to `open`.
  taken.MoveBack(*open, position);
  const Path& base = taken.Front();
  const Segment& base_segment = base.segments.Back();

  Path working(base);
  // The next cell starts right after the last covered segment. If that is already n, the loop
  // below does nothing and the path leaves the open list without a successor.
  const uint64_t s = base.links.Back().last + 1;
  working.links.PushBack(Link(s, 0, 0));
  // This reference is changed for each extension, so nothing may be pushed onto working.links
  // after this point.
  Link& link = working.links.Back();
  for (uint64_t e = s; e < n; ++e) {
    const RecoBlock& cell = lattice.At(s, e);
    if (cell.candidates.empty()) continue;
    link.last = e;
    // Links cover adjoining ranges of at least one segment, so a path of n links has also reached
    // segment n - 1.
    working.complete = n == working.links.Size() || e == n - 1;
    for (size_t j = 0; j < cell.candidates.size(); ++j) {
      const Candidate& candidate = cell.candidates[j];
      link.candidate = j;
      Path* copy = open->EmplaceBack(working);
      // The copied segment already holds the base text. The new word is appended to it instead of
      // opening a second segment, so one segment carries the whole line.
      Segment& segment = copy->segments.Back();
      segment.text.reserve(base_segment.text.size() + 1 + candidate.text.size());
      segment.text.push_back(L' ');
      segment.text += candidate.text;
      segment.candidate_count = base_segment.candidate_count + 1;
      segment.score = CombineScore(copy->complete, base_segment, candidate.score);
      segment.weight = base_segment.weight * cell.weight;
      // With a base score of 4000 and weight 0.5, a candidate of 2500 in a cell of weight 0.8
      // gives score 2000, weight 0.4 and path score 800.
      copy->score = segment.score * segment.weight;
    }
  }
  return kSuccess;
}

Result OptimalSearcher::PrunePaths(PathList* open) {
  word_searcher::PruneOpenPaths(open, path_better_);
  return kSuccess;
}

Result OptimalSearcher::MakeCandidates(const Lattice& lattice, const PathList& closed,
                                       std::vector<Candidate>* list) {
  for (PathList::IterList path = closed.begin(); path != closed.end(); ++path) {
    Candidate candidate;
    candidate.text = word_searcher::JoinSegmentTexts(*path);
    candidate.score = path->score;
    // The block names the strokes that its reading covers, those of the
    // chosen candidates in segment order, as a language-model sentence does:
    // a line read without the language model still places every stroke.
    for (const Link& link : path->links) {
      const RecoBlock& cell = lattice.At(link.first, link.last);
      if (link.candidate >= cell.candidates.size()) continue;
      const std::vector<unsigned int>& strokes = cell.candidates[link.candidate].strokes;
      candidate.strokes.insert(candidate.strokes.end(), strokes.begin(), strokes.end());
    }
    candidate.stroke_count = static_cast<int64_t>(candidate.strokes.size());
    list->push_back(std::move(candidate));
  }
  // Paths that cut the line differently can join to the same text, so duplicates are merged last,
  // when each candidate already holds the strokes of its own path.
  word_searcher::KeepBestDistinct(list, 0);
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
