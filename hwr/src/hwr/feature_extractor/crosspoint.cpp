/*
 * Finds the crossings of a line by testing pairs of pieces, first within each stroke and then
 * between strokes whose boxes overlap. Both searches hand their pairs to Test, which decides with
 * exact side tests, computes the position and appends to one shared record. The member full_ links
 * them: once Test sets it at the cap, all loops wind down and what was found is still sorted and
 * published. Run must clear it before searching and must have a box for each segment before
 * comparing strokes.
 */
#include "hwr/src/hwr/feature_extractor/crosspoint.h"

#include <algorithm>
#include <tuple>

#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kCrosspointSource[] = "feature_extractor/crosspoint";

// Coordinate differences need 33 bits and their products 66: the cross
// products are exact in 128 bits.
__extension__ typedef __int128 Wide;

// The sign tells on which side of the line from o to u_end the point v_end lies; zero means that
// it is on that line.
Wide Cross(const Point& o, const Point& u_end, const Point& v_end) {
  const Wide ux = Wide{u_end.x} - o.x;
  const Wide uy = Wide{u_end.y} - o.y;
  const Wide vx = Wide{v_end.x} - o.x;
  const Wide vy = Wide{v_end.y} - o.y;
  return ux * vy - uy * vx;
}

int Sign(Wide v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// p inside the bounding box of the piece ab, bounds included.
bool InBox(const Point& p, const Point& a, const Point& b) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// A difference of two coordinates, held in a 32-bit field: differences that
// do not fit saturate rather than wrap, so the sign stays right.
int32_t Difference(int32_t to, int32_t from) {
  const int64_t d = int64_t{to} - from;
  return d > INT32_MAX ? INT32_MAX : (d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d));
}

// Shared edges count as overlap, because strokes that merely touch are recorded too.
bool BoxesOverlap(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) <= std::min(a.right, b.right) &&
         std::max(a.top, b.top) <= std::min(a.bottom, b.bottom);
}

}  // namespace

// Each end is placed relative to the other piece. For (0,0)-(10,0) and (5,-5)-(5,5) the products
// are -50, 50, 50 and -50: both pairs differ in sign, so the pieces cross.
bool CrossPoint::SegmentsCross(Point a0, Point a1, Point b0, Point b1) {
  const int d1 = Sign(Cross(a0, a1, b0));
  const int d2 = Sign(Cross(a0, a1, b1));
  const int d3 = Sign(Cross(b0, b1, a0));
  const int d4 = Sign(Cross(b0, b1, a1));
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  // A zero product alone only puts an end on the endless line through the other piece. The box
  // test confines it to the piece: against (0,0)-(10,0), an end at (5,0) touches and one at (12,0)
  // does not.
  return (d1 == 0 && InBox(b0, a0, a1)) || (d2 == 0 && InBox(b1, a0, a1)) ||
         (d3 == 0 && InBox(a0, b0, b1)) || (d4 == 0 && InBox(a1, b0, b1));
}

// The result says whether to go on searching, not whether a crossing was found: pairs that do not
// meet, or for which no position can be computed, also return true.
bool CrossPoint::Test(int32_t sa, size_t ia, const Point* a, int32_t sb, size_t ib, const Point* b,
                      DataType* record) {
  if (!SegmentsCross(a[0], a[1], b[0], b[1])) return true;
  Point at;
  if (IntersectSegments(a[0], a[1], b[0], b[1], &at) != kSuccess) return true;
  // Checked only once a further crossing is known, so a line with exactly kMaxCrossings crossings
  // is complete and logs no warning.
  if (record->Size() >= kMaxCrossings) {
    VARNEL_LOG_WARNING("crossings capped at %zu\n", kMaxCrossings);
    full_ = true;
    return false;
  }
  at.z = 0;
  // Grow geometrically: the array's own fixed step would copy the record
  // over and over on lines with many crossings.
  if (record->Size() == record->Capacity())
    record->Reserve(std::max<size_t>(32, 2 * record->Size()));
  CrossPosition c{sa,
                  static_cast<int32_t>(ia),
                  sb,
                  static_cast<int32_t>(ib),
                  at,
                  Difference(b[1].x, b[0].x),
                  Difference(b[1].y, b[0].y),
                  Difference(a[1].x, a[0].x),
                  Difference(a[1].y, a[0].y)};
  record->PushBack(c);
  return true;
}

