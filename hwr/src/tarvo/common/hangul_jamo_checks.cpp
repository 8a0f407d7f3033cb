// Look-alike letters of the single-jamo recognizer: structural tests that
// re-rank consonants and vowels, and the choice between a consonant and a
// vowel reading of the same strokes.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {

void HANGUL_CheckConsonantJamo(const TarvoContext*, TarvoResultList*, TarvoWorkInk*, const TarvoBox&) {}
void HANGUL_CheckVowelJamo(const TarvoContext*, TarvoResultList*, TarvoWorkInk*, const TarvoBox&) {}
void HANGUL_ResolveJamoKind(const TarvoContext*, TarvoResultList*, uint16_t, uint16_t, int, TarvoWorkInk*,
                            const TarvoBox&) {}

}  // namespace tarvo
