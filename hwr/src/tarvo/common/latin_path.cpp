// The Latin and Arabic character path: the ink's stroke shapes matched
// against the models that the mode selects, the lists merged, the best
// candidate handed to the script verifiers, and the fixed one-stroke
// corrections.
#include <algorithm>

#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {
namespace {

// Scratch lists of the further matches.
RECOG_RESULT gArabicDigits;
RECOG_RESULT gDigitsSymbols;
RECOG_RESULT gArabicSymbols;
RECOG_RESULT gLatinExtension;

constexpr uint32_t kLatinModel = 0;
constexpr uint32_t kLatinExtensionModel = 1;
constexpr uint32_t kArabicModel = 3;
constexpr uint32_t kFarsiModel = 4;
constexpr uint32_t kArabicSymbolModel = 5;

// An unsuccessful match merges nothing, so whatever earlier models put in result survives. The
// scratch list is cleared first because it is a file-level object that still holds the matches of
// the previous character.
void MatchInto(RECOG_CONTEXT* context, uint32_t model, RECOG_RESULT* scratch, RECOG_RESULT* result,
               bool twoByteCodes) {
  CAND_ClearList(scratch);
  if (EFEATURE_MatchModel(context, model, scratch, twoByteCodes)) CAND_MergeLists(result, scratch);
}

}  // namespace

