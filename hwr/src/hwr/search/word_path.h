// Word path records shared by the optimal sentence searcher and the dictionary
// word searchers: a path is a chain of lattice cells that meet end to start,
// one chosen candidate per cell, with the text assembled along it.
#ifndef HWR_SRC_HWR_SEARCH_WORD_PATH_H
#define HWR_SRC_HWR_SEARCH_WORD_PATH_H

#include <cstdint>
#include <string>
#include <vector>

#include "hwr/src/base/common/list.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/base/port/memory.h"

namespace varnel {
namespace hwr {
namespace word_searcher {

// A lattice search ends once this many complete paths are collected.
constexpr uint64_t kMaxClosedPaths = 100;
// A prune keeps this many open paths.
constexpr uint64_t kMaxKeptPaths = 100;
// A prune runs when the open list holds more paths than this.
constexpr uint64_t kMaxOpenPaths = 1000;

// One step of a path: the cell (first, last) and the candidate chosen in it.
class Link : public BuiltinBase {
 public:
  Link() = default;
  Link(uint64_t first_segment, uint64_t last_segment, uint64_t candidate_index)
      : first(first_segment), last(last_segment), candidate(candidate_index) {}
  Link(const Link&) = default;
  Link& operator=(const Link&) = default;
  ~Link() override = default;

  uint64_t first = 0;      // first segment covered
  uint64_t last = 0;       // last segment covered (first <= last)
  uint64_t candidate = 0;  // index of the chosen candidate in cell (first, last)
};

// The text assembled along a path (one word of it).
class Segment : public BuiltinBase {
 public:
  Segment() = default;
  Segment(const Segment&) = default;
  Segment& operator=(const Segment&) = default;
  Segment(Segment&&) noexcept = default;
  Segment& operator=(Segment&&) noexcept = default;
  ~Segment() override = default;

  std::wstring text;
  double score = 0.0;
  double weight = 0.0;
  double score_sum = 0.0;         // what a word scorer accumulates
  uint64_t candidate_count = 0;   // candidates (characters) joined into the text
};

// A chain of links with its texts and score. Copies are deep.
class Path : public BuiltinBase {
 public:
  Path() = default;
  Path(const Path&) = default;
  Path& operator=(const Path&) = default;
  ~Path() override = default;

  List<Link> links;        // in segment order
  List<Segment> segments;  // the words of the path
  double score = Candidate::kInf;  // kInf marks an unscored path
  double closed_score = 0.0;       // sum of the scores of closed words
  bool complete = false;           // the last link ends at the last segment
};

using PathList = List<Path>;
using PathBetter = bool (*)(const Path&, const Path&);

// The order of word-searcher paths, best first: false when a is unscored,
// true when only b is, else a.score > b.score. The searchers keep the best
// path by it, the earliest one on ties.
bool PathScoreCompare(const Path& a, const Path& b);

// Picks the best path of an open list exactly as a linear walk with the path
// order would (the earliest in list order among the best), in logarithmic
// time per pick: a heap keyed by (unscored last, score, list age).
//
// Contract with the searches: the list order of the open paths is the order
// in which they were appended, except after a prune sorts the list (Reset
// then re-reads it); between picks paths only leave through the picked path
// and new paths are appended at the end (Added). Scores never change while a
// path is open. When the order is not PathScoreCompare, or a score is not a
// number (which the heap cannot order), every pick is a linear walk.
class OpenPathQueue {
 public:
  explicit OpenPathQueue(PathBetter better) : better_(better), use_heap_(false) {}

  // Forgets everything and takes the open list as it is now.
  void Reset(const PathList& open);
  // Takes the paths appended after `tail` (a node of the list, or null for
  // the whole list).
  void Added(const PathList& open, PathList::Node* tail);
  // The best open path (the list must not be empty); it leaves the queue, so
  // the caller removes it from the list before the next pick.
  PathList::IterList Pick(const PathList& open);

 private:
  struct Entry {
    double score;
    bool unscored;
    uint64_t age;
    PathList::Node* node;
  };
  static bool Worse(const Entry& a, const Entry& b) {
    if (a.unscored != b.unscored) return a.unscored;
    if (a.score != b.score) return a.score < b.score;
    return a.age > b.age;
  }
  void Push(PathList::Node* node);

  PathBetter better_;
  bool use_heap_;
  uint64_t next_age_ = 0;
  std::vector<Entry> heap_;
};

// Drops the unscored paths of an open list, sorts the rest best first and
// keeps kMaxKeptPaths of them.
void PruneOpenPaths(PathList* open, PathBetter better);

// The texts of a path's segments joined with U+0020.
std::wstring JoinSegmentTexts(const Path& path);

// Keeps one candidate per distinct text among list[first..] (the best-scored
// one) and orders them by score, highest first (ties keep the text order).
void KeepBestDistinct(std::vector<Candidate>* list, size_t first);

// The best-first search loop of one lattice. `open` holds the initial paths;
// `expand(position)` replaces the open path at `position` by its extensions,
// appended at the end, and `prune()` shortens an open list grown beyond
// kMaxOpenPaths. Complete paths move to `closed` until kMaxClosedPaths are
// collected, the best open path is unscored or the open list empties; then
// `closed` is sorted best first. The first non-zero result of a step ends the
// search with it.
template <typename Expand, typename Prune>
Result RunBestFirst(PathList* open, PathList* closed, PathBetter better, Expand&& expand,
                    Prune&& prune) {
  // The best open path is the earliest of the best in list order.
  OpenPathQueue queue(better);
  queue.Reset(*open);
  while (!open->Empty()) {
    const PathList::IterList best = queue.Pick(*open);
    if (best->score == Candidate::kInf) break;
    if (best->complete) {
      // The path moves to the closed list instead of being copied there.
      closed->MoveBack(*open, best);
      if (closed->Size() >= kMaxClosedPaths) break;
      continue;
    }
    // New paths are appended after the last path that stays.
    PathList::Node* tail = open->end().node()->previous;
    if (tail == best.node()) tail = tail->previous;
    Result result = expand(best);
    if (result != kSuccess) return result;
    queue.Added(*open, tail);
    if (open->Empty()) break;
    if (open->Size() > kMaxOpenPaths) {
      result = prune();
      if (result != kSuccess) return result;
      queue.Reset(*open);
    }
  }
  closed->Sort(better);
  return kSuccess;
}

}  // namespace word_searcher

// Candidate order: by text (code point by code point, a proper prefix first),
// equal texts by score, highest first.
bool CandidateTextLess(const Candidate& a, const Candidate& b);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SEARCH_WORD_PATH_H
