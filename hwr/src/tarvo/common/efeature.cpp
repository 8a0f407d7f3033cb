// Stroke features and template matching: the 12-point shapes of an ink's
// strokes with their class bits, the distance between an ink and a template,
// the best twenty codes of a model block, and the mode filter of that list.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {
namespace {

// Sets one bit of a four-bit group, counted from the top of the word. A coordinate of exactly 50
// belongs to the higher half. With offset 4 the point (60, 20) is quadrant 2, giving 0x8000 >> 6 =
// 0x0200.
uint16_t QuadrantBit(int groupOffset, Point8 p) {
  const int k = p.x < 50 ? (p.y < 50 ? 0 : 1) : (p.y < 50 ? 2 : 3);
  return static_cast<uint16_t>(0x8000u >> (groupOffset + k));
}

// Bytes of the template's stroke points that a distance reads for byte count L.
uint16_t BytesRead(uint16_t l) { return l >= 12 ? 24 : static_cast<uint16_t>(l & ~1u); }

// The 12-point stroke distance, given up once it reaches `bound`: a template
// that cannot enter the best twenty need not be measured to the end. Below
// the bound the value equals EFEATURE_GetStrokeDistance.
uint32_t BoundedStrokeDistance(const STROKE_SHAPE* shape, const uint8_t* t, uint32_t bound) {
  // Treats the points as one run of bytes, x and y in turn, in the layout of the template data.
  const uint8_t* s = &shape->udPoint[0].x;
  // The running sum is not yet divided by 12, so the bound is scaled up instead.
  const uint32_t limit = bound * 12;
  uint32_t sum = 0;
  for (int i = 0; i < 24; i += 8) {
    for (int k = i; k < i + 8; ++k) {
      const int32_t d = s[k] - t[k];
      sum += static_cast<uint32_t>(d * d);
    }
    // The 6 is the rounding term of the final division, so this stops exactly when the rounded
    // value would reach the bound. With bound 50 a sum of 594 gives 600 / 12 = 50 and stops, while
    // 593 gives 49 and goes on.
    if (sum + 6 >= limit) return bound;
  }
  return std::min<uint32_t>((sum + 6) / 12, kWorstScore);
}

}  // namespace

// Packs four groups of four bits with one bit set in each: direction from start to end, quadrant
// of the first point, quadrant of the last, and number of turns. Direction 1, quadrants 0 and 2
// and turn group 1 give 0x4000 | 0x0800 | 0x0020 | 0x0004 = 0x4824.
uint16_t EFEATURE_ClassBits(const STROKE_SHAPE& shape) {
  const Point8 first = shape.udPoint[0];
  const Point8 last = shape.udPoint[kShapePoints - 1];
  INK_POINT a{};
  INK_POINT b{};
  a.x = first.x;
  a.y = first.y;
  b.x = last.x;
  b.y = last.y;
  const uint16_t angle = GEOM_GetAngle5s(a, b);
  // 360 is the direction just below the x axis, in the fourth quarter.
  const int direction = angle >= 360 ? 3 : angle / 90;
  int turns = 0;
  for (int i = 1; i + 1 < kShapePoints; ++i) {
    // Counts the peaks of y. The strict test on the left and the loose one on the right make a
    // flat peak count once: 10, 40, 40, 20 has one turn.
    if (shape.udPoint[i].y > shape.udPoint[i - 1].y && shape.udPoint[i].y >= shape.udPoint[i + 1].y) {
      ++turns;
    }
  }
  // A stroke that ends while y still rises has its last peak at the end point, which the loop
  // cannot test.
  if (shape.udPoint[kShapePoints - 1].y > shape.udPoint[kShapePoints - 2].y) ++turns;
  // Zero or one turn share group 0, two and three have their own groups, and four or more share
  // group 3.
  const int turnGroup = turns <= 1 ? 0 : (turns >= 4 ? 3 : turns - 1);
  return static_cast<uint16_t>((0x8000u >> direction) | QuadrantBit(4, first) |
                               QuadrantBit(8, last) | (0x8000u >> (12 + turnGroup)));
}

