// Run-on words: the strokes are walked in writing order; every piece of up
// to six strokes ending with the current stroke is read as one letter and
// extends the word hypotheses that end just before it. A case automaton keeps
// every hypothesis consistent in case and kind; the complete words are then
// brought to one case pattern.
#include <algorithm>
#include <cstring>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/line.h"
#include "hwr/src/tarvo/common/verify.h"
#include "hwr/src/tarvo/common/word.h"

namespace tarvo {

// Readings of the piece now being tried. RUNON_MatchLetter rewrites the codes and distances for
// every piece; entry 0 also carries the box of the whole piece, which RUNON_ScoreExtension and
// RUNON_StoreWord use whichever reading they handle.
RUNON_LETTER _udRunOnLetters[kMaxCandidates];
// A window of word hypotheses by end position: each position holds kMaxCandidates slots sorted by
// rising nDistance, so slot 0 is its best word. Sorting and sliding swap the pointers, never the
// contents. The memory exists only between RUNON_AllocWordContext and RUNON_FreeWordContext.
RUNON_LETTER** _udRunOnContext[kRunOnPositions] = {};
int16_t _bUseWordDictionary = 1;

namespace {

constexpr const char kErunonSource[] = "erunon";
// Serves both as a case state and as a cost. It lies above the last table state, 25, and above the
// distance of an empty slot, so a forbidden extension cannot be mistaken for either.
constexpr uint16_t kRunOnForbidden = 60000;
// Distance of a slot without a word. RUNON_StoreWord takes only costs below the worst slot, so any
// word cheaper than 25000 displaces an empty slot and a word whose sum reaches 25000 is never
// kept.
constexpr int32_t kEmptyWord = 25000;

// The last letter list the matcher produced (read again for the output).
RECOG_RESULT gRunOnList;
// The strokes' boxes of the word being finished.
RUNON_LETTER_BOXES gRunOnBoxes;

// Zero is refused because strchr would match the terminator of the set. Codes above 127 are
// refused because the cast to char would cut them down: 0x141 would become 0x41 and pass as 'A'.
bool RoIn(const char* set, uint16_t code) {
  if (code == 0 || code > 127) return false;
  return std::strchr(set, static_cast<char>(code)) != nullptr;
}

// Clearing the characters gives the slot length 0, which the other methods take as "no word here".
// The reject code and the distance must follow the memset, which would otherwise wipe them.
void RoResetLetter(RUNON_LETTER* letter) {
  std::memset(letter, 0, sizeof(*letter));
  letter->unCode = kRejectCode;
  letter->nDistance = kEmptyWord;
}

uint16_t RoLength(const RUNON_LETTER& word) { return UCS2_StrLen(word.unCharacters); }

// The box of strokes [first, end) of the ink.
INK_BOX RoStrokeBox(const INK_DATA* ink, int16_t first, int16_t end) {
  INK_BOX box;
  // nStrokeEnd[first] is taken as the first point and nStrokeEnd[end] as one past the last, so the
  // array must have an entry for end == nStrokes too.
  INK_GetBoundingBox(ink->udPoint, ink->nStrokeEnd[first], ink->nStrokeEnd[end], &box);
  return box;
}

}  // namespace

// The bound comes before the read, so a word that fills its whole array without a terminator
// counts as kRunOnWordLength and is not read past its end.
uint16_t UCS2_StrLen(const uint16_t* s) {
  uint16_t n = 0;
  while (n < kRunOnWordLength && s[n] != 0) ++n;
  return n;
}

// Unlike RoIn this compares unsigned bytes, so codes from 128 to 255 can be found as well. The
// search ends at n or at the first zero of the set, whichever comes first.
bool RUNON_FindCode(const char* set, uint16_t code, int16_t n) {
  for (int16_t k = 0; k < n && set[k] != 0; ++k) {
    if (static_cast<uint8_t>(set[k]) == code) return true;
  }
  return false;
}

// The range is half open: from is the first stroke taken and to the first one left out. The piece
// of strokes 3 and 4 is asked for as 3, 5.
bool INK_TakeStrokeRange(const INK_DATA* ink, CHAR_INK_DATA* piece, int16_t from, int16_t to) {
  return INK_CopyStrokeRange(ink, from, to, piece);
}

// Positions that already have memory are skipped with their old words intact, which is why
// RUNON_WordRecognition resets all positions afterwards. A failed allocation releases everything,
// so the window is either complete or absent.
bool RUNON_AllocWordContext() {
  for (int p = 0; p < kRunOnPositions; ++p) {
    if (_udRunOnContext[p] != nullptr) continue;
    auto* slots = static_cast<RUNON_LETTER**>(varnel::Memory::Allocate(sizeof(RUNON_LETTER*) * kMaxCandidates));
    if (slots == nullptr) {
      RUNON_FreeWordContext();
      return false;
    }
    // The pointers are zeroed and the array is entered in the window before any letter is
    // allocated. If one of those allocations fails, RUNON_FreeWordContext then finds valid
    // pointers or nulls, not leftover memory contents.
    std::memset(slots, 0, sizeof(RUNON_LETTER*) * kMaxCandidates);
    _udRunOnContext[p] = slots;
    for (int j = 0; j < kMaxCandidates; ++j) {
      slots[j] = static_cast<RUNON_LETTER*>(varnel::Memory::Allocate(sizeof(RUNON_LETTER)));
      if (slots[j] == nullptr) {
        RUNON_FreeWordContext();
        return false;
      }
      RoResetLetter(slots[j]);
    }
  }
  return true;
}

void RUNON_FreeWordContext() {
  for (auto& position : _udRunOnContext) {
    if (position == nullptr) continue;
    for (int j = 0; j < kMaxCandidates; ++j) varnel::Memory::Deallocate(position[j]);
    varnel::Memory::Deallocate(position);
    // The null makes a second call harmless and lets RUNON_HasWordContext report that the window
    // is gone.
    position = nullptr;
  }
}

// Looking at position 0 is enough, since allocation and release treat the window as a whole.
bool RUNON_HasWordContext() { return _udRunOnContext[0] != nullptr; }

// Both ends are inclusive, and positions past the window or without memory are passed over.
void RUNON_ResetPositions(int16_t from, int16_t to) {
  for (int16_t p = from; p <= to && p < kRunOnPositions; ++p) {
    if (_udRunOnContext[p] == nullptr) continue;
    for (int j = 0; j < kMaxCandidates; ++j) RoResetLetter(_udRunOnContext[p][j]);
  }
}

// Up to stroke kRunOnPositions - 1 each stroke has its own position and nothing moves. From then
// on the oldest position becomes the newest, so it must be emptied: its old words would otherwise
// compete with those ending at the current stroke. Call it exactly once per stroke, before any
// word is stored.
void RUNON_SlideWindow(int16_t s) {
  if (s < kRunOnPositions) return;
  RUNON_LETTER** first = _udRunOnContext[0];
  for (int p = 0; p + 1 < kRunOnPositions; ++p) _udRunOnContext[p] = _udRunOnContext[p + 1];
  _udRunOnContext[kRunOnPositions - 1] = first;
  RUNON_ResetPositions(kRunOnPositions - 1, kRunOnPositions - 1);
}

// Groups a code by what it says about case: 50 lower, 51 upper, 52 digit, 53 a letter drawn alike
// in both cases, 54 lower letter or digit, 55 undecided, such as 'o', 's', 'z', '0' or '1'. The
// order matters: 'g' and 'q' leave with 50 before the later test for 54 can see them, so only 'n',
// '7' and '9' get 54 here.
uint16_t RUNON_GetCaseClass(uint16_t code) {
  if (code == 'g' || code == 'q' || code == 'l') return 50;
  if (code == 'I') return 51;
  if (RoIn("abdefhijmrt", code)) return 50;
  if (RoIn("ABDEFGHJLMNQRT", code)) return 51;
  if (RoIn("3468", code)) return 52;
  if (RoIn("kKcpuvwxyCPUVWXY", code)) return 53;
  if (RoIn("gnq79", code)) return 54;
  return 55;
}

// State 0 is the start. State 1 is lower case, 3 digits, 7 lower case then digits, 8 capitalised,
// 9 upper case, 10 upper case then digits, 14 digits then lower case and 15 digits then upper
// case; the others keep several of these open. For "a3" the states run 0, 1, 7, and a following
// 'B' is forbidden because row 7 has no way on for class 51.
uint16_t RUNON_NextCaseState(uint16_t state, uint16_t code, uint16_t pos) {
  if (code == kRunOnForbidden) return kRunOnForbidden;
  // A period or an unread letter says nothing about case, so the word keeps its state and can go
  // on as before.
  if (code == '.' || code == kRejectCode) return state;
  // The table has 26 rows; this keeps any larger state from indexing past it.
  if (state > 25) return kRunOnForbidden;
  const uint16_t c = RUNON_GetCaseClass(code);
  constexpr uint16_t X = kRunOnForbidden;
  if ((c == 54 || c == 55) && pos >= 2) {
    // These digits move as if they were of class 52. From state 1 a '5' goes to 7, lower case then
    // digits, where its own class 55 would leave it in state 1. The cases repeat the table's class
    // 52 column, so a change to one needs the same change in the other.
    if (code == '5' || code == '7' || code == '0') {
      switch (state) {
        case 0: case 3: case 5: case 6: case 21: case 22: case 23: case 24: case 25: return 3;
        case 1: case 4: case 7: case 17: case 18: case 19: case 20: return 7;
        case 2: case 9: case 10: case 11: case 12: case 13: return 10;
        default: return X;
      }
    }
    // Handled as class 53: the letter fits either case but no longer passes for a digit. The cases
    // match that column of the table.
    if (code == 'Z' || code == 'z') {
      switch (state) {
        case 0: return 4;
        case 1: case 18: case 22: case 24: return 1;
        case 2: case 11: case 13: return 11;
        case 3: case 16: return 16;
        case 4: case 6: case 17: case 19: return 17;
        case 5: case 20: case 21: return 20;
        case 7: case 10: return X;
        case 8: case 12: return 8;
        case 9: return 9;
        case 14: return 14;
        case 15: return 15;
        default: return 25;  // 23 and 25
      }
    }
    // Handled as class 50, a plain lower-case letter, again with the same targets as the table
    // column.
    if (code == 'n') {
      switch (state) {
        case 0: case 1: case 4: case 5: case 6: case 17: case 18: case 19: case 20: case 21: case 22: case 23:
        case 24: case 25: return 1;
        case 2: case 8: case 11: case 12: case 13: return 8;
        case 3: case 14: case 16: return 14;
        default: return X;
      }
    }
  }
  // Rows by state, columns by class 50..55.
  static constexpr uint16_t kNext[26][6] = {
      {1, 2, 3, 4, 5, 6},       {1, X, 7, 1, 1, 1},      {8, 9, 10, 11, 12, 13},  {14, 15, 3, 16, 3, 3},
      {1, 9, 7, 17, 18, 19},    {1, 15, 3, 20, 5, 21},   {1, 9, 3, 17, 22, 23},   {X, X, 7, X, 7, 7},
      {8, X, X, 8, 8, 8},       {X, 9, 10, 9, 10, 9},    {X, X, 10, X, 10, 10},   {8, 9, 10, 11, 12, 13},
      {8, X, 10, 8, 12, 12},    {8, 9, 10, 11, 12, 13},  {14, X, X, 14, 14, 14},  {X, 15, X, 15, X, 15},
      {14, 15, X, 16, 14, 16},  {1, 9, 7, 17, 18, 19},   {1, X, 7, 1, 18, 18},    {1, 9, 7, 17, 18, 19},
      {1, 15, 7, 20, 1, 21},    {1, 15, 3, 20, 24, 21},  {1, 15, 3, 1, 22, 22},   {1, 9, 3, 25, 22, 23},
      {1, 15, 3, 1, 24, 21},    {1, 9, 3, 25, 22, 25},
  };
  // Classes start at 50, hence the offset. A changed or added class number must stay within 50 to
  // 55 or this reads outside the row.
  return kNext[state][c - 50];
}

// Tells whether a dot-like piece can be a period, judged by where it lies against the last letter
// of the best word before it. With no earlier letter to compare with, the answer is yes.
bool RUNON_IsPeriodAfterWord(const RECOG_CONTEXT* context, const CHAR_INK_DATA* piece, const INK_DATA* ink,
                             int16_t from) {
  if (!RUNON_HasWordContext() || from < 1) return true;
  // For a one-stroke piece, from is the current stroke, whose words lie at min(from,
  // kRunOnPositions - 1). This gives the position just before it, both while the window fills and
  // after it has begun to slide.
  const int16_t position = std::min<int16_t>(static_cast<int16_t>(from - 1), kRunOnPositions - 2);
  const RUNON_LETTER& previous = *_udRunOnContext[position][0];
  const uint16_t length = RoLength(previous);
  if (length == 0) return true;
  const int16_t strokes = previous.ucStrokeCounts[length - 1];
  // The comparison box covers only the strokes of the previous letter, except in Hangul stroke
  // mode, where it covers all ink before the piece.
  const int16_t first = (context->nRecogMode & RECOG_MODE_HANGUL_STROKES) != 0
                            ? 0
                            : static_cast<int16_t>(std::max(0, from - strokes));
  auto* scratch = static_cast<CHAR_INK_DATA*>(varnel::Memory::Allocate(sizeof(CHAR_INK_DATA)));
  if (scratch == nullptr) return false;
  bool answer = false;
  INK_BOX before{};
  const bool copied = INK_CopyStrokeRange(ink, first, from, scratch);
  if (copied) INK_GetBoundingBox(scratch->udPoint, 0, scratch->nPoints, &before);
  varnel::Memory::Deallocate(scratch);
  if (!copied) return false;
  INK_BOX dot;
  INK_GetBoundingBox(piece->udPoint, 0, piece->nPoints, &dot);
  // After a period, a second mark with height and top within 6 units of the first is accepted, so
  // rows of dots are read. In all other cases the mark must reach below the top of the previous
  // letter: against a letter from 40 to 80, a mark ending at 78 passes and one ending at 35 does
  // not.
  if (previous.unCharacters[length - 1] == '.' &&
      std::abs((before.bottom - before.top) - (dot.bottom - dot.top)) <= 6 && std::abs(before.top - dot.top) <= 6) {
    answer = true;
  } else {
    answer = dot.bottom > before.top;
  }
  return answer;
}

// Reads one piece into letters and leaves the full candidate list in gRunOnList, which the output
// loop of RUNON_WordRecognition reads right after its own call. Another call in between would
// overwrite that list.
bool RUNON_MatchLetter(RECOG_CONTEXT* context, const CHAR_INK_DATA* piece, RUNON_LETTER* letters,
                       const INK_DATA* ink, int16_t from, int16_t to) {
  RECOG_RESULT& list = gRunOnList;
  CAND_ClearList(&list);
  bool ok = false;
  if (RUNON_IsPeriodDot(context, piece, ink, from, to)) {
    INK_BOX box;
    INK_GetBoundingBox(piece->udPoint, 0, piece->nPoints, &box);
    list.nCand = 1;
    list.udCandList[0].unCode = '.';
    list.udCandList[0].nScore = 99;
    list.udCandList[0].udBox = box;
    // The recogniser is skipped for a period, so the stroke data has to be set from the box here;
    // RUNON_WordRecognition reads the extent of the piece from it after every match.
    STROKE_SetInkBox(box, _pudStrokeData);
    ok = true;
  } else {
    ok = CHAR_RecognizeLatinArabicAndCheck(context, piece, &list) != 0;
  }
  if (ok) {
    int16_t latinCount = 0;
    CHAR_PostProcessLatin(context, piece, &list, &latinCount);
  }
  varnel::LogPrint(varnel::kLogDebug, kErunonSource, __LINE__, "RUNON_MatchLetter",
                   "bReturn:%d, udResult.nCand:%d, pudRC->nCandidate:%d\n", ok ? 1 : 0, list.nCand,
                   context->nCandidate);
  // Every entry up to nCandidate is written, with the reject code where no reading exists, so
  // results of the previous piece cannot leak into this one. Only code and distance are touched.
  for (int16_t j = 0; j < context->nCandidate && j < kMaxCandidates; ++j) {
    if (ok && j < list.nCand) {
      letters[j].unCode = list.udCandList[j].unCode;
      letters[j].nDistance = list.udCandList[j].nScore;
    } else {
      letters[j].unCode = kRejectCode;
      letters[j].nDistance = kWorstScore;
    }
  }
  return ok;
}

// The order of the six values is fixed: RUNON_ScoreExtension reads index 3 as the top and 4 as the
// bottom. It casts them back to int16_t, so negative coordinates survive the unsigned storage.
void RUNON_SetLetterGeometry(RUNON_LETTER* letter, const STROKE_DATA* data) {
  letter->unBox[0] = static_cast<uint16_t>(data->nCenterX);
  letter->unBox[1] = static_cast<uint16_t>(data->nMaxX);
  letter->unBox[2] = static_cast<uint16_t>(data->nMinX);
  letter->unBox[3] = static_cast<uint16_t>(data->nMinY);
  letter->unBox[4] = static_cast<uint16_t>(data->nMaxY);
  letter->unBox[5] = static_cast<uint16_t>(data->nCenterY);
}

// Returns the cost of the word after adding the letter, or kRunOnForbidden when the case automaton
// refuses it; changeIndex is then left unset. A null hypothesis starts a new word from state 0.
int32_t RUNON_ScoreExtension(const RECOG_CONTEXT* context, int16_t s, int16_t k, const RUNON_LETTER& letter,
                             const RUNON_LETTER* hypothesis, uint16_t* state, uint16_t* changeIndex) {
  const int32_t d = letter.nDistance > 24999 ? kRunOnForbidden : letter.nDistance;
  const uint16_t pos = static_cast<uint16_t>(s - k + 1);
  if (hypothesis == nullptr) {
    *state = RUNON_NextCaseState(0, letter.unCode, pos);
    *changeIndex = 0;
    return *state == kRunOnForbidden ? kRunOnForbidden : d;
  }
  *state = RUNON_NextCaseState(hypothesis->unCaseState, letter.unCode, pos);
  if (*state == kRunOnForbidden) return kRunOnForbidden;
  // The change index is the place of the new letter when the state changes, which equals the old
  // length; otherwise the word keeps the index it had.
  int32_t cost = d;
  *changeIndex = *state != hypothesis->unCaseState ? RoLength(*hypothesis) : hypothesis->unStateIndex;
  if ((context->nRecogMode & (RECOG_MODE_SYMBOL | RECOG_MODE_AUX)) == 0) {
    // A letter that floats above its predecessor costs more.
    const int32_t bottom = static_cast<int16_t>(_udRunOnLetters[0].unBox[4]);
    const int32_t top = static_cast<int16_t>(hypothesis->unBox[3]);
    const int32_t hBottom = static_cast<int16_t>(hypothesis->unBox[4]);
    const uint16_t length = RoLength(*hypothesis);
    const uint16_t last = length > 0 ? hypothesis->unCharacters[length - 1] : 0;
    const uint16_t accent = LATIN_GetAccentClass(last);
    // The accent class of the previous letter picks the limit. Take a predecessor from 20 to 60:
    // normally the new letter pays 750 once its bottom lies above the middle, 40, so a bottom of
    // 35 gives 80 > 70. For the other classes the limit is a fifth of the height below the top,
    // 28, so 35 costs nothing and 25 does.
    if (accent <= 3 || accent == 5) {
      if (top + hBottom > 2 * bottom) cost += 750;
    } else if (5 * bottom < hBottom + 4 * top) {
      cost += 750;
    }
  }
  return cost + hypothesis->nDistance;
}

// Puts the word in place of the worst slot of position p and moves it up to its rank. The
// hypothesis lies at an earlier position, so overwriting the slot cannot damage the word being
// copied.
void RUNON_StoreWord(const RECOG_CONTEXT* context, int32_t cost, uint16_t state, uint16_t changeIndex, int16_t s,
                     int16_t k, int16_t i, const RUNON_LETTER* hypothesis, int16_t p) {
  RUNON_LETTER** slots = _udRunOnContext[p];
  const int16_t last = static_cast<int16_t>(std::clamp<int16_t>(context->nCandidate, 1, kMaxCandidates) - 1);
  RUNON_LETTER* slot = slots[last];
  // A word of equal cost does not displace the one already there, so on a tie in the last slot the
  // earlier word stays.
  if (cost >= slot->nDistance) return;
  const RUNON_LETTER& letter = _udRunOnLetters[i];
  if (hypothesis == nullptr) {
    RoResetLetter(slot);
    slot->unCharacters[0] = letter.unCode;
    slot->ucStrokeCounts[0] = static_cast<uint8_t>(s + 1);
  } else {
    const uint16_t length = RoLength(*hypothesis);
    // One place must stay free for the terminating zero; a word that would fill the array is
    // dropped and the slot is left as it was.
    if (length + 1 >= kRunOnWordLength) return;
    std::memcpy(slot->unCharacters, hypothesis->unCharacters, sizeof(slot->unCharacters));
    std::memcpy(slot->ucStrokeCounts, hypothesis->ucStrokeCounts, sizeof(slot->ucStrokeCounts));
    slot->unCharacters[length] = letter.unCode;
    slot->unCharacters[length + 1] = 0;
    slot->ucStrokeCounts[length] = static_cast<uint8_t>(k + 1);
  }
  slot->unCode = letter.unCode;
  slot->nDistance = cost;
  slot->unCaseState = state;
  slot->unStateIndex = changeIndex;
  // Only entry 0 has received the geometry of the piece, so it is copied whatever reading i was
  // used. It becomes the predecessor's box when this word is extended.
  std::memcpy(slot->unBox, _udRunOnLetters[0].unBox, sizeof(slot->unBox));
  // One insertion step: with distances 100, 200, 300 and a new 150 in the last slot, the word
  // passes 300 and 200 and stops behind 100.
  for (int16_t j = last; j > 0 && slots[j - 1]->nDistance > slots[j]->nDistance; --j) std::swap(slots[j - 1], slots[j]);
}

void RUNON_ExtendWords(const RECOG_CONTEXT* context, int16_t s, int16_t k, int16_t p) {
  const int16_t n = std::clamp<int16_t>(context->nCandidate, 1, kMaxCandidates);
  for (int16_t i = 0; i < n; ++i) {
    const RUNON_LETTER& letter = _udRunOnLetters[i];
    // Poor readings and rejected entries with distances from 5000 up never enter a word.
    if (letter.nDistance > 4999) continue;
    uint16_t state = 0;
    uint16_t change = 0;
    // The piece reaches back to stroke 0, so nothing precedes it and it can only start a word.
    if (k == s) {
      const int32_t cost = RUNON_ScoreExtension(context, s, k, letter, nullptr, &state, &change);
      if (cost != kRunOnForbidden) RUNON_StoreWord(context, cost, state, change, s, k, i, nullptr, p);
      continue;
    }
    // The piece has k + 1 strokes, so its predecessors end that many positions back. With p = 4
    // and k = 1 the piece is strokes 3 and 4 and extends the words at position 2. A negative value
    // means that position has left the window.
    const int16_t from = static_cast<int16_t>(p - k - 1);
    if (from < 0) continue;
    for (int16_t j = 0; j < n; ++j) {
      const RUNON_LETTER* h = _udRunOnContext[from][j];
      if (RoLength(*h) == 0) continue;
      const int32_t cost = RUNON_ScoreExtension(context, s, k, letter, h, &state, &change);
      if (state == kRunOnForbidden || cost >= kRunOnForbidden) continue;
      RUNON_StoreWord(context, cost, state, change, s, k, i, h, p);
    }
  }
}

// Refines RUNON_GetCaseClass once the whole word is known, adding accented letters and the place
// of the letter in the word.
uint16_t RUNON_GetCaseClassAt(uint16_t code, const RUNON_LETTER& word, uint16_t i, uint16_t length) {
  if (code == 'q' || code == 'g' || code == 'l') return 50;
  if (code == 'I') return 51;
  // A one-stroke 'n' at either end of the word counts as lower case; elsewhere it stays in class
  // 54, which also counts as a digit.
  if (code == 'n' && (i == 0 || i + 1 == length) && word.ucStrokeCounts[i] == 1) return 50;
  const uint16_t c = RUNON_GetCaseClass(code);
  if (c >= 50 && c <= 53) return c;
  if (code == 0xC7 || code == 0xE7 || (code >= 0xD2 && code <= 0xD6) || (code >= 0xF2 && code <= 0xF6) ||
      (code >= 0xD9 && code <= 0xDC) || (code >= 0xF9 && code <= 0xFC)) {
    return 53;
  }
  if (code >= 0xC0 && code <= 0xDF) return 51;
  if (code >= 0xE0 && code <= 0xFF) return 50;
  if (code >= 0x100 && code <= 0x1B0) {
    // Accented C, O, S, U, W and Z look the same in both cases, so they join class 53 before the
    // case tests would settle them.
    if ((code >= 0x106 && code <= 0x10D) || (code >= 0x14C && code <= 0x151) || (code >= 0x15A && code <= 0x161) ||
        (code >= 0x168 && code <= 0x175) || (code >= 0x179 && code <= 0x17E)) {
      return 53;
    }
    if (CHAR_IsUpperLetter(code)) return 51;
    if (CHAR_IsLowerLetter(code)) return 50;
  }
  if (RoIn("gnq79", code)) return 54;
  return 55;
}

// Counts how many letters fit each pattern and returns the best: 1 lower, 2 upper, 3 digits, 7
// lower then digits, 8 capitalised, 10 upper then digits, 14 digits then lower, 15 digits then
// upper. The split is meaningful only for 7, 10, 14 and 15. The word must not be empty, as
// classes[0] is read.
uint16_t RUNON_ChooseCasePattern(uint16_t* split, const RUNON_LETTER& word, uint16_t n) {
  uint16_t classes[kRunOnWordLength];
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t code = word.unCharacters[i];
    uint16_t c = RUNON_GetCaseClassAt(code, word, i, n);
    if ((c == 54 || c == 55) && word.ucStrokeCounts[i] > 1) {
      if (code == '5' || code == '7' || code == '0') c = 52;
      else if (code == 'Z' || code == 'z') c = 53;
      else if (code == 'I') c = 51;
      else if (code == 'n') c = 50;
    }
    classes[i] = c;
  }
  // Classes 53 and 54 each satisfy two of these tests, so such letters support both patterns;
  // class 55 supports none and does not influence the choice.
  auto lower = [&](uint16_t c) { return c == 50 || c == 53 || c == 54; };
  auto upper = [&](uint16_t c) { return c == 51 || c == 53; };
  auto digit = [&](uint16_t c) { return c == 52 || c == 54; };
  auto count = [&](auto test, uint16_t from, uint16_t to) {
    int32_t m = 0;
    for (uint16_t i = from; i < to; ++i) m += test(classes[i]) ? 1 : 0;
    return m;
  };
  const int32_t lc = count(lower, 0, n);
  const int32_t uc = count(upper, 0, n);
  const int32_t dc = count(digit, 0, n);
  uint16_t pattern = 0;
  int32_t score = 0;
  if (lc > uc) {
    pattern = dc < lc ? 1 : 3;
  } else if (lc == uc) {
    if (lc < dc) pattern = 3;
    else if (lc > dc) pattern = 1;
    else {
      bool hasS = false;
      // With all three counts equal, an 's' or 'S' tips the word to letters; otherwise it is taken
      // as digits.
      for (uint16_t i = 0; i < n; ++i) hasS = hasS || word.unCharacters[i] == 's' || word.unCharacters[i] == 'S';
      pattern = hasS ? 1 : 3;
    }
  } else {
    pattern = dc < uc ? 2 : 3;
  }
  score = pattern == 1 ? lc : (pattern == 2 ? uc : dc);
  *split = 0;
  // Tries each split that leaves both sides non-empty and needs a strictly better score, so the
  // simpler or earlier pattern wins a tie. "ab34" starts as digits with score 2; splitting at 2
  // fits all four letters and makes it pattern 7. With lastBest the last of equally good splits is
  // used, which gives the leading digits as much as possible.
  auto trySplit = [&](uint16_t id, auto before, auto after, bool lastBest) {
    int32_t best = -1;
    uint16_t at = 0;
    for (uint16_t x = 1; x < n; ++x) {
      const int32_t v = count(before, 0, x) + count(after, x, n);
      if (v > best || (lastBest && v == best)) {
        best = v;
        at = x;
      }
    }
    if (best > score) {
      score = best;
      pattern = id;
      *split = at;
    }
  };
  trySplit(7, lower, digit, false);
  // The count starts from the lower-case fit and corrects the first letter: plus one for a
  // capital, nothing for class 53, already counted, and minus one otherwise. "Tom" has one lower
  // and one upper letter and scores 2, beating plain lower case.
  const int32_t capitalised = lc + (classes[0] == 51 ? 1 : (classes[0] == 53 ? 0 : -1));
  if (capitalised > score) {
    score = capitalised;
    pattern = 8;
  }
  trySplit(10, upper, digit, false);
  trySplit(14, digit, lower, true);
  trySplit(15, digit, upper, true);
  return pattern;
}

