// The engine's Japanese kana path: code classes and tables, the small-kana
// and position rules, the sequence check and the character recognizer.
#ifndef HWR_SRC_TARVO_COMMON_KANA_H
#define HWR_SRC_TARVO_COMMON_KANA_H

#include <cstdint>

#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/segmentation.h"

namespace tarvo {

// ---- Classes and code tables --------------------------------------------------

// 0 other, 1 plain, 2 small, 3 voiced, 4 semi-voiced.
extern const uint32_t _nHiraganaClassTable[94];
extern const uint32_t _nKatakanaClassTable[94];
// {plain, voiced}
extern const uint16_t _unVoicedKanaTable[43][2];
// {plain, semi-voiced}
extern const uint16_t _unSemiVoicedKanaTable[10][2];
// {full, small, height limit, position limit}
extern const uint16_t _unSmallKanaTable[22][4];
// {kana, expected dx, expected dy, expected size} in code order.
extern const uint16_t _unMarkPlacementTable[53][4];

uint32_t KANA_GetClass(uint16_t code);
bool KANA_IsHiragana(uint16_t code);
bool KANA_IsKatakana(uint16_t code);
uint16_t KANA_GetSmallKanaPair(uint16_t code);
uint16_t KANA_ToSmallKana(uint16_t code);
bool KANA_GetVariants(uint16_t* record);
bool KANA_HasSoundMarkForm(uint16_t code);
bool KANA_IsVoicedCandidate(uint16_t code);
uint16_t KANA_CombineSoundMark(uint16_t code, uint16_t mark, int16_t flag);
bool KANA_GetMarkPlacement(uint16_t* record);

// ---- Small kana and position rules -------------------------------------------

// A node of the segment-list matcher's chosen path: the segment it stands
// for, that segment's result list and the next node (none at the end).
struct SEG_MATCH_NODE {
  int16_t nSegment;
  RECOG_RESULT* pudResult;
  SEG_MATCH_NODE* pudNext;
};

struct SEG_MATCH_PATH {
  SEG_MATCH_NODE* pudFirst;
  int16_t nNodes;
};

struct KANA_SEQ_STATE {
  int32_t nMode;
  uint16_t unPrevCode;
};

void KANA_AddSmallKanaAlternatives(RECOG_RESULT* list, bool smallFirst);
void KANA_AdjustSmallKanaInSequence(SEG_MATCH_PATH* sequence);
int16_t KANA_GetMaxCandidateHeight(const SEG_MATCH_PATH* sequence);
bool KANA_IsSmallKanaBySize(uint16_t code, const INK_BOX* previous, const INK_BOX& own,
                            const INK_BOX* next, int16_t largest);
KANA_SEQ_STATE* KANA_CreateContext(int32_t mode);
void KANA_ResetContext(KANA_SEQ_STATE* state);
void KANA_DestroyContext(KANA_SEQ_STATE* state);
bool KANA_ProcessSmallKana(KANA_SEQ_STATE* state, uint16_t code);

// ---- Character recognition ------------------------------------------------------

inline constexpr uint32_t kKanaModel = 7;
inline constexpr uint32_t kKanaMarkModel = 8;

struct STROKE_VIEW_ENTRY {
  const INK_POINT* pudPoints;
  int16_t nPoints;
};

struct STROKE_VIEW {
  STROKE_VIEW_ENTRY udStroke[kMaxShapeStrokes];
  const CHAR_INK_DATA* pudInk;
  int16_t nStrokes;
};

struct KANA_HYPOTHESIS {
  RECOG_RESULT udBaseResult;
  RECOG_RESULT udMarkResult;
  uint8_t ucMarkStrokes[2];
  int16_t nMarkStrokes;
  int16_t nMarkDx;
  int16_t nMarkDy;
  int16_t nMarkSize;
};

void KANA_BuildStrokeView(STROKE_VIEW* view, const CHAR_INK_DATA* ink);
bool KANA_IsMarkStroke(const KANA_HYPOTHESIS* hypothesis, int16_t stroke);
// Loads the listed strokes of a view into `data` (boxes in ink coordinates,
// points relative to the listed strokes' minimum); false when more than six
// are listed or the ink holds more than 498 points.
bool KANA_LoadStrokes(const STROKE_VIEW* view, const int16_t* strokes, int16_t count,
                      STROKE_DATA* data);
void KANA_FineClassify(RECOG_RESULT* list, const STROKE_VIEW* view, STROKE_DATA* data,
                       STROKE_SHAPE* shapes, const RECOG_CONTEXT* context);

// ---- Shape rules --------------------------------------------------------------------

void KANA_CheckSoundMark(RECOG_RESULT* list, const STROKE_DATA* data, const STROKE_SHAPE* shapes,
                         const RECOG_CONTEXT* context);
void KANA_CheckMarkPlacement(RECOG_RESULT* list, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, const RECOG_CONTEXT* context,
                             const KANA_HYPOTHESIS* hypothesis);
void KANA_CheckStrokeShape(RECOG_RESULT* list, const STROKE_VIEW* view, const STROKE_DATA* data,
                           const STROKE_SHAPE* shapes);
uint8_t KANA_FindLowestStroke(const STROKE_DATA* data);
uint16_t KANA_DecideSoRu(const STROKE_VIEW* view, const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t code);
uint16_t KANA_DecideTeChi(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t code);
uint16_t KANA_GetMaxChordDistance(const Point8* points, int16_t first, int16_t last,
                                  const Point8* p, const Point8* q, int16_t* index);

// ---- Fine classification ------------------------------------------------------------

uint16_t KANA_FineClassifyHiragana(const STROKE_VIEW* view, const STROKE_DATA* data,
                                   const STROKE_SHAPE* shapes, uint16_t code, uint16_t flags);
uint16_t KANA_FineClassifyKatakana(const STROKE_VIEW* view, const STROKE_DATA* data,
                                   const STROKE_SHAPE* shapes, uint8_t strokes, uint16_t code,
                                   uint16_t flags);

// ---- String recognition --------------------------------------------------------------

// The segmentation of the last hypothesis as the caller sees it: the segment
// count and up to n + 1 boundaries.
struct KANA_SEGMENT_RECORD {
  uint16_t unCount;
  uint16_t* punBoundary;
};

// A line that starts with a small kana not written small (short against the
// line's tallest character and low against the next one) starts with its
// full-size form instead; `count` lists of the line, spaces included.
void KANA_CheckLineStart(const RECOG_CONTEXT* context, RECOG_RESULT* results, int16_t count);
int16_t KANA_WordRecognition(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t n,
                             KANA_SEGMENT_RECORD* record);
SEG_NODE* KANA_SegmentStrokes(const RECOG_CONTEXT* context, const INK_DATA* ink, int16_t g, int16_t m,
                              uint16_t* count);
bool KANA_IsStrokeOverlapping(const INK_BOX& a, const INK_BOX& b);
bool KANA_StrokeJoinsSegment(const INK_BOX& segment, const INK_BOX& stroke, int16_t g);
int32_t KANA_GetOverlapPercent(const INK_BOX& a, const INK_BOX& b);
bool KANA_IsStrokePartShape(uint16_t code);
SEG_CELL* KANA_RecognizeCells(const RECOG_CONTEXT* context, const INK_DATA* ink, const SEGMENTATION* seg, int16_t w);
void KANA_CheckSegmentContext(const CHAR_INK_DATA* ink, const SEGMENTATION* seg, int16_t w, int16_t first,
                              int16_t last, RECOG_RESULT* result);
void KANA_CheckCellSizes(SEG_CELL* matrix, const SEGMENTATION* seg, int16_t w);
void KANA_CheckSplitI(SEG_CELL* matrix, const SEGMENTATION* seg, int16_t w);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_KANA_H
