// Entry points of the engine's kana, Hangul, Arabic, accent and string
// recognizers as this build holds them: each answers that it found nothing
// and leaves the lists it is given as they were.
#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {


}  // namespace tarvo
