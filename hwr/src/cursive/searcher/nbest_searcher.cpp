/*
 * Finds the n-best readings of every span of word segments in one search block. SearchWordBlock
 * cuts the block into segments at probable separators and each segment into character runs at
 * probable blanks. For each start segment it then widens the span by one segment at a time:
 * SearchSpan runs a beam search over each run, and ExpandCandidate appends the results to the
 * readings so far. The posteriors, the block and the class indices must be set beforehand. The
 * work lists are members reused between calls, so one searcher cannot serve two threads at once.
 */
#include "hwr/src/cursive/searcher/nbest_searcher.h"

#include <algorithm>
#include <utility>

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

void SearcherSwapLists(CandidateList& a, CandidateList& b) noexcept {
  CandidateList temp(std::move(a));
  a = std::move(b);
  b = std::move(temp);
}

}  // namespace

// Collects the half-open stretches where `cls` is strictly below the threshold. boundaries_ gets
// the class's probability at the frame before each run, or at the first frame when the run starts
// there. If only frames 11, 12 and 14 of [10, 15) are below, the runs are [11, 13) and [14, 15),
// with boundaries from frames 10 and 13. *runs holds at least one range on return, even on
// failure.
bool NBestSearcher::FindRuns(const TimeRange& range, int cls, const Prob& threshold, Ranges* runs,
                             bool limit) {
  runs->clear();
  boundaries_.clear();
  if (range.begin >= range.end) {
    runs->push_back(range);
    return limit ? LimitSegments(runs, &boundaries_) : true;
  }
  if (posteriors == nullptr || cls < 0 || static_cast<uint64_t>(cls) >= posteriors->classes ||
      range.end > posteriors->frames) {
    runs->push_back(range);  // nothing outside the view is read
    return false;
  }
  const PosteriorView& view = *posteriors;
  const uint64_t c = static_cast<uint64_t>(cls);
  auto below = [&](uint64_t t) { return view.At(t, c).log_value < threshold.log_value; };
  const uint64_t f = range.begin;
  bool open = below(f);
  uint64_t start = f;
  if (open) boundaries_.push_back(view.At(f, c));
  bool previous = open;
  for (uint64_t t = f + 1; t < range.end; ++t) {
    const bool now = below(t);
    if (now && !previous) {
      boundaries_.push_back(view.At(t - 1, c));
      start = t;
      open = true;
    } else if (!now && previous) {
      runs->push_back(TimeRange{start, t});
      open = false;
    }
    previous = now;
  }
  if (open) {
    runs->push_back(TimeRange{start, range.end});
  } else if (runs->empty()) {
    // No frame below the threshold: one run over the whole range.
    runs->push_back(TimeRange{f, range.end});
  }
  return limit ? LimitSegments(runs, &boundaries_) : true;
}

// Merges segments until at most kMaxWordSegments remain, keeping boundaries[k] the entry of
// segment k.
bool NBestSearcher::LimitSegments(Ranges* segments, std::vector<Prob>* boundaries) {
  // The sizes differ when FindRuns fell back on one run over the whole range, which has no
  // boundary; the list is then left as it is.
  if (segments->size() != boundaries->size()) return false;
  while (segments->size() > kMaxWordSegments) {
    // Entry 0 is passed over because the first segment has no predecessor to merge into. The
    // merged segment also takes in the separator frames between its two parts.
    size_t best = 1;
    for (size_t k = 2; k < boundaries->size(); ++k) {
      if ((*boundaries)[k].log_value > (*boundaries)[best].log_value) best = k;
    }
    (*segments)[best - 1].end = (*segments)[best].end;
    segments->erase(segments->begin() + static_cast<std::ptrdiff_t>(best));
    boundaries->erase(boundaries->begin() + static_cast<std::ptrdiff_t>(best));
  }
  return true;
}

// Gives the separator frames between two runs to the earlier one: [0, 5) and [8, 12) become [0, 8)
// and [8, 12). A word's own frames then include the separator that ends it.
bool NBestSearcher::JoinSegments(Ranges* segments) {
  for (size_t k = 0; k + 1 < segments->size(); ++k) (*segments)[k].end = (*segments)[k + 1].begin;
  return true;
}

