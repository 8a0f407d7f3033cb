// Stroke records of the template engine: copies of an ink into the working
// ink, the loading of a character ink into the stroke record, the
// corner-preserving resampling of its strokes, the mapping into the 0..100
// square, and small queries over the 12-point stroke shapes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {
namespace {

// Bounds n in STROKE_ResamplePoints and sizes the stack buffer of STROKE_NormalizeInk; the two
// must stay in step.
constexpr int kMaxResample = 24;

// Resampling scratch, reused by every call.
uint16_t gSegmentLength[kMaxCharPoints];
// Running sums of tenfold lengths need 32 bits. Like the other scratch arrays, this one is shared,
// so only one resampling may run at a time.
uint32_t gCumulative[kMaxCharPoints];
// Holds one stroke's result in STROKE_ResampleTo12Points until it is copied back over the stroke.
INK_POINT gTwelve[kShapePoints];

// Resamples the c points of p (room for at least n) to n points written to
// q; source indices of the placements go to `source` when given.
void Resample(INK_POINT* p, uint16_t c, uint16_t n, INK_POINT* q, uint16_t* source) {
  // The input is working storage: it is clamped to zero here, may be padded, and has points
  // overwritten during placement. Callers that need the original must pass a copy.
  for (uint16_t k = 0; k < c; ++k) {
    p[k].x = std::max<int16_t>(p[k].x, 0);
    p[k].y = std::max<int16_t>(p[k].y, 0);
  }
  if (c == 0) {
    // A stroke without points stays at the origin.
    for (uint16_t k = 0; k < n; ++k) q[k] = INK_POINT{};
    if (source != nullptr) std::memset(source, 0, sizeof(uint16_t) * n);
    return;
  }
  // Repeating the last point brings c up to n, which is why p needs room for n points. The copies
  // add no length.
  if (c < n) {
    for (uint16_t k = c; k < n; ++k) p[k] = p[c - 1];
    c = n;
  }
  gSegmentLength[0] = 0;
  for (uint16_t k = 1; k < c; ++k) {
    // Lengths are held in tenths, so that the division into steps keeps one decimal place.
    gSegmentLength[k] = static_cast<uint16_t>(10 * GEOM_GetDistance16(p[k - 1], p[k]));
  }
  q[0] = p[0];
  if (source != nullptr) source[0] = 0;
  uint16_t s = 0;
  uint16_t j = 1;
  // Here s is the point where the remaining path begins and j the next place to fill. Place n - 1
  // is kept for the final point.
  while (j < n - 1) {
    if (s + 1 >= c) {
      // Nothing left to share out: the remaining places repeat the last point.
      for (; j < n - 1; ++j) {
        q[j] = p[c - 1];
        if (source != nullptr) source[j] = static_cast<uint16_t>(c - 1);
      }
      break;
    }
    // This first length is measured afresh because p[s] may have been replaced by an interpolated
    // point since gSegmentLength was filled.
    gCumulative[s + 1] = 10u * GEOM_GetDistance16(p[s], p[s + 1]);
    for (uint16_t k = static_cast<uint16_t>(s + 2); k < c; ++k) {
      gCumulative[k] = gCumulative[k - 1] + gSegmentLength[k];
    }
    // The step is the remaining length shared over the remaining n - j gaps, worked out again for
    // each placement, so a detour to a corner is evened out over the rest. For n = 12, j = 1 and a
    // path of 110 units, it is 1100 / 11 = 100, or 10 units.
    const uint32_t step = gCumulative[c - 1] / (n - j);
    uint16_t i = static_cast<uint16_t>(s + 1);
    while (i < c - 1 && gCumulative[i] < step) ++i;
    // Corners are not sought for the first inner place or the last one; with n = 12 only places 2
    // to 9 can snap to one.
    if (j >= 2 && j < n - 2) {
      uint16_t corner = 0;
      uint16_t best = 0;
      // Only points strictly between the last placement and the step's end are candidates. The
      // sharpest turn above 75 degrees wins, the earliest on a tie.
      for (uint16_t k = static_cast<uint16_t>(s + 1); k < i; ++k) {
        const int t = std::abs(GEOM_GetTurnAngle16(p[k - 1], p[k], p[k + 1]));
        if (t > 75 && t > best) {
          best = static_cast<uint16_t>(t);
          corner = k;
        }
      }
      if (best > 0) {
        const uint16_t dc = GEOM_GetDistance16(p[s], p[corner]);
        // The step is in tenths and dc is not, so the factor 20 tests for less than half a step:
        // with step 100, dc must be below 5. Such a corner, if also nearer to p[s] than to p[i],
        // takes over the previous place instead of using up a new one.
        if (20u * dc < static_cast<uint16_t>(step) && dc < GEOM_GetDistance16(p[i], p[corner])) {
          q[j - 1] = p[corner];
          if (source != nullptr) source[j - 1] = corner;
        } else {
          q[j] = p[corner];
          if (source != nullptr) source[j] = corner;
          ++j;
        }
        // The path resumes at the corner. As corner is greater than s, the loop advances even when
        // j does not.
        s = corner;
        continue;
      }
    }
    // The overshoot past the wanted place, in tenths. With sums 60 and 130 and step 100, i is the
    // second point and r is 30, so the place lies 3 units before p[i].
    const uint16_t r = static_cast<uint16_t>(gCumulative[i] - step);
    if (r == 0) {
      q[j] = p[i];
      s = i;
    } else {
      GEOM_InterpolatePoint16(p[i - 1], p[i], &q[j], static_cast<uint16_t>(r / 10));
      // The placed point replaces p[i - 1] and becomes the new start, so the next step measures
      // from the placement itself and not from the original point.
      p[i - 1] = q[j];
      s = static_cast<uint16_t>(i - 1);
    }
    // An interpolated place records the index of the point just before it.
    if (source != nullptr) source[j] = s;
    ++j;
  }
  q[n - 1] = p[c - 1];
  if (source != nullptr) source[n - 1] = static_cast<uint16_t>(c - 1);
}

// Serves both a single stroke and the whole record. Width and height are at least 1, even for a
// single point. For x from 10 to 21 the centre is 15 and the width 11.
template <class Stat>
void SetStats(Stat* target, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
  target->nMinX = static_cast<int16_t>(minX);
  target->nMinY = static_cast<int16_t>(minY);
  target->nMaxX = static_cast<int16_t>(maxX);
  target->nMaxY = static_cast<int16_t>(maxY);
  target->nCenterX = static_cast<int16_t>((minX + maxX) >> 1);
  target->nCenterY = static_cast<int16_t>((minY + maxY) >> 1);
  target->nWidth = static_cast<int16_t>(std::max(maxX - minX, 1));
  target->nHeight = static_cast<int16_t>(std::max(maxY - minY, 1));
  target->nSize = std::max(target->nWidth, target->nHeight);
}

// Averages the y of the start, middle and end points; a smaller result means a higher stroke.
int32_t ShapeHeight(const STROKE_SHAPE& s) {
  return (s.udPoint[0].y + s.udPoint[6].y + s.udPoint[11].y) / 3;
}

uint16_t ShapeLength(const STROKE_SHAPE& s) {
  uint16_t length = 0;
  for (int i = 0; i + 1 < kShapePoints; ++i) {
    length = static_cast<uint16_t>(length + GEOM_GetDistance(s.udPoint[i], s.udPoint[i + 1]));
  }
  return length;
}

// The count comes from the global stroke record, not from the shapes passed to the queries below,
// so callers must pass shapes that match that record.
int StrokeCount() { return _pudStrokeData != nullptr ? _pudStrokeData->ucStrokes : 0; }

}  // namespace

