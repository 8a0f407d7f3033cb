#include "hwr/src/cursive/searcher/lexicon_search.h"

#include <algorithm>
#include <limits>

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

constexpr float kLexiconNone = -std::numeric_limits<float>::infinity();
// The plain search's limits: a frame belongs to a character run while its
// blank stays below the first, and a class takes part above the second.
constexpr float kLexiconBlankThreshold = 0.98f;
constexpr float kLexiconActivity = 0.001f;

float LexiconBetter(float a, float b) { return a > b ? a : b; }

}  // namespace

LexiconTrie::LexiconTrie() { Clear(); }

void LexiconTrie::Clear() {
  nodes_.assign(1, Node());
  nodes_[0].best_log_prob = kLexiconNone;
  largest_class_ = 0;
}

void LexiconTrie::Add(const std::vector<unsigned int>& classes, uint32_t word, float log_prob) {
  if (classes.empty()) return;
  uint32_t at = 0;
  for (unsigned int c : classes) {
    uint32_t child = nodes_[at].first_child;
    uint32_t last = 0;
    while (child != 0 && nodes_[child].cls != c) {
      last = child;
      child = nodes_[child].next_sibling;
    }
    if (child == 0) {
      Node node;
      node.cls = c;
      node.best_log_prob = kLexiconNone;
      nodes_.push_back(node);
      child = static_cast<uint32_t>(nodes_.size() - 1);
      if (last == 0) {
        nodes_[at].first_child = child;
      } else {
        nodes_[last].next_sibling = child;
      }
      largest_class_ = std::max(largest_class_, c);
    }
    at = child;
  }
  // A spelling listed twice keeps its more probable entry.
  Node& end = nodes_[at];
  if (end.word == kNoWord || log_prob > end.word_log_prob) {
    end.word = word;
    end.word_log_prob = log_prob;
  }
}

void LexiconTrie::Finish() {
  // Children always follow their parent, so one backward pass carries every
  // node's best value up to its parent.
  std::vector<uint32_t> parent(nodes_.size(), 0);
  for (uint32_t n = 0; n < nodes_.size(); ++n) {
    Node& node = nodes_[n];
    node.best_log_prob = node.word != kNoWord ? node.word_log_prob : kLexiconNone;
    for (uint32_t c = node.first_child; c != 0; c = nodes_[c].next_sibling) parent[c] = n;
  }
  for (size_t n = nodes_.size(); n-- > 1;) {
    Node& up = nodes_[parent[n]];
    up.best_log_prob = LexiconBetter(up.best_log_prob, nodes_[n].best_log_prob);
  }
}

LexiconScorer::Frame LexiconScorer::FrameAt(const PosteriorView& view, uint64_t t, uint32_t blank,
                                            int32_t separator) {
  Frame f;
  f.gap = !(view.At(t, blank).log_value < Prob(kLexiconBlankThreshold).log_value);
  f.blank = Emit(view, t, blank);
  f.separator = separator >= 0 ? Emit(view, t, static_cast<uint64_t>(separator)) : kLexiconNone;
  f.lead = LexiconBetter(f.blank, f.separator);
  return f;
}

float LexiconScorer::Emit(const PosteriorView& view, uint64_t t, uint64_t c) {
  const float p = view.At(t, c).log_value;
  return p > Prob(kLexiconActivity).log_value ? p : kLexiconNone;
}