// Works on [from, to) and replaces digits and capitals by the lower-case letter they are taken
// for. One branch applies per letter, and a code without a branch, such as '3', stays as it is.
void RUNON_ToLowerRange(RUNON_LETTER* word, uint16_t from, uint16_t to) {
  for (uint16_t i = from; i < to; ++i) {
    uint16_t& c = word->unCharacters[i];
    if (c == '1') c = 'l';
    else if (c == '2' || c == 'Z') c = 'z';
    else if (c == '6' || c == 'B' || c == 'G') c = 'b';
    else if (c == '7' || c == 'N') c = 'n';
    else if (c == '8' || c == '9') c = 'q';
    else if (RoIn("CDFHJKMOPSUVWXY", c)) c = static_cast<uint16_t>(c + 32);
    else if (c == 'T') c = 'i';
    else if (c >= 0xC0 && c <= 0xDE) c = static_cast<uint16_t>(c + 32);
    else if (c >= 0x100 && c <= 0x1B0) c = CHAR_ToLowerLetter(c);
  }
}

// Not the inverse of the lower-case mapping: '6' turns into 'O' here but into 'b' there. 0xFF has
// its own branch because its capital is 0x178, not the code 32 places below.
void RUNON_ToUpperRange(RUNON_LETTER* word, uint16_t from, uint16_t to) {
  for (uint16_t i = from; i < to; ++i) {
    uint16_t& c = word->unCharacters[i];
    if (c == '1' || c == 'i' || c == 'l') c = 'I';
    else if (c == '2' || c == 'z') c = 'Z';
    else if (c == '6' || c == 'o') c = 'O';
    else if (c == '7' || c == 'n') c = 'N';
    else if (c == 'g' || c == 's') c = 'S';
    else if (RoIn("abcfhjkmptuvwxy", c)) c = static_cast<uint16_t>(c - 32);
    else if (c >= 0xE0 && c <= 0xFE) c = static_cast<uint16_t>(c - 32);
    else if (c >= 0x100 && c <= 0x1B0) c = CHAR_ToUpperLetter(c);
    else if (c == 0xFF) c = 0x178;
  }
}

