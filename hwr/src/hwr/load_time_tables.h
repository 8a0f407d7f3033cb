// Tables of the core library shared with the Tarvo engine and the language
// model, built at load time. None has a lock.
#ifndef HWR_SRC_HWR_LOAD_TIME_TABLES_H
#define HWR_SRC_HWR_LOAD_TIME_TABLES_H

#include <cstdint>
#include <string>
#include <vector>

#include "hwr/src/hwr/recognizer/reco_block.h"

// Characters the Tarvo engine may return; empty means no restriction.
extern std::wstring gTarvoCharacterSet;

// Korean block lattices of the Tarvo engine; empty until its Korean sentence
// recognition fills it.
extern std::vector<varnel::TriangularMatrix<varnel::hwr::RecoBlock>> gTarvoBlockLattices;

// Score defaults of the Tarvo result converter: the unscored value, then 5000.
extern const double gTarvoScoreDefaults[2];

// English contractions as pairs: entry 2k a word ending, entry 2k+1 the word
// it stands for (empty for "'s" and "n't").
constexpr int32_t kEnglishContractionCount = 14;
extern const std::wstring gEnglishContractions[kEnglishContractionCount];

#endif  // HWR_SRC_HWR_LOAD_TIME_TABLES_H
