// varnel::hwr::NormalizeSpace: moves and scales the points of a line so that
// the ink fits a target rectangle, by one of several fitting rules chosen by
// option bits; optionally snaps the height or the bottom to the nearest of a
// list of values, then removes repeated points.
#ifndef HWR_SRC_HWR_PREPROCESSOR_NORMALIZESPACE_H
#define HWR_SRC_HWR_PREPROCESSOR_NORMALIZESPACE_H

#include <cstdint>

#include "hwr/src/hwr/preprocessor/backup_trace.h"

namespace varnel {
namespace hwr {

class NormalizeSpace : public Preprocessor {
 public:
  // Option bits of option_.
  static constexpr uint32_t kScaleToWidth = 0x1;
  static constexpr uint32_t kScaleToHeight = 0x2;
  static constexpr uint32_t kFitReferenceBottom = 0x4;
  static constexpr uint32_t kFitReferenceCenter = 0x8;
  static constexpr uint32_t kScaleToCoreHeight = 0x10;
  static constexpr uint32_t kKeepStraightTraceSize = 0x20;
  static constexpr uint32_t kKeepDuplicatePoints = 0x40;
  static constexpr uint32_t kSnapHeight = 0x10000;
  static constexpr uint32_t kSnapBottom = 0x20000;

  NormalizeSpace();
  ~NormalizeSpace() override;

  // The step as a pipeline module: chains the mapping into the line's
  // "BackupTrace" record when `data` holds one. No exception leaves it.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;

  // Transforms `trace` in place as option_ says and chains the point mapping
  // into `backup` (the running mapping of the line, may be null). With
  // option_ 0 nothing is asked and nothing changes. kFailure when the core
  // height of rule 0x10 cannot be measured (trace unchanged).
  Result Process(Trace* trace, TraceMapper* backup = nullptr);
  // The same transformation for a local step whose point mapping nobody
  // reads: no mapping is kept (trace_mapper_ is left empty), which spares a
  // long ink two arrays of its length.
  Result ProcessUnmapped(Trace* trace);

  uint32_t option_ = 0;
  Rect target_rect_{200, 200, 300, 300};
  Rect reference_rect_{};
  const int32_t* bottom_values_ = nullptr;
  int32_t bottom_value_count_ = 0;
  const int32_t* height_values_ = nullptr;
  int32_t height_value_count_ = 0;
  TraceMapper trace_mapper_;

 private:
  // Process, recording the point mapping into `mapping` when it is not null.
  Result Transform(Trace* trace, TraceMapper* mapping, TraceMapper* backup);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_NORMALIZESPACE_H