bool NBestSearcher::SplitWordSegments(const TimeRange& range, Ranges* segments, bool limit,
                                      float threshold) {
  const Prob t(threshold);
  if (separator_class < 0) {
    segments->assign(1, range);
    return true;
  }
  FindRuns(range, separator_class, t, segments, limit);
  JoinSegments(segments);
  return true;
}

bool NBestSearcher::FindCharacterRuns(const Ranges& segments, const Prob& threshold,
                                      std::vector<Ranges>* runs) {
  // Each segment is cut on its own, so no run crosses a segment end, and a segment without a frame
  // of low blank probability still gets one run.
  runs->assign(segments.size(), Ranges());
  for (size_t k = 0; k < segments.size(); ++k) {
    if (!FindRuns(segments[k], static_cast<int>(blank_class), threshold, &(*runs)[k], false)) {
      return false;
    }
  }
  return true;
}

// Cuts the list to n candidates and parks the surplus in spare_, whose capacity is reserved once;
// what does not fit there is dropped. A list already shorter than n is unchanged.
void NBestSearcher::ShrinkList(CandidateList& list, size_t n) {
  if (spare_.Capacity() == 0) spare_.Reserve(kSpareCandidates);
  for (size_t k = n; k < list.Size() && spare_.Size() < spare_.Capacity(); ++k) {
    spare_.Resize(spare_.Size() + 1);
    spare_[spare_.Size() - 1] = std::move(list[k]);
  }
  list.Resize(n < list.Size() ? n : list.Size());
}

// Candidates taken back from spare_ still hold their old contents, so a caller must reset or
// overwrite every one it gains. On failure the list keeps the size it had reached.
bool NBestSearcher::GrowList(CandidateList& list, size_t n) {
  while (list.Size() < n) {
    if (!list.Resize(list.Size() + 1)) return false;
    if (!spare_.Empty()) {
      list[list.Size() - 1] = std::move(spare_[spare_.Size() - 1]);
      spare_.Resize(spare_.Size() - 1);
    }
  }
  return true;
}

bool NBestSearcher::SearchRun(const TimeRange& run, CandidateList& hypotheses) {
  const int none = -1;
  return SearchRun(run, none, hypotheses);
}

