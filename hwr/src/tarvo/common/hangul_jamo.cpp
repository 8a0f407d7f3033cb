// Recognition of one isolated Hangul letter: a consonant matched as a whole
// against the final-consonant templates, a vowel matched as the vowel of each
// syllable hypothesis, and the two readings merged.
#include <algorithm>
#include <cstring>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {
namespace hangul_jamo {

// Strokes a vowel letter is usually written with, by vowel index.
constexpr int ExpectedStrokes(unsigned index) {
  // The index is the template code shifted right by five, so code 64 gives 2 and expects two
  // strokes. An unlisted index yields 0, which no real span matches, so such a vowel takes the
  // stroke-count penalty whenever that mode is on.
  switch (index) {
    case 2: case 6: case 12: case 19: case 27: return 2;
    case 3: case 4: case 7: case 10: case 15: case 18: case 22: case 23: return 3;
    case 5: case 11: case 13: case 20: return 4;
    case 14: case 21: return 5;
    case 26: case 28: return 1;
    default: return 0;
  }
}

TarvoBox SpanBox(const TarvoInk* ink, int first, int end) {
  TarvoBox box;
  // strokeEnd[i] acts as the boundary before stroke i, so the pair covers strokes first up to but
  // not including end.
  INK_GetBoundingBox(ink->points, ink->strokeEnd[first], ink->strokeEnd[end], &box);
  return box;
}

// Copies the span and builds its turning-point and segment records.
bool Prepare(const TarvoContext* context, const TarvoInk* ink, int first, int end, TarvoWorkInk* working) {
  // The copy must come first, because both later steps work on the copied strokes. The records are
  // globals, so each call replaces what the previous reading left there.
  if (!INK_CopyStrokeRange(ink, static_cast<int16_t>(first), static_cast<int16_t>(end), working)) return false;
  HANGUL_FindTurningPoints(context, working);
  return HANGUL_ResampleSegments(working, &gHangulTurningRecord, &gHangulFeatureRecord);
}

}  // namespace hangul_jamo

uint16_t HANGUL_GetJohabJamoCode(uint16_t code) {
  const uint16_t consonant = static_cast<uint16_t>(code & 0x7C00);
  if (consonant == 0) return 0;
  // These three values stay in bits 10 to 14; any other consonant moves down to the low five bits,
  // so 0x0800 becomes 2.
  if (consonant == 0x2000 || consonant == 0x4C00 || consonant == 0x6400) return consonant;
  return static_cast<uint16_t>(consonant >> 10);
}

// Acts only as a veto on two-stroke ink: a missing match or record, or any other stroke count, is
// accepted.
bool HANGUL_AcceptVowelJamo(const TemplateMatch* match, const FeaturePointRecord* t) {
  if (match == nullptr || t == nullptr || t->strokeCount != 2) return true;
  const int end1 = t->strokeStart[1] - 1;
  const int start2 = t->strokeStart[1];
  // Both conditions must hold. With the first stroke ending at x 50, a second stroke starting at x
  // 44 and y 61 is rejected, while one starting at x 45 is kept.
  if (match->code == 64 && t->points[start2].x + 5 < t->points[end1].x && t->points[start2].y > 60) return false;
  if (match->code == 192 && t->points[0].y > 47) return false;
  return true;
}

bool HANGUL_HasCandidate(const TarvoResultList* list, uint16_t code) {
  for (int i = 0; i < list->count; ++i) {
    if (list->entries[i].code == code) return true;
  }
  return false;
}

// Lower scores are better. Each code appears once with its best score, and the closing sort keeps
// the worst entry last, which is the slot a full list gives up.
void HANGUL_InsertJamoCandidate(TarvoResultList* list, const TarvoCandidate& entry, int capacity) {
  capacity = std::clamp(capacity, 1, kMaxCandidates);
  bool placed = false;
  for (int i = 0; i < list->count; ++i) {
    if (list->entries[i].code == entry.code) {
      if (entry.score < list->entries[i].score) list->entries[i] = entry;
      placed = true;
      break;
    }
  }
  if (!placed) {
    if (list->count < capacity) {
      list->entries[list->count++] = entry;
    } else if (entry.score < list->entries[capacity - 1].score) {
      list->entries[capacity - 1] = entry;
    }
  }
  CAND_SortByScore(list->entries, list->count);
}

