// The random-forest line segmenter: cuts a multi-line ink into text lines by
// grouping its strokes into runs of neighbouring strokes, describing every
// group with the groups before and after it, letting a trained forest say
// whether each group joins its neighbours' lines, and building and tidying
// the lines from those labels.
#ifndef HWR_SRC_HWR_LINE_SEGMENTER_RF_LINE_SEGMENTER_H
#define HWR_SRC_HWR_LINE_SEGMENTER_RF_LINE_SEGMENTER_H

#include <vector>

#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"
#include "hwr/src/hwr/line_segmenter/stroke_grouping.h"

namespace varnel {
namespace hwr {

class RfLineSegmenter : public BasicLineSegmenter {
 public:
  // Resource entry of the forest.
  static const char kModelEntry[];

  RfLineSegmenter();
  ~RfLineSegmenter() override;

  // Cuts `ink` into text lines in writing order. kFailure for an empty ink
  // (lines untouched) and when grouping, classifying or line building fails
  // (lines empty); one line holding the whole ink when it cannot be split.
  Result Run(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) override;
  // Keeps the setting and the resource data and loads the forest; kFailure
  // when the entry is missing or unreadable.
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override;

  // Copies the points and stroke ends of `ink`, closes the copy, cleans it
  // and straightens it. False only for an empty ink.
  bool PrepareTrace(const TraceBase<Point>& ink, TraceBase<Point>* prepared) const;
  // Pads the groups with an empty group at both ends and gives every real
  // group its (previous, group, next) triple. Always true.
  static bool MakeNeighbourTriples(std::vector<StrokeCluster>* groups,
                                   std::vector<std::vector<StrokeCluster>>* triples);
  // One forest label per vector, appended; true when labels then holds one
  // per vector.
  bool ClassifyGroups(const std::vector<std::vector<float>>& vectors,
                      std::vector<int>* labels) const;
  // The lines of input strokes named by the lines of groups.
  static bool MakeTraceLines(const std::vector<std::vector<StrokeCluster>>& group_lines,
                             const TraceBase<Point>& ink, std::vector<TraceLine>* lines);

  // Line building from the labels (bit 1: joins the group before, bit 2:
  // joins the group after). False without labels or with a label outside 0
  // to 3.
  static bool AssembleLines(int h, const std::vector<std::vector<StrokeCluster>>& triples,
                            const std::vector<int>& labels,
                            std::vector<std::vector<StrokeCluster>>* lines);
  // Moves tiny lines into a neighbour and merges lines that share their
  // writing band. Always true.
  static bool TidyLines(int h, std::vector<std::vector<StrokeCluster>>* lines);
  static bool FitsLine(int h, const std::vector<StrokeCluster>& line, const StrokeCluster& group);
  static bool GetGroupsBound(const std::vector<StrokeCluster>& groups, Rect* box);
  static bool CheckVerticalOverlap(int h, const Rect& a, const Rect& b, double ratio);
  static bool AreSameLine(int h, const TraceBase<Point>& x, const TraceBase<Point>& y);

  const RandomForest& forest() const { return forest_; }

 private:
  RandomForest forest_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_LINE_SEGMENTER_RF_LINE_SEGMENTER_H
