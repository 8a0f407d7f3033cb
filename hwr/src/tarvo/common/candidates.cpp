// Candidate lists of the template engine: ordering, merging, score shifts,
// insertion at the head, and the calibration curves that put the distances of
// the different recognition paths on one scale.
#include <algorithm>
#include <cstring>

#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {
namespace {

// One calibration curve as four breakpoints: x holds incoming distances in ascending order, y the
// values they map to. CAND_MapScore joins neighbouring points with straight lines, so two equal
// neighbours in x would leave a segment without a slope.
struct Curve {
  int32_t x[4];
  int32_t y[4];
};

// The row number is the curve number. CAND_CalibrateScores picks rows 1 to 6 and
// CAND_CalibrateKanaScores rows 7 to 12, both by stroke count, so rows must not be reordered. y
// rises along each row, which keeps a sorted list sorted after mapping.
constexpr Curve kCurves[16] = {
    {{8, 70, 103, 139}, {30, 71, 119, 160}},
    {{2, 250, 1000, 1760}, {30, 45, 100, 160}},
    {{1, 300, 1300, 1865}, {30, 45, 100, 160}},
    {{4, 400, 1550, 1900}, {30, 45, 100, 160}},
    {{31, 600, 1816, 2000}, {30, 45, 100, 160}},
    {{62, 1200, 1900, 2200}, {30, 45, 100, 160}},
    {{167, 1400, 2000, 2500}, {30, 45, 100, 160}},
    {{0, 240, 1000, 1760}, {30, 45, 100, 160}},
    {{8, 430, 1300, 2000}, {30, 45, 100, 160}},
    {{30, 700, 1450, 2000}, {30, 45, 100, 160}},
    {{48, 1000, 1800, 2000}, {30, 45, 100, 160}},
    {{62, 1200, 1900, 2200}, {30, 45, 100, 160}},
    {{167, 1400, 2000, 2500}, {30, 45, 100, 160}},
    {{5174, 17500, 30000, 50000}, {30, 65, 100, 160}},
    {{50, 500, 2000, 5000}, {30, 45, 90, 300}},
    {{50, 500, 1000, 5000}, {10, 200, 400, 2000}},
};

// Clamps nCand to the array bounds, so the loops below can index udCandList even when the stored
// count is negative or too large.
int16_t ValidCount(const RECOG_RESULT* list) {
  return static_cast<int16_t>(std::clamp<int>(list->nCand, 0, kMaxCandidates));
}

}  // namespace

// Ascending order, since a smaller score is a better match. The strict comparison keeps equal
// scores in their incoming order, which CAND_MergeLists uses to let the target win ties.
void CAND_SortByScore(CAND_ITEM* entries, int32_t n) {
  for (int32_t pass = 0; pass + 1 < n; ++pass) {
    for (int32_t i = 0; i + 1 < n; ++i) {
      if (entries[i + 1].nScore < entries[i].nScore) std::swap(entries[i], entries[i + 1]);
    }
  }
}

// Collects both lists in a work array, sorts them and refills the target without repeats. The
// global lists _ucMinModels, _unMinDist and _unCandFlags are rewritten to mirror the result slot
// by slot.
int16_t CAND_MergeLists(RECOG_RESULT* target, const RECOG_RESULT* source) {
  CAND_ITEM work[2 * kMaxCandidates];
  int32_t count = 0;
  for (const RECOG_RESULT* list : {static_cast<const RECOG_RESULT*>(target), source}) {
    const int16_t n = ValidCount(list);
    for (int16_t i = 0; i < n; ++i) {
      if (list->udCandList[i].unCode != 0) work[count++] = list->udCandList[i];
    }
  }
  // Sorting first means the first entry met for a code is its best. Target A 40, B 70 with source
  // B 55, C 55 sorts to A 40, B 55, C 55, B 70, and the last one is skipped.
  CAND_SortByScore(work, count);
  std::memset(target->udCandList, 0, sizeof(target->udCandList));
  int16_t taken = 0;
  // Every distinct code is kept (the best entry of a repeated code wins), up to
  // 20 entries; repeats do not take places of later distinct codes.
  for (int32_t i = 0; i < count && taken < kMaxCandidates; ++i) {
    bool seen = false;
    for (int16_t k = 0; k < taken; ++k) {
      if (target->udCandList[k].unCode == work[i].unCode) {
        seen = true;
        break;
      }
    }
    if (seen) continue;
    target->udCandList[taken] = work[i];
    _ucMinModels[taken] = work[i].unCode;
    _unMinDist[taken] = static_cast<uint16_t>(work[i].nScore);
    _unCandFlags[taken] = work[i].unFlags;
    ++taken;
  }
  target->nCand = taken;
  // Slots past the result get the reject code and the worst score, because CHAR_FindCodeInRun
  // scans the whole array without a count.
  for (int16_t k = taken; k < kMaxCandidates; ++k) {
    _ucMinModels[k] = kRejectCode;
    _unMinDist[k] = kWorstScore;
    _unCandFlags[k] = 0;
  }
  return 1;
}

