// The alphanumeric verifier of the Latin character path: stroke shape
// measurements, the dispatcher with its accent machinery, and the rule
// groups for upper-case, lower-case and mixed-case letters, digits and
// symbols. Every rule reads the current stroke shapes and candidate lists of
// the engine (engine.h) and answers a character code.
#ifndef HWR_SRC_TARVO_COMMON_VERIFY_H
#define HWR_SRC_TARVO_COMMON_VERIFY_H

#include <cstdint>

#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {

// ---- Stroke shape measurements (ranges first .. last - 1) -------------------

uint16_t STROKE_InteriorAngle(const Point8* p, int k);
bool STROKE_FindSharpestCorner(const Point8* p, uint8_t first, uint8_t last, uint16_t* index,
                               uint16_t* angle);
bool STROKE_FindMinX(const Point8* p, uint8_t first, uint8_t last, uint16_t* index, int16_t* value);
bool STROKE_FindMinY(const Point8* p, uint8_t first, uint8_t last, uint16_t* index, int16_t* value);
bool STROKE_FindMaxY(const Point8* p, uint8_t first, uint8_t last, uint16_t* index, int16_t* value);
bool STROKE_FindMaxX(const Point8* p, uint8_t first, uint8_t last, uint16_t* index, int16_t* value);
uint16_t GEOM_GetQuadrant(uint16_t direction);
bool STROKE_GetRotation(const Point8* p, uint8_t first, uint8_t last, uint16_t* sense, uint8_t mode);
uint8_t STROKE_CountStraightPoints(const STROKE_SHAPE* shape, uint8_t first, uint8_t last);
uint8_t STROKE_CountStraightPairs(const STROKE_SHAPE* shape, uint8_t first, uint8_t last);
bool STROKE_IsOneSidedCurve(const Point8* p, int16_t first, int16_t last, int16_t threshold);
// Indices of points a..b (inclusive, first on ties): the highest (smallest
// y), lowest, leftmost and rightmost.
int STROKE_TopOf(const Point8* p, int a, int b);
int STROKE_BottomOf(const Point8* p, int a, int b);
int STROKE_LeftOf(const Point8* p, int a, int b);
int STROKE_RightOf(const Point8* p, int a, int b);
// GEOM_FindExtremePoint over a..b about r: the index, or -1 when the range is
// empty or outside 0..11; `value` receives the projection.
int STROKE_ExtremeOf(const Point8* p, int a, int b, Point8 r, uint16_t theta, bool maximum,
                     int16_t* value = nullptr);
// The first steps k..k+1 (k = 0..4) that cross the height `level` downward
// and upward: their indices (-1 when none) and the crossings' x (the step's
// midpoint, truncated toward zero).
void STROKE_FindLevelCrossings(const Point8* p, int level, int* down, int* downX, int* up, int* upX);
// box: {top, left, right, bottom}; segment: {y of a, x of a, x of b, y of b}.
bool GEOM_SegmentTouchesBox(const int16_t box[4], const int16_t segment[4]);

// ---- Accent machinery ------------------------------------------------------------

bool LATIN_IsGraveLetter(uint16_t c);
bool LATIN_IsAcuteLetter(uint16_t c);
bool LATIN_IsCircumflexLetter(uint16_t c);
bool LATIN_IsTildeLetter(uint16_t c);
bool LATIN_IsDiaeresisLetter(uint16_t c);
bool LATIN_IsRingLetter(uint16_t c);
bool LATIN_IsMacronLetter(uint16_t c);
bool LATIN_IsCaronLetter(uint16_t c);
bool LATIN_IsDotAboveLetter(uint16_t c);
uint16_t LATIN_GetAccentClass(uint16_t code);
uint16_t LATIN_GetBaseLetter(uint16_t code);
uint16_t LATIN_GetAccentedLetter(uint16_t accentClass, uint16_t code);
bool LATIN_GetAccentTableEntry(uint16_t row, int8_t accentClass, uint16_t* code);
bool LATIN_SetAccentedLetter(const RECOG_CONTEXT* context, int16_t row, int16_t accentClass);
int16_t LATIN_FindNearestAccent(const RECOG_CONTEXT* context, int16_t row, uint8_t accentClass,
                                uint16_t* penalty);
void LATIN_PromoteAccentedLetter(uint16_t accentClass);
void LATIN_MoveCodeFirst(uint16_t code);
bool STROKE_IsGraveMark(const STROKE_SHAPE* shapes, uint8_t s);
bool STROKE_IsAcuteMark(const STROKE_SHAPE* shapes, uint8_t s);
bool STROKE_IsCircumflexMark(const STROKE_SHAPE* shapes, uint8_t s);
bool STROKE_IsTildeMark(const STROKE_SHAPE* shapes, uint8_t s);
bool STROKE_IsRingMark(const STROKE_SHAPE* shapes, uint8_t s);
bool LATIN_CheckDottedI(const STROKE_SHAPE* shapes);
bool LATIN_IsDotOnI(const STROKE_SHAPE* shapes);
void LATIN_VerifyAccentMark(const STROKE_SHAPE* shapes, uint8_t s);

// ---- Rules run by the dispatcher ---------------------------------------------------

