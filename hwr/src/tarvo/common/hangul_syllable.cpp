// The list of composed Hangul syllables of one recognition and the
// candidate list built from it.
#include <algorithm>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {

// Collects composed syllables with their scores, lower being better, and turns them into the
// result's candidate list. HANGUL_InsertSyllable keeps the best entries within the capacity, and
// HANGUL_BuildCandidateList picks them out in rising order of score. Picking marks the entries in
// the shared list as used, so the list must be filled anew before another build. The remaining
// functions judge a syllable: whether its code may be put out, what joined strokes cost and which
// layout its vowel has.
SyllableList gHangulSyllables;

void HANGUL_InsertSyllable(SyllableEntry* list, int capacity, SyllableEntry entry, uint8_t* count) {
  if (list == nullptr || count == nullptr) return;
  capacity = std::clamp(capacity, 0, kHangulSyllableListSize);
  if (*count > capacity) *count = static_cast<uint8_t>(capacity);
  if (*count < capacity) {
    list[(*count)++] = entry;
    return;
  }
  if (capacity == 0) return;
  // Among equally bad entries the first is the one replaced.
  int worst = 0;
  for (int i = 1; i < capacity; ++i) {
    if (list[i].score > list[worst].score) worst = i;
  }
  // A full list keeps its entries against a new one that is no better.
  if (entry.score < list[worst].score) list[worst] = entry;
}

bool HANGUL_CheckComposedCode(const TarvoContext* context, uint16_t code, int16_t* penalty) {
  if (HANGUL_ToKsc5601(code, 0) != kHangulNoCode) return true;
  if (context == nullptr || (context->modeFlags & kHangulOutJamo) == 0) return false;
  // The 18 is added to what the caller has gathered so far, so the penalty must be initialised
  // before the call.
  if (penalty != nullptr) *penalty = static_cast<int16_t>(*penalty + 18);
  return true;
}

void HANGUL_BuildCandidateList(const TarvoContext* context, TarvoResultList* result) {
  if (result == nullptr) return;
  result->count = 0;
  SyllableList& list = gHangulSyllables;
  if (context == nullptr || context->candidateLimit < 1 || list.count < 1) return;
  const int listCount = std::min<int>(list.count, kHangulSyllableListSize);
  // A repeated code uses up a round without adding a candidate, so the result can be shorter than
  // the limit. With limit 3 and scores A 5, A 7, B 9, C 12 the result is A, B.
  const int rounds = std::min<int>({context->candidateLimit, listCount, kMaxCandidates});
  for (int round = 0; round < rounds; ++round) {
    int best = -1;
    for (int i = 0; i < listCount; ++i) {
      if (list.entries[i].score < kHangulNoMatch && (best < 0 || list.entries[i].score < list.entries[best].score)) {
        best = i;
      }
    }
    if (best < 0) continue;
    bool present = false;
    for (int k = 0; k < result->count; ++k) present = present || result->entries[k].code == list.entries[best].code;
    if (!present) {
      TarvoCandidate& c = result->entries[result->count++];
      c = TarvoCandidate{};
      c.code = list.entries[best].code;
      c.score = list.entries[best].score;
    }
    list.entries[best].score = kHangulNoMatch;
  }
}

namespace hangul_syllable {

// Whether feature point p of the segment record is the first (or the last)
// point of stroke s.
bool StrokeBegins(int s, int p) {
  const FeaturePointRecord& r = gHangulFeatureRecord;
  return s >= 0 && s < r.strokeCount && s < kMaxCharStrokes && r.strokeStart[s] == p;
}

bool StrokeEnds(int s, int p) {
  const FeaturePointRecord& r = gHangulFeatureRecord;
  return s >= 0 && s < r.strokeCount && s < kMaxCharStrokes && r.strokeStart[s + 1] - 1 == p;
}

}  // namespace hangul_syllable

bool HANGUL_GetInitialVowelJoinPenalty(const SyllableHypothesis* h, unsigned consonant, unsigned vowel,
                                       int16_t* penalty) {
  if (penalty == nullptr) return true;
  // A vowel that begins its own stroke was not joined to the consonant, so the join costs nothing;
  // without a hypothesis the table decides.
  if (h != nullptr && hangul_syllable::StrokeBegins(h->vowelFirstStroke, h->vowelFirstPoint)) {
    *penalty = 0;
  } else {
    *penalty = HANGUL_LookUpInitialVowelJoin(consonant, vowel);
  }
  return true;
}

bool HANGUL_GetVowelFinalJoinPenalty(const SyllableHypothesis* h, unsigned vowel, unsigned consonant,
                                     int16_t* penalty) {
  if (penalty == nullptr) return true;
  // Likewise free when the vowel's last point ends its stroke.
  if (h != nullptr && hangul_syllable::StrokeEnds(h->vowelLastStroke, h->vowelLastPoint)) {
    *penalty = 0;
  } else {
    *penalty = HANGUL_LookUpVowelFinalJoin(vowel, consonant);
  }
  return true;
}

int HANGUL_GetVowelLayout(uint16_t vowel) {
  // Only exact codes match: 384 gives 1, but 385 gives 0.
  switch (vowel) {
    case 384:
    case 576:
    case 608:
    case 736:
    case 832:
      return 1;
    case 416:
    case 448:
    case 480:
    case 640:
    case 672:
    case 704:
    case 864:
      return 2;
    default:
      return 0;
  }
}

}  // namespace tarvo
