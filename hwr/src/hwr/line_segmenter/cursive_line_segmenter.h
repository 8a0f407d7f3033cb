// The cursive line segmenter: cuts a page of cursive handwriting into text
// lines. It works like the basic segmenter but straightens the ink first,
// measures the writing by its character width, paints a cost image shaped
// for joined-up writing, starts one seam per blank band of the row profile
// (splitting bands that hide a faint line) and keeps, of seams that end
// close together, only the cheapest.
#ifndef HWR_SRC_HWR_LINE_SEGMENTER_CURSIVE_LINE_SEGMENTER_H
#define HWR_SRC_HWR_LINE_SEGMENTER_CURSIVE_LINE_SEGMENTER_H

#include <vector>

#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"

namespace varnel {
namespace hwr {

// One candidate separator between two text lines.
struct SeparatorSeam {
  MutableArray<int> rows;  // absolute image row of the seam in every column
  int end_row = 0;         // row in the last column, counted from the search window's top
  int cost = 0;            // total cost of the seam
};

class CursiveLineSegmenter : public BasicLineSegmenter {
 public:
  // Marks a skeleton pixel in the cost image; never counts as cost.
  static constexpr int kSkeletonFlag = 1 << 28;

  CursiveLineSegmenter();
  ~CursiveLineSegmenter() override;

  // Cuts `ink` into text lines built from its straightened copy. kFailure for
  // an empty ink, an ink whose strokes cannot be chained (an empty stroke)
  // and a failed line building; the whole ink as one line when its structure
  // cannot be read.
  Result Run(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) override;
  // The basic defaults with the cursive values.
  void SetDefaultParameters() override;
  // Cost image: ink in the cell's row or just below it, replaced by the
  // nearness to the chain skeleton where that is close; skeleton pixels carry
  // kSkeletonFlag. Always true (false only for an image larger than the
  // segmenter builds).
  bool BuildStrokeImage(const TraceBase<Point>& working, const TraceBase<Point>& chains, int h,
                        CostImage* image) override;
  // Blank bands of the row profile, those wider than line_pitch split where
  // they hide a faint line, then PlaceLineCenters. False when the profile
  // has no blank band.
  bool FindLineBands(const TraceBase<Point>& working, int h,
                     MutableArray<int>* start_rows) override;
  // One start row per band (its first emptiest row), deepest bands first,
  // at least h * separator_spacing apart; ascending. Always true.
  bool PlaceLineCenters(const MutableArray<int>& profile,
                        const MutableArray<Pair<int, int>>& bands, int h,
                        MutableArray<int>* start_rows) override;

  // Scales the ink so that its character width becomes reference_height
  // (within max_extent, never below min_reference_height) and writes the
  // reference height. False, writing nothing, when the ink is lower than two
  // and a half character widths, or has no measurable character width.
  bool NormalizeByCharWidth(const TraceBase<Point>& ink, TraceBase<Point>* out, int* h) const;
  // The cheapest left-to-right seam from row y0 of column 0, moving at most
  // seam_max_step rows per column within seam_window percent of h around
  // y0. Never refused; false only for a start row outside the image.
  bool TraceSeparatorSeam(const CostImage& image, int y0, int h, SeparatorSeam* seam);
  // skeleton_cost when a skeleton pixel lies in the box spanned by the two
  // cells, else 0.
  int GetCrossingPenalty(const CostImage& image, int x0, int y0, int x1, int y1) const;
  // Sorts the seams by cost and keeps, cheapest first, those ending at
  // least h * seam_end_spacing rows from every seam kept before; `kept`
  // points into `seams`, top seam first.
  void KeepSeparatedSeams(std::vector<SeparatorSeam>* seams, int h,
                          std::vector<const SeparatorSeam*>* kept) const;
  // For each band, its first row of least profile value, with that value.
  static void CollectGapMinima(const MutableArray<int>& profile,
                               const MutableArray<Pair<int, int>>& bands,
                               MutableArray<Pair<int, int>>* minima);

 private:
  // Scratch of the seam search, reused by every TraceSeparatorSeam call.
  MutableArray<int> seam_table_;
  MutableArray<int> seam_from_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_LINE_SEGMENTER_CURSIVE_LINE_SEGMENTER_H
