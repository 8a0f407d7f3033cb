// Stroke segmentation of the engine's string recognizers and the block
// context of the block sentence paths: stroke blocks, word cuts at wide gaps,
// per-word cell matrices of recognised runs and the best split of each word.
#include "hwr/src/tarvo/common/segmentation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hwr/src/base/port/memory.h"

namespace tarvo {
namespace {

template <class T>
T* SgAlloc(size_t count) {
  void* p = varnel::Memory::Allocate(sizeof(T) * count);
  if (p != nullptr) std::memset(p, 0, sizeof(T) * count);
  return static_cast<T*>(p);
}


INK_BOX SgUnion(const INK_BOX& a, const INK_BOX& b) {
  INK_BOX u;
  u.top = std::min(a.top, b.top);
  u.left = std::min(a.left, b.left);
  u.right = std::max(a.right, b.right);
  u.bottom = std::max(a.bottom, b.bottom);
  return u;
}

// True when box b lies over box a in x: their x ranges share at least
// three fifths of the narrower one, and neither lies wholly above or below
// the other by more than the taller one's height.
bool SgLiesOver(const INK_BOX& a, const INK_BOX& b) {
  const int32_t shared = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
  const int32_t narrower = std::min(a.right - a.left, b.right - b.left) + 1;
  if (shared <= 0 || shared * 5 < narrower * 3) return false;
  const int32_t taller = std::max(a.bottom - a.top, b.bottom - b.top) + 1;
  return b.top <= a.bottom + taller && a.top <= b.bottom + taller;
}

// True when an end point of a stroke of [a0, a1) lies within `limit` of an
// end point of a stroke of [b0, b1).
bool SgEndsTouch(const INK_DATA* ink, int16_t a0, int16_t a1, int16_t b0, int16_t b1, int32_t limit) {
  const int32_t square = limit * limit;
  for (int16_t s = a0; s < a1; ++s) {
    for (int16_t t = b0; t < b1; ++t) {
      const int16_t ends[4] = {ink->nStrokeEnd[s], static_cast<int16_t>(ink->nStrokeEnd[s + 1] - 1),
                               ink->nStrokeEnd[t], static_cast<int16_t>(ink->nStrokeEnd[t + 1] - 1)};
      if (ends[1] < ends[0] || ends[3] < ends[2]) continue;
      for (int u = 0; u < 2; ++u) {
        for (int v = 2; v < 4; ++v) {
          const int32_t dx = ink->udPoint[ends[u]].x - ink->udPoint[ends[v]].x;
          const int32_t dy = ink->udPoint[ends[u]].y - ink->udPoint[ends[v]].y;
          if (dx * dx + dy * dy <= square) return true;
        }
      }
    }
  }
  return false;
}

// The work areas of one word: path work and candidate work as the block
// context reserves them.
constexpr size_t kPathWorkBytes = 320;
constexpr size_t kCandidateWorkBytes = 1208;

}  // namespace

bool _bLineCut = false;

int32_t SEG_CompareShorts(const void* a, const void* b) {
  const int16_t x = *static_cast<const int16_t*>(a);
  const int16_t y = *static_cast<const int16_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

SEG_NODE* SEG_AddSegment(SEG_NODE* previous, const INK_BOX& box, int16_t value, int16_t first, int16_t end) {
  SEG_NODE* node = SgAlloc<SEG_NODE>(1);
  if (node == nullptr) return nullptr;
  node->nFirst = first;
  node->nEnd = end;
  node->udBox = box;
  node->nValue = value;
  node->pNext = nullptr;
  if (previous != nullptr) {
    node->pNext = previous->pNext;
    previous->pNext = node;
  }
  return node;
}

bool SEG_MergeBox(const RECOG_CONTEXT* context, INK_BOX* b, const INK_BOX& s, int16_t limit, int16_t force) {
  if (limit != 0 && context != nullptr && (context->nRecogMode & RECOG_MODE_LIMIT_LEFT_MERGE) != 0 &&
      s.right < b->left && limit * 3 < (b->right - s.left) * 2 && force == 0) {
    return false;
  }
  const INK_BOX u = SgUnion(*b, s);
  const int32_t bw = b->right - b->left;
  const int32_t bh = b->bottom - b->top;
  if (u.right - u.left > 3 * (u.bottom - u.top)) return false;
  if (b->right - s.left > 3 * std::max(bw, bh)) return false;
  *b = u;
  return true;
}

void SEG_FreeNodeList(SEG_NODE* list) {
  while (list != nullptr) {
    SEG_NODE* next = list->pNext;
    varnel::Memory::Deallocate(list);
    list = next;
  }
}

SEG_NODE* SEG_GroupStrokeBoxes(const INK_BOX* boxes, const RECOG_CONTEXT* context, const INK_DATA* ink,
                               int16_t r, int16_t limit, int16_t* count) {
  if (count != nullptr) *count = 0;
  if (boxes == nullptr || ink == nullptr || ink->nStrokes < 1 || ink->nStrokes > kMaxInkStrokes) return nullptr;
  const int16_t strokes = ink->nStrokes;
  SEG_NODE head{};
  SEG_NODE* tail = &head;
  int16_t n = 0;
  int16_t first = 0;
  INK_BOX current = boxes[0];
  for (int16_t k = 1; k < strokes; ++k) {
    const INK_BOX& s = boxes[k];
    // A stroke joins the segment only when its box can be merged: a stroke
    // kept in a segment whose box refused it would lie outside that box.
    if (s.left < current.right - 7 * r / 10 && s.top < current.bottom + r &&
        SEG_MergeBox(context, &current, s, limit, 0)) {
      continue;
    }
    tail = SEG_AddSegment(tail, current, 0, first, k);
    if (tail == nullptr) {
      SEG_FreeNodeList(head.pNext);
      return nullptr;
    }
    ++n;
    first = k;
    current = s;
  }
  tail = SEG_AddSegment(tail, current, 0, first, strokes);
  if (tail == nullptr) {
    SEG_FreeNodeList(head.pNext);
    return nullptr;
  }
  ++n;
  if (count != nullptr) *count = n;
  return head.pNext;
}

SEG_NODE* SEG_JoinLetterSegments(const INK_DATA* ink, SEG_NODE* list, int16_t* count, SEG_MEETING_JOINS* meetings,
                                 SEG_MEETING_JOINS* others) {
  // The segments kept so far, the last one on top; a new segment that lies
  // over the top one (the bars of an E over its stem, the arch of an n or an
  // h from its stem, the stem of an a beside its bowl, the bar of an H or an
  // A across both halves) or meets it end to end (the halves of an M or a W,
  // the bar of an H stopping at its stem) joins it, and the grown segment
  // joins the one below in turn while it lies over it or meets it.
  SEG_NODE* kept[kMaxInkStrokes];
  int16_t n = 0;
  for (SEG_NODE* node = list; node != nullptr;) {
    if (n >= kMaxInkStrokes) {
      // More segments than strokes cannot be: the rest stays as it is.
      for (; node != nullptr; node = node->pNext) ++n;
      break;
    }
    SEG_NODE* next = node->pNext;
    node->pNext = nullptr;
    if (n > 0) kept[n - 1]->pNext = node;
    kept[n++] = node;
    while (n >= 2 && ink != nullptr) {
      SEG_NODE* previous = kept[n - 2];
      SEG_NODE* top = kept[n - 1];
      if (top->nEnd - previous->nFirst > kMaxShapeStrokes) break;
      const INK_BOX& a = previous->udBox;
      const INK_BOX& b = top->udBox;
      const int32_t taller = std::max(a.bottom - a.top, b.bottom - b.top) + 1;
      const int32_t reach = std::max<int32_t>(2, taller / 10);
      const bool touching = std::max(a.left, b.left) - std::min(a.right, b.right) <= 0 &&
                            SgEndsTouch(ink, previous->nFirst, previous->nEnd, top->nFirst, top->nEnd, reach);
      const bool over = SgLiesOver(a, b);
      if (!over && !touching) break;
      // Segments that only meet, each reaching past the other on its own
      // side by a tenth of the taller one's height, may be two letters
      // written touching ("he", "at") as well as the halves of one (M, W).
      const bool sideBySide = 10 * (b.right - a.right) >= taller && 10 * (b.left - a.left) >= taller;
      if (top->nFirst >= 0 && top->nFirst <= kMaxInkStrokes) {
        // Other joins are marked where the later segment reaches past the
        // earlier one on the right by a tenth of the taller one's height and
        // their left edges stand a twentieth apart: a letter beside (or
        // sweeping under) the one before it, not the bars or the bowl of an
        // E, a D or a P drawn from their stem's left edge.
        const bool apartOnTheLeft = 20 * std::abs(b.left - a.left) >= taller;
        const bool pastOnTheRight = 10 * (b.right - a.right) >= taller;
        SEG_MEETING_JOINS* mark = !over && sideBySide ? meetings : apartOnTheLeft && pastOnTheRight ? others : nullptr;
        if (mark != nullptr) mark->set(static_cast<size_t>(top->nFirst));
      }
      previous->udBox = SgUnion(a, b);
      previous->nEnd = top->nEnd;
      previous->pNext = nullptr;
      varnel::Memory::Deallocate(top);
      --n;
    }
    kept[n - 1]->pNext = next;
    node = next;
  }
  if (count != nullptr) *count = n;
  return n > 0 ? kept[0] : nullptr;
}

SEG_NODE* SEG_SplitMeetingJoins(SEG_NODE* list, const INK_BOX* strokeBoxes, const SEG_MEETING_JOINS& meetings,
                                int16_t* count) {
  int16_t n = 0;
  for (SEG_NODE* node = list; node != nullptr; node = node->pNext) {
    ++n;
    if (strokeBoxes == nullptr) continue;
    for (int16_t k = static_cast<int16_t>(node->nFirst + 1); k < node->nEnd && k <= kMaxInkStrokes; ++k) {
      if (!meetings.test(static_cast<size_t>(k))) continue;
      // The strokes from k on become a node of their own after this one.
      INK_BOX head = strokeBoxes[node->nFirst];
      for (int16_t t = static_cast<int16_t>(node->nFirst + 1); t < k; ++t) head = SgUnion(head, strokeBoxes[t]);
      INK_BOX tail = strokeBoxes[k];
      for (int16_t t = static_cast<int16_t>(k + 1); t < node->nEnd; ++t) tail = SgUnion(tail, strokeBoxes[t]);
      SEG_NODE* part = SEG_AddSegment(node, tail, node->nValue, k, node->nEnd);
      if (part == nullptr) break;  // out of memory: the rest stays joined
      node->nEnd = k;
      node->udBox = head;
      break;  // the part is walked next and parted at its own joins
    }
  }
  if (count != nullptr) *count = n;
  return list;
}

SEGMENTATION* SEG_CreateSegmentation(const SEG_NODE* node, int16_t n) {
  if (node == nullptr || n < 1) return nullptr;
  SEGMENTATION* s = SgAlloc<SEGMENTATION>(1);
  if (s == nullptr) return nullptr;
  s->pnBoundary = SgAlloc<int16_t>(static_cast<size_t>(n) + 1);
  s->pudBox = SgAlloc<INK_BOX>(static_cast<size_t>(n));
  if (s->pnBoundary == nullptr || s->pudBox == nullptr) {
    SEG_FreeSegmentation(s);
    return nullptr;
  }
  s->nSegments = n;
  s->pnBoundary[0] = node->nFirst;
  for (int16_t k = 0; k < n && node != nullptr; ++k, node = node->pNext) {
    s->pnBoundary[k + 1] = node->nEnd;
    s->pudBox[k] = node->udBox;
  }
  return s;
}

int16_t SEG_FreeSegmentation(SEGMENTATION* s) {
  if (s != nullptr) {
    varnel::Memory::Deallocate(s->pnBoundary);
    varnel::Memory::Deallocate(s->pudBox);
    varnel::Memory::Deallocate(s);
  }
  return 1;
}

const SEG_NODE* SEG_FindSegmentAt(const RECOG_CONTEXT* context, const SEG_NODE* node, int16_t* count,
                                  int16_t limit, int16_t) {
  int16_t c = node != nullptr ? 1 : 0;
  // Outside Korean lines the gap is measured from the right edge the group
  // has reached: a stroke drawn back leftward (the second bar of an x, the
  // cross of a t) does not end its letter, so the next letter's gap is not
  // taken from it.
  const bool reach = context == nullptr || (context->nRecogMode & RECOG_MODE_KOREAN) == 0;
  int32_t right = node != nullptr ? node->udBox.right : 0;
  const SEG_NODE* next = node != nullptr ? node->pNext : nullptr;
  while (next != nullptr && c < kMaxWordSegments && next->udBox.left - right <= limit) {
    ++c;
    right = reach ? std::max<int32_t>(right, next->udBox.right) : next->udBox.right;
    next = next->pNext;
  }
  if (count != nullptr) *count = c;
  return next;
}

// ---- Cell matrices --------------------------------------------------------------------

SEG_CELL* SEG_CellAt(SEG_CELL* matrix, int16_t i, int16_t j, int16_t n) {
  return &matrix[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)];
}

void SEG_ResetCostRow(SEG_CELL* matrix, int16_t row, int16_t n) {
  for (int16_t k = row; k < n; ++k) {
    SEG_CELL* c = SEG_CellAt(matrix, row, k, n);
    c->pResult = nullptr;
    c->nCost = kNoReadingCost;
  }
}

int16_t SEG_GetBestSplitRuns(SEG_CELL* matrix, int16_t n, int16_t* starts, int16_t* ends) {
  int16_t runs = 0;
  int16_t end = static_cast<int16_t>(n - 1);
  while (end >= 0 && runs < kMaxWordSegments) {
    const int16_t start = SEG_GetBestStart(matrix, end, 1, n);
    if (start < 0 || start > end) break;
    starts[runs] = start;
    ends[runs] = end;
    ++runs;
    end = static_cast<int16_t>(start - 1);
  }
  return runs;
}

void SEG_CutAtEmptyColumn(SEG_CELL* matrix, int16_t* i, int16_t n) {
  bool columnEmpty = true;
  for (int16_t k = 0; k <= *i && columnEmpty; ++k) columnEmpty = SEG_CellAt(matrix, k, *i, n)->pResult == nullptr;
  if (columnEmpty && *i + 1 < n) {
    SEG_ResetCostRow(matrix, static_cast<int16_t>(*i + 1), n);
    ++*i;
  }
}

int32_t SEG_GetCellCost(SEG_CELL* matrix, int16_t i, int16_t j, int16_t n, bool raw) {
  SEG_CELL* c = SEG_CellAt(matrix, i, j, n);
  if (raw) return c->nCost;
  if (c->nLink == 0) c->nLink = 1;
  return c->nCost * 10 / c->nLink;
}

int16_t SEG_GetBestStart(SEG_CELL* matrix, int16_t a, int16_t k, int16_t n) {
  // The ranking of starts for runs ending at a lies in column n - a - 1 from
  // row n - a on.
  return SEG_CellAt(matrix, static_cast<int16_t>(n - a + k - 1), static_cast<int16_t>(n - a - 1), n)->nLink;
}

int16_t SEG_GetBestCount(SEG_CELL* matrix, int16_t a, int16_t k, int16_t n) {
  return SEG_CellAt(matrix, SEG_GetBestStart(matrix, a, k, n), a, n)->nLink;
}

void SEG_FindBestSplit(SEG_CELL* matrix, int16_t n) {
  for (int16_t t = 0; t < n; ++t) {
    const int16_t column = static_cast<int16_t>(n - t - 1);
    for (int16_t k = 0; k <= t; ++k) SEG_CellAt(matrix, static_cast<int16_t>(n - t + k), column, n)->nLink = k;
    SEG_CellAt(matrix, 0, t, n)->nLink = 1;
    int16_t best = 0;
    for (int16_t s = 1; s <= t; ++s) {
      const int16_t p = SEG_GetBestStart(matrix, static_cast<int16_t>(s - 1), 1, n);
      SEG_CELL* before = SEG_CellAt(matrix, p, static_cast<int16_t>(s - 1), n);
      if (before->nLink == 0) before->nLink = 1;
      SEG_CELL* cell = SEG_CellAt(matrix, s, t, n);
      cell->nCost += before->nCost;
      cell->nLink = static_cast<int16_t>(cell->nLink + before->nLink + 1);
      if (SEG_GetCellCost(matrix, s, t, n, false) < SEG_GetCellCost(matrix, best, t, n, false)) best = s;
    }
    SEG_CellAt(matrix, static_cast<int16_t>(n - t), column, n)->nLink = best;
    SEG_CellAt(matrix, static_cast<int16_t>(n - t + best), column, n)->nLink = 0;
  }
}

void INK_GetStrokeRangeBox(INK_BOX* box, const SEGMENTATION* s, int16_t first, int16_t last) {
  *box = INK_BOX{};
  box->top = 32767;
  box->left = 32767;
  box->right = 0;
  box->bottom = 0;
  if (s == nullptr) return;
  first = std::max<int16_t>(first, 0);
  last = std::min<int16_t>(last, static_cast<int16_t>(s->nSegments - 1));
  for (int16_t k = first; k <= last; ++k) *box = SgUnion(*box, s->pudBox[k]);
}

int16_t SEG_GrowStrokeGroup(const SEGMENTATION* s, int16_t first, int16_t last, int16_t T, int16_t side,
                            int16_t limit) {
  if (s == nullptr || first < 0 || last < first || last >= s->nSegments) return 0;
  const int16_t n = s->nSegments;
  if (first == 0 && last == n - 1) return 0;
  const int16_t* b = s->pnBoundary;
  INK_BOX g;
  INK_GetStrokeRangeBox(&g, s, first, last);
  const int32_t gw = g.right - g.left + 1;
  const int32_t c = b[last] - b[first] + 1;
  int16_t L = first;
  while (L > 0 && c + (b[first] - b[L - 1]) <= limit) --L;
  int16_t R = last;
  while (R < n - 1 && c + (b[R + 1] - b[last]) <= limit) ++R;
  for (int16_t k = L; k <= R; ++k) {
    if (k >= first && k <= last) continue;
    const INK_BOX& box = s->pudBox[k];
    if (side == 2 && !(box.right <= g.right || box.left <= g.left)) continue;
    if (side == 1 && !(box.left >= g.left || box.right >= g.right)) continue;
    const int32_t gap = std::max(g.left, box.left) - 1 - std::min(g.right, box.right);
    if (gap <= T) return 1;
    const int32_t kw = box.right - box.left + 1;
    if (gap < 0 && -gap == std::min(gw, kw)) return 1;
  }
  return 0;
}

int16_t SEG_FreeSegmentList(SEG_NODE* list) {
  if (list == nullptr) return 0;
  SEG_NODE* node = list;
  do {
    SEG_NODE* next = node->pNext;
    varnel::Memory::Deallocate(node);
    node = next;
  } while (node != nullptr && node != list);
  return 1;
}

void SEG_FreeCellMatrix(SEG_CELL* matrix, int16_t n) {
  if (matrix == nullptr) return;
  for (int16_t i = 0; i < n; ++i) {
    for (int16_t j = i; j < n; ++j) varnel::Memory::Deallocate(SEG_CellAt(matrix, i, j, n)->pResult);
  }
  varnel::Memory::Deallocate(matrix);
}

int16_t SEG_FreeCandidateMatrix(SEG_HYPOTHESIS* table, int16_t n) {
  if (table == nullptr) return 1;
  for (int16_t w = 0; w < n; ++w) {
    SEG_HYPOTHESIS& word = table[w];
    SEG_FreeCellMatrix(word.pCells, word.nSegments);
    SEG_FreeSegmentation(word.pSegmentation);
    word = SEG_HYPOTHESIS{};
  }
  return 1;
}

// ---- Measures -------------------------------------------------------------------------

void INK_GetStrokeBoxes(INK_BOX* boxes, const INK_DATA* ink, int16_t* width, int16_t* height) {
  if (boxes == nullptr) return;
  std::memset(boxes, 0, sizeof(INK_BOX) * kMaxInkStrokes);
  int16_t w = -32768;
  int16_t h = -32768;
  const int16_t strokes = ink != nullptr ? std::min<int16_t>(ink->nStrokes, kMaxInkStrokes) : 0;
  for (int16_t s = 0; s < strokes; ++s) {
    INK_GetBoundingBox(ink->udPoint, ink->nStrokeEnd[s], ink->nStrokeEnd[s + 1], &boxes[s]);
    w = std::max<int16_t>(w, static_cast<int16_t>(boxes[s].right - boxes[s].left));
    h = std::max<int16_t>(h, static_cast<int16_t>(boxes[s].bottom - boxes[s].top));
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

int16_t SEG_GetMeanSegmentWidth(const SEG_NODE* list, int16_t minimum) {
  // No segment wide enough (or none at all) gives the minimum.
  int32_t sum = 0;
  int32_t n = 0;
  for (; list != nullptr; list = list->pNext) {
    const int32_t w = list->udBox.right - list->udBox.left;
    if (w >= minimum) {
      sum += w;
      ++n;
    }
  }
  return n == 0 ? minimum : static_cast<int16_t>(sum / n);
}

int16_t SEG_GetMeanLargeSegmentHeight(const SEG_NODE* list, int16_t reference) {
  int32_t largest = reference;
  int32_t sum = 0;
  int32_t n = 0;
  for (; list != nullptr; list = list->pNext) {
    const int32_t h = list->udBox.bottom - list->udBox.top;
    largest = std::max(largest, h);
    if (2 * h > reference) {
      sum += h;
      ++n;
    }
  }
  if (n == 0) return static_cast<int16_t>(2 * reference / 3);
  return static_cast<int16_t>((largest + sum / n) / 2);
}

int16_t SEG_GetGapThreshold(const SEG_NODE* list, int16_t r) {
  if (list == nullptr) return 0;
  int32_t count = 1;
  for (const SEG_NODE* p = list; p->pNext != nullptr; p = p->pNext) {
    if (p->pNext->udBox.left - p->udBox.right > 0) ++count;
  }
  int16_t* values = SgAlloc<int16_t>(static_cast<size_t>(count));
  if (values == nullptr) return 32767;
  int32_t n = 0;
  values[n++] = 1;
  for (const SEG_NODE* p = list; p->pNext != nullptr; p = p->pNext) {
    const int32_t gap = p->pNext->udBox.left - p->udBox.right;
    if (gap > 0) values[n++] = static_cast<int16_t>(std::min<int32_t>(gap, 32767));
  }
  int16_t largest = 0;
  for (int32_t i = 0; i < n; ++i) largest = std::max(largest, values[i]);
  if (n < 2 || largest < r / 3) {
    varnel::Memory::Deallocate(values);
    return 32767;
  }
  varnel::Memory::QSort(values, static_cast<size_t>(n), sizeof(int16_t), SEG_CompareShorts);
  for (int32_t i = 0; i < n; ++i) values[i] = std::min(values[i], r);
  int32_t lower = values[0];
  int32_t upper = values[n - 1];
  for (int iteration = 0; iteration < 1000; ++iteration) {
    int64_t sumLow = 0, sumUp = 0;
    int32_t nLow = 0, nUp = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (std::abs(values[i] - upper) <= std::abs(values[i] - lower)) {
        sumUp += values[i];
        ++nUp;
      } else {
        sumLow += values[i];
        ++nLow;
      }
    }
    const int32_t newLow = nLow != 0 ? static_cast<int32_t>(sumLow / nLow) : lower;
    const int32_t newUp = nUp != 0 ? static_cast<int32_t>(sumUp / nUp) : upper;
    if (newLow == lower && newUp == upper) break;
    lower = newLow;
    upper = newUp;
  }
  // All values equally near both centres: the largest value bounds the
  // character gaps.
  int32_t v = values[n - 1];
  if (std::abs(values[0] - upper) < std::abs(values[0] - lower)) {
    v = values[0];
  } else {
    for (int32_t i = 0; i < n; ++i) {
      if (std::abs(values[i] - upper) < std::abs(values[i] - lower)) {
        v = values[i];
        break;
      }
    }
  }
  varnel::Memory::Deallocate(values);
  const int32_t twoThirds = 2 * r / 3;
  return static_cast<int16_t>(twoThirds < v ? v - 1 : twoThirds);
}

int16_t SEG_GetWordGapThreshold(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEG_NODE* list,
                                int16_t r) {
  const uint32_t mode = context->nRecogMode;
  if ((mode & (RECOG_MODE_HANGUL | RECOG_MODE_HANGUL_STROKES)) != 0 && HANGUL_IsSingleCharacter(context, ink)) {
    return 32767;
  }
  int16_t t = SEG_GetGapThreshold(list, r);
  if ((mode & RECOG_MODE_SYMBOL) != 0 && t < 15) t = 15;
  return t;
}

int16_t SEG_WordGapOfLine(const RECOG_CONTEXT* context, const SEG_NODE* list, int16_t threshold, int16_t ref,
                          int16_t letterHeight) {
  if ((context->nRecogMode & RECOG_MODE_KOREAN) != 0) return threshold;
  // Flat ink (dashes, underlines) has letters of no height: half the
  // reference size, which follows the widths too, stands in for it.
  const int32_t height = std::max<int32_t>(letterHeight, ref / 2);
  const int32_t wide = std::min<int32_t>(std::max<int32_t>(height, 1) * 3 / 2, 32767);
  int32_t n = 0;
  for (const SEG_NODE* p = list; p != nullptr && p->pNext != nullptr; p = p->pNext) {
    if (p->pNext->udBox.left - p->udBox.right > 0) ++n;
  }
  if (n < 2) return static_cast<int16_t>(wide);
  int16_t* gaps = SgAlloc<int16_t>(static_cast<size_t>(n));
  if (gaps == nullptr) return static_cast<int16_t>(wide);
  int32_t k = 0;
  for (const SEG_NODE* p = list; p->pNext != nullptr; p = p->pNext) {
    const int32_t gap = p->pNext->udBox.left - p->udBox.right;
    if (gap > 0) gaps[k++] = static_cast<int16_t>(std::min<int32_t>(gap, 32767));
  }
  varnel::Memory::QSort(gaps, static_cast<size_t>(n), sizeof(int16_t), SEG_CompareShorts);
  const int32_t median = (gaps[(n - 1) / 2] + gaps[n / 2]) / 2;
  const int32_t spaced = std::min<int32_t>(std::max<int32_t>(median * 5 / 2, height * 2 / 5), 32767);
  int32_t beyond = 0;
  for (int32_t i = 0; i < n; ++i) beyond += gaps[i] > spaced ? 1 : 0;
  varnel::Memory::Deallocate(gaps);
  int32_t t = beyond >= 2 ? spaced : std::max(spaced, wide);
  // A cut that leaves one segment alone between word gaps takes a gap of at
  // least the letters' height: a word of one letter is rare, a letter
  // standing apart from its neighbours is not.
  if (t < height) {
    int32_t run = 1, groups = 1;
    bool lone = false;
    const SEG_NODE* first = list;
    for (const SEG_NODE* p = list; p != nullptr; p = p->pNext) {
      if (p->pNext != nullptr && p->pNext->udBox.left - p->udBox.right <= t) {
        ++run;
        continue;
      }
      // A narrow segment alone: a letter, where a wide one may be a word.
      if (run == 1 && first->udBox.right - first->udBox.left < height) lone = true;
      if (p->pNext != nullptr) ++groups;
      run = 1;
      first = p->pNext;
    }
    if (groups > 1 && lone) t = height;
  }
  return static_cast<int16_t>(t);
}

// ---- The block context --------------------------------------------------------------------

SEG_BLOCK_CONTEXT* SEG_CreateBlockContext() { return SgAlloc<SEG_BLOCK_CONTEXT>(1); }

void SEG_DestroyBlockContext(SEG_BLOCK_CONTEXT* segmentation) {
  if (segmentation == nullptr) return;
  SEG_FreeBlockWords(segmentation);
  SEG_FreeWordWork(segmentation);
  varnel::Memory::Deallocate(segmentation);
}

void CTX_RestoreModeBits(RECOG_CONTEXT* context) {
  for (const auto& move : kClassModeBits) {
    if ((context->nClassMask & move.flag) != 0) {
      context->nClassMask &= ~move.flag;
      context->nRecogMode |= move.bit;
    }
  }
}

SEG_NODE* SEG_GroupStrokeBlocks(SEG_BLOCK_CONTEXT* segmentation, const RECOG_CONTEXT* context,
                                const INK_DATA* ink, int16_t sizeLimit, uint16_t size, int16_t* count) {
  if (segmentation == nullptr || ink == nullptr || ink->nStrokes > kMaxInkStrokes) return nullptr;
  return SEG_GroupStrokeBoxes(segmentation->udStrokeBox, context, ink, sizeLimit, static_cast<int16_t>(size),
                              count);
}

SEG_CELL* SEG_BuildWordMatrix(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* seg,
                              int16_t) {
  if (context == nullptr || ink == nullptr || seg == nullptr || seg->nSegments < 1) return nullptr;
  const int16_t n = seg->nSegments;
  SEG_CELL* matrix = SgAlloc<SEG_CELL>(static_cast<size_t>(n + 1) * static_cast<size_t>(n));
  INK_DATA* run = SgAlloc<INK_DATA>(1);
  if (matrix == nullptr || run == nullptr) {
    varnel::Memory::Deallocate(matrix);
    varnel::Memory::Deallocate(run);
    return nullptr;
  }
  for (int16_t i = 0; i < n; ++i) {
    for (int16_t j = i; j < n; ++j) {
      SEG_CELL* cell = SEG_CellAt(matrix, i, j, n);
      cell->nCost = kNoReadingCost;
      const int16_t first = seg->pnBoundary[i];
      const int16_t end = seg->pnBoundary[j + 1];
      // A run of more strokes than a character's shapes hold has no reading.
      if (end - first < 1 || end - first > kMaxShapeStrokes) continue;
      const int16_t base = ink->nStrokeEnd[first];
      run->nStrokes = static_cast<int16_t>(end - first);
      run->nPoints = static_cast<int16_t>(ink->nStrokeEnd[end] - base);
      for (int16_t k = first; k <= end; ++k) run->nStrokeEnd[k - first] = static_cast<int16_t>(ink->nStrokeEnd[k] - base);
      std::memcpy(run->udPoint, ink->udPoint + base, sizeof(INK_POINT) * static_cast<size_t>(run->nPoints));
      RECOG_RESULT* list = SgAlloc<RECOG_RESULT>(1);
      if (list == nullptr) continue;
      RECOG_CONTEXT local = *context;
      if (CHAR_Recognize(&local, run, list) != 0 && list->nCand > 0 && list->udCandList[0].unCode != kRejectCode) {
        cell->pResult = list;
        cell->nCost = std::max<int32_t>(list->udCandList[0].nScore, 0);
      } else {
        varnel::Memory::Deallocate(list);
      }
    }
  }
  varnel::Memory::Deallocate(run);
  SEG_FindBestSplit(matrix, n);
  return matrix;
}

bool SEG_AllocWordWork(const RECOG_CONTEXT* context, SEG_BLOCK_CONTEXT* segmentation, int16_t words) {
  if (segmentation == nullptr || context == nullptr || words < 1 || context->nCandidate < 1) return false;
  segmentation->pPathWork = SgAlloc<uint8_t>(kPathWorkBytes * static_cast<size_t>(words));
  segmentation->pCandidateWork =
      SgAlloc<uint8_t>(kCandidateWorkBytes * static_cast<size_t>(context->nCandidate) * static_cast<size_t>(words));
  if (segmentation->pPathWork == nullptr || segmentation->pCandidateWork == nullptr) {
    SEG_FreeWordWork(segmentation);
    return false;
  }
  return true;
}

void SEG_FreeWordWork(SEG_BLOCK_CONTEXT* segmentation) {
  if (segmentation == nullptr) return;
  varnel::Memory::Deallocate(segmentation->pPathWork);
  varnel::Memory::Deallocate(segmentation->pCandidateWork);
  segmentation->pPathWork = nullptr;
  segmentation->pCandidateWork = nullptr;
}

int16_t SEG_RecognizeBlockWords(SEG_BLOCK_CONTEXT* segmentation, const RECOG_CONTEXT*, int16_t words,
                                RECOG_RESULT* lists, int16_t max) {
  if (segmentation == nullptr || lists == nullptr || max < 1) return 0;
  int16_t filled = 0;
  words = std::min<int16_t>(words, segmentation->nWords);
  for (int16_t w = 0; w < words && filled < max; ++w) {
    const SEG_HYPOTHESIS& word = segmentation->udWord[w];
    if (word.pCells == nullptr || word.nSegments < 1) continue;
    const int16_t n = word.nSegments;
    int16_t starts[kMaxWordSegments];
    int16_t ends[kMaxWordSegments];
    const int16_t runs = SEG_GetBestSplitRuns(word.pCells, n, starts, ends);
    if (w > 0 && filled < max) {
      RECOG_RESULT& space = lists[filled++];
      CAND_ClearList(&space);
      space.nCand = 1;
      space.udCandList[0].unCode = ' ';
      space.udCandList[0].nScore = 0;
    }
    for (int16_t r = static_cast<int16_t>(runs - 1); r >= 0 && filled < max; --r) {
      const SEG_CELL* cell = SEG_CellAt(word.pCells, starts[r], ends[r], n);
      RECOG_RESULT& out = lists[filled++];
      if (cell->pResult != nullptr) {
        out = *cell->pResult;
      } else {
        CAND_ClearList(&out);
      }
      out.nStrokes = word.pSegmentation->pnBoundary[ends[r] + 1] - word.pSegmentation->pnBoundary[starts[r]];
    }
  }
  return filled;
}

void SEG_FreeBlockWords(SEG_BLOCK_CONTEXT* segmentation) {
  if (segmentation == nullptr) return;
  for (int16_t w = 0; w < segmentation->nWords && w < kMaxBlockWords; ++w) {
    SEG_HYPOTHESIS& word = segmentation->udWord[w];
    SEG_FreeCellMatrix(word.pCells, word.nSegments);
    SEG_FreeSegmentation(word.pSegmentation);
    word = SEG_HYPOTHESIS{};
  }
  segmentation->nWords = 0;
  SEG_FreeNodeList(segmentation->pBlocks);
  segmentation->pBlocks = nullptr;
}

}  // namespace tarvo
