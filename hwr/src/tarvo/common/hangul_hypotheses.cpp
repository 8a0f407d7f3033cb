// Vowel readings of a handwritten Hangul syllable: the strokes of the segment
// record are cut into rightward and downward pieces, a small grammar joins
// consecutive pieces into vowels, and every reading whose vowel sits
// plausibly between an initial-consonant region and a final-consonant region
// becomes a hypothesis.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {

// Direction-labelled feature points become a table of candidate vowels, with the cuts that part
// them from the initial and final consonants. HANGUL_BuildHypotheses empties the two tables,
// BuildPieces fills the piece table, SplitCorners adds alternative pieces, and Grammar grows
// chains of up to five pieces, handing candidates to HANGUL_CheckVowelLayout, which enters those
// that pass. In two modes the work is repeated on a copy with the strokes joined, and the new
// entries are then mapped back. Tables and chain are globals, so one record must be finished
// before the next begins.
HypothesisTable gHangulHypotheses;
PieceTable gHangulPieces;

namespace hangul_hypotheses {

// One node of the search tree in gChain. The parent is an index into the same array, -1 for a
// seed, so chains with a common beginning share nodes. The piece is an index into gHangulPieces
// and holds only while that table is unchanged; skipped counts the segments passed over so far.
struct ChainEntry {
  uint8_t first;
  uint8_t last;
  uint8_t stroke;
  int8_t parent;
  uint8_t piece;
  int16_t skipped;
  uint16_t state;
};

ChainEntry gChain[kHangulMaxChain];
int gChainCount = 0;

// Vowel values of the grammar.
constexpr uint16_t kA = 64, kAe = 96, kYa = 128, kYae = 160, kEo = 192, kE = 224, kYeo = 320, kYe = 352;
constexpr uint16_t kO = 384, kWa = 416, kWae = 448, kOe = 480, kYo = 576, kU = 608, kWo = 640, kWe = 672;
constexpr uint16_t kWi = 704, kYu = 736, kEu = 832, kUi = 864, kI = 896;

bool IsEoGroup(uint16_t v) { return v == kEo || v == kE || v == kYeo || v == kYe; }

int16_t D(const FeaturePointRecord* r, int a, int b) {
  return HANGUL_GetDirection(&r->points[a], &r->points[b], 1);
}

int X(const FeaturePointRecord* r, int p) { return r->points[p].x; }
int Y(const FeaturePointRecord* r, int p) { return r->points[p].y; }

// Finds the first stroke that ends beyond p, which steps over empty strokes. An index past the
// last point answers the last stroke, and a negative one answers stroke 0.
int StrokeOf(const FeaturePointRecord* r, int p) {
  for (int s = 0; s < r->strokeCount; ++s) {
    if (p < r->strokeStart[s + 1]) return s;
  }
  return r->strokeCount - 1;
}

bool BeginsStroke(const FeaturePointRecord* r, int p) { return r->strokeStart[StrokeOf(r, p)] == p; }
bool EndsStroke(const FeaturePointRecord* r, int p) { return r->strokeStart[StrokeOf(r, p) + 1] - 1 == p; }

// The end is one past the last point, as the callers pass it.
TarvoBox Box(const FeaturePointRecord* r, int first, int end) {
  TarvoBox b;
  INK_GetByteBoundingBox(r->points, first, end, &b);
  return b;
}

// Next state of the grammar; 0 when the piece does not continue the vowel.
uint16_t NextState(uint16_t state, int kind) {
  // Kind 1 is a rightward piece, anything else a downward one. Down, right, down runs kI, 512,
  // 544; right, down, right runs kEu, 768, 3. The plain numbers are states that either stand for
  // several vowels, sorted out in TestEntry, or, like 2, for none yet.
  const bool right = kind == 1;
  switch (state) {
    case kI: return right ? 512 : 2;
    case kEu: return right ? 0 : 768;
    case 768: return right ? 3 : 800;
    case 512: return right ? kYa : 544;
    case 544: return right ? kWa : 0;
    case kWa: return right ? 0 : kWae;
    case 3: return right ? kYa : kWo;
    case 2: return right ? kYo : 0;
    case kWo: return right ? 0 : kWe;
    case kYa: return right ? 0 : kYae;
    case kYeo: return right ? 0 : kYe;
    default: return 0;
  }
}

// A run of equal classes becomes one piece, and the next piece may start on the point where it
// ended. Classes 1, 1, 2, 0 on points 0 to 3 give a rightward piece 0-2 and a downward piece 2-3.
// Class 0 segments belong to no piece. Building stops as soon as the table is full, which
// HANGUL_BuildHypotheses recognises by the count.
void BuildPieces(const FeaturePointRecord* r) {
  PieceTable& t = gHangulPieces;
  t.count = 0;
  auto add = [&](int first, int last, int stroke, int kind) {
    if (t.count >= kHangulMaxPieces) return false;
    VowelPiece& p = t.pieces[t.count];
    p.first = static_cast<uint8_t>(first);
    p.last = static_cast<uint8_t>(last);
    p.stroke = static_cast<uint8_t>(stroke);
    p.index = t.count;
    p.flags = kPieceBegins | kPieceContinues;
    p.kind = static_cast<uint16_t>(kind);
    ++t.count;
    return t.count < kHangulMaxPieces;
  };
  for (int s = 0; s < r->strokeCount; ++s) {
    const int first = r->strokeStart[s];
    const int end = r->strokeStart[s + 1];
    int p = first;
    while (p + 1 < end) {
      const int c = r->direction[p];
      if (c == 3) {
        // An ambiguous segment is entered twice over the same points, once per kind; Grammar
        // refuses to chain the two together.
        if (!add(p, p + 1, s, 1) || !add(p, p + 1, s, 2)) return;
        ++p;
      } else if (c == 1 || c == 2) {
        int q = p;
        while (q + 1 < end && r->direction[q] == c) ++q;
        if (!add(p, q, s, c)) return;
        p = q;
      } else {
        ++p;
      }
    }
  }
}

// The piece must not refer into the table, because the shift could overwrite it before it is
// stored. There is no capacity test here: SplitCorners stops inserting above 49 pieces.
void InsertPiece(int behind, const VowelPiece& piece) {
  PieceTable& t = gHangulPieces;
  for (int i = t.count; i > behind + 1; --i) t.pieces[i] = t.pieces[i - 1];
  t.pieces[behind + 1] = piece;
  ++t.count;
  for (int i = 0; i < t.count; ++i) t.pieces[i].index = static_cast<uint8_t>(i);
}

void SplitCorners(const FeaturePointRecord* r) {
  PieceTable& t = gHangulPieces;
  for (int i = 0; i < t.count; ++i) {
    if (t.count < 2 || t.count > 49) return;
    VowelPiece& p = t.pieces[i];
    const int first = p.first;
    const int last = p.last;
    // A long downward piece that ends low, with at least three points after it, may have run on
    // into the next letter. The search goes backwards for the bend nearest the end where the
    // direction falls by more than 24 degrees against both following segments.
    if (p.kind == 2 && last - first >= 5 && r->pointCount - 1 - last >= 3 && Y(r, last) >= 55) {
      for (int q = last - 2; q >= first + 1; --q) {
        const int16_t d0 = D(r, q - 1, q);
        if (static_cast<int16_t>(d0 - D(r, q, q + 1)) > 24 && static_cast<int16_t>(d0 - D(r, q + 1, q + 2)) > 24) {
          VowelPiece copy = p;
          copy.flags = kPieceBegins | kPieceContinues;
          // The short form may continue a vowel but not begin a longer one; the full form behind
          // it may do both. A piece 4-10 with its bend at 7 becomes 4-7 followed by 4-10, an order
          // Grammar relies on when it tries the pair.
          p.last = static_cast<uint8_t>(q);
          p.flags = kPieceContinues;
          InsertPiece(i, copy);
          ++i;
          break;
        }
      }
    } else if (p.kind == 1 && last - first >= 4 && Y(r, first) - Y(r, last) >= 13 && Y(r, last) <= 35) {
      // A long rightward piece that climbs at least 13 units may contain the end of the consonant
      // followed by a vowel bar. The directions are taken backwards, because rightward ones
      // straddle 0 and 360 and their difference would jump.
      const int start = Y(r, last - 1) > Y(r, last) ? last - 1 : last - 2;
      int corner = start;
      for (int q = start; q >= first + 1; --q) {
        if (static_cast<int16_t>(D(r, q, q - 1) - D(r, q + 1, q)) > 24) {
          corner = q;
          break;
        }
      }
      // The original piece stays, and a copy from the bend to the end is added that can only begin
      // a vowel. If no bend was found it starts at the default point, which the layout check may
      // penalise.
      VowelPiece copy = p;
      copy.first = static_cast<uint8_t>(corner);
      copy.flags = kPieceBegins;
      InsertPiece(i, copy);
      ++i;
    }
  }
}

// The chain's pieces in writing order, ending with entry e.
int Collect(int e, VowelReading* reading) {
  // Parents are followed from the end, so the indices come out newest first and are reversed while
  // copying. The bounds come from the chain entry; stroke, flags and kind come from the piece
  // table.
  int idx[5];
  int n = 0;
  for (int k = e; k >= 0 && n < 5; k = gChain[k].parent) idx[n++] = k;
  for (int i = 0; i < n; ++i) {
    const ChainEntry& c = gChain[idx[n - 1 - i]];
    VowelPiece p = gHangulPieces.pieces[c.piece];
    p.first = c.first;
    p.last = c.last;
    reading->pieces[i] = p;
  }
  reading->skipped = gChain[e].skipped;
  return n;
}

// The result steers the caller: 0 gives up a seed, 2 keeps ㅗ from being tried after ㅏ, and 1
// covers accepted readings as well as several refusals. Only the table count tells whether
// something was entered.
int Check(uint32_t mode, int e, uint16_t vowel, const FeaturePointRecord* seg, const FeaturePointRecord* turn) {
  VowelReading reading;
  const int n = Collect(e, &reading);
  reading.state = vowel;
  return HANGUL_CheckVowelLayout(mode, &reading, n, seg, turn);
}

// Whether a check entered no hypothesis (and the table has room): the next
// reading of the same pieces is then tried.
bool NoneEntered(int result, int before) { return result != 0 && gHangulHypotheses.count == before; }

// Tests a new chain entry under every vowel its state can stand for: 512 as
// ㅏ and, unless that asks for the next reading, as ㅗ; 544, 768 and 800 as
// their first vowel, and as the others when that one entered nothing.
void TestEntry(uint32_t mode, int e, const FeaturePointRecord* seg, const FeaturePointRecord* turn) {
  const int before = gHangulHypotheses.count;
  switch (gChain[e].state) {
    case 2:
      return;
    case 3:
      Check(mode, e, kA, seg, turn);
      return;
    case 512:
      if (Check(mode, e, kA, seg, turn) != 2) Check(mode, e, kO, seg, turn);
      return;
    case 544:
      if (NoneEntered(Check(mode, e, kAe, seg, turn), before)) Check(mode, e, kOe, seg, turn);
      return;
    case 768:
      // When ㅓ enters nothing, the other three are all tried, even if one of them is accepted, so
      // a right-down pair can leave several hypotheses.
      if (NoneEntered(Check(mode, e, kEo, seg, turn), before)) {
        Check(mode, e, kUi, seg, turn);
        Check(mode, e, kU, seg, turn);
        Check(mode, e, kI, seg, turn);
      }
      return;
    case 800:
      if (NoneEntered(Check(mode, e, kE, seg, turn), before)) {
        Check(mode, e, kWi, seg, turn);
        Check(mode, e, kYu, seg, turn);
      }
      return;
    default:
      Check(mode, e, gChain[e].state, seg, turn);
      return;
  }
}

// Two readings count as the same even when they end on different points, as long as they end in
// the same stroke.
bool SameReading(const SyllableHypothesis& a, uint16_t vowel, int firstPoint, int lastStroke) {
  return a.vowelCode == vowel && a.vowelFirstPoint == firstPoint && a.vowelLastStroke == lastStroke;
}

// Cuts of a new hypothesis and its entry into the table (step 10); false when
// it is refused.
bool Enter(SyllableHypothesis h, const VowelReading* reading, int n, const FeaturePointRecord* r) {
  // The hypothesis is passed by value, so the adjustments below reach the table entry and not the
  // caller's copy.
  HypothesisTable& t = gHangulHypotheses;
  if (t.count >= kHangulMaxHypotheses) return false;
  const int p = h.vowelFirstPoint;
  const int sp = StrokeOf(r, p);
  const int first = r->strokeStart[sp];
  // The initial's cut is its last point. For a stroke starting at 6, a vowel at 6 gives cut 5; a
  // vowel at 8 behind two class 0 segments also gives 5, leaving that lead-in to neither part; a
  // vowel at 9 gives 9, a point shared by both.
  if (first == p) {
    h.initialCut = static_cast<int8_t>(p - 1);
  } else if (p == first + 2 && r->direction[first] == 0 && r->direction[first + 1] == 0) {
    h.initialCut = static_cast<int8_t>(first - 1);
  } else {
    h.initialCut = static_cast<int8_t>(p);
  }
  int q = h.vowelLastPoint;
  const int sq = StrokeOf(r, q);
  const int lastOfStroke = r->strokeStart[sq + 1] - 1;
  // The mirror case: a vowel ending its stroke puts the final at the start of the next one, which
  // equals the point count when nothing follows. A tail of two class 0 segments is taken into the
  // vowel; otherwise both parts share the point.
  if (q == lastOfStroke) {
    h.finalCut = static_cast<int8_t>(r->strokeStart[sq + 1]);
  } else if (q == lastOfStroke - 2 && r->direction[q] == 0 && r->direction[q + 1] == 0) {
    q = lastOfStroke;
    h.vowelLastPoint = static_cast<int8_t>(q);
    h.finalCut = static_cast<int8_t>(r->strokeStart[sq + 1]);
  } else {
    h.finalCut = static_cast<int8_t>(q);
  }
  h.vowelFirstStroke = static_cast<int8_t>(sp);
  h.vowelLastStroke = static_cast<int8_t>(sq);
  // The duplicate test has to follow the stroke assignments above, since it compares the last
  // stroke.
  for (int k = 0; k < t.count; ++k) {
    if (SameReading(t.entries[k], h.vowelCode, h.vowelFirstPoint, h.vowelLastStroke)) return false;
  }
  // At most seven strokes may follow the vowel, and at most eight may belong to the initial.
  if (r->strokeCount - 1 - sq > 7) return false;
  if (h.initialCut >= 0 && StrokeOf(r, h.initialCut) + 1 > 8) return false;
  // This counts pieces of the reading, not pen strokes.
  h.vowelStrokeCount = static_cast<int16_t>(n);
  for (int k = 0; k < 5; ++k) {
    h.vowelStrokeFirst[k] = k < n ? reading->pieces[k].first : 0;
    h.vowelStrokeLast[k] = k < n ? reading->pieces[k].last : 0;
  }
  t.entries[t.count++] = h;
  return true;
}

// The ㅓ ㅔ ㅕ ㅖ variant whose vowel starts where the initial region ends.
void AddVariant(const SyllableHypothesis& h, const VowelReading* reading, int n, const FeaturePointRecord* r,
                const TarvoBox& initial) {
  // Only a bar of two or more segments outside the first stroke qualifies, and the initial's right
  // edge must fall between its second point and 4 units before its end. The interior point nearest
  // that edge becomes the new start.
  const VowelPiece& p0 = reading->pieces[0];
  if (p0.stroke == 0 || p0.last - p0.first < 2) return;
  if (!(initial.right >= X(r, p0.first + 1) && initial.right <= X(r, p0.last) - 4)) return;
  int best = p0.first + 1;
  for (int i = p0.first + 1; i < p0.last; ++i) {
    if (std::abs(X(r, i) - initial.right) < std::abs(X(r, best) - initial.right)) best = i;
  }
  HypothesisTable& t = gHangulHypotheses;
  if (t.count >= kHangulMaxHypotheses) return;
  // The newest entry is the model, so this may run only directly after Enter has accepted h.
  SyllableHypothesis v = t.entries[t.count - 1];
  v.vowelFirstPoint = static_cast<int8_t>(best);
  v.initialCut = static_cast<int8_t>(best);
  v.vowelStrokeFirst[0] = static_cast<int16_t>(best);
  // Setting the low four bits marks the variant and keeps it distinct from the plain reading: 192
  // becomes 207.
  v.vowelCode = static_cast<uint16_t>(h.vowelCode | 0xF);
  if (r->strokeCount - 1 - v.vowelLastStroke > 7) return;
  if (StrokeOf(r, v.initialCut) + 1 > 8) return;
  for (int k = 0; k < t.count; ++k) {
    if (SameReading(t.entries[k], v.vowelCode, v.vowelFirstPoint, v.vowelLastStroke)) return;
  }
  (void)n;
  t.entries[t.count++] = v;
}

// Position windows of step 7: true when the vowel's pieces fail them.
bool FailsWindow(uint16_t v, const VowelReading* rd, int n, const FeaturePointRecord* r, const TarvoBox& I) {
  // Clamping the piece number keeps the formulas inside readings that have fewer pieces than they
  // name.
  auto f = [&](int k) { return rd->pieces[std::clamp(k, 0, n - 1)].first; };
  auto l = [&](int k) { return rd->pieces[std::clamp(k, 0, n - 1)].last; };
  auto x = [&](int p) { return X(r, p); };
  auto y = [&](int p) { return Y(r, p); };
  const int end = rd->pieces[n - 1].last;
  const bool endLow = x(end) < 18 || y(end) < 10;
  switch (v) {
    case kA:
      // Pieces are counted from the end because ㅏ comes with two pieces or with a rightward
      // lead-in as three; n - 2 is the stem in both. The stem must start in the upper half of the
      // 72-unit frame, and the tick must end at x = 37 or beyond.
      return y(f(n - 2)) > 35 || x(f(n - 2)) < 19 || x(end) < 37 || x(f(n - 1)) < 25 ||
             x(end) <= std::min(x(f(n - 2)), x(l(n - 2)));
    case kAe:
      return y(f(0)) > 35 || x(f(0)) < 19 || endLow || x(f(2)) < std::min(x(l(0)), x(f(0))) || y(f(2)) > 35 ||
             x(f(1)) < 25;
    case kYa:
      return y(f(n - 3)) > 35 || x(f(n - 3)) < 19 || x(end) < 37 || x(f(n - 1)) < 19 || y(l(n - 3)) < y(f(n - 2)) ||
             y(l(n - 2)) > y(f(n - 1)) || x(l(n - 3)) >= x(end);
    case kYae:
      return y(f(0)) > 35 || x(f(0)) < 19 || endLow || x(f(1)) < 18 || x(f(2)) < 18 || x(l(0)) > x(f(3)) ||
             y(f(1)) > y(l(0)) || y(l(0)) + 2 < y(f(2)) || y(l(1)) > y(f(2));
    case kEo: {
      if (x(f(0)) > 64 || endLow || x(f(1)) < x(f(0)) || y(l(0)) + 2 < y(f(1)) || y(f(1)) > 35) return true;
      // A short bar in one stroke with its stem fails when it lies too far above the initial: more
      // than 10 units for a single segment, or more than 5 when it falls no steeper than 1 in 4.
      if (l(0) - f(0) < 3 && rd->pieces[0].stroke == rd->pieces[std::min(1, n - 1)].stroke) {
        if (l(0) - f(0) == 1 && I.top > y(f(0)) + 10) return true;
        if (x(f(0)) - x(l(0)) <= 4 * (y(f(0)) - y(l(0))) && I.top > y(f(0)) + 5) return true;
      }
      return false;
    }
    case kE:
      return x(f(0)) > 64 || endLow || y(l(0)) < y(f(1)) || x(l(0)) > x(f(2)) + 2 || x(f(1)) > x(f(2));
    case kYeo:
      return x(f(0)) > 64 || endLow || y(l(1)) < y(f(2)) || y(l(0)) >= y(f(1)) || y(f(2)) > 35;
    case kYe:
      return x(f(0)) > 64 || endLow || x(l(n - 2)) < 18 || y(l(n - 2)) < 10 || y(f(3)) > 36 ||
             y(l(0)) >= y(f(1)) || y(l(1)) < y(f(2)) || x(f(2)) > x(f(3));
    case kO:
      return x(l(1)) < 25 || y(l(1)) < 13 || x(l(0)) + 2 < x(f(1)) || x(f(1)) > 48;
    case kWa:
      return x(end) < 37 || y(l(1)) + 2 < y(f(2)) || x(f(1)) > 35 || x(f(3)) < 25 || y(f(1)) < 19;
    case kWae:
      return endLow || x(f(3)) < 25 || x(f(3)) + 8 < std::min(x(l(2)), x(f(2))) || y(l(1)) < y(f(2)) ||
             x(l(0)) < x(f(1));
    case kOe:
      return endLow || y(l(1)) < y(f(2)) || x(l(0)) > x(l(1)) || x(f(1)) > 35 || l(1) - f(1) < 2 ||
             y(l(0)) <= y(f(2)) || y(f(1)) < 19;
    case kYo:
      return x(end) < 25 || y(end) < 13 || std::min(x(f(0)), x(l(0))) >= std::max(x(f(1)), x(l(1))) || x(f(2)) > 53;
    case kU:
      // The middle of the downstroke may not lie above the end of the bar, so a stroke that mostly
      // rises over the bar is refused.
      return x(f(0)) > 35 || y(f(0)) < 13 || y(l(1)) < 25 || x(l(0)) + 2 < x(f(1)) ||
             y(f(1)) + y(l(1)) < 2 * y(l(0)) || y(f(1)) < 13;
    case kWo:
      return x(f(0)) > 35 || y(f(0)) < 13 || endLow || y(l(2)) < y(f(3)) ||
             std::min(y(f(0)), y(l(0))) > (y(f(1)) + y(l(1))) / 2 ||
             std::min(x(f(1)), x(l(1))) > (x(f(2)) + x(l(2))) / 2;
    case kWe:
      return x(f(0)) > 35 || y(f(0)) < 13 || endLow || y(f(3)) >= y(l(1)) || y(f(4)) >= y(l(1)) ||
             x(f(3)) > x(f(4)) || std::min(x(f(1)), x(l(1))) >= (x(f(2)) + x(l(2))) / 2;
    case kWi:
      return x(f(0)) > 35 || y(f(0)) < 13 || endLow || y(l(0)) <= y(f(2)) + 2 || y(l(1)) <= y(l(0)) ||
             y(f(1)) < 13;
    case kYu:
      return x(f(0)) > 35 || y(f(0)) < 13 || y(l(2)) < 25 || y(f(1)) < 13 || y(f(2)) < 13 || y(l(0)) >= y(l(1)) ||
             x(f(2)) <= std::min(x(f(1)), x(l(1)));
    case kEu:
      return x(f(0)) > 35 || y(f(0)) < 13 || x(l(0)) < 25 || x(l(0)) - x(f(0)) < 25 || y(l(0)) < 10;
    case kUi:
      return x(f(0)) > 35 || y(f(0)) < 13 || x(l(1)) < 18 || y(l(1)) < 10 || y(f(1)) > 36 || y(l(0)) < y(f(1));
    case kI:
      // As with ㅏ, a lead-in may precede the stem, so the last piece is the one tested.
      return y(f(n - 1)) > 35 || x(f(n - 1)) < 19 || endLow;
    default:
      return true;
  }
}

// Initial-against-vowel tests of step 5: true when the reading fails them.
bool FailsInitial(uint16_t v, const VowelReading* rd, int n, const FeaturePointRecord* r, const TarvoBox& I,
                  const TarvoBox& V) {
  if (n < 1 || n > 5) return true;  // no reading to test
  auto f = [&](int k) { return rd->pieces[std::clamp(k, 0, n - 1)].first; };
  auto l = [&](int k) { return rd->pieces[std::clamp(k, 0, n - 1)].last; };
  auto x = [&](int p) { return X(r, p); };
  auto y = [&](int p) { return Y(r, p); };
  const int end = rd->pieces[n - 1].last;
  // Twice the horizontal centre, which spares a rounding step where the other side can be doubled
  // too.
  const int midX2 = I.left + I.right;
  if (v == kO || v == kWa || v == kWae || v == kOe || v == kYo) {
    if (I.right < V.left) return true;
    if (v != kYo && l(0) - f(0) > 1 && x(f(0)) < x(f(1)) && y(l(0)) + y(f(0)) > 2 * y(f(1))) return true;
    const int strokeStart = r->strokeStart[StrokeOf(r, f(0))];
    // A short piece well inside its stroke that starts in the upper half of the initial and ends
    // above its bottom is taken as part of the consonant.
    if (f(0) - strokeStart > 2 && l(0) - f(0) < 3 && y(l(0)) < I.bottom && y(f(0)) < (I.top + I.bottom) / 2) {
      return true;
    }
  }
  switch (v) {
    case kA:
    case kYa: {
      // Picks the stem whether or not a lead-in precedes it. The initial's centre may not lie
      // right of the stem's leftmost end.
      const int k = v == kA ? n - 2 : n - 3;
      if (y(f(0)) >= I.bottom) return true;
      if (midX2 / 2 > std::min(x(f(k)), x(l(k)))) return true;
      break;
    }
    case kAe:
    case kYae:
      if (y(f(0)) >= I.bottom) return true;
      if (midX2 / 2 > std::min(x(f(0)), x(l(0)))) return true;
      break;
    case kEo:
    case kE:
      if (I.bottom < y(f(0)) && midX2 > 2 * x(f(0))) return true;
      if (x(f(1)) < midX2 / 2) return true;
      // The stem must start within the upper three quarters of the initial: with top 10 and bottom
      // 50 the sum is 160, so y may be at most 40.
      if (I.top + 3 * I.bottom < 4 * y(f(1))) return true;
      break;
    case kYeo:
    case kYe:
      if (I.bottom < y(f(0)) && midX2 > 2 * x(f(0))) return true;
      break;
    case kO:
      if (l(0) - f(0) == 1 && !BeginsStroke(r, f(0)) && y(l(0)) <= I.bottom) return true;
      if (y(f(0)) < I.top) return true;
      if (I.right + 2 < std::min(x(f(0)), x(l(0)))) return true;
      break;
    case kYo:
      if (x(f(0)) > I.right && I.right < x(l(0))) return true;
      break;
    case kU:
    case kYu:
      if (I.bottom + I.top > 2 * y(f(0))) return true;
      break;
    case kWi:
      // The stem may start no lower than a quarter of the way up from the bar's middle to the
      // initial's top: top 8 and a bar at 40 give 128, hence y at most 32.
      if (I.top + 3 * (y(l(0)) + y(f(0))) / 2 < 4 * y(f(2))) return true;
      if (f(1) != l(0) && I.top + I.bottom > 2 * y(f(1))) return true;
      break;
    case kEu:
      if (I.bottom > std::max(y(l(0)), y(f(0))) + 5) return true;
      if (I.bottom + I.top > 2 * V.top) return true;
      break;
    case kUi:
      if (I.right < V.left) return true;
      if (I.bottom > y(f(0)) + 1) return true;
      if (I.bottom < y(f(1))) return true;
      break;
    case kI:
      if (I.bottom <= y(f(0))) return true;
      if (midX2 / 2 > std::min(x(f(n - 1)), x(end))) return true;
      break;
    default:
      break;
  }
  // These readings carry one extra rightward piece in front. It is accepted only as a true
  // lead-in: starting its stroke, at least two segments long, running straight into the stem and
  // starting no lower than the initial's top.
  if ((v == kA && n == 3) || (v == kYa && n == 4) || (v == kI && n == 2)) {
    if (!BeginsStroke(r, f(0)) || l(0) - f(0) < 2 || f(1) != l(0) || y(f(0)) > I.top) return true;
  }
  return false;
}

void ResetChain() { gChainCount = 0; }

int AddEntry(const ChainEntry& e) {
  if (gChainCount >= kHangulMaxChain) return -1;
  gChain[gChainCount] = e;
  return gChainCount++;
}

// The grammar over the current piece table; false once the chain is full.
bool Grammar(uint32_t mode, const FeaturePointRecord* seg, const FeaturePointRecord* turn) {
  // The search is breadth-first, and a new seed discards the previous chain. Hypotheses already
  // entered stay valid, because they hold point indices and not chain entries.
  const PieceTable& t = gHangulPieces;
  for (int s = 0; s < t.count; ++s) {
    ResetChain();
    const VowelPiece& seed = t.pieces[s];
    ChainEntry e0{seed.first, seed.last, seed.stroke, -1, static_cast<uint8_t>(s), 0,
                  static_cast<uint16_t>(seed.kind == 1 ? kEu : kI)};
    AddEntry(e0);
    // A lone piece is itself tested, as ㅡ or ㅣ. Result 0 means that the table is full or the piece
    // starts too early to leave an initial, so longer chains are pointless. A piece that may not
    // begin a vowel ends here too.
    if (Check(mode, 0, e0.state, seg, turn) == 0 || (seed.flags & kPieceBegins) == 0) continue;
    int levelFirst = 0;
    int levelEnd = 1;
    // Four extensions of the seed make five pieces, as many as a reading holds.
    for (int level = 1; level < 5 && levelFirst < levelEnd; ++level) {
      for (int c = levelFirst; c < levelEnd; ++c) {
        const ChainEntry parent = gChain[c];
        // The next piece is sought among the three behind the parent.
        int limit = parent.piece + 3;
        int16_t skipped = parent.skipped;
        for (int j = parent.piece + 1; j <= limit && j < t.count && skipped <= 3; ++j) {
          const VowelPiece& p = t.pieces[j];
          // Alternative forms over the same points, and pieces that may only begin a vowel, do not
          // use up the window.
          if (p.first == parent.first || p.last == parent.last || (p.flags & kPieceContinues) == 0) {
            ++limit;
            continue;
          }
          // A chain may move on to the next stroke but not leap over one.
          if (p.stroke > parent.stroke + 1) break;
          const uint16_t state = NextState(parent.state, p.kind);
          if (state == 0) {
            // A piece the grammar cannot use is passed over at the price of its segments; once
            // more than three are skipped the search stops. Each one later adds 6 to the score.
            skipped = static_cast<int16_t>(skipped + (p.last - p.first));
            continue;
          }
          const int e = AddEntry({p.first, p.last, p.stroke, static_cast<int8_t>(c), static_cast<uint8_t>(j), skipped,
                                  state});
          if (e < 0) return false;
          TestEntry(mode, e, seg, turn);
          // This is the pair made by SplitCorners. After the short form is tested, the same entry
          // is changed to the long form and tested again, so extensions on the next level continue
          // from the long form.
          if (j + 1 < t.count && t.pieces[j + 1].first == p.first && t.pieces[j + 1].kind == p.kind) {
            gChain[e].last = t.pieces[j + 1].last;
            gChain[e].piece = static_cast<uint8_t>(j + 1);
            TestEntry(mode, e, seg, turn);
            ++j;
          }
          if (gChainCount >= kHangulMaxChain) return false;
        }
      }
      levelFirst = levelEnd;
      levelEnd = gChainCount;
    }
  }
  return true;
}

}  // namespace hangul_hypotheses