// Shifts every score by delta, with 0 as the floor. Entries pushed above kWorstScore are rejected
// and nCand shrinks by their number. That cuts from the tail, so the list must be in ascending
// order.
void CAND_AddScore(RECOG_RESULT* list, int32_t delta) {
  const int16_t n = ValidCount(list);
  int16_t dropped = 0;
  for (int16_t i = 0; i < n; ++i) {
    CAND_ITEM& entry = list->udCandList[i];
    const int32_t s = entry.nScore + delta;
    if (s > kWorstScore) {
      entry.unCode = kRejectCode;
      entry.nScore = kWorstScore;
      ++dropped;
    } else {
      entry.nScore = static_cast<int16_t>(std::max(s, 0));
    }
  }
  list->nCand = static_cast<int16_t>(n - dropped);
}

// Divides the best score by n and moves the other scores by the same amount, which keeps the gaps.
// With scores 90 and 100 and n = 3 the shift is -60, giving 30 and 40. For n = 0 the top score
// becomes 0.
void CAND_DivideTopScore(RECOG_RESULT* list, int16_t n) {
  const int32_t first = list->udCandList[0].nScore;
  const int32_t quotient = n == 0 ? 0 : first / n;
  CAND_AddScore(list, quotient - first);
}

// Puts a code at the head while the scores stay with their positions. For codes A B C with scores
// 10 30 60, inserting C gives C A B, still scored 10 30 60. Inserting D with limit 4 gives D A B C
// scored 10 30 60 110; with limit 3, C drops out.
void CAND_Insert(RECOG_RESULT* list, uint16_t code, int16_t limit) {
  int16_t n = ValidCount(list);
  if (n == 0) {
    list->udCandList[0] = CAND_ITEM{};
    list->udCandList[0].unCode = code;
    list->udCandList[0].nScore = 100;
    list->nCand = 1;
    return;
  }
  // The scores are saved first because the shifts below move whole entries, score included.
  int16_t scores[kMaxCandidates];
  for (int16_t i = 0; i < kMaxCandidates; ++i) scores[i] = list->udCandList[i].nScore;
  uint16_t k = 0;
  if (CAND_FindCode(list, code, &k) != 0) {
    const CAND_ITEM moved = list->udCandList[k];
    for (int16_t j = static_cast<int16_t>(k); j > 0; --j) list->udCandList[j] = list->udCandList[j - 1];
    list->udCandList[0] = moved;
    for (int16_t j = 0; j <= static_cast<int16_t>(k); ++j) list->udCandList[j].nScore = scores[j];
    return;
  }
  // The list grows by one slot, scored 50 above the old last entry. At the limit it keeps its
  // length and the last code is lost.
  if (n < limit && n < kMaxCandidates) {
    scores[n] = static_cast<int16_t>(std::min<int32_t>(scores[n - 1] + 50, kWorstScore));
    ++n;
  }
  const CAND_ITEM head = list->udCandList[0];
  for (int16_t j = static_cast<int16_t>(n - 1); j > 0; --j) list->udCandList[j] = list->udCandList[j - 1];
  list->udCandList[0] = head;
  // Just the code is replaced, so the new head carries the flags and box of the old one.
  list->udCandList[0].unCode = code;
  for (int16_t j = 0; j < n; ++j) list->udCandList[j].nScore = scores[j];
  list->nCand = n;
}

// An index outside the valid entries is ignored. The slot behind the new end keeps its old
// content, so readers must respect nCand.
void CAND_Remove(RECOG_RESULT* list, int16_t index) {
  const int16_t n = ValidCount(list);
  if (index < 0 || index >= n) return;
  for (int16_t i = index; i + 1 < n; ++i) list->udCandList[i] = list->udCandList[i + 1];
  list->nCand = static_cast<int16_t>(n - 1);
}

void CAND_RemoveDuplicates(RECOG_RESULT* list) {
  for (int16_t i = 0; i < ValidCount(list); ++i) {
    // j stays in place after a removal because the next entry has moved into that slot. The count
    // is read again each time since CAND_Remove lowers it. The first entry of a code survives.
    for (int16_t j = static_cast<int16_t>(i + 1); j < ValidCount(list);) {
      if (list->udCandList[j].unCode == list->udCandList[i].unCode) {
        CAND_Remove(list, j);
      } else {
        ++j;
      }
    }
  }
}

