// The dictionary tree search written plainly, as a reference for the tests
// and the benchmark: every visited node's in-character and after-character
// columns over every frame of the span, pruned only by the node's best frame
// against the lowest floor. Each end's floor is the caller's, raised to the
// beam's: the sum over the end's frames of each frame's likeliest class (as
// the scorer bounds it, a little looser), plus the tree's best word, less
// LexiconScorer::kBeam. And the per-end heaps with which the language-model
// searcher raises its floors.
#ifndef HWR_SRC_CURSIVE_TESTS_LEXICON_PLAIN_SEARCH_H
#define HWR_SRC_CURSIVE_TESTS_LEXICON_PLAIN_SEARCH_H

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "hwr/src/cursive/searcher/lexicon_search.h"

namespace varnel::hwr::cursive::testing {

class LexPlainSearch {
 public:
  static constexpr float kNone = -std::numeric_limits<float>::infinity();

  LexPlainSearch(const LexiconTrie& trie, const PosteriorView& view, uint32_t blank, int32_t separator,
                 const LexiconSpan& span, const LexiconScorer::Floor& floor,
                 const LexiconScorer::Offer& offer)
      : trie_(trie), view_(view), blank_(blank), separator_(separator), span_(span), floor_(floor),
        offer_(offer) {}

  void Run() {
    const uint64_t count = span_.ends.back() - span_.begin;
    beam_.clear();
    for (uint64_t end : span_.ends) {
      double sum = 0.0;
      for (uint64_t i = 0; i + span_.begin < end; ++i) {
        if (Gap(i)) continue;
        float most = kNone;
        for (uint64_t c = 0; c < view_.classes; ++c) most = std::max(most, view_.At(span_.begin + i, c).log_value);
        sum += std::min(0.0f, most);
      }
      beam_.push_back(static_cast<float>(sum * 0.999) + trie_.nodes()[0].best_log_prob - LexiconScorer::kBeam);
    }
    in_.assign(1, std::vector<float>(count, kNone));
    after_.assign(1, std::vector<float>(count));
    float lead = 0.0f;
    for (uint64_t i = 0; i < count; ++i) {
      lead += Gap(i) ? 0.0f : std::max(Emit(i, blank_), Separator(i));
      after_[0][i] = lead;
    }
    Lowest();
    const auto& nodes = trie_.nodes();
    for (uint32_t c = nodes[0].first_child; c != 0; c = nodes[c].next_sibling) Visit(c, 1, UINT32_MAX);
  }

 private:
  bool Gap(uint64_t i) const {
    return !(view_.At(span_.begin + i, blank_).log_value < Prob(0.98f).log_value);
  }
  float Emit(uint64_t i, uint64_t c) const {
    const float p = view_.At(span_.begin + i, c).log_value;
    return p > Prob(0.001f).log_value ? p : kNone;
  }
  float Separator(uint64_t i) const {
    return separator_ >= 0 ? Emit(i, static_cast<uint64_t>(separator_)) : kNone;
  }
  void Lowest() {
    lowest_ = std::numeric_limits<float>::infinity();
    for (size_t e = 0; e < span_.ends.size(); ++e) lowest_ = std::min(lowest_, Floor(e));
  }
  float Floor(size_t e) const { return std::max(floor_(e), beam_[e]); }
  void Visit(uint32_t node, size_t depth, uint32_t parent_class) {
    const LexiconTrie::Node& n = trie_.nodes()[node];
    const uint64_t count = span_.ends.back() - span_.begin;
    if (in_.size() <= depth) {
      in_.resize(depth + 1);
      after_.resize(depth + 1);
    }
    in_[depth].assign(count, kNone);
    after_[depth].assign(count, kNone);
    const bool root = depth == 1;
    float best = kNone, in_prev = kNone, after_prev = kNone;
    for (uint64_t i = 0; i < count; ++i) {
      float enter = root ? 0.0f : kNone;
      if (i > 0) {
        enter = after_[depth - 1][i - 1];
        if (!root && n.cls != parent_class) enter = std::max(enter, in_[depth - 1][i - 1]);
      }
      float a = kNone, b;
      if (Gap(i)) {
        b = std::max(in_prev, after_prev);
      } else {
        const float p = Emit(i, n.cls);
        if (p > kNone) a = p + std::max(in_prev, enter);
        b = Emit(i, blank_) + std::max(in_prev, after_prev);
      }
      in_[depth][i] = a;
      after_[depth][i] = b;
      best = std::max(best, std::max(a, b));
      in_prev = a;
      after_prev = b;
    }
    if (!(best + n.best_log_prob > lowest_)) return;
    if (n.word != LexiconTrie::kNoWord) {
      std::vector<float> trailing(count);
      float t_prev = kNone;
      for (uint64_t i = 0; i < count; ++i) {
        const float before = i > 0 ? std::max(in_[depth][i - 1], after_[depth][i - 1]) : kNone;
        float t = t_prev + (Gap(i) ? 0.0f : std::max(Emit(i, blank_), Separator(i)));
        if (!Gap(i)) t = std::max(t, Separator(i) + before);
        trailing[i] = t;
        t_prev = t;
      }
      for (size_t e = 0; e < span_.ends.size(); ++e) {
        const uint64_t last = span_.ends[e] - span_.begin - 1;
        float score = trailing[last];
        if (!span_.trailing_separator[e]) score = std::max(score, std::max(in_[depth][last], after_[depth][last]));
        if (score > Prob::kLogZero && score + n.word_log_prob > Floor(e)) {
          offer_(e, n.word, score, n.word_log_prob);
          Lowest();
        }
      }
    }
    for (uint32_t c = n.first_child; c != 0; c = trie_.nodes()[c].next_sibling) Visit(c, depth + 1, n.cls);
  }

  const LexiconTrie& trie_;
  const PosteriorView& view_;
  uint32_t blank_;
  int32_t separator_;
  const LexiconSpan& span_;
  const LexiconScorer::Floor& floor_;
  const LexiconScorer::Offer& offer_;
  std::vector<std::vector<float>> in_, after_;
  std::vector<float> beam_;
  float lowest_ = 0.0f;
};

// Per end, a heap of the `wanted` best totals, as the language-model searcher
// keeps them: the floor of an end rises as its heap fills.
struct LexHeaps {
  LexHeaps(size_t ends, size_t wanted, float start) : heaps(ends), wanted(wanted), start(start) {}
  float Floor(size_t e) const {
    return heaps[e].size() < wanted ? start : std::max(start, heaps[e].front());
  }
  void Offer(size_t e, float total) {
    if (!(total > Floor(e))) return;
    auto& heap = heaps[e];
    if (heap.size() == wanted) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<float>());
      heap.pop_back();
    }
    heap.push_back(total);
    std::push_heap(heap.begin(), heap.end(), std::greater<float>());
  }
  std::vector<std::vector<float>> heaps;
  size_t wanted;
  float start;
};

}  // namespace varnel::hwr::cursive::testing

#endif  // HWR_SRC_CURSIVE_TESTS_LEXICON_PLAIN_SEARCH_H
