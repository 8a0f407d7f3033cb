// The line table of the mixed-class line recognizer and the best-first
// search for the readings of one word over its cell matrix.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/line.h"

namespace tarvo {
namespace {

// Returns zeroed storage, or null when the allocation fails. No constructor runs, so T must be a
// type for which all-zero bytes form a valid empty value.
template <class T>
T* LpAlloc(size_t count) {
  void* p = varnel::Memory::Allocate(sizeof(T) * count);
  if (p != nullptr) std::memset(p, 0, sizeof(T) * count);
  return static_cast<T*>(p);
}

// Sizes ucEnd. A reading that reaches 20 characters is completed and never extended, which keeps
// the write to ucEnd[nChars] inside the array.
constexpr int kMaxSearchChars = 20;
// Counts completed readings, including those too poor to be stored, so it bounds the work of the
// search and not the number of results.
constexpr int kMaxCompletePaths = 300;

// A partial reading in the search: segments 0..nNext - 1 covered by nChars
// characters whose best scores sum to nSum; ucEnd[c] is the segment after
// character c.
struct SEARCH_NODE {
  // Links the node into either the free list or the open list; a node is never in both at once.
  SEARCH_NODE* pNext;
  int16_t nNext;
  int16_t nChars;
  int32_t nSum;
  // Segment ends are held in one byte each, so a word must have no more than 255 segments.
  uint8_t ucEnd[kMaxSearchChars];
};

// Gives the candidates for one character made of segments i to j, or null when there are none. A
// non-null result therefore has a candidate 0 that callers read without a further test.
const RECOG_RESULT* LpCellList(SEG_CELL* cells, int16_t i, int16_t j, int16_t n) {
  const RECOG_RESULT* list = SEG_CellAt(cells, i, j, n)->pResult;
  return list != nullptr && list->nCand >= 1 ? list : nullptr;
}

// Whether a's mean lies above b's (compared by cross-multiplication).
bool LpMeanAbove(const SEARCH_NODE* a, const SEARCH_NODE* b) {
  // Multiplying avoids the rounding of a division: sums 31 over 2 and 46 over 3 give 93 > 92, so
  // the first mean is higher, though both divide to 15. Both nChars must be positive.
  return static_cast<int64_t>(a->nSum) * b->nChars > static_cast<int64_t>(b->nSum) * a->nChars;
}

// Layout class threshold of a code for the overlap penalty.
int32_t LpOverlapThreshold(uint16_t c, int* layoutClass) {
  static constexpr uint16_t kThin[] = {'i', 'j', 'l', '1', '!', '(', ')', '|',
                                       '{', '}', '[', ']', ':', ';', '/', 0x3163};
  static constexpr uint16_t kFlat[] = {'_', '-', '~', 0x3161, 0x30FC};
  static constexpr uint16_t kMark[] = {',', '.', '\'', 0x60};
  auto in = [c](const uint16_t* b, const uint16_t* e) { return std::find(b, e, c) != e; };
  // The order of the tests matters. 'T', the thin and flat signs and 0x3163 also lie inside the
  // wider ranges tested later, and would get class 3 if those ranges came first.
  int k = 6;
  if (in(std::begin(kThin), std::end(kThin)))
    k = 0;
  else if (in(std::begin(kFlat), std::end(kFlat)))
    k = 1;
  else if (in(std::begin(kMark), std::end(kMark)))
    k = 2;
  else if (c == 'T')
    k = 5;
  else if ((c >= 0x21 && c <= 0x7E) || (c >= 0x3131 && c <= 0x3163))
    k = 3;
  else if (c >= 0xAC00 && c <= 0xD7A3)
    k = 4;
  if (layoutClass != nullptr) *layoutClass = k;
  // Percentages of box width, indexed by class. LpAdjacencyPenalty charges for an advance below
  // the threshold, so the -100 for marks lets a comma sit well back under its neighbour at no
  // cost.
  static constexpr int32_t kT[] = {0, 70, -100, 70, 70, 55, 70};
  return kT[k];
}

// One character of a completed reading, with the fields of its top candidate unpacked. Lower
// scores are better throughout, so best is the lowest score only if the list is sorted.
struct LpChar {
  const RECOG_RESULT* list;
  INK_BOX box;
  int32_t h;
  int32_t w;
  uint16_t code;
  int32_t best;
};

// Score distance to the first candidate that sits low and small on the line.
int32_t LpSmallMarkPenalty(const LpChar& ch, int32_t M) {
  // M is the tallest character of the reading. With M = 90, a box 30 by 30 is still small enough
  // to be examined, while one 31 high costs nothing.
  if (3 * ch.h > M || 3 * ch.w > M) return 0;
  // If the top candidate already has such a class the distance is 0. With a best score of 12 and
  // the first such candidate at 25 the penalty is 13; the cap and the result for no match are both
  // 20.
  for (int16_t k = 0; k < ch.list->nCand; ++k) {
    const int16_t cls = CHAR_GetLineClass(ch.list->udCandList[k].unCode);
    if (cls == 1 || (cls >= 8 && cls <= 15))
      return std::min<int32_t>(ch.list->udCandList[k].nScore - ch.best, 20);
  }
  return 20;
}

bool LpAnyAhead(const RECOG_RESULT* list, bool (*test)(uint16_t)) {
  // Stopping at the first score above 69 relies on the list being in ascending score order.
  for (int16_t k = 0; k < list->nCand && list->udCandList[k].nScore <= 69; ++k) {
    if (test(list->udCandList[k].unCode)) return true;
  }
  return false;
}

bool LpIsVoicingLookalike(uint16_t c) {
  static constexpr uint16_t kAlikes[] = {0x3043, 0x3044, 0x308A, 0x30BD, 0x30CF, 0x30EA,
                                         '0',    'n',    'o',    'O',    'u'};
  return std::find(std::begin(kAlikes), std::end(kAlikes), c) != std::end(kAlikes);
}

// Charges the pair P, C for boxes that do not advance from left to right as two separate
// characters would, and for two patterns that suggest one character was cut in two.
int32_t LpAdjacencyPenalty(const LpChar& P, const LpChar& C, int32_t M) {
  int32_t penalty = 0;
  // The vertical gap between the boxes, negative when they overlap in height. A gap of half of M
  // or more, or a C that ends well left of P, is treated as no side-by-side pair and skips the
  // overlap tests.
  const int32_t g = std::max(P.box.top, C.box.top) - std::min(P.box.bottom, C.box.bottom);
  if (!(2 * g >= M || C.box.right <= P.box.left - M / 3)) {
    int classC = 0;
    int32_t overlap = 0;
    const int32_t tP = LpOverlapThreshold(P.code, nullptr);
    const int32_t tC = LpOverlapThreshold(C.code, &classC);
    const int32_t pw = std::max<int32_t>(P.box.right - P.box.left + 1, 1);
    const int32_t cw = std::max<int32_t>(C.box.right - C.box.left + 1, 1);
    // How far C's left edge has moved past P's, in percent of P's width. With P 50 wide, C
    // starting 32 further right gives 64; against a threshold of 70 that costs 6. A start only 20
    // further right gives 40, and the shortfall of 30 is capped at 10.
    const int32_t r1 = 100 * (C.box.left - P.box.left) / pw;
    if (r1 < tP) overlap += std::min<int32_t>(10, tP - r1);
    // The same test on the right edges, measured against C's own width and threshold, so a C that
    // ends inside P is charged even when its start is acceptable.
    const int32_t r2 = 100 * (C.box.right - P.box.right) / cw;
    if (r2 < tC) overlap += std::min<int32_t>(10, tC - r2);
    // Both shortfalls together reach at most 20, so after this division the overlap costs no more
    // than 6.
    if (P.code == 'T' || classC == 2) overlap /= 3;
    penalty += overlap;
    // A voicing mark read apart from its kana.
    if (3 * C.h <= M && 3 * C.w <= M && P.box.top + P.box.bottom >= 2 * C.box.bottom &&
        P.best <= 69 && LpAnyAhead(P.list, KANA_IsVoicedCandidate) &&
        LpAnyAhead(C.list, LpIsVoicingLookalike)) {
      penalty += 20;
    }
  }
  // A Hangul vowel stroke split from its syllable.
  if (3 * C.w <= C.h && P.box.left + P.box.right <= 2 * C.box.left && P.code >= 0xAC00 &&
      P.code <= 0xD7A3 && (P.code - 0xAC00) % 28 == 0) {
    // Each initial consonant spans 588 codes, 21 vowels times 28 finals. For 0xB108 the offset is
    // 1288, 1288 % 588 is 112, and 112 / 28 gives vowel 4.
    const int32_t medial = ((P.code - 0xAC00) % 588) / 28;
    // These vowels become a different vowel when a vertical stroke is added at their right, as 4
    // becomes 5, so a separate stroke after them is suspicious.
    if (medial == 0 || medial == 2 || medial == 4 || medial == 6 || medial == 8 || medial == 9 ||
        medial == 13 || medial == 14 || medial == 18) {
      const int32_t ov = std::min(P.box.bottom, C.box.bottom) - std::max(P.box.top, C.box.top);
      // The stroke must share more than three quarters of P's height.
      if (3 * (P.box.bottom - P.box.top) < 4 * ov) {
        const int32_t gap = C.box.left - P.box.right;
        const int32_t pw = P.box.right - P.box.left;
        // The closer the stroke, the higher the cost. For P 60 wide, a gap of 5 costs 15, a gap of
        // 6 costs 7 and a gap of 12 nothing; overlapping boxes give a negative gap and cost 15.
        if (pw > 10 * gap)
          penalty += 15;
        else if (pw > 5 * gap)
          penalty += 7;
      }
    }
  }
  return penalty;
}

// The search over one word's cell matrix.
class PathSearch {
 public:
  // Borrows the cells and the path array. The paths must come in empty, and an object serves one
  // Run only, because the lists and counters are not reset afterwards.
  PathSearch(SEG_CELL* cells, int16_t n, SEG_PATH* paths) : cells_(cells), n_(n), paths_(paths) {}

