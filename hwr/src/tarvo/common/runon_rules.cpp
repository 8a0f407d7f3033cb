// Rules of the run-on word recognizer on a piece's letter candidates: letters
// whose strokes overlap the way they are written become confident, a 9 or 0
// with a stroke stacked on it becomes 8, tiny pieces and bars beside other
// strokes cost more as likely marks; and the case of a finished word decided
// by the letters' sizes against the word's estimated top and base lines.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hwr/src/tarvo/common/accent.h"

namespace tarvo {
namespace {

// Rules assign this outright instead of subtracting, so a letter that passes ends at 32 whatever
// distance it came with.
constexpr int32_t kConfident = 32;

bool RrIn(const char* set, uint16_t code) {
  // strchr also matches the terminating zero, so code 0 has to be excluded first, and the bound of
  // 128 keeps a wide code from being cut down to an unrelated ASCII letter.
  return code != 0 && code < 128 && std::strchr(set, static_cast<char>(code)) != nullptr;
}

int32_t& RrDistance() { return _udRunOnLetters[0].nDistance; }

// Horizontal overlap of two boxes in percent of the narrower width: 0 apart,
// 100 when one spans the other.
int RrOverlap(int aLeft, int aRight, int bLeft, int bRight) {
  const int lo = std::max(aLeft, bLeft);
  const int hi = std::min(aRight, bRight);
  if (hi < lo) return 0;
  // A zero-width stroke within the other's range is settled here with 100. Partial overlap is
  // measured below: 0 to 10 against 6 to 26 shares 4 of the narrower 10, which gives 40.
  if ((aLeft <= bLeft && aRight >= bRight) || (bLeft <= aLeft && bRight >= aRight)) return 100;
  const int narrow = std::max(1, std::min(aRight - aLeft, bRight - bLeft));
  return (hi - lo) * 100 / narrow;
}

const STROKE_ITEM& RrStroke(int k) { return _pudStrokeData->udStroke[k]; }

// The near rule on the piece's last two strokes.
void RrNearRule(uint16_t c, int n) {
  if (n < 2) return;
  if ((c == 'K' || c == 'k') && n == 2) {
    const Point8* p = _udStrokeShape[1].udPoint;
    for (int i = 1; i <= 10; ++i) {
      // The first step to the right marks the corner of the second stroke, and the search ends
      // there whether or not the corner is sharp. A turn of 140 passes, since 180 - 140 is under
      // 50.
      if (p[i].x < p[i + 1].x) {
        if (180 - std::abs(GEOM_GetTurnAngle(p[i - 1], p[i], p[i + 1])) < 50) RrDistance() = kConfident;
        break;
      }
    }
  }
  // The last stroke may start up to 5 beyond the right edge of the one before: with that edge at
  // 40, a left edge of 45 passes and 46 does not.
  if (RrDistance() <= 847 && RrStroke(n - 1).nMinX < RrStroke(n - 2).nMaxX + 6) RrDistance() = kConfident;
}

// The three-stroke K: the second stroke rises to the right, the third falls
// to the right from below its top, and the second starts at the first.
bool RrIsThreeStrokeK() {
  const Point8* a = _udStrokeShape[0].udPoint;
  const Point8* b = _udStrokeShape[1].udPoint;
  const Point8* c = _udStrokeShape[2].udPoint;
  if (b[11].y >= b[0].y) return false;
  const uint16_t db = GEOM_GetAngle5(b[0], b[11]);
  const uint16_t dc = GEOM_GetAngle5(c[0], c[11]);
  if (db < 1 || db > 89 || dc < 290 || dc > 340) return false;
  int top = b[0].y;
  for (int i = 1; i < kShapePoints; ++i) top = std::min<int>(top, b[i].y);
  // y grows downward, so the third stroke has to start strictly below the highest point of the
  // second.
  if (c[0].y <= top) return false;
  int nearest = 0x7FFF;
  int nearestX = 0;
  for (int i = 0; i < kShapePoints; ++i) {
    const int d = GEOM_GetDistance(b[0], a[i]);
    if (d < nearest) {
      nearest = d;
      nearestX = a[i].x;
    }
  }
  // Touching within 4 is enough; otherwise the second stroke must start level with or left of the
  // nearest point of the first, as when it crosses it.
  return nearest <= 4 || b[0].x <= nearestX;
}

void RrOverlapRule(uint16_t c, int n) {
  if (n < 2) return;
  const STROKE_ITEM& x = RrStroke(n - 2);
  const STROKE_ITEM& y = RrStroke(n - 1);
  const int ov = RrOverlap(x.nMinX, x.nMaxX, y.nMinX, y.nMaxX);
  // t is the overlap in percent that the last two strokes must exceed, set by how far the strokes
  // of a letter usually cover each other.
  int t = 50;
  if (c == 't') t = 33;
  else if (c == 'y' || c == 'K' || c == 'k') t = 75;
  else if (c == 'Q') t = 25;
  else if (c == 'i' || c == 'j' || c == 'J') t = 40;
  if ((c == 'K' || c == 'k') && n == 3 && RrDistance() <= 1023 && RrIsThreeStrokeK()) RrDistance() = kConfident;
  if (RrDistance() <= 879 && ov > t) RrDistance() = kConfident;
  // These letters get a second chance at a worse distance if the overlap is nearly full: a 't' at
  // 1000 with overlap 95 fails the 879 limit above but passes here. '4' and '8' are let in from
  // further still.
  if ((c == 't' || c == 'g') && ov > 90 && RrDistance() < 1024) RrDistance() = kConfident;
  if (c == '4' && RrDistance() <= 1279 && ov > t) RrDistance() = kConfident;
  if (c == '8' && ov > 85) RrDistance() = kConfident;
}

void RrGRule() {
  const Point8* a = _udStrokeShape[0].udPoint;
  const Point8* b = _udStrokeShape[1].udPoint;
  int maxX = 0;
  for (int i = 0; i < kShapePoints; ++i) maxX = std::max<int>(maxX, a[i].x);
  const Point8 e = b[11].x < b[0].x ? b[11] : b[0];
  const int lo = std::min(a[0].y, a[11].y);
  const int hi = std::max(a[0].y, a[11].y);
  // e is the left end of the second stroke. It must start less than 5 beyond the first stroke's
  // right edge and lie below the upper quarter between that stroke's ends: with ends at y 20 and
  // 60, below 30.
  if (e.x - maxX < 5 && e.y > (hi + 3 * lo) / 4) RrDistance() = kConfident;
}

// The H rule on the piece's ink points (three strokes).
void RrHRule(const CHAR_INK_DATA* piece) {
  if (piece->nStrokes != 3 || RrDistance() > 847) return;
  const INK_POINT* p = piece->udPoint;
  const int16_t* end = piece->nStrokeEnd;
  const int s1 = end[1];
  const int s2 = end[2];
  // Stroke s covers the points from end[s] up to end[s + 1]. Both later strokes must hold a point,
  // because their first and last points are read below.
  if (end[2] <= end[1] || end[3] <= end[2]) return;
  // The stroke starting further right is the upright (the third on a tie).
  const bool thirdUpright = p[s2].x >= p[s1].x;
  const int u0 = thirdUpright ? s2 : s1;
  const int u1 = thirdUpright ? end[3] : end[2];
  const int c0 = thirdUpright ? s1 : s2;
  const int c1 = thirdUpright ? end[2] : end[3];
  const INK_POINT e = p[c1 - 1];
  // The upright is sampled at its first point within 9 of the height where the bar ends. If none
  // is that close, the first point of the piece stands in.
  INK_POINT u = p[0];
  for (int i = u0; i < u1; ++i) {
    if (std::abs(p[i].y - e.y) <= 9) {
      u = p[i];
      break;
    }
  }
  const int dx = e.x - u.x;
  if (dx < 1) {
    RrDistance() = kConfident;
    return;
  }
  if (!thirdUpright) return;  // the upright written before the bar
  int lo = p[c0].x;
  int hi = p[c0].x;
  for (int i = c0; i < u1; ++i) {
    lo = std::min<int>(lo, p[i].x);
    hi = std::max<int>(hi, p[i].x);
  }
  // The bar may run past the upright by up to a fifth of the width of both strokes: with a width
  // of 50, an overrun of 10 passes and 11 does not. dx is at least 1 here, so the division is
  // defined.
  if ((hi - lo) / dx >= 5) RrDistance() = kConfident;
}

// A 9 or 0 read just before, with this stroke stacked on it, is an 8.
void RrNineZeroRule(uint16_t previousPiece, const INK_BOX& b1, const INK_BOX& b2, uint16_t previousStroke) {
  auto nineOrZero = [](uint16_t c) { return c == '9' || c == '0'; };
  if (!nineOrZero(previousPiece) || !nineOrZero(previousStroke)) return;
  if (RrOverlap(b1.left, b1.right, b2.left, b2.right) <= 50) return;
  const int h = b2.bottom - b2.top;
  // The earlier box must end above the upper third of the new stroke or start below its lower
  // third. For a stroke from 30 to 60 that means a bottom under 40 or a top over 50.
  if (b1.bottom < b2.top + h / 3 || b1.top > b2.bottom - h / 3) {
    _udRunOnLetters[0].unCode = '8';
    RrDistance() = kConfident;
  }
}

// The mark-below table: a letter and its form with a mark below.
constexpr uint16_t kRrMarkBelow[23][2] = {
    {'C', 0xC7},  {'c', 0xE7},  {'A', 0x104}, {'a', 0x105}, {'E', 0x118}, {'e', 0x119},
    {'G', 0x122}, {'I', 0x12E}, {'i', 0x12F}, {'K', 0x136}, {'k', 0x137}, {'L', 0x13B},
    {'l', 0x13C}, {'N', 0x145}, {'n', 0x146}, {'R', 0x156}, {'r', 0x157}, {'S', 0x15E},
    {'s', 0x15F}, {'T', 0x162}, {'t', 0x163}, {'U', 0x172}, {'u', 0x173}};

uint16_t RrMarkedForm(uint16_t c) {
  for (const auto& row : kRrMarkBelow) {
    if (row[0] == c) return row[1];
  }
  return 0;
}

void RrPenalise(const RECOG_CONTEXT* context, int32_t p) {
  // The same amount goes on each candidate up to the first kRejectCode, so their order among
  // themselves does not change.
  for (int i = 0; i < kMaxCandidates && i < context->nCandidate; ++i) {
    if (_udRunOnLetters[i].unCode == kRejectCode) break;
    _udRunOnLetters[i].nDistance += p;
  }
}

// The last letter of the best word at a position, with the number of strokes
// it covers; 0 when there is none.
uint16_t RrLastLetter(int16_t position, int* strokes) {
  *strokes = 0;
  // The range is tested before the table is indexed, so callers may pass a position before the
  // start of the ink, such as -1, and get 0.
  if (position < 0 || position >= kRunOnPositions || _udRunOnContext[position] == nullptr) return 0;
  const RUNON_LETTER& word = *_udRunOnContext[position][0];
  const uint16_t n = UCS2_StrLen(word.unCharacters);
  if (n == 0) return 0;
  *strokes = word.ucStrokeCounts[n - 1];
  return word.unCharacters[n - 1];
}

INK_BOX RrInkBox(const INK_DATA* ink, int first, int end) {
  INK_BOX box;
  INK_GetBoundingBox(ink->udPoint, ink->nStrokeEnd[first], ink->nStrokeEnd[end], &box);
  return box;
}

}  // namespace

void RUNON_CheckPairRules(int16_t s, int16_t k, const RECOG_CONTEXT* context, const CHAR_INK_DATA* piece,
                          uint16_t previousPiece, const INK_BOX& previousBox, const INK_BOX& box,
                          uint16_t previousStroke) {
  (void)s;
  (void)context;
  // The rules measure the strokes in the shared stroke data, so it has to hold exactly this
  // piece's k + 1 strokes; otherwise nothing is judged.
  if (_pudStrokeData == nullptr || _pudStrokeData->ucStrokes != k + 1) return;
  const int n = k + 1;
  const uint16_t c = _udRunOnLetters[0].unCode;
  // For two-stroke pieces this runs last in each branch, because it may replace the code with '8'
  // while the other rules work on the letter read into c beforehand.
  auto nineZero = [&] { RrNineZeroRule(previousPiece, previousBox, box, previousStroke); };
  if (c == '1') {
    if (n == 2) {
      RrOverlapRule(c, n);
      nineZero();
    } else if (n == 3) {
      RrOverlapRule(c, n);
    }
  } else if (RrIn("489gty", c)) {
    if (n == 2) {
      RrOverlapRule(c, n);
      nineZero();
    }
  } else if (c == '7') {
    if (n == 2) {
      RrNearRule(c, n);
      nineZero();
    }
  } else if (RrIn("AEFIJQTXZfijxz", c)) {
    if (n == 2) {
      RrOverlapRule(c, n);
      // Here, as for K, k, d and w below, the near rule on two strokes depends on what the
      // previous piece was read as; without that letter it is skipped.
      if (c == 'x' && RrIn("CcLl", previousPiece)) RrNearRule(c, n);
      nineZero();
    } else if (n == 3) {
      RrOverlapRule(c, n);
    }
  } else if (c == 'D' || c == 'R') {
    if (n == 2) {
      RrNearRule(c, n);
      nineZero();
    } else if (n == 3) {
      RrOverlapRule(c, n);
    }
  } else if (c == 'G') {
    if (n == 2 || n == 3) {
      if (RrIn("fTJ", previousPiece)) RrGRule();
      RrOverlapRule(c, n);
      if (n == 2) nineZero();
    }
  } else if (c == 'H') {
    if (n == 2) nineZero();
    else if (n == 3) RrHRule(piece);
  } else if (c == 'K' || c == 'k') {
    if (n == 2) {
      if (previousPiece == 'C' || previousPiece == 'c') RrNearRule(c, n);
      nineZero();
    } else if (n == 3) {
      RrOverlapRule(c, n);
    }
  } else if (c == 'M' || c == 'W') {
    if (n == 2) {
      RrNearRule(c, n);
      nineZero();
    } else if (n == 3 || n == 4) {
      RrNearRule(c, n);
    }
  } else if (c == 'N') {
    if (n == 2) {
      RrNearRule(c, n);
      nineZero();
    } else if (n == 3) {
      RrNearRule(c, n);
    }
  } else if (c == 'd') {
    if (n == 2) {
      if (previousPiece == 'I' || previousPiece == 'l') RrNearRule(c, n);
      nineZero();
    }
  } else if (c == 'w') {
    if (n == 2) {
      if (previousPiece == 'v') RrNearRule(c, n);
      nineZero();
    } else if (n == 4) {
      RrNearRule(c, n);
    }
  } else if (n == 2) {
    nineZero();
  }
}

void RUNON_CheckAccentRules(int16_t s, int16_t k, const RECOG_CONTEXT* context, const INK_DATA* ink, int32_t h,
                            uint16_t previousPiece) {
  if (RrDistance() > 4999 || _pudStrokeData == nullptr) return;
  const uint16_t c = _udRunOnLetters[0].unCode;
  const int16_t position = std::min<int16_t>(s, kRunOnPositions - 1);
  if (k == 0) {
    const bool letter = (c < 128 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) || CHAR_IsAccented(c);
    // A lone stroke no larger than an eighth of h is too small for a letter: with h = 80, a size
    // of 10 is penalised and 11 is not.
    if (h >= 8 * _pudStrokeData->nSize && letter) {
      RrPenalise(context, 600);
      return;
    }
    int covered = 0;
    const uint16_t before = s >= 1 ? RrLastLetter(static_cast<int16_t>(position - 1), &covered) : 0;
    const uint16_t marked = RrMarkedForm(before);
    // The stroke is suspected of being a mark if the letter before it has a marked form that the
    // context allows. s - covered must not be negative, since it is used as the first stroke of
    // that letter's box.
    if (before != 0 && covered > 0 && s - covered >= 0 && marked != 0 && CHAR_IsCodeAllowed(context, marked)) {
      const INK_BOX a = RrInkBox(ink, s - covered, s);
      const INK_BOX b = RrInkBox(ink, s, s + 1);
      const int gap = std::max(a.left, b.left) - 1 - std::min(a.right, b.right);
      // The stroke must start in the lower third of the letter and close to it sideways. For a
      // letter from 10 to 40, its top must be below 30 and the gap at most 6; overlapping boxes
      // have a negative gap and pass.
      if (3 * b.top > a.top + 2 * a.bottom && a.bottom - a.top >= 5 * gap) {
        RrPenalise(context, 600);
        return;
      }
    }
    if (RrIn("lIL", c) || c == 0x131 || c == 0x13C || c == 0x12E) {
      const INK_BOX b = RrInkBox(ink, s, s + 1);
      // Up to six strokes on either side are searched for one within h / 20 sideways, or 5 for h =
      // 100. The first hit ends the search, so the 300 is charged once.
      for (int o = std::max(0, s - 6); o <= std::min<int>(ink->nStrokes - 1, s + 6); ++o) {
        if (o == s) continue;
        const INK_BOX a = RrInkBox(ink, o, o + 1);
        if (std::max(a.left, b.left) - std::min(a.right, b.right) - 1 <= h / 20) {
          RrPenalise(context, 300);
          break;
        }
      }
    }
    return;
  }
  if (c != 'k' || previousPiece == 'C' || previousPiece == 'c') return;
  int covered = 0;
  const uint16_t before = RrLastLetter(static_cast<int16_t>(position - k), &covered);
  // A 'k' costs more when the best word k positions back ends in 'I' or 'l', as its upright may be
  // that letter.
  if (before == 'I' || before == 'l') RrPenalise(context, 300);
}

int32_t RUNON_GetMaxStrokeHeight(const INK_DATA* ink) {
  int32_t h = 0;
  for (int s = 0; s < ink->nStrokes; ++s) {
    const INK_BOX b = RrInkBox(ink, s, s + 1);
    h = std::max<int32_t>(h, b.bottom - b.top);
  }
  return h;
}

// ---- Case by size ----------------------------------------------------------------------

bool RUNON_MeasureLetters(const INK_DATA* ink, RUNON_LETTER_BOXES* out) {
  if (ink == nullptr || out == nullptr || ink->nStrokes < 1) return false;
  // Strokes past kMaxInkStrokes are dropped, and udInk below covers just the strokes kept.
  out->nStrokes = std::min<int16_t>(ink->nStrokes, kMaxInkStrokes);
  for (int s = 0; s < out->nStrokes; ++s) {
    const INK_BOX b = RrInkBox(ink, s, s + 1);
    RUNON_STROKE_BOX& r = out->udStroke[s];
    r.nPoints = static_cast<int16_t>(ink->nStrokeEnd[s + 1] - ink->nStrokeEnd[s]);
    r.nLeft = b.left;
    r.nTop = b.top;
    r.nRight = b.right;
    r.nBottom = b.bottom;
    r.nCenterX = static_cast<int16_t>((b.left + b.right) / 2);
    r.nCenterY = static_cast<int16_t>((b.top + b.bottom) / 2);
  }
  out->udInk = RrInkBox(ink, 0, out->nStrokes);
  return true;
}

namespace {

// Top and bottom of letter i of the word (over its strokes).
bool RrLetterBox(const RUNON_LETTER_BOXES& boxes, const RUNON_LETTER& word, int i, int* top, int* bottom) {
  int first = 0;
  // Letters take their strokes in order from stroke 0, so the counts before i give its first
  // stroke: with counts 1, 2, 1 the third letter starts at stroke 3.
  for (int j = 0; j < i; ++j) first += word.ucStrokeCounts[j];
  const int end = first + word.ucStrokeCounts[i];
  // A letter without strokes, or one reaching past the measured strokes, leaves top and bottom
  // unset, so callers have to test the result.
  if (word.ucStrokeCounts[i] == 0 || end > boxes.nStrokes) return false;
  *top = 32767;
  *bottom = -32768;
  for (int s = first; s < end; ++s) {
    *top = std::min<int>(*top, boxes.udStroke[s].nTop);
    *bottom = std::max<int>(*bottom, boxes.udStroke[s].nBottom);
  }
  return true;
}

uint16_t RrLower(uint16_t c) {
  if (c == 'I') return 'l';
  return static_cast<uint16_t>(c + 32);
}

}  // namespace

void RUNON_EstimateLines(const RUNON_LETTER_BOXES& boxes, const RUNON_LETTER& word, uint16_t length,
                         uint16_t from, uint16_t to, int32_t* topLine, int32_t* baseLine) {
  int32_t topSum = 0;
  int32_t baseSum = 0;
  int32_t count = 0;
  for (uint16_t i = 0; i < length; ++i) {
    // Letters in the range from..to are the ones in question and give no vote on the lines.
    if (i >= from && i < to) continue;
    int t = 0;
    int b = 0;
    if (!RrLetterBox(boxes, word, i, &t, &b)) continue;
    const int h = b - t;
    const uint16_t c = word.unCharacters[i];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || RrIn("bdfhkl", c)) {
      topSum += t;
      baseSum += b;
    } else if (RrIn("gpqy", c)) {
      // Each letter's box is extended to the full height its form implies. A 'g' from 40 to 80 has
      // its body in the upper half, which puts the lines at 20 and 60; an 'a' from 40 to 60 gives
      // the same lines through the last branch.
      topSum += t - h / 2;
      baseSum += t + h / 2;
    } else if (c == 'i' || c == 't') {
      topSum += t - h / 3;
      baseSum += b;
    } else if (c == 'j') {
      topSum += t - h / 5;
      baseSum += b - 2 * h / 5;
    } else {
      topSum += t - h;
      baseSum += b;
    }
    ++count;
  }
  *topLine = count != 0 ? topSum / count : 0;
  *baseLine = count != 0 ? baseSum / count : 0;
}