// All limits are checked before anything is written, so a refused copy leaves the destination as
// it was.
bool INK_CopyInk(CHAR_INK_DATA* destination, const INK_DATA* source) {
  if (destination == nullptr || source == nullptr) return false;
  if (source->nPoints > kMaxCharPoints || source->nStrokes > kMaxCharStrokes) return false;
  if (source->nPoints < 0 || source->nStrokes < 0) return false;
  destination->nStrokes = source->nStrokes;
  destination->nPoints = source->nPoints;
  // There is one more entry than strokes: stroke s runs from entry s to entry s + 1.
  std::memcpy(destination->nStrokeEnd, source->nStrokeEnd,
              sizeof(int16_t) * static_cast<size_t>(source->nStrokes + 1));
  std::memcpy(destination->udPoint, source->udPoint,
              sizeof(INK_POINT) * static_cast<size_t>(source->nPoints));
  return true;
}

// Copies strokes first up to but not including last, and shifts their ends to start at 0. With
// ends 0, 5, 9, 14 and the range 1 to 3, base is 5, nine points are copied and the new ends are 0,
// 4, 9.
bool INK_CopyStrokeRange(const INK_DATA* source, int16_t first, int16_t last,
                         CHAR_INK_DATA* destination) {
  if (source == nullptr || destination == nullptr) return false;
  if (first < 0 || last < first || last > source->nStrokes) return false;
  const int32_t base = source->nStrokeEnd[first];
  const int32_t points = source->nStrokeEnd[last] - base;
  // Both counts are written before the remaining checks, so the destination is meaningful only
  // after a true result.
  destination->nPoints = static_cast<int16_t>(points);
  destination->nStrokes = static_cast<int16_t>(last - first);
  if (points < 1 || points > kMaxCharPoints - 1) return false;
  if (last - first < 1 || last - first > kMaxCharStrokes) return false;
  if (base < 0 || base + points > kMaxInkPoints) return false;
  destination->nStrokeEnd[0] = 0;
  for (int16_t k = first; k <= last; ++k) {
    destination->nStrokeEnd[k - first] = static_cast<int16_t>(source->nStrokeEnd[k] - base);
  }
  std::memcpy(destination->udPoint, source->udPoint + base,
              sizeof(INK_POINT) * static_cast<size_t>(points));
  return true;
}

