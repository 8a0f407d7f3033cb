// Editing gestures of one stroke: the stroke's shape matched against the
// built-in gesture templates, the two best codes kept, and the winner
// confirmed by shape checks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/model_reader.h"

namespace tarvo {
namespace {

// Turns one pen stroke into an editing gesture code, or 0 when none fits. Template polylines are
// resampled to twelve points and packed once into a byte block, which the matcher then walks like
// a model file. EFEATURE_RecognizeGesture loads the ink into the shared stroke buffer, computes
// its shape, runs newTestGesture and passes the winning code through the verify functions. That
// order matters, because the matcher and the shape checks read globals filled by the earlier
// steps. The matcher's best distances, codes and flags are also globals, reset on each call.
constexpr const char kSource[] = "efeature";

struct Vertex {
  int x;
  int y;
};

// One gesture template as a polyline; its 12 points lie evenly along it,
// mapped into the 0..100 square like an ink. A template given point by
// point (`exact`) keeps its twelve points as they are.
struct GestureShape {
  uint8_t code;
  // Bit 0 makes EFEATURE_VerifyGesture demand a return hook as well as corners; it is read for
  // code 13.
  uint8_t flags;
  // Stroke class bits this template accepts. A stroke with a class bit outside the mask is
  // rejected before its distance is measured, so 0xFFFF turns the filter off.
  uint16_t mask;
  // Sample reads the first segment unconditionally, so a path needs at least two vertices; an
  // exact one needs all twelve points.
  std::vector<Vertex> path;
  bool exact = false;
};

std::vector<GestureShape> Shapes() {
  std::vector<GestureShape> s;
  auto add = [&](uint8_t code, uint8_t flags, uint16_t mask, std::vector<Vertex> path) {
    s.push_back({code, flags, mask, std::move(path)});
  };
  auto addExact = [&](uint8_t code, uint8_t flags, uint16_t mask, std::vector<Vertex> points) {
    s.push_back({code, flags, mask, std::move(points), true});
  };
  add(1, 0, 0xC5A8, {{50, 100}, {50, 0}});
  add(3, 0, 0x2248, {{100, 0}, {0, 100}});
  add(3, 0, 0xFFFF, {{90, 0}, {0, 100}});
  add(3, 0, 0xFFFF, {{100, 0}, {10, 100}});
  // Three masks against three low values per peak keep the two in step: low 100 gets 0x8418, 80
  // gets 0x1418 and 60 gets 0x9418 for each peak. Adding a low value would break that pairing.
  const uint16_t caretMasks[] = {0x8418, 0x1418, 0x9418};
  int caret = 0;
  for (int peak : {35, 50, 65}) {
    for (int low : {100, 80, 60}) {
      add(4, 0, caretMasks[caret++ % 3], {{0, 100}, {peak, 0}, {100, low}});
    }
  }
  add(5, 0, 0xBEDE, {{50, 0}, {50, 100}});
  for (int top : {0, 10}) {
    for (int left : {0, 15}) add(6, 0, 0x418E, {{100, 100}, {100, top}, {left, top}});
  }
  for (int end : {0, 15, 30}) add(7, 0, 0xFFFF, {{100, 100}, {0, 100}, {0, end}});
  add(8, 0, 0x4188, {{100, 50}, {0, 50}});
  add(8, 0, 0x63CE, {{100, 45}, {0, 55}});
  for (int top : {0, 10}) {
    for (int right : {100, 85}) add(9, 0, 0x8428, {{0, 100}, {0, top}, {right, top}});
  }
  add(10, 0, 0xFFFF, {{0, 45}, {100, 45}, {0, 55}});
  add(11, 0, 0xFFFF, {{0, 0}, {100, 100}});
  // Strike-outs: zigzags from the bottom left to the top right.
  for (int teeth = 3; teeth <= 7; ++teeth) {
    for (int variant = 0; variant < (teeth == 7 ? 1 : 3); ++variant) {
      std::vector<Vertex> path;
      const int spread = 20 + 15 * variant;
      for (int t = 0; t <= teeth; ++t) {
        const int x = 100 * t / teeth;
        // Even vertices are pushed down and odd ones up from the rising diagonal, since y grows
        // downwards. With 3 teeth and spread 20 the raw heights are 120, 47, 54 and -20, which the
        // clamp turns into 100, 47, 54 and 0.
        const int y = 100 - 100 * t / teeth + ((t % 2) != 0 ? -spread : spread);
        path.push_back({x, std::clamp(y, 0, 100)});
      }
      add(12, 0, 0x842C, path);
    }
  }
  const uint8_t returnFlags[] = {1, 1, 0, 1, 0};
  const uint16_t returnMasks[] = {0x2A4C, 0x224F};
  const int returnBottoms[] = {98, 90, 100, 95, 85};
  // The first return: down the right side, then left along the bottom.
  addExact(13, returnFlags[0], returnMasks[0],
           {{67, 0}, {66, 13}, {66, 25}, {66, 37}, {66, 49}, {66, 60}, {66, 73}, {66, 85}, {66, 100}, {54, 98},
            {43, 98}, {33, 98}});
  for (int k = 1; k < 5; ++k) {
    add(13, returnFlags[k], returnMasks[k % 2],
        {{67, 0}, {66, returnBottoms[k]}, {33 - 3 * k, returnBottoms[k]}});
  }
  add(14, 0, 0x4188, {{100, 100}, {0, 0}});
  add(14, 0, 0x4188, {{100, 90}, {0, 10}});
  const uint16_t peakMasks[] = {0x8448, 0x2448, 0x1448};
  int back = 0;
  for (int peak : {35, 50, 65, 45, 55}) {
    add(15, 0, peakMasks[back++ % 3], {{100, 100}, {peak, 0}, {0, peak == 45 ? 80 : 100}});
  }
  for (int end : {0, 15, 30}) add(31, 0, 0xFFFF, {{0, 100}, {100, 100}, {100, end}});
  addExact(32, 0, 0x9D7F, {{9, 49}, {9, 52}, {15, 53}, {23, 52}, {33, 50}, {45, 50}, {56, 48}, {66, 49},
                           {78, 50}, {89, 51}, {98, 51}, {98, 51}});
  add(32, 0, 0xFFFF, {{0, 50}, {100, 50}});
  return s;
}

// The record block of the built-in templates (one-byte codes).
struct GestureModel {
  std::vector<uint8_t> bytes;
  uint16_t count = 0;
};

// Low byte first, the order TPL_ReadTemplate is given for built-in records: 0x2A4C is stored as 4C
// 2A.
void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// Points evenly along the polyline, mapped like an ink: the larger side spans
// 100 and the centre sits at 50.
void Sample(const std::vector<Vertex>& path, Point8 out[kShapePoints]) {
  // Running length at each vertex, in whole units because the square root is an integer; the last
  // entry is the total.
  std::vector<int> cumulative{0};
  for (size_t i = 1; i < path.size(); ++i) {
    const int dx = path[i].x - path[i - 1].x;
    const int dy = path[i].y - path[i - 1].y;
    cumulative.push_back(cumulative.back() + static_cast<int>(GEOM_IntSqrt(static_cast<uint32_t>(dx * dx + dy * dy))));
  }
  int minX = 100, minY = 100, maxX = 0, maxY = 0;
  for (const Vertex& v : path) {
    minX = std::min(minX, v.x);
    minY = std::min(minY, v.y);
    maxX = std::max(maxX, v.x);
    maxY = std::max(maxY, v.y);
  }
  // The floor of 1 keeps the scaling below from dividing by zero when all vertices coincide.
  const int size = std::max({maxX - minX, maxY - minY, 1});
  const int total = cumulative.back();
  for (int k = 0; k < kShapePoints; ++k) {
    // Point 0 falls on the first vertex and point 11 on the last. For the path from (50,100) to
    // (50,0), point 1 lies at 100 * 1 / 11 = 9 units and becomes (50,91).
    const int at = total * k / (kShapePoints - 1);
    size_t seg = 1;
    while (seg + 1 < path.size() && cumulative[seg] < at) ++seg;
    // Two equal neighbouring vertices give a segment of length 0, so the divisor is raised to 1.
    const int length = std::max(cumulative[seg] - cumulative[seg - 1], 1);
    const int into = at - cumulative[seg - 1];
    const int x = path[seg - 1].x + (path[seg].x - path[seg - 1].x) * into / length;
    const int y = path[seg - 1].y + (path[seg].y - path[seg - 1].y) * into / length;
    // Both axes share one scale, so proportions survive and the shorter side is centred. A path
    // with x from 0 to 90 and y from 0 to 100 has x centre 45 and ends up spanning 5 to 95.
    out[k].x = static_cast<uint8_t>((x - (minX + maxX) / 2) * 100 / size + 50);
    out[k].y = static_cast<uint8_t>((y - (minY + maxY) / 2) * 100 / size + 50);
  }
}

// Built on first use and kept for the life of the program, so the returned reference and the byte
// pointer stay valid.
const GestureModel& BuiltInGestures() {
  static const GestureModel model = [] {
    GestureModel m;
    uint16_t number = 0;
    for (const GestureShape& shape : Shapes()) {
      // Each record is 32 bytes: number, code, flags, coordinate byte count, mask, then the points
      // as x,y pairs. The field order and widths must stay in step with what TPL_ReadTemplate
      // expects for one-byte codes.
      Put16(&m.bytes, number++);
      m.bytes.push_back(shape.code);
      m.bytes.push_back(shape.flags);
      // Twelve points of two bytes each. EFEATURE_GetDistance compares this count with the ink's
      // and gives the worst score on a mismatch, so it has to follow kShapePoints.
      Put16(&m.bytes, 24);
      Put16(&m.bytes, shape.mask);
      Point8 points[kShapePoints];
      if (shape.exact) {
        for (int k = 0; k < kShapePoints; ++k) {
          points[k].x = static_cast<uint8_t>(shape.path[static_cast<size_t>(k)].x);
          points[k].y = static_cast<uint8_t>(shape.path[static_cast<size_t>(k)].y);
        }
      } else {
        Sample(shape.path, points);
      }
      for (const Point8& p : points) {
        m.bytes.push_back(p.x);
        m.bytes.push_back(p.y);
      }
      ++m.count;
    }
    return m;
  }();
  return model;
}

}  // namespace

// A strike-out needs four or five direction reversals, x and y counted together, and a stroke that
// crosses itself. A steady rightward zigzag with five teeth has four reversals, all in y, and
// still fails without a crossing.
bool EFEATURE_IsScribble(const STROKE_SHAPE& s) {
  int changes = 0;
  int signX = 0;
  int signY = 0;
  for (int i = 0; i + 1 < kShapePoints; ++i) {
    const int dx = s.udPoint[i + 1].x - s.udPoint[i].x;
    const int dy = s.udPoint[i + 1].y - s.udPoint[i].y;
    // A step of zero keeps the previous sign, so a flat stretch is not counted as a reversal.
    const int sx = dx > 0 ? 1 : (dx < 0 ? -1 : signX);
    const int sy = dy > 0 ? 1 : (dy < 0 ? -1 : signY);
    if (signX != 0 && sx != signX) ++changes;
    if (signY != 0 && sy != signY) ++changes;
    signX = sx;
    signY = sy;
  }
  if (changes < 4 || changes > 5) return false;
  for (int i = 0; i <= 8; ++i) {
    // Neighbouring segments share an end point and would always touch, so the search starts two
    // segments on.
    for (int j = i + 2; j <= 10; ++j) {
      const Point8* p = s.udPoint;
      if (!GEOM_SegmentsIntersect(p[i], p[i + 1], p[j], p[j + 1])) continue;
      // A crossing of an earlier rising segment with a later falling one does not count; the
      // search goes on for another.
      if (p[i].y > p[i + 1].y && p[j].y < p[j + 1].y) continue;
      return true;
    }
  }
  return false;
}

// Allows at most one leftward step around the climb to the top point. The box update comes first
// because ucTopPoint is read right after it. With the top at point 5, the steps from 2-3 to 6-7
// are examined; the first two steps are ignored.
bool EFEATURE_IsRightwardToTop(STROKE_SHAPE* s) {
  STROKE_UpdateShapeBox(s, 0);
  const int t = s->ucTopPoint;
  if (t == 0) return true;
  int backs = 0;
  for (int k = 2; k <= t + 1 && k + 1 < kShapePoints; ++k) {
    if (s->udPoint[k].x > s->udPoint[k + 1].x) ++backs;
  }
  return backs <= 1;
}

bool EFEATURE_HasOneOrTwoCorners(const STROKE_SHAPE& s) {
  int corners = 0;
  int previous = 0;
  for (int m = 2; m <= 9; ++m) {
    const int a = GEOM_GetTurnAngle(s.udPoint[m - 1], s.udPoint[m], s.udPoint[m + 1]);
    const int v = 180 - std::abs(a);
    // Point 2 only seeds the previous value. Angles of 0, 90, 0 give v of 180, 90, 180, so one
    // sharp corner counts at its own point and again at the next, which is why two are accepted.
    if (m >= 3 && (std::abs(v - previous) > 45 || (std::abs(a) >= 45 && std::abs(a) <= 109))) ++corners;
    previous = v;
  }
  return corners == 1 || corners == 2;
}

namespace {
// Larger of the two farthest distances found between first and last, one for each setting of the
// mode argument. A failed search counts as 0, meaning a straight piece.
int32_t Bulge(const Point8* p, int first, int last) {
  uint16_t d0 = 0;
  uint16_t d1 = 0;
  if (!GEOM_FindFarthestPoint(p, static_cast<int16_t>(first), static_cast<int16_t>(last), 0, nullptr, &d0)) d0 = 0;
  if (!GEOM_FindFarthestPoint(p, static_cast<int16_t>(first), static_cast<int16_t>(last), 1, nullptr, &d1)) d1 = 0;
  return std::max(d0, d1);
}

}  // namespace

// Splits the stroke at its farthest point and requires two nearly straight legs at roughly a right
// angle. Bulges are percentages of leg length: 6 on a leg of 40 gives 15, which passes as the
// second leg at a turn of 90 but fails at 107, where the limit drops below 11.
bool EFEATURE_IsReturnHook(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  uint16_t k = 0;
  if (!GEOM_FindFarthestPoint(p, 0, 11, 1, &k, nullptr)) return false;
  const int32_t b1 = Bulge(p, 0, k);
  const int32_t b2 = Bulge(p, k, 11);
  const int32_t l1 = GEOM_GetDistance(p[k], p[0]);
  const int32_t l2 = GEOM_GetDistance(p[k], p[11]);
  if (l1 == 0 || l2 == 0) return false;
  const int32_t r1 = b1 * 100 / l1;
  const int32_t r2 = b2 * 100 / l2;
  const int turn = GEOM_GetTurnAngle(p[0], p[k], p[11]);
  return r2 < 21 && r1 < 16 && turn >= 70 && turn <= 115 && (turn < 105 || r2 < 11);
}

// The ends are ordered left to right first, so drawing direction does not matter. The left end
// must lie above the middle point, and the turn there must be 26 to 109.
bool EFEATURE_IsVBend(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  const Point8 l = p[11].x <= p[0].x ? p[11] : p[0];
  const Point8 r = p[11].x <= p[0].x ? p[0] : p[11];
  const int turn = GEOM_GetTurnAngle(l, p[6], r);
  return turn >= 26 && turn <= 109 && l.y < p[6].y;
}

// Expects a vertical run up to the extreme point t and a level run after it, each within 8 units.
// With t = 7, points 1 to 6 are compared with point 7 in x, and points 9 and 10 with point 8 in y.
bool EFEATURE_IsArabicReturn(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  uint8_t t = 0;
  if (!GEOM_FindLocalExtremePoint(p, 0, 11, &p[0], GEOM_GetAngle(p[0], p[11]) % 360, 1, nullptr, &t)) {
    return false;
  }
  if (t >= 2) {
    for (int i = 1; i < t; ++i) {
      if (std::abs(p[i].x - p[t].x) > 8) return false;
    }
  }
  if (t < 10) {
    for (int i = t + 2; i <= 10; ++i) {
      if (std::abs(p[i].y - p[t + 1].y) > 8) return false;
    }
  }
  return true;
}

namespace {
uint16_t CheckFlatStroke(uint16_t code, const STROKE_SHAPE& s) {
  // A wavering y is tolerated only for strokes no higher than 6. The height comes from the shared
  // stroke buffer, which must still hold the stroke that produced this shape.
  if (!EFEATURE_IsMonotonicY(&s, 7) && _pudStrokeData->nHeight > 6) return 0;
  return EFEATURE_IsMonotonicX(&s, 0) ? code : 0;
}

}  // namespace

bool EFEATURE_MatchStrokeMasks(const STROKE_SHAPE* shapes, const TemplateRecord& record, int16_t n) {
  for (int k = 0; k < n; ++k) {
    // Every class bit of the stroke must be in the mask: with mask 0xC5A8, class 0x0008 passes and
    // 0x0010 fails.
    if ((shapes[k].unClass & ~record.classMask[k]) != 0) return false;
  }
  return true;
}

uint16_t EFEATURE_GetDistance(const STROKE_SHAPE* shapes, int16_t n, const TemplateRecord& record) {
  if (n <= 0) return 0;
  // The first ink stroke's byte count must be the template's, and every
  // further stroke's the first one's. Each template stroke is read from its
  // own block as the reader found it, never at an offset assumed from the
  // first one.
  const uint16_t l = record.length[0];
  uint32_t d = 0;
  for (int k = 0; k < n && k < record.strokes; ++k) {
    if (shapes[k].unCoordBytes != l || record.length[k] != l) return kWorstScore;
    d += EFEATURE_GetStrokeDistance(&shapes[k], record.points[k], l);
  }
  // Summed in 32 bits and capped, so a large total cannot wrap into a small, good-looking score.
  return static_cast<uint16_t>(std::min<uint32_t>(d, kWorstScore));
}

uint32_t EFEATURE_GetGestureDistance(const STROKE_SHAPE* shapes, const TemplateRecord& record, int16_t n) {
  return EFEATURE_GetDistance(shapes, n, record);
}

uint16_t newTestGesture(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes, int16_t n, const uint8_t* records,
                        size_t size, uint16_t count, RECOG_RESULT* list) {
  _unMinDist[0] = _unMinDist[1] = kWorstScore;
  _ucMinModels[0] = _ucMinModels[1] = 0;
  _unCandFlags[0] = _unCandFlags[1] = 0;
  uint32_t offset = 0;
  TemplateRecord record;
  for (uint16_t r = 0; r < count; ++r) {
    // The reader moves offset to the next record, so a failed read ends the scan and the matches
    // found so far stand.
    if (!TPL_ReadTemplate(records, size, &offset, n, false, &record)) break;
    const uint16_t code = record.code;
    if (code == 11 || !CHAR_IsCandidateAllowed(context, code)) continue;
    if (!EFEATURE_MatchStrokeMasks(shapes, record, n)) continue;
    const uint32_t d = EFEATURE_GetGestureDistance(shapes, record, n);
    // Slot 0 is never worse than slot 1, so a distance that does not beat slot 1 cannot change
    // either.
    if (d >= _unMinDist[1] || d >= 1370) continue;
    if (d < _unMinDist[0]) {
      // The old best moves down only if its code differs, so the slots hold two different codes.
      // After code 12 at 400, code 4 at 300 leaves 4 first and 12 second; another 4 at 250 only
      // improves the first slot.
      if (_ucMinModels[0] != code) {
        _ucMinModels[1] = _ucMinModels[0];
        _unMinDist[1] = _unMinDist[0];
        _unCandFlags[1] = _unCandFlags[0];
      }
      _ucMinModels[0] = code;
      _unMinDist[0] = static_cast<uint16_t>(d);
      _unCandFlags[0] = record.flags;
      varnel::LogPrint(varnel::kLogDebug, kSource, __LINE__, "newTestGesture",
                       "_unMinDist[0]:%d, _ucMinModels[0]:%d\n", _unMinDist[0], _ucMinModels[0]);
    } else if (_ucMinModels[0] != code) {
      _ucMinModels[1] = code;
      _unMinDist[1] = static_cast<uint16_t>(d);
      _unCandFlags[1] = record.flags;
    }
  }
  varnel::LogPrint(varnel::kLogDebug, kSource, __LINE__, "newTestGesture", "_ucMinModels[0]:%d\n",
                   _ucMinModels[0]);
  // The list is filled only for a best distance from 1 to 749; otherwise it stays as the caller
  // passed it.
  if (context->nCandidate > 0 && _unMinDist[0] >= 1 && _unMinDist[0] <= 749) {
    int16_t copied = 0;
    while (copied < context->nCandidate && copied < 2 && _unMinDist[copied] < 750) {
      list->udCandList[copied].unCode = _ucMinModels[copied];
      list->udCandList[copied].nScore = static_cast<int16_t>(_unMinDist[copied]);
      list->udCandList[copied].unFlags = _unCandFlags[copied];
      ++copied;
    }
    list->nCand = copied;
  }
  const uint16_t c0 = _ucMinModels[0];
  const uint16_t d0 = _unMinDist[0];
  const uint16_t c1 = _ucMinModels[1];
  const uint16_t d1 = _unMinDist[1];
  if (c0 == 12) return d0 < 1000 && EFEATURE_IsScribble(shapes[0]) ? 12 : 0;
  // A strike-out in second place beats a closer first code once the scribble check confirms it.
  if (c1 == 12 && d1 < 1000 && EFEATURE_IsScribble(shapes[0])) return 12;
  // Below 500 the best code stands, with code 4 also needing its rightward climb. From 500 to 750
  // it must belong to the active character set, and beyond that the stroke is no gesture.
  if (d0 < 500) return c0 != 4 || EFEATURE_IsRightwardToTop(&shapes[0]) ? c0 : 0;
  if (d0 > 750) return 0;
  if (gTarvoCharacterSetLength <= 0) return 0;
  return CHAR_IsInCharacterSet(c0) ? c0 : 0;
}

uint16_t EFEATURE_VerifyGesture(uint16_t code, uint16_t flags, const STROKE_SHAPE& shape) {
  switch (code) {
    case 13:
      if (!EFEATURE_HasOneOrTwoCorners(shape)) return 0;
      return (flags & 1) == 0 || EFEATURE_IsReturnHook(shape) ? 13 : 0;
    case 5:
      return EFEATURE_IsMonotonicX(&shape, 5) ? 5 : 0;
    case 8:
    case 32:
      // Code 2 has no template of its own; it arises only here, when a flat-stroke match turns out
      // to be bent.
      if (EFEATURE_IsVBend(shape)) return 2;
      return CheckFlatStroke(code, shape);
    default:
      return code;
  }
}

uint16_t EFEATURE_VerifyArabicGesture(uint16_t code, const STROKE_SHAPE& shape) {
  switch (code) {
    case 3:
      return 0;
    case 8:
    case 32:
      return CheckFlatStroke(code, shape);
    case 13:
      return EFEATURE_IsArabicReturn(shape) ? 13 : 0;
    default:
      return code;
  }
}

uint16_t EFEATURE_RecognizeGesture(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, RECOG_RESULT*) {
  // Zeroed so that the flags read as 0 when the matcher leaves the list unfilled.
  RECOG_RESULT local{};
  if (_pudStrokeData == nullptr || ink->nStrokes != 1) return 0;
  if (!STROKE_LoadInk(context, ink, _pudStrokeData)) return 0;
  EFEATURE_ComputeShapes(_pudStrokeData, _udStrokeShape);
  uint16_t code = 0;
  if ((context->nRecogMode & RECOG_MODE_GESTURE) != 0) {
    const GestureModel& model = BuiltInGestures();
    code = newTestGesture(context, _udStrokeShape, 1, model.bytes.data(), model.bytes.size(), model.count, &local);
  }
  code = EFEATURE_VerifyGesture(code, local.udCandList[0].unFlags, _udStrokeShape[0]);
  // A second pass over the code already verified, so right-to-left mode can only narrow the
  // result; code 3 is dropped there altogether.
  if ((context->nRecogMode & RECOG_MODE_RTL) != 0 && (context->nRecogMode & RECOG_MODE_GESTURE) != 0) {
    code = EFEATURE_VerifyArabicGesture(code, _udStrokeShape[0]);
  }
  return code;
}

size_t EFEATURE_GestureTemplateCount() { return BuiltInGestures().count; }

bool EFEATURE_GetGestureTemplate(uint16_t index, TemplateRecord* out) {
  const GestureModel& model = BuiltInGestures();
  if (out == nullptr || index >= model.count) return false;
  uint32_t offset = 0;
  // Records are reached by reading from the start, each read overwriting out, so the last one read
  // is the one asked for.
  for (uint16_t r = 0; r <= index; ++r) {
    if (!TPL_ReadTemplate(model.bytes.data(), model.bytes.size(), &offset, 1, false, out)) return false;
  }
  return true;
}

}  // namespace tarvo
