#ifndef HWR_SRC_BASE_COMMON_HANGUL_CODE_H_
#define HWR_SRC_BASE_COMMON_HANGUL_CODE_H_

#include <cstdint>
#include <utility>
#include <vector>

namespace varnel {

// Layout of the jamo classes that a Korean recogniser uses for a syllable.
// Classes under offset o: initial i -> o + i, medial m -> o + 19 + m, final
// f >= 1 -> o + 39 + f. The separators 67 ('-') and 68 ('_') do not move with
// the offset. Modes: 0 initial, medial [, final]; 1 initial, 67, medial
// [, 67, final]; 2 initial, 67, medial [, 68, final]; 3 as 0 for syllables but
// with 107 classes in all. Any other mode encodes as 0.
struct HangulEncoding {
  std::int32_t offset;
  std::int32_t reserved;  // carried for the recognisers; not read here
  std::int32_t mode;
};

// (class, display character) of the 69 jamo and separator classes at offset 0.
extern const std::int32_t kCodeLabelTable[69][2];

// Syllable arithmetic of the 11,172 precomposed Hangul syllables:
// c = U+AC00 + initial * 588 + medial * 28 + final.
class HangulCode {
 public:
  static const int kJohapStart;      // 44032, U+AC00, the first syllable
  static const int kJohapEnd;        // 55204, one past the last syllable
  static const int kNumJohap;        // 11172
  static const int kNumCho;          // 19 initials
  static const int kNumJung;         // 21 medials
  static const int kNumJong;         // 28 finals, "none" included
  static const int kJasoClassStart;  // 12593, U+3131
  static const int kJasoClassEnd;    // 12643, U+3163 (the last jamo itself)
  static const int kJasoEnd;         // 67 jamo classes

  // Splits a syllable U+AC00..U+D7A3 into its initial (0..18), medial (0..20)
  // and final (0..27, 0 = none) indexes. False, outputs untouched, otherwise.
  static bool JohapToJaso(wchar_t c, int* initial, int* medial, int* final);

  // Clears *out, then appends the classes of syllable c in the encoding's
  // layout. False when c is not a syllable.
  static bool Utf16ToClassArray(HangulEncoding const& encoding, wchar_t c, std::vector<int>* out);

  // Composes one syllable from classes[begin, end): 2 or 3 classes in mode 0,
  // 3 or 5 in mode 2 (every second one read); other modes fail. False, *out
  // untouched, when the run does not fit the layout or an index is out of
  // range. A position beyond the vector throws std::out_of_range.
  static bool ClassArrayToUtf16(HangulEncoding const& encoding,
                                std::vector<unsigned int> const& classes, int begin, int end,
                                wchar_t* out);
  static bool ClassArrayToUtf16(HangulEncoding const& encoding,
                                std::vector<unsigned int> const& classes, wchar_t* out);

  // (offset, class count of the mode): 67, 68, 69, 107 for modes 0..3, 67 for
  // any other mode. Always true.
  static bool GetClassRange(HangulEncoding const& encoding, std::pair<int, int>* range);
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_HANGUL_CODE_H_
