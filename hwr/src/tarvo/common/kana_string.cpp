// Recognition of a short line of kana written without character boxes: the
// strokes are cut into primitive segments by their boxes, every run of
// consecutive segments is read as one kana, the runs' scores are adjusted by
// gap, overlap and size rules against their neighbours, and the best split
// found by dynamic programming gives one result list per character.
#include <algorithm>
#include <cstring>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/common/segmentation.h"

namespace tarvo {

namespace {

// Size of the hypothesis table in KANA_WordRecognition. A line that divides into more parts than
// this is read up to the twentieth, and _bLineCut tells that something was left over.
constexpr int16_t kKanaMaxHypotheses = 20;
// Cost of a cell without a reading. Several tests compare with it for equality, so a cell without
// a result must carry exactly this value, not merely a large one.
constexpr int32_t kKanaNoReading = 30000;

// Work state of one line (process-wide like the engine's other work areas).
INK_BOX kana_string_strokeBox[kMaxInkStrokes];

// Plain difference of the edges, at least 1, so that a perfectly vertical stroke still gives the
// 70 percent overlap tests a non-zero width.
int32_t kana_string_Width(const INK_BOX& b) { return std::max(b.right - b.left, 1); }

// Number of blank columns between two boxes, in either order, and negative when they share
// columns. Boxes 0..10 and 15..20 give 15 - 1 - 10 = 4; boxes 0..10 and 8..20 give -3 for the
// shared columns 8, 9 and 10. A negative limit in the rules below therefore asks for real overlap.
int32_t kana_string_Gap(const INK_BOX& a, const INK_BOX& b) {
  return std::max(a.left, b.left) - 1 - std::min(a.right, b.right);
}

INK_BOX kana_string_Union(const INK_BOX& a, const INK_BOX& b) {
  // The initialisers are positional, with right before bottom; exchanging two of them would still
  // compile and yield wrong boxes.
  return INK_BOX{{std::min(a.top, b.top)}, {std::min(a.left, b.left)}, {std::max(a.right, b.right)},
                 {std::max(a.bottom, b.bottom)}};
}

}  // namespace

// Horizontal overlap of two boxes in percent of the narrower (inclusive
// widths): 0 when disjoint, 100 when the narrower is covered.
int32_t KANA_GetOverlapPercent(const INK_BOX& a, const INK_BOX& b) {
  // Counts inclusive columns: boxes 0..9 and 5..24 share 5, the narrower has 10, so the result is
  // 50.
  const int32_t overlap = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
  const int32_t narrower = std::min(a.right - a.left + 1, b.right - b.left + 1);
  if (overlap <= 0) return 0;
  return overlap >= narrower ? 100 : overlap * 100 / std::max(narrower, 1);
}

// One-stroke shapes that are also parts of other kana.
bool KANA_IsStrokePartShape(uint16_t c) {
  // KANA_RecognizeCells keeps a lone stroke read as one of these from costing less than 150, so
  // that it does not cheaply beat a run that needs the stroke as a part.
  return c == 0x3044 || c == 0x304F || c == 0x3057 || c == 0x30CE || c == 0x30FD;
}

namespace {

// One run of segments i..j of a segmentation, with what its rules measure.
struct kana_string_Cell {
  const SEGMENTATION* seg;
  int16_t i;
  int16_t j;
  // Typical character size of the line, estimated in KANA_WordRecognition. The distance limits are
  // fractions of it, so the rules scale with the writing.
  int32_t w;
  // Holds the strokes of this run alone, so its stroke numbers start at 0, while i and j count
  // segments of the whole segmentation.
  const CHAR_INK_DATA* ink;