// Fills one shape per stroke from the ink and changes the ink itself on the way: its strokes end
// up resampled and normalized. The stroke count must not exceed kMaxShapeStrokes, the size of the
// local array.
bool EFEATURE_ComputeShapes(STROKE_DATA* data, STROKE_SHAPE* shapes) {
  uint16_t original[kMaxShapeStrokes];
  // The counts are saved before resampling, because afterwards a single dot can no longer be told
  // from a longer stroke.
  for (int s = 0; s < data->ucStrokes; ++s) original[s] = data->udStroke[s].unPoints;
  STROKE_ResampleTo12Points(data);
  for (int s = 0; s < data->ucStrokes; ++s) {
    STROKE_ITEM& stroke = data->udStroke[s];
    STROKE_SHAPE& shape = shapes[s];
    for (int i = 0; i < kShapePoints; ++i) {
      STROKE_NormalizePoint(data, &stroke.udPoint[i]);
      // The cast keeps one byte, so normalized coordinates have to fit in 0 to 255.
      shape.udPoint[i].x = static_cast<uint8_t>(stroke.udPoint[i].x);
      shape.udPoint[i].y = static_cast<uint8_t>(stroke.udPoint[i].y);
    }
    shape.unClass = EFEATURE_ClassBits(shape);
    // A dot is described by one point of 2 bytes, any other stroke by 12 points of 24 bytes.
    // EFEATURE_MatchTemplates demands equal byte counts, so dots are compared with dots alone.
    shape.unCoordBytes = original[s] == 1 ? 2 : 24;
  }
  return true;
}

// Finds the block of templates for one stroke count. The data pointer and size are set on success
// alone.
bool EFEATURE_GetModel(uint32_t modelId, const RECOG_CONTEXT*, const uint8_t** data, size_t* size,
                       uint32_t* firstOffset, uint16_t* count, int16_t nStrokes) {
  if (nStrokes < 1 || nStrokes > kModelOffsetEntries) return false;
  size_t bytes = 0;
  const uint8_t* model = GetTempletModel(modelId, &bytes);
  if (model == nullptr) return false;
  if (!TPL_GetModelEntry(model, bytes, static_cast<uint8_t>(nStrokes), firstOffset, count)) {
    return false;
  }
  *data = model;
  *size = bytes;
  return true;
}

// For 12 bytes or more all 24 coordinates are compared and the sum of squares is divided by the 12
// points, rounded and capped. Shorter data compares l / 2 points and divides by the bytes: a dot
// off by 6 and 4 gives (52 + 1) / 2 = 26. No data gives the worst score.
uint16_t EFEATURE_GetStrokeDistance(const STROKE_SHAPE* shape, const uint8_t* t, uint16_t l) {
  const uint8_t* s = &shape->udPoint[0].x;
  if (l >= 12) {
    uint32_t sum = 0;
    for (int i = 0; i < 24; ++i) {
      const int32_t d = s[i] - t[i];
      sum += static_cast<uint32_t>(d * d);
    }
    return static_cast<uint16_t>(std::min<uint32_t>((sum + 6) / 12, kWorstScore));
  }
  if (l == 0) return kWorstScore;
  uint32_t sum = 0;
  for (int i = 0; i < l / 2; ++i) {
    const int32_t dx = s[2 * i] - t[2 * i];
    const int32_t dy = s[2 * i + 1] - t[2 * i + 1];
    sum += static_cast<uint32_t>(dx * dx + dy * dy);
  }
  return static_cast<uint16_t>((sum + 1) / l);
}

// Keeps the three global lists as one table sorted by ascending distance. A score that does not
// beat the last slot is refused at once, so the lists must be reset before a new match.
void CAND_InsertMin(uint16_t score, uint16_t code, uint16_t flags) {
  if (score >= _unMinDist[kMaxCandidates - 1]) return;
  int k = kMaxCandidates - 1;
  for (int i = 0; i < kMaxCandidates; ++i) {
    // A code already listed is improved in its own slot or left alone, which keeps it from
    // appearing twice. A new code replaces the last slot.
    if (_ucMinModels[i] == code) {
      if (score >= _unMinDist[i]) return;
      k = i;
      break;
    }
  }
  _ucMinModels[k] = code;
  _unMinDist[k] = score;
  _unCandFlags[k] = flags;
  // All three arrays are swapped together, since a slot number ties code, distance and flags to
  // each other. On equal distances the earlier entry stays ahead.
  while (k > 0 && _unMinDist[k - 1] > _unMinDist[k]) {
    std::swap(_ucMinModels[k - 1], _ucMinModels[k]);
    std::swap(_unMinDist[k - 1], _unMinDist[k]);
    std::swap(_unCandFlags[k - 1], _unCandFlags[k]);
    --k;
  }
}