// Stretches the points to the proportions of box while keeping their longer side about the same. A
// 100 by 100 shape fitted to a 200 by 50 box turns (50, 50) into (50, 12). Scaling is about the
// origin, so the shape's offset scales too.
void HANGUL_FitToInkAspect(Point8* points, int count, const TarvoBox& box) {
  if (points == nullptr || count < 1) return;
  TarvoBox own;
  INK_GetByteBoundingBox(points, 0, count, &own);
  // Edges are inclusive, so a single point has size 1 and the divisions below stay defined.
  const int w = own.right + 1 - own.left, h = own.bottom + 1 - own.top;
  const int W = box.right + 1 - box.left, H = box.bottom + 1 - box.top;
  const int M = std::max(w, h), N = std::max(W, H);
  if (w <= 0 || h <= 0 || N <= 0 || W <= 0 || H <= 0) return;
  for (int i = 0; i < count; ++i) {
    // Integer division runs left to right, so regrouping the factors changes the rounding. The
    // clamp stops a stretched offset from wrapping in the byte.
    points[i].x = static_cast<uint8_t>(std::clamp(points[i].x * W / w * M / N, 0, 255));
    points[i].y = static_cast<uint8_t>(std::clamp(points[i].y * H / h * M / N, 0, 255));
  }
}

// Same scaling for 16-bit ink points, so results are not limited to 0..255.
void HANGUL_FitToInkAspect16(INK_POINT* points, int count, const TarvoBox& box) {
  if (points == nullptr || count < 1) return;
  TarvoBox own;
  INK_GetBoundingBox(points, 0, static_cast<int16_t>(count), &own);
  const int w = own.right + 1 - own.left, h = own.bottom + 1 - own.top;
  const int W = box.right + 1 - box.left, H = box.bottom + 1 - box.top;
  const int M = std::max(w, h), N = std::max(W, H);
  if (w <= 0 || h <= 0 || N <= 0 || W <= 0 || H <= 0) return;
  for (int i = 0; i < count; ++i) {
    points[i].x = static_cast<int16_t>(points[i].x * W / w * M / N);
    points[i].y = static_cast<int16_t>(points[i].y * H / h * M / N);
  }
}

bool HANGUL_RecognizeConsonantJamo(const TarvoContext* context, const TarvoInk* ink, int first, int end,
                                   TarvoWorkInk* working, TarvoResultList* list) {
  using namespace hangul_jamo;
  if (first >= end || end - first > 8 || !Prepare(context, ink, first, end, working)) return false;
  InputPattern pattern{};
  const int16_t key = TPL_ComputeKey(&gHangulTurningRecord, 0, working->strokeCount, kHangulKindFinal, 0, &pattern);
  if (key < 0) return false;
  // Matches are left in the template matcher's own state, and TPL_PopBestMatch draws from it, so
  // drain them before matching another bucket.
  TPL_MatchBucket(context, key, &pattern, 0);
  list->count = 0;
  TemplateMatch m;
  while (list->count < 4 && TPL_PopBestMatch(&m)) {
    TarvoCandidate& c = list->entries[list->count++];
    // Clears the whole slot first, so fields not set below hold no values from earlier use.
    c = TarvoCandidate{};
    c.score = static_cast<int16_t>(m.score);
    c.aux = m.flags;
    c.code = (context->modeFlags & RECOG_MODE_CODE_KSSM) != 0 ? HANGUL_GetJohabJamoCode(m.code) : m.code;
  }
  if (list->count == 0) return false;
  HANGUL_CheckConsonantJamo(context, list, working, SpanBox(ink, first, end));
  return true;
}

