// Path search over the span lattices of a string's words: the best readings
// of every word as runs of spans, the loose-jamo penalty of Korean readings
// and the copy of the chosen spans' lists into the caller's result lists.
#ifndef HWR_SRC_TARVO_COMMON_SEG_PATHS_H
#define HWR_SRC_TARVO_COMMON_SEG_PATHS_H

#include <cstdint>

#include "hwr/src/tarvo/common/segmentation.h"

namespace tarvo {

// Paths kept per word.
inline constexpr int kSegPathsPerWord = 7;
// Paths a search completes at most.
inline constexpr int kSegFoundPaths = 10;
// Open paths kept at most.
inline constexpr int kSegOpenPaths = 99;

// One span of a path; the nodes of a path form a circle in reading order.
struct SEG_SPAN_NODE {
  uint16_t nFirst;
  uint16_t nLast;  // inclusive
  RECOG_RESULT* pResult;
  SEG_SPAN_NODE* pNext;
};

// A path still being extended.
struct SEG_OPEN_PATH {
  uint16_t nNext;  // next segment to cover
  uint32_t nCost;  // sum of the span costs
  int16_t nSpans;
  SEG_SPAN_NODE* pNodes;  // first node of the circle
  SEG_OPEN_PATH* pNext;
};

struct SEG_FOUND_PATH {
  SEG_SPAN_NODE* pNodes;
  uint16_t nSpans;
  int16_t nScore;
};

// The k-th best paths of one word, best first, with their scores.
struct SEG_PATH_ARRAY {
  SEG_SPAN_NODE* pPath[kSegPathsPerWord + 1];
  int64_t nScore[kSegPathsPerWord + 1];
};

extern SEG_FOUND_PATH _udFoundPaths[kSegFoundPaths];
extern SEG_PATH_ARRAY* _pudWordPaths[kMaxBlockWords];
// 0xFFFF once an allocation failed during the current search.
extern uint16_t _unPathMemoryFailure;
extern int32_t _nBestPenalisedScore;

// The best-first search over a word's span lattice has a namespace of its
// own: the mixed-class line recognizer's search of a word's cell matrix
// (line.h) carries the same name.
namespace lattice {
// Searches the best N paths through the n x n span lattice (cells (i, j) at
// SEG_CellAt), best first from an open list ordered by mean span cost; none
// when the array cannot be allocated.
SEG_PATH_ARRAY* SEG_SearchPaths(const RECOG_CONTEXT* context, SEG_CELL* lattice, const SEGMENTATION* segmentation,
                                int16_t n, int16_t N);
}  // namespace lattice
// The score of a complete Korean path, raised for jamo that stand alone
// where they would belong to a syllable; 32767 when it is worse than the
// best penalised score of this word so far.
int32_t SEG_LooseJamoPenalty(const RECOG_CONTEXT* context, const SEG_OPEN_PATH* path, int32_t score,
                             int16_t found);
// In the Latin letter modes re-decides the first reading of every span of
// the found paths (up to the first empty entry of the table) by the span's
// box and its place in the writing area; true when a first reading changed.
bool SEG_RefineKanaPaths(const RECOG_CONTEXT* context, SEG_FOUND_PATH* table, const SEGMENTATION* segmentation);
// Copies the lists of path 0 of the array to out[*count ...]; false when the
// copy has to stop (a node without a list, `max` reached, an unreadable
// span).
bool SEG_CopyPathLists(const SEG_PATH_ARRAY* paths, RECOG_RESULT* out, int16_t* count, int16_t max);
// Frees a chain of open paths with their node circles.
void SEG_FreePaths(SEG_OPEN_PATH* open);
// Frees a path's node circle (up to its end or back to its first node); 0
// for no path, else 1.
int16_t SEG_FreeSegmentList(SEG_SPAN_NODE* first);
// Frees the paths of the first n entries of a word's path array, up to the
// first empty one, then the array; 0 for no array.
int16_t SEG_FreeSegmentLists(SEG_PATH_ARRAY* paths, int16_t n);
// Frees the path arrays that SEG_RecognizeSegmentations keeps per word.
void SEG_FreeWordPaths();
// The string recognizers' path search: per word of the table (at most 20)
// the best paths through its span lattice (cells (i, j) at SEG_CellAt, a
// span's cost the best score of its list), re-ranked by the language steps;
// writes the lists of each word's best path, a space list between words,
// into at most `max` lists of out and answers the number written. The path
// arrays stay in _pudWordPaths until SEG_FreeWordPaths.
int16_t SEG_RecognizeSegmentations(RECOG_CONTEXT* context, SEG_HYPOTHESIS* words, int16_t count,
                                   RECOG_RESULT* out, int16_t max);

// Called by SEG_RecognizeSegmentations, when set, after the words' paths are
// searched (the words' lattices and _pudWordPaths still held): the measuring
// tools look at the paths the search offered.
using SEG_PathsObserver = void (*)(const SEG_HYPOTHESIS* words, int16_t count);
extern SEG_PathsObserver gSegPathsObserver;

// Further readings of the line that SEG_RecognizeSegmentations wrote: each
// takes another path of one word (the one whose next path costs least over
// its best), every other word keeping the path it had, as the lists of its
// characters with a space list between words.
inline constexpr int kLineAlternatives = 6;
struct SEG_LINE_ALTERNATIVE {
  RECOG_RESULT* pLists;  // nLists lists, from varnel::Memory::Allocate
  int16_t nLists;
};
extern SEG_LINE_ALTERNATIVE _udLineAlternatives[kLineAlternatives];
extern int16_t _nLineAlternatives;
// Frees the further readings of the line.
void SEG_FreeLineAlternatives();

// ---- The Korean string recognizer ----------------------------------------------------

// 1 wide (width * 3 > height * 10), 2 tall (height * 3 > width * 10), else 0;
// both sizes count their end pixels.
int16_t SEG_ShapeClass(const INK_BOX& box);
// True when stroke box s belongs under segment box b.
bool SEG_BelongsBelow(const RECOG_CONTEXT* context, const INK_BOX& b, const INK_BOX& s);
// The mean of the large segments' heights with the largest height.
int16_t SEG_GetMeanLargeSegmentWidth(const SEG_NODE* list, int16_t reference);
// True when the whole ink reads as one confident Korean character.
bool SEG_IsSingleCharacter(const RECOG_CONTEXT* context, const INK_DATA* ink);
// Groups the strokes (boxes in _udKoreanStrokeBoxes) into segments; none for
// more than 99 strokes or when memory runs out.
SEG_NODE* SEG_GroupStrokes(const RECOG_CONTEXT* context, const INK_DATA* ink, int16_t q, int16_t limit,
                           int16_t* count);
// Merges small segments of one word of n segments in place; the number of
// merges.
int16_t SEG_MergeSegments(const RECOG_CONTEXT* context, SEG_NODE* first, int16_t n, int16_t largeHeight,
                          int16_t meanWidth, int16_t r);
// The n x n span lattice of one word; none when memory runs out.
SEG_CELL* SEG_BuildHangulLattice(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* seg,
                                 int16_t r);
void SEG_ConvertResultCodes(const RECOG_CONTEXT* context, RECOG_RESULT* out, int16_t count);
// Reads a Korean line: one list per character, a space list between words;
// the number of lists written, 0 when nothing was read.
int16_t SEG_RecognizeWords(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* out, int16_t max);

// The one reading of span i..j of an n-segment word from its syllable
// reading and its jamo reading (a copy of either, its best score revised, or
// an empty list: the span is rejected).
RECOG_RESULT HANGUL_ReconcileSpan(const INK_BOX& box, SEG_CELL* lattice, const INK_DATA* ink,
                                  const int16_t* boundaries, CHAR_INK_DATA* working, const RECOG_RESULT& syllable,
                                  const RECOG_RESULT& jamo, int16_t n, int16_t i, int16_t j, int16_t r);

// ---- Span cost revision --------------------------------------------------------------

// ㄲ ㄳ ㄵ ㄶ ㄸ ㄺ..ㅀ ㅃ ㅄ ㅆ ㅉ.
bool HANGUL_IsDoubleConsonant(uint16_t code);
// The score up to which a reading counts as confident: kind 70 or 96; a
// syllable (or any code when the script bits are set) gets 50 / 65, a jamo
// 44 / 64.
int32_t HANGUL_ConfidentLimit(const RECOG_CONTEXT* context, uint16_t code, int kind);
// Revised cost of a span P (cells of the lattice) against its parts L and
// Q; may double the scores of neighbouring cells.
int32_t HANGUL_CompareTwoSegmentSpan(const RECOG_CONTEXT* context, SEG_CELL* P, SEG_CELL* L, SEG_CELL* Q);
int32_t HANGUL_CompareThreeSegmentSpan(const RECOG_CONTEXT* context, SEG_CELL* P, SEG_CELL* L, SEG_CELL* Q,
                                       SEG_CELL* lattice, int16_t n, int16_t i);
int32_t HANGUL_CompareFourSegmentSpan(const RECOG_CONTEXT* context, SEG_CELL* P, SEG_CELL* L, SEG_CELL* Q,
                                      SEG_CELL* lattice, int16_t n, int16_t i);
// Compares the spans of two to five segments with their splits and revises
// their costs (at most 30000).
void HANGUL_ReviseSpanCosts(const RECOG_CONTEXT* context, SEG_CELL* lattice, int16_t n, int16_t r);

extern INK_BOX _udKoreanStrokeBoxes[kMaxInkStrokes];
extern SEG_HYPOTHESIS _udKoreanWords[kMaxBlockWords];
extern int16_t _nKoreanWords;

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_SEG_PATHS_H