void RUNON_ToDigitRange(RUNON_LETTER* word, uint16_t from, uint16_t to) {
  for (uint16_t i = from; i < to; ++i) {
    uint16_t& c = word->unCharacters[i];
    if (c == 'L' || c == 'l') c = '1';
    else if (c == 'O' || c == 'o') c = '0';
    else if (c == 'S' || c == 's') c = '5';
    else if ((c == 'Z' || c == 'z') && word->ucStrokeCounts[i] == 1) c = '2';
    else if (c == 'a' || c == 'e' || c == 'g' || c == 'q') c = '9';
    else if (c == 'b') c = '6';
    else if (c == 'n') c = '7';
  }
}

// Works on position 0, so the words that end at the last stroke must have been moved there first.
void RUNON_FinishWords(RECOG_CONTEXT* context, const INK_DATA* ink) {
  const int16_t n = std::clamp<int16_t>(context->nCandidate, 1, kMaxCandidates);
  const uint32_t mode = context->nRecogMode;
  for (int16_t j = 0; j < n; ++j) {
    RUNON_LETTER* word = _udRunOnContext[0][j];
    const uint16_t length = std::min<uint16_t>(RoLength(*word), 99);
    if (length == 0) continue;
    // A single letter has no neighbours to give a case pattern, so the size of its ink in the
    // writing area decides, and only when all letter modes are on.
    if (length == 1) {
      uint16_t& c = word->unCharacters[0];
      const INK_BOX box = RoStrokeBox(ink, 0, ink->nStrokes);
      if (CHAR_IsCaseAlike(CHAR_ToLowerLetter(c)) != 0 && (mode & RECOG_MODE_LETTERS) == RECOG_MODE_LETTERS) {
        const bool large = CHAR_IsLargeInk(c, TarvoGetWritingArea(), box, TarvoGetAreaRatio()) != 0;
        if (!large && CHAR_IsUpperLetter(c) && (_nRecogMode & RECOG_MODE_LOWER) != 0) c = CHAR_ToLowerLetter(c);
        else if (large && CHAR_IsLowerLetter(c) && (_nRecogMode & RECOG_MODE_UPPER) != 0) c = CHAR_ToUpperLetter(c);
      }
      if ((mode & RECOG_MODE_SYMBOL) != 0 && (mode & RECOG_MODE_URDU) == 0) {
        const uint16_t decided = CHAR_DecideSmallMark(context, c, box, TarvoGetWritingArea());
        if (decided != 0) c = decided;
      }
      continue;
    }
    uint16_t x = 0;
    const uint16_t pattern = RUNON_ChooseCasePattern(&x, *word, length);
    if (pattern == kRunOnForbidden || (mode & RECOG_MODE_LETTERS) == 0) continue;
    const bool digits = (mode & RECOG_MODE_DIGIT) != 0;
    switch (pattern) {
      case 1: RUNON_ToLowerRange(word, 0, length); break;
      case 2: RUNON_ToUpperRange(word, 0, length); break;
      // Without digit mode the digit part of every pattern stays as it was read.
      case 3: if (digits) RUNON_ToDigitRange(word, 0, length); break;
      case 7:
        RUNON_ToLowerRange(word, 0, x);
        if (digits) RUNON_ToDigitRange(word, x, length);
        break;
      case 8:
        RUNON_ToUpperRange(word, 0, 1);
        RUNON_ToLowerRange(word, 1, length);
        break;
      case 10:
        RUNON_ToUpperRange(word, 0, x);
        if (digits) RUNON_ToDigitRange(word, x, length);
        break;
      case 14:
        if (digits) RUNON_ToDigitRange(word, 0, x);
        RUNON_ToLowerRange(word, x, length);
        break;
      case 15:
        if (digits) RUNON_ToDigitRange(word, 0, x);
        RUNON_ToUpperRange(word, x, length);
        break;
      default: break;
    }
    // Runs after the mapping, so the size check sees the letters already in the chosen case.
    if (RUNON_MeasureLetters(ink, &gRunOnBoxes)) RUNON_ApplyCaseBySize(context, gRunOnBoxes, pattern, word, x, length);
  }
}

