#include "hwr/src/hwr/word_extractor/make_blocks.h"

#include <algorithm>
#include <cstdint>

#include "hwr/src/hwr/line_segmenter/trace_line.h"

namespace varnel {
namespace hwr {
namespace make_blocks {
namespace {

constexpr char kMakeBlocksSource[] = "make_blocks";

using ConstRange = TraceBase<Point>::ConstRange;
using Segments = SegmentBase<const TraceBase<Point>, ConstRange>;

Result Report(int line, const char* function) {
  return _ParseResultWithLogging(kFailure, kLogError, kMakeBlocksSource, line, function);
}

// (min x, min y, max x, max y) of the points of `range`; all 0 without points.
Rect PointBox(const ConstRange& range) {
  return hwr::PointBound(range);
}

struct Candidate {
  Rect box;
  std::vector<int> strokes;
};

// Integer mean x of the points of `ink`, truncated toward zero; 0 without
// points. The sum is kept in 64 bits so that long lines cannot overflow it.
int MeanX(const TraceBase<Point>& ink) {
  int64_t sum = 0;
  int64_t count = 0;
  for (const Point& p : ink) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    sum += p.x;
    ++count;
  }
  return count == 0 ? 0 : static_cast<int>(sum / count);
}

}  // namespace

bool IsOverlapping(const Rect& a, const Rect& b) {
  if (!(a.left < b.right && a.right > b.left)) return false;
  const int64_t c = (int64_t{b.left} + b.right) / 2;
  return a.left < c || a.right > c;
}

bool IsNear(int avg, const Rect& a, const Rect& b, int i, int j) {
  if (int64_t{j} - i > 1) return false;
  if (a.right >= b.left) return false;
  return (int64_t{b.left} - a.right) * 100 < int64_t{avg} * 40;
}

Result BlockConstruct(const TraceBase<Point>& line, std::vector<BlockRecord>* records,
                      bool overlap_only) {
  if (records == nullptr) return Report(__LINE__, "BlockConstruct");
  const Segments segments(line, 1);
  std::vector<Candidate> candidates;
  candidates.reserve(segments.Size());
  for (size_t k = 0; k < segments.Size(); ++k) {
    candidates.push_back(Candidate{PointBox(segments[k]), {static_cast<int>(k)}});
  }
  const int avg = overlap_only ? 0 : GetAverageStrokeHeight(line);
  for (size_t i = 0; i < candidates.size(); ++i) {
    bool absorbed = true;
    // A grown box may reach candidates an earlier pass went by: repeat the
    // pass until it absorbs nothing.
    while (absorbed) {
      absorbed = false;
      size_t j = i + 1;
      while (j < candidates.size()) {
        Rect& a = candidates[i].box;
        const Rect& b = candidates[j].box;
        if (IsOverlapping(a, b) ||
            (!overlap_only && IsNear(avg, a, b, static_cast<int>(i), static_cast<int>(j)))) {
          a.left = std::min(a.left, b.left);
          a.top = std::min(a.top, b.top);
          a.right = std::max(a.right, b.right);
          a.bottom = std::max(a.bottom, b.bottom);
          candidates[i].strokes.push_back(candidates[j].strokes.front());
          candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(j));
          absorbed = true;
        } else {
          ++j;
        }
      }
    }
    std::sort(candidates[i].strokes.begin(), candidates[i].strokes.end());
  }
  records->clear();
  records->reserve(candidates.size());
  for (const Candidate& candidate : candidates) {
    BlockRecord record;
    for (int s : candidate.strokes) {
      const ConstRange& segment = segments[static_cast<size_t>(s)];
      // The segment's points and the entry that ends it (its stroke-end entry).
      for (const Point* p = segment.first; p <= segment.last; ++p) record.ink.PushBack(*p);
    }
    record.strokes = candidate.strokes;
    records->push_back(std::move(record));
  }
  return kSuccess;
}

Result ArrangeBlock(std::vector<BlockRecord>* records) {
  if (records == nullptr) return Report(__LINE__, "ArrangeBlock");
  std::vector<int> means;
  means.reserve(records->size());
  for (const BlockRecord& record : *records) means.push_back(MeanX(record.ink));
  // Repeatedly taking the front-most smallest mean is a stable sort by mean.
  std::vector<size_t> order(records->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&means](size_t a, size_t b) { return means[a] < means[b]; });
  std::vector<BlockRecord> ordered;
  ordered.reserve(records->size());
  for (size_t i : order) ordered.push_back(std::move((*records)[i]));
  records->swap(ordered);
  return kSuccess;
}

Result Run(const TraceBase<Point>& line, std::vector<StrokeGroup>* groups) {
  if (line.Empty()) return Report(__LINE__, "Run");
  std::vector<BlockRecord> records;
  if (BlockConstruct(line, &records, true) != kSuccess) return Report(__LINE__, "Run");
  if (ArrangeBlock(&records) != kSuccess) return Report(__LINE__, "Run");
  if (records.empty()) return Report(__LINE__, "Run");
  for (const BlockRecord& record : records) {
    StrokeGroup group;
    group.strokes = record.strokes;
    group.score = 0.0f;
    groups->push_back(std::move(group));
  }
  return kSuccess;
}

}  // namespace make_blocks
}  // namespace hwr
}  // namespace varnel