// Each model's matches are gathered into result, the best one is verified, and the lower-case and
// confusion corrections come last, since they work on the verified order. The mode bits in the
// context are changed for single matches and put back each time.
bool CHAR_RecognizeLatinArabic(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, RECOG_RESULT* result) {
  result->nCand = 0;
  for (CAND_ITEM& entry : result->udCandList) {
    entry = CAND_ITEM{};
    entry.unCode = kRejectCode;
    entry.nScore = kWorstScore;
  }
  if (_pudStrokeData == nullptr) return false;
  if (!STROKE_LoadInk(context, ink, _pudStrokeData)) return false;
  // The current ink is recorded after a successful load, so the early returns above leave the
  // previous pointer in place.
  _pudCurrentInk = ink;
  // The shapes must be computed before any verifier or the Vietnamese decomposition runs, because
  // they all read _udStrokeShape.
  EFEATURE_ComputeShapes(_pudStrokeData, _udStrokeShape);
  STROKE_UpdateShapeBoxes(_udStrokeShape, _pudStrokeData->ucStrokes);
  const uint32_t mode = context->nRecogMode;

  if ((mode & RECOG_MODE_RTL) != 0) {
    // The script match runs with the digit bit off. The full mode goes back into the context
    // straight afterwards, because later steps read it from there.
    context->nRecogMode = mode & ~static_cast<uint32_t>(RECOG_MODE_DIGIT);
    EFEATURE_MatchModel(context, (mode & RECOG_MODE_FARSI) != 0 ? kFarsiModel : kArabicModel, result, true);
    context->nRecogMode = mode;
    if ((context->nClassMask & 0x400) != 0) {
      // Class bit 0x400 asks for a second pass over the Arabic model with the digit and Arabic
      // bits on and Farsi and Urdu off, whatever the caller's mode was.
      uint32_t changed = (mode | RECOG_MODE_DIGIT | RECOG_MODE_ARABIC) &
                         ~static_cast<uint32_t>(RECOG_MODE_FARSI | RECOG_MODE_URDU);
      context->nRecogMode = changed;
      CAND_ClearList(&gArabicDigits);
      const bool matched = EFEATURE_MatchModel(context, kArabicModel, &gArabicDigits, true);
      context->nRecogMode = mode;
      if (matched) CAND_MergeLists(result, &gArabicDigits);
    }
  }
  if ((mode & (RECOG_MODE_SYMBOL | RECOG_MODE_ARABIC_SCRIPT | RECOG_MODE_AUX)) == 0) {
    const int32_t height = _pudStrokeData->nHeight;
    // The division drops the fraction, so ink is refused from six times as wide as high: 59 by 10
    // gives 5 and passes, 60 by 10 gives 6 and is refused. The height test avoids a division by
    // zero.
    if (height != 0 && _pudStrokeData->nWidth / height > 5) return false;
  }
  if (mode == 0) return false;
  uint16_t base = 0;
  uint16_t mark = 0;
  if ((mode & (RECOG_MODE_RTL | RECOG_MODE_ARABIC_SCRIPT)) != 0) {
    if ((mode & (RECOG_MODE_DIGIT | RECOG_MODE_SYMBOL)) != 0) {
      MatchInto(context, kLatinModel, &gDigitsSymbols, result, false);
    }
    if ((mode & RECOG_MODE_ARABIC_SCRIPT) != 0) {
      // The symbol bit is forced on for this match even if the caller did not ask for symbols.
      context->nRecogMode = mode | RECOG_MODE_SYMBOL;
      CAND_ClearList(&gArabicSymbols);
      if (EFEATURE_MatchModel(context, kArabicSymbolModel, &gArabicSymbols, false)) {
        for (int16_t i = 0; i < gArabicSymbols.nCand; ++i) {
          uint16_t& code = gArabicSymbols.udCandList[i].unCode;
          // The codes are changed in the scratch list before the merge, so a ';' that the Latin
          // model has already put in result keeps its own code.
          if (code == ';') code = 0x061B;
          else if (code == '?') code = 0x061F;
          else if (code == ',') code = 0x060C;
        }
        CAND_MergeLists(result, &gArabicSymbols);
      }
      context->nRecogMode = mode;
    }
  } else {
    // No right-to-left match has run on this branch, so result is still empty and the model can
    // write to it directly.
    EFEATURE_MatchModel(context, kLatinModel, result, false);
    if ((mode & RECOG_MODE_LETTERS) != 0) {
      // The accented letters' model is matched only where a language admits
      // some of its letters: without a language bit every accented letter is
      // refused, and matching it would only double the time per character.
      if (context->nLangMask1 != 0 || context->nLangMask2 != 0) {
        MatchInto(context, kLatinExtensionModel, &gLatinExtension, result, true);
      }
      if ((context->nLangMask1 & kLangVietnamese) != 0) {
        RECOG_RESULT viet{};
        CAND_ClearList(&viet);
        // base and mark go on to VIET_CorrectLetter below. They stay 0 on paths that skip this
        // call.
        LATIN_RecognizeByDecomposition(context, ink, _pudStrokeData, _udStrokeShape, &viet, &base, &mark);
        CAND_MergeLists(result, &viet);
      }
    }
  }
  if (result->nCand < 0 || result->nCand > kMaxCandidates) return false;
  CAND_SetInkBox(result, _pudStrokeData);
  CHAR_VerifyLatinArabic(result, ink, _udStrokeShape, context);

  // Adds the lower-case twin of capitals that differ from it mainly in size, with the capital's
  // score: a 'C' at 40 brings in a 'c' at 40. The entry is copied because the merge changes the
  // list being walked. The added letters match no case here, so they add nothing further.
  for (int16_t i = 0; i < result->nCand; ++i) {
    const CAND_ITEM entry = result->udCandList[i];
    switch (entry.unCode) {
      case 'C': case 'O': case 'P': case 'S': case 'U': case 'V': case 'W': case 'X': case 'Y': case 'Z': {
        const uint16_t lower = CHAR_ToLowerLetter(entry.unCode);
        if (lower != 0 && CHAR_IsCandidateAllowed(context, lower)) {
          RECOG_RESULT one{};
          one.nCand = 1;
          one.udCandList[0] = entry;
          one.udCandList[0].unCode = lower;
          CAND_MergeLists(result, &one);
        }
        break;
      }
      default:
        break;
    }
  }
  CHAR_FixConfusions(context, result, ink->nStrokes);
  if ((context->nRecogMode & RECOG_MODE_LETTERS) != 0 && (context->nLangMask1 & kLangVietnamese) != 0) {
    VIET_CorrectLetter(context, _udStrokeShape, _pudStrokeData, result, base, mark);
  }
  return result->nCand > 0 && result->udCandList[0].unCode != kRejectCode;
}

