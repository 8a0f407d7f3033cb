// Korean block segmentation: the strokes of a line grouped into syllable
// blocks by geometry alone. Every stroke starts as its own group; the
// neighbouring pair whose merge costs least is merged while that cost stays
// at or below 28. A group continuing below or left of its neighbour costs
// little, one starting to its right with a gap much; costs are scaled by an
// expected block size that the ink itself can raise.
#include "hwr/src/tarvo/common/korean_blocks.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "hwr/src/base/port/memory.h"

namespace varnel {
namespace hwr {
namespace korean {

namespace korean_blocks {

// GetMergeCost works in percent of the block size, so this limit means the same for small and for
// large writing.
constexpr int kMaxMergeCost = 28;
constexpr size_t kMaxBlockStrokes = 16;
constexpr int kMaxBlockSpan = 3;

int Width(const Rect& r) { return r.right - r.left; }
int Height(const Rect& r) { return r.bottom - r.top; }

}  // namespace korean_blocks

// The groups stay unmerged, one per stroke, in two cases: a stroke without points ends the split
// and only the strokes before it are kept, or no size can be found, as with ink made of dots. A
// size given by the caller skips the first estimate, but MergeGroups can still raise it, and the
// raised value stays in block_size_ for a next call on the same object.
void BlockSegmentation::SplitIntoBlocks(const TraceBase<Point>& trace, MutableArray<BlockGroup>* groups) {
  if (groups == nullptr) return;
  groups->Clear();
  if (!MakeUnitBlocks(trace, groups)) return;
  if (block_size_ == 0) EstimateBlockSize(*groups);
  if (block_size_ == 0) return;
  MergeGroups(groups);
}

bool BlockSegmentation::MakeUnitBlocks(const TraceBase<Point>& trace, MutableArray<BlockGroup>* groups) {
  const Point* points = trace.Data();
  const size_t n = trace.Size();
  if (n <= 1) return true;
  size_t start = 0;
  int k = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool mark = points[i].x == TraceBase<Point>::kAttribMark;
    // A stroke ends at a mark whose y is odd. Other marks are passed over here and in the inner
    // loop, so that the marker value in x never enters a mean or a box. Points after the last
    // closing mark give no group.
    if (!mark || (points[i].y & 1) == 0) continue;
    int count = 0;
    int64_t sx = 0, sy = 0;
    Rect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (size_t j = start; j < i; ++j) {
      if (points[j].x == TraceBase<Point>::kAttribMark) continue;
      ++count;
      sx += points[j].x;
      sy += points[j].y;
      box.left = std::min(box.left, points[j].x);
      box.top = std::min(box.top, points[j].y);
      box.right = std::max(box.right, points[j].x);
      box.bottom = std::max(box.bottom, points[j].y);
    }
    if (count == 0) return false;
    BlockGroup group;
    group.bound = box;
    group.mergeable = true;
    UnitBlock unit;
    unit.index = k;
    unit.center = Point{static_cast<int>(sx / count), static_cast<int>(sy / count), 0};
    unit.bound = box;
    // A group that cannot be made or stored is left out.
    if (group.units.PushBack(unit)) groups->PushBack(group);
    // Counts strokes, not stored groups, so an index still names the right stroke of the trace
    // when a group was left out.
    ++k;
    start = i + 1;
  }
  return true;
}

// The longer side of a group weighs twice as much as the shorter. Sizes 20, 40, 50 and 60 give k =
// 2 and a mean of 55 for the top two; a block size of 50 then becomes (50 + 275) / 6 = 54, and 0
// becomes 45. Only a larger mean is taken in, so the size never falls.
void BlockSegmentation::EstimateBlockSize(const MutableArray<BlockGroup>& groups) {
  MutableArray<int> values;
  for (size_t i = 0; i < groups.Size(); ++i) {
    const int w = korean_blocks::Width(groups[i].bound);
    const int h = korean_blocks::Height(groups[i].bound);
    values.PushBack((std::min(w, h) + 2 * std::max(w, h)) / 3);
  }
  const int n = static_cast<int>(values.Size());
  if (n == 0) return;
  std::sort(values.begin(), values.end());
  const int k = 2 * n / 3;
  int64_t sum = 0;
  for (int i = k; i < n; ++i) sum += values[static_cast<size_t>(i)];
  const int m = static_cast<int>(sum / (n - k));
  if (m > block_size_) block_size_ = (block_size_ + 5 * m) / 6;
}

// Distances run from a to b, so the arguments cannot be swapped. At size 100, let both boxes be 60
// by 60 with one stroke centred in each. With b to the right after a gap of 10, D is 315 and P is
// 60, which makes 189, and the gap adds 16: 205, no merge. With b straight below after the same
// gap, distance costs 10, the added height takes off 14 and the shared width 96: -100.
int BlockSegmentation::GetMergeCost(const BlockGroup& a, const BlockGroup& b) const {
  using korean_blocks::Height;
  using korean_blocks::Width;
  const int64_t s = block_size_ > 0 ? block_size_ : 1;
  int64_t d = INT64_MAX;
  for (size_t i = 0; i < a.units.Size(); ++i) {
    for (size_t j = 0; j < b.units.Size(); ++j) {
      const int64_t ex = int64_t{b.units[j].center.x} - a.units[i].center.x;
      const int64_t ey = int64_t{b.units[j].center.y} - a.units[i].center.y;
      // The cheapest pair of strokes decides, so one near stroke is enough. A step right weighs
      // 4.5 times its length, a step left a third; a step up weighs 3 times, a step down a
      // quarter, or about an eighth when it also goes left.
      int64_t dist = ex > 0 ? 9 * ex / 2 : -ex / 3;
      if (ey < 0) {
        dist += 3 * -ey;
      } else {
        int64_t v = ey / 4;
        if (ex < 0) v /= 2;
        dist += v;
      }
      d = std::min(d, dist);
    }
  }
  // Without strokes on one side d is still INT64_MAX, and multiplying that by 100 would overflow.
  const int64_t hundredD = (a.units.Empty() || b.units.Empty()) ? -100 : 100 * d;
  const int64_t D = hundredD / s;
  int64_t M = std::max({Width(a.bound), Height(a.bound), Width(b.bound), Height(b.bound)});
  if (M <= 0) M = 1;
  const int64_t P = std::clamp<int64_t>(100 * M / s, 50, 200);
  const int64_t unionHeight =
      int64_t{std::max(a.bound.bottom, b.bound.bottom)} - std::min(a.bound.top, b.bound.top);
  const int64_t E = std::max<int64_t>(unionHeight - M, 0);
  const int64_t E2 = 100 * E / s;
  const int64_t O = int64_t{std::min(a.bound.right, b.bound.right)} - std::max(a.bound.left, b.bound.left);
  const int64_t O2 = 100 * O / s;
  // Products of far-apart strokes and tiny block sizes are computed in 64
  // bits and the cost saturates at the int range.
  const int64_t cost = D * P / 100 - E2 / 5 - 8 * O2 / 5;
  return static_cast<int>(std::clamp<int64_t>(cost, INT_MIN, INT_MAX));
}

bool BlockSegmentation::MergeGroup(BlockGroup* a, const BlockGroup& b) const {
  const int64_t s = block_size_;
  const int64_t wu = int64_t{std::max(a->bound.right, b.bound.right)} - std::min(a->bound.left, b.bound.left);
  const int64_t hu = int64_t{std::max(a->bound.bottom, b.bound.bottom)} - std::min(a->bound.top, b.bound.top);
  if (hu > korean_blocks::kMaxBlockSpan * s || wu > korean_blocks::kMaxBlockSpan * s) return false;
  // Keeps two blocks written side by side apart. At size 100, boxes from x 0 to 50 and from 45 to
  // 110, both within the same height of 40, overlap by only 5, under a tenth of the size, and 110
  // is more than twice 40, so they are refused. Unions of at most half a block size are exempt.
  if (s < 2 * std::max(wu, hu) && s > 10 * (int64_t{a->bound.right} - b.bound.left) && wu > 2 * hu) return false;
  if (a->units.Size() + b.units.Size() > korean_blocks::kMaxBlockStrokes) return false;
  // The box is changed only after all size checks have passed. Appending b's units keeps the
  // stroke indices ascending only if b is the right neighbour of a.
  a->bound.left = std::min(a->bound.left, b.bound.left);
  a->bound.top = std::min(a->bound.top, b.bound.top);
  a->bound.right = std::max(a->bound.right, b.bound.right);
  a->bound.bottom = std::max(a->bound.bottom, b.bound.bottom);
  for (size_t j = 0; j < b.units.Size(); ++j) a->units.PushBack(b.units[j]);
  return true;
}

// Each round either removes a group or clears a mergeable flag that is never set again, so the
// loop ends. A refused group can still be absorbed by its left neighbour, whose own flag then
// decides about the next pair.
void BlockSegmentation::MergeGroups(MutableArray<BlockGroup>* groups) {
  for (;;) {
    if (groups->Size() < 2) return;
    int best = -1;
    int bestCost = INT_MAX;
    for (size_t i = 0; i + 1 < groups->Size(); ++i) {
      if (!(*groups)[i].mergeable) continue;
      const int cost = GetMergeCost((*groups)[i], (*groups)[i + 1]);
      if (best < 0 || cost < bestCost) {
        best = static_cast<int>(i);
        bestCost = cost;
      }
    }
    if (best < 0 || bestCost > korean_blocks::kMaxMergeCost) return;
    const size_t i = static_cast<size_t>(best);
    if (!MergeGroup(&(*groups)[i], (*groups)[i + 1])) {
      (*groups)[i].mergeable = false;
      continue;
    }
    EstimateBlockSize(*groups);
    groups->Erase(i + 1, 1);
  }
}

}  // namespace korean
}  // namespace hwr
}  // namespace varnel

