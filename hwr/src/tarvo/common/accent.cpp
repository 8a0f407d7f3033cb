// Latin accent verification: the language code tables and their filter, the
// measurement of a mark stroke, the re-decision of the head letter's accent
// class from its mark's shape, the diaeresis and double acute, and the
// look-alikes ĺ/ľ and í/ĺ.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/accent.h"

namespace tarvo {
namespace {

// One language code table entry: the letter, its upper-case flag and the two
// language masks (A against nLangMask1, B against nLangMask2).
struct AcLanguageEntry {
  // Rows stand in ascending code order within each table, because AcFindLanguageEntry bisects on
  // this field. A row added out of order could be missed by the search.
  uint16_t code;
  uint16_t upper;
  uint32_t maskA;
  // The rows of both accented tables have 0 here, so an accented letter can be admitted through
  // nLangMask1 alone.
  uint32_t maskB;
};

// Bits 0 to 30 are set, so an ASCII letter is admitted by any nLangMask1 that has one of them.
constexpr uint32_t kAcAllA = 0x7FFFFFFF;

// Block 0: the ASCII letters.
constexpr AcLanguageEntry kAcAsciiTable[52] = {
    {'A', 1, kAcAllA, 0x003FFC00}, {'B', 1, kAcAllA, 0x003F8400}, {'C', 1, kAcAllA, 0x003F8400},
    {'D', 1, kAcAllA, 0x003F8400}, {'E', 1, kAcAllA, 0x003FFC00}, {'F', 1, kAcAllA, 0x003FF400},
    {'G', 1, kAcAllA, 0x003F9C00}, {'H', 1, kAcAllA, 0x003FEC00}, {'I', 1, kAcAllA, 0x003FFC00},
    {'J', 1, kAcAllA, 0x003F8400}, {'K', 1, kAcAllA, 0x003FC400}, {'L', 1, kAcAllA, 0x003FD400},
    {'M', 1, kAcAllA, 0x003FFC00}, {'N', 1, kAcAllA, 0x003FFC00}, {'O', 1, kAcAllA, 0x003FFC00},
    {'P', 1, kAcAllA, 0x003FFC00}, {'Q', 1, kAcAllA, 0x003B8400}, {'R', 1, kAcAllA, 0x003FAC00},
    {'S', 1, kAcAllA, 0x003FD400}, {'T', 1, kAcAllA, 0x003FFC00}, {'U', 1, kAcAllA, 0x003FFC00},
    {'V', 1, kAcAllA, 0x003FF400}, {'W', 1, kAcAllA, 0x003F8C00}, {'X', 1, kAcAllA, 0x003B8000},
    {'Y', 1, kAcAllA, 0x003F8400}, {'Z', 1, kAcAllA, 0x003F8000}, {'a', 0, kAcAllA, 0x003FFC00},
    {'b', 0, kAcAllA, 0x003F8400}, {'c', 0, kAcAllA, 0x003F8400}, {'d', 0, kAcAllA, 0x003F8400},
    {'e', 0, kAcAllA, 0x003FFC00}, {'f', 0, kAcAllA, 0x003FF400}, {'g', 0, kAcAllA, 0x003F9C00},
    {'h', 0, kAcAllA, 0x003FEC00}, {'i', 0, kAcAllA, 0x003FFC00}, {'j', 0, kAcAllA, 0x003F8400},
    {'k', 0, kAcAllA, 0x003FCC00}, {'l', 0, kAcAllA, 0x003FD400}, {'m', 0, kAcAllA, 0x003FFC00},
    {'n', 0, kAcAllA, 0x003FFC00}, {'o', 0, kAcAllA, 0x003FFC00}, {'p', 0, kAcAllA, 0x003FFC00},
    {'q', 0, kAcAllA, 0x003B8400}, {'r', 0, kAcAllA, 0x003FAC00}, {'s', 0, kAcAllA, 0x003FD400},
    {'t', 0, kAcAllA, 0x003FFC00}, {'u', 0, kAcAllA, 0x003FFC00}, {'v', 0, kAcAllA, 0x003FF400},
    {'w', 0, kAcAllA, 0x003F8C00}, {'x', 0, kAcAllA, 0x003B8000}, {'y', 0, kAcAllA, 0x003B8400},
    {'z', 0, kAcAllA, 0x003F8000},
};

// Block 1: U+00C0..U+00FF without × and ÷.
constexpr AcLanguageEntry kAcLatin1Table[62] = {
    {0xC0, 1, 0x00215DAA, 0}, {0xC1, 1, 0x47307CB3, 0}, {0xC2, 1, 0x67B075B3, 0},
    {0xC3, 1, 0x00201482, 0}, {0xC4, 1, 0x4F3277B3, 0}, {0xC5, 1, 0x080A4260, 0},
    {0xC6, 1, 0x00084040, 0}, {0xC7, 1, 0x573034B9, 0}, {0xC8, 1, 0x00215DAA, 0},
    {0xC9, 1, 0x47337DBB, 0}, {0xCA, 1, 0x202055A2, 0}, {0xCB, 1, 0x073074B3, 0},
    {0xCC, 1, 0x00215CA2, 0}, {0xCD, 1, 0x47307CBB, 0}, {0xCE, 1, 0x07B075B3, 0},
    {0xCF, 1, 0x002054AA, 0}, {0xD0, 1, 0x00004000, 0}, {0xD1, 1, 0x40201486, 0},
    {0xD2, 1, 0x00215DAA, 0}, {0xD3, 1, 0x07327DBB, 0}, {0xD4, 1, 0x273074B3, 0},
    {0xD5, 1, 0x00221582, 0}, {0xD6, 1, 0x5F3277B3, 0}, {0xD8, 1, 0x00080040, 0},
    {0xD9, 1, 0x00215DA2, 0}, {0xDA, 1, 0x07307CBB, 0}, {0xDB, 1, 0x002055A2, 0},
    {0xDC, 1, 0x573275BB, 0}, {0xDD, 1, 0x07307CB3, 0}, {0xDE, 1, 0x00004000, 0},
    {0xDF, 0, 0x079060B3, 0}, {0xE0, 0, 0x00215DAA, 0}, {0xE1, 0, 0x47307CB3, 0},
    {0xE2, 0, 0x67B075B3, 0}, {0xE3, 0, 0x00201482, 0}, {0xE4, 0, 0x4F3277B3, 0},
    {0xE5, 0, 0x080A4260, 0}, {0xE6, 0, 0x00084040, 0}, {0xE7, 0, 0x573134BB, 0},
    {0xE8, 0, 0x00215DAA, 0}, {0xE9, 0, 0x47337DBB, 0}, {0xEA, 0, 0x202055A2, 0},
    {0xEB, 0, 0x073074B3, 0}, {0xEC, 0, 0x00215CA2, 0}, {0xED, 0, 0x47307CBB, 0},
    {0xEE, 0, 0x07B075B3, 0}, {0xEF, 0, 0x002054AA, 0}, {0xF0, 0, 0x00004000, 0},
    {0xF1, 0, 0x40201486, 0}, {0xF2, 0, 0x00215DAA, 0}, {0xF3, 0, 0x47327DBB, 0},
    {0xF4, 0, 0x273074B3, 0}, {0xF5, 0, 0x00221582, 0}, {0xF6, 0, 0x5F3277B3, 0},
    {0xF8, 0, 0x00080040, 0}, {0xF9, 0, 0x00215DA2, 0}, {0xFA, 0, 0x47307CBB, 0},
    {0xFB, 0, 0x002055A2, 0}, {0xFC, 0, 0x573275BB, 0}, {0xFD, 0, 0x07307CB3, 0},
    {0xFE, 0, 0x00004000, 0}, {0xFF, 0, 0x002054A2, 0},
};

// Block 2: U+0100..U+01B0, ended by two empty entries.
constexpr AcLanguageEntry kAcLatinExtTable[90] = {
    {0x100, 1, 0x00020100, 0}, {0x101, 0, 0x00020100, 0}, {0x102, 1, 0x27902031, 0},
    {0x103, 0, 0x27902031, 0}, {0x104, 1, 0x06142031, 0}, {0x105, 0, 0x06142031, 0},
    {0x106, 1, 0x07122131, 0}, {0x107, 0, 0x07122131, 0}, {0x10C, 1, 0x07162131, 0},
    {0x10D, 0, 0x07162131, 0}, {0x10E, 1, 0x06102031, 0}, {0x10F, 0, 0x06102031, 0},
    {0x110, 1, 0x27902031, 0}, {0x111, 0, 0x27902031, 0}, {0x112, 1, 0x00020000, 0},
    {0x113, 0, 0x00020000, 0}, {0x116, 1, 0x00060020, 0}, {0x117, 0, 0x00060020, 0},
    {0x118, 1, 0x07142031, 0}, {0x119, 0, 0x07142031, 0}, {0x11A, 1, 0x07102031, 0},
    {0x11B, 0, 0x07102031, 0}, {0x11C, 1, 0x00000100, 0}, {0x11D, 0, 0x00000100, 0},
    {0x11E, 1, 0x50000020, 0}, {0x11F, 0, 0x50000020, 0}, {0x121, 0, 0x00020000, 0},
    {0x122, 1, 0x00020020, 0}, {0x123, 0, 0x00020020, 0}, {0x12A, 1, 0x00020000, 0},
    {0x12B, 0, 0x00020000, 0}, {0x12E, 1, 0x00040020, 0}, {0x12F, 0, 0x00040020, 0},
    {0x130, 1, 0x50000020, 0}, {0x131, 0, 0x50000020, 0}, {0x136, 1, 0x00020020, 0},
    {0x137, 0, 0x00020020, 0}, {0x139, 1, 0x07102031, 0}, {0x13A, 0, 0x07102031, 0},
    {0x13B, 1, 0x00020020, 0}, {0x13C, 0, 0x00020020, 0}, {0x13D, 1, 0x07000031, 0},
    {0x13E, 0, 0x07000031, 0}, {0x141, 1, 0x07902031, 0}, {0x142, 0, 0x07902031, 0},
    {0x143, 1, 0x07122131, 0}, {0x144, 0, 0x07122131, 0}, {0x145, 1, 0x00020020, 0},
    {0x146, 0, 0x00020020, 0}, {0x147, 1, 0x07102031, 0}, {0x148, 0, 0x07102031, 0},
    {0x150, 1, 0x07102031, 0}, {0x151, 0, 0x07102031, 0}, {0x154, 1, 0x07102031, 0},
    {0x155, 0, 0x07102031, 0}, {0x156, 1, 0x00020020, 0}, {0x157, 0, 0x00020020, 0},
    {0x158, 1, 0x07102031, 0}, {0x159, 0, 0x07102031, 0}, {0x15A, 1, 0x07122131, 0},
    {0x15B, 0, 0x07122131, 0}, {0x15E, 1, 0x57902031, 0}, {0x15F, 0, 0x57902031, 0},
    {0x160, 1, 0x07162131, 0}, {0x161, 0, 0x07162131, 0}, {0x162, 1, 0x02902021, 0},
    {0x163, 0, 0x02902021, 0}, {0x164, 1, 0x07102031, 0}, {0x165, 0, 0x07102031, 0},
    {0x16A, 1, 0x00060000, 0}, {0x16B, 0, 0x00060000, 0}, {0x16E, 1, 0x07102031, 0},
    {0x16F, 0, 0x07102031, 0}, {0x170, 1, 0x07102031, 0}, {0x171, 0, 0x07102031, 0},
    {0x172, 1, 0x00040020, 0}, {0x173, 0, 0x00040020, 0}, {0x178, 1, 0x00000020, 0},
    {0x179, 1, 0x07122131, 0}, {0x17A, 0, 0x07122131, 0}, {0x17B, 1, 0x07122031, 0},
    {0x17C, 0, 0x07122031, 0}, {0x17D, 1, 0x07162131, 0}, {0x17E, 0, 0x07162131, 0},
    {0x1A0, 1, 0x20000000, 0}, {0x1A1, 0, 0x20000000, 0}, {0x1AF, 1, 0x20000000, 0},
    {0x1B0, 0, 0x20000000, 0}, {0, 0, 0, 0},                 {0, 0, 0, 0},
};

// The table of a Latin block and the number of its leading non-empty
// entries (the search never reads the empty tail).
const AcLanguageEntry* AcTableOf(int16_t block, int* count) {
  // The counts are literals and have to follow the array sizes when rows are added or removed.
  switch (block) {
    case 0:
      *count = 52;
      return kAcAsciiTable;
    case 1:
      *count = 62;
      return kAcLatin1Table;
    case 2: {
      // The two zero rows bring 90 down to 88. Left in, they would break the ascending order that
      // the bisection relies on.
      int n = 90;
      while (n > 0 && kAcLatinExtTable[n - 1].code == 0) --n;
      *count = n;
      return kAcLatinExtTable;
    }
    default:
      *count = 0;
      // Codes outside the three tables end here, and AcFindLanguageEntry turns the null table into
      // "no entry".
      return nullptr;
  }
}

// Bisection of [0, count - 1] until fewer than two entries separate the
// bounds, then a linear scan of what is left.
const AcLanguageEntry* AcFindLanguageEntry(uint16_t code) {
  int count = 0;
  const AcLanguageEntry* table = AcTableOf(CHAR_GetLatinBlock(code), &count);
  if (table == nullptr || count == 0) return nullptr;
  int lo = 0;
  int hi = count - 1;
  // The wanted row, if there is one, stays within lo..hi, both included. For 'Z' at index 25 the
  // bounds go 0..51, 25..51, 25..38, 25..31, 25..28, 25..26, and the scan then finds it at lo.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (table[mid].code <= code) {
      // The middle row may itself be the match, so it stays inside the bounds. This is also why
      // the loop stops at two rows: with lo + 1 == hi, mid would equal lo and nothing would move.
      lo = mid;
    } else {
      hi = mid;
    }
  }
  for (int i = lo; i <= hi; ++i) {
    if (table[i].code == code) return &table[i];
  }
  return nullptr;
}

