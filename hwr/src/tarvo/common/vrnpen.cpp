// The character driver of the template engine: the input check, the
// character recognition of one ink by mode, the gesture post-processing and
// the post-checks of small marks, superscripts and letter case.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "hwr/src/base/common/result.h"
#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {

// Turns one ink into a ranked candidate list by running the recognizers that the mode bits ask for
// and merging their lists, lower scores being better. CHAR_Recognize drives it: CHAR_InitVar
// checks and copies the ink, then come gestures, a shortcut for dots, Latin and Arabic with their
// post-checks, kana and Korean, and last the code mapping. The stages change context->nRecogMode
// as they go, while _nRecogMode keeps the mode of the call, so CHAR_InitVar must run first. The
// working data are globals, so one recognition must finish before the next begins.
uint32_t _nRecogMode = 0;
uint32_t _nInitRecogMode = 0;
CHAR_INK_DATA _udInkC{};
RECOG_RESULT _udWorkResult{};
STROKE_DATA _udStrokeData{};
STROKE_DATA* _pudStrokeData = nullptr;
STROKE_SHAPE _udStrokeShape[kMaxShapeStrokes]{};
const CHAR_INK_DATA* _pudCurrentInk = nullptr;
// CHAR_DecideSmallMark searches the first three entries for '^', so its answer depends on this
// global as well as on its arguments.
uint16_t _ucMinModels[kMaxCandidates]{};
uint16_t _unMinDist[kMaxCandidates]{};
uint16_t _unCandFlags[kMaxCandidates]{};

namespace {

constexpr const char kVrnpenSource[] = "vrnpen";

template <class Ink>
INK_BOX InkBox(const Ink* ink) {
  INK_BOX box;
  INK_GetBoundingBox(ink->udPoint, 0, ink->nPoints, &box);
  return box;
}

// Edges are inclusive: top 10 and bottom 19 give 10. The plain differences used elsewhere for box
// sizes are one less.
int32_t Height(const INK_BOX& box) { return box.nBottom + 1 - box.nTop; }

bool HasOne(uint32_t mode, uint32_t a, uint32_t b) {
  return ((mode & a) != 0) != ((mode & b) != 0);
}

}  // namespace

bool CHAR_IsMixedMode(uint32_t mode) {
  return ((mode & RECOG_MODE_LETTERS) != 0 && (mode & 0x2000300) != 0) ||
         ((mode & 0x20003C0) != 0 && (mode & RECOG_MODE_KOREAN) != 0) ||
         ((mode & RECOG_MODE_DIGIT) != 0 && (mode & 0x2000200) != 0) ||
         ((mode & RECOG_MODE_KANA) != 0 && (mode & 0x100003F1) != 0);
}

// Besides checking, this repairs its arguments. nCandidate is capped and a negative one becomes 1,
// and a wrong last boundary is set to nPoints if the last stroke still has a point. With 30
// points, {0, 12, 25} becomes {0, 12, 30}, while {0, 30, 25} is refused. The counts are tested
// first because nStrokes is used as an index.
bool INK_CheckInput(RECOG_CONTEXT* context, INK_DATA* ink) {
  if (ink->nStrokes < 1 || ink->nPoints < 1 || ink->nPoints > kMaxInkPoints ||
      ink->nStrokes > kMaxInkStrokes) {
    return false;
  }
  if (context->nCandidate > kMaxCandidates) context->nCandidate = kMaxCandidates;
  if (context->nCandidate < 0) context->nCandidate = 1;
  ink->nStrokeEnd[0] = 0;
  if (ink->nStrokeEnd[ink->nStrokes] != ink->nPoints) {
    if (ink->nStrokeEnd[ink->nStrokes - 1] >= ink->nPoints) return false;
    ink->nStrokeEnd[ink->nStrokes] = ink->nPoints;
  }
  // Every boundary, not only the last, must lie in order within the points.
  return INK_HasValidStrokeEnds(*ink);
}

// The table covers the 32 codes 128..159, so code 130 reads entry 2; the range test is what keeps
// the index within it.
uint16_t CHAR_MapHighCode(uint16_t code) {
  if (code < 128 || code > 159) return code;
  return static_cast<uint16_t>(kTarvoHighCodeTable[code - 128]);
}

void CHAR_SetRecogMode(uint32_t mode) { _nInitRecogMode = mode; }
uint32_t CHAR_GetRecogMode() { return _nInitRecogMode; }