// Writes index on a hit alone, so the caller must test the return value first.
int16_t CAND_FindCode(const RECOG_RESULT* list, uint16_t code, uint16_t* index) {
  const int16_t n = ValidCount(list);
  for (int16_t i = 0; i < n; ++i) {
    if (list->udCandList[i].unCode == code) {
      if (index != nullptr) *index = static_cast<uint16_t>(i);
      return 1;
    }
  }
  return 0;
}

// Searches the global lists instead of a result. The cast lets codes above 0x7FFF, which arrive as
// negative numbers, compare correctly.
int16_t CHAR_FindCodeInRun(int16_t code, uint16_t* index) {
  for (uint16_t i = 0; i < kMaxCandidates; ++i) {
    if (_ucMinModels[i] == static_cast<uint16_t>(code)) {
      if (index != nullptr) *index = i;
      return 1;
    }
  }
  return 0;
}

// Distances outside the breakpoints take the end values, and -1 reports an unknown curve. On curve
// 0 a score of 86 lies between 70 and 103, giving (33 * 71 + 16 * 48) / 33 = 94.
int32_t CAND_MapScore(int32_t curve, int32_t s) {
  if (curve < 0 || curve > 15) return -1;
  const Curve& c = kCurves[curve];
  if (s <= c.x[0]) return c.y[0];
  if (s >= c.x[3]) return c.y[3];
  const int segment = s <= c.x[1] ? 0 : (s > c.x[2] ? 2 : 1);
  const int64_t xa = c.x[segment];
  const int64_t xb = c.x[segment + 1];
  const int64_t ya = c.y[segment];
  const int64_t yb = c.y[segment + 1];
  if (xa == xb) return -1;
  return static_cast<int16_t>(((xb - xa) * ya + (s - xa) * (yb - ya)) / (xb - xa));
}

int16_t CAND_ApplyScoreCurve(RECOG_RESULT* list, uint32_t curve) {
  if (curve > 15) return 0;
  const int16_t n = ValidCount(list);
  for (int16_t i = 0; i < n; ++i) {
    const int32_t mapped = CAND_MapScore(static_cast<int32_t>(curve), list->udCandList[i].nScore);
    if (mapped == -1) return 0;
    list->udCandList[i].nScore = static_cast<int16_t>(mapped);
  }
  return 1;
}

// One to five strokes select the curve of the same number; any other count, zero included, uses
// curve 6.
int16_t CAND_CalibrateScores(RECOG_RESULT* list, int16_t strokes) {
  return CAND_ApplyScoreCurve(list, strokes >= 1 && strokes <= 5 ? static_cast<uint32_t>(strokes) : 6);
}

// The same choice six rows further on: 3 strokes use curve 9, and counts outside 1 to 5 use curve
// 12.
int16_t CAND_CalibrateKanaScores(RECOG_RESULT* list, int16_t strokes) {
  return CAND_ApplyScoreCurve(list,
                              strokes >= 1 && strokes <= 5 ? static_cast<uint32_t>(strokes + 6) : 12);
}

void CAND_ClearList(RECOG_RESULT* list) {
  list->nCand = 0;
  for (CAND_ITEM& entry : list->udCandList) {
    entry = CAND_ITEM{};
    entry.nScore = kWorstScore;
  }
}

// Copies a result into the global lists and fills the rest with rejects, so that functions working
// on those lists see this result and no leftovers.
void CAND_LoadMinLists(const RECOG_RESULT* result) {
  const int16_t n = ValidCount(result);
  for (int16_t i = 0; i < kMaxCandidates; ++i) {
    if (i < n) {
      _ucMinModels[i] = result->udCandList[i].unCode;
      _unMinDist[i] = static_cast<uint16_t>(result->udCandList[i].nScore);
      _unCandFlags[i] = result->udCandList[i].unFlags;
    } else {
      _ucMinModels[i] = kRejectCode;
      _unMinDist[i] = kWorstScore;
      _unCandFlags[i] = 0;
    }
  }
}

// Gives every slot the ink's box, including those past nCand.
void CAND_SetInkBox(RECOG_RESULT* result, const STROKE_DATA* strokes) {
  for (CAND_ITEM& entry : result->udCandList) {
    entry.udBox.nTop = strokes->nMinY;
    entry.udBox.nLeft = strokes->nMinX;
    entry.udBox.nRight = strokes->nMaxX;
    entry.udBox.nBottom = strokes->nMaxY;
  }
}

}  // namespace tarvo
