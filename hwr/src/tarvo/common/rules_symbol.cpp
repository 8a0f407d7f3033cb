// The symbol rule groups of the alphanumeric verifier: punctuation pairs
// told apart by stroke heights and monotony, the hash and question-mark
// checks, the backslash check and the hyphen, tilde and caret decision.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {
namespace {

// Hands out a reference, so assigning through it replaces the leading candidate itself. A rule
// that returns its value leaves the present answer standing.
uint16_t& SyFirst() { return _ucMinModels[0]; }
bool SyAmong(uint16_t c) { return CHAR_FindCodeInRun(static_cast<int16_t>(c), nullptr) != 0; }

// Inclusive heights of the first two strokes after the box update.
int SyHeight(STROKE_SHAPE* shapes, int s) {
  STROKE_UpdateShapeBox(shapes, s);
  return shapes[s].ucMaxY - shapes[s].ucMinY + 1;
}

bool SyMonotonicX(const STROKE_SHAPE* shape) { return EFEATURE_IsMonotonicX(shape, 1); }

}  // namespace

// From 20 to 34 the first stroke must be at least twice the second to keep the leading candidate:
// with h0 = 30, h1 = 15 keeps it and h1 = 16 gives ':'.
uint16_t SYMBOL_Rule_colon_excl(int h0, int h1) {
  if (h0 < 20) return ':';
  if (h0 > 34 || h0 >= 2 * h1) return SyFirst();
  return ':';
}
uint16_t SYMBOL_Rule_colon_iexcl(int h0, int h1) {
  if (h1 < 20) return ':';
  if (h1 > 39 || h1 >= 2 * h0) return SyFirst();
  return ':';
}

uint16_t SYMBOL_Rule_colon_semicolon(const STROKE_SHAPE* shapes, int h0, int h1) {
  const STROKE_SHAPE& s1 = shapes[1];
  int maxX = 0;
  for (const Point8& q : s1.udPoint) maxX = std::max<int>(maxX, q.x);
  // A second stroke that is monotonic in x and ends within 1 of its rightmost point has no tail
  // swinging back left, so it is a dot whatever its height.
  if (SyMonotonicX(&s1) && maxX - s1.udPoint[11].x <= 1) return ':';
  if (h1 > 35) return ';';
  // From 16 to 35 the tail has to stand out against the dot: with h1 = 24, h0 = 15 gives ';' (45 <
  // 48) and h0 = 16 keeps the leading candidate.
  if (h1 > 15 && 3 * h0 < 2 * h1) return ';';
  return SyFirst();
}

uint16_t SYMBOL_Rule_semicolon_colon(const STROKE_SHAPE* shapes, int h1) {
  if (h1 > 39) return ';';
  if (!SyMonotonicX(&shapes[0]) || !SyMonotonicX(&shapes[1])) return ';';
  auto slope = [](const STROKE_SHAPE& s) {
    const int dy = s.udPoint[11].y - s.udPoint[0].y;
    // Sideways run per 100 units of height; a level stroke is divided by 1 instead of 0. Slopes of
    // 0 and -40 are just far enough apart for ';'.
    return 100 * (s.udPoint[11].x - s.udPoint[0].x) / (dy == 0 ? 1 : dy);
  };
  return std::abs(slope(shapes[0]) - slope(shapes[1])) > 39 ? ';' : ':';
}

uint16_t SYMBOL_Rule_excl_bar(int h0, int h1) { return 5 * h1 < 3 * h0 ? '!' : 0xA6; }
uint16_t SYMBOL_Rule_iexcl_bar(int h0, int h1) { return 5 * h0 < 3 * h1 ? 0xA1 : 0xA6; }
uint16_t SYMBOL_Rule_iexcl_semicolon(const STROKE_SHAPE* shapes) {
  return SyMonotonicX(&shapes[1]) ? SyFirst() : ';';
}

uint16_t SYMBOL_Rule_semicolon_iquest(const STROKE_SHAPE* shapes) {
  const Point8* q = shapes[1].udPoint;
  return GEOM_CrossProduct(q[6], q[8], q[10]) < -45 ? 0xBF : ';';
}