void RUNON_CheckCaseBySize(const RECOG_CONTEXT* context, const RUNON_LETTER_BOXES& boxes, RUNON_LETTER* word,
                           uint16_t from, uint16_t to) {
  const uint16_t length = std::min<uint16_t>(UCS2_StrLen(word->unCharacters), 99);
  int32_t top = 0;
  int32_t base = 0;
  RUNON_EstimateLines(boxes, *word, length, from, to, &top, &base);
  // Without a usable letter outside the range both lines come back as 0, and there is nothing to
  // compare with.
  if (base == 0) return;
  const bool firstInside = from == 0 && to > 0;
  for (uint16_t i = 0; i < length; ++i) {
    int t = 0;
    int b = 0;
    if (!RrLetterBox(boxes, *word, i, &t, &b)) continue;
    const int h = b - t;
    uint16_t& c = word->unCharacters[i];
    if (i < from || i >= to) {
      // A letter outside the range is measured against lines estimated from all the others, so its
      // own size does not sway them.
      RUNON_EstimateLines(boxes, *word, length, i, static_cast<uint16_t>(i + 1), &top, &base);
      const int32_t hh = base - top;
      uint16_t r = c;
      // With hh = 40, an 'h' up to 22 high becomes 'n', a 'j' from 23 to 29 becomes 'i' and an 'i'
      // above 80 becomes 'j'. A change is kept below only if the context allows the new code.
      if (c == 'h' && 16 * h < 9 * hh) r = 'n';
      else if (c == 'j' && 9 * hh <= 16 * h && 16 * h < 12 * hh) r = 'i';
      else if (c == 'i' && h > 2 * hh) r = 'j';
      else if (c == 0x13A && h < hh) r = 0xED;
      else if (c == 0xED && 4 * h > 5 * hh) r = 0x13A;
      if (r != c && CHAR_IsCodeAllowed(context, r)) c = r;
      continue;
    }
    const int32_t hh = base - top;
    // Letters under five eighths of the line height become small: with hh = 40, up to 24. 'L' and
    // '2' turn into the small letters they resemble.
    if (8 * h < 5 * hh) {
      if (RrIn("SUVWXZACMNO", c)) c = static_cast<uint16_t>(c + 32);
      else if (c == 'L') c = 'c';
      else if (c == '2') c = 'z';
    }
    // Raising to a capital is limited to a range that starts at the word's first letter.
    if (!firstInside) continue;
    if (h > hh && RrIn("suvwxzacmno", c)) c = static_cast<uint16_t>(c - 32);
    if (c == 'k' && _pudStrokeData != nullptr && _pudStrokeData->ucStrokes >= 2) {
      const STROKE_ITEM& s0 = _pudStrokeData->udStroke[0];
      // The arms of a 'K' reach up near the top of the upright: for a first stroke from 10 to 50,
      // the second has to start above 20.
      if (_pudStrokeData->udStroke[1].nMinY < s0.nMinY + (s0.nMaxY - s0.nMinY) / 4) c = 'K';
    }
    if ((c == 'y' || c == 'p') && t < top) c = c == 'y' ? 'Y' : 'P';
  }
}

