// Line-position post-processing of one reading of a word: a baseline fitted
// through the lines its characters imply, then each character's case and
// size alternatives re-ranked by how well they sit on that line.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/line.h"

namespace tarvo {
namespace {

// Sizes the per-character arrays on the stack. LINE_ApplyPositionAlternatives rejects longer
// paths, while the helpers read just the first 100 characters.
constexpr int16_t kMaxLineChars = 100;
// Bounds the number of slot choices tried by the fit. Ten characters with three slots each have
// 59049 combinations; the first character's third slot would start at number 39366 and is not
// reached.
constexpr int32_t kMaxCombinations = 32767;

// The nodes of a path in writing order.
int16_t LnNodes(const SEG_PATH* path, const SEG_PATH_NODE** nodes) {
  const SEG_PATH_NODE* node = path->pNodes;
  int16_t n = 0;
  // Counting is needed because a path may be a closed ring, which has no null at its end.
  while (node != nullptr && n < path->nChars && n < kMaxLineChars) {
    nodes[n++] = node;
    node = node->pNext;
  }
  return n;
}

// Returns 0 when there is no list or the choice lies outside the filled candidates, so a stale
// nChoice is never used as an index.
uint16_t LnChosenCode(const SEG_PATH_NODE* node) {
  const RECOG_RESULT* list = node->pResult;
  if (list == nullptr || node->nChoice < 0 ||
      node->nChoice >= std::min<int16_t>(list->nCand, kMaxCandidates))
    return 0;
  return list->udCandList[node->nChoice].unCode;
}

int32_t LnClamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Height 0 marks an unused slot, which is why the table has to be zeroed before it is filled.
bool LnEmpty(const LINE_ESTIMATE& e) { return e.nHeight == 0; }

// Moves alternative a to the first place of the list (see the callers).
void LnPromote(const RECOG_CONTEXT* context, RECOG_RESULT* list, uint16_t a) {
  const int16_t count = std::clamp<int16_t>(list->nCand, 0, kMaxCandidates);
  // An empty list gets the code as its sole candidate, with a fixed score of 100.
  if (count == 0) {
    list->udCandList[0] = CAND_ITEM{};
    list->udCandList[0].unCode = a;
    list->udCandList[0].nScore = 100;
    list->nCand = 1;
    return;
  }
  const CAND_ITEM first = list->udCandList[0];
  int16_t at = -1;
  for (int16_t k = 0; k < count && at < 0; ++k) {
    if (list->udCandList[k].unCode == a) at = k;
  }
  if (at >= 0) {
    const uint16_t flags = list->udCandList[at].unFlags;
    // Everything ahead of the code moves down one place, then the code takes over the old leader's
    // score and box but keeps its own flags. Codes A 10, B 20, a 30 become a 10, A 10, B 20, so
    // the scores stay in ascending order.
    for (int16_t k = at; k > 0; --k) list->udCandList[k] = list->udCandList[k - 1];
    list->udCandList[0] = first;
    list->udCandList[0].unCode = a;
    list->udCandList[0].unFlags = flags;
    return;
  }
  // A code not in the list is inserted with all of the leader's other data. The list grows up to
  // the context's limit; once full, its last candidate falls off.
  const int16_t limit = std::clamp<int16_t>(context->nCandidate, 1, kMaxCandidates);
  const bool grow = count < limit;
  const int16_t last = grow ? count : static_cast<int16_t>(count - 1);
  for (int16_t k = last; k > 0; --k) list->udCandList[k] = list->udCandList[k - 1];
  list->udCandList[0] = first;
  list->udCandList[0].unCode = a;
  if (grow) list->nCand = static_cast<int16_t>(count + 1);
}

// Raises the score of each candidate that keep rejects by 25 and sorts again. Scores 10, 20, 30
// with only the second kept become 35, 20, 55, so the second moves to the front. Callers must
// reset nChoice, as ranks change.
void LnAddToOthers(RECOG_RESULT* list, bool (*keep)(uint16_t, const void*), const void* data) {
  const int16_t count = std::clamp<int16_t>(list->nCand, 0, kMaxCandidates);
  for (int16_t k = 0; k < count; ++k) {
    if (!keep(list->udCandList[k].unCode, data)) {
      list->udCandList[k].nScore =
          static_cast<int16_t>(std::min(list->udCandList[k].nScore + 25, 5000));
    }
  }
  CAND_SortByScore(list->udCandList, count);
}

struct LnAccepted {
  uint16_t codes[kMaxCandidates];
  int16_t count;
};

bool LnIsAccepted(uint16_t c, const void* data) {
  const auto* a = static_cast<const LnAccepted*>(data);
  return std::find(a->codes, a->codes + a->count, c) != a->codes + a->count;
}

// Data is an array of flags indexed by line class, so it must cover every class that
// CHAR_GetLineClass returns.
bool LnIsMarked(uint16_t c, const void* data) {
  return static_cast<const bool*>(data)[CHAR_GetLineClass(c)];
}

// 0 as soon as a character has exactly one non-empty slot, or all K slots
// non-empty and every slot the same as slot 0 by `same`; 1 otherwise. A
// character whose slot 0 is empty is skipped, except that with K = 1 the
// answer is 0.
template <class Same>
int16_t LnSlotsDiffer(const SEG_PATH* path, const LINE_ESTIMATE* table, uint8_t K, Same same) {
  if (path == nullptr || table == nullptr || K < 1) return 0;
  const int16_t n = std::min<int16_t>(path->nChars, kMaxLineChars);
  // One character that meets the condition settles the answer for the whole path. If none does,
  // the result is 1, even for a path without characters.
  for (int16_t i = 0; i < n; ++i) {
    const LINE_ESTIMATE* row = table + static_cast<size_t>(i) * K;
    if (LnEmpty(row[0])) {
      if (K == 1) return 0;
      continue;
    }
    int16_t used = 0;
    bool all_same = true;
    for (uint8_t s = 0; s < K; ++s) {
      if (LnEmpty(row[s])) continue;
      ++used;
      if (s > 0 && !same(row[s], row[0])) all_same = false;
    }
    if (used == 1 || (used == K && all_same)) return 0;
  }
  return 1;
}

}  // namespace

int16_t LINE_CheckPositions(const SEG_PATH* path, const LINE_ESTIMATE* table, uint8_t K) {
  return LnSlotsDiffer(path, table, K, [](const LINE_ESTIMATE& a, const LINE_ESTIMATE& b) {
    return a.nCenterX == b.nCenterX && a.nBaseY == b.nBaseY;
  });
}

int16_t LINE_CheckHeights(const SEG_PATH* path, const LINE_ESTIMATE* table, uint8_t K) {
  return LnSlotsDiffer(path, table, K,
                       [](const LINE_ESTIMATE& a, const LINE_ESTIMATE& b) { return a.nHeight == b.nHeight; });
}

// Tries combinations of one slot per character, fits a line A*x + B*y + C = 0 to each and keeps
// the cheapest. Returns 0 for bad arguments, 4 for a settled fit, 1 if the height is in doubt, 2
// if the position is and 3 if both are.
int16_t LINE_FitBaseline(const SEG_PATH* path, const SEGMENTATION* segmentation,
                         const LINE_ESTIMATE* table, uint8_t K, LINE_FIT* fit) {
  if (path == nullptr || segmentation == nullptr || table == nullptr || fit == nullptr || K < 1)
    return 0;
  const int16_t n = std::min<int16_t>(path->nChars, kMaxLineChars);
  INK_BOX word;
  INK_GetStrokeRangeBox(&word, segmentation, 0, static_cast<int16_t>(segmentation->nSegments - 1));
  int16_t taking[kMaxLineChars];
  int16_t slots[kMaxLineChars];
  int16_t choice[kMaxLineChars] = {};
  int16_t m = 0;
  for (int16_t i = 0; i < n; ++i) {
    const LINE_ESTIMATE* row = table + static_cast<size_t>(i) * K;
    int16_t c = 0;
    while (c < K && !LnEmpty(row[c])) ++c;
    // Characters without an estimate take no part. Slots are counted up to the first empty one, so
    // rows must be filled from the front.
    if (c == 0) continue;
    taking[m] = i;
    slots[m] = c;
    ++m;
  }
  struct Kept {
    int32_t cost;
    int32_t A, B, C;
    int16_t height;
  };
  // Only the best two are needed: the winner, and the runner-up that shows how clear the win was.
  Kept kept[2] = {};
  int16_t keptCount = 0;
  int64_t xs[kMaxLineChars];
  int64_t ys[kMaxLineChars];
  int64_t hs[kMaxLineChars];
  for (int32_t combination = 0; combination < kMaxCombinations; ++combination) {
    int16_t heights = 0;
    for (int16_t t = 0; t < m; ++t) {
      const LINE_ESTIMATE& e =
          table[static_cast<size_t>(taking[t]) * K + static_cast<size_t>(choice[t])];
      xs[t] = e.nCenterX;
      ys[t] = e.nBaseY;
      // Heights of 1 or less are left out of the average, which also keeps hmax above zero in the
      // division below.
      if (e.nHeight > 1) hs[heights++] = e.nHeight;
    }
    // The default with fewer than two points: a horizontal line along the bottom of the word, at a
    // fixed cost of 10.
    int64_t A = 0, B = 1, C = -static_cast<int64_t>(word.bottom);
    int64_t cost = 10;
    if (m >= 2) {
      int64_t left = xs[0], right = xs[0], topY = ys[0], bottomY = ys[0];
      for (int16_t t = 1; t < m; ++t) {
        left = std::min(left, xs[t]);
        right = std::max(right, xs[t]);
        topY = std::min(topY, ys[t]);
        bottomY = std::max(bottomY, ys[t]);
      }
      int64_t S = 100;
      const int64_t ph = bottomY - topY + 1;
      const int64_t pw = right - left + 1;
      // Larger spans are scaled so that offsets end near 200, keeping the products small. A span
      // of 601 gives S = 300, and an offset of 600 becomes 200.
      if (ph > 200 || pw > 200) S = std::max(ph, pw) / 2;
      int64_t sx = 0, sy = 0, sxx = 0, sxy = 0;
      for (int16_t t = 0; t < m; ++t) {
        const int64_t X = static_cast<int16_t>((xs[t] - left) * 100 / S);
        const int64_t Y = static_cast<int16_t>((ys[t] - topY) * 100 / S);
        sx += X;
        sy += Y;
        sxx += X * X;
        sxy += X * Y;
      }
      const int64_t mx = sx / m;
      const int64_t my = sy / m;
      // Least squares without division, leaving the slope as -A / B. Points (0, 100) and (50, 110)
      // give A = 250 and B = -1250, a slope of 0.2. B is 0 when all centres share one x.
      A = sxy - my * m * mx;
      B = mx * m * mx - sxx;
      // Undoes the scaling and the shift to left and topY. In that example C is 125000, and x = 50
      // gives y = 110 again.
      C = S * (my * sxx - mx * sxy) / 100 - A * left - B * topY;
      if (m == 2) {
        // Two points always lie on their own line, so half their height difference stands in for
        // the error; here that is 5.
        cost = std::llabs(ys[0] - ys[1]) / 2;
      } else if (B == 0) {
        cost = 0;
      } else {
        int64_t total = 0;
        for (int16_t t = 0; t < m; ++t) total += std::llabs((-A * xs[t] - C) / B - ys[t]);
        cost = std::min<int64_t>(total / m, 32767);
      }
    }
    // Adds ten times the slope, 2 in the example, so level lines are preferred. A vertical fit
    // costs 20.
    cost += B == 0 ? 20 : std::llabs(A * 10 / B);
    int64_t lineHeight = word.bottom - word.top + 1;
    if (heights == 0) {
      cost += 10;
    } else {
      int64_t sum = 0;
      int64_t hmax = 0;
      for (int16_t k = 0; k < heights; ++k) {
        sum += hs[k];
        hmax = std::max(hmax, hs[k]);
      }
      lineHeight = sum / heights;
      if (heights == 1) {
        cost += 10;
      } else {
        int64_t spread = 0;
        // Deviations from the mean height are taken relative to the tallest. Heights 40 and 60
        // give 33 each, which adds 2 * 66 / 2 = 66 to the cost.
        for (int16_t k = 0; k < heights; ++k) spread += std::llabs(hs[k] - lineHeight) * 200 / hmax;
        cost += 2 * spread / heights;
      }
    }
    const Kept entry{LnClamp32(cost), LnClamp32(A), LnClamp32(B), LnClamp32(C),
                     static_cast<int16_t>(std::clamp<int64_t>(lineHeight, -32768, 32767))};
    // Ties keep the earlier entry. The first combination uses slot 0 throughout, so the characters
    // as chosen win over equally good alternatives.
    if (keptCount == 0 || entry.cost < kept[0].cost) {
      kept[1] = kept[0];
      kept[0] = entry;
      keptCount = static_cast<int16_t>(std::min(keptCount + 1, 2));
    } else if (keptCount == 1 || entry.cost < kept[1].cost) {
      kept[1] = entry;
      keptCount = 2;
    }
    // The odometer: the last character's choice turns fastest.
    int16_t t = static_cast<int16_t>(m - 1);
    while (t >= 0) {
      if (++choice[t] < slots[t]) break;
      choice[t] = 0;
      --t;
    }
    // Every digit has wrapped round, so all combinations have been tried. With no usable
    // characters this happens after the first pass.
    if (t < 0) break;
  }
  fit->nA = kept[0].A;
  fit->nB = kept[0].B;
  fit->nC = kept[0].C;
  fit->nLineHeight = kept[0].height;
  // A runner-up less than 5 behind leaves the fit in doubt: costs 12 and 16 do, 12 and 17 do not.
  // The two checks then tell whether the slots disagree about position, height or both.
  if (keptCount == 2 && kept[1].cost < kept[0].cost + 5) {
    const bool positions = LINE_CheckPositions(path, table, K) != 0;
    const bool heights = LINE_CheckHeights(path, table, K) != 0;
    if (positions && heights) return 3;
    if (positions) return 2;
    if (heights) return 1;
  }
  return 4;
}

// Returns 0 for bad arguments, too many characters or a failed estimate or allocation, and 1
// otherwise, including when there is nothing to re-rank. Its own changes to the lists start only
// in the last loop, after every point of failure.
int16_t LINE_ApplyPositionAlternatives(const RECOG_CONTEXT* context, SEG_PATH* path,
                                       const SEGMENTATION* segmentation) {
  if (context == nullptr || path == nullptr || segmentation == nullptr) return 0;
  if (path->nChars > kMaxLineChars) return 0;
  const SEG_PATH_NODE* nodes[kMaxLineChars];
  const int16_t n = LnNodes(path, nodes);
  if (n < 1) return 1;
  for (int16_t i = 0; i < n; ++i) {
    // One character without a list leaves the whole word untouched; the code below reads pResult
    // without testing it.
    if (nodes[i]->pResult == nullptr) return 1;
  }
  uint8_t most = 0;
  for (int16_t i = 0; i < n; ++i) {
    most = std::max(
        most, CHAR_CountAlternativeClasses(context, LnChosenCode(nodes[i]), nodes[i]->pResult));
  }
  if (most == 0) return 1;
  // One slot for the chosen code, plus room for the largest number of alternative classes found in
  // any character.
  const uint8_t K = static_cast<uint8_t>(most + 1);
  auto* table = static_cast<LINE_ESTIMATE*>(
      varnel::Memory::Allocate(sizeof(LINE_ESTIMATE) * static_cast<size_t>(n) * K));
  if (table == nullptr) return 0;
  std::memset(table, 0, sizeof(LINE_ESTIMATE) * static_cast<size_t>(n) * K);
  INK_BOX boxes[kMaxLineChars];
  for (int16_t i = 0; i < n; ++i) {
    INK_GetStrokeRangeBox(&boxes[i], segmentation, nodes[i]->nFirst, nodes[i]->nLast);
    LINE_ESTIMATE* row = table + static_cast<size_t>(i) * K;
    const uint16_t code = LnChosenCode(nodes[i]);
    if (!CHAR_EstimateLineFromBox(code, boxes[i], &row[0])) {
      varnel::Memory::Deallocate(table);
      return 0;
    }
    uint8_t used = 1;
    // The arguments do not change from step to step, so the place in the walk is kept elsewhere;
    // do not start a second walk inside this one. The test on used keeps writes within the row.
    for (uint16_t a = CHAR_FirstAlternative(context, code, nodes[i]->pResult); a != 0 && used < K;
         a = CHAR_NextAlternative(context, code, nodes[i]->pResult)) {
      LINE_ESTIMATE e;
      if (!CHAR_EstimateLineFromBox(a, boxes[i], &e)) {
        varnel::Memory::Deallocate(table);
        return 0;
      }
      bool present = false;
      // Alternatives of a class already present add no new line estimate and would only multiply
      // the combinations.
      for (uint8_t s = 0; s < used; ++s) present = present || row[s].nClass == e.nClass;
      if (!present) row[used++] = e;
    }
  }
  LINE_FIT fit{};
  const int16_t r = LINE_FitBaseline(path, segmentation, table, K, &fit);
  varnel::Memory::Deallocate(table);
  if (r == 0) return 0;
  const INK_BOX area = TarvoGetWritingArea();
  // The height is in doubt, so a measured or nominal one replaces the fitted value.
  if (r == 1 || r == 3) {
    bool kana = false;
    int32_t tallest = 0;
    for (int16_t i = 0; i < n; ++i) {
      const RECOG_RESULT* list = nodes[i]->pResult;
      if (list->nCand > 0 && (KANA_IsHiragana(list->udCandList[0].unCode) ||
                              KANA_IsKatakana(list->udCandList[0].unCode))) {
        kana = true;
      }
      tallest = std::max<int32_t>(tallest, boxes[i].bottom - boxes[i].top);
    }
    if (n > 1 && kana) {
      // In a word of several characters with a kana top candidate, the tallest box serves as the
      // line height.
      fit.nLineHeight = static_cast<int16_t>(tallest);
    } else {
      // Otherwise it comes from the writing area: a height of 200 at a ratio of 50 gives 100, and
      // six fifths of that is 120.
      fit.nLineHeight =
          static_cast<int16_t>((area.bottom - area.top) * TarvoGetAreaRatio() / 100 * 6 / 5);
    }
  }
  if (r == 2 || r == 3) {
    // The position is in doubt, so the line becomes horizontal, two thirds of the way down the
    // area. With top 0 and bottom 300 it lies at y = 200.
    fit.nA = 0;
    fit.nB = 1;
    fit.nC = -((2 * area.bottom + area.top) / 3);
  }
  for (int16_t i = 0; i < n; ++i) {
    auto* node = const_cast<SEG_PATH_NODE*>(nodes[i]);
    RECOG_RESULT* list = node->pResult;
    const INK_BOX& box = boxes[i];
    const uint16_t code = LnChosenCode(node);
    const int64_t cx = (box.left + box.right) / 2;
    // The height of the line at the character's centre. With nB = 0 there is no such value, and
    // the bottom of the box is used.
    const int32_t Y = fit.nB != 0
                          ? LnClamp32((-static_cast<int64_t>(fit.nA) * cx - fit.nC) / fit.nB)
                          : box.bottom;
    LnAccepted accepted{};
    bool flag = false;
    bool marks[17] = {};
    // Results are only collected here; the list is changed after the walk, which still depends on
    // its contents.
    for (uint16_t a = CHAR_FirstAlternative(context, code, list);
         a != 0 && accepted.count < kMaxCandidates; a = CHAR_NextAlternative(context, code, list)) {
      const int16_t f = CHAR_CheckAlternativeFit(context, list, code, a, fit.nLineHeight,
                                                 static_cast<uint16_t>(Y), box);
      if (f == 0) {
        accepted.codes[accepted.count++] = a;
      } else if (f == 1) {
        marks[CHAR_GetLineClass(a)] = true;
        flag = true;
      }
    }
    // A single fitting alternative is decisive: it goes to the front, and the marked classes are
    // ignored.
    if (accepted.count == 1) {
      node->nChoice = 0;
      LnPromote(context, list, accepted.codes[0]);
      continue;
    }
    if (accepted.count >= 2) {
      // With several that fit, none is picked outright. They keep their scores while the rest fall
      // back by 25.
      LnAddToOthers(list, LnIsAccepted, &accepted);
      node->nChoice = 0;
    }
    if (flag) {
      // This comes on top of the step above, so a code neither accepted nor in a marked class can
      // lose 50 in all.
      LnAddToOthers(list, LnIsMarked, marks);
      // The sort may have moved the old choice, so the reading now takes the new leader.
      node->nChoice = 0;
    }
  }
  return 1;
}

}  // namespace tarvo