bool HANGUL_RecognizeVowelJamo(const TarvoContext* context, const TarvoInk* ink, int first, int end,
                               TarvoWorkInk* working, TarvoResultList* list) {
  using namespace hangul_jamo;
  if (first >= end || end - first > 5 || !Prepare(context, ink, first, end, working)) return false;
  // Hypotheses come from both records, so this has to follow Prepare.
  HANGUL_BuildHypotheses(context, &gHangulFeatureRecord, &gHangulTurningRecord);
  list->count = 0;
  InputPattern pattern{};
  for (int k = 0; k < gHangulHypotheses.count; ++k) {
    const uint16_t vowel = gHangulHypotheses.entries[k].vowelCode;
    const int16_t key = TPL_ComputeKey(&gHangulTurningRecord, 0, working->strokeCount, kHangulKindVowel, vowel, &pattern);
    // A hypothesis without a usable key is skipped, and the others can still supply candidates.
    if (key < 0) continue;
    TPL_MatchBucket(context, key, &pattern, vowel);
    TemplateMatch m;
    // A vetoed match still uses up one of the four tries for this hypothesis.
    for (int n = 0; n < 4 && TPL_PopBestMatch(&m); ++n) {
      if (!HANGUL_AcceptVowelJamo(&m, &gHangulTurningRecord)) continue;
      int score = m.score;
      if ((context->modeFlags & RECOG_MODE_HANGUL_STROKES) != 0 && ExpectedStrokes(m.code >> 5) != working->strokeCount) {
        // Raises the score, and so lowers the rank, without dropping the vowel: a 30 becomes 50.
        score += 20;
      }
      TarvoCandidate c{};
      c.code = m.code;
      c.score = static_cast<int16_t>(score);
      c.aux = m.flags;
      c.box = TarvoBox{};
      // Different hypotheses can yield the same vowel; the insertion folds them into one entry.
      HANGUL_InsertJamoCandidate(list, c, context->candidateLimit);
    }
  }
  if (list->count < 1) return false;
  HANGUL_CheckVowelJamo(context, list, working, SpanBox(ink, first, end));
  return true;
}

int16_t HANGUL_RecognizeJamo(const TarvoContext* context, const TarvoInk* ink, int first, int end,
                             TarvoWorkInk* working, TarvoResultList* result) {
  if (context == nullptr || ink == nullptr || working == nullptr || result == nullptr) return 0;
  if (first >= end || first < 0 || end > ink->strokeCount) return 0;
  TarvoContext copy = *context;
  // Both readings work with the full capacity, so the caller's smaller limit cannot cut a
  // candidate before merging and kind resolution. The original limit is applied at the end.
  copy.candidateLimit = kMaxCandidates;
  result->count = 0;
  uint16_t c = 0;
  int s = 5000;
  if ((context->modeFlags & RECOG_MODE_HANGUL_WHOLE) != 0 &&
      HANGUL_RecognizeConsonantJamo(&copy, ink, first, end, working, result)) {
    // The best consonant is saved now because the merge may change which entry is first.
    c = result->entries[0].code;
    s = result->entries[0].score;
  }
  if ((context->modeFlags & RECOG_MODE_HANGUL_SHORT) != 0) {
    TarvoResultList vowels{};
    // Reuses working, overwriting the consonant pass's copy with the same stroke span.
    if (HANGUL_RecognizeVowelJamo(&copy, ink, first, end, working, &vowels)) {
      CAND_MergeLists(result, &vowels);
      if (result->count < 1) return 0;
      // The kind is resolved only when both readings gave a nonzero best code, so the initial 5000
      // in s is never passed on.
      if (vowels.entries[0].code != 0 && c != 0) {
        HANGUL_ResolveJamoKind(&copy, result, c, vowels.entries[0].code, s, working,
                               hangul_jamo::SpanBox(ink, first, end));
      }
    }
  }
  if (result->count < 1) return 0;
  // A negative limit counts as zero. With ten results and a limit of three, entries 3 to 9 are
  // cleared before the count drops.
  const int wanted = std::max<int>(context->candidateLimit, 0);
  if (result->count > wanted) {
    for (int i = wanted; i < result->count; ++i) result->entries[i] = TarvoCandidate{};
    result->count = static_cast<int16_t>(wanted);
  }
  for (int i = 0; i < result->count; ++i) {
    // Conversion comes last, so the merge and kind resolution see the codes as the two readings
    // stored them.
    result->entries[i].code = HANGUL_ToOutputCode(result->entries[i].code, context->modeFlags);
  }
  return 1;
}

}  // namespace tarvo