uint16_t SYMBOL_Rule_paren_bar(STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  uint16_t i = 0;
  uint16_t e1 = 0;
  uint16_t e0 = 0;
  if (!GEOM_FindFarthestPoint(p, 0, 11, 1, &i, &e1)) e1 = 0;
  if (!GEOM_FindFarthestPoint(p, 0, 11, 0, &i, &e0)) e0 = 0;
  // The bulges of both sides are added, so a wobble counts like a bow: offsets of 4 and 3 already
  // rule out the bar.
  if (e1 + e0 > 6) return SyFirst();
  STROKE_UpdateShapeBox(shapes, 0);
  const uint16_t g = GEOM_GetAngle5(p[shapes[0].ucTopPoint], p[shapes[0].ucBottomPoint]);
  return ((g >= 251 && g <= 289) || (g >= 71 && g <= 109)) ? '|' : SyFirst();
}

uint16_t SYMBOL_Check_backslash(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  auto wide = [](Point8 a) { return INK_POINT{{a.x}, {a.y}}; };
  const int s = GEOM_GetInverseSlope16(wide(p[11]), wide(p[0]));
  const bool flat = s >= -34 && s <= 34;
  if (EFEATURE_IsMonotonicX(&shapes[0], 3) && EFEATURE_IsMonotonicY(&shapes[0], 3)) {
    return (std::abs(s) > 140 || flat) ? kRejectCode : SyFirst();
  }
  // A stroke that wavers in x or y must also keep each of its eleven segments within 100 of the
  // end-to-end inverse slope, so one sharp kink rejects it.
  for (int k = 0; k <= 10; ++k) {
    if (std::abs(GEOM_GetInverseSlope16(wide(p[k + 1]), wide(p[k])) - s) > 100) return kRejectCode;
  }
  return (std::abs(s) >= 141 || flat) ? kRejectCode : SyFirst();
}

uint16_t SYMBOL_Check_question(const STROKE_SHAPE* shapes) {
  int minY[2] = {2500, 2500}, minX[2] = {2500, 2500}, maxX[2] = {0, 0}, maxY[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    const int m = std::min<int>(shapes[s].unCoordBytes / 2, kShapePoints);
    for (int k = 0; k < m; ++k) {
      const Point8 q = shapes[s].udPoint[k];
      minY[s] = std::min<int>(minY[s], q.y);
      minX[s] = std::min<int>(minX[s], q.x);
      maxX[s] = std::max<int>(maxX[s], q.x);
      maxY[s] = std::max<int>(maxY[s], q.y);
    }
  }
  const int h0 = maxY[0] - minY[0];
  const int t = maxY[1] - minY[0];
  if (7 * h0 > 10 * t) return kRejectCode;
  // The last condition wants the first stroke to end no lower than the second begins, which
  // rejects a mark written beside or across the hook.
  if (10 * t < 3 * (maxY[1] - minY[1]) || maxY[0] > minY[1]) return kRejectCode;
  const int w1 = maxX[1] - minX[1];
  const int dx = maxX[1] - minX[0];
  const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(dx * dx + t * t));
  const int16_t w2 = static_cast<int16_t>(static_cast<uint16_t>(w1 * w1));
  if (std::abs(d) < 2 * w2 && w2 >= 2) return kRejectCode;
  // Half the hook's larger side must exceed the dot's larger side: a hook 40 high and 20 wide
  // allows a dot of up to 19.
  return std::max(maxX[0] - minX[0], h0) / 2 > std::max(w1, maxY[1] - minY[1]) ? '?' : kRejectCode;
}

