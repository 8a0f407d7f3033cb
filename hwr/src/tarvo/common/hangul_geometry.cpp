// Ink geometry of the string and Hangul recognizers: the chord corner of a
// polyline piece, the reduction of strokes to their turning points (16-bit
// into an ink, 8-bit into a feature-point record), directions and turns.
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {

InkTurningPoints gInkTurningPoints;
FeatureTurningPoints gFeatureTurningPoints;
int16_t gInkToleranceX = 4;
int16_t gInkToleranceY = 4;

namespace hangul_geometry {

// A reversal of the 8-bit marking cancels the previous one of its kind when
// they lie closer than this.
constexpr int kFeatureTolerance = 4;
// A reversal is marked while fewer entries than this exist (the first point
// counts as an entry): at most 498 marks for the 16-bit reduction, which then
// drops further marks; at most 99 for the 8-bit one, which then fails.
constexpr int kInkEntryLimit = 499;
constexpr int kFeatureEntryLimit = 100;

bool Within(INK_POINT a, INK_POINT b, int tx, int ty) {
  return std::abs(a.x - b.x) <= tx && std::abs(a.y - b.y) <= ty;
}

bool Same(INK_POINT a, INK_POINT b) { return a.x == b.x && a.y == b.y; }

// Marks the turning points of points [first, last]; a mark is added while
// fewer than entryLimit entries exist. Beyond that the marking fails when
// failOnOverflow is set, else further marks are dropped.
template <int N>
bool Mark(const INK_POINT* points, int first, int last, int tx, int ty, int entryLimit, bool failOnOverflow,
          TurningPointScratch<N>* s) {
  s->count = 0;
  auto add = [&](int index, uint8_t kind) {
    s->index[s->count] = static_cast<int16_t>(index);
    s->kind[s->count] = kind;
    ++s->count;
  };
  add(first, 0);
  if (first + 1 < last) {
    bool rightwards = points[first].x < points[first + 1].x;
    bool downwards = points[first].y < points[first + 1].y;
    for (int i = first + 1; i < last; ++i) {
      const INK_POINT p = points[i];
      const INK_POINT q = points[i + 1];
      if (Same(p, q)) continue;
      if (p.x != q.x && (q.x > p.x) != rightwards) {
        const INK_POINT newest = points[s->index[s->count - 1]];
        const int distance = std::abs(newest.x - p.x);
        const uint8_t kind = s->kind[s->count - 1];
        if (kind == 1 && distance <= tx) {
          --s->count;
        } else if (kind == 2 || distance > tx) {
          if (s->count < entryLimit) {
            add(i, 1);
          } else if (failOnOverflow) {
            return false;
          }
        }
        rightwards = !rightwards;
      }
      if (p.y != q.y && (q.y > p.y) != downwards) {
        const INK_POINT newest = points[s->index[s->count - 1]];
        const int distance = std::abs(newest.y - p.y);
        const uint8_t kind = s->kind[s->count - 1];
        if (kind == 2 && distance <= ty) {
          --s->count;
        } else if (kind == 1 || distance > ty) {
          if (s->count < entryLimit) {
            add(i, 2);
          } else if (failOnOverflow) {
            return false;
          }
        }
        downwards = !downwards;
      }
    }
    if (s->count > 1 && Within(points[s->index[s->count - 1]], points[last], tx, ty)) --s->count;
  }
  add(last, 0);
  return true;
}

// Walks the marked points of one stroke and hands every point to write,
// inserting chord corners between distant marks; write answers false when
// the output is full.
template <int N, typename Write, typename Last, typename Replace>
bool Copy(const INK_POINT* points, const TurningPointScratch<N>& s, int tx, int ty, Write write, Last last,
          Replace replace, int* written) {
  *written = 0;
  auto put = [&](int index) {
    if (!write(index)) return false;
    ++*written;
    return true;
  };
  if (!put(s.index[0])) return false;
  bool afterCorner = false;
  int j = 1;
  while (j < s.count) {
    const int t = s.index[j];
    if (Within(points[t], points[last()], tx, ty)) {
      afterCorner = false;
      ++j;
      continue;
    }
    const int previous = s.index[j - 1];
    if (!afterCorner && t - previous >= 3 && !Same(points[previous], points[t])) {
      const int corner = INK_FindChordCorner(points, previous, t);
      if (corner != 0 && !Within(points[corner], points[previous], tx, ty)) {
        if (!put(corner)) return false;
        afterCorner = true;
        continue;
      }
    }
    if (!put(t)) return false;
    afterCorner = false;
    ++j;
  }
  const int final_index = s.index[s.count - 1];
  if (*written > 1) {
    if (!Same(points[last()], points[final_index])) replace(final_index);
  } else if (!put(final_index)) {
    return false;
  }
  return true;
}

}  // namespace hangul_geometry

int INK_FindChordCorner(const INK_POINT* points, int a, int b) {
  if (points == nullptr || b <= a + 1) return 0;
  // 64-bit arithmetic: raw ink coordinates make the constant and the squared
  // chord length far larger than 16 bits.
  const int64_t xa = points[a].x, ya = points[a].y, xb = points[b].x, yb = points[b].y;
  const int64_t c = ya * xb - yb * xa;
  int64_t best = -1;
  int bestIndex = 0;
  for (int k = a + 1; k < b; ++k) {
    const int64_t v = std::llabs(points[k].y * (xa - xb) + points[k].x * (yb - ya) + c);
    if (v > best) {
      best = v;
      bestIndex = k;
    }
  }
  const int64_t length2 = (xa - xb) * (xa - xb) + (ya - yb) * (ya - yb);
  return 17 * length2 <= 100 * best ? bestIndex : 0;
}

void INK_MarkTurningPoints(const INK_POINT* points, int first, int last) {
  hangul_geometry::Mark(points, first, last, gInkToleranceX, gInkToleranceY, hangul_geometry::kInkEntryLimit,
                        false, &gInkTurningPoints);
}

bool INK_CopyTurningPoints(const INK_POINT* points, int s, TarvoInk* out) {
  if (points == nullptr || out == nullptr || s < 0 || s >= TarvoInk::kStrokeCapacity) return false;
  int p = out->strokeEnd[s];
  if (p < 0 || p >= TarvoInk::kPointCapacity) return false;
  int lastSource = 0;  // source index of the point written last
  auto write = [&](int index) {
    if (p >= TarvoInk::kPointCapacity) return false;
    out->points[p++] = points[index];
    lastSource = index;
    return true;
  };
  auto lastIndex = [&]() { return lastSource; };
  auto replace = [&](int index) {
    out->points[p - 1] = points[index];
    lastSource = index;
  };
  int count = 0;
  const bool ok = hangul_geometry::Copy(points, gInkTurningPoints, gInkToleranceX, gInkToleranceY, write,
                                        lastIndex, replace, &count);
  out->strokeEnd[s + 1] = static_cast<int16_t>(p);
  return ok;
}

bool INK_ReduceToTurningPoints(const TarvoInk* ink, TarvoInk* out) {
  if (ink == nullptr || out == nullptr || ink->strokeCount < 0 || ink->strokeCount > TarvoInk::kStrokeCapacity) {
    return false;
  }
  gInkToleranceX = 4;
  gInkToleranceY = 4;
  out->strokeCount = ink->strokeCount;
  out->strokeEnd[0] = 0;
  bool ok = true;
  for (int s = 0; s < ink->strokeCount; ++s) {
    const int first = ink->strokeEnd[s];
    const int last = ink->strokeEnd[s + 1] - 1;
    if (first < 0 || last < first || last >= TarvoInk::kPointCapacity) {
      out->strokeEnd[s + 1] = out->strokeEnd[s];
      ok = false;
      continue;
    }
    INK_MarkTurningPoints(ink->points, first, last);
    if (!INK_CopyTurningPoints(ink->points, s, out)) ok = false;
  }
  out->pointCount = out->strokeEnd[out->strokeCount];
  return ok;
}

bool INK_MarkFeaturePoints(const INK_POINT* points, int first, int last) {
  return hangul_geometry::Mark(points, first, last, hangul_geometry::kFeatureTolerance,
                               hangul_geometry::kFeatureTolerance, hangul_geometry::kFeatureEntryLimit, true,
                               &gFeatureTurningPoints);
}

bool INK_CopyFeaturePoints(const INK_POINT* points, int s, FeaturePointRecord* record) {
  if (points == nullptr || record == nullptr || s < 0 || s >= kMaxCharStrokes) return false;
  int p = record->strokeStart[s];
  if (p < 0 || p > 99) return false;
  int lastSource = 0;
  auto write = [&](int index) {
    if (p >= kHangulFeaturePoints - 1) return false;
    record->points[p] = {static_cast<uint8_t>(points[index].x), static_cast<uint8_t>(points[index].y)};
    record->inkIndex[p] = static_cast<uint16_t>(index);
    ++p;
    lastSource = index;
    return true;
  };
  auto lastIndex = [&]() { return lastSource; };
  auto replace = [&](int index) {
    record->points[p - 1] = {static_cast<uint8_t>(points[index].x), static_cast<uint8_t>(points[index].y)};
    record->inkIndex[p - 1] = static_cast<uint16_t>(index);
    lastSource = index;
  };
  int count = 0;
  const bool ok = hangul_geometry::Copy(points, gFeatureTurningPoints, gInkToleranceX, gInkToleranceY, write,
                                        lastIndex, replace, &count);
  record->strokeStart[s + 1] = static_cast<int8_t>(p);
  return ok;
}

int16_t HANGUL_GetDirection(const void* a, const void* b, int format) {
  int64_t dx = 0, dy = 0;
  if (format == 1) {
    const auto* pa = static_cast<const Point8*>(a);
    const auto* pb = static_cast<const Point8*>(b);
    dx = int64_t{pb->x} - pa->x;
    dy = int64_t{pa->y} - pb->y;
  } else if (format == 2) {
    const auto* pa = static_cast<const INK_POINT*>(a);
    const auto* pb = static_cast<const INK_POINT*>(b);
    dx = int64_t{pb->x} - pa->x;
    dy = int64_t{pa->y} - pb->y;
  } else {
    return 270;
  }
  if (dx == 0) return dy >= 1 ? 90 : 270;
  int64_t slope = std::llabs(dy * 100 / dx);
  if (slope > 65535) slope = 65535;
  const int d = GEOM_SlopeToAngle5(static_cast<uint16_t>(slope));
  int result;
  if (dx > 0 && dy >= 0) {
    result = d;
  } else if (dx < 0 && dy >= 0) {
    result = 180 - d;
  } else if (dx > 0) {
    result = 360 - d;
  } else {
    result = d + 180;
  }
  // A slight downward slope to the right is direction 0, not 360.
  return static_cast<int16_t>(result % 360);
}

namespace hangul_geometry {

int16_t Fold(int t) {
  if (t > 180) return static_cast<int16_t>(360 - t);
  if (t < -180) return static_cast<int16_t>(t + 360);
  return static_cast<int16_t>(t);
}

}  // namespace hangul_geometry

int16_t HANGUL_GetTurn8(Point8 a, Point8 b, Point8 c) {
  if ((a.x == b.x && a.y == b.y) || (b.x == c.x && b.y == c.y)) return 0;
  return hangul_geometry::Fold(HANGUL_GetDirection(&b, &c, 1) - HANGUL_GetDirection(&a, &b, 1));
}

int16_t HANGUL_GetTurn16(INK_POINT a, INK_POINT b, INK_POINT c) {
  if (hangul_geometry::Same(a, b) || hangul_geometry::Same(b, c)) return 0;
  return hangul_geometry::Fold(HANGUL_GetDirection(&b, &c, 2) - HANGUL_GetDirection(&a, &b, 2));
}

int16_t HANGUL_GetTurnUnsigned(Point8 a, Point8 b, Point8 c) {
  int t = HANGUL_GetDirection(&c, &b, 1) - HANGUL_GetDirection(&a, &b, 1);
  if (t < 0) t += 360;
  return static_cast<int16_t>(t);
}

}  // namespace tarvo