uint16_t LATIN_Rule_kh(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_bo(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_VX(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_t5(const STROKE_SHAPE* shapes);
uint16_t SYMBOL_Rule_less_c(const RECOG_CONTEXT* context, const STROKE_SHAPE* shapes);
uint16_t SYMBOL_Rule_bracket_c(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes);

// The inward dent between the upper and lower right bows of a 3 or B: 0,
// 100 or 200.
int16_t CHAR_GetRightDentPenalty(const STROKE_SHAPE& shape);

// ---- Rule groups ----------------------------------------------------------------------

int16_t LATIN_VerifyMixedCase(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                              STROKE_SHAPE* shapes, uint8_t n, uint8_t bits);
int16_t LATIN_VerifyUpper(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                          STROKE_SHAPE* shapes, uint8_t n, uint8_t bits);
int16_t LATIN_VerifyLower(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                          STROKE_SHAPE* shapes, uint8_t n, uint8_t bits);
int16_t DIGIT_Verify(const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes, uint8_t n, uint8_t bits);
int16_t SYMBOL_Verify(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes,
                      uint8_t n, uint8_t bits);
int16_t SYMBOL_VerifyParenDigit(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                                STROKE_SHAPE* shapes, uint8_t n, uint8_t bits);

// ---- Letter rules shared between the groups or reached by the tests -------------------

// Re-samples the first stroke of the stroke record to 24 points unless it
// already has them; false when the current ink cannot be re-sampled.
bool LATIN_Ensure24Points(const RECOG_CONTEXT* context);
uint16_t LATIN_Rule_sg(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_Jy(const RECOG_CONTEXT* context, const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_an(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_hk(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_hr(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_xy(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_za(const STROKE_SHAPE* shapes);
bool LATIN_HasStraightStem(STROKE_SHAPE* shapes, int mode);
uint16_t SYMBOL_ClassifyBracket(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes);

uint16_t LATIN_Rule_uw(const STROKE_SHAPE* shapes, const CHAR_INK_DATA* ink);
uint16_t LATIN_Rule_Nw_turn(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_nk(const STROKE_SHAPE* shapes, uint16_t first);
// Also decide the base letters of accented Latin letters: g or s, o or u,
// and the two-stroke R or n (c0 when the stem is not upright).
uint16_t LATIN_Rule_gs(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_ou(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_Rn2(const STROKE_SHAPE* shapes, uint16_t c0);
uint16_t LATIN_Rule_UW(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_Uv(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_nm(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_oc(STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_hk_ink(const CHAR_INK_DATA* ink, uint16_t first);

// ---- Digit and symbol rules the tests reach directly -------------------------------------

uint16_t DIGIT_Rule_19(STROKE_SHAPE* shapes);
uint16_t DIGIT_Rule_06(const STROKE_SHAPE* shapes);
uint16_t DIGIT_Rule_53(const STROKE_SHAPE* shapes);
uint16_t DIGIT_Rule_15(STROKE_SHAPE* shapes);
uint16_t DIGIT_Check_8(const STROKE_SHAPE* shapes);
uint16_t DIGIT_Check_2(const STROKE_SHAPE* shapes);
uint16_t SYMBOL_Rule_comma(const CHAR_INK_DATA* ink, uint16_t first);
// Named rules of the upper-case group: each answers one of its two codes.
uint16_t LATIN_Check_MWw(const STROKE_SHAPE* shapes, const STROKE_DATA* data);
int32_t LATIN_Penalty_H_curved(const STROKE_SHAPE* shapes);
int32_t LATIN_Penalty_M_curved(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_RK(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_MH(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_RH(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_SJ(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_TJ2(const STROKE_SHAPE* shapes);
// Named rules of the lower-case group.
uint16_t LATIN_Rule_hn(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_nh(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_nr(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_np(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_rp(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_le(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_lc(STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_rc(STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_sc(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_zf(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_zt(const STROKE_SHAPE* shapes);
int32_t LATIN_Penalty_k_curved(const STROKE_SHAPE* shapes);
int32_t LATIN_Penalty_t_tail(const STROKE_SHAPE* shapes);
int32_t LATIN_Penalty_t_curved(const STROKE_SHAPE* shapes);
// The named symbol rules: each answers the code it decides for, or the
// current first code (_ucMinModels[0]) to keep it; h0 and h1 are the
// inclusive heights of the first two strokes.
uint16_t SYMBOL_Rule_colon_excl(int h0, int h1);
uint16_t SYMBOL_Rule_colon_iexcl(int h0, int h1);
uint16_t SYMBOL_Rule_excl_bar(int h0, int h1);
uint16_t SYMBOL_Rule_iexcl_bar(int h0, int h1);
uint16_t SYMBOL_Rule_colon_semicolon(const STROKE_SHAPE* shapes, int h0, int h1);
uint16_t SYMBOL_Rule_semicolon_colon(const STROKE_SHAPE* shapes, int h1);
uint16_t SYMBOL_Rule_iexcl_semicolon(const STROKE_SHAPE* shapes);
uint16_t SYMBOL_Rule_semicolon_iquest(const STROKE_SHAPE* shapes);
uint16_t SYMBOL_Rule_paren_bar(STROKE_SHAPE* shapes);
uint16_t SYMBOL_Rule_paren_one(const RECOG_CONTEXT* context, const STROKE_SHAPE* shapes);
uint16_t SYMBOL_Check_backslash(const STROKE_SHAPE* shapes);
uint16_t SYMBOL_Check_question(const STROKE_SHAPE* shapes);
uint16_t SYMBOL_Check_hash(STROKE_SHAPE* shapes);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_VERIFY_H
