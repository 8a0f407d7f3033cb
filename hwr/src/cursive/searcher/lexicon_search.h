// The dictionary side of the language-model word searcher: every dictionary
// word spelled in the network's classes, in a prefix tree, and a best-path
// (Viterbi) CTC score of each word over the frames of a span.
//
// The plain n-best search only keeps the 30 strings the frames spell best,
// so a written word that the network ranks 31st can never be rescored by
// the language model. Scoring the dictionary's words directly lets the
// model choose among all the words the frames allow. Words are scored with
// the plain search's rules, so their scores compare with its candidates':
//   - frames where the blank is at least 0.98 belong to no character run:
//     they emit nothing and cost nothing;
//   - elsewhere a frame emits the blank or a class whose probability exceeds
//     0.001, at the cost of its log probability;
//   - separators may lead the word and trail it, never stand inside it; a
//     span that does not end its block needs a trailing separator;
//   - a repeated character needs a blank between its two runs.
// A word's score is the log probability of its best path (the plain search
// adds up equal strings' paths, so a word it also found keeps its entry).
//
// The tree search computes, per visited node, the node's columns only over
// the frames where they can matter: from the first frame its class may be
// entered and emitted to the frame after which neither the node nor its
// parent holds a path that could still beat the lowest admission floor of
// the ends it can reach (log probabilities never rise along a path, so such
// a path can offer nothing).
// An end's floor is never below the beam's (kBeam under the best any word
// could reach there), so ends whose own floor is open still bound the search.
// A child whose class is not active while its parent can be left is skipped
// without a pass, and a column runs over the frames where it is empty only
// to the next frame that can enter it. The offers, their order and their
// scores are those of the full column computation under the same floors,
// provided the floors never fall during a search.
#ifndef HWR_SRC_CURSIVE_SEARCHER_LEXICON_SEARCH_H
#define HWR_SRC_CURSIVE_SEARCHER_LEXICON_SEARCH_H

#include <cstdint>
#include <functional>
#include <vector>

#include "hwr/src/cursive/main/candidate.h"

namespace varnel {
namespace hwr {
namespace cursive {

class LexiconTrie {
 public:
  static constexpr uint32_t kNoWord = UINT32_MAX;

  struct Node {
    uint32_t cls = 0;
    uint32_t first_child = 0;   // 0: none (the root is never a child)
    uint32_t next_sibling = 0;  // 0: none
    uint32_t word = kNoWord;     // index of the word ending here
    float word_log_prob = 0.0f;  // its language-model value
    float best_log_prob = 0.0f;  // the best value of the words at or below
  };

  LexiconTrie();
  void Clear();
  // Adds word `word` (its classes and language-model log probability).
  // Empty spellings are ignored.
  void Add(const std::vector<unsigned int>& classes, uint32_t word, float log_prob);
  // Room for `nodes` nodes (the root included), made before the first Add.
  void Reserve(size_t nodes) {
    nodes_.reserve(nodes);
    last_child_.reserve(nodes);
  }
  // Sets every node's best value below it; call once after the last Add.
  void Finish();

  // The word spelled exactly by `classes` (kNoWord when none) and, when
  // there is one, its language-model value in *log_prob.
  uint32_t Find(const std::vector<unsigned int>& classes, float* log_prob) const;

  bool Empty() const { return nodes_.size() <= 1; }
  const std::vector<Node>& nodes() const { return nodes_; }
  unsigned int largest_class() const { return largest_class_; }

 private:
  std::vector<Node> nodes_;
  std::vector<uint32_t> last_child_;  // while adding: each node's last child, 0 for none
  unsigned int largest_class_ = 0;
};

// One span start's search: the frames from `begin`, the ends at which words
// may stop (increasing, exclusive frame ends) and whether each end needs a
// trailing separator.
struct LexiconSpan {
  uint64_t begin = 0;
  std::vector<uint64_t> ends;
  std::vector<bool> trailing_separator;
};

class LexiconScorer {
 public:
  // Column cells one search may compute per frame of its span. Ordinary
  // writing needs far fewer; ink whose every frame leaves many classes open
  // (scribbles, or ink resampled coarsely to bound its cost) would otherwise
  // open a large part of the tree at every frame. At the limit the search
  // stops: the words offered so far stand, and the plain search's readings
  // of the span are kept in any case.
  static constexpr uint64_t kCellsPerFrame = 4096;
  // A word is offered at an end only when its combined score lies within
  // kBeam (natural log) of the best any word could reach there: every frame
  // of the span its likeliest class, plus the tree's likeliest word. Ends
  // whose own floor is open (fewer candidates than wanted) would otherwise
  // let every path through and the search would cover the whole tree over
  // the whole span; a word e^20 less likely than that bound does not rank.
  static constexpr float kBeam = 20.0f;

