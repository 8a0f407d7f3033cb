// Ink point and rectangle, the coordinates of every trace in the engine.
#ifndef HWR_SRC_BASE_INK_POINT_H
#define HWR_SRC_BASE_INK_POINT_H

#include <cstdint>

namespace varnel {
namespace hwr {

// One trace entry: x, y (growing downward) and a third field (0 for ink
// points unless a processing step marks the point). An entry whose x is
// TraceBase<Point>::kAttribMark is an attribute entry whose y holds attribute
// bits. Copied as a whole (12 bytes).
struct Point {
  // Integer coordinate precision factor.
  static constexpr int kPrecision = 1;

  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;

  friend bool operator==(const Point&, const Point&) = default;
};
static_assert(sizeof(Point) == 12, "a point is three 32-bit fields");

// Bounding box: left (smallest x), top (smallest y), right (largest x),
// bottom (largest y).
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};
static_assert(sizeof(Rect) == 16, "a rectangle is four 32-bit fields");

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_POINT_H
