// Routines shared by the cursive feature extractors (size normalisation and
// ink counts), declared as members of the extractor interface.
#ifndef HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_HELPERS_H
#define HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_HELPERS_H

#include "hwr/src/cursive/features/cursive_feature_extractor.h"

#endif  // HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_HELPERS_H
