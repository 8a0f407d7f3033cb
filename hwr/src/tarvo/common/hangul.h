// Korean recognition of the Tarvo engine: the internal 16-bit jamo code and
// its code pages, the template keys and the Korean template table.
#ifndef HWR_SRC_TARVO_COMMON_HANGUL_H
#define HWR_SRC_TARVO_COMMON_HANGUL_H

#include <cstddef>
#include <cstdint>

#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {

// ---- Jamo code and code pages ------------------------------------------------

// The engine's Korean code: bit 15 set; bits 10-14 the initial consonant
// (compatibility-jamo offset, U+3130 + n), bits 5-9 the medial vowel (one less
// than its Johab value), bits 0-4 the final consonant (compatibility-jamo
// offset). 0x8000 alone: not a Korean character.
using HangulJamoCode = uint16_t;

inline constexpr HangulJamoCode kHangulNotKorean = 0x8000;
// Answer of the KS X 1001 page for a character it does not hold ("??").
inline constexpr uint16_t kHangulNoCode = 0x3F3F;
inline constexpr int kHangulKscSyllableCount = 2350;

inline constexpr unsigned HANGUL_Initial(HangulJamoCode h) { return (h >> 10) & 0x1Fu; }
inline constexpr unsigned HANGUL_Medial(HangulJamoCode h) { return (h >> 5) & 0x1Fu; }
inline constexpr unsigned HANGUL_Final(HangulJamoCode h) { return h & 0x1Fu; }

// Output page bits of the context's modeFlags.
inline constexpr uint32_t kHangulOutUnicode = 0x8;
inline constexpr uint32_t kHangulOutJohab = 0x4;
inline constexpr uint32_t kHangulOutJamo = 0x10;

// Tables written by hwr/tools/tarvo_hangul_tables.cpp from iconv.
extern const uint16_t kHangulKscSyllables[kHangulKscSyllableCount];
extern const uint16_t kHangulKscInitialStart[32];
extern const uint16_t kHangulJohabInitial[32];
extern const uint16_t kHangulJohabMedial[32];
extern const uint16_t kHangulJohabFinal[32];

// Positions of a field value in the Unicode syllable order: initial and medial
// give index + 1 (0: not an initial / vowel), final gives the jongseong index
// (0: none or not a final). Values above 31 give 0.
unsigned HANGUL_InitialIndex(unsigned value);
unsigned HANGUL_MedialIndex(unsigned value);
unsigned HANGUL_FinalIndex(unsigned value);

HangulJamoCode HANGUL_FromUnicode(uint16_t c);
// A code whose fields do not form a character answers 0x3F3F.
uint16_t HANGUL_ToUnicode(HangulJamoCode h);
uint16_t HANGUL_ToJohab(HangulJamoCode h);
uint16_t HANGUL_ToKsc5601(HangulJamoCode h, uint8_t flags);
uint16_t HANGUL_ToOutputCode(HangulJamoCode h, uint32_t flags);
uint16_t HANGUL_UnicodeToOutputCode(uint16_t c, uint32_t flags);

// Penalty of writing a consonant and a vowel in one stroke: 0 when the pair
// is usually joined, else 20.
int16_t HANGUL_LookUpInitialVowelJoin(unsigned consonant, unsigned medial);
int16_t HANGUL_LookUpVowelFinalJoin(unsigned medial, unsigned consonant);

// ---- Ink geometry -------------------------------------------------------------

// Turning-point scratch: the marked points of one stroke (kind 0 the first,
// 1 a horizontal reversal, 2 a vertical reversal; the last entry is the
// stroke's last point).
template <int N>
struct TurningPointScratch {
  static constexpr int kCapacity = N;
  int16_t index[N];
  uint8_t kind[N];
  int16_t count;
};
// 16-bit reduction: at most 500 entries; 8-bit reduction: at most 99
// reversal marks.
using InkTurningPoints = TurningPointScratch<500>;
using FeatureTurningPoints = TurningPointScratch<101>;
extern InkTurningPoints gInkTurningPoints;
extern FeatureTurningPoints gFeatureTurningPoints;

// Horizontal and vertical tolerance of the reductions.
extern int16_t gInkToleranceX;
extern int16_t gInkToleranceY;

