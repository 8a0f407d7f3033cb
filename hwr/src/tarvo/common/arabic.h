// Arabic-script letter and Arabic-Indic digit verification: shape primitives
// and decision rules over the engine's stroke shapes. A rule answers a code,
// or 0 (5 for the teh family) for no decision.
#ifndef HWR_SRC_TARVO_COMMON_ARABIC_H
#define HWR_SRC_TARVO_COMMON_ARABIC_H

#include <cstdint>

#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {

// Shape primitives.
int16_t ARABIC_ClassifyMark(STROKE_SHAPE* shape);
// Takes a writable shape, unlike the const primitives below, so the signature does not promise
// that the shape is unchanged after the call. The result is a signed mark class, not a letter
// code, so the 0 and 5 answers of the letter rules do not apply to it.
int16_t ARABIC_ClassifyTahMark(STROKE_SHAPE* shape);
bool ARABIC_HasLoop(const STROKE_SHAPE* shapes, int16_t k, int16_t limit);
bool ARABIC_HasHook(const STROKE_SHAPE* shape, int16_t threshold);
int16_t ARABIC_CountBumps(const STROKE_SHAPE* shape, int16_t from, int16_t to, int16_t tolerance);
bool ARABIC_IsSmoothStroke(const STROKE_SHAPE* shapes);

// Letter rules.
uint16_t ARABIC_DecideTehFamily(STROKE_SHAPE* shapes);
// With a non-const pointer the rule is free to write to the shapes. A caller that tries several
// rules in turn on the same shapes can rely on them staying as they were only across the rules
// that take const pointers.
uint16_t ARABIC_DecideTteh(STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideAlefMark(STROKE_SHAPE* shapes);
// The only letter rule that also needs the recognition context, which it takes as const, so a
// caller holding only shapes cannot use it.
uint16_t ARABIC_DecideFehQaf(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideWawDal(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideHamzaWaw(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideLamAlefMaksura(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideSheenTheh(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideDadSheen(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideWawHamzaZain(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideWawHamzaThal(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideWawHamzaAlefHamza(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideAinHah(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideKhahGhain(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideKhahGhainByBend(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideSeenSad(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideDadSheenByLoop(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideAlefMaksuraSeen(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideBehYeh(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideNoonYehHamza(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideTehThehByWidth(STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideThalZain(STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideAlefMaksuraHamza(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideKafYehHamza(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideQafTeh(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideWawAlefMaksura(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideTehSheen(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideSadWaw(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideDadFeh(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideJehTheh(const STROKE_SHAPE* shapes);
// Shares its pair of letters with the ByTurn rule below, but only this one takes the shapes as
// writable. The order of the two calls can therefore matter when both get the same shapes.
uint16_t ARABIC_DecideDdalRreh(STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideDdalRrehByTurn(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecidePehBeh(STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideSheenJeh(const STROKE_SHAPE* shape);
uint16_t ARABIC_DecideQafTehByLoop(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideFehNoon(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideWawHamzaYehHamza(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideAlefMaksuraNoonGhunna(const STROKE_SHAPE* shapes);
uint16_t ARABIC_DecideYehHamzaThal(STROKE_SHAPE* shapes);
// The input code is passed by value, so the caller's own copy never changes. A decision arrives
// only as the return value, and an answer of 0 must not be stored as if it were a letter.
uint16_t ARABIC_DecideSadHeh(const STROKE_SHAPE* shape, uint16_t input);
uint16_t ARABIC_DecideDalHeh(const STROKE_SHAPE* shape, uint16_t input);
uint16_t ARABIC_DecideTahKhah(const STROKE_SHAPE* shapes);

// Digit rules (stroke 0 re-normalised to 24 points).
uint16_t ARABIC_DecideDigitTwoThree(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data);
// The ink is read-only here but the stroke data is not. Keep a copy of any stroke data that is
// needed unchanged after a digit rule has run.
uint16_t ARABIC_DecideDigitOne(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data);
uint16_t ARABIC_DecideDigitTwoSix(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data);
uint16_t ARABIC_DecideDigitSixNine(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data);
uint16_t ARABIC_DecideDigitFiveEight(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data);
uint16_t ARABIC_DecideDigitOneSix(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data);
uint16_t ARABIC_DecideDigitEightNine(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data);
// The three shape tests answer yes or no instead of a code, so false does not tell a rejected
// shape from an undecided one. They also take the shapes as writable.
bool ARABIC_IsDigitOneShape(STROKE_SHAPE* shapes);
bool ARABIC_IsDigitTwoShape(STROKE_SHAPE* shapes);
bool ARABIC_IsDigitFourShape(STROKE_SHAPE* shapes);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_ARABIC_H
