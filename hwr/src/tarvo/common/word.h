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

// Cuts the segment list into words at gaps wider than `gap` and fills
// _udSegGroups with each word's segmentation and the cell matrix
// cells(word) builds for it; the number of words.
template <typename Cells>
inline int16_t SEG_CollectWordGroups(const RECOG_CONTEXT* context, const SEG_NODE* list, int16_t gap, Cells cells) {
  int16_t words = 0;
  const SEG_NODE* node = list;
  while (node != nullptr && words < kMaxBlockWords) {
    int16_t segments = 0;
    const SEG_NODE* next = SEG_FindSegmentAt(context, node, &segments, gap, 0);
    SEGMENTATION* word = SEG_CreateSegmentation(node, segments);
    if (word == nullptr) break;
    SEG_HYPOTHESIS& entry = _udSegGroups[words++];
    entry.nSegments = segments;
    entry.pSegmentation = word;
    entry.pCells = cells(word);
    node = next;
  }
  _bLineCut = node != nullptr;
  _nSegGroups = words;
  return words;
}

// Frees the segment list, the words' groups and the paths chosen for them.
void SEG_FreeWordGroups(SEG_NODE* list, int16_t words);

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

// ---- Run-on words ----

inline constexpr int kRunOnPositions = 7;
inline constexpr int kRunOnWordLength = 100;

// A letter candidate of a piece, or a word hypothesis.
struct RUNON_LETTER {
  uint16_t unCharacters[kRunOnWordLength];  // zero-terminated
  uint8_t ucStrokeCounts[kRunOnWordLength];
  uint16_t unCode;       // a letter's code; 5 = none
  int32_t nDistance;     // letter: match score; word: summed cost; 25000 empty
  uint16_t unBox[6];     // centre x, right, left, top, bottom, centre y
  uint16_t unCaseState;  // the case automaton's state
  uint16_t unStateIndex; // where the state last changed
};

extern RUNON_LETTER _udRunOnLetters[kMaxCandidates];
// Seven positions of hypotheses sorted by distance; position p ends p
// strokes after the window start.
extern RUNON_LETTER** _udRunOnContext[kRunOnPositions];
extern int16_t _bUseWordDictionary;

uint16_t UCS2_StrLen(const uint16_t* s);
bool RUNON_FindCode(const char* set, uint16_t code, int16_t n);
bool INK_TakeStrokeRange(const INK_DATA* ink, CHAR_INK_DATA* piece, int16_t from, int16_t to);
bool RUNON_AllocWordContext();
void RUNON_FreeWordContext();
bool RUNON_HasWordContext();
void RUNON_ResetPositions(int16_t from, int16_t to);
void RUNON_SlideWindow(int16_t s);
// The case class of a code: 50 lower-case, 51 capitals, 52 digits, 53 either
// case, 54 lower-case or digit, 55 anything.
uint16_t RUNON_GetCaseClass(uint16_t code);
// The next state of the 26-state case automaton; 60000 is forbidden.
uint16_t RUNON_NextCaseState(uint16_t state, uint16_t code, uint16_t pos);
bool RUNON_MatchLetter(RECOG_CONTEXT* context, const CHAR_INK_DATA* piece, RUNON_LETTER* letters,
                       const INK_DATA* ink, int16_t from, int16_t to);
void RUNON_SetLetterGeometry(RUNON_LETTER* letter, const STROKE_DATA* data);
int32_t RUNON_ScoreExtension(const RECOG_CONTEXT* context, int16_t s, int16_t k, const RUNON_LETTER& letter,
                             const RUNON_LETTER* hypothesis, uint16_t* state, uint16_t* changeIndex);
void RUNON_StoreWord(const RECOG_CONTEXT* context, int32_t cost, uint16_t state, uint16_t changeIndex, int16_t s,
                     int16_t k, int16_t i, const RUNON_LETTER* hypothesis, int16_t p);
void RUNON_ExtendWords(const RECOG_CONTEXT* context, int16_t s, int16_t k, int16_t p);
uint16_t RUNON_GetCaseClassAt(uint16_t code, const RUNON_LETTER& word, uint16_t i, uint16_t length);
// The case pattern of a word (1 lower, 2 capitals, 3 digits, 7 lower then
// digits, 8 capitalised, 10 capitals then digits, 14 digits then lower, 15
// digits then capitals) with its split.
uint16_t RUNON_ChooseCasePattern(uint16_t* split, const RUNON_LETTER& word, uint16_t n);
void RUNON_ToLowerRange(RUNON_LETTER* word, uint16_t from, uint16_t to);
void RUNON_ToUpperRange(RUNON_LETTER* word, uint16_t from, uint16_t to);
void RUNON_ToDigitRange(RUNON_LETTER* word, uint16_t from, uint16_t to);
void RUNON_FinishWords(RECOG_CONTEXT* context, const INK_DATA* ink);