// Stores the points relative to the origin but reports the box in raw coordinates. With count 0
// the box stays inverted, minimum 32767 and maximum -32768.
void STROKE_CopyPoints(STROKE_ITEM* stroke, const INK_POINT* points, int16_t count, int32_t originX,
                       int32_t originY, int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY) {
  stroke->unPoints = static_cast<uint16_t>(count);
  int32_t sMinX = 32767, sMinY = 32767, sMaxX = -32768, sMaxY = -32768;
  for (int16_t i = 0; i < count; ++i) {
    const INK_POINT p = points[i];
    stroke->udPoint[i].x = static_cast<int16_t>(p.x - originX);
    stroke->udPoint[i].y = static_cast<int16_t>(p.y - originY);
    sMinX = std::min<int32_t>(sMinX, p.x);
    sMinY = std::min<int32_t>(sMinY, p.y);
    sMaxX = std::max<int32_t>(sMaxX, p.x);
    sMaxY = std::max<int32_t>(sMaxY, p.y);
  }
  *minX = sMinX;
  *minY = sMinY;
  *maxX = sMaxX;
  *maxY = sMaxY;
}

// Replaces each stroke by n points in place. The buffer must hold n points; an n outside 3 to 24
// leaves the record unchanged without notice.
void STROKE_ResamplePoints(STROKE_DATA* record, uint16_t n, INK_POINT* buffer) {
  if (record == nullptr || buffer == nullptr || n < 3 || n > kMaxResample) return;
  for (int s = 0; s < record->ucStrokes && s < kMaxShapeStrokes; ++s) {
    STROKE_ITEM& stroke = record->udStroke[s];
    std::memset(buffer, 0, sizeof(INK_POINT) * n);
    Resample(stroke.udPoint, std::min<uint16_t>(stroke.unPoints, kMaxCharPoints), n, buffer, nullptr);
    std::memcpy(stroke.udPoint, buffer, sizeof(INK_POINT) * n);
    stroke.unPoints = n;
  }
}

