// Recognition of one handwritten kana: template matching of the whole ink,
// plus sound-mark hypotheses (strokes in the upper right read as ゛ or ゜,
// the rest as a plain kana) combined into voiced and semi-voiced kana when
// the mark sits where that kana's mark belongs; and the sound-mark shape and
// placement checks.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {

namespace {

constexpr int16_t kKanaMaxPoints = 498;
constexpr uint16_t kVoicedMark = 0x309B;
constexpr uint16_t kSemiVoicedMark = 0x309C;

// Clamping nCand to 0..kMaxCandidates keeps each loop bounded by this count inside udCandList,
// whatever nCand holds.
int16_t kana_recognize_Count(const RECOG_RESULT* list) {
  return static_cast<int16_t>(std::clamp<int>(list->nCand, 0, kMaxCandidates));
}

// An emptied list: no candidates, every place the filler {5, 5000}.
void kana_recognize_Empty(RECOG_RESULT* list) {
  list->nCand = 0;
  for (CAND_ITEM& entry : list->udCandList) {
    entry = CAND_ITEM{};
    entry.unCode = kRejectCode;
    entry.nScore = kWorstScore;
  }
}

// A list also counts as empty when nCand is positive but its first place holds the reject filler.
bool kana_recognize_IsEmpty(const RECOG_RESULT* list) {
  return kana_recognize_Count(list) == 0 || list->udCandList[0].unCode == kRejectCode;
}

// A template because strokes and whole ink carry the same extent fields. Width and height are
// plain differences raised to at least 1, so a dot with minX = maxX = 7 gets width 1 and center 7.
template <class Stat>
void kana_recognize_SetStats(Stat* target, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
  target->nMinX = static_cast<int16_t>(minX);
  target->nMinY = static_cast<int16_t>(minY);
  target->nMaxX = static_cast<int16_t>(maxX);
  target->nMaxY = static_cast<int16_t>(maxY);
  target->nCenterX = static_cast<int16_t>((minX + maxX) / 2);
  target->nCenterY = static_cast<int16_t>((minY + maxY) / 2);
  target->nWidth = static_cast<int16_t>(std::max(maxX - minX, 1));
  target->nHeight = static_cast<int16_t>(std::max(maxY - minY, 1));
  target->nSize = std::max(target->nWidth, target->nHeight);
}

// The initializers are positional, in the order top, left, right, bottom; changing the member
// order of INK_BOX would silently swap the edges.
INK_BOX kana_recognize_WholeBox(const STROKE_DATA* data) {
  return INK_BOX{{data->nMinY}, {data->nMinX}, {data->nMaxX}, {data->nMaxY}};
}

void kana_recognize_SetBoxes(RECOG_RESULT* list, const INK_BOX& box) {
  for (int16_t i = 0; i < kana_recognize_Count(list); ++i) list->udCandList[i].udBox = box;
}

// Template match of the loaded strokes against one kana model.
bool kana_recognize_Match(const RECOG_CONTEXT* context, uint32_t model, STROKE_DATA* data,
                          RECOG_RESULT* list) {
  // The shapes go into the shared _udStrokeShape, so each match overwrites those of the previous
  // one. Checks that read the shapes must run before the next match.
  EFEATURE_ComputeShapes(data, _udStrokeShape);
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  uint32_t first = 0;
  uint16_t count = 0;
  if (!EFEATURE_GetModel(model, context, &bytes, &size, &first, &count, data->ucStrokes)) {
    kana_recognize_Empty(list);
    return false;
  }
  const bool matched = EFEATURE_MatchTemplates(context, model, _udStrokeShape, data->ucStrokes, bytes,
                                               size, first, count, list, true);
  // A match without candidates is treated as a failure, and the list is refilled with the filler
  // so that callers can rely on kana_recognize_IsEmpty.
  if (!matched || list->nCand <= 0) {
    kana_recognize_Empty(list);
    return false;
  }
  return true;
}

// Removes the iteration marks and the obsolete ゑ, ヰ and ヱ (ゐ stays);
// the remaining entries keep their order. With `clearBoxes` their boxes are
// cleared for the caller to set.
void kana_recognize_Filter(RECOG_RESULT* list, bool clearBoxes) {
  int16_t kept = 0;
  const int16_t n = kana_recognize_Count(list);
  for (int16_t i = 0; i < n; ++i) {
    const uint16_t c = list->udCandList[i].unCode;
    // The ranges take out ゝ, ゞ, ゟ and ヽ, ヾ, ヿ; the single codes are ゑ, ヰ and ヱ.
    if ((c >= 0x309D && c <= 0x309F) || c == 0x3091 || c == 0x30F0 || c == 0x30F1 ||
        (c >= 0x30FD && c <= 0x30FF)) {
      continue;
    }
    CAND_ITEM entry = list->udCandList[i];
    if (clearBoxes) entry.udBox = INK_BOX{};
    // Compacting in place works because `kept` does not run ahead of `i`, so no unread entry is
    // overwritten.
    list->udCandList[kept++] = entry;
  }
  // The places behind the kept entries get the filler again; otherwise removed or shifted
  // candidates would linger past nCand.
  for (int16_t i = kept; i < kMaxCandidates; ++i) {
    list->udCandList[i] = CAND_ITEM{};
    list->udCandList[i].unCode = kRejectCode;
    list->udCandList[i].nScore = kWorstScore;
  }
  list->nCand = kept;
}

// Extent of a box: its width when it is wider than high, else its height.
int32_t kana_recognize_Extent(const INK_BOX& box) {
  // Both edges count, hence the + 1: a box from 10 to 29 across and 5 to 10 down has extent 20.
  return (box.nBottom - box.nTop) < (box.nRight - box.nLeft) ? box.nRight - box.nLeft + 1
                                                              : box.nBottom - box.nTop + 1;
}

void kana_recognize_Grow(INK_BOX* box, const STROKE_ITEM& stroke) {
  box->nLeft = std::min(box->nLeft, stroke.nMinX);
  box->nTop = std::min(box->nTop, stroke.nMinY);
  box->nRight = std::max(box->nRight, stroke.nMaxX);
  box->nBottom = std::max(box->nBottom, stroke.nMaxY);
}

// A view of the strokes of `view` that the hypothesis keeps (or removes).
int16_t kana_recognize_Select(const STROKE_VIEW* view, const KANA_HYPOTHESIS* hypothesis, bool removed,
                              int16_t* strokes) {
  // Strokes without points are left out of both the kept and the removed selection. The answers
  // are indices into `view`, in ascending order, and `strokes` needs room for kMaxShapeStrokes of
  // them.
  int16_t n = 0;
  for (int16_t s = 0; s < std::min<int16_t>(view->nStrokes, kMaxShapeStrokes); ++s) {
    if (view->udStroke[s].nPoints <= 0) continue;
    if (KANA_IsMarkStroke(hypothesis, s) == removed) strokes[n++] = s;
  }
  return n;
}

// Renumbers the chosen strokes from 0, so index k here means the same stroke as index k after
// KANA_LoadStrokes with the same selection. Only pointers are copied, so the ink must outlive the
// view.
STROKE_VIEW kana_recognize_SubView(const STROKE_VIEW* view, const int16_t* strokes, int16_t n) {
  STROKE_VIEW sub{};
  for (int16_t k = 0; k < n; ++k) sub.udStroke[k] = view->udStroke[strokes[k]];
  sub.pudInk = view->pudInk;
  sub.nStrokes = n;
  return sub;
}

// Keeps one entry per code, the one with the lowest score, since lower is better. A second が at
// 900 replaces an earlier one at 1200, while one at 1500 is ignored.
void kana_recognize_AddVoiced(RECOG_RESULT* voiced, const CAND_ITEM& entry) {
  const int16_t n = kana_recognize_Count(voiced);
  for (int16_t i = 0; i < n; ++i) {
    if (voiced->udCandList[i].unCode == entry.unCode) {
      if (voiced->udCandList[i].nScore > entry.nScore) voiced->udCandList[i] = entry;
      CAND_SortByScore(voiced->udCandList, n);
      return;
    }
  }
  if (n < kMaxCandidates) {
    voiced->udCandList[n] = entry;
    // The list is sorted after each change, so when it is full the last place holds the worst
    // entry, and a newcomer must beat that one to get in.
    voiced->nCand = static_cast<int16_t>(n + 1);
  } else if (voiced->udCandList[kMaxCandidates - 1].nScore > entry.nScore) {
    voiced->udCandList[kMaxCandidates - 1] = entry;
  }
  CAND_SortByScore(voiced->udCandList, kana_recognize_Count(voiced));
}

// Scores every (base, mark) pair of one hypothesis into the voiced list;
// answers the hypothesis' best total.
int32_t kana_recognize_Combine(KANA_HYPOTHESIS* h, const STROKE_DATA* data, const INK_BOX& whole,
                               RECOG_RESULT* voiced) {
  INK_BOX baseBox, markBox;
  GEOM_ResetBox(&baseBox);
  GEOM_ResetBox(&markBox);
  // The stroke numbers of the hypothesis refer to the whole ink, so `data` must hold all strokes
  // in their original order here, not the base or mark selection.
  for (int16_t s = 0; s < data->ucStrokes; ++s) {
    kana_recognize_Grow(KANA_IsMarkStroke(h, s) ? &markBox : &baseBox, data->udStroke[s]);
  }
  // The base extent divides the measures below, so it is held at 1 or more.
  const int32_t b = std::max<int32_t>(kana_recognize_Extent(baseBox), 1);
  const int32_t m = kana_recognize_Extent(markBox);
  // Mark size and offsets are percentages of the base extent. A base spanning x 0..79, y 20..119
  // has extent 100; a mark spanning x 80..99, y 0..19 then gets size 20, nMarkDx 50 and nMarkDy
  // 60. nMarkDy is positive when the mark sits above the base center, because y grows downward.
  h->nMarkSize = static_cast<int16_t>(std::max<int32_t>(m * 100 / b, 10));
  const int32_t baseCx = (baseBox.nLeft + baseBox.nRight) / 2;
  const int32_t baseCy = (baseBox.nTop + baseBox.nBottom) / 2;
  const int32_t markCx = (markBox.nLeft + markBox.nRight) / 2;
  const int32_t markCy = (markBox.nTop + markBox.nBottom) / 2;
  h->nMarkDx = static_cast<int16_t>((markCx - baseCx) * 100 / b);
  h->nMarkDy = static_cast<int16_t>((baseCy - markCy) * 100 / b);

  const INK_BOX& firstBase = h->udBaseResult.udCandList[0].udBox;
  const int32_t extent = std::max<int32_t>(kana_recognize_Extent(firstBase), 1);
  // The base's right edge minus the mark's left edge, as a percentage of the base extent, with
  // negative values counted as 0. A reach of 10 on an extent of 100 gives 10, which adds 100 to
  // the total of the kana picked out below.
  const int32_t reach = firstBase.nRight - h->udMarkResult.udCandList[0].udBox.nLeft;
  const int32_t overlap = reach > 0 ? reach * 100 / extent : 0;

  // Stays 32767 when no pair qualifies, which is above kWorstScore, so the caller cannot choose
  // this hypothesis as the best.
  int32_t best = 32767;
  bool placed = false;
  uint16_t placement[4] = {0, 0, 0, 0};
  int32_t penalty = 0;
  for (int16_t i = 0; i < kana_recognize_Count(&h->udBaseResult); ++i) {
    const CAND_ITEM& a = h->udBaseResult.udCandList[i];
    for (int16_t j = 0; j < kana_recognize_Count(&h->udMarkResult); ++j) {
      const CAND_ITEM& bm = h->udMarkResult.udCandList[j];
      const uint16_t v = KANA_CombineSoundMark(a.unCode, bm.unCode, 1);
      // Zero means the base kana does not take this mark.
      if (v == 0) continue;
      // Placement values and penalty are fetched once, for the first pair that combines, and then
      // apply to the remaining pairs of this hypothesis. KANA_GetMarkPlacement takes the code in
      // placement[0]; the limits are read from the other three places.
      if (!placed) {
        placed = true;
        placement[0] = v;
        KANA_GetMarkPlacement(placement);
        // These are ぶ, げ, ば, ゾ, ダ, ヅ and グ, the readings charged for overlap between base and
        // mark.
        const bool overlapping = v == 0x3076 || v == 0x3052 || v == 0x3070 || v == 0x30BE ||
                                 v == 0x30C0 || v == 0x30C5 || v == 0x30B0;
        penalty = overlapping ? overlap * 10 : 0;
      }
      const int32_t p1 = placement[1], p2 = placement[2], p3 = placement[3];
      int32_t d = 0;
      // A horizontal offset from 20 up to p1 costs nothing. Anything else is measured from p1,
      // even on the near side: with p1 = 60, an offset of 15 gives d = 45. Beyond 250 the pair is
      // dropped.
      if (!(h->nMarkDx > 19 && h->nMarkDx <= p1)) {
        d = std::abs(h->nMarkDx - p1);
        if (d > 250) continue;
      }
      int32_t e2 = 0;
      // Only a mark lower than p2 is charged, with the square of the shortfall; a mark higher up
      // is free. More than 100 too low drops the pair.
      if (h->nMarkDy < p2) {
        const int32_t e = p2 - h->nMarkDy;
        if (e > 100) continue;
        e2 = 3 * e * e;
      }
      const int32_t size = h->nMarkSize;
      int32_t f;
      // f is the percentage of the mark's cost that counts. With p3 = 30, size 20 gives 10, size
      // 30 gives 20, size 50 gives 30, and size 100 or more gives the full 100, so an oversized
      // mark weighs more heavily.
      if (size >= 100) f = 100;
      else if (size < p3) f = size <= 10 ? 10 : std::max<int32_t>(10, size + 20 - p3);
      else f = std::max<int32_t>(10, (size - p3) / 2 + 20);
      // Example: mark score 750, d = 30 and e2 = 300 give (600 + 300) * 12 / 20 = 540; with f = 30
      // the cost is 1290 * 30 / 100 = 387. A base score of 800 without penalty then totals 1187.
      const int32_t cost = (bm.nScore + ((2 * d * d) / 3 + e2) * 12 / 20) * f / 100;
      if (cost > kWorstScore) continue;
      const int32_t total = penalty + a.nScore + cost;
      // Dropping totals above kWorstScore also keeps the later cast to int16_t from overflowing.
      if (total > kWorstScore) continue;
      best = std::min(best, total);
      // The voiced kana covers the base and the mark: it carries the box of
      // the whole ink.
      CAND_ITEM entry{};
      entry.unCode = v;
      entry.nScore = static_cast<int16_t>(total);
      entry.unFlags = a.unFlags;
      entry.udBox = whole;
      kana_recognize_AddVoiced(voiced, entry);
    }
  }
  return best;
}

}  // namespace

