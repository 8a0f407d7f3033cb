// The Tarvo template engine: process-wide working state and the functions of
// the character path (input checks, candidate lists, character classes,
// geometry, stroke records, template matching, verification and the
// character driver). Not re-entrant: one recognition at a time per process.
#ifndef HWR_SRC_TARVO_COMMON_ENGINE_H
#define HWR_SRC_TARVO_COMMON_ENGINE_H

#include <cstddef>
#include <cstdint>

#include "hwr/src/tarvo/common/tarvo_records.h"

namespace tarvo {

// ---- Stroke records ----------------------------------------------------------

inline constexpr int kMaxShapeStrokes = 6;
inline constexpr int kShapePoints = 12;

struct Point8 {
  uint8_t x;
  uint8_t y;
};

struct STROKE_ITEM {
  uint16_t unPoints;
  INK_POINT udPoint[kMaxCharPoints];
  uint16_t unSource[kShapePoints];
  int16_t nMinX, nMinY, nMaxX, nMaxY;
  int16_t nCenterX, nCenterY, nSize, nWidth, nHeight;
};

struct STROKE_DATA {
  uint8_t ucStrokes;
  STROKE_ITEM udStroke[kMaxShapeStrokes];
  int16_t nMinX, nMinY, nMaxX, nMaxY;
  int16_t nCenterX, nCenterY;
  int16_t nSize, nWidth, nHeight;
};

struct STROKE_SHAPE {
  uint16_t unClass;
  uint16_t unCoordBytes;
  Point8 udPoint[kShapePoints];
  uint8_t ucMinX, ucMinY, ucMaxX, ucMaxY;
  uint8_t ucTopPoint, ucBottomPoint;
};

// ---- Process-wide working state --------------------------------------------

extern uint32_t _nRecogMode;
extern uint32_t _nInitRecogMode;
extern CHAR_INK_DATA _udInkC;
extern RECOG_RESULT _udWorkResult;
extern STROKE_DATA _udStrokeData;
extern STROKE_DATA* _pudStrokeData;
extern STROKE_SHAPE _udStrokeShape[kMaxShapeStrokes];
extern const CHAR_INK_DATA* _pudCurrentInk;
extern uint16_t _ucMinModels[kMaxCandidates];
extern uint16_t _unMinDist[kMaxCandidates];
extern uint16_t _unCandFlags[kMaxCandidates];

// ---- Records and modes -----------------------------------------------------

int16_t CHAR_InitVar(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* result,
                     RECOG_RESULT* scratch, CHAR_INK_DATA* working);
void CHAR_SetRecogMode(uint32_t mode);
uint32_t CHAR_GetRecogMode();
// True when the stroke ends of `ink` are 0 first, never decrease and stay
// within the point count, and the counts lie within the record.
template <class Ink>
bool INK_HasValidStrokeEnds(const Ink& ink) {
  if (ink.nStrokes < 0 || ink.nStrokes > Ink::kStrokeCapacity) return false;
  if (ink.nPoints < 0 || ink.nPoints > Ink::kPointCapacity) return false;
  if (ink.nStrokeEnd[0] != 0) return false;
  for (int s = 1; s <= ink.nStrokes; ++s) {
    if (ink.nStrokeEnd[s] < ink.nStrokeEnd[s - 1] || ink.nStrokeEnd[s] > ink.nPoints) return false;
  }
  return true;
}

// Checks the counts of an engine ink and repairs its first and last stroke
// boundaries (nCandidate of the context is cut to 0..20, a negative one to
// 1); false when the ink cannot be recognised.
bool INK_CheckInput(RECOG_CONTEXT* context, INK_DATA* ink);

// ---- Character driver ----------------------------------------------------------

// Whether a mode mixes classes: letters with digits, symbols or the auxiliary
// class, a Latin class with Korean, digits with symbols or the auxiliary
// class, or kana with any further class.
bool CHAR_IsMixedMode(uint32_t mode);

int16_t CHAR_Recognize(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* result);
int16_t CHAR_GesPostProcessing(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* result,
                               RECOG_RESULT* scratch, CHAR_INK_DATA* working, uint16_t* code,
                               RECOG_RESULT* gestures);
uint16_t CHAR_GetDotCode(const RECOG_CONTEXT* context);
int16_t CHAR_SetClassMask(RECOG_CONTEXT* context);
int16_t CHAR_IsTinyStroke(const CHAR_INK_DATA* ink, const RECOG_CONTEXT* context);
uint16_t CHAR_MapHighCode(uint16_t code);

// ---- Candidate lists and calibration -----------------------------------------

void CAND_SortByScore(CAND_ITEM* entries, int32_t n);
int16_t CAND_MergeLists(RECOG_RESULT* target, const RECOG_RESULT* source);
void CAND_AddScore(RECOG_RESULT* list, int32_t delta);
void CAND_DivideTopScore(RECOG_RESULT* list, int16_t n);
void CAND_Insert(RECOG_RESULT* list, uint16_t code, int16_t limit);
void CAND_Remove(RECOG_RESULT* list, int16_t index);
void CAND_RemoveDuplicates(RECOG_RESULT* list);
int16_t CAND_FindCode(const RECOG_RESULT* list, uint16_t code, uint16_t* index);
int16_t CHAR_FindCodeInRun(int16_t code, uint16_t* index);
int32_t CAND_MapScore(int32_t curve, int32_t score);
int16_t CAND_ApplyScoreCurve(RECOG_RESULT* list, uint32_t curve);
int16_t CAND_CalibrateScores(RECOG_RESULT* list, int16_t strokes);
int16_t CAND_CalibrateKanaScores(RECOG_RESULT* list, int16_t strokes);
void CAND_ClearList(RECOG_RESULT* list);
void CAND_LoadMinLists(const RECOG_RESULT* result);
void CAND_SetInkBox(RECOG_RESULT* result, const STROKE_DATA* strokes);

// ---- Character classes and mode filters ----------------------------------------

bool CHAR_IsUpperAscii(uint16_t c);
bool CHAR_IsLowerAscii(uint16_t c);
bool CHAR_IsUpperLetter(uint16_t c);
bool CHAR_IsLowerLetter(uint16_t c);
uint16_t CHAR_ToLowerLetter(uint16_t c);
uint16_t CHAR_ToUpperLetter(uint16_t c);
bool CHAR_IsDigit(uint16_t c);
bool CHAR_IsArabicScriptCode(uint32_t mode, uint16_t c);
bool CHAR_IsInCharacterSet(uint16_t c);
bool CHAR_IsGestureCode(uint16_t c);
bool CHAR_IsAllowedPunctuation(const RECOG_CONTEXT* context, uint16_t c);
bool CHAR_IsSymbol(const RECOG_CONTEXT* context, uint16_t c);
uint16_t CHAR_GetDigitValue(uint16_t c);
uint16_t CHAR_GetSuperscriptDigitValue(uint16_t c);
bool CHAR_IsCandidateAllowed(const RECOG_CONTEXT* context, uint16_t c);
bool CHAR_IsInModeTables(const RECOG_CONTEXT* context, uint16_t c);
int16_t CHAR_GetScriptClass(uint16_t c);
bool CHAR_IsAllowedByMode(const RECOG_CONTEXT* context, uint16_t c);
uint32_t CHAR_GetCharacterSetClasses(uint32_t mask, const RECOG_CONTEXT* context);
bool CHAR_IsInClasses(uint32_t mask, uint16_t c, const RECOG_CONTEXT* context);
bool CHAR_IsUpperAccented(uint16_t c);
bool CHAR_IsLowerAccented(uint16_t c);
bool CHAR_IsAccented(uint16_t c);
bool CHAR_HasAccentBase(uint16_t c);
int16_t CHAR_GetLatinBlock(uint16_t c);
// Admission of a code that a verifier proposes (the language-table test of
// the accent verifiers together with the mode and the character set).
bool CHAR_IsCodeAllowed(const RECOG_CONTEXT* context, uint16_t c);
void STROKE_UpdateShapeBoxes(STROKE_SHAPE* shapes, int n);
void STROKE_UpdateShapeBox(STROKE_SHAPE* shapes, int k);
// Copies `count` points into the stroke item less (originX, originY), sets its
// point count, and returns the true box of the raw points in *minX, *minY,
// *maxX, *maxY ({32767, 32767, -32768, -32768} for no points).
void STROKE_CopyPoints(STROKE_ITEM* stroke, const INK_POINT* points, int16_t count, int32_t originX,
                       int32_t originY, int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY);
void STROKE_GetShapeExtremes(STROKE_SHAPE* shapes, int k, uint8_t* left, uint8_t* right,
                             uint8_t* top, uint8_t* bottom);

// ---- Post-checks ---------------------------------------------------------------------

int16_t CHAR_IsDotInk(const CHAR_INK_DATA* ink, uint16_t size);
int16_t CHAR_IsSmallMark(const CHAR_INK_DATA* ink, int16_t score);
int16_t CHAR_RecognizeLatinArabicAndCheck(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                                          RECOG_RESULT* list);
int16_t CHAR_PostCheckLatinArabic(RECOG_CONTEXT* context, const INK_DATA* ink, RECOG_RESULT* list,
                                  RECOG_RESULT* scratch, const CHAR_INK_DATA* working,
                                  int16_t* latinCount);
int16_t CHAR_PostCheckDigits(RECOG_CONTEXT* context, const CHAR_INK_DATA* working,
                             const INK_DATA* ink, RECOG_RESULT* list);
int16_t CHAR_CheckSuperscript(const CHAR_INK_DATA* working, RECOG_RESULT* list);
int16_t CHAR_CheckHangulBar(RECOG_CONTEXT* context, const INK_DATA* ink, RECOG_RESULT* list,
                            const CHAR_INK_DATA* working);
void CHAR_CheckSmallMarks(RECOG_CONTEXT* context, RECOG_RESULT* list, const INK_DATA* ink);
uint16_t CHAR_DecideSmallMark(const RECOG_CONTEXT* context, uint16_t code, const INK_BOX& ink,
                              const INK_BOX& area);
void CHAR_PostProcessLatin(RECOG_CONTEXT* context, const CHAR_INK_DATA* working,
                           RECOG_RESULT* list, int16_t* latinCount);
void CHAR_DecideCaseBySize(RECOG_CONTEXT* context, const CHAR_INK_DATA* working,
                           RECOG_RESULT* list);
int16_t CHAR_IsLargeInk(uint16_t code, const INK_BOX& area, const INK_BOX& ink, int32_t ratio);
int16_t CHAR_IsCaseAlike(uint16_t code);
void CHAR_ForceCase(RECOG_RESULT* list, uint32_t mode);

// ---- Geometry primitives -------------------------------------------------------

uint8_t GEOM_SlopeToAngle5(uint16_t slope);
uint16_t GEOM_GetAngle(Point8 a, Point8 b);
uint16_t GEOM_GetAngle5(Point8 a, Point8 b);
uint16_t GEOM_GetAngle5s(INK_POINT a, INK_POINT b);
uint16_t GEOM_GetDistance(Point8 a, Point8 b);
uint16_t GEOM_GetDistance16(INK_POINT a, INK_POINT b);
int16_t GEOM_GetTurnAngle(Point8 a, Point8 b, Point8 c);
int16_t GEOM_GetTurnAngle16(INK_POINT a, INK_POINT b, INK_POINT c);
bool GEOM_FindFirstCorner(const STROKE_SHAPE* shape, uint8_t n, uint8_t* index, uint16_t threshold);
bool GEOM_FindLastCorner(const STROKE_SHAPE* shape, uint8_t n, uint8_t* index, uint16_t threshold);
uint32_t GEOM_IntSqrt(uint32_t v);
int16_t GEOM_ProjectAlongSlopeX(int16_t s, Point8 r, Point8 p);
int16_t GEOM_ProjectAlongSlope(int16_t s, Point8 r, Point8 p);
int16_t GEOM_ProjectAlongSlopeX16(int16_t s, INK_POINT r, INK_POINT p);
int16_t GEOM_ProjectAlongSlope16(int16_t s, INK_POINT r, INK_POINT p);
int16_t GEOM_ProjectPoint(uint16_t theta, const Point8* r, const Point8* p);
bool GEOM_FindExtremePoint(const Point8* points, uint8_t first, uint8_t last, const Point8* r,
                           uint16_t theta, int16_t maximum, int16_t* projection, uint8_t* index);
bool GEOM_FindExtremePoint16(const INK_POINT* points, int16_t first, int16_t last,
                             const INK_POINT* r, uint16_t theta, int16_t maximum,
                             int16_t* projection, int16_t* index);
bool GEOM_FindLocalExtremePoint(const Point8* points, uint8_t first, uint8_t last,
                                const Point8* r, uint16_t theta, int16_t maximum,
                                int16_t* projection, uint8_t* index);
bool GEOM_FindFarthestPoint(const Point8* points, int16_t first, int16_t last, int16_t side,
                            uint16_t* index, uint16_t* distance);
bool GEOM_FindFarthestPoint16(const INK_POINT* points, int16_t first, int16_t last, int16_t side,
                              uint16_t* index, uint16_t* distance);
int16_t GEOM_CrossProduct(Point8 a, Point8 b, Point8 c);
int16_t GEOM_CrossProduct16(INK_POINT a, INK_POINT b, INK_POINT c);
bool GEOM_IsInBox(Point8 a, Point8 b, Point8 c);
bool GEOM_SegmentsIntersect(Point8 a, Point8 b, Point8 c, Point8 d);
bool GEOM_IntersectLines(Point8 a, Point8 b, Point8 c, Point8 d, Point8* out);
int16_t STROKE_MeasureLoop(const INK_POINT* stroke, int16_t n, int16_t k);
bool GEOM_SmoothPoint16(const INK_POINT* points, int16_t n, int16_t i, INK_POINT* out);
int16_t GEOM_GetInverseSlope16(INK_POINT a, INK_POINT b);
void GEOM_ResetBox(INK_BOX* box);
void GEOM_CopyPoint16(const INK_POINT* from, INK_POINT* to);
void GEOM_InterpolatePoint16(INK_POINT a, INK_POINT b, INK_POINT* out, uint16_t d);
// The box of points first .. end - 1 grown from {32767, 32767, 0, 0}.
void INK_GetBoundingBox(const INK_POINT* points, int16_t first, int16_t end, INK_BOX* box);

// ---- Stroke records and resampling ------------------------------------------

bool INK_CopyInk(CHAR_INK_DATA* destination, const INK_DATA* source);
bool INK_CopyStrokeRange(const INK_DATA* source, int16_t first, int16_t last,
                         CHAR_INK_DATA* destination);
void STROKE_ResamplePoints(STROKE_DATA* record, uint16_t n, INK_POINT* buffer);
bool STROKE_ResampleTo12Points(STROKE_DATA* record);
bool STROKE_ResampleEqualDistance(Point8* points, uint16_t n);
uint16_t STROKE_FindCorner(uint16_t start, uint16_t end, const STROKE_ITEM* stroke,
                           uint16_t* distance, uint16_t* index);
bool STROKE_IsStraight(const STROKE_SHAPE* shape, int16_t threshold);
uint8_t STROKE_FindTopStrokeOf(const STROKE_SHAPE* shapes, int16_t n);
uint8_t STROKE_FindTopStroke(const STROKE_SHAPE* shapes);
uint8_t STROKE_FindBottomStroke(const STROKE_SHAPE* shapes);
bool STROKE_FindTwoTopStrokes(STROKE_SHAPE* shapes, uint8_t* first, uint8_t* second);
uint8_t STROKE_FindLongestStroke(const STROKE_SHAPE* shapes);
uint8_t STROKE_FindShortestStroke(const STROKE_SHAPE* shapes);

// ---- Stroke features and template matching ----------------------------------

bool STROKE_LoadInk(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data);
void STROKE_NormalizePoint(const STROKE_DATA* data, INK_POINT* point);
bool STROKE_NormalizeInk(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                         STROKE_DATA* data, uint16_t n);
bool EFEATURE_ComputeShapes(STROKE_DATA* data, STROKE_SHAPE* shapes);
uint16_t EFEATURE_ClassBits(const STROKE_SHAPE& shape);
bool EFEATURE_GetModel(uint32_t modelId, const RECOG_CONTEXT* context, const uint8_t** data,
                       size_t* size, uint32_t* firstOffset, uint16_t* count, int16_t nStrokes);
bool EFEATURE_MatchTemplates(const RECOG_CONTEXT* context, uint32_t modelId,
                             const STROKE_SHAPE* shapes, int16_t n, const uint8_t* data,
                             size_t size, uint32_t first, uint16_t count, RECOG_RESULT* result,
                             bool twoByteCodes);
uint16_t EFEATURE_GetStrokeDistance(const STROKE_SHAPE* shape, const uint8_t* t, uint16_t l);
void CAND_InsertMin(uint16_t score, uint16_t code, uint16_t flags);
void CHAR_FilterMinLists(const RECOG_CONTEXT* context, uint16_t* codes, uint16_t* scores,
                         uint16_t* flags);
// Inserts the nearest allowed accent variant of a letter's base row, its
// score raised by the variant's rank, unless the row is the first code's.
void CHAR_AddAccentVariant(const RECOG_CONTEXT* context, uint16_t code, uint16_t score, uint16_t flags);
bool EFEATURE_RemapCaseOrDigit(const RECOG_CONTEXT* context, uint16_t* code, uint16_t flags);
bool EFEATURE_HasRiseAndFall(const STROKE_SHAPE* shape);
bool EFEATURE_IsMonotonicX(const STROKE_SHAPE* shape, int16_t tolerance);
bool EFEATURE_IsMonotonicY(const STROKE_SHAPE* shape, int16_t tolerance);
// Matches the current shapes against one model's block of their stroke count
// into `result`; false when the model or its block is missing.
bool EFEATURE_MatchModel(const RECOG_CONTEXT* context, uint32_t modelId, RECOG_RESULT* result,
                         bool twoByteCodes);
// How many times the model `modelId` (0 to 8) has been matched in this
// process: what tells which models a mode and a language really reach.
uint64_t EFEATURE_MatchCount(uint32_t modelId);

// ---- Latin and Arabic character path ----------------------------------------------

bool CHAR_RecognizeLatinArabic(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                               RECOG_RESULT* result);
bool CHAR_VerifyLatinArabic(RECOG_RESULT* result, const CHAR_INK_DATA* ink,
                            STROKE_SHAPE* shapes, RECOG_CONTEXT* context);
void CHAR_FixConfusions(const RECOG_CONTEXT* context, RECOG_RESULT* result, int16_t nStrokes);

// ---- Gestures ------------------------------------------------------------------------

uint16_t EFEATURE_RecognizeGesture(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                                   RECOG_RESULT* gestures);
uint16_t newTestGesture(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes, int16_t n,
                        const uint8_t* records, size_t size, uint16_t count, RECOG_RESULT* list);
uint16_t EFEATURE_VerifyGesture(uint16_t code, uint16_t flags, const STROKE_SHAPE& shape);
// Shape checks of one 12-point stroke shape used by the gesture verifiers.
bool EFEATURE_IsScribble(const STROKE_SHAPE& s);
bool EFEATURE_IsRightwardToTop(STROKE_SHAPE* s);
bool EFEATURE_HasOneOrTwoCorners(const STROKE_SHAPE& s);
bool EFEATURE_IsReturnHook(const STROKE_SHAPE& s);
bool EFEATURE_IsVBend(const STROKE_SHAPE& s);
bool EFEATURE_IsArabicReturn(const STROKE_SHAPE& s);
struct TemplateRecord;
// Whether every stroke's class bits lie within the template's accepted mask
// of that stroke.
bool EFEATURE_MatchStrokeMasks(const STROKE_SHAPE* shapes, const TemplateRecord& record, int16_t n);
// The summed stroke distance of a template over n strokes, at most 5000;
// 5000 when an ink stroke's byte count is not the template's first one.
uint16_t EFEATURE_GetDistance(const STROKE_SHAPE* shapes, int16_t n, const TemplateRecord& record);
// The summed stroke distance of a gesture template (5000 when a stroke's
// byte count differs).
uint32_t EFEATURE_GetGestureDistance(const STROKE_SHAPE* shapes, const TemplateRecord& record, int16_t n);
uint16_t EFEATURE_VerifyArabicGesture(uint16_t code, const STROKE_SHAPE& shape);
// Number of built-in gesture templates.
size_t EFEATURE_GestureTemplateCount();
// Built-in gesture template `index` (0..count-1) as the matcher reads it.
bool EFEATURE_GetGestureTemplate(uint16_t index, TemplateRecord* out);

// ---- Seams toward the other scripts and the string recognizers ----------------------
// Each answers "no candidate" (0, or an untouched list) in this build.

int16_t KANA_Recognize(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, RECOG_RESULT* list,
                       STROKE_DATA* strokes);
void CHAR_CheckSmallKana(RECOG_RESULT* list, const INK_BOX& ink, const INK_BOX& area,
                         int32_t ratio);
void KANA_ApplyPositionRules(RECOG_CONTEXT* context, RECOG_RESULT* list, const INK_BOX& ink,
                             const INK_BOX& area);
int16_t HANGUL_Recognize(RECOG_CONTEXT* context, CHAR_INK_DATA* ink, RECOG_RESULT* list,
                         void* work = nullptr);
int16_t HANGUL_RecognizeStrokeRange(RECOG_CONTEXT* context, const INK_DATA* ink, int16_t first,
                                    int16_t end, CHAR_INK_DATA* working, RECOG_RESULT* list);
void HANGUL_CheckResult(RECOG_CONTEXT* context, CHAR_INK_DATA* ink, RECOG_RESULT* list);
void HANGUL_CheckMixedClasses(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* strokes,
                              RECOG_RESULT* list, void* work);
int16_t ARABIC_VerifyCharacter(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                               STROKE_DATA* strokes, STROKE_SHAPE* shapes, uint16_t code,
                               uint16_t flags);
int16_t ARABIC_VerifyDigit(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                           STROKE_DATA* strokes, STROKE_SHAPE* shapes, uint16_t code,
                           uint16_t flags);
void LATIN_VerifyAccents(const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes, RECOG_CONTEXT* context);
bool LATIN_IsAccentedLetter(uint16_t c);
bool LATIN_RecognizeByDecomposition(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                                    STROKE_DATA* strokes, STROKE_SHAPE* shapes,
                                    RECOG_RESULT* list, uint16_t* base, uint16_t* mark);
void VIET_CorrectLetter(RECOG_CONTEXT* context, STROKE_SHAPE* shapes, STROKE_DATA* strokes,
                        RECOG_RESULT* result, uint16_t base, uint16_t mark);
void CHAR_CheckTemplateShape(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                             STROKE_DATA* strokes, STROKE_SHAPE* shapes, RECOG_RESULT* result);
int16_t vrnRecognizeSentence(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results,
                             int16_t count);
void RUNON_ResetDictionary();
int16_t KANA_WordRecognition(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t n);
void HANGUL_RecognizeLine(RECOG_CONTEXT* context, INK_DATA* ink);
int16_t SEG_RecognizeMixedLine(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results,
                               int16_t positions);
int16_t SEG_RecognizeLine(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t count);
int16_t RUNON_WordRecognition(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results,
                              int16_t count);
int16_t ARUNON_WordRecognition(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results,
                               int16_t count);
// Moves the class bits of a mixed mode into nClassMask; 1 when it did.
int16_t CHAR_MoveClassesToMask(RECOG_CONTEXT* context);

// ---- Verification dispatch ----------------------------------------------------------

// 0 when it rejected every candidate, 1 otherwise.
int16_t LATIN_VerifyCharacter(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                              STROKE_SHAPE* shapes);

}  // namespace tarvo

// ---- Entry layer services the engine calls (defined by the entry layer) ----

// The writing area of the current settings; all zero without settings.
tarvo::INK_BOX TarvoGetWritingArea();
int TarvoGetAreaRatio();
// The model's bytes in place, or null. `size` (when given) receives the
// model's byte count.
const uint8_t* GetTempletModel(uint32_t model, size_t* size = nullptr);
// Allowed characters in engine codes and their count (0: no restriction).
extern int32_t gTarvoCharacterSetLength;
// The classes of the allowed characters (tarvo::CHAR_GetCharacterSetClasses),
// found once when the characters are set: every template a recognition reads
// asks for them.
extern uint32_t gTarvoCharacterSetClasses;
uint16_t TarvoCharacterSetAt(int32_t index);

#endif  // HWR_SRC_TARVO_COMMON_ENGINE_H
