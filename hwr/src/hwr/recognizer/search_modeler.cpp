#include "hwr/src/hwr/recognizer/search_modeler.h"

#include <typeinfo>

#include "hwr/src/base/port/math.h"

namespace varnel {
namespace hwr {

namespace {

// Raw scores are read on the scale of the maximal raw score.
constexpr double kModelerMaxRawScore = 5000.0;

// p = r / first clamped to [0, 1], computed by scaling r so that the block's
// first candidate would score the maximal raw score. A first score of 0
// gives 0 * inf = NaN for a raw score of 0, as the recognizers that deliver
// unscored zeros expect (such cells then lose every comparison).
double Probability(double raw, double first) {
  if (first > 0.0) {
    if (raw < 0.0) return 0.0;
    if (raw > first) return 1.0;
  } else {
    if (raw > 0.0) return 0.0;
    if (raw < first) return 1.0;
  }
  return (raw * (kModelerMaxRawScore / first)) / kModelerMaxRawScore;
}

// The strict-maximum scan of the search over the previous column's scores
// plus one node score: the first row j (lowest) whose previous[j] + node is
// greater than every earlier sum and than kNegativeInf; best and chosen stay
// as given (kNegativeInf, 0) when no sum exceeds kNegativeInf (NaN sums never
// do). Four interleaved scans break the dependency chain of the single scan;
// combining them by value, then by lowest row, gives exactly its result.
void BestPrevious(const double* previous, int rows, double node, double* best, int32_t* chosen) {
  constexpr int kLanes = 4;
  double lane_best[kLanes] = {*best, *best, *best, *best};
  int32_t lane_row[kLanes] = {-1, -1, -1, -1};
  int j = 0;
  for (; j + kLanes <= rows; j += kLanes) {
    for (int l = 0; l < kLanes; ++l) {
      const double score = previous[j + l] + node;
      if (score > lane_best[l]) {
        lane_best[l] = score;
        lane_row[l] = j + l;
      }
    }
  }
  for (; j < rows; ++j) {
    const double score = previous[j] + node;
    const int l = j % kLanes;
    if (score > lane_best[l]) {
      lane_best[l] = score;
      lane_row[l] = j;
    }
  }
  bool found = false;
  double max = 0.0;
  int32_t row = 0;
  for (int l = 0; l < kLanes; ++l) {
    if (lane_row[l] < 0) continue;
    if (!found || lane_best[l] > max || (lane_best[l] == max && lane_row[l] < row)) {
      found = true;
      max = lane_best[l];
      row = lane_row[l];
    }
  }
  if (found) {
    *best = max;
    *chosen = row;
  }
}

}  // namespace

SearchModeler::~SearchModeler() = default;

double SearchModeler::GetStartScore(const Position& position) {
  return NodeLogScore(*position);
}

double SearchModeler::AddNodeScore(const MatrixNode& previous, const Position& position) {
  return previous.score + NodeLogScore(*position);
}

bool SearchModeler::HasOwnHooks() const { return typeid(*this) == typeid(SearchModeler); }

Result SearchModeler::BuildSegments(const std::vector<std::vector<Candidate>>& blocks,
                                    MutableArray<Segment>* segments) {
  // Reserved up front so that growing the array never copies a segment.
  size_t used = 0;
  for (const auto& block : blocks) used += block.empty() ? 0 : 1;
  segments->Reserve(segments->Size() + used);
  for (const auto& block : blocks) {
    if (block.empty()) continue;
    if (!segments->Resize(segments->Size() + 1)) return kSuccess;
    Segment& segment = (*segments)[segments->Size() - 1];
    for (const Candidate& candidate : block) {
      Node node;
      node.text = candidate.text;
      // Room for the two keys the search stores, so that storing the log
      // score later does not grow the map.
      node.scores.Reserve(2);
      node.scores.FindOrInsert(kRawScore) = candidate.score;
      node.source = &candidate;
      segment.PushBack(std::move(node));
    }
  }
  return kSuccess;
}

Result SearchModeler::NormalizeScores(MutableArray<Segment>* segments) {
  for (Segment& segment : *segments) {
    if (segment.Empty()) continue;
    const double first = segment.Front().scores.FindOrInsert(kRawScore);
    // The nodes move into the new list as they are (no element is copied);
    // each joined variant follows its node.
    Segment normalized;
    Node variant;
    for (Position it = segment.begin(); it != segment.end();) {
      Node& node = *it;
      const double p = Probability(node.scores.FindOrInsert(kRawScore), first);
      node.scores.FindOrInsert(kLogScore) = Math::Log(p);
      // The variant copies the finished score map.
      const bool joined = MakeJoinedVariant(node, &variant);
      it = normalized.MoveBack(segment, it);
      if (joined) normalized.PushBack(std::move(variant));
    }
    segment.Swap(normalized);
  }
  return kSuccess;
}

bool SearchModeler::MakeJoinedVariant(const Node& node, Node* variant) {
  const size_t space = node.text.find(L' ');
  if (space == std::wstring::npos) return false;
  variant->source = node.source;
  variant->scores = node.scores;
  variant->text.assign(node.text, 0, space);
  variant->text.append(node.text, space + 1, std::wstring::npos);
  return true;
}

Result SearchModeler::WriteResult(const List<Path>& paths,
                                  std::vector<std::vector<Candidate>>* sentences) {
  sentences->reserve(sentences->size() + paths.Size());
  for (const Path& path : paths) {
    std::vector<Candidate> sentence;
    sentence.reserve(path.Size());
    for (Node& node : path) {
      Candidate candidate;
      candidate.text = node.text;
      candidate.score = node.scores.FindOrInsert(kRawScore);
      candidate.stroke_count = node.source->stroke_count;
      candidate.value = 0;
      candidate.strokes = node.source->strokes;
      sentence.push_back(std::move(candidate));
    }
    sentences->push_back(std::move(sentence));
  }
  return kSuccess;
}

bool SearchModeler::ModelerPathGreater(const Path& a, const Path& b) {
  return a.score != Candidate::kInf && (b.score == Candidate::kInf || a.score > b.score);
}

Result SearchModeler::Search(const std::vector<std::vector<Candidate>>& blocks,
                             std::vector<std::vector<Candidate>>* sentences) {
  if (sentences == nullptr) return kFailure;
  sentences->clear();
  if (blocks.empty()) return kFailure;
  if (blocks.size() == 1 && blocks.front().empty()) return kFailure;
  bool any = false;
  for (const auto& block : blocks) any = any || !block.empty();
  if (!any) return kFailure;

  MutableArray<Segment> segments;
  if (BuildSegments(blocks, &segments) != kSuccess) return kFailure;
  if (NormalizeScores(&segments) != kSuccess) return kFailure;
  const size_t columns = segments.Size();
  if (columns == 0) return kFailure;  // the segment array could not grow

  // Cell (k, s) at k * columns + s; rows[s] = nodes of column s in the matrix.
  std::vector<MatrixNode> matrix(static_cast<size_t>(kMaxRows) * columns);
  std::vector<int> rows(columns, 0);
  const auto cell = [&matrix, columns](int k, size_t s) -> MatrixNode& {
    return matrix[static_cast<size_t>(k) * columns + s];
  };

  {
    int k = 0;
    for (Position it = segments[0].begin(); k < kMaxRows && it != segments[0].end(); ++it, ++k) {
      MatrixNode& c = cell(k, 0);
      c.score = GetStartScore(it);
      c.position = it;
    }
    rows[0] = k;
  }

  const bool own_hooks = HasOwnHooks();
  double previous_scores[kMaxRows];
  for (size_t s = 1; s < columns; ++s) {
    // Rows of column s - 1 that hold a node are 0 .. rows[s - 1] - 1: the
    // scan stops at the first cell without one.
    const int previous_rows = rows[s - 1];
    if (own_hooks) {
      for (int j = 0; j < previous_rows; ++j) previous_scores[j] = cell(j, s - 1).score;
    }
    int k = 0;
    for (Position it = segments[s].begin(); k < kMaxRows && it != segments[s].end(); ++it, ++k) {
      double best = Candidate::kNegativeInf;
      int32_t chosen = 0;
      if (own_hooks) {
        BestPrevious(previous_scores, previous_rows, NodeLogScore(*it), &best, &chosen);
      } else {
        for (int j = 0; j < previous_rows; ++j) {
          const double score = AddNodeScore(cell(j, s - 1), it);
          if (score > best) {  // strict: among equal scores the lowest row wins
            best = score;
            chosen = j;
          }
        }
      }
      MatrixNode& c = cell(k, s);
      c.score = best;
      c.position = it;
      c.previous = chosen;
    }
    rows[s] = k;
  }

  // One sentence per node of the last column, appended from the highest row
  // down, so that the sort's tie rule puts the lower row first.
  List<Path> paths;
  std::vector<int> chain(columns, 0);
  for (int k = kMaxRows - 1; k >= 0; --k) {
    const MatrixNode& last = cell(k, columns - 1);
    if (!last.position.HasNode()) continue;
    chain[columns - 1] = k;
    for (size_t s = columns - 1; s > 0; --s) chain[s - 1] = cell(chain[s], s).previous;
    Path* path = paths.EmplaceBack();
    if (path == nullptr) return kFailure;
    for (size_t s = 0; s < columns; ++s) {
      if (!path->PushBack(*cell(chain[s], s).position)) return kFailure;
    }
    path->score = last.score;
  }
  paths.Sort(ModelerPathGreater);

  WriteResult(paths, sentences);

  // Candidates of the best sentence that carry no stroke indices get the
  // next stroke-count numbers, counting on from 0.
  if (!sentences->empty()) {
    uint32_t next = 0;
    for (Candidate& candidate : sentences->front()) {
      if (!candidate.strokes.empty() || candidate.stroke_count <= 0) continue;
      for (int64_t i = 0; i < candidate.stroke_count; ++i) {
        candidate.strokes.push_back(next + static_cast<uint32_t>(i));
      }
      next += static_cast<uint32_t>(candidate.stroke_count);
    }
  }
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