int16_t CHAR_InitVar(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* result, RECOG_RESULT*,
                     CHAR_INK_DATA* working) {
  if (context == nullptr || ink == nullptr || result == nullptr || working == nullptr) return 0;
  // This has to precede the copy to _nRecogMode. CHAR_Recognize restores the mode from that copy
  // before it tests RECOG_MODE_CODE_UNICODE, so a bit set later would be lost.
  if ((context->nRecogMode & RECOG_MODE_HANGUL) != 0 &&
      (context->nRecogMode & (RECOG_MODE_CODE_KSSM | RECOG_MODE_CODE_UNICODE)) != 0) {
    context->nRecogMode |= RECOG_MODE_CODE_UNICODE;
  }
  _nRecogMode = context->nRecogMode;
  if (!INK_CheckInput(context, ink)) return 0;
  result->nCand = 0;
  if ((context->nLangMask1 & 0x400000) != 0) {
    context->nLangMask1 = (context->nLangMask1 | 0x200000) & ~0x400000u;
  }
  _pudStrokeData = &_udStrokeData;
  if (!INK_CopyInk(working, ink)) return 0;
  varnel::LogPrint(varnel::kLogDebug, kVrnpenSource, __LINE__, "CHAR_InitVar",
                   "pudRC->nRecogMode:%x, pudInkC->nStrokes:%d, pudInkC->nPoints:%d\n",
                   context->nRecogMode, working->nStrokes, working->nPoints);
  return 1;
}

// Arabic-script digits write zero as a dot, so in those digit modes a dot means the script's zero.
// Farsi and Urdu are tested first: a mode that has the Arabic bit too still gets 0x06F0.
uint16_t CHAR_GetDotCode(const RECOG_CONTEXT* context) {
  const uint32_t mode = context->nRecogMode;
  if ((mode & (RECOG_MODE_FARSI | RECOG_MODE_URDU)) != 0 && (mode & RECOG_MODE_DIGIT) != 0) return 0x06F0;
  if ((mode & RECOG_MODE_ARABIC) != 0 && (mode & RECOG_MODE_DIGIT) != 0) return 0x0660;
  return '.';
}

// Adds one class bit for each kind of character the mode asks for, and only in a mixed mode;
// otherwise the mask is left as the caller set it and 0 is returned.
int16_t CHAR_SetClassMask(RECOG_CONTEXT* context) {
  const uint32_t mode = context->nRecogMode;
  if (!CHAR_IsMixedMode(mode)) return 0;
  if ((mode & RECOG_MODE_UPPER) != 0) context->nClassMask |= 16;
  if ((mode & RECOG_MODE_LOWER) != 0) context->nClassMask |= 8;
  if ((mode & RECOG_MODE_DIGIT) != 0) context->nClassMask |= 32;
  if ((mode & RECOG_MODE_AUX) != 0) context->nClassMask |= 64;
  if ((mode & RECOG_MODE_SYMBOL) != 0) context->nClassMask |= 128;
  if ((mode & RECOG_MODE_HIRAGANA) != 0) context->nClassMask |= 0x100;
  if ((mode & RECOG_MODE_KATAKANA) != 0) context->nClassMask |= 0x200;
  return 1;
}

int16_t CHAR_IsTinyStroke(const CHAR_INK_DATA* ink, const RECOG_CONTEXT*) {
  if (ink->nStrokes != 1) return 0;
  const int16_t begin = ink->nStrokeEnd[0];
  const int16_t end = ink->nStrokeEnd[1];
  if (end - begin <= 1) return 1;
  const INK_BOX box = [&] {
    INK_BOX b;
    INK_GetBoundingBox(ink->udPoint, begin, end, &b);
    return b;
  }();
  return box.nRight - box.nLeft < 15 && box.nBottom - box.nTop < 15 ? 1 : 0;
}

int16_t CHAR_GesPostProcessing(RECOG_CONTEXT* context, INK_DATA*, RECOG_RESULT* result,
                               RECOG_RESULT*, CHAR_INK_DATA*, uint16_t* code, RECOG_RESULT*) {
  // Zero means that no gesture was found. The gesture bits are then taken out of the mode, so the
  // character stages that follow run without them.
  if (*code == 0) {
    context->nRecogMode &= ~static_cast<uint32_t>(RECOG_MODE_GESTURE | RECOG_MODE_GESTURE_AUX);
    return 0;
  }
  // In right-to-left writing the space (32) and backspace (8) gestures trade meanings. Digit modes
  // are left out, since numbers run left to right there too.
  if ((context->nRecogMode & RECOG_MODE_RTL) != 0 && (context->nRecogMode & RECOG_MODE_DIGIT) == 0) {
    if (*code == 32) *code = 8;
    else if (*code == 8) *code = 32;
  }
  CAND_ClearList(result);
  result->nCand = 1;
  result->udCandList[0].unCode = *code;
  result->udCandList[0].nScore = 0;
  varnel::LogPrint(varnel::kLogDebug, kVrnpenSource, __LINE__, "CHAR_GesPostProcessing",
                   "pudResult->udCandList[0].unCode:%d\n", result->udCandList[0].unCode);
  return 1;
}

