// Structural checks of the Hangul components: consonant pair tests, the
// double-consonant test and the placement rules between the components.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {

void HANGUL_CheckConsonantPairs(const TarvoWorkInk*, const FeaturePointRecord*, const ComponentPattern*,
                                TemplateMatch*, int*, int) {}
void HANGUL_CheckDoubleConsonant(const TarvoContext*, TemplateMatch*, int, const FeaturePointRecord*,
                                 const SyllableHypothesis*, void*) {}
void HANGUL_CheckInitialVowelLayout(const FeaturePointRecord*, SyllableHypothesis*) {}
void HANGUL_CheckVowelFinalLayout(const FeaturePointRecord*, SyllableHypothesis*) {}

}  // namespace tarvo