// One shared bit in either mask is enough. A null entry is refused, so the result of
// AcFindLanguageEntry can be passed in unchecked.
bool AcEntryAdmits(const RECOG_CONTEXT* context, const AcLanguageEntry* e) {
  return e != nullptr && ((e->maskA & context->nLangMask1) != 0 || (e->maskB & context->nLangMask2) != 0);
}

// The double-acute table: {row, diaeresis letter, double-acute letter}.
struct AcDoubleAcuteRow {
  // Compared with the row that LATIN_GetBaseLetter answers. Row 29 ends the table, and a base
  // letter without a row leaves both letters 0, which means no change.
  uint16_t row;
  uint16_t diaeresis;
  uint16_t doubleAcute;
};
constexpr AcDoubleAcuteRow kAcDoubleAcute[5] = {
    {14, 0xD6, 0x150}, {15, 0xF6, 0x151}, {22, 0xDC, 0x170}, {23, 0xFC, 0x171}, {29, 0, 0}};

// This is a reference to shared global state: assigning through it replaces the head, and the
// checks that run afterwards start from the new letter.
uint16_t& AcHead() { return _ucMinModels[0]; }

const Point8* AcPts(const STROKE_SHAPE* shapes, uint8_t t) { return shapes[t].udPoint; }

// |(y11 - y0) * 100 / (x11 - x0)| below 41, or a vertical chord.
bool AcFlatSlope(const Point8* p) {
  const int dx = p[11].x - p[0].x;
  // Besides avoiding a division by zero, this makes the grave and acute tests answer macron for a
  // stroke whose ends share one x.
  if (dx == 0) return true;
  // The quotient is truncated: a rise of 9 over 22 gives 40 and is flat, while 7 over 17 gives 41
  // and is not.
  return std::abs((p[11].y - p[0].y) * 100 / dx) < 41;
}