// Returns 0 when the table is full or the vowel starts too early, 2 when the initial or final
// region does not suit, and 1 otherwise, whether or not an entry was made. A higher score is
// worse: two skipped segments cost 12, as much as one layout penalty.
int HANGUL_CheckVowelLayout(uint32_t modeFlags, const VowelReading* reading, int n, const FeaturePointRecord* seg,
                            const FeaturePointRecord* turn) {
  using namespace hangul_hypotheses;
  HypothesisTable& t = gHangulHypotheses;
  if (t.count >= kHangulMaxHypotheses) return 0;
  if (reading == nullptr || seg == nullptr || turn == nullptr || n < 1 || n > 5) return 1;
  const VowelPiece* P = reading->pieces;
  const uint16_t v = reading->state;
  const int end = P[n - 1].last;
  auto x = [&](int p) { return X(seg, p); };
  auto y = [&](int p) { return Y(seg, p); };

  SyllableHypothesis h{};
  h.vowelCode = v;
  h.vowelScore = static_cast<int16_t>(6 * reading->skipped);

  if ((modeFlags & RECOG_MODE_HANGUL_SHORT) != 0) {
    // In this mode the first reading of a vowel from a given stroke is entered without the region
    // and window tests. Later readings of the same vowel and stroke, or ones with more than seven
    // strokes behind them, go through the full check.
    bool earlier = false;
    for (int k = 0; k < t.count; ++k) {
      earlier = earlier || (t.entries[k].vowelCode == v && t.entries[k].vowelFirstStroke == P[0].stroke);
    }
    const bool limits = seg->strokeCount - 1 - P[n - 1].stroke <= 7;
    if (!earlier && limits) {
      if (IsEoGroup(v) && P[0].flags == kPieceBegins && !BeginsStroke(seg, P[0].first) && P[0].first > 0 &&
          static_cast<int16_t>(D(seg, P[0].first, P[0].first - 1) - D(seg, P[0].first + 1, P[0].first)) < 25) {
        h.vowelScore = static_cast<int16_t>(h.vowelScore + 12);
      }
      h.vowelFirstStroke = static_cast<int8_t>(P[0].stroke);
      h.vowelLastStroke = static_cast<int8_t>(P[n - 1].stroke);
      h.vowelFirstPoint = static_cast<int8_t>(P[0].first);
      h.vowelLastPoint = static_cast<int8_t>(end);
      h.initialCut = static_cast<int8_t>(P[0].first - 1);
      h.finalCut = static_cast<int8_t>(end);
      h.vowelStrokeCount = static_cast<int16_t>(n);
      for (int k = 0; k < n; ++k) {
        h.vowelStrokeFirst[k] = P[k].first;
        h.vowelStrokeLast[k] = P[k].last;
      }
      t.entries[t.count++] = h;
      return 1;
    }
  }

  // 3: where the vowel begins and ends.
  if (P[0].first < 3) return 0;
  // A single leftover point at either end of the vowel's stroke is taken into the vowel. If the
  // stroke ends at 12 and the pieces end at 11, the vowel runs to 12; the window tests still use
  // the pieces as they were.
  int last = end;
  if (end + 1 < seg->pointCount && EndsStroke(seg, end + 1) && !EndsStroke(seg, end)) last = end + 1;
  int first = P[0].first;
  if (BeginsStroke(seg, first - 1) && !BeginsStroke(seg, first)) first = first - 1;
  h.vowelFirstPoint = static_cast<int8_t>(first);
  h.vowelLastPoint = static_cast<int8_t>(last);

  // 4: the initial region and the vowel.
  const int initialEnd = BeginsStroke(seg, first) ? first : first + 1;
  const TarvoBox I = Box(seg, 0, initialEnd);
  // Less than 4 units in width or height is too little for an initial consonant.
  if (I.right - I.left < 4 || I.bottom - I.top < 4) return 2;
  const TarvoBox V = Box(seg, first, last + 1);
  // When the initial is a single stroke, the turning points tell whether it is straight, which the
  // resampled record cannot, as long lines gain points there. A straight one must run both right
  // and down.
  if (seg->strokeCount > 1 && P[0].first == seg->strokeStart[1] && turn->strokeCount > 0 &&
      turn->strokeStart[1] - turn->strokeStart[0] == 2) {
    const Point8 a = turn->points[turn->strokeStart[0]];
    const Point8 b = turn->points[turn->strokeStart[0] + 1];
    if (b.x <= a.x || b.y <= a.y) return 1;
  }

  // 5: the initial region against the vowel.
  if (FailsInitial(v, reading, n, seg, I, V)) return 1;

  // 6: the final region.
  bool hasFinal = false;
  TarvoBox F{};
  // One point behind the last piece is no final consonant and is counted to the vowel.
  if (end >= seg->pointCount - 2) {
    last = seg->pointCount - 1;
    h.vowelLastPoint = static_cast<int8_t>(last);
  } else {
    hasFinal = true;
    // If the vowel ends inside a stroke, its last point also opens the final region.
    const int from = EndsStroke(seg, last) ? seg->strokeStart[StrokeOf(seg, last) + 1] : last;
    F = Box(seg, from, seg->pointCount);
    if (seg->pointCount - from == 2) {
      const Point8 a = seg->points[from];
      const Point8 b = seg->points[from + 1];
      if (b.x <= a.x || b.y <= a.y) return 2;
    }
    // A region wholly to the right of the vowel that starts more than 2 units above the vowel's
    // bottom stands beside it, not below.
    if (F.left >= V.right && F.top + 2 < V.bottom) return 2;
    if (v == kEu) {
      if (V.top > F.top + 3) return 2;
    } else {
      // The final must start at three fifths of the vowel's bottom or lower: with the bottom at
      // 50, at y = 30.
      if (5 * F.top < 3 * V.bottom) return 2;
      if ((v == kO || v == kYo) && (V.top + 1 >= F.top || F.bottom <= V.bottom)) return 2;
      if ((v == kOe || v == kU || v == kWo || v == kWe || v == kWi || v == kYu) && V.top + 1 >= F.top) return 2;
    }
  }

  // 7: position windows.
  if (FailsWindow(v, reading, n, seg, I)) return 1;

  // 9: penalties.
  if (IsEoGroup(v) && P[0].flags == kPieceBegins && !BeginsStroke(seg, P[0].first) && P[0].first > 0 &&
      static_cast<int16_t>(D(seg, P[0].first, P[0].first - 1) - D(seg, P[0].first + 1, P[0].first)) < 25) {
    // The start of this bar was chosen by SplitCorners without a bend of at least 25 degrees
    // there, so the cut is doubtful.
    h.vowelScore = static_cast<int16_t>(h.vowelScore + 12);
  }
  if (v == kU && n >= 2) {
    const VowelPiece& p1 = P[1];
    if (EndsStroke(seg, p1.last)) {
      // A final that starts above the middle of ㅜ's downstroke, with its centre to the right of
      // that stroke, may really belong to the vowel.
      if (hasFinal && last + 1 < seg->pointCount && y(p1.first) + y(p1.last) > 2 * y(last + 1) &&
          F.left + F.right > 2 * x(p1.first)) {
        h.vowelScore = static_cast<int16_t>(h.vowelScore + 12);
      }
    } else {
      const int dy = y(p1.last) - y(p1.first);
      // A joined downstroke that runs more left than down, drops less than 6 units and starts left
      // of the bar's middle is a weak sign of ㅜ.
      if (dy < 6 && dy < x(p1.first) - x(p1.last) && x(p1.first) < (x(P[0].first) + x(P[0].last)) / 2) {
        h.vowelScore = static_cast<int16_t>(h.vowelScore + 12);
      }
    }
  }
  auto lopsided = [](const TarvoBox& b) {
    // A side ratio above 5 counts: 40 x 7 is lopsided, 40 x 8 is not.
    const int w = b.right - b.left;
    const int hh = b.bottom - b.top;
    return hh > 5 * w || w > 5 * hh;
  };
  if (lopsided(I)) h.vowelScore = static_cast<int16_t>(h.vowelScore + 12);
  if (hasFinal && lopsided(F)) h.vowelScore = static_cast<int16_t>(h.vowelScore + 12);

  // 10 and 11: cuts, limits and the variant.
  if (Enter(h, reading, n, seg) && IsEoGroup(v)) AddVariant(t.entries[t.count - 1], reading, n, seg, I);
  // The answer is the same for a duplicate refused by Enter, which is why TestEntry compares table
  // counts.
  return 1;
}

