// The basic line segmenter: cuts the ink of a page or text box into text
// lines without a trained model. It normalises the ink's size, measures its
// reference height, paints a cost image in which ink and the chains of stroke
// centres are expensive, finds the blank bands of the ink's row profile,
// traces one separating seam from each blank band across the cost image and
// gives every stroke to the line between the two seams around its centre.
// Small inks and inks whose structure cannot be read become a single line.
//
// The random-forest and cursive segmenters derive from it and replace some of
// its steps (the virtual operations after Initialize).
#ifndef HWR_SRC_HWR_LINE_SEGMENTER_BASIC_LINE_SEGMENTER_H
#define HWR_SRC_HWR_LINE_SEGMENTER_BASIC_LINE_SEGMENTER_H

#include <cstdint>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/line_segmenter/line_segmenter.h"
#include "hwr/src/hwr/line_segmenter/trace_line.h"

namespace varnel {
namespace hwr {

// Integer raster of costs, row-major: cell (x, y) is values[y * width + x].
struct CostImage {
  int width = 0;
  int height = 0;
  MutableArray<int> values;

  int& At(int x, int y) {
    return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  int At(int x, int y) const {
    return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Subtracts (left, top - m) of the trace's bound from every ordinary point:
// flag 1 moves the left edge to x = 0, flag 2 the top edge to y = m.
// Attribute entries are not changed.
void ShiftTrace(TraceBase<Point>* trace, int m, int flags);
// Ends the trace's last stroke: sets the stroke-end bit on a final attribute
// entry or appends {kAttribMark, 1, 0}. False for an empty trace.
bool CloseLastStroke(TraceBase<Point>* trace);
// The part of the trace between begin and end percent of its width (from its
// left edge), each stroke cut where it leaves and enters the strip, pieces
// closed by stroke-end entries.
void ClipTraceToStrip(const TraceBase<Point>& trace, int begin_percent, int end_percent,
                      TraceBase<Point>* strip);

class BasicLineSegmenter : public LineSegmenter {
 public:
  // Tuning of the segmenter: 21 entries of 32 bits in this order. Percentages
  // are integer percentages (value * percentage / 100); h is the reference
  // height of the working ink.
  struct Parameters {
    int max_extent = 0;                 // largest width and height of the working ink
    int reference_height = 0;           // larger reference heights are scaled to this
    int min_reference_height = 0;       // used by the cursive segmenter only
    int profile_strip_begin = 0;        // left edge of the row-profile strip, % of width
    int profile_strip_end = 0;          // right edge of that strip, % of width
    int line_pitch = 0;                 // % of h; taller blank bands get several seams
    int max_band_height = 0;            // % of h; taller ink bands are split
    float separator_spacing = 0;        // used by the cursive segmenter only
    float seam_end_spacing = 0;         // used by the cursive segmenter only
    int skeleton_proximity_weight = 0;  // cost per row of closeness to a chain
    int skeleton_cost = 0;              // cost of a chain pixel
    int ink_cost = 0;                   // cost of an ink pixel
    int margin = 0;                     // % of h; blank margin and chain proximity reach
    int seam_bend_weight = 0;           // weight of the cubed row step of a seam
    int seam_max_step = 0;              // rows a seam may move between columns
    int seam_window = 0;                // % of h a seam may stray from its start row
    int horizontal_label_reach = 0;     // stroke-number difference bridged in a row
    int vertical_label_reach = 0;       // stroke-number difference bridged in a column
    int horizontal_bridge_cost = 0;     // cost on a row bridge
    int vertical_bridge_cost = 0;       // cost on a column bridge
    int min_stroke_count = 0;           // inks with fewer strokes are one line
  };
  static_assert(sizeof(Parameters) == 21 * 4, "21 entries of 32 bits");

  // The cost of a cell a seam may not use.
  static constexpr int kInfiniteCost = 16777216;

  BasicLineSegmenter();
  ~BasicLineSegmenter() override;

  // Cuts `ink` into text lines, top first, strokes of a line in input order.
  // kFailure for an empty ink (lines untouched) and for an ink whose strokes
  // cannot be chained (an empty stroke); one line holding the whole ink when
  // its structure cannot be read.
  Result Run(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) override;

  // Steps of the algorithm, each replaceable by a subclass.

  // Writes the default parameters through ResetParameters.
  virtual void SetDefaultParameters();
  // Copies the strokes of `ink` (attribute entries without the stroke-end bit
  // left out) and scales the copy uniformly so that it is at most max_extent
  // wide and high. Always true.
  virtual bool NormalizeTrace(const TraceBase<Point>& ink, TraceBase<Point>* working);
  // Paints the cost image of the working ink (moved so that its left edge is
  // at x = 0 and its top at y = D + 1, D = h * margin / 100): chain
  // proximity, chain pixels, ink just below, row and column bridges between
  // strokes written close together, ink pixels. False only when the image
  // would be larger than the working ink allows.
  virtual bool BuildStrokeImage(const TraceBase<Point>& working, const TraceBase<Point>& chains,
                                int h, CostImage* image);
  // Traces the cheapest left-to-right seam from row `start_row` in column 0;
  // `seam` gets one row per column. False when the seam would cross ink or
  // a chain (or the start row lies outside the image).
  virtual bool ExtractLineBand(int start_row, int h, const CostImage& image,
                               MutableArray<int>* seam);
  // Finds the blank bands of the row profile of the ink's left strip, splits
  // ink bands taller than max_band_height and appends the seam start rows.
  // False when the profile shows no blank band.
  virtual bool FindLineBands(const TraceBase<Point>& working, int h, MutableArray<int>* start_rows);
  // Appends the seam start rows of every blank band: its emptiest row, or
  // evenly spaced rows in a band at least line_pitch tall. Always true.
  virtual bool PlaceLineCenters(const MutableArray<int>& profile,
                                const MutableArray<Pair<int, int>>& bands, int h,
                                MutableArray<int>* start_rows);

  // Shared building blocks.

  static void ResetParameters(Parameters* parameters);
  // Scales the working ink so that its reference height `h` becomes
  // reference_height and moves it to the origin. False (ink unchanged) when
  // the scaled ink would be too small to hold several lines.
  bool ScaleToReferenceHeight(TraceBase<Point>* working, int* h) const;
  // One point per stroke (its centre), strokes joined into chains while the
  // pen-up jumps stay short. False for fewer than two strokes or an empty
  // stroke.
  static bool BuildCentroidChains(const TraceBase<Point>& working, TraceBase<Point>* chains);
  // Mean of the longest third of the pen-up jumps between strokes, 0 when
  // there is none.
  static int GetLongPenUpDistance(const StrokeRanges& strokes);
  // Mean written length of the strokes (split at every attribute entry), 0
  // for none.
  static int GetMeanStrokeLength(const TraceBase<Point>& trace);
  // Blank bands (first row, last row) of profile[first, end): the maximal
  // runs at or below the slice's Otsu threshold. False when the slice has no
  // threshold.
  static bool FindProfileGaps(const MutableArray<int>& profile, int first, int end,
                              MutableArray<Pair<int, int>>* bands);
  // Gives every stroke to the slot between the seams around its centre,
  // tidies the slots and builds one text line per slot.
  bool BuildLinesFromSeparators(const TraceBase<Point>& ink, const TraceBase<Point>& working,
                                const TraceBase<Point>& chains,
                                const MutableArray<MutableArray<int>>& separators, int h,
                                std::vector<TraceLine>* lines);
  // Slot 0 lies above the first seam, slot i between seams i - 1 and i, the
  // last slot below the last seam; `groups` holds one slot more than there
  // are seams. A centre on a seam belongs below it. Always true.
  static bool AssignStrokesToSeparators(const MutableArray<MutableArray<int>>& separators,
                                        const TraceBase<Point>& chains,
                                        MutableArray<MutableArray<int>>* groups);
  // Drops empty slots, joins slots of small marks to a neighbour and joins
  // slots that sit side by side on one line. Always true.
  static bool RefineStrokeGroups(int h, const MutableArray<Rect>& boxes,
                                 MutableArray<MutableArray<int>>* groups);
  // The centres of the strokes: the points of the chains, in stroke order.
  static void StrokeCentres(const TraceBase<Point>& chains, MutableArray<Point>* centres);
  // Splits every group where its writing goes back to the left and down to a
  // new line: a stroke that is not small, starting more than 1.5h left of the
  // right end of the strokes before it in the group, lying wholly below the
  // line through those strokes' centres, its centre below that line by more
  // than 0.6 of their mean height (and by more than h / 2). Small strokes
  // stay with the strokes written before them. The pieces replace the
  // group, in writing order; groups are then ordered top first. `centres`
  // holds every stroke's centre. True when some group was split.
  static bool SplitAtLineReturns(int h, const MutableArray<Rect>& boxes,
                                 const MutableArray<Point>& centres,
                                 MutableArray<MutableArray<int>>* groups);
  // Revises groups of lines that come close or overlap, on each group's
  // centre line (fitted to the centres of its strokes that are neither small
  // nor flat, those far off a first fit left out): a group of small or flat
  // strokes only joins the nearest line; two groups whose lines meet within
  // half their stroke height are one line; a stroke far off its group's
  // line (more than half the group's stroke height) and nearer another's by
  // more than half that one's stroke height moves there, with the small and
  // flat strokes written right after it. Groups are then ordered top first.
  // True when something changed.
  static bool ReviseLineGroups(int h, const MutableArray<Rect>& boxes,
                               const MutableArray<Point>& centres,
                               MutableArray<MutableArray<int>>* groups);
  // True when the groups overlap horizontally by less than h / 2, overlap or
  // touch vertically and lie more than four times farther apart
  // horizontally than vertically.
  static bool AreSideBySide(const MutableArray<int>& a, const MutableArray<int>& b, int h,
                            const MutableArray<Rect>& boxes);
  static void RemoveEmptyGroups(MutableArray<MutableArray<int>>* groups);
  // Appends the source's stroke numbers to the destination and sorts it.
  static void MergeStrokeGroup(const MutableArray<int>& source, MutableArray<int>* destination);

  // The single-line cases of the width-based segmenters: an ink of fewer
  // than two strokes, or one whose character width is not reliable
  // (confidence below 2), becomes one line. True when `lines` holds it.
  static bool TakeAsSingleLine(const TraceBase<Point>& ink, std::vector<TraceLine>* lines);
  static bool MakeSingleLine(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) {
    return hwr::MakeSingleLine(ink, lines);
  }
  static bool BuildTraceLines(const MutableArray<MutableArray<int>>& groups,
                              const TraceBase<Point>& ink, std::vector<TraceLine>* lines) {
    return hwr::BuildTraceLines(groups, ink, lines);
  }

  const Parameters& parameters() const { return parameters_; }

 protected:
  Parameters parameters_;

 private:
  // Scratch window of the seam search, reused by every ExtractLineBand call.
  MutableArray<int> seam_costs_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_LINE_SEGMENTER_BASIC_LINE_SEGMENTER_H
