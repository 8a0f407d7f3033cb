// Records of the Tarvo template engine, shared by its entry layer and its
// recognition code. The two halves of the engine were written with different
// names for the same records; each record is declared once under the entry
// layer's name, the other name is an alias of the type, and every field can
// be reached under both names (the two names of a field share its storage).
#ifndef HWR_SRC_TARVO_COMMON_TARVO_RECORDS_H
#define HWR_SRC_TARVO_COMMON_TARVO_RECORDS_H

#include <cstdint>

namespace tarvo {

// Limits of the ink records.
inline constexpr int kMaxInkStrokes = 99;
inline constexpr int kMaxInkPoints = 2500;
inline constexpr int kMaxCharStrokes = 21;
inline constexpr int kMaxCharPoints = 500;
inline constexpr int kMaxCandidates = 20;
inline constexpr int kSentenceLists = 100;

// Filler of a rejected place and the worst score.
inline constexpr uint16_t kRejectCode = 5;
inline constexpr int16_t kWorstScore = 5000;

// A rectangle; the vertical bound comes first. Started empty as
// {32767, 32767, 0, 0}.
struct TarvoBox {
  union { int16_t top; int16_t nTop; };
  union { int16_t left; int16_t nLeft; };
  union { int16_t right; int16_t nRight; };
  union { int16_t bottom; int16_t nBottom; };
};
using INK_BOX = TarvoBox;

struct TarvoPoint {
  union { int16_t x; int16_t nX; };
  union { int16_t y; int16_t nY; };
};
using INK_POINT = TarvoPoint;

// Ink of up to S strokes and P points: stroke s owns points strokeEnd[s] ..
// strokeEnd[s + 1] - 1.
template <int S, int P>
struct TarvoInkRecord {
  static constexpr int kStrokeCapacity = S;
  static constexpr int kPointCapacity = P;
  union { int16_t strokeCount; int16_t nStrokes; };
  union { int16_t pointCount; int16_t nPoints; };
  union { int16_t strokeEnd[S + 1]; int16_t nStrokeEnd[S + 1]; };
  union { TarvoPoint points[P]; TarvoPoint udPoint[P]; };
};

// The engine's input ink (at most 99 strokes, 2500 points).
using TarvoInk = TarvoInkRecord<kMaxInkStrokes, kMaxInkPoints>;
using INK_DATA = TarvoInk;
// The working ink of one character (at most 21 strokes, 500 points).
using TarvoWorkInk = TarvoInkRecord<kMaxCharStrokes, kMaxCharPoints>;
using CHAR_INK_DATA = TarvoWorkInk;

// One alternative of a result list: a character code, its distance (lower is
// better), the matched template's flags and the box of the ink it covers.
struct TarvoCandidate {
  union { uint16_t code; uint16_t unCode; };
  union { int16_t score; int16_t nScore; };
  union { uint16_t aux; uint16_t unFlags; };
  union { TarvoBox box; TarvoBox udBox; };
};
using CAND_ITEM = TarvoCandidate;

// The ranked answer for one character position, best first.
struct TarvoResultList {
  union { int32_t strokeCount; int32_t nStrokes; };
  union { int16_t count; int16_t nCand; };
  union { TarvoCandidate entries[kMaxCandidates]; TarvoCandidate udCandList[kMaxCandidates]; };
};
using RECOG_RESULT = TarvoResultList;

// The recognition context handed to every recognition call (a copy the
// engine may change).
struct TarvoContext {
  union { int16_t candidateLimit; int16_t nCandidate; };
  union { uint32_t modeFlags; uint32_t nRecogMode; };
  union { uint32_t optionFlags; uint32_t nClassMask; };
  union { uint32_t localeFlags; uint32_t nLangMask1; };
  union { uint32_t reserved; uint32_t nLangMask2; };
};
using RECOG_CONTEXT = TarvoContext;

// Recognition mode bits of TarvoContext::modeFlags.
enum : uint32_t {
  RECOG_MODE_HANGUL_WHOLE = 0x1,
  RECOG_MODE_CODE_KSSM = 0x4,
  RECOG_MODE_CODE_UNICODE = 0x8,
  RECOG_MODE_HANGUL = 0x10,
  RECOG_MODE_HANGUL_STROKES = 0x20,
  RECOG_MODE_UPPER = 0x40,
  RECOG_MODE_LOWER = 0x80,
  RECOG_MODE_DIGIT = 0x100,
  RECOG_MODE_SYMBOL = 0x200,
  RECOG_MODE_GESTURE = 0x400,
  RECOG_MODE_URDU = 0x4000,
  RECOG_MODE_ARABIC_SCRIPT = 0x8000,
  RECOG_MODE_NO_DOT_RULE = 0x110000,
  RECOG_MODE_GESTURE_AUX = 0x20000,
  RECOG_MODE_FARSI = 0x80000,
  RECOG_MODE_ARABIC = 0x200000,
  RECOG_MODE_LIMIT_LEFT_MERGE = 0x800000,
  RECOG_MODE_AUX = 0x2000000,
  RECOG_MODE_HIRAGANA = 0x4000000,
  RECOG_MODE_HANGUL_SHORT = 0x10000000,
  RECOG_MODE_KATAKANA = 0x80000000u,
  RECOG_MODE_RTL = 0x284000,
  RECOG_MODE_KANA = 0x84000000u,
  RECOG_MODE_KOREAN = 0x10000031,
  RECOG_MODE_LATIN_ARABIC = 0x28C3C0,
  RECOG_MODE_LETTERS = RECOG_MODE_UPPER | RECOG_MODE_LOWER,
};

// Vietnamese bit of nLangMask1.
inline constexpr uint32_t kLangVietnamese = 0x20000000;

// Engine code page of the codes 128..159 (U+0020 where nothing is meant).
inline constexpr wchar_t kTarvoHighCodeTable[32] = {
    0x20AC, 0x203B, 0x00B8, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x20B4, 0x2116, 0x0020,
    0x0020, 0x201B, 0x2032, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x0020, 0x0178};

}  // namespace tarvo

// The entry layer's name of the code page.
inline constexpr const wchar_t (&TarvoHighCodeTable)[32] = tarvo::kTarvoHighCodeTable;

#endif  // HWR_SRC_TARVO_COMMON_TARVO_RECORDS_H