// The larger of the box width and height, plus one.
int AcBoxSpan(STROKE_SHAPE* shapes, uint8_t t) {
  // The box fields and extreme-point indices are read only after this refresh. The added one keeps
  // the span of a single-point mark at 1, not 0.
  STROKE_UpdateShapeBox(shapes, t);
  const STROKE_SHAPE& s = shapes[t];
  return std::max(s.ucMaxX - s.ucMinX, s.ucMaxY - s.ucMinY) + 1;
}

// Y grows downwards, so bottom minus top is the height. Unlike AcBoxSpan nothing is added, and a
// level stroke gives 0.
int AcMarkHeight(STROKE_SHAPE* shapes, uint8_t t) {
  STROKE_UpdateShapeBox(shapes, t);
  const STROKE_SHAPE& s = shapes[t];
  return s.udPoint[s.ucBottomPoint].y - s.udPoint[s.ucTopPoint].y;
}

// A run of three neighbouring points at exactly the same y is taken as a level stretch, which the
// callers read as a sign of a macron.
bool AcThreeEqual(const Point8* p) {
  for (int i = 0; i + 2 < kShapePoints; ++i) {
    if (p[i].y == p[i + 1].y && p[i + 1].y == p[i + 2].y) return true;
  }
  return false;
}

// Whether the y values at first, first + 2, ... (up to last) change
// direction; a zero difference is replaced by the next one.
bool AcSampledYTurns(const Point8* p, int first, int last) {
  int previous = 0;
  for (int i = first; i + 2 <= last; i += 2) {
    const int d = p[i + 2].y - p[i].y;
    if (d == 0) continue;
    // Opposite signs give a negative product. Samples 10, 6, 4, 4, 7 differ by -4, -2, 0 and 3;
    // the zero is skipped and -2 * 3 reports the turn.
    if (previous != 0 && previous * d < 0) return true;
    previous = d;
  }
  return false;
}

