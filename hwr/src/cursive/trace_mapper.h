// varnel::hwr::TraceMapper: follows the points of a trace through the edits
// of a processing step, so that a range of the points handed in (initial
// points) can be carried to the trace as it is now (current points).
//
// Point indices count the real points of a trace and skip attribute entries.
// A step calls Reset with the trace before its first edit, then Erase or
// Insert once per edit with the indices the points have at that moment; its
// owner chains steps with Compose and maps ranges with MapRange.
#ifndef HWR_SRC_CURSIVE_TRACE_MAPPER_H
#define HWR_SRC_CURSIVE_TRACE_MAPPER_H

#include <utility>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/base/port/memory.h"

namespace varnel {
namespace hwr {

class TraceMapper : public BuiltinBase {
 public:
  // Marks a removed (first array) or inserted (second array) point.
  static constexpr unsigned long kNone = 2147483647UL;

  TraceMapper() = default;
  TraceMapper(const TraceMapper&) = default;
  TraceMapper& operator=(const TraceMapper&) = default;
  TraceMapper(TraceMapper&&) noexcept = default;
  TraceMapper& operator=(TraceMapper&&) noexcept = default;
  ~TraceMapper() override = default;

  // Identity mapping over the points of `trace`.
  void Reset(const TraceBase<Point>& trace);
  // Both counts become 0; the storage stays.
  void Clear();
  // Records that current points [first, last) were removed. False, with
  // nothing changed, for an empty or inverted range or one past the current
  // count.
  bool Erase(unsigned long first, unsigned long last);
  // Records that last - first points were inserted before current point
  // `first`. False, with nothing changed, for an empty or inverted range or a
  // position past the current count.
  bool Insert(unsigned long first, unsigned long last);
  // Appends `next`, whose initial points are this mapper's current points.
  // False, with nothing changed, when the counts differ or storage runs out.
  bool Compose(const TraceMapper& next);
  // Maps initial points [range.first, range.second) to a half-open range of
  // current points. False for an inverted range or one beyond the initial
  // count; true with (kNone, kNone) when no point of the range survives.
  bool MapRange(const std::pair<unsigned long, unsigned long>& range,
                std::pair<unsigned long, unsigned long>* out) const;

  unsigned long InitialCount() const { return initial_to_current_.Size(); }
  unsigned long CurrentCount() const { return current_to_initial_.Size(); }
  const MutableArray<unsigned long>& InitialToCurrent() const { return initial_to_current_; }
  const MutableArray<unsigned long>& CurrentToInitial() const { return current_to_initial_; }
  // Direct access for steps that build or rewrite a mapping entry by entry
  // (resampling, reordering); they keep the two arrays consistent.
  MutableArray<unsigned long>* MutableInitialToCurrent() { return &initial_to_current_; }
  MutableArray<unsigned long>* MutableCurrentToInitial() { return &current_to_initial_; }

 private:
  MutableArray<unsigned long> initial_to_current_;
  MutableArray<unsigned long> current_to_initial_;
};

// Applies `remap` (one entry per current point of `mapper`: the new current
// index, or TraceMapper::kNone for a point that is gone) to the mapper in one
// step; `new_count` is the new number of current points. The new indices of
// the surviving points must be distinct and below new_count. False, with the
// mapper unchanged, when remap does not cover the current points or storage
// runs out.
bool RemapCurrent(const MutableArray<unsigned long>& remap, unsigned long new_count,
                  TraceMapper* mapper);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_TRACE_MAPPER_H
