// The readings of a line's words turned into ranked strings: the candidate
// combinations of each path scored by their candidates and the cost of
// switching scripts, Hangul syllables read as Latin look-alikes won back,
// and the line written as one result list per character position.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/line.h"
#include "hwr/src/tarvo/common/word.h"

namespace tarvo {
namespace {

// Indexed [previous][current] by the classes RkScriptClass returns. The table is symmetric.
// Staying in a class is free except for class 3, which costs 8 per step; moving between class 3
// and class 1 or 2 costs 16 instead of the usual 20, and class 0 costs 28 against each other
// class.
constexpr uint16_t kScriptTransitionCost[7][7] = {
    {0, 28, 28, 28, 28, 28, 28}, {28, 0, 20, 16, 20, 20, 20}, {28, 20, 0, 16, 20, 20, 20},
    {28, 16, 16, 8, 20, 20, 20}, {28, 20, 20, 20, 0, 20, 20}, {28, 20, 20, 20, 20, 0, 20},
    {28, 20, 20, 20, 20, 20, 0}};

// Caps the product of admitted candidates over a path's characters, and with it the number of
// Score calls per path.
constexpr int32_t kMaxCombinationsPerPath = 500;
// SEG_RankCombinations writes kept entry i into path i, so the caller's path array needs at least
// this many entries.
constexpr int kMaxKeptCombinations = 20;
constexpr int kWordRunCache = 6;

// One kept combination of a word.
struct SEG_COMBINATION {
  int16_t nChars;
  // Lower is better. 32767 is the ceiling and marks a combination taken in only to fill a free
  // slot.
  int32_t nScore;
  int16_t nFirst[kMaxRankedChars];
  int16_t nLast[kMaxRankedChars];
  // Borrowed pointers: several kept combinations can point to the same list, and nothing here
  // frees them.
  RECOG_RESULT* pResult[kMaxRankedChars];
  int16_t nChoice[kMaxRankedChars];
};

// SEG_CompareGapEntries reads an entry as three consecutive int16_t values, so the order and type
// of these fields are the sort key. {5, 0, 2} comes before {5, 1, 2}, and both come before {6, 0,
// 2}.
struct GapEntry {
  int16_t gap;
  int16_t character;
  int16_t rank;  // candidate index + 1
};

// The candidate index a choice digit selects for a node whose stored choice
// is c.
int16_t RkSelect(int16_t digit, int16_t c) {
  // Digit 0 stands for the stored choice and the other digits run through the remaining indices
  // without repeating it. With c = 2, digits 0, 1, 2, 3 select 2, 0, 1, 3.
  if (c > 0) {
    if (digit == 0) return c;
    if (digit <= c) return static_cast<int16_t>(digit - 1);
  }
  return digit;
}

int16_t RkScriptClass(uint16_t code) {
  // The clamp keeps the class a valid index into both dimensions of kScriptTransitionCost.
  return std::clamp<int16_t>(CHAR_GetScriptClass(code), 0, 6);
}

bool RkOpens(uint16_t u) { return u == '<' || u == '(' || u == '[' || u == '{'; }

// Whether a run of a combination's codes is a known word, remembering the
// answers for short runs in the two word sets.
bool RkIsWord(const RECOG_CONTEXT* context, WSET* known, WSET* nonWords, const uint16_t* codes,
              int16_t length) {
  uint16_t run[kMaxRankedChars + 1];
  // The run lies in the middle of a longer code array, so it is copied out to get a terminating
  // zero. The length must not exceed kMaxRankedChars.
  std::memcpy(run, codes, sizeof(uint16_t) * static_cast<size_t>(length));
  run[length] = 0;
  // Runs of more than six codes go to the dictionary each time and never enter the sets.
  if (length > kWordRunCache) return RUNON_IsDictionaryWord(context, run);
  if (WSET_Contains(known, run)) return true;
  if (WSET_Contains(nonWords, run)) return false;
  const bool word = RUNON_IsDictionaryWord(context, run);
  WSET_Add(word ? known : nonWords, run, length);
  return word;
}

// Comparison of two kept combinations: score, then length, then the lower
// candidate index at the first character where both use one list with two
// candidates of equal score.
bool RkBefore(const SEG_COMBINATION& a, const SEG_COMBINATION& b) {
  if (a.nScore != b.nScore) return a.nScore < b.nScore;
  if (a.nChars != b.nChars) return a.nChars < b.nChars;
  // Both have the same length by now, so s is valid in each. Characters with different lists, or
  // with choices of unequal score, decide nothing and the scan moves on.
  for (int16_t s = 0; s < a.nChars; ++s) {
    if (a.pResult[s] != b.pResult[s] || a.nChoice[s] == b.nChoice[s]) continue;
    const RECOG_RESULT* list = a.pResult[s];
    if (list->udCandList[a.nChoice[s]].nScore == list->udCandList[b.nChoice[s]].nScore) {
      return a.nChoice[s] < b.nChoice[s];
    }
  }
  return false;
}

// Collects the best combinations of all paths of one word. AddPath is called once per path, then
// Finish once to sort. The kept array belongs to the caller and may start uninitialised, since
// only entries below held_ are read.
class Ranking {
 public:
  Ranking(const RECOG_CONTEXT* context, SEG_COMBINATION* kept, WSET* known, WSET* nonWords)
      : context_(context), kept_(kept), known_(known), nonWords_(nonWords) {}