// The gesture, dot and small-mark answers return early; otherwise each stage merges its candidates
// into result. A stage that tests the caller's wishes after the Latin stage must read _nRecogMode,
// because the context's mode has lost bits by then. Returns 0 for null arguments, a refused ink or
// an empty final list.
int16_t CHAR_Recognize(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* result) {
  if (context == nullptr || ink == nullptr || result == nullptr) return 0;
  result->nStrokes = ink->nStrokes;
  RECOG_RESULT gestures{};
  RECOG_RESULT answer{};
  if (CHAR_InitVar(context, ink, result, &_udWorkResult, &_udInkC) == 0) return 0;
  // The limit is 7 here and 15 in CHAR_IsTinyStroke, so an ink can be too small for a gesture
  // without being a dot. The answer also keeps dots out of the Korean stage.
  const bool dot = CHAR_IsDotInk(&_udInkC, 7) != 0;

  if ((context->nRecogMode & RECOG_MODE_GESTURE) != 0) {
    if (CHAR_IsTinyStroke(&_udInkC, context) != 0) {
      // A tiny mark is never a gesture.
      context->nRecogMode &= ~static_cast<uint32_t>(RECOG_MODE_GESTURE);
    } else {
      uint16_t code = EFEATURE_RecognizeGesture(context, &_udInkC, &gestures);
      if (CHAR_GesPostProcessing(context, ink, &answer, &_udWorkResult, &_udInkC, &code,
                                 &gestures) != 0) {
        *result = answer;
        result->nStrokes = ink->nStrokes;
        return 1;
      }
    }
  }

  const uint32_t mode = context->nRecogMode;
  if ((mode & RECOG_MODE_NO_DOT_RULE) == 0 &&
      !((mode & RECOG_MODE_RTL) != 0 && (mode & RECOG_MODE_DIGIT) != 0) && dot &&
      (mode & RECOG_MODE_LATIN_ARABIC) != 0) {
    const uint16_t c = CHAR_GetDotCode(context);
    if ((mode & RECOG_MODE_SYMBOL) != 0 && CHAR_IsInCharacterSet(c)) {
      CAND_ClearList(result);
      result->nCand = 1;
      result->udCandList[0].unCode = c;
      result->udCandList[0].nScore = 99;
      result->udCandList[0].udBox = InkBox(&_udInkC);
      CHAR_CheckSmallMarks(context, result, ink);
      context->nRecogMode = _nRecogMode;
    }
    CAND_CalibrateScores(result, 1);
    return 1;
  }

  CHAR_SetClassMask(context);

  if ((context->nRecogMode & RECOG_MODE_LATIN_ARABIC) != 0) {
    RECOG_RESULT scratch{};
    CAND_ClearList(&scratch);
    context->nRecogMode &= ~static_cast<uint32_t>(RECOG_MODE_HANGUL_STROKES | RECOG_MODE_HANGUL);
    // With one letter case requested, matching still runs with RECOG_MODE_LETTERS set.
    // CHAR_PostProcessLatin later folds the candidates to the requested case, which it reads from
    // _nRecogMode.
    if (HasOne(context->nRecogMode, RECOG_MODE_UPPER, RECOG_MODE_LOWER)) {
      context->nRecogMode |= RECOG_MODE_LETTERS;
    }
    int16_t count = CHAR_RecognizeLatinArabic(context, &_udInkC, &scratch) ? scratch.nCand : 0;
    CAND_CalibrateScores(&scratch, ink->nStrokes);
    CAND_MergeLists(result, &scratch);
    // A return of 1 means that the list was replaced by a small mark and the mode already
    // restored, so nothing more may be merged.
    if (CHAR_PostCheckLatinArabic(context, ink, result, &_udWorkResult, &_udInkC, &count) == 1) {
      return 1;
    }
    CHAR_PostCheckDigits(context, &_udInkC, ink, result);
  }

  // Arabic-script code rewriting.
  const uint32_t now = context->nRecogMode;
  for (int16_t i = 0; i < result->nCand; ++i) {
    uint16_t& code = result->udCandList[i].unCode;
    if ((now & RECOG_MODE_URDU) != 0) {
      if (code == 0x0629) code = 0x06C3;
      else if (code == 0x06C0) code = 0x06C2;
      // A heh takes the first candidate's code, so the repeat removal below
      // drops it (a first candidate heh keeps its code).
      else if (code == 0x0647 && i > 0) code = result->udCandList[0].unCode;
    }
    if ((now & (RECOG_MODE_FARSI | RECOG_MODE_URDU)) != 0 && code == 0x0649) code = 0x06CC;
    if ((now & (RECOG_MODE_ARABIC | RECOG_MODE_FARSI)) != 0 && code == 0xFE8B) code = 0x0626;
    if ((now & (RECOG_MODE_FARSI | RECOG_MODE_URDU)) != 0 && (now & RECOG_MODE_DIGIT) != 0 &&
        code >= 0x0661 && code <= 0x0669) {
      // Moves 0x0661..0x0669 to the same digits at 0x06F1..0x06F9: 0x0663 becomes 0x06F3.
      code = static_cast<uint16_t>(code - 0x0661 + 0x06F1);
    }
  }
  // The rewriting can make two entries equal, for instance 0x0649 turned into 0x06CC beside a
  // 0x06CC already listed.
  CAND_RemoveDuplicates(result);

  if ((context->nRecogMode & RECOG_MODE_KANA) != 0) {
    RECOG_RESULT scratch{};
    CAND_ClearList(&scratch);
    // The box of this ink: in kana-only modes nothing has loaded the stroke
    // record for it yet, so the record may still describe the previous ink.
    const INK_BOX box = InkBox(&_udInkC);
    if (KANA_Recognize(context, &_udInkC, &scratch, _pudStrokeData) != 0) {
      CAND_CalibrateKanaScores(&scratch, _udInkC.nStrokes);
      CAND_MergeLists(result, &scratch);
    }
    const INK_BOX area = TarvoGetWritingArea();
    // The size and position rules run on the merged list even when KANA_Recognize found nothing,
    // so they see the candidates of the Latin stage too.
    CHAR_CheckSmallKana(result, box, area, TarvoGetAreaRatio());
    KANA_ApplyPositionRules(context, result, box, area);
  }

  // The saved mode is tested because the Latin stage has cleared Hangul bits in the context. The
  // two Hangul recognizers below each start from the saved mode with the other one's bits removed.
  if (!dot && (_nRecogMode & RECOG_MODE_KOREAN) != 0) {
    if ((_nRecogMode & (RECOG_MODE_HANGUL | RECOG_MODE_HANGUL_STROKES)) != 0) {
      context->nRecogMode = _nRecogMode & ~static_cast<uint32_t>(RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL_SHORT);
      if (HANGUL_Recognize(context, &_udInkC, &_udWorkResult) != 0) {
        CAND_MergeLists(result, &_udWorkResult);
        HANGUL_CheckResult(context, &_udInkC, result);
      }
      CHAR_CheckHangulBar(context, ink, result, &_udInkC);
    }
    if ((_nRecogMode & (RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL_SHORT)) != 0) {
      context->nRecogMode = _nRecogMode & ~static_cast<uint32_t>(RECOG_MODE_HANGUL | RECOG_MODE_HANGUL_STROKES);
      if (HANGUL_RecognizeStrokeRange(context, ink, 0, ink->nStrokes, &_udInkC, &_udWorkResult) != 0) {
        CAND_ApplyScoreCurve(&_udWorkResult, 0);
        CAND_MergeLists(result, &_udWorkResult);
        CHAR_CheckHangulBar(context, ink, result, &_udInkC);
      }
    }
  }

  context->nRecogMode = _nRecogMode;
  if ((context->nRecogMode & RECOG_MODE_CODE_UNICODE) != 0) {
    for (int16_t i = 0; i < result->nCand; ++i) {
      result->udCandList[i].unCode = CHAR_MapHighCode(result->udCandList[i].unCode);
    }
  }
  // The small-kana alternatives, the Korean checks and the symbol mapping
  // run after the paths were merged and may repeat a code already listed
  // (a small form beside the one the template match found, several symbols
  // mapped to a space): a caller gets every code once, at its best place.
  CAND_RemoveDuplicates(result);
  return result->nCand > 0 ? 1 : 0;
}