// The view points into the ink's own points, so the ink must outlive it. nStrokeEnd[i] is where
// stroke i begins and nStrokeEnd[i + 1] is one past its last point, so n strokes need n + 1
// entries: 0, 12, 30 means strokes of 12 and 18 points.
void KANA_BuildStrokeView(STROKE_VIEW* view, const CHAR_INK_DATA* ink) {
  *view = STROKE_VIEW{};
  const int16_t n = std::min<int16_t>(ink->nStrokes, kMaxShapeStrokes);
  for (int16_t i = 0; i < n; ++i) {
    view->udStroke[i].pudPoints = &ink->udPoint[ink->nStrokeEnd[i]];
    view->udStroke[i].nPoints = static_cast<int16_t>(ink->nStrokeEnd[i + 1] - ink->nStrokeEnd[i]);
  }
  view->pudInk = ink;
  view->nStrokes = ink->nStrokes;
}

// A null hypothesis has no mark strokes, and at most two are looked at.
bool KANA_IsMarkStroke(const KANA_HYPOTHESIS* hypothesis, int16_t stroke) {
  if (hypothesis == nullptr) return false;
  for (int16_t k = 0; k < std::min<int16_t>(hypothesis->nMarkStrokes, 2); ++k) {
    if (hypothesis->ucMarkStrokes[k] == stroke) return true;
  }
  return false;
}

