// Cut refinement of joined Hangul components and the split record.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {

void HANGUL_RefineCuts(SyllableHypothesis*) {}
void HANGUL_BuildSplitRecord(SyllableHypothesis*, const FeaturePointRecord*, const FeaturePointRecord*,
                             FeaturePointRecord*) {}

}  // namespace tarvo
