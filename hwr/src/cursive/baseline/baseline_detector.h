// Baseline detector of the cursive front end: finds, at every pen point of
// one line of handwriting, the local midline (top of the lower-case body
// band) and baseline (its bottom), and writes a copy of the trace in which
// that band is mapped onto y 134..214 and x is scaled by the body height.
//
// Coordinates are the ink's ints with y growing downward. The detection
// works on a resampled copy of the ink (the working trace), lists its
// vertical turning points as ExtremumInformation records, classifies its
// strokes, and fits the two lines through selected turning points.
#ifndef HWR_SRC_CURSIVE_BASELINE_BASELINE_DETECTOR_H
#define HWR_SRC_CURSIVE_BASELINE_BASELINE_DETECTOR_H

#include <cstdint>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/base/port/memory.h"

namespace varnel {
namespace hwr {
namespace cursive {

using Trace = TraceBase<Point>;

// One turning point or stroke marker of the working trace, in trace order.
struct ExtremumInformation {
  // 1 upper turning point (crest), 3 lower turning point (valley),
  // 16 stroke-begin marker, 32 stroke-end marker.
  uint8_t type = 0;
  uint8_t mark = 0;       // verdict of the outlier and relabelling steps
  uint8_t savedMark = 0;  // mark saved with the first attempt of a detection
  uint8_t shape = 0;      // stroke-shape class; on an end marker the stroke's class
  int32_t begin = 0;      // first working-trace index of the plateau
  int32_t end = 0;        // last working-trace index of the plateau
  int32_t point = 0;      // working-trace index of the turning point
};

// One candidate line point (lower list: baseline, upper list: midline).
struct Extremum {
  int16_t x = 0;
  int16_t y = 0;
  int16_t source = 0;  // index into the filtered input copy and the curves
  int16_t shift = 0;   // horizontal compensation of its stroke
  int16_t label = 0;   // step or outlier label
  int32_t info = 0;    // index of its ExtremumInformation record, -1 when borrowed
};

using InfoList = MutableArray<ExtremumInformation>;
using ExtremumList = MutableArray<Extremum>;

// Record types.
constexpr uint8_t kUpper = 1;
constexpr uint8_t kLower = 3;
constexpr uint8_t kStrokeBegin = 16;
constexpr uint8_t kStrokeEnd = 32;

// Normalised midline and baseline y of the output.
constexpr int kNormMidline = 134;
constexpr int kNormBaseline = 214;

// ---- trace geometry primitives (pure functions over the working trace) ----

// True when entry i is an attribute entry with the stroke-end bit; `entry`
// (may be null) receives the entry's address.
bool IsStrokeEnd(const Trace& trace, int i, const Point** entry = nullptr);
// The smallest and largest x of the pen points among the first n entries;
// returns how many there are (0: both left as they were).
int64_t PenXRange(const Trace& trace, int n, int* min_x, int* max_x);
// Bounding box of the points first..last (stroke ends skipped), each winning
// coordinate stored cut to 16 bits; starts at {32767, 32767, 0, 0}.
void GetRangeBound(const Trace& trace, int first, int last, Rect* out);
// Index of the point of first..last farthest from the chord first-last.
int GetFarthestPointFromChord(const Trace& trace, int first, int last);
// True when the farthest point lies within chord length / factor of it.
bool IsStraightRange(const Trace& trace, int first, int last, int factor);
// True when no neighbouring point lies beyond the turning point k within
// half the tolerance horizontally.
bool IsExposedExtremum(const Trace& trace, const InfoList& infos, int k, int type, int mode,
                       int tolerance);
// 0, 1, -1, 74 or -74: whether the section a..b before record k curls.
int GetCurlDirection(const Trace& trace, const InfoList& infos, int k, int a, int b, int factor,
                     uint8_t kind, int tolerance);
// True when the stroke ending at end marker k is a horizontal bar.
bool IsHorizontalBarStroke(const Trace& trace, const InfoList& infos, int k, int n);

// First pen point of the stroke whose begin marker holds `begin`: the
// working trace starts with a stroke end, which the first stroke's marker
// names; the point after it is used instead.
int StrokeFirstPoint(const Trace& trace, int begin);

// Stroke-relation helpers.
int FindLeftmostPoint(const Trace& trace, int first, int last);
int GetEqualXRunCentre(const Trace& trace, int i, int limit);

// Shape-class helpers of the stroke classifier.
bool IsSteepStraightRange(const Trace& trace, int a, int b, int factor);
bool IsSmallBox(const Rect& box, int size);
// 1 when a > b, 0 when equal, -1 when a < b.
int CompareInts(int a, int b);
// Negates a run of up to three equal labels starting at j (forward) or j-1
// (backward).
void NegateLabelRun(ExtremumList* list, int j, bool forward);

class AbstractBaselineDetector : public BuiltinBase {
 public:
  AbstractBaselineDetector() = default;
  AbstractBaselineDetector(const AbstractBaselineDetector&) = delete;
  AbstractBaselineDetector& operator=(const AbstractBaselineDetector&) = delete;
  ~AbstractBaselineDetector() override;