// Per stroke of a word's ink: point count, box and centre; and the ink's box.
struct RUNON_STROKE_BOX {
  int16_t nPoints;
  int16_t nLeft, nTop, nRight, nBottom;
  int16_t nCenterX, nCenterY;
};
struct RUNON_LETTER_BOXES {
  int16_t nStrokes;
  RUNON_STROKE_BOX udStroke[kMaxInkStrokes];
  INK_BOX udInk;
};
// Confidence rules of a piece of k + 1 strokes ending with stroke s: the
// first letter's distance becomes 32 when its last strokes overlap the way
// the letter is written; a 9 or 0 with a stroke stacked on it becomes 8.
void RUNON_CheckPairRules(int16_t s, int16_t k, const RECOG_CONTEXT* context, const CHAR_INK_DATA* piece,
                          uint16_t previousPiece, const INK_BOX& previousBox, const INK_BOX& box,
                          uint16_t previousStroke);
// Accent rules: tiny pieces and bars beside other strokes cost more.
void RUNON_CheckAccentRules(int16_t s, int16_t k, const RECOG_CONTEXT* context, const INK_DATA* ink, int32_t h,
                            uint16_t previousPiece);
int32_t RUNON_GetMaxStrokeHeight(const INK_DATA* ink);
bool RUNON_MeasureLetters(const INK_DATA* ink, RUNON_LETTER_BOXES* out);
// Top and base line of the word from its letters outside [from, to); both 0
// when none lies outside.
void RUNON_EstimateLines(const RUNON_LETTER_BOXES& boxes, const RUNON_LETTER& word, uint16_t length,
                         uint16_t from, uint16_t to, int32_t* topLine, int32_t* baseLine);
void RUNON_CheckCaseBySize(const RECOG_CONTEXT* context, const RUNON_LETTER_BOXES& boxes, RUNON_LETTER* word,
                           uint16_t from, uint16_t to);
void RUNON_ApplyCaseBySize(const RECOG_CONTEXT* context, const RUNON_LETTER_BOXES& boxes, uint16_t pattern,
                           RUNON_LETTER* word, uint16_t split, uint16_t length);
bool RUNON_IsDictionaryLoaded();
uint8_t RUNON_GetMaxWordLength();
bool RUNON_IsDictionaryWord(const RECOG_CONTEXT* context, const uint16_t* word);
bool RUNON_RestoreAccents(const RECOG_CONTEXT* context, uint16_t* word, int16_t n);
bool RUNON_RestoreSegmentAccents(const RECOG_CONTEXT* context, void* segments, int16_t n, int16_t maxLength);
bool SEG_ApplyWordDictionary(const RECOG_CONTEXT* context, void* hypotheses, int16_t count);

// ---- The Vietnamese accented-letter table ----

// Index 0..124 (row x 5 + column) of the first entry equal to the code; -1
// for none and for code 0.
int16_t LATIN_FindAccentIndex(uint16_t code);
// The base letter of the code's row, or 0.
uint16_t LATIN_GetAccentBase(uint16_t code);
// The tone mark of the code's column (U+0300, U+0301, U+0303, U+0309 or
// U+0323), or 0.
uint16_t LATIN_GetAccentMark(uint16_t code);
// The letter of a base and a tone mark, or 0.
uint16_t LATIN_ComposeAccent(uint16_t base, uint16_t mark);

// Forces the case of the letter candidates of n lists by the mode's case
// bits (exactly upper: to upper case; exactly lower: to lower case).
void CHAR_ApplyCaseToResults(const RECOG_CONTEXT* context, RECOG_RESULT* results, int16_t n);
// In a mode of both cases, first ranks every letter's list of every word of
// n lists by the word's own lines (its baseline and small letters' top, as
// its other letters show them): a letter that cannot stand at its cell's
// height costs more. Then gives the case-alike letters (c k o p s u v w x y
// z) the word's case: capitals when more of the other letters after the
// first are capitals, else small letters after a first letter that is a
// capital when its top stands above the tops of the word's small letters
// without ascender or descender by a third of their height.
void CHAR_UnifyWordCase(const RECOG_CONTEXT* context, RECOG_RESULT* results, int16_t n);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_WORD_H
