// Entry points of the engine's kana, Hangul, Arabic, accent and string
// recognizers as this build holds them: each answers that it found nothing
// and leaves the lists it is given as they were.
#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {

int16_t HANGUL_Recognize(RECOG_CONTEXT*, CHAR_INK_DATA*, RECOG_RESULT*, void*) { return 0; }
int16_t HANGUL_RecognizeStrokeRange(RECOG_CONTEXT*, const INK_DATA*, int16_t, int16_t, CHAR_INK_DATA*,
                                    RECOG_RESULT*) {
  return 0;
}
void HANGUL_CheckResult(RECOG_CONTEXT*, CHAR_INK_DATA*, RECOG_RESULT*) {}
void HANGUL_CheckMixedClasses(RECOG_CONTEXT*, const CHAR_INK_DATA*, STROKE_DATA*, RECOG_RESULT*, void*) {}
void HANGUL_RecognizeLine(RECOG_CONTEXT*, INK_DATA*) {}

}  // namespace tarvo