// Rescues a template whose code the mode refuses but whose shape also serves an allowed character.
// It needs flag 0x80 and no character set. In digit mode O becomes 0 and l becomes 1; in capital
// mode s becomes S. Returns true just when the code changed.
bool EFEATURE_RemapCaseOrDigit(const RECOG_CONTEXT* context, uint16_t* code, uint16_t flags) {
  if (gTarvoCharacterSetLength != 0 || (flags & 0x80) == 0) return false;
  const uint32_t bits = context->nRecogMode & (RECOG_MODE_UPPER | RECOG_MODE_LOWER | RECOG_MODE_DIGIT);
  const uint16_t c = *code;
  uint16_t mapped = c;
  // The limit of 128 stops wide codes from matching after the cast to char. The callers exclude
  // code 0 because strchr would find the closing zero of the list.
  auto inList = [c](const char* list) { return c < 128 && std::strchr(list, static_cast<char>(c)) != nullptr; };
  if (bits == RECOG_MODE_UPPER) {
    if (c == '0') mapped = 'O';
    else if (c == '1') mapped = 'I';
    else if ((c != 0 && inList("opzvwxsck")) || c == 0xE7 || (c >= 0xF2 && c <= 0xF6) ||
             (c >= 0xF9 && c <= 0xFC)) {
      mapped = static_cast<uint16_t>(c - 32);
    }
  } else if (bits == RECOG_MODE_LOWER) {
    if (c == '0') mapped = 'o';
    else if (c == '1') mapped = 'l';
    else if ((c != 0 && inList("OPZVWXSCK")) || c == 0xC7 || (c >= 0xD2 && c <= 0xD6) ||
             (c >= 0xD9 && c <= 0xDC)) {
      mapped = static_cast<uint16_t>(c + 32);
    }
  } else if (bits == RECOG_MODE_DIGIT) {
    if (c == 'O' || c == 'o') mapped = '0';
    else if (c == 'l' || c == 'I') mapped = '1';
  } else if (bits == (RECOG_MODE_UPPER | RECOG_MODE_LOWER)) {
    if (c == '0') mapped = 'o';
  }
  if (mapped == c) return false;
  *code = mapped;
  return true;
}

// Adds up the y changes between points 1 and 10 into runs of one direction and asks for a large
// run each way. The first and last points are left out.
bool EFEATURE_HasRiseAndFall(const STROKE_SHAPE* shape) {
  int32_t mostNegative = 0;
  int32_t mostPositive = 0;
  int32_t run = 0;
  int sign = 0;
  auto judge = [&]() {
    if (run < 0 && run < mostNegative) mostNegative = run;
    if (run > 0 && run > mostPositive) mostPositive = run;
  };
  for (int i = 1; i + 1 <= kShapePoints - 2; ++i) {
    const int32_t d = shape->udPoint[i].y - shape->udPoint[i + 1].y;
    const int s = d > 0 ? 1 : (d < 0 ? -1 : 0);
    // A change of direction closes the run. Flat steps have sign 0 and neither close it nor alter
    // its direction.
    if (s != 0 && sign != 0 && s != sign) {
      judge();
      run = 0;
    }
    if (s != 0) sign = s;
    run += d;
  }
  // The last run has no change of direction after it, so it is judged here.
  judge();
  // Each run must be longer than 20: 21 gives 105 and passes, 20 gives 100 and does not.
  return 5 * -mostNegative > 100 && 5 * mostPositive > 100;
}