// ---- Post-checks -----------------------------------------------------------

int16_t CHAR_IsDotInk(const CHAR_INK_DATA* ink, uint16_t size) {
  // A single point is a dot whatever the size; otherwise both extents must stay below size. With
  // size 7, a box from 10 to 16 passes and one from 10 to 17 does not.
  if (ink->nStrokes != 1) return 0;
  if (ink->nPoints == 1) return 1;
  const INK_BOX box = InkBox(ink);
  return box.nRight - box.nLeft < size && box.nBottom - box.nTop < size ? 1 : 0;
}

int16_t CHAR_IsSmallMark(const CHAR_INK_DATA* ink, int16_t score) {
  if (ink->nStrokes != 1) return 0;
  if (ink->nPoints == 1) return 1;
  const INK_BOX box = InkBox(ink);
  // The score test protects small characters that were matched well: only when the best score is
  // worse than 100 does the ink count as a mere mark.
  return box.nRight - box.nLeft <= 19 && box.nBottom - box.nTop < 20 && score > 100 ? 1 : 0;
}

int16_t CHAR_RecognizeLatinArabicAndCheck(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink,
                                          RECOG_RESULT* list) {
  CHAR_RecognizeLatinArabic(context, ink, list);
  return list->nCand > 0 ? 1 : 0;
}