// Index of the corner point strictly between a and b: the point farthest from
// the chord a-b when its distance is at least 17 % of the chord's length;
// 0 when there is none.
int INK_FindChordCorner(const INK_POINT* points, int a, int b);

// Marks the first point, the horizontal and vertical reversals and the last
// point of points [first, last] into gInkTurningPoints.
void INK_MarkTurningPoints(const INK_POINT* points, int first, int last);
// Appends the marked points of stroke s to out (stroke s begins at
// out->strokeEnd[s]) and sets out->strokeEnd[s + 1]. False when out is full.
bool INK_CopyTurningPoints(const INK_POINT* points, int s, TarvoInk* out);
// out = ink reduced to its turning points, stroke by stroke.
bool INK_ReduceToTurningPoints(const TarvoInk* ink, TarvoInk* out);

struct FeaturePointRecord;
// The same marking into gFeatureTurningPoints; false beyond 99 marks.
bool INK_MarkFeaturePoints(const INK_POINT* points, int first, int last);
// Appends the marked points of stroke s to the record as 8-bit points with
// their source indexes; false when the record's 100 points run out.
bool INK_CopyFeaturePoints(const INK_POINT* points, int s, FeaturePointRecord* record);

// Writing direction from a to b in degrees, 0..355 in steps of 5 (y grows
// downwards, up is 90); format 1 for Point8, 2 for INK_POINT, else 270.
int16_t HANGUL_GetDirection(const void* a, const void* b, int format);
// Turn at b, folded into -180..180; 0 when a or c coincides with b.
int16_t HANGUL_GetTurn8(Point8 a, Point8 b, Point8 c);
int16_t HANGUL_GetTurn16(INK_POINT a, INK_POINT b, INK_POINT c);
// direction(c, b) - direction(a, b), 0..359.
int16_t HANGUL_GetTurnUnsigned(Point8 a, Point8 b, Point8 c);

// ---- Feature points and template keys ----------------------------------------

inline constexpr int kHangulFeaturePoints = 100;
inline constexpr int kHangulPatternPoints = 40;
inline constexpr int kHangulPatternStrokes = 8;

// The turning points of the working ink's strokes in the 72 x 72 frame.
struct FeaturePointRecord {
  int8_t strokeCount;
  int8_t pointCount;
  uint16_t aspect;  // height * 100 / width, 0 when scaled uniformly
  uint16_t inkIndex[kHangulFeaturePoints];
  int8_t strokeStart[kMaxCharStrokes + 1];  // [strokeCount] = pointCount
  Point8 points[kHangulFeaturePoints];
  // Class of the segment from point p to p + 1: 0 none, 1 rightward,
  // 2 downward, 3 two-point stroke of neither kind.
  uint8_t direction[kHangulFeaturePoints];
};

// The feature points of a range of strokes (a consonant part).
struct ComponentPattern {
  uint8_t kind;
  uint8_t strokeCount;
  uint8_t pointCount;
  uint8_t strokeStart[kHangulPatternStrokes + 1];
  Point8 points[kHangulPatternPoints];
  uint16_t inkIndex[kHangulPatternPoints];
  uint8_t direction[kHangulPatternPoints];
};

// A component scaled to the template frame of its kind, as the matcher
// compares it.
struct InputPattern {
  uint8_t kind;
  uint8_t strokeCount;
  uint8_t pointCount;
  uint8_t strokeStart[kHangulPatternStrokes + 1];
  Point8 points[kHangulPatternPoints];
};

// Component kinds of a pattern: a vowel's pattern stores its key layout
// (0 vertical, 1 horizontal, 2 compound) in place of kKindVowel.
inline constexpr int kHangulKindInitial = 3;
inline constexpr int kHangulKindVowel = 4;
inline constexpr int kHangulKindFinal = 5;

// Box, width and height of the last input pattern's source points, read by
// the template matcher.
extern TarvoBox gHangulPatternBox;
extern int16_t gHangulPatternWidth;
extern int16_t gHangulPatternHeight;

// Box of the 8-bit points [first, end); {32767, 32767, 0, 0} when empty.
void INK_GetByteBoundingBox(const Point8* points, int first, int end, TarvoBox* box);

// Builds the input pattern of strokes [first, end) of the record into
// pattern, whose kind the caller has set. False when the range is not one of
// the record, holds more than 8 strokes or more than 40 points, or the kind
// has no frame.
bool TPL_BuildInputPattern(const FeaturePointRecord* record, int first, int end, InputPattern* pattern);

