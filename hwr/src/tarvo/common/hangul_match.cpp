// Elastic matching of Hangul component patterns against the Korean stroke
// templates: stroke by stroke against the templates of the pattern's bucket,
// and as one sequence against the neighbouring buckets when nothing there is
// close. The matches go into a short list that the recognizers pop best first.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/model_reader.h"

namespace tarvo {
namespace hangul_match {

constexpr int kMaxListEntries = 40;
// One below the array size, so Enter stops with the last slot still free.
constexpr int kListFull = 39;
constexpr int kMaxSide = 60;
// Ceiling of a warp cost and also the value for "no match"; both matchers drop totals above 599.
constexpr int kCap = 600;
constexpr int kGoodEnough = 100;

// Both tables are indexed by AngleIndex in steps of 15 degrees. Differences fold to at most 180,
// so index 12 is the last and 13 entries are enough.
constexpr int kDirectionCost[13] = {0, 1, 2, 3, 4, 5, 7, 9, 11, 14, 17, 20, 23};
constexpr int kTurnCost[13] = {0, 0, 4, 8, 16, 32, 48, 64, 80, 96, 112, 128, 144};

// The row is the pattern kind, the column half of the combined point count. Score reads it only
// below 60 points, which keeps the column under 30.
constexpr int kSizeCorrection[6][30] = {
    {0, 0, 25, 12, 17, 8, 12, 7, 7, 4, 2, 2, 2, 0, -4, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 25, 16, 16, 9, 9, 5, 3, 1, -1, -1, -2, -4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 8, 1, 0, -3, -2, -5, -6, -7, -11, -13, -13, -13, -13, -18, -12, -22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 24, 15, 10, 4, 1, -1, -1, 1, -1, -4, -4, 0, -2, -1, 2, -5, -5, -4, -4, -3, -3, -2, -2, 0, -3, 1, 0},
    {0},
    {0, 0, 0, 25, 15, 8, 3, -1, -4, -4, -3, -3, -7, -8, -4, -5, -3, -2, -1, -1, -2, -2, -3, 2, 2, 1, 2, -3, 1, 5},
};

// tpl is borrowed from the template bucket and must stay valid while the list is in use. A score
// of kHangulNoMatch marks an entry already popped.
struct Entry {
  int16_t score;
  const KoreanTemplate* tpl;
  int16_t strokes;
};

// One list shared by all callers: it carries matches from TPL_MatchBucket to TPL_PopBestMatch, and
// a new match call discards what was not popped.
Entry gList[kMaxListEntries];
uint16_t gCount = 0;

// A point sequence prepared for the warp: points, directions, turns, and
// whether each point starts a stroke.
struct Sequence {
  int n;
  Point8 p[kMaxSide];
  int d[kMaxSide];
  int u[kMaxSide];
  bool start[kMaxSide];
};

struct Work {
  Sequence a;  // template
  Sequence b;  // input
  int cost[kMaxSide][kMaxSide];
  int warp[kMaxSide][kMaxSide];
};

// Scratch space overwritten for each stroke or template, so nothing in it survives to the next
// comparison.
Work gWork;

int FoldHalf(int t) {
  while (t > 180) t -= 360;
  while (t < -180) t += 360;
  return t;
}

// Folds the difference around the circle first: 350 becomes 10 and index 0, 100 gives index 6.
int AngleIndex(int difference) {
  const int a = std::abs(difference) % 360;
  return std::min(a, 360 - a) / 15;
}

void TPL_AngleSequences(Sequence* s) {
  const int n = s->n;
  // A single point has no segment; without this branch the code below would read d[-1]. The
  // sequence must hold at least one point.
  if (n == 1) {
    s->d[0] = 0;
    s->u[0] = 0;
    return;
  }
  for (int i = 0; i + 1 < n; ++i) s->d[i] = TPL_Angle(s->p[i].x, s->p[i].y, s->p[i + 1].x, s->p[i + 1].y, 360);
  s->d[n - 1] = s->d[n - 2];
  for (int i = 1; i + 1 < n; ++i) s->u[i] = FoldHalf(s->d[i] - s->d[i - 1]);
  // The ends have no turn, so their direction fills the slot. LocalCosts does not read u at the
  // ends.
  s->u[0] = s->d[0];
  s->u[n - 1] = s->d[n - 1];
}

// Merges runs of short segments of points [0, n) into their average points;
// the last point stays as it is.
void TPL_MergeShortSegments(const Point8* in, const bool* starts, int n, Sequence* out) {
  out->n = 0;
  if (n <= 0) return;
  int total = 0;
  for (int i = 0; i + 1 < n; ++i) total += std::abs(in[i + 1].x - in[i].x) + std::abs(in[i + 1].y - in[i].y);
  // A segment is short when its city-block length is under a quarter of total / n. With n = 10 and
  // total = 200, length 4 is short because 200 > 160, and length 5 is not.
  auto isShort = [&](int i) {
    const int length = std::abs(in[i + 1].x - in[i].x) + std::abs(in[i + 1].y - in[i].y);
    return total > 4 * n * length;
  };
  int i = 0;
  while (i < n - 1) {
    // A short following segment takes the next point into the group, as
    // long as that point is not the last one.
    int k = i;
    while (k + 1 < n - 1 && isShort(k)) ++k;
    const int end = k + 1;  // one past the group
    int sx = 0, sy = 0;
    bool start = false;
    for (int k = i; k < end; ++k) {
      sx += in[k].x;
      sy += in[k].y;
      // A merged point counts as a stroke start if any point of its group was one.
      start = start || (starts != nullptr && starts[k]);
    }
    const int count = end - i;
    out->p[out->n] = {static_cast<uint8_t>(sx / count), static_cast<uint8_t>(sy / count)};
    out->start[out->n] = start;
    ++out->n;
    i = end;
  }
  // Added outside the loop, so a one-point input still gives one output point and the real end of
  // the stroke is not averaged away.
  out->p[out->n] = in[n - 1];
  out->start[out->n] = starts != nullptr && starts[n - 1];
  ++out->n;
}

// Copies points without merging.
void CopySequence(const Point8* in, const bool* starts, int n, Sequence* out) {
  // n must not exceed kMaxSide and starts must not be null; MatchWhole checks the sizes before
  // calling.
  out->n = n;
  for (int i = 0; i < n; ++i) {
    out->p[i] = in[i];
    out->start[i] = starts[i];
  }
}

void LocalCosts(Work* w) {
  const Sequence& a = w->a;
  const Sequence& b = w->b;
  for (int r = 0; r < a.n; ++r) {
    for (int c = 0; c < b.n; ++c) {
      const int dx = std::abs(a.p[r].x - b.p[c].x);
      const int dy = std::abs(a.p[r].y - b.p[c].y);
      const int dd = AngleIndex(a.d[r] - b.d[c]);
      // At an end of either sequence there is no turn to compare, so the direction costs its full
      // amount there; inside, it counts half beside the turn.
      const bool inner = r > 0 && r + 1 < a.n && c > 0 && c + 1 < b.n;
      const int extra = inner ? kTurnCost[AngleIndex(a.u[r] - b.u[c])] + kDirectionCost[dd] / 2 : kDirectionCost[dd];
      // Inner example: dx 10, dy 20, directions 45 degrees apart and turns 30 apart give 10 + 18 +
      // (4 + 1) = 33.
      w->cost[r][c] = dx + 9 * dy / 10 + extra;
    }
  }
}

// Dynamic time warping of T template rows against I input columns inside the
// slope band; at most 600.
int TPL_Warp(Work* w) {
  const int T = w->a.n;
  const int I = w->b.n;
  auto k = [&](int r, int c) { return (r < 0 || c < 0) ? kCap : w->cost[r][c]; };
  // Limits the path to slopes between 1/3 and 3 as seen from both corners. With T = I = 7, row 2
  // allows columns 1 to 4.
  auto admissible = [&](int r, int c) {
    if (r < 0 || c < 0 || r >= T || c >= I) return false;
    const int low = std::max((r + 2) / 3, I - 1 - 3 * (T - 1 - r));
    const int high = std::min(3 * r, I - 1 - (T + 1 - r) / 3);
    return low <= c && c <= high;
  };
  // Far above kCap, so a cell no path reaches stays distinct from one whose cost was capped at
  // 600.
  constexpr int kUnreached = 1 << 30;
  for (int r = 0; r < T; ++r) {
    for (int c = 0; c < I; ++c) w->warp[r][c] = kUnreached;
  }
  // Fails when one side is too long for slope 3, for instance 5 rows against 14 columns. Merging
  // can cause this even after the point ratio passed.
  if (!admissible(0, 0)) return kCap;
  // The start cell weighs 2, like a diagonal step. Each step weighs as much as the rows plus
  // columns it advances, so paths of different shape carry the same total weight and stay
  // comparable.
  w->warp[0][0] = std::min(kCap, 2 * k(0, 0));
  auto from = [&](int r, int c) { return admissible(r, c) ? w->warp[r][c] : kUnreached; };
  for (int r = 1; r < T; ++r) {
    for (int c = 0; c < I; ++c) {
      if (!admissible(r, c)) continue;
      int best = kUnreached;
      // Capping at each step makes a hopeless path settle at 600 instead of growing.
      auto consider = [&](int base, int added) {
        if (base >= kUnreached) return;
        best = std::min(best, std::min(kCap, base + added));
      };
      consider(from(r - 1, c - 1), 2 * k(r, c));
      const int d21 = from(r - 2, c - 1);
      consider(d21, std::min(2 * k(r - 1, c) + k(r, c), k(r - 1, c - 1) + 2 * k(r, c)));
      const int d31 = from(r - 3, c - 1);
      // Three rows for one column weigh 4 in total; the variants differ in which row the column
      // advances at. The column steps below mirror this.
      consider(d31, std::min({2 * k(r - 2, c) + k(r - 1, c) + k(r, c), k(r - 2, c - 1) + 2 * k(r - 1, c) + k(r, c),
                              k(r - 2, c - 1) + k(r - 1, c - 1) + 2 * k(r, c)}));
      const int d12 = from(r - 1, c - 2);
      consider(d12, std::min(2 * k(r, c - 1) + k(r, c), k(r - 1, c - 1) + 2 * k(r, c)));
      const int d13 = from(r - 1, c - 3);
      consider(d13, std::min({2 * k(r, c - 2) + k(r, c - 1) + k(r, c), k(r - 1, c - 2) + 2 * k(r, c - 1) + k(r, c),
                              k(r - 1, c - 2) + k(r - 1, c - 1) + 2 * k(r, c)}));
      w->warp[r][c] = best;
    }
  }
  const int result = w->warp[T - 1][I - 1];
  return result >= kUnreached ? kCap : std::min(result, kCap);
}

// Matches the slope limit of the warp: 5 points against 13 pass, since 3 * 5 - 2 = 13, but 5
// against 14 do not.
bool PassesPointRatio(int p, int q) { return 3 * std::min(p, q) - 2 >= std::max(p, q); }

int TemplatePoints(const KoreanTemplate* t) { return t->points; }

// Enters a score; false when the list is full and the scan must end.
bool Enter(const KoreanTemplate* t, int score, int strokes) {
  // Checked before the search for the same code, so a full list does not take improvements either.
  if (gCount >= kListFull) return false;
  for (int i = 0; i < gCount; ++i) {
    if (gList[i].score != kHangulNoMatch && gList[i].tpl->code == t->code) {
      // One entry per code: the lower score wins, and on a tie the template with more points.
      if (score < gList[i].score ||
          (score == gList[i].score && TemplatePoints(t) > TemplatePoints(gList[i].tpl))) {
        gList[i] = {static_cast<int16_t>(score), t, static_cast<int16_t>(strokes)};
      }
      return true;
    }
  }
  gList[gCount++] = {static_cast<int16_t>(score), t, static_cast<int16_t>(strokes)};
  return true;
}

// Score of a total cost over N points, with the size correction; -1 when the
// template is not to be kept.
int Score(int total, int n, int kind) {
  if (n <= 0) return -1;
  // For kind 0, total 120 over 20 points gives 30, and the correction in column 10 adds 2, making
  // 32.
  int score = 5 * total / n;
  if (n < 60) score += kSizeCorrection[kind][n / 2];
  // The correction may push a perfect match below 0; scores are unsigned.
  score = std::max(score, 0);
  return score > 299 ? -1 : score;
}

// Every stroke of a template or pattern must hold at least one point: the
// match reads the first and the last point of each.
bool ValidTemplate(const KoreanTemplate* t) {
  // strokeStart holds one entry more than there are strokes, the last equal to the point count.
  // Strictly rising starts rule out empty strokes.
  if (t->strokes == 0 || t->strokes > kHangulPatternStrokes) return false;
  if (t->strokeStart[0] != 0 || t->strokeStart[t->strokes] != t->points) return false;
  for (int s = 0; s < t->strokes; ++s) {
    if (t->strokeStart[s] >= t->strokeStart[s + 1]) return false;
  }
  return true;
}

bool ValidPattern(const InputPattern* p) {
  // The limit on kind also keeps the row index of kSizeCorrection within its six rows.
  if (p->kind > 5 || p->strokeCount == 0 || p->strokeCount > kHangulPatternStrokes ||
      p->pointCount > kHangulPatternPoints || p->strokeStart[0] != 0 ||
      p->strokeStart[p->strokeCount] != p->pointCount) {
    return false;
  }
  for (int s = 0; s < p->strokeCount; ++s) {
    if (p->strokeStart[s] >= p->strokeStart[s + 1]) return false;
  }
  return true;
}

Point8 TemplatePoint(const KoreanTemplate* t, int i) { return {t->xy[2 * i], t->xy[2 * i + 1]}; }

// Stroke by stroke against the templates of one bucket; false when the list
// filled up.
bool MatchExact(const KoreanBucket* bucket, const InputPattern* pattern, uint16_t codeClass) {
  const int kind = pattern->kind;
  const int strokes = pattern->strokeCount;
  const KoreanTemplate* t = bucket->first;
  for (int n = 0; n < bucket->count && t != nullptr; ++n, t = t->next) {
    // Cheap filters come first: code class, equal stroke count, then the point ratio of each
    // stroke. The warp runs only for templates that pass them all.
    if (TPL_CodeMismatch(kind, codeClass, t->code)) continue;
    if (!ValidTemplate(t) || t->strokes != strokes) continue;
    bool ratio = true;
    for (int s = 0; s < strokes && ratio; ++s) {
      ratio = PassesPointRatio(pattern->strokeStart[s + 1] - pattern->strokeStart[s],
                               t->strokeStart[s + 1] - t->strokeStart[s]);
    }
    if (!ratio) continue;
    int total = 0;
    bool kept = true;
    for (int s = 0; s < strokes && kept; ++s) {
      const int p0 = pattern->strokeStart[s], p = pattern->strokeStart[s + 1] - p0;
      const int q0 = t->strokeStart[s], q = t->strokeStart[s + 1] - q0;
      // A stroke too long for the work arrays keeps this value, which pushes the total past 599
      // and drops the template.
      int cost = kCap;
      if (p <= kMaxSide && q <= kMaxSide && p > 0 && q > 0) {
        Point8 tp[kMaxSide];
        for (int i = 0; i < q; ++i) tp[i] = TemplatePoint(t, q0 + i);
        TPL_MergeShortSegments(tp, nullptr, q, &gWork.a);
        TPL_MergeShortSegments(pattern->points + p0, nullptr, p, &gWork.b);
        TPL_AngleSequences(&gWork.a);
        TPL_AngleSequences(&gWork.b);
        LocalCosts(&gWork);
        // Initials and finals weigh their end points more. When both merged strokes are a single
        // point the two cells are the same one, and it is multiplied by 4.
        if (kind == kHangulKindInitial || kind == kHangulKindFinal) {
          gWork.cost[0][0] *= 2;
          gWork.cost[gWork.a.n - 1][gWork.b.n - 1] *= 2;
        }
        cost = TPL_Warp(&gWork);
      }
      total += cost;
      // Besides the total, each stroke has its own limit by unmerged point count: 10 points
      // together allow a cost of 350.
      if (total > 599 || cost > 35 * (p + q)) kept = false;
    }
    if (!kept) continue;
    // Strokes were compared one at a time, so the pen moves between them are added here, from the
    // end of a stroke to the start of the next.
    for (int s = 0; s + 1 < strokes; ++s) {
      total += TPL_MoveCost(TemplatePoint(t, t->strokeStart[s + 1] - 1), TemplatePoint(t, t->strokeStart[s + 1]),
                            pattern->points[pattern->strokeStart[s + 1] - 1],
                            pattern->points[pattern->strokeStart[s + 1]]);
    }
    const int score = Score(total, pattern->pointCount + t->points, kind);
    if (score < 0) continue;
    if (!Enter(t, score, strokes)) return false;
  }
  return true;
}

// The whole pattern as one sequence against the templates of one bucket.
bool MatchWhole(const KoreanBucket* bucket, const InputPattern* pattern, uint16_t codeClass) {
  const int kind = pattern->kind;
  const int p = pattern->pointCount;
  // true means that the scan may go on, not that something matched.
  if (p <= 0 || p > kMaxSide) return true;
  bool pStarts[kMaxSide] = {};
  for (int s = 0; s < pattern->strokeCount; ++s) {
    if (pattern->strokeStart[s] < p) pStarts[pattern->strokeStart[s]] = true;
  }
  const KoreanTemplate* t = bucket->first;
  for (int n = 0; n < bucket->count && t != nullptr; ++n, t = t->next) {
    if (TPL_CodeMismatch(kind, codeClass, t->code) || !ValidTemplate(t)) continue;
    const int q = t->points;
    // Stroke counts may differ in this pass; only the total number of points has to be compatible.
    if (q <= 0 || q > kMaxSide || !PassesPointRatio(p, q)) continue;
    Point8 tp[kMaxSide];
    bool tStarts[kMaxSide] = {};
    for (int i = 0; i < q; ++i) tp[i] = TemplatePoint(t, i);
    for (int s = 0; s < t->strokes; ++s) {
      if (t->strokeStart[s] < q) tStarts[t->strokeStart[s]] = true;
    }
    CopySequence(tp, tStarts, q, &gWork.a);
    CopySequence(pattern->points, pStarts, p, &gWork.b);
    TPL_AngleSequences(&gWork.a);
    TPL_AngleSequences(&gWork.b);
    LocalCosts(&gWork);
    for (int r = 0; r < q; ++r) {
      for (int c = 0; c < p; ++c) {
        int& cell = gWork.cost[r][c];
        // Pairing a stroke start with an ordinary point is penalised, since stroke borders are
        // otherwise invisible in one sequence: a cell of 40 becomes 172.
        if (gWork.a.start[r] != gWork.b.start[c]) {
          cell = std::min(kCap, 2 * cell + 92);
        } else if (gWork.a.start[r] && (kind == kHangulKindInitial || kind == kHangulKindFinal)) {
          cell *= 2;
        }
      }
    }
    const int total = TPL_Warp(&gWork);
    if (total > 599) continue;
    const int score = Score(total, p + q, kind);
    if (score < 0) continue;
    if (!Enter(t, score, t->strokes)) return false;
  }
  return true;
}

}  // namespace hangul_match

// Digit-by-digit square root without floating point. For 26 the tested bits 16, 4 and 1 leave root
// at 16, then 8, then 5. A value of 0 shifts bit down to 0 and skips the main loop.
uint32_t TPL_IsqrtFloor(uint32_t value) {
  uint32_t root = 0;
  uint32_t bit = 1u << 30;
  while (bit > value) bit >>= 2;
  while (bit != 0) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

// Approximates the direction by the ratio of the sides, linear within each eighth of a circle of t
// units. For t = 360, a step of (10, 5) gives 22 and (0, 10) gives 90. Coincident points give 0,
// or -1 when t is 0.
int TPL_Angle(int x0, int y0, int x1, int y1, int t) {
  const int64_t dx = int64_t{x1} - x0;
  const int64_t dy = int64_t{y1} - y0;
  if (dx == 0 && dy == 0) return t == 0 ? -1 : 0;
  const int64_t ax = dx < 0 ? -dx : dx;
  const int64_t ay = dy < 0 ? -dy : dy;
  int64_t r;
  if (dy >= 0) {
    if (dx >= 0 && dx >= dy) {
      r = t * dy / dx / 8;
    } else if (dx >= 0) {
      r = (2 * t - t * dx / dy) / 8;
    } else if (ax < dy) {
      r = (t * ax / dy + 2 * t) / 8;
    } else {
      r = (4 * t - t * dy / ax) / 8;
    }
  } else {
    if (dx < 0 && ax >= ay) {
      r = (t * ay / ax + 4 * t) / 8;
    } else if (dx < 0) {
      r = (6 * t - t * ax / ay) / 8;
    } else if (dx < ay) {
      r = (t * dx / ay + 6 * t) / 8;
    } else {
      r = (8 * t - t * ay / dx) / 8;
    }
  }
  // Rounding just below the positive x axis can reach a full turn, as for a step of (1000, -1); it
  // is pulled back to keep the result below t.
  if (r == t) r = t - 1;
  return static_cast<int>(r);
}

int TPL_MoveCost(Point8 a0, Point8 a1, Point8 b0, Point8 b1) {
  auto squared = [](Point8 p, Point8 q) {
    const int dx = q.x - p.x, dy = q.y - p.y;
    return static_cast<uint32_t>(dx * dx + dy * dy);
  };
  const int l1 = static_cast<int>(TPL_IsqrtFloor(squared(a0, a1)));
  const int l2 = static_cast<int>(TPL_IsqrtFloor(squared(b0, b1)));
  int dd = std::abs(TPL_Angle(a0.x, a0.y, a1.x, a1.y, 360) - TPL_Angle(b0.x, b0.y, b1.x, b1.y, 360)) % 360;
  if (dd > 180) dd = 360 - dd;
  // Direction counts only if both moves are at least 5 long. Lengths 30 and 24 cost 36 when the
  // directions differ by 50 degrees, and 2 when they differ by 30.
  if (l1 >= 5 && l2 >= 5 && dd > 40) return (l1 + l2) * 2 / 3;
  return std::abs(l1 - l2) / 3;
}

// true means skip the template. Kinds 0, 1, 2 and 4 need the exact code, kind 5 accepts any code,
// and an unknown kind accepts none.
bool TPL_CodeMismatch(int kind, uint16_t codeClass, uint16_t code) {
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 4:
      return code != codeClass;
    case 5:
      return false;
    case 3:
      // With any of the low four bits of codeClass set, only these three codes are admitted;
      // otherwise the codes in the next statement are refused and all others admitted.
      if ((codeClass & 0xF) != 0) return code != 18432 && code != 19456 && code != 27648;
      return code == 3072 || code == 5120 || code == 6144 || (code >= 10240 && code <= 16384) || code == 20480;
    default:
      return true;
  }
}

void TPL_MatchBucket(const TarvoContext*, int key, const InputPattern* pattern, uint16_t codeClass) {
  using namespace hangul_match;
  // Emptied before the arguments are checked, so a refused call leaves no matches from the
  // previous pattern.
  gCount = 0;
  if (pattern == nullptr || key < 0 || key >= kKoreanBuckets || !ValidPattern(pattern)) return;
  const KoreanBucket* bucket = TPL_GetKoreanBucket(key);
  if (bucket == nullptr) return;
  if (!MatchExact(bucket, pattern, codeClass)) return;
  // A best score of 100 or less in the pattern's own bucket makes the neighbour search
  // unnecessary.
  if (TPL_BestScore() <= kGoodEnough) return;
  // Three is the most TPL_NeighbourKeys writes: a vowel's own group and one on each side.
  int16_t keys[3];
  const int n = TPL_NeighbourKeys(key, keys);
  for (int i = 0; i < n; ++i) {
    const KoreanBucket* b = TPL_GetKoreanBucket(keys[i]);
    if (b != nullptr && !MatchWhole(b, pattern, codeClass)) return;
  }
}

int TPL_GroupOfKey(int key) {
  if (key < 0 || key >= kKoreanBuckets) return -1;
  // Key 100 is consonant group 2, and key 390 is vowel group (390 - 384) / 3 = 2.
  return key < 384 ? key / 48 : (key - 384) / 3;
}

int TPL_NeighbourKeys(int key, int16_t* keys) {
  const int group = TPL_GroupOfKey(key);
  if (group < 0 || keys == nullptr) return 0;
  // Consonant keys: 8 groups of 48 shapes; vowel keys: 5 groups of 3.
  const bool vowel = key >= 384;
  const int size = vowel ? 3 : 48;
  const int base = vowel ? 384 : 0;
  const int highGroup = vowel ? 4 : 7;
  const int shape = (key - base) % size;
  int n = 0;
  // Keeps the shape and varies the group by one, clipped at the edges. Key 100 gives 52 and 148,
  // key 4 only 52, and vowel key 390 gives 387, 390 and 393.
  for (int g = std::max(0, group - 1); g <= std::min(highGroup, group + 1); ++g) {
    const int neighbour = base + g * size + shape;
    // A consonant's own bucket was matched already; a vowel's is matched
    // again as a whole sequence.
    if (!vowel && neighbour == key) continue;
    keys[n++] = static_cast<int16_t>(neighbour);
  }
  return n;
}

bool TPL_PopBestMatch(TemplateMatch* out) {
  using namespace hangul_match;
  int best = -1;
  for (int i = 0; i < gCount && i < kMaxListEntries; ++i) {
    if (gList[i].score == kHangulNoMatch) continue;
    // The lowest score is best; on a tie the template with more points goes first, the same rule
    // as in Enter.
    if (best < 0 || gList[i].score < gList[best].score ||
        (gList[i].score == gList[best].score && gList[i].tpl->points > gList[best].tpl->points)) {
      best = i;
    }
  }
  if (best < 0) {
    // With nothing left only the score is written; code and flags keep their earlier values.
    if (out != nullptr) out->score = static_cast<uint16_t>(kHangulNoMatch);
    return false;
  }
  if (out != nullptr) {
    out->code = gList[best].tpl->code;
    out->flags = gList[best].tpl->flags;
    out->score = static_cast<uint16_t>(gList[best].score);
  }
  // The entry is marked instead of removed, so the rest stay in place and the next call finds the
  // next best. Passing a null out discards the match.
  gList[best].score = kHangulNoMatch;
  return true;
}

void TPL_ClearMatches() { hangul_match::gCount = 0; }

int16_t TPL_BestScore() {
  using namespace hangul_match;
  if (gCount > kMaxListEntries) return 0;
  // An empty list, or one with every entry popped, yields kHangulNoMatch.
  int16_t best = kHangulNoMatch;
  for (int i = 0; i < gCount; ++i) best = std::min(best, gList[i].score);
  return best;
}

}  // namespace tarvo