namespace {

bool IsMonotonic(const STROKE_SHAPE* shape, int16_t tolerance, bool xAxis) {
  auto v = [&](int i) { return xAxis ? shape->udPoint[i].x : shape->udPoint[i].y; };
  // The overall direction runs from the first point to the last. Steps against it are forgiven up
  // to the tolerance; if both ends are level, larger steps either way fail.
  int32_t direction = v(kShapePoints - 1) - v(0);
  // Covers the steps from point 1 to point 10, so the first and last steps of the stroke are not
  // judged.
  for (int i = 1; i < 10; ++i) {
    const int32_t d = v(i + 1) - v(i);
    if ((d > 0 && direction <= 0 && d > tolerance) || (d < 0 && direction >= 0 && -d > tolerance)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool EFEATURE_IsMonotonicX(const STROKE_SHAPE* shape, int16_t tolerance) {
  return IsMonotonic(shape, tolerance, true);
}

bool EFEATURE_IsMonotonicY(const STROKE_SHAPE* shape, int16_t tolerance) {
  return IsMonotonic(shape, tolerance, false);
}

// Offers the nearest accented form the languages allow, scored with the penalty for the accent
// difference. Nothing is added when the best candidate already has the same base letter.
void CHAR_AddAccentVariant(const RECOG_CONTEXT* context, uint16_t code, uint16_t score, uint16_t flags) {
  const uint16_t row = LATIN_GetBaseLetter(code);
  if (row == 29 || row == LATIN_GetBaseLetter(_ucMinModels[0])) return;
  uint16_t penalty = 0;
  const int16_t accentClass =
      LATIN_FindNearestAccent(context, static_cast<int16_t>(row), static_cast<uint8_t>(LATIN_GetAccentClass(code)), &penalty);
  uint16_t letter = 0;
  if (accentClass < 0 || !LATIN_GetAccentTableEntry(row, static_cast<int8_t>(accentClass), &letter) || letter == 0) return;
  // A sum capped at the worst score is refused by CAND_InsertMin.
  CAND_InsertMin(static_cast<uint16_t>(std::min<uint32_t>(score + penalty, kWorstScore)), letter, flags);
}

// Removes codes the mode tables do not allow and closes the gaps in all three arrays, which stay
// parallel. The scan ends at the first reject or zero code.
void CHAR_FilterMinLists(const RECOG_CONTEXT* context, uint16_t* codes, uint16_t* scores,
                         uint16_t* flags) {
  // The first entry is kept aside because the loop may overwrite it, and the accent step at the
  // end still needs it.
  const uint16_t firstCode = codes[0];
  const uint16_t firstScore = scores[0];
  const uint16_t firstFlags = flags[0];
  int i = 0;
  while (i < kMaxCandidates && codes[i] != kRejectCode && codes[i] != 0) {
    if (CHAR_IsInModeTables(context, codes[i])) {
      ++i;
      continue;
    }
    // Flag 0x80 allows a change of case, so the entry can stay under its other form with the same
    // score.
    if ((flags[i] & 0x80) != 0) {
      uint16_t other = 0;
      if (CHAR_IsUpperLetter(codes[i])) other = CHAR_ToLowerLetter(codes[i]);
      else if (CHAR_IsLowerLetter(codes[i])) other = CHAR_ToUpperLetter(codes[i]);
      if (other != 0 && other != codes[i] && CHAR_IsInModeTables(context, other)) {
        codes[i] = other;
        ++i;
        continue;
      }
    }
    // i is not advanced after a removal, because the next entry now stands in slot i.
    for (int k = i; k + 1 < kMaxCandidates; ++k) {
      codes[k] = codes[k + 1];
      scores[k] = scores[k + 1];
      flags[k] = flags[k + 1];
    }
    // The zero code put at the end also stops the scan once the remaining entries have been
    // checked.
    codes[kMaxCandidates - 1] = 0;
    scores[kMaxCandidates - 1] = kWorstScore;
    flags[kMaxCandidates - 1] = 0;
  }
  // A filtered accented first letter comes back as the nearest variant of
  // its base letter that the languages allow.
  if ((context->nRecogMode & RECOG_MODE_LETTERS) != 0 && (context->nLangMask1 & 0x7FFFFFFFu) != 0 &&
      CHAR_HasAccentBase(firstCode) && codes[0] != firstCode && codes == _ucMinModels) {
    // CAND_InsertMin writes the global lists, which is why this runs just when codes is
    // _ucMinModels.
    CHAR_AddAccentVariant(context, firstCode, firstScore, firstFlags);
  }
}

// Measures the ink against each template of the block, gathers the best codes in the global lists,
// filters them and copies the wanted number into the result. A stroke count out of range returns
// false with the lists already reset.
bool EFEATURE_MatchTemplates(const RECOG_CONTEXT* context, uint32_t, const STROKE_SHAPE* shapes,
                             int16_t n, const uint8_t* data, size_t size, uint32_t first,
                             uint16_t count, RECOG_RESULT* result, bool twoByteCodes) {
  // With each slot at the worst score, the first bound is kWorstScore and any closer template can
  // enter.
  for (int i = 0; i < kMaxCandidates; ++i) {
    result->udCandList[i].unCode = kRejectCode;
    result->udCandList[i].nScore = kWorstScore;
    _ucMinModels[i] = kRejectCode;
    _unMinDist[i] = kWorstScore;
    _unCandFlags[i] = 0;
  }
  if (n < 1 || n > kMaxShapeStrokes) return false;
  // Judged for single-stroke ink alone; with more strokes the value is true and no penalty
  // follows.
  const bool riseAndFall = n == 1 ? EFEATURE_HasRiseAndFall(&shapes[0]) : true;
  uint32_t offset = first;
  TemplateRecord record;
  for (uint16_t r = 0; r < count; ++r) {
    // A template that runs past the model ends the block.
    if (!TPL_ReadTemplate(data, size, &offset, n, twoByteCodes, &record)) break;
    uint16_t code = record.code;
    // The record has been read before this test, so the offset already points at the next template
    // when one is skipped.
    if (!CHAR_IsCandidateAllowed(context, code) &&
        !EFEATURE_RemapCaseOrDigit(context, &code, record.flags)) {
      continue;
    }
    // Has to follow the admission test, because CHAR_IsSymbol knows 26 but not 0x221A.
    if (code == 26) code = 0x221A;
    uint32_t distance = 0;
    const uint16_t l = record.length[0];
    for (int k = 0; k < n && distance < kWorstScore; ++k) {
      // Every ink stroke must have the template's byte count, and the points
      // read must lie within the template's own stroke block.
      if (shapes[k].unCoordBytes != l || record.length[k] != l ||
          (record.length[k] & ~1u) < BytesRead(l)) {
        distance = kWorstScore;
        break;
      }
      // The last slot holds the distance to beat. The sum can only grow, so a template that
      // reaches it is given up.
      const uint32_t bound = _unMinDist[kMaxCandidates - 1];
      if (distance >= bound) break;
      // Each stroke gets what is left of the bound. With bound 300 and 180 used, the next stroke
      // may take 120; if it reaches that, the sum is 300 and CAND_InsertMin refuses it.
      distance += l >= 12 ? BoundedStrokeDistance(&shapes[k], record.points[k], bound - distance)
                          : EFEATURE_GetStrokeDistance(&shapes[k], record.points[k], l);
    }
    distance = std::min<uint32_t>(distance, kWorstScore);
    // These letters are expected to go clearly up and down, so a single stroke without both
    // movements is set back by 200.
    if (distance < kWorstScore && !riseAndFall &&
        (code == 'm' || code == 'n' || code == 'r' || code == 'v' || code == 0xDF)) {
      distance += 200;
    }
    CAND_InsertMin(static_cast<uint16_t>(std::min<uint32_t>(distance, 0xFFFF)), code, record.flags);
  }
  result->nCand = context->nCandidate;
  if ((context->nRecogMode & RECOG_MODE_LETTERS) != 0) {
    CHAR_FilterMinLists(context, _ucMinModels, _unMinDist, _unCandFlags);
  }
  int16_t copied = 0;
  const int16_t wanted = static_cast<int16_t>(std::clamp<int>(context->nCandidate, 0, kMaxCandidates));
  // Stops at the first worst score, which marks an unused slot: a request for 10 with 4 matches
  // returns 4.
  while (copied < wanted && _unMinDist[copied] < kWorstScore) {
    result->udCandList[copied].unCode = _ucMinModels[copied];
    result->udCandList[copied].nScore = static_cast<int16_t>(_unMinDist[copied]);
    result->udCandList[copied].unFlags = _unCandFlags[copied];
    ++copied;
  }
  result->nCand = copied;
  // Conversion to Unicode comes last because the class tests above work on the engine's own codes.
  // The global list is changed along with the result to keep both in step.
  if ((context->nRecogMode & RECOG_MODE_CODE_UNICODE) != 0 &&
      (context->nRecogMode & (RECOG_MODE_SYMBOL | RECOG_MODE_AUX)) != 0) {
    for (int16_t i = 0; i < copied; ++i) {
      uint16_t& code = result->udCandList[i].unCode;
      if (code >= 128 && code <= 159) code = CHAR_MapHighCode(code);
      else if (code == 10) code = 0x20A9;
      _ucMinModels[i] = code;
    }
  }
  return true;
}

namespace {
constexpr uint32_t kCountedModels = 9;
std::atomic<uint64_t> gModelMatches[kCountedModels];
}  // namespace

uint64_t EFEATURE_MatchCount(uint32_t modelId) {
  // The counter is read without ordering other memory, as it is a plain tally. Ids past the table
  // report 0.
  return modelId < kCountedModels ? gModelMatches[modelId].load(std::memory_order_relaxed) : 0;
}

// Works on the current ink in _pudStrokeData and _udStrokeShape, so the shapes must have been
// computed for that ink before the call.
bool EFEATURE_MatchModel(const RECOG_CONTEXT* context, uint32_t modelId, RECOG_RESULT* result,
                         bool twoByteCodes) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t first = 0;
  uint16_t count = 0;
  const int16_t n = _pudStrokeData->ucStrokes;
  if (!EFEATURE_GetModel(modelId, context, &data, &size, &first, &count, n)) return false;
  // Counted after the model was found, so failed lookups leave no trace. Ids of 8 and above share
  // the last counter.
  gModelMatches[std::min<uint32_t>(modelId, kCountedModels - 1)].fetch_add(1, std::memory_order_relaxed);
  return EFEATURE_MatchTemplates(context, modelId, _udStrokeShape, n, data, size, first, count,
                                 result, twoByteCodes);
}

}  // namespace tarvo