// The piece table must have been built from this same segment record beforehand. When the chain
// fills up, the search ends early and the hypotheses found so far are kept.
void HANGUL_ParseVowels(uint32_t modeFlags, const FeaturePointRecord* segments, const FeaturePointRecord* turning) {
  if (segments == nullptr || turning == nullptr) return;
  hangul_hypotheses::SplitCorners(segments);
  hangul_hypotheses::Grammar(modeFlags, segments, turning);
}

// Point indices agree between the joined copy and r, but the classes of r still show where the pen
// was lifted. Entries before firstNew are only compared against, not changed.
void HANGUL_CleanJoinedHypotheses(const FeaturePointRecord* r, int firstNew) {
  using hangul_hypotheses::SameReading;
  HypothesisTable& t = gHangulHypotheses;
  int k = firstNew;
  while (k < t.count) {
    SyllableHypothesis& h = t.entries[k];
    bool drop = false;
    for (int i = 0; i < h.vowelStrokeCount && i < 5 && !drop; ++i) {
      bool allZero = true;
      // A piece with nothing but class 0 segments in the written record existed only through
      // joining, such as the bridge between two strokes, and its hypothesis is dropped.
      for (int p = h.vowelStrokeFirst[i]; p < h.vowelStrokeLast[i]; ++p) allZero = allZero && r->direction[p] == 0;
      drop = allZero;
    }
    if (!drop) {
      // A vowel that begins on the bridge moves to the next point: with strokes 0-4 and 5-9 and
      // class 0 at point 4, a start at 4 becomes 5. The cuts below are moved off the bridge
      // likewise.
      if (h.vowelFirstPoint >= 0 && r->direction[h.vowelFirstPoint] == 0) ++h.vowelFirstPoint;
      for (int s = 1; s < r->strokeCount; ++s) {
        if (r->strokeStart[s] == h.initialCut) --h.initialCut;
      }
      if (h.finalCut >= 0 && h.finalCut < r->pointCount && r->direction[h.finalCut] == 0) ++h.finalCut;
      for (int e = 0; e < k && !drop; ++e) {
        // New entries still carry stroke 0 here, so among themselves the vowel and the first point
        // decide.
        drop = SameReading(t.entries[e], h.vowelCode, h.vowelFirstPoint, h.vowelLastStroke);
      }
    }
    if (drop) {
      // Closing the gap moves the next entry to k, so k stays where it is.
      for (int i = k; i + 1 < t.count; ++i) t.entries[i] = t.entries[i + 1];
      --t.count;
    } else {
      ++k;
    }
  }
}

