// Latin accents and Vietnamese letters of the character path: the language
// filter, the mark-stroke tests and the re-decision of an accented head, the
// base-letter, mark-below and look-alike checks, and the decomposition of a
// Vietnamese letter into its body and its marks.
#ifndef HWR_SRC_TARVO_COMMON_ACCENT_H
#define HWR_SRC_TARVO_COMMON_ACCENT_H

#include <cstdint>

#include "hwr/src/tarvo/common/verify.h"
#include "hwr/src/tarvo/common/word.h"

namespace tarvo {

// ---- Mark strokes (stroke t of the shapes) ---------------------------------------

// Chord direction, side of the bulge, bulge and turn of a mark stroke; false
// when no output is asked for.
bool LATIN_AnalyzeMarkStroke(const STROKE_SHAPE* shape, uint16_t* direction, uint16_t* side, uint8_t* bulge,
                             uint16_t* turn);
uint16_t LATIN_MarkGraveOrMacron(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkAcuteOrMacron(STROKE_SHAPE* shapes, uint8_t t);
bool LATIN_MarkIsAcute(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkCircumflexOrMacron(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkTildeOrMacron(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkCircumflexOrRing(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkAcuteOrCircumflex(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkAcuteOrCircumflexWide(STROKE_SHAPE* shapes, uint8_t t);
bool LATIN_MarkIsDot(const STROKE_DATA* strokes, uint8_t t);
uint16_t LATIN_MarkDiaeresisOrRing(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkCaronOrAcute(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkMacronOrAcute(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkAcuteOrCaron(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkTildeOrCaron(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkRingOrCaron(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkMacronOrCaron(STROKE_SHAPE* shapes, uint8_t t);
uint16_t LATIN_MarkCircumflexOrCaron(STROKE_SHAPE* shapes, uint8_t t);

// ---- Accent verification of the head (_ucMinModels[0]) --------------------------

void LATIN_VerifyAccentedLetter(const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes, RECOG_CONTEXT* context);
void LATIN_CheckAccentMark(const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes, RECOG_CONTEXT* context);
void LATIN_CheckDiaeresis(STROKE_SHAPE* shapes, RECOG_CONTEXT* context);
void LATIN_CheckLAcuteCaron(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes);
void LATIN_CheckIAcute(RECOG_CONTEXT* context, STROKE_SHAPE* shapes);

// ---- Base letters, marks below and look-alikes ------------------------------------

bool LATIN_HasMarkBelow(uint16_t code);
void LATIN_SetBaseRow(const RECOG_CONTEXT* context, int16_t row);
void LATIN_CheckLookAlikes(const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes, RECOG_CONTEXT* context);
void LATIN_CheckBaseLetter(STROKE_SHAPE* shapes, RECOG_CONTEXT* context, uint16_t flags);
void LATIN_CheckMarkBelow(RECOG_CONTEXT* context, STROKE_SHAPE* shapes);
uint16_t LATIN_CheckThorn(STROKE_SHAPE* shapes, uint16_t flags);
// Decision rules on one stroke shape or on a shape array; each answers one
// of its letters (some the code given to them when undecided).
uint16_t LATIN_DecideLAcuteI(STROKE_SHAPE* shapes);
uint16_t LATIN_DecideAAOgonek(const STROKE_SHAPE& s);
uint16_t LATIN_DecideUUOgonek(const STROKE_SHAPE& s);
uint16_t LATIN_DecideAOgonekUOgonek(const STROKE_SHAPE& s);
uint16_t LATIN_DecideAAOgonekTwoStrokes(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideLIOgonek(const STROKE_SHAPE& s);
uint16_t LATIN_DecideLLCedilla(const STROKE_SHAPE& s);
uint16_t LATIN_DecideIOgonekLCedilla(const STROKE_SHAPE& s, uint16_t given);
uint16_t LATIN_DecideLCedillaS(const STROKE_SHAPE& s);
uint16_t LATIN_DecideLCedillaIOgonek(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideTIOgonek(const STROKE_SHAPE& s);
uint16_t LATIN_DecideIIOgonek(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideSmallIOgonek(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideTTCedilla(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideSmallTTCedilla(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideFLStroke(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideTLStroke(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideAeU(const STROKE_SHAPE& s, uint16_t given);
uint16_t LATIN_DecideThornD(const STROKE_SHAPE& s, uint16_t given);
uint16_t LATIN_DecideThornB(const STROKE_SHAPE& s, uint16_t given);
uint16_t LATIN_DecideThornP(const STROKE_SHAPE& s, uint16_t given);
uint16_t LATIN_DecideThornPD(const STROKE_SHAPE* shapes, uint16_t given);
bool LATIN_IsThornBowl(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideIY(const STROKE_SHAPE& s);
uint16_t LATIN_DecideLS(const STROKE_SHAPE& s);
uint16_t LATIN_DecideRN(const STROKE_SHAPE& s, uint16_t given);
uint16_t LATIN_DecideIT(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideYZ(const STROKE_SHAPE& s);
uint16_t LATIN_DecideGY(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideKR(const STROKE_SHAPE* shapes);
uint16_t LATIN_DecideLR(const STROKE_SHAPE& s, uint16_t given);
uint16_t LATIN_DecideLZ(const STROKE_SHAPE& s);
// Letter rules of the lower- and mixed-case groups that the checks above ask.
uint16_t LATIN_Rule_ac(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_au(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_nu(const RECOG_CONTEXT* context, const STROKE_SHAPE* shapes, uint16_t c0);
uint16_t LATIN_Rule_Rn(const STROKE_SHAPE* shapes, uint16_t c0);
uint16_t LATIN_Rule_qy(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_CL(STROKE_SHAPE* shapes, uint16_t c0);
uint16_t LATIN_Rule_Ga(const STROKE_SHAPE* shapes);
uint16_t LATIN_Rule_Ec(const STROKE_SHAPE* shapes);

// ---- Decomposition of Vietnamese letters --------------------------------------------

// The shapes of the strokes outside first..last, rescaled together into
// 0..100; false when a pointer is missing or no stroke remains.
bool EFEATURE_ShapesOutsideRange(const STROKE_SHAPE* shapes, int16_t n, STROKE_SHAPE* out, int16_t first,
                                 int16_t last);
// The box is {left, top, right, bottom} of the points to rescale.
void EFEATURE_RescalePoint(const int16_t box[4], Point8* point);
void EFEATURE_UpdateQuadrantBits(STROKE_SHAPE* shape);
bool LATIN_RecognizeBaseLetters(RECOG_CONTEXT* context, CHAR_INK_DATA* ink, STROKE_SHAPE* shapes,
                                STROKE_DATA* strokes, RECOG_RESULT** bases, uint8_t* markFlags);
void LATIN_CheckMarkCandidate(const STROKE_SHAPE* mark, const STROKE_DATA* strokes, RECOG_RESULT* result,
                              uint16_t flags);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_ACCENT_H