int16_t CHAR_PostCheckLatinArabic(RECOG_CONTEXT* context, const INK_DATA* ink, RECOG_RESULT* list,
                                  RECOG_RESULT*, const CHAR_INK_DATA* working, int16_t* latinCount) {
  // Returns 1 when a poorly matched small ink was replaced by the dot code. In that case it
  // restores context->nRecogMode itself, because CHAR_Recognize then returns at once.
  const uint32_t mode = context->nRecogMode;
  const int16_t first = list->nCand > 0 ? list->udCandList[0].nScore : kWorstScore;
  if ((mode & RECOG_MODE_NO_DOT_RULE) == 0 && (mode & 0x3C0) != 0 &&
      CHAR_IsSmallMark(working, first) != 0) {
    const INK_BOX box = InkBox(working);
    CAND_ClearList(list);
    list->nCand = 1;
    list->udCandList[0].unCode = CHAR_GetDotCode(context);
    list->udCandList[0].nScore = 35;
    list->udCandList[0].udBox = box;
    CHAR_CheckSmallMarks(context, list, ink);
    context->nRecogMode = _nRecogMode;
    return 1;
  }
  const INK_BOX area = TarvoGetWritingArea();
  if (area.nBottom - area.nTop > 15 && (mode & (RECOG_MODE_SYMBOL | RECOG_MODE_ARABIC_SCRIPT)) != 0) {
    CHAR_CheckSmallMarks(context, list, ink);
  }
  CHAR_PostProcessLatin(context, working, list, latinCount);
  return 0;
}

int16_t CHAR_PostCheckDigits(RECOG_CONTEXT* context, const CHAR_INK_DATA* working,
                             const INK_DATA*, RECOG_RESULT* list) {
  if ((context->nRecogMode & RECOG_MODE_DIGIT) != 0 && (context->nRecogMode & RECOG_MODE_SYMBOL) != 0) {
    CHAR_CheckSuperscript(working, list);
  }
  CAND_RemoveDuplicates(list);
  return 0;
}

int16_t CHAR_CheckSuperscript(const CHAR_INK_DATA* working, RECOG_RESULT* list) {
  if (list->nCand < 1) return 1;
  static constexpr uint16_t kSuperscript[10] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074,
                                                0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
  const INK_BOX box = InkBox(working);
  const INK_BOX area = TarvoGetWritingArea();
  // Ink wholly above the middle favours the superscript, ink wholly or partly below it the plain
  // digit. With an area from 0 to 100 and a box ending at 40, a first '2' trades places with
  // 0x00B2 if that is listed. Whole entries are swapped, scores included, so the list may no
  // longer be in score order.
  const int32_t mid = (area.nTop + area.nBottom) / 2;
  uint16_t k = 0;
  const uint16_t first = list->udCandList[0].unCode;
  if (CHAR_IsDigit(first) && box.nBottom < mid &&
      CAND_FindCode(list, kSuperscript[first - '0'], &k) != 0) {
    std::swap(list->udCandList[0], list->udCandList[k]);
  }
  const uint16_t value = CHAR_GetSuperscriptDigitValue(list->udCandList[0].unCode);
  if (value < 10 && box.nBottom > mid &&
      CAND_FindCode(list, static_cast<uint16_t>('0' + value), &k) != 0) {
    std::swap(list->udCandList[0], list->udCandList[k]);
  }
  return 1;
}

