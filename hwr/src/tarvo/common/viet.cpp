// The Vietnamese accented-letter table: 25 base letters (rows, ascending
// code) by five tone marks (columns), and its lookups; the decomposition of a
// Vietnamese letter into its body and its marks, and the last correction of
// its first candidate.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/accent.h"

namespace tarvo {
namespace {

// Reads a Vietnamese letter of two or more strokes as a body plus a tone mark and joins the two
// through a 25 by 5 code table. LATIN_RecognizeByDecomposition flags strokes that could be a mark,
// has LATIN_RecognizeBaseLetters match the ink without each of them, scores the stroke itself as a
// mark, and ranks the pairs by summed score, lower being better. VIET_CorrectLetter takes a base
// and a mark and revises the first candidate from the geometry of the strokes. The scratch inks
// are static, so two recognitions must not overlap.
constexpr uint16_t kVietBaseLetters[25] = {'A',    'E',    'I',    'O',    'U',    'Y',    'a',    'e',    'i',
                                           'l',    'o',    'u',    'y',    0x00C2, 0x00CA, 0x00D4, 0x00E2, 0x00EA,
                                           0x00F4, 0x0102, 0x0103, 0x01A0, 0x01A1, 0x01AF, 0x01B0};
constexpr uint16_t kVietToneMarks[5] = {0x0300, 0x0301, 0x0303, 0x0309, 0x0323};

// A 0 cell means that the pair has no letter. Row 8, 'i', is filled only for the dot below,
// because the other tones replace the dot of the i; those letters sit in row 9 under 'l', the bare
// upright. 0x1ECA occurs twice, in row 2 and in row 9.
constexpr uint16_t kVietAccentTable[25][5] = {
    {0x00C0, 0x00C1, 0x00C3, 0x1EA2, 0x1EA0}, {0x00C8, 0x00C9, 0x1EBC, 0x1EBA, 0x1EB8},
    {0x00CC, 0x00CD, 0x0128, 0x1EC8, 0x1ECA}, {0x00D2, 0x00D3, 0x00D5, 0x1ECE, 0x1ECC},
    {0x00D9, 0x00DA, 0x0168, 0x1EE6, 0x1EE4}, {0x1EF2, 0x00DD, 0x1EF8, 0x1EF6, 0x1EF4},
    {0x00E0, 0x00E1, 0x00E3, 0x1EA3, 0x1EA1}, {0x00E8, 0x00E9, 0x1EBD, 0x1EBB, 0x1EB9},
    {0, 0, 0, 0, 0x1ECB},                     {0x00EC, 0x00ED, 0x0129, 0x1EC9, 0x1ECA},
    {0x00F2, 0x00F3, 0x00F5, 0x1ECF, 0x1ECD}, {0x00F9, 0x00FA, 0x0169, 0x1EE7, 0x1EE5},
    {0x1EF3, 0x00FD, 0x1EF9, 0x1EF7, 0x1EF5}, {0x1EA6, 0x1EA4, 0x1EAA, 0x1EA8, 0x1EAC},
    {0x1EC0, 0x1EBE, 0x1EC4, 0x1EC2, 0x1EC6}, {0x1ED2, 0x1ED0, 0x1ED6, 0x1ED4, 0x1ED8},
    {0x1EA7, 0x1EA5, 0x1EAB, 0x1EA9, 0x1EAD}, {0x1EC1, 0x1EBF, 0x1EC5, 0x1EC3, 0x1EC7},
    {0x1ED3, 0x1ED1, 0x1ED7, 0x1ED5, 0x1ED9}, {0x1EB0, 0x1EAE, 0x1EB4, 0x1EB2, 0x1EB6},
    {0x1EB1, 0x1EAF, 0x1EB5, 0x1EB3, 0x1EB7}, {0x1EDC, 0x1EDA, 0x1EE0, 0x1EDE, 0x1EE2},
    {0x1EDD, 0x1EDB, 0x1EE1, 0x1EDF, 0x1EE3}, {0x1EEA, 0x1EE8, 0x1EEE, 0x1EEC, 0x1EF0},
    {0x1EEB, 0x1EE9, 0x1EEF, 0x1EED, 0x1EF1},
};

}  // namespace

// The index is row * 5 + column, which the callers split again with / and %. For 0x1EC9 the scan
// stops at 48, row 9 ('l') and column 3 (0x0309). A code that occurs twice gives the lower index:
// 0x1ECA gives 14, the row of 'I'.
int16_t LATIN_FindAccentIndex(uint16_t code) {
  // Empty cells hold 0, so without this test a zero code would match at index 40.
  if (code == 0) return -1;
  for (int16_t i = 0; i < 125; ++i) {
    if (kVietAccentTable[i / 5][i % 5] == code) return i;
  }
  return -1;
}

bool LATIN_IsAccentedLetter(uint16_t code) { return LATIN_FindAccentIndex(code) >= 0; }

uint16_t LATIN_GetAccentBase(uint16_t code) {
  const int16_t i = LATIN_FindAccentIndex(code);
  return i < 0 ? 0 : kVietBaseLetters[i / 5];
}

uint16_t LATIN_GetAccentMark(uint16_t code) {
  const int16_t i = LATIN_FindAccentIndex(code);
  return i < 0 ? 0 : kVietToneMarks[i % 5];
}

// Returns 0 for an unknown base, an unknown mark or an empty cell: ('i', 0x0323) gives 0x1ECB,
// while ('i', 0x0301) gives 0 and ('l', 0x0301) gives 0x00ED.
uint16_t LATIN_ComposeAccent(uint16_t base, uint16_t mark) {
  int row = -1;
  for (int r = 0; r < 25; ++r) {
    if (kVietBaseLetters[r] > base) break;  // ascending: the base is not in the list
    if (kVietBaseLetters[r] == base) {
      row = r;
      break;
    }
  }
  if (row < 0) return 0;
  for (int c = 0; c < 5; ++c) {
    if (kVietToneMarks[c] == mark) return kVietAccentTable[row][c];
  }
  return 0;
}


// ---- Shapes of a stroke range ---------------------------------------------------

void EFEATURE_RescalePoint(const int16_t box[4], Point8* point) {
  // The box is left, top, right, bottom with inclusive edges, hence the + 1. Both axes are divided
  // by the longer side to keep the proportions, and the shorter axis is then centred. In the box
  // {0, 0, 49, 99}, x = 49 scales to 49 and moves by 25 to 74, while y = 99 stays 99.
  const int w = box[2] + 1 - box[0];
  const int h = box[3] + 1 - box[1];
  const int m = std::max(std::max(w, h), 1);
  int x = (point->x - box[0]) * 100 / m;
  int y = (point->y - box[1]) * 100 / m;
  if (w < h) x += (100 - w * 100 / h) / 2;
  if (h < w) y += (100 - h * 100 / w) / 2;
  point->x = static_cast<uint8_t>(std::clamp(x, 0, 100));
  point->y = static_cast<uint8_t>(std::clamp(y, 0, 100));
}

// The first point sets one bit within 0x0F00 and the last point one bit within 0x00F0, chosen by
// quadrant. A first point (80, 20) has k = 2 and gives 0x8000 >> 6 = 0x0200; a last point (10, 90)
// has k = 1 and gives 0x8000 >> 9 = 0x0040.
void EFEATURE_UpdateQuadrantBits(STROKE_SHAPE* shape) {
  auto quadrant = [](int offset, Point8 p) {
    const int k = p.x > 49 ? (p.y > 49 ? 3 : 2) : (p.y > 49 ? 1 : 0);
    return static_cast<uint16_t>(0x8000u >> (offset + k));
  };
  // The outer two nibbles are kept because they are not derived here;
  // LATIN_RecognizeByDecomposition tests 0x5000 in the top one to tell two marks apart.
  shape->unClass = static_cast<uint16_t>((shape->unClass & 0xF00F) | quadrant(4, shape->udPoint[0]) |
                                         quadrant(8, shape->udPoint[kShapePoints - 1]));
}

// Copies the strokes before first and after last, in order, and stretches them together to 0..100.
// The caller must give out room for the strokes that remain. On bad arguments, or when nothing
// remains, it returns false and out is not written.
bool EFEATURE_ShapesOutsideRange(const STROKE_SHAPE* shapes, int16_t n, STROKE_SHAPE* out, int16_t first,
                                 int16_t last) {
  if (shapes == nullptr || out == nullptr || first > last || first >= n || n < 1 || n > kMaxShapeStrokes) {
    return false;
  }
  int copied = 0;
  for (int16_t k = 0; k < n; ++k) {
    if (k < first || k > last) out[copied++] = shapes[k];
  }
  if (copied == 0) return false;
  // One box covers the copied strokes together, and it starts inverted so that the first point
  // sets its four edges. A box per stroke would lose their relative size and place.
  int16_t box[4] = {255, 255, 0, 0};
  for (int k = 0; k < copied; ++k) {
    for (const Point8& p : out[k].udPoint) {
      box[0] = std::min<int16_t>(box[0], p.x);
      box[1] = std::min<int16_t>(box[1], p.y);
      box[2] = std::max<int16_t>(box[2], p.x);
      box[3] = std::max<int16_t>(box[3], p.y);
    }
  }
  for (int k = 0; k < copied; ++k) {
    for (Point8& p : out[k].udPoint) EFEATURE_RescalePoint(box, &p);
    EFEATURE_UpdateQuadrantBits(&out[k]);
  }
  return true;
}

namespace {

// Heap copies of result lists, one slot per stroke; released together.
struct VtResultSlots {
  // A null slot means that the stroke gave no result, and the pairing loop skips it.
  // LATIN_RecognizeBaseLetters fills this array through raw pointers, so its entries must come
  // from varnel::Memory, which frees them here.
  RECOG_RESULT* slot[kMaxShapeStrokes] = {};
  ~VtResultSlots() { Release(); }
  void Release() {
    for (RECOG_RESULT*& r : slot) {
      varnel::Memory::Deallocate(r);
      r = nullptr;
    }
  }
  bool Store(int k, const RECOG_RESULT& result) {
    auto* copy = static_cast<RECOG_RESULT*>(varnel::Memory::Allocate(sizeof(RECOG_RESULT)));
    if (copy == nullptr) return false;
    std::memcpy(copy, &result, sizeof(RECOG_RESULT));
    varnel::Memory::Deallocate(slot[k]);
    slot[k] = copy;
    return true;
  }
};

// Giving up at the first larger entry is correct only while kVietBaseLetters stays in ascending
// order.
bool VtIsBaseLetter(uint16_t c) {
  for (uint16_t b : kVietBaseLetters) {
    if (b == c) return true;
    if (b > c) return false;
  }
  return false;
}

void VtKeepBaseLetters(RECOG_RESULT* result) {
  // The index stands still after a removal, which relies on CAND_Remove lowering nCand and moving
  // the next entry into place i.
  for (int16_t i = 0; i < result->nCand;) {
    if (VtIsBaseLetter(result->udCandList[i].unCode)) {
      ++i;
    } else {
      CAND_Remove(result, i);
    }
  }
}

// Matches `n` shapes against the Latin models 0 and 1 into `result`, kept to
// the 25 base letters.
void VtMatchBody(RECOG_CONTEXT* context, const STROKE_SHAPE* body, int16_t n, RECOG_RESULT* result) {
  CAND_ClearList(result);
  result->nCand = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t first = 0;
  uint16_t count = 0;
  if (EFEATURE_GetModel(0, context, &data, &size, &first, &count, n)) {
    EFEATURE_MatchTemplates(context, 0, body, n, data, size, first, count, result, false);
  }
  RECOG_RESULT extension{};
  if (EFEATURE_GetModel(1, context, &data, &size, &first, &count, n) &&
      EFEATURE_MatchTemplates(context, 1, body, n, data, size, first, count, &extension, true)) {
    CAND_MergeLists(result, &extension);
  }
  VtKeepBaseLetters(result);
}

// The ink without stroke k: the later strokes move forward and the stroke's
// points go behind them, as the stroke record expects of a reduced ink.
void VtRemoveStroke(const CHAR_INK_DATA& ink, int16_t k, CHAR_INK_DATA* out) {
  *out = ink;
  // Stroke k begins at nStrokeEnd[k] and ends before nStrokeEnd[k + 1]. With boundaries {0, 10,
  // 14, 20} and k = 1, points 14..19 move to 10..15, the four removed ones go to 16..19, and the
  // boundaries become {0, 10, 16}.
  const int16_t begin = ink.nStrokeEnd[k];
  const int16_t end = ink.nStrokeEnd[k + 1];
  const int16_t count = static_cast<int16_t>(end - begin);
  int16_t w = begin;
  for (int16_t i = end; i < ink.nPoints; ++i) out->udPoint[w++] = ink.udPoint[i];
  for (int16_t i = begin; i < end; ++i) out->udPoint[w++] = ink.udPoint[i];
  for (int16_t s = k + 1; s < ink.nStrokes; ++s) out->nStrokeEnd[s] = static_cast<int16_t>(ink.nStrokeEnd[s + 1] - count);
  out->nStrokeEnd[ink.nStrokes] = 0;
  out->nStrokes = static_cast<int16_t>(ink.nStrokes - 1);
  out->nPoints = static_cast<int16_t>(ink.nPoints - count);
}

// Scratch of the reduced ink (the engine is not re-entrant).
CHAR_INK_DATA VtgReducedInk;

enum class VtMarkKind { kNone, kCircumflex, kBreve };

// Whether stroke t is drawn as a circumflex or a breve.
VtMarkKind VtAnalyzeCircumflexOrBreve(STROKE_SHAPE* shapes, uint8_t t) {
  STROKE_UpdateShapeBox(shapes, t);
  const STROKE_SHAPE& shape = shapes[t];
  const int s = std::max(shape.ucMaxX - shape.ucMinX, shape.ucMaxY - shape.ucMinY) + 1;
  uint16_t d = 0;
  uint16_t side = 0;
  uint8_t b = 0;
  if (!LATIN_AnalyzeMarkStroke(&shape, &d, &side, &b, nullptr) || s > 6 * b) return VtMarkKind::kNone;
  const VtMarkKind kind = side != 0 ? VtMarkKind::kCircumflex : VtMarkKind::kBreve;
  // The stroke must run nearly level: a circumflex passes with d up to 35 or from 340, a breve
  // with d up to 44 or from 331.
  if (side != 0 ? (d >= 36 && d <= 339) : (d >= 45 && d <= 330)) return VtMarkKind::kNone;
  const Point8* p = shape.udPoint;
  uint8_t lo = 0;
  uint8_t hi = 0;
  if (!GEOM_FindExtremePoint(p, 0, 11, &p[0], d, 0, nullptr, &lo) ||
      !GEOM_FindExtremePoint(p, 0, 11, &p[0], d, 1, nullptr, &hi)) {
    return kind;
  }
  Point8 x{};
  if (!GEOM_IntersectLines(p[0], p[11], p[lo], p[hi], &x)) return kind;
  const int whole = GEOM_GetDistance(p[0], p[11]);
  if (whole == 0) return kind;
  // This is where the line through the two extremes cuts the chord, in percent from p[0]. With a
  // chord of 50, a cut at 25 gives 50, so the stroke swings to both sides and is neither mark; a
  // cut at 5 gives 10 and the kind stands.
  const int share = GEOM_GetDistance(p[0], x) * 100 / whole;
  return share >= 20 && share <= 80 ? VtMarkKind::kNone : kind;
}

// The base row of a Vietnamese base letter as the accent verifier numbers
// them (29 for the others).
uint16_t VtReportedBaseRow(uint16_t base) {
  // These numbers are not rows of kVietBaseLetters: 'a' is 1 here and 6 there. The six cases must
  // stay the reverse of VtPlainLetterOfRow.
  switch (base) {
    case 'A': return 0;
    case 'a': return 1;
    case 'E': return 4;
    case 'e': return 5;
    case 'O': return 14;
    case 'o': return 15;
    default: return 29;
  }
}

bool VtIsHatLetter(uint16_t c) {
  switch (c) {
    case 0xC2: case 0xCA: case 0xE2: case 0xEA: case 0xD4: case 0xF4: case 0x102: case 0x103:
      return true;
    default:
      return false;
  }
}

uint16_t VtPlainLetterOfRow(uint16_t row) {
  switch (row) {
    case 0: return 'A';
    case 1: return 'a';
    case 4: return 'E';
    case 5: return 'e';
    case 14: return 'O';
    case 15: return 'o';
    // LATIN_ComposeAccent answers 0 for a base of 0, so the caller then keeps its letter.
    default: return 0;
  }
}

}  // namespace

// ---- Decomposition -----------------------------------------------------------------------

bool LATIN_RecognizeBaseLetters(RECOG_CONTEXT* context, CHAR_INK_DATA* ink, STROKE_SHAPE* shapes,
                                STROKE_DATA* strokes, RECOG_RESULT** bases, uint8_t* markFlags) {
  // Each flagged stroke k is taken in turn as the mark and the other n - 1 strokes as the body.
  // The candidates go to bases[k], which the caller owns, and the flag is cleared where no base
  // letter fits. True means that the pass was completed, not that a base was found.
  const int16_t n = strokes->ucStrokes;
  if (n < 2) return false;
  const size_t bytes = sizeof(STROKE_SHAPE) * static_cast<size_t>(n - 1);
  auto* body = static_cast<STROKE_SHAPE*>(varnel::Memory::Allocate(bytes));
  if (body == nullptr) return false;
  auto* reordered = static_cast<STROKE_SHAPE*>(varnel::Memory::Allocate(bytes));
  auto release = [&] {
    varnel::Memory::Deallocate(reordered);
    varnel::Memory::Deallocate(body);
  };
  RECOG_RESULT result{};
  RECOG_RESULT second{};
  for (int16_t k = 0; k < n && k < kMaxShapeStrokes; ++k) {
    if (markFlags[k] == 0) continue;
    if (!EFEATURE_ShapesOutsideRange(shapes, n, body, k, k)) continue;
    const STROKE_SHAPE* inUse = body;
    VtMatchBody(context, body, static_cast<int16_t>(n - 1), &result);
    if (n >= 3 && reordered != nullptr) {
      const uint8_t t = STROKE_FindTopStrokeOf(body, static_cast<int16_t>(n - 1));
      // The last body index is n - 2, so this holds when the top stroke is not last already. With
      // n = 4 and t = 0 the order 0, 1, 2 is tried again as 1, 2, 0.
      if (t < n - 2) {
        int w = 0;
        for (int i = 0; i < n - 1; ++i) {
          if (i != t) reordered[w++] = body[i];
        }
        reordered[w] = body[t];
        VtMatchBody(context, reordered, static_cast<int16_t>(n - 1), &second);
        if (second.nCand > 0 &&
            (result.nCand == 0 || second.udCandList[0].nScore < result.udCandList[0].nScore)) {
          CAND_MergeLists(&result, &second);
          inUse = reordered;
        }
      }
    }
    if (result.nCand == 0) {
      markFlags[k] = 0;
      continue;
    }
    if (ink->nStrokes >= 2 && k < ink->nStrokes) {
      // The body is verified on a copy of the ink without stroke k, so the
      // ink itself never changes whatever happens here.
      VtRemoveStroke(*ink, k, &VtgReducedInk);
      CAND_LoadMinLists(&result);
      // The count is lowered so that the stroke record agrees with the n - 1 shapes during
      // verification, and raised right after. STROKE_LoadInk then fills the record from the whole
      // ink again, because the caller goes on reading stroke boxes and sizes from it.
      --strokes->ucStrokes;
      CHAR_VerifyLatinArabic(&result, &VtgReducedInk, const_cast<STROKE_SHAPE*>(inUse), context);
      ++strokes->ucStrokes;
      STROKE_LoadInk(context, ink, strokes);
    }
    RECOG_RESULT* copy = static_cast<RECOG_RESULT*>(varnel::Memory::Allocate(sizeof(RECOG_RESULT)));
    if (copy == nullptr) {
      release();
      return false;
    }
    std::memcpy(copy, &result, sizeof(RECOG_RESULT));
    varnel::Memory::Deallocate(bases[k]);
    bases[k] = copy;
  }
  release();
  return true;
}

void LATIN_CheckMarkCandidate(const STROKE_SHAPE* mark, const STROKE_DATA* strokes, RECOG_RESULT* result,
                              uint16_t flags) {
  (void)strokes;
  // Rechecks the best mark by the geometry of its stroke, and only with bit 0 of flags set. A
  // tilde can become a grave, and grave and hook above can replace each other; an acute or a dot
  // below stays as it is.
  if (result->nCand < 1 || (flags & 1) == 0) return;
  const uint16_t first = result->udCandList[0].unCode;
  if (first == 0 || first == kRejectCode) return;
  uint16_t decision = first;
  if (first == 0x0303) {
    uint16_t d = 0;
    uint8_t b = 0;
    if (LATIN_AnalyzeMarkStroke(mark, &d, nullptr, &b, nullptr) && b < 20 && d >= 271 && d <= 349) decision = 0x0300;
  } else if (first == 0x0300 || first == 0x0309) {
    uint16_t side = 0;
    uint8_t b = 0;
    if (!LATIN_AnalyzeMarkStroke(mark, nullptr, &side, &b, nullptr)) return;
    decision = b > 25 && side != 0 ? 0x0309 : 0x0300;
  }
  if (decision != first) CAND_Insert(result, decision, result->nCand);
}

// Works in three steps: flag the strokes that may be marks, build a base list and a mark list for
// each, then combine the lists into output. On success output is sorted and *base and *mark
// describe its first entry; on failure both are 0.
bool LATIN_RecognizeByDecomposition(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* strokes,
                                    STROKE_SHAPE* shapes, RECOG_RESULT* output, uint16_t* base, uint16_t* mark) {
  *base = 0;
  *mark = 0;
  CAND_ClearList(output);
  output->nCand = 0;
  const int n = std::min<int>(strokes->ucStrokes, kMaxShapeStrokes);
  if (n < 2 || ink == nullptr) return false;
  uint8_t flags[kMaxShapeStrokes] = {};
  bool any = false;
  for (int s = 0; s < n; ++s) {
    const STROKE_ITEM& st = strokes->udStroke[s];
    if (st.nMaxY < strokes->nCenterY) {
      flags[s] = 2;
    } else if ((st.nWidth < 7 && st.nHeight < 7 && st.nMinY > strokes->nCenterY) ||
               3 * st.nMinY > 2 * strokes->nMaxY + strokes->nMinY) {
      // Flag 1 is a possible dot below: a small stroke under the centre, or one that starts in the
      // lowest third. For ink from 0 to 90 the second test needs nMinY above 60, since 3 * 61 =
      // 183 exceeds 180.
      flags[s] = 1;
    }
    any = any || flags[s] != 0;
  }
  if (!any) return false;
  VtResultSlots bases;
  VtResultSlots marks;
  // The body is verified on a copy; the caller's ink stays as it is.
  static CHAR_INK_DATA working;
  working = *ink;
  if (!LATIN_RecognizeBaseLetters(context, &working, shapes, strokes, bases.slot, flags)) return false;
  const uint8_t top = STROKE_FindTopStroke(shapes);
  const uint8_t bottom = STROKE_FindBottomStroke(shapes);
  for (int s = 0; s < n; ++s) {
    if (flags[s] == 0) continue;
    const STROKE_ITEM& st = strokes->udStroke[s];
    RECOG_RESULT result{};
    CAND_ClearList(&result);
    result.nCand = 0;
    if (flags[s] == 2 && 2 * st.nSize > 6) {
      // The mark is stretched to the full square by its own box, so this must be a copy: the
      // position penalties below still need the stroke's place within the letter from shapes.
      STROKE_SHAPE one = shapes[s];
      int16_t box[4] = {255, 255, 0, 0};
      for (const Point8& p : one.udPoint) {
        box[0] = std::min<int16_t>(box[0], p.x);
        box[1] = std::min<int16_t>(box[1], p.y);
        box[2] = std::max<int16_t>(box[2], p.x);
        box[3] = std::max<int16_t>(box[3], p.y);
      }
      for (Point8& p : one.udPoint) EFEATURE_RescalePoint(box, &p);
      STROKE_ResampleEqualDistance(one.udPoint, kShapePoints);
      EFEATURE_UpdateQuadrantBits(&one);
      const uint8_t* data = nullptr;
      size_t size = 0;
      uint32_t first = 0;
      uint16_t count = 0;
      if (!EFEATURE_GetModel(2, context, &data, &size, &first, &count, 1) ||
          !EFEATURE_MatchTemplates(context, 2, &one, 1, data, size, first, count, &result, true) ||
          result.nCand < 1) {
        continue;
      }
      LATIN_CheckMarkCandidate(&one, strokes, &result, _unCandFlags[0]);
    } else if (flags[s] == 2) {
      result.nCand = 1;
      result.udCandList[0].unCode = (shapes[s].unClass & 0x5000) != 0 ? 0x0300 : 0x0301;
      result.udCandList[0].nScore = 150;
    } else {
      result.nCand = 1;
      result.udCandList[0].unCode = 0x0323;
      result.udCandList[0].nScore = static_cast<int16_t>(st.nSize < 7 ? 150 : (st.nSize > 13 ? 600 : 300));
    }
    STROKE_UpdateShapeBox(shapes, s);
    const int cx = (shapes[s].ucMinX + shapes[s].ucMaxX) / 2;
    int place = 0;
    if (flags[s] == 2 && s != top) place = 24 * shapes[s].ucMinY;
    else if (flags[s] == 1 && s != bottom) place = 36 * std::abs(100 - shapes[s].ucMaxY);
    else if (flags[s] == 1) place = 12 * std::abs(100 - shapes[s].ucMaxY);
    for (int16_t i = 0; i < result.nCand; ++i) {
      CAND_ITEM& c = result.udCandList[i];
      // The score is halved, then pays 4 per unit off the middle column and the place penalty. A
      // mark with cx 60 and score 150 comes to 40 + 75 = 115; an upper mark that is not the top
      // stroke and has ucMinY 5 pays another 120, which makes 235.
      c.nScore = static_cast<int16_t>(static_cast<uint16_t>(4 * std::abs(cx - 50) + c.nScore / 2 + place));
    }
    if (!marks.Store(s, result)) return false;
  }
  for (int s = 0; s < n; ++s) {
    const RECOG_RESULT* b = bases.slot[s];
    const RECOG_RESULT* m = marks.slot[s];
    if (b == nullptr || m == nullptr) continue;
    for (int16_t i = 0; i < b->nCand && i < kMaxCandidates; ++i) {
      for (int16_t j = 0; j < m->nCand && j < kMaxCandidates; ++j) {
        const int32_t sum = b->udCandList[i].nScore + m->udCandList[j].nScore;
        const uint16_t bc = b->udCandList[i].unCode;
        const uint16_t mc = m->udCandList[j].unCode;
        // An 'i' body has its own dot and pairs only with the dot below. The other tones reach the
        // accented i letters through the 'l' body.
        if (sum > kWorstScore || (bc == 'i' && mc != 0x0323)) continue;
        const uint16_t c = LATIN_ComposeAccent(bc, mc);
        if (c == 0) continue;
        uint16_t at = 0;
        if (output->nCand > 0 && CAND_FindCode(output, c, &at) != 0) {
          if (sum >= output->udCandList[at].nScore) continue;
          output->udCandList[at].nScore = static_cast<int16_t>(sum);
        } else if (output->nCand < kMaxCandidates) {
          CAND_ITEM& e = output->udCandList[output->nCand++];
          e = CAND_ITEM{};
          e.unCode = c;
          e.nScore = static_cast<int16_t>(sum);
        } else if (output->udCandList[kMaxCandidates - 1].nScore > sum) {
          // The list is sorted after each change, so its last entry is the worst one and gives way
          // to a better sum.
          CAND_ITEM& e = output->udCandList[kMaxCandidates - 1];
          e = CAND_ITEM{};
          e.unCode = c;
          e.nScore = static_cast<int16_t>(sum);
        } else {
          continue;
        }
        CAND_SortByScore(output->udCandList, output->nCand);
      }
    }
  }
  if (output->nCand < 1) return false;
  const uint16_t first = output->udCandList[0].unCode;
  if (first != 0 && first != kRejectCode) {
    *base = LATIN_GetAccentBase(first);
    *mark = LATIN_GetAccentMark(first);
  }
  return true;
}

// ---- The last Vietnamese correction ----------------------------------------------

void VIET_CorrectLetter(RECOG_CONTEXT* context, STROKE_SHAPE* shapes, STROKE_DATA* strokes, RECOG_RESULT* result,
                        uint16_t base, uint16_t mark) {
  if (result->nCand < 1 || base == 0 || mark == 0 || strokes == nullptr) return;
  auto first = [&] { return result->udCandList[0].unCode; };
  if (first() == 0 || first() == kRejectCode) return;
  auto insert = [&](uint16_t c) {
    if (c != first()) CAND_Insert(result, c, context->nCandidate);
  };
  // 1. A circumflex or breve letter whose reported body is another letter.
  if (VtIsHatLetter(first()) && !VtIsHatLetter(base)) {
    const uint16_t row = LATIN_GetBaseLetter(first());
    if (row != VtReportedBaseRow(base) && row != 29) {
      const uint16_t c = LATIN_ComposeAccent(base, mark);
      if (c != 0) insert(c);
    }
  }
  // 2. The letter the topmost stroke supports.
  const uint16_t f = first();
  const uint8_t t = STROKE_FindTopStroke(shapes);
  uint16_t r = f;
  if (f == 'i') {
    const int16_t size = strokes->udStroke[t].nSize;
    // The dot of an i is small, so a top stroke above 6 and at least a seventh of the ink's size
    // counts as the tone. Size 8 in an ink of 56 passes, as 7 * 8 = 56, and mark 0x0301 on 'l'
    // gives 0x00ED.
    if (size > 6 && 7 * size >= strokes->nSize) {
      const uint16_t c = LATIN_ComposeAccent('l', mark);
      r = c != 0 ? c : f;
    }
  } else if (VtIsHatLetter(f)) {
    if (VtAnalyzeCircumflexOrBreve(shapes, t) == VtMarkKind::kNone) {
      const uint16_t c = LATIN_ComposeAccent(VtPlainLetterOfRow(LATIN_GetBaseLetter(f)), mark);
      r = c != 0 ? c : f;
    }
  } else if (LATIN_IsAccentedLetter(f) && mark != 0x0323) {
    // A tone shaped like a circumflex or breve is taken as that sign itself. With a dot below as
    // the mark the top stroke need not be the tone, hence the exclusion above.
    const VtMarkKind kind = VtAnalyzeCircumflexOrBreve(shapes, t);
    const uint16_t b = LATIN_GetAccentBase(f);
    if (kind == VtMarkKind::kCircumflex) {
      switch (b) {
        case 'A': r = 0xC2; break;
        case 'E': r = 0xCA; break;
        case 'O': r = 0xD4; break;
        case 'a': r = 0xE2; break;
        case 'e': r = 0xEA; break;
        case 'o': r = 0xF4; break;
        default: break;
      }
    } else if (kind == VtMarkKind::kBreve) {
      if (b == 'A') r = 0x102;
      else if (b == 'a') r = 0x103;
    }
  }
  // 4. A mark right of the body and above it, below 65 degrees, is a horn.
  // A capital keeps its case: Ó with a horn is Ơ, Ú is Ư.
  bool horn = false;
  if (strokes->ucStrokes >= 2) {
    uint16_t hornLetter = 0;
    switch (r) {
      case 0xD2: case 0xD3: case 0x1ECE: hornLetter = 0x1A0; break;
      case 0xF2: case 0xF3: case 0x1ECF: hornLetter = 0x1A1; break;
      case 0xDA: case 0x1EE6: hornLetter = 0x1AF; break;
      case 0xFA: case 0x1EE7: hornLetter = 0x1B0; break;
      default: break;
    }
    if (hornLetter != 0) {
      INK_BOX body{32767, 32767, -32768, -32768};
      for (int k = 0; k < strokes->ucStrokes && k < kMaxShapeStrokes; ++k) {
        if (k == t) continue;
        const STROKE_ITEM& s = strokes->udStroke[k];
        body.top = std::min(body.top, s.nMinY);
        body.left = std::min(body.left, s.nMinX);
        body.right = std::max(body.right, s.nMaxX);
        body.bottom = std::max(body.bottom, s.nMaxY);
      }
      const STROKE_ITEM& m = strokes->udStroke[t];
      INK_POINT from{};
      INK_POINT to{};
      from.x = static_cast<int16_t>((body.left + body.right) / 2);
      from.y = static_cast<int16_t>((body.top + body.bottom) / 2);
      to.x = static_cast<int16_t>((m.nMinX + m.nMaxX) / 2);
      to.y = static_cast<int16_t>((m.nMinY + m.nMaxY) / 2);
      // With the body centre at (50, 60) and the mark centre at (80, 40) the line rises at about
      // 34 degrees, which makes a horn. A mark straight above lies near 90 and stays a tone.
      if (GEOM_GetAngle5s(from, to) < 65) {
        insert(hornLetter);
        horn = true;
      }
    }
  }
  // After a horn, r still holds the tone letter, and inserting it would push the horn letter from
  // first place.
  if (!horn && r != 0 && r != kRejectCode) insert(r);
  // 6. Look-alikes of i.
  if (strokes->ucStrokes != 2) return;
  const uint8_t o = t == 0 ? 1 : 0;
  const STROKE_ITEM& ts = strokes->udStroke[t];
  const STROKE_ITEM& os = strokes->udStroke[o];
  const uint16_t now = first();
  if (now == 0xCC || now == 0xEC) {
    // Measures how far the mark reaches below the top of the body. A mark ending at 30 over a body
    // from 20 gives 10 and reads as 0xEC; from 16 on the two strokes read as 'y'.
    insert(ts.nMaxY - os.nMinY < 16 ? 0xEC : 'y');
  } else if (now == 0x129) {
    uint8_t b = 0;
    if (!LATIN_AnalyzeMarkStroke(&shapes[t], nullptr, nullptr, &b, nullptr)) return;
    const int w = ts.nWidth + 1;
    const int g = os.nMinY - 1 - ts.nMaxY;
    // A wide stroke close above the upright is the bar of a T. With b = 5, w = 45 and g = 4, w is
    // within 50 but fails w < 35, w < 41 and w <= 32, so 'T' is inserted.
    if (!(w <= 10 * b && (w < 7 * b || w < 41 || w <= 8 * g))) insert('T');
  } else if (now == 0x1EC9) {
    const CHAR_INK_DATA* ink = _pudCurrentInk;
    if (ink == nullptr || t >= ink->nStrokes) return;
    const int y0 = ink->udPoint[ink->nStrokeEnd[t]].y;
    // For 'p' the top stroke must start at most 13 above the stem and reach at least 16 below its
    // top. A stem from 20, a first point at 10 and a bottom at 40 give 10 and 20, which passes.
    if (os.nMinY - y0 > 13 || ts.nMaxY - os.nMinY < 16) return;
    insert('p');
  }
}

}  // namespace tarvo