  // Admits the candidates closest to each list's first one until the combination cap is reached,
  // then counts through every mix of admitted choices and hands each to Score.
  void AddPath(const SEG_PATH& path) {
    const int16_t n = path.nChars;
    // The arrays below are sized by kMaxRankedChars, so a longer path adds nothing.
    if (n < 1 || n > kMaxRankedChars || path.pNodes == nullptr) return;
    const SEG_PATH_NODE* nodes[kMaxRankedChars];
    const SEG_PATH_NODE* node = path.pNodes;
    for (int16_t s = 0; s < n; ++s, node = node->pNext) {
      // The whole path is checked before anything is scored, so one with a missing node or an
      // empty list adds no combination at all.
      if (node == nullptr || node->pResult == nullptr || node->pResult->nCand < 1) return;
      nodes[s] = node;
    }
    // Admission of candidates in the order of their distance to the best.
    GapEntry gaps[kMaxRankedChars * kMaxCandidates];
    int32_t count = 0;
    for (int16_t s = 0; s < n; ++s) {
      const RECOG_RESULT* list = nodes[s]->pResult;
      const int16_t k1 = std::min<int16_t>(list->nCand, kMaxCandidates);
      // Candidate 0 needs no entry: its digit is admitted from the start through R[s] = 0.
      for (int16_t k = 1; k < k1; ++k) {
        gaps[count++] = {
            static_cast<int16_t>(list->udCandList[k].nScore - list->udCandList[0].nScore), s,
            static_cast<int16_t>(k + 1)};
      }
    }
    // No two entries share both character and rank, so the order is fully determined and does not
    // depend on how the sort treats equals.
    varnel::Memory::QSort(gaps, static_cast<size_t>(count), sizeof(GapEntry),
                          SEG_CompareGapEntries);
    int16_t R[kMaxRankedChars] = {};
    int16_t R9[kMaxRankedChars] = {};
    int16_t R15[kMaxRankedChars] = {};
    int32_t N = 1;
    for (int32_t e = 0; e < count; ++e) {
      const int16_t s = gaps[e].character;
      const int16_t k = static_cast<int16_t>(gaps[e].rank - 1);
      // N is the product of all R[s] + 1, so swapping one factor divides exactly. With N = 6, R[s]
      // = 1 and k = 2, the next count is 6 * 3 / 2 = 9.
      const int32_t next = N * (k + 1) / (R[s] + 1);
      // Admission ends at the first entry that would pass the cap, even if a later one would still
      // fit. N = 400 with R[s] going from 1 to 2 would give 600, so it stops at 400.
      if (next > kMaxCombinationsPerPath) break;
      N = next;
      R[s] = k;
      // Two tighter limits are kept beside R: above R9 a digit costs the combination a word
      // rebate, and above R15 the combination is not scored at all.
      if (gaps[e].gap <= 8) R9[s] = k;
      if (gaps[e].gap <= 14) R15[s] = k;
    }
    // Every admitted candidate's script class, taken once per path.
    for (int16_t s = 0; s < n; ++s) {
      const RECOG_RESULT* list = nodes[s]->pResult;
      const int16_t k1 = std::min<int16_t>(list->nCand, kMaxCandidates);
      // Classes are taken past R[s] too, because RkSelect can return a stored choice that lies
      // beyond the admitted range.
      for (int16_t k = 0; k < k1; ++k)
        classes_[s][k] = static_cast<int8_t>(RkScriptClass(list->udCandList[k].unCode));
    }
    // All digits zero is the path with its stored choices, so that reading is scored first.
    int16_t digits[kMaxRankedChars] = {};
    for (int32_t c = 0; c < N; ++c) {
      Score(path, nodes, n, digits, R9, R15);
      int16_t s = static_cast<int16_t>(n - 1);
      // Counts like an odometer with the last character fastest. R = {1, 2} gives 00, 01, 02, 10,
      // 11, 12, which are the N = 2 * 3 combinations.
      while (s >= 0) {
        if (++digits[s] <= R[s]) break;
        digits[s] = 0;
        --s;
      }
      if (s < 0) break;
    }
  }

