/*
 * Splits precomposed Hangul syllables into numbered jamo classes for a recogniser and composes
 * them back. Encoding takes a syllable apart into zero-based initial, medial and final indexes,
 * shifts each into its group of classes and inserts the separators of the mode. Decoding finds the
 * jamo by position, undoes the shifts and checks the indexes before it composes. Nothing is kept
 * between calls: layout and offset come in with the HangulEncoding.
 */
#include "hwr/src/base/common/hangul_code.h"

namespace varnel {

namespace {

constexpr std::int32_t kSeparatorClass = 67;       // '-'
constexpr std::int32_t kFinalSeparatorClass = 68;  // '_' (mode 2, before a final)
constexpr std::int32_t kMedialGroup = 19;          // medial classes start at o + 19
constexpr std::int32_t kFinalGroup = 39;           // final f >= 1 is class o + 39 + f

// Class arithmetic wraps in 32 bits: classes are unsigned, offsets signed.
inline std::uint32_t Sub(std::uint32_t a, std::int32_t b) {
  // A class below the offset wraps to a huge value, so one upper-bound test rejects it: 5 - 10
  // gives 4294967291, which is not below 19.
  return a - static_cast<std::uint32_t>(b);
}

}  // namespace

// Row c describes class c, so the rows must stay in class order. A character can stand in two
// rows, as 0x3131 does for initial 0 and final class 40, so it does not identify a class by
// itself. The finals skip 0x3138, 0x3143 and 0x3149, which have no final form.
const std::int32_t kCodeLabelTable[69][2] = {
    // Initials.
    {0, 0x3131},
    {1, 0x3132},
    {2, 0x3134},
    {3, 0x3137},
    {4, 0x3138},
    {5, 0x3139},
    {6, 0x3141},
    {7, 0x3142},
    {8, 0x3143},
    {9, 0x3145},
    {10, 0x3146},
    {11, 0x3147},
    {12, 0x3148},
    {13, 0x3149},
    {14, 0x314A},
    {15, 0x314B},
    {16, 0x314C},
    {17, 0x314D},
    {18, 0x314E},
    // Medials U+314F..U+3163.
    {19, 0x314F},
    {20, 0x3150},
    {21, 0x3151},
    {22, 0x3152},
    {23, 0x3153},
    {24, 0x3154},
    {25, 0x3155},
    {26, 0x3156},
    {27, 0x3157},
    {28, 0x3158},
    {29, 0x3159},
    {30, 0x315A},
    {31, 0x315B},
    {32, 0x315C},
    {33, 0x315D},
    {34, 0x315E},
    {35, 0x315F},
    {36, 0x3160},
    {37, 0x3161},
    {38, 0x3162},
    {39, 0x3163},
    // Finals.
    {40, 0x3131},
    {41, 0x3132},
    {42, 0x3133},
    {43, 0x3134},
    {44, 0x3135},
    {45, 0x3136},
    {46, 0x3137},
    {47, 0x3139},
    {48, 0x313A},
    {49, 0x313B},
    {50, 0x313C},
    {51, 0x313D},
    {52, 0x313E},
    {53, 0x313F},
    {54, 0x3140},
    {55, 0x3141},
    {56, 0x3142},
    {57, 0x3144},
    {58, 0x3145},
    {59, 0x3146},
    {60, 0x3147},
    {61, 0x3148},
    {62, 0x314A},
    {63, 0x314B},
    {64, 0x314C},
    {65, 0x314D},
    {66, 0x314E},
    // Separators.
    {67, '-'},
    {68, '_'},
};

const int HangulCode::kJohapStart = 44032;
const int HangulCode::kJohapEnd = 55204;
const int HangulCode::kNumJohap = 11172;
const int HangulCode::kNumCho = 19;
const int HangulCode::kNumJung = 21;
const int HangulCode::kNumJong = 28;
const int HangulCode::kJasoClassStart = 12593;
const int HangulCode::kJasoClassEnd = 12643;
const int HangulCode::kJasoEnd = 67;

bool HangulCode::JohapToJaso(wchar_t c, int* initial, int* medial, int* final) {
  if (c < kJohapStart || c >= kJohapEnd) {
    return false;
  }
  // U+D55C gives s = 10588: initial 18 (18 * 588 = 10584), medial 4 / 28 = 0 and final 4.
  int const s = static_cast<int>(c) - kJohapStart;
  *initial = s / (kNumJung * kNumJong);
  *medial = (s % (kNumJung * kNumJong)) / kNumJong;
  *final = s % kNumJong;
  return true;
}

bool HangulCode::Utf16ToClassArray(HangulEncoding const& encoding, wchar_t c,
                                   std::vector<int>* out) {
  out->clear();
  int initial = 0;
  int medial = 0;
  int final = 0;
  if (!JohapToJaso(c, &initial, &medial, &final)) {
    return false;
  }
  int const o = encoding.offset;
  // Both modes put 67 after the initial and differ in the mark before a final. At offset 0, U+D55C
  // becomes 18, 67, 19, 67, 43 in mode 1, 18, 67, 19, 68, 43 in mode 2 and 18, 19, 43 otherwise.
  bool const separated = encoding.mode == 1 || encoding.mode == 2;
  out->push_back(o + initial);
  if (separated) out->push_back(kSeparatorClass);
  out->push_back(o + kMedialGroup + medial);
  if (final == 0) {
    return true;
  }
  if (encoding.mode == 1) out->push_back(kSeparatorClass);
  if (encoding.mode == 2) out->push_back(kFinalSeparatorClass);
  out->push_back(o + kFinalGroup + final);
  return true;
}

bool HangulCode::ClassArrayToUtf16(HangulEncoding const& encoding,
                                   std::vector<unsigned int> const& classes, int begin, int end,
                                   wchar_t* out) {
  int const n = end - begin;
  // Position of each jamo within the run; the final is optional.
  std::size_t medial_at = 0;
  std::size_t final_at = 0;
  bool has_final = false;
  if (encoding.mode == 0) {
    if (n != 2 && n != 3) return false;
    medial_at = static_cast<std::size_t>(begin) + 1;
    final_at = static_cast<std::size_t>(begin) + 2;
    has_final = n == 3;
  } else if (encoding.mode == 2) {
    // The separators count towards the length, but their values are not compared with 67 or 68.
    if (n != 3 && n != 5) return false;
    medial_at = static_cast<std::size_t>(begin) + 2;
    final_at = static_cast<std::size_t>(begin) + 4;
    has_final = n == 5;
  } else {
    return false;
  }
  std::int32_t const o = encoding.offset;
  std::uint32_t const initial = Sub(classes.at(static_cast<std::size_t>(begin)), o);
  std::uint32_t const medial = Sub(Sub(classes.at(medial_at), kMedialGroup), o);
  std::uint32_t final = 0;
  if (has_final) {
    // A raw final of 0 (class 39) or below is taken as it is, not shifted.
    std::int32_t const raw = static_cast<std::int32_t>(Sub(classes.at(final_at), kFinalGroup));
    final = raw > 0 ? Sub(static_cast<std::uint32_t>(raw), o) : static_cast<std::uint32_t>(raw);
  }
  // Wrapped values from classes below their group fail these bounds too, and *out is written only
  // after they pass.
  if (initial >= static_cast<std::uint32_t>(kNumCho) ||
      medial >= static_cast<std::uint32_t>(kNumJung) ||
      final >= static_cast<std::uint32_t>(kNumJong)) {
    return false;
  }
  *out = static_cast<wchar_t>(kJohapStart + initial * (kNumJung * kNumJong) + medial * kNumJong +
                              final);
  return true;
}

bool HangulCode::ClassArrayToUtf16(HangulEncoding const& encoding,
                                   std::vector<unsigned int> const& classes, wchar_t* out) {
  return ClassArrayToUtf16(encoding, classes, 0, static_cast<int>(classes.size()), out);
}

bool HangulCode::GetClassRange(HangulEncoding const& encoding, std::pair<int, int>* range) {
  // Mode 1 adds separator 67 to the 67 jamo classes, mode 2 adds 68 as well.
  int count = kJasoEnd;
  switch (encoding.mode) {
    case 1:
      count = 68;
      break;
    case 2:
      count = 69;
      break;
    case 3:
      count = 107;
      break;
    default:
      break;
  }
  *range = std::make_pair(encoding.offset, count);
  return true;
}

}  // namespace varnel