// Direction reversals of the count values values[2 * first], values[2 * first
// + 2], ... (every second byte: the x or the y of consecutive points).
int16_t TPL_CountReversals(const uint8_t* values, int first, int count);

// 0 vertical vowel, 1 horizontal vowel, 2 compound or anything else.
int HANGUL_GetKeyVowelLayout(HangulJamoCode vowel);

// Bucket key of strokes [first, end) as the given kind; -1 when there is
// none (an empty or invalid range, too many strokes or points, another kind).
int16_t TPL_ComputeKey(const FeaturePointRecord* record, int first, int end, int kind,
                       HangulJamoCode vowel, InputPattern* pattern);

// ---- Feature points -----------------------------------------------------------

// The turning points of the working ink and their resampled form.
extern FeaturePointRecord gHangulTurningRecord;
extern FeaturePointRecord gHangulFeatureRecord;

// Scales points [first, end) into the 72 x 72 frame (into out, which may be
// points), sets the tolerance pair and returns the aspect (height * 100 /
// width, 0 when both axes were scaled alike).
uint16_t HANGUL_NormaliseInk(const TarvoContext* context, const INK_POINT* points, int strokeCount, int first,
                             int end, INK_POINT* out);
// Normalises the working ink in place and fills gHangulTurningRecord with its
// turning points, hooks removed; false when a stroke needs more than 99 marks
// or the record's points run out.
bool HANGUL_FindTurningPoints(const TarvoContext* context, TarvoWorkInk* ink);
// Evenly spaced points between the turning points, with direction classes;
// false beyond 100 points.
bool HANGUL_ResampleSegments(const TarvoWorkInk* ink, const FeaturePointRecord* turning, FeaturePointRecord* out);
void HANGUL_ClassifySegments(const FeaturePointRecord* record, uint8_t* classes);
void HANGUL_RemoveHooks(FeaturePointRecord* record);
bool HANGUL_IsStartHook(Point8 p0, Point8 p1, Point8 p2);
bool HANGUL_IsEndHook(Point8 q0, Point8 q1, Point8 q2, int strokePoints);
// The first c feature points as a consonant pattern; false unless 1 <= c <= 40.
bool HANGUL_BuildLeadPattern(const FeaturePointRecord* record, int c, ComponentPattern* out);
// Resampled pattern of strokes [first, end); false beyond 40 points.
bool HANGUL_BuildStrokePattern(const TarvoWorkInk* ink, const FeaturePointRecord* record, int first, int end,
                               ComponentPattern* out);

// ---- Template matcher -----------------------------------------------------------

// One match handed to the recognizers; score 300 means no match.
struct TemplateMatch {
  uint16_t code;
  uint16_t flags;
  uint16_t score;
};

inline constexpr int16_t kHangulNoMatch = 300;

// Matches the pattern against the templates of bucket key (and, when nothing
// there scores 100 or better, of the neighbouring buckets) into the match
// list. codeClass restricts the templates as TPL_CodeMismatch says.
void TPL_MatchBucket(const TarvoContext* context, int key, const InputPattern* pattern, uint16_t codeClass);
// Group of a bucket key: its stroke count minus 1; -1 outside 0..398.
int TPL_GroupOfKey(int key);
// The buckets matched as whole sequences when a key's own bucket holds no
// close template: the same shape one stroke more and one stroke less (and,
// for vowels, the key itself). keys holds room for 3; answers the count.
int TPL_NeighbourKeys(int key, int16_t* keys);
// Takes the best match out of the list; false, score 300, when none is left.
bool TPL_PopBestMatch(TemplateMatch* out);
// Empties the match list.
void TPL_ClearMatches();
// Lowest score in the list; 300 when it is empty.
int16_t TPL_BestScore();

uint32_t TPL_IsqrtFloor(uint32_t value);
// Direction of (x1 - x0, y1 - y0), y growing downwards, where fullTurn is a
// whole turn; 0 for a zero vector (-1 when fullTurn is 0).
int TPL_Angle(int x0, int y0, int x1, int y1, int fullTurn);
// Cost of the pen's move between two strokes: pairs of (last point of a
// stroke, first point of the next) of the template and of the input.
int TPL_MoveCost(Point8 templateFrom, Point8 templateTo, Point8 inputFrom, Point8 inputTo);
// True when a template of this code is not to be matched for the kind.
bool TPL_CodeMismatch(int kind, uint16_t codeClass, uint16_t templateCode);