// Loads the chosen strokes in two passes: the first finds their common minimum, the second hands
// it to the point copy and gathers the extents. Stroke k of `data` is the k-th chosen stroke, not
// stroke k of the ink. On a false return `data` is left as it was.
bool KANA_LoadStrokes(const STROKE_VIEW* view, const int16_t* strokes, int16_t count, STROKE_DATA* data) {
  if (count < 0 || count > kMaxShapeStrokes || view->pudInk == nullptr || view->pudInk->nPoints > kKanaMaxPoints) {
    return false;
  }
  int32_t minX = 32767, minY = 32767;
  for (int16_t k = 0; k < count; ++k) {
    const STROKE_VIEW_ENTRY& e = view->udStroke[strokes[k]];
    for (int16_t i = 0; i < e.nPoints; ++i) {
      minX = std::min<int32_t>(minX, e.pudPoints[i].x);
      minY = std::min<int32_t>(minY, e.pudPoints[i].y);
    }
  }
  data->ucStrokes = static_cast<uint8_t>(count);
  // With count 0 the minima stay above the maxima, so width, height and nSize all come out as 1.
  // Callers that test nSize <= 5 thereby skip an empty selection too.
  int32_t allMinX = 32767, allMinY = 32767, allMaxX = 0, allMaxY = 0;
  // Real strokes may lie at negative coordinates, so the maxima must start below them.
  if (count > 0) allMaxX = allMaxY = -32768;
  for (int16_t k = 0; k < count; ++k) {
    const STROKE_VIEW_ENTRY& e = view->udStroke[strokes[k]];
    STROKE_ITEM& stroke = data->udStroke[k];
    int32_t sMinX, sMinY, sMaxX, sMaxY;
    STROKE_CopyPoints(&stroke, e.pudPoints, e.nPoints, minX, minY, &sMinX, &sMinY, &sMaxX, &sMaxY);
    kana_recognize_SetStats(&stroke, sMinX, sMinY, sMaxX, sMaxY);
    allMinX = std::min(allMinX, sMinX);
    allMinY = std::min(allMinY, sMinY);
    allMaxX = std::max(allMaxX, sMaxX);
    allMaxY = std::max(allMaxY, sMaxY);
  }
  kana_recognize_SetStats(data, allMinX, allMinY, allMaxX, allMaxY);
  return true;
}