// Beam search over the frames of one run, leaving its paths collapsed and merged in `hypotheses`,
// whose former contents are lost. A hypothesis takes one active class per frame, so its score is
// the product of the chosen probabilities.
bool NBestSearcher::SearchRun(const TimeRange& run, const int& excluded,
                              CandidateList& hypotheses) {
  const float m = Prob(kActivityThreshold).log_value;
  if (run.begin >= run.end) return false;
  if (posteriors == nullptr || run.end > posteriors->frames) return false;
  const PosteriorView& view = *posteriors;
  // One start hypothesis, in the storage of the list's first candidate.
  ShrinkList(hypotheses, 1);
  if (!GrowList(hypotheses, 1)) return false;
  hypotheses[0].Reset();
  hypotheses[0].score = Prob(1.0f);
  hypotheses[0].second_score = Prob(1.0f);
  // Compared as a signed number, so that -1 excludes no class.
  const int64_t skip = excluded;
  const size_t beam = static_cast<size_t>(kRunBeam);
  for (uint64_t t = run.begin; t < run.end; ++t) {
    active_.clear();
    for (uint64_t c = 0; c < view.classes; ++c) {
      if (view.At(t, c).log_value > m && static_cast<int64_t>(c) != skip) {
        active_.push_back(static_cast<unsigned int>(c));
      }
    }
    const size_t width = active_.size();
    const size_t total = width * hypotheses.Size();
    // A skipped frame adds no entry to the paths, so equal classes on either side of it count as
    // neighbours when the path is collapsed.
    if (total == 0) continue;  // no class active: the frame is skipped
    // The extensions are ranked by sort key, then by position (hypothesis-
    // major, class-minor): the order a stable sort of the extended candidates
    // gives. Only the beam's best are then built. Up to the beam all are kept
    // in position order.
    const size_t keep = total > beam ? beam : total;
    extensions_.clear();
    if (total <= beam) {
      for (size_t i = 0; i < hypotheses.Size(); ++i) {
        const Prob& score = hypotheses[i].score;
        for (size_t a = 0; a < width; ++a) {
          const int32_t key = ScoreSortKey(LogProduct(score, view.At(t, active_[a])));
          // The position encodes both parts of the extension: with three active classes, position
          // 7 is hypothesis 2 (7 / 3) with active_[1] (7 % 3). A smaller key is a better score.
          extensions_.emplace_back(key, static_cast<uint32_t>(i * width + a));
        }
      }
    } else {
      // Beyond the beam a max-heap holds the best (key, position) pairs so
      // far. Each hypothesis tries the classes from the most probable down,
      // so its keys never fall: once one ranks after the heap's worst, none
      // of the remaining classes can enter.
      ranked_.resize(width);
      for (size_t a = 0; a < width; ++a) ranked_[a] = static_cast<uint32_t>(a);
      std::sort(ranked_.begin(), ranked_.end(), [&](uint32_t x, uint32_t y) {
        const float lx = view.At(t, active_[x]).log_value;
        const float ly = view.At(t, active_[y]).log_value;
        return lx > ly || (lx == ly && x < y);
      });
      for (size_t i = 0; i < hypotheses.Size(); ++i) {
        const Prob& score = hypotheses[i].score;
        for (uint32_t a : ranked_) {
          const int32_t key = ScoreSortKey(LogProduct(score, view.At(t, active_[a])));
          const std::pair<int32_t, uint32_t> entry(key, static_cast<uint32_t>(i * width + a));
          if (extensions_.size() < beam) {
            extensions_.push_back(entry);
            std::push_heap(extensions_.begin(), extensions_.end());
            continue;
          }
          // An equal key must not end the loop: a less probable class can share the key and still
          // rank ahead through its smaller position.
          if (key > extensions_.front().first) break;
          if (entry < extensions_.front()) {
            std::pop_heap(extensions_.begin(), extensions_.end());
            extensions_.back() = entry;
            std::push_heap(extensions_.begin(), extensions_.end());
          }
        }
      }
      // Turns the heap into ascending (key, position) order, so next_ is filled best first.
      std::sort_heap(extensions_.begin(), extensions_.end());
    }
    // The extensions overwrite the candidates left in `next_` by the frame
    // before last, so their lists keep their storage from frame to frame.
    ShrinkList(next_, keep);
    if (!GrowList(next_, keep)) return false;
    for (size_t k = 0; k < keep; ++k) {
      const size_t position = extensions_[k].second;
      // `h` stays intact while its extensions are built because they are written to next_, a
      // different list; several extensions may come from the same hypothesis.
      const Candidate& h = hypotheses[position / width];
      const unsigned int c = active_[position % width];
      Candidate& x = next_[k];
      x = h;
      const Prob& p = view.At(t, c);
      x.AppendEntry(c, p, TimeRange{t, t + 1});
      x.score = LogProduct(h.score, p);
      x.second_score = LogOnly(x.score.log_value);
      x.second_score.extra_log_value = x.score.extra_log_value;
    }
    SearcherSwapLists(hypotheses, next_);
  }
  // A last frame within the beam leaves the list in position order, so it is put in score order
  // here.
  SortCandidatesByScore(hypotheses, &sort_scratch_);
  CollapsePaths(hypotheses);
  return true;
}

// Different frame paths can spell the same classes: "a" then blank and "a" then "a" both collapse
// to "a". Equal paths can therefore be merged only after each one is collapsed.
bool NBestSearcher::CollapsePaths(CandidateList& hypotheses) {
  for (Candidate& c : hypotheses) CollapsePath(c);
  MergeEqualPaths(hypotheses);
  return true;
}