void LexiconScorer::Search(const LexiconTrie& trie, const PosteriorView& view, uint32_t blank,
                           int32_t separator, const LexiconSpan& span, const Floor& floor,
                           const Offer& offer) {
  if (trie.Empty() || span.ends.empty() || span.ends.front() <= span.begin ||
      span.ends.back() > view.frames || span.trailing_separator.size() != span.ends.size() ||
      blank >= view.classes || trie.largest_class() >= view.classes ||
      (separator >= 0 && static_cast<uint64_t>(separator) >= view.classes)) {
    return;
  }
  for (size_t e = 1; e < span.ends.size(); ++e) {
    if (span.ends[e] < span.ends[e - 1]) return;
  }
  view_ = &view;
  span_ = &span;
  const uint64_t count = span.ends.back() - span.begin;
  frames_.resize(count);
  for (uint64_t i = 0; i < count; ++i) frames_[i] = FrameAt(view, span.begin + i, blank, separator);
  // Depth 0 holds the leading column: blanks and separators only.
  if (in_.empty()) {
    in_.resize(1);
    after_.resize(1);
  }
  in_[0].assign(count, kLexiconNone);
  after_[0].resize(count);
  float lead = 0.0f;
  for (uint64_t i = 0; i < count; ++i) {
    lead += frames_[i].gap ? 0.0f : frames_[i].lead;
    after_[0][i] = lead;
  }
  trailing_.resize(count);
  auto lowest = [&]() {
    float low = std::numeric_limits<float>::infinity();
    for (size_t e = 0; e < span.ends.size(); ++e) low = std::min(low, floor(e));
    return low;
  };
  lowest_floor_ = lowest();
  const auto& nodes = trie.nodes();
  for (uint32_t c = nodes[0].first_child; c != 0; c = nodes[c].next_sibling) {
    Visit(trie, c, 1, UINT32_MAX, floor,
          [&](size_t e, uint32_t word, float acoustic, float log_prob) {
            offer(e, word, acoustic, log_prob);
            lowest_floor_ = lowest();
          });
  }
}

void LexiconScorer::Visit(const LexiconTrie& trie, uint32_t node, size_t depth,
                          uint32_t parent_class, const Floor& floor, const Offer& offer) {
  const LexiconTrie::Node& n = trie.nodes()[node];
  const uint64_t count = frames_.size();
  if (in_.size() <= depth) {
    in_.resize(depth + 1);
    after_.resize(depth + 1);
  }
  std::vector<float>& in = in_[depth];
  std::vector<float>& after = after_[depth];
  in.resize(count);
  after.resize(count);
  const std::vector<float>& parent_in = in_[depth - 1];
  const std::vector<float>& parent_after = after_[depth - 1];
  const bool root = depth == 1;
  float best = kLexiconNone;
  float in_prev = kLexiconNone, after_prev = kLexiconNone;
  for (uint64_t i = 0; i < count; ++i) {
    float enter = root ? 0.0f : kLexiconNone;
    if (i > 0) {
      enter = parent_after[i - 1];
      if (!root && n.cls != parent_class) enter = LexiconBetter(enter, parent_in[i - 1]);
    }
    const Frame& f = frames_[i];
    float a = kLexiconNone;
    float b;
    if (f.gap) {
      b = LexiconBetter(in_prev, after_prev);
    } else {
      const float p = Emit(*view_, span_->begin + i, n.cls);
      if (p > kLexiconNone) a = p + LexiconBetter(in_prev, enter);
      b = f.blank + LexiconBetter(in_prev, after_prev);
    }
    in[i] = a;
    after[i] = b;
    best = LexiconBetter(best, LexiconBetter(a, b));
    in_prev = a;
    after_prev = b;
  }
  // No word below this node can score above its prefix's best frame.
  if (!(best + n.best_log_prob > lowest_floor_)) return;
  if (n.word != LexiconTrie::kNoWord) {
    float t_prev = kLexiconNone;
    for (uint64_t i = 0; i < count; ++i) {
      const Frame& f = frames_[i];
      const float before = i > 0 ? LexiconBetter(in[i - 1], after[i - 1]) : kLexiconNone;
      float t = t_prev + (f.gap ? 0.0f : f.lead);
      if (!f.gap) t = LexiconBetter(t, f.separator + before);
      trailing_[i] = t;
      t_prev = t;
    }
    for (size_t e = 0; e < span_->ends.size(); ++e) {
      const uint64_t last = span_->ends[e] - span_->begin - 1;
      float score = trailing_[last];
      if (!span_->trailing_separator[e]) {
        score = LexiconBetter(score, LexiconBetter(in[last], after[last]));
      }
      if (score > Prob::kLogZero && score + n.word_log_prob > floor(e)) {
        offer(e, n.word, score, n.word_log_prob);
      }
    }
  }
  for (uint32_t c = n.first_child; c != 0; c = trie.nodes()[c].next_sibling) {
    Visit(trie, c, depth + 1, n.cls, floor, offer);
  }
}

