// The sentence driver's front: input checks, gestures, and the choice of the
// string recognizer by mode.
#include <algorithm>

#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {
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
    }
  } else {
    _nRecogMode = mode;
    if ((mode & RECOG_MODE_LOWER) != 0) local.nRecogMode |= RECOG_MODE_UPPER;
    else if ((mode & RECOG_MODE_UPPER) != 0) local.nRecogMode |= RECOG_MODE_LOWER;
    if ((mode & (RECOG_MODE_LETTERS | RECOG_MODE_DIGIT)) == 0 || (mode & (RECOG_MODE_SYMBOL | RECOG_MODE_AUX)) != 0) {
      answer = RUNON_WordRecognition(&local, ink, results, count);
    } else {
      answer = ARUNON_WordRecognition(&local, ink, results, count);
    }
  }
  context->nCandidate = local.nCandidate;
  return answer;
}

}  // namespace tarvo