// Both ends are included and lo must not exceed hi. An angle range that crosses 0 is therefore
// written as the negation of its complement.
bool AcInRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

struct AcMarkMeasure {
  uint16_t direction = 0;
  uint16_t side = 0;
  uint8_t bulge = 0;
  uint16_t turn = 0;
  bool ok = false;
};

AcMarkMeasure AcMeasure(const STROKE_SHAPE* shapes, uint8_t t) {
  AcMarkMeasure m;
  m.ok = LATIN_AnalyzeMarkStroke(&shapes[t], &m.direction, &m.side, &m.bulge, &m.turn);
  return m;
}

// The largest nHeight among the strokes other than `a` and `b`.
int AcLargestOtherHeight(const STROKE_DATA* data, int a, int b) {
  int h = 0;
  for (int k = 0; k < data->ucStrokes && k < kMaxShapeStrokes; ++k) {
    // A caller with a single stroke to leave out passes -1 for b. With no other stroke the result
    // is 0, so limits derived from it become 0 as well.
    if (k != a && k != b) h = std::max<int>(h, data->udStroke[k].nHeight);
  }
  return h;
}

// A zero result stands for "undecided" and leaves the head as it is, as does a letter that the
// mode, character set or language filter refuses.
void AcTakeIfAllowed(const RECOG_CONTEXT* context, uint16_t r) {
  if (r != 0 && r != AcHead() && CHAR_IsCodeAllowed(context, r)) AcHead() = r;
}

}  // namespace

// ---- Language code tables ----------------------------------------------------------

bool CHAR_IsInModeTables(const RECOG_CONTEXT* context, uint16_t c) {
  // With no language chosen, unaccented codes pass and accented ones do not; the tables are not
  // consulted.
  if (context->nLangMask1 == 0 && context->nLangMask2 == 0) return !CHAR_IsAccented(c);
  // Block 3 has no table, so the lookup below would refuse its codes. They have to be let through
  // first.
  if (CHAR_GetLatinBlock(c) == 3) return true;
  return AcEntryAdmits(context, AcFindLanguageEntry(c));
}

bool CHAR_IsCodeAllowed(const RECOG_CONTEXT* context, uint16_t c) {
  if (c == 0 || c == kRejectCode) return false;
  // The mode and the character set decide first: a verifier never offers a
  // class the caller did not ask for.
  if (!CHAR_IsCandidateAllowed(context, c)) return false;
  // These letters have no table row, and the block 3 case below refuses U+1E00..U+1EFF, so this
  // exception must come before the switch.
  if ((context->nLangMask1 & kLangVietnamese) != 0 && (c == 0x0169 || AcInRange(c, 0x1ECD, 0x1EF1))) return true;
  switch (CHAR_GetLatinBlock(c)) {
    case 0:
      // ASCII letters pass here whatever the language masks are, whereas CHAR_IsInModeTables does
      // look them up in kAcAsciiTable.
      return true;
    case 3:
      // Latin letters outside the tables are refused; digits, symbols and the
      // other scripts are no language letters and pass under the mode alone.
      return !AcInRange(c, 0x1E00, 0x1EFF);
    default:
      return AcEntryAdmits(context, AcFindLanguageEntry(c));
  }
}

// ---- Mark strokes ---------------------------------------------------------------------

bool LATIN_AnalyzeMarkStroke(const STROKE_SHAPE* shape, uint16_t* direction, uint16_t* side, uint8_t* bulge,
                             uint16_t* turn) {
  if (shape == nullptr || (direction == nullptr && side == nullptr && bulge == nullptr && turn == nullptr)) {
    return false;
  }
  const Point8* p = shape->udPoint;
  // The two ends of the stroke are the starting values for the corner searches. All four measures
  // refer to the part between f and l, not necessarily to the whole stroke.
  uint8_t f = 0;
  uint8_t l = 11;
  GEOM_FindFirstCorner(shape, 1, &f, 115);
  GEOM_FindLastCorner(shape, 10, &l, 115);
  const uint16_t d = GEOM_GetAngle(p[f], p[l]);
  uint8_t b = 0;
  int m = f;
  for (int i = f + 1; i < l; ++i) {
    const uint8_t v = static_cast<uint8_t>(std::abs(GEOM_ProjectPoint(d, &p[f], &p[i])));
    // The strict comparison keeps the first of several equally distant points. If no point leaves
    // the chord, m stays at f, the bulge is 0 and the cross product of 0 gives side 1.
    if (v > b) {
      b = v;
      m = i;
    }
  }
  if (direction != nullptr) *direction = d;
  if (bulge != nullptr) *bulge = b;
  // The bulge was taken as an absolute value and has lost its sign, so the side is found again
  // from the cross product. Drawing the same mark in the opposite direction swaps the side, which
  // is why callers judge side and direction together.
  if (side != nullptr) *side = GEOM_CrossProduct(p[f], p[m], p[l]) >= 0 ? 1 : 0;
  if (turn != nullptr) *turn = static_cast<uint16_t>(std::abs(GEOM_GetTurnAngle(p[f], p[m], p[l])));
  return true;
}

