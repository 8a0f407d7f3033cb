// The one reading of a span of a Korean word lattice: its syllable reading
// and its single-jamo reading repaired for known confusions, then one of
// them kept or the span rejected, by the span's shape and the two scores.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/seg_paths.h"

namespace tarvo {
namespace {

// Settles how the strokes of segments i to j are read, working on copies S and J of the two
// candidate lists. Known confusions are repaired first by swapping another candidate to the front.
// Shape tests then mark a reading unfit or raise its working score, and finally scJ and scS are
// compared, lower being better. The order matters, because the working scores are taken after the
// swaps and the flags jUnfit and sUnfit steer the outcome. The lattice is only read, for
// neighbouring cells. An empty list stands for rejection, and a list kept by the final comparison
// carries its working score in its first candidate.
constexpr int32_t kRcCap = kNoReadingCost;

bool RcIsSyllable(uint16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool RcIsConsonantJamo(uint16_t c) { return c >= 0x3131 && c <= 0x314E; }
// Precomposed syllables are laid out as 0xAC00 + 588 * initial + 28 * medial + final, with 588 =
// 21 * 28. For 0xB9AC the offset is 3500, giving initial 5, medial 20 and final 0. The three
// functions mean something only for codes that pass RcIsSyllable.
int RcInitial(uint16_t c) { return (c - 0xAC00) / 588; }
int RcMedial(uint16_t c) { return ((c - 0xAC00) % 588) / 28; }
int RcFinal(uint16_t c) { return (c - 0xAC00) % 28; }

// The strokes of the span in the ink, 1-based.
struct SpanInk {
  // Stroke k owns the points from nStrokeEnd[first + k - 1] up to but not including
  // nStrokeEnd[first + k]. The accessors check nothing, so k must lie in 1..count and the stroke
  // must have a point.
  const INK_DATA* ink;
  int16_t first;
  int16_t count;
  const INK_POINT& FirstPoint(int k) const { return ink->udPoint[ink->nStrokeEnd[first + k - 1]]; }
  const INK_POINT& LastPoint(int k) const { return ink->udPoint[ink->nStrokeEnd[first + k] - 1]; }
  int Points(int k) const { return ink->nStrokeEnd[first + k] - ink->nStrokeEnd[first + k - 1]; }
  const INK_POINT& Point(int k, int index) const { return ink->udPoint[ink->nStrokeEnd[first + k - 1] + index]; }
  INK_BOX Box(int k) const {
    INK_BOX b;
    INK_GetBoundingBox(ink->udPoint, ink->nStrokeEnd[first + k - 1], ink->nStrokeEnd[first + k], &b);
    return b;
  }
  int Width(int k) const { const INK_BOX b = Box(k); return b.right - b.left; }
  int Height(int k) const { const INK_BOX b = Box(k); return b.bottom - b.top; }
  // y of the last point - y of the first point.
  int Extent(int k) const { return LastPoint(k).y - FirstPoint(k).y; }
  // Height of the box of the first `points` points of stroke k.
  int HeightOfFirst(int k, int points) const {
    // At least one point is taken, so a quarter of a three-point stroke, which rounds to 0, still
    // gives a valid box of height 0 instead of an empty range.
    const int16_t begin = ink->nStrokeEnd[first + k - 1];
    INK_BOX b;
    INK_GetBoundingBox(ink->udPoint, begin, static_cast<int16_t>(begin + std::max(points, 1)), &b);
    return b.bottom - b.top;
  }
  int HeightOfLast(int k, int points) const {
    const int16_t end = ink->nStrokeEnd[first + k];
    INK_BOX b;
    INK_GetBoundingBox(ink->udPoint, static_cast<int16_t>(end - std::max(points, 1)), end, &b);
    return b.bottom - b.top;
  }
  const INK_POINT& SpanFirst() const { return FirstPoint(1); }
  const INK_POINT& SpanLast() const { return LastPoint(count); }
  int SpanPoints() const { return ink->nStrokeEnd[first + count] - ink->nStrokeEnd[first]; }
  const INK_POINT& SpanPoint(int index) const { return ink->udPoint[ink->nStrokeEnd[first] + index]; }
};

// Index k >= 1 of code in the list with a score below `below`; 0 when none.
int FindAlternative(const RECOG_RESULT& list, uint16_t code, int32_t below) {
  // The search starts at 1 because slot 0 is the reading being questioned, which also frees 0 to
  // mean that nothing was found. The limit is strict: a score equal to `below` does not count.
  for (int k = 1; k < list.nCand && k < kMaxCandidates; ++k) {
    if (list.udCandList[k].unCode == code && list.udCandList[k].nScore < below) return k;
  }
  return 0;
}

// Whole entries change places, so the new leader brings its own score and box, and the old leader
// stays in the list at slot k.
void SwapToFront(RECOG_RESULT* list, int k) { std::swap(list->udCandList[0], list->udCandList[k]); }

bool FirstReads(const RECOG_RESULT* list, uint16_t code) {
  return list != nullptr && list->nCand > 0 && list->udCandList[0].unCode == code;
}

RECOG_RESULT Keep(const RECOG_RESULT& list, int32_t score) {
  RECOG_RESULT out = list;
  // Only the first candidate is rescored. The cap comes before the cast because the weights used
  // below can push a score past it. The list must not be empty, which the callers ensure.
  out.udCandList[0].nScore = static_cast<int16_t>(std::min(score, kRcCap));
  return out;
}

RECOG_RESULT Reject() { return RECOG_RESULT{}; }

}  // namespace

RECOG_RESULT HANGUL_ReconcileSpan(const INK_BOX& box, SEG_CELL* lattice, const INK_DATA* ink,
                                  const int16_t* boundaries, CHAR_INK_DATA*, const RECOG_RESULT& syllable,
                                  const RECOG_RESULT& jamo, int16_t n, int16_t i, int16_t j, int16_t r) {
  RECOG_RESULT S = syllable;
  RECOG_RESULT J = jamo;
  const int32_t W = box.right - box.left;
  const int32_t H = box.bottom - box.top;
  const int32_t R = r;
  // The strokes of segments i to j run from boundaries[i] up to boundaries[j + 1], so the boundary
  // array needs an entry after the last segment.
  const SpanInk span{ink, boundaries[i], static_cast<int16_t>(boundaries[j + 1] - boundaries[i])};
  const int K = span.count;
  auto cellList = [&](int a, int b) -> const RECOG_RESULT* {
    // A range outside the lattice gives null, so a look at the segment before the first one is
    // harmless: FirstReads takes null as a plain no.
    if (a < 0 || b < a || b >= n) return nullptr;
    return SEG_CellAt(lattice, static_cast<int16_t>(a), static_cast<int16_t>(b), n)->pResult;
  };
  // 1. A syllable reading that is no syllable.
  if (S.nCand > 0 && !RcIsSyllable(S.udCandList[0].unCode)) {
    // Such a reading stays unless it costs more than twice the jamo reading. With a jamo score of
    // 20, a score of 40 is kept and 41 gives way. Both lists leave here without repairs or
    // weights.
    return (J.nCand == 0 || S.udCandList[0].nScore <= 2 * J.udCandList[0].nScore) ? S : J;
  }
  // The flags collect verdicts for the outcome at the end. jUnfit, once set, is not cleared, while
  // sUnfit can be overwritten by later shape tests.
  bool jUnfit = false;
  bool sUnfit = false;
  bool skipSRepairs = false;
  // 2. Repairs of the jamo reading.
  if (J.nCand >= 2) {
    const uint16_t j0 = J.udCandList[0].unCode;
    // A rival may replace the leader only if it costs less than twice as much. The ink test beside
    // each lookup must agree as well.
    const int32_t twice = 2 * J.udCandList[0].nScore;
    int k = 0;
    if (j0 == 0x314F) {  // ㅏ / ㅅ
      // y grows downward, so ㅅ takes over when a two-stroke span ends in its lowest third. With H
      // = 90, the last point must lie more than 60 below the top.
      if ((k = FindAlternative(J, 0x3145, twice)) != 0 && K == 2 && (span.SpanLast().y - box.top) * 3 > 2 * H) {
        SwapToFront(&J, k);
      }
    } else if (j0 == 0x315F) {  // ㅟ / ㅠ
      if ((k = FindAlternative(J, 0x3160, twice)) != 0 && K == 3) {
        const INK_BOX b3 = span.Box(3);
        const INK_BOX b1 = span.Box(1);
        const INK_BOX b2 = span.Box(2);
        const int h12 = std::max(b1.bottom, b2.bottom) - std::min(b1.top, b2.top);
        // ㅠ needs a third stroke that covers the full height of the box, while the first two
        // strokes together also cover more than two thirds of it.
        if (b3.top <= box.top && b3.bottom >= box.bottom && 3 * h12 > 2 * H) SwapToFront(&J, k);
      }
    } else if (j0 == 0x3157) {  // ㅗ / ㅋ
      if ((k = FindAlternative(J, 0x314B, twice)) != 0 && K == 2 && 3 * std::abs(span.Width(1) - span.Width(2)) < W) {
        SwapToFront(&J, k);
      }
    } else if (j0 == 0x314C) {  // ㅌ / ㅕ
      // The last stroke moves right by less than half the span's width, or even moves left, which
      // does not suit the closing stroke of ㅌ.
      if (W > 2 * (span.SpanLast().x - span.FirstPoint(K).x)) {
        if ((k = FindAlternative(J, 0x3155, twice)) != 0) {
          SwapToFront(&J, k);
        } else {
          // With no ㅕ to swap in, the syllable list is left in its own order. If that list has
          // fewer than two candidates, the jamo reading is given up too.
          skipSRepairs = true;
          if (S.nCand < 2) jUnfit = true;
        }
      }
    } else if (j0 == 0x3131 && i == j && K == 1) {  // ㄱ / ㄲ or ㅐ
      const int kk = FindAlternative(J, 0x3132, twice);
      const int ka = FindAlternative(J, 0x3150, twice);
      // When both rivals are listed, the smaller index wins, which is the one ranked higher in the
      // list.
      k = kk == 0 ? ka : (ka == 0 ? kk : std::min(kk, ka));
      if (k != 0) {
        int walked = 0;
        int maxY = span.FirstPoint(1).y;
        // Follows the stroke from its start until it crosses the middle of the box, counting the
        // points passed and noting the lowest y reached on the way.
        for (int p = 1; p < span.Points(1) && span.Point(1, p).x < box.left + W / 2; ++p) {
          ++walked;
          maxY = std::max<int>(maxY, span.Point(1, p).y);
        }
        // The left half must hold more than a fifth of the points and dip below 26/56 of the
        // height. With 20 points, walked = 4 passes since 20 < 25, and walked = 3 fails since 20 <
        // 20 is false.
        if (span.Points(1) < 5 * (walked + 1) && (maxY - box.top) * 56 > 26 * H) {
          if (J.udCandList[k].unCode == 0x3132) {
            skipSRepairs = true;
            if (S.nCand < 2) jUnfit = true;
          } else {
            SwapToFront(&J, k);
          }
        }
      }
    }
  }
  // 3. Repairs of the syllable reading.
  if (!skipSRepairs && S.nCand >= 2) {
    const uint16_t s0 = S.udCandList[0].unCode;
    const int32_t twice = 2 * S.udCandList[0].nScore;
    int k = 0;
    if (s0 == 0xB77C || s0 == 0xB2C8) {  // 라 니 / 리
      // 리 is accepted only for two segments whose first reads ㄹ on its own, leaving the second
      // segment for the vowel.
      if ((k = FindAlternative(S, 0xB9AC, twice)) != 0 && j == i + 1 && FirstReads(cellList(i, i), 0x3139)) {
        SwapToFront(&S, k);
      }
    } else if (s0 == 0xAE30 || s0 == 0xB07C) {  // 기 끼 / 에
      if ((k = FindAlternative(S, 0xC5D0, twice)) != 0 && K == 2) {
        // m becomes the index of the first point that moves right, or the full count if none does.
        // The swap needs this opening run to exceed a seventh of the stroke: of 21 points, m = 4
        // passes and m = 3 does not.
        int m = span.Points(1);
        for (int p = 1; p < span.Points(1); ++p) {
          if (span.Point(1, p).x > span.Point(1, p - 1).x) {
            m = p;
            break;
          }
        }
        if (span.Points(1) < 7 * m) SwapToFront(&S, k);
      }
    } else if (s0 == 0xAC81 || s0 == 0xB08D) {  // 겁 낍 / 집
      if ((k = FindAlternative(S, 0xC9D1, twice)) != 0 && K == 7) {
        const int h1 = span.Height(1), w1 = span.Width(1), h2 = span.Height(2), w2 = span.Width(2);
        if ((s0 == 0xB08D && (h1 > 2 * h2 || w1 > 2 * w2)) || (s0 == 0xAC81 && h1 < 4 * h2)) SwapToFront(&S, k);
      }
    } else if (s0 == 0xB294 && S.udCandList[1].unCode == 0xB298) {  // 는 / 늘
      // The rival is held to 1.5 times the leader's score here, not twice. A leader at 40 can be
      // replaced by a 59 but not by a 60. The third stroke must also start flat, its first quarter
      // covering at most a fifth of its height.
      if (3 * S.udCandList[0].nScore > 2 * S.udCandList[1].nScore && K == 3 &&
          5 * span.HeightOfFirst(3, span.Points(3) / 4) <= span.Height(3)) {
        SwapToFront(&S, 1);
      }
    }
  }
  // 4. The jamo reading's fitness.
  int32_t scJ = J.nCand > 0 ? J.udCandList[0].nScore : kRcCap;
  int32_t scS = S.nCand > 0 ? S.udCandList[0].nScore : kRcCap;
  const bool hasS = S.nCand > 0;
  const uint16_t j0 = J.nCand > 0 ? J.udCandList[0].unCode : 0;
  if (J.nCand == 0 || J.udCandList[0].nScore > 118) jUnfit = true;
  if (J.nCand > 0) {
    // toE skips the general size and stroke tests for jamo that have passed a test of their own. A
    // fitting ㅡ is wider than 2.4 times its height and would fail the general limit on W / H.
    bool toE = false;
    if (RcIsConsonantJamo(j0)) {
      if (31 * W <= 10 * H || 5 * W < R) jUnfit = true;
    } else if (j0 == 0x3161) {
      if (5 * W <= 12 * H) jUnfit = true;
      else toE = true;
    }
    if (!toE) {
      // Vowels written around a vertical stroke may be very narrow. When such a vowel fills the
      // whole word, the size limits are waived.
      const bool upright = (j0 >= 0x314F && j0 <= 0x3156) || j0 == 0x3163;
      if (!(upright && j - i + 1 == n)) {
        // The span must be less than 3.5 times as tall as wide, less than 2.4 times as wide as
        // tall, and between 0.01 and 2.23 times R in width.
        if (2 * H >= 7 * W || 100 * W < R || 100 * W > 223 * R || 5 * W >= 12 * H) jUnfit = true;
        if (j0 == 0x3157) {
          if (50 * W <= 21 * H) jUnfit = true;
          else toE = true;
        }
      }
    }
    if (!toE) {
      if (j0 == 0x3153 && K == 2) {
        // The second stroke of ㅓ has to start within 2/7 of the width to the right of where the
        // first one ended.
        if (!((span.FirstPoint(2).x - span.LastPoint(1).x) * 7 < 2 * W)) jUnfit = true;
      } else if (j0 == 0x3148 && J.nCand >= 2) {
        if (J.udCandList[1].unCode == 0x314F) {
          if (span.Extent(K) < 6) jUnfit = true;
        } else if (K == 2 && W > 2 * span.Width(1) && H > 4 * span.Height(2)) {
          jUnfit = true;
        }
      } else if (j0 == 0x3150 && K == 3) {
        if (span.Extent(3) > 2 * span.Extent(1)) {
          jUnfit = true;
        } else if (J.nCand >= 2 && J.udCandList[1].unCode == 0x3142) {
          int wide = 0;
          for (int s = 1; s <= 3; ++s) wide += span.Width(s) > W / 2;
          // At least two strokes wider than half the box speak for ㅂ, the runner-up, because ㅐ has
          // two upright strokes.
          if (wide >= 2) jUnfit = true;
        }
      }
    }
    // e. Compound finals, archaic jamo and most vowels read too cheaply.
    if (j0 == 0x3135 || j0 == 0x3136 || (j0 >= 0x313A && j0 <= 0x3140) || (j0 >= 0x3165 && j0 <= 0x3182) ||
        (j0 >= 0x314F && j0 <= 0x3163 && j0 != 0x3157 && j0 != 0x315C && j0 != 0x3160 && j0 != 0x3161)) {
      // Integer arithmetic rounds down, so 50 becomes 63. The candidate in J keeps its unweighted
      // score, and later code uses both values.
      scJ = scJ * 127 / 100;
    }
    // f. ㄲ
    if (j0 == 0x3132) {
      const INK_BOX last = span.Box(K);
      bool fine = 3 * (last.right - last.left) > last.bottom - last.top;
      if (fine && K == 2) {
        const INK_BOX b1 = span.Box(1);
        // The first stroke must not be too tall for its width, and the gap between the strokes
        // must stay under 0.3 of their combined width.
        fine = 100 * (b1.bottom - b1.top) < 331 * (b1.right - b1.left) &&
               3 * (last.right - b1.left) > 10 * (last.left - b1.right) &&
               100 * span.LastPoint(1).y >= 56 * span.LastPoint(2).y;
      }
      if (!fine) jUnfit = true;
    }
    // g. ㄳ over two segments whose first does not read ㄱ.
    if (j0 == 0x3133 && j == i + 1) {
      const RECOG_RESULT* single = cellList(i, i);
      if (single != nullptr && single->nCand > 0 && single->udCandList[0].unCode != 0x3131) jUnfit = true;
    }
    // h. Single segments.
    if (i == j) {
      if (j0 == 0x3137) {
        if (W > 2 * (span.SpanLast().x - box.left)) scJ = scJ * 37 / 20;
      } else if (j0 == 0x314A && K == 2) {
        if (5 * (span.FirstPoint(2).y - span.LastPoint(1).y) > 3 * H) jUnfit = true;
      } else if (j0 == 0x3134 || j0 == 0x3139) {
        // Square means W / H between 5/9 and 9/5, limits included. For H = 90 that is a width from
        // 50 to 162.
        const bool square = !(5 * W > 9 * H) && !(9 * W < 5 * H);
        if (square) {
          if (j0 == 0x3139) {
            const int count = span.SpanPoints();
            const int spread = span.SpanLast().x - span.SpanFirst().x;
            const int middle = span.SpanPoint(count * 2 / 3).x - span.SpanPoint(count / 3).x;
            // ㄹ is charged 2.24 times its score if the middle third of its points yields at least
            // a tenth of the total rightward travel. Otherwise the cell before it is consulted.
            if (spread <= 10 * middle) {
              scJ = scJ * 56 / 25;
            } else {
              const RECOG_RESULT* previous = cellList(i - 1, i - 1);
              if (FirstReads(previous, 0x3139)) {
                const INK_BOX& pb = previous->udCandList[0].udBox;
                // A ㄹ narrower than 0.6 of a ㄹ just before it is made five times as expensive.
                if (5 * W < 3 * (pb.right - pb.left)) scJ = 5 * scJ;
              }
            }
          }
        } else if (j0 == 0x3139) {
          scJ = 5 * scJ;
        } else if (hasS) {
          jUnfit = true;
        } else {
          scJ = scJ * 19 / 10;
          sUnfit = true;
        }
      } else if (j0 == 0x3161) {
        if (!(W > 2 * H)) {
          if (hasS) {
            jUnfit = true;
          } else {
            scJ = scJ * 37 / 20;
            sUnfit = true;
          }
        }
      }
    }
  }
  // Without a syllable candidate the jamo reading stands or falls alone. This return also
  // guarantees that the code below can read S.udCandList[0].
  if (!hasS) return jUnfit ? Reject() : Keep(J, scJ);
  // 5. The span's shape against a whole syllable.
  const uint16_t s0 = S.udCandList[0].unCode;
  const int32_t ssc = S.udCandList[0].nScore;
  const int fin = RcFinal(s0);
  const int md = RcMedial(s0);
  if ((13 * R >= 32 * W && 7 * R >= 32 * H) || 5 * W > 12 * R || 1000 * W < 217 * R || 5 * W >= 12 * H ||
      (n >= 2 && s0 == 0xAE30 && 50 * H >= 209 * W) || (n >= 2 && (s0 == 0xB77C || s0 == 0xB2C8) && 269 * W <= 100 * H) ||
      (n >= 2 && s0 == 0xC2DC && 261 * W <= 100 * H) || (fin != 0 && 56 * W >= 93 * H) ||
      (s0 == 0xAE30 && n >= 2 && K == 2 && 55 * span.Extent(1) < 11 * span.Extent(2))) {
    sUnfit = true;
  }
  // This test and the ones below assign the verdict instead of adding to it, so they can clear
  // what the general limits set. Their order therefore matters.
  if (s0 == 0xB514 && n >= 2 && K == 3) sUnfit = 3 * H >= 20 * span.Height(2);
  // The limit looks at the list's own score ssc, not the working score scS. The medial index 2 is
  // ㅑ.
  if (j - i + 1 >= 3 && md == 2 && fin == 0 && ssc < 48) sUnfit = 53 * W > 116 * H;
  if (j - i + 1 <= 2 && fin == 0) {
    if (md == 8) {
      // ㅗ ends in a broad horizontal stroke. If the last stroke is narrower than 0.63 of the span,
      // the syllable costs a tenth more.
      if (100 * span.Width(K) < 63 * W) scS = scS * 11 / 10;
    } else {
      const int ini = RcInitial(s0);
      // Syllables starting with ㄲ, ㄸ, ㅃ, ㅆ or ㅉ are exempt from the width limit of 90/43 times the
      // height and keep the earlier verdict.
      if (!(ini == 1 || ini == 4 || ini == 8 || ini == 10 || ini == 13)) sUnfit = 43 * W > 90 * H;
    }
  }
  // 6. Outcome.
  if (sUnfit && jUnfit) return Reject();
  if (sUnfit) return Keep(J, scJ);
  // A winning syllable is still rejected if the jamo score is at most 64/120 of its own. With scS
  // = 60, scJ = 32 rejects the span and 33 keeps the syllable. An unfit jamo's score counts here
  // too.
  auto sWins = [&]() { return 120 * scJ <= 64 * scS ? Reject() : Keep(S, scS); };
  bool applied = false;
  bool wins = false;
  if (!jUnfit) {
    auto anyBelow = [&](uint16_t code, int32_t limit) {
      for (int k = 0; k < S.nCand && k < kMaxCandidates; ++k) {
        if (S.udCandList[k].unCode == code && S.udCandList[k].nScore < limit) return true;
      }
      return false;
    };
    auto widerOf12 = [&]() { return span.Width(1) >= span.Width(2) ? 1 : 2; };
    // Pairs that are easily confused get their own rule in place of the general ratio. For 는
    // against ㄹ with scJ = 40, the syllable wins at 51 (5100 < 5160) but not at 52. In the shape
    // rules the stroke count is tested first, so that no stroke outside the span is measured.
    if (s0 == 0xB294 && (j0 == 0x314C || j0 == 0x3139)) {
      applied = true, wins = 100 * scS < 129 * scJ;
    } else if (s0 == 0xAD6D && j0 == 0x3139) {
      applied = true, wins = 50 * scS < 67 * scJ;
    } else if (s0 == 0xB098 && j0 == 0x3139) {
      applied = true, wins = 100 * scS < 137 * scJ;
    } else if (s0 == 0xACE0 && j0 == 0x3157) {
      applied = true, wins = K == 2 && 3 * span.Height(widerOf12()) > H;
    } else if (s0 == 0xC73C && j0 == 0x3157) {
      applied = true;
      wins = K == 2 && W <= 4 * span.Width(widerOf12()) && H > span.Height(1) + span.Height(2);
    } else if (anyBelow(0xC758, 2 * J.udCandList[0].nScore) && j0 == 0x3155) {
      applied = true, wins = K == 3 && W > 2 * span.Width(1);
    } else if (s0 == 0xC5B4 && j0 == 0x3131) {
      applied = true, wins = K == 1 && H < 4 * span.HeightOfFirst(1, span.Points(1) / 3);
    } else if (s0 == 0xADF8 && j0 == 0x3139) {
      applied = true, wins = 50 * scS < 69 * scJ;
    } else if ((s0 == 0xB9AC || s0 == 0xB798) && j0 == 0x3139) {
      applied = true, wins = 21 * scJ > 20 * scS;
    } else if (s0 == 0xB85C && j0 == 0x3139) {
      applied = true, wins = 100 * scS < 129 * scJ;
    } else if (s0 == 0xACE0 && j0 == 0x3139) {
      applied = true, wins = 31 * scJ > 23 * scS;
    } else if ((s0 == 0xACE0 || s0 == 0xB3C4) && j0 == 0x3137) {
      applied = true, wins = 27 * scJ > 20 * scS;
    } else if (anyBelow(0xC624, 2 * scJ) && j0 == 0x314A) {
      applied = true, wins = K == 1 && 5 * span.HeightOfLast(1, span.Points(1) / 4) < H;
    } else if ((s0 == 0xB85C || s0 == 0xBAA8 || s0 == 0xC624) && j0 == 0x3157) {
      applied = true, wins = 100 * scS < 117 * scJ;
    } else if (s0 == 0xADFC && j0 == 0x314C) {
      applied = true, wins = 125 * scS < 128 * scJ;
    } else if (s0 == 0xAC70 && j0 == 0x3132) {
      applied = true;
      if (K == 2) {
        const INK_BOX b2 = span.Box(2);
        // 거 wins when the second stroke starts in the lower half of its own box. If it does not,
        // and the first stroke reaches lower than the second, the syllable is ruled out, which is
        // why sUnfit is tested again below.
        wins = (b2.bottom - b2.top) <= 2 * (span.FirstPoint(2).y - b2.top);
        if (!wins && span.Box(1).bottom > b2.bottom) sUnfit = true;
      }
    }
    if (sUnfit) return Keep(J, scJ);
    // Losing a pair rule does not settle the matter for the jamo. The general comparison further
    // down still follows.
    if (applied && wins) return sWins();
    if (((s0 == 0xAE0D || s0 == 0xB2A5) && j0 == 0x314E) || ((s0 == 0xAE0B || s0 == 0xB2A3) && j0 == 0x314A)) {
      // These pairs lean towards the jamo: with scJ = 50 it is kept once scS reaches 44, although
      // the general ratio would then choose the syllable.
      if (23 * scS > 20 * scJ) return Keep(J, scJ);
    }
  } else {
    return sWins();
  }
  // The general rule favours the syllable by about 1.22. With scJ = 100, the syllable is kept up
  // to a score of 121 and loses at 122.
  if (609 * scJ >= 500 * scS) return Keep(S, scS);
  // The jamo is ahead on score here, so the last stroke decides: 바 is kept if it descends by at
  // most 4 units, and ㅄ otherwise.
  if (j0 == 0x3144 && s0 == 0xBC14) return span.Extent(K) <= 4 ? Keep(S, scS) : Keep(J, scJ);
  if (j0 == 0x3133 && s0 == 0xAC00) return span.Extent(K) <= 4 ? Keep(S, scS) : Keep(J, scJ);
  if (j0 == 0x3141 && s0 == 0xB108 && K > 1) {
    // 너 is kept when the first stroke starts more than 10 units above the second.
    return span.FirstPoint(1).y - span.FirstPoint(2).y < -10 ? Keep(S, scS) : Keep(J, scJ);
  }
  return Keep(J, scJ);
}

}  // namespace tarvo
