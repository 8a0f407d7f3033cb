// Feature points of a Hangul character: the working ink scaled into a 72 x 72
// frame, reduced to its turning points without the hooks at stroke ends,
// resampled to an even spacing and labelled with a direction class per
// segment; and the consonant patterns cut from them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {

// The ink enters through HANGUL_FindTurningPoints, which scales it in place and fills
// gHangulTurningRecord; that scaling also sets the tolerances used when turning points are copied,
// so it has to come first. HANGUL_ResampleSegments then needs a turning record together with the
// same scaled ink, because it fills long gaps with ink points found by index, and it finishes by
// having HANGUL_ClassifySegments label the result. The two pattern builders cut leading points or
// a run of strokes out of such a record.
FeaturePointRecord gHangulTurningRecord;
FeaturePointRecord gHangulFeatureRecord;

namespace hangul_features {

constexpr int kFrame = 72;
constexpr uint32_t kUniformMode = 0x10000000;

int Manhattan(Point8 a, Point8 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

int Squared(Point8 a, Point8 b) {
  const int dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Smaller boxes, which are magnified more, get a wider tolerance: size 30 gives 9 capped to 7,
// size 48 gives 6, size 57 gives 5, and 58 or more gives 4. The size is a divisor and must be at
// least 1.
int16_t Tolerance(int size) { return static_cast<int16_t>(size < 58 ? std::min(288 / size, 7) : 4); }

Point8 ToPoint8(INK_POINT p) {
  return {static_cast<uint8_t>(std::clamp<int>(p.x, 0, 255)), static_cast<uint8_t>(std::clamp<int>(p.y, 0, 255))};
}

bool InRange(int v, int low, int high) { return v >= low && v <= high; }

}  // namespace hangul_features

// The axes are normally stretched separately, so the returned aspect, 100 times height over width,
// is what remains of the proportions: a box 50 wide and 100 high gives 200. The two arrays may be
// the same, because the box is taken first and a point depends only on its own old value. Rejected
// input returns 0, and so does uniform scaling.
uint16_t HANGUL_NormaliseInk(const TarvoContext* context, const INK_POINT* points, int strokeCount, int first,
                             int end, INK_POINT* out) {
  using namespace hangul_features;
  if (points == nullptr || out == nullptr || first < 0 || end <= first) return 0;
  TarvoBox box;
  INK_GetBoundingBox(points, static_cast<int16_t>(first), static_cast<int16_t>(end), &box);
  // The added 1 makes a single dot 1 wide and keeps scaled values below 72: for w = 100 the last
  // column gives 99 * 72 / 100 = 71.
  const int w = box.right + 1 - box.left;
  const int h = box.bottom + 1 - box.top;
  if (w <= 0 || h <= 0) return 0;
  gInkToleranceX = Tolerance(w);
  gInkToleranceY = Tolerance(h);
  const bool uniform = context != nullptr && (context->modeFlags & kUniformMode) != 0 && strokeCount == 1 &&
                       std::max(w, h) >= 4 * std::min(w, h);
  // A lone long stroke keeps its proportions by dividing both axes by the longer side: in a 200 x
  // 20 box the height becomes 19 * 72 / 200 = 6, not 68. The floor of 72 keeps small ink from
  // being enlarged.
  const int sx = uniform ? std::max({w, h, kFrame}) : w;
  const int sy = uniform ? sx : h;
  for (int i = first; i < end; ++i) {
    out[i].x = static_cast<int16_t>((points[i].x - box.left) * kFrame / sx);
    out[i].y = static_cast<int16_t>((points[i].y - box.top) * kFrame / sy);
  }
  if (uniform) return 0;
  return static_cast<uint16_t>(std::min(h * 100 / w, 32767));
}

// A hook is a short first piece that the stroke almost doubles back on. With a first piece of 4
// the second must reach 10. Going 4 left and then 20 right turns by -180, below -140, so it
// counts. The required turn depends on the direction of the second piece, where 0 is right, 90 up
// and 270 down; coinciding points give turn 0 and no hook.
bool HANGUL_IsStartHook(Point8 p0, Point8 p1, Point8 p2) {
  using hangul_features::InRange;
  const int l1 = hangul_features::Manhattan(p0, p1);
  const int l2 = hangul_features::Manhattan(p1, p2);
  if (l2 < 2 * l1 || 5 * l1 > 2 * l2) return false;
  const int a2 = HANGUL_GetDirection(&p1, &p2, 1);
  const int t = HANGUL_GetTurn8(p0, p1, p2);
  if (InRange(a2, 46, 190)) return a2 < 90 ? t >= 176 : (t < -145 || t > 160);
  if (InRange(a2, 191, 314)) {
    const int a1 = HANGUL_GetDirection(&p0, &p1, 1);
    if (a1 < a2 && a2 <= a1 + 180) return t > 140;
    return l2 > 8 * l1 ? std::abs(t) > 150 : std::abs(t) > 170;
  }
  if (t < -140) return true;
  return InRange(a2, 11, 45) ? t >= 176 : t > 170;
}

// The last piece may be at most half the one before. Except after a downward piece that turns back
// below -155 (-135 from direction 240 on), it must also stay within two fifths: after 20, a last
// piece of 8 passes and 9 does not.
bool HANGUL_IsEndHook(Point8 q0, Point8 q1, Point8 q2, int strokePoints) {
  using hangul_features::InRange;
  const int previous = hangul_features::Manhattan(q0, q1);
  const int last = hangul_features::Manhattan(q1, q2);
  if (previous < 2 * last) return false;
  const bool close = 5 * last <= 2 * previous;
  const int a = HANGUL_GetDirection(&q0, &q1, 1);
  const int t = HANGUL_GetTurn8(q0, q1, q2);
  if (!InRange(a, 46, 314)) {
    if (t > 150 && previous > 7 * last) return true;
    return close && (std::abs(t) >= 171 || (InRange(t, 166, 170) && strokePoints == 3));
  }
  if (InRange(a, 46, 190)) return close && (t < -140 || t > 155);
  if (t < (a >= 240 ? -135 : -155)) return true;
  return close && (t > 170 || (t > 165 && a < 240));
}

void HANGUL_RemoveHooks(FeaturePointRecord* record) {
  if (record == nullptr || record->strokeCount < 0 || record->strokeCount > kMaxCharStrokes) return;
  int write = 0;
  for (int s = 0; s < record->strokeCount; ++s) {
    int first = record->strokeStart[s];
    int end = record->strokeStart[s + 1];
    // Both bounds are read before this store, since compaction rewrites the starts in place. A
    // stroke with a bad range is left empty.
    record->strokeStart[s] = static_cast<int8_t>(write);
    if (first < 0 || end < first || end > kHangulFeaturePoints) continue;
    const int count = end - first;
    if (count > 2) {
      const Point8* p = record->points;
      bool startHook = false;
      if (HANGUL_IsStartHook(p[first], p[first + 1], p[first + 2])) {
        startHook = true;
        ++first;
      }
      // A three-point stroke that has lost its start is not tested again, so two points remain.
      // With four or more points the test sees only points that are still kept.
      if (!(startHook && count == 3) && HANGUL_IsEndHook(p[end - 3], p[end - 2], p[end - 1], count)) --end;
    }
    for (int i = first; i < end; ++i, ++write) {
      record->points[write] = record->points[i];
      record->inkIndex[write] = record->inkIndex[i];
      record->direction[write] = record->direction[i];
    }
  }
  record->strokeStart[record->strokeCount] = static_cast<int8_t>(write);
  record->pointCount = static_cast<int8_t>(write);
}

// The caller's ink is left scaled to the frame, even when a later step fails; a failure clears the
// record. Strokes must be copied in order, because copying stroke s starts at strokeStart[s] and
// sets strokeStart[s + 1].
bool HANGUL_FindTurningPoints(const TarvoContext* context, TarvoWorkInk* ink) {
  FeaturePointRecord& r = gHangulTurningRecord;
  std::memset(&r, 0, sizeof(r));
  if (ink == nullptr || ink->strokeCount < 1 || ink->strokeCount > kMaxCharStrokes || ink->pointCount < 1 ||
      ink->pointCount > TarvoWorkInk::kPointCapacity || ink->strokeEnd[ink->strokeCount] != ink->pointCount) {
    return false;
  }
  r.aspect = HANGUL_NormaliseInk(context, ink->points, ink->strokeCount, 0, ink->pointCount, ink->points);
  r.strokeCount = static_cast<int8_t>(ink->strokeCount);
  r.strokeStart[0] = 0;
  for (int s = 0; s < ink->strokeCount; ++s) {
    const int first = ink->strokeEnd[s];
    const int last = ink->strokeEnd[s + 1] - 1;
    if (first < 0 || last < first || !INK_MarkFeaturePoints(ink->points, first, last) ||
        !INK_CopyFeaturePoints(ink->points, s, &r)) {
      std::memset(&r, 0, sizeof(r));
      return false;
    }
  }
  r.pointCount = r.strokeStart[r.strokeCount];
  HANGUL_RemoveHooks(&r);
  return true;
}

void HANGUL_ClassifySegments(const FeaturePointRecord* record, uint8_t* classes) {
  if (record == nullptr || classes == nullptr) return;
  for (int s = 0; s < record->strokeCount && s < kMaxCharStrokes; ++s) {
    const int first = record->strokeStart[s];
    const int end = record->strokeStart[s + 1];
    if (first < 0 || end <= first || end > kHangulFeaturePoints) continue;
    for (int p = first; p + 1 < end; ++p) {
      const int dx = record->points[p + 1].x - record->points[p].x;
      const int dy = record->points[p + 1].y - record->points[p].y;
      uint8_t c;
      // A two-point stroke always gets a class. Steps of dx 30, dy 5 give 18 <= 31 and class 1; dx
      // 10, dy 25 give 26 >= 22 and class 2; dx 20, dy 20 fit neither and become 3, which can be
      // read both ways, unless the stroke ends far right and high enough to count as 1.
      if (end - first == 2) {
        if (3 * (dy + 1) <= dx + 1) {
          c = 1;
        } else if (dy + 1 >= 2 * (dx + 1)) {
          c = 2;
        } else {
          c = (record->points[p + 1].x < 66 || record->points[p + 1].y >= 48) ? 3 : 1;
        }
      } else if (dx + 1 > 3 && dy < dx) {
        c = 1;
      } else if (dy + 1 >= 4 && dy >= dx) {
        c = 2;
      } else {
        c = 0;
      }
      classes[p] = c;
    }
    // The last point starts no segment, so its class is 0.
    classes[end - 1] = 0;
  }
}

// The output is cleared before the turning record is read, so the two must be different objects. A
// false result can leave the output partly filled.
bool HANGUL_ResampleSegments(const TarvoWorkInk* ink, const FeaturePointRecord* turning, FeaturePointRecord* out) {
  using hangul_features::Squared;
  using hangul_features::ToPoint8;
  if (ink == nullptr || turning == nullptr || out == nullptr || turning->strokeCount < 0 ||
      turning->strokeCount > kMaxCharStrokes) {
    return false;
  }
  std::memset(out, 0, sizeof(*out));
  out->strokeCount = turning->strokeCount;
  out->aspect = turning->aspect;
  int n = 0;
  bool full = false;
  auto copy = [&](Point8 p, int index) {
    if (n >= kHangulFeaturePoints) {
      full = true;
      return;
    }
    out->points[n] = p;
    out->inkIndex[n] = static_cast<uint16_t>(index);
    ++n;
  };
  auto replaceLast = [&](Point8 p, int index) {
    out->points[n - 1] = p;
    out->inkIndex[n - 1] = static_cast<uint16_t>(index);
  };
  for (int s = 0; s < turning->strokeCount && !full; ++s) {
    out->strokeStart[s] = static_cast<int8_t>(n);
    const int first = turning->strokeStart[s];
    const int end = turning->strokeStart[s + 1];
    if (first < 0 || end <= first || end > kHangulFeaturePoints) continue;
    const int strokeFirst = n;
    copy(turning->points[first], turning->inkIndex[first]);
    Point8 reference = turning->points[first];
    bool skipped = false;
    for (int f = first + 1; f < end && !full; ++f) {
      const Point8 q = turning->points[f];
      const int qi = turning->inkIndex[f];
      const int d2 = Squared(q, reference);
      if (d2 > 81) {
        const int from = turning->inkIndex[f - 1];
        // Ink points at least 9 units from the last written one fill the gap, and a turning point
        // too near the last filler replaces it. With ink at every unit from x = 0 to 20, points 9
        // and 18 are added and 20 then overwrites 18, leaving 0, 9, 20.
        for (int i = from + 1; i < qi && i < ink->pointCount && !full; ++i) {
          const Point8 p = ToPoint8(ink->points[i]);
          if (Squared(p, out->points[n - 1]) > 80) copy(p, i);
        }
        if (full) break;
        if (Squared(q, out->points[n - 1]) > 61) {
          copy(q, qi);
        } else {
          replaceLast(q, qi);
        }
        skipped = false;
      } else if (d2 == 81) {
        copy(q, qi);
        skipped = false;
      } else if (f == end - 1) {
        // The stroke's end is always written. It replaces a close predecessor only when the stroke
        // already has two points, so this branch cannot lose the stroke's start.
        if (n - strokeFirst > 1 && d2 <= 61 && Squared(q, out->points[n - 1]) < 62 && !(skipped && d2 > 40)) {
          replaceLast(q, qi);
        } else {
          copy(q, qi);
        }
        skipped = false;
      } else if (Squared(q, out->points[n - 1]) < 62 && !(skipped && d2 > 40)) {
        // Too close to keep; the next distance is measured from the point
        // before q.
        skipped = true;
        reference = turning->points[f - 1];
        continue;
      } else {
        copy(q, qi);
        skipped = false;
      }
      reference = out->points[n - 1];
    }
  }
  if (full) return false;
  out->strokeStart[out->strokeCount] = static_cast<int8_t>(n);
  out->pointCount = static_cast<int8_t>(n);
  HANGUL_ClassifySegments(out, out->direction);
  return true;
}

bool HANGUL_BuildLeadPattern(const FeaturePointRecord* record, int c, ComponentPattern* out) {
  if (record == nullptr || out == nullptr || c < 1 || c > kHangulPatternPoints || c > record->pointCount) {
    return false;
  }
  int strokes = 0;
  for (int s = 0; s < record->strokeCount && s < kMaxCharStrokes && record->strokeStart[s] < c; ++s) {
    if (strokes >= kHangulPatternStrokes) return false;
    out->strokeStart[strokes++] = static_cast<uint8_t>(record->strokeStart[s]);
  }
  // The closing entry is the cut itself, which may fall inside a stroke: starts 0, 5, 9 with c = 7
  // give 0, 5, 7 and two strokes.
  out->strokeStart[strokes] = static_cast<uint8_t>(c);
  for (int i = 0; i < c; ++i) {
    out->points[i] = record->points[i];
    out->inkIndex[i] = record->inkIndex[i];
    out->direction[i] = record->direction[i];
  }
  out->kind = kHangulKindInitial;
  out->strokeCount = static_cast<uint8_t>(strokes);
  out->pointCount = static_cast<uint8_t>(c);
  return true;
}

bool HANGUL_BuildStrokePattern(const TarvoWorkInk* ink, const FeaturePointRecord* record, int first, int end,
                               ComponentPattern* out) {
  if (record == nullptr || out == nullptr || first < 0 || end <= first || end > record->strokeCount ||
      end - first > kHangulPatternStrokes) {
    return false;
  }
  FeaturePointRecord part{};
  part.strokeCount = static_cast<int8_t>(end - first);
  part.aspect = record->aspect;
  const int base = record->strokeStart[first];
  const int count = record->strokeStart[end] - base;
  if (base < 0 || count < 0 || base + count > kHangulFeaturePoints) return false;
  // Starts are rebased to the first chosen stroke: 4, 9, 12 become 0, 5, 8. The ink indices stay
  // absolute, since resampling looks up the ink with them, and it computes new direction classes.
  for (int s = 0; s <= end - first; ++s) part.strokeStart[s] = static_cast<int8_t>(record->strokeStart[first + s] - base);
  for (int i = 0; i < count; ++i) {
    part.points[i] = record->points[base + i];
    part.inkIndex[i] = record->inkIndex[base + i];
  }
  part.pointCount = static_cast<int8_t>(count);
  FeaturePointRecord resampled;
  if (!HANGUL_ResampleSegments(ink, &part, &resampled) || resampled.pointCount > kHangulPatternPoints) return false;
  out->strokeCount = static_cast<uint8_t>(end - first);
  out->pointCount = static_cast<uint8_t>(resampled.pointCount);
  for (int s = 0; s <= end - first; ++s) out->strokeStart[s] = static_cast<uint8_t>(resampled.strokeStart[s]);
  for (int i = 0; i < resampled.pointCount; ++i) {
    out->points[i] = resampled.points[i];
    out->inkIndex[i] = resampled.inkIndex[i];
    out->direction[i] = resampled.direction[i];
  }
  return true;
}

}  // namespace tarvo