// The mark tests answer accent class numbers: 0 grave, 1 acute, 2 circumflex, 3 tilde, 4
// diaeresis, 5 ring, 6 macron, 7 caron. Here both the shape test and a steep enough chord are
// needed for 0.
uint16_t LATIN_MarkGraveOrMacron(STROKE_SHAPE* shapes, uint8_t t) {
  return STROKE_IsGraveMark(shapes, t) && !AcFlatSlope(AcPts(shapes, t)) ? 0 : 6;
}

uint16_t LATIN_MarkAcuteOrMacron(STROKE_SHAPE* shapes, uint8_t t) {
  return STROKE_IsAcuteMark(shapes, t) && !AcFlatSlope(AcPts(shapes, t)) ? 1 : 6;
}

bool LATIN_MarkIsAcute(STROKE_SHAPE* shapes, uint8_t t) {
  if (LATIN_MarkAcuteOrMacron(shapes, t) != 1) return false;
  const Point8* p = AcPts(shapes, t);
  // The chord must run between upper right and lower left, in either writing direction. Ends that
  // share an x or a y fail both halves.
  return (p[0].x > p[11].x && p[0].y < p[11].y) || (p[0].x < p[11].x && p[0].y > p[11].y);
}

uint16_t LATIN_MarkCircumflexOrMacron(STROKE_SHAPE* shapes, uint8_t t) {
  if (!STROKE_IsCircumflexMark(shapes, t)) return 6;
  const Point8* p = AcPts(shapes, t);
  const int height = AcMarkHeight(shapes, t);
  // Below 6 the mark is a macron outright, and from 6 to 10 only with a level run. From 11 up, the
  // turn test alone decides.
  if (height < 11 && (AcThreeEqual(p) || height < 6)) return 6;
  return AcSampledYTurns(p, 0, 10) ? 2 : 6;
}

uint16_t LATIN_MarkTildeOrMacron(STROKE_SHAPE* shapes, uint8_t t) {
  if (!STROKE_IsTildeMark(shapes, t)) return 6;
  if (AcMarkHeight(shapes, t) < 9 || AcThreeEqual(AcPts(shapes, t))) return 6;
  return 3;
}

uint16_t LATIN_MarkCircumflexOrRing(STROKE_SHAPE* shapes, uint8_t t) {
  if (!STROKE_IsCircumflexMark(shapes, t)) return 5;
  const Point8* p = AcPts(shapes, t);
  // Ends less than 17 apart in x count as a closed loop. Past this point the answer may also be 6,
  // so a caller has to test for 2 and not for "other than 5".
  if (std::abs(p[0].x - p[11].x) < 17) return 5;
  return LATIN_MarkCircumflexOrMacron(shapes, t);
}

uint16_t LATIN_MarkAcuteOrCircumflex(STROKE_SHAPE* shapes, uint8_t t) {
  const int s = AcBoxSpan(shapes, t);
  const AcMarkMeasure m = AcMeasure(shapes, t);
  // A shallow bulge means an acute: with a span of 31, a bulge of 10 stops here (30 <= 31), while
  // 11 goes on to the direction tests.
  if (3 * m.bulge <= s) return 1;
  // A roughly level chord with its bulge on the matching side is a circumflex: near 180 with side
  // 0, or near 0 with side 1. These are one shape drawn in opposite directions.
  if (m.side == 0) return AcInRange(m.direction, 136, 224) ? 2 : 1;
  return AcInRange(m.direction, 45, 320) ? 1 : 2;
}

uint16_t LATIN_MarkAcuteOrCircumflexWide(STROKE_SHAPE* shapes, uint8_t t) {
  const int s = AcBoxSpan(shapes, t);
  const AcMarkMeasure m = AcMeasure(shapes, t);
  // A bulge of more than a quarter of the span counts as bent here, against a third in
  // LATIN_MarkAcuteOrCircumflex. A straighter stroke is still a circumflex unless its chord is
  // clearly diagonal.
  if (s < 4 * m.bulge) {
    if (m.side == 0) return AcInRange(m.direction, 45, 135) ? 1 : 2;
    return AcInRange(m.direction, 225, 320) ? 1 : 2;
  }
  return AcInRange(m.direction, 210, 269) || AcInRange(m.direction, 45, 89) ? 1 : 2;
}

bool LATIN_MarkIsDot(const STROKE_DATA* strokes, uint8_t t) {
  if (strokes == nullptr || t >= strokes->ucStrokes || t >= kMaxShapeStrokes) return false;
  const int size = strokes->udStroke[t].nSize;
  // The fifth is truncated: beside a stroke of height 52 the limit is 10, so size 9 is a dot and
  // 10 is not. Sizes below 3 are dots beside any stroke.
  return size < 3 || size < AcLargestOtherHeight(strokes, t, -1) / 5;
}

uint16_t LATIN_MarkDiaeresisOrRing(STROKE_SHAPE* shapes, uint8_t t) {
  const Point8* p = AcPts(shapes, t);
  int largest = 0;
  int decreases = 0;
  int previous = -1;
  for (int i = 1; i <= 10; ++i) {
    const int d = GEOM_GetDistance(p[0], p[i]);
    largest = std::max(largest, d);
    // Sums how far the pen comes back towards its start. Distances 10, 25, 30, 20, 5 give 25, and
    // 30 is not above 4 * 25, so it is a ring; 10, 20, 30, 28, 35 give 2, and 35 > 8 makes it a
    // diaeresis.
    if (previous >= 0 && d < previous) decreases += previous - d;
    previous = d;
  }
  if (largest < 15) return 5;
  return largest > 4 * decreases ? 4 : 5;
}

