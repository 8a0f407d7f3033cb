// Word recognition over stroke segments: every stroke is a segment, the
// segments are cut into groups at wide gaps, and every run of a group's
// segments is read as one character into a cell matrix whose best split is
// the group's reading. Rules between neighbouring cells penalise readings
// that split one letter in two or join a digit with its neighbour.
#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/common/segmentation.h"
#include "hwr/src/tarvo/common/word.h"

namespace tarvo {

INK_BOX _udStrokeBoxes[kMaxInkStrokes];
SEG_NODE* _pudSegmentList = nullptr;
SEG_HYPOTHESIS _udSegGroups[kMaxBlockWords];
int16_t _nSegGroups = 0;

namespace {

constexpr const char kArunonSource[] = "arunon";
// What a run that parts a segment joined where its strokes meet costs more
// than the joined segment read whole: the parts are read as two letters only
// when they are that much nearer to the templates (chosen on the printed
// words of the kai writers of UNIPEN: 50 to 200 read more of them than the
// joined segment alone; 100 read the most words of the other writers too).
constexpr int32_t kPartedSegmentCost = 100;
// The same for a segment joined otherwise (one part lying over the other in
// x) where the later part stands beside the earlier one or sweeps under it:
// a y whose tail runs back under the b before it, two l written slanting.
// Such joins hold one letter more often, so parting them costs more. Chosen
// on the kai writers' words with every such join parted: 50, 100, 150, 200,
// 250, 300 and 400 read 486/633, 489/644, 491/647, 491/647, 489/647, 489/647
// and 487/643 of them first and among the first five, against 481/632 with
// such segments read whole only.
constexpr int32_t kPartedOverlapCost = 200;
// What a run that begins or ends at a cut inside a written stroke costs more
// than the stroke read whole, and how many cuts one stroke takes at most.
constexpr int32_t kCutStrokeCost = 200;
constexpr int16_t kMaxCutsPerStroke = 3;
// What a letter read from the strokes of one segment taken in another order
// than written costs more than one read in the written order. Writers differ
// in the order of a letter's strokes (a d drawn stem first, then its bowl; an
// H drawn stem, bar, stem), while the templates hold the orders of the
// model's writers only. Chosen on the printed words of the kai writers of
// UNIPEN: 100 to 250 read 528/699 of them first and among the first five, 300
// 528/698, 400 and 500 527/696, against 526/695 in the written order only.
constexpr int32_t kOtherStrokeOrderCost = 300;

struct ArLetterBits {
  uint16_t code;
  uint32_t bits;
};

constexpr uint32_t ArBit(int k) { return 1u << k; }

// Pieces: bit 24 may be the right piece, bit 25 the left one.
constexpr ArLetterBits _ulLetterPairAttrs[] = {
    {'I', ArBit(0) | ArBit(24) | ArBit(25)},  {'l', ArBit(0) | ArBit(24) | ArBit(25)},         {'L', ArBit(1) | ArBit(5) | ArBit(24) | ArBit(25)},
    {'Z', ArBit(1) | ArBit(8) | ArBit(24) | ArBit(25)}, {'z', ArBit(1) | ArBit(8) | ArBit(24) | ArBit(25)}, {'J', ArBit(1) | ArBit(4) | ArBit(24) | ArBit(25)},
    {'T', ArBit(1) | ArBit(24) | ArBit(25)},  {'o', ArBit(2) | ArBit(24) | ArBit(25)},         {'O', ArBit(2) | ArBit(24) | ArBit(25)},
    {'c', ArBit(3) | ArBit(24) | ArBit(25)},  {'C', ArBit(3) | ArBit(24) | ArBit(25)},         {'v', ArBit(6) | ArBit(24) | ArBit(25)},
    {'V', ArBit(6) | ArBit(24) | ArBit(25)},  {'u', ArBit(7) | ArBit(24) | ArBit(25)},         {'U', ArBit(7) | ArBit(24) | ArBit(25)},
    {'k', ArBit(7) | ArBit(24) | ArBit(25)},  {'H', ArBit(7) | ArBit(24) | ArBit(25)},         {'y', ArBit(9) | ArBit(24) | ArBit(25)},
    {'b', ArBit(25)},                 {'n', ArBit(24)},                        {'N', ArBit(24)},
    {'t', ArBit(24)},                 {0x0131, ArBit(0) | ArBit(24) | ArBit(25)},      {'s', ArBit(3) | ArBit(24)},
    {'E', ArBit(20) | ArBit(25)},         {'i', ArBit(15) | ArBit(24)},
};

constexpr ArLetterBits _ulJoinedLetterAttrs[] = {
    {'b', ArBit(12)},          {'D', ArBit(12)},          {'p', ArBit(5) | ArBit(12)},        {'P', ArBit(5) | ArBit(12)},
    {'i', ArBit(5)},           {'a', ArBit(0) | ArBit(1) | ArBit(2) | ArBit(3)},                  {'d', ArBit(0) | ArBit(1) | ArBit(2)},
    {'g', ArBit(0) | ArBit(1) | ArBit(4)},                    {'q', ArBit(0) | ArBit(1)},         {'Q', ArBit(0)},
    {'k', ArBit(6) | ArBit(7) | ArBit(8) | ArBit(9)},             {'K', ArBit(6) | ArBit(7) | ArBit(8) | ArBit(9)},
    {'v', ArBit(7)},           {'V', ArBit(7)},           {'x', ArBit(7)},                {'X', ArBit(7)},
    {'y', ArBit(7)},           {'Y', ArBit(7)},           {'u', ArBit(13)},               {'m', ArBit(10) | ArBit(30)},
    {'B', ArBit(10) | ArBit(30)},  {'r', ArBit(10)},          {'w', ArBit(14) | ArBit(15)},       {'W', ArBit(14) | ArBit(15)},
    {'N', ArBit(11)},          {'G', ArBit(16)},          {'A', ArBit(9)},                {'H', ArBit(9)},
    {'M', ArBit(10) | ArBit(30)},  {0x011E, ArBit(31)},
};

constexpr uint16_t _unMarkBelowLetters[][2] = {
    {'C', 0x00C7}, {'c', 0x00E7}, {'A', 0x0104}, {'a', 0x0105}, {'E', 0x0118}, {'e', 0x0119},
    {'G', 0x0122}, {'I', 0x012E}, {'i', 0x012F}, {'K', 0x0136}, {'k', 0x0137}, {'L', 0x013B},
    {'l', 0x013C}, {'N', 0x0145}, {'n', 0x0146}, {'R', 0x0156}, {'r', 0x0157}, {'S', 0x015E},
    {'s', 0x015F}, {'T', 0x0162}, {'t', 0x0163}, {'U', 0x0172}, {'u', 0x0173},
};

template <size_t N>
bool ArFindBits(const ArLetterBits (&table)[N], uint16_t code, uint32_t* bits) {
  for (const ArLetterBits& entry : table) {
    if (entry.code == code) {
      *bits = entry.bits;
      return true;
    }
  }
  *bits = 0;
  return false;
}

uint16_t ArMarkBelowForm(uint16_t code) {
  for (const auto& pair : _unMarkBelowLetters) {
    if (pair[0] == code) return pair[1];
  }
  return 0;
}

bool ArLetterModeAllowed(const RECOG_CONTEXT* context) {
  return (context->nRecogMode & RECOG_MODE_LETTERS) != 0;
}

// A language bit other than 15, 22 and 31 of nLangMask1.
bool ArHasLanguageBits(uint32_t mask) { return (mask & ~(ArBit(15) | ArBit(22) | ArBit(31))) != 0; }

void ArFreeCellList(SEG_CELL* cell) {
  varnel::Memory::Deallocate(cell->pResult);
  cell->pResult = nullptr;
  cell->nCost = kNoReadingCost;
}



SEG_NODE* ArBuildSegments(const RECOG_CONTEXT* context, const INK_DATA* ink, int16_t* count, bool join,
                          SEG_MEETING_JOINS* meetings = nullptr, SEG_MEETING_JOINS* others = nullptr);
SEG_CELL* ArRecognizeCells(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* group, int16_t ref,
                           const SEG_MEETING_JOINS* meetings, const SEG_MEETING_JOINS* others = nullptr,
                           const SEG_MEETING_JOINS* cuts = nullptr);

}  // namespace

int16_t INK_GetBoxWidth(const INK_BOX& box) { return static_cast<int16_t>(box.right + 1 - box.left); }

void STROKE_SetInkBox(const INK_BOX& box, STROKE_DATA* data) {
  if (data == nullptr) return;
  data->nMinX = box.left;
  data->nMinY = box.top;
  data->nMaxX = box.right;
  data->nMaxY = box.bottom;
  data->nCenterX = static_cast<int16_t>((box.left + box.right) / 2);
  data->nCenterY = static_cast<int16_t>((box.top + box.bottom) / 2);
  data->nWidth = static_cast<int16_t>(std::max(box.right - box.left, 1));
  data->nHeight = static_cast<int16_t>(std::max(box.bottom - box.top, 1));
  data->nSize = std::max(data->nWidth, data->nHeight);
}

uint16_t ARUNON_CompareBoxes(const INK_BOX& a, const INK_BOX& b) {
  const int32_t ox = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
  const int32_t oy = std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1;
  uint16_t bits = 0;
  if (ox >= 0) bits |= 0x01;
  if (oy >= 0) bits |= 0x02;
  if (bits != 0x03) return bits;
  const bool bSpansAx = b.left < a.left && a.right < b.right;
  const bool aSpansBx = a.left < b.left && b.right < a.right;
  const bool bSpansAy = b.top < a.top && a.bottom < b.bottom;
  const bool aSpansBy = a.top < b.top && b.bottom < a.bottom;
  if (bSpansAx) {
    bits |= 0x40;
    if (bSpansAy) bits |= 0x80;
    else if (aSpansBy) bits |= 0x20;
  } else if (aSpansBx) {
    bits |= 0x10;
    if (aSpansBy) bits |= 0x20;
    else if (bSpansAy) bits |= 0x80;
  }
  return bits;
}

namespace {
void ArPenalizeFirst(RECOG_RESULT* list, int32_t p) {
  if (p == kWorstScore) {
    list->udCandList[0].nScore = kWorstScore;
  } else {
    CAND_AddScore(list, p);
  }
}
}  // namespace

bool ARUNON_PenalizeClosePair(const INK_BOX& a, const INK_BOX& b, RECOG_RESULT* list, int32_t t, int32_t p) {
  const int32_t ox = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
  if (ox < 0 && ox <= t) return false;
  ArPenalizeFirst(list, p);
  return true;
}

bool ARUNON_PenalizeOverlapRatio(const INK_BOX& a, const INK_BOX& b, RECOG_RESULT* list, int32_t limit,
                                 int32_t p) {
  const int32_t ox = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
  const int32_t wa = std::max<int32_t>(INK_GetBoxWidth(a), 1);
  const int32_t wb = std::max<int32_t>(INK_GetBoxWidth(b), 1);
  const int32_t r = std::max(ox * 100 / wa, ox * 100 / wb);
  if (r <= limit) return false;
  ArPenalizeFirst(list, p);
  return true;
}

bool ARUNON_CheckLetterPair(uint16_t L, uint16_t R, const RECOG_RESULT* joined, const INK_BOX& boxR,
                            const INK_BOX& boxL, RECOG_RESULT* list) {
  if (joined == nullptr || joined->nCand < 1) return false;
  const uint16_t C = joined->udCandList[0].unCode;
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
  ArFindBits(_ulLetterPairAttrs, L, &a);
  ArFindBits(_ulLetterPairAttrs, R, &b);
  const bool joinedKnown = ArFindBits(_ulJoinedLetterAttrs, C, &c);
  auto has = [](uint32_t v, int k) { return (v & ArBit(k)) != 0; };
  auto reject = [&](int32_t t) { return ARUNON_PenalizeClosePair(boxR, boxL, list, t, kWorstScore); };
  if (!(has(a, 25) && joinedKnown && has(b, 24))) return false;
  if (has(a, 0) && has(b, 2) && has(c, 5)) return reject(-4);
  if ((has(a, 0) || has(a, 1)) && has(b, 3)) {
    if (has(c, 1)) {
      if (joined->udCandList[0].nScore > 699) return false;
      list->udCandList[0].nScore = kWorstScore;
      return true;
    }
    if (has(a, 0) && has(c, 6)) return reject(-6);
  }
  if (has(b, 0)) {
    if ((has(a, 2) || has(a, 3)) && has(c, 0)) return reject(-4);
    if (has(a, 0) && has(c, 7)) return reject(-4);
  }
  const bool q = has(a, 2) || has(a, 3);
  if ((L == 'b' || has(a, 5) || has(a, 6) || has(a, 7)) && (has(b, 0) || has(b, 5)) && has(c, 13)) {
    return reject(-4);
  }
  int step = q ? 6 : 7;
  // The remaining steps, followed as a chain of numbered steps.
  for (int guard = 0; guard < 32; ++guard) {
    switch (step) {
      case 6:
        if (has(b, 4)) {
          if (has(c, 4)) return reject(-4);
          step = has(a, 0) ? 8 : 10;
        } else {
          step = has(a, 0) ? 9 : 10;
        }
        break;
      case 7:
        if (has(a, 0)) step = has(b, 4) ? 8 : 9;
        else step = has(a, 6) ? 11 : (has(a, 2) ? 13 : 15);
        break;
      case 8:
        if (has(c, 12)) return reject(-4);
        step = 9;
        break;
      case 9:
        if (R == 'n' && has(c, 10)) return reject(-8);
        if (has(a, 6)) {
          step = 11;
          break;
        }
        if (has(b, 6) && has(c, 11)) return reject(-4);
        step = has(a, 2) ? 13 : 14;
        break;
      case 10:
        step = has(a, 6) ? 11 : 12;
        break;
      case 11:
        if (!has(b, 6)) {
          step = 12;
          break;
        }
        if (has(c, 14)) return reject(-4);
        if (has(a, 0)) {
          if (has(c, 11)) return reject(-4);
          step = has(a, 2) ? 13 : 14;
        } else {
          step = has(a, 2) ? 13 : 15;
        }
        break;
      case 12:
        if (has(a, 2)) step = 13;
        else step = has(a, 0) ? 14 : 15;
        break;
      case 13:
        if ((has(b, 5) && has(c, 2)) || (has(b, 8) && has(c, 3))) return reject(-4);
        step = has(a, 0) ? 14 : 15;
        break;
      case 14:
        if (has(b, 5) && has(c, 8)) return reject(-4);
        if (R == 'N') {
          if (has(c, 15)) return reject(-4);
          step = 17;
        } else if (has(a, 3) && R == 'T') {
          if (has(c, 16)) return reject(-4);
          step = has(a, 0) ? 16 : 19;
        } else {
          step = 16;
        }
        break;
      case 15:
        if (has(a, 3) && R == 'T') {
          if (has(c, 16)) return reject(-4);
          step = 19;
        } else {
          step = 18;
        }
        break;
      case 16:
        if ((R == 't' || R == 'T') && has(c, 9)) return reject(0);
        step = 17;
        break;
      case 17:
        if ((has(b, 7) || has(b, 9)) && has(c, 30)) return reject(-6);
        step = 18;
        break;
      case 18:
        if (!has(a, 20) && !has(a, 3)) return false;
        step = 19;
        break;
      case 19:
        if (has(b, 15) && has(c, 31)) return reject(-6);
        return false;
      default:
        return false;
    }
  }
  return false;
}

void ARUNON_CheckDigitReach(const SEGMENTATION* group, int16_t i, int16_t j, int16_t ref, RECOG_RESULT* list) {
  if (list->nCand < 1) return;
  const uint16_t c = list->udCandList[0].unCode;
  const int16_t d5 = static_cast<int16_t>(-(ref / 5));
  auto grow = [&](int32_t d, int16_t k) { return SEG_GrowStrokeGroup(group, i, j, static_cast<int16_t>(d), k, 6) != 0; };
  if (c == '0') {
    if (grow(-(ref / 2), 0)) CAND_AddScore(list, 600);
    else if (grow(d5, 0)) CAND_AddScore(list, 300);
  } else if (c == '1') {
    if (grow(ref / 10, 0)) CAND_AddScore(list, 300);
  } else if (c == '2') {
    if (grow(d5, 1)) CAND_AddScore(list, 150);
  } else if (c == '7') {
    if (grow(ref / 7, 2)) CAND_AddScore(list, 300);
  }
}

void ARUNON_CheckNeighbourPairs(const SEGMENTATION* group, int16_t i, int16_t j, RECOG_RESULT* list,
                                SEG_CELL* matrix) {
  if (i < 1 || list->nCand < 1) return;
  const int16_t n = group->nSegments;
  const uint16_t R = list->udCandList[0].unCode;
  INK_BOX boxR;
  INK_GetStrokeRangeBox(&boxR, group, i, j);
  const SEG_CELL* left = SEG_CellAt(matrix, static_cast<int16_t>(i - 1), static_cast<int16_t>(i - 1), n);
  SEG_CELL* joined = SEG_CellAt(matrix, static_cast<int16_t>(i - 1), j, n);
  if (left->pResult != nullptr && joined->pResult != nullptr && left->pResult->nCand > 0) {
    const uint16_t L = left->pResult->udCandList[0].unCode;
    if (ARUNON_CheckLetterPair(L, R, joined->pResult, boxR, group->pudBox[i - 1], list)) {
      if (L == 'l' && (R == 'k' || R == 'n') && joined->pResult->udCandList[0].unCode == 'B') {
        joined->pResult->udCandList[0].unCode = 'M';
      }
      return;
    }
  }
  uint32_t bits = 0;
  ArFindBits(_ulLetterPairAttrs, R, &bits);
  if ((bits & ArBit(24)) != 0 && (bits & (ArBit(0) | ArBit(5))) != 0) {
    if (ARUNON_PenalizeOverlapRatio(boxR, group->pudBox[i - 1], list, 10, kWorstScore)) return;
  }
  if (i >= 2) {
    const SEG_CELL* pair = SEG_CellAt(matrix, static_cast<int16_t>(i - 2), static_cast<int16_t>(i - 1), n);
    const SEG_CELL* whole = SEG_CellAt(matrix, static_cast<int16_t>(i - 2), j, n);
    if (pair->pResult != nullptr && whole->pResult != nullptr && pair->pResult->nCand > 0) {
      INK_BOX boxL;
      INK_GetStrokeRangeBox(&boxL, group, static_cast<int16_t>(i - 2), static_cast<int16_t>(i - 1));
      ARUNON_CheckLetterPair(pair->pResult->udCandList[0].unCode, R, whole->pResult, boxR, boxL, list);
    }
  }
}

namespace {
// A c read from one stroke that begins at mid-height in the left half of
// its box and first runs to the right is a printed e drawn bar first: a c
// begins at its top right and runs left. The e goes to the head of the
// list, the c stays next.
void ARUNON_CheckBarFirstE(const RECOG_CONTEXT* context, const CHAR_INK_DATA* cellInk, RECOG_RESULT* list) {
  const uint16_t c = list->udCandList[0].unCode;
  if ((c != 'c' && c != 'C') || cellInk->nStrokes != 1 || cellInk->nPoints < 6) return;
  if ((context->nRecogMode & RECOG_MODE_LOWER) == 0) return;
  int32_t left = INT16_MAX, right = INT16_MIN, top = INT16_MAX, bottom = INT16_MIN;
  for (int16_t k = 0; k < cellInk->nPoints; ++k) {
    left = std::min<int32_t>(left, cellInk->udPoint[k].x);
    right = std::max<int32_t>(right, cellInk->udPoint[k].x);
    top = std::min<int32_t>(top, cellInk->udPoint[k].y);
    bottom = std::max<int32_t>(bottom, cellInk->udPoint[k].y);
  }
  const int32_t w = right - left, h = bottom - top;
  if (w < 4 || h < 4) return;
  const TarvoPoint start = cellInk->udPoint[0];
  if (10 * (start.y - top) < 3 * h || 10 * (start.y - top) > 7 * h || 2 * (start.x - left) > w) return;
  // The bar: within the stroke's first third the pen reaches the right
  // part of the box without leaving the middle band.
  const int16_t third = static_cast<int16_t>(cellInk->nPoints / 3);
  int32_t reach = start.x;
  for (int16_t k = 1; k <= third; ++k) {
    const TarvoPoint& pt = cellInk->udPoint[k];
    if (4 * std::abs(pt.y - start.y) > h) break;
    reach = std::max<int32_t>(reach, pt.x);
  }
  if (2 * (reach - left) < w) return;
  CAND_Insert(list, 'e', kMaxCandidates);
  CAND_RemoveDuplicates(list);
}
}  // namespace

void ARUNON_ApplyCellRules(const RECOG_CONTEXT* context, const CHAR_INK_DATA* cellInk, const SEGMENTATION* group,
                           int16_t ref, int16_t i, int16_t j, RECOG_RESULT* list, SEG_CELL* matrix) {
  if (list->nCand < 1) return;
  ARUNON_CheckBarFirstE(context, cellInk, list);
  static constexpr uint16_t kStems[] = {'1', 'l', 0x012E, 0x0131, 0x013C, 0x0399, 0x03B9, 0x03BE, 0x0406};
  const CAND_ITEM& first = list->udCandList[0];
  if (first.nScore < 80 && std::find(std::begin(kStems), std::end(kStems), first.unCode) != std::end(kStems)) {
    CAND_AddScore(list, 80 - first.nScore);
  }
  if (cellInk->nStrokes > 1) CAND_DivideTopScore(list, cellInk->nStrokes);
  const bool digitRule = (context->nRecogMode & (RECOG_MODE_DIGIT | RECOG_MODE_SYMBOL)) != 0;
  const bool oneStroke = group->pnBoundary[j + 1] - group->pnBoundary[i] == 1;
  if (ArLetterModeAllowed(context)) {
    const uint32_t mask = context->nLangMask1;
    if (!(mask != 0 && !ArHasLanguageBits(mask))) ARUNON_CheckNeighbourPairs(group, i, j, list, matrix);
  }
  if (digitRule && oneStroke && list->nCand > 0) ARUNON_CheckDigitReach(group, i, j, ref, list);
}

bool RUNON_IsPeriodDot(const RECOG_CONTEXT* context, const CHAR_INK_DATA* piece, const INK_DATA* ink, int16_t from,
                       int16_t to) {
  if (to - from != 1 || CHAR_IsDotInk(piece, 7) == 0) return false;
  if (from == 0 || (context->nRecogMode & RECOG_MODE_SYMBOL) != 0) return true;
  return RUNON_IsPeriodAfterWord(context, piece, ink, from);
}

SEG_NODE* ARUNON_BuildStrokeSegments(const RECOG_CONTEXT* context, const INK_DATA* ink, int16_t* count) {
  return ArBuildSegments(context, ink, count, true);
}

namespace {

// Set while a word is read again with its dots joining the letters after them.
bool gDotJoinsNext = false;

// The number of strokes of [first, end) that continue the stroke before them
// (cut out of one written stroke).
int16_t ArCutsWithin(const SEG_MEETING_JOINS* cuts, int16_t first, int16_t end) {
  if (cuts == nullptr) return 0;
  int16_t n = 0;
  for (int16_t k = static_cast<int16_t>(first + 1); k < end && k <= kMaxInkStrokes; ++k) {
    n = static_cast<int16_t>(n + (cuts->test(static_cast<size_t>(k)) ? 1 : 0));
  }
  return n;
}

// Joins again, in a piece copied from stroke `first` of the cut ink on, the
// strokes that were cut out of one written stroke: the piece reads that
// stroke as written. Each cut stroke begins with the point its stroke before
// ended with, which goes.
bool ArRejoinCuts(CHAR_INK_DATA* piece, const SEG_MEETING_JOINS* cuts, int16_t first) {
  if (cuts == nullptr) return true;
  for (int16_t s = static_cast<int16_t>(piece->nStrokes - 1); s >= 1; --s) {
    const int32_t k = first + s;
    if (k > kMaxInkStrokes || !cuts->test(static_cast<size_t>(k))) continue;
    const int16_t begin = piece->nStrokeEnd[s];
    for (int16_t p = begin; p + 1 < piece->nPoints; ++p) piece->udPoint[p] = piece->udPoint[p + 1];
    for (int16_t t = s; t < piece->nStrokes; ++t) piece->nStrokeEnd[t] = static_cast<int16_t>(piece->nStrokeEnd[t + 1] - 1);
    piece->nStrokes = static_cast<int16_t>(piece->nStrokes - 1);
    piece->nPoints = static_cast<int16_t>(piece->nPoints - 1);
  }
  return piece->nStrokes >= 1;
}

// A straight stroke of a letter drawn against the way the templates'
// writers draw it: a stem or slant drawn upward, a bar drawn from right to
// left. Straight: no point lies further from the line between its ends than
// an eighth of that line's length.
bool ArIsStrokeDrawnBack(const CHAR_INK_DATA& ink, int16_t s) {
  const int16_t begin = ink.nStrokeEnd[s];
  const int16_t end = ink.nStrokeEnd[s + 1];
  if (end - begin < 3) return false;
  const int64_t dx = int64_t{ink.udPoint[end - 1].x} - ink.udPoint[begin].x;
  const int64_t dy = int64_t{ink.udPoint[end - 1].y} - ink.udPoint[begin].y;
  const int64_t chord2 = dx * dx + dy * dy;
  if (chord2 == 0) return false;
  for (int16_t q = begin; q < end; ++q) {
    const int64_t px = int64_t{ink.udPoint[q].x} - ink.udPoint[begin].x;
    const int64_t py = int64_t{ink.udPoint[q].y} - ink.udPoint[begin].y;
    // distance from the chord > chord / 8, squared: cross^2 * 64 > chord^4
    const int64_t cross = px * dy - py * dx;
    if (static_cast<double>(cross) * static_cast<double>(cross) * 64.0 >
        static_cast<double>(chord2) * static_cast<double>(chord2)) {
      return false;
    }
  }
  return (dy < 0 ? -dy : dy) >= (dx < 0 ? -dx : dx) ? dy < 0 : dx < 0;
}

// Readings of the piece in _udInkC with its strokes in every order other
// than written, each kOtherStrokeOrderCost further, a code once at its best
// score, best first in `others` (at most kMaxCandidates). Only a piece of
// one to three strokes none of which is a tap (a point written twice): a
// tap's place among the strokes is what tells a dot from a letter's part. At
// most five further readings of the piece; with `lastTwo`, for three strokes
// one: the last two swapped. A piece with straight strokes drawn back (an
// F's or E's bars drawn towards the stem, a stem drawn upward) is read so
// too, in its written order and those others, with those strokes drawn the
// other way, as the templates' writers draw them. False when none was read.
bool ArReadOtherStrokeOrders(RECOG_CONTEXT* context, RECOG_RESULT* others, bool lastTwo = false) {
  static CHAR_INK_DATA turned;
  static CHAR_INK_DATA reordered;
  static RECOG_RESULT read;
  std::memset(others, 0, sizeof(*others));
  const int16_t n = _udInkC.nStrokes;
  if (n < 1 || n > 3) return false;
  for (int16_t k = 0; k < n; ++k) {
    if (_udInkC.nStrokeEnd[k + 1] - _udInkC.nStrokeEnd[k] < 3) return false;
  }
  bool anyTurned = false;
  for (int16_t k = 0; k < n; ++k) {
    if (!ArIsStrokeDrawnBack(_udInkC, k)) continue;
    if (!anyTurned) turned = _udInkC;
    std::reverse(turned.udPoint + turned.nStrokeEnd[k], turned.udPoint + turned.nStrokeEnd[k + 1]);
    anyTurned = true;
  }
  auto readOrders = [&](const CHAR_INK_DATA& source, bool written) {
    int order[3] = {0, 1, 2};
    bool first = written;
    while (first || std::next_permutation(order, order + n)) {
      first = false;
      if (lastTwo && !(order[0] == 0 && order[1] == n - 1 && order[n - 1] == n - 2) &&
          !(order[0] == 0 && order[1] == 1 && order[n - 1] == n - 1)) {
        continue;
      }
      int16_t points = 0;
      reordered.nStrokeEnd[0] = 0;
      for (int16_t s = 0; s < n; ++s) {
        for (int16_t q = source.nStrokeEnd[order[s]]; q < source.nStrokeEnd[order[s] + 1]; ++q) {
          reordered.udPoint[points++] = source.udPoint[q];
        }
        reordered.nStrokeEnd[s + 1] = points;
      }
      reordered.nStrokes = n;
      reordered.nPoints = points;
      std::memset(&read, 0, sizeof(read));
      if (CHAR_RecognizeLatinArabicAndCheck(context, &reordered, &read) == 0) continue;
      for (int16_t k = 0; k < std::min<int16_t>(read.nCand, kMaxCandidates); ++k) {
        CAND_ITEM item = read.udCandList[k];
        item.nScore = static_cast<int16_t>(std::min<int32_t>(item.nScore + kOtherStrokeOrderCost, kWorstScore));
        int16_t at = 0;
        while (at < others->nCand && others->udCandList[at].unCode != item.unCode) ++at;
        if (at < others->nCand) {
          if (item.nScore < others->udCandList[at].nScore) others->udCandList[at] = item;
        } else if (others->nCand < kMaxCandidates) {
          others->udCandList[others->nCand++] = item;
        } else if (item.nScore < others->udCandList[kMaxCandidates - 1].nScore) {
          others->udCandList[kMaxCandidates - 1] = item;
        }
        std::stable_sort(others->udCandList, others->udCandList + others->nCand,
                         [](const CAND_ITEM& a, const CAND_ITEM& b) { return a.nScore < b.nScore; });
      }
    }
  };
  readOrders(_udInkC, false);
  if (anyTurned) readOrders(turned, true);
  return others->nCand > 0;
}

// Merges the readings `others` into the list (a code once, at its better
// score), best first, at most kMaxCandidates.
void ArMergeReadings(RECOG_RESULT* list, const RECOG_RESULT& others) {
  CAND_ITEM merged[2 * kMaxCandidates];
  int16_t count = 0;
  for (int16_t k = 0; k < std::clamp<int16_t>(list->nCand, 0, kMaxCandidates); ++k) merged[count++] = list->udCandList[k];
  const int16_t written = count;
  for (int16_t k = 0; k < std::clamp<int16_t>(others.nCand, 0, kMaxCandidates); ++k) {
    const CAND_ITEM& item = others.udCandList[k];
    int16_t at = 0;
    while (at < written && merged[at].unCode != item.unCode) ++at;
    if (at == written) {
      merged[count++] = item;
    } else if (item.nScore < merged[at].nScore) {
      merged[at].nScore = item.nScore;
      merged[at].unFlags = item.unFlags;
    }
  }
  std::stable_sort(merged, merged + count, [](const CAND_ITEM& a, const CAND_ITEM& b) { return a.nScore < b.nScore; });
  const int16_t keep = std::min<int16_t>(count, kMaxCandidates);
  for (int16_t k = 0; k < keep; ++k) list->udCandList[k] = merged[k];
  list->nCand = keep;
}

// The word's ink with a stroke cut where it may hold two letters written in
// one movement: at a bottom turn of the pen (it went down by a sixth of
// `size`, the tallest stroke's height, and comes up again as much) with a
// sixth of that size of the stroke before it in x and a quarter after it.
// The stroke before the turn may end a narrow letter (the h of "he", an e
// or a t, a sixth of an ascender's height wide); the turn at the foot of
// the stroke's first downstroke stays uncut, and so does a tail too short
// for a letter after it. Each cut stroke starts at the point its part before
// ends with; cuts marks it. False (and no cut) when nothing is cut or the
// cut ink would not fit its record.
INK_DATA _udCutInk;
int16_t gLeftmost[kMaxInkPoints];
int16_t gRightmost[kMaxInkPoints];

bool ArCutStrokes(const INK_DATA* ink, int16_t size, INK_DATA* out, SEG_MEETING_JOINS* cuts) {
  cuts->reset();
  if (ink == nullptr || size < 8) return false;
  const int32_t drop = std::max<int32_t>(2, size / 6);
  const int32_t before = std::max<int32_t>(2, size / 6);
  const int32_t after = std::max<int32_t>(2, size / 4);
  int16_t strokes = 0;
  int16_t points = 0;
  out->nStrokeEnd[0] = 0;
  bool any = false;
  for (int16_t s = 0; s < ink->nStrokes; ++s) {
    const int16_t begin = ink->nStrokeEnd[s];
    const int16_t end = ink->nStrokeEnd[s + 1];
    if (begin < 0 || end < begin || end > kMaxInkPoints) {
      cuts->reset();
      return false;
    }
    // The stroke's leftmost x up to each point and rightmost x from it on.
    for (int16_t p = begin; p < end; ++p) {
      const int16_t x = ink->udPoint[p].x;
      gLeftmost[p] = p > begin ? std::min(gLeftmost[p - 1], x) : x;
    }
    for (int16_t p = static_cast<int16_t>(end - 1); p >= begin; --p) {
      const int16_t x = ink->udPoint[p].x;
      gRightmost[p] = p + 1 < end ? std::max(gRightmost[p + 1], x) : x;
    }
    // The bottom turns of the stroke, found with a hysteresis of `drop`.
    int16_t at[kMaxCutsPerStroke];
    int16_t found = 0;
    int16_t top = begin;
    int16_t bottom = -1;
    for (int16_t p = begin; p < end && found < kMaxCutsPerStroke; ++p) {
      const INK_POINT& q = ink->udPoint[p];
      if (bottom < 0) {
        if (q.y < ink->udPoint[top].y) top = p;
        else if (q.y - ink->udPoint[top].y >= drop) bottom = p;
      } else if (q.y > ink->udPoint[bottom].y) {
        bottom = p;
      } else if (ink->udPoint[bottom].y - q.y >= drop) {
        const int32_t x = ink->udPoint[bottom].x;
        if (x - gLeftmost[bottom] >= before && gRightmost[bottom] - x >= after) at[found++] = bottom;
        top = p;
        bottom = -1;
      }
    }
    if (strokes + found + 1 > kMaxInkStrokes || points + (end - begin) + found > kMaxInkPoints) {
      cuts->reset();
      return false;
    }
    int16_t from = begin;
    for (int16_t c = 0; c <= found; ++c) {
      const int16_t to = c < found ? static_cast<int16_t>(at[c] + 1) : end;
      for (int16_t p = from; p < to; ++p) out->udPoint[points++] = ink->udPoint[p];
      out->nStrokeEnd[++strokes] = points;
      if (c < found) {
        // The next part starts where this one ends.
        cuts->set(static_cast<size_t>(strokes));
        from = at[c];
        any = true;
      }
    }
  }
  out->nStrokes = strokes;
  out->nPoints = points;
  if (!any) cuts->reset();
  return any;
}

// The one-point strokes (pen taps) of strokes [first, end) of the ink.
int16_t ArTapsWithin(const INK_DATA* ink, int16_t first, int16_t end) {
  int16_t n = 0;
  for (int16_t s = first; s < end && s < ink->nStrokes; ++s) {
    n = static_cast<int16_t>(n + (ink->nStrokeEnd[s + 1] - ink->nStrokeEnd[s] == 1 ? 1 : 0));
  }
  return n;
}

// A pen tap that lies within the box of a piece's other strokes (a
// twentieth of its height around it) is the pen touching down on the
// letter it writes, not a dot: it goes from the piece, which keeps the
// letter's shape (an E whose writer tapped twice on its top bar, or eight
// times where its middle bar then went, matched no template and left its
// word unread). Dots above or beside the letter stay. False when nothing is
// left of the piece.
bool ArDropInnerTaps(CHAR_INK_DATA* piece) {
  if (piece->nStrokes < 2) return true;
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (int16_t s = 0; s < piece->nStrokes; ++s) {
    if (piece->nStrokeEnd[s + 1] - piece->nStrokeEnd[s] < 2) continue;
    for (int16_t k = piece->nStrokeEnd[s]; k < piece->nStrokeEnd[s + 1]; ++k) {
      left = std::min<int32_t>(left, piece->udPoint[k].x);
      right = std::max<int32_t>(right, piece->udPoint[k].x);
      top = std::min<int32_t>(top, piece->udPoint[k].y);
      bottom = std::max<int32_t>(bottom, piece->udPoint[k].y);
    }
  }
  if (left > right) return true;  // taps only
  const int32_t margin = std::max<int32_t>(1, (bottom - top) / 20);
  int16_t strokes = 0;
  int16_t points = 0;
  for (int16_t s = 0; s < piece->nStrokes; ++s) {
    const int16_t begin = piece->nStrokeEnd[s];
    const int16_t end = piece->nStrokeEnd[s + 1];
    if (end - begin == 1) {
      const TarvoPoint& p = piece->udPoint[begin];
      if (p.x >= left - margin && p.x <= right + margin && p.y >= top - margin && p.y <= bottom + margin) continue;
    }
    piece->nStrokeEnd[strokes] = points;
    for (int16_t k = begin; k < end; ++k) piece->udPoint[points++] = piece->udPoint[k];
    ++strokes;
  }
  piece->nStrokeEnd[strokes] = points;
  piece->nStrokes = strokes;
  piece->nPoints = points;
  return strokes >= 1;
}

// A stroke of a single point (a pen tap: the dot of an i or a j) is kept
// by the shape features as a dot that no template of several strokes can
// match, so a letter holding one had no reading and, its column left empty,
// the whole word none. In a piece of several strokes each such point is
// written twice: the tap becomes a stroke of no length at its place, which
// the templates' short dot strokes match. A piece of one stroke keeps its
// single point for the dot rules. False when the piece has no room.
bool ArWidenTaps(CHAR_INK_DATA* piece) {
  if (piece->nStrokes < 2) return true;
  int16_t taps = 0;
  for (int16_t s = 0; s < piece->nStrokes; ++s) {
    taps += piece->nStrokeEnd[s + 1] - piece->nStrokeEnd[s] == 1 ? 1 : 0;
  }
  if (taps == 0) return true;
  if (piece->nPoints + taps > kMaxCharPoints - 1) return false;
  // From the last stroke back, each point moves up by the taps before it.
  int16_t shift = taps;
  for (int16_t s = static_cast<int16_t>(piece->nStrokes - 1); s >= 0; --s) {
    const int16_t begin = piece->nStrokeEnd[s];
    const int16_t end = piece->nStrokeEnd[s + 1];
    piece->nStrokeEnd[s + 1] = static_cast<int16_t>(end + shift);
    if (end - begin == 1) {
      piece->udPoint[begin + shift] = piece->udPoint[begin];
      --shift;
    }
    for (int16_t k = static_cast<int16_t>(end - 1); k >= begin; --k) piece->udPoint[k + shift] = piece->udPoint[k];
  }
  piece->nPoints = static_cast<int16_t>(piece->nPoints + taps);
  return true;
}

SEG_NODE* ArBuildSegments(const RECOG_CONTEXT*, const INK_DATA* ink, int16_t* count, bool join,
                          SEG_MEETING_JOINS* meetings, SEG_MEETING_JOINS* others) {
  if (count != nullptr) *count = 0;
  if (ink == nullptr || ink->nStrokes < 1 || ink->nStrokes > kMaxInkStrokes) return nullptr;
  SEG_NODE head{};
  SEG_NODE* tail = &head;
  int16_t n = 0;
  for (int16_t k = 0; k < ink->nStrokes; ++k) {
    tail = SEG_AddSegment(tail, _udStrokeBoxes[k], 0, k, static_cast<int16_t>(k + 1));
    if (tail == nullptr) {
      SEG_FreeNodeList(head.pNext);
      return nullptr;
    }
    ++n;
  }
  // The strokes of one printed letter are kept together.
  if (join) return SEG_JoinLetterSegments(ink, head.pNext, count, meetings, others);
  if (count != nullptr) *count = n;
  return head.pNext;
}

}  // namespace

SEG_CELL* ARUNON_RecognizeCells(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* group,
                                int16_t ref) {
  return ArRecognizeCells(context, ink, group, ref, nullptr);
}

namespace {

SEG_CELL* ArRecognizeCells(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* group, int16_t ref,
                           const SEG_MEETING_JOINS* meetings, const SEG_MEETING_JOINS* others,
                           const SEG_MEETING_JOINS* cuts) {
  if (group == nullptr || group->nSegments < 1) return nullptr;
  const int16_t n = group->nSegments;
  const int16_t* b = group->pnBoundary;
  RECOG_CONTEXT local = *context;
  if (local.nCandidate < kMaxCandidates) local.nCandidate = kMaxCandidates;
  const size_t cells = static_cast<size_t>(n + 1) * static_cast<size_t>(n);
  auto* matrix = static_cast<SEG_CELL*>(varnel::Memory::Allocate(sizeof(SEG_CELL) * cells));
  if (matrix == nullptr) return nullptr;
  std::memset(matrix, 0, sizeof(SEG_CELL) * cells);
  _pudStrokeData = &_udStrokeData;
  std::memset(&_udStrokeData, 0, sizeof(_udStrokeData));
  std::memset(&_udInkC, 0, sizeof(_udInkC));
  for (int16_t i = 0; i < n; ++i) {
    for (int16_t j = i; j < n; ++j) {
      SEG_CELL* cell = SEG_CellAt(matrix, i, j, n);
      cell->nCost = kNoReadingCost;
      // At most six strokes a letter, taps inside it aside (known once the
      // piece is read out).
      const int16_t written = static_cast<int16_t>(b[j + 1] - b[i] - ArCutsWithin(cuts, b[i], b[j + 1]));
      if (written - ArTapsWithin(ink, b[i], b[j + 1]) >= 7) continue;
      if (!INK_CopyStrokeRange(ink, b[i], b[j + 1], &_udInkC) || !ArRejoinCuts(&_udInkC, cuts, b[i]) ||
          !ArDropInnerTaps(&_udInkC) || _udInkC.nStrokes >= 7 || !ArWidenTaps(&_udInkC)) {
        continue;
      }
      auto* list = static_cast<RECOG_RESULT*>(varnel::Memory::Allocate(sizeof(RECOG_RESULT)));
      if (list == nullptr) {
        // The group record stays with the caller: only the lists and the
        // matrix go.
        SEG_FreeCellMatrix(matrix, n);
        return nullptr;
      }
      std::memset(list, 0, sizeof(*list));
      if (RUNON_IsPeriodDot(&local, &_udInkC, ink, b[i], b[j + 1])) {
        if ((local.nRecogMode & RECOG_MODE_SYMBOL) == 0) {
          // A dot that cannot be read as a period has no reading of its own:
          // its runs stay empty, so that the dot joins the letter it belongs
          // to (the dot of an i) instead of vanishing at no cost. When the
          // word had no reading so, the runs that join it with the letters
          // after it are read.
          varnel::Memory::Deallocate(list);
          if (gDotJoinsNext) continue;
          for (int16_t k = j; k < n; ++k) SEG_CellAt(matrix, i, k, n)->nCost = kNoReadingCost;
          break;
        }
        list->nCand = 1;
        list->udCandList[0].unCode = '.';
        list->udCandList[0].nScore = 200;
        if (SEG_GrowStrokeGroup(group, i, j, static_cast<int16_t>(ref / 10), 0, 6) != 0) {
          list->udCandList[0].nScore = 500;
        }
        INK_BOX box;
        INK_GetBoundingBox(_udInkC.udPoint, 0, _udInkC.nPoints, &box);
        list->udCandList[0].udBox = box;
        STROKE_SetInkBox(box, _pudStrokeData);
      } else {
        // The strokes of one segment (those of one letter) are also read in
        // the other orders, before the written order, whose reading the
        // engine's stroke record then holds for the rules below. Three
        // strokes over several segments are read with their last two
        // swapped: a capital whose bars its writer draws in another order
        // and apart from its stem (an F's middle bar before its top bar, an
        // H's bar between its stems). Every order of those, or both orders
        // of two strokes over two segments (most often two letters), would
        // take a quarter to half as long again for a word. A run of one to
        // three strokes with a straight stroke drawn back is also read with
        // it turned.
        static RECOG_RESULT others;
        const bool reordered = ArReadOtherStrokeOrders(&local, &others, i != j);
        if (CHAR_RecognizeLatinArabicAndCheck(&local, &_udInkC, list) == 0) list->nCand = 0;
        if (reordered) ArMergeReadings(list, others);
        if (list->nCand < 1) {
          varnel::Memory::Deallocate(list);
          continue;
        }
      }
      list->nStrokes = b[j + 1];
      ARUNON_ApplyCellRules(&local, &_udInkC, group, ref, i, j, list, matrix);
      // A run that begins or ends inside a joined segment (takes one of the
      // letters written touching or overlapping, or a part of one letter).
      if (cuts != nullptr && ((i > 0 && cuts->test(static_cast<size_t>(b[i]))) ||
                              (j + 1 < n && cuts->test(static_cast<size_t>(b[j + 1]))))) {
        CAND_AddScore(list, kCutStrokeCost);
      } else if (meetings != nullptr && ((i > 0 && meetings->test(static_cast<size_t>(b[i]))) ||
                                  (j + 1 < n && meetings->test(static_cast<size_t>(b[j + 1]))))) {
        CAND_AddScore(list, kPartedSegmentCost);
      } else if (others != nullptr && ((i > 0 && others->test(static_cast<size_t>(b[i]))) ||
                                       (j + 1 < n && others->test(static_cast<size_t>(b[j + 1]))))) {
        CAND_AddScore(list, kPartedOverlapCost);
      }
      if (list->nCand < 1 || list->udCandList[0].unCode == kRejectCode) {
        varnel::Memory::Deallocate(list);
        continue;
      }
      cell->pResult = list;
      cell->nCost = list->udCandList[0].nScore;
    }
    // A column without any reading cuts the group.
    SEG_CutAtEmptyColumn(matrix, &i, n);
  }
  if (ArLetterModeAllowed(context)) {
    for (int16_t i = 0; i < n; ++i) {
      for (int16_t j = i; j < n; ++j) {
        SEG_CELL* cell = SEG_CellAt(matrix, i, j, n);
        if (cell->pResult == nullptr || b[j + 1] - b[i] != 1) continue;
        const uint16_t code = cell->pResult->udCandList[0].unCode;
        if (!((code < 128 && ((code | 0x20) >= 'a' && (code | 0x20) <= 'z')) || CHAR_IsAccented(code))) continue;
        const SEG_CELL* best = nullptr;
        INK_BOX neighbour{};
        if (i >= 1) {
          int16_t from = -1;
          for (int16_t k = 0; k <= i - 1; ++k) {
            const SEG_CELL* c = SEG_CellAt(matrix, k, static_cast<int16_t>(i - 1), n);
            if (c->pResult != nullptr && (best == nullptr || c->nCost < best->nCost)) {
              best = c;
              from = k;
            }
          }
          if (best != nullptr) INK_GetStrokeRangeBox(&neighbour, group, from, static_cast<int16_t>(i - 1));
        }
        if ((best == nullptr || best->pResult->udCandList[0].unCode == 0) && j < n - 1) {
          best = nullptr;
          int16_t to = -1;
          for (int16_t m = static_cast<int16_t>(j + 1); m < n; ++m) {
            const SEG_CELL* c = SEG_CellAt(matrix, static_cast<int16_t>(j + 1), m, n);
            if (c->pResult != nullptr && (best == nullptr || c->nCost < best->nCost)) {
              best = c;
              to = m;
            }
          }
          if (best != nullptr) INK_GetStrokeRangeBox(&neighbour, group, static_cast<int16_t>(j + 1), to);
        }
        if (best == nullptr || best->pResult->udCandList[0].unCode == 0) continue;
        const uint16_t neighbourCode = best->pResult->udCandList[0].unCode;
        const INK_BOX& S = group->pudBox[i];
        const INK_BOX& N = neighbour;
        const int32_t gap = std::max(S.left, N.left) - 1 - std::min(S.right, N.right);
        bool penalize = false;
        const uint16_t marked = ArMarkBelowForm(neighbourCode);
        if ((context->nLangMask1 & 0x7FFFFFFFu) != 0 && marked != 0 && CHAR_IsCodeAllowed(context, marked)) {
          penalize = 3 * S.top > N.top + 2 * N.bottom && N.bottom - N.top >= 5 * gap;
        } else {
          penalize = 3 * S.bottom < N.bottom + 2 * N.top && 3 * gap <= N.bottom - N.top;
        }
        if (penalize) {
          CAND_AddScore(cell->pResult, 600);
          if (cell->pResult->nCand < 1) {
            ArFreeCellList(cell);
          } else {
            cell->nCost = cell->pResult->udCandList[0].nScore;
          }
        }
      }
    }
  }
  SEG_FindBestSplit(matrix, n);
  return matrix;
}

// At most this many dots written after a word's letters are read apart.
constexpr int16_t kMaxLateDots = 4;

// The number of strokes of the ink before the dots written after its
// letters: the strokes at its end (at most kMaxLateDots) whose boxes are no
// more than a fifth of `size` (the tallest stroke's height) either way.
// The whole stroke count when it ends in no such dot, or when nothing but
// dots would be left.
int16_t ArStrokesBeforeLateDots(const INK_DATA* ink, int16_t size) {
  const int32_t most = std::max<int32_t>(1, size / 5);
  int16_t end = ink->nStrokes;
  while (end > 1 && ink->nStrokes - end < kMaxLateDots) {
    INK_BOX box;
    INK_GetBoundingBox(ink->udPoint, ink->nStrokeEnd[end - 1], ink->nStrokeEnd[end], &box);
    if (box.right - box.left > most || box.bottom - box.top > most) break;
    --end;
  }
  return end;
}

// The first `strokes` strokes of the ink into `out`.
void ArCopyFirstStrokes(const INK_DATA* ink, int16_t strokes, INK_DATA* out) {
  out->nStrokes = strokes;
  out->nPoints = ink->nStrokeEnd[strokes];
  std::copy(ink->nStrokeEnd, ink->nStrokeEnd + strokes + 1, out->nStrokeEnd);
  std::copy(ink->udPoint, ink->udPoint + out->nPoints, out->udPoint);
}

INK_DATA _udLateDotsInk;

}  // namespace

int16_t ARUNON_WordRecognition(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t wanted) {
  _nSegGroups = 0;
  if (context == nullptr || ink == nullptr || results == nullptr) return 0;
  int16_t w = 0;
  int16_t h = 0;
  INK_GetStrokeBoxes(_udStrokeBoxes, ink, &w, &h);
  // A stroke that may hold two letters written in one movement is cut there;
  // the word is read on the cut ink, every run across a cut reading its
  // stroke as written.
  SEG_MEETING_JOINS cuts;
  INK_DATA* work = ink;
  if (ArLetterModeAllowed(context) && ArCutStrokes(ink, h, &_udCutInk, &cuts)) {
    work = &_udCutInk;
    int16_t cw = 0;
    int16_t ch = 0;
    INK_GetStrokeBoxes(_udStrokeBoxes, work, &cw, &ch);
  }
  const SEG_MEETING_JOINS* cut = cuts.any() ? &cuts : nullptr;
  // The strokes of a letter are first kept together; when some such letter
  // has no reading at all, the line is read again stroke by stroke.
  // When the word has no reading either way, it is read both ways once more
  // with a dot that is no period joining the letter after it (a tap before
  // the first letter has no letter before it to join).
  auto read = [&](INK_DATA* strokes) {
    int16_t n = 0;
    int16_t count = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const bool join = attempt % 2 == 0;
      if (!join && count == strokes->nStrokes) continue;  // no strokes were joined: the same groups again
      gDotJoinsNext = attempt >= 2;
      count = 0;
      SEG_MEETING_JOINS meetings;
      SEG_MEETING_JOINS others;
      _pudSegmentList = ArBuildSegments(context, strokes, &count, join, &meetings, &others);
      if (_pudSegmentList == nullptr) return int16_t{0};
      const int16_t meanHeight = SEG_GetMeanLargeSegmentHeight(_pudSegmentList, h);
      const int16_t meanWidth = SEG_GetMeanSegmentWidth(_pudSegmentList, w);
      const int32_t larger = std::max(meanWidth, meanHeight);
      const int32_t smaller = std::min(meanWidth, meanHeight);
      const int16_t ref = static_cast<int16_t>((2 * larger + smaller) / 3);
      const int16_t gap =
          SEG_WordGapOfLine(context, _pudSegmentList, SEG_GetGapThreshold(_pudSegmentList, ref), ref, meanHeight);
      // Joined segments are read whole and also in their parts (the word's
      // letter size and gap stay those of the joined list).
      if (meetings.any() || others.any() || cuts.any()) {
        int16_t parted = 0;
        _pudSegmentList = SEG_SplitMeetingJoins(_pudSegmentList, _udStrokeBoxes, meetings | others | cuts, &parted);
      }
      const int16_t words = SEG_CollectWordGroups(context, _pudSegmentList, gap, [&](SEGMENTATION* group) {
        return ArRecognizeCells(context, strokes, group, ref, &meetings, &others, cut);
      });
      n = SEG_RecognizeSegmentations(context, _udSegGroups, words, results, wanted);
      varnel::LogPrint(varnel::kLogDebug, kArunonSource, __LINE__, "ARUNON_WordRecognition",
                       "nReturn: %d, pudResult:0x%04x\n", n, results[0].udCandList[0].unCode);
      SEG_FreeWordGroups(_pudSegmentList, words);
      _pudSegmentList = nullptr;
      if (n > 0) break;
      for (int16_t k = 0; k < wanted; ++k) results[k] = RECOG_RESULT{};
    }
    return n;
  };
  int16_t n = read(work);
  // A writer who dots the i's and j's after the whole word leaves dots at
  // its end that lie over letters long written: no run of strokes in writing
  // order takes such a dot with its letter, and one far from the last
  // letter leaves the word without any reading. The word is then read
  // without its trailing dots, its letters as written.
  if (n == 0) {
    const int16_t letters = ArStrokesBeforeLateDots(work, h);
    if (letters > 0 && letters < work->nStrokes) {
      ArCopyFirstStrokes(work, letters, &_udLateDotsInk);
      n = read(&_udLateDotsInk);
    }
  }
  gDotJoinsNext = false;
  if (cut != nullptr) {
    // Stroke ends count the strokes as written.
    auto written = [&](int32_t end) {
      return end - ArCutsWithin(cut, 0, static_cast<int16_t>(std::clamp<int32_t>(end, 0, kMaxInkStrokes)));
    };
    for (int16_t k = 0; k < n; ++k) results[k].nStrokes = written(results[k].nStrokes);
    for (int16_t a = 0; a < _nLineAlternatives; ++a) {
      for (int16_t k = 0; k < _udLineAlternatives[a].nLists; ++k) {
        _udLineAlternatives[a].pLists[k].nStrokes = written(_udLineAlternatives[a].pLists[k].nStrokes);
      }
    }
  }
  return n;
}

}  // namespace tarvo
