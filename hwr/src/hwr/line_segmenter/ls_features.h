// Features of the random-forest line segmenter: row-profile measures of an
// ink (peak row, trimmed row band) and the 12 values that describe a stroke
// group together with the groups before and after it.
#ifndef HWR_SRC_HWR_LINE_SEGMENTER_LS_FEATURES_H
#define HWR_SRC_HWR_LINE_SEGMENTER_LS_FEATURES_H

#include <boost/shared_ptr.hpp>
#include <map>
#include <vector>

#include "hwr/src/hwr/line_segmenter/stroke_grouping.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"

namespace varnel {
namespace hwr {

// Ink pixels per row, rows 0 to the largest y, pen width 1. False for a
// trace without entries (or one too far out to rasterise).
bool GetRowProfile(const TraceBase<Point>& trace, MutableArray<int>* profile);
// Index of the first largest entry; 0 for fewer than 2 entries. Always true.
bool GetPeakIndex(const MutableArray<int>& profile, int* index);
// Peak of the row profile; 0 when written, 1 for an empty trace.
Result GetPeakRow(const TraceBase<Point>& trace, int* row);
// The rows of the profile without about 5 percent of the ink at either end,
// never past the peak. Always true.
bool GetTrimmedRange(const MutableArray<int>& profile, int* first, int* last);
bool GetTrimmedHeight(const MutableArray<int>& profile, int* height);
// Trimmed range of the row profile; 0 when written, 1 for an empty trace.
Result GetTrimmedRowBand(const TraceBase<Point>& trace, int* first, int* last);
// Integer mean of the groups' trimmed band heights; 0 when written, 1 for no
// group or a group without points (height untouched).
Result GetMeanGroupBandHeight(const std::vector<StrokeCluster>& groups, int* height);

class LsFeatureExtractor {
 public:
  // Rows of a group's own cleaned ink (the topmost ink row is row 1).
  struct GroupProfile {
    int peak_row = 0;
    int band_bottom = 0;
  };
  static constexpr size_t kFeatureCount = 12;

  LsFeatureExtractor();
  ~LsFeatureExtractor();

  // One vector of 12 values per triple (previous, group, next), appended in
  // triple order; 0, or 1 (vectors untouched) without triples or with h 0.
  Result Extract(const std::vector<std::vector<StrokeCluster>>& triples, int h,
                 std::vector<std::vector<float>>* vectors);
  bool ExtractFirst(const StrokeCluster& group, const StrokeCluster& next,
                    std::vector<float>* vector);
  bool ExtractMiddle(const std::vector<StrokeCluster>& triple, std::vector<float>* vector);
  bool ExtractLast(const StrokeCluster& previous, const StrokeCluster& group,
                   std::vector<float>* vector);
  // The group's profile, computed once per stroke set and extraction.
  GroupProfile GetGroupProfile(const StrokeCluster& group);

  // The cache of group profiles.
  static int CountStrokes(const std::vector<std::vector<StrokeCluster>>& triples);
  void ResetCache(int key_width);
  std::vector<unsigned int> MakeCacheKey(const StrokeCluster& group) const;
  bool FindCached(const std::vector<unsigned int>& key, GroupProfile* profile) const;
  void StoreCached(const std::vector<unsigned int>& key, const GroupProfile& profile);

  static int Max(int a, int b) { return a > b ? a : b; }
  static int Min(int a, int b) { return a < b ? a : b; }
  static int Max3(int a, int b, int c) { return Max(Max(a, b), c); }
  static int Min3(int a, int b, int c) { return Min(Min(a, b), c); }

  // Profiles computed (not taken from the cache) since construction.
  size_t profiles_computed() const { return profiles_computed_; }

 private:
  int h_ = 0;
  int h8_ = 0;
  // Keyed by the group's sorted stroke indices.
  std::map<std::vector<unsigned int>, GroupProfile> cache_;
  int key_width_ = 0;
  boost::shared_ptr<CleanUp> cleanup_;
  size_t profiles_computed_ = 0;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_LINE_SEGMENTER_LS_FEATURES_H