  // Detects the lines of `input` and writes the normalised trace to `out` and
  // the normalised midline and baseline y (134, 214) to the two ints. `out`
  // may be `input` itself: the input is copied before anything else and
  // `out` written last.
  void Detect(const Trace& input, Trace* out, int* midline, int* baseline);

  virtual void DoDetect(const Trace& input, Trace* out, int* midline, int* baseline);
  virtual void GetLinePoints(Trace* baseline, Trace* midline);

  // The implementation object (null until the first Detect).
  AbstractBaselineDetector* detector() const { return detector_; }

 protected:
  AbstractBaselineDetector* detector_ = nullptr;
};

class BaselineDetector;

// Fills the detector's turning-point records from the working trace.
class ExtremumInformationBuilder {
 public:
  ExtremumInformationBuilder() = default;
  ~ExtremumInformationBuilder() = default;
  void Build(const Trace& trace, int16_t tolerance, InfoList* infos);
  void ScanStroke(const Trace& trace, int first, int last, int tolerance);
  void Append(uint8_t type, uint8_t mark, uint8_t shape, int begin, int end, int point);

 private:
  int FindLastOfType(uint8_t type) const;
  int FindFirstOfType(uint8_t type) const;
  InfoList* infos_ = nullptr;
};

// Classifies the strokes of one detection by shape.
class StrokeClassifier {
 public:
  StrokeClassifier() = default;
  ~StrokeClassifier() = default;
  void Setup(int median, int max, int count, int window, uint16_t flags);
  int Classify(const Trace& trace, InfoList* infos, const Rect& bound, int* crossedStemHeight,
               int* anyCrossedStemHeight, int* strokeCount, uint8_t* simple);

  bool CountSimpleStrokes(int* count) const;
  bool IsStemLike(const Trace& trace, int k, int a, int b, int factor) const;
  bool IsStemCrossedByBar(const Trace& trace, int k, const Rect& box, int window, int first,
                          int last, bool proximity, int* height) const;
  bool IsDotStroke(const Trace& trace, int k, const Rect& box, int size);
  bool IsOverwritingStroke(const Trace& trace, int k, const Rect& box, int first, int last,
                           int size) const;
  int GetTrailingDetachedStrokes(const Trace& trace, int last, int size) const;
  int GetLeadingDetachedStrokes(const Trace& trace) const;

 private:
  void SetStrokeShape(int endMarker, uint8_t shape);
  uint16_t flags_ = 0;
  Rect bound_;
  int32_t medianHeight_ = 0;
  int32_t maxHeight_ = 0;
  int32_t heightCount_ = 0;
  int32_t window_ = 0;
  InfoList* infos_ = nullptr;
};

class BaselineDetector : public AbstractBaselineDetector {
 public:
  BaselineDetector();
  ~BaselineDetector() override;

  void DoDetect(const Trace& input, Trace* out, int* midline, int* baseline) override;
  void GetLinePoints(Trace* baseline, Trace* midline) override;

  // ---- working trace ----
  void ResampleTrace(Trace* b, Trace* e, int step);
  int BuildXOrder(const Trace& trace);
  void GatherByOrder(const Trace& src, int n, Trace* dst) const;

  // ---- line curves ----
  int GetLineYAt(const Trace& a, const ExtremumList& list, int i, int w) const;
  // The same, for a list known to be in x order or not (a curve checks once
  // for all its points, and then finds each window by bisection).
  int GetLineYAt(const Trace& a, const ExtremumList& list, int i, int w, bool sorted) const;
  void BuildBaselineCurve(const Trace& a, const ExtremumList& lower, int w, Trace* c) const;
  void BuildMidlineCurve(const Trace& a, const ExtremumList& upper, int w, const Trace& c,
                         Trace* d) const;
  void BuildFallbackLines(const Trace& a, Trace* c, Trace* d, int* base, int* mid, int* xh, int* n,
                          bool wide, const ExtremumList& lower);
  void MeasureLines(const Trace& a, const ExtremumList& upper, const ExtremumList& lower, int n,
                    int* xh, int* mid, int* base, const Trace& c, const Trace& d) const;
  bool StartsWithBarStrokes(int k) const;

  // ---- per-stroke extrema and line extension ----
  void CollectStrokeExtrema(const Trace& b, int type, ExtremumList* list, int* count) const;
  bool ExtendFromOtherLine(ExtremumList* target, const ExtremumList& source, int dy,
                           int direction) const;