// ---- Ternary word tree ------------------------------------------------------------

// A set of 0-terminated 16-bit strings in a ternary search tree whose nodes
// come from one pool; it only grows, and stops accepting strings once one
// did not fit.
struct TstNode {
  uint16_t character;
  TstNode* low;
  TstNode* equal;
  TstNode* high;
};

struct TstTree {
  TstNode* nextFree;
  TstNode* root;
  TstNode* pool;
  uint16_t full;
  int16_t freeCount;  // nodes that may still be handed out (n - 1 at creation)
  int16_t capacity;
};

// A tree of n pool nodes; null when n < 1 or memory runs out.
TstTree* TST_Create(int16_t n);
void TST_Destroy(TstTree* tree);
// Adds s (len characters before its 0) unless it is stored already or does
// not fit; a len that is not the string's length adds nothing.
void TST_Insert(TstTree* tree, const uint16_t* s, int16_t len);
// 1 when s is stored, else 0.
int TST_Find(const TstTree* tree, const uint16_t* s);

// ---- Syllable hypotheses ----------------------------------------------------------

// One reading of a syllable: where its vowel lies among the feature points of
// the segment record (gHangulFeatureRecord) and what its components matched.
struct SyllableHypothesis {
  int8_t vowelFirstStroke;
  int8_t vowelLastStroke;
  int8_t vowelFirstPoint;
  int8_t vowelLastPoint;
  int8_t initialCut;  // last feature point of the initial consonant
  int8_t finalCut;    // first feature point of the final consonant
  int8_t matchVowelStroke;
  int8_t matchFinalStroke;
  uint8_t initialWidth, initialHeight;  // initialWidth 0: not recognised yet
  uint8_t vowelWidth, vowelHeight;
  uint8_t finalWidth, finalHeight;      // finalWidth 0: no final consonant
  TarvoBox initialBox;
  TarvoBox finalBox;
  TarvoBox vowelPartBox2;
  TarvoBox vowelPartBox1;
  uint16_t vowelCode;  // vowel bits; the low four bits mark a variant
  uint16_t vowelFlags;
  int16_t vowelScore;  // 300: vowel rejected
  int16_t vowelStrokeCount;
  int16_t vowelStrokeFirst[5];
  int16_t vowelStrokeLast[5];
  TemplateMatch initialCandidates[3];
  TemplateMatch finalCandidates[3];
};
static_assert(sizeof(SyllableHypothesis) == 110, "hypotheses are copied as 110 bytes");

inline constexpr int kHangulMaxHypotheses = 50;
inline constexpr int kHangulMaxPieces = 50;
inline constexpr int kHangulMaxChain = 80;

// The hypotheses of one recognition.
struct HypothesisTable {
  SyllableHypothesis entries[kHangulMaxHypotheses];
  uint8_t count;
};
extern HypothesisTable gHangulHypotheses;

// What a syllable recognition leaves for the look-alike checks: the segment
// record and the hypothesis of the best composed syllable.
struct SyllableTrace {
  const FeaturePointRecord* record;
  SyllableHypothesis best;
};

// A run of rightward (kind 1) or downward (kind 2) segments of one stroke.
struct VowelPiece {
  uint8_t first;
  uint8_t last;
  uint8_t stroke;
  uint8_t index;
  uint16_t flags;  // 0x1000 may continue a vowel, 0x2000 may begin one
  uint16_t kind;
};
inline constexpr uint16_t kPieceContinues = 0x1000;
inline constexpr uint16_t kPieceBegins = 0x2000;

struct PieceTable {
  VowelPiece pieces[kHangulMaxPieces];
  uint8_t count;
};
extern PieceTable gHangulPieces;

// The pieces of one vowel reading in writing order; state is the vowel code
// under test, skipped the points of pieces passed over.
struct VowelReading {
  VowelPiece pieces[5];
  uint16_t state;
  int16_t skipped;
};