// Also fills unSource, which gives for each of the 12 places the index of the point it came from,
// counted before resampling.
bool STROKE_ResampleTo12Points(STROKE_DATA* record) {
  for (int s = 0; s < record->ucStrokes && s < kMaxShapeStrokes; ++s) {
    STROKE_ITEM& stroke = record->udStroke[s];
    std::memset(gTwelve, 0, sizeof(gTwelve));
    Resample(stroke.udPoint, std::min<uint16_t>(stroke.unPoints, kMaxCharPoints), kShapePoints,
             gTwelve, stroke.unSource);
    std::memcpy(stroke.udPoint, gTwelve, sizeof(gTwelve));
    stroke.unPoints = kShapePoints;
  }
  return true;
}

// Spreads the points evenly along their own path, keeping their number. Fewer than three points
// are left as they are and count as success; only null points or a failed allocation return false.
bool STROKE_ResampleEqualDistance(Point8* points, uint16_t n) {
  if (points == nullptr || n < 3) return points != nullptr;
  auto* q = static_cast<Point8*>(varnel::Memory::Allocate(2 * static_cast<size_t>(n)));
  if (q == nullptr) return false;
  INK_POINT wide[kMaxCharPoints];
  INK_POINT out[kMaxCharPoints];
  const uint16_t count = std::min<uint16_t>(n, kMaxCharPoints);
  for (uint16_t i = 0; i < count; ++i) {
    wide[i].x = points[i].x;
    wide[i].y = points[i].y;
  }
  // The points are widened into a local copy because Resample works on INK_POINT and alters its
  // input.
  Resample(wide, count, count, out, nullptr);
  for (uint16_t i = 0; i < count; ++i) {
    q[i].x = static_cast<uint8_t>(out[i].x);
    q[i].y = static_cast<uint8_t>(out[i].y);
  }
  std::memcpy(points, q, 2 * static_cast<size_t>(count));
  varnel::Memory::Deallocate(q);
  return true;
}

// Returns the sharpest turn strictly between start and end, or 0 if none exceeds 75 degrees; index
// is then start + 1. The distance is the straight line from start to that index, not the length
// along the stroke.
uint16_t STROKE_FindCorner(uint16_t start, uint16_t end, const STROKE_ITEM* stroke,
                           uint16_t* distance, uint16_t* index) {
  const INK_POINT* p = stroke->udPoint;
  // The turn at i reads p[i + 1], so i must stay below the last slot of the array.
  const uint16_t limit = std::min<uint16_t>(end, static_cast<uint16_t>(kMaxCharPoints - 1));
  uint16_t best = 0;
  uint16_t at = static_cast<uint16_t>(start + 1);
  for (uint16_t i = static_cast<uint16_t>(start + 1); i < limit; ++i) {
    const int t = std::abs(GEOM_GetTurnAngle16(p[i - 1], p[i], p[i + 1]));
    if (t > 75 && t > best) {
      best = static_cast<uint16_t>(t);
      at = i;
    }
  }
  if (index != nullptr) *index = at;
  if (distance != nullptr && at < kMaxCharPoints) *distance = GEOM_GetDistance16(p[start], p[at]);
  return best;
}

// Adds the largest deviations found with side arguments 0 and 1, a failed search counting as 0.
// Deviations 6 and 5 are straight for threshold 12 but not for 11.
bool STROKE_IsStraight(const STROKE_SHAPE* shape, int16_t threshold) {
  uint16_t d0 = 0;
  uint16_t d1 = 0;
  if (!GEOM_FindFarthestPoint(shape->udPoint, 0, 11, 0, nullptr, &d0)) d0 = 0;
  if (!GEOM_FindFarthestPoint(shape->udPoint, 0, 11, 1, nullptr, &d1)) d1 = 0;
  return d0 + d1 < threshold;
}