uint16_t LATIN_MarkCaronOrAcute(STROKE_SHAPE* shapes, uint8_t t) {
  const int s = AcBoxSpan(shapes, t);
  const AcMarkMeasure m = AcMeasure(shapes, t);
  if (m.turn > 174) return 1;
  // Directions 0 to 16 need a much flatter stroke to count as acute. With span 40 and bulge 10,
  // direction 30 ends here, but direction 10 goes on to the side test because 40 < 60.
  if (3 * m.bulge <= s && (m.direction > 16 || s >= 6 * m.bulge)) return 1;
  // The sides are opposite to those of the circumflex tests, since a caron bulges the other way.
  if (AcInRange(m.direction, 91, 269)) return m.side == 1 ? 7 : 1;
  return m.side == 1 ? 1 : 7;
}

uint16_t LATIN_MarkMacronOrAcute(STROKE_SHAPE* shapes, uint8_t t) {
  const int s = AcBoxSpan(shapes, t);
  const AcMarkMeasure m = AcMeasure(shapes, t);
  // A clearly bent mark is no macron. A straight one is a macron only near level: within 30
  // degrees of 180, up to 30, or from 335 on.
  if (5 * m.bulge >= s) return 1;
  if (AcInRange(m.direction, 150, 210) || !AcInRange(m.direction, 31, 334)) return 6;
  return 1;
}

uint16_t LATIN_MarkAcuteOrCaron(STROKE_SHAPE* shapes, uint8_t t) {
  const int s = AcBoxSpan(shapes, t);
  const AcMarkMeasure m = AcMeasure(shapes, t);
  if (5 * m.bulge >= s) {
    if (m.side == 0) return AcInRange(m.direction, 46, 134) ? 1 : 7;
    return AcInRange(m.direction, 225, 320) ? 1 : 7;
  }
  // For a nearly straight stroke the two diagonal ranges give an acute and every other direction a
  // caron.
  if (AcInRange(m.direction, 200, 270)) return 1;
  if (!AcInRange(m.direction, 20, 89)) return 7;
  return 1;
}

uint16_t LATIN_MarkTildeOrCaron(STROKE_SHAPE* shapes, uint8_t t) {
  if (!STROKE_IsTildeMark(shapes, t)) return 7;
  const Point8* p = AcPts(shapes, t);
  int k = 10;
  for (int i = 1; i <= 10; ++i) {
    // Finds the first point after which y grows, which is the first crest on the page. A flat pair
    // counts when the point after it goes down, and the index test keeps i = 10 from reading past
    // the last point.
    const bool rises = p[i + 1].y > p[i].y || (p[i + 1].y == p[i].y && i + 2 < kShapePoints && p[i + 2].y > p[i].y);
    if (rises) {
      k = i;
      break;
    }
  }
  // A tilde has to start by climbing to the right. With y values 20, 18, 14, 12, 15 the crest is k
  // = 3, and point 1 must lie to its left and no higher.
  if (p[1].x >= p[k].x || p[1].y < p[k].y) return 7;
  return 3;
}

uint16_t LATIN_MarkRingOrCaron(STROKE_SHAPE* shapes, uint8_t t) {
  const Point8* p = AcPts(shapes, t);
  // The gap allowed between the ends is 8, tighter than the 17 in LATIN_MarkCircumflexOrRing.
  return STROKE_IsRingMark(shapes, t) && std::abs(p[11].x - p[0].x) < 8 ? 5 : 7;
}

uint16_t LATIN_MarkMacronOrCaron(STROKE_SHAPE* shapes, uint8_t t) {
  const Point8* p = AcPts(shapes, t);
  const int height = AcMarkHeight(shapes, t);
  // The steps depend on their order: above 9 is a caron even with a level run, a level run then
  // means macron, and only heights up to 5 reach the turn test.
  if (height > 9) return 7;
  if (AcThreeEqual(p)) return 6;
  if (height > 5) return 7;
  return AcSampledYTurns(p, 1, 11) ? 7 : 6;
}

uint16_t LATIN_MarkCircumflexOrCaron(STROKE_SHAPE* shapes, uint8_t t) {
  if (LATIN_MarkMacronOrCaron(shapes, t) != 7) return 2;
  const Point8* p = AcPts(shapes, t);
  for (int r : {5, 6, 7, 8}) {
    const int before = p[r].y - p[r - 2].y;
    const int after = p[r + 2 > 11 ? 11 : r + 2].y - p[r].y;
    // The first turn around the middle decides. If it lies lower on the page than point 1 the mark
    // is a valley, hence a caron: y of 10, 20, 30, 18 at points 1, 3, 5, 7 turns at 5, and 10 <
    // 30.
    if (before * after < 0) return p[1].y < p[r].y ? 7 : 2;
  }
  return 2;
}

// ---- Re-decisions of the head ------------------------------------------------------

