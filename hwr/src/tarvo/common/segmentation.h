// Stroke segmentation shared by the engine's string recognizers: segment
// lists built from stroke boxes, segmentation records, cell matrices with the
// search for the best split of a word into characters, the gap thresholds
// that separate words, and the block context of the entry layer's block
// sentence paths.
#ifndef HWR_SRC_TARVO_COMMON_SEGMENTATION_H
#define HWR_SRC_TARVO_COMMON_SEGMENTATION_H

#include <bitset>
#include <cstdint>

#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {

inline constexpr int kMaxBlockWords = 20;
inline constexpr int kMaxWordSegments = 50;
inline constexpr int32_t kNoReadingCost = 30000;

// Set by a line recognizer whose answer leaves part of the line out: words
// beyond the most it reads, characters beyond the positions it was given, or
// a word without a reading that ends the line early. The answer then stands
// for the line's first strokes only. Each reading of the line's words sets
// it anew; the caller clears it before each line.
extern bool _bLineCut;

// The class-mask flags of a context and the recognition mode bit each stands
// for.
struct CTX_CLASS_MODE {
  uint32_t flag;
  uint32_t bit;
};
inline constexpr CTX_CLASS_MODE kClassModeBits[] = {
    {0x10, RECOG_MODE_UPPER},  {0x8, RECOG_MODE_LOWER},   {0x20, RECOG_MODE_DIGIT},     {0x40, RECOG_MODE_AUX},
    {0x80, RECOG_MODE_SYMBOL}, {0x100, RECOG_MODE_HIRAGANA}, {0x200, RECOG_MODE_KATAKANA}};

struct SEG_NODE {
  int16_t nFirst;
  int16_t nEnd;
  INK_BOX udBox;
  int16_t nValue;
  SEG_NODE* pNext;
};

struct SEGMENTATION {
  int16_t nSegments;
  int16_t* pnBoundary;  // nSegments + 1 entries
  INK_BOX* pudBox;      // nSegments entries
};

// A cell of a cell matrix. Costs are summed by the split search, so they are
// held wider than one run's cost needs.
struct SEG_CELL {
  RECOG_RESULT* pResult;
  int32_t nCost;
  int16_t nLink;
};

// A word of a block sentence: its segmentation and its cell matrix of
// (n + 1) x n cells.
struct SEG_HYPOTHESIS {
  int16_t nSegments;
  SEGMENTATION* pSegmentation;
  SEG_CELL* pCells;
};

// Working record of one block sentence call.
struct SEG_BLOCK_CONTEXT {
  INK_BOX udStrokeBox[kMaxInkStrokes];
  SEG_NODE* pBlocks;  // the stroke-block list (behind no head node)
  int16_t nBlocks;
  SEG_HYPOTHESIS udWord[kMaxBlockWords];
  int16_t nWords;
  // Blocks after the 20th word: not recognised, reported to the caller.
  int16_t nDroppedBlocks;
  int16_t nDroppedStrokes;
  void* pPathWork;
  void* pCandidateWork;
};

// Ascending order of two i16 values: -1, 0 or 1 (a sort comparison).
int32_t SEG_CompareShorts(const void* a, const void* b);

// ---- Segment lists and records -------------------------------------------------------

SEG_NODE* SEG_AddSegment(SEG_NODE* previous, const INK_BOX& box, int16_t value, int16_t first, int16_t end);
bool SEG_MergeBox(const RECOG_CONTEXT* context, INK_BOX* segment, const INK_BOX& stroke, int16_t limit,
                  int16_t force);
SEG_NODE* SEG_GroupStrokeBoxes(const INK_BOX* boxes, const RECOG_CONTEXT* context, const INK_DATA* ink,
                               int16_t reference, int16_t limit, int16_t* count);
SEGMENTATION* SEG_CreateSegmentation(const SEG_NODE* first, int16_t n);
const SEG_NODE* SEG_FindSegmentAt(const RECOG_CONTEXT* context, const SEG_NODE* node, int16_t* count,
                                  int16_t limit, int16_t width);