// Drops blanks and joins a class repeated without a blank between, in place. With "-" as the
// blank, "- a a - a b b" becomes "a a b". A joined entry's score is the product over its frames,
// and its range reaches from its first frame to its last. The write index never passes the read
// index, so no unread entry is overwritten.
bool NBestSearcher::CollapsePath(Candidate& x) const {
  const size_t L = x.classes.size();
  if (x.class_scores.Size() != L || x.class_ranges.Size() != L) return false;
  size_t k = 0;
  while (k < L && x.classes[k] == blank_class) ++k;
  size_t w = 0;
  // A path of blanks alone skips this block and ends with empty lists, but stays a candidate with
  // its score.
  if (k < L) {
    x.classes[0] = x.classes[k];
    x.class_scores[0] = x.class_scores[k];
    x.class_ranges[0] = x.class_ranges[k];
    w = 1;
    unsigned int previous = x.classes[k];
    for (size_t i = k + 1; i < L; ++i) {
      const unsigned int ci = x.classes[i];
      if (ci == blank_class) {
        // Remembering the blank makes the same class after it a new character instead of a repeat.
        previous = ci;
        continue;
      }
      if (ci == previous) {
        Prob& last = x.class_scores[w - 1];
        // The extra log value of the character's first frame is kept; only the rest of the score
        // takes in the repeated frame.
        const float third = last.extra_log_value;
        last = LogProduct(last, x.class_scores[i]);
        last.extra_log_value = third;
        x.class_ranges[w - 1].end = x.class_ranges[i].end;
      } else {
        x.classes[w] = ci;
        x.class_scores[w] = x.class_scores[i];
        x.class_ranges[w] = x.class_ranges[i];
        ++w;
      }
      previous = ci;
    }
  }
  x.classes.resize(w);
  x.class_scores.Resize(w);
  x.class_ranges.Resize(w);
  return true;
}

// Follows the classes through the acceptor from `state` and returns the state reached, or -1 at
// the first class it refuses. An empty list returns `state` itself. The acceptor must be set.
int32_t NBestSearcher::Accept(int64_t state, const std::vector<unsigned int>& classes) const {
  for (unsigned int c : classes) {
    state = acceptor->Next(state, c);
    if (state < 0) return -1;
  }
  return static_cast<int32_t>(state);
}

// Appends every run hypothesis to every candidate and keeps the best products. An empty candidate
// list stands for the start of a word: the hypotheses are then taken over as they are, less those
// the acceptor refuses from state 0.
bool NBestSearcher::ExpandCandidate(const CandidateList& hypotheses, CandidateList& candidates) {
  if (candidates.Empty()) {
    candidates = hypotheses;
    if (acceptor) {
      size_t w = 0;
      for (size_t r = 0; r < candidates.Size(); ++r) {
        const int32_t state = Accept(0, candidates[r].classes);
        if (state < 0) continue;
        // The state is stored so that the next run continues the acceptor from here without
        // reading the earlier classes again.
        candidates[r].state = state;
        if (w != r) candidates[w] = std::move(candidates[r]);
        ++w;
      }
      candidates.Resize(w);
    }
    return true;
  }
  // The beam may be wider than nbest, which leaves SearchSpan replacements for candidates it
  // merges or drops before its final cut.
  const size_t beam = static_cast<size_t>(nbest > kMinExpandBeam ? nbest : kMinExpandBeam);
  // `merged_` holds the list that the last call swapped out; its candidates
  // are overwritten so that their lists keep their storage.
  CandidateList& merged = merged_;
  merged.Reserve(beam);
  size_t count = 0;
  size_t worst = 0;
  for (const Candidate& p : candidates) {
    for (const Candidate& e : hypotheses) {
      const Prob s = LogProduct(p.score, e.score);
      // Tested before the acceptor so that a product below the worst one kept costs no walk. An
      // equal product goes on and, if accepted, replaces the worst.
      if (count == beam && merged[worst].score.log_value > s.log_value) continue;
      int32_t state = 0;
      if (acceptor) {
        state = Accept(p.state, e.classes);
        if (state < 0) continue;
      }
      Candidate* target = nullptr;
      if (count < beam) {
        if (!GrowList(merged, count + 1)) continue;
        target = &merged[count++];
        target->Reset();
      } else {
        target = &merged[worst];
      }
      target->state = state;
      target->score = LogOnly(s.log_value);
      target->second_score = LogOnly(s.log_value);
      target->classes = p.classes;
      // The lists are joined without collapsing, so a class that ends one run and opens the next
      // stays in the word twice, as a double letter needs.
      target->classes.insert(target->classes.end(), e.classes.begin(), e.classes.end());
      target->class_ranges = p.class_ranges;
      for (const TimeRange& r : e.class_ranges) target->class_ranges.PushBack(r);
      target->class_scores = p.class_scores;
      for (const Prob& q : e.class_scores) target->class_scores.PushBack(q);
      // `worst` matters only once the list is full; from then on each replacement may change it,
      // so it is searched for again.
      if (count == beam) {
        worst = 0;
        for (size_t k = 1; k < count; ++k) {
          if (merged[k].score.log_value < merged[worst].score.log_value) worst = k;
        }
      }
    }
  }
  ShrinkList(merged, count);
  // When no extension was accepted, the candidates stay as they were before this run.
  if (count > 0) {
    ShellSortByScore(merged);
    SearcherSwapLists(candidates, merged);
  }
  return true;
}

