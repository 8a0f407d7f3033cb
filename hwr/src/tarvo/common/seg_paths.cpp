// Path search over the span lattices of a string's words.
#include "hwr/src/tarvo/common/seg_paths.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/word.h"

namespace tarvo {

SEG_FOUND_PATH _udFoundPaths[kSegFoundPaths] = {};
SEG_PATH_ARRAY* _pudWordPaths[kMaxBlockWords] = {};
uint16_t _unPathMemoryFailure = 0;
int32_t _nBestPenalisedScore = 32767;
SEG_LINE_ALTERNATIVE _udLineAlternatives[kLineAlternatives] = {};
int16_t _nLineAlternatives = 0;
SEG_PathsObserver gSegPathsObserver = nullptr;

namespace {

template <class T>
T* SpAlloc() {
  void* p = varnel::Memory::Allocate(sizeof(T));
  if (p != nullptr) std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

int32_t SpMean(const SEG_OPEN_PATH* p) {
  const int32_t spans = p->nSpans == 0 ? 1 : p->nSpans;
  return static_cast<int32_t>(p->nCost / static_cast<uint32_t>(spans));
}

// Cost of a span: the best score of its list.
int32_t SpSpanCost(const RECOG_RESULT* list) { return list->udCandList[0].nScore; }

// Copies the circle starting at first and appends {s, e, list}; the copy
// keeps what was copied when memory runs out (and sets the failure flag).
SEG_SPAN_NODE* SpCopyAppend(const SEG_SPAN_NODE* first, uint16_t s, uint16_t e, RECOG_RESULT* list) {
  SEG_SPAN_NODE* head = nullptr;
  SEG_SPAN_NODE* tail = nullptr;
  auto append = [&](uint16_t a, uint16_t b, RECOG_RESULT* r) -> bool {
    SEG_SPAN_NODE* node = SpAlloc<SEG_SPAN_NODE>();
    if (node == nullptr) {
      _unPathMemoryFailure = 0xFFFF;
      return false;
    }
    node->nFirst = a;
    node->nLast = b;
    node->pResult = r;
    if (tail == nullptr) {
      head = node;
    } else {
      tail->pNext = node;
    }
    tail = node;
    return true;
  };
  bool ok = true;
  if (first != nullptr) {
    const SEG_SPAN_NODE* p = first;
    do {
      ok = append(p->nFirst, p->nLast, p->pResult);
      p = p->pNext;
    } while (ok && p != nullptr && p != first);
  }
  if (ok) append(s, e, list);
  if (tail != nullptr) tail->pNext = head;
  return head;
}

// Inserts a path into the open list ordered by ascending mean cost, after
// the paths of equal mean; at most kSegOpenPaths paths are kept.
void SpInsert(SEG_OPEN_PATH** open, SEG_OPEN_PATH* path) {
  const int32_t mean = SpMean(path);
  SEG_OPEN_PATH** at = open;
  int32_t index = 0;
  while (*at != nullptr && SpMean(*at) <= mean) {
    at = &(*at)->pNext;
    ++index;
  }
  if (index >= kSegOpenPaths) {
    int32_t length = index;
    for (const SEG_OPEN_PATH* p = *at; p != nullptr; p = p->pNext) ++length;
    if (length >= kSegOpenPaths + 1) {
      path->pNext = nullptr;
      SEG_FreePaths(path);
      SEG_OPEN_PATH** cut = open;
      for (int32_t k = 0; k < kSegOpenPaths && *cut != nullptr; ++k) cut = &(*cut)->pNext;
      SEG_FreePaths(*cut);
      *cut = nullptr;
      return;
    }
  }
  path->pNext = *at;
  *at = path;
}

// Extends a path that covered up to segment s - 1 by every usable span
// starting at s.
void SpExtend(const SEG_OPEN_PATH* from, SEG_OPEN_PATH** open, SEG_CELL* lattice, int16_t n) {
  const uint16_t s = from->nNext;
  for (int16_t e = static_cast<int16_t>(s); e < n; ++e) {
    RECOG_RESULT* list = SEG_CellAt(lattice, static_cast<int16_t>(s), e, n)->pResult;
    if (list == nullptr) continue;
    const int32_t c = SpSpanCost(list);
    if (c == kNoReadingCost || static_cast<int64_t>(from->nCost) + c > kNoReadingCost) continue;
    SEG_OPEN_PATH* path = SpAlloc<SEG_OPEN_PATH>();
    if (path == nullptr) {
      _unPathMemoryFailure = 0xFFFF;
      return;
    }
    path->nNext = static_cast<uint16_t>(e + 1);
    path->nCost = from->nCost + static_cast<uint32_t>(c);
    path->nSpans = static_cast<int16_t>(from->nSpans + 1);
    path->pNodes = SpCopyAppend(from->pNodes, s, static_cast<uint16_t>(e), list);
    SpInsert(open, path);
  }
}

bool SpIsConsonant(uint16_t c) { return c >= 0x3131 && c <= 0x314E; }
bool SpIsVowel(uint16_t c) { return c >= 0x314F && c <= 0x3163; }
// The vowels written as one horizontal stroke with or without a short mark.
bool SpIsLowVowel(uint16_t c) { return c == 0x3157 || c == 0x315C || c == 0x3160 || c == 0x3161; }

uint16_t SpBestCode(const SEG_SPAN_NODE* node) {
  return node->pResult != nullptr ? node->pResult->udCandList[0].unCode : 0;
}

// Small-kana alternatives for the best found path: its spans are handed to
// the sequence check as a chain of segment nodes in reading order.
void SpAdjustSmallKana(const SEG_FOUND_PATH& best) {
  if (best.pNodes == nullptr || best.nSpans < 1 || best.nSpans > kMaxWordSegments) return;
  std::array<SEG_MATCH_NODE, kMaxWordSegments> chain;
  const SEG_SPAN_NODE* node = best.pNodes;
  int16_t count = 0;
  for (; count < static_cast<int16_t>(best.nSpans) && node != nullptr; ++count, node = node->pNext) {
    chain[static_cast<size_t>(count)] = SEG_MATCH_NODE{static_cast<int16_t>(node->nFirst), node->pResult, nullptr};
    if (count > 0) chain[static_cast<size_t>(count - 1)].pudNext = &chain[static_cast<size_t>(count)];
  }
  SEG_MATCH_PATH path{chain.data(), count};
  KANA_AdjustSmallKanaInSequence(&path);
}

}  // namespace

bool SEG_RefineKanaPaths(const RECOG_CONTEXT* context, SEG_FOUND_PATH* table, const SEGMENTATION* segmentation) {
  if (context == nullptr || table == nullptr || segmentation == nullptr ||
      (context->nRecogMode & RECOG_MODE_LETTERS) == 0) {
    return false;
  }
  const int16_t n = segmentation->nSegments;
  if (n < 1 || n > kMaxWordSegments) return false;
  // Without a writing area there is nothing to place a reading against.
  const INK_BOX area = TarvoGetWritingArea();
  if (area.bottom <= area.top) return false;
  RECOG_CONTEXT local = *context;
  // Paths share the lattice's span lists: each list is checked once.
  std::bitset<static_cast<size_t>(kMaxWordSegments) * kMaxWordSegments> checked;
  bool changed = false;
  for (int k = 0; k < kSegFoundPaths && table[k].pNodes != nullptr; ++k) {
    const SEG_SPAN_NODE* node = table[k].pNodes;
    for (uint16_t s = 0; s < table[k].nSpans && node != nullptr; ++s, node = node->pNext) {
      RECOG_RESULT* list = node->pResult;
      if (list == nullptr || list->nCand < 1 || node->nFirst > node->nLast || node->nLast >= n) continue;
      const size_t at = static_cast<size_t>(node->nFirst) * kMaxWordSegments + node->nLast;
      if (checked.test(at)) continue;
      checked.set(at);
      INK_BOX box{};
      INK_GetStrokeRangeBox(&box, segmentation, static_cast<int16_t>(node->nFirst),
                            static_cast<int16_t>(node->nLast));
      const uint16_t before = list->udCandList[0].unCode;
      KANA_ApplyPositionRules(&local, list, box, area);
      changed = changed || list->udCandList[0].unCode != before;
    }
  }
  return changed;
}

int16_t SEG_FreeSegmentList(SEG_SPAN_NODE* first) {
  if (first == nullptr) return 0;
  SEG_SPAN_NODE* p = first;
  while (p != nullptr) {
    SEG_SPAN_NODE* next = p->pNext;
    varnel::Memory::Deallocate(p);
    if (next == first) break;
    p = next;
  }
  return 1;
}

int16_t SEG_FreeSegmentLists(SEG_PATH_ARRAY* paths, int16_t n) {
  if (paths == nullptr) return 0;
  const int16_t entries = std::clamp<int16_t>(n, 0, kSegPathsPerWord + 1);
  for (int16_t k = 0; k < entries && paths->pPath[k] != nullptr; ++k) SEG_FreeSegmentList(paths->pPath[k]);
  varnel::Memory::Deallocate(paths);
  return 1;
}

void SEG_FreePaths(SEG_OPEN_PATH* open) {
  while (open != nullptr) {
    SEG_OPEN_PATH* next = open->pNext;
    SEG_FreeSegmentList(open->pNodes);
    varnel::Memory::Deallocate(open);
    open = next;
  }
}

int32_t SEG_LooseJamoPenalty(const RECOG_CONTEXT*, const SEG_OPEN_PATH* path, int32_t score, int16_t found) {
  if (found == 0) _nBestPenalisedScore = 32767;
  const int32_t m = path->nSpans;
  int32_t a = 0;
  int32_t b = 0;
  int32_t consonantRun = 0;
  int32_t consonantAt = 0;
  int32_t vowelRun = 0;
  int32_t vowelAt = 0;
  uint16_t code = 0;
  const SEG_SPAN_NODE* node = path->pNodes;
  for (int32_t p = 0; p < m && node != nullptr; ++p, node = node->pNext) {
    code = SpBestCode(node);
    const bool last = p == m - 1;
    if (SpIsConsonant(code)) {
      ++consonantRun;
      consonantAt = p;
    } else {
      if (consonantAt != 0 && !last) ++b;
      if (consonantRun == 1) ++a;
      consonantRun = 0;
      consonantAt = 0;
    }
    if (SpIsLowVowel(code)) {
      ++vowelRun;
      vowelAt = p;
      continue;
    }
    if (SpIsVowel(code)) {
      ++a;
      vowelAt = p;
    }
    if (vowelAt != 0 && !last) ++b;
    if (vowelRun == 1) ++a;
    vowelRun = 0;
    vowelAt = 0;
  }
  if (consonantRun == 1 && code != 0x3133 && code != 0x3144) ++a;
  if (vowelRun == 1 && code != 0x3157) ++a;
  if (a == 0 && b == 0) return score;
  int32_t result = score;
  for (int32_t k = 0; k < a; ++k) result = result * 279 / 200;
  for (int32_t k = 0; k < b; ++k) result = result * 51 / 50;
  if (result > _nBestPenalisedScore) return 32767;
  _nBestPenalisedScore = result;
  return result;
}

SEG_PATH_ARRAY* lattice::SEG_SearchPaths(const RECOG_CONTEXT* context, SEG_CELL* lattice,
                                         const SEGMENTATION* segmentation, int16_t n, int16_t N) {
  int k = 0;
  if ((context->nClassMask & 0x3u) != 0) ++k;
  if ((context->nRecogMode & 0x30u) != 0) ++k;
  if ((context->nRecogMode & 0x10000001u) != 0) ++k;
  SEG_PATH_ARRAY* paths = SpAlloc<SEG_PATH_ARRAY>();
  if (paths == nullptr) return nullptr;
  N = std::clamp<int16_t>(N, 0, kSegPathsPerWord);
  _unPathMemoryFailure = 0;
  _nBestPenalisedScore = 32767;
  SEG_OPEN_PATH* open = nullptr;
  if (lattice != nullptr && n > 0) {
    const SEG_OPEN_PATH seed{};
    SpExtend(&seed, &open, lattice, n);
  }
  int16_t found = 0;
  while (open != nullptr && found < kSegFoundPaths) {
    SEG_OPEN_PATH* head = open;
    open = head->pNext;
    head->pNext = nullptr;
    const bool complete = head->nNext >= n;
    if (!complete && _unPathMemoryFailure == 0) {
      SpExtend(head, &open, lattice, n);
      SEG_FreePaths(head);
      continue;
    }
    const int32_t spans = head->nSpans == 0 ? 1 : head->nSpans;
    int32_t score = static_cast<int32_t>(10u * head->nCost / static_cast<uint32_t>(spans));
    if (complete && _unPathMemoryFailure == 0 && k >= 2) {
      if (head->nSpans > 1) score = SEG_LooseJamoPenalty(context, head, score, found);
      score += 8 * head->nSpans;
    }
    _udFoundPaths[found].pNodes = head->pNodes;
    _udFoundPaths[found].nSpans = static_cast<uint16_t>(head->nSpans);
    _udFoundPaths[found].nScore = static_cast<int16_t>(std::min<int32_t>(score, 32767));
    ++found;
    varnel::Memory::Deallocate(head);
  }
  for (int16_t a = 0; a + 1 < found; ++a) {
    for (int16_t b = static_cast<int16_t>(a + 1); b < found; ++b) {
      if (_udFoundPaths[b].nScore < _udFoundPaths[a].nScore) std::swap(_udFoundPaths[a], _udFoundPaths[b]);
    }
  }
  const int16_t kept = std::min(found, N);
  for (int16_t a = 0; a < kept; ++a) {
    paths->pPath[a] = _udFoundPaths[a].pNodes;
    paths->nScore[a] = _udFoundPaths[a].nScore;
  }
  // Language steps over the found paths: small kana by size, readings by
  // their place in the writing area, and the word dictionary, which may
  // reorder the paths (their scores stay by rank).
  bool reordered = false;
  if (_unPathMemoryFailure == 0 && found > 0) {
    if ((context->nRecogMode & RECOG_MODE_KANA) != 0) SpAdjustSmallKana(_udFoundPaths[0]);
    if ((context->nRecogMode & RECOG_MODE_LETTERS) != 0) SEG_RefineKanaPaths(context, _udFoundPaths, segmentation);
    if (SEG_ApplyWordDictionary(context, _udFoundPaths, found)) {
      reordered = true;
      for (int16_t a = 0; a < kept; ++a) paths->pPath[a] = _udFoundPaths[a].pNodes;
    }
  }
  if (!reordered && k < 2 && found >= 2 && kept >= 2 && _udFoundPaths[1].nScore - _udFoundPaths[0].nScore <= 15 &&
      _udFoundPaths[1].nSpans < _udFoundPaths[0].nSpans) {
    std::swap(paths->pPath[0], paths->pPath[1]);
    std::swap(paths->nScore[0], paths->nScore[1]);
  }
  for (int16_t a = kept; a < found; ++a) SEG_FreeSegmentList(_udFoundPaths[a].pNodes);
  for (int16_t a = 0; a < found; ++a) _udFoundPaths[a] = SEG_FOUND_PATH{};
  SEG_FreePaths(open);
  return paths;
}

bool SEG_CopyPathLists(const SEG_PATH_ARRAY* paths, RECOG_RESULT* out, int16_t* count, int16_t max) {
  if (paths == nullptr || paths->pPath[0] == nullptr) return false;
  const int16_t start = *count;
  const SEG_SPAN_NODE* first = paths->pPath[0];
  const SEG_SPAN_NODE* node = first;
  do {
    if (node->pResult == nullptr) return false;
    if (node->pResult->nCand == 0) {
      // An unreadable span ends the line at this word: the words before it
      // stay, this word's lists are taken back.
      for (int16_t k = start; k < *count; ++k) out[k] = RECOG_RESULT{};
      *count = start;
      return false;
    }
    if (*count >= max) return false;
    out[(*count)++] = *node->pResult;
    if (*count >= max) return false;
    node = node->pNext;
  } while (node != nullptr && node != first);
  return true;
}

void SEG_FreeWordPaths() {
  for (SEG_PATH_ARRAY*& paths : _pudWordPaths) {
    SEG_FreeSegmentLists(paths, kSegPathsPerWord + 1);
    paths = nullptr;
  }
}

void SEG_FreeLineAlternatives() {
  for (int16_t a = 0; a < _nLineAlternatives; ++a) {
    varnel::Memory::Deallocate(_udLineAlternatives[a].pLists);
    _udLineAlternatives[a] = SEG_LINE_ALTERNATIVE{};
  }
  _nLineAlternatives = 0;
}

namespace {

// The number of spans on a word's best path; -1 when it has none.
int16_t SpPathLength(const SEG_PATH_ARRAY* paths) {
  if (paths == nullptr || paths->pPath[0] == nullptr) return -1;
  int16_t length = 0;
  const SEG_SPAN_NODE* node = paths->pPath[0];
  do {
    ++length;
    node = node->pNext;
  } while (node != nullptr && node != paths->pPath[0] && length < 32767);
  return length;
}

// Appends the space list that follows a word to out.
void SpAppendSpace(RECOG_RESULT* out, int16_t* written) {
  RECOG_RESULT& space = out[*written];
  space = RECOG_RESULT{};
  space.nCand = 1;
  space.udCandList[0].unCode = 0x20;
  if (*written > 0) {
    const INK_BOX& before = out[*written - 1].udCandList[0].udBox;
    space.udCandList[0].udBox.top = before.top;
    space.udCandList[0].udBox.left = static_cast<int16_t>(before.right + 1);
    space.udCandList[0].udBox.right = static_cast<int16_t>(before.right + 2);
    space.udCandList[0].udBox.bottom = before.bottom;
  }
  ++*written;
}

// The further readings of a line of `count` words: reading a takes, of the
// words, the one whose next path raises the score least and moves it on by
// one path; every reading holds all words whole, in at most `max` lists.
void SpCollectLineAlternatives(int16_t count, int16_t max) {
  SEG_FreeLineAlternatives();
  if (count < 1 || max < 1) return;
  int16_t chosen[kMaxBlockWords] = {};
  for (int a = 0; a < kLineAlternatives; ++a) {
    int16_t word = -1;
    int64_t rise = 0;
    for (int16_t w = 0; w < count; ++w) {
      const SEG_PATH_ARRAY* paths = _pudWordPaths[w];
      const int16_t next = static_cast<int16_t>(chosen[w] + 1);
      if (paths == nullptr || next > kSegPathsPerWord || paths->pPath[next] == nullptr) continue;
      const int64_t r = paths->nScore[next] - paths->nScore[chosen[w]];
      if (word < 0 || r < rise) {
        word = w;
        rise = r;
      }
    }
    if (word < 0) return;
    ++chosen[word];
    auto* lists = static_cast<RECOG_RESULT*>(varnel::Memory::Allocate(sizeof(RECOG_RESULT) * static_cast<size_t>(max)));
    if (lists == nullptr) return;
    std::memset(lists, 0, sizeof(RECOG_RESULT) * static_cast<size_t>(max));
    int16_t written = 0;
    bool whole = true;
    for (int16_t w = 0; w < count && whole; ++w) {
      SEG_PATH_ARRAY view{};
      view.pPath[0] = _pudWordPaths[w] != nullptr ? _pudWordPaths[w]->pPath[chosen[w]] : nullptr;
      whole = SEG_CopyPathLists(&view, lists, &written, max) || (written >= max && w + 1 == count);
      if (whole && w + 1 < count) {
        if (written >= max) whole = false;
        else SpAppendSpace(lists, &written);
      }
    }
    if (!whole || written < 1) {
      varnel::Memory::Deallocate(lists);
      continue;
    }
    _udLineAlternatives[_nLineAlternatives].pLists = lists;
    _udLineAlternatives[_nLineAlternatives].nLists = written;
    ++_nLineAlternatives;
  }
}

}  // namespace

int16_t SEG_RecognizeSegmentations(RECOG_CONTEXT* context, SEG_HYPOTHESIS* words, int16_t count,
                                   RECOG_RESULT* out, int16_t max) {
  SEG_FreeWordPaths();
  SEG_FreeLineAlternatives();
  if (context == nullptr || words == nullptr || out == nullptr || count < 1 || max < 1) return 0;
  count = std::min<int16_t>(count, kMaxBlockWords);
  for (int16_t w = 0; w < count; ++w) {
    _pudWordPaths[w] = words[w].pCells != nullptr && words[w].nSegments > 0
                           ? lattice::SEG_SearchPaths(context, words[w].pCells, words[w].pSegmentation, words[w].nSegments,
                                             kSegPathsPerWord)
                           : nullptr;
  }
  int16_t written = 0;
  for (int16_t w = 0; w < count; ++w) {
    const int16_t start = written;
    if (!SEG_CopyPathLists(_pudWordPaths[w], out, &written, max)) {
      // The line is cut unless this is its last word and it filled the
      // lists to the end.
      if (w + 1 < count || written - start != SpPathLength(_pudWordPaths[w])) _bLineCut = true;
      // A word that gives nothing (no path, or an unreadable span on its best
      // path) ends the line, and the separator written for it goes too: a
      // line does not end in a space.
      if (w > 0 && written == start && start < max) out[--written] = RECOG_RESULT{};
      break;
    }
    if (w + 1 >= count) break;
    if (written >= max) {
      _bLineCut = true;
      break;
    }
    RECOG_RESULT& space = out[written];
    space.nCand = 1;
    space.udCandList[0].unCode = 0x20;
    if (written > 0) {
      const INK_BOX& before = out[written - 1].udCandList[0].udBox;
      space.udCandList[0].udBox.top = before.top;
      space.udCandList[0].udBox.left = static_cast<int16_t>(before.right + 1);
      space.udCandList[0].udBox.right = static_cast<int16_t>(before.right + 2);
      space.udCandList[0].udBox.bottom = before.bottom;
    }
    ++written;
  }
  if (gSegPathsObserver != nullptr) gSegPathsObserver(words, count);
  // Other paths of the words give the line's further readings, for a caller
  // that asks for more than one.
  if (context->nCandidate > 1 && written > 0) SpCollectLineAlternatives(count, max);
  return written;
}

}  // namespace tarvo