int16_t SEG_FreeSegmentation(SEGMENTATION* segmentation);
void SEG_FreeNodeList(SEG_NODE* list);

// ---- Cell matrices and the split search -------------------------------------------------

SEG_CELL* SEG_CellAt(SEG_CELL* matrix, int16_t i, int16_t j, int16_t n);
void SEG_ResetCostRow(SEG_CELL* matrix, int16_t row, int16_t n);
// When column i of the matrix holds no reading, resets row i + 1 (the runs
// starting after the column are not read) and steps i past it.
void SEG_CutAtEmptyColumn(SEG_CELL* matrix, int16_t* i, int16_t n);
int32_t SEG_GetCellCost(SEG_CELL* matrix, int16_t i, int16_t j, int16_t n, bool raw);
int16_t SEG_GetBestStart(SEG_CELL* matrix, int16_t a, int16_t k, int16_t n);
int16_t SEG_GetBestCount(SEG_CELL* matrix, int16_t a, int16_t k, int16_t n);
void SEG_FindBestSplit(SEG_CELL* matrix, int16_t n);
// The runs of the best split of an n-segment matrix, read backwards from
// the last segment: starts[r]..ends[r] for r from the last run (0) to the
// first; at most kMaxWordSegments runs, fewer where the split breaks off.
int16_t SEG_GetBestSplitRuns(SEG_CELL* matrix, int16_t n, int16_t* starts, int16_t* ends);

// The union of the boxes of segments first..last; {32767, 32767, 0, 0} when
// first > last.
void INK_GetStrokeRangeBox(INK_BOX* box, const SEGMENTATION* segmentation, int16_t first, int16_t last);
// 1 when a segment next to the run first..last (within `limit` strokes of
// it, on the given side: 0 both, 1 right, 2 left) lies within T of its box
// or wholly inside it horizontally (or it inside the segment).
int16_t SEG_GrowStrokeGroup(const SEGMENTATION* segmentation, int16_t first, int16_t last, int16_t T,
                            int16_t side, int16_t limit);
// Frees a node list up to its end or back to its first node; 0 for none.
int16_t SEG_FreeSegmentList(SEG_NODE* list);
// Frees the candidate lists of the cells of an n x n cell matrix and the
// matrix; nothing for no matrix.
void SEG_FreeCellMatrix(SEG_CELL* matrix, int16_t n);
// Frees the cell lists, the segmentation and the matrix of every entry.
int16_t SEG_FreeCandidateMatrix(SEG_HYPOTHESIS* table, int16_t n);

// ---- Measures ------------------------------------------------------------------------

void INK_GetStrokeBoxes(INK_BOX* boxes, const INK_DATA* ink, int16_t* width, int16_t* height);
int16_t SEG_GetMeanSegmentWidth(const SEG_NODE* list, int16_t minimum);
int16_t SEG_GetMeanLargeSegmentHeight(const SEG_NODE* list, int16_t reference);
int16_t SEG_GetGapThreshold(const SEG_NODE* list, int16_t reference);
int16_t SEG_GetWordGapThreshold(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEG_NODE* list,
                                int16_t reference);

// The word-gap threshold of a line that is not Korean, taken from the line's
// own letter spacing (a Korean line keeps `threshold`). The two-means of
// SEG_GetGapThreshold finds no word gap in a single word whose letters stand
// evenly apart (the seed value 1 makes the lower cluster alone), and a floor
// at the letters' size reads a line whose words stand less than a letter
// height apart as one word. A word gap is wider than 5/2 of the median
// positive gap between the list's segments and than 2/5 of `height` (the
// mean height of the large segments); it takes two such gaps in the line,
// or a gap above 3/2 of `height`, to show that the line holds words at all,
// as one wide gap alone is no wider than letters of one word may stand.
// With fewer than two positive gaps there is no spacing to compare with,
// and only gaps above 3/2 of `height` cut. A cut that would leave a single
// segment narrower than `height` (a letter) as a word takes a gap above
// `height`. A `height` below half the reference size `ref` (flat ink) is
// taken as that half.
int16_t SEG_WordGapOfLine(const RECOG_CONTEXT* context, const SEG_NODE* list, int16_t threshold, int16_t ref,
                          int16_t height);