  // Sorts the kept combinations best first in the caller's array and returns how many there are.
  int16_t Finish() {
    // Insertion sort keeps the order of equals.
    for (int16_t i = 1; i < held_; ++i) {
      const SEG_COMBINATION item = kept_[i];
      int16_t j = i;
      while (j > 0 && RkBefore(item, kept_[j - 1])) {
        kept_[j] = kept_[j - 1];
        --j;
      }
      kept_[j] = item;
    }
    return held_;
  }

 private:
  // The score is the path penalty plus the candidate scores, as a mean per character in tenths,
  // plus the cost of script changes. Scores 40 and 50 without penalty, in classes 1 and 2, give 90
  // * 10 / 2 + 20 = 470 if no word rebate applies.
  void Score(const SEG_PATH& path, const SEG_PATH_NODE* const* nodes, int16_t n,
             const int16_t* digits, const int16_t* R9, const int16_t* R15) {
    bool beyond = false;
    for (int16_t s = 0; s < n; ++s) beyond = beyond || digits[s] > R15[s];
    // Dropped whatever its codes are.
    if (beyond && held_ >= kMaxKeptCombinations) return;
    int16_t choice[kMaxRankedChars];
    uint16_t codes[kMaxRankedChars];
    for (int16_t s = 0; s < n; ++s) {
      const RECOG_RESULT* list = nodes[s]->pResult;
      // A stored choice can lie past the end of its list, so the index is held to the last
      // candidate.
      choice[s] = std::min<int16_t>(RkSelect(digits[s], nodes[s]->nChoice),
                                    static_cast<int16_t>(list->nCand - 1));
      codes[s] = list->udCandList[choice[s]].unCode;
    }
    if ((context_->nRecogMode & (RECOG_MODE_HIRAGANA | RECOG_MODE_KATAKANA)) != 0) {
      // Each combination gets its own sequence state, so nothing carries over from the one before.
      // If the state cannot be created, the check is left out and the combination is still scored.
      KANA_SEQ_STATE* state = KANA_CreateContext(1);
      if (state != nullptr) {
        bool refused = false;
        for (int16_t s = 0; s < n && !refused; ++s)
          refused = !KANA_ProcessSmallKana(state, codes[s]);
        KANA_DestroyContext(state);
        if (refused) return;
      }
    }
    if (beyond) {
      // Far-off combinations fill free slots at the ceiling score and give way as soon as a scored
      // one needs the place.
      Keep(path, nodes, n, choice, 32767);
      return;
    }
    const bool full = held_ >= kMaxKeptCombinations;
    // Turns the worst kept score back into a sum of candidate scores, with 40 of slack because
    // later word rebates can still lower the sum. With n = 4 and a worst score of 500, the limit
    // is 200 + 40 = 240.
    const int64_t limit = full ? static_cast<int64_t>(n) * kept_[worst_].nScore / 10 + 40 : 0;
    const bool dictionary = known_ != nullptr;
    int32_t sum = 0;
    int32_t trans = 0;
    // Cost of the last change from class 1 into a joining sign, or -1 when no such change is
    // pending.
    int32_t joiner = -1;
    bool open[4] = {};  // ( { [ <
    int16_t openAt = -1;
    int32_t carried = 0;
    bool skip = false;
    int16_t runStart = 0;
    int16_t previous = 0;
    for (int16_t s = 0; s < n; ++s) {
      const uint16_t u = codes[s];
      const int16_t c = classes_[s][choice[s]];
      sum += nodes[s]->pResult->udCandList[choice[s]].nScore;
      if (full && sum + path.nPenalty > limit) return;
      if (c == 3 && n > 2 && RkOpens(u)) {
        open[u == '(' ? 0 : u == '{' ? 1 : u == '[' ? 2 : 3] = true;
        // Remembers the latest opener only, while the flags in open stay set for earlier ones, so
        // a later closer of any opened kind can match.
        openAt = s;
      }
      int32_t t = 0;
      if (s >= 1) {
        t = kScriptTransitionCost[previous][c];
        trans += t;
        // A joining sign between two class 1 codes pays for one change, not two. For class 1, 'x'
        // in class 2, class 1, the cost is 20 + 20 - 20 = 20; for '=' in class 3 it is 16 + 16 -
        // 16 = 16.
        if (previous == 1 &&
            ((c == 2 && (u == 'X' || u == 'x')) || (c == 3 && (u == '=' || u == '*')))) {
          joiner = t;
        } else if (joiner >= 0) {
          if (c == 1) trans -= joiner;
          joiner = -1;
        }
      }
      if (openAt >= 0) {
        // Gathers the cost of stepping into the opener and of stepping out of it. An opener at the
        // start of the line has no step in.
        if (s == openAt)
          carried = s == 0 ? 0 : t;
        else if (s == openAt + 1)
          carried += t;
        if (c == 3 && previous != 3 && s > openAt) {
          const uint16_t closers[4] = {')', '}', ']', '>'};
          bool closes = false;
          // The order of closers must match the index chosen for each opener above.
          for (int k = 0; k < 4; ++k) closes = closes || (open[k] && u == closers[k]);
          if (closes) {
            // Half of the bracket's three steps is given back. Classes 2, 3, 2, 3 with '(' and ')'
            // cost 16 * 3 = 48, of which (32 + 16) / 2 = 24 is returned.
            trans -= (carried + t) / 2;
            std::fill(std::begin(open), std::end(open), false);
            openAt = -1;
          }
        }
      }
      if (dictionary) {
        // A digit above the R9 limit withholds the next word rebate that would fall due.
        if (digits[s] > R9[s]) skip = true;
        if (s >= 1 && c != previous) {
          if (skip) {
            skip = false;
          } else if (s - runStart >= 2 && RkIsWord(context_, known_, nonWords_, codes + runStart,
                                                   static_cast<int16_t>(s - runStart))) {
            // A known run of two or more codes takes 2 per code off the sum: a run of three lowers
            // it by 6 before the mean is taken.
            sum -= 2 * (s - runStart);
          }
          runStart = s;
        }
      }
      previous = c;
    }
    if (dictionary && !skip) {
      const int16_t last = static_cast<int16_t>(n - runStart);
      // The loop settles a run only when the class changes, so the last one is settled here. When
      // it spans the whole combination, last equals n and only the whole-word test below applies.
      if (last >= 2 && last < n && RkIsWord(context_, known_, nonWords_, codes + runStart, last))
        sum -= 2 * last;
      if (n > 1) {
        uint16_t whole[kMaxRankedChars + 1];
        std::memcpy(whole, codes, sizeof(uint16_t) * static_cast<size_t>(n));
        whole[n] = 0;
        // The rebate grows with the length of the last run. A known word of four codes in one
        // class has last = 4 and takes 24 off the sum.
        if (RUNON_IsDictionaryWord(context_, whole)) sum -= 6 * last;
      }
    }
    // Script costs are added after the division, so they weigh the same in short and long
    // combinations. The cap lets the score fit the 16-bit mean of a path.
    const int32_t score = std::min<int32_t>((path.nPenalty + sum) * 10 / n + trans, 32767);
    Keep(path, nodes, n, choice, score);
  }