// Refines a match by splitting it into hiragana and katakana, checking each group by itself and
// merging them again. It acts only when the first candidate is of class 1. `view`, `data` and
// `shapes` must describe the same strokes in the same numbering.
void KANA_FineClassify(RECOG_RESULT* list, const STROKE_VIEW* view, STROKE_DATA* data, STROKE_SHAPE* shapes,
                       const RECOG_CONTEXT* context) {
  if (kana_recognize_Count(list) == 0 || KANA_GetClass(list->udCandList[0].unCode) != 1) return;
  RECOG_RESULT hiragana, katakana;
  kana_recognize_Empty(&hiragana);
  kana_recognize_Empty(&katakana);
  for (int16_t i = 0; i < kana_recognize_Count(list); ++i) {
    const CAND_ITEM& entry = list->udCandList[i];
    // Candidates that are neither hiragana nor katakana are dropped here.
    if (KANA_IsHiragana(entry.unCode)) hiragana.udCandList[hiragana.nCand++] = entry;
    else if (KANA_IsKatakana(entry.unCode)) katakana.udCandList[katakana.nCand++] = entry;
  }
  if (hiragana.nCand > 0) {
    const uint16_t first = hiragana.udCandList[0].unCode;
    const uint16_t c = KANA_FineClassifyHiragana(view, data, shapes, first, hiragana.udCandList[0].unFlags);
    // The fine classifier's answer is inserted only when it names a usable kana other than the
    // present first one.
    if (c != 0 && c != kRejectCode && c != first) CAND_Insert(&hiragana, c, context->nCandidate);
    KANA_CheckStrokeShape(&hiragana, view, data, shapes);
  }
  if (katakana.nCand > 0) {
    const uint16_t first = katakana.udCandList[0].unCode;
    const uint16_t c = KANA_FineClassifyKatakana(view, data, shapes, data->ucStrokes, first,
                                                 katakana.udCandList[0].unFlags);
    if (c != 0 && c != kRejectCode && c != first) CAND_Insert(&katakana, c, context->nCandidate);
    KANA_CheckStrokeShape(&katakana, view, data, shapes);
  }
  const bool both = hiragana.nCand > 0 && katakana.nCand > 0;
  *list = hiragana;
  CAND_MergeLists(list, &katakana);
  // The comparison below is between look-alikes of the two scripts and reads shapes[0], so it
  // needs candidates from both groups and at least one stroke.
  if (!both || data->ucStrokes < 1) return;

  // し against レ and つ against フ on the first stroke's shape.
  const uint16_t c0 = list->udCandList[0].unCode;
  const uint16_t f0 = list->udCandList[0].unFlags;
  const Point8* p = shapes[0].udPoint;
  uint16_t decided = c0;
  auto chordDistance = [p](uint8_t a, uint8_t b, int16_t side) -> uint32_t {
    uint16_t index = 0, distance = 0;
    return GEOM_FindFarthestPoint(p, a, b, side, &index, &distance) ? distance : 0;
  };
  auto extreme = [p](uint8_t first, uint8_t last, uint16_t theta, int16_t largest) -> uint8_t {
    uint8_t index = first;
    int16_t projection = 0;
    GEOM_FindExtremePoint(p, first, last, &p[0], theta, largest, &projection, &index);
    return index;
  };
  // The test runs only when the first candidate carries the flag bit for its kana; other results
  // keep their order.
  if ((c0 == 0x3057 && (f0 & 16) != 0) || (c0 == 0x30EC && (f0 & 2) != 0)) {
    // Picks one extreme point near the start, one in the middle and one near the end, then adds
    // how far the stroke bulges from the chords between them. Bulges of 6 and 5 give 11 and read
    // as し; 4 and 5 give 9 and read as レ.
    const uint8_t a = extreme(0, 2, 0, 1), b = extreme(2, 9, 135, 0), c = extreme(9, 11, 90, 1);
    decided = chordDistance(a, b, 0) + chordDistance(b, c, 0) > 9 ? 0x3057 : 0x30EC;
  } else if ((c0 == 0x3064 && (f0 & 16) != 0) || (c0 == 0x30D5 && (f0 & 4) != 0)) {
    // The same measure with other directions and the other side of the chord: more than 9 reads as
    // つ, otherwise フ.
    const uint8_t a = extreme(0, 2, 90, 0), b = extreme(2, 9, 135, 1), c = extreme(9, 11, 0, 0);
    decided = chordDistance(a, b, 1) + chordDistance(b, c, 1) > 9 ? 0x3064 : 0x30D5;
  }
  if (decided != c0) CAND_Insert(list, decided, context->nCandidate);
}