  // The number of paths written; 0 when the pool could not be allocated or
  // nothing completed.
  int16_t Run() {
    // The pool grows with the word: 20 segments give (2 + 1) * 128 = 384 nodes.
    const int32_t pool = (n_ / 8 + 1) * 128;
    nodes_ = LpAlloc<SEARCH_NODE>(static_cast<size_t>(pool));
    if (nodes_ == nullptr) return 0;
    for (int32_t k = 0; k < pool; ++k) Release(&nodes_[k]);
    // With 50 nodes kept out of the open list, the head being expanded and its new child always
    // find room, however full the list is.
    openLimit_ = pool - 50;
    // Seeds the search with every possible first character, segments 0 to j, that has candidates.
    for (int16_t j = 0; j < n_; ++j) {
      const RECOG_RESULT* list = LpCellList(cells_, 0, j, n_);
      if (list == nullptr) continue;
      SEARCH_NODE* node = Take();
      if (node == nullptr) break;
      node->nNext = static_cast<int16_t>(j + 1);
      node->nChars = 1;
      node->nSum = list->udCandList[0].nScore;
      node->ucEnd[0] = static_cast<uint8_t>(j + 1);
      Insert(node);
    }
    bool stop = false;
    // Takes the open reading with the lowest mean each time. Completion does not end the search: a
    // longer reading can still lower its mean, and layout penalties are added only in Complete, so
    // a later one may turn out better.
    while (open_ != nullptr && !stop) {
      SEARCH_NODE* head = open_;
      open_ = head->pNext;
      --openCount_;
      if (head->nNext >= n_ || head->nChars >= kMaxSearchChars) {
        Complete(*head);
        Release(head);
        stop = ++completed_ >= kMaxCompletePaths;
        continue;
      }
      // Extends the head by one character of each possible length. The head stays off both lists
      // until the loop ends, because every child is copied from it.
      for (int16_t j = head->nNext; j < n_ && !stop; ++j) {
        const RECOG_RESULT* list = LpCellList(cells_, head->nNext, j, n_);
        if (list == nullptr) continue;
        SEARCH_NODE* child = Take();
        if (child == nullptr) {
          stop = true;
          break;
        }
        *child = *head;
        child->pNext = nullptr;
        child->nNext = static_cast<int16_t>(j + 1);
        // Must precede the increment of nChars: the old count is the index of the new character.
        child->ucEnd[child->nChars] = static_cast<uint8_t>(j + 1);
        child->nChars = static_cast<int16_t>(child->nChars + 1);
        child->nSum += list->udCandList[0].nScore;
        Insert(child);
      }
      Release(head);
    }
    // The written paths point to their own nodes and to the cells' candidate lists, never into
    // this pool, so it can go before the sort.
    varnel::Memory::Deallocate(nodes_);
    nodes_ = nullptr;
    // Best first: an exchange sort with strict comparison.
    for (int16_t i = 0; i < written_; ++i) {
      for (int16_t j = static_cast<int16_t>(i + 1); j < written_; ++j) {
        // Swapping whole SEG_PATH values moves each ring of nodes together with its scores.
        if (paths_[j].nMeanScore < paths_[i].nMeanScore) std::swap(paths_[i], paths_[j]);
      }
    }
    return written_;
  }