// Proposes the vowel readings of the segment record; true when at least one
// hypothesis exists.
bool HANGUL_BuildHypotheses(const TarvoContext* context, const FeaturePointRecord* segments,
                            const FeaturePointRecord* turning);
// Corner splitting and the vowel grammar over the current pieces.
void HANGUL_ParseVowels(uint32_t modeFlags, const FeaturePointRecord* segments, const FeaturePointRecord* turning);
// 0 when the table is full or the vowel starts before point 3, 2 when the
// next alternative reading is to be tried, 1 otherwise.
int HANGUL_CheckVowelLayout(uint32_t modeFlags, const VowelReading* reading, int n,
                            const FeaturePointRecord* segments, const FeaturePointRecord* turning);
// The vowel read with all strokes joined into one.
void HANGUL_ParseJoinedStrokes(const TarvoContext* context, const FeaturePointRecord* segments,
                               const FeaturePointRecord* turning);
void HANGUL_CleanJoinedHypotheses(const FeaturePointRecord* segments, int firstNew);
void HANGUL_MapJoinedStrokes(const FeaturePointRecord* segments, int firstNew);

// Penalty (0 or 20) of an initial consonant written in one stroke with the
// vowel: 0 when the vowel begins its own stroke of the segment record, else
// as the initial-vowel join table says. Always true.
bool HANGUL_GetInitialVowelJoinPenalty(const SyllableHypothesis* h, unsigned consonant, unsigned vowel,
                                       int16_t* penalty);
// The same for the vowel and a final consonant: 0 when the vowel ends its
// stroke, else the vowel-final join table.
bool HANGUL_GetVowelFinalJoinPenalty(const SyllableHypothesis* h, unsigned vowel, unsigned consonant,
                                     int16_t* penalty);

// ---- Syllable recognition ----------------------------------------------------------

// The turning points with the strokes that hold a cut divided at it.
extern FeaturePointRecord gHangulSplitRecord;

// Moves the cuts of a hypothesis whose vowel shares a stroke with a consonant
// to where the pen changes from one component to the next.
void HANGUL_RefineCuts(SyllableHypothesis* h);
// Fills split (cleared by the caller) from the turning points with the
// strokes divided at the hypothesis's cuts; sets matchVowelStroke and
// matchFinalStroke.
void HANGUL_BuildSplitRecord(SyllableHypothesis* h, const FeaturePointRecord* turning,
                             const FeaturePointRecord* segments, FeaturePointRecord* split);

// Consonant pair tests over the (up to four) matches of one consonant;
// first is the consonant's first stroke in the record.
void HANGUL_CheckConsonantPairs(const TarvoWorkInk* ink, const FeaturePointRecord* record,
                                const ComponentPattern* shape, TemplateMatch* buffer, int* count, int first);
void HANGUL_CheckDoubleConsonant(const TarvoContext* context, TemplateMatch* buffer, int count,
                                 const FeaturePointRecord* record, const SyllableHypothesis* h, void* scratch);
// A test answers a consonant code; bit 6 set marks it decisive. The input
// code comes back when a test cannot decide.
bool HANGUL_HasCloseAlternative(const TemplateMatch* buffer, int count, int index, uint16_t code);
void HANGUL_PromoteConsonant(TemplateMatch* buffer, int* count, int index, uint16_t code, const uint16_t* penalised,
                             int penalisedCount, bool* marks);
uint16_t HANGUL_TestGiyeokNieun(const ComponentPattern* shape, uint16_t code);
uint16_t HANGUL_TestGiyeokRieul(const ComponentPattern* shape, uint16_t code);
uint16_t HANGUL_TestSiotJieut(const ComponentPattern* shape, uint16_t code);
uint16_t HANGUL_TestMieumBieupByCorner(const TarvoWorkInk* ink, const ComponentPattern* shape, uint16_t code);
uint16_t HANGUL_TestMieumBieupBySide(const TarvoWorkInk* ink, const ComponentPattern* shape, uint16_t code);
uint16_t HANGUL_TestRieulTieut(const TarvoWorkInk* ink, const ComponentPattern* shape, uint16_t code);
uint16_t HANGUL_TestSsangGiyeokJieut(const ComponentPattern* shape);
// On the record being checked (set by HANGUL_CheckConsonantPairs and the
// layout rules).
uint16_t HANGUL_TestJieutSsangGiyeok(int firstStroke);
uint16_t HANGUL_TestRieulDigeut(int firstStroke, uint16_t code);
int HANGUL_ClassifyRieulDigeut(int stroke, uint16_t code);
int16_t HANGUL_GetCornerTurn(int stroke, int inkIndex);
bool HANGUL_IsSingleOfDouble(uint16_t single, uint16_t pair);
int HANGUL_MatchConsonantStrokes(const TarvoContext* context, TemplateMatch* out, const FeaturePointRecord* record,
                                 int first, int end, const SyllableHypothesis* h, void* scratch);
