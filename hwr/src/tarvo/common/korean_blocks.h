// Korean block segmentation: the strokes of a line grouped into syllable
// blocks by geometry, handed to the engine as a segment list.
#ifndef HWR_SRC_TARVO_COMMON_KOREAN_BLOCKS_H
#define HWR_SRC_TARVO_COMMON_KOREAN_BLOCKS_H

#include <cstdint>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/tarvo/common/segmentation.h"

namespace varnel {
namespace hwr {
namespace korean {

class BlockSegmentation : public BuiltinBase {
 public:
  // One stroke: its position in the trace, the mean of its points, its box.
  struct UnitBlock {
    int index = 0;
    Point center;
    Rect bound;
  };
  // A block candidate: consecutive strokes and the union of their boxes.
  struct BlockGroup {
    Rect bound;
    bool mergeable = true;  // false once a merge with the right neighbour was refused
    MutableArray<UnitBlock> units;
  };

  // block size: the expected width or height of a block; 0 lets the ink
  // decide.
  explicit BlockSegmentation(int block_size) : block_size_(block_size) {}
  ~BlockSegmentation() override = default;

  // Replaces the groups with the blocks of the trace.
  void SplitIntoBlocks(const TraceBase<Point>& trace, MutableArray<BlockGroup>* groups);
  // One group per stroke; false at a stroke without points.
  bool MakeUnitBlocks(const TraceBase<Point>& trace, MutableArray<BlockGroup>* groups);
  // Raises the block size towards the mean size of the largest third.
  void EstimateBlockSize(const MutableArray<BlockGroup>& groups);
  int GetMergeCost(const BlockGroup& left, const BlockGroup& right) const;
  // Merges right into left, or refuses (false, nothing changed).
  bool MergeGroup(BlockGroup* left, const BlockGroup& right) const;
  void MergeGroups(MutableArray<BlockGroup>* groups);

  int block_size() const { return block_size_; }

 private:
  int block_size_;
};

}  // namespace korean
}  // namespace hwr
}  // namespace varnel

namespace tarvo {

// The blocks of the trace as a segment list in stroke order (count nodes),
// or null; the caller frees it with SEG_FreeNodeList.
SEG_NODE* SEG_SegmentKoreanBlocks(const RECOG_CONTEXT* context, const varnel::hwr::TraceBase<varnel::hwr::Point>& trace,
                                  int16_t size, int16_t* count);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_KOREAN_BLOCKS_H