  int16_t n() const { return seg->nSegments; }
  // pnBoundary has one entry more than there are segments: segment k owns the strokes from
  // pnBoundary[k] up to, but not including, pnBoundary[k + 1].
  int32_t Strokes(int16_t k) const { return seg->pnBoundary[k + 1] - seg->pnBoundary[k]; }
  const INK_BOX& Box(int16_t k) const { return seg->pudBox[k]; }
  INK_BOX UnionBox() const {
    INK_BOX u = Box(i);
    for (int16_t k = static_cast<int16_t>(i + 1); k <= j; ++k) u = kana_string_Union(u, Box(k));
    return u;
  }
  // The segments around the cell whose strokes, with s0, stay below 7.
  void KANA_GetNeighbourWindow(int32_t s0, int16_t* left, int16_t* right) const {
    // Each side has its own budget, since the count restarts between the loops. With s0 = 2 and
    // segments of 2 and 3 strokes going left, the first is taken (4) and the second is not (7).
    int32_t added = 0;
    int16_t l = i;
    while (l > 0 && s0 + added + Strokes(static_cast<int16_t>(l - 1)) < 7) added += Strokes(--l);
    added = 0;
    int16_t r = j;
    while (r + 1 < n() && s0 + added + Strokes(static_cast<int16_t>(r + 1)) < 7) added += Strokes(++r);
    *left = l;
    *right = r;
  }
  void KANA_GetCellNeighbourWindow(int16_t* left, int16_t* right) const {
    // For a single-segment cell the count starts at 1, so up to five more strokes are looked at on
    // each side.
    KANA_GetNeighbourWindow(seg->pnBoundary[j] - seg->pnBoundary[i] + 1, left, right);
  }
  // side: 0 left, 1 right, 2 either.
  bool KANA_HasNearNeighbour(int32_t t, int side) const {
    if (i == 0 && j == n() - 1) return false;
    int16_t l = 0, r = 0;
    KANA_GetCellNeighbourWindow(&l, &r);
    const INK_BOX u = UnionBox();
    if (side != 1) {
      for (int16_t k = l; k < i; ++k) {
        const INK_BOX& b = Box(k);
        // Segments follow writing order, so an earlier one can still lie on the right. One that
        // starts at or after the run's left edge and also ends beyond its right edge is no left
        // neighbour.
        if (side == 0 && !(b.right <= u.right || b.left < u.left)) continue;
        if (kana_string_Gap(b, u) <= t) return true;
      }
    }
    if (side != 0) {
      for (int16_t k = static_cast<int16_t>(j + 1); k <= r; ++k) {
        const INK_BOX& b = Box(k);
        if (side == 1 && b.right < u.left) continue;
        if (kana_string_Gap(b, u) <= t) return true;
      }
    }
    return false;
  }
  // Compares the other segments with one reference and is satisfied by a single close one. The
  // reference is segment i until a segment further left turns up whose height is at least a third
  // of its width, which keeps flat strokes from taking the role.
  bool KANA_IsCellCohesive(int32_t t) const {
    if (i == j) return false;
    int16_t ref = i;
    for (int16_t k = static_cast<int16_t>(i + 1); k <= j; ++k) {
      const INK_BOX& b = Box(k);
      if (3 * (b.bottom - b.top) >= b.right - b.left && b.left < Box(ref).left) ref = k;
    }
    for (int16_t k = i; k <= j; ++k) {
      if (k != ref && kana_string_Gap(Box(k), Box(ref)) <= t) return true;
    }
    return false;
  }
  // side: 0 left, 1 right, 2 both.
  bool KANA_IsCellSeparated(int side) const {
    if (j - i + 1 > 5) return false;
    // g becomes the largest of the segments' distances to their nearest partner. Three segments in
    // a row with gaps 4 and 9 have nearest distances 4, 4 and 9, so g is 9: a neighbour at 8 fails
    // the run, one at 9 does not. A single segment has no inner gap and starts at 32767, so a
    // neighbour at any smaller gap fails it.
    int32_t g = i == j ? 32767 : -32768;
    for (int16_t a = i; a <= j && i != j; ++a) {
      int32_t smallest = 32767;
      for (int16_t b = i; b <= j; ++b) {
        if (b != a) smallest = std::min(smallest, kana_string_Gap(Box(a), Box(b)));
      }
      g = std::max(g, smallest);
    }
    int16_t l = 0, r = 0;
    KANA_GetNeighbourWindow(0, &l, &r);
    if (side != 1 && l < i) {
      int32_t gap = 32767;
      for (int16_t k = l; k < i; ++k) gap = std::min(gap, kana_string_Gap(Box(k), Box(i)));
      if (g > gap) return false;
    }
    if (side != 0 && r > j) {
      int32_t gap = 32767;
      for (int16_t k = static_cast<int16_t>(j + 1); k <= r; ++k) gap = std::min(gap, kana_string_Gap(Box(k), Box(j)));
      if (g > gap) return false;
    }
    return true;
  }
  bool KANA_IsCellWide(int32_t t) const {
    const INK_BOX u = UnionBox();
    // t is ten times the required ratio of width to height: 25 passes a run 50 wide and 20 high,
    // as 20 * 25 = 500 = 50 * 10.
    return (u.bottom - u.top) * t <= (u.right - u.left) * 10;
  }
  bool KANA_FirstSegmentsOverlap() const {
    if (i == j) return false;
    return KANA_GetOverlapPercent(Box(i), Box(static_cast<int16_t>(i + 1))) > w / 10;
  }
  // The run's second stroke starts near its first.
  bool KANA_IsSecondStrokeConnected(int32_t l) const {
    if (ink == nullptr || ink->nStrokes < 2) return false;
    // nStrokeEnd[1] is one past the last point of the first stroke and therefore the first point
    // of the second.
    const INK_POINT start = ink->udPoint[ink->nStrokeEnd[1]];
    uint32_t best = 0xFFFF;
    for (int16_t k = ink->nStrokeEnd[0]; k < ink->nStrokeEnd[1]; ++k) {
      best = std::min<uint32_t>(best, GEOM_GetDistance16(start, ink->udPoint[k]));
    }
    // l is four times the allowed distance: callers pass w for a quarter of the character size and
    // 4 * w for all of it.
    return static_cast<int32_t>(best) < l / 4;
  }
};

// Lower scores are better, so dividing is the reward and CAND_AddScore the penalty.
void kana_string_Halve(RECOG_RESULT* r, int16_t k = 2) { CAND_DivideTopScore(r, k); }

}  // namespace

// Adjusts the best reading of the run first..last by how its parts and neighbours lie. The score
// is first divided by the stroke count, which makes runs of different length comparable; then the
// rules of the top code apply. Other candidates do not select a rule. ink must hold exactly the
// strokes of the run, because n is tested against the stroke count of the expected shape.
void KANA_CheckSegmentContext(const CHAR_INK_DATA* ink, const SEGMENTATION* seg, int16_t w, int16_t first,
                              int16_t last, RECOG_RESULT* result) {
  if (result->nCand < 1) return;
  const int32_t n = ink->nStrokes;
  if (n > 1) CAND_DivideTopScore(result, static_cast<int16_t>(n));
  if (result->nCand < 1) return;
  const kana_string_Cell c{seg, first, last, w, ink};
  const uint16_t code = result->udCandList[0].unCode;
  // Read after the division and not refreshed later, so the limits below and the penalties that
  // add s refer to the score as it was before any rule changed it.
  const int32_t s = result->udCandList[0].nScore;
  // Near neighbour on the left, on the right or on either side. With w = 80, L(w / 8) would accept
  // a gap of 10, while L(-w / 4) demands 20 shared columns.
  auto L = [&](int32_t t) { return c.KANA_HasNearNeighbour(t, 0); };
  auto R = [&](int32_t t) { return c.KANA_HasNearNeighbour(t, 1); };
  auto E = [&](int32_t t) { return c.KANA_HasNearNeighbour(t, 2); };
  auto common = [&]() {
    if (!R(w / 9) && s <= 665) kana_string_Halve(result);
  };
  switch (code) {
    case 0x3044:  // い
      if (n != 2) break;
      // With w = 90 the strokes must be within 45 of each other, and clear of both neighbours, for
      // the reward; beyond 60 they are penalised. In between the score stays.
      if (c.KANA_IsCellCohesive(w / 2) && c.KANA_IsCellSeparated(2)) {
        if (s <= 221) kana_string_Halve(result);
      } else if (!c.KANA_IsCellCohesive(2 * w / 3)) {
        CAND_AddScore(result, 100);
      }
      break;
    case 0x304E: case 0x30DC:  // ぎ ボ
      if (n == 6 && c.KANA_FirstSegmentsOverlap() && s <= 665) kana_string_Halve(result);
      break;
    case 0x304F: case 0x3057:  // く し
      // Both penalties can apply to one reading, 550 together: such a stroke close to its
      // neighbours is likely a part of a larger kana.
      if (R(w / 5)) CAND_AddScore(result, 250);
      if (L(-w / 5)) CAND_AddScore(result, 300);
      break;
    case 0x3051: case 0x306F: case 0x307B:  // け は ほ
      if (n < 2 || s > 221 || L(-w / 4)) break;
      // Adding s doubles the score of a run at least 2.5 times as wide as high, which is more
      // likely two characters.
      if (c.KANA_IsCellWide(25)) CAND_AddScore(result, s);
      else if (!R(w / 5) && c.KANA_IsCellCohesive(w / 5)) kana_string_Halve(result);
      break;
    case 0x3052: case 0x3070: case 0x3071: case 0x307C: case 0x307D:  // げ ば ぱ ぼ ぽ
      if (n < 2 || s > 221 || L(-w / 4)) break;
      if (c.KANA_IsCellWide(25)) CAND_AddScore(result, s);
      else if (c.KANA_IsCellCohesive(w / 5)) kana_string_Halve(result);
      break;
    case 0x3053: case 0x3054: case 0x30CA:  // こ ご ナ
      if (L(w / 14)) CAND_AddScore(result, 180);
      break;
    case 0x3055:  // さ
      if (L(-w / 6)) CAND_AddScore(result, 200);
      break;
    case 0x3068:  // と
      if (L(-w / 6)) CAND_AddScore(result, 200);
      else if (!c.KANA_IsCellSeparated(0)) CAND_AddScore(result, 300);
      break;
    case 0x3069: case 0x306A:  // ど な
      // A score of 667 or more is doubled, 666 stays as it is, and lower ones can earn the reward.
      if (s < 667) {
        if (c.KANA_FirstSegmentsOverlap() && s <= 665) kana_string_Halve(result);
      } else {
        CAND_AddScore(result, s);
      }
      break;
    case 0x306B:  // に
      if (n < 2) break;
      if (s > 498) { CAND_AddScore(result, s); break; }
      if (R(-w / 4)) { CAND_AddScore(result, s); break; }
      // This penalty does not end the case. A two-stroke reading with s = 150 whose strokes lie
      // more than w / 5 apart gains 200 here and s / 3 = 50 below.
      if (n == 2 && !c.KANA_IsCellCohesive(-w / 5)) CAND_AddScore(result, 200);
      if (s > 221 || L(-w / 8)) break;
      if (c.KANA_IsCellCohesive(w / 5)) kana_string_Halve(result);
      else CAND_AddScore(result, s / 3);
      break;
    case 0x3082: case 0x3092: case 0x30E2:  // も を モ
      if (n == 3 && c.KANA_FirstSegmentsOverlap() && s <= 665) kana_string_Halve(result);
      break;
    case 0x30AF: case 0x30C8:  // ク ト
      if (n == 2 && c.KANA_IsSecondStrokeConnected(w)) common();
      break;
    case 0x30B1: case 0x30BF:  // ケ タ
      if (n == 3 && c.KANA_IsSecondStrokeConnected(w)) common();
      break;
    case 0x30B9:  // ス
      if (n == 2 && c.KANA_FirstSegmentsOverlap()) common();
      break;
    case 0x30B0: case 0x30B2: case 0x30C0: case 0x30C9: case 0x30ED:  // グ ゲ ダ ド ロ
      if (c.KANA_IsSecondStrokeConnected(w) && s <= 665) kana_string_Halve(result);
      break;
    case 0x30B7:  // シ
      if (n < 2 || 2 * s > 332 || R(w / 5)) break;
      if (c.KANA_IsCellSeparated(0)) kana_string_Halve(result);
      break;
    case 0x30C4:  // ツ
      if (n < 2 || s > 221 || R(w / 5)) break;
      if (c.KANA_IsCellSeparated(0)) kana_string_Halve(result);
      break;
    case 0x30C5:  // ヅ
      if (n < 2) break;
      if (s > 444) CAND_AddScore(result, 100);
      else if (s <= 221 && c.KANA_IsCellSeparated(0)) kana_string_Halve(result);
      break;
    case 0x30CE:  // ノ
      if (R(w / 9)) CAND_AddScore(result, 400);
      break;
    case 0x30CF:  // ハ
      if (n != 2) break;
      if (!c.KANA_IsSecondStrokeConnected(4 * w)) CAND_AddScore(result, s);
      else if (R(w / 9)) CAND_AddScore(result, s);
      else if (s <= 332) kana_string_Halve(result);
      break;
    case 0x30D0:  // バ
      if (s <= 221 && !L(-w / 4)) kana_string_Halve(result, 3);
      break;
    case 0x30D8: case 0x30FC:  // ヘ ー
      if (E(-w / 5)) CAND_AddScore(result, 400);
      break;
    case 0x30DD:  // ポ
      if (n == 5 && c.KANA_FirstSegmentsOverlap() && s <= 665) kana_string_Halve(result);
      break;
    case 0x30E0: case 0x30F3:  // ム ン
      if (n == 2 && c.KANA_FirstSegmentsOverlap() && !L(w / 7) && s <= 665) kana_string_Halve(result);
      break;
    case 0x30E9:  // ラ
      if (R(0)) CAND_AddScore(result, 100);
      break;
    case 0x30EB:  // ル
      if (n != 2) break;
      if (!c.KANA_IsSecondStrokeConnected(3 * w)) CAND_AddScore(result, s);
      else if (s <= 332) kana_string_Halve(result);
      break;
    case 0x30EC:  // レ
      if (L(-w / 5)) CAND_AddScore(result, 300);
      break;
    case 0x30EF:  // ワ
      if (n == 2 && c.KANA_IsSecondStrokeConnected(w) && s <= 665) kana_string_Halve(result, 50);
      break;
    case 0x30FD: case 0x30FE:  // ヽ ヾ
      if (E(w / 15)) CAND_AddScore(result, 400);
      break;
    default:
      break;
  }
}

namespace {

int32_t kana_string_Cost(const RECOG_RESULT* r) {
  return r == nullptr || r->nCand < 1 || r->udCandList[0].unCode == kRejectCode ? kKanaNoReading
                                                                                  : r->udCandList[0].nScore;
}

// The reference cell of a column: the cheapest flagged reading other than ー.
const SEG_CELL* KANA_FindReferenceCell(SEG_CELL* m, int16_t column, int16_t n) {
  const SEG_CELL* best = nullptr;
  for (int16_t k = 0; k <= column; ++k) {
    const SEG_CELL* c = SEG_CellAt(m, k, column, n);
    // nLink is used as a flag here: KANA_CheckCellSizes sets it on cells whose box may serve as a
    // size reference.
    if (c->pResult == nullptr || c->nLink == 0 || c->pResult->nCand < 1 || c->pResult->udCandList[0].unCode == 0x30FC) {
      continue;
    }
    if (best == nullptr || c->nCost < best->nCost) best = c;
  }
  return best != nullptr && best->nCost <= 666 ? best : nullptr;
}

}  // namespace

// Penalises runs that are too small or too high beside the character before them. Rows must go in
// ascending order: row r takes its reference from a column before r, whose cells belong to rows
// already judged. Row 0 has nothing before it and is only flagged, when it reads well and is
// taller than half of w.
void KANA_CheckCellSizes(SEG_CELL* m, const SEGMENTATION* seg, int16_t w) {
  const int16_t n = seg->nSegments;
  auto unionBox = [seg](int16_t a, int16_t b) {
    INK_BOX u = seg->pudBox[a];
    for (int16_t k = static_cast<int16_t>(a + 1); k <= b; ++k) u = kana_string_Union(u, seg->pudBox[k]);
    return u;
  };
  for (int16_t j = 0; j < n; ++j) {
    SEG_CELL* c = SEG_CellAt(m, 0, j, n);
    const INK_BOX b = unionBox(0, j);
    c->nLink = static_cast<int16_t>(c->pResult != nullptr && c->nCost < 666 && w < 2 * (b.bottom - b.top));
  }
  for (int16_t r = 1; r < n; ++r) {
    const SEG_CELL* ref = nullptr;
    // Walks left to the nearest column that offers a reference, so a doubtful reading just before
    // the run does not prevent the comparison.
    for (int16_t column = static_cast<int16_t>(r - 1); column >= 0 && ref == nullptr; --column) {
      ref = KANA_FindReferenceCell(m, column, n);
    }
    if (ref == nullptr) continue;
    const INK_BOX R = ref->pResult->udCandList[0].udBox;
    for (int16_t col = r; col < n; ++col) {
      SEG_CELL* c = SEG_CellAt(m, r, col, n);
      if (c->pResult == nullptr || c->nCost == kKanaNoReading) continue;
      c->nLink = 0;
      const INK_BOX B = unionBox(r, col);
      const int32_t H = B.bottom - B.top + 1, W = B.right - B.left + 1;
      const int32_t S = seg->pnBoundary[col + 1] - seg->pnBoundary[r];
      const uint16_t first = c->pResult->udCandList[0].unCode;
      // A single stroke wider than high, such as ー, is naturally low and small and is left alone.
      if (S == 1 && W > H) continue;
      if (3 * W < w && 3 * H < w) {
        // A tiny run escapes the penalty if it ends in the lowest third of the reference and its
        // kana has a small form. For a reference from 0 to 90 its bottom must be at 60 or more.
        if (!(3 * B.bottom >= 2 * R.bottom + R.top && KANA_ToSmallKana(first) != first)) {
          CAND_AddScore(c->pResult, 999);
          c->nCost = kana_string_Cost(c->pResult);
        }
        continue;
      }
      if (S <= 2 && first != 0x30FC && std::max(W, H) <= w) {
        // Y grows downwards. For a reference from 0 to 100, a bottom at 45 costs 666, one at 55
        // costs 333 and one at 60 costs nothing.
        if (2 * B.bottom < R.top + R.bottom) {
          CAND_AddScore(c->pResult, 666);
          c->nCost = kana_string_Cost(c->pResult);
          continue;
        }
        if (5 * B.bottom < 2 * R.top + 3 * R.bottom) {
          CAND_AddScore(c->pResult, 333);
          c->nCost = kana_string_Cost(c->pResult);
          continue;
        }
      }
      // Runs that passed the rules become references themselves if they start in the upper third
      // of the present one; a low, small character would give later runs a wrong scale.
      c->nLink = static_cast<int16_t>(3 * B.top <= 2 * R.top + R.bottom);
    }
  }
}

// Makes い more expensive when its second stroke alone reads well as another kana, so that the
// split into two characters can win. Applies to runs of two segments with one stroke each.
void KANA_CheckSplitI(SEG_CELL* m, const SEGMENTATION* seg, int16_t) {
  const int16_t n = seg->nSegments;
  for (int16_t r = 0; r + 1 < n; ++r) {
    SEG_CELL* c = SEG_CellAt(m, r, static_cast<int16_t>(r + 1), n);
    if (c->pResult == nullptr || c->nCost >= kKanaNoReading || c->pResult->udCandList[0].unCode != 0x3044 ||
        seg->pnBoundary[r + 2] - seg->pnBoundary[r] != 2) {
      continue;
    }
    const SEG_CELL* right = SEG_CellAt(m, static_cast<int16_t>(r + 1), static_cast<int16_t>(r + 1), n);
    if (right->pResult == nullptr || right->pResult->nCand < 1) continue;
    const CAND_ITEM& e = right->pResult->udCandList[0];
    // つ and ゝ are exempt, being shapes that the right stroke of a real い also resembles.
    if (e.nScore <= 221 && e.unCode != 0x3064 && e.unCode != 0x309D) {
      CAND_AddScore(c->pResult, 300);
      c->nCost = kana_string_Cost(c->pResult);
    }
  }
}

// Fills the matrix whose cell (i, j) reads segments i..j as one kana. The caller owns the matrix
// and the results in it; null means that an allocation failed.
SEG_CELL* KANA_RecognizeCells(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* seg, int16_t w) {
  const int16_t n = seg->nSegments;
  const size_t cells = static_cast<size_t>(n + 1) * static_cast<size_t>(n);
  auto* m = static_cast<SEG_CELL*>(varnel::Memory::Allocate(sizeof(SEG_CELL) * cells));
  if (m == nullptr) return nullptr;
  std::memset(m, 0, sizeof(SEG_CELL) * cells);
  _udInkC = CHAR_INK_DATA{};
  // A private copy, so that asking for the longest candidate list does not change the caller's
  // setting.
  RECOG_CONTEXT local = *context;
  local.nCandidate = kMaxCandidates;
  bool skip = false;
  for (int16_t i = 0; i < n; ++i) {
    if (skip) {
      // A skipped row still holds the zeros of the memset, and a cost of 0 would count as a
      // reading in the test for runs ending at a segment.
      SEG_ResetCostRow(m, i, n);
      skip = false;
    } else {
      for (int16_t j = i; j < n; ++j) {
        SEG_CELL* cell = SEG_CellAt(m, i, j, n);
        cell->nCost = kKanaNoReading;
        auto* result = static_cast<RECOG_RESULT*>(varnel::Memory::Allocate(sizeof(RECOG_RESULT)));
        if (result == nullptr) {
          SEG_FreeCellMatrix(m, n);
          return nullptr;
        }
        CAND_ClearList(result);
        _udStrokeData = STROKE_DATA{};
        _pudStrokeData = &_udStrokeData;
        const bool copied = INK_CopyStrokeRange(ink, seg->pnBoundary[i], seg->pnBoundary[j + 1], &_udInkC);
        bool read = false;
        // Runs of seven or more strokes are not tried as one kana.
        if (copied && _udInkC.nStrokes < 7 && KANA_Recognize(&local, &_udInkC, result, &_udStrokeData) != 0) {
          KANA_CheckSegmentContext(&_udInkC, seg, w, i, j, result);
          read = result->nCand > 0 && result->udCandList[0].unCode != kRejectCode;
        }
        if (!read) {
          varnel::Memory::Deallocate(result);
          continue;
        }
        cell->pResult = result;
        cell->nCost = result->udCandList[0].nScore;
        const uint16_t c = result->udCandList[0].unCode;
        // Raises the cost to a floor of 150: a reading at 40 gets 110 added.
        if (_udInkC.nStrokes == 1 && cell->nCost <= 149 && KANA_IsStrokePartShape(c)) {
          CAND_AddScore(result, 150 - cell->nCost);
          cell->nCost = 150;
        }
      }
    }
    bool ends = false;
    // If no reading ends at segment i, no split can begin a character at i + 1, so recognising
    // that row would be wasted work.
    for (int16_t k = 0; k <= i; ++k) ends = ends || SEG_CellAt(m, k, i, n)->nCost != kKanaNoReading;
    if (!ends && i + 1 < n) skip = true;
  }
  // Both checks change costs, so they must precede the search for the best split; the い check also
  // relies on scores that already carry the size penalties.
  KANA_CheckCellSizes(m, seg, w);
  KANA_CheckSplitI(m, seg, w);
  SEG_FindBestSplit(m, n);
  return m;
}

// With g = 10 and a segment ending at 100, a stroke starting at 90 or before joins. One of width 8
// starting at 93 joins too, since 10 * 7 exceeds 7 * 8. In both cases it may start at most g below
// the segment.
bool KANA_StrokeJoinsSegment(const INK_BOX& cur, const INK_BOX& s, int16_t g) {
  return (s.left <= cur.right - g ||
          10 * (cur.right - s.left) > 7 * std::min(kana_string_Width(cur), kana_string_Width(s))) &&
         s.top <= cur.bottom + g;
}

// False just when b is shifted to the right of a and shares at most 70 percent of the narrower
// width; a stroke inside a or reaching further left counts as overlapping.
bool KANA_IsStrokeOverlapping(const INK_BOX& a, const INK_BOX& b) {
  const int32_t overlap = a.right - b.left;
  const bool right = a.left <= b.left && a.right <= b.right;
  return !(right && 10 * overlap <= 7 * std::min(kana_string_Width(a), kana_string_Width(b)));
}

// Groups consecutive strokes into a list of segments that the caller must free.
// kana_string_strokeBox has to be filled for this ink beforehand. On failure the partial list is
// freed, count is 0 and null is returned.
SEG_NODE* KANA_SegmentStrokes(const RECOG_CONTEXT* context, const INK_DATA* ink, int16_t g, int16_t m, uint16_t* count) {
  *count = 0;
  if (ink->nStrokes < 1 || ink->nStrokes >= 100) return nullptr;
  INK_BOX whole;
  INK_GetBoundingBox(ink->udPoint, 0, ink->nPoints, &whole);
  const int32_t t3 = (whole.bottom - whole.top) / 3;
  const int32_t mid = (whole.top + whole.bottom) / 2;
  const INK_BOX* boxes = kana_string_strokeBox;
  // Less than a third of the line's height and wholly above its middle, as the strokes of a voiced
  // mark are.
  auto smallHigh = [&](const INK_BOX& b) { return b.bottom - b.top < t3 && b.bottom < mid; };
  auto mark = [&](const INK_BOX& b) { return smallHigh(b) && b.right - b.left < 2 * (b.bottom - b.top); };
  SEG_NODE head{};
  SEG_NODE* tail = &head;
  INK_BOX cur = boxes[0];
  int16_t first = 0;
  bool previousSingleSmallHigh = false;
  auto close = [&](int16_t end) -> bool {
    tail = SEG_AddSegment(tail, cur, 0, first, end);
    if (tail == nullptr) return false;
    ++*count;
    previousSingleSmallHigh = end - first == 1 && smallHigh(cur);
    return true;
  };
  for (int16_t k = 1; k < ink->nStrokes; ++k) {
    const INK_BOX& s = boxes[k];
    const bool joins = KANA_StrokeJoinsSegment(cur, s, g);
    bool startNew = false;
    if (joins) {
      // After two single small high strokes in a row the pair is taken as complete, and the next
      // stroke starts a segment even where it would join.
      if (previousSingleSmallHigh && k - first == 1 && mark(cur)) startNew = true;
      else if (!SEG_MergeBox(context, &cur, s, m, 0)) startNew = true;
    } else if (mark(cur) && mark(s) && s.left < cur.right + g && k >= 2 &&
               (boxes[k - 2].bottom - boxes[k - 2].top >= t3 || boxes[k - 2].bottom >= mid)) {
      // Two marks after a full-size stroke normally belong together. But if the next stroke
      // overlaps the second one and starts close to its lower edge, that second stroke is treated
      // as the top of the next character.
      if (k + 1 < ink->nStrokes && KANA_IsStrokeOverlapping(s, boxes[k + 1]) &&
          std::abs(boxes[k + 1].top - s.bottom) <= t3) {
        startNew = true;
      } else {
        SEG_MergeBox(context, &cur, s, m, 1);
        cur = kana_string_Union(cur, s);
      }
    } else {
      startNew = true;
    }
    if (startNew) {
      if (!close(k)) {
        SEG_FreeNodeList(head.pNext);
        *count = 0;
        return nullptr;
      }
      cur = s;
      first = k;
    }
  }
  if (!close(ink->nStrokes)) {
    SEG_FreeNodeList(head.pNext);
    *count = 0;
    return nullptr;
  }
  return head.pNext;
}

void KANA_CheckLineStart(const RECOG_CONTEXT* context, RECOG_RESULT* results, int16_t count) {
  // A single character is left to CHAR_CheckSmallKana, which judges it against the writing area
  // instead.
  if (results == nullptr || count < 2 || results[0].nCand < 1) return;
  const uint16_t first = results[0].udCandList[0].unCode;
  // The full-size kana whose small form the line starts with.
  uint16_t full = 0;
  for (const auto& row : _unSmallKanaTable) {
    if (row[1] == first) full = row[0];
  }
  if (full == 0) return;
  // Written small: short against the line's tallest character and low
  // against the character after it, as the sequence rule measures a small
  // kana inside a line (the line start has no character before it).
  int16_t largest = 0;
  for (int16_t k = 0; k < count; ++k) {
    if (results[k].nCand < 1 || results[k].udCandList[0].unCode == ' ') continue;
    const INK_BOX& box = results[k].udCandList[0].udBox;
    largest = std::max<int16_t>(largest, static_cast<int16_t>(box.nBottom - box.nTop + 1));
  }
  const INK_BOX* next = results[1].nCand >= 1 && results[1].udCandList[0].unCode != ' '
                            ? &results[1].udCandList[0].udBox
                            : nullptr;
  if (largest > 0 && KANA_IsSmallKanaBySize(full, nullptr, results[0].udCandList[0].udBox, next, largest)) return;
  // Too large for a small kana, so the full-size form is offered as well; it may already be in the
  // list, hence the removal of duplicates.
  CAND_Insert(&results[0], full, context->nCandidate);
  CAND_RemoveDuplicates(&results[0]);
}

// Reads the line and returns the number of characters written to results, 0 on bad input or
// failure. The work areas are process-wide, so two lines must not be read at the same time.
int16_t KANA_WordRecognition(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t n,
                             KANA_SEGMENT_RECORD* record) {
  if (context == nullptr || ink == nullptr || results == nullptr || n < 1 || ink->nStrokes < 1 ||
      ink->nStrokes >= 100) {
    return 0;
  }
  INK_BOX whole;
  INK_GetBoundingBox(ink->udPoint, 0, ink->nPoints, &whole);
  int16_t maxWidth = 0, maxHeight = 0;
  // Must run before KANA_SegmentStrokes, which reads these boxes.
  INK_GetStrokeBoxes(kana_string_strokeBox, ink, &maxWidth, &maxHeight);
  const int16_t M = std::max(maxWidth, maxHeight);
  // A quarter of the largest stroke extent, rounded to nearest: 9 gives 2 and 10 gives 3.
  const int16_t g = static_cast<int16_t>(M / 4 + (M % 4 >= 2 ? 1 : 0));
  uint16_t segments = 0;
  SEG_NODE* list = KANA_SegmentStrokes(context, ink, g, M, &segments);
  if (list == nullptr) return 0;
  const int32_t a = SEG_GetMeanSegmentWidth(list, maxWidth);
  const int32_t b = SEG_GetMeanLargeSegmentHeight(list, maxHeight);
  // Mean weighted two to one towards the larger value: 90 and 60 give 80 in either order.
  const int16_t w = static_cast<int16_t>(a > b ? (2 * a + b) / 3 : (a + 2 * b) / 3);
  SEG_HYPOTHESIS table[kKanaMaxHypotheses] = {};
  int16_t hypotheses = 0;
  const SEG_NODE* node = list;
  // Each pass takes the next stretch of segments as a hypothesis of its own and continues behind
  // it.
  while (node != nullptr && hypotheses < kKanaMaxHypotheses) {
    int16_t c = 0;
    const SEG_NODE* next = SEG_FindSegmentAt(context, node, &c, 32767, w);
    SEG_HYPOTHESIS& h = table[hypotheses++];
    h.nSegments = c;
    h.pSegmentation = SEG_CreateSegmentation(node, c);
    h.pCells = h.pSegmentation != nullptr ? KANA_RecognizeCells(context, ink, h.pSegmentation, w) : nullptr;
    node = next;
  }
  _bLineCut = node != nullptr;
  if (record != nullptr && hypotheses > 0) {
    const SEGMENTATION* last = table[hypotheses - 1].pSegmentation;
    // The record describes the last stretch alone. unCount can exceed n, while at most n + 1
    // boundaries are copied, so a reader must limit itself to its own n.
    record->unCount = last != nullptr ? static_cast<uint16_t>(last->nSegments) : 0;
    // Only the boundaries of segments that exist, within the caller's n + 1.
    const int32_t copy = last != nullptr ? std::min<int32_t>(n + 1, last->nSegments + 1) : 0;
    for (int32_t k = 0; k < copy && record->punBoundary != nullptr; ++k) {
      record->punBoundary[k] = static_cast<uint16_t>(last->pnBoundary[k]);
    }
  }
  const int16_t r = SEG_RecognizeSegmentations(context, table, hypotheses, results, n);
  if (r == 1) CHAR_CheckSmallKana(&results[0], whole, TarvoGetWritingArea(), TarvoGetAreaRatio());
  if (r > 1) KANA_CheckLineStart(context, results, r);
  // The work data is released after the small-kana checks; results belongs to the caller and
  // stays.
  SEG_FreeNodeList(list);
  SEG_FreeCandidateMatrix(table, hypotheses);
  SEG_FreeWordPaths();
  return r;
}

int16_t KANA_WordRecognition(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t n) {
  if (n < 1) return 0;
  // One entry more than characters, because n segments have n + 1 boundaries; this is also the
  // limit the copy in the other overload keeps to.
  auto* boundaries = static_cast<uint16_t*>(varnel::Memory::Allocate(sizeof(uint16_t) * static_cast<size_t>(n + 1)));
  if (boundaries == nullptr) return 0;
  KANA_SEGMENT_RECORD record{0, boundaries};
  const int16_t r = KANA_WordRecognition(context, ink, results, n, &record);
  varnel::Memory::Deallocate(boundaries);
  return r;
}

}  // namespace tarvo
