// varnel::hwr::english::SlantCorrection: estimates the shear angle that makes
// the downstrokes of a line most nearly vertical, shears the trace by it and
// moves the result so that its bounding box starts at (0, 0).
#ifndef HWR_SRC_HWR_PREPROCESSOR_SLANT_CORRECTION_H
#define HWR_SRC_HWR_PREPROCESSOR_SLANT_CORRECTION_H

#include <cstdint>

#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/preprocessor/backup_trace.h"

namespace varnel {
namespace hwr {

class AbstractSlantCorrection : public Preprocessor {
 public:
  // Published under "SlantCorrection": the shear angle applied, in whole
  // degrees (0 when none).
  struct DataType {
    int32_t angle = 0;
  };

  ~AbstractSlantCorrection() override;
};

namespace english {

class SlantCorrection : public AbstractSlantCorrection {
 public:
  // Largest working image, in pixels; a longer line is left unsheared. The
  // image is 50 rows high at most (plus margins), so this admits lines some
  // 30,000 columns long, far beyond writing, while ink spread over huge
  // distances (pen skips) costs no image of its whole extent, several times
  // per recognition.
  static constexpr int64_t kMaxImagePixels = int64_t{1} << 21;

  SlantCorrection();
  ~SlantCorrection() override;

  // Process as a module; publishes the applied angle under
  // "SlantCorrection" when `data` is not null. Always kSuccess unless
  // memory runs out.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;

  // Corrects `trace` in place; writes the applied angle. Always kSuccess.
  Result Process(Trace* trace, int32_t* applied_angle);

  // True when the trace has at most two points or fewer than three local
  // maxima of y: too simple to measure.
  bool IsSimpleTrace(const Trace& trace) const;
  // Draws the rising segments of a height-limited copy of the trace; false
  // when a segment is too long to draw or the image would be too large.
  bool MakeSlantImage(const Trace& trace, StrokeImage* image) const;
  // The negated best of steps + 1 candidate angles from lo to hi; 0 when no
  // candidate scores above 0.
  int EstimateSlantAngle(const StrokeImage& image, int lo, int hi, int steps) const;
  // Sum of (first run length / 2)^2 over the sheared columns that show a
  // single run of ink.
  int32_t GetSlantScore(const StrokeImage& image, int angle) const;
  // x becomes x + y * tan(angle), in wide arithmetic.
  void ApplySlant(int angle, Trace* trace) const;
};

}  // namespace english
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_SLANT_CORRECTION_H
