// Vector geometry and statistics over ink: means and medians, duplicate
// removal, line fits, writing directions, rectangle and segment relations,
// clipping of strokes to a rectangle and point-to-line distances.
//
// Coordinates are the x and y of Point in the ink plane (y grows downward);
// divisions truncate toward zero. Functions that write points set their
// third field to 0. Results that are sums and products of 32-bit
// coordinates wrap modulo 2^32 like the 32-bit arithmetic they describe;
// quotients are computed from exact wide intermediates.
#ifndef HWR_SRC_HWR_GEOMETRY_GEOMETRY_H
#define HWR_SRC_HWR_GEOMETRY_GEOMETRY_H

#include <cstdint>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel {
namespace hwr {

class TraceMapper;

using Trace = TraceBase<Point>;
using ConstRange = Trace::ConstRange;
// One read-only point range per stroke of a trace.
using StrokeRanges = SegmentBase<const Trace, ConstRange>;

// sum / count over all values, or over the non-zero values when
// `non_zero_only`; 0 when nothing is counted.
int GetMean(const MutableArray<int>& values, bool non_zero_only);
// Median found by walking from the integer mean toward the side holding more
// values; between two middle values it answers their midpoint (rounded
// toward the mean). 0 for no values.
int GetMedian(const MutableArray<int>& values);
// Removes every point equal in x and y to the point before it in the same
// stroke, recording each removal in `mapper` (may be null).
Result RemoveDuplicatePoints(Trace* trace, TraceMapper* mapper);
// Twice the signed area of triangle abc: (b - a) x (c - a).
Result GetTriangleArea2(const Point& a, const Point& b, const Point& c, int* area);
// Least-squares line y = intercept + slope * x / 100 through `points` (at
// least three, not all of one x). Writes the line's end points over the x
// span, the distance of every point from it (whole units, unsigned) and the
// largest positive and negative signed distances (either may be null).
bool FitLine(const MutableArray<Point>& points, MutableArray<Point>* end_points, int* slope,
             int* intercept, MutableArray<int>* deviations, int* max_positive,
             int* max_negative);
// True when no line fits the trace's points or all lie within 9 units of it.
bool IsStraightTrace(const Trace& trace);
// Writing direction at every point after the first, in `levels` sectors of
// the full turn (0 for levels 0). Attribute entries produce nothing.
Result GetQuantizedDirections(const ConstRange& range, const int& levels,
                              MutableArray<int>* directions);
// GetQuantizedDirections with 360 levels: whole degrees 0 to 359.
Result GetDirectionAngles(const ConstRange& range, MutableArray<int>* directions);
// Direction of (dx, dy) in whole degrees: +x is 90, +y 180, -x 270, -y 0.
int GetDirectionAngle(int dy, int dx);
// Length of every segment of one stroke in whole units.
Result GetSegmentLengths(const ConstRange& range, MutableArray<int>* lengths);
// 4 when the rectangles are apart on an axis, 3 when they overlap or touch.
int GetRectRelation(const Rect& a, const Rect& b);
// Axis 0: 0 when p.y is outside the segment's y span, else 1 when p.x is
// right of the segment's middle x and 2 otherwise. Axis 1: the same with x
// and y exchanged. Other axes: 0.
int GetPointSideOfSegment(const Point& p, const Point& a, const Point& b, const int& axis);
// As GetPointSideOfSegment with the rectangle's spans and middle.
int GetPointSideOfRect(const Point& p, const Rect& r, const int& axis);
// Crossing of segments p1p2 and p3p4 on a grid of about 256 steps per axis;
// kFailure when they are parallel or do not cross.
Result IntersectSegments(Point p1, Point p2, Point p3, Point p4, Point* crossing);
// Appends the crossings of segment pq with the vertical line at x that lie
// within the rectangle's y span.
void CrossVerticalSide(const Rect& r, const Point& p, const Point& q, int x,
                       MutableArray<Point>* crossings);
// Appends the crossings of segment pq with the horizontal line at y that lie
// within the rectangle's x span.
void CrossHorizontalSide(const Rect& r, const Point& p, const Point& q, int y,
                         MutableArray<Point>* crossings);
// Clips every stroke to the rectangle (bounds inclusive): each piece that
// runs inside becomes a stroke of `clipped`, from where the stroke enters (or
// its first point) to where it leaves (or its last point).
Result GetRectCrossings(const StrokeRanges& strokes, const Rect& r, Trace* clipped);
// Cosine of the angle between a2 - a1 and b2 - b1 in hundredths; 0 when a
// vector has no length.
int64_t GetCosine(Point a1, Point a2, Point b1, Point b2);
// Squared distance from p to the line through a and b (to a when a == b),
// rounded down.
int64_t GetSquaredDistanceToLine(Point a, Point b, Point p);
// True when the segments share a point and are not parallel.
bool SegmentsIntersect(Point a1, Point a2, Point b1, Point b2);
// True when the trace's points span less than 8 units in x and in y.
bool IsDotTrace(const Trace& trace);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_GEOMETRY_GEOMETRY_H
