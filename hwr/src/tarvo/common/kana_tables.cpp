// Kana code classes and tables (voiced, semi-voiced and small forms, sound
// mark placement), the small-kana alternatives of characters and sequences,
// the position rules of marks that read differently high or low, and the
// check of which kana may follow which.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/kana.h"

namespace tarvo {

namespace {

constexpr uint16_t kHiraganaFirst = 0x3041;
constexpr uint16_t kKatakanaFirst = 0x30A1;
// Covers 0x3041..0x309E and 0x30A1..0x30FE, so both iteration marks of each script are inside.
constexpr int kBlockSize = 94;

// Classes are 0 for codes not treated as kana, 1 plain, 2 small, 3 voiced and 4 semi-voiced.
struct kana_tables_ClassList {
  uint32_t cls;
  std::initializer_list<uint16_t> codes;
};

// Every code of a block is plain (class 1) unless listed.
template <size_t N>
constexpr std::array<uint32_t, kBlockSize> kana_tables_BuildClasses(uint16_t first,
                                                                    const kana_tables_ClassList (&lists)[N]) {
  std::array<uint32_t, kBlockSize> table{};
  for (auto& c : table) c = 1;
  for (const auto& list : lists) {
    // A code outside the block would index past the table; as the arrays are constexpr, such an
    // entry stops the compilation. If a code stood in two lists, the later list would win.
    for (uint16_t code : list.codes) table[code - first] = list.cls;
  }
  return table;
}

constexpr kana_tables_ClassList kHiraganaClasses[] = {
    {0, {0x3094, 0x3095, 0x3096, 0x3097, 0x3098, 0x3099, 0x309A, 0x309B, 0x309C}},
    {2, {0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E}},
    {3, {0x304C, 0x304E, 0x3050, 0x3052, 0x3054, 0x3056, 0x3058, 0x305A, 0x305C, 0x305E, 0x3060,
         0x3062, 0x3065, 0x3067, 0x3069, 0x3070, 0x3073, 0x3076, 0x3079, 0x307C, 0x309E}},
    {4, {0x3071, 0x3074, 0x3077, 0x307A, 0x307D}},
};

// The long mark 0x30FC and the iteration mark 0x30FD are not listed and so count as plain, while
// 0x30FE is voiced.
constexpr kana_tables_ClassList kKatakanaClasses[] = {
    {0, {0x30F7, 0x30F8, 0x30F9, 0x30FA, 0x30FB}},
    {2, {0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5,
         0x30F6}},
    {3, {0x30AC, 0x30AE, 0x30B0, 0x30B2, 0x30B4, 0x30B6, 0x30B8, 0x30BA, 0x30BC, 0x30BE, 0x30C0,
         0x30C2, 0x30C5, 0x30C7, 0x30C9, 0x30D0, 0x30D3, 0x30D6, 0x30D9, 0x30DC, 0x30F4, 0x30FE}},
    {4, {0x30D1, 0x30D4, 0x30D7, 0x30DA, 0x30DD}},
};

constexpr std::array<uint32_t, kBlockSize> kHiraganaClassArray =
    kana_tables_BuildClasses(kHiraganaFirst, kHiraganaClasses);
constexpr std::array<uint32_t, kBlockSize> kKatakanaClassArray =
    kana_tables_BuildClasses(kKatakanaFirst, kKatakanaClasses);

// Kana after which small ゃ ゅ ょ (hiragana) or ャ ュ ョ (katakana) may stand.
constexpr uint16_t kTakesSmallYaHiragana[] = {0x304D, 0x304E, 0x3057, 0x3058, 0x3061, 0x3062,
                                              0x306B, 0x3072, 0x3073, 0x3074, 0x307F, 0x308A};
// Same kana as in the hiragana table, each 0x60 higher. A change to one table normally needs its
// twin in the other.
constexpr uint16_t kTakesSmallYaKatakana[] = {0x30AD, 0x30AE, 0x30B7, 0x30B8, 0x30C1, 0x30C2,
                                              0x30CB, 0x30D2, 0x30D3, 0x30D4, 0x30DF, 0x30EA};
// Kana that may follow っ.
constexpr uint16_t kFollowsSmallTsu[] = {0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057,
                                         0x3059, 0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066,
                                         0x3068, 0x3071, 0x3074, 0x3077, 0x307A, 0x307D};

// Binary search, so the tables passed in must stay in ascending order; a misplaced code could be
// missed without any error.
template <size_t N>
bool kana_tables_Contains(const uint16_t (&table)[N], uint16_t code) {
  return std::binary_search(table, table + N, code);
}

// Limits the stored count to the array size, so that a wrong nCand cannot lead the loops outside
// udCandList.
int16_t kana_tables_Count(const RECOG_RESULT* list) {
  return static_cast<int16_t>(std::clamp<int>(list->nCand, 0, kMaxCandidates));
}

}  // namespace

// The 94 rows of a class table, each written by KANA_ROW(i).
#define KANA_CLASS_ROWS \
    KANA_ROW(0),  KANA_ROW(1),  KANA_ROW(2),  KANA_ROW(3),  KANA_ROW(4),  KANA_ROW(5),  KANA_ROW(6), \
    KANA_ROW(7),  KANA_ROW(8),  KANA_ROW(9),  KANA_ROW(10), KANA_ROW(11), KANA_ROW(12), KANA_ROW(13), \
    KANA_ROW(14), KANA_ROW(15), KANA_ROW(16), KANA_ROW(17), KANA_ROW(18), KANA_ROW(19), KANA_ROW(20), \
    KANA_ROW(21), KANA_ROW(22), KANA_ROW(23), KANA_ROW(24), KANA_ROW(25), KANA_ROW(26), KANA_ROW(27), \
    KANA_ROW(28), KANA_ROW(29), KANA_ROW(30), KANA_ROW(31), KANA_ROW(32), KANA_ROW(33), KANA_ROW(34), \
    KANA_ROW(35), KANA_ROW(36), KANA_ROW(37), KANA_ROW(38), KANA_ROW(39), KANA_ROW(40), KANA_ROW(41), \
    KANA_ROW(42), KANA_ROW(43), KANA_ROW(44), KANA_ROW(45), KANA_ROW(46), KANA_ROW(47), KANA_ROW(48), \
    KANA_ROW(49), KANA_ROW(50), KANA_ROW(51), KANA_ROW(52), KANA_ROW(53), KANA_ROW(54), KANA_ROW(55), \
    KANA_ROW(56), KANA_ROW(57), KANA_ROW(58), KANA_ROW(59), KANA_ROW(60), KANA_ROW(61), KANA_ROW(62), \
    KANA_ROW(63), KANA_ROW(64), KANA_ROW(65), KANA_ROW(66), KANA_ROW(67), KANA_ROW(68), KANA_ROW(69), \
    KANA_ROW(70), KANA_ROW(71), KANA_ROW(72), KANA_ROW(73), KANA_ROW(74), KANA_ROW(75), KANA_ROW(76), \
    KANA_ROW(77), KANA_ROW(78), KANA_ROW(79), KANA_ROW(80), KANA_ROW(81), KANA_ROW(82), KANA_ROW(83), \
    KANA_ROW(84), KANA_ROW(85), KANA_ROW(86), KANA_ROW(87), KANA_ROW(88), KANA_ROW(89), KANA_ROW(90), \
    KANA_ROW(91), KANA_ROW(92), KANA_ROW(93)

// A plain array cannot be initialised from a std::array as a whole, so the macro writes out the 94
// elements one by one.
const uint32_t _nHiraganaClassTable[94] = {
#define KANA_ROW(i) kHiraganaClassArray[i]
    KANA_CLASS_ROWS
#undef KANA_ROW
};

const uint32_t _nKatakanaClassTable[94] = {
#define KANA_ROW(i) kKatakanaClassArray[i]
    KANA_CLASS_ROWS
#undef KANA_ROW
};

#undef KANA_CLASS_ROWS

// Plain kana and its voiced form. The voiced code is the next one up, except for ウ, whose partner
// 0x30F4 lies at the end of the block; that is why a table is used and not an addition.
const uint16_t _unVoicedKanaTable[43][2] = {
    {0x304B, 0x304C}, {0x304D, 0x304E}, {0x304F, 0x3050}, {0x3051, 0x3052}, {0x3053, 0x3054},
    {0x3055, 0x3056}, {0x3057, 0x3058}, {0x3059, 0x305A}, {0x305B, 0x305C}, {0x305D, 0x305E},
    {0x305F, 0x3060}, {0x3061, 0x3062}, {0x3064, 0x3065}, {0x3066, 0x3067}, {0x3068, 0x3069},
    {0x306F, 0x3070}, {0x3072, 0x3073}, {0x3075, 0x3076}, {0x3078, 0x3079}, {0x307B, 0x307C},
    {0x309D, 0x309E}, {0x30A6, 0x30F4}, {0x30AB, 0x30AC}, {0x30AD, 0x30AE}, {0x30AF, 0x30B0},
    {0x30B1, 0x30B2}, {0x30B3, 0x30B4}, {0x30B5, 0x30B6}, {0x30B7, 0x30B8}, {0x30B9, 0x30BA},
    {0x30BB, 0x30BC}, {0x30BD, 0x30BE}, {0x30BF, 0x30C0}, {0x30C1, 0x30C2}, {0x30C4, 0x30C5},
    {0x30C6, 0x30C7}, {0x30C8, 0x30C9}, {0x30CF, 0x30D0}, {0x30D2, 0x30D3}, {0x30D5, 0x30D6},
    {0x30D8, 0x30D9}, {0x30DB, 0x30DC}, {0x30FD, 0x30FE}};

// Every base here also stands in the voiced table, which lets KANA_HasSoundMarkForm look in that
// one alone.
const uint16_t _unSemiVoicedKanaTable[10][2] = {
    {0x306F, 0x3071}, {0x3072, 0x3074}, {0x3075, 0x3077}, {0x3078, 0x307A}, {0x307B, 0x307D},
    {0x30CF, 0x30D1}, {0x30D2, 0x30D4}, {0x30D5, 0x30D7}, {0x30D8, 0x30DA}, {0x30DB, 0x30DD}};

// Full-size code, small code and two percentages that KANA_IsSmallKanaBySize adds up to one limit,
// for example 40 + 50 = 90 for い.
const uint16_t _unSmallKanaTable[22][4] = {
    {0x3042, 0x3041, 65, 65}, {0x3044, 0x3043, 40, 50}, {0x3046, 0x3045, 65, 65},
    {0x3048, 0x3047, 65, 65}, {0x304A, 0x3049, 65, 65}, {0x3064, 0x3063, 40, 50},
    {0x3084, 0x3083, 73, 70}, {0x3086, 0x3085, 73, 70}, {0x3088, 0x3087, 65, 63},
    {0x308F, 0x308E, 65, 65}, {0x30A2, 0x30A1, 73, 70}, {0x30A4, 0x30A3, 65, 70},
    {0x30A6, 0x30A5, 73, 73}, {0x30A8, 0x30A7, 42, 53}, {0x30AA, 0x30A9, 73, 73},
    {0x30AB, 0x30F5, 65, 65}, {0x30B1, 0x30F6, 65, 65}, {0x30C4, 0x30C3, 60, 60},
    {0x30E4, 0x30E3, 73, 73}, {0x30E6, 0x30E5, 45, 75}, {0x30E8, 0x30E7, 67, 67},
    {0x30EF, 0x30EE, 65, 73}};

// One row for each voiced or semi-voiced code of the two tables above (43 + 10 = 53). The rows
// must stay ascending by code, because KANA_GetMarkPlacement searches them by halving.
const uint16_t _unMarkPlacementTable[53][4] = {
    {0x304C, 54, 39, 29}, {0x304E, 49, 47, 30}, {0x3050, 57, 49, 36}, {0x3052, 55, 52, 31},
    {0x3054, 59, 64, 38}, {0x3056, 52, 51, 32}, {0x3058, 40, 45, 38}, {0x305A, 49, 40, 27},
    {0x305C, 59, 42, 28}, {0x305E, 55, 45, 29}, {0x3060, 47, 42, 27}, {0x3062, 50, 44, 28},
    {0x3065, 77, 77, 48}, {0x3067, 68, 50, 39}, {0x3069, 59, 48, 37}, {0x3070, 58, 48, 31},
    {0x3071, 60, 40, 32}, {0x3073, 61, 42, 34}, {0x3074, 64, 40, 36}, {0x3076, 45, 37, 26},
    {0x3077, 48, 36, 30}, {0x3079, 50, 52, 41}, {0x307A, 55, 46, 42}, {0x307C, 58, 47, 28},
    {0x307D, 64, 42, 36}, {0x309E, 56, 64, 52}, {0x30AC, 66, 38, 42}, {0x30AE, 44, 46, 29},
    {0x30B0, 61, 52, 35}, {0x30B2, 53, 48, 33}, {0x30B4, 70, 68, 39}, {0x30B6, 54, 47, 31},
    {0x30B8, 55, 59, 34}, {0x30BA, 63, 53, 37}, {0x30BC, 61, 46, 31}, {0x30BE, 62, 59, 33},
    {0x30C0, 55, 55, 29}, {0x30C2, 50, 41, 26}, {0x30C5, 66, 66, 34}, {0x30C7, 55, 56, 32},
    {0x30C9, 31, 39, 30}, {0x30D0, 56, 52, 36}, {0x30D1, 61, 44, 38}, {0x30D3, 58, 54, 40},
    {0x30D4, 58, 43, 40}, {0x30D6, 82, 69, 51}, {0x30D7, 74, 59, 43}, {0x30D9, 49, 47, 37},
    {0x30DA, 58, 44, 45}, {0x30DC, 47, 46, 28}, {0x30DD, 54, 32, 32}, {0x30F4, 49, 41, 27},
    {0x30FE, 59, 82, 57}};

// ---- Classes and code tables --------------------------------------------------

uint32_t KANA_GetClass(uint16_t code) {
  if (code >= kHiraganaFirst && code < kHiraganaFirst + kBlockSize) {
    return _nHiraganaClassTable[code - kHiraganaFirst];
  }
  if (code >= kKatakanaFirst && code < kKatakanaFirst + kBlockSize) {
    return _nKatakanaClassTable[code - kKatakanaFirst];
  }
  return 0;
}

bool KANA_IsHiragana(uint16_t code) { return code >= 0x3041 && code <= 0x309E; }

// The two sound marks 0x309B and 0x309C are accepted here although they lie in the hiragana block,
// so they pass both script tests.
bool KANA_IsKatakana(uint16_t code) {
  return (code >= 0x30A1 && code <= 0x30FE) || code == 0x309B || code == 0x309C;
}

// Returns the code itself when there is no small form, so callers detect a pair by comparing the
// result with what they passed in.
uint16_t KANA_GetSmallKanaPair(uint16_t code) {
  if (KANA_GetClass(code) != 1) return code;
  for (const auto& row : _unSmallKanaTable) {
    if (row[0] == code) return row[1];
  }
  return code;
}

uint16_t KANA_ToSmallKana(uint16_t code) { return KANA_GetSmallKanaPair(code); }

// record[0] is the key, and the buffer needs room for four values because the whole row is copied
// over it. It is left untouched when the code has no small form.
bool KANA_GetVariants(uint16_t* record) {
  if (record == nullptr) return false;
  for (const auto& row : _unSmallKanaTable) {
    if (row[0] == record[0]) {
      std::memcpy(record, row, sizeof(row));
      return true;
    }
  }
  return false;
}

bool KANA_IsVoicedCandidate(uint16_t code) {
  if (KANA_GetClass(code) != 1) return false;
  for (const auto& pair : _unVoicedKanaTable) {
    if (pair[0] == code) return true;
  }
  return false;
}

// True for kana that already carry a mark and for plain ones that can take the voiced mark.
bool KANA_HasSoundMarkForm(uint16_t code) {
  const uint32_t cls = KANA_GetClass(code);
  if (cls == 3 || cls == 4) return true;
  return KANA_IsVoicedCandidate(code);
}

// Returns the single code for a kana followed by a separate mark, or 0 if the two do not combine:
// か with 0x309B gives が, な gives 0. Kana that are small or already marked are refused by the class
// test.
uint16_t KANA_CombineSoundMark(uint16_t code, uint16_t mark, int16_t flag) {
  if (mark == 0x309B) {
    // A リ with a voiced mark is a common way of writing ゾ.
    if (flag != 0 && code == 0x30EA) return 0x30BE;
    if (KANA_GetClass(code) != 1) return 0;
    for (const auto& pair : _unVoicedKanaTable) {
      if (pair[0] == code) return pair[1] != code ? pair[1] : 0;
    }
    return 0;
  }
  if (mark == 0x309C) {
    if (KANA_GetClass(code) != 1) return 0;
    for (const auto& pair : _unSemiVoicedKanaTable) {
      if (pair[0] == code) return pair[1];
    }
  }
  return 0;
}

// Takes the code in record[0] and fills the three places after it, so the caller must supply four.
// Without a matching row nothing is written.
bool KANA_GetMarkPlacement(uint16_t* record) {
  if (record == nullptr) return false;
  const auto* end = _unMarkPlacementTable + 53;
  const auto* row = std::lower_bound(_unMarkPlacementTable, end, record[0],
                                     [](const uint16_t (&r)[4], uint16_t c) { return r[0] < c; });
  // lower_bound gives the first row not below the code, which may belong to another kana, so
  // equality has to be tested.
  if (row == end || (*row)[0] != record[0]) return false;
  record[1] = (*row)[1];
  record[2] = (*row)[2];
  record[3] = (*row)[3];
  return true;
}

// ---- Small kana and position rules -------------------------------------------

void KANA_AddSmallKanaAlternatives(RECOG_RESULT* list, bool smallFirst) {
  // Goes from the last candidate to the first, so that an insertion moves only entries already
  // handled. With small forms first, つ う becomes つ ぅ う and then っ つ ぅ う. Both members of a pair
  // carry the same score, and their order alone expresses the preference.
  for (int16_t i = static_cast<int16_t>(kana_tables_Count(list) - 1); i >= 0; --i) {
    const CAND_ITEM full = list->udCandList[i];
    const uint16_t small = KANA_ToSmallKana(full.unCode);
    if (small == full.unCode) continue;
    int16_t n = kana_tables_Count(list);
    // A full list does not grow; the shift below then pushes its last candidate out.
    if (n < kMaxCandidates) ++n;
    for (int16_t k = static_cast<int16_t>(n - 1); k > i; --k) list->udCandList[k] = list->udCandList[k - 1];
    list->nCand = n;
    CAND_ITEM smallEntry = full;
    smallEntry.unCode = small;
    if (i + 1 >= kMaxCandidates) {
      // The last place of a full list: only the first of the two fits.
      list->udCandList[i] = smallFirst ? smallEntry : full;
      continue;
    }
    list->udCandList[i] = smallFirst ? smallEntry : full;
    list->udCandList[i + 1] = smallFirst ? full : smallEntry;
  }
}

void CHAR_CheckSmallKana(RECOG_RESULT* list, const INK_BOX& ink, const INK_BOX& area, int32_t ratio) {
  // A ratio above 100 switches the rule off, and a rejected reading gets no alternatives.
  if (kana_tables_Count(list) == 0 || list->udCandList[0].unCode == kRejectCode || ratio > 100) return;
  const int16_t h = static_cast<int16_t>(ink.nBottom - ink.nTop);
  const int16_t H = static_cast<int16_t>(area.nBottom - area.nTop);
  if (h < 0 || H < 0) return;
  // Decides only the order, as both forms are offered either way. From 328 upwards heights are
  // compared in whole hundreds: ink 370 in an area of 900 at ratio 40 gives 300 < 360 and counts
  // as small, though exact products would not.
  const bool smallFirst = (h < 328 && H < 328) ? h * 100 < H * ratio : (h / 100) * 100 < (H / 100) * ratio;
  KANA_AddSmallKanaAlternatives(list, smallFirst);
}

// Adds the character's height, as a percentage of the tallest, to how high it starts beside its
// neighbours, and compares the sum with the limit of its table row. Being short and starting low
// both reduce the sum. A code without a small form gives false.
bool KANA_IsSmallKanaBySize(uint16_t code, const INK_BOX* previous, const INK_BOX& own,
                            const INK_BOX* next, int16_t largest) {
  uint16_t row[4] = {code, 0, 0, 0};
  if (!KANA_GetVariants(row)) return false;
  const int32_t limit = row[2] + row[3];
  // Inclusive height in percent: rows 60..99 are 40 high, which against a largest height of 80
  // gives 50.
  const int32_t height = largest == 0 ? 0 : ((own.nBottom - own.nTop) * 100 + 100) / largest;
  // The place against a neighbour; a neighbour without height counts as
  // absent (its percentage would divide by zero).
  auto place = [&own](const INK_BOX& other) -> int32_t {
    const int32_t extent = other.nBottom - other.nTop + 1;
    if (extent == 0) return 100;
    // Part of the neighbour's height that lies from the character's top downwards. A top at 60
    // beside a neighbour from 0 to 99 gives 40; with the height of 50 above the sum is 90, which
    // is not below the 90 of つ but is below the 130 of あ.
    return ((other.nBottom - own.nTop) * 100 + 100) / extent;
  };
  const int32_t p = previous != nullptr ? place(*previous) : 100;
  if (next == nullptr) return height + std::min<int32_t>(p, 100) < limit;
  // The neighbour giving the smaller value decides, so starting low against one of them is enough.
  return height + std::min<int32_t>(p, place(*next)) < limit;
}

// Returns -1 for a missing or broken chain and 0 for an empty one, both of which make the caller
// give up.
int16_t KANA_GetMaxCandidateHeight(const SEG_MATCH_PATH* sequence) {
  if (sequence == nullptr) return -1;
  if (sequence->nNodes < 1) return 0;
  int16_t largest = 0;
  const SEG_MATCH_NODE* node = sequence->pudFirst;
  for (int16_t k = 0; k < sequence->nNodes; ++k) {
    if (node == nullptr || node->pudResult == nullptr) return -1;
    const INK_BOX& box = node->pudResult->udCandList[0].udBox;
    largest = std::max<int16_t>(largest, static_cast<int16_t>(box.nBottom - box.nTop + 1));
    node = node->pudNext;
  }
  return largest;
}

void KANA_AdjustSmallKanaInSequence(SEG_MATCH_PATH* sequence) {
  if (sequence == nullptr || sequence->pudFirst == nullptr || sequence->pudFirst->pudResult == nullptr ||
      sequence->nNodes == 1) {
    return;
  }
  // A positive result also shows that each of the nNodes nodes has a result, which the loop below
  // relies on when it reads the node and its successor.
  const int16_t largest = KANA_GetMaxCandidateHeight(sequence);
  if (largest <= 0) return;
  INK_BOX previousBox{};
  const INK_BOX* previous = nullptr;
  SEG_MATCH_NODE* node = sequence->pudFirst;
  for (int16_t k = 0; k < sequence->nNodes && node != nullptr; ++k) {
    RECOG_RESULT* result = node->pudResult;
    // Copied before the list is changed, because the insertion rewrites its entries and the next
    // node still needs this box.
    const INK_BOX own = result->udCandList[0].udBox;
    const uint16_t c = result->udCandList[0].unCode;
    const INK_BOX* next = node->pudNext != nullptr && k + 1 < sequence->nNodes
                              ? &node->pudNext->pudResult->udCandList[0].udBox
                              : nullptr;
    if (KANA_GetSmallKanaPair(c) != c && KANA_IsSmallKanaBySize(c, previous, own, next, largest)) {
      KANA_AddSmallKanaAlternatives(result, true);
    }
    // The next node's neighbour is this node's first box as it stood.
    previousBox = own;
    previous = &previousBox;
    node = node->pudNext;
  }
}

void KANA_ApplyPositionRules(RECOG_CONTEXT* context, RECOG_RESULT* list, const INK_BOX& ink,
                             const INK_BOX& area) {
  if (kana_tables_Count(list) == 0) return;
  const uint16_t c = list->udCandList[0].unCode;
  const int32_t areaHeight = area.nBottom + 1 - area.nTop;
  const int32_t inkHeight4 = 4 * (ink.nBottom + 1 - ink.nTop);
  // Twice the middle of the area; comparing it with doubled edges avoids losing half a unit to
  // division.
  const int32_t mid2 = area.nTop + area.nBottom;
  bool demote = false;
  if (c == 0x30FC) {
    // Written in the lowest third, the stroke is offered as an underscore: in an area from 0 to 90
    // its top must lie below 60.
    if (3 * ink.nTop > area.nTop + 2 * area.nBottom && CHAR_IsCandidateAllowed(context, '_')) {
      CAND_Insert(list, '_', context->nCandidate);
    }
    return;
  }
  if (c == ',') {
    // A comma is believed if it takes at most a quarter of the area's height and starts at or
    // below the middle. The apostrophe is the mirror case and must end at or above it.
    demote = !(areaHeight >= inkHeight4 && mid2 <= 2 * ink.nTop);
  } else if (c == '\'') {
    demote = !(areaHeight >= inkHeight4 && mid2 >= 2 * ink.nBottom);
  } else if (c == 0x3057 || c == 0x3063 || c == 0x3064 || c == 0x309D || c == 0x30CE || c == 0x30FD) {
    // These kana share their shape with the marks, so they must be small and lie wholly on one
    // side of the middle before a mark is offered.
    if (areaHeight <= inkHeight4) return;
    const bool above = 2 * ink.nBottom < mid2;
    const bool below = 2 * ink.nTop > mid2;
    if (!above && !below) return;
    const uint16_t mark = above ? '\'' : ',';
    if (CHAR_IsCandidateAllowed(context, mark)) CAND_Insert(list, mark, context->nCandidate);
    return;
  } else {
    return;
  }
  if (!demote) return;
  const int16_t n = kana_tables_Count(list);
  // Places the first candidate just behind the second, 3 above its score, so that the sort
  // exchanges them. A lone candidate has nothing to fall behind and merely gets 6 worse. The sum
  // is capped to fit the 16-bit score.
  const int32_t score = n == 1 ? list->udCandList[0].nScore + 6 : list->udCandList[1].nScore + 3;
  list->udCandList[0].nScore = static_cast<int16_t>(std::min<int32_t>(score, 32767));
  CAND_SortByScore(list->udCandList, n);
}

// The caller owns the state and returns it through KANA_DestroyContext. A previous code of 0 means
// that nothing has been read yet.
KANA_SEQ_STATE* KANA_CreateContext(int32_t mode) {
  auto* state = static_cast<KANA_SEQ_STATE*>(varnel::Memory::Allocate(sizeof(KANA_SEQ_STATE)));
  if (state == nullptr) return nullptr;
  state->nMode = mode;
  state->unPrevCode = 0;
  return state;
}

void KANA_ResetContext(KANA_SEQ_STATE* state) {
  if (state != nullptr) state->unPrevCode = 0;
}

void KANA_DestroyContext(KANA_SEQ_STATE* state) { varnel::Memory::Deallocate(state); }

// Tells whether code may follow the one passed in the call before. Codes must therefore arrive in
// reading order, with KANA_ResetContext between lines. Without a state everything is accepted.
bool KANA_ProcessSmallKana(KANA_SEQ_STATE* state, uint16_t code) {
  if (state == nullptr) return true;
  const uint16_t p = state->unPrevCode;
  // Stored before the checks, so a refused code also becomes the predecessor for the next call.
  state->unPrevCode = code;
  // The combination rules apply in mode 0 and not to the first character, so a line may start with
  // a small ゃ. きゃ passes, かゃ does not.
  if (state->nMode == 0 && p != 0) {
    if (code == 0x3083 || code == 0x3085 || code == 0x3087) return kana_tables_Contains(kTakesSmallYaHiragana, p);
    if (code == 0x30E3 || code == 0x30E5 || code == 0x30E7) return kana_tables_Contains(kTakesSmallYaKatakana, p);
    // Limits what follows hiragana っ; katakana ッ has no such rule here.
    if (p == 0x3063) return kana_tables_Contains(kFollowsSmallTsu, code);
  }
  // Valid in every mode. The ranges end before the iteration marks, so one of these cannot follow
  // another, and with no previous code both are false, so a line cannot start with one.
  const bool hiraganaBefore = p >= 0x3041 && p <= 0x3093;
  const bool katakanaBefore = p >= 0x30A1 && p <= 0x30F4;
  switch (code) {
    case 0x309D: return hiraganaBefore;
    // The voiced iteration mark needs a kana that has or can take a sound mark: かゞ passes, なゞ does
    // not.
    case 0x309E: return hiraganaBefore && KANA_HasSoundMarkForm(p);
    case 0x30FD: return katakanaBefore;
    case 0x30FE: return katakanaBefore && KANA_HasSoundMarkForm(p);
    default: return true;
  }
}

}  // namespace tarvo
