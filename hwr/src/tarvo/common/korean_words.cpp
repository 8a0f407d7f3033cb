// The Korean string recognizer: strokes grouped into segments, segments into
// words at wide gaps, per word a lattice of every run of segments read as a
// syllable and as a single jamo, and the best paths through the lattices.
#include <algorithm>
#include <cstring>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/common/segmentation.h"

namespace tarvo {

// Stroke boxes of the reduced ink and the reduced ink itself.
INK_BOX _udKoreanStrokeBoxes[kMaxInkStrokes] = {};
// These globals carry the state of one SEG_RecognizeWords call to its helpers, so two calls must
// not overlap.
INK_DATA _udReducedInk = {};
SEG_HYPOTHESIS _udKoreanWords[kMaxBlockWords] = {};
int16_t _nKoreanWords = 0;

namespace {

constexpr uint32_t kScriptBits = 0x3;
constexpr uint32_t kJamoBits = RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL_SHORT;
constexpr uint32_t kSyllableBits = RECOG_MODE_HANGUL | RECOG_MODE_HANGUL_STROKES;
constexpr int16_t kMaxSegmentStrokes = 16;

template <class T>
T* KwAlloc(size_t count) {
  void* p = varnel::Memory::Allocate(sizeof(T) * count);
  if (p != nullptr) std::memset(p, 0, sizeof(T) * count);
  return static_cast<T*>(p);
}

int32_t Width(const INK_BOX& b) { return b.right - b.left; }
int32_t Height(const INK_BOX& b) { return b.bottom - b.top; }

// Consonant clusters among the Unicode compatibility jamo that stand only at the end of a
// syllable; the lattice drops a lone jamo reading that yields one. The doubled consonants 0x3132
// and 0x3146 can also begin a syllable and are therefore not listed.
bool IsCompoundFinal(uint16_t c) {
  return c == 0x3133 || c == 0x3135 || c == 0x3136 || (c >= 0x313A && c <= 0x3140) || c == 0x3144;
}

SEG_NODE* CloseSegment(SEG_NODE* previous, SEG_NODE** head, const INK_BOX& box, int16_t first, int16_t end) {
  SEG_NODE* node = SEG_AddSegment(previous, box, SEG_ShapeClass(box), first, end);
  if (node != nullptr && *head == nullptr) *head = node;
  return node;
}

// q is the overlap asked for: with b ending at x 100 and q at 20, s joins if it starts at 80 or
// further left. From 81 on, only SEG_BelongsBelow can let it in.
bool Joins(const RECOG_CONTEXT* context, const INK_BOX& b, const INK_BOX& s, int16_t q) {
  return s.left <= b.right - q || SEG_BelongsBelow(context, b, s);
}

// A node's box (its first stroke's box, widened by its second stroke when
// the first is a flat dash).
INK_BOX LeadBox(const SEG_NODE* c) {
  INK_BOX box = _udKoreanStrokeBoxes[c->nFirst];
  if (Width(box) > 4 * Height(box) && c->nEnd - c->nFirst >= 2) {
    const INK_BOX& next = _udKoreanStrokeBoxes[c->nFirst + 1];
    box.top = std::min(box.top, next.top);
    box.left = std::min(box.left, next.left);
    box.right = std::max(box.right, next.right);
    box.bottom = std::max(box.bottom, next.bottom);
  }
  return box;
}

// Decides whether b goes with a, using c to see where the writing moves next. The recurring test
// 10 * gap < 3 * r wants a gap under three tenths of r: with r at 50, 14 passes and 15 does not.
// Overlapping boxes have a negative gap and pass.
bool TripleMerges(const SEG_NODE* a, const SEG_NODE* b, const SEG_NODE* c, int16_t largeHeight, int16_t r) {
  const INK_BOX& A = a->udBox;
  const INK_BOX& B = b->udBox;
  const INK_BOX cLead = LeadBox(c);
  // A flat b goes with a at once if c is not upright and starts no more than one unit left of b's
  // right edge, so that b does not run over or under c.
  if (b->nValue == 1 && c->nValue != 2 && _udKoreanStrokeBoxes[a->nEnd - 1].top < _udKoreanStrokeBoxes[b->nFirst].bottom &&
      B.right - c->udBox.left < 2) {
    return true;
  }
  const int32_t gap = B.left - A.right;
  const bool overlapsUpperHalf = B.top <= A.bottom - (A.bottom - A.top) / 2;
  if (Height(B) > largeHeight / 4) {
    if (overlapsUpperHalf || cLead.bottom >= B.top) return false;
    return 10 * gap < 3 * r;
  }
  if (cLead.bottom >= B.top) return false;
  // Only a b no taller than a quarter of largeHeight gets here. It may join even if it starts in
  // a's upper half, provided its gap to a is smaller than its own height plus its distance to c.
  if (gap < Height(B) + (c->udBox.left - B.right) && B.bottom - r / 3 < cLead.top && 10 * gap < 3 * r) return true;
  if (overlapsUpperHalf) return false;
  return 10 * gap < 3 * r;
}

// Needs a successor whose strokes follow directly on those of a. That node is freed here, so
// callers must go on from a and not from the old neighbour.
void MergeInto(SEG_NODE* a, const INK_BOX& united, int16_t shape) {
  SEG_NODE* b = a->pNext;
  a->udBox = united;
  a->nEnd = b->nEnd;
  a->nValue = shape;
  a->pNext = b->pNext;
  varnel::Memory::Deallocate(b);
}

}  // namespace

// Sides are counted inclusively, so a single point is 1 by 1 and gets class 0. A side must exceed
// ten thirds of the other: 34 by 10 is flat (1), 33 by 10 is not (0), and 10 by 34 is upright (2).
int16_t SEG_ShapeClass(const INK_BOX& box) {
  const int32_t w = box.right - box.left + 1;
  const int32_t h = box.bottom - box.top + 1;
  if (w * 3 > h * 10) return 1;
  if (h * 3 > w * 10) return 2;
  return 0;
}

bool SEG_BelongsBelow(const RECOG_CONTEXT* context, const INK_BOX& b, const INK_BOX& s) {
  if ((context->nClassMask & kScriptBits) != 0 && Width(s) < 8 && Height(s) < 8) return false;
  // False when both edges of s lie at or to the right of those of b, as when the writing moves on.
  // Such a stroke has to pass the last test, an overlap of more than seven tenths of the narrower
  // width: 22 units for a width of 30.
  const bool offset = !(b.left <= s.left && b.right <= s.right);
  if (offset && b.bottom <= s.top) return true;
  if (SEG_ShapeClass(b) == 2 && s.top < b.bottom - Height(b) / 4) return false;
  if (SEG_ShapeClass(s) == 2) {
    if (s.top + Height(s) / 4 < b.bottom) return false;
    if (offset) return true;
  } else if (offset) {
    return true;
  }
  const int32_t o = b.right - s.left;
  const int32_t k = std::min(Width(s), Width(b));
  return k == 0 ? 10 * o > 7 : 7 * k < 10 * o;
}

// The result is the height measure, and SEG_RecognizeWords uses it as largeHeight.
int16_t SEG_GetMeanLargeSegmentWidth(const SEG_NODE* list, int16_t reference) {
  return SEG_GetMeanLargeSegmentHeight(list, reference);
}

bool SEG_IsSingleCharacter(const RECOG_CONTEXT* context, const INK_DATA* ink) {
  return HANGUL_IsSingleCharacter(context, ink);
}

// Takes the geometry from _udKoreanStrokeBoxes, which must already be filled for the same strokes;
// ink gives the stroke count and the single character test. Stroke f starts the open segment and B
// is its box so far. The caller owns the returned list.
SEG_NODE* SEG_GroupStrokes(const RECOG_CONTEXT* context, const INK_DATA* ink, int16_t q, int16_t limit,
                           int16_t* count) {
  if (count != nullptr) *count = 0;
  if (ink == nullptr || ink->nStrokes > kMaxInkStrokes || ink->nStrokes < 1) return nullptr;
  const INK_BOX* box = _udKoreanStrokeBoxes;
  const int16_t strokes = ink->nStrokes;
  SEG_NODE* head = nullptr;
  SEG_NODE* last = nullptr;
  int16_t segments = 0;
  int16_t single = 0;
  bool failed = false;
  auto close = [&](const INK_BOX& b, int16_t first, int16_t end) {
    last = CloseSegment(last, &head, b, first, end);
    if (last == nullptr) failed = true;
    ++segments;
  };
  int16_t f = 0;
  INK_BOX B = box[0];
  for (int16_t s = 1; s < strokes && !failed; ++s) {
    const INK_BOX& S = box[s];
    if (Joins(context, B, S, q)) {
      if (s - f == kMaxSegmentStrokes || !SEG_MergeBox(context, &B, S, limit, single)) {
        close(B, f, s);
        f = s;
        B = S;
      }
      continue;
    }
    // The new stroke lies wholly above the one before it, so a new segment starts without looking
    // ahead.
    if (box[s - 1].top >= S.bottom) {
      close(B, f, s);
      f = s;
      B = S;
      continue;
    }
    // Stroke s does not join by itself, but a later stroke t may, and then all strokes from s to t
    // belong to the segment. The merge is tried on a copy of B, so if one of them does not fit, B
    // is still right for closing before s.
    int16_t found = -1;
    for (int16_t t = static_cast<int16_t>(s + 1); t < strokes && t - f <= kMaxSegmentStrokes; ++t) {
      // In this mode a jump back to the left by more than 1.5 times limit, over 60 units for a
      // limit of 40, ends the search, unless the ink from its first stroke is narrower than three
      // limits and all of it passes as a single character. The answer stays in single for later
      // SEG_MergeBox calls.
      if ((context->nRecogMode & RECOG_MODE_LIMIT_LEFT_MERGE) != 0 && box[t - 1].left > box[t].right &&
          2 * (box[t - 1].right - box[t].left) > 3 * limit) {
        if (3 * limit <= box[t - 1].right - box[0].left) break;
        single = SEG_IsSingleCharacter(context, ink) ? 1 : 0;
        if (single == 0) break;
      }
      if (Joins(context, B, box[t], q)) {
        found = t;
        break;
      }
    }
    if (found >= 0) {
      INK_BOX united = B;
      bool all = true;
      for (int16_t k = s; k <= found && all; ++k) all = SEG_MergeBox(context, &united, box[k], limit, single);
      if (all) {
        B = united;
        s = found;
        continue;
      }
    }
    close(B, f, s);
    f = s;
    B = S;
  }
  if (!failed) close(B, f, strokes);
  if (failed) {
    SEG_FreeNodeList(head);
    return nullptr;
  }
  if (count != nullptr) *count = segments;
  return head;
}

// The list may run on into the next word, so n bounds both passes, not the end of the list. Each
// step of the first pass either removes a node or moves on by one, which keeps c inside the word:
// n = 4 allows two steps. The caller must subtract the returned number of merges from its segment
// count.
int16_t SEG_MergeSegments(const RECOG_CONTEXT* context, SEG_NODE* first, int16_t n, int16_t largeHeight,
                          int16_t meanWidth, int16_t r) {
  if ((context->nClassMask & kScriptBits) != 0 || (context->nRecogMode & kJamoBits) != 0) return 0;
  int16_t merges = 0;
  SEG_NODE* a = first;
  for (int16_t step = 0; step < n - 2 && a != nullptr; ++step) {
    SEG_NODE* b = a->pNext;
    if (b == nullptr || b->pNext == nullptr) break;
    INK_BOX united = a->udBox;
    if (SEG_MergeBox(context, &united, b->udBox, 0, 0) && TripleMerges(a, b, b->pNext, largeHeight, r)) {
      MergeInto(a, united, 12);
      ++merges;
    } else {
      a = b;
    }
  }
  const int16_t remaining = static_cast<int16_t>(n - merges);
  a = first;
  for (int16_t p = 0; p + 2 <= remaining && a != nullptr && a->pNext != nullptr; ++p) {
    SEG_NODE* b = a->pNext;
    const INK_BOX& A = a->udBox;
    const INK_BOX& B = b->udBox;
    bool small = false;
    // Undersized segments are looked for only at the ends of the word: a in the first pair and b
    // in the last. With largeHeight 60, a height below 20 is small. Other pairs need b to lie
    // below a.
    if (p == 0) small = Height(A) < largeHeight / 3 || Width(A) < meanWidth / 3;
    if (p == remaining - 2 && p > 0) small = small || Height(B) < largeHeight / 3 || Width(B) < meanWidth / 3;
    INK_BOX united = A;
    if ((small || A.bottom < B.top) && SEG_MergeBox(context, &united, B, r, 0)) {
      MergeInto(a, united, 0);
      ++merges;
    } else {
      a = b;
    }
  }
  return merges;
}

SEG_CELL* SEG_BuildHangulLattice(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* seg,
                                 int16_t r) {
  if (context == nullptr || ink == nullptr || seg == nullptr || seg->nSegments < 1) return nullptr;
  const int16_t n = seg->nSegments;
  // The copy lets the mode be changed without touching the caller's context. Readings are kept in
  // Unicode, as IsCompoundFinal needs.
  RECOG_CONTEXT local = *context;
  local.nCandidate = kMaxCandidates;
  local.nRecogMode |= RECOG_MODE_CODE_UNICODE;
  SEG_CELL* lattice = KwAlloc<SEG_CELL>(static_cast<size_t>(n) * static_cast<size_t>(n));
  if (lattice == nullptr) return nullptr;
  CHAR_INK_DATA& working = _udInkC;
  std::memset(&working, 0, sizeof(working));
  RECOG_RESULT jamo{};
  for (int16_t i = 0; i < n; ++i) {
    for (int16_t j = i; j < n; ++j) {
      SEG_CELL* cell = SEG_CellAt(lattice, i, j, n);
      RECOG_RESULT* list = KwAlloc<RECOG_RESULT>(1);
      if (list == nullptr) {
        SEG_FreeCellMatrix(lattice, n);
        return nullptr;
      }
      cell->pResult = list;
      const int16_t first = seg->pnBoundary[i];
      const int16_t end = seg->pnBoundary[j + 1];
      if (end - first > kMaxSegmentStrokes || !INK_CopyStrokeRange(ink, first, end, &working)) {
        list->udCandList[0].nScore = kNoReadingCost;
        cell->nCost = kNoReadingCost;
        continue;
      }
      INK_BOX box;
      INK_GetStrokeRangeBox(&box, seg, i, j);
      if (j - i < 4 && (local.nRecogMode & kJamoBits) != 0) {
        HANGUL_RecognizeJamo(&local, ink, first, end, &working, list);
        if (list->nCand > 0 && IsCompoundFinal(list->udCandList[0].unCode)) list->nCand = 0;
      }
      if ((local.nRecogMode & kSyllableBits) != 0) {
        // The jamo reading is saved because the syllable reading reuses list. The strokes are
        // copied again because the jamo reader was handed the same working ink.
        jamo = *list;
        RECOG_CONTEXT syllable = local;
        syllable.nRecogMode &= ~kJamoBits;
        std::memset(list, 0, sizeof(*list));
        if (!INK_CopyStrokeRange(ink, first, end, &working) ||
            HANGUL_RecognizeSyllable(&syllable, &working, list, nullptr) == 0) {
          list->nCand = 0;
        }
        if ((local.nRecogMode & kJamoBits) != 0 && (jamo.nCand > 0 || list->nCand > 0)) {
          *list = HANGUL_ReconcileSpan(box, lattice, ink, seg->pnBoundary, &working, *list, jamo, n, i, j, r);
        }
      }
      list->udCandList[0].udBox = box;
      if (list->nCand < 1) list->udCandList[0].nScore = kNoReadingCost;
      cell->nCost = list->udCandList[0].nScore;
    }
    bool dead = true;
    // A path can reach segment i + 1 only through a run that ends at i. If no such run has a
    // reading, row i + 1 is useless: its costs are reset, as they would otherwise keep the zero
    // from the allocation, and the extra step of i skips its recognition. With i = 1, row 2 is
    // skipped and row 3 comes next.
    for (int16_t k = 0; k <= i && dead; ++k) dead = SEG_CellAt(lattice, k, i, n)->nCost == kNoReadingCost;
    if (dead && i + 1 < n) {
      for (int16_t k = static_cast<int16_t>(i + 1); k < n; ++k) {
        varnel::Memory::Deallocate(SEG_CellAt(lattice, static_cast<int16_t>(i + 1), k, n)->pResult);
      }
      SEG_ResetCostRow(lattice, static_cast<int16_t>(i + 1), n);
      ++i;
    }
  }
  if ((local.nRecogMode & kJamoBits) != 0 && (local.nRecogMode & kSyllableBits) != 0) {
    HANGUL_ReviseSpanCosts(&local, lattice, n, r);
  }
  return lattice;
}

void SEG_ConvertResultCodes(const RECOG_CONTEXT* context, RECOG_RESULT* out, int16_t count) {
  for (int16_t k = 0; k < count; ++k) {
    const int16_t entries = std::clamp<int16_t>(out[k].nCand, 0, kMaxCandidates);
    for (int16_t e = 0; e < entries; ++e) {
      uint16_t& code = out[k].udCandList[e].unCode;
      code = HANGUL_UnicodeToOutputCode(code, context->nRecogMode);
    }
  }
}

int16_t SEG_RecognizeWords(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* out, int16_t max) {
  _nKoreanWords = 0;
  if (context == nullptr || ink == nullptr || out == nullptr || max < 1) return 0;
  if (ink->nStrokes < 1 || ink->nStrokes > kMaxInkStrokes) return 0;
  if (!INK_ReduceToTurningPoints(ink, &_udReducedInk)) return 0;
  int16_t W = 0;
  int16_t H = 0;
  INK_GetStrokeBoxes(_udKoreanStrokeBoxes, &_udReducedInk, &W, &H);
  const int16_t limit = std::max(W, H);
  const int16_t q = static_cast<int16_t>((limit + 2) / 4);
  int16_t segments = 0;
  SEG_NODE* list = SEG_GroupStrokes(context, ink, q, limit, &segments);
  if (list == nullptr) return 0;
  const int16_t largeHeight = SEG_GetMeanLargeSegmentWidth(list, H);
  const int16_t meanWidth = SEG_GetMeanSegmentWidth(list, W);
  // The larger mean counts twice: 60 and 30 give r = 50.
  const int16_t r = static_cast<int16_t>(
      (2 * std::max(meanWidth, largeHeight) + std::min(meanWidth, largeHeight)) / 3);
  // The largest int16_t value as gap threshold is meant to keep a single character from being
  // split into words.
  const int16_t gap = SEG_IsSingleCharacter(context, ink) ? 32767 : SEG_GetGapThreshold(list, r);
  SEG_NODE* node = list;
  while (node != nullptr && _nKoreanWords < kMaxBlockWords) {
    int16_t c = 0;
    // The next word's first node is fetched before merging, because SEG_MergeSegments frees nodes
    // of this word. It stays valid since merging does not go past the first c nodes.
    SEG_NODE* next = const_cast<SEG_NODE*>(SEG_FindSegmentAt(context, node, &c, gap, 0));
    const int16_t m = SEG_MergeSegments(context, node, c, largeHeight, meanWidth, r);
    SEGMENTATION* seg = SEG_CreateSegmentation(node, static_cast<int16_t>(c - m));
    if (seg == nullptr) break;
    SEG_HYPOTHESIS& word = _udKoreanWords[_nKoreanWords++];
    word.nSegments = seg->nSegments;
    word.pSegmentation = seg;
    word.pCells = (context->nClassMask & kScriptBits) != 0 ? nullptr : SEG_BuildHangulLattice(context, ink, seg, r);
    node = next;
  }
  // The path search reads the words, so it has to run before the list and the matrices are freed.
  const int16_t written = SEG_RecognizeSegmentations(context, _udKoreanWords, _nKoreanWords, out, max);
  SEG_FreeNodeList(list);
  SEG_FreeCandidateMatrix(_udKoreanWords, _nKoreanWords);
  SEG_FreeWordPaths();
  // The lattice is built with Unicode codes whatever the mode asks for, so conversion waits until
  // the paths are chosen. It must run only once, as it takes each code to be Unicode.
  if ((context->nRecogMode & RECOG_MODE_CODE_UNICODE) == 0) SEG_ConvertResultCodes(context, out, max);
  return written;
}

}  // namespace tarvo