// Answers 1 when the first candidate is a real code, else 0. Mark hypotheses are tried first, then
// the whole ink is matched as a plain kana and both lists are merged. When the arguments are
// rejected, `out` is not touched.
int16_t KANA_Recognize(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, RECOG_RESULT* out, STROKE_DATA* strokes) {
  if (context == nullptr || context->nRecogMode == 0 || strokes == nullptr || ink == nullptr ||
      ink->nStrokes > kMaxShapeStrokes || !INK_HasValidStrokeEnds(*ink)) {
    return 0;
  }
  STROKE_VIEW view;
  KANA_BuildStrokeView(&view, ink);
  RECOG_RESULT voiced;
  kana_recognize_Empty(&voiced);
  KANA_HYPOTHESIS best{};
  kana_recognize_Empty(&best.udBaseResult);
  kana_recognize_Empty(&best.udMarkResult);
  const int16_t all[kMaxShapeStrokes] = {0, 1, 2, 3, 4, 5};
  const int16_t n = ink->nStrokes;
  // The same limit as in KANA_LoadStrokes, checked once so that the loads below need no test of
  // their own.
  const bool loadable = ink->nPoints <= kKanaMaxPoints;

  if (n >= 2 && loadable) {
    KANA_LoadStrokes(&view, all, n, strokes);
    // A mark stroke must lie wholly right of the left quarter and above the bottom quarter. For
    // ink spanning 0..100 both ways, that means minX above 25 and maxY below 75.
    const int32_t x0 = strokes->nMinX + strokes->nWidth / 4;
    const int32_t y0 = strokes->nMaxY - strokes->nHeight / 4;
    uint8_t marks[kMaxShapeStrokes];
    int16_t m = 0;
    for (int16_t s = 0; s < n; ++s) {
      if (strokes->udStroke[s].nMinX > x0 && strokes->udStroke[s].nMaxY < y0) marks[m++] = static_cast<uint8_t>(s);
    }
    // One hypothesis with a single mark stroke plus one for each pair: 3 possible strokes give 1 +
    // 3 = 4, one stroke gives 1.
    const int16_t count = static_cast<int16_t>(m > 0 ? 1 + m * (m - 1) / 2 : 0);
    auto* hypotheses = count > 0 ? static_cast<KANA_HYPOTHESIS*>(
                                       varnel::Memory::Allocate(sizeof(KANA_HYPOTHESIS) * static_cast<size_t>(count)))
                                 : nullptr;
    // Without possible mark strokes or without memory, `voiced` stays empty and only the plain
    // reading remains.
    if (hypotheses != nullptr) {
      for (int16_t h = 0; h < count; ++h) {
        hypotheses[h] = KANA_HYPOTHESIS{};
        kana_recognize_Empty(&hypotheses[h].udBaseResult);
        kana_recognize_Empty(&hypotheses[h].udMarkResult);
      }
      // The single-stroke hypothesis takes the last possible stroke in writing order.
      hypotheses[0].ucMarkStrokes[0] = marks[m - 1];
      hypotheses[0].nMarkStrokes = 1;
      int16_t next = 1;
      for (int16_t i = 0; i < m; ++i) {
        for (int16_t j = static_cast<int16_t>(i + 1); j < m; ++j) {
          hypotheses[next].ucMarkStrokes[0] = marks[i];
          hypotheses[next].ucMarkStrokes[1] = marks[j];
          hypotheses[next].nMarkStrokes = 2;
          ++next;
        }
      }
      int16_t selected[kMaxShapeStrokes];
      for (int16_t h = 0; h < count; ++h) {
        KANA_HYPOTHESIS& hyp = hypotheses[h];
        const int16_t kept = kana_recognize_Select(&view, &hyp, false, selected);
        KANA_LoadStrokes(&view, selected, kept, strokes);
        // A remainder this small, or none at all, leaves the base result empty, and the later
        // passes skip the hypothesis.
        if (strokes->nSize <= 5) continue;
        if (kana_recognize_Match(context, kKanaModel, strokes, &hyp.udBaseResult)) {
          // The fine checks index strokes by their loaded position, so they need a view renumbered
          // in the same way.
          const STROKE_VIEW sub = kana_recognize_SubView(&view, selected, kept);
          KANA_FineClassify(&hyp.udBaseResult, &sub, strokes, _udStrokeShape, context);
        }
        // Boxes are set after fine classification so that candidates it inserted get one as well.
        kana_recognize_SetBoxes(&hyp.udBaseResult, kana_recognize_WholeBox(strokes));
      }
      for (int16_t h = 0; h < count; ++h) {
        KANA_HYPOTHESIS& hyp = hypotheses[h];
        if (kana_recognize_IsEmpty(&hyp.udBaseResult)) continue;
        const int16_t removed = kana_recognize_Select(&view, &hyp, true, selected);
        KANA_LoadStrokes(&view, selected, removed, strokes);
        // Strokes too small to match are read by their number: one counts as ゜ with score 1500,
        // two as ゛ with score 750.
        if (strokes->nSize <= 5) {
          kana_recognize_Empty(&hyp.udMarkResult);
          hyp.udMarkResult.udCandList[0].unCode = hyp.nMarkStrokes == 1 ? kSemiVoicedMark : kVoicedMark;
          hyp.udMarkResult.udCandList[0].nScore = hyp.nMarkStrokes == 1 ? 1500 : 750;
          hyp.udMarkResult.nCand = 1;
        } else if (kana_recognize_Match(context, kKanaMarkModel, strokes, &hyp.udMarkResult)) {
          KANA_CheckSoundMark(&hyp.udMarkResult, strokes, _udStrokeShape, context);
        }
        kana_recognize_SetBoxes(&hyp.udMarkResult, kana_recognize_WholeBox(strokes));
      }
      // The passes above left only a selection in `strokes`; combining needs the whole ink with
      // its original stroke numbers.
      KANA_LoadStrokes(&view, all, n, strokes);
      const INK_BOX whole = kana_recognize_WholeBox(strokes);
      int32_t bestTotal = kWorstScore;
      int16_t bestIndex = -1;
      for (int16_t h = 0; h < count; ++h) {
        KANA_HYPOTHESIS& hyp = hypotheses[h];
        if (kana_recognize_IsEmpty(&hyp.udBaseResult) || kana_recognize_IsEmpty(&hyp.udMarkResult)) continue;
        const int32_t total = kana_recognize_Combine(&hyp, strokes, whole, &voiced);
        // The strict comparison keeps the earlier hypothesis on a tie.
        if (total < bestTotal) {
          bestTotal = total;
          bestIndex = h;
        }
      }
      // The copy must be made before the hypotheses are freed, because the placement check at the
      // end still uses it.
      if (bestIndex >= 0) best = hypotheses[bestIndex];
      kana_recognize_Filter(&voiced, false);
      varnel::Memory::Deallocate(hypotheses);
    }
  }

  kana_recognize_Empty(out);
  if (loadable) {
    // This reload is also the first one for single-stroke ink. The match that follows leaves
    // _udStrokeShape describing the whole ink, as the closing checks require.
    KANA_LoadStrokes(&view, all, n, strokes);
    if (kana_recognize_Match(context, kKanaModel, strokes, out)) {
      KANA_FineClassify(out, &view, strokes, _udStrokeShape, context);
    }
    kana_recognize_Filter(out, true);
    kana_recognize_SetBoxes(out, kana_recognize_WholeBox(strokes));
  }
  CAND_MergeLists(out, &voiced);
  // If no hypothesis won, `best` has no mark strokes and the check returns at once.
  KANA_CheckMarkPlacement(out, strokes, _udStrokeShape, context, &best);
  if ((context->nClassMask & 0x3F8) != 0) CHAR_CheckTemplateShape(context, ink, strokes, _udStrokeShape, out);
  return static_cast<int16_t>(out->nCand >= 1 && out->udCandList[0].unCode != kRejectCode);
}

