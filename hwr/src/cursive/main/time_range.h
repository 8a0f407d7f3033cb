// varnel::hwr::cursive::TimeRange: a half-open range [begin, end) of feature
// frames (or of an extractor's working elements). A range whose two ends are
// both the largest unsigned 64-bit value stands for "no frames".
#ifndef HWR_SRC_CURSIVE_MAIN_TIME_RANGE_H
#define HWR_SRC_CURSIVE_MAIN_TIME_RANGE_H

#include <cstdint>

namespace varnel {
namespace hwr {
namespace cursive {

struct TimeRange {
  static constexpr uint64_t kNoFrame = UINT64_MAX;

  uint64_t begin = 0;
  uint64_t end = 0;

  static constexpr TimeRange NoFrame() { return TimeRange{kNoFrame, kNoFrame}; }
  constexpr bool IsNoFrame() const { return begin == kNoFrame && end == kNoFrame; }
  constexpr uint64_t Middle() const { return (begin + end) / 2; }
  friend constexpr bool operator==(const TimeRange&, const TimeRange&) = default;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_MAIN_TIME_RANGE_H