  // ---- extremum lists ----
  void ResetState();
  void CollectStrokeHeights(const Trace& b, MutableArray<int>* heights) const;
  void CollectExtrema(const Trace& b, int type, ExtremumList* list, int* count, int* shift);
  void SortExtremaByX(ExtremumList* list) const;
  void RemoveExtremaWithLabel(ExtremumList* list, int16_t label) const;
  void DropShallowUpperExtrema(const Trace& b, ExtremumList* upper, bool retried, const Trace& c);
  bool InsertExtremum(const Trace& b, ExtremumList* list, int k) const;
  bool RestoreShallowLowerExtrema(const Trace& b, ExtremumList* lower, int maxDrop,
                                  const Trace& c);

  // ---- step labelling ----
  int GetExtremumDepth(const Trace& b, Extremum e, int type) const;
  void LabelSteppedExtrema(const Trace& b, ExtremumList* list, int count, int size, int type,
                           int firstX, int lastX, bool uniform, bool relaxed,
                           const Trace& c) const;
  void LabelSteppedRuns(const Trace& b, ExtremumList* list, int size, int type, int firstX,
                        int lastX, int maxWidth, bool uniform, bool relaxed,
                        const Trace& c) const;

  // ---- outlier removal ----
  bool RemoveOutliers(const Trace& b, ExtremumList* list, int count, int type, int depth, int size,
                      int meanH, int maxH, int firstX, int lastX, int vote, bool retried,
                      int maxRise, int crossHeight, bool upperHasRun, bool lowerHasRun,
                      const Trace& c);
  void ClassifyLowerSteps(const Trace& b, ExtremumList* lower, int meanH, bool lowerHasRun) const;
  void ClassifyUpperSteps(const Trace& b, ExtremumList* upper, int maxRise, bool upperHasRun,
                          const Trace& c) const;
  bool IsAscenderCandidate(const Trace& b, const ExtremumList& upper, int i,
                           const Trace& c) const;
  void DemoteLowAscenders(ExtremumList* upper, int maxH, int avgH, int* count,
                          const Trace& c) const;
  void ClassifyReverseSteps(const Trace& b, ExtremumList* list, int type, int meanH, int firstX,
                            int lastX) const;
  void ResolveBoundariesByVote(ExtremumList* list, int type, int vote) const;
  int ResolveBoundariesByMean(ExtremumList* list, int type, int minRise, const Trace& c) const;
  void ResolveBoundariesByDepth(const Trace& b, ExtremumList* list, int type, int depth, int maxH,
                                int minRise, const Trace& c) const;
  bool RelabelPairedRuns(const Trace& b, ExtremumList* list, int count, int type, int size,
                         const Trace& c);

  // ---- fit scoring ----
  int ScoreLines(const Trace& a, const Trace& b, const ExtremumList& lower, int upperCount, int mid,
                 int base, int xh, int* upperVote, int* lowerVote, bool retried, const Trace& c,
                 const Trace& d);

  // ---- stroke relations ----
  int CountStrokes(const Trace& b, int* typicalHeight);
  bool PrefersStrokeMode(const Trace& b, const Trace& c, const Trace& d);

  // State access for tests and callers that inspect a detection.
  const Trace& baselinePoints() const { return baselinePoints_; }
  const Trace& midlinePoints() const { return midlinePoints_; }
  InfoList& extremumInfo() { return extremumInfo_; }
  MutableArray<int>& pointMap() { return pointMap_; }
  MutableArray<int>& order() { return order_; }
  const Rect& bound() const { return bound_; }
  void set_bound(const Rect& r) { bound_ = r; }
  int16_t window() const { return window_; }
  void set_window(int16_t w) { window_ = w; }
  int16_t mode() const { return mode_; }
  uint16_t flags() const { return flags_; }
  int orderCalls() const { return orderCalls_; }
  int workCount() const { return workCount_; }
  int pointCount() const { return pointCount_; }
  void set_counts(int work, int points) {
    workCount_ = work;
    pointCount_ = points;
  }

 private:
  int MaxLowerDrop(const Trace& b, const Trace& c) const;

  Trace baselinePoints_;
  Trace midlinePoints_;
  int16_t window_ = 8;
  int16_t mode_ = 0;
  uint16_t flags_ = 0x8032;
  int32_t orderCalls_ = 0;
  int32_t workCount_ = 0;
  int32_t pointCount_ = 0;
  Rect bound_;
  MutableArray<int> order_;
  MutableArray<int> pointMap_;
  InfoList extremumInfo_;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_BASELINE_BASELINE_DETECTOR_H
