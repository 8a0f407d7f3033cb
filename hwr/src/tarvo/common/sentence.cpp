// The sentence driver's front: input checks, gestures, and the choice of the
// string recognizer by mode.
#include <algorithm>
#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/seg_paths.h"
#include "hwr/src/tarvo/common/word.h"

namespace tarvo {
namespace {
constexpr const char kSentenceSource[] = "vrnpen";

// The heights of a letter's cell against its word's lines, in hundredths of
// the small letters' height over the baseline (chosen on the printed words
// of the kai writers of UNIPEN, whose small letters' tops stand at 80 to
// 130, ascenders' at 160 to 250, descenders' bottoms 60 to 180 under the
// baseline, other letters' bottoms at most 35 under it): a small letter
// reaches at most kSmallLetterMaxTop, an ascender or a capital at least
// kTallLetterMinTop, a descender at least kDescenderMinDepth below the
// baseline, any other letter at most kStandingMaxDepth.
constexpr int32_t kSmallLetterMaxTop = 150;
constexpr int32_t kTallLetterMinTop = 135;
constexpr int32_t kDescenderMinDepth = 35;
constexpr int32_t kStandingMaxDepth = 55;
// What a letter that cannot stand at its cell's height costs more (100 to
// 300 read about as many kai words; 150 the most in the first five).
constexpr int32_t kBandMisfitCost = 150;
// The steepest slope of a word's lines, in 1/1024 (one in eight): the median
// slope between a few letters' bottoms is a rough one, and the kai writers
// write level (steeper bounds read fewer of their words).
constexpr int32_t kMaxLineSlope = 128;

// How much further than a capital's distance its small form stands where a
// capital is read first at a place where only a small letter can stand and
// the list lacks the small form (sentence_ReadSmallForm below). Chosen on the
// printed words of the kai writers of UNIPEN: 0, 100, 200, 300 and 500 read
// 558 / 728, 560 / 730, 560 / 730, 560 / 731 and 560 / 731 (top-1 / top-5,
// with the other case steps of the same day).
constexpr int32_t kSmallFormRise = 300;

// Letters whose capital is the small letter written larger: their case is
// a matter of size, which a character read alone cannot see.
bool sentence_IsCaseAlike(uint16_t c) {
  if (CHAR_IsUpperLetter(c)) c = CHAR_ToLowerLetter(c);
  return c == 'c' || c == 'k' || c == 'o' || c == 'p' || c == 's' || c == 'u' || c == 'v' || c == 'w' ||
         c == 'x' || c == 'y' || c == 'z';
}

// Puts the other-case form of a case-alike first letter at the head of the
// list (where the list holds it, else in place of the letter).
void sentence_SetCase(RECOG_RESULT* list, bool upper, int16_t limit) {
  const uint16_t c = list->udCandList[0].unCode;
  if (!sentence_IsCaseAlike(c) || CHAR_IsUpperLetter(c) == upper) return;
  const uint16_t other = upper ? CHAR_ToUpperLetter(c) : CHAR_ToLowerLetter(c);
  if (other == 0) return;
  if (CAND_FindCode(list, other, nullptr) != 0) {
    CAND_Insert(list, other, limit);
  } else {
    list->udCandList[0].unCode = other;
  }
  CAND_RemoveDuplicates(list);
}

// A lone bar is a capital I or a small l by the case of its word: the other
// one of the pair goes to the head of the list (or in place of the bar). In
// a word of capitals a small i is a capital I too (its serifs read as a dot).
void sentence_SetBar(RECOG_RESULT* list, bool upper, int16_t limit) {
  const uint16_t c = list->udCandList[0].unCode;
  const uint16_t other = upper ? 'I' : 'l';
  if ((c != 'I' && c != 'l' && !(upper && c == 'i')) || c == other) return;
  if (CAND_FindCode(list, other, nullptr) != 0) {
    CAND_Insert(list, other, limit);
  } else {
    list->udCandList[0].unCode = other;
  }
  CAND_RemoveDuplicates(list);
}

// Small letters that reach above the others' height (ascenders).
bool sentence_HasAscender(uint16_t c) {
  return c == 'b' || c == 'd' || c == 'f' || c == 'h' || c == 'k' || c == 'l' || c == 't';
}

// Small letters that stand between the baseline and the small letters' top.
bool sentence_IsMidHeight(uint16_t c) {
  return c == 'a' || c == 'c' || c == 'e' || c == 'm' || c == 'n' || c == 'o' || c == 'r' || c == 's' ||
         c == 'u' || c == 'v' || c == 'w' || c == 'x' || c == 'z';
}

// A capital read first where only a small letter can stand, whose small form
// is a letter of the small letters' height that differs from it in shape
// (A, E, M, N, R; the case-alike ones are set by sentence_SetCase) and that
// the list lacks: a hand's one-stroke r or n can match the capital's
// templates better than the small letter's, which then stays out of the
// list. The capital's code becomes its small form, kSmallFormRise further
// than the capital's distance, among the other letters in the order of
// their distances (letters the list measured nearer than that come first);
// no letter is added, so none is pushed out of the list.
void sentence_ReadSmallForm(RECOG_RESULT* list) {
  const int16_t count = std::clamp<int16_t>(list->nCand, 0, kMaxCandidates);
  if (count < 1) return;
  const CAND_ITEM head = list->udCandList[0];
  if (!CHAR_IsUpperLetter(head.unCode) || sentence_IsCaseAlike(head.unCode)) return;
  const uint16_t small = CHAR_ToLowerLetter(head.unCode);
  if (!sentence_IsMidHeight(small) || CAND_FindCode(list, small, nullptr) != 0) return;
  const auto score =
      static_cast<int16_t>(std::min<int32_t>(head.nScore + kSmallFormRise, kWorstScore));
  int16_t at = 1;
  while (at < count && list->udCandList[at].nScore <= score) ++at;
  for (int16_t k = 1; k < at; ++k) {
    list->udCandList[k - 1] = list->udCandList[k];
    list->udCandList[k - 1].udBox = head.udBox;
  }
  list->udCandList[at - 1] = head;
  list->udCandList[at - 1].unCode = small;
  list->udCandList[at - 1].nScore = score;
}

// The letters' heights of results [first, end) over the word's baseline
// (the median of the letters' bottoms), one entry a position from `first`:
// kSmall below 65 % of the tallest letter's, kTall from 85 %; the number of
// small ones, 0 when the word stands at one height (or has fewer than two
// letters).
enum LetterHeight : uint8_t { kMiddle, kSmall, kTall };
int32_t sentence_MarkSmallLetters(const RECOG_RESULT* results, int16_t first, int16_t end,
                                  std::vector<LetterHeight>* small) {
  small->assign(static_cast<size_t>(end - first), kMiddle);
  std::vector<int32_t> bottoms;
  for (int16_t p = first; p < end; ++p) {
    if (results[p].nCand < 1) continue;
    const uint16_t c = results[p].udCandList[0].unCode;
    if (!CHAR_IsLowerLetter(c) && !CHAR_IsUpperLetter(c)) continue;
    bottoms.push_back(results[p].udCandList[0].udBox.nBottom);
  }
  if (bottoms.size() < 2) return 0;
  std::nth_element(bottoms.begin(), bottoms.begin() + static_cast<std::ptrdiff_t>(bottoms.size() / 2), bottoms.end());
  const int32_t base = bottoms[bottoms.size() / 2];
  int32_t tallest = 0;
  for (int16_t p = first; p < end; ++p) {
    if (results[p].nCand < 1) continue;
    const uint16_t c = results[p].udCandList[0].unCode;
    if (!CHAR_IsLowerLetter(c) && !CHAR_IsUpperLetter(c)) continue;
    tallest = std::max(tallest, base - results[p].udCandList[0].udBox.nTop);
  }
  if (tallest <= 0) return 0;
  int32_t marked = 0;
  for (int16_t p = first; p < end; ++p) {
    if (results[p].nCand < 1) continue;
    const uint16_t c = results[p].udCandList[0].unCode;
    if (!CHAR_IsLowerLetter(c) && !CHAR_IsUpperLetter(c)) continue;
    const int32_t height = 100 * (base - results[p].udCandList[0].udBox.nTop);
    if (height < 65 * tallest) {
      (*small)[static_cast<size_t>(p - first)] = kSmall;
      ++marked;
    } else if (height >= 85 * tallest) {
      (*small)[static_cast<size_t>(p - first)] = kTall;
    }
  }
  if (marked == 0) small->assign(static_cast<size_t>(end - first), kMiddle);
  return marked;
}

// A letter at the small letters' height read as a capital or as a small
// letter with ascender: the list's first small letter without ascender goes
// to the head (the small form of a case-alike capital where the list holds
// none).
void sentence_SetSmall(RECOG_RESULT* list, int16_t limit) {
  const uint16_t c = list->udCandList[0].unCode;
  if (!CHAR_IsUpperLetter(c) && !sentence_HasAscender(c)) return;
  const int16_t count = std::clamp<int16_t>(list->nCand, 0, kMaxCandidates);
  for (int16_t k = 1; k < count; ++k) {
    const uint16_t other = list->udCandList[k].unCode;
    if (CHAR_IsLowerLetter(other) && !sentence_HasAscender(other)) {
      CAND_Insert(list, other, limit);
      CAND_RemoveDuplicates(list);
      return;
    }
  }
  if (CHAR_IsUpperLetter(c)) sentence_SetCase(list, false, limit);
}

// The first candidate after the head that `wanted` accepts goes to the
// head (the rest keep their order, a repeated code once).
template <typename Wanted>
void sentence_RaiseFirst(RECOG_RESULT* list, int16_t limit, Wanted wanted) {
  const int16_t count = std::clamp<int16_t>(list->nCand, 0, kMaxCandidates);
  for (int16_t k = 1; k < count; ++k) {
    if (wanted(list->udCandList[k].unCode)) {
      CAND_Insert(list, list->udCandList[k].unCode, limit);
      CAND_RemoveDuplicates(list);
      return;
    }
  }
}

// A letter of a word of capitals read as a small letter whose capital is
// another shape: the list's first capital goes to the head.
void sentence_SetUpper(RECOG_RESULT* list, int16_t limit) {
  const uint16_t c = list->udCandList[0].unCode;
  if (!CHAR_IsLowerLetter(c) || sentence_IsCaseAlike(c) || c == 'l' || c == 'i') return;
  sentence_RaiseFirst(list, limit, [](uint16_t code) { return CHAR_IsUpperLetter(code); });
}

// A letter after the first of a word in small letters, neither at the small
// letters' height nor at the ascenders', read as a capital: the list's first
// small letter goes to the head.
void sentence_SetLower(RECOG_RESULT* list, int16_t limit) {
  if (!CHAR_IsUpperLetter(list->udCandList[0].unCode)) return;
  sentence_RaiseFirst(list, limit, [](uint16_t code) { return CHAR_IsLowerLetter(code); });
}

// A letter after the first of a word in small letters that reaches the
// ascenders' height but was read as a letter of the small letters' height or
// as a capital: the list's first small letter with ascender goes to the head.
void sentence_SetTall(RECOG_RESULT* list, int16_t limit) {
  const uint16_t c = list->udCandList[0].unCode;
  if (!sentence_IsMidHeight(c) && !CHAR_IsUpperLetter(c)) return;
  sentence_RaiseFirst(list, limit, [](uint16_t code) { return sentence_HasAscender(code); });
}

// How far a letter reaches in its word: small letters between the baseline
// and the small letters' top, ascenders and capitals above it, descenders
// below the baseline. i and t (whose dot or stem reaches between the two
// tops), digits and accented letters are left to their shapes.
enum class LetterReach : uint8_t { kFree, kSmall, kAscender, kDescender, kCapital };
LetterReach sentence_Reach(uint16_t c) {
  if (c >= 'A' && c <= 'Z') return LetterReach::kCapital;
  switch (c) {
    case 'a': case 'c': case 'e': case 'm': case 'n': case 'o': case 'r': case 's': case 'u': case 'v':
    case 'w': case 'x': case 'z':
      return LetterReach::kSmall;
    case 'b': case 'd': case 'f': case 'h': case 'k': case 'l':
      return LetterReach::kAscender;
    case 'g': case 'j': case 'p': case 'q': case 'y':
      return LetterReach::kDescender;
    default:
      return LetterReach::kFree;
  }
}

// The word's baseline and the top of its small letters as the first
// readings of the letters other than `skip` show them, as lines that may
// slope (a word written uphill): the slope is the median of the slopes
// between the bottoms (at the letters' centres) of each two letters that
// stand on the baseline; the baseline and the small letters' top pass
// through the median of those bottoms and of the tops of the small letters
// and descenders. The baseline at x is base + slope * x, the small letters'
// top smallTop + slope * x, slope in 1/1024 and at most kMaxLineSlope either
// way. False when fewer than two letters show either line, or the two do not
// stand apart.
struct WordLines {
  int32_t base = 0, smallTop = 0, slope = 0;
  int32_t BaseAt(int32_t x) const { return base + slope * x / 1024; }
};
bool sentence_WordBand(const RECOG_RESULT* results, int16_t first, int16_t end, int16_t skip, WordLines* lines) {
  struct Mark {
    int32_t x, y;
  };
  std::vector<Mark> bottoms, tops;
  for (int16_t p = first; p < end; ++p) {
    if (p == skip || results[p].nCand < 1) continue;
    const CAND_ITEM& head = results[p].udCandList[0];
    const LetterReach reach = sentence_Reach(head.unCode);
    const int32_t x = (head.udBox.nLeft + head.udBox.nRight) / 2;
    if (reach == LetterReach::kSmall || reach == LetterReach::kAscender || reach == LetterReach::kCapital) {
      bottoms.push_back(Mark{x, head.udBox.nBottom});
    }
    if (reach == LetterReach::kSmall || reach == LetterReach::kDescender) tops.push_back(Mark{x, head.udBox.nTop});
  }
  if (bottoms.size() < 2 || tops.size() < 2) return false;
  const auto median = [](std::vector<int32_t>* v) {
    std::sort(v->begin(), v->end());
    const size_t m = v->size() / 2;
    return v->size() % 2 != 0 ? (*v)[m] : ((*v)[m - 1] + (*v)[m]) / 2;
  };
  std::vector<int32_t> slopes;
  for (size_t a = 0; a < bottoms.size(); ++a) {
    for (size_t b = a + 1; b < bottoms.size(); ++b) {
      const int32_t dx = bottoms[b].x - bottoms[a].x;
      if (dx == 0) continue;
      slopes.push_back(1024 * (bottoms[b].y - bottoms[a].y) / dx);
    }
  }
  lines->slope = slopes.empty() ? 0 : std::clamp(median(&slopes), -kMaxLineSlope, kMaxLineSlope);
  std::vector<int32_t> at;
  for (const Mark& m : bottoms) at.push_back(m.y - lines->slope * m.x / 1024);
  lines->base = median(&at);
  at.clear();
  for (const Mark& m : tops) at.push_back(m.y - lines->slope * m.x / 1024);
  lines->smallTop = median(&at);
  return lines->base > lines->smallTop;
}

// Whether a letter of this reach may stand where its cell stands: `top` is
// the height of the cell's top over the baseline, `bottom` the depth of its
// bottom under it, both in hundredths of the small letters' height.
bool sentence_FitsBand(uint16_t c, int32_t top, int32_t bottom) {
  switch (sentence_Reach(c)) {
    case LetterReach::kSmall: return top <= kSmallLetterMaxTop && bottom <= kStandingMaxDepth;
    // An f may reach below the baseline.
    case LetterReach::kAscender: return top >= kTallLetterMinTop && (c == 'f' || bottom <= kStandingMaxDepth);
    case LetterReach::kDescender: return bottom >= kDescenderMinDepth;
    case LetterReach::kCapital: return top >= kTallLetterMinTop && bottom <= kStandingMaxDepth;
    case LetterReach::kFree: break;
  }
  return true;
}

// Letters are read one cell at a time, so a cell whose shape is near an
// ascender or a descender (e as l, n as h, t as y) can be read as one where
// the word's own lines show a small letter, and the other way round. Where
// the word's other letters show its baseline and the small letters' top,
// every letter of a cell's list that cannot stand at the cell's height costs
// kBandMisfitCost more and the list is ranked again (the cell's box stays at
// its head). A word whose letters are capitals (a capital other than a
// case-alike one or I at the small letters' height) is left alone: its
// letters read as small ones show no small letters' top.
void sentence_FitLettersToBand(RECOG_RESULT* results, int16_t first, int16_t end) {
  WordLines lines;
  if (!sentence_WordBand(results, first, end, -1, &lines)) return;
  for (int16_t p = first; p < end; ++p) {
    if (results[p].nCand < 1) continue;
    const CAND_ITEM& head = results[p].udCandList[0];
    if (!CHAR_IsUpperLetter(head.unCode) || sentence_IsCaseAlike(head.unCode) || head.unCode == 'I') continue;
    const int32_t x = (head.udBox.nLeft + head.udBox.nRight) / 2;
    if (100 * (lines.BaseAt(x) - head.udBox.nTop) < kTallLetterMinTop * (lines.base - lines.smallTop)) return;
  }
  std::vector<INK_BOX> boxes;
  for (int16_t p = first; p < end; ++p) boxes.push_back(results[p].udCandList[0].udBox);
  for (int16_t p = first; p < end; ++p) {
    RECOG_RESULT& list = results[p];
    const int16_t count = std::clamp<int16_t>(list.nCand, 0, kMaxCandidates);
    if (count < 1 || !sentence_WordBand(results, first, end, p, &lines)) continue;
    const INK_BOX box = boxes[static_cast<size_t>(p - first)];
    const int32_t x = (box.nLeft + box.nRight) / 2;
    const int32_t base = lines.BaseAt(x);
    const int32_t height = lines.base - lines.smallTop;
    const int32_t top = 100 * (base - box.nTop) / height;
    const int32_t bottom = 100 * (box.nBottom - base) / height;
    bool changed = false;
    for (int16_t k = 0; k < count; ++k) {
      CAND_ITEM& item = list.udCandList[k];
      if (sentence_FitsBand(item.unCode, top, bottom)) continue;
      item.nScore = static_cast<int16_t>(std::min<int32_t>(item.nScore + kBandMisfitCost, kWorstScore));
      changed = true;
    }
    if (!changed) continue;
    std::stable_sort(list.udCandList, list.udCandList + count,
                     [](const CAND_ITEM& a, const CAND_ITEM& b) { return a.nScore < b.nScore; });
    for (int16_t k = 0; k < count; ++k) list.udCandList[k].udBox = box;
  }
}

// Reorders the candidates after the first so that those `fits` accepts come
// before those it does not, each group in its order; the distances stay with
// the ranks.
template <typename Fits>
void sentence_PutFittingFirst(RECOG_RESULT* list, Fits fits) {
  const int16_t count = std::clamp<int16_t>(list->nCand, 0, kMaxCandidates);
  CAND_ITEM fitting[kMaxCandidates];
  CAND_ITEM others[kMaxCandidates];
  int16_t nFitting = 0, nOthers = 0;
  for (int16_t k = 1; k < count; ++k) {
    if (fits(list->udCandList[k].unCode)) {
      fitting[nFitting++] = list->udCandList[k];
    } else {
      others[nOthers++] = list->udCandList[k];
    }
  }
  int16_t scores[kMaxCandidates];
  for (int16_t k = 0; k < count; ++k) scores[k] = list->udCandList[k].nScore;
  int16_t at = 1;
  for (int16_t k = 0; k < nFitting; ++k) list->udCandList[at++] = fitting[k];
  for (int16_t k = 0; k < nOthers; ++k) list->udCandList[at++] = others[k];
  for (int16_t k = 0; k < count; ++k) list->udCandList[k].nScore = scores[k];
}
}  // namespace

void CHAR_UnifyWordCase(const RECOG_CONTEXT* context, RECOG_RESULT* results, int16_t n) {
  if (context == nullptr || results == nullptr) return;
  if ((context->nRecogMode & RECOG_MODE_LETTERS) != RECOG_MODE_LETTERS) return;
  for (int16_t first = 0; first < n;) {
    int16_t end = first;
    while (end < n && !(results[end].nCand >= 1 && results[end].udCandList[0].unCode == ' ')) ++end;
    sentence_FitLettersToBand(results, first, end);
    // The letters after the first whose case shows in their shape decide the
    // word's case; the first letter may be a capital of a lower-case word.
    int32_t lower = 0, upper = 0;
    for (int16_t p = static_cast<int16_t>(first + 1); p < end; ++p) {
      if (results[p].nCand < 1) continue;
      const uint16_t c = results[p].udCandList[0].unCode;
      if (sentence_IsCaseAlike(c) || c == 'I' || c == 'l') continue;
      lower += CHAR_IsLowerLetter(c) ? 1 : 0;
      upper += CHAR_IsUpperLetter(c) ? 1 : 0;
    }
    // Heights tell the case where the shapes cannot: a word whose letters
    // stand at two heights over its baseline is written in small letters
    // (ascenders or a first capital reach higher than the rest), while a word
    // of capitals stands at one height. A letter read as a capital whose top
    // stays at the small letters' height is then taken as its small form.
    std::vector<LetterHeight> atSmallHeight;
    const int32_t smallLetters = sentence_MarkSmallLetters(results, first, end, &atSmallHeight);
    // Only a small letter stands at the small letters' height, or, after the
    // first letter of a word whose letters that show their case are mostly
    // small, below the tall letters' height: a capital read there whose
    // small form the list lacks is read as that small form.
    for (int16_t p = first; p < end; ++p) {
      const LetterHeight height = atSmallHeight[static_cast<size_t>(p - first)];
      if (height == kSmall || (height == kMiddle && p != first && lower > upper)) {
        sentence_ReadSmallForm(&results[p]);
      }
    }
    // Where the letters after the first that show their case are as many
    // small as capital ones (or none), letters as tall as a first capital are
    // capitals too.
    const uint16_t head = results[first].nCand >= 1 ? results[first].udCandList[0].unCode : 0;
    const bool capitalFirst = CHAR_IsUpperLetter(head) && !sentence_IsCaseAlike(head) && head != 'I';
    const bool capitals =
        smallLetters == 0 && (upper > lower || (upper == lower && end - first > 1 && capitalFirst));
    // A case-alike first letter of a word in small letters is a capital when
    // its top stands above the tops of the small letters without ascender or
    // descender after it by more than a third of their height (its height
    // alone would make a small p or y a capital); without such letters it
    // keeps its case.
    int32_t small = 0, smallTop = 0, smallCount = 0;
    for (int16_t p = static_cast<int16_t>(first + 1); p < end; ++p) {
      if (results[p].nCand < 1) continue;
      const uint16_t c = results[p].udCandList[0].unCode;
      if (c != 'a' && c != 'c' && c != 'e' && c != 'm' && c != 'n' && c != 'o' && c != 'r' && c != 's' &&
          c != 'u' && c != 'v' && c != 'w' && c != 'x' && c != 'z') {
        continue;
      }
      const INK_BOX& box = results[p].udCandList[0].udBox;
      small += box.nBottom - box.nTop;
      smallTop += box.nTop;
      ++smallCount;
    }
    for (int16_t p = first; p < end; ++p) {
      if (results[p].nCand < 1) continue;
      if (atSmallHeight[static_cast<size_t>(p - first)] == kSmall) {
        sentence_SetSmall(&results[p], context->nCandidate);
        continue;
      }
      if (atSmallHeight[static_cast<size_t>(p - first)] == kTall && p != first) {
        sentence_SetTall(&results[p], context->nCandidate);
      }
      if (atSmallHeight[static_cast<size_t>(p - first)] == kMiddle && p != first && smallLetters > 0) {
        sentence_SetLower(&results[p], context->nCandidate);
      }
      if (capitals && p != first) sentence_SetUpper(&results[p], context->nCandidate);
      bool toUpper = capitals;
      if (p == first && !capitals) {
        if (smallCount == 0) continue;
        // A k reaches the ascenders' height in either case: its height
        // does not tell its case, its shape does (kept as read).
        const uint16_t c = results[p].udCandList[0].unCode;
        if (c == 'k' || c == 'K') continue;
        const INK_BOX& box = results[p].udCandList[0].udBox;
        toUpper = 3 * (smallTop - box.nTop * smallCount) > small;
      }
      sentence_SetCase(&results[p], toUpper, context->nCandidate);
      // A bar after the first letter takes the case of the word (the first
      // one may be the capital I of a word in small letters).
      if (p != first && upper + lower > 0) sentence_SetBar(&results[p], capitals, context->nCandidate);
    }
    // After the first letter, the further candidates of case-alike letters
    // take the word's case: their case is a matter of size, which the word
    // decides, so that the word's changes offer them in its case. A code so
    // repeated stays once, at its nearer place.
    for (int16_t p = static_cast<int16_t>(first + 1); p < end; ++p) {
      RECOG_RESULT& list = results[p];
      const int16_t count = std::clamp<int16_t>(list.nCand, 0, kMaxCandidates);
      for (int16_t k = 1; k < count; ++k) {
        uint16_t& c = list.udCandList[k].unCode;
        if (sentence_IsCaseAlike(c)) c = capitals ? CHAR_ToUpperLetter(c) : CHAR_ToLowerLetter(c);
      }
      CAND_RemoveDuplicates(&list);
    }
    // The further candidates that do not fit the word's case and the
    // letter's height follow those that do: the word's further readings
    // change letters to ones that can stand there. After the first letter of
    // a word that is not of capitals, a capital of the same shape as a small
    // letter the list holds is that small letter again (the word's case
    // turns it back): it follows the other letters.
    for (int16_t p = first; p < end; ++p) {
      if (results[p].nCand < 2) continue;
      const LetterHeight height = atSmallHeight[static_cast<size_t>(p - first)];
      const RECOG_RESULT& list = results[p];
      sentence_PutFittingFirst(&results[p], [&](uint16_t c) {
        if (capitals) return !CHAR_IsLowerLetter(c);
        if (p != first && CHAR_IsUpperLetter(c) && sentence_IsCaseAlike(c) &&
            CAND_FindCode(&list, CHAR_ToLowerLetter(c), nullptr) != 0) {
          return false;
        }
        if (smallLetters == 0) return true;
        if (height == kSmall) return !CHAR_IsUpperLetter(c) && !sentence_HasAscender(c);
        if (p == first) return true;
        if (CHAR_IsUpperLetter(c)) return false;
        return height != kTall || !sentence_IsMidHeight(c);
      });
    }
    first = static_cast<int16_t>(end + 1);
  }
}

void CHAR_ApplyCaseToResults(const RECOG_CONTEXT* context, RECOG_RESULT* results, int16_t n) {
  if (context == nullptr || results == nullptr) return;
  const uint32_t caseBits = context->nRecogMode & RECOG_MODE_LETTERS;
  if (caseBits != RECOG_MODE_UPPER && caseBits != RECOG_MODE_LOWER) return;
  for (int16_t p = 0; p < n; ++p) {
    RECOG_RESULT& list = results[p];
    const int16_t count = std::clamp<int16_t>(list.nCand, 0, kMaxCandidates);
    for (int16_t k = 0; k < count; ++k) {
      uint16_t& code = list.udCandList[k].unCode;
      if (caseBits == RECOG_MODE_UPPER && CHAR_IsLowerLetter(code)) code = CHAR_ToUpperLetter(code);
      else if (caseBits == RECOG_MODE_LOWER && CHAR_IsUpperLetter(code)) code = CHAR_ToLowerLetter(code);
    }
  }
}

int16_t CHAR_MoveClassesToMask(RECOG_CONTEXT* context) {
  const uint32_t mode = context->nRecogMode;
  if (!CHAR_IsMixedMode(mode)) return 0;
  static constexpr struct {
    uint32_t bit;
    uint32_t flag;
  } kMoves[] = {{RECOG_MODE_UPPER, 16},        {RECOG_MODE_LOWER, 8},       {RECOG_MODE_DIGIT, 32},
                {RECOG_MODE_AUX, 64},          {RECOG_MODE_SYMBOL, 128},    {RECOG_MODE_HIRAGANA, 0x100},
                {RECOG_MODE_KATAKANA, 0x200}};
  for (const auto& move : kMoves) {
    if ((mode & move.bit) != 0) {
      context->nRecogMode &= ~move.bit;
      context->nClassMask |= move.flag;
    }
  }
  return 1;
}

int16_t vrnRecognizeSentence(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t count) {
  if (count < 1 || context == nullptr || ink == nullptr || results == nullptr) return 0;
  // Further readings of an earlier line are not this line's.
  SEG_FreeLineAlternatives();
  if (!INK_CheckInput(context, ink)) return 0;
  RECOG_CONTEXT local = *context;
  CHAR_MoveClassesToMask(&local);
  if ((local.nRecogMode & RECOG_MODE_GESTURE) != 0) {
    _pudStrokeData = &_udStrokeData;
    RECOG_RESULT gestures{};
    uint16_t code = 0;
    // A tiny mark is not tried as a gesture: answering it would leave the
    // caller one empty code.
    if (INK_CopyInk(&_udInkC, ink) && CHAR_IsTinyStroke(&_udInkC, &local) == 0) {
      code = EFEATURE_RecognizeGesture(&local, &_udInkC, &gestures);
    }
    if (code != 0) {
      if ((local.nRecogMode & RECOG_MODE_RTL) != 0 && (local.nRecogMode & RECOG_MODE_DIGIT) == 0) {
        if (code == 32) code = 8;
        else if (code == 8) code = 32;
      }
      CAND_ClearList(&results[0]);
      results[0].nCand = 1;
      results[0].udCandList[0].unCode = code;
      results[0].udCandList[0].nScore = 0;
      context->nCandidate = local.nCandidate;
      return 1;
    }
    local.nRecogMode &= ~static_cast<uint32_t>(RECOG_MODE_GESTURE | RECOG_MODE_GESTURE_AUX);
  }
  count = std::min<int16_t>(count, kSentenceLists);
  const uint32_t mode = local.nRecogMode;
  int16_t answer = 0;
  if ((mode & (RECOG_MODE_LETTERS | RECOG_MODE_DIGIT | RECOG_MODE_SYMBOL)) == 0 || (mode & RECOG_MODE_RTL) != 0) {
    if ((mode & RECOG_MODE_KANA) != 0) {
      answer = KANA_WordRecognition(&local, ink, results, std::min<int16_t>(count, 10));
    } else if ((mode & RECOG_MODE_KOREAN) != 0) {
      HANGUL_RecognizeLine(&local, ink);
      answer = 1;
    } else if ((local.nClassMask & 0x3F8) != 0) {
      answer = SEG_RecognizeMixedLine(&local, ink, results, std::min<int16_t>(count, 10));
    } else {
      answer = SEG_RecognizeLine(&local, ink, results, count);
      varnel::LogPrint(varnel::kLogDebug, kSentenceSource, __LINE__, "vrnRecognizeSentence",
                       "pudResult->nCand:%d, pudResult->udCandList[0].unCode:%d, pudResult->udCandList[1].unCode:%d\n",
                       results[0].nCand, results[0].udCandList[0].unCode, results[0].udCandList[1].unCode);
    }
  } else {
    _nRecogMode = mode;
    if ((mode & RECOG_MODE_LOWER) != 0) local.nRecogMode |= RECOG_MODE_UPPER;
    else if ((mode & RECOG_MODE_UPPER) != 0) local.nRecogMode |= RECOG_MODE_LOWER;
    varnel::LogPrint(varnel::kLogDebug, kSentenceSource, __LINE__, "vrnRecognizeSentence",
                     "udRC.nRecogMode:%x, udRC.nCandidate:%d, pudWData->nStrokes:%d, pudWData->nPoints:%d, "
                     "pudResult->nCand:%d, nCount:%d",
                     local.nRecogMode, local.nCandidate, ink->nStrokes, ink->nPoints, results[0].nCand, count);
    if ((mode & (RECOG_MODE_LETTERS | RECOG_MODE_DIGIT)) == 0 || (mode & (RECOG_MODE_SYMBOL | RECOG_MODE_AUX)) != 0) {
      answer = RUNON_WordRecognition(&local, ink, results, count);
    } else {
      answer = ARUNON_WordRecognition(&local, ink, results, count);
      // The word recognizer over stroke segments reads every letter alone:
      // a word of both cases comes back with look-alike letters in either
      // case ("craZy"); they take the case of the word. The line's further
      // readings are corrected alike.
      if (answer > 1) CHAR_UnifyWordCase(&local, results, answer);
      for (int16_t a = 0; a < _nLineAlternatives; ++a) {
        if (_udLineAlternatives[a].nLists > 1) {
          CHAR_UnifyWordCase(&local, _udLineAlternatives[a].pLists, _udLineAlternatives[a].nLists);
        }
      }
    }
    if ((mode & (RECOG_MODE_LETTERS | RECOG_MODE_DIGIT)) == 0 || (mode & (RECOG_MODE_SYMBOL | RECOG_MODE_AUX)) != 0) {
      SEG_FreeLineAlternatives();
    }
    if (answer == 1) {
      // A single character gets the character path's post-checks.
      _pudStrokeData = &_udStrokeData;
      if (INK_CopyInk(&_udInkC, ink)) {
        int16_t latinCount = 0;
        CHAR_PostCheckLatinArabic(context, ink, &results[0], nullptr, &_udInkC, &latinCount);
        CHAR_PostCheckDigits(context, &_udInkC, ink, &results[0]);
      }
    }
    varnel::LogPrint(varnel::kLogDebug, kSentenceSource, __LINE__, "vrnRecognizeSentence", "nReturn: %d\n", answer);
    local.nRecogMode = mode;
    CHAR_ApplyCaseToResults(&local, results, answer);
    for (int16_t a = 0; a < _nLineAlternatives; ++a) {
      CHAR_ApplyCaseToResults(&local, _udLineAlternatives[a].pLists, _udLineAlternatives[a].nLists);
    }
    context->nCandidate = local.nCandidate;
    varnel::LogPrint(varnel::kLogDebug, kSentenceSource, __LINE__, "vrnRecognizeSentence", "nReturn: %d, pudResult:0x%04x\n",
                     answer, results[0].udCandList[0].unCode);
    return answer;
  }
  // Only the word recognizer over stroke segments hands on further readings.
  SEG_FreeLineAlternatives();
  context->nCandidate = local.nCandidate;
  return answer;
}

}  // namespace tarvo