void HANGUL_MapJoinedStrokes(const FeaturePointRecord* r, int firstNew) {
  HypothesisTable& t = gHangulHypotheses;
  for (int k = firstNew; k < t.count; ++k) {
    SyllableHypothesis& h = t.entries[k];
    // This has to follow the cleaning, which may have moved the first point into another stroke.
    h.vowelFirstStroke = static_cast<int8_t>(hangul_hypotheses::StrokeOf(r, h.vowelFirstPoint));
    h.vowelLastStroke = static_cast<int8_t>(hangul_hypotheses::StrokeOf(r, h.vowelLastPoint));
    // Readings that needed the strokes joined rank behind equally good ones found as written.
    h.vowelScore = static_cast<int16_t>(h.vowelScore + 12);
  }
}

void HANGUL_ParseJoinedStrokes(const TarvoContext* context, const FeaturePointRecord* segments,
                               const FeaturePointRecord* turning) {
  if (context == nullptr || segments == nullptr || segments->strokeCount < 2) return;
  auto* joined = static_cast<FeaturePointRecord*>(varnel::Memory::Allocate(sizeof(FeaturePointRecord)));
  if (joined == nullptr) return;
  *joined = *segments;
  // The copy becomes one stroke over the same points. Classifying it again gives the bridges
  // between strokes a direction, so a vowel can run across a pen lift; the caller's record keeps
  // its own classes.
  joined->strokeCount = 1;
  joined->strokeStart[1] = joined->pointCount;
  HANGUL_ClassifySegments(joined, joined->direction);
  // This replaces the pieces of the record as written, so gHangulPieces describes the joined copy
  // from here on.
  hangul_hypotheses::BuildPieces(joined);
  const int before = gHangulHypotheses.count;
  HANGUL_ParseVowels(context->modeFlags, joined, turning);
  // The hypotheses of the joined copy were judged on it; their cuts and
  // strokes are mapped back onto the record as written.
  for (int k = before; k < gHangulHypotheses.count; ++k) {
    SyllableHypothesis& h = gHangulHypotheses.entries[k];
    h.vowelFirstStroke = 0;
    h.vowelLastStroke = 0;
  }
  if (gHangulHypotheses.count > before) {
    HANGUL_CleanJoinedHypotheses(segments, before);
    HANGUL_MapJoinedStrokes(segments, before);
  }
  varnel::Memory::Deallocate(joined);
}

bool HANGUL_BuildHypotheses(const TarvoContext* context, const FeaturePointRecord* segments,
                            const FeaturePointRecord* turning) {
  // The counts are cleared before the arguments are tested, so a refused call leaves no old
  // hypotheses behind.
  gHangulHypotheses.count = 0;
  gHangulPieces.count = 0;
  if (context == nullptr || segments == nullptr || turning == nullptr) return false;
  hangul_hypotheses::BuildPieces(segments);
  // A full piece table may be cut short, so the strokes as written are then not parsed.
  if (gHangulPieces.count < kHangulMaxPieces) HANGUL_ParseVowels(context->modeFlags, segments, turning);
  if ((context->modeFlags & (RECOG_MODE_HANGUL | RECOG_MODE_HANGUL_STROKES)) != 0) {
    // Running second puts the joined readings behind the others, and a repeat of an existing
    // reading is the one removed.
    HANGUL_ParseJoinedStrokes(context, segments, turning);
  }
  return gHangulHypotheses.count > 0;
}

}  // namespace tarvo