void LATIN_CheckAccentMark(const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes, RECOG_CONTEXT* context) {
  (void)ink;
  if (_pudStrokeData == nullptr) return;
  const uint8_t t = STROKE_FindTopStroke(shapes);
  uint16_t c = LATIN_GetAccentClass(AcHead());
  // A diaeresis has two mark strokes, so the tests on the single top stroke below do not suit it.
  if (c == 4) {
    LATIN_CheckDiaeresis(shapes, context);
    return;
  }
  // L = the letter of the head's row with class k; taken when the mode
  // tables admit it and the test holds.
  auto tryClass = [&](uint16_t k, bool test) {
    const uint16_t letter = LATIN_GetAccentedLetter(k, AcHead());
    if (letter == 0 || !CHAR_IsInModeTables(context, letter) || !test) return false;
    // Later tries look up their letter from this new head and may replace it again. Within a case
    // the last try that succeeds wins, unless a guard or break stops it, so the order of the tries
    // matters.
    AcHead() = letter;
    return true;
  };
  // The test is evaluated only when a letter exists, as the tries ask.
  auto has = [&](uint16_t k) {
    const uint16_t letter = LATIN_GetAccentedLetter(k, AcHead());
    return letter != 0 && CHAR_IsInModeTables(context, letter);
  };
  if (c == 10) return;
  // Runs before the shape tests, because a tiny stroke gives them little to measure. If the row
  // has no admitted letter of class 8, the cases below still run.
  if (LATIN_MarkIsDot(_pudStrokeData, t) && tryClass(8, true)) return;
  switch (c) {
    case 0:
      if (has(1)) tryClass(1, LATIN_MarkIsAcute(shapes, t));
      // Skipped once the acute was taken, as a flat or non-grave answer would otherwise overwrite
      // it.
      if (LATIN_GetAccentClass(AcHead()) != 1 && has(6)) tryClass(6, LATIN_MarkGraveOrMacron(shapes, t) == 6);
      if (has(2)) tryClass(2, LATIN_MarkCircumflexOrMacron(shapes, t) == 2);
      if (has(3)) tryClass(3, LATIN_MarkTildeOrMacron(shapes, t) == 3);
      if (has(7)) tryClass(7, LATIN_MarkCaronOrAcute(shapes, t) == 7);
      break;
    case 1:
      // A caron ends the case, so the macron and circumflex tries cannot undo it.
      if (has(7) && tryClass(7, LATIN_MarkCaronOrAcute(shapes, t) == 7)) break;
      if (has(6)) tryClass(6, LATIN_MarkMacronOrAcute(shapes, t) == 6);
      if (has(2)) tryClass(2, LATIN_MarkAcuteOrCircumflex(shapes, t) == 2);
      break;
    case 2: {
      if (has(0)) tryClass(0, LATIN_MarkGraveOrMacron(shapes, t) == 0);
      if (has(1)) tryClass(1, LATIN_MarkAcuteOrCircumflexWide(shapes, t) == 1);
      bool macronRan = false;
      // The class is read again because the two tries above may have changed the head. A grave or
      // acute just found must not be turned into a macron.
      c = LATIN_GetAccentClass(AcHead());
      if (c != 0 && c != 1) {
        macronRan = true;
        if (has(6)) tryClass(6, LATIN_MarkCircumflexOrMacron(shapes, t) == 6);
      }
      // The caron is tried only while the head is still a circumflex that the macron test left
      // alone.
      if (macronRan && LATIN_GetAccentClass(AcHead()) == 2 && has(7)) {
        tryClass(7, LATIN_MarkCircumflexOrCaron(shapes, t) == 7);
      }
      if (has(3)) tryClass(3, LATIN_MarkTildeOrMacron(shapes, t) == 3);
      if (LATIN_GetAccentClass(AcHead()) == 2 && has(8)) tryClass(8, LATIN_MarkAcuteOrCircumflex(shapes, t) != 2);
      break;
    }
    case 3:
      if (has(2)) tryClass(2, LATIN_MarkCircumflexOrMacron(shapes, t) == 2);
      break;
    case 5:
      if (has(4)) tryClass(4, LATIN_MarkDiaeresisOrRing(shapes, t) == 4);
      if (has(0)) tryClass(0, LATIN_MarkGraveOrMacron(shapes, t) == 0);
      if (has(1)) tryClass(1, LATIN_MarkAcuteOrMacron(shapes, t) == 1);
      if (has(2)) tryClass(2, LATIN_MarkCircumflexOrRing(shapes, t) == 2);
      break;
    case 6:
      if (has(0)) tryClass(0, LATIN_MarkGraveOrMacron(shapes, t) == 0);
      if (has(1)) tryClass(1, LATIN_MarkAcuteOrMacron(shapes, t) == 1);
      if (has(2)) tryClass(2, LATIN_MarkCircumflexOrMacron(shapes, t) == 2);
      if (has(3)) tryClass(3, LATIN_MarkTildeOrMacron(shapes, t) == 3);
      break;
    case 7:
      if (has(0)) tryClass(0, LATIN_MarkGraveOrMacron(shapes, t) == 0);
      if (has(1)) tryClass(1, LATIN_MarkAcuteOrCaron(shapes, t) == 1);
      if (has(2)) tryClass(2, LATIN_MarkCircumflexOrMacron(shapes, t) == 2);
      if (has(3)) tryClass(3, LATIN_MarkTildeOrCaron(shapes, t) == 3);
      // An acute found above is protected from the ring, and in the same way a grave or acute from
      // the macron below.
      if (LATIN_GetAccentClass(AcHead()) != 1 && has(5)) tryClass(5, LATIN_MarkRingOrCaron(shapes, t) == 5);
      c = LATIN_GetAccentClass(AcHead());
      if (c != 0 && c != 1 && has(6)) tryClass(6, LATIN_MarkMacronOrCaron(shapes, t) == 6);
      break;
    // Reached when the mark is too large for a dot or the language tables refuse the dotted
    // letter. If no try succeeds, the head stays as it is.
    case 8:
      if (has(1)) tryClass(1, LATIN_MarkAcuteOrCaron(shapes, t) == 1);
      if (has(0)) tryClass(0, LATIN_MarkGraveOrMacron(shapes, t) == 0);
      if (has(2)) tryClass(2, LATIN_MarkCircumflexOrMacron(shapes, t) == 2);
      if (has(7)) tryClass(7, LATIN_MarkCaronOrAcute(shapes, t) == 7);
      break;
    default:
      break;
  }
}

void LATIN_CheckDiaeresis(STROKE_SHAPE* shapes, RECOG_CONTEXT* context) {
  const STROKE_DATA* data = _pudStrokeData;
  // The letter body and two separate marks need at least three strokes.
  if (data == nullptr || data->ucStrokes <= 2) return;
  uint8_t a = 0;
  uint8_t b = 0xFF;
  if (!STROKE_FindTwoTopStrokes(shapes, &a, &b) || b == 0xFF || b >= data->ucStrokes || a >= data->ucStrokes) return;
  const uint16_t row = LATIN_GetBaseLetter(AcHead());
  uint16_t diaeresis = 0;
  uint16_t doubleAcute = 0;
  for (const AcDoubleAcuteRow& r : kAcDoubleAcute) {
    if (r.row == 29) break;
    if (r.row == row) {
      diaeresis = r.diaeresis;
      doubleAcute = r.doubleAcute;
      break;
    }
  }
  // Both marks must be small for a diaeresis. With a tallest other stroke of 60 the limit is 12:
  // sizes 10 and 11 give the diaeresis, 10 and 13 the double acute.
  const int limit = AcLargestOtherHeight(data, a, b) / 5;
  const bool small = data->udStroke[a].nSize <= limit && data->udStroke[b].nSize <= limit;
  AcTakeIfAllowed(context, small ? diaeresis : doubleAcute);
}

