// Input patterns of Hangul components and their template bucket keys: a
// component's strokes are scaled into the frame of its kind, and the key
// groups templates by stroke count and by how often the pen turns back in x
// and in y.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {

TarvoBox gHangulPatternBox = {{32767}, {32767}, {0}, {0}};
int16_t gHangulPatternWidth = 0;
int16_t gHangulPatternHeight = 0;

namespace hangul_key {

// Target width and height of each pattern kind.
constexpr int kFrame[6][2] = {{21, 42}, {65, 20}, {62, 50}, {42, 29}, {0, 0}, {42, 29}};

// Reversals below this amplitude are jitter.
constexpr int kJitter = 4;

}  // namespace hangul_key

// Covers points first to end - 1, with both edges of the box inclusive. An empty range leaves top
// and left at 32767 and right and bottom at 0, which shows as left greater than right.
void INK_GetByteBoundingBox(const Point8* points, int first, int end, TarvoBox* box) {
  box->top = 32767;
  box->left = 32767;
  box->right = 0;
  box->bottom = 0;
  for (int i = first; i < end; ++i) {
    box->top = std::min<int16_t>(box->top, points[i].y);
    box->left = std::min<int16_t>(box->left, points[i].x);
    box->right = std::max<int16_t>(box->right, points[i].x);
    box->bottom = std::max<int16_t>(box->bottom, points[i].y);
  }
}

// The range counts strokes, not points, and pattern->kind must be set beforehand because it
// selects the frame. The limits are checked before anything is written to the pattern, but a bad
// stroke start fails midway, so after false its contents must not be used.
bool TPL_BuildInputPattern(const FeaturePointRecord* record, int first, int end, InputPattern* pattern) {
  if (record == nullptr || pattern == nullptr) return false;
  const int strokes = end - first;
  if (first < 0 || strokes < 0 || end > record->strokeCount || end > kMaxCharStrokes ||
      strokes > kHangulPatternStrokes) {
    return false;
  }
  if (pattern->kind > 5) return false;
  const int start = record->strokeStart[first];
  const int count = record->strokeStart[end] - start;
  if (start < 0 || count < 0 || count > kHangulPatternPoints || start + count > kHangulFeaturePoints) {
    return false;
  }
  INK_GetByteBoundingBox(record->points, start, start + count, &gHangulPatternBox);
  // The + 1 counts both edge columns, so a single dot has width 1 and can be divided by. It also
  // keeps scaled values inside the frame: for width 21 and target 42 the largest offset 20 becomes
  // 40.
  const int w = gHangulPatternBox.right + 1 - gHangulPatternBox.left;
  const int h = gHangulPatternBox.bottom + 1 - gHangulPatternBox.top;
  gHangulPatternWidth = static_cast<int16_t>(w);
  gHangulPatternHeight = static_cast<int16_t>(h);
  pattern->strokeCount = static_cast<uint8_t>(strokes);
  pattern->pointCount = static_cast<uint8_t>(count);
  for (int s = 0; s <= strokes; ++s) {
    const int relative = record->strokeStart[first + s] - start;
    if (relative < 0 || relative > count) return false;
    pattern->strokeStart[s] = static_cast<uint8_t>(relative);
  }
  if (count == 0) return true;
  const int tw = hangul_key::kFrame[pattern->kind][0];
  const int th = hangul_key::kFrame[pattern->kind][1];
  // Scale numerators and denominators for x and y.
  int xn = tw, xd = w, yn = th, yd = h;
  // A very flat shape of kind 1 takes the x scale for y as well, or a bar would be stretched to
  // full height: at 60 by 5 the offset 4 stays 4 instead of becoming 16. Kind 0 does the same for
  // very narrow shapes, with the axes swapped.
  if (pattern->kind == 1 && 5 * h < 2 * w && h < th) {
    yn = tw;
    yd = w;
  } else if (pattern->kind == 0 && 7 * w < h && w < tw) {
    xn = th;
    xd = h;
  }
  for (int i = 0; i < count; ++i) {
    const Point8 p = record->points[start + i];
    pattern->points[i].x = static_cast<uint8_t>((p.x - gHangulPatternBox.left) * xn / xd);
    pattern->points[i].y = static_cast<uint8_t>((p.y - gHangulPatternBox.top) * yn / yd);
  }
  return true;
}

// Reads every second byte, so the address of the first x or y walks that one coordinate of the
// points. The values 0, 10, 7, 20, 5 give 1: the dip to 7 is ignored, the fall from 20 counts.
int16_t TPL_CountReversals(const uint8_t* values, int first, int count) {
  if (values == nullptr || first < 0 || count < 3) return 0;
  auto at = [&](int i) { return static_cast<int>(values[2 * i]); };
  int anchor = at(first);
  int extreme = at(first + 1);
  bool rising = anchor < extreme;
  int16_t reversals = 0;
  for (int i = first + 2; i < first + count; ++i) {
    const int v = at(i);
    const int d = v - extreme;
    if ((rising && d >= 0) || (!rising && d <= 0)) {
      extreme = v;
      continue;
    }
    if (std::abs(d) <= hangul_key::kJitter) continue;
    // A change of exactly kJitter is still ignored. The finished run must also exceed it, so a
    // level start such as 5, 5, 20 sets the direction without counting.
    if (std::abs(extreme - anchor) > hangul_key::kJitter) ++reversals;
    anchor = extreme;
    rising = !rising;
    extreme = v;
  }
  return reversals;
}

// The result doubles as the pattern kind, so it also picks the frame: 0 the tall one, 1 the wide
// one, 2 the large one for the remaining vowels. The mask drops consonant bits from a combined
// code.
int HANGUL_GetKeyVowelLayout(HangulJamoCode vowel) {
  const unsigned v = vowel & 0x3E0u;
  if ((v >= 64 && v <= 352) || v == 896) return 0;
  if (v == 384 || v == 576 || v == 608 || v == 736 || v == 832) return 1;
  return 2;
}

// Consonant keys run from 0 to 383 and vowel keys from 384 to 398, so they share one table without
// overlap; -1 means no key. Capping the reversals at 7 and 5 keeps the digits apart: 2 strokes
// with 3 and 1 reversals give 48 + 18 + 1 = 67.
int16_t TPL_ComputeKey(const FeaturePointRecord* record, int first, int end, int kind, HangulJamoCode vowel,
                       InputPattern* pattern) {
  if (record == nullptr || pattern == nullptr) return -1;
  const int c = end - first;
  // An empty range has no key (a vowel's formula would otherwise land in the
  // consonant keys).
  if (c <= 0) return -1;
  if (kind == kHangulKindVowel) {
    if (c > 5) return -1;
    const int layout = HANGUL_GetKeyVowelLayout(vowel);
    pattern->kind = static_cast<uint8_t>(layout);
    if (!TPL_BuildInputPattern(record, first, end, pattern)) return -1;
    return static_cast<int16_t>(c * 3 + 381 + layout);
  }
  if (kind != kHangulKindInitial && kind != kHangulKindFinal) return -1;
  if (c > 8) return -1;
  pattern->kind = static_cast<uint8_t>(kind);
  if (!TPL_BuildInputPattern(record, first, end, pattern)) return -1;
  const int rx = TPL_CountReversals(&pattern->points[0].x, 0, pattern->pointCount);
  const int ry = TPL_CountReversals(&pattern->points[0].y, 0, pattern->pointCount);
  return static_cast<int16_t>((c - 1) * 48 + std::min(rx, 7) * 6 + std::min(ry, 5));
}

}  // namespace tarvo