namespace tarvo {

SEG_NODE* SEG_SegmentKoreanBlocks(const RECOG_CONTEXT*, const varnel::hwr::TraceBase<varnel::hwr::Point>& trace,
                                  int16_t size, int16_t* count) {
  using varnel::hwr::korean::BlockSegmentation;
  if (count != nullptr) *count = 0;
  BlockSegmentation segmentation(std::max<int>(size, 0));
  varnel::MutableArray<BlockSegmentation::BlockGroup> groups;
  segmentation.SplitIntoBlocks(trace, &groups);
  SEG_NODE* first = nullptr;
  SEG_NODE* last = nullptr;
  int16_t n = 0;
  for (size_t g = 0; g < groups.Size(); ++g) {
    const BlockSegmentation::BlockGroup& group = groups[g];
    // A group without strokes (left so only when memory ran out) covers no
    // stroke range and gives no node.
    if (group.units.Empty()) continue;
    auto* node = static_cast<SEG_NODE*>(varnel::Memory::Allocate(sizeof(SEG_NODE)));
    if (node == nullptr) {
      SEG_FreeNodeList(first);
      if (count != nullptr) *count = 0;
      return nullptr;
    }
    node->nFirst = static_cast<int16_t>(group.units[0].index);
    // The units are in stroke order, so the first and last give the range; strokes 2 to 4 become
    // nFirst 2 and nEnd 5.
    node->nEnd = static_cast<int16_t>(group.units[group.units.Size() - 1].index + 1);
    node->udBox.nTop = static_cast<int16_t>(group.bound.top);
    node->udBox.nLeft = static_cast<int16_t>(group.bound.left);
    node->udBox.nRight = static_cast<int16_t>(group.bound.right);
    node->udBox.nBottom = static_cast<int16_t>(group.bound.bottom);
    node->nValue = 0;
    node->pNext = nullptr;
    if (last == nullptr) {
      first = node;
    } else {
      last->pNext = node;
    }
    last = node;
    ++n;
  }
  if (count != nullptr) *count = n;
  return first;
}

// The cast is unchecked: trace must point to a TraceBase of Point.
SEG_NODE* SEG_GroupKoreanBlocks(const RECOG_CONTEXT* context, const void* trace, int16_t size, int16_t* count) {
  if (count != nullptr) *count = 0;
  if (trace == nullptr) return nullptr;
  return SEG_SegmentKoreanBlocks(context, *static_cast<const varnel::hwr::TraceBase<varnel::hwr::Point>*>(trace),
                                 size, count);
}

}  // namespace tarvo