uint16_t SYMBOL_Check_hash(STROKE_SHAPE* shapes) {
  int v1 = -1, v2 = -1, h1 = -1, h2 = -1;
  for (int s = 0; s < 4; ++s) {
    STROKE_UpdateShapeBox(shapes, s);
    const STROKE_SHAPE& sh = shapes[s];
    // A stroke as tall as it is wide counts as an upright. Both groups are kept in order on the
    // way, v1 starting left of v2 and h1 above h2, which the crossing test relies on.
    const bool vertical = sh.ucMaxY - sh.ucMinY >= sh.ucMaxX - sh.ucMinX;
    if (vertical) {
      if (v1 < 0) v1 = s;
      else if (sh.udPoint[0].x < shapes[v1].udPoint[0].x) { v2 = v1; v1 = s; }
      else v2 = s;
    } else {
      if (h1 < 0) h1 = s;
      else if (sh.udPoint[0].y < shapes[h1].udPoint[0].y) { h2 = h1; h1 = s; }
      else h2 = s;
    }
  }
  // With four strokes, four filled slots mean exactly two uprights and two bars; three of a kind
  // leave a slot at -1.
  if (v1 < 0 || v2 < 0 || h1 < 0 || h2 < 0) return kRejectCode;
  const STROKE_SHAPE &V1 = shapes[v1], &V2 = shapes[v2], &H1 = shapes[h1], &H2 = shapes[h2];
  if (std::abs(H2.ucMinX - H1.ucMinX) > 49) return kRejectCode;
  for (int s = 0; s < 4; ++s) {
    if (s == v1 || s == v2) continue;
    const Point8* p = shapes[s].udPoint;
    int changes = 0;
    bool right = p[1].x <= p[2].x;
    // A bar may change its horizontal direction once, which allows a hook at one end. The walk
    // starts at point 1, so the segment from point 0 is not judged.
    for (int k = 2; k <= 10; ++k) {
      const bool r = p[k].x <= p[k + 1].x;
      if (r != right) ++changes;
      right = r;
    }
    if (changes > 1) return kRejectCode;
  }
  // Both bars must reach both uprights. The left upright has to start above the upper bar and pass
  // below the lower one; the right upright may start lower, as long as it is above the upper bar's
  // bottom edge.
  if (H1.ucMinX < V1.ucMaxX && V2.ucMinX < H1.ucMaxX && H2.ucMinX < V1.ucMaxX && V2.ucMinX < H2.ucMaxX &&
      V1.ucMinY < H1.ucMinY && V1.ucMaxY > H2.ucMaxY && V2.ucMinY < H1.ucMaxY && V2.ucMaxY > H2.ucMaxY) {
    return '#';
  }
  return kRejectCode;
}

namespace {
uint16_t SyHyphen(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  uint8_t l = 0;
  uint8_t r = 0;
  GEOM_FindExtremePoint(p, 0, 11, &p[0], 90, 0, nullptr, &l);
  GEOM_FindExtremePoint(p, 0, 11, &p[0], 90, 1, nullptr, &r);
  const int a = std::min(l, r);
  const int b = std::max(l, r);
  // Both forms of the wave are tried. f is the peak of the first bulge and g that of the opposite
  // bulge after it; the first is then measured again from the chord a to g. Bulges of 8 and 8 make
  // a tilde, 4 and 11 do not.
  for (int side = 0; side < 2; ++side) {
    uint16_t f = 0, g = 0, dummy = 0, e1 = 0, e2 = 0;
    if (!GEOM_FindFarthestPoint(p, static_cast<int16_t>(a), 8, static_cast<int16_t>(side), &f, &dummy)) continue;
    if (!GEOM_FindFarthestPoint(p, static_cast<int16_t>(f), static_cast<int16_t>(b),
                                static_cast<int16_t>(1 - side), &g, &e2)) {
      e2 = 0;
      g = f;
    }
    if (GEOM_FindFarthestPoint(p, static_cast<int16_t>(a), static_cast<int16_t>(g), static_cast<int16_t>(side),
                               &dummy, &e1) &&
        e1 > 3 && e2 > 3 && e1 + e2 > 15) {
      return '~';
    }
  }
  uint16_t i = 0;
  uint16_t d = 0;
  // a comes from l or from r depending on the writing direction, so the side to search for the
  // caret's peak flips along with it.
  const int16_t side = l <= r ? 1 : 0;
  if (GEOM_FindFarthestPoint(p, static_cast<int16_t>(a), static_cast<int16_t>(b), side, &i, &d) && d >= 21) {
    return '^';
  }
  return '-';
}

Point8 SyByte(INK_POINT q) { return Point8{static_cast<uint8_t>(q.x), static_cast<uint8_t>(q.y)}; }

}  // namespace