int16_t CHAR_CheckHangulBar(RECOG_CONTEXT* context, const INK_DATA* ink, RECOG_RESULT* list,
                            const CHAR_INK_DATA*) {
  const uint32_t mode = context->nRecogMode;
  if ((mode & RECOG_MODE_HANGUL_SHORT) == 0 || (mode & RECOG_MODE_SYMBOL) == 0 || list->nCand < 1) {
    return 0;
  }
  const uint16_t first = list->udCandList[0].unCode;
  uint16_t k = 0;
  if ((first != '_' && first != '-') || CAND_FindCode(list, 0x3161, &k) == 0) return 0;
  INK_BOX box;
  INK_GetBoundingBox(ink->udPoint, ink->nStrokeEnd[0], ink->nStrokeEnd[1], &box);
  const INK_BOX area = TarvoGetWritingArea();
  // A first stroke wider than a third of the area is taken as the Hangul vowel bar. In an area 300
  // wide, 101 passes because 303 > 300, and 100 does not. Only the codes are exchanged, so the
  // order of the scores is unchanged.
  if (3 * (box.nRight - box.nLeft) > area.nRight - area.nLeft) {
    list->udCandList[k].unCode = first;
    list->udCandList[0].unCode = 0x3161;
  }
  return 0;
}

void CHAR_CheckSmallMarks(RECOG_CONTEXT* context, RECOG_RESULT* list, const INK_DATA* ink) {
  if (list->nCand < 1) return;
  const INK_BOX box = InkBox(ink);
  const INK_BOX area = TarvoGetWritingArea();
  const uint16_t d = CHAR_DecideSmallMark(context, list->udCandList[0].unCode, box, area);
  if (d == 0) return;
  if (d == kRejectCode) {
    // Promote the second candidate when it is admitted by the mode.
    if (list->nCand >= 2 && CHAR_IsCandidateAllowed(context, list->udCandList[1].unCode)) {
      CAND_Insert(list, list->udCandList[1].unCode, context->nCandidate);
    }
    return;
  }
  // The mark decided on is a symbol, which an Arabic-script mode alone might not admit. The script
  // bits are therefore traded for RECOG_MODE_SYMBOL during this one test and restored after it.
  const uint32_t saved = context->nRecogMode;
  if ((context->nRecogMode & RECOG_MODE_ARABIC_SCRIPT) != 0) {
    context->nRecogMode = (context->nRecogMode & ~static_cast<uint32_t>(RECOG_MODE_ARABIC_SCRIPT)) |
                          RECOG_MODE_SYMBOL;
  }
  const bool allowed = CHAR_IsCandidateAllowed(context, d);
  context->nRecogMode = saved;
  if (allowed) CAND_Insert(list, d, context->nCandidate);
}

// Decides from height and position in the writing area which mark the first candidate should be.
// Zero means no opinion and kRejectCode means that c is too tall for its code. The digit rules set
// d first; the ASCII switch at the end may override it or return it as the fallback.
uint16_t CHAR_DecideSmallMark(const RECOG_CONTEXT* context, uint16_t c, const INK_BOX& b,
                              const INK_BOX& a) {
  const int32_t H = Height(a);
  if (H < 15) return 0;
  const int32_t h = Height(b);
  auto below = [&](int32_t x) { return x - a.nTop; };
  const uint32_t mode = context->nRecogMode;
  uint16_t d = 0;
  if ((mode & RECOG_MODE_DIGIT) != 0 && (mode & (RECOG_MODE_SYMBOL | RECOG_MODE_ARABIC_SCRIPT)) != 0) {
    if (c == CHAR_GetDotCode(context) && c != '.') {
      if ((a.nBottom - b.nBottom) * 3 < H) d = '.';
    } else if (c == 0x0661) {
      if (H > below(b.nBottom) * 4) d = '\'';
    } else if (c == '0' || c == 0x00B0 || c == 0x0665) {
      // A small circle is a digit when it ends at or below two fifths of the area, and a degree
      // sign above that. In Arabic script the circle is five, not zero, hence 0x0665 and 0x06F5.
      if (below(b.nBottom) * 5 >= 2 * H) {
        if ((mode & RECOG_MODE_ARABIC) != 0) d = 0x0665;
        else if ((mode & (RECOG_MODE_FARSI | RECOG_MODE_URDU)) != 0) d = 0x06F5;
        else d = '0';
      } else {
        d = 0x00B0;
      }
    }
    bool caretNear = false;
    for (int i = 0; i < 3; ++i) caretNear = caretNear || _ucMinModels[i] == '^';
    if (caretNear && CHAR_FindCodeInRun(0x0668, nullptr) != 0) {
      d = 0x0668;
      // 0x0668 and the caret look alike. The caret wins for ink that starts in the top third and
      // is under a third of the height: with H = 90, a top at 20 and h = 25 give 60 < 90 and 90 >
      // 75.
      if (below(b.nTop) * 3 < H) d = H > 3 * h ? '^' : 0x0668;
    }
  }
  if (c < 0x27 || c > 0x7D) return d;
  // Tall is a quarter of the area or more; upper means ending above its middle. With H = 80, ink
  // from 10 to 25 has h = 16, so 64 < 80 is not tall and 80 > 50 is upper: a ')' becomes an
  // apostrophe where symbols are on. From 60 to 75 it becomes a comma.
  const bool tall = 4 * h >= H;
  const bool upper = H > below(b.nBottom) * 2;
  const bool symbolish = (mode & (RECOG_MODE_SYMBOL | RECOG_MODE_AUX)) != 0 ||
                         (context->nClassMask & 3) != 0;
  switch (c) {
    case '\'':
    case ',':
      // Too tall for a comma or apostrophe: CHAR_CheckSmallMarks answers this code by promoting
      // the second candidate.
      if (tall) return kRejectCode;
      return symbolish ? (upper ? '\'' : ',') : d;
    case ')': case '/': case '1': case '>': case ']': case 'l': case '|': case '}':
      if (tall) return d;
      return symbolish ? (upper ? '\'' : ',') : d;
    case '(': case '<': case '{':
      return !tall && upper ? '\'' : d;
    case '\\':
      return !tall && upper ? 0x60 : d;
    case '-':
      return below(b.nTop) * 3 > 2 * H ? '_' : d;
    case '.':
      return CHAR_IsCandidateAllowed(context, 0xB7) && below(b.nBottom) * 5 < 3 * H ? 0xB7 : d;
    case 0x60:
      return 5 * H < 8 * h ? '\\' : d;
    default:
      return d;
  }
}