// The verifiers work on the shared minimum lists, not on result: CAND_LoadMinLists fills them, a
// verifier may replace slot 0, and the new code and distance are then carried back into result.
// False means there was no usable first candidate.
bool CHAR_VerifyLatinArabic(RECOG_RESULT* result, const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes,
                            RECOG_CONTEXT* context) {
  if (result->nCand < 1) return false;
  const uint16_t first = result->udCandList[0].unCode;
  if (first == kRejectCode || first == 0) return false;
  const int32_t s0 = result->udCandList[0].nScore;
  CAND_LoadMinLists(result);
  // Language bits 15, 22 and 31 do not call for the accent check by themselves.
  if ((context->nLangMask1 & ~0x80408000u) != 0) LATIN_VerifyAccents(ink, shapes, context);
  uint16_t c = _ucMinModels[0];
  const uint32_t mode = context->nRecogMode;
  if ((mode & RECOG_MODE_RTL) != 0) {
    const int16_t verified = ARABIC_VerifyCharacter(context, ink, _pudStrokeData, shapes, _ucMinModels[0], _unCandFlags[0]);
    // A zero answer keeps the present code. The digit verifier below then starts from whatever
    // this step settled on.
    if (verified != 0) _ucMinModels[0] = static_cast<uint16_t>(verified);
    c = _ucMinModels[0];
    if ((mode & RECOG_MODE_SYMBOL) != 0) {
      const int16_t digit = ARABIC_VerifyDigit(context, ink, _pudStrokeData, shapes, c, _unCandFlags[0]);
      if (digit != 0) _ucMinModels[0] = static_cast<uint16_t>(digit);
      c = _ucMinModels[0];
    }
  } else if ((mode & (RECOG_MODE_LETTERS | RECOG_MODE_DIGIT | RECOG_MODE_SYMBOL)) != 0) {
    LATIN_VerifyCharacter(context, ink, shapes);
    c = _ucMinModels[0];
  }
  // A verifier's reject code is not inserted, so the matched candidates stay as they were.
  if (c != first && c != kRejectCode) CAND_Insert(result, c, context->nCandidate);
  const int32_t d0 = _unMinDist[0];
  // A worse verified distance raises the whole list by the same amount, which keeps the gaps: with
  // s0 30 and d0 50, scores 30 and 45 become 50 and 65. A better distance changes the first score
  // alone.
  if (s0 < d0) {
    for (int16_t i = 0; i < result->nCand; ++i) {
      result->udCandList[i].nScore = static_cast<int16_t>(
          std::clamp<int32_t>(result->udCandList[i].nScore + d0 - s0, 0, kWorstScore));
    }
  } else if (d0 < s0) {
    result->udCandList[0].nScore = static_cast<int16_t>(d0);
  }
  if ((context->nClassMask & 0x3F8) != 0) {
    CHAR_CheckTemplateShape(context, ink, _pudStrokeData, shapes, result);
  }
  return true;
}

void CHAR_FixConfusions(const RECOG_CONTEXT* context, RECOG_RESULT* result, int16_t nStrokes) {
  if (nStrokes != 1 || result->nCand < 1) return;
  const uint32_t mode = context->nRecogMode;
  CAND_ITEM* list = result->udCandList;
  if ((mode & RECOG_MODE_DIGIT) != 0 && (mode & RECOG_MODE_LETTERS) != 0) {
    if (list[0].unCode == '5') {
      if (result->nCand < 2) {
        list[0].unCode = 's';
      } else if (list[1].unCode == 'S' || list[1].unCode == 's') {
        // Only the codes change places. The scores stay with their positions, so the list remains
        // in score order.
        std::swap(list[0].unCode, list[1].unCode);
      }
    }
    // With digits and letters both admitted, the alef rule below is not reached.
    return;
  }
  if ((mode & RECOG_MODE_SYMBOL) != 0 && (mode & RECOG_MODE_RTL) != 0) {
    const uint16_t c = list[0].unCode;
    // These marks are all close to a single upright stroke, as is alef (0x0627). A lone mark
    // becomes alef; in a longer list alef is moved to the front only if it is already a candidate.
    if (c == ',' || c == '1' || c == '|' || c == '\'' || c == '(' || c == ')') {
      if (result->nCand < 2) {
        list[0].unCode = 0x0627;
        return;
      }
      for (int16_t i = 1; i < result->nCand; ++i) {
        if (list[i].unCode == 0x0627) {
          list[i].unCode = c;
          list[0].unCode = 0x0627;
          break;
        }
      }
    }
  }
}

}  // namespace tarvo