 private:
  void Release(SEARCH_NODE* node) {
    node->pNext = free_;
    free_ = node;
    ++freeCount_;
  }
  SEARCH_NODE* Take() {
    SEARCH_NODE* node = free_;
    if (node == nullptr) return nullptr;
    free_ = node->pNext;
    --freeCount_;
    // Clears the old link and reading, so callers fill in only the fields they need.
    std::memset(node, 0, sizeof(*node));
    return node;
  }

  // Keeps the open list in ascending mean order, the older of equal means
  // first, and at most openLimit_ long.
  void Insert(SEARCH_NODE* node) {
    SEARCH_NODE** at = &open_;
    int32_t rank = 0;
    while (*at != nullptr && !LpMeanAbove(*at, node)) {
      at = &(*at)->pNext;
      ++rank;
    }
    // A node ranked behind a full list is dropped at once. A better one is admitted and the worst
    // entry at the tail is cut off instead.
    if (rank >= openLimit_) {
      Release(node);
      return;
    }
    node->pNext = *at;
    *at = node;
    ++openCount_;
    if (openCount_ <= openLimit_) return;
    SEARCH_NODE* last = open_;
    for (int32_t k = 1; k < openLimit_; ++k) last = last->pNext;
    SEARCH_NODE* surplus = last->pNext;
    last->pNext = nullptr;
    while (surplus != nullptr) {
      SEARCH_NODE* next = surplus->pNext;
      Release(surplus);
      --openCount_;
      surplus = next;
    }
  }