// Returns the number of letters written to results, 0 when nothing was read. The hypothesis window
// lives only during the call, so every return after its allocation must free it.
int16_t RUNON_WordRecognition(RECOG_CONTEXT* context, INK_DATA* ink, RECOG_RESULT* results, int16_t maxLetters) {
  if (context == nullptr || ink == nullptr || results == nullptr || maxLetters < 1) return 0;
  varnel::LogPrint(varnel::kLogDebug, kErunonSource, __LINE__, "RUNON_WordRecognition",
                   "pRc_->nRecogMode:%x, pRc_->nCandidate:%d, pudInk_->nStrokes:%d, pudInk_->nPoints:%d, "
                   "pudResult_->nCand:%d, nCount:%d\n",
                   context->nRecogMode, context->nCandidate, ink->nStrokes, ink->nPoints, results[0].nCand, maxLetters);
  const uint32_t mode = context->nRecogMode;
  if ((mode & RECOG_MODE_URDU) == 0 && (mode & 0x1C0) != 0 && (mode & RECOG_MODE_SYMBOL) != 0) return 0;
  // The limit is written back to the caller's context and keeps all later loops over nCandidate
  // inside the fixed arrays.
  if (context->nCandidate > kMaxCandidates) context->nCandidate = kMaxCandidates;
  if (context->nCandidate < 1) context->nCandidate = 1;
  if (ink->nStrokes < 1 || ink->nStrokes > kMaxInkStrokes) return 0;
  if (!RUNON_AllocWordContext()) return 0;
  RUNON_ResetPositions(0, kRunOnPositions - 1);
  _pudStrokeData = &_udStrokeData;
  int16_t answer = 0;
  // Ink that is a single dot is answered at once as a period; no word search is run.
  if ((mode & RECOG_MODE_NO_DOT_RULE) == 0 && INK_CopyInk(&_udInkC, ink) && CHAR_IsDotInk(&_udInkC, 7) != 0) {
    CAND_ClearList(&results[0]);
    results[0].nCand = 1;
    results[0].udCandList[0].unCode = '.';
    results[0].udCandList[0].nScore = 99;
    CHAR_CheckSmallMarks(context, &results[0], ink);
    RUNON_FreeWordContext();
    return 1;
  }
  const bool accents = (context->nLangMask1 & ~0x80408000u) != 0 && (mode & RECOG_MODE_LETTERS) != 0;
  const int32_t h = accents ? RUNON_GetMaxStrokeHeight(ink) : 0;
  // The piece read just before, and the one-stroke readings of the previous
  // and the current stroke.
  uint16_t previousPiece = ' ';
  uint16_t previousStroke = kRejectCode;
  uint16_t strokeCode = kRejectCode;
  INK_BOX previousBox{};
  INK_BOX strokeBox{};
  for (int16_t s = 0; s < ink->nStrokes; ++s) {
    RUNON_SlideWindow(s);
    const int16_t position = std::min<int16_t>(s, kRunOnPositions - 1);
    const int16_t lastK = std::min<int16_t>(s, 5);
    for (int16_t k = 0; k <= lastK; ++k) {
      // A piece that cannot be copied ends the whole search with 0 rather than leaving a gap in
      // the window.
      if (!INK_TakeStrokeRange(ink, &_udInkC, static_cast<int16_t>(s - k), static_cast<int16_t>(s + 1))) {
        RUNON_FreeWordContext();
        return 0;
      }
      RUNON_MatchLetter(context, &_udInkC, _udRunOnLetters, ink, static_cast<int16_t>(s - k),
                        static_cast<int16_t>(s + 1));
      // With k == 0 the piece is the current stroke alone. Its reading and box are saved now,
      // since the next longer piece overwrites the stroke data.
      if (k == 0) {
        strokeCode = _udRunOnLetters[0].unCode;
        strokeBox.top = _pudStrokeData->nMinY;
        strokeBox.left = _pudStrokeData->nMinX;
        strokeBox.right = _pudStrokeData->nMaxX;
        strokeBox.bottom = _pudStrokeData->nMaxY;
      }
      if ((mode & 0x1C0) != 0 && context->nLangMask1 == 0 && context->nLangMask2 == 0) {
        RUNON_CheckPairRules(s, k, context, &_udInkC, previousPiece, previousBox, strokeBox, previousStroke);
      }
      if (accents) RUNON_CheckAccentRules(s, k, context, ink, h, previousPiece);
      previousPiece = _udRunOnLetters[0].unCode;
      // The hand-over waits for the longest piece, because the pair rules compare all pieces of
      // this stroke with the stroke before it.
      if (k == lastK) {
        previousStroke = strokeCode;
        previousBox = strokeBox;
      }
      // Distances are floored in steps, so that a confident first letter
      // does not leave its followers far behind.
      if (_udRunOnLetters[0].nDistance < 65) {
        _udRunOnLetters[0].nDistance = 99;
        // Followers are lifted just enough to keep their order. Distances 40, 80, 120, 300 become
        // 99, 134, 169, 300: the loop stops at the first one already past its step.
        for (int16_t i = 1; i < context->nCandidate; ++i) {
          const int32_t below = 99 + 35 * (i - 1);
          if (_udRunOnLetters[i].nDistance >= below) break;
          _udRunOnLetters[i].nDistance = below + 35;
          if (below + 35 >= 764) break;
        }
      }
      // Must come before RUNON_ExtendWords, which takes the letter's position from entry 0.
      RUNON_SetLetterGeometry(&_udRunOnLetters[0], _pudStrokeData);
      RUNON_ExtendWords(context, s, k, position);
    }
  }
  const int16_t lastPosition = std::min<int16_t>(static_cast<int16_t>(ink->nStrokes - 1), kRunOnPositions - 1);
  // Finishing and output read position 0. Swapping the pointers, not copying one over the other,
  // keeps both arrays in the window so that both are freed.
  if (lastPosition != 0) std::swap(_udRunOnContext[0], _udRunOnContext[lastPosition]);
  RUNON_FinishWords(context, ink);
  const RUNON_LETTER& best = *_udRunOnContext[0][0];
  const uint16_t length = RoLength(best);
  if (length == 0 || best.unCharacters[0] == kRejectCode) {
    results[0].nCand = 0;
    results[0].udCandList[0].unCode = kRejectCode;
    RUNON_FreeWordContext();
    return 0;
  }
  int16_t end = 0;
  for (uint16_t i = 0; i < length && i < maxLetters; ++i) {
    RECOG_RESULT& out = results[i];
    CAND_ClearList(&out);
    int16_t filled = 0;
    for (int16_t j = 0; j < context->nCandidate; ++j) {
      const RUNON_LETTER& h = *_udRunOnContext[0][j];
      // Words shorter than the best one have no letter here; skipping them keeps the list without
      // gaps.
      if (RoLength(h) <= i) continue;
      out.udCandList[filled].unCode = h.unCharacters[i];
      out.udCandList[filled].nScore = static_cast<int16_t>(std::min<int32_t>(h.nDistance, kWorstScore));
      ++filled;
    }
    const int16_t first = end;
    // The stroke counts of the best word cut the ink into letters: counts 2 and 1 give strokes [0,
    // 2) and [2, 3).
    end = static_cast<int16_t>(std::min<int32_t>(end + best.ucStrokeCounts[i], ink->nStrokes));
    if (end > first && INK_TakeStrokeRange(ink, &_udInkC, first, end)) {
      RUNON_LETTER letters[kMaxCandidates];
      const bool matched = RUNON_MatchLetter(context, &_udInkC, letters, ink, first, end);
      INK_GetBoundingBox(ink->udPoint, ink->nStrokeEnd[first], ink->nStrokeEnd[end], &out.udCandList[0].udBox);
      if (matched && gRunOnList.nCand > 0) {
        out.udCandList[0].nScore = gRunOnList.udCandList[0].nScore;
        filled = std::max<int16_t>(filled, 1);
        int16_t at = 1;
        // Entry 0 keeps the letter the word search chose, even if this fresh reading ranks another
        // first. The rest is replaced by the fresh list, leaving out that letter so it does not
        // appear twice.
        for (int16_t m = 0; m < gRunOnList.nCand && at < kMaxCandidates; ++m) {
          if (gRunOnList.udCandList[m].unCode == out.udCandList[0].unCode) continue;
          out.udCandList[at] = gRunOnList.udCandList[m];
          ++at;
        }
        filled = std::max(filled, at);
      }
    }
    // This is the running end, not the letter's own count: for counts 2 and 1 the values are 2 and
    // 3.
    out.nStrokes = end;
    // The count is the number of entries filled.
    out.nCand = filled;
    ++answer;
  }
  // An empty entry marks the end of the word when there is room for it.
  if (answer < maxLetters) results[answer].nCand = 0;
  if ((mode & RECOG_MODE_NO_DOT_RULE) == 0 && answer == 1 &&
      CHAR_IsSmallMark(&_udInkC, results[0].udCandList[0].nScore) != 0) {
    CAND_ClearList(&results[0]);
    results[0].nCand = 1;
    results[0].udCandList[0].unCode = '.';
    results[0].udCandList[0].nScore = 99;
  }
  RUNON_FreeWordContext();
  return answer;
}

// ---- Run-on dictionary: no word data is supplied in this build ----

void RUNON_ResetDictionary() { DIC_Init(&gTarvoWordDictionary, nullptr, 0, 2, 0); }
// While this is false, the two functions below answer 0 and false without consulting the
// dictionary.
bool RUNON_IsDictionaryLoaded() { return false; }
uint8_t RUNON_GetMaxWordLength() { return RUNON_IsDictionaryLoaded() ? DIC_GetMaxWordLength(&gTarvoWordDictionary) : 0; }
bool RUNON_IsDictionaryWord(const RECOG_CONTEXT*, const uint16_t* word) {
  return RUNON_IsDictionaryLoaded() && DIC_FindWord(&gTarvoWordDictionary, word);
}
// Without a dictionary no stored form exists to restore accents from.
bool RUNON_RestoreAccents(const RECOG_CONTEXT*, uint16_t*, int16_t) { return false; }
bool RUNON_RestoreSegmentAccents(const RECOG_CONTEXT*, void*, int16_t, int16_t) { return false; }
bool SEG_ApplyWordDictionary(const RECOG_CONTEXT*, void*, int16_t) { return false; }

}  // namespace tarvo