// ---- Sound-mark shape and placement checks -------------------------------------

uint16_t KANA_GetMaxChordDistance(const Point8* points, int16_t first, int16_t last, const Point8* p,
                                  const Point8* q, int16_t* index) {
  if (points == nullptr || first < 0 || last < first) return 0;
  Point8 from, to;
  // The chord runs from p to q when both are given, else between the end points, which needs at
  // least three points to have anything in between.
  if (p != nullptr && q != nullptr) {
    from = *p;
    to = *q;
  } else {
    if (last - first < 2) return 0;
    from = points[first];
    to = points[last];
  }
  const uint16_t length = GEOM_GetDistance(from, to);
  // A chord of no length has no direction to measure from, so the distance to the last point
  // stands in.
  if (length == 0) {
    if (index != nullptr) *index = last;
    return GEOM_GetDistance(from, points[last]);
  }
  int32_t largest = -1;
  int16_t at = first;
  for (int16_t i = first; i <= last; ++i) {
    // The cross product divided by the chord length is the perpendicular distance. For a chord
    // from (0,0) to (10,0) and the point (4,3) it is -30, so the distance is 30 / 10 = 3.
    const int32_t cross = (to.x - from.x) * (from.y - points[i].y) + (to.y - from.y) * (points[i].x - from.x);
    // Starting from -1 lets the first point register even when it lies on the chord; of equal
    // distances the first is kept.
    if (std::abs(cross) > largest) {
      largest = std::abs(cross);
      at = i;
    }
  }
  if (index != nullptr) *index = at;
  return static_cast<uint16_t>(largest / length);
}

