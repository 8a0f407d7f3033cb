// Latin base letters, marks below and look-alikes: plain letters whose ink
// carries a mark (a/ą, f/ł, l/ļ, t/ţ, u/ų), the thorn, æ, ĺ and Ł; the body
// of a letter with a mark above asked again without its mark; the letters
// with a cedilla, ogonek or comma below.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/accent.h"

namespace tarvo {

namespace {

// Re-examines the leading candidate letter against the shape of its ink and replaces it when a
// geometric rule sees another letter. The checks at the end use flag bits and the stroke count to
// choose Decide rules, which measure twelve-point strokes and return a code without storing it.
// Answers reach _ucMinModels[0] directly through MbTakeHead, or as a table row through
// LATIN_SetBaseRow, which keeps the present accent. Where a mark is a separate stroke, the checks
// first copy the other strokes and refresh their boxes, so that body rules measure the body alone.
constexpr uint16_t kMbAOgonek = 0x105;
constexpr uint16_t kMbIOgonekUpper = 0x12E;
constexpr uint16_t kMbIOgonek = 0x12F;
constexpr uint16_t kMbLCedilla = 0x13C;
constexpr uint16_t kMbUOgonek = 0x173;
constexpr uint16_t kMbTCedillaUpper = 0x162;
constexpr uint16_t kMbTCedilla = 0x163;
constexpr uint16_t kMbLStrokeUpper = 0x141;
constexpr uint16_t kMbLStroke = 0x142;

// Returns a reference, so assigning to it changes the shared candidate, and any later call sees
// the new letter.
uint16_t& MbHead() { return _ucMinModels[0]; }
// A missing stroke record counts as zero strokes, and with that count all three checks leave the
// candidate as it is.
int MbStrokeCount() { return _pudStrokeData != nullptr ? _pudStrokeData->ucStrokes : 0; }

// MbE(a..b, R, d, f): the extreme point's index (-1 when none), its offset.
int MbE(const Point8* p, int a, int b, Point8 r, uint16_t d, bool maximum, int16_t* off = nullptr) {
  return STROKE_ExtremeOf(p, a, b, r, d, maximum, off);
}

// MbF(a..b, R, d, f): the first local extreme's index, -1 when none.
int MbF(const Point8* p, int a, int b, Point8 r, uint16_t d, bool maximum, int16_t* off = nullptr) {
  // Must come before the casts to uint8_t, where an index of -1 would turn into 255. An empty
  // range counts as no extreme.
  if (a < 0 || b > 11 || a > b) return -1;
  uint8_t i = 0;
  int16_t v = 0;
  if (!GEOM_FindLocalExtremePoint(p, static_cast<uint8_t>(a), static_cast<uint8_t>(b), &r, d, maximum ? 1 : 0, &v,
                                  &i)) {
    return -1;
  }
  // Written on success alone, so after a miss the caller's variable keeps the value it had.
  if (off != nullptr) *off = v;
  return i;
}

// Reads both neighbours, so i must lie in 1..10. The sign is dropped, which makes left and right
// bends count alike.
int MbTurnAt(const Point8* p, int i) { return std::abs(GEOM_GetTurnAngle(p[i - 1], p[i], p[i + 1])); }

// The first of points a..b farthest (|offset|) from the line from `from` to
// `to`; -1 when the range is empty. `distance` gets the offset's low 8 bits.
int MbFarthestFromLine(const Point8* p, int a, int b, Point8 from, Point8 to, int* distance) {
  *distance = 0;
  if (a > b || a < 0 || b > 11) return -1;
  const uint16_t d = GEOM_GetAngle(from, to);
  int best = a;
  // Starting below zero lets the first point win even when every offset is 0, so a valid range
  // always gives an index. The strict comparison below keeps the earliest of equal points.
  int bestValue = -1;
  for (int i = a; i <= b; ++i) {
    const int v = std::abs(GEOM_ProjectPoint(d, &from, &p[i]));
    if (v > bestValue) {
      bestValue = v;
      best = i;
    }
  }
  *distance = bestValue & 0xFF;
  return best;
}

// Takes a new head when it differs and is allowed; an ASCII letter replacing
// an accented one keeps only the flags above the lowest seven bits.
void MbTakeHead(const RECOG_CONTEXT* context, uint16_t r) {
  // Zero is refused too, which covers an empty second candidate slot handed back by
  // LATIN_CheckThorn.
  if (r == 0 || r == MbHead() || !CHAR_IsCodeAllowed(context, r)) return;
  // Has to run before the head is overwritten: afterwards both lookups would see the new letter
  // and the flags would never be cut.
  if (CHAR_GetLatinBlock(r) == 0 && CHAR_GetLatinBlock(MbHead()) != 0) _unCandFlags[0] &= 0xFF80;
  MbHead() = r;
}

// The tail rules: where a stroke passes below `level`, its last bend and
// the farthest point after it.
struct MbTail {
  int cross = 0;
  int q = 0;
};
// Finds where y first rises past level between points 3 and 8, then the first bend above turnLimit
// from there to point 9. Either search falls back to point 6. The tail is the ink from that bend
// to the end, compared with the straight line between the two.
MbTail MbMeasureTail(const Point8* p, int level, int turnLimit) {
  int k = 6;
  for (int i = 3; i <= 7; ++i) {
    if (p[i].y <= level && level < p[i + 1].y) {
      k = i;
      break;
    }
  }
  int c = 6;
  for (int i = k; i <= 9; ++i) {
    if (i >= 1 && MbTurnAt(p, i) > turnLimit) {
      c = i;
      break;
    }
  }
  MbTail t;
  const int f = MbFarthestFromLine(p, c + 1, 11, p[c], p[11], &t.q);
  // The sign tells to which side the tail bows and q tells how deep. Zero means the three points
  // lie on one line, which the callers read as no tail.
  if (f >= 0) t.cross = GEOM_CrossProduct(p[c], p[f], p[11]);
  return t;
}

// Trusts the stored box, so a copied or edited shape needs its box refreshed before a rule that
// uses heights.
int MbShapeHeight(const STROKE_SHAPE& s) { return s.ucMaxY - s.ucMinY; }

}  // namespace

// ---- Decision rules -----------------------------------------------------------------

uint16_t LATIN_DecideAAOgonek(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  const int a = MbE(p, 2, 5, p[2], 0, false);
  if (a < 0) return 'a';
  const int b = MbE(p, a + 1, 8, p[8], 10, true);
  if (b < 0) return 'a';
  int c = MbE(p, b + 1, 11, p[std::min(b + 1, 11)], 0, false);
  if (c < 0) return 'a';
  // Keeps d at 10 or lower, so the line from d to the last point joins two different points of the
  // stroke.
  if (c == 11) c = 10;
  const int d = MbF(p, b + 1, c, p[c], GEOM_GetAngle(p[b], p[c]), true);
  if (d < 0) return 'a';
  int16_t off = 0;
  if (MbE(p, d, 11, p[d], GEOM_GetAngle(p[d], p[11]), false, &off) < 0) return 'a';
  return off < -5 ? kMbAOgonek : 'a';
}

// The shared rule looks at the tail and does not tell a from u, so its answer a simply means that
// no tail was found.
uint16_t LATIN_DecideUUOgonek(const STROKE_SHAPE& s) { return LATIN_DecideAAOgonek(s) == 'a' ? 'u' : kMbUOgonek; }

// A missing landmark gives plain u, which is neither of the two letters being compared.
uint16_t LATIN_DecideAOgonekUOgonek(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  const int a = MbE(p, 2, 5, p[2], 0, false);
  if (a < 0) return 'u';
  const int b = MbE(p, 0, a, p[0], 110, true);
  if (b < 0) return 'u';
  const int c = MbF(p, a, 10, p[b], 0, true);
  if (c < 0) return 'u';
  int16_t off = 0;
  if (MbE(p, b, a, p[c], 90, false, &off) < 0) return 'u';
  // Compares a sideways extent with twice the x gap between b and c. With b at x 20 and c at x 50
  // the offset must exceed 60 for ą. If c lies left of b the limit is negative and the answer is
  // ą.
  return std::abs(off) > 2 * (p[c].x - p[b].x) ? kMbAOgonek : kMbUOgonek;
}

// g is how far the taller stroke reaches below the other, and h is the other's height. For h = 60,
// a g up to 19 gives a and a g from 46 gives ą. Between these the end of the taller stroke must
// hook upward.
uint16_t LATIN_DecideAAOgonekTwoStrokes(const STROKE_SHAPE* shapes) {
  const int tall = MbShapeHeight(shapes[0]) >= MbShapeHeight(shapes[1]) ? 0 : 1;
  const STROKE_SHAPE& t = shapes[tall];
  const STROKE_SHAPE& o = shapes[1 - tall];
  const int g = t.ucMaxY - o.ucMaxY;
  const int h = MbShapeHeight(o);
  if (3 * g < h) return 'a';
  if (3 * h < 4 * g) return kMbAOgonek;
  const Point8* p = t.udPoint;
  const int a = MbE(p, 8, 11, p[8], 0, false);
  if (a < 0) return 'a';
  const int b = MbE(p, a, 11, p[a], 90, true);
  if (b < 0) return 'a';
  // Since y grows downward, a positive difference means b lies above a. The hook has to climb more
  // than 10.
  return p[a].y - p[b].y > 10 ? kMbAOgonek : 'a';
}

// The side of the bow is not looked at here. A tail at least 11 deep on either side gives Į, and
// LATIN_CheckMarkBelow then asks LATIN_DecideIOgonekLCedilla, which reads the side.
uint16_t LATIN_DecideLIOgonek(const STROKE_SHAPE& s) {
  const MbTail t = MbMeasureTail(s.udPoint, 49, 20);
  return t.cross == 0 || t.q < 11 ? 'l' : kMbIOgonekUpper;
}

// Same measurement as for Į but with a lower limit: a depth of 7 is enough for ļ.
uint16_t LATIN_DecideLLCedilla(const STROKE_SHAPE& s) {
  const MbTail t = MbMeasureTail(s.udPoint, 49, 20);
  return t.cross == 0 || t.q < 7 ? 'l' : kMbLCedilla;
}

uint16_t LATIN_DecideIOgonekLCedilla(const STROKE_SHAPE& s, uint16_t given) {
  const MbTail t = MbMeasureTail(s.udPoint, 49, 20);
  if (t.cross == 0 || t.q < 10) return given;
  // Zero was ruled out above, so this tests for a negative side: negative gives Į and positive
  // gives ļ.
  return t.cross < 1 ? kMbIOgonekUpper : kMbLCedilla;
}

// Judges the body rather than the tail. The arc from the start to the first bend below y 69, or to
// point 8 without one, must bow at least 20 to the negative side to be s.
uint16_t LATIN_DecideLCedillaS(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  int k = 6;
  for (int i = 3; i <= 7; ++i) {
    if (p[i].y <= 69 && 69 < p[i + 1].y) {
      k = i;
      break;
    }
  }
  int c = 8;
  for (int i = k; i <= 8; ++i) {
    if (MbTurnAt(p, i) > 30) {
      c = i;
      break;
    }
  }
  int q = 0;
  const int f = MbFarthestFromLine(p, 1, c, p[0], p[c], &q);
  if (f < 0) return kMbLCedilla;
  const int cross = GEOM_CrossProduct(p[0], p[f], p[c]);
  if (cross == 0) return kMbLCedilla;
  return cross < 0 && q >= 20 ? 's' : kMbLCedilla;
}

uint16_t LATIN_DecideLCedillaIOgonek(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& low = shapes[STROKE_FindBottomStroke(shapes)];
  uint16_t d = 0;
  uint16_t side = 0;
  uint8_t b = 0;
  LATIN_AnalyzeMarkStroke(&low, &d, &side, &b, nullptr);
  // A b above 4 lets the side decide alone; otherwise the direction does. With b = 5 and side 1
  // the answer is ļ whatever d is, while with b = 4 a d of 90 to 270 is needed.
  if (b > 4) return side == 1 ? kMbLCedilla : kMbIOgonekUpper;
  return d >= 90 && d <= 270 ? kMbLCedilla : kMbIOgonekUpper;
}

uint16_t LATIN_DecideTIOgonek(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  const int a = MbE(p, 0, 6, p[0], 45, false);
  const int b = MbE(p, 0, 6, p[0], 135, true);
  if (a < 0 || b < 0 || a == b) return 't';
  // Compares the x positions of two diagonal extremes in the first seven points. A gap of 6 or
  // less gives t and 7 or more gives Į.
  return std::abs(p[b].x - p[a].x) <= 6 ? 't' : kMbIOgonekUpper;
}

// Examines shapes[1] and never shapes[0], so the array must hold two strokes from the pointer
// given.
uint16_t LATIN_DecideIIOgonek(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[1].udPoint;
  int k = -1;
  // Searched from the end backward, so the sharp bend nearest the end of the stroke starts the
  // tail.
  for (int i : {9, 8, 7}) {
    if (MbTurnAt(p, i) > 100) {
      k = i;
      break;
    }
  }
  if (k < 0) return 'I';
  int q = 0;
  const int f = MbFarthestFromLine(p, k + 1, 11, p[k], p[11], &q);
  if (f < 0) return 'I';
  const int cross = GEOM_CrossProduct(p[k], p[f], p[11]);
  if (cross == 0) return 'I';
  // A zero cross product has already returned, so the bow must be on the negative side and at
  // least 6 deep.
  return cross <= 0 && q >= 6 ? kMbIOgonekUpper : 'I';
}

uint16_t LATIN_DecideSmallIOgonek(const STROKE_SHAPE* shapes) {
  const int low = STROKE_FindBottomStroke(shapes);
  // The stroke after the lowest one; when the lowest is the last stroke there
  // is none and the rule answers i.
  if (low + 1 >= MbStrokeCount()) return 'i';
  // Moving the array start to low puts the following stroke at index 1, the one the shared rule
  // reads. Its capital answer is then turned into the small letter.
  return LATIN_DecideIIOgonek(shapes + low) == kMbIOgonekUpper ? kMbIOgonek : 'i';
}

namespace {

// The cedilla test of T and t on one stroke: plain or with cedilla.
bool MbHasCedillaTail(const Point8* p) {
  // Without a bend above 30 in points 5..9 the tail is measured from point 5.
  int c = 5;
  for (int i = 5; i <= 9; ++i) {
    if (MbTurnAt(p, i) > 30) {
      c = i;
      break;
    }
  }
  int q = 0;
  const int f = MbFarthestFromLine(p, c + 1, 11, p[c], p[11], &q);
  if (f < 0) return false;
  const int cross = GEOM_CrossProduct(p[c], p[f], p[11]);
  if (cross == 0 || q < 6) return false;
  // The positive side means a cedilla here, while LATIN_DecideIIOgonek needs the negative side for
  // its ogonek.
  return cross > 0;
}

}  // namespace

uint16_t LATIN_DecideTTCedilla(const STROKE_SHAPE* shapes) {
  return MbHasCedillaTail(shapes[STROKE_FindBottomStroke(shapes)].udPoint) ? kMbTCedillaUpper : 'T';
}

uint16_t LATIN_DecideSmallTTCedilla(const STROKE_SHAPE* shapes) {
  int taller = 0;
  // Uses the heights in the stroke record, not the shape boxes, so both arrays must be in the same
  // order and hold two strokes. On equal heights stroke 0 is taken.
  if (_pudStrokeData != nullptr && _pudStrokeData->udStroke[1].nHeight > _pudStrokeData->udStroke[0].nHeight) {
    taller = 1;
  }
  return MbHasCedillaTail(shapes[taller].udPoint) ? kMbTCedilla : 't';
}

// Measures the bow at the top of the taller stroke, between its first corner c and the point k
// where it passes y 45. A bow to the negative side deeper than 6 gives f, and one below 4 gives ł.
// For 4 to 6 the other stroke decides.
uint16_t LATIN_DecideFLStroke(const STROKE_SHAPE* shapes) {
  int tall = 0;
  if (_pudStrokeData != nullptr && _pudStrokeData->udStroke[1].nHeight > _pudStrokeData->udStroke[0].nHeight) {
    tall = 1;
  }
  const STROKE_SHAPE& s = shapes[tall];
  const Point8* p = s.udPoint;
  int k = 6;
  for (int i = 1; i <= 8; ++i) {
    if (p[i].y < 45 && 45 <= p[i + 1].y) {
      k = i;
      break;
    }
  }
  uint8_t c8 = 0;
  GEOM_FindFirstCorner(&s, 2, &c8, 165);
  int c = c8;
  const int raised = MbF(p, 0, 3, p[0], 0, false);
  // Moves the start past an early local extreme if that comes later than the corner. A miss is -1
  // and can never win.
  if (raised > c) c = raised;
  // At least two steps are needed for a point between c and k, since without one no bow can be
  // measured.
  if (k - c < 2) return kMbLStroke;
  int q = 0;
  const int m = MbFarthestFromLine(p, c + 1, k, p[c], p[k], &q);
  if (m < 0 || GEOM_CrossProduct(p[c], p[m], p[k]) >= 0) return kMbLStroke;
  if (q > 6) return 'f';
  if (q < 4) return kMbLStroke;
  const Point8* o = shapes[1 - tall].udPoint;
  const uint16_t d = GEOM_GetAngle(o[0], o[11]);
  // A nearly horizontal cross stroke gives f, in whichever direction it was drawn: 20, 160 and 339
  // pass, while 21 and 338 give ł.
  return (d >= 160 && d <= 200) || d < 21 || d > 338 ? 'f' : kMbLStroke;
}

// Takes a as the top, c as the foot's end and b as the corner between them. It then compares the
// stem length l with proj, the distance of c from the stem line.
uint16_t LATIN_DecideTLStroke(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  const int a = MbE(p, 0, 3, p[0], 0, true);
  const int c = MbE(p, 9, 11, p[9], 110, true);
  if (a < 0 || c < 0) return 't';
  const int b = MbE(p, a, c, p[a], GEOM_GetAngle(p[a], p[c]), false);
  if (b < 0) return 't';
  const int l = GEOM_GetDistance(p[b], p[a]);
  const uint16_t d2 = GEOM_GetAngle(p[b], p[a]);
  const int proj = GEOM_ProjectPoint(d2, &p[b], &p[c]);
  if (c - b > 1) {
    int q = 0;
    const int f = MbFarthestFromLine(p, b + 1, c - 1, p[b], p[c], &q);
    const bool straight = f >= 0 && q <= 6 && GEOM_CrossProduct(p[b], p[f], p[c]) != 0;
    // The foot must reach beyond four fifths of the stem: for l = 50, a proj of 41 passes and 40
    // does not.
    if (straight && 5 * proj > 4 * l) return kMbLStrokeUpper;
  } else if (c == b + 1 && GEOM_CrossProduct(p[b], p[0], p[c]) != 0 && 5 * proj > 4 * l) {
    return kMbLStrokeUpper;
  }
  // A foot shorter than a third of the stem gives t. With l = 50 that is a proj up to 16, and
  // longer feet leave the choice to the cross stroke.
  if (3 * proj < l) return 't';
  const Point8* o = shapes[1].udPoint;
  int d1 = GEOM_GetAngle(o[1], o[10]);
  // Folds the direction so that the drawing order of the cross stroke does not matter: 210 becomes
  // 30.
  if (d1 > 180) d1 -= 180;
  // Ł needs a cross stroke turned 1 to 59 below the stem's direction. For a stem at 90, d1 from 31
  // to 89 gives Ł and 30 gives t.
  return d1 >= d2 || d2 - d1 > 59 ? 't' : kMbLStrokeUpper;
}

// The topmost stroke is judged in order: a dot gives i, the answer 2 gives î, and anything else
// leaves ĺ.
uint16_t LATIN_DecideLAcuteI(STROKE_SHAPE* shapes) {
  const uint8_t t = STROKE_FindTopStroke(shapes);
  if (LATIN_MarkIsDot(_pudStrokeData, t)) return 'i';
  if (LATIN_MarkAcuteOrCircumflex(shapes, t) == 2) return 0xEE;
  return 0x13A;
}

uint16_t LATIN_DecideAeU(const STROKE_SHAPE& s, uint16_t given) {
  const Point8* p = s.udPoint;
  const int a = MbE(p, 0, 3, p[0], 0, true);
  // After a miss a is -1, so this search starts at point 0, still a valid index; the next line
  // then returns.
  const int b = MbF(p, a + 1, 6, p[6], 30, false);
  if (a < 0 || b < 0) return given;
  const int c = MbE(p, b + 1, 9, p[9], 0, true);
  if (c < 0) return given;
  int d = MbF(p, c + 1, 11, p[11], 150, false);
  if (d < 0) d = 11;
  if (a >= b) return 'u';
  // The connecting segment from b + 1 to c - 1 would run backward here, so there is no middle part
  // to test for crossings.
  if (c - 1 < b + 1) return 'u';
  bool back = false;
  for (int j = b; j >= a + 1 && !back; --j) back = GEOM_SegmentsIntersect(p[b + 1], p[c - 1], p[j], p[j - 1]);
  bool ahead = false;
  for (int j = c; j <= d - 1 && !ahead; ++j) ahead = GEOM_SegmentsIntersect(p[b + 1], p[c - 1], p[j], p[j + 1]);
  // æ needs loops on both sides: the middle segment must cross the ink before it and also the ink
  // after it. One crossing alone gives u.
  return back && ahead ? 0xE6 : 'u';
}

namespace {

// y at which the stroke, after falling, first rises again (equal steps
// skipped), from point 3; -1 when it never does.
int MbFirstTrough(const Point8* p) {
  // The result is an index, which callers use as p[r]. For y values 80, 60, 60, 70 from point 3
  // on, the flat step is skipped and 5 is returned, the last point before y grows again.
  int direction = 0;
  for (int i = 3; i < 11; ++i) {
    const int d = p[i + 1].y - p[i].y;
    if (d == 0) continue;
    if (d < 0) direction = -1;
    else if (direction < 0) return i;
    else direction = 1;
  }
  return -1;
}

}  // namespace

uint16_t LATIN_DecideThornD(const STROKE_SHAPE& s, uint16_t given) {
  const Point8* p = s.udPoint;
  const int h = MbShapeHeight(s);
  const int r = MbFirstTrough(p);
  // Keeps the letter when the trough lies at least a fifth of the height below the top. For a
  // height of 100 a trough 20 down keeps it; otherwise an end less than 20 above the bottom gives
  // D.
  if (r >= 0 && p[r].y - s.ucMinY >= h / 5) return given;
  return s.ucMaxY - p[11].y < h / 5 ? 'D' : given;
}

uint16_t LATIN_DecideThornB(const STROKE_SHAPE& s, uint16_t given) {
  const Point8* p = s.udPoint;
  // Walks back from the end while the stroke was climbing there, to reach the lowest point of that
  // last stretch. It stops at point 6 at the latest.
  int k = 11;
  while (k > 6 && p[k].y < p[k - 1].y) --k;
  return s.ucMaxY - p[k].y < MbShapeHeight(s) / 4 ? 'b' : given;
}

uint16_t LATIN_DecideThornP(const STROKE_SHAPE& s, uint16_t given) {
  const int r = MbFirstTrough(s.udPoint);
  // A bowl that starts at the top gives p: for a height of 100 a trough 24 below the top, or none
  // at all, means p, and 25 keeps the letter.
  if (r < 0 || s.udPoint[r].y - s.ucMinY < MbShapeHeight(s) / 4) return 'p';
  return given;
}

// Takes the first stroke as stem and the second as bowl. For a stem of 60, a stem end up to 10
// below the bowl gives D. Otherwise a stem top more than 10 above the bowl keeps the letter, and
// of the rest 16 or more below gives p.
uint16_t LATIN_DecideThornPD(const STROKE_SHAPE* shapes, uint16_t given) {
  const int h0 = MbShapeHeight(shapes[0]);
  const int d = shapes[0].ucMaxY - shapes[1].ucMaxY;
  if (d <= h0 / 6) return 'D';
  if (shapes[1].ucMinY - shapes[0].ucMinY > h0 / 6) return given;
  return d > h0 / 4 ? 'p' : 'D';
}

bool LATIN_IsThornBowl(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& s0 = shapes[0];
  const STROKE_SHAPE& s1 = shapes[1];
  const int h0 = MbShapeHeight(s0);
  const int h1 = MbShapeHeight(s1);
  // The stem must stick out at both ends and be more than one and a half times the bowl's height.
  if (!(s0.ucMaxY > s1.ucMaxY && s0.ucMinY < s1.ucMinY && 2 * h0 > 3 * h1)) return false;
  // The bowl must nearly close: at a height of 50 its two ends may lie at most 10 apart in x and
  // in y.
  return std::abs(s1.udPoint[0].x - s1.udPoint[11].x) <= h1 / 5 &&
         std::abs(s1.udPoint[0].y - s1.udPoint[11].y) <= h1 / 5;
}

uint16_t LATIN_DecideIY(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  const int a = MbE(p, 0, 4, p[0], 35, true);
  if (a < 0) return 'i';
  const int b = MbE(p, a, 8, p[a], 125, true);
  // The gap in x must be at least 9, since 8 gives 9 <= 9 and the answer i.
  if (b < 0 || p[b].x + 1 - p[a].x <= 9) return 'i';
  return MbF(p, a, b, p[a], 0, false) >= 0 ? 'y' : 'i';
}

// Works on a copy whose points outside the first and last corners are collapsed onto those
// corners, so that hooks at the ends do not disturb the x test.
uint16_t LATIN_DecideLS(const STROKE_SHAPE& s) {
  STROKE_SHAPE copy = s;
  uint8_t first = 0;
  uint8_t last = 11;
  GEOM_FindFirstCorner(&s, 3, &first, 105);
  GEOM_FindLastCorner(&s, 10, &last, 105);
  for (int i = 0; i < first; ++i) copy.udPoint[i] = s.udPoint[first];
  for (int i = last + 1; i < kShapePoints; ++i) copy.udPoint[i] = s.udPoint[last];
  return EFEATURE_IsMonotonicX(&copy, 5) ? 'l' : 's';
}

uint16_t LATIN_DecideRN(const STROKE_SHAPE& s, uint16_t given) {
  const Point8* p = s.udPoint;
  uint8_t c = 0;
  GEOM_FindFirstCorner(&s, 1, &c, 120);
  const int a = MbF(p, c, 6, p[c], 0, true);
  const int b = a < 0 ? -1 : MbF(p, a, 10, p[a], 0, false);
  if (a < 0 || b < 0) return 'r';
  const uint16_t d = GEOM_GetAngle(p[c], p[b]);
  // A nearly horizontal line from c to b says nothing about r or N, so the given letter stays.
  if ((d >= 150 && d <= 210) || d < 31 || d >= 330) return given;
  return std::abs(GEOM_ProjectPoint(d, &p[b], &p[a])) < 21 ? 'r' : 'N';
}

uint16_t LATIN_DecideIT(const STROKE_SHAPE* shapes) {
  // Picks the stroke whose lower edge is higher on the page as the possible bar; on a tie it is
  // stroke 1.
  const int u = shapes[0].ucMaxY < shapes[1].ucMaxY ? 0 : 1;
  const Point8* pu = shapes[u].udPoint;
  const int a = MbE(pu, 0, 11, pu[0], 90, true);
  const int b = MbE(pu, 0, 11, pu[0], 90, false);
  // Less than 20 wide is too narrow for the bar of a T.
  if (a >= 0 && b >= 0 && std::abs(pu[a].x - pu[b].x) < 20) return 'I';
  const Point8* w = shapes[1 - u].udPoint;
  const int c = MbE(w, 3, 11, w[1], 135, false);
  const int d = MbE(w, 3, 11, w[1], 45, true);
  if (c < 0 || d < 0 || c == d || GEOM_GetDistance(w[c], w[d]) < 21) return 'T';
  const int k = std::min(c, d);
  // The nearer of the two foot extremes must be a sharp bend of at least 121, as where a stem
  // turns into a foot stroke.
  if (k < 1 || k > 10 || MbTurnAt(w, k) < 121) return 'T';
  return 'I';
}

uint16_t LATIN_DecideYZ(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  const int a = MbE(p, 0, 2, p[0], 40, true);
  const int b = a < 0 ? -1 : MbE(p, a, 6, p[a], 130, true);
  if (a < 0 || b < 0 || a == b) return 'z';
  const uint16_t d = GEOM_GetAngle(p[a], p[b]);
  // The opening part must run nearly level, below 45 or above 314, before its depth is compared.
  if (d >= 45 && d <= 314) return 'z';
  int16_t off = 0;
  if (MbE(p, a, b, p[a], d, false, &off) < 0) return 'z';
  // A cup deeper than two thirds of its width gives y: for a width of 30, depth 21 passes and 20
  // goes on to the lower part.
  if (3 * std::abs(off) > 2 * GEOM_GetDistance(p[a], p[b])) return 'y';
  if (b + 1 > 11) return 'z';
  const int c = MbE(p, b + 1, 11, p[b + 1], 0, false);
  const int e = c < 0 ? -1 : MbE(p, b, c, p[b + 1], 225, true);
  if (e < 0 || e == b) return 'z';
  int16_t q = 0;
  if (MbE(p, b, e, p[b], GEOM_GetAngle(p[b], p[e]), false, &q) < 0) q = 0;
  return q < -3 ? 'z' : 'y';
}

uint16_t LATIN_DecideGY(const STROKE_SHAPE* shapes) {
  // The distance is signed, so a second stroke starting to the left of the first also gives g.
  return shapes[1].udPoint[0].x - shapes[0].udPoint[0].x < 21 ? 'g' : 'y';
}

uint16_t LATIN_DecideKR(const STROKE_SHAPE* shapes) {
  const Point8* s0 = shapes[0].udPoint;
  const Point8* s1 = shapes[1].udPoint;
  const int a = MbE(s1, 0, 6, s1[0], 110, true);
  const int b = MbE(s0, 0, 3, s0[0], 150, true);
  if (a < 0 || b < 0) return 'K';
  if (a < 2 && s1[a].x - s0[b].x > 20) return 'K';
  const int c = MbE(s1, a + 1, 9, s1[9], 90, false);
  if (a == 0 || c < 0) return 'K';
  const uint16_t d = GEOM_GetAngle(s1[c], s1[a]);
  for (int i = 0; i < a; ++i) {
    // The ink before a must leave the line from c to a by more than 20 to count as the bowl of an
    // R.
    if (std::abs(GEOM_ProjectPoint(d, &s1[c], &s1[i])) > 20) return 'R';
  }
  return 'K';
}

uint16_t LATIN_DecideLR(const STROKE_SHAPE& s, uint16_t given) {
  const Point8* p = s.udPoint;
  uint8_t c = 0;
  GEOM_FindFirstCorner(&s, 3, &c, 85);
  int j = -1;
  for (int i = c + 1; i <= 8; ++i) {
    // The >= towards the next point lets a flat bottom count as the turning point.
    if (p[i].y > 70 && p[i].y > p[i - 1].y && p[i].y >= p[i + 1].y) {
      j = i;
      break;
    }
  }
  if (j <= 0) return 'L';
  // Guards the division below against equal heights.
  if (p[c].y == p[j].y) return given;
  // Slope in hundredths of x per unit of y, truncated: c at (40, 10) and j at (35, 80) give 500 /
  // -70 = -7.
  const int slope = (p[c].x - p[j].x) * 100 / (p[c].y - p[j].y);
  if (std::abs(slope) > 110) return given;
  const int mx = (p[c].x + p[j].x) / 2;
  const int my = (p[c].y + p[j].y) / 2;
  uint8_t e = 11;
  GEOM_FindLastCorner(&s, 9, &e, 75);
  for (int k = j + 1; k <= e && k < kShapePoints; ++k) {
    // Side of the point from the line through M with slope dx/dy = slope.
    const int side = (p[k].x - mx) * 100 - slope * (p[k].y - my);
    if (side >= 0) return 'r';
  }
  return 'L';
}

uint16_t LATIN_DecideLZ(const STROKE_SHAPE& s) {
  const Point8* p = s.udPoint;
  uint8_t c = 0;
  GEOM_FindFirstCorner(&s, 1, &c, 115);
  if (c + 1 > 4) return 'L';
  for (int i = c + 1; i <= 4; ++i) {
    if (!(p[i].x > p[c].x + 20 && p[i - 1].x < p[i].x)) continue;
    // Skips points with equal x to see whether the stroke really turns back left. Running level to
    // the last point fails the next test.
    int n = i + 1;
    while (n < 11 && p[n].x == p[i].x) ++n;
    if (p[n].x >= p[i].x) continue;
    const int theta = MbTurnAt(p, i);
    // The side of the turn sets the limit: a bend of 90 gives L when the product is zero or
    // negative, but z when it is positive.
    if (GEOM_CrossProduct(p[i - 1], p[i], p[i + 1]) < 1) return theta < 160 ? 'L' : 'z';
    return theta < 30 ? 'L' : 'z';
  }
  return 'L';
}

// ---- The checks -------------------------------------------------------------------------

bool LATIN_HasMarkBelow(uint16_t c) {
  switch (c) {
    case 0xC7: case 0xE7: case 0x104: case 0x105: case 0x118: case 0x119: case 0x12E: case 0x12F:
    case 0x136: case 0x137: case 0x13B: case 0x13C: case 0x145: case 0x146: case 0x156: case 0x157:
    // Ģ stands here without its small form 0x123, whose mark is written above the letter.
    case 0x15E: case 0x15F: case 0x162: case 0x163: case 0x172: case 0x173: case 0x122:
      return true;
    default:
      return false;
  }
}

void LATIN_SetBaseRow(const RECOG_CONTEXT* context, int16_t row) {
  // Read from the present head, so it has to happen before any new letter is stored.
  const uint16_t accentClass = LATIN_GetAccentClass(MbHead());
  if (accentClass > 8) return;
  if (LATIN_SetAccentedLetter(context, row, static_cast<int16_t>(accentClass))) return;
  // Without a letter for this row and accent, the nearest available accent is tried. If there is
  // none the candidate stays.
  const int16_t nearest = LATIN_FindNearestAccent(context, row, static_cast<uint8_t>(accentClass), nullptr);
  if (nearest >= 0) LATIN_SetAccentedLetter(context, row, nearest);
}

uint16_t LATIN_CheckThorn(STROKE_SHAPE* shapes, uint16_t flags) {
  const int n = MbStrokeCount();
  const uint16_t head = MbHead();
  if (n == 2) {
    // Bits 1 and 4 go before bit 2, so the bowl test below runs when neither of them is set.
    if ((flags & (1 | 4)) != 0) return LATIN_DecideThornPD(shapes, head);
    if ((flags & 2) != 0 && !LATIN_IsThornBowl(shapes)) return _ucMinModels[1];
    return head;
  }
  if (n != 1) return head;
  uint16_t r = head;
  // Each rule gets the answer so far as its fallback, so a later rule that fires overrides an
  // earlier one, in the order D, b, p.
  if ((flags & 1) != 0) r = LATIN_DecideThornD(shapes[0], r);
  if ((flags & 2) != 0) {
    r = LATIN_DecideThornB(shapes[0], r);
    if ((flags & 4) != 0) r = LATIN_DecideThornP(shapes[0], r);
  } else if ((flags & 4) != 0) {
    r = LATIN_DecideThornP(shapes[0], r);
  }
  return r;
}

void LATIN_CheckLookAlikes(const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes, RECOG_CONTEXT* context) {
  (void)ink;
  const int n = MbStrokeCount();
  // A copy from before any change, since MbTakeHead may clear the low bits. What a bit asks
  // depends on the head: 4 asks for ą under a, but for ł under f.
  const uint16_t flags = _unCandFlags[0];
  auto var = [&](uint16_t bit) { return (flags & bit) != 0; };
  switch (MbHead()) {
    case 'a':
      if (n == 1 && var(4)) MbTakeHead(context, LATIN_DecideAAOgonek(shapes[0]));
      break;
    case 'f':
      if (n == 2 && var(4)) MbTakeHead(context, LATIN_DecideFLStroke(shapes));
      break;
    case 'l':
      if (n == 1 && var(2)) MbTakeHead(context, LATIN_DecideLLCedilla(shapes[0]));
      break;
    case 't':
      if (n == 2 && var(4)) MbTakeHead(context, LATIN_DecideSmallTTCedilla(shapes));
      break;
    case 'u':
      if (n == 1 && var(4)) MbTakeHead(context, LATIN_DecideUUOgonek(shapes[0]));
      break;
    case 0xDE:
    case 0xFE:
      MbTakeHead(context, LATIN_CheckThorn(shapes, flags));
      break;
    case 0xE6:
      if (n == 1 && var(1)) {
        uint16_t r = LATIN_DecideAeU(shapes[0], MbHead());
        // A u is asked again by the n/u rule, so the letter taken may differ from u.
        if (r == 'u') r = LATIN_Rule_nu(context, shapes, 'u');
        MbTakeHead(context, r);
      }
      break;
    case 0x13A:
      if (n == 2) MbTakeHead(context, LATIN_DecideLAcuteI(shapes));
      break;
    case kMbLStrokeUpper:
      if (n == 2 && var(1)) MbTakeHead(context, LATIN_DecideTLStroke(shapes));
      break;
    case kMbLStroke:
      // The same rule serves f and ł, so it can move the candidate either way.
      if (n == 2 && var(1)) MbTakeHead(context, LATIN_DecideFLStroke(shapes));
      break;
    default:
      break;
  }
}

void LATIN_CheckBaseLetter(STROKE_SHAPE* shapes, RECOG_CONTEXT* context, uint16_t flags) {
  const int16_t r0 = static_cast<int16_t>(LATIN_GetBaseLetter(MbHead()));
  if (r0 == 29) return;
  const int n = MbStrokeCount();
  STROKE_SHAPE body[kMaxShapeStrokes];
  int nb = 0;
  if (LATIN_IsDiaeresisLetter(MbHead())) {
    uint8_t a = 0;
    uint8_t b = 0xFF;
    if (n < 3 || !STROKE_FindTwoTopStrokes(shapes, &a, &b) || b == 0xFF) return;
    if (!EFEATURE_ShapesOutsideRange(shapes, static_cast<int16_t>(n), body, a, b)) return;
    // Everything from a to b is removed, including strokes between the two dots. With three
    // strokes and dots at 1 and 2, one body stroke is left.
    nb = n - (b - a + 1);
  } else {
    if (n < 2) return;
    const uint8_t t = STROKE_FindTopStroke(shapes);
    if (!EFEATURE_ShapesOutsideRange(shapes, static_cast<int16_t>(n), body, t, t)) return;
    nb = n - 1;
  }
  if (r0 < 1 || r0 > 27) return;
  // Rules such as LATIN_DecideIT read the boxes of the body, so they are brought up to date before
  // any rule runs.
  STROKE_UpdateShapeBoxes(body, nb);
  // Tests the caller's flags, while the other two checks read _unCandFlags themselves.
  auto var = [&](uint16_t bit) { return (flags & bit) != 0; };
  auto row = [&](int16_t k) { LATIN_SetBaseRow(context, k); };
  const Point8* p = body[0].udPoint;
  // The rows assigned below follow the rule answers: 1 a, 3 c, 7 g, 8 I, 10 L, 12 N, 13 n, 15 o,
  // 16 R, 17 r, 19 s, 23 u, 25 y, 27 z.
  switch (r0) {
    case 1:
      if (nb != 1) break;
      if (var(2) && LATIN_Rule_ac(body) == 'c') {
        row(3);
        break;
      }
      if (var(1) && LATIN_Rule_au(body) == 'u') row(LATIN_Rule_nu(context, body, 'u') == 'n' ? 13 : 23);
      break;
    case 2:
    case 3: {
      if (var(1)) {
        const uint16_t x = LATIN_Rule_CL(body, 'c');
        if (x == 'L') {
          row(10);
          break;
        }
        // With bit 2 set this a is not taken directly, and the a/c rule below decides instead.
        if (x == 'a' && !var(2)) {
          row(1);
          break;
        }
      }
      if (var(2) && LATIN_Rule_ac(body) == 'a') row(1);
      break;
    }
    case 4:
      if (nb == 1 && var(1)) {
        const uint16_t x = LATIN_Rule_Ec(body);
        if (x == 's') row(19);
        else if (x == 'c') row(LATIN_Rule_CL(body, 'c') == 'L' ? 10 : 3);
      }
      break;
    case 5:
      if (var(1)) {
        const int a = MbE(p, 1, 3, p[0], 70, true);
        if (a >= 1 && GEOM_CrossProduct(p[a - 1], p[a], p[a + 1]) >= 1) {
          row(8);
          break;
        }
        // A miss is passed on as -1 through both searches, so a missing landmark ends without a
        // change.
        const int b = a < 0 ? -1 : MbE(p, a + 1, 6, p[0], 35, true);
        const int c = b < 0 ? -1 : MbE(p, b + 1, 10, p[0], 135, false);
        uint16_t idx = 0;
        uint16_t dist = 0;
        if (c >= 0 && GEOM_FindFarthestPoint(p, b, c, 1, &idx, &dist) && dist >= 1) row(8);
      }
      break;
    case 6:
      if (nb == 1 && var(1) && LATIN_Rule_Ga(body) == 'a') row(1);
      break;
    case 7:
      if (nb == 2 && var(1) && LATIN_DecideGY(body) == 'y') row(25);
      break;
    case 9:
      // A y found here is checked against g before a row is chosen.
      if (nb == 1 && var(1) && LATIN_DecideIY(body[0]) == 'y') row(LATIN_Rule_qy(body) == 'g' ? 7 : 25);
      break;
    case 10: {
      uint16_t x = 'L';
      // Remembers that the c/L rule has already run, so it is not asked a second time below.
      bool cTest = false;
      if (var(2)) {
        x = LATIN_DecideLR(body[0], 'L');
        if (x == 'r') {
          if (var(8)) {
            // With bit 8 the r must be confirmed; an answer other than n or r leaves the letter
            // alone.
            const uint16_t y = LATIN_Rule_nr(body);
            if (y == 'n') row(13);
            else if (y == 'r') row(17);
          } else {
            row(17);
          }
          break;
        }
        if (var(4)) x = LATIN_DecideLZ(body[0]);
      } else if (var(4)) {
        x = LATIN_DecideLZ(body[0]);
      } else if (var(1)) {
        x = LATIN_Rule_CL(body, 'L');
        cTest = true;
      } else {
        if (var(16) && LATIN_DecideYZ(body[0]) == 'y') row(25);
        break;
      }
      if (!cTest) {
        if (x == 'z') {
          row(LATIN_Rule_za(body) == 'a' ? 1 : 27);
          break;
        }
        if (var(1)) x = LATIN_Rule_CL(body, 'L');
      }
      if (x == 'c') {
        row(3);
      } else if (var(16) && LATIN_DecideYZ(body[0]) == 'y') {
        row(25);
      }
      break;
    }
    case 11:
      if (var(1) && LATIN_DecideLS(body[0]) == 's') row(LATIN_Rule_gs(body) == 'g' ? 7 : 19);
      break;
    case 13:
      if (nb == 1) {
        // Stays 0 unless the n/r rule runs, which leaves the test for a as the last resort.
        uint16_t x = 0;
        if (var(2)) {
          const uint16_t y = LATIN_Rule_nu(context, body, 'n');
          if (y == 'u') {
            row(LATIN_Rule_au(body) == 'a' ? 1 : 23);
            break;
          }
          if (y == 'R') {
            row(16);
            break;
          }
          if (var(1)) x = LATIN_Rule_nr(body);
        } else if (var(1)) {
          x = LATIN_Rule_nr(body);
        } else if (var(4) && LATIN_Rule_an(body) == 'a') {
          row(1);
          break;
        }
        if (x == 'r') row(17);
        else if (var(4) && LATIN_Rule_an(body) == 'a') row(1);
      } else if (nb == 2 && var(2) && LATIN_Rule_Rn2(body, 'n') == 'R') {
        row(16);
      }
      break;
    case 14:
    case 15:
      if (nb == 1) {
        const int16_t r = var(1) && LATIN_Rule_ou(body) == 'u' ? 23 : r0;
        int16_t result = r;
        const int a = MbE(p, 0, 4, p[0], 40, false);
        // The stroke must end at y 30 or more and x 70 or less: (60, 50) qualifies and (80, 50)
        // does not.
        const bool six = !(p[11].y < 30 || p[11].x > 70);
        if (var(8) && a >= 0 && p[a].y < 71) {
          result = var(4) && six ? 6 : 5;
        } else if (var(4)) {
          result = six ? 6 : r;
        }
        if (result != r0) row(result);
      }
      break;
    case 16:
      if (var(1)) {
        uint16_t x = 0;
        if (nb == 1) x = LATIN_Rule_Rn(body, 'R');
        else if (nb == 2) x = LATIN_Rule_Rn2(body, 'R');
        if (x == 'n') row(13);
      }
      break;
    case 17:
      if (nb == 1) {
        if (var(1)) {
          const uint16_t x = LATIN_Rule_nr(body);
          if (x == 'n') {
            row(var(4) && LATIN_Rule_an(body) == 'a' ? 1 : 13);
            break;
          }
          // With bit 2 set the N is left to LATIN_DecideRN below.
          if (!var(2) && x == 'N') {
            row(12);
            break;
          }
        }
        if (var(2) && LATIN_DecideRN(body[0], 'r') == 'N') row(12);
      }
      break;
    case 18:
    case 19:
      if (var(1) && LATIN_Rule_gs(body) == 'g') row(7);
      break;
    case 20:
      if (nb == 2 && var(1) && LATIN_DecideIT(body) == 'I') row(8);
      break;
    case 22:
    case 23:
      if (nb == 1) {
        uint16_t r = 0;
        if (var(4)) {
          if (LATIN_Rule_au(body) == 'a') {
            row(1);
            break;
          }
          if (var(1)) r = LATIN_Rule_nu(context, body, 'u');
        } else if (var(1)) {
          r = LATIN_Rule_nu(context, body, 'u');
        } else if (var(2)) {
          if (LATIN_Rule_ou(body) == 'o') row(15);
          break;
        }
        // An o from the n/u rule counts when bit 2 is clear; with bit 2 set the o/u rule has to
        // give it.
        if (r == 'n') row(13);
        else if (r == 'R') row(16);
        else if (!var(2) && r == 'o') row(15);
        else if (var(2) && LATIN_Rule_ou(body) == 'o') row(15);
      }
      break;
    case 25:
      if (nb == 1) {
        if (var(1)) {
          if (LATIN_DecideYZ(body[0]) == 'z') {
            row(27);
            break;
          }
          if (var(2) && LATIN_Rule_qy(body) == 'g') {
            row(7);
            break;
          }
        } else if (var(2) && LATIN_Rule_qy(body) == 'g') {
          row(7);
          break;
        }
        if (var(4)) {
          const int a = MbE(p, 0, 1, p[0], 0, true);
          const int b = a < 0 ? -1 : MbE(p, a + 1, 4, p[0], 135, true);
          if (a < 0 || b < 0) break;
          uint16_t idx = 0;
          uint16_t d1 = 0;
          if (GEOM_FindFarthestPoint(p, a, b, 0, &idx, &d1)) {
            const int ab = GEOM_GetDistance(p[a], p[b]);
            // The first part must be flat: for a chord of 40 a bulge of 19 goes on, while 20
            // leaves the switch with no change.
            if (ab == 0 || ab <= 2 * d1) break;
          }
          const int c = MbE(p, b + 1, 9, p[0], 0, false);
          const int e = c < 0 ? -1 : MbE(p, c + 1, 11, p[0], 90, true);
          uint16_t d2 = 0;
          if (c >= 0 && e >= 0 && GEOM_FindFarthestPoint(p, c, e, 1, &idx, &d2)) {
            const int ce = GEOM_GetDistance(p[c], p[e]);
            // The last part is held to a stricter limit, a chord of at least four times the bulge:
            // with 40, a bulge of 10 passes and 11 fails.
            if (ce == 0 || ce < 4 * d2) break;
          }
          row(8);
        }
      }
      break;
    case 26:
    case 27:
      if (nb == 1) {
        const uint16_t x = var(1) ? LATIN_Rule_za(body) : 0;
        if (x == 'a') {
          row(1);
        } else if (!var(2)) {
          // The z/a rule never answers y; the y rows are reached with var 2.
          if (x == 'y') row(LATIN_Rule_qy(body) == 'g' ? 7 : 25);
        } else if (LATIN_DecideYZ(body[0]) == 'y') {
          row(LATIN_Rule_qy(body) == 'g' ? 7 : 25);
        }
      }
      break;
    default:
      break;
  }
}

void LATIN_CheckMarkBelow(RECOG_CONTEXT* context, STROKE_SHAPE* shapes) {
  const int n = MbStrokeCount();
  const uint16_t flags = _unCandFlags[0];
  auto var = [&](uint16_t bit) { return (flags & bit) != 0; };
  const uint16_t head = MbHead();
  // In a single stroke the mark is joined to the body, so the tail of the stroke has to show it.
  if (n == 1) {
    const STROKE_SHAPE& s = shapes[0];
    uint16_t r = head;
    switch (head) {
      case kMbLCedilla:
        if (var(2)) {
          r = LATIN_DecideLCedillaS(s);
          // Each further rule runs while the answer is still ļ, so an s or l found earlier stands.
          if (r == kMbLCedilla && var(1)) r = LATIN_DecideLLCedilla(s);
          if (r == kMbLCedilla) r = LATIN_DecideIOgonekLCedilla(s, kMbLCedilla);
        } else if (var(1)) {
          r = LATIN_DecideLLCedilla(s);
          if (r == kMbLCedilla) r = LATIN_DecideIOgonekLCedilla(s, kMbLCedilla);
        }
        break;
      case 0x172:
      case kMbUOgonek:
        if (var(1)) {
          r = LATIN_DecideUUOgonek(s);
          // Without a tail the letter may still be a or u, so the plain rule is asked.
          if (r == 'u') r = LATIN_Rule_au(shapes);
          if ((r == 0x172 || r == kMbUOgonek) && var(2)) r = LATIN_DecideAOgonekUOgonek(s);
        } else if (var(2)) {
          r = LATIN_DecideAOgonekUOgonek(s);
        }
        break;
      case kMbAOgonek:
        if (var(1)) {
          r = LATIN_DecideAAOgonek(s);
          if (r == 'a') r = LATIN_Rule_au(shapes);
          if (r == kMbAOgonek && var(2)) r = LATIN_DecideAOgonekUOgonek(s);
        } else if (var(2)) {
          r = LATIN_DecideAOgonekUOgonek(s);
        }
        break;
      case kMbIOgonekUpper:
        if (var(1)) {
          r = LATIN_DecideLIOgonek(s);
          if (r == kMbIOgonekUpper) r = LATIN_DecideIOgonekLCedilla(s, kMbIOgonekUpper);
        }
        break;
      default:
        break;
    }
    MbTakeHead(context, r);
    return;
  }
  if (n < 2) return;
  // With several strokes the lowest is taken as the mark. The rules that compare mark and body
  // below get shapes, and the others get body.
  const uint8_t low = STROKE_FindBottomStroke(shapes);
  STROKE_SHAPE body[kMaxShapeStrokes];
  if (!EFEATURE_ShapesOutsideRange(shapes, static_cast<int16_t>(n), body, low, low)) return;
  const int nb = n - 1;
  STROKE_UpdateShapeBoxes(body, nb);
  uint16_t r = head;
  switch (head) {
    case 0x13B:
      if (nb == 1 && var(1) && LATIN_Rule_CL(body, 'L') == 'c') r = 0xC7;
      break;
    case 0x122:
      if (nb == 1 && var(1) && LATIN_Rule_Ga(body) == 'a') r = kMbAOgonek;
      break;
    case 0xC7:
    case 0xE7:
      if (nb == 1 && var(1) && LATIN_Rule_ac(body) == 'a') r = kMbAOgonek;
      break;
    case kMbAOgonek:
      if (nb == 1) {
        if (var(2) && LATIN_Rule_au(body) == 'u') r = LATIN_Rule_nu(context, body, 'u') == 'n' ? 0x146 : kMbUOgonek;
        // Runs after the u test and replaces its answer, because it measures the mark together
        // with the body.
        if (var(4)) r = LATIN_DecideAAOgonekTwoStrokes(shapes);
      }
      break;
    case kMbIOgonek:
      if (nb == 1 && var(1)) r = LATIN_DecideSmallIOgonek(shapes);
      break;
    case kMbIOgonekUpper:
      if (nb == 1) {
        r = var(2) ? LATIN_DecideTIOgonek(body[0]) : kMbIOgonekUpper;
        if (r == kMbIOgonekUpper) {
          if (var(4)) {
            if (LATIN_DecideLCedillaIOgonek(shapes) == kMbLCedilla) r = kMbLCedilla;
          } else if (var(8)) {
            r = LATIN_DecideIIOgonek(shapes);
          }
        }
      }
      break;
    case 0x136:
    case 0x137:
      if (nb == 2 && var(2) && LATIN_DecideKR(body) == 'R') r = 0x156;
      break;
    case 0x157:
      if (nb == 1 && var(1) && LATIN_Rule_nr(body) == 'n') r = 0x146;
      break;
    case kMbTCedilla:
      if (nb == 1 && var(1)) r = LATIN_DecideSmallTTCedilla(shapes);
      break;
    case kMbTCedillaUpper:
      if (nb == 1 && var(1)) r = LATIN_DecideTTCedilla(shapes);
      break;
    case 0x172:
    case kMbUOgonek:
      if (nb == 1 && var(1)) {
        // n is tested before a, so a body that reads as n gives ņ without the a/u rule being
        // asked.
        if (LATIN_Rule_nu(context, body, 'u') == 'n') r = 0x146;
        else if (LATIN_Rule_au(body) == 'a') r = kMbAOgonek;
      }
      break;
    case 0x156:
      if (var(1)) {
        uint16_t x = 0;
        if (nb == 1) x = LATIN_Rule_Rn(body, 'R');
        else if (nb == 2) x = LATIN_Rule_Rn2(body, 'R');
        if (x == 'n') r = 0x146;
      }
      break;
    case kMbLCedilla:
      if (nb == 1) {
        // An s in the body gives ş at once; otherwise bit 2 lets the mark choose between ļ and Į.
        if (var(1) && LATIN_DecideLS(body[0]) == 's') r = 0x15F;
        else if (var(2)) r = LATIN_DecideLCedillaIOgonek(shapes);
      }
      break;
    case 0x146:
      if (nb == 1) {
        if (var(2) && LATIN_Rule_nu(context, body, 'n') == 'u') r = kMbUOgonek;
        else if (var(1) && LATIN_Rule_Rn(body, 'n') == 'R') r = 0x156;
      } else if (nb == 2 && var(1) && LATIN_Rule_Rn2(body, 'n') == 'R') {
        r = 0x156;
      }
      break;
    default:
      break;
  }
  MbTakeHead(context, r);
}

}  // namespace tarvo
