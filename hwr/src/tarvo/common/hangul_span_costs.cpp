// Revision of the costs of a Korean word lattice: spans of two to five
// segments are compared with their best two-part splits, since a syllable
// read over a wide gap is usually two characters and two jamo read close
// together are usually one syllable.
#include <algorithm>

#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/seg_paths.h"

namespace tarvo {
namespace {

// Rewrites the scores and costs of a word's lattice cells in place, lower being better.
// HANGUL_ReviseSpanCosts handles the spans by length, shortest first, so a longer span is weighed
// against parts that are already revised. For two to four segments it chooses a left part L and a
// right part Q of the span P, and the compare function for that length turns scores, codes and
// gaps into a new cost for P. The compare functions can also change other cells, doubling those
// that a competing path would use. The cells passed as P, L and Q must hold at least one
// candidate.
constexpr int32_t kCap = kNoReadingCost;

bool IsSyllable(uint16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool IsConsonantJamo(uint16_t c) { return c >= 0x3131 && c <= 0x314E; }
bool IsJamo(uint16_t c) { return c >= 0x3131 && c <= 0x318E; }
// Valid for syllables only, since other codes would give a meaningless index. The callers test
// IsSyllable first.
int Medial(uint16_t c) { return ((c - 0xAC00) % 588) / 28; }
int Final(uint16_t c) { return (c - 0xAC00) % 28; }
bool NoFinalSyllable(uint16_t c) { return IsSyllable(c) && Final(c) == 0; }
bool SyllableWithFinal(uint16_t c, int f) { return IsSyllable(c) && Final(c) == f; }

// These are positions in the Unicode order of medials and finals, not jamo codes. Final 0 means
// that the syllable has none.
constexpr int kMedialA = 0, kMedialAe = 1, kMedialWa = 9, kMedialI = 20;
constexpr int kFinalGiyeok = 1, kFinalRieul = 8, kFinalRieulGiyeok = 9, kFinalIeung = 21;

const RECOG_RESULT* ListOf(SEG_CELL* lattice, int16_t i, int16_t j, int16_t n) {
  return SEG_CellAt(lattice, i, j, n)->pResult;
}
bool HasCandidates(const RECOG_RESULT* list) { return list != nullptr && list->nCand > 0; }
bool Usable(SEG_CELL* lattice, int16_t i, int16_t j, int16_t n) { return HasCandidates(ListOf(lattice, i, j, n)); }

// This and the accessors below read the first candidate without a check, so the cell must have
// passed HasCandidates.
const INK_BOX& BoxOf(const SEG_CELL* cell) { return cell->pResult->udCandList[0].udBox; }
int32_t W(const INK_BOX& b) { return b.right - b.left; }
int32_t H(const INK_BOX& b) { return b.bottom - b.top; }
uint16_t Code(const SEG_CELL* cell) { return cell->pResult->udCandList[0].unCode; }
int32_t Score(const SEG_CELL* cell) { return cell->pResult->udCandList[0].nScore; }

// Doubles a cell's best score and cost, both capped.
void Double(SEG_CELL* cell) {
  if (cell == nullptr || cell->pResult == nullptr) return;
  int16_t& score = cell->pResult->udCandList[0].nScore;
  // The doubling is done in int and capped before it is narrowed, so a high score cannot wrap.
  // Score and cost are doubled separately because they need not be equal.
  score = static_cast<int16_t>(std::min<int32_t>(2 * score, kCap));
  cell->nCost = std::min<int32_t>(2 * cell->nCost, kCap);
}

void SetCost(SEG_CELL* cell, int32_t cost) {
  // Cost and leading score are set together because the longer spans read the score when they add
  // up their parts. The value must already be capped, as the cast does not check it.
  cell->nCost = cost;
  cell->pResult->udCandList[0].nScore = static_cast<int16_t>(cost);
}

bool ScriptBits(const RECOG_CONTEXT* context) { return (context->nClassMask & 0x3u) != 0; }

// Gap between the single-segment cells k - 1 and k; false when either has no
// list.
bool SegmentGap(SEG_CELL* lattice, int16_t k, int16_t n, int32_t* g) {
  const RECOG_RESULT* a = ListOf(lattice, static_cast<int16_t>(k - 1), static_cast<int16_t>(k - 1), n);
  const RECOG_RESULT* b = ListOf(lattice, k, k, n);
  if (a == nullptr || b == nullptr) return false;
  *g = b->udCandList[0].udBox.left - a->udCandList[0].udBox.right;
  return true;
}

uint16_t SingleOfDouble(uint16_t c) {
  switch (c) {
    case 0x3132: return 0x3131;  // ㄲ ㄱ
    case 0x3138: return 0x3137;  // ㄸ ㄷ
    case 0x3143: return 0x3142;  // ㅃ ㅂ
    case 0x3146: return 0x3145;  // ㅆ ㅅ
    case 0x3149: return 0x3148;  // ㅉ ㅈ
    // Clusters such as ㄳ have no single form and give 0, which the four-segment comparison takes
    // as a reason to leave the span alone.
    default: return 0;
  }
}

bool OneOf(uint16_t c, std::initializer_list<uint16_t> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

}  // namespace

bool HANGUL_IsDoubleConsonant(uint16_t c) {
  return OneOf(c, {0x3132, 0x3133, 0x3135, 0x3136, 0x3138, 0x313A, 0x313B, 0x313C, 0x313D, 0x313E, 0x313F, 0x3140,
                   0x3143, 0x3144, 0x3146, 0x3149});
}

int32_t HANGUL_ConfidentLimit(const RECOG_CONTEXT* context, uint16_t code, int kind) {
  const bool loose = IsSyllable(code) || ScriptBits(context);
  // Kind 70 asks for a stricter limit than the others. A syllable gets 50 for kind 70 and 65
  // otherwise, while a jamo without the script bits gets 44 and 64.
  if (kind == 70) return loose ? 50 : 44;
  return loose ? 65 : 64;
}

int32_t HANGUL_CompareTwoSegmentSpan(const RECOG_CONTEXT* context, SEG_CELL* P, SEG_CELL* L, SEG_CELL* Q) {
  const INK_BOX& pb = BoxOf(P);
  const INK_BOX& lb = BoxOf(L);
  const INK_BOX& qb = BoxOf(Q);
  const int32_t w = W(pb), h = H(pb);
  const uint16_t p0 = Code(P), l0 = Code(L), q0 = Code(Q);
  const int32_t psc = Score(P);
  const int32_t gap = qb.left - lb.right;
  const int32_t sum = Score(L) + Score(Q);
  const int32_t m = sum / 2;
  int32_t r = psc;
  enum { kToFive, kToSix, kToSeven } next = kToSix;
  // A gap of more than 0.55 of the span's width separates two characters whatever the codes are.
  // With w = 100, a gap of 56 returns the sum of the parts and 55 does not.
  if (11 * w < 20 * gap) return sum;
  if (!HANGUL_IsDoubleConsonant(p0) && p0 != 0xAC71 && !NoFinalSyllable(p0)) {
    if (OneOf(p0, {0x3148, 0x314A, 0x3145})) {
      // Leaves the span alone when its score is below 0.4 of the parts' mean. With m = 100, 39
      // passes (117 < 122) and 40 does not (120 < 120).
      if (psc < m && 3 * psc < 2 * (m - psc)) return psc;
      if (1000 * gap < 10 * w && 50 * w < 91 * h) {
        // Parts that nearly touch, in a span that is not too wide, may lower the cost to two
        // fifths of their sum. Otherwise the span costs at least as much as its parts.
        r = std::min(psc, 2 * sum / 5);
        next = kToFive;
      } else {
        r = std::max(psc, sum);
      }
    }
  } else {
    if (psc < m && 9 * psc < 10 * (m - psc)) return psc;
    if (!IsSyllable(p0)) {
      // Two equal jamo can merge into a double consonant only for ㅈ, ㅅ, ㅂ, ㄱ and ㄷ. Any other
      // equal pair, or two syllables, makes the span no cheaper than its parts.
      if ((l0 == q0 && !OneOf(l0, {0x3148, 0x3145, 0x3142, 0x3131, 0x3137})) || (IsSyllable(l0) && IsSyllable(q0))) {
        return std::max(psc, sum);
      }
      // t is the gap limit in thousandths of the span's width. Without the script bits, equal
      // halves are held to the tighter 150, and halves that are not both consonants leave the
      // score unchanged.
      int32_t t = 250;
      if (!ScriptBits(context)) {
        if (!(IsConsonantJamo(l0) && IsConsonantJamo(q0))) return psc;
        t = l0 == q0 ? 150 : 250;
      }
      if (gap > 0 && (1000 * gap >= t * w || 57 * h <= 34 * w)) {
        r = std::max(psc, sum);
      } else {
        r = psc;
        // Two halves that are each read with confidence support the double consonant. Scores of 40
        // and 45 give 2 * 85 / 5 = 34, which replaces a span score of 60.
        if (Score(L) <= HANGUL_ConfidentLimit(context, l0, 96) && Score(Q) <= HANGUL_ConfidentLimit(context, q0, 96) &&
            2 * sum / 5 < psc) {
          r = 2 * sum / 5;
        }
        next = kToFive;
      }
    } else {
      const int md = Medial(p0);
      // A right part no taller than twice its width is too squat to be the upright stroke of ㅣ.
      if (md == kMedialI && H(qb) <= 2 * W(qb)) return std::max(psc, sum);
      if (l0 == q0 && (l0 == 0x314E || l0 == 0x314B)) return std::max(psc, sum);
      // f holds back the discount further down. It is true for a vowel that is not ㅗ, ㅛ, ㅜ or ㅡ
      // when the right part is neither a mark nor a dash and is not clearly taller than the left
      // part.
      const bool f = !OneOf(p0, {0xC528, 0xC090, 0xB07C, 0xB760, 0xAC71, 0xC800, 0xCEE4, 0xCC0C}) &&
                     !OneOf(static_cast<uint16_t>(md), {8, 12, 13, 18}) && !OneOf(q0, {0x7E, 0x3161, 0x2C, 0x2E}) &&
                     27 * H(qb) < 29 * H(lb);
      // The gap allowed inside a syllable, in thousandths of its width, depends on the vowel.
      // Where it is 0, a positive gap of any size counts as a break. For ㅏ at w = 100, a gap of 24
      // counts (24000 >= 23700) and 23 does not.
      int32_t weight;
      if (OneOf(static_cast<uint16_t>(md), {8, 12, 13, 14, 17, 18})) weight = 0;
      else if (md == kMedialI) weight = 471;
      else if (OneOf(static_cast<uint16_t>(md), {9, 10, 11, 15, 16, 19})) weight = 182;
      else if (md == kMedialA) weight = 237;
      else weight = IsConsonantJamo(l0) && (OneOf(p0, {0xCC0C, 0xC528, 0xC090, 0xB760, 0xB07C, 0xC800}) || IsJamo(q0)) ? 226 : 286;
      if (gap > 0 && (1000 * gap >= weight * w || 13 * h <= 8 * w)) {
        r = std::max(psc, sum);
      } else if (md == kMedialI || f) {
        r = psc;
      } else {
        r = 2 * sum / 5 < psc ? 2 * sum / 5 : psc;
        // If the discount took effect although both parts read as syllables, the left part is not
        // doubled and the comma test is skipped.
        next = psc > r && IsSyllable(l0) && IsSyllable(q0) ? kToSeven : kToFive;
      }
    }
  }
  // The test uses the span's original score, not the revised r. Doubling L makes a path that
  // starts with the left part alone more expensive.
  if (next == kToFive && psc < HANGUL_ConfidentLimit(context, p0, 70)) Double(L);
  if (next != kToSeven && q0 == 0x2C) {
    // A comma beside a tall syllable may have been read as its final ㄱ. If the comma stands clear
    // of the left part, the joined reading costs at least twice r and no less than the parts.
    if (h >= 3 * H(qb) && (SyllableWithFinal(p0, kFinalGiyeok) || SyllableWithFinal(p0, kFinalRieulGiyeok))) {
      return gap < 1 ? r : std::max(2 * r, sum);
    }
  }
  // The ㄱ of a final ㄺ belongs in the lower half of the syllable. If it starts in the upper half,
  // it is a separate character and the span takes the cost of its parts.
  if (SyllableWithFinal(p0, kFinalRieulGiyeok) && SyllableWithFinal(l0, kFinalRieul) && q0 == 0x3131 &&
      h > 2 * (qb.top - pb.top)) {
    return sum;
  }
  return r;
}

int32_t HANGUL_CompareThreeSegmentSpan(const RECOG_CONTEXT* context, SEG_CELL* P, SEG_CELL* L, SEG_CELL* Q,
                                       SEG_CELL* lattice, int16_t n, int16_t i) {
  const INK_BOX& pb = BoxOf(P);
  const INK_BOX& lb = BoxOf(L);
  const INK_BOX& qb = BoxOf(Q);
  const int32_t w = W(pb), h = H(pb);
  const uint16_t p0 = Code(P), l0 = Code(L), q0 = Code(Q);
  int32_t psc = Score(P);
  const int32_t sum = Score(L) + Score(Q);
  const int32_t m = sum / 2;
  const int32_t gap = qb.left - lb.right;
  // T is the third segment alone and U the first two together, whichever split L and Q describe.
  // Either may lack candidates, so both are tested before use.
  SEG_CELL* T = SEG_CellAt(lattice, static_cast<int16_t>(i + 2), static_cast<int16_t>(i + 2), n);
  SEG_CELL* U = SEG_CellAt(lattice, i, static_cast<int16_t>(i + 1), n);
  if (IsSyllable(p0)) {
    bool wide = false;
    int closeGaps = 0;
    for (int16_t k = static_cast<int16_t>(i + 1); k <= i + 2; ++k) {
      int32_t g = 0;
      if (!SegmentGap(lattice, k, n, &g)) continue;
      // A gap above 14/29 of the width doubles the span's score, and two such gaps make it four
      // times as high. The parts' sum is then the lower bound.
      if (29 * g > 14 * w) {
        psc *= 2;
        wide = true;
      }
      if (g < 1) ++closeGaps;
    }
    if (wide) return std::max(psc, sum);
    // When the boxes touch or overlap at both gaps, the score gets a slight bonus: 50 becomes 48.
    if (closeGaps == 2) psc = psc * 46 / 47;
  } else if (HANGUL_IsDoubleConsonant(p0)) {
    if (psc < m && 3 * psc < 2 * (m - psc)) return psc;
    int32_t t = 150;
    if (!ScriptBits(context)) {
      if (!(IsConsonantJamo(l0) && IsConsonantJamo(q0))) return psc;
      t = l0 == q0 ? 150 : 250;
    }
    if (gap > 0 && (1000 * gap >= t * w || 21 * w >= 51 * h)) return std::max(psc, sum);
    if (Score(L) > HANGUL_ConfidentLimit(context, l0, 96) || Score(Q) > HANGUL_ConfidentLimit(context, q0, 96)) return psc;
    // The discount is 2/7 of the parts' sum here, against 2/5 for two segments, because the same
    // double consonant is now spread over more segments.
    return 2 * sum < 7 * psc ? 2 * sum / 7 : psc;
  } else {
    if (p0 == 0x3151 && psc <= HANGUL_ConfidentLimit(context, p0, 96)) {
      SEG_CELL* a = SEG_CellAt(lattice, static_cast<int16_t>(i + 1), static_cast<int16_t>(i + 1), n);
      SEG_CELL* b = T;
      // The two short bars of ㅑ can each read as ㅡ. If they overlap sideways by more than a third
      // of the width, both cells are doubled so that the separate bars do not undercut the vowel.
      if (HasCandidates(a->pResult) && HasCandidates(b->pResult) && Code(a) == 0x3161 && Code(b) == 0x3161 &&
          3 * (BoxOf(a).right - BoxOf(b).left) > w) {
        Double(a);
        Double(b);
      }
    }
    return psc;
  }
  const int fin = Final(p0);
  if (fin == kFinalRieulGiyeok) {
    if (SyllableWithFinal(l0, kFinalRieul) && q0 == 0x3131 && h > 2 * (qb.top - pb.top)) return sum;
    return psc;
  }
  if (fin == kFinalGiyeok) {
    if (HasCandidates(T->pResult) && Code(T) == 0x2C && h >= 3 * H(BoxOf(T)) && HasCandidates(U->pResult) &&
        BoxOf(T).left - BoxOf(U).right >= 1) {
      return std::max(2 * psc, sum);
    }
    return psc;
  }
  if (fin != 0) return psc;
  const int md = Medial(p0);
  bool toNine = false;
  if (p0 == 0xCD5C) {
    // 누 followed by 디, with overlapping boxes, is a known false split of 최. With a sum of 140, the
    // cost falls to at most 40.
    if (psc < 61 && l0 == 0xB204 && q0 == 0xB514 && qb.left < lb.right) return std::min(psc, 2 * sum / 7);
    toNine = true;
  }
  if (!toNine) {
    // A comma or period that touches the first two segments is probably the short stroke of ㅏ or
    // ㅘ. Doubling U makes the path that ends in a punctuation mark less attractive.
    if ((md == kMedialA || md == kMedialWa) && HasCandidates(T->pResult) && (Code(T) == 0x2C || Code(T) == 0x2E) &&
        HasCandidates(U->pResult) && BoxOf(T).left - BoxOf(U).right < 1) {
      Double(U);
    }
    if (md == kMedialI && H(qb) <= 2 * W(qb)) return std::max(psc, sum);
  }
  if (psc < m && 9 * psc < 10 * (m - psc)) return psc;
  if (md == kMedialA) {
    if (1000 * gap >= 206 * w || 19 * w >= 30 * h) return psc;
  } else if (md == kMedialAe) {
    // ㅐ is a syllable in ㅣ with one more upright stroke, so the left part has to be a syllable
    // with that vowel before the gap is considered.
    if (!(IsSyllable(l0) && Medial(l0) == kMedialI)) return psc;
    if (1000 * gap >= 95 * w || 19 * w >= 30 * h) return sum;
  } else {
    return psc;
  }
  return std::min(psc, 2 * sum / 7);
}

int32_t HANGUL_CompareFourSegmentSpan(const RECOG_CONTEXT* context, SEG_CELL* P, SEG_CELL* L, SEG_CELL* Q,
                                      SEG_CELL* lattice, int16_t n, int16_t i) {
  const INK_BOX& pb = BoxOf(P);
  const INK_BOX& lb = BoxOf(L);
  const INK_BOX& qb = BoxOf(Q);
  const int32_t w = W(pb), h = H(pb);
  const uint16_t p0 = Code(P), l0 = Code(L), q0 = Code(Q);
  int32_t psc = Score(P);
  const int32_t sum = Score(L) + Score(Q);
  const int32_t m = sum / 2;
  const int32_t gap = qb.left - lb.right;
  SEG_CELL* xc = SEG_CellAt(lattice, static_cast<int16_t>(i + 3), static_cast<int16_t>(i + 3), n);
  RECOG_RESULT* X = xc->pResult;
  if (IsSyllable(p0)) {
    bool wide = false;
    int32_t remembered = 0;
    int overlaps = 0;
    for (int16_t k = static_cast<int16_t>(i + 1); k <= i + 3; ++k) {
      int32_t g = 0;
      if (!SegmentGap(lattice, k, n, &g)) continue;
      if (11 * g > 36 * w) {
        psc *= 2;
        wide = true;
      } else if (g > 0) {
        // Holds the last positive gap, or 0 when there was none, so the ㅏ test below can pass even
        // if the boxes overlap at all three places.
        remembered = g;
      } else {
        ++overlaps;
      }
    }
    if (wide) return std::max(psc, sum);
    // ㅏ with at least two overlaps, a small remaining gap and a width under 1.82 times the height
    // may drop to two fifths of the parts' sum, for example 40 for a sum of 100.
    if (overlaps >= 2 && Medial(p0) == kMedialA && 1000 * remembered < 267 * w && 50 * w < 91 * h) {
      psc = std::min(psc, 2 * sum / 5);
    }
  }
  // A small hook at the end of the word read as ㄱ or ")" is a comma.
  if (HasCandidates(X) && 5 * H(X->udCandList[0].udBox) <= 2 * h && (context->nClassMask & 0x2u) != 0 &&
      i + 3 == n - 1 && (X->udCandList[0].unCode == 0x3131 || X->udCandList[0].unCode == ')')) {
    int k = 1;
    while (k < X->nCand && X->udCandList[k].unCode != 0x2C) ++k;
    if (k < X->nCand) {
      std::swap(X->udCandList[0], X->udCandList[k]);
      // A listed comma moves to the front and its own score becomes the cell's cost. If none is
      // listed, the first candidate is recoded and keeps its score, box and cost. The change stays
      // in the lattice for later spans.
      xc->nCost = X->udCandList[0].nScore;
    } else {
      X->udCandList[0].unCode = 0x2C;
    }
  }
  if (!IsSyllable(p0)) {
    if (!HANGUL_IsDoubleConsonant(p0)) return psc;
    if (psc < m && 3 * psc < 2 * (m - psc)) return psc;
    // Without the script bits both parts must be the single form of the double consonant, such as
    // ㄱ and ㄱ for ㄲ. ㅂ followed by ㅅ is let through as well.
    if (!ScriptBits(context) && !(l0 == 0x3142 && q0 == 0x3145)) {
      const uint16_t single = SingleOfDouble(p0);
      if (single == 0 || l0 != single || q0 != single) return psc;
    }
    if (gap > 0 && (1000 * gap >= 150 * w || 38 * h <= 18 * w)) return std::max(psc, sum);
    return std::min(psc, 2 * sum / 9);
  }
  const int fin = Final(p0);
  const bool markAfter = HasCandidates(X) && (X->udCandList[0].unCode == 0x2C || X->udCandList[0].unCode == 0x2E);
  // From here on the question is whether a comma or period was absorbed into the syllable. That is
  // asked only for syllables with no final, ㄱ or ㅇ, since other finals keep their score.
  if (!((fin == 0 || fin == kFinalGiyeok || fin == kFinalIeung) && markAfter)) return psc;
  if (fin == 0) {
    SEG_CELL* U = SEG_CellAt(lattice, i, static_cast<int16_t>(i + 1), n);
    if (!HasCandidates(U->pResult)) return psc;
    const int32_t g = X->udCandList[0].udBox.left - BoxOf(U).right;
    const int md = Medial(p0);
    if (md == kMedialA || md == kMedialWa) {
      // For ㅏ and ㅘ, a mark that touches the first two segments counts as part of the vowel, so
      // the competing left part is doubled. The span's own score stays either way.
      if (g <= 0) Double(U);
      return psc;
    }
    if (g < 1) return psc;
  }
  // The mark is treated as a separate character, so the joined reading costs at least twice its
  // score and no less than its parts.
  return std::max(2 * psc, sum);
}

void HANGUL_ReviseSpanCosts(const RECOG_CONTEXT* context, SEG_CELL* lattice, int16_t n, int16_t) {
  if (context == nullptr || lattice == nullptr) return;
  auto cell = [&](int a, int b) { return SEG_CellAt(lattice, static_cast<int16_t>(a), static_cast<int16_t>(b), n); };
  auto usable = [&](int a, int b) { return Usable(lattice, static_cast<int16_t>(a), static_cast<int16_t>(b), n); };
  auto best = [&](int a, int b) { return static_cast<int32_t>(cell(a, b)->pResult->udCandList[0].nScore); };
  auto ceeLimit = [&](SEG_CELL* c, int kind) { return HANGUL_ConfidentLimit(context, Code(c), kind); };
  // Such a syllable is best cut before its last segment, which would be the ㅣ, so the passes below
  // use this to override the choice of split.
  auto leansOnI = [&](SEG_CELL* c) {
    return NoFinalSyllable(Code(c)) && Medial(Code(c)) == kMedialI && Score(c) <= ceeLimit(c, 96);
  };
  for (int a = 0; a + 1 < n; ++a) {
    // The pair and both of its segments need candidates. With one missing there is nothing to
    // compare and the pair keeps its cost.
    if (!usable(a, a + 1) || !usable(a, a) || !usable(a + 1, a + 1)) continue;
    SEG_CELL* p = cell(a, a + 1);
    int32_t cost = std::min<int32_t>(HANGUL_CompareTwoSegmentSpan(context, p, cell(a, a), cell(a + 1, a + 1)), kCap);
    // A span that was read poorly may become more expensive but not cheaper, so a discount cannot
    // rescue a weak reading.
    if (Score(p) > 70) cost = std::max(cost, Score(p));
    SetCost(p, cost);
  }
  for (int a = 0; a + 2 < n; ++a) {
    if (!usable(a, a + 2)) continue;
    SEG_CELL* p = cell(a, a + 2);
    const bool firstUsable = usable(a, a) && usable(a + 1, a + 2);
    const bool secondUsable = usable(a, a + 1) && usable(a + 2, a + 2);
    bool second = !firstUsable && secondUsable;
    // The cheaper cut wins, and a tie goes to the one after the first segment.
    if (firstUsable && secondUsable) second = best(a, a + 1) + best(a + 2, a + 2) < best(a, a) + best(a + 1, a + 2);
    if (leansOnI(p)) second = true;
    SEG_CELL* l = second ? cell(a, a + 1) : cell(a, a);
    SEG_CELL* q = second ? cell(a + 2, a + 2) : cell(a + 1, a + 2);
    // The preference for ㅣ can select a cut whose parts have no candidates, so both are checked
    // again here.
    if (!HasCandidates(l->pResult) || !HasCandidates(q->pResult)) continue;
    int32_t cost = std::min<int32_t>(
        HANGUL_CompareThreeSegmentSpan(context, p, l, q, lattice, n, static_cast<int16_t>(a)), kCap);
    if (Score(p) > ceeLimit(p, 96)) cost = std::max(cost, Score(p));
    SetCost(p, cost);
  }
  for (int a = 0; a + 3 < n; ++a) {
    if (!usable(a, a + 3)) continue;
    SEG_CELL* p = cell(a, a + 3);
    int split;  // last segment of the left part
    if (!ScriptBits(context)) {
      // Without the script bits the cut is fixed: after the third segment for a confident syllable
      // in ㅣ, and in the middle otherwise. With them, the cheapest usable cut is taken, the
      // earliest on a tie.
      split = leansOnI(p) ? a + 2 : a + 1;
    } else {
      split = -1;
      int32_t cheapest = 0;
      for (int s = a; s < a + 3; ++s) {
        if (!usable(a, s) || !usable(s + 1, a + 3)) continue;
        const int32_t v = best(a, s) + best(s + 1, a + 3);
        if (split < 0 || v < cheapest) {
          split = s;
          cheapest = v;
        }
      }
      if (split < 0) continue;
    }
    if (!usable(a, split) || !usable(split + 1, a + 3)) continue;
    int32_t cost = std::min<int32_t>(
        HANGUL_CompareFourSegmentSpan(context, p, cell(a, split), cell(split + 1, a + 3), lattice, n,
                                      static_cast<int16_t>(a)),
        kCap);
    if (Score(p) > 70) cost = std::max(cost, Score(p));
    SetCost(p, cost);
  }
  for (int a = 0; a + 4 < n; ++a) {
    if (!usable(a, a + 4)) continue;
    SEG_CELL* p = cell(a, a + 4);
    // Five-segment spans are examined only if they read as a confident syllable, and their own
    // cost is left as it is.
    if (!IsSyllable(Code(p)) || Score(p) >= ceeLimit(p, 70)) continue;
    int split = -1;
    int32_t cheapest = 0;
    for (int s = a; s < a + 4; ++s) {
      if (!usable(a, s) || !usable(s + 1, a + 4)) continue;
      const int32_t v = best(a, s) + best(s + 1, a + 4);
      if (split < 0 || v < cheapest) {
        split = s;
        cheapest = v;
      }
    }
    if (split < 0) continue;
    SEG_CELL* l = cell(a, split);
    SEG_CELL* q = cell(split + 1, a + 4);
    // Both parts look like good syllables, but a left part under a third of the span's height is
    // probably just a piece of it. Its score is doubled and its nCost is left unchanged.
    if (IsSyllable(Code(l)) && Score(l) < ceeLimit(l, 70) && IsSyllable(Code(q)) && Score(q) < ceeLimit(q, 70) &&
        3 * H(BoxOf(l)) < H(BoxOf(p))) {
      int16_t& score = l->pResult->udCandList[0].nScore;
      score = static_cast<int16_t>(std::min<int32_t>(2 * score, kCap));
    }
  }
}

}  // namespace tarvo