// Names the form of stroke 0 as '(', '[', '{' or '<', or 0 when nothing fits. The opening form is
// returned even for a closing candidate, and SYMBOL_Verify maps it to the closing one. The side's
// deviation from a straight chord is judged first, then the places where x reverses.
uint16_t SYMBOL_ClassifyBracket(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes) {
  STROKE_UpdateShapeBox(shapes, 0);
  // The box indexes the 12-point shape while q has 24 points, hence the doubling: a bottom point
  // of 11 becomes 22, and reversals up to sample 21 count.
  const int t2 = 2 * shapes[0].ucTopPoint;
  const int b2 = 2 * shapes[0].ucBottomPoint;
  if (!LATIN_Ensure24Points(context)) return 0;
  const INK_POINT* q = _pudStrokeData->udStroke[0].udPoint;
  int x[4] = {0, 0, 0, 0};  // X1..X3 at 1..3; 0 is unset
  int found = 0;
  int v = -1;
  int h = -1;
  int r = q[2].x - q[1].x;
  for (int k = 1; k <= 22; ++k) {
    const int dx = static_cast<int16_t>(q[k + 1].x - q[k].x);
    const int dy = static_cast<int16_t>(q[k + 1].y - q[k].y);
    if (k > t2 && k < b2 && found < 3 && ((dx < -1 && r > 0) || (dx > 1 && r < 0))) x[++found] = k;
    // Steps without sideways motion leave r alone, so a vertical stretch does not hide a reversal
    // across it.
    if (dx != 0) r = dx;
    if (v < 0) {
      if (2 * std::abs(dx) < dy) v = k;
    } else if (h < 0 && 2 * dy < std::abs(dx)) {
      h = k;
    }
  }
  bool toFive = false;
  if (x[2] != 0 && x[3] != 0 && v >= 1 && h >= 0 && h + 1 <= 23 &&
      (q[v].y - q[v - 1].y > 6 || q[h + 1].y - q[h].y > 6)) {
    toFive = true;
  }
  // These limits leave at least six samples between v and h, so the division by h - v - 1 below
  // cannot hit zero.
  if (!toFive && v >= 1 && h >= 0 && v + 2 < h && h >= 14 && v <= 7) {
    const int16_t s = GEOM_GetInverseSlope16(q[v], q[h]);
    auto dev = [&](int k) {
      // The clamp is needed when v and m are both 1, where m - 2 would index before the first
      // sample.
      return static_cast<int>(GEOM_ProjectAlongSlopeX16(s, q[v], q[std::clamp(k, 0, 23)]));
    };
    int m = v;
    int16_t sum = 0;
    for (int k = v; k < h; ++k) {
      if (std::abs(dev(k)) > std::abs(dev(m))) m = k;
      const int d = dev(k) / 100;
      sum = static_cast<int16_t>(sum + d * d);
    }
    const int var = sum / (h - v - 1);
    const int ta = v == 1 ? 0 : GEOM_GetTurnAngle(SyByte(q[0]), SyByte(q[v]), SyByte(q[v + 3]));
    const int a = dev(m - 2) / 100;
    const int c = dev(m + 2) / 100;
    const int mm = dev(m) / 100;
    const int e1 = mm * mm - a * a;
    const int e2 = mm * mm - c * c;
    // A brace's point stands out from the samples two steps away. With mm = 5 and a = c = 2 both
    // gains are 21, so a var of 6 gives '{' (21 > 18). From var 20 on, one side standing out is
    // enough.
    if (var >= 5 && var <= 9 && e1 > 3 * var && e2 > 3 * var) return '{';
    if (var >= 10 && var <= 19 && e1 > 2 * var && e2 > 2 * var) return '{';
    if (var >= 20 && var <= 49 && (e1 > 3 * var || e2 > 3 * var)) return '{';
    if (var >= 50 && var <= 99 && (e1 > 2 * var || e2 > 2 * var)) return '{';
    const bool square = std::abs(ta) > 84 && ta >= -105 && ta <= 105;
    // The straighter the side, the looser the corner may be: a turn of 60 gives '[' at var 20, but
    // from 30 to 49 the turn must be 85 to 105. With v at 1, ta is 0 and no bracket results.
    if (var <= 49) {
      if (var >= 30) {
        if (square) return '[';
      } else if (std::abs(ta) >= 40) {
        if (ta >= -120 && ta <= 120) return '[';
        if (square) return '[';
      }
    }
  }
  if (x[1] < 6 || x[2] != 0) {
    if (x[1] == 0) return '(';
  } else if (x[1] < 19) {
    const int t1 = GEOM_GetTurnAngle(SyByte(q[x[1] - 2]), SyByte(q[x[1]]), SyByte(q[x[1] + 2]));
    const int t2a = GEOM_GetTurnAngle(SyByte(q[0]), SyByte(q[x[1]]), SyByte(q[23]));
    if (t1 >= -69 && t1 <= 69) return '(';
    if (std::abs(t1) >= 70 && t1 >= -169 && t1 <= 169 && std::abs(t2a) >= 70 && t2a >= -169 && t2a <= 169) {
      return '<';
    }
  }
  // An unset reversal has index 0, so these comparisons then measure from the first sample.
  if (std::abs(q[x[2]].x - q[x[1]].x) > 5) return '{';
  if (std::abs(q[x[2]].x - q[x[3]].x) > 5) return '{';
  return 0;
}

