// Entry points of the engine's kana, Hangul, Arabic, accent and string
// recognizers as this build holds them: each answers that it found nothing
// and leaves the lists it is given as they were.
#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {

void LATIN_VerifyAccents(const CHAR_INK_DATA*, STROKE_SHAPE*, RECOG_CONTEXT*) {}
void LATIN_RecognizeByDecomposition(RECOG_CONTEXT*, const CHAR_INK_DATA*, STROKE_DATA*, STROKE_SHAPE*,
                                    RECOG_RESULT*, uint16_t* base, uint16_t* mark) {
  *base = 0;
  *mark = 0;
}
void VIET_CorrectLetter(RECOG_CONTEXT*, STROKE_SHAPE*, STROKE_DATA*, RECOG_RESULT*, uint16_t, uint16_t) {}

}  // namespace tarvo
