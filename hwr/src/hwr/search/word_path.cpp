/*
 * Supplies the ordering, queueing and clean-up steps of a best-first search over lattice paths.
 * OpenPathQueue keeps a heap beside the open list: Reset reads the whole list, Added takes the
 * paths appended since, and Pick hands back the best node. PruneOpenPaths erases nodes and
 * reorders the list, so the queue must be Reset after it, before the next Pick. The candidate
 * helpers order by text first, so that duplicates become neighbours.
 */
#include "hwr/src/hwr/search/word_path.h"

#include <algorithm>
#include <cstddef>

namespace varnel {
namespace hwr {

namespace word_searcher {

// Two unscored paths compare false both ways, so they tie, as std::sort-style orders require.
bool PathScoreCompare(const Path& a, const Path& b) {
  if (a.score == Candidate::kInf) return false;
  if (b.score == Candidate::kInf) return true;
  return a.score > b.score;
}

void OpenPathQueue::Reset(const PathList& open) {
  // Worse has the PathScoreCompare order built in, so a queue with another order must walk the
  // list.
  use_heap_ = better_ == &PathScoreCompare;
  heap_.clear();
  next_age_ = 0;
  Added(open, nullptr);
}

void OpenPathQueue::Added(const PathList& open, PathList::Node* tail) {
  if (!use_heap_) return;
  PathList::Node* node = tail == nullptr ? open.begin().node() : tail->next;
  for (; node != open.end().node(); node = node->next) {
    // Push turns the heap off when it meets a score that is not a number; the remaining nodes are
    // then not needed.
    if (!use_heap_) return;
    Push(node);
  }
}

void OpenPathQueue::Push(PathList::Node* node) {
  const double score = node->element->score;
  if (score != score) {
    // Not a number: unordered against every score; only the walk decides.
    use_heap_ = false;
    heap_.clear();
    return;
  }
  // Ages rise in list order, so of two paths with score 5 and ages 3 and 7, the one aged 3 is
  // picked first.
  heap_.push_back({score, score == Candidate::kInf, next_age_++, node});
  std::push_heap(heap_.begin(), heap_.end(), Worse);
}

PathList::IterList OpenPathQueue::Pick(const PathList& open) {
  if (use_heap_ && !heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), Worse);
    PathList::Node* node = heap_.back().node;
    heap_.pop_back();
    return PathList::IterList(node);
  }
  PathList::IterList best = open.begin();
  PathList::IterList it = best;
  for (++it; it != open.end(); ++it) {
    // Only a strictly better path replaces the current one, which leaves the earliest of equals.
    if (better_(*it, *best)) best = it;
  }
  return best;
}

void PruneOpenPaths(PathList* open, PathBetter better) {
  for (PathList::IterList it = open->begin(); it != open->end();) {
    if (it->score == Candidate::kInf) {
      it = open->Erase(it);
    } else {
      ++it;
    }
  }
  open->Sort(better);
  if (open->Size() > kMaxKeptPaths) {
    PathList::IterList it = open->begin();
    for (uint64_t i = 0; i < kMaxKeptPaths; ++i) ++it;
    while (it != open->end()) it = open->Erase(it);
  }
}

std::wstring JoinSegmentTexts(const Path& path) {
  std::wstring text;
  for (auto segment = path.segments.begin(); segment != path.segments.end(); ++segment) {
    text += segment->text;
    text.push_back(L' ');
  }
  // Removes the space after the last segment; a path without segments has none to remove.
  if (!text.empty()) text.pop_back();
  return text;
}

// Sorting puts the best score first in each run of equal texts, and std::unique keeps that first
// one. Scores a:2, b:5, a:3 sort to a:3, a:2, b:5, shrink to a:3, b:5, and end as b:5, a:3.
void KeepBestDistinct(std::vector<Candidate>* list, size_t first) {
  const auto begin = list->begin() + static_cast<std::ptrdiff_t>(first);
  std::sort(begin, list->end(), CandidateTextLess);
  list->erase(std::unique(begin, list->end(),
                          [](const Candidate& a, const Candidate& b) { return a.text == b.text; }),
              list->end());
  std::stable_sort(list->begin() + static_cast<std::ptrdiff_t>(first), list->end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
}

}  // namespace word_searcher

bool CandidateTextLess(const Candidate& a, const Candidate& b) {
  if (a.text == b.text) return a.score > b.score;
  const size_t common = std::min(a.text.size(), b.text.size());
  for (size_t i = 0; i < common; ++i) {
    // Code points compare unsigned, so characters above 0x7FFFFFFF stay last.
    const auto ca = static_cast<uint32_t>(a.text[i]);
    const auto cb = static_cast<uint32_t>(b.text[i]);
    if (ca != cb) return ca < cb;
  }
  return a.text.size() < b.text.size();
}

}  // namespace hwr
}  // namespace varnel
