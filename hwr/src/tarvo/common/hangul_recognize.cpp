// Recognition of one handwritten Hangul syllable: the vowel hypotheses of the
// ink are matched component by component against the Korean templates, the
// matches composed into syllables scored by template distance, placement and
// the sizes each component usually has, and the best distinct syllables
// handed out.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/segmentation.h"
#include "hwr/src/tarvo/wrapper/converter.h"

namespace tarvo {

// Scratch stroke record for a vowel that does not start and end on stroke boundaries.
// HANGUL_MatchHypotheses rebuilds it for each such hypothesis and sets its counts back to zero
// afterwards, so nothing in it outlives that hypothesis.
FeaturePointRecord gHangulSplitRecord;

namespace hangul_recognize {

// {width, height without final, width, height with final}, by vowel index.
struct VowelSize {
  // v[0] and v[1] are compared when the syllable has no final consonant, v[2] and v[3] when it has
  // one.
  int8_t v[4];
};
// A vowel without an entry is measured against 127 by 127, so it pays a large size penalty instead
// of being rejected: a 60 by 60 vowel costs (67 + 67) / 2 = 67.
constexpr VowelSize kNoSize{{127, 127, 127, 127}};

// The index is the five-bit vowel field of the syllable code, that is (code & 0x3E0) >> 5.
constexpr VowelSize VowelSizeOf(unsigned index) {
  switch (index) {
    case 2: return {{23, 69, 20, 37}};
    case 3: return {{23, 69, 20, 38}};
    case 4: return {{26, 69, 24, 40}};
    case 5: return {{28, 70, 24, 43}};
    case 6: return {{32, 68, 29, 37}};
    case 7: return {{38, 69, 36, 38}};
    case 10: return {{33, 68, 30, 38}};
    case 11: return {{40, 69, 40, 39}};
    case 12: return {{66, 33, 64, 20}};
    case 13: return {{66, 68, 66, 41}};
    case 14: return {{66, 67, 64, 42}};
    case 15: return {{65, 68, 60, 43}};
    case 18: return {{66, 35, 66, 24}};
    case 19: return {{69, 37, 65, 20}};
    case 20: return {{69, 63, 61, 43}};
    case 21: return {{70, 64, 66, 43}};
    case 22: return {{69, 67, 62, 46}};
    case 23: return {{69, 39, 65, 23}};
    case 26: return {{68, 9, 66, 9}};
    case 27: return {{68, 68, 62, 43}};
    case 28: return {{6, 69, 5, 37}};
    default: return kNoSize;
  }
}

// Initial consonant sizes by consonant index and layout class.
struct InitialSize {
  unsigned index;
  // The row is the layout class from HANGUL_GetVowelLayout. In a row, columns 0 and 1 are width
  // and height without a final consonant, columns 2 and 3 the same with one.
  int8_t s[3][4];
};
constexpr InitialSize kInitialSizes[] = {
    {1, {{33, 44, 32, 31}, {40, 39, 38, 22}, {32, 28, 31, 22}}},
    {2, {{43, 43, 43, 30}, {52, 37, 54, 25}, {44, 29, 43, 24}}},
    {4, {{45, 39, 42, 26}, {47, 30, 43, 19}, {39, 24, 35, 18}}},
    {7, {{45, 42, 42, 29}, {47, 31, 45, 22}, {40, 25, 38, 21}}},
    {8, {{52, 40, 51, 29}, {59, 35, 58, 25}, {50, 28, 49, 24}}},
    {9, {{43, 49, 42, 36}, {47, 38, 46, 28}, {42, 33, 39, 28}}},
    {17, {{37, 43, 36, 31}, {44, 33, 43, 24}, {37, 27, 32, 24}}},
    {18, {{35, 48, 34, 34}, {40, 37, 39, 28}, {34, 35, 34, 28}}},
    {19, {{47, 46, 47, 34}, {54, 36, 55, 29}, {53, 36, 55, 28}}},
    {21, {{39, 45, 38, 32}, {46, 36, 44, 25}, {38, 30, 36, 24}}},
    {22, {{49, 44, 48, 32}, {55, 38, 56, 27}, {47, 31, 47, 26}}},
    {23, {{34, 36, 32, 25}, {37, 28, 34, 19}, {32, 23, 28, 18}}},
    {24, {{43, 44, 41, 32}, {49, 37, 48, 26}, {43, 31, 41, 26}}},
    {25, {{51, 43, 51, 32}, {58, 35, 61, 27}, {52, 30, 52, 27}}},
    {26, {{43, 52, 42, 39}, {49, 42, 48, 32}, {42, 37, 38, 30}}},
    {27, {{37, 46, 36, 34}, {41, 37, 42, 26}, {35, 31, 34, 25}}},
    {28, {{42, 45, 40, 34}, {47, 36, 45, 27}, {41, 32, 38, 27}}},
    {29, {{46, 47, 45, 35}, {54, 37, 54, 28}, {50, 33, 54, 28}}},
    {30, {{40, 53, 39, 40}, {46, 40, 44, 30}, {40, 37, 37, 30}}},
};

// Final consonant sizes {width, height} by consonant index and layout class.
struct FinalSize {
  unsigned index;
  int8_t s[3][2];
};
constexpr FinalSize kFinalSizes[] = {
    {1, {{41, 26}, {44, 24}, {35, 24}}},  {2, {{55, 27}, {58, 25}, {57, 23}}},  {3, {{66, 29}, {62, 26}, {62, 25}}},
    {4, {{43, 21}, {48, 20}, {39, 18}}},  {5, {{63, 29}, {53, 29}, {53, 29}}},  {6, {{56, 31}, {55, 30}, {53, 29}}},
    {7, {{51, 27}, {54, 25}, {50, 24}}},  {9, {{48, 30}, {50, 27}, {43, 27}}},  {10, {{62, 32}, {59, 30}, {59, 29}}},
    {11, {{63, 29}, {63, 29}, {62, 28}}}, {12, {{62, 31}, {62, 28}, {62, 28}}}, {13, {{61, 31}, {65, 29}, {61, 28}}},
    {14, {{63, 28}, {63, 25}, {62, 25}}}, {15, {{61, 32}, {62, 32}, {61, 32}}}, {16, {{65, 33}, {62, 32}, {61, 31}}},
    {17, {{42, 26}, {45, 24}, {38, 23}}}, {18, {{37, 30}, {39, 29}, {34, 28}}}, {20, {{62, 31}, {60, 29}, {60, 29}}},
    {21, {{49, 28}, {54, 27}, {47, 25}}}, {22, {{57, 28}, {50, 24}, {52, 25}}}, {23, {{35, 22}, {39, 20}, {31, 19}}},
    {24, {{54, 28}, {54, 28}, {53, 27}}}, {26, {{53, 33}, {51, 31}, {51, 30}}}, {27, {{50, 29}, {43, 30}, {41, 29}}},
    {28, {{48, 30}, {50, 27}, {47, 29}}}, {29, {{60, 31}, {58, 29}, {57, 28}}}, {30, {{42, 34}, {44, 32}, {41, 32}}},
};

// {minimum horizontal, minimum vertical, maximum horizontal, maximum vertical}
// offset of the final consonant, by layout class.
constexpr int kFinalPlacement[3][4] = {{-127, -127, 127, 15}, {-10, -127, 127, 0}, {-127, -127, 127, 0}};

// layout must be 0, 1 or 2, since it indexes the table unchecked. A consonant that is not listed
// keeps 127 by 127 and so gets a high size penalty rather than an error.
void InitialSizeOf(unsigned index, int layout, bool withFinal, int* w, int* h) {
  *w = 127;
  *h = 127;
  for (const InitialSize& s : kInitialSizes) {
    if (s.index == index) {
      *w = s.s[layout][withFinal ? 2 : 0];
      *h = s.s[layout][withFinal ? 3 : 1];
    }
  }
}

void FinalSizeOf(unsigned index, int layout, int* w, int* h) {
  *w = 127;
  *h = 127;
  for (const FinalSize& s : kFinalSizes) {
    if (s.index == index) {
      *w = s.s[layout][0];
      *h = s.s[layout][1];
    }
  }
}

// What one component match works with: the input pattern and the consonant
// shape of the pair tests.
struct Scratch {
  InputPattern pattern;
  ComponentPattern shape;
};

// True when the vowel covers complete strokes of the feature record, from the first point of one
// stroke to the last point of the same or a later one. The stroke numbers are range-checked first
// because they index strokeStart; the entry after the last stroke is read too, as the end of that
// stroke.
bool IsWholeStroke(const SyllableHypothesis& h) {
  const FeaturePointRecord& r = gHangulFeatureRecord;
  if (h.vowelFirstStroke < 0 || h.vowelLastStroke < h.vowelFirstStroke || h.vowelLastStroke >= r.strokeCount) {
    return false;
  }
  return h.vowelFirstPoint == r.strokeStart[h.vowelFirstStroke] &&
         h.vowelLastPoint == r.strokeStart[h.vowelLastStroke + 1] - 1;
}

// Scales a component's box by the ink's aspect (height * 100 / width): the
// horizontal edges of a tall ink, the vertical edges of a wide one.
void CorrectByAspect(TarvoBox* box, int aspect) {
  // With aspect 200 a left edge of 40 becomes 20; with aspect 50 a top edge of 40 becomes 20. An
  // aspect of zero or less leaves the box as it is, which also keeps the division away from zero.
  if (aspect > 100) {
    box->left = static_cast<int16_t>(box->left * 100 / aspect);
    box->right = static_cast<int16_t>(box->right * 100 / aspect);
  } else if (aspect >= 1) {
    box->top = static_cast<int16_t>(box->top * aspect / 100);
    box->bottom = static_cast<int16_t>(box->bottom * aspect / 100);
  }
}

// Box of the points [first, end), with end exclusive and both limits clamped to the points the
// record holds.
TarvoBox PointBox(const FeaturePointRecord* r, int first, int end) {
  TarvoBox b;
  INK_GetByteBoundingBox(r->points, std::max(first, 0), std::min<int>(end, r->pointCount), &b);
  return b;
}

// Pops up to four matches of the last bucket match into buffer.
int PopMatches(TemplateMatch* buffer) {
  int n = 0;
  // All slots start as "no match", so those beyond the returned count can still be read and
  // compared by score.
  for (int i = 0; i < 4; ++i) buffer[i] = TemplateMatch{0, 0, static_cast<uint16_t>(kHangulNoMatch)};
  while (n < 4 && TPL_PopBestMatch(&buffer[n])) ++n;
  return n;
}

// Raises the best score to 31 and the others by as much; an entry pushed to
// 300 ends the list.
void ApplyScoreFloor(TemplateMatch* buffer, int* count) {
  // Lower scores are better, and buffer[0] is taken to be the best. Scores 11, 25 and 285 get 20
  // added: the first two become 31 and 45, the third would reach 305, so it is marked as no match
  // and the count drops to 2.
  if (*count < 1 || buffer[0].score >= 31) return;
  const int add = 31 - buffer[0].score;
  for (int i = 0; i < *count; ++i) {
    const int s = buffer[i].score + add;
    if (s >= kHangulNoMatch) {
      buffer[i].score = static_cast<uint16_t>(kHangulNoMatch);
      *count = i;
      return;
    }
    buffer[i].score = static_cast<uint16_t>(s);
  }
}

// Keeps the first three of up to four matches. Unused slots get code 0 and the no-match score,
// which is what ends the candidate loops in HANGUL_ComposeSyllables.
void CopyCandidates(const TemplateMatch* buffer, int count, TemplateMatch* out) {
  for (int i = 0; i < 3; ++i) {
    out[i] = i < count ? buffer[i] : TemplateMatch{0, 0, static_cast<uint16_t>(kHangulNoMatch)};
  }
}

int StrokeOfPoint(const FeaturePointRecord* r, int p) {
  for (int s = 0; s < r->strokeCount; ++s) {
    if (p < r->strokeStart[s + 1]) return s;
  }
  return r->strokeCount - 1;
}

}  // namespace hangul_recognize

// Matches the strokes from matchVowelStroke up to, but not including, matchFinalStroke against the
// vowel the hypothesis assumes. Both stroke numbers must be set for the given record beforehand.
// On failure vowelScore becomes kHangulNoMatch, which makes the composition skip the hypothesis.
bool HANGUL_MatchVowel(const TarvoContext* context, const FeaturePointRecord* record, void* scratch,
                       SyllableHypothesis* h) {
  using namespace hangul_recognize;
  auto* work = static_cast<Scratch*>(scratch);
  // The low four bits mark a variant of the hypothesis and are not part of the vowel, so they are
  // removed before the template lookup.
  const uint16_t vowel = static_cast<uint16_t>(h->vowelCode & ~0xFu);
  const int16_t key = TPL_ComputeKey(record, h->matchVowelStroke, h->matchFinalStroke, kHangulKindVowel, vowel,
                                     &work->pattern);
  if (key < 0) {
    h->vowelScore = kHangulNoMatch;
    return false;
  }
  TPL_MatchBucket(context, key, &work->pattern, vowel);
  TemplateMatch m;
  if (!TPL_PopBestMatch(&m)) {
    h->vowelScore = kHangulNoMatch;
    return false;
  }
  const int score = std::max<int>(m.score, 26);
  h->vowelFlags = m.flags;
  // The template score, at least 26, is added to the score the hypothesis already carries, so
  // penalties given earlier are kept.
  h->vowelScore = static_cast<int16_t>(h->vowelScore + score);
  h->vowelWidth = static_cast<uint8_t>(gHangulPatternWidth);
  h->vowelHeight = static_cast<uint8_t>(gHangulPatternHeight);
  h->vowelPartBox1 = TarvoBox{};
  h->vowelPartBox2 = TarvoBox{};
  // Flag 0x4000 marks a template with two parts, and bits 12 and 13 hold the stroke count of the
  // first part less one: flags 0x5000 give s = 2. The strokes are divided there and both boxes
  // kept, as LayoutPenalty needs them later. The stroke indices are clamped to the end of the
  // record.
  if ((m.flags & 0x4000) != 0 && HANGUL_GetVowelLayout(vowel) == 2) {
    const int s = ((m.flags >> 12) & 3) + 1;
    const int start = record->strokeStart[h->matchVowelStroke];
    const int middle = record->strokeStart[std::min<int>(h->matchVowelStroke + s, record->strokeCount)];
    const int end = record->strokeStart[std::min<int>(h->matchFinalStroke, record->strokeCount)];
    h->vowelPartBox1 = PointBox(record, start, middle);
    h->vowelPartBox2 = PointBox(record, middle, end);
    CorrectByAspect(&h->vowelPartBox1, record->aspect);
    CorrectByAspect(&h->vowelPartBox2, record->aspect);
    const TarvoBox& a = h->vowelPartBox1;
    const TarvoBox& b = h->vowelPartBox2;
    // The proportions of the parts are tested against each other: a first part more than twice as
    // wide as the second is high costs 20, and a second part wider than both dimensions of the
    // first costs 15. Both can apply, for 35 in all.
    if (a.right - a.left > 2 * (b.bottom - b.top)) h->vowelScore = static_cast<int16_t>(h->vowelScore + 20);
    if (b.right - b.left > std::max(a.bottom - a.top, a.right - a.left)) {
      h->vowelScore = static_cast<int16_t>(h->vowelScore + 15);
    }
  }
  return true;
}

namespace hangul_recognize {

// The consonant of strokes [first, end) of the record as kind: matches into
// buffer, floor, pair tests, extent. False when nothing matched.
bool MatchConsonant(TarvoWorkInk* ink, const TarvoContext* context, const FeaturePointRecord* record, Scratch* work,
                    SyllableHypothesis* h, int first, int end, int kind, TemplateMatch* buffer, int* count,
                    TarvoBox* box, uint8_t* width, uint8_t* height) {
  const int16_t key = TPL_ComputeKey(record, first, end, kind, 0, &work->pattern);
  if (key < 0) return false;
  // The pattern's box and size are globals, so they are copied here, ahead of the matching and
  // shape calls. They reach the caller only at the end: when no key or no template is found, the
  // caller's width is not touched, and a width of 0 goes on meaning "not matched yet".
  const TarvoBox patternBox = gHangulPatternBox;
  const int16_t patternWidth = gHangulPatternWidth;
  const int16_t patternHeight = gHangulPatternHeight;
  TPL_MatchBucket(context, key, &work->pattern, h->vowelCode);
  *count = PopMatches(buffer);
  if (*count == 0) return false;
  ApplyScoreFloor(buffer, count);
  bool shape;
  // The shape for the pair tests comes from different sources: an initial consonant is cut from
  // the feature record by its point position, a final one is built from the strokes [first, end)
  // of the record being matched.
  if (kind == kHangulKindInitial) {
    shape = HANGUL_BuildLeadPattern(&gHangulFeatureRecord, h->initialCut + 1, &work->shape);
  } else {
    shape = HANGUL_BuildStrokePattern(ink, record, first, end, &work->shape);
  }
  // The pair tests receive the count by pointer and can change it, which is why it is tested once
  // more on return.
  if (shape && *count > 0) HANGUL_CheckConsonantPairs(ink, record, &work->shape, buffer, count, first);
  *width = static_cast<uint8_t>(patternWidth);
  *height = static_cast<uint8_t>(patternHeight);
  *box = patternBox;
  CorrectByAspect(box, record->aspect);
  return *count > 0;
}

}  // namespace hangul_recognize

bool HANGUL_MatchInitial(TarvoWorkInk* ink, const TarvoContext* context, const FeaturePointRecord* record,
                         void* scratch, SyllableHypothesis* h) {
  using namespace hangul_recognize;
  // Marked as no match up front, so each early return leaves a hypothesis that the composition
  // will skip.
  h->initialCandidates[0].score = kHangulNoMatch;
  TemplateMatch buffer[4];
  int count = 0;
  if (!MatchConsonant(ink, context, record, static_cast<Scratch*>(scratch), h, 0, h->matchVowelStroke,
                      kHangulKindInitial, buffer, &count, &h->initialBox, &h->initialWidth, &h->initialHeight)) {
    return false;
  }
  // Runs on all matches, up to four, before they are cut down to three, so what it does to the
  // buffer can still affect which candidates are kept.
  if (context != nullptr && (context->optionFlags & 0x3F8) != 0) {
    HANGUL_CheckDoubleConsonant(context, buffer, count, record, h, scratch);
  }
  CopyCandidates(buffer, count, h->initialCandidates);
  return true;
}

// The final consonant is everything from matchFinalStroke to the end of the record. A failure
// leaves the first score at no match, which differs from a syllable that simply has no strokes
// after its vowel.
bool HANGUL_MatchFinal(TarvoWorkInk* ink, const TarvoContext* context, const FeaturePointRecord* record,
                       void* scratch, SyllableHypothesis* h) {
  using namespace hangul_recognize;
  h->finalCandidates[0].score = kHangulNoMatch;
  TemplateMatch buffer[4];
  int count = 0;
  if (!MatchConsonant(ink, context, record, static_cast<Scratch*>(scratch), h, h->matchFinalStroke,
                      record->strokeCount, kHangulKindFinal, buffer, &count, &h->finalBox, &h->finalWidth,
                      &h->finalHeight)) {
    return false;
  }
  CopyCandidates(buffer, count, h->finalCandidates);
  return true;
}

// Matches vowel, initial and final consonant of each hypothesis in that order, reusing consonant
// matches between hypotheses with the same cut. Returns 0 only if the work memory cannot be
// allocated; 1 does not mean that anything matched.
int HANGUL_MatchHypotheses(TarvoWorkInk* ink, const TarvoContext* context) {
  using namespace hangul_recognize;
  auto* scratch = static_cast<Scratch*>(varnel::Memory::Allocate(sizeof(Scratch)));
  if (scratch == nullptr) return 0;
  HypothesisTable& t = gHangulHypotheses;
  // All cuts are refined before the matching starts, because the loop below compares the cuts of
  // later entries with the current one to share consonant results.
  for (int k = 0; k < t.count; ++k) {
    if (!IsWholeStroke(t.entries[k])) HANGUL_RefineCuts(&t.entries[k]);
  }
  for (int k = 0; k < t.count; ++k) {
    SyllableHypothesis& h = t.entries[k];
    const FeaturePointRecord* record;
    // Tested again because refining may have moved the cuts. Whole strokes are matched directly in
    // the turning point record; otherwise a record is built in which the components are separate
    // strokes.
    if (IsWholeStroke(h)) {
      h.matchVowelStroke = h.vowelFirstStroke;
      h.matchFinalStroke = static_cast<int8_t>(h.vowelLastStroke + 1);
      record = &gHangulTurningRecord;
    } else {
      std::memset(&gHangulSplitRecord, 0, sizeof(gHangulSplitRecord));
      HANGUL_BuildSplitRecord(&h, &gHangulTurningRecord, &gHangulFeatureRecord, &gHangulSplitRecord);
      record = &gHangulSplitRecord;
    }
    const bool split = record == &gHangulSplitRecord;
    // Without a vowel the consonants are not tried; the no-match vowel score already rules the
    // hypothesis out.
    if (!HANGUL_MatchVowel(context, record, scratch, &h)) {
      h.vowelCode = static_cast<uint16_t>(h.vowelCode & ~0xFu);
    } else {
      const bool variant = (h.vowelCode & 0xF) != 0;
      // A width other than 0 means an earlier hypothesis with the same initial cut has already
      // supplied this consonant.
      if (h.initialWidth == 0) {
        HANGUL_MatchInitial(ink, context, record, scratch, &h);
        // A variant keeps its initial match to itself, since the bucket match was made with the
        // variant bits still in vowelCode. They are cleared only after HANGUL_MatchInitial for
        // that reason; clearing them earlier would change what it passes on.
        if (!variant) {
          for (int j = k + 1; j < t.count; ++j) {
            SyllableHypothesis& o = t.entries[j];
            if (o.initialCut == h.initialCut && o.initialWidth == 0) {
              std::memcpy(o.initialCandidates, h.initialCandidates, sizeof(h.initialCandidates));
              o.initialWidth = h.initialWidth;
              o.initialHeight = h.initialHeight;
              o.initialBox = h.initialBox;
            }
          }
        } else {
          h.vowelCode = static_cast<uint16_t>(h.vowelCode & ~0xFu);
        }
      } else {
        h.vowelCode = static_cast<uint16_t>(h.vowelCode & ~0xFu);
      }
      // Called after the copies above, so whatever it changes in this hypothesis does not spread
      // to those sharing the consonant.
      HANGUL_CheckInitialVowelLayout(record, &h);
      // A final consonant is looked for only if strokes are left after the vowel and the initial
      // consonant matched. With no strokes left finalWidth is not set here, and the composition
      // takes a width of 0 as "no final".
      if (record->strokeCount > h.matchFinalStroke && h.initialCandidates[0].score != kHangulNoMatch) {
        if (h.finalWidth == 0) {
          HANGUL_MatchFinal(ink, context, record, scratch, &h);
          for (int j = k + 1; j < t.count; ++j) {
            SyllableHypothesis& o = t.entries[j];
            if (o.finalCut == h.finalCut && o.finalWidth == 0) {
              std::memcpy(o.finalCandidates, h.finalCandidates, sizeof(h.finalCandidates));
              o.finalWidth = h.finalWidth;
              o.finalHeight = h.finalHeight;
              o.finalBox = h.finalBox;
            }
          }
        }
        HANGUL_CheckVowelFinalLayout(record, &h);
      }
    }
    if (split) {
      gHangulSplitRecord.strokeCount = 0;
      gHangulSplitRecord.pointCount = 0;
    }
  }
  varnel::Memory::Deallocate(scratch);
  return 1;
}

namespace hangul_recognize {

// Penalty of the vowel's two parts and of the final consonant's placement.
int LayoutPenalty(const SyllableHypothesis& h, int layout) {
  // Each lim entry bounds how far the initial's right edge may pass the final's left edge and its
  // bottom edge the final's top. In layout 0 a vertical overlap of 21 exceeds the limit of 15 by 6
  // and costs 6 * 5 / 2 = 15.
  const FeaturePointRecord& r = gHangulFeatureRecord;
  int p = 0;
  if (h.finalWidth != 0) {
    const int hh = h.initialBox.right - h.finalBox.left;
    const int v = h.initialBox.bottom - h.finalBox.top;
    const int* lim = kFinalPlacement[layout];
    int sum = 0;
    if (hh < lim[0]) sum += lim[0] - hh;
    if (hh > lim[2]) sum += hh - lim[2];
    if (v < lim[1]) sum += lim[1] - v;
    if (v > lim[3]) sum += v - lim[3];
    // An initial consonant reaching below the bottom of the final adds four for each unit, up to
    // 30, before the scaling by 5 / 2.
    if (h.initialBox.bottom > h.finalBox.bottom) sum += std::min(4 * (h.initialBox.bottom - h.finalBox.bottom), 30);
    p = sum * 5 / 2;
  }
  if ((h.vowelFlags & 0x4000) == 0) return p;
  if (layout == 2) {
    // e is the gap between the second part and whatever lies furthest right of the initial and the
    // first part. Up to 15 is free, 20 costs 5, and from 35 on the cost stays at 20.
    const int e = h.vowelPartBox2.left - std::max(h.initialBox.right, h.vowelPartBox1.right);
    if (e > 15) p += e < 35 ? e - 15 : 20;
    // Positive when the second part lies wholly above the first. A gap of 9 costs 6, one of 22
    // costs 19, and from 23 on the cost is 20.
    const int g = h.vowelPartBox1.top - h.vowelPartBox2.bottom;
    if (g > 8) p += g < 23 ? g - 3 : 20;
  } else if (layout == 1 && h.vowelLastStroke - h.vowelFirstStroke == 1) {
    const int end1 = r.strokeStart[h.vowelFirstStroke + 1];
    const int first2 = r.strokeStart[h.vowelLastStroke];
    const TarvoBox b1 = PointBox(&r, h.vowelFirstPoint, end1);
    const TarvoBox b2 = PointBox(&r, first2, h.vowelLastPoint + 1);
    int y;
    // The wider of the two strokes is taken, and the higher of its two ends must not lie above the
    // middle of the initial consonant; y grows downwards.
    if (b2.right - b2.left > b1.right - b1.left) {
      y = std::min(r.points[first2].y, r.points[h.vowelLastPoint].y);
    } else {
      y = std::min(r.points[h.vowelFirstPoint].y, r.points[end1 - 1].y);
    }
    if (y < h.initialBox.top + (h.initialBox.bottom - h.initialBox.top) / 2) p += 40;
  } else if (layout == 0 && h.vowelLastStroke - h.vowelFirstStroke == 1 && IsWholeStroke(h)) {
    const int s1 = h.vowelFirstStroke;
    const int s2 = h.vowelLastStroke;
    const TarvoBox b1 = PointBox(&r, r.strokeStart[s1], r.strokeStart[s1 + 1]);
    const TarvoBox b2 = PointBox(&r, r.strokeStart[s2], r.strokeStart[s2 + 1]);
    const int e1 = b1.bottom - b1.top;
    const int e2 = b2.bottom - b2.top;
    // The stroke with the smaller vertical extent is taken as the bar, the other as the stem.
    // Equal extents leave that undecided and cost the same 20 as a badly placed stem.
    if (e1 == e2) {
      p += 20;
    } else {
      const int bar = e1 < e2 ? s1 : s2;
      const int stem = e1 < e2 ? s2 : s1;
      const int a = r.points[r.strokeStart[bar]].x;
      const int b = r.points[r.strokeStart[bar + 1] - 1].x;
      const int lo = std::min(a, b);
      const int hi = std::max(a, b);
      const int w = hi - lo;
      const int x = r.points[r.strokeStart[stem]].x;
      // Penalises a stem that starts in the middle fifth of the bar, where its side is unclear.
      // For a bar from x = 10 to 60 that is between 30 and 40, limits excluded.
      if (x > lo + 2 * w / 5 && x < hi - 2 * w / 5) p += 20;
    }
  }
  return p;
}

}  // namespace hangul_recognize

// Combines up to three initial and three final candidates of each hypothesis into syllable codes
// and inserts the scored ones into gHangulSyllables. Lower is better. If a syllable was composed
// and out is given, it receives a copy of the hypothesis behind the best score; otherwise out is
// left alone.
void HANGUL_ComposeSyllables(const TarvoContext* context, SyllableTrace* out) {
  using namespace hangul_recognize;
  SyllableList& list = gHangulSyllables;
  list.count = 0;
  int best = 32767;
  int bestHypothesis = -1;
  const HypothesisTable& t = gHangulHypotheses;
  for (int k = 0; k < t.count; ++k) {
    const SyllableHypothesis& h = t.entries[k];
    // A final that was tried without success may also have width 0. Testing its score here keeps
    // such a hypothesis from being composed as a syllable without a final, which would ignore part
    // of the ink.
    if (h.vowelScore == kHangulNoMatch || h.initialCandidates[0].score == kHangulNoMatch ||
        h.finalCandidates[0].score == kHangulNoMatch) {
      continue;
    }
    const uint16_t vowel = static_cast<uint16_t>(h.vowelCode & 0x3E0u);
    const int layout = HANGUL_GetVowelLayout(vowel);
    const int p = LayoutPenalty(h, layout);
    const unsigned u = vowel >> 5;
    const VowelSize vs = VowelSizeOf(u);
    for (int a = 0; a < 3; ++a) {
      const TemplateMatch& ic = h.initialCandidates[a];
      // Candidates are stored from the front, so the first empty slot ends the list.
      if (ic.score >= kHangulNoMatch || ic.code == 0) break;
      const unsigned i = (ic.code >> 10) & 0x1F;
      int16_t j1 = 0;
      HANGUL_GetInitialVowelJoinPenalty(&h, i, u, &j1);
      if (h.finalWidth == 0) {
        const uint16_t code = static_cast<uint16_t>(vowel | 0x8000 | (ic.code & 0x7C00));
        int16_t e = 0;
        if (!HANGUL_CheckComposedCode(context, code, &e)) continue;
        int w, hh;
        InitialSizeOf(i, layout, false, &w, &hh);
        // The sum is divided by the number of components, 2 here and 3 with a final, so that both
        // kinds of syllable compare on one scale. Vowel 30, initial 31, initial size off by 6 and
        // 4 and vowel size off by 3 and 4 give (30 + 31 + 5 + 3) / 2 = 34.
        const int score = (e + h.vowelScore + j1 + (std::abs(w - h.initialWidth) + std::abs(hh - h.initialHeight)) / 2 +
                           (std::abs(vs.v[0] - h.vowelWidth) + std::abs(vs.v[1] - h.vowelHeight)) / 2 + p + ic.score) /
                          2;
        HANGUL_InsertSyllable(list.entries, kHangulSyllableListSize, {code, static_cast<int16_t>(score)}, &list.count);
        // Strictly less, so on equal scores the earlier hypothesis stays the best.
        if (score < best) {
          best = score;
          bestHypothesis = k;
        }
        continue;
      }
      for (int b = 0; b < 3; ++b) {
        const TemplateMatch& fc = h.finalCandidates[b];
        if (fc.score >= kHangulNoMatch || fc.code == 0) break;
        const unsigned f = (fc.code >> 10) & 0x1F;
        int16_t j2 = 0;
        HANGUL_GetVowelFinalJoinPenalty(&h, u, f, &j2);
        // Bit 15 is set, the initial sits in bits 10 to 14, the vowel in 5 to 9 and the final in 0
        // to 4. Consonant templates hold their index in bits 10 to 14, so the final's is shifted
        // down: initial 2, vowel 3 and final 5 give 0x8865.
        const uint16_t code = static_cast<uint16_t>(vowel | 0x8000 | (ic.code & 0x7C00) | f);
        int16_t e = 0;
        if (!HANGUL_CheckComposedCode(context, code, &e)) continue;
        int w, hh, wf, hf;
        InitialSizeOf(i, layout, true, &w, &hh);
        FinalSizeOf(f, layout, &wf, &hf);
        const int score =
            (e + h.vowelScore + j1 + j2 + (std::abs(w - h.initialWidth) + std::abs(hh - h.initialHeight)) / 2 +
             (std::abs(vs.v[2] - h.vowelWidth) + std::abs(vs.v[3] - h.vowelHeight)) / 2 +
             (std::abs(wf - h.finalWidth) + std::abs(hf - h.finalHeight)) / 2 + p + ic.score + fc.score) /
            3;
        HANGUL_InsertSyllable(list.entries, kHangulSyllableListSize, {code, static_cast<int16_t>(score)}, &list.count);
        if (score < best) {
          best = score;
          bestHypothesis = k;
        }
      }
    }
  }
  if (bestHypothesis >= 0 && out != nullptr) out->best = t.entries[bestHypothesis];
}

// Runs the whole recognition of one syllable; each step reads global tables filled by the one
// before, so the order is fixed and two calls must not overlap. Returns 1 only with at least one
// candidate. Steps that fail before the candidate list is built return 0 with result untouched, so
// callers must test the return value first.
int16_t HANGUL_RecognizeSyllable(TarvoContext* context, TarvoWorkInk* ink, TarvoResultList* result,
                                 SyllableTrace* out) {
  if (context == nullptr || ink == nullptr || result == nullptr) return 0;
  // Zeroed so that no consonant width from the previous syllable is mistaken for a finished match.
  std::memset(&gHangulHypotheses, 0, sizeof(gHangulHypotheses));
  TPL_ClearMatches();
  // The cap is written to the caller's context and stays there after the call.
  if (context->candidateLimit > kMaxCandidates) context->candidateLimit = kMaxCandidates;
  if (!HANGUL_FindTurningPoints(context, ink)) return 0;
  if (!HANGUL_ResampleSegments(ink, &gHangulTurningRecord, &gHangulFeatureRecord)) return 0;
  if (!HANGUL_BuildHypotheses(context, &gHangulFeatureRecord, &gHangulTurningRecord)) return 0;
  if (HANGUL_MatchHypotheses(ink, context) == 0) return 0;
  HANGUL_ComposeSyllables(context, out);
  HANGUL_BuildCandidateList(context, result);
  TarvoBox box;
  INK_GetBoundingBox(ink->points, 0, ink->pointCount, &box);
  if (result->count < 1) return 0;
  // Codes are converted only now, since composition and list building work on the internal bit
  // fields. All candidates get the same box, that of the whole ink.
  for (int i = 0; i < result->count; ++i) {
    result->entries[i].code = HANGUL_ToOutputCode(result->entries[i].code, context->modeFlags);
    result->entries[i].box = box;
  }
  // The trace points at the global record, not at a copy, so its contents last only until the next
  // recognition.
  if (out != nullptr) out->record = &gHangulFeatureRecord;
  return 1;
}

// The engine's character and segment recognition reach the syllable and
// letter recognizers through these entries.
int16_t HANGUL_Recognize(RECOG_CONTEXT* context, CHAR_INK_DATA* ink, RECOG_RESULT* list, void* work) {
  return HANGUL_RecognizeSyllable(context, ink, list, static_cast<SyllableTrace*>(work));
}

int16_t HANGUL_RecognizeStrokeRange(RECOG_CONTEXT* context, const INK_DATA* ink, int16_t first, int16_t end,
                                    CHAR_INK_DATA* working, RECOG_RESULT* list) {
  return HANGUL_RecognizeJamo(context, ink, first, end, working, list);
}

// Accepts the ink as one syllable if the best candidate scores 79 or less and the ink is less than
// twice as wide as high: 99 by 50 passes, 100 by 50 does not. The working copy is static, so calls
// share it and must not overlap.
bool HANGUL_IsSingleCharacter(const RECOG_CONTEXT* context, const INK_DATA* ink) {
  if (context == nullptr || ink == nullptr) return false;
  static TarvoWorkInk working;
  if (!INK_CopyInk(&working, ink)) return false;
  // The box of the ink as written (recognition normalises the working ink).
  TarvoBox box;
  INK_GetBoundingBox(working.points, 0, working.pointCount, &box);
  // A local copy keeps both the cleared mode flags and the candidate cap set by
  // HANGUL_RecognizeSyllable out of the caller's context.
  TarvoContext local = *context;
  local.modeFlags &= ~static_cast<uint32_t>(RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL_SHORT);
  TarvoResultList result{};
  if (HANGUL_RecognizeSyllable(&local, &working, &result, nullptr) == 0 || result.count < 1 ||
      result.entries[0].score > 79) {
    return false;
  }
  return box.right - box.left < (box.bottom - box.top) * 2;
}

void HANGUL_RecognizeLine(RECOG_CONTEXT* context, INK_DATA* ink) { TarvoBuildKoreanLattices(context, ink); }

}  // namespace tarvo
