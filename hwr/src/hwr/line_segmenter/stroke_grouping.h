// Grouping of the strokes of an ink by their horizontal layout: runs of
// consecutive strokes whose x extents overlap or nearly touch (stroke
// clusters), and the steps that put the strokes of a line into
// left-to-right order.
#ifndef HWR_SRC_HWR_LINE_SEGMENTER_STROKE_GROUPING_H
#define HWR_SRC_HWR_LINE_SEGMENTER_STROKE_GROUPING_H

#include <utility>
#include <vector>

#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {

// A run of consecutive strokes of an ink with their own points.
struct StrokeCluster {
  std::vector<unsigned int> stroke_indices;  // numbers of the strokes in the ink
  TraceBase<Point> points;                   // their points, each stroke closed
};

class StrokeGrouper {
 public:
  using Link = std::pair<int, int>;  // (i - 1, i): stroke i joins stroke i - 1

  // Appends the clusters of `ink`: neighbouring strokes (in writing order)
  // that overlap in x or lie closer than `threshold`, and with
  // `vertical_test` also share enough rows. 1 (nothing appended) for an ink
  // without points or a zero threshold; else 0.
  Result GroupStrokes(const TraceBase<Point>& ink, int threshold, bool vertical_test,
                      std::vector<StrokeCluster>* clusters);

  // One box per range, appended; true when there is at least one and one
  // per range.
  static bool GetStrokeBounds(const StrokeRanges& ranges, std::vector<Rect>* boxes);
  static bool OverlapsInX(const Rect& a, const Rect& b);
  bool IsCloseInX(const Rect& a, const Rect& b) const;
  static bool HasVerticalOverlap(const Rect& a, const Rect& b);
  bool LinkNeighbourStrokes(const std::vector<Rect>& boxes, bool vertical_test,
                            std::vector<Link>* links) const;
  static void MakeSingleGroup(const StrokeRanges& ranges, int stroke, StrokeCluster* cluster);
  static void MakePairGroup(const StrokeRanges& ranges, const Link& link, StrokeCluster* cluster);
  static bool BuildGroups(const StrokeRanges& ranges, const std::vector<Link>& links,
                          std::vector<StrokeCluster>* clusters);

  double threshold() const { return threshold_; }

 private:
  double threshold_ = 0.0;
};

// The written height of the ink without its outer tenth of points at top
// and bottom; true when it is positive.
bool EstimateInkHeight(const TraceBase<Point>& ink, int* height);
// True when the boxes are less than `threshold` apart in x (or overlap).
bool IsNearInX(const Rect& a, const Rect& b, int threshold);
// The listed strokes in list order, each closed, into `trace` (emptied
// first). Always true.
bool CopyStrokes(const StrokeRanges& ranges, const std::vector<int>& numbers,
                 TraceBase<Point>* trace);
// Clusters of the ink (no vertical test), merged while near in x, and their
// left-to-right order appended to `order`. False when the ink gives no
// cluster.
bool OrderStrokeClusters(const TraceBase<Point>& ink, int threshold,
                         std::vector<StrokeCluster>* clusters, std::vector<int>* order);
// True when a overlaps b in x and starts left of b's centre.
bool StartsLeftOfCenter(const Rect& a, const Rect& b);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_LINE_SEGMENTER_STROKE_GROUPING_H
