// Cut refinement of joined Hangul components and the split record: when the
// writer joined a consonant and the vowel in one stroke, the cuts move to
// where the pen changes from one component to the next, and the turning
// points are divided there so that every component is made of whole strokes.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {
namespace hangul_split {

// Divides a written Hangul syllable into initial consonant, vowel and final consonant so that each
// part consists of whole strokes. HANGUL_RefineCuts reads the global feature record through the
// short accessors here and lets one rule, chosen by vowel code, move the initial cut and another
// the final cut. HANGUL_BuildSplitRecord then copies the turning points into a new record and
// closes a stroke at each cut, so the refined cuts must be in the hypothesis first. Heights grow
// downward: a smaller y lies higher up.
const FeaturePointRecord& S() { return gHangulFeatureRecord; }
int X(int j) { return S().points[j].x; }
int Y(int j) { return S().points[j].y; }
// Points outside the record count as class 0, so the rules may ask for a neighbour's class without
// a range test of their own.
int Cls(int j) { return j >= 0 && j < S().pointCount ? S().direction[j] : 0; }
int First(int s) {
  const FeaturePointRecord& r = S();
  // The clamp allows the stroke after the last one to be asked for; its start is the end of the
  // points.
  return r.strokeStart[std::clamp<int>(s, 0, r.strokeCount)];
}

void RuleA(int p, int F, int* ci) {
  const int s = p - 1;
  if (s < First(F)) return;
  int start = s;
  // When the step into p falls by at least as much as it goes left, and four or more points
  // without class 1 precede s, the walk starts two points earlier: p = 10 starts at 7 instead of
  // 9.
  if (Y(s) < Y(p) && X(s) - X(p) <= Y(p) - Y(s) && Cls(s) != 1 && s > First(F)) {
    int k = 0;
    for (int i = s - 1; i >= First(F) && Cls(i) != 1; --i) ++k;
    if (k >= 4) start = p - 3;
  }
  for (int i = start; i >= First(F); --i) {
    // The cut goes two points past a class 1 point, or three when a class 0 point follows it, but
    // then no further than p - 1: p = 10 and i = 8 give 9, not 11.
    if (Cls(i) == 1) {
      *ci = Cls(i + 1) == 0 ? std::min(i + 3, p - 1) : i + 2;
      return;
    }
    if (Cls(i) != 0 && (Y(i + 1) <= Y(i) || X(i) - X(i + 1) <= Y(i + 1) - Y(i))) {
      *ci = i + 1;
      return;
    }
  }
}

void RuleB(int* p, int F) {
  if (Cls(*p) != 2) return;
  const int limit = First(F + 1);
  int e = *p + 1;
  while (e < limit && Cls(e) == 2) ++e;
  // Leaves the last three points of a class 2 run to the vowel while the cut stays at the old p. A
  // run over points 5 to 9 has e = 10, so p moves from 5 to 7; runs of up to three points stay
  // whole.
  if (e - *p > 3) *p = e - 3;
}

void RuleC(int* p, int F, int* ci) {
  *ci = *p;
  // The old start is kept because *p may move below, while the backward tests must still begin
  // where the vowel began before.
  const int p0 = *p;
  if (p0 - 1 < 0) return;
  if (Cls(p0) == 1 && p0 < First(F + 1)) {
    const int limit = First(F + 1);
    int e = p0 + 1;
    while (e < limit && Cls(e) == 1) ++e;
    if (Cls(p0 - 1) == 1) return;
    if (e - p0 > 3 && std::abs(X(p0) - X(p0 + 1)) < 2 * std::abs(Y(p0) - Y(p0 + 1))) *p = e - 3;
  } else if (Cls(p0 - 1) == 1) {
    return;
  }
  if (Cls(p0 - 1) == 0 && Y(p0) < Y(p0 - 1) && 2 * std::abs(X(p0) - X(p0 - 1)) <= std::abs(Y(p0) - Y(p0 - 1))) {
    int i = p0 - 2;
    // Cls gives 0 for negative indexes too, so it is the test against the stroke's start that ends
    // this walk.
    while (Cls(i) == 0) {
      if (i <= First(F)) return;
      --i;
    }
    if (i > First(F) && Y(i + 2) < Y(i + 1) && 2 * std::abs(X(i + 2) - X(i + 1)) <= std::abs(Y(i + 2) - Y(i + 1)) &&
        Cls(i) == 2 && X(i) <= X(*p)) {
      *ci = i + 1;
    }
  }
}

void RuleD(int p, int F, int* ci) {
  for (int i = p - 1; i > First(F); --i) {
    if (Cls(i) == 2) {
      // The cut goes three points past a class 2 point, but not beyond p: with p = 10, i = 7 gives
      // 10, while i = 8 leaves the cut alone.
      if (i + 2 < p) *ci = i + 3;
      return;
    }
    if (Cls(i) != 0 && (Y(i) <= Y(i + 1) || std::abs(Y(i) - Y(i + 1)) < std::abs(X(i) - X(i + 1)))) {
      *ci = i + 1;
      return;
    }
  }
}

// The point from `from` down to (not including) `lower` nearest to height h;
// the walk ends at the first point above h, which wins when it is as near as
// the nearest so far or within 4 of it.
int Nearest(int from, int lower, int h) {
  int best = from;
  int bestD = std::abs(Y(from) - h);
  for (int i = from; i > lower; --i) {
    const int d = std::abs(Y(i) - h);
    // With h = 20 and heights 30, 21 and 18 met in turn, 21 leads with distance 1, yet 18 wins
    // with distance 2, as the limit is 1 + 4. A height of 14 in its place would lose with 6.
    if (Y(i) < h) {
      if (d <= bestD + 4) best = i;
      break;
    }
    if (d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

int TargetHeight(int q) {
  const int n = S().pointCount;
  int h = Y(n - 1);
  if (n >= 2 && Y(n - 2) < Y(q)) h = std::min(Y(n - 2), Y(n - 1));
  return h;
}

// Step lengths of rules E and F: the 1 is added before the absolute value.
int Dy(int j) { return std::abs(Y(j) - Y(j + 1) + 1); }
// Because of the added 1, a step toward larger x counts one short and a step back one over: 10 to
// 13 gives 2, 13 to 10 gives 4.
int Dx(int j) { return std::abs(X(j) - X(j + 1) + 1); }

void RuleE(int q, int L, int* cf) {
  const int K = S().strokeCount;
  const int N = S().pointCount;
  const int e = First(L + 1) - 1;
  if (!(q < e && Cls(q) != 1 && Y(q) < Y(q + 1))) return;
  int j = q;
  // Follows falling steps that are less than three times as high as wide, up to the stroke's last
  // point, a class 1 point or a step that no longer falls.
  while (3 * Dx(j) > Dy(j)) {
    ++j;
    if (j == e || Cls(j) == 1 || Y(j) >= Y(j + 1)) break;
  }
  const int t = j;
  if (t == q) return;
  // A walk that reaches the stroke's last point backs off by two, which leaves three points from
  // the cut on: q = 5 and e = 8 give 6. After only one or two steps the cut stays put.
  if (t == e) {
    if (t - q > 2) *cf = t - 2;
  } else {
    *cf = t;
  }
  if (L != K - 1) return;
  const int c = *cf;
  // If the points from the cut up to the last one are class 1 throughout, the cut goes back by
  // one, though never before q.
  int i = c;
  while (Cls(i) == 1 && i < N - 1) ++i;
  if (i == N - 1) {
    *cf = std::max(c - 1, q);
    return;
  }
  if (Y(N - 1) < Y(c) && c - 1 >= 0) {
    const int best = Nearest(c - 1, First(K - 1), TargetHeight(q));
    if (best > q) *cf = best;
  }
}

void RuleF(int q, int L, int* cf) {
  *cf = q;
  const int e = First(L + 1) - 1;
  if (!(q < e && Cls(q) != 1 && Y(q) < Y(q + 1))) return;
  int j = q;
  // The same walk as in rule E, but it ends at the first step at least as high as wide, and a walk
  // that reaches e leaves the cut there.
  while (Dx(j) > Dy(j)) {
    ++j;
    if (j == e || Cls(j) == 1 || Y(j) >= Y(j + 1)) break;
  }
  *cf = j;
}

void RuleG(int* q, int L, int* cf) {
  const int K = S().strokeCount;
  const int N = S().pointCount;
  if (L == K - 1 && Y(N - 1) < Y(*q)) {
    // Heights up to 57 pass this test (285 < 288) and 58 does not (290). For such a high vowel end
    // followed by a still higher point, end and cut both stay.
    if (5 * Y(*q) < 288 && *q + 1 < N && Y(*q + 1) < Y(*q)) return;
    const int h = TargetHeight(*q);
    if (*q - 1 <= First(L)) return;
    const int best = Nearest(*q - 1, First(L), h);
    *cf = best;
    *q = best;
    return;
  }
  const int c = *q;
  int t = c;
  const int limit = First(L + 1) - 3;
  if (c < limit && Cls(c) != 1 && Y(c) < Y(c + 1)) {
    while (std::abs(X(t) - X(t + 1)) > std::abs(Y(t) - Y(t + 1))) {
      ++t;
      if (t == limit || Cls(t) == 1 || Y(t) >= Y(t + 1)) break;
    }
  }
  *cf = t;
  int i = c - 1;
  // Goes back over flat falling steps before the old end. If they begin right after a class 2
  // point, the vowel ends at their first point while the cut stays at t; the turning points
  // between the two are later left out of the split record.
  if (i > First(L) && Y(i) < Y(i + 1) && std::abs(Y(i) - Y(i + 1)) < std::abs(X(i) - X(i + 1))) {
    for (;;) {
      --i;
      if (i <= First(L) || Y(i + 1) <= Y(i) || std::abs(X(i) - X(i + 1)) <= std::abs(Y(i) - Y(i + 1))) break;
    }
    if (Cls(i) == 2) *q = i + 1;
  }
}

// The split record under construction.
struct Writer {
  FeaturePointRecord* r;
  int closed = 0;
  int n = 0;
  int strokeFirst = 0;  // first point of the open stroke
  bool full = false;

  void Write(Point8 p, uint16_t index) {
    // A dropped point sets the flag, and the builder then empties the whole record, so a shortened
    // one is not handed on.
    if (n >= kHangulFeaturePoints) {
      full = true;
      return;
    }
    r->points[n] = p;
    r->inkIndex[n] = index;
    ++n;
  }
  void Close() {
    // An empty stroke is not closed, so Close may follow any copy loop and the stroke numbers stay
    // without gaps.
    if (n == strokeFirst) return;
    if (closed >= kMaxCharStrokes) {
      full = true;
      return;
    }
    r->strokeStart[++closed] = static_cast<int8_t>(n);
    strokeFirst = n;
  }
};

bool Near(Point8 a, Point8 b) { return std::abs(a.x - b.x) <= 3 && std::abs(a.y - b.y) <= 3; }

// Writes T's points of the stroke from *j on until one reaches the ink index
// of the cut (written too, *j left at it). 0: the stroke ended first,
// 1: exact hit, 2: overshoot.
int WriteUntil(const FeaturePointRecord& T, int* j, int end, uint16_t index, Writer* w) {
  while (*j < end) {
    w->Write(T.points[*j], T.inkIndex[*j]);
    if (T.inkIndex[*j] >= index) return T.inkIndex[*j] == index ? 1 : 2;
    ++*j;
  }
  return 0;
}

// Puts the cut point in place of the previous written point (when that one is
// not the stroke's first and lies near) or of the overshooting point, and
// closes the stroke after it.
void PlaceCut(Point8 cut, uint16_t index, Writer* w) {
  // Nothing is lost by replacing the overshooting point, since WriteUntil leaves *j at it for the
  // next part. With ink indexes 0, 10, 20, 40 and a cut at 30, 40 is written first and then gives
  // way to the cut.
  if (w->n - 2 > w->strokeFirst && Near(w->r->points[w->n - 2], cut)) --w->n;
  w->r->points[w->n - 1] = cut;
  w->r->inkIndex[w->n - 1] = index;
  w->Close();
}

}  // namespace hangul_split

void HANGUL_RefineCuts(SyllableHypothesis* h) {
  using namespace hangul_split;
  if (h == nullptr) return;
  const int v = h->vowelCode & ~0xF;
  int p = h->vowelFirstPoint, q = h->vowelLastPoint, ci = h->initialCut, cf = h->finalCut;
  const int F = h->vowelFirstStroke, L = h->vowelLastStroke;
  const int N = S().pointCount;
  if (p < 1 || q >= N || F < 0 || L >= S().strokeCount) return;
  // The initial rules run only while cut and vowel start coincide; a cut that already stands apart
  // is kept. Rules B and C may move p as well and leave the cut behind it.
  if (p == ci) {
    if (v >= 608 && v <= 864) {
      RuleA(p, F, &ci);
    } else if (v >= 384 && v <= 576) {
      RuleB(&p, F);
    } else if (v >= 192 && v <= 352) {
      RuleC(&p, F, &ci);
    } else if ((v >= 64 && v <= 160) || v == 896) {
      RuleD(p, F, &ci);
    }
  }
  if (q == cf && q + 1 < N) {
    if (v == 64 || v == 128 || v == 416) {
      RuleE(q, L, &cf);
    } else if (v == 384 || v == 576 || v == 832) {
      RuleF(q, L, &cf);
    } else {
      RuleG(&q, L, &cf);
    }
  }
  h->vowelFirstPoint = static_cast<int8_t>(p);
  h->vowelLastPoint = static_cast<int8_t>(q);
  h->initialCut = static_cast<int8_t>(ci);
  h->finalCut = static_cast<int8_t>(cf);
}

// The points p, q, ci and cf number the segment record, while the strokes are copied from the
// turning points. The ink index is what both records share, so positions are compared through it.
void HANGUL_BuildSplitRecord(SyllableHypothesis* h, const FeaturePointRecord* turning,
                             const FeaturePointRecord* segments, FeaturePointRecord* split) {
  using namespace hangul_split;
  if (h == nullptr || turning == nullptr || segments == nullptr || split == nullptr) return;
  const FeaturePointRecord& T = *turning;
  const FeaturePointRecord& Sg = *segments;
  const int F = h->vowelFirstStroke, L = h->vowelLastStroke;
  const int p = h->vowelFirstPoint, q = h->vowelLastPoint, ci = h->initialCut, cf = h->finalCut;
  if (F < 0 || L < F || L >= T.strokeCount || p < 0 || q >= Sg.pointCount || ci < 0 || cf < 0 ||
      cf >= kHangulFeaturePoints) {
    return;
  }
  Writer w{split};
  split->aspect = T.aspect;
  split->strokeStart[0] = 0;
  int j = 0;
  for (int s = 0; s < F; ++s) {
    for (j = T.strokeStart[s]; j < T.strokeStart[s + 1]; ++j) w.Write(T.points[j], T.inkIndex[j]);
    w.Close();
  }
  j = T.strokeStart[F];
  const int endF = T.strokeStart[F + 1];
  const uint16_t ip = Sg.inkIndex[p];
  const uint16_t ici = Sg.inkIndex[ci];
  // Initial cut.
  bool vowelStart = false;
  // A stroke that starts with the vowel has no consonant part to close. One that starts at or
  // after the cut has none either, but must still skip ahead to p when the cut lies before it.
  if (T.inkIndex[j] == ip) {
  } else if (T.inkIndex[j] >= ici) {
    vowelStart = ci != p;
  } else {
    const int hit = WriteUntil(T, &j, endF, ici, &w);
    if (hit == 1) {
      w.Close();
      vowelStart = ci != p;
    } else if (hit == 2) {
      PlaceCut(Sg.points[ci], ici, &w);
      // With cut and vowel start at the same point, that point is written twice: as the end of the
      // consonant and as the start of the vowel. A turning point close to it is then skipped
      // unless it is the stroke's last.
      if (ci == p) {
        w.Write(Sg.points[p], ip);
        if (j + 1 < endF && Near(T.points[j], Sg.points[ci])) ++j;
      } else {
        vowelStart = true;
      }
    }
  }
  if (vowelStart) {
    while (j < endF && T.inkIndex[j] < ip) ++j;
    if (j < endF && T.inkIndex[j] != ip) {
      w.Write(Sg.points[p], ip);
      if (Near(T.points[j], Sg.points[p])) ++j;
    }
  }
  // The number of closed strokes is also the index of the stroke now open, which is the vowel's
  // first.
  h->matchVowelStroke = static_cast<int8_t>(w.closed);
  if (L != F) {
    for (; j < endF; ++j) w.Write(T.points[j], T.inkIndex[j]);
    w.Close();
    for (int s = F + 1; s < L; ++s) {
      for (j = T.strokeStart[s]; j < T.strokeStart[s + 1]; ++j) w.Write(T.points[j], T.inkIndex[j]);
      w.Close();
    }
    j = T.strokeStart[L];
  }
  // Final cut.
  const int endL = T.strokeStart[L + 1];
  const uint16_t iq = Sg.inkIndex[q];
  // The vowel ends with its stroke, which the last loop has yet to write and close, hence the 1
  // added for the stroke after it.
  if (iq == T.inkIndex[endL - 1]) {
    h->matchFinalStroke = static_cast<int8_t>(w.closed + 1);
  } else {
    const int hit = WriteUntil(T, &j, endL, iq, &w);
    if (hit == 0) {
      h->matchFinalStroke = static_cast<int8_t>(w.closed);
    } else {
      if (hit == 1) {
        w.Close();
        ++j;
      } else {
        PlaceCut(Sg.points[q], iq, &w);
      }
      h->matchFinalStroke = static_cast<int8_t>(w.closed);
      const int cfc = std::min<int>(cf, Sg.pointCount - 1);
      const uint16_t icf = Sg.inkIndex[cfc];
      if (q == cf) {
        w.Write(Sg.points[cfc], icf);
        if (hit == 2 && j + 1 < endL && Near(T.points[j], Sg.points[q])) ++j;
      } else {
        while (j < endL && T.inkIndex[j] < icf) ++j;
        if (j < endL && T.inkIndex[j] != icf) {
          w.Write(Sg.points[cfc], icf);
          if (Near(T.points[j], Sg.points[cfc])) ++j;
        }
      }
    }
  }
  // The first round goes on from where the final cut left j; later strokes start at their own
  // first point.
  for (int s = L; s < T.strokeCount; ++s) {
    const int end = T.strokeStart[s + 1];
    if (s > L) j = T.strokeStart[s];
    for (; j < end; ++j) w.Write(T.points[j], T.inkIndex[j]);
    w.Close();
  }
  if (w.full) {
    split->strokeCount = 0;
    split->pointCount = 0;
    return;
  }
  split->strokeCount = static_cast<int8_t>(w.closed);
  split->pointCount = static_cast<int8_t>(w.n);
}

}  // namespace tarvo