// Joins, in a segment list in writing order, the consecutive segments that
// are strokes of one printed letter: a segment whose box lies over the box
// before it in x, or whose strokes meet the strokes before it end to end
// while their boxes touch in x, joins that segment (up to the most strokes
// a character's shapes hold). Answers the list and its new segment count.
// Where `meetings` is given, it marks the joins of segments that only meet
// end to end while each reaches past the other on its own side (entry k: the
// segment that starts at stroke k met the one before it so): two letters
// written touching join so as well as the halves of an M. Where `others` is
// given, it marks every other join the same way (a segment lying over the
// one before it, or meeting it without reaching past it): the strokes of one
// letter mostly, but also a letter whose stroke sweeps back under the one
// before it (the tail of a y under its b).
using SEG_MEETING_JOINS = std::bitset<kMaxInkStrokes + 1>;
SEG_NODE* SEG_JoinLetterSegments(const INK_DATA* ink, SEG_NODE* list, int16_t* count,
                                 SEG_MEETING_JOINS* meetings = nullptr, SEG_MEETING_JOINS* others = nullptr);
// Parts a joined segment list again at the marked joins (each part's box is
// the union of its strokes' boxes), in place; answers the list and its new
// segment count. The parts of one joined segment overlap in x, so the word
// gaps between segments stay as they were.
SEG_NODE* SEG_SplitMeetingJoins(SEG_NODE* list, const INK_BOX* strokeBoxes, const SEG_MEETING_JOINS& meetings,
                                int16_t* count);
// Korean single-character judgement of a whole ink (the Hangul recognizer's).
bool HANGUL_IsSingleCharacter(const RECOG_CONTEXT* context, const INK_DATA* ink);

// ---- The block context of the block sentence paths -----------------------------------

SEG_BLOCK_CONTEXT* SEG_CreateBlockContext();
void SEG_DestroyBlockContext(SEG_BLOCK_CONTEXT* segmentation);
// Moves the class bits parked in nClassMask back into nRecogMode.
void CTX_RestoreModeBits(RECOG_CONTEXT* context);
SEG_NODE* SEG_GroupStrokeBlocks(SEG_BLOCK_CONTEXT* segmentation, const RECOG_CONTEXT* context,
                                const INK_DATA* ink, int16_t sizeLimit, uint16_t size, int16_t* count);
// The Korean block segmentation over a trace; none in this build.
SEG_NODE* SEG_GroupKoreanBlocks(const RECOG_CONTEXT* context, const void* trace, int16_t size, int16_t* count);
// Recognises every run of the word's segments (cell matrix of (n + 1) x n
// cells) and searches its best split; none when memory runs out.
SEG_CELL* SEG_BuildWordMatrix(const RECOG_CONTEXT* context, const INK_DATA* ink,
                              const SEGMENTATION* segmentation, int16_t unit);
bool SEG_AllocWordWork(const RECOG_CONTEXT* context, SEG_BLOCK_CONTEXT* segmentation, int16_t words);
void SEG_FreeWordWork(SEG_BLOCK_CONTEXT* segmentation);
// Writes the characters of the words' best splits, a space list between
// words, into at most `max` lists; answers the number of lists written.
int16_t SEG_RecognizeBlockWords(SEG_BLOCK_CONTEXT* segmentation, const RECOG_CONTEXT* context, int16_t words,
                                RECOG_RESULT* lists, int16_t max);
// Frees the word data (matrices with their lists, segmentations) and the
// block list of the context.
void SEG_FreeBlockWords(SEG_BLOCK_CONTEXT* segmentation);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_SEGMENTATION_H