uint16_t SYMBOL_Rule_comma(const CHAR_INK_DATA* ink, uint16_t first) {
  if (ink == nullptr || ink->nPoints < 2) return ',';
  int lo = ink->udPoint[0].y;
  int hi = lo;
  for (int k = 1; k < ink->nPoints && k < kMaxCharPoints; ++k) {
    lo = std::min<int>(lo, ink->udPoint[k].y);
    hi = std::max<int>(hi, ink->udPoint[k].y);
  }
  return hi - lo <= 30 ? ',' : first;
}

// Rewrites the leading candidate in place. The result is 0 for a code outside 0x21 to 0xBF and 1
// otherwise, even when nothing changed or the candidate became kRejectCode. n selects the rules by
// stroke count, while the bits of b and of the candidate flags switch single replacements on.
int16_t SYMBOL_Verify(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes,
                      uint8_t n, uint8_t b) {
  uint16_t& first = SyFirst();
  if (first < 0x21 || first > 0xBF) return 0;
  const uint16_t flags = _unCandFlags[0];
  auto bit = [b](int k) { return (b & (1u << k)) != 0; };
  const int h0 = SyHeight(shapes, 0);
  const int h1 = n >= 2 ? SyHeight(shapes, 1) : 0;
  switch (first) {
    case '!':
      if (n != 2) return 1;
      first = SYMBOL_Rule_colon_excl(h0, h1);
      // The rules chain: the colon just stored in first is what the next rule keeps when it cannot
      // decide.
      if (first == ':') first = SYMBOL_Rule_colon_semicolon(shapes, h0, h1);
      if ((flags & 1) != 0 && first == '!' && SyAmong(0xA6)) first = SYMBOL_Rule_excl_bar(h0, h1);
      return 1;
    case '#':
      if (n == 4) {
        first = SYMBOL_Check_hash(shapes);
        if (first != '#') return 1;
      }
      _unMinDist[0] = 16;
      return 1;
    case '(':
    case ')':
    case '/':
      if (n != 1) return 1;
      if (first == '/' && (context->nRecogMode & RECOG_MODE_URDU) != 0) return 1;
      if (first != '/' && SyAmong('|') && SYMBOL_Rule_paren_bar(shapes) == '|') {
        first = '|';
        return 1;
      }
      {
        const uint16_t r = SYMBOL_ClassifyBracket(context, shapes);
        if (first == '(') {
          if (r == '[' && bit(3)) first = '[';
          else if (r == '{' && bit(2)) first = '{';
          return 1;
        }
        if (r == '[' && bit(3)) {
          first = ']';
          return 1;
        }
        if (r == '{' && bit(2)) {
          first = '}';
          return 1;
        }
      }
      // '(' has returned by now. A ')' or '/' at most 30 high keeps its code but gets a better
      // distance, for example 450 becomes 250; the bound keeps the result above zero.
      if (SYMBOL_Rule_comma(ink, first) != first && _unMinDist[0] > 200) _unMinDist[0] -= 200;
      return 1;
    case '-':
      if (bit(0)) first = SyHyphen(shapes);
      return 1;
    case ':':
      if (n == 2 && (flags & 1) != 0) first = SYMBOL_Rule_colon_semicolon(shapes, h0, h1);
      return 1;
    case ';':
      if (n != 2) return 1;
      if ((flags & 1) != 0) first = SYMBOL_Rule_semicolon_colon(shapes, h1);
      if ((flags & 2) != 0) first = SYMBOL_Rule_semicolon_iquest(shapes);
      return 1;
    case '<':
      if (n == 1 && bit(3) && SYMBOL_ClassifyBracket(context, shapes) == '{') first = '{';
      return 1;
    case '[':
      if (n == 1 && bit(2) && SYMBOL_ClassifyBracket(context, shapes) == '(') first = '(';
      return 1;
    case ']':
    case '}':
      if (n == 1) {
        const uint16_t r = SYMBOL_ClassifyBracket(context, shapes);
        // The classifier answers with opening forms, so they are turned into closing ones here.
        if (r == '(' && bit(3)) first = ')';
        else if (first == ']' && r == '{' && bit(2)) first = '}';
      }
      return 1;
    case '{':
      if (n == 1 && bit(2)) {
        const uint16_t r = SYMBOL_ClassifyBracket(context, shapes);
        if (r == '(' || r == '[') first = r;
      }
      return 1;
    case '?':
      if (n == 2) first = SYMBOL_Check_question(shapes);
      return 1;
    case '\\':
      if (n == 1) {
        first = SYMBOL_Check_backslash(shapes);
        if (first == kRejectCode) _unMinDist[0] = kWorstScore;
      }
      return 1;
    case 0xA1:
      if (n != 2) return 1;
      if ((flags & 1) != 0) {
        first = SYMBOL_Rule_iexcl_semicolon(shapes);
        if (first == 0xA1) first = SYMBOL_Rule_colon_iexcl(h0, h1);
      }
      if ((flags & 2) != 0 && SYMBOL_Rule_semicolon_iquest(shapes) == 0xBF) {
        first = 0xBF;
        return 1;
      }
      if ((flags & 4) != 0 && first == 0xA1 && SyAmong(0xA6)) first = SYMBOL_Rule_iexcl_bar(h0, h1);
      return 1;
    case 0xA6:
      if (n == 2 && (flags & 1) != 0 && SyAmong('!')) first = SYMBOL_Rule_excl_bar(h0, h1);
      return 1;
    case 0xBF:
      // An unconfirmed 0xBF gives way to the second candidate.
      if (n == 2 && SYMBOL_Rule_semicolon_iquest(shapes) != 0xBF) first = _ucMinModels[1];
      return 1;
    default:
      return 1;
  }
}