void CrossPoint::FindSelfCrossings(const feature::SegmentPoints& points, DataType* record) {
  for (size_t s = 0; s < points.SegmentCount() && !full_; ++s) {
    const size_t n = points.Count(s);
    // Two pieces without a common point need four points: with n = 4 the loops below test just the
    // pieces starting at points 0 and 2.
    if (n < 4) continue;
    const Point* p = points.Of(s);
    const size_t g = points.Start(s);
    const int32_t seg = static_cast<int32_t>(s);
    // Neighbouring pieces share a point and are never tested.
    for (size_t i = 0; i + 4 <= n && !full_; ++i) {
      for (size_t j = i + 2; j + 2 <= n; ++j) {
        if (!Test(seg, g + i, p + i, seg, g + j, p + j, record)) break;
      }
    }
  }
}

// Boxes are looked up by segment index, so they must follow the order of the segments. Taking b
// only after a makes first_segment the smaller index and meets each pair of strokes once.
void CrossPoint::FindMutualCrossings(const feature::SegmentPoints& points,
                                     const MutableArray<Rect>& boxes, DataType* record) {
  const size_t count = points.SegmentCount();
  for (size_t a = 0; a < count && !full_; ++a) {
    const size_t na = points.Count(a);
    if (na < 2) continue;
    for (size_t b = a + 1; b < count && !full_; ++b) {
      const size_t nb = points.Count(b);
      if (nb < 2 || !BoxesOverlap(boxes[a], boxes[b])) continue;
      const Point* pa = points.Of(a);
      const Point* pb = points.Of(b);
      for (size_t i = 0; i + 2 <= na && !full_; ++i) {
        for (size_t j = 0; j + 2 <= nb; ++j) {
          if (!Test(static_cast<int32_t>(a), points.Start(a) + i, pa + i, static_cast<int32_t>(b),
                    points.Start(b) + j, pb + j, record)) {
            break;
          }
        }
      }
    }
  }
}

Result CrossPoint::Run(TraceBase<Point>* /*trace*/, StrokeSegments* segments, DataMap* data) {
  if (segments == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kCrosspointSource, kInvalidArgument);
  return feature::GuardRun(kCrosspointSource, __LINE__, [&] {
    feature::SegmentPoints points;
    points.Collect(*segments);
    size_t with_pieces = 0;
    for (size_t s = 0; s < points.SegmentCount(); ++s) {
      if (points.Count(s) >= 2) ++with_pieces;
    }
    const SegmentBound::DataType* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
    // Strokes are compared only where their boxes overlap: without a box for
    // every segment the crossings between strokes cannot be found.
    if (with_pieces >= 2 && (boxes == nullptr || boxes->Size() < points.SegmentCount())) {
      return FEATURE_RUN_FAILURE(kCrosspointSource, kInvalidArgument);
    }
    // The flag outlives a run: left set by an earlier capped line, it would stop both searches
    // before their first test.
    full_ = false;
    DataType record;
    FindSelfCrossings(points, &record);
    // With fewer than two such segments, boxes may be null and must not be dereferenced.
    if (with_pieces >= 2) FindMutualCrossings(points, *boxes, &record);
    // Crossings within strokes were all appended before those between strokes, so the record has
    // to be sorted to give the promised order.
    std::sort(record.begin(), record.end(), [](const CrossPosition& l, const CrossPosition& r) {
      return std::tie(l.first_segment, l.first_point, l.second_segment, l.second_point) <
             std::tie(r.first_segment, r.first_point, r.second_segment, r.second_point);
    });
    data->SetModuleData<DataType>("CrossPoint", record);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