// Extends `candidates` over the runs and finishes them as words. On return `carry` holds the
// unfinished candidates from before the last run, from which the next wider span goes on.
bool NBestSearcher::SearchSpan(const Ranges& runs, int separator, bool first, bool last,
                               CandidateList& carry, CandidateList& candidates) {
  const size_t m = runs.size();
  for (size_t k = 0; k < m; ++k) {
    bool searched = false;
    // The separator may appear only at the edges of a word: in the opening run of its first
    // segment and in the last run of the span. Runs in between are searched without it, so a wider
    // span reads as one word.
    if ((k == 0 && first) || k + 1 == m) {
      carry = candidates;
      searched = SearchRun(runs[k], hypotheses_);
    } else {
      searched = SearchRun(runs[k], separator, hypotheses_);
    }
    if (!searched) return false;
    ExpandCandidate(hypotheses_, candidates);
  }
  StripLeadingSeparator(candidates);
  // Only a word that ends the line's last block may lack a separator after it; a word anywhere
  // else must show one.
  if (last && last_block) {
    StripTrailingSeparators(candidates);
  } else {
    RequireTrailingSeparator(candidates, separator_class);
  }
  if (acceptor) KeepAccepted(candidates);
  // Stripping separators can make candidates equal, so merging follows it. The cut to nbest comes
  // last so that duplicates take no places.
  MergeEqualClasses(candidates);
  DropSeparatorCandidates(candidates, separator_class);
  const size_t keep = nbest > 0 ? static_cast<size_t>(nbest) : 0;
  if (candidates.Size() > keep) candidates.Resize(keep);
  return true;
}

// Fills cell (i, j) of the matrix with the readings of segments i to j as one word. The matrix is
// emptied first, so a call that fails its checks leaves no earlier result behind.
bool NBestSearcher::SearchWordBlock() {
  ResetCandidateMatrix(0, &matrix);
  if (posteriors == nullptr || block == nullptr) return false;
  const PosteriorView& view = *posteriors;
  // The block and the classes must lie inside the view: the search reads
  // them without further checks.
  const bool fits =
      block->begin < block->end && block->end <= view.frames && blank_class < view.classes &&
      (separator_class < 0 || static_cast<uint64_t>(separator_class) < view.classes) &&
      view.data != nullptr;
  if (!fits) return false;
  Ranges segments;
  SplitWordSegments(*block, &segments, true, kSeparatorThreshold);
  // Separators at the block's edges lie outside the runs found, so the outer segments are
  // stretched over them. In block [0, 20), segments [3, 10) and [10, 18) become [0, 10) and [10,
  // 20).
  segments.front().begin = block->begin;
  segments.back().end = block->end;
  const uint64_t n = segments.size();
  ResetCandidateMatrix(n, &matrix);
  std::vector<Ranges> runs;
  const bool found = FindCharacterRuns(segments, Prob(kBlankThreshold), &runs);
  if (!found || n < 1) return found;
  for (uint64_t i = 0; i < n; ++i) {
    // Each start segment begins with an empty carry, so its first cell starts a new word.
    CandidateList carry;
    for (uint64_t j = i; j < n; ++j) {
      CandidateCell& cell = CellAt(matrix, i, j);
      cell.first = TimeRange{segments[i].begin, segments[j].end};
      Ranges span = runs[j];
      // The previous segment's last run was searched with the separator allowed, as a word end.
      // Inside a wider span it must be read again without it. If segment 0 has runs A and B and
      // segment 1 has run C, cell (0, 1) starts from the candidates after A, then searches B
      // without the separator and C with it.
      if (i < j) span.insert(span.begin(), runs[j - 1].back());
      // Must come before SearchSpan, which extends the list in the cell and overwrites the carry
      // for the next one.
      SearcherSwapLists(cell.second, carry);
      SearchSpan(span, separator_class, j == i, j + 1 == n, carry, cell.second);
    }
  }
  return found;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