  // `floor(e)` gives the current admission floor of end e (a word whose
  // acoustic log plus its language-model value is not above it is not
  // offered); `offer(e, word, acoustic, log_prob)` receives the others, with
  // the word's language-model value as the tree holds it.
  using Floor = std::function<float(size_t)>;
  using Offer = std::function<void(size_t, uint32_t, float, float)>;

  // Scores the trie's words over `span` of `view`. Does nothing when a
  // class or frame of the search lies outside the view.
  void Search(const LexiconTrie& trie, const PosteriorView& view, uint32_t blank, int32_t separator,
              const LexiconSpan& span, const Floor& floor, const Offer& offer);

  // The best path of `classes` over [begin, end) as a candidate: classes,
  // each class's frame range and log probability, the score. False when no
  // path exists.
  static bool Align(const PosteriorView& view, uint32_t blank, int32_t separator,
                    const std::vector<unsigned int>& classes, uint64_t begin, uint64_t end,
                    bool trailing_separator, Candidate* candidate);

 private:
  // One frame under the plain search's rules.
  struct Frame {
    bool gap = false;       // outside every character run
    float blank = 0.0f;     // blank, or -inf when not allowed
    float separator = 0.0f; // separator, or -inf when not allowed
    float lead = 0.0f;      // blank or separator, the better
  };
  // The frame whose class values are `row`, with the blank limit and the
  // activity threshold in the log domain.
  static Frame FrameOf(const Prob* row, uint32_t blank, int32_t separator, float blank_limit, float activity);
  void Visit(const LexiconTrie& trie, uint32_t node, size_t depth, uint32_t parent_class,
             const Floor& floor, const Offer& offer);
  // Reads the span's frames up to (not including) `end` into frames_ and
  // active_, if not read yet.
  void Prepare(uint64_t end) {
    if (end > prepared_) PrepareFrames(end);
  }
  void PrepareFrames(uint64_t end);
  // The value a path must pass at frame i to reach some end it can still
  // reach above that end's admission floor, given what the frames after i
  // can add at best.
  float FloorAt(uint64_t i) const { return later_floor_[end_at_[i]] + ahead_[i + 1]; }
  // End e's admission floor: its caller's floor, raised to the beam's.
  float EndFloor(const Floor& floor, size_t e) const {
    const float f = floor(e);
    return f > beam_floor_[e] ? f : beam_floor_[e];
  }
  // ahead_ holds this share of the best sums (looser than exact by far more
  // than the rounding of a float sum over any span).
  static constexpr double kAheadSlack = 0.999;

  const PosteriorView* view_ = nullptr;
  const LexiconSpan* span_ = nullptr;
  std::vector<Frame> frames_;
  // Per depth: the in-character and after-character columns, meaningful over
  // [lo_, hi_) of that depth (-inf elsewhere).
  std::vector<std::vector<float>> in_;
  std::vector<std::vector<float>> after_;
  std::vector<uint64_t> lo_, hi_;
  std::vector<float> trailing_;
  // Per class of the tree: the frames read so far where it may be emitted,
  // increasing. Frames are read as the search reaches them, so a span's cost
  // follows the frames its words can cover, not its length.
  std::vector<std::vector<uint32_t>> active_;
  uint64_t prepared_ = 0;
  // Column cells computed in this search, and the most it may compute.
  uint64_t cells_ = 0;
  uint64_t cell_budget_ = 0;
  uint32_t blank_ = 0;
  int32_t separator_ = -1;
  // Per frame of the span, the first end at or after it; per end, the
  // lowest of its floor and the later ends' floors, each less what the
  // frames up to that end can add at best; the lowest plain floor of all.
  std::vector<uint32_t> end_at_;
  std::vector<float> later_floor_;
  std::vector<float> ahead_;
  std::vector<float> beam_floor_;
  float lowest_floor_ = 0.0f;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_SEARCHER_LEXICON_SEARCH_H