bool LexiconScorer::Align(const PosteriorView& view, uint32_t blank, int32_t separator,
                          const std::vector<unsigned int>& classes, uint64_t begin, uint64_t end,
                          bool trailing_separator, Candidate* candidate) {
  const size_t length = classes.size();
  if (length == 0 || end <= begin || end > view.frames) return false;
  // States: 0 leading; 2k+1 in character k; 2k+2 after character k; the
  // last, 2L+1, after a trailing separator.
  const size_t states = 2 * length + 2;
  const size_t trail = states - 1;
  const uint64_t count = end - begin;
  std::vector<float> score(states, kLexiconNone), next(states);
  std::vector<uint32_t> from(count * states, 0);
  score[0] = 0.0f;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t t = begin + i;
    const Frame f = FrameAt(view, t, blank, separator);
    const bool gap = f.gap;
    const float b = f.blank;
    const float sep = f.separator;
    const float lead = gap ? 0.0f : f.lead;
    uint32_t* back = &from[i * states];
    auto pick = [&](size_t s, std::initializer_list<size_t> sources, float cost) {
      float best = kLexiconNone;
      uint32_t arg = static_cast<uint32_t>(s);
      for (size_t q : sources) {
        if (score[q] > best) {
          best = score[q];
          arg = static_cast<uint32_t>(q);
        }
      }
      next[s] = best + cost;
      back[s] = arg;
    };
    pick(0, {0}, lead);
    for (size_t k = 0; k < length; ++k) {
      const size_t in = 2 * k + 1;
      if (gap) {
        next[in] = kLexiconNone;
        back[in] = static_cast<uint32_t>(in);
      } else if (k > 0 && classes[k] != classes[k - 1]) {
        pick(in, {in, in - 1, in - 2}, Emit(view, t, classes[k]));
      } else {
        pick(in, {in, in - 1}, Emit(view, t, classes[k]));
      }
      pick(in + 1, {in + 1, in}, gap ? 0.0f : b);
    }
    if (gap) {
      pick(trail, {trail}, 0.0f);
    } else {
      pick(trail, {trail}, lead);
      const float via = LexiconBetter(score[trail - 1], score[trail - 2]) + sep;
      if (via > next[trail]) {
        next[trail] = via;
        back[trail] = score[trail - 1] >= score[trail - 2] ? static_cast<uint32_t>(trail - 1)
                                                            : static_cast<uint32_t>(trail - 2);
      }
    }
    score.swap(next);
  }
  size_t state = trail;
  if (!trailing_separator) {
    for (size_t s : {trail - 2, trail - 1}) {
      if (score[s] > score[state]) state = s;
    }
  }
  const float total = score[state];
  if (!(total > Prob::kLogZero)) return false;
  // Back along the best path: the frames and log probability of each
  // character.
  std::vector<TimeRange> ranges(length, TimeRange::NoFrame());
  std::vector<float> logs(length, 0.0f);
  for (uint64_t i = count; i-- > 0;) {
    if (state % 2 == 1 && state != trail) {
      const size_t k = state / 2;
      const uint64_t t = begin + i;
      if (ranges[k].begin == TimeRange::kNoFrame) ranges[k] = TimeRange{t, t + 1};
      ranges[k].begin = t;
      logs[k] += view.At(t, classes[k]).log_value;
    }
    state = from[i * states + state];
  }
  candidate->Reset();
  for (size_t k = 0; k < length; ++k) {
    if (ranges[k].begin == TimeRange::kNoFrame) return false;
    candidate->AppendEntry(classes[k], LogOnly(logs[k]), ranges[k]);
  }
  candidate->score = LogOnly(total);
  candidate->second_score = LogOnly(total);
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