int HANGUL_GetFinalRise(const SyllableHypothesis* h);
void HANGUL_CheckInitialVowelLayout(const FeaturePointRecord* record, SyllableHypothesis* h);
void HANGUL_CheckVowelFinalLayout(const FeaturePointRecord* record, SyllableHypothesis* h);

bool HANGUL_MatchVowel(const TarvoContext* context, const FeaturePointRecord* record, void* scratch,
                       SyllableHypothesis* h);
bool HANGUL_MatchInitial(TarvoWorkInk* ink, const TarvoContext* context, const FeaturePointRecord* record,
                         void* scratch, SyllableHypothesis* h);
bool HANGUL_MatchFinal(TarvoWorkInk* ink, const TarvoContext* context, const FeaturePointRecord* record,
                       void* scratch, SyllableHypothesis* h);
// 0 when the scratch buffer cannot be had, else 1.
int HANGUL_MatchHypotheses(TarvoWorkInk* ink, const TarvoContext* context);
void HANGUL_ComposeSyllables(const TarvoContext* context, SyllableTrace* out);
// Recognizes the working ink (normalised in place) as one syllable; 1 when
// the result holds a candidate.
int16_t HANGUL_RecognizeSyllable(TarvoContext* context, TarvoWorkInk* ink, TarvoResultList* result,
                                 SyllableTrace* out);

// ---- Single letters ----------------------------------------------------------------

// Recognizes strokes [first, end) of ink as one compatibility jamo
// (consonants with modeFlags 0x1, vowels with 0x10000000); 1 with candidates.
int16_t HANGUL_RecognizeJamo(const TarvoContext* context, const TarvoInk* ink, int first, int end,
                             TarvoWorkInk* working, TarvoResultList* result);
bool HANGUL_RecognizeConsonantJamo(const TarvoContext* context, const TarvoInk* ink, int first, int end,
                                   TarvoWorkInk* working, TarvoResultList* list);
bool HANGUL_RecognizeVowelJamo(const TarvoContext* context, const TarvoInk* ink, int first, int end,
                               TarvoWorkInk* working, TarvoResultList* list);
// The consonant bits of code for the Johab page: ㄸ ㅃ ㅉ stay, every other
// consonant moves into the final-consonant bits; 0 without a consonant.
uint16_t HANGUL_GetJohabJamoCode(uint16_t code);
bool HANGUL_AcceptVowelJamo(const TemplateMatch* match, const FeaturePointRecord* turning);
void HANGUL_InsertJamoCandidate(TarvoResultList* list, const TarvoCandidate& entry, int capacity);
bool HANGUL_HasCandidate(const TarvoResultList* list, uint16_t code);
// Rescales points so that their proportions follow the box.
void HANGUL_FitToInkAspect(Point8* points, int count, const TarvoBox& box);
void HANGUL_FitToInkAspect16(INK_POINT* points, int count, const TarvoBox& box);
void HANGUL_CheckConsonantJamo(const TarvoContext* context, TarvoResultList* list, TarvoWorkInk* working,
                               const TarvoBox& box);
void HANGUL_CheckVowelJamo(const TarvoContext* context, TarvoResultList* list, TarvoWorkInk* working,
                           const TarvoBox& box);
void HANGUL_ResolveJamoKind(const TarvoContext* context, TarvoResultList* list, uint16_t consonant, uint16_t vowel,
                            int consonantScore, TarvoWorkInk* working, const TarvoBox& box);

// ---- Hangul and Latin look-alikes ---------------------------------------------