  // Rebuilds the characters of a finished reading from ucEnd, adds the layout penalties and stores
  // the result if it ranks among the best kMaxWordPaths seen so far.
  void Complete(const SEARCH_NODE& h) {
    LpChar chars[kMaxSearchChars];
    int32_t M = 0;
    for (int16_t c = 0; c < h.nChars; ++c) {
      const int16_t first = c == 0 ? 0 : h.ucEnd[c - 1];
      LpChar& ch = chars[c];
      // Never null here, as Run steps only through cells that have candidates.
      ch.list = LpCellList(cells_, first, static_cast<int16_t>(h.ucEnd[c] - 1), n_);
      ch.box = ch.list->udCandList[0].udBox;
      ch.h = ch.box.bottom - ch.box.top;
      ch.w = ch.box.right - ch.box.left;
      ch.code = ch.list->udCandList[0].unCode;
      ch.best = ch.list->udCandList[0].nScore;
      M = std::max(M, ch.h);
    }
    // Needs the final M, hence the separate loop. The first character has no left neighbour and
    // gets no adjacency penalty.
    int32_t penalty = LpSmallMarkPenalty(chars[0], M);
    for (int16_t c = 1; c < h.nChars; ++c) {
      penalty += LpSmallMarkPenalty(chars[c], M) + LpAdjacencyPenalty(chars[c - 1], chars[c], M);
    }
    // The mean is kept in tenths: scores 20 and 31 with a penalty of 9 over two characters give 60
    // * 10 / 2 = 300.
    const int32_t mean = std::min<int32_t>((h.nSum + penalty) * 10 / h.nChars, 32767);
    int16_t target = -1;
    if (written_ < kMaxWordPaths) {
      target = written_;
    } else {
      int16_t worst = 0;
      for (int16_t k = 1; k < written_; ++k) {
        if (paths_[k].nMeanScore > paths_[worst].nMeanScore) worst = k;
      }
      // Strictly better is required, so on equal means the earlier reading stays.
      if (mean < paths_[worst].nMeanScore) target = worst;
    }
    bool wrote = false;
    // Replacing a path reuses its ring. If memory runs out the old path stays whole and this
    // reading is dropped.
    if (target >= 0 && SEG_ResizePathRing(&paths_[target], h.nChars)) {
      SEG_PATH& path = paths_[target];
      SEG_PATH_NODE* node = path.pNodes;
      for (int16_t c = 0; c < h.nChars; ++c, node = node->pNext) {
        node->nFirst = c == 0 ? 0 : h.ucEnd[c - 1];
        node->nLast = static_cast<int16_t>(h.ucEnd[c] - 1);
        node->nChoice = 0;
        // The list is shared with the cell, not copied, so the cells must outlive the path.
        node->pResult = const_cast<RECOG_RESULT*>(chars[c].list);
      }
      path.nPenalty = static_cast<int16_t>(std::min<int32_t>(penalty, 32767));
      path.nMeanScore = static_cast<int16_t>(mean);
      if (target == written_) ++written_;
      wrote = true;
    }
    // Pruning once the pool runs low.
    int32_t bound = 32767;
    if (written_ >= kMaxWordPaths) {
      if (wrote) {
        bound = mean;
      } else {
        for (int16_t k = 0; k < written_; ++k)
          bound = k == 0 ? paths_[k].nMeanScore : std::max<int32_t>(bound, paths_[k].nMeanScore);
      }
    }
    if (bound < pruneBound_ && freeCount_ < 50) {
      SEARCH_NODE** at = &open_;
      while (*at != nullptr) {
        SEARCH_NODE* node = *at;
        const int32_t optimistic =
            std::min<int32_t>(node->nSum * 10 / (node->nChars + n_ - node->nNext), 32767);
        if (optimistic > bound) {
          *at = node->pNext;
          --openCount_;
          Release(node);
        } else {
          at = &node->pNext;
        }
      }
      pruneBound_ = bound;
    }
  }