void CHAR_PostProcessLatin(RECOG_CONTEXT* context, const CHAR_INK_DATA* working,
                           RECOG_RESULT* list, int16_t* latinCount) {
  // Size decides the case first, since the steps below work on the first candidate. With one case
  // requested the list is folded and filtered; otherwise a letter whose two cases look alike gets
  // its capital as second candidate.
  CHAR_DecideCaseBySize(context, working, list);
  if (latinCount != nullptr && list->nCand == 0) {
    *latinCount = 0;
    CAND_RemoveDuplicates(list);
    return;
  }
  if (HasOne(_nRecogMode, RECOG_MODE_UPPER, RECOG_MODE_LOWER)) {
    CHAR_ForceCase(list, _nRecogMode);
    for (int16_t i = 0; i < list->nCand && i < context->nCandidate;) {
      const uint16_t code = list->udCandList[i].unCode;
      // The index advances only past entries that stay. Accented Vietnamese letters are exempt
      // when that language is on, so they survive even if the mode tables lack them.
      if (!CHAR_IsInModeTables(context, code) &&
          !((context->nLangMask1 & kLangVietnamese) != 0 && LATIN_IsAccentedLetter(code))) {
        CAND_Remove(list, i);
      } else {
        ++i;
      }
    }
    CAND_RemoveDuplicates(list);
    CAND_RemoveDuplicates(list);
    return;
  }
  if (list->nCand < 1) return;
  static constexpr uint16_t kAlike[] = {'c', 's', 'o', 'u', 'v', 'w', 'z', 0xE7, 0xF2, 0xF3,
                                        0xF4, 0xF5, 0xF6, 0xED, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD};
  const uint16_t c = list->udCandList[0].unCode;
  if (std::find(std::begin(kAlike), std::end(kAlike), c) == std::end(kAlike)) return;
  if (!CHAR_IsCodeAllowed(context, CHAR_ToUpperLetter(c))) return;
  // Valid because each code in kAlike has its capital exactly 32 lower, as 'c' and 'C' or 0xFD and
  // 0xDD. A letter such as 0x0161 must not be added without changing this.
  const uint16_t upper = static_cast<uint16_t>(c - 32);
  const int16_t score = list->udCandList[0].nScore;
  CAND_ITEM entry = list->udCandList[0];
  entry.unCode = upper;
  uint16_t k = 0;
  if (CAND_FindCode(list, upper, &k) != 0) {
    if (k == 1) {
      list->udCandList[1].nScore = score;
    } else {
      CAND_ITEM moved = list->udCandList[k];
      moved.nScore = score;
      // Entries 1..k-1 move down one place: o, a, 0, O with k = 3 becomes o, O, a, 0. The capital
      // also takes the first candidate's score, so the two stay level.
      for (uint16_t j = k; j > 1; --j) list->udCandList[j] = list->udCandList[j - 1];
      list->udCandList[1] = moved;
    }
  } else {
    // A full list keeps its length and loses its last entry to make room for the capital.
    const int16_t n = std::min<int16_t>(static_cast<int16_t>(list->nCand + 1), kMaxCandidates);
    for (int16_t j = static_cast<int16_t>(n - 1); j > 1; --j) list->udCandList[j] = list->udCandList[j - 1];
    list->udCandList[1] = entry;
    list->nCand = n;
  }
  CAND_RemoveDuplicates(list);
}

