// The word recognizers of the sentence driver: words over stroke segments
// (letters and digits) and run-on words (with symbols), and the rules they
// share.
#ifndef HWR_SRC_TARVO_COMMON_WORD_H
#define HWR_SRC_TARVO_COMMON_WORD_H

#include <cstdint>

#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/segmentation.h"

namespace tarvo {

extern INK_BOX _udStrokeBoxes[kMaxInkStrokes];
extern SEG_HYPOTHESIS _udSegGroups[kMaxBlockWords];
extern int16_t _nSegGroups;

int16_t INK_GetBoxWidth(const INK_BOX& box);
// Writes the box into the whole-ink fields of the stroke record.
void STROKE_SetInkBox(const INK_BOX& box, STROKE_DATA* data);

// Relation bits of two boxes: 0x01 overlap in x, 0x02 in y; with both, 0x40
// B spans A horizontally (0x80 also vertically, 0x20 A spans B vertically),
// 0x10 A spans B horizontally (0x20 also vertically, 0x80 B spans A
// vertically).
uint16_t ARUNON_CompareBoxes(const INK_BOX& a, const INK_BOX& b);
bool ARUNON_PenalizeClosePair(const INK_BOX& a, const INK_BOX& b, RECOG_RESULT* list, int32_t t, int32_t p);
bool ARUNON_PenalizeOverlapRatio(const INK_BOX& a, const INK_BOX& b, RECOG_RESULT* list, int32_t limit,
                                 int32_t p);
// Penalises the right piece R of a letter split in two (left piece L, the
// joined run read as `joined`); true when it did.
bool ARUNON_CheckLetterPair(uint16_t L, uint16_t R, const RECOG_RESULT* joined, const INK_BOX& boxR,
                            const INK_BOX& boxL, RECOG_RESULT* list);
void ARUNON_CheckDigitReach(const SEGMENTATION* group, int16_t i, int16_t j, int16_t ref, RECOG_RESULT* list);
void ARUNON_CheckNeighbourPairs(const SEGMENTATION* group, int16_t i, int16_t j, RECOG_RESULT* list,
                                SEG_CELL* matrix);
void ARUNON_ApplyCellRules(const RECOG_CONTEXT* context, const CHAR_INK_DATA* cellInk, const SEGMENTATION* group,
                           int16_t ref, int16_t i, int16_t j, RECOG_RESULT* list, SEG_CELL* matrix);
SEG_NODE* ARUNON_BuildStrokeSegments(const RECOG_CONTEXT* context, const INK_DATA* ink, int16_t* count);
// The cell matrix of a group with its best split; none when memory runs out.
SEG_CELL* ARUNON_RecognizeCells(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* group,
                                int16_t ref);

// A one-stroke dot piece that stands for a period.
bool RUNON_IsPeriodDot(const RECOG_CONTEXT* context, const CHAR_INK_DATA* piece, const INK_DATA* ink, int16_t from,
                       int16_t to);
// The part of the period test that needs the run-on word context: true when
// none exists, else whether the dot stands as a period after the word read
// so far.
bool RUNON_IsPeriodAfterWord(const RECOG_CONTEXT* context, const CHAR_INK_DATA* piece, const INK_DATA* ink,
                             int16_t from);

// ---- Mixed-class lines ----

// Adds the mode bit of every class flag of nClassMask to nRecogMode.
void CHAR_ApplyClassMask(RECOG_CONTEXT* context);
// +200 on every score when a one-stroke ink reads "5" first in a letter mode.
void CAND_PenaliseOneStrokeFive(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, RECOG_RESULT* list);
// Reads the run class by class into the list; 1 when it holds candidates.
int16_t CHAR_RecognizeByClass(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, RECOG_RESULT* list,
                              const INK_BOX& box, int16_t w);
int16_t SEG_RecognizeSegmentRun(RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* s, int16_t i,
                                int16_t j, CHAR_INK_DATA* working, STROKE_DATA* strokes, RECOG_RESULT* list,
                                int16_t w);
// The cell matrix of a word of a mixed-class line (w: the mean character
// width) with its best split; none when memory runs out.
SEG_CELL* SEG_RecognizeMixedCells(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* s,
                                  int16_t w);

// Forces the case of the letter candidates of n lists by the mode's case
// bits (exactly upper: to upper case; exactly lower: to lower case).
void CHAR_ApplyCaseToResults(const RECOG_CONTEXT* context, RECOG_RESULT* results, int16_t n);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_WORD_H