// Exchanges the first code with a later one when a verifier of the one- or
// two-stroke ink prefers it (the list mixes Korean and Latin codes at a
// middling best score).
void CHAR_ResolveHangulLatin(const TarvoContext* context, const TarvoWorkInk* ink, TarvoResultList* list);
bool CHAR_IsHangulLatinConfusable(const TarvoContext* context, const TarvoResultList* list);
void CHAR_ResolveByStrokeCount(const TarvoContext* context, const TarvoWorkInk* ink, TarvoResultList* list);
void CHAR_ResolveOneStroke(const TarvoContext* context, const TarvoWorkInk* ink, TarvoResultList* list);
void CHAR_ResolveTwoStrokes(const TarvoContext* context, const TarvoWorkInk* ink, TarvoResultList* list);
uint16_t CHAR_VerifyNi(const TarvoWorkInk* ink, const TarvoResultList* list);
uint16_t CHAR_VerifyDi(const TarvoWorkInk* ink, const TarvoResultList* list);
uint16_t CHAR_VerifyGeuOrZ(const TarvoWorkInk* ink);
uint16_t CHAR_VerifyGeuOrE(const TarvoWorkInk* ink);
uint16_t CHAR_VerifyOOrQ(const TarvoWorkInk* ink);
uint16_t CHAR_VerifyX(const TarvoWorkInk* ink);
// Slope of p to q times 10; 32767 for a vertical pair.
int16_t GEOM_Slope10(INK_POINT p, INK_POINT q);
// Horizontal offset of p from the line of slope s (times 10) through o;
// o.y for slope 0.
int16_t GEOM_LineOffsetX(int16_t s, INK_POINT p, INK_POINT o);
bool CHAR_ListHasCodeAndLetter(const TarvoResultList* list, uint16_t code, uint16_t letter);
bool CHAR_ListHasCode(const TarvoResultList* list, uint16_t code);

// ---- Look-alikes of one span --------------------------------------------------

// Moves the reading a geometric test prefers to the head of the list when
// its first candidate and another class's first candidate look alike (a
// letter and a symbol, a letter and a syllable). The syllable tests read the
// trace of the syllable recognizer, the symbol tests the stroke record.
void HANGUL_ResolveConfusions(const TarvoContext* context, const TarvoWorkInk* ink, STROKE_DATA* strokes,
                              TarvoResultList* list, const SyllableTrace* trace);
uint16_t HANGUL_TestGiyeokCaret(const STROKE_DATA* strokes, uint16_t code);
uint16_t HANGUL_TestEuTilde(const STROKE_DATA* strokes);
uint16_t HANGUL_TestRieulgiyeokReo(const FeaturePointRecord* record, int a, int b, int c, uint16_t code);
uint16_t HANGUL_TestHieutNeung(const SyllableTrace* trace, int c, uint16_t code);
uint16_t HANGUL_TestHieutGeung(const FeaturePointRecord* record, int a, int b, int c, uint16_t code);
uint16_t HANGUL_TestRieulGeun(const SyllableTrace* trace, uint16_t code, int n);

// ---- Syllable list ----------------------------------------------------------------

struct SyllableEntry {
  uint16_t code;  // composed HangulJamoCode
  int16_t score;
};

inline constexpr int kHangulSyllableListSize = 20;

struct SyllableList {
  SyllableEntry entries[kHangulSyllableListSize];
  uint8_t count;
};

// The composed syllables of one recognition.
extern SyllableList gHangulSyllables;

// Appends the entry while the list holds fewer than capacity (at most 20)
// entries; a full list gives its worst entry (the earliest of equal worst
// scores) to the new one only when the new one scores better.
void HANGUL_InsertSyllable(SyllableEntry* list, int capacity, SyllableEntry entry, uint8_t* count);
// True when the composed code may be answered: it has a KS X 1001 code, or
// modeFlags has 0x10 (then 18 is added to *penalty).
bool HANGUL_CheckComposedCode(const TarvoContext* context, uint16_t code, int16_t* penalty);
// Fills result with the best distinct syllables of gHangulSyllables, at most
// candidateLimit of them, and uses the list up (scores become 300).
void HANGUL_BuildCandidateList(const TarvoContext* context, TarvoResultList* result);
// 1 for ㅗ ㅛ ㅜ ㅠ ㅡ, 2 for ㅘ ㅙ ㅚ ㅝ ㅞ ㅟ ㅢ, 0 for every other value.
int HANGUL_GetVowelLayout(uint16_t vowel);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_HANGUL_H
