/*
 * Joins strokes into clusters by comparing their bounding boxes, and orders clusters from left to
 * right. GroupStrokes stores the threshold, takes one box per stroke, links each stroke to its
 * predecessor where the boxes allow it, and turns chains of links into clusters.
 * OrderStrokeClusters starts from those clusters without the vertical test, merges the ones near
 * in x even when they are not consecutive, and sorts the rest by left edge. IsCloseInX depends on
 * the threshold set by GroupStrokes, which is 0 before that call.
 */
#include "hwr/src/hwr/line_segmenter/stroke_grouping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace varnel {
namespace hwr {
namespace {

// Horizontal gap between two boxes: negative when they overlap. Computed
// wide so that far-apart boxes cannot overflow.
int64_t GapInX(const Rect& a, const Rect& b) {
  // Boxes spanning 0 to 10 and 15 to 20 give 15 - 10 = 5; spans 0 to 10 and 6 to 20 give 6 - 10 =
  // -4.
  return int64_t{std::max(a.left, b.left)} - std::min(a.right, b.right);
}

bool HasPoints(const TraceBase<Point>& ink) {
  for (const Point& p : ink) {
    if (!Trace::IsAttrib(p)) return true;
  }
  return false;
}

// Copies one stroke and closes it with an end mark. With clear_third the z of real points becomes
// 0, while attribute entries are copied unchanged.
void AppendStroke(const ConstRange& range, bool clear_third, TraceBase<Point>* out) {
  for (const Point& p : range) {
    Point q = p;
    if (clear_third && !Trace::IsAttrib(q)) q.z = 0;
    out->PushBack(q);
  }
  out->PushBackAttrib(1);
}

Rect Union(const Rect& a, const Rect& b) {
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace

Result StrokeGrouper::GroupStrokes(const TraceBase<Point>& ink, int threshold, bool vertical_test,
                                   std::vector<StrokeCluster>* clusters) {
  // Checked before anything is stored, so a failed call leaves the threshold and the clusters as
  // they were.
  if (!HasPoints(ink) || threshold == 0) return kFailure;
  threshold_ = threshold;
  const StrokeRanges ranges(ink, 1);
  std::vector<Rect> boxes;
  GetStrokeBounds(ranges, &boxes);
  std::vector<Link> links;
  LinkNeighbourStrokes(boxes, vertical_test, &links);
  BuildGroups(ranges, links, clusters);
  return kSuccess;
}

bool StrokeGrouper::GetStrokeBounds(const StrokeRanges& ranges, std::vector<Rect>* boxes) {
  const size_t before = boxes->size();
  for (const ConstRange& r : ranges) boxes->push_back(Trace::GetBound(r));
  const size_t added = boxes->size() - before;
  return added > 0 && added == ranges.Size();
}

bool StrokeGrouper::OverlapsInX(const Rect& a, const Rect& b) { return GapInX(a, b) < 0; }

bool StrokeGrouper::IsCloseInX(const Rect& a, const Rect& b) const {
  // The absolute value means that a deep overlap does not count as close: a gap of -50 fails a
  // threshold of 20. LinkNeighbourStrokes therefore tests OverlapsInX as well.
  return threshold_ > std::fabs(static_cast<double>(GapInX(a, b)));
}

bool StrokeGrouper::HasVerticalOverlap(const Rect& a, const Rect& b) {
  if (a.bottom <= b.top || a.top >= b.bottom) return false;
  const int64_t ha = int64_t{a.bottom} - a.top;
  const int64_t hb = int64_t{b.bottom} - b.top;
  const int64_t m = std::min(ha, hb);
  const int64_t M = std::max(ha, hb);
  const int64_t overlap = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  // The overlap is measured against the lower box. Heights 100 and 40 need more than 28 shared
  // units (0.7 * 40). Heights 100 and 5 need more than 1 (0.2 * 5), because 5 is under a tenth of
  // 100. A box of zero height never passes, as its overlap cannot exceed 0.
  const double factor = static_cast<double>(m) < 0.1 * static_cast<double>(M) ? 0.2 : 0.7;
  return static_cast<double>(overlap) > factor * static_cast<double>(m);
}

bool StrokeGrouper::LinkNeighbourStrokes(const std::vector<Rect>& boxes, bool vertical_test,
                                         std::vector<Link>* links) const {
  links->clear();
  for (size_t i = 1; i < boxes.size(); ++i) {
    const Rect& p = boxes[i - 1];
    const Rect& c = boxes[i];
    const bool near = OverlapsInX(p, c) || IsCloseInX(p, c);
    if (near && (!vertical_test || HasVerticalOverlap(p, c))) {
      links->emplace_back(static_cast<int>(i - 1), static_cast<int>(i));
    }
  }
  return true;
}

void StrokeGrouper::MakeSingleGroup(const StrokeRanges& ranges, int stroke,
                                    StrokeCluster* cluster) {
  // The number is recorded even when it lies outside the ranges; in that case the cluster just has
  // no points.
  cluster->stroke_indices.assign(1, static_cast<unsigned int>(stroke));
  cluster->points.Clear();
  if (stroke >= 0 && static_cast<size_t>(stroke) < ranges.Size()) {
    AppendStroke(ranges[static_cast<size_t>(stroke)], true, &cluster->points);
  }
}

void StrokeGrouper::MakePairGroup(const StrokeRanges& ranges, const Link& link,
                                  StrokeCluster* cluster) {
  // Has to run first, because it replaces whatever the cluster held; the second stroke is then
  // appended.
  MakeSingleGroup(ranges, link.first, cluster);
  cluster->stroke_indices.push_back(static_cast<unsigned int>(link.second));
  if (link.second >= 0 && static_cast<size_t>(link.second) < ranges.Size()) {
    AppendStroke(ranges[static_cast<size_t>(link.second)], true, &cluster->points);
  }
}

bool StrokeGrouper::BuildGroups(const StrokeRanges& ranges, const std::vector<Link>& links,
                                std::vector<StrokeCluster>* clusters) {
  // Links come from LinkNeighbourStrokes in stroke order, but any list of
  // (i - 1, i) pairs is accepted.
  std::vector<bool> joins(ranges.Size(), false);
  // Links that are not consecutive or lie out of range are ignored, and repeated ones change
  // nothing.
  for (const Link& l : links) {
    if (l.second >= 1 && static_cast<size_t>(l.second) < ranges.Size() &&
        l.first == l.second - 1) {
      joins[static_cast<size_t>(l.second)] = true;
    }
  }
  for (size_t i = 0; i < ranges.Size(); ++i) {
    // Stroke 0 opens a new cluster, so clusters already in the list are never extended. With four
    // strokes and links (0, 1) and (2, 3), the result is {0, 1} and {2, 3}. Links chain, so the
    // first and last strokes of a cluster may lie far apart.
    if (i == 0 || !joins[i]) clusters->emplace_back();
    StrokeCluster& c = clusters->back();
    c.stroke_indices.push_back(static_cast<unsigned int>(i));
    AppendStroke(ranges[i], true, &c.points);
  }
  return true;
}

bool EstimateInkHeight(const TraceBase<Point>& ink, int* height) {
  int32_t min_y = 0;
  int32_t max_y = 0;
  bool any = false;
  std::vector<int32_t> ys;  // the y of every point that falls in a bin (y >= 0)
  for (const Point& p : ink) {
    if (Trace::IsAttrib(p)) continue;
    min_y = any ? std::min(min_y, p.y) : p.y;
    max_y = any ? std::max(max_y, p.y) : p.y;
    any = true;
    if (p.y >= 0) ys.push_back(p.y);
  }
  const size_t n = ys.size();
  // Number of points to pass at each end, rounded down. Below ten points with y >= 0 it is 0, and
  // the full height is used, including any negative y.
  const auto k = static_cast<size_t>(static_cast<float>(n) * 0.1f);
  int64_t h = 0;
  if (k == 0) {
    h = int64_t{max_y} - min_y;
  } else if (max_y <= 0) {
    h = max_y;
  } else {
    // Walking bins of one y each from 0 up (and from max_y down) until more
    // than k points are passed is the same as reading the sorted y values at
    // position k from either end; no bin array is sized by the coordinates.
    std::sort(ys.begin(), ys.end());
    // For 20 points with y from 0 to 19, k is 2: lo = 2 + 1 = 3, hi = 17 - 1 = 16, and the height
    // is 13 instead of 19. The limits keep hi from falling below lo when many points share the
    // same y.
    const int64_t lo = std::min<int64_t>(int64_t{ys[k]} + 1, max_y);
    int64_t hi = lo;
    if (lo < max_y) {
      const int64_t from_top = int64_t{ys[n - 1 - k]} - 1;
      hi = std::max(std::min<int64_t>(max_y - 1, from_top), lo);
    }
    h = lo >= max_y ? 0 : hi - lo;
  }
  *height = static_cast<int>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
  return *height > 0;
}

// Unlike IsCloseInX, this keeps the sign of the gap, so with a positive threshold any overlap
// counts as near.
bool IsNearInX(const Rect& a, const Rect& b, int threshold) { return GapInX(a, b) < threshold; }

bool CopyStrokes(const StrokeRanges& ranges, const std::vector<int>& numbers,
                 TraceBase<Point>* trace) {
  trace->Clear();
  for (int s : numbers) {
    // Numbers outside the ranges are skipped, while a repeated number copies its stroke again. The
    // z values are kept.
    if (s < 0 || static_cast<size_t>(s) >= ranges.Size()) continue;
    AppendStroke(ranges[static_cast<size_t>(s)], false, trace);
  }
  return true;
}

bool OrderStrokeClusters(const TraceBase<Point>& ink, int threshold,
                         std::vector<StrokeCluster>* clusters, std::vector<int>* order) {
  StrokeGrouper grouper;
  // The result is not needed, because the emptiness test that follows decides. Clusters already in
  // the list take part in the merging too.
  grouper.GroupStrokes(ink, threshold, false, clusters);
  if (clusters->empty()) return false;

  // Merge every cluster with the later clusters near it in x, growing its
  // box as it takes them in.
  for (size_t a = 0; a + 1 < clusters->size(); ++a) {
    Rect box = Trace::GetBound((*clusters)[a].points.GetRange());
    size_t b = a + 1;
    while (b < clusters->size()) {
      StrokeCluster& A = (*clusters)[a];
      StrokeCluster& B = (*clusters)[b];
      const Rect other = Trace::GetBound(B.points.GetRange());
      if (!IsNearInX(box, other, threshold)) {
        ++b;
        continue;
      }
      for (const Point& p : B.points) A.points.PushBack(p);
      A.stroke_indices.insert(A.stroke_indices.end(), B.stroke_indices.begin(),
                              B.stroke_indices.end());
      // Erasing ends the use of B, so its points, numbers and box must have been taken before
      // this.
      clusters->erase(clusters->begin() + static_cast<std::ptrdiff_t>(b));
      box = Union(box, other);
      // The grown box may now reach clusters skipped earlier. With threshold 5 and spans 0-10,
      // 30-40 and 12-28, the second is too far at first; taking in the third extends the box to
      // 28, and the second then follows. Each restart has one cluster fewer, so the loop ends.
      b = a + 1;
    }
  }

  // Only entries added from here on are sorted; earlier contents of the list keep their places.
  const size_t first = order->size();
  std::vector<int> keys;
  for (size_t i = 0; i < clusters->size(); ++i) {
    order->push_back(static_cast<int>(i));
    keys.push_back(Trace::GetBound((*clusters)[i].points.GetRange()).left);
  }
  // Equal left edges keep their cluster order.
  std::stable_sort(order->begin() + static_cast<std::ptrdiff_t>(first), order->end(),
                   [&](int x, int y) {
                     return keys[static_cast<size_t>(x)] < keys[static_cast<size_t>(y)];
                   });
  return true;
}

bool StartsLeftOfCenter(const Rect& a, const Rect& b) {
  // Touching edges are no overlap. For b from 10 to 20 the centre is 15, so an a from 12 to 30
  // passes and one starting at 15 does not. The wide sum avoids overflow.
  return a.left < b.right && a.right > b.left && a.left < (int64_t{b.left} + b.right) / 2;
}

}  // namespace hwr
}  // namespace varnel