namespace {

// Every candidate of `code` scoring 1999 or less is pushed back by 3000; the
// others leave the list.
void kana_recognize_Demote(RECOG_RESULT* list, uint16_t code) {
  int16_t n = kana_recognize_Count(list);
  for (int16_t i = 0; i < n; ++i) {
    CAND_ITEM& entry = list->udCandList[i];
    if (entry.unCode != code) continue;
    if (entry.nScore <= 1999) {
      // The highest score accepted here, 1999, becomes 4999, still just better than kWorstScore.
      entry.nScore = static_cast<int16_t>(entry.nScore + 3000);
    } else {
      entry.unCode = kRejectCode;
      entry.nScore = kWorstScore;
    }
  }
  // Sorting moves the rejected entries to the end, where the loop below can cut them off.
  CAND_SortByScore(list->udCandList, n);
  while (n > 0 && list->udCandList[n - 1].unCode == kRejectCode) --n;
  list->nCand = n;
}

bool kana_recognize_Bulge(const Point8* p, int16_t first, int16_t last, int16_t side, uint16_t* index,
                          uint16_t* distance) {
  return GEOM_FindFarthestPoint(p, first, last, side, index, distance);
}

}  // namespace

// Tests whether a single stroke is drawn as a loop and whether it is round, and demotes the marks
// that do not fit. Marks of several strokes are only sorted. `shapes` must come from the match of
// these same strokes.
void KANA_CheckSoundMark(RECOG_RESULT* list, const STROKE_DATA* data, const STROKE_SHAPE* shapes,
                         const RECOG_CONTEXT* context) {
  if (kana_recognize_Count(list) == 0) return;
  if (data->ucStrokes != 1) {
    CAND_SortByScore(list->udCandList, kana_recognize_Count(list));
    return;
  }
  const Point8* p = shapes[0].udPoint;
  const uint16_t c0 = list->udCandList[0].unCode;
  const uint16_t f0 = list->udCandList[0].unFlags;
  uint16_t a = 0, b = 0, c = 0, d0 = 0, d1 = 0, d2 = 0;
  // Looks for bulges on opposite sides of successive chords, each search starting from the point
  // the previous one found. Both depths have minimums and must add up to 36: depths of 16 and 20
  // pass, 10 and 10 do not.
  const bool loop = kana_recognize_Bulge(p, 0, 8, 0, &a, &d0) && kana_recognize_Bulge(p, a, 11, 1, &b, &d1) &&
                    kana_recognize_Bulge(p, 0, b, 0, &c, &d2) && d2 > 5 && d1 >= 6 && d1 + d2 >= 36;
  uint16_t pi = 0, qi = 0;
  int16_t value = 0;
  // The chord for the roundness test joins the two extremes along the longer side of the stroke.
  if (data->nWidth >= data->nHeight) {
    STROKE_FindMinX(p, 0, 12, &pi, &value);
    STROKE_FindMaxX(p, 0, 12, &qi, &value);
  } else {
    STROKE_FindMinY(p, 0, 12, &pi, &value);
    STROKE_FindMaxY(p, 0, 12, &qi, &value);
  }
  // The shape's points are numbered 0 to 11, so the indices are held to that range before use.
  pi = std::min<uint16_t>(pi, 11);
  qi = std::min<uint16_t>(qi, 11);
  // A straight stroke stays close to this chord, while a ring departs from it by 15 or more.
  const bool circular = pi != qi && KANA_GetMaxChordDistance(p, 0, 11, &p[pi], &p[qi], nullptr) >= 15;
  // Neither shape demotes both marks, round only demotes ゛, looped only demotes ゜, and a stroke
  // that is both keeps both.
  if (!loop && !circular) {
    kana_recognize_Demote(list, kVoicedMark);
    kana_recognize_Demote(list, kSemiVoicedMark);
  } else if (!loop) {
    kana_recognize_Demote(list, kVoicedMark);
  } else {
    if (c0 == kSemiVoicedMark && (f0 & 1) != 0) CAND_Insert(list, kVoicedMark, context->nCandidate);
    if (!circular) kana_recognize_Demote(list, kSemiVoicedMark);
    else CAND_SortByScore(list->udCandList, kana_recognize_Count(list));
  }
}

namespace {

struct kana_recognize_PlacementRule {
  uint16_t code;
  bool topmostStroke;  // else the large stroke furthest right
  bool topmostPoint;   // else the rightmost point
  // How far right of the base point the mark's left edge may lie; a negative value demands that it
  // lie to the left.
  int16_t xTolerance;
  int16_t yTolerance;  // -32768: not tested
};

// The rules cover ぶ, ぷ, ば, ゾ and グ. For グ the mark must start at least 5 left of the base point
// and reach at least 5 below it.
constexpr kana_recognize_PlacementRule _udMarkPlacementRules[] = {
    {0x3076, true, true, 5, -32768},  {0x3077, true, true, 5, -32768}, {0x3070, false, true, 5, -32768},
    {0x30BE, false, true, 5, -32768}, {0x30B0, false, false, -5, -5},
};

}  // namespace