// Draws a line from the highest of the first five points to the last point and measures how far
// the leftmost of points 4 to 9 lies from it sideways. Up to 10 either way the stroke is straight
// enough for '1' or, in the other mode, 'l'; a deeper bow keeps the parenthesis.
uint16_t SYMBOL_Rule_paren_one(const RECOG_CONTEXT* context, const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  int a = 0;
  for (int k = 1; k <= 4; ++k) {
    if (p[k].y < p[a].y) a = k;
  }
  int l = 4;
  for (int k = 5; k <= 9; ++k) {
    if (p[k].x < p[l].x) l = k;
  }
  int dy = p[11].y - p[a].y;
  if (dy == 0) dy = 1;
  const int16_t s = static_cast<int16_t>(100 * (p[11].x - p[a].x) / dy);
  const int v = GEOM_ProjectAlongSlopeX(s, p[a], p[l]) / 100;
  if (v >= -10 && v <= 10) {
    const uint32_t mode = context->nRecogMode;
    if ((mode & (RECOG_MODE_DIGIT | RECOG_MODE_URDU)) != 0) return '1';
    if ((mode & RECOG_MODE_AUX) != 0) return 'l';
  }
  return SyFirst();
}

int16_t SYMBOL_VerifyParenDigit(const RECOG_CONTEXT* context, const CHAR_INK_DATA*, STROKE_SHAPE* shapes,
                                uint8_t, uint8_t b) {
  uint16_t& first = SyFirst();
  if (first != '(' && first != ')') return 0;
  // Without bit 1 of b the parenthesis stands, yet the result is 1 because the code belongs to
  // this check.
  if ((b & 2) == 0) return 1;
  first = SYMBOL_Rule_paren_one(context, shapes);
  return 1;
}

}  // namespace tarvo
