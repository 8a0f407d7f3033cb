// The mixed-class line recognizer's composition: the line table with its
// per-word path tables and string work areas, the best-first search for a
// word's readings, case and size alternatives by line position, the ranking
// of candidate combinations, the line result, and the run-on word
// dictionary with the word sets that remember its answers.
#ifndef HWR_SRC_TARVO_COMMON_LINE_H
#define HWR_SRC_TARVO_COMMON_LINE_H

#include <cstdint>

#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/segmentation.h"

namespace tarvo {

inline constexpr int kMaxWordPaths = 20;
// The most characters a path's combinations are enumerated over.
inline constexpr int kMaxRankedChars = 20;
inline constexpr int kMaxStringChars = 100;

// ---- Paths and strings ------------------------------------------------------------------

// One character of a word's reading: segments nFirst..nLast read as the
// candidate nChoice of pResult.
struct SEG_PATH_NODE {
  int16_t nFirst;
  int16_t nLast;
  int16_t nChoice;
  RECOG_RESULT* pResult;
  SEG_PATH_NODE* pNext;
};

// One reading of a word: a ring of nChars nodes in writing order.
struct SEG_PATH {
  SEG_PATH_NODE* pNodes;
  int16_t nChars;
  int16_t nMeanScore;
  int16_t nPenalty;
};

// One candidate string of a word, best first in the word's work area.
struct SEG_STRING {
  uint16_t unCode[kMaxStringChars + 1];
  int16_t nChars;
  int16_t nScore;
  uint16_t unStrokes[kMaxStringChars + 1];
  INK_BOX udBox[kMaxStringChars];
};

// The work table of one mixed-class line: 200 pointer-sized slots.
struct SEG_LINE_TABLE {
  INK_BOX udStrokeBox[kMaxInkStrokes];
  SEG_NODE* pSegments;
  SEG_HYPOTHESIS udHypothesis[kMaxBlockWords];
  SEG_PATH* pPaths[kMaxBlockWords];      // per word a table of kMaxWordPaths paths
  SEG_STRING* pStrings[kMaxBlockWords];  // per word nCandidate strings
};
static_assert(sizeof(void*) != 8 || sizeof(SEG_LINE_TABLE) == 200 * sizeof(void*),
              "line table of 200 slots");

SEG_LINE_TABLE* SEG_CreateLineTable();
// Allocates the path tables and string work areas of n words; 0 (with
// nothing kept) when n or nCandidate is below 1 or memory runs out.
int16_t SEG_AllocHypothesisBlocks(const RECOG_CONTEXT* context, SEG_LINE_TABLE* table, int16_t n);
void SEG_FreeHypothesisBlocks(SEG_LINE_TABLE* table);
void SEG_FreeLineTable(SEG_LINE_TABLE* table);
// Frees the node rings of the first n paths, up to the first path without
// nodes, and clears those paths.
void SEG_FreeHypothesisLists(SEG_PATH* paths, int16_t n);
// Frees a path's nodes up to the end of the list or back to its first node;
// 0 for no list.
int16_t SEG_FreeSegmentList(SEG_PATH_NODE* list);

// ---- Path search ----------------------------------------------------------------------------

// The best readings of a word's cell matrix (at most kMaxWordPaths, best
// first), searched with a fixed pool of nodes and penalised by height and
// script; the number written. (The open-list search over the span lattice
// of the Korean, kana and run-on words is lattice::SEG_SearchPaths,
// seg_paths.h.)
int16_t SEG_SearchPaths(const SEG_HYPOTHESIS* hypothesis, SEG_PATH* paths);
bool SEG_BuildBestPath(SEG_CELL* cells, SEG_PATH* path, int16_t last, int16_t k, int16_t n);
bool SEG_ResizePathRing(SEG_PATH* path, int16_t n);

// ---- Case and size alternatives by line position --------------------------------------------

// The line a character with a given box implies.
struct LINE_ESTIMATE {
  int32_t nClass;
  int16_t nCenterX;
  int16_t nBaseY;
  int16_t nHeight;  // 0: an empty slot
};

int16_t CHAR_GetLineClass(uint16_t code);
bool CHAR_EstimateLineFromBox(uint16_t code, const INK_BOX& box, LINE_ESTIMATE* out);
bool CHAR_NeedsCandidateSupport(uint16_t code);
bool CAND_SupportsAlternative(const RECOG_CONTEXT* context, const RECOG_RESULT* list,
                              uint16_t alternative);
uint8_t CHAR_CountAlternativeClasses(const RECOG_CONTEXT* context, uint16_t code,
                                     const RECOG_RESULT* list);
uint16_t CHAR_FirstAlternative(const RECOG_CONTEXT* context, uint16_t code,
                               const RECOG_RESULT* list);
uint16_t CHAR_NextAlternative(const RECOG_CONTEXT* context, uint16_t code,
                              const RECOG_RESULT* list);
// 2 when the alternative does not fit the line, else the value of its row.
int16_t CHAR_CheckAlternativeFit(const RECOG_CONTEXT* context, const RECOG_RESULT* list,
                                 uint16_t code, uint16_t alternative, int16_t height,
                                 uint16_t baseline, const INK_BOX& box);

// ---- Line-position post-processing ------------------------------------------------------------

// A baseline nA * x + nB * y + nC = 0 and a line height.
struct LINE_FIT {
  int32_t nA;
  int32_t nB;
  int32_t nC;
  int16_t nLineHeight;
};

int16_t LINE_ApplyPositionAlternatives(const RECOG_CONTEXT* context, SEG_PATH* path,
                                       const SEGMENTATION* segmentation);
int16_t LINE_FitBaseline(const SEG_PATH* path, const SEGMENTATION* segmentation,
                         const LINE_ESTIMATE* table, uint8_t K, LINE_FIT* fit);
int16_t LINE_CheckPositions(const SEG_PATH* path, const LINE_ESTIMATE* table, uint8_t K);
int16_t LINE_CheckHeights(const SEG_PATH* path, const LINE_ESTIMATE* table, uint8_t K);

// ---- Combination ranking and the line result -------------------------------------------------

int32_t SEG_CompareGapEntries(const void* a, const void* b);
void SEG_RankCombinations(const RECOG_CONTEXT* context, SEG_PATH* paths, int16_t* count);
int16_t SEG_AssembleLineResult(SEG_LINE_TABLE* table, const RECOG_CONTEXT* context, int16_t words,
                               RECOG_RESULT* results, uint16_t positions);

// ---- Word dictionary ------------------------------------------------------------------------

struct DIC_DICTIONARY {
  uint32_t unSize;
  uint32_t unLengthStart[11];  // entry k: where the words of length k + 1 begin
  const uint8_t* pData;
  uint8_t ucCharWidth;
  uint8_t ucTrailing;
};

extern DIC_DICTIONARY gTarvoWordDictionary;
// The ASCII letter each of U+00C0..U+017E is built on; 0 where none.
extern const uint8_t kLatinBaseLetter[191];

int16_t DIC_Init(DIC_DICTIONARY* dictionary, const uint8_t* data, uint32_t size, uint8_t width,
                 uint8_t trailing);
uint8_t DIC_GetMaxWordLength(const DIC_DICTIONARY* dictionary);
void DIC_ReadWord(uint16_t* out, const uint8_t* entry, uint8_t width, uint8_t length);
bool DIC_FindWord(const DIC_DICTIONARY* dictionary, const uint16_t* word);
bool DIC_FindWordIgnoringAccents(const DIC_DICTIONARY* dictionary, const uint16_t* word,
                                 uint16_t* out, uint8_t capacity);

// ---- Word sets ------------------------------------------------------------------------------

struct TstTree;
using WSET = TstTree;
WSET* WSET_Create(int16_t capacity);
void WSET_Destroy(WSET* set);
void WSET_Add(WSET* set, const uint16_t* word, int16_t length);
bool WSET_Contains(const WSET* set, const uint16_t* word);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_LINE_H