// Of equally high strokes the later one wins. Fewer than two strokes give 0, so the result alone
// does not show that a stroke exists.
uint8_t STROKE_FindTopStrokeOf(const STROKE_SHAPE* shapes, int16_t n) {
  if (n < 2) return 0;
  uint8_t best = 0;
  int32_t bestHeight = ShapeHeight(shapes[0]);
  for (int16_t k = 1; k < n && k < kMaxShapeStrokes; ++k) {
    const int32_t m = ShapeHeight(shapes[k]);
    if (m <= bestHeight) {
      bestHeight = m;
      best = static_cast<uint8_t>(k);
    }
  }
  return best;
}

uint8_t STROKE_FindTopStroke(const STROKE_SHAPE* shapes) {
  return STROKE_FindTopStrokeOf(shapes, static_cast<int16_t>(StrokeCount()));
}

uint8_t STROKE_FindBottomStroke(const STROKE_SHAPE* shapes) {
  const int n = StrokeCount();
  if (n < 2) return 0;
  uint8_t best = 0;
  int32_t bestHeight = ShapeHeight(shapes[0]);
  for (int k = 1; k < n; ++k) {
    const int32_t m = ShapeHeight(shapes[k]);
    // As in the search for the top stroke, a tie goes to the later stroke.
    if (m >= bestHeight) {
      bestHeight = m;
      best = static_cast<uint8_t>(k);
    }
  }
  return best;
}

// Compares strokes by their topmost point rather than by average height. The results come in
// stroke order, so first is the lower index and not necessarily the higher stroke.
bool STROKE_FindTwoTopStrokes(STROKE_SHAPE* shapes, uint8_t* first, uint8_t* second) {
  const int n = StrokeCount();
  if (n == 0) return false;
  // The boxes must be refreshed before ucTopPoint is read below, which is why shapes is not const.
  STROKE_UpdateShapeBoxes(shapes, n);
  auto top = [&](int k) { return shapes[k].udPoint[shapes[k].ucTopPoint].y; };
  int a = 0;
  for (int k = 1; k < n; ++k) {
    if (top(k) < top(a)) a = k;
  }
  int b = -1;
  for (int k = 0; k < n; ++k) {
    if (k != a && (b < 0 || top(k) < top(b))) b = k;
  }
  // With a single stroke only first is written, and the result is still true; callers should set
  // second beforehand.
  if (b < 0) {
    *first = static_cast<uint8_t>(a);
    return true;
  }
  *first = static_cast<uint8_t>(std::min(a, b));
  *second = static_cast<uint8_t>(std::max(a, b));
  return true;
}

// A tie goes to the earlier stroke, and 0 is also the answer when there are no strokes.
uint8_t STROKE_FindLongestStroke(const STROKE_SHAPE* shapes) {
  uint8_t best = 0;
  uint16_t bestLength = 0;
  for (int k = 0; k < StrokeCount(); ++k) {
    const uint16_t length = ShapeLength(shapes[k]);
    if (length > bestLength) {
      bestLength = length;
      best = static_cast<uint8_t>(k);
    }
  }
  return best;
}

uint8_t STROKE_FindShortestStroke(const STROKE_SHAPE* shapes) {
  uint8_t best = 0;
  uint16_t bestLength = 32767;
  for (int k = 0; k < StrokeCount(); ++k) {
    const uint16_t length = ShapeLength(shapes[k]);
    if (length < bestLength) {
      bestLength = length;
      best = static_cast<uint8_t>(k);
    }
  }
  return best;
}

