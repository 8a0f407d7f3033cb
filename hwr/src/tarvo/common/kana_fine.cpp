// Per-character decision rules of the kana path. This build holds none of
// them yet: both dispatchers answer "no decision" (0) and the stroke-shape
// check leaves the list as it is, so the template order stands.
#include "hwr/src/tarvo/common/kana.h"

namespace tarvo {

uint16_t KANA_FineClassifyHiragana(const STROKE_VIEW*, const STROKE_DATA*, const STROKE_SHAPE*, uint16_t,
                                   uint16_t) {
  return 0;
}

uint16_t KANA_FineClassifyKatakana(const STROKE_VIEW*, const STROKE_DATA*, const STROKE_SHAPE*, uint8_t,
                                   uint16_t, uint16_t) {
  return 0;
}

void KANA_CheckStrokeShape(RECOG_RESULT*, const STROKE_VIEW*, const STROKE_DATA*, const STROKE_SHAPE*) {}

}  // namespace tarvo