void CHAR_DecideCaseBySize(RECOG_CONTEXT* context, const CHAR_INK_DATA* working, RECOG_RESULT* list) {
  if (list->nCand < 1) return;
  const INK_BOX area = TarvoGetWritingArea();
  const int32_t ratio = TarvoGetAreaRatio();
  // Without a usable area height or a ratio within 0..100 there is no measure of size, so the case
  // stays as recognized.
  if (Height(area) <= 14 || ratio < 0 || ratio > 100) return;
  if ((_nRecogMode & RECOG_MODE_LETTERS) != RECOG_MODE_LETTERS && (_nRecogMode & RECOG_MODE_SYMBOL) == 0) {
    return;
  }
  const uint16_t first = list->udCandList[0].unCode;
  if (CHAR_IsCaseAlike(CHAR_ToLowerLetter(first)) == 0) return;
  const INK_BOX box = InkBox(working);
  uint16_t code = first;
  if (CHAR_IsLargeInk(first, area, box, ratio) != 0) {
    if (CHAR_IsLowerLetter(first)) code = CHAR_ToUpperLetter(first);
  } else if (CHAR_IsUpperLetter(first)) {
    code = CHAR_ToLowerLetter(first);
  }
  if (code != first && CHAR_IsCodeAllowed(context, code)) CAND_Insert(list, code, context->nCandidate);
}

int16_t CHAR_IsLargeInk(uint16_t code, const INK_BOX& area, const INK_BOX& ink, int32_t ratio) {
  const int32_t h = Height(ink);
  const int32_t H = Height(area);
  // Up to a height of 327 the comparison is in percent, above that in tenths, where ratio / 10
  // rounds down. With ratio 45, h = 45 in H = 100 is just large; h = 400 in H = 900 is also large,
  // 4000 against 3600, though it is under 45 percent.
  const bool large = h <= 327 ? h * 100 >= H * ratio : h * 10 >= H * (ratio / 10);
  // For the thorn the answer is reversed: a tall one counts as not large, so CHAR_DecideCaseBySize
  // makes it the lower-case letter.
  const bool thorn = code == 0xDE || code == 0xFE;
  return (thorn ? !large : large) ? 1 : 0;
}

int16_t CHAR_IsCaseAlike(uint16_t c) {
  switch (c) {
    case 'c': case 'o': case 'p': case 's': case 'u': case 'v': case 'w': case 'x': case 'z':
    case 0xE7: case 0xF2: case 0xF3: case 0xF4: case 0xF5: case 0xF6: case 0xF8: case 0xF9:
    case 0xFA: case 0xFB: case 0xFC: case 0xFE:
    case 0x0107: case 0x010D: case 0x0151: case 0x015B: case 0x015F: case 0x0161: case 0x0169:
    case 0x016B: case 0x016F: case 0x0171: case 0x0173: case 0x017A: case 0x017C: case 0x017E:
    case 0x01A1: case 0x01B0:
      return 1;
    default:
      // The range holds capitals as well as small letters, so callers are expected to lower the
      // code first, as CHAR_DecideCaseBySize does.
      return c >= 0x1ECD && c <= 0x1EF1 ? 1 : 0;
  }
}

// Codes are changed in place and two entries may become equal, 'a' and 'A' for instance, so the
// caller has to remove duplicates afterwards. Without the upper bit, capitals are turned into
// small letters.
void CHAR_ForceCase(RECOG_RESULT* list, uint32_t mode) {
  if ((mode & 0x2C0) == RECOG_MODE_SYMBOL) return;
  for (int16_t i = 0; i < list->nCand; ++i) {
    uint16_t& code = list->udCandList[i].unCode;
    if ((mode & RECOG_MODE_UPPER) != 0) {
      if (CHAR_IsLowerLetter(code)) code = CHAR_ToUpperLetter(code);
    } else if (CHAR_IsUpperLetter(code)) {
      code = CHAR_ToLowerLetter(code);
    }
  }
}

}  // namespace tarvo