// Fills the record with points shifted by the minimum of the whole ink, so strokes keep their
// relative positions, while the boxes stay in raw coordinates. STROKE_NormalizePoint relies on
// this difference.
bool STROKE_LoadInk(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data) {
  if (ink == nullptr || data == nullptr) return false;
  if (ink->nStrokes < 0 || ink->nStrokes > kMaxShapeStrokes || ink->nPoints > 498 ||
      !INK_HasValidStrokeEnds(*ink)) {
    return false;
  }
  data->ucStrokes = static_cast<uint8_t>(ink->nStrokes);
  int32_t minX = 32767;
  int32_t minY = 32767;
  for (int16_t i = 0; i < ink->nPoints; ++i) {
    minX = std::min<int32_t>(minX, ink->udPoint[i].x);
    minY = std::min<int32_t>(minY, ink->udPoint[i].y);
  }
  // The boxes are the true boxes of the raw coordinates, negative ones
  // included; only an ink without strokes keeps the empty box {32767, 0}.
  int32_t allMinX = 32767, allMinY = 32767;
  int32_t allMaxX = ink->nStrokes > 0 ? -32768 : 0;
  int32_t allMaxY = allMaxX;
  // The test for small strokes applies only in letter mode, and not when the symbol or auxiliary
  // bit is set as well.
  const bool letters = context != nullptr && (context->nRecogMode & RECOG_MODE_LETTERS) != 0 &&
                       (context->nRecogMode & (RECOG_MODE_SYMBOL | RECOG_MODE_AUX)) == 0;
  int small = 0;
  for (int s = 0; s < ink->nStrokes; ++s) {
    STROKE_ITEM& stroke = data->udStroke[s];
    const int16_t begin = ink->nStrokeEnd[s];
    const int16_t end = ink->nStrokeEnd[s + 1];
    int32_t sMinX, sMinY, sMaxX, sMaxY;
    STROKE_CopyPoints(&stroke, &ink->udPoint[begin], static_cast<int16_t>(end - begin), minX, minY, &sMinX, &sMinY,
                      &sMaxX, &sMaxY);
    SetStats(&stroke, sMinX, sMinY, sMaxX, sMaxY);
    allMinX = std::min(allMinX, sMinX);
    allMinY = std::min(allMinY, sMinY);
    allMaxX = std::max(allMaxX, sMaxX);
    allMaxY = std::max(allMaxY, sMaxY);
    // A dot-like stroke has at most three points and a box under 7 in both directions.
    if (letters && stroke.unPoints < 4 && stroke.nWidth < 7 && stroke.nHeight < 7) ++small;
  }
  SetStats(data, allMinX, allMinY, allMaxX, allMaxY);
  // False when every stroke is dot-like, and also for an ink without strokes, since 0 equals 0.
  // The record has been filled by then.
  return small != ink->nStrokes;
}

// Scales both axes by the longer side, which keeps the proportions, and puts the box centre at 50.
// For a box of x 10 to 50 and y 20 to 100, size is 80 and the offsets are 20 and 40; the shifted
// point (0, 0) becomes (25, 0), and (40, 80) becomes (75, 100).
void STROKE_NormalizePoint(const STROKE_DATA* data, INK_POINT* point) {
  const int32_t size = std::max<int32_t>(data->nSize, 1);
  const int32_t offsetX = data->nCenterX - data->nMinX;
  const int32_t offsetY = data->nCenterY - data->nMinY;
  point->x = static_cast<int16_t>(static_cast<uint8_t>((point->x - offsetX) * 100 / size + 50));
  point->y = static_cast<int16_t>(static_cast<uint8_t>((point->y - offsetY) * 100 / size + 50));
}

// Loading comes first because it sets the box and the origin, then resampling in shifted
// coordinates, then scaling. The box is still that of the raw points, not of the resampled ones.
// After a false result the record may be partly processed.
bool STROKE_NormalizeInk(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                         STROKE_DATA* data, uint16_t n) {
  if (n > kMaxResample || n < 3) return false;
  if (!STROKE_LoadInk(context, ink, data)) return false;
  INK_POINT buffer[kMaxResample];
  STROKE_ResamplePoints(data, n, buffer);
  for (int s = 0; s < data->ucStrokes; ++s) {
    for (uint16_t i = 0; i < data->udStroke[s].unPoints; ++i) {
      STROKE_NormalizePoint(data, &data->udStroke[s].udPoint[i]);
    }
  }
  return true;
}

}  // namespace tarvo