void LATIN_CheckLAcuteCaron(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes) {
  (void)ink;
  const STROKE_DATA* data = _pudStrokeData;
  if (data == nullptr || data->ucStrokes != 2) return;
  uint16_t acute = 0;
  uint16_t caron = 0;
  switch (AcHead()) {
    case 0x139: case 0x13D: acute = 0x139; caron = 0x13D; break;
    case 0x13A: case 0x13E: acute = 0x13A; caron = 0x13E; break;
    default: return;
  }
  const uint8_t t = STROKE_FindTopStroke(shapes);
  const uint8_t o = t == 0 ? 1 : 0;
  uint16_t r = 0;
  // A caron shape settles the matter. Otherwise the mark may be a caron written as a plain tick,
  // and its position against the stem decides.
  if (LATIN_MarkCaronOrAcute(shapes, t) == 7) {
    r = caron;
  } else {
    const Point8* p = shapes[o].udPoint;
    uint8_t c = 0;
    GEOM_FindFirstCorner(&shapes[o], 1, &c, 85);
    uint8_t a = 0;
    uint8_t e = 0;
    // If no usable stem is found in the body stroke, the function returns and leaves the head
    // unchanged; so does a stem outside 236 to 300 degrees below.
    if (c > 6 || !GEOM_FindExtremePoint(p, c, 6, &p[0], 0, 1, nullptr, &a)) return;
    if (!GEOM_FindExtremePoint(p, a, 11, &p[2], 120, 0, nullptr, &e)) return;
    const uint16_t d = GEOM_GetAngle(p[a], p[e]);
    if (!AcInRange(d, 236, 300)) return;
    STROKE_UpdateShapeBox(shapes, t);
    const Point8 m = shapes[t].udPoint[shapes[t].ucBottomPoint];
    const int p1 = GEOM_ProjectPoint(d, &p[a], &m);
    // The second axis is at a right angle to the first, so p1 and p2 place the bottom of the mark
    // relative to the stem.
    const int p2 = GEOM_ProjectPoint(static_cast<uint16_t>((d + 270) % 360), &p[a], &m);
    // A caron needs p1 above 1.3 times p2, in integers: p1 = 20 with p2 = 10 gives 130 < 200 and a
    // caron, while p2 = 16 gives 208 and an acute.
    if (p1 < 1) r = acute;
    else r = 13 * p2 < 10 * p1 ? caron : acute;
  }
  AcTakeIfAllowed(context, r);
}

void LATIN_CheckIAcute(RECOG_CONTEXT* context, STROKE_SHAPE* shapes) {
  const STROKE_DATA* data = _pudStrokeData;
  if (data == nullptr || data->ucStrokes != 2 || (AcHead() != 0xED && AcHead() != 0x13A)) return;
  const uint8_t t = STROKE_FindTopStroke(shapes);
  const uint8_t o = t == 0 ? 1 : 0;
  const STROKE_ITEM& mark = data->udStroke[t];
  const STROKE_ITEM& body = data->udStroke[o];
  uint16_t r = 0xED;
  // A body shorter than twice the gap below the mark stays í: height 40 with a gap of 25 fails, as
  // 40 < 50. Overlapping strokes make the gap negative and pass.
  if (body.nHeight >= 2 * (body.nMinY - mark.nMaxY)) {
    const INK_BOX area = TarvoGetWritingArea();
    const int16_t h = static_cast<int16_t>(area.bottom + 1 - area.top);
    // The body must fill a third of the writing area to become ĺ: with h = 90, height 30 does and
    // 29 does not. An area under 16 skips this comparison and gives ĺ.
    r = h < 16 || 3 * body.nHeight >= h ? 0x13A : 0xED;
  }
  AcTakeIfAllowed(context, r);
}

void LATIN_VerifyAccentedLetter(const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes, RECOG_CONTEXT* context) {
  if (CHAR_HasAccentBase(AcHead())) {
    // The base letter comes first, because the accent check picks its candidates from the row of
    // the current head.
    LATIN_CheckBaseLetter(shapes, context, _unCandFlags[0]);
    LATIN_CheckAccentMark(ink, shapes, context);
  }
  if (LATIN_HasMarkBelow(AcHead())) LATIN_CheckMarkBelow(context, shapes);
  // Runs for every head that gets here and returns at once unless it is now í or ĺ, whichever
  // check put it there.
  LATIN_CheckIAcute(context, shapes);
}

void LATIN_VerifyAccents(const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes, RECOG_CONTEXT* context) {
  if (_pudStrokeData == nullptr) return;
  LATIN_CheckLookAlikes(ink, shapes, context);
  // Read after the look-alike check, which works on the same head and may have changed its block.
  const int16_t block = CHAR_GetLatinBlock(AcHead());
  if (block == 1 || block == 2) LATIN_VerifyAccentedLetter(ink, shapes, context);
  // The block is read again, since LATIN_CheckIAcute can turn í from block 1 into ĺ from block 2,
  // which then still has to be told from ľ.
  if (CHAR_GetLatinBlock(AcHead()) == 2) LATIN_CheckLAcuteCaron(context, ink, shapes);
}

}  // namespace tarvo