  void Keep(const SEG_PATH&, const SEG_PATH_NODE* const* nodes, int16_t n, const int16_t* choice,
            int32_t score) {
    int16_t target = -1;
    if (held_ < kMaxKeptCombinations) {
      target = held_++;
    } else if (score < kept_[worst_].nScore) {
      target = worst_;
    }
    if (target < 0) return;
    SEG_COMBINATION& out = kept_[target];
    out.nChars = n;
    out.nScore = score;
    for (int16_t s = 0; s < n; ++s) {
      out.nFirst[s] = nodes[s]->nFirst;
      out.nLast[s] = nodes[s]->nLast;
      out.pResult[s] = nodes[s]->pResult;
      out.nChoice[s] = choice[s];
    }
    // The held combination with the largest score (the first of equal ones).
    worst_ = 0;
    // The worst entry is found again after each change, because Score reads it for its early exit
    // and Keep for the next replacement.
    for (int16_t k = 1; k < held_; ++k) {
      if (kept_[k].nScore > kept_[worst_].nScore) worst_ = k;
    }
  }

  const RECOG_CONTEXT* context_;
  // Scratch for the path being added: each AddPath overwrites it, so it is valid only during that
  // call.
  int8_t classes_[kMaxRankedChars][kMaxCandidates] = {};
  SEG_COMBINATION* kept_;
  // Null when words are not looked up. Score takes this one pointer as the switch for all
  // dictionary work.
  WSET* known_;
  WSET* nonWords_;
  int16_t held_ = 0;
  int16_t worst_ = 0;
};

// ---- Hangul syllables read as Latin look-alikes ----

struct HANGUL_LOOKALIKE {
  // How many entries of ucSets count; the rest are zero and are not read.
  uint8_t ucLength;
  uint8_t ucSets[3];
  uint16_t unSyllable;
};

// The position of a string here is the set number used by ucSets, so inserting or reordering
// strings changes the patterns.
const char16_t* const kLookalikeSets[12] = {u"tvrVfL",
                                            u"l1|I",
                                            u"H\uC2DC",
                                            u"17J",
                                            u"L",
                                            u"Cc(",
                                            u"2zZ\uADFC",
                                            u"BDR",
                                            u"6uU0oO",
                                            u"E",
                                            u"\uAE0D\uB2A5\uAD81\uB219",
                                            u"tf"};

// Each row gives the sets for the characters of a split reading and the syllable it may stand for.
// {3, 0} with 0xAC00 matches a two-character path such as '7' then 'r', as '7' is in set 3 and 'r'
// in set 0.
constexpr HANGUL_LOOKALIKE kHangulLookalikePatterns[33] = {
    {2, {3, 0}, 0xAC00}, {2, {3, 2}, 0xAC1C},  {3, {3, 1, 11}, 0xAC1C},  {3, {3, 0, 1}, 0xAC1C},
    {2, {3, 1}, 0xAE30}, {2, {4, 2}, 0xB0B4},  {3, {4, 1, 11}, 0xB0B4},  {3, {4, 0, 1}, 0xB0B4},
    {2, {4, 1}, 0xB2C8}, {2, {5, 2}, 0xB300},  {3, {5, 1, 11}, 0xB300},  {3, {5, 0, 1}, 0xB300},
    {2, {5, 1}, 0xB514}, {2, {6, 2}, 0xB798},  {3, {6, 1, 11}, 0xB798},  {3, {6, 0, 1}, 0xB798},
    {2, {6, 1}, 0xB9AC}, {2, {7, 2}, 0xB9E4},  {3, {7, 1, 11}, 0xB9E4},  {3, {7, 0, 1}, 0xB9E4},
    {2, {7, 1}, 0xBBF8}, {2, {8, 2}, 0xC560},  {3, {8, 1, 11}, 0xC560},  {3, {8, 0, 1}, 0xC560},
    {2, {8, 1}, 0xC774}, {2, {9, 2}, 0xD0DC},  {3, {9, 1, 11}, 0xD0DC},  {3, {9, 0, 1}, 0xD0DC},
    {2, {9, 1}, 0xD2F0}, {2, {10, 2}, 0xD574}, {3, {10, 1, 11}, 0xD574}, {3, {10, 0, 1}, 0xD574},
    {2, {10, 1}, 0xD788}};

bool RkInSet(uint16_t code, uint8_t set) {
  // The terminator ends the search, so code 0, which RkBestCode returns for an empty node, is in
  // no set.
  for (const char16_t* p = kLookalikeSets[set]; *p != 0; ++p) {
    if (*p == code) return true;
  }
  return false;
}

// Takes the first candidate of the list, not the node's stored choice.
uint16_t RkBestCode(const SEG_PATH_NODE* node) {
  return node != nullptr && node->pResult != nullptr && node->pResult->nCand > 0
             ? node->pResult->udCandList[0].unCode
             : 0;
}

// Orders paths by ascending mean score, best first. Whole entries are swapped, so each path keeps
// its own nodes.
void RkSortPaths(SEG_PATH* paths, int16_t n) {
  for (int16_t i = 0; i < n; ++i) {
    for (int16_t j = static_cast<int16_t>(i + 1); j < n; ++j) {
      if (paths[j].nMeanScore < paths[i].nMeanScore) std::swap(paths[i], paths[j]);
    }
  }
}

// For each pattern, finds the first syllable path and an earlier path spelling its look-alikes,
// then puts the syllable just ahead. Needs at least two paths, since paths[1] is read without a
// check.
void RkWinBackHangul(SEG_PATH* paths, int16_t n) {
  bool changed = false;
  for (const HANGUL_LOOKALIKE& row : kHangulLookalikePatterns) {
    if (paths[1].nMeanScore > 690) continue;
    int16_t j = -1;
    for (int16_t k = 1; k < n && j < 0; ++k) {
      if (paths[k].nMeanScore <= 690 && RkBestCode(paths[k].pNodes) == row.unSyllable) j = k;
    }
    if (j < 0) continue;
    int16_t i = -1;
    for (int16_t k = 0; k < j && i < 0; ++k) {
      if (paths[k].nChars != row.ucLength) continue;
      const SEG_PATH_NODE* node = paths[k].pNodes;
      bool match = true;
      for (uint8_t p = 0; p < row.ucLength && match; ++p, node = node->pNext) {
        match = node != nullptr && RkInSet(RkBestCode(node), row.ucSets[p]);
      }
      if (match) i = k;
    }
    if (i < 0) continue;
    // The syllable path is aimed 5 below the look-alike path. With means of 400 and 450 the target
    // is 395; a path already at or under its target is left alone.
    const int32_t m = paths[i].nMeanScore - 5;
    const int32_t mean = paths[j].nMeanScore;
    if (m >= mean) continue;
    changed = true;
    // From here on mean > m >= 1, so the division below cannot be by zero.
    if (m < 1) continue;
    const SEG_PATH_NODE* node = paths[j].pNodes;
    for (int16_t c = 0; c < paths[j].nChars && node != nullptr; ++c, node = node->pNext) {
      if (node->pResult != nullptr && node->pResult->nCand > 0) {
        CAND_ITEM& best = node->pResult->udCandList[0];
        // The first candidate shrinks in the same ratio as the mean: 45 * 395 / 450 gives 39. Any
        // other node pointing to this list sees the new score too.
        best.nScore = static_cast<int16_t>(best.nScore * m / mean);
      }
    }
    paths[j].nMeanScore = static_cast<int16_t>(m);
  }
  // Sorting waits until every row is done, so path indices stay fixed during the search.
  if (changed) RkSortPaths(paths, n);
}

void RkApplyPositions(const RECOG_CONTEXT* context, SEG_PATH* paths, int16_t n,
                      const SEGMENTATION* segmentation) {
  constexpr uint32_t kPositionModes = RECOG_MODE_UPPER | RECOG_MODE_LOWER | RECOG_MODE_SYMBOL |
                                      RECOG_MODE_HIRAGANA | RECOG_MODE_KATAKANA;
  // Only the best path is adjusted, and only when one of these modes is on.
  if (n >= 1 && (context->nRecogMode & kPositionModes) != 0)
    LINE_ApplyPositionAlternatives(context, &paths[0], segmentation);
}

// Drops the paths whose chosen codes the small-kana rules refuse.
int16_t RkFilterKana(const RECOG_CONTEXT* context, SEG_PATH* paths, int16_t n) {
  if ((context->nRecogMode & (RECOG_MODE_HIRAGANA | RECOG_MODE_KATAKANA)) == 0) return n;
  KANA_SEQ_STATE* state = KANA_CreateContext(0);
  if (state == nullptr) return n;
  int16_t k = 0;
  while (k < n) {
    // One state serves all paths, so it is cleared before each.
    KANA_ResetContext(state);
    bool refused = false;
    const SEG_PATH_NODE* node = paths[k].pNodes;
    for (int16_t c = 0; c < paths[k].nChars && node != nullptr && !refused;
         ++c, node = node->pNext) {
      refused = !KANA_ProcessSmallKana(state, node->pResult->udCandList[node->nChoice].unCode);
    }
    if (!refused) {
      ++k;
      continue;
    }
    SEG_FreeSegmentList(paths[k].pNodes);
    for (int16_t m = k; m + 1 < n; ++m) paths[m] = paths[m + 1];
    // After the shift the last slot still holds a copy of a pointer that now belongs to the slot
    // before it, or one just freed. Clearing it prevents a second release. k does not advance, as
    // the next path has moved into its place.
    paths[n - 1] = SEG_PATH{};
    --n;
  }
  KANA_DestroyContext(state);
  return n;
}

void RkStoreStrings(SEG_STRING* strings, int16_t capacity, const SEG_PATH* paths, int16_t n) {
  // Every string is emptied first, so slots without a path read as having no characters.
  for (int16_t k = 0; k < capacity; ++k) strings[k].nChars = 0;
  const int16_t count = std::min(n, capacity);
  for (int16_t k = 0; k < count; ++k) {
    SEG_STRING& out = strings[k];
    out.nScore = paths[k].nMeanScore;
    const SEG_PATH_NODE* node = paths[k].pNodes;
    int16_t c = 0;
    // Longer paths are cut at kMaxStringChars, and unCode needs one more element for the
    // terminator.
    for (; c < paths[k].nChars && c < kMaxStringChars && node != nullptr; ++c, node = node->pNext) {
      const CAND_ITEM& item = node->pResult->udCandList[node->nChoice];
      out.unCode[c] = item.unCode;
      out.unStrokes[c] = static_cast<uint16_t>(node->pResult->nStrokes & 0xFFFF);
      out.udBox[c] = item.udBox;
    }
    out.nChars = c;
    out.unCode[c] = 0;
  }
}

}  // namespace

// Orders by gap, then character, then rank. The 16-bit values are subtracted as int, so the
// difference cannot overflow.
int32_t SEG_CompareGapEntries(const void* a, const void* b) {
  const auto* x = static_cast<const int16_t*>(a);
  const auto* y = static_cast<const int16_t*>(b);
  for (int k = 0; k < 3; ++k) {
    if (x[k] != y[k]) return x[k] - y[k];
  }
  return 0;
}

// Replaces a word's paths by its best combinations, best first, and sets *count to their number.
// The early returns leave paths and count as they were.
void SEG_RankCombinations(const RECOG_CONTEXT* context, SEG_PATH* paths, int16_t* count) {
  if (context == nullptr || paths == nullptr || count == nullptr || *count < 1) return;
  const int16_t n = std::min<int16_t>(*count, kMaxWordPaths);
  // A path longer than the ranking holds (only the best-split fallback
  // makes one) is kept as it was found.
  for (int16_t p = 0; p < n; ++p) {
    if (paths[p].nChars > kMaxRankedChars) return;
  }
  WSET* known = nullptr;
  WSET* nonWords = nullptr;
  // Without words of two or more characters both sets stay null, which turns the dictionary
  // rebates off in Ranking.
  if (RUNON_GetMaxWordLength() >= 2) {
    known = WSET_Create(128);
    nonWords = WSET_Create(512);
    if (known == nullptr || nonWords == nullptr) {
      WSET_Destroy(known);
      WSET_Destroy(nonWords);
      return;
    }
  }
  auto* kept = static_cast<SEG_COMBINATION*>(
      varnel::Memory::Allocate(sizeof(SEG_COMBINATION) * kMaxKeptCombinations));
  if (kept == nullptr) {
    WSET_Destroy(known);
    WSET_Destroy(nonWords);
    return;
  }
  Ranking ranking(context, kept, known, nonWords);
  // All paths are read before any is rewritten, because the results go back into the same array.
  for (int16_t p = 0; p < n; ++p) ranking.AddPath(paths[p]);
  const int16_t held = ranking.Finish();
  // Kept combination i goes into path i; a path whose ring cannot take
  // the combination's length stays as it was.
  for (int16_t i = 0; i < held; ++i) {
    const SEG_COMBINATION& c = kept[i];
    // One path can yield many combinations, so i may run past the original count. Kept entries
    // hold list pointers and no node pointers, so the rings can be resized here.
    if (paths[i].nChars != c.nChars && !SEG_ResizePathRing(&paths[i], c.nChars)) continue;
    SEG_PATH_NODE* node = paths[i].pNodes;
    for (int16_t s = 0; s < c.nChars; ++s, node = node->pNext) {
      node->nFirst = c.nFirst[s];
      node->nLast = c.nLast[s];
      node->pResult = c.pResult[s];
      node->nChoice = c.nChoice[s];
    }
    paths[i].nMeanScore = static_cast<int16_t>(std::min<int32_t>(c.nScore, 32767));
  }
  const int16_t written = held;
  // Releases every path after the last kept one, up to the array's full size. If no combination
  // was kept, this empties all of them.
  for (int16_t i = written; i < kMaxWordPaths; ++i) {
    SEG_FreeSegmentList(paths[i].pNodes);
    paths[i] = SEG_PATH{};
  }
  *count = written;
  varnel::Memory::Deallocate(kept);
  WSET_Destroy(known);
  WSET_Destroy(nonWords);
}

// Reads each word into ranked strings, then joins the words into ranks of the whole line. Returns
// the positions used by the longest rank, spaces included.
int16_t SEG_AssembleLineResult(SEG_LINE_TABLE* table, const RECOG_CONTEXT* context, int16_t words,
                               RECOG_RESULT* results, uint16_t positions) {
  if (table == nullptr || context == nullptr || results == nullptr || positions == 0) return 0;
  words = std::clamp<int16_t>(words, 0, kMaxBlockWords);
  const int16_t strings = std::clamp<int16_t>(context->nCandidate, 1, kMaxCandidates);
  int16_t available[kMaxBlockWords] = {};
  for (int16_t w = 0; w < words; ++w) {
    SEG_PATH* paths = table->pPaths[w];
    SEG_STRING* work = table->pStrings[w];
    // A word without work space keeps zero strings; it still takes part in the spacing and marks
    // the line as cut.
    if (paths == nullptr || work == nullptr) continue;
    const SEG_HYPOTHESIS& word = table->udHypothesis[w];
    int16_t n = SEG_SearchPaths(&word, paths);
    RkApplyPositions(context, paths, n, word.pSegmentation);
    // Needs a second path, and runs before ranking so that the improved candidate scores enter the
    // combinations.
    if (n >= 2) RkWinBackHangul(paths, n);
    SEG_RankCombinations(context, paths, &n);
    // Ranking can put another reading into the first path, so the position rules are applied
    // again. The kana filter follows because it judges the final choices.
    RkApplyPositions(context, paths, n, word.pSegmentation);
    n = RkFilterKana(context, paths, n);
    RkStoreStrings(work, strings, paths, n);
    available[w] = std::min(n, strings);
  }
  // Rank r of the line: every word's current string, a space between words.
  int16_t current[kMaxBlockWords] = {};
  int16_t used = 0;
  // Writes rank r over all positions from each word's current string and returns the positions it
  // filled.
  auto fill = [&](int16_t r) {
    uint16_t pos = 0;
    for (int16_t w = 0; w < words && pos < positions; ++w) {
      const SEG_STRING* word =
          available[w] > current[w] ? &table->pStrings[w][current[w]] : nullptr;
      const SEG_STRING* first = available[w] > 0 ? &table->pStrings[w][0] : nullptr;
      const int16_t chars = word != nullptr ? word->nChars : 0;
      for (int16_t c = 0; c < chars && pos < positions; ++c, ++pos) {
        CAND_ITEM& item = results[pos].udCandList[r];
        item = CAND_ITEM{};
        item.unCode = word->unCode[c];
        // Word scores are in tenths, so 470 is stored as 47 on the candidates' own scale.
        item.nScore = static_cast<int16_t>(word->nScore / 10);
        item.udBox = word->udBox[c];
        results[pos].nStrokes = first != nullptr && c < first->nChars ? first->unStrokes[c] : 0;
      }
      if (w + 1 < words && pos < positions) {
        CAND_ITEM& space = results[pos++].udCandList[r];
        space = CAND_ITEM{};
        space.unCode = ' ';
        if (chars > 0) {
          const INK_BOX& last = word->udBox[chars - 1];
          space.nScore = static_cast<int16_t>(word->nScore / 10);
          // The space gets a box one unit wide just right of the preceding character. After a word
          // without characters it gets a fixed box from 1 to 2.
          space.udBox.top = last.top;
          space.udBox.left = static_cast<int16_t>(last.right + 1);
          space.udBox.right = static_cast<int16_t>(last.right + 2);
          space.udBox.bottom = last.bottom;
        } else {
          space.udBox.left = 1;
          space.udBox.right = 2;
        }
      }
    }
    used = std::max<int16_t>(used, static_cast<int16_t>(pos));
    // Clears this rank in the remaining positions, so a shorter reading leaves no old candidates
    // behind.
    for (uint16_t p = pos; p < positions; ++p) results[p].udCandList[r] = CAND_ITEM{};
    return pos;
  };
  // The first reading leaves part of the line out when a word has no
  // reading, or when its words need more positions than there are (each
  // word's characters and a space between words).
  int32_t needed = 0;
  for (int16_t w = 0; w < words; ++w) {
    if (available[w] < 1) _bLineCut = true;
    // Words of 3 and 4 characters need 3 + 1 + 4 = 8 positions. With room for 6, fill(0) returns 6
    // and the line counts as cut.
    needed += (available[w] > 0 ? table->pStrings[w][0].nChars : 0) + (w + 1 < words ? 1 : 0);
  }
  if (fill(0) < needed) _bLineCut = true;
  int16_t ranks = 1;
  // Each further rank moves one word to its next string, the word whose score rises least. If A
  // goes from 400 to 430 and B from 380 to 390, rank 1 changes B; rank 2 changes A if B has no
  // third string.
  for (int16_t r = 1; r < strings; ++r) {
    int16_t pick = -1;
    int32_t rise = 0;
    for (int16_t w = 0; w < words; ++w) {
      if (available[w] <= current[w] + 1) continue;
      const SEG_STRING& now = table->pStrings[w][current[w]];
      const SEG_STRING& next = table->pStrings[w][current[w] + 1];
      if (next.nChars < 1) continue;
      const int32_t up = next.nScore - now.nScore;
      if (up >= 32767) continue;
      // On equal rises the leftmost word is moved.
      if (pick < 0 || up < rise) {
        pick = w;
        rise = up;
      }
    }
    if (pick < 0) break;
    ++current[pick];
    fill(r);
    ranks = static_cast<int16_t>(r + 1);
  }
  // Every position reports the same number of ranks, including positions that only some of the
  // ranks reach.
  for (uint16_t p = 0; p < positions; ++p) results[p].nCand = ranks;
  return words > 0 ? used : 0;
}

}  // namespace tarvo
