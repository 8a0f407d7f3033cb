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

// The logs of the two limits, computed once.
float LexiconBlankLimitLog() {
  static const float v = Prob(kLexiconBlankThreshold).log_value;
  return v;
}
float LexiconActivityLog() {
  static const float v = Prob(kLexiconActivity).log_value;
  return v;
}

// ln P of a class, or -inf when the class takes no part.
inline float LexiconEmit(float log_p, float activity) { return log_p > activity ? log_p : kLexiconNone; }

}  // namespace

LexiconTrie::LexiconTrie() { Clear(); }

void LexiconTrie::Clear() {
  nodes_.assign(1, Node());
  nodes_[0].best_log_prob = kLexiconNone;
  last_child_.assign(1, 0);
  largest_class_ = 0;
}

void LexiconTrie::Add(const std::vector<unsigned int>& classes, uint32_t word, float log_prob) {
  if (classes.empty()) return;
  // After Finish the children are reordered: the last-child list is gone
  // and is made again from the siblings.
  if (last_child_.size() != nodes_.size()) {
    last_child_.assign(nodes_.size(), 0);
    for (uint32_t n = 0; n < nodes_.size(); ++n) {
      for (uint32_t c = nodes_[n].first_child; c != 0; c = nodes_[c].next_sibling) last_child_[n] = c;
    }
  }
  uint32_t at = 0;
  for (unsigned int c : classes) {
    // Words added in order share their prefixes with the word before: the
    // child made last is then the one, and the siblings need no walk.
    const uint32_t tail = last_child_[at];
    uint32_t child = 0;
    if (tail != 0 && nodes_[tail].cls == c) {
      child = tail;
    } else {
      child = nodes_[at].first_child;
      while (child != 0 && nodes_[child].cls != c) child = nodes_[child].next_sibling;
    }
    if (child == 0) {
      Node node;
      node.cls = c;
      node.best_log_prob = kLexiconNone;
      nodes_.push_back(node);
      last_child_.push_back(0);
      child = static_cast<uint32_t>(nodes_.size() - 1);
      if (tail == 0) {
        nodes_[at].first_child = child;
      } else {
        nodes_[tail].next_sibling = child;
      }
      last_child_[at] = child;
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

uint32_t LexiconTrie::Find(const std::vector<unsigned int>& classes, float* log_prob) const {
  if (classes.empty()) return kNoWord;
  uint32_t at = 0;
  for (unsigned int c : classes) {
    uint32_t child = nodes_[at].first_child;
    while (child != 0 && nodes_[child].cls != c) child = nodes_[child].next_sibling;
    if (child == 0) return kNoWord;
    at = child;
  }
  if (nodes_[at].word != kNoWord) *log_prob = nodes_[at].word_log_prob;
  return nodes_[at].word;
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
  // Children in falling order of their best value: the search meets the
  // likelier words first, so the floors rise early and prune more.
  std::vector<uint32_t> children;
  for (Node& node : nodes_) {
    children.clear();
    for (uint32_t c = node.first_child; c != 0; c = nodes_[c].next_sibling) children.push_back(c);
    if (children.size() < 2) continue;
    std::stable_sort(children.begin(), children.end(), [this](uint32_t a, uint32_t b) {
      return nodes_[a].best_log_prob > nodes_[b].best_log_prob;
    });
    node.first_child = children[0];
    for (size_t k = 0; k + 1 < children.size(); ++k) nodes_[children[k]].next_sibling = children[k + 1];
    nodes_[children.back()].next_sibling = 0;
  }
  // The tree is read only from here on: the spare capacity that growing it
  // left (up to as much again) goes back, and so does the list of last
  // children, which the new order has made wrong.
  nodes_.shrink_to_fit();
  last_child_ = std::vector<uint32_t>();
}

LexiconScorer::Frame LexiconScorer::FrameOf(const Prob* row, uint32_t blank, int32_t separator,
                                            float blank_limit, float activity) {
  Frame f;
  f.gap = !(row[blank].log_value < blank_limit);
  f.blank = LexiconEmit(row[blank].log_value, activity);
  f.separator = separator >= 0 ? LexiconEmit(row[static_cast<size_t>(separator)].log_value, activity)
                               : kLexiconNone;
  f.lead = LexiconBetter(f.blank, f.separator);
  return f;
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
  blank_ = blank;
  separator_ = separator;
  prepared_ = 0;
  cells_ = 0;
  cell_budget_ = kCellsPerFrame * count;
  active_.resize(uint64_t{trie.largest_class()} + 1);
  for (auto& frames : active_) frames.clear();
  // Per frame, the first end whose last frame is at or after it: a path
  // through that frame can only be offered at that end or a later one.
  end_at_.resize(count);
  for (size_t e = 0, i = 0; i < count; ++i) {
    while (span.ends[e] - span.begin - 1 < i) ++e;
    end_at_[i] = static_cast<uint32_t>(e);
  }
  // ahead_[k]: the most frames [0, k) can add to a path, each frame its
  // likeliest class (a gap frame adds nothing), kept a little looser than
  // the sum so that float rounding never prunes a path that could pass. A
  // path at frame i that is to end at end e still adds at most
  // ahead_[e's last + 1] - ahead_[i + 1].
  ahead_.resize(count + 1);
  {
    double sum = 0.0;
    ahead_[0] = 0.0f;
    const float limit = LexiconBlankLimitLog();
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t t = span.begin + k;
      if (view.At(t, blank).log_value < limit) {
        float most = view.At(t, 0).log_value;
        for (uint64_t c = 1; c < view.classes; ++c) most = std::max(most, view.At(t, c).log_value);
        sum += std::min(0.0f, most);
      }
      ahead_[k + 1] = static_cast<float>(sum * kAheadSlack);
    }
  }
  // Per end, the beam's floor: the best value any word could reach there
  // (every frame its likeliest class, the tree's likeliest word) less the
  // beam. It holds even while the end's own floor is open.
  const auto& nodes = trie.nodes();
  const float root_best = nodes[0].best_log_prob;
  beam_floor_.resize(span.ends.size());
  for (size_t e = 0; e < span.ends.size(); ++e) {
    beam_floor_[e] = ahead_[span.ends[e] - span.begin] + root_best - kBeam;
  }
  later_floor_.resize(span.ends.size());
  auto refresh = [&]() {
    float low = std::numeric_limits<float>::infinity();
    float lowest = low;
    for (size_t e = span.ends.size(); e-- > 0;) {
      const float f = EndFloor(floor, e);
      low = std::min(low, f - ahead_[span.ends[e] - span.begin]);
      lowest = std::min(lowest, f);
      later_floor_[e] = low;
    }
    lowest_floor_ = lowest;
  };
  refresh();
  // Depth 0 holds the leading column: blanks and separators only. Its sums
  // never rise, so once no word could follow it stays out of reach.
  if (in_.empty()) {
    in_.resize(1);
    after_.resize(1);
    lo_.resize(1);
    hi_.resize(1);
  }
  after_[0].resize(count);
  float lead = 0.0f;
  uint64_t reach = 0;
  for (; reach < count; ++reach) {
    Prepare(reach + 1);
    lead += frames_[reach].gap ? 0.0f : frames_[reach].lead;
    if (!(lead + root_best > FloorAt(reach))) break;
    after_[0][reach] = lead;
  }
  lo_[0] = 0;
  hi_[0] = reach;
  trailing_.resize(count);
  for (uint32_t c = nodes[0].first_child; c != 0; c = nodes[c].next_sibling) {
    Visit(trie, c, 1, UINT32_MAX, floor,
          [&](size_t e, uint32_t word, float acoustic, float log_prob) {
            offer(e, word, acoustic, log_prob);
            refresh();
          });
  }
}

void LexiconScorer::PrepareFrames(uint64_t end) {
  // A few frames ahead at a time.
  end = std::min<uint64_t>(frames_.size(), std::max<uint64_t>(end, prepared_ + 8));
  const PosteriorView& view = *view_;
  const float activity = LexiconActivityLog();
  const float blank_limit = LexiconBlankLimitLog();
  const uint64_t classes = active_.size();
  for (uint64_t i = prepared_; i < end; ++i) {
    const uint64_t t = span_->begin + i;
    frames_[i] = FrameOf(&view.At(t, 0), blank_, separator_, blank_limit, activity);
    if (frames_[i].gap) continue;
    for (uint64_t c = 0; c < classes; ++c) {
      if (view.At(t, c).log_value > activity) active_[c].push_back(static_cast<uint32_t>(i));
    }
  }
  prepared_ = end;
}

// The node's columns: in[i], the best path over frames [0, i] whose frame i
// emits the node's class; after[i], the best whose frame i follows the
// node's class (a blank or a gap). A value v is dropped (-inf) when v plus
// the best language-model value below the node is not above the lowest
// floor of the ends at or after frame i: every path through it ends there,
// at or below v, and floors only rise, so no offer it could lead to would
// pass. (An end that no word reaches keeps an open floor, but only for the
// frames before it.)
void LexiconScorer::Visit(const LexiconTrie& trie, uint32_t node, size_t depth,
                          uint32_t parent_class, const Floor& floor, const Offer& offer) {
  if (cells_ > cell_budget_) return;
  const LexiconTrie::Node& n = trie.nodes()[node];
  const uint64_t count = frames_.size();
  const bool root = depth == 1;
  const uint64_t parent_lo = lo_[depth - 1];
  const uint64_t parent_hi = hi_[depth - 1];
  // Entries at frame i come from the parent's frame i - 1 (and the first
  // letter may start at frame 0).
  const uint64_t enter_lo = root ? 0 : parent_lo + 1;
  const uint64_t enter_hi = std::min<uint64_t>(count, parent_hi + 1);
  if (enter_lo >= enter_hi) return;
  Prepare(enter_hi);
  const std::vector<uint32_t>& active = active_[n.cls];
  const auto first = std::lower_bound(active.begin(), active.end(), static_cast<uint32_t>(enter_lo));
  if (first == active.end() || *first >= enter_hi) return;  // never entered: every value is -inf
  const uint64_t start = *first;
  if (in_.size() <= depth) {
    in_.resize(depth + 1);
    after_.resize(depth + 1);
    lo_.resize(depth + 1);
    hi_.resize(depth + 1);
  }
  std::vector<float>& in = in_[depth];
  std::vector<float>& after = after_[depth];
  if (in.size() < count) {
    in.resize(count);
    after.resize(count);
  }
  const std::vector<float>& parent_in = in_[depth - 1];
  const std::vector<float>& parent_after = after_[depth - 1];
  const bool from_parent_in = !root && n.cls != parent_class;
  const float activity = LexiconActivityLog();
  const float below = n.best_log_prob;
  const PosteriorView& view = *view_;
  const uint64_t begin = span_->begin;
  float best = kLexiconNone;
  bool kept = false;
  float in_prev = kLexiconNone, after_prev = kLexiconNone;
  // The class's next active frame after i, by position: reading frames
  // further on adds to the list and may move it.
  size_t next = static_cast<size_t>(first - active.begin());
  uint64_t i = start;
  for (; i < count; ++i) {
    Prepare(i + 1);
    float enter = kLexiconNone;
    if (i == 0) {
      enter = 0.0f;  // only a root child starts at frame 0
    } else if (i - 1 >= parent_lo && i - 1 < parent_hi) {
      enter = parent_after[i - 1];
      if (from_parent_in) enter = LexiconBetter(enter, parent_in[i - 1]);
    }
    const Frame& f = frames_[i];
    float a = kLexiconNone;
    float b;
    if (f.gap) {
      b = LexiconBetter(in_prev, after_prev);
    } else {
      const float p = LexiconEmit(view.At(begin + i, n.cls).log_value, activity);
      if (p > kLexiconNone) a = p + LexiconBetter(in_prev, enter);
      b = f.blank + LexiconBetter(in_prev, after_prev);
    }
    best = LexiconBetter(best, LexiconBetter(a, b));
    const float keep_above = FloorAt(i);
    if (!(a + below > keep_above)) a = kLexiconNone;
    if (!(b + below > keep_above)) b = kLexiconNone;
    kept = kept || a != kLexiconNone || b != kLexiconNone;
    in[i] = a;
    after[i] = b;
    in_prev = a;
    after_prev = b;
    if (a == kLexiconNone && b == kLexiconNone) {
      // Nothing to carry: the column stays empty up to the next frame that
      // emits the class with an entry from the parent's reach (frame t
      // enters from t - 1, so t <= parent_hi), or ends here if none.
      while (next < active.size() && active[next] <= i) ++next;
      if (i >= parent_hi || next == active.size() || active[next] > parent_hi) {
        ++i;
        break;
      }
      const uint64_t to = active[next];
      std::fill(in.begin() + static_cast<std::ptrdiff_t>(i + 1), in.begin() + static_cast<std::ptrdiff_t>(to),
                kLexiconNone);
      std::fill(after.begin() + static_cast<std::ptrdiff_t>(i + 1),
                after.begin() + static_cast<std::ptrdiff_t>(to), kLexiconNone);
      i = to - 1;
    }
  }
  const uint64_t lo = start, hi = i;
  cells_ += hi - lo;
  lo_[depth] = lo;
  hi_[depth] = hi;
  // No word below this node can score above its prefix's best frame.
  if (!kept || !(best + n.best_log_prob > lowest_floor_)) return;
  if (n.word != LexiconTrie::kNoWord) {
    // The trailing column: after the word, through separators (at least
    // one), blanks and gaps. It starts the frame after the word's first.
    const float word_lp = n.word_log_prob;
    float t_prev = kLexiconNone;
    uint64_t j = lo + 1;
    for (; j < count; ++j) {
      Prepare(j + 1);
      const Frame& f = frames_[j];
      const float before = j - 1 < hi ? LexiconBetter(in[j - 1], after[j - 1]) : kLexiconNone;
      float t = t_prev + (f.gap ? 0.0f : f.lead);
      if (!f.gap) t = LexiconBetter(t, f.separator + before);
      if (!(t + word_lp > FloorAt(j))) t = kLexiconNone;
      trailing_[j] = t;
      t_prev = t;
      if (t == kLexiconNone && j >= hi) {
        ++j;
        break;
      }
    }
    const uint64_t trail_lo = lo + 1, trail_hi = j;
    cells_ += trail_hi - std::min(trail_hi, trail_lo);
    // Only the ends whose last frame lies in a column's reach can score.
    const std::vector<uint64_t>& ends = span_->ends;
    const uint64_t reach_end = begin + std::max(hi, trail_hi);
    for (size_t e = static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), begin + lo + 1) - ends.begin());
         e < ends.size() && ends[e] <= reach_end; ++e) {
      const uint64_t last = span_->ends[e] - begin - 1;
      float score = last >= trail_lo && last < trail_hi ? trailing_[last] : kLexiconNone;
      if (!span_->trailing_separator[e] && last >= lo && last < hi) {
        score = LexiconBetter(score, LexiconBetter(in[last], after[last]));
      }
      if (score > Prob::kLogZero && score + n.word_log_prob > EndFloor(floor, e)) {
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
  // last, 2L+1, after a trailing separator. Each frame records, per state,
  // how many states back its best source lies (0, 1 or 2); among equal
  // sources the nearest wins.
  const size_t states = 2 * length + 2;
  const size_t trail = states - 1;
  const uint64_t count = end - begin;
  std::vector<float> score(states, kLexiconNone), next(states);
  std::vector<uint8_t> from(count * states, 0);
  score[0] = 0.0f;
  const float blank_limit = LexiconBlankLimitLog();
  const float activity = LexiconActivityLog();
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t t = begin + i;
    const Prob* row = &view.At(t, 0);
    const Frame f = FrameOf(row, blank, separator, blank_limit, activity);
    const bool gap = f.gap;
    const float b = f.blank;
    const float sep = f.separator;
    const float lead = gap ? 0.0f : f.lead;
    uint8_t* back = &from[i * states];
    next[0] = score[0] + lead;
    back[0] = 0;
    for (size_t k = 0; k < length; ++k) {
      const size_t in = 2 * k + 1;
      if (gap) {
        next[in] = kLexiconNone;
        back[in] = 0;
      } else {
        float best = score[in];
        uint8_t arg = 0;
        if (score[in - 1] > best) {
          best = score[in - 1];
          arg = 1;
        }
        if (k > 0 && classes[k] != classes[k - 1] && score[in - 2] > best) {
          best = score[in - 2];
          arg = 2;
        }
        next[in] = best + LexiconEmit(row[classes[k]].log_value, activity);
        back[in] = arg;
      }
      const bool via_in = score[in] > score[in + 1];
      next[in + 1] = (via_in ? score[in] : score[in + 1]) + (gap ? 0.0f : b);
      back[in + 1] = via_in ? 1 : 0;
    }
    next[trail] = score[trail] + lead;
    back[trail] = 0;
    if (!gap) {
      const bool last_in = !(score[trail - 1] >= score[trail - 2]);
      const float via = (last_in ? score[trail - 2] : score[trail - 1]) + sep;
      if (via > next[trail]) {
        next[trail] = via;
        back[trail] = last_in ? 2 : 1;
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
    state -= from[i * states + state];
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