// When the mark cuts into the base stroke as a rule describes, plain readings are moved ahead of
// voiced and semi-voiced ones. `data` and `shapes` must hold the whole ink, since the hypothesis
// numbers its strokes that way.
void KANA_CheckMarkPlacement(RECOG_RESULT* list, const STROKE_DATA* data, const STROKE_SHAPE* shapes,
                             const RECOG_CONTEXT*, const KANA_HYPOTHESIS* hypothesis) {
  const int16_t n = kana_recognize_Count(list);
  if (n == 0 || hypothesis == nullptr || hypothesis->nMarkStrokes <= 0) return;
  const uint16_t first = list->udCandList[0].unCode;
  const uint32_t cls = KANA_GetClass(first);
  if (cls != 3 && cls != 4) return;
  const kana_recognize_PlacementRule* rule = nullptr;
  for (const auto& r : _udMarkPlacementRules) {
    if (r.code == first) rule = &r;
  }
  if (rule == nullptr) return;
  const int16_t strokes = std::min<int16_t>(data->ucStrokes, kMaxShapeStrokes);
  int16_t base = -1;
  if (rule->topmostStroke) {
    base = STROKE_FindTopStrokeOf(shapes, strokes);
  } else {
    int16_t order[kMaxShapeStrokes];
    int32_t area[kMaxShapeStrokes];
    int16_t k = 0;
    for (int16_t s = 0; s < strokes; ++s) {
      if (KANA_IsMarkStroke(hypothesis, s)) continue;
      area[k] = data->udStroke[s].nWidth * data->udStroke[s].nHeight;
      order[k++] = s;
    }
    // Largest area first; equal areas keep stroke order.
    for (int16_t i = 1; i < k; ++i) {
      // The strict comparison is what keeps equal areas in stroke order.
      for (int16_t j = i; j > 0 && area[j] > area[j - 1]; --j) {
        std::swap(area[j], area[j - 1]);
        std::swap(order[j], order[j - 1]);
      }
    }
    const INK_BOX& box = hypothesis->udBaseResult.udCandList[0].udBox;
    // A stroke counts as large when its area exceeds 20 percent of the base box; both sides are
    // scaled by 100 to stay in integers. A box of 100 by 80 requires an area above 1600.
    const int32_t a0 = 20 * ((box.nRight - box.nLeft) * (box.nBottom - box.nTop));
    if (k == 0 || area[0] * 100 <= a0) return;
    for (int16_t i = 0; i < std::min<int16_t>(k, 2); ++i) {
      if (area[i] * 100 <= a0) continue;
      // Of the two largest strokes, the one whose center lies further right wins; on a tie it is
      // the smaller one.
      if (base < 0 || data->udStroke[order[i]].nCenterX >= data->udStroke[base].nCenterX) base = order[i];
    }
  }
  if (base < 0 || base >= strokes) return;
  const Point8* bp = shapes[base].udPoint;
  uint16_t bi = 0;
  int16_t value = 0;
  if (rule->topmostPoint) STROKE_FindMinY(bp, 0, 11, &bi, &value);
  else STROKE_FindMaxX(bp, 0, 11, &bi, &value);
  bi = std::min<uint16_t>(bi, 11);
  const int32_t bx = bp[bi].x, by = bp[bi].y;
  // Collects the leftmost x and the lowest y over the mark's strokes.
  int32_t mx = 32767, my = -32768;
  for (int16_t k = 0; k < std::min<int16_t>(hypothesis->nMarkStrokes, 2); ++k) {
    const int16_t s = hypothesis->ucMarkStrokes[k];
    if (s >= strokes) continue;
    uint16_t index = 0;
    STROKE_FindMinX(shapes[s].udPoint, 0, 12, &index, &value);
    mx = std::min<int32_t>(mx, value);
    STROKE_FindMaxY(shapes[s].udPoint, 0, 12, &index, &value);
    my = std::max<int32_t>(my, value);
  }
  // With a base point at x = 60 and a tolerance of 5, a mark starting at 65 meets the rule and one
  // starting at 66 does not.
  const bool xOk = mx - bx <= rule->xTolerance;
  const bool yOk = rule->yTolerance == -32768 || by - my <= rule->yTolerance;
  if (!xOk || !yOk) return;
  // Plain readings first, then the voiced and semi-voiced ones, each group
  // in its former order.
  CAND_ITEM reordered[kMaxCandidates];
  int16_t k = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int16_t i = 0; i < n; ++i) {
      const uint32_t c = KANA_GetClass(list->udCandList[i].unCode);
      const bool marked = c == 3 || c == 4;
      if (marked == (pass == 1)) reordered[k++] = list->udCandList[i];
    }
  }
  // Each entry falls into exactly one of the two passes, so n entries are copied back. Scores are
  // unchanged, so the list may no longer be in score order.
  std::memcpy(list->udCandList, reordered, sizeof(CAND_ITEM) * static_cast<size_t>(n));
}

}  // namespace tarvo