  SEG_CELL* cells_;
  int16_t n_;
  SEG_PATH* paths_;
  SEARCH_NODE* nodes_ = nullptr;
  SEARCH_NODE* free_ = nullptr;
  SEARCH_NODE* open_ = nullptr;
  int32_t freeCount_ = 0;
  int32_t openCount_ = 0;
  int32_t openLimit_ = 0;
  int32_t completed_ = 0;
  int32_t pruneBound_ = 32767;
  int16_t written_ = 0;
};

}  // namespace

// ---- The line table --------------------------------------------------------------------

SEG_LINE_TABLE* SEG_CreateLineTable() { return LpAlloc<SEG_LINE_TABLE>(1); }

// Makes one block of paths and one of strings and gives each word a slice of both. Returns 1 on
// success and 0 otherwise. Any earlier blocks must be freed first, since their pointers are
// overwritten.
int16_t SEG_AllocHypothesisBlocks(const RECOG_CONTEXT* context, SEG_LINE_TABLE* table, int16_t n) {
  if (context == nullptr || table == nullptr || n < 1 || context->nCandidate < 1) return 0;
  // A larger request is cut to the cap without notice; words beyond it get no slices.
  n = std::min<int16_t>(n, kMaxBlockWords);
  const size_t strings =
      static_cast<size_t>(std::min<int16_t>(context->nCandidate, kMaxCandidates));
  SEG_PATH* paths = LpAlloc<SEG_PATH>(static_cast<size_t>(n) * kMaxWordPaths);
  SEG_STRING* work = LpAlloc<SEG_STRING>(static_cast<size_t>(n) * strings);
  if (paths == nullptr || work == nullptr) {
    varnel::Memory::Deallocate(paths);
    varnel::Memory::Deallocate(work);
    return 0;
  }
  for (int16_t w = 0; w < n; ++w) {
    table->pPaths[w] = paths + static_cast<size_t>(w) * kMaxWordPaths;
    // Word w starts at w times the strings per word, so with 10 strings each, word 2 begins at
    // string 20.
    table->pStrings[w] = work + static_cast<size_t>(w) * strings;
  }
  return 1;
}

// Releases the arrays only. Node rings hanging from the paths must be freed earlier with
// SEG_FreeHypothesisLists.
void SEG_FreeHypothesisBlocks(SEG_LINE_TABLE* table) {
  if (table == nullptr) return;
  // Both blocks start at the first word's slot.
  varnel::Memory::Deallocate(table->pPaths[0]);
  varnel::Memory::Deallocate(table->pStrings[0]);
  // The other words' pointers lead into the freed blocks, so all slots are cleared and not just
  // the first.
  std::memset(table->pPaths, 0, sizeof(table->pPaths));
  std::memset(table->pStrings, 0, sizeof(table->pStrings));
}

// Frees the table alone; its hypothesis blocks have to be released before it.
void SEG_FreeLineTable(SEG_LINE_TABLE* table) { varnel::Memory::Deallocate(table); }

// Accepts a closed ring as well as a chain ending in null. The start pointer is only compared
// after its node is freed, never followed. Returns 0 for an empty list.
int16_t SEG_FreeSegmentList(SEG_PATH_NODE* list) {
  if (list == nullptr) return 0;
  SEG_PATH_NODE* node = list;
  do {
    SEG_PATH_NODE* next = node->pNext;
    varnel::Memory::Deallocate(node);
    node = next;
  } while (node != nullptr && node != list);
  return 1;
}

// Stops at the first path without nodes, so used paths must be packed at the front. Each freed
// path is emptied, which makes a repeated call harmless.
void SEG_FreeHypothesisLists(SEG_PATH* paths, int16_t n) {
  if (paths == nullptr) return;
  for (int16_t k = 0; k < n && k < kMaxWordPaths && paths[k].pNodes != nullptr; ++k) {
    SEG_FreeSegmentList(paths[k].pNodes);
    paths[k] = SEG_PATH{};
  }
}

// ---- Paths ----------------------------------------------------------------------------------

bool SEG_ResizePathRing(SEG_PATH* path, int16_t n) {
  // Gives the path exactly n nodes in a closed ring. Surviving nodes keep their contents and new
  // ones are zeroed.
  if (path == nullptr || n < 1) return false;
  int16_t have = path->pNodes != nullptr ? std::max<int16_t>(path->nChars, 1) : 0;
  SEG_PATH_NODE* first = path->pNodes;
  bool madeFirst = false;
  if (first == nullptr) {
    first = LpAlloc<SEG_PATH_NODE>(1);
    if (first == nullptr) return false;
    first->pNext = first;
    have = 1;
    madeFirst = true;
  }
  SEG_PATH_NODE* last = first;
  // The null test lets this also take the open chain that SEG_BuildBestPath leaves.
  for (int16_t k = 1; k < have && last->pNext != nullptr && last->pNext != first; ++k)
    last = last->pNext;
  if (have < n) {
    // All new nodes first, so a failure leaves the ring as it was.
    SEG_PATH_NODE* chain = nullptr;
    for (int16_t k = have; k < n; ++k) {
      SEG_PATH_NODE* node = LpAlloc<SEG_PATH_NODE>(1);
      if (node == nullptr) {
        while (chain != nullptr) {
          SEG_PATH_NODE* next = chain->pNext;
          varnel::Memory::Deallocate(chain);
          chain = next;
        }
        // Only a first node made by this call is freed; an existing one still belongs to the path.
        if (madeFirst) varnel::Memory::Deallocate(first);
        return false;
      }
      node->pNext = chain;
      chain = node;
    }
    last->pNext = chain;
    while (last->pNext != nullptr) last = last->pNext;
  } else if (have > n) {
    SEG_PATH_NODE* cut = first;
    for (int16_t k = 1; k < n; ++k) cut = cut->pNext;
    SEG_PATH_NODE* surplus = cut->pNext;
    // Opens the ring before freeing. Otherwise the release would run on through the link to first
    // and free the nodes being kept. Going from 5 to 3 nodes frees the last two, and node 3 then
    // closes the ring.
    last->pNext = nullptr;
    SEG_FreeSegmentList(surplus);
    last = cut;
  }
  last->pNext = first;
  path->pNodes = first;
  path->nChars = n;
  return true;
}

// Walks backwards from segment last, asking for the best start of the character that ends there.
// Starts of 4, 2 and 0 from last = 5 give characters 0-1, 2-3 and 4-5. The path must come in
// empty, as nodes are added to what it holds.
bool SEG_BuildBestPath(SEG_CELL* cells, SEG_PATH* path, int16_t last, int16_t k, int16_t n) {
  if (cells == nullptr || path == nullptr || last < 0 || last >= n) return false;
  int32_t sum = 0;
  int16_t e = last;
  int16_t rank = k;
  while (e >= 0) {
    const int16_t s = SEG_GetBestStart(cells, e, rank, n);
    // Rank k applies to the final character only; those before it take their best start.
    rank = 1;
    // A start beyond e would keep the walk from moving back, so it ends there.
    if (s < 0 || s > e) break;
    const RECOG_RESULT* list = LpCellList(cells, s, e, n);
    // A cell without candidates adds no character, and the walk goes on with the segments before
    // it.
    if (list != nullptr) {
      auto* node = LpAlloc<SEG_PATH_NODE>(1);
      if (node == nullptr) {
        SEG_FreeSegmentList(path->pNodes);
        *path = SEG_PATH{};
        return false;
      }
      node->nFirst = s;
      node->nLast = e;
      node->pResult = const_cast<RECOG_RESULT*>(list);
      // Adding at the front turns the backward walk into writing order. The result is an open
      // chain, not a ring, so readers should count nChars nodes.
      node->pNext = path->pNodes;
      path->pNodes = node;
      ++path->nChars;
      sum += list->udCandList[0].nScore;
    }
    if (s == 0) break;
    e = static_cast<int16_t>(s - 1);
  }
  if (path->nChars < 1) return false;
  // The same tenths scale as in the search, but without layout penalties.
  path->nMeanScore = static_cast<int16_t>(std::min<int32_t>(sum * 10 / path->nChars, 32767));
  return true;
}

int16_t SEG_SearchPaths(const SEG_HYPOTHESIS* hypothesis, SEG_PATH* paths) {
  if (paths == nullptr) return 0;
  // Overwrites without freeing, so rings from an earlier search must be released first. The array
  // needs room for kMaxWordPaths entries.
  for (int k = 0; k < kMaxWordPaths; ++k) paths[k] = SEG_PATH{};
  if (hypothesis == nullptr || hypothesis->pCells == nullptr || hypothesis->nSegments < 1) return 0;
  const int16_t n = hypothesis->nSegments;
  PathSearch search(hypothesis->pCells, n, paths);
  const int16_t written = search.Run();
  if (written > 0) return written;
  // When the search yields nothing, for instance because no chain of cells spans the word, the
  // backward walk may still supply one path.
  return SEG_BuildBestPath(hypothesis->pCells, &paths[0], static_cast<int16_t>(n - 1), 1, n) ? 1
                                                                                             : 0;
}

}  // namespace tarvo