void RUNON_ApplyCaseBySize(const RECOG_CONTEXT* context, const RUNON_LETTER_BOXES& boxes, uint16_t pattern,
                           RUNON_LETTER* word, uint16_t split, uint16_t length) {
  if (length < 2) return;
  // The pattern selects which letters are checked; values not listed leave the word as it is.
  switch (pattern) {
    case 1:
      RUNON_CheckCaseBySize(context, boxes, word, 0, 1);
      break;
    case 2: {
      // Whole word: a later case-alike letter as low as the first letter's
      // lower part lowers every letter after the first.
      int t0 = 0;
      int b0 = 0;
      if (!RrLetterBox(boxes, *word, 0, &t0, &b0)) break;
      for (uint16_t i = 1; i < length; ++i) {
        const uint16_t c = word->unCharacters[i];
        // The first letter that passes this filter decides for the whole word, because the loop
        // ends after it.
        if (c == 'I' || c == 'K' || !(RrIn("kKcpuvwxyCPUVWXY", c) || RrIn("lozIOZ012sS5", c))) continue;
        int t = 0;
        int b = 0;
        // For a first letter from 10 to 60 the limit is 30, so a letter whose top is at 31 lowers
        // the capitals after the first.
        if (RrLetterBox(boxes, *word, i, &t, &b) && t > t0 + 2 * (b0 - t0) / 5) {
          for (uint16_t j = 1; j < length; ++j) {
            const uint16_t d = word->unCharacters[j];
            if (d >= 'A' && d <= 'Z') word->unCharacters[j] = RrLower(d);
          }
        }
        break;
      }
      break;
    }
    case 7:
    case 10:
      RUNON_CheckCaseBySize(context, boxes, word, 0, split);
      break;
    case 8:
      RUNON_CheckCaseBySize(context, boxes, word, 0, 1);
      // In a two-letter word the second letter is then checked against lines taken from the first,
      // which may just have changed case.
      if (length == 2) RUNON_CheckCaseBySize(context, boxes, word, 1, 2);
      break;
    case 14:
    case 15:
      RUNON_CheckCaseBySize(context, boxes, word, split, length);
      break;
    default:
      break;
  }
}

}  // namespace tarvo
